// Pattern definitions: hatches built on first use and rebuilt after a change, equality, the
// document's pattern container and clean-up, and the users of a pattern; tile origins and
// patterns following a transform (shared ones split off); patterns read from raster and
// document files written at test time.
#include "model/patdef.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctobj.h"
#include "geometry/cnotools.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grswrite.h"
#include "document/iotools.h"
#include "document/kmessage.h"
#include "libgro/ctlp.h"
#include "libgro/gro_imagetable.h"
#include "libgro/grodispatch.h"
#include "libgro/grofio.h"
#include "model/libobj.h"
#include "model/pagobj.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"
#include "tcms_base.h"
#include "containers/sgenlist.h"
#include "tools/contour.h"
#include "kernel_test_util.h"
#include "model/objbox.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"

TEST(Patterns, HatchesEqualityAndTheContainer) {
  KERNEL_setup_classes();
  OBJ* doc = DOC_new(1);
  KRN_set_current_document(doc);
  OBJ* p = PATDEF_new();
  PATDEF_set_predefined(p, 3, 5, 2);
  OBJ* square = PATDEF_get_contents(p);
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(PATDEF_get_contents(p), square);
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, square);
  EXPECT_EQ(box.xmax, 2);
  EXPECT_EQ(box.ymax, 2);
  PATDEF_set_predefined(p, 4, 8, 2);  // the contents go and come back with the new values
  OBJ* two = PATDEF_get_contents(p);
  EXPECT_EQ(CNTOBJ_contour_count(two), 2);
  BOX_get_tight_bbox(&box, two);
  EXPECT_EQ(box.xmax, 6);
  // Equality: kind, step, width, options, matrix and name.
  OBJ* q = PATDEF_new();
  PATDEF_set_predefined(q, 4, 8, 2);
  EXPECT_EQ(PATDEF_equal(p, q), 1);
  PATDEF_set_name(q, "dots");
  EXPECT_EQ(PATDEF_equal(p, q), 0);
  PATDEF_set_name(q, nullptr);
  LWQ_TMatrix m;
  m.tx = 1e-300;
  PATDEF_set_matrix(q, &m);
  EXPECT_EQ(PATDEF_equal(p, q), 0);
  // Registered patterns live in the container; clean-up drops the unused ones.
  PATDEF_register(p);
  PATDEF_register(q);
  OBJ* container = DOC_of(doc)->containers[2];
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(OBJ_child_count(container), 2);
  EXPECT_EQ(PATDEF_find_equal(p, container), p);
  PATDEF_acquire(p);
  PATDEF_register(p);  // registered already: not inserted twice
  EXPECT_EQ(OBJ_child_count(container), 2);
  // The users: objects whose fills point to the pattern.
  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 1, 1);
  ATTR* fill = FILLPAINT_new();
  ATTR_set_definition(fill, p);
  OBJ_append_attribute(rect, fill);
  OBJ_insert_first(PAGE_current_layer(DOC_get_current_page(doc)), rect);
  SGL* users = PATDEF_collect_users(doc, p);
  EXPECT_EQ(users->count, 1u);
  SGL_free_ptrlist(&users);
  PATDEF_cleanup_document(doc);
  EXPECT_EQ(OBJ_child_count(container), 1);  // q went, p is used
  EXPECT_EQ(PATDEF_of(p)->references, 2);    // the acquire above and the fill
  PATDEF_release(p);
  OBJ* unused = PATDEF_new();
  EXPECT_EQ(RaisedCode([&] { PATDEF_release(unused); }), kLWQ_ErrorAssertion);
  OBJ_delete(&unused);
  OBJ* copy = OBJ_copy(p);
  EXPECT_EQ(PATDEF_equal(copy, p), 1);
  EXPECT_EQ(PATDEF_of(copy)->references, 0);
  OBJ_delete(&copy);
  KRN_set_current_document(nullptr);
  DOC_delete(&doc);  // the page's fill lets p go before the pattern container is freed
}

// A library definition goes into the document's definition container: a keyed one with the
// keys of one already there is deleted for that one; unkeyed ones have no equal and are added.
// The predefined hatches are drawn with the contour-object drawing calls: each outline moved
// to, lined through and back to its start and closed (each new contour first), the circle of
// kind 5 as two counter-clockwise half arcs from its lowest point.
TEST(Patterns, PredefinedHatchesAreDrawnWithTheContourObjectCalls) {
  KERNEL_setup_classes();
  const double s = 8, w = 2;
  auto F = [](double x, double y) { return LWQ_FPoint{static_cast<float>(x), static_cast<float>(y)}; };
  auto outline = [](OBJ* o, std::vector<LWQ_FPoint> points) {
    CNTOBJ_moveto(o, points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) CNTOBJ_lineto(o, points[i]);
    CNTOBJ_close(o);
  };
  for (int kind = 1; kind <= 5; ++kind) {
    SCOPED_TRACE(kind);
    OBJ* expected = CNTOBJ_new();
    CNTOBJ_set_fill_rule(expected, 1);
    switch (kind) {
      case 1:
        outline(expected, {F(0, 0), F(1.1 * s + 1, 0), F(1.1 * s + 1, w), F(0, w), F(0, 0)});
        break;
      case 2:
        outline(expected, {F(0, 0), F(1.1 * s, 0), F(1.1 * s, w), F(w, w), F(w, 2 * s), F(0, 2 * s), F(0, 0)});
        break;
      case 3:
        outline(expected, {F(0, 0), F(w, 0), F(w, w), F(0, w), F(0, 0)});
        break;
      case 4:
        outline(expected, {F(0, 0), F(w, 0), F(w, w), F(0, w), F(0, 0)});
        outline(expected,
                {F(s / 2, s / 2), F(s / 2 + w, s / 2), F(s / 2 + w, s / 2 + w), F(s / 2, s / 2 + w), F(s / 2, s / 2)});
        break;
      case 5:
        CNTOBJ_moveto(expected, F(s / 2, (s - w) / 2));
        CNTOBJ_arcto(expected, F(s / 2, s / 2), F(s / 2, (s + w) / 2), 1);
        CNTOBJ_arcto(expected, F(s / 2, s / 2), F(s / 2, (s - w) / 2), 1);
        CNTOBJ_close(expected);
        break;
    }
    OBJ* p = PATDEF_new();
    PATDEF_set_predefined(p, kind, s, w);
    OBJ* contents = PATDEF_get_contents(p);
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(CNTOBJ_equal(contents, expected), 1);
    // The contour that came last is the first child: for kind 4 the square at the centre.
    LWQ_FBox box;
    BOX_get_tight_bbox(&box, contents->first_child);
    EXPECT_NEAR(box.xmin, kind == 4 || kind == 5 ? s / 2 - (kind == 5 ? w / 2 : 0) : 0, 1e-4);
    if (kind == 5) {
      EXPECT_NEAR(box.xmax, (s + w) / 2, 1e-3);
      EXPECT_NEAR(box.ymin, (s - w) / 2, 1e-3);
      EXPECT_NEAR(box.ymax, (s + w) / 2, 1e-3);
      EXPECT_EQ(CNT_is_closed(contents->first_child), 1);
    }
    OBJ_delete(&expected);
    OBJ_delete(&p);
  }
}

TEST(Patterns, FindOrAddRegistersLibraryDefinitions) {
  KERNEL_setup_classes();
  // Without a document nothing is registered.
  OBJ* loose = LIBDEF_new_keyed(CNTOBJ_new_rectangle(0, 0, 1, 1), 1, 1);
  EXPECT_EQ(DEFLIB_find_or_add(loose), loose);
  OBJ_delete(&loose);
  OBJ* doc = DOC_new(1);
  KRN_set_current_document(doc);
  const auto members = [&] {
    OBJ* container = LIBDEF_document_container(doc);
    return container ? OBJ_child_count(container) : 0;
  };
  OBJ* keyed = LIBDEF_new_keyed(CNTOBJ_new_rectangle(0, 0, 1, 1), 3, 7);
  EXPECT_EQ(DEFLIB_find_or_add(keyed), keyed);
  EXPECT_EQ(members(), 1);
  EXPECT_EQ(LIBDEF_find_keyed(3, 7), keyed);
  EXPECT_EQ(DEFLIB_find_or_add(keyed), keyed);  // already there: stays once
  EXPECT_EQ(members(), 1);
  OBJ* same = LIBDEF_new_keyed(CNTOBJ_new_rectangle(5, 5, 2, 2), 3, 7);
  EXPECT_EQ(DEFLIB_find_or_add(same), keyed);
  EXPECT_EQ(members(), 1);
  OBJ* other = LIBDEF_new_keyed(CNTOBJ_new_rectangle(0, 0, 1, 1), 3, 8);
  EXPECT_EQ(DEFLIB_find_or_add(other), other);
  EXPECT_EQ(members(), 2);
  OBJ* form1 = LIBDEF_new(CNTOBJ_new_rectangle(0, 0, 1, 1));
  OBJ* form2 = LIBDEF_new(CNTOBJ_new_rectangle(0, 0, 1, 1));
  EXPECT_EQ(DEFLIB_find_or_add(form1), form1);
  EXPECT_EQ(DEFLIB_find_or_add(form2), form2);
  EXPECT_EQ(members(), 4);
  KRN_set_current_document(nullptr);
  DOC_delete(&doc);
}

// A new pattern equal to one of the document is deleted for it; another one is registered.
TEST(Patterns, FindOrAddKeepsOneOfEqualPatterns) {
  KERNEL_setup_classes();
  OBJ* doc = DOC_new(1);
  KRN_set_current_document(doc);
  OBJ* p = PATDEF_new();
  PATDEF_set_predefined(p, 3, 5, 2);
  EXPECT_EQ(DEFLIB_find_or_add(p), p);
  OBJ* container = DOC_of(doc)->containers[2];
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(OBJ_child_count(container), 1);
  OBJ* same = PATDEF_new();
  PATDEF_set_predefined(same, 3, 5, 2);
  EXPECT_EQ(DEFLIB_find_or_add(same), p);
  OBJ* other = PATDEF_new();
  PATDEF_set_predefined(other, 4, 8, 2);
  EXPECT_EQ(DEFLIB_find_or_add(other), other);
  EXPECT_EQ(OBJ_child_count(container), 2);
  // Anything else is returned as it is.
  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 1, 1);
  EXPECT_EQ(DEFLIB_find_or_add(rect), rect);
  OBJ_delete(&rect);
  KRN_set_current_document(nullptr);
  DOC_delete(&doc);
}

// Fill and stroke attributes count the pattern they point to: a copy keeps it alive through the
// original's free and the document's clean-up, pointing elsewhere or freeing lets it go.
TEST(Patterns, AttributesCountThePatternTheyPointTo) {
  KERNEL_setup_classes();
  OBJ* doc = DOC_new(1);
  KRN_set_current_document(doc);
  OBJ* p = PATDEF_new();
  PATDEF_set_predefined(p, 3, 5, 2);
  PATDEF_register(p);
  OBJ* container = DOC_of(doc)->containers[2];
  ASSERT_NE(container, nullptr);
  auto count = [&] { return PATDEF_of(p)->references; };
  for (const bool stroke : {false, true}) {
    SCOPED_TRACE(stroke ? "stroke" : "fill");
    ATTR* original = stroke ? STROKEPAINT_new() : FILLPAINT_new();
    ATTR_set_definition(original, p);
    ATTR_set_definition(original, p);  // the same again: counted once
    EXPECT_EQ(count(), 1);
    ATTR* copy = ATTR_copy(original);
    EXPECT_EQ(count(), 2);
    ATTR_delete(&original);
    EXPECT_EQ(count(), 1);
    PATDEF_cleanup_document(doc);
    ASSERT_EQ(OBJ_child_count(container), 1);
    OBJ* used = static_cast<OBJ*>(*static_cast<void**>(ATTR_get_definition_ref(copy)));
    ASSERT_EQ(used, p);
    EXPECT_EQ(PATDEF_of(used)->kind, 3);
    EXPECT_NE(PATDEF_get_contents(used), nullptr);
    // Pointing at another pattern moves the count over.
    OBJ* other = PATDEF_new();
    ATTR_set_definition(copy, other);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(PATDEF_of(other)->references, 1);
    ATTR_set_definition(copy, nullptr);
    EXPECT_EQ(PATDEF_of(other)->references, 0);
    OBJ_delete(&other);
    ATTR_set_definition(copy, p);
    ATTR_delete(&copy);
    EXPECT_EQ(count(), 0);
  }
  // Unused now, the clean-up takes it.
  PATDEF_cleanup_document(doc);
  EXPECT_EQ(OBJ_child_count(container), 0);
  KRN_set_current_document(nullptr);
  DOC_delete(&doc);
}

namespace {

int gMessage177 = 0;
void Count177(void*) { ++gMessage177; }

OBJ* Filled(OBJ* layer, OBJ* pattern, float x, float y) {
  OBJ* rect = CNTOBJ_new_rectangle(x, y, 10, 20);
  ATTR* fill = FILLPAINT_new();
  ATTR_set_definition(fill, pattern);
  OBJ_append_attribute(rect, fill);
  OBJ_insert_last(layer, rect);
  return rect;
}

const LWQ_TMatrix kIdentity;

OBJ* PatternOf(OBJ* object) {
  return static_cast<OBJ*>(*static_cast<void**>(ATTR_get_definition_ref(object->attributes)));
}

}  // namespace

TEST(Patterns, TileOriginsFromTheAnchorBox) {
  KERNEL_setup_classes();
  OBJ* doc = DOC_new(1);
  KRN_set_current_document(doc);
  OBJ* page = DOC_get_current_page(doc);
  OBJ* p = PATDEF_new();
  PATDEF_set_predefined(p, 3, 5, 1);
  OBJ* rect = Filled(PAGE_current_layer(page), p, 30, 40);
  // Object-relative: the object's tight box, anchors min, middle and max.
  PATDEF_set_options(p, 1, 0, 0);
  EXPECT_EQ(PATDEF_origin(rect, p), (LWQ_FPoint{30, 40}));
  PATDEF_set_options(p, 1, 1, 2);
  EXPECT_EQ(PATDEF_origin(rect, p), (LWQ_FPoint{35, 60}));
  PATDEF_set_options(p, 1, 3, 1);
  EXPECT_EQ(PATDEF_origin(rect, p), (LWQ_FPoint{40, 50}));
  // Otherwise the page's trim box.
  PATDEF_set_options(p, 0, 2, 2);
  LWQ_FBox trim;
  PAGE_get_trim_box(&trim, page);
  EXPECT_EQ(PATDEF_origin(rect, p), (LWQ_FPoint{trim.xmax, trim.ymax}));
  // Outside any page or definition: the current page's trim box, as the object will be
  // filled once it is placed there.
  OBJ* loose = CNTOBJ_new_rectangle(5, 5, 1, 1);
  EXPECT_EQ(PATDEF_origin(loose, p), (LWQ_FPoint{trim.xmax, trim.ymax}));
  OBJ_delete(&loose);
  EXPECT_EQ(PATDEF_find_in_document(p, doc), nullptr);  // not in the container
  OBJ* q = PATDEF_new();
  PATDEF_set_predefined(q, 3, 5, 1);
  PATDEF_register(q);  // unused: goes into the container
  OBJ* twin = OBJ_copy(q);
  EXPECT_EQ(PATDEF_find_in_document(twin, doc), q);
  EXPECT_EQ(PATDEF_find_in_document(q, doc), q);
  OBJ_delete(&twin);
  KRN_set_current_document(nullptr);
  DOC_delete(&doc);
}

// The flag word's bits 3 to 7 and the standard kind with its two sizes by the setters' other
// names; each change is announced with message 175.
TEST(Patterns, FlagWordAndStandardKindSetters) {
  KERNEL_setup_classes();
  static int announced = 0;
  MSG_handler count = [](void*) { ++announced; };
  add_message_handler(175, count);
  OBJ* p = PATDEF_new();
  PATDEF_of(p)->pattern_flags = 0x7;  // the low bits are not the setter's
  PATDEF_set_flags(p, (1u << 3) | (2u << 4) | (3u << 6) | 0x100u);
  EXPECT_EQ(PATDEF_of(p)->pattern_flags, 0x7u | 0xE8u);
  EXPECT_EQ(announced, 1);
  PATDEF_set_flags(p, 0);
  EXPECT_EQ(PATDEF_of(p)->pattern_flags, 0x7u);
  PATDEF_set_standard(p, 2, 4.5, 0.25);
  EXPECT_EQ(announced, 3);
  EXPECT_EQ(PATDEF_tiling_kind(p), 2);
  double h = 0, v = 0;
  PATDEF_get_steps(p, &h, &v);
  EXPECT_EQ(h, 4.5);
  EXPECT_EQ(v, 4.5);
  EXPECT_EQ(PATDEF_of(p)->line_width, 0.25);
  EXPECT_EQ(PATDEF_is_external(p), 0);  // the file pattern mark goes
  remove_message_handler(175, count);
  OBJ_delete(&p);
}

TEST(Patterns, TransformedObjectsTakeTheirPatternAlongAndSplitSharedOnes) {
  KERNEL_setup_classes();
  reset_message_handlers();
  add_message_handler(177, &Count177);
  gMessage177 = 0;
  OBJ* doc = DOC_new(1);
  KRN_set_current_document(doc);
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  OBJ* shared = PATDEF_new();
  PATDEF_set_predefined(shared, 1, 4, 1);
  PATDEF_set_options(shared, 1, 0, 0);
  PATDEF_register(shared);
  OBJ* a = Filled(layer, shared, 10, 10);
  OBJ* b = Filled(layer, shared, 50, 10);
  LWQ_TMatrix t;
  LWQ_MatrixScale(&t, 2, 2);
  // Not following: nothing changes.
  PATDEF_follow_transform(a, &t, 0, LWQ_FPoint{0, 0}, 1);
  EXPECT_EQ(PatternOf(a), shared);
  EXPECT_TRUE(LWQ_MatrixEqual(&PATDEF_of(shared)->matrix, &kIdentity));
  // Following with split: a gets a registered copy with the moved matrix, b keeps the old one.
  PATDEF_follow_transform(a, &t, 1, LWQ_FPoint{0, 0}, 1);
  OBJ* moved = PatternOf(a);
  ASSERT_NE(moved, shared);
  EXPECT_EQ(PatternOf(b), shared);
  EXPECT_EQ(gMessage177, 1);
  EXPECT_EQ(PATDEF_of(shared)->references, 1);
  EXPECT_EQ(PATDEF_of(moved)->references, 1);
  EXPECT_EQ(PATDEF_of(moved)->registered, 1);
  EXPECT_EQ(OBJ_child_count(DOC_of(doc)->containers[2]), 2);
  EXPECT_TRUE(LWQ_MatrixEqual(&PATDEF_of(shared)->matrix, &kIdentity));
  // The point (0, 0) less the origin (10, 10), taken back through the scale, then the scale:
  // {-5, -5} then x2, so the tile origin lands on the point.
  const LWQ_TMatrix expected{-10, -10, 2, 0, 0, 2};
  EXPECT_TRUE(LWQ_MatrixEqual(&PATDEF_of(moved)->matrix, &expected));
  EXPECT_EQ(PATDEF_of(moved)->kind, 1);
  EXPECT_EQ(PATDEF_of(moved)->hstep, 4);
  // Alone on its pattern now: moving a again changes that pattern in place.
  PATDEF_follow_transform(a, &t, 1, LWQ_FPoint{0, 0}, 1);
  EXPECT_EQ(PatternOf(a), moved);
  EXPECT_EQ(gMessage177, 1);
  // A flattening transform leaves the pattern as it was.
  LWQ_TMatrix flat;
  LWQ_MatrixScale(&flat, 0, 1);
  const LWQ_TMatrix before = PATDEF_of(moved)->matrix;
  PATDEF_follow_transform(a, &flat, 1, LWQ_FPoint{0, 0}, 1);
  EXPECT_TRUE(LWQ_MatrixEqual(&PATDEF_of(moved)->matrix, &before));
  reset_message_handlers();
  KRN_set_current_document(nullptr);
  DOC_delete(&doc);
}

// Where the pattern puts tile point p for the object: the tile origin, then the matrix.
LWQ_FPoint Placed(OBJ* object, float px, float py) {
  OBJ* pattern = PatternOf(object);
  const LWQ_FPoint origin = PATDEF_origin(object, pattern);
  LWQ_MatrixTransformXY(&PATDEF_of(pattern)->matrix, &px, &py);
  return LWQ_FPoint{origin.x + px, origin.y + py};
}

TEST(Patterns, TheGenericTransformCarriesTheTilesWithTheObject) {
  KERNEL_setup_classes();
  reset_message_handlers();
  add_message_handler(177, &Count177);
  OBJ* doc = DOC_new(1);
  KRN_set_current_document(doc);
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  const struct {
    int object_relative, h, v;
    LWQ_TMatrix t;
  } cases[] = {
      {1, 0, 0, {0, 0, 0, 1, -1, 0}},      // quarter turn, box corner anchor
      {0, 2, 2, {15, -5, 1, 0, 0, 1}},     // translation, page-anchored tiles
      {1, 1, 1, {3, 4, 1, 0.5f, 0, 2}},    // skew, scale and translation, box middle
      {0, 0, 1, {-7, 2, 0.5f, 0, 0, -1}},  // mirror, page-anchored tiles
  };
  const float tile[][2] = {{0, 0}, {1, 0}, {0, 1}, {3, -2}};
  for (const auto& c : cases) {
    gMessage177 = 0;
    OBJ* p = PATDEF_new();
    PATDEF_set_predefined(p, 1, 4, 1);
    PATDEF_set_options(p, c.object_relative, c.h, c.v);
    PATDEF_register(p);
    OBJ* a = Filled(layer, p, 10, 30);
    OBJ* b = Filled(layer, p, 50, 30);
    LWQ_FPoint want[4];
    for (int i = 0; i < 4; ++i) {
      want[i] = Placed(a, tile[i][0], tile[i][1]);
      LWQ_MatrixTransformXY(&c.t, &want[i].x, &want[i].y);
    }
    const LWQ_FPoint kept = Placed(b, 3, -2);
    OBJ_transform(a, &c.t);
    // The transformed object's tiles went where the transform took them, on a pattern of its
    // own; the other user keeps the pattern and its tiles.
    for (int i = 0; i < 4; ++i) {
      const LWQ_FPoint got = Placed(a, tile[i][0], tile[i][1]);
      EXPECT_NEAR(got.x, want[i].x, 1e-3) << c.h << c.v << " " << i;
      EXPECT_NEAR(got.y, want[i].y, 1e-3) << c.h << c.v << " " << i;
    }
    EXPECT_NE(PatternOf(a), p);
    EXPECT_EQ(PatternOf(b), p);
    EXPECT_EQ(gMessage177, 1);
    EXPECT_EQ(Placed(b, 3, -2), kept);
  }
  // Without derived content following, or on a loose object, the pattern stays as it was.
  OBJ* p = PATDEF_new();
  PATDEF_set_predefined(p, 1, 4, 1);
  PATDEF_set_options(p, 0, 0, 0);
  PATDEF_register(p);
  OBJ* a = Filled(layer, p, 10, 30);
  const LWQ_TMatrix t{5, 5, 2, 0, 0, 2};
  OBJ_transform_full(a, &t, 1, 2, 0);
  EXPECT_EQ(PatternOf(a), p);
  EXPECT_TRUE(LWQ_MatrixEqual(&PATDEF_of(p)->matrix, &kIdentity));
  OBJ* loose = OBJ_copy(a);
  OBJ_transform(loose, &t);
  EXPECT_EQ(PatternOf(loose), p);
  EXPECT_TRUE(LWQ_MatrixEqual(&PATDEF_of(p)->matrix, &kIdentity));
  OBJ_delete(&loose);
  // Following without splitting moves the pattern in place, for every user.
  OBJ* b = Filled(layer, p, 50, 30);
  OBJ_transform_full(a, &t, 1, 2, 1);
  EXPECT_EQ(PatternOf(a), p);
  EXPECT_EQ(PatternOf(b), p);
  EXPECT_FALSE(LWQ_MatrixEqual(&PATDEF_of(p)->matrix, &kIdentity));
  reset_message_handlers();
  KRN_set_current_document(nullptr);
  DOC_delete(&doc);
}

namespace fs = std::filesystem;

class PatternFiles : public KernelTest, public KernelTestFolder {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("patfile-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
    TCMS_Exit();  // the set-up's own session: the kernel opens its own
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    msg_set_callback(&Quiet);
    GRS_reset_write_options();
    GRS_reset_read_options();
  }
  void TearDown() override { CloseKernelAndRemove(folder); }
  static int Quiet(const char*) { return 1; }
  // A native document of the given number of rectangles, written by the kernel's writer.
  std::string MakeDocument(const std::string& name, int rectangles) {
    OBJ* doc = KRN_current_document();
    DOC_clear(doc);
    OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
    for (int i = 0; i < rectangles; ++i) OBJ_insert_last(layer, CNTOBJ_new_rectangle(2 + 10 * i, 3, 4, 5));
    GRS_reset_write_options();
    int version = 500;
    GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
    EXPECT_EQ(GRS_write_file(Path(name).c_str(), nullptr), 1);
    DOC_clear(doc);
    return Path(name);
  }
};

TEST_F(PatternFiles, ARasterFileGivesTheKindTheStepsAndAnImage) {
  const std::string lp = Path("tile.lp");
  ASSERT_EQ(ct_lp_openw(lp.c_str(), 16, 1, 1, 0), 1);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
           {"GUPI", 2540}, {"VSIZE", 3000}, {"HSIZE", 5000}, {"NROWS", 1}, {"NCOLS", 16}})
    gro_set_header_key(key, value);
  const uint8_t row[2] = {0x0F, 0x00};
  ASSERT_EQ(ct_lp_write_line(row, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  OBJ* p = PATDEF_new();
  ASSERT_EQ(PATDEF_set_file(p, lp.c_str()), 1);
  PATDEF* d = PATDEF_of(p);
  EXPECT_EQ(PATDEF_is_external(p), 1);
  EXPECT_EQ(d->file_type, 7);
  EXPECT_EQ(d->kind, 7);
  EXPECT_NEAR(d->hstep, 50, 1e-9);  // 5000 units at 100 per millimetre
  EXPECT_NEAR(d->vstep, 30, 1e-9);
  EXPECT_STREQ(d->file_path, lp.c_str());
  OBJ* image = PATDEF_get_contents(p);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(OBJ_is_ctobj(image));
  EXPECT_EQ(image->parent, p);
  // The steps alone, again from the file.
  d->hstep = d->vstep = 0;
  EXPECT_EQ(PATDEF_read_file_steps(p), 1);
  EXPECT_NEAR(d->hstep, 50, 1e-9);
  OBJ_delete(&p);
  // A raster without a resolution gives no steps (and no division by zero).
  const std::string bare = Path("bare.lp");
  ASSERT_EQ(ct_lp_openw(bare.c_str(), 16, 1, 1, 0), 1);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
           {"GUPI", 0}, {"VSIZE", 3000}, {"HSIZE", 5000}, {"NROWS", 1}, {"NCOLS", 16}})
    gro_set_header_key(key, value);
  ASSERT_EQ(ct_lp_write_line(row, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  OBJ* q = PATDEF_new();
  PATDEF_set_file(q, bare.c_str());
  EXPECT_EQ(PATDEF_of(q)->kind, 7);
  EXPECT_EQ(PATDEF_of(q)->hstep, 0);
  EXPECT_EQ(PATDEF_read_file_steps(q), 0);
  OBJ_delete(&q);
}

TEST_F(PatternFiles, ADocumentFileGivesItsOnlyObject) {
  const std::string one = MakeDocument("one.grs", 1);
  const std::string two = MakeDocument("two.grs", 2);
  OBJ* p = PATDEF_new();
  ASSERT_EQ(PATDEF_set_file(p, one.c_str()), 1);
  EXPECT_EQ(PATDEF_of(p)->file_type, 2);
  OBJ* c = PATDEF_get_contents(p);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(OBJ_is_cntobj(c));
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, c);
  EXPECT_NEAR(box.xmin, 2, 1e-3);
  EXPECT_NEAR(box.xmax, 6, 1e-3);
  EXPECT_NEAR(box.ymax, 8, 1e-3);
  // Two objects: no single object, no contents; the old ones are gone.
  EXPECT_EQ(PATDEF_set_file(p, two.c_str()), 0);
  EXPECT_EQ(PATDEF_get_contents(p), nullptr);
  EXPECT_STREQ(PATDEF_of(p)->file_path, two.c_str());
  // A name the path layer does not resolve leaves the pattern as it was.
  EXPECT_EQ(PATDEF_set_file(p, Path("missing.grs").c_str()), 0);
  EXPECT_STREQ(PATDEF_of(p)->file_path, two.c_str());
  EXPECT_EQ(PATDEF_set_file(p, ""), 0);
  // Not a raster: no steps.
  EXPECT_EQ(PATDEF_read_file_steps(p), 0);
  OBJ_delete(&p);
}

// An LC drawing: its contour image as the contents, the steps from the drawing's size.
TEST_F(PatternFiles, AnLcDrawingGivesItsContourImage) {
  const std::string path = Path("hatch.lc");
  ASSERT_EQ(gro_create(path.c_str(), 1, 0, 20000, kGRO_Drawing), -1);
  gro_set_header_key("IDENT", kGRO_IdentG1);
  gro_set_header_key("GUPI", 2540);  // 100 units per mm
  gro_set_header_key("VSIZE", 6000);
  gro_set_header_key("HSIZE", 4000);
  ASSERT_EQ(gro_create(nullptr, 0, 0, 20000, kGRO_Drawing), 1);
  gro_set_header_key("IDENT", kGRO_IdentG1);
  gro_set_header_key("GUPI", 2540);
  gro_set_header_key("FLAGS", 0x8000);
  gro_set_header_key("VREF", 1000);
  gro_set_header_key("HREF", 500);
  const int32_t at[2] = {2000, 1000};
  const int32_t lines[6] = {0, 1000, 1000, 0, 0, -1000};
  gro_univ(55, at, 2);
  gro_univ(57, lines, 6);
  gro_univ(56, nullptr, 0);
  ASSERT_EQ(gro_close(), 0);
  gro_image_set_type(1, 3);
  gro_image_set_ident(1, kGRO_IdentG1);
  ASSERT_EQ(gro_close(), 0);
  OBJ* p = PATDEF_new();
  ASSERT_EQ(PATDEF_set_file(p, path.c_str()), 1);
  EXPECT_EQ(PATDEF_of(p)->kind, 6);
  EXPECT_NEAR(PATDEF_of(p)->hstep, 40, 1e-9);
  EXPECT_NEAR(PATDEF_of(p)->vstep, 60, 1e-9);
  OBJ* c = PATDEF_get_contents(p);
  ASSERT_NE(c, nullptr);
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, c);
  EXPECT_NEAR(box.xmax - box.xmin, 10, 1e-3);  // the square of the image
  EXPECT_NEAR(box.ymax - box.ymin, 10, 1e-3);
  OBJ_delete(&p);
}

// Given contents: two patterns of equal contour contents (different records) are equal, and
// setting no contents keeps the current ones while the steps change.
TEST(Patterns, GivenContentsCompareByTheirGeometryAndStayWhenNoneIsGiven) {
  KERNEL_setup_classes();
  OBJ* a = PATDEF_new();
  OBJ* b = PATDEF_new();
  PATDEF_set_contents(a, CNTOBJ_new_rectangle(0, 0, 2, 1), 4, 3);
  PATDEF_set_contents(b, CNTOBJ_new_rectangle(0, 0, 2, 1), 4, 3);
  EXPECT_EQ(PATDEF_equal(a, b), 1);
  OBJ* other = PATDEF_new();
  PATDEF_set_contents(other, CNTOBJ_new_rectangle(0, 0, 2, 2), 4, 3);
  EXPECT_EQ(PATDEF_equal(a, other), 0);
  OBJ* kept = PATDEF_get_contents(a);
  PATDEF_set_contents(a, nullptr, 6, 5);
  EXPECT_EQ(PATDEF_get_contents(a), kept);
  double h = 0, v = 0;
  PATDEF_get_steps(a, &h, &v);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(v, 5);
  OBJ* empty = PATDEF_new();
  PATDEF_set_contents(empty, nullptr, 6, 5);  // none to keep: nothing changes
  PATDEF_get_steps(empty, &h, &v);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(PATDEF_is_given(empty), 0);
  for (OBJ* p : {a, b, other, empty}) OBJ_delete(&p);
}
