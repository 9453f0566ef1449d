// The colour-conversion pipe: options, the output colorants, the conversion of colorants,
// colours, external objects and the page-device separation inks, the background simulation, and
// the two image paths (palette and pixel).
#include "odl/odl_colorconversionpipeclass.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "odl/colorprocessor.h"
#include "odl/odl_keys.h"
#include "odl/zrm_colorinfo.h"
#include "odl/zrm_shading.h"
#include "odl/zrm_shadingvisitor.h"
#include "reuse/reuse_misc.h"
#include "tcms_processwide.h"
#include "vuro/array_baseclass.h"
#include "vuro/pagedevice_baseclass.h"
#include "vuro/typed_baseclass.h"

namespace {

using Options = ODL_TPipeColorConversion::Options;

// Rows tie an option name to a member of Options by byte offset, so a member's type or array
// length must change together with its row. The 63 beside a 64-byte text field leaves room for the
// terminating zero, and the row with a null name closes the table.
const VURO_Option kOptions[] = {
    {"CCPOUTPUTCOLORSPACE", kVURO_Integer, 0, offsetof(Options, outputSpace), 4, 0, -1, 2},
    {"CCPCMSPRODUCT", kVURO_StringCopy, 0, offsetof(Options, product), 64, 0, 0, 63},
    {"CCPCMSPROCLINK", kVURO_StringCopy, 0, offsetof(Options, procLink), 64, 0, 0, 63},
    {"CCPCMSSRC", kVURO_StringCopy, 0, offsetof(Options, source), 64, 0, 0, 63},
    {"CCPCMSDST", kVURO_StringCopy, 0, offsetof(Options, destination), 64, 0, 0, 63},
    {"CCPCMSRINTENT", kVURO_Integer, 0, offsetof(Options, intent), 4, 0, -1, 5},
    {"CCPCMSBLKMAP", kVURO_Boolean, 0, offsetof(Options, blackOnBlack), 4, 0, 0, 1},
    {"SETUPSEPARATIONKEYS", kVURO_Boolean, 0, offsetof(Options, setupSeparationKeys), 4, 0, 0, 1},
    {"CCPBACKGROUNDSIMUL", kVURO_Boolean, 0, offsetof(Options, backgroundSimulation), 4, 0, 0, 1},
    {"UPDATETRANSPARENCYSETTINGS", kVURO_Boolean, 0, offsetof(Options, updateTransparency), 4, 0, 0, 1},
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};

// These keys hold three parallel arrays: entry j of each one describes the same separation ink,
// and j is also the ink's position in the registered page ink set.
const char* const kInkKey = "SeparationZRInkNames";
const char* const kGroupKey = "SeparationZRGroupNames";
const char* const kSimulationKey = "SeparationColorSimulations";

// One conversion target. Only the first count entries of books, inks and white are used; white
// holds, in percent, the component values that leave the paper unpainted, which is 0 for inks but
// 100 for RGB.
struct OutputSpace {
  const char* name;
  int32_t inkSet;
  int32_t count;
  const char* books[4];
  const char* inks[4];
  double white[4];
};
// The position in this table is the value of CCPOUTPUTCOLORSPACE: 0 is CMYK, 1 is RGB, 2 is Gray.
// Reordering the rows changes what existing option values select.
const OutputSpace kSpaces[3] = {
    {"CMYK",
     kCP_InkSetCMYK,
     4,
     {"process", "process", "process", "process"},
     {"Cyan", "Magenta", "Yellow", "Black"},
     {0, 0, 0, 0}},
    {"RGB", kCP_InkSetRGB, 3, {"$display", "$display", "$display"}, {"Red", "Green", "Blue"}, {100, 100, 100}},
    {"Gray", kCP_InkSetGray, 1, {"process"}, {"Black"}, {0}},
};

// Null becomes the empty string, so colorant names can go straight into std::string and strcmp.
const char* Text(const char* t) { return t ? t : ""; }
// A null text equals an empty one here, because both sides go through Text.
bool Same(const char* a, const char* b) { return std::strcmp(Text(a), Text(b)) == 0; }
bool IsArray(VURO_Object* o) { return o && (VURO_IsA(o, "Array") || VURO_IsA(o, "ArrayTyped")); }

// One element of a framework array: object, text or number.
bool ElementAt(VURO_Object* array, int32_t i, void** value, int32_t* kind) {
  *value = nullptr;
  *kind = kVURO_Null;
  return VURO_ArGetAt(array, value, kind, i) == 0;
}
// Returns the nested array at position i, or null when the element can't be read or is something
// other than an array; callers therefore need only one check.
VURO_Object* ArrayAt(VURO_Object* array, int32_t i) {
  void* value;
  int32_t kind;
  if (!ElementAt(array, i, &value, &kind) || (kind != kVURO_Object && kind != kVURO_ObjectCopy)) return nullptr;
  auto* o = static_cast<VURO_Object*>(value);
  return IsArray(o) ? o : nullptr;
}
// The text is copied into *out, so it stays usable after the array changes. On false *out keeps
// its former content.
bool TextAt(VURO_Object* array, int32_t i, std::string* out) {
  void* value;
  int32_t kind;
  if (!ElementAt(array, i, &value, &kind) || (kind != kVURO_String && kind != kVURO_StringCopy) || !value) return false;
  *out = static_cast<const char*>(value);
  return true;
}
// Integers are widened to double, so page-device data may mix 1 and 0.5. The element arrives as a
// pointer to the number, hence the dereference, and a boolean is refused.
bool NumberAt(VURO_Object* array, int32_t i, double* out) {
  void* value;
  int32_t kind;
  if (!ElementAt(array, i, &value, &kind) || !value) return false;
  if (kind == kVURO_Integer)
    *out = *static_cast<const int32_t*>(value);
  else if (kind == kVURO_Double)
    *out = *static_cast<const double*>(value);
  else
    return false;
  return true;
}
int32_t Length(VURO_Object* array) { return VURO_ArGetSizes(array, nullptr, nullptr); }

// A page-device key holding an array: the array, null when missing; *present tells a key of
// another kind from a missing one.
VURO_Object* KeyArray(VURO_Object* dict, const char* key, bool* present) {
  void* value = nullptr;
  int32_t kind = 0;
  *present = dict && VURO_DiGetStringKey(dict, &value, &kind, key) == 0;
  // The key exists but holds a plain value; *present stays true, which lets GetPageDevice leave
  // such a key alone instead of overwriting it.
  if (!*present || (kind != kVURO_Object && kind != kVURO_ObjectCopy)) return nullptr;
  auto* o = static_cast<VURO_Object*>(value);
  return IsArray(o) ? o : nullptr;
}

// Two decimals give the digests a stable text: 50 becomes "50.00" and 33.333 becomes "33.33".
// Values that round to the same two decimals therefore yield the same digest.
std::string Fixed(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

// The image result codes the pipe itself may send upstream once per image.
int RequestSlot(int32_t code) {
  // The slot numbers index requestsMade_, and the image paths also test slots 4 and 5 by number,
  // so renumbering here means changing those tests too.
  switch (code) {
    case ODL_RequestSimplifyColorantsInColors:
      return 0;
    case ODL_RequestSimplifyColorantPercentages:
      return 1;
    case ODL_RequestPlanesOfInterest:
      return 2;
    case ODL_RequestOneColorantPerColor:
      return 3;
    case ODL_RequestDataOrganisationChange:
      return 4;
    case ODL_RequestDataTypeChange:
      return 5;
    default:
      return -1;
  }
}

// Bounds two things: the request number ObjectImage accepts from the producer, and the rounds
// OfferDownstream spends on one offer. It ends a negotiation in which two stages keep asking
// without agreeing.
constexpr uint32_t kMaxRequests = 200;

}  // namespace

// Works only inside members of the pipe, as it expands to a call of Message; __LINE__ is then the
// line of the call.
#define CCP_MESSAGE(level, ...) Message(__LINE__, level, "NOMNM", __VA_ARGS__)

// If the processor can't be created the object still works: Converting() stays false and the
// overrides fall back to plain ODL_TPipe behaviour.
ODL_TPipeColorConversion::ODL_TPipeColorConversion(ODL_TEnvironment* env) : ODL_TPipe(env) {
  VURO_Class* cls = ColorProcessorCDB_Class();
  processor_ = cls ? VURO_New(cls) : nullptr;
  if (!processor_) CCP_MESSAGE(ODL_LEVEL_LIMIT, "Out of memory");
  ODL_TPipeColorConversion::Reset();
}

ODL_TPipeColorConversion::~ODL_TPipeColorConversion() {
  // Has to run before the processor is destroyed, because Reset releases the page ink set through
  // processor_.
  ODL_TPipeColorConversion::Reset();
  if (processor_) VURO_Destruct(processor_);
}

// When the allocation fails the function itself releases env before it returns null. On success
// the returned pointer carries the reference added here.
ODL_TPipeColorConversion* ODL_TPipeColorConversion_Create(ODL_TEnvironment* env) {
  auto* pipe = new (std::nothrow) ODL_TPipeColorConversion(env);
  if (!pipe) {
    ODL_ContextRelease(env);
    return nullptr;
  }
  return static_cast<ODL_TPipeColorConversion*>(ODL_ConsumerAddRef(pipe));
}

const char* ODL_TPipeColorConversion::ClassName() const { return "ODL_TPipeColorConversion"; }
const char* ODL_TPipeColorConversion::Version() const { return "2.1"; }

// The master switch that the overrides consult first. OutputComponents, OutputInkSet and Convert
// index kSpaces without a range check, so they may be called only while this is true.
bool ODL_TPipeColorConversion::Converting() const { return options_.outputSpace >= 0 && processor_; }
int32_t ODL_TPipeColorConversion::OutputComponents() const { return kSpaces[options_.outputSpace].count; }
int32_t ODL_TPipeColorConversion::OutputInkSet() const { return kSpaces[options_.outputSpace].inkSet; }
// Checks the range itself and returns null for a setting outside the table, so it may also be
// called while conversion is off.
const char* ODL_TPipeColorConversion::OutputName() const {
  return options_.outputSpace >= 0 && options_.outputSpace <= 2 ? kSpaces[options_.outputSpace].name : nullptr;
}

// Brings the pipe back to its state before a job: no page ink set, no image in progress, default
// options and conversion off.
void ODL_TPipeColorConversion::Reset() {
  // Comes first because it still needs pageInkSet_ to tell the processor which set to give up.
  ReleasePageInkSet();
  halftoneCounter_ = 0;
  outputDefined_ = backgroundPainted_ = imageColoursPending_ = false;
  convertData_ = alpha_ = anotherInstance_ = conversionFailed_ = false;
  imageInkSet_ = inputPlanes_ = 0;
  rowLength_ = filled_ = 0;
  currentPlane_ = 0;
  planeBuffers_.clear();
  zeroPlane_.clear();
  outputRow_.clear();
  std::fill(std::begin(requestsMade_), std::end(requestsMade_), false);
  previewRequests_ = requestOffset_ = 0;
  inputOrganisation_ = outputOrganisation_ = ODL_PIXEL_INTERLEAVED;
  outputOrganisationForced_ = false;
  planeMap_.clear();
  options_ = Options{};
  // -1 turns conversion off, so a reset pipe forwards its input until CCPOUTPUTCOLORSPACE is set
  // to 0, 1 or 2.
  options_.outputSpace = -1;
  // With this default ProcessOptions finds a destination process unless CCPCMSDST is explicitly
  // set to an empty text.
  std::strcpy(options_.destination, "crom_offs");
  options_.setupSeparationKeys = 1;
  options_.updateTransparency = 1;
  ODL_TPipe::Reset();
  // These two names are not in kOptions; they go straight to the base class, and only after its
  // own Reset so that they act on the reset state.
  const int32_t all = 8191, one = 1;
  ODL_TPipe::Option("REGISTER_CC", &all, ODL_TYPE_INT);
  ODL_TPipe::Option("OWNGSTATE", &one, ODL_TYPE_BOOLEAN);
}

// Result 1 means the table doesn't know the name, and only then does the option travel on to
// ODL_TPipe. Known names stay here even when their value is rejected. A new rendering intent or
// destination reaches the processor in ProcessOptions, that is at the next BEGINJOB.
void ODL_TPipeColorConversion::Option(const char* name, const void* value, int32_t type) {
  if (!name) return;
  const int result = VURO_SetTypedField(ClassName(), kOptions, &options_, name, value, type);
  if (result == 1) {
    ODL_TPipe::Option(name, value, type);
    return;
  }
  if (result == 2)
    CCP_MESSAGE(ODL_LEVEL_WARNING, "Truncation of option <%s> value occured by %s", name, ClassName());
  else if (result == 3)
    CCP_MESSAGE(ODL_LEVEL_WARNING, "Option <%s> value out of bounds in %s", name, ClassName());
  else if (result == 4)
    CCP_MESSAGE(ODL_LEVEL_WARNING, "Option <%s> has wrong type in %s", name, ClassName());
}

// ---------------------------------------------------------------- processor set-up

void ODL_TPipeColorConversion::ProcessOptions() {
  // The link and source process are bound to the page ink set if one is still registered,
  // otherwise to CMYK.
  const int32_t source = pageInkSet_ ? pageInkSet_ : kCP_InkSetCMYK, output = OutputInkSet();
  bool applied = false;
  if (options_.procLink[0] && options_.product[0]) {
    auto* link = static_cast<ColorProcessorProcLink*>(std::malloc(sizeof(ColorProcessorProcLink)));
    if (!link) {
      CCP_MESSAGE(ODL_LEVEL_LINK, "The colorconversionpipe could not allocate ProcLinkArgs.");
      return;
    }
    *link = {source, output, options_.product, options_.procLink};
    // The record is malloc'ed and handed over as kVURO_PtrCopy; this code doesn't free it
    // afterwards. It holds pointers into options_, not copies of the texts.
    CP_SetOption(processor_, "PROCLINK", link, kVURO_PtrCopy);
    applied = true;
  }
  if (options_.destination[0]) {
    if (options_.source[0]) SetSourceProc(source, options_.source);
    auto* dst = static_cast<ColorProcessorProcName*>(std::malloc(sizeof(ColorProcessorProcName)));
    if (!dst) {
      CCP_MESSAGE(ODL_LEVEL_LINK, "The colorconversionpipe could not allocate dst ProcArgs.");
      return;
    }
    *dst = {output, options_.destination};
    CP_SetOption(processor_, "DESTINATIONPROC", dst, kVURO_PtrCopy);
    applied = true;
  }
  // Reached with an empty destination and without a complete pair of product and process link. The
  // rendering intent and black setting are not sent in that case.
  if (!applied) {
    CCP_MESSAGE(ODL_LEVEL_LINK, "The colorconversionpipe's process or process link options are incorrect.");
    return;
  }
  int32_t intent = options_.intent, black = options_.blackOnBlack == 1 ? 1 : 0;
  CP_SetOption(processor_, "RENDERINGINTENT", &intent, kVURO_Integer);
  CP_SetOption(processor_, "BLACKONBLACK", &black, kVURO_Integer);
  VURO_Object* inks = VURO_New(VURO_DictTypedClass());
  if (!inks) {
    CCP_MESSAGE(ODL_LEVEL_LINK, "The colorconversionpipe could not allocate VELMORA options dict.");
    return;
  }
  const int32_t no = 0;
  VURO_DiPutStringKey(inks, &no, kVURO_Boolean, "USEVELMORABOOK");
  CP_SetOption(processor_, "VELMORAINKS", inks, kVURO_ObjectCopy);
}

// An empty or null name is stored as a null pointer. ReleasePageInkSet sends such a record for a
// set that is about to go, and ReadSeparationKeys may do so for a new set without a configured
// source.
void ODL_TPipeColorConversion::SetSourceProc(int32_t inkSet, const char* name) {
  auto* record = static_cast<ColorProcessorProcName*>(std::malloc(sizeof(ColorProcessorProcName)));
  if (!record) {
    CCP_MESSAGE(ODL_LEVEL_LINK, "The colorconversionpipe could not allocate src ProcArgs.");
    return;
  }
  *record = {inkSet, name && name[0] ? name : nullptr};
  CP_SetOption(processor_, "SOURCEPROC", record, kVURO_PtrCopy);
}

// Keeps the rule that pageInkSet_, pageBooks_ and pageNames_ are valid together or empty together.
// The source process is cleared while the ink set id is still registered, and calling this without
// a set does no harm.
void ODL_TPipeColorConversion::ReleasePageInkSet() {
  if (pageInkSet_ && processor_) {
    SetSourceProc(pageInkSet_, nullptr);
    CP_ReleaseInkSet(processor_, pageInkSet_);
  }
  pageInkSet_ = 0;
  pageBooks_.clear();
  pageNames_.clear();
}

// Turns the three separation keys into the page ink set. The new set is registered and given its
// simulations first; then the old one is released and the members are replaced. Missing or
// malformed names leave the pipe without a page set, and InkSetOf then registers a set per colour.
void ODL_TPipeColorConversion::ReadSeparationKeys() {
  if (!processor_) return;
  // The base version is called on purpose: the pipe's own GetPageDevice would add empty arrays for
  // missing keys.
  VURO_Object* device = ODL_TPipe::GetPageDevice();
  VURO_Object* dict = device ? VURO_PdGetDict(device) : nullptr;
  bool p1, p2, p3;
  VURO_Object* inks = KeyArray(dict, kInkKey, &p1);
  VURO_Object* groups = KeyArray(dict, kGroupKey, &p2);
  VURO_Object* simulations = KeyArray(dict, kSimulationKey, &p3);
  std::vector<std::string> books, names;
  bool usable = inks && groups && simulations;
  // Returning here leaves the previous page ink set in force, unlike unusable keys, which lead to
  // its release further down.
  if (usable && Length(inks) != Length(groups)) {
    CCP_MESSAGE(ODL_LEVEL_LINK, "Number of ZR Inks and Groups does not match");
    return;
  }
  const int32_t n = usable ? Length(inks) : 0;
  for (int32_t j = 0; usable && j < n; ++j) {
    std::string name, book;
    // One unreadable entry discards the whole set, since dropping just that ink would shift the
    // positions of the inks after it.
    if (!TextAt(inks, j, &name) || !TextAt(groups, j, &book)) usable = false;
    names.push_back(name);
    books.push_back(book);
  }
  int32_t inkSet = 0;
  if (usable && n >= 1) {
    std::vector<const char*> b, i;
    // The pointers are collected in a separate loop because push_back above may move the strings,
    // which would invalidate earlier c_str() results. Both lists end with a null pointer.
    for (int32_t j = 0; j < n; ++j) {
      b.push_back(books[size_t(j)].c_str());
      i.push_back(names[size_t(j)].c_str());
    }
    b.push_back(nullptr);
    i.push_back(nullptr);
    inkSet = CP_RegisterInkSet(processor_, b.data(), i.data());
    if (inkSet == 0) CCP_MESSAGE(ODL_LEVEL_LINK, "The colorconversionpipe encountered an error during 'makeinkset'");
  }
  for (int32_t j = 0; inkSet && j < n; ++j) {
    // [[space c1 c2 c3 (c4)] [opacity flag]]
    VURO_Object* element = ArrayAt(simulations, j);
    VURO_Object* colour = element && Length(element) >= 2 ? ArrayAt(element, 0) : nullptr;
    VURO_Object* extra = element && Length(element) >= 2 ? ArrayAt(element, 1) : nullptr;
    std::string space;
    double v[4] = {0, 0, 0, 0}, opacity = 0;
    bool good = colour && extra && TextAt(colour, 0, &space);
    // A space name other than DeviceCMYK counts as three components. For [DeviceCMYK 0 0.5 1 0]
    // count is 4, the array length must be 5, and v ends up as 0, 50, 100, 0 after scaling.
    const int32_t count = space == "DeviceCMYK" ? 4 : 3;
    good = good && Length(colour) == count + 1 && Length(extra) >= 2 && NumberAt(extra, 0, &opacity);
    for (int32_t k = 0; good && k < count; ++k) good = NumberAt(colour, k + 1, &v[k]);
    if (good) {
      void* flag;
      int32_t kind;
      // Only the kind of the second entry is checked; its value is not used.
      good = ElementAt(extra, 1, &flag, &kind) && kind == kVURO_Boolean;
    }
    if (!good) {
      CCP_MESSAGE(ODL_LEVEL_LINK, "Wrong data for \"SeparationColorSimulations\" in PageDevice.");
      // The ink stays in the set at position j; it merely gets no simulation data from here.
      continue;
    }
    static const char* const kCMYK[] = {"Cyan", "Magenta", "Yellow", "Black", nullptr};
    static const char* const kRGB[] = {"Red", "Green", "Blue", nullptr};
    for (double& x : v) x *= 100;
    CP_SetColorantSimulationData(processor_, inkSet, j, count == 4 ? "process" : "$display", count == 4 ? kCMYK : kRGB,
                                 v, int64_t(std::lround(opacity)));
  }
  // Must precede the assignments below, because it clears the very members they fill. It also runs
  // when no new set was made, so stale inks do not survive a changed page device.
  ReleasePageInkSet();
  int32_t no = 0, yes = 1;
  if (!inkSet) {
    CP_SetOption(processor_, "USESTRATEGIES", &no, kVURO_Boolean);
    return;
  }
  pageInkSet_ = inkSet;
  pageBooks_ = books;
  pageNames_ = names;
  CP_SetOption(processor_, "USESTRATEGIES", &yes, kVURO_Boolean);
  SetSourceProc(pageInkSet_, options_.source);
}

// Adds an empty array for each separation key that is missing, so a caller finds the keys to fill
// in. This changes the page device's own dictionary, and it happens whether or not the pipe is
// converting.
VURO_Object* ODL_TPipeColorConversion::GetPageDevice() {
  VURO_Object* device = ODL_TPipe::GetPageDevice();
  if (!options_.setupSeparationKeys || !device) return device;
  VURO_Object* dict = VURO_PdGetDict(device);
  if (!dict) return device;
  static const char* const kKeys[3] = {kInkKey, kGroupKey, kSimulationKey};
  static const char* const kFailures[3] = {"Can not create/store \"separationZRInkNames\" array for PageDevice.",
                                           "Can not create/store \"separationZRGroupNames\" array for PageDevice.",
                                           "Can not create/store \"SeparationColorSimulations\" array for PageDevice."};
  bool allPresent = true, allArrays = true;
  for (int k = 0; k < 3; ++k) {
    bool present;
    if (KeyArray(dict, kKeys[k], &present)) continue;
    if (present) {
      allArrays = false;
      continue;
    }
    allPresent = false;
    VURO_Object* array = VURO_New(VURO_ArrayClass());
    // Once stored, the array belongs to the dictionary; only after a failed store is it destroyed
    // here.
    if (!array || VURO_DiPutStringKey(dict, array, kVURO_ObjectCopy, kKeys[k]) != 0) {
      if (array) VURO_Destruct(array);
      CCP_MESSAGE(ODL_LEVEL_ERROR, "%s", kFailures[k]);
    }
  }
  // With one key missing and another of the wrong kind no warning comes on this call. The missing
  // key has been stored by then, so the next call finds all three present and warns.
  if (allPresent && !allArrays)
    CCP_MESSAGE(ODL_LEVEL_WARNING,
                "Unknown type for PageDevice keys \"SeparationZRInkNames\", \"SeparationZRGroupNames\" and/or "
                "\"SeparationColorSimulations\".");
  return device;
}

// ---------------------------------------------------------------- colours

int32_t ODL_TPipeColorConversion::InkSetOf(const int32_t* colorants, const double* values,
                                           std::vector<double>* convert) {
  convert->clear();
  if (pageInkSet_) {
    // One value per page ink, starting at 0. With page inks Cyan, Magenta and Spot, a colour of
    // Spot 40 becomes 0, 0, 40.
    convert->assign(pageNames_.size(), 0.0);
    for (int i = 0; colorants[i]; ++i) {
      const char* book = GetColorantFamily(colorants[i]);
      const char* name = GetColorantName(colorants[i]);
      if (Same(book, "$technical") && Same(name, "None")) continue;
      if (Same(book, "$special") && Same(name, "Registration")) {
        // Registration prints in every page ink. Taking the maximum makes the result independent
        // of the order of the colorants: Registration 30 with Cyan 80 gives Cyan 80 and 30 for the
        // rest.
        for (double& v : *convert) v = std::max(v, values[i]);
        continue;
      }
      bool found = false;
      // The loop has no early exit, so an ink listed twice in the page device gets the value in
      // both places.
      for (size_t j = 0; j < pageNames_.size(); ++j)
        if (pageBooks_[j] == Text(book) && pageNames_[j] == Text(name)) {
          (*convert)[j] = std::max((*convert)[j], values[i]);
          found = true;
        }
      // The unknown colorant is reported and left out, and the colour is converted from its
      // remaining colorants. PixelPath is stricter and refuses the image.
      if (!found)
        CCP_MESSAGE(ODL_LEVEL_LINK, "Using <%s>/<%s> colorant which is not defined in PageDevice.", Text(name),
                    Text(book));
    }
    return pageInkSet_;
  }
  std::vector<const char*> books, names;
  for (int i = 0; colorants[i]; ++i) {
    books.push_back(Text(GetColorantFamily(colorants[i])));
    names.push_back(Text(GetColorantName(colorants[i])));
    convert->push_back(values[i]);
  }
  // Registration alone names no particular ink, so there is no set to register; Convert then
  // returns the unpainted white. The test relies on the terminating null not having been added
  // yet.
  if (books.size() == 1 && Same(books[0], "$special") && Same(names[0], "Registration")) return 0;
  books.push_back(nullptr);
  names.push_back(nullptr);
  const int32_t id = CP_RegisterInkSet(processor_, books.data(), names.data());
  if (id == 0) {
    CCP_MESSAGE(ODL_LEVEL_LINK, "The colorconversionpipe encountered an error during 'makeinkset'.");
    return 0;
  }
  // Gives the freshly registered inks their appearance. Position j in the colorant list is also
  // the ink's position in the set.
  for (int j = 0; colorants[j]; ++j) {
    const ODL_TColorantDef* def = ColorantDefinition(colorants[j]);
    const double opacity = def ? def->attributes.opacity : 0;
    const char* book = books[size_t(j)];
    // Process inks get no simulation data; an opacity above 98 only causes a warning.
    if (Same(book, "process")) {
      if (opacity > 98)
        CCP_MESSAGE(ODL_LEVEL_WARNING, "The colorconversionpipe received an opaque process ink (%s). Not supported.",
                    names[size_t(j)]);
      continue;
    }
    if (!strcasecmp(book, "$technical") || !strcasecmp(book, "$special") || !strcasecmp(book, "$display")) continue;
    // The "process" simulation wins when a colorant has both; "$display" is the fallback.
    // ImageDigest uses the same preference, so the two must be changed together.
    const char* space = "process";
    const char* const* simNames = GetColorantSimulationNames(colorants[j], space);
    if (!simNames) {
      space = "$display";
      simNames = GetColorantSimulationNames(colorants[j], space);
    }
    if (simNames)
      CP_SetColorantSimulationData(processor_, id, j, space, simNames, GetColorantSimulationValues(colorants[j], space),
                                   int64_t(std::lround(opacity)));
  }
  return id;
}

// Converts one colour, percent in and percent out. The result starts as the white of the output
// space, so an empty list or a failed ink set gives an unpainted colour: 100, 100, 100 for RGB or
// 0, 0, 0, 0 for CMYK.
ODL_TPipeColorConversion::Converted ODL_TPipeColorConversion::Convert(const int32_t* colorants, const double* values) {
  Converted out;
  const OutputSpace& space = kSpaces[options_.outputSpace];
  for (int32_t k = 0; k < space.count; ++k) {
    // Output colorants are numbered from 1, matching the numbers DefineOutputColorants announces
    // downstream.
    out.colorants[k] = k + 1;
    out.values[k] = space.white[k];
  }
  if (!colorants || !colorants[0]) return out;
  std::vector<double> convert;
  const int32_t inkSet = InkSetOf(colorants, values, &convert);
  if (!inkSet) return out;
  if (CP_ConvertColor(processor_, inkSet, convert.data(), space.inkSet, out.values) != 0)
    CCP_MESSAGE(ODL_LEVEL_LINK, "Colorconversion error when converting to %s", space.name);
  return out;
}

// Announces the output colorants to the next stage once per scope. The flag is cleared at a new
// job, page, page-device change or procedure body; it stays false while there is no next stage, so
// a later call can still do the work.
void ODL_TPipeColorConversion::DefineOutputColorants() {
  if (!Converting() || outputDefined_ || !next_) return;
  const OutputSpace& space = kSpaces[options_.outputSpace];
  for (int32_t k = 0; k < space.count; ++k) next_->DefColorant(k + 1, space.books[k], space.inks[k], nullptr);
  outputDefined_ = true;
}

// Makes colour k stand for 100 % of output colorant k, which is what the components of converted
// shadings and pixel images refer to. Needs a next stage and an active conversion.
void ODL_TPipeColorConversion::SendOutputColours() {
  for (int32_t k = 1; k <= OutputComponents(); ++k) {
    const int32_t c[2] = {k, 0};
    const double v[2] = {100, 0};
    next_->SetColor(k, c, v);
  }
}

// Reads a recorded colour into lists trimmed to the colorants plus a terminating 0. Callers depend
// on that size: 2 means a single colorant, while Cyan 100 with Black 20 gives 3.
bool ODL_TPipeColorConversion::Flatten(int32_t number, std::vector<int32_t>& colorants,
                                       std::vector<double>& values) const {
  // One entry more than GetColorComponents may fill keeps a zero at the end for the loop below.
  colorants.assign(ODL_COLOR_ENTRIES + 1, 0);
  values.assign(ODL_COLOR_ENTRIES + 1, 0);
  if (!GetColorComponents(number, colorants.data(), values.data())) return false;
  size_t n = 0;
  while (colorants[n]) ++n;
  colorants.resize(n + 1);
  values.resize(n + 1);
  return true;
}

int32_t ODL_TPipeColorConversion::Listen(void* sender, uint32_t event, void* data) {
  const int32_t answer = ODL_TPipe::Listen(sender, event, data);
  // A changed page device may bring other separation inks, so the keys are read again after the
  // base class has dealt with the event. The background is only marked as unpainted here; the
  // painting itself happens in JobStructure.
  if (answer == 0 && event == ODL_EVENT_PSET) {
    outputDefined_ = false;
    DefineOutputColorants();
    ReadSeparationKeys();
    backgroundPainted_ = false;
  }
  return answer;
}

// Preview entries are dropped in either mode. While converting, an output intent is replaced by
// the process the data is really converted to, since the incoming name describes the unconverted
// job. Values that are not passed on have to be disposed of here.
void ODL_TPipeColorConversion::JobInfo(const char* key, void* value, int32_t type) {
  if (key && std::strcmp(key, "PREVIEW") == 0) {
    ODL_DisposeTypedValue(value, type);
    return;
  }
  if (Converting() && key && std::strcmp(key, "OUTPUTINTENT") == 0 &&
      (type == ODL_TYPE_TEXT || type == ODL_TYPE_TEXT2)) {
    ODL_DisposeTypedValue(value, type);
    // A process link fixes its own destination, so the name is looked up from the link. If that
    // fails the entry is dropped rather than sent with the old name.
    if (options_.procLink[0] && options_.product[0]) {
      const char *source = nullptr, *destination = nullptr;
      if (TCMS_ProcLinkGetProcNames(options_.product, options_.procLink, &source, &destination) != 0 || !destination) {
        CCP_MESSAGE(ODL_LEVEL_ERROR,
                    "Could not determine the name of the destination process for process link \"%s\" in Lumivex "
                    "product \"%s\"",
                    options_.procLink, options_.product);
        return;
      }
      ODL_TPipe::JobInfo(key, const_cast<char*>(destination), ODL_TYPE_TEXT2);
      return;
    }
    ODL_TPipe::JobInfo(key, options_.destination, ODL_TYPE_TEXT2);
    return;
  }
  ODL_TPipe::JobInfo(key, value, type);
}

// The event goes downstream first, so the next stage has already begun the job or page when
// colorants and background arrive.
void ODL_TPipeColorConversion::JobStructure(const char* name, void* value, int32_t type) {
  ODL_TPipe::JobStructure(name, value, type);
  if (!Converting() || !name) return;
  if (std::strcmp(name, ODL_BEGINJOB) == 0) {
    CP_SetOption(processor_, "CONTROLLER", Environment() ? Environment()->Get(ODL_ENTRY_CONTROLLER) : nullptr,
                 kVURO_Object);
    // The processes are configured before the keys are read, because ReadSeparationKeys then binds
    // the source process to the new page ink set.
    ProcessOptions();
    ReadSeparationKeys();
    backgroundPainted_ = outputDefined_ = false;
  } else if (std::strcmp(name, ODL_BEGINPAGE) == 0) {
    outputDefined_ = false;
    DefineOutputColorants();
    if (options_.backgroundSimulation) PaintBackground();
  } else if (std::strcmp(name, ODL_ERASEPAGE) == 0 && options_.backgroundSimulation) {
    backgroundPainted_ = false;
    PaintBackground();
  }
}

// Fills the page with the simulated paper colour. The calls go through the pipe's own methods, so
// the fill is converted like ordinary artwork, and the graphics state is saved and restored around
// it.
void ODL_TPipeColorConversion::PaintBackground() {
  if (backgroundPainted_ || !InPage() || !next_) return;
  VURO_Object* device = ODL_TPipe::GetPageDevice();
  VURO_Object* dict = device ? VURO_PdGetDict(device) : nullptr;
  bool present;
  VURO_Object* size = KeyArray(dict, "PageSize", &present);
  double w = 0, h = 0;
  // Without a usable PageSize nothing is drawn and the flag stays clear, so a later event may try
  // again.
  if (!size || !NumberAt(size, 0, &w) || !NumberAt(size, 1, &h)) return;
  GstateSave();
  double m[6];
  SetMatrix(GetHWResolution(m));
  // Registration at 0 % becomes zero of every page ink and is converted to the paper's colour;
  // without a page ink set it gives the plain white of the output space.
  DefColorant(1, "$special", "Registration", nullptr);
  const int32_t c[2] = {1, 0};
  const double v[2] = {0, 0};
  SetColor(1, c, v);
  OverPrint(0);
  LineartHints hints{{0, 0, 0, 0}, 4, ODL_CONSUME_EO_FILL, ODL_REUSE_NEVER, 0, 1};
  const int32_t id = ObjectLineart(0, 0, 0, &hints);
  // A negative id means the object was refused. With 0 the path is drawn but there is no object to
  // flush afterwards.
  if (id >= 0) {
    Moveto(0, 0);
    Lineto(0, h);
    Lineto(w, h);
    Lineto(w, 0);
    ClosePath();
    Render(ODL_EO_FILL);
    if (id > 0) FlushObject(ODL_OBJ_LINEART, uint32_t(id));
  }
  GstateRestore();
  backgroundPainted_ = true;
}

// While converting, the input colorant is recorded only in this pipe's own state, where InkSetOf
// looks it up later. The next stage sees just the output colorants.
void ODL_TPipeColorConversion::DefColorant(int32_t index, const char* kind, const char* name,
                                           const ColorantAttributes* attributes) {
  if (!Converting()) return ODL_TPipe::DefColorant(index, kind, name, attributes);
  ODL_TBase::DefColorant(index, kind, name, attributes);
  DefineOutputColorants();
}

void ODL_TPipeColorConversion::DefColorantSimulation(int32_t index, const char* simulation, const char* const* names,
                                                     const double* values) {
  if (!Converting()) return ODL_TPipe::DefColorantSimulation(index, simulation, names, values);
  ODL_TBase::DefColorantSimulation(index, simulation, names, values);
}

// Halftones belong to the input colorants, which no longer exist after the conversion, so both
// calls are swallowed.
void ODL_TPipeColorConversion::DefHalftone(int32_t index, uint32_t halftone) {
  if (!Converting()) ODL_TPipe::DefHalftone(index, halftone);
}
void ODL_TPipeColorConversion::FlushHalftone(uint32_t halftone) {
  if (!Converting()) ODL_TPipe::FlushHalftone(halftone);
}
// Nothing is defined downstream while converting, yet the caller expects an id. The three GblDef
// methods for screens and thresholds share one counter, so their ids stay distinct.
uint32_t ODL_TPipeColorConversion::GblDefScreen(const char* name, double frequency, double angle, const char* spot) {
  if (!Converting()) return ODL_TPipe::GblDefScreen(name, frequency, angle, spot);
  return ++halftoneCounter_;
}
uint32_t ODL_TPipeColorConversion::GblDefSampledScreen(double frequency, double angle, int32_t kind, uint32_t width,
                                                       uint32_t height, const uint16_t* samples) {
  if (!Converting()) return ODL_TPipe::GblDefSampledScreen(frequency, angle, kind, width, height, samples);
  return ++halftoneCounter_;
}
uint32_t ODL_TPipeColorConversion::GblDefThresholds(uint32_t width, uint32_t height, uint32_t width2, uint32_t height2,
                                                    const uint16_t* thresholds) {
  if (!Converting()) return ODL_TPipe::GblDefThresholds(width, height, width2, height2, thresholds);
  return ++halftoneCounter_;
}

void ODL_TPipeColorConversion::DefColor(int32_t index, const int32_t* colorants, const double* values) {
  if (!Converting()) return ODL_TPipe::DefColor(index, colorants, values);
  // From the offer of an image until its colours are restored, the next stage holds the image's
  // own colours. A definition arriving from the producer in that time would overwrite them, so it
  // is ignored.
  if (imageColoursPending_ || !next_) return;
  ODL_TBase::DefColor(index, colorants, values);
  const Converted out = Convert(colorants, values);
  next_->DefColor(index, out.colorants, out.values);
}

void ODL_TPipeColorConversion::SetColor(int32_t number, const int32_t* colorants, const double* values) {
  if (!Converting()) return ODL_TPipe::SetColor(number, colorants, values);
  if (imageColoursPending_ || !next_) return;
  // The colour is recorded first, because Flatten below reads it back from that state.
  ODL_TBase::SetColor(number, colorants, values);
  std::vector<int32_t> c;
  std::vector<double> v;
  if (!Flatten(number, c, v)) return;
  // A colour made of a single $display colorant is kept in this pipe's state but not sent on.
  if (c.size() == 2 && Same(GetColorantFamily(c[0]), "$display")) return;
  const Converted out = Convert(c.data(), v.data());
  next_->SetColor(number, out.colorants, out.values);
}

// ---------------------------------------------------------------- shadings

ZRMColorConversionTransformer::ZRMColorConversionTransformer(int inputs, int outputs, ODL_TPipeColorConversion* pipe,
                                                             const std::vector<int32_t>& colorants)
    : ZRMTransformer(inputs, outputs),
      pipe_(pipe),
      inputRanges_(size_t(2 * inputs), 0.0),
      outputRanges_(size_t(2 * outputs), 0.0),
      colorants_(colorants) {
  // The ranges are pairs of lower and upper bound. Even entries stay 0 and odd ones become 1, so
  // two inputs give 0, 1, 0, 1.
  for (size_t i = 1; i < inputRanges_.size(); i += 2) inputRanges_[i] = 1;
  for (size_t i = 1; i < outputRanges_.size(); i += 2) outputRanges_[i] = 1;
  // InkSetOf walks the list up to a 0, so a list that comes without one, or empty, is completed
  // here.
  if (colorants_.empty() || colorants_.back() != 0) colorants_.push_back(0);
}

void ZRMColorConversionTransformer::Transform(const double* in, double* out) const {
  pipe_->TransformShadingColour(colorants_.data(), in, inputDimension_, out);
}

// Shadings use components from 0 to 1 while Convert works in percent: 0.25 goes in as 25, and a
// converted 60 comes out as 0.6. The list may name no more than n colorants, since each one reads
// a value.
void ODL_TPipeColorConversion::TransformShadingColour(const int32_t* colorants, const double* in, int32_t n,
                                                      double* out) {
  std::vector<double> percent(size_t(n) + 1, 0);
  for (int32_t k = 0; k < n; ++k) percent[size_t(k)] = in[k] * 100;
  const Converted converted = Convert(colorants, percent.data());
  for (int32_t k = 0; k < OutputComponents(); ++k) out[k] = converted.values[k] / 100;
}

// Takes over the caller's reference to the shading and returns one to the result. When no
// converted shading can be made, the original comes back with its reference untouched.
ZRMShading* ODL_TPipeColorConversion::ConvertShading(ZRMShading* shading) {
  if (!shading) return nullptr;
  const int32_t n = shading->GetNumberOfColorComponents();
  std::vector<int32_t> colorants;
  ZRMColorInfo info;
  if (n > 0 && FillColorInfo(n, info)) {
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t colorant = info.Find100PercentColorant(k);
      // Component k needs a colorant that colour k holds at 100 %. The list ends at the first
      // component without one, and the components after it do not affect the result.
      if (colorant == 0) break;
      colorants.push_back(colorant);
    }
  } else {
    CCP_MESSAGE(ODL_LEVEL_ERROR, "Color conversion: failed to obtain colors of a shading.");
  }
  // If the colours could not be determined this is the whole list, and Convert answers with white
  // for each point of the shading.
  colorants.push_back(0);
  ZRMShading* converted = nullptr;
  // An exception from the shading code is turned into a message here, so it does not pass through
  // the callers of the pipe.
  try {
    ZRMColorConversionTransformer transformer(n, OutputComponents(), this, colorants);
    ZRMShadingTransformVisitor visitor(transformer, false);
    shading->Accept(visitor);
    converted = visitor.TakeShading();
  } catch (const std::exception& e) {
    CCP_MESSAGE(ODL_LEVEL_ERROR, "Shading not converted: %s", e.what());
  }
  if (!converted) return shading;
  // The converted shading replaces the incoming one, so the reference that came with the call is
  // given up.
  ZRM_ShadingRelease(shading);
  return ZRM_ShadingAddRef(converted);
}

void ODL_TPipeColorConversion::SetShadingColor(ZRMShading* shading, const double m[6]) {
  if (!Converting() || !next_) return ODL_TPipe::SetShadingColor(shading, m);
  // A shading handed over without a counted reference gets one: the state keeps another.
  if (shading && shading->GetRefCount() <= 0) shading->AddRef();
  // The recorded state gets a reference of its own, because ConvertShading below uses up the one
  // that came in.
  ODL_TBase::SetShadingColor(ZRM_ShadingAddRef(shading), m);
  // The output colours must be set before the shading arrives, as its components now refer to
  // colours 1 to OutputComponents().
  SendOutputColours();
  next_->SetShadingColor(ConvertShading(shading), m);
}

int32_t ODL_TPipeColorConversion::ObjectShading(ZRMShading* shading) {
  if (!Converting() || !next_) return ODL_TPipe::ObjectShading(shading);
  SendOutputColours();
  return next_->ObjectShading(ConvertShading(shading));
}

// With UPDATETRANSPARENCYSETTINGS off, a converting pipe drops this call and the four after it
// completely: neither its own state nor the next stage sees the setting.
void ODL_TPipeColorConversion::BlendMode(int32_t mode) {
  if (!Converting() || options_.updateTransparency) ODL_TPipe::BlendMode(mode);
}
void ODL_TPipeColorConversion::AIS(int32_t flag) {
  if (!Converting() || options_.updateTransparency) ODL_TPipe::AIS(flag);
}
void ODL_TPipeColorConversion::SetSoftMask(const SoftMask* mask) {
  if (!Converting() || options_.updateTransparency) ODL_TPipe::SetSoftMask(mask);
}
void ODL_TPipeColorConversion::ConstantAlpha(double alpha) {
  if (!Converting() || options_.updateTransparency) ODL_TPipe::ConstantAlpha(alpha);
}
void ODL_TPipeColorConversion::OverPrint(int32_t flag) {
  if (!Converting() || options_.updateTransparency) ODL_TPipe::OverPrint(flag);
}

// The three kinds named here bypass the base class and go straight to the next stage. Without a
// next stage the body reference is released, the pointer cleared and 0 returned, so the caller
// must not release it again.
uint32_t ODL_TPipeColorConversion::GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) {
  if (kind && (std::strcmp(kind, "odlduosoftmask") == 0 || std::strcmp(kind, "odlduouncoloredform") == 0 ||
               std::strcmp(kind, "odlduouncoloredpattern") == 0)) {
    if (!next_) {
      if (body) {
        ODL_ConsumerRelease(*body);
        *body = nullptr;
      }
      return 0;
    }
    return next_->GblDefProc(kind, params, body);
  }
  const uint32_t id = ODL_TPipe::GblDefProc(kind, params, body);
  if (id != 0 && body && *body) {
    // The new body starts without colorant definitions, so they are sent once more for the drawing
    // that follows.
    outputDefined_ = false;
    DefineOutputColorants();
  }
  return id;
}

void ODL_TPipeColorConversion::Render(int32_t mode) {
  if (Converting()) {
    std::vector<int32_t> c;
    std::vector<double> v;
    // An object painted only with None must leave no marks. Converted as a colour it would have
    // all inks at zero and cover the page with the paper colour, so the object is sent without
    // rendering.
    if (Flatten(1, c, v) && c.size() == 2 && Same(GetColorantFamily(c[0]), "$technical") &&
        Same(GetColorantName(c[0]), "None"))
      mode = ODL_NO_RENDER;
  }
  ODL_TPipe::Render(mode);
}

// ---------------------------------------------------------------- digests

std::string ODL_TPipeColorConversion::Describe(int32_t colorant) const {
  const ODL_TColorantDef* def = ColorantDefinition(colorant);
  const ColorantAttributes a = def ? def->attributes : ColorantAttributes{0, 0};
  return std::string(Text(GetColorantFamily(colorant))) + "," + Text(GetColorantName(colorant)) + "," +
         Fixed(a.opacity) + "," + std::to_string(a.kind);
}

// Lists the settings that shape the converted result. An added option that influences colours
// belongs here too, or two different conversions of one image would share a name.
std::string ODL_TPipeColorConversion::SettingsText() const {
  return "[<" + std::to_string(options_.outputSpace) + "><" + std::to_string(options_.intent) + "><" +
         std::to_string(options_.blackOnBlack) + "><" + options_.product + "><" + options_.procLink + "><" +
         options_.source + "><" + options_.destination + ">]";
}

// Returns the MD5 value as 32 upper-case hexadecimal digits. The zero padding matters: byte 10 has
// to appear as "0A" to keep the length fixed.
std::string ODL_TPipeColorConversion::Digest(const std::string& text) const {
  MD5_CTX ctx;
  unsigned char digest[16];
  md5_init(&ctx);
  md5_update(&ctx, text.data(), text.size());
  md5_final(digest, &ctx);
  std::string hex;
  char b[3];
  for (unsigned char d : digest) {
    std::snprintf(b, sizeof b, "%02X", d);
    hex += b;
  }
  return hex;
}

// The colorant remap is not passed on. It goes into the name instead, so one file used with two
// remaps or two sets of options appears downstream under two names.
int32_t ODL_TPipeColorConversion::ObjectExternal(const char* name, const double* box, int32_t logicalPage,
                                                 int32_t physicalPage, const ColorantRemap* remap,
                                                 ExternalHints* hints) {
  if (!Converting()) return ODL_TPipe::ObjectExternal(name, box, logicalPage, physicalPage, remap, hints);
  // Declared outside the block because name points into it until the call below has returned.
  std::string extended;
  if (name && remap && remap->from && remap->to) {
    std::string text = "[";
    for (int i = 0; remap->from[i] && remap->to[i]; ++i)
      text += "<" + Describe(remap->from[i]) + "><" + Describe(remap->to[i]) + ">";
    text += "]" + SettingsText();
    extended = std::string(name) + "_CCP=" + Digest(text);
    name = extended.c_str();
  }
  return ODL_TPipe::ObjectExternal(name, box, logicalPage, physicalPage, nullptr, hints);
}

// ---------------------------------------------------------------- images

std::string ODL_TPipeColorConversion::ImageDigest(uint32_t planes, const OfferedDataMode*) {
  std::string text = "[";
  std::vector<int32_t> met;
  for (uint32_t i = 1; i <= planes; ++i) {
    std::vector<int32_t> c;
    std::vector<double> v;
    text += "{";
    if (Flatten(int32_t(i), c, v))
      for (size_t k = 0; c[k]; ++k) {
        text += "<" + Fixed(v[k]) + "%," + Describe(c[k]) + ">";
        met.push_back(c[k]);
      }
    text += "}";
  }
  text += "][";
  // Sorting and removing duplicates describes each colorant's simulation once, however many planes
  // use it.
  std::sort(met.begin(), met.end());
  met.erase(std::unique(met.begin(), met.end()), met.end());
  for (int32_t colorant : met) {
    text += "<";
    for (const char* space : {"process", "$display"}) {
      const char* const* names = GetColorantSimulationNames(colorant, space);
      const double* values = GetColorantSimulationValues(colorant, space);
      if (!names || !values) continue;
      text += std::string(space) + ":";
      for (int k = 0; names[k]; ++k) text += (k ? "," : "") + Fixed(values[k]) + "% " + names[k];
      break;
    }
    text += ">";
  }
  return text + "]" + SettingsText();
}

// Undoes the GstateSave made when an image's colours were sent. The flag makes it harmless to call
// twice, so the various exits can call it without checking.
void ODL_TPipeColorConversion::RestoreImageColours() {
  if (imageColoursPending_ && next_) next_->GstateRestore();
  imageColoursPending_ = false;
}

// Allocates one line per input plane plus the working rows; rowLength_ must already be set. If
// memory runs out, the saved colours downstream are restored and the caller has to refuse the
// image.
bool ODL_TPipeColorConversion::ClaimRowBuffers(uint32_t planes, const char* label) {
  try {
    planeBuffers_.resize(planes);
    for (auto& b : planeBuffers_) b.resize(size_t(rowLength_));
    // Stands in for page inks that the image does not contain.
    zeroPlane_.assign(size_t(rowLength_), 0);
    // Five bytes per pixel cover the largest output, four CMYK components plus alpha; 1000 columns
    // need 5000 bytes.
    outputRow_.resize(size_t(rowLength_) * 5);
  } catch (const std::bad_alloc&) {
    CCP_MESSAGE(ODL_LEVEL_ERROR, "Unable to claim enough memory to color convert image. Image <%s> skipped.", label);
    RestoreImageColours();
    return false;
  }
  return true;
}

// Chooses how an image is converted. Indexed images and masks go on unchanged because their
// colours are converted in DefColor; the rest goes through a converted palette or through
// conversion of the samples. The producer may offer the same image repeatedly with a rising
// request number.
int32_t ODL_TPipeColorConversion::ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6],
                                              uint32_t planes, uint32_t request, uint32_t instance,
                                              const OfferedDataMode* offered, RequestedDataMode* requested,
                                              const ImageHints* hints) {
  if (!Converting())
    return ODL_TPipe::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
  const char* label = hints && hints->masterFile ? hints->masterFile : name ? name : "unknown";
  if (!next_ || !offered) return ODL_RefuseImage;
  if (request >= kMaxRequests) {
    CCP_MESSAGE(ODL_LEVEL_ERROR, "Too many image requests.  Image <%s> skipped.", label);
    return ODL_RefuseImage;
  }
  // Request 0 starts a new image, so the shift between the producer's request numbers and those
  // seen downstream starts again at zero.
  if (request == 0) {
    requestOffset_ = 0;
    anotherInstance_ = false;
  }
  std::string extended;
  if (name) {
    // The converted image differs from the original, so its name gets a digest of everything that
    // influences the conversion.
    extended = std::string(name) + "_CCP=" + Digest(ImageDigest(planes, offered));
    name = extended.c_str();
  }
  // Binary passes data through untouched until PixelPath sets this again.
  convertData_ = false;
  switch (type) {
    case ODL_INDEXED:
    case ODL_IMAGE_MASK:
      return ODL_TPipe::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
    case ODL_SINGLE_TONE:
    case ODL_COPYDOT:
      if (planes == 1 && offered->bitsPerSample == 1)
        return ODL_TPipe::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
      // These images have few enough sample values to convert a table instead of the pixels:
      // twelve one-bit planes give 4096 combinations. An image with alpha can't go this way.
      if ((planes == 1 && offered->alpha == ODL_ALPHA_NONE) ||
          (planes >= 2 && planes <= 12 && offered->bitsPerSample == 1 && offered->alpha == ODL_ALPHA_NONE))
        return PalettePath(id, name, type, m, planes, request, instance, offered, requested, hints, label);
      return PixelPath(id, name, type, m, planes, request, instance, offered, requested, hints, label);
    default:
      CCP_MESSAGE(ODL_LEVEL_ERROR, "The colorconversionpipe got an image of unknown ODL image type. Image skipped.");
      return ODL_RefuseImage;
  }
}

// Offers the converted image to the next stage and settles its requests here where possible. The
// next stage sees request + requestOffset_. Each extra offer made here adds 1; each question this
// pipe asks the producer on its own subtracts 1. If the pipe asks at request 0, the producer's
// request 1 therefore arrives downstream as 0.
int32_t ODL_TPipeColorConversion::OfferDownstream(uint32_t id, const char* name, int32_t type, const double m[6],
                                                  uint32_t planes, uint32_t request, uint32_t instance,
                                                  const OfferedDataMode& offer,
                                                  const RequestedDataMode* producerRequest,
                                                  RequestedDataMode* downstream, const ImageHints* hints, bool pixel) {
  ImageHints bare = hints ? *hints : ImageHints{0, 0, 0, nullptr, nullptr};
  // The files named in the hints hold the unconverted image, so the next stage must not get to
  // know them.
  bare.masterFile = nullptr;
  bare.planeFiles = nullptr;
  OfferedDataMode current = offer;
  for (uint32_t round = 0; round < kMaxRequests; ++round) {
    *downstream = producerRequest ? *producerRequest : ODL_DefaultRequestedMode(current);
    downstream->organisation = current.organisation;
    // The producer's plane selection refers to input planes and has no meaning for the converted
    // ones.
    downstream->planesOfInterest = nullptr;
    const int32_t answer = next_->ObjectImage(id, name, type, m, planes, uint32_t(int32_t(request) + requestOffset_),
                                              instance, &current, downstream, hints ? &bare : nullptr);
    // Acceptance and refusal both end the negotiation; requests are the codes below
    // ODL_RefuseImage.
    if (answer >= ODL_RefuseImage) return answer;
    // For a palette image only a change of resolution has to be answered by the producer. Other
    // requests are met with a repeated offer until the next stage accepts, refuses or the rounds
    // run out.
    if (!pixel) {
      if (answer == ODL_RequestSubOrSuperSampling) return answer;
      ++requestOffset_;
      continue;
    }
    switch (answer) {
      case ODL_RequestSimplifyColorantsInColors:
      case ODL_RequestSimplifyColorantPercentages:
      case ODL_RequestOneColorantPerColor:
      case ODL_RequestPlanesOfInterest:
        // The converted image already has one output colorant at 100 % per plane, so there is
        // nothing to change and it is simply offered again.
        ++requestOffset_;
        break;
      case ODL_RequestDataOrganisationChange:
        ++requestOffset_;
        // The pipe converts row by row, so it can deliver pixel- or line-interleaved data but not
        // whole planes; a wish for planes gets the same offer again.
        if (downstream->organisation != ODL_PLANE_INTERLEAVED) {
          current.organisation = outputOrganisation_ = downstream->organisation;
          // Keeps the chosen layout when the producer offers the image once more, where PixelPath
          // would otherwise return to the input's layout.
          outputOrganisationForced_ = true;
        }
        break;
      default:  // -11, -7, -6, -4, -3
        // The remaining requests need the producer. Without a structure to pass them on, the offer
        // is repeated instead.
        if (producerRequest) return answer;
        ++requestOffset_;
        break;
    }
  }
  return ODL_RefuseImage;
}

// Replaces the image by an indexed one with a single plane: each possible sample value becomes a
// colour, converted here and defined downstream. The sample data itself then passes through Binary
// unchanged.
int32_t ODL_TPipeColorConversion::PalettePath(uint32_t id, const char* name, int32_t, const double m[6],
                                              uint32_t planes, uint32_t request, uint32_t instance,
                                              const OfferedDataMode* offered, RequestedDataMode* requested,
                                              const ImageHints* hints, const char* label) {
  inputPlanes_ = 1;
  // The bits of one pixel must lie next to each other to be read as one index, so several planes
  // have to arrive pixel-interleaved.
  if (offered->organisation != ODL_PIXEL_INTERLEAVED && planes > 1) {
    if (!requested) return ODL_RefuseImage;
    requested->organisation = ODL_PIXEL_INTERLEAVED;
    --requestOffset_;
    return ODL_RequestDataOrganisationChange;
  }
  // Four one-bit planes become one plane of 4-bit indices with 16 colours.
  const uint32_t bits = planes == 1 ? offered->bitsPerSample : planes;
  // Run-length data has no sample values to convert: ask for plain samples instead.
  if (offered->dataType == ODL_RLE || offered->dataType == ODL_RLE_INVERTED || bits > 16 || bits == 0) {
    if (requested && bits <= 16 && bits > 0 && !requestsMade_[5]) {
      requestsMade_[5] = true;
      requested->dataType = ODL_BASIC;
      --requestOffset_;
      return ODL_RequestDataTypeChange;
    }
    if (bits > 16 || bits == 0)
      CCP_MESSAGE(ODL_LEVEL_ERROR, "Cannot handle images with %u bits per sample. Image <%s> skipped.", bits, label);
    else
      CCP_MESSAGE(ODL_LEVEL_ERROR, "Cannot handle images with DataType %d. Image <%s> skipped.", offered->dataType,
                  label);
    return ODL_RefuseImage;
  }
  // The image may be offered several times, but the state downstream is saved just once for it.
  if (!imageColoursPending_) {
    next_->GstateSave();
    imageColoursPending_ = true;
  }
  std::vector<std::vector<int32_t>> colours(planes);
  std::vector<std::vector<double>> values(planes);
  for (uint32_t k = 0; k < planes; ++k) {
    const int32_t number = offered->colorIndex ? int32_t(offered->colorIndex[k]) : int32_t(k + 1);
    if (!Flatten(number, colours[k], values[k])) {
      CCP_MESSAGE(ODL_LEVEL_ERROR, "Could not determine the colorants in an image. Image <%s> skipped.", label);
      RestoreImageColours();
      return ODL_RefuseImage;
    }
  }
  const bool saved = imageColoursPending_;
  imageColoursPending_ = false;  // the pipe's own DefColor below must reach downstream
  if (planes == 1) {
    double e = 0, f = 1;
    if (offered->dataType == ODL_BASIC_INVERTED) e = 1, f = 0;
    if (offered->dataType == ODL_REDUCED) e = -1.0 / 254, f = 1;
    if (offered->dataType == ODL_REDUCED_INVERTED) e = 1, f = -1.0 / 254;
    const double levels = std::ldexp(1.0, int(bits));
    std::vector<double> v(values[0].size(), 0);
    // Sample value j uses colour j + 1, as colours are numbered from 1.
    for (uint32_t j = 0; j < uint32_t(levels); ++j) {
      // For ODL_REDUCED data sample 0 works out at about -0.39 percent; the lower bound of 0 keeps
      // such a value out of the conversion.
      for (size_t k = 0; colours[0][k]; ++k) v[k] = std::max(0.0, (f - e) * values[0][k] * j / levels + 100 * e);
      const Converted out = Convert(colours[0].data(), v.data());
      next_->DefColor(int32_t(j + 1), out.colorants, out.values);
    }
  } else {
    // The union of the colorants of the planes, in order of first appearance; mix holds one
    // percentage for each.
    std::vector<int32_t> list;
    for (const auto& c : colours)
      for (size_t k = 0; c[k]; ++k)
        if (std::find(list.begin(), list.end(), c[k]) == list.end()) list.push_back(c[k]);
    list.push_back(0);
    std::vector<double> mix(list.size(), 0);
    for (uint32_t i = 0; i < (1u << planes); ++i) {
      std::fill(mix.begin(), mix.end(), 0.0);
      for (uint32_t p = 0; p < planes; ++p) {
        // The first plane supplies the highest bit. With three planes, i = 5 is binary 101 and
        // combines planes 0 and 2; the result becomes colour 6.
        if (!(i & (1u << (planes - 1 - p)))) continue;
        for (size_t k = 0; colours[p][k]; ++k) {
          const size_t at = size_t(std::find(list.begin(), list.end(), colours[p][k]) - list.begin());
          // Where two planes print the same colorant, the larger value counts instead of the sum.
          mix[at] = std::max(mix[at], values[p][k]);
        }
      }
      const Converted out = Convert(list.data(), mix.data());
      next_->DefColor(int32_t(i + 1), out.colorants, out.values);
    }
  }
  imageColoursPending_ = saved;
  OfferedDataMode offer = *offered;
  offer.bitsPerSample = bits;
  offer.organisation = ODL_PIXEL_INTERLEAVED;
  offer.colorIndex = nullptr;
  RequestedDataMode downstream{};
  const int32_t answer =
      OfferDownstream(id, name, ODL_INDEXED, m, 1, request, instance, offer, requested, &downstream, hints, false);
  // The wishes of the next stage are handed to the producer, except for the layout and plane
  // selection, which are a matter between the producer and this pipe.
  if (requested) {
    const uint32_t* own = requested->planesOfInterest;
    *requested = downstream;
    requested->organisation = ODL_PIXEL_INTERLEAVED;
    requested->planesOfInterest = own;
  } else if (downstream.anotherInstance) {
    CCP_MESSAGE(ODL_LEVEL_ERROR, "ODL request can't be passed on");
  }
  if (answer >= 0) {
    rowLength_ = offered->columns;
    if (!ClaimRowBuffers(1, label)) return ODL_RefuseImage;
    // If the image is to be delivered again, EndObjectImage keeps the palette downstream in place.
    anotherInstance_ = requested && requested->anotherInstance;
  } else if (answer == ODL_RefuseImage || answer == ODL_RequestSubOrSuperSampling) {
    // A change of resolution leads to a new offer, which saves the state again; until then the
    // next stage gets its old colours back.
    RestoreImageColours();
  }
  return answer;
}

// Converts the samples themselves. The producer is asked step by step for a form the pipe can
// read: one colorant at 100 % per plane, line-interleaved, plain 8-bit samples. After each
// question it offers the image again and the checks start from the top.
int32_t ODL_TPipeColorConversion::PixelPath(uint32_t id, const char* name, int32_t type, const double m[6],
                                            uint32_t planes, uint32_t request, uint32_t instance,
                                            const OfferedDataMode* offered, RequestedDataMode* requested,
                                            const ImageHints* hints, const char* label) {
  if (request == 0) {
    std::fill(std::begin(requestsMade_), std::end(requestsMade_), false);
    previewRequests_ = 0;
    outputOrganisationForced_ = false;
  }
  // Each kind of question may be asked once per image; needing it a second time means the producer
  // did not comply, and the image is refused. The offset drops by 1 because the next stage has not
  // seen this offer.
  auto ask = [&](int32_t code) {
    const int slot = RequestSlot(code);
    if (requestsMade_[slot]) {
      CCP_MESSAGE(ODL_LEVEL_ERROR, "The ColorConversionPipe failed to convert an image. Image <%s> skipped.", label);
      return int32_t(ODL_RefuseImage);
    }
    requestsMade_[slot] = true;
    --requestOffset_;
    return code;
  };
  inputPlanes_ = int32_t(planes);
  inputOrganisation_ = offered->organisation;
  if (!outputOrganisationForced_) outputOrganisation_ = offered->organisation;
  alpha_ = offered->alpha != ODL_ALPHA_NONE;
  // Alpha is the last plane and carries no colorant.
  const uint32_t colourPlanes = alpha_ ? planes - 1 : planes;
  if (colourPlanes == 0) return ODL_RefuseImage;
  // Image colours: one colorant at 100 % per plane, no colorant twice.
  std::vector<int32_t> list;
  std::vector<bool> interest(colourPlanes, true);
  int32_t code = 0;
  for (uint32_t k = 0; k < colourPlanes && code == 0; ++k) {
    const int32_t number = offered->colorIndex ? int32_t(offered->colorIndex[k]) : int32_t(k + 1);
    std::vector<int32_t> c;
    std::vector<double> v;
    if (!Flatten(number, c, v) || c.size() < 2) {
      CCP_MESSAGE(ODL_LEVEL_ERROR, "Could not determine the colorants in an image. Image <%s> skipped.", label);
      return ODL_RefuseImage;
    }
    if (c.size() > 2) {
      code = ODL_RequestOneColorantPerColor;
      break;
    }
    if (v[0] != 100) {
      code = ODL_RequestSimplifyColorantPercentages;
      break;
    }
    // Planes of None print nothing. They are marked for removal and do not count as duplicates of
    // each other.
    if (Same(GetColorantFamily(c[0]), "$technical") && Same(GetColorantName(c[0]), "None")) interest[k] = false;
    for (size_t j = 0; j < list.size(); ++j)
      if (interest[j] && interest[k] && ColorantCompare(list[j], c[0]) == 0)
        code = ODL_RequestSimplifyColorantsInColors;
    list.push_back(c[0]);
  }
  if (code != 0) return ask(code);
  const size_t kept = size_t(std::count(interest.begin(), interest.end(), true));
  if (kept == 0) return ODL_RefuseImage;
  if (kept < colourPlanes) {
    if (!requested) return ODL_RefuseImage;
    // Kept planes are numbered from 1 in their order and 0 means drop: Cyan, None, Black and alpha
    // give 1, 0, 2, 3. The list is a member because the producer reads it through requested after
    // this method has returned.
    planesOfInterest_.assign(planes, 0);
    uint32_t position = 0;
    for (uint32_t k = 0; k < colourPlanes; ++k)
      if (interest[k]) planesOfInterest_[k] = ++position;
    if (alpha_) planesOfInterest_[planes - 1] = ++position;
    requested->planesOfInterest = planesOfInterest_.data();
    return ask(ODL_RequestPlanesOfInterest);
  }
  if (type == ODL_COPYDOT || (planes > 12 && offered->bitsPerSample == 1)) {
    // Copy-dot data is not converted itself: the producer is asked (twice at most) for a preview
    // at 0.75 device units per sample over the image's extent, which is then converted.
    const char* output = OutputName();
    if (!output) {
      CCP_MESSAGE(ODL_LEVEL_ERROR, "Unknown output colorspace. Image <%s> skipped.", label);
      return ODL_RefuseImage;
    }
    if (requested && previewRequests_ < 2) {
      static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
      double hw[6], toDevice[6], t[6];
      ODL_InvertMatrix(toDevice, GetHWResolution(hw));
      ODL_ConcatMatrix(t, m ? m : kIdentity, GetMatrix());
      ODL_ConcatMatrix(t, t, toDevice);
      const double extent[2] = {std::hypot(t[0], t[1]) * offered->columns, std::hypot(t[2], t[3]) * offered->rows};
      auto samples = [](uint32_t offeredCount, double length) {
        // A length of 300 asks for 400 samples. If the image offers only 350, those 350 are used,
        // so the preview never has more samples than the image.
        const double wanted = std::ceil(length / 0.75);
        return wanted < double(offeredCount) ? uint32_t(std::max(wanted, 0.0)) : offeredCount;
      };
      requested->columns = samples(offered->columns, extent[0]);
      requested->rows = samples(offered->rows, extent[1]);
      requested->resamplingDelta = 300;
      // The first attempt does not ask for expensive resampling; only the second one does. The
      // count also selects the message given once a preview arrives.
      requested->expensiveResampling = previewRequests_ == 1;
      ++previewRequests_;
      --requestOffset_;
      return ODL_RequestSubOrSuperSampling;
    }
    CCP_MESSAGE(ODL_LEVEL_ERROR, "Cannot convert CopyDot images to %s (no preview). Image <%s> skipped.", output,
                label);
    return ODL_RefuseImage;
  }
  if (previewRequests_ == 1)
    CCP_MESSAGE(1, "Using existing preview for colorconversion of CopyDot image <%s>", label);
  else if (previewRequests_ == 2)
    CCP_MESSAGE(1, "Calculating preview for colorconversion of CopyDot image <%s>", label);
  const int32_t organisation = offered->organisation;
  // ConvertRow expects the bytes of one plane's line side by side. Line-interleaved data has this
  // form, and so does a single plane of pixels.
  if (organisation != ODL_LINE_INTERLEAVED && !(organisation == ODL_PIXEL_INTERLEAVED && planes == 1)) {
    if (requested && !requestsMade_[4]) {
      requested->organisation = ODL_LINE_INTERLEAVED;
      return ask(ODL_RequestDataOrganisationChange);
    }
    // Interleaved pixels of several planes cannot be read plane by plane: refused as well.
    CCP_MESSAGE(ODL_LEVEL_ERROR, "Cannot handle images with DataOrganisation %d. Image <%s> skipped.", organisation,
                label);
    return ODL_RefuseImage;
  }
  if (offered->dataType != ODL_BASIC) {
    if (requested && !requestsMade_[5]) {
      requested->dataType = ODL_BASIC;
      return ask(ODL_RequestDataTypeChange);
    }
    CCP_MESSAGE(ODL_LEVEL_ERROR, "Cannot handle images with DataType %d. Image <%s> skipped.", offered->dataType,
                label);
    return ODL_RefuseImage;
  }
  // The data path reads one byte per sample.
  if (offered->bitsPerSample != 8) {
    CCP_MESSAGE(ODL_LEVEL_ERROR, "Cannot handle images with DataType %d and %u bits per sample. Image <%s> skipped.",
                offered->dataType, offered->bitsPerSample, label);
    return ODL_RefuseImage;
  }
  list.push_back(0);
  // The percentages are only there because InkSetOf wants them; just the returned ink set matters,
  // and the converted values are ignored.
  std::vector<double> full(list.size(), 100), ignored;
  imageInkSet_ = InkSetOf(list.data(), full.data(), &ignored);
  if (imageInkSet_ == 0) return ODL_RefuseImage;
  // Entry j names the input plane that feeds ink j of the source ink set, or -1 for none. With
  // page inks Cyan, Magenta, Yellow, Black, Spot and an image of Black and Spot the map is -1, -1,
  // -1, 0, 1.
  planeMap_.clear();
  if (!pageInkSet_) {
    for (uint32_t k = 0; k < colourPlanes; ++k) planeMap_.push_back(int32_t(k));
  } else {
    for (size_t k = 0; list[k]; ++k) {
      const char* book = GetColorantFamily(list[k]);
      const char* ink = GetColorantName(list[k]);
      if (Same(book, "$technical") && Same(ink, "None")) continue;
      bool known = false;
      for (size_t j = 0; j < pageNames_.size(); ++j) known |= pageBooks_[j] == Text(book) && pageNames_[j] == Text(ink);
      // An ink missing from the page set would have no place in the map and its plane would be
      // lost, so the whole image is refused.
      if (!known) {
        CCP_MESSAGE(ODL_LEVEL_ERROR,
                    "Image has colorant <%s>/<%s> which is not mentioned in PageDevice.  Image <%s> skipped.",
                    Text(ink), Text(book), label);
        return ODL_RefuseImage;
      }
    }
    for (size_t j = 0; j < pageNames_.size(); ++j) {
      int32_t from = -1;
      for (size_t k = 0; list[k] && from < 0; ++k)
        if (pageBooks_[j] == Text(GetColorantFamily(list[k])) && pageNames_[j] == Text(GetColorantName(list[k])))
          from = int32_t(k);
      planeMap_.push_back(from);
    }
  }
  convertData_ = true;
  if (!imageColoursPending_) {
    next_->GstateSave();
    imageColoursPending_ = true;
  }
  // Planes 1 to OutputComponents() of the converted image refer to these colours through
  // colorIndex_.
  SendOutputColours();
  const int32_t outputs = OutputComponents();
  colorIndex_.clear();
  for (int32_t k = 1; k <= outputs; ++k) colorIndex_.push_back(uint32_t(k));
  OfferedDataMode offer = *offered;
  offer.organisation = outputOrganisation_;
  offer.colorIndex = colorIndex_.data();
  RequestedDataMode downstream{};
  const int32_t answer = OfferDownstream(id, name, type, m, uint32_t(outputs) + (alpha_ ? 1 : 0), request, instance,
                                         offer, requested, &downstream, hints, true);
  // The next stage's wishes go to the producer, but with the input's layout restored: the producer
  // must keep delivering lines even if the next stage chose pixels.
  if (requested) {
    const uint32_t* own = requested->planesOfInterest;
    *requested = downstream;
    requested->organisation = inputOrganisation_;
    requested->planesOfInterest = own;
  } else if (downstream.anotherInstance) {
    CCP_MESSAGE(ODL_LEVEL_ERROR, "ODL request can't be passed on");
  }
  if (answer < 0) {
    convertData_ = false;
    // After any other request the producer offers the image again, so the output colours stay in
    // place downstream.
    if (answer == ODL_RefuseImage) RestoreImageColours();
    return answer;
  }
  // Must be set before the buffers are claimed, as their size depends on it. The two counters
  // after it let Binary start at the beginning of a row.
  rowLength_ = offered->columns;
  currentPlane_ = 0;
  filled_ = 0;
  if (!ClaimRowBuffers(planes, label)) {
    convertData_ = false;
    return ODL_RefuseImage;
  }
  conversionFailed_ = false;
  anotherInstance_ = requested && requested->anotherInstance;
  return answer;
}

// Converts one row and sends it on. sources holds one line per ink of the source set, in planeMap_
// order, followed by the alpha line.
void ODL_TPipeColorConversion::ConvertRow(const uint8_t* const* sources) {
  const int32_t outputs = OutputComponents();
  const size_t row = size_t(rowLength_);
  std::vector<uint8_t*> targets(static_cast<size_t>(outputs));
  const bool pixel = outputOrganisation_ == ODL_PIXEL_INTERLEAVED;
  const int32_t stride = pixel ? outputs + (alpha_ ? 1 : 0) : 1;
  // For pixel output the components start one byte apart and advance by stride; otherwise each
  // component gets its own line. RGB with alpha has a stride of 4.
  for (int32_t k = 0; k < outputs; ++k) targets[size_t(k)] = outputRow_.data() + (pixel ? size_t(k) : size_t(k) * row);
  const int32_t source = pageInkSet_ ? pageInkSet_ : imageInkSet_;
  if (CP_ConvertPlanes(processor_, source, sources, 1, OutputInkSet(), targets.data(), stride, int32_t(rowLength_)) !=
      0) {
    CCP_MESSAGE(ODL_LEVEL_LINK,
                "The colorconversionpipe encountered an error during 'convertpix' (destination ink set ID = %d)",
                OutputInkSet());
    // The image is ended downstream at once. The flag then makes Binary drop further data and
    // stops EndObjectImage from ending it a second time.
    conversionFailed_ = true;
    next_->EndObjectImage();
    return;
  }
  if (alpha_) {
    const uint8_t* alpha = sources[planeMap_.size()];
    // Alpha is copied unconverted behind the colour components. For RGB and a row of 100, pixel 2
    // has its alpha at byte 11 in pixel layout and at byte 302 in line layout.
    for (size_t i = 0; i < row; ++i)
      outputRow_[pixel ? i * size_t(stride) + size_t(outputs) : size_t(outputs) * row + i] = alpha[i];
  }
  next_->Binary(int64_t(size_t(outputs + (alpha_ ? 1 : 0)) * row), outputRow_.data());
}

// Accepts blocks of any length. Complete rows are converted straight from the caller's memory and
// the rest is collected line by line. With 4 planes of 1000 columns, a block of 9000 bytes gives
// two direct rows and leaves plane 0 of the third filled.
void ODL_TPipeColorConversion::Binary(int64_t length, const void* data) {
  if (!Converting() || !convertData_) return ODL_TPipe::Binary(length, data);
  if (conversionFailed_ || !next_ || !data || length <= 0 || rowLength_ <= 0) return;
  const auto* at = static_cast<const uint8_t*>(data);
  int64_t left = length;
  const int64_t whole = int64_t(inputPlanes_) * rowLength_;
  std::vector<const uint8_t*> sources(planeMap_.size() + 1);
  // Points each ink at its line, either in the incoming block or in the collected buffers, and at
  // the zero line where the image lacks the ink. The pointers hold only for the ConvertRow call.
  auto feed = [&](const uint8_t* rowStart, bool inPlace) {
    for (size_t i = 0; i < planeMap_.size(); ++i) {
      const int32_t p = planeMap_[i];
      sources[i] = p < 0     ? zeroPlane_.data()
                   : inPlace ? rowStart + int64_t(p) * rowLength_
                             : planeBuffers_[size_t(p)].data();
    }
    // The last input plane is always entered here, but ConvertRow reads it only when the image has
    // alpha.
    sources[planeMap_.size()] =
        inPlace ? rowStart + int64_t(inputPlanes_ - 1) * rowLength_ : planeBuffers_[size_t(inputPlanes_ - 1)].data();
    ConvertRow(sources.data());
  };
  while (left > 0 && !conversionFailed_) {
    // The direct way is open only at a row boundary; with a row partly collected, the next bytes
    // belong to that row.
    if (currentPlane_ == 0 && filled_ == 0 && left >= whole) {
      feed(at, true);
      at += whole;
      left -= whole;
      continue;
    }
    const int64_t take = std::min(left, rowLength_ - filled_);
    std::memcpy(planeBuffers_[size_t(currentPlane_)].data() + filled_, at, size_t(take));
    at += take;
    left -= take;
    filled_ += take;
    // The block is used up in the middle of a line. currentPlane_ and filled_ keep the position
    // for the next call.
    if (filled_ < rowLength_) break;
    filled_ = 0;
    if (++currentPlane_ < inputPlanes_) continue;
    currentPlane_ = 0;
    feed(nullptr, false);
  }
}

void ODL_TPipeColorConversion::EndObjectImage() {
  // A failed conversion has ended the image downstream already.
  if (!(convertData_ && conversionFailed_)) ODL_TPipe::EndObjectImage();
  convertData_ = false;
  conversionFailed_ = false;
  // The colours go back only after the image has ended downstream, and not while another delivery
  // of the same image is still expected.
  if (imageColoursPending_ && !anotherInstance_) RestoreImageColours();
}
