// "ColorProcessorCDB": the colour processor over the colour-management interface. Processes,
// links and strategies are made on the first conversion of an ink-set pair and cached until an
// option that changes how that pair converts drops them.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <reuse/reuse_error.h>

#include "colorprocessor_internal.h"
#include "tcms_base.h"
#include "tcms_coltransf.h"
#include "tcms_proc.h"
#include "tcms_processwide.h"
#include "tcms_proclink.h"
#include "vuro/array_baseclass.h"

using Pair = std::pair<int32_t, int32_t>;

// Holds the C++ containers apart from the processor object, whose memory the class system
// allocates without running constructors for them: Init creates this state with new and Clear
// deletes it. The integer keys are ink set ids, and a Pair is (source, destination).
struct ColorProcessorCDBState {
  struct Strategy {
    ColTransf* strategy;
    int32_t inStride;
    int32_t outStride;
    std::vector<TInk*> inks;  // kept while the strategy is prepared with them
  };
  // Process names per side. An ink set may have one process as a source and another as a
  // destination, so the two sides are kept apart here and in the process caches.
  std::map<int32_t, std::string> sourceNames, destinationNames;
  // The two names under which a stored link, or a stored strategy, is opened for a pair.
  std::map<Pair, std::pair<std::string, std::string>> linkNames;
  // Each entry holds a process reference that DropProcess or Clear gives back.
  std::map<int32_t, TProc*> sourceProcs, destinationProcs;
  // A multimap, because the strides are fixed when a strategy is initialised, so one pair can need
  // several.
  std::multimap<Pair, Strategy> strategies;
  // One link per pair is enough, since the strides are passed with each conversion.
  std::map<Pair, TProcLink*> links;
  VURO_Object* ownedController = nullptr;  // a controller handed over with "CONTROLLER"
};

namespace colorprocessor {
namespace {

constexpr const char* kModule = "colorprocessor_cdbclass";
// Bounds the stack arrays in ConvertInterleaved and ConvertColor, which refuse larger ink sets.
constexpr int32_t kMaxColorants = 128;

VURO_Class* gBase = nullptr;
VURO_Class* gClass = nullptr;

ColorProcessorCDB* Self(VURO_Object* p) { return reinterpret_cast<ColorProcessorCDB*>(p); }
ColorProcessorCDBState& State(VURO_Object* p) { return *Self(p)->state; }

// Ids start at 1, which leaves 0 free to mean "whichever"; (0, 3) matches the pairs that lead into
// ink set 3.
bool Matches(const Pair& key, int32_t source, int32_t destination) {
  return (source == 0 || key.first == source) && (destination == 0 || key.second == destination);
}

// The conversion is ended and the strategy released before its inks are deleted, since it was
// prepared with pointers to them.
void EndStrategy(ColorProcessorCDBState::Strategy& s) {
  TCMS_ColtransfEndConvert(s.strategy, 0);
  TCMS_ColtransfRelease(s.strategy);
  DeleteInks(s.inks.data(), int32_t(s.inks.size()));
  s.inks.clear();
}

// Drops the cached strategies and links of the pairs with that source and destination (0: any).
void DropCachedConversions(VURO_Object* p, int32_t source, int32_t destination) {
  ColorProcessorCDBState& st = State(p);
  // erase returns the next valid iterator, so the loop steps forward itself only when an entry
  // stays.
  for (auto it = st.strategies.begin(); it != st.strategies.end();)
    if (Matches(it->first, source, destination)) {
      EndStrategy(it->second);
      it = st.strategies.erase(it);
    } else {
      ++it;
    }
  for (auto it = st.links.begin(); it != st.links.end();)
    if (Matches(it->first, source, destination)) {
      TCMS_ProcLinkRelease(it->second);
      it = st.links.erase(it);
    } else {
      ++it;
    }
}

void DropProcess(std::map<int32_t, TProc*>& cache, int32_t id) {
  if (auto it = cache.find(id); it != cache.end()) {
    TCMS_ProcRelease(it->second);
    cache.erase(it);
  }
}

// Sets the process name of an ink set for one side, or removes it when the name is null or empty.
// The process opened under the old name and the conversions that use the ink set on that side are
// dropped, so the next conversion builds them from the new name.
void SetProcessName(VURO_Object* p, bool source, int32_t id, const char* name) {
  ColorProcessorCDBState& st = State(p);
  DropProcess(source ? st.sourceProcs : st.destinationProcs, id);
  DropCachedConversions(p, source ? id : 0, source ? 0 : id);
  auto& names = source ? st.sourceNames : st.destinationNames;
  if (name && *name)
    names[id] = name;
  else
    names.erase(id);
}

// Both names are needed; if one is null or empty, the entry is removed and the pair goes back to
// being converted by its processes. Cached conversions of the pair are dropped either way.
void SetLinkNames(VURO_Object* p, int32_t source, int32_t destination, const char* first, const char* second) {
  DropCachedConversions(p, source, destination);
  ColorProcessorCDBState& st = State(p);
  if (first && *first && second && *second)
    st.linkNames[{source, destination}] = {first, second};
  else
    st.linkNames.erase({source, destination});
}

// The plain form of a handed-over kind.
int32_t PlainKind(int32_t kind) {
  // SetOption settles the ownership of a handed-over value itself, so the base gets to see the
  // plain kind.
  switch (kind) {
    case kVURO_StringCopy:
      return kVURO_String;
    case kVURO_ObjectCopy:
      return kVURO_Object;
    case kVURO_PtrCopy:
      return kVURO_Ptr;
    default:
      return kind;
  }
}

bool IsPointer(int32_t kind) { return kind == kVURO_Ptr || kind == kVURO_PtrCopy; }
bool IsObject(int32_t kind) { return kind == kVURO_Object || kind == kVURO_ObjectCopy; }
bool Is(const char* name, const char* option) { return strcasecmp(name, option) == 0; }

// The processor's own options; 0 when the option goes on to the base, 1 when it ends here.
int32_t OwnOption(VURO_Object* p, const char* name, void* value, int32_t kind) {
  ColorProcessorCDB* self = Self(p);
  auto wrongType = [&] {
    Report(p, kModule, __LINE__, 3, "Wrong value type (%d) for option <%s>", kind, name);
    return 1;
  };
  auto wrongValue = [&] {
    Report(p, kModule, __LINE__, 3, "Wrong value (%d) for option <%s>", 0, name);
    return 1;
  };
  if (Is(name, "SOURCEPROC") || Is(name, "DESTINATIONPROC")) {
    if (!IsPointer(kind)) return wrongType();
    if (!value) return wrongValue();
    const auto* record = static_cast<const ColorProcessorProcName*>(value);
    // An id of 0 is refused because further down it would mean every ink set: Matches would drop
    // all cached conversions.
    if (record->inkSet == 0) {
      Report(p, kModule, __LINE__, 3, "Destination inkset id needs to be set");
      return 1;
    }
    SetProcessName(p, Is(name, "SOURCEPROC"), record->inkSet, record->name);
    return 0;
  }
  if (Is(name, "PROCLINK")) {
    if (!IsPointer(kind)) return wrongType();
    if (!value) {
      Report(p, kModule, __LINE__, 3, "Wrong value (%p) for option <%s>", value, name);
      return 1;
    }
    const auto* record = static_cast<const ColorProcessorProcLink*>(value);
    if (record->source == 0 || record->destination == 0) {
      Report(p, kModule, __LINE__, 3, "Both source and destination inkset id needs to be set");
      return 1;
    }
    SetLinkNames(p, record->source, record->destination, record->first, record->second);
    return 0;
  }
  if (Is(name, "RENDERINGINTENT") || Is(name, "BLACKONBLACK")) {
    if (kind != kVURO_Integer) return wrongType();
    if (!value) return wrongValue();
    auto* v = static_cast<int32_t*>(value);
    const bool intent = Is(name, "RENDERINGINTENT");
    // -1 is taken as intent 1, and the 1 is also written back into the caller's integer.
    if (intent && *v == -1) *v = 1;
    int32_t& field = intent ? self->intent : self->blackOnBlack;
    // Both values go into links and strategies when these are made, so a change makes the cached
    // ones outdated. Setting the same value again keeps the cache.
    if (field != *v) DropCachedConversions(p, 0, 0);
    field = *v;
    return 0;
  }
  if (Is(name, "VELMORAINKS")) {
    if (!IsObject(kind)) return wrongType();
    if (!value) return wrongValue();
    void* entry = nullptr;
    int32_t entryKind = 0;
    // A dictionary without the key, or with a null under it, is accepted and changes nothing.
    if (VURO_DiGetStringKey(static_cast<VURO_Object*>(value), &entry, &entryKind, "USEVELMORABOOK") != 0 ||
        entryKind == kVURO_Null)
      return 0;
    // A boolean selects mode 3 or 1, while an integer is stored as it is. Mode 1 turns off the
    // standard-book way in ConvertByLink.
    if (entryKind == kVURO_Boolean && entry)
      self->bookMode = *static_cast<int32_t*>(entry) ? 3 : 1;
    else if (entryKind == kVURO_Integer && entry)
      self->bookMode = *static_cast<int32_t*>(entry);
    else {
      Report(p, kModule, __LINE__, 3, "Wrong value type (%d) for option <%s>/<%s>", entryKind, name, "USEVELMORABOOK");
      return 1;
    }
    return 0;
  }
  if (Is(name, "USESTRATEGIES")) {
    if (kind != kVURO_Boolean) return wrongType();
    if (!value) return wrongValue();
    const int32_t on = *static_cast<int32_t*>(value) ? 1 : 0;
    // Strategies and links are two separate ways to convert, so whatever the one in use has cached
    // is let go on a switch.
    if (on != self->useStrategies) DropCachedConversions(p, 0, 0);
    self->useStrategies = on;
    return 0;
  }
  return 0;
}

int32_t SetOption(VURO_Object* p, const char* name, void* value, int32_t kind) {
  if (!name) return 1;
  // A null kind is reported and refused before an option handler looks at the value.
  if (kind == kVURO_Null) {
    Report(p, kModule, __LINE__, 2, "Option <%s> has unsupported value type %d", name, kind);
    return 1;
  }
  // The processor's own options come first. Those it accepted also pass through the base, which
  // returns 0 for names it does not know, so the result stays 0.
  int32_t result = OwnOption(p, name, value, kind);
  if (result == 0) result = BaseSetOption(p, name, value, PlainKind(kind));
  // A controller handed over stays with the processor (it is in use from now on) and is deleted
  // with it; every other handed-over value is let go once the option is set.
  if (kind == kVURO_ObjectCopy && value && result == 0 && Is(name, "CONTROLLER")) {
    ColorProcessorCDBState& st = State(p);
    // The base already points to the new controller at this moment, so the old one can be
    // destroyed. Handing over the same object again must not destroy it, hence the comparison.
    if (st.ownedController && st.ownedController != value) VURO_Destruct(st.ownedController);
    st.ownedController = static_cast<VURO_Object*>(value);
  } else if ((kind == kVURO_StringCopy || kind == kVURO_PtrCopy) && value) {
    // Handed-over strings and pointers are released with free, so they must come from malloc or a
    // relative of it. This happens even if the option was refused.
    std::free(value);
  } else if (kind == kVURO_ObjectCopy && value) {
    VURO_Destruct(static_cast<VURO_Object*>(value));
  }
  return result;
}

// Registers through the base, then adds the code pair that the library calls need. Invalid ink
// sets come back as id 0, for which no record is found, and that 0 is returned.
int32_t RegisterInkSet(VURO_Object* p, const char* const* books, const char* const* inks) {
  const int32_t id = BaseRegisterInkSet(p, books, inks);
  ColorProcessorInkSet* set = CP_GetInkSet(p, id);
  // Codes that are already there mean the colorants were registered before, and the base has
  // merely counted another use.
  if (!set || set->codes) return id;
  set->codes = static_cast<int32_t*>(std::malloc(2 * sizeof(int32_t)));
  if (!set->codes) {
    // Takes back the use just counted, so no ink set without codes stays registered for the
    // conversions to read.
    BaseReleaseInkSet(p, id);
    return 0;
  }
  // The pair is (255, 0) for RGB and (0, 255) for ink sets, so the two run in opposite directions.
  // It is handed to the library wherever a link or strategy is made or opened.
  set->codes[0] = set->kind == kCP_KindRGB ? 255 : 0;
  set->codes[1] = set->kind == kCP_KindRGB ? 0 : 255;
  return id;
}

int32_t ReleaseInkSet(VURO_Object* p, int32_t id) {
  ColorProcessorInkSet* set = CP_GetInkSet(p, id);
  if (!set) {
    Report(p, kModule, __LINE__, 3, "Unable to release inkset %d.", id);
    return 1;
  }
  // This is the last use, so everything kept under the id goes too: process names, open processes,
  // cached conversions and link names. With more uses left, the base merely lowers the count.
  if (set->useCount == 1) {
    SetProcessName(p, true, id, nullptr);
    SetProcessName(p, false, id, nullptr);
    ColorProcessorCDBState& st = State(p);
    for (auto it = st.linkNames.begin(); it != st.linkNames.end();)
      if (it->first.first == id || it->first.second == id) {
        DropCachedConversions(p, it->first.first, it->first.second);
        it = st.linkNames.erase(it);
      } else {
        ++it;
      }
    std::free(set->codes);
    // The base frees the record next, including its codes; the null keeps them from being freed
    // twice.
    set->codes = nullptr;
  }
  return BaseReleaseInkSet(p, id);
}

// ---------------------------------------------------------------- strategies

bool InitStrategy(VURO_Object* p, ColorProcessorCDBState::Strategy& s, const ColorProcessorInkSet* source,
                  const ColorProcessorInkSet* destination) {
  // Makes room for one ink object and one data value per source colorant, which InksOfInkSet fills
  // in. The vector lives in the strategy entry because the library is given its address.
  s.inks.assign(size_t(source->count), nullptr);
  std::vector<double> data(size_t(source->count), 0.0);
  if (!InksOfInkSet(p, source, s.inks.data(), data.data())) {
    s.inks.clear();
    return false;
  }
  // Source stride and code pair, destination stride and code pair; no interleaving flag, no
  // sample count, progress, mask, refinement, user value, value or load-only switch.
  return TCMS_ColtransfInitConvert(s.strategy, s.inks.data(), data.data(), source->count, s.inStride, source->codes[0],
                                   source->codes[1], s.outStride, destination->codes[0], destination->codes[1], 0, 0,
                                   nullptr, "", "", 0, 0, 0) == 0;
}

// Looks for a stored strategy under the pair's link names first; if there is none or it cannot be
// opened, it builds one from the two process names. Unlike the link way, this one has no fallback
// to the inks, so a missing process name gives null.
ColTransf* MakeStrategy(VURO_Object* p, int32_t s, int32_t d) {
  ColorProcessorCDB* self = Self(p);
  ColorProcessorCDBState& st = State(p);
  if (auto it = st.linkNames.find({s, d}); it != st.linkNames.end()) {
    Section section(p, "Creating Strategy (with process link)");
    // The stored strategy of the pair's names: kind 1, product and name, colour-match mode 0.
    if (ColTransf* t = TCMS_ColtransfOpen(1, it->second.first.c_str(), it->second.second.c_str(), 0)) return t;
  }
  auto source = st.sourceNames.find(s);
  auto destination = st.destinationNames.find(d);
  if (source != st.sourceNames.end() && destination != st.destinationNames.end()) {
    Section section(p, "Creating Strategy (with source & destination processes)");
    // ("sep2sep", source, destination, 1, black on black, intent) by the positions of the
    // interface's form: kind 1, the product "sep2sep", colour-match mode 1, no listed inks.
    return TCMS_ColtransfNew(1, "sep2sep", source->second.c_str(), destination->second.c_str(), 1, self->blackOnBlack,
                             self->intent, 0, nullptr, nullptr);
  }
  return nullptr;
}

int32_t ConvertByStrategy(VURO_Object* p, int32_t s, const ColorProcessorInkSet* source, const uint8_t* const* in,
                          int32_t inStride, int32_t d, const ColorProcessorInkSet* destination, uint8_t* const* out,
                          int32_t outStride, int32_t count) {
  ColorProcessorCDBState& st = State(p);
  ColorProcessorCDBState::Strategy* found = nullptr;
  auto range = st.strategies.equal_range({s, d});
  for (auto it = range.first; it != range.second && !found; ++it)
    if (count == 1 || (it->second.inStride == inStride && it->second.outStride == outStride)) found = &it->second;
  if (!found) {
    ColorProcessorCDBState::Strategy made{
        MakeStrategy(p, s, d), count == 1 ? 1 : inStride, count == 1 ? destination->count : outStride, {}};
    if (made.strategy && !InitStrategy(p, made, source, destination)) {
      TCMS_ColtransfRelease(made.strategy);
      made.strategy = nullptr;
    }
    if (!made.strategy) {
      const char* text = TCMS_GetLastErrorText();
      Report(p, kModule, __LINE__, 3, "CMS error : %s", text ? text : "");
      return -2;
    }
    made.inStride = inStride;
    made.outStride = outStride;
    // The entry is moved into the map after it was initialised. Moving a vector keeps its buffer,
    // so the ink addresses given to the library stay valid, and map entries do not change place,
    // so found can be used right away.
    found = &st.strategies.emplace(Pair{s, d}, std::move(made))->second;
  }
  // The library's text is fetched right after the failed call and reported; a null text becomes an
  // empty one for the %s.
  if (TCMS_ColtransfConvert(found->strategy, in, out, count) != 0) {
    const char* text = TCMS_GetLastErrorText();
    Report(p, kModule, __LINE__, 3, "CMS error : %s", text ? text : "");
    return -2;
  }
  return 0;
}

// ---------------------------------------------------------------- process links

// The process of an ink set on one side: cached, else opened by its name, else built from the
// inks. The cache holds a reference of its own, taken by opening the process again by its file
// name.
TProc* ProcessOf(VURO_Object* p, bool sourceSide, int32_t id, const ColorProcessorInkSet* set) {
  ColorProcessorCDBState& st = State(p);
  auto& cache = sourceSide ? st.sourceProcs : st.destinationProcs;
  if (auto it = cache.find(id); it != cache.end()) return it->second;
  auto& names = sourceSide ? st.sourceNames : st.destinationNames;
  TProc* made = nullptr;
  // A name that cannot be opened is no error yet: made stays null and the process is built from
  // the inks instead.
  if (auto it = names.find(id); it != names.end()) made = TCMS_ProcOpen(it->second.c_str());
  if (!made) made = CreateProcessFromInks(p, set);
  if (!made) return nullptr;
  TProc* held = nullptr;
  if (const char* file = TCMS_ProcGetFileName(made); file && *file) held = TCMS_ProcOpen(file);
  // If the process could be opened again by its file, the first reference is given back; otherwise
  // that first reference itself goes into the cache. Either way the cache holds exactly one.
  if (held)
    TCMS_ProcRelease(made);
  else
    held = made;
  // Reached only with a process at hand, so a failure is not cached and the next conversion tries
  // again.
  cache[id] = held;
  return held;
}

TProcLink* CreateProcessLink(VURO_Object* p, int32_t s, const ColorProcessorInkSet* source, int32_t d,
                             const ColorProcessorInkSet* destination) {
  ColorProcessorCDB* self = Self(p);
  TProc* from = ProcessOf(p, true, s, source);
  // The destination is tried only if the source worked, so a single null test covers both sides. A
  // process already opened stays in the cache for later.
  TProc* to = from ? ProcessOf(p, false, d, destination) : nullptr;
  if (!to) return nullptr;
  Section section(p, "Creating Proc Link");
  // The factory flag is set just for the making of this link, and the previous value is put back
  // whether or not the link could be made.
  const int32_t flag = TCMS_SetProcFactoryFlag(1);
  // The link's further parameters by their positions in the interface's form: B2A tables used
  // (no-B2A flag 0), gamut-mapping technique 0, mode value 1, CMYK policy 0, CMYK threshold 0,
  // no black-generation preset, no reference link, part-link flag 1, no refinement; the last
  // switch is black point compensation, on for the intents 0 and 3.
  const int32_t compensation = self->intent == 0 || self->intent == 3 ? 1 : 0;
  TProcLink* link = TCMS_ProcLinkNew("sep2sep", from, to, nullptr, source->codes[0], source->codes[1],
                                     destination->codes[0], destination->codes[1], self->intent, self->blackOnBlack, 0,
                                     0, 1, 0, 0.0, 0, 0, 1, "", compensation);
  TCMS_SetProcFactoryFlag(flag);
  if (link) TCMS_ProcLinkPrepare(link);
  return link;
}

// Copies plane by plane for ink sets with equal colorants, so the values pass unchanged and no
// link is needed.
int32_t CopyPlanes(const ColorProcessorInkSet* set, const uint8_t* const* in, int32_t inStride, uint8_t* const* out,
                   int32_t outStride, int32_t count) {
  for (int32_t c = 0; c < set->count; ++c) {
    if (inStride == 1 && outStride == 1) {
      // With both strides at 1 a plane is one block, and memmove allows the output to be the same
      // memory as the input.
      std::memmove(out[c], in[c], size_t(count));
      continue;
    }
    const uint8_t* a = in[c];
    uint8_t* b = out[c];
    for (int32_t i = 0; i < count; ++i, a += inStride, b += outStride) *b = *a;
  }
  return 0;
}

// Takes the first way that fits: the cached link, the stored link under the pair's names, the
// standard book, a direct gray or equal-set copy, and last a link made from the two processes. The
// book and copy ways return at once and leave nothing in the cache.
int32_t ConvertByLink(VURO_Object* p, int32_t s, const ColorProcessorInkSet* source, const uint8_t* const* in,
                      int32_t inStride, int32_t d, const ColorProcessorInkSet* destination, uint8_t* const* out,
                      int32_t outStride, int32_t count) {
  ColorProcessorCDB* self = Self(p);
  ColorProcessorCDBState& st = State(p);
  TProcLink* link = nullptr;
  // A cached link wins over all the ways below.
  if (auto it = st.links.find({s, d}); it != st.links.end()) link = it->second;
  if (!link) {
    if (auto it = st.linkNames.find({s, d}); it != st.linkNames.end()) {
      Section section(p, "Retrieving Proc Link");
      // If the stored link cannot be opened, link stays null and the code goes on as if the pair
      // had no names.
      link = TCMS_ProcLinkOpen(it->second.first.c_str(), it->second.second.c_str(), source->codes[0], source->codes[1],
                               destination->codes[0], destination->codes[1]);
      if (link) TCMS_ProcLinkPrepare(link);
    }
  }
  if (!link) {
    // Applies to a single colorant of that book going to CMYK, unless the book mode is 1, which is
    // also the default.
    if (source->kind == kCP_KindOther && source->count == 1 && EqualNames(source->books[0], "wqz1000c") &&
        destination->kind == kCP_KindCMYK && self->bookMode != 1)
      return ConvertWithStandardBook(p, source, in, inStride, out, outStride, count);
    // The shortcuts below need at least one side without a process name. With the defaults, gray
    // and CMYK are both named, so gray to CMYK goes through a link; once either name is cleared,
    // it takes the direct way.
    if (!st.sourceNames.count(s) || !st.destinationNames.count(d)) {
      if (source->kind == kCP_KindGray && destination->kind == kCP_KindCMYK) {
        const uint8_t* k = in[0];
        uint8_t *c = out[0], *m = out[1], *y = out[2], *b = out[3];
        for (int32_t i = 0; i < count; ++i, k += inStride) {
          // Gray goes into the black plane as it is, with the other three at 0: a gray byte of 200
          // becomes C 0, M 0, Y 0, K 200. The output index is in bytes, sample number times
          // stride.
          const size_t at = size_t(i) * size_t(outStride);
          c[at] = m[at] = y[at] = 0;
          b[at] = *k;
        }
        return 0;
      }
      if (CP_EqualInkSets(p, source, destination)) return CopyPlanes(source, in, inStride, out, outStride, count);
    }
    link = CreateProcessLink(p, s, source, d, destination);
    if (!link) {
      const char* text = TCMS_GetLastErrorText();
      Report(p, kModule, __LINE__, 3, "CMS error : %s", text ? text : "");
      return -2;
    }
  }
  // Stores a new link for the next call; for a cached one this writes the same pointer again. From
  // here on the cache owns the link, and DropCachedConversions releases it.
  st.links[{s, d}] = link;
  return TCMS_ProcLinkConvert(link, in, inStride, out, outStride, count) != 0 ? -2 : 0;
}

// The one entrance to both conversion ways, and the place where arguments are checked. Returns 0,
// or a nonzero code that the public functions turn into 1.
int32_t ConvertPlanesCore(VURO_Object* p, int32_t s, const uint8_t* const* in, int32_t inStride, int32_t d,
                          uint8_t* const* out, int32_t outStride, int32_t count) {
  const ColorProcessorInkSet* source = CP_GetInkSet(p, s);
  const ColorProcessorInkSet* destination = CP_GetInkSet(p, d);
  if (!source || !destination || !in || !out || count < 0 || inStride <= 0 || outStride <= 0) return -2;
  // An empty conversion succeeds without building a link or a strategy, but only after the ids and
  // strides were found valid.
  if (count == 0) return 0;
  // There must be one plane per colorant on each side, so the arrays need as many entries as the
  // ink sets have colorants.
  for (int32_t i = 0; i < source->count; ++i)
    if (!in[i]) return -2;
  for (int32_t i = 0; i < destination->count; ++i)
    if (!out[i]) return -2;
  return Self(p)->useStrategies ? ConvertByStrategy(p, s, source, in, inStride, d, destination, out, outStride, count)
                                : ConvertByLink(p, s, source, in, inStride, d, destination, out, outStride, count);
}

int32_t ConvertPlanes(VURO_Object* p, int32_t s, const uint8_t* const* in, int32_t inStride, int32_t d,
                      uint8_t* const* out, int32_t outStride, int32_t count) {
  return ConvertPlanesCore(p, s, in, inStride, d, out, outStride, count) == 0 ? 0 : 1;
}

// Treats interleaved samples as planes that start one byte apart. For CMYK the yellow plane starts
// at in + 2 and has a stride of 4, the number of colorants.
int32_t ConvertInterleaved(VURO_Object* p, int32_t s, const uint8_t* in, int32_t d, uint8_t* out, int32_t count) {
  const ColorProcessorInkSet* source = CP_GetInkSet(p, s);
  const ColorProcessorInkSet* destination = CP_GetInkSet(p, d);
  if (!source || !destination || !in || !out) return 1;
  // Checked before the loops below, which fill arrays of fixed size.
  if (source->count > kMaxColorants || destination->count > kMaxColorants) return 1;
  const uint8_t* from[kMaxColorants];
  uint8_t* to[kMaxColorants];
  for (int32_t i = 0; i < source->count; ++i) from[i] = in + i;
  for (int32_t i = 0; i < destination->count; ++i) to[i] = out + i;
  return ConvertPlanesCore(p, s, from, source->count, d, to, destination->count, count) == 0 ? 0 : 1;
}

// Converts one colour given in percent, by way of 8-bit codes, so results come in steps of
// 100/255. 50 percent becomes 127.5 + 0.5 = 128, and a code of 128 on the way out reads as about
// 50.2 percent.
int32_t ConvertColor(VURO_Object* p, int32_t s, const double* in, int32_t d, double* out) {
  const ColorProcessorInkSet* source = CP_GetInkSet(p, s);
  const ColorProcessorInkSet* destination = CP_GetInkSet(p, d);
  if (!source || !destination || !in || !out) return 1;
  if (source->count > kMaxColorants || destination->count > kMaxColorants) return 1;
  uint8_t from[kMaxColorants], to[kMaxColorants];
  for (int32_t i = 0; i < source->count; ++i) {
    // Percentages outside 0 to 100 are held at the ends, so that no byte wraps.
    const double v = in[i] * 255.0 / 100.0 + 0.5;
    from[i] = uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : long(v));
  }
  // out is written only if this succeeds; on failure the caller's values stay as they were.
  if (ConvertInterleaved(p, s, from, d, to, 1) != 0) return 1;
  for (int32_t i = 0; i < destination->count; ++i) out[i] = to[i] * 100.0 / 255.0;
  return 0;
}

// ---------------------------------------------------------------- lifetime

bool RegisterStandardInkSets(VURO_Object* p) {
  static const char* const kGrayBooks[] = {"process", nullptr};
  static const char* const kGrayInks[] = {"Black", nullptr};
  static const char* const kRGBBooks[] = {"$display", "$display", "$display", nullptr};
  static const char* const kRGBInks[] = {"Red", "Green", "Blue", nullptr};
  static const char* const kCMYKBooks[] = {"process", "process", "process", "process", nullptr};
  static const char* const kCMYKInks[] = {"Cyan", "Magenta", "Yellow", "Black", nullptr};
  // The registry is empty at this point unless a derived class has put something in, so the order
  // of the calls decides the ids. Comparing the results catches a class that registered other sets
  // before, and also a failed registration, which returns 0.
  return CP_RegisterInkSet(p, kGrayBooks, kGrayInks) == kCP_InkSetGray &&
         CP_RegisterInkSet(p, kRGBBooks, kRGBInks) == kCP_InkSetRGB &&
         CP_RegisterInkSet(p, kCMYKBooks, kCMYKInks) == kCP_InkSetCMYK;
}

// Needs the state and the standard ink sets, so Init calls it last. Each standard set gets a
// process for both sides.
void SetDefaultOptions(VURO_Object* p) {
  ColorProcessorCDB* self = Self(p);
  self->useStrategies = 0;
  SetProcessName(p, true, kCP_InkSetCMYK, "crom_offs");
  SetProcessName(p, false, kCP_InkSetCMYK, "crom_offs");
  SetProcessName(p, true, kCP_InkSetRGB, "calibrator");
  SetProcessName(p, false, kCP_InkSetRGB, "calibrator");
  SetProcessName(p, true, kCP_InkSetGray, "crom_offs_k");
  SetProcessName(p, false, kCP_InkSetGray, "crom_offs_k");
  // RGB to CMYK has a stored link by name, which ConvertByLink tries before it makes one from the
  // two processes.
  SetLinkNames(p, kCP_InkSetRGB, kCP_InkSetCMYK, "scan", "calib_crom");
  self->bookMode = 1;
  self->intent = 0;
  self->blackOnBlack = 0;
}

int32_t Init(VURO_Object* p) {
  ColorProcessorCDB* self = Self(p);
  // Set before anything can fail, so that Clear, which tests for null, does not follow a stray
  // pointer.
  self->state = nullptr;
  // The base fields must exist before ink sets are registered, and its error code is passed on
  // unchanged.
  if (const int32_t r = BaseInit(p)) return r;
  TCMS_Init();
  self->state = new (std::nothrow) ColorProcessorCDBState();
  if (!self->state) return -2;
  // The standard ink sets must have the ids 1, 2 and 3 that every user relies on; a derived
  // class that registers others first makes no processor (instead of ending the process).
  if (!RegisterStandardInkSets(p)) {
    reuse_error("ColorProcessorCDB: the standard ink sets cannot be registered under the ids 1, 2 and 3", kModule,
                __LINE__);
    return -2;
  }
  SetDefaultOptions(p);
  return 0;
}

void Clear(VURO_Object* p) {
  ColorProcessorCDB* self = Self(p);
  if (self->state) {
    // Gives back the use that Init took of each standard set. Asking for the set first avoids an
    // error report when its registration had failed or it was already released.
    for (int32_t id : {kCP_InkSetCMYK, kCP_InkSetRGB, kCP_InkSetGray})
      if (CP_GetInkSet(p, id)) CP_ReleaseInkSet(p, id);
  }
  // Frees the ink sets still registered, also those that users did not release. The steps after it
  // need just the maps and the library objects in them, no ink set records.
  BaseClear(p);
  if (self->state) {
    // Two zeros match all pairs, so this releases the remaining strategies and links; the
    // processes they were made from follow.
    DropCachedConversions(p, 0, 0);
    for (auto* cache : {&self->state->sourceProcs, &self->state->destinationProcs})
      for (auto& entry : *cache) TCMS_ProcRelease(entry.second);
    // The owned controller outlives the ink sets and conversions, since releasing them may still
    // report to it.
    if (self->state->ownedController) VURO_Destruct(self->state->ownedController);
    delete self->state;
    self->state = nullptr;
  }
  // Comes last, after the links, strategies and processes held by the state have been given back.
  TCMS_Exit();
}

const char* GetName(VURO_Object*) { return "CDB"; }
const char* GetVersion(VURO_Object*) { return "4.2"; }

}  // namespace
}  // namespace colorprocessor

extern "C" VURO_Class* ColorProcessorCDB_Class(void) {
  using namespace colorprocessor;
  if (gClass) return gClass;
  gBase = VURO_CheckBase(ColorProcessor_Class(), "ColorProcessor", 0x020303, 3);
  // The dictionary class is needed because the "VELMORAINKS" option reads its value from a
  // dictionary.
  if (!gBase || !VURO_DictClass()) return nullptr;
  VURO_Class* cls = VURO_NewClass(gBase, sizeof(ColorProcessorCDB), kColorProcessorSlots * sizeof(VURO_Op));
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Init, Init);
  VURO_SetSlot(cls, kVURO_Clear, Clear);
  VURO_SetSlot(cls, kCP_GetName, GetName);
  VURO_SetSlot(cls, kCP_GetVersion, GetVersion);
  VURO_SetSlot(cls, kCP_SetOption, SetOption);
  VURO_SetSlot(cls, kCP_RegisterInkSet, RegisterInkSet);
  VURO_SetSlot(cls, kCP_ReleaseInkSet, ReleaseInkSet);
  VURO_SetSlot(cls, kCP_ConvertColor, ConvertColor);
  VURO_SetSlot(cls, kCP_ConvertInterleaved, ConvertInterleaved);
  VURO_SetSlot(cls, kCP_ConvertPlanes, ConvertPlanes);
  // Published only after the slots are set, so a failed attempt is not remembered.
  gClass = cls;
  return gClass;
}

namespace {

// The shared processor of the process: made on the first request, destroyed when its last
// holder releases it.
std::mutex gSharedLock;
// The pointer and the count change together under the lock: the pointer is null exactly when the
// count is 0.
VURO_Object* gShared = nullptr;
int32_t gSharedHolders = 0;

}  // namespace

// Each successful call adds a holder and must be matched by one ColorProcessor_Release. The
// holders share one object, so an option set by one applies to the others as well. Null means that
// no processor could be made, and then no holder is counted.
extern "C" VURO_Object* ColorProcessor_Get(void) {
  std::lock_guard<std::mutex> lock(gSharedLock);
  if (!gShared) {
    // Only a processor of the "ColorProcessor" interface 2.3.3 or later (minor version above 2).
    if (!VURO_CheckBase(ColorProcessor_Class(), "ColorProcessor", 0x020303, 3)) return nullptr;
    VURO_Class* cls = ColorProcessorCDB_Class();
    gShared = cls ? VURO_New(cls) : nullptr;
    if (!gShared) return nullptr;
  }
  ++gSharedHolders;
  return gShared;
}

// The last release destroys the processor with its caches and options, so the next
// ColorProcessor_Get starts again from the defaults.
extern "C" void ColorProcessor_Release(void) {
  std::lock_guard<std::mutex> lock(gSharedLock);
  // A release without a holder does nothing, which keeps the count from falling below 0.
  if (gSharedHolders == 0) return;
  if (--gSharedHolders == 0) {
    VURO_Destruct(gShared);
    gShared = nullptr;
  }
}
