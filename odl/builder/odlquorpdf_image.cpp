#include "odlquorpdf_image.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compositing/ict.h"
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

}  // namespace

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

ImageObjectHandler::~ImageObjectHandler() { ICT_delete(&done_); }

void ImageObjectHandler::Reset() {
  internalFeeder_ = std::make_unique<LWQ_ImageFeederInternal>(builder_);
  externalFeeder_ = std::make_unique<LWQ_ImageFeederExternal>(builder_);
  open_ = false;
  expected_ = 0;
  nextId_ = 1;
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
  // Single tones, masks and copy-dot images are stored as they are; an indexed image is asked
  // to become one of them.
  if (type != ODL_SINGLE_TONE && type != ODL_IMAGE_MASK && type != ODL_COPYDOT) return ODL_RequestImageTypeChange;
  type_ = type;
  if (planes < 1 || offered->rows < 1 || offered->columns < 1) return ODL_RefuseImage;
  if (request == 0) {
    const int32_t reuse = hints ? hints->reuse : 0;
    reuseMode_ = 0;
    if (id > 0)
      reuseMode_ = 1;
    else if (type == ODL_IMAGE_MASK && reuse == 2)
      reuseMode_ = 3;
    else if (type == ODL_IMAGE_MASK && (reuse == 0 || reuse == 3))
      reuseMode_ = 2;
    // A repeat of a registered image needs no data: the placement takes its copy.
    if (reuseMode_ == 1) return ODL_RefuseImage;
    masterName_.clear();
    imageName_.clear();
    if (hints && hints->masterFile) {
      masterName_ = std::string(hints->masterFile).substr(0, 1535);
      if (settings_.nameIsMaster) imageName_ = masterName_;
    }
    if (name && *name) imageName_ = std::string(name).substr(0, 1535);
    firstRows_ = static_cast<int32_t>(offered->rows);
    firstColumns_ = static_cast<int32_t>(offered->columns);
    // The placed size in millimetres from the image matrix (points of 1/72 inch).
    const double mm = 25.4 / 72;
    hsize_ = m ? std::hypot(m[0], m[1]) * mm : offered->columns * mm;
    vsize_ = m ? std::hypot(m[2], m[3]) * mm : offered->rows * mm;
    internal_ = ChooseInternal(*offered, planes);
    Configure(internal_ ? static_cast<LWQ_ImageFeeder&>(*internalFeeder_) : *externalFeeder_, planes);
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
    externalFeeder_->SetColourMode(planes == 1 ? 0 : 1);
  }
  if (!feeder->Start(mode)) return ODL_RefuseImage;
  open_ = true;
  expected_ = feeder->Remaining();
  if (reuseMode_ == 2 || reuseMode_ == 3) return static_cast<int32_t>(nextId_++);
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

ICT_Image* ImageObjectHandler::TakeImage() {
  ICT_Image* image = done_;
  done_ = nullptr;
  return image;
}
