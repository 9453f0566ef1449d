// Old outline offsets into outline geometry, one attribute at a time: the cases of distance
// sign and mode as a table (areas of the results under the even-odd rule), stroked areas, an
// attribute without the offset, and texts turned into their outlines first.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "containers/darray.h"
#include "containers/kheap.h"
#include "document/grsapi.h"
#include "document/grssections.h"
#include "geometry/setop_objects.h"
#include "geometry/offset.h"
#include "kernel_test_util.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctxt.h"
#include "model/object.h"
#include "model/paintattr.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "tools/attrtools.h"
#include "tools/cntools.h"
#include "tools/contour.h"

namespace {

using OutlineOffsets = setoptest::TObjectTest;

// The tags the reader leaves on an attribute with an outline offset.
void Tag(ATTR* a, double distance, int paint_mode, int mode) {
  constexpr const char* kKey = "QUOROLDSTUFFREADER";
  auto* pair = static_cast<float*>(KRN_alloc(2 * sizeof(float)));
  pair[0] = static_cast<float>(distance);
  pair[1] = 0;
  GRS_append_sub_tag(a, TAG_new(nullptr, kKey, "SacDistance", TAG_POINT, pair));
  GRS_append_sub_tag(a, TAG_new(nullptr, kKey, "SacPMode", TAG_INT, reinterpret_cast<void*>(intptr_t{paint_mode})));
  GRS_append_sub_tag(a, TAG_new(nullptr, kKey, "SacGMode", TAG_INT, reinterpret_cast<void*>(intptr_t{mode})));
}

OBJ* Square(double size) {
  OBJ* o = CNTOBJ_new();
  OBJ* c = CNT_new_vector(4);
  CNT_moveto(c, LWQ_FPoint{0, 0});
  CNT_lineto(c, LWQ_FPoint{static_cast<float>(size), 0});
  CNT_lineto(c, LWQ_FPoint{static_cast<float>(size), static_cast<float>(size)});
  CNT_lineto(c, LWQ_FPoint{0, static_cast<float>(size)});
  CNT_close(c);
  CNTOBJ_append_contour(o, c);
  return o;
}

// The even-odd area of the closed contours (flattened).
double Area(OBJ* o) {
  double total = 0;
  OBJ_ITER it{};
  OBJ* c = nullptr;
  CNTOBJ_contour_iter_first(&it, o);
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    OBJ* flat = CNT_flatten(c, 0.001);
    double a = 0;
    CNT_SEG_ITER si;
    CNT_SEGMENT s;
    CNT_seg_iter_init(&si, flat);
    while (CNT_seg_iter_next(&si, &s)) a += double(s.p[0].x) * s.p[1].y - double(s.p[1].x) * s.p[0].y;
    OBJ_delete(&flat);
    total += a / 2;
  }
  return total;
}

TEST_F(OutlineOffsets, DistanceAndModeCases) {
  const double round_corner = 4 - M_PI;  // a 1 mm outward offset's four rounded corners
  struct Case {
    double distance;
    int mode;
    bool has_first, has_second;
    double first_area, second_area;  // even-odd, absolute
  };
  const Case cases[] = {
      {1, 0, true, true, 100, 44 - round_corner},  // the area reversed, the ring out to the offset
      {-1, 0, true, true, 64, 36},                 // the inner offset reversed, the ring in from the area
      {1, 1, true, false, 144 - round_corner, 0},  // the offset alone
      {-1, 1, true, false, 64, 0},
      {0, 0, true, false, 100, 0},   // no offset: the area itself
      {-6, 0, false, true, 0, 100},  // the offset vanishes: the area is the second result
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    OBJ* square = Keep(Square(10));
    ATTR* fill = FILLPAINT_new();
    Tag(fill, c.distance, 6, c.mode);
    OBJ_append_attribute(square, fill);
    OBJ* first = nullptr;
    OBJ* second = nullptr;
    EXPECT_EQ(GRS_sac_convert_attribute(square, fill, &first, &second), 1);
    Keep(first);
    Keep(second);
    ASSERT_EQ(first != nullptr, c.has_first);
    ASSERT_EQ(second != nullptr, c.has_second);
    if (first) {
      EXPECT_NEAR(std::fabs(Area(first)), c.first_area, 0.05);
      ATTR* a = OBJ_get_attributes(first);
      ASSERT_TRUE(a && ATTR_is_fillpaint(a));
      EXPECT_EQ(ATTR_get_paint_ref(a)->flags & PAINTREF_OVERPRINT, 0u);
    }
    if (second) {
      double even_odd = 0;
      // Both outlines of the ring: the even-odd area is the difference of their areas.
      OBJ_ITER it{};
      OBJ* k = nullptr;
      std::vector<double> areas;
      CNTOBJ_contour_iter_first(&it, second);
      while (CNTOBJ_contour_iter_next(&it, &k)) {
        OBJ* one = CNTOBJ_new();
        CNTOBJ_append_contour(one, OBJ_copy(k));
        areas.push_back(std::fabs(Area(one)));
        OBJ_delete(&one);
      }
      double largest = 0, rest = 0;
      for (double a : areas) largest = std::max(largest, a);
      for (double a : areas) rest += a;
      even_odd = largest - (rest - largest);
      EXPECT_NEAR(even_odd, c.second_area, 0.05);
      // The ring paints in the offset's paint mode (6: overprint).
      EXPECT_NE(ATTR_get_paint_ref(OBJ_get_attributes(second))->flags & PAINTREF_OVERPRINT, 0u);
    }
  }
}

TEST_F(OutlineOffsets, StrokesAndPlainAttributes) {
  // A stroked open line: the area is the stroke's outline, 10 x 2 with round caps.
  OBJ* line = Keep(CNTOBJ_new());
  OBJ* c = CNT_new_vector(2);
  CNT_moveto(c, LWQ_FPoint{0, 0});
  CNT_lineto(c, LWQ_FPoint{10, 0});
  CNTOBJ_append_contour(line, c);
  ATTR* stroke = STROKEPAINT_new();
  STROKEPAINT_get_stroke(stroke)->width = 2;
  Tag(stroke, 0, 0, 0);
  OBJ_append_attribute(line, stroke);
  OBJ* first = nullptr;
  OBJ* second = nullptr;
  EXPECT_EQ(GRS_sac_convert_attribute(line, stroke, &first, &second), 1);
  Keep(first);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NEAR(std::fabs(Area(first)), 20 + M_PI, 0.05);
  // An attribute without the tags: a copy of the object holding a copy of that attribute.
  ATTR* plain = FILLPAINT_new();
  OBJ_append_attribute(line, plain);
  EXPECT_EQ(GRS_sac_convert_attribute(line, plain, &first, &second), 1);
  Keep(first);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CNTOBJ_contour_count(first), 1);
  ASSERT_NE(OBJ_get_attributes(first), nullptr);
  EXPECT_EQ(OBJ_get_attributes(first)->next, nullptr);
  // The whole object: a group of every attribute's results, the last attribute's in front.
  OBJ* group = Keep(GRS_sac_convert(line));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(OBJ_child_count(group), 2);
  // The offsets leave the joins of the caller as they were.
  int join = -1;
  double limit = 0;
  OFFSET_get_joins(&join, &limit);
  EXPECT_EQ(join, OFFSET_JOIN_ROUND);
  EXPECT_EQ(limit, 4);
}

TEST_F(OutlineOffsets, TextsBecomeTheirOutlinesFirst) {
  // A text of one rule 10 mm long and about 0.5 mm thick, filled with an outward offset.
  DA* items = DA_new(sizeof(TXT_ITEM), 1);
  TXT_ITEM rule{};
  rule.index = 144;
  rule.hs = 2835;
  DA_append(items, &rule, 1);
  const double u = 25.4 / 7200;
  LWQ_TMatrix m{0, 0, u, 0, 0, u};
  OBJ* text = Keep(CTXT_new_with_items(&m, items));
  ATTR* fill = FILLPAINT_new();
  Tag(fill, 0.5, 6, 0);
  OBJ_append_attribute(text, fill);
  OBJ* group = Keep(GRS_sac_convert_text(text));
  ASSERT_NE(group, nullptr);
  // All second results, then all first results: the ring in front of the rule's area.
  ASSERT_EQ(OBJ_child_count(group), 2);
  OBJ* ring = OBJ_first_child(group);
  OBJ* area = OBJ_last_child(group);
  EXPECT_NE(ATTR_get_paint_ref(OBJ_get_attributes(ring))->flags & PAINTREF_OVERPRINT, 0u);
  EXPECT_EQ(ATTR_get_paint_ref(OBJ_get_attributes(area))->flags & PAINTREF_OVERPRINT, 0u);
  EXPECT_GT(std::fabs(Area(area)), 10 * 0.4);
  // A text without an offset is left to the ordinary reading.
  OBJ* plain = Keep(CTXT_new());
  EXPECT_EQ(GRS_sac_convert_text(plain), nullptr);
}

// The names the document builder converts the objects it inserts by: the tag test, the contour
// conversion inside the conversion context (a context without a file, ended again) and the text
// conversion.
TEST_F(OutlineOffsets, BuilderNamesTestAndConvertTaggedObjects) {
  OBJ* tagged = Keep(Square(10));
  ATTR* fill = FILLPAINT_new();
  Tag(fill, 1, 6, 0);
  OBJ_append_attribute(tagged, fill);
  OBJ* plain = Keep(Square(10));
  OBJ_append_attribute(plain, FILLPAINT_new());
  EXPECT_EQ(GRS_has_legacy_tag(tagged), 1);
  EXPECT_EQ(GRS_has_legacy_tag(plain), 0);
  EXPECT_EQ(GRS_has_legacy_tag(nullptr), 0);

  const int depth = grs_context_depth();
  EXPECT_EQ(GRS_begin_legacy_context(), 1);
  EXPECT_EQ(grs_context_depth(), depth + 1);
  EXPECT_EQ(grs_get_mode(), kGRS_NoFile);
  OBJ* group = Keep(GRS_convert_legacy_contour(tagged));
  EXPECT_EQ(GRS_convert_legacy_contour(plain), nullptr);
  EXPECT_EQ(GRS_end_legacy_context(), 1);
  EXPECT_EQ(grs_context_depth(), depth);
  ASSERT_NE(group, nullptr);
  // The area reversed and the ring out to the offset.
  EXPECT_EQ(OBJ_child_count(group), 2);
  OBJ* text = Keep(CTXT_new());
  EXPECT_EQ(GRS_has_legacy_tag(text), 0);
  EXPECT_EQ(GRS_convert_legacy_text(text), nullptr);
}

}  // namespace
