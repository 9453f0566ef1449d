// The preview road end to end: "hostsim preview" loads the preferences, kernel, ink manager and
// viewer plug-ins, opens a scene of a CMYK document of 100 x 100 mm with a rectangle of CMYK
// 0, 100, 100, 0 and one of the spot colour "Test Red 123", and the viewer's Generate loads it;
// every separation it writes (150 ppi, no antialiasing) is compared with Ghostscript's tiffsep
// plates of the same scene written as PostScript, and its composite with Ghostscript's RGB page;
// the viewer panel's own job view with the kernel's composite of the same area.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "preview_plates.h"
#include "viewer_test_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPage = 100 * 72.0 / 25.4;  // points
constexpr double kPpi = 150;

// The scene: rectangles in millimetres from the page's top left corner.
struct Box {
  double x, y, w, h;
};
constexpr Box kProcessBox{10, 10, 30, 30}, kSpotBox{60, 60, 30, 30};

std::string ScenePoints(const Box& b) {
  const double k = 72.0 / 25.4;
  const double l = b.x * k, r = (b.x + b.w) * k, t = kPage - b.y * k, bo = kPage - (b.y + b.h) * k;
  std::ostringstream s;
  s << "[[" << l << "," << t << "],[" << r << "," << t << "],[" << r << "," << bo << "],[" << l << "," << bo << "]]";
  return s.str();
}

std::string Scene() {
  std::ostringstream s;
  s << "{\"document\": {\"width\": " << kPage << ", \"height\": " << kPage << ", \"colorModel\": \"cmyk\"},\n"
    << " \"customColors\": [{\"name\": \"Test Red 123\", \"cmyk\": [0, 0.9, 0.8, 0.1], \"spot\": true}],\n"
    << " \"layers\": [{\"title\": \"Layer 1\", \"art\": [\n"
    << "  {\"kind\": \"path\", \"closed\": true, \"points\": " << ScenePoints(kProcessBox)
    << ", \"fill\": {\"cmyk\": [0, 1, 1, 0]}, \"stroke\": \"none\"},\n"
    << "  {\"kind\": \"path\", \"closed\": true, \"points\": " << ScenePoints(kSpotBox)
    << ", \"fill\": {\"spot\": \"Test Red 123\"}, \"stroke\": \"none\"}]}]}\n";
  return s.str();
}

// The same scene as PostScript: the spot as a Separation colour space.
std::string PostScript() {
  const double k = 72.0 / 25.4;
  auto rect = [&](const Box& b) {
    std::ostringstream s;
    s << b.x * k << " " << kPage - (b.y + b.h) * k << " " << b.w * k << " " << b.h * k << " rectfill\n";
    return s.str();
  };
  std::ostringstream s;
  s << "%!PS-Adobe-3.0\n<< /PageSize [" << kPage << " " << kPage << "] >> setpagedevice\n"
    << "0 1 1 0 setcmykcolor\n"
    << rect(kProcessBox)
    << "[/Separation (Test Red 123) /DeviceCMYK {dup 0.9 mul exch dup 0.8 mul exch 0.1 mul 0 4 1 roll}] "
       "setcolorspace 1 setcolor\n"
    << rect(kSpotBox) << "showpage\n";
  return s.str();
}

// The viewer panel's own job view as "hostsim preview" draws it (jobview.png, the area it shows
// named on its line) against the kernel's composite of the whole page (composite.png, at 150
// ppi): each job-view pixel on the page next to the composite's pixel at its centre, at most 1 %
// of them more than 8 levels apart in a channel, and each of those next to an edge of the
// composite.
void ExpectJobViewMatchesComposite(const std::string& lines, const std::string& out) {
  const size_t at = lines.find("job view: ");
  ASSERT_NE(at, std::string::npos) << lines;
  int w = 0, h = 0;
  double left = 0, right = 0, top = 0, bottom = 0;
  ASSERT_EQ(std::sscanf(lines.c_str() + at,
                        "job view: %d x %d pixels (jobview.png), showing the page from %lf to %lf mm across and from "
                        "%lf to %lf mm down",
                        &w, &h, &left, &right, &top, &bottom),
            6)
      << lines;
  const Picture view = ReadRgb(out + "/jobview.png"), composite = ReadRgb(out + "/composite.png");
  ASSERT_EQ(view.width, w);
  ASSERT_EQ(view.height, h);
  ASSERT_GT(composite.width, 0);
  ASSERT_GT(right, left);
  ASSERT_GT(bottom, top);
  const double pxPerMm = kPpi / 25.4;
  // Composite pixels one job-view pixel spans, and one more.
  const int reach = int(std::ceil(pxPerMm * (right - left) / w)) + 1;
  auto same = [](uint32_t a, uint32_t b) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(Channel(a, c) - Channel(b, c)) > 8) return false;
    return true;
  };
  int onPage = 0, inked = 0, differing = 0, awayFromEdges = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double mx = left + (x + 0.5) * (right - left) / w, my = top + (y + 0.5) * (bottom - top) / h;
      const int cx = int(mx * pxPerMm), cy = int(my * pxPerMm);
      if (mx < 0 || my < 0 || cx >= composite.width || cy >= composite.height) continue;
      ++onPage;
      const uint32_t theirs = composite.At(cx, cy), ours = view.At(x, y);
      if (theirs != 0xFFFFFF) ++inked;
      if (same(ours, theirs)) continue;
      ++differing;
      bool edge = false;
      for (int dy = -reach; dy <= reach && !edge; ++dy)
        for (int dx = -reach; dx <= reach && !edge; ++dx) {
          const int xx = cx + dx, yy = cy + dy;
          if (xx >= 0 && yy >= 0 && xx < composite.width && yy < composite.height)
            edge = !same(composite.At(xx, yy), theirs);
        }
      if (!edge) ++awayFromEdges;
    }
  // The whole page is in view, and the art on it.
  EXPECT_GE(onPage, int(0.95 * (100 / (right - left) * w) * (100 / (bottom - top) * h)));
  EXPECT_GT(inked, onPage / 20);
  EXPECT_LE(differing, onPage / 100);
  EXPECT_EQ(awayFromEdges, 0);
}

TEST(PreviewRoad, GenerateGivesTheSeparationsOfGhostscriptsPlates) {
  const std::string folder = std::string(QX_TEST_TMP_DIR) + "/preview_road";
  MakeViewerTestFolder(folder);
  ASSERT_NO_FATAL_FAILURE(MakeProcessBook(folder + "/common/VelmoraLIVE/qx_data_cms_tarvel_v010"));
  const std::string out = folder + "/out", peer = folder + "/gs";
  fs::create_directories(out);
  fs::create_directories(peer);
  std::ofstream(folder + "/scene.json") << Scene();
  std::ofstream(folder + "/scene.ps") << PostScript();

  int status = 0;
  std::string command = "QX_COMMON_DOCUMENTS=" + Quote(folder + "/common") + " ASAN_OPTIONS=detect_leaks=0 " +
                        Quote(QX_HOSTSIM) + " preview";
  for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_TINTDESK_MODULE, QX_PEERLIN_MODULE})
    command += " --plugin " + Quote(module);
  command += " --folder 4=" + Quote(folder) + " --folder 24=" + Quote(folder) + " --scene " +
             Quote(folder + "/scene.json") + " --out " + Quote(out) + " --ppmm " + std::to_string(kPpi / 25.4) + " --verbose";
  const std::string lines = RunCommand(command + " 2>&1", &status);
  ASSERT_EQ(status, 0) << lines;
  EXPECT_NE(lines.find("kernel: session state 1"), std::string::npos) << lines;
  EXPECT_NE(lines.find("kernel: load message \"\"\n"), std::string::npos) << "the load left no message: " << lines;
  EXPECT_NE(lines.find("page size: 100.00 mm wide, 100.00 mm high"), std::string::npos) << lines;

  RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r150 -dGraphicsAlphaBits=1 -sOutputFile=" +
                 Quote(peer + "/p.tif") + " " + Quote(folder + "/scene.ps") + " 2>&1",
             &status);
  ASSERT_EQ(status, 0);

  // The viewer's plates by ink name, from the command's lines and files.
  std::map<std::string, std::string> ours;
  for (const auto& e : fs::directory_iterator(out)) {
    const std::string n = e.path().filename().string();
    if (n.rfind("sep-", 0) == 0) ours[n.substr(7, n.size() - 11)] = e.path().string();
  }
  // The job's inks are the four process inks (the unused ones empty, as tiffsep's plates of
  // them) and the spot, in that order.
  ASSERT_EQ(ours.size(), 5u) << lines;
  {
    const char* const order[] = {"Cyan", "Magenta", "Yellow", "Black", "Test_Red_123"};
    for (size_t i = 0; i < 5; ++i)
      EXPECT_TRUE(fs::exists(out + "/sep-0" + std::to_string(i) + "-" + order[i] + ".png")) << order[i] << "\n"
                                                                                            << lines;
  }
  const std::map<std::string, double> measured = MeasuredCoverage(lines);
  for (const char* ink : {"Cyan", "Magenta", "Yellow", "Black", "Test Red 123"}) {
    std::string file = ink;
    for (char& c : file)
      if (c == ' ') c = '_';
    const Plate b = ReadTiff(peer + "/p(" + ink + ").tif");
    ASSERT_GT(b.width, 0) << ink;
    ASSERT_TRUE(ours.count(file)) << ink << "\n" << lines;
    const Plate a = ReadPng(ours[file]);
    ASSERT_GT(a.width, 0) << ink;
    EXPECT_LE(std::abs(a.width - b.width), 1) << ink;
    EXPECT_LE(std::abs(a.height - b.height), 1) << ink;
    EXPECT_NEAR(a.Coverage(), b.Coverage(), 0.5) << ink;
    ASSERT_TRUE(measured.count(ink)) << ink << "\n" << lines;
    EXPECT_NEAR(measured.at(ink), b.Coverage(), 0.5) << ink << " measured by the kernel";
    const Difference d = Compare(a, b);
    EXPECT_LE(d.differing, 0.01) << ink;
    EXPECT_EQ(d.awayFromEdges, 0) << ink;
  }
  for (const char* file : {"Magenta", "Yellow", "Test_Red_123"}) EXPECT_TRUE(ours.count(file)) << file << "\n" << lines;
  // The spot's plate: 0 on its rectangle, 255 elsewhere; Magenta's the CMYK rectangle only.
  const Plate spot = ReadPng(ours["Test_Red_123"]);
  const Plate magenta = ReadPng(ours["Magenta"]);
  ASSERT_GT(spot.width, 0);
  ASSERT_GT(magenta.width, 0);
  const int inSpot = int(75 * kPpi / 25.4), inProcess = int(25 * kPpi / 25.4);
  EXPECT_EQ(spot.At(inSpot, inSpot), 255);
  EXPECT_EQ(spot.At(inProcess, inProcess), 0);
  EXPECT_EQ(magenta.At(inProcess, inProcess), 255);
  EXPECT_EQ(magenta.At(inSpot, inSpot), 0);

  // The composite of mode 0 against Ghostscript's RGB page of the same scene (relative
  // colorimetric, as the preview): paper white; the process rectangle through the same press
  // profile and the spot (ours by the host's display colour of its ink, Ghostscript's by its
  // alternate CMYK through the press profile) in the same red. Ghostscript's page is more
  // saturated than lcms2's relative colorimetric transform of the same plates (237, 28, 36
  // against 238, 51, 56, which the composite matches: ExpectCompositeMatchesLcms2), hence the
  // width of the band. The page was white before the multi-ink conversion could make an ink of a
  // device colour.
  RunCommand(
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r150 -dRenderIntent=1 -dGraphicsAlphaBits=1 "
      "-sOutputFile=" +
          Quote(peer + "/composite.png") + " " + Quote(folder + "/scene.ps") + " 2>&1",
      &status);
  ASSERT_EQ(status, 0);
  const Picture composite = ReadRgb(out + "/composite.png"), gsComposite = ReadRgb(peer + "/composite.png");
  ASSERT_GT(composite.width, 0);
  ASSERT_GT(gsComposite.width, 0);
  EXPECT_LE(std::abs(composite.width - gsComposite.width), 1);
  struct Probe {
    const char* what;
    Box box;
    int tolerance;
  };
  const Probe probes[] = {{"paper", {45, 45, 10, 10}, 2},
                          {"paper", {2, 60, 40, 30}, 2},
                          {"process rectangle", kProcessBox, 40},
                          {"spot rectangle", kSpotBox, 40}};
  for (const Probe& probe : probes) {
    // The interior (one millimetre in from each edge), every pixel.
    const int x0 = int((probe.box.x + 1) * kPpi / 25.4), x1 = int((probe.box.x + probe.box.w - 1) * kPpi / 25.4);
    const int y0 = int((probe.box.y + 1) * kPpi / 25.4), y1 = int((probe.box.y + probe.box.h - 1) * kPpi / 25.4);
    int worst = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(Channel(composite.At(x, y), c) - Channel(gsComposite.At(x, y), c)));
    EXPECT_LE(worst, probe.tolerance) << probe.what << ": ours " << std::hex << composite.At(x0, y0)
                                      << ", Ghostscript's " << gsComposite.At(x0, y0);
  }
  // Red, not white: the spot's and the process rectangle's red channel high, green low.
  for (const Box& b : {kProcessBox, kSpotBox}) {
    const uint32_t px = composite.At(int((b.x + b.w / 2) * kPpi / 25.4), int((b.y + b.h / 2) * kPpi / 25.4));
    EXPECT_GT(Channel(px, 0), 180) << std::hex << px;
    EXPECT_LT(Channel(px, 1), 90) << std::hex << px;
  }
  ExpectJobViewMatchesComposite(lines, out);
  ExpectCompositeMatchesLcms2(out, lines);
}

// The road's scene extended with an overprinting spot, a transparent rectangle and a placed CMYK
// TIFF (made here with ImageMagick), against Ghostscript's tiffsep plates of its twin PDF
// (written from the same scene by reportlab) and MuPDF's plates of it: each separation's
// coverage within 0.5 points of both, at most 1 % of pixels more than 8 levels apart, each of
// those next to an edge of the peer's own plate.
struct Extended {
  Box overprint{25, 25, 20, 20}, transparent{10, 60, 30, 20}, placed{60, 10, 30, 30};
};

std::string PdfPath(const Box& b) {
  const double k = 72.0 / 25.4;
  const double l = b.x * k, r = (b.x + b.w) * k, t = kPage - b.y * k, bo = kPage - (b.y + b.h) * k;
  std::ostringstream s;
  s << "[[\"m\"," << l << "," << t << "],[\"l\"," << r << "," << t << "],[\"l\"," << r << "," << bo << "],[\"l\"," << l
    << "," << bo << "],[\"h\"]]";
  return s.str();
}

TEST(PreviewRoad, TheExtendedSceneMatchesTiffsepAndMuPdfPlatesOfItsTwinPdf) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  const std::string folder = std::string(QX_TEST_TMP_DIR) + "/preview_road_extended";
  MakeViewerTestFolder(folder);
  ASSERT_NO_FATAL_FAILURE(MakeProcessBook(folder + "/common/VelmoraLIVE/qx_data_cms_tarvel_v010"));
  const std::string out = folder + "/out", peer = folder + "/gs";
  fs::create_directories(out);
  fs::create_directories(peer);
  int status = 0;
  // The placed image: cyan rising left to right, magenta top to bottom, no yellow, a little black.
  const std::string tif = folder + "/placed.tif";
  RunCommand("cd " + Quote(folder) +
                 " && convert -size 60x60 gradient:black-white -rotate 90 c.pgm && convert -size 60x60 "
                 "gradient:white-black m.pgm && convert -size 60x60 xc:black y.pgm && convert -size 60x60 "
                 "'xc:gray(20%)' k.pgm && convert c.pgm m.pgm y.pgm k.pgm -set colorspace CMYK -combine -depth 8 "
                 "-compress none " +
                 Quote(tif) + " 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  const Extended e;
  const double k = 72.0 / 25.4;
  {
    std::ostringstream s;
    s << "{\"document\": {\"width\": " << kPage << ", \"height\": " << kPage << ", \"colorModel\": \"cmyk\"},\n"
      << " \"customColors\": [{\"name\": \"Test Red 123\", \"cmyk\": [0, 0.9, 0.8, 0.1], \"spot\": true}],\n"
      << " \"layers\": [{\"title\": \"Layer 1\", \"art\": [\n"
      << "  {\"kind\": \"placed\", \"file\": "
      << "\"" << tif << "\", \"bounds\": [" << e.placed.x * k << ", " << kPage - e.placed.y * k << ", "
      << (e.placed.x + e.placed.w) * k << ", " << kPage - (e.placed.y + e.placed.h) * k << "]},\n"
      << "  {\"kind\": \"path\", \"closed\": true, \"opacity\": 0.5, \"points\": " << ScenePoints(e.transparent)
      << ", \"fill\": {\"cmyk\": [1, 0, 0, 0]}, \"stroke\": \"none\"},\n"
      << "  {\"kind\": \"path\", \"closed\": true, \"points\": " << ScenePoints(e.overprint)
      << ", \"fill\": {\"spot\": \"Test Red 123\", \"overprint\": true}, \"stroke\": \"none\"},\n"
      << "  {\"kind\": \"path\", \"closed\": true, \"points\": " << ScenePoints(kProcessBox)
      << ", \"fill\": {\"cmyk\": [0, 1, 1, 0]}, \"stroke\": \"none\"},\n"
      << "  {\"kind\": \"path\", \"closed\": true, \"points\": " << ScenePoints(kSpotBox)
      << ", \"fill\": {\"spot\": \"Test Red 123\"}, \"stroke\": \"none\"}]}]}\n";
    std::ofstream(folder + "/scene.json") << s.str();
  }
  {
    // The twin in paint order (the host's first art is on top).
    const std::string red = "{\"spot\": \"Test Red 123\", \"sim\": [0, 0.9, 0.8, 0.1], \"tint\": 1";
    std::ostringstream s;
    s << "{\"page\": [" << kPage << ", " << kPage << "], \"ops\": [\n"
      << " {\"op\": \"draw\", \"path\": " << PdfPath(kSpotBox) << ", \"evenodd\": false, \"fill\": " << red << "}},\n"
      << " {\"op\": \"draw\", \"path\": " << PdfPath(kProcessBox)
      << ", \"evenodd\": false, \"fill\": {\"cmyk\": [0, 1, 1, 0]}},\n"
      << " {\"op\": \"draw\", \"path\": " << PdfPath(e.overprint) << ", \"evenodd\": false, \"fill\": " << red
      << ", \"overprint\": true}},\n"
      << " {\"op\": \"draw\", \"path\": " << PdfPath(e.transparent)
      << ", \"evenodd\": false, \"alpha\": 0.5, \"fill\": {\"cmyk\": [1, 0, 0, 0]}},\n"
      << " {\"op\": \"image\", \"file\": \"" << tif << "\", \"box\": [" << e.placed.x * k << ", "
      << kPage - (e.placed.y + e.placed.h) * k << ", " << e.placed.w * k << ", " << e.placed.h * k << "]}]}\n";
    std::ofstream(folder + "/twin.json") << s.str();
  }
  RunCommand(QX_PYTHON3 " " + Quote(QX_TWIN_PDF_SCRIPT) + " " + Quote(folder + "/twin.json") + " " +
                 Quote(folder + "/twin.pdf") + " 2>&1",
             &status);
  ASSERT_EQ(status, 0) << "reportlab could not write the twin";

  std::string command = "QX_COMMON_DOCUMENTS=" + Quote(folder + "/common") + " ASAN_OPTIONS=detect_leaks=0 " +
                        Quote(QX_HOSTSIM) + " preview";
  for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_TINTDESK_MODULE, QX_PEERLIN_MODULE})
    command += " --plugin " + Quote(module);
  command += " --folder 4=" + Quote(folder) + " --folder 24=" + Quote(folder) + " --scene " +
             Quote(folder + "/scene.json") + " --out " + Quote(out) + " --ppmm " + std::to_string(kPpi / 25.4) + " --verbose";
  const std::string lines = RunCommand(command + " 2>&1", &status);
  ASSERT_EQ(status, 0) << lines;
  EXPECT_NE(lines.find("kernel: session state 1"), std::string::npos) << lines;
  EXPECT_NE(lines.find("kernel: load message \"\"\n"), std::string::npos) << "the load left no message: " << lines;
  const std::map<std::string, double> measured = MeasuredCoverage(lines);
  RunCommand(
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r150 -dGraphicsAlphaBits=1 -dTextAlphaBits=1 "
      "-sOutputFile=" +
          Quote(peer + "/p.tif") + " " + Quote(folder + "/twin.pdf") + " 2>&1",
      &status);
  ASSERT_EQ(status, 0);
  std::map<std::string, std::string> ours;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string n = entry.path().filename().string();
    if (n.rfind("sep-", 0) == 0) ours[n.substr(7, n.size() - 11)] = entry.path().string();
  }
  for (const char* ink : {"Cyan", "Magenta", "Yellow", "Black", "Test Red 123"}) {
    std::string file = ink;
    for (char& c : file)
      if (c == ' ') c = '_';
    const Plate b = ReadTiff(peer + "/p(" + ink + ").tif");
    ASSERT_GT(b.width, 0) << ink;
    ASSERT_TRUE(ours.count(file)) << ink << "\n" << lines;
    const Plate a = ReadPng(ours[file]);
    ASSERT_GT(a.width, 0) << ink;
    EXPECT_NEAR(a.Coverage(), b.Coverage(), 0.5) << ink;
    ASSERT_TRUE(measured.count(ink)) << ink << "\n" << lines;
    EXPECT_NEAR(measured.at(ink), b.Coverage(), 0.5) << ink << " measured by the kernel";
    const Difference d = Compare(a, b);
    EXPECT_LE(d.differing, 0.01) << ink;
    EXPECT_EQ(d.awayFromEdges, 0) << ink;
  }
  // MuPDF's plates of the same twin (spots rendered as their own channels) as the second peer.
  RunCommand("mutool draw -q -r 150 -A 0 -O 2 -c cmyk -o " + Quote(peer + "/twin.psd") + " " +
                 Quote(folder + "/twin.pdf") + " 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  const std::map<std::string, Plate> mupdf = ReadPsd(peer + "/twin.psd");
  for (const char* ink : {"Cyan", "Magenta", "Yellow", "Black", "Test Red 123"}) {
    std::string file = ink;
    for (char& c : file)
      if (c == ' ') c = '_';
    ASSERT_TRUE(mupdf.count(ink)) << ink;
    const Plate& b = mupdf.at(ink);
    const Plate a = ReadPng(ours[file]);
    EXPECT_LE(std::abs(a.width - b.width), 1) << ink;
    EXPECT_NEAR(a.Coverage(), b.Coverage(), 0.5) << ink << " against MuPDF";
    EXPECT_NEAR(measured.at(ink), b.Coverage(), 0.5) << ink << " measured by the kernel, against MuPDF";
    const Difference d = Compare(a, b);
    EXPECT_LE(d.differing, 0.01) << ink << " against MuPDF";
    EXPECT_EQ(d.awayFromEdges, 0) << ink << " against MuPDF";
  }
  // The overprinting spot keeps the magenta below it; the transparent cyan is half strength.
  const Plate magenta = ReadPng(ours["Magenta"]), cyan = ReadPng(ours["Cyan"]);
  ASSERT_GT(magenta.width, 0);
  ASSERT_GT(cyan.width, 0);
  const int inOverprint = int(35 * kPpi / 25.4);
  EXPECT_EQ(magenta.At(inOverprint, inOverprint), 255);
  EXPECT_NEAR(cyan.At(int(25 * kPpi / 25.4), int(70 * kPpi / 25.4)), 128, 2);
  ExpectJobViewMatchesComposite(lines, out);
  ExpectCompositeMatchesLcms2(out, lines);
}

// A page 100 mm wide and 60 mm high through the whole road: the job size comes height first,
// the pictures are 60 mm high, and each plate matches tiffsep's of the same page as PostScript
// (the art placed from the top edge).
TEST(PreviewRoad, ALowPageIsGeneratedHeightFirstAndMatchesTiffsep) {
  const std::string folder = std::string(QX_TEST_TMP_DIR) + "/preview_road_low";
  MakeViewerTestFolder(folder);
  ASSERT_NO_FATAL_FAILURE(MakeProcessBook(folder + "/common/VelmoraLIVE/qx_data_cms_tarvel_v010"));
  const std::string out = folder + "/out", peer = folder + "/gs";
  fs::create_directories(out);
  fs::create_directories(peer);
  const double k = 72.0 / 25.4, width = 100 * k, height = 60 * k;
  const Box process{10, 10, 30, 30}, spot{60, 20, 30, 30};
  auto points = [&](const Box& b) {
    const double l = b.x * k, r = (b.x + b.w) * k, t = height - b.y * k, bo = height - (b.y + b.h) * k;
    std::ostringstream s;
    s << "[[" << l << "," << t << "],[" << r << "," << t << "],[" << r << "," << bo << "],[" << l << "," << bo << "]]";
    return s.str();
  };
  {
    std::ostringstream s;
    s << "{\"document\": {\"width\": " << width << ", \"height\": " << height << ", \"colorModel\": \"cmyk\"},\n"
      << " \"customColors\": [{\"name\": \"Test Red 123\", \"cmyk\": [0, 0.9, 0.8, 0.1], \"spot\": true}],\n"
      << " \"layers\": [{\"title\": \"Layer 1\", \"art\": [\n"
      << "  {\"kind\": \"path\", \"closed\": true, \"points\": " << points(process)
      << ", \"fill\": {\"cmyk\": [0, 1, 1, 0]}, \"stroke\": \"none\"},\n"
      << "  {\"kind\": \"path\", \"closed\": true, \"points\": " << points(spot)
      << ", \"fill\": {\"spot\": \"Test Red 123\"}, \"stroke\": \"none\"}]}]}\n";
    std::ofstream(folder + "/scene.json") << s.str();
  }
  {
    auto rect = [&](const Box& b) {
      std::ostringstream s;
      s << b.x * k << " " << height - (b.y + b.h) * k << " " << b.w * k << " " << b.h * k << " rectfill\n";
      return s.str();
    };
    std::ostringstream s;
    s << "%!PS-Adobe-3.0\n<< /PageSize [" << width << " " << height << "] >> setpagedevice\n"
      << "0 1 1 0 setcmykcolor\n"
      << rect(process)
      << "[/Separation (Test Red 123) /DeviceCMYK {dup 0.9 mul exch dup 0.8 mul exch 0.1 mul 0 4 1 roll}] "
         "setcolorspace 1 setcolor\n"
      << rect(spot) << "showpage\n";
    std::ofstream(folder + "/scene.ps") << s.str();
  }
  int status = 0;
  std::string command = "QX_COMMON_DOCUMENTS=" + Quote(folder + "/common") + " ASAN_OPTIONS=detect_leaks=0 " +
                        Quote(QX_HOSTSIM) + " preview";
  for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_TINTDESK_MODULE, QX_PEERLIN_MODULE})
    command += " --plugin " + Quote(module);
  command += " --folder 4=" + Quote(folder) + " --folder 24=" + Quote(folder) + " --scene " +
             Quote(folder + "/scene.json") + " --out " + Quote(out) + " --ppmm " + std::to_string(kPpi / 25.4) + " --verbose";
  const std::string lines = RunCommand(command + " 2>&1", &status);
  ASSERT_EQ(status, 0) << lines;
  EXPECT_NE(lines.find("kernel: session state 1"), std::string::npos) << lines;
  EXPECT_NE(lines.find("kernel: load message \"\"\n"), std::string::npos) << "the load left no message: " << lines;
  EXPECT_NE(lines.find("page size: 100.00 mm wide, 60.00 mm high"), std::string::npos) << lines;
  RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r150 -dGraphicsAlphaBits=1 -sOutputFile=" +
                 Quote(peer + "/p.tif") + " " + Quote(folder + "/scene.ps") + " 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  std::map<std::string, std::string> ours;
  for (const auto& e : fs::directory_iterator(out)) {
    const std::string n = e.path().filename().string();
    if (n.rfind("sep-", 0) == 0) ours[n.substr(7, n.size() - 11)] = e.path().string();
  }
  const std::map<std::string, double> measured = MeasuredCoverage(lines);
  for (const char* ink : {"Cyan", "Magenta", "Yellow", "Black", "Test Red 123"}) {
    std::string file = ink;
    for (char& c : file)
      if (c == ' ') c = '_';
    const Plate b = ReadTiff(peer + "/p(" + ink + ").tif");
    ASSERT_GT(b.width, 0) << ink;
    ASSERT_TRUE(ours.count(file)) << ink << "\n" << lines;
    const Plate a = ReadPng(ours[file]);
    EXPECT_NEAR(a.width, 100 * kPpi / 25.4, 1) << ink;
    EXPECT_NEAR(a.height, 60 * kPpi / 25.4, 1) << ink;
    EXPECT_LE(std::abs(a.width - b.width), 1) << ink;
    EXPECT_LE(std::abs(a.height - b.height), 1) << ink;
    EXPECT_NEAR(a.Coverage(), b.Coverage(), 0.5) << ink;
    ASSERT_TRUE(measured.count(ink)) << ink << "\n" << lines;
    EXPECT_NEAR(measured.at(ink), b.Coverage(), 0.5) << ink << " measured by the kernel";
    const Difference d = Compare(a, b);
    EXPECT_LE(d.differing, 0.01) << ink;
    EXPECT_EQ(d.awayFromEdges, 0) << ink;
  }
  // The spot 20 to 50 mm from the top edge, nothing below it.
  const Plate red = ReadPng(ours["Test_Red_123"]);
  const auto px = [](double mm) { return int(mm * kPpi / 25.4); };
  EXPECT_EQ(red.At(px(75), px(35)), 255);
  EXPECT_EQ(red.At(px(75), px(55)), 0);
  EXPECT_EQ(red.At(px(75), px(15)), 0);
}

}  // namespace
