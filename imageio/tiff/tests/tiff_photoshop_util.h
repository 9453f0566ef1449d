// Helpers of tests that write TIFF files with Photoshop image resources (the TIFF module's and
// the image-file producer's): resource blocks, counted names, channel display information, a
// rectangular path and a CMYK file with two spot channels and a clipping path.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tiff_test_util.h"
#include "../../tests/photoshop_resource_writer.h"

namespace tifftest {

using psdtest::Be16;
using psdtest::Be32;
using psdtest::Resource;

inline std::vector<std::uint8_t> Counted(const std::string& s) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(s.size())};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

// Display information of one channel: colour space, four components, opacity, kind, padding.
inline void Display(std::vector<std::uint8_t>& out, std::uint16_t space, std::initializer_list<std::uint16_t> c,
                    std::uint8_t kind) {
  Be16(out, space);
  for (std::uint16_t v : c) Be16(out, v);
  Be16(out, 100);
  out.push_back(kind);
  out.push_back(0);
}

// A rectangular closed path of four knots (fractions of the image, vertical first, 8.24).
inline std::vector<std::uint8_t> RectanglePath() {
  std::vector<std::uint8_t> p;
  auto record = [&](std::uint16_t selector, std::vector<std::uint32_t> words) {
    Be16(p, selector);
    for (std::uint32_t w : words) Be32(p, w);
    while (p.size() % 26) p.push_back(0);
  };
  record(6, {});                                         // path fill rule
  record(0, {4u << 16});                                 // closed subpath of four knots
  const std::uint32_t lo = 0x00400000, hi = 0x00C00000;  // 0.25 and 0.75
  const std::uint32_t corners[4][2] = {{lo, lo}, {lo, hi}, {hi, hi}, {hi, lo}};
  for (const auto& k : corners) record(1, {k[0], k[1], k[0], k[1], k[0], k[1]});
  return p;
}

// CMYK with two unspecified extra samples, LZW-coded, with Photoshop resources: resolution 200
// pixels per inch, the two channels "Spot A" (RGB display colour) and "Spot B" (CMYK), a path
// "Outline" that is also the clipping path, and a second path "Inner". Without `extraSamples`
// the file does not list its two extra samples.
inline std::string WriteSpotFile(const std::string& name, Image& img, bool extraSamples = true) {
  img = MakeImage(29, 17, 6, 8, 5, 21);
  const std::string path = TmpDir() + "/" + name;
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 6);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::uint16_t extra[2] = {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNSPECIFIED};
  if (extraSamples) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 2, extra);
  std::vector<std::uint8_t> block, names = Counted("Spot A"), display, resolution, clip = Counted("Outline");
  const std::vector<std::uint8_t> b = Counted("Spot B");
  names.insert(names.end(), b.begin(), b.end());
  Display(display, 0, {65535, 0, 32768, 0}, 2);
  Display(display, 2, {65535, 13107, 65535, 0}, 2);
  Be32(resolution, 200u << 16);
  Be16(resolution, 1);
  Be16(resolution, 2);
  Be32(resolution, 200u << 16);
  Be16(resolution, 1);
  Be16(resolution, 2);
  clip.insert(clip.end(), {0, 1});
  Resource(block, 1005, "", resolution);
  Resource(block, 1006, "", names);
  Resource(block, 1007, "", display);
  Resource(block, 2000, "Outline", RectanglePath());
  Resource(block, 2001, "Inner", RectanglePath());
  Resource(block, 2999, "", clip);
  TIFFSetField(t, TIFFTAG_PHOTOSHOP, static_cast<std::uint32_t>(block.size()), block.data());
  for (std::uint32_t y = 0; y < img.height; ++y) TIFFWriteScanline(t, img.rows.data() + y * img.RowBytes(), y, 0);
  TIFFClose(t);
  return path;
}

}  // namespace tifftest
