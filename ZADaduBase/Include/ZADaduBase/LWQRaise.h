// The kernel's fatal-error raise. LWQ_Raise keeps where the error happened (the source file's
// base name and line), the kernel error code and the C error number, and does not return: in
// exception mode 1 it throws the code as a value of LWQ_EKernelError; in any other mode it
// raises the system-level exception LWQ_TSystemException, which carries the kernel's marker
// and the code (the guarded file reading of mode 0 catches that one).
#pragma once

#include <cstdint>

// The kernel's error codes.
enum LWQ_EKernelError : std::int32_t {
  kLWQ_ErrorAllocation = 4197,    // a container could not allocate memory
  kLWQ_ErrorAssertion = 4297,     // an internal check failed
  kLWQ_ErrorCancelled = 4300,     // a work-time progress was cancelled
  kLWQ_ErrorReport = 4301,        // an assertion report
  kLWQ_ErrorMissingRecord = 4397  // a record is missing from a pointer look-up table
};

// The kernel error codes under the name the kernel's callers know them by.
using quor_exceptions = LWQ_EKernelError;
// The system-level form of a kernel error.
struct LWQ_TSystemException {
  static constexpr std::uint32_t kMarker = 0xE0514B52u;  // the kernel's exception marker
  std::uint32_t marker = kMarker;
  std::int32_t code = 0;
};

// Where and what the last raise was.
struct LWQ_TRaiseRecord {
  char file[64] = {};
  std::int32_t line = 0;
  std::int32_t code = 0;
  int osError = 0;
};

[[noreturn]] void LWQ_Raise(const char* sourceFile, std::int32_t line, std::int32_t code);
// Raises the calling thread's last kernel error code again (4297 when it raised none yet).
[[noreturn]] void LWQ_Reraise();
// The calling thread's last raise.
const LWQ_TRaiseRecord* LWQ_LastRaise();

// Raises with the caller's file and line.
#define LWQ_RAISE(code) LWQ_Raise(__FILE__, __LINE__, (code))
