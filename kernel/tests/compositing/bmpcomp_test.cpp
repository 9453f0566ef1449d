// The bitmap compositor fed by the scan converter through the compositor context into byte,
// 16-bit and one-bit bitmaps and a plane buffer's plane: against the winding number per pixel
// centre under all eight rules, against Cairo filling the same paths with antialiasing off, the
// per-object selection, the save stack and the edge cases.
#include "compositing/bmpcomp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/compo.h"
#include "compositing/cvscan.h"
#include "compositing/mask.h"
#include "compositing/scan_test_util.h"
#include "compositing/visu.h"
#include "kernel_test_util.h"
#include "model/cmbobj.h"
#include "model/object.h"
#include "model/superclass.h"

namespace {

using namespace scantest;

class Bitmaps : public KernelTest {
 protected:
  void SetUp() override {
    CVSCAN_init();
    MASK_reset();
    COMPO_reset();
    BMPCOMP_reset();
  }
  // The renderer's binding of a bitmap: type 7 over its box.
  void Begin(LWQ_TBitmap* b) {
    BMPCOMP_begin(b);
    COMPO_set_window(b->firstRow, b->lastRow + 1, b->firstColumn, b->lastColumn + 1);
  }
};

TEST_F(Bitmaps, ScannedPolygonsIntoEveryKindAgainstTheWindingPerPixel) {
  std::mt19937 rng(7);
  const int y0 = -5, y1 = 50, x0 = 3, x1 = 72;
  LWQ_TBitmap* bytes = LWQ_BitmapNewBytes(y0, y1 - 1, x0, x1 - 1);
  LWQ_TBitmap* words = LWQ_BitmapNewWords(y0, y1 - 1, x0, x1 - 1);
  LWQ_TBitmap* bits = LWQ_BitmapNew(y0, y1 - 1, x0, x1 - 1);
  for (int round = 0; round < 32; ++round) {
    const Poly p = RandomPoly(rng, 1 + round % 3, 3 + round % 8, -15, 85);
    const int rule = round % 8;
    const int value = 1 + round * 7;
    LWQ_BitmapClear(bytes);
    LWQ_BitmapClear(words);
    LWQ_BitmapFill(bits, round % 2);  // odd rounds clear spans out of a full bitmap
    LWQ_TBitmap* targets[3] = {bytes, words, bits};
    for (LWQ_TBitmap* t : targets) {
      Begin(t);
      BMPCOMP_set_fill(t == bits ? 1 - round % 2 : value);
      Feed(p);
      COMPO_fill_path(rule);
      BMPCOMP_end();
    }
    int wrong = 0;
    for (int r = y0; r < y1; ++r)
      for (int c = x0; c < x1; ++c) {
        bool near = false;
        const bool inside = Inside(rule, Winding(p, c + 0.5, r + 0.5, 1e-9, &near));
        if (near) continue;
        const size_t i = size_t(r - y0) * size_t(bytes->rowBytes) + size_t(c - x0);
        const std::uint16_t word =
            reinterpret_cast<const std::uint16_t*>(words->data + size_t(r - y0) * size_t(words->rowBytes))[c - x0];
        if (bytes->data[i] != (inside ? (value & 255) : 0)) ++wrong;
        if (word != (inside ? value : 0)) ++wrong;
        if (LWQ_BitmapTestPixel(bits, r, c) != (inside ? 1 - round % 2 : round % 2)) ++wrong;
      }
    ASSERT_EQ(wrong, 0) << "round " << round << " rule " << rule;
  }
  LWQ_BitmapFree(&bytes);
  LWQ_BitmapFree(&words);
  LWQ_BitmapFree(&bits);
}

// Polygons with points on Cairo's grid of 1/256 pixel (off the rows' centre lines, where the two
// converters break a tie differently): the plane equals Cairo's pixels apart from centres within
// 1/128 pixel of an edge and the thin regions between two edges within a pixel of each other.
TEST_F(Bitmaps, CairoFillsTheSamePlaneApartFromCentresNextToAnEdge) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(-10, 110);
  const auto d = [&](std::mt19937& e) {
    const double v = std::round(u(e) * 256) / 256;
    return v - std::floor(v) == 0.5 ? v + 1.0 / 256 : v;
  };
  const int y0 = 0, y1 = 64, x0 = 0, x1 = 96;
  // The 8-bit plane of a plane buffer, stamped through a bitmap over its memory.
  PBUF* planes = PBUF_new(y0, y1, x0, x1, 1);
  LWQ_TBitmap* plane = LWQ_BitmapWrap(y0, y1 - 1, x0, x1 - 1, PBUF_plane(planes, 0));
  for (int round = 0; round < 24; ++round) {
    std::vector<std::vector<double>> path;
    for (int k = 0; k < 1 + round % 3; ++k) {
      path.push_back({0, d(rng), d(rng)});
      for (int i = 0; i < 2 + round % 9; ++i) path.push_back({1, d(rng), d(rng)});
      path.push_back({3});
    }
    const Poly p = FinePoly(path);
    const bool evenOdd = round % 2;
    PBUF_clear(planes);
    Begin(plane);
    BMPCOMP_set_fill(255);
    FeedPath(path);
    COMPO_fill_path(evenOdd ? 0 : 1);
    BMPCOMP_end();
    const std::vector<std::uint8_t> cairo = CairoFill(path, evenOdd, y0, y1, x0, x1);
    int differ = 0;
    for (int r = y0; r < y1; ++r)
      for (int c = x0; c < x1; ++c) {
        const size_t i = size_t(r) * size_t(x1) + size_t(c);
        if ((cairo[i] != 0) == (PBUF_plane(planes, 0)[i] != 0)) continue;
        bool near = false;
        Winding(p, c + 0.5, r + 0.5, 1.0 / 128, &near);
        if (!near && Crossings(p, c + 0.5, r + 0.5, 1.5) < 2) ++differ;
      }
    ASSERT_EQ(differ, 0) << "round " << round;
  }
  LWQ_BitmapFreeRecord(&plane);
  PBUF_free(&planes);
}

TEST_F(Bitmaps, EdgeCases) {
  // On a byte bitmap with first column 10, a span from 12 to 14 writes positions 2, 3 and 4.
  LWQ_TBitmap* b = LWQ_BitmapNewBytes(5, 6, 10, 19);
  BMPCOMP_begin(b);
  BMPCOMP_set_fill(0x1A7);
  LWQ_TRowFunction row;
  LWQ_TSpanFunction span;
  LWQ_TBlockFunction block;
  COMPO_get_span_functions(&row, &span, &block);
  row(6);
  span(12, 14);
  const std::uint8_t* r6 = b->data + b->rowBytes;
  EXPECT_EQ((std::vector<int>{r6[1], r6[2], r6[3], r6[4], r6[5]}), (std::vector<int>{0, 0xA7, 0xA7, 0xA7, 0}));
  EXPECT_EQ(block(b, 5, 6, 10, 19), 0);
  // Spans beyond the bitmap are clipped to it, rows beyond it are ignored.
  span(0, 100);
  row(7);
  span(10, 19);
  row(-3);
  span(10, 19);
  for (int c = 0; c < 10; ++c) EXPECT_EQ(r6[c], 0xA7);
  EXPECT_EQ(b->data[0], 0);
  int fr, lr, fc, lc;
  BMPCOMP_drawn(&fr, &lr, &fc, &lc);
  EXPECT_EQ((std::vector<int>{fr, lr, fc, lc}), (std::vector<int>{-3, 7, 0, 100}));
  // -1 draws nothing.
  BMPCOMP_set_fill(-1);
  COMPO_get_span_functions(&row, &span, &block);
  row(5);
  span(10, 19);
  EXPECT_EQ(b->data[0], 0);

  // One bit: a span with first above last stamps nothing; fill 0 clears.
  LWQ_TBitmap* bits = LWQ_BitmapNew(0, 0, 0, 15);
  BMPCOMP_begin(bits);
  COMPO_get_span_functions(&row, &span, &block);
  BMPCOMP_set_fill(1);
  row(0);
  span(9, 3);
  EXPECT_EQ(LWQ_BitmapCount(bits), 0);
  span(2, 9);
  EXPECT_EQ(LWQ_BitmapCount(bits), 8);
  BMPCOMP_set_fill(0);
  row(0);
  span(4, 5);
  EXPECT_EQ(LWQ_BitmapCount(bits), 6);
  EXPECT_FALSE(LWQ_BitmapTestPixel(bits, 0, 4));

  // Pop after push restores the outer fill value and target even when the inner use ended.
  BMPCOMP_set_fill(3);
  BMPCOMP_push();
  BMPCOMP_begin(b);
  BMPCOMP_set_fill(9);
  BMPCOMP_end();
  BMPCOMP_pop();
  EXPECT_EQ(BMPCOMP_target(), bits);
  EXPECT_EQ(BMPCOMP_fill_value(), 3);
  EXPECT_EQ(BMPCOMP_active(), 1);
  COMPO_get_span_functions(&row, &span, &block);
  row(0);
  span(12, 13);
  EXPECT_TRUE(LWQ_BitmapTestPixel(bits, 0, 12));
  {
    LWQ_TExceptionModeScope mode(1);
    for (int i = 0; i < 16; ++i) BMPCOMP_push();
    EXPECT_THROW(BMPCOMP_push(), LWQ_EKernelError);
    for (int i = 0; i < 16; ++i) BMPCOMP_pop();
    EXPECT_THROW(BMPCOMP_pop(), LWQ_EKernelError);
  }
  EXPECT_EQ(BMPCOMP_depth(), 0);

  // A run-list bitmap is flattened to one bit at the begin.
  LWQ_RunsBegin();
  LWQ_RunsRow(0);
  LWQ_RunsSpan(1, 2);
  LWQ_TBitmap* runs = LWQ_BitmapWrapRuns(0, 3, 0, 7, LWQ_RunsEnd());
  BMPCOMP_begin(runs);
  EXPECT_EQ(runs->kind, kLWQ_BitmapBits);
  BMPCOMP_begin(nullptr);  // nothing
  EXPECT_EQ(BMPCOMP_target(), runs);
  BMPCOMP_reset();
  EXPECT_EQ(BMPCOMP_active(), 0);
  LWQ_BitmapFree(&runs);
  LWQ_BitmapFree(&bits);
  LWQ_BitmapFree(&b);
}

TEST_F(Bitmaps, SelectionByObjectAndAttribute) {
  KERNEL_setup_classes();
  OBJ* group = COMBI_new();
  OBJ* child = COMBI_new();
  OBJ* other = COMBI_new();
  OBJ_insert_last(group, child);
  LWQ_TBitmap* b = LWQ_BitmapNewBytes(0, 0, 0, 3);
  BMPCOMP_begin_for_object(b, group, nullptr, 200);
  LWQ_TRowFunction row;
  LWQ_TSpanFunction span;
  COMPO_get_span_functions(&row, &span, nullptr);
  row(0);
  span(0, 0);  // before any selection: nothing
  EXPECT_EQ(b->data[0], 0);
  BMPCOMP_select_for_object(child, nullptr);
  COMPO_get_span_functions(&row, &span, nullptr);
  row(0);
  span(1, 1);
  EXPECT_EQ(b->data[1], 200);
  BMPCOMP_select_for_object(other, nullptr);
  COMPO_get_span_functions(&row, &span, nullptr);
  row(0);
  span(2, 2);
  EXPECT_EQ(b->data[2], 0);
  BMPCOMP_select_for_object(group, nullptr);
  EXPECT_EQ(BMPCOMP_fill_value(), 200);
  BMPCOMP_select_for_object(nullptr, nullptr);  // no object given: the matching value
  EXPECT_EQ(BMPCOMP_fill_value(), 200);
  // With a matching attribute, another attribute stamps nothing.
  int attrA = 0, attrB = 0;
  BMPCOMP_begin_for_object(b, nullptr, reinterpret_cast<ATTR*>(&attrA), 7);
  BMPCOMP_select_for_object(other, reinterpret_cast<ATTR*>(&attrB));
  EXPECT_EQ(BMPCOMP_fill_value(), -1);
  BMPCOMP_select_for_object(other, reinterpret_cast<ATTR*>(&attrA));
  EXPECT_EQ(BMPCOMP_fill_value(), 7);
  EXPECT_TRUE(OBJ_contains(group, child));
  EXPECT_TRUE(OBJ_contains(group, group));
  EXPECT_FALSE(OBJ_contains(child, group));
  BMPCOMP_reset();
  LWQ_BitmapFree(&b);
  OBJ_delete(&group);
  OBJ_delete(&other);
}

}  // namespace
