// The preview road end to end: "hostsim preview" loads the preferences, kernel, ink manager and
// viewer plug-ins, opens a scene of a CMYK document of 100 x 100 mm with a rectangle of CMYK
// 0, 100, 100, 0 and one of the spot colour "Test Red 123", and the viewer's Generate loads it;
// every separation it writes (150 ppi, no antialiasing) is compared with Ghostscript's tiffsep
// plates of the same scene written as PostScript.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "viewer_test_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPage = 100 * 72.0 / 25.4;  // points
constexpr double kPpi = 150;

// Runs a command; its standard output, and its exit status in status.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int r = ::pclose(p);
  *status = WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  return out;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A plate as ink amounts per pixel, 0 (paper) to 255 (full ink).
struct Plate {
  int width = 0, height = 0;
  std::vector<int> ink;
  int At(int x, int y) const { return ink[size_t(y) * size_t(width) + size_t(x)]; }
  double Coverage() const {
    double sum = 0;
    for (int v : ink) sum += v;
    return ink.empty() ? 0 : 100.0 * sum / (255.0 * double(ink.size()));
  }
};

// A grey PNG of the viewer's preview: ink dark.
Plate ReadPng(const std::string& path) {
  Plate p;
  QImage image(QString::fromStdString(path));
  if (image.isNull()) return p;
  image = image.convertToFormat(QImage::Format_Grayscale8);
  p.width = image.width();
  p.height = image.height();
  p.ink.resize(size_t(p.width) * size_t(p.height));
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.ink[size_t(y) * size_t(p.width) + size_t(x)] = 255 - image.scanLine(y)[x];
  return p;
}

// A Ghostscript tiffsep plate (8-bit grey, either photometric).
Plate ReadTiff(const std::string& path) {
  Plate p;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return p;
  uint32_t w = 0, h = 0;
  uint16_t bits = 0, samples = 1, photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  if (bits == 8 && samples == 1 && w > 0 && h > 0 && w < 20000 && h < 20000) {
    p.width = int(w);
    p.height = int(h);
    p.ink.resize(size_t(w) * size_t(h));
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)));
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(t, row.data(), y) < 0) break;
      for (uint32_t x = 0; x < w; ++x)
        p.ink[size_t(y) * w + x] = photometric == PHOTOMETRIC_MINISWHITE ? row[x] : 255 - row[x];
    }
  }
  TIFFClose(t);
  return p;
}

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

// Pixels whose ink differs by more than 8 levels, counting only those that are not next to an
// edge of the peer's own plate.
struct Difference {
  double differing = 0;  // share of all pixels
  int awayFromEdges = 0;
};
Difference Compare(const Plate& ours, const Plate& peer) {
  Difference d;
  const int w = std::min(ours.width, peer.width), h = std::min(ours.height, peer.height);
  int count = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (std::abs(ours.At(x, y) - peer.At(x, y)) <= 8) continue;
      ++count;
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy)
        for (int dx = -1; dx <= 1 && !edge; ++dx) {
          const int xx = x + dx, yy = y + dy;
          if (xx < 0 || yy < 0 || xx >= peer.width || yy >= peer.height) continue;
          edge = std::abs(peer.At(xx, yy) - peer.At(x, y)) > 8;
        }
      if (!edge) ++d.awayFromEdges;
    }
  d.differing = double(count) / double(std::max(1, w * h));
  return d;
}

TEST(PreviewRoad, GenerateGivesTheSeparationsOfGhostscriptsPlates) {
  const std::string folder = std::string(QX_TEST_TMP_DIR) + "/preview_road";
  MakeViewerTestFolder(folder);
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
             Quote(folder + "/scene.json") + " --out " + Quote(out) + " --ppmm " + std::to_string(kPpi / 25.4);
  const std::string lines = RunCommand(command + " 2>&1", &status);
  ASSERT_EQ(status, 0) << lines;
  EXPECT_NE(lines.find("session state 1"), std::string::npos) << lines;
  EXPECT_NE(lines.find("job size 100.000 x 100.000 mm"), std::string::npos) << lines;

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
  // The job's inks are those the art uses; tiffsep's plates of the other process inks are empty.
  for (const char* ink : {"Cyan", "Magenta", "Yellow", "Black", "Test Red 123"}) {
    std::string file = ink;
    for (char& c : file)
      if (c == ' ') c = '_';
    const Plate b = ReadTiff(peer + "/p(" + ink + ").tif");
    ASSERT_GT(b.width, 0) << ink;
    if (!ours.count(file)) {
      EXPECT_LT(b.Coverage(), 0.5) << ink << "\n" << lines;
      continue;
    }
    const Plate a = ReadPng(ours[file]);
    ASSERT_GT(a.width, 0) << ink;
    EXPECT_LE(std::abs(a.width - b.width), 1) << ink;
    EXPECT_LE(std::abs(a.height - b.height), 1) << ink;
    EXPECT_NEAR(a.Coverage(), b.Coverage(), 0.5) << ink;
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
  EXPECT_TRUE(fs::exists(out + "/composite.png"));
}

}  // namespace
