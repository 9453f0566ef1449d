// The convertor of PDF colour spaces and its pipelines (twm_colorconvertor.h).
#include "odl/twm_colorconvertor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "odl/colorprocessor.h"
#include "tcms_proc.h"
#include "tcms_procinfo.h"
#include "tcms_processwide.h"

namespace {

// Stands in for families without a white point of their own, and is the white of the Lab space
// that SetupForICCBased registers.
constexpr double kD50Single[3] = {0.9642000198364258, 1.0, 0.8248999714851379};

// The casts are unchecked: GetFamily must name the class the object really has.
const double* WhitePointOf(const ZRMColorSpace& s) {
  switch (s.GetFamily()) {
    case ZRM_CS_CALGRAY:
      return static_cast<const ZRMCalGray&>(s).GetWhitePoint();
    case ZRM_CS_CALRGB:
      return static_cast<const ZRMCalRGB&>(s).GetWhitePoint();
    case ZRM_CS_LAB:
      return static_cast<const ZRMLab&>(s).GetWhitePoint();
    default:
      return kD50Single;
  }
}

}  // namespace

// ---------------------------------------------------------------- pipes

void ConvertorPipe::BuildDecodeTable(const std::vector<double>& ranges, int components) {
  // Tables stay off if the ranges are missing, as they are under the default decoding, or if each
  // range is 0 to 1. Convert8 can then skip the lookup.
  decodeOn_ = false;
  if (ranges.size() < size_t(2 * components)) return;
  bool identity = true;
  for (int j = 0; j < components; ++j)
    identity = identity && ranges[size_t(2 * j)] == 0 && ranges[size_t(2 * j + 1)] == 1;
  if (identity) return;
  // There are tables for four components at most. A pipeline with more has to leave the remaining
  // ones undecoded.
  for (int j = 0; j < std::min(components, 4); ++j) {
    const double lo = ranges[size_t(2 * j)], hi = ranges[size_t(2 * j + 1)];
    for (int k = 0; k < 256; ++k) {
      // Maps the byte into its range and back to 0 to 255, dropping the fraction: with a range of
      // 0 to 0.5, byte 255 becomes 127. Results outside the byte range are clamped, and NaN gives
      // 0.
      const double v = (k * ((hi - lo) / 255) + lo) * 255;
      decode_[j][k] = uint8_t(v >= 0 ? (v <= 255 ? long(v) : 255) : 0);
    }
  }
  decodeOn_ = true;
}

void ConvertorPipeCopyInputToOutput::Convert8(const uint8_t* in, uint8_t* out, int32_t count) {
  const size_t n = size_t(count) * size_t(n_);
  if (!decodeOn_) {
    // memmove allows in and out to overlap or to be the same buffer.
    std::memmove(out, in, n);
    return;
  }
  // The component is the position modulo n_, so the input has to start at the first component of a
  // pixel.
  for (size_t i = 0; i < n; ++i) out[i] = decode_[i % size_t(n_)][in[i]];
}
void ConvertorPipeCopyInputToOutput::Convert(const double* in, double* out, int32_t count) {
  // The decode tables cover bytes only; double values are copied as they come.
  std::memmove(out, in, size_t(count) * size_t(n_) * sizeof(double));
}

void ConvertorPipeTrivialGrayToBlack::Convert8(const uint8_t* in, uint8_t* out, int32_t count) {
  // Gray counts light while the output counts ink, so black, 0, becomes full ink, 255.
  for (int32_t i = 0; i < count; ++i) out[i] = uint8_t(255 - in[i]);
}
void ConvertorPipeTrivialGrayToBlack::Convert(const double* in, double* out, int32_t count) {
  for (int32_t i = 0; i < count; ++i) out[i] = 1 - in[i];
}

void ConvertorPipeTrivialGrayToCMYK::Convert8(const uint8_t* in, uint8_t* out, int32_t count) {
  // Writes four bytes for each byte read, all ink in the last one: gray 55 gives 0, 0, 0, 200. The
  // buffers must not overlap, since the output would overrun input not yet read.
  for (int32_t i = 0; i < count; ++i, out += 4) out[0] = out[1] = out[2] = 0, out[3] = uint8_t(255 - in[i]);
}
void ConvertorPipeTrivialGrayToCMYK::Convert(const double* in, double* out, int32_t count) {
  for (int32_t i = 0; i < count; ++i, out += 4) out[0] = out[1] = out[2] = 0, out[3] = 1 - in[i];
}

void ConvertorPipeCIEBasedToOutput::Convert8(const uint8_t* in, uint8_t* out, int32_t count) {
  // The whole run passes through one temporary buffer of three doubles per pixel. Decode ranges
  // reach cie_ through SetDecode, so the byte tables of the base class play no part here.
  std::vector<double> xyz(size_t(count) * 3);
  cie_->Convert8ToXYZ(in, xyz.data(), count);
  xyz_->ConvertXYZ8(xyz.data(), out, count);
}
void ConvertorPipeCIEBasedToOutput::Convert(const double* in, double* out, int32_t count) {
  // The steps through both buffers come from the source space and the output process, so out must
  // have room for m values per colour.
  const int n = space_->GetNumberOfComponents();
  const int m = xyz_->GetNumOutputComponents();
  for (int32_t i = 0; i < count; ++i, in += n, out += m) {
    double xyz[3];
    cie_->ConvertToXYZ(in, xyz, 1);
    xyz_->ConvertXYZ(xyz, out);
  }
}

// The component counts are looked up once, for the ink sets as they are now. An ink set the
// processor does not know leaves the count at its initial value. The processor is borrowed and
// must outlive the pipeline.
ConvertorPipeUsingColorProcessorToOutput::ConvertorPipeUsingColorProcessorToOutput(VURO_Object* processor,
                                                                                   int32_t source, int32_t destination,
                                                                                   bool invert, std::string profile)
    : processor_(processor), source_(source), destination_(destination), invert_(invert), profile_(std::move(profile)) {
  if (const ColorProcessorInkSet* s = CP_GetInkSet(processor, source)) sourceCount_ = s->count;
  if (const ColorProcessorInkSet* d = CP_GetInkSet(processor, destination)) destinationCount_ = d->count;
}

void ConvertorPipeUsingColorProcessorToOutput::Convert8(const uint8_t* in, uint8_t* out, int32_t count) {
  const size_t n = size_t(count) * size_t(sourceCount_);
  std::vector<uint8_t> buffer;
  // The input belongs to the caller, so changed bytes go into a copy. Without decoding or
  // inversion the processor reads the input directly.
  if (decodeOn_ || invert_) {
    buffer.assign(in, in + n);
    for (size_t i = 0; i < n; ++i) {
      uint8_t b = buffer[i];
      // Decoding comes before inversion, because the ranges describe the source values as they
      // arrive. Components from the fifth on have no table.
      if (decodeOn_ && i % size_t(sourceCount_) < 4) b = decode_[i % size_t(sourceCount_)][b];
      buffer[i] = invert_ ? uint8_t(255 - b) : b;
    }
    in = buffer.data();
  }
  CP_ConvertInterleaved(processor_, source_, in, destination_, out, count);
}

void ConvertorPipeUsingColorProcessorToOutput::Convert(const double* in, double* out, int32_t count) {
  const ColorProcessorInkSet* set = CP_GetInkSet(processor_, source_);
  // Shortcut for untagged RGB going to gray or CMYK when the neutral switch is on. A profile name
  // turns it off, so tagged colours go through the processor.
  if (set && set->kind == kCP_KindRGB && neutral_ == 1 && profile_.empty() &&
      (destinationCount_ == 1 || destinationCount_ == 4)) {
    // One coloured pixel sends the whole run through the processor. For example 0.5, 0.502, 0.498
    // has the mean 0.5 and stays within the tolerance of 0.005.
    bool neutral = true;
    for (int32_t i = 0; i < count && neutral; ++i) {
      const double* v = in + size_t(i) * 3;
      const double m = (v[0] + v[1] + v[2]) / 3;
      neutral = std::fabs(v[0] - m) < 0.005 && std::fabs(v[1] - m) < 0.005 && std::fabs(v[2] - m) < 0.005;
    }
    if (neutral) {
      // Black ink of the mean, on one colorant as on four: every pipeline to these destinations
      // gives amounts of ink.
      for (int32_t i = 0; i < count; ++i) {
        const double* v = in + size_t(i) * 3;
        const double k = 1 - (v[0] + v[1] + v[2]) / 3;
        double* o = out + size_t(i) * size_t(destinationCount_);
        // With one colorant the loop does not run and the black goes into the only value; with
        // four the first three are cleared.
        for (int32_t c = 0; c + 1 < destinationCount_; ++c) o[c] = 0;
        o[destinationCount_ - 1] = k;
      }
      return;
    }
  }
  // At least one element each, so that data() can be passed on even if a component count is zero.
  std::vector<double> from(size_t(std::max(sourceCount_, 1))), to(size_t(std::max(destinationCount_, 1)));
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t c = 0; c < sourceCount_; ++c) {
      const double v = in[size_t(i) * size_t(sourceCount_) + size_t(c)];
      // The processor is called with amounts from 0 to 100 while this interface uses 0 to 1. An
      // inverted 0.25 is passed as 75, and results are divided by 100 on the way back.
      from[size_t(c)] = (invert_ ? 1 - v : v) * 100;
    }
    CP_ConvertColor(processor_, source_, from.data(), destination_, to.data());
    for (int32_t c = 0; c < destinationCount_; ++c)
      out[size_t(i) * size_t(destinationCount_) + size_t(c)] = to[size_t(c)] / 100;
  }
}

// ---------------------------------------------------------------- the convertor

TWMColorConvertor::TWMColorConvertor()
    : xyz_(std::make_unique<XYZConvertor>()), cie_(std::make_unique<CIEConvertor>()) {}

TWMColorConvertor::~TWMColorConvertor() {
  // The pipelines hold plain pointers to the colour spaces and to the processor, so they go before
  // both.
  pipe_ = nullptr;
  pipes_.clear();
  spaces_.clear();
  // The processor is created on demand and may never have existed.
  if (processor_) VURO_Destruct(processor_);
}

void TWMColorConvertor::SetRGBMethod(int32_t v) { Set(rgbMethod_, v); }
void TWMColorConvertor::SetRGBSourceProfile(const std::string& v) { Set(rgbSourceProfile_, v); }
void TWMColorConvertor::SetRGBLinkProfile(const std::string& v) { Set(rgbLinkProfile_, v); }
void TWMColorConvertor::SetGrayTag(bool v) { Set(grayTag_, v); }
void TWMColorConvertor::SetRGBTag(bool v) { Set(rgbTag_, v); }
void TWMColorConvertor::SetCMYKTag(bool v) { Set(cmykTag_, v); }
void TWMColorConvertor::SetDestinationColorSpace(int32_t v) { Set(destination_, v); }
void TWMColorConvertor::SetDestinationProfile(const std::string& v) { Set(destinationProfile_, v); }
void TWMColorConvertor::SetRenderingIntent(int32_t v) { Set(intent_, v); }
void TWMColorConvertor::SetTrivialGrayToBlack(bool v) { Set(trivialGrayToBlack_, v); }
void TWMColorConvertor::SetTrivialGrayToCMYK(bool v) { Set(trivialGrayToCMYK_, v); }
void TWMColorConvertor::SetTrivialCMYKToCMYK(bool v) { Set(trivialCMYKToCMYK_, v); }
void TWMColorConvertor::SetGrayProcessName(const std::string& v) { Set(grayProcessName_, v); }
void TWMColorConvertor::SetCMYKProcessName(const std::string& v) { Set(cmykProcessName_, v); }

// Takes ownership of the space. If an equal one is registered, the new object is deleted on return
// and the old id is given back, so the caller must go on with the id and not with the pointer.
int32_t TWMColorConvertor::RegisterSourceColorSpace(ZRMColorSpace* space) {
  std::unique_ptr<ZRMColorSpace> owned(space);
  for (const auto& [id, s] : spaces_)
    if (s->IsEqual(*owned)) return id;
  // Ids start at 1 and follow the highest in use, which leaves 0 free to mean no space, as
  // labSubstitute_ uses it.
  const int32_t id = spaces_.empty() ? 1 : spaces_.rbegin()->first + 1;
  spaces_[id] = std::move(owned);
  return id;
}

void TWMColorConvertor::SetSourceColorSpace(int32_t id) {
  // Selecting the current space again keeps its pipeline and its decode ranges.
  if (id == current_) return;
  auto found = spaces_.find(id);
  if (found == spaces_.end())
    throw std::logic_error("TWMColorConvertor::SetSourceColorSpace(): source color space not found.");
  // An ICC space found to hold something other than RGB has a Lab space recorded in its place.
  // current_ keeps the id the caller knows, real_ the space that is converted.
  auto sub = substitutes_.find(id);
  const int32_t real = sub != substitutes_.end() ? sub->second : id;
  // Done before the ids change, so an exception here leaves the previous selection in place.
  cie_->SetColorSpace(*spaces_.at(real));
  current_ = id;
  real_ = real;
  // The next conversion selects or builds the pipeline. The ranges belonged to the previous space,
  // so SetDecode has to be called after this method, not before.
  pipe_ = nullptr;
  decode_.clear();
}

const ZRMColorSpace& TWMColorConvertor::GetSourceColorSpace() const {
  auto it = spaces_.find(current_);
  if (it == spaces_.end())
    throw std::logic_error("TWMColorConvertor::GetSourceColorSpace(): source color space not found.");
  return *it->second;
}

// Differs from GetSourceColorSpace only when a substitute is in use; pipelines are built for this
// space and stored under its id.
const ZRMColorSpace& TWMColorConvertor::GetRealSourceColorSpace() const {
  auto it = spaces_.find(real_);
  if (it == spaces_.end())
    throw std::logic_error("TWMColorConvertor::GetRealSourceColorSpace(): source color space not found.");
  return *it->second;
}

int32_t TWMColorConvertor::GetNumSourceColorComponents() const { return GetSourceColorSpace().GetNumberOfComponents(); }

// Expects a low and a high value for each component of the current space. Null selects the natural
// range of the space that cie_ works with.
void TWMColorConvertor::SetDecode(const double* ranges) {
  const int n = GetNumSourceColorComponents();
  if (ranges) {
    decode_.assign(ranges, ranges + 2 * n);
  } else {
    const double* r = cie_->GetColorSpace().GetRange();
    decode_.assign(r, r + 2 * cie_->GetColorSpace().GetNumberOfComponents());
  }
  cie_->SetDecodeRanges(decode_.data());
  // Remembered results were computed under the old ranges.
  ForgetConversions();
  // Without a pipeline nothing is lost: SetPipeline builds the table from decode_ when one is
  // chosen.
  if (pipe_) pipe_->BuildDecodeTable(decode_, n);
}

int32_t TWMColorConvertor::GetDestinationInkSetID() const {
  switch (destination_) {
    case 0:
      return kCP_InkSetCMYK;
    case 1:
      return kCP_InkSetGray;
    case 2:
      throw std::logic_error("TWMColorConvertor::GetDestinationInkSetID(): hifi colorspaces not yet supported.");
    default:
      throw std::logic_error("TWMColorConvertor::GetDestinationInkSetID(): unexpected destination colorspace type.");
  }
}

// Has to agree with GetDestinationInkSetID and with the output count that Convert uses for its
// remembered results.
int32_t TWMColorConvertor::GetNumDestinationColorComponents() const {
  switch (destination_) {
    case 0:
      return 4;
    case 1:
      return 1;
    case 2:
      throw std::logic_error(
          "TWMColorConvertor::GetNumDestinationColorComponents(): hifi colorspaces not yet supported.");
    default:
      throw std::logic_error(
          "TWMColorConvertor::GetNumDestinationColorComponents(): unexpected destination colorspace type.");
  }
}

// Created at first use and kept until the destructor, so the trivial and the CIE-based pipelines
// work without a processor. All pipelines that need one share it.
VURO_Object* TWMColorConvertor::GetColorProcessor() {
  if (processor_) return processor_;
  VURO_Class* cls = ColorProcessorCDB_Class();
  processor_ = cls ? VURO_New(cls) : nullptr;
  if (!processor_)
    throw std::runtime_error("TWMColorConvertor::GetColorProcessor(): could not create the color processor.");
  return processor_;
}

bool TWMColorConvertor::SetSourceProcess(int32_t inkSet, int32_t destination, const std::string& name) {
  // "SOURCEPROC" of the ink set and no "PROCLINK" names for the pair. The records and their
  // names stay the caller's (plain pointers): the processor copies what it keeps.
  VURO_Object* p = GetColorProcessor();
  ColorProcessorProcName source{inkSet, name.c_str()};
  // Null names replace a link that SetupColorProcessor may have set for the same pair.
  ColorProcessorProcLink none{inkSet, destination, nullptr, nullptr};
  // True only if both options were accepted; if the source profile is refused, the link is left as
  // it was.
  return CP_SetOption(p, "SOURCEPROC", &source, kVURO_Ptr) == 0 && CP_SetOption(p, "PROCLINK", &none, kVURO_Ptr) == 0;
}

int32_t TWMColorConvertor::SetupColorProcessor() {
  VURO_Object* p = GetColorProcessor();
  const int32_t d = GetDestinationInkSetID();
  // The names of the records stay with the convertor's strings for the call.
  ColorProcessorProcName destination{d, destinationProfile_.c_str()};
  CP_SetOption(p, "DESTINATIONPROC", &destination, kVURO_Ptr);
  // Either a link profile leads straight from RGB to the destination, or a source profile is set
  // and the link for the pair is emptied. Each branch writes the link, so switching the method
  // leaves no setting of the other behind.
  if (rgbMethod_ != 0) {
    ColorProcessorProcLink link{kCP_InkSetRGB, d, "scan", rgbLinkProfile_.c_str()};
    CP_SetOption(p, "PROCLINK", &link, kVURO_Ptr);
  } else {
    ColorProcessorProcName source{kCP_InkSetRGB, rgbSourceProfile_.c_str()};
    CP_SetOption(p, "SOURCEPROC", &source, kVURO_Ptr);
    ColorProcessorProcLink none{kCP_InkSetRGB, d, nullptr, nullptr};
    CP_SetOption(p, "PROCLINK", &none, kVURO_Ptr);
  }
  // Options are passed by address, so the constants need variables too.
  int32_t intent = intent_, zero = 0, one = 1;
  CP_SetOption(p, "RENDERINGINTENT", &intent, kVURO_Integer);
  CP_SetOption(p, "BLACKONBLACK", &zero, kVURO_Integer);
  CP_SetOption(p, "CONVERTMETHOD", &one, kVURO_Integer);
  return 0;
}

// xyz_ is shared by all CIE-based spaces, so this must run again whenever such a space becomes
// current, even if its pipeline exists.
void TWMColorConvertor::SetupXYZConvertor(const double* white) {
  xyz_->SetOutputProcess(destinationProfile_.c_str());
  xyz_->SetRenderingIntent(intent_);
  xyz_->SetSourceWhitePoint(white[0], white[1], white[2]);
}

void TWMColorConvertor::SetPipeline(ConvertorPipe* pipe) {
  pipe_ = pipe;
  // A stored pipeline may still carry the table of an earlier use, so it is rebuilt each time the
  // pipeline is selected.
  pipe_->BuildDecodeTable(decode_, GetNumSourceColorComponents());
}

void TWMColorConvertor::Adopt(std::unique_ptr<ConvertorPipe> pipe) {
  ConvertorPipe* raw = pipe.get();
  ForgetConversions();  // a replaced pipeline's address may be taken by the next one
  // Replacing the entry destroys an earlier pipeline of this space, and pipe_ may point to it
  // until SetPipeline has run.
  pipes_[real_] = std::move(pipe);
  SetPipeline(raw);
}

// Only the two trivial conversions exist. Any other destination or setting throws, which the
// caller sees at the first conversion and not when the option is set.
void TWMColorConvertor::SetupForSourceDeviceGray() {
  if (destination_ == 1 && trivialGrayToBlack_) return Adopt(std::make_unique<ConvertorPipeTrivialGrayToBlack>());
  if (destination_ == 0 && trivialGrayToCMYK_) return Adopt(std::make_unique<ConvertorPipeTrivialGrayToCMYK>());
  if (destination_ == 2)
    throw std::logic_error(
        "TWMColorConvertor::SetupForSourceDeviceGray(): gray to hifi conversion is not yet supported.");
  throw std::logic_error(
      "TWMColorConvertor::SetupForSourceDeviceGray(): non-trivial gray to gray or non-trivial gray to CMYK is not yet "
      "supported");
}

void TWMColorConvertor::SetupForSourceDeviceRGB() {
  SetupColorProcessor();
  // The empty profile name marks the source as untagged and permits the shortcut for neutral
  // colours.
  Adopt(std::make_unique<ConvertorPipeUsingColorProcessorToOutput>(GetColorProcessor(), kCP_InkSetRGB,
                                                                   GetDestinationInkSetID(), false, ""));
}

void TWMColorConvertor::SetupForSourceDeviceCMYK() {
  if (destination_ == 0) {
    // Source and destination values are the same here, so four components are copied and only
    // decoding can change them.
    if (trivialCMYKToCMYK_) return Adopt(std::make_unique<ConvertorPipeCopyInputToOutput>(4));
    throw std::logic_error(
        "TWMColorConvertor::SetupForSourceDeviceCMYK(): non-trivial CMCYK to CMYK conversion is not yet supported.");
  }
  if (destination_ == 2)
    throw std::logic_error(
        "TWMColorConvertor::SetupForSourceDeviceCMYK(): CMYK to hifi conversion is not yet supported.");
  SetupColorProcessor();
  Adopt(std::make_unique<ConvertorPipeUsingColorProcessorToOutput>(GetColorProcessor(), kCP_InkSetCMYK,
                                                                   GetDestinationInkSetID(), false, ""));
}

void TWMColorConvertor::SetupCIE(const double* white) {
  SetupXYZConvertor(white);
  // The pipeline keeps pointers to the space, to cie_ and to xyz_, all owned by the convertor.
  // real_ must be final before this point, as it selects the space and the key of the pipeline.
  Adopt(std::make_unique<ConvertorPipeCIEBasedToOutput>(&GetRealSourceColorSpace(), cie_.get(), xyz_.get()));
}

// Gives the name under which the profile can be set as a source, and whether its data are RGB. A
// profile that cannot be read yields an empty name and true, so it is not taken for Lab and the
// caller decides whether a name is needed.
std::pair<std::string, bool> TWMColorConvertor::GetICCProfileProcessName(const ZRMICCBased& space) {
  const std::string bytes = space.GetProfileData();
  TTagList* list = TCMS_TagListNewFromData(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
  if (!list) return {"", true};
  TProc* process = TCMS_TagListGetProc(list, 0);
  TCMS_TagListDelete(list);
  if (!process) return {"", true};
  char creator[5] = {}, version[5] = {}, cls[8] = {}, data[8] = {}, pcs[8] = {}, cmm[8] = {};
  int32_t intent = 0;
  bool rgb = true;
  // Three characters are compared because ICC signatures are padded to four with a space.
  if (TCMS_ProcGetICCHeader(process, creator, version, cls, data, pcs, cmm, &intent) == 0)
    rgb = std::strncmp(data, "RGB", 3) == 0;
  const char* file = TCMS_ProcGetFileName(process);
  // Copied before the process is released, since the pointer was obtained from it.
  std::string name = file ? file : "";
  TCMS_ProcRelease(process);
  return {name, rgb};
}

void TWMColorConvertor::SetupForICCBased() {
  const auto& space = static_cast<const ZRMICCBased&>(GetRealSourceColorSpace());
  const int n = space.GetNumberOfComponents();
  const char* kind = n == 1 ? "gray" : n == 3 ? "RGB" : "CMYK";
  // Untagged gray and CMYK are treated as device colours without opening the profile. With three
  // components the profile must be read first, because the data may not be RGB at all.
  if (n == 1 && !grayTag_) return SetupForSourceDeviceGray();
  if (n == 4 && !cmykTag_) return SetupForSourceDeviceCMYK();
  if (n != 1 && n != 3 && n != 4)
    throw std::logic_error("TWMColorConvertor::SetupForICCBased(): Got an ICCBased color space");
  const auto [name, rgb] = GetICCProfileProcessName(space);
  if (n == 3 && !rgb) {
    // One Lab space serves all ICC spaces of this kind. If the caller has registered an equal one,
    // its id is used.
    if (labSubstitute_ == 0) {
      const double black[3] = {0, 0, 0}, ab[4] = {-128, 127, -128, 127};
      labSubstitute_ = RegisterSourceColorSpace(new ZRMLab(kD50Single, black, ab));
    }
    // Remembered, so that SetSourceColorSpace goes straight to the Lab space the next time.
    substitutes_[current_] = labSubstitute_;
    real_ = labSubstitute_;
    // The ranges were given for the ICC space. cie_ still holds that space too and must be
    // switched before the pipeline is set up.
    decode_.clear();
    cie_->SetColorSpace(GetRealSourceColorSpace());
    return SetupCIE(WhitePointOf(GetRealSourceColorSpace()));
  }
  if (n == 3 && !rgbTag_) return SetupForSourceDeviceRGB();
  // Tested only now, because the paths that treat the colours as device colours can do without the
  // name.
  if (name.empty())
    throw std::runtime_error(std::string("TWMColorConvertor::SetupForICCBased(): failed to register the ") + kind +
                             " ICC profile in Lumivex.");
  // Must precede SetSourceProcess: it writes the general RGB source or link, which would otherwise
  // replace the profile of this space.
  SetupColorProcessor();
  const int32_t inkSet = n == 1 ? kCP_InkSetGray : n == 3 ? kCP_InkSetRGB : kCP_InkSetCMYK;
  if (!SetSourceProcess(inkSet, GetDestinationInkSetID(), name))
    throw std::runtime_error(std::string("TWMColorConvertor::SetupForICCBased(): failed to set the ") + kind +
                             " ICC profile as source profile in the colorprocessor");
  // Gray alone is inverted, before it enters the processor. The name is kept so that a later reuse
  // can set the profile again.
  Adopt(std::make_unique<ConvertorPipeUsingColorProcessorToOutput>(GetColorProcessor(), inkSet,
                                                                   GetDestinationInkSetID(), n == 1, name));
}

void TWMColorConvertor::SetupConversionPipeline() {
  const ZRMColorSpace& real = GetRealSourceColorSpace();
  const int32_t family = real.GetFamily();
  // Pipelines are kept for each real space, but xyz_ and the processor are shared and may have
  // been set for another space since. Reuse therefore restores the settings that the stored
  // pipeline depends on.
  if (auto it = pipes_.find(real_); it != pipes_.end()) {
    SetPipeline(it->second.get());
    switch (family) {
      case ZRM_CS_DEVICEGRAY:
      case ZRM_CS_DEVICERGB:
      case ZRM_CS_DEVICECMYK:
        return;
      case ZRM_CS_CALGRAY:
        // An untagged space uses the device pipeline, which does not touch xyz_; the same holds
        // for CalRGB below.
        if (grayTag_) SetupXYZConvertor(WhitePointOf(real));
        return;
      case ZRM_CS_CALRGB:
        if (rgbTag_) SetupXYZConvertor(WhitePointOf(real));
        return;
      case ZRM_CS_LAB:
        SetupXYZConvertor(WhitePointOf(real));
        return;
      case ZRM_CS_ICCBASED: {
        const int n = real.GetNumberOfComponents();
        if ((n == 1 && grayTag_) || (n == 3 && rgbTag_) || (n == 4 && cmykTag_)) {
          // Null if the stored pipeline is of another kind, which ends in the exception below. ICC
          // spaces with a Lab substitute do not get here, since their real space is of the Lab
          // family.
          auto* pipe = dynamic_cast<ConvertorPipeUsingColorProcessorToOutput*>(it->second.get());
          const int32_t inkSet = n == 1 ? kCP_InkSetGray : n == 3 ? kCP_InkSetRGB : kCP_InkSetCMYK;
          if (!pipe || SetupColorProcessor() != 0 ||
              !SetSourceProcess(inkSet, GetDestinationInkSetID(), pipe->GetProfileName()))
            throw std::logic_error("Reusing ICCBased ColorSpace failed");
        }
        return;
      }
      default:
        throw std::logic_error("TWMColorConvertor::SetupConversionPipeline(): unexpected source colorspace type.");
    }
  }
  // First use of the space. Each of these methods either ends in Adopt, which stores and selects
  // the pipeline, or throws.
  switch (family) {
    case ZRM_CS_DEVICEGRAY:
      return SetupForSourceDeviceGray();
    case ZRM_CS_DEVICERGB:
      return SetupForSourceDeviceRGB();
    case ZRM_CS_DEVICECMYK:
      return SetupForSourceDeviceCMYK();
    case ZRM_CS_CALGRAY:
      return SetupForSourceCalGray(real);
    case ZRM_CS_CALRGB:
      return SetupForSourceCalRGB(real);
    case ZRM_CS_LAB:
      return SetupForSourceLab(real);
    case ZRM_CS_ICCBASED:
      return SetupForICCBased();
    default:
      throw std::logic_error("TWMColorConvertor::SetupConversionPipeline(): unexpected source colorspace type.");
  }
}

void TWMColorConvertor::SetupForSourceCalGray(const ZRMColorSpace& real) {
  if (grayTag_)
    SetupCIE(WhitePointOf(real));
  else
    SetupForSourceDeviceGray();
}

void TWMColorConvertor::SetupForSourceCalRGB(const ZRMColorSpace& real) {
  if (rgbTag_)
    SetupCIE(WhitePointOf(real));
  else
    SetupForSourceDeviceRGB();
}

// Lab has no tag switch, as there is no device space it could be treated as; it goes through XYZ
// in each case.
void TWMColorConvertor::SetupForSourceLab(const ZRMColorSpace& real) { SetupCIE(WhitePointOf(real)); }

void TWMColorConvertor::Convert8(const uint8_t* in, uint8_t* out, int32_t count) {
  // The pipeline is set up by the first conversion after a change, so unsupported combinations and
  // unreadable profiles show up here as exceptions.
  if (!pipe_) SetupConversionPipeline();
  if (!pipe_) throw std::logic_error("TWMColorConvertor::Convert8() failed to setup color conversion pipeline.");
  pipe_->Convert8(in, out, count);
}

void TWMColorConvertor::Convert(const double* in, double* out, int32_t count) {
  if (!pipe_) SetupConversionPipeline();
  if (!pipe_) throw std::logic_error("TWMColorConvertor::Convert() failed to setup color conversion pipeline.");
  // Passed on at each call, because a stored pipeline may have been used last under the other
  // setting.
  pipe_->SetNeutralSwitch(neutralRGBAsBlack_);
  // A single colour under the default decoding is looked up among those converted lately.
  int32_t n = 0, m = 0;
  if (count == 1 && decode_.empty()) {
    n = GetNumSourceColorComponents();
    // Zero stands for a destination without a known component count and keeps the call away from
    // the remembered results.
    m = destination_ == 0 ? 4 : destination_ == 1 ? 1 : 0;
  }
  // Runs of colours, explicit decode ranges and spaces with more than 8 components are converted
  // directly.
  if (n <= 0 || n > 8 || m <= 0) {
    pipe_->Convert(in, out, count);
    return;
  }
  const size_t inBytes = sizeof(double) * static_cast<size_t>(n);
  // Input values are compared bit for bit, so 0.0 and -0.0 count as different and merely cost a
  // conversion. Pipeline and neutral switch belong to the key because both can change the result.
  for (const Conversion& c : conversions_)
    if (c.pipe == pipe_ && c.neutral == neutralRGBAsBlack_ && c.in == n && c.out == m &&
        std::memcmp(c.values, in, inBytes) == 0) {
      std::memcpy(out, c.result, sizeof(double) * static_cast<size_t>(m));
      return;
    }
  pipe_->Convert(in, out, 1);
  // Entries are overwritten in turn, so the oldest one goes first.
  Conversion& c = conversions_[nextConversion_++ % std::size(conversions_)];
  c.pipe = pipe_;
  c.neutral = neutralRGBAsBlack_;
  c.in = n;
  c.out = m;
  // The input is read again after the conversion, so in and out must not overlap.
  std::memcpy(c.values, in, inBytes);
  std::memcpy(c.result, out, sizeof(double) * static_cast<size_t>(m));
}

std::vector<std::pair<std::string, std::string>> TWMGetColorantsOfTCMSProfile(const char* name) {
  const std::string text = name ? name : "";
  // A null name is handled like a profile that cannot be opened and leads to the same exception.
  TProc* process = name ? TCMS_ProcOpen(name) : nullptr;
  if (!process)
    throw std::runtime_error("TWMGetColorantsOfTCMSProfile(): could not create a Lumivex process for color profile " +
                             text);
  int32_t count = 0, black = -1;
  const char* const* books = nullptr;
  const char* const* inks = nullptr;
  const int32_t r = TCMS_ProcGetInfo(process, nullptr, nullptr, &count, &black, &books, &inks, nullptr);
  std::vector<std::pair<std::string, std::string>> colorants;
  // Missing arrays give an empty list, and a missing single name an empty string, so positions
  // still match the colorants of the profile.
  if (r == 0 && books && inks)
    for (int32_t i = 0; i < count; ++i) colorants.emplace_back(books[i] ? books[i] : "", inks[i] ? inks[i] : "");
  // Released after the names have been copied and before the error is thrown, so that neither way
  // out leaks the process.
  TCMS_ProcRelease(process);
  if (r != 0)
    throw std::runtime_error("TWMGetColorantsOfTCMSProfile(): failed to get colorants of color profile " + text);
  return colorants;
}
