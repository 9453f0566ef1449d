// The colours of the simple-image pipe: the colorants and intensities of an image's planes read
// from the graphics state the pipe sees, their declaration for a rewritten image, and the
// colour simplification request (merged planes, colorants at 100 %, one colorant per plane).
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <stdexcept>

#include "odl/simpleimage.h"

namespace {
constexpr const char* kModule = "simpleimage_color";
// This limit counts distinct colorants over the whole palette, not per entry: the 128th is still
// accepted and the next new one makes GetIndexedColors fail.
constexpr size_t kIndexedColorantsMax = 128;

// The line number is handed in by the caller instead of being taken from the compiler, so it stays
// the same when code moves. It also tells apart reports that share one text, such as 154 and 187
// for a plane without a colorant.
void ColorReport(ODL_TBase& pipe, int32_t line, int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ODL_VReport(pipe.Environment(), pipe.ClassName(), kModule, line, level, "NOMNM", format, args);
  va_end(args);
}

// The comparison is exact and case-sensitive. Colorants of these types get no simulation, so
// GetColorantSimulation returns for them before it queries the pipe.
bool IsFixedType(const std::string& type) {
  return type == "process" || type == "$display" || type == "$technical" || type == "$special";
}

// The values of wanted names in a simulation, scanned in order until the end, an empty name or
// a name that is not wanted; -1 for a wanted name not found before the stop.
bool ScanSimulation(const char* const* names, const double* values, const char* const* wanted, int count, double* out) {
  // The -1 filled in here is also the mark the final loop tests, so a listed value of exactly -1
  // counts as missing. It is written before the null check, so out is defined even when the scan
  // fails at once.
  for (int k = 0; k < count; ++k) out[k] = -1;
  if (!names || !values) return false;
  for (size_t i = 0; names[i] && names[i][0]; ++i) {
    int k = 0;
    while (k < count && std::strcmp(names[i], wanted[k]) != 0) ++k;
    // An unknown name ends the scan without failing it by itself. Cyan, Magenta, Yellow, Black,
    // Orange succeeds because all four were found before Orange, while Cyan, Orange, Magenta,
    // Yellow, Black fails with three values still at -1.
    if (k == count) break;
    // A name listed twice keeps its last value.
    out[k] = values[i];
  }
  for (int k = 0; k < count; ++k)
    if (out[k] == -1) return false;
  return true;
}

// One entry read for colorant d (sign ignored) at intensity; false without name or type.
bool ReadColorant(ODL_TBase& pipe, int32_t d, double intensity, SimpleImageColorant* e) {
  d = d < 0 ? -d : d;
  const ODL_TColorantDef* def = pipe.ColorantDefinition(d);
  const char* name = pipe.GetColorantName(d);
  const char* type = pipe.GetColorantFamily(d);
  // The test comes before the first write, so the entry is left untouched on failure.
  if (!def || !name || !type) return false;
  e->colorant = d;
  e->name = name;
  e->type = type;
  e->intensity = intensity;
  e->attributes = def->attributes;
  e->halftone = def->halftone;
  // This has to follow the assignments above: the simulation lookup decides by the entry's type
  // and puts its name into the warnings.
  GetColorantSimulation(pipe, *e, d);
  return true;
}

// Colour numbers start at 1 and index the table directly, so element 0 is not reachable here.
// Ruling out values below 1 first keeps the unsigned cast from turning a negative number into a
// huge index. Callers must test the result for null.
const ODL_TColorDef* DefinedColor(ODL_TBase& pipe, int64_t c) {
  const auto& table = pipe.State().colors;
  if (c < 1 || static_cast<uint64_t>(c) >= table.size()) return nullptr;
  return table[static_cast<size_t>(c)].Current();
}
}  // namespace

// The colorant number and the attributes are left out of the comparison, so two numbers with the
// same name, type, halftone and simulation are equal. Intensities and simulation values are
// compared exactly, without a tolerance.
bool SameColorant(const SimpleImageColorant& a, const SimpleImageColorant& b, bool withIntensity) {
  if (a.name != b.name || a.type != b.type || a.halftone != b.halftone) return false;
  if (withIntensity && a.intensity != b.intensity) return false;
  if (a.hasSimulation != b.hasSimulation) return false;
  if (a.hasSimulation)
    for (int k = 0; k < 4; ++k)
      if (a.simulation[k] != b.simulation[k]) return false;
  return true;
}

// The comparison goes by position: the same colorants in another order make a different plane
// colour.
bool SamePlaneColor(const SimpleImagePlaneColor& a, const SimpleImagePlaneColor& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameColorant(a[i], b[i], true)) return false;
  return true;
}

bool SameColors(const SimpleImageColors& a, const SimpleImageColors& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SamePlaneColor(a[i], b[i])) return false;
  return true;
}

// A complete CMYK simulation wins, and RGB is tried after it. When hasSimulation ends up 0 the
// simulation array is not written, so readers must check the flag first.
void GetColorantSimulation(ODL_TBase& pipe, SimpleImageColorant& e, int32_t colorant) {
  e.hasSimulation = 0;
  if (IsFixedType(e.type)) return;
  static const char* const kCMYK[] = {"Cyan", "Magenta", "Yellow", "Black"};
  static const char* const kRGB[] = {"Red", "Green", "Blue"};
  double v[4];
  // The query buffer is shared: names and values are read before the next query.
  const char* const* names = pipe.GetColorantSimulationNames(colorant, "process");
  if (names) {
    std::vector<std::string> kept;
    // The names are copied because the query for the values may overwrite the buffer they sit in.
    // The copy ends at the null pointer; an empty name is copied too and stops the later scan.
    for (size_t i = 0; names[i]; ++i) kept.emplace_back(names[i]);
    std::vector<const char*> ptrs;
    for (auto& k : kept) ptrs.push_back(k.c_str());
    ptrs.push_back(nullptr);
    const double* values = pipe.GetColorantSimulationValues(colorant, "process");
    if (ScanSimulation(ptrs.data(), values, kCMYK, 4, v)) {
      e.hasSimulation = 1;
      for (int k = 0; k < 4; ++k) e.simulation[k] = v[k];
      return;
    }
    // There is no return here: after an incomplete CMYK simulation the $display query still gets
    // its chance.
    ColorReport(pipe, 92, ODL_LEVEL_WARNING, "<designer> colorant <%s> ignored - improper CMYK simulation",
                e.name.c_str());
  }
  names = pipe.GetColorantSimulationNames(colorant, "$display");
  if (names) {
    std::vector<std::string> kept;
    for (size_t i = 0; names[i]; ++i) kept.emplace_back(names[i]);
    std::vector<const char*> ptrs;
    for (auto& k : kept) ptrs.push_back(k.c_str());
    ptrs.push_back(nullptr);
    const double* values = pipe.GetColorantSimulationValues(colorant, "$display");
    if (ScanSimulation(ptrs.data(), values, kRGB, 3, v)) {
      e.hasSimulation = 1;
      for (int k = 0; k < 3; ++k) e.simulation[k] = v[k];
      // A fourth value of -1 marks the simulation as RGB. DeclareColorant picks the colour space
      // by it, and it also keeps an RGB simulation from comparing equal to a CMYK one.
      e.simulation[3] = -1;
      return;
    }
    ColorReport(pipe, 127, ODL_LEVEL_WARNING, "<designer> colorant <%s> ignored - improper RGB simulation",
                e.name.c_str());
  }
}

// Fills one colour per plane, in plane order. On failure an error is reported and out may already
// hold the planes read before the bad one, so it is to be used only after a true result.
bool GetPlaneColors(ODL_TBase& pipe, const uint32_t* colorIndex, uint32_t planes, const char* imageName,
                    SimpleImageColors* out) {
  out->clear();
  const char* kNoColorant = "Image <%s> has no colorant in its color for plane %d";
  for (uint32_t p = 1; p <= planes; ++p) {
    const uint32_t v = colorIndex ? colorIndex[p - 1] : 0;
    // The index is 1-based while Slot() counts from 0. A missing index array gives 0 for the
    // plane, which ends in the same error as a number out of range.
    const ODL_ColorSlot* slot = v >= 1 && v <= ODL_COLOR_SLOTS ? &pipe.State().gs->Slot(v - 1) : nullptr;
    if (!slot || slot->entries[0] == 0) {
      ColorReport(pipe, 154, ODL_LEVEL_ERROR, kNoColorant, imageName, p);
      return false;
    }
    std::vector<std::pair<int32_t, double>> list;
    double factor = 1;
    // A slot has two forms. A positive first entry is the number of a defined colour, and its
    // value is a percentage applied to that whole colour; a negative one starts a list of
    // colorants given directly.
    if (slot->entries[0] > 0) {
      const ODL_TColorDef* def = DefinedColor(pipe, slot->entries[0]);
      if (!def) {
        ColorReport(pipe, 169, ODL_LEVEL_ERROR, kNoColorant, imageName, p);
        return false;
      }
      // Both percentages are turned into one fraction: a slot value of 50 on a colorant defined at
      // 80 gives 0.5 * 80 / 100 = 0.4.
      factor = slot->values[0] / 100;
      for (size_t k = 0; k < def->colorants.size(); ++k) list.emplace_back(def->colorants[k], def->values[k]);
    } else {
      // Direct colorants are stored negated. The list ends at a 0 entry or, when the slot is full,
      // at ODL_COLOR_ENTRIES.
      for (int k = 0; k < ODL_COLOR_ENTRIES && slot->entries[k] != 0; ++k)
        list.emplace_back(-slot->entries[k], slot->values[k]);
    }
    SimpleImagePlaneColor colour;
    for (auto& [d, w] : list) {
      SimpleImageColorant e;
      if (!ReadColorant(pipe, d, factor * w / 100, &e)) {
        ColorReport(pipe, 187, ODL_LEVEL_ERROR, kNoColorant, imageName, p);
        return false;
      }
      colour.push_back(std::move(e));
    }
    // Reached when a defined colour exists but lists no colorants; the direct form has at least
    // one entry by now.
    if (colour.empty()) {
      ColorReport(pipe, 154, ODL_LEVEL_ERROR, kNoColorant, imageName, p);
      return false;
    }
    out->push_back(std::move(colour));
  }
  return true;
}

// Reads palette colours 1 to paletteSize as one plane colour each. As with GetPlaneColors, out may
// be partly filled when the result is false.
bool GetIndexedColors(ODL_TBase& pipe, uint64_t paletteSize, const char* imageName, bool inverted,
                      SimpleImageColors* out) {
  out->clear();
  std::vector<int32_t> seen;
  for (uint64_t k = 0; k < paletteSize; ++k) {
    // An inverted image reads the palette backwards: with 4 entries, k = 0 takes colour 4 and k =
    // 3 takes colour 1.
    const int64_t c = inverted ? static_cast<int64_t>(paletteSize - k) : static_cast<int64_t>(k + 1);
    SimpleImagePlaneColor colour;
    if (const ODL_TColorDef* def = DefinedColor(pipe, c)) {
      for (size_t i = 0; i < def->colorants.size(); ++i) {
        const int32_t d = def->colorants[i] < 0 ? -def->colorants[i] : def->colorants[i];
        const bool fresh = std::find(seen.begin(), seen.end(), d) == seen.end();
        // The limit is tested only for a colorant not met before, so a palette with exactly 128
        // colorants may go on reusing them.
        if (fresh && seen.size() == kIndexedColorantsMax) {
          ColorReport(pipe, inverted ? 321 : 259, ODL_LEVEL_ERROR,
                      "Too many colorants (> %d) used in indexed image <%s>", static_cast<int>(kIndexedColorantsMax),
                      imageName);
          return false;
        }
        SimpleImageColorant e;
        if (!ReadColorant(pipe, d, def->values[i] / 100, &e)) {
          ColorReport(pipe, inverted ? 334 : 272, ODL_LEVEL_ERROR,
                      "Image <%s> has no colorant in one of its indexed color", imageName);
          return false;
        }
        if (fresh) seen.push_back(d);
        colour.push_back(std::move(e));
      }
    }
    // An undefined palette colour is added as an empty entry, so that positions in out keep
    // matching the palette indices.
    out->push_back(std::move(colour));
  }
  // Single undefined colours are tolerated, but a palette in which none gave a colorant, or one of
  // size 0, is an error.
  if (seen.empty()) {
    ColorReport(pipe, 363, ODL_LEVEL_ERROR, "Indexed image <%s> does not have any colorants ?", imageName);
    return false;
  }
  return true;
}

namespace {
// The colorant is defined first because the halftone and simulation calls refer to its number. The
// sign of the fourth simulation value then selects between four process values and three $display
// values.
void DeclareColorant(ODL_TBase* next, int32_t number, const SimpleImageColorant& e) {
  next->DefColorant(number, e.type.c_str(), e.name.c_str(), &e.attributes);
  if (e.halftone != 0) next->DefHalftone(number, e.halftone);
  if (!e.hasSimulation) return;
  if (e.simulation[3] >= 0) {
    static const char* const kNames[] = {"Cyan", "Magenta", "Yellow", "Black", nullptr};
    next->DefColorantSimulation(number, "process", kNames, e.simulation);
  } else {
    static const char* const kNames[] = {"Red", "Green", "Blue", nullptr};
    next->DefColorantSimulation(number, "$display", kNames, e.simulation);
  }
}
}  // namespace

// Returns the colour numbers to be used for the image, or an empty list without a next pipe. Plane
// colours are numbered from maxColor + 1 and new colorants from maxColorant + 1. The indexed form
// defines its colours from 1 upwards, does not use maxColor, and returns just the number 1.
std::vector<uint32_t> DefineImageColors(ODL_TBase* next, const SimpleImageColors& colors, bool indexed,
                                        int32_t maxColorant, uint32_t maxColor) {
  std::vector<uint32_t> numbers;
  if (!next) return numbers;
  int32_t colorant = maxColorant;
  if (!indexed) {
    uint32_t colour = maxColor;
    // Planes without colorants share one None colorant, declared at the first such plane. With
    // maxColorant 5 and maxColor 2, the planes Cyan, empty, empty give colorants 6 and 7 and
    // colours 3, 4 and 5, the last two both using 7.
    int32_t none = 0;
    for (const SimpleImagePlaneColor& plane : colors) {
      std::vector<int32_t> list;
      std::vector<double> values;
      for (const SimpleImageColorant& e : plane) {
        // Here each plane declares its own colorants, even if another plane has the same one; the
        // indexed form below shares them.
        DeclareColorant(next, ++colorant, e);
        list.push_back(colorant);
        values.push_back(100 * e.intensity);
      }
      if (plane.empty()) {
        if (!none) {
          none = ++colorant;
          next->DefColorant(none, "$technical", "None", nullptr);
        }
        list.push_back(none);
        values.push_back(100);
      }
      // Both lists are closed with a 0 entry, since SetColor gets no length.
      list.push_back(0);
      values.push_back(0);
      next->SetColor(static_cast<int32_t>(++colour), list.data(), values.data());
      numbers.push_back(colour);
    }
    return numbers;
  }
  // Every colorant of the palette is declared once, in order of first appearance, and each
  // palette colour gives its value for each of them (0 where it lacks one), so a palette whose
  // entries use different colorants keeps them all.
  std::vector<const SimpleImageColorant*> declared;
  std::vector<int32_t> list;
  for (const SimpleImagePlaneColor& plane : colors)
    for (const SimpleImageColorant& e : plane) {
      bool known = false;
      for (const SimpleImageColorant* d : declared) known = known || SameDefinition(*d, e);
      if (known) continue;
      // Only the address is kept. It stays valid because colors is not changed during the call.
      declared.push_back(&e);
      DeclareColorant(next, ++colorant, e);
      list.push_back(colorant);
    }
  list.push_back(0);
  for (size_t h = 0; h < colors.size(); ++h) {
    std::vector<double> values;
    // The values must follow the order of the declared colorants, as all palette colours share one
    // colorant list. Cyan at 1 followed by Magenta at 0.5 gives the values 100, 0 and 0, 50, each
    // closed by a 0.
    for (const SimpleImageColorant* d : declared) {
      double v = 0;
      for (const SimpleImageColorant& e : colors[h])
        if (SameDefinition(*d, e)) {
          v = 100 * e.intensity;
          break;
        }
      values.push_back(v);
    }
    values.push_back(0);
    next->DefColor(static_cast<int32_t>(h + 1), list.data(), values.data());
  }
  numbers.push_back(1);
  return numbers;
}

// ---------------------------------------------------------------- the colour simplification

SimpleImageRequest_TColors::SimpleImageRequest_TColors(const SimpleImageDescription& input, int32_t code,
                                                       const SimpleImageChain& chain)
    : SimpleImageRequest_TBase(input) {
  if (code != ODL_RequestSimplifyColorantsInColors && code != ODL_RequestSimplifyColorantPercentages &&
      code != ODL_RequestOneColorantPerColor)
    throw std::out_of_range("Wrong request for SimpleImageRequest_TColors()");
  AddCode(code);
  // Takes over the wishes of earlier colour requests in the chain, so that this one request covers
  // them together. A merge goes through AddCode, which recomputes by itself; the other two flags
  // are set directly and share one recomputation at the end.
  for (const SimpleImageRequest& r : chain) {
    const auto* earlier = dynamic_cast<const SimpleImageRequest_TColors*>(r.get());
    if (!earlier || earlier == this) continue;
    if (earlier->wantMerge_ && !wantMerge_) AddCode(ODL_RequestSimplifyColorantsInColors);
    bool more = false;
    if (earlier->wantPercent_ && !wantPercent_) {
      wantPercent_ = 1;
      more = true;
    }
    if (earlier->wantSplit_ && !wantSplit_) {
      wantSplit_ = 1;
      more = true;
    }
    if (more) {
      AnalyseColors();
      CreateConsumerProposal(nullptr);
    }
  }
}

// Answers what was asked for, not whether the image needs it: the want flags stay set even if the
// analysis finds nothing to change.
bool SimpleImageRequest_TColors::Requested(int32_t code) const {
  return code == ODL_RequestSimplifyColorantsInColors     ? wantMerge_ != 0
         : code == ODL_RequestSimplifyColorantPercentages ? wantPercent_ != 0
         : code == ODL_RequestOneColorantPerColor         ? wantSplit_ != 0
                                                          : false;
}

// Wishes add up and none is withdrawn. An unknown code throws before anything is changed.
void SimpleImageRequest_TColors::AddCode(int32_t code) {
  if (code == ODL_RequestSimplifyColorantsInColors)
    wantMerge_ = 1;
  else if (code == ODL_RequestSimplifyColorantPercentages)
    wantPercent_ = 1;
  else if (code == ODL_RequestOneColorantPerColor)
    wantSplit_ = 1;
  else
    throw std::out_of_range("Wrong request for SimpleImageRequest_TColors()");
  // The order matters: the analysis sets the need flags that the proposal reads. The null argument
  // makes the proposal a dry run whose process list is dropped and whose result is the updated
  // output_.
  AnalyseColors();
  CreateConsumerProposal(nullptr);
}

// The three colour codes are absorbed into this object, so a single request can carry any
// combination of them. Other codes change nothing here and just get an answer.
int32_t SimpleImageRequest_TColors::HandleRequest(int32_t code, const RequestedDataMode& requested) {
  switch (code) {
    case ODL_RequestSimplifyColorantsInColors:
    case ODL_RequestSimplifyColorantPercentages:
    case ODL_RequestOneColorantPerColor:
      AddCode(code);
      return 0;
    case ODL_RequestDataOrganisationChange:
      return OrganisationAnswer(requested, ChangesData());
    case ODL_RequestPlanesOfInterest:
      return 2;
    case ODL_RequestImageTypeChange:
    case ODL_RequestSubOrSuperSampling:
    case ODL_RequestAlphaPlaneChange:
    case ODL_RequestDataTypeChange:
    case ODL_RequestRegionOfInterest:
      return 1;
    default:
      return 3;
  }
}

int32_t SimpleImageRequest_TColors::RebaseKind(int32_t code) const {
  if (code == -11 || (code >= -7 && code <= -3)) return 0;
  if (code >= -10 && code <= -8) return 1;
  if (code == -2) return 2;
  // The remaining codes end here: -1, zero, positive values and those below -11.
  return 3;
}

// output_ is derived from input_, so it is computed again once the base class has handled the new
// input.
void SimpleImageRequest_TColors::Rebase(int32_t code, const SimpleImageDescription& input) {
  SimpleImageRequest_TBase::Rebase(code, input);
  CreateConsumerProposal(nullptr);
}

// The suffix encodes the work done, so different simplifications of one image get different names.
// For "img" with the single pair "2+0", percentages needed and no split, the result is
// "img-col(2+0,1,0)".
std::string SimpleImageRequest_TColors::ExtendName(const std::string& name) const {
  if (!ChangesData()) return name;
  std::string s = name + "-col(";
  if (needMerge_)
    for (const std::string& p : pairs_) s += p + ",";
  s += needPercent_ ? "1," : "0,";
  s += needSplit_ ? "1)" : "0)";
  return s;
}

// Turns wishes into needs: a need flag is set only if the matching wish exists and the colours
// give it something to do. Masks keep all three at 0.
void SimpleImageRequest_TColors::AnalyseColors() {
  needMerge_ = needPercent_ = needSplit_ = 0;
  if (input_.type == ODL_IMAGE_MASK) return;
  const SimpleImageColors& c = input_.colors;
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i].size() > 1 && wantSplit_) needSplit_ = 1;
    for (size_t k = 0; k < c[i].size(); ++k) {
      const SimpleImageColorant& e = c[i][k];
      if (e.intensity != 1 && wantPercent_) needPercent_ = 1;
      if (!wantMerge_ || IsTechnicalNone(e)) continue;
      for (size_t j = 0; j <= i; ++j) {
        // In earlier planes all colorants are compared, in the colorant's own plane only those
        // before it. Each pair is thus met once and no colorant is matched with itself.
        const size_t end = j == i ? k : c[j].size();
        for (size_t m = 0; m < end; ++m)
          if (SameDefinition(c[j][m], e)) {
            // The later plane comes first: plane 2 repeating a colorant of plane 0 is noted as
            // "2+0".
            pairs_.push_back(std::to_string(i) + "+" + std::to_string(j));
            needMerge_ = 1;
          }
      }
    }
  }
}

// Serves two purposes with the same steps, so that the description and the data agree. With null
// it plans on placeholder raw processes to fill in output_; with inputs it builds the real process
// chain on them. If no data changes, the inputs are handed back as they are.
SimpleImageProcessList SimpleImageRequest_TColors::CreateConsumerProposal(const SimpleImageProcessList* inputs) {
  if (!inputs) ComputeOutput();
  if (!ChangesData()) return inputs ? *inputs : SimpleImageProcessList{};
  const uint32_t b = input_.ColourPlanes();
  const SimpleImageColors& C = input_.colors;
  if (C.size() != b) throw std::out_of_range("Color vector size doesn't match the given number of planes");
  // The inputs include a possible alpha plane, so they are counted against all planes and not just
  // the colour planes.
  if (inputs && inputs->size() != input_.planes)
    throw std::out_of_range("Number of source processes doesn't match with nr planes");
  const int32_t t = output_.mode.dataType;
  const auto bits = static_cast<uint8_t>(input_.mode.bits);
  // O and Q run in parallel: Q[j] produces the data for the colorants in O[j]. Every step up to
  // the alpha plane has to keep them at equal length.
  SimpleImageColors O;
  SimpleImageProcessList Q;
  for (uint32_t i = 0; i < b; ++i) {
    SimpleImageProcess p =
        inputs ? (*inputs)[i] : SimpleImageProcess(new SimpleImageProcess_TRaw(bits, input_.mode.columns, nullptr, i));
    // The colorant is taken by value because merging may change its intensity while input_ must
    // stay as it is.
    for (SimpleImageColorant e : C[i]) {
      if (needMerge_ && !IsTechnicalNone(e)) {
        bool finished = false;
        for (size_t j = 0; j < O.size() && !finished; ++j) {
          auto r = std::find_if(O[j].begin(), O[j].end(),
                                [&](const SimpleImageColorant& x) { return SameDefinition(x, e); });
          if (r == O[j].end()) continue;
          // An output plane holding just this colorant can take the merged data in place.
          if (O[j].size() == 1) {
            auto merged = SimpleImageProcess_MergeProcessWithMinMax(Q[j], r->intensity, p, e.intensity, t);
            Q[j] = merged.first;
            r->intensity = merged.second;
            finished = true;
          } else {
            // Other colorants depend on the data in Q[j], so it must not change. The merge result
            // goes into p instead, and the colorant leaves its old plane to be placed again below.
            // The plane had at least two colorants, so the erase does not empty it.
            auto merged = SimpleImageProcess_MergeProcessWithMinMax(Q[j], r->intensity, p, e.intensity, t);
            p = merged.first;
            e.intensity = merged.second;
            O[j].erase(r);
          }
          break;
        }
        if (finished) continue;
      }
      bool joined = false;
      // The wish is tested, not the need: when one colorant per colour is asked for, separate
      // planes with the same data must not be joined either.
      if (!wantSplit_) {
        for (size_t j = 0; j < O.size(); ++j) {
          if (!Q[j]->IsSameAs(p.get())) continue;
          // Percentages are later removed by scaling a whole plane, so only colorants of equal
          // intensity may share one. Cyan at 1 and Magenta at 0.5 on the same data become two
          // planes.
          if (needPercent_ && (O[j].empty() || O[j][0].intensity != e.intensity)) continue;
          O[j].push_back(e);
          joined = true;
          break;
        }
      }
      if (!joined) {
        Q.push_back(p);
        O.push_back(SimpleImagePlaneColor{e});
      }
    }
  }
  if (needPercent_) {
    bool inverted;
    if (t == ODL_BASIC || t == ODL_REDUCED)
      inverted = false;
    else if (t == ODL_BASIC_INVERTED || t == ODL_REDUCED_INVERTED)
      inverted = true;
    else
      throw std::out_of_range("Unsupported data type for SimpleImageRequest_TColors::CreateConsumerProposal()");
    for (size_t j = 0; j < O.size(); ++j) {
      if (O[j].empty() || O[j][0].intensity == 1) continue;
      // A copy is needed: the loop below sets the first intensity to 1, and comparing the second
      // colorant with that would throw.
      const double f = O[j][0].intensity;
      // The intensity moves from the colour into the data: a plane at 0.5 is scaled by 0.5 and its
      // colorants are then declared at 1.
      Q[j] = SimpleImageProcess(new SimpleImageProcess_TScale(f, inverted, Q[j]));
      for (SimpleImageColorant& e : O[j]) {
        if (e.intensity != f)
          throw std::out_of_range("Unequal intensities found when there is more than one colorant per color");
        e.intensity = 1;
      }
    }
  }
  // Alpha is the plane after the colour planes. Added this late, it takes no part in merging,
  // joining or intensity scaling, and it has no entry in O.
  if (input_.mode.alpha != ODL_ALPHA_NONE && input_.planes > b)
    Q.push_back(inputs ? (*inputs)[b]
                       : SimpleImageProcess(new SimpleImageProcess_TRaw(bits, input_.mode.columns, nullptr, b)));
  // Planes of different depths (scaled planes are 8-bit) are all brought to 8 bits, also when
  // the unscaled ones have 12 bits.
  bool mixed = false;
  for (auto& q : Q) mixed = mixed || q->GetBPS() != Q[0]->GetBPS();
  if (mixed)
    for (auto& q : Q)
      if (q->GetBPS() != 8) q = SimpleImageProcess(new SimpleImageProcess_TScale(1, false, q));
  output_.type = input_.type;
  // The count is taken from Q and so includes alpha, which makes it one more than the number of
  // colours in that case.
  output_.planes = static_cast<uint32_t>(Q.size());
  output_.mode = input_.mode;
  // After the step above all processes have the same depth, so the first one speaks for the image.
  output_.mode.bits = Q.empty() ? input_.mode.bits : Q[0]->GetBPS();
  output_.colors = O;
  NumberIndex(output_);
  return Q;
}
