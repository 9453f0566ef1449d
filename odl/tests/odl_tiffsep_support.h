// Ghostscript's tiffsep device as a peer: a PostScript or PDF file rendered into one TIFF file per
// ink, read back with libtiff as planes of ink amounts (255 full ink, top row first).
#pragma once

#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace odltest {

inline bool HaveGhostscript() { return std::system("gs --version > /dev/null 2>&1") == 0; }

struct TiffsepPlates {
  uint32_t width = 0, height = 0;
  std::vector<std::vector<uint8_t>> planes;  // one per name asked for; empty when rendering failed
};

// The plates `names` of the first page of `input` rendered at `dpi` with antialiasing off.
inline TiffsepPlates RenderTiffsep(const std::string& input, int dpi, const std::vector<std::string>& names) {
  TiffsepPlates plates;
  const std::string folder = std::string(QX_TEST_TMP_DIR) + "/tiffsep-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::string out = folder + "/out.tif";
  const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -dFirstPage=1 -dLastPage=1 -sDEVICE=tiffsep -r" +
                              std::to_string(dpi) + " -dGraphicsAlphaBits=1 -dTextAlphaBits=1 -sOutputFile='" + out +
                              "' '" + input + "' > /dev/null 2>&1";
  if (std::system(command.c_str()) == 0) {
    for (const std::string& name : names) {
      TIFF* tif = TIFFOpen((folder + "/out(" + name + ").tif").c_str(), "r");
      if (!tif) {
        plates.planes.clear();
        break;
      }
      uint32_t width = 0, height = 0;
      TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
      TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
      plates.width = width;
      plates.height = height;
      std::vector<uint8_t> plane(size_t(width) * height, 0);
      std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
      for (uint32_t r = 0; r < height; ++r) {
        if (TIFFReadScanline(tif, line.data(), r, 0) != 1) break;
        for (uint32_t x = 0; x < width && x < line.size(); ++x)
          plane[size_t(r) * width + x] = static_cast<uint8_t>(255 - line[x]);
      }
      TIFFClose(tif);
      plates.planes.push_back(std::move(plane));
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return plates;
}

}  // namespace odltest
