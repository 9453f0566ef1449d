// The simulation pipe of placed content: placed colorants as the document's colorants, as a
// table of cases; dropped layer markers and halftones; the hue-blend and coloured-mask findings.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "aiodl/aiodl_object.h"
#include "aiodl/aiodl_placed.h"
#include "QuorKernelSuites.h"
#include "aiodl/odlp_aiclass.h"
#include "iobase/iob_image_ticket.h"
#include "QXTypes/qx_tarray.h"
#include "QXTypes/qx_tdict.h"
#include "odl/odl_keys.h"
#include "vuro/array_baseclass.h"
#include "odl/odl_nullclass.h"
#include "odl/odl_pipeclass.h"
#include "odlpai_ink_answers.h"
#include "odlpai_test_support.h"
#include "zrw_aisuitemanager.h"
#include "zrw_colors.h"
#include "zrw_suites.h"

namespace {

class SimLog : public ODL_TNull {
 public:
  explicit SimLog(ODL_TEnvironment* env) : ODL_TNull(env) {}
  // Colorants and colours kept, so that the pipe can look them up.
  void KeepColours() {
    const int32_t all = 8191;
    Option("REGISTER_CC", &all, kVURO_Integer);
  }
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) override {
    lines.push_back("def " + std::to_string(index) + " " + kind + " " + name);
    ODL_TNull::DefColorant(index, kind, name, a);
  }
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override {
    std::string line = "color " + std::to_string(number);
    for (int i = 0; colorants[i] != 0; ++i)
      line += " " + std::to_string(colorants[i]) + ":" + std::to_string(int(values[i] + 0.5));
    lines.push_back(line);
    ODL_TNull::SetColor(number, colorants, values);
  }
  int32_t ObjectImage(uint32_t, const char*, int32_t type, const double*, uint32_t planes, uint32_t request, uint32_t,
                      const OfferedDataMode* offered, RequestedDataMode*, const ImageHints*) override {
    std::string line = "image " + std::to_string(type) + " " + std::to_string(planes) + " " + std::to_string(request);
    for (uint32_t k = 0; offered && offered->colorIndex && k < planes; ++k) {
      int32_t colorants[ODL_COLOR_ENTRIES + 1];
      double values[ODL_COLOR_ENTRIES + 1];
      line += " c" + std::to_string(offered->colorIndex[k]);
      if (GetColorComponents(int32_t(offered->colorIndex[k]), colorants, values) && colorants[0] != 0) {
        const char* ink = GetColorantName(colorants[0]);
        line += "=" + std::string(ink ? ink : "?" + std::to_string(colorants[0]));
      }
    }
    lines.push_back(line);
    return 0;
  }
  void DefColor(int32_t number, const int32_t* colorants, const double* values) override {
    std::string line = "defcolor " + std::to_string(number);
    for (int i = 0; colorants[i] != 0; ++i)
      line += " " + std::to_string(colorants[i]) + ":" + std::to_string(int(values[i] + 0.5));
    lines.push_back(line);
    ODL_TNull::DefColor(number, colorants, values);
  }
  void DefHalftone(int32_t index, uint32_t) override { lines.push_back("halftone " + std::to_string(index)); }
  void JobStructure(const char* name, void* value, int32_t type) override {
    lines.push_back(name);
    ODL_TNull::JobStructure(name, value, type);
  }
  std::vector<std::string> lines;
};

class SimulationPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHostDocument({}, {kSPBasicSuite, kSPSuitesSuite, kAICustomColorSuite, kAIColorConversionSuite});
    exporter = new ODLP_TAI(nullptr);
    ODL_ObjectAddRef(exporter);
    log = new SimLog(ODL_ContextAddRef(exporter->Environment()));
    ODL_ConsumerAddRef(log);
    pipe = CreateSimulationPipe(ODL_ContextAddRef(exporter->Environment()), exporter);
    static_cast<ODL_TPipe*>(pipe)->Link(ODL_ConsumerAddRef(log));
    exporter->PushConsumer(ODL_ConsumerAddRef(log));
    exporter->PushConsumer(ODL_ConsumerAddRef(pipe));
  }
  void TearDown() override {
    exporter->ClearConsumers();
    static_cast<ODL_TPipe*>(pipe)->Link(nullptr);
    ODL_ConsumerRelease(pipe);
    ODL_ConsumerRelease(log);
    ODL_ObjectRelease(exporter);
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  // A reset unlinks the pipe; each placed file links it again.
  void Restart() {
    pipe->Reset();
    static_cast<ODL_TPipe*>(pipe)->Link(ODL_ConsumerAddRef(log));
  }
  ODLP_TAI* exporter = nullptr;
  SimLog* log = nullptr;
  ODL_TBase* pipe = nullptr;
};

}  // namespace

TEST_F(SimulationPipe, PlacedColorantsAsTheDocumentsColorants) {
  const std::string kLongA = "Pantone Extended Gamut Orange 0123456789 ";  // 41 characters
  std::string kUmlauts30;
  for (int i = 0; i < 30; ++i) kUmlauts30 += "\xC3\x84";  // 30 times U+00C4, 60 bytes
  const int32_t one[2] = {1, 0};
  const double full[1] = {100.0};
  const ColorantAttributes attributes{100, 0};
  struct Case {
    const char* name;
    std::vector<ODLPAI_ColorantDescriptor> descriptors;
    std::vector<double> factors;
    const char* book;
    std::string ink;
    std::vector<std::string> lines;
  } cases[] = {
      // A process plate: the document's own colorant for it, colour 1 in full.
      {"process", {}, {}, "process", "Magenta", {"def 1 process Magenta", "color 1 1:100"}},
      // A plate the file's channel mapping drops: the technical None.
      {"dropped plate",
       {{"process", "Cyan", "$technical", "None"}},
       {1.0},
       "process",
       "Cyan",
       {"def 63 $technical None", "color 1 63:100"}},
      // A descriptor's factor scales the tints.
      {"factor",
       {{"process", "Yellow", "process", "Yellow"}},
       {0.5},
       "process",
       "Yellow",
       {"def 1 process Yellow", "color 1 1:50"}},
      // A process colorant named after no process ink, and a colour no book knows: None.
      {"not a plate", {}, {}, "process", "Orange", {"def 63 $technical None", "color 1 63:100"}},
      {"unknown colour", {}, {}, "Some Book", "Gold", {"def 63 $technical None", "color 1 63:100"}},
      // "None" outside a placed PDF passes as it is.
      {"none", {}, {}, "$technical", "None", {"def 1 $technical None"}},
      // Names of 31 characters or more match on their first 31 characters, counted and compared
      // as Unicode text: a long ASCII name, and long names with two-byte letters that agree on
      // their first 31 bytes but not on their first 31 characters, or are shorter than 31.
      {"long names agreeing on 31 characters",
       {{"Book", kLongA + "one", "process", "Yellow"}},
       {1.0},
       "Book",
       kLongA + "two",
       {"def 1 process Yellow", "color 1 1:100"}},
      {"long Unicode names agreeing on 31 characters",
       {{"Book", kUmlauts30 + "Ax", "process", "Yellow"}},
       {1.0},
       "Book",
       kUmlauts30 + "Ay",
       {"def 1 process Yellow", "color 1 1:100"}},
      {"long Unicode names differing in the 31st character",
       {{"Book", kUmlauts30 + "AB", "process", "Yellow"}},
       {1.0},
       "Book",
       kUmlauts30 + "CD",
       {"def 63 $technical None", "color 1 63:100"}},
      {"31 bytes but 17 characters",
       {{"Book", kUmlauts30.substr(0, 32) + "X", "process", "Yellow"}},
       {1.0},
       "Book",
       kUmlauts30.substr(0, 32) + "Y",
       {"def 63 $technical None", "color 1 63:100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    exporter->Colors().PushColorantScope();
    SetColorantTable(pipe, c.descriptors, c.factors);
    log->lines.clear();
    pipe->DefColorant(1, c.book, c.ink.c_str(), &attributes);
    pipe->SetColor(1, one, full);  // the file's own colour is the document's already
    EXPECT_EQ(log->lines, c.lines);
    exporter->Colors().PopColorantScope();
  }
}

TEST_F(SimulationPipe, LayerMarkersHalftonesAndFindings) {
  pipe->JobStructure("BEGINLAYER", nullptr, ODL_TYPE_NONE);
  pipe->DefHalftone(1, 7);
  pipe->JobStructure("ENDLAYER", nullptr, ODL_TYPE_NONE);
  pipe->JobStructure("BEGINGROUP", nullptr, ODL_TYPE_NONE);
  EXPECT_EQ(log->lines, (std::vector<std::string>{"BEGINGROUP"}));
  pipe->BlendMode(13);
  EXPECT_FALSE(HueBlendSeen(pipe));
  for (int32_t mode : {12, 14, 15}) {
    Restart();
    pipe->BlendMode(mode);
    EXPECT_TRUE(HueBlendSeen(pipe)) << mode;
  }
  Restart();
  EXPECT_FALSE(HueBlendSeen(pipe));
  EXPECT_FALSE(ColouredSoftMaskSeen(pipe));
}

TEST_F(SimulationPipe, ProcessBlackOfThePlacedContentJoinsTheJobTicket) {
  exporter->JobTicket().BeginJobTicket(false, false);
  ASSERT_TRUE(exporter->JobTicket().Active());
  const ColorantAttributes attributes{100, 0};
  pipe->DefColorant(64, "process", "Black", &attributes);
  EXPECT_EQ(log->lines, (std::vector<std::string>{"def 64 process Black"}));
  const std::vector<XMPInk>& inks = exporter->JobTicket().Inks();
  ASSERT_EQ(inks.size(), 1u);
  EXPECT_EQ(inks[0].book, "process");
  EXPECT_EQ(inks[0].name, "black");  // the ticket names process inks in lower case
  EXPECT_TRUE(exporter->JobTicket().MaskInks().empty());
  exporter->JobTicket().ResetJobTicket();
}

TEST_F(SimulationPipe, ImageMasksOfTheFilesMaskDescriptors) {
  const OfferedDataMode offered{4, 4, 1, ODL_ALPHA_NONE, 0, ODL_BASIC, nullptr};
  const double m[6] = {1, 0, 0, 1, 0, 0};
  log->KeepColours();
  struct Case {
    const char* name;
    std::vector<ODLPAI_ColorantDescriptor> descriptors;
    int32_t result;
    std::string last;
  } cases[] = {
      // No mask descriptor, or one that keeps the mask: the image mask as it is.
      {"no descriptor", {}, 0, "image 3 0 0"},
      {"kept", {{"$technical", "Mask", "$technical", "Mask"}}, 0, "image 3 0 0"},
      // The mask dropped: nothing is sent and the producer is told so.
      {"dropped", {{"$technical", "Mask", "$technical", "None"}}, ODL_RequestAlphaPlaneChange, ""},
      // The mask named as an ink: a one-plane image painted in the document's colorant for it.
      {"as an ink", {{"$technical", "Mask", "process", "Magenta"}}, 0, "image 1 1 0 c1=Magenta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    exporter->Colors().PushColorantScope();
    SetColorantTable(pipe, c.descriptors, std::vector<double>(c.descriptors.size(), 1.0));
    log->lines.clear();
    EXPECT_EQ(pipe->ObjectImage(1, "mask", ODL_IMAGE_MASK, m, 0, 0, 0, &offered, nullptr, nullptr), c.result);
    const std::string last = log->lines.empty() ? "" : log->lines.back();
    EXPECT_EQ(last, c.last);
    exporter->Colors().PopColorantScope();
  }
}

TEST_F(SimulationPipe, ImagesPaintedOnlyInTheTechnicalNoneAreRefused) {
  const ColorantAttributes attributes{100, 0};
  const int32_t one[2] = {1, 0}, two[2] = {2, 0};
  const double full[1] = {100.0};
  const uint32_t planeOne[1] = {1}, planeTwo[1] = {2}, both[2] = {1, 2};
  const double m[6] = {1, 0, 0, 1, 0, 0};
  log->KeepColours();
  exporter->Colors().PushColorantScope();
  // Colorant 1 is a plate the file's mapping drops, colorant 2 a plate the document prints.
  SetColorantTable(pipe, {{"process", "Cyan", "$technical", "None"}}, {1.0});
  pipe->DefColorant(1, "process", "Cyan", &attributes);
  pipe->SetColor(1, one, full);
  pipe->DefColorant(2, "process", "Yellow", &attributes);
  pipe->SetColor(2, two, full);
  struct Case {
    const char* name;
    const uint32_t* colours;
    uint32_t planes;
    uint32_t instance;
    int32_t result;
  } cases[] = {
      {"only None", planeOne, 1, 0, ODL_RefuseImage},
      {"a printing plate", planeTwo, 1, 0, 0},
      {"None and a printing plate", both, 2, 0, 0},
      // Another instance of an image already offered passes.
      {"later instance", planeOne, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OfferedDataMode offered{2, 2, 8, ODL_ALPHA_NONE, 0, ODL_BASIC, c.colours};
    log->lines.clear();
    EXPECT_EQ(pipe->ObjectImage(1, "img", ODL_SINGLE_TONE, m, c.planes, 0, c.instance, &offered, nullptr, nullptr),
              c.result);
    EXPECT_EQ(log->lines.size(), c.result == 0 ? 1u : 0u);
  }
  exporter->Colors().PopColorantScope();
}

// The inks of an image ticket: one (name, type) pair per name, in order, with the RGB triple of
// that index, or (-1, -1, -1) when one of the three arrays is missing or has no number there;
// nothing without "Ink.Names".
TEST(ImageInks, TheTicketsInkArraysAsNamesTypesAndTriples) {
  auto texts = [](std::initializer_list<const char*> items) {
    QX_TArray a;
    for (const char* t : items) a.Append(QX_TAny(QX_TString(t)));
    return a;
  };
  auto numbers = [](std::initializer_list<double> items) {
    QX_TArray a;
    for (double v : items) a.Append(QX_TAny(v));
    return a;
  };
  struct Case {
    const char* name;
    bool names, g;                  // "Ink.Names" and "Ink.G" present
    std::vector<std::string> want;  // name/type/r/g/b
  } cases[] = {
      {"no names", false, true, {}},
      {"every triple", true, true, {"Cyan/process/0/0.5/1", "Spot A/Book/0.25/0.5/0.75", "Spot B/-/-1/-1/-1"}},
      {"no green", true, false, {"Cyan/process/-1/-1/-1", "Spot A/Book/-1/-1/-1", "Spot B/-/-1/-1/-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IOB_TImageTicket ticket;
    ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
    QX_TDict& info = *ticket.ExtendedInfoDict;
    if (c.names) info.Set("Ink.Names", QX_TAny(texts({"Cyan", "Spot A", "Spot B"})));
    info.Set("Ink.Types", QX_TAny(texts({"process", "Book"})));  // one type short
    info.Set("Ink.R", QX_TAny(numbers({0, 0.25})));              // the third ink has no triple
    if (c.g) info.Set("Ink.G", QX_TAny(numbers({0.5, 0.5})));
    info.Set("Ink.B", QX_TAny(numbers({1, 0.75})));
    std::vector<ODLPAI_ImageInk> inks;
    ImageInks(ticket, inks);
    std::vector<std::string> got;
    for (const ODLPAI_ImageInk& ink : inks) {
      std::ostringstream line;
      line << ink.name << "/" << (ink.type.empty() ? "-" : ink.type) << "/" << ink.rgb[0] << "/" << ink.rgb[1] << "/"
           << ink.rgb[2];
      got.push_back(line.str());
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(SimulateImageInks, InksTheDocumentLacksGetAColourOrAWarning) {
  StartHostDocument({}, {kSPBasicSuite, kAICustomColorSuite, kAIColorConversionSuite, kAISwatchListSuite});
  std::vector<ODLPAI_ImageInk> inks(3);
  inks[0].name = "Cyan", inks[0].type = "Process";  // a process ink: nothing to do
  inks[1].name = "Sim Orange", inks[1].type = "Own Book";
  inks[1].rgb[0] = 1, inks[1].rgb[1] = 0.5, inks[1].rgb[2] = 0;
  inks[2].name = "Sim Unknown", inks[2].type = "Own Book";
  RecordingMessages messages;
  SimulateImageInks(inks, "/tmp/opi.tif", &messages);
  // The ink with a simulation became a spot colour of the document, with its swatch.
  AICustomColorHandle orange = ZRW_FindCustomColorByName("Sim Orange");
  ASSERT_NE(orange, nullptr);
  ZRW_CustomColorRecord record;
  ZRW_ReadCustomColor(&record, orange);
  EXPECT_EQ(record.kind, kCustomFourColor);
  EXPECT_TRUE(record.flags & kCustomSpotColor);
  EXPECT_GT(record.values[1] + record.values[2], 0.0);  // orange: magenta and yellow
  ZRW_AISwatchList list;
  ZRW_GetSwatchList(&list, nullptr);
  EXPECT_NE(ZRW_FindSwatchByName(&list, "Sim Orange"), nullptr);
  EXPECT_EQ(ZRW_FindCustomColorByName("Cyan"), nullptr);
  EXPECT_EQ(ZRW_FindCustomColorByName("Sim Unknown"), nullptr);
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].kind, "warning");
  EXPECT_EQ(messages.entries[0].text, "Could not find color simulation for color Sim Unknown for image /tmp/opi.tif");
  ZRW_AISuiteManager::Instance().ReleaseAll();
}

namespace {

// The kernel's ink books as the pipe asks them for classic colours: "Mix Book" "Orange Mix" is a
// mix of two process inks, "Spot Book" "Test Spot" the document's spot colour of that name.
AICustomColorHandle gTestSpot = nullptr;
AIBoolean ClassicColour(const char* book, const char* name, AIColor* colour, AIBoolean* process, AISwatchRef* swatch) {
  *process = false;
  *swatch = nullptr;
  if (std::string(book) == "Mix Book" && std::string(name) == "Orange Mix") {
    colour->kind = kFourColor;
    colour->c.f = {0, 0.5, 1, 0};
    return true;
  }
  if (std::string(book) == "Spot Book" && std::string(name) == "Test Spot" && gTestSpot) {
    colour->kind = kCustomColor;
    colour->c.c.color = gTestSpot;
    colour->c.c.tint = 0;
    return true;
  }
  return false;
}

// The ink-book block of the process with the classic colours above while this lives.
class ClassicColours {
 public:
  ClassicColours() {
    const void* found = nullptr;
    if (sSPBasicSuite->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &found) == kNoErr && found) {
      block_ = const_cast<VornInkBookSuite*>(static_cast<const VornInkBookSuite*>(found));
      sSPBasicSuite->ReleaseSuite(kQDInkBookSuite, kQDInkBookSuiteVersion);
    } else {
      static VornInkBookSuite own{};
      block_ = &own;
      sSPSuitesSuite->AddSuite(nullptr, nullptr, kQDInkBookSuite, kQDInkBookSuiteVersion, 1, block_, nullptr);
    }
    before_ = *block_;
    block_->GetClassicColor = ClassicColour;
    block_->FindBookOfColorInDocument = [](const char* colour, char* book, char* name) -> ASInt32 {
      if (std::string(colour) != "Test Spot") return -1;
      std::strcpy(book, "Spot Book");
      std::strcpy(name, colour);
      return 0;
    };
  }
  ~ClassicColours() { *block_ = before_; }

 private:
  VornInkBookSuite* block_ = nullptr;
  VornInkBookSuite before_{};
};

uint8_t gNoProcess[4] = {1, 1, 1, 1};
ZR_InkSuite ProcessSwitches() {
  ZR_InkSuite s{};
  s.GetNoProcessInkInImagesFlags = [](ASUInt8* c, ASUInt8* m, ASUInt8* y, ASUInt8* k) -> AIErr {
    *c = gNoProcess[0], *m = gNoProcess[1], *y = gNoProcess[2], *k = gNoProcess[3];
    return kNoErr;
  };
  // The document's ink list knows no ink of its own.
  s.FindInkByName = [](const char*, ZR_InkRef* ink) -> AIErr {
    *ink = nullptr;
    return kBadParameterErr;
  };
  return s;
}

class SimulationMapping : public SimulationPipe {
 protected:
  void SetUp() override {
    SimulationPipe::SetUp();
    books = std::make_unique<ClassicColours>();
    std::fill(gNoProcess, gNoProcess + 4, 1);
    inks = std::make_unique<InkSuiteAnswers>(ProcessSwitches());
    exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", &messages, kVURO_Ptr);
  }
  void TearDown() override {
    exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", nullptr, kVURO_Ptr);
    inks.reset();
    books.reset();
    gTestSpot = nullptr;
    SimulationPipe::TearDown();
  }
  std::vector<std::string> Warnings() const {
    std::vector<std::string> out;
    for (const auto& e : messages.entries)
      if (e.kind == "warning") out.push_back(e.text);
    return out;
  }
  RecordingMessages messages;
  std::unique_ptr<ClassicColours> books;
  std::unique_ptr<InkSuiteAnswers> inks;
};

}  // namespace

// Placed colorants the document cannot place get the technical None and say so; the colour of a
// book colour is the document's; the document's process-ink switches drop plates of images.
TEST_F(SimulationMapping, ColorantsOfPlacedFilesAndTheirWarnings) {
  const int32_t one[2] = {1, 0};
  const double full[1] = {100.0};
  const ColorantAttributes attributes{100, 0};
  struct Case {
    const char* name;
    bool pdf;
    std::array<uint8_t, 4> switches;
    const char* book;
    const char* ink;
    std::vector<std::string> lines;
    std::vector<std::string> warnings;
  } cases[] = {
      {"process plate", false, {1, 1, 1, 1}, "process", "Cyan", {"def 1 process Cyan", "color 1 1:100"}, {}},
      // The document prints no cyan of placed images: the plate gets None, without a warning.
      {"excluded plate", false, {0, 1, 1, 1}, "process", "Cyan", {"def 63 $technical None", "color 1 63:100"}, {}},
      // A placed PDF keeps its plates: the switches are for images.
      {"excluded plate in a PDF", true, {0, 1, 1, 1}, "process", "Cyan", {"def 1 process Cyan", "color 1 1:100"}, {}},
      {"not a process ink",
       false,
       {1, 1, 1, 1},
       "process",
       "Orange",
       {"def 63 $technical None", "color 1 63:100"},
       {"The process colorant Orange of a placed file is not a process ink; it is left out"}},
      {"no colour in the books",
       false,
       {1, 1, 1, 1},
       "Some Book",
       "Gold",
       {"def 63 $technical None", "color 1 63:100"},
       {"The colorant Gold of a placed file has no color in the document; it is left out"}},
      // A book colour of two process inks: outside a PDF the document's mix.
      {"book colour",
       false,
       {1, 1, 1, 1},
       "Mix Book",
       "Orange Mix",
       {"def 1 process Magenta", "def 2 process Yellow", "color 1 1:50 2:100"},
       {}},
      // Inside a PDF one placed colorant cannot stand for several inks.
      {"book colour of several inks in a PDF",
       true,
       {1, 1, 1, 1},
       "Mix Book",
       "Orange Mix",
       {"def 1 process Magenta", "def 2 process Yellow", "def 63 $technical None", "color 1 63:100"},
       {"The colorant Orange Mix of a placed file maps onto several inks of the document; it is left out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::copy(c.switches.begin(), c.switches.end(), gNoProcess);
    Restart();
    messages.entries.clear();
    exporter->Colors().PushColorantScope();
    SetColorantTable(pipe, {}, {});
    if (c.pdf) exporter->PlacedHandler().EnterPlacedPDF();
    log->lines.clear();
    pipe->DefColorant(1, c.book, c.ink, &attributes);
    if (!c.pdf) pipe->SetColor(1, one, full);  // outside a PDF the file's colour is dropped
    if (c.pdf) exporter->PlacedHandler().LeavePlacedPDF();
    EXPECT_EQ(log->lines, c.lines);
    EXPECT_EQ(Warnings(), c.warnings);
    EXPECT_FALSE(exporter->Colors().placedPdfMark);
    exporter->Colors().PopColorantScope();
  }
}

// Inside a placed PDF the file's colours are mapped onto the document's colorants: "None" and
// "Registration" get one index each, colorants the file never defined are left out, and the
// same spot colour placed by two files is one colorant of the document.
TEST_F(SimulationMapping, ColoursOfAPlacedPdfThroughTheRemapTable) {
  AICustomColor spot{};
  spot.kind = kCustomFourColor;
  spot.c.f = {0, 1, 1, 0};
  spot.flags = kCustomSpotColor;
  ASSERT_EQ(sAICustomColorSuite->NewCustomColor(&spot, ai::UnicodeString("Test Spot"), &gTestSpot), kNoErr);
  log->KeepColours();
  const ColorantAttributes attributes{100, 0};
  exporter->Colors().PushColorantScope();
  int32_t spotIndex[2] = {0, 0};
  for (int file = 0; file < 2; ++file) {
    SCOPED_TRACE(file);
    Restart();
    SetColorantTable(pipe, {}, {});
    exporter->PlacedHandler().EnterPlacedPDF();
    log->lines.clear();
    pipe->DefColorant(1, "Spot Book", "Test Spot", &attributes);
    pipe->DefColorant(2, "$technical", "None", &attributes);
    pipe->DefColorant(3, "", "None", &attributes);
    pipe->DefColorant(4, "$technical", "Registration", &attributes);
    // The spot's document colorant: defined by the converter for the first file only.
    std::vector<std::string> spotLines;
    for (const std::string& line : log->lines)
      if (line.find("Test Spot") != std::string::npos) spotLines.push_back(line);
    if (file == 0) {
      ASSERT_EQ(spotLines.size(), 1u);
      spotIndex[0] = std::stoi(spotLines[0].substr(4));
      EXPECT_EQ(spotLines[0], "def " + std::to_string(spotIndex[0]) + " Spot Book Test Spot");
    } else {
      EXPECT_TRUE(spotLines.empty());
      spotIndex[1] = spotIndex[0];
    }
    // None of both kinds on one index, the first free one above the file's colorants seen so
    // far; Registration on the next free one.
    ASSERT_GE(log->lines.size(), 3u);
    const std::vector<std::string> technical(log->lines.end() - 3, log->lines.end());
    EXPECT_EQ(technical,
              (std::vector<std::string>{"def 3 $technical None", "def 3  None", "def 5 $technical Registration"}));
    struct Case {
      const char* name;
      std::vector<int32_t> colorants;
      std::string line;
    } cases[] = {
        {"spot", {1}, "color 7 " + std::to_string(spotIndex[file]) + ":40"},
        {"both Nones", {2, 3}, "color 7 3:40 3:40"},
        {"registration", {4}, "color 7 5:40"},
        // Colorant 9 was never defined by the file: it is left out.
        {"undefined colorant", {9, 1}, "color 7 " + std::to_string(spotIndex[file]) + ":40"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<int32_t> list = c.colorants;
      list.push_back(0);
      const std::vector<double> tints(list.size(), 40.0);
      log->lines.clear();
      pipe->SetColor(7, list.data(), tints.data());
      ASSERT_EQ(log->lines.size(), 1u);
      EXPECT_EQ(log->lines[0], c.line);
    }
    // A colour definition is mapped the same way.
    const int32_t defined[4] = {1, 9, 4, 0};
    const double values[3] = {100.0, 100.0, 50.0};
    log->lines.clear();
    pipe->DefColor(8, defined, values);
    EXPECT_EQ(log->lines, (std::vector<std::string>{"defcolor 8 " + std::to_string(spotIndex[file]) + ":100 5:50"}));
    exporter->PlacedHandler().LeavePlacedPDF();
  }
  EXPECT_TRUE(Warnings().empty());
  exporter->Colors().PopColorantScope();
}

// A soft mask of the placed content whose form paints a spot colour is a coloured mask; one
// painted in process black is not; a layer marker's handed-over dictionary or block is freed.
TEST_F(SimulationMapping, ColouredSoftMasksAndLayerMarkersOfAPlacedPdf) {
  AICustomColor spot{};
  spot.kind = kCustomFourColor;
  spot.c.f = {0, 1, 1, 0};
  spot.flags = kCustomSpotColor;
  ASSERT_EQ(sAICustomColorSuite->NewCustomColor(&spot, ai::UnicodeString("Test Spot"), &gTestSpot), kNoErr);
  log->KeepColours();
  const ColorantAttributes attributes{100, 0};
  const double full[1] = {100.0};
  struct Case {
    const char* name;
    const char* book;
    const char* ink;
    int32_t index;
    bool coloured;
  } cases[] = {
      {"spot colour", "Spot Book", "Test Spot", 1, true},
      {"process black", "process", "Black", 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    exporter->Colors().PushColorantScope();
    SetColorantTable(pipe, {}, {});
    exporter->PlacedHandler().EnterPlacedPDF();
    pipe->DefColorant(c.index, c.book, c.ink, &attributes);
    const uint32_t mask = pipe->GblDefProc("odlduosoftmask", nullptr, nullptr);
    ASSERT_NE(mask, 0u);
    EXPECT_EQ(exporter->Colors().duoSoftMaskDepth, 1);
    const int32_t list[2] = {c.index, 0};
    pipe->SetColor(1, list, full);
    pipe->EndGblDefProc(mask);
    EXPECT_EQ(exporter->Colors().duoSoftMaskDepth, 0);
    EXPECT_FALSE(ColouredSoftMaskSeen(pipe));
    const SoftMask use{ODL_SMASK_LUMINOSITY, mask, {0, 0, 0, 0}, 0};
    pipe->SetSoftMask(&use);
    EXPECT_EQ(ColouredSoftMaskSeen(pipe), c.coloured);
    exporter->PlacedHandler().LeavePlacedPDF();
    exporter->Colors().PopColorantScope();
  }
  // The markers never reach the document's stream; what they hand over is freed (the leak
  // checker watches).
  log->lines.clear();
  pipe->JobStructure("BEGINLAYER", std::malloc(24), ODL_TYPE_MEMORY_GIVEN);
  pipe->JobStructure("ENDLAYER", std::malloc(24), ODL_TYPE_MEMORY_GIVEN);
  pipe->JobStructure("BEGINLAYER", VURO_New(VURO_DictClass()), ODL_TYPE_OBJECT_GIVEN);
  EXPECT_TRUE(log->lines.empty());
}
