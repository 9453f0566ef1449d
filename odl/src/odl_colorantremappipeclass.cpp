// The colorant-remap pipe: the remap table built from an "INKREMAP" Dict, the mapping of
// colorants, colours, image planes and shading components to the next component's colorants,
// and the knock-out that replaces a colour which lost every colorant.
#include "odl/odl_colorantremappipeclass.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <new>

#include "odl/odl_keys.h"
#include "odl/zrm_shading.h"
#include "vuro/array_baseclass.h"

namespace {

// Reals closer than this count as equal: 150 and 150.00004 match, 150 and 150.0001 don't. Equality
// of this kind isn't transitive, so keys built on it suit pairwise scans, not a sorted container.
constexpr double kRealTolerance = 0.00005;

int CompareReal(double a, double b) {
  if (std::fabs(a - b) <= kRealTolerance) return 0;
  return a < b ? -1 : 1;
}
// Comparing instead of subtracting keeps unsigned widths from wrapping around.
template <typename T>
int CompareValue(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}
// A null never matches, not even another null, so a colorant without a name can't pass for a
// reserved one.
bool SameText(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Typed reads of the framework's containers.
bool ArrayLength(VURO_Object* array, int32_t* length) {
  if (!array || !VURO_IsA(array, "Array")) return false;
  *length = VURO_ArGetSizes(array, nullptr, nullptr);
  return true;
}
// Value and kind are preset before the read, so a caller that ignores the result, as BuildTable
// does for TOHT, doesn't read uninitialised variables.
bool At(VURO_Object* array, int32_t i, void** value, int32_t* kind) {
  *value = nullptr;
  *kind = kVURO_Null;
  return array && VURO_IsA(array, "Array") && VURO_ArGetAt(array, value, kind, i) == 0;
}
// The text is copied into the caller's string, so the result doesn't depend on the container's
// life. On failure *out stays as it was.
bool TextAt(VURO_Object* array, int32_t i, std::string* out) {
  void* value;
  int32_t kind;
  if (!At(array, i, &value, &kind) || (kind != kVURO_String && kind != kVURO_StringCopy) || !value) return false;
  *out = static_cast<const char*>(value);
  return true;
}
// Integers are widened, so a list may hold 100 as well as 100.0. BuildTable's simulation loops
// rely on the false return to stop at the first slot without a number.
bool NumberAt(VURO_Object* array, int32_t i, double* out) {
  void* value;
  int32_t kind;
  if (!At(array, i, &value, &kind) || !value) return false;
  if (kind == kVURO_Integer)
    *out = *static_cast<const int32_t*>(value);
  else if (kind == kVURO_Double)
    *out = *static_cast<const double*>(value);
  else
    return false;
  return true;
}
// isObject tells an object slot that holds a null pointer from a slot of another kind; both return
// null. BuildTable needs the difference for FROMHT.
VURO_Object* ObjectAt(VURO_Object* array, int32_t i, bool* isObject) {
  void* value;
  int32_t kind;
  *isObject = false;
  if (!At(array, i, &value, &kind)) return nullptr;
  *isObject = kind == kVURO_Object || kind == kVURO_ObjectCopy;
  return *isObject ? static_cast<VURO_Object*>(value) : nullptr;
}
// A missing key, a null dict and a value that is no object come back alike as null, so BuildTable
// can refuse them with one check. The result is borrowed: no caller here releases it.
VURO_Object* Member(VURO_Object* dict, const char* key) {
  void* value = nullptr;
  int32_t kind = 0;
  if (!dict || VURO_DiGetStringKey(dict, &value, &kind, key) != 0) return nullptr;
  return (kind == kVURO_Object || kind == kVURO_ObjectCopy) ? static_cast<VURO_Object*>(value) : nullptr;
}
// There is no null check on dict here or in the next readers; ReadHalftone has dealt with a null
// Dict before it calls them.
bool Number(VURO_Object* dict, const char* key, double* out) {
  void* value = nullptr;
  int32_t kind = 0;
  if (VURO_DiGetStringKey(dict, &value, &kind, key) != 0 || !value) return false;
  if (kind == kVURO_Integer)
    *out = *static_cast<const int32_t*>(value);
  else if (kind == kVURO_Double)
    *out = *static_cast<const double*>(value);
  else
    return false;
  return true;
}
bool Integer(VURO_Object* dict, const char* key, int32_t* out) {
  void* value = nullptr;
  int32_t kind = 0;
  if (VURO_DiGetStringKey(dict, &value, &kind, key) != 0 || !value || kind != kVURO_Integer) return false;
  *out = *static_cast<const int32_t*>(value);
  return true;
}
// Negative sizes are refused before the cast; -1 would otherwise turn into 4294967295.
bool Unsigned(VURO_Object* dict, const char* key, uint32_t* out) {
  int32_t v = 0;
  if (!Integer(dict, key, &v) || v < 0) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}
bool Text(VURO_Object* dict, const char* key, std::string* out) {
  void* value = nullptr;
  int32_t kind = 0;
  if (VURO_DiGetStringKey(dict, &value, &kind, key) != 0 || !value ||
      (kind != kVURO_String && kind != kVURO_StringCopy))
    return false;
  *out = static_cast<const char*>(value);
  return true;
}
// Just the pointer is stored under the key, without a length. The WIDTH and HEIGHT values read
// from the same Dict are what tells the next component the extent.
const uint16_t* Samples(VURO_Object* dict) {
  void* value = nullptr;
  int32_t kind = 0;
  if (VURO_DiGetStringKey(dict, &value, &kind, "SAMPLES") != 0 || (kind != kVURO_Ptr && kind != kVURO_PtrCopy))
    return nullptr;
  return static_cast<const uint16_t*>(value);
}

// A halftone Dict's key part; false when a required value is missing.
bool ReadHalftone(VURO_Object* dict, ODL_TPipeColorantRemap::Halftone* h) {
  *h = {};
  // No Dict is a valid answer: kind stays 0, which matches a colorant that has no halftone.
  if (!dict) return true;
  if (!VURO_IsA(dict, "Dict")) return false;
  int32_t mode = 0;
  // HTMODE must be present, but a mode other than the three below isn't an error: it leaves kind
  // 0, the same reduction MapColorant makes for a halftone type it doesn't handle.
  if (!Integer(dict, "HTMODE", &mode)) return false;
  if (mode == ODL_HT_SCREEN) {
    h->kind = mode;
    if (!Text(dict, "DOTSHAPE", &h->name) || !Number(dict, "FREQUENCY", &h->frequency) ||
        !Number(dict, "ANGLE", &h->angle))
      return false;
    // MapColorant also turns a screen named "None" into an empty name; both sides have to do it
    // alike or such keys would never meet.
    if (h->name == "None") h->name.clear();
  } else if (mode == ODL_HT_SAMPLED_SCREEN) {
    h->kind = mode;
    if (!Number(dict, "FREQUENCY", &h->frequency) || !Number(dict, "ANGLE", &h->angle) ||
        !Integer(dict, "ACCURACY", &h->accuracy) || !Unsigned(dict, "WIDTH", &h->width) ||
        !Unsigned(dict, "HEIGHT", &h->height))
      return false;
  } else if (mode == ODL_HT_THRESHOLDS) {
    h->kind = mode;
    if (!Unsigned(dict, "WIDTH", &h->width) || !Unsigned(dict, "HEIGHT", &h->height) ||
        !Unsigned(dict, "WIDTH2", &h->width2) || !Unsigned(dict, "HEIGHT2", &h->height2))
      return false;
  }
  return true;
}

}  // namespace

// Two keys match when neither is less than the other. Names ignore case, while books are compared
// exactly and only if both are filled, so an empty book acts as a wildcard: "Gold" with no book
// matches "GOLD" in any book. Callers scan the table in order because of this; a binary search
// could miss a match.
bool ODL_TPipeColorantRemap::KeyLess(const Key& a, const Key& b) {
  int c = strcasecmp(a.name.c_str(), b.name.c_str());
  if (c == 0 && !a.book.empty() && !b.book.empty()) c = a.book.compare(b.book);
  if (c == 0) c = CompareValue(a.halftone.kind, b.halftone.kind);
  if (c == 0) {
    const Halftone &x = a.halftone, &y = b.halftone;
    // Only the fields that belong to the kind are compared, and kind 0 has none, so two keys
    // without a halftone are equal at this point.
    switch (x.kind) {
      case ODL_HT_SCREEN:
        c = strcasecmp(x.name.c_str(), y.name.c_str());
        if (c == 0) c = CompareReal(x.frequency, y.frequency);
        if (c == 0) c = CompareReal(x.angle, y.angle);
        break;
      case ODL_HT_SAMPLED_SCREEN:
        c = CompareReal(x.frequency, y.frequency);
        if (c == 0) c = CompareReal(x.angle, y.angle);
        if (c == 0) c = CompareValue(x.accuracy, y.accuracy);
        if (c == 0) c = CompareValue(x.width, y.width);
        if (c == 0) c = CompareValue(x.height, y.height);
        break;
      case ODL_HT_THRESHOLDS:
        c = CompareValue(x.width, y.width);
        if (c == 0) c = CompareValue(x.height, y.height);
        if (c == 0) c = CompareValue(x.width2, y.width2);
        if (c == 0) c = CompareValue(x.height2, y.height2);
        break;
      default:
        break;
    }
  }
  return c < 0;
}

ODL_TPipeColorantRemap::ODL_TPipeColorantRemap(ODL_TEnvironment* env) : ODL_TPipe(env) {
  const int32_t all = 8191, one = 1;
  // The qualified call goes straight to the base class, past this class's own Option. Reset
  // repeats both settings and has to be kept in step with them.
  ODL_TPipe::Option("REGISTER_CC", &all, ODL_TYPE_INT);
  ODL_TPipe::Option("OWNGSTATE", &one, ODL_TYPE_BOOLEAN);
}

ODL_TPipeColorantRemap::~ODL_TPipeColorantRemap() {
  fallbackActive_ = false;
  // The table goes first, while next_ is still set, because its halftones are handed back through
  // that pointer.
  ClearTable();
  DropRemap();
  ODL_TPipe::Reset();
}

ODL_TPipeColorantRemap* ODL_TPipeColorantRemap_Create(ODL_TEnvironment* env) {
  // A failed allocation releases the environment here and returns null. On success a reference is
  // added before the pointer goes out, and the caller has to release it.
  auto* pipe = new (std::nothrow) ODL_TPipeColorantRemap(env);
  if (!pipe) {
    ODL_ContextRelease(env);
    return nullptr;
  }
  return static_cast<ODL_TPipeColorantRemap*>(ODL_ConsumerAddRef(pipe));
}

const char* ODL_TPipeColorantRemap::ClassName() const { return "ODL_TPipeColorantRemap"; }
const char* ODL_TPipeColorantRemap::Version() const { return "2.1"; }

void ODL_TPipeColorantRemap::Reset() {
  fallbackActive_ = false;
  // Same order as in the destructor: the halftones are flushed before the base class resets. The
  // two options follow the base call so that its reset can't undo them.
  ClearTable();
  DropRemap();
  ODL_TPipe::Reset();
  const int32_t all = 8191, one = 1;
  ODL_TPipe::Option("REGISTER_CC", &all, ODL_TYPE_INT);
  ODL_TPipe::Option("OWNGSTATE", &one, ODL_TYPE_BOOLEAN);
}

// The remap Dict and its table.

void ODL_TPipeColorantRemap::DropRemap() {
  if (remap_) VURO_Destruct(remap_);
  remap_ = nullptr;
}

// ODL_TYPE_OBJECT_GIVEN hands the Dict over, and DropRemap destructs it later. With another type
// the caller keeps its Dict and the pipe holds a copy, since Link and EndGblDefProc read the remap
// again long after this call.
void ODL_TPipeColorantRemap::KeepRemap(VURO_Object* dict, int32_t type) {
  DropRemap();
  if (type == ODL_TYPE_OBJECT_GIVEN) {
    remap_ = dict;
    return;
  }
  VURO_Object* copy = VURO_New(VURO_DictClass());
  // A copy that fails halfway is destroyed, so remap_ is either a complete Dict or null; Option
  // tests for null before it builds.
  if (copy && VURO_ArCopyInto(dict, copy) != 0) {
    VURO_Destruct(copy);
    copy = nullptr;
  }
  if (!copy) Message(__LINE__, ODL_LEVEL_LINK, "NOMNM", "Creation of colorant remap failed.");
  remap_ = copy;
}

// The halftone handles in the table were issued by next_ and mean nothing to another component.
// This must therefore run before next_ changes; with no next component the handles are simply
// forgotten.
void ODL_TPipeColorantRemap::ClearTable() {
  for (const Entry& e : table_)
    if (e.value.halftone != 0 && next_) next_->FlushHalftone(e.value.halftone);
  table_.clear();
}

// The arrays are parallel: slot i of each describes one remap row. Halftones are defined on next_
// while rows are read, so there has to be a next component. On failure the rows read so far stay
// in table_, which still owns their halftones until ClearTable.
bool ODL_TPipeColorantRemap::BuildTable(VURO_Object* dict) {
  ClearTable();
  if (!dict || !next_) return false;
  VURO_Object* fromInks = Member(dict, "FROMINKS");
  VURO_Object* fromGroup = Member(dict, "FROMGROUP");
  VURO_Object* toInks = Member(dict, "TOINKS");
  VURO_Object* toGroup = Member(dict, "TOGROUP");
  VURO_Object* toHt = Member(dict, "TOHT");
  VURO_Object* fromHt = Member(dict, "FROMHT");
  VURO_Object* cmyk = Member(dict, "TOCMYKSIMUL");
  VURO_Object* rgb = Member(dict, "TORGBSIMUL");
  VURO_Object* attrs = Member(dict, "INKATTRS");
  int32_t n = 0;
  for (VURO_Object* a : {fromGroup, toInks, toGroup, toHt, fromHt, cmyk, rgb, attrs})
    if (!a || !VURO_IsA(a, "Array")) return false;
  // FROMINKS alone sets the number of rows; the other arrays are read at the same positions and
  // aren't measured.
  if (!ArrayLength(fromInks, &n)) return false;
  for (int32_t i = 0; i < n; ++i) {
    Entry e;
    if (!TextAt(fromInks, i, &e.key.name) || !TextAt(fromGroup, i, &e.key.book) || !TextAt(toInks, i, &e.value.name) ||
        !TextAt(toGroup, i, &e.value.book))
      return false;
    // The target halftone, defined on the next component.
    bool isObject = false;
    void* raw;
    int32_t rawKind;
    // The raw kind separates a null slot, which means no target halftone, from a slot with a wrong
    // kind, which fails the build.
    At(toHt, i, &raw, &rawKind);
    VURO_Object* target = ObjectAt(toHt, i, &isObject);
    if (rawKind != kVURO_Null && !isObject) return false;
    if (target) {
      Halftone h;
      if (!ReadHalftone(target, &h)) return false;
      if (h.kind == ODL_HT_SCREEN) {
        // The name that ReadHalftone emptied for "None" goes out as a null pointer, not as an
        // empty string.
        e.value.halftone =
            next_->GblDefScreen(h.name.empty() ? nullptr : h.name.c_str(), h.frequency, h.angle, nullptr);
      } else if (h.kind == ODL_HT_SAMPLED_SCREEN) {
        const uint16_t* samples = Samples(target);
        if (!samples) return false;
        e.value.halftone = next_->GblDefSampledScreen(h.frequency, h.angle, h.accuracy, h.width, h.height, samples);
      } else if (h.kind == ODL_HT_THRESHOLDS) {
        const uint16_t* samples = Samples(target);
        if (!samples) return false;
        e.value.halftone = next_->GblDefThresholds(h.width, h.height, h.width2, h.height2, samples);
      }
    }
    // Until the row is pushed, ClearTable can't see its halftone, so an exit after this point has
    // to flush the handle itself. The false result lets a failing check write "return flush()";
    // the duplicate branch ignores it.
    auto flush = [&] {
      if (e.value.halftone) next_->FlushHalftone(e.value.halftone);
      return false;
    };
    // Simulations: numbers in order, up to the first that is missing.
    if (VURO_Object* a = ObjectAt(cmyk, i, &isObject))
      for (int32_t k = 0; k < 4 && NumberAt(a, k, &e.value.cmyk[k]); ++k) {
      }
    if (VURO_Object* a = ObjectAt(rgb, i, &isObject))
      for (int32_t k = 0; k < 3 && NumberAt(a, k, &e.value.rgb[k]); ++k) {
      }
    // Attributes are optional, but an array that is present must start with an integer and a
    // double. An opacity stored as integer 1 instead of 1.0 fails the whole build.
    if (VURO_Object* a = ObjectAt(attrs, i, &isObject); a && VURO_IsA(a, "Array")) {
      void* v;
      int32_t kind;
      if (!At(a, 0, &v, &kind) || kind != kVURO_Integer || !v) return flush();
      e.value.attributes.kind = *static_cast<const int32_t*>(v);
      if (!At(a, 1, &v, &kind) || kind != kVURO_Double || !v) return flush();
      e.value.attributes.opacity = *static_cast<const double*>(v);
    }
    // The FROMHT slot must be of object kind even when the ink has no halftone; a null object then
    // gives kind 0. A plain null slot fails the build, unlike in TOHT.
    VURO_Object* source = ObjectAt(fromHt, i, &isObject);
    if (!isObject || !ReadHalftone(source, &e.key.halftone)) return flush();
    bool known = false;
    // The first row wins. After "Gold" with an empty book, a row "Gold"/"Metallic" with the same
    // halftone is a duplicate through the wildcard; it is skipped and its target halftone flushed.
    for (const Entry& x : table_)
      if (!KeyLess(x.key, e.key) && !KeyLess(e.key, x.key)) known = true;
    if (known) {
      flush();
      continue;
    }
    table_.push_back(std::move(e));
  }
  return true;
}

void ODL_TPipeColorantRemap::Link(ODL_TBase* next) {
  // Flushing has to happen before the base call replaces next_, as the handles belong to the old
  // component. Linking the same component again leaves a filled table alone.
  if (next != next_) ClearTable();
  ODL_TPipe::Link(next);
  // The remap is kept: every new next component gets the table again.
  if (next_ && remap_ && table_.empty() && !BuildTable(remap_))
    Message(__LINE__, ODL_LEVEL_LINK, "NOMNM", "Creation of colorant remap failed.");
}

void ODL_TPipeColorantRemap::Option(const char* name, const void* value, int32_t type) {
  if (!name) return;
  // INKREMAP ends in this pipe and isn't passed on.
  if (strcasecmp(name, "INKREMAP") == 0) {
    auto* dict = static_cast<VURO_Object*>(const_cast<void*>(value));
    if ((type != ODL_TYPE_OBJECT && type != ODL_TYPE_OBJECT_GIVEN) || !dict || !VURO_IsA(dict, "Dict")) {
      Message(__LINE__, ODL_LEVEL_LINK, "NOMNM", "Creation of colorant remap failed.");
      // A refused value is still disposed of according to its type, so the caller doesn't get a
      // given object back on failure.
      ODL_DisposeTypedValue(const_cast<void*>(value), type);
      return;
    }
    KeepRemap(dict, type);
    // Without a next component the Dict is just kept, and Link builds the table once there is one.
    if (next_ && remap_ && !BuildTable(remap_))
      Message(__LINE__, ODL_LEVEL_LINK, "NOMNM", "Creation of colorant remap failed.");
    return;
  }
  if (strcasecmp(name, "BLENDMODE") == 0 && type == ODL_TYPE_INT && value) {
    // This calls ODL_TBase directly, past the override below, so an active fallback colour isn't
    // sent again from here. The same holds for OVERPRINT.
    ODL_TBase::BlendMode(*static_cast<const int32_t*>(value));
    return;
  }
  if (strcasecmp(name, "OVERPRINT") == 0 && type == ODL_TYPE_BOOLEAN && value) {
    // Any value other than 1 counts as off.
    ODL_TBase::OverPrint(*static_cast<const int32_t*>(value) == 1 ? 1 : 0);
    return;
  }
  ODL_TPipe::Option(name, value, type);
}

void ODL_TPipeColorantRemap::JobStructure(const char* name, void* value, int32_t type) {
  // Both steps come before the call is passed on, so the halftones are flushed ahead of the job's
  // end.
  if (name && strcasecmp(name, ODL_ENDJOB) == 0) {
    // The remap belongs to the job: a second job gives it again.
    ClearTable();
    DropRemap();
  }
  ODL_TPipe::JobStructure(name, value, type);
}

// Definitions stay in the pipe.

void ODL_TPipeColorantRemap::DefColorant(int32_t index, const char* kind, const char* name,
                                         const ColorantAttributes* attributes) {
  // The name and book recorded here are what MapColorant looks up later. The next component learns
  // of the index when it is mapped, and then under the target ink's name.
  ODL_TBase::DefColorant(index, kind, name, attributes);
}
void ODL_TPipeColorantRemap::DefColorantSimulation(int32_t index, const char* simulation, const char* const* names,
                                                   const double* values) {
  ODL_TBase::DefColorantSimulation(index, simulation, names, values);
}
uint32_t ODL_TPipeColorantRemap::GblDefScreen(const char* name, double frequency, double angle, const char* spot) {
  return ODL_TBase::GblDefScreen(name, frequency, angle, spot);
}
uint32_t ODL_TPipeColorantRemap::GblDefSampledScreen(double frequency, double angle, int32_t kind, uint32_t width,
                                                     uint32_t height, const uint16_t* samples) {
  return ODL_TBase::GblDefSampledScreen(frequency, angle, kind, width, height, samples);
}
uint32_t ODL_TPipeColorantRemap::GblDefThresholds(uint32_t width, uint32_t height, uint32_t width2, uint32_t height2,
                                                  const uint16_t* thresholds) {
  return ODL_TBase::GblDefThresholds(width, height, width2, height2, thresholds);
}
// Handles from this pipe's own GblDef methods are flushed here. Those in the table came from next_
// and go back through next_->FlushHalftone; the two sets must not be mixed.
void ODL_TPipeColorantRemap::FlushHalftone(uint32_t halftone) { ODL_TBase::FlushHalftone(halftone); }

// The halftone is part of the lookup key, so a new one can select another row: the colorant is
// mapped again at once. MapColorant has already sent the definition if it returns an index.
void ODL_TPipeColorantRemap::DefHalftone(int32_t index, uint32_t halftone) {
  ODL_TBase::DefHalftone(index, halftone);
  if (!next_) return;
  const char* name = GetColorantName(index);
  const char* book = GetColorantFamily(index);
  if (!name || !book) {
    Message(__LINE__, ODL_LEVEL_LINK, "NOMNM", "Failed to map colorant with index %d", index);
    return;
  }
  const int32_t mapped = MapColorant(index);
  if (mapped == kMapFailed)
    Message(__LINE__, ODL_LEVEL_LINK, "NOMNM", "Failed to map colorant <%s>/<%s>", name, book);
  else if (mapped == kMapNothing)
    next_->DefColorant(index, "$technical", "None", nullptr);
}

// Mapping.

int32_t ODL_TPipeColorantRemap::MapColorant(int32_t index) {
  const char* name = GetColorantName(index);
  const char* book = GetColorantFamily(index);
  if (!name || !book || !next_) return kMapFailed;
  // Registration and None pass through without a table row, so a remap need not list them.
  if (SameText(name, "Registration") && SameText(book, "$special")) {
    next_->DefColorant(index, "$special", "Registration", nullptr);
    return index;
  }
  if (SameText(name, "None") && SameText(book, "$technical")) {
    next_->DefColorant(index, "$technical", "None", nullptr);
    return index;
  }
  Key key;
  key.name = name;
  key.book = book;
  // The key must be filled exactly as ReadHalftone fills it, field by field for each kind, or a
  // row with the same screen wouldn't be found.
  if (const ODL_THalftone* h = ColorantHalftone(index)) {
    key.halftone.kind = h->type;
    if (h->type == ODL_HT_SCREEN) {
      const char* screen = GetColorantScreenName(index);
      key.halftone.name = screen && std::strcmp(screen, "None") != 0 ? screen : "";
      key.halftone.frequency = h->frequency;
      key.halftone.angle = h->angle;
    } else if (h->type == ODL_HT_SAMPLED_SCREEN) {
      key.halftone.frequency = h->frequency;
      key.halftone.angle = h->angle;
      key.halftone.accuracy = h->kind;
      key.halftone.width = h->width;
      key.halftone.height = h->height;
    } else if (h->type == ODL_HT_THRESHOLDS) {
      key.halftone.width = h->width;
      key.halftone.height = h->height;
      key.halftone.width2 = h->width2;
      key.halftone.height2 = h->height2;
    } else {
      key.halftone.kind = 0;
    }
  }
  const Value* value = nullptr;
  // More than one row can match: a colorant with an empty book fits both "Gold"/"A" and
  // "Gold"/"B". The order of the rows in the Dict decides.
  for (const Entry& e : table_)
    if (!KeyLess(e.key, key) && !KeyLess(key, e.key)) {
      value = &e.value;
      break;
    }
  if (!value) return kMapFailed;
  // Unlike the test above, this one is exact about case.
  if (value->name == "None" && value->book == "$technical") return kMapNothing;
  next_->DefColorant(index, value->book.c_str(), value->name.c_str(), &value->attributes);
  // The halftone refers to the index, so it follows the colorant's definition.
  if (value->halftone) next_->DefHalftone(index, value->halftone);
  // A target without a book gets its appearance from the remap's own CMYK and RGB numbers; one
  // with a book is sent without them.
  if (value->book.empty()) {
    static const char* const kCmyk[] = {"Cyan", "Magenta", "Yellow", "Black", nullptr};
    static const char* const kRgb[] = {"Red", "Green", "Blue", nullptr};
    next_->DefColorantSimulation(index, "process", kCmyk, value->cmyk);
    next_->DefColorantSimulation(index, "$display", kRgb, value->rgb);
  }
  return index;
}

void ODL_TPipeColorantRemap::ReportFailed(int32_t index) {
  const char* name = GetColorantName(index);
  const char* book = GetColorantFamily(index);
  Message(__LINE__, ODL_LEVEL_LINK, "NOMNM", "Failed to map colorant <%s>/<%s>", name ? name : "", book ? book : "");
}

// Both results end with a 0 entry, even for a null colour, so kept[0] can be read without a size
// check and kept[0] == 0 means that no colorant survived. A failed colorant is reported only if it
// has a visible amount: {3, 5} with {100, 0} and no row for 5 gives {3, 0} and no message.
void ODL_TPipeColorantRemap::MapColour(const int32_t* colorants, const double* values,
                                       std::vector<int32_t>& keptColorants, std::vector<double>& keptValues) {
  keptColorants.clear();
  keptValues.clear();
  for (int i = 0; colorants && colorants[i] != 0 && i < ODL_COLOR_ENTRIES; ++i) {
    const double value = values ? values[i] : 0;
    const int32_t mapped = MapColorant(colorants[i]);
    if (mapped > 0) {
      keptColorants.push_back(mapped);
      keptValues.push_back(value);
    } else if (mapped == kMapFailed && value > 0.000001) {
      ReportFailed(colorants[i]);
    }
  }
  keptColorants.push_back(0);
  keptValues.push_back(0);
}

// Colour slot `number` of the own state (direct or defined colours) mapped; false when the slot
// holds no colorant. first receives the slot's first colorant.
bool ODL_TPipeColorantRemap::MapSlot(int32_t number, std::vector<int32_t>& colorants, std::vector<double>& values,
                                     int32_t* first) {
  // One entry more than the maximum leaves room for the closing 0.
  int32_t source[ODL_COLOR_ENTRIES + 1];
  double amounts[ODL_COLOR_ENTRIES + 1];
  if (!GetColorComponents(number, source, amounts) || source[0] == 0) return false;
  *first = source[0];
  MapColour(source, amounts, colorants, values);
  return true;
}

// With another blend mode or with overprint, a colour that has no ink leaves the background as it
// is. Otherwise it must erase what lies beneath. Without a graphics state the answer is false, so
// the knock-out applies.
bool ODL_TPipeColorantRemap::PaintsNothing() const {
  const ODL_TGstate* gs = current_->gs;
  return gs && (gs->blendMode != ODL_BM_NORMAL || gs->overprint != 0);
}

// Stands in for a colour that lost its colorants, borrowing the index of its first one.
// Registration at 0 clears the area in the inks of the output; None leaves it untouched. Callers
// must have checked next_ and set both fallback fields.
void ODL_TPipeColorantRemap::SendFallback() {
  const int32_t k = fallbackColorant_;
  if (PaintsNothing())
    next_->DefColorant(k, "$technical", "None", nullptr);
  else
    next_->DefColorant(k, "$special", "Registration", nullptr);
  const int32_t colorants[2] = {k, 0};
  const double values[2] = {0, 0};
  next_->SetColor(fallbackColor_, colorants, values);
  // The flag makes BlendMode and OverPrint send the colour again, since either can change the
  // choice made above.
  fallbackActive_ = true;
}

void ODL_TPipeColorantRemap::DefColor(int32_t index, const int32_t* colorants, const double* values) {
  ODL_TBase::DefColor(index, colorants, values);
  if (!next_) return;
  // A defined colour goes downstream in the target colorants, like a direct one.
  std::vector<int32_t> kept;
  std::vector<double> amounts;
  MapColour(colorants, values, kept, amounts);
  // An empty colour would lose its meaning downstream, so the first colorant is defined as None
  // and used at 0. Whether the area knocks out is decided when SetIdxColor selects the colour,
  // because the blend mode and overprint of that moment count.
  if (kept[0] == 0 && colorants && colorants[0] != 0) {
    next_->DefColorant(colorants[0], "$technical", "None", nullptr);
    const int32_t none[2] = {colorants[0], 0};
    const double zero[2] = {0, 0};
    next_->DefColor(index, none, zero);
    return;
  }
  next_->DefColor(index, kept.data(), amounts.data());
}

void ODL_TPipeColorantRemap::SetColor(int32_t number, const int32_t* colorants, const double* values) {
  // The own state keeps the unmapped colour; MapSlot and SetShadingColor read it back and map it
  // anew.
  ODL_TBase::SetColor(number, colorants, values);
  fallbackActive_ = false;
  if (!next_) return;
  // A colour that was empty from the start is passed on unchanged and doesn't become a knock-out.
  if (!colorants || colorants[0] == 0) {
    next_->SetColor(number, colorants, values);
    return;
  }
  std::vector<int32_t> kept;
  std::vector<double> amounts;
  MapColour(colorants, values, kept, amounts);
  if (kept[0] != 0) {
    next_->SetColor(number, kept.data(), amounts.data());
    return;
  }
  fallbackColor_ = number;
  fallbackColorant_ = colorants[0];
  SendFallback();
}

void ODL_TPipeColorantRemap::SetIdxColor(int32_t number, int32_t index) {
  // The base call comes first because MapSlot reads the slot it fills.
  ODL_TBase::SetIdxColor(number, index);
  fallbackActive_ = false;
  if (!next_) return;
  std::vector<int32_t> kept;
  std::vector<double> amounts;
  int32_t first = 0;
  // A defined colour that lost every colorant knocks out like a direct one.
  if (MapSlot(number, kept, amounts, &first) && kept[0] == 0) {
    fallbackColor_ = number;
    fallbackColorant_ = first;
    SendFallback();
    return;
  }
  // The plain index is enough here: DefColor has already sent this colour in target colorants.
  next_->SetIdxColor(number, index);
}

void ODL_TPipeColorantRemap::BlendMode(int32_t mode) {
  if (current_->gs && current_->gs->blendMode == mode) return;
  ODL_TPipe::BlendMode(mode);
  if (fallbackActive_ && next_) SendFallback();
}

void ODL_TPipeColorantRemap::OverPrint(int32_t flag) {
  if (current_->gs && current_->gs->overprint == flag) return;
  ODL_TPipe::OverPrint(flag);
  if (fallbackActive_ && next_) SendFallback();
}

uint32_t ODL_TPipeColorantRemap::GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) {
  // This kind of procedure is left entirely to the next component. If there is none, the body is
  // released and cleared here and 0 is returned.
  if (kind && std::strcmp(kind, "odlduosoftmask") == 0) {
    if (!next_) {
      if (body) {
        ODL_ConsumerRelease(*body);
        *body = nullptr;
      }
      return 0;
    }
    return next_->GblDefProc(kind, params, body);
  }
  return ODL_TPipe::GblDefProc(kind, params, body);
}

void ODL_TPipeColorantRemap::EndGblDefProc(uint32_t proc) {
  // The body's store gets its halftones back before it closes; the table is built again on the
  // component the pipe returns to.
  ClearTable();
  ODL_TPipe::EndGblDefProc(proc);
  // The table was cleared above, so a filled one means that the base call led to a rebuild;
  // building again would define the halftones twice.
  if (next_ && remap_ && table_.empty() && !BuildTable(remap_))
    Message(__LINE__, ODL_LEVEL_LINK, "NOMNM", "Creation of colorant remap failed.");
}

void ODL_TPipeColorantRemap::SetShadingColor(ZRMShading* shading, const double m[6]) {
  if (!next_ || !shading) {
    ODL_TPipe::SetShadingColor(shading, m);
    return;
  }
  const int n = shading->GetNumberOfColorComponents();
  // One colorant at 100 % per component, in order.
  std::vector<int32_t> collected;
  for (int k = 1; k <= n && k <= ODL_COLOR_SLOTS; ++k) {
    int32_t colorants[ODL_COLOR_ENTRIES + 1];
    double values[ODL_COLOR_ENTRIES + 1];
    // An unreadable slot is skipped here and shows up in the count check below. With two
    // components, slot 1 as {3: 100, 5: 0} and slot 2 as {3: 0, 5: 100} give {3, 5}. The
    // comparison with 100 is exact.
    if (!GetColorComponents(k, colorants, values)) continue;
    for (int i = 0; colorants[i] != 0; ++i)
      if (values[i] == 100) collected.push_back(colorants[i]);
  }
  if (static_cast<int>(collected.size()) != n) {
    Message(__LINE__, ODL_LEVEL_LINK, "NOMNM", "There's something wrong with setting up color for shading pattern.");
    ODL_TPipe::SetShadingColor(shading, m);
    return;
  }
  std::vector<int32_t> mapped;
  // Remembers which component each surviving colorant came from. If 5 fails in {3, 5, 7}, mapped
  // is {3, 7, 0} and positions is {0, 2}; slot 1 becomes {100, 0}, slot 2 {0, 0} and slot 3 {0,
  // 100}. The number of components stays n, as the shading expects.
  std::vector<int> positions;
  bool real = false;
  for (int k = 0; k < n; ++k) {
    const int32_t c = collected[static_cast<size_t>(k)];
    const int32_t r = MapColorant(c);
    if (r == kMapFailed) {
      ReportFailed(c);
      continue;
    }
    if (r == kMapNothing) {
      // A colorant mapped to nothing keeps its place as None, whereas a failed one is dropped from
      // the list.
      next_->DefColorant(c, "$technical", "None", nullptr);
    } else {
      const char* name = GetColorantName(c);
      real = real || !SameText(name, "None");
    }
    mapped.push_back(c);
    positions.push_back(k);
  }
  mapped.push_back(0);
  for (int k = 0; k < n; ++k) {
    std::vector<double> values(mapped.size(), 0);
    for (size_t j = 0; j + 1 < mapped.size(); ++j) values[j] = positions[j] == k ? 100 : 0;
    next_->SetColor(k + 1, mapped.data(), values.data());
  }
  if (!real && n > 0 && !PaintsNothing()) {
    // Nothing left to paint: the shading's area knocks out in its first colorant's place.
    const int32_t k = collected[0];
    next_->DefColorant(k, "$special", "Registration", nullptr);
    const int32_t colorants[2] = {k, 0};
    const double zero[2] = {0, 0};
    next_->SetColor(1, colorants, zero);
    // The base call isn't reached on this path, so the shading's reference is released here.
    ZRM_ShadingRelease(shading);
    return;
  }
  ODL_TPipe::SetShadingColor(shading, m);
}

int32_t ODL_TPipeColorantRemap::ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6],
                                            uint32_t planes, uint32_t request, uint32_t instance,
                                            const OfferedDataMode* offered, RequestedDataMode* requested,
                                            const ImageHints* hints) {
  // Only these two image types take their plane colours from the colour slots; others go on
  // unmapped.
  if (!next_ || !offered || (type != ODL_SINGLE_TONE && type != ODL_COPYDOT))
    return ODL_TPipe::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
  // Alpha takes up one plane that has no colour: 5 planes with alpha leave 4. The test for planes
  // > 0 keeps the unsigned subtraction from wrapping.
  const uint32_t colourPlanes = offered->alpha != ODL_ALPHA_NONE && planes > 0 ? planes - 1 : planes;
  bool kept = false;
  int32_t firstColour = 0, firstColorant = 0;
  for (uint32_t i = 0; i < colourPlanes && i < uint32_t(ODL_COLOR_SLOTS); ++i) {
    // Without an index list, plane i uses slot i + 1.
    const int32_t c = offered->colorIndex ? static_cast<int32_t>(offered->colorIndex[i]) : static_cast<int32_t>(i + 1);
    std::vector<int32_t> colorants;
    std::vector<double> values;
    int32_t first = 0;
    if (!MapSlot(c, colorants, values, &first)) continue;
    if (firstColour == 0) {
      firstColour = c;
      firstColorant = first;
    }
    if (colorants[0] != 0) {
      kept = true;
      next_->SetColor(c, colorants.data(), values.data());
    } else {
      // A lost plane is pointed at None instead of being removed, so the planes offered still
      // match the image data.
      next_->DefColorant(first, "$technical", "None", nullptr);
      const int32_t none[2] = {first, 0};
      const double zero[2] = {0, 0};
      next_->SetColor(c, none, zero);
    }
  }
  // One surviving plane is enough to send the image; the lost ones then print nothing. Images
  // without a usable colour slot also go on as they are.
  if (kept || colourPlanes == 0 || firstColour == 0)
    return ODL_TPipe::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
  // Nothing to paint and nothing to erase, so the image is refused.
  if (PaintsNothing()) return ODL_RefuseImage;
  next_->DefColorant(firstColorant, "$special", "Registration", nullptr);
  const int32_t registration[2] = {firstColorant, 0};
  const double zero[2] = {0, 0};
  next_->SetColor(firstColour, registration, zero);
  // With alpha the image itself still has to go out, since its alpha plane shapes the area that is
  // knocked out.
  if (offered->alpha != ODL_ALPHA_NONE)
    return ODL_TPipe::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
  // Without alpha the image's rectangle knocks out.
  LineartHints lineart{};
  lineart.length = 4;
  lineart.consume = ODL_CONSUME_EO_FILL;
  lineart.reuse = ODL_REUSE_NEVER;
  lineart.vector = 1;
  const int32_t object = ObjectLineart(0, 0, 0, &lineart);
  if (object >= 0) {
    // The corners in pixels are taken through the image matrix. For 200 x 100 pixels and m = {0.5,
    // 0, 0, 0.5, 10, 20} the path runs (10, 20), (110, 20), (110, 70), (10, 70).
    const double columns = offered->columns, rows = offered->rows;
    const double xs[4] = {0, columns, columns, 0}, ys[4] = {0, 0, rows, rows};
    for (int i = 0; i < 4; ++i) {
      const double x = m[0] * xs[i] + m[2] * ys[i] + m[4], y = m[1] * xs[i] + m[3] * ys[i] + m[5];
      if (i == 0)
        Moveto(x, y);
      else
        Lineto(x, y);
    }
    ClosePath();
    Render(ODL_EO_FILL);
    // Object 0 has no handle to flush; a negative result skipped the drawing altogether.
    if (object > 0) FlushObject(ODL_OBJ_LINEART, static_cast<uint32_t>(object));
  }
  // The rectangle has taken the image's place, so its data isn't requested.
  return ODL_RefuseImage;
}
