// The content walker against MuPDF: pages written at test time (paths of every segment kind,
// fills, even-odd fills, strokes, clips, q/Q, marked content, a form used twice) run through the
// producer into a consumer that notes each fill, stroke and clip with its points in page space,
// and `mutool trace` of the same file must give the same events in the same order with the
// same points and colours; the matrix cache, small scales and unknown operators on their own;
// paths as line-art objects (a filled and stroked path one object, in a knockout group under
// transparency as MuPDF draws it).
#include "odlppdf_job.h"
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

TEST_F(PdfContent, APathWhoseBufferCannotBeHadCancelsTheJob) {
  // A path of 303 reals (past the local buffer) under a limit of 400, then one of 453.
  auto zigzag = [](int lines, int y) {
    std::string s = "0 " + std::to_string(y) + " m";
    for (int i = 1; i <= lines; ++i) s += " " + std::to_string(i) + " " + std::to_string(y + (i % 2) * 5) + " l";
    return s + " S\n";
  };
  const std::string pdf = ContentPdf("bigpath.pdf", zigzag(100, 10) + zigzag(150, 50) + "0 0 5 5 re f", "");
  const int32_t before = ODLPPDF_SetPathRealsLimit(400);
  Log log(env);
  Run(pdf);
  ODLPPDF_SetPathRealsLimit(before);
  EXPECT_TRUE(log.Has("-NOMEM- Not enough memory to complete task"));
  EXPECT_TRUE(log.Has("-PDFRENDERCANCEL-"));  // cancelled, not aborted: the producer stays usable
  EXPECT_EQ(producer->State(), ODLP_TPDF::Idle);
  EXPECT_EQ(paths->lineartFlushes, paths->lineartObjects);
  // The first path drawn as MuPDF draws it; nothing after the second.
  if (Shell("command -v mutool").empty()) GTEST_SKIP() << "mutool missing";
  const std::vector<PathEvent> theirs = MutoolEvents(pdf);
  ASSERT_EQ(theirs.size(), 3u);
  ExpectSameEvents(paths->events, {theirs[0]});
  // Under the default limit the whole page is drawn.
  paths->events.clear();
  Run(pdf);
  ExpectSameEvents(paths->events, theirs);
}

TEST_F(PdfContent, EachWalkIsAProgressLevelNamedByItsNesting) {
  const std::string form = Stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 5 5 re f");
  const std::string pdf = ContentPdf("progress.pdf", "0 0 5 5 re f /F Do", "/XObject << /F 5 0 R >>", {form});
  {
    Log log(env);
    Run(pdf);
    // Level 1 is the page loop's; the page's walk and the form's walk inside it.
    EXPECT_TRUE(log.Has("PROGRESS INIT: 2 (Level 2-1)"));
    EXPECT_TRUE(log.Has("PROGRESS INIT: 3 (Level 2-2)"));
    EXPECT_EQ(log.Count("PROGRESS END: 3"), 1u);
    EXPECT_EQ(log.Count("PROGRESS END: 2"), 1u);
  }
  EXPECT_EQ(ContentWalker_t::LiveWalkers(), 0);
  // A job cancelled inside the form's walk ends the walks' levels before the page loop's.
  const std::string big = Stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 m " + std::string(200, ' ') + [] {
        std::string s;
        for (int i = 0; i < 150; ++i) s += std::to_string(i) + " 1 l ";
        return s;
      }() + "S");
  const std::string cancelled =
      ContentPdf("progresscancel.pdf", "0 0 5 5 re f /F Do", "/XObject << /F 5 0 R >>", {big});
  const int32_t before = ODLPPDF_SetPathRealsLimit(300);
  Log log(env);
  Run(cancelled);
  ODLPPDF_SetPathRealsLimit(before);
  EXPECT_TRUE(log.Has("-NOMEM-"));
  EXPECT_TRUE(log.Has("PROGRESS END: 3"));
  EXPECT_TRUE(log.Has("PROGRESS END: 2"));
  EXPECT_TRUE(log.Has("PROGRESS END: 1"));
  EXPECT_FALSE(log.Has("Cannot end nested progress"));
  EXPECT_EQ(ContentWalker_t::LiveWalkers(), 0);
}

TEST_F(PdfContent, UnknownOperatorsAreReportedAndTheWalkGoesOn) {
  const std::string pdf = ContentPdf("unknown.pdf", "0 0 5 5 re f 1 2 zz 10 10 5 5 re f", "");
  Log log(env);
  Run(pdf);
  EXPECT_EQ(paths->events.size(), 2u);
  EXPECT_TRUE(log.Has("Unknown operator <zz> encountered and ignored."));
}

// A PostScript XObject is skipped with a warning and the walk goes on.
TEST_F(PdfContent, PostScriptXObjectsAreSkippedWithAWarning) {
  const std::string pdf = ContentPdf("psxobject.pdf", "0 0 5 5 re f /P Do 10 10 5 5 re f", "/XObject << /P 5 0 R >>",
                                     {Stream("/Type /XObject /Subtype /PS", "0 0 moveto 10 10 lineto stroke")});
  Log log(env);
  Run(pdf);
  EXPECT_EQ(paths->events.size(), 2u);
  EXPECT_EQ(log.Count("-WRONGOBJECT- PS Object is not supported."), 1u) << log.Text();
  EXPECT_EQ(recorder->Count("JobStructure ENDJOB"), 1u);
  EXPECT_FALSE(log.Has("PDFRENDERCANCEL"));
}

// An uncoloured pattern cell paints in the colour of its use: an image or a shading in it has no
// colour of its own, and cancels the job (the image is refused before it asks for its planes).
TEST_F(PdfContent, ImagesAndShadingsInAnUncolouredCellCancelTheJob) {
  struct Case {
    const char* file;
    const char* cell;
    const char* resources;
    const char* message;
  } cases[] = {
      {"cellimage.pdf", "q 10 0 0 10 0 0 cm /Im Do Q", "/XObject << /Im 6 0 R >>",
       "-IMGUNCOL- Trying to execute an image inside an uncolored content"},
      {"cellshading.pdf", "/Sh sh", "/Shading << /Sh 7 0 R >>",
       "-NOCOLORPLANES- Trying to render a shading inside an uncolored content."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string pdf = ContentPdf(
        c.file, "/Cs0 cs 1 0 0 0 /P0 scn 0 0 100 100 re f",
        "/Pattern << /P0 5 0 R >> /ColorSpace << /Cs0 [/Pattern /DeviceCMYK] >>",
        {Stream(std::string("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                            "/Resources << ") +
                    c.resources + " >>",
                c.cell),
         Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                std::string(1, '\x80')),
         "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 10 0] /Function << /FunctionType 2 /Domain [0 1] "
         "/C0 [0] /C1 [1] /N 1 >> >>"});
    Log log(env);
    Run(pdf);
    EXPECT_TRUE(log.Has(c.message)) << log.Text();
    EXPECT_TRUE(log.Has("PDFRENDERCANCEL")) << log.Text();
  }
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

TEST_F(PdfContent, AClipWithoutAreaHidesWhatItClips) {
  // A clip path of a move-to alone: sent, so that it clips everything away, and what it clips
  // is not drawn; after Q the page draws again.
  const std::string pdf = ContentPdf("emptyclip.pdf", "q 10 10 m W n 0 0 5 5 re f 1 1 5 5 re f Q 20 20 5 5 re f", "");
  Run(pdf);
  std::vector<std::string> kinds;
  for (const auto& e : paths->events) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"clip", "fill"}));
  EXPECT_EQ(paths->pops, 1u);
  EXPECT_EQ(paths->State().clipDepth, 0);
  EXPECT_EQ(paths->lineartFlushes, paths->lineartObjects);  // clip objects are given back too
  if (Shell("command -v mutool").empty()) GTEST_SKIP() << "mutool missing";
  const std::vector<PathEvent> theirs = MutoolEvents(pdf);
  ASSERT_FALSE(theirs.empty());
  ASSERT_FALSE(paths->events.empty());
  ExpectSameEvents({paths->events.front()}, {theirs.front()});
  ExpectSameEvents({paths->events.back()}, {theirs.back()});
}

namespace {
// A consumer that refuses every clip object, noting the hints it was offered.
class ClipRefuser : public PathRecorder {
 public:
  using PathRecorder::PathRecorder;
  std::vector<std::pair<int32_t, int32_t>> offered;  // consume, reuse
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) override {
    if (hints && (hints->consume == ODL_CONSUME_EO_CLIP || hints->consume == ODL_CONSUME_NZW_CLIP)) {
      offered.emplace_back(hints->consume, hints->reuse);
      return -1;
    }
    return PathRecorder::ObjectLineart(id, x, y, hints);
  }
};
}  // namespace

TEST_F(PdfContent, AClipTheConsumerRefusesIsDropped) {
  ODL_ConsumerRelease(recorder);
  auto* refuser = new ClipRefuser(ODL_ContextAddRef(env));
  ODL_ConsumerAddRef(refuser);
  recorder = paths = refuser;
  const std::string pdf =
      ContentPdf("refused.pdf", "q 0 0 100 100 re W n 10 10 5 5 re f Q q 0 0 50 50 re W* n 20 20 5 5 re f Q", "");
  Run(pdf);
  // Nothing of the refused clips is sent; what they clip is drawn.
  std::vector<std::string> kinds;
  for (const auto& e : paths->events) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"fill", "fill"}));
  EXPECT_EQ(paths->pops, 0u);
  EXPECT_EQ(paths->State().clipDepth, 0);
  EXPECT_EQ(refuser->offered, (std::vector<std::pair<int32_t, int32_t>>{{ODL_CONSUME_NZW_CLIP, ODL_REUSE_NEVER},
                                                                        {ODL_CONSUME_EO_CLIP, ODL_REUSE_NEVER}}));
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

TEST_F(PdfContent, AColourSpaceFoundOutsideAFormIsKeptWithTheMatrixItWasFoundUnder) {
  // The form's first fill takes the page's DeviceCMYK through the form's placement; its second
  // sets DeviceCMYK itself, under its own space: the converter is made again and defines the
  // colorants again. Two fills in the form's own space share one.
  const std::string inherits =
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 5 5 re f 0 0 0 0.5 k 5 5 5 5 re f");
  const std::string own =
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 0 1 k 0 0 5 5 re f 0 0 0 0.5 k 5 5 5 5 re f");
  const struct {
    const char* name;
    const std::string& form;
    size_t definitions;
  } cases[] = {{"inherited then own", inherits, 2}, {"own twice", own, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    paths->events.clear();
    Run(ContentPdf(std::string("formspace-") + std::to_string(&c - cases) + ".pdf", "2 0 0 2 10 10 cm 0 0 0 1 k /F Do",
                   "/XObject << /F 5 0 R >>", {c.form}));
    ASSERT_EQ(paths->events.size(), 3u);  // the box clip and the two fills
    EXPECT_EQ(paths->events[1].colour, "4:100");
    EXPECT_EQ(paths->events[2].colour, "4:50");
    EXPECT_EQ(paths->Count("DefColorant 4 process Black"), c.definitions);
  }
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

// A form used on two pages is defined once for the job; with FORCEREUSEIDINONEPAGE the job's
// procedures are given back at the end of every page, so each page defines it again.
TEST_F(PdfContent, FormsAreDefinedAgainOnEachPageWhenIdentifiersAreReusedInOnePage) {
  const std::string form = Stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 0 1 k 0 0 10 10 re f");
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 5 0 R /Resources << /XObject << /F 6 0 R >> >> "
      ">>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 5 0 R /Resources << /XObject << /F 6 0 R >> >> "
      ">>",
      Stream("", "/F Do 1 0 0 1 50 50 cm /F Do"),
      form,
  };
  const std::string pdf = WritePdf("twopageform.pdf", objects);
  struct Case {
    int32_t reuse;
    size_t definitions, flushes;
  } cases[] = {{0, 1, 1}, {1, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reuse);
    paths->definitions = paths->executions = paths->flushes = 0;
    SetInt("FORCEREUSEIDINONEPAGE", c.reuse);
    Run(pdf);
    EXPECT_EQ(paths->definitions, c.definitions);
    EXPECT_EQ(paths->executions, 4u);
    EXPECT_EQ(paths->flushes, c.flushes);
  }
}

TEST_F(PdfContent, AFormFieldIsPlacedByItsOwnMatrixAndPaintsWithItsOwnState) {
  if (Shell("command -v mutool").empty()) GTEST_SKIP() << "mutool missing";
  // A push button whose appearance is moved by its Matrix and sets no colour, after a magenta
  // fill on the page: the appearance's box fills the field's rectangle, painted black.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Annots [5 0 R] /Resources << >> >>",
      Stream("", "0 1 0 0 k 0 0 10 10 re f"),
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (b) /F 4 /P 3 0 R /Rect [50 50 150 70] "
      "/AP << /N 6 0 R >> >>",
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Matrix [1 0 0 1 10 5] /Resources << >>",
             "5 5 50 10 re f 60 2 m 90 18 l S"),
  };
  const std::string pdf = WritePdf("field.pdf", objects);
  Log log(env);
  Run(pdf);
  const std::vector<PathEvent> theirs = MutoolEvents(pdf);
  ASSERT_EQ(theirs.size(), 4u);  // the page's fill, the field's box clip, its fill and stroke
  ExpectSameEvents(paths->events, theirs);
  EXPECT_EQ(paths->State().clipDepth, 0);
  EXPECT_EQ(paths->GstateDepth(), depthBefore);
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

namespace {

// Notes the line-art objects (identifier asked for, consume and reuse hints), their flushes and
// the groups of "odlduoform" procedures; new objects the walker may reuse get identifiers, as
// the document builder's path store gives them.
class ObjectRecorder : public PathRecorder {
 public:
  using PathRecorder::PathRecorder;
  std::vector<std::string> objects;
  struct Group {
    bool knockout = false, isolated = true;
    std::vector<double> box;
  };
  std::vector<Group> groups;
  bool giveIds = true;  // off: the consumer gives no identifiers, as the trace recorder
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) override {
    PathRecorder::ObjectLineart(id, x, y, hints);
    const int32_t consume = hints ? hints->consume : -1, reuse = hints ? hints->reuse : -1;
    objects.push_back("Object " + std::to_string(id) + " " + std::to_string(consume) + " " + std::to_string(reuse));
    if (id > 0) return 0;
    return giveIds && reuse == ODL_REUSE_IMMEDIATE ? static_cast<int32_t>(++counter_) : 0;
  }
  void Render(int32_t mode) override {
    objects.push_back("Render " + std::to_string(mode));
    PathRecorder::Render(mode);
  }
  void FlushObject(int32_t kind, uint32_t id) override {
    objects.push_back("Flush " + std::to_string(kind) + " " + std::to_string(id));
    PathRecorder::FlushObject(kind, id);
  }
  uint32_t GblDefProc(const char* kind, VURO_Object* params, ODL_TBase** body) override {
    if (std::string(kind) == "odlduoform") {
      Group g;
      void* v = nullptr;
      int32_t k = 0;
      if (params && VURO_DiGetStringKey(params, &v, &k, "Group") == 0 && v) {
        auto* group = static_cast<VURO_Object*>(v);
        void* flag = nullptr;
        if (VURO_DiGetStringKey(group, &flag, &k, "K") == 0 && flag) g.knockout = *static_cast<int32_t*>(flag) != 0;
        if (VURO_DiGetStringKey(group, &flag, &k, "I") == 0 && flag) g.isolated = *static_cast<int32_t*>(flag) != 0;
      }
      if (params && VURO_DiGetStringKey(params, &v, &k, "BBox") == 0 && v)
        for (int i = 0; i < 4; ++i) {
          void* item = nullptr;
          int32_t ik = 0;
          if (VURO_ArGetAt(static_cast<VURO_Object*>(v), &item, &ik, i) == 0 && item)
            g.box.push_back(*static_cast<double*>(item));
        }
      groups.push_back(g);
    }
    return PathRecorder::GblDefProc(kind, params, body);
  }

 private:
  uint32_t counter_ = 0;
};

class PdfPathObjects : public PdfProducerTest {
 protected:
  void SetUp() override {
    PdfProducerTest::SetUp();
    ODL_ConsumerRelease(recorder);
    objects = new ObjectRecorder(ODL_ContextAddRef(env));
    ODL_ConsumerAddRef(objects);
    recorder = objects;
  }
  ObjectRecorder* objects = nullptr;
};

const char* const kAlpha = "/ExtGState << /A << /ca 0.5 /CA 0.5 >> /O << /OP true /op true /ca 0.4 /CA 0.4 >> >>";

}  // namespace

// A path both filled and stroked is one object: its segments are sent once for the fill, the
// stroke renders the same object again by its identifier, and the object is flushed after.
// Fills and strokes alone are objects of their own, never kept.
TEST_F(PdfPathObjects, AFilledAndStrokedPathIsOneObject) {
  Run(ContentPdf("objects.pdf", "0 0 1 0 k 1 0 0 0 K 10 10 50 50 re B 0 0 5 5 re f 0 0 m 9 9 l S", ""));
  const std::vector<std::string> expected = {
      "Object 0 3 3", "Render 3", "Object 1 4 1", "Render 4", "Flush 1 1",  // B
      "Object 0 3 1", "Render 3",                                           // f
      "Object 0 4 1", "Render 4",                                           // S
  };
  EXPECT_EQ(objects->objects, expected);
  EXPECT_TRUE(objects->groups.empty());  // nothing transparent: no group
}

// A filled and stroked path without segments renders nothing twice: the stroke of the object
// the consumer holds knows it has no segments, as the fill did.
TEST_F(PdfPathObjects, AFilledAndStrokedPathWithoutSegmentsRendersNothing) {
  Run(ContentPdf("empty-b.pdf", "0 0 1 0 k 1 0 0 0 K 10 10 m B", ""));
  const std::vector<std::string> expected = {"Object 0 3 3", "Render 1", "Object 1 4 1", "Render 1", "Flush 1 1"};
  EXPECT_EQ(objects->objects, expected);
}

// Under constant alpha a filled and stroked path paints in a knockout group, as MuPDF draws
// it: the stroke covers the fill instead of compositing over it. The group's box holds the
// stroke; its fill and stroke keep their alpha. With overprint and equal alphas the group is
// not a knockout group and its content paints at full opacity, the alpha applied to the group.
TEST_F(PdfPathObjects, TransparentFilledAndStrokedPathsPaintInAGroup) {
  const std::string pdf =
      ContentPdf("duo.pdf", "/A gs 0 0 1 0 k 1 0 0 0 K 4 w 10 10 50 50 re B 20 20 5 5 re f", kAlpha);
  objects->giveIds = false;  // the stroke sends its own segments
  Run(pdf);
  ASSERT_EQ(objects->groups.size(), 1u);
  EXPECT_TRUE(objects->groups[0].knockout);
  EXPECT_FALSE(objects->groups[0].isolated);
  ASSERT_EQ(objects->groups[0].box.size(), 4u);
  // The path 10..60 grown by half of width 4 times the miter limit 10.
  EXPECT_NEAR(objects->groups[0].box[0], -10, 0.01);
  EXPECT_NEAR(objects->groups[0].box[3], 80, 0.01);
  EXPECT_EQ(objects->executions, 1u);
  EXPECT_EQ(objects->flushes, 1u);
  // Our events without the group's box clip, against MuPDF's (which draws a knockout group).
  std::vector<PathEvent> ours;
  for (const auto& e : objects->events)
    if (e.kind != "clip") ours.push_back(e);
  ASSERT_EQ(ours.size(), 3u);
  EXPECT_NEAR(ours[0].alpha, 0.5, 1e-4);
  EXPECT_NEAR(ours[1].alpha, 0.5, 1e-4);
  if (Shell("command -v mutool").empty()) GTEST_SKIP() << "mutool missing";
  const std::string trace = Shell("mutool trace " + pdf + " 2>/dev/null");
  EXPECT_NE(trace.find("knockout=\"1\""), std::string::npos) << trace;
  ExpectSameEvents(ours, MutoolEvents(pdf));
}

// Near the coordinate limit the group's box is grown past what 16.16 fixed point holds; it is
// grown in doubles, not wrapped round to the other side.
TEST_F(PdfPathObjects, AGroupBoxNearTheCoordinateLimitIsNotWrapped) {
  Run(ContentPdf("duo-far.pdf", "/A gs 100 w 32000 32000 700 700 re B", kAlpha));
  ASSERT_EQ(objects->groups.size(), 1u);
  ASSERT_EQ(objects->groups[0].box.size(), 4u);
  // 32000..32700 grown by half of width 100 times the miter limit 10.
  EXPECT_NEAR(objects->groups[0].box[0], 31500, 0.01);
  EXPECT_NEAR(objects->groups[0].box[2], 33200, 0.01);
  EXPECT_NEAR(objects->groups[0].box[3], 33200, 0.01);
}

// Only a group's content paints at full opacity: a path filled or stroked alone under
// overprint and equal alphas keeps its alpha, and an uncoloured pattern cell's path filled and
// stroked paints in no group (its user's transparency is not overridden inside it).
TEST_F(PdfPathObjects, OverprintWithEqualAlphasOutsideAGroupKeepsTheAlpha) {
  Run(ContentPdf("single-op.pdf", "/O gs 0 0 1 0 k 1 0 0 0 K 10 10 50 50 re f 0 0 m 9 9 l S", kAlpha));
  EXPECT_TRUE(objects->groups.empty());
  ASSERT_EQ(objects->events.size(), 2u);
  EXPECT_NEAR(objects->events[0].alpha, 0.4, 1e-4);
  EXPECT_NEAR(objects->events[1].alpha, 0.4, 1e-4);
  const std::string cell =
      Stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << " +
                 std::string(kAlpha) + " >>",
             "/A gs 1 1 5 5 re B");
  objects->groups.clear();
  objects->objects.clear();
  Run(ContentPdf("uncoloured.pdf", "/CSP cs 0 0 1 0 /P scn 0 0 50 50 re f",
                 "/Pattern << /P 5 0 R >> /ColorSpace << /CSP [/Pattern /DeviceCMYK] >>", {cell}));
  EXPECT_NE(std::find(objects->objects.begin(), objects->objects.end(), "Object 0 3 3"), objects->objects.end());
  EXPECT_TRUE(objects->groups.empty());
}

// A coloured pattern cell's path filled and stroked under alpha paints in its group inside the
// cell; the colours of the page that paints with the pattern stay in force around it.
TEST_F(PdfPathObjects, AGroupInsideAPatternCellKeepsThePagesColours) {
  const std::string cell =
      Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << " +
                 std::string(kAlpha) + " >>",
             "/A gs 0 0 1 0 k 1 0 0 0 K 1 1 5 5 re B");
  Run(ContentPdf("coloured.pdf", "0 0 0 1 k 0 0 5 5 re f /Pattern cs /P scn 0 0 50 50 re f 0 0 0 1 k 60 60 5 5 re f",
                 "/Pattern << /P 5 0 R >>", {cell}));
  // The page's colorants stay defined around the pattern: once on the page, once in the cell.
  EXPECT_EQ(objects->Count("DefColorant 4 process Black"), 2u);
  EXPECT_EQ(objects->groups.size(), 1u);
  ASSERT_FALSE(objects->events.empty());
  EXPECT_EQ(objects->events.back().colour, "4:100");
}

// With a miter limit below 1.5 the box still holds the corners of square caps: it is grown by
// at least 1.5 times half the width.
TEST_F(PdfPathObjects, AGroupBoxHoldsSquareCapsWhateverTheMiterLimit) {
  Run(ContentPdf("duo-miter.pdf", "/A gs 4 w 1 M 2 J 10 10 m 60 60 l B", kAlpha));
  ASSERT_EQ(objects->groups.size(), 1u);
  ASSERT_EQ(objects->groups[0].box.size(), 4u);
  EXPECT_NEAR(objects->groups[0].box[0], 7, 0.01);
  EXPECT_NEAR(objects->groups[0].box[2], 63, 0.01);
}

TEST_F(PdfPathObjects, OverprintWithEqualAlphasMakesAPlainGroup) {
  Run(ContentPdf("duo-op.pdf", "/O gs 0 0 1 0 k 1 0 0 0 K 10 10 50 50 re B", kAlpha));
  ASSERT_EQ(objects->groups.size(), 1u);
  EXPECT_FALSE(objects->groups[0].knockout);
  std::vector<PathEvent> ours;
  for (const auto& e : objects->events)
    if (e.kind != "clip") ours.push_back(e);
  ASSERT_EQ(ours.size(), 2u);
  // Painted at full opacity inside, the group executed at the fill alpha.
  EXPECT_NEAR(ours[0].alpha, 0.4, 1e-4);
  EXPECT_NEAR(ours[1].alpha, 0.4, 1e-4);
  EXPECT_TRUE(ours[1].overprint);
}

// A job cancelled while the stroke of a filled and stroked path is being coloured (here by a
// tint transform that cannot be built) still hands the fill's object back to the consumer.
TEST_F(PdfPathObjects, AnObjectOpenWhenTheJobIsCancelledIsFlushed) {
  Log log(env);
  Run(ContentPdf("cancelledstroke.pdf", "0 0 1 0 k /X CS 1 SCN 10 10 50 50 re B",
                 "/ColorSpace << /X [/Separation /X /DeviceGray << /FunctionType 7 >>] >>"));
  EXPECT_TRUE(log.Has("-TINTTRF-")) << log.Text();
  const std::vector<std::string> expected = {"Object 0 3 3", "Render 3", "Flush 1 1"};
  EXPECT_EQ(objects->objects, expected);
}

// The kinds of walked content keep the numbers other components see them by.
TEST(PdfContentKinds, KeepTheirNumbers) {
  const std::pair<ContentKind, int32_t> kinds[] = {{ContentKind::Page, 1},       {ContentKind::Container, 2},
                                                   {ContentKind::Form, 3},       {ContentKind::PatternCell, 4},
                                                   {ContentKind::Type3Glyph, 5}, {ContentKind::Group, 6}};
  for (const auto& [kind, number] : kinds) EXPECT_EQ(static_cast<int32_t>(kind), number);
}

// ---------------------------------------------------------------- marked content and clips

namespace {
std::vector<std::string> Kinds(const std::vector<PathEvent>& events) {
  std::vector<std::string> kinds;
  for (const auto& e : events) kinds.push_back(e.kind);
  return kinds;
}
}  // namespace

TEST_F(PdfContent, ClipsSetInMarkedContentStayInForceAfterIt) {
  // Marked content saves no graphics state: a clip set inside it clips what follows it, also
  // through nested marked content; inside q ... Q it ends with the Q.
  const std::string pdf = ContentPdf("mcclips.pdf",
                                     "/P1 BMC 0 0 150 150 re W n 0.5 g 10 10 200 100 re f\n"
                                     "/P2 BMC 20 20 100 100 re W* n 0 0 300 200 re f EMC\n"
                                     "5 5 290 190 re f EMC 1 0 0 rg 0 0 300 200 re f\n"
                                     "q /P3 BMC 50 50 20 20 re W n EMC 0 0 300 200 re f Q 0 0 10 10 re f\n"
                                     "q /P4 BMC /P5 BMC 2 0 0 2 0 0 cm 30 30 40 40 re W n EMC 0 0 9 9 re f EMC Q\n"
                                     "1 1 8 8 re f",
                                     "");
  Run(pdf);
  EXPECT_EQ(Kinds(paths->events), (std::vector<std::string>{"clip", "fill", "eoclip", "fill", "fill", "fill", "clip",
                                                            "fill", "fill", "clip", "fill", "fill"}));
  // The two page clips stay to the end of the page; the two inside q ... Q are popped at the
  // next element drawn without them.
  EXPECT_EQ(paths->pops, 4u);
  EXPECT_EQ(paths->State().clipDepth, 0);
  EXPECT_EQ(paths->GstateDepth(), depthBefore);
  EXPECT_EQ(ContentWalker_t::LiveWalkers(), 0);
  if (Shell("command -v mutool").empty()) GTEST_SKIP() << "mutool missing";
  ExpectSameEvents(paths->events, MutoolEvents(pdf));
}

TEST_F(PdfContent, MarkedContentInAFormClipsTheFormOnly) {
  // A clip set in marked content inside a form ends with the form: the page's fill after the
  // form is not clipped, and the form is drawn again (its content kept) at its second use.
  const std::string form = Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]",
                                  "/M BMC 10 10 30 30 re W n EMC 0 0 1 0 k 0 0 100 100 re f");
  const std::string pdf = ContentPdf("mcform.pdf",
                                     "0 0 0 1 k /M BMC /Fm Do EMC 0 0 300 200 re f "
                                     "1 0 0 1 100 50 cm /Fm Do",
                                     "/XObject << /Fm 5 0 R >>", {form});
  Run(pdf);
  EXPECT_EQ(paths->definitions, 1u);  // its own colour and clip: defined once, executed twice
  EXPECT_EQ(paths->executions, 2u);
  EXPECT_EQ(paths->State().clipDepth, 0);
  EXPECT_EQ(paths->GstateDepth(), depthBefore);
  // Each use: the box clip, the marked content's clip, the fill; the page's fill unclipped.
  EXPECT_EQ(Kinds(paths->events), (std::vector<std::string>{"clip", "clip", "fill", "fill", "clip", "clip", "fill"}));
  if (Shell("command -v mutool").empty()) GTEST_SKIP() << "mutool missing";
  ExpectSameEvents(paths->events, MutoolEvents(pdf));
}

TEST_F(PdfContent, MarkedContentNestedBeyondTheWalkLimitLeavesThePageDrawn) {
  // 200 marked-content levels on the page around a form whose content nests 200 more: the
  // library reads each content, the walk stops at its own limit and draws the rest.
  auto nest = [](int n, const std::string& inner) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "/M BMC ";
    s += inner;
    for (int i = 0; i < n; ++i) s += " EMC";
    return s;
  };
  const std::string form =
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", nest(200, "1 1 5 5 re f") + " 2 2 5 5 re f");
  const std::string pdf = ContentPdf("mcdeep.pdf", nest(200, "0 0 9 9 re W n /Fm Do 3 3 5 5 re f") + " 4 4 5 5 re f",
                                     "/XObject << /Fm 5 0 R >>", {form});
  Log log(env);
  Run(pdf);
  EXPECT_TRUE(log.Has("-FORMDEPTH- Marked content nested too deeply; its content is not rendered."));
  EXPECT_EQ(producer->State(), ODLP_TPDF::Idle);
  // The page's clip (set in its marked content, in force to the page's end), the form's box
  // clip and its fill after its deep content, the page's fill after the form and the one after
  // the marked content.
  EXPECT_EQ(Kinds(paths->events), (std::vector<std::string>{"clip", "clip", "fill", "fill", "fill"}));
  ASSERT_EQ(paths->events.size(), 5u);
  EXPECT_NEAR(paths->events[2].points[0], 2, 1e-6);
  EXPECT_NEAR(paths->events[4].points[0], 4, 1e-6);
  EXPECT_EQ(paths->State().clipDepth, 0);
  EXPECT_EQ(paths->GstateDepth(), depthBefore);
  EXPECT_EQ(ContentWalker_t::LiveWalkers(), 0);
}

TEST_F(PdfContent, DeepMarkedContentReportsItsProgressInTheLevelsAroundIt) {
  // 30 marked-content levels: a progress level for each walk up to the walks' bound, none
  // beyond it, and no level the controller cannot nest.
  std::string content;
  for (int i = 0; i < 30; ++i) content += "/M BMC ";
  content += "0 0 5 5 re f";
  for (int i = 0; i < 30; ++i) content += " EMC";
  const std::string pdf = ContentPdf("mcprogress.pdf", content, "");
  Log log(env);
  Run(pdf);
  EXPECT_EQ(paths->events.size(), 1u);
  EXPECT_EQ(log.Count("PROGRESS INIT:"), 13u);  // the page loop's and 12 walks'
  EXPECT_EQ(log.Count("PROGRESS END:"), 13u);
  EXPECT_FALSE(log.Has("Max. progress nesting reached"));
  EXPECT_FALSE(log.Has("Cannot end nested progress"));
  EXPECT_EQ(ContentWalker_t::LiveWalkers(), 0);
}

namespace {
// A page walker that lets a test edit the page's content before the producer's own walker
// walks it (the library's editing calls stand for content a caller built).
std::function<void(PDEContent)> gEditContent;
class EditingWalker : public ContentWalker_t {
 public:
  EditingWalker(Job_t* job, ODL_TBase* consumer, ContentKind kind)
      : ContentWalker_t(job, consumer, kind), real_(ODLPPDF_NewPdfContentWalker(job, consumer, kind)) {}
  void Walk(PDEContent content) override {
    if (gEditContent && content) gEditContent(content);
    real_->SetConsumer(Consumer());
    real_->Walk(content);
  }
  void WalkSingleForm(PDEForm form) override {
    real_->SetConsumer(Consumer());
    real_->WalkSingleForm(form);
  }
  void SaveState() override {
    real_->SetConsumer(Consumer());
    real_->SaveState();
  }
  void RestoreState() override {
    real_->SetConsumer(Consumer());
    real_->RestoreState();
  }

 private:
  std::unique_ptr<ContentWalker_t> real_;
};
std::unique_ptr<ContentWalker_t> NewEditingWalker(Job_t* job, ODL_TBase* consumer, ContentKind kind) {
  return std::make_unique<EditingWalker>(job, consumer, kind);
}
struct EditedContent {
  explicit EditedContent(std::function<void(PDEContent)> edit) {
    gEditContent = std::move(edit);
    ODLPPDF_SetContentWalkerFactory(NewEditingWalker);
  }
  ~EditedContent() {
    ODLPPDF_SetContentWalkerFactory(nullptr);
    gEditContent = nullptr;
  }
};
}  // namespace

TEST_F(PdfContent, AClipPathThatWantsToBeStrokedCancelsTheJob) {
  const std::string pdf = ContentPdf("clipstroke.pdf", "0 0 50 50 re W n 1 1 5 5 re f 2 2 5 5 re f", "");
  const EditedContent edit([](PDEContent content) {
    PDEClip clip = wpdf::PDEElementGetClip(wpdf::PDEContentGetElem(content, 0));
    wpdf::PDEPathSetPaintOp(wpdf::PDEClipGetElem(clip, 0), kPDEStroke | kPDEClipNonZero);
  });
  Log log(env);
  Run(pdf);
  EXPECT_TRUE(log.Has("-CLIPSTROKE- Unexpected: a clippath that wants to be stroked."));
  EXPECT_TRUE(log.Has("-PDFRENDERCANCEL-"));
  EXPECT_EQ(producer->State(), ODLP_TPDF::Idle);
  EXPECT_TRUE(paths->events.empty());  // nothing under the clip, nothing after it
  EXPECT_EQ(ContentWalker_t::LiveWalkers(), 0);
}

TEST_F(PdfContent, AClipOfAnObjectThatCannotClipCancelsTheJob) {
  // A clip holding a form element: no clip path can be made of it.
  const std::string form = Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 5 5 re f");
  const std::string pdf = ContentPdf("clipform.pdf", "/Fm Do 1 1 5 5 re f", "/XObject << /Fm 5 0 R >>", {form});
  const EditedContent edit([](PDEContent content) {
    PDEClip clip = wpdf::PDEClipCreate();
    wpdf::PDEClipAddElems(clip, kPDEAfterLast, wpdf::PDEContentGetElem(content, 0));
    wpdf::PDEElementSetClip(wpdf::PDEContentGetElem(content, 1), clip);
    wpdf::PDERelease(clip);
  });
  Log log(env);
  Run(pdf);
  EXPECT_TRUE(log.Has("-DARAROZE:WRONGCLIPOBJECT- Clip object type PDEForm not supported."));
  EXPECT_TRUE(log.Has("-PDFRENDERCANCEL-"));
  EXPECT_EQ(producer->State(), ODLP_TPDF::Idle);
  for (const auto& e : paths->events) EXPECT_FALSE(!e.points.empty() && e.points[0] == 1) << e.kind;  // not drawn
  EXPECT_EQ(ContentWalker_t::LiveWalkers(), 0);
}

TEST_F(PdfContent, MarkedContentInAClipClipsWithItsPaths) {
  // A clip made of a container of two paths and a path after it: each path one clip level; the
  // clip of the next element shares the container and pops only the path after it.
  const std::string pdf = ContentPdf(
      "clipgroup.pdf", "/C BMC 0 0 50 50 re f 20 20 60 60 re f EMC 70 70 9 9 re f 0 0 300 200 re f 1 1 2 2 re f", "");
  const EditedContent edit([](PDEContent content) {
    PDEElement container = wpdf::PDEContentGetElem(content, 0);
    PDEClip both = wpdf::PDEClipCreate();
    wpdf::PDEClipAddElems(both, kPDEAfterLast, container);
    PDEClip first = wpdf::PDEClipCreate();
    wpdf::PDEClipAddElems(first, kPDEBeforeFirst, container);
    wpdf::PDEClipAddElems(both, 0, wpdf::PDEContentGetElem(content, 1));
    wpdf::PDEElementSetClip(wpdf::PDEContentGetElem(content, 2), both);
    wpdf::PDEElementSetClip(wpdf::PDEContentGetElem(content, 3), first);
    wpdf::PDERelease(both);
    wpdf::PDERelease(first);
  });
  Run(pdf);
  EXPECT_EQ(Kinds(paths->events),
            (std::vector<std::string>{"fill", "fill", "fill", "clip", "clip", "clip", "fill", "fill"}));
  ASSERT_EQ(paths->events.size(), 8u);
  EXPECT_NEAR(paths->events[3].points[0], 0, 1e-6);  // the container's paths, in order
  EXPECT_NEAR(paths->events[4].points[0], 20, 1e-6);
  EXPECT_NEAR(paths->events[5].points[0], 70, 1e-6);  // the path after it
  // The last fill's clip is the container alone: the path's level is popped, then the
  // container's two at the page's end.
  EXPECT_EQ(paths->pops, 3u);
  EXPECT_EQ(paths->State().clipDepth, 0);
}

namespace {
// A consumer that notes the segments and the render of every line-art object.
class SegmentRecorder : public PathRecorder {
 public:
  using PathRecorder::PathRecorder;
  std::vector<std::string> segments;
  int32_t ObjectLineart(uint32_t id, double x, double y, LineartHints* hints) override {
    segments.push_back("object");
    return PathRecorder::ObjectLineart(id, x, y, hints);
  }
  void Moveto(double x, double y) override {
    segments.push_back("m " + Num(x) + " " + Num(y));
    PathRecorder::Moveto(x, y);
  }
  void Lineto(double x, double y) override {
    segments.push_back("l " + Num(x) + " " + Num(y));
    PathRecorder::Lineto(x, y);
  }
  void ClosePath() override {
    segments.push_back("h");
    PathRecorder::ClosePath();
  }
  void Render(int32_t mode) override {
    segments.push_back(mode == ODL_NO_RENDER ? "none" : mode == ODL_STROKE ? "stroke" : "fill");
    PathRecorder::Render(mode);
  }

 private:
  static std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }
};
}  // namespace

// The segments of a path as the stream gets them: a move-to is held back until a segment draws
// from it (a later move-to replaces it, a rectangle drops it), a path of move-tos only sends its
// last one and renders nothing, and one of a move-to and a close-path is stroked.
TEST_F(PdfContent, PathSegmentsHoldBackTheirMoveTos) {
  ODL_ConsumerRelease(recorder);
  auto* segments = new SegmentRecorder(ODL_ContextAddRef(env));
  ODL_ConsumerAddRef(segments);
  recorder = paths = segments;
  const struct {
    const char* content;
    std::vector<std::string> expected;
  } cases[] = {
      {"10 10 m 20 20 m 30 30 l S", {"object", "m 20 20", "l 30 30", "stroke"}},
      {"5 5 m 10 10 20 20 re f", {"object", "m 10 10", "l 30 10", "l 30 30", "l 10 30", "h", "fill"}},
      {"10 10 m h S", {"object", "m 10 10", "h", "stroke"}},
      {"10 10 m 20 20 m f", {"object", "m 20 20", "none"}},
      {"10 10 m 20 20 l h 30 30 m f", {"object", "m 10 10", "l 20 20", "h", "m 30 30", "fill"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    segments->segments.clear();
    Run(ContentPdf("segments.pdf", c.content, ""));
    EXPECT_EQ(segments->segments, c.expected);
  }
}
