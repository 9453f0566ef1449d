// Helpers shared by the graphics kernel's tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "containers/kheap.h"

// The kernel error code that fn raises (in exception mode 1), or 0 when it returns.
inline int RaisedCode(const std::function<void()>& fn) {
  LWQ_TExceptionModeScope mode(1);
  try {
    fn();
  } catch (LWQ_EKernelError e) {
    return e;
  }
  return 0;
}

// Runs fn with the heap refusing after `successes` allocations; the raised code.
inline int RaisedWithHeapBudget(long successes, const std::function<void()>& fn) {
  KRN_set_alloc_budget(successes);
  const int code = RaisedCode(fn);
  KRN_set_alloc_budget(-1);
  return code;
}
