// The colour converter inside the in-process host, into a recording consumer: process, spot,
// registration and technical colorants declared once per scope with their book, screen and
// simulation; the component rules; the blend mode table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <cstring>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "ZRInkSuite.h"
#include "aiodl/aiodl_color.h"
#include "aiodl/aiodl_control.h"
#include "aiodl/aiodl_object.h"
#include "../../tests/odl_test_support.h"
#include "aiodl/odlp_aiclass.h"
#include "odl/odl_nullclass.h"
#include "qxhost/host.h"
#include "odl/zrm_shading.h"
#include "odlpai_ink_answers.h"
#include "odlpai_test_support.h"
#include "zrw_aipath.h"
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
  uint32_t GblDefScreen(const char* shape, double ruling, double angle, const char*) override {
    char t[96];
    std::snprintf(t, sizeof(t), "screen '%s' %.3f %.3f", shape, ruling, angle);
    lines.push_back(t);
    return ++screens;
  }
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
    ODL_TNull::SetColor(number, colorants, values);  // the state keeps it for shadings
  }
  void OverPrint(int32_t flag) override {
    if (logOverprint) lines.push_back("overprint " + std::to_string(flag));
    ODL_TNull::OverPrint(flag);
  }
  void SetShadingColor(ZRMShading* shading, const double m[6]) override {
    ++shadings;
    std::memcpy(shadingMatrix, m, sizeof shadingMatrix);
    shadingKind = 0;
    if (auto* axial = dynamic_cast<ZRMAxialShading*>(shading)) {
      shadingKind = 2;
      std::memcpy(coords, axial->GetCoords(), 4 * sizeof(double));
    } else if (auto* radial = dynamic_cast<ZRMRadialShading*>(shading)) {
      shadingKind = 3;
      std::memcpy(coords, radial->GetCoords(), 6 * sizeof(double));
    }
    // The colour at both ends of the profile: the largest output.
    if (shading && shading->GetNumberOfColorComponents() <= 8) {
      const double* domain = nullptr;
      if (auto* axial = dynamic_cast<ZRMAxialShading*>(shading)) domain = axial->GetDomain();
      if (auto* radial = dynamic_cast<ZRMRadialShading*>(shading)) domain = radial->GetDomain();
      double out[8] = {};
      for (int end = 0; end < 2; ++end) {
        const double in = domain ? domain[end] : end;
        shading->EvalFunction(&in, out);
        ends[end] = *std::max_element(out, out + shading->GetNumberOfColorComponents());
      }
    }
    ODL_TNull::SetShadingColor(shading, m);
  }
  // A point of shading space on the page.
  void OnPage(double x, double y, double* px, double* py) const {
    *px = shadingMatrix[0] * x + shadingMatrix[2] * y + shadingMatrix[4];
    *py = shadingMatrix[1] * x + shadingMatrix[3] * y + shadingMatrix[5];
  }
  std::vector<std::string> lines;
  uint32_t screens = 0;
  bool logOverprint = false;  // OverPrint calls as lines too
  int shadings = 0, shadingKind = 0;
  double shadingMatrix[6] = {}, coords[6] = {}, ends[2] = {};
};

// The ink books' answer of the kernel plug-in, a stand-in: "Test Red 123" is in "QX Test Book".
ASInt32 FindBook(const char* colour, char* book, char* name) {
  if (std::strcmp(colour, "Test Red 123") != 0) return 1;
  std::strcpy(book, "QX Test Book");
  std::strcpy(name, "Test Red 123");
  return 0;
}

// The ink manager's "QD Ink Suite", a stand-in with the inks a test sets.
struct FakeInk {
  std::string name;
  AIColor color;
  double tint, opacity;
  ASInt32 type;
  float lpi, angle;
};
std::vector<FakeInk> gInks;          // the document's inks
std::vector<int> gMixParts;          // the component inks (indexes into gInks) of a mixed ink
bool gArtHasVariant = false;         // the art uses the variant screening 7 of "Test Red 123"
bool gArtHasUnknownVariant = false;  // and a variant of an ink whose colour the document lacks
size_t gMixAt = 0;
int gInkListUpdates = 0;  // calls of UpdateInkList for the document's list
ZR_InkRef InkOf(size_t i) { return reinterpret_cast<ZR_InkRef>(i + 1); }
FakeInk& Ink(ZR_InkRef ink) { return gInks[reinterpret_cast<size_t>(ink) - 1]; }

const ZR_InkSuite& FakeInkSuite() {
  static ZR_InkSuite s{};
  s.UpdateInkList = [](ZR_InkListRef list, ASBoolean skipNonPrinting, ASBoolean skipHidden) -> AIErr {
    if (!list && !skipNonPrinting && !skipHidden) ++gInkListUpdates;
    return kNoErr;
  };
  s.ResetInkIterator = [](ZR_InkListRef) -> ASInt32 { return 0; };
  s.NextUsedInk = [](ZR_InkListRef, ZR_InkRef*) -> ASBoolean { return false; };
  s.FindInkByName = [](const char* name, ZR_InkRef* ink) -> AIErr {
    for (size_t i = 0; i < gInks.size(); ++i)
      if (gInks[i].name == name) return *ink = InkOf(i), kNoErr;
    return kBadParameterErr;
  };
  s.GetInkType = [](ZR_InkRef ink) { return Ink(ink).type; };
  s.GetInkOpacity = [](ZR_InkRef ink) { return Ink(ink).opacity; };
  s.GetInkTint = [](ZR_InkRef ink) { return Ink(ink).tint; };
  s.GetInkLPI = [](ZR_InkRef ink) { return Ink(ink).lpi; };
  s.GetInkAngle = [](ZR_InkRef ink) { return Ink(ink).angle; };
  s.GetInkDotShape = [](ZR_InkRef) -> const char* { return "Round"; };
  s.GetInkColor = [](ZR_InkRef ink, AIColor* c) -> AIErr { return *c = Ink(ink).color, kNoErr; };
  s.GetInkName = [](ZR_InkRef ink, char* name) -> AIErr {
    std::snprintf(name, kZRInkNameBytes, "%s", Ink(ink).name.c_str());
    return kNoErr;
  };
  s.NewColorInkIterator = [](const AIColor*, ZR_InkIteratorRef* it) -> AIErr {
    gMixAt = 0;
    *it = reinterpret_cast<ZR_InkIteratorRef>(&gMixAt);
    return kNoErr;
  };
  s.NextIteratedInk = [](ZR_InkIteratorRef, ZR_InkRef* ink, ASUInt8*) -> ASBoolean {
    if (gMixAt >= gMixParts.size()) return false;
    *ink = InkOf(gMixParts[gMixAt++]);
    return true;
  };
  s.DisposeInkIterator = [](ZR_InkIteratorRef) -> AIErr { return kNoErr; };
  s.ArtHasExceptionalInks = [](AIArtHandle) -> ASBoolean { return gArtHasVariant; };
  s.NewInkUsageList = []() -> InkUsageListRef { return new ZR_InkUsageList{nullptr, nullptr, nullptr}; };
  s.GetInksOfArt = [](AIArtHandle, InkUsageListRef usage) -> AIErr {
    static InkUsageEntry entries[2] = {{kZRUsageExceptionalScreening, "Test Red 123", 7},
                                       {kZRUsageExceptionalScreening, "Not In The Document", 8}};
    usage->begin = entries;
    usage->end = usage->capacity = entries + (gArtHasUnknownVariant ? 2 : 1);
    return kNoErr;
  };
  s.DisposeInkUsageList = [](InkUsageListRef usage) { delete usage; };
  s.GetInkUsageEntry = [](InkUsageListRef usage, int64_t index) -> InkUsageEntry* {
    if (!usage || index < 0 || index >= usage->end - usage->begin) return nullptr;
    return usage->begin + index;
  };
  s.GetInkNameOfExceptionalHandle = [](ASInt32 handle, char* name) -> ASBoolean {
    return handle == 7 && std::snprintf(name, kZRInkNameBytes, "Test Red 123") > 0;
  };
  s.GetExceptionalInkDotShapeName = [](ZR_InkRef, ASInt32, char* name) {
    std::snprintf(name, kZRInkNameBytes, "Ellipse");
  };
  s.GetExceptionalInkLPI = [](ZR_InkRef, ASInt32) { return 200.1234f; };
  s.GetExceptionalInkAngle = [](ZR_InkRef, ASInt32) { return 22.5f; };
  return s;
}

class ColorConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = &StartHostDocument(qxhost::HostSettings{},
                             {kSPBasicSuite, kSPSuitesSuite, kAICustomColorSuite, kAIBlendStyleSuite, kAIGradientSuite,
                              kAIArtStyleSuite, kAIArtStyleParserSuite},
                             200, 200);
    static VornInkBookSuite books{};
    static bool published = false;
    if (!published) {
      books.FindBookOfColorInDocument = FindBook;
      published = sSPSuitesSuite->AddSuite(nullptr, nullptr, kQDInkBookSuite, kQDInkBookSuiteVersion, 1, &books,
                                           nullptr) == kNoErr;
    }
    ASSERT_TRUE(InkSuiteAnswers::Use(FakeInkSuite()));
    gInks.clear();
    gMixParts.clear();
    gArtHasVariant = false;
    gArtHasUnknownVariant = false;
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
  static AIColor Paint(AICustomColorHandle h, double tint) {
    AIColor color{};
    color.kind = kCustomColor;
    color.c.c = {h, tint};
    return color;
  }
  static AIColor Four(double c, double m, double y, double k) {
    AIColor color{};
    color.kind = kFourColor;
    color.c.f = {c, m, y, k};
    return color;
  }
  // The lines without the screens asked for.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const std::string& l : log->lines)
      if (l.rfind("screen ", 0) != 0) out.push_back(l);
    return out;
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
  const AIColor spot = Paint(red, 0.25);
  const AIColor registration = Paint(reg, 0);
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
  EXPECT_EQ(Lines(),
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
  EXPECT_EQ(Lines(),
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

namespace {

// The export's message interface of the host: the warnings it was given.
class WarningsLog : public PDFExportMessagingInteface {
 public:
  void SetProgressLabel(const char*) override {}
  void SetProgress(int32_t) override {}
  bool IsCancelled() override { return false; }
  void ReportInformation(AIArtHandle, const char*, const char*) override {}
  void ReportWarning(AIArtHandle art, const char* title, const char*) override {
    warnings.emplace_back(title ? title : "");
    arts.push_back(art);
  }
  void ReportLevel7(AIArtHandle, const char*, const char*) override {}
  std::vector<std::string> warnings;
  std::vector<AIArtHandle> arts;
};

}  // namespace

// A non-separable blending mode (the host's modes 12 and up) warns about the extra step once per
// art that uses it; separable modes do not.
TEST_F(ColorConversion, NonSeparableBlendsWarnOfTheExtraStep) {
  WarningsLog messages;
  exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", static_cast<PDFExportMessagingInteface*>(&messages), kVURO_Ptr);
  AIArtHandle art = nullptr;
  // The art is only handed on to the warning.
  int artBody = 0;
  art = reinterpret_cast<AIArtHandle>(&artBody);
  for (int32_t mode = 0; mode < 16; ++mode) converter->SetBlendState(art, false, mode, 1.0);
  EXPECT_EQ(messages.warnings,
            std::vector<std::string>(4, "Non separable blending mode to be preprocessed in Drumvex"));
  EXPECT_EQ(converter->nonSeparableWarnings, 4);
  ASSERT_FALSE(messages.arts.empty());
  EXPECT_EQ(messages.arts[0], art);
  // Without the host's message interface the warning is counted only.
  exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", nullptr, kVURO_Ptr);
  converter->SetBlendState(art, false, 12, 1.0);
  EXPECT_EQ(converter->nonSeparableWarnings, 5);
  EXPECT_EQ(messages.warnings.size(), 4u);
}

TEST_F(ColorConversion, MixedInksAndVariantScreenings) {
  AICustomColorHandle red = Custom("Test Red 123", kCustomSpotColor, 0, 1, 1, 0);
  AICustomColorHandle mix = Custom("@QX:Mix 1", kCustomSpotColor, 0, 0.5, 0.5, 0);
  const AIColor redFull = Paint(red, 0);
  gInks = {
      {"Test Red 123", redFull, 1.0, 0.8, kZRInkTechnical, 150, 15},
      {"Magenta part", Four(0, 0.5, 0, 0), 1.0, 1.0, kZRInkNormal, 133, 75},
      {"Test Red 123", redFull, 0.5, 0.8, kZRInkTechnical, 150, 15},  // the same ink at half strength
      {"Gone", redFull, 1.0, 1.0, kZRInkNormal, 133, 0},
  };
  gInks[3].color.c.c.color = nullptr;  // a component no longer in the document
  gMixParts = {1, 2, 3};
  RecordingMessages messages;
  exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", &messages, kVURO_Ptr);
  const AIColor mixed = Paint(mix, 0.5);  // 50 %
  converter->SetHostColor(1, mixed, false);
  // Magenta at 50 % of 50 %, the spot component at half of 50 %, its definition with the ink's
  // opacity, type and screen.
  EXPECT_EQ(log->lines, (std::vector<std::string>{
                            "screen '' 120.000 45.000", "def 1 process Magenta 100 0", "halftone 1",
                            "screen 'Round' 150.000 15.000", "def 2 QX Test Book Test Red 123 80 2", "halftone 2",
                            "sim 2 process Cyan=0 Magenta=100 Yellow=100 Black=0", "color 1 1:25.00 2:25.00"}));
  // The component no longer in the document is reported as an error.
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].kind, "error");
  EXPECT_EQ(messages.entries[0].text,
            "Used Vespal inks made of color components that were later removed from swatch list");
  EXPECT_EQ(messages.entries[0].title, "Missing component Gone of Vespal ink");

  // A variant screening of the art: its own screen and a colorant of its own; taken off again,
  // the ink's screen holds.
  log->lines.clear();
  gArtHasVariant = true;
  AIArtHandle art = reinterpret_cast<AIArtHandle>(1);
  const int32_t added = converter->ScanVariantScreens(art);
  EXPECT_EQ(added, 1);
  converter->SetHostColor(1, redFull, false);
  converter->SetHostColor(1, redFull, false);
  converter->PopVariantScreens(added);
  converter->SetHostColor(1, redFull, false);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"def 3 QX Test Book Test Red 123 80 2", "halftone 3",
                                               "sim 3 process Cyan=0 Magenta=100 Yellow=100 Black=0",
                                               "color 1 3:100.00", "color 1 3:100.00", "color 1 2:100.00"}));
  EXPECT_EQ(log->lines[0], "screen 'Ellipse' 200.123 22.500");

  // A variant of an ink the document has no colour of is listed too (under no colour), and
  // taken off with the others.
  gArtHasUnknownVariant = true;
  const int32_t both = converter->ScanVariantScreens(art);
  EXPECT_EQ(both, 2);
  converter->PopVariantScreens(both);
  log->lines.clear();
  converter->SetHostColor(1, redFull, false);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"color 1 2:100.00"}));
}

// A colorant number is used again only while the output still declares it as that colorant:
// once another producer writing into the same output declared the number as something else, a
// spot colour gets a new number and a process colorant is declared again under its number.
TEST_F(ColorConversion, ColorantsAreReusedOnlyWhileTheOutputDeclaresThem) {
  const int32_t registerAll = 15;
  log->Option("REGISTER_CC", &registerAll, kVURO_Integer);
  AICustomColorHandle red = Custom("Test Red 123", kCustomSpotColor, 0, 1, 1, 0);
  converter->SetHostColor(1, Paint(red, 0), false);
  converter->SetHostColor(1, Paint(red, 0), false);
  converter->SetHostColor(1, Four(0.5, 0, 0, 0), false);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"def 1 QX Test Book Test Red 123 100 0", "halftone 1",
                                               "sim 1 process Cyan=0 Magenta=100 Yellow=100 Black=0",
                                               "color 1 1:100.00", "color 1 1:100.00", "def 2 process Cyan 100 0",
                                               "halftone 2", "color 1 2:50.00"}));
  // Another producer declares both numbers as other colorants.
  const ColorantAttributes plain{100, 0};
  log->DefColorant(1, "process", "Black", &plain);
  log->DefColorant(2, "QX Test Book", "Other", &plain);
  log->lines.clear();
  converter->SetHostColor(1, Paint(red, 0), false);
  converter->SetHostColor(1, Four(0.5, 0, 0, 0), false);
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"def 3 QX Test Book Test Red 123 100 0", "halftone 3",
                                      "sim 3 process Cyan=0 Magenta=100 Yellow=100 Black=0", "color 1 3:100.00",
                                      "def 2 process Cyan 100 0", "halftone 2", "color 1 2:50.00"}));
}

// A component ink marked missing ("@QX:M:") is reported; the document's colour of its name is
// still used, and one the document no longer has is reported by name as well.
TEST_F(ColorConversion, MixedInkComponentsMarkedMissing) {
  AICustomColorHandle kept = Custom("@QX:M:Kept", kCustomSpotColor, 0, 1, 1, 0);
  AICustomColorHandle mix = Custom("@QX:Mix 2", kCustomSpotColor, 0, 0.5, 0.5, 0);
  gInks = {
      {"@QX:M:Kept", Paint(kept, 0), 1.0, 1.0, kZRInkNormal, 133, 0},
      {"@QX:M:Lost", Paint(kept, 0), 1.0, 1.0, kZRInkNormal, 133, 0},
  };
  gMixParts = {0, 1};
  RecordingMessages messages;
  exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", &messages, kVURO_Ptr);
  converter->SetHostColor(1, Paint(mix, 0), false);
  ASSERT_FALSE(log->lines.empty());
  EXPECT_EQ(log->lines.back(), "color 1 1:100.00");  // the kept component only
  std::vector<std::string> titles;
  for (const auto& entry : messages.entries) {
    EXPECT_EQ(entry.kind, "error");
    EXPECT_EQ(entry.text, "Used Vespal inks made of color components that were later removed from swatch list");
    titles.push_back(entry.title);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Missing component of Vespal ink", "Missing component of Vespal ink",
                                              "Missing component @QX:M:Lost of Vespal ink"}));
}

// A technical ink painted without overprint is reported when the export copies linked files
// (a normalised PDF): a warning naming the ink; in overprint, or without that option, nothing.
TEST_F(ColorConversion, TechnicalInksWithoutOverprintInNormalisedExports) {
  AICustomColorHandle red = Custom("Test Red 123", kCustomSpotColor, 0, 1, 1, 0);
  gInks = {{"Test Red 123", Paint(red, 0), 1.0, 0.8, kZRInkTechnical, 150, 15}};
  RecordingMessages messages;
  exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", &messages, kVURO_Ptr);
  converter->SetHostColor(1, Paint(red, 0), false);
  EXPECT_TRUE(messages.entries.empty());
  exporter->SetOption("COPYLINKEDDEST", "/tmp/linked", kVURO_StringCopy);
  converter->SetHostColor(1, Paint(red, 0), true);
  EXPECT_TRUE(messages.entries.empty());
  converter->SetHostColor(1, Paint(red, 0), false);
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].title, "Technical ink Test Red 123 not in overprint.");
  EXPECT_EQ(messages.entries[0].text, "The art contains technical ink Test Red 123 not in the overprint mode.");
}

// A Lab custom colour the host converts to CMYK out of gamut is noted in the diagnostics log; an
// RGB one (always within the host's CMYK) is not.
TEST_F(ColorConversion, OutOfGamutCustomColoursAreNoted) {
  const void* block = nullptr;
  ASSERT_EQ(sSPBasicSuite->AcquireSuite(kAIColorConversionSuite, kAIColorConversionSuiteVersion, &block), kNoErr);
  AIColorConversionSuite* held = sAIColorConversionSuite;
  sAIColorConversionSuite = const_cast<AIColorConversionSuite*>(static_cast<const AIColorConversionSuite*>(block));
  static std::vector<std::string> diagnostics;
  diagnostics.clear();
  ODLPAI_SetControlOutputs(
      {[](const char*, const char*, const char* text) { diagnostics.emplace_back(text); }, nullptr});
  const auto custom = [](ASInt16 kind, double a, double b, double c, const char* name) {
    AICustomColor data{};
    data.kind = kind;
    if (kind == kCustomLabColor)
      data.c.lab = {static_cast<AIFloat>(a), static_cast<AIFloat>(b), static_cast<AIFloat>(c)};
    else
      data.c.rgb = {static_cast<AIFloat>(a), static_cast<AIFloat>(b), static_cast<AIFloat>(c)};
    AICustomColorHandle h = nullptr;
    EXPECT_EQ(sAICustomColorSuite->NewCustomColor(&data, ai::UnicodeString(name), &h), kNoErr);
    return h;
  };
  double cmyk[4];
  converter->CustomColorToCMYK(custom(kCustomThreeColor, 0, 0, 1, "blue"), cmyk);
  EXPECT_TRUE(diagnostics.empty());
  converter->CustomColorToCMYK(custom(kCustomLabColor, 50, 0, 0, "grey"), cmyk);
  EXPECT_TRUE(diagnostics.empty());
  converter->CustomColorToCMYK(custom(kCustomLabColor, 60, 127, -127, "vivid"), cmyk);
  EXPECT_EQ(diagnostics, std::vector<std::string>{"Lab color out of CMYK gamut"});
  // A conversion that cannot be made leaves the caller's values as they were.
  AICustomColorHandle lab = custom(kCustomLabColor, 50, 0, 0, "grey again");
  sAIColorConversionSuite = nullptr;
  double kept[4] = {1, 0.5, 0.25, 0.125};
  converter->CustomColorToCMYK(lab, kept);
  EXPECT_EQ(std::vector<double>(kept, kept + 4), (std::vector<double>{1, 0.5, 0.25, 0.125}));
  ODLPAI_SetControlOutputs({nullptr, nullptr});
  sAIColorConversionSuite = held;
  sSPBasicSuite->ReleaseSuite(kAIColorConversionSuite, kAIColorConversionSuiteVersion);
}

// Colours a CMYK document cannot hold: an RGB colour, and global process colours of RGB or Lab
// data, are refused at level Cancel and leave an empty colour.
TEST_F(ColorConversion, RgbAndLabColoursAreRefused) {
  MessageLog messages(exporter->Environment());
  AIColor rgb{};
  rgb.kind = kThreeColor;
  converter->SetHostColor(1, rgb, false);
  EXPECT_TRUE(messages.Has("RGB colors are unexpected in CMYK documents")) << messages.Text();
  for (const auto& [kind, text] :
       {std::pair<ASInt16, const char*>{kCustomThreeColor, "RGB custom colors are unexpected in CMYK documents"},
        {kCustomLabColor, "Lab custom colors are unexpected in CMYK documents"}}) {
    AICustomColor data{};
    data.kind = kind;
    AICustomColorHandle h = nullptr;
    ASSERT_EQ(
        sAICustomColorSuite->NewCustomColor(&data, ai::UnicodeString(kind == kCustomLabColor ? "lab" : "rgb"), &h),
        kNoErr);
    converter->SetHostColor(1, Paint(h, 0), false);
    EXPECT_TRUE(messages.Has(text)) << messages.Text();
  }
  EXPECT_GE(messages.Count(4), 3);  // level Cancel
  EXPECT_EQ(Lines(), (std::vector<std::string>{"color 1", "color 1", "color 1"}));
}

// The ink manager's suite is held while a converter lives and released with it.
TEST_F(ColorConversion, TheInkSuiteIsReleasedWithTheConverter) {
  qxhost::Host& host = qxhost::Host::instance();
  Custom("Test Red 123", kCustomSpotColor, 0, 1, 1, 0);
  const int before = host.suiteAcquisitions(kQDInkSuite, kQDInkSuiteVersion);
  {
    ODLPAI_ColorConverter own(exporter);
    gArtHasVariant = true;
    EXPECT_EQ(own.ScanVariantScreens(reinterpret_cast<AIArtHandle>(1)), 1);
    EXPECT_EQ(host.suiteAcquisitions(kQDInkSuite, kQDInkSuiteVersion), before + 1);
    own.ScanVariantScreens(reinterpret_cast<AIArtHandle>(1));
    EXPECT_EQ(host.suiteAcquisitions(kQDInkSuite, kQDInkSuiteVersion), before + 1);  // acquired once
  }
  EXPECT_EQ(host.suiteAcquisitions(kQDInkSuite, kQDInkSuiteVersion), before);
}

// An ink manager without one of the calls of the variant scan gives no variant screens.
TEST_F(ColorConversion, VariantScanWithoutTheInkManagersCalls) {
  Custom("Test Red 123", kCustomSpotColor, 0, 1, 1, 0);
  gArtHasVariant = true;
  AIArtHandle art = reinterpret_cast<AIArtHandle>(1);
  using Slot = void (*)(ZR_InkSuite&);
  const Slot cuts[] = {
      [](ZR_InkSuite& s) { s.ArtHasExceptionalInks = nullptr; },
      [](ZR_InkSuite& s) { s.NewInkUsageList = nullptr; },
      [](ZR_InkSuite& s) { s.GetInksOfArt = nullptr; },
      [](ZR_InkSuite& s) { s.DisposeInkUsageList = nullptr; },
      [](ZR_InkSuite& s) { s.GetInkUsageEntry = nullptr; },
  };
  for (size_t i = 0; i < sizeof cuts / sizeof cuts[0]; ++i) {
    ZR_InkSuite answers = FakeInkSuite();
    cuts[i](answers);
    InkSuiteAnswers scope(answers);
    EXPECT_EQ(converter->ScanVariantScreens(art), 0) << "cut " << i;
  }
  EXPECT_EQ(converter->ScanVariantScreens(art), 1);
}

TEST_F(ColorConversion, PathPaintOfTheRoadScene) {
  // The road's two rectangles: CMYK 0, 100, 100, 0 and "Test Red 123", each filled.
  AICustomColorHandle red = Custom("Test Red 123", kCustomSpotColor, 0, 1, 1, 0);
  AIPathStyle style{};
  style.fillPaint = true;
  style.fill.color = Four(0, 1, 1, 0);
  exporter->ApplyPathPaint(nullptr, style, true, false);
  style.fill.color = Paint(red, 0);
  exporter->ApplyPathPaint(nullptr, style, true, false);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "def 1 process Magenta 100 0", "halftone 1", "def 2 process Yellow 100 0", "halftone 2",
                         "color 1 1:100.00 2:100.00", "def 3 QX Test Book Test Red 123 100 0", "halftone 3",
                         "sim 3 process Cyan=0 Magenta=100 Yellow=100 Black=0", "color 1 3:100.00"}));
}

TEST_F(ColorConversion, FillFromArt) {
  ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
  m.Require(kAIPathStyleSuite);
  m.Require(kAIArtSuite);
  m.AcquireAll();
  AICustomColorHandle red = Custom("Test Red 123", kCustomSpotColor, 0, 1, 1, 0);
  AIColor black{};
  black.kind = kGrayColor;
  black.c.g.gray = 1;
  // (fill, overprint, spot only) -> answer, overprint after, last line.
  struct Case {
    AIColor fill;
    bool overprint, spotOnly, answer, overprintAfter;
    const char* last;
  };
  const Case cases[] = {
      {black, false, false, false, false, nullptr},              // the caller's own black
      {black, true, false, true, true, "color 1 1:100.00"},      // overprinted black is sent
      {Four(0, 0.5, 0, 0), false, true, false, false, nullptr},  // spot only: no process fill
      {Paint(red, 0), false, true, true, false, "color 1 2:100.00"},
      {Four(0, 0, 0, 0), false, false, true, false, "color 1 3:0.00"},  // white: registration at 0 %
  };
  for (const Case& c : cases) {
    AIArtHandle art = nullptr;
    ASSERT_EQ(sAIArtSuite->NewArt(kPathArt, kPlaceAboveAll, nullptr, &art), kNoErr);
    AIPathStyle style{};
    style.fillPaint = true;
    style.fill.color = c.fill;
    style.fill.overprint = c.overprint;
    ASSERT_EQ(sAIPathStyleSuite->SetPathStyle(art, &style), kNoErr);
    log->lines.clear();
    bool overprint = false;
    EXPECT_EQ(converter->SetFillFromArt(art, &overprint, c.spotOnly), c.answer) << c.fill.kind;
    EXPECT_EQ(overprint, c.overprintAfter);
    if (c.last) {
      ASSERT_FALSE(log->lines.empty());
      EXPECT_EQ(log->lines.back(), c.last);
    }
  }
}

// Gradients leave as shading colours: a linear ramp from 20 % to 80 % starts 0.2 of its length
// along its direction and spans 0.6 of it; a radial one whose first stop sits at 30 % gets a
// constant first segment; its centre and radius are the gradient's.
TEST_F(ColorConversion, GradientsAsShadings) {
  AIColor white{}, magenta{};
  white.kind = magenta.kind = kFourColor;
  magenta.c.f.magenta = 1;
  qxhost::Gradient& linear = doc->addGradient("L", kLinearGradient, {{50, 20, white, 1}, {50, 80, magenta, 1}});
  AIColor paint{};
  paint.kind = kGradient;
  paint.c.b.gradient = reinterpret_cast<AIGradientHandle>(&linear);
  paint.c.b.gradientOrigin = {10, 10};
  paint.c.b.gradientAngle = 0;
  paint.c.b.gradientLength = 100;
  paint.c.b.matrix = {1, 0, 0, 1, 0, 0};
  converter->SetHostColor(1, paint, false);
  ASSERT_EQ(log->shadings, 1);
  ASSERT_EQ(log->shadingKind, 2);
  double x0, y0, x1, y1;
  log->OnPage(log->coords[0], log->coords[1], &x0, &y0);
  log->OnPage(log->coords[2], log->coords[3], &x1, &y1);
  EXPECT_NEAR(x0, 30, 1e-6);
  EXPECT_NEAR(y0, 10, 1e-6);
  EXPECT_NEAR(x1, 90, 1e-6);
  EXPECT_NEAR(y1, 10, 1e-6);
  EXPECT_NEAR(log->ends[0], 0, 1e-6);
  EXPECT_NEAR(log->ends[1], 1, 1e-6);

  qxhost::Gradient& radial =
      doc->addGradient("R", kRadialGradient, {{50, 30, magenta, 1}, {50, 60, white, 1}, {50, 100, magenta, 1}});
  paint.c.b.gradient = reinterpret_cast<AIGradientHandle>(&radial);
  paint.c.b.gradientOrigin = {50, 60};
  paint.c.b.gradientLength = 40;
  paint.c.b.hiliteLength = 0;
  log->lines.clear();
  converter->SetHostColor(1, paint, false);
  ASSERT_EQ(log->shadings, 2);
  // The stops as colours 1 to 4 (the constant first one and the three stops), then the
  // shading's own output colours.
  ASSERT_GE(log->lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(log->lines.begin(), log->lines.begin() + 4),
            (std::vector<std::string>{"color 1 1:100.00", "color 2 1:100.00", "color 3", "color 4 1:100.00"}));
  ASSERT_EQ(log->shadingKind, 3);
  double cx, cy;
  log->OnPage(log->coords[3], log->coords[4], &cx, &cy);
  EXPECT_NEAR(cx, 50, 1e-6);
  EXPECT_NEAR(cy, 60, 1e-6);
  EXPECT_NEAR(log->coords[5] * std::hypot(log->shadingMatrix[0], log->shadingMatrix[1]), 40, 1e-6);
  // Magenta at the centre and at the rim.
  EXPECT_NEAR(log->ends[0], 1, 1e-6);
  EXPECT_NEAR(log->ends[1], 1, 1e-6);
}

// A radial gradient placed by a transform effect of the path's art style leaves the exported
// path and the fill taken from the art with the placement the path wrapper gives, not the bare
// path style's.
TEST_F(ColorConversion, ArtStyleGradientPlacementReachesTheStream) {
  ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
  for (const char* name : {kAIPathStyleSuite, kAIArtSuite, kAIPathSuite}) m.Require(name);
  m.AcquireAll();
  AIColor white{}, magenta{};
  white.kind = magenta.kind = kFourColor;
  magenta.c.f.magenta = 1;
  qxhost::Gradient& radial = doc->addGradient("R", kRadialGradient, {{50, 0, magenta, 1}, {50, 100, white, 1}});
  qxhost::Art& path = doc->addRect(*doc->layers[0]->group, 20, 80, 60, 40);
  path.style.fillPaint = true;
  path.style.fill.color.kind = kGradient;
  AIGradientStyle& g = path.style.fill.color.c.b;
  g.gradient = reinterpret_cast<AIGradientHandle>(&radial);
  g.gradientOrigin = {40, 60};
  g.gradientLength = 20;
  g.matrix = {1, 0, 0, 1, 0, 0};
  // A vertical scale of 50 and moves of 0.5 and 2: the gradient is scaled and re-centred.
  path.effects = {{kAIStyleEffectTransform, {0.5, 2, 0, 50}}};
  AIArtHandle art = reinterpret_cast<AIArtHandle>(&path);

  struct Shading {
    double matrix[6], coords[6];
  };
  auto taken = [this]() {
    Shading s{};
    std::memcpy(s.matrix, log->shadingMatrix, sizeof s.matrix);
    std::memcpy(s.coords, log->coords, sizeof s.coords);
    return s;
  };
  auto expectSame = [](const Shading& got, const Shading& want, const char* what) {
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(got.matrix[i], want.matrix[i], 1e-9) << what << " matrix " << i;
      EXPECT_NEAR(got.coords[i], want.coords[i], 1e-9) << what << " coords " << i;
    }
  };
  // What the wrapper's style and the bare style send as colours of their own.
  AIPathStyle placed{};
  ASSERT_EQ(ZRW_AIPath(art).GetPathStyle(&placed, nullptr, false), kNoErr);
  ASSERT_NE(placed.fill.color.c.b.matrix.d, 1.0);
  converter->SetHostColor(1, placed.fill.color, false);
  const Shading want = taken();
  converter->SetHostColor(1, path.style.fill.color, false);
  const Shading bare = taken();
  ASSERT_NE(want.matrix[3], bare.matrix[3]);

  const int before = log->shadings;
  EXPECT_EQ(ExportPathArt(exporter, art, kODLPAI_PaintFill, false), 0);
  ASSERT_EQ(log->shadings, before + 1);
  expectSame(taken(), want, "exported path");
  EXPECT_TRUE(converter->SetFillFromArt(art, nullptr, false));
  ASSERT_EQ(log->shadings, before + 2);
  expectSame(taken(), want, "fill from the art");
}

// The fills of an appearance of several paint fields become one colour: their colorants together,
// each once with its first tint, with the overprint of the last fill.
TEST_F(ColorConversion, ColourOfAnArtStyle) {
  AICustomColorHandle red = Custom("Test Red 123", kCustomSpotColor, 0, 1, 1, 0);
  qxhost::Art& art = doc->addRect(*doc->layers[0]->group, 0, 10, 10, 0);
  AIFillStyle magenta{}, spot{}, again{};
  magenta.color.kind = kFourColor;
  magenta.color.c.f.magenta = 0.5f;
  spot.color = Paint(red, 0);
  spot.overprint = true;
  again.color.kind = kFourColor;
  again.color.c.f.magenta = 1;
  AIStrokeStyle stroke{};
  stroke.color.kind = kGrayColor;
  stroke.color.c.g.gray = 1;
  art.paintFields = {qxhost::PaintField(true, magenta, {}, false), qxhost::PaintField(false, {}, stroke, false),
                     qxhost::PaintField(true, again, {}, false), qxhost::PaintField(true, spot, {}, false)};
  log->lines.clear();
  log->logOverprint = true;
  converter->SetColorFromArtStyle(reinterpret_cast<AIArtStyleHandle>(&art), true);
  ASSERT_FALSE(log->lines.empty());
  EXPECT_EQ(log->lines.front(), "overprint 1");
  EXPECT_EQ(log->lines.back(), "color 1 1:50.00 2:100.00") << ::testing::PrintToString(log->lines);
  // The strokes alone: black, no overprint.
  log->lines.clear();
  converter->SetColorFromArtStyle(reinterpret_cast<AIArtStyleHandle>(&art), false);
  EXPECT_EQ(log->lines.front(), "overprint 0");
  EXPECT_EQ(log->lines.back().rfind("color 1 ", 0), 0u);
  // A field of another colour kind (RGB) is refused with the job's cancel level; the other
  // fields still give the colour.
  MessageLog messages(exporter->Environment());
  AIFillStyle rgb{};
  rgb.color.kind = kThreeColor;
  art.paintFields.push_back(qxhost::PaintField(true, rgb, {}, false));
  log->lines.clear();
  converter->SetColorFromArtStyle(reinterpret_cast<AIArtStyleHandle>(&art), true);
  EXPECT_TRUE(messages.Has("Unexpected deviceN component")) << messages.Text();
  EXPECT_GE(messages.Count(4), 1);
  EXPECT_EQ(log->lines.back(), "color 1 1:50.00 2:100.00") << ::testing::PrintToString(log->lines);
}

// While a job ticket is open every colorant declared joins its inks once: process inks by their
// names, spot inks by book; inside a soft mask of duo colorants as mask inks.
TEST_F(ColorConversion, DeclaredColorantsJoinTheJobTicket) {
  AICustomColorHandle red = Custom("Test Red 123", kCustomSpotColor, 0, 1, 1, 0);
  exporter->JobTicket().BeginJobTicket(false, false);
  AIColor magenta{};
  magenta.kind = kFourColor;
  magenta.c.f.magenta = 1;
  converter->SetHostColor(1, magenta, false);
  converter->SetHostColor(1, Paint(red, 0), false);
  converter->SetHostColor(1, Paint(red, 0.5), false);
  const std::vector<XMPInk>& inks = exporter->JobTicket().Inks();
  ASSERT_EQ(inks.size(), 2u);
  EXPECT_EQ(inks[0].type, "process");
  EXPECT_EQ(inks[0].name, "magenta");
  EXPECT_EQ(inks[1].type, "designer");
  EXPECT_EQ(inks[1].book, "QX Test Book");
  EXPECT_TRUE(exporter->JobTicket().MaskInks().empty());
  converter->PushColorantScope();
  converter->duoSoftMaskDepth = 1;
  AIColor cyan{};
  cyan.kind = kFourColor;
  cyan.c.f.cyan = 1;
  converter->SetHostColor(1, cyan, false);
  converter->duoSoftMaskDepth = 0;
  converter->PopColorantScope();
  ASSERT_EQ(exporter->JobTicket().MaskInks().size(), 1u);
  EXPECT_EQ(exporter->JobTicket().MaskInks()[0].name, "cyan");
  // Without an open ticket nothing is listed.
  exporter->JobTicket().ResetJobTicket();
  converter->SetHostColor(1, magenta, false);
  EXPECT_TRUE(exporter->JobTicket().Inks().empty());
}

TEST_F(ColorConversion, ExporterBringsTheInkListUpToDate) {
  const int before = gInkListUpdates;
  ODLP_TAI* another = new ODLP_TAI(nullptr);
  ODL_ObjectAddRef(another);
  EXPECT_EQ(gInkListUpdates, before + 1);
  ODL_ObjectRelease(another);
}
