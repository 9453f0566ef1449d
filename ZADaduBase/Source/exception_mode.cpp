// The kernel exception-mode stack.
#include <cstdio>

#include "ZADaduBase/LWQExceptionMode.h"

namespace {
// The kernel runs its work on one thread at a time; the stack is process-wide like the mode.
std::int32_t gMode = 1;
std::int32_t gStack[kLWQ_ExceptionStackSize];
int gDepth = 0;
}  // namespace

void LWQ_PushExceptionMode(std::int32_t mode) {
  if (gDepth >= kLWQ_ExceptionStackSize) {
    std::fputs("**** QUOR EXCEPTION STACK OVERFLOW\n", stdout);
    std::fflush(stdout);
  } else {
    gStack[gDepth++] = gMode;
  }
  gMode = mode;
}

void LWQ_PopExceptionMode() {
  if (gDepth <= 0) {
    std::fputs("**** QUOR EXCEPTION STACK UNDERFLOW\n", stdout);
    std::fflush(stdout);
    return;
  }
  gMode = gStack[--gDepth];
}

std::int32_t LWQ_GetExceptionMode() { return gMode; }
int LWQ_ExceptionModeDepth() { return gDepth; }
