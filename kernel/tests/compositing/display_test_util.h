// Helpers of the display-image and display-cache tests: the test picture, a multi-ink CT file
// with its stored preview, and a pixel of an RGB display image. In an unnamed namespace like the
// kernel tests' other shared helpers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "compositing/ict.h"
#include "libgro/ctmgr.h"
#include "placed_test_util.h"

namespace {

// A source pixel of the test pictures: smooth in one direction, stepped in the other, so that a
// wrong step or an exchanged axis shows.
inline std::uint8_t Sample(int plane, int row, int column) {
  return static_cast<std::uint8_t>((row * 7 + column * 3 + plane * 50 + (row / 5) * 11) & 255);
}

// A multi-ink CT file of the four process inks with its preview at ppmm pixels a millimetre
// stored beside the image; rows x columns pixels at ppi pixels an inch.
inline std::string WriteCtWithPreview(const std::string& path, int rows, int columns, double ppi, double preview_ppmm) {
  const int units = 2540;  // units per inch
  const int vsize = static_cast<int>(std::lround(rows / ppi * units)),
            hsize = static_cast<int>(std::lround(columns / ppi * units));
  CTM_FILE* f = CTM_create(path.c_str(), rows, columns, vsize, hsize, units, 1, 4);
  EXPECT_NE(f, nullptr);
  if (!f) return path;
  const char* names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int i = 0; i < 4; ++i) CTM_set_ink(f, i, Process(names[i]));
  EXPECT_EQ(CTM_set_preview(f, preview_ppmm), 1);
  std::vector<std::uint8_t> planes(static_cast<std::size_t>(4 * columns));
  for (int y = 0; y < rows; ++y) {
    for (int p = 0; p < 4; ++p)
      for (int x = 0; x < columns; ++x) planes[static_cast<std::size_t>(p * columns + x)] = Sample(p, y, x);
    EXPECT_NE(CTM_write_line(f, planes.data()), nullptr);
  }
  EXPECT_EQ(CTM_close_writer(f), 1);
  return path;
}

// The pixel (row, column) of an RGB display as alpha, red, green, blue.
inline std::uint32_t Pixel(ICT_Image* image, int row, int column) {
  std::vector<std::uint8_t> p(4, 0);
  for (int i = 0; i < 4; ++i) {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(ICT_get_width(image)));
    EXPECT_TRUE(ICT_get_byte_line(image, row, i + 1, ICT_is_premultiplied(image), line.data()));
    p[static_cast<std::size_t>(i)] = line[static_cast<std::size_t>(column)];
  }
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

}  // namespace
