// The options of the PDF producer: the record and its table, the defaults of Reset, the checks
// of SetOption, and the container options DEFAULTHALFTONE, TRANSFORM, COLORMGT, PATTERNMATRIX
// with the integer shorthand PAGE.
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "odl/odl_keys.h"
#include "odl/odlp_pdfclass.h"
#include "odl/twm_colorconvertor.h"
#include "odlppdf_utils.h"
#include "pdfdict.h"
#include "reuse/pfs_path.h"
#include "vuro/array_baseclass.h"

namespace {

// Keeps the options of the producer and takes new values for them. Defaults and outside values
// both go through Option, which picks out the container options and the PAGE shorthand and hands
// other names to StoreRecordOption. That method writes into options_ by the table kPDFOptions and
// passes names the table lacks to the base class. Container options are walked by their own
// methods, which fill options_, the halftone map or the colour convertor. Each change of the
// halftone map raises defaultHalftonesVersion_, so a reader can see that it changed.
constexpr const char* kModule = "odlp_pdfoptions";

// The casts narrow the offset to 16 unsigned bits and the size to 16 signed bits, so a field must
// start below byte 65536 and be smaller than 32768 bytes, or the numbers wrap silently.
#define PDF_OPT(name, kind, field, lower, upper)                                   \
  {                                                                                \
    name, kind, 0, static_cast<uint16_t>(offsetof(PDFProducerOptions_t, field)),   \
        static_cast<int16_t>(sizeof(PDFProducerOptions_t::field)), 0, lower, upper \
  }
// The upper bound is one less than the array and leaves room for the closing zero: a field of 256
// bytes takes 255 characters.
#define PDF_TEXT(name, field) PDF_OPT(name, kVURO_StringCopy, field, 0, sizeof(PDFProducerOptions_t::field) - 1)

const VURO_Option kPDFOptions[] = {
    PDF_TEXT("INFILE", infile),
    PDF_TEXT("JOBDIR", jobdir),
    PDF_TEXT("PAGELIST", pagelist),
    PDF_OPT("EMBEDDED", kVURO_Boolean, embedded, 0, 0),
    PDF_OPT("NONPRINTABLE", kVURO_Boolean, nonprintable, 0, 0),
    PDF_OPT("PHYSICALPAGESELECTION", kVURO_Boolean, physicalPageSelection, 0, 0),
    PDF_OPT("SCREEN", kVURO_Integer, screen, 0, 2),
    PDF_TEXT("SCREENFILTER", screenFilter),
    PDF_OPT("MAKECOMPOSITE", kVURO_Boolean, makeComposite, 0, 0),
    PDF_TEXT("PDFAUTHORISATION", authorisation),
    PDF_OPT("FORCEREUSEIDINONEPAGE", kVURO_Boolean, forceReuseIdInOnePage, 0, 0),
    PDF_OPT("USEOUTPUTINTENT", kVURO_Integer, useOutputIntent, 0, 1),
    PDF_OPT("SETDOCUMENTPROFILE", kVURO_Integer, setDocumentProfile, 0, 2),
    PDF_TEXT("SUBSTITUTEFONT", substituteFont),
    PDF_TEXT("SUBSTITUTEFONTJ", substituteFontJ),
    PDF_OPT("HSCALE", kVURO_Double, hscale, 0, 0),
    PDF_OPT("VSCALE", kVURO_Double, vscale, 0, 0),
    PDF_OPT("ROTATE", kVURO_Double, rotate, 0, 0),
    PDF_OPT("HTRANSLATE", kVURO_Double, htranslate, 0, 0),
    PDF_OPT("VTRANSLATE", kVURO_Double, vtranslate, 0, 0),
    PDF_OPT("MAXIMUMSUPPORTEDPDFNVERSION", kVURO_Integer, maximumSupportedPDFNVersion, 0, 1000),
    PDF_OPT("TRANSLATEBYLLOFTRIMBOX", kVURO_Boolean, translateByLLOfTrimBox, 0, 0),
    PDF_TEXT("IMGDIR", imgDir),
    PDF_TEXT("OUTPUTNAME", outputName),
    PDF_OPT("EXTRACTJPEG", kVURO_Boolean, extractJpeg, 0, 0),
    PDF_OPT("THROWEXCEPTIONS", kVURO_Boolean, throwExceptions, 0, 0),
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};
#undef PDF_TEXT
#undef PDF_OPT

enum SpecialOption { kDefaultHalftone, kTransform, kColorMgt, kPatternMatrix };
struct SpecialName {
  const char* name;
  SpecialOption option;
};
const SpecialName kSpecialOptions[] = {
    {"DEFAULTHALFTONE", kDefaultHalftone}, {"TRANSFORM", kTransform},   {"COLORMGT", kColorMgt},
    {"PATTERNMATRIX", kPatternMatrix},     {nullptr, kDefaultHalftone},
};

bool IsContainerKind(int32_t type) { return type == ODL_TYPE_OBJECT || type == ODL_TYPE_OBJECT_GIVEN; }
// VURO_ArGetAt reads dictionaries by position too, so being an Array does not rule out being a
// Dict. Where a plain array is wanted, callers test for IsArray without IsDict.
bool IsDict(VURO_Object* o) { return o && VURO_IsA(o, "Dict"); }
bool IsArray(VURO_Object* o) { return o && VURO_IsA(o, "Array"); }

// The text of a dictionary key that is a string or a name; null otherwise.
const char* KeyText(VURO_Object* dict, int32_t index) {
  // The pointer is returned without a copy, so a caller must be done with the text, or have copied
  // it, before the container is disposed of.
  void* key = nullptr;
  int32_t kind = kVURO_Null;
  if (VURO_DiGetSymbol(dict, &key, &kind, index) != 0 || !key) return nullptr;
  if (kind != kVURO_String && kind != kVURO_StringCopy) return nullptr;
  return static_cast<const char*>(key);
}

// Integers are widened, so 45 and 45.0 read the same. On false, *out keeps what it held.
bool CellNumber(VURO_Object* array, int32_t index, double* out) {
  void* value = nullptr;
  int32_t kind = kVURO_Null;
  if (VURO_ArGetAt(array, &value, &kind, index) != 0 || !value) return false;
  if (kind == kVURO_Double) {
    *out = *static_cast<const double*>(value);
    return true;
  }
  if (kind == kVURO_Integer) {
    *out = *static_cast<const int32_t*>(value);
    return true;
  }
  return false;
}

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

// The text is a printf format that must take exactly two strings, the option name and then the
// class name. The line reported is the one in here for every caller, so the wording has to tell
// the cases apart.
void ODLP_TPDF::Warn(const char* text, const char* name) {
  Report(kModule, __LINE__, PDF_WARN, "OPTIONWARN", text, name, ClassName());
}

// Defaults go through Option like values from outside and so meet the same table checks. Booleans
// are passed as int32_t.
void ODLP_TPDF::Reset() {
  const int32_t no = 0, yes = 1, one = 1, zero = 0, version = 202;
  Option("INFILE", "", kVURO_StringCopy);
  char temp[1024] = {};
  if (!PFS_tempdir(static_cast<int>(sizeof temp) - 8, temp)) {
    Report(kModule, __LINE__, PDF_SEVERE, "INITF", "Failed to get temporary directory.");
    Abort(2);
  }
  // Appended without a separator, which therefore has to come from PFS_tempdir: with /tmp/ the
  // default becomes /tmp/quor.
  std::string jobdir = std::string(temp) + "quor";
  Option("JOBDIR", jobdir.c_str(), kVURO_StringCopy);
  Option("PAGELIST", "", kVURO_StringCopy);
  Option("EMBEDDED", &no, kVURO_Boolean);
  Option("NONPRINTABLE", &no, kVURO_Boolean);
  Option("PHYSICALPAGESELECTION", &no, kVURO_Boolean);
  Option("SCREEN", &one, kVURO_Integer);
  Option("SCREENFILTER", "", kVURO_StringCopy);
  Option("MAKECOMPOSITE", &no, kVURO_Boolean);
  Option("PDFAUTHORISATION", "", kVURO_StringCopy);
  Option("FORCEREUSEIDINONEPAGE", &no, kVURO_Boolean);
  Option("USEOUTPUTINTENT", &zero, kVURO_Integer);
  Option("SETDOCUMENTPROFILE", &zero, kVURO_Integer);
  Option("SUBSTITUTEFONT", "Courier", kVURO_StringCopy);
  Option("SUBSTITUTEFONTJ", "Ryumin-Light", kVURO_StringCopy);
  const double unit = 1, none = 0;
  Option("HSCALE", &unit, kVURO_Double);
  Option("VSCALE", &unit, kVURO_Double);
  Option("ROTATE", &none, kVURO_Double);
  Option("HTRANSLATE", &none, kVURO_Double);
  Option("VTRANSLATE", &none, kVURO_Double);
  Option("MAXIMUMSUPPORTEDPDFNVERSION", &version, kVURO_Integer);
  Option("TRANSLATEBYLLOFTRIMBOX", &yes, kVURO_Boolean);
  Option("IMGDIR", "", kVURO_StringCopy);
  Option("OUTPUTNAME", "", kVURO_StringCopy);
  Option("EXTRACTJPEG", &no, kVURO_Boolean);
  Option("THROWEXCEPTIONS", &no, kVURO_Boolean);
  // Halftones set before the reset are kept; the built-in entry is added only when there is none
  // called default, so that FindDefaultHalftone has something to fall back on.
  if (!defaultHalftones_.count("default")) {
    defaultHalftones_["default"] = PDFDefaultHalftone_t{0, 150, ""};
    ++defaultHalftonesVersion_;
  }
  options_.hscale = options_.vscale = 1;
  options_.rotate = options_.htranslate = options_.vtranslate = 0;
  ODLP_TBase::Reset();
}

// Looks for the colorant's own entry and then for default, so an unknown name still gets a screen.
// A null name gives an empty key. Null output pointers are skipped.
bool ODLP_TPDF::FindDefaultHalftone(const char* name, double* frequency, double* angle, std::string* spot) const {
  // The name lower-cased (as the keys are) and cut at 255 bytes, in place of a key string.
  char key[256];
  std::size_t n = 0;
  for (; name && name[n] && n < 255; ++n) key[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[n])));
  auto it = defaultHalftones_.find(std::string_view(key, n));
  if (it == defaultHalftones_.end()) it = defaultHalftones_.find(std::string_view("default"));
  if (it == defaultHalftones_.end()) return false;
  if (frequency) *frequency = it->second.frequency;
  if (angle) *angle = it->second.angle;
  if (spot) *spot = it->second.spotFunction;
  return true;
}

// Clears the map before checking, so after false it may be empty or half filled and the caller
// must put the default back, as Option does. An entry is an array of angle, frequency and an
// optional spot function name. With Default [45 133] and Cyan [15 150 Round] the keys become
// default and cyan, and the version rises by three: once for the clearing and once per entry.
bool ODLP_TPDF::SetDefaultHalftones(VURO_Object* dict) {
  defaultHalftones_.clear();
  ++defaultHalftonesVersion_;
  if (!IsDict(dict) || VURO_DiStringSymbolIndex(dict, "Default") < 0) return false;
  const int32_t n = DictAccess::Entries(dict);
  for (int32_t i = 0; i < n; ++i) {
    const char* key = KeyText(dict, i);
    void* value = nullptr;
    int32_t kind = kVURO_Null;
    if (!key || VURO_ArGetAt(dict, &value, &kind, i) != 0 || !IsContainerKind(kind)) return false;
    auto* entry = static_cast<VURO_Object*>(value);
    if (!IsArray(entry) || IsDict(entry)) return false;
    const int32_t count = DictAccess::Entries(entry);
    PDFDefaultHalftone_t halftone;
    // Angle comes first in the array, the reverse of the order of FindDefaultHalftone's outputs.
    if (count < 2 || !CellNumber(entry, 0, &halftone.angle) || !CellNumber(entry, 1, &halftone.frequency)) return false;
    if (count == 3) {
      void* spot = nullptr;
      int32_t spotKind = kVURO_Null;
      if (VURO_ArGetAt(entry, &spot, &spotKind, 2) != 0 || !spot ||
          (spotKind != kVURO_String && spotKind != kVURO_StringCopy))
        return false;
      halftone.spotFunction = static_cast<const char*>(spot);
    }
    std::string name = key;
    // The same folding and cut as in FindDefaultHalftone; if one changes without the other, names
    // no longer meet. Keys that differ only in case fall together and the later one wins.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.size() > 255) name.resize(255);
    defaultHalftones_[name] = halftone;
    ++defaultHalftonesVersion_;
  }
  return true;
}

// Writes straight into options_, past the table. Only doubles count: ROTATE given as the integer
// 90 is passed over and the earlier angle stays.
void ODLP_TPDF::SetTransformOptions(VURO_Object* dict) {
  if (!IsDict(dict)) return;
  const int32_t n = DictAccess::Entries(dict);
  for (int32_t i = 0; i < n; ++i) {
    const char* key = KeyText(dict, i);
    if (!key) return;  // a key that is neither string nor name ends the walk
    void* value = nullptr;
    int32_t kind = kVURO_Null;
    if (VURO_ArGetAt(dict, &value, &kind, i) != 0 || kind != kVURO_Double || !value) continue;
    const double v = *static_cast<const double*>(value);
    if (SameName(key, "HSCALE"))
      options_.hscale = v;
    else if (SameName(key, "VSCALE"))
      options_.vscale = v;
    else if (SameName(key, "ROTATE"))
      options_.rotate = v;
    else if (SameName(key, "HTRANSLATE"))
      options_.htranslate = v;
    else if (SameName(key, "VTRANSLATE"))
      options_.vtranslate = v;
  }
}

void ODLP_TPDF::SetColorManagementOptions(VURO_Object* dict) {
  TWMColorConvertor* c = EnsureColorConvertor();
  if (!IsDict(dict)) return;
  const int32_t n = DictAccess::Entries(dict);
  for (int32_t i = 0; i < n; ++i) {
    const char* key = KeyText(dict, i);
    if (!key) return;  // stops the walk with no further effect
    void* value = nullptr;
    int32_t kind = kVURO_Null;
    if (VURO_ArGetAt(dict, &value, &kind, i) != 0) continue;
    // Integers and booleans share one reading as int32_t. A convertor setting of the wrong kind
    // fails the test beside its key and is passed over without a warning.
    const bool isInt = (kind == kVURO_Integer || kind == kVURO_Boolean) && value;
    const bool isText = (kind == kVURO_String || kind == kVURO_StringCopy) && value;
    const int32_t iv = isInt ? *static_cast<const int32_t*>(value) : 0;
    const char* text = isText ? static_cast<const char*>(value) : "";
    if (SameName(key, "RGBMETHOD") && isInt)
      c->SetRGBMethod(iv);
    else if (SameName(key, "RGBSOURCEPROFILE") && isText)
      c->SetRGBSourceProfile(text);
    else if (SameName(key, "RGBLINKPROFILE") && isText)
      c->SetRGBLinkProfile(text);
    else if (SameName(key, "RGBTAG") && isInt)
      c->SetRGBTag(iv != 0);
    else if (SameName(key, "GRAYTAG") && isInt)
      c->SetGrayTag(iv != 0);
    else if (SameName(key, "CMYKTAG") && isInt)
      c->SetCMYKTag(iv != 0);
    else if (SameName(key, "DESTINATIONCOLORSPACE") && isInt)
      c->SetDestinationColorSpace(iv);
    else if (SameName(key, "DESTINATIONPROFILE") && isText)
      c->SetDestinationProfile(text);
    else if (SameName(key, "RENDERINGINTENT") && isInt)
      c->SetRenderingIntent(iv);
    else if (SameName(key, "SETDOCUMENTPROFILE") || SameName(key, "USEOUTPUTINTENT"))
      StoreRecordOption(key, value, kind);
  }
  // Set after the entries and independent of them, so a dictionary walked to its end gets these
  // whichever keys it held.
  c->SetTrivialGrayToBlack(true);
  c->SetTrivialGrayToCMYK(true);
  c->SetTrivialCMYKToCMYK(true);
  c->SetGrayProcessName("crom_offs_k");
  c->SetCMYKProcessName("crom_offs");
}

// Returns 0 when the value was taken whole and 1 after a warning. For a name the table lacks, the
// answer is that of the base class.
int32_t ODLP_TPDF::StoreRecordOption(const char* name, const void* value, int32_t type) {
  // The text rows of the table are of kind kVURO_StringCopy, so a plain string is presented as
  // one. The base class and the disposal below still get the type as it came.
  const int32_t kind = type == kVURO_String ? kVURO_StringCopy : type;
  const int result = VURO_SetTypedField(ClassName(), kPDFOptions, &options_, name, value, kind);
  switch (result) {
    case 0:
      return 0;
    case 1:
      return ODLP_TBase::Option(name, value, type);
    case 2:
      Warn("Truncation of option <%s> value occured by %s", name);
      return 1;
    case 3:
      Warn("Option <%s> value out of bounds in %s", name);
      return 1;
    default:
      Warn("Option <%s> has wrong type in %s", name);
      ODL_DisposeTypedValue(const_cast<void*>(value), type);
      return 1;
  }
}

// A null name is ignored and counts as success. Who ends up with a container depends on the
// option: DEFAULTHALFTONE and TRANSFORM dispose of it here once it is read, while COLORMGT and
// PATTERNMATRIX hand it on to the base class and must not dispose of it first.
int32_t ODLP_TPDF::Option(const char* name, const void* value, int32_t type) {
  if (!name) return 0;
  const auto* special = static_cast<const SpecialName*>(VURO_OptLookup(name, kSpecialOptions, sizeof(SpecialName)));
  auto* container = IsContainerKind(type) ? static_cast<VURO_Object*>(const_cast<void*>(value)) : nullptr;
  if (special) {
    switch (special->option) {
      case kDefaultHalftone: {
        if (!container) {
          Warn("Option <%s> has wrong type in %s", name);
          ODL_DisposeTypedValue(const_cast<void*>(value), type);
          return 1;
        }
        const bool ok = SetDefaultHalftones(container);
        ODL_DisposeTypedValue(const_cast<void*>(value), type);
        if (!ok) {
          Warn("Malformed option <%s> in %s", name);
          defaultHalftones_.clear();
          defaultHalftones_["default"] = PDFDefaultHalftone_t{0, 150, ""};
          ++defaultHalftonesVersion_;
          return 1;
        }
        return 0;
      }
      case kTransform:
        if (!container) {
          Warn("Option <%s> has wrong type in %s", name);
          ODL_DisposeTypedValue(const_cast<void*>(value), type);
          return 1;
        }
        SetTransformOptions(container);
        ODL_DisposeTypedValue(const_cast<void*>(value), type);
        return 0;
      case kColorMgt:
        EnsureColorConvertor();
        if (container) {
          SetColorManagementOptions(container);
        } else {
          Warn("Option <%s> has wrong type in %s", name);
          ODL_DisposeTypedValue(const_cast<void*>(value), type);
          return 1;
        }
        return ODLP_TBase::Option(name, value, type);
      case kPatternMatrix:
        if (!container || !IsArray(container) || IsDict(container)) {
          Warn("Option <%s> has wrong type in %s", name);
          ODL_DisposeTypedValue(const_cast<void*>(value), type);
          return 1;
        }
        // All six numbers or none: if a cell is missing or not a number, the cells already read
        // are overwritten with the identity, as happens for an array of four numbers. Cells past
        // the sixth are not read.
        for (int i = 0; i < 6; ++i) {
          if (!CellNumber(container, i, &patternMatrix_[i])) {
            ODLPPDF_MatrixIdentity(patternMatrix_);
            break;
          }
        }
        return ODLP_TBase::Option(name, value, type);
    }
  }
  const char* bare = name;
  // One leading mark is skipped, so /PAGE is taken like PAGE. The comparison itself is
  // case-sensitive.
  if (*bare && !std::isalnum(static_cast<unsigned char>(*bare)) && *bare != '$' && *bare != '_') ++bare;
  if (std::strcmp(bare, "PAGE") == 0 && type == kVURO_Integer && value) {
    char text[16];
    // Page 7 is stored in PAGELIST as the text 7. The longest value, -2147483648, needs 12 bytes
    // with its closing zero.
    std::snprintf(text, sizeof text, "%d", *static_cast<const int32_t*>(value));
    return StoreRecordOption("PAGELIST", text, kVURO_StringCopy);
  }
  return StoreRecordOption(name, value, type);
}
