// Halftones and spot functions of the PDF import.
#include "odlppdf_halftone.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "odlppdf_colorspace.h"
#include "odlppdf_screenfilter.h"
#include "odlppdf_utils.h"
#include "odlppdf_zrm.h"

namespace {

constexpr const char* kModule = "odlppdf_halftone";
// The largest spot-function grid sampled (N x N 16-bit samples, about 32 MB).
constexpr uint32_t kMaxGrid = 4097;
// The most thresholds a threshold halftone may give.
constexpr uint64_t kMaxThresholds = uint64_t(1) << 24;

CosObj Dict(CosObj o) { return wpdf::CosObjGetType(o) == CosStream ? wpdf::CosStreamDict(o) : o; }
// Answers a null object for anything but a dictionary or a stream, so lookups can be chained, as
// in NameText(Key(ext, "DotName")), with one type test at the end.
CosObj Key(CosObj o, const char* key) {
  const CosType t = wpdf::CosObjGetType(o);
  if (t != CosDict && t != CosStream) return CosObj();
  return wpdf::CosDictGet(Dict(o), wpdf::ASAtomFromString(key));
}

// A halftone object: a dictionary or a stream; null and names are none; anything else is
// malformed.
bool IsHalftone(CosObj o) {
  // The throw separates a broken HT from an absent one. Null or a name lets the caller go on
  // without a halftone, while a number, string or array ends the work with kPDFErrorMalformed.
  const CosType t = wpdf::CosObjGetType(o);
  if (t == CosNull || t == CosName) return false;
  if (t == CosDict || t == CosStream) return true;
  throw WPDFLibException(kPDFErrorMalformed);
}

// A missing or non-integer HalftoneType gives 0, which matches none of the types the callers
// handle and so ends in their branch for unsupported types.
int32_t TypeOf(CosObj o) {
  CosObj t = Key(o, "HalftoneType");
  return wpdf::CosObjGetType(t) == CosInteger ? wpdf::CosIntegerValue(t) : 0;
}

// For required entries: a missing or non-numeric value throws instead of giving a default, so
// DefineType1 cannot go on with an invented frequency or angle.
double Number(CosObj o, const char* key) {
  CosObj v = Key(o, key);
  const CosType t = wpdf::CosObjGetType(v);
  if (t != CosInteger && t != CosFixed) throw WPDFLibException(kPDFErrorMalformed);
  return wpdf::CosFloatValue(v);
}

// For sizes: a missing entry gives 0. DefineThreshold refuses 0 for the first array but takes it
// for the second one as "there is no second array".
int32_t Int(CosObj o, const char* key) {
  CosObj v = Key(o, key);
  return wpdf::CosObjGetType(v) == CosInteger ? wpdf::CosIntegerValue(v) : 0;
}

// Null means "not a name", so callers must test the pointer before they compare the text with
// "None".
const char* NameText(CosObj o) {
  return wpdf::CosObjGetType(o) == CosName ? wpdf::ASAtomGetString(wpdf::CosNameValue(o)) : nullptr;
}

// One table entry. The procedure finds x and then y on the stack, with y on top. SimpleDot at
// (0.5, 0) squares y to 0, squares x to 0.25, adds them and leaves 1 - 0.25 = 0.75.
struct Spot {
  const char* name;
  const char* procedure;
};
// The predefined spot functions of PDF as calculator procedures.
const Spot kSpots[] = {
    {"SimpleDot", "{ dup mul exch dup mul add 1 exch sub }"},
    {"InvertedSimpleDot", "{ dup mul exch dup mul add 1 sub }"},
    {"DoubleDot", "{ 360 mul sin 2 div exch 360 mul sin 2 div add }"},
    {"InvertedDoubleDot", "{ 360 mul sin 2 div exch 360 mul sin 2 div add neg }"},
    {"CosineDot", "{ 180 mul cos exch 180 mul cos add 2 div }"},
    {"Double", "{ 360 mul sin 2 div exch 2 div 360 mul sin 2 div add }"},
    {"InvertedDouble", "{ 360 mul sin 2 div exch 2 div 360 mul sin 2 div add neg }"},
    {"Line", "{ exch pop abs neg }"},
    {"LineX", "{ pop }"},
    {"LineY", "{ exch pop }"},
    {"Round",
     "{ abs exch abs 2 copy add 1 le { dup mul exch dup mul add 1 exch sub } "
     "{ 1 sub dup mul exch 1 sub dup mul add 1 sub } ifelse }"},
    {"Ellipse",
     "{ abs exch abs 2 copy 3 mul exch 4 mul add 3 sub dup 0 lt "
     "{ pop dup mul exch 0.75 div dup mul add 4 div 1 exch sub } "
     "{ dup 1 gt { pop 1 exch sub dup mul exch 1 exch sub 0.75 div dup mul add 4 div 1 sub } "
     "{ 0.5 exch sub exch pop exch pop } ifelse } ifelse }"},
    {"EllipseA", "{ dup mul 0.9 mul exch dup mul add 1 exch sub }"},
    {"InvertedEllipseA", "{ dup mul 0.9 mul exch dup mul add 1 sub }"},
    {"EllipseB", "{ dup 5 mul 8 div mul exch dup mul exch add sqrt 1 exch sub }"},
    {"EllipseC", "{ dup mul exch dup mul 0.9 mul add 1 exch sub }"},
    {"InvertedEllipseC", "{ dup mul exch dup mul 0.9 mul add 1 sub }"},
    {"Square", "{ abs exch abs 2 copy lt { exch } if pop neg }"},
    {"Cross", "{ abs exch abs 2 copy gt { exch } if pop neg }"},
    {"Rhomboid", "{ abs exch abs 0.9 mul add 2 div }"},
    {"Diamond",
     "{ abs exch abs 2 copy add 0.75 le { dup mul exch dup mul add 1 exch sub } "
     "{ 2 copy add 1.23 le { 0.85 mul add 1 exch sub } "
     "{ 1 sub dup mul exch 1 sub dup mul add 1 sub } ifelse } ifelse }"},
};

}  // namespace

// The match is exact, including case. The result points into the static table, so the caller does
// not free it; an unknown or null name gives null.
const char* SpotFunctionProcedure(const char* name) {
  if (!name) return nullptr;
  for (const Spot& s : kSpots)
    if (!std::strcmp(s.name, name)) return s.procedure;
  return nullptr;
}

bool SampleSpotFunction(const ZRMFunction& f, double frequency, uint32_t* size, std::vector<uint16_t>* samples,
                        bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  if (f.GetInputDimension() != 2 || f.GetOutputDimension() != 1) return false;
  // n stays 0 unless a sampled function can supply its own grid. That needs a domain covering -1
  // to 1 in both inputs, an output range of about -1 to 1 and equal, odd sizes. Otherwise the
  // frequency decides.
  int64_t n = 0;
  if (f.GetFunctionType() == 0) {
    const auto& s = static_cast<const ZRMSampledFunction&>(f);
    const bool domain =
        s.GetDomainLo(0) <= -1 && s.GetDomainHi(0) >= 1 && s.GetDomainLo(1) <= -1 && s.GetDomainHi(1) >= 1;
    const bool range = s.HasRange() && std::fabs(s.GetRangeLo(0) + 1) <= 0.01 && std::fabs(s.GetRangeHi(0) - 1) <= 0.01;
    if (domain && range && s.GetSize(0) == s.GetSize(1) && s.GetSize(0) % 2 == 1) n = s.GetSize(0);
  }
  if (n == 0) {
    // A frequency of 60 gives 2400 / 60 * 2 = 80 samples a side, made odd below as 81. A frequency
    // of zero or less gives 0, which ends as the smallest grid of 3.
    const double grid = frequency > 0 ? 2400.0 / frequency * 2 : 0;
    // Tested on the double before the conversion to an integer, because converting a value out of
    // range is undefined. The exact limit is applied to n afterwards.
    if (!(grid < static_cast<double>(kMaxGrid) + 2)) {  // too large to sample (or NaN)
      if (tooLarge) *tooLarge = true;
      return false;
    }
    n = static_cast<int64_t>(grid);
  }
  // An odd grid has a sample exactly at the centre: for n = 81, index 40 gives 40 * 2 / 80 - 1 =
  // 0. The minimum of 3 also keeps the divisor n - 1 from being 0.
  if (n % 2 == 0) ++n;
  if (n < 3) n = 3;
  if (n > kMaxGrid) {
    if (tooLarge) *tooLarge = true;
    return false;
  }
  samples->assign(static_cast<size_t>(n * n), 0);
  for (int64_t j = 0; j < n; ++j)
    for (int64_t k = 0; k < n; ++k) {
      // Rows run from y = 1 at the top down to y = -1, columns from x = -1 to x = 1, both ends
      // included.
      const double in[2] = {k * 2.0 / static_cast<double>(n - 1) - 1, 1 - j * 2.0 / static_cast<double>(n - 1)};
      double v = 0;
      f.Evaluate(in, &v);
      // Clamping keeps the conversion to 16 bits in range: -1 becomes 0, 0 becomes 32768 and 1
      // becomes 65535. A NaN result turns into -1, since fmax returns its other argument.
      v = std::fmin(1.0, std::fmax(-1.0, v));
      (*samples)[static_cast<size_t>(j * n + k)] = static_cast<uint16_t>((v + 1) * 0.5 * 65535 + 0.5);
    }
  *size = static_cast<uint32_t>(n);
  return true;
}

// ----------------------------------------------------------------------- the base

Halftone_t::~Halftone_t() {
  // The screens are given back through owner_, so the colour state and its consumer must outlive
  // this object. Exceptions stop here because one leaving a destructor would end the program.
  try {
    FlushScreens();
  } catch (...) {
  }
}

ODL_TBase* Halftone_t::Consumer() const { return owner_->Consumer(); }
bool Halftone_t::InSoftMask() const { return owner_->Producer()->SoftMaskDepth() > 0; }
int32_t Halftone_t::Screen() const { return owner_->Producer()->Options().screen; }

// The count matters when the consumer returns the same identifier more than once: an identifier
// received twice must be flushed twice. 0 stands for "no screen" and is not recorded.
void Halftone_t::KeepScreen(uint32_t id) {
  if (id) ++screens_[id];
}

void Halftone_t::FlushScreens() {
  for (const auto& [id, count] : screens_)
    for (int32_t i = 0; i < count; ++i) Consumer()->FlushHalftone(id);
  screens_.clear();
}

// The screen is recorded before it is bound, so that it is still given back if DefHalftone throws.
// With id 0 nothing is bound to the colorant number.
void Halftone_t::Bind(int32_t number, uint32_t id) {
  KeepScreen(id);
  if (id) Consumer()->DefHalftone(number, id);
}

void Halftone_t::Report(int32_t line, int32_t severity, const char* id, const char* format, ...) {
  ++reports_;
  va_list args;
  va_start(args, format);
  owner_->Producer()->VReport(kModule, line, severity, id, format, args);
  va_end(args);
}

namespace {

// Two colorant names the producer's default halftones give the same entry: equal once
// lower-cased as its keys are ("cyan" of a profile, "Cyan" of the device spaces).
bool SameHalftoneKey(const std::string& a, const std::string& b) {
  // Names of different length cannot match. The casts to unsigned char are needed because tolower
  // is undefined for negative char values, which bytes above 127 may be.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] &&
        std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

void Halftone_t::DefineDefault(int32_t number, const std::string& name) {
  // A name of 256 characters or more gets no screen at all.
  if (name.size() >= 256) return;
  const ODLP_TPDF* producer = owner_->Producer();
  KnownDefault other;
  // Colorants 1 to 8 have a remembered entry at index number - 1. Other numbers work on the local
  // entry, so their result is not kept between calls.
  const bool kept = number >= 1 && number <= static_cast<int32_t>(knownDefaults_.size());
  KnownDefault& d = kept ? knownDefaults_[static_cast<size_t>(number - 1)] : other;
  // The lookup is repeated when the producer's defaults have changed or another name is asked
  // under this number. A failed lookup is remembered as well, through found, and then leaves the
  // colorant unbound.
  if (d.version != producer->DefaultHalftonesVersion() || !SameHalftoneKey(d.name, name)) {
    d.found = producer->FindDefaultHalftone(name.c_str(), &d.frequency, &d.angle, &d.spot);
    d.name = name;
    d.version = producer->DefaultHalftonesVersion();
  }
  if (!d.found) return;
  Bind(number, Consumer()->GblDefScreen(d.spot.empty() ? nullptr : d.spot.c_str(), d.frequency, d.angle, nullptr));
}

// ------------------------------------------------------------------- ordinary files

void Halftone_Normalise_t::DefineColorant(int32_t number, const std::string& name, bool) {
  // Nothing drawn inside a soft mask is screened, so no colorant is bound there.
  if (InSoftMask()) return;
  // The option is tested first. With screen 0 the halftone object is not looked at, so a malformed
  // HT does not throw in that case.
  if (Screen() == 0 || !IsHalftone(halftone_)) {
    DefineDefault(number, name);
    return;
  }
  const int32_t type = TypeOf(halftone_);
  if (type == 1) return DefineType1(number, halftone_, name);
  if (type == 6 || type == 10 || type == 16) return DefineThreshold(number, halftone_, name);
  if (type == 5) {
    // A page that is one plate of a separated file composited is screened as Black.
    const PageContext_t* page = owner_->Job()->PageWalk;
    const bool plate = page && page->SepInfo.dict && owner_->Producer()->Options().makeComposite;
    CosObj entry = Key(halftone_, plate ? "Black" : name.c_str());
    // Only a missing entry falls back to Default. An entry that is present but is a name, a number
    // or the like counts as malformed.
    if (wpdf::CosObjGetType(entry) == CosNull) {
      // A Default that is null or a name is no halftone: the colorant gets its default screen.
      entry = Key(halftone_, "Default");
      if (!IsHalftone(entry)) {
        DefineDefault(number, name);
        return;
      }
    } else if (!IsHalftone(entry)) {
      throw WPDFLibException(kPDFErrorMalformed);
    }
    // The entry must itself be type 1, 6, 10 or 16. A type 5 nested in a type 5 is reported and
    // replaced by the default screen.
    const int32_t inner = TypeOf(entry);
    if (inner == 1) return DefineType1(number, entry, name);
    if (inner == 6 || inner == 10 || inner == 16) return DefineThreshold(number, entry, name);
    Report(__LINE__, 2, "UNKNHT", "Unsupported halftone type %d for colorant %s", static_cast<int>(inner),
           name.c_str());
    DefineDefault(number, name);
    return;
  }
  Report(__LINE__, 2, "UNKNHT", "Unsupported halftone type %d for colorant %s", static_cast<int>(type), name.c_str());
  DefineDefault(number, name);
}

void Halftone_Normalise_t::DefineType1(int32_t number, CosObj dictionary, const std::string& name) {
  const double frequency = Number(dictionary, "Frequency"), angle = Number(dictionary, "Angle");
  // Unless the option is 2, the spot function is not evaluated: the screen is asked by its dot
  // name, with the frequency and angle of the file. A missing name or "None" asks for no
  // particular dot.
  if (Screen() != 2) {
    const char* dot = NameText(Key(dictionary, "VornPNDSN"));
    if (dot && !std::strcmp(dot, "None")) dot = nullptr;
    Bind(number, Consumer()->GblDefScreen(dot, frequency, angle, nullptr));
    return;
  }
  CosObj spot = Key(dictionary, "SpotFunction");
  const CosType t = wpdf::CosObjGetType(spot);
  uint32_t size = 0;
  std::vector<uint16_t> samples;
  if (t == CosName) {
    const char* spotName = NameText(spot);
    // SpotFunctionProcedure also answers null for an unknown name. The colorant is then left
    // unbound; no default screen takes its place.
    const char* procedure = SpotFunctionProcedure(spotName);
    if (!procedure) {
      Report(
          __LINE__, 3, "CANTCONVERTHTSPOT",
          "The PDF file has a halftone with an unknown spotfunction name. The PDF file is invalid. The halftone will "
          "be ignored.");
      return;
    }
    // Two pairs of limits for the inputs x and y, and one pair for the output.
    static const double kDomain[4] = {-1, 1, -1, 1}, kRange[2] = {-1, 1};
    bool sampled = false, tooLarge = false;
    // Parsing the procedure and evaluating it can both throw. Either way it counts as not sampled,
    // with tooLarge telling whether the default screen is used.
    try {
      const ZRMPSCalcFunction f(2, 1, kDomain, kRange, procedure);
      sampled = SampleSpotFunction(f, frequency, &size, &samples, &tooLarge);
    } catch (const std::exception&) {
      sampled = false;
    }
    if (!sampled) {
      Report(__LINE__, 2, "CANTSAMPLEHTSPOT",
             "The PDF file has a halftone with a spotfunction that could not be parsed. The halftone will be ignored.");
      // A grid too large to sample is refused like an invalid halftone; otherwise no screen.
      if (tooLarge) DefineDefault(number, name);
      return;
    }
    Bind(number, DefineSampled(spotName, angle, frequency, size, size, samples));
    return;
  }
  if (t == CosDict || t == CosStream) {
    // A null function and one of the wrong shape both end as not sampled. The unique_ptr frees the
    // function on every way out.
    std::unique_ptr<ZRMFunction> f(ZRMFunction_FromCos(spot));
    bool sampled = false, tooLarge = false;
    try {
      sampled = f && SampleSpotFunction(*f, frequency, &size, &samples, &tooLarge);
    } catch (const std::exception&) {
      sampled = false;
    }
    if (!sampled) {
      Report(__LINE__, 2, "CANTSAMPLEHTSPOT",
             "The PDF file has a halftone with an invalid spotfunction. The PDF file is invalid. The halftone will be "
             "ignored.");
      if (tooLarge) DefineDefault(number, name);
      return;
    }
    Bind(number, DefineSampled(nullptr, angle, frequency, size, size, samples));
    return;
  }
  Report(__LINE__, 2, "INVALIDHTSPOT",
         "The PDF file has a halftone with an invalid spotfunction (it is not a function object nor the name of a "
         "predefined spot function). The PDF file is invalid. The halftone will be ignored.");
}

// Returns the identifier for Bind. The frequency and angle of the file are kept even when the
// filter replaces the dot.
uint32_t Halftone_Normalise_t::DefineSampled(const char* spotName, double angle, double frequency, uint32_t width,
                                             uint32_t height, const std::vector<uint16_t>& samples) {
  // The screen's record in the custom screens folder (its identifier is the MD5 of the samples),
  // and the screen filter's replacement when a filter is named. Without the folder the identifier
  // stays empty and the filter still decides (no item names it: its default rule).
  std::unique_ptr<ScreenRecord> record = ScreenRecord_NewSampled(width, height, samples.data());
  ScreenRecord_Register(record.get());
  const char* filter = owner_->Producer()->Options().screenFilter;
  std::unique_ptr<ScreenRecord> replacement;
  if (filter && *filter) replacement = ScreenFilter_Apply(owner_->Producer(), filter, record->identifier.c_str());
  if (replacement) {
    // Kind 1 replaces the dot by a named shape. Otherwise the replacement's own samples are used
    // if it has any; without them the original samples go out, even for a function that has a
    // name.
    if (replacement->kind == 1)
      return Consumer()->GblDefScreen(replacement->dotShape.empty() ? nullptr : replacement->dotShape.c_str(),
                                      frequency, angle, nullptr);
    if (!replacement->samples.empty())
      return Consumer()->GblDefSampledScreen(frequency, angle, 0, replacement->width, replacement->height,
                                             replacement->samples.data());
    return Consumer()->GblDefSampledScreen(frequency, angle, 0, width, height, samples.data());
  }
  // Without a replacement a predefined spot function is passed by its name.
  if (spotName) return Consumer()->GblDefScreen(spotName, frequency, angle, nullptr);
  return Consumer()->GblDefSampledScreen(frequency, angle, 0, width, height, samples.data());
}

void Halftone_Normalise_t::DefineThreshold(int32_t number, CosObj halftone, const std::string& name) {
  // Threshold arrays are passed on only for the remaining screen options; 0 and 1 use the default
  // screen of the colorant.
  if (Screen() == 0 || Screen() == 1) {
    DefineDefault(number, name);
    return;
  }
  const int32_t type = TypeOf(halftone);
  int64_t w = 0, h = 0, w2 = 0, h2 = 0;
  if (type == 6) {
    w = Int(halftone, "Width");
    h = Int(halftone, "Height");
  } else if (type == 10) {
    // Type 10 describes two squares. With Xsquare 4 and Ysquare 3 there are 4 * 4 + 3 * 3 = 25
    // thresholds.
    w = h = Int(halftone, "Xsquare");
    w2 = h2 = Int(halftone, "Ysquare");
  } else if (type == 16) {
    w = Int(halftone, "Width");
    h = Int(halftone, "Height");
    w2 = Int(halftone, "Width2");  // without Width2 and Height2: one threshold array
    h2 = Int(halftone, "Height2");
  } else {
    return;
  }
  // The limit of 65535 on each side keeps the products below within 64 bits. Sizes that fail leave
  // count at 0 and force read to -1, so they end in the refusal and not as an empty screen.
  const bool sizes = w > 0 && h > 0 && w2 >= 0 && h2 >= 0 && w <= 65535 && h <= 65535 && w2 <= 65535 && h2 <= 65535;
  const uint64_t count = sizes ? static_cast<uint64_t>(w * h + w2 * h2) : 0;
  const uint64_t bytes = count * (type == 16 ? 2 : 1);
  std::vector<char> data;
  // The count is checked before the stream is read, so that absurd sizes cost no memory. Data
  // beyond the needed bytes is ignored.
  const int32_t read = sizes && count <= kMaxThresholds ? ODLPPDF_ReadStream(halftone, 0, &data) : -1;
  if (read < 0 || static_cast<uint64_t>(read) < bytes) {
    // Too few thresholds (or sizes out of reach): refused as an invalid halftone.
    Report(__LINE__, 2, "UNKNHT", "Unsupported halftone type %d for colorant %s", static_cast<int>(type), name.c_str());
    DefineDefault(number, name);
    return;
  }
  std::vector<uint16_t> thresholds(count);
  const auto* b = reinterpret_cast<const uint8_t*>(data.data());
  // All thresholds become 16-bit. Type 16 stores them high byte first; bytes of the other types
  // are multiplied by 257, so 255 becomes 65535 and 128 becomes 32896.
  for (uint64_t i = 0; i < count; ++i)
    thresholds[i] =
        type == 16 ? static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]) : static_cast<uint16_t>(b[i] * 257);
  Bind(number, Consumer()->GblDefThresholds(static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                            static_cast<uint32_t>(w2), static_cast<uint32_t>(h2), thresholds.data()));
}

CosObj Halftone_Normalise_t::GetTransferFunction(const std::string& name) {
  // A null object tells the caller that the halftone brings no transfer function. In a type 5
  // halftone it is taken from the colorant's entry, or from Default when that entry is missing.
  if (Screen() == 0 || !IsHalftone(halftone_)) return CosObj();
  const int32_t type = TypeOf(halftone_);
  if (type == 1 || type == 6 || type == 10 || type == 16) return Key(halftone_, "TransferFunction");
  if (type == 5) {
    CosObj entry = Key(halftone_, name.c_str());
    if (wpdf::CosObjGetType(entry) == CosNull) {
      entry = Key(halftone_, "Default");
      if (!IsHalftone(entry)) return CosObj();
    } else if (!IsHalftone(entry)) {
      throw WPDFLibException(kPDFErrorMalformed);
    }
    return Key(entry, "TransferFunction");
  }
  Report(__LINE__, 2, "UNKNHT", "Unsupported halftone type %d for colorant %s", static_cast<int>(type), name.c_str());
  return CosObj();
}

// ------------------------------------------------------------------ normalised files

void Halftone_PDFScope_t::DefineColorant(int32_t number, const std::string& name, bool reportMissing) {
  if (InSoftMask()) return;
  // Unlike Halftone_Normalise_t, this class puts no default screen in place of what is missing: it
  // reports and leaves the colorant unbound.
  if (!IsHalftone(halftone_)) {
    Report(__LINE__, 3, "NOHT",
           "Missing halftone information in Normalized PDF file. Normally Normalized PDF files always have screening "
           "information.");
    return;
  }
  const int32_t type = TypeOf(halftone_);
  if (type != 5) {
    if (reportMissing) Report(__LINE__, 3, "UNSUHT", "Unsupported halftone type %d", static_cast<int>(type));
    return;
  }
  // There is no fallback to a Default entry here. reportMissing decides whether the gap is
  // reported or passed over in silence.
  CosObj entry = Key(halftone_, name.c_str());
  if (wpdf::CosObjGetType(entry) == CosNull) {
    if (reportMissing)
      Report(
          __LINE__, 3, "NOHT2",
          "Missing halftone information for colorant %s in Normalized PDF file. Normally Normalized PDF files always "
          "have screening information.",
          name.c_str());
    return;
  }
  if (!IsHalftone(entry)) throw WPDFLibException(kPDFErrorMalformed);
  const int32_t inner = TypeOf(entry);
  if (inner == 1) return DefineType1(number, entry, name);
  Report(__LINE__, 3, "UNSUHT", "Unsupported halftone type %d", static_cast<int>(inner));
}

void Halftone_PDFScope_t::DefineType1(int32_t number, CosObj dictionary, const std::string& name) {
  const double frequency = Number(dictionary, "Frequency"), angle = Number(dictionary, "Angle");
  CosObj ext = Key(dictionary, "Vorn_ExtHT");
  // The dictionary may carry the extension under either spelling; the second is tried only when
  // the first is missing.
  if (wpdf::CosObjGetType(ext) == CosNull) ext = Key(dictionary, "Vorn:ExtHT");
  std::string dotName, curve;
  bool hasDotName = false, hasCurve = false;
  if (wpdf::CosObjGetType(ext) == CosDict) {
    const char* dn = NameText(Key(ext, "DotName"));
    if (dn && std::strcmp(dn, "None")) {
      dotName = dn;
      hasDotName = true;
    }
    const char* cv = NameText(Key(ext, "Curvallo"));
    if (cv && std::strcmp(cv, "None")) {
      curve = cv;
      hasCurve = true;
    }
    CosObj dgc = Key(ext, "DGC");
    const CosType t = wpdf::CosObjGetType(dgc);
    // DGC overrides Curvallo. Both being present is reported even when they agree, and a DGC of
    // "None" removes the curve that Curvallo gave.
    if (t == CosName || t == CosString) {
      if (hasCurve)
        Report(__LINE__, 2, "AMBEXTHT", "Ambiguous extented halftone information for colorant %s", name.c_str());
      if (t == CosName) {
        const char* n = NameText(dgc);
        hasCurve = n && std::strcmp(n, "None");
        curve = hasCurve ? n : "";
      } else {
        // A string is taken with its explicit length. It counts as a curve whatever it holds, so
        // "None" has its special meaning only as a name.
        ASInt32 len = 0;
        const char* s = wpdf::CosStringValue(dgc, &len);
        curve = s ? std::string(s, static_cast<size_t>(len > 0 ? len : 0)) : "";
        hasCurve = true;
      }
    }
  }
  std::string dot;
  bool hasDot = false;
  CosObj shape = Key(dictionary, "VornPNDSN");
  // Without the private dot name the extension's DotName is used as it is, after a report.
  if (wpdf::CosObjGetType(shape) != CosName) {
    Report(__LINE__, 3, "NOVORNHT", "Missing Vorn HT info for colorant %s in Normalized PDF file.", name.c_str());
    dot = dotName;
    hasDot = hasDotName;
  } else {
    const char* s = NameText(shape);
    hasDot = s && std::strcmp(s, "None");
    dot = hasDot ? s : "";
    if (hasDotName) {
      // A DotName of "C" agrees with a missing dot: "None" with "C" stays without a dot and is not
      // reported, while "None" with "Round" is reported and gives Round.
      const bool conflict = hasDot ? dot != dotName : dotName != "C";
      if (conflict)
        Report(__LINE__, 2, "AMBEXTHT", "Ambiguous extented halftone information for colorant %s", name.c_str());
      if (hasDot || dotName != "C") {
        dot = dotName;  // the dot name wins
        hasDot = true;
      }
    }
  }
  Bind(number,
       Consumer()->GblDefScreen(hasDot ? dot.c_str() : nullptr, frequency, angle, hasCurve ? curve.c_str() : nullptr));
}

// Follows DefineColorant: only an entry under the colorant's own name in a type 5 halftone counts.
CosObj Halftone_PDFScope_t::GetTransferFunction(const std::string& name) {
  if (!IsHalftone(halftone_) || TypeOf(halftone_) != 5) return CosObj();
  CosObj entry = Key(halftone_, name.c_str());
  if (wpdf::CosObjGetType(entry) == CosNull) return CosObj();
  if (!IsHalftone(entry)) throw WPDFLibException(kPDFErrorMalformed);
  return Key(entry, "TransferFunction");
}

std::unique_ptr<Halftone_t> CreateHalftone(ColorState_t* state, CosObj halftone) {
  // The job decides which class serves the file. The new object keeps a plain pointer to state, so
  // it must be destroyed before state is.
  if (state->Job()->UseJobTicket) return std::make_unique<Halftone_PDFScope_t>(state, halftone);
  return std::make_unique<Halftone_Normalise_t>(state, halftone);
}
