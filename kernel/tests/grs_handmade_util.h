// The frame of hand-made native files for the kernel's tests, written by the writer's record
// calls: the file with its info record, a small colour table of one spot ink and one or two
// paints, and a page holding one filled square. In an unnamed namespace like grs_test_util.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "document/grsapi.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "libgro/gro_icoltable.h"

namespace {

// A file of the given format version whose writer was of base version 500.
inline void HandMade(const std::string& path, int version, const std::function<void()>& body) {
  ASSERT_EQ(grs_create(path.c_str(), version < 300 ? 4 : 5, 0, 0, kGRS_GenIdent), 1);
  grs_set_size(200, 100);
  grs_open(kGRS_INFO, 3, 500, version, 0);
  grs_close(kGRS_INFO);
  body();
  ASSERT_EQ(grs_end(), 1);
}

// The colour tables begun and their ink list: one spot ink (code 1), colour 1 at 100 % of it.
// The table entry names the ink `entry` with display colour r, g, b; its ink section names it
// `section` (the entry's name when null).
inline void HandInkList(const char* entry = "Hand Ink", const char* section = nullptr, int r = 0, int g = 0,
                        int b = 0) {
  grs_begin_colour_tables();
  grs_open(kGRS_INK_LIST, 0);
  gro_define_ink(1, 3, -1, entry, 1, r, g, b);
  grs_open(kGRS_INK, 2, 1, 1);
  grs_put_string(section ? section : entry);
  grs_field(208, 5, 3, 0, 10000, 5000, 0);
  grs_close(kGRS_INK);
  const GRO_ColourPair full{1, 10000};
  gro_define_colour(1, &full, 1);
  grs_close(kGRS_INK_LIST);
}

// One spot ink (code 1) and paint 2 at 40 % of it; with full_paint, also paint 3 at 100 %.
inline void InksAndPaints(bool full_paint = true) {
  HandInkList();
  const GRO_ColourPair full{1, 10000};
  grs_open(kGRS_PAINT_LIST, 0);
  const GRO_ColourPair part{1, 4000};
  gro_define_colour(2, &part, 1);
  grs_open(kGRS_SOLID_PAINT, 5, 2, 0, -1, 1, 0);
  grs_field(10, 1, 2);
  grs_close(kGRS_SOLID_PAINT);
  if (full_paint) {
    gro_define_colour(3, &full, 1);
    grs_open(kGRS_SOLID_PAINT, 5, 3, 0, -1, 1, 0);
    grs_field(10, 1, 3);
    grs_close(kGRS_SOLID_PAINT);
  }
  grs_close(kGRS_PAINT_LIST);
}

// A page with a layer holding one contour object (a closed vector square) whose fill (or the
// attribute given) holds what inside_fill writes.
inline void PageWithFill(const std::function<void()>& inside_fill, int attribute = kGRS_FILL_ATTRIBUTE) {
  grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
  grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
  grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
  grs_open(kGRS_CONTOUR_OBJECT, 1, 0);
  const int32_t head[2] = {4, 0};
  grs_cntr_field(30, 2, head);
  grs_cntr_moveto(0, 10);
  grs_cntr_lineto(0, 0);
  grs_cntr_lineto(10, 0);
  grs_cntr_lineto(10, 10);
  grs_cntr_closepath();
  grs_open(attribute, 0);
  inside_fill();
  grs_close(attribute);
  grs_close(kGRS_CONTOUR_OBJECT);
  grs_close(kGRS_LAYER_OBJECT);
  grs_close(kGRS_PAGE_OBJECT);
  grs_close(kGRS_DOCUMENT_OBJECT);
}

}  // namespace
