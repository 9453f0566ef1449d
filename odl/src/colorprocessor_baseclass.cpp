// "ColorProcessor": the registry of ink sets with their colorant simulation rows, and the
// controller that receives messages. It converts nothing.
#include <strings.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "colorprocessor_internal.h"
#include "vuro/array_baseclass.h"
#include "vuro/control_baseclass.h"

namespace colorprocessor {
namespace {

constexpr const char* kModule = "colorprocessor_baseclass";

// Both are filled in by ColorProcessor_Class. kInfo holds the address of gRoot rather than its
// value, so it sees the root class once that has been looked up.
VURO_Class* gRoot = nullptr;
VURO_Class* gClass = nullptr;
const VURO_ClassInfo kInfo = {"ColorProcessor", &gRoot, 0x02030303, 0x000002, 3, nullptr};
VURO_DEFINE_ANSWERS(CP, kInfo)

ColorProcessor* Self(VURO_Object* p) { return reinterpret_cast<ColorProcessor*>(p); }

// The text must not be null. The copy comes from malloc and belongs to the caller, who frees it
// with free.
char* Copy(const char* text) {
  const size_t n = std::strlen(text);
  char* c = static_cast<char*>(std::malloc(n + 1));
  if (c) std::memcpy(c, text, n + 1);
  return c;
}

// Stops at the first null entry, which lets CopyList hand over a list that was filled only in
// part.
void FreeList(char** list) {
  if (!list) return;
  for (char** e = list; *e; ++e) std::free(*e);
  std::free(list);
}

// A null-terminated copy of the first count texts; null when memory fails.
char** CopyList(const char* const* texts, int32_t count) {
  // The zeroed extra slot ends the list, and the zeros behind the last copied text mark the end
  // while copying is under way. A count of 0 gives a list holding just the terminator, so null
  // still means that memory failed.
  char** list = static_cast<char**>(std::calloc(size_t(count) + 1, sizeof(char*)));
  if (!list) return nullptr;
  for (int32_t i = 0; i < count; ++i)
    if (!(list[i] = Copy(texts[i]))) {
      FreeList(list);
      return nullptr;
    }
  return list;
}

// Resetting the row after freeing leaves null pointers, so it can be filled again or freed a
// second time.
void FreeSimulation(ColorantSimulation& s) {
  std::free(s.space);
  FreeList(s.names);
  std::free(s.values);
  s = ColorantSimulation{};
}

// Accepts a record that was built halfway, as BaseRegisterInkSet passes it when an allocation
// fails: each part may still be null.
void FreeRecord(ColorProcessorInkSet* set) {
  if (!set) return;
  FreeList(set->books);
  FreeList(set->inks);
  std::free(set->codes);
  if (set->simulations)
    for (int32_t i = 0; i < set->count; ++i) FreeSimulation(set->simulations[i]);
  std::free(set->simulations);
  std::free(set);
}

int32_t Count(const char* const* list) {
  int32_t n = 0;
  if (list)
    while (list[n]) ++n;
  return n;
}

// Turns a position, which counts from 0, into its record. A position whose ink set was released
// holds null, so callers must expect null inside the valid range too.
ColorProcessorInkSet* At(ColorProcessor* self, int32_t position) {
  if (!self->inkSets || position < 0 || position >= self->positions) return nullptr;
  void* value = nullptr;
  int32_t kind = 0;
  if (VURO_ArGetAt(self->inkSets, &value, &kind, position) != 0) return nullptr;
  return static_cast<ColorProcessorInkSet*>(value);
}

// Compares book and ink pairwise and in order, ignoring case; the same colorants in another order
// are a different ink set. Both lists must hold n entries.
bool SameColorants(const ColorProcessorInkSet* set, const char* const* books, const char* const* inks, int32_t n) {
  if (set->count != n) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!EqualNames(set->books[i], books[i]) || !EqualNames(set->inks[i], inks[i])) return false;
  return true;
}

const char* GetName(VURO_Object*) { return "Base"; }
const char* GetVersion(VURO_Object*) { return "3.3"; }

// An id is the position plus one, so 0 can stand for "no ink set" and yields null here.
ColorProcessorInkSet* GetInkSet(VURO_Object* p, int32_t id) { return id > 0 ? At(Self(p), id - 1) : nullptr; }

// For gray, RGB and CMYK the kind alone fixes the colorants and their order, so an equal kind is
// enough. Sets of the kind "other" have to be compared name by name, and invalid ones equal
// nothing.
int32_t EqualInkSets(VURO_Object*, const ColorProcessorInkSet* a, const ColorProcessorInkSet* b) {
  if (!a || !b || a->kind == kCP_KindInvalid || a->kind != b->kind) return 0;
  if (a->kind != kCP_KindOther) return 1;
  return SameColorants(a, b->books, b->inks, b->count) ? 1 : 0;
}

// The base converts nothing.
int32_t Refuse1(VURO_Object*, int32_t, const double*, int32_t, double*) { return 1; }
int32_t Refuse2(VURO_Object*, int32_t, const uint8_t*, int32_t, uint8_t*, int32_t) { return 1; }
int32_t Refuse3(VURO_Object*, int32_t, const uint8_t* const*, int32_t, int32_t, uint8_t* const*, int32_t, int32_t) {
  return 1;
}

// Replaces the simulation row of one colorant with copies of the given data. An unknown id or a
// colorant index out of range is ignored without a report.
void SetSimulationData(VURO_Object* p, int32_t id, int32_t colorant, const char* space, const char* const* names,
                       const double* values, int64_t datum) {
  ColorProcessorInkSet* set = GetInkSet(p, id);
  if (!set || colorant < 0 || colorant >= set->count) return;
  ColorantSimulation& row = set->simulations[colorant];
  // The old row goes first, so a call that runs out of memory leaves an empty row instead of
  // outdated values.
  FreeSimulation(row);
  // Counting ends at a null entry or at the first empty name: "A", "B", "" gives 2. The values
  // array must then hold that many numbers; a null array leaves zeros.
  int32_t n = 0;
  if (names)
    while (names[n] && names[n][0]) ++n;
  row.space = space ? Copy(space) : nullptr;
  row.names = CopyList(names, n);
  if (n > 0) {
    row.values = static_cast<double*>(std::calloc(size_t(n), sizeof(double)));
    if (row.values && values) std::memcpy(row.values, values, size_t(n) * sizeof(double));
  }
  row.datum = datum;
  // A row is kept whole or not at all: if one of the copies failed, the parts that succeeded are
  // freed as well.
  if ((space && !row.space) || !row.names || (n > 0 && !row.values)) FreeSimulation(row);
}

// Calls the function above directly and not through its slot, so a derived class that replaces
// only the variant with the datum is not reached from here.
void SetSimulation(VURO_Object* p, int32_t id, int32_t colorant, const char* space, const char* const* names,
                   const double* values) {
  SetSimulationData(p, id, colorant, space, names, values, 0);
}

}  // namespace

// A null name equals nothing, not even another null.
bool EqualNames(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Without a controller the message is dropped. The processor's name is fetched through CP_GetName,
// so a derived class reports under its own.
void Report(VURO_Object* p, const char* module, int32_t line, int32_t level, const char* format, ...) {
  VURO_Object* controller = Self(p)->controller;
  if (!controller) return;
  va_list args;
  va_start(args, format);
  VURO_CtlvErrorHand(controller, CP_GetName(p), module, line, level, "NOMNM", format, args);
  va_end(args);
}

// Opens a controller section that lasts as long as the object. The controller is remembered, so
// the end goes to the one that saw the beginning, even if the option is changed in between.
Section::Section(VURO_Object* p, const char* text) : controller_(Self(p)->controller) {
  if (controller_) level_ = VURO_CtlSectionBegin(controller_, text);
}
Section::~Section() {
  if (controller_) VURO_CtlSectionEnd(controller_, level_);
}

// The root part is set up first, and its error code is passed on unchanged. Nulling the fields
// lets BaseClear run on a processor that never registered an ink set.
int32_t BaseInit(VURO_Object* p) {
  if (const int32_t r = VURO_RootInit(p)) return r;
  ColorProcessor* self = Self(p);
  self->controller = nullptr;
  self->inkSets = nullptr;
  self->positions = 0;
  return 0;
}

// Frees the remaining records whatever their use counts, and does so before the array goes, since
// At finds them through it. The controller is not destroyed here, as the base merely borrows it.
void BaseClear(VURO_Object* p) {
  ColorProcessor* self = Self(p);
  for (int32_t i = 0; i < self->positions; ++i) FreeRecord(At(self, i));
  if (self->inkSets) VURO_Destruct(self->inkSets);
  self->inkSets = nullptr;
  self->positions = 0;
  VURO_RootClear(p);
}

// Handles just the controller. Other names return 0, so a derived class can pass on options it has
// dealt with itself.
int32_t BaseSetOption(VURO_Object* p, const char* name, void* value, int32_t kind) {
  if (!name || strcasecmp(name, "CONTROLLER") != 0) return 0;
  if (kind != kVURO_Object && kind != kVURO_ObjectCopy) {
    Report(p, kModule, __LINE__, 3, "Wrong value type (%d) for option <%s>", kind, name);
    return 1;
  }
  if (!value) {
    Report(p, kModule, __LINE__, 3, "Wrong value (%d) for option <%s>", 0, name);
    return 1;
  }
  Self(p)->controller = static_cast<VURO_Object*>(value);
  return 0;
}

// Returns the id of the ink set, or 0 for invalid lists and on lack of memory.
int32_t BaseRegisterInkSet(VURO_Object* p, const char* const* books, const char* const* inks) {
  ColorProcessor* self = Self(p);
  const int32_t n = Count(books);
  const int32_t kind = CP_ClassifyInkSet(books, inks);
  if (kind == kCP_KindInvalid) return 0;
  // Colorants that are already registered get their existing id and one more use, so two
  // registrations need two releases.
  for (int32_t i = 0; i < self->positions; ++i)
    if (ColorProcessorInkSet* set = At(self, i); set && SameColorants(set, books, inks, n)) {
      ++set->useCount;
      return i + 1;
    }
  if (!self->inkSets && !(self->inkSets = VURO_New(VURO_ArrayClass()))) return 0;
  // Zeroed memory matters on the failure path, where FreeRecord must find null for parts not yet
  // made. It also leaves codes null, by which the derived class recognises a new record.
  auto* set = static_cast<ColorProcessorInkSet*>(std::calloc(1, sizeof(ColorProcessorInkSet)));
  if (!set) return 0;
  set->count = n;
  set->useCount = 1;
  set->kind = kind;
  set->books = CopyList(books, n);
  set->inks = CopyList(inks, n);
  set->simulations = static_cast<ColorantSimulation*>(std::calloc(size_t(n), sizeof(ColorantSimulation)));
  // New ink sets go after the last position, so that no id of a released ink set is handed out
  // again while a holder may still use it.
  if (!set->books || !set->inks || !set->simulations || VURO_ArPutPtrAt(self->inkSets, set, self->positions) != 0) {
    FreeRecord(set);
    return 0;
  }
  // Raised only once the record is stored, so a failed registration uses up no id. The first ink
  // set gets the id 1.
  return ++self->positions;
}

// Returns 1 for an unknown or already released id, otherwise 0, whether or not other uses remain.
int32_t BaseReleaseInkSet(VURO_Object* p, int32_t id) {
  ColorProcessor* self = Self(p);
  ColorProcessorInkSet* set = GetInkSet(p, id);
  if (!set) return 1;
  if (--set->useCount > 0) return 0;
  FreeRecord(set);
  // The slot is emptied but positions does not shrink. Registering the same colorants later
  // therefore gives a new id.
  VURO_ArPutPtrAt(self->inkSets, nullptr, id - 1);
  return 0;
}

}  // namespace colorprocessor

using namespace colorprocessor;

extern "C" {

// Null or empty lists, and lists of different lengths, are invalid. Ignoring case, an exact match
// in number, book and order makes one of the standard kinds; CMYK inks with Black first, for
// example, count as "other".
int32_t CP_ClassifyInkSet(const char* const* books, const char* const* inks) {
  const int32_t n = Count(books);
  if (n == 0 || n != Count(inks)) return kCP_KindInvalid;
  auto all = [&](const char* book, std::initializer_list<const char*> names) {
    if (int32_t(names.size()) != n) return false;
    int32_t i = 0;
    for (const char* name : names) {
      if (!EqualNames(books[i], book) || !EqualNames(inks[i], name)) return false;
      ++i;
    }
    return true;
  };
  if (all("process", {"Black"})) return kCP_KindGray;
  if (all("$display", {"Red", "Green", "Blue"})) return kCP_KindRGB;
  if (all("process", {"Cyan", "Magenta", "Yellow", "Black"})) return kCP_KindCMYK;
  return kCP_KindOther;
}

// Builds the class once and keeps it. gClass is assigned only after the slots are filled, so a
// failed attempt leaves it null and a later call tries again.
VURO_Class* ColorProcessor_Class(void) {
  if (gClass) return gClass;
  gRoot = VURO_CheckBase(VURO_RootClass(), "DOVUDI", 0x000002, 3);
  if (!gRoot || !VURO_ArrayClass()) return nullptr;
  VURO_Class* cls = VURO_NewClass(gRoot, sizeof(ColorProcessor), kColorProcessorSlots * sizeof(VURO_Op));
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Init, BaseInit);
  VURO_SetSlot(cls, kVURO_Clear, BaseClear);
  VURO_SET_ANSWERS(cls, CP);
  VURO_SetSlot(cls, kCP_GetName, GetName);
  VURO_SetSlot(cls, kCP_GetVersion, GetVersion);
  VURO_SetSlot(cls, kCP_SetOption, BaseSetOption);
  VURO_SetSlot(cls, kCP_RegisterInkSet, BaseRegisterInkSet);
  VURO_SetSlot(cls, kCP_ReleaseInkSet, BaseReleaseInkSet);
  VURO_SetSlot(cls, kCP_GetInkSet, GetInkSet);
  VURO_SetSlot(cls, kCP_EqualInkSets, EqualInkSets);
  VURO_SetSlot(cls, kCP_ConvertColor, Refuse1);
  VURO_SetSlot(cls, kCP_ConvertInterleaved, Refuse2);
  VURO_SetSlot(cls, kCP_ConvertPlanes, Refuse3);
  VURO_SetSlot(cls, kCP_SetColorantSimulation, SetSimulation);
  VURO_SetSlot(cls, kCP_SetColorantSimulationData, SetSimulationData);
  gClass = cls;
  return gClass;
}

// This and the calls below go through the object's slot, so an override in a derived class is what
// runs. The function type named in each cast must match the function installed in that slot, since
// the compiler cannot check it.
const char* CP_GetName(VURO_Object* p) { return VURO_Slot<const char* (*)(VURO_Object*)>(p, kCP_GetName)(p); }
const char* CP_GetVersion(VURO_Object* p) { return VURO_Slot<const char* (*)(VURO_Object*)>(p, kCP_GetVersion)(p); }
int32_t CP_SetOption(VURO_Object* p, const char* name, void* value, int32_t kind) {
  return VURO_Slot<int32_t (*)(VURO_Object*, const char*, void*, int32_t)>(p, kCP_SetOption)(p, name, value, kind);
}
int32_t CP_RegisterInkSet(VURO_Object* p, const char* const* books, const char* const* inks) {
  return VURO_Slot<int32_t (*)(VURO_Object*, const char* const*, const char* const*)>(p, kCP_RegisterInkSet)(p, books,
                                                                                                             inks);
}
int32_t CP_ReleaseInkSet(VURO_Object* p, int32_t id) {
  return VURO_Slot<int32_t (*)(VURO_Object*, int32_t)>(p, kCP_ReleaseInkSet)(p, id);
}
ColorProcessorInkSet* CP_GetInkSet(VURO_Object* p, int32_t id) {
  return VURO_Slot<ColorProcessorInkSet* (*)(VURO_Object*, int32_t)>(p, kCP_GetInkSet)(p, id);
}
int32_t CP_EqualInkSets(VURO_Object* p, const ColorProcessorInkSet* a, const ColorProcessorInkSet* b) {
  return VURO_Slot<int32_t (*)(VURO_Object*, const ColorProcessorInkSet*, const ColorProcessorInkSet*)>(
      p, kCP_EqualInkSets)(p, a, b);
}
// Returns 0 on success. A plain base object answers 1 here and in the two calls below, as its
// conversion slots hold the refusing functions.
int32_t CP_ConvertColor(VURO_Object* p, int32_t source, const double* in, int32_t destination, double* out) {
  return VURO_Slot<int32_t (*)(VURO_Object*, int32_t, const double*, int32_t, double*)>(p, kCP_ConvertColor)(
      p, source, in, destination, out);
}
int32_t CP_ConvertInterleaved(VURO_Object* p, int32_t source, const uint8_t* in, int32_t destination, uint8_t* out,
                              int32_t count) {
  return VURO_Slot<int32_t (*)(VURO_Object*, int32_t, const uint8_t*, int32_t, uint8_t*, int32_t)>(
      p, kCP_ConvertInterleaved)(p, source, in, destination, out, count);
}
int32_t CP_ConvertPlanes(VURO_Object* p, int32_t source, const uint8_t* const* in, int32_t inStride,
                         int32_t destination, uint8_t* const* out, int32_t outStride, int32_t count) {
  return VURO_Slot<int32_t (*)(VURO_Object*, int32_t, const uint8_t* const*, int32_t, int32_t, uint8_t* const*, int32_t,
                               int32_t)>(p, kCP_ConvertPlanes)(p, source, in, inStride, destination, out, outStride,
                                                               count);
}
void CP_SetColorantSimulation(VURO_Object* p, int32_t id, int32_t colorant, const char* space, const char* const* names,
                              const double* values) {
  VURO_Slot<void (*)(VURO_Object*, int32_t, int32_t, const char*, const char* const*, const double*)>(
      p, kCP_SetColorantSimulation)(p, id, colorant, space, names, values);
}
void CP_SetColorantSimulationData(VURO_Object* p, int32_t id, int32_t colorant, const char* space,
                                  const char* const* names, const double* values, int64_t datum) {
  VURO_Slot<void (*)(VURO_Object*, int32_t, int32_t, const char*, const char* const*, const double*, int64_t)>(
      p, kCP_SetColorantSimulationData)(p, id, colorant, space, names, values, datum);
}
}
