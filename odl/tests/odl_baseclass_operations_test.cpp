// The helpers of the operation set: matrices, boxes, arrays, image sizes and names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "odl/odl_types.h"
#include "odl_test_support.h"
#include "vuro/array_baseclass.h"

// Checks the free helper functions with hand-computed inputs and expected results: six-element
// matrices, four-element boxes, their conversion to and from arrays, image byte counts, default
// image requests and enum names. The helpers write into a buffer passed first or return a value,
// so each test calls one and compares the outcome directly. The tests share no state and can run
// in any order, but within a test buffers are often reused, so a later check may start from what
// an earlier call left behind.
TEST(OdlMatrix, ConcatIsFirstTimesSecondForEveryAliasing) {
  const double m[6] = {2, 1, -1, 3, 5, 7};
  const double n[6] = {0.5, -2, 4, 1, -3, 11};
  double want[6];
  ODL_ConcatMatrix(want, m, n);
  ExpectMatrix(want, {2 * 0.5 + 1 * 4, 2 * -2 + 1 * 1, -1 * 0.5 + 3 * 4, -1 * -2 + 3 * 1, 5 * 0.5 + 7 * 4 - 3,
                      5 * -2 + 7 * 1 + 11});
  // Result aliasing the first, the second, and both factors the same object.
  double a[6], b[6];
  // The call overwrites its input, so each aliasing case works on a fresh copy. The result must
  // equal want, which is {5, -3, 11.5, 5, 27.5, 8}; writing an element before its old value was
  // last read would change the later ones.
  std::memcpy(a, m, sizeof a);
  ODL_ConcatMatrix(a, a, n);
  ExpectMatrix(a, {want[0], want[1], want[2], want[3], want[4], want[5]});
  std::memcpy(b, n, sizeof b);
  ODL_ConcatMatrix(b, m, b);
  ExpectMatrix(b, {want[0], want[1], want[2], want[3], want[4], want[5]});
  double sq[6], self[6];
  // The product goes to a separate buffer first, giving a reference for the case where all three
  // arguments are the same object.
  ODL_ConcatMatrix(sq, m, m);
  std::memcpy(self, m, sizeof self);
  ODL_ConcatMatrix(self, self, self);
  ExpectMatrix(self, {sq[0], sq[1], sq[2], sq[3], sq[4], sq[5]});
}

// A matrix that cannot be inverted gives six zeros, translation included, and no error value, so
// callers have to recognise the zero matrix. For the regular case the translation is -10 * 0.5 =
// -5 and 8 * 0.25 = 2.
TEST(OdlMatrix, InvertAndSingular) {
  const double m[6] = {2, 0, 0, 4, 10, -8};
  double inv[6], id[6];
  ODL_InvertMatrix(inv, m);
  ExpectMatrix(inv, {0.5, 0, 0, 0.25, -5, 2});
  ODL_ConcatMatrix(id, m, inv);
  ExpectMatrix(id, {1, 0, 0, 1, 0, 0});
  struct Case {
    double m[6];
  } singular[] = {{{1e-11, 0, 0, 1e-10, 1, 1}}, {{1, 2, 2, 4, 0, 0}}, {{0, 0, 0, 0, 3, 3}}, {{NAN, 0, 0, 1, 0, 0}}};
  // The determinants are 1e-21, 1 * 4 - 2 * 2 = 0, 0 and NaN. inv still holds the previous result
  // on entry, so the zeros must really be written.
  for (const Case& c : singular) {
    ODL_InvertMatrix(inv, c.m);
    ExpectMatrix(inv, {0, 0, 0, 0, 0, 0});
  }
  // Just above the bound still inverts.
  const double tiny[6] = {1e-10, 0, 0, 2e-10, 0, 0};
  // The determinant here is 2e-20, and inv[0] is 2e-10 / 2e-20 = 1e10; the tolerance of 1 is tiny
  // beside that.
  ODL_InvertMatrix(inv, tiny);
  EXPECT_NEAR(inv[0], 1e10, 1);
  // Aliasing result and argument.
  double same[6] = {2, 0, 0, 4, 10, -8};
  ODL_InvertMatrix(same, same);
  ExpectMatrix(same, {0.5, 0, 0, 0.25, -5, 2});
}

TEST(OdlMatrix, FromParams) {
  double r[6];
  const double e = 0.3;
  ODL_MatrixFromParams(r, 2, 3, 4, 5, e, 0);
  // The offset (2, 3) is itself passed through the scaled and rotated axes, hence 2 * a + 3 * c
  // rather than a plain 2 in the fifth element.
  const double a = std::cos(e) * 4, b = std::sin(e) * 4, c = -std::sin(e) * 5, d = std::cos(e) * 5;
  ExpectMatrix(r, {a, b, c, d, 2 * a + 3 * c, 2 * b + 3 * d}, 1e-12);
  // Skew of 90 degrees (cos f below 1e-30 in magnitude is not reached by cos(pi/2) = 6e-17,
  // so the general formula runs); -90 degrees exactly through the sign rule.
  ODL_MatrixFromParams(r, 0, 0, 1, 1, 0, -M_PI / 2);
  EXPECT_TRUE(std::isfinite(r[2]) && std::isfinite(r[3]));
  ODL_MakeMatrix(r, 0, 0, 2, 2, 0, 0);
  ExpectMatrix(r, {2, 0, 0, 2, 0, 0}, 1e-15);
}

TEST(OdlBox, TransformBoxAndArrays) {
  const double box[4] = {0, 0, 10, 20};
  const double rot[6] = {0, 1, -1, 0, 5, 5};
  double r[4];
  // The matrix maps (x, y) to (5 - y, x + 5), so (0, 0) becomes (5, 5) and (10, 20) becomes (-15,
  // 15). The result must be ordered again, lower left before upper right.
  ODL_TransformBBox(r, box, rot);
  ExpectMatrix(r, {-15, 5, 5, 15});

  VURO_Object* array = ODL_ArrayFromBBox(box);
  ASSERT_NE(array, nullptr);
  double back[4];
  ODL_BBoxFromArray(back, array);
  ExpectMatrix(back, {0, 0, 10, 20});
  // The caller owns the array that the conversion returns and has to destroy it.
  VURO_Destruct(array);

  // Three elements, one an integer, one a text: ury is 0, the text gives 0.
  VURO_Object* three = VURO_New(VURO_ArrayClass());
  VURO_ArPutIntAt(three, 7, -2);
  VURO_ArPutStringCopyAt(three, "x", -2);
  VURO_ArPutDoubleAt(three, 2.5, -2);
  ODL_ArrayToBox(back, three);
  ExpectMatrix(back, {7, 0, 2.5, 0});
  double m[6];
  // The same three elements fill a matrix: the text and the three absent positions all read as 0.
  ODL_ArrayToMatrix(m, three);
  ExpectMatrix(m, {7, 0, 2.5, 0, 0, 0});
  VURO_Destruct(three);

  const double mat[6] = {1, 2, 3, 4, 5, 6};
  VURO_Object* ma = ODL_ArrayFromMatrix(mat);
  ODL_MatrixFromArray(m, ma);
  ExpectMatrix(m, {1, 2, 3, 4, 5, 6});
  VURO_Destruct(ma);
  // m still holds 1 to 6 here, so a null array must actively clear the result.
  ODL_MatrixFromArray(m, nullptr);
  ExpectMatrix(m, {0, 0, 0, 0, 0, 0});
}

TEST(OdlImage, DataSizeAndDefaultRequest) {
  OfferedDataMode o{4, 10, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  // A row is padded to whole bytes: 10 columns * 3 components * 1 bit = 30 bits, or 4 bytes, times
  // 4 rows = 16.
  EXPECT_EQ(ODL_ImageDataSize(o, 3), 16);
  o.organisation = ODL_LINE_INTERLEAVED;
  // Each component now has its own padded row: 10 bits take 2 bytes, and 2 * 3 * 4 = 24. Separate
  // planes give the same total.
  EXPECT_EQ(ODL_ImageDataSize(o, 3), 24);
  o.organisation = ODL_PLANE_INTERLEAVED;
  EXPECT_EQ(ODL_ImageDataSize(o, 3), 24);
  // Sizes beyond 32 bits.
  OfferedDataMode big{100000, 100000, 16, 0, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  EXPECT_EQ(ODL_ImageDataSize(big, 4), int64_t(100000) * 100000 * 8);
  // Counts of a producer whose size does not fit 64 bits saturate instead of wrapping.
  OfferedDataMode huge{UINT32_MAX, UINT32_MAX, UINT32_MAX, 0, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
  EXPECT_EQ(ODL_ImageDataSize(huge, UINT32_MAX), INT64_MAX);
  huge.organisation = ODL_PLANE_INTERLEAVED;
  EXPECT_EQ(ODL_ImageDataSize(huge, UINT32_MAX), INT64_MAX);
  // Zero components give 0 even with the other counts at their maximum, so saturation must not
  // take precedence over an empty factor.
  EXPECT_EQ(ODL_ImageDataSize(huge, 0), 0);

  o.alpha = ODL_ALPHA_NORMAL;
  // The default request covers the whole offered image, with bottom equal to the row count and
  // right to the column count. The organisation is the plane interleaving last set on o.
  const RequestedDataMode r = ODL_DefaultRequestedMode(o);
  EXPECT_EQ(r.rows, 4u);
  EXPECT_EQ(r.columns, 10u);
  EXPECT_EQ(r.alpha, ODL_ALPHA_NORMAL);
  EXPECT_EQ(r.organisation, ODL_PLANE_INTERLEAVED);
  EXPECT_EQ(r.bottom, 4);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 10);
  EXPECT_EQ(r.planesOfInterest, nullptr);
  EXPECT_EQ(r.expensiveResampling, 0);
  EXPECT_EQ(r.resamplingDelta, 0);
  EXPECT_EQ(r.anotherInstance, 0);
}

// Values just outside a table must give a null pointer, so callers have to check before printing.
// Image results are the exception to plain indexing: 0 and 5 share one name, and the negative ones
// run from -1 to -11. INT32_MIN is included because negating it overflows 32 bits.
TEST(OdlNames, EveryTableAndItsEdges) {
  struct Case {
    const char* (*name)(int32_t);
    int32_t value;
    const char* want;
  } cases[] = {
      {ODL_ObjectKindName, 1, "Lineart"},
      {ODL_ObjectKindName, 6, "Shading"},
      {ODL_ObjectKindName, 0, nullptr},
      {ODL_ObjectKindName, 7, nullptr},
      {ODL_RenderName, 3, "NZW_Fill"},
      {ODL_RenderName, 0, nullptr},
      {ODL_ConsumeName, 0, "Don't_Know"},
      {ODL_ConsumeName, 7, "NZW_Clip"},
      {ODL_ConsumeName, 8, nullptr},
      {ODL_ReuseName, 3, "Immediate"},
      {ODL_PreviewName, 2, "Requested"},
      {ODL_ImageTypeName, 4, "CopyDot"},
      {ODL_AlphaName, 2, "Premultiplied"},
      {ODL_DataOrganisationName, 3, "Plane_Interleaved"},
      {ODL_DataTypeName, 6, "RLE_Inverted"},
      {ODL_DataTypeName, 7, nullptr},
      {ODL_ColorantKindName, 2, "Technical"},
      {ODL_HalftoneTypeName, 3, "Thresholds"},
      {ODL_ScreenKindName, 3, "Classic"},
      {ODL_BlendModeName, 0, "Normal"},
      {ODL_BlendModeName, 15, "Luminosity"},
      {ODL_BlendModeName, 16, nullptr},
      {ODL_BlendModeName, -1, nullptr},
      {ODL_SoftMaskTypeName, 1, "Luminosity"},
      {ODL_SACModeName, 7, "Transparent"},
      {ODL_LineCapName, 2, "Square"},
      {ODL_LineJoinName, 1, "Round"},
      {ODL_TagTypeName, 3, "StrokeAdjust"},
      {ODL_TagTypeName, 0, nullptr},
      {ODL_ImageResultName, 0, "AcceptImageAsIs"},
      {ODL_ImageResultName, 5, "AcceptImageAsIs"},
      {ODL_ImageResultName, -1, "RefuseImage"},
      {ODL_ImageResultName, -11, "RequestImageTypeChange"},
      {ODL_ImageResultName, -12, nullptr},
      {ODL_ImageResultName, INT32_MIN, nullptr},
      {ODL_VignetteKindName, 4, "Smooth_Parallelogrammic"},
  };
  for (const Case& c : cases) {
    const char* got = c.name(c.value);
    if (!c.want)
      EXPECT_EQ(got, nullptr) << c.value;
    else
      EXPECT_STREQ(got, c.want) << c.value;
  }
}
