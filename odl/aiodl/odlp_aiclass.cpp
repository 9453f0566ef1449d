// The exporter object: its option table, construction and reset, and the run frame (the
// consumer stack and Run with its optional pipes).
#include "aiodl/odlp_aiclass.h"
#include "aiodl/aiodl_pipes.h"

#include "aiodl/aiodl_control.h"
#include "aiodl/aiodl_text.h"
#include "aiodl/aiodl_fontcache.h"
#include "aiodl/aiodl_fo.h"
#include "aiodl/aiodl_mesh.h"
#include "aiodl/aiodl_pattern.h"
#include "aiodl/aiodl_object.h"
#include "aiodl/aiodl_placed.h"
#include "aiodl/aiodl_raster.h"
#include "aiodl/aiodl_remap.h"
#include "aiodl/aiodl_suites.h"
#include "aiodl/bm_borders_margins.h"

#include <cstdarg>
#include <cstddef>
#include <cstring>

#include "ZRInkSuite.h"
#include "odl/odl_keys.h"
#include "odl/odl_pipeclass.h"
#include "odl/odl_types.h"
#include "vuro/array_baseclass.h"
#include "vuro/vuro.h"
#include "zrw_suites.h"

namespace {

constexpr const char* kSource = "odlp_aiclass";
constexpr int32_t kLevelWarn = 2;
constexpr int32_t kLevelCancel = 4;

#define QX_AI_BOOL(name, field) \
  { name, kVURO_Boolean, 0, offsetof(ODLP_TAIOptions, field), 4, 0, 0, 0 }
#define QX_AI_INT(name, field, lower, upper) \
  { name, kVURO_Integer, 0, offsetof(ODLP_TAIOptions, field), 4, 0, lower, upper }
#define QX_AI_TEXT(name, field)                                                                                        \
  {                                                                                                                    \
    name, kVURO_StringCopy, 0, offsetof(ODLP_TAIOptions, field), static_cast<int16_t>(sizeof(ODLP_TAIOptions::field)), \
        0, 0, sizeof(ODLP_TAIOptions::field) - 1                                                                       \
  }

static_assert(sizeof(ODLP_TAIOptions) < 65536, "option offsets are 16-bit");

const VURO_Option kOptions[] = {
    QX_AI_BOOL("EMBEDDED", embedded),
    QX_AI_BOOL("COPYLINKEDFILE", copyLinkedFile),
    QX_AI_TEXT("COPYLINKEDDEST", copyLinkedDest),
    QX_AI_BOOL("SKIPOBJECTMETADATA", skipObjectMetadata),
    QX_AI_BOOL("EMBEDPREVIEW", embedPreview),
    QX_AI_BOOL("FITMARGINS", fitMargins),
    QX_AI_INT("BORDERSMODE", bordersMode, 0, 4),
    QX_AI_BOOL("IGNOREPAGEBOXES", ignorePageBoxes),
    QX_AI_BOOL("OUTLINETEXT", outlineText),
    QX_AI_BOOL("SEND1x1RASTERS", send1x1Rasters),
    QX_AI_BOOL("UPDATEAIDOCUMENTXMP", updateDocumentXmp),
    QX_AI_BOOL("DUMMYCONSUMER", dummyConsumer),
    QX_AI_TEXT("PROGRESSLABEL", progressLabel),
    QX_AI_BOOL("ExportHiddenObjects", exportHiddenObjects),
    QX_AI_BOOL("THUMBNAIL", thumbnail),
    QX_AI_BOOL("DEVICENTHUMBNAIL", deviceThumbnail),
    QX_AI_BOOL("EmbedWithLinkInfo", embedWithLinkInfo),
    QX_AI_BOOL("KEEPSELECTION", keepSelection),
    QX_AI_BOOL("TAGTRAPLAYER", tagTrapLayer),
    QX_AI_BOOL("EXPANDPATTERNS", expandPatterns),
    QX_AI_BOOL("CONTOURIZEBITMAPS", contourizeBitmaps),
    QX_AI_BOOL("PREPARERASTERSFORWUP", prepareRastersForWup),
    QX_AI_BOOL("PROCESSSHADING", processShading),
    QX_AI_INT("NDLMODE", ndlMode, 0, 255),
    QX_AI_INT("RASTERIZEBLENDS", rasterizeBlends, 0, 1000),
    QX_AI_BOOL("ISQUORTRANSPARENT", isQuorTransparent),
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};

#undef QX_AI_BOOL
#undef QX_AI_INT
#undef QX_AI_TEXT

// The exporter's own pipes, unless a maker of another is registered.
ODLP_TAIPipeMaker gPipeMakers[3] = {ODL_TPipeExpandPattern_Create, ODL_TPipeContourizeBitmap_Create,
                                    ODL_TPipeRaster2Bitmap_Create};
constexpr const char* kPipeNames[3] = {"ODL_TPipeExpandPattern", "ODL_TPipeContourizeBitmap", "ODL_TPipeRaster2Bitmap"};

bool Named(const char* name, const char* want) { return name && std::strcmp(name, want) == 0; }

void SetBool(ODLP_TAI* exporter, const char* name, int32_t value) { exporter->Option(name, &value, kVURO_Boolean); }

// The ink manager's suite, held in one slot for the process while an exporter lives (the slot
// counts its exporters; each acquisition is released with the name and version it was made with).
const ZR_InkSuite* gInkSuiteSlot = nullptr;
int32_t gInkSuiteHolders = 0;

bool HoldInkSuite() {
  if (!sSPBasicSuite) return false;
  const void* block = nullptr;
  if (sSPBasicSuite->AcquireSuite(kQDInkSuite, kQDInkSuiteVersion, &block) != kNoErr || !block) return false;
  gInkSuiteSlot = static_cast<const ZR_InkSuite*>(block);
  ++gInkSuiteHolders;
  // The document's ink list is brought up to date before any export.
  if (gInkSuiteSlot->UpdateInkList) gInkSuiteSlot->UpdateInkList(nullptr, false, false);
  return true;
}

void ReleaseInkSuite() {
  if (gInkSuiteHolders == 0) return;
  if (sSPBasicSuite) sSPBasicSuite->ReleaseSuite(kQDInkSuite, kQDInkSuiteVersion);
  if (--gInkSuiteHolders == 0) gInkSuiteSlot = nullptr;
}

// The outside suites the exporter uses when present, each in one process-wide slot counting the
// exporters that hold it.
struct OutsideSuiteSlot {
  const char* name;
  int32_t version;
  const void* block = nullptr;
  int32_t holders = 0;
};
OutsideSuiteSlot gOPISettingSlot{kODLPAI_OPISettingSuite, kODLPAI_OPISettingSuiteVersion};
OutsideSuiteSlot gBordersMarginsSlot{kBMBordersMarginsSuite, kBMBordersMarginsSuiteVersion};

bool HoldOutsideSuite(OutsideSuiteSlot& slot) {
  const void* block = nullptr;
  if (!sSPBasicSuite || sSPBasicSuite->AcquireSuite(slot.name, slot.version, &block) != kNoErr || !block) return false;
  slot.block = block;
  ++slot.holders;
  return true;
}

void ReleaseOutsideSuite(OutsideSuiteSlot& slot) {
  if (slot.holders == 0) return;
  if (sSPBasicSuite) sSPBasicSuite->ReleaseSuite(slot.name, slot.version);
  if (--slot.holders == 0) slot.block = nullptr;
}

// The optional host suites, one slot each, in the order of their list.
OutsideSuiteSlot* OptionalSlots() {
  static OutsideSuiteSlot slots[kODLPAI_OptionalHostSuiteCount] = {
      {kODLPAI_OptionalHostSuites[0].name, kODLPAI_OptionalHostSuites[0].version},
      {kODLPAI_OptionalHostSuites[1].name, kODLPAI_OptionalHostSuites[1].version},
      {kODLPAI_OptionalHostSuites[2].name, kODLPAI_OptionalHostSuites[2].version}};
  return slots;
}

}  // namespace

const void* ODLPAI_HeldOptionalHostSuite(const char* name) {
  if (!name) return nullptr;
  for (size_t i = 0; i < kODLPAI_OptionalHostSuiteCount; ++i)
    if (std::strcmp(OptionalSlots()[i].name, name) == 0) return OptionalSlots()[i].block;
  return nullptr;
}

const ODLPAI_OPISettingSuite* ODLPAI_HeldOPISettingSuite() {
  return static_cast<const ODLPAI_OPISettingSuite*>(gOPISettingSlot.block);
}

const BMBordersMarginsSuite* ODLPAI_HeldBordersMarginsSuite() {
  return static_cast<const BMBordersMarginsSuite*>(gBordersMarginsSlot.block);
}

void ODLP_TAI_RegisterPipe(ODLP_TAIPipe pipe, ODLP_TAIPipeMaker maker) {
  if (pipe >= kODLPAI_ExpandPattern && pipe <= kODLPAI_Raster2Bitmap) gPipeMakers[pipe] = maker;
}

ODLP_TAI::ODLP_TAI(ODL_TEnvironment* env) : ODLP_TBase(env) {
  fontCache_.reset(CreateFontCache());
  inkSuiteHeld_ = HoldInkSuite();
  opiSettingHeld_ = HoldOutsideSuite(gOPISettingSlot);
  bordersMarginsHeld_ = HoldOutsideSuite(gBordersMarginsSlot);
  for (size_t i = 0; i < kODLPAI_OptionalHostSuiteCount; ++i)
    if (HoldOutsideSuite(OptionalSlots()[i])) optionalSuitesHeld_ |= 1u << i;
  SetDefaults();
  const int32_t bordersMode = 3;
  Option("BORDERSMODE", &bordersMode, kVURO_Integer);
  // Every exporter registers with the message centre and reports progress through the host
  // until a client gives other interfaces.
  ownMessaging_ = std::make_unique<ODLPAI_MessagingInteface>();
  PDFExportMessagingInteface* own = ownMessaging_.get();
  Option("MESSAGINGINTERFACE_PROGRESS", own, kVURO_Ptr);
  Option("MESSAGINGINTERFACE_MESSAGES", own, kVURO_Ptr);
  // Placed art goes to the placed-art handler of the exporter that meets it; its images' links
  // are remapped by the link-remapping pipe.
  ODLPAI_InstallRemapPipe();
  ODLPAI_SetArtExporter(kPlacedArt, [](ODLP_TAI* exporter, AIArtHandle art, VURO_Object* privateDictionary) {
    if (privateDictionary) VURO_Destruct(privateDictionary);
    return exporter->PlacedHandler().PlaceArt(art);
  });
  ODLPAI_InstallRasterExporters();
  ODLPAI_InstallTextExporters();
  ODLPAI_InstallMeshExporter();
  ODLPAI_InstallRepeatExporters();
  ODLPAI_InstallForeignExporter();
}

ODLPAI_RepeatState& ODLP_TAI::Repeats() {
  if (!repeats_) repeats_ = std::make_unique<ODLPAI_RepeatState>();
  return *repeats_;
}

ODLPAI_ImageNameTable& ODLP_TAI::ImageNames() {
  if (!imageNames_) imageNames_ = std::make_unique<ODLPAI_ImageNameTable>();
  return *imageNames_;
}

AIODLPlacedHandler& ODLP_TAI::PlacedHandler() {
  if (!placed_) placed_ = std::make_unique<AIODLPlacedHandler>(this);
  return *placed_;
}

ODLP_TAI::~ODLP_TAI() {
  // The environment's controller may outlive the exporter: it keeps no interface of the exporter's own.
  if (messages_ && messages_ == static_cast<PDFExportMessagingInteface*>(ownMessaging_.get()))
    Option("MESSAGINGINTERFACE_MESSAGES", nullptr, kVURO_Ptr);
  ODLP_TAI::Reset();
  if (inkSuiteHeld_) ReleaseInkSuite();
  if (opiSettingHeld_) ReleaseOutsideSuite(gOPISettingSlot);
  if (bordersMarginsHeld_) ReleaseOutsideSuite(gBordersMarginsSlot);
  for (size_t i = 0; i < kODLPAI_OptionalHostSuiteCount; ++i)
    if (optionalSuitesHeld_ & (1u << i)) ReleaseOutsideSuite(OptionalSlots()[i]);
  ClearConsumers();
  linkPaths_.clear();
  DestroyFontCache(fontCache_.release());
}

void ODLP_TAI::SetDefaults() {
  std::memset(&options_, 0, sizeof(options_));
  options_.embedded = 1;
  options_.tagTrapLayer = 1;
  options_.isQuorTransparent = 1;
  get1x1Sent_ = nullptr;
}

void ODLP_TAI::Reset() {
  ClearConsumers();
  SetDefaults();
  pageTranslation_[0] = pageTranslation_[1] = 0;
  SetBool(this, "EMBEDDED", 1);
  SetBool(this, "SEND1x1RASTERS", 0);
  SetBool(this, "SKIPOBJECTMETADATA", 0);
  const int32_t bordersMode = 3;
  Option("BORDERSMODE", &bordersMode, kVURO_Integer);
  SetBool(this, "UPDATEAIDOCUMENTXMP", 0);
  SetBool(this, "ExportHiddenObjects", 0);
  trimForced_ = false;
  // The switch is per job; the map itself stays (setting the switch empties it anyway).
  mapLinkPaths_ = 0;
  // Art registered as standing for other art belongs to the job that registered it.
  replacementMap.clear();
  // A job parses its fonts afresh: a font may have changed in the host since the last one.
  if (fontCache_) fontCache_->Free();
  if (placed_) placed_->Reset();
  if (imageNames_) imageNames_->Clear();
  // A ticket left open by a job that ended early is not carried into the next one.
  if (jobTicket_) jobTicket_->ResetJobTicket();
  processInks_.clear();
  processInkTexts_.clear();
  ODLP_TBase::Reset();
}

void ODLP_TAI::Report(const char* source, int32_t line, int32_t level, const char* code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ODL_VReport(env_, ClassName(), source, line, level, code, format, args);
  va_end(args);
}

void ODLP_TAI::ReadForcedTrimBox(VURO_Object* array) {
  trimForced_ = true;
  for (int32_t i = 0; i < 4; ++i) {
    void* value = nullptr;
    int32_t kind = kVURO_Null;
    double number = 0;
    if (VURO_ArGetAt(array, &value, &kind, i) != 0 || !value) {
      Report(kSource, __LINE__, kLevelCancel, "AIOPTOOR", "Failed to get element number %d from array", i);
    } else if (kind == kVURO_Integer) {
      number = *static_cast<const int32_t*>(value);
    } else if (kind == kVURO_Double) {
      number = *static_cast<const double*>(value);
    } else {
      Report(kSource, __LINE__, kLevelCancel, "AIOPTOOR", "Array read error");
    }
    forcedTrim_[i] = number;
  }
}

int32_t ODLP_TAI::Option(const char* name, const void* value, int32_t type) {
  if (!name) return 0;
  if (Named(name, "MapLinkPaths") && type == kVURO_Boolean) {
    linkPaths_.clear();
    mapLinkPaths_ = value && *static_cast<const int32_t*>(value) != 0;
    return 0;
  }
  if (Named(name, "AddMap_MachineName") && type == kVURO_StringCopy) {
    linkPaths_.push_back({value ? static_cast<const char*>(value) : "", "", ""});
    return 0;
  }
  // A share before any machine name has no entry to go to and is dropped.
  if (Named(name, "AddMap_LocalShare") && type == kVURO_StringCopy) {
    if (!linkPaths_.empty()) linkPaths_.back().localShare = value ? static_cast<const char*>(value) : "";
    return 0;
  }
  if (Named(name, "AddMap_ServerShare") && type == kVURO_StringCopy) {
    if (!linkPaths_.empty()) linkPaths_.back().serverShare = value ? static_cast<const char*>(value) : "";
    return 0;
  }
  if (Named(name, "GET1x1RASTERSSENT") && type == kVURO_Ptr) {
    get1x1Sent_ = static_cast<uint8_t*>(const_cast<void*>(value));
    return 0;
  }
  if (Named(name, "MESSAGINGINTERFACE_PROGRESS") && type == kVURO_Ptr) {
    progress_ = const_cast<void*>(value);
    tracker_.SetProgressInterface(static_cast<PDFExportMessagingInteface*>(progress_));
    return 0;
  }
  if (Named(name, "MESSAGINGINTERFACE_MESSAGES") && type == kVURO_Ptr) {
    messages_ = const_cast<void*>(value);
    // Installed on the controller too; none switches the exporter's messages off.
    if (auto* controller = env_ ? static_cast<VURO_Object*>(env_->Get(ODL_ENTRY_CONTROLLER)) : nullptr)
      ControlAi::SetMessagingInterface(controller, static_cast<PDFExportMessagingInteface*>(messages_));
    return 0;
  }
  if (Named(name, "ForceTrimBox") && (type == kVURO_Object || type == kVURO_ObjectCopy)) {
    auto* object = static_cast<VURO_Object*>(const_cast<void*>(value));
    if (!object || !VURO_IsA(object, "Array")) {
      // Ignored; an object handed over is not kept, so it is released here.
      if (object && type == kVURO_ObjectCopy) ODL_DisposeTypedValue(object, type);
      return 0;
    }
    ReadForcedTrimBox(object);
    // Goes on to the table, which does not hold it: the base disposes of a handed-over array.
  }
  const auto* entry = static_cast<const VURO_Option*>(VURO_OptLookup(name, kOptions, sizeof(VURO_Option)));
  ODLP_TAIOptions updated = options_;
  const int result = VURO_SetTypedField(ClassName(), kOptions, &updated, name, value, type);
  if (result == 1) return ODLP_TBase::Option(name, value, type);
  if (result == 0 || result == 2) {
    // Kind none clears a text option.
    if (type == kVURO_Null && entry && entry->kind == kVURO_StringCopy)
      reinterpret_cast<char*>(&updated)[entry->position] = '\0';
    options_ = updated;
  }
  if (result == 2) Report(kSource, __LINE__, kLevelWarn, "AIOPTOOR", "Value of option <%s> out of range", name);
  if (result == 3) Report(kSource, __LINE__, kLevelWarn, "AIOPTOOB", "Value of option <%s> out of bounds", name);
  if (result == 4) Report(kSource, __LINE__, kLevelWarn, "AIOPTMSM", "Type of option <%s> mismatch", name);
  return 0;
}

// The consumer stack.

void ODLP_TAI::PushConsumer(ODL_TBase* consumer) {
  stack_.push_back(ODLP_TAIEntry{consumer, {0, 0}});
  ODL_ConsumerRelease(current_);
  current_ = ODL_ConsumerAddRef(consumer);
  halftoneLevels_.emplace_back();
}

void ODLP_TAI::TrackHalftone(uint32_t halftone) {
  if (!halftoneLevels_.empty()) halftoneLevels_.back().push_back(halftone);
}

void ODLP_TAI::PopConsumer() {
  if (!halftoneLevels_.empty()) {
    std::vector<uint32_t> level = std::move(halftoneLevels_.back());
    halftoneLevels_.pop_back();
    if (current_)
      for (uint32_t halftone : level) current_->FlushHalftone(halftone);
  }
  if (!stack_.empty()) {
    ODL_ConsumerRelease(stack_.back().consumer);
    stack_.pop_back();
  }
  ODL_ConsumerRelease(current_);
  current_ = stack_.empty() ? nullptr : ODL_ConsumerAddRef(stack_.back().consumer);
}

void ODLP_TAI::FlushPageHalftones() {
  if (halftoneLevels_.empty() || !current_) return;
  for (uint32_t halftone : halftoneLevels_.back()) current_->FlushHalftone(halftone);
  halftoneLevels_.back().clear();
}

TextFontCache& ODLP_TAI::FontCache() {
  if (!fontCache_) fontCache_ = std::make_unique<TextFontCache>();
  return *fontCache_;
}

ODLPAI_JobTicketCollector& ODLP_TAI::JobTicket() {
  if (!jobTicket_) jobTicket_ = std::make_unique<ODLPAI_JobTicketCollector>(this);
  return *jobTicket_;
}

void ODLP_TAI::ClearConsumers() {
  for (ODLP_TAIEntry& entry : stack_) ODL_ConsumerRelease(entry.consumer);
  stack_.clear();
  halftoneLevels_.clear();
  ODL_ConsumerRelease(current_);
  current_ = nullptr;
}

ODL_TBase* ODLP_TAI::EntryConsumer(const ODLP_TAIEntry* entry) {
  return entry ? ODL_ConsumerAddRef(entry->consumer) : nullptr;
}

// Run: the pipes in front (Raster2Bitmap, ContourizeBitmap, ExpandPattern, then the consumer),
// the run bracket and the main export.
void ODLP_TAI::Run(ODL_TBase* component) {
  ODL_TBase* chain = component;
  if (!chain) return;
  const int32_t wanted[3] = {options_.expandPatterns, options_.contourizeBitmaps, options_.prepareRastersForWup};
  for (int i = 0; i < 3; ++i) {
    if (!wanted[i]) continue;
    if (!gPipeMakers[i]) {
      Report(kSource, __LINE__, kLevelWarn, "AIPIPE", "Pipe %s is not available", kPipeNames[i]);
      continue;
    }
    ODL_TBase* front = gPipeMakers[i](env_);
    auto* pipe = dynamic_cast<ODL_TPipe*>(front);
    if (!pipe) {
      ODL_ConsumerRelease(front);
      continue;
    }
    pipe->Link(chain);  // the pipe takes the caller's reference to the chain so far
    chain = pipe;
  }
  PushConsumer(ODL_ConsumerAddRef(chain));
  // Procedures of an earlier run were defined on its consumer.
  Repeats().Clear();
  if (BeginRun(ODL_ConsumerAddRef(chain))) {
    PopConsumer();
    ODL_ConsumerRelease(chain);
    return;
  }
  ExportMain();
  EndRun(ODL_ConsumerAddRef(chain));
  ClearConsumers();
  ODL_ConsumerRelease(chain);
}

ODLP_TBase* ODLP_TAI_New(ODL_TEnvironment* env) { return ODL_ObjectAddRef(new ODLP_TAI(env)); }
