// What the tests of the system layer's streams share.
#pragma once

#include <QXTypes/qx_streams.h>

#include <string>

// Everything a stream gives until its end.
inline std::string ReadAll(QX_IStream& s) {
  std::string out;
  char buffer[256];
  for (;;) {
    QX_TUInt32 n = s.Read(buffer, 0, sizeof buffer);
    if (n == 0) return out;
    out.append(buffer, n);
  }
}
