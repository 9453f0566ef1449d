// What the preview road's tests share: running a command, the viewer's grey PNGs, Ghostscript's
// tiffsep plates and MuPDF's Photoshop plates read as ink amounts, the process book of
// Ghostscript's press profile in the road's colour data, and the comparison of two plates.
#pragma once

#include <lcms2.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tcms_base.h"
#include "tidb_base.h"

namespace {

// Runs a command; its standard output, and its exit status in status.
inline std::string RunCommand(const std::string& command, int* status) {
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

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

constexpr const char* kPressProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The colour database's book "process" as a press's: the four inks of Ghostscript's CMYK press
// profile at full strength in CIELAB (lcms2's reading), in place of the test data's group of
// that name, so that the process inks print through the press process ("crom_offs").
inline void MakeProcessBook(const std::string& root) {
  std::filesystem::remove_all(root + "/r/idb/process");
  // The library opened on this root alone (the root of an earlier call closed with it).
  while (TCMS_IsInitialized()) TCMS_Exit();
  ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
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
  while (TCMS_IsInitialized()) TCMS_Exit();
}

// An RGB PNG as 0xRRGGBB per pixel.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t At(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};
inline Picture ReadRgb(const std::string& path) {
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
inline int Channel(uint32_t rgb, int c) { return int(rgb >> (16 - 8 * c) & 0xFF); }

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

// The kernel's own coverage of each separation ("QD Quor Suite" slot 6) by ink name, from the
// lines "separation I of N, NAME: X % of the page (FILE); the kernel measures Y %" of
// "hostsim preview --verbose".
inline std::map<std::string, double> MeasuredCoverage(const std::string& lines) {
  std::map<std::string, double> measured;
  const std::string head = "separation ", mid = " % of the page (", tail = "; the kernel measures ";
  for (size_t at = lines.find(head); at != std::string::npos; at = lines.find(head, at + 1)) {
    if (at > 0 && lines[at - 1] != '\n') continue;
    const size_t end = lines.find('\n', at);
    const std::string line = lines.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const size_t comma = line.find(", "), c = line.rfind(mid), m = line.rfind(tail);
    if (comma == std::string::npos || c == std::string::npos || m == std::string::npos || m < c || comma > c) continue;
    const size_t colon = line.rfind(": ", c);
    if (colon == std::string::npos || colon < comma) continue;
    measured[line.substr(comma + 2, colon - comma - 2)] = std::atof(line.c_str() + m + tail.size());
  }
  return measured;
}

// A grey PNG of the viewer's preview: ink dark.
inline Plate ReadPng(const std::string& path) {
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
inline Plate ReadTiff(const std::string& path) {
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
inline std::map<std::string, Plate> ReadPsd(const std::string& path) {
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

// Pixels whose ink differs by more than 8 levels, counting only those that are not next to an
// edge of the peer's own plate; and the mean difference over all pixels not next to such an edge.
struct Difference {
  double differing = 0;  // share of all pixels
  int awayFromEdges = 0;
  double meanAwayFromEdges = 0;  // levels
};
inline Difference Compare(const Plate& ours, const Plate& peer) {
  Difference d;
  const int w = std::min(ours.width, peer.width), h = std::min(ours.height, peer.height);
  int count = 0;
  double sum = 0;
  long inner = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int diff = std::abs(ours.At(x, y) - peer.At(x, y));
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy)
        for (int dx = -1; dx <= 1 && !edge; ++dx) {
          const int xx = x + dx, yy = y + dy;
          if (xx < 0 || yy < 0 || xx >= peer.width || yy >= peer.height) continue;
          edge = std::abs(peer.At(xx, yy) - peer.At(x, y)) > 8;
        }
      if (!edge) {
        sum += diff;
        ++inner;
      }
      if (diff <= 8) continue;
      ++count;
      if (!edge) ++d.awayFromEdges;
    }
  d.differing = double(count) / double(std::max(1, w * h));
  d.meanAwayFromEdges = inner ? sum / double(inner) : 0;
  return d;
}

// The screen of the road's colour data ("calibrator": sRGB.icc of colord-data).
constexpr const char* kScreenProfile = "/usr/share/color/icc/colord/sRGB.icc";

// The composite of "hostsim preview" (composite.png in out) against lcms2's transform of its own
// four process plates (sep-00 to sep-03) through the press profile to the screen, relative
// colorimetric, on the pixels where no other plate has ink: the mean and the largest difference
// of a channel, and the share of pixels more than 3 levels apart.
struct CompositeDifference {
  int pixels = 0;
  double mean = 0, beyond3 = 0;
  int worst = 0;
  std::string worstAt;
};
inline CompositeDifference CompositeAgainstLcms2(const std::string& out, cmsUInt32Number flags = 0) {
  CompositeDifference r;
  std::vector<Plate> process, others;
  const char* const names[] = {"sep-00-Cyan.png", "sep-01-Magenta.png", "sep-02-Yellow.png", "sep-03-Black.png"};
  for (const char* n : names) process.push_back(ReadPng(out + "/" + n));
  for (const auto& e : std::filesystem::directory_iterator(out)) {
    const std::string n = e.path().filename().string();
    if (n.rfind("sep-", 0) == 0 && std::find(std::begin(names), std::end(names), n) == std::end(names))
      others.push_back(ReadPng(e.path().string()));
  }
  const Picture composite = ReadRgb(out + "/composite.png");
  for (const Plate& p : process)
    if (p.width != composite.width || p.height != composite.height) return r;
  cmsHPROFILE cmyk = cmsOpenProfileFromFile(kPressProfile, "r");
  cmsHPROFILE screen = cmsOpenProfileFromFile(kScreenProfile, "r");
  cmsHTRANSFORM xf =
      cmyk && screen ? cmsCreateTransform(cmyk, TYPE_CMYK_8, screen, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, flags)
                     : nullptr;
  double sum = 0;
  int beyond = 0;
  for (int y = 0; xf && y < composite.height; ++y)
    for (int x = 0; x < composite.width; ++x) {
      bool spot = false;
      for (const Plate& o : others) spot = spot || (o.width == composite.width && o.At(x, y) != 0);
      if (spot) continue;
      const uint8_t in[4] = {uint8_t(process[0].At(x, y)), uint8_t(process[1].At(x, y)), uint8_t(process[2].At(x, y)),
                             uint8_t(process[3].At(x, y))};
      uint8_t rgb[3];
      cmsDoTransform(xf, in, rgb, 1);
      int d = 0;
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(rgb[c]) - Channel(composite.At(x, y), c)));
      ++r.pixels;
      sum += d;
      if (d > 3) ++beyond;
      if (d > r.worst) {
        r.worst = d;
        char at[160];
        std::snprintf(at, sizeof at, "(%d, %d): CMYK %d %d %d %d, ours %06x, lcms2 %02x%02x%02x", x, y, in[0], in[1],
                      in[2], in[3], composite.At(x, y), rgb[0], rgb[1], rgb[2]);
        r.worstAt = at;
      }
    }
  if (xf) cmsDeleteTransform(xf);
  if (screen) cmsCloseProfile(screen);
  if (cmyk) cmsCloseProfile(cmyk);
  if (r.pixels > 0) {
    r.mean = sum / r.pixels;
    r.beyond3 = double(beyond) / r.pixels;
  }
  return r;
}

// The composite within 3 levels of lcms2's transform of its plates: on average well within, at
// most 1.5 % of the pixels beyond, none far off. Those beyond lie where the press's colours
// leave the screen's gamut: both tables hold the transform clipped to the screen at their
// nodes, and between nodes they interpolate that clipped surface, each off the exact transform
// by up to 15 levels there (lcms2's own table against lcms2 without it). The press-to-screen
// link is a table of four inputs with 16 nodes each (node at every 17 levels); lcms2 makes 17
// for a CMYK input (one every 15.94 levels): the nodes lie elsewhere, so the interpolations of
// the clipped surface part by up to 11 levels.
//
// Hence the second comparison, like with like: lcms2 with a table of 16 nodes, as the link's.
// What is left is the interpolation inside a cell: the link splits the four-dimensional cell
// into 24 simplices along its main diagonal and holds its nodes and weights in bytes, lcms2
// interpolates the magenta, yellow and black in tetrahedra and the cyan linearly between two
// of them, on 16-bit nodes. Where the surface is clipped inside a cell the two part by a few
// levels: on the pages checked here by up to 5, on at most 0.5 % of the pixels (the demo's
// scene extended: 0.06 % beyond 3; an image of a cyan and magenta gradient over 20 % black:
// 0.4 %). Smooth ramps through that corner can part further (a Coons mesh of cyan and magenta
// over 10 % black: red 43 for lcms2's 36 at C 180 M 25 K 27, 0.5 % of its pixels beyond 3).
inline void ExpectCompositeMatchesLcms2(const std::string& out, const std::string& lines) {
  const CompositeDifference d = CompositeAgainstLcms2(out);
  ASSERT_GT(d.pixels, 0) << "no composite pixel without spot ink to compare\n" << lines;
  EXPECT_LE(d.mean, 1.0) << d.worstAt;
  EXPECT_LE(d.beyond3, 0.015) << d.worstAt;
  EXPECT_LE(d.worst, 16) << d.worstAt;
  const CompositeDifference same = CompositeAgainstLcms2(out, cmsFLAGS_GRIDPOINTS(16));
  EXPECT_LE(same.mean, 1.0) << "against lcms2's table of 16 nodes: " << same.worstAt;
  EXPECT_LE(same.beyond3, 0.005) << "against lcms2's table of 16 nodes: " << same.worstAt;
  EXPECT_LE(same.worst, 5) << "against lcms2's table of 16 nodes: " << same.worstAt;
}

}  // namespace

namespace {

// The mean ink difference of two plates over the pixels that are not next to an edge of the
// peer's own plate (a neighbour more than 8 levels away).
inline double MeanDifferenceAwayFromEdges(const Plate& ours, const Plate& peer) {
  const int w = std::min(ours.width, peer.width), h = std::min(ours.height, peer.height);
  double sum = 0;
  long count = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy)
        for (int dx = -1; dx <= 1 && !edge; ++dx) {
          const int xx = x + dx, yy = y + dy;
          if (xx < 0 || yy < 0 || xx >= peer.width || yy >= peer.height) continue;
          edge = std::abs(peer.At(xx, yy) - peer.At(x, y)) > 8;
        }
      if (edge) continue;
      sum += std::abs(ours.At(x, y) - peer.At(x, y));
      ++count;
    }
  return count ? sum / double(count) : 0;
}

// A PDF page through the preview road: "hostsim preview --job PDF" with the real plug-ins into
// folder/out at ppi pixels per inch; the viewer's plates by ink name, hostsim's lines (with the
// kernel's measured coverage) in lines. The folder is a viewer test folder (viewer_test_folder.h)
// whose colour database holds the press's process book.
inline void PreviewPdfPlates(const std::string& folder, const std::string& pdf, double ppi,
                             std::map<std::string, Plate>& plates, std::string& lines) {
  namespace fs = std::filesystem;
  const std::string out = folder + "/out";
  fs::remove_all(out);
  fs::create_directories(out);
  for (const char* sub : {"Cmap", "Font", "Unicode"})
    fs::create_directories(folder + "/dat/pdf/pdflib/Resource/" + sub);
  std::string command = "QX_COMMON_DOCUMENTS=" + Quote(folder + "/common") + " QX_DAT=" + Quote(folder + "/dat") +
                        " ASAN_OPTIONS=detect_leaks=0 " + Quote(QX_HOSTSIM) + " preview";
  for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_TINTDESK_MODULE, QX_PEERLIN_MODULE})
    command += " --plugin " + Quote(module);
  command += " --folder 4=" + Quote(folder) + " --folder 24=" + Quote(folder) + " --job " + Quote(pdf) + " --out " +
             Quote(out) + " --ppmm " + std::to_string(ppi / 25.4) + " --verbose";
  int status = 0;
  lines = RunCommand(command + " 2>&1", &status);
  EXPECT_EQ(status, 0) << lines;
  EXPECT_NE(lines.find("kernel: job open result 1"), std::string::npos) << lines;
  for (const auto& e : fs::directory_iterator(out)) {
    const std::string n = e.path().filename().string();
    if (n.rfind("sep-", 0) != 0 || n.size() < 12) continue;
    std::string ink = n.substr(7, n.size() - 11);
    for (char& c : ink)
      if (c == '_') c = ' ';
    plates[ink] = ReadPng(e.path().string());
  }
}

// The peers' plates of a PDF page at ppi without antialiasing, written below dir: Ghostscript's
// tiffsep (crop box) and MuPDF's separations.
inline void PeerPdfPlates(const std::string& pdf, const std::string& dir, double ppi,
                          const std::vector<std::string>& inks, std::map<std::string, Plate>& tiffsep,
                          std::map<std::string, Plate>& mupdf) {
  std::filesystem::create_directories(dir);
  const std::string r = std::to_string(int(ppi));
  int status = 0;
  const std::string gs =
      RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r" + r +
                     " -dGraphicsAlphaBits=1 -dTextAlphaBits=1 -dUseCropBox -sOutputFile=" + Quote(dir + "/p.tif") +
                     " " + Quote(pdf) + " 2>&1",
                 &status);
  EXPECT_EQ(status, 0) << gs;
  for (const std::string& ink : inks) tiffsep[ink] = ReadTiff(dir + "/p(" + ink + ").tif");
  const std::string mu = RunCommand(
      "mutool draw -q -r " + r + " -A 0 -O 2 -c cmyk -o " + Quote(dir + "/m.psd") + " " + Quote(pdf) + " 2>&1",
      &status);
  EXPECT_EQ(status, 0) << mu;
  mupdf = ReadPsd(dir + "/m.psd");
}

}  // namespace
