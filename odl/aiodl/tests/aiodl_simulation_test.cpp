// The simulation pipe of placed content: placed colorants as the document's colorants, as a
// table of cases; dropped layer markers and halftones; the hue-blend and coloured-mask findings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aiodl/aiodl_object.h"
#include "aiodl/aiodl_placed.h"
#include "aiodl/odlp_aiclass.h"
#include "odl/odl_keys.h"
#include "odl/odl_nullclass.h"
#include "odl/odl_pipeclass.h"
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
    StartHostDocument({}, {kSPBasicSuite, kAICustomColorSuite, kAIColorConversionSuite});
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
  const int32_t one[2] = {1, 0};
  const double full[1] = {100.0};
  const ColorantAttributes attributes{100, 0};
  struct Case {
    const char* name;
    std::vector<ODLPAI_ColorantDescriptor> descriptors;
    std::vector<double> factors;
    const char* book;
    const char* ink;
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    exporter->Colors().PushColorantScope();
    SetColorantTable(pipe, c.descriptors, c.factors);
    log->lines.clear();
    pipe->DefColorant(1, c.book, c.ink, &attributes);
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
