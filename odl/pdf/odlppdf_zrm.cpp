// PDF functions (types 0, 2, 3, 4), colour spaces (device, CIE-based, ICC-based, Separation,
// DeviceN, Indexed) and shadings (types 1 to 7) as shading-model objects. Numbers are read as the library's
// reals and widened; sizes computed from the file are checked before anything is allocated.
#include "odlppdf_zrm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "odl/odl_limits.h"
#include "odl/zrm_meshshading.h"
#include "odl/zrm_shading.h"
#include "odlppdf_utils.h"

namespace {

// A refused condition inside a builder: caught at the builder's top and answered as null.
struct Refused {};

// Marked noreturn so that Space, Shading and the default case of Function can end in it without a
// return value. The exception ends the whole build in Guarded; Calculator also catches it, for its
// optional ZRInfo pair alone.
[[noreturn]] void Refuse() { throw Refused{}; }

// The function objects one build may make. Objects are shared by reference, so a graph of a few
// objects (a stitching function listing the same sub-function many times, over many levels) would
// otherwise take time exponential in its depth; no real function comes near this.
constexpr int kMaxFunctionObjects = 4096;
// Refilled by Guarded when a build starts and counted down in Function, so the functions of a
// colour space and of a shading draw on one budget. Ten references to the next level, over four
// levels, would make 1 + 10 + 100 + 1000 + 10000 objects; the 4097th is refused. Being per thread,
// builds on different threads do not spend each other's budget.
thread_local int tFunctionsLeft = kMaxFunctionObjects;

// Reads a key of a dictionary or of a stream's dictionary. Another type of object gives an empty
// CosObj instead of a refusal, so callers that must tell a wrong container from a missing key test
// it with IsDictOrStream first.
CosObj Get(CosObj dict, const char* key) {
  const CosType t = wpdf::CosObjGetType(dict);
  if (t == CosStream)
    dict = wpdf::CosStreamDict(dict);
  else if (t != CosDict)
    return CosObj();
  return wpdf::CosDictGet(dict, wpdf::ASAtomFromString(key));
}

bool IsDictOrStream(CosObj o) {
  const CosType t = wpdf::CosObjGetType(o);
  return t == CosDict || t == CosStream;
}

bool IsNumber(CosObj o) {
  const CosType t = wpdf::CosObjGetType(o);
  return t == CosInteger || t == CosFixed;
}

// An absent optional key and a present but empty array both give an empty vector. Callers for
// which the difference matters look at the key's type again. There is no minimum length either: a
// required key may hold an empty array, as Bounds does for a single stitched function.
std::vector<double> Numbers(CosObj dict, const char* key, bool required) {
  CosObj a = Get(dict, key);
  std::vector<double> v;
  // Only a missing value counts as absent. An optional key with a value of the wrong type still
  // refuses the object.
  if (wpdf::CosObjGetType(a) == CosNull && !required) return v;
  if (!CosNumberArray(a, &v)) Refuse();
  return v;
}

// Stricter than CosIntegerArray: a real is refused here even when its value is whole, such as 8.0.
int32_t Integer(CosObj dict, const char* key) {
  CosObj o = Get(dict, key);
  if (wpdf::CosObjGetType(o) != CosInteger) Refuse();
  return wpdf::CosIntegerValue(o);
}

// The decoded bytes of a stream; refused when empty or unreadable.
std::vector<char> Contents(CosObj stream) {
  std::vector<char> bytes;
  if (!CosStreamContents(stream, &bytes)) Refuse();
  return bytes;
}

// A data source of a string or of a stream's decoded bytes.
ZRMStringDataSource* DataSource(CosObj object) {
  // The last argument, 8, is the number of bits in use in the final byte, here the full byte;
  // Sampled passes a smaller number when its samples end inside a byte. The caller owns the
  // returned object, and the builders put it into a unique_ptr at once.
  if (wpdf::CosObjGetType(object) == CosString) {
    ASInt32 n = 0;
    const char* s = wpdf::CosStringValue(object, &n);
    if (!s || n <= 0) Refuse();
    return new ZRMStringDataSource(reinterpret_cast<const uint8_t*>(s), static_cast<uint64_t>(n), 8);
  }
  const std::vector<char> bytes = Contents(object);
  return new ZRMStringDataSource(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 8);
}

// Declared ahead because Stitching and Calculator build their parts through it. They pass depth +
// 1, which is what bounds the recursion, also for an object that refers to itself.
std::unique_ptr<ZRMFunction> Function(CosObj o, int depth);

// Builds a type 0 function. Domain and Range hold one pair of limits per input and output, which
// gives m and n; the amount of sample data these and Size call for is worked out before the stream
// is decoded.
std::unique_ptr<ZRMFunction> Sampled(CosObj o) {
  if (wpdf::CosObjGetType(o) != CosStream) Refuse();
  const std::vector<double> domain = Numbers(o, "Domain", true), range = Numbers(o, "Range", true);
  std::vector<int32_t> size;
  if (!CosIntegerArray(Get(o, "Size"), &size) || size.empty()) Refuse();
  const int32_t bps = Integer(o, "BitsPerSample");
  const size_t m = domain.size() / 2, n = range.size() / 2;
  if (m == 0 || n == 0 || domain.size() % 2 || range.size() % 2 || size.size() != m ||
      m > static_cast<size_t>(ZRMSampledFunction::kMaxInputs) || n > static_cast<size_t>(ZRMFunction::kMaxDimension))
    Refuse();
  // Besides limiting the sample widths, this keeps a zero or negative width out of the unsigned
  // product below.
  if (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 12 && bps != 16 && bps != 24 && bps != 32) Refuse();
  // The sample bits, checked against overflow at each step.
  uint64_t bits = n * static_cast<uint64_t>(bps);
  // Size [16 16] with 3 outputs of 8 bits goes 24, 384, 6144 bits, which is 768 bytes.
  for (int32_t s : size) {
    // The test for s < 1 must come first, as s is a divisor in the second one. The extra division
    // by 2 keeps the product at half the range or less, so the + 7 of the rounding below cannot
    // wrap.
    if (s < 1 || bits > std::numeric_limits<uint64_t>::max() / static_cast<uint64_t>(s) / 2) Refuse();
    bits *= static_cast<uint64_t>(s);
  }
  const std::vector<char> bytes = Contents(o);
  // Too little data refuses the function; surplus bytes, such as a trailing line end, are accepted
  // and left out through the used length.
  if (static_cast<uint64_t>(bytes.size()) * 8 < bits) Refuse();
  // Rounded up to whole bytes, with the bits used in the last byte passed beside it: 12 bits give
  // 2 bytes and (12 + 7) % 8 + 1 = 4 bits, 16 bits give 2 bytes and 8 bits.
  const uint64_t used = (bits + 7) / 8;
  auto data = std::make_unique<ZRMStringDataSource>(reinterpret_cast<const uint8_t*>(bytes.data()), used,
                                                    static_cast<uint32_t>((bits + 7) % 8 + 1));
  auto f = std::make_unique<ZRMSampledFunction>(static_cast<int>(m), static_cast<int>(n), size.data(), bps,
                                                domain.data(), range.data(), std::move(data));
  CosObj order = Get(o, "Order");
  // An Order that is missing or no number leaves the function's own setting in place and does not
  // refuse the function.
  if (IsNumber(order)) f->SetOrder(wpdf::CosIntegerValue(order));
  const std::vector<double> encode = Numbers(o, "Encode", false), decode = Numbers(o, "Decode", false);
  // The key is looked at again because an empty vector does not tell a missing array from an empty
  // one. A present Encode must have a pair for each input, so an empty one is refused; Decode is
  // treated likewise, with a pair for each output.
  if (wpdf::CosObjGetType(Get(o, "Encode")) != CosNull) {
    if (encode.size() != domain.size()) Refuse();
    f->SetEncode(encode.data());
  }
  if (wpdf::CosObjGetType(Get(o, "Decode")) != CosNull) {
    if (decode.size() != range.size()) Refuse();
    f->SetDecode(decode.data());
  }
  return f;
}

// Builds a type 2 function, which has one input and as many outputs as C0 and C1 have numbers.
std::unique_ptr<ZRMFunction> Exponential(CosObj o) {
  if (wpdf::CosObjGetType(o) != CosDict) Refuse();
  const std::vector<double> domain = Numbers(o, "Domain", true);
  if (domain.size() != 2) Refuse();
  const bool hasRange = wpdf::CosObjGetType(Get(o, "Range")) != CosNull;
  const std::vector<double> range = Numbers(o, "Range", false);
  if (hasRange && range.empty()) Refuse();
  double exponent = 0;
  // The null default makes N a required key.
  if (!CosGetNumber(o, "N", nullptr, &exponent)) Refuse();
  std::vector<double> c0 = Numbers(o, "C0", false), c1 = Numbers(o, "C1", false);
  // The defaults stand in for missing keys only; an empty array stays empty and is refused below.
  // They have one number, so C1 [1 0 0] without a C0 is refused too, with sizes 3 and 1.
  if (wpdf::CosObjGetType(Get(o, "C0")) == CosNull) c0 = {0};
  if (wpdf::CosObjGetType(Get(o, "C1")) == CosNull) c1 = {1};
  if (c0.size() != c1.size() || c0.empty() || c0.size() > static_cast<size_t>(ZRMFunction::kMaxDimension)) Refuse();
  if (hasRange && range.size() != 2 * c0.size()) Refuse();
  auto f = std::make_unique<ZRMExponentialFunction>(exponent, static_cast<int>(c0.size()), domain.data(), c0.data(),
                                                    c1.data());
  f->SetRange(hasRange ? range.data() : nullptr);
  return f;
}

// Builds a type 3 function, which divides its one input's domain at the bounds and hands each part
// to a function of its own.
std::unique_ptr<ZRMFunction> Stitching(CosObj o, int depth) {
  if (wpdf::CosObjGetType(o) != CosDict) Refuse();
  const std::vector<double> domain = Numbers(o, "Domain", true), bounds = Numbers(o, "Bounds", true),
                            encode = Numbers(o, "Encode", true);
  const bool hasRange = wpdf::CosObjGetType(Get(o, "Range")) != CosNull;
  const std::vector<double> range = Numbers(o, "Range", false);
  CosObj list = Get(o, "Functions");
  if (wpdf::CosObjGetType(list) != CosArray || domain.size() != 2) Refuse();
  const ASInt32 k = wpdf::CosArrayLength(list);
  // k functions have k - 1 bounds between them and a pair of Encode numbers each: 3 functions need
  // 2 bounds and 6 Encode numbers.
  if (k < 1 || static_cast<size_t>(k) != bounds.size() + 1 || static_cast<size_t>(2 * k) != encode.size()) Refuse();
  std::vector<std::unique_ptr<ZRMFunction>> functions;
  // A function listed twice is built twice, since each entry is owned separately. One refused
  // entry refuses the whole; the entries already made are freed with the vector.
  for (ASInt32 i = 0; i < k; ++i) functions.push_back(Function(wpdf::CosArrayGet(list, i), depth + 1));
  auto f = std::make_unique<ZRMStitchingFunction>(std::move(functions), domain.data(),
                                                  bounds.empty() ? nullptr : bounds.data(), encode.data());
  // The number of outputs comes from the parts, so Range can be checked only once the function is
  // made.
  if (hasRange && range.size() != 2 * static_cast<size_t>(f->GetOutputDimension())) Refuse();
  f->SetRange(hasRange ? range.data() : nullptr);
  return f;
}

// Builds a type 4 function from its program text, and gives it the formula and profile functions
// of ZRInfo when that entry has the expected form.
std::unique_ptr<ZRMFunction> Calculator(CosObj o, int depth) {
  if (wpdf::CosObjGetType(o) != CosStream) Refuse();
  std::unique_ptr<ZRMPSCalcComponents> pair;
  CosObj info = Get(o, "ZRInfo");
  if (wpdf::CosObjGetType(info) == CosArray && wpdf::CosArrayLength(info) == 3) {
    CosObj tag = wpdf::CosArrayGet(info, 0);
    ASInt32 n = 0;
    const char* s = wpdf::CosObjGetType(tag) == CosString ? wpdf::CosStringValue(tag, &n) : nullptr;
    // [(Composite) formula-stream function]: any other form, or a part that does not build for
    // whatever reason, is no pair and does not refuse the function itself.
    if (s && std::string(s, static_cast<size_t>(n)) == "Composite" &&
        wpdf::CosObjGetType(wpdf::CosArrayGet(info, 1)) == CosStream) {
      // Both parts are built into locals before the pair is made, so a pair has both or does not
      // exist. Function objects spent on a part that fails are not given back to the build's
      // budget.
      try {
        auto formula = Function(wpdf::CosArrayGet(info, 1), depth + 1);
        auto profile = Function(wpdf::CosArrayGet(info, 2), depth + 1);
        pair = std::make_unique<ZRMPSCalcComponents>();
        pair->formula = std::move(formula);
        pair->profile = std::move(profile);
      } catch (const Refused&) {
        pair.reset();
      } catch (const WPDFLibException&) {
        pair.reset();
      } catch (const std::logic_error&) {
        pair.reset();
      } catch (const std::runtime_error&) {
        pair.reset();
      }
    }
  }
  // The program is taken with its length, so zero bytes inside it reach PSCalcProgramText, which
  // turns them into blanks.
  const std::vector<char> bytes = Contents(o);
  const std::string program = PSCalcProgramText(std::string(bytes.begin(), bytes.end()));
  const std::vector<double> domain = Numbers(o, "Domain", true), range = Numbers(o, "Range", true);
  // An empty Domain passes, giving a program without inputs, while an empty Range is refused.
  // Sampled, in contrast, needs at least one of both.
  if (domain.size() % 2 || range.size() % 2 || range.empty() ||
      domain.size() / 2 > static_cast<size_t>(ZRMFunction::kMaxDimension) ||
      range.size() / 2 > static_cast<size_t>(ZRMFunction::kMaxDimension))
    Refuse();
  auto f = std::make_unique<ZRMPSCalcFunction>(static_cast<int>(domain.size() / 2), static_cast<int>(range.size() / 2),
                                               domain.data(), range.data(), program);
  f->SetRange(range.data());
  // A program of a PDF file that leaves more values than its range declares gives its first
  // ones, as PDF readers take them.
  f->TakeFirstResults(true);
  if (pair) f->SetComponents(std::move(pair));
  return f;
}

// The one gate to the four function builders: nesting depth, object budget and object type are
// checked here, before a builder reads anything.
std::unique_ptr<ZRMFunction> Function(CosObj o, int depth) {
  if (depth > kODL_MaxFunctionDepth) Refuse();  // stitching functions nested beyond any sensible use
  // Counted before the object is looked at, so a refused object costs budget too. Once spent, the
  // budget stays below zero and refuses the functions that follow in the same build.
  if (--tFunctionsLeft < 0) Refuse();
  const CosType t = wpdf::CosObjGetType(o);
  if (t != CosDict && t != CosStream) Refuse();
  CosObj type = Get(o, "FunctionType");
  if (wpdf::CosObjGetType(type) != CosInteger) Refuse();
  switch (wpdf::CosIntegerValue(type)) {
    case 0:
      return Sampled(o);
    case 2:
      return Exponential(o);
    case 3:
      return Stitching(o, depth);
    case 4:
      return Calculator(o, depth);
    default:
      Refuse();
  }
}

// Answers null for an object that is no name, which lets callers test the type and fetch the text
// in one step.
const char* NameOf(CosObj o) {
  return wpdf::CosObjGetType(o) == CosName ? wpdf::ASAtomGetString(wpdf::CosNameValue(o)) : nullptr;
}

// Declared ahead because Alternate and Space call each other; the depth they pass on ends a chain
// of spaces that refers back to itself.
std::unique_ptr<ZRMColorSpace> Space(CosObj o, int depth);

// Element i of a colour-space array, which must be a dictionary.
CosObj DictAt(CosObj array, ASInt32 i) {
  CosObj d = wpdf::CosArrayGet(array, i);
  if (wpdf::CosObjGetType(d) != CosDict) Refuse();
  return d;
}

// With null defaults the key is required, as for WhitePoint; otherwise a missing key takes the
// defaults. A present array of another length than three refuses the space in both cases.
void Three(CosObj dict, const char* key, const double* defaults, double* out) {
  if (!CosGetNumbers(dict, key, 3, defaults, out)) Refuse();
}

// Builds the alternate space of a Separation or DeviceN space.
std::unique_ptr<ZRMColorSpace> Alternate(CosObj o, int depth) {
  const CosType t = wpdf::CosObjGetType(o);
  if (t != CosName && t != CosArray) Refuse();
  auto alt = Space(o, depth + 1);
  const int32_t f = alt->GetFamily();
  // The family is asked of the finished space, so abbreviated names need no handling here. An
  // alternate that is itself Separation, DeviceN or Indexed is refused.
  if (f == ZRM_CS_SEPARATION || f == ZRM_CS_DEVICEN || f == ZRM_CS_INDEXED) Refuse();
  return alt;
}

std::unique_ptr<ZRMColorSpace> Space(CosObj o, int depth) {
  if (depth > kODL_MaxSpaceDepth) Refuse();
  const CosType t = wpdf::CosObjGetType(o);
  // The family is the name itself or the first element of an array, so DeviceRGB and [DeviceRGB]
  // give the same space.
  const char* family = t == CosName ? NameOf(o) : t == CosArray ? NameOf(wpdf::CosArrayGet(o, 0)) : nullptr;
  if (!family) Refuse();
  const std::string f = family;
  if (f == "DeviceGray" || f == "G") return std::make_unique<ZRMDeviceGray>();
  if (f == "DeviceRGB" || f == "RGB") return std::make_unique<ZRMDeviceRGB>();
  if (f == "DeviceCMYK" || f == "CMYK") return std::make_unique<ZRMDeviceCMYK>();
  // The families below take their parameters from the array, so a bare name that is no device
  // family ends here.
  if (t != CosArray) Refuse();
  static const double kZero[3] = {0, 0, 0};
  // In the three CIE-based families WhitePoint must be present, while the other entries have
  // defaults: black 0 0 0, gamma 1, the identity matrix, and -100 to 100 for both axes of Lab.
  if (f == "CalGray") {
    CosObj d = DictAt(o, 1);
    double white[3], black[3], gamma = 1.0;
    const double one = 1.0;
    Three(d, "WhitePoint", nullptr, white);
    Three(d, "BlackPoint", kZero, black);
    if (!CosGetNumber(d, "Gamma", &one, &gamma)) Refuse();
    return std::make_unique<ZRMCalGray>(white, black, gamma);
  }
  if (f == "CalRGB") {
    CosObj d = DictAt(o, 1);
    static const double kOnes[3] = {1, 1, 1};
    static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double white[3], black[3], gamma[3], matrix[9];
    Three(d, "WhitePoint", nullptr, white);
    Three(d, "BlackPoint", kZero, black);
    Three(d, "Gamma", kOnes, gamma);
    if (!CosGetNumbers(d, "Matrix", 9, kIdentity, matrix)) Refuse();
    return std::make_unique<ZRMCalRGB>(white, black, gamma, matrix);
  }
  if (f == "Lab") {
    CosObj d = DictAt(o, 1);
    static const double kRange[4] = {-100, 100, -100, 100};
    double white[3], black[3], range[4];
    Three(d, "WhitePoint", nullptr, white);
    Three(d, "BlackPoint", kZero, black);
    if (!CosGetNumbers(d, "Range", 4, kRange, range)) Refuse();
    return std::make_unique<ZRMLab>(white, black, range);
  }
  if (f == "Separation") {
    const char* name = NameOf(wpdf::CosArrayGet(o, 1));
    if (!name) Refuse();
    auto alt = Alternate(wpdf::CosArrayGet(o, 2), depth);
    // Function nesting starts again at 0, apart from the depth of the colour spaces, but the
    // function objects still come out of the build's shared budget.
    auto fn = Function(wpdf::CosArrayGet(o, 3), 0);
    // The constructor gets plain pointers and adopts them when it succeeds. Releasing afterwards
    // means that a constructor that throws leaves alt and fn to free their objects; releasing
    // before it would leak them.
    auto s = std::make_unique<ZRMSeparation>(name, alt.get(), fn.get());
    alt.release();
    fn.release();
    return s;
  }
  if (f == "DeviceN") {
    CosObj names = wpdf::CosArrayGet(o, 1);
    if (wpdf::CosObjGetType(names) != CosArray) Refuse();
    const ASInt32 n = wpdf::CosArrayLength(names);
    // The upper limit is that of a function's inputs, since the tint transform takes one input for
    // each colorant.
    if (n < 1 || n > ZRMFunction::kMaxDimension) Refuse();
    std::vector<std::string> colorants;
    // The array's order is kept, as it ties a colorant to its input of the tint transform. One
    // element that is no name refuses the space.
    for (ASInt32 i = 0; i < n; ++i) {
      const char* name = NameOf(wpdf::CosArrayGet(names, i));
      if (!name) Refuse();
      colorants.emplace_back(name);
    }
    auto alt = Alternate(wpdf::CosArrayGet(o, 2), depth);
    auto fn = Function(wpdf::CosArrayGet(o, 3), 0);
    auto s = std::make_unique<ZRMDeviceN>(std::move(colorants), alt.get(), fn.get());
    alt.release();
    fn.release();
    return s;
  }
  if (f == "ICCBased") {
    CosObj stream = wpdf::CosArrayGet(o, 1);
    if (wpdf::CosObjGetType(stream) != CosStream) Refuse();
    std::unique_ptr<ZRMStringDataSource> profile(DataSource(stream));
    const int32_t n = Integer(stream, "N");
    // The component count is taken from N, not from the profile's data, and must be that of a
    // gray, a three-component or a four-component space.
    if (n != 1 && n != 3 && n != 4) Refuse();
    std::unique_ptr<ZRMColorSpace> alt;
    CosObj a = Get(stream, "Alternate");
    // Goes to Space directly, so the family limits of Alternate do not apply to this optional
    // entry.
    if (wpdf::CosObjGetType(a) != CosNull) alt = Space(a, depth + 1);
    std::vector<double> range;
    const bool hasRange = wpdf::CosObjGetType(Get(stream, "Range")) != CosNull;
    if (hasRange) {
      range = Numbers(stream, "Range", true);
      // A lower and an upper limit for each component: 8 numbers when N is 4.
      if (range.size() != 2 * static_cast<size_t>(n)) Refuse();
    }
    std::unique_ptr<ZRMStringDataSource> metadata;
    CosObj meta = Get(stream, "Metadata");
    // Metadata may be left out, but when present it must be a string or a stream with data; an
    // empty one refuses the whole space.
    if (wpdf::CosObjGetType(meta) != CosNull) metadata.reset(DataSource(meta));
    // Missing optional parts are passed as null. The releases follow the constructor for the same
    // reason as for Separation, and releasing an empty pointer does nothing.
    auto s =
        std::make_unique<ZRMICCBased>(profile.get(), n, alt.get(), hasRange ? range.data() : nullptr, metadata.get());
    profile.release();
    alt.release();
    metadata.release();
    return s;
  }
  if (f == "Indexed" || f == "I") {
    CosObj b = wpdf::CosArrayGet(o, 1);
    if (wpdf::CosObjGetType(b) != CosName && wpdf::CosObjGetType(b) != CosArray) Refuse();
    auto base = Space(b, depth + 1);
    // An Indexed base is refused, while Separation and DeviceN are accepted, unlike in Alternate.
    if (base->GetFamily() == ZRM_CS_INDEXED) Refuse();
    CosObj hival = wpdf::CosArrayGet(o, 2);
    if (wpdf::CosObjGetType(hival) != CosInteger) Refuse();
    const int32_t hi = wpdf::CosIntegerValue(hival);
    // This is the highest index, not the number of entries: 255 stands for 256 colours, as many as
    // one byte can select.
    if (hi < 0 || hi > 255) Refuse();
    // The table may be a string or a stream; DataSource takes both and refuses an empty one.
    std::unique_ptr<ZRMStringDataSource> lookup(DataSource(wpdf::CosArrayGet(o, 3)));
    auto s = std::make_unique<ZRMIndexed>(base.get(), hi, lookup.get());
    base.release();
    lookup.release();
    return s;
  }
  // Reached by array spaces of a family not handled above, Pattern among them.
  Refuse();
}

// ------------------------------------------------------------------------- shadings

// The entries every shading has: its colour space (only its component count is kept), and the
// optional Background, BBox and AntiAlias, applied once the shading is made.
struct ShadingCommon {
  int32_t components = 0;
  // Empty means that the entry is absent. That is unambiguous, because a present array is checked
  // to have one number per component, at least 1, or 4 for BBox.
  std::vector<double> background, bbox;
  bool antiAlias = false;

  // Background and BBox are set only when the file has them; AntiAlias is set in both cases, false
  // when absent.
  void Apply(ZRMShading& s) const {
    if (!background.empty()) s.SetBackground(background.data());
    if (!bbox.empty()) s.SetBBox(bbox.data());
    s.SetAntiAlias(antiAlias);
  }
};

// Shared first step of the shading builders. The component count it finds decides how many outputs
// the functions must have, so it runs before they are built.
ShadingCommon ShadingCommonEntries(CosObj o) {
  const CosType t = wpdf::CosObjGetType(o);
  if (t != CosDict && t != CosStream) Refuse();
  ShadingCommon c;
  CosObj cs = Get(o, "ColorSpace");
  if (wpdf::CosObjGetType(cs) == CosNull) Refuse();
  // The space is built in full, which also checks it, and dropped after its components are
  // counted. Tint functions inside it use up the same function budget as the shading's own
  // functions.
  c.components = Space(cs, 0)->GetNumberOfComponents();
  if (c.components < 1 || c.components > ZRMFunction::kMaxDimension) Refuse();
  if (wpdf::CosObjGetType(Get(o, "Background")) != CosNull) {
    c.background = Numbers(o, "Background", true);
    if (c.background.size() != static_cast<size_t>(c.components)) Refuse();
  }
  if (wpdf::CosObjGetType(Get(o, "BBox")) != CosNull) {
    c.bbox = Numbers(o, "BBox", true);
    if (c.bbox.size() != 4) Refuse();
  }
  CosObj aa = Get(o, "AntiAlias");
  // A value of another type is ignored and leaves AntiAlias off, where a malformed Background or
  // BBox refuses the shading.
  if (wpdf::CosObjGetType(aa) == CosBoolean) c.antiAlias = wpdf::CosBooleanValue(aa);
  return c;
}

// The functions of a shading: one function of c outputs, or an array of c one-output ones.
std::vector<std::unique_ptr<ZRMFunction>> FunctionArrayForShading(CosObj f, int32_t c, int inputs) {
  // For three components this takes one function with 3 outputs or an array of three with 1
  // output. A missing Function entry is refused here, so Mesh, where it is optional, looks for the
  // key first.
  std::vector<std::unique_ptr<ZRMFunction>> out;
  const CosType t = wpdf::CosObjGetType(f);
  if (t == CosDict || t == CosStream) {
    out.push_back(Function(f, 0));
    if (out[0]->GetInputDimension() != inputs || out[0]->GetOutputDimension() != c) Refuse();
  } else if (t == CosArray) {
    // Compared before an element is built, so an array of the wrong length costs no function
    // objects.
    if (wpdf::CosArrayLength(f) != c) Refuse();
    for (int32_t i = 0; i < c; ++i) {
      out.push_back(Function(wpdf::CosArrayGet(f, i), 0));
      if (out.back()->GetInputDimension() != inputs || out.back()->GetOutputDimension() != 1) Refuse();
    }
  } else {
    Refuse();
  }
  return out;
}

// Plain pointers for the shading constructors, which take an array of them. The functions stay
// owned by the vector passed in until Adopted is called.
std::vector<ZRMFunction*> Raw(const std::vector<std::unique_ptr<ZRMFunction>>& functions) {
  std::vector<ZRMFunction*> raw;
  for (const auto& f : functions) raw.push_back(f.get());
  return raw;
}
// The constructors adopt the functions once they succeed.
void Adopted(std::vector<std::unique_ptr<ZRMFunction>>& functions) {
  // Leaves null pointers in the vector, so its size remains but its destruction frees nothing.
  for (auto& f : functions) f.release();
}

// Builds a type 1 shading, whose colour is a function of the two coordinates; hence the 2 inputs
// asked of the functions and the two pairs in Domain.
std::unique_ptr<ZRMShading> FunctionBased(CosObj o) {
  if (wpdf::CosObjGetType(o) != CosDict) Refuse();
  const ShadingCommon c = ShadingCommonEntries(o);
  auto functions = FunctionArrayForShading(Get(o, "Function"), c.components, 2);
  static const double kDomain[4] = {0, 1, 0, 1}, kIdentity[6] = {1, 0, 0, 1, 0, 0};
  double domain[4], matrix[6];
  if (!CosGetNumbers(o, "Domain", 4, kDomain, domain) || !CosGetNumbers(o, "Matrix", 6, kIdentity, matrix)) Refuse();
  const std::vector<ZRMFunction*> raw = Raw(functions);
  auto s = std::make_unique<ZRMFuncBasedShading>(c.components, raw.data(), static_cast<int>(raw.size()));
  // Must come right after the constructor and before the setters: if one of them threw while the
  // vector still held the functions, the shading and the vector would both free them.
  Adopted(functions);
  s->SetDomain(domain);
  s->SetMatrix(matrix);
  c.Apply(*s);
  return s;
}

// Builds types 2 and 3, which differ in Coords and in the class made: two points, 4 numbers, for
// an axial shading, and two circles, 6 numbers, for a radial one. The functions have the one
// parameter along the axis as input.
std::unique_ptr<ZRMShading> AxialOrRadial(CosObj o, bool radial) {
  if (wpdf::CosObjGetType(o) != CosDict) Refuse();
  const ShadingCommon c = ShadingCommonEntries(o);
  const std::vector<double> coords = Numbers(o, "Coords", true);
  if (coords.size() != (radial ? 6u : 4u)) Refuse();
  auto functions = FunctionArrayForShading(Get(o, "Function"), c.components, 1);
  static const double kDomain[2] = {0, 1};
  double domain[2];
  if (!CosGetNumbers(o, "Domain", 2, kDomain, domain)) Refuse();
  static const bool kNoExtend[2] = {false, false};
  bool extend[2] = {false, false};
  if (!CosGetBooleans(o, "Extend", 2, kNoExtend, extend)) Refuse();
  const std::vector<ZRMFunction*> raw = Raw(functions);
  // The branches set domain and extension through the concrete type before the pointer becomes
  // that of the base class, on which the common entries are applied.
  std::unique_ptr<ZRMShading> s;
  if (radial) {
    auto r = std::make_unique<ZRMRadialShading>(c.components, coords.data(), raw.data(), static_cast<int>(raw.size()));
    Adopted(functions);
    r->SetDomain(domain);
    r->SetExtend(extend);
    s = std::move(r);
  } else {
    auto a = std::make_unique<ZRMAxialShading>(c.components, coords.data(), raw.data(), static_cast<int>(raw.size()));
    Adopted(functions);
    a->SetDomain(domain);
    a->SetExtend(extend);
    s = std::move(a);
  }
  c.Apply(*s);
  return s;
}

// Builds types 4 to 7, whose geometry and colours are packed in the stream's data. The bit widths
// and Decode describe that packing and go to the constructor together with the data.
std::unique_ptr<ZRMShading> Mesh(CosObj o, int32_t type) {
  if (wpdf::CosObjGetType(o) != CosStream) Refuse();
  const ShadingCommon c = ShadingCommonEntries(o);
  const int32_t bitsPerCoordinate = Integer(o, "BitsPerCoordinate");
  const int32_t bitsPerComponent = Integer(o, "BitsPerComponent");
  // A lattice mesh, type 5, has rows of vertices and no edge flags, so its row length takes the
  // place that the flag width has in the other types.
  const int32_t flagOrRow = Integer(o, type == 5 ? "VerticesPerRow" : "BitsPerFlag");
  std::vector<std::unique_ptr<ZRMFunction>> functions;
  if (wpdf::CosObjGetType(Get(o, "Function")) != CosNull)
    functions = FunctionArrayForShading(Get(o, "Function"), c.components, 1);
  const std::vector<double> decode = Numbers(o, "Decode", true);
  // With functions a vertex carries one parameter in place of its colour components. Decode has
  // pairs for x, y and each value: an RGB mesh needs 4 + 2 * 3 = 10 numbers without functions and
  // 4 + 2 = 6 with them.
  const size_t values = functions.empty() ? static_cast<size_t>(c.components) : 1;
  if (decode.size() != 4 + 2 * values) Refuse();
  std::unique_ptr<ZRMStringDataSource> data(DataSource(o));
  const std::vector<ZRMFunction*> raw = Raw(functions);
  const int number = static_cast<int>(raw.size());
  // Without functions the constructor gets null and a count of 0.
  ZRMFunction* const* fs = raw.empty() ? nullptr : raw.data();
  std::unique_ptr<ZRMShading> s;
  switch (type) {
    case 4:
      s = std::make_unique<ZRMFreeFormGouraudTriangleMeshShading>(
          c.components, data.get(), bitsPerCoordinate, bitsPerComponent, flagOrRow, decode.data(), fs, number);
      break;
    case 5:
      s = std::make_unique<ZRMLatticeFormGouraudTriangleMeshShading>(
          c.components, data.get(), bitsPerCoordinate, bitsPerComponent, flagOrRow, decode.data(), fs, number);
      break;
    case 6:
      s = std::make_unique<ZRMCoonsPatchMeshShading>(c.components, data.get(), bitsPerCoordinate, bitsPerComponent,
                                                     flagOrRow, decode.data(), fs, number);
      break;
    // Type 7, as Shading passes on only 4 to 7.
    default:
      s = std::make_unique<ZRMTensorProductPatchMeshShading>(c.components, data.get(), bitsPerCoordinate,
                                                             bitsPerComponent, flagOrRow, decode.data(), fs, number);
      break;
  }
  // Data and functions are let go only after the constructor has succeeded; until then a throw
  // frees them here.
  data.release();
  Adopted(functions);
  c.Apply(*s);
  return s;
}

// Picks the builder by ShadingType. The builders check for themselves whether the object is a
// dictionary or a stream, as that depends on the type.
std::unique_ptr<ZRMShading> Shading(CosObj o) {
  CosObj type = Get(o, "ShadingType");
  if (wpdf::CosObjGetType(type) != CosInteger) Refuse();
  const int32_t t = wpdf::CosIntegerValue(type);
  if (t == 1) return FunctionBased(o);
  if (t == 2 || t == 3) return AxialOrRadial(o, t == 3);
  if (t >= 4 && t <= 7) return Mesh(o, t);
  Refuse();
}

// The boundary between the builders, which throw, and the public functions, which answer null. The
// caller owns the object returned. Exceptions outside these four families, such as std::bad_alloc,
// pass through.
template <class T, class F>
T* Guarded(F&& build) {
  // Each call starts with a full budget, so a builder must not call the public FromCos functions
  // for its parts: that would refill the budget in the middle of a build.
  tFunctionsLeft = kMaxFunctionObjects;
  try {
    return build().release();
  } catch (const Refused&) {
  } catch (const WPDFLibException&) {
  } catch (const std::logic_error&) {
  } catch (const std::runtime_error&) {
  }
  return nullptr;
}

}  // namespace

// All or nothing: one element that is no number empties out and gives false. An empty array
// succeeds with an empty out.
bool CosNumberArray(CosObj array, std::vector<double>* out) {
  out->clear();
  try {
    if (wpdf::CosObjGetType(array) != CosArray) return false;
    const ASInt32 n = wpdf::CosArrayLength(array);
    out->reserve(static_cast<size_t>(n > 0 ? n : 0));
    for (ASInt32 i = 0; i < n; ++i) {
      CosObj item = wpdf::CosArrayGet(array, i);
      if (!IsNumber(item)) {
        out->clear();
        return false;
      }
      // Narrowed to float before it is widened, so the double holds the value of the library's
      // real: 0.1 arrives as about 0.10000000149.
      out->push_back(static_cast<double>(static_cast<float>(wpdf::CosFloatValue(item))));
    }
    return true;
  } catch (const WPDFLibException&) {
    out->clear();
    return false;
  }
}

// Reals are accepted as well and converted by the library, which is how a Size written with reals
// still loads.
bool CosIntegerArray(CosObj array, std::vector<int32_t>* out) {
  out->clear();
  try {
    if (wpdf::CosObjGetType(array) != CosArray) return false;
    const ASInt32 n = wpdf::CosArrayLength(array);
    for (ASInt32 i = 0; i < n; ++i) {
      CosObj item = wpdf::CosArrayGet(array, i);
      if (!IsNumber(item)) {
        out->clear();
        return false;
      }
      out->push_back(wpdf::CosIntegerValue(item));
    }
    return true;
  } catch (const WPDFLibException&) {
    out->clear();
    return false;
  }
}

// The default covers a missing key only; a value that is no number fails even when there is a
// default. On false, out is left as it was.
bool CosGetNumber(CosObj dict, const char* key, const double* defaultValue, double* out) {
  try {
    if (!IsDictOrStream(dict)) return false;
    CosObj v = Get(dict, key);
    if (wpdf::CosObjGetType(v) == CosNull) {
      if (!defaultValue) return false;
      *out = *defaultValue;
      return true;
    }
    if (!IsNumber(v)) return false;
    *out = static_cast<double>(static_cast<float>(wpdf::CosFloatValue(v)));
    return true;
  } catch (const WPDFLibException&) {
    return false;
  }
}

bool CosGetNumbers(CosObj dict, const char* key, int32_t n, const double* defaults, double* out) {
  try {
    if (!IsDictOrStream(dict)) return false;
    CosObj v = Get(dict, key);
    if (wpdf::CosObjGetType(v) == CosNull) {
      if (!defaults) return false;
      std::memcpy(out, defaults, sizeof(double) * static_cast<size_t>(n));
      return true;
    }
    std::vector<double> values;
    // The count must be exactly n, so a longer array fails too. Reading into a vector first keeps
    // out unchanged on failure.
    if (!CosNumberArray(v, &values) || values.size() != static_cast<size_t>(n)) return false;
    std::memcpy(out, values.data(), sizeof(double) * static_cast<size_t>(n));
    return true;
  } catch (const WPDFLibException&) {
    return false;
  }
}

bool CosGetBooleans(CosObj dict, const char* key, int32_t n, const bool* defaults, bool* out) {
  try {
    if (!IsDictOrStream(dict)) return false;
    CosObj v = Get(dict, key);
    if (wpdf::CosObjGetType(v) == CosNull) {
      if (!defaults) return false;
      std::copy(defaults, defaults + n, out);
      return true;
    }
    if (wpdf::CosObjGetType(v) != CosArray || wpdf::CosArrayLength(v) != n) return false;
    // Written straight into out, so after a false its first elements may already be changed;
    // callers must not use them then.
    for (int32_t i = 0; i < n; ++i) {
      CosObj b = wpdf::CosArrayGet(v, i);
      if (wpdf::CosObjGetType(b) != CosBoolean) return false;
      out[i] = wpdf::CosBooleanValue(b);
    }
    return true;
  } catch (const WPDFLibException&) {
    return false;
  }
}

// Unlike the readers above this one has no catch: an exception of the library goes on to the
// caller, and in a build to Guarded.
bool CosStreamContents(CosObj stream, std::vector<char>* out) {
  out->clear();
  // Counted in blocks, then read again whole into one buffer of that size; an empty stream, or
  // a second reading of another length, gives none.
  if (wpdf::CosObjGetType(stream) != CosStream || ODLPPDF_ReadStream(stream, 0, out) <= 0) {
    out->clear();
    return false;
  }
  return true;
}

std::string PSCalcProgramText(std::string text) {
  // Each round erases at least the percent sign it found, so the loop ends. The line end itself
  // stays as a separator: "{ 2 % two\n mul }" becomes "{ 2 \n mul }". A comment without a line end
  // is cut to the end of the text.
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%')) {
    const bool cr = text.find('\r', at) != std::string::npos;
    const size_t end = text.find(cr ? '\r' : '\n', at);
    text.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  for (char& c : text)
    if (c == '\0') c = ' ';
  // The set contains a zero byte, so the searches below are given its length of 5; taken as a C
  // string it would stop before that byte.
  const char* blanks = "\n\r\t \0";
  const size_t first = text.find_first_not_of(blanks, 0, 5);
  // Nothing but blanks, or nothing at all, gives an empty program, and last below is known to be
  // found.
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(blanks, std::string::npos, 5);
  return text.substr(first, last - first + 1);
}

ZRMFunction* ZRMFunction_FromCos(CosObj object) {
  return Guarded<ZRMFunction>([&] { return Function(object, 0); });
}

ZRMColorSpace* ZRMColorSpace_FromCos(CosObj object) {
  return Guarded<ZRMColorSpace>([&] { return Space(object, 0); });
}

ZRMShading* ZRMShading_FromCos(CosObj object) {
  return Guarded<ZRMShading>([&] { return Shading(object); });
}

ZRMStringDataSource* ZRMStringDataSource_FromCos(CosObj object) {
  // DataSource returns a plain pointer, which is wrapped because Guarded calls release on the
  // result of the build.
  return Guarded<ZRMStringDataSource>([&] { return std::unique_ptr<ZRMStringDataSource>(DataSource(object)); });
}

// Adds a report to ZRMFunction_FromCos. The null still reaches the caller, who has to handle it
// with or without a producer.
ZRMFunction* ZRMFunction_FromCosChecked(ODLP_TPDF* producer, CosObj object) {
  ZRMFunction* f = ZRMFunction_FromCos(object);
  if (!f && producer)
    producer->Report("odlppdf_zrm", __LINE__, 3, "INVFUNCOBJ",
                     "Encountered a PDF function object that could not be parsed. The PDF file is invalid.");
  return f;
}

void ZRMFunction_EvaluateFixed(const ZRMFunction* function, const ASFixed* inputs, double* outputs) {
  if (!function) return;
  double in[ZRMFunction::kMaxDimension];
  // The clamp keeps the copy inside the local array. The caller's inputs must hold a value for
  // each input of the function, and outputs must have room for its results.
  const int m = std::min(function->GetInputDimension(), ZRMFunction::kMaxDimension);
  // ASFixed has 16 fraction bits, so 32768 becomes 0.5.
  for (int i = 0; i < m; ++i) in[i] = static_cast<double>(inputs[i]) / 65536.0;
  function->Evaluate(in, outputs);
}

// With a null function outputs is left untouched, as in the fixed-point variant, so callers that
// may pass null should set it beforehand.
void ZRMFunction_Evaluate(const ZRMFunction* function, const double* inputs, double* outputs) {
  if (function) function->Evaluate(inputs, outputs);
}

// Looks at the family name alone and does not check the parameters, so a family named here may
// still be refused by ZRMColorSpace_FromCos. Abbreviated names such as G, and library errors, give
// "Unknown".
std::string ColorSpaceFamilyName(CosObj object) {
  try {
    const CosType t = wpdf::CosObjGetType(object);
    const char* name = t == CosName ? NameOf(object) : t == CosArray ? NameOf(wpdf::CosArrayGet(object, 0)) : nullptr;
    if (!name) return "Unknown";
    const std::string n = name;
    // The device families by their names; the other families as the first element of an array.
    if (t == CosName && (n == "DeviceGray" || n == "DeviceRGB" || n == "DeviceCMYK")) return n;
    for (const char* f : {"CalGray", "CalRGB", "Lab", "Separation", "ICCBased", "Indexed", "DeviceN"})
      if (t == CosArray && n == f) return n;
  } catch (const WPDFLibException&) {
  }
  return "Unknown";
}
