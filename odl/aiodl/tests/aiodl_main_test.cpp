// The main export inside the in-process host: job and page structure, page size and boxes, the
// page translation, the NormPDF page clip, the start and end notifiers with their record, the
// unspecified-error message and the document's modified flag.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "aiodl/aiodl_control.h"
#include "aiodl/aiodl_exportsuites.h"
#include "aiodl/aiodl_object.h"
#include "aiodl/bm_borders_margins.h"
#include "jobmeta/xmp_jobmeta.h"
#include "aiodl/odlp_aiclass.h"
#include "odl/odl_keys.h"
#include "odl/odl_nullclass.h"
#include "odlpai_test_support.h"
#include "qx_locale.h"
#include "qxhost/host.h"
#include "reuse/pfs_path.h"
#include "vuro/array_baseclass.h"
#include "vuro/pagedevice_baseclass.h"
#include "zrw_aisuitemanager.h"
#include "zrw_ailanguage.h"
#include "zrw_suites.h"

namespace {

// A consumer that notes the job structure, the boxes and the path of the page clip.
class StreamLog : public ODL_TNull {
 public:
  explicit StreamLog(ODL_TEnvironment* env) : ODL_TNull(env) {}
  void JobStructure(const char* name, void* value, int32_t type) override {
    std::string line = name;
    if (type == ODL_TYPE_INT || type == ODL_TYPE_BOOLEAN) line += " " + std::to_string(*static_cast<int32_t*>(value));
    if (type == ODL_TYPE_OBJECT_GIVEN) {
      void* v = nullptr;
      int32_t kind = 0;
      auto* dict = static_cast<VURO_Object*>(value);
      if (dict && VURO_DiGetStringKey(dict, &v, &kind, "VornPNQuorPC") == 0 && kind == kVURO_Integer)
        line += " VornPNQuorPC=" + std::to_string(*static_cast<int32_t*>(v));
    }
    lines.push_back(line);
    ODL_TNull::JobStructure(name, value, type);
  }
  void JobInfo(const char* key, void* value, int32_t type) override {
    if (std::string(key) == "XMP" && type == kVURO_Ptr && value) {
      XMPJobMeta* meta = static_cast<XMPJobMeta*>(value);
      xmp = meta->SerializeNoWrapper();
      // The reader answers "undetermined" for a missing version: only a written one counts.
      std::string version;
      drumvex = meta->ReadDrumvexVersion(version) ? version : "";
      infos.push_back("XMP");
    }
    if (std::string(key) == "DOCPIECEINFO" && type == ODL_TYPE_OBJECT_GIVEN) {
      infos.push_back("DOCPIECEINFO");
      pieceInfo = Summary(static_cast<VURO_Object*>(value));
    }
    if (std::string(key) == ODL_JOBINFO_BOX) {
      auto* dict = static_cast<VURO_Object*>(value);
      for (const char* name : {"TrimBox", "MediaBox", "BleedBox", "CropBox", "ArtBox"}) {
        void* v = nullptr;
        int32_t kind = 0;
        if (VURO_DiGetStringKey(dict, &v, &kind, name) != 0) continue;
        std::string line = name;
        for (int32_t i = 0; i < 4; ++i) {
          void* e = nullptr;
          int32_t k = 0;
          VURO_ArGetAt(static_cast<VURO_Object*>(v), &e, &k, i);
          char number[32];
          std::snprintf(number, sizeof(number), " %.3f", k == kVURO_Double ? *static_cast<double*>(e) : 0.0);
          line += number;
        }
        lines.push_back(line);
      }
    }
    ODL_TNull::JobInfo(key, value, type);
  }
  void Xfrm(const double m[6]) override {
    lines.push_back("Xfrm " + std::to_string(int(m[4])) + " " + std::to_string(int(m[5])));
    ODL_TNull::Xfrm(m);
  }
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) override {
    lines.push_back("Lineart consume=" + std::to_string(hints ? hints->consume : -1));
    return ODL_TNull::ObjectLineart(id, x, y, hints);
  }
  void EOClip() override {
    lines.push_back("EOClip");
    ODL_TNull::EOClip();
  }
  std::vector<std::string> lines, infos;
  std::string xmp, drumvex;
  std::vector<std::string> pieceInfo;  // "key=text" entries and palette entries as lines

 private:
  static bool Get(VURO_Object* container, const char* key, int32_t index, void** value, int32_t* kind) {
    if (!container) return false;
    return key ? VURO_DiGetStringKey(container, value, kind, key) == 0
               : VURO_ArGetAt(container, value, kind, index) == 0;
  }
  // Reading past an array's end would grow it.
  static int32_t Size(VURO_Object* array) { return array ? reinterpret_cast<VURO_Array*>(array)->size : 0; }
  static std::string Reals(VURO_Object* entry, const char* key) {
    void* v = nullptr;
    int32_t kind = 0;
    if (!Get(entry, key, 0, &v, &kind)) return "";
    std::string text = std::string(" ") + key;
    for (int32_t i = 0; i < Size(static_cast<VURO_Object*>(v)); ++i) {
      void* e = nullptr;
      int32_t k = 0;
      if (!Get(static_cast<VURO_Object*>(v), nullptr, i, &e, &k) || k != kVURO_Double) break;
      char number[32];
      std::snprintf(number, sizeof number, " %.2f", *static_cast<double*>(e));
      text += number;
    }
    return text;
  }
  static std::string Text(VURO_Object* entry, const char* key) {
    void* v = nullptr;
    int32_t kind = 0;
    return Get(entry, key, 0, &v, &kind) && (kind == kVURO_String || kind == kVURO_StringCopy)
               ? static_cast<const char*>(v)
               : "";
  }
  static std::vector<std::string> Summary(VURO_Object* dict) {
    std::vector<std::string> out;
    if (!Text(dict, "qxtest").empty()) out.push_back("qxtest=" + Text(dict, "qxtest"));
    void* palette = nullptr;
    void* list = nullptr;
    int32_t kind = 0;
    if (!Get(dict, "vorn:Palette", 0, &palette, &kind) ||
        !Get(static_cast<VURO_Object*>(palette), "Palette", 0, &list, &kind))
      return out;
    for (int32_t i = 0; i < Size(static_cast<VURO_Object*>(list)); ++i) {
      void* e = nullptr;
      if (!Get(static_cast<VURO_Object*>(list), nullptr, i, &e, &kind)) break;
      auto* entry = static_cast<VURO_Object*>(e);
      std::string line = Text(entry, "name") + Reals(entry, "cmyk");
      void* spot = nullptr;
      if (Get(entry, "spot", 0, &spot, &kind)) {
        auto* s = static_cast<VURO_Object*>(spot);
        line += " spot " + Text(s, "name") + Reals(s, "cmyk") + Reals(s, "rgb") + Reals(s, "lab");
      }
      out.push_back(line);
    }
    return out;
  }
};

// An exporter whose art walk answers a chosen code (the walk itself is tested with it).
class WalkExporter : public ODLP_TAI {
 public:
  using ODLP_TAI::ODLP_TAI;
  int32_t ExportArtwork() override {
    if (walkThrows) throw std::runtime_error("walk failed");
    for (const auto& [path, format] : placed) RegisterPlacedMimeType(path.c_str(), format.c_str());
    return walkResult;
  }
  std::vector<std::pair<std::string, std::string>> placed;  // registered by the walk
  int32_t ExportMain() override { return lastResult = ODLP_TAI::ExportMain(); }
  int32_t walkResult = 0;
  bool walkThrows = false;
  int32_t lastResult = -1;
};

struct Notification {
  std::string type;
  bool hasData;
  ODLPAI_NotifierRecord record;
};

class MainExport : public ::testing::Test {
 protected:
  void SetUp() override {
    const double side = 100 / 25.4 * 72;  // 100 mm
    doc = &StartHostDocument({},
                             {kAIUserSuite, kASUserInteractionSuite, kAIArtSuite, kAIDocumentSuite, kAINotifierSuite,
                              kAIUndoSuite, kAIContextSuite, kAIArtboardSuite, kAILegacyTextConversionSuite,
                              kAILayerSuite, kAIPathSuite, kAISwatchListSuite, kAICustomColorSuite, kSPSuitesSuite},
                             side, side);
    qxhost::Host& host = qxhost::Host::instance();
    host.setNotifyWatcher([this](const std::string& type, const void* data) {
      Notification n{type, data != nullptr, {}};
      if (data) std::memcpy(&n.record, data, sizeof(n.record));
      notifications.push_back(n);
    });
    exporter = new WalkExporter(nullptr);
    ODL_ObjectAddRef(exporter);
    consumer = new StreamLog(ODL_ContextAddRef(exporter->Environment()));
    ODL_ConsumerAddRef(consumer);
  }
  void TearDown() override {
    qxhost::Host::instance().setNotifyWatcher(nullptr);
    ODL_ConsumerRelease(consumer);
    ODL_ObjectRelease(exporter);
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  void Run() { exporter->Run(ODL_ConsumerAddRef(consumer)); }
  qxhost::Document* doc = nullptr;
  WalkExporter* exporter = nullptr;
  StreamLog* consumer = nullptr;
  std::vector<Notification> notifications;
};

}  // namespace

TEST_F(MainExport, RoadSceneJobPageAndBoxes) {
  doc->modified = true;
  Run();
  EXPECT_EQ(exporter->lastResult, 0);
  // The page's handler message: its size, the dictionary interface, no NormPDF folder.
  EXPECT_EQ(exporter->HandlerMessage().size, 112);
  EXPECT_EQ(exporter->HandlerMessage().dictSuite, ODLPAI_GetDictSuite());
  EXPECT_EQ(exporter->HandlerMessage().copyLinkedDest, nullptr);
  EXPECT_EQ(consumer->lines, (std::vector<std::string>{"BEGINJOB", "BEGINPAGE 1", "TrimBox 0.000 0.000 283.465 283.465",
                                                       "MediaBox 0.000 0.000 283.465 283.465", "ENDPAGE 1", "ENDJOB"}));
  // The page size reached the consumer's page device.
  void* value = nullptr;
  int32_t kind = 0;
  ASSERT_EQ(VURO_DiGetStringKey(VURO_PdGetDict(consumer->GetPageDevice()), &value, &kind, ODL_PD_PAGESIZE), 0);
  void* width = nullptr;
  ASSERT_EQ(VURO_ArGetAt(static_cast<VURO_Object*>(value), &width, &kind, 0), 0);
  EXPECT_NEAR(*static_cast<double*>(width), 283.465, 1e-3);
  // The start and end notifiers with the 56-byte record of an untranslated page.
  ASSERT_EQ(notifications.size(), 2u);
  EXPECT_EQ(notifications[0].type, "QD ODLPAI Started Notifier");
  EXPECT_EQ(notifications[1].type, "QD ODLPAI End Notifier");
  for (const Notification& n : notifications) {
    ASSERT_TRUE(n.hasData);
    EXPECT_EQ(n.record.size, 56);
    EXPECT_EQ(n.record.zero, 0);
    EXPECT_EQ(n.record.a, 1);
    EXPECT_EQ(n.record.b, 0);
    EXPECT_EQ(n.record.c, 0);
    EXPECT_EQ(n.record.d, 1);
    EXPECT_EQ(n.record.x, 0);
    EXPECT_EQ(n.record.y, 0);
  }
  // The modified flag is as before, and the undo transaction is tagged.
  EXPECT_TRUE(doc->modified);
  ASSERT_FALSE(doc->undo.empty());
  EXPECT_EQ(doc->undo.back().tagText, "VB_TransactionIsQUORTransparent");
  EXPECT_EQ(doc->undo.back().tagInt, 1);
  doc->modified = false;
  Run();
  EXPECT_FALSE(doc->modified);
}

TEST_F(MainExport, TranslatedPageAndNormPdfClip) {
  doc->artboards[0].bounds = AIRealRect{100, 250, 300, 50};
  exporter->SetOption("COPYLINKEDDEST", "/tmp/dest", kVURO_StringCopy);
  Run();
  EXPECT_EQ(consumer->lines,
            (std::vector<std::string>{"BEGINJOB", "BEGINPAGE 1", "TrimBox 0.000 0.000 200.000 200.000",
                                      "MediaBox 0.000 0.000 200.000 200.000", "BEGINGROUP VornPNQuorPC=1",
                                      "Lineart consume=6", "EOClip", "Xfrm -100 -50", "ENDPAGE 1", "ENDJOB"}));
  ASSERT_EQ(notifications.size(), 3u);
  EXPECT_EQ(notifications[0].type, "QD NormPDF Export Started Notifier");
  EXPECT_FALSE(notifications[0].hasData);
  EXPECT_EQ(notifications[1].record.x, 100);
  EXPECT_EQ(notifications[1].record.y, 50);
  EXPECT_EQ(exporter->PageTranslation()[0], -100);
  EXPECT_EQ(exporter->PageTranslation()[1], -50);
}

TEST_F(MainExport, PageSources) {
  // "BORDERSMODE" 4: a zero page; the job still runs.
  const int32_t four = 4;
  exporter->SetOption("BORDERSMODE", &four, kVURO_Integer);
  double rect[4];
  exporter->GetExportPageRect(rect);
  EXPECT_EQ(rect[0] + rect[1] + rect[2] + rect[3], 0);
  // A forced trim box wins over every mode.
  VURO_Object* box = VURO_New(VURO_ArrayClass());
  for (double v : {10.0, 20.0, 110.0, 220.0}) VURO_ArPutDoubleAt(box, v, -2);
  exporter->SetOption("ForceTrimBox", box, kVURO_ObjectCopy);
  exporter->GetExportPageRect(rect);
  EXPECT_EQ(rect[0], 10);
  EXPECT_EQ(rect[1], 220);
  EXPECT_EQ(rect[2], 110);
  EXPECT_EQ(rect[3], 20);
  // Mode 1: the union of the layers' artwork; a document without art falls back to the
  // active artboard.
  const int32_t one = 1;
  exporter->Reset();
  exporter->SetOption("BORDERSMODE", &one, kVURO_Integer);
  exporter->GetExportPageRect(rect);
  EXPECT_NEAR(rect[2], 283.465, 1e-3);
  AIArtHandle path = nullptr;
  ASSERT_EQ(sAIArtSuite->NewArt(kPathArt, kPlaceAboveAll, nullptr, &path), kNoErr);
  const AIPathSegment corners[2] = {{{20, 30}, {20, 30}, {20, 30}, false}, {{60, 90}, {60, 90}, {60, 90}, false}};
  ASSERT_EQ(sAIPathSuite->SetPathSegmentCount(path, 2), kNoErr);
  ASSERT_EQ(sAIPathSuite->SetPathSegments(path, 0, 2, corners), kNoErr);
  exporter->GetExportPageRect(rect);
  EXPECT_EQ(rect[0], 20);
  EXPECT_EQ(rect[1], 90);
  EXPECT_EQ(rect[2], 60);
  EXPECT_EQ(rect[3], 30);
  // Mode 3 without "BM Borders Margins Suite": the active artboard.
  exporter->Reset();
  exporter->GetExportPageRect(rect);
  EXPECT_NEAR(rect[2], 283.465, 1e-3);
  double margins[4];
  exporter->GetExportMargins(margins);
  EXPECT_EQ(margins[0] + margins[1] + margins[2] + margins[3], 0);
}

TEST_F(MainExport, FailingWalkIsReportedOnce) {
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {{ODLPAI_Code("!pgs"), "'!pgs'"}, {-3, "-3"}, {0x20000000, "536870912"}};
  for (const Case& c : cases) {
    char text[16];
    ODLPAI_CodeText(c.code, text);
    EXPECT_STREQ(text, c.text);
  }
  char blank[16];
  ODLPAI_CodeText(0x41014243, blank);
  EXPECT_STREQ(blank, "'A BC'");

  exporter->walkResult = ODLPAI_Code("!pgs");
  testing::internal::CaptureStdout();
  Run();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Unspecified error '!pgs' occurred when traversing the artwork tree."), std::string::npos)
      << printed;
  auto* controller = static_cast<VURO_Object*>(exporter->Environment()->Get(ODL_ENTRY_CONTROLLER));
  EXPECT_EQ(VURO_CtlGetCount(controller, 4), 1);
  // The end notifier carries no data after a failure.
  ASSERT_EQ(notifications.size(), 2u);
  EXPECT_FALSE(notifications[1].hasData);
  // A Cancel already counted: the next job is BEGINJOB and ENDJOB only, without notifiers.
  consumer->lines.clear();
  notifications.clear();
  exporter->walkResult = 0;
  Run();
  EXPECT_EQ(consumer->lines, (std::vector<std::string>{"BEGINJOB", "ENDJOB"}));
  EXPECT_TRUE(notifications.empty());
}

TEST_F(MainExport, ExceptionEndsTheJob) {
  exporter->walkThrows = true;
  doc->modified = true;
  Run();
  EXPECT_EQ(exporter->lastResult, ODLPAI_Code("EXCP"));
  EXPECT_EQ(consumer->lines.back(), "ENDJOB");
  ASSERT_EQ(notifications.size(), 2u);
  EXPECT_EQ(notifications[1].type, "QD ODLPAI End Notifier");
  EXPECT_FALSE(notifications[1].hasData);
  EXPECT_TRUE(doc->modified);
  // The page's interfaces lived on its stack: the handler message points at none of them.
  EXPECT_EQ(exporter->HandlerMessage().xmpUtils, nullptr);
  EXPECT_EQ(exporter->HandlerMessage().xmp, nullptr);
  EXPECT_EQ(exporter->HandlerMessage().pieceInfoDict, nullptr);
}

TEST_F(MainExport, JobSetUp) {
  RecordingMessages progress;
  exporter->SetOption("MESSAGINGINTERFACE_PROGRESS", &progress, kVURO_Ptr);
  exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", &progress, kVURO_Ptr);
  uint8_t sent = 7;
  exporter->SetOption("GET1x1RASTERSSENT", &sent, kVURO_Ptr);
  Run();
  EXPECT_EQ(progress.label, "Exporting artwork...");
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(exporter->MessageInterface(), &progress);
  // "NDLMODE" switches messages off for this job and the later ones.
  const int32_t ndl = 1;
  exporter->SetOption("NDLMODE", &ndl, kVURO_Integer);
  exporter->SetOption("PROGRESSLABEL", "Sending", kVURO_StringCopy);
  Run();
  EXPECT_EQ(progress.label, "Sending");
  EXPECT_EQ(exporter->MessageInterface(), nullptr);
}

// The label reaches a client's progress interface translated, as it reaches the exporter's own.
TEST_F(MainExport, ProgressLabelIsTranslatedForEveryProgressInterface) {
  char folder[] = "/tmp/odlpai_label_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string root = folder;
  ::mkdir((root + "/english.lproj").c_str(), 0755);
  std::ofstream(root + "/english.lproj/odlpai.asc")
      << "\"Exporting artwork\\.\\.\\.\" : \"Artwork going out\"\n\"Sending\" : \"Sending now\"\n";
  ZRW_SetLocale(root.c_str());
  ZRW_LoadStringDomain("odlpai");
  ASSERT_STREQ(QX_TranslateText("Sending"), "Sending now");
  RecordingMessages progress;
  exporter->SetOption("MESSAGINGINTERFACE_PROGRESS", &progress, kVURO_Ptr);
  Run();
  EXPECT_EQ(progress.label, "Artwork going out");
  exporter->SetOption("PROGRESSLABEL", "Sending", kVURO_StringCopy);
  Run();
  EXPECT_EQ(progress.label, "Sending now");
  QX_LocaleTerminate();
  std::filesystem::remove_all(root);
}

namespace {

constexpr const char* kTestNS = "http://ns.example.com/qxtest/1.0/";
constexpr const char* kXmpBasicNS = "http://ns.adobe.com/xap/1.0/";

// What an XMP block handler saw and did through the handler message.
struct XmpHandlerLog {
  int calls = 0;
  std::string prefix, creator;
  AIRealRect page{};
  std::string mapped;
};

void TestXmpHandler(void* userData, ODLPAI_HandlerMessage* message) {
  auto* log = static_cast<XmpHandlerLog*>(userData);
  ++log->calls;
  ASSERT_NE(message->xmp, nullptr);
  ASSERT_NE(message->xmpUtils, nullptr);
  ASSERT_NE(message->pieceInfoDict, nullptr);
  char prefix[64] = {};
  EXPECT_TRUE(message->xmp->IsAvailable());
  EXPECT_TRUE(message->xmp->RegisterNamespace(kTestNS, "qxt", prefix));
  log->prefix = prefix;
  EXPECT_TRUE(message->xmp->SetProperty(kTestNS, "Marker", "handled", 0));
  EXPECT_TRUE(message->xmp->SetProperty_Int(kTestNS, "Count", 3, 0));
  char creator[256];
  int32_t size = sizeof creator;
  if (message->xmp->GetProperty(kXmpBasicNS, "CreatorTool", creator, &size, nullptr)) log->creator = creator;
  message->xmpUtils->GetPageRect(&log->page);
  char mapped[64];
  message->xmpUtils->MapLinkPath("/images/a.tif", mapped, sizeof mapped);
  log->mapped = mapped;
  message->dictSuite->SetString(message->pieceInfoDict, "qxtest", "piece");
}

ODLPAI_NotifierRegistry* Registry() {
  if (ODLPAI_NotifierRegistry* r = ODLPAI_GetNotifierRegistry()) return r;
  return ODLPAI_NewNotifierRegistry(nullptr);
}

}  // namespace

// The XMP phase after the page: the ticket handed to the XMP block handlers through the XMP
// interface, sent as "XMP" with what they wrote, the RIP version, the document piece
// information; with "UPDATEAIDOCUMENTXMP" the document's XMP instead of the RIP version.
TEST_F(MainExport, XmpPhaseOfTheJobTicket) {
  XmpHandlerLog log;
  ODLPAI_NotifierRegistry* registry = Registry();
  const int32_t number = registry->AddXMPBlockHandler(TestXmpHandler, &log, 0);
  doc->modified = true;
  // Linked files (not embedded): the utility interface names them by their path-layer names.
  int32_t off = 0;
  exporter->SetOption("EMBEDDED", &off, kVURO_Boolean);
  Run();
  EXPECT_EQ(exporter->lastResult, 0);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.prefix, "qxt:");
  EXPECT_EQ(log.creator, kODLPAI_CreatorBanner);
  EXPECT_NEAR(log.page.right, 283.465, 1e-3);
  char pfs[PFS_NAME_MAX] = {};
  ASSERT_NE(PFS_make_pfs(pfs, "/images/a.tif", nullptr), 0);
  EXPECT_EQ(log.mapped, pfs);
  EXPECT_EQ(consumer->infos, (std::vector<std::string>{"XMP", "DOCPIECEINFO"}));
  EXPECT_NE(consumer->xmp.find("handled"), std::string::npos) << consumer->xmp;
  EXPECT_EQ(consumer->xmp.find("<?xpacket"), std::string::npos);
  EXPECT_EQ(consumer->drumvex, "700");
  EXPECT_EQ(consumer->pieceInfo, (std::vector<std::string>{"qxtest=piece"}));
  // The interfaces of the job are gone from the message; the document is as it was.
  EXPECT_EQ(exporter->HandlerMessage().xmp, nullptr);
  EXPECT_EQ(exporter->HandlerMessage().xmpUtils, nullptr);
  EXPECT_EQ(exporter->HandlerMessage().pieceInfoDict, nullptr);
  EXPECT_TRUE(doc->xmp.empty());
  EXPECT_TRUE(doc->modified);

  // The document's XMP takes the ticket; no RIP version is written then.
  consumer->infos.clear();
  const int32_t on = 1;
  exporter->SetOption("UPDATEAIDOCUMENTXMP", &on, kVURO_Boolean);
  Run();
  EXPECT_EQ(log.calls, 2);
  EXPECT_NE(doc->xmp.find("handled"), std::string::npos) << doc->xmp;
  EXPECT_NE(doc->xmp.find(kODLPAI_CreatorBanner), std::string::npos);
  EXPECT_TRUE(consumer->drumvex.empty()) << consumer->drumvex;
  registry->RemoveHandler(number);
}

// "NDLMODE": the document's swatches in the piece information, in swatch order.
TEST_F(MainExport, PaletteOfTheOtherExportersMode) {
  AIColor grey{};
  grey.kind = kGrayColor;
  grey.c.g.gray = 0.25f;
  doc->addSwatch("Grey", grey);
  AIColor four{};
  four.kind = kFourColor;
  four.c.f = {0.1f, 0.2f, 0.3f, 0.4f};
  doc->addSwatch("Four", four);
  AIColor pattern{};
  pattern.kind = kPattern;
  doc->addSwatch("Pattern", pattern);
  AICustomColor lab{};
  lab.kind = kCustomLabColor;
  lab.c.lab = {50, 10, -20};
  lab.flags = kCustomSpotColor;
  AIColor spot{};
  spot.kind = kCustomColor;
  spot.c.c.color = reinterpret_cast<AICustomColorHandle>(&doc->addCustomColor("Lab Spot", lab));
  doc->addSwatch("Spot swatch", spot);
  const int32_t ndl = 1;
  exporter->SetOption("NDLMODE", &ndl, kVURO_Integer);
  Run();
  EXPECT_EQ(consumer->pieceInfo,
            (std::vector<std::string>{"Grey cmyk 0.00 0.00 0.00 0.25", "Four cmyk 0.10 0.20 0.30 0.40",
                                      "Spot swatch spot Lab Spot lab 50.00 10.00 -20.00"}));
}

// The XMP interface over the toolkit: the property copy's size rules and UTF-8 cut, array item
// paths, errors kept as the last error text, the serialisation without wrapper.
TEST(OdlpaiXmpSuite, PropertiesPathsAndSerialisation) {
  ODLPAI_XMP_SuiteImp xmp("");
  char prefix[32];
  ASSERT_TRUE(xmp.RegisterNamespace(kTestNS, "qxt", prefix));
  ASSERT_TRUE(xmp.SetProperty(kTestNS, "Name", "a\xC3\xA9z", 0));
  struct Case {
    int32_t size;
    const char* copied;
    int32_t sizeAfter;
  };
  for (const Case& c : std::vector<Case>{{10, "a\xC3\xA9z", 5}, {3, "a", 2}, {4, "a\xC3\xA9", 4}, {1, "", 1}}) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    int32_t size = c.size;
    ASSERT_TRUE(xmp.GetProperty(kTestNS, "Name", buffer, &size, nullptr)) << c.size;
    EXPECT_STREQ(buffer, c.copied) << c.size;
    EXPECT_EQ(size, c.sizeAfter) << c.size;
  }
  int32_t size = 0;
  EXPECT_TRUE(xmp.GetProperty(kTestNS, "Name", nullptr, &size, nullptr));
  EXPECT_EQ(size, 5);
  size = 8;
  char buffer[8];
  EXPECT_FALSE(xmp.GetProperty(kTestNS, "Missing", buffer, &size, nullptr));
  EXPECT_TRUE(xmp.SetProperty_Bool(kTestNS, "Flag", true, 0));
  EXPECT_TRUE(xmp.SetProperty_Float(kTestNS, "Real", 1.5, 0));
  EXPECT_TRUE(xmp.DeleteProperty(kTestNS, "Real"));
  // An unregistered namespace is the toolkit's error.
  EXPECT_FALSE(xmp.SetProperty("http://ns.example.com/unknown/", "Name", "x", 0));
  EXPECT_FALSE(xmp.LastError().empty());

  ai::UnicodeString path;
  ASSERT_TRUE(xmp.ComposeArrayItemPath(kTestNS, "List", 2, path));
  EXPECT_EQ(path.as_UTF8(), "List[2]");
  ASSERT_TRUE(xmp.ComposeArrayItemPath(kTestNS, "List", -1, path));
  EXPECT_EQ(path.as_UTF8(), "List[last()]");
  EXPECT_FALSE(xmp.ComposeArrayItemPath(kTestNS, "List", 0, path));
  EXPECT_FALSE(xmp.ComposeArrayItemPath("http://ns.example.com/unknown/", "List", 1, path));

  const std::string packet = xmp.Serialize();
  EXPECT_TRUE(xmp.LastError().empty());
  EXPECT_EQ(packet.find("<?xpacket"), std::string::npos);
  EXPECT_NE(packet.find("Flag"), std::string::npos);
  EXPECT_EQ(packet.find("Real"), std::string::npos);
  // The packet read again holds the same text.
  ODLPAI_XMP_SuiteImp again(packet);
  char text[16];
  size = sizeof text;
  ASSERT_TRUE(again.GetProperty(kTestNS, "Name", text, &size, nullptr));
  EXPECT_STREQ(text, "a\xC3\xA9z");
  // A damaged packet: the interface answers false, never crashes.
  ODLPAI_XMP_SuiteImp broken("<x:xmpmeta><rdf:RDF");
  size = sizeof text;
  EXPECT_FALSE(broken.GetProperty(kTestNS, "Name", text, &size, nullptr));
}

namespace {
// "BM Borders Margins Suite", another plug-in's: a page with margins, a bleed and a crop box.
BMBordersMarginsSuite* Borders() {
  static BMBordersMarginsSuite s{};
  s.GetBordersMargins = [](AIRealRect* box, AIRealRect* margins) -> AIErr {
    *box = {100, 300, 300, 100};
    if (margins) *margins = {1, 2, 3, 4};
    return kNoErr;
  };
  s.GetPageBox = [](ASInt32 kind, AIRealRect* box) -> AIErr {
    if (kind == 16) return kBadParameterErr;
    *box = kind == 4 ? AIRealRect{90, 310, 310, 90} : AIRealRect{100, 250, 250, 100};
    return kNoErr;
  };
  s.HasPageBox = [](ASInt32 kind, ASInt32, ASUInt8* present) -> AIErr {
    *present = kind == 4 || kind == 8;
    return kNoErr;
  };
  return &s;
}
}  // namespace

TEST_F(MainExport, OptionalBoxesOfTheBordersMarginsSuite) {
  BordersAnswers answers(Borders());
  HeldOutsideSuites held;
  Run();
  EXPECT_EQ(consumer->lines, (std::vector<std::string>{
                                 "BEGINJOB", "BEGINPAGE 1", "TrimBox 0.000 0.000 200.000 200.000",
                                 "MediaBox -1.000 -4.000 203.000 202.000", "BleedBox -10.000 -10.000 210.000 210.000",
                                 "CropBox 0.000 0.000 150.000 150.000", "Xfrm -100 -100", "ENDPAGE 1", "ENDJOB"}));
  consumer->lines.clear();
  const int32_t on = 1;
  exporter->SetOption("IGNOREPAGEBOXES", &on, kVURO_Boolean);
  Run();
  EXPECT_EQ(consumer->lines[3], "MediaBox -1.000 -4.000 203.000 202.000");
  EXPECT_EQ(consumer->lines[4], "Xfrm -100 -100");
}

// Placed files the walk registers reach the ticket with the MIME type of their format.
TEST_F(MainExport, PlacedFilesInTheTicket) {
  exporter->placed = {{"/images/a.tif", "TIFF"}, {"/images/b.gif", "GIF"}, {"/images/c.ct", "QX_CT"}};
  // Embedded without link information the links are dropped: no file is listed.
  Run();
  EXPECT_EQ(consumer->xmp.find("a.tif"), std::string::npos) << consumer->xmp;
  // Linked: each file under the name the export refers to it by.
  int32_t off = 0;
  exporter->SetOption("EMBEDDED", &off, kVURO_Boolean);
  Run();
  EXPECT_NE(consumer->xmp.find("/images/a.tif"), std::string::npos) << consumer->xmp;
  EXPECT_NE(consumer->xmp.find("image/tiff"), std::string::npos);
  EXPECT_NE(consumer->xmp.find("image/QX_CT"), std::string::npos);
  EXPECT_EQ(consumer->xmp.find("b.gif"), std::string::npos);
  // Outside a page nothing is listed.
  exporter->RegisterPlacedMimeType("/images/d.tif", "TIFF");
}
