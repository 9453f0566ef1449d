// The content walker against MuPDF: pages written at test time (paths of every segment kind,
// fills, even-odd fills, strokes, clips, q/Q, marked content, a form used twice) run through the
// producer into a consumer that notes each fill, stroke and clip with its points in page space,
// and `mutool trace` of the same file must give the same events in the same order with the
// same points and colours; the matrix cache, small scales and unknown operators on their own.
#include "pdf_content_support.h"

using namespace pdftest;

TEST_F(PdfContent, PathsClipsAndFormsComeAsMuPDFTracesThem) {
  if (Shell("command -v mutool").empty()) GTEST_SKIP() << "mutool missing";
  const std::string form = Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 30] /Matrix [1 0 0 1 5 5]",
                                  "0 0 1 0 k 0 0 50 50 re f 1 0 0 1 10 0 cm 0 0 m 20 25 l S");
  const std::string pdf = ContentPdf(
      "paths.pdf",
      "0.5 g 10 10 100 50 re f\n"
      "q 2 0 0 2 20 20 cm 0 0 1 0.2 K 3 w 1 J 0 0 m 30 5 l 30 20 40 30 50 10 c 60 5 70 25 v 80 40 90 0 y S Q\n"
      "q 150 10 100 100 re W n 0 0 0 1 k 140 0 m 260 120 l 260 0 l h f*\n"
      "/Fm1 Do 1 0 0 1 60 60 cm /Fm1 Do Q\n"
      "/OC /L1 BDC 0.2 g 5 150 20 20 re B EMC\n"
      "q 200 140 m 280 140 l 240 190 l h W* n 0.8 g 190 130 100 70 re f Q\n",
      "/XObject << /Fm1 5 0 R >>", {form});
  Run(pdf);
  ExpectSameEvents(paths->events, MutoolEvents(pdf));
  EXPECT_EQ(paths->State().clipDepth, 0);  // every clip level ended with the page
  EXPECT_EQ(paths->GstateDepth(), depthBefore);
}

TEST_F(PdfContent, MatricesAreSentOnlyWhenTheyChange) {
  // Three paths under one matrix, one without, one too small to render, one after it.
  const std::string pdf = ContentPdf("matrix.pdf",
                                     "q 2 0 0 2 0 0 cm 0 0 5 5 re f 5 5 5 5 re f 10 10 5 5 re f Q\n"
                                     "0 0 5 5 re f\n"
                                     "q 0.00000001 0 0 0.00000001 0 0 cm 0 0 5 5 re f Q 20 20 5 5 re f\n"
                                     "1 0 0 1 0 0 cm 0 0 1 1 re f",
                                     "");
  Log log(env);
  Run(pdf);
  ASSERT_EQ(paths->events.size(), 6u);
  // One Xfrm for the run of three under the same matrix, none for the element of the identity.
  size_t doubled = 0, identity = 0;
  for (const auto& m : paths->matrices) {
    doubled += m == std::vector<double>{2, 0, 0, 2, 0, 0};
    identity += m == std::vector<double>{1, 0, 0, 1, 0, 0};
  }
  EXPECT_EQ(doubled, 1u);
  EXPECT_LE(identity, 1u);  // the page's placement only
  EXPECT_TRUE(log.Has("SMALLSCALE"));
  EXPECT_NEAR(paths->events[4].points[0], 20, 1e-6);  // the path after the small one
}

TEST_F(PdfContent, UnknownOperatorsAreReportedAndTheWalkGoesOn) {
  const std::string pdf = ContentPdf("unknown.pdf", "0 0 5 5 re f 1 2 zz 10 10 5 5 re f", "");
  Log log(env);
  Run(pdf);
  EXPECT_EQ(paths->events.size(), 2u);
  EXPECT_TRUE(log.Has("Unknown operator <zz> encountered and ignored."));
}

TEST_F(PdfContent, ClipsArePoppedToTheCommonPrefix) {
  const std::string pdf = ContentPdf("clips.pdf",
                                     "q 0 0 100 100 re W n q 10 10 50 50 re W n 0 0 5 5 re f Q 1 1 5 5 re f Q "
                                     "2 2 5 5 re f",
                                     "");
  Run(pdf);
  std::vector<std::string> kinds;
  for (const auto& e : paths->events) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"clip", "clip", "fill", "fill", "fill"}));
  EXPECT_EQ(paths->pops, 2u);
}

TEST_F(PdfContent, OneSpaceDefinesItsColorantsOnceAndUnchangedColoursAreNotSent) {
  const std::string pdf = ContentPdf("cmyk.pdf",
                                     "0.1 0.2 0.3 0.4 k 0 0 5 5 re f 0.1 0.2 0.3 0.4 k 5 5 5 5 re f "
                                     "0.5 0 0 0 k 10 10 5 5 re f 0.25 g 0 0 1 1 re f",
                                     "");
  Run(pdf);
  // Once for the CMYK space, once for the grey one (both on the four process colorants).
  EXPECT_EQ(paths->Count("DefColorant 1 process Cyan"), 2u);
  EXPECT_EQ(paths->Count("DefColorant 5 $special Registration"), 1u);
  EXPECT_EQ(paths->Count("DefColorant 4 process Black"), 2u);
  const std::vector<std::string> colours = paths->Only({"SetColor"});
  ASSERT_EQ(colours.size(), 3u);
  EXPECT_EQ(colours[1], "SetColor 1 1:50");  // the empty plates are left out
  EXPECT_EQ(colours[2], "SetColor 1 4:75");
}

TEST_F(PdfContent, AFormWithoutColourPaintsWithTheColourOfItsUse) {
  // The form sets no colour: its stroke and fill take the page's, also after a q/Q inside it.
  const std::string form =
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "q 0 0 m 10 10 l S Q 0 0 5 5 re f");
  const std::string pdf =
      ContentPdf("inherit.pdf", "0 1 0 0 K 0 0 0 1 k /F Do 0.5 g /F Do", "/XObject << /F 5 0 R >>", {form});
  Run(pdf);
  ASSERT_EQ(paths->events.size(), 6u);  // the box clip, a stroke and a fill, twice
  EXPECT_EQ(paths->events[1].kind, "stroke");
  EXPECT_EQ(paths->events[1].colour, "2:100");
  EXPECT_EQ(paths->events[2].colour, "4:100");
  EXPECT_EQ(paths->events[4].colour, "2:100");
  EXPECT_EQ(paths->events[5].colour, "4:50");
  // Drawn with what surrounds it, the form is defined, executed and flushed at each use.
  EXPECT_EQ(paths->definitions, 2u);
  EXPECT_EQ(paths->executions, 2u);
  EXPECT_EQ(paths->flushes, 2u);
}

TEST_F(PdfContent, AFormOfItsOwnStateIsDefinedOnceAndExecutedAtEachUse) {
  const std::string form =
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Matrix [2 0 0 2 0 0]", "0 0 0 1 k 0 0 10 10 re f");
  const std::string pdf = ContentPdf("reuse.pdf", "/F Do 1 0 0 1 50 50 cm /F Do 0 1 -1 0 150 0 cm /F Do",
                                     "/XObject << /F 5 0 R >>", {form});
  Run(pdf);
  EXPECT_EQ(paths->definitions, 1u);
  EXPECT_EQ(paths->executions, 3u);
  EXPECT_EQ(paths->flushes, 1u);  // when the page ends
  if (Shell("command -v mutool").empty()) GTEST_SKIP() << "mutool missing";
  ExpectSameEvents(paths->events, MutoolEvents(pdf));
}

TEST_F(PdfContent, AFormThatDrawsItselfIsSkippedAndThePageGoesOn) {
  const std::string form = Stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /F 5 0 R >> >>", "0 0 5 5 re f /F Do");
  const std::string pdf =
      ContentPdf("self.pdf", "0 0 5 5 re f /F Do 10 10 5 5 re f", "/XObject << /F 5 0 R >>", {form});
  Log log(env);
  Run(pdf);
  size_t fills = 0;
  for (const auto& e : paths->events) fills += e.kind == "fill";
  EXPECT_GE(fills, 2u);  // the page's own fills
  EXPECT_EQ(paths->State().clipDepth, 0);
}

TEST_F(PdfContent, FormsNestedBeyondTheLimitLeaveThePageDrawn) {
  // 70 forms each drawing the next: deeper than the library reads forms.
  std::vector<std::string> forms;
  for (int i = 0; i < 70; ++i)
    forms.push_back(
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]" +
                   (i < 69 ? " /Resources << /XObject << /F " + std::to_string(6 + i) + " 0 R >> >>" : std::string()),
               std::string("0 0 1 1 re f") + (i < 69 ? " /F Do" : "")));
  const std::string pdf = ContentPdf("deep.pdf", "0 0 5 5 re f /F Do 10 10 5 5 re f", "/XObject << /F 5 0 R >>", forms);
  Log log(env);
  Run(pdf);
  size_t fills = 0;
  for (const auto& e : paths->events) fills += e.kind == "fill";
  EXPECT_GE(fills, 3u);  // the page's two and the outer forms'
  EXPECT_TRUE(log.Has("FORMDEPTH"));
  EXPECT_EQ(paths->State().clipDepth, 0);
  EXPECT_EQ(paths->GstateDepth(), depthBefore);
}

TEST_F(PdfContent, AGhostscriptPageComesAsMuPDFTracesIt) {
  if (Shell("command -v mutool").empty() || Shell("command -v gs").empty()) GTEST_SKIP() << "mutool or gs missing";
  const std::string pdf = GhostscriptPdf("gs.pdf",
                                         "<< /PageSize [300 200] >> setpagedevice\n"
                                         "0.3 setgray 10 10 moveto 100 10 lineto 60 90 lineto closepath fill\n"
                                         "0 0.5 1 0 setcmykcolor 4 setlinewidth 1 setlinejoin\n"
                                         "20 120 moveto 60 180 120 100 160 170 curveto stroke\n"
                                         "gsave 150 20 moveto 280 20 lineto 215 150 lineto closepath clip newpath\n"
                                         "0 0 0 1 setcmykcolor 140 0 150 160 rectfill grestore\n"
                                         "gsave 200 100 50 0 360 arc 200 100 25 0 360 arc eoclip newpath\n"
                                         "0.6 setgray 140 40 120 120 rectfill grestore showpage\n");
  ASSERT_FALSE(pdf.empty());
  Run(pdf);
  const std::vector<PathEvent> theirs = MutoolEvents(pdf);
  ASSERT_GE(theirs.size(), 6u);  // two fills, a stroke, two clips and their fills
  ExpectSameEvents(paths->events, theirs);
  EXPECT_EQ(paths->State().clipDepth, 0);
}
