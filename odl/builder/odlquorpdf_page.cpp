// Pages of the document builder: numbering, geometry, boxes and labels, page files and the file
// manager.
#include "odlquorpdf_page.h"

#include "odlquorpdf_image.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "document/grswrite.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "document/settings.h"
#include "ZADaduBase/LWQGeometry.h"
#include "model/libobj.h"
#include "model/object.h"
#include "model/klist.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/quor_docobj.h"
#include "odl/odl_keys.h"
#include "tools/objgroup.h"
#include "tools/ptb.h"
#include "odl_quorpdfclass.h"
#include "odlquorpdf_path.h"
#include "odlquorpdf_proc.h"
#include "odlquorpdf_settings.h"
#include "odlquorpdf_private.h"
#include "odlquorpdf_utils.h"
#include "pdfdict.h"
#include "platform/os/os.h"
#include "vuro/array_baseclass.h"
#include "vuro/pagedevice_baseclass.h"

namespace {

constexpr double kMm = kODLQUORPDF_MmPerPoint;

// Four numbers of a box array; false unless the value is an array of four numbers.
bool ReadBox(const DictAccess& array, double out[4]) {
  if (!array.Object() || array.Missing() || DictAccess::Entries(array.Object()) < 4) return false;
  for (int i = 0; i < 4; ++i) {
    void* value = nullptr;
    int32_t kind = 0;
    if (VURO_ArGetAt(array.Object(), &value, &kind, i) != 0 || (kind != kVURO_Integer && kind != kVURO_Double))
      return false;
    out[i] = DictAccess::AsReal(value, kind);
  }
  return true;
}

OBJ* KernelPage() {
  OBJ* doc = KRN_current_document();
  return doc ? DOC_get_current_page(doc) : nullptr;
}

// Deletes the files of a list and empties it.
void DeleteAll(const ODL_TQUORPDF* builder, std::vector<std::string>& files) {
  for (const std::string& f : files) {
    ODLQUORPDF_Trace(builder, kODLQUORPDF_FILEMGR, "FileMgr:DeleteFile %s\n", f.c_str());
    std::remove(f.c_str());
  }
  files.clear();
}

bool AllDigits(const char* text) {
  if (!text || !*text) return false;
  for (const char* c = text; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// Holds one reference on every library definition of the document that a builder store keeps a
// pointer to (stored paths, placed form contents, pattern tile forms) while the kernel destroys
// the definitions nothing references: those stay usable on the following pages. Released, they
// stay in the document's groups.
class KeepStoredDefinitions {
 public:
  KeepStoredDefinitions(ODLQUORPDF_PathStore& paths, ODLQUORPDF_Procedures& procedures) {
    paths.KeptDefinitions(kept_);
    procedures.KeptDefinitions(kept_);
    for (OBJ* d : kept_) LIBDEF_acquire(d);
  }
  ~KeepStoredDefinitions() {
    for (OBJ* d : kept_) LIBDEF_release(&d);
  }
  KeepStoredDefinitions(const KeepStoredDefinitions&) = delete;
  KeepStoredDefinitions& operator=(const KeepStoredDefinitions&) = delete;

 private:
  std::vector<OBJ*> kept_;
};

}  // namespace

std::string ODLQUORPDF_SafeNamePart(const std::string& text) {
  std::string name = text;
  for (char& c : name)
    if (std::strchr("\"*/:<>?\\", c)) c = '_';
  return name;
}

std::string ODLQUORPDF_PageFileName(const std::string& base, int32_t splitPages, const std::string& pageName,
                                    int32_t labelNumber, int32_t firstPage, int32_t lastPage) {
  char number[32];
  if (splitPages == 1 && !pageName.empty()) {
    if (labelNumber != 0) {
      std::snprintf(number, sizeof number, "_%03d", labelNumber);
      return base + number;
    }
    return base + "_" + ODLQUORPDF_SafeNamePart(pageName);
  }
  if (firstPage == lastPage)
    std::snprintf(number, sizeof number, "_%03d", firstPage);
  else
    std::snprintf(number, sizeof number, "_%03d_%03d", firstPage, lastPage);
  return base + number;
}

void ODL_TQUORPDF::BeginPage(int32_t nr) {
  if (!pageState_) pageState_ = std::make_unique<ODLQUORPDF_PageState>();
  ODLQUORPDF_PageState& p = *pageState_;
  const int32_t n = options_.offsetPageNumber;
  if (n > 1)
    p.pageNumber = nr > 0 ? nr + n - 1 : (p.pageNumber <= 0 ? n : p.pageNumber + 1);
  else
    p.pageNumber = nr > 0 ? nr : p.pageNumber + 1;
  if (!KRN_preview_load_flag() && !options_.silent) ODLQUORPDF_Info(this, "Processing Page %d ... ", p.pageNumber);
  structure_->BeginPageStructure();
  if (images_) images_->NewPage();
  ODLQUORPDF_Trace(this, kODLQUORPDF_FILEMGR, "FileMgr:BeginPage\n");
  if (!fileMgr_) fileMgr_ = std::make_unique<ODLQUORPDF_FileMgr>();
  fileMgr_->pageFiles.clear();
  // The page's notes start empty: those of a page that was dropped go with it.
  ODLQUORPDF_PlaceNotes(this, nullptr);
  if (options_.noNative) PageDevice(0);
  p.refRank = 0;
  p.mediaBox.present = p.cropBox.present = p.bleedBox.present = p.artBox.present = false;
  p.groupBlendsInRgb = false;
}

void ODL_TQUORPDF::PageGroupSpace(const char* space) {
  if (!pageState_) pageState_ = std::make_unique<ODLQUORPDF_PageState>();
  pageState_->groupBlendsInRgb = space && std::strcmp(space, "DeviceRGB") == 0;
}

void ODL_TQUORPDF::PageDevice(int32_t /*mode*/) {
  if (!pageState_) pageState_ = std::make_unique<ODLQUORPDF_PageState>();
  ODLQUORPDF_PageState& p = *pageState_;
  VURO_Object* device = GetPageDevice();
  DictAccess dict(device ? VURO_PdGetDict(device) : nullptr, false);
  DictAccess resolution = dict.SubDict(ODL_PD_HWRESOLUTION);
  if (DictAccess::Entries(resolution.Object()) < 2) {
    ODLQUORPDF_Error(this, "No PageDevice.HWResolution");
    return;
  }
  DictAccess size = dict.SubDict(ODL_PD_PAGESIZE);
  if (DictAccess::Entries(size.Object()) < 2) {
    ODLQUORPDF_Error(this, "No PageDevice.PageSize");
    return;
  }
  if (!p.sizeFixed) {
    p.deviceWidthPt = size.ElementReal(0, 0);
    p.deviceHeightPt = size.ElementReal(1, 0);
    p.widthMm = p.deviceWidthPt * kMm;
    p.heightMm = p.deviceHeightPt * kMm;
    p.sizeFromDevice = 1;
  }
  p.hwResX = resolution.ElementReal(0, 0);
  p.hwResY = resolution.ElementReal(1, 0);
}

void ODL_TQUORPDF::DefaultDeviceMatrix(double out[6]) {
  PageDevice(0);
  const ODLQUORPDF_PageState& p = *pageState_;
  out[0] = kMm;
  out[1] = 0;
  out[2] = 0;
  out[3] = -kMm;
  out[4] = options_.hOffset;
  out[5] = p.heightMm - options_.vOffset;
  if (options_.forcedPageSize == 2) {
    double w = p.widthMm * kODLQUORPDF_PointsPerMm, h = p.heightMm * kODLQUORPDF_PointsPerMm;
    if (p.mediaBox.present) {
      w = p.mediaBox.v[2] - p.mediaBox.v[0];
      h = p.mediaBox.v[3] - p.mediaBox.v[1];
    }
    out[4] = (options_.forcedHSize * kODLQUORPDF_PointsPerMm - w) / 2 * kMm;
    out[5] = (h + (options_.forcedVSize * kODLQUORPDF_PointsPerMm - h) / 2) * kMm;
  }
}

double* ODL_TQUORPDF::GetHWResolution(double out[6]) {
  // Outside form definitions the page's default device matrix; inside, the device space of the
  // innermost definition's content.
  procedures_->DefinitionMatrix(out);
  return out;
}

void ODL_TQUORPDF::PageBoxes(VURO_Object* object) {
  if (!pageState_) pageState_ = std::make_unique<ODLQUORPDF_PageState>();
  ODLQUORPDF_PageState& p = *pageState_;
  DictAccess dict(object, false);
  struct Rank {
    const char* name;
    int32_t rank;
  };
  for (const Rank& r : {Rank{"TrimBox", 4}, Rank{"BleedBox", 3}, Rank{"CropBox", 2}, Rank{"MediaBox", 1}}) {
    if (!dict.Has(r.name)) continue;
    double box[4];
    if (ReadBox(dict.SubDict(r.name), box) && r.rank > p.refRank) {
      std::memcpy(p.refBox, box, sizeof box);
      p.refRank = r.rank;
    }
    break;
  }
  struct Stored {
    const char* name;
    ODLQUORPDF_Box* box;
  };
  for (const Stored& s : {Stored{"MediaBox", &p.mediaBox}, Stored{"CropBox", &p.cropBox},
                          Stored{"BleedBox", &p.bleedBox}, Stored{"ArtBox", &p.artBox}}) {
    double box[4];
    if (ReadBox(dict.SubDict(s.name), box)) {
      std::memcpy(s.box->v, box, sizeof box);
      s.box->present = true;
    }
  }
}

void ODL_TQUORPDF::PageInfo(const char* text) {
  if (!pageState_) pageState_ = std::make_unique<ODLQUORPDF_PageState>();
  ODLQUORPDF_PageState& p = *pageState_;
  if (AllDigits(text) && p.numericLabels == 1) {
    const long v = std::strtol(text, nullptr, 10);
    p.labelNumber = v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
  } else {
    p.labelNumber = 0;
    p.numericLabels = 0;
  }
  // The image handler is given the name too: it names the page's image files after it.
  if (options_.offsetPageNumber == 0 && options_.splitPages == 1) {
    p.pageName = text ? text : "";
    if (images_) images_->SetPageName(p.pageName);
  }
}

void ODL_TQUORPDF::FixPageSize(double height, double width, double top, double bottom, double left, double right) {
  if (!pageState_) pageState_ = std::make_unique<ODLQUORPDF_PageState>();
  ODLQUORPDF_PageState& p = *pageState_;
  p.sizeFixed = 1;
  p.heightMm = height;
  p.widthMm = width;
  p.marginTop = top;
  p.marginBottom = bottom;
  p.marginLeft = left;
  p.marginRight = right;
  if (OBJ* doc = KRN_current_document()) {
    DOC_set_page_size(doc, width, height);
    DOC_set_margins(doc, top, bottom, left, right);
  }
  // The kernel's page size of the load too: its reference box and the pages it makes.
  IO_set_page_size(width, height, top, bottom, left, right);
}

void ODL_TQUORPDF::SetStartPage(int32_t start, int32_t spread) {
  if (!pageState_) pageState_ = std::make_unique<ODLQUORPDF_PageState>();
  pageState_->startPage = start;
  pageState_->spreadFlag = spread;
  pageState_->pageInfoSet = true;
  if (OBJ* doc = KRN_current_document()) DOC_set_pages_rsp(doc, spread);
}

void ODL_TQUORPDF::SetPreviewScale() {
  if (!pageState_) pageState_ = std::make_unique<ODLQUORPDF_PageState>();
  pageState_->scale = GetMatrix()[0] / kMm;
}

double ODL_TQUORPDF::PreviewScale() const { return pageState_ && pageState_->scale > 0 ? pageState_->scale : 1; }

void ODL_TQUORPDF::DeviceResolution(double* y, double* x) const {
  if (y) *y = pageState_ ? pageState_->hwResY : 0;
  if (x) *x = pageState_ ? pageState_->hwResX : 0;
}

ODLQUORPDF_PageGeometry ODL_TQUORPDF::PageGeometry(bool apply) {
  ODLQUORPDF_PageState& p = *pageState_;
  ODLQUORPDF_PageGeometry g;
  if (p.sizeFixed) {
    g.height = p.heightMm;
    g.width = p.widthMm;
    g.top = p.marginTop;
    g.bottom = p.marginBottom;
    g.left = p.marginLeft;
    g.right = p.marginRight;
    return g;
  }
  const auto give = [&](const ODLQUORPDF_PageGeometry& geometry) {
    p.applied = geometry;
    p.hasApplied = true;
    // The first geometry of an output file becomes the document's default page size and
    // margins, which the file's pages without one of their own take (setting it resizes every
    // page of the document). Every later page keeps its own: only the current page is set.
    if (OBJ* doc = KRN_current_document(); doc && !p.fileGeometryGiven) {
      DOC_set_page_size(doc, geometry.width, geometry.height);
      DOC_set_margins(doc, geometry.top, geometry.bottom, geometry.left, geometry.right);
      p.fileGeometryGiven = true;
    }
    if (OBJ* page = KernelPage()) {
      PAGE_set_size(page, geometry.width, geometry.height);
      PAGE_set_margins(page, geometry.top, geometry.bottom, geometry.left, geometry.right);
    }
  };
  if (options_.forcedPageSize == 1 || (p.refRank == 0 && !p.mediaBox.present)) {
    g.height = p.heightMm;
    g.width = p.widthMm;
    if (apply) give(g);
    return g;
  }
  const bool mediaGiven = p.mediaBox.present;
  double media[4] = {0, 0, p.deviceWidthPt, p.deviceHeightPt};
  if (mediaGiven) std::memcpy(media, p.mediaBox.v, sizeof media);
  double ref[4];
  if (p.refRank)
    std::memcpy(ref, p.refBox, sizeof ref);
  else if (media[0] == 0 && media[1] == 0)
    std::memcpy(ref, media, sizeof ref);
  else
    ref[0] = 0, ref[1] = 0, ref[2] = p.deviceWidthPt, ref[3] = p.deviceHeightPt;
  const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-4; };
  if ((p.refRank || mediaGiven || p.sizeFromDevice) && near(media[0], 0) && near(media[1], 0) &&
      near(media[2], p.deviceWidthPt) && near(media[3], p.deviceHeightPt)) {
    g.dx = ref[0];
    g.dy = media[3] - ref[3];
  }
  const double refW = ref[2] - ref[0], refH = ref[3] - ref[1];
  const double mediaW = media[2] - media[0], mediaH = media[3] - media[1];
  const bool allowDifferent = options_.allowDifferentPageSizes || IO_get_allow_different_page_sizes();
  if (options_.forceRsp && mediaW > mediaH && mediaW > 2 * refW) {
    p.wideSpread = 1;
    if (p.pagesSinceFlush == 0) g.dx -= refW;
  } else if (!allowDifferent && p.firstRecorded) {
    const double firstW = p.firstRefBox[2] - p.firstRefBox[0], firstH = p.firstRefBox[3] - p.firstRefBox[1];
    g.dx -= (firstW - refW) / 2;
    g.dy -= (firstH - refH) / 2;
  }
  if (options_.forcedPageSize == 2) {
    g.height = options_.forcedVSize;
    g.width = options_.forcedHSize;
  } else {
    g.height = refH * kMm;
    g.width = refW * kMm;
    g.top = (media[3] - ref[3]) * kMm;
    g.bottom = (ref[1] - media[1]) * kMm;
    g.left = (ref[0] - media[0]) * kMm;
    g.right = (media[2] - ref[2]) * kMm;
  }
  if (apply && (allowDifferent || !p.firstRecorded) && !(p.wideSpread && p.pagesSinceFlush == 0)) {
    p.firstRecorded = 1;
    std::memcpy(p.firstRefBox, ref, sizeof ref);
    std::memcpy(p.firstMediaBox, media, sizeof media);
    give(g);
  }
  // The page's objects move by the shift of the reference box into the page's corner.
  if (apply && (std::fabs(g.dx) > 1e-6 || std::fabs(g.dy) > 1e-6))
    if (std::vector<OBJ*>* objects = structure_->PageObjects()) {
      LWQ_TMatrix shift;
      shift.tx = -g.dx * kMm;
      shift.ty = -g.dy * kMm;
      for (OBJ* o : *objects) OBJ_transform(o, &shift);
    }
  return g;
}

bool ODL_TQUORPDF::DifferentPageSize() {
  ODLQUORPDF_PageState& p = *pageState_;
  if (p.pagesSinceFlush < 1 || !p.hasApplied) return false;
  const ODLQUORPDF_PageGeometry g = PageGeometry(false);
  const ODLQUORPDF_PageGeometry& a = p.applied;
  const double d[6] = {g.height - a.height, g.width - a.width, g.top - a.top,
                       g.bottom - a.bottom, g.left - a.left,   g.right - a.right};
  for (double v : d)
    if (std::fabs(v) > 0.01) return true;
  return false;
}

void ODL_TQUORPDF::EndPage(int32_t consolidate) {
  // The page's objects are consolidated or dropped: a stroke of a later page must not find one.
  pathStore_->ForgetLast();
  if (!pageState_) pageState_ = std::make_unique<ODLQUORPDF_PageState>();
  if (!fileMgr_) fileMgr_ = std::make_unique<ODLQUORPDF_FileMgr>();
  ODLQUORPDF_PageState& p = *pageState_;
  if (!consolidate) {
    ODLQUORPDF_Trace(this, kODLQUORPDF_FILEMGR, "FileMgr:EndPage %s\n", "FLUSH");
    DeleteAll(this, fileMgr_->pageFiles);
    structure_->EndPageStructure(0);
    // The page's images by name and the definitions only the dropped page placed go.
    if (images_) images_->ForgetNames();
    if (OBJ* doc = KRN_current_document()) {
      const KeepStoredDefinitions keep(*pathStore_, *procedures_);
      // Forms first: a form that goes releases the library definitions it places.
      DOC_purge_local_definitions(doc);
      DOC_refresh_library_lists(doc);
    }
    --p.pageNumber;
    return;
  }
  int32_t number = 0;
  if (p.pageInfoSet) {
    if (p.labelNumber > 0 && options_.inputProducer != 0) {
      number = p.labelNumber;
      if (p.spreadFlag) number = (nativeVersion_ > 100 || p.startPage != 0) ? number / 2 + 1 : p.pageNumber;
    } else {
      number = p.pagesSinceFlush != 0 ? 0 : p.pageNumber + p.startPage - 1;
    }
  } else if (options_.offsetPageNumber || options_.splitPages) {
    number = p.pageNumber;
  } else if (p.labelNumber > 0 && p.pagesSinceFlush == 0) {
    number = p.labelNumber;
  }
  if (DifferentPageSize()) {
    const bool allowDifferent = options_.allowDifferentPageSizes || IO_get_allow_different_page_sizes();
    if (KRN_preview_load_flag()) {
      ODLQUORPDF_Warning(this, "Detected different page sizes");
    } else if (allowDifferent) {
      p.differentSizes = true;
      if (OBJ* doc = KRN_current_document()) DOC_of(doc)->pages_differ = 1;
    } else {
      ODLQUORPDF_Warning(this, "Detected different page sizes : output file has been split");
      if (options_.splitPages == 0) options_.splitPages = 9999;
      FlushPages(true, false);
      p.firstRecorded = 0;
    }
  }
  // A new kernel page with the number.
  DOC_new_page(number, p.fileFirstPage < 0 ? 1 : 0);
  // The page's notes go to the new page.
  ODLQUORPDF_PlaceNotes(this, KernelPage());
  if (options_.forceRsp)
    if (OBJ* doc = KRN_current_document()) OBJ_set_page_mode(doc, 1);
  p.documentPageNumber = number;
  if (p.fileFirstPage < 0) p.fileFirstPage = number;
  p.fileLastPage = number;
  PageGeometry(true);
  GivePageBoxes();
  ODLQUORPDF_Trace(this, kODLQUORPDF_FILEMGR, "FileMgr:EndPage %s\n", "CONSOLIDATE");
  for (std::string& f : fileMgr_->pageFiles) fileMgr_->jobFiles.push_back(std::move(f));
  fileMgr_->pageFiles.clear();
  structure_->EndPageStructure(1);
  // The page's markup layers go to the kernel page the structure filled; then the page items
  // made only of unused references go.
  ODLQUORPDF_BuildMarkup(this, number);
  ODLQUORPDF_RemoveUnusedRefs();
  // A page whose group blends in RGB and whose content uses blend modes is composited in RGB.
  if (OBJ* page = KernelPage(); page && p.groupBlendsInRgb && OBJ_paints_with_blend_mode(page))
    OBJ_set_group_blends_in_rgb(page, 1);
  p.groupBlendsInRgb = false;
  ++p.pagesSinceFlush;
  ++p.pagesInJob;
  FlushPages(false, false);
}

void ODL_TQUORPDF::GivePageBoxes() {
  const ODLQUORPDF_PageState& p = *pageState_;
  OBJ* page = KernelPage();
  if (!page || !p.refRank) return;
  double h = 0, v = 0;
  PAGE_get_size(page, &h, &v);
  const double tolerance = 1.0 / 32768;
  if (std::fabs(h - (p.refBox[2] - p.refBox[0]) * kMm) > tolerance ||
      std::fabs(v - (p.refBox[3] - p.refBox[1]) * kMm) > tolerance)
    return;
  // Offsets from the reference box's top-left corner, vertical ones downwards.
  const auto offsets = [&](const ODLQUORPDF_Box& b) {
    return PAGE_BOX{(b.v[0] - p.refBox[0]) * kMm, (b.v[2] - p.refBox[0]) * kMm, (p.refBox[3] - b.v[3]) * kMm,
                    (p.refBox[3] - b.v[1]) * kMm};
  };
  if (p.cropBox.present) {
    const PAGE_BOX b = offsets(p.cropBox);
    PAGE_set_crop_box(page, &b);
  }
  if (p.bleedBox.present) {
    const PAGE_BOX b = offsets(p.bleedBox);
    PAGE_set_bleed_box(page, &b);
  }
  if (p.artBox.present) {
    const PAGE_BOX b = offsets(p.artBox);
    PAGE_set_art_box(page, &b);
  }
}

void ODL_TQUORPDF::ErasePage() {
  pathStore_->ForgetLast();
  structure_->EndPageStructure(0);
  structure_->BeginPageStructure();
  if (!fileMgr_) return;
  ODLQUORPDF_Trace(this, kODLQUORPDF_FILEMGR, "FileMgr:ErasePage\n");
  DeleteAll(this, fileMgr_->pageFiles);
}

bool ODL_TQUORPDF::FlushPages(bool force, bool final) {
  if (!pageState_) return false;
  ODLQUORPDF_PageState& p = *pageState_;
  if (!force) {
    if (options_.splitPages == 0) return false;
    if (p.pagesSinceFlush < (final ? 1 : options_.splitPages)) return false;
  }
  const std::string folder = [&] {
    const char* out = IO_get_output_folder();
    return out && *out ? std::string(out) : qxos::FolderOf(inputPath_);
  }();
  // The files are named after the output path of the load when one is given, else after the
  // input file.
  const char* outSpec = IO_get_load_output_spec();
  const std::string source = outSpec && *outSpec ? std::string(outSpec) : inputPath_;
  std::string name = source.substr(source.find_last_of('/') == std::string::npos ? 0 : source.find_last_of('/') + 1);
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  const std::string base = folder.empty() ? name : folder + "/" + name;
  if (final && !p.flushedOnce) {
    if (KRN_preview_load_flag()) return false;
    SaveDocument(base + ".grs", true);
  } else {
    const std::string file =
        ODLQUORPDF_PageFileName(base, options_.splitPages, p.pageName, p.labelNumber, p.fileFirstPage, p.fileLastPage) +
        ".grs";
    ODLQUORPDF_Trace(this, kODLQUORPDF_INFO, "FLUSH PAGE %s\n", file.c_str());
    SaveDocument(file, false);
    if (options_.forceRsp)
      if (OBJ* doc = KRN_current_document()) OBJ_set_page_mode(doc, 1);
    p.flushedOnce = true;
    if (force) return true;
    p.firstRecorded = 0;
  }
  p.pagesSinceFlush = 0;
  return true;
}

void ODL_TQUORPDF::SaveDocument(const std::string& path, bool final) {
  // The colour conversion of the document's objects runs before the document is written.
  colorMgt_->ConvertDocument();
  // The use marks start again: the preparation of the definitions' contents and of the pattern
  // store's paints marks the paints they use (the file carries them with their paints).
  // (The marks go to the paint-table paints the definitions' paints stand for as well.)
  PAINT_clear_used_marks();
  const int merging = OBJ_set_mark_paints_merging(1);
  if (procedures_) procedures_->PrepareForFlush();
  OBJ_set_mark_paints_merging(merging);
  // Those ink paints are what the stored definitions need on the following pages: the reset
  // document carries them over.
  std::vector<PAINT_HANDLE*> carried;
  KLIST_ITER marked;
  PTB_iter_marked_ink_paints(&marked);
  for (void* h = nullptr; KLIST_iter_next(&marked, &h);) carried.push_back(static_cast<PAINT_HANDLE*>(h));
  // The images by name hold definitions of the document the file takes away: they go before
  // its pages do.
  if (images_) images_->ClearNameList();
  SaveAndFlush(path);
  // The written originals belong to the document context the page file ends.
  if (images_) images_->OpiList().Clear();
  flushedFiles_.push_back(path);
  // An image still waiting for data goes into this file with what arrived; the marks are then
  // those of the carried paints again.
  if (images_) images_->CompletePending();
  PAINT_clear_used_marks();
  for (PAINT_HANDLE* h : carried)
    if (h->paint) h->paint->flags |= PAI_REFERENCED;
  if (KRN_current_document()) {
    if (GRS_write_file(path.c_str(), nullptr) != 1) ODLQUORPDF_Error(this, "ERROR-FILE %s NOT WRITTEN", path.c_str());
    // The reset drops the forms nothing places; those the builder's stores keep stay for the
    // following files.
    const KeepStoredDefinitions keep(*pathStore_, *procedures_);
    if (!final) {
      // The reset deletes the written pages: the form contents they place go back to the forms.
      std::vector<OBJ*> pages;
      for (OBJ* page = KRN_current_document()->first_child; page; page = page->next) pages.push_back(page);
      procedures_->TakePlacedContents(pages);
    }
    DOC_save_and_reset(final ? 1 : 0, carried);
  }
  // The saved pages leave the document: the next file begins with the next page, whose
  // geometry is the reset document's default again.
  if (pageState_) {
    pageState_->fileFirstPage = -1;
    pageState_->fileGeometryGiven = false;
  }
}

void ODL_TQUORPDF::EndJobPages() {
  if (!pageState_) pageState_ = std::make_unique<ODLQUORPDF_PageState>();
  // A job that wrote no file (its pages stay in the document, or a preview load) has its
  // objects converted here: a file written at the end was converted when it was saved.
  if (!FlushPages(false, true) && colorMgt_) colorMgt_->ConvertDocument();
  if (pageState_->pagesInJob == 0) ODLQUORPDF_Warning(this, "Page Not Found");
}

void ODL_TQUORPDF::FileMgrBeginJob() {
  if (!fileMgr_) fileMgr_ = std::make_unique<ODLQUORPDF_FileMgr>();
  ODLQUORPDF_Trace(this, kODLQUORPDF_FILEMGR, "FileMgr:BeginJob\n");
  fileMgr_->jobFiles.clear();
}

void ODL_TQUORPDF::FileMgrEndJob() {
  if (!fileMgr_) return;
  ODLQUORPDF_Trace(this, kODLQUORPDF_FILEMGR, "FileMgr:EndJob\n");
  // The job's validity is known only when its run has ended (RegisterValid): the files go then.
  if (validKnown_ && !fileMgr_->valid && !options_.keepImagesOnFail) DeleteAll(this, fileMgr_->jobFiles);
}

int32_t ODL_TQUORPDF::RegisterOutput(const char* name) {
  if (!fileMgr_) fileMgr_ = std::make_unique<ODLQUORPDF_FileMgr>();
  ++fileMgr_->outputCount;
  ODLQUORPDF_Trace(this, kODLQUORPDF_FILEMGR, "FileMgr:RegisterOutput %s = %d\n", name ? name : "",
                   fileMgr_->outputCount);
  fileMgr_->pageFiles.push_back(name ? name : "");
  return fileMgr_->outputCount;
}

void ODL_TQUORPDF::RegisterValid(int32_t valid) {
  if (!fileMgr_) fileMgr_ = std::make_unique<ODLQUORPDF_FileMgr>();
  ODLQUORPDF_Trace(this, kODLQUORPDF_FILEMGR, "FileMgr:RegisterValid : %d\n", valid);
  fileMgr_->valid = valid;
  validKnown_ = true;
  // The run has ended: a failed job leaves none of its files, also when its producer stopped
  // before ENDJOB (the files of the page it was drawing included), unless KEEP_IMAGES_ON_FAIL.
  if (!valid && !options_.keepImagesOnFail) {
    DeleteAll(this, fileMgr_->jobFiles);
    DeleteAll(this, fileMgr_->pageFiles);
  }
}

void ODL_TQUORPDF::RegisterComplete(int32_t n) {
  ODLQUORPDF_Trace(this, kODLQUORPDF_FILEMGR, "FileMgr:RegisterComplete %d\n", n);
}

void ODL_TQUORPDF::SaveAndFlush(const std::string& path) {
  if (!fileMgr_) fileMgr_ = std::make_unique<ODLQUORPDF_FileMgr>();
  ODLQUORPDF_Trace(this, kODLQUORPDF_FILEMGR, "FileMgr:SaveAndFlush %s\n", path.c_str());
  fileMgr_->jobFiles.push_back(path);
}
