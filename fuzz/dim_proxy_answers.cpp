// Answers of a display-image server as the server module's proxy reads them: the first byte
// picks one of the eight operations (1 to 8), the rest is the body of the answer frame, sent
// with its length (or, when the second byte is 0xFF, the bytes as they come, length and all)
// through a connected socket pair before the other side closes. The proxy reads the frame
// within its limit and gives a result, raises the server's exception again or raises the socket
// family: never more, and it never waits for bytes that cannot come.
#include <dim/dim_fileinfo.h>
#include <dim/dim_proxy.h>
#include <dim/dim_twrap.h>

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>

#include <cstdint>
#include <memory>
#include <string>

#include <unistd.h>

#include "fuzz_util.h"

namespace {

std::string Body(void (*fill)(QX_TDataStream&)) {
  QX_TMemoryStream m;
  QX_TDataStream d(&m);
  fill(d);
  d.Flush();
  return std::string(reinterpret_cast<const char*>(m.GetData()), m.GetSize());
}

void MakeSeeds(const std::string& dir) {
  qxfuzz::WriteSeed(dir, "state", 8, Body([](QX_TDataStream& d) {
                      d.PackUInt8(0);
                      d.PackInt32(3);
                    }));
  qxfuzz::WriteSeed(dir, "text", 5, Body([](QX_TDataStream& d) {
                      d.PackUInt8(0);
                      const char text[] = "display-image server";
                      d.PackBytes(text, sizeof text - 1);
                    }));
  qxfuzz::WriteSeed(dir, "list", 1, Body([](QX_TDataStream& d) {
                      d.PackUInt8(0);
                      d.PackBool(true);
                      QX_TList list;
                      list.Append(QX_TAny(QX_TString("file:///jobs/a/dip/photo_di_i_000")));
                      d.PackObject(list);
                    }));
  qxfuzz::WriteSeed(dir, "proxy", 2, Body([](QX_TDataStream& d) {
                      d.PackUInt8(0);
                      d.PackBool(false);
                      d.PackObject(IOB_TImageProxy());
                    }));
  qxfuzz::WriteSeed(dir, "name", 6, Body([](QX_TDataStream& d) {
                      d.PackUInt8(0);
                      d.PackBool(true);
                      const char url[] = "file:///jobs/a/dip/photo_di_p_001";
                      d.PackBytes(url, sizeof url - 1);
                    }));
  qxfuzz::WriteSeed(dir, "raised", 3, Body([](QX_TDataStream& d) {
                      d.PackUInt8(1);
                      d.PackObject(DIM_EWrapInvalidConfiguration(QX_TString("Default")));
                    }));
  qxfuzz::WriteSeed(dir, "unreadable", 7, Body([](QX_TDataStream& d) {
                      d.PackUInt8(2);
                      const char text[] = "unknown operation";
                      d.PackBytes(text, sizeof text - 1);
                    }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qxfuzz::MakeSeedsWhenAsked(&MakeSeeds);
  static const bool ready = __QX_INITIALIZATION_FUNCTION_DIM__();
  qxfuzz::Check(ready, "the display-image classes start");
  if (size < 1 || size > (1u << 16)) return 0;  // within one socket buffer
  QX_TSocketPair pair;
  const int fd = ::dup(pair.GetFirst().GetDescriptor());
  qxfuzz::Check(fd >= 0, "a socket for the proxy");
  DIM_TProxyWrap proxy(std::make_unique<QX_TSocket>(fd));
  QX_TSocket& server = pair.GetSecond();
  const bool raw = size >= 2 && data[1] == 0xFF;
  const std::uint8_t* body = data + 1;
  const QX_TUInt32 n = static_cast<QX_TUInt32>(size - 1);
  if (!raw) {
    const QX_TUInt8 length[4] = {static_cast<QX_TUInt8>(n), static_cast<QX_TUInt8>(n >> 8),
                                 static_cast<QX_TUInt8>(n >> 16), static_cast<QX_TUInt8>(n >> 24)};
    server.Write(length, 4);
  }
  if (n) server.Write(body, n);
  server.ShutdownOutput();

  QX_TDict configuration;
  const QX_TURL file(QX_TString("file:///jobs/a/photo.tif"));
  const QX_TURL job(QX_TString("file:///jobs/a"));
  try {
    switch (data[0]) {
      case 1: {
        QX_TList result;
        proxy.AddDisplayImagesP(configuration, result, file, 0, true, 2, job);
        break;
      }
      case 2: {
        IOB_TImageProxy images;
        proxy.AddDisplayImagesP(configuration, images, true, 1, job);
        break;
      }
      case 3: {
        QX_TURL out;
        proxy.CreateDisplayImageP(configuration, out, file, 0, QX_TDict(), true, false, 2, QX_TURL(), QX_TString(),
                                  job);
        break;
      }
      case 4: {
        IOB_TImageProxy images;
        proxy.CreateDisplayImageP(configuration, images, QX_TDict(), true, false, 1, QX_TURL(), QX_TString(), job);
        break;
      }
      case 5:
        proxy.GetText();
        break;
      case 6: {
        QX_TURL out;
        proxy.GetUniqueFileNameP(configuration, out, file, 0, 2, job);
        break;
      }
      case 7:
        proxy.ReleaseUniqueFileNameP(file);
        break;
      default:
        proxy.GetState();
        break;
    }
  } catch (const QX_EException&) {
    // A refused answer, or the server's exception raised again.
  }
  return 0;
}
