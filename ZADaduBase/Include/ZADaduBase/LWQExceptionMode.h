// The kernel exception mode and its stack. Mode 0: kernel errors are raised as structured
// exceptions carrying the kernel's error marker; mode 1: they are thrown as values of the
// kernel's error enumeration. Guarded work pushes a mode and pops it on every path. Each thread
// has a mode and a stack of its own, starting in mode 1 with the stack empty.
#pragma once

#include <cstdint>

constexpr int kLWQ_ExceptionStackSize = 2047;

// Pushes the current mode and sets mode. When the stack is full, prints
// "**** QUOR EXCEPTION STACK OVERFLOW\n", sets the mode and counts the push, so that its pop
// is matched: the pop of the first overflowed push restores the mode current before it.
void LWQ_PushExceptionMode(std::int32_t mode);
// Restores the previous mode. When the stack is empty, prints
// "**** QUOR EXCEPTION STACK UNDERFLOW\n" and keeps the current mode.
void LWQ_PopExceptionMode();
std::int32_t LWQ_GetExceptionMode();
// Pushes not yet popped, overflowed ones included (for tests and diagnostics).
int LWQ_ExceptionModeDepth();

// Pushes a mode for the life of a scope.
class LWQ_TExceptionModeScope {
 public:
  explicit LWQ_TExceptionModeScope(std::int32_t mode) { LWQ_PushExceptionMode(mode); }
  ~LWQ_TExceptionModeScope() { LWQ_PopExceptionMode(); }
  LWQ_TExceptionModeScope(const LWQ_TExceptionModeScope&) = delete;
  LWQ_TExceptionModeScope& operator=(const LWQ_TExceptionModeScope&) = delete;
};
