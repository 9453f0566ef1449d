// The parameter model of one EPS file.
#include <eps/eps_param.h>

#include <eps/eps_exceptions.h>
#include <eps/eps_inkpreview.h>
#include <ioglue/iog_exceptions.h>
#include <reuse/lwq_messages.h>
#include <tcms_base.h>
#include <tidb_base.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Gathers what is read about one EPS file and answers questions about its size, resolution,
// margins, inks and channel encoding. Setters mostly ignore values that are not positive or not
// supported, and getters work out a missing value from the others, such as rows from resolution
// and real size. Adding an ink also looks up its RGB preview in the colour database, so the
// constructor starts a use of that database and the cmsUse member ends it. Some queries are not
// const because they store what they conclude: the bit depth, the ink list or a cleared decode
// text.
std::uint32_t Clamp32(std::int64_t v) {
  return v <= 0 ? 0u : static_cast<std::uint32_t>(std::min<std::int64_t>(v, UINT32_MAX));
}

bool IsCCITT(const std::string& c) { return c == "CCITT_Group3" || c == "CCITT_Group3_T4" || c == "CCITT_Group4_T6"; }

// Whole pixels from a real product: negative, non-finite or huge values give 0.
std::uint32_t Truncated(double v) {
  // The range is tested before the cast because converting a double that does not fit is
  // undefined. 2479.9 gives 2479.
  return std::isfinite(v) && v > 0 && v < 4294967295.0 ? static_cast<std::uint32_t>(v) : 0;
}

}  // namespace

// Unset rows come from the stored resolution (the derived resolution asks for the rows).
std::uint32_t EPS_TParam::GetNrRows() const { return rows ? rows : Truncated(vResolution * GetVRealSize()); }
// A value of zero or less keeps the current rows; one beyond 32 bits is stored as 4294967295.
void EPS_TParam::SetNrRows(std::int64_t r) {
  if (r > 0) rows = Clamp32(r);
}
// Reads the hResolution field, not GetHResolution(), which calls back here. A real width of 8.5 at
// 300 gives 2550; with neither columns nor resolution the result is 0.
std::uint32_t EPS_TParam::GetNrColumns() const { return columns ? columns : Truncated(hResolution * GetHRealSize()); }
void EPS_TParam::SetNrColumns(std::int64_t c) {
  if (c > 0) columns = Clamp32(c);
}
// The row size stands in for the columns only while none are known; a later SetNrColumns still
// replaces it.
void EPS_TParam::SetCCITTRowSize(std::int64_t s) {
  if (s <= 0) return;
  ccittRowSize = Clamp32(s);
  if (!columns) columns = ccittRowSize;
}

// Converts points to inches, so 612 becomes 8.5. Height and width are handled separately: the
// first positive value stays unless a hires one replaces it, and a plain box arriving after a
// hires one changes nothing.
void EPS_TParam::SetBoundingBoxSize(double height, double width, bool hires) {
  if (height > 0 && (!(bboxHeight > 0) || hires)) bboxHeight = height / 72.0;
  if (width > 0 && (!(bboxWidth > 0) || hires)) bboxWidth = width / 72.0;
}

// A stored resolution wins; otherwise 3300 rows over a real height of 11 give 300. If the rows are
// unset too, GetNrRows multiplies by the zero resolution and the result is 0.
double EPS_TParam::GetVResolution() const {
  if (vResolution != 0) return vResolution;
  // The rows a flavour knows (a DCS master's plate size) through the virtual row count, over the
  // real size inside the trim margins.
  const double real = GetVRealSize();
  return real == 0 ? 0 : GetNrRows() / real;
}
double EPS_TParam::GetHResolution() const {
  if (hResolution != 0) return hResolution;
  const double real = GetHRealSize();
  return real == 0 ? 0 : GetNrColumns() / real;
}

// Pixels over resolution take precedence over the bounding box, which serves only while rows or
// resolution are missing.
double EPS_TParam::GetVFullSize() const { return rows && vResolution > 0 ? rows / vResolution : bboxHeight; }
double EPS_TParam::GetHFullSize() const { return columns && hResolution > 0 ? columns / hResolution : bboxWidth; }

// A negative trimTop means no trim. Pixel trims are divided by the resolution, and without one the
// margin is 0.
double EPS_TParam::GetMarginTop() const {
  if (trimTop < 0) return 0;
  const double r = trimInPixels ? (vResolution > 0 ? vResolution : 0) : 1;
  return r > 0 ? trimTop / r : 0;
}
double EPS_TParam::GetMarginLeft() const {
  if (trimLeft < 0) return 0;
  const double r = trimInPixels ? (hResolution > 0 ? hResolution : 0) : 1;
  return r > 0 ? trimLeft / r : 0;
}
// What remains of the full height below the trim box: 11 high, with 3000 trimmed pixels at 300 and
// a top margin of 0.25, leaves 0.75. A trim box reaching past the page gives 0, not a negative
// margin.
double EPS_TParam::GetMarginBottom() const {
  if (trimHeight < 0) return 0;
  const double r = trimInPixels ? vResolution : 1;
  if (!(r > 0)) return 0;
  const double full = rows && vResolution > 0 ? rows / vResolution : bboxHeight;
  const double m = full - trimHeight / r - GetMarginTop();
  return m > 0 ? m : 0;
}
double EPS_TParam::GetMarginRight() const {
  if (trimWidth < 0) return 0;
  const double r = trimInPixels ? hResolution : 1;
  if (!(r > 0)) return 0;
  const double full = columns && hResolution > 0 ? columns / hResolution : bboxWidth;
  const double m = full - trimWidth / r - GetMarginLeft();
  return m > 0 ? m : 0;
}

// Capped at 255 because the field has 8 bits; 256 would otherwise wrap to 0.
void EPS_TParam::SetNrPadPlanes(std::int64_t p) {
  if (p > 0) padPlanes = static_cast<std::uint8_t>(std::min<std::int64_t>(p, 255));
}

// For CCITT data the depth of 1 is stored on the first query, after which SetBitsPerPlane changes
// it only with force.
std::uint8_t EPS_TParam::GetBitsPerPlane() {
  if (!bitsPerPlane && IsCCITT(compression)) bitsPerPlane = 1;
  return bitsPerPlane;
}
// Depths other than 1 and 8 are ignored, and the first one accepted stays unless force is set.
void EPS_TParam::SetBitsPerPlane(std::int64_t bits, bool force) {
  if ((bits == 1 || bits == 8) && (force || !bitsPerPlane)) bitsPerPlane = static_cast<std::uint8_t>(bits);
}

// Modes 2, 3 and 4 discard the inks gathered so far and put in L a b, red green blue or the four
// process inks. Inks that must survive have to be added afterwards.
void EPS_TParam::SetColorMode(std::int64_t mode) {
  colorMode = static_cast<std::uint8_t>(mode < 0 || mode > 255 ? 0 : mode);
  if (mode == 2) SetStandardInks(12, true);
  if (mode == 3) SetStandardInks(10, true);
  if (mode == 4) SetStandardInks(11, true);
}

// Names and types are parallel lists and must grow together. With unique set, a name already
// present returns false and nothing changes, not even its preview.
bool EPS_TParam::AddInk(const std::string& name, const std::string& type, const std::string& line, bool unique) {
  if (unique && std::find(inkNames.rbegin(), inkNames.rend(), name) != inkNames.rend()) return false;
  inkNames.push_back(name);
  inkTypes.push_back(type);
  if (!line.empty())
    AddCustomColor(line);
  else
    SetInkPreviewFromType(name, type);
  return true;
}

// Anything but three values leaves an earlier preview of that name in place.
void EPS_TParam::SetInkPreview(const std::string& name, const std::string& type, const std::string& line) {
  const std::vector<double> rgb = GetInkRGB(name, type, line);
  if (rgb.size() == 3) previews[name] = {rgb[0], rgb[1], rgb[2]};
}

// The preview is filed under the name read from the comment itself, so GetInkComponent finds it
// only if inkNames holds that same name.
void EPS_TParam::AddCustomColor(const std::string& line) {
  inkPreviews.push_back(line);
  std::string name, type;
  EPS_ReadInkName(GetCustomColorName(line), 0, name, type);
  SetInkPreview(name, type, line);
}

// The name follows the keyword and its values: five words are skipped for four CMYK values, four
// words for other keywords.
std::string EPS_TParam::GetCustomColorName(const std::string& line) const {
  std::string keyword;
  EPS_CopyWord(line, 0, keyword);
  std::string rest;
  EPS_CopyRest(line, keyword == "%%CMYKCustomColor:" ? 5 : 4, rest, line.size() + 1);
  return rest;
}

namespace {

// The RGB values of an ink of the colour database at rendering intent 3; the ink is deleted.
bool InkRGB(TInk* ink, std::vector<double>& rgb) {
  // Accepting null lets callers pass the result of an ink constructor function straight in.
  if (!ink) return false;
  double v[3] = {0, 0, 0};
  const bool ok = TInk_GetRGBValue(ink, v, 3) == 0;
  // Deleted before the result is examined, so a failed colour query releases the ink too.
  TCMS_ObjDelete(ink);
  if (ok) rgb.assign(v, v + 3);
  return ok;
}

}  // namespace

// Returns three values, or an empty vector when there is no preview.
std::vector<double> EPS_TParam::GetInkRGB(const std::string& name, const std::string& type,
                                          const std::string& line) const {
  std::vector<double> rgb;
  // The ink of the book the type names, else of the book the database finds the name in; its
  // colour at rendering intent 3 is the preview. The look-ups take names of at most 255 bytes.
  if (name.size() < 256 && type.size() < 256) {
    TInk* ink = TInk_New(type.c_str(), name.c_str());
    if (!ink) {
      char book[256] = {}, inkName[256] = {};
      if (TIDB_FindInkByName(name.c_str(), nullptr, book, inkName) == 0 && book[0]) {
        book[sizeof book - 1] = inkName[sizeof inkName - 1] = 0;
        ink = TInk_New(book, inkName);
      }
    }
    // An ink that was found settles the answer: if its colour cannot be read, the result is empty
    // and the comment's values are not tried.
    if (ink) return InkRGB(ink, rgb) ? rgb : std::vector<double>{};
  }
  // No ink of the database: the custom-colour comment's values.
  if (line.empty()) return {};
  std::string keyword;
  EPS_CopyWord(line, 0, keyword);
  if (keyword == "%%CMYKCustomColor:") {
    const double c = EPS_ParseNumberToken(line, 1), m = EPS_ParseNumberToken(line, 2),
                 y = EPS_ParseNumberToken(line, 3), k = EPS_ParseNumberToken(line, 4);
    // A colour of the print process "crom_offs", whose values are the paper left by each ink.
    const double values[4] = {1 - c, 1 - m, 1 - y, 1 - k};
    if (InkRGB(TInk_NewFromProcData("crom_offs", values, 0, nullptr, nullptr), rgb)) return rgb;
    return {};
  }
  return {1 - EPS_ParseNumberToken(line, 1), 1 - EPS_ParseNumberToken(line, 2), 1 - EPS_ParseNumberToken(line, 3)};
}

// The index picks red, green or blue (0 to 2) and is not checked. Inks without a preview give 0.0,
// which keeps the result aligned with the ink list.
std::vector<double> EPS_TParam::GetInkComponent(int index) const {
  std::vector<double> r;
  for (std::uint32_t i = 0; i < GetNrInks(); ++i) {
    auto it = previews.find(inkNames[i]);
    r.push_back(it == previews.end() ? 0.0 : it->second[static_cast<std::size_t>(index)]);
  }
  return r;
}

// A lone black, in any letter case, counts as no ink, so that GetChannelEncoding treats the image
// as grey: "Black" gives 0, while "cyan" gives 1.
std::uint32_t EPS_TParam::GetNrInks() const {
  if (inkNames.size() == 1) {
    std::string n = inkNames[0];
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n == "black") return 0;
  }
  return static_cast<std::uint32_t>(inkNames.size());
}

// Without replace, only missing names are appended, so a list holding just "black" becomes black,
// cyan, magenta, yellow for encoding 11. Replacing clears names and types but not the stored
// previews.
void EPS_TParam::SetStandardInks(int encoding, bool replace) {
  if (replace) {
    inkNames.clear();
    inkTypes.clear();
  }
  static const char* const kRgb[] = {"red", "green", "blue", nullptr};
  static const char* const kCmyk[] = {"cyan", "magenta", "yellow", "black", nullptr};
  static const char* const kLab[] = {"L", "a", "b", nullptr};
  const char* const* names = encoding == 10 ? kRgb : encoding == 11 ? kCmyk : encoding == 12 ? kLab : nullptr;
  const char* type = encoding == 10 ? "display" : encoding == 11 ? "process" : "designer";
  if (!names) return;
  for (; *names; ++names) AddInk(*names, type, std::string(), true);
}

// Tells whether the inks are exactly the given names, compared case-sensitively. The right names
// in another order also count, but the list is then rewritten: blue, red, green becomes red,
// green, blue, with the standard types.
bool EPS_TParam::StandardSet(const char* const* names, int encoding) {
  std::size_t n = 0;
  bool ordered = true;
  for (; names[n]; ++n) ordered = ordered && n < inkNames.size() && inkNames[n] == names[n];
  if (inkNames.size() != n) return false;
  if (ordered) return true;
  // The sizes are equal here, so finding every name also rules out duplicates and extra inks.
  for (std::size_t i = 0; i < n; ++i)
    if (std::find(inkNames.begin(), inkNames.end(), names[i]) == inkNames.end()) return false;
  SetStandardInks(encoding, true);
  return true;
}

std::int32_t EPS_TParam::GetChannelEncoding(std::uint32_t n) {
  static const char* const kRgb[] = {"red", "green", "blue", nullptr};
  static const char* const kCmyk[] = {"cyan", "magenta", "yellow", "black", nullptr};
  static const char* const kLab[] = {"L", "a", "b", nullptr};
  switch (n) {
    case 0:
      // The comma operator adds the inks first and then returns the encoding. GetNrInks changes
      // with this, so a later call may take another case.
      if (colorMode == 2) return SetStandardInks(12, false), 12;
      if (colorMode == 3) return SetStandardInks(10, false), 10;
      if (colorMode == 4) return SetStandardInks(11, false), 11;
      return GetBitsPerPlane() == 1 ? 1 : GetBitsPerPlane() == 8 ? 6 : 0;
    case 1:
      return GetBitsPerPlane() == 1 ? 2 : GetBitsPerPlane() == 8 ? 8 : 0;
    case 3:
      if (StandardSet(kRgb, 10)) return 10;
      if (StandardSet(kLab, 12)) return 12;
      return 16;
    case 4:
      return StandardSet(kCmyk, 11) ? 11 : 16;
    default:
      return 16;
  }
}

std::int32_t EPS_TParam::GetImageSubtype() { return !CanAcquire() ? 3 : GetBitsPerPlane() == 1 ? 2 : 1; }

// Rows and columns may be derived ones, so a file that states only resolution and size can still
// qualify.
bool EPS_TParam::CanAcquire() const {
  return acquirable && dataOffset != 0 && !calibrated && GetNrRows() != 0 && GetNrColumns() != 0;
}

// The first non-empty text stays. "[1 0]" is stored as "1 0", and text without a bracket pair is
// kept whole.
void EPS_TParam::SetDecode(const std::string& text) {
  if (!decode.empty()) return;
  std::string t = text.substr(0, EPS_kMaxText);
  const std::size_t close = t.find(']');
  if (!t.empty() && t[0] == '[' && close != std::string::npos) t = t.substr(1, close - 1);
  decode = t;
}

// Reads two numbers per ink and returns false as soon as one lies outside 0 to 1. Text that cannot
// be read as a number ends the reading with the values so far.
bool EPS_TParam::DecodeCheck(std::vector<double>& values) {
  values.clear();
  const std::uint32_t inks = GetNrInks();
  if (inks == 0) {
    // Unchecked: read what is there.
    const char* p = decode.c_str();
    char* e = nullptr;
    for (double v = std::strtod(p, &e); e != p; p = e, v = std::strtod(p, &e)) values.push_back(v);
    return true;
  }
  const char* p = decode.c_str();
  for (std::uint32_t i = 0; i < 2 * inks; ++i) {
    while (*p == ' ') ++p;
    if (!*p) {
      // Too few numbers count as no decode at all: with four inks, "0 1 0 1" is dropped from the
      // object and the result is still true.
      decode.clear();
      values.clear();
      return true;
    }
    char* e = nullptr;
    const double v = *p == '<' ? static_cast<double>(std::strtol(p + 1, &e, 16)) : std::strtod(p, &e);
    if (e == p) break;
    if (v < 0 || v > 1) return false;
    values.push_back(v);
    p = e;
  }
  return true;
}

bool EPS_TParam::IsInverted() {
  // Must come before DecodeCheck: it may add inks from the colour mode, and the decode is checked
  // against the new count.
  const std::int32_t encoding = GetChannelEncoding(GetNrInks());
  std::vector<double> v;
  const bool ok = DecodeCheck(v);
  // For one-bit encodings the second number decides, so "0 1" is inverted, and a rejected decode
  // falls back to the CCITT flag. Other encodings go by the first number, as in "1 0".
  if (encoding == 1 || encoding == 2) return ok ? v.size() > 1 && v[1] == 1 : GetCCITTBlackIs1();
  return ok && !v.empty() && v[0] == 1;
}

// Looks for each comma-separated entry as a case-sensitive part of the creator, for one-bit images
// only. Spaces around an entry count, and an empty entry matches any creator.
bool EPS_TParam::IsCopydot() {
  if (copydotCreators.empty() || GetBitsPerPlane() != 1) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = copydotCreators.find(',', start);
    const std::string entry =
        copydotCreators.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (creator.find(entry) != std::string::npos) return true;
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
}

// Word 0 is the keyword; words 1 to 7 are columns, rows, bits, mode, pad planes, block size and
// coding. A bit depth already known is kept, while the colour mode may replace the inks.
void EPS_TParam::ParseImageData(const std::string& line, std::string& dataStart) {
  SetNrColumns(EPS_ParseIntToken(line, 1));
  SetNrRows(EPS_ParseIntToken(line, 2));
  SetBitsPerPlane(EPS_ParseIntToken(line, 3), false);
  SetColorMode(EPS_ParseIntToken(line, 4));
  SetNrPadPlanes(EPS_ParseIntToken(line, 5));
  SetBlockSize(Clamp32(EPS_ParseIntToken(line, 6)));
  const std::int32_t coding = EPS_ParseIntToken(line, 7);
  // Codings 3 to 6 share type 5, 7 becomes 3, and values outside 1 to 7 give 0.
  SetTypeCoding(coding == 1 ? 1 : coding == 2 ? 2 : coding >= 3 && coding <= 6 ? 5 : coding == 7 ? 3 : 0);
  std::string rest;
  EPS_CopyRest(line, 8, rest);
  // Drops the first and last characters, where the quotes stand, without checking them; a rest
  // shorter than two characters gives an empty result.
  dataStart = rest.size() >= 2 ? rest.substr(1, rest.size() - 2) : std::string();
}

namespace {

// Starts one more use of the process-wide colour database, which the ink look-ups need: the one
// already running or the one the environment names, else the one at the configuration store's
// root of "qx_data_cms" (none without a root). Any exception on the way is a failure.
bool StartColourManagement() {
  try {
    if (TCMS_IsInitialized() || std::getenv("QX_CMS") || std::getenv("QX_DATA_CMS")) return EPS_StartCMSAt("");
    const std::string root = EPS_CMSStoreRoot();
    // Unlike EPS_StartCMS, a missing root is a failure here and does not lead to the default
    // place.
    return !root.empty() && EPS_StartCMSAt(root);
  } catch (...) {
    return false;
  }
}

}  // namespace

EPS_TParam::EPS_TParam() {
  if (!StartColourManagement()) {
    LWQ_Log("EPS_TContextPlugin: The CMS cannot be initialized.\n");
    IOG_RAISE(EPS_EParamsCMSInitializationFailed(QX_TString("The CMS cannot be initialized.")));
  }
  // Marked only after the start has counted a use, which ~ColourManagementUse later gives back.
  cmsUse.held = true;
}

// A copy counts a use of its own, because both objects will call TCMS_Exit. If that start fails,
// the copy is simply not held and no exception is raised.
EPS_TParam::ColourManagementUse::ColourManagementUse(const ColourManagementUse& other)
    : held(other.held && TCMS_Init() == 0) {}

EPS_TParam::ColourManagementUse::~ColourManagementUse() {
  if (held) TCMS_Exit();
}
