// Duo fetchers: the replay of a duo store's recording, and the form fetchers.
#include "odl/duofetch_baseclass.h"
#include "odl/odl_keys.h"

#include <cstdio>
#include <cstring>

#include "vuro/array_baseclass.h"

namespace {
// Scratch copy for the option setter: the table below addresses these members by offset, so Option
// fills one from the object and copies it back only when the setter succeeds.
struct DuoFetchFields {
  int32_t duoId;
  VURO_Object* params;
};
const VURO_Option kDuoFetchOptions[] = {
    {"DUOID", kVURO_Integer, 0, offsetof(DuoFetchFields, duoId), 4, 0, 0, 0},
    {"DUOFETCHPARAMS", kVURO_Object, 0, offsetof(DuoFetchFields, params), 8, 0, 0, 0},
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};
}  // namespace

ODLP_TFetchDuo::ODLP_TFetchDuo(ODL_TEnvironment* env) : ODLP_TFetch(env) { ODLP_TFetchDuo::Reset(); }

ODLP_TFetchDuo::~ODLP_TFetchDuo() { ODLP_TFetchDuo::Reset(); }

const char* ODLP_TFetchDuo::ClassName() const { return "ODLP_TFetchDuo"; }

// Runs from the constructor too, so storeParams_ must already be null or valid by then. The store
// parameters are destructed and each shading reference is given back, while fetchParams_ is only
// forgotten because this class doesn't own it.
void ODLP_TFetchDuo::Reset() {
  duoId_ = 0;
  fetchParams_ = nullptr;
  if (storeParams_) VURO_Destruct(storeParams_);
  storeParams_ = nullptr;
  for (ZRMShading* s : shadings_) ZRM_ShadingRelease(s);
  shadings_.clear();
  cursor_ = 0;
  shadingCount_ = 0;
  ODLP_TFetch::Reset();
}

int32_t ODLP_TFetchDuo::Option(const char* name, const void* value, int32_t type) {
  if (!name) return 0;
  DuoFetchFields o{duoId_, fetchParams_};
  // A result of 1 hands the option to the base class. Others are shifted down by one, so a stored
  // option (0) returns -1.
  const int result = VURO_SetTypedField(ClassName(), kDuoFetchOptions, &o, name, value, type);
  if (result == 1) return ODLP_TFetch::Option(name, value, type);
  if (result == 0) {
    duoId_ = o.duoId;
    fetchParams_ = o.params;
  }
  return result - 1;
}

int32_t ODLP_TFetchDuo::Listen(void* sender, uint32_t event, void* data) {
  // These two events are answered with -12 here and don't reach the base class.
  if (event == ODL_EVENT_PCHK || event == ODL_EVENT_PSET) return -12;
  return ODLP_TFetch::Listen(sender, event, data);
}

// Takes over the stream and the shading references in the vector. ForgetInput comes first, while
// input_ and ownsInput_ still describe the old stream.
void ODLP_TFetchDuo::SetSource(VURO_Object* stream, std::vector<ZRMShading*>&& shadings) {
  ForgetInput();
  input_ = stream;
  ownsInput_ = stream != nullptr;
  for (ZRMShading* s : shadings_) ZRM_ShadingRelease(s);
  shadings_ = std::move(shadings);
  cursor_ = 0;
  shadingCount_ = 0;
}

// Both counters restart with the stream, because the shading numbers in a recording are checked
// against a count from 0.
void ODLP_TFetchDuo::Rewind(int32_t position) {
  if (input_) VURO_StSeek(input_, position, 0);
  cursor_ = 0;
  shadingCount_ = 0;
}

bool ODLP_TFetchDuo::CheckHeader() { return false; }

bool ODLP_TFetchDuo::BeginRun(ODL_TBase* consumer) {
  // A stream from the fetch options is only borrowed, hence ownsInput_ stays false.
  if (!input_ && fo_.stream) {
    input_ = fo_.stream;
    ownsInput_ = false;
  }
  if (!input_) {
    // Nothing to replay: the run ends at once.
    ODL_ConsumerRelease(consumer);
    return true;
  }
  return ODLP_TFetch::BeginRun(consumer);
}

// Leaves the stream just behind the parameter dictionary, where Replay takes up the tokens. On
// failure storeParams_ is null and the stream isn't closed here; Run does that through
// CloseRecording.
bool ODLP_TFetchDuo::ReadStoreParams() {
  if (storeParams_) VURO_Destruct(storeParams_);
  storeParams_ = nullptr;
  if (!input_ || VURO_StOpenRead(input_) != 0) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "NODUOSTM", "Cannot open stream for duo");
    return false;
  }
  Rewind(0);
  in_.Attach(input_);
  VURO_Class* cls = VURO_ReadClass(input_);
  char name[kVURO_TypeBuffer] = {};
  if (cls) VURO_IsOfType(cls, name);
  if (!cls || std::strcmp(name, "Dict") != 0) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "NODUOPAR", "Cannot read store parameter dict");
    return false;
  }
  storeParams_ = VURO_NewFromStream(cls, input_, 0);
  // A read error can still leave a partly filled object, which is destructed so that later lookups
  // don't see it.
  if (!storeParams_ || in_.Failed()) {
    if (storeParams_) VURO_Destruct(storeParams_);
    storeParams_ = nullptr;
    Message(__LINE__, ODL_LEVEL_LIMIT, "NODUOPAR", "Cannot read store parameter dict");
    return false;
  }
  return true;
}

void ODLP_TFetchDuo::CloseRecording() {
  if (input_) VURO_StClose(input_);
}

bool ODLP_TFetchDuo::ParamNumber(const char* key, int32_t wanted, double* out) const {
  if (!storeParams_) return false;
  void* value = nullptr;
  int32_t kind = 0;
  if (VURO_DiGetStringKey(storeParams_, &value, &kind, key) != 0 || !value) return false;
  // The entry must be of the kind asked for: an integer where a real is due is refused.
  if (kind != wanted) return false;
  if (kind == kVURO_Integer) {
    *out = *static_cast<int32_t*>(value);
    return true;
  }
  if (kind == kVURO_Double) {
    *out = *static_cast<double*>(value);
    return true;
  }
  return false;
}

// Checks the first count entries only: a longer array passes, a shorter one fails.
bool ODLP_TFetchDuo::ArrayOfNumbers(VURO_Object* array, int32_t count) {
  if (!array) return false;
  for (int32_t i = 0; i < count; ++i) {
    void* value = nullptr;
    int32_t kind = 0;
    if (VURO_ArGetAt(array, &value, &kind, i) != 0 || !value) return false;
    if (kind != kVURO_Integer && kind != kVURO_Double) return false;
  }
  return true;
}

VURO_Object* ODLP_TFetchDuo::ParamArray(const char* key) const {
  // Run asks for the matrix even after a failed read; null here makes it skip the transform.
  if (!storeParams_) return nullptr;
  void* value = nullptr;
  int32_t kind = 0;
  if (VURO_DiGetStringKey(storeParams_, &value, &kind, key) != 0 || !value) return nullptr;
  if (kind != kVURO_Object && kind != kVURO_ObjectCopy) return nullptr;
  auto* object = static_cast<VURO_Object*>(value);
  return VURO_IsA(object, "Array") ? object : nullptr;
}

// Returns false only when the token was consumed. With two shadings the tokens must carry 0, then
// 1; a third carrying 2 is refused, since cursor_ has reached the size.
bool ODLP_TFetchDuo::HandleUnknownToken(uint32_t token) {
  if (token != ODLF_OBJECTSHADING && token != ODLF_SETSHADINGCOLOR) return true;
  if (!in_.Has(4)) return true;
  const uint32_t number = in_.Int32();
  if (number != static_cast<uint32_t>(shadingCount_) || cursor_ >= shadings_.size()) {
    std::fprintf(stderr, "********** index is not consecutive?! %d %d\n", static_cast<int32_t>(number), shadingCount_);
    return true;
  }
  ZRMShading* shading = shadings_[cursor_];
  if (token == ODLF_SETSHADINGCOLOR) {
    // Six doubles of 8 bytes. Leaving here takes no reference and moves neither counter.
    if (!in_.Has(48)) return true;
    double m[6];
    in_.Bytes(m, 48);
    // The consumer gets a reference of its own, so shadings_ keeps its entries for another replay
    // after a rewind.
    current_->SetShadingColor(ZRM_ShadingAddRef(shading), m);
  } else {
    current_->ObjectShading(ZRM_ShadingAddRef(shading));
  }
  ++cursor_;
  ++shadingCount_;
  return false;
}

// Forms.

ODLP_TFetchDuoForm::~ODLP_TFetchDuoForm() = default;
const char* ODLP_TFetchDuoForm::ClassName() const { return "ODLP_TFetchDuoForm"; }
ODLP_TFetchDuoUncoloredForm::~ODLP_TFetchDuoUncoloredForm() = default;
const char* ODLP_TFetchDuoUncoloredForm::ClassName() const { return "ODLP_TFetchDuoUncoloredForm"; }

void ODLP_TFetchDuoForm::Run(ODL_TBase* component) {
  // A replay may reach this same fetch again; a second run would overwrite current_ and the stream
  // position, so it only releases its consumer.
  if (running_) {
    Message(__LINE__, ODL_LEVEL_LIMIT, "FETCHFAIL", "Fetch failed: nested run of one fetch");
    ODL_ConsumerRelease(component);
    return;
  }
  // True means the run is already over and the consumer released, so running_ must not be set yet.
  if (BeginRun(component)) return;
  running_ = true;
  // Parameters without "Matrix": the form is drawn untransformed; unreadable ones: nothing.
  const bool read = ReadStoreParams();
  ODL_TBase* c = current_;
  // Saved before the matrix is applied, so the restore undoes the transform and stays paired even
  // when nothing is replayed.
  c->GstateSave();
  if (VURO_Object* matrix = ParamArray(ODL_PROC_KEY_MATRIX)) {
    double m[6];
    ODL_MatrixFromArray(m, matrix);
    c->Xfrm(m);
  }
  if (read) Replay(ODLF_END);
  c->GstateRestore();
  CloseRecording();
  running_ = false;
  EndRun(current_ ? current_->RefCopy(nullptr) : nullptr);
}
