// The display-image manager front end and the module start of the display-image manager.
#include <dim/dim_twrap.h>

#include <dim/dim_proxy.h>

#include <dig/dig_core.h>
#include <ftd/ftd_module.h>
#include <iobase/iob_cfswrap.h>
#include <iobase/iob_module.h>
#include <iobase/iob_utils.h>

#include <QXTypes/qx_module.h>
#include <QXTypes/qx_tdynamicobject.h>
#include <QXTypes/qx_trwlock.h>

#include <reuse/lwq_messages.h>

#include <string>

// The version list of this module's start, offered to the optional version registry.
#include <iobase/iob_version.h>
// Starts the module and supplies a wrapper that passes display-image requests to an inner manager,
// either a proxy created by a loaded server module or a DIM_TCore in this process. Construction
// needs a valid named configuration before it connects, so a finished wrapper holds both. Wrappers
// share one server module, and its loading runs under one lock.
IOB_VERSION_LIST("DIM")
#include <iobase/iobase_version.h>
#include <ftd/ftd_version.h>
#include <dim/dim_version.h>
IOB_VERSION_REQUIRES("FTD", 2)
IOB_VERSION_REQUIRES("IOBASE", 2)

DIM_WRAP_EXCEPTION_FAMILY(IOB_IMPLEMENT_EXCEPTION)
QX_IMPLEMENT_CLASS(DIM_TWrap, QX_TObject, &DIM_TWrap::InitialiseClass, DIM_IWrap)

namespace {

constexpr QX_TUInt32 kMask = DIM_kTraceMask;

// The lock is built on first use, and C++ makes that first use thread-safe, so the order of static
// initialisers in other files does not matter.
QX_TRWLock& ModuleLock() {
  static QX_TRWLock lock;
  return lock;
}
// The server module, once loaded, stays for the life of the process: it is never unloaded, not
// even at exit, when objects it made may still be reached.
QX_TDynamicObject*& ServerModule() {
  static QX_TDynamicObject* module = nullptr;
  return module;
}

bool g_started = false;

}  // namespace

bool DIM_TWrap::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of DIM_TWrap\n");
  ModuleLock();
  return true;
}

// The flag is set only after every step has succeeded. A failed start therefore runs again from
// the dependencies on the next call, while a finished one returns at once.
extern "C" bool __QX_INITIALIZATION_FUNCTION_DIM__() {
  if (g_started) return true;
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_FTD__() || !__QX_INITIALIZATION_FUNCTION_DIG__())
    return false;
  if (!DIM_IWrap::ClassDescriptor() || !DIM_RegisterCoreClasses() || !DIM_RegisterProxyClasses()) return false;
#define DIM_REGISTER(C, P) \
  if (!C::ClassDescriptor()->Initialise()) return false;
  DIM_WRAP_EXCEPTION_FAMILY(DIM_REGISTER)
#undef DIM_REGISTER
  if (!DIM_TWrap::ClassDescriptor()->Initialise()) return false;
  g_started = true;
  return true;
}

DIM_TWrap::DIM_TWrap(const QX_TString& name) {
  LWQ_Trace(kMask, 16, "DIM_TWrap::DIM_TWrap(this=%p, name=%s)\n", static_cast<void*>(this), name.ToUTF8());
  // An unknown or invalid name raises here, before Connect can load the server module.
  if (!DIM_IWrap::GetConfiguration(name, configuration))
    QX_Raise(DIM_EWrapInvalidConfiguration(name), "dim_twrap", __LINE__);
  inner.reset(Connect());
  if (!inner) QX_Raise(DIM_EWrapCannotConnectDIM(QX_TString("DIM_EWrapCannotConnectDIM")), "dim_twrap", __LINE__);
}

DIM_TWrap::~DIM_TWrap() { inner.reset(); }

DIM_IWrap* DIM_TWrap::Connect() {
  std::string text = "Using DIM server";
  DIM_IWrap* result = nullptr;
  if (use_cfs_server()) {
    server = true;
    try {
      // The write lock covers the null check and the load together, so two threads cannot both
      // load the module. If the load throws, the pointer stays null and a later Connect tries
      // again.
      QX_TWriteLock guard(ModuleLock());
      if (!ServerModule())
        ServerModule() = new QX_TDynamicObject(QX_TString("DIM_PROXYWRAP"), QX_TString("DIM_PROXYWRAP"));
      using Create = DIM_IWrap* (*)();
      auto create = reinterpret_cast<Create>(ServerModule()->GetSymbol(QX_TString("CreateProxyWrap")));
      result = create ? create() : nullptr;
    } catch (const QX_EException&) {
      // A failed load, lookup or creation becomes null, which the constructor turns into its
      // cannot-connect exception.
      return nullptr;
    }
  } else {
    server = false;
    text = "Using DIM core";
    result = new DIM_TCore();
  }
  LWQ_Trace(kMask, 16, "DIM_TWrap: %s\n", text.c_str());
  return result;
}

QX_TUInt32 DIM_TWrap::AddDisplayImages(IOB_TImageProxy& proxy, bool accurate) {
  LWQ_Trace(kMask, 16, "DIM_TWrap::AddDisplayImages(proxy=%p, accurate=%d)\n", static_cast<void*>(&proxy),
            accurate ? 1 : 0);
  // The result is a difference: 3 tickets before and 5 after give 2. After a QX_EException it is
  // 0, whatever the list then holds.
  const QX_TUInt32 before = proxy.Tickets().GetCount();
  QX_TUInt32 added = 0;
  try {
    inner->AddDisplayImagesP(configuration, proxy, accurate, DIM_IWrap::kPreview, QX_TURL());
    added = proxy.Tickets().GetCount() - before;
  } catch (const QX_EException& e) {
    LWQ_Log(IOB_ExceptionToText(e, false, 0).ToUTF8());
    added = 0;
  }
  LWQ_Trace(kMask, 16, "DIM_TWrap::AddDisplayImages - nr=%d\n", static_cast<int>(added));
  return added;
}
