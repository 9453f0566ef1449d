// The exporter object: its option table, reset, and the run frame with its consumer stack.
#include "aiodl/odlp_aiclass.h"
#include "aiodl/aiodl_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tests/odl_test_support.h"
#include "odl/odl_keys.h"
#include "odl/odl_nullclass.h"
#include "odl/odl_pipeclass.h"
#include "vuro/array_baseclass.h"
#include "vuro/control_baseclass.h"

namespace {

// A consumer that keeps the order of the operations that reach it.
class Journal : public ODL_TNull {
 public:
  explicit Journal(ODL_TEnvironment* env, std::vector<std::string>* log, std::string name)
      : ODL_TNull(env), log_(log), name_(std::move(name)) {}
  void FlushHalftone(uint32_t halftone) override { log_->push_back(name_ + ":flush" + std::to_string(halftone)); }
  void Translate(double, double) override { log_->push_back(name_ + ":translate"); }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

Journal* NewJournal(ODL_TEnvironment* env, std::vector<std::string>* log, const char* name) {
  auto* journal = new Journal(ODL_ContextAddRef(env), log, name);
  ODL_ConsumerAddRef(journal);
  return journal;
}

// A consumer that refuses every run (it has no page device).
class Refusing : public Journal {
 public:
  using Journal::Journal;
  VURO_Object* GetPageDevice() override { return nullptr; }
};

// A pipe that notes each operation it forwards.
std::vector<std::string>* gPipeLog = nullptr;
template <int N>
class NotingPipe : public ODL_TPipe {
 public:
  using ODL_TPipe::ODL_TPipe;
  void Translate(double x, double y) override {
    gPipeLog->push_back("pipe" + std::to_string(N));
    ODL_TPipe::Translate(x, y);
  }
};
template <int N>
ODL_TBase* MakeNotingPipe(ODL_TEnvironment* env) {
  return ODL_ConsumerAddRef(new NotingPipe<N>(ODL_ContextAddRef(env)));
}

// An exporter whose main export sends one operation to the current consumer.
class ProbeExporter : public ODLP_TAI {
 public:
  using ODLP_TAI::ODLP_TAI;
  int32_t ExportMain() override {
    ++runs;
    depthDuringRun = StackDepth();
    if (Current()) Current()->Translate(1, 2);
    return 0;
  }
  int runs = 0;
  size_t depthDuringRun = 0;
};

struct OdlpaiOptions : testing::Test {
  void SetUp() override {
    exporter = static_cast<ODLP_TAI*>(ODLP_TAI_New(nullptr));
    env = exporter->Environment();
  }
  void TearDown() override { ODL_ObjectRelease(exporter); }
  int32_t SetInt(const char* name, int32_t value) { return exporter->SetOption(name, &value, kVURO_Integer); }
  int32_t SetBool(const char* name, int32_t value) { return exporter->SetOption(name, &value, kVURO_Boolean); }
  ODLP_TAI* exporter = nullptr;
  ODL_TEnvironment* env = nullptr;
};

void ExpectDefaults(const ODLP_TAI& exporter) {
  const ODLP_TAIOptions& o = exporter.Options();
  EXPECT_EQ(o.embedded, 1);
  EXPECT_EQ(o.tagTrapLayer, 1);
  EXPECT_EQ(o.isQuorTransparent, 1);
  EXPECT_EQ(o.bordersMode, 3);
  EXPECT_EQ(o.copyLinkedFile + o.skipObjectMetadata + o.embedPreview + o.fitMargins + o.ignorePageBoxes +
                o.outlineText + o.send1x1Rasters + o.updateDocumentXmp + o.dummyConsumer + o.exportHiddenObjects +
                o.thumbnail + o.deviceThumbnail + o.embedWithLinkInfo + o.keepSelection + o.expandPatterns +
                o.contourizeBitmaps + o.prepareRastersForWup + o.processShading + o.ndlMode + o.rasterizeBlends,
            0);
  EXPECT_STREQ(o.copyLinkedDest, "");
  EXPECT_STREQ(o.progressLabel, "");
  EXPECT_FALSE(exporter.TrimBoxForced());
  EXPECT_EQ(exporter.Get1x1RastersSent(), nullptr);
}

}  // namespace

TEST_F(OdlpaiOptions, DefaultsAfterConstructionAndReset) {
  EXPECT_STREQ(exporter->ClassName(), "ODLP_TAI");
  EXPECT_STREQ(exporter->Version(), "1.0");
  ExpectDefaults(*exporter);
  SetBool("OUTLINETEXT", 1);
  SetBool("EMBEDDED", 0);
  SetInt("NDLMODE", 7);
  exporter->SetOption("PROGRESSLABEL", "Busy", kVURO_StringCopy);
  uint8_t sent = 9;
  exporter->SetOption("GET1x1RASTERSSENT", &sent, kVURO_Ptr);
  exporter->SetOption("AddMap_MachineName", "host", kVURO_StringCopy);
  exporter->Reset();
  ExpectDefaults(*exporter);
  // The link-path map survives a reset.
  EXPECT_EQ(exporter->LinkPathMap().size(), 1u);
  // A job ticket still open is closed by a reset.
  exporter->JobTicket().BeginJobTicket(false, false);
  ASSERT_TRUE(exporter->JobTicket().Active());
  exporter->Reset();
  EXPECT_FALSE(exporter->JobTicket().Active());
}

TEST_F(OdlpaiOptions, OptionBoundsKindsAndMessages) {
  MessageLog log(env);
  struct Case {
    const char* name;
    int32_t value;
    int32_t kind;
    int32_t want;
    const char* message;  // null: none
  } cases[] = {
      {"BORDERSMODE", 5, kVURO_Integer, 3, "Value of option <BORDERSMODE> out of bounds"},
      {"BORDERSMODE", 0, kVURO_Integer, 0, nullptr},
      {"NDLMODE", 255, kVURO_Integer, 255, nullptr},
      {"NDLMODE", 256, kVURO_Integer, 255, "Value of option <NDLMODE> out of bounds"},
      {"RASTERIZEBLENDS", 1000, kVURO_Integer, 1000, nullptr},
      {"FITMARGINS", 5, kVURO_Integer, 1, nullptr},
  };
  for (const Case& c : cases) {
    const int32_t warnings = log.Count(2);
    SetInt(c.name, c.value);
    const ODLP_TAIOptions& o = exporter->Options();
    const int32_t got = std::string(c.name) == "BORDERSMODE"  ? o.bordersMode
                        : std::string(c.name) == "NDLMODE"    ? o.ndlMode
                        : std::string(c.name) == "FITMARGINS" ? o.fitMargins
                                                              : o.rasterizeBlends;
    EXPECT_EQ(got, c.want) << c.name << " " << c.value;
    EXPECT_EQ(log.Count(2), warnings + (c.message ? 1 : 0)) << c.name << " " << c.value;
    if (c.message) {
      EXPECT_TRUE(log.Has(c.message)) << c.message;
    }
  }
  // A real for an integer option is a type mismatch and changes nothing.
  const double real = 1;
  exporter->SetOption("BORDERSMODE", &real, kVURO_Double);
  EXPECT_TRUE(log.Has("Type of option <BORDERSMODE> mismatch"));
  EXPECT_EQ(exporter->Options().bordersMode, 0);
  // A label of 70 characters is stored cut to 63 and reported.
  const std::string label(70, 'x');
  exporter->SetOption("PROGRESSLABEL", label.c_str(), kVURO_StringCopy);
  EXPECT_EQ(std::string(exporter->Options().progressLabel), label.substr(0, 63));
  EXPECT_TRUE(log.Has("Value of option <PROGRESSLABEL> out of range"));
  // Kind none clears a text option.
  exporter->SetOption("PROGRESSLABEL", nullptr, kVURO_Null);
  EXPECT_STREQ(exporter->Options().progressLabel, "");
  // Another producer's option reaches the base.
  SetBool("REGENERATE", 1);
  EXPECT_TRUE(exporter->Regenerate());
}

TEST_F(OdlpaiOptions, LinkPathMapAndPointers) {
  exporter->SetOption("AddMap_LocalShare", "lost", kVURO_StringCopy);  // no entry yet: dropped
  exporter->SetOption("AddMap_MachineName", "alpha", kVURO_StringCopy);
  exporter->SetOption("AddMap_LocalShare", "/mnt/a", kVURO_StringCopy);
  exporter->SetOption("AddMap_ServerShare", "//alpha/a", kVURO_StringCopy);
  exporter->SetOption("AddMap_MachineName", "beta", kVURO_StringCopy);
  ASSERT_EQ(exporter->LinkPathMap().size(), 2u);
  EXPECT_EQ(exporter->LinkPathMap()[0].machineName, "alpha");
  EXPECT_EQ(exporter->LinkPathMap()[0].localShare, "/mnt/a");
  EXPECT_EQ(exporter->LinkPathMap()[0].serverShare, "//alpha/a");
  EXPECT_EQ(exporter->LinkPathMap()[1].localShare, "");
  SetBool("MapLinkPaths", 1);
  EXPECT_TRUE(exporter->LinkPathMap().empty());
  EXPECT_TRUE(exporter->MapLinkPaths());
  int progress = 0, messages = 0;
  exporter->SetOption("MESSAGINGINTERFACE_PROGRESS", &progress, kVURO_Ptr);
  exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", &messages, kVURO_Ptr);
  EXPECT_EQ(exporter->ProgressInterface(), &progress);
  EXPECT_EQ(exporter->MessageInterface(), &messages);
  exporter->Reset();
  EXPECT_EQ(exporter->MessageInterface(), &messages);  // survives a reset
  // The map-paths switch is off again after a reset; the map entries made since stay.
  exporter->SetOption("AddMap_MachineName", "gamma", kVURO_StringCopy);
  SetBool("MapLinkPaths", 1);
  exporter->SetOption("AddMap_MachineName", "delta", kVURO_StringCopy);
  exporter->Reset();
  EXPECT_FALSE(exporter->MapLinkPaths());
  ASSERT_EQ(exporter->LinkPathMap().size(), 1u);
  EXPECT_EQ(exporter->LinkPathMap()[0].machineName, "delta");
}

TEST_F(OdlpaiOptions, ForcedTrimBox) {
  MessageLog log(env);
  VURO_Object* box = VURO_New(VURO_ArrayClass());
  VURO_ArPutIntAt(box, 0, -2);
  VURO_ArPutIntAt(box, 0, -2);
  VURO_ArPutDoubleAt(box, 595.3, -2);
  VURO_ArPutDoubleAt(box, 841.9, -2);
  exporter->SetOption("ForceTrimBox", box, kVURO_Object);
  ASSERT_TRUE(exporter->TrimBoxForced());
  EXPECT_EQ(exporter->ForcedTrimBox()[2], 595.3);
  EXPECT_EQ(exporter->ForcedTrimBox()[3], 841.9);
  EXPECT_EQ(log.Count(4), 0);
  VURO_Destruct(box);

  // A text element reads as 0 and is reported; the array handed over is disposed of.
  VURO_Object* bad = VURO_New(VURO_ArrayClass());
  VURO_ArPutIntAt(bad, 0, -2);
  VURO_ArPutIntAt(bad, 0, -2);
  VURO_ArPutStringCopyAt(bad, "a", -2);
  VURO_ArPutIntAt(bad, 1, -2);
  exporter->SetOption("ForceTrimBox", bad, kVURO_ObjectCopy);
  EXPECT_EQ(exporter->ForcedTrimBox()[2], 0);
  EXPECT_EQ(exporter->ForcedTrimBox()[3], 1);
  EXPECT_TRUE(log.Has("Array read error"));
  EXPECT_EQ(log.Count(4), 1);

  // An object that is no array is ignored without a message.
  exporter->Reset();
  VURO_Object* plain = VURO_New(VURO_RootClass());
  exporter->SetOption("ForceTrimBox", plain, kVURO_Object);
  EXPECT_FALSE(exporter->TrimBoxForced());
  VURO_Destruct(plain);
  // One handed over is not kept: the exporter releases it.
  const int64_t live = VURO_LiveBlocks();
  VURO_Object* given = VURO_New(VURO_RootClass());
  ASSERT_GT(VURO_LiveBlocks(), live);
  exporter->SetOption("ForceTrimBox", given, kVURO_ObjectCopy);
  EXPECT_FALSE(exporter->TrimBoxForced());
  EXPECT_EQ(VURO_LiveBlocks(), live);
  EXPECT_EQ(log.Count(4), 1);
}

TEST(OdlpaiRunFrame, ConsumerStack) {
  std::vector<std::string> log;
  auto* exporter = static_cast<ODLP_TAI*>(ODLP_TAI_New(nullptr));
  Journal* bottom = NewJournal(exporter->Environment(), &log, "bottom");
  Journal* top = NewJournal(exporter->Environment(), &log, "top");
  ODLP_TAI_PushConsumer(exporter, ODL_ConsumerAddRef(bottom));
  ODLP_TAI_PushConsumer(exporter, ODL_ConsumerAddRef(top));
  EXPECT_EQ(exporter->Current(), top);
  EXPECT_EQ(top->refCount, 3);  // ours, the entry's, the current consumer's
  EXPECT_EQ(bottom->refCount, 2);
  ODL_TBase* held = ODLP_TAI_EntryConsumer(exporter->CurrentEntry());
  EXPECT_EQ(held, top);
  ODL_ConsumerRelease(held);
  exporter->TrackHalftone(7);
  ODLP_TAI_PopConsumer(exporter);  // the halftone of the top level is flushed on its consumer
  EXPECT_EQ(log, std::vector<std::string>{"top:flush7"});
  EXPECT_EQ(exporter->Current(), bottom);
  EXPECT_EQ(top->refCount, 1);
  ODLP_TAI_PopConsumer(exporter);
  EXPECT_EQ(exporter->Current(), nullptr);
  EXPECT_EQ(exporter->CurrentEntry(), nullptr);
  EXPECT_EQ(bottom->refCount, 1);
  ODLP_TAI_PopConsumer(exporter);  // an empty stack stays empty
  ODLP_TAI_PushConsumer(exporter, ODL_ConsumerAddRef(bottom));
  exporter->PushOutput(ODL_ConsumerAddRef(top));
  ODLP_TAI_ClearConsumers(exporter);
  EXPECT_EQ(exporter->StackDepth(), 0u);
  EXPECT_EQ(bottom->refCount, 1);
  EXPECT_EQ(top->refCount, 1);
  ODL_ConsumerRelease(top);
  ODL_ConsumerRelease(bottom);
  ODL_ObjectRelease(exporter);
}

TEST(OdlpaiRunFrame, RunWithAndWithoutPipes) {
  std::vector<std::string> log;
  gPipeLog = &log;
  ODLP_TAI_RegisterPipe(kODLPAI_ExpandPattern, MakeNotingPipe<0>);
  ODLP_TAI_RegisterPipe(kODLPAI_ContourizeBitmap, MakeNotingPipe<1>);
  ODLP_TAI_RegisterPipe(kODLPAI_Raster2Bitmap, MakeNotingPipe<2>);
  auto* exporter = new ProbeExporter(nullptr);
  ODL_ObjectAddRef(exporter);
  Journal* consumer = NewJournal(exporter->Environment(), &log, "consumer");

  // No option: the consumer receives the stream directly.
  exporter->Run(ODL_ConsumerAddRef(consumer));
  EXPECT_EQ(exporter->runs, 1);
  EXPECT_EQ(exporter->depthDuringRun, 1u);
  EXPECT_EQ(log, std::vector<std::string>{"consumer:translate"});
  EXPECT_EQ(exporter->StackDepth(), 0u);
  EXPECT_EQ(exporter->Current(), nullptr);
  EXPECT_EQ(exporter->Consumer(), nullptr);
  EXPECT_EQ(consumer->refCount, 1);

  // All three: Raster2Bitmap first, the consumer last; the pipes go with the chain.
  log.clear();
  const int32_t on = 1;
  for (const char* name : {"EXPANDPATTERNS", "CONTOURIZEBITMAPS", "PREPARERASTERSFORWUP"})
    exporter->SetOption(name, &on, kVURO_Boolean);
  exporter->Run(ODL_ConsumerAddRef(consumer));
  EXPECT_EQ(log, (std::vector<std::string>{"pipe2", "pipe1", "pipe0", "consumer:translate"}));
  EXPECT_EQ(consumer->refCount, 1);
  EXPECT_EQ(exporter->StackDepth(), 0u);

  // A consumer without a page device refuses the run: nothing of the export reaches it and
  // the pipes go with the chain.
  log.clear();
  auto* refusing = new Refusing(ODL_ContextAddRef(exporter->Environment()), &log, "refusing");
  ODL_ConsumerAddRef(refusing);
  exporter->Run(ODL_ConsumerAddRef(refusing));
  EXPECT_EQ(exporter->runs, 2);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(refusing->refCount, 1);
  EXPECT_EQ(exporter->StackDepth(), 0u);
  ODL_ConsumerRelease(refusing);
  for (ODLP_TAIPipe pipe : {kODLPAI_ExpandPattern, kODLPAI_ContourizeBitmap, kODLPAI_Raster2Bitmap})
    ODLP_TAI_RegisterPipe(pipe, nullptr);
  ODL_ConsumerRelease(consumer);
  ODL_ObjectRelease(exporter);
  gPipeLog = nullptr;
}
