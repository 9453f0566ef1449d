// Optional content and layers: marked content of optional-content groups and memberships, the
// "Layer" tag and the private group tag as structure markers with their layer dictionaries;
// the groups' states against qpdf's view of the same file; NONPRINTABLE leaving out the
// content of groups that do not print.
#include "jobmeta/xmp_jobmeta.h"
#include "odlppdf_job.h"
#include "pdf_content_support.h"

using namespace pdftest;

namespace {

// A page with two groups (L2 off in the default configuration) and marked content of each kind.
std::string LayerPdf(const std::string& name) {
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] /D << /OFF [6 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Properties << "
      "/P1 5 0 R /P2 6 0 R /M1 7 0 R /M2 8 0 R >> >> >>",
      Stream("",
             "/OC /P1 BDC 0 0 5 5 re f EMC /OC /P2 BDC 10 10 5 5 re f EMC "
             "/Layer << /Title (Top) /Editable false /Printed true >> BDC 20 20 5 5 re f EMC "
             "/OC /M1 BDC 30 30 5 5 re f EMC /OC /M2 BDC 40 40 5 5 re f EMC "
             "/VornPNGr << /Kind 3 >> BDC 50 50 5 5 re f EMC"),
      "<< /Type /OCG /Name (Base) /VornPNLck true /GTS_Metadata << /GTS_ProcStepsGroup /Positions "
      "/GTS_ProcStepsType /Cutting >> >>",
      "<< /Type /OCG /Name <FEFF004F00FF0066> >>",
      "<< /Type /OCMD /OCGs [5 0 R] /P /AllOn >>",
      "<< /Type /OCMD /OCGs [5 0 R 6 0 R] /P /AllOn >>",
  };
  return WritePdf(name, objects);
}

std::vector<std::string> Markers(const Recorder* r) {
  std::vector<std::string> out;
  for (const auto& o : r->ops)
    if (o.find("LAYER") != std::string::npos || o.find("GROUP") != std::string::npos) out.push_back(o);
  return out;
}

}  // namespace

TEST_F(PdfContent, OptionalContentBecomesLayers) {
  const std::string pdf = LayerPdf("layers.pdf");
  Run(pdf);
  EXPECT_EQ(Markers(paths),
            (std::vector<std::string>{
                "JobStructure BEGINLAYER << /NAME (Base) /LOCKED true /PRINTABLE true /GTS_PROCSTEPSGROUP (Positions) "
                "/GTS_PROCSTEPSTYPE (Cutting) >>",
                "JobStructure ENDLAYER null",
                "JobStructure BEGINLAYER << /NAME (O\xC3\xBF"
                "f) /PRINTABLE false >>",
                "JobStructure ENDLAYER null",
                "JobStructure BEGINLAYER << /NAME (Top) /LOCKED true /PRINTABLE true >>",
                "JobStructure ENDLAYER null",
                // A membership of one group decides as the group; of two, by visibility alone.
                "JobStructure BEGINLAYER << /NAME (Base) /LOCKED true /PRINTABLE true /GTS_PROCSTEPSGROUP (Positions) "
                "/GTS_PROCSTEPSTYPE (Cutting) >>",
                "JobStructure ENDLAYER null",
                "JobStructure BEGINLAYER << /VISIBLE false /PRINTABLE false >>",
                "JobStructure ENDLAYER null",
                "JobStructure BEGINGROUP << /Kind 3 >>",
                "JobStructure ENDGROUP null",
            }));
  EXPECT_EQ(paths->events.size(), 6u);  // without NONPRINTABLE every content is converted
  if (!Shell("command -v qpdf").empty()) {
    // The groups qpdf lists off in the default configuration: object 6, the group whose layer
    // does not print.
    const std::string json = Shell("qpdf --json --json-key=qpdf " + Quote(pdf) + " 2>/dev/null");
    const size_t off = json.find("\"/OFF\"");
    ASSERT_NE(off, std::string::npos);
    const std::string list = json.substr(off, json.find(']', off) - off);
    EXPECT_NE(list.find("\"6 0 R\""), std::string::npos) << list;
    EXPECT_EQ(list.find("\"5 0 R\""), std::string::npos) << list;
  }
}

// LOCKED comes from the private lock key alone: a group the default configuration lists in
// /Locked gets no LOCKED key without it, and the key decides whatever /Locked says.
TEST_F(PdfContent, OnlyThePrivateLockKeyLocksAGroup) {
  const std::string pdf = WritePdf(
      "locked.pdf",
      {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R 7 0 R 8 0 R] /D << /Locked [5 0 R 7 0 R] "
       ">> >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Properties << "
       "/P1 5 0 R /P2 6 0 R /P3 7 0 R /P4 8 0 R >> >> >>",
       Stream("",
              "/OC /P1 BDC 0 0 5 5 re f EMC /OC /P2 BDC 10 10 5 5 re f EMC /OC /P3 BDC 20 20 5 5 re f EMC "
              "/OC /P4 BDC 30 30 5 5 re f EMC"),
       "<< /Type /OCG /Name (Listed) >>", "<< /Type /OCG /Name (Open) >>",
       "<< /Type /OCG /Name (Own) /VornPNLck false >>", "<< /Type /OCG /Name (Mine) /VornPNLck true >>"});
  Run(pdf);
  EXPECT_EQ(Markers(paths), (std::vector<std::string>{
                                "JobStructure BEGINLAYER << /NAME (Listed) /PRINTABLE true >>",
                                "JobStructure ENDLAYER null",
                                "JobStructure BEGINLAYER << /NAME (Open) /PRINTABLE true >>",
                                "JobStructure ENDLAYER null",
                                "JobStructure BEGINLAYER << /NAME (Own) /LOCKED false /PRINTABLE true >>",
                                "JobStructure ENDLAYER null",
                                "JobStructure BEGINLAYER << /NAME (Mine) /LOCKED true /PRINTABLE true >>",
                                "JobStructure ENDLAYER null",
                            }));
}

TEST_F(PdfContent, NonPrintingGroupsAreLeftOutWithNonprintable) {
  SetInt("NONPRINTABLE", 1);
  Run(LayerPdf("nonprintable.pdf"));
  // The markers stay; the off group's fill and the invisible membership's are left out, the
  // Layer container after the skipped one is walked.
  EXPECT_EQ(Markers(paths).size(), 12u);
  const double want[] = {0, 20, 30, 40, 50};
  ASSERT_EQ(paths->events.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(paths->events[i].points[0], want[i], 1e-6) << i;
}

namespace {
// Notes the consumer's clip depth at each layer's beginning, by the layer's name.
class LayerClips : public PathRecorder {
 public:
  using PathRecorder::PathRecorder;
  std::vector<std::pair<std::string, int32_t>> begun;
  void JobStructure(const char* name, void* value, int32_t type) override {
    if (std::string(name) == "BEGINLAYER") {
      const std::string op = Value(value, type);
      const size_t at = op.find("/NAME (");
      begun.emplace_back(at == std::string::npos ? "" : op.substr(at + 7, op.find(')', at) - at - 7),
                         State().clipDepth);
    }
    PathRecorder::JobStructure(name, value, type);
  }
};
}  // namespace

TEST_F(PdfContent, FilesNormalisedBefore201ClipMarkedContentAsAWhole) {
  ODL_ConsumerRelease(recorder);
  auto* layers = new LayerClips(ODL_ContextAddRef(env));
  ODL_ConsumerAddRef(layers);
  recorder = paths = layers;
  // Layer A under a clip; layer B under a clip of no area.
  auto file = [&](int32_t version) {
    XMPJobMeta ticket;
    EXPECT_TRUE(ticket.WriteVersion(version));
    return WritePdf("normalised" + std::to_string(version) + ".pdf",
                    {"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R >>",
                     Stream("",
                            "q 0 0 50 50 re W n /Layer << /Title (A) >> BDC 0 0 5 5 re f EMC Q "
                            "q 10 10 m W n /Layer << /Title (B) >> BDC 0 0 5 5 re f EMC Q"),
                     Stream("/Type /Metadata /Subtype /XML", ticket.SerializeToString())});
  };
  struct Case {
    int32_t version;
    std::vector<std::pair<std::string, int32_t>> begun;
  } cases[] = {
      // Marked content brings no clip: A's elements clip inside it (their clip stays in force
      // until an element with a clip of its own), and B is begun.
      {202, {{"A", 0}, {"B", 1}}},
      // The container is clipped as an element: A begins inside its clip, B is clipped away.
      {200, {{"A", 1}}},
  };
  for (const Case& c : cases) {
    layers->begun.clear();
    Run(file(c.version));
    EXPECT_EQ(layers->begun, c.begun) << c.version;
    EXPECT_EQ(layers->State().clipDepth, 0) << c.version;
  }
}

// A Layer sequence inside a form gives no marker (only layers of the page's own content do, also
// inside other marked content); one on the page inside an optional-content sequence does.
TEST_F(PdfContent, LayersInsideFormsGiveNoMarker) {
  const std::string pdf = WritePdf(
      "formlayer.pdf",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /XObject << /F 5 0 R >> "
       "/Properties << /P1 6 0 R >> >> >>",
       Stream("", "/F Do /OC /P1 BDC /Layer << /Title (Page) >> BDC 20 20 5 5 re f EMC EMC"),
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 300 200]", "/Layer << /Title (Form) >> BDC 0 0 5 5 re f EMC"),
       "<< /Type /OCG /Name (Outer) >>"});
  Run(pdf);
  EXPECT_EQ(Markers(paths), (std::vector<std::string>{"JobStructure BEGINLAYER << /NAME (Outer) /PRINTABLE true >>",
                                                      "JobStructure BEGINLAYER << /NAME (Page) >>",
                                                      "JobStructure ENDLAYER null", "JobStructure ENDLAYER null"}));
  EXPECT_GE(paths->events.size(), 2u);  // both fills are drawn
}

// A job cancelled inside a layer's content still ends the layer on its way out.
TEST_F(PdfContent, ALayerCancelledInsideIsStillEnded) {
  const std::string pdf = WritePdf(
      "cancelledlayer.pdf",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Properties << /P1 5 0 R "
       ">> /ColorSpace << /X [/Separation /X /DeviceGray << /FunctionType 7 >>] >> >> >>",
       Stream("", "/OC /P1 BDC /X cs 1 scn 0 0 5 5 re f EMC 10 10 5 5 re f"), "<< /Type /OCG /Name (Base) >>"});
  Log log(env);
  Run(pdf);
  EXPECT_TRUE(log.Has("-TINTTRF-")) << log.Text();
  EXPECT_EQ(Markers(paths), (std::vector<std::string>{"JobStructure BEGINLAYER << /NAME (Base) /PRINTABLE true >>",
                                                      "JobStructure ENDLAYER null"}));
  EXPECT_TRUE(paths->events.empty());  // nothing after the cancel
  EXPECT_EQ(ContentWalker_t::LiveWalkers(), 0);
}

namespace {
// A page of a form XObject and an image XObject of each group (L2 off) and a form without one.
std::string XObjectLayerPdf(const std::string& name) {
  return WritePdf(
      name, {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] /D << /OFF [6 0 R] >> >> >>",
             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /XObject << /F1 7 0 R "
             "/F2 8 0 R /F3 9 0 R /I2 10 0 R >> >> >>",
             Stream("", "/F1 Do /F2 Do /F3 Do q 5 0 0 5 60 60 cm /I2 Do Q"), "<< /Type /OCG /Name (On) >>",
             "<< /Type /OCG /Name (Off) >>",
             Stream("/Type /XObject /Subtype /Form /BBox [0 0 300 200] /OC 5 0 R", "0 0 5 5 re f"),
             Stream("/Type /XObject /Subtype /Form /BBox [0 0 300 200] /OC 6 0 R", "10 10 5 5 re f"),
             Stream("/Type /XObject /Subtype /Form /BBox [0 0 300 200]", "20 20 5 5 re f"),
             Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                    "/OC 6 0 R",
                    std::string(1, '\0'))});
}
}  // namespace

// Where the fills of the recorder begin (their first x), in order.
std::vector<double> Fills(const PathRecorder* r) {
  std::vector<double> out;
  for (const auto& e : r->events)
    if (e.kind == "fill" && !e.points.empty()) out.push_back(e.points[0]);
  return out;
}

// The markers of the page above: each XObject of a group between its layer's markers, with the
// group's print state.
const std::vector<std::string> kXObjectMarkers = {
    "JobStructure BEGINLAYER << /NAME (On) /PRINTABLE true >>",   "JobStructure ENDLAYER null",
    "JobStructure BEGINLAYER << /NAME (Off) /PRINTABLE false >>", "JobStructure ENDLAYER null",
    "JobStructure BEGINLAYER << /NAME (Off) /PRINTABLE false >>", "JobStructure ENDLAYER null",
};

// A form or image XObject of optional content is marked content of its group; without
// NONPRINTABLE every one is converted.
TEST_F(PdfContent, OptionalContentOfXObjectsBecomesLayers) {
  Run(XObjectLayerPdf("xobjects.pdf"));
  EXPECT_EQ(Markers(paths), kXObjectMarkers);
  EXPECT_EQ(Fills(paths), (std::vector<double>{0, 10, 20}));
}

// With NONPRINTABLE the form and the image of the group that does not print are left out; their
// markers stay.
TEST_F(PdfContent, XObjectsOfNonPrintingGroupsAreLeftOutWithNonprintable) {
  SetInt("NONPRINTABLE", 1);
  Run(XObjectLayerPdf("xobjects-nonprintable.pdf"));
  EXPECT_EQ(Markers(paths), kXObjectMarkers);
  EXPECT_EQ(Fills(paths), (std::vector<double>{0, 20}));
}
