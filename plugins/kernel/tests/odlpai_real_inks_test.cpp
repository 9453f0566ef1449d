// The host document exporter's colour conversion into inks against the real plug-ins: the
// preferences and ink manager plug-ins are loaded into the host in this process, the ink manager
// publishes its "QD Ink Suite" and the kernel its "QD InkBook Suite"; process, spot,
// registration, book and mixed colours become colorants defined once per scope.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "QuorPlugin.h"
#include "VornInkBookSuite.h"
#include "ZRInkSuite.h"
#include "aiodl/aiodl_color.h"
#include "aiodl/odlp_aiclass.h"
#include "kernel_plugin_test_folder.h"
#include "odl/odl_nullclass.h"
#include "odlpai_test_support.h"
#include "qxhost/host.h"

namespace {

// Colorant definitions and colours as lines.
class InkLog : public ODL_TNull {
 public:
  explicit InkLog(ODL_TEnvironment* env) : ODL_TNull(env) {}
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) override {
    lines.push_back("def " + std::to_string(index) + " " + kind + " " + name);
    kinds.push_back(a->kind);
    ODL_TNull::DefColorant(index, kind, name, a);
  }
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override {
    std::string line = "color";
    for (int i = 0; colorants[i]; ++i) {
      char t[32];
      std::snprintf(t, sizeof(t), " %d:%.2f", colorants[i], values[i]);
      line += t;
    }
    lines.push_back(line);
    ODL_TNull::SetColor(number, colorants, values);
  }
  std::vector<std::string> lines;
  std::vector<int32_t> kinds;
};

class OdlpaiRealInks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Make("odlpaiinks");
    QuorPlugin_ResetProcessStateForTests();
    qxhost::Host& host = qxhost::Host::instance();
    qxhost::HostSettings settings;
    settings.folders[kAIPreferencesFolderType] = dir.folder;
    settings.folders[24] = dir.folder;
    host.configure(settings);
    ZRW_AISuiteManager& manager = ZRW_AISuiteManager::Instance();
    manager.Reset();
    manager.SetBasicSuite(host.basicSuite());
    for (const char* name :
         {kSPBasicSuite, kSPBlocksSuite, kSPSuitesSuite, kAIDocumentSuite, kAINotifierSuite, kAIDictionarySuite,
          kAIEntrySuite, kAIArraySuite, kAIUserSuite, kAIColorConversionSuite, kAIUndoSuite, kAIDocumentListSuite,
          kAICustomColorSuite, kAISwatchListSuite, kAIBlendStyleSuite, kAIGradientSuite})
      manager.Require(name);
    manager.AcquireAll();
    std::string err;
    ASSERT_TRUE(host.loadPlugin(QX_SETWELL_MODULE, err)) << err;
    ASSERT_TRUE(host.loadPlugin(QX_TINTDESK_MODULE, err)) << err;
    ASSERT_TRUE(host.startApplication().empty());
    doc = &host.newDocument(200, 200, kDocCMYKColor);
    host.openDocument(*doc);
    // The kernel's ink books, as the kernel plug-in publishes them.
    VornInkBookSuiteImpl::Create(nullptr);
    const void* block = nullptr;
    if (sSPBasicSuite->AcquireSuite(kQDInkBookSuite, kQDInkBookSuiteVersion, &block) != kNoErr) {
      ASSERT_EQ(sSPSuitesSuite->AddSuite(nullptr, nullptr, kQDInkBookSuite, kQDInkBookSuiteVersion, 1,
                                         &VornInkBookSuite_Procedures(), nullptr),
                kNoErr);
    }
    inks = static_cast<const ZR_InkSuite*>(host.findSuite(kQDInkSuite, kQDInkSuiteVersion));
    ASSERT_NE(inks, nullptr);
    ASSERT_NE(reinterpret_cast<const void*>(inks->UpdateInkList), nullptr);
  }
  void TearDown() override {
    delete converter;
    if (exporter) {
      exporter->ClearConsumers();
      ODL_ConsumerRelease(log);
      ODL_ObjectRelease(exporter);
    }
    qxhost::Host::instance().unloadPlugins();
    QuorPlugin_ShutdownKernel();
    QuorPlugin_ResetProcessStateForTests();
    ZRW_AISuiteManager::Instance().ReleaseAll();
    dir.Remove();
  }
  // The exporter, made once the document's colours are in place (it brings the ink list up
  // to date), with its converter in one colorant scope.
  void StartExporter() {
    exporter = new ODLP_TAI(nullptr);
    ODL_ObjectAddRef(exporter);
    log = new InkLog(ODL_ContextAddRef(exporter->Environment()));
    ODL_ConsumerAddRef(log);
    exporter->PushConsumer(ODL_ConsumerAddRef(log));
    converter = new ODLPAI_ColorConverter(exporter);
    converter->PushColorantScope();
  }
  AIColor Custom(const char* name, ASInt32 flags, AIFourColorStyle cmyk, double tint = 0) {
    AICustomColor data{};
    data.kind = kCustomFourColor;
    data.c.f = cmyk;
    data.flags = flags;
    AICustomColorHandle h = nullptr;
    EXPECT_EQ(sAICustomColorSuite->NewCustomColor(&data, ai::UnicodeString(name), &h), kNoErr);
    AIColor c{};
    c.kind = kCustomColor;
    c.c.c = {h, tint};
    doc->addSwatch(name, c);
    return c;
  }
  static AIColor Four(double c, double m, double y, double k) {
    AIColor color{};
    color.kind = kFourColor;
    color.c.f = {c, m, y, k};
    return color;
  }
  // The definitions among the log's lines.
  std::vector<std::string> Definitions() const {
    std::vector<std::string> out;
    for (const std::string& l : log->lines)
      if (l.rfind("def ", 0) == 0) out.push_back(l);
    return out;
  }

  KernelPluginTestFolder dir;
  qxhost::Document* doc = nullptr;
  const ZR_InkSuite* inks = nullptr;
  ODLP_TAI* exporter = nullptr;
  InkLog* log = nullptr;
  ODLPAI_ColorConverter* converter = nullptr;
};

}  // namespace

TEST_F(OdlpaiRealInks, ProcessSpotRegistrationAndBookColoursOncePerScope) {
  const AIColor loose = Custom("Loose Spot", kCustomSpotColor, {0.1f, 0.2f, 0.3f, 0});
  const AIColor red = Custom("Test Red 123", kCustomSpotColor, {0, 1, 1, 0}, 0.25);
  const AIColor registration = Custom("[Registration]", kCustomRegistrationColor, {1, 1, 1, 1});
  // The kernel's record of the document's ink books holds the book of the red.
  ASSERT_EQ(VornInkBookSuite_Procedures().SetDocumentInkBook("Test Red 123", "QX Test Book"), 0);
  StartExporter();

  struct Case {
    const char* what;
    AIColor colour;
    std::vector<std::string> definitions;  // new in this scope
    const char* colourLine;
  } cases[] = {
      {"process", Four(0, 1, 1, 0), {"def 1 process Magenta", "def 2 process Yellow"}, "color 1:100.00 2:100.00"},
      {"process again", Four(0, 0.5, 0, 0), {}, "color 1:50.00"},
      // A spot of no book: its colorant has no book name.
      {"spot", loose, {"def 3  Loose Spot"}, "color 3:100.00"},
      {"book colour at a tint", red, {"def 4 QX Test Book Test Red 123"}, "color 4:75.00"},
      {"book colour again", red, {}, "color 4:75.00"},
      {"registration", registration, {"def 5 $special Registration"}, "color 5:100.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = log->lines.size();
    const std::vector<std::string> definedBefore = Definitions();
    converter->SetHostColor(1, c.colour, false);
    ASSERT_GT(log->lines.size(), before);
    EXPECT_EQ(log->lines.back(), c.colourLine) << ::testing::PrintToString(log->lines);
    const std::vector<std::string> defined = Definitions();
    EXPECT_EQ(std::vector<std::string>(defined.begin() + static_cast<long>(definedBefore.size()), defined.end()),
              c.definitions);
  }
  // A new scope defines again.
  converter->PushColorantScope();
  log->lines.clear();
  converter->SetHostColor(1, red, false);
  EXPECT_EQ(Definitions(), (std::vector<std::string>{"def 1 QX Test Book Test Red 123"}));
  converter->PopColorantScope();
}

TEST_F(OdlpaiRealInks, MixedInksAreTheirComponents) {
  // The base inks of the mixes and a mix of half the magenta and all of the red.
  Custom("@QX:Ba:Process Magenta", kCustomSpotColor, {0, 1, 0, 0});
  Custom("Test Red 123", kCustomSpotColor, {0, 1, 1, 0});
  Custom("@QX:Bb:Test Red 123", kCustomSpotColor, {0, 1, 1, 0});
  const AIColor mix = Custom("@QX:M:50ab", kCustomSpotColor, {0, 1, 0.5f, 0});
  ASSERT_EQ(inks->LoadBaseInks(), kNoErr);
  ASSERT_EQ(inks->UpdateInkList(nullptr, false, false), kNoErr);
  StartExporter();
  converter->SetHostColor(1, mix, false);
  const std::vector<std::string> defined = Definitions();
  ASSERT_EQ(defined.size(), 2u) << ::testing::PrintToString(log->lines);
  EXPECT_EQ(defined[0], "def 1 process Magenta");
  EXPECT_NE(defined[1].find("Test Red 123"), std::string::npos);
  EXPECT_EQ(log->lines.back(), "color 1:50.00 2:100.00");
}
