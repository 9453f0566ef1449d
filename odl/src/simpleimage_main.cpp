// The simple-image pipe: the negotiation of an image with the next component, the requests the
// pipe takes on itself (alpha, organisation, data type, de-indexing, planes of interest), and the
// set-up of the data phase that rewrites the pixels.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "odl/simpleimage.h"
#include "reuse/reuse_misc.h"

namespace {
constexpr const char* kModule = "simpleimage_main";
// A received line larger than this is refused rather than allocated.
constexpr uint64_t kLineMax = uint64_t(1) << 30;

// Only these two organisations are ones the pipe can take on. Any other value is turned away by
// CreateRequest and by the HandleRequest methods.
bool IsPL(int32_t organisation) {
  return organisation == ODL_PIXEL_INTERLEAVED || organisation == ODL_LINE_INTERLEAVED;
}
}  // namespace

// ---------------------------------------------------------------- requests

SimpleImageRequested::SimpleImageRequested(const RequestedDataMode& r, uint32_t planes) : mode(r), hasPoi(true) {
  // Without a list from the caller the identity is used: 4 planes give 1, 2, 3, 4, and the resize
  // below pads the rest with 0.
  if (r.planesOfInterest)
    poi.assign(r.planesOfInterest, r.planesOfInterest + planes);
  else
    for (uint32_t i = 1; i <= planes; ++i) poi.push_back(i);
  // Room for every plane an image of the pipe can have: a request earlier in the chain reads as
  // many entries as its own output has planes (entries past those offered are 0).
  if (poi.size() < kSimpleImagePlanesMax) poi.resize(kSimpleImagePlanesMax, 0);
  // The copy of r still points at the caller's array, so it is redirected to the vector held here.
  // This has to follow the resize, which may move the entries to new storage.
  mode.planesOfInterest = poi.data();
}

// The call is qualified because a base constructor does not reach the overrides of derived
// classes. Each derived constructor therefore computes its own output again after this one has
// run.
SimpleImageRequest_TBase::SimpleImageRequest_TBase(const SimpleImageDescription& input) {
  TakeInput(input);
  SimpleImageRequest_TBase::ComputeOutput();
}

// The colour numbers of the stage before are dropped. ComputeOutput gives the output numbers of
// its own through NumberIndex.
void SimpleImageRequest_TBase::TakeInput(const SimpleImageDescription& input) {
  input_ = input;
  input_.mode.colorIndex.clear();
}

// Numbers the colour planes 1 ... n in place of whatever was there. It reads ColourPlanes(), so
// the plane count and the alpha mode of d have to be settled before the call.
void SimpleImageRequest_TBase::NumberIndex(SimpleImageDescription& d) {
  d.mode.colorIndex.clear();
  for (uint32_t i = 1; i <= d.ColourPlanes(); ++i) d.mode.colorIndex.push_back(i);
}

void SimpleImageRequest_TBase::ComputeOutput() {
  output_ = input_;
  NumberIndex(output_);
}

SimpleImageRequested SimpleImageRequest_TBase::DefaultRequestedMode() const {
  RequestedDataMode r = ODL_DefaultRequestedMode(output_.mode.Offered());
  return SimpleImageRequested(r, output_.planes);
}

// The answers drive the loop in ObjectImage: 0 means this request took the change, 1 passes it to
// the request before, 2 has a new request inserted right behind this one, and 3 leaves the chain
// as it is and offers the image again. A request that rewrites samples answers 2 here, so the
// organisation change is placed behind it instead of in front.
int32_t SimpleImageRequest_TBase::OrganisationAnswer(const RequestedDataMode& r, bool changes) {
  if (!IsPL(r.organisation)) return 3;
  return changes ? 2 : 1;
}

// Puts the request on top of a new input after an earlier stage has changed. Only kind 0 is
// accepted; the other kinds throw before input_ or output_ is touched.
void SimpleImageRequest_TBase::Rebase(int32_t code, const SimpleImageDescription& input) {
  switch (RebaseKind(code)) {
    case 0:
      break;
    case 1:
      throw std::out_of_range("Impossible as producer fulfilled request");
    case 2:
      throw std::out_of_range("Request shouldn't come from producer");
    default:
      throw std::out_of_range("Can't deal with this request");
  }
  TakeInput(input);
  // ComputeOutput replaces output_ as a whole, so Reapply has to come after it, or its effect on
  // output_ would be lost.
  ComputeOutput();
  Reapply();
}

// Alpha.

SimpleImageRequest_TAlpha::SimpleImageRequest_TAlpha(const SimpleImageDescription& input, int32_t alpha)
    : SimpleImageRequest_TBase(input), alpha_(alpha) {
  SetAlpha(alpha);
}

// The output is always worked out from input_, not from the previous output_, so repeated alpha
// requests replace each other and do not add up.
void SimpleImageRequest_TAlpha::SetAlpha(int32_t a) {
  change_ = a != input_.mode.alpha ? 1 : 0;
  output_ = input_;
  const bool had = input_.mode.alpha != ODL_ALPHA_NONE;
  const uint32_t n = input_.planes;
  // Alpha is the last plane. With alpha present, 5 planes become 4 when it is dropped and stay 5
  // when only its kind changes; without it, 3 planes become 4 when one is added.
  if (had)
    output_.planes = a != ODL_ALPHA_NONE ? n : (n > 0 ? n - 1 : 0);
  else
    output_.planes = a != ODL_ALPHA_NONE ? n + 1 : n;
  output_.mode.alpha = a;
  // This has to follow the new plane count and alpha mode, from which the number of colour planes
  // results.
  NumberIndex(output_);
}

int32_t SimpleImageRequest_TAlpha::HandleRequest(int32_t code, const RequestedDataMode& r) {
  switch (code) {
    case ODL_RequestAlphaPlaneChange:
      SetAlpha(r.alpha);
      return 0;
    case ODL_RequestDataOrganisationChange:
      return OrganisationAnswer(r, ChangesData());
    case ODL_RequestPlanesOfInterest:
      // A 0 at the position of the last output plane means the alpha plane is not wanted although
      // the mode still names an alpha. The selection then goes behind this request, so that the
      // full set of planes is still there when alpha is worked on.
      if (r.alpha != ODL_ALPHA_NONE && r.planesOfInterest && output_.planes > 0 &&
          r.planesOfInterest[output_.planes - 1] == 0)
        return 2;
      return 1;
    default:
      return code >= -11 && code <= -3 ? 1 : 3;
  }
}

int32_t SimpleImageRequest_TAlpha::RebaseKind(int32_t code) const {
  if ((code >= -11 && code <= -7) || (code >= -5 && code <= -2)) return 0;
  return code == -6 ? 1 : 3;
}

// Only the removal of alpha shows in the name. Adding an alpha plane or switching its kind leaves
// the name unchanged.
std::string SimpleImageRequest_TAlpha::ExtendName(const std::string& name) const {
  return input_.mode.alpha != ODL_ALPHA_NONE && output_.mode.alpha == ODL_ALPHA_NONE ? name + "-noalpha" : name;
}

// Wraps the processes of the stage before, one per plane with alpha last. The order of the
// returned list is the plane order of the output.
SimpleImageProcessList SimpleImageRequest_TAlpha::CreateProcesses(const SimpleImageProcessList& in) {
  if (!change_) return in;
  SimpleImageProcessList out;
  if (input_.mode.alpha != ODL_ALPHA_NONE) {
    if (in.empty()) return out;
    const SimpleImageProcess& alpha = in.back();
    const size_t colours = in.size() - 1;
    if (output_.mode.alpha == ODL_ALPHA_NORMAL) {
      // Each colour plane is computed from its own source together with the alpha plane. The alpha
      // process itself is then appended unchanged, so it is shared by all the colour processes and
      // the output.
      for (size_t i = 0; i < colours; ++i) out.emplace_back(new SimpleImageProcess_TDePreMultiply(in[i], alpha));
      out.push_back(alpha);
    } else if (output_.mode.alpha == ODL_ALPHA_PREMULTIPLIED) {
      for (size_t i = 0; i < colours; ++i) out.emplace_back(new SimpleImageProcess_TPreMultiply(in[i], alpha));
      out.push_back(alpha);
    } else if (output_.mode.alpha == ODL_ALPHA_NONE) {
      // Leaving out the last process is all it takes to drop alpha; the colour samples are not
      // recalculated.
      out.assign(in.begin(), in.end() - 1);
    }
    return out;
  }
  out = in;
  // The added alpha plane is a constant 1 and borrows depth and pixel count from the first plane.
  // With no source plane there is nothing to borrow from, and the list stays empty.
  if (!in.empty()) out.emplace_back(new SimpleImageProcess_TConst(in[0]->GetBPS(), in[0]->GetPixelCount(), 1));
  return out;
}

// Organisation.

SimpleImageRequest_TDataOrganisation::SimpleImageRequest_TDataOrganisation(const SimpleImageDescription& input,
                                                                           int32_t organisation)
    : SimpleImageRequest_TBase(input) {
  // CreateRequest makes the same test before it constructs this request, so the exception concerns
  // direct construction with another organisation.
  if (!IsPL(organisation)) throw std::out_of_range("Wrong request for SimpleImageRequest_TDataOrganisation()");
  Apply(organisation);
}

// The output is rebuilt from the input first, so a second organisation request simply replaces the
// first.
void SimpleImageRequest_TDataOrganisation::Apply(int32_t organisation) {
  SimpleImageRequest_TBase::ComputeOutput();
  output_.mode.organisation = organisation;
}

// A further organisation change is absorbed here and not stacked as a new request. Codes from -10
// to -2 other than that one go on to the request before.
int32_t SimpleImageRequest_TDataOrganisation::HandleRequest(int32_t code, const RequestedDataMode& r) {
  if (code == ODL_RequestImageTypeChange) return 3;
  if (code == ODL_RequestDataOrganisationChange) {
    if (!IsPL(r.organisation)) return 3;
    Apply(r.organisation);
    return 0;
  }
  return code >= -10 && code <= -2 ? 1 : 3;
}

int32_t SimpleImageRequest_TDataOrganisation::RebaseKind(int32_t code) const {
  if ((code >= -10 && code <= -6) || (code >= -4 && code <= -2)) return 0;
  return code == -5 ? 1 : 3;
}

// Data type.

SimpleImageRequest_TDataType::SimpleImageRequest_TDataType(const SimpleImageDescription& input, int32_t dataType)
    : SimpleImageRequest_TBase(input), type_(dataType) {
  Apply();
}

// Decides whether the wanted type can be reached from the input type and otherwise falls back to
// the input type, which turns the request into one that changes nothing.
void SimpleImageRequest_TDataType::Apply() {
  const int32_t in = input_.mode.dataType;
  auto basic = [](int32_t t) { return t == ODL_BASIC || t == ODL_BASIC_INVERTED; };
  auto plain = [](int32_t t) { return t >= ODL_BASIC && t <= ODL_REDUCED_INVERTED; };
  // At 8 bits any two of the four plain types convert into each other; at other depths only basic
  // and inverted basic do. A 16-bit basic image asked for as reduced therefore stays basic.
  const bool accepted = (input_.mode.bits == 8 && plain(in) && plain(type_)) || (basic(in) && basic(type_));
  if (!accepted) type_ = in;
  SimpleImageRequest_TBase::ComputeOutput();
  output_.mode.dataType = type_;
}

int32_t SimpleImageRequest_TDataType::HandleRequest(int32_t code, const RequestedDataMode& r) {
  switch (code) {
    case ODL_RequestImageTypeChange:
      return 3;
    case ODL_RequestDataOrganisationChange:
      return OrganisationAnswer(r, ChangesData());
    case ODL_RequestDataTypeChange:
      // The type is set before Apply, which may put it back to the input's type. The answer is 0
      // either way, and the image is offered again with the resulting type.
      type_ = r.dataType;
      Apply();
      return 0;
    default:
      return code >= -10 && code <= -2 ? 1 : 3;
  }
}

int32_t SimpleImageRequest_TDataType::RebaseKind(int32_t code) const {
  if ((code >= -10 && code <= -5) || code == -3 || code == -2) return 0;
  return code == -4 ? 1 : 3;
}

namespace {
// The values of sample 0 and sample N - 1 of a data type.
std::pair<double, double> TypeEnds(int32_t type, double N) {
  switch (type) {
    case ODL_BASIC:
      return {0, N};
    case ODL_BASIC_INVERTED:
      return {N, 0};
    case ODL_REDUCED:
      // The reduced scale is laid out so that sample 1 has the value 0. For N = 256, sample 0 is
      // -256/254, about -1.008, and the step is the same amount, so sample 1 gives 0 and sample
      // 255 gives 256.
      return {-N / (N - 2), N};
    case ODL_REDUCED_INVERTED:
      return {N, -N / (N - 2)};
    default:
      throw std::out_of_range("Unknown or unsupported data type");
  }
}
}  // namespace

// Converts the colour planes only. Basic and inverted basic differ by a plain inversion; each
// other pair goes through a table with one entry per sample value.
SimpleImageProcessList SimpleImageRequest_TDataType::CreateProcesses(const SimpleImageProcessList& in) {
  const int32_t from = input_.mode.dataType, to = output_.mode.dataType;
  if (from == to) return in;
  // The smaller of the two counts is used so that neither the loops nor the insert at the end run
  // past the sources supplied.
  const size_t colours = std::min<size_t>(input_.ColourPlanes(), in.size());
  SimpleImageProcessList out;
  const bool basic = (from == ODL_BASIC || from == ODL_BASIC_INVERTED) && (to == ODL_BASIC || to == ODL_BASIC_INVERTED);
  if (basic) {
    for (size_t i = 0; i < colours; ++i) out.emplace_back(new SimpleImageProcess_TInvert(in[i]));
  } else {
    const double N = std::ldexp(1.0, static_cast<int>(input_.mode.bits));
    const auto [is, ie] = TypeEnds(from, N);
    const auto [os, oe] = TypeEnds(to, N);
    std::vector<double> t(static_cast<size_t>(N));
    // Sample j is turned into its value on the source scale and then into a fraction of the target
    // scale. From 8-bit basic to reduced, sample 0 has the value 0 and becomes 1.008 / 257.008 =
    // 1/255, while sample 255 becomes 1.
    for (size_t j = 0; j < t.size(); ++j) t[j] = ((double(j) * (ie - is) / (N - 1) + is) - os) / (oe - os);
    for (size_t i = 0; i < colours; ++i) out.emplace_back(new SimpleImageProcess_TScale(t.data(), t.size(), in[i]));
  }
  // What follows the colour planes, such as alpha, is passed through without conversion.
  out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(colours), in.end());
  return out;
}

// De-indexing.

namespace {
// The distinct colorants of a palette in order of first appearance.
SimpleImagePlaneColor PaletteColorants(const SimpleImageColors& palette) {
  SimpleImagePlaneColor out;
  for (const SimpleImagePlaneColor& c : palette)
    for (const SimpleImageColorant& e : c) {
      bool known = false;
      for (const SimpleImageColorant& o : out) known = known || SameColorant(o, e, false);
      if (!known) {
        // The colorant stands for a whole plane, so its intensity is set to full. The strength it
        // has in each palette entry goes into the sample table through PaletteValue instead.
        out.push_back(e);
        out.back().intensity = 1;
      }
    }
  return out;
}
// An entry that does not mention the colorant contributes none of it, so the result is 0 and not
// an error.
double PaletteValue(const SimpleImagePlaneColor& entry, const SimpleImageColorant& colorant) {
  for (const SimpleImageColorant& e : entry)
    if (SameColorant(e, colorant, false)) return e.intensity;
  return 0;
}
}  // namespace

SimpleImageRequest_TIndex::SimpleImageRequest_TIndex(const SimpleImageDescription& input)
    : SimpleImageRequest_TBase(input) {
  // The base constructor ran only the base version, which would leave the output indexed.
  ComputeOutput();
}

void SimpleImageRequest_TIndex::ComputeOutput() {
  // Every colorant of the palette gets a plane of its own (all of them, not only those of the
  // first entry, so that no colorant of a later entry is lost).
  output_ = input_;
  // A palette whose entries use cyan, then cyan with magenta, yields two planes, one for each
  // colorant, plus one more if the input has alpha.
  output_.colors.clear();
  for (const SimpleImageColorant& e : PaletteColorants(input_.colors)) output_.colors.push_back({e});
  output_.type = ODL_SINGLE_TONE;
  output_.planes = static_cast<uint32_t>(output_.colors.size()) + (input_.mode.alpha != ODL_ALPHA_NONE ? 1 : 0);
  // The new planes are 8-bit whatever the depth of the index was; CreateProcesses brings an alpha
  // plane to the same depth.
  output_.mode.bits = 8;
  NumberIndex(output_);
}

// The output is no longer indexed, so a second image type change is an error. An organisation
// change always goes behind this request, because de-indexing rewrites the data.
int32_t SimpleImageRequest_TIndex::HandleRequest(int32_t code, const RequestedDataMode& r) {
  if (code == ODL_RequestImageTypeChange) throw std::out_of_range("More than one image type change ?");
  if (code == ODL_RequestDataOrganisationChange) return OrganisationAnswer(r, true);
  return code >= -10 && code <= -2 ? 1 : 3;
}

int32_t SimpleImageRequest_TIndex::RebaseKind(int32_t code) const {
  if ((code >= -10 && code <= -6) || (code >= -4 && code <= -2)) return 0;
  return code == -11 ? 1 : code == -5 ? 2 : 3;
}

// Works the palette into the name, so that the same index data under another palette gets another
// name. Each output colorant adds one bracket with its strength per entry, truncated to 0 ... 255:
// strengths 0, 0.5 and 1 give [0 127 255].
std::string SimpleImageRequest_TIndex::ExtendName(const std::string& name) const {
  std::string text;
  for (const SimpleImagePlaneColor& out : output_.colors) {
    text += "[";
    for (size_t i = 0; i < input_.colors.size(); ++i) {
      if (i) text += " ";
      text += std::to_string(static_cast<int64_t>(std::trunc(255 * PaletteValue(input_.colors[i], out[0]))));
    }
    text += "]";
  }
  MD5_CTX ctx;
  md5_init(&ctx);
  md5_update(&ctx, text.data(), text.size());
  unsigned char digest[16];
  md5_final(digest, &ctx);
  char hex[33];
  // Each call writes two digits and a terminating zero, which the next call overwrites. The last
  // zero lands in hex[32], hence the 33 characters.
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
  return name + "-deidx(" + hex + ")";
}

SimpleImageProcessList SimpleImageRequest_TIndex::CreateProcesses(const SimpleImageProcessList& in) {
  const bool alpha = input_.mode.alpha != ODL_ALPHA_NONE;
  // The sources have to be the index plane and, if the input has alpha, the alpha plane behind it.
  if (in.size() != (alpha ? 2u : 1u)) throw std::out_of_range("Wrong number of sources for SimpleImageRequest_TIndex");
  SimpleImageProcessList out;
  std::vector<double> table(input_.colors.size());
  for (const SimpleImagePlaneColor& c : output_.colors) {
    // The table is indexed by the palette index, one entry per colour. All output planes read the
    // same index plane and differ only in their table.
    for (size_t i = 0; i < table.size(); ++i) table[i] = PaletteValue(input_.colors[i], c[0]);
    out.emplace_back(new SimpleImageProcess_TScale(table.data(), table.size(), in[0]));
  }
  if (alpha) {
    // The output is 8-bit: an alpha plane of another depth is scaled to it.
    if (in[1]->GetBPS() == 8)
      out.push_back(in[1]);
    else
      out.emplace_back(new SimpleImageProcess_TScale(1, false, in[1]));
  }
  return out;
}

// Planes of interest.

SimpleImageRequest_TPOI::SimpleImageRequest_TPOI(const SimpleImageDescription& input, const uint32_t* poi)
    : SimpleImageRequest_TBase(input) {
  // The map holds, for each input plane, its 1-based position in the output, or 0 if the plane is
  // dropped. It starts as the identity, and ComputeOutput must run before SetPlanesOfInterest,
  // which takes the length of poi from output_.planes.
  for (uint32_t i = 1; i <= input_.planes; ++i) map_.push_back(i);
  ComputeOutput();
  SetPlanesOfInterest(poi);
}

// The list refers to the current output planes, not to the input planes, so successive selections
// are combined. A null list keeps the map and only recomputes the output.
void SimpleImageRequest_TPOI::SetPlanesOfInterest(const uint32_t* poi) {
  if (poi) {
    const uint32_t p = output_.planes;
    uint32_t largest = 0;
    for (uint32_t k = 0; k < p; ++k) largest = std::max(largest, poi[k]);
    bool complete = largest <= p;
    // Each position from 1 to the largest must be named by some plane, or the list is ignored.
    // With 4 planes, 1,0,0,2 is accepted, while 1,0,3,0 is not because position 2 is missing.
    for (uint32_t v = 1; complete && v <= largest; ++v) complete = std::find(poi, poi + p, v) != poi + p;
    if (!complete) return;
    // Planes already dropped stay dropped. After 1,0,0,2 the output has 2 planes; a further list
    // 2,1 turns the map into 2,0,0,1.
    for (uint32_t& m : map_)
      if (m) m = poi[m - 1];
  }
  ComputeOutput();
}

// Recount adjusts the plane count, alpha mode, type and colours in place, so output_ has to be a
// fresh copy of the input each time.
void SimpleImageRequest_TPOI::ComputeOutput() {
  SimpleImageRequest_TBase::ComputeOutput();
  Recount();
}

void SimpleImageRequest_TPOI::Recount() {
  // A map made for another number of planes says nothing about this input, so it starts again as
  // the identity.
  if (map_.size() != input_.planes) {
    map_.clear();
    for (uint32_t i = 1; i <= input_.planes; ++i) map_.push_back(i);
  }
  // The output planes are the distinct positions the map names (a later plane with the same
  // position replaces an earlier one).
  uint32_t positions = 0;
  // Positions have no gaps, so the largest one is also the number of output planes.
  for (uint32_t m : map_) positions = std::max(positions, m);
  output_.planes = positions;
  const bool alpha = input_.mode.alpha != ODL_ALPHA_NONE && !map_.empty();
  // Alpha is the last input plane, so a 0 at the end of the map means it is gone. The mode has to
  // say so before NumberIndex counts the colour planes below.
  if (alpha && map_.back() == 0) output_.mode.alpha = ODL_ALPHA_NONE;
  const uint32_t colourPlanes = input_.ColourPlanes();
  if (input_.type == ODL_INDEXED) {
    // Without the index plane the palette has no use, so the image ceases to be indexed and has no
    // colours.
    if (map_.empty() || map_[0] == 0) {
      output_.colors.clear();
      output_.type = ODL_SINGLE_TONE;
    }
  } else if (input_.type == ODL_IMAGE_MASK || (input_.type == ODL_COPYDOT && input_.planes == 1)) {
  } else {
    // Only colour planes are counted here, so an alpha position does not get a colour. For four
    // colours plus alpha with the map 1,0,0,2,3 the output has 3 planes but 2 colours, the first
    // and the fourth of the input.
    uint32_t colourPositions = 0;
    for (uint32_t i = 0; i < colourPlanes && i < map_.size(); ++i) colourPositions = std::max(colourPositions, map_[i]);
    SimpleImageColors colours(colourPositions);
    for (uint32_t i = 0; i < colourPlanes && i < map_.size() && i < input_.colors.size(); ++i)
      if (map_[i]) colours[map_[i] - 1] = input_.colors[i];
    output_.colors = std::move(colours);
  }
  NumberIndex(output_);
}

// Only the identity map leaves the data alone; dropping a plane, reordering or merging positions
// counts as a change.
bool SimpleImageRequest_TPOI::ChangesData() const {
  for (size_t i = 0; i < map_.size(); ++i)
    if (map_[i] != i + 1) return true;
  return false;
}

// The whole map goes into the name, for example -poi(1,0,0,2), so different selections of one
// image have different names.
std::string SimpleImageRequest_TPOI::ExtendName(const std::string& name) const {
  std::string s = name + "-poi(";
  for (size_t i = 0; i < map_.size(); ++i) s += (i ? "," : "") + std::to_string(map_[i]);
  return s + ")";
}

SimpleImageProcessList SimpleImageRequest_TPOI::CreateProcesses(const SimpleImageProcessList& in) {
  // The slots start empty and are filled by position. Because the map has no gaps, each gets a
  // source as long as there is one process per map entry; of two planes with the same position the
  // later one wins.
  SimpleImageProcessList out(output_.planes);
  for (size_t i = 0; i < in.size() && i < map_.size(); ++i)
    if (map_[i]) out[map_[i] - 1] = in[i];
  return out;
}

int32_t SimpleImageRequest_TPOI::HandleRequest(int32_t code, const RequestedDataMode& r) {
  switch (code) {
    case ODL_RequestImageTypeChange:
      return 3;
    case ODL_RequestSimplifyColorantsInColors:
    case ODL_RequestSimplifyColorantPercentages:
    case ODL_RequestOneColorantPerColor:
    case ODL_RequestAlphaPlaneChange:
      // Changes of colours or alpha are placed behind the selection and so work on the remaining
      // planes only.
      return 2;
    case ODL_RequestDataOrganisationChange:
      return OrganisationAnswer(r, ChangesData());
    case ODL_RequestPlanesOfInterest:
      SetPlanesOfInterest(r.planesOfInterest);
      return 0;
    default:
      return code >= -7 && code <= -3 ? 1 : 3;
  }
}

int32_t SimpleImageRequest_TPOI::RebaseKind(int32_t code) const {
  if (code >= -10 && code <= -3) return 0;
  return code == -2 ? 1 : 3;
}

// For codes from -10 to -8 the old selection is given up and the map starts again as the identity
// on the new input. For other codes the base version runs, and Recount keeps the map if the number
// of planes is still the same.
void SimpleImageRequest_TPOI::Rebase(int32_t code, const SimpleImageDescription& input) {
  if (RebaseKind(code) != 0 || !(code >= -10 && code <= -8)) {
    SimpleImageRequest_TBase::Rebase(code, input);
    return;
  }
  TakeInput(input);
  map_.clear();
  for (uint32_t i = 1; i <= input_.planes; ++i) map_.push_back(i);
  ComputeOutput();
}

// Turns a request code into a request working on the described image. An empty result means the
// pipe cannot do it; callers then leave the chain as it was.
SimpleImageRequest CreateRequest(const SimpleImageColors& colors, int32_t type, uint32_t planes,
                                 const OfferedDataMode& offered, int32_t code, const RequestedDataMode* requested,
                                 const SimpleImageChain& chain) {
  // More planes than current colours (and alpha) name no image the pipe can rewrite.
  if (planes == 0 || planes > kSimpleImagePlanesMax) return {};
  SimpleImageDescription input;
  input.colors = colors;
  input.type = type;
  input.planes = planes;
  OfferedDataMode layout = offered;
  layout.colorIndex = nullptr;  // the input's colour numbers are the producer's, never kept
  input.mode = SimpleImageMode(layout, 0);
  switch (code) {
    case ODL_RequestImageTypeChange:
      // Only an indexed image can be turned into planes of colorants.
      if (input.type != ODL_INDEXED) return {};
      return SimpleImageRequest(new SimpleImageRequest_TIndex(input));
    case ODL_RequestSimplifyColorantsInColors:
    case ODL_RequestSimplifyColorantPercentages:
    case ODL_RequestOneColorantPerColor:
      if (input.type == ODL_IMAGE_MASK) return {};
      return SimpleImageRequest(new SimpleImageRequest_TColors(input, code, chain));
    case ODL_RequestAlphaPlaneChange:
      if (!requested) return {};
      return SimpleImageRequest(new SimpleImageRequest_TAlpha(input, requested->alpha));
    case ODL_RequestDataOrganisationChange:
      if (!requested || !IsPL(requested->organisation)) return {};
      return SimpleImageRequest(new SimpleImageRequest_TDataOrganisation(input, requested->organisation));
    case ODL_RequestDataTypeChange:
      if (!requested) return {};
      return SimpleImageRequest(new SimpleImageRequest_TDataType(input, requested->dataType));
    case ODL_RequestPlanesOfInterest:
      if (!requested) return {};
      // A null list is allowed and gives the identity, a request that changes nothing.
      return SimpleImageRequest(new SimpleImageRequest_TPOI(input, requested->planesOfInterest));
    default:
      return {};
  }
}

// ---------------------------------------------------------------- the pipe

ODL_TPipeSimpleImage::ODL_TPipeSimpleImage(ODL_TEnvironment* env)
    : ODL_TPipe(env), context_(std::make_unique<SimpleImageContext>()) {}

// The data phase goes first, while the chain and the context it was built from still exist.
ODL_TPipeSimpleImage::~ODL_TPipeSimpleImage() {
  DropData();
  ClearChain();
  context_.reset();
}

// The new pipe is handed out after ODL_ConsumerAddRef, so the reference for the caller is already
// counted.
ODL_TPipeSimpleImage* ODL_SimpleImageCreate(ODL_TEnvironment* env) {
  return static_cast<ODL_TPipeSimpleImage*>(ODL_ConsumerAddRef(new ODL_TPipeSimpleImage(env)));
}

void ODL_TPipeSimpleImage::Report(const char* module, int32_t line, int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ODL_VReport(Environment(), ClassName(), module, line, level, "NOMNM", format, args);
  va_end(args);
}

// The receiver was given the sender and the buffers, and the sender's processes read the buffers.
// Users are therefore released before what they point to.
void ODL_TPipeSimpleImage::DropData() {
  context_->receiver.reset();
  context_->sender.reset();
  context_->buffers.clear();
  context_->lineSize = 0;
}

void ODL_TPipeSimpleImage::ClearChain() {
  context_->chain.clear();
  context_->handled = 0;
  context_->pending = 0;
  context_->pendingMode.reset();
}

void ODL_TPipeSimpleImage::Reset() {
  DropData();
  ClearChain();
  context_->remembered = false;
  maxColorant_ = 0;
  maxColor_ = 0;
  ODL_TPipe::Reset();
}

// The highest colorant and colour numbers seen are recorded here and in SetColor, and ObjectImage
// hands them to DefineImageColors when it defines colours in the next component.
void ODL_TPipeSimpleImage::DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) {
  if (index > maxColorant_) maxColorant_ = index;
  ODL_TPipe::DefColorant(index, kind, name, a);
}

void ODL_TPipeSimpleImage::SetColor(int32_t number, const int32_t* colorants, const double* values) {
  if (static_cast<uint32_t>(number) > maxColor_) maxColor_ = static_cast<uint32_t>(number);
  ODL_TPipe::SetColor(number, colorants, values);
}

uint32_t ODL_TPipeSimpleImage::GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) {
  if (kind && next_ &&
      (std::strcmp(kind, "odlduouncoloredform") == 0 || std::strcmp(kind, "odlduouncoloredpattern") == 0))
    return next_->GblDefProc(kind, params, body);
  const uint32_t id = ODL_TPipe::GblDefProc(kind, params, body);
  // The option is sent only when the base class has returned a body and there is a next component
  // to receive it.
  if (body && *body && next_) {
    const int32_t all = 8191;
    next_->Option("REGISTER_CC", &all, ODL_TYPE_INT);
  }
  return id;
}

void ODL_TPipeSimpleImage::EndObjectImage() {
  // A receiver exists only while the pipe itself rewrites the data of an image. Finish has to run
  // before DropData, which destroys the receiver.
  if (context_->receiver) {
    // The data phase of this image ends here: later data are not the image's.
    context_->receiver->Finish();
    DropData();
    return;
  }
  ODL_TPipe::EndObjectImage();
}

void ODL_TPipeSimpleImage::Binary(int64_t length, const void* data) {
  if (context_->receiver) {
    // Empty or null data are swallowed during the data phase and not handed to the base class.
    if (length > 0 && data)
      context_->receiver->Receive(static_cast<const uint8_t*>(data), static_cast<uint64_t>(length));
    return;
  }
  ODL_TPipe::Binary(length, data);
}

// Builds the path from the received lines to the sender. It also returns true when no request
// changes the data; no receiver exists then, and Binary passes the data on as they come.
bool ODL_TPipeSimpleImage::SetupDataStructure(uint32_t planes, const SimpleImageMode& received,
                                              const SimpleImageDescription& final) {
  SimpleImageContext& ctx = *context_;
  bool changes = false;
  for (auto& r : ctx.chain) changes = changes || r->ChangesData();
  DropData();
  if (!changes) return true;
  // Rounds up to whole bytes, in 64 bits so that the product cannot overflow: 10 columns of 1 bit
  // give 17 / 8 = 2 bytes.
  const uint64_t lineSize = (uint64_t(received.columns) * received.bits + 7) / 8;
  if (planes == 0 || lineSize > kLineMax || received.bits == 0 || received.bits > 16) {
    Report(kModule, 506, ODL_LEVEL_ERROR, "Failed to setup data structure to process image");
    return false;
  }
  ctx.lineSize = lineSize;
  // All buffers are created before the processes take their addresses. Resizing the vector while
  // the processes exist would leave them with dangling pointers.
  ctx.buffers.resize(planes);
  for (auto& b : ctx.buffers) {
    b.size = lineSize;
    b.bytes.assign(lineSize, 0);
  }
  SimpleImageProcessList processes;
  for (uint32_t i = 0; i < planes; ++i)
    processes.emplace_back(
        new SimpleImageProcess_TRaw(static_cast<uint8_t>(received.bits), received.columns, &ctx.buffers[i], i));
  // Each request wraps the processes of the one before it, so the chain has to be walked from
  // front to back.
  for (auto& r : ctx.chain) processes = r->CreateProcesses(processes);
  // The sender comes first because the receiver is built on it. The sender works with the mode the
  // next component accepted, the receiver with the one the producer sends.
  ctx.sender = SimpleImageCreateSender(this, processes, final.mode);
  if (ctx.sender) ctx.receiver = SimpleImageCreateReceiver(received, ctx.sender.get(), &ctx.buffers);
  if (!ctx.sender || !ctx.receiver) {
    DropData();
    Report(kModule, 506, ODL_LEVEL_ERROR, "Failed to setup data structure to process image");
    return false;
  }
  return true;
}

// Negotiates the image in rounds. The next component's requests go to the chain first, from back
// to front; what nobody there takes is returned to the producer or, if the producer did not fulfil
// it, becomes a new request at the end of the chain.
int32_t ODL_TPipeSimpleImage::ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6],
                                          uint32_t planes, uint32_t request, uint32_t instance,
                                          const OfferedDataMode* offered, RequestedDataMode* requested,
                                          const ImageHints* hints) {
  if (!next_ || !offered)
    return ODL_TPipe::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
  SimpleImageContext& ctx = *context_;
  DropData();
  const char* display = hints && hints->masterFile ? hints->masterFile : name ? name : "unnamed";
  // Request 0 starts a new image, so the chain of the previous one goes. Later rounds of the same
  // image keep it.
  if (request == 0) {
    ClearChain();
  } else if (request >= kMaxRequests) {
    Report(kModule, 101, ODL_LEVEL_ERROR, "Maximum number of image requests reached.  Image <%s> skipped.", display);
    return ODL_RefuseImage;
  }

  // The colours of the received image.
  const bool hasAlpha = offered->alpha != ODL_ALPHA_NONE;
  // Checked before the alpha plane is subtracted, since 0 planes with alpha would wrap around to a
  // huge count.
  if ((hasAlpha && planes == 0) || planes > kSimpleImagePlanesMax)
    throw std::out_of_range("incorrect image parameters");
  const uint32_t colourPlanes = planes - (hasAlpha ? 1 : 0);
  SimpleImageColors colors;
  bool ok = true;
  if (type == ODL_INDEXED) {
    if (!(planes == 1 || (planes == 2 && hasAlpha)) || offered->bitsPerSample < 1 || offered->bitsPerSample > 12)
      throw std::out_of_range("incorrect indexed image parameters");
    // The palette has one entry for each possible sample, 256 at 8 bits and at most 4096 at the 12
    // bits allowed. Inverted data are reported to the lookup here.
    ok = GetIndexedColors(*this, uint64_t(1) << offered->bitsPerSample, display,
                          offered->dataType == ODL_BASIC_INVERTED, &colors);
  } else if (type != ODL_IMAGE_MASK) {
    ok = colourPlanes <= ODL_COLOR_SLOTS && GetPlaneColors(*this, offered->colorIndex, colourPlanes, display, &colors);
  }
  if (!ok) return ODL_RefuseImage;

  SimpleImageDescription received;
  received.colors = std::move(colors);
  received.type = type;
  received.planes = planes;
  received.mode = SimpleImageMode(*offered, colourPlanes);
  // On a repeated request this tells whether the producer changed the image. If it did, the chain
  // is rebased on the new image; if not, the pipe has to fulfil the pending request itself.
  bool differs = true;
  if (request != 0 && ctx.remembered)
    differs = !(SameColors(ctx.image.colors, received.colors) && ctx.image.type == type && ctx.image.planes == planes &&
                ctx.image.mode.SameLayout(received.mode));
  // The image is stored only after the comparison above, which needs the one from the round
  // before.
  ctx.image = received;
  ctx.image.mode.colorIndex.clear();
  ctx.remembered = true;

  SimpleImageDescription D = received;
  SimpleImageRequested R;
  std::string extended;
  int32_t result = ODL_RefuseImage;
  // D and R always describe the end of the chain. With an empty chain they keep what the round has
  // set.
  auto fromLast = [&]() {
    if (ctx.chain.empty()) return;
    D = ctx.chain.back()->Output();
    R = ctx.chain.back()->DefaultRequestedMode();
  };
  // Rebases every request after position i on the output before it.
  auto rebaseAfter = [&](size_t i, int32_t code) {
    for (size_t k = i + 1; k < ctx.chain.size(); ++k) ctx.chain[k]->Rebase(code, ctx.chain[k - 1]->Output());
  };
  // Counts a round settled inside the pipe and forgets the pending code, so that it is not carried
  // out a second time.
  auto handled = [&]() {
    ++ctx.handled;
    ctx.pending = 0;
    ctx.pendingMode.reset();
  };
  bool negotiating = true;
  while (negotiating) {
    R = requested ? SimpleImageRequested(*requested, planes)
                  : SimpleImageRequested(ODL_DefaultRequestedMode(D.mode.Offered()), planes);
    if (differs) {
      for (auto& r : ctx.chain) {
        r->Rebase(ctx.pending, D);
        D = r->Output();
        R = r->DefaultRequestedMode();
      }
    } else {
      fromLast();
      // GetIndexedColors was already told whether the data are inverted, so the type is set to
      // basic before a request is built on this description.
      if (D.type == ODL_INDEXED) D.mode.dataType = ODL_BASIC;
      SimpleImageRequest r = CreateRequest(D.colors, D.type, D.planes, D.mode.Offered(), ctx.pending,
                                           ctx.pendingMode ? ctx.pendingMode->Record() : nullptr, ctx.chain);
      if (r) {
        ctx.chain.push_back(r);
        D = r->Output();
        R = r->DefaultRequestedMode();
      }
    }
    for (;;) {
      // The rounds of one image are bounded here too, so a next component that keeps asking
      // for what nobody can do ends the negotiation.
      if (uint64_t(request) + ctx.handled >= kMaxRequests) {
        Report(kModule, 101, ODL_LEVEL_ERROR, "Maximum number of image requests reached.  Image <%s> skipped.",
               display);
        return ODL_RefuseImage;
      }
      const char* forwardName = nullptr;
      if (name) {
        // The name is put together anew for each offer, since the chain may have changed. A null
        // name stays null, and the string is declared outside the loops so that the pointer
        // remains valid during the call.
        extended = name;
        for (auto& r : ctx.chain) extended = r->ExtendName(extended);
        forwardName = extended.c_str();
      }
      bool changes = false;
      for (auto& r : ctx.chain) changes = changes || r->ChangesData();
      if (changes && D.type != ODL_IMAGE_MASK) {
        D.mode.colorIndex = DefineImageColors(next_, D.colors, D.type == ODL_INDEXED, maxColorant_, maxColor_);
        // Makes the list exactly as long as there are colour planes; missing places repeat the
        // last number, or 1 if there is none.
        D.mode.colorIndex.resize(D.ColourPlanes(), D.mode.colorIndex.empty() ? 1 : D.mode.colorIndex.back());
      } else if (!changes && D.type == received.type && D.planes == received.planes) {
        // Requests that change nothing leave the image as the producer described it: its own
        // colour numbers (the chain's 1 ... n would name other colours) and data type.
        D.mode = received.mode;
      } else if (D.type == ODL_IMAGE_MASK) {
        D.mode.colorIndex = received.mode.colorIndex;
      }
      const OfferedDataMode om = D.mode.Offered();
      RequestedDataMode* rr = R.Record();
      // Rounds handled here count as further requests for the next component. If the producer is
      // at request 1 and two rounds were settled here, the next component sees 3.
      result =
          next_->ObjectImage(id, forwardName, D.type, m, D.planes, request + ctx.handled, instance, &om, rr, hints);
      if (result >= ODL_RefuseImage) {
        negotiating = false;
        break;
      }
      int32_t answer = 1;
      size_t i = ctx.chain.size();
      // The search runs from the last request to the first and stops at the first one that does
      // not pass the code on. i then holds its position; an empty chain leaves the answer at 1.
      while (i-- > 0) {
        answer = ctx.chain[i]->HandleRequest(result, *rr);
        if (answer != 1) break;
      }
      if (answer == 2) {
        const SimpleImageDescription& out = ctx.chain[i]->Output();
        SimpleImageRequest fresh =
            CreateRequest(out.colors, out.type, out.planes, out.mode.Offered(), result, rr, ctx.chain);
        if (fresh) {
          // The new request goes right behind the one that answered. If request 0 of two answers
          // 2, the old request 1 moves to place 2 and is rebased on the output of the new one.
          ctx.chain.insert(ctx.chain.begin() + static_cast<std::ptrdiff_t>(i + 1), fresh);
          rebaseAfter(i + 1, result);
        }
        fromLast();
        handled();
        continue;
      }
      if (answer == 0) {
        // Request i has a new output, so the ones behind it are rebased in order, each on the
        // output before it.
        rebaseAfter(i, result);
        fromLast();
        handled();
        continue;
      }
      // Nothing in the chain changes; the image is offered again as it stands, under the next
      // request number.
      if (answer == 3) {
        fromLast();
        handled();
        continue;
      }
      // Nobody in the chain takes it.
      ctx.pending = result;
      ctx.pendingMode = std::make_unique<SimpleImageRequested>(*rr, D.planes);
      // The producer gets the first chance. It is passed over if it gave no record to answer in,
      // or if planes of interest are asked for and it supplied no list for them.
      if (requested && (requested->planesOfInterest || result != ODL_RequestPlanesOfInterest)) {
        negotiating = false;
        break;
      }
      if (result < ODL_RequestImageTypeChange) throw std::out_of_range("Unknown request");
      if (result <= ODL_RequestOneColorantPerColor) {
        negotiating = false;
        break;
      }
      // The pending code stays set, unlike in handled(), and differs is cleared, so the next outer
      // round takes the branch that creates the request for it.
      ++ctx.handled;
      differs = false;
      break;  // a new outer round creates the request for the pending code
    }
  }

  RequestedDataMode* rr = R.Record();
  if (result >= 0) {
    // The next component's own answer is kept, because result may still turn into a refusal while
    // the closing call needs the original value.
    const int32_t answer = result;
    if (rr->anotherInstance) {
      // Another instance can only be asked of the producer through its record; without one the
      // image is refused.
      if (!requested) {
        Report(kModule, 443, ODL_LEVEL_ERROR, "Unable to to repeat image <%s> more than once", display);
        result = ODL_RefuseImage;
      } else {
        requested->anotherInstance = 1;
      }
    }
    // Closes the image at the next component, which has accepted it and would otherwise wait for
    // data. A positive answer is also flushed as an image object.
    auto end = [&]() {
      next_->EndObjectImage();
      if (answer > 0) next_->FlushObject(ODL_OBJ_IMAGE, static_cast<uint32_t>(answer));
    };
    bool ready = false;
    try {
      ready = result != ODL_RefuseImage && SetupDataStructure(planes, received.mode, D);
    } catch (...) {
      // The next component has accepted the image: it gets its end before the error leaves.
      DropData();
      end();
      throw;
    }
    if (!ready) {
      end();
      return ODL_RefuseImage;
    }
    return result;
  }
  if (result < ODL_RefuseImage && requested) {
    // The record is copied as a whole, but the producer's own pointer is put back, as the one in
    // rr belongs to R, which ends with this call.
    const uint32_t* own = requested->planesOfInterest;
    *requested = *rr;
    requested->planesOfInterest = own;
    // For planes of interest the entries are written into the producer's array, no more than the
    // number of planes it offered.
    if (result == ODL_RequestPlanesOfInterest && own)
      for (uint32_t k = 0; k < planes && k < R.poi.size(); ++k) const_cast<uint32_t*>(own)[k] = R.poi[k];
  }
  return result;
}
