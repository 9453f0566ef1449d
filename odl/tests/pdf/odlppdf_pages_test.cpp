// The page walk and page geometry: boxes against pdfinfo -box, the placement matrix, labels and
// logical selection, separations, notes and form fields.
#include <gtest/gtest.h>

#include <sstream>

#include "odl/odl_keys.h"
#include "odlppdf_job.h"
#include "pdf_test_support.h"
#include "vuro/pagedevice_baseclass.h"

using namespace pdftest;

namespace {

// Each test writes a small PDF, calls Run and then reads what the recorder, standing as the
// consumer, took down. The helpers turn those records back into numbers, so that they can be held
// against pdfinfo or worked values within a tolerance.
class PdfPages : public PdfProducerTest {
 protected:
  // The page size is read from the page device the run left on the recorder. With no dictionary or
  // no such key the result is empty, which ExpectNear reports as a wrong count. The array is read
  // through the matrix helper into six numbers, of which the first two are width and height.
  std::vector<double> PageSize() {
    void* value = nullptr;
    int32_t kind = 0;
    VURO_Object* dict = VURO_PdGetDict(recorder->GetPageDevice());
    if (!dict || VURO_DiGetStringKey(dict, &value, &kind, ODL_PD_PAGESIZE) != 0 || !value) return {};
    double size[6] = {};
    ODL_MatrixFromArray(size, static_cast<VURO_Object*>(value));
    return {size[0], size[1]};
  }
  // The boxes the run reported, by name: four numbers each.
  std::map<std::string, std::vector<double>> Boxes() {
    std::map<std::string, std::vector<double>> boxes;
    for (const std::string& op : recorder->Only({"JobInfo BOX"})) {
      // The whole prefix up to the slash is cut off, so the first word read is the bare box name
      // and the second the opening bracket. This needs the blanks the recorder prints around the
      // bracket; joined to it, the first number would be lost.
      std::istringstream in(op.substr(std::string("JobInfo BOX << /").size()));
      std::string name, bracket;
      in >> name >> bracket;
      std::vector<double> v(4);
      for (double& d : v) in >> d;
      // A later box of the same name replaces the earlier one, so for a file of several pages the
      // map holds the last page's boxes.
      boxes[name] = v;
    }
    return boxes;
  }
  // pdfinfo -box of the first page: name to four numbers.
  std::map<std::string, std::vector<double>> PeerBoxes(const std::string& pdf) {
    std::map<std::string, std::vector<double>> boxes;
    std::istringstream in(Shell("pdfinfo -box " + Quote(pdf) + " 2>/dev/null"));
    for (std::string line; std::getline(in, line);) {
      for (const char* name : {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"}) {
        // Without a page range pdfinfo starts these lines with the box name, so the name has to
        // stand at the very beginning of the line. Without pdfinfo output the map stays empty, and
        // the caller's check for five boxes fails instead of comparing nothing.
        if (line.rfind(name, 0) != 0) continue;
        std::istringstream v(line.substr(line.find(':') + 1));
        std::vector<double> b(4);
        for (double& d : b) v >> d;
        boxes[name] = b;
      }
    }
    return boxes;
  }
  // The count is checked first, so an empty result is a failure and not a read past the end. The
  // ASSERT leaves this helper alone; the calling test goes on. The tolerance of 0.01 fits the two
  // decimals pdfinfo prints.
  void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.01) << what << " " << i;
  }
};

}  // namespace

// All five boxes differ, so a mix-up of two of them shows. The trim box [10 12 190 288] gives the
// page size: 190 - 10 = 180 by 288 - 12 = 276.
TEST_F(PdfPages, BoxesAgreeWithPdfinfo) {
  const std::string pdf = OnePagePdf(
      "boxes.pdf", "/CropBox [5 5 195 295] /BleedBox [8 8 192 292] /TrimBox [10 12 190 288] /ArtBox [20 20 180 280]");
  const auto peer = PeerBoxes(pdf);
  ASSERT_EQ(peer.size(), 5u);
  SetInt("TRANSLATEBYLLOFTRIMBOX", 0);
  Run(pdf);
  auto boxes = Boxes();
  // Looking up a box the run did not report adds an empty entry, which ExpectNear then rejects by
  // its count.
  for (const auto& [name, box] : peer) ExpectNear(boxes[name], box, name);
  ExpectNear(PageSize(), {180, 276}, "page size");
  ASSERT_EQ(recorder->matrices.size(), 1u);
  ExpectNear(recorder->matrices[0], {1, 0, 0, 1, 0, 0}, "matrix");
  // Placed by the trim box's lower-left corner: every box moves with it.
  SetInt("TRANSLATEBYLLOFTRIMBOX", 1);
  Run(pdf);
  boxes = Boxes();
  for (const auto& [name, box] : peer)
    ExpectNear(boxes[name], {box[0] - 10, box[1] - 12, box[2] - 10, box[3] - 12}, name);
  ExpectNear(recorder->matrices[0], {1, 0, 0, 1, -10, -12}, "matrix");
  // 276 is the trim box's height, the same number as in the page size.
  EXPECT_TRUE(recorder->Has("SetScreenRegister 0 276 0"));
}

// The matrices map x to a*x + c*y + e and y to b*x + d*y + f. For /Rotate 90 the trim corner (10,
// 10) goes to (10 - 10, -10 + 110) = (0, 100) and (110, 210) to (200, 0), so the turned box fills
// 200 by 100 from the origin. /UserUnit 2 doubles both the size and the scale. A rotation of 45
// leaves the matrix unrotated, and its message is expected in the translated case alone.
TEST_F(PdfPages, PlacementMatrices) {
  struct Case {
    const char* page;
    bool translate;
    std::vector<double> size, matrix;
    bool unsupported;
  } cases[] = {
      {"/TrimBox [10 10 110 210]", true, {100, 200}, {1, 0, 0, 1, -10, -10}, false},
      {"/TrimBox [10 10 110 210] /Rotate 90", true, {200, 100}, {0, -1, 1, 0, -10, 110}, false},
      {"/TrimBox [10 10 110 210] /Rotate 180", true, {100, 200}, {-1, 0, 0, -1, 110, 210}, false},
      {"/TrimBox [10 10 110 210] /Rotate 270", true, {200, 100}, {0, 1, -1, 0, 210, -10}, false},
      {"/TrimBox [10 10 110 210] /Rotate 45", true, {200, 100}, {1, 0, 0, 1, -10, -10}, true},
      {"/TrimBox [10 10 110 210] /Rotate 45", false, {200, 100}, {1, 0, 0, 1, 0, 0}, false},
      {"/TrimBox [0 0 100 50] /UserUnit 2", false, {200, 100}, {2, 0, 0, 2, 0, 0}, false},
      {"/TrimBox [0 0 100 50] /UserUnit 2", true, {200, 100}, {2, 0, 0, 2, 0, 0}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string pdf = OnePagePdf("place" + std::to_string(n++) + ".pdf", c.page);
    SetInt("TRANSLATEBYLLOFTRIMBOX", c.translate ? 1 : 0);
    // The log belongs to one case, so a message from an earlier case cannot satisfy a later one.
    Log log(env);
    Run(pdf);
    ExpectNear(PageSize(), c.size, c.page);
    ASSERT_EQ(recorder->matrices.size(), 1u) << c.page;
    ExpectNear(recorder->matrices[0], c.matrix, c.page);
    // Comparing with the flag checks both ways: the message has to be there for the unsupported
    // case and absent for the others.
    EXPECT_EQ(log.Has("-UNSUPROTATE- Unsupported page rotation is found. Rotation ignored."), c.unsupported) << c.page;
  }
}

TEST_F(PdfPages, TransformAboutTheDevicePageCentre) {
  const std::string pdf = OnePagePdf("scaled.pdf", "/TrimBox [0 0 200 100]");
  const double half = 0.5;
  producer->SetOption("HSCALE", &half, ODL_TYPE_REAL);
  Run(pdf);
  // The page is 200 wide, its centre at x = 100. Scaling by 0.5 about it gives x' = 0.5 * x + 50:
  // 100 stays at 100, while the edges 0 and 200 go to 50 and 150.
  ExpectNear(recorder->matrices[0], {0.5, 0, 0, 1, 50, 0}, "matrix");
  // The boxes do not show the scale.
  ExpectNear(Boxes()["TrimBox"], {0, 0, 200, 100}, "trim");
}

// The file carries no ticket, so the crop box's 120 by 220 is expected although the bleed box is
// larger.
TEST_F(PdfPages, BleedBoxSetsTheSizeOnlyForTicketedFiles) {
  const std::string pdf = OnePagePdf("bleed.pdf", "/BleedBox [0 0 150 250] /CropBox [0 0 120 220]");
  Run(pdf);
  ExpectNear(PageSize(), {120, 220}, "crop");
}

TEST_F(PdfPages, LogicalSelectionByLabels) {
  // Five pages labelled i, ii, 1, 2, 3.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /r >> 2 << /S /D >>] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 /MediaBox [0 0 100 100] >>"};
  // Objects are numbered by their position from 1: these pages become 3 to 7, as /Kids lists them,
  // and the content stream pushed next becomes 8. An object put in between would break the
  // references.
  for (int i = 0; i < 5; ++i) objects.push_back("<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>");
  objects.push_back(Stream("", "0 g 0 0 10 10 re f"));
  const std::string pdf = WritePdf("labels.pdf", objects);
  auto pages = [&](const char* list, bool physical) {
    SetText("PAGELIST", list);
    SetInt("PHYSICALPAGESELECTION", physical ? 1 : 0);
    Run(pdf);
    return recorder->Only({"JobStructure BEGINPAGE", "JobInfo PAGE "});
  };
  // Selected logically, 2 gives the second page, labelled ii, and not the fourth, whose label is
  // 2. A logical 5 finds nothing, since the labels count 1, 2, 1, 2, 3; the physical 5 is the last
  // page, labelled 3.
  EXPECT_EQ(pages("2", false), (std::vector<std::string>{"JobStructure BEGINPAGE 2", "JobInfo PAGE [ (ii) 2 ]"}));
  EXPECT_TRUE(pages("5", false).empty());
  EXPECT_EQ(pages("5", true), (std::vector<std::string>{"JobStructure BEGINPAGE 5", "JobInfo PAGE [ (3) 5 ]"}));
  Log log(env);
  pages("", false);
  // The message gives the physical number first and then the label; numbering restarts at the
  // third page, so page 4 is named 2.
  EXPECT_TRUE(log.Has("-PAGE- Parsing page 4 (name 2)."));
}

// The two plates name their colorant differently, /Cyan as a name and (Magenta) as a string, and
// both have to be reported. The labels read Cyan:3 and Magenta:3, from which page 3 is expected
// for each plate.
TEST_F(PdfPages, SeparatedFiles) {
  const std::string tint = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /D /P (Cyan:) /St 3 >> 1 << /S /D /P (Magenta:) "
      "/St 3 >>] >> "
      ">>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 100 100] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /SeparationInfo << /Pages [3 0 R 4 0 R] /DeviceColorant /Cyan "
      "/ColorSpace [/Separation /Cyan /DeviceCMYK " +
          tint + "] >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /SeparationInfo << /Pages [3 0 R 4 0 R] /DeviceColorant "
      "(Magenta) >> >>",
      Stream("", "0 g 0 0 10 10 re f")};
  const std::string pdf = WritePdf("seps.pdf", objects);
  Log log(env);
  Run(pdf);
  // Counted before the further runs below, which write to the same log: one message for the file,
  // not one for each plate.
  EXPECT_EQ(log.Count("-ISSEP- This is a separated file"), 1u);
  const auto plates = recorder->Only({"JobInfo PLATECOLOR"});
  ASSERT_EQ(plates.size(), 2u);
  // The tint function runs from C0 to C1 with exponent 1, so full tint gives C1, the simulation 1
  // 0 0 0.
  EXPECT_EQ(
      plates[0],
      "JobInfo PLATECOLOR << /COLORANTNAME (Cyan) /COLORANTGROUP (process) /COLORANTSIMULATION [ 1 0 0 0 ] /PAGE [ "
      "(3) 1 ] >>");
  EXPECT_NE(plates[1].find("/COLORANTNAME (Magenta)"), std::string::npos);
  EXPECT_TRUE(log.Has("-PAGE- Parsing page 1 (name 3 / Cyan)."));
  // Labels of files FreeHand made are not the plates' pages.
  objects.push_back("<< /Creator (FreeHand 10) >>");
  Run(WritePdf("freehand.pdf", objects, "/Info 6 0 R"));
  ASSERT_EQ(recorder->Count("JobInfo PLATECOLOR"), 2u);
  EXPECT_EQ(recorder->Only({"JobInfo PLATECOLOR"})[0].find("/PAGE"), std::string::npos);
  // Converted to composite output through the layered-separation pipe.
  SetInt("MAKECOMPOSITE", 1);
  Run(pdf);
  EXPECT_TRUE(log.Has("-ISSEP2COMP- This separated file is being converted to composite output"));
  EXPECT_EQ(recorder->Count("JobStructure ENDJOB"), 1u);
}

namespace {
// Notes the process simulations of the colorants painting defines (percent).
class SimulationRecorder : public Recorder {
 public:
  using Recorder::Recorder;
  std::vector<std::vector<double>> simulations;
  // The names end with a null pointer and the values run parallel to them. Lists of four are kept,
  // for comparison with a plate's four numbers; every call is still passed to the base class, so
  // the usual records stay complete.
  void DefColorantSimulation(int32_t index, const char* simulation, const char* const* names,
                             const double* values) override {
    std::vector<double> v;
    for (int i = 0; names[i]; ++i) v.push_back(values[i]);
    if (v.size() == 4) simulations.push_back(v);
    Recorder::DefColorantSimulation(index, simulation, names, values);
  }
};
// The four numbers of a PLATECOLOR's COLORANTSIMULATION; empty without one.
std::vector<double> PlateSimulation(const std::string& op) {
  const size_t at = op.find("/COLORANTSIMULATION [");
  if (at == std::string::npos) return {};
  std::istringstream in(op.substr(at + std::string("/COLORANTSIMULATION [").size()));
  std::vector<double> v(4);
  for (double& d : v) in >> d;
  return v;
}
}  // namespace

TEST_F(PdfPages, SeparationSimulationsAreBuiltAsPaintingBuildsThem) {
  // The fixture's pointer stands for a held reference. The old recorder's is given up before the
  // pointer is overwritten, and one is taken on the replacement; the context handed to the
  // constructor gets a reference of its own.
  ODL_ConsumerRelease(recorder);
  auto* simulations = new SimulationRecorder(ODL_ContextAddRef(env));
  ODL_ConsumerAddRef(simulations);
  recorder = simulations;
  // A spot whose alternate is Lab (converted to the destination), painted on its page too; a
  // DeviceN plate of a spot and Cyan through a calculator function into CMYK.
  const std::string lab =
      "[/Separation /Spot [/Lab << /WhitePoint [0.9505 1 1.089] >>] << /FunctionType 2 /Domain [0 1] /C0 [100 0 0] "
      "/C1 [50 60 30] /N 1 >>]";
  const std::string deviceN = "[/DeviceN [/Cyan /Spot2] /DeviceCMYK 7 0 R]";
  // The order is fixed by the references: the calculator function has to stay seventh, because the
  // DeviceN space names it as 7 0 R.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 100 100] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /ColorSpace << /S " + lab +
          " >> >> /SeparationInfo << /Pages [3 0 R] /DeviceColorant /Spot /ColorSpace " + lab + " >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /SeparationInfo << /Pages [4 0 R] /DeviceColorant /Spot2 "
      "/ColorSpace " +
          deviceN + " >> >>",
      Stream("", "/S cs 1 scn 0 0 10 10 re f"),
      Stream("", "0 g 0 0 10 10 re f"),
      Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ dup 0.5 mul exch 0.2 mul 0 exch }"),
  };
  const std::string pdf = WritePdf("sepspaces.pdf", objects);
  Log log(env);
  Run(pdf);
  EXPECT_FALSE(log.Has("PDFRENDER"));
  const auto plates = recorder->Only({"JobInfo PLATECOLOR"});
  ASSERT_EQ(plates.size(), 2u);
  // The Lab spot: the simulation painting defines for it, in 0..1.
  const std::vector<double> spot = PlateSimulation(plates[0]);
  ASSERT_EQ(spot.size(), 4u) << plates[0];
  ASSERT_FALSE(simulations->simulations.empty());
  const std::vector<double>& painted = simulations->simulations.back();
  // Painting defines its simulation in percent and the plate reports 0 to 1, hence the factor 100.
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(spot[i] * 100, painted[i], 1e-3) << i;
  EXPECT_GT(spot[1] + spot[2], 0.3) << plates[0];
  EXPECT_LT(spot[3], 0.3) << plates[0];  // a warm red, not black or nothing
  // The DeviceN plate: full Spot2 and no Cyan through the function.
  const std::vector<double> n = PlateSimulation(plates[1]);
  ASSERT_EQ(n.size(), 4u) << plates[1];
  // The inputs are Cyan 0 and Spot2 1. The function turns the stack 0 1 into 0 1 0.5, then 0 0.5
  // 1, then 0 0.5 0.2, and last puts a zero below the top: 0 0.5 0 0.2.
  const double expected[4] = {0, 0.5, 0, 0.2};
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(n[i], expected[i], 1e-6) << i;
}

TEST_F(PdfPages, NotesThreeDAndFormFields) {
  // The extra objects are numbered from 5, so the three annotations are 5 to 7 and the widget's
  // appearance form is 8.
  const std::string pdf = OnePagePdf(
      "annots.pdf", "/Annots [5 0 R 6 0 R 7 0 R]", "",
      {"<< /Type /Annot /Subtype /Text /Rect [10 20 30 40] /T (Ann) /M (D:20240101) /Contents (Hello) >>",
       "<< /Type /Annot /Subtype /3D /Rect [0 0 10 10] >>",
       "<< /Type /Annot /Subtype /Widget /F 4 /Rect [50 50 150 70] /AP << /N 8 0 R >> >>",
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << >>", "0 0 1 rg 0 0 100 20 re f")});
  Log log(env);
  Run(pdf);
  // /Rect lists left, bottom, right, top, so [10 20 30 40] has to come out as L 10, B 20, R 30 and
  // T 40.
  EXPECT_TRUE(
      recorder->Has("JobInfo NOTE << /T 40 /B 20 /L 10 /R 30 /TITLE (Ann) /DATE (D:20240101) /TEXT (Hello) >>"));
  EXPECT_TRUE(log.Has("-3DANNOT- Page 1 contains 3D object."));
  EXPECT_TRUE(
      log.Has("-INTERACTIVEFORM- This document contains interactive form field(s), which may not render correctly."));
  // The form field's placement does not stay on the consumer.
  EXPECT_EQ(recorder->GstateDepth(), depthBefore);
}

// A form field's appearance is walked with a colour state of its own: its colorants are defined
// again, although the page painted its last fill in the same colour.
TEST_F(PdfPages, AFormFieldDefinesItsOwnColours) {
  Run(OnePagePdf("plain.pdf", ""));
  // The plain page's count serves as the measure, so the test does not depend on how many
  // colorants one fill defines. It must not be zero, or twice the count would match a run that
  // defined none.
  const size_t page = recorder->Count("DefColorant");
  ASSERT_GT(page, 0u);
  Run(OnePagePdf(
      "field.pdf", "/Annots [5 0 R]", "",
      {"<< /Type /Annot /Subtype /Widget /F 4 /Rect [50 50 150 70] /AP << /N 6 0 R >> >>",
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << >>", "0 0 1 rg 0 0 100 20 re f")}));
  EXPECT_EQ(recorder->Count("DefColorant"), 2 * page) << testing::PrintToString(recorder->ops);
}

// The helper turns counterclockwise: for 90 the point (1, 0) goes to (0, 1). A page's /Rotate
// turns clockwise, so PlacementMatrices expects for /Rotate 90 the first four numbers this helper
// gives for 270. Other angles such as 45 give the identity.
TEST(PdfPageHelpers, RotationMatrices) {
  double m[6];
  ODLPPDF_RotationMatrix(90, m);
  ExpectMatrix(m, {0, 1, -1, 0, 0, 0});
  ODLPPDF_RotationMatrix(270, m);
  ExpectMatrix(m, {0, -1, 1, 0, 0, 0});
  ODLPPDF_RotationMatrix(45, m);
  ExpectMatrix(m, {1, 0, 0, 1, 0, 0});
}

TEST_F(PdfPages, MachinePdfsAgreeWithPdfinfo) {
  // Documentation and matplotlib PDFs of this machine: each page's media and size box.
  const char* files[] = {"/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
                         "/usr/share/doc/libtasn1-doc/libtasn1.pdf", "/usr/share/matplotlib/mpl-data/images/home.pdf"};
  SetInt("TRANSLATEBYLLOFTRIMBOX", 0);
  // The list 1-3 has to mean physical pages, as pdfinfo's -f 1 -l 3 does; in a document with
  // labels a logical selection could pick others.
  SetInt("PHYSICALPAGESELECTION", 1);
  int checked = 0;
  for (const char* file : files) {
    if (!std::filesystem::exists(file)) continue;
    SetText("PAGELIST", "1-3");
    Run(file);
    const auto reported = recorder->Only({"JobInfo BOX"});
    std::istringstream in(Shell(std::string("pdfinfo -box -f 1 -l 3 ") + Quote(file) + " 2>/dev/null"));
    std::vector<std::vector<double>> media, trim;
    for (std::string line; std::getline(in, line);) {
      // With a page range pdfinfo puts the page number before the box name, so the name is
      // searched for anywhere in the line, unlike in PeerBoxes.
      const bool isMedia = line.find("MediaBox:") != std::string::npos,
                 isTrim = line.find("TrimBox:") != std::string::npos;
      if (!isMedia && !isTrim) continue;
      std::istringstream v(line.substr(line.find(':') + 1));
      std::vector<double> b(4);
      for (double& d : b) v >> d;
      (isMedia ? media : trim).push_back(b);
    }
    std::vector<std::vector<double>> gotMedia, gotTrim;
    for (const std::string& op : reported) {
      std::istringstream v(op.substr(op.find('[') + 1));
      std::vector<double> b(4);
      for (double& d : b) v >> d;
      if (op.find("/MediaBox") != std::string::npos) gotMedia.push_back(b);
      if (op.find("/TrimBox") != std::string::npos) gotTrim.push_back(b);
    }
    // The counts are compared before any indexing. They also catch a pdfinfo that printed nothing,
    // which would otherwise leave the loop below with nothing to check.
    ASSERT_EQ(gotMedia.size(), media.size()) << file;
    ASSERT_EQ(gotTrim.size(), trim.size()) << file;
    for (size_t i = 0; i < media.size(); ++i) {
      ExpectNear(gotMedia[i], media[i], std::string(file) + " media");
      ExpectNear(gotTrim[i], trim[i], std::string(file) + " trim");
    }
    ++checked;
  }
  // A machine with none of the files reports a skip, so that a pass means at least one document
  // was compared.
  if (checked == 0) GTEST_SKIP() << "no documentation PDFs on this machine";
}

namespace {
// A content walker of the test: what the page walk hands it.
struct SeenContent {
  int pages = 0, forms = 0, elements = 0, saves = 0;
  ODL_TBase* consumer = nullptr;
};
// The page walk creates and owns the walkers through a plain factory function, so the test cannot
// reach an instance; they leave their counts here.
SeenContent gSeen;
class CountingWalker : public ContentWalker_t {
 public:
  using ContentWalker_t::ContentWalker_t;
  // The base class is not called, so the content is counted and not converted.
  void Walk(PDEContent content) override {
    ++gSeen.pages;
    gSeen.elements += wpdf::PDEContentGetNumElems(content);
    gSeen.consumer = Consumer();
  }
  void WalkSingleForm(PDEForm form) override {
    ++gSeen.forms;
    ASSERT_NE(wpdf::PDEFormGetContent(form), nullptr);
  }
  void SaveState() override { ++gSeen.saves; }
};
std::unique_ptr<ContentWalker_t> NewCountingWalker(Job_t* job, ODL_TBase* consumer, ContentKind kind) {
  // EXPECT and not ASSERT, because a fatal assertion returns without a value, which a function
  // with a result does not allow.
  EXPECT_EQ(kind, ContentKind::Page);
  return std::make_unique<CountingWalker>(job, consumer, kind);
}
}  // namespace

TEST_F(PdfPages, ContentGoesToTheInstalledWalker) {
  const std::string pdf = OnePagePdf(
      "walk.pdf", "/Annots [5 0 R]", "",
      {"<< /Type /Annot /Subtype /Widget /F 4 /Rect [50 50 150 70] /AP << /N 6 0 R >> >>",
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << >>", "0 0 1 rg 0 0 100 20 re f")});
  gSeen = SeenContent{};
  ODLPPDF_SetContentWalkerFactory(NewCountingWalker);
  Run(pdf);
  // The factory is set for the whole process. It is taken out right after the run, before any
  // check, so the counting walker does not stay installed for later tests.
  ODLPPDF_SetContentWalkerFactory(nullptr);
  EXPECT_EQ(gSeen.pages, 1);
  EXPECT_EQ(gSeen.elements, 1);  // the one filled rectangle
  EXPECT_EQ(gSeen.forms, 1);
  EXPECT_EQ(gSeen.saves, 1);  // around the separation update
  // The walker has to be given the very recorder of the test, with no other consumer in between.
  EXPECT_EQ(gSeen.consumer, recorder);
}
