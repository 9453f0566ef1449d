// A PDF page opened as the kernel job, saved as a native job under a name that says nothing of
// its kind ("QD Quor Suite" slot 7) and opened again in another process by that name (slot 1):
// the kernel knows the file by its header, and the saved job gives the same pixels in every
// picture. The page is the pdfwrite page of the PDF test (a Separation, a DeviceN, an
// overprinting spot, knockout and transparency groups, a CMYK image). The native format keeps
// coordinates in units of 0.1 micrometre, so the comparison is made at 4 pixels per millimetre,
// where no edge of the page lies on a pixel's centre (at 150 ppi some edges of pdfwrite's page
// lie exactly on one, and the rounding to the format's unit decides their side).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include "preview_plates.h"
#include "viewer_test_folder.h"

namespace {

namespace fs = std::filesystem;

class PreviewSavedJob : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::string(QX_TEST_TMP_DIR) + "/preview_saved_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    MakeViewerTestFolder(folder);
    ASSERT_NO_FATAL_FAILURE(MakeProcessBook(folder + "/common/VelmoraLIVE/qx_data_cms_tarvel_v010"));
    for (const char* sub : {"Cmap", "Font", "Unicode"})
      fs::create_directories(folder + "/dat/pdf/pdflib/Resource/" + sub);
  }
  // "hostsim preview" of a job file into folder/name with the given options; its exit code.
  int Preview(const std::string& job, const std::string& name, const std::string& options) {
    const std::string out = folder + "/" + name;
    fs::create_directories(out);
    std::string command = "QX_COMMON_DOCUMENTS=" + Quote(folder + "/common") + " QX_DAT=" + Quote(folder + "/dat") +
                          " ASAN_OPTIONS=detect_leaks=0 " + Quote(QX_HOSTSIM) + " preview";
    for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_TINTDESK_MODULE, QX_PEERLIN_MODULE})
      command += " --plugin " + Quote(module);
    command += " --folder 4=" + Quote(folder) + " --folder 24=" + Quote(folder) + " --job " + Quote(job) + " --out " +
               Quote(out) + " --ppmm 4 " + options + " 2>&1";
    int status = 0;
    output = RunCommand(command, &status);
    return status;
  }
  // Every picture of a run by file name.
  std::map<std::string, Plate> Pictures(const std::string& name) {
    std::map<std::string, Plate> pictures;
    for (const auto& e : fs::directory_iterator(folder + "/" + name))
      if (e.path().extension() == ".png") pictures[e.path().filename().string()] = ReadPng(e.path().string());
    return pictures;
  }
  std::string folder, output;
};

TEST_F(PreviewSavedJob, APdfJobSavedUnderAnyNameReopensWithTheSamePictures) {
  const std::string source = folder + "/source.pdf", pdf = folder + "/page.pdf";
  int status = 0;
  RunCommand(QX_PYTHON3 " " + Quote(QX_PDF_PAGE_SCRIPT) + " " + Quote(source) +
                 " 50 2>&1 && gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o " + Quote(pdf) + " " +
                 Quote(source) + " 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  // (A name without any type part gets the native layer's default ".gro" when written.)
  for (const char* name : {"job.native", "job.pdf"}) {
    SCOPED_TRACE(name);
    const std::string job = folder + "/" + name;
    ASSERT_EQ(Preview(pdf, std::string("first-") + name, "--save-job " + Quote(job)), 0) << output;
    // A native GRS document: the drawing identifier and the generator of GRS documents.
    std::ifstream in(job, std::ios::binary);
    char head[8] = {};
    ASSERT_TRUE(in.read(head, sizeof head));
    EXPECT_EQ(std::string(head, 2), "F1");
    EXPECT_EQ(head[6], 10);
    EXPECT_EQ(Preview(job, std::string("again-") + name, ""), 0) << output;
    EXPECT_EQ(output.find("cannot open the job"), std::string::npos) << output;
    const std::map<std::string, Plate> a = Pictures(std::string("first-") + name),
                                       b = Pictures(std::string("again-") + name);
    ASSERT_GE(a.size(), 6u);  // five separations and the composite
    for (const auto& [file, plate] : a) {
      SCOPED_TRACE(file);
      ASSERT_TRUE(b.count(file));
      const Plate& other = b.at(file);
      ASSERT_EQ(plate.width, other.width);
      ASSERT_EQ(plate.height, other.height);
      size_t differing = 0;
      for (size_t i = 0; i < plate.ink.size(); ++i) differing += plate.ink[i] != other.ink[i];
      EXPECT_EQ(differing, 0u);
    }
  }
}

}  // namespace
