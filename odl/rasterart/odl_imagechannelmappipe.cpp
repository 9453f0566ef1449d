// The image channel-map pipe: source colorants replaced by the mapping's target inks.
#include "rasterart/odl_imagechannelmappipe.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "QuorKernelSuites.h"
#include "zrw_colors.h"
#include "zrw_suites.h"

namespace {

// Replaces the colorants of an image stream by the target inks of a channel mapping. A definition
// from upstream is matched against name quadruples and sent on under the pipe's own numbers;
// remap_ records which outputs and tints each source number became. SetColor reads that table, so
// a colorant must be defined before a colour uses it, or the colour passes unchanged. The process
// inks are shared through process_, which lets several sources and colour builds print in the same
// ones. ObjectImage settles whether an alpha plane is kept, dropped or printed in an ink, and
// Binary trims dropped planes from the data.
constexpr size_t kHostNameLength = 31;
constexpr const char* kProcessNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};
// SetColor sends at most this many outputs of one source colorant.
constexpr size_t kMaxOutputs = 9;

// The process ink a name stands for by its first letter (C, M, Y, B in either case); -1 else.
int ProcessInk(const char* name) {
  switch (name ? name[0] : 0) {
    case 'C':
    case 'c':
      return 0;
    case 'M':
    case 'm':
      return 1;
    case 'Y':
    case 'y':
      return 2;
    case 'B':
    case 'b':
      return 3;
    default:
      return -1;
  }
}

// Null when the suite cannot be had; otherwise the acquisition is to be balanced by
// ReleaseInkBook, which accepts null, so callers release without a test.
const VornInkBookSuite* AcquireInkBook() {
  const void* suite = nullptr;
  if (!sSPBasicSuite || sSPBasicSuite->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &suite) != kNoErr)
    return nullptr;
  return static_cast<const VornInkBookSuite*>(suite);
}
void ReleaseInkBook(const VornInkBookSuite* suite) {
  if (suite && sSPBasicSuite) sSPBasicSuite->ReleaseSuite(kQDInkBookSuite, kQDInkBookSuiteVersion);
}

// Lab (or another space) to CMYK fractions through the host's colour conversion.
bool HostToCMYK(ASInt32 space, const AIFloat* in, double cmyk[4]) {
  if (!sAIColorConversionSuite) return false;
  AIFloat out[4] = {0, 0, 0, 0};
  AIBoolean inGamut = true;
  // On failure cmyk is left as the caller set it, so the answer has to be tested before the values
  // are used.
  if (sAIColorConversionSuite->ConvertSampleColor(space, in, kAICMYKColorSpace, out, &inGamut) != kNoErr) return false;
  for (int i = 0; i < 4; ++i) cmyk[i] = out[i];
  return true;
}

}  // namespace

// Names of 31 characters or more are compared by their first 31 only, so a 40-character name
// matches its own form cut to 31. Shorter names must be equal: "Blue" does not match "Blue 2".
bool InkNamesMatch(const char* a, const char* b) {
  if (!a || !b) return false;
  if (std::strcmp(a, b) == 0) return true;
  return std::strlen(a) >= kHostNameLength && std::strlen(b) >= kHostNameLength &&
         std::strncmp(a, b, kHostNameLength) == 0;
}

ODL_TTargetColor GetSwatchProcessColor(const AIColor& colour) {
  ODL_TTargetColor result;
  if (colour.kind != kCustomColor) {
    // A four-colour swatch holds cyan, magenta, yellow and black in this order; other kinds
    // read the same fields, which is what such swatches are taken for.
    result.kind = ODL_TTargetColor::kBuild;
    result.cmyk[0] = colour.c.f.cyan, result.cmyk[1] = colour.c.f.magenta;
    result.cmyk[2] = colour.c.f.yellow, result.cmyk[3] = colour.c.f.black;
    return result;
  }
  AICustomColor data{};
  const AICustomColorHandle handle = colour.c.c.color;
  if (!sAICustomColorSuite || !handle || sAICustomColorSuite->GetCustomColor(handle, &data) != kNoErr) return result;
  // The flags are tested before the colour kind, so a spot ink described by CMYK or Lab values
  // stays an ink of its own and is not broken into a build. Registration colour is treated the
  // same way.
  if (data.flags & (kCustomSpotColor | kCustomRegistrationColor)) {
    result.kind = ODL_TTargetColor::kSpot;
    result.spot = handle;
    return result;
  }
  if (data.kind == kCustomFourColor) {
    result.kind = ODL_TTargetColor::kBuild;
    result.cmyk[0] = data.c.f.cyan, result.cmyk[1] = data.c.f.magenta;
    result.cmyk[2] = data.c.f.yellow, result.cmyk[3] = data.c.f.black;
  } else if (data.kind == kCustomLabColor) {
    const AIFloat lab[3] = {data.c.lab.l, data.c.lab.a, data.c.lab.b};
    // The kind is set only after a successful conversion; otherwise the colour counts as not
    // found.
    if (HostToCMYK(kAILabColorSpace, lab, result.cmyk)) result.kind = ODL_TTargetColor::kBuild;
  }
  return result;  // RGB process colours are not found
}

// Searches in three steps: the swatch of the translated host name, then the document's swatches by
// book and colour name, then a name that itself spells out CMYK values. A spot found in the first
// step skips the second, while a build is only provisional, because a spot of the same book and
// name may still follow.
ODL_TTargetColor FindTargetColor(const std::string& book, const std::string& name) {
  ODL_TTargetColor found;
  const VornInkBookSuite* books = AcquireInkBook();
  ZRW_AISwatchList list;
  ZRW_GetSwatchList(&list, nullptr);
  if (list.ref) {
    // The swatch of the target's host name.
    char hostName[256] = {0};
    if (books && books->TranslateBookName) books->TranslateBookName(book.c_str(), name.c_str(), hostName);
    // Without a translation the plain colour name serves as the swatch name.
    if (!hostName[0]) std::snprintf(hostName, sizeof hostName, "%s", name.c_str());
    ZRW_AISwatch swatch{ZRW_FindSwatchByName(&list, hostName)};
    AIColor colour{};
    if (swatch.ref && ZRW_GetSwatchColor(&swatch, &colour) == kNoErr) found = GetSwatchProcessColor(colour);
    // Else (or for a build) every swatch by its book and colour name: a spot ends the search, a
    // later build replaces an earlier one.
    if ((found.kind == ODL_TTargetColor::kNotFound || found.kind == ODL_TTargetColor::kBuild) && books &&
        books->FindBookOfColorInDocument) {
      const ASInt32 count = ZRW_CountSwatches(&list);
      for (ASInt32 i = 0; i < count; ++i) {
        ZRW_AISwatch candidate{ZRW_GetNthSwatch(&list, i)};
        char swatchName[256] = {0}, b[256] = {0}, n[256] = {0};
        if (!candidate.ref || ZRW_GetSwatchName(&candidate, swatchName, sizeof swatchName) != kNoErr) continue;
        if (books->FindBookOfColorPreferNamed(swatchName, b, n) != 0) continue;
        // Both parts must be equal, so a colour of the same name in another book is passed over.
        if (name != n || book != b) continue;
        if (ZRW_GetSwatchColor(&candidate, &colour) != kNoErr) continue;
        const ODL_TTargetColor c = GetSwatchProcessColor(colour);
        if (c.kind == ODL_TTargetColor::kNotFound) continue;
        found = c;
        if (c.kind == ODL_TTargetColor::kSpot) break;
      }
    }
  }
  ReleaseInkBook(books);
  if (found.kind != ODL_TTargetColor::kNotFound) return found;
  int c = 0, m = 0, y = 0, k = 0;
  // The four numbers must all be present. "CMYK 10,20,0,5" gives the fractions 0.1, 0.2, 0 and
  // 0.05.
  if (std::sscanf(name.c_str(), "CMYK %d,%d,%d,%d", &c, &m, &y, &k) == 4) {
    found.kind = ODL_TTargetColor::kBuild;
    found.cmyk[0] = c / 100.0, found.cmyk[1] = m / 100.0, found.cmyk[2] = y / 100.0, found.cmyk[3] = k / 100.0;
  }
  return found;
}

ODL_TImageChannelMapPipe::ODL_TImageChannelMapPipe(ODL_TEnvironment* env, std::vector<std::string> names,
                                                   std::vector<double> tints)
    : ODL_TPipe(env) {
  // Four names make one quadruple and an incomplete last group is ignored: ten names give two
  // quadruples. A quadruple without a tint gets 1.0. Adding 3 to i, instead of subtracting it from
  // the size, keeps short lists from wrapping the unsigned value.
  for (size_t i = 0; i + 3 < names.size(); i += 4)
    quads_.push_back({names[i], names[i + 1], names[i + 2], names[i + 3], i / 4 < tints.size() ? tints[i / 4] : 1.0});
  const int32_t one = 1, all = 8191;
  Option("OWNGSTATE", &one, ODL_TYPE_BOOLEAN);
  Option("REGISTER_CC", &all, ODL_TYPE_INT);
}

ODL_TImageChannelMapPipe::~ODL_TImageChannelMapPipe() = default;

// As with the consumer, the environment reference is used up even when the allocation fails.
ODL_TImageChannelMapPipe* NewImageChannelMapPipe(ODL_TEnvironment* env, std::vector<std::string> names,
                                                 std::vector<double> tints) {
  auto* pipe = new (std::nothrow) ODL_TImageChannelMapPipe(env, std::move(names), std::move(tints));
  if (!pipe) {
    ODL_ContextRelease(env);
    return nullptr;
  }
  return static_cast<ODL_TImageChannelMapPipe*>(ODL_ConsumerAddRef(pipe));
}

const char* ODL_TImageChannelMapPipe::ClassName() const { return "ODL_TImageChannelMapPipe"; }

void ODL_TImageChannelMapPipe::Reset() {
  // Only the mapping state: the quadruples stay and nothing is forwarded.
  remap_.clear();
  for (int32_t& p : process_) p = 0;
  // Numbering starts at 1 because 0 ends a colorant list and marks a process ink not yet defined.
  next_colorant_ = 1;
}

// Null for a colorant without a definition. The pointer leads into remap_, so it must not be kept
// past Reset.
const std::vector<ODL_TImageChannelMapPipe::Output>* ODL_TImageChannelMapPipe::Outputs(int32_t colorant) const {
  const auto it = remap_.find(colorant);
  return it == remap_.end() ? nullptr : &it->second;
}

void ODL_TImageChannelMapPipe::DefColorant(int32_t index, const char* kind, const char* name,
                                           const ColorantAttributes* attributes) {
  if (!next_) return;
  ODL_TBase::DefColorant(index, kind, name, attributes);
  const std::string book = kind ? kind : "", colour = name ? name : "";
  // This index bypasses the quadruples and keeps its own name and full tint. Clearing process_
  // first makes later definitions number the process inks afresh.
  if (index == 64) {
    for (int32_t& p : process_) p = 0;
    DefineMappedColorant(index, book, colour, 1.0, attributes);
    return;
  }
  // The first quadruple that matches wins, so their order matters. A definition without a book
  // matches by colour name alone.
  for (const Quad& q : quads_) {
    if (!InkNamesMatch(q.sourceName.c_str(), colour.c_str())) continue;
    if (!book.empty() && q.sourceBook != book) continue;
    DefineMappedColorant(index, q.targetBook, q.targetName, q.tint, attributes);
    return;
  }
  // An unmapped colorant keeps its name and full tint but is still entered in remap_, since its
  // number downstream may differ.
  DefineMappedColorant(index, book, colour, 1.0, attributes);
}

void ODL_TImageChannelMapPipe::DefineMappedColorant(int32_t number, const std::string& book, const std::string& name,
                                                    double tint, const ColorantAttributes* attributes) {
  std::vector<Output>& outputs = remap_[number];
  // A colorant defined again keeps its first output number; only a new one draws the next number.
  if (outputs.empty()) outputs.push_back({next_colorant_++, tint});
  const int32_t first = outputs.front().colorant;
  if (book == "process") {
    const int ink = ProcessInk(name.c_str());
    if (ink >= 0) {
      // The ink may already have a number, which then replaces the proposed one. If Cyan is 1 and
      // a second source with the proposal 2 also maps to Cyan, both print through 1.
      outputs.front().colorant = DefineProcessColorant(ink, first);
      return;
    }
  }
  const ODL_TTargetColor target = FindTargetColor(book, name);
  if (target.kind == ODL_TTargetColor::kBuild) {
    // Four outputs: cyan under the first number, the others where they are (or will be) defined.
    const int32_t cyan = DefineProcessColorant(0, first);
    const int32_t magenta = DefineProcessColorant(1, 0);
    const int32_t yellow = DefineProcessColorant(2, 0);
    const int32_t black = DefineProcessColorant(3, 0);
    // The build's fractions are scaled by the channel's tint. A tint of 0.5 on a build of 1.0 cyan
    // and 0.4 magenta stores 0.5 and 0.2, so a source value of 80 later becomes 40 cyan and 16
    // magenta.
    outputs = {{cyan, tint * target.cmyk[0]},
               {magenta, tint * target.cmyk[1]},
               {yellow, tint * target.cmyk[2]},
               {black, tint * target.cmyk[3]}};
    return;
  }
  if (target.kind == ODL_TTargetColor::kSpot) {
    Raise(first);
    next_->DefColorant(first, book.c_str(), name.c_str(), attributes);
    outputs.front().tint = tint;
    AICustomColor data{};
    double cmyk[4] = {0, 0, 0, 0};
    bool simulated = false;
    if (sAICustomColorSuite && sAICustomColorSuite->GetCustomColor(target.spot, &data) == kNoErr) {
      if (data.kind == kCustomLabColor) {
        const AIFloat lab[3] = {data.c.lab.l, data.c.lab.a, data.c.lab.b};
        simulated = HostToCMYK(kAILabColorSpace, lab, cmyk);
      } else if (data.kind == kCustomFourColor) {
        cmyk[0] = data.c.f.cyan, cmyk[1] = data.c.f.magenta, cmyk[2] = data.c.f.yellow, cmyk[3] = data.c.f.black;
        simulated = true;
      }
    }
    // Without CMYK values, as for a spot of another colour kind or after a failed conversion, the
    // ink is defined by name with no simulation.
    if (!simulated) {
      DefineColorant(first, book.c_str(), name.c_str(), attributes);
      return;
    }
    // The host's fractions become percentages, 0.4 becoming 40, in the order of the names below.
    const double values[4] = {cmyk[0] * 100, cmyk[1] * 100, cmyk[2] * 100, cmyk[3] * 100};
    // The simulation's names end with a null entry.
    static const char* const simulationNames[5] = {kProcessNames[0], kProcessNames[1], kProcessNames[2],
                                                   kProcessNames[3], nullptr};
    next_->DefColorantSimulation(first, "process", simulationNames, values);
    return;
  }
  DefineColorant(first, book.c_str(), name.c_str(), attributes);
}

// A proposal of 0 asks for the next free number. Callers must use the answer and not their
// proposal, because an ink already defined keeps its earlier number.
int32_t ODL_TImageChannelMapPipe::DefineProcessColorant(int ink, int32_t proposal) {
  if (process_[ink]) return process_[ink];
  const int32_t number = proposal ? proposal : next_colorant_++;
  process_[ink] = number;
  Raise(number);
  const ColorantAttributes none{0, 0};
  next_->DefColorant(number, "process", kProcessNames[ink], &none);
  return number;
}

void ODL_TImageChannelMapPipe::DefineColorant(int32_t number, const char* book, const char* name,
                                              const ColorantAttributes* attributes) {
  Raise(number);
  // Recording the number lets later builds share a process ink defined here, for instance one
  // chosen as the target of the alpha plane.
  if (book && std::strcmp(book, "process") == 0) {
    const int ink = ProcessInk(name);
    if (ink >= 0) process_[ink] = number;
  }
  next_->DefColorant(number, book, name, attributes);
}

void ODL_TImageChannelMapPipe::SetColor(int32_t number, const int32_t* colorants, const double* values) {
  if (!next_) return;
  ODL_TBase::SetColor(number, colorants, values);
  // Only a list of exactly one colorant is expanded. The first entry is tested before the second
  // is read, so an empty list is not read past its closing zero.
  if (colorants && values && colorants[0] != 0 && colorants[1] == 0) {
    const auto it = remap_.find(colorants[0]);
    if (it != remap_.end() && !it->second.empty()) {
      // On the stack: at most nine outputs and the closing zero.
      int32_t out[kMaxOutputs + 1];
      double tints[kMaxOutputs + 1];
      size_t n = 0;
      for (const Output& o : it->second) {
        if (n == kMaxOutputs) break;
        out[n] = o.colorant;
        // The stored tint scales the source value, and the result goes to the output's own number.
        tints[n++] = o.tint * values[0];
      }
      out[n] = 0;
      tints[n] = 0.0;
      next_->SetColor(number, out, tints);
      return;
    }
  }
  next_->SetColor(number, colorants, values);
}

// Answers 0 to leave the alpha plane alone, 1 to drop it and 2 to print it in the ink returned
// through ink, which is set in that case only. A quadruple mapping the mask to itself decides
// nothing, so the search goes on.
int ODL_TImageChannelMapPipe::PlanAlphaChannel(int32_t* ink) {
  for (const Quad& q : quads_) {
    if (q.sourceBook != "$technical" || q.sourceName != "Mask") continue;
    if (q.targetBook == "$technical" && q.targetName == "None") return 1;
    if (q.targetBook == "$technical" && q.targetName == "Mask") continue;
    const int32_t n = next_colorant_;
    DefineColorant(n, q.targetBook.c_str(), q.targetName.c_str(), nullptr);
    const int32_t colorant[2] = {n, 0};
    const double full[2] = {100.0, 0.0};
    // Sent straight to the next component because n is already an output number; SetColor of this
    // pipe would look it up in remap_ as a source number.
    next_->SetColor(n, colorant, full);
    *ink = n;
    return 2;
  }
  return 0;
}

int32_t ODL_TImageChannelMapPipe::ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6],
                                              uint32_t planes, uint32_t request, uint32_t instance,
                                              const OfferedDataMode* offered, RequestedDataMode* requested,
                                              const ImageHints* hints) {
  if (!next_) return ODL_RefuseImage;
  // Cleared for each image, so that an earlier image's dropped plane does not shorten this one's
  // data.
  alphaDropped_ = false;
  if (!offered) return next_->ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
  const bool hasAlpha = offered->alpha != ODL_ALPHA_NONE;
  // The plane count includes alpha: five planes with alpha are four of colour. The test for zero
  // keeps the unsigned count from wrapping.
  const uint32_t colourPlanes = hasAlpha && planes > 0 ? planes - 1 : planes;
  if (colourPlanes == 1) {
    const int32_t colour = offered->colorIndex ? static_cast<int32_t>(offered->colorIndex[0]) : 1;
    if (colour < 1 || colour > 64 || !ColorantDefinition(colour)) {
      // An image of an undefined colorant prints in black, mapped like any other.
      const int32_t n = next_colorant_;
      DefColorant(n, "process", "Black", nullptr);
      const int32_t colorant[2] = {n, 0};
      const double full[2] = {100.0, 0.0};
      SetColor(colour, colorant, full);
    }
  }
  // Changes are made to a copy, so the producer's own description stays as it was offered.
  OfferedDataMode description = *offered;
  uint32_t passed = planes;
  int32_t ink = 0;
  const int plan = hasAlpha ? PlanAlphaChannel(&ink) : 0;
  if (plan != 0) {
    description.alpha = ODL_ALPHA_NONE;
    if (requested) requested->alpha = ODL_ALPHA_NONE;
  }
  if (plan == 1) {
    passed = planes - 1;
    alphaDropped_ = true;
    // One row of one plane, rounded up to whole bytes: 100 columns of 1 bit give 107 / 8 = 13. The
    // 64-bit product cannot overflow as a 32-bit one could.
    const uint64_t bits = uint64_t(offered->columns) * offered->bitsPerSample + 7;
    alphaRowBytes_ = static_cast<int32_t>(bits / 8 > INT32_MAX ? INT32_MAX : bits / 8);
  } else if (plan == 2) {
    // The plane is one more colour component: the colour list names its ink last, so that the
    // next component finds a colour for every plane it is offered.
    colorIndex_.clear();
    // Without a colour list the planes are numbered from 1, so two colour planes and ink 7 give 1,
    // 2, 7. The plane count passed on stays unchanged, as alpha now counts as colour.
    for (uint32_t k = 0; k < colourPlanes && k < 64; ++k)
      colorIndex_.push_back(offered->colorIndex ? offered->colorIndex[k] : k + 1);
    colorIndex_.push_back(static_cast<uint32_t>(ink));
    description.colorIndex = colorIndex_.data();
  }
  const int32_t result =
      next_->ObjectImage(id, name, type, m, passed, request, instance, &description, requested, hints);
  // The producer still sends its alpha plane: the pipe removes or recolours it.
  if (plan != 0 && requested && result != ODL_RefuseImage) requested->alpha = offered->alpha;
  return result;
}

void ODL_TImageChannelMapPipe::Binary(int64_t length, const void* data) {
  if (!next_) return;
  // Each call is taken as one row with the alpha plane last, so cutting the length removes it: 500
  // bytes with a 100-byte alpha plane pass on as 400. A row no longer than the alpha plane passes
  // on as empty, not with a negative length.
  if (alphaDropped_) length = length > alphaRowBytes_ ? length - alphaRowBytes_ : 0;
  next_->Binary(length, data);
}
