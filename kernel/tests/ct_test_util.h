// Helpers of the tests that write or read native CT images: every row of a CT file through the
// CT file manager, the kernel's own CT output of an object, a small native file left open with
// one image of its own (internal images written next go after it), and a one-plane CT file of
// one value. In an unnamed namespace like
// the kernel tests' other helpers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/ct_out.h"
#include "libgro/ctlp.h"
#include "libgro/ctmgr.h"
#include "libgro/grofio.h"

namespace {

// Every row of the file: planes x columns bytes each (and room for a mask plane).
inline std::vector<std::vector<std::uint8_t>> CtRows(const std::string& path, int* columns = nullptr) {
  std::vector<std::vector<std::uint8_t>> out;
  CTM_FILE* f = CTM_open(path.c_str());
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  int rows = 0, cols = 0, planes = 0, orientation = 0;
  CTM_get_size(f, &rows, &cols, nullptr, nullptr, nullptr);
  CTM_get_planes(f, &planes, &orientation);
  if (columns) *columns = cols;
  for (int r = 0; r < rows; ++r) {
    std::vector<std::uint8_t> row(std::size_t(std::max(planes, 1) + 1) * std::size_t(cols));
    if (!CTM_read_line(f, row.data())) break;
    out.push_back(row);
  }
  CTM_close(&f);
  return out;
}

// The rows of the kernel's own CT output of the object (for the attribute, or the whole object
// with none) written to path over the box in the separations given, at the resolution.
inline std::vector<std::vector<std::uint8_t>> KernelCtRows(const std::string& path, OBJ* object, ATTR* attribute,
                                                           PTRA* inks, LWQ_FBox box, double resolution) {
  CTOUT_init();
  CTOUT_set_inks(inks);
  CTOUT_set_alpha(0);
  CTOUT_set_resolution(resolution);
  CTOUT_set_area(&box);
  EXPECT_EQ(CTOUT_write_object(path.c_str(), object, attribute), 0);
  CTOUT_end();
  return CtRows(path);
}

// A native CT file of one row of three samples, left open: the caller closes it (ct_lp_close).
inline void OpenSmallNativeFile(const std::string& path) {
  ASSERT_EQ(ct_lp_openw(path.c_str(), 3, 8, 1, 0), 2);
  gro_set_header_key("NROWS", 1);
  gro_set_header_key("NCOLS", 3);
  gro_set_header_key("LEVEL", 0);
  gro_set_header_key("COLORS", 1);
  const std::uint8_t first[3] = {1, 2, 3};
  ASSERT_EQ(ct_lp_write_line(first, 3), 0);
}

// A one-plane CT file of columns x rows samples of one value, with its units and sizes.
inline void WriteFlatCt(const std::string& path, int columns, int rows, int units, int vsize, int hsize,
                        std::uint8_t value) {
  ASSERT_EQ(ct_lp_openw(path.c_str(), columns, 8, 1, 0), 2);
  gro_set_header_key("NROWS", rows);
  gro_set_header_key("NCOLS", columns);
  gro_set_header_key("LEVEL", 0);
  gro_set_header_key("COLORS", 1);
  gro_set_header_key("GUPI", units);
  gro_set_header_key("VSIZE", vsize);
  gro_set_header_key("HSIZE", hsize);
  const std::vector<std::uint8_t> line(std::size_t(columns), value);
  for (int y = 0; y < rows; ++y) ASSERT_EQ(ct_lp_write_line(line.data(), columns), 0);
  ASSERT_EQ(ct_lp_close(), 0);
}

}  // namespace
