// The producer base: environment handling, options, the reference count and the attachment to
// the consumer that brackets a run.
#include "odl/odlp_baseclass.h"

#include <cstddef>
#include <map>
#include <string>

#include "odl/odl_keys.h"
#include "vuro/array_baseclass.h"
#include "vuro/broadcaster.h"
#include "vuro/control_baseclass.h"
#include "vuro/pagedevice_baseclass.h"

// Attaches a producer to an environment, to the consumer of the current run and to that consumer's
// page device. Environment and consumer arguments are handed references: SetEnvironment, BeginRun
// and EndRun take them over whether they succeed or not. BeginRun parks the attached consumer on
// outer_, saves the new one's graphics state and listens to its device; EndRun restores that state
// and brings the parked consumer back, so runs nest and must end in reverse order. Events come
// back through ListenThunk to Listen. BeginRun, SetEnvironment and the page size request return
// true for failure.
ODLP_TBase::ODLP_TBase(ODL_TEnvironment* env) {
  if (!env) env = ODL_ContextAddRef(new ODL_TEnvironment());
  ODLP_TBase::SetEnvironment(ODL_ContextAddRef(env));
  ODL_ContextRelease(env);
}

ODLP_TBase::~ODLP_TBase() {
  if (pageDevice_) VURO_RemoveCListener(pageDevice_, this);
  pageDevice_ = nullptr;
  ODLP_TBase::SetEnvironment(nullptr);
  ODL_ConsumerRelease(consumer_);
  consumer_ = nullptr;
  for (ODL_TBase* outer : outer_) ODL_ConsumerRelease(outer);
  outer_.clear();
}

int32_t ODLP_TBase::ListenThunk(void* user, VURO_Object* sender, int32_t event, void* data) {
  return static_cast<ODLP_TBase*>(user)->Listen(sender, static_cast<uint32_t>(event), data);
}

void ODLP_TBase::Message(int32_t line, int32_t level, const char* code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ODL_VReport(env_, ClassName(), "odlp_baseclass", line, level, code, format, args);
  va_end(args);
}

void ODLP_TBase::Reset() {
  if (env_) {
    // The extra reference keeps the environment alive while the first call drops the member's own;
    // the second call then takes it over and registers the listener afresh.
    ODL_TEnvironment* env = ODL_ContextAddRef(env_);
    ODLP_TBase::SetEnvironment(nullptr);
    ODLP_TBase::SetEnvironment(env);
  }
  if (pageDevice_) VURO_RemoveCListener(pageDevice_, this);
  pageDevice_ = nullptr;
  ODL_ConsumerRelease(consumer_);
  consumer_ = nullptr;
  for (ODL_TBase* outer : outer_) ODL_ConsumerRelease(outer);
  outer_.clear();
}

int32_t ODLP_TBase::Listen(void* sender, uint32_t event, void*) {
  if (event == ODL_EVENT_ESET && env_ && sender == env_->AsSender() &&
      ODL_PrepareEnvironmentFor(this, ListenThunk, env_, &controller_) != 0)
    return -2;
  // A device that is going away is forgotten, so that Reset, EndRun and the destructor do not
  // remove a listener from it later.
  if (event == ODL_EVENT_KILL && sender == pageDevice_) pageDevice_ = nullptr;
  return 0;
}

// Takes over the handed reference. False covers success, the same environment again and null; true
// means the new environment could not be attached, and the old one is then tried again.
bool ODLP_TBase::SetEnvironment(ODL_TEnvironment* env) {
  if (env && env == env_) {
    ODL_ContextRelease(env);
    return false;
  }
  if (env_) {
    ODL_LeaveController(this, env_, &controller_);
    env_->RemoveListener(this);
  }
  if (!env) {
    ODL_ContextRelease(env_);
    env_ = nullptr;
    return false;
  }
  // Held for the way back: the member's own reference goes next, before it is known whether the
  // new environment accepts this producer.
  ODL_TEnvironment* old = ODL_ContextAddRef(env_);
  ODL_ContextRelease(env_);
  env_ = nullptr;
  const bool prepared = ODL_PrepareEnvironmentFor(this, ListenThunk, env, &controller_) == 0;
  if (prepared && env->AddListener(this, ListenThunk) == 0) {
    env_ = env;
    ODL_ContextRelease(old);
    return false;
  }
  if (prepared) ODL_LeaveController(this, env, &controller_);
  ODL_ContextRelease(env);
  // env_ is null here, so the nested call has no older environment to fall back on and the
  // recursion ends after one level.
  if (old) ODLP_TBase::SetEnvironment(old);
  return true;
}

namespace {
struct ProducerOptions {
  int32_t regenerate;
};
const VURO_Option kProducerOptions[] = {
    {"REGENERATE", kVURO_Boolean, 0, offsetof(ProducerOptions, regenerate), 4, 0, 0, 1},
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};
}  // namespace

int32_t ODLP_TBase::Option(const char* name, const void* value, int32_t type) {
  if (!name) return 0;
  // The value is set in a copy, so a truncated, out-of-range or wrongly typed value leaves
  // options_ as it was.
  ProducerOptions o{options_.regenerate};
  const int result = VURO_SetTypedField(ClassName(), kProducerOptions, &o, name, value, type);
  if (result == 0) {
    options_.regenerate = o.regenerate;
    return 0;
  }
  if (result == 1) {
    ODL_DisposeTypedValue(const_cast<void*>(value), type);
    return 0;
  }
  const char* code = result == 2 ? "CLSSPT2" : result == 3 ? "CLSSPT3" : "CLSSPT4";
  const char* format = result == 2   ? "Truncation of option <%s> value occured by %s"
                       : result == 3 ? "Option <%s> value out of bounds in %s"
                                     : "Option <%s> has wrong type in %s";
  auto* controller = env_ ? static_cast<VURO_Object*>(env_->Get(ODL_ENTRY_CONTROLLER)) : nullptr;
  if (!controller) return 0;
  return VURO_CtlErrorHand(controller, ClassName(), "odlp_baseclass", __LINE__, ODL_LEVEL_WARNING, code, format, name,
                           ClassName());
}

bool ODLP_TBase::BeginRun(ODL_TBase* consumer) {
  if (consumer_) outer_.push_back(consumer_);
  consumer_ = consumer;  // the handed reference is kept
  if (!consumer_) {
    PopOuter();
    return true;
  }
  // Saved before the device is asked for, so the failure path below has exactly one state to
  // restore.
  consumer_->GstateSave();
  VURO_Object* device = consumer_->GetPageDevice();
  // A nested run on the same device keeps the listener it already has instead of adding a second
  // one.
  if (device && (device == pageDevice_ || VURO_AddCListener(device, this, ListenThunk) == 0)) {
    pageDevice_ = device;
    VURO_PdLock(device, 1);
    return false;
  }
  consumer_->GstateRestore();
  PopOuter();
  return true;
}

void ODLP_TBase::PopOuter() {
  ODL_ConsumerRelease(consumer_);
  consumer_ = nullptr;
  if (!outer_.empty()) {
    consumer_ = outer_.back();
    outer_.pop_back();
  }
}

// Two references end here: the one BeginRun kept, released by PopOuter, and the one handed to this
// call.
void ODLP_TBase::EndRun(ODL_TBase* consumer) {
  if (consumer != consumer_) {
    // The run ends on the consumer it began on; the other one is only released.
    Message(__LINE__, ODL_LEVEL_ERROR, "ENDRUN", "EndRun with a consumer other than the attached one");
    ODL_ConsumerRelease(consumer);
    consumer = nullptr;
  }
  if (consumer_) consumer_->GstateRestore();
  // The listener stays while outer runs remain; only the outermost end removes it.
  if (outer_.empty()) {
    if (pageDevice_) VURO_RemoveCListener(pageDevice_, this);
    pageDevice_ = nullptr;
  }
  PopOuter();
  // The caller's handed reference to the attached consumer (when it is the same object).
  ODL_ConsumerRelease(consumer);
}

bool ODLP_TBase::WriteBox(const char* boxName, const double box[4]) { return ODL_SetPageBox(consumer_, boxName, box); }

bool ODLP_TBase::RequestPageSize(double width, double height) { return ODL_SetPageSize(this, width, height); }

bool ODL_SetPageSize(ODLP_TBase* producer, double width, double height) {
  VURO_Object* device = producer ? producer->PageDevice() : nullptr;
  if (!device) return true;
  const double size[2] = {width, height};
  VURO_Object* array = VURO_New(VURO_ArrayClass());
  if (!array) return true;
  if (VURO_ArPutDoubleAt(array, size[0], -2) != 0 || VURO_ArPutDoubleAt(array, size[1], -2) != 0) {
    VURO_Destruct(array);
    return true;
  }
  VURO_Object* dict = VURO_New(VURO_DictClass());
  if (!dict || VURO_DiPutStringKey(dict, array, kVURO_ObjectCopy, ODL_PD_PAGESIZE) != 0) {
    VURO_Destruct(array);
    VURO_Destruct(dict);
    return true;
  }
  const int32_t answer = VURO_PdSetDict(device, dict);
  VURO_Destruct(dict);
  // A refusal by the device counts as an answer, not as a failure: only other nonzero results
  // return true.
  return !(answer == 0 || answer == kVURO_Refused);
}

namespace {

std::map<std::string, ODLP_TFactory>& ProducerClasses() {
  // Built on first use, so a class may register itself from a static initialiser in another source
  // file, whatever the initialisation order.
  static std::map<std::string, ODLP_TFactory> classes;
  return classes;
}

}  // namespace

// A null factory removes the entry; registering a name again replaces its factory.
void ODLP_RegisterClass(const char* className, ODLP_TFactory factory) {
  if (!className) return;
  if (factory)
    ProducerClasses()[className] = factory;
  else
    ProducerClasses().erase(className);
}

// An unknown or null class name releases the handed environment here; otherwise the reference goes
// on to the factory.
ODLP_TBase* ODLP_CreateByClass(const char* className, ODL_TEnvironment* env) {
  auto it = className ? ProducerClasses().find(className) : ProducerClasses().end();
  if (it == ProducerClasses().end()) {
    ODL_ContextRelease(env);
    return nullptr;
  }
  return it->second(env);
}
