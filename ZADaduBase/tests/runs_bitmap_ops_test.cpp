// Product and quotient tables, the run-list builder and painter, and the bitmap operations
// over all kinds, checked against a per-pixel model of random bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQMulDiv.h"
#include "ZADaduBase/LWQRaise.h"

namespace {

TEST(MulDivTables, EveryEntryFollowsItsFormula) {
  // The tables are filled before the first lookup.
  LWQ_MulDivInit();
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) {
      ASSERT_EQ(LWQ_Mul8(i, j), int(std::floor(i * j / 255.0 + 0.5))) << i << " " << j;
      // Division by zero is defined: 0 / 0 gives 0 and anything else over 0 gives 255. Quotients
      // above one saturate, so 200 / 100 gives 255 and not 510.
      const int q = j == 0 ? (i ? 255 : 0) : std::min(255, int(std::floor(i * 255.0 / j + 0.5)));
      ASSERT_EQ(LWQ_Div8(i, j), q) << i << " " << j;
    }
  EXPECT_EQ(LWQ_Mul8(77, 255), 77);
  // For example 200 * 128 / 255 rounds to 100, and 100 * 255 / 128 rounds to 199.
  EXPECT_NEAR(LWQ_Div8(LWQ_Mul8(200, 128), 128), 200, 1);  // a product divided back, within rounding
}

// Paint calls recorded as text.
std::string gCalls;
// The row and span callbacks carry no user pointer, so the recorders write to the global gCalls,
// which a test clears before each paint.
void RecRow(int r) { gCalls += "R" + std::to_string(r) + " "; }
void RecSpan(int a, int b) { gCalls += std::to_string(a) + "-" + std::to_string(b) + " "; }
int RecBlock(LWQ_TBitmap*, int r0, int r1, int c0, int c1) {
  gCalls += "B" + std::to_string(r0) + ":" + std::to_string(r1) + "," + std::to_string(c0) + ":" + std::to_string(c1);
  return 1;
}

// Each inner list is a row number followed by pairs of first and last column, both included. A
// list holding just the number opens a row without runs. The caller frees the result with
// LWQ_RunsFree.
LWQ_TRunList* Build(const std::vector<std::vector<int>>& rows) {
  LWQ_RunsBegin();
  for (const auto& r : rows) {
    LWQ_RunsRow(r[0]);
    for (size_t k = 1; k + 1 < r.size(); k += 2) LWQ_RunsSpan(r[k], r[k + 1]);
  }
  return LWQ_RunsEnd();
}

TEST(RunLists, LayoutBoundsAndEmptyRowsLeftOut) {
  // Rows 3 and 7 get no runs. They leave no record and do not widen the bounds, so endRow is 5 and
  // not 8.
  LWQ_TRunList* list = Build({{2, 5, 9, 20, 21}, {3}, {4, 1, 1}, {7}});
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->firstRow, 2);
  EXPECT_EQ(list->endRow, 5);
  EXPECT_EQ(list->firstColumn, 1);
  // End values are one past the last: column 21 gives 22.
  EXPECT_EQ(list->endColumn, 22);
  const std::uint16_t* p = list->Records();
  // Each record is the row, the number of runs and then the first and last column of each run. The
  // words 0xFFFF and 0 close the list.
  const std::vector<std::uint16_t> want{2, 2, 5, 9, 20, 21, 4, 1, 1, 1, 0xFFFF, 0};
  ASSERT_EQ(list->size, sizeof(LWQ_TRunList) + 2 * want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(p[i], want[i]) << i;

  gCalls.clear();
  // The arguments are a row and a column offset, the shear, and after the callbacks the inclusive
  // clip rows and columns. Row 2 is painted at 12 and column 5 at 105.
  LWQ_RunsPaint(10, 100, 0.0, list, RecRow, RecSpan, 0, 1000, 0, 1000);
  EXPECT_EQ(gCalls, "R12 105-109 120-121 R14 101-101 ");
  gCalls.clear();  // clipped: row 14 only, columns 106 .. 120
  LWQ_RunsPaint(10, 100, 0.0, list, RecRow, RecSpan, 13, 14, 106, 120);
  // The row is announced although its single run, 101-101, falls outside the clip. A callback must
  // cope with a row without spans.
  EXPECT_EQ(gCalls, "R14 ");
  gCalls.clear();
  LWQ_RunsPaint(10, 100, 0.0, list, RecRow, RecSpan, 12, 12, 106, 120);
  EXPECT_EQ(gCalls, "R12 106-109 120-120 ");
  gCalls.clear();  // a shear of 1.5 columns a row moves row 4 (two rows on) by 3
  LWQ_RunsPaint(0, 0, 1.5, list, RecRow, RecSpan, 0, 1000, 0, 1000);
  EXPECT_EQ(gCalls, "R2 5-9 20-21 R4 4-4 ");
  LWQ_RunsFree(list);

  LWQ_TRunList* empty = Build({});
  // Without rows the list is just the header and the two closing words, 4 bytes.
  EXPECT_EQ(empty->size, sizeof(LWQ_TRunList) + 4);
  EXPECT_EQ(empty->endRow - empty->firstRow, 0);
  gCalls.clear();
  LWQ_RunsPaint(0, 0, 0.0, empty, RecRow, RecSpan, 0, 10, 0, 10);
  EXPECT_EQ(gCalls, "");
  LWQ_RunsFree(empty);
}

TEST(RunLists, SixteenBitRangeAndOrderAreChecked) {
  // The refusals arrive as thrown LWQ_EKernelError values in mode 1, which the helper below
  // catches and turns into numbers.
  LWQ_TExceptionModeScope mode(1);
  // Yields the raised code, or 0 when the call went through.
  const auto code = [](auto&& f) {
    try {
      f();
    } catch (LWQ_EKernelError e) {
      return int(e);
    }
    return 0;
  };
  LWQ_RunsBegin();
  EXPECT_EQ(code([] { LWQ_RunsSpan(0, 1); }), 4297);  // no row yet
  EXPECT_EQ(code([] { LWQ_RunsRow(65535); }), 4297);  // the end mark
  EXPECT_EQ(code([] { LWQ_RunsRow(-1); }), 4297);
  // The highest row that can be stored, as 65535 is taken by the end mark. The refused calls
  // before it must not have spoilt the list under construction.
  LWQ_RunsRow(65534);
  EXPECT_EQ(code([] { LWQ_RunsSpan(0, 65536); }), 4297);
  EXPECT_EQ(code([] { LWQ_RunsSpan(5, 4); }), 4297);
  LWQ_RunsSpan(0, 65535);
  LWQ_TRunList* list = LWQ_RunsEnd();
  EXPECT_EQ(list->endRow, 65535);
  // One past column 65535 no longer fits in 16 bits, so the bounds must be held in a wider type
  // than the records.
  EXPECT_EQ(list->endColumn, 65536);
  LWQ_RunsFree(list);
}

TEST(RunLists, LargeListsAreHandedOverAndTheBuilderGoesOn) {
  LWQ_RunsBegin();
  for (int r = 0; r < 60000; ++r) {  // 60 000 rows of 3 runs: 960 000 bytes and more
    LWQ_RunsRow(r);
    for (int k = 0; k < 3; ++k) LWQ_RunsSpan(10 * k, 10 * k + (r % 7));
  }
  LWQ_TRunList* big = LWQ_RunsEnd();
  // A row takes 8 words: its number, the run count and three pairs. With the closing two that
  // makes 480002 words, or 960004 bytes, after the header.
  EXPECT_EQ(big->size, sizeof(LWQ_TRunList) + 2 * (60000u * 8 + 2));
  const std::uint16_t* p = big->Records();
  EXPECT_EQ(p[8 * 59999], 59999);
  // The last word of the last record is the end of its third run: 59999 % 7 is 2, so 22.
  EXPECT_EQ(p[8 * 59999 + 7], 20 + 59999 % 7);
  EXPECT_EQ(p[8 * 60000], 0xFFFF);
  // The builder is used again while the big list is still alive, so the two must not share
  // storage. The small one has 6 words: 1, 1, 2, 3 and the closing pair.
  LWQ_TRunList* small = Build({{1, 2, 3}});
  EXPECT_EQ(small->size, sizeof(LWQ_TRunList) + 2 * 6);
  LWQ_RunsFree(big);
  LWQ_RunsFree(small);
}

// A random bitmap of the kind over the box and its pixel model (0..255 per pixel).
struct Model {
  // The box is inclusive on all four sides.
  int r0, r1, c0, c1;
  std::vector<int> v;
  // Pixels outside the box read as 0, so the operations can be modelled without special cases
  // there.
  int at(int r, int c) const {
    return r < r0 || r > r1 || c < c0 || c > c1 ? 0 : v[size_t((r - r0) * (c1 - c0 + 1) + (c - c0))];
  }
  // Has no bounds check, unlike at(): callers test the box before they write.
  int& ref(int r, int c) { return v[size_t((r - r0) * (c1 - c0 + 1) + (c - c0))]; }
};

// Fills the bitmap and its model side by side from the same random numbers. A kind other than
// bytes or runs yields a one-bit bitmap. The caller frees the result.
LWQ_TBitmap* Random(std::mt19937& rng, int kind, int r0, int r1, int c0, int c1, Model* m) {
  *m = Model{r0, r1, c0, c1, std::vector<int>(size_t((r1 - r0 + 1) * (c1 - c0 + 1)))};
  LWQ_TBitmap* b = kind == kLWQ_BitmapBytes ? LWQ_BitmapNewBytes(r0, r1, c0, c1) : LWQ_BitmapNew(r0, r1, c0, c1);
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) {
      if (kind == kLWQ_BitmapBytes) {
        // About a quarter of the bytes are forced to 0, so zero factors and zero divisors turn up
        // often.
        const int v = int(rng() % 4 == 0 ? 0 : rng() % 256);
        // Rows are rowBytes apart, which need not equal the number of columns.
        b->data[(r - r0) * b->rowBytes + (c - c0)] = std::uint8_t(v);
        m->ref(r, c) = v;
      } else if (rng() % 3) {
        // Two pixels in three are set, which gives short runs and many gaps.
        LWQ_BitmapSetPixel(b, r, c);
        m->ref(r, c) = 255;
      }
    }
  if (kind == kLWQ_BitmapRuns) {
    // A run list cannot be filled pixel by pixel here, so it is converted from the one-bit bitmap,
    // which is then freed.
    LWQ_TBitmap* runs = LWQ_BitmapToRuns(b);
    LWQ_BitmapFree(&b);
    return runs;
  }
  return b;
}

// Brings all kinds to the model's scale: bytes as stored, a set pixel of the others as 255. The
// byte branch checks the box itself, as it reads the data directly.
int Pixel(const LWQ_TBitmap* b, int r, int c) {
  if (b->kind == kLWQ_BitmapBytes)
    return r < b->firstRow || r > b->lastRow || c < b->firstColumn || c > b->lastColumn
               ? 0
               : b->data[(r - b->firstRow) * b->rowBytes + (c - b->firstColumn)];
  return LWQ_BitmapTestPixel(b, r, c) ? 255 : 0;
}

void ExpectModel(const LWQ_TBitmap* b, const Model& m, const char* what) {
  // Compares inside the model's box only; pixels elsewhere are not looked at.
  for (int r = m.r0; r <= m.r1; ++r)
    for (int c = m.c0; c <= m.c1; ++c) ASSERT_EQ(Pixel(b, r, c), m.at(r, c)) << what << " at " << r << "," << c;
}

TEST(BitmapOps, RunListsRoundTripAndFlatten) {
  std::mt19937 rng(7);
  Model m;
  // A box with negative origins and 50 columns, so rows do not end on a byte boundary.
  LWQ_TBitmap* bits = Random(rng, kLWQ_BitmapBits, -5, 20, -9, 40, &m);
  LWQ_TBitmap* runs = LWQ_BitmapToRuns(bits);
  ASSERT_NE(runs, nullptr);
  EXPECT_EQ(runs->kind, kLWQ_BitmapRuns);
  EXPECT_EQ(LWQ_BitmapCount(runs), LWQ_BitmapCount(bits));
  // A run bitmap counts 32 bytes for itself plus the list that its data points to.
  EXPECT_EQ(LWQ_BitmapMemorySize(runs), 32 + std::int64_t(LWQ_RunsSize(reinterpret_cast<LWQ_TRunList*>(runs->data))));
  ExpectModel(runs, m, "runs");
  // Copied before the flattening, which changes the bitmap in place. The copy is compared
  // afterwards, so it must own its list.
  LWQ_TBitmap* copy = LWQ_BitmapCopy(runs);
  ASSERT_EQ(LWQ_BitmapFlatten(runs), 1);
  EXPECT_EQ(runs->kind, kLWQ_BitmapBits);
  ExpectModel(runs, m, "flattened");
  ExpectModel(copy, m, "copy of runs");
  // All 26 rows, -5 to 20, must match byte for byte, including the unused bits at the row ends.
  EXPECT_EQ(std::memcmp(runs->data, bits->data, size_t(bits->rowBytes) * 26), 0);
  LWQ_BitmapFree(&bits);
  LWQ_BitmapFree(&runs);
  LWQ_BitmapFree(&copy);
  EXPECT_EQ(LWQ_BitmapToRuns(nullptr), nullptr);
}

TEST(BitmapOps, SpansOrCopySubtractAgainstThePixelModel) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    // Parity picks the target kind and divisibility by 3 the source kind, so rounds 0 to 3 already
    // meet all four pairings.
    const int tk = round % 2 ? kLWQ_BitmapRuns : kLWQ_BitmapBits;
    const int sk = round % 3 == 0 ? kLWQ_BitmapRuns : kLWQ_BitmapBits;
    Model tm, sm;
    LWQ_TBitmap* t = Random(rng, tk, 0, 17, -3, 29, &tm);
    LWQ_TBitmap* s = Random(rng, sk, 5, 30, 10, 50, &sm);
    // The rectangle may start before the target box and run far past both boxes, so clipping is
    // exercised on all sides.
    const int r0 = int(rng() % 20) - 2, r1 = r0 + int(rng() % 20), c0 = int(rng() % 30) - 5, c1 = c0 + int(rng() % 40);
    const bool setSpan = rng() % 2;
    LWQ_TBitmap* span = LWQ_BitmapCopy(t);
    Model spanModel = tm;
    if (setSpan)
      LWQ_BitmapSetSpan(span, r0, c0, c1);
    else
      LWQ_BitmapClearSpan(span, r0, c0, c1);
    for (int c = c0; c <= c1; ++c)
      if (r0 >= 0 && r0 <= 17 && c >= -3 && c <= 29) spanModel.ref(r0, c) = setSpan ? 255 : 0;
    ExpectModel(span, spanModel, "span");

    LWQ_TBitmap* ored = LWQ_BitmapCopy(t);
    // The OR gets a copy of the source, as s itself has to serve the operations that follow.
    LWQ_TBitmap* src = LWQ_BitmapCopy(s);
    LWQ_BitmapOrRect(src, r0, r1, c0, c1, ored);
    Model orModel = tm, copyModel = tm, subModel = tm, andModel = tm;
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) {
        if (r < 0 || r > 17 || c < -3 || c > 29) continue;
        // Inside the source box or not matters to the copy: beyond it the target pixel is kept,
        // whereas a clear pixel inside it is copied as clear.
        const bool inS = r >= 5 && r <= 30 && c >= 10 && c <= 50;
        if (inS && sm.at(r, c)) orModel.ref(r, c) = 255;
        if (inS) copyModel.ref(r, c) = sm.at(r, c);
        if (inS && sm.at(r, c)) subModel.ref(r, c) = 0;
        // The intersection has no such exception: where the source has no pixels it counts as
        // clear, so the target is cleared there within the rectangle.
        if (!sm.at(r, c)) andModel.ref(r, c) = 0;
      }
    ExpectModel(ored, orModel, "or");
    LWQ_TBitmap* copied = LWQ_BitmapCopy(t);
    LWQ_BitmapCopyArea(copied, s, r0, r1, c0, c1);
    ExpectModel(copied, copyModel, "copy area");
    LWQ_TBitmap* sub = LWQ_BitmapCopy(t);
    LWQ_BitmapSubtract(s, r0, r1, c0, c1, sub);
    ExpectModel(sub, subModel, "subtract");
    LWQ_TBitmap* anded = LWQ_BitmapCopy(t);
    EXPECT_EQ(LWQ_BitmapIntersectRect(anded, s, r0, r1, c0, c1), 1);
    EXPECT_EQ(anded->kind, tk);  // a run list stays a run list
    ExpectModel(anded, andModel, "intersect");
    for (LWQ_TBitmap* b : {span, ored, src, copied, sub, anded, t, s}) LWQ_BitmapFree(&b);
  }
}

TEST(BitmapOps, EightBitIntersectDivideAndConstants) {
  std::mt19937 rng(3);
  Model dm, sm;
  LWQ_TBitmap* d = Random(rng, kLWQ_BitmapBytes, 0, 9, 0, 9, &dm);
  LWQ_TBitmap* s = Random(rng, kLWQ_BitmapBytes, 3, 12, -4, 5, &sm);
  LWQ_TBitmap* keep = LWQ_BitmapCopy(d);
  // Row 2 lies inside the rectangle but above the source, whose first row is 3. The source counts
  // as 0 there, so the product clears those pixels.
  ASSERT_EQ(LWQ_BitmapIntersectRect(d, s, 2, 7, 1, 8), 1);
  for (int r = 0; r <= 9; ++r)
    for (int c = 0; c <= 9; ++c) {
      const bool in = r >= 2 && r <= 7 && c >= 1 && c <= 8;
      ASSERT_EQ(Pixel(d, r, c), in ? LWQ_Mul8(dm.at(r, c), sm.at(r, c)) : dm.at(r, c)) << r << "," << c;
    }
  // Division, in contrast, leaves pixels without a source alone. A missing divisor is not taken as
  // 0, which would turn nonzero values into 255.
  ASSERT_EQ(LWQ_BitmapDivideRect(keep, s, 0, 9, 0, 9), 1);
  for (int r = 0; r <= 9; ++r)
    for (int c = 0; c <= 9; ++c) {
      const bool in = r >= 3 && c <= 5;  // the overlap of the two boxes
      ASSERT_EQ(Pixel(keep, r, c), in ? LWQ_Div8(dm.at(r, c), sm.at(r, c)) : dm.at(r, c));
    }
  // The last row lies before the first, so nothing is done and 0 is returned.
  EXPECT_EQ(LWQ_BitmapDivideRect(keep, s, 5, 4, 0, 9), 0);  // empty rectangle
  // A constant bitmap holds one value for the whole box and no pixels: its size below is the bare
  // 32 bytes, yet it counts 100 set pixels.
  LWQ_TBitmap* constant = LWQ_BitmapNewConstant(0, 9, 0, 9, 128);
  LWQ_TBitmap* half = LWQ_BitmapCopy(keep);
  ASSERT_EQ(LWQ_BitmapIntersectRect(half, constant, 0, 9, 0, 9), 1);
  EXPECT_EQ(Pixel(half, 4, 4), LWQ_Mul8(Pixel(keep, 4, 4), 128));
  EXPECT_EQ(LWQ_BitmapCount(constant), 100);
  EXPECT_EQ(LWQ_BitmapMemorySize(constant), 32);
  LWQ_BitmapFillMid(half);
  EXPECT_EQ(Pixel(half, 9, 9), 128);
  {
    // Mode 1 makes the refusal a C++ exception of type LWQ_EKernelError, which EXPECT_THROW can
    // see.
    LWQ_TExceptionModeScope mode(1);  // eight-bit into one-bit cannot combine
    LWQ_TBitmap* bits = LWQ_BitmapNew(0, 9, 0, 9);
    EXPECT_THROW(LWQ_BitmapIntersectRect(bits, s, 0, 9, 0, 9), LWQ_EKernelError);
    LWQ_BitmapFree(&bits);
  }
  for (LWQ_TBitmap* b : {d, s, keep, constant, half}) LWQ_BitmapFree(&b);
}

TEST(BitmapOps, SpansOfEachKind) {
  LWQ_TBitmap* b = LWQ_BitmapNew(1, 3, 0, 11);
  LWQ_BitmapSetSpan(b, 1, 2, 4);
  LWQ_BitmapSetSpan(b, 1, 9, 30);  // clipped to column 11
  LWQ_BitmapSetSpan(b, 3, 0, 0);
  gCalls.clear();
  LWQ_BitmapSpans(b, 0, 5, 3, 20, 1, RecRow, RecSpan, RecBlock);
  // Row 3 is not announced, as its single pixel at column 0 lies left of the rectangle. The same
  // query on the run list further down does announce it, without spans.
  EXPECT_EQ(gCalls, "R1 3-4 9-11 ");
  gCalls.clear();  // the clear pixels of row 3 from column 0
  // The argument 0 after the rectangle asks for clear pixels instead of set ones.
  LWQ_BitmapSpans(b, 3, 3, 0, 11, 0, RecRow, RecSpan, RecBlock);
  EXPECT_EQ(gCalls, "R3 1-11 ");
  LWQ_TBitmap* runs = LWQ_BitmapToRuns(b);
  gCalls.clear();
  LWQ_BitmapSpans(runs, 0, 5, 3, 20, 1, RecRow, RecSpan, RecBlock);
  EXPECT_EQ(gCalls, "R1 3-4 9-11 R3 ");
  LWQ_TBitmap* bytes = LWQ_BitmapNewBytes(10, 20, 10, 20);
  gCalls.clear();
  // Eight-bit pixels are not cut into spans. The clipped rectangle goes to the block callback in
  // one call, and when nothing overlaps, as in the next query, there is no call.
  LWQ_BitmapSpans(bytes, 0, 15, 12, 99, 1, RecRow, RecSpan, RecBlock);
  EXPECT_EQ(gCalls, "B10:15,12:20");
  gCalls.clear();
  LWQ_BitmapSpans(bytes, 0, 5, 12, 99, 1, RecRow, RecSpan, RecBlock);
  EXPECT_EQ(gCalls, "");
  LWQ_TBitmap* shape = LWQ_BitmapNew(0, 0, 0, 1);
  LWQ_BitmapSetSpan(shape, 0, 0, 1);
  LWQ_BitmapSubtractAt(b, shape, 1, 3);  // clears (1, 3) and (1, 4)
  EXPECT_EQ(LWQ_BitmapTestPixel(b, 1, 2), 1);
  EXPECT_EQ(LWQ_BitmapTestPixel(b, 1, 3), 0);
  EXPECT_EQ(LWQ_BitmapTestPixel(b, 1, 4), 0);
  // What is left is column 2 and columns 9 to 11 of row 1, and column 0 of row 3.
  EXPECT_EQ(LWQ_BitmapCount(b), 1 + 3 + 1);
  for (LWQ_TBitmap* x : {b, runs, bytes, shape}) LWQ_BitmapFree(&x);
}

TEST(BitmapOps, ResampleIsNearestNeighbour) {
  LWQ_TBitmap* b = LWQ_BitmapNewBytes(0, 3, 0, 3);
  // Filling by a plain index relies on rows of exactly 4 bytes. Pixel (r, c) then holds (4 r + c)
  // * 10, the value looked up below.
  for (int i = 0; i < 16; ++i) b->data[i] = std::uint8_t(i * 10);
  const LWQ_TMatrix twice{1.0, 0.0, 2.0, 0.0, 0.0, 2.0};  // double size, one column to the right
  LWQ_TBitmap* r = LWQ_BitmapResample(b, 0, 7, 0, 8, &twice);
  ASSERT_NE(r, nullptr);
  for (int row = 0; row <= 7; ++row)
    for (int c = 0; c <= 8; ++c) {
      // The centre of the target pixel is mapped back and floored. Column 0 gives (0.5 - 1) / 2 =
      // -0.25, so source column -1, outside and therefore 0; column 1 gives 0.25 and source column
      // 0.
      const int sx = int(std::floor((c + 0.5 - 1.0) / 2.0)), sy = int(std::floor((row + 0.5) / 2.0));
      const int want = sx >= 0 && sx <= 3 ? (sy * 4 + sx) * 10 : 0;
      ASSERT_EQ(Pixel(r, row, c), want) << row << "," << c;
    }
  // Both columns are (1, 1), so the matrix has no inverse to map back with and no bitmap is made.
  const LWQ_TMatrix flat{0, 0, 1, 1, 1, 1};
  EXPECT_EQ(LWQ_BitmapResample(b, 0, 1, 0, 1, &flat), nullptr);
  LWQ_BitmapFree(&r);
  LWQ_BitmapFree(&b);
}

// The run setter against the pixel model: a run clipped to the box, a reversed or outside run
// sets nothing, a run list is flattened first and keeps its other pixels.
TEST(BitmapOps, SetRunSetsTheClippedColumnsOfOneRow) {
  std::mt19937 rng(23);
  struct Case {
    int row, first, last;
  };
  // The box is rows 0 to 17 and columns -3 to 29. The cases cut a run at the left and at the
  // right, set a single pixel and the full width, and try a reversed run, the rows just outside
  // and columns wholly beyond either side.
  const std::vector<Case> cases = {{3, 2, 9},   {0, -7, 4},  {17, 20, 60}, {5, 8, 8},   {6, 9, 8},
                                   {-1, 0, 10}, {18, 0, 10}, {4, 30, 40},  {9, -3, 29}, {2, -20, -4}};
  for (const int kind : {kLWQ_BitmapBits, kLWQ_BitmapRuns})
    for (const Case& c : cases) {
      Model m;
      LWQ_TBitmap* b = Random(rng, kind, 0, 17, -3, 29, &m);
      LWQ_BitmapSetRun(b, c.row, c.first, c.last);
      // For a reversed run the loop does not execute, so the model stays as drawn.
      for (int col = c.first; col <= c.last; ++col)
        if (c.row >= 0 && c.row <= 17 && col >= -3 && col <= 29) m.ref(c.row, col) = 255;
      // Holds for the cases that set nothing too: a run list is flattened even when the run is
      // then refused or clipped away.
      EXPECT_EQ(b->kind, kLWQ_BitmapBits);
      ExpectModel(b, m, "set run");
      LWQ_BitmapFree(&b);
    }
  LWQ_BitmapSetRun(nullptr, 0, 0, 3);  // no bitmap: nothing
}

// The rectangle copy against the pixel model: plain (the copy-area rules) and through the
// product, the quotient and a scrambled table, entry [destination][source], over random boxes
// and rectangles that reach beyond either box; sources of every kind but sixteen bits.
TEST(BitmapOps, CopyRectThroughATableAgainstThePixelModel) {
  std::mt19937 rng(29);
  std::vector<std::uint8_t> scrambled(65536);
  // The product table is symmetric and would hide swapped indices; the quotient and this random
  // table do not.
  for (std::uint8_t& v : scrambled) v = std::uint8_t(rng());
  const std::uint8_t* tables[] = {nullptr, LWQ_ProductTable(), LWQ_QuotientTable(), scrambled.data()};
  for (int round = 0; round < 48; ++round) {
    // The table changes each round and the source kind each fourth one, so 16 rounds meet all
    // pairings and 48 meet them three times.
    const std::uint8_t* table = tables[round % 4];
    const int sk = std::vector<int>{kLWQ_BitmapBytes, kLWQ_BitmapBits, kLWQ_BitmapRuns,
                                    kLWQ_BitmapConstant}[size_t(round / 4 % 4)];
    // Through a table the target must be bytes. Plain copies go into one-bit targets in rounds 16
    // to 31 and into bytes otherwise.
    const int dk = table ? kLWQ_BitmapBytes : (round / 16 % 2 ? kLWQ_BitmapBits : kLWQ_BitmapBytes);
    Model dm, sm;
    LWQ_TBitmap* d = Random(rng, dk, -4, 15, 0, 23, &dm);
    LWQ_TBitmap* s = nullptr;
    if (sk == kLWQ_BitmapConstant) {
      const int v = int(rng() % 256);
      s = LWQ_BitmapNewConstant(3, 25, -6, 12, v);
      // 23 rows by 19 columns, the inclusive sizes of 3 to 25 and -6 to 12.
      sm = Model{3, 25, -6, 12, std::vector<int>(size_t(23 * 19), v)};
    } else {
      s = Random(rng, sk, 3, 25, -6, 12, &sm);
    }
    const int r0 = int(rng() % 24) - 6, r1 = r0 + int(rng() % 24), c0 = int(rng() % 30) - 8, c1 = c0 + int(rng() % 30);
    Model expected = dm;
    bool any = false;
    // The loops cover the overlap of the rectangle, the target box (-4 to 15, 0 to 23) and the
    // source box. If it is empty they do not run, any stays false and the call must return 0.
    for (int r = std::max({r0, -4, 3}); r <= std::min({r1, 15, 25}); ++r)
      for (int c = std::max({c0, 0, -6}); c <= std::min({c1, 23, 12}); ++c) {
        any = true;
        const int from = sm.at(r, c);
        // A reference into the model: the old target value is read as the table's row before the
        // result replaces it.
        int& to = expected.ref(r, c);
        if (table)
          to = table[to * 256 + from];
        else
          to = dk == kLWQ_BitmapBits ? (from ? 255 : 0) : from;
      }
    EXPECT_EQ(LWQ_BitmapCopyRect(s, d, r0, r1, c0, c1, table), any ? 1 : 0) << "round " << round;
    ExpectModel(d, expected, ("copy rect, round " + std::to_string(round)).c_str());
    LWQ_BitmapFree(&d);
    LWQ_BitmapFree(&s);
  }
}

TEST(BitmapOps, CopyRectRefusesWhatDoesNotFit) {
  LWQ_TBitmap* bytes = LWQ_BitmapNewBytes(0, 3, 0, 3);
  LWQ_TBitmap* bits = LWQ_BitmapNew(0, 3, 0, 3);
  LWQ_TBitmap* words = LWQ_BitmapNewWords(0, 3, 0, 3);
  LWQ_TBitmap* constant = LWQ_BitmapNewConstant(0, 3, 0, 3, 9);
  // Known contents, so that a refused call which still wrote something would show in the checks
  // below.
  LWQ_BitmapFill(bytes, 77);
  LWQ_BitmapFill(bits, 1);
  const std::uint8_t* product = LWQ_ProductTable();
  // Through a table only into eight bits, and not from sixteen.
  EXPECT_EQ(LWQ_BitmapCopyRect(bytes, bits, 0, 3, 0, 3, product), 0);
  // All 4 x 4 pixels are still set after the refusal.
  EXPECT_EQ(LWQ_BitmapCount(bits), 16);
  EXPECT_EQ(LWQ_BitmapCopyRect(words, bytes, 0, 3, 0, 3, product), 0);
  // A constant bitmap has no pixels to write to, so it cannot be a target, even for a plain copy.
  EXPECT_EQ(LWQ_BitmapCopyRect(bytes, constant, 0, 3, 0, 3, nullptr), 0);
  EXPECT_EQ(constant->value, 9);
  // Missing bitmaps, an empty or a disjoint rectangle.
  EXPECT_EQ(LWQ_BitmapCopyRect(nullptr, bytes, 0, 3, 0, 3, nullptr), 0);
  EXPECT_EQ(LWQ_BitmapCopyRect(bits, nullptr, 0, 3, 0, 3, product), 0);
  EXPECT_EQ(LWQ_BitmapCopyRect(bits, bytes, 2, 1, 0, 3, product), 0);
  // Rows 4 to 9 start below the last row, 3, so the rectangle misses both boxes.
  EXPECT_EQ(LWQ_BitmapCopyRect(bits, bytes, 4, 9, 0, 3, nullptr), 0);
  // None of the refused calls into the eight-bit bitmap changed its first pixel.
  EXPECT_EQ(bytes->data[0], 77);
  for (LWQ_TBitmap* b : {bytes, bits, words, constant}) LWQ_BitmapFree(&b);
}

}  // namespace
