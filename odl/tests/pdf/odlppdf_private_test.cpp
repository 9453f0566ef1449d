// Private images of normalised PDFs: a form whose private data names a TIFF file, read by the
// image-file producer into the form's box with the colours of its planes; a missing file drawn
// as the form's preview, and images of too many colorants refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "../imageproducer/acquire_test_support.h"
#include "jobmeta/xmp_jobmeta.h"
#include "odl/odlp_acquireclass.h"
#include "pdf_test_support.h"
#include "reuse/pfs.h"

using namespace pdftest;

namespace {

// Notes the CTM where the image's box is set up and where the image is offered.
class BoxRecorder : public Recorder {
 public:
  using Recorder::Recorder;
  std::vector<double> formCTM, imageCTM;
  struct Offer {
    int32_t type, dataType;
  };
  std::vector<Offer> offers;
  uint32_t GblDefScreen(const char* name, double frequency, double angle, const char* spot) override {
    // Identifiers of the recorder's own (the null consumer registers no screens).
    Recorder::GblDefScreen(name, frequency, angle, spot);
    const uint32_t id = 1000 + static_cast<uint32_t>(screens.size());
    ops.push_back(std::string("GblDefScreen ") + (name ? name : "none") + " " + OpNumber(frequency) + " " +
                  OpNumber(angle));
    screens.push_back(id);
    return id;
  }
  uint32_t GblDefThresholds(uint32_t width, uint32_t height, uint32_t width2, uint32_t height2,
                            const uint16_t* values) override {
    Recorder::GblDefThresholds(width, height, width2, height2, values);
    const uint32_t id = 1000 + static_cast<uint32_t>(screens.size());
    std::string op = "GblDefThresholds " + std::to_string(width) + "x" + std::to_string(height) + " " +
                     std::to_string(width2) + "x" + std::to_string(height2);
    for (size_t i = 0; values && i < size_t(width) * height + size_t(width2) * height2; ++i)
      op += " " + std::to_string(values[i]);
    ops.push_back(op);
    screens.push_back(id);
    return id;
  }
  void DefHalftone(int32_t index, uint32_t halftone) override {
    ops.push_back("DefHalftone " + std::to_string(index) + (halftone == screens.back() ? " screen" : " other"));
    Recorder::DefHalftone(index, halftone);
  }
  void FlushHalftone(uint32_t halftone) override {
    for (uint32_t s : screens)
      if (s == halftone) ops.push_back("FlushHalftone screen");
    Recorder::FlushHalftone(halftone);
  }
  std::vector<uint32_t> screens{0};
  void DefColorant(int32_t index, const char* kind, const char* name, const ColorantAttributes* a) override {
    ops.push_back(std::string("Attributes ") + (name ? name : "") + " " +
                  (a ? OpNumber(a->opacity) + " " + std::to_string(a->kind) : std::string("none")));
    Recorder::DefColorant(index, kind, name, a);
  }
  void DefColorantSimulation(int32_t index, const char* simulation, const char* const* names,
                             const double* values) override {
    std::string op = "DefColorantSimulation " + std::to_string(index) + " " + (simulation ? simulation : "");
    for (int i = 0; names && names[i]; ++i) op += std::string(" ") + names[i] + ":" + OpNumber(values[i]);
    ops.push_back(op);
    Recorder::DefColorantSimulation(index, simulation, names, values);
  }
  void Translate(double tx, double ty) override {
    if (formCTM.empty()) formCTM.assign(GetMatrix(), GetMatrix() + 6);
    Recorder::Translate(tx, ty);
  }
  int32_t ObjectImage(uint32_t id, const char* name, int32_t type, const double m[6], uint32_t planes, uint32_t request,
                      uint32_t instance, const OfferedDataMode* offered, RequestedDataMode* requested,
                      const ImageHints* hints) override {
    if (imageCTM.empty()) imageCTM.assign(GetMatrix(), GetMatrix() + 6);
    if (request == 0) offers.push_back({type, offered ? offered->dataType : -1});
    return Recorder::ObjectImage(id, name, type, m, planes, request, instance, offered, requested, hints);
  }
};

class PdfPrivateImages : public PdfProducerTest {
 protected:
  void SetUp() override {
    env = ODL_ContextAddRef(new ODL_TEnvironment());
    box = new BoxRecorder(ODL_ContextAddRef(env));
    ODL_ConsumerAddRef(box);
    recorder = box;
    producer = ODLP_TPDF_Create(ODL_ContextAddRef(env));
    const int32_t none = 0;
    producer->SetOption("SCREEN", &none, ODL_TYPE_INT);
  }
  BoxRecorder* box = nullptr;
  static void SetUpTestSuite() {
    PdfProducerTest::SetUpTestSuite();
    acqtest::StartModules();
    __QX_INITIALIZATION_FUNCTION_ODLPACQUIRECLASS__();
  }
  static void TearDownTestSuite() { PdfProducerTest::TearDownTestSuite(); }
  // A ticketed one-page file whose form 5 carries the private dictionary; the form's own
  // content (its preview) fills red.
  std::string Normalised(const std::string& name, const std::string& priv, const std::vector<XMPInk>& inks = {},
                         const std::string& content = "q 1 0 0 1 20 30 cm /Im Do Q", const std::string& more = "",
                         const std::vector<std::string>& extra = {}, int32_t version = 202) {
    XMPJobMeta ticket;
    EXPECT_TRUE(ticket.WriteVersion(version));
    if (!inks.empty()) {
      EXPECT_TRUE(ticket.WriteInks(inks, true));
    }
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 4 0 R /Resources << /XObject << /Im 5 0 R "
        ">> " +
            more + " >> >>",
        Stream("", content),
        Stream("/Type /XObject /Subtype /Form /BBox [10 10 110 60] /PieceInfo << /VornPNPDFO << /Private << /Type "
               "/Ref " +
                   priv + " >> >> >>",
               "1 0 0 rg 10 10 100 50 re f"),
        Stream("/Type /Metadata /Subtype /XML", ticket.SerializeToString()),
    };
    objects.insert(objects.end(), extra.begin(), extra.end());
    return WritePdf(name, objects);
  }
  // The same page written by reportlab and given its private keys by qpdf (the test script);
  // colors in qpdf's JSON notation, "-" for none; more: the script's options. Empty when the
  // script cannot run.
  std::string Scripted(const std::string& name, const std::string& image, const std::string& colors,
                       const std::string& more = "") {
    XMPJobMeta ticket;
    EXPECT_TRUE(ticket.WriteVersion(202));
    const std::string xml = Scratch(name + ".xmp"), pdf = Scratch(name);
    WriteFile(xml, ticket.SerializeToString());
    int rc = 0;
    const std::string out =
        Shell(QX_PYTHON3 " " + Quote(std::string(QX_TESTDATA_DIR) + "/odl/normalised_pdf.py") + " " + Quote(pdf) + " " +
                  Quote(xml) + " private " + Quote(image) + " " + Quote(colors) + " " + more + " 2>&1",
              &rc);
    EXPECT_EQ(rc, 0) << out;
    return rc == 0 ? pdf : "";
  }
};

}  // namespace

TEST_F(PdfPrivateImages, ImageFileIsReadIntoTheFormsBox) {
  const std::string tif = Scratch("grey.tif");
  acqtest::TiffSpec spec;
  ASSERT_TRUE(acqtest::WriteSpecTiff(tif, spec));
  const std::string pdf = Scripted("private.pdf", tif, R"([["/DeviceGray", 0.25]])");
  ASSERT_FALSE(pdf.empty());
  Log log(env);
  Run(pdf);
  // The grey plane's colour as CMYK, and the image offered with its one plane.
  EXPECT_TRUE(recorder->Has("SetColor 1 1:0 2:0 3:0 4:75")) << testing::PrintToString(recorder->ops);
  EXPECT_GE(recorder->Count("ObjectImage 1"), 1u) << log.Text();
  // The unit square fills the form's box [10 10 110 60] in the form's space.
  ASSERT_EQ(box->formCTM.size(), 6u);
  ASSERT_EQ(box->imageCTM.size(), 6u);
  const double unit[6] = {100, 0, 0, 50, 10, 10};
  double expected[6];
  ODL_ConcatMatrix(expected, unit, box->formCTM.data());
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(box->imageCTM[i], expected[i], 1e-9) << i;
  // The preview is not drawn.
  EXPECT_FALSE(recorder->Has("SetColor 1 2:100 3:100")) << testing::PrintToString(recorder->ops);
  EXPECT_EQ(recorder->GstateDepth(), depthBefore);
}

TEST_F(PdfPrivateImages, MissingImageDrawsThePreview) {
  const std::string missing = Scratch("nothere.tif");
  const std::string pdf = Scripted("missing.pdf", missing, "-");
  ASSERT_FALSE(pdf.empty());
  Log log(env);
  Run(pdf);
  EXPECT_TRUE(log.Has("-ACCNOFILE- Image file <")) << log.Text();
  EXPECT_TRUE(log.Has("not found. Preview image is used instead."));
  EXPECT_EQ(recorder->Count("ObjectImage"), 0u);
  // The form's own red fill, converted to CMYK.
  EXPECT_TRUE(recorder->Has("SetColor 1 1:0 2:100 3:100 4:0")) << testing::PrintToString(recorder->ops);
}

TEST_F(PdfPrivateImages, BadColourLists) {
  const std::string tif = Scratch("grey.tif");
  ASSERT_TRUE(acqtest::WriteSpecTiff(tif, acqtest::TiffSpec{}));
  // 257 colorants in one DeviceN entry: beyond the halftone table.
  std::string names;
  for (int i = 0; i < 257; ++i) names += "/S" + std::to_string(i) + " ";
  struct Case {
    std::string colors;
    const char* message;
  } cases[] = {
      {"[(not an array)]", "-FORMPRIV- coudn't render image in private info."},
      {"[[/Lab 0.5]]", "-FORMPRIV-"},
      {"[[[/DeviceN [" + names + "] /DeviceCMYK << /FunctionType 2 /Domain [0 1] /N 1 >>] 1]]",
       "-FORMPRIVCOLORANTS- Private image defines more than 256 colorants"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colors.substr(0, 40));
    const std::string pdf = Normalised("bad.pdf", "/F (" + tif + ") /Colors " + c.colors);
    Log log(env);
    Run(pdf);
    EXPECT_TRUE(log.Has(c.message)) << log.Text();
    EXPECT_EQ(recorder->Count("ObjectImage"), 0u);
  }
}

TEST_F(PdfPrivateImages, TwoColoursGiveTwoPlanes) {
  const std::string tif = Scratch("two.tif");
  acqtest::TiffSpec spec;
  spec.spp = 2;
  spec.photometric = PHOTOMETRIC_SEPARATED;
  ASSERT_TRUE(acqtest::WriteSpecTiff(tif, spec));
  const std::string pdf =
      Normalised("two.pdf", "/F (" + tif + ") /Colors [[/DeviceCMYK 1 0 0 0] [/DeviceCMYK 0 0 0 1]]");
  Log log(env);
  Run(pdf);
  EXPECT_TRUE(recorder->Has("SetColor 1 1:100 2:0 3:0 4:0")) << testing::PrintToString(recorder->ops);
  EXPECT_TRUE(recorder->Has("SetColor 2 5:0 6:0 7:0 8:100"));
}

// The image check pipe expects as many planes as the private image has colours: a file of one
// channel under two colours is reported, under one colour it is not.
TEST_F(PdfPrivateImages, TheImageCheckExpectsOnePlanePerColour) {
  const std::string one = Scratch("one.tif");
  ASSERT_TRUE(acqtest::WriteSpecTiff(one, acqtest::TiffSpec{}));
  struct Case {
    std::string colors;
    bool reported;
  } cases[] = {
      {"[[/DeviceCMYK 1 0 0 0] [/DeviceCMYK 0 0 0 1]]", true},
      {"[[/DeviceCMYK 1 0 0 0]]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colors);
    Log log(env);
    Run(Normalised("planes.pdf", "/F (" + one + ") /Colors " + c.colors));
    EXPECT_GE(recorder->Count("ObjectImage 1"), 1u) << log.Text();
    EXPECT_EQ(log.Has("-NOMNM- The number of channels in image <"), c.reported) << log.Text();
  }
}

// The simulations of inks the ticket does not know, by their alternate spaces: percentages of the
// alternate's colorants (a gray level as its black); other alternates are refused.
TEST_F(PdfPrivateImages, SimulationsThroughTheAlternateSpace) {
  const std::string tif = Scratch("grey.tif");
  ASSERT_TRUE(acqtest::WriteSpecTiff(tif, acqtest::TiffSpec{}));
  struct Case {
    std::string alternate, c1;
    std::string simulation;  // empty: SIMFAILED
  } cases[] = {
      {"/DeviceCMYK", "[0 0.25 1 0]", "DefColorantSimulation 1 process Cyan:0 Magenta:25 Yellow:100 Black:0"},
      {"/DeviceRGB", "[1 0.5 0]", "DefColorantSimulation 1 $display Red:100 Green:50 Blue:0"},
      {"/DeviceGray", "[0.25]", "DefColorantSimulation 1 process Black:75"},
      {"/CalRGB", "[1 0.5 0]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alternate);
    const std::string c0 = c.alternate == "/DeviceCMYK"   ? "[0 0 0 0]"
                           : c.alternate == "/DeviceGray" ? "[1]"
                                                          : "[1 1 1]";
    const std::string space = c.alternate == "/CalRGB" ? "[/CalRGB << /WhitePoint [0.95 1 1.09] >>]" : c.alternate;
    const std::string pdf =
        Normalised("sim.pdf", "/F (" + tif + ") /Colors [[[/Separation /Unknown#20Ink " + space +
                                  " << /FunctionType 2 /Domain [0 1] /C0 " + c0 + " /C1 " + c.c1 + " /N 1 >>] 1]]");
    Log log(env);
    Run(pdf);
    EXPECT_GE(recorder->Count("ObjectImage 1"), 1u) << log.Text();
    if (c.simulation.empty()) {
      EXPECT_TRUE(log.Has("-SIMFAILED- Can't simulate unknown ink <Unknown Ink>")) << log.Text();
      EXPECT_EQ(recorder->Count("DefColorantSimulation"), 0u);
    } else {
      EXPECT_TRUE(recorder->Has(c.simulation)) << testing::PrintToString(recorder->ops);
      EXPECT_FALSE(log.Has("-SIMFAILED-"));
    }
  }
}

// A search the user cancelled fails the job; the preview is not drawn.
TEST_F(PdfPrivateImages, CancelledSearchFailsTheJob) {
  const std::string pdf = Normalised("cancelled.pdf", "/F (" + Scratch("gone.tif") + ")");
  const bool before = PFS_set_search_cancelled(true);
  Log log(env);
  Run(pdf);
  PFS_set_search_cancelled(before);
  EXPECT_TRUE(log.Has("-NOFILE- Image file <")) << log.Text();
  EXPECT_FALSE(recorder->Has("SetColor 1 1:0 2:100 3:100 4:0"));
  EXPECT_FALSE(recorder->Has("JobStructure ENDPAGE true"));
}

// Without Colors the image takes the fill colour in force; a separation of an unknown ink is
// simulated through its alternate space.
TEST_F(PdfPrivateImages, FillColourAndSimulatedSeparations) {
  const std::string tif = Scratch("grey.tif");
  ASSERT_TRUE(acqtest::WriteSpecTiff(tif, acqtest::TiffSpec{}));
  {
    const std::string pdf = Normalised("fill.pdf", "/F (" + tif + ")");
    Run(pdf);
    // The initial fill colour: black.
    EXPECT_TRUE(recorder->Has("SetColor 1 4:100")) << testing::PrintToString(recorder->ops);
    EXPECT_GE(recorder->Count("ObjectImage 1"), 1u);
  }
  {
    const std::string pdf =
        Normalised("spot.pdf",
                   "/F (" + tif +
                       ") /Colors [[[/Separation /Unknown#20Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 "
                       "0 0] /C1 [0 0.25 1 0] /N 1 >>] 1]]");
    Log log(env);
    Run(pdf);
    EXPECT_GE(recorder->Count("ObjectImage 1"), 1u) << log.Text();
    EXPECT_TRUE(recorder->Has("SetColor 1 1:100")) << testing::PrintToString(recorder->ops);
  }
}

// A colour's halftone dictionary gives its colorant's screen for the image, given back after it.
TEST_F(PdfPrivateImages, HalftonesOfTheColours) {
  const std::string tif = Scratch("grey.tif");
  ASSERT_TRUE(acqtest::WriteSpecTiff(tif, acqtest::TiffSpec{}));
  const std::string pdf =
      Normalised("screens.pdf", "/F (" + tif +
                                    ") /Colors [[/DeviceGray 0.5 << /Black << /HalftoneType 1 /Frequency 150 /Angle 45 "
                                    "/SpotFunction /Round >> >>]]");
  Log log(env);
  Run(pdf);
  const std::vector<std::string> screens =
      recorder->Only({"GblDefScreen Round", "DefHalftone 4", "ObjectImage", "FlushHalftone screen"});
  ASSERT_GE(screens.size(), 4u) << testing::PrintToString(recorder->ops);
  EXPECT_EQ(screens[0], "GblDefScreen Round 150 45");
  EXPECT_EQ(screens[1], "DefHalftone 4 screen");
  EXPECT_EQ(screens[2], "ObjectImage 1");
  EXPECT_EQ(screens.back(), "FlushHalftone screen");
}

// A threshold-array halftone (type 16, a stream) in a colour's halftone dictionary gives its
// colorant's screen, with the thresholds as the stream holds them, and is given back after it.
TEST_F(PdfPrivateImages, ThresholdHalftonesOfTheColours) {
  const std::string tif = Scratch("grey.tif");
  ASSERT_TRUE(acqtest::WriteSpecTiff(tif, acqtest::TiffSpec{}));
  const std::string pdf = Scripted("thresholds.pdf", tif, R"([["/DeviceGray", 0.5, {"/Black": "@thresholds"}]])",
                                   "--thresholds 2 2 000040008000c000");
  ASSERT_FALSE(pdf.empty());
  Log log(env);
  Run(pdf);
  const std::vector<std::string> screens =
      recorder->Only({"GblDefThresholds", "DefHalftone", "ObjectImage", "FlushHalftone screen"});
  const std::vector<std::string> expected = {"GblDefThresholds 2x2 0x0 0 16384 32768 49152", "DefHalftone 4 screen",
                                             "ObjectImage 1", "FlushHalftone screen"};
  EXPECT_EQ(screens, expected) << log.Text();
}

// With the ticket's inks looked up (outside soft masks), each colorant takes its ink's
// attributes: none found gives zeros and INKNOTFOUND, several the first with MORETHANONE. Inside
// a soft mask nothing is looked up.
TEST_F(PdfPrivateImages, ColorantsTakeTheirTicketInksAttributes) {
  const std::string tif = Scratch("grey.tif");
  ASSERT_TRUE(acqtest::WriteSpecTiff(tif, acqtest::TiffSpec{}));
  auto ink = [](const std::string& name, const std::string& attribute) {
    XMPInk i;
    i.name = name;
    i.type = "spot";
    i.attribute = attribute;
    return i;
  };
  const std::vector<XMPInk> inks = {ink("Gold", "opaque"), ink("Gold", "normal"), ink("Silver", "varnish")};
  const std::string priv = "/F (" + tif + ") /Colors [[[/DeviceN [/Gold /Silver /Copper] /DeviceCMYK " +
                           "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>] 1 1 1]]";
  {
    Log log(env);
    Run(Normalised("inks.pdf", priv, inks));
    EXPECT_GE(recorder->Count("ObjectImage 1"), 1u) << log.Text();
    EXPECT_EQ(recorder->Only({"Attributes"}),
              (std::vector<std::string>{"Attributes Gold 100 0", "Attributes Silver 0 1", "Attributes Copper 0 0"}))
        << log.Text();
    EXPECT_TRUE(log.Has("-MORETHANONE- Ink <Gold> is found in XMP InkList more than one time. First one is used."));
    EXPECT_TRUE(log.Has("-INKNOTFOUND- Ink <Copper> is not found in the XMP")) << log.Text();
    EXPECT_FALSE(log.Has("Ink <Gold> is not found"));
  }
  {
    // The same form drawn inside a soft mask's group: the colorants go without attributes and
    // nothing is looked up.
    Log log(env);
    Run(Normalised("inksmask.pdf", priv, inks, "/GS1 gs 0 0 10 10 re f",
                   "/ExtGState << /GS1 << /SMask << /S /Luminosity /G 7 0 R >> >> >>",
                   {Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 300] /Group << /S /Transparency /CS "
                           "/DeviceGray >> /Resources << /XObject << /Im 5 0 R >> >>",
                           "/Im Do")}));
    EXPECT_GE(recorder->Count("ObjectImage 1"), 1u) << log.Text();
    EXPECT_EQ(recorder->Only({"Attributes Gold", "Attributes Silver", "Attributes Copper"}),
              (std::vector<std::string>{"Attributes Gold none", "Attributes Silver none", "Attributes Copper none"}))
        << testing::PrintToString(recorder->ops);
    EXPECT_FALSE(log.Has("-INKNOTFOUND-"));
    EXPECT_FALSE(log.Has("-MORETHANONE-"));
  }
}

// The image-file producer's options: VornPNCD makes a bitmap a copy-dot image (TYPE 4); inside a
// soft mask of a file normalised at major version 1 its data type is inverted, at version 2 it
// is not.
TEST_F(PdfPrivateImages, ImageFileProducerOptions) {
  // A bitmap of 16 x 2 pixels: copy-dot is a type of one-bit images.
  const std::string tif = Scratch("bitmap.tif");
  {
    TIFF* t = TIFFOpen(tif.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 16u);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 72.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    uint8_t rows[2][2] = {{0xF0, 0x0F}, {0xAA, 0x55}};
    for (uint32_t y = 0; y < 2; ++y) ASSERT_EQ(TIFFWriteScanline(t, rows[y], y, 0), 1);
    TIFFClose(t);
  }
  const std::string group = Stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 200 300] /Group << /S /Transparency /CS /DeviceGray >> /Resources << "
      "/XObject << /Im 5 0 R >> >>",
      "/Im Do");
  const std::string inMask = "/GS1 gs 0 0 10 10 re f";
  const std::string maskResources = "/ExtGState << /GS1 << /SMask << /S /Luminosity /G 7 0 R >> >> >>";
  struct Run_ {
    std::string name, priv, content, resources;
    int32_t version;
  };
  const std::string plain = "/F (" + tif + ")";
  const Run_ runs[] = {
      {"plain", plain, "q 1 0 0 1 20 30 cm /Im Do Q", "", 202},
      {"copydot", plain + " /VornPNCD true", "q 1 0 0 1 20 30 cm /Im Do Q", "", 202},
      {"mask1", plain, inMask, maskResources, 102},
      {"mask2", plain, inMask, maskResources, 202},
  };
  std::map<std::string, BoxRecorder::Offer> offers;
  for (const Run_& r : runs) {
    SCOPED_TRACE(r.name);
    box->offers.clear();
    Log log(env);
    Run(Normalised(r.name + ".pdf", r.priv, {}, r.content, r.resources, {group}, r.version));
    ASSERT_FALSE(box->offers.empty()) << log.Text();
    offers[r.name] = box->offers.front();
  }
  EXPECT_NE(offers["plain"].type, ODL_COPYDOT);
  EXPECT_EQ(offers["copydot"].type, ODL_COPYDOT);
  EXPECT_EQ(offers["mask2"].dataType, offers["plain"].dataType);
  EXPECT_NE(offers["mask1"].dataType, offers["plain"].dataType);
}
