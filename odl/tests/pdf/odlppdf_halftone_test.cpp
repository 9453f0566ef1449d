// Halftones of the PDF import: the default screens, type 1 halftones with named and function
// spot functions (a Ghostscript file that keeps its halftones, and pages of their own), type 5
// with its Default, threshold halftones of types 6, 10 and 16, the refused ones, the screens
// given back as often as they were received, and the normalised files' dot shapes and curves.
#include <algorithm>
#include <memory>

#include "odlppdf_colorspace.h"
#include "odlppdf_halftone.h"
#include "odlppdf_utils.h"
#include "odlppdf_zrm.h"
#include "pdf_content_support.h"

using namespace pdftest;

namespace {

std::string HalftonePdf(const std::string& name, const std::string& content, const std::string& halftone,
                        const std::vector<std::string>& more = {}) {
  return ContentPdf(name, "/H gs " + content, "/ExtGState << /H << /HT " + halftone + " >> >>", more);
}

// The recorder keeps colorants and screens (as a consumer that uses them does), so that screens
// get identifiers and are bound.
void KeepScreens(ODL_TBase* consumer) {
  const int32_t bits = 0x00F4;
  consumer->Option("REGISTER_CC", &bits, ODL_TYPE_INT);
}

size_t CountPrefix(const std::vector<std::string>& ops, const std::string& prefix) {
  return static_cast<size_t>(
      std::count_if(ops.begin(), ops.end(), [&](const std::string& o) { return o.rfind(prefix, 0) == 0; }));
}

}  // namespace

TEST_F(PdfContent, WithoutAHalftoneEveryColorantGetsTheDefaultScreen) {
  KeepScreens(paths);
  for (int32_t screen : {0, 1}) {
    SetInt("SCREEN", screen);
    // A grey fill screens all four process colorants; CMYK only those a colour uses.
    const std::string pdf = ContentPdf("default.pdf", "0.5 g 0 0 5 5 re f 0 0.3 0 0 k 0 0 5 5 re f", "");
    Run(pdf);
    const std::vector<std::string> ops = paths->Only({"GblDefScreen", "DefHalftone"});
    // Five definitions; with SCREEN 1 the shading pipe in front passes an equal screen on once.
    EXPECT_EQ(CountPrefix(ops, "GblDefScreen none 150 0 none"), screen ? 1u : 5u) << screen;
    for (const char* ink : {"Cyan", "Magenta", "Yellow", "Black"})
      EXPECT_EQ(CountPrefix(ops, std::string("DefHalftone ") + ink), std::string(ink) == "Magenta" ? 2u : 1u)
          << ink << " " << screen;
  }
}

// The DEFAULTHALFTONE table names a colorant in any case ("CYAN" here, "cyan" in a profile's
// colorant list, "Cyan" of the device spaces): each of the spaces a page selects in turn screens
// Cyan by its entry and the others by Default, and a table given for the next run applies there.
TEST_F(PdfContent, DefaultScreensOfTheTableFollowEverySpaceAndEveryRun) {
  KeepScreens(paths);
  SetInt("SCREEN", 0);
  const std::string pdf = ContentPdf(
      "defaults.pdf", "0 0 1 rg 0 0 5 5 re f 0.5 g 0 0 5 5 re f 1 0 0 rg 0 0 5 5 re f 0.2 g 0 0 5 5 re f", "");
  for (const double angle : {15.0, 30.0}) {
    SCOPED_TRACE(angle);
    VURO_Object* dict = VURO_New(VURO_DictClass());
    VURO_Object* standard = VURO_New(VURO_ArrayClass());
    VURO_ArPutDoubleAt(standard, 0, -2);
    VURO_ArPutDoubleAt(standard, 150, -2);
    VURO_DiPutStringKey(dict, standard, kVURO_ObjectCopy, "Default");
    VURO_Object* cyan = VURO_New(VURO_ArrayClass());
    VURO_ArPutDoubleAt(cyan, angle, -2);
    VURO_ArPutDoubleAt(cyan, 175, -2);
    VURO_DiPutStringKey(dict, cyan, kVURO_ObjectCopy, "CYAN");
    ASSERT_EQ(producer->SetOption("DEFAULTHALFTONE", dict, ODL_TYPE_OBJECT_GIVEN), 0);
    Run(pdf);
    const std::vector<std::string> ops = paths->Only({"GblDefScreen", "DefHalftone"});
    const std::string cyanScreen = "GblDefScreen none 175 " + std::to_string(static_cast<int>(angle)) + " none";
    size_t cyans = 0, others = 0;
    for (size_t i = 0; i < ops.size(); ++i) {
      if (ops[i].rfind("DefHalftone ", 0) != 0) continue;
      ASSERT_GT(i, 0u);
      const bool isCyan = ops[i].rfind("DefHalftone Cyan", 0) == 0;
      EXPECT_EQ(ops[i - 1].rfind(isCyan ? cyanScreen : "GblDefScreen none 150 0 none", 0), 0u)
          << ops[i - 1] << " before " << ops[i];
      ++(isCyan ? cyans : others);
    }
    // Four spaces selected, each screening the four process colorants.
    EXPECT_EQ(cyans, 4u);
    EXPECT_EQ(others, 12u);
  }
}

TEST_F(PdfContent, SeparationAllPaintsKeepTheHalftoneInForceWhileItsShadingsFollowTheExtGState) {
  KeepScreens(paths);
  const std::string all = "[/Separation /All /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]";
  const std::string resources =
      "/ExtGState << /H << /HT << /Type /Halftone /HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction /Round >> "
      ">> >> /ColorSpace << /A " +
      all + " >> /Shading << /Sh 5 0 R >>";
  const std::string shading = "<< /ShadingType 2 /ColorSpace " + all +
                              " /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 "
                              ">> >>";
  const struct {
    const char* name;
    const char* content;
    bool followed;
  } cases[] = {{"fill", "0 0 0 1 k 0 0 5 5 re f /H gs /A cs 1 scn 0 0 5 5 re f", false},
               {"shading", "0 0 0 1 k 0 0 5 5 re f /H gs /Sh sh", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Run(ContentPdf(std::string("allht-") + std::to_string(&c - cases) + ".pdf", c.content, resources, {shading}));
    // Following the ExtGState's halftone gives the screens of the one before back there and
    // then; a halftone kept in force gives them back when the job ends.
    const std::vector<std::string>& ops = paths->ops;
    const auto flush =
        std::find_if(ops.begin(), ops.end(), [](const std::string& o) { return o.rfind("FlushHalftone", 0) == 0; });
    const auto end = std::find(ops.begin(), ops.end(), "JobStructure ENDPAGE true");
    ASSERT_NE(flush, ops.end());
    ASSERT_NE(end, ops.end());
    EXPECT_EQ(flush < end, c.followed);
  }
}

TEST_F(PdfContent, GhostscriptHalftonesGiveTheirScreens) {
  KeepScreens(paths);
  if (Shell("command -v gs").empty()) GTEST_SKIP() << "gs missing";
  const std::string ps = Scratch("ht.ps"), pdf = Scratch("ht.pdf");
  WriteFile(ps,
            "<< /PageSize [200 200] >> setpagedevice\n"
            "<< /HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction { dup mul exch dup mul add 1 exch sub } >> "
            "sethalftone 0.5 setgray 10 10 50 50 rectfill\n"
            "<< /HalftoneType 5 /Default << /HalftoneType 1 /Frequency 80 /Angle 0 /SpotFunction { pop } >> >> "
            "sethalftone 0.2 0.4 0.6 0.1 setcmykcolor 70 70 50 50 rectfill showpage\n");
  int rc = 0;
  Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -dPreserveHalftoneInfo=true -sDEVICE=pdfwrite -sOutputFile=" + Quote(pdf) +
            " " + Quote(ps) + " 2>&1",
        &rc);
  ASSERT_EQ(rc, 0);
  SetInt("SCREEN", 1);
  Run(pdf);
  EXPECT_EQ(paths->Count("GblDefScreen none 60 45 none"), 1u);  // the shading pipe passes it on once
  EXPECT_EQ(paths->Count("GblDefScreen none 80 0 none"), 1u);
  EXPECT_EQ(paths->Count("DefHalftone Black"), 2u);  // the grey fill's screen, then the CMYK fill's
  EXPECT_EQ(paths->Count("DefHalftone Cyan"), 2u);
  SetInt("SCREEN", 2);
  Run(pdf);
  // The sampled spot function as a sampled screen; the predefined LineX by its name.
  EXPECT_EQ(paths->Count("GblDefSampledScreen 60 45 "), 1u);
  EXPECT_EQ(paths->Count("GblDefScreen LineX 80 0 none"), 1u);
  EXPECT_EQ(paths->Count("DefHalftone Yellow"), 2u);
  ASSERT_FALSE(paths->lastSamples.empty());
}

TEST_F(PdfContent, TypeOneSpotFunctions) {
  KeepScreens(paths);
  SetInt("SCREEN", 2);
  const std::string fn = "<< /FunctionType 2 /Domain [-1 1 -1 1] /Range [-1 1] /C0 [0] /C1 [1] /N 1 >>";
  struct Case {
    std::string spot;
    std::string expect;   // an operation the page must send
    std::string message;  // a message it must report, or ""
  } cases[] = {
      {"/Round", "GblDefScreen Round 150 30 none", ""},
      {"/Foo", "", "CANTCONVERTHTSPOT"},
      {"7", "", "INVALIDHTSPOT"},
      {Stream("/FunctionType 4 /Domain [-1 1 -1 1] /Range [-1 1]", "{ pop }"), "", ""},  // object 5 below
      // A function object of two outputs cannot be sampled: no screen, not the default one.
      {Stream("/FunctionType 4 /Domain [-1 1 -1 1] /Range [-1 1 -1 1]", "{ }"), "", "CANTSAMPLEHTSPOT"},
  };
  for (const Case& c : cases) {
    const bool object = c.spot.find("stream") != std::string::npos;
    const std::string pdf = HalftonePdf(
        "spot.pdf", "0 0 0 1 k 0 0 5 5 re f",
        "<< /HalftoneType 1 /Frequency 150 /Angle 30 /SpotFunction " + (object ? std::string("5 0 R") : c.spot) + " >>",
        object ? std::vector<std::string>{c.spot} : std::vector<std::string>{});
    Log log(env);
    Run(pdf);
    if (!c.expect.empty()) {
      EXPECT_EQ(paths->Count(c.expect), 1u) << c.spot;
    }
    if (!c.message.empty()) {
      EXPECT_TRUE(log.Has(c.message)) << c.spot;
      EXPECT_EQ(paths->Count("DefHalftone"), 0u) << c.spot;  // no screen for the colorant
      EXPECT_EQ(paths->Count("GblDefScreen"), 0u) << c.spot;
    }
    if (object && c.message.empty()) {
      // 2400 / 150 x 2 = 32, made odd: 33 x 33 samples of the function's x.
      EXPECT_EQ(paths->Count("GblDefSampledScreen 150 30 33x33"), 1u);
      ASSERT_EQ(paths->lastSamples.size(), 33u * 33u);
      EXPECT_EQ(paths->lastSamples[0], 0);
      EXPECT_EQ(paths->lastSamples[32], 65535);
      EXPECT_EQ(paths->lastSamples[16], 32768);
    }
  }
  // A spot function too fine to sample: refused like an invalid halftone, the default screen.
  const std::string tiny = HalftonePdf("tiny.pdf", "0 0 0 1 k 0 0 5 5 re f",
                                       "<< /HalftoneType 1 /Frequency 0.0001 /Angle 0 /SpotFunction 5 0 R >>",
                                       {Stream("/FunctionType 4 /Domain [-1 1 -1 1] /Range [-1 1]", "{ pop }")});
  Log log(env);
  Run(tiny);
  EXPECT_TRUE(log.Has("CANTSAMPLEHTSPOT"));
  EXPECT_EQ(paths->Count("GblDefScreen none 150 0 none"), 1u);
}

TEST_F(PdfContent, SpotFunctionGrids) {
  KeepScreens(paths);
  static const double kDomain[4] = {-1, 1, -1, 1}, kRange[2] = {-1, 1};
  const ZRMPSCalcFunction round(2, 1, kDomain, kRange, SpotFunctionProcedure("Round"));
  uint32_t n = 0;
  std::vector<uint16_t> samples;
  struct Case {
    double frequency;
    uint32_t size;
  } cases[] = {{150, 33}, {4800, 3}, {2000, 3}, {0, 3}, {-5, 3}, {100, 49}};
  for (const Case& c : cases) {
    ASSERT_TRUE(SampleSpotFunction(round, c.frequency, &n, &samples)) << c.frequency;
    EXPECT_EQ(n, c.size) << c.frequency;
  }
  bool tooLarge = false;
  EXPECT_FALSE(SampleSpotFunction(round, 0.01, &n, &samples, &tooLarge));  // a grid beyond reach
  EXPECT_TRUE(tooLarge);
  static const double kTwoRange[4] = {-1, 1, -1, 1};
  const ZRMPSCalcFunction two(2, 2, kDomain, kTwoRange, "{ }");
  EXPECT_FALSE(SampleSpotFunction(two, 150, &n, &samples, &tooLarge));  // not a spot function's shape
  EXPECT_FALSE(tooLarge);
  EXPECT_EQ(SpotFunctionProcedure("Foo"), nullptr);
  for (const char* name : {"SimpleDot",
                           "InvertedSimpleDot",
                           "DoubleDot",
                           "InvertedDoubleDot",
                           "CosineDot",
                           "Double",
                           "InvertedDouble",
                           "Line",
                           "LineX",
                           "LineY",
                           "Round",
                           "Ellipse",
                           "EllipseA",
                           "InvertedEllipseA",
                           "EllipseB",
                           "EllipseC",
                           "InvertedEllipseC",
                           "Square",
                           "Cross",
                           "Rhomboid",
                           "Diamond"}) {
    ASSERT_NE(SpotFunctionProcedure(name), nullptr) << name;
    const ZRMPSCalcFunction f(2, 1, kDomain, kRange, SpotFunctionProcedure(name));
    EXPECT_TRUE(SampleSpotFunction(f, 600, &n, &samples)) << name;  // every program runs on the grid
  }
}

TEST_F(PdfContent, TypeFiveAndThresholdHalftones) {
  KeepScreens(paths);
  SetInt("SCREEN", 2);
  const std::string spot =
      "[/Separation /Spot#201 /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
      "/C1 [0 1 0 0] /N 1 >>]";
  // Type 5: Spot 1 has no entry, its screen comes from Default.
  const std::string five =
      ContentPdf("five.pdf", "/H gs /S cs 1 scn 0 0 5 5 re f",
                 "/ColorSpace << /S " + spot +
                     " >> /ExtGState << /H << /HT << /HalftoneType 5 /Default << /HalftoneType 1 "
                     "/Frequency 120 /Angle 15 /SpotFunction /Round >> /Cyan << /HalftoneType 1 /Frequency 90 /Angle 0 "
                     "/SpotFunction /Round >> >> >> >>");
  Run(five);
  EXPECT_EQ(paths->Count("GblDefScreen Round 120 15 none"), 1u);
  EXPECT_EQ(paths->Count("DefHalftone Spot 1 "), 1u);
  struct Case {
    std::string dict, data, expect;
    std::vector<uint16_t> values;
  } cases[] = {
      {"/HalftoneType 6 /Width 2 /Height 2", "\x01\x02\x03\xFF", "GblDefThresholds 2 2 0 0", {257, 514, 771, 65535}},
      {"/HalftoneType 10 /Xsquare 3 /Ysquare 4", std::string(25, '\x10'), "GblDefThresholds 3 3 4 4", {}},
      {"/HalftoneType 16 /Width 2 /Height 1",
       std::string("\x12\x34\xAB\xCD", 4),
       "GblDefThresholds 2 1 0 0",
       {0x1234, 0xABCD}},
  };
  for (const Case& c : cases) {
    const std::string pdf = HalftonePdf("thresholds.pdf", "0 0 0 1 k 0 0 5 5 re f", "5 0 R", {Stream(c.dict, c.data)});
    Run(pdf);
    EXPECT_EQ(paths->Count(c.expect), 1u) << c.dict;
    if (!c.values.empty()) {
      EXPECT_EQ(paths->lastSamples, c.values) << c.dict;
    }
  }
  // A type 5 halftone without an entry for the colorant whose Default is absent or a name has no
  // halftone for it: the default screen, while a Default of another kind is malformed.
  for (const char* dflt : {"", "/Default /Foo"}) {
    Run(HalftonePdf("nodefault.pdf", "0 0 0 1 k 0 0 5 5 re f", std::string("<< /HalftoneType 5 ") + dflt + " >>"));
    EXPECT_GE(paths->Count("GblDefScreen none 150 0 none"), 1u) << dflt;
    EXPECT_EQ(paths->Count("DefHalftone Black"), 1u) << dflt;
  }
  {
    Log bad(env);
    Run(HalftonePdf("baddefault.pdf", "0 0 0 1 k 0 0 5 5 re f", "<< /HalftoneType 5 /Default 7 >>"));
    EXPECT_EQ(paths->Count("GblDefScreen none 150 0 none"), 0u);
    EXPECT_TRUE(bad.Has("ACROERR2"));
  }
  // Thresholds short of their count: refused like an invalid halftone, the default screen.
  const std::string shortPdf =
      HalftonePdf("short.pdf", "0 0 0 1 k 0 0 5 5 re f", "5 0 R", {Stream("/HalftoneType 6 /Width 4 /Height 4", "ab")});
  Log log(env);
  Run(shortPdf);
  EXPECT_EQ(paths->Count("GblDefThresholds"), 0u);
  EXPECT_EQ(paths->Count("GblDefScreen none 150 0 none"), 1u);
  EXPECT_TRUE(log.Has("UNKNHT"));
  // With SCREEN 1 a threshold halftone gives the default screen.
  SetInt("SCREEN", 1);
  Run(HalftonePdf("screen1.pdf", "0 0 0 1 k 0 0 5 5 re f", "5 0 R",
                  {Stream("/HalftoneType 6 /Width 2 /Height 2", "abcd")}));
  EXPECT_EQ(paths->Count("GblDefScreen none 150 0 none"), 1u);
}

TEST_F(PdfContent, ScreensAreGivenBackAsOftenAsTheyWereReceived) {
  KeepScreens(paths);
  // One screen for all four colorants of the grey space: received four times, flushed four
  // times when the halftone changes (SCREEN 0: the default screen, straight to the consumer).
  const std::string pdf = ContentPdf("flush.pdf", "/A gs 0.5 g 0 0 5 5 re f /B gs 0.4 g 0 0 5 5 re f",
                                     "/ExtGState << /A << /HT << /HalftoneType 1 /Frequency 70 /Angle 0 >> >> "
                                     "/B << /HT << /HalftoneType 1 /Frequency 90 /Angle 0 >> >> >>");
  Log log(env);
  Run(pdf);
  const std::vector<std::string> ops = paths->Only({"GblDefScreen", "FlushHalftone"});
  ASSERT_GE(ops.size(), 6u);
  const std::string first = ops[0].substr(ops[0].rfind(' ') + 1);
  // Both halftones give the one default screen: eight receipts, eight flushes, the first four
  // when the halftone changes (before the second fill's definitions).
  EXPECT_EQ(CountPrefix(ops, "GblDefScreen"), 8u);
  EXPECT_EQ(CountPrefix(ops, "FlushHalftone " + first), 8u);
  ASSERT_EQ(ops.size(), 16u);
  for (size_t i = 4; i < 8; ++i) EXPECT_EQ(ops[i], "FlushHalftone " + first) << i;
  EXPECT_FALSE(log.Has("ILLFLSHHT"));  // every flush matched a definition
  EXPECT_FALSE(log.Has("NOCOLORANT"));
}

TEST_F(PdfContent, AFormScreenedWithThePagesHalftoneIsNotReplayedUnderAnother) {
  KeepScreens(paths);
  SetInt("SCREEN", 2);
  // The form sets its own colour but no halftone: each use is screened with the page's.
  const std::string form = Stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 0 1 k 0 0 5 5 re f");
  const std::string pdf =
      ContentPdf("formht.pdf", "/A gs /F Do /B gs 1 0 0 1 50 50 cm /F Do",
                 "/XObject << /F 5 0 R >> /ExtGState << "
                 "/A << /HT << /HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction /Round >> >> "
                 "/B << /HT << /HalftoneType 1 /Frequency 90 /Angle 30 /SpotFunction /Round >> >> >>",
                 {form});
  Log log(env);
  Run(pdf);
  EXPECT_EQ(paths->definitions, 2u);
  EXPECT_EQ(paths->executions, 2u);
  size_t first = 0, second = 0;
  for (const std::string& op : paths->Only({"GblDefScreen", "GblDefSampledScreen"})) {
    first += op.find(" 60 45 ") != std::string::npos;
    second += op.find(" 90 30 ") != std::string::npos;
  }
  EXPECT_GE(first, 1u);
  EXPECT_GE(second, 1u);  // the second use's screen, not the first's replayed
}

// ------------------------------------------------------------ normalised files

class PdfScopeHalftones : public PdfProducerTest {
 protected:
  void Open(const std::vector<std::string>& objects) {
    std::vector<std::string> all = {"<< /Type /Catalog /Pages 999 0 R >>"};
    all.insert(all.end(), objects.begin(), objects.end());
    const std::string pdf = WritePdf("scope.pdf", all);
    SetText("INFILE", pdf);
    doc = ODLPPDF_OpenDocument(producer, pdf.c_str(), false);
    paths = new PathRecorder(ODL_ContextAddRef(env));
    ODL_ConsumerAddRef(paths);
    KeepScreens(paths);
    for (int i = 1; i <= 4; ++i) paths->DefColorant(i, "process", "Cyan", nullptr);
    job = std::make_unique<Job_t>(producer);
    job->UseJobTicket = true;
    state = std::make_unique<ColorState_t>(job.get(), paths);
  }
  void TearDown() override {
    state.reset();
    job.reset();
    if (paths) ODL_ConsumerRelease(paths);
    if (doc) wpdf::PDDocClose(doc);
    PdfProducerTest::TearDown();
  }
  CosObj Object(int i) { return wpdf::CosDocGetObjByID(wpdf::PDDocGetCosDoc(doc), i + 2, 0); }
  PDDoc doc = nullptr;
  PathRecorder* paths = nullptr;
  std::unique_ptr<Job_t> job;
  std::unique_ptr<ColorState_t> state;
};

TEST_F(PdfScopeHalftones, DotShapesCurvesAndWhatIsMissing) {
  Open({
      "<< /HalftoneType 5 /Cyan << /HalftoneType 1 /Frequency 133 /Angle 15 /VornPNDSN /None "
      "/Vorn_ExtHT << /DotName /C >> >> >>",
      "<< /HalftoneType 5 /Cyan << /HalftoneType 1 /Frequency 133 /Angle 15 /VornPNDSN /Euclid "
      "/Vorn:ExtHT << /Curvallo /Press1 /DGC (Press2) >> >> >>",
      "<< /HalftoneType 1 /Frequency 133 /Angle 15 >>",
      "<< /HalftoneType 5 /Magenta << /HalftoneType 1 /Frequency 133 /Angle 15 /VornPNDSN /Round >> >>",
  });
  Log log(env);
  auto h = CreateHalftone(state.get(), Object(0));
  ASSERT_TRUE(dynamic_cast<Halftone_PDFScope_t*>(h.get()));
  h->DefineColorant(1, "Cyan", true);
  EXPECT_EQ(paths->Count("GblDefScreen none 133 15 none"), 1u);  // dot name C without dot shape
  EXPECT_FALSE(log.Has("AMBEXTHT"));
  h = CreateHalftone(state.get(), Object(1));
  h->DefineColorant(1, "Cyan", true);
  EXPECT_TRUE(log.Has("AMBEXTHT"));  // Curvallo and DGC both given: DGC's curve
  EXPECT_EQ(paths->Count("GblDefScreen Euclid 133 15 Press2"), 1u);
  h = CreateHalftone(state.get(), Object(2));
  h->DefineColorant(1, "Cyan", true);
  EXPECT_TRUE(log.Has("UNSUHT"));
  h = CreateHalftone(state.get(), Object(3));
  h->DefineColorant(1, "Cyan", true);
  EXPECT_TRUE(log.Has("NOHT2"));
  h = CreateHalftone(state.get(), CosObj());
  h->DefineColorant(1, "Cyan", true);
  EXPECT_TRUE(log.Has("NOHT"));
}

// A normalised file's halftone without its dot-shape entry is reported, and the screen takes the
// dot name of its extended information (none without one).
TEST_F(PdfScopeHalftones, AMissingDotShapeIsReportedAndTheDotNameServes) {
  Open({
      "<< /HalftoneType 5 /Cyan << /HalftoneType 1 /Frequency 150 /Angle 45 /Vorn_ExtHT << /DotName /Ellipse >> "
      ">> >>",
      "<< /HalftoneType 5 /Cyan << /HalftoneType 1 /Frequency 120 /Angle 75 /VornPNDSN (Round) >> >>",
  });
  {
    Log log(env);
    auto h = CreateHalftone(state.get(), Object(0));
    ASSERT_TRUE(dynamic_cast<Halftone_PDFScope_t*>(h.get()));
    h->DefineColorant(1, "Cyan", true);
    EXPECT_TRUE(log.Has("-NOVORNHT- Missing Vorn HT info for colorant Cyan in Normalized PDF file.")) << log.Text();
    EXPECT_EQ(paths->Count("GblDefScreen Ellipse 150 45 none"), 1u);
  }
  {
    Log log(env);
    auto h = CreateHalftone(state.get(), Object(1));
    h->DefineColorant(1, "Cyan", true);
    EXPECT_TRUE(log.Has("-NOVORNHT-")) << log.Text();  // a string is no name
    EXPECT_EQ(paths->Count("GblDefScreen none 120 75 none"), 1u);
  }
}

// A converted colour prints on the process colorants the device spaces name: a type 5
// halftone's entry for Cyan screens Cyan whether the colour came as DeviceCMYK or as DeviceRGB
// converted to CMYK (whose profile names its colorants in lower case), the other colorants by
// its Default.
TEST_F(PdfContent, TypeFiveEntriesScreenConvertedColoursAsDeviceColours) {
  KeepScreens(paths);
  SetInt("SCREEN", 1);
  const std::string ht =
      "<< /HalftoneType 5 /Cyan << /HalftoneType 1 /Frequency 60 /Angle 15 /SpotFunction /Round >> /Default << "
      "/HalftoneType 1 /Frequency 80 /Angle 0 /SpotFunction /Round >> >>";
  for (const char* content : {"1 0 0 0 k 0 0 5 5 re f", "0 1 1 rg 0 0 5 5 re f"}) {
    SCOPED_TRACE(content);
    Run(HalftonePdf("five.pdf", content, ht));
    const std::vector<std::string> ops = paths->Only({"GblDefScreen", "DefHalftone"});
    std::string screen;
    size_t cyans = 0;
    for (const std::string& o : ops) {
      if (o.rfind("GblDefScreen ", 0) == 0) {
        screen = o;
        continue;
      }
      const bool isCyan = o.rfind("DefHalftone Cyan", 0) == 0;
      EXPECT_EQ(screen.rfind(isCyan ? "GblDefScreen none 60 15 none" : "GblDefScreen none 80 0 none", 0), 0u)
          << screen << " for " << o;
      cyans += isCyan;
    }
    EXPECT_EQ(cyans, 1u);
  }
}
