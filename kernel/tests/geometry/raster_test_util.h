// Helpers of the raster tests: CT files written by the CT file manager (with their orientation
// bits set in the header afterwards), line-work files by the one-bit writer, tiled CT files by
// the tiled library's test writer with the CT header fields the kernel reads, and the
// orientation mapping of rows written in file orientation.
//
// In an unnamed namespace like the kernel tests' other shared helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../../../imageio/ctd/tests/ctd_test_writer.h"
#include "compositing/ict.h"
#include "geometry/lpbit.h"
#include "libgro/ctmgr.h"

namespace {

using Bytes = std::vector<uint8_t>;

inline Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void PutFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void Put32At(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put16At(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline uint16_t OrientationFlags(int code) {
  return static_cast<uint16_t>(((code & 1) ? 0x1000 : 0) | ((code & 2) ? 0x2000 : 0) | ((code & 4) ? 0x4000 : 0));
}

// Where sample k of file line `line` lands in the page image of H rows and W columns for the
// orientation code: the rule the internal image's line writers apply.
struct Landing {
  int row, column;
};
inline Landing Land(int code, int line, int k, int H, int W) {
  switch (code) {
    case 1:
      return {H - 1 - k, line};
    case 2:
      return {H - 1 - line, W - 1 - k};
    case 3:
      return {k, W - 1 - line};
    case 4:
      return {line, W - 1 - k};
    case 5:
      return {H - 1 - k, W - 1 - line};
    case 6:
      return {H - 1 - line, k};
    case 7:
      return {k, line};
    default:
      return {line, k};
  }
}

inline uint32_t Rand(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

// A CT file of `planes` planar rows (level 0 one plane, 4 CMYK, 0x14 CMYK with a mask) written by
// the CT file manager, its orientation bits set afterwards. `rows` rows of planes x cols bytes.
inline void WriteCt(const std::string& path, int level, int colours, const std::vector<Bytes>& rows, int cols,
                    int vsize, int hsize, int units, int code = 0) {
  CTM_FILE* f = CTM_create(path.c_str(), static_cast<int>(rows.size()), cols, vsize, hsize, units, level, colours);
  ASSERT_NE(f, nullptr);
  for (const Bytes& r : rows) ASSERT_NE(CTM_write_line(f, r.data()), nullptr);
  ASSERT_EQ(CTM_close_writer(f), 1);
  if (code) {
    Bytes b = FileBytes(path);
    Put16At(b, 8, (b[8] | b[9] << 8) | OrientationFlags(code));
    PutFileBytes(path, b);
  }
}

// A line-work file of the rows (each (cols + 7) / 8 bytes) by the one-bit writer.
inline void WriteLp(const std::string& path, const std::vector<Bytes>& rows, int cols, int vsize, int hsize, int units,
                    int code = 0) {
  LPBIT_writer* w = LPBIT_create_file(path.c_str(), static_cast<int>(rows.size()), cols, vsize, hsize, units);
  ASSERT_NE(w, nullptr);
  LPBIT_set_orientation(w, code);
  for (const Bytes& r : rows) ASSERT_NE(LPBIT_write_row(w, r.data()), nullptr);
  ASSERT_EQ(LPBIT_close_writer(&w), 1);
}

inline std::vector<Bytes> RandomRows(int rows, int bytes, uint32_t seed) {
  std::vector<Bytes> out(static_cast<size_t>(rows), Bytes(static_cast<size_t>(bytes)));
  for (Bytes& r : out)
    for (uint8_t& v : r) v = static_cast<uint8_t>(Rand(seed));
  return out;
}

// The tiled test writer's file with the CT header fields of the whole image: LEVEL, GUPI, VSIZE,
// HSIZE, NROWS, NCOLS (the tiled image header keeps its own).
inline Bytes TiledCt(const ctdtest::Written& w, int level, int units, int vsize, int hsize, int rows, int cols) {
  Bytes f = w.file;
  Put16At(f, 4, static_cast<uint32_t>(level));
  Put32At(f, 16, static_cast<uint32_t>(units));
  Put32At(f, 24, static_cast<uint32_t>(vsize));
  Put32At(f, 28, static_cast<uint32_t>(hsize));
  Put32At(f, 32, static_cast<uint32_t>(rows));
  Put32At(f, 36, static_cast<uint32_t>(cols));
  return f;
}

// The rows of one reduction as the writer made them, tile after tile (rows padded to 4 bytes).
inline Bytes ExpectedLevel(const ctdtest::Written& w, int reduction) {
  Bytes out;
  for (const Bytes& t : w.expected[reduction]) out.insert(out.end(), t.begin(), t.end());
  return out;
}

}  // namespace
