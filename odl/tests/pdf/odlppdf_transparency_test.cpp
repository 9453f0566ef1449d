// The transparency state of the PDF import: overprint, blend modes, constant alpha, groups and
// soft masks against `mutool trace` of pages that cairo and reportlab write at test time, and
// the soft-mask rules (kinds, backdrops, transfer functions, malformed masks) on pages of their
// own; the stroke state (miter angle, flatness, stroke adjustment).
#include <algorithm>
#include <cmath>
#include <utility>

#include "odlppdf_transparency.h"
#include "pdf_content_support.h"

using namespace pdftest;

namespace {

// A PDF that a Python script of the test data writes; empty when the script cannot run.
std::string ScriptPdf(const std::string& script, const std::string& name) {
  const std::string pdf = Scratch(name);
  int rc = 0;
  Shell(QX_PYTHON3 " " + Quote(std::string(QX_TESTDATA_DIR) + "/odl/" + script) + " " + Quote(pdf) + " 2>&1", &rc);
  return rc == 0 ? pdf : std::string();
}

// A soft mask of a luminosity group in the given colour space, with extra mask entries.
std::string MaskedPdf(const std::string& name, const std::string& maskEntries, const std::string& groupSpace,
                      const std::string& more = "") {
  const std::string group =
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency " + groupSpace + " >>",
             "0.5 g 0 0 50 50 re f");
  return ContentPdf(name, "/M gs 0 0 10 10 re f 20 20 10 10 re f" + more,
                    "/ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R " + maskEntries + " >> >> >>", {group});
}

}  // namespace

TEST_F(PdfContent, CairoTransparencyComesAsMuPDFTracesIt) {
  if (Shell("command -v mutool").empty()) GTEST_SKIP() << "mutool missing";
  const std::string pdf = ScriptPdf("pdf_transparency.py", "cairo.pdf");
  if (pdf.empty()) GTEST_SKIP() << "python3-cairo missing";
  Run(pdf);
  const std::vector<PathEvent> theirs = MutoolEvents(pdf);
  ASSERT_GE(theirs.size(), 6u);
  ExpectSameEvents(paths->events, theirs);
  bool multiply = false, half = false, masked = false;
  for (const auto& e : paths->events) {
    multiply = multiply || e.blend == 1;
    half = half || std::fabs(e.alpha - 0.5) < 1e-6;
    masked = masked || e.masked;
  }
  EXPECT_TRUE(multiply);
  EXPECT_TRUE(half);
  EXPECT_TRUE(masked);  // the fill under the gradient mask
  EXPECT_EQ(paths->State().clipDepth, 0);
  EXPECT_EQ(paths->GstateDepth(), depthBefore);
}

TEST_F(PdfContent, ReportlabSpotTintsUnderAlphaComeAsMuPDFTracesThem) {
  if (Shell("command -v mutool").empty()) GTEST_SKIP() << "mutool missing";
  const std::string pdf = ScriptPdf("pdf_spot_alpha.py", "reportlab.pdf");
  if (pdf.empty()) GTEST_SKIP() << "reportlab missing";
  Run(pdf);
  const std::vector<PathEvent> theirs = MutoolEvents(pdf);
  ASSERT_EQ(theirs.size(), 3u);
  ASSERT_EQ(paths->events.size(), 3u);
  ExpectSameEvents(paths->events, theirs);
  EXPECT_NEAR(paths->events[1].inks["PANTONE 1505 C"], 60, 0.5);
  EXPECT_NEAR(paths->events[2].alpha, 0.3, 1e-4);
}

TEST_F(PdfContent, OverprintIsSentAndFoundInEnclosingContent) {
  if (Shell("command -v mutool").empty()) GTEST_SKIP() << "mutool missing";
  // op and OP apart, OP alone for fills, inherited by a form.
  const std::string form = Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 5 5 re f");
  const std::string pdf =
      ContentPdf("overprint.pdf", "/A gs 0 0 1 0 k 0 0 5 5 re f 2 w 0 0 m 9 9 l S /B gs 5 5 5 5 re f /F Do",
                 "/ExtGState << /A << /OP true /op false >> /B << /OP true >> >> "
                 "/XObject << /F 5 0 R >>",
                 {form});
  Run(pdf);
  const std::vector<PathEvent> theirs = MutoolEvents(pdf);
  ExpectSameEvents(paths->events, theirs);
  ASSERT_EQ(paths->events.size(), 5u);
  EXPECT_FALSE(paths->events[0].overprint);
  EXPECT_TRUE(paths->events[1].overprint);  // the stroke takes OP
  EXPECT_TRUE(paths->events[2].overprint);  // OP alone serves fills too
  EXPECT_TRUE(paths->events[4].overprint);  // the form's fill inherits it
}

TEST_F(PdfContent, EachPaintTakesTheExtGStatesInForceAroundIt) {
  if (Shell("command -v mutool").empty()) GTEST_SKIP() << "mutool missing";
  // One form drawn under changing ExtGStates, none at the end; inside it a second fill sets an
  // ExtGState of its own, which keeps what the page around it set and changes the alpha.
  const std::string form =
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 5 5 re f /G gs 1 1 2 2 re f");
  const std::string pdf =
      ContentPdf("changing.pdf", "q /A gs /F Do Q q /N gs /F Do Q q /A gs /F Do Q /F Do 0 0 5 5 re f",
                 "/ExtGState << /A << /OP true /op true /ca 0.5 /BM /Multiply >> /N << /ca 1 >> "
                 "/G << /ca 0.25 >> >> /XObject << /F 5 0 R >>",
                 {form});
  Run(pdf);
  ExpectSameEvents(paths->events, MutoolEvents(pdf));
  struct Want {
    bool overprint;
    double alpha;
    int blend;
  } want[] = {{true, 0.5, 1},  {true, 0.25, 1}, {false, 1, 0},    {false, 0.25, 0}, {true, 0.5, 1},
              {true, 0.25, 1}, {false, 1, 0},   {false, 0.25, 0}, {false, 1, 0}};
  std::vector<PathEvent> fills;  // the forms' frames are clips
  for (const PathEvent& e : paths->events)
    if (e.kind == "fill") fills.push_back(e);
  ASSERT_EQ(fills.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(fills[i].overprint, want[i].overprint) << i;
    EXPECT_NEAR(fills[i].alpha, want[i].alpha, 1e-4) << i;
    EXPECT_EQ(fills[i].blend, want[i].blend) << i;
  }
}

TEST_F(PdfContent, SoftMasksBecomeProceduresNamedBySMask) {
  struct Case {
    std::string name, entries, space;
    std::string smask;  // the SMask sent with the first fill
  } cases[] = {
      {"gray.pdf", "", "/CS /DeviceGray", "SMask 1 0 0"},                           // no BC: 0 0 0 0 on a gray group
      {"cmyk.pdf", "", "/CS /DeviceCMYK", "SMask 1 1 0"},                           // 0 0 0 1 on a CMYK group
      {"bc.pdf", "/BC [0.1 0.2 0.3 0.4 0.5]", "/CS /DeviceCMYK", "SMask 1 0.4 0"},  // the first four
      {"inverted.pdf", "/TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>", "/CS /DeviceCMYK",
       "SMask 1 1 1"},
      {"identity.pdf", "/TR /Identity", "/CS /DeviceCMYK", "SMask 1 1 0"},
  };
  for (const Case& c : cases) {
    const std::string pdf = MaskedPdf(c.name, c.entries, c.space);
    Log log(env);
    paths->events.clear();
    paths->flushes = 0;
    Run(pdf);
    const std::vector<std::string> masks = paths->Only({"SMask 0", "SMask 1"});  // the group's own fill has none
    ASSERT_EQ(masks.size(), 2u) << c.name;
    EXPECT_EQ(masks[0], c.smask) << c.name;
    // One procedure per object painted under the mask; each flushed at the next object.
    EXPECT_EQ(paths->Count("GblDefProc odlduosoftmask"), 2u) << c.name;
    EXPECT_EQ(paths->flushes, 2u) << c.name;
    ASSERT_EQ(paths->events.size(), 2u) << c.name;
    EXPECT_TRUE(paths->events[0].masked && paths->events[1].masked) << c.name;
  }
}

TEST_F(PdfContent, MalformedSoftMasksAreSentWithDefaultsAfterTheirMessage) {
  // A soft-mask dictionary that lacks S, lacks G or has a BC that is no array is still sent,
  // with the default of what it lacks (an alpha mask, no group, the default backdrop: black on
  // a CMYK group); only a soft mask that is no dictionary at all is none.
  struct Case {
    std::string name, resources, message, smask;
  } cases[] = {
      {"nos.pdf", "/M << /SMask << /G 5 0 R >> >>", "ILLSMASKS", "SMask 0 0 0"},
      {"nog.pdf", "/M << /SMask << /S /Alpha >> >>", "ILLSMASKG", "SMask 0 0 0"},
      {"badbc.pdf", "/M << /SMask << /S /Luminosity /G 5 0 R /BC 3 >> >>", "ILLSMASKBCCS", "SMask 1 1 0"},
      {"badtype.pdf", "/M << /SMask 7 >>", "ILLSMASKOBJTYPE", "SMask none"},
      {"badtr.pdf", "/M << /SMask << /S /Alpha /G 5 0 R /TR /Other >> >>", "WRONGTR", "SMask 0 0 0"},
  };
  const std::string group =
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >>", "0 0 50 50 re f");
  for (const Case& c : cases) {
    const std::string pdf = ContentPdf(c.name, "/M gs 0 0 10 10 re f", "/ExtGState << " + c.resources + " >>", {group});
    Log log(env);
    paths->events.clear();
    paths->ops.clear();
    Run(pdf);
    EXPECT_TRUE(log.Has(c.message)) << c.name;
    ASSERT_EQ(paths->events.size(), 1u) << c.name;  // the page goes on
    EXPECT_EQ(paths->events[0].masked, c.smask != "SMask none") << c.name;
    const std::vector<std::string> masks = paths->Only({"SMask"});
    ASSERT_FALSE(masks.empty()) << c.name;
    EXPECT_EQ(masks.back(), c.smask) << c.name;
  }
  // /None is no soft mask and no message.
  const std::string none = ContentPdf("none.pdf", "/M gs 0 0 10 10 re f", "/ExtGState << /M << /SMask /None >> >>");
  Run(none);
  EXPECT_EQ(paths->Only({"SMask"}), (std::vector<std::string>{"SMask none"}));
}

TEST_F(PdfContent, AnUnsupportedSoftMaskTransferCancelsTheJob) {
  const std::string pdf =
      MaskedPdf("gamma.pdf", "/TR << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2.2 >>", "/CS /DeviceGray");
  Log log(env);
  Run(pdf);
  EXPECT_TRUE(log.Has("DARAROZE:WRONGTR"));
  EXPECT_TRUE(log.Has("PDFRENDERCANCEL"));
}

TEST_F(PdfContent, ASoftMaskOutsideAGroupIsNotFoundInside) {
  // The page sets a soft mask and draws a group form: the form's own fills start afresh.
  const std::string mask =
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Group << /S /Transparency >>", "0 0 9 9 re f");
  const std::string form =
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /I true /CS /DeviceRGB >>",
             "0 0 5 5 re f");
  const std::string pdf =
      ContentPdf("groupmask.pdf", "/M gs /F Do",
                 "/ExtGState << /M << /SMask << /S /Alpha /G 5 0 R >> /CA 0.8 /ca 0.6 >> >> /XObject << /F 6 0 R >>",
                 {mask, form});
  Log log(env);
  Run(pdf);
  ASSERT_EQ(paths->events.size(), 2u);             // the box clip and the fill
  EXPECT_NEAR(paths->events[1].alpha, 0.6, 1e-4);  // the group is drawn with the page's ca
  EXPECT_TRUE(paths->events[1].masked);            // and its mask, sent before the group runs
  EXPECT_TRUE(log.Has("TRANSCS"));                 // a DeviceRGB group blends as DeviceCMYK
  EXPECT_EQ(paths->Only({"SMask 0", "SMask 1"}), (std::vector<std::string>{"SMask 0 0 0"}));
}

TEST_F(PdfContent, StrokesCarryTheMiterAngleFlatnessAndAdjustment) {
  const std::string pdf =
      ContentPdf("stroke.pdf", "0 0 m 9 9 l S 2 M 5 i /SA gs 0 0 m 9 9 l S", "/ExtGState << /SA << /SA true >> >>");
  Run(pdf);
  const std::vector<std::string> ops = paths->Only({"SetStrokeParams", "SetFlatness 5", "SetTag"});
  // Miter limit 10: asin(0.1) x 180 / 1.57080078125, about 11.478 degrees.
  EXPECT_NE(std::find_if(ops.begin(), ops.end(),
                         [](const std::string& o) { return o.rfind("SetStrokeParams 0 0 11.47", 0) == 0; }),
            ops.end());
  EXPECT_NE(std::find(ops.begin(), ops.end(), "SetFlatness 5"), ops.end());
  EXPECT_NE(std::find(ops.begin(), ops.end(), "SetTag 3 StrokeAdjustMe"), ops.end());
}

TEST_F(PdfContent, StrokeParametersAreSentAgainAfterMarkedContentAndAtEachWalk) {
  struct Case {
    const char* name;
    const char* content;
    size_t sent;
  };
  const Case cases[] = {
      {"one run", "2 w 0 0 m 9 9 l S 0 0 m 9 5 l S", 1},
      // Marked content starts a new stroke cache: the path after it sends its parameters again.
      {"after marked content", "2 w 0 0 m 9 9 l S /P BMC 1 1 5 5 re f EMC 0 0 m 9 5 l S", 2},
      // The container's own walk starts with a new cache too.
      {"inside marked content", "2 w 0 0 m 9 9 l S /P BMC 0 0 m 9 5 l S EMC", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(ContentPdf(std::string("strokecache-") + std::to_string(&c - cases) + ".pdf", c.content, ""));
    EXPECT_EQ(paths->Only({"SetStrokeParams"}).size(), c.sent);
  }
}

TEST_F(PdfContent, BlendModesAreNumberedAsTheStreamTakesThem) {
  const std::pair<const char*, int32_t> table[] = {{"Normal", 0},      {"Compatible", 0}, {"Multiply", 1},
                                                   {"Overlay", 3},     {"HardLight", 8},  {"Exclusion", 11},
                                                   {"Luminosity", 15}, {"Unheard", 0}};
  for (const auto& [name, number] : table) EXPECT_EQ(BlendModeNumber(wpdf::ASAtomFromString(name)), number) << name;
}

TEST_F(PdfContent, FlatnessAndAdjustmentAreSentAgainAfterAForm) {
  // The first stroke sets flatness 5 and stroke adjustment; a form (a procedure the consumer
  // runs where it is drawn) and a stroke after it set neither and must be drawn with the
  // defaults, not with what the consumer still holds from the first stroke.
  const std::string form = Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 m 5 5 l S");
  const std::string pdf = ContentPdf("restored.pdf", "q 5 i /SA gs 0 0 m 9 9 l S Q /F Do 0 0 m 9 8 l S",
                                     "/ExtGState << /SA << /SA true >> >> /XObject << /F 5 0 R >>", {form});
  Run(pdf);
  std::vector<PathEvent> strokes;
  for (const PathEvent& e : paths->events)
    if (e.kind == "stroke") strokes.push_back(e);
  ASSERT_EQ(strokes.size(), 3u);
  EXPECT_EQ(strokes[0].flatness, 5);
  EXPECT_EQ(strokes[0].strokeAdjust, "StrokeAdjustMe");
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(strokes[i].flatness, 1) << i;
    EXPECT_EQ(strokes[i].strokeAdjust, "") << i;
  }
}

TEST_F(PdfContent, EachStrokeParameterIsSentOnlyWhenItChanges) {
  // Width, then the joins, then the dash change one at a time: each stroke sends what changed,
  // and the width and the dash that no content sets go as the defaults with every stroke.
  const std::string pdf =
      ContentPdf("changes.pdf", "0 0 m 9 9 l S 3 w 0 0 m 9 8 l S 1 J 0 0 m 9 7 l S [2 1] 0 d 0 0 m 9 6 l S", "");
  Run(pdf);
  const std::vector<std::string> ops = paths->Only({"SetStrokeWidth", "SetStrokeParams", "SetDash"});
  const std::vector<std::string> want = {
      "SetStrokeWidth 1", "SetStrokeParams 0 0 11.4783", "SetDash 0 0", "SetStrokeWidth 3",
      "SetDash 0 0",      "SetStrokeParams 1 0 11.4783", "SetDash 0 0", "SetDash 2 2 1 0"};
  EXPECT_EQ(ops, want);
}

TEST_F(PdfContent, DefaultsNoContentSetsAreSentForEachObject) {
  // Flatness 5 for the first stroke only: each later object sends the default 1 again. No
  // ExtGState anywhere: each stroke clears the stroke-adjustment tag; a fill leaves it alone.
  const std::string pdf =
      ContentPdf("defaults.pdf", "q 5 i 0 0 m 9 9 l S Q 0 0 m 9 8 l S 0 0 5 5 re f 0 0 m 9 7 l S", "");
  Run(pdf);
  std::vector<std::string> ops = paths->Only({"SetFlatness", "SetTag 3"});
  // From the first stroke on (the page's start sends its own defaults before).
  const auto first = std::find(ops.begin(), ops.end(), "SetFlatness 5");
  ASSERT_NE(first, ops.end()) << testing::PrintToString(ops);
  ops.erase(ops.begin(), first);
  const std::vector<std::string> want = {"SetFlatness 5", "SetTag 3 none", "SetFlatness 1", "SetTag 3 none",
                                         "SetFlatness 1", "SetFlatness 1", "SetTag 3 none"};
  EXPECT_EQ(ops, want);
}

TEST_F(PdfContent, FlatnessSetInsideMarkedContentIsUndoneAfterIt) {
  // Marked content does not save the consumer's state: the flatness sent for its stroke stays in
  // force after it, so the next stroke, which sets none, sends the default again.
  const std::string pdf = ContentPdf("marked.pdf", "/Tag BMC q 5 i 0 0 m 9 9 l S Q EMC 0 0 m 9 8 l S", "");
  Run(pdf);
  std::vector<double> flatness;
  for (const PathEvent& e : paths->events)
    if (e.kind == "stroke") flatness.push_back(e.flatness);
  EXPECT_EQ(flatness, (std::vector<double>{5, 1}));
}

TEST_F(PdfContent, StrokeAdjustmentGoesWithStrokesOnly) {
  // A fill under an ExtGState with SA sends its flatness but not the stroke-adjustment tag; the
  // stroke after it sends the tag after its width, joins and dash.
  const std::string pdf =
      ContentPdf("adjust.pdf", "/SA gs 4 i 0 0 5 5 re f 0 0 m 9 9 l S", "/ExtGState << /SA << /SA true >> >>");
  Run(pdf);
  const std::vector<std::string> ops =
      paths->Only({"SetFlatness 4", "SetStrokeWidth", "SetStrokeParams", "SetDash", "SetTag 3 Stroke", "SMask"});
  const std::vector<std::string> want = {
      "SetFlatness 4",           "SMask none", "SetStrokeWidth 1", "SetStrokeParams 0 0 11.4783", "SetDash 0 0",
      "SetTag 3 StrokeAdjustMe", "SMask none"};
  EXPECT_EQ(ops, want);
}
