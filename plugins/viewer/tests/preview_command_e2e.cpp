// "hostsim preview" as a user's command: the one command of the top README run as it stands (the
// build's own plug-ins and folders, nothing set), its help and its refusals of wrong use, a
// plug-in that refuses to start, a page chosen of a file of several (against Ghostscript's
// tiffsep plates of that page and pdfinfo's page count), a failure once the kernel runs (no
// fatal-error banner of the host), and a full output folder (a tiny tmpfs, as root).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "preview_plates.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPpi = 150;
const std::string kBuildCommand = "build/release/platform/host/hostsim/hostsim";

class PreviewCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::string(QX_TEST_TMP_DIR) + "/preview_command_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder);
    fs::create_directories(folder + "/home");
  }

  // A page of a PDF written by reportlab: page i (from 0) holds one rectangle of 30 x 20 mm in
  // the process ink i % 4 at 10 mm from the bottom left corner; the pages are 100 x 70 mm.
  std::string MakePdf(int pages) {
    const std::string pdf = folder + "/pages.pdf";
    std::ofstream(folder + "/pages.py") << "import sys\n"
                                           "from reportlab.pdfgen import canvas\n"
                                           "from reportlab.lib.units import mm\n"
                                           "c = canvas.Canvas(sys.argv[1], pagesize=(100 * mm, 70 * mm))\n"
                                           "for i in range(int(sys.argv[2])):\n"
                                           "    v = [0, 0, 0, 0]\n"
                                           "    v[i % 4] = 1\n"
                                           "    c.setFillColorCMYK(*v)\n"
                                           "    c.rect(10 * mm, 10 * mm, 30 * mm, 20 * mm, stroke=0, fill=1)\n"
                                           "    c.showPage()\n"
                                           "c.save()\n";
    int status = 0;
    RunCommand(QX_PYTHON3 " " + Quote(folder + "/pages.py") + " " + Quote(pdf) + " " + std::to_string(pages) + " 2>&1",
               &status);
    EXPECT_EQ(status, 0);
    return pdf;
  }

  // hostsim preview with the arguments, with nothing of the system's set (a home of its own, so
  // that no colour database of the user's is found); its standard output and, unless errors
  // sends it elsewhere, its standard error.
  std::string Run(const std::string& arguments, int* status, const std::string& cd = "",
                  const std::string& errors = "2>&1") {
    const std::string command =
        (cd.empty() ? std::string() : "cd " + Quote(cd) + " && ") +
        "env -u QX_COMMON_DOCUMENTS -u QX_DAT -u XDG_DATA_HOME HOME=" + Quote(folder + "/home") +
        " ASAN_OPTIONS=detect_leaks=0 " + Quote(QX_HOSTSIM) + " preview " + arguments + " " + errors;
    return RunCommand(command, status);
  }

  std::string folder;
};

// The top README's command of road 2 on one's own PDF, run from a folder where it names the build's
// hostsim: the command line as the README prints it.
std::string ReadmeCommand() {
  std::ifstream in(QX_TOP_README);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find(kBuildCommand + " preview ");
    if (at != std::string::npos) return line.substr(at);
  }
  return "";
}

TEST_F(PreviewCommand, TheReadmesOneCommandShowsAPdfsPlatesWithNothingSet) {
  const std::string command = ReadmeCommand();
  ASSERT_FALSE(command.empty()) << "the README shows no \"" << kBuildCommand << " preview\" command";
  // The README's own names: its PDF file and output folder, made and left out here.
  std::istringstream words(command);
  std::vector<std::string> w;
  for (std::string s; words >> s;) w.push_back(s);
  std::string pdf, out;
  for (size_t i = 0; i + 1 < w.size(); ++i) {
    if (w[i] == "--job") pdf = w[i + 1];
    if (w[i] == "--out") out = w[i + 1];
  }
  ASSERT_FALSE(pdf.empty()) << command;
  ASSERT_FALSE(out.empty()) << command;
  fs::rename(MakePdf(1), folder + "/" + pdf);
  int status = 0;
  const std::string lines = Run(command.substr(command.find(" preview ") + 9), &status, folder);
  ASSERT_EQ(status, 0) << command << "\n" << lines;
  EXPECT_NE(lines.find("page 1 of 1 of the PDF file"), std::string::npos) << lines;
  EXPECT_NE(lines.find("page size: 100.00 mm wide, 70.00 mm high"), std::string::npos) << lines;
  // The four process plates, used or not, and the composite, into the folder the command made.
  const char* const plates[] = {"sep-00-Cyan.png", "sep-01-Magenta.png", "sep-02-Yellow.png", "sep-03-Black.png"};
  for (const char* p : plates) EXPECT_TRUE(fs::exists(folder + "/" + out + "/" + p)) << p << "\n" << lines;
  EXPECT_TRUE(fs::exists(folder + "/" + out + "/composite.png")) << lines;
  // Cyan: the rectangle, 30 x 20 of 100 x 70 mm.
  const Plate cyan = ReadPng(folder + "/" + out + "/sep-00-Cyan.png");
  ASSERT_GT(cyan.width, 0);
  EXPECT_NEAR(cyan.Coverage(), 100.0 * 600 / 7000, 0.5);
  EXPECT_NEAR(ReadPng(folder + "/" + out + "/sep-01-Magenta.png").Coverage(), 0, 0.01);
}

// Pages of paths and text together, and of an image, reportlab's: the composite is their plates
// through the press to the screen, as lcms2 converts them (it was white, and flat grey).
TEST_F(PreviewCommand, TheCompositeOfPathsWithTextAndOfAnImageIsTheirPlatesThroughThePress) {
  std::ofstream(folder + "/pages.py")
      << "import sys\n"
         "import numpy as np\n"
         "from PIL import Image\n"
         "from reportlab.pdfgen import canvas\n"
         "from reportlab.lib.units import mm\n"
         "from reportlab.pdfbase import pdfmetrics\n"
         "from reportlab.pdfbase.ttfonts import TTFont\n"
         "pdfmetrics.registerFont(TTFont('DejaVu', '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'))\n"
         "c = canvas.Canvas(sys.argv[1], pagesize=(100 * mm, 100 * mm))\n"
         "for i in range(5):\n"
         "    c.setFillColorCMYK(0.2 * i, 0.5, 0, 0)\n"
         "    c.rect(5 * mm, (5 + 18 * i) * mm, 40 * mm, 12 * mm, stroke=0, fill=1)\n"
         "    c.setFillColorCMYK(0, 0, 0.8, 0.2 * i)\n"
         "    c.setFont('DejaVu', 30)\n"
         "    c.drawString(50 * mm, (6 + 18 * i) * mm, 'Ab%d' % i)\n"
         "c.showPage()\n"
         "c.save()\n"
         "a = np.zeros((60, 60, 4), np.uint8)\n"
         "a[..., 0] = np.linspace(0, 255, 60)[None, :]\n"
         "a[..., 1] = np.linspace(0, 255, 60)[:, None]\n"
         "a[..., 3] = 51\n"
         "Image.fromarray(a, 'CMYK').save(sys.argv[3], quality=95)\n"
         "c = canvas.Canvas(sys.argv[2], pagesize=(100 * mm, 100 * mm))\n"
         "c.drawImage(sys.argv[3], 10 * mm, 10 * mm, 80 * mm, 80 * mm)\n"
         "c.showPage()\n"
         "c.save()\n";
  int status = 0;
  const std::string made =
      RunCommand(QX_PYTHON3 " " + Quote(folder + "/pages.py") + " " + Quote(folder + "/ten.pdf") + " " +
                     Quote(folder + "/image.pdf") + " " + Quote(folder + "/image.jpg") + " 2>&1",
                 &status);
  ASSERT_EQ(status, 0) << made;
  for (const char* page : {"ten", "image"}) {
    SCOPED_TRACE(page);
    const std::string out = folder + "/" + page;
    const std::string lines = Run("--job " + Quote(folder + "/" + page + ".pdf") + " --out " + Quote(out), &status);
    ASSERT_EQ(status, 0) << lines;
    ExpectCompositeMatchesLcms2(out, lines);
    // Not paper alone: the page's ink shows.
    const Picture composite = ReadRgb(out + "/composite.png");
    int inked = 0;
    for (uint32_t px : composite.rgb) inked += px != 0xFFFFFF;
    EXPECT_GT(inked, int(composite.rgb.size() / 5)) << lines;
  }
}

TEST_F(PreviewCommand, HelpSaysWhatItDoesEveryOptionTheEnvironmentAndTheExitCodes) {
  for (const char* asked : {"--help", "-h"}) {
    int status = -1;
    const std::string text = Run(asked, &status);
    EXPECT_EQ(status, 0) << asked;
    for (const char* part : {"usage: hostsim preview",
                             "--scene FILE",
                             "--job FILE",
                             "--out DIR",
                             "--page N",
                             "--ppmm N",
                             "pixels per millimetre, 0.5 to 50",
                             "at most 1000000 pixels a side",
                             "--tac PERCENT",
                             "at most 400",
                             "--save-job FILE",
                             "--verbose",
                             "--plugins DIR",
                             "--plugin FILE",
                             "--folder TYPE=DIR",
                             "QX_COMMON_DOCUMENTS",
                             "QX_DAT",
                             "TMPDIR",
                             "is named on standard error",
                             "Exit codes: 0 done, 1 an error",
                             "2 wrong usage, 3 a plug-in refused",
                             "sep-NN-NAME.png",
                             "composite.png"})
      EXPECT_NE(text.find(part), std::string::npos) << asked << " lacks \"" << part << "\":\n" << text;
  }
}

TEST_F(PreviewCommand, WrongUseIsNamedAndExitsWithTwoBeforeAnyPlugInStarts) {
  const struct {
    const char* arguments;
    const char* reason;
  } cases[] = {
      {"--job a.pdf --out o --frobnicate", "unknown option --frobnicate"},
      {"--frobnicate", "unknown option --frobnicate"},
      {"--job a.pdf --scene s.json --out o", "--scene and --job exclude each other"},
      {"--out o", "a document is needed: --scene FILE or --job FILE"},
      {"--job a.pdf", "--out DIR is needed"},
      {"--job", "--job needs a value"},
      {"--job a.pdf --out o --ppmm 0.4", "--ppmm takes pixels per millimetre from 0.5 to 50"},
      {"--job a.pdf --out o --ppmm 51", "--ppmm takes pixels per millimetre from 0.5 to 50"},
      {"--job a.pdf --out o --ppmm five", "--ppmm takes pixels per millimetre from 0.5 to 50"},
      {"--job a.pdf --out o --tac 0", "--tac takes per cent above 0, at most 400"},
      {"--job a.pdf --out o --page 0", "--page takes a page number from 1 to 1000000"},
      {"--job a.pdf --out o --page 1.5", "--page takes a page number from 1 to 1000000"},
      {"--scene s.json --out o --page 2", "--page chooses a page of a --job file"},
      {"--job a.pdf --out o --out p", "--out is given twice"},
      {"--job a.pdf --out o --folder 4=relative", "--folder takes TYPE=/full/path"},
      {"--job a.pdf --out o extra", "unexpected argument \"extra\""},
  };
  for (const auto& c : cases) {
    int status = 0;
    const std::string lines = Run(c.arguments, &status);
    EXPECT_EQ(status, 2) << c.arguments << "\n" << lines;
    EXPECT_NE(lines.find(std::string("hostsim preview: ") + c.reason), std::string::npos) << c.arguments << "\n"
                                                                                          << lines;
    // Nothing started: no plug-in's words, no output folder.
    EXPECT_EQ(lines.find("refused to start"), std::string::npos) << lines;
    EXPECT_FALSE(fs::exists(folder + "/o")) << c.arguments;
  }
}

// A page wider than a picture may be at the resolution asked for (a scene 60000 points wide,
// 21167 mm, at 50 pixels per millimetre: 1058333 pixels across) is refused with an error (exit
// 1) that names both sides and the limit; no plate is written.
TEST_F(PreviewCommand, APageLargerThanAPictureMayBeIsRefusedNamingTheLimit) {
  const std::string scene = folder + "/wide.json";
  std::ofstream(scene) << "{\"document\": {\"width\": 60000, \"height\": 72, \"colorModel\": \"cmyk\"},\n"
                          " \"layers\": [{\"title\": \"Layer 1\", \"art\": [{\"kind\": \"path\", \"closed\": true,\n"
                          " \"points\": [[10, 10], [60, 10], [60, 60], [10, 60]], \"fill\": {\"cmyk\": [0, 0, 0, 1]},\n"
                          " \"stroke\": \"none\"}]}]}\n";
  const std::string out = folder + "/out";
  int status = -1;
  const std::string lines = Run("--scene " + Quote(scene) + " --out " + Quote(out) + " --ppmm 50", &status);
  EXPECT_EQ(status, 1) << lines;
  EXPECT_NE(lines.find("hostsim preview: the page is too large at this resolution (--ppmm 50): 1058333 x 1270 "
                       "pixels, at most 1000000 pixels a side\n"),
            std::string::npos)
      << lines;
  for (const auto& e : fs::directory_iterator(out))
    EXPECT_NE(e.path().filename().string().rfind("sep-", 0), 0u) << e.path() << "\n" << lines;
  EXPECT_FALSE(fs::exists(out + "/composite.png")) << lines;
  fs::remove_all(folder);
}

TEST_F(PreviewCommand, APlugInThatRefusesToStartGivesThree) {
  // The kernel plug-in without the preferences plug-in lacks a suite it needs.
  const std::string pdf = MakePdf(1);
  int status = 0;
  const std::string lines = Run("--plugin " + Quote(QX_KERNEL_MODULE) + " --plugin " + Quote(QX_PEERLIN_MODULE) +
                                    " --job " + Quote(pdf) + " --out " + Quote(folder + "/out"),
                                &status);
  EXPECT_EQ(status, 3) << lines;
  EXPECT_NE(lines.find("refused to start"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("FATAL"), std::string::npos) << lines;
}

TEST_F(PreviewCommand, APageIsChosenOfAFileOfSeveralAndTheLinesSayWhichOfHowMany) {
  const std::string pdf = MakePdf(3);
  int status = 0;
  const std::string info = RunCommand("pdfinfo " + Quote(pdf) + " 2>&1", &status);
  ASSERT_EQ(status, 0) << info;
  const size_t pagesAt = info.find("\nPages:");
  ASSERT_NE(pagesAt, std::string::npos) << info;
  const int pages = std::atoi(info.c_str() + pagesAt + 7);
  ASSERT_EQ(pages, 3) << info;
  const std::string out = folder + "/out";
  const std::string lines =
      Run("--job " + Quote(pdf) + " --page 2 --out " + Quote(out) + " --ppmm " + std::to_string(kPpi / 25.4), &status);
  ASSERT_EQ(status, 0) << lines;
  EXPECT_NE(lines.find("page 2 of " + std::to_string(pages) + " of the PDF file"), std::string::npos) << lines;
  // Page 2 holds magenta: its plates against tiffsep's of page 2.
  RunCommand(
      "gs -q -dNOPAUSE -dBATCH -dSAFER -dFirstPage=2 -dLastPage=2 -sDEVICE=tiffsep -r150 -dGraphicsAlphaBits=1 "
      "-sOutputFile=" +
          Quote(folder + "/p.tif") + " " + Quote(pdf) + " 2>&1",
      &status);
  ASSERT_EQ(status, 0);
  const std::map<std::string, std::string> plates = {{"Cyan", "sep-00-Cyan.png"},
                                                     {"Magenta", "sep-01-Magenta.png"},
                                                     {"Yellow", "sep-02-Yellow.png"},
                                                     {"Black", "sep-03-Black.png"}};
  for (const auto& [ink, file] : plates) {
    const Plate ours = ReadPng(out + "/" + file), theirs = ReadTiff(folder + "/p(" + ink + ").tif");
    ASSERT_GT(ours.width, 0) << ink;
    ASSERT_GT(theirs.width, 0) << ink;
    EXPECT_NEAR(ours.Coverage(), theirs.Coverage(), 0.5) << ink;
    const Difference d = Compare(ours, theirs);
    EXPECT_LE(d.differing, 0.01) << ink;
    EXPECT_EQ(d.awayFromEdges, 0) << ink;
  }
  EXPECT_GT(ReadPng(out + "/sep-01-Magenta.png").Coverage(), 5) << lines;
}

TEST_F(PreviewCommand, AFailureOnceTheKernelRunsEndsTheJobWithoutTheHostsFatalErrorBanner) {
  const std::string pdf = MakePdf(2);
  int status = 0;
  const std::string lines = Run("--job " + Quote(pdf) + " --page 3 --out " + Quote(folder + "/out"), &status);
  EXPECT_EQ(status, 1) << lines;
  EXPECT_NE(lines.find("hostsim preview: the job " + pdf + " has 2 pages: --page 3 is past its end"), std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("FATAL"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("will now exit"), std::string::npos) << lines;
}

// Every picture is a PNG that another decoder (Pillow) reads as the preview's own reader does:
// the plates 8-bit grey, the composite and the coverage picture 8-bit RGB, the resolution Qt's
// writer records (3780 dots per metre), and the same pixels from both decoders.
TEST_F(PreviewCommand, ThePicturesAreGreyAndRgbPngsThatPillowDecodesToTheSamePixels) {
  const std::string pdf = MakePdf(2), out = folder + "/out";
  int status = 0;
  const std::string lines = Run("--job " + Quote(pdf) + " --page 2 --tac 150 --out " + Quote(out), &status);
  ASSERT_EQ(status, 0) << lines;
  std::ofstream(folder + "/decode.py") << "import glob, os, sys\n"
                                          "from PIL import Image\n"
                                          "for path in sorted(glob.glob(os.path.join(sys.argv[1], '*.png'))):\n"
                                          "    im = Image.open(path)\n"
                                          "    im.load()\n"
                                          "    open(path + '.raw', 'wb').write(im.tobytes())\n"
                                          "    print(os.path.basename(path), im.mode, im.size[0], im.size[1],\n"
                                          "          round(im.info.get('dpi', (0, 0))[0] / 0.0254))\n";
  const std::string decoded =
      RunCommand(QX_PYTHON3 " " + Quote(folder + "/decode.py") + " " + Quote(out) + " 2>&1", &status);
  ASSERT_EQ(status, 0) << decoded;
  std::istringstream said(decoded);
  int pictures = 0;
  for (std::string name, mode; said >> name;) {
    int width = 0, height = 0, dpm = 0;
    said >> mode >> width >> height >> dpm;
    SCOPED_TRACE(name);
    const bool grey = name.rfind("sep-", 0) == 0;
    EXPECT_EQ(mode, grey ? "L" : "RGB");
    EXPECT_EQ(dpm, 3780);
    QImage ours(QString::fromStdString(out + "/" + name));
    ASSERT_FALSE(ours.isNull());
    ASSERT_EQ(ours.width(), width);
    ASSERT_EQ(ours.height(), height);
    ours = ours.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    std::ifstream raw(out + "/" + name + ".raw", std::ios::binary);
    const std::string theirs((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    const size_t row = size_t(width) * (grey ? 1 : 3);
    ASSERT_EQ(theirs.size(), row * size_t(height));
    size_t differing = 0;
    for (int y = 0; y < height; ++y)
      differing += std::memcmp(ours.constScanLine(y), theirs.data() + size_t(y) * row, row) != 0;
    EXPECT_EQ(differing, 0u) << "rows that differ";
    ++pictures;
  }
  // Four plates, the composite and the coverage picture.
  EXPECT_EQ(pictures, 6) << decoded << lines;
}

// A second job into the same --out folder: the pictures of the first (its spot plate, its job
// view) are gone, as its list of them said; files of the user's there stay, even one named like
// a plate, and a name in the list that is no picture of this command is left alone.
TEST_F(PreviewCommand, TheEarlierJobsPicturesAreRemovedAndTheUsersFilesStay) {
  const std::string out = folder + "/out";
  std::ofstream(folder + "/scene.json")
      << R"({"document": {"width": 283.4646, "height": 283.4646, "colorModel": "cmyk"},
 "customColors": [{"name": "Test Red 123", "cmyk": [0, 0.9, 0.8, 0.1], "spot": true}],
 "layers": [{"title": "Layer 1", "art": [
  {"kind": "path", "closed": true, "points": [[28.35, 255.12], [113.39, 255.12], [113.39, 170.08], [28.35, 170.08]],
   "fill": {"spot": "Test Red 123"}, "stroke": "none"}]}]})";
  int status = 0;
  std::string lines = Run("--scene " + Quote(folder + "/scene.json") + " --out " + Quote(out), &status);
  ASSERT_EQ(status, 0) << lines;
  ASSERT_TRUE(fs::exists(out + "/sep-04-Test_Red_123.png")) << lines;
  ASSERT_TRUE(fs::exists(out + "/jobview.png")) << lines;
  std::ofstream(out + "/notes.txt") << "the user's\n";
  std::ofstream(out + "/sep-07-Mine.png") << "the user's own picture\n";
  std::ofstream(out + "/hostsim-preview.txt", std::ios::app) << "notes.txt\n../scene.json\n";
  lines = Run("--job " + Quote(MakePdf(1)) + " --out " + Quote(out), &status);
  ASSERT_EQ(status, 0) << lines;
  EXPECT_FALSE(fs::exists(out + "/sep-04-Test_Red_123.png")) << lines;
  EXPECT_FALSE(fs::exists(out + "/jobview.png")) << lines;
  EXPECT_TRUE(fs::exists(out + "/sep-00-Cyan.png"));
  EXPECT_TRUE(fs::exists(out + "/composite.png"));
  EXPECT_TRUE(fs::exists(out + "/notes.txt"));
  EXPECT_TRUE(fs::exists(out + "/sep-07-Mine.png"));
  EXPECT_TRUE(fs::exists(folder + "/scene.json"));
  // The list now names this run's pictures.
  std::ifstream in(out + "/hostsim-preview.txt");
  const std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(list.find("\nsep-00-Cyan.png\n"), std::string::npos) << list;
  EXPECT_NE(list.find("\ncomposite.png\n"), std::string::npos) << list;
  EXPECT_EQ(list.find("Test_Red_123"), std::string::npos) << list;
  EXPECT_EQ(list.find("notes.txt"), std::string::npos) << list;
}

// The job view's line names what its picture shows with the page fitted into it (the view's
// shape widens the other extent), in hundredths of a millimetre as the page size: it once showed
// the host's 100 %, 231 mm across a page of 100 mm, in four decimals.
TEST_F(PreviewCommand, TheJobViewShowsThePageFittedInHundredthsOfAMillimetre) {
  std::ofstream(folder + "/scene.json")
      << R"({"document": {"width": 283.4646, "height": 283.4646, "colorModel": "cmyk"}, "layers": [{"title": "L",
 "art": [{"kind": "path", "closed": true, "points": [[0, 283.4646], [141.73, 283.4646], [141.73, 0], [0, 0]],
   "fill": {"cmyk": [1, 0, 0, 0]}, "stroke": "none"}]}]})";
  int status = 0;
  const std::string lines =
      Run("--scene " + Quote(folder + "/scene.json") + " --out " + Quote(folder + "/out"), &status);
  ASSERT_EQ(status, 0) << lines;
  const size_t at = lines.find("job view: ");
  ASSERT_NE(at, std::string::npos) << lines;
  const std::string line = lines.substr(at, lines.find('\n', at) - at);
  int w = 0, h = 0;
  char l[16] = "", r[16] = "", t[16] = "", b[16] = "";
  ASSERT_EQ(std::sscanf(line.c_str(),
                        "job view: %d x %d pixels (jobview.png), showing the page from %15s to %15s mm across and "
                        "from %15s to %15s mm down",
                        &w, &h, l, r, t, b),
            6)
      << line;
  for (const char* v : {l, r, t, b}) {
    const char* dot = std::strchr(v, '.');
    ASSERT_NE(dot, nullptr) << line;
    EXPECT_EQ(std::strlen(dot + 1), 2u) << "two decimals: " << line;
  }
  const double left = std::atof(l), right = std::atof(r), top = std::atof(t), bottom = std::atof(b);
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  // The page, 100 x 100 mm, whole and centred; its narrower extent fills the view.
  EXPECT_NEAR((left + right) / 2, 50, 0.01) << line;
  EXPECT_NEAR((top + bottom) / 2, 50, 0.01) << line;
  EXPECT_LE(left, 0.005);
  EXPECT_GE(right, 99.995);
  EXPECT_LE(top, 0.005);
  EXPECT_GE(bottom, 99.995);
  EXPECT_TRUE(std::abs(right - left - 100) < 0.02 || std::abs(bottom - top - 100) < 0.02) << line;
  EXPECT_NEAR((right - left) / (bottom - top), double(w) / h, 0.01) << line;
}

// --save-job into a folder that cannot take the file: the run fails and says plainly that the
// job could not be saved and why (the kernel's own line, in its terms, stands beside it).
TEST_F(PreviewCommand, ASaveIntoAFolderThatCannotBeWrittenSaysWhy) {
  const std::string pdf = MakePdf(1);
  int status = 0;
  std::string lines =
      Run("--job " + Quote(pdf) + " --out " + Quote(folder + "/out") + " --save-job " + Quote(folder + "/none/job.grs"),
          &status);
  EXPECT_EQ(status, 1) << lines;
  EXPECT_NE(lines.find("hostsim preview: the job could not be saved to " + folder + "/none/job.grs: its folder " +
                       folder + "/none does not exist\n"),
            std::string::npos)
      << lines;
  const std::string ro = folder + "/ro";
  fs::create_directories(ro);
  if (::geteuid() != 0 || ::mount("tmpfs", ro.c_str(), "tmpfs", MS_RDONLY, "size=4k") != 0)
    GTEST_SKIP() << "a read-only file system needs root and tmpfs (mount: " << std::strerror(errno) << ")";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{ro};
  lines = Run("--job " + Quote(pdf) + " --out " + Quote(folder + "/out") + " --save-job " + Quote(ro + "/job.grs"),
              &status);
  EXPECT_EQ(status, 1) << lines;
  EXPECT_NE(lines.find("hostsim preview: the job could not be saved to " + ro + "/job.grs: the folder " + ro +
                       " cannot be written (Read-only file system)\n"),
            std::string::npos)
      << lines;
}

TEST_F(PreviewCommand, AFullOutputFolderFailsTheRunNamingTheFileAndTheReason) {
  const std::string tiny = folder + "/tiny";
  fs::create_directories(tiny);
  if (::geteuid() != 0 || ::mount("tmpfs", tiny.c_str(), "tmpfs", 0, "size=4k") != 0)
    GTEST_SKIP() << "a 4 KiB file system needs root and tmpfs (mount: " << std::strerror(errno) << ")";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount(at.c_str()); }
  } unmount{tiny};
  const std::string pdf = MakePdf(1);
  int status = 0;
  const std::string lines = Run("--job " + Quote(pdf) + " --out " + Quote(tiny + "/out"), &status);
  EXPECT_EQ(status, 1) << lines;
  EXPECT_NE(lines.find("hostsim preview: cannot write " + tiny + "/out/"), std::string::npos) << lines;
  EXPECT_NE(lines.find(": No space left on device"), std::string::npos) << lines;
  EXPECT_FALSE(fs::exists(tiny + "/out/composite.png")) << lines;
  // What is there is whole: every picture reads back, and no half-written file is left beside.
  int pictures = 0;
  for (const auto& e : fs::directory_iterator(tiny + "/out")) {
    const std::string name = e.path().filename().string();
    EXPECT_NE(name[0], '.') << name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".png") {
      ++pictures;
      EXPECT_FALSE(QImage(QString::fromStdString(e.path().string())).isNull()) << name;
    }
  }
  EXPECT_LT(pictures, 5) << lines;
}

// A page of reportlab's in Helvetica, not embedded, rewritten into folder/name: each pair of
// texts of rewrites replaced (the first of a pair by the second), through qpdf's QDF form and
// fix-qdf when qdf, so that the cross-reference table stays right.
std::string FontPage(const std::string& folder, const std::string& name,
                     const std::vector<std::pair<std::string, std::string>>& rewrites, bool qdf) {
  std::ofstream(folder + "/font.py") << "import sys\n"
                                        "from reportlab.pdfgen import canvas\n"
                                        "from reportlab.lib.units import mm\n"
                                        "c = canvas.Canvas(sys.argv[1], pagesize=(60 * mm, 30 * mm))\n"
                                        "c.setFont('Helvetica', 24)\n"
                                        "c.drawString(5 * mm, 10 * mm, 'Abc')\n"
                                        "c.showPage()\n"
                                        "c.save()\n";
  int status = 0;
  const std::string made = folder + "/made.pdf", plain = folder + "/plain.pdf";
  std::string said = RunCommand(QX_PYTHON3 " " + Quote(folder + "/font.py") + " " + Quote(made) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << said;
  if (qdf) {
    said = RunCommand("qpdf --qdf --object-streams=disable " + Quote(made) + " " + Quote(plain) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << said;
  } else {
    fs::copy_file(made, plain, fs::copy_options::overwrite_existing);
  }
  std::ifstream in(plain, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const auto& [from, to] : rewrites) {
    EXPECT_NE(data.find(from), std::string::npos) << from;
    for (size_t at = data.find(from); at != std::string::npos; at = data.find(from, at + to.size()))
      data.replace(at, from.size(), to);
  }
  const std::string pdf = folder + "/" + name;
  if (!qdf) {
    std::ofstream(pdf, std::ios::binary) << data;
    return pdf;
  }
  std::ofstream(folder + "/edited.pdf", std::ios::binary) << data;
  said = RunCommand("fix-qdf " + Quote(folder + "/edited.pdf") + " > " + Quote(pdf), &status);
  EXPECT_EQ(status, 0) << said;
  return pdf;
}

// A font neither embedded nor on the system is drawn with the substitute, and the run says so on
// standard error, naming the substitute as the font it stands for (Courier, found through its
// alternative), without debug output; the page is shown and the run exits 0.
TEST_F(PreviewCommand, ASubstitutedFontIsNamedOnStandardError) {
  // The same length, so that reportlab's cross-reference table stays right.
  const std::string pdf = FontPage(folder, "nosuch.pdf", {{"/Helvetica", "/NoSuchFnt"}}, false);
  int status = 0;
  const std::string err = folder + "/err.txt";
  const std::string lines =
      Run("--job " + Quote(pdf) + " --out " + Quote(folder + "/out"), &status, "", "2>" + Quote(err));
  ASSERT_EQ(status, 0) << lines;
  std::ifstream in(err);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("hostsim preview: warning: Font <Courier> missing, replaced by <NimbusMonoPS-Regular>\n"),
            std::string::npos)
      << said;
  // Once, and not on standard output.
  EXPECT_EQ(said.find("<Courier>"), said.rfind("<Courier>")) << said;
  EXPECT_EQ(lines.find("NoSuchFnt"), std::string::npos) << lines;
  EXPECT_GT(ReadPng(folder + "/out/sep-03-Black.png").Coverage(), 0.5) << lines;
}

// The last warning of a job open is printed as a finished text, its arguments filled in: a
// ToUnicode entry that is no CMap (qpdf's rewrite of reportlab's page, the entry pointing at the
// page's content stream) is named with the font's name, not "%s".
TEST_F(PreviewCommand, TheLastWarningOfTheOpenIsAFinishedText) {
  const std::string pdf = FontPage(
      folder, "tounicode.pdf", {{"/Encoding /WinAnsiEncoding", "/Encoding /WinAnsiEncoding /ToUnicode 5 0 R"}}, true);
  int status = 0;
  const std::string lines = Run("--job " + Quote(pdf) + " --out " + Quote(folder + "/out"), &status, "", "2>/dev/null");
  ASSERT_EQ(status, 0) << lines;
  const std::string head = "job opened with warnings; the last: ";
  const size_t at = lines.find(head);
  ASSERT_NE(at, std::string::npos) << lines;
  const std::string last = lines.substr(at + head.size(), lines.find('\n', at) - at - head.size());
  EXPECT_EQ(last.find('%'), std::string::npos) << last;
  EXPECT_EQ(last, "Invalid ToUnicode data for font NimbusSans-Regular") << lines;
}

// A font the page does not embed is looked up through the font database, which keeps a cache of
// its CMap resources below QX_DAT: the run makes that folder in a data folder of the user's that
// lacks it, so that no job opens with the warning that the cache could not be written, neither
// the first nor a later one.
TEST_F(PreviewCommand, AUsersDataFolderGetsTheFontCacheFolderAndNoJobWarnsOfTheCache) {
  const std::string pdf = FontPage(folder, "helvetica.pdf", {}, false);
  const std::string dat = folder + "/dat";
  fs::create_directories(dat);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    int status = 0;
    const std::string lines =
        RunCommand("env -u QX_COMMON_DOCUMENTS -u XDG_DATA_HOME HOME=" + Quote(folder + "/home") +
                       " QX_DAT=" + Quote(dat) + " ASAN_OPTIONS=detect_leaks=0 " + Quote(QX_HOSTSIM) +
                       " preview --job " + Quote(pdf) + " --out " + Quote(folder + "/out") + " 2>&1",
                   &status);
    ASSERT_EQ(status, 0) << lines;
    EXPECT_EQ(lines.find("font data cache"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("job opened with warnings"), std::string::npos) << lines;
    EXPECT_NE(lines.find("page size: 60.00 mm wide"), std::string::npos) << lines;
    EXPECT_TRUE(fs::is_directory(dat + "/Resources/CMap"));
  }
}

}  // namespace
