#include "odlquorpdf_image.h"

#include <reuse/fdb.h>
#include <reuse/pfs.h>
#include <reuse/pfs_path.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "compositing/ict.h"
#include "libgro/ctmgr.h"
#include "libgro/grofio.h"
#include "geometry/lpread.h"
#include "model/objbox.h"
#include "ZADaduBase/LWQRaise.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "document/settings.h"
#include "model/ctdef.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctobj.h"
#include "model/object.h"
#include "model/paintattr.h"
#include "model/smallobj.h"
#include "model/superclass.h"
#include "geometry/lpread.h"
#include "geometry/trace.h"
#include "model/libobj.h"
#include "model/refobj.h"
#include "reuse/pfs.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/quor_docobj.h"
#include "model/paint.h"
#include "odlquorpdf_page.h"
#include "tools/contour.h"
#include "tools/ctlist.h"
#include "tools/solid.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_utils.h"
#include "psdalpha.h"

namespace {

// The request number at which a negotiation that does not end is given up.
constexpr uint32_t kMaxRequests = 200;
// The list tags of the definitions of one plane of a file: this plus the plane's number.
constexpr int32_t kSelectedPlaneTag = 0x5000;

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

// The image handler's messages: sent with the builder's class name, this unit as their source
// and their identifier ("NOMNM" for none); level 3 errors, 1 information.
void Report(ODL_TQUORPDF* builder, int32_t line, int32_t level, const char* id, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void Report(ODL_TQUORPDF* builder, int32_t line, int32_t level, const char* id, const char* format, ...) {
  if (!builder) return;
  va_list args;
  va_start(args, format);
  ODL_VReport(builder->Environment(), builder->ClassName(), "odlquorpdf_image", line, level, id ? id : "NOMNM", format,
              args);
  va_end(args);
}

// The name of an ink ("" for none).
const char* InkName(const INK* ink) {
  const char *book = nullptr, *name = nullptr;
  if (ink) INK_get_names(ink, &book, &name);
  return name ? name : "";
}

// The box from the origin to (w, h).
LWQ_FBox BoxOf(double w, double h) {
  LWQ_FBox box{};
  box.xmin = box.ymin = 0;
  box.xmax = float(w);
  box.ymax = float(h);
  return box;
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
    // The inverted orientation takes the definition's space (H x V, as the page shows it) to the
    // stored raster's (w x hh, exchanged by a quarter turn), whose millimetres the scale takes to
    // its pixels.
    const double scale[6] = {w > 0 ? columns / w : 1, 0, 0, hh > 0 ? rows / hh : 1, 0, 0};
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
  // A job opened to be shown at a resolution keeps no image finer than that.
  if (const double shown = ODLQUORPDF_ShownResolution();
      shown >= 1 && (s.finalResolution < 1 || s.finalResolution > shown))
    s.finalResolution = static_cast<int32_t>(std::ceil(shown));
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
  ForgetNames();
  ICT_delete(&done_);
  LWQ_BitmapFree(&bitmap_);
  for (auto& entry : registered_) OBJ_delete(&entry.second.object);
}

void ImageObjectHandler::Reset() {
  internalFeeder_ = std::make_unique<LWQ_ImageFeederInternal>(builder_);
  externalFeeder_ = std::make_unique<LWQ_ImageFeederExternal>(builder_);
  open_ = false;
  expected_ = 0;
  marker_.clear();
  markerExpected_ = 0;
  LWQ_BitmapFree(&bitmap_);
  bitmapContours_ = false;
  nextId_ = 1;
  currentId_ = 0;
  lastPlaced_ = nullptr;
  for (auto& entry : registered_) OBJ_delete(&entry.second.object);
  registered_.clear();
  ForgetNames();
  ICT_delete(&done_);
  lastFile_.clear();
  counter_ = 0;
  announcer_.Reset();
  opiList_.Clear();
}

std::string ImageObjectHandler::ImageFolder() const {
  const char* folder = IO_get_image_folder();
  return folder ? folder : "";
}

bool ImageObjectHandler::CanNameFiles() const { return !externalName_.empty() || !ImageFolder().empty(); }

void ImageObjectHandler::NewPage() {
  // Styles 1 and 2 count through the job; style 0 (and the styles named as it) per page.
  if (settings_.nameStyle != 1 && settings_.nameStyle != 2) counter_ = 0;
}

std::string ImageObjectHandler::TemporaryFolder() {
  char out[PFS_NAME_MAX];
  const int n = fdb_file_spec(out, "STRTMP:probe", nullptr);
  if (n <= 0) return {};
  return std::filesystem::path(std::string(out, size_t(n))).parent_path().string();
}

std::string ImageObjectHandler::MakeOutputName(bool lp) {
  namespace fs = std::filesystem;
  opiCopy_ = false;
  // A temporary file goes to the temporary folder (the image folder when there is none), an
  // OPI copy of an original as any other: the image folder is made for kept files only.
  std::string folder = temporary_ ? TemporaryFolder() : std::string();
  const bool inTemporary = !folder.empty();
  if (folder.empty()) folder = ImageFolder();
  if (folder.empty()) return {};
  std::error_code ec;
  if (!inTemporary) fs::create_directories(folder, ec);
  const int32_t maxLength = IO_get_load_max_filename();
  // On the configured image server the names are made server-safe.
  const bool onServer = !inTemporary && PFS_on_image_server(folder.c_str()) == 1;
  auto join = [&folder, onServer](const std::string& name) {
    if (!onServer) return (fs::path(folder) / name).string();
    char safe[PFS_NAME_MAX];
    PFS_server_safe_name(safe, name.c_str(), sizeof safe);
    return (fs::path(folder) / safe).string();
  };
  // An OPI copy of an original that exists: the first derived name that is free or already
  // holds a copy of this original.
  if (!opiOriginal_.empty() && fs::is_regular_file(opiOriginal_, ec)) {
    for (int32_t index = 0; index < 1000; ++index) {
      const std::string path = join(ODLQUORPDF_OpiCopyName(opiOriginal_, index, lp, maxLength));
      if (!fs::exists(path, ec) || ODLQUORPDF_IsOpiCopy(path, opiOriginal_, false)) {
        opiCopy_ = true;
        return path;
      }
      Report(builder_, __LINE__, 1, "IMAGE_SAME_NAME", "Found image(s) with same name : %s", opiOriginal_.c_str());
    }
  }
  ODLQUORPDF_NameParts parts;
  const char* name = nullptr;
  IO_get_image_name(&name);
  const fs::path named(name && *name ? name : builder_->InputPath());
  parts.base = named.stem().string();
  if (parts.base.empty()) parts.base = "image";
  const std::string docExtension =
      fs::path(builder_->InputPath().empty() ? named : fs::path(builder_->InputPath())).extension().string();
  parts.docExtension = docExtension.empty() ? "" : docExtension.substr(1);
  const ODLQUORPDF_Options& o = builder_->Options();
  const ODLQUORPDF_PageState* page = builder_->PageState();
  // The page label (kept in the name: its characters that a file name cannot hold as "_").
  if (o.offsetPageNumber == 0 && o.splitPages == 1) parts.pageLabel = ODLQUORPDF_SafeNamePart(pageName_);
  parts.pageNumber = page ? page->pageNumber : 0;
  parts.style = settings_.nameStyle;
  parts.lp = lp;
  parts.maxLength = maxLength;
  std::string path;
  // A path a CT definition of the document already uses takes the next number.
  for (int32_t tries = 0; tries < 100000; ++tries) {
    parts.counter = ++counter_;
    path = join(ODLQUORPDF_GeneratedName(parts));
    if (!KRN_current_document() || !CTLIST_find_by_name(path.c_str())) break;
  }
  return path;
}

std::string ImageObjectHandler::MakeOpiName(const std::string& original, int32_t index, bool lp) const {
  namespace fs = std::filesystem;
  const std::string folder = ImageFolder();
  if (folder.empty()) return {};
  const std::string name = ODLQUORPDF_OpiCopyName(original, index, lp, IO_get_load_max_filename());
  if (PFS_on_image_server(folder.c_str()) != 1) return (fs::path(folder) / name).string();
  char safe[PFS_NAME_MAX];
  PFS_server_safe_name(safe, name.c_str(), sizeof safe);
  return (fs::path(folder) / safe).string();
}

std::string ImageObjectHandler::FindWrittenMaster(const std::string& original, bool traceMiss) {
  if (original.empty()) return {};
  if (const char* written = opiList_.Find(original)) {
    ODLQUORPDF_Trace(builder_, kODLQUORPDF_CT, "REPEATING %s for %s\n", written, original.c_str());
    Report(builder_, __LINE__, 1, "QUOR_REUSED_OPI", "ReUsing %s", written);
    return written;
  }
  if (settings_.reuseSearch) {
    const std::string found = ODLQUORPDF_FindReusable(ImageFolder(), original, IO_get_load_max_filename());
    if (!found.empty()) {
      ODLQUORPDF_Trace(builder_, kODLQUORPDF_CT, "RE-USING %s for %s\n", found.c_str(), original.c_str());
      opiList_.Register(original, found, false);
      opiList_.Find(original);
      Report(builder_, __LINE__, 1, "QUOR_REUSED_OPI", "ReUsing %s", found.c_str());
      return found;
    }
  }
  if (traceMiss) ODLQUORPDF_Trace(builder_, kODLQUORPDF_CT, "getting data for %s\n", original.c_str());
  return {};
}

void ImageObjectHandler::ApplyOrientation(const double matrix[6], int32_t flags, bool sizeKnown, double vsize,
                                          double hsize) {
  // The flags apply with the hint sizes only.
  if (flags == 0 || !sizeKnown) return;
  placement_ =
      ODLQUORPDF_ComputePlacement(builder_->GetMatrix(), matrix, firstRows_, firstColumns_, vsize, hsize, flags);
  hsize_ = placement_.hsize;
  vsize_ = placement_.vsize;
}

int32_t ImageObjectHandler::TakeFromMasterFile(const double matrix[6], bool sizeKnown, double vsize, double hsize,
                                               const OfferedDataMode&) {
  if (masterName_.empty()) return 0;
  const int32_t kind = IO_get_file_type(masterName_.c_str());
  // With raw data asked for and no preference for internal images, every master goes through
  // the files written for it: its data is wanted otherwise.
  const bool rawData = settings_.internalPreference < 2 && settings_.rawData != 0;
  std::string file;
  bool written = false;
  if ((kind == 7 || kind == 8) && !rawData) {
    file = masterName_;
  } else {
    file = FindWrittenMaster(masterName_, kind != 16 || rawData);
    written = !file.empty();
  }
  if (file.empty()) {
    if (kind != 16 || rawData) return 0;
    // A file the acquisition pipe reads is linked as it is.
    if (!settings_.native) Report(builder_, __LINE__, 1, "QUOR_REUSED_NATIVE", "Using %s", masterName_.c_str());
    const int32_t lpMode = IO_get_lp_mode();
    if (lpMode != 1 && (type_ == ODL_IMAGE_MASK || (type_ == ODL_COPYDOT && planes_ == 1))) {
      LoadLpFile(masterName_, lpMode, false);
      return 1;
    }
    // Its orientation flags from the header the acquisition pipe reads.
    const CTM_FOREIGN_SOURCE* bridge = CTM_foreign_source();
    CTM_FOREIGN_HEADER header;
    if (bridge && bridge->header && bridge->header(masterName_.c_str(), &header, 2) == 1)
      ApplyOrientation(matrix, GRO_header_word(header.header + kGRO_hFLAGS) & 0x7000, sizeKnown, vsize, hsize);
    PlaceFile(masterName_);
    return 1;
  }
  if (!written && !settings_.native) Report(builder_, __LINE__, 1, "QUOR_REUSED_NATIVE", "Using %s", file.c_str());
  // The header's orientation flags say how the stored raster is turned or mirrored. A header
  // that cannot be read is the kernel's read error.
  uint8_t header[kGRO_HeaderSize] = {};
  if (!gro_get_header_info(file.c_str(), -1, header)) LWQ_Raise("odlquorpdf_image", __LINE__, 4398);
  ApplyOrientation(matrix, GRO_header_word(header + kGRO_hFLAGS) & 0x7000, sizeKnown, vsize, hsize);
  // An LP master is taken in mode 1 (as a CT definition); a file written for it earlier in the
  // kernel's LP mode.
  if (GRO_header_word(header + kGRO_hIDENT) == kGRO_IdentH1) {
    LoadLpFile(file, written ? IO_get_lp_mode() : kLPREAD_Unlimited, true);
    return 1;
  }
  PlaceFile(file);
  return 1;
}

bool ImageObjectHandler::ChooseInternal(const OfferedDataMode& offered, uint32_t planes) const {
  const bool master = !masterName_.empty();
  // Without a folder for external files, the samples can only be kept in memory.
  if (!CanNameFiles()) return true;
  if (settings_.native) return !master;
  if (settings_.allExternal) return false;
  if (settings_.internalPreference == 2) return true;
  if (settings_.internalPreference == 1) {
    // The kernel's test: "FORCE_CREATE_INTERNAL_IMAGES", "FORCE_CREATE_EXTERNAL_IMAGES", the
    // largest image in memory and the limit "QUOR_MaxSizeInternalImage".
    const bool fits =
        IO_want_internal_image(long(offered.columns), long(offered.rows), int(planes), int(offered.bitsPerSample)) != 0;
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
    // The colour slot of each colour plane, as the offer lists them.
    if (offered->colorIndex) {
      const uint32_t colours = offered->alpha != ODL_ALPHA_NONE && planes > 1 ? planes - 1 : planes;
      std::string line = "\tcolorindex : ";
      char item[16];
      for (uint32_t i = 0; i < colours && i < 64; ++i) {
        std::snprintf(item, sizeof item, "%2d ", int(offered->colorIndex[i]));
        line += item;
      }
      ODLQUORPDF_Trace(builder_, kODLQUORPDF_CT, "%s\n", line.c_str());
    }
  }
  if (open_) {
    std::printf("not enough image data : %d\n", static_cast<int>(expected_));
    EndObject();
  }
  if (request >= kMaxRequests) {
    Report(builder_, __LINE__, 3, "QUOR_NEGOTIATION_FAILED", "Image Negotiation Failed");
    return ODL_RefuseImage;
  }
  if (request == 0) {
    askedDuplicates_ = askedPercentages_ = askedOneColorant_ = askedPlanes_ = askedAlpha_ = false;
    // The first offer's size, kept even when the image type or the colorants are negotiated
    // before the image starts: the offers that answer those requests are checked against it
    // (an indexed image asked to change its type comes back de-indexed at the same size).
    firstRows_ = static_cast<int32_t>(offered->rows);
    firstColumns_ = static_cast<int32_t>(offered->columns);
    started_ = false;
  }
  // Single tones, masks and copy-dot images are stored as they are; an indexed image becomes
  // one of them over its colours, or is asked to change its type.
  twoColour_ = inverted_ = palette_ = false;
  if (type == ODL_INDEXED) type = MapIndexed(planes, *offered);
  if (type != ODL_SINGLE_TONE && type != ODL_IMAGE_MASK && type != ODL_COPYDOT) return ODL_RequestImageTypeChange;
  type_ = type;
  if (planes < 1 || offered->rows < 1 || offered->columns < 1) return ODL_RefuseImage;
  // Recomputed on every request: the planes' colour slots may have changed with the offer.
  selectedPlane_ = SelectPlane(planes, *offered);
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
    // A one-row 1-bit mask in a blank kept ink carries a group marker in its bytes: it opens or
    // closes a group of the structure and places nothing.
    if (settings_.specialForms && IsGroupMarker(*offered, planes)) {
      started_ = false;
      marker_.clear();
      markerExpected_ = int64_t((int64_t(offered->columns) - 1) >> 3) + 1;
      ICT_delete(&done_);
      lastFile_.clear();
      lastPlaced_ = nullptr;
      open_ = true;
      expected_ = markerExpected_;
      return ODL_AcceptImageAsIs;
    }
    masterName_.clear();
    imageName_.clear();
    // The ID of an earlier registered image is not this image's.
    currentId_ = 0;
    if (hints && hints->masterFile) {
      masterName_ = std::string(hints->masterFile).substr(0, 1535);
      if (settings_.nameIsMaster) imageName_ = masterName_;
    }
    if (name && *name) imageName_ = std::string(name).substr(0, 1535);
    // The master as the path layer finds it (as given, then in the search folders).
    if (!masterName_.empty()) {
      char found[kPFS_FoundPathMax];
      if (PFS_search_file(found, masterName_.c_str(), nullptr) != kPFS_NotFound) masterName_ = found;
    }
    planes_ = planes;
    offeredAlpha_ = offered->alpha;
    SetPlaneSlots(planes, *offered);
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
    // A Photoshop master with spot channels and an alpha channel is placed from the two
    // rasters of its split.
    if (!masterName_.empty() && settings_.specialForms) {
      const int32_t kind = IO_get_file_type(masterName_.c_str());
      const bool native = (kind >= 2 && kind <= 8) || kind == 17 || kind == 19;
      if (!native && ODLQUORPDF_PsdNeedsSplit(masterName_.c_str()) && PlaceSplit(*offered, planes)) {
        started_ = false;
        return ODL_RefuseImage;
      }
    }
    // The image taken from its master file (unless the image name is the master's): a native
    // raster, a file written for it before, or a file the acquisition pipe reads.
    if (!masterName_.empty() && !settings_.nameIsMaster) {
      const bool sized = hints && hints->originalHeight > 0 && hints->originalWidth > 0;
      if (TakeFromMasterFile(m, sized, sized ? hints->originalHeight : 0, sized ? hints->originalWidth : 0, *offered)) {
        started_ = false;
        return ODL_RefuseImage;
      }
    }
    // The colour slots of the planes (a repeat by name maps its inks onto them).
    SetPlaneSlots(planes, *offered);
    // An earlier image of the same name (ignoring case) and size is placed again.
    if (!imageName_.empty() && masterName_.empty()) {
      for (Named& n : named_) {
        const CTDEF* d = CTDEF_of(n.definition);
        if (strcasecmp(n.name.c_str(), imageName_.c_str()) != 0 || d->rows != firstRows_ || d->columns != firstColumns_)
          continue;
        ++n.uses;
        started_ = false;
        RepeatByName(n);
        return ODL_RefuseImage;
      }
    }
    internal_ = ChooseInternal(*offered, planes);
    ChooseBitmapRoute(*offered, planes);
    LWQ_ImageFeeder& feeder = internal_ ? static_cast<LWQ_ImageFeeder&>(*internalFeeder_) : *externalFeeder_;
    Configure(feeder, planes);
    SetPlaneInks(feeder, planes, *offered);
  } else {
    // A later offer: the colour slots of its planes, which a request for the planes of interest
    // narrows; the sampler then takes the planes of this offer, with their inks.
    SetPlaneSlots(planes, *offered);
    if (planes != planes_) {
      planes_ = planes;
      offeredAlpha_ = offered->alpha;
      LWQ_ImageFeeder& feeder = internal_ ? static_cast<LWQ_ImageFeeder&>(*internalFeeder_) : *externalFeeder_;
      Configure(feeder, planes);
      SetPlaneInks(feeder, planes, *offered);
    }
  }
  // The image is taken at the size of its first offer only.
  if (int32_t(offered->rows) != firstRows_ || int32_t(offered->columns) != firstColumns_) {
    if (!requested) {
      Report(builder_, __LINE__, 3, "QUOR_NEGOTIATION_FAILED", "Refuse Image : %s", "Full Resolution");
      return ODL_RefuseImage;
    }
    requested->rows = static_cast<uint32_t>(firstRows_);
    requested->columns = static_cast<uint32_t>(firstColumns_);
    return ODL_RequestSubOrSuperSampling;
  }
  int32_t answer = 0;
  internalFeeder_->SetSelectedPlane(selectedPlane_);
  externalFeeder_->SetSelectedPlane(selectedPlane_);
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
  ODLQUORPDF_WriteAnnouncer::Result announce = ODLQUORPDF_WriteAnnouncer::kQuiet;
  externalFeeder_->SetBitmapMode(!internal_ && bitmapContours_);
  if (!internal_ && !bitmapContours_) {
    // The file: the name given, else an OPI copy of the master or a generated name.
    // An image of one plane selected from its master is no copy of the master.
    opiOriginal_ = selectedPlane_ > 0 ? std::string() : masterName_;
    opiCopy_ = false;
    currentFile_ = externalName_;
    temporary_ = mode.bits == 1 && planes == 1 && !settings_.allExternal && IO_get_lp_mode() != 1;
    if (currentFile_.empty()) {
      const bool lp = mode.bits == 1 && planes == 1 && mode.alpha == 0;
      currentFile_ = MakeOutputName(lp);
      if (currentFile_.empty()) return ODL_RefuseImage;
      if (!opiCopy_) {
        announce = announcer_.Next(counter_);
        if (announce == ODLQUORPDF_WriteAnnouncer::kReportThousand)
          Report(builder_, __LINE__, 1, "QUOR_GENERATED_1000", "Writing more than 1000 images");
      }
    }
    opiText_ = opiCopy_ ? ODLQUORPDF_OpiText(opiOriginal_) : std::string();
    externalFeeder_->SetOpiText(opiText_.c_str());
    externalFeeder_->SetFileName(currentFile_.c_str());
    // With SUBSAMPLE the file carries a small proxy of the image.
    externalFeeder_->SetProxy(settings_.proxies != 0);
    externalFeeder_->SetColourMode(storageMode_);
  }
  if (!feeder->Start(mode)) return ODL_RefuseImage;
  if (!internal_ && !bitmapContours_) {
    registration_ = 0;
    if (!temporary_) {
      if (opiCopy_ || announce == ODLQUORPDF_WriteAnnouncer::kAnnounce)
        Report(builder_, __LINE__, 1, opiCopy_ ? "QUOR_GENERATED_OPI" : "QUOR_GENERATED_RAW", "Writing %s",
               currentFile_.c_str());
      registration_ = builder_->RegisterOutput(currentFile_.c_str());
    }
  }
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

void ImageObjectHandler::SetPlaneSlots(uint32_t planes, const OfferedDataMode& offered) {
  // The offer lists one slot per colour plane (an alpha plane has none).
  firstSlot_ = offered.colorIndex ? int32_t(offered.colorIndex[0]) : 1;
  planeSlots_.clear();
  const uint32_t colours = offered.alpha != ODL_ALPHA_NONE && planes > 1 ? planes - 1 : planes;
  for (uint32_t i = 0; i < colours && i < 64; ++i)
    planeSlots_.push_back(offered.colorIndex ? int32_t(offered.colorIndex[i]) : int32_t(i) + 1);
}

int32_t ImageObjectHandler::SelectPlane(uint32_t planes, const OfferedDataMode& offered) const {
  if (offered.alpha != ODL_ALPHA_NONE || planes < 2) return 0;
  int32_t counting = 0, selected = 0;
  int32_t colorants[130];
  double values[130];
  for (uint32_t i = 0; i < planes; ++i) {
    const auto slot = offered.colorIndex ? int32_t(offered.colorIndex[i]) : int32_t(i) + 1;
    if (slot < 1 || slot > 64 || !builder_->GetColorComponents(slot, colorants, values)) continue;
    bool counts = false;
    // Every colorant counts but the technical "None".
    for (int32_t n = 0; n < 128 && colorants[n] != 0 && !counts; ++n) {
      const int32_t colorant = std::abs(colorants[n]);
      const char* family = builder_->GetColorantFamily(colorant);
      const char* name = builder_->GetColorantName(colorant);
      counts = !(family && name && std::strcmp(family, "$technical") == 0 && std::strcmp(name, "None") == 0);
    }
    if (counts) {
      ++counting;
      selected = int32_t(i) + 1;
    }
  }
  return counting == 1 ? selected : 0;
}

bool ImageObjectHandler::IsGroupMarker(const OfferedDataMode& offered, uint32_t planes) const {
  if (type_ != ODL_IMAGE_MASK || offered.rows != 1 || offered.bitsPerSample != 1 || planes != 1 ||
      offered.dataType != ODL_BASIC_INVERTED)
    return false;
  const int32_t slot = offered.colorIndex ? int32_t(offered.colorIndex[0]) : 1;
  PAINT_HANDLE* paint = builder_->ColorState().SlotPaintAny(slot);
  PAINT* solid = paint ? PAI_handle_solid(paint) : nullptr;
  // Registration at 0 percent leaves no ink in the slot's paint: an empty solid is blank too.
  const bool blank = solid && SOLID_is_blank_0x200(solid);
  PAI_handle_delete(&paint);
  return blank;
}

void ImageObjectHandler::FeedGroupMarker(const uint8_t* bytes, int64_t length) {
  const int64_t take = std::min<int64_t>(length, markerExpected_ - int64_t(marker_.size()));
  marker_.insert(marker_.end(), bytes, bytes + take);
  if (int64_t(marker_.size()) < markerExpected_) {
    expected_ = markerExpected_ - int64_t(marker_.size());
    return;
  }
  // The marker's text is stored complemented, its zero bytes as they are.
  for (uint8_t& b : marker_)
    if (b != 0) b = uint8_t(~b);
  static const char kBegin[] = "<GROUP>", kEnd[] = "</GROUP>";
  auto is = [this](const char* text, size_t size) {
    return marker_.size() >= size && std::memcmp(marker_.data(), text, size) == 0;
  };
  // The marker closes with its data, before the structure changes.
  open_ = false;
  expected_ = 0;
  markerExpected_ = 0;
  if (is(kBegin, sizeof kBegin))
    builder_->JobStructure("BEGINGROUP", nullptr, 0);
  else if (is(kEnd, sizeof kEnd))
    builder_->JobStructure("ENDGROUP", nullptr, 0);
  marker_.clear();
}

void ImageObjectHandler::Binary(int64_t length, const void* data) {
  if (!open_ || length <= 0 || !data) return;
  if (markerExpected_ > 0) {
    FeedGroupMarker(static_cast<const uint8_t*>(data), length);
    return;
  }
  LWQ_ImageFeeder* feeder = internal_ ? static_cast<LWQ_ImageFeeder*>(internalFeeder_.get()) : externalFeeder_.get();
  const auto* bytes = static_cast<const uint8_t*>(data);
  int64_t used = 0;
  // Blocks beyond the feeder's 32-bit counts go in pieces.
  while (used < length) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(length - used, INT32_MAX));
    int32_t taken = 0;
    {
      // The feeder's kernel work raises its errors in the structured form.
      LWQ_TExceptionModeScope mode(0);
      taken = feeder->Feed(bytes + used, piece);
    }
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
  if (markerExpected_ > 0) {
    // A marker whose data did not all arrive marks nothing.
    open_ = false;
    expected_ = markerExpected_ = 0;
    marker_.clear();
    return;
  }
  if (expected_ > 0) std::printf("%d bytes still open\n", static_cast<int>(expected_));
  open_ = false;
  ICT_delete(&done_);
  lastFile_.clear();
  lastTemporary_ = false;
  lastOriginal_.clear();
  LWQ_BitmapFree(&bitmap_);
  if (internal_) {
    done_ = internalFeeder_->TakeImage();
  } else if (bitmapContours_) {
    // The bitmap of a mask to be made objects, with what arrived (rows that never arrived stay
    // blank).
    externalFeeder_->Finish();
    bitmap_ = externalFeeder_->TakeBitmap();
  } else if (externalFeeder_->Finish()) {
    lastFile_ = currentFile_;
    lastTemporary_ = temporary_;
    lastOriginal_ = opiCopy_ ? opiOriginal_ : std::string();
    if (registration_ > 0) builder_->RegisterComplete(registration_);
    // The file written for an original is found again by the original's later images.
    if (!temporary_ && opiCopy_ && !opiOriginal_.empty()) opiList_.Register(opiOriginal_, currentFile_, false);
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
  if (kept == 1 && colours > 1 && requested && requested->alpha == ODL_ALPHA_PREMULTIPLIED && !askedAlpha_) {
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
    PAINT_HANDLE* paint = builder_->ColorState().SlotPaintAny(slot);
    SOLID_ENTRY* first = paint && paint->paint ? SOLID_entry(paint->paint, 0) : nullptr;
    // A plane without an ink of its own takes a process ink (black beyond the fourth plane); the
    // file then stores its planes with their inks (mode 1), as for any other set of inks.
    const bool own = first && first->ink;
    const INK* ink = own ? first->ink : INKDB_process_ink(letters[std::min(i, 3)]);
    feeder.SetPlaneInk(i, ink);
    if (!own || (i < 4 && !INK_process_index(ink, i + 1))) process = false;
    PAI_handle_delete(&paint);
  }
  storageMode_ = (process ? 4 : 1) + (alpha != ODL_ALPHA_NONE ? 16 : 0);
}

OBJ* ImageObjectHandler::PlaceCompleted() {
  lastPlaced_ = nullptr;
  if (bitmap_) {
    LWQ_TBitmap* bitmap = bitmap_;
    bitmap_ = nullptr;
    if (!KRN_current_document()) {
      LWQ_BitmapFree(&bitmap);
      return nullptr;
    }
    return BitmapToObjects(bitmap);
  }
  ICT_Image* image = TakeImage();
  if (!image) {
    // An external file is loaded back and placed.
    if (lastFile_.empty()) return nullptr;
    // A 1-bit image written as an LP file is loaded back in the LP mode.
    const bool lineArt = IO_get_file_type(lastFile_.c_str()) == 7;
    auto place = [&](const std::string& file) {
      return lineArt ? LoadLpFile(file, IO_get_lp_mode(), true, true) : PlaceFile(file, true);
    };
    if (!lastTemporary_) return place(lastFile_);
    // A temporary file: the OPI copy of an original stays for the original's later images
    // until the OPI list is cleared; any other is removed at once, its raster now held in
    // memory by the placed definition (or traced into the placed object).
    const std::string file = lastFile_;
    lastTemporary_ = false;
    OBJ* placed = place(file);
    if (!lastOriginal_.empty()) {
      opiList_.Register(lastOriginal_, file, true);
    } else {
      OBJ* definition = KRN_current_document() ? CTLIST_find_by_name(file.c_str()) : nullptr;
      if (!definition || CTDEF_load_into_internal(definition, nullptr)) IO_delete_file(file.c_str());
    }
    return placed;
  }
  if (!KRN_current_document()) {
    ICT_delete(&image);
    return nullptr;
  }
  // The endings of a one-bit image: the contours of a mask under procedural colouring; outside
  // native mode contours traced from the image (LP mode 2); in LP mode 1 the image saved as a
  // native file and placed from it (kept internal when it cannot be named or written).
  if (ICT_get_bits(image) == 1 && ICT_get_planes(image) == 1) {
    if (type_ == ODL_IMAGE_MASK && builder_->State().gs->procColor != 0) return FillMaskContours(image);
    const int32_t lpMode = IO_get_lp_mode();
    if (!settings_.native && lpMode == kLPREAD_Contours) return TraceInternalBitmap(image);
    if (lpMode == kLPREAD_Unlimited) return SaveAndPlaceBitmap(image);
  }
  OBJ* definition = CTDEF_new_from_image(image);
  if (!definition) {
    ICT_delete(&image);
    return nullptr;
  }
  // The planes take the document inks of their colour slots; where the slots do not map onto
  // the definition's inks one by one, the object is painted through the slots' paints.
  bool mapFailed = false;
  if (selectedPlane_ > 0 || CTDEF_of(definition)->colour_mode != 0) {
    INK** inks = nullptr;
    const int32_t count = CTDEF_get_document_inks(definition, &inks);
    std::vector<INK*> mapped;
    mapFailed = count > 0 && PaintMap(count, inks, mapped);
    if (!mapFailed)
      for (int32_t i = 0; i < count && size_t(i) < mapped.size(); ++i) inks[i] = mapped[size_t(i)];
  }
  return PlaceDefinition(definition, true, mapFailed);
}

OBJ* ImageObjectHandler::TraceImage(const ICT_Image* image) const {
  OBJ *bitmap = nullptr, *contours = nullptr;
  try {
    // The image's pixels in the definition's space (its sizes are the image's H x V).
    LWQ_TExceptionModeScope scope(0);
    bitmap = LP_trace_image(image, nullptr);
    if (bitmap) contours = BITMAP_trace(bitmap);
  } catch (const LWQ_TSystemException&) {
    contours = nullptr;
  } catch (LWQ_EKernelError) {
    contours = nullptr;
  }
  OBJ_delete(&bitmap);
  if (contours && CNTOBJ_contour_count(contours) == 0) OBJ_delete(&contours);
  return contours;
}

OBJ* ImageObjectHandler::FillMaskContours(ICT_Image* image) {
  OBJ* contours = TraceImage(image);
  ICT_delete(&image);
  if (!contours) return nullptr;
  // The contours go to the page by P and back to user space through the inverse of the current
  // transformation: the builder's path takes them as the stream's own path, so that the
  // procedural colouring paints them as any other fill.
  const double* p = placement_.p;
  const double place[6] = {p[2], p[3], p[4], p[5], p[0], p[1]};
  double inverse[6], m[6];
  if (!Invert(builder_->GetMatrix(), inverse)) {
    OBJ_delete(&contours);
    return nullptr;
  }
  Concat(place, inverse, m);
  std::vector<OBJ*>* objects = builder_->Structure().PageObjects();
  const size_t before = objects ? objects->size() : 0;
  LineartHints hints{};
  hints.reuse = ODL_REUSE_NEVER;
  builder_->ObjectLineart(0, 0, 0, &hints);
  OBJ_ITER it{};
  CNTOBJ_contour_iter_first(&it, contours);
  OBJ* contour = nullptr;
  while (CNTOBJ_contour_iter_next(&it, &contour)) {
    CNT_make_vector_if_lines(contour);
    const int32_t n = CNT_count(contour);
    for (int32_t i = 0; i < n; ++i) {
      const LWQ_FPoint q = CNT_point(contour, i);
      const double x = q.x * m[0] + q.y * m[2] + m[4], y = q.x * m[1] + q.y * m[3] + m[5];
      if (i == 0)
        builder_->Moveto(x, y);
      else
        builder_->Lineto(x, y);
    }
    if (n > 0) builder_->ClosePath();
  }
  OBJ_delete(&contours);
  builder_->Render(ODL_EO_FILL);
  objects = builder_->Structure().PageObjects();
  lastPlaced_ = objects && objects->size() > before ? objects->back() : nullptr;
  return lastPlaced_;
}

OBJ* ImageObjectHandler::TraceInternalBitmap(ICT_Image* image) {
  OBJ* contours = TraceImage(image);
  ICT_delete(&image);
  // The zero bits of a single tone, a copy-dot image or a two-colour mask are painted too: a
  // blank image keeps its box (its white) and drops only its empty contours.
  if (type_ == ODL_SINGLE_TONE || type_ == ODL_COPYDOT || twoColour_)
    BackgroundBox(BoxOf(placement_.hsize, placement_.vsize), PlacementOfP(), twoColour_ ? 2 : 0, false);
  if (!contours) return nullptr;
  return PlaceObject(contours);
}

OBJ* ImageObjectHandler::SaveAndPlaceBitmap(ICT_Image* image) {
  OBJ* definition = CTDEF_new_from_image(image);
  if (!definition) {
    ICT_delete(&image);
    return nullptr;
  }
  // The image goes to a kept native file of a generated name, announced as every generated
  // file; the definition refers to the file from then on. When it cannot be named or written the
  // image stays internal.
  opiOriginal_.clear();
  temporary_ = false;
  const std::string path = MakeOutputName(true);
  if (!path.empty()) {
    const ODLQUORPDF_WriteAnnouncer::Result announce = announcer_.Next(counter_);
    if (announce == ODLQUORPDF_WriteAnnouncer::kReportThousand)
      Report(builder_, __LINE__, 1, "QUOR_GENERATED_1000", "Writing more than 1000 images");
    // Marked as line work (a copy-dot image as such) the one-bit image is written as LP.
    ICT_Image* own = CTDEF_of(definition)->image;
    const uint8_t contone = own ? own->contone : 0, copyDot = own ? own->copydot : 0;
    if (own) {
      own->copydot = type_ == ODL_COPYDOT ? 1 : 0;
      own->contone = type_ == ODL_COPYDOT ? 0 : 1;
    }
    if (CTDEF_save_internal(definition, path.c_str())) {
      if (announce == ODLQUORPDF_WriteAnnouncer::kAnnounce)
        Report(builder_, __LINE__, 1, "QUOR_GENERATED_RAW", "Writing %s", path.c_str());
      if (const int32_t n = builder_->RegisterOutput(path.c_str()); n > 0) builder_->RegisterComplete(n);
    } else {
      if (own) {
        own->contone = contone;
        own->copydot = copyDot;
      }
      Report(builder_, __LINE__, 3, "FILE_CANNOT_WRITE", "Can't write %s", path.c_str());
    }
  }
  if (type_ == ODL_IMAGE_MASK) return PlaceDefinition(definition, true);
  // Any other bitmap keeps its white: a box of the first plane's paint at 0 % under the image.
  LWQ_FBox area{};
  CTDEF_bbox(definition, &area);
  const LWQ_TMatrix matrix = PlacementMatrix(definition);
  OBJ* box = MakeBackgroundBox(area, matrix, 0, false);
  OBJ* object = CTOBJ_new(&matrix, definition);
  PaintPlaced(object);
  ATTR* fill = OBJ_find_attribute(object, &ATTR_is_fillpaint);
  PAINTREF* ref = fill ? &reinterpret_cast<FILLPAINT*>(fill)->ref : nullptr;
  const bool transparent =
      ref && (ref->opacity < 1 || ref->alpha_vignette || (ref->paint && PAI_handle_is_transparent(ref->paint)) ||
              (ref->flags & PAINTREF_BLEND_MASK) != 0);
  if (!transparent) {
    builder_->InsertObject(box);
    builder_->InsertObject(object);
    lastPlaced_ = object;
    return object;
  }
  // Box and image blend as one: the group takes the image's paint reference over, the image
  // itself is painted opaque and normal inside it.
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, box);
  OBJ_insert_last(group, object);
  OBJ_set_selectable(group, 1);
  group->group = PAINTREF_new_copy(ref);
  ref->opacity = 1;
  if (ref->alpha_vignette) {
    // Only the alpha vignette goes: the colour vignette stays with the reference.
    void* vignette = ref->vignette;
    ref->vignette = nullptr;
    PAINTREF_free_contents(ref);
    ref->vignette = vignette;
  }
  ref->flags &= ~uint32_t(PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT);
  builder_->InsertObject(group);
  lastPlaced_ = group;
  return group;
}

bool ImageObjectHandler::PaintMap(int32_t count, INK* const* inks, std::vector<INK*>& mapped) {
  mapped.clear();
  if (count <= 0 || !inks) return true;
  for (int32_t i = 0; i < count; ++i)
    for (int32_t j = i + 1; j < count; ++j)
      if (inks[i] && inks[j] && (inks[i] == inks[j] || INK_equal(inks[i], inks[j]))) return true;
  // Every plane is matched before any ink is registered: a map that fails leaves no ink of it in
  // the document.
  std::vector<PAINT_HANDLE*> paints;
  bool failed = false;
  for (int32_t i = 0; i < count && !failed; ++i) {
    PAINT_HANDLE* paint = builder_->ColorState().SlotPaintAny(PlaneSlot(i));
    SOLID_ENTRY* first = paint && paint->paint ? SOLID_entry(paint->paint, 0) : nullptr;
    INK* ink = first && first->ink && inks[i] && INK_equal(first->ink, inks[i]) ? first->ink : nullptr;
    paints.push_back(paint);
    mapped.push_back(ink);
    failed = ink == nullptr;
  }
  // The matched inks as the document's (the slot paints hold them until then).
  if (!failed)
    for (INK*& ink : mapped) {
      ink = INKDB_find_or_add(ink);
      failed = failed || ink == nullptr;
    }
  for (PAINT_HANDLE*& paint : paints) PAI_handle_delete(&paint);
  if (failed) {
    mapped.clear();
    return true;
  }
  if (builder_->DebugMask() & kODLQUORPDF_CT)
    for (INK* ink : mapped) {
      if (ink)
        ODLQUORPDF_Trace(builder_, kODLQUORPDF_CT, "\t%s\n", InkName(ink));
      else
        ODLQUORPDF_Trace(builder_, kODLQUORPDF_CT, "NULL-INK\n");
    }
  return false;
}

OBJ* ImageObjectHandler::PlaceFile(const std::string& file, bool registerName) {
  lastPlaced_ = nullptr;
  if (!KRN_current_document()) return nullptr;
  char found[kPFS_FoundPathMax];
  const bool missing = PFS_search_file(found, file.c_str(), nullptr) == kPFS_NotFound;
  if (settings_.trace) {
    // The file and how P scales and turns it onto the page.
    const double* p = placement_.p;
    ODLQUORPDF_Trace(builder_, kODLQUORPDF_CT, "external file %s\n", missing ? file.c_str() : found);
    ODLQUORPDF_Trace(builder_, kODLQUORPDF_CT, "\tscale %.4f x %.4f  angle %.2f\n", std::hypot(p[2], p[3]),
                     std::hypot(p[4], p[5]), std::atan2(p[3], p[2]) * 180 / M_PI);
  }
  if (missing) {
    // A missing file is skipped; once the missing-image prompt was declined it is an error.
    if (PFS_search_cancelled())
      Report(builder_, __LINE__, 3, "FILE_CANNOT_OPEN", "Can't read %s\n%s", file.c_str(), std::strerror(ENOENT));
    return nullptr;
  }
  OBJ* definition = LoadDefinition(found);
  if (!definition) {
    // A file that is there but that the kernel cannot take as a raster (a damaged header, a
    // kind it does not load) is the kernel's invalid-format error; a missing file is skipped.
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error)) LWQ_Raise("odlquorpdf_image", __LINE__, 4397);
    Report(builder_, __LINE__, 3, "FILE_CANNOT_OPEN", "Can't read %s\n%s", file.c_str(), "No such file or directory");
    return nullptr;
  }
  return PlaceDefinition(definition, registerName);
}

bool ImageObjectHandler::LoadPermitted(const std::string&) const { return true; }

LWQ_TMatrix ImageObjectHandler::FitMatrix(const LWQ_FBox& box) const {
  const double w = double(box.xmax) - box.xmin, h = double(box.ymax) - box.ymin;
  const double sx = w > 0 ? placement_.hsize / w : 1, sy = h > 0 ? placement_.vsize / h : 1;
  return LWQ_TMatrix{-box.xmin * sx, -box.ymin * sy, sx, 0, 0, sy};
}

OBJ* ImageObjectHandler::LoadLpFile(const std::string& file, int32_t mode, bool nativeLp, bool registerName) {
  lastPlaced_ = nullptr;
  if (!KRN_current_document() || file.empty() || !LoadPermitted(file)) return nullptr;
  char found[kPFS_FoundPathMax] = {};
  int32_t where = PFS_search_file(found, file.c_str(), nullptr);
  if (where == kPFS_NotFound && nativeLp && std::filesystem::path(file).extension().empty())
    where = PFS_search_file(found, (file + ".lp").c_str(), nullptr);
  if (where == kPFS_NotFound) {
    Report(builder_, __LINE__, 3, "FILE_CANNOT_OPEN", "Can't read %s\n%s", file.c_str(), "No such file or directory");
    return nullptr;
  }
  const std::string path = found;
  // The zero bits of a single tone, a copy-dot image or a two-colour mask are painted too, by a
  // box of the image's area (the file's, fitted onto the image's size) under it.
  const bool needsBox = type_ == ODL_SINGLE_TONE || type_ == ODL_COPYDOT || twoColour_;
  const LWQ_FBox area = BoxOf(placement_.hsize, placement_.vsize);
  if (mode == kLPREAD_Unlimited || type_ == ODL_COPYDOT) {
    // As a CT definition: a two-colour mask gets its box of the second colour with the
    // definition, so only the others get theirs here.
    if (needsBox && !twoColour_) BackgroundBox(area, PlacementOfP(), 0, false);
    return PlaceFile(path, registerName);
  }
  // The reader places the file by its header's sizes: those are fitted onto the image's size.
  // A file without a native header (a one-bit image file) is sized by the image's own sizes.
  LWQ_TMatrix fit;
  uint8_t header[kGRO_HeaderSize] = {};
  if (gro_get_header_info(path.c_str(), -1, header)) {
    const double units = GRO_header_long(header + kGRO_hGUPI);
    if (units > 0) {
      const LWQ_FBox own = BoxOf(GRO_header_long(header + kGRO_hHSIZE) * 25.4 / units,
                                 GRO_header_long(header + kGRO_hVSIZE) * 25.4 / units);
      fit = FitMatrix(own);
    }
  }
  OBJ* object = nullptr;
  try {
    // The reader's errors come in the structured form: a file it refuses is skipped.
    LWQ_TExceptionModeScope scope(0);
    object = LP_read_file(&fit, path.c_str(), 1, mode);
  } catch (const LWQ_TSystemException&) {
    Report(builder_, __LINE__, 3, "FILE_CANNOT_OPEN", "Can't read %s\n%s", path.c_str(), "Not a readable LP file");
    return nullptr;
  } catch (LWQ_EKernelError) {
    Report(builder_, __LINE__, 3, "FILE_CANNOT_OPEN", "Can't read %s\n%s", path.c_str(), "Not a readable LP file");
    return nullptr;
  }
  if (!object) return nullptr;
  // A file the reader gives as a CT image (too high for line art) is fitted by its definition.
  if (OBJ_is_ctobj(object) && CTOBJ_of(object)->definition) {
    LWQ_FBox box{};
    CTDEF_bbox(CTOBJ_of(object)->definition, &box);
    const LWQ_TMatrix m = FitMatrix(box);
    OBJ_transform(object, &m);
  }
  if (needsBox) BackgroundBox(area, PlacementOfP(), twoColour_ ? 2 : 0, false);
  return PlaceObject(object);
}

OBJ* ImageObjectHandler::LoadDefinition(const std::string& path) {
  // The kernel's file reading raises its errors in the structured form.
  LWQ_TExceptionModeScope mode(0);
  OBJ* list = CTLIST_current();
  // A selected single plane: a definition of that plane alone, kept apart from the whole
  // file's by its list tag.
  const int32_t tag = selectedPlane_ > 0 ? kSelectedPlaneTag + selectedPlane_ : 0;
  OBJ* definition = nullptr;
  if (selectedPlane_ > 0) {
    definition = CTLIST_get(list, path.c_str(), 0, tag, nullptr, 0, 0, 0);
    if (!definition) return nullptr;
    CTDEF_of(definition)->channel_selector = selectedPlane_;
  } else {
    // The file's inks (read from a definition of no list) matched to the planes' colour slots;
    // a failed match loads the file with its own inks.
    OBJ* probe = CTDEF_load_unlisted(path.c_str(), 0);
    if (!probe) return nullptr;
    INK** inks = nullptr;
    const int32_t count = CTDEF_get_inks(probe, &inks);
    std::vector<INK*> mapped;
    const bool matched = count > 0 && int32_t(planeSlots_.size()) >= count && !PaintMap(count, inks, mapped) &&
                         int32_t(mapped.size()) == count;
    OBJ_delete(&probe);
    const CTLIST_INKS planeInks{count, mapped.data()};
    definition = CTLIST_get(list, path.c_str(), 0, 0, matched ? &planeInks : nullptr, 0, 0, 0);
    if (!definition) return nullptr;
  }
  // An offer without alpha takes the variant that ignores the file's alpha channel.
  if (offeredAlpha_ == ODL_ALPHA_NONE && CTDEF_has_alpha(definition)) {
    CTDEF* d = CTDEF_of(definition);
    INK** inks = nullptr;
    const int32_t count = CTDEF_get_document_inks(definition, &inks);
    const CTLIST_INKS same{count, inks};
    OBJ* variant = CTLIST_get(list, path.c_str(), 0, d->list_tag, count > 0 ? &same : nullptr, 1, (d->flags & 0x2) != 0,
                              (d->flags & 0x4) != 0);
    if (variant) {
      CTDEF_of(variant)->channel_selector = d->channel_selector;
      definition = variant;
    }
  }
  return definition;
}

LWQ_TMatrix ImageObjectHandler::PlacementMatrix(OBJ* definition) const {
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
  return LWQ_TMatrix{m[4], m[5], m[0], m[1], m[2], m[3]};
}

bool ImageObjectHandler::PlaceSplit(const OfferedDataMode& offered, uint32_t planes) {
  if (!KRN_current_document()) return false;
  Report(builder_, __LINE__, 1, nullptr, "Split Photoshop PSD SpotColor & Alpha");
  OBJ *composite = nullptr, *spots = nullptr;
  bool internal = false;
  if (const char* written = opiList_.Find(masterName_)) {
    // The files of the earlier split: the composite's name with its pass digit 1 made 2.
    const std::string first = written;
    std::string second = first;
    const auto dot = second.rfind('.');
    if (dot != std::string::npos && dot > 0 && second[dot - 1] == '1') second[dot - 1] = '2';
    Report(builder_, __LINE__, 1, "QUOR_REUSED_OPI", "ReUsing %s", first.c_str());
    composite = CTDEF_find_or_load(first.c_str());
    spots = CTDEF_find_or_load(second.c_str());
    if (!composite || !spots) return false;
  } else {
    ODLQUORPDF_PsdSplitRequest request;
    request.folder = ImageFolder();
    internal = request.folder.empty() || ChooseInternal(offered, planes);
    request.internal = internal ? 1 : 0;
    if (!internal) {
      std::error_code ec;
      std::filesystem::create_directories(request.folder, ec);
    }
    if (!ODLQUORPDF_PsdSplit(masterName_.c_str(), &request)) return false;
    composite = request.composite;
    spots = request.spots;
    if (!internal) {
      for (int32_t pass = 1; pass <= 2; ++pass)
        Report(builder_, __LINE__, 1, "QUOR_GENERATED_RAW", "Writing %s",
               ODLQUORPDF_PsdFileName(request.folder, masterName_, pass).c_str());
      opiList_.Register(masterName_, ODLQUORPDF_PsdFileName(request.folder, masterName_, 1), false);
    }
  }
  // From the host's exporter the spots take the document inks of the colour slots of the
  // offer's planes after the four process planes.
  if (builder_->Options().odlpaiMode) {
    CTDEF* d = CTDEF_of(spots);
    for (int32_t k = 0; d->document_inks && k < d->ink_count; ++k) {
      if (uint32_t(k) + 4 >= planes) break;
      const int32_t slot = offered.colorIndex ? int32_t(offered.colorIndex[k + 4]) : k + 5;
      PAINT_HANDLE* paint = builder_->ColorState().SlotPaintAny(slot);
      SOLID_ENTRY* entry = paint && paint->paint ? SOLID_entry(paint->paint, 0) : nullptr;
      // The document's ink (registered when it is not yet), not the colour state's private one.
      if (entry && entry->ink)
        if (INK* doc = INKDB_find_or_add(entry->ink)) d->document_inks[k] = doc;
      PAI_handle_delete(&paint);
    }
  }
  // One group of the two, each with an empty solid fill without overprint; the spots are
  // laid over the composite with blend byte 2.
  OBJ* group = COMBI_new();
  for (OBJ* definition : {composite, spots}) {
    const LWQ_TMatrix matrix = PlacementMatrix(definition);
    OBJ* object = CTOBJ_new(&matrix, definition);
    ATTR* fill = FILLPAINT_new();
    PAINTREF& ref = reinterpret_cast<FILLPAINT*>(fill)->ref;
    ref.paint = PAI_new_solid_handle();
    ref.flags &= ~uint32_t(PAINTREF_OVERPRINT);
    if (definition == spots) ref.flags = (ref.flags & ~0xFFu) | 2u;
    OBJ_set_attributes(object, fill);
    OBJ_insert_last(group, object);
  }
  reinterpret_cast<COMBI*>(group)->group_flags |= 1;
  builder_->InsertObject(group);
  lastPlaced_ = group;
  return true;
}

OBJ* ImageObjectHandler::PlaceDefinition(OBJ* definition, bool registerName, bool usePaintMap) {
  if (registerName && !imageName_.empty()) {
    Named named{imageName_, CTDEF_ref(definition), 1, {}, placement_.hsize, placement_.vsize};
    std::memcpy(named.q, placement_.q, sizeof named.q);
    named_.push_back(std::move(named));
  }
  const LWQ_TMatrix matrix = PlacementMatrix(definition);
  // The definition's own space scaled onto the image's size (the registered copy's placement).
  LWQ_FBox box{};
  CTDEF_bbox(definition, &box);
  const double w = box.xmax - box.xmin, h = box.ymax - box.ymin;
  const double sx = w > 0 ? placement_.hsize / w : 1, sy = h > 0 ? placement_.vsize / h : 1;
  const double fit[6] = {sx, 0, 0, sy, -box.xmin * sx, -box.ymin * sy};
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
  // The zero bits of a two-colour mask are painted too: by a box of the second colour under it.
  if (twoColour_ && CTDEF_is_one_bit(definition)) BackgroundBox(definition, 2, true);
  OBJ* object = CTOBJ_new(&matrix, definition);
  PaintPlaced(object);
  if (usePaintMap) {
    // Each plane painted by the paint of its colour slot (the paint table's).
    ODLQUORPDF_Trace(builder_, kODLQUORPDF_CT, "\tPAINTMAP\n");
    const int32_t channels = CTDEF_of(definition)->ink_count;
    for (int32_t i = 0; i < channels; ++i) {
      PAINT_HANDLE* slot = builder_->ColorState().SlotPaint(PlaneSlot(i));
      PAINT_HANDLE* paint = slot ? IO_register_paint(&slot) : nullptr;
      CTOBJ_set_channel_paint(object, i, paint);
      if (builder_->DebugMask() & kODLQUORPDF_CT) TracePaint(i, paint);
    }
  }
  builder_->InsertObject(object);
  lastPlaced_ = object;
  return object;
}

void ImageObjectHandler::TracePaint(int32_t plane, PAINT_HANDLE* paint) const {
  std::string line = "\t[" + std::to_string(plane) + "] : ";
  if (!paint || !paint->paint) {
    line += "NULL-PAINT\n";
  } else if (PAI_handle_vignette(paint)) {
    line += "VIGNET-PAINT\n";
  } else {
    char item[300];
    for (int32_t i = 0; SOLID_ENTRY* entry = SOLID_entry(paint->paint, i); ++i) {
      std::snprintf(item, sizeof item, "%d%%%s ", int(std::lround(entry->tint * 100)), InkName(entry->ink));
      line += item;
    }
    line += "\n";
  }
  ODLQUORPDF_Trace(builder_, kODLQUORPDF_CT, "%s", line.c_str());
}

OBJ* ImageObjectHandler::BackgroundBox(OBJ* definition, int32_t slot, bool gstateFlags) {
  LWQ_FBox box{};
  CTDEF_bbox(definition, &box);
  return BackgroundBox(box, PlacementMatrix(definition), slot, gstateFlags);
}

OBJ* ImageObjectHandler::BackgroundBox(const LWQ_FBox& box, const LWQ_TMatrix& matrix, int32_t slot, bool gstateFlags) {
  OBJ* rect = MakeBackgroundBox(box, matrix, slot, gstateFlags);
  builder_->InsertObject(rect);
  return rect;
}

OBJ* ImageObjectHandler::MakeBackgroundBox(const LWQ_FBox& box, const LWQ_TMatrix& matrix, int32_t slot,
                                           bool gstateFlags) {
  OBJ* rect = CNTOBJ_new_rectangle(box.xmin, box.ymin, double(box.xmax) - box.xmin, double(box.ymax) - box.ymin);
  OBJ_transform(rect, &matrix);
  // The slot's paint is a new handle of the builder's: zeroing its tints changes no shared paint.
  PAINT_HANDLE* paint = builder_->ColorState().SlotPaint(slot > 0 ? slot : firstSlot_);
  if (slot <= 0 && paint && paint->paint)
    for (int32_t i = 0; SOLID_ENTRY* entry = SOLID_entry(paint->paint, i); ++i) entry->tint = 0;
  if (paint) {
    if (PAINTREF* ref = builder_->FillWith(rect, paint)) {
      if (gstateFlags) {
        builder_->SetPaintFlags(*ref);
      } else {
        ref->flags &= ~uint32_t(PAINTREF_OVERPRINT);
        if (builder_->State().gs->overprint) ref->flags |= PAINTREF_OVERPRINT;
      }
    }
  }
  return rect;
}

void ImageObjectHandler::ChooseBitmapRoute(const OfferedDataMode& offered, uint32_t planes) {
  bitmapContours_ = false;
  if (planes != 1 || offered.bitsPerSample != 1) return;
  const int32_t lpMode = IO_get_lp_mode();
  if (type_ == ODL_SINGLE_TONE) {
    if (lpMode == 1) internal_ = true;
    return;
  }
  if (type_ >= ODL_SINGLE_TONE && type_ <= ODL_COPYDOT && type_ != ODL_IMAGE_MASK) return;
  // A mask under procedural colouring is kept as an image for its contours; small masks (or
  // any, without a preference for internal images) become objects of their bitmap.
  if (builder_->State().gs->procColor != 0) {
    internal_ = true;
  } else if ((offered.rows <= 512 && offered.columns <= 512) || (settings_.internalPreference == 0 && lpMode == 0)) {
    bitmapContours_ = true;
    internal_ = false;
  }
}

OBJ* ImageObjectHandler::BitmapToObjects(LWQ_TBitmap* bitmap) {
  const double* q = placement_.q;
  const LWQ_TMatrix pixels{q[4], q[5], q[0], q[1], q[2], q[3]};
  OBJ* object = BMPOBJ_new(&pixels, bitmap);
  // The zero bits of a single tone, a copy-dot image or a two-colour mask are painted too.
  if (type_ == ODL_SINGLE_TONE || type_ == ODL_COPYDOT || twoColour_) {
    LWQ_FBox box{};
    box.xmin = 0;
    box.ymin = 0;
    box.xmax = float(placement_.hsize);
    box.ymax = float(placement_.vsize);
    BackgroundBox(box, PlacementOfP(), twoColour_ ? 2 : 0, false);
  }
  if (IO_get_lp_mode() == 2 || reuseMode_ == 3) {
    OBJ* contours = BITMAP_trace(object);
    OBJ_delete(&object);
    if (!contours || CNTOBJ_contour_count(contours) == 0) {
      OBJ_delete(&contours);
      return nullptr;
    }
    // A mask used several times is traced once into a shared definition of the document.
    object = reuseMode_ == 3 ? SharedContours(contours) : contours;
  }
  return PlaceObject(object);
}

OBJ* ImageObjectHandler::SharedContours(OBJ* contours) const {
  OBJ* definition = LIBDEF_new(contours);
  LIBDEF_insert(definition);
  const LWQ_TMatrix identity;
  return REFOBJ_new(&identity, definition);
}

void ImageObjectHandler::PaintPlaced(OBJ* object) {
  // A CT object is painted by the colour slot of its plane: the definition's colour count as
  // the plane number, through the image's plane list (the first plane's beyond it); 0, the
  // empty paint, without image data. Other objects take slot 1.
  int32_t slot = 1;
  if (OBJ_is_ctobj(object)) {
    OBJ* def = CTOBJ_of(object)->definition;
    if (!def || CTDEF_flag_0x100(def)) {
      slot = 0;
    } else {
      const int32_t plane = std::max(1, CTDEF_of(def)->ink_count);
      slot = planeSlots_.empty() || size_t(plane) <= planeSlots_.size() ? PlaneSlot(plane - 1) : PlaneSlot(0);
    }
  }
  builder_->PaintObject(object, slot);
}

LWQ_TMatrix ImageObjectHandler::PlacementOfP() const {
  const double* p = placement_.p;
  return LWQ_TMatrix{p[0], p[1], p[2], p[3], p[4], p[5]};
}

OBJ* ImageObjectHandler::PlaceObject(OBJ* object) {
  if (!object) return nullptr;
  OBJ* placed = object;
  // A mask registered for repetition keeps the object at the definition's own placement.
  if ((reuseMode_ == 2 || reuseMode_ == 3) && currentId_ > 0) {
    Forget(currentId_);
    Registered entry{object, {}};
    std::memcpy(entry.r, placement_.r, sizeof entry.r);
    registered_[currentId_] = entry;
    placed = OBJ_copy(object);
    if (!placed) return nullptr;
  }
  const LWQ_TMatrix matrix = PlacementOfP();
  OBJ_transform(placed, &matrix);
  if (placed->flags & OBJ_TAKES_ATTRIBUTES) PaintPlaced(placed);
  builder_->InsertObject(placed);
  lastPlaced_ = placed;
  return placed;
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
  // P is the repeat's placement; the copy goes through the ordinary placement (a repeat is
  // reuse mode 1: nothing is registered again).
  const double kernel[6] = {p[4], p[5], p[0], p[1], p[2], p[3]};
  std::memcpy(placement_.p, kernel, sizeof kernel);
  const int32_t mode = reuseMode_;
  reuseMode_ = 1;
  OBJ* placed = PlaceObject(copy);
  reuseMode_ = mode;
  return placed;
}

OBJ* ImageObjectHandler::RepeatByName(Named& named) {
  lastPlaced_ = nullptr;
  if (!KRN_current_document()) return nullptr;
  double inverse[6], m[6];
  if (!Invert(named.q, inverse)) return nullptr;
  const double* p = placement_.p;
  const double current[6] = {p[2], p[3], p[4], p[5], p[0], p[1]};
  Concat(inverse, placement_.q, m);
  Concat(m, current, m);
  // The stored definition keeps its own size; the placement is the current image's only for
  // this call.
  const ODLQUORPDF_Placement saved = placement_;
  const double kernel[6] = {m[4], m[5], m[0], m[1], m[2], m[3]};
  std::memcpy(placement_.p, kernel, sizeof kernel);
  placement_.hsize = named.hsize;
  placement_.vsize = named.vsize;
  // The stored definition's inks are mapped onto the current colour slots again; the map also
  // fails when it would change the inks the definition holds.
  bool mapFailed = false;
  if (selectedPlane_ > 0 || CTDEF_of(named.definition)->colour_mode != 0) {
    INK** inks = nullptr;
    const int32_t count = CTDEF_get_document_inks(named.definition, &inks);
    std::vector<INK*> mapped;
    mapFailed = count > 0 && PaintMap(count, inks, mapped);
    for (int32_t i = 0; !mapFailed && i < count; ++i)
      mapFailed = size_t(i) >= mapped.size() || mapped[size_t(i)] != inks[i];
  }
  OBJ* placed = PlaceDefinition(named.definition, false, mapFailed);
  placement_ = saved;
  return placed;
}

void ImageObjectHandler::ForgetNames() {
  for (Named& n : named_) CTDEF_release(&n.definition);
  named_.clear();
}

int32_t ImageObjectHandler::NameUses(const std::string& name) const {
  for (const Named& n : named_)
    if (strcasecmp(n.name.c_str(), name.c_str()) == 0) return n.uses;
  return 0;
}

void ImageObjectHandler::Forget(uint32_t id) {
  const auto it = registered_.find(id);
  if (it == registered_.end()) return;
  OBJ_delete(&it->second.object);
  registered_.erase(it);
}

OBJ* ImageObjectHandler::CompletePending() {
  if (!open_) return nullptr;
  EndObject();
  return PlaceCompleted();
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
