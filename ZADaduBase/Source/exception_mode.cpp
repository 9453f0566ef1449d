// The kernel exception-mode stack.
#include <cstdio>

#include "ZADaduBase/LWQExceptionMode.h"

namespace {
// The kernel runs its work on one thread at a time; the stack is process-wide like the mode.
std::int32_t gMode = 1;
std::int32_t gStack[kLWQ_ExceptionStackSize];
int gDepth = 0;
// Pushes that found the stack full, and the mode that was current when the first of them
// came. Their pops uncount them; the last one puts that mode back, so the pops of the pushes
// below still restore the modes those pushes saved.
int gOverflow = 0;
std::int32_t gModeBeforeOverflow = 1;
}  // namespace

void LWQ_PushExceptionMode(std::int32_t mode) {
  if (gDepth >= kLWQ_ExceptionStackSize) {
    std::fputs("**** QUOR EXCEPTION STACK OVERFLOW\n", stdout);
    std::fflush(stdout);
    if (gOverflow++ == 0) gModeBeforeOverflow = gMode;
  } else {
    gStack[gDepth++] = gMode;
  }
  gMode = mode;
}

void LWQ_PopExceptionMode() {
  if (gOverflow > 0) {
    // Between overflowed pushes the mode stays as it is (their own saved modes were not kept).
    if (--gOverflow == 0) gMode = gModeBeforeOverflow;
    return;
  }
  if (gDepth <= 0) {
    std::fputs("**** QUOR EXCEPTION STACK UNDERFLOW\n", stdout);
    std::fflush(stdout);
    return;
  }
  gMode = gStack[--gDepth];
}

std::int32_t LWQ_GetExceptionMode() { return gMode; }
int LWQ_ExceptionModeDepth() { return gDepth + gOverflow; }
