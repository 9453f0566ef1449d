// Duo stores: a proc body recorded into memory and handed to its fetcher when the body ends.
#include "odl/duostore_baseclass.h"

#include <cstring>

#include "odl/duofetch_baseclass.h"
#include "odl/odl_keys.h"
#include "vuro/array_baseclass.h"
#include "vuro/broadcaster.h"
#include "vuro/stream_memclass.h"

namespace {
constexpr int32_t kDuoMemoryLimit = 0x3FFFFFFF;
// A staging copy for Option: the table below addresses its fields by offset, and the store's
// members are updated only once the value has been accepted.
struct DuoOptionFields {
  int32_t duoId;
  VURO_Object* params;
};
const VURO_Option kDuoOptions[] = {
    {"DUOID", kVURO_Integer, 0, offsetof(DuoOptionFields, duoId), 4, 0, 0, 0},
    {"DUOSTOREPARAMS", kVURO_Object, 0, offsetof(DuoOptionFields, params), 8, 0, 0, 0},
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};
}  // namespace

ODL_TStoreDuo::ODL_TStoreDuo(ODL_TEnvironment* env) : ODL_TStore(env) {
  duoHints_ = true;
  ODL_TStoreDuo::Reset();
}

ODL_TStoreDuo::~ODL_TStoreDuo() {
  // Reset runs first, then the listener on the requester's page device is removed, so the device
  // cannot call a store that is gone.
  ODL_TStoreDuo::Reset();
  DetachPageDevice();
}

const char* ODL_TStoreDuo::ClassName() const { return "ODL_TStoreDuo"; }

void ODL_TStoreDuo::Reset() {
  for (ZRMShading* s : shadings_) ZRM_ShadingRelease(s);
  shadings_.clear();
  duoId_ = 0;
  // The parameter object is only forgotten, not released, because the store holds no reference of
  // its own to it.
  params_ = nullptr;
  shadingCount_ = 0;
  // A recording that never ended is dropped with its stream (the store still owns it).
  VURO_Object* stream = file_;
  // Both the stream and its ownership are read before the base resets them. The stream is
  // destroyed here only if the base did not own it, which prevents a double free.
  const bool owned = ownsFile_;
  ODL_TStore::Reset();
  if (stream && !owned) VURO_Destruct(stream);
  // Set after the base reset, so that the reset cannot undo it.
  const int32_t on = 1;
  ODL_TStore::Option("ALLIMAGEPARAMS", &on, ODL_TYPE_BOOLEAN);
}

void ODL_TStoreDuo::Option(const char* name, const void* value, int32_t type) {
  if (!name) return;
  DuoOptionFields o{duoId_, params_};
  // Result 0 means the value was stored, 1 that the name is not in the table and belongs to the
  // base. Other results leave the store unchanged.
  const int result = VURO_SetTypedField(ClassName(), kDuoOptions, &o, name, value, type);
  if (result == 1) {
    ODL_TStore::Option(name, value, type);
    return;
  }
  if (result != 0) return;
  duoId_ = o.duoId;
  params_ = o.params;
  // This option does more than set a field: it opens the recording at once and writes the
  // parameters into it. A failure part way is rolled back by DeinstallStream.
  if (std::strcmp(name, "DUOSTOREPARAMS") == 0 && InstallStream() != 0) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "NOINSTALL", "Failed to install the duo store stream");
    ODL_TStoreDuo::DeinstallStream();
  }
}

bool ODL_TStoreDuo::AttachPageDevice(VURO_Object* device) {
  // The old device is let go before the new one is tried, so after a failure the store has none. A
  // null device counts as success.
  DetachPageDevice();
  if (!device) return true;
  if (VURO_AddCListener(device, this, ListenThunk) != 0) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "NOINIT", "PageDevice initialisation failed");
    return false;
  }
  pageDevice_ = device;
  // The device belongs to the requester. The flag keeps the base from destroying it and lets
  // DetachPageDevice remove the listener.
  ownsPageDevice_ = false;
  return true;
}

void ODL_TStoreDuo::DetachPageDevice() {
  if (pageDevice_ && !ownsPageDevice_) {
    VURO_RemoveCListener(pageDevice_, this);
    pageDevice_ = nullptr;
  }
}

VURO_Object* ODL_TStoreDuo::GetPageDevice() {
  // Unlike the base, which creates a device on demand, the store only lends out the one it was
  // attached to, and returns null when there is none.
  if (!pageDevice_) Message(__LINE__, ODL_LEVEL_LIMIT, "NOINIT", "No pagedevice available while consumer is unknown");
  return pageDevice_;
}

double* ODL_TStoreDuo::GetHWResolution(double out[6]) {
  // A body is recorded without any resolution. The real one is applied when the fetcher runs, so
  // one recording can serve devices of different resolutions.
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  std::memcpy(out, identity, sizeof identity);
  return out;
}

void ODL_TStoreDuo::JobStructure(const char* name, void* value, int32_t type) {
  // Job and page brackets would reset matrices and levels in the middle of a body, so they are
  // refused. The value was handed over and must be disposed of on this path too.
  if (name && (std::strcmp(name, ODL_BEGINJOB) == 0 || std::strcmp(name, ODL_ENDJOB) == 0 ||
               std::strcmp(name, ODL_BEGINPAGE) == 0 || std::strcmp(name, ODL_ENDPAGE) == 0)) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "NOSTRUCT", "Jobstructure - <%s> not allowed", name);
    ODL_DisposeTypedValue(value, type);
    return;
  }
  ODL_TStore::JobStructure(name, value, type);
}

uint32_t ODL_TStoreDuo::GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) {
  // A proc defined inside the body becomes a duo of its own; the body refers to it by id.
  const bool was = rec_ == kRecording;
  if (was) rec_ = kSuspended;
  const uint32_t id = ODL_TBase::GblDefProc(kind, params, body);
  // The state is put back only if it is still the suspended one set here, so a change made during
  // the nested definition is kept.
  if (was && rec_ == kSuspended) rec_ = kRecording;
  return id;
}

void ODL_TStoreDuo::EndGblDefProc(uint32_t) {
  if (DeinstallStream() != 0)
    Message(__LINE__, ODL_LEVEL_LIMIT, "NODEINSTALL", "EndGblDefProc: unable to deinstall stream");
}

void ODL_TStoreDuo::SetShadingColor(ZRMShading* shading, const double m[6]) {
  // A shading object cannot be written as bytes. The stream gets its index and shadings_ keeps a
  // reference, so index n in the recording must match element n of the list.
  if (rec_ == kRecording && shading) {
    shadings_.push_back(ZRM_ShadingAddRef(shading));
    w_.Byte(ODLF_SETSHADINGCOLOR);
    w_.Int32(static_cast<uint32_t>(shadingCount_));
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    // A missing matrix is written as the identity, so this record always has the same length.
    w_.Matrix(m ? m : identity);
    ++shadingCount_;
  }
  // The list took its own reference, so the one handed in is released whether or not anything was
  // recorded.
  ZRM_ShadingRelease(shading);
}

int32_t ODL_TStoreDuo::ObjectShading(ZRMShading* shading) {
  if (rec_ == kRecording && shading) {
    // Shares its numbering with SetShadingColor: a shading color recorded first gets index 0, and
    // an object shading after it gets 1.
    shadings_.push_back(ZRM_ShadingAddRef(shading));
    w_.Byte(ODLF_OBJECTSHADING);
    w_.Int32(static_cast<uint32_t>(shadingCount_));
    ++shadingCount_;
  }
  ZRM_ShadingRelease(shading);
  return 0;
}

// A flush requested while a body is being recorded has no effect and leaves no mark in the
// recording.
void ODL_TStoreDuo::FlushHalftone(uint32_t) {}
void ODL_TStoreDuo::FlushObject(int32_t, uint32_t) {}

int32_t ODL_TStoreDuo::ListenPageDevice(void* sender, uint32_t event, void* data) {
  // The base would answer PSET by rebuilding the graphics state and the page matrix, which must
  // not happen in the middle of a body. Both events are refused here.
  if (event == ODL_EVENT_PCHK || event == ODL_EVENT_PSET) return -12;
  return ODL_TStore::ListenPageDevice(sender, event, data);
}

int32_t ODL_TStoreDuo::OpenOutput() {
  if (!file_) {
    file_ = VURO_New(VURO_StreamMemClass());
    if (!file_) {
      Message(__LINE__, ODL_LEVEL_LIMIT, "NOMEM", "Out of memory");
      return -2;
    }
    // The recording stays in memory (up to 1 GiB): cells and forms are replayed many times, and
    // the stream would move it into a file named after the stream, one name for every store.
    // Unnamed, the stream never moves it.
    reinterpret_cast<VURO_StreamMem*>(file_)->memoryLimit = kDuoMemoryLimit;
    // The store owns the recording until it hands it to its fetcher; the base does not free it.
    ownsFile_ = false;
  }
  // A new recording counts its shadings from 0, so the list and the counter are cleared together,
  // even when an existing stream is reused.
  for (ZRMShading* s : shadings_) ZRM_ShadingRelease(s);
  shadings_.clear();
  shadingCount_ = 0;
  return 0;
}

void ODL_TStoreDuo::WriteHeader() {}

int32_t ODL_TStoreDuo::InstallStream() {
  // A stream that is already open is kept, so a second call writes no second parameter dictionary.
  if (out_) return 0;
  if (const int32_t r = ODL_TStore::InstallStream()) return r;
  // The recording is led by the parameter dictionary; without one (no object, or an object
  // without a class name) the installation fails and the store reports it.
  char name[kVURO_TypeBuffer] = {};
  if (!params_ || !VURO_IsOfType(params_, name) || !name[0]) return -2;
  if (!PutObject(params_)) return -2;
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  // This sets only the tracked matrix and writes nothing to the recording. The body starts from
  // the identity.
  BaseSetMatrix(identity);
  return 0;
}

int32_t ODL_TStoreDuo::DeinstallStream() {
  // The listener goes first, so no page device event arrives during the teardown. This also
  // happens when no stream is open, which makes a second call harmless.
  DetachPageDevice();
  if (!out_) return 0;
  return ODL_TStore::DeinstallStream();
}

void ODL_TStoreDuo::ReleaseOutput() {
  // The recording goes to a new fetcher, filed under the duo identifier.
  VURO_Object* stream = file_;
  // The member is cleared before anything else can fail. From here on the local pointer is the
  // only one, and a later Reset cannot destroy a stream the fetcher is using.
  file_ = nullptr;
  ownsFile_ = false;
  if (!stream) return;
  ODLP_TFetchDuo* fetcher = CreateFetcher();
  if (!fetcher) {
    VURO_Destruct(stream);
    return;
  }
  fetcher->SetSource(stream, std::move(shadings_));
  // A vector that has been moved from has unspecified contents; clearing it makes it empty for
  // certain.
  shadings_.clear();
  const int32_t id = duoId_;
  fetcher->Option("DUOID", &id, ODL_TYPE_INT);
  ODL_TDuoRegistry* registry = env_ ? env_->GetDuoRegistry() : nullptr;
  if (registry) {
    registry->SetFetcher(static_cast<uint32_t>(duoId_), fetcher,
                         static_cast<VURO_Object*>(env_->Get(ODL_ENTRY_CONTROLLER)));
    ODL_RegistryRelease(registry);
  }
  // Gives up the reference CreateFetcher added for this method. From here on the fetcher lives
  // only through references held elsewhere.
  ODL_ObjectRelease(fetcher);
}

// The four kinds.

#define DUO_STORE(Class, Name, Fetcher)                 \
  Class::~Class() = default;                            \
  const char* Class::ClassName() const { return Name; } \
  ODLP_TFetchDuo* Class::CreateFetcher() {              \
    auto* f = new Fetcher(ODL_ContextAddRef(env_));     \
    ODL_ObjectAddRef(f);                                \
    return f;                                           \
  }
// Each fetcher gets its own counted reference to the environment and is returned with one
// reference for the caller, which ReleaseOutput gives up.
DUO_STORE(ODL_TStoreDuoPattern, "ODL_TStoreDuoPattern", ODLP_TFetchDuoPattern)
DUO_STORE(ODL_TStoreDuoUncoloredPattern, "ODL_TStoreDuoUncoloredPattern", ODLP_TFetchDuoUncoloredPattern)
DUO_STORE(ODL_TStoreDuoForm, "ODL_TStoreDuoForm", ODLP_TFetchDuoForm)
DUO_STORE(ODL_TStoreDuoUncoloredForm, "ODL_TStoreDuoUncoloredForm", ODLP_TFetchDuoUncoloredForm)
#undef DUO_STORE

namespace {
// Takes over the reference to requester and returns a store holding one reference for the caller.
// The store is returned even if its recording could not be installed; in that case the failure has
// only been reported.
template <class Store>
ODL_TBase* CreateStore(ODL_TBase* requester, VURO_Object* params, uint32_t id) {
  if (!requester) return nullptr;
  auto* store = new Store(ODL_ContextAddRef(requester->Environment()));
  ODL_ConsumerAddRef(store);
  // The page device is borrowed from the requester, so it has to be fetched before the requester
  // is released below.
  store->AttachPageDevice(requester->GetPageDevice());
  const auto duoId = static_cast<int32_t>(id);
  store->Option("DUOID", &duoId, ODL_TYPE_INT);
  store->Option("DUOSTOREPARAMS", params, ODL_TYPE_OBJECT);
  ODL_ConsumerRelease(requester);
  return store;
}
}  // namespace

ODL_TBase* CreatePatternStore(ODL_TBase* r, VURO_Object* p, uint32_t id) {
  return CreateStore<ODL_TStoreDuoPattern>(r, p, id);
}
ODL_TBase* CreateUncoloredPatternStore(ODL_TBase* r, VURO_Object* p, uint32_t id) {
  return CreateStore<ODL_TStoreDuoUncoloredPattern>(r, p, id);
}
ODL_TBase* CreateFormStore(ODL_TBase* r, VURO_Object* p, uint32_t id) {
  return CreateStore<ODL_TStoreDuoForm>(r, p, id);
}
ODL_TBase* CreateUncoloredFormStore(ODL_TBase* r, VURO_Object* p, uint32_t id) {
  return CreateStore<ODL_TStoreDuoUncoloredForm>(r, p, id);
}

void ODL_RegisterDuoFactories(ODL_TDuoRegistry* registry, uint32_t mask) {
  if (!registry) return;
  // Each bit of the mask selects one kind: a mask of 5 registers patterns and forms, 15 all four.
  if (mask & 1) registry->RegisterFactory(ODL_PROC_PATTERN, CreatePatternStore);
  if (mask & 2) registry->RegisterFactory(ODL_PROC_UNCOLOREDPATTERN, CreateUncoloredPatternStore);
  if (mask & 4) registry->RegisterFactory(ODL_PROC_FORM, CreateFormStore);
  if (mask & 8) registry->RegisterFactory(ODL_PROC_UNCOLOREDFORM, CreateUncoloredFormStore);
}
