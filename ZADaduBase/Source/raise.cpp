// The kernel's fatal-error raise.
#include <cerrno>
#include <cstring>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"

namespace {
// The last raise of the calling thread: a reraise throws the thread's own error again, whatever
// other threads raised since.
constinit thread_local LWQ_TRaiseRecord tLast;
constinit thread_local bool tRaised = false;

[[noreturn]] void Throw(std::int32_t code) {
  if (LWQ_GetExceptionMode() == 1) throw static_cast<LWQ_EKernelError>(code);
  throw LWQ_TSystemException{LWQ_TSystemException::kMarker, code};
}
}  // namespace

void LWQ_Raise(const char* sourceFile, std::int32_t line, std::int32_t code) {
  const int osError = errno;
  const char* base = sourceFile ? sourceFile : "";
  for (const char* p = base; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  LWQ_TRaiseRecord record;
  std::strncpy(record.file, base, sizeof record.file - 1);
  record.line = line;
  record.code = code;
  record.osError = osError;
  tLast = record;
  tRaised = true;
  Throw(code);
}

void LWQ_Reraise() { Throw(tRaised ? tLast.code : kLWQ_ErrorAssertion); }

const LWQ_TRaiseRecord* LWQ_LastRaise() { return &tLast; }
