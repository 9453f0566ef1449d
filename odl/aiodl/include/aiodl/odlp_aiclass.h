// ODLP_TAI: the producer that exports the active host document as a graphics stream. A client
// makes it through ODLP_TAI_New on an environment, sets its options by name and runs it into a
// consumer (or the head of a chain). Run puts the optional exporter pipes in front of the
// consumer, opens the run, calls the main export and closes the run; every part of the export
// writes to the current consumer, the top of the exporter's consumer stack.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aiodl/aiodl_color.h"
#include "aiodl/aiodl_exportsuites.h"
#include "aiodl/aiodl_messaging.h"
#include "odl/odlp_baseclass.h"
#include "qxhost/ai_types.h"

class ODLP_TAI;
class ODLPAI_JobTicketCollector;
class AIODLPlacedHandler;
class TextFontCache;
using ODLPAI_GradientSplitCache = std::map<AIGradientHandle, std::pair<AIGradientHandle, AIGradientHandle>>;
struct ODLPAI_ImageNameTable;
struct ODLPAI_RepeatState;

// The record of the start and end notifiers ("QD ODLPAI Started Notifier", "QD ODLPAI End
// Notifier"); other plug-ins read it, so its layout is fixed: the matrix that maps exported page
// coordinates back to host coordinates.
struct ODLPAI_NotifierRecord {
  int32_t size;  // 56
  int32_t zero;
  double a, b, c, d;
  double x, y;  // the page origin the page translation moved to 0, else 0
};
static_assert(sizeof(ODLPAI_NotifierRecord) == 56, "the notifier record is 56 bytes");

// Result codes of the exporter's operations: four characters packed into the integer.
constexpr int32_t ODLPAI_Code(const char (&text)[5]) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(text[3])));
}
// The text of a result code for messages: its decimal number up to 0x20000000, else its four
// characters in single quotes (a byte below 32 shown as a blank). out holds 16 bytes.
void ODLPAI_CodeText(int32_t code, char out[16]);

// The preview record and its channels are the stream's job preview ("PREVIEW").
using ODLPAI_PreviewChannel = ODL_PreviewChannel;
using ODLPAI_PreviewRecord = ODL_PreviewRecord;
// One entry of the consumer stack: the consumer it holds (one reference) and the page
// translation the main export writes into the current entry.
struct ODLP_TAIEntry {
  ODL_TBase* consumer = nullptr;
  double translation[2] = {0, 0};
};

// The rewrite of a linked file's path: machine name, local share, server share.
struct LinkPathMapEntry {
  std::string machineName;
  std::string localShare;
  std::string serverShare;
};

// The storage of the option table (text options are fixed arrays including their zero).
struct ODLP_TAIOptions {
  int32_t embedded;
  int32_t copyLinkedFile;
  char copyLinkedDest[4096];
  int32_t skipObjectMetadata;
  int32_t embedPreview;
  int32_t fitMargins;
  int32_t bordersMode;
  int32_t ignorePageBoxes;
  int32_t outlineText;
  int32_t send1x1Rasters;
  int32_t updateDocumentXmp;
  int32_t dummyConsumer;
  char progressLabel[64];
  int32_t exportHiddenObjects;
  int32_t thumbnail;
  int32_t deviceThumbnail;
  int32_t embedWithLinkInfo;
  int32_t keepSelection;
  int32_t tagTrapLayer;
  int32_t expandPatterns;
  int32_t contourizeBitmaps;
  int32_t prepareRastersForWup;
  int32_t processShading;
  int32_t ndlMode;
  int32_t rasterizeBlends;
  int32_t isQuorTransparent;
};

// The pipes Run can put in front of the consumer, in the order they are linked (the first is
// nearest the consumer).
enum ODLP_TAIPipe : int { kODLPAI_ExpandPattern = 0, kODLPAI_ContourizeBitmap = 1, kODLPAI_Raster2Bitmap = 2 };
// Makes a new pipe with one reference on env (lent). The exporter pipes register their makers
// here; a pipe whose maker is not registered is reported and left out of the chain.
typedef ODL_TBase* (*ODLP_TAIPipeMaker)(ODL_TEnvironment* env);
void ODLP_TAI_RegisterPipe(ODLP_TAIPipe pipe, ODLP_TAIPipeMaker maker);

class ODLP_TAI : public ODLP_TBase {
 public:
  explicit ODLP_TAI(ODL_TEnvironment* env);  // env handed over, may be null
  ~ODLP_TAI() override;

  void Reset() override;
  const char* ClassName() const override { return "ODLP_TAI"; }
  const char* Version() const override { return "1.0"; }
  int32_t Option(const char* name, const void* value, int32_t type) override;
  void Run(ODL_TBase* component) override;

  // The consumer stack.
  void PushConsumer(ODL_TBase* consumer);  // consumer handed over
  void PopConsumer();
  void ClearConsumers();
  // The entry's consumer with one more reference (null entry: null).
  static ODL_TBase* EntryConsumer(const ODLP_TAIEntry* entry);
  // The consumer every operation of the export goes to (not counted), or null outside a run.
  ODL_TBase* Current() const { return current_; }
  ODLP_TAIEntry* CurrentEntry() { return stack_.empty() ? nullptr : &stack_.back(); }
  size_t StackDepth() const { return stack_.size(); }
  // The state tracker: a halftone defined on the current consumer at the current level, to be
  // flushed when that level's consumer is popped.
  void TrackHalftone(uint32_t halftone);

  // Other names of the consumer stack.
  void PushOutput(ODL_TBase* consumer) { PushConsumer(consumer); }
  void PopOutput() { PopConsumer(); }
  void SwitchConsumer(ODL_TBase* consumer) { PushConsumer(consumer); }
  void RestoreConsumer() { PopConsumer(); }

  const ODLP_TAIOptions& Options() const { return options_; }
  bool TrimBoxForced() const { return trimForced_; }
  const double* ForcedTrimBox() const { return forcedTrim_; }
  bool MapLinkPaths() const { return mapLinkPaths_ != 0; }
  const std::vector<LinkPathMapEntry>& LinkPathMap() const { return linkPaths_; }
  uint8_t* Get1x1RastersSent() const { return get1x1Sent_; }
  void* ProgressInterface() const { return progress_; }
  void* MessageInterface() const { return messages_; }
  // The exporter's own messaging interface (the default of both options) and its progress
  // tracker, which reports through the progress interface in force.
  ODLPAI_MessagingInteface* OwnMessaging() const { return ownMessaging_.get(); }
  ODLPAI_ProgressTracker& ProgressTracker() { return tracker_; }
  const double* PageTranslation() const { return pageTranslation_; }

  // Reports through the environment's controller with this class and the source name.
  void Report(const char* source, int32_t line, int32_t level, const char* code, const char* format, ...);

  // The main export of the active host document into the current consumer; 0 on success,
  // else a four-character result code.
  virtual int32_t ExportMain();
  // Writes the page size and the page boxes; media receives the media box (lower-left x and y,
  // upper-right x and y). 0, or '!pgs', '!trm', '!meb', '!blb' at the first refusal.
  int32_t ExportBoxes(double media[4]);
  // The page rectangle (left, top, right, bottom, host coordinates) and the margins (left, top,
  // right, bottom) of this export.
  void GetExportPageRect(double rect[4]);
  // Lists a placed file in the job ticket with the MIME type of its detected format ("TIFF",
  // "PSD", "EPS", "DCS", "JPEG", "QX_CT", "QX_LP"; other formats are not listed), under the path
  // the export refers to it by. Only while a page is exported.
  void RegisterPlacedMimeType(const char* path, const char* format);
  void GetExportMargins(double margins[4]);
  // The art walk of the document into the current consumer; its result code.
  virtual int32_t ExportArtwork();
  // Sends the document's preview as "PREVIEW": the RGB thumbnail (rgb) or the thumbnail in the
  // document's inks. Nothing is sent when the host gives no raster or one of 1536 pixels or more.
  void ExportPreview(bool rgb);
  // The channels of the last device thumbnail (kept until the next reset).
  size_t ProcessInkCount() const { return processInks_.size(); }
  const ODLPAI_PreviewChannel* ProcessInks() const { return processInks_.empty() ? nullptr : &processInks_[0]; }
  const ODLPAI_NotifierRecord& NotifierRecord() const { return notifierRecord_; }
  // The message the notifier suite's handlers get during the page.
  ODLPAI_HandlerMessage& HandlerMessage() { return handlerMessage_; }
  // The colour converter every painted object goes through.
  ODLPAI_ColorConverter& Colors() { return *colors_; }
  // The clips the art walk opened and has to pop (the path export adds one per clip).
  int32_t openClips = 0;
  // The art walk's state. The paint mode of paths (0 as the style says, 1 fill, 2 stroke, 3
  // clip), set by the group export.
  int32_t paintMode = 0;
  // Which source art the current art stands for: kind 2 the result art of plug-in art, kind 3
  // an art exported in place of another (replacement, styled art, substitute).
  struct ArtOrigin {
    AIArtHandle art;
    int32_t kind;
  };
  std::vector<ArtOrigin> artOrigins;
  // Styled art -> the art whose style produced it, while it is exported in its place; every art
  // of a replacement tree -> the art it replaces.
  std::map<AIArtHandle, AIArtHandle> styledArtMap, replacementMap;
  // The current layer's top group carries a layer type (read by the colour writer).
  bool layerTypeFlag = false;
  // The NormPDF export ("COPYLINKEDDEST" set).
  bool NormalisedMode() const { return options_.copyLinkedDest[0] != '\0'; }
  // The job-ticket collector of this exporter.
  ODLPAI_JobTicketCollector& JobTicket();
  // The split of transparent gradients: source gradient -> its opaque colour gradient and grey
  // opacity gradient, made once and kept for the whole export.
  ODLPAI_GradientSplitCache& GradientSplits() { return gradientSplits_; }
  // The text font cache: encodings and host font numbers, emptied on every reset.
  TextFontCache& FontCache();
  // The placed-art handler of this exporter (reset with it).
  AIODLPlacedHandler& PlacedHandler();
  // The names of the embedded rasters exported since the last reset.
  ODLPAI_ImageNameTable& ImageNames();
  // The pattern and symbol caches and the symbol matrix stack; emptied when a run starts, since
  // the procedures they name belong to the consumer of one run.
  ODLPAI_RepeatState& Repeats();
  // The halftones the colour writer defined on the page, flushed when the art walk ends.
  void FlushPageHalftones();
  // ADAPTER (colour conversion): the paint of a path's fill or stroke with the art's
  // transparency and the paint's overprint, from its path style or (styled) its art style; the
  // colour converter gives it. Nothing is sent until then.
  virtual void ApplyPathPaint(AIArtHandle art, const AIPathStyle& style, bool fill, bool styled);

 protected:
  ODLP_TAIOptions options_;
  double pageTranslation_[2] = {0, 0};
  ODLPAI_NotifierRecord notifierRecord_ = {56, 0, 1, 0, 0, 1, 0, 0};

 private:
  void SetDefaults();
  int32_t ExportPage(bool normPdf);
  // The job's XMP phase after the page: the ticket, the XMP block handlers, "XMP", the
  // document's XMP, the palette and the document piece information.
  void ExportJobTicket();
  // The document's swatches into the piece information of the XMP phase ("NDLMODE" only).
  void ExportPalette();
  void ExportPageClip(const double media[4]);
  void ReadForcedTrimBox(VURO_Object* array);

  std::deque<ODLP_TAIEntry> stack_;
  std::vector<std::vector<uint32_t>> halftoneLevels_;
  ODL_TBase* current_ = nullptr;
  bool trimForced_ = false;
  bool inkSuiteHeld_ = false;        // this exporter holds the process-wide "QD Ink Suite" slot
  bool opiSettingHeld_ = false;      // ... and the "ODLPAI OPISetting Suite" slot
  bool bordersMarginsHeld_ = false;  // ... and the "BM Borders Margins Suite" slot
  uint32_t optionalSuitesHeld_ = 0;  // ... and these optional host suites' slots (bit i: the i-th)
  double forcedTrim_[4] = {0, 0, 0, 0};
  int32_t mapLinkPaths_ = 0;
  std::vector<LinkPathMapEntry> linkPaths_;
  uint8_t* get1x1Sent_ = nullptr;
  void* progress_ = nullptr;
  void* messages_ = nullptr;
  std::unique_ptr<ODLPAI_MessagingInteface> ownMessaging_;
  ODLPAI_ProgressTracker tracker_;
  ODLPAI_HandlerMessage handlerMessage_ = ODLPAI_NewHandlerMessage();
  std::unique_ptr<ODLPAI_ColorConverter> colors_ = std::make_unique<ODLPAI_ColorConverter>(this);
  std::unique_ptr<ODLPAI_JobTicketCollector> jobTicket_;
  std::unique_ptr<TextFontCache> fontCache_;
  ODLPAI_GradientSplitCache gradientSplits_;
  std::unique_ptr<AIODLPlacedHandler> placed_;
  std::unique_ptr<ODLPAI_ImageNameTable> imageNames_;
  std::unique_ptr<ODLPAI_RepeatState> repeats_;
  // The device thumbnail's channels and the texts they point to.
  std::vector<ODLPAI_PreviewChannel> processInks_;
  std::deque<std::string> processInkTexts_;
};

// The exporter's factory: a new ODLP_TAI with one reference on env (handed over).
ODLP_TBase* ODLP_TAI_New(ODL_TEnvironment* env);
inline ODLP_TBase* ODLP_TAI_Create(ODL_TEnvironment* env) { return ODLP_TAI_New(env); }
// The consumer stack under its function names.
inline void ODLP_TAI_PushConsumer(ODLP_TAI* exporter, ODL_TBase* consumer) { exporter->PushConsumer(consumer); }
inline void ODLP_TAI_PopConsumer(ODLP_TAI* exporter) { exporter->PopConsumer(); }
inline void ODLP_TAI_ClearConsumers(ODLP_TAI* exporter) { exporter->ClearConsumers(); }
inline ODL_TBase* ODLP_TAI_EntryConsumer(const ODLP_TAIEntry* entry) { return ODLP_TAI::EntryConsumer(entry); }
