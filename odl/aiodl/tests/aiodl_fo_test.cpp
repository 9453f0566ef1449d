// Foreign art: the host's PDF of the object (a reportlab page made at test time) reaches the
// stream through the PDF producer at the art's bounds, inside GstateSave, Translate and
// GstateRestore, with the shading pipe in front with "PROCESSSHADING"; the paths equal MuPDF's
// trace of the same page moved to the bounds. An object of exactly 2048 bytes is copied whole;
// a host that cannot write the object or answers without a filter, missing suites and an
// unwritable temporary folder give their results and messages and send nothing; no temporary
// file is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aiodl/aiodl_control.h"
#include "aiodl/aiodl_fo.h"
#include "aiodl/aiodl_placed.h"
#include "aiodl_repeat_log.h"
#include "colour_test_support.h"
#include "odl/odl_keys.h"
#include "odl_mutool_support.h"

namespace {

using walktest::RepeatLog;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names in folder that start with prefix.
std::vector<std::string> FilesStarting(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

class ForeignArt : public walktest::WalkFixture {
 protected:
  // The PDF producer's colour database and library resource folders, for the whole suite.
  static void SetUpTestSuite() {
    ColourDatabase::Open();
    const std::filesystem::path root =
        std::filesystem::path(QX_TEST_TMP_DIR) / ("odlpai-fo-pdfdata-" + std::to_string(::getpid()));
    for (const char* sub : {"pdf/pdflib/Resource/Cmap", "pdf/pdflib/Resource/Font", "pdf/pdflib/Resource/Unicode"})
      std::filesystem::create_directories(root / sub);
    setenv("QX_DAT", root.c_str(), 1);
  }
  static void TearDownTestSuite() {
    ColourDatabase::Close();
    unsetenv("QX_DAT");
  }
  void SetUp() override {
    walktest::WalkFixture::SetUp();
    rec = new RepeatLog(ODL_ContextAddRef(exporter->Environment()));
    ODL_ConsumerAddRef(rec);
    // Temporary files go to a folder of this test alone.
    tmp = odl_mutool::Tmp("foreign_tmp_" + std::to_string(::getpid()));
    std::system(("rm -rf '" + tmp + "' && mkdir -p '" + tmp + "'").c_str());
    const char* old = std::getenv("TMPDIR");
    oldTmp = old ? old : "";
    hadTmp = old != nullptr;
    setenv("TMPDIR", tmp.c_str(), 1);
  }
  void TearDown() override {
    if (hadTmp)
      setenv("TMPDIR", oldTmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
    std::system(("chmod 700 '" + tmp + "' 2>/dev/null; rm -rf '" + tmp + "'").c_str());
    exporter->ClearConsumers();
    ODL_ConsumerRelease(rec);
    walktest::WalkFixture::TearDown();
  }
  // A one-page PDF of 50 by 40 points with a cyan rectangle and a magenta triangle.
  std::string MakePdf() {
    const std::string stem = odl_mutool::Tmp("foreign_page_" + std::to_string(::getpid()));
    const std::string json = stem + ".json", pdf = stem + ".pdf";
    std::ofstream(json) << "{\"page\":[50,40],\"ops\":[{\"op\":\"draw\",\"evenodd\":false,\"path\":[[\"m\",5,5],"
                           "[\"l\",25,5],[\"l\",25,15],[\"l\",5,15],[\"h\"]],\"fill\":{\"cmyk\":[1,0,0,0]}},"
                           "{\"op\":\"draw\",\"evenodd\":false,\"path\":[[\"m\",30,10],[\"l\",45,10],[\"l\",40,35],"
                           "[\"h\"]],\"fill\":{\"cmyk\":[0,1,0,0]}}]}";
    if (std::system(
            (::qx_test::Join(QX_PYTHON3, " '", QX_ODLPAI_TWIN_SCRIPT, "' '") + json + "' '" + pdf + "'").c_str()) != 0)
      return "";
    return pdf;
  }
  qxhost::Art& Foreign(const std::string& bytes, AIRealRect box) {
    qxhost::Layer& layer = doc->layers.empty() ? doc->addLayer("L") : *doc->layers[0];
    qxhost::Art& f = doc->addForeign(*layer.group, {});
    f.foreignPdf = bytes;
    f.placedBox = box;
    return f;
  }
  int32_t Export(qxhost::Art& art) {
    exporter->PushConsumer(ODL_ConsumerAddRef(rec));
    exporter->Colors().PushColorantScope();
    const int32_t result = ExportForeignArt(exporter, reinterpret_cast<AIArtHandle>(&art));
    exporter->Colors().PopColorantScope();
    exporter->ClearConsumers();
    return result;
  }
  bool HaveTools() {
    return odl_mutool::Have("mutool") && std::system(QX_PYTHON3 " -c 'import reportlab' 2>/dev/null") == 0;
  }
  RepeatLog* rec = nullptr;
  std::string tmp, oldTmp;
  bool hadTmp = false;
};

TEST_F(ForeignArt, ThePageArrivesAtTheArtsBoundsAsMuPDFDrawsIt) {
  if (!HaveTools()) GTEST_SKIP() << "mutool or reportlab missing";
  const std::string pdf = MakePdf();
  ASSERT_FALSE(pdf.empty());
  for (bool shading : {false, true}) {
    SCOPED_TRACE(shading ? "with the shading pipe" : "without");
    rec->lines.clear();
    rec->painted.clear();
    const int32_t on = shading ? 1 : 0;
    exporter->Option("PROCESSSHADING", &on, kVURO_Boolean);
    qxhost::Art& art = Foreign(ReadAll(pdf), AIRealRect{100, 240, 150, 200});
    EXPECT_EQ(Export(art), 0);
    // Inside its own graphic state, moved to the lower-left corner of the bounds.
    ASSERT_GE(rec->lines.size(), 3u);
    EXPECT_EQ(rec->lines[0], "GstateSave");
    EXPECT_EQ(rec->lines[1], "Translate 100 200");
    EXPECT_EQ(rec->lines.back(), "GstateRestore");
    // The paths are MuPDF's, moved by the bounds.
    const std::vector<odl_mutool::Element> trace =
        odl_mutool::ParseTrace(odl_mutool::Shell("mutool trace '" + pdf + "' 2>/dev/null"));
    std::vector<std::vector<std::pair<double, double>>> theirs;
    for (size_t k = 0; k < trace.size(); ++k) {
      if (trace[k].tag != "fill_path" || trace[k].closing) continue;
      const std::vector<double> m = trace[k].Nums("transform");
      std::vector<std::pair<double, double>> pts;
      for (size_t s = k + 1; s < trace.size() && !(trace[s].tag == "fill_path" && trace[s].closing); ++s)
        if (trace[s].tag == "moveto" || trace[s].tag == "lineto") {
          const double x = trace[s].Num("x"), y = trace[s].Num("y");
          pts.emplace_back(100 + m[0] * x + m[2] * y + m[4], 200 + 40 - (m[1] * x + m[3] * y + m[5]));
        }
      theirs.push_back(pts);
    }
    ASSERT_EQ(theirs.size(), 2u);
    std::vector<walktest::Painted> fills;
    for (const walktest::Painted& p : rec->painted)
      if (p.op == "fill") fills.push_back(p);
    ASSERT_EQ(fills.size(), theirs.size()) << ::testing::PrintToString(rec->lines);
    for (size_t i = 0; i < theirs.size(); ++i) {
      ASSERT_EQ(fills[i].points.size(), theirs[i].size()) << i;
      for (size_t p = 0; p < theirs[i].size(); ++p) {
        EXPECT_NEAR(fills[i].points[p].first, theirs[i][p].first, 1e-3) << i << " " << p;
        EXPECT_NEAR(fills[i].points[p].second, theirs[i][p].second, 1e-3) << i << " " << p;
      }
    }
    EXPECT_NEAR(fills[0].cmyk[0], 1, 1e-3);
    EXPECT_NEAR(fills[1].cmyk[1], 1, 1e-3);
    EXPECT_FALSE(exporter->PlacedHandler().InPlacedPDF());
    EXPECT_TRUE(FilesStarting(tmp, "odlpai_fo").empty());
  }
}

TEST_F(ForeignArt, AnObjectOfExactlyTwoPiecesIsCopiedWhole) {
  if (!HaveTools()) GTEST_SKIP() << "mutool or reportlab missing";
  const std::string pdf = MakePdf();
  ASSERT_FALSE(pdf.empty());
  std::string bytes = ReadAll(pdf);
  ASSERT_LT(bytes.size(), 2048u);
  // Blanks after the end of the file are read past: the page is the same at 2048 bytes.
  bytes.append(2048 - bytes.size(), '\n');
  qxhost::Art& art = Foreign(bytes, AIRealRect{0, 40, 50, 0});
  EXPECT_EQ(Export(art), 0);
  EXPECT_EQ(std::count_if(rec->painted.begin(), rec->painted.end(),
                          [](const walktest::Painted& p) { return p.op == "fill"; }),
            2);
  EXPECT_TRUE(FilesStarting(tmp, "odlpai_fo").empty());
}

// A host without the suites: the fixture's host is started again withholding one of them.
TEST_F(ForeignArt, MissingHostSuitesGiveTheirResults) {
  if (ODLPAI_ForeignSuitesHeld()) GTEST_SKIP() << "found by an earlier test of this process";
  for (const char* withheld : {"AI PDF Filter Suite", "AI Data Filter Suite"}) {
    SCOPED_TRACE(withheld);
    exporter->ClearConsumers();
    ODL_ConsumerRelease(rec);
    walktest::WalkFixture::TearDown();
    settings.withheldSuites = {withheld};
    walktest::WalkFixture::SetUp();
    rec = new RepeatLog(ODL_ContextAddRef(exporter->Environment()));
    ODL_ConsumerAddRef(rec);
    qxhost::Art& art = Foreign("%PDF-1.4\n", AIRealRect{0, 10, 10, 0});
    const bool pdf = std::string(withheld) == "AI PDF Filter Suite";
    EXPECT_EQ(Export(art), pdf ? ODLPAI_Code("AQPF") : ODLPAI_Code("AQDF"));
    EXPECT_TRUE(rec->lines.empty());
    EXPECT_TRUE(FilesStarting(tmp, "odlpai_fo").empty());
  }
  EXPECT_FALSE(ODLPAI_ForeignSuitesHeld());
}

TEST_F(ForeignArt, FailuresGiveTheirResultsAndSendNothing) {
  // The host cannot write the object.
  qxhost::Art& unwritable = Foreign("", AIRealRect{0, 10, 10, 0});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Export(unwritable), ODLPAI_Code("FOAD"));
  std::string reported = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(reported.find("Could not access foreign art object data"), std::string::npos) << reported;
  EXPECT_TRUE(rec->lines.empty());
  EXPECT_TRUE(FilesStarting(tmp, "odlpai_fo").empty());
  // A temporary folder that takes no file.
  if (geteuid() != 0) {
    chmod(tmp.c_str(), 0500);
    qxhost::Art& art = Foreign("%PDF-1.4\n", AIRealRect{0, 10, 10, 0});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Export(art), ODLPAI_Code("FOFC"));
    reported = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(reported.find("Could not create temporary file for a foreign art object (err 13)"), std::string::npos)
        << reported;
    chmod(tmp.c_str(), 0700);
  }
  // A folder that does not exist gives no file either.
  setenv("TMPDIR", (tmp + "/missing").c_str(), 1);
  qxhost::Art& art = Foreign("%PDF-1.4\n", AIRealRect{0, 10, 10, 0});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Export(art), ODLPAI_Code("FOFC"));
  reported = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(reported.find("Could not create temporary file for a foreign art object (err 2)"), std::string::npos)
      << reported;
  EXPECT_TRUE(rec->lines.empty());
}

// A host that answers the PDF request without a filter has given nothing to read: the object
// cannot be accessed, no file content is made up, nothing is sent and no file is left.
TEST_F(ForeignArt, AnAnswerWithoutAFilterIsAnInaccessibleObject) {
  qxhost::Art& art = Foreign("%PDF-1.4\n", AIRealRect{0, 10, 10, 0});
  auto* block = const_cast<AIPDFFilterSuite*>(static_cast<const AIPDFFilterSuite*>([] {
    const void* b = nullptr;
    sSPBasicSuite->AcquireSuite(kAIPDFFilterSuite, 2, &b);
    return b;
  }()));
  ASSERT_NE(block, nullptr);
  const auto original = block->WriteArtAsPDF;
  block->WriteArtAsPDF = [](AIArtHandle, const char*, AIDataFilter** out) -> AIErr {
    *out = nullptr;
    return kNoErr;
  };
  ::testing::internal::CaptureStdout();
  const int32_t result = Export(art);
  const std::string reported = ::testing::internal::GetCapturedStdout();
  block->WriteArtAsPDF = original;
  sSPBasicSuite->ReleaseSuite(kAIPDFFilterSuite, 2);
  EXPECT_EQ(result, ODLPAI_Code("FOAD"));
  EXPECT_NE(reported.find("Could not access foreign art object data"), std::string::npos) << reported;
  EXPECT_TRUE(rec->lines.empty());
  EXPECT_TRUE(FilesStarting(tmp, "odlpai_fo").empty());
}

// The host writes a PDF the import cannot read (not a PDF at all, a PDF cut short): the import
// reports its failure to the controller at level Cancel and answers 0 as it does, nothing of the
// object is drawn, the graphic state is given back, and the temporary file is gone.
TEST_F(ForeignArt, AFailedImportLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<Case> cases{{"no PDF", "this is not a PDF file\n"}, {"a header alone", "%PDF-1.4\n%%EOF\n"}};
  if (HaveTools()) {
    const std::string whole = ReadAll(MakePdf());
    if (whole.size() > 64) cases.push_back({"cut short", whole.substr(0, whole.size() / 3)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec->lines.clear();
    rec->painted.clear();
    qxhost::Art& art = Foreign(c.bytes, AIRealRect{0, 40, 50, 0});
    auto* control = static_cast<VURO_Object*>(exporter->Environment()->Get(ODL_ENTRY_CONTROLLER));
    ASSERT_NE(control, nullptr);
    const int32_t cancels = VURO_CtlGetCount(control, 4);
    ::testing::internal::CaptureStdout();
    const int32_t result = Export(art);
    const std::string reported = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0) << reported;
    EXPECT_GT(VURO_CtlGetCount(control, 4), cancels) << reported;
    EXPECT_TRUE(rec->painted.empty()) << ::testing::PrintToString(rec->lines);
    EXPECT_EQ(std::count(rec->lines.begin(), rec->lines.end(), "GstateSave"),
              std::count(rec->lines.begin(), rec->lines.end(), "GstateRestore"));
    EXPECT_FALSE(exporter->PlacedHandler().InPlacedPDF());
    EXPECT_TRUE(FilesStarting(tmp, "odlpai_fo").empty());
  }
}

TEST_F(ForeignArt, TheTemporaryFileIsNewAndTheOwnersAlone) {
  // While the host writes the object the file exists with mode 0600; a file of the same name
  // made before is never written through.
  const std::string pdf = HaveTools() ? MakePdf() : "";
  qxhost::Art& art = Foreign(pdf.empty() ? std::string("%PDF-1.4\n") : ReadAll(pdf), AIRealRect{0, 40, 50, 0});
  // The data filter is read after the file is open: look at the folder from the host's read.
  static std::string folder;
  static std::vector<std::string> seen;
  folder = tmp;
  seen.clear();
  auto* block = const_cast<AIDataFilterSuite*>(static_cast<const AIDataFilterSuite*>([] {
    const void* b = nullptr;
    sSPBasicSuite->AcquireSuite(kAIDataFilterSuite, 8, &b);
    return b;
  }()));
  ASSERT_NE(block, nullptr);
  static decltype(block->ReadDataFilter) original;
  original = block->ReadDataFilter;
  block->ReadDataFilter = [](AIDataFilter* f, char* store, size_t* count) -> AIErr {
    for (const std::string& name : FilesStarting(folder, "odlpai_fo")) {
      struct stat st {};
      if (stat((folder + "/" + name).c_str(), &st) == 0) seen.push_back(name + " " + std::to_string(st.st_mode & 0777));
    }
    return original(f, store, count);
  };
  Export(art);
  block->ReadDataFilter = original;
  sSPBasicSuite->ReleaseSuite(kAIDataFilterSuite, 8);
  ASSERT_FALSE(seen.empty());
  for (const std::string& s : seen) EXPECT_EQ(s.substr(s.size() - 3), "384") << s;  // 0600
  EXPECT_TRUE(FilesStarting(tmp, "odlpai_fo").empty());
}

}  // namespace
