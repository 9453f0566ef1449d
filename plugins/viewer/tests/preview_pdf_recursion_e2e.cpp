// PDFs whose objects refer to themselves, through "hostsim preview --job": the kernel's header
// reader and the import walk them within their bounds. Each file is sound PDF syntax (qpdf --check
// finds nothing wrong): document settings holding themselves (the run draws the page), a DeviceN
// space that is its own alternate and forms that draw each other over and over inside a soft
// mask or from the page (each refused with its reason), and a job that ends inside nested form
// definitions.
// Before the bounds the first crashed the host with a stack overflow, the second ran without end,
// the third overflowed the stack, the fourth wrote to an inner form's freed content, the fifth
// copied forms until the memory was gone and the last ran without end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "preview_plates.h"
#include "viewer_test_folder.h"

namespace {

namespace fs = std::filesystem;

// A PDF file of the given objects (numbered from 1; the first is the catalog).
void WritePdf(const std::string& path, const std::vector<std::string>& objects) {
  std::string data = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(data.size());
    data += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = data.size();
  data += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    data += line;
  }
  data += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(path, std::ios::binary) << data;
}

std::string Stream(const std::string& head, const std::string& data) {
  return "<< " + head + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A page (object 3) with its content (object 4), the catalog's and the page's extra entries and
// the objects from 5 on.
std::vector<std::string> Page(const std::string& catalog, const std::string& resources, const std::string& content,
                              const std::vector<std::string>& more) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources " + resources + " >>",
      Stream("", content),
  };
  objects.insert(objects.end(), more.begin(), more.end());
  return objects;
}

class PreviewPdfRecursion : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::string(QX_TEST_TMP_DIR) + "/preview_pdf_recursion_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    MakeViewerTestFolder(folder);
    for (const char* sub : {"Cmap", "Font", "Unicode"})
      fs::create_directories(folder + "/dat/pdf/pdflib/Resource/" + sub);
  }
  void TearDown() override { fs::remove_all(folder); }

  // The run's standard error and its exit status.
  std::string Run(const std::string& job, int* status) {
    const std::string out = folder + "/out";
    fs::create_directories(out);
    std::string command = "env -u TEMP -u QX_TMP XDG_CACHE_HOME=" + Quote(folder + "/cache") +
                          " QX_COMMON_DOCUMENTS=" + Quote(folder + "/common") + " QX_DAT=" + Quote(folder + "/dat") +
                          " ASAN_OPTIONS=detect_leaks=0:hard_rss_limit_mb=4000 " + Quote(QX_HOSTSIM) + " preview";
    for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_TINTDESK_MODULE, QX_PEERLIN_MODULE})
      command += " --plugin " + Quote(module);
    command += " --folder 4=" + Quote(folder) + " --folder 24=" + Quote(folder) + " --job " + Quote(job) + " --out " +
               Quote(out);
    return RunCommand(command + " 2>&1 >/dev/null", status);
  }

  std::string folder;
};

TEST_F(PreviewPdfRecursion, ObjectsThatReferToThemselvesAreBounded) {
  // Forms numbered from first, each drawing the next twice (2^29 uses of the last).
  const auto forms = [](int first) {
    std::vector<std::string> out;
    for (int k = first; k < first + 29; ++k)
      out.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /F " +
                               std::to_string(k + 1) + " 0 R >> >>",
                           "q 0.9 0 0 0.9 1 1 cm /F Do Q q 0.5 0 0 0.5 5 5 cm /F Do Q"));
    out.push_back(Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 1 rg 0 0 10 10 re f"));
    return out;
  };
  // Inside a soft mask (the import caches no form there) and from the page (the import defines
  // each form once, the builder copies each placement again with what it holds).
  std::vector<std::string> masked = {
      "<< /Type /ExtGState /SMask << /S /Luminosity /G 6 0 R >> >>",
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceGray >> "
             "/Resources << /XObject << /F 7 0 R >> >>",
             "1 g /F Do")};
  const std::vector<std::string> chain = forms(7);
  masked.insert(masked.end(), chain.begin(), chain.end());
  const std::vector<std::string> placed = forms(5);
  struct Case {
    const char* file;
    std::vector<std::string> objects;
    int status;
    const char* reason;  // for a refused job, in what follows "cannot open the job FILE: "
  };
  const std::string blue = "0 0 1 rg 10 10 50 50 re f";
  const Case cases[] = {
      // The settings dictionary of the issue's file: itself.
      {"settings_self.pdf", Page("/VornPNDS << /RDB 5 0 R >>", "<< >>", blue, {"<< /Self 5 0 R >>"}), 0, nullptr},
      // Settings naming themselves twice, and a pair naming each other.
      {"settings_shared.pdf",
       Page("/VornPNDS 5 0 R", "<< >>", blue,
            {"<< /RDB << /Self 6 0 R /Count 3 >> /IDB [5 0 R] /SETTINGS 5 0 R >>",
             "<< /A 6 0 R /B 6 0 R /C 7 0 R /N 1 >>", "<< /Back 6 0 R /Up 5 0 R /Name (x) >>"}),
       0, nullptr},
      {"devicen_self.pdf",
       Page("", "<< /ColorSpace << /CS 5 0 R >> >>", "/CS cs 0.5 sc 0 0 50 50 re f",
            {"[/DeviceN [/Spot] 5 0 R 6 0 R]", "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"}),
       1, "Alternative colorspaces nested too deeply (or naming themselves)"},
      // A form drawing a form twice, whose tint transform fails while both are being defined:
      // the job ends there, and the builder frees the outer form with the inner one inside.
      {"tint_error_in_nested_forms.pdf",
       Page("", "<< /XObject << /F 5 0 R >> >>", "/F Do",
            {Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /F 6 0 R >> >>",
                    "/F Do /F Do"),
             Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /G 7 0 R >> "
                    "/ColorSpace << /CS 8 0 R >> >>",
                    "/G Do /G Do /CS cs 0.5 sc 0 0 50 50 re f"),
             Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 1 rg 0 0 10 10 re f"),
             "[/Separation /Spot /DeviceGray 9 0 R]", "<< /FunctionType 7 /Domain [0 1] >>"}),
       1, "Error in tint transform function."},
      {"forms_placed_over_and_over.pdf", Page("", "<< /XObject << /F 5 0 R >> >>", "/F Do", placed), 1,
       "(and all following conversions) aborted"},
      {"forms_over_and_over.pdf",
       Page("", "<< /ExtGState << /G 5 0 R >> >>", "/G gs 0 0 1 rg 0 0 100 100 re f", masked), 1,
       "The page draws more than 1048576 objects inside its forms, patterns and glyphs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string job = folder + "/" + c.file;
    WritePdf(job, c.objects);
    int status = 0;
    const std::string check = RunCommand("qpdf --check " + Quote(job) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    const std::string err = Run(job, &status);
    EXPECT_EQ(status, c.status) << err;
    EXPECT_EQ(err.find("crashed"), std::string::npos) << err;
    if (c.reason) {
      EXPECT_NE(err.find("hostsim preview: cannot open the job " + job + ": "), std::string::npos) << err;
      EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
  }
}

}  // namespace
