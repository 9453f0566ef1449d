/*
 * Links the cloud client's procedures to the kernel plug-in. Register first hands over four hooks,
 * then has the procedures written into a host-allocated block and adds that block to the host as a
 * suite. The hooks are stored even when publishing fails afterwards.
 */
#include "QuorQDSuite.h"

#include <memory>

#include "CmsInkBookStore.h"
#include "QuorKernelSuites.h"
#include "QuorPlugin.h"
#include "VelmoraLIVESuite.h"
#include "VornInkBookSuite.h"
#include "tcms_base.h"
#include "zrw_suites.h"
#include "zrw_translate.h"

namespace {

bool StartKernel() { return QuorPlugin_StartKernel() != 0; }

// Gives an empty handle until the colour library is initialized; after that, each call wraps the
// library in a new store.
VelmoraLive::LibraryHandle ProcessLibrary() {
  if (!TCMS_IsInitialized()) return {};
  TCMSLibraryHandle library;
  TCMS_GetLibrary(library);
  return std::make_shared<VelmoraLive::CmsInkBookStore>(library);
}

// The books changed: the ink-book suite reloads its lists on the next call.
void ClearBookLists() {
  if (VornInkBookSuiteImpl* s = VornInkBookSuiteImpl::Instance()) s->ClearBookLists();
}

const char* Translate(const char* text) {
  // Keeps the returned pointer valid until the same thread translates again, so callers must copy
  // a text they need longer.
  thread_local std::string t;
  t = ZRW_Translate(text);
  return t.empty() ? nullptr : t.c_str();
}

}  // namespace

bool VelmoraLIVESuite::Register(QuorPlugin* plugin) {
  VelmoraLIVESuite::KernelHooks hooks;
  hooks.startKernel = &StartKernel;
  hooks.processLibrary = &ProcessLibrary;
  hooks.clearBookLists = &ClearBookLists;
  hooks.translate = &Translate;
  VelmoraLIVESuite::SetKernelHooks(hooks);
  if (!sSPBlocksSuite || !sSPSuitesSuite) return false;
  void* block = nullptr;
  // A nonzero result is an error code, hence the block counts only with zero and a non-null
  // pointer.
  if (sSPBlocksSuite->AllocateBlock(sizeof(void*) * VelmoraLIVESuite::kProcedureCount, "VelmoraLIVESuite", &block) ||
      !block)
    return false;
  VelmoraLIVESuite::FillProcedureBlock(static_cast<void**>(block));
  // The suite stays published for the life of the process, and so does its reference.
  static SPSuiteRef suiteRef = nullptr;
  return sSPSuitesSuite->AddSuite(nullptr, plugin ? plugin->GetPluginRef() : nullptr, kQDQuorQDSuite,
                                  kQDQuorQDSuiteVersion, 1, block, &suiteRef) == kNoErr;
}
