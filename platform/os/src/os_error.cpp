// Error codes and their texts.
#include "platform/os/os.h"

#include <cerrno>
#include <cstring>

namespace qxos {

int LastError() { return errno; }

void SetLastError(int code) { errno = code; }

std::string ErrorText(int code) {
  if (code == 0) return {};
  char buffer[256];
  // The GNU form returns a pointer that may or may not be the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  std::string result = text ? text : "";
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
    result.pop_back();
  return result;
}

}  // namespace qxos
