// The colour converter inside the in-process host, into a recording consumer: process, spot,
// registration and technical colorants declared once per scope with their book, screen and
// simulation; the component rules; the blend mode table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "aiodl/aiodl_color.h"
#include "aiodl/odlp_aiclass.h"
#include "odl/odl_nullclass.h"
#include "qxhost/host.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace {

class ColorLog : public ODL_TNull {
 public:
  explicit ColorLog(ODL_TEnvironment* env) : ODL_TNull(env) {}
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) override {
    lines.push_back("def " + std::to_string(index) + " " + kind + " " + name + " " + std::to_string(int(a->opacity)) +
                    " " + std::to_string(a->kind));
    ODL_TNull::DefColorant(index, kind, name, a);
  }
  void DefColorantSimulation(int32_t index, const char* sim, const char* const* names, const double* v) override {
    std::string line = "sim " + std::to_string(index) + " " + sim;
    for (int i = 0; names[i]; ++i) line += " " + std::string(names[i]) + "=" + std::to_string(int(v[i] + 0.5));
    lines.push_back(line);
  }
  uint32_t GblDefScreen(const char*, double, double, const char*) override { return ++screens; }
  void DefHalftone(int32_t index, uint32_t) override { lines.push_back("halftone " + std::to_string(index)); }
  void FlushHalftone(uint32_t) override { lines.push_back("flush"); }
  void SetColor(int32_t number, const int32_t* colorants, const double* values) override {
    std::string line = "color " + std::to_string(number);
    for (int i = 0; colorants[i]; ++i) {
      char t[32];
      std::snprintf(t, sizeof(t), " %d:%.2f", colorants[i], values[i]);
      line += t;
    }
    lines.push_back(line);
  }
  std::vector<std::string> lines;
  uint32_t screens = 0;
};

// The ink books' answer of the kernel plug-in, a stand-in: "Test Red 123" is in "QX Test Book".
ASInt32 FindBook(const char* colour, char* book, char* name) {
  if (std::strcmp(colour, "Test Red 123") != 0) return 1;
  std::strcpy(book, "QX Test Book");
  std::strcpy(name, "Test Red 123");
  return 0;
}

class ColorConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    qxhost::Host& host = qxhost::Host::instance();
    host.configure(qxhost::HostSettings{});
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    m.Reset();
    m.SetBasicSuite(host.basicSuite());
    for (const char* name : {kSPBasicSuite, kSPSuitesSuite, kAICustomColorSuite, kAIBlendStyleSuite}) m.Require(name);
    m.AcquireAll();
    static VornInkBookSuite books{};
    static bool published = false;
    if (!published) {
      books.FindBookOfColorInDocument = FindBook;
      published = sSPSuitesSuite->AddSuite(nullptr, nullptr, kQDInkBookSuite, kQDInkBookSuiteVersion, 1, &books,
                                           nullptr) == kNoErr;
    }
    doc = &host.newDocument(200, 200, kDocCMYKColor);
    host.openDocument(*doc);
    exporter = new ODLP_TAI(nullptr);
    ODL_ObjectAddRef(exporter);
    log = new ColorLog(ODL_ContextAddRef(exporter->Environment()));
    ODL_ConsumerAddRef(log);
    exporter->PushConsumer(ODL_ConsumerAddRef(log));
    converter = new ODLPAI_ColorConverter(exporter);
    converter->PushColorantScope();
  }
  void TearDown() override {
    delete converter;
    exporter->ClearConsumers();
    ODL_ConsumerRelease(log);
    ODL_ObjectRelease(exporter);
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  AICustomColorHandle Custom(const char* name, ASInt32 flags, double c, double m, double y, double k) {
    AICustomColor data{};
    data.kind = kCustomFourColor;
    data.c.f = {c, m, y, k};
    data.flags = flags;
    AICustomColorHandle h = nullptr;
    EXPECT_EQ(sAICustomColorSuite->NewCustomColor(&data, ai::UnicodeString(name), &h), kNoErr);
    return h;
  }
  static AIColor Four(double c, double m, double y, double k) {
    AIColor color{};
    color.kind = kFourColor;
    color.c.f = {c, m, y, k};
    return color;
  }
  qxhost::Document* doc = nullptr;
  ODLP_TAI* exporter = nullptr;
  ColorLog* log = nullptr;
  ODLPAI_ColorConverter* converter = nullptr;
};

}  // namespace

TEST_F(ColorConversion, ProcessSpotRegistrationAndTechnicalOncePerScope) {
  AICustomColorHandle red = Custom("Test Red 123", kCustomSpotColor, 0, 1, 1, 0);
  AICustomColorHandle reg = Custom("[Registration]", kCustomRegistrationColor, 1, 1, 1, 1);
  AIColor spot{};
  spot.kind = kCustomColor;
  spot.c.c = {red, 0.25};
  AIColor registration{};
  registration.kind = kCustomColor;
  registration.c.c = {reg, 0};
  AIColor grey{};
  grey.kind = kGrayColor;
  grey.c.g.gray = 0.5;
  AIColor none{};
  none.kind = kNoneColor;

  converter->SetHostColor(1, Four(0, 1, 1, 0), false);
  converter->SetHostColor(1, Four(0, 0.5, 0, 0), false);  // Magenta again: no new definition
  converter->SetHostColor(1, spot, false);
  converter->SetHostColor(1, spot, false);
  converter->SetHostColor(1, registration, false);
  converter->SetHostColor(1, grey, false);
  converter->SetHostColor(1, none, false);
  EXPECT_EQ(converter->DefineTechnicalNoneColorant(), 6);
  EXPECT_EQ(converter->DefineTechnicalNoneColorant(), 6);
  EXPECT_EQ(log->lines,
            (std::vector<std::string>{
                "def 1 process Magenta 100 0", "halftone 1", "def 2 process Yellow 100 0", "halftone 2",
                "color 1 1:100.00 2:100.00", "color 1 1:50.00", "def 3 QX Test Book Test Red 123 100 0", "halftone 3",
                "sim 3 process Cyan=0 Magenta=100 Yellow=100 Black=0", "color 1 3:75.00", "color 1 3:75.00",
                "def 4 $special Registration 0 0", "halftone 4", "color 1 4:100.00", "def 5 process Black 100 0",
                "halftone 5", "color 1 5:50.00", "color 1", "def 6 $technical None 0 0"}));

  // A new scope declares again; popping it flushes the screens of its colorants.
  log->lines.clear();
  converter->PushColorantScope();
  converter->SetHostColor(1, Four(0, 1, 0, 0), false);
  converter->PopColorantScope();
  EXPECT_EQ(log->lines,
            (std::vector<std::string>{"def 1 process Magenta 100 0", "halftone 1", "color 1 1:100.00", "flush"}));
}

TEST_F(ColorConversion, ComponentRules) {
  // (values, overprint, trap layer) -> the colour sent; Black becomes colorant 1, Cyan 2.
  struct Case {
    double c, m, y, k;
    bool overprint;
    int trap;
    const char* color;
  };
  const Case cases[] = {
      {0.00005, 0, 0, 0.5, false, 0, "color 1 1:50.00"},  // under 0.01 % left out
      {0.0015, 0, 0, 0, true, 0, "color 1 2:0.00"},       // overprint: under 0.21 % sent as 0
      {0.0008, 0, 0, 0, false, 1, "color 1"},             // trap layer: under 0.09 % left out
      {0.0015, 0, 0, 0, true, 1, "color 1"},              // trap layer, overprint: under 0.19 %
      {0.0015, 0, 0, 0, false, 1, "color 1 2:0.15"},
  };
  for (const Case& c : cases) {
    log->lines.clear();
    converter->trapLayerDepth = c.trap;
    converter->SetHostColor(1, Four(c.c, c.m, c.y, c.k), c.overprint);
    ASSERT_FALSE(log->lines.empty());
    EXPECT_EQ(log->lines.back(), c.color) << c.c << " " << c.overprint << " " << c.trap;
  }
}

TEST_F(ColorConversion, BlendModeTable) {
  const int32_t codes[16] = {0, 1, 2, 3, 9, 8, 6, 7, 4, 5, 10, 11, 12, 13, 14, 15};
  for (int32_t mode = 0; mode < 16; ++mode) {
    const ODLPAI_BlendCode b = ODLPAI_MapBlendMode(mode);
    EXPECT_EQ(b.code, codes[mode]) << mode;
    EXPECT_EQ(b.special, mode >= 10) << mode;
    EXPECT_EQ(b.nonSeparable, mode >= 12) << mode;
  }
  EXPECT_EQ(ODLPAI_MapBlendMode(16).code, 0);
  EXPECT_EQ(ODLPAI_MapBlendMode(-1).code, 0);
}
