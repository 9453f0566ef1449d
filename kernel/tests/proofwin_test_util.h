// The recording proof-window module of the tests (tools/proofwin_module.cpp, built beside the
// test program as the outside module would be installed) bound in proof mode, and its trace of
// the calls it was given, one a line.
#pragma once

#include <dlfcn.h>

#include <string>

#include "kernel_test_util.h"
#include "tools/krnexit.h"
#include "tools/proofwin.h"

// The test module's own entries: its trace, the clearing of it, and the filling (1) or
// emptying (0) of its update_begin slot.
struct ProofWindowTrace {
  const char* (*trace)() = nullptr;
  void (*clear)() = nullptr;
  void (*complete)(int) = nullptr;
  void* handle = nullptr;
  ProofWindowTrace() {
    handle = dlopen((ProgramFolder() + "/" + kPROOFWIN_ModuleFile).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return;
    trace = reinterpret_cast<const char* (*)()>(dlsym(handle, "ProofWindowTest_Trace"));
    clear = reinterpret_cast<void (*)()>(dlsym(handle, "ProofWindowTest_Clear"));
    complete = reinterpret_cast<void (*)(int)>(dlsym(handle, "ProofWindowTest_Complete"));
  }
  ~ProofWindowTrace() {
    if (handle) dlclose(handle);
  }
  ProofWindowTrace(const ProofWindowTrace&) = delete;
  ProofWindowTrace& operator=(const ProofWindowTrace&) = delete;
  // The calls since the last time, the trace cleared.
  std::string Take() {
    std::string calls = trace ? trace() : "";
    if (clear) clear();
    return calls;
  }
};

// The kernel in proof mode with the test module bound and every slot filled, for one scope;
// unbound and out of proof mode again after it. `bound` tells whether the binding worked.
struct ProofWindowBound {
  int saved_proof = KRN_set_proof_mode(1);
  bool bound = false;
  ProofWindowTrace* module = nullptr;
  ProofWindowBound() {
    PROOFWIN_reset_for_tests(ProgramFolder().c_str());
    PROOFWIN_bind();
    if (PROOFWIN_is_bound() != 1) return;
    module = new ProofWindowTrace;
    if (!module->trace || !module->complete) return;
    module->complete(1);
    module->clear();
    bound = true;
  }
  ~ProofWindowBound() {
    if (module && module->complete) module->complete(0);
    delete module;
    KRN_set_proof_mode(saved_proof);
    PROOFWIN_reset_for_tests(nullptr);
  }
  ProofWindowBound(const ProofWindowBound&) = delete;
  ProofWindowBound& operator=(const ProofWindowBound&) = delete;
  std::string Calls() { return module ? module->Take() : std::string(); }
};
