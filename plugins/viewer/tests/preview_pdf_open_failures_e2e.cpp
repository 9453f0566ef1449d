// A job that does not open says why: "hostsim preview --job" ends with status 1 and the reason
// the kernel gives (its message record, slot 21 of "QD Quor Suite") after "cannot open the job",
// on standard error. One case each: a missing file, an empty file, a file that is not a PDF, a
// damaged PDF and a PDF that needs a password (qpdf encrypts it). A page with an image too
// large for memory, or with a font of a kind no reader knows, is drawn without it, and the
// reason is named the same way as an error of the job.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

class PreviewPdfOpenFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::string(QX_TEST_TMP_DIR) + "/preview_pdf_failures_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    MakeViewerTestFolder(folder);
    for (const char* sub : {"Cmap", "Font", "Unicode"})
      fs::create_directories(folder + "/dat/pdf/pdflib/Resource/" + sub);
  }

  // The run's standard error (standard output goes away) and its exit status.
  std::string Run(const std::string& job, int* status) {
    const std::string out = folder + "/out";
    fs::create_directories(out);
    std::string command = "env -u TEMP -u QX_TMP XDG_CACHE_HOME=" + Quote(folder + "/cache") +
                          " QX_COMMON_DOCUMENTS=" + Quote(folder + "/common") + " QX_DAT=" + Quote(folder + "/dat") +
                          " ASAN_OPTIONS=detect_leaks=0 " + Quote(QX_HOSTSIM) + " preview";
    for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_TINTDESK_MODULE, QX_PEERLIN_MODULE})
      command += " --plugin " + Quote(module);
    command += " --folder 4=" + Quote(folder) + " --folder 24=" + Quote(folder) + " --job " + Quote(job) + " --out " +
               Quote(out);
    return RunCommand(command + " 2>&1 >/dev/null", status);
  }

  // A one-page reportlab PDF with a line of Helvetica.
  std::string Helvetica() {
    const std::string pdf = folder + "/helvetica.pdf";
    int status = 0;
    RunCommand(
        QX_PYTHON3 " -c " +
            Quote("import sys\nfrom reportlab.pdfgen import canvas\nc = canvas.Canvas(sys.argv[1], "
                  "pagesize=(144, 144))\nc.setFont(\"Helvetica\", 20)\nc.drawString(10, 60, \"Text\")\nc.save()\n") +
            " " + Quote(pdf) + " 2>&1",
        &status);
    EXPECT_EQ(status, 0);
    return pdf;
  }

  std::string folder;
};

TEST_F(PreviewPdfOpenFailures, EachReasonHasItsOwnMessage) {
  const std::string helvetica = Helvetica();
  std::ifstream in(helvetica, std::ios::binary);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(page.empty());

  std::ofstream(folder + "/empty.pdf").close();
  std::ofstream(folder + "/note.pdf") << "Minutes of the meeting, not a PDF at all.\n";
  // The first part of the file only: no cross-reference table, no page.
  std::ofstream(folder + "/damaged.pdf", std::ios::binary) << page.substr(0, 600);
  int status = 0;
  RunCommand("qpdf --encrypt secret owner 256 -- " + Quote(helvetica) + " " + Quote(folder + "/locked.pdf") + " 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  // An image of 200 000 x 200 000 CMYK samples.
  const std::string content = "q 100 0 0 100 10 10 cm /Im Do Q";
  WritePdf(folder + "/huge.pdf",
           {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] /Contents 4 0 R /Resources << /XObject << /Im 5 0 R "
            ">> >> >>",
            Stream("", content),
            Stream("/Type /XObject /Subtype /Image /Width 200000 /Height 200000 /ColorSpace /DeviceCMYK "
                   "/BitsPerComponent 8",
                   std::string(100, 'x'))});
  // The page's font of a kind that does not exist (the same length keeps the offsets).
  std::string strange = page;
  const size_t at = strange.find("/Subtype /Type1");
  ASSERT_NE(at, std::string::npos);
  strange.replace(at, 15, "/Subtype /Type9");
  std::ofstream(folder + "/strange.pdf", std::ios::binary) << strange;

  struct Case {
    const char* file;
    const char* reason;
  };
  const Case cases[] = {
      {"missing.pdf", "The file can not be read: No such file or directory"},
      {"empty.pdf", "The file is empty"},
      {"note.pdf", "The file is neither a native job nor a PDF file"},
      {"damaged.pdf", "The PDF file is damaged and could not be read"},
      {"locked.pdf", "A password is needed to open the PDF file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string job = folder + "/" + c.file;
    const std::string err = Run(job, &status);
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("hostsim preview: cannot open the job " + job + ": " + c.reason), std::string::npos) << err;
  }
  // A page read to its end with one element that cannot be read is drawn without it, as the
  // peers draw it, and the reason is named as an error of the job.
  const Case leftOut[] = {
      {"huge.pdf", "An image of the page is too large for the memory the PDF library may use"},
      {"strange.pdf", "Font <Helvetica> has unknown font subtype <Type9>"},
  };
  for (const Case& c : leftOut) {
    SCOPED_TRACE(c.file);
    const std::string err = Run(folder + "/" + c.file, &status);
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(
        err.find("hostsim preview: warning: error in the job, the page is drawn without it: " + std::string(c.reason)),
        std::string::npos)
        << err;
  }
  // The page itself opens.
  Run(helvetica, &status);
  EXPECT_EQ(status, 0);
}

}  // namespace
