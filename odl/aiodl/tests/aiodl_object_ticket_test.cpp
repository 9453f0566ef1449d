// The job-ticket collector inside the in-process host: ink families and names by book, the
// process inks, inks seen only in opacity masks, screening variants, an RGB ink, layers top
// first, placements of one image file, and the ticket written through the job metadata and
// read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "ZRInkSuite.h"
#include "aiodl/aiodl_object.h"
#include "odlpai_ink_answers.h"
#include "odlpai_test_support.h"
#include "vuro/control_baseclass.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace {

// The ink manager's "QD Ink Suite", a stand-in with the document's inks.
struct TicketInk {
  std::string name;
  AIColor color;
  bool process;
  ASInt32 type;
  std::vector<ASInt32> variants;
};
std::vector<TicketInk> gInks;
size_t gNext = 0;
ZR_InkRef Ref(size_t i) { return reinterpret_cast<ZR_InkRef>(i + 1); }
TicketInk& Of(ZR_InkRef ink) { return gInks[reinterpret_cast<size_t>(ink) - 1]; }

ZR_InkSuite* TicketInkSuite() {
  static ZR_InkSuite s{};
  s.ResetInkIterator = [](ZR_InkListRef) -> ASInt32 { return static_cast<ASInt32>(gNext = 0); };
  s.NextUsedInk = [](ZR_InkListRef, ZR_InkRef* ink) -> ASBoolean {
    if (gNext >= gInks.size()) return false;
    *ink = Ref(gNext++);
    return true;
  };
  s.NextInk = s.NextUsedInk;
  s.GetInkName = [](ZR_InkRef ink, char* name) -> AIErr {
    std::snprintf(name, kZRInkNameBytes, "%s", Of(ink).name.c_str());
    return kNoErr;
  };
  s.IsProcessInk = [](ZR_InkRef ink) -> ASBoolean { return Of(ink).process; };
  s.GetInkColor = [](ZR_InkRef ink, AIColor* c) -> AIErr { return *c = Of(ink).color, kNoErr; };
  s.GetInkType = [](ZR_InkRef ink) -> ASInt32 { return Of(ink).type; };
  s.GetInkDotShape = [](ZR_InkRef) -> const char* { return "Round"; };
  s.GetInkLPI = [](ZR_InkRef) { return 150.00049f; };
  s.GetInkAngle = [](ZR_InkRef) { return 15.0f; };
  s.GetInkPrintingMethod = [](ZR_InkRef, ASBoolean) -> const char* { return "offset"; };
  s.GetUnknownPrintingMethod = [](ASBoolean) -> const char* { return "unknown"; };
  s.GetInkDefaults = [](const char*, float* angle, float* ruling, ASInt32*, ASInt32*, char* dot) -> AIErr {
    *angle = 30, *ruling = 133;
    std::strcpy(dot, "Ellipse");
    return kNoErr;
  };
  s.FindInkByName = [](const char* name, ZR_InkRef* ink) -> AIErr {
    for (size_t i = 0; i < gInks.size(); ++i)
      if (gInks[i].name == name) return *ink = Ref(i), kNoErr;
    return kBadParameterErr;
  };
  s.GetExceptionalInkHandleArray = [](ZR_InkRef ink, ASInt32* handles, int64_t* count) -> AIErr {
    const std::vector<ASInt32>& v = Of(ink).variants;
    for (size_t i = 0; handles && static_cast<int64_t>(i) < *count && i < v.size(); ++i) handles[i] = v[i];
    *count = static_cast<int64_t>(v.size());
    return kNoErr;
  };
  s.GetExceptionalInkAngle = [](ZR_InkRef, ASInt32 handle) { return float(handle); };
  s.GetExceptionalInkLPI = [](ZR_InkRef, ASInt32 handle) { return float(100 + handle); };
  s.GetExceptionalInkDotShape = [](ZR_InkRef, ASInt32) -> const char* { return "Line"; };
  return &s;
}

ASInt32 FindBook(const char* colour, char* book, char* name) {
  if (std::strcmp(colour, "Test Red 123") != 0) return 1;
  std::strcpy(book, "QX Test Book");
  std::strcpy(name, "Test Red 123");
  return 0;
}

AIColor Four(double c, double m, double y, double k) {
  AIColor color{};
  color.kind = kFourColor;
  color.c.f = {c, m, y, k};
  return color;
}

class JobTicket : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHostDocument({}, {kSPBasicSuite, kSPSuitesSuite, kAIColorConversionSuite, kAICustomColorSuite}, 200, 200);
    gInks.clear();
    exporter = new ODLP_TAI(nullptr);
    ODL_ObjectAddRef(exporter);
    collector = &exporter->JobTicket();
  }
  void TearDown() override {
    ODL_ObjectRelease(exporter);
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  // The stand-in of the ink books (the ink manager's is the test's InkSuiteAnswers).
  static void PublishBooks() {
    const void* block = nullptr;
    if (sSPBasicSuite->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &block) != kNoErr) {
      static VornInkBookSuite books{};
      books.FindBookOfColorInDocument = FindBook;
      sSPSuitesSuite->AddSuite(nullptr, nullptr, kQDInkBookSuite, kQDInkBookSuiteVersion, 1, &books, nullptr);
    }
  }
  ODLP_TAI* exporter = nullptr;
  ODLPAI_JobTicketCollector* collector = nullptr;
};

}  // namespace

TEST_F(JobTicket, InkFamiliesAndNamesByBook) {
  struct Case {
    const char* document;
    const char* book;
    const char* inBook;
    const char* name;
    const char* wantBook;
    const char* family;
  } cases[] = {
      {"Process Black", "process", "Black", "black", "process", "process"},
      {"Velmora 485 U", "wqz1000u", "485 U", "485 U", "wqz1000u", "velmora"},
      {"My 485", "QX Test Book", "485 U", "My 485", "QX Test Book", "designer"},
      {"Loose", "", "Loose", "Loose", "none", "designer"},
  };
  collector->BeginJobTicket(false, false);
  for (const Case& c : cases) {
    ODLPAI_InkColor colour;
    colour.v[1] = 1;
    collector->AddInk(c.document, c.book, c.inBook, colour, nullptr, false);
    const XMPInk& ink = collector->Inks().back();
    EXPECT_EQ(ink.name, c.name) << c.document;
    EXPECT_EQ(ink.book, c.wantBook) << c.document;
    EXPECT_EQ(ink.type, c.family) << c.document;
    EXPECT_EQ(ink.attribute, "normal") << c.document;
  }
  // Without an ink of the ink manager: 120 lines per inch at 45 degrees.
  EXPECT_EQ(collector->Inks()[1].frequency, 120);
  EXPECT_EQ(collector->Inks()[1].angle, 45);
  // A process ink shows its unit colour: black.
  EXPECT_NEAR(collector->Inks()[0].red, 0, 0.05);
  // An equal ink is listed once.
  collector->AddInk("Loose", "", "Loose", ODLPAI_InkColor{}, nullptr, false);
  EXPECT_EQ(collector->Inks().size(), 4u);
}

TEST_F(JobTicket, MaskInksLayersImagesAndTheWrittenTicket) {
  collector->BeginJobTicket(false, false);
  const ODLPAI_InkColor colour;
  collector->AddInk("Only Masked", "QX Test Book", "M", colour, nullptr, true);
  collector->AddInk("Both", "QX Test Book", "B", colour, nullptr, true);
  collector->AddInk("Both", "QX Test Book", "B", colour, nullptr, false);
  collector->AddLayer("Bottom", true, false, false);
  collector->AddLayer("Top", false, true, true);
  collector->AddImage("/images/a.tif", "image/tiff", 1);
  collector->AddImage("/images/a.tif", "image/tiff", 1);
  collector->AddImage("/images/b.jpg", "image/jpeg", 2);
  const double box[6] = {720, 360, 0, 0, 0, 0};
  collector->AddPageBox(box);
  std::unique_ptr<XMPJobMeta> ticket = collector->FinishJobTicket();
  ASSERT_NE(ticket, nullptr);
  EXPECT_FALSE(collector->Active());
  std::vector<XMPInk> inks;
  ASSERT_TRUE(ticket->ReadInks(inks));
  ASSERT_EQ(inks.size(), 2u);
  EXPECT_EQ(inks[0].name, "Both");
  EXPECT_EQ(inks[0].attribute, "normal");
  EXPECT_EQ(inks[1].name, "Only Masked");
  EXPECT_EQ(inks[1].attribute, "omask");
  std::vector<XMPLayer> layers;
  ASSERT_TRUE(ticket->ReadLayers(layers));
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].name, "Top");
  EXPECT_TRUE(layers[0].locked);
  EXPECT_FALSE(layers[0].printable);
  bool trapped = false;
  ASSERT_TRUE(ticket->ReadTrapped(trapped));
  EXPECT_TRUE(trapped);
  std::vector<XMPExtRef> files;
  ASSERT_TRUE(ticket->ReadExtFiles(files));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].instanceID, "/images/a.tif");
  EXPECT_EQ(files[0].count, 2);
  EXPECT_EQ(files[1].pageNr, 1);
  std::vector<XMPPageRange> pages;
  ASSERT_TRUE(ticket->ReadPageList(pages));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].inks, (std::vector<int32_t>{1, 2}));
}

TEST_F(JobTicket, DocumentInksVariantsAndAnRgbInk) {
  PublishBooks();
  InkSuiteAnswers answers(*TicketInkSuite());
  AIColor rgb{};
  rgb.kind = kThreeColor;
  rgb.c.rgb = {0.8, 0.1, 0.2};
  gInks = {{"Process Cyan", Four(1, 0, 0, 0), true, 0, {}},
           {"Test Red 123", rgb, false, 1, {7, 9}},
           {"No Book", Four(0, 0, 1, 0), false, 0, {}}};
  ::testing::internal::CaptureStdout();
  collector->BeginJobTicket(false, false);
  const std::string reported = ::testing::internal::GetCapturedStdout();
  // The process ink is left out (no book answers for it here), the RGB ink is reported (as
  // internal error 940) and kept with its RGB values, its two variants follow it; the ink
  // without a book is left out.
  VURO_Object* control = static_cast<VURO_Object*>(exporter->Environment()->Get("Controller"));
  EXPECT_EQ(VURO_CtlGetCount(control, 3), 1);
  EXPECT_NE(reported.find("Error -940- "), std::string::npos) << reported;
  ASSERT_EQ(collector->Inks().size(), 3u);
  const XMPInk& red = collector->Inks()[0];
  EXPECT_EQ(red.name, "Test Red 123");
  EXPECT_EQ(red.type, "designer");
  EXPECT_EQ(red.attribute, "opaque");
  EXPECT_EQ(red.printingMethod, "offset");
  EXPECT_NEAR(red.red, 0.8, 1e-6);
  EXPECT_NEAR(red.blue, 0.2, 1e-6);
  EXPECT_EQ(red.frequency, 150);  // rounded to three decimals
  EXPECT_EQ(collector->Inks()[1].angle, 7);
  EXPECT_EQ(collector->Inks()[2].frequency, 109);
  EXPECT_EQ(collector->Inks()[2].dotShape, "Line");

  // The process inks of non-white-preserving blends, looked up by their document names.
  RecordingMessages messages;
  exporter->Option("MESSAGINGINTERFACE_MESSAGES", &messages, kVURO_Ptr);
  collector->AddProcessInks();
  EXPECT_EQ(collector->Inks().size(), 7u);
  EXPECT_EQ(collector->Inks()[3].name, "cyan");
  EXPECT_EQ(collector->Inks()[3].frequency, 150);  // from the document's ink
  EXPECT_EQ(collector->Inks()[4].frequency, 133);  // the ink manager's defaults
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(
      messages.entries[0].text,
      "Using non-white preserving blend modes (Difference, Exclusion, Hue, Saturation, Color, Luminosity) adds all "
      "process inks to the ink list of the document.");
  EXPECT_EQ(FindDocumentInk("Cyan", "process"), reinterpret_cast<ZR_InkRef>(1));
  EXPECT_EQ(FindDocumentInk("Magenta", "process"), nullptr);
}

// An ink with screening variants seen in an opacity mask first and then outside one is an ink
// of the page with all its records: none of them ends as a mask-only ink.
TEST_F(JobTicket, AnInkOfMaskAndPageKeepsItsVariantsOnThePage) {
  InkSuiteAnswers answers(*TicketInkSuite());
  gInks.clear();  // no used inks of the document: the ticket starts empty
  collector->BeginJobTicket(false, false);
  ASSERT_TRUE(collector->Inks().empty());
  gInks = {{"Test Red 123", Four(0, 1, 1, 0), false, 0, {7, 9}}};
  const ODLPAI_InkColor red;
  collector->AddInk("Test Red 123", "QX Test Book", "Test Red 123", red, Ref(0), true);
  collector->AddInk("Test Red 123", "QX Test Book", "Test Red 123", red, Ref(0), false);
  std::unique_ptr<XMPJobMeta> ticket = collector->FinishJobTicket();
  ASSERT_NE(ticket, nullptr);
  std::vector<XMPInk> inks;
  ASSERT_TRUE(ticket->ReadInks(inks));
  ASSERT_EQ(inks.size(), 3u);  // the ink and its two variants
  for (const XMPInk& ink : inks) EXPECT_NE(ink.attribute, "omask") << ink.name << " at " << ink.angle;
}

TEST_F(JobTicket, DocumentXmpJoinsTheTicketWithoutTheSchemasItWrites) {
  ZRW_AISuiteManager::Instance().ReleaseAll();
  qxhost::Document& doc = StartHostDocument({}, {kSPBasicSuite, kSPSuitesSuite, kAIDocumentSuite}, 200, 200);
  doc.xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:ex=\"http://example.org/ns/1.0/\" "
      "xmlns:zrGr=\"http://ns.quor.org/xmp/grinfo/1.0/\">"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Poster</rdf:li></rdf:Alt></dc:title>"
      "<xmp:Nickname>Drawing 7</xmp:Nickname><ex:Job>4711</ex:Job><zrGr:trapped>True</zrGr:trapped>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  struct Case {
    bool update, normalised;
    bool title, creator, foreign, own;
  } cases[] = {
      // The document's own XMP, less the records the ticket writes afresh.
      {true, false, true, true, true, false},
      // NormPDF: only the schemas of other makers stay.
      {false, true, false, false, true, false},
      // Neither: nothing of the document.
      {false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    collector->BeginJobTicket(c.update, c.normalised);
    std::unique_ptr<XMPJobMeta> ticket = collector->FinishJobTicket();
    ASSERT_NE(ticket, nullptr);
    const std::string text = ticket->SerializeNoWrapper();
    EXPECT_EQ(text.find("Poster") != std::string::npos, c.title) << c.update << c.normalised;
    EXPECT_EQ(text.find("Drawing 7") != std::string::npos, c.creator) << c.update << c.normalised;
    EXPECT_EQ(text.find("4711") != std::string::npos, c.foreign) << c.update << c.normalised;
    // The ticket's own trapped flag is written afresh (false), never the document's True.
    EXPECT_EQ(text.find(">True<"), std::string::npos) << c.update << c.normalised;
    bool trapped = true;
    ASSERT_TRUE(ticket->ReadTrapped(trapped));
    EXPECT_FALSE(trapped);
  }
  // The two imports by their own names: the document's packet keeps the standard schemas, a
  // foreign one only those of other makers.
  for (const bool foreign : {false, true}) {
    XMPJobMeta ticket;
    ASSERT_TRUE(foreign ? ImportForeignXmp(&ticket, doc.xmp) : ImportDocumentXmp(&ticket, doc.xmp));
    const std::string text = ticket.SerializeNoWrapper();
    EXPECT_EQ(text.find("Poster") != std::string::npos, !foreign);
    EXPECT_NE(text.find("4711"), std::string::npos);
    EXPECT_EQ(text.find("trapped"), std::string::npos);
  }
  XMPJobMeta unread;
  EXPECT_FALSE(ImportDocumentXmp(&unread, "<x:xmpmeta><rdf:RDF"));
  EXPECT_FALSE(ImportForeignXmp(nullptr, doc.xmp));
  // A packet the toolkit cannot read leaves the ticket without it; the export goes on.
  doc.xmp = "<x:xmpmeta><rdf:RDF";
  collector->BeginJobTicket(true, false);
  EXPECT_NE(collector->FinishJobTicket(), nullptr);
}
