// The kernel exception-mode stack.
#include <cstdio>

#include "ZADaduBase/LWQExceptionMode.h"

namespace {
// The mode and its stack belong to the thread that pushes them: threads that render side by
// side each guard their own work. Every thread starts as the process did, in mode 1 with an
// empty stack; a thread that never starts another keeps the one state it always had.
struct TModeStack {
  std::int32_t mode = 1;
  int depth = 0;
  // Pushes that found the stack full, and the mode that was current when the first of them
  // came. Their pops uncount them; the last one puts that mode back, so the pops of the pushes
  // below still restore the modes those pushes saved.
  int overflow = 0;
  std::int32_t modeBeforeOverflow = 1;
  std::int32_t stack[kLWQ_ExceptionStackSize] = {};
};
constinit thread_local TModeStack tModes;
}  // namespace

void LWQ_PushExceptionMode(std::int32_t mode) {
  TModeStack& s = tModes;
  if (s.depth >= kLWQ_ExceptionStackSize) {
    std::fputs("**** QUOR EXCEPTION STACK OVERFLOW\n", stdout);
    std::fflush(stdout);
    if (s.overflow++ == 0) s.modeBeforeOverflow = s.mode;
  } else {
    s.stack[s.depth++] = s.mode;
  }
  s.mode = mode;
}

void LWQ_PopExceptionMode() {
  TModeStack& s = tModes;
  if (s.overflow > 0) {
    // Between overflowed pushes the mode stays as it is (their own saved modes were not kept).
    if (--s.overflow == 0) s.mode = s.modeBeforeOverflow;
    return;
  }
  if (s.depth <= 0) {
    std::fputs("**** QUOR EXCEPTION STACK UNDERFLOW\n", stdout);
    std::fflush(stdout);
    return;
  }
  s.mode = s.stack[--s.depth];
}

std::int32_t LWQ_GetExceptionMode() { return tModes.mode; }
int LWQ_ExceptionModeDepth() { return tModes.depth + tModes.overflow; }
