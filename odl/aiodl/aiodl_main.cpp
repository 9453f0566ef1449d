// The main export: one job with one page for the active host document, its page size and
// boxes, the page translation and the NormPDF page clip, the start and end notifiers around the
// art walk, and the document's modified flag kept as it was.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "aiodl/aiodl_control.h"
#include "aiodl/aiodl_exportsuites.h"
#include "aiodl/aiodl_object.h"
#include "aiodl/aiodl_placed.h"
#include "aiodl/aiodl_remap.h"
#include "aiodl/odlp_aiclass.h"
#include "jobmeta/xmp_jobmeta.h"
#include "odl/odl_keys.h"
#include "reuse/pfs_path.h"
#include "vuro/array_baseclass.h"
#include "zrw_ailanguage.h"
#include "zrw_suites.h"
#include "zrw_utilities.h"

namespace {

constexpr const char* kSource = "aiodl_main";
constexpr int32_t kLevelCancel = 4;
constexpr const char* kNormPdfStarted = "QD NormPDF Export Started Notifier";
constexpr const char* kStarted = "QD ODLPAI Started Notifier";
constexpr const char* kEnded = "QD ODLPAI End Notifier";
constexpr const char* kTransparentTag = "VB_TransactionIsQUORTransparent";
// The page rectangle when neither the chosen source nor the active artboard gives one.
constexpr double kFallbackPage[4] = {0, 792, 595, 0};  // left, top, right, bottom

void Notify(const char* type, void* data) {
  if (sAINotifierSuite) sAINotifierSuite->Notify(type, data);
}

VURO_Object* Controller(ODL_TEnvironment* env) {
  return env ? static_cast<VURO_Object*>(env->Get(ODL_ENTRY_CONTROLLER)) : nullptr;
}

bool ActiveArtboard(double rect[4]) {
  AIRealRect bounds{};
  if (!sAIArtboardSuite || ZRW_GetActiveArtboardRect(&bounds) != kNoErr) return false;
  rect[0] = bounds.left;
  rect[1] = bounds.top;
  rect[2] = bounds.right;
  rect[3] = bounds.bottom;
  return true;
}

bool Empty(const double rect[4]) { return rect[2] <= rect[0] || rect[1] <= rect[3]; }

}  // namespace

void ODLPAI_CodeText(int32_t code, char out[16]) {
  if (code <= 0x20000000) {
    std::snprintf(out, 16, "%d", code);
    return;
  }
  const auto u = static_cast<uint32_t>(code);
  char c[4];
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<unsigned char>(u >> (24 - 8 * i));
    c[i] = byte < 32 ? ' ' : static_cast<char>(byte);
  }
  std::snprintf(out, 16, "'%c%c%c%c'", c[0], c[1], c[2], c[3]);
}

void ODLP_TAI::GetExportPageRect(double rect[4]) {
  if (trimForced_) {
    // The forced box is left, bottom, right, top.
    rect[0] = forcedTrim_[0];
    rect[1] = forcedTrim_[3];
    rect[2] = forcedTrim_[2];
    rect[3] = forcedTrim_[1];
    return;
  }
  bool found = false;
  switch (options_.bordersMode) {
    case 0:
      found = ActiveArtboard(rect);
      break;
    case 1: {
      AIRealRect art{};
      found = ZRW_GetDocumentArtBounds(&art, false, false);
      rect[0] = art.left;
      rect[1] = art.top;
      rect[2] = art.right;
      rect[3] = art.bottom;
      break;
    }
    case 2:
      found = ActiveArtboard(rect) && !Empty(rect);
      break;
    case 4:
      rect[0] = rect[1] = rect[2] = rect[3] = 0;
      found = true;
      break;
    case 3: {
      // The page of "BM Borders Margins Suite", when that plug-in is there.
      AIRealRect page{};
      found = ODLPAI_BordersMargins(&page, nullptr);
      rect[0] = page.left;
      rect[1] = page.top;
      rect[2] = page.right;
      rect[3] = page.bottom;
      break;
    }
    default:
      found = false;
      break;
  }
  if (found) return;
  if (ActiveArtboard(rect)) return;
  std::memcpy(rect, kFallbackPage, sizeof(kFallbackPage));
}

void ODLP_TAI::GetExportMargins(double margins[4]) {
  // Margins (left, top, right, bottom) come only with "BM Borders Margins Suite".
  margins[0] = margins[1] = margins[2] = margins[3] = 0;
  if (options_.bordersMode == 4 || !ODLPAI_HaveBordersMargins()) return;
  double box[4];
  GetExportPageRect(box);
  AIRealRect art{};
  if (options_.fitMargins && ZRW_GetDocumentArtBounds(&art, false, false)) {
    // How far the art reaches beyond the page on each side.
    margins[0] = std::max(0.0, box[0] - art.left);
    margins[1] = std::max(0.0, art.top - box[1]);
    margins[2] = std::max(0.0, art.right - box[2]);
    margins[3] = std::max(0.0, box[3] - art.bottom);
    return;
  }
  AIRealRect page{box[0], box[1], box[2], box[3]}, m{};
  if (!ODLPAI_BordersMargins(&page, &m)) return;
  margins[0] = m.left;
  margins[1] = m.top;
  margins[2] = m.right;
  margins[3] = m.bottom;
}

int32_t ODLP_TAI::ExportBoxes(double media[4]) {
  double page[4];
  double m[4];
  GetExportPageRect(page);
  GetExportMargins(m);
  const double w = page[2] - page[0];
  const double h = page[1] - page[3];
  const double mL = m[0], mT = m[1], mR = m[2], mB = m[3];
  if (RequestPageSize(mL + w + mR, mT + h + mB)) return ODLPAI_Code("!pgs");
  const double trim[4] = {0, 0, w, h};
  if (WriteBox("TrimBox", trim)) return ODLPAI_Code("!trm");
  const double box[4] = {0.0 - mL, 0.0 - mB, w + mR, h + mT};  // no negative zero without margins
  std::memcpy(media, box, sizeof(box));
  if (WriteBox("MediaBox", box)) return ODLPAI_Code("!meb");
  // Bleed, crop and art boxes come from "BM Borders Margins Suite" only; none without it. Each
  // is moved so that the page's lower-left corner is the origin.
  const struct {
    int32_t kind;
    const char* name;
  } optional[3] = {{4, "BleedBox"}, {8, "CropBox"}, {16, "ArtBox"}};
  for (const auto& o : optional) {
    AIRealRect r{};
    if (!GetExportPageBox(this, o.kind, &r)) continue;
    const double moved[4] = {r.left - page[0], r.bottom - page[3], r.right - page[0], r.top - page[3]};
    if (WriteBox(o.name, moved)) return ODLPAI_Code("!blb");
  }
  // The job ticket's page geometry: height, width, margins top, bottom, left, right.
  if (jobTicket_ && jobTicket_->Active()) {
    const double lengths[6] = {h, w, mT, mB, mL, mR};
    jobTicket_->AddPageBox(lengths);
  }
  return 0;
}

// The NormPDF page clip: a group the art walk ends, clipped even-odd to the media box.
void ODLP_TAI::ExportPageClip(const double media[4]) {
  ODL_TBase* out = Current();
  VURO_Object* params = VURO_New(VURO_DictClass());
  if (params) VURO_DiPutIntStringKey(params, 1, "VornPNQuorPC");
  out->JobStructure("BEGINGROUP", params, ODL_TYPE_OBJECT_GIVEN);
  LineartHints hints{};
  hints.consume = ODL_CONSUME_EO_CLIP;
  hints.reuse = ODL_REUSE_NEVER;
  out->ObjectLineart(0, 0, 0, &hints);
  out->Moveto(media[0], media[1]);
  out->Lineto(media[2], media[1]);
  out->Lineto(media[2], media[3]);
  out->Lineto(media[0], media[3]);
  out->ClosePath();
  out->EOClip();
}

int32_t ODLP_TAI::ExportPage(bool normPdf) {
  ODL_TBase* out = Current();
  int32_t one = 1;
  out->JobStructure("BEGINPAGE", &one, ODL_TYPE_INT);
  double media[4] = {0, 0, 0, 0};
  ExportBoxes(media);  // the page goes on whatever the consumer refused
  if (normPdf) ExportPageClip(media);
  double page[4];
  GetExportPageRect(page);
  const double left = page[0], bottom = page[3];
  notifierRecord_ = ODLPAI_NotifierRecord{56, 0, 1, 0, 0, 1, 0, 0};
  if (std::fabs(left) > 0.00001 || std::fabs(bottom) > 0.00001) {
    const double m[6] = {1, 0, 0, 1, -left, -bottom};
    out->Xfrm(m);
    pageTranslation_[0] = -left;
    pageTranslation_[1] = -bottom;
    if (ODLP_TAIEntry* entry = CurrentEntry()) {
      entry->translation[0] = -left;
      entry->translation[1] = -bottom;
    }
    notifierRecord_.x = left;
    notifierRecord_.y = bottom;
  }
  // The handler message of this page: the NormPDF destination folder and the dictionary
  // interface; the job flags start clear. (The link-remapping pipe and the XMP utility
  // interface join it once they are built.)
  handlerMessage_ = ODLPAI_NewHandlerMessage();
  handlerMessage_.copyLinkedDest = normPdf ? options_.copyLinkedDest : nullptr;
  handlerMessage_.dictSuite = ODLPAI_GetDictSuite();
  // The utility interface of the page: the placed-art handler's link remapping (the paths as they
  // are while there is none) and the page rectangle.
  // A new job: the links are remapped afresh with the options in force (copies made stay known).
  ODL_TBase* remap = PlacedHandler().GetRemapPipe(nullptr);
  if (auto* pipe = dynamic_cast<ODL_TPipeRemapImageLink*>(remap)) {
    pipe->Reset();
    pipe->Configure();
  }
  struct RemapHold {
    ODL_TBase* pipe;
    ~RemapHold() { ODL_ConsumerRelease(pipe); }
  } remapHold{remap};
  ODLPAI_XMPUtils_SuiteImp utilities(this, remap, remap ? ODLPAI_RemapLinkMapper : nullptr);
  handlerMessage_.xmpUtils = &utilities;
  // The message points at this page's interfaces only while the page runs, also when it ends by
  // an exception.
  struct PagePointers {
    ODLPAI_HandlerMessage& message;
    ~PagePointers() {
      message.xmpUtils = nullptr;
      message.xmp = nullptr;
      message.pieceInfoDict = nullptr;
    }
  } pagePointers{handlerMessage_};
  Notify(kStarted, &notifierRecord_);
  const int32_t result = ExportArtwork();
  char pending[8];
  if (result != 0 && !ControlAi::GetPendingError(Controller(env_), pending, sizeof(pending))) {
    char code[16];
    ODLPAI_CodeText(result, code);
    ODL_Report(env_, "ODLPAI", kSource, __LINE__, kLevelCancel, code,
               "Unspecified error %s occurred when traversing the artwork tree.", code);
  }
  if (options_.thumbnail) ExportPreview(true);
  if (options_.deviceThumbnail) ExportPreview(false);
  out->JobStructure("ENDPAGE", &one, ODL_TYPE_BOOLEAN);
  ExportJobTicket();
  Notify(kEnded, result == 0 ? &notifierRecord_ : nullptr);
  handlerMessage_.xmpUtils = nullptr;
  return result;
}

// The job's XMP: the ticket the collector gathered, extended by the XMP block handlers through
// the XMP interface, sent as "XMP" and, with "UPDATEAIDOCUMENTXMP", written into the document.
void ODLP_TAI::ExportJobTicket() {
  if (!jobTicket_ || !jobTicket_->Active()) return;
  ODLPAI_ColorConverter& colors = Colors();
  // Blend modes that do not keep white (10 to 15) mix all four process inks.
  if (colors.specialBlendCount > 0) jobTicket_->AddProcessInks();
  std::unique_ptr<XMPJobMeta> meta = jobTicket_->FinishJobTicket();
  if (!meta) return;
  ODLPAI_XMP_SuiteImp xmp(meta->SerializeNoWrapper());
  ODLPAI_DictHolder pieceInfo;
  handlerMessage_.xmp = &xmp;
  handlerMessage_.pieceInfoDict = &pieceInfo;
  // Neither outlives this call, whatever way it ends.
  struct TicketPointers {
    ODLPAI_HandlerMessage& message;
    ~TicketPointers() {
      message.xmp = nullptr;
      message.pieceInfoDict = nullptr;
    }
  } ticketPointers{handlerMessage_};
  if (ODLPAI_NotifierRegistry* registry = ODLPAI_GetNotifierRegistry())
    registry->CallXMPBlockHandlers(&handlerMessage_);
  handlerMessage_.xmp = nullptr;
  // What the handlers wrote; a packet the toolkit could not give back leaves the ticket as it was.
  const std::string& extended = xmp.Serialize();
  if (!extended.empty()) meta->ParseFromBuffer(extended);
  const bool updateDocument = options_.updateDocumentXmp != 0;
  if (!updateDocument) {
    const bool undetermined =
        colors.duoColorantCount > 0 || colors.nonSeparableWarnings > 0 || colors.specialBlendCount > 0;
    meta->WriteDrumvexVersion(undetermined ? "undetermined" : "700");
  }
  Current()->JobInfo("XMP", meta.get(), kVURO_Ptr);
  if (updateDocument && sAIDocumentSuite) sAIDocumentSuite->SetDocumentXMP(meta->SerializeNoWrapper().c_str());
  ExportPalette();
  handlerMessage_.pieceInfoDict = nullptr;
  if (pieceInfo.Container() && VURO_IsA(pieceInfo.Container(), "Dict"))
    Current()->JobInfo("DOCPIECEINFO", pieceInfo.TakeContainer(), ODL_TYPE_OBJECT_GIVEN);
}

namespace {

// A host name as a byte text of at most 127 bytes.
std::string ShortName(const ai::UnicodeString& name) {
  std::string text = name.as_UTF8();
  if (text.size() > 127) text.resize(127);
  return text;
}

void PutReals(ODLPAI_DICT_Suite* dict, ODLPAI_DictHolder* entry, const char* key, std::initializer_list<double> v) {
  ODLPAI_DictHolder* array = dict->GetArray(entry, key);
  if (!array) return;
  int32_t i = 0;
  for (double x : v) dict->SetRealAt(array, i++, x);
}

}  // namespace

// The document's swatches, in the document piece information, for the other exporter's mode.
void ODLP_TAI::ExportPalette() {
  if (options_.ndlMode == 0 || !handlerMessage_.pieceInfoDict || !sAISwatchListSuite) return;
  ODLPAI_DICT_Suite* dict = ODLPAI_GetDictSuite();
  ODLPAI_DictHolder* palette = dict->GetDict(handlerMessage_.pieceInfoDict, "vorn:Palette");
  ODLPAI_DictHolder* list = palette ? dict->GetArray(palette, "Palette") : nullptr;
  if (!list) return;
  AISwatchListRef swatches = nullptr;
  if (sAISwatchListSuite->GetSwatchList(nullptr, &swatches) != kNoErr || !swatches) return;
  const ASInt32 count = sAISwatchListSuite->CountSwatches(swatches);
  int32_t index = 0;
  for (ASInt32 n = 0; n < count; ++n) {
    AISwatchRef swatch = sAISwatchListSuite->GetNthSwatch(swatches, n);
    ai::UnicodeString name;
    AIColor color{};
    if (!swatch || sAISwatchListSuite->GetSwatchName(swatch, name) != kNoErr ||
        sAISwatchListSuite->GetAIColor(swatch, &color) != kNoErr)
      continue;
    if (color.kind == kGrayColor || color.kind == kFourColor) {
      ODLPAI_DictHolder* entry = dict->GetDictAt(list, index++);
      if (!entry) continue;
      dict->SetString(entry, "name", ShortName(name).c_str());
      if (color.kind == kGrayColor)
        PutReals(dict, entry, "cmyk", {0, 0, 0, color.c.g.gray});
      else
        PutReals(dict, entry, "cmyk", {color.c.f.cyan, color.c.f.magenta, color.c.f.yellow, color.c.f.black});
    } else if (color.kind == kCustomColor) {
      AICustomColor custom{};
      ai::UnicodeString customName;
      if (!sAICustomColorSuite || !color.c.c.color ||
          sAICustomColorSuite->GetCustomColor(color.c.c.color, &custom) != kNoErr ||
          sAICustomColorSuite->GetCustomColorName(color.c.c.color, customName) != kNoErr)
        continue;
      ODLPAI_DictHolder* entry = dict->GetDictAt(list, index++);
      if (!entry) continue;
      dict->SetString(entry, "name", ShortName(name).c_str());
      ODLPAI_DictHolder* spot = dict->GetDict(entry, "spot");
      if (!spot) continue;
      dict->SetString(spot, "name", ShortName(customName).c_str());
      if (custom.kind == kCustomFourColor)
        PutReals(dict, spot, "cmyk", {custom.c.f.cyan, custom.c.f.magenta, custom.c.f.yellow, custom.c.f.black});
      else if (custom.kind == kCustomThreeColor)
        PutReals(dict, spot, "rgb", {custom.c.rgb.red, custom.c.rgb.green, custom.c.rgb.blue});
      else if (custom.kind == kCustomLabColor)
        PutReals(dict, spot, "lab", {custom.c.lab.l, custom.c.lab.a, custom.c.lab.b});
    }
  }
}

int32_t ODLP_TAI::ExportArtwork() { return ExportLayers(this); }

int32_t ODLP_TAI::ExportMain() {
  ODL_TBase* out = Current();
  if (!out) return 0;
  const bool normPdf = options_.copyLinkedDest[0] != '\0';
  if (normPdf) Notify(kNormPdfStarted, nullptr);
  if (options_.ndlMode != 0 || options_.dummyConsumer) Option("MESSAGINGINTERFACE_MESSAGES", nullptr, kVURO_Ptr);
  // The label is translated here, so that every progress interface shows it in the user's language.
  if (progress_)
    static_cast<PDFExportMessagingInteface*>(progress_)->SetProgressLabel(
        QX_TranslateText(options_.progressLabel[0] ? options_.progressLabel : "Exporting artwork..."));
  if (options_.isQuorTransparent && sAIUndoSuite) sAIUndoSuite->SetTagOfCurrentTransaction(kTransparentTag, 1);
  AIBoolean modified = false;
  const bool haveModified = sAIDocumentSuite && sAIDocumentSuite->GetDocumentModified(&modified) == kNoErr;
  if (sAIContextSuite) {
    AIBoolean previous = false;
    sAIContextSuite->AllowAllChanges(true, &previous);
  }
  // The job ticket of this job; a ticket that cannot be begun leaves the job without one.
  try {
    JobTicket().BeginJobTicket(options_.updateDocumentXmp != 0, normPdf);
  } catch (...) {
    JobTicket().ResetJobTicket();
  }
  // Linked files are mapped with the system's current table of mounted and shared folders.
  if (MapLinkPaths() || options_.copyLinkedFile == 1) PFS_ShareList(true, nullptr, nullptr);
  int32_t result = 0;
  try {
    if (sAILegacyTextConversionSuite) {
      ASInt32 converted = 0;
      sAILegacyTextConversionSuite->ConvertAllToNative(&converted);
    }
    if (get1x1Sent_) *get1x1Sent_ = 0;
    out->JobStructure("BEGINJOB", nullptr, ODL_TYPE_NONE);
    VURO_Object* controller = Controller(env_);
    const int32_t stops = controller ? VURO_CtlGetCount(controller, 4) + VURO_CtlGetCount(controller, 5) : 0;
    if (stops == 0) result = ExportPage(normPdf);
    out->JobStructure("ENDJOB", nullptr, ODL_TYPE_NONE);
  } catch (...) {
    Notify(kEnded, nullptr);
    out->JobStructure("ENDJOB", nullptr, ODL_TYPE_NONE);
    result = ODLPAI_Code("EXCP");
  }
  if (haveModified) sAIDocumentSuite->SetDocumentModified(modified);
  return result;
}

void ODLP_TAI::RegisterPlacedMimeType(const char* path, const char* format) {
  if (!path || !format || !handlerMessage_.xmpUtils || !jobTicket_ || !jobTicket_->Active()) return;
  char mapped[1024] = {};
  handlerMessage_.xmpUtils->MapCopiedLinkPath(path, mapped, sizeof mapped);
  if (!mapped[0]) return;
  static const struct {
    const char* format;
    const char* mime;
  } kTypes[] = {{"TIFF", "image/tiff"}, {"PSD", "image/psd"},     {"EPS", "image/eps"},    {"DCS", "image/dcs"},
                {"JPEG", "image/jpeg"}, {"QX_CT", "image/QX_CT"}, {"QX_LP", "image/QX_LP"}};
  for (const auto& t : kTypes)
    if (std::strcmp(format, t.format) == 0) {
      jobTicket_->AddImage(mapped, t.mime, 1);
      return;
    }
}
