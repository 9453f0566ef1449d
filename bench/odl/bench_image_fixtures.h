// Fixtures shared by the benchmarks that push images through the graphics stream: a CMYK LZW
// TIFF written once per process, and a null consumer that takes every image as offered (the null
// consumer itself refuses images, so a producer would decode none).
#pragma once

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "odl/odl_nullclass.h"

namespace qxbench {

// Writes a width x height CMYK TIFF (8 bits, LZW, 16-row strips, 300 ppi) named `name` in
// $TMPDIR (or /tmp) and answers its path. The pixels are smooth gradients with some texture:
// what a scanned photograph compresses like.
inline std::string WriteCmykLzwTiff(const std::string& name, uint32_t width, uint32_t height) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return path;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16u);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<uint8_t> line(size_t{width} * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < 4; ++c)
        line[size_t{x} * 4 + c] = static_cast<uint8_t>((x / (c + 2) + y / (5 - c) + ((x * 31 + y * 17) & 7)) & 0xFF);
    TIFFWriteScanline(t, line.data(), y, 0);
  }
  TIFFClose(t);
  return path;
}

// Accepts every image as it is offered and counts the bytes of its rows.
class TakingImages : public ODL_TNull {
 public:
  using ODL_TNull::ODL_TNull;
  int32_t ObjectImage(uint32_t, const char*, int32_t, const double*, uint32_t, uint32_t, uint32_t,
                      const OfferedDataMode*, RequestedDataMode*, const ImageHints*) override {
    return ODL_AcceptImageAsIs;
  }
  void Binary(int64_t length, const void* data) override {
    bytes += length;
    benchmark::DoNotOptimize(data);
  }
  int64_t bytes = 0;
};

}  // namespace qxbench
