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
#include "zrw_suites.h"

namespace {

class SimLog : public ODL_TNull {
 public:
  explicit SimLog(ODL_TEnvironment* env) : ODL_TNull(env) {}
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
