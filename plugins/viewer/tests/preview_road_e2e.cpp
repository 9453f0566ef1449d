// The preview road end to end: "hostsim preview" loads the preferences, kernel, ink manager and
// viewer plug-ins, opens a scene of a CMYK document of 100 x 100 mm with a rectangle of CMYK
// 0, 100, 100, 0 and one of the spot colour "Test Red 123", and the viewer's Generate loads it;
// every separation it writes (150 ppi, no antialiasing) is compared with Ghostscript's tiffsep
// plates of the same scene written as PostScript, and its composite with Ghostscript's RGB page.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "viewer_test_folder.h"

#include "tcms_base.h"
#include "tidb_base.h"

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

const char kPressProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The colour database's book "process" as a press's: the four inks of Ghostscript's CMYK press
// profile at full strength in CIELAB (lcms2's reading), in place of the test data's group of
// that name, so that the process inks print through the press process ("crom_offs").
void MakeProcessBook(const std::string& root) {
  std::filesystem::remove_all(root + "/r/idb/process");
  ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
  ASSERT_EQ(TCMS_Init(), 0);
  ASSERT_EQ(TIDB_CreateBookEx("process", nullptr, 1, 4, 1, 2), 0);
  cmsHPROFILE cmyk = cmsOpenProfileFromFile(kPressProfile, "r");
  ASSERT_NE(cmyk, nullptr);
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM xf = cmsCreateTransform(cmyk, TYPE_CMYK_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  const char* names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int i = 0; i < 4; ++i) {
    uint8_t px[4] = {};
    px[i] = 255;
    double values[3];
    cmsDoTransform(xf, px, values, 1);
    TInk* ink = TInk_NewFromProcData("lab", values, 100, names[i], nullptr);
    EXPECT_NE(ink, nullptr) << names[i];
    if (ink) {
      EXPECT_EQ(TIDB_PutInkAtPosition("process", 0, i, 0, ink, names[i], false), 0) << names[i];
    }
    TCMS_ObjDelete(ink);
  }
  cmsDeleteTransform(xf);
  cmsCloseProfile(lab);
  cmsCloseProfile(cmyk);
  EXPECT_EQ(TIDB_FlushBook("process"), 0);
  TCMS_Exit();
}

// An RGB PNG as 0xRRGGBB per pixel.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t At(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};
Picture ReadRgb(const std::string& path) {
  Picture p;
  QImage image(QString::fromStdString(path));
  if (image.isNull()) return p;
  image = image.convertToFormat(QImage::Format_RGB32);
  p.width = image.width();
  p.height = image.height();
  p.rgb.resize(size_t(p.width) * size_t(p.height));
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      p.rgb[size_t(y) * size_t(p.width) + size_t(x)] =
          reinterpret_cast<const uint32_t*>(image.scanLine(y))[x] & 0xFFFFFF;
  return p;
}
int Channel(uint32_t rgb, int c) { return int(rgb >> (16 - 8 * c) & 0xFF); }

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

// The plates of a Photoshop file as MuPDF writes them (mutool draw -c cmyk): the four process
// channels and the spot channels named in the image resources, 8 bits, raw or PackBits rows;
// each stored with 0 for full ink. Every length is checked against the file; a file it cannot
// read gives no plates.
std::map<std::string, Plate> ReadPsd(const std::string& path) {
  std::map<std::string, Plate> plates;
  std::ifstream in(path, std::ios::binary);
  const std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 0;
  auto need = [&](size_t n) { return at <= d.size() && d.size() - at >= n; };
  auto u16 = [&]() {
    const uint32_t v = uint32_t(uint8_t(d[at])) << 8 | uint8_t(d[at + 1]);
    at += 2;
    return v;
  };
  auto u32 = [&]() {
    const uint32_t v = u16() << 16;
    return v | u16();
  };
  if (!need(26) || d.compare(0, 4, "8BPS") != 0) return plates;
  at = 12;
  const uint32_t channels = u16(), height = u32(), width = u32(), depth = u16(), mode = u16();
  if (depth != 8 || mode != 4 || channels < 4 || channels > 64 || width == 0 || height == 0 || width > 20000 ||
      height > 20000)
    return plates;
  std::vector<std::string> names = {"Cyan", "Magenta", "Yellow", "Black"};
  if (!need(4)) return plates;
  const uint32_t colourMode = u32();
  if (!need(colourMode)) return plates;
  at += colourMode;
  if (!need(4)) return plates;
  const uint32_t resources = u32();
  if (!need(resources)) return plates;
  const size_t end = at + resources;
  while (at + 12 <= end) {
    if (d.compare(at, 4, "8BIM") != 0) break;
    at += 4;
    const uint32_t id = u16();
    const size_t nameLength = uint8_t(d[at]);
    at += (nameLength + 2) & ~size_t(1);
    if (at + 4 > end) break;
    const uint32_t size = u32();
    if (size > end - at) break;
    if (id == 0x03EE)
      for (size_t p = at; p < at + size;) {
        const size_t n = uint8_t(d[p]);
        if (n > at + size - p - 1) break;
        names.push_back(d.substr(p + 1, n));
        p += 1 + n;
      }
    at += (size + 1) & ~size_t(1);
  }
  at = end;
  if (!need(4)) return plates;
  const uint32_t layers = u32();
  if (!need(layers)) return plates;
  at += layers;
  if (!need(2)) return plates;
  const uint32_t compression = u16();
  const size_t plane = size_t(width) * height;
  std::vector<std::vector<uint8_t>> data(channels, std::vector<uint8_t>(plane));
  if (compression == 0) {
    if (!need(plane * channels)) return plates;
    for (uint32_t c = 0; c < channels; ++c, at += plane) std::copy_n(d.data() + at, plane, data[c].begin());
  } else if (compression == 1) {
    if (!need(size_t(2) * channels * height)) return plates;
    std::vector<uint32_t> counts(size_t(channels) * height);
    for (uint32_t& n : counts) n = u16();
    for (uint32_t c = 0; c < channels; ++c)
      for (uint32_t y = 0; y < height; ++y) {
        const uint32_t n = counts[size_t(c) * height + y];
        if (!need(n)) return plates;
        const size_t rowEnd = at + n;
        uint8_t* row = data[c].data() + size_t(y) * width;
        size_t x = 0;
        while (at < rowEnd && x < width) {
          const int h = int8_t(d[at++]);
          if (h >= 0) {
            for (int i = 0; i <= h && at < rowEnd && x < width; ++i) row[x++] = uint8_t(d[at++]);
          } else if (h != -128 && at < rowEnd) {
            const uint8_t v = uint8_t(d[at++]);
            for (int i = 0; i < 1 - h && x < width; ++i) row[x++] = v;
          }
        }
        at = rowEnd;
      }
  } else {
    return plates;
  }
  for (uint32_t c = 0; c < channels && c < names.size(); ++c) {
    Plate& p = plates[names[c]];
    p.width = int(width);
    p.height = int(height);
    p.ink.resize(plane);
    for (size_t i = 0; i < plane; ++i) p.ink[i] = 255 - data[c][i];
  }
  return plates;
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

  // The composite of mode 0 against Ghostscript's RGB page of the same scene (relative
  // colorimetric, as the preview): paper white; the process rectangle through the same press
  // profile and the spot (ours by the host's display colour of its ink, Ghostscript's by its
  // alternate CMYK through the press profile) in the same red. The colour strategy's solid red
  // comes out more saturated than lcms2's reading of the profile (235, 0, 0 against 237, 28,
  // 36), hence the width of the band. The page was white before the multi-ink conversion could
  // make an ink of a device colour.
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
  RunCommand("/usr/bin/python3 " + Quote(QX_TWIN_PDF_SCRIPT) + " " + Quote(folder + "/twin.json") + " " +
                 Quote(folder + "/twin.pdf") + " 2>&1",
             &status);
  ASSERT_EQ(status, 0) << "reportlab could not write the twin";

  std::string command = "QX_COMMON_DOCUMENTS=" + Quote(folder + "/common") + " ASAN_OPTIONS=detect_leaks=0 " +
                        Quote(QX_HOSTSIM) + " preview";
  for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_TINTDESK_MODULE, QX_PEERLIN_MODULE})
    command += " --plugin " + Quote(module);
  command += " --folder 4=" + Quote(folder) + " --folder 24=" + Quote(folder) + " --scene " +
             Quote(folder + "/scene.json") + " --out " + Quote(out) + " --ppmm " + std::to_string(kPpi / 25.4);
  const std::string lines = RunCommand(command + " 2>&1", &status);
  ASSERT_EQ(status, 0) << lines;
  EXPECT_NE(lines.find("session state 1"), std::string::npos) << lines;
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
}

}  // namespace
