// The layered-separation pipe: the job structure that gathers producer pages (one plate each)
// into composite pages, the "PLATECOLOR" plate announcements and the plate register, colorants
// redefined as the current plate's, and shadings reduced to their black channel.
#include "odl/odl_layeredseppipeclass.h"

#include <reuse/reuse_hooks.h>
#include <strings.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "odl/odl_keys.h"
#include "odl/zrm_shading.h"
#include "odl/zrm_shadingvisitor.h"
#include "vuro/array_baseclass.h"
#include "vuro/pagedevice_baseclass.h"

namespace {

// The source lines the pipe's reports carry, one per report, as its message log has always
// named them (reports the pipe adds of its own keep the line they are made on).
constexpr int32_t kLinePlateType = 271;
constexpr int32_t kLineEmptyName = 345;
constexpr int32_t kLineRepeated = 369;
constexpr int32_t kLineExternal = 666;
constexpr int32_t kLineNoBlack = 720;
constexpr int32_t kLineRepeatedOnPage = 837;
constexpr int32_t kLineDeactivate = 970;
constexpr int32_t kLineActivate = 975;

constexpr const char* kCombination = "Separated jobdata";
constexpr const char* kSeparation = "A Separation";

// One member of a Dict with its kind (null when absent).
void* Get(VURO_Object* dict, const char* key, int32_t* kind) {
  // The kind is reset before the lookup, so a null dict or a missing key leaves kVURO_Null rather
  // than whatever the caller's variable held.
  void* value = nullptr;
  *kind = kVURO_Null;
  if (!dict || VURO_DiGetStringKey(dict, &value, kind, key) != 0) return nullptr;
  return value;
}
bool IsText(int32_t kind) { return kind == kVURO_String || kind == kVURO_StringCopy; }
bool IsObject(int32_t kind) { return kind == kVURO_Object || kind == kVURO_ObjectCopy; }
// Folds a missing key, a null dict and a value that is not text into the same empty string, so
// callers need only test for empty.
std::string Text(VURO_Object* dict, const char* key) {
  int32_t kind;
  void* v = Get(dict, key, &kind);
  return v && IsText(kind) ? static_cast<const char*>(v) : "";
}
// Returns null unless the member is an object that also answers to "Array"; a text or number under
// the key counts as absent.
VURO_Object* Array(VURO_Object* dict, const char* key) {
  int32_t kind;
  void* v = Get(dict, key, &kind);
  auto* o = v && IsObject(kind) ? static_cast<VURO_Object*>(v) : nullptr;
  return o && VURO_IsA(o, "Array") ? o : nullptr;
}
// Element i of an array as a real (0 when it cannot be read).
double RealAt(VURO_Object* array, int32_t i) {
  void* v = nullptr;
  int32_t kind = kVURO_Null;
  // Integers are widened to double, so a simulation written as 1 reads the same as 1.0. An index
  // past the end is read as 0 when the array call reports an error for it.
  if (VURO_ArGetAt(array, &v, &kind, i) != 0 || !v) return 0;
  if (kind == kVURO_Integer) return *static_cast<const int32_t*>(v);
  if (kind == kVURO_Double) return *static_cast<const double*>(v);
  return 0;
}
std::string TextAt(VURO_Object* array, int32_t i) {
  void* v = nullptr;
  int32_t kind = kVURO_Null;
  if (VURO_ArGetAt(array, &v, &kind, i) != 0 || !v || !IsText(kind)) return "";
  return static_cast<const char*>(v);
}
bool Is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// "PageDeviceLayeredSepPipe": a page-device pipe whose parameter setting runs a filter before
// (which may decide that nothing is set) and one after the parameters reach the consumer.
using BeforeFilter = int32_t (*)(void* data, VURO_Object* params, int32_t* decision);
using AfterFilter = int32_t (*)(void* data, VURO_Object* params);
// The base pipe comes first so that a VURO_Object pointer can be cast to this struct. The four
// pointers are set by name through the option table; the data pointers are handed back to the
// filters unchanged.
struct LayeredSepDevice {
  VURO_PageDevicePipe pipe;
  void* before;
  void* beforeData;
  void* after;
  void* afterData;
};
// Filled in by LayeredSepDeviceClass; the methods below reach the base implementation through this
// class's slots, so it must be set before an instance is made.
VURO_Class* gDeviceBase = nullptr;
VURO_Class* gDevice = nullptr;
const VURO_ClassInfo kDeviceInfo = {"PageDeviceLayeredSepPipe", &gDeviceBase, 0x05070200, 0x040701, 0, nullptr};
VURO_DEFINE_ANSWERS(L, kDeviceInfo)
const VURO_Option kDeviceOptions[] = {
    {"FILTERSETBEFORE", kVURO_Ptr, 0, offsetof(LayeredSepDevice, before), sizeof(void*), 0, 0, 0},
    {"FILTERSETHANDLEBEFORE", kVURO_Ptr, 0, offsetof(LayeredSepDevice, beforeData), sizeof(void*), 0, 0, 0},
    {"FILTERSETAFTER", kVURO_Ptr, 0, offsetof(LayeredSepDevice, after), sizeof(void*), 0, 0, 0},
    {"FILTERSETHANDLEAFTER", kVURO_Ptr, 0, offsetof(LayeredSepDevice, afterData), sizeof(void*), 0, 0, 0},
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};
LayeredSepDevice* Device(VURO_Object* o) { return reinterpret_cast<LayeredSepDevice*>(o); }

int32_t LInit(VURO_Object* o) {
  if (const int32_t r = VURO_Slot<int32_t (*)(VURO_Object*)>(gDeviceBase, kVURO_Init)(o)) return r;
  // A null filter pointer means that step is skipped in LSetDict, so a device with no options set
  // behaves like the base pipe.
  Device(o)->before = Device(o)->beforeData = Device(o)->after = Device(o)->afterData = nullptr;
  return 0;
}
int32_t LOption(VURO_Object* o, const char* name, const void* value, int32_t kind) {
  // Answer 0 means the name was found in the option table and stored. Answer 1 hands the option to
  // the base pipe, which is how "CONSUMER" gets through, as the table does not list it.
  switch (VURO_SetTypedField("PageDeviceLayeredSepPipe", kDeviceOptions, o, name, value, kind)) {
    case 0:
      return 0;
    case 1:
      return VURO_Slot<int32_t (*)(VURO_Object*, const char*, const void*, int32_t)>(gDeviceBase, kVURO_PdOption)(
          o, name, value, kind);
    default:
      return kVURO_WrongKind;
  }
}
int32_t LSetDict(VURO_Object* o, VURO_Object* dict) {
  LayeredSepDevice* d = Device(o);
  // 2 stands for "not decided". A before filter must write 0 (go on) or 1 (stop here with its
  // answer); leaving the 2 in place ends in the fatal error.
  int32_t decision = 2;
  int32_t answer = 0;
  if (d->before) {
    answer = reinterpret_cast<BeforeFilter>(d->before)(d->beforeData, dict, &decision);
    // Stopping here skips the after filter too, so a before filter that decides 1 has to do itself
    // whatever the after filter would have done.
    if (decision == 1) return answer;
    if (decision != 0) fatal_error_type2(0);
  }
  answer = VURO_Slot<int32_t (*)(VURO_Object*, VURO_Object*)>(gDeviceBase, kVURO_PdSetDict)(o, dict);
  // With an after filter installed, its answer replaces the one from the base pipe.
  return d->after ? reinterpret_cast<AfterFilter>(d->after)(d->afterData, dict) : answer;
}
VURO_Class* LayeredSepDeviceClass() {
  if (gDevice) return gDevice;
  gDeviceBase = VURO_CheckBase(VURO_PageDevicePipeClass(), "PageDevicePipe", 0x040701, 0);
  if (!gDeviceBase) return nullptr;
  // The slot table keeps the base's size because this class only overrides existing slots and adds
  // none.
  VURO_Class* cls = VURO_NewClass(gDeviceBase, sizeof(LayeredSepDevice), gDeviceBase->tableSize);
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Init, LInit);
  VURO_SET_ANSWERS(cls, L);
  VURO_SetSlot(cls, kVURO_PdOption, LOption);
  VURO_SetSlot(cls, kVURO_PdSetDict, LSetDict);
  // Published only once every slot is set. A failure earlier leaves it null, so the next call
  // tries again.
  gDevice = cls;
  return gDevice;
}

}  // namespace

// The page-device filters: parameters set between plates are absorbed into the plate's state.
int32_t ODL_TPipeLayeredSep::BeforeSet(void* data, VURO_Object*, int32_t* decision) {
  auto* self = static_cast<ODL_TPipeLayeredSep*>(data);
  // Undoes the pipe's own save first, so that parameters which do go through are set outside it
  // and a later restore does not take them back. AfterSet then opens a new save.
  self->Restore();
  self->ForgetBlack();
  // Once a producer page has been shown, its parameters are swallowed: deciding 1 keeps them from
  // the consumer. AfterSet will not run in that case, so the save and the overprint are renewed
  // here.
  if (self->pageShown_) {
    self->Save();
    self->ODL_TPipe::OverPrint(1);
    *decision = 1;
    return 0;
  }
  // Plates announced without a job or page around them also swallow the parameters, and for the
  // same reason need their save and overprint from here.
  if (self->mode_ == kPlatesOnly && !self->inPage_) {
    self->Save();
    self->ODL_TPipe::OverPrint(1);
  }
  *decision = self->mode_ == kPlatesOnly ? 1 : 0;
  return 0;
}
int32_t ODL_TPipeLayeredSep::AfterSet(void* data, VURO_Object*) {
  auto* self = static_cast<ODL_TPipeLayeredSep*>(data);
  self->Save();
  self->ODL_TPipe::OverPrint(1);
  return 0;
}

// Builds the page-device pipe and points both filters at this object. If any option fails the
// half-built device is destroyed and device_ stays null, which is what the constructor and
// Activate test for.
bool ODL_TPipeLayeredSep::InstallPageDevice() {
  VURO_Class* cls = LayeredSepDeviceClass();
  device_ = cls ? VURO_New(cls) : nullptr;
  if (!device_) return false;
  // The device keeps a plain pointer to this pipe as filter data, so it must be destroyed no later
  // than the pipe; the destructor and Reset do so through FreePageDevice.
  if (VURO_PdOption(device_, "FILTERSETBEFORE", reinterpret_cast<void*>(&BeforeSet), kVURO_Ptr) != 0 ||
      VURO_PdOption(device_, "FILTERSETHANDLEBEFORE", this, kVURO_Ptr) != 0 ||
      VURO_PdOption(device_, "FILTERSETAFTER", reinterpret_cast<void*>(&AfterSet), kVURO_Ptr) != 0 ||
      VURO_PdOption(device_, "FILTERSETHANDLEAFTER", this, kVURO_Ptr) != 0) {
    VURO_Destruct(device_);
    device_ = nullptr;
    return false;
  }
  return true;
}

void ODL_TPipeLayeredSep::FreePageDevice() {
  if (!device_) return;
  // The consumer is detached before the device is destroyed. Clearing device_ afterwards makes a
  // second call harmless, for instance a destructor running after Reset.
  VURO_PdOption(device_, "CONSUMER", nullptr, kVURO_Object);
  VURO_Destruct(device_);
  device_ = nullptr;
}

VURO_Object* ODL_TPipeLayeredSep::GetPageDevice() { return device_; }

ODL_TPipeLayeredSep::ODL_TPipeLayeredSep(ODL_TEnvironment* env) : ODL_TPipe(env) {
  ResetSeparationState();
  if (!InstallPageDevice()) throw std::out_of_range("Cant install pagedevice pipe");
}

ODL_TPipeLayeredSep::~ODL_TPipeLayeredSep() {
  FreePageDevice();
  ResetSeparationState();
}

ODL_TPipeLayeredSep* ODL_NewPipeLayeredSep(ODL_TEnvironment* env) {
  auto* pipe = new (std::nothrow) ODL_TPipeLayeredSep(env);
  if (!pipe) {
    // No pipe exists to take over the environment when allocation fails, so its reference is
    // released here.
    ODL_ContextRelease(env);
    return nullptr;
  }
  return static_cast<ODL_TPipeLayeredSep*>(ODL_ConsumerAddRef(pipe));
}

void ODL_TPipeLayeredSep::Reset() {
  mode_ = kIdle;
  depth_ = 0;
  // The device is not rebuilt here; Activate installs a new one when the pipe is next linked to a
  // consumer.
  FreePageDevice();
  ResetSeparationState();
  ODL_TPipe::Reset();
}

const char* ODL_TPipeLayeredSep::ClassName() const { return "ODL_TPipeLayeredSep"; }
const char* ODL_TPipeLayeredSep::Version() const { return "2.2"; }

// Clears the plate, page and save bookkeeping but not mode_, depth_ or pageShown_, which callers
// set themselves. It sends nothing onward, so open structures must be closed before it is called.
void ODL_TPipeLayeredSep::ResetSeparationState() {
  plateGroup_.clear();
  plateName_.clear();
  for (double& v : simulation_) v = 0;
  pageKey_.clear();
  plates_.clear();
  hasSimulation_ = inPage_ = separationOpen_ = combinationOpen_ = false;
  firstPagePending_ = true;
  compositePage_ = 0;
  ForgetBlack();
  saves_ = 0;
}

void ODL_TPipeLayeredSep::OutOfOrder(int32_t number, const char* name, void* value, int32_t type) {
  // A rejected structure is not passed on, so its value is disposed of here. Callers must return
  // straight afterwards and not touch the value again.
  ODL_DisposeTypedValue(value, type);
  Message(__LINE__, ODL_LEVEL_LIMIT, "NOMNM", "Job structure <%s> out of order (error %d), ignored", name, number);
}

void ODL_TPipeLayeredSep::Structure(const char* name, const char* text) {
  ODL_TPipe::JobStructure(name, const_cast<char*>(text), ODL_TYPE_TEXT2);
}
void ODL_TPipeLayeredSep::StructureInt(const char* name, int32_t value) {
  // Passes the address of the parameter, which is valid only during the call.
  ODL_TPipe::JobStructure(name, &value, ODL_TYPE_INT);
}
void ODL_TPipeLayeredSep::StructureBool(const char* name, int32_t value) {
  ODL_TPipe::JobStructure(name, &value, ODL_TYPE_BOOLEAN);
}

void ODL_TPipeLayeredSep::CloseSeparation() {
  // The flag makes closing idempotent, so callers can close without knowing whether a plate was
  // announced. A separation lies inside a combination and therefore has to be closed first.
  if (!separationOpen_) return;
  Structure("ENDSEPARATION", kSeparation);
  separationOpen_ = false;
}
void ODL_TPipeLayeredSep::CloseCombination() {
  if (!combinationOpen_) return;
  Structure("ENDCOMBI", kCombination);
  combinationOpen_ = false;
}

// The pipe's own saves at the next component: a restore is sent only for a state the pipe
// saved (page device changes or plates outside a page would otherwise restore past the page).
void ODL_TPipeLayeredSep::Save() {
  ODL_TPipe::GstateSave();
  ++saves_;
}
void ODL_TPipeLayeredSep::Restore() {
  if (saves_ == 0) return;
  ODL_TPipe::GstateRestore();
  --saves_;
}

void ODL_TPipeLayeredSep::JobStructure(const char* name, void* value, int32_t type) {
  if (!name) {
    ODL_TPipe::JobStructure(name, value, type);
    return;
  }
  if (Is(name, ODL_BEGINJOB)) {
    // A job may begin only while idle. Here mode_ becomes kOwnJob; the other modes are entered
    // when the pipe, still idle, first meets a page end (kJoinedJob) or a plate announcement
    // (kPlatesOnly).
    if (mode_ != kIdle) return OutOfOrder(20484, name, value, type);
    ResetSeparationState();
    mode_ = kOwnJob;
    ODL_TPipe::JobStructure(name, value, type);
  } else if (Is(name, ODL_BEGINPAGE)) {
    if (inPage_) return OutOfOrder(20480, name, value, type);
    if (mode_ == kIdle) return OutOfOrder(20481, name, value, type);
    if (mode_ == kPlatesOnly) return OutOfOrder(20482, name, value, type);
    plateGroup_.clear();
    plateName_.clear();
    // Only the first producer page opens a page at the consumer. Four producer pages holding four
    // different plates thus give one BEGINPAGE, and the later three only save the state and set
    // overprint.
    if (firstPagePending_) {
      compositePage_ = 1;
      // The page number must be read before the value is disposed of. An integer 3 gives composite
      // page 3, a real 2.7 gives 2, and a missing value or another type gives 1.
      if (value && type == ODL_TYPE_INT) compositePage_ = *static_cast<const int32_t*>(value);
      if (value && type == ODL_TYPE_REAL) compositePage_ = static_cast<int32_t>(*static_cast<const double*>(value));
      ODL_DisposeTypedValue(value, type);
      StructureInt(ODL_BEGINPAGE, compositePage_);
      // Saved after BEGINPAGE, so that the save belongs to the composite page and can be restored
      // before that page ends.
      Save();
      Structure("BEGINCOMBI", kCombination);
      combinationOpen_ = true;
      ODL_TPipe::OverPrint(1);
      firstPagePending_ = false;
    } else {
      ODL_DisposeTypedValue(value, type);
      Save();
      ODL_TPipe::OverPrint(1);
    }
    inPage_ = true;
  } else if (Is(name, ODL_ENDPAGE)) {
    if (mode_ == kPlatesOnly) return OutOfOrder(20483, name, value, type);
    // A page end while idle means the pipe was linked in after the page had begun. That page was
    // never gathered, so its end is passed on below.
    if (mode_ == kIdle) mode_ = kJoinedJob;
    // The end of a gathered producer page is withheld, leaving the composite page open for further
    // plates. It ends at ENDJOB, at a plate that needs a new page, or in Deactivate.
    if (inPage_) {
      const bool shown =
          value && (type == ODL_TYPE_INT || type == ODL_TYPE_BOOLEAN) && *static_cast<const int32_t*>(value) != 0;
      ODL_DisposeTypedValue(value, type);
      CloseSeparation();
      Restore();
      ForgetBlack();
      inPage_ = false;
      // Stays set through the following BEGINPAGE until the next ENDPAGE or Deactivate; BeforeSet
      // and JobInfo use it to hold back parameters and boxes.
      pageShown_ = shown;
    } else {
      ODL_TPipe::JobStructure(name, value, type);
    }
    plateGroup_.clear();
    plateName_.clear();
  } else if (Is(name, ODL_ENDJOB)) {
    if (mode_ != kOwnJob) return OutOfOrder(20485, name, value, type);
    // False when a composite page is still open, which must be ended before the job is. The order
    // runs from the inside out: separation, combination, saved state, page.
    if (!firstPagePending_) {
      CloseSeparation();
      CloseCombination();
      if (inPage_) Restore();
      inPage_ = false;
      ForgetBlack();
      StructureBool(ODL_ENDPAGE, 1);
      firstPagePending_ = true;
    }
    ODL_TPipe::JobStructure(name, value, type);
  } else if (Is(name, "ERASEPAGE")) {
    // Not passed on: the plates gathered earlier share the same composite page, and an erase from
    // a later producer page would concern them too.
    ODL_DisposeTypedValue(value, type);
  } else {
    ODL_TPipe::JobStructure(name, value, type);
  }
}

// Records on which composite page a plate was last seen and returns true when it cannot join the
// current one. Example: with compositePage_ 1 and no page keys, Cyan and Magenta are recorded as
// 1. A second Cyan is found as 1, recorded as 2, and true is returned; the following Magenta,
// still recorded as 1, joins page 2.
bool ODL_TPipeLayeredSep::RegisterSeparation(const std::string& group, const std::string& name,
                                             const std::string& pageKey) {
  const auto key = std::make_pair(name, group);
  auto it = plates_.find(key);
  const bool recordedHere = it != plates_.end() && it->second == compositePage_;
  if (!pageKey_.empty() && pageKey_ != pageKey) {
    // Recorded one page ahead because PlateColor raises compositePage_ only after this returns;
    // both numbers must move by the same step.
    plates_[key] = compositePage_ + 1;
    return true;
  }
  if (recordedHere) {
    // Without page keys a repeated plate is the normal sign of a new page and gets no warning.
    // With keys, reaching this point means the key has not changed, so the repeat is reported.
    if (!pageKey_.empty())
      Message(kLineRepeatedOnPage, ODL_LEVEL_WARNING, "NOMNM",
              "Separation <%s>/<%s> appears multiple times for composite page <%s>", name.c_str(), group.c_str(),
              pageKey.c_str());
    plates_[key] = compositePage_ + 1;
    return true;
  }
  plates_[key] = compositePage_;
  return false;
}

// Makes the announced plate the current one. It works out whether the plate fits the open
// composite page, starts another page if not, opens the separation, and stores the name, group and
// simulation that DefColorant later applies.
void ODL_TPipeLayeredSep::PlateColor(VURO_Object* dict) {
  const std::string group = Text(dict, "COLORANTGROUP"), name = Text(dict, "COLORANTNAME");
  double simulation[4] = {0, 0, 0, 0};
  VURO_Object* values = Array(dict, "COLORANTSIMULATION");
  // Scaled by 100, so 0.25 becomes 25; a short array leaves its unreadable entries at 0.
  if (values)
    for (int32_t i = 0; i < 4; ++i) simulation[i] = RealAt(values, i) * 100;
  // Any object announces a simulation; values that cannot be read (not an Array) count 0.
  int32_t simulationKind = kVURO_Null;
  const bool simulationObject = Get(dict, "COLORANTSIMULATION", &simulationKind) && IsObject(simulationKind);
  const bool hasSimulation = simulationObject && group != "process";
  VURO_Object* page = Array(dict, "PAGE");
  const std::string pageKey = page ? TextAt(page, 0) : "";
  // Within a producer page the first announcement wins. Later ones are ignored until BEGINPAGE or
  // ENDPAGE clears plateName_.
  if (inPage_ && !plateName_.empty()) return;
  if (name.empty()) {
    Message(kLineEmptyName, ODL_LEVEL_ERROR, "NOMNM", "Empty separation name is not supported");
    return;
  }
  // Matters outside a page, where the last plate stays current: announcing it again neither
  // reopens the separation nor counts as a repeat.
  if (name == plateName_ && group == plateGroup_) return;
  CloseSeparation();
  if (RegisterSeparation(group, name, pageKey)) {
    if (mode_ == kPlatesOnly) {
      Message(kLineRepeated, ODL_LEVEL_WARNING, "NOMNM", "Separation <%s>/<%s> appears multiple times", name.c_str(),
              group.c_str());
    } else {
      CloseCombination();
      double matrix[6] = {1, 0, 0, 1, 0, 0};
      // Copied before the restore and the page change, then set again on the new page so that
      // drawing goes on with the same coordinates. Identity is used when there is no matrix.
      if (const double* m = ODL_TPipe::GetMatrix()) std::memcpy(matrix, m, sizeof matrix);
      // Outside a page no page-level state was saved: nothing to restore, and the next
      // "BEGINPAGE" saves one of its own.
      if (inPage_) Restore();
      ForgetBlack();
      StructureBool(ODL_ENDPAGE, 1);
      ++compositePage_;
      StructureInt(ODL_BEGINPAGE, compositePage_);
      // Pairs with the restore above, so that the producer page's own ENDPAGE still finds a save
      // to undo.
      if (inPage_) Save();
      ODL_TPipe::SetMatrix(matrix);
      Structure("BEGINCOMBI", kCombination);
      combinationOpen_ = true;
    }
  }
  Structure("BEGINSEPARATION", kSeparation);
  separationOpen_ = true;
  ODL_TPipe::OverPrint(1);
  plateName_ = name;
  plateGroup_ = group;
  hasSimulation_ = hasSimulation;
  // Old numbers stay in simulation_ when the plate has none; hasSimulation_ must be tested before
  // they are used.
  if (hasSimulation) std::memcpy(simulation_, simulation, sizeof simulation_);
  // Stored last, because RegisterSeparation compares the new key with that of the previous plate.
  pageKey_ = pageKey;
}

void ODL_TPipeLayeredSep::JobInfo(const char* key, void* value, int32_t type) {
  if (Is(key, "PLATECOLOR")) {
    // Announcements inside a global definition do not change the current plate; they only reach
    // the base handler.
    if (depth_ == 0) {
      // Set before the type is checked, so even an announcement that is then reported as
      // unsupported switches an idle pipe to this mode.
      if (mode_ == kIdle) mode_ = kPlatesOnly;
      auto* dict = static_cast<VURO_Object*>(value);
      if (type != ODL_TYPE_OBJECT && type != ODL_TYPE_OBJECT_GIVEN)
        Message(kLinePlateType, ODL_LEVEL_ERROR, "NOMNM", "Unsupported datatype %d for PLATECOLOR jobstructure", type);
      else if (dict && VURO_IsA(dict, "Dict"))
        PlateColor(dict);
    }
    ODL_TBase::JobInfo(key, value, type);
    return;
  }
  // Like PLATECOLOR, these go to the ODL_TBase handler instead of the ODL_TPipe one.
  if ((Is(key, "BOX") && pageShown_) || Is(key, "PAGE")) {
    ODL_TBase::JobInfo(key, value, type);
    return;
  }
  ODL_TPipe::JobInfo(key, value, type);
}

// Gives every colorant the producer defines the identity of the current plate. With plate Cyan in
// group process, a producer's colorant 3 named Black reaches the next component as 3,
// process/Cyan. Without a plate, and for the technical None, the definition passes unchanged.
void ODL_TPipeLayeredSep::DefColorant(int32_t index, const char* kind, const char* name,
                                      const ColorantAttributes* attributes) {
  if (plateName_.empty() || (Is(kind, "$technical") && Is(name, "None")) || !next_) {
    ODL_TPipe::DefColorant(index, kind, name, attributes);
    return;
  }
  next_->DefColorant(index, plateGroup_.c_str(), plateName_.c_str(), nullptr);
  if (hasSimulation_) {
    static const char* const kProcess[] = {"Cyan", "Magenta", "Yellow", "Black", nullptr};
    next_->DefColorantSimulation(index, "process", kProcess, simulation_);
  }
  ODL_TBase::DefColorant(index, kind, name, attributes);
  // Remembers the producer's own black, whatever the plate's name, so that SetColor can find the
  // colour number that carries the plate's content.
  if (name && strcasecmp(name, "Black") == 0) blackColorant_ = index;
}

void ODL_TPipeLayeredSep::SetColor(int32_t number, const int32_t* colorants, const double* values) {
  // The colorant list ends at index 0. With blackColorant_ 5, colour 1 made of colorant 5 at
  // exactly 100 sets blackColor_ to 1; a tint such as 50 does not.
  for (int i = 0; colorants && values && colorants[i] != 0; ++i)
    if (colorants[i] == blackColorant_ && values[i] == 100) blackColor_ = number;
  ODL_TPipe::SetColor(number, colorants, values);
}

// Takes over the handed reference and returns one to pass on: the reduced shading, or the original
// when slicing throws or yields nothing. Null stays null.
ZRMShading* ODL_TPipeLayeredSep::ReduceShading(ZRMShading* shading) {
  if (!shading) return nullptr;
  const int n = shading->GetNumberOfColorComponents();
  std::vector<bool> mask(static_cast<size_t>(n > 0 ? n : 0), false);
  if (blackColor_ >= 1 && blackColor_ <= n) {
    // Colour numbers start at 1 and mask entries at 0: with four components and blackColor_ 4,
    // only mask[3] is kept. A number outside 1 to n is reported and the first channel is used
    // instead.
    mask[static_cast<size_t>(blackColor_ - 1)] = true;
  } else {
    Message(kLineNoBlack, ODL_LEVEL_ERROR, "NOMNM", "No black channel found in Shading.");
    if (n > 0) mask[0] = true;
  }
  ZRMShading* reduced = nullptr;
  try {
    ZRMShadingSlicingVisitor visitor(mask);
    shading->Accept(visitor);
    reduced = visitor.TakeShading();
  } catch (const std::exception& e) {
    Message(__LINE__, ODL_LEVEL_ERROR, "NOMNM", "Shading not reduced to its black channel: %s", e.what());
  }
  if (!reduced) return shading;  // unchanged, the handed reference goes on
  ZRM_ShadingRelease(shading);
  return ZRM_ShadingAddRef(reduced);
}

void ODL_TPipeLayeredSep::SetShadingColor(ZRMShading* shading, const double m[6]) {
  if (!next_) {
    ODL_TPipe::SetShadingColor(shading, m);
    return;
  }
  // The base gets the unreduced shading with a reference of its own. This must come before
  // ReduceShading, which may release the handed reference.
  ODL_TBase::SetShadingColor(ZRM_ShadingAddRef(shading), m);
  next_->SetShadingColor(ReduceShading(shading), m);
}

int32_t ODL_TPipeLayeredSep::ObjectShading(ZRMShading* shading) {
  if (!next_) return ODL_TPipe::ObjectShading(shading);
  return next_->ObjectShading(ReduceShading(shading));
}

// The requested value is ignored and overprint stays on, so that a plate does not knock out those
// painted before it on the same composite page.
void ODL_TPipeLayeredSep::OverPrint(int32_t) { ODL_TPipe::OverPrint(1); }

uint32_t ODL_TPipeLayeredSep::GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) {
  // Uncoloured forms and patterns go straight to the next component and do not count in depth_.
  if (next_ && (Is(kind, "odlduouncoloredform") || Is(kind, "odlduouncoloredpattern")))
    return next_->GblDefProc(kind, params, body);
  // While depth_ is above 0, plate announcements are ignored and Deactivate only detaches the
  // consumer.
  ++depth_;
  const uint32_t id = ODL_TPipe::GblDefProc(kind, params, body);
  // The definition's body is a consumer of its own, so overprint is set on it separately.
  if (id != 0 && body && *body) (*body)->OverPrint(1);
  return id;
}

void ODL_TPipeLayeredSep::EndGblDefProc(uint32_t proc) {
  ODL_TPipe::EndGblDefProc(proc);
  // The test keeps depth_ from going negative when an end arrives without a counted start.
  if (depth_ > 0) --depth_;
}

int32_t ODL_TPipeLayeredSep::ObjectExternal(const char* name, const double*, int32_t, int32_t, const ColorantRemap*,
                                            ExternalHints*) {
  Message(kLineExternal, ODL_LEVEL_LINK, "NOMNM", "Can not convert external file <%s> into a composite output.",
          name ? name : "");
  return -1;
}

bool ODL_TPipeLayeredSep::Deactivate() {
  // Inside a global definition the job structures are left as they are; only the page-device
  // consumer is detached.
  if (depth_ > 0) return !device_ || VURO_PdOption(device_, "CONSUMER", nullptr, kVURO_Object) == 0;
  CloseSeparation();
  CloseCombination();
  // The producer's job goes on after the pipe is taken out of a joined job, so the composite page
  // is ended here. If a producer page is still open, a fresh BEGINPAGE without a number gives its
  // coming ENDPAGE a page to close.
  if (mode_ == kJoinedJob) {
    if (!firstPagePending_) {
      if (inPage_) Restore();
      StructureBool(ODL_ENDPAGE, 1);
    }
    if (inPage_) ODL_TPipe::JobStructure(ODL_BEGINPAGE, nullptr, ODL_TYPE_NONE);
  }
  mode_ = kIdle;
  const bool unset = !device_ || VURO_PdOption(device_, "CONSUMER", nullptr, kVURO_Object) == 0;
  pageShown_ = false;
  // Must follow the closing steps above, which depend on inPage_, firstPagePending_ and the count
  // of saves.
  ResetSeparationState();
  return unset;
}

bool ODL_TPipeLayeredSep::Activate(ODL_TBase* next) {
  // A pipe reset before (which freed its page-device pipe) gets a new one.
  if (!device_ && !InstallPageDevice()) return false;
  // A consumer without a page device cannot be linked: the filters work only when the pipe's
  // device has one to pass parameters to.
  VURO_Object* consumer = next->GetPageDevice();
  if (!consumer || VURO_PdOption(device_, "CONSUMER", consumer, kVURO_Object) != 0) return false;
  // The pipe's page-device pipe stands for the next component's page device: a page device this
  // pipe holds as a plain pipe is forgotten, so that linking does not move it to the new one.
  if (pageDevice_) {
    VURO_RemoveCListener(pageDevice_, this);
    pageDevice_ = nullptr;
  }
  return true;
}

// Takes over the reference to next. It goes on to ODL_TPipe::Link on success and is released on
// each early return, including when next is already linked. A null next only unlinks.
void ODL_TPipeLayeredSep::Link(ODL_TBase* next) {
  if (next == next_) {
    ODL_ConsumerRelease(next);
    return;
  }
  // Deactivation comes first because its closing structures must still reach the old consumer,
  // which remains in next_ until ODL_TPipe::Link is called.
  if (next_ && !Deactivate()) {
    Message(kLineDeactivate, ODL_LEVEL_ERROR, "NOMNM", "Problem while deactivating pipe");
    ODL_ConsumerRelease(next);
    return;
  }
  if (next && !Activate(next)) {
    Message(kLineActivate, ODL_LEVEL_ERROR, "NOMNM", "Problem while activating pipe");
    ODL_ConsumerRelease(next);
    return;
  }
  ODL_TPipe::Link(next);
}
