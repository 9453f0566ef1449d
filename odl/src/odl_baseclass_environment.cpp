// The environment of a graphics-stream job, the proc registry and the counted lifetimes.
#include <cstdio>

#include "odl/odl_baseclass.h"
#include "odl/odl_keys.h"
#include "odl/odlp_acquireclass.h"
#include "odl/odlp_baseclass.h"
#include "odl/odlp_pdfclass.h"
#include "vuro/broadcaster.h"
#include "vuro/control_baseclass.h"
#include "vuro/idregistry_baseclass.h"

ODL_TEnvironment::ODL_TEnvironment() : broadcaster_(VURO_New(VURO_BroadcasterClass())) {
  // The producers of this library are found by class name by whoever uses an environment.
  ODLP_TPDF_RegisterClass();
  ODLP_TAcquire_RegisterClass();
}

ODL_TEnvironment::~ODL_TEnvironment() {
  VURO_Destruct(broadcaster_);
  broadcaster_ = nullptr;
  for (void* value : owned_) VURO_Destruct(static_cast<VURO_Object*>(value));
  owned_.clear();
  entries_.clear();
  ODL_RegistryRelease(duo_);
  duo_ = nullptr;
}

int32_t ODL_TEnvironment::Set(const char* name, void* value, int32_t kind) {
  if (!name) return kVURO_Refused;
  entries_[name] = value;
  if (kind == ODL_TYPE_OBJECT_GIVEN && value) owned_.insert(value);
  if (!broadcaster_) return 0;
  return VURO_SpecialTalk(broadcaster_, AsSender(), static_cast<int32_t>(ODL_EVENT_ESET), const_cast<char*>(name));
}

void* ODL_TEnvironment::Get(const char* name) const {
  if (!name) return nullptr;
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second;
}

int32_t ODL_TEnvironment::SetDuoRegistry(ODL_TDuoRegistry* registry) {
  if (registry) ++registry->refCount;
  ODL_RegistryRelease(duo_);
  duo_ = registry;
  if (!broadcaster_) return 0;
  return VURO_SpecialTalk(broadcaster_, AsSender(), static_cast<int32_t>(ODL_EVENT_ESET),
                          const_cast<char*>(ODL_ENTRY_DUOREGISTRY));
}

ODL_TDuoRegistry* ODL_TEnvironment::GetDuoRegistry() {
  if (duo_) ++duo_->refCount;
  return duo_;
}

static bool HasCListener(VURO_Object* broadcaster, void* user) {
  for (auto* node = reinterpret_cast<VURO_Broadcaster*>(broadcaster)->listeners; node; node = node->next)
    if (!node->object && node->context == user) return true;
  return false;
}

int32_t ODL_TEnvironment::AddListener(void* user, ODL_ListenProc callback) {
  if (!broadcaster_) return kVURO_NotAvailable;
  if (HasCListener(broadcaster_, user)) return 0;
  return VURO_AddCListener(broadcaster_, user, callback);
}

void ODL_TEnvironment::RemoveListener(void* user) {
  if (broadcaster_) VURO_RemoveCListener(broadcaster_, user);
}

// Proc registry.

ODL_TDuoRegistry::~ODL_TDuoRegistry() {
  for (auto& entry : entries_) ODL_ObjectRelease(entry.second);
  entries_.clear();
  factories_.clear();
}

ODLP_TBase* ODL_TDuoRegistry::Lookup(uint32_t id) {
  auto it = entries_.find(id);
  if (it == entries_.end() || !it->second) return nullptr;
  return ODL_ObjectAddRef(it->second);
}

ODL_TBase* ODL_TDuoRegistry::Create(const char* kind, ODL_TBase* requester, VURO_Object* params, uint32_t* id) {
  if (id) *id = 0;
  auto it = kind ? factories_.find(kind) : factories_.end();
  if (it == factories_.end() || !it->second) {
    ODL_ConsumerRelease(requester);
    return nullptr;
  }
  ++counter_;
  const uint32_t made = static_cast<uint32_t>(counter_) | 0x40000000u;
  ODL_TBase* store = it->second(requester, params, made);
  if (!store) {
    --counter_;
    return nullptr;
  }
  entries_[made] = nullptr;
  if (id) *id = made;
  return store;
}

void ODL_TDuoRegistry::RegisterFactory(const char* kind, ODL_TDuoFactory factory) {
  if (kind) factories_.emplace(kind, factory);
}

static void ReportUnknown(VURO_Object* controller, const char* what, uint32_t id) {
  if (controller)
    VURO_CtlErrorHand(controller, "ODL_TDuoRegistry", "odl_baseclass", __LINE__, ODL_LEVEL_ERROR, "NOPROC",
                      "%s of unknown proc ID 0x%x", what, id);
}

void ODL_TDuoRegistry::SetFetcher(uint32_t id, ODLP_TBase* producer, VURO_Object* controller) {
  auto it = entries_.find(id);
  if (it == entries_.end()) {
    ReportUnknown(controller, "SetFetcher", id);
    return;
  }
  ODL_ObjectAddRef(producer);
  ODL_ObjectRelease(it->second);
  it->second = producer;
}

void ODL_TDuoRegistry::Remove(uint32_t id, VURO_Object* controller) {
  auto it = entries_.find(id);
  if (it == entries_.end()) {
    ReportUnknown(controller, "Remove", id);
    return;
  }
  ODLP_TBase* producer = it->second;
  entries_.erase(it);
  ODL_ObjectRelease(producer);
}

// Counted lifetimes.

ODL_TEnvironment* ODL_ContextAddRef(ODL_TEnvironment* env) {
  if (env) ++env->refCount;
  return env;
}
void ODL_ContextRelease(ODL_TEnvironment* env) {
  if (env && --env->refCount <= 0) delete env;
}
void ODL_RegistryRelease(ODL_TDuoRegistry* registry) {
  if (registry && --registry->refCount <= 0) delete registry;
}
ODLP_TBase* ODL_ObjectAddRef(ODLP_TBase* producer) {
  if (producer) ++producer->refCount;
  return producer;
}
void ODL_ObjectRelease(ODLP_TBase* producer) {
  if (producer && --producer->refCount <= 0) delete producer;
}
ODL_TBase* ODL_ConsumerAddRef(ODL_TBase* consumer) {
  if (consumer) ++consumer->refCount;
  return consumer;
}
void ODL_ConsumerRelease(ODL_TBase* consumer) {
  if (consumer && --consumer->refCount <= 0) delete consumer;
}

int32_t ODL_PrepareEnvironment(void* user, ODL_ListenProc callback, ODL_TEnvironment* env) {
  if (!env) return kVURO_Refused;
  auto* controller = static_cast<VURO_Object*>(env->Get(ODL_ENTRY_CONTROLLER));
  if (!controller) {
    controller = VURO_New(VURO_ControlClass());
    if (!controller) return kVURO_NotAvailable;
    if (env->Set(ODL_ENTRY_CONTROLLER, controller, ODL_TYPE_OBJECT_GIVEN) != 0) return kVURO_Refused;
    // A listener answering the broadcast may have replaced it again.
    controller = static_cast<VURO_Object*>(env->Get(ODL_ENTRY_CONTROLLER));
    if (!controller) return kVURO_Refused;
  }
  ODL_TDuoRegistry* registry = env->GetDuoRegistry();
  if (!registry) {
    if (env->SetDuoRegistry(new ODL_TDuoRegistry()) != 0) return kVURO_Refused;
  } else {
    ODL_RegistryRelease(registry);
  }
  if (!env->Get(ODL_ENTRY_IDREGISTRY)) {
    VURO_Object* ids = VURO_New(VURO_IDRegistryClass());
    if (!ids) return kVURO_NotAvailable;
    if (env->Set(ODL_ENTRY_IDREGISTRY, ids, ODL_TYPE_OBJECT_GIVEN) != 0) return kVURO_Refused;
  }
  controller = static_cast<VURO_Object*>(env->Get(ODL_ENTRY_CONTROLLER));
  if (!controller) return kVURO_Refused;
  if (HasCListener(controller, user)) return 0;
  return VURO_AddCListener(controller, user, callback);
}

int32_t ODL_PrepareEnvironmentFor(void* user, ODL_ListenProc callback, ODL_TEnvironment* env, VURO_Object** listened) {
  if (!env) return kVURO_Refused;
  auto* current = static_cast<VURO_Object*>(env->Get(ODL_ENTRY_CONTROLLER));
  if (listened && *listened && *listened != current) {
    VURO_RemoveCListener(*listened, user);
    *listened = nullptr;
  }
  const int32_t result = ODL_PrepareEnvironment(user, callback, env);
  if (listened && result == 0) *listened = static_cast<VURO_Object*>(env->Get(ODL_ENTRY_CONTROLLER));
  return result;
}

void ODL_LeaveController(void* user, ODL_TEnvironment* env, VURO_Object** listened) {
  auto* current = env ? static_cast<VURO_Object*>(env->Get(ODL_ENTRY_CONTROLLER)) : nullptr;
  if (listened && *listened) {
    if (*listened != current) VURO_RemoveCListener(*listened, user);
    *listened = nullptr;
  }
  if (current) VURO_RemoveCListener(current, user);
}

void ODL_VReport(ODL_TEnvironment* env, const char* sender, const char* module, int32_t line, int32_t level,
                 const char* code, const char* format, va_list args) {
  auto* controller = env ? static_cast<VURO_Object*>(env->Get(ODL_ENTRY_CONTROLLER)) : nullptr;
  if (!controller) return;
  VURO_CtlvErrorHand(controller, sender, module, line, level, code, format, args);
}

void ODL_Report(ODL_TEnvironment* env, const char* sender, const char* module, int32_t line, int32_t level,
                const char* code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ODL_VReport(env, sender, module, line, level, code, format, args);
  va_end(args);
}
