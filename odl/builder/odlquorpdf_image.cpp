#include "odlquorpdf_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "compositing/ict.h"
#include "document/iotools.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/quor_docobj.h"
#include "model/paint.h"
#include "tools/solid.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_utils.h"

namespace {

// The request number at which a negotiation that does not end is given up.
constexpr uint32_t kMaxRequests = 200;
// The largest image gathered in memory.
constexpr double kMaxInternalBytes = 2.147e9;

int32_t EnvInt(const char* name) {
  const char* v = std::getenv(name);
  return v ? static_cast<int32_t>(std::strtol(v, nullptr, 10)) : 0;
}

// Stream matrices [a b c d tx ty]: a followed by b.
void Concat(const double a[6], const double b[6], double out[6]) {
  const double r[6] = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
                       a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
  std::memcpy(out, r, sizeof r);
}

bool Invert(const double m[6], double out[6]) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!(std::fabs(det) > 1e-300)) return false;
  const double r[6] = {m[3] / det,
                       -m[1] / det,
                       -m[2] / det,
                       m[0] / det,
                       (m[2] * m[5] - m[3] * m[4]) / det,
                       (m[1] * m[4] - m[0] * m[5]) / det};
  std::memcpy(out, r, sizeof r);
  return true;
}

// Replaces v by +-target (its sign kept) when |v| is within the tolerance of the target.
void Snap(double& v, double target, double tolerance) {
  if (std::fabs(std::fabs(v) - target) < tolerance) v = v < 0 ? -target : target;
}

}  // namespace

ODLQUORPDF_Placement ODLQUORPDF_ComputePlacement(const double ctm[6], const double image[6], int32_t rows,
                                                 int32_t columns, double vhint, double hhint, int32_t flags) {
  ODLQUORPDF_Placement out;
  double t[6];
  std::memcpy(t, ctm, sizeof t);
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  const double* im = image ? image : identity;
  double m[6], p[6];
  if (vhint > 0 && hhint > 0) {
    double h = hhint * 25.4 / 1000, v = vhint * 25.4 / 1000;
    if (flags & 0x1000) std::swap(h, v);
    const double tolerance = std::min(std::max(rows, columns), 32000) * 1e-7;
    if (t[1] == 0 && t[2] == 0) {
      Snap(t[0], h, tolerance);
      Snap(t[3], v, tolerance);
      Snap(t[5], v, tolerance);
    } else if (t[0] == 0 && t[3] == 0) {
      Snap(t[1], h, tolerance);
      Snap(t[2], v, tolerance);
    }
    Concat(im, t, m);
    // The orientation: the composition of the flags' steps in the definition's space, inverted.
    const double w = (flags & 0x1000) ? v : h, hh = (flags & 0x1000) ? h : v;
    const double tw = (flags & 0x1000) ? hh : w;
    double o[6] = {1, 0, 0, 1, 0, 0};
    if (flags & 0x2000) {
      const double step[6] = {-1, 0, 0, -1, w, hh};
      Concat(o, step, o);
    }
    if (flags & 0x1000) {
      const double step[6] = {0, -1, 1, 0, 0, w};
      Concat(o, step, o);
    }
    if (flags & 0x4000) {
      const double step[6] = {-1, 0, 0, 1, tw, 0};
      Concat(o, step, o);
    }
    double orient[6];
    if (!Invert(o, orient)) std::memcpy(orient, identity, sizeof orient);
    const double scale[6] = {h > 0 ? columns / h : 1, 0, 0, v > 0 ? rows / v : 1, 0, 0};
    Concat(orient, scale, p);
    Concat(p, m, p);
    out.hsize = h;
    out.vsize = v;
  } else {
    Concat(im, t, m);
    const double l1 = std::hypot(m[0], m[1]), l2 = std::hypot(m[2], m[3]);
    out.hsize = columns * l1;
    out.vsize = rows * l2;
    p[0] = l1 > 0 ? m[0] / l1 : 1;
    p[1] = l1 > 0 ? m[1] / l1 : 0;
    p[2] = l2 > 0 ? m[2] / l2 : 0;
    p[3] = l2 > 0 ? m[3] / l2 : 1;
    p[4] = m[4];
    p[5] = m[5];
  }
  double inverse[6];
  if (!Invert(p, inverse)) std::memcpy(inverse, identity, sizeof inverse);
  Concat(m, inverse, out.q);
  Concat(t, inverse, out.r);
  // Kernel order: translation first.
  out.p[0] = p[4];
  out.p[1] = p[5];
  for (int i = 0; i < 4; ++i) out.p[i + 2] = p[i];
  return out;
}

ODLQUORPDF_ImageSettings ODLQUORPDF_ImageSettingsFrom(const ODLQUORPDF_Options& o) {
  ODLQUORPDF_ImageSettings s;
  s.native = o.noNative == 0;
  s.negotiation = o.noNative != 0;
  s.internalPreference = o.noNative == 0 ? 1 : (o.keepExternal == 0 ? 2 : o.preferInternalCt);
  const bool full = o.noNative == 2;
  s.nameStyle = full ? o.imgNameStyle : 0;
  s.rawData = full ? o.convertCt : 0;
  if (EnvInt("ODLQUOR_RAWIMAGEDATA") != 0) s.rawData = 2;
  s.reuseSearch = full ? o.reuseImages : 0;
  s.proxies = full ? o.subsample : 0;
  s.finalResolution = full ? o.subsampleFinal : 0;
  s.specialForms = o.noNative != 0 ? o.vudMode : 0;
  s.trace = o.debugMask & kODLQUORPDF_CT;
  s.allExternal = EnvInt("ODLQUORPDF_ALLEXTERNAL") != 0;
  s.nameIsMaster = s.internalPreference == 2;
  return s;
}

ImageObjectHandler::ImageObjectHandler(ODL_TQUORPDF* builder)
    : builder_(builder), settings_(ODLQUORPDF_ImageSettingsFrom(builder->Options())) {
  Reset();
}

ImageObjectHandler::~ImageObjectHandler() {
  ICT_delete(&done_);
  for (auto& entry : registered_) OBJ_delete(&entry.second.object);
}

void ImageObjectHandler::Reset() {
  internalFeeder_ = std::make_unique<LWQ_ImageFeederInternal>(builder_);
  externalFeeder_ = std::make_unique<LWQ_ImageFeederExternal>(builder_);
  open_ = false;
  expected_ = 0;
  nextId_ = 1;
  currentId_ = 0;
  lastPlaced_ = nullptr;
  for (auto& entry : registered_) OBJ_delete(&entry.second.object);
  registered_.clear();
  ICT_delete(&done_);
  lastFile_.clear();
}

bool ImageObjectHandler::ChooseInternal(const OfferedDataMode& offered, uint32_t planes) const {
  const bool master = !masterName_.empty();
  // Without a file name of the external-file rules, the samples can only be kept in memory.
  if (externalName_.empty()) return true;
  if (settings_.native) return !master;
  if (settings_.allExternal) return false;
  if (settings_.internalPreference == 2) return true;
  if (settings_.internalPreference == 1) {
    bool fits = true;
    if (EnvInt("FORCE_CREATE_INTERNAL_IMAGES") != 1) {
      if (EnvInt("FORCE_CREATE_EXTERNAL_IMAGES") == 1) fits = false;
      const double bytes = double(offered.rows) * offered.columns * offered.bitsPerSample * planes / 8;
      if (!(bytes < kMaxInternalBytes)) fits = false;
    }
    return (!master || settings_.rawData != 0) && fits;
  }
  return false;
}

void ImageObjectHandler::Configure(LWQ_ImageFeeder& feeder, uint32_t planes) {
  feeder.Reset();
  feeder.SetPlanes(static_cast<int32_t>(planes));
  feeder.SetVerticalSize(vsize_);
  feeder.SetHorizontalSize(hsize_);
  feeder.SetImageType(type_);
  feeder.SetFinalResolution(settings_.finalResolution >= 1 ? settings_.finalResolution : -1);
}

int32_t ImageObjectHandler::ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes,
                                        uint32_t request, uint32_t, const OfferedDataMode* offered,
                                        RequestedDataMode* requested, const ImageHints* hints) {
  if (!offered) return ODL_RefuseImage;
  if (settings_.trace) {
    ODLQUORPDF_Trace(builder_, kODLQUORPDF_CT, "ImageObject(ID=%d,NAME=%s,TP=%d,PLANES=%d,NREQ=%d\n", int(id),
                     name ? name : "", int(type), int(planes), int(request));
    ODLQUORPDF_Trace(builder_, kODLQUORPDF_CT, "\tRES=%d x %d x %d\n", int(offered->rows), int(offered->columns),
                     int(offered->bitsPerSample));
    ODLQUORPDF_Trace(builder_, kODLQUORPDF_CT, "\talphaPlane=%d \t dataOrganisation=%d dataType=%d\n",
                     int(offered->alpha), int(offered->organisation), int(offered->dataType));
  }
  if (open_) {
    std::printf("not enough image data : %d\n", static_cast<int>(expected_));
    EndObject();
  }
  if (request >= kMaxRequests) {
    ODLQUORPDF_Error(builder_, "Image Negotiation Failed");
    return ODL_RefuseImage;
  }
  // Single tones, masks and copy-dot images are stored as they are; an indexed image becomes
  // one of them over its colours, or is asked to change its type.
  twoColour_ = inverted_ = palette_ = false;
  if (type == ODL_INDEXED) type = MapIndexed(planes, *offered);
  if (type != ODL_SINGLE_TONE && type != ODL_IMAGE_MASK && type != ODL_COPYDOT) return ODL_RequestImageTypeChange;
  type_ = type;
  if (planes < 1 || offered->rows < 1 || offered->columns < 1) return ODL_RefuseImage;
  if (request == 0) {
    askedDuplicates_ = askedPercentages_ = askedOneColorant_ = askedPlanes_ = askedAlpha_ = false;
    // The first offer's size, kept even when the colorants are negotiated before the image
    // starts: the offers that answer those requests are checked against it.
    firstRows_ = static_cast<int32_t>(offered->rows);
    firstColumns_ = static_cast<int32_t>(offered->columns);
    started_ = false;
  }
  if (settings_.negotiation && !palette_) {
    if (const int32_t answer = NegotiateColorants(planes, *offered, requested); answer != 0) return answer;
  }
  // The image starts at the first offer that passed the colorant negotiation.
  if (!started_) {
    started_ = true;
    const int32_t reuse = hints ? hints->reuse : 0;
    reuseMode_ = 0;
    if (id > 0)
      reuseMode_ = 1;
    else if (type == ODL_IMAGE_MASK && reuse == 2)
      reuseMode_ = 3;
    else if (type == ODL_IMAGE_MASK && (reuse == 0 || reuse == 3))
      reuseMode_ = 2;
    // A repeat of a registered image needs no data: the placement takes its copy.
    if (reuseMode_ == 1) {
      started_ = false;
      Repeat(id);
      return ODL_RefuseImage;
    }
    masterName_.clear();
    imageName_.clear();
    if (hints && hints->masterFile) {
      masterName_ = std::string(hints->masterFile).substr(0, 1535);
      if (settings_.nameIsMaster) imageName_ = masterName_;
    }
    if (name && *name) imageName_ = std::string(name).substr(0, 1535);
    // The placed size in millimetres: the image matrix maps the pixel grid into user space, the
    // current transformation takes that to the page.
    placement_ = ODLQUORPDF_ComputePlacement(builder_->GetMatrix(), m, firstRows_, firstColumns_,
                                             hints ? hints->originalHeight : 0, hints ? hints->originalWidth : 0, 0);
    hsize_ = placement_.hsize;
    vsize_ = placement_.vsize;
    // A size beyond any page (or not a number) is refused: the image could not be stored.
    constexpr double kMaxMillimetres = 1e6;
    if (!(hsize_ <= kMaxMillimetres) || !(vsize_ <= kMaxMillimetres)) {
      started_ = false;
      return ODL_RefuseImage;
    }
    internal_ = ChooseInternal(*offered, planes);
    LWQ_ImageFeeder& feeder = internal_ ? static_cast<LWQ_ImageFeeder&>(*internalFeeder_) : *externalFeeder_;
    Configure(feeder, planes);
    SetPlaneInks(feeder, planes, *offered);
  }
  // The image is taken at the size of its first offer only.
  if (int32_t(offered->rows) != firstRows_ || int32_t(offered->columns) != firstColumns_) {
    if (!requested) {
      ODLQUORPDF_Error(builder_, "Refuse Image : %s", "Full Resolution");
      return ODL_RefuseImage;
    }
    requested->rows = static_cast<uint32_t>(firstRows_);
    requested->columns = static_cast<uint32_t>(firstColumns_);
    return ODL_RequestSubOrSuperSampling;
  }
  int32_t answer = 0;
  if (internal_) {
    answer = internalFeeder_->Negotiate(offered, requested);
  } else {
    answer = externalFeeder_->Negotiate(offered, requested);
    if (answer == ODL_RefuseImage && externalFeeder_->HandedOver()) {
      internal_ = true;
      Configure(*internalFeeder_, planes);
      answer = internalFeeder_->Negotiate(offered, requested);
    }
  }
  if (answer != ODL_AcceptImageAsIs) return answer;
  LWQ_ImageMode mode;
  mode.rows = static_cast<int32_t>(offered->rows);
  mode.columns = static_cast<int32_t>(offered->columns);
  mode.bits = static_cast<int32_t>(offered->bitsPerSample);
  mode.alpha = offered->alpha;
  mode.organisation = offered->organisation;
  mode.dataType = offered->dataType;
  LWQ_ImageFeeder* feeder = internal_ ? static_cast<LWQ_ImageFeeder*>(internalFeeder_.get()) : externalFeeder_.get();
  if (!internal_) {
    externalFeeder_->SetFileName(externalName_.c_str());
    externalFeeder_->SetColourMode(storageMode_);
  }
  if (!feeder->Start(mode)) return ODL_RefuseImage;
  // The value map of an inverted image or a palette, composed with the data type's own.
  if (inverted_ || palette_) {
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) table[v] = palette_ ? lookup_[v] : uint8_t(255 - v);
    feeder->InstallLookupTable(table);
  }
  open_ = true;
  expected_ = feeder->Remaining();
  if (reuseMode_ == 2 || reuseMode_ == 3) {
    currentId_ = nextId_++;
    return static_cast<int32_t>(currentId_);
  }
  return ODL_AcceptImageAsIs;
}

void ImageObjectHandler::Binary(int64_t length, const void* data) {
  if (!open_ || length <= 0 || !data) return;
  LWQ_ImageFeeder* feeder = internal_ ? static_cast<LWQ_ImageFeeder*>(internalFeeder_.get()) : externalFeeder_.get();
  const auto* bytes = static_cast<const uint8_t*>(data);
  int64_t used = 0;
  // Blocks beyond the feeder's 32-bit counts go in pieces.
  while (used < length) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(length - used, INT32_MAX));
    const int32_t taken = feeder->Feed(bytes + used, piece);
    used += taken;
    if (taken < piece) break;
  }
  if (used < length || length > expected_) {
    std::printf("%d bytes sent too much\n", static_cast<int>(length - std::min(used, expected_)));
    expected_ = 0;
  } else {
    expected_ -= length;
  }
}

void ImageObjectHandler::EndObject() {
  if (!open_) return;
  if (expected_ > 0) std::printf("%d bytes still open\n", static_cast<int>(expected_));
  open_ = false;
  ICT_delete(&done_);
  lastFile_.clear();
  if (internal_) {
    done_ = internalFeeder_->TakeImage();
  } else if (externalFeeder_->Finish()) {
    lastFile_ = externalName_;
  }
  expected_ = 0;
}

namespace {

using Colour = std::pair<std::vector<int32_t>, std::vector<double>>;

bool Blank(const Colour& c) {
  for (double v : c.second)
    if (v != 0) return false;
  return true;
}

int32_t Step(double percent) { return static_cast<int32_t>(std::lround(percent * 2.55)); }

// Sets a colour slot to the colorants and values of a colour (the lists end with 0).
void SetSlot(ODL_TQUORPDF* builder, int32_t slot, const Colour& c) {
  std::vector<int32_t> colorants(c.first);
  std::vector<double> values(c.second);
  colorants.push_back(0);
  values.push_back(0);
  builder->SetColor(slot, colorants.data(), values.data());
}

}  // namespace

int32_t ImageObjectHandler::MapIndexed(uint32_t planes, const OfferedDataMode& offered) {
  const int32_t bits = int32_t(offered.bitsPerSample);
  const int32_t colours = int32_t(offered.alpha != ODL_ALPHA_NONE && planes > 1 ? planes - 1 : planes);
  auto colour = [&](int32_t number, Colour& c) { return builder_->GetDefinedColor(number, c.first, c.second); };
  if (bits == 1 && planes == 1) {
    Colour zero, one;
    const bool has0 = colour(1, zero), has1 = colour(2, one);
    const bool blank0 = !has0 || Blank(zero), blank1 = !has1 || Blank(one);
    if (!blank0 && !blank1) {
      SetSlot(builder_, 1, one);
      SetSlot(builder_, 2, zero);
      twoColour_ = true;
      return ODL_IMAGE_MASK;
    }
    if (!blank0) {
      SetSlot(builder_, 1, zero);
      inverted_ = true;
      return ODL_SINGLE_TONE;
    }
    if (!has1) return -1;
    SetSlot(builder_, 1, one);
    return ODL_SINGLE_TONE;
  }
  // (a) An 8-bit palette whose colours all use one and the same colorant.
  if (bits == 8 && colours == 1) {
    std::vector<Colour> all(256);
    bool ok = true;
    int32_t ink = 0;
    for (int32_t k = 0; k < 256 && ok; ++k) {
      ok = colour(k + 1, all[size_t(k)]);
      const Colour& c = all[size_t(k)];
      for (size_t i = 0; ok && i < c.first.size(); ++i)
        if (c.second[i] != 0) {
          if (ink == 0) ink = c.first[i];
          ok = c.first[i] == ink;
        }
    }
    if (ok && ink != 0) {
      Colour base = all[0];
      for (size_t i = 0; i < base.first.size(); ++i) base.second[i] = base.first[i] == ink ? 100 : 0;
      if (std::find(base.first.begin(), base.first.end(), ink) == base.first.end()) {
        base.first.push_back(ink);
        base.second.push_back(100);
      }
      SetSlot(builder_, 1, base);
      for (int32_t k = 0; k < 256; ++k) {
        const Colour& c = all[size_t(k)];
        int32_t v = 0;
        for (size_t i = 0; i < c.first.size(); ++i)
          if (c.first[i] == ink && c.second[i] != 0) v = std::clamp(Step(c.second[i]), 0, 255);
        lookup_[k] = uint8_t(v);
      }
      palette_ = true;
      return ODL_SINGLE_TONE;
    }
  }
  // (b) A tint ramp: colour i is colour n scaled by (i - 1) / (n - 1).
  if ((bits == 1 || bits == 8) && int64_t(bits) * colours <= 8) {
    const int32_t n = 1 << (bits * colours);
    Colour last;
    if (!colour(n, last)) return -1;
    for (int32_t i = 1; i < n; ++i) {
      Colour c;
      if (!colour(i, c) || c.first != last.first) return -1;
      const double f = double(i - 1) / (n - 1);
      for (size_t k = 0; k < c.first.size(); ++k)
        if (std::abs(Step(c.second[k]) - Step(last.second[k] * f)) > 1) return -1;
    }
    SetSlot(builder_, 1, last);
    return ODL_SINGLE_TONE;
  }
  return -1;
}

int32_t ImageObjectHandler::NegotiateColorants(uint32_t planes, const OfferedDataMode& offered,
                                               RequestedDataMode* requested) {
  if (offered.bitsPerSample == 1 || planes == 1) return 0;
  const bool alpha = offered.alpha != ODL_ALPHA_NONE;
  const auto colours = int32_t(alpha ? planes - 1 : planes);
  // The document ink of each colour plane; null for an empty plane (no colorants, "None", or a
  // slot outside the graphics state's).
  std::vector<INK*> inks(size_t(colours), nullptr);
  int32_t colorants[130];
  double values[130];
  for (int32_t i = 0; i < colours; ++i) {
    const auto slot = offered.colorIndex ? int32_t(offered.colorIndex[i]) : i + 1;
    if (slot < 1 || slot > 64 || !builder_->GetColorComponents(slot, colorants, values)) continue;
    int32_t n = 0;
    while (n < 128 && colorants[n] != 0) ++n;
    if (n == 0) continue;
    if (n == 1 && values[0] != 0 && values[0] != 100 && !askedPercentages_) {
      askedPercentages_ = true;
      return ODL_RequestSimplifyColorantPercentages;
    }
    if (n > 1 && !askedOneColorant_) {
      askedOneColorant_ = true;
      return ODL_RequestOneColorantPerColor;
    }
    const int32_t colorant = std::abs(colorants[0]);
    const char* name = builder_->GetColorantName(colorant);
    if (name && std::strcmp(name, "None") == 0) continue;
    inks[size_t(i)] = builder_->ColorState().ColorantDocInk(colorant);
  }
  const auto kept = int32_t(std::count_if(inks.begin(), inks.end(), [](INK* k) { return k != nullptr; }));
  if (kept == 0) return ODL_RefuseImage;
  if (kept == 1 && colours > 1 && requested && offered.alpha == ODL_ALPHA_PREMULTIPLIED && !askedAlpha_) {
    askedAlpha_ = true;
    requested->alpha = ODL_ALPHA_NORMAL;
    return ODL_RequestAlphaPlaneChange;
  }
  if (kept < colours && requested && requested->planesOfInterest && !askedPlanes_) {
    askedPlanes_ = true;
    auto* marks = const_cast<uint32_t*>(requested->planesOfInterest);
    uint32_t next = 1;
    for (int32_t i = 0; i < colours; ++i) marks[i] = inks[size_t(i)] ? next++ : 0;
    if (alpha) marks[colours] = next;
    return ODL_RequestPlanesOfInterest;
  }
  for (int32_t i = 0; i < colours; ++i)
    for (int32_t j = i + 1; j < colours; ++j)
      if (inks[size_t(i)] && inks[size_t(i)] == inks[size_t(j)] && !askedDuplicates_) {
        askedDuplicates_ = true;
        return ODL_RequestSimplifyColorantsInColors;
      }
  return 0;
}

void ImageObjectHandler::SetPlaneInks(LWQ_ImageFeeder& feeder, uint32_t planes, const OfferedDataMode& offered) {
  const int32_t alpha = offered.alpha;
  const int32_t colours = int32_t(alpha != ODL_ALPHA_NONE && planes > 1 ? planes - 1 : planes);
  // The storage mode: 0 one plane of no ink, 4 the process inks in their order, else 1; plus
  // 16 with an alpha plane.
  storageMode_ = 0;
  if (colours == 1 && alpha == ODL_ALPHA_NONE) return;
  bool process = colours == 4;
  static const char* const letters[4] = {"C", "M", "Y", "K"};
  for (int32_t i = 0; i < colours; ++i) {
    // The plane's colour slot: the offer's colour index list, else 1, 2, 3 ...
    const auto slot = offered.colorIndex ? int32_t(offered.colorIndex[i]) : i + 1;
    PAINT_HANDLE* paint = slot >= 1 ? builder_->ColorState().SlotPaint(slot) : nullptr;
    SOLID_ENTRY* first = paint && paint->paint ? SOLID_entry(paint->paint, 0) : nullptr;
    // A plane without an ink of its own takes a process ink (black beyond the fourth plane).
    const INK* ink = first && first->ink ? first->ink : INKDB_process_ink(letters[std::min(i, 3)]);
    feeder.SetPlaneInk(i, ink);
    if (i < 4 && !INK_process_index(ink, i + 1)) process = false;
    PAI_handle_delete(&paint);
  }
  storageMode_ = (process ? 4 : 1) + (alpha != ODL_ALPHA_NONE ? 16 : 0);
}

OBJ* ImageObjectHandler::PlaceCompleted() {
  lastPlaced_ = nullptr;
  ICT_Image* image = TakeImage();
  if (!image) return nullptr;
  if (!KRN_current_document()) {
    ICT_delete(&image);
    return nullptr;
  }
  OBJ* definition = CTDEF_new_from_image(image);
  if (!definition) {
    ICT_delete(&image);
    return nullptr;
  }
  // The definition's own space, scaled onto the image's H x V millimetres, then placed by P.
  LWQ_FBox box{};
  CTDEF_bbox(definition, &box);
  const double w = box.xmax - box.xmin, h = box.ymax - box.ymin;
  const double sx = w > 0 ? placement_.hsize / w : 1, sy = h > 0 ? placement_.vsize / h : 1;
  const double* p = placement_.p;
  const double fit[6] = {sx, 0, 0, sy, -box.xmin * sx, -box.ymin * sy};
  const double place[6] = {p[2], p[3], p[4], p[5], p[0], p[1]};
  double m[6];
  Concat(fit, place, m);
  const LWQ_TMatrix matrix{m[4], m[5], m[0], m[1], m[2], m[3]};
  // A name between "_NAME_" and "_ENDNAME_" in the image's name names the definition (at most
  // 255 characters of it).
  if (const size_t start = imageName_.find("_NAME_"); start != std::string::npos) {
    const size_t from = start + 6, end = imageName_.find("_ENDNAME_", from);
    if (end != std::string::npos)
      CTDEF_set_name(definition, imageName_.substr(from, std::min<size_t>(end - from, 255)).c_str());
  }
  // A mask registered for repetition keeps a copy at the definition's own placement.
  if ((reuseMode_ == 2 || reuseMode_ == 3) && currentId_ > 0) {
    const LWQ_TMatrix own{fit[4], fit[5], fit[0], fit[1], fit[2], fit[3]};
    Forget(currentId_);
    Registered entry{CTOBJ_new(&own, definition), {}};
    std::memcpy(entry.r, placement_.r, sizeof entry.r);
    registered_[currentId_] = entry;
  }
  OBJ* object = CTOBJ_new(&matrix, definition);
  builder_->PaintObject(object);
  builder_->InsertObject(object);
  lastPlaced_ = object;
  return object;
}

OBJ* ImageObjectHandler::Repeat(uint32_t id) {
  lastPlaced_ = nullptr;
  const auto it = registered_.find(id);
  if (it == registered_.end() || !KRN_current_document()) return nullptr;
  // P = the inverse of the stored R followed by the current transformation.
  double inverse[6], p[6];
  if (!Invert(it->second.r, inverse)) return nullptr;
  Concat(inverse, builder_->GetMatrix(), p);
  OBJ* copy = OBJ_copy(it->second.object);
  if (!copy) return nullptr;
  const LWQ_TMatrix matrix{p[4], p[5], p[0], p[1], p[2], p[3]};
  OBJ_transform(copy, &matrix);
  builder_->PaintObject(copy);
  builder_->InsertObject(copy);
  lastPlaced_ = copy;
  return copy;
}

void ImageObjectHandler::Forget(uint32_t id) {
  const auto it = registered_.find(id);
  if (it == registered_.end()) return;
  OBJ_delete(&it->second.object);
  registered_.erase(it);
}

ICT_Image* ImageObjectHandler::TakeImage() {
  ICT_Image* image = done_;
  done_ = nullptr;
  return image;
}

// The builder's image operations.

int32_t ODL_TQUORPDF::ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes,
                                  uint32_t request, uint32_t instance, const OfferedDataMode* offered,
                                  RequestedDataMode* requested, const ImageHints* hints) {
  if (!images_) images_ = std::make_unique<ImageObjectHandler>(this);
  InsertPendingPath();
  return images_->ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
}

void ODL_TQUORPDF::Binary(int64_t length, const void* data) {
  if (images_ && images_->IsOpen()) {
    images_->Binary(length, data);
    return;
  }
  ODL_TBase::Binary(length, data);
}

void ODL_TQUORPDF::EndObjectImage() {
  if (!images_) return;
  images_->EndObject();
  images_->PlaceCompleted();
}
