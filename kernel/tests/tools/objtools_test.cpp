// Object tools: the pattern lattice, pattern expansion into tiles, ink replacement, key lines,
// object lists and predicates.
#include "tools/objtools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "containers/kheap.h"
#include "containers/sgenlist.h"
#include "document/iotools.h"
#include "document/kmessage.h"
#include "document_test_util.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctobj.h"
#include "model/inkdb.h"
#include "model/objbox.h"
#include "model/paint.h"
#include "model/pagobj.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "model/quor_docobj.h"
#include "model/smallobj.h"
#include "model/tags.h"
#include "model/alfvig.h"
#include "model/vigpai.h"
#include "ZADaduBase/LWQBitmap.h"
#include "tools/attrtools.h"
#include "tools/krnexit.h"
#include "tools/proofwin.h"
#include "tools/ptb.h"
#include "tools/selection.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

// Each test gets both inks looked up again after the base set-up has run. They are borrowed from
// the ink database, so no test here deletes them.
class ObjTools : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    k = INKDB_process_ink("K");
    c = INKDB_process_ink("C");
  }
  // The caller owns the result until it is inserted into a group or page; after that it goes with
  // its parent.
  OBJ* Painted(double x, double y, double w, double h, INK* ink) {
    OBJ* o = CNTOBJ_new_rectangle(x, y, w, h);
    OBJ_append_attribute(o, FILLPAINT_new_with(SOLID_new_handle(ink, 1.0)));
    return o;
  }
  // A pattern of a w x h rectangle repeated at the steps, with the row shift and matrix.
  static OBJ* Pattern(double w, double h, double hstep, double vstep, float shift = 0,
                      const LWQ_TMatrix& m = LWQ_TMatrix{}) {
    OBJ* p = PATDEF_new();
    PATDEF_set_contents(p, CNTOBJ_new_rectangle(0, 0, w, h), hstep, vstep);
    PATDEF_set_matrix(p, &m);
    // The shift adds up from row to row: row r starts at r * shift, so with a shift of 1 the rows
    // start at 0, 1, 2 and so on.
    PATDEF_of(p)->row_shift = shift;
    return p;
  }
  INK* k = nullptr;
  INK* c = nullptr;
};

struct Tile {
  std::int64_t row, column;
  // Row first, then column. std::set treats two tiles as equal when neither is less than the
  // other, so both fields must take part or distinct tiles would merge.
  bool operator<(const Tile& o) const { return row != o.row ? row < o.row : column < o.column; }
};

// The (row, column) of every tile the iterator yields, from its translation taken back
// through the lattice matrix.
std::set<Tile> Tiles(OBJ* p, const LWQ_FBox& area, std::int64_t* count, int* yielded) {
  PAT_tiles it;
  PAT_tiles_begin(&it, p, nullptr, &area);
  *count = PAT_tile_count(&it);
  std::set<Tile> out;
  LWQ_TMatrix m, inverse, step;
  // The iterator yields each lattice step followed by its own matrix. Multiplying by the inverse
  // on the right leaves the bare step, so row and column can be read in the pattern's own units
  // even when the lattice is turned or scaled.
  LWQ_MatrixInvert(&inverse, &it.matrix);
  *yielded = 0;
  const PATDEF* d = PATDEF_of(p);
  while (PAT_tiles_next(&it, &m)) {
    ++*yielded;
    LWQ_MatrixConcat(&step, &m, &inverse);
    // Rounding absorbs the small error that the inverse of a turned matrix leaves. The row has to
    // be known first, because the column depends on its shift.
    const auto row = static_cast<std::int64_t>(std::llround(step.ty / d->vstep));
    // The row's shift comes off before the division. With steps of 2 and a shift of 1, a step of
    // (2, 4) gives row 2 and column (2 - 2 * 1) / 2 = 0.
    const auto column = static_cast<std::int64_t>(std::llround((step.tx - row * d->row_shift) / d->hstep));
    // The set swallows repeats, which is why the yielded tiles are counted separately: a count
    // above the set's size means a tile came twice.
    out.insert({row, column});
  }
  return out;
}

// Every tile whose transformed content box meets the area, by trying all of them.
std::set<Tile> Touching(OBJ* p, const LWQ_FBox& area) {
  // This is the slow reference for Tiles: it uses the same matrix from PAT_matrix but none of the
  // iterator's own range arithmetic.
  std::set<Tile> out;
  const PATDEF* d = PATDEF_of(p);
  LWQ_FBox content;
  BOX_get_bbox(&content, PATDEF_get_contents(p));
  LWQ_TMatrix lattice;
  PAT_matrix(&lattice, p, nullptr);
  // The range must cover each area a case uses. Tiles beyond 60 rows or columns are not tried, and
  // the test would not notice them missing, since it only asks that the tiles found here are also
  // yielded.
  for (std::int64_t r = -60; r <= 60; ++r)
    for (std::int64_t col = -60; col <= 60; ++col) {
      LWQ_TMatrix step, m;
      LWQ_MatrixTranslate(&step, r * d->row_shift + col * d->hstep, r * d->vstep);
      // The step comes first and the lattice matrix second, so steps are measured in pattern units
      // and then turned or scaled along with the tile.
      LWQ_MatrixConcat(&m, &step, &lattice);
      LWQ_FBox b, meet;
      // The result is an upright box around the transformed content, so under a rotation a tile
      // can count as touching although only the corner of its box reaches the area.
      LWQ_BoxTransform(&b, &content, &m);
      LWQ_BoxIntersect(&meet, &b, &area);
      if (!LWQ_BoxIsEmpty(&meet)) out.insert({r, col});
    }
  return out;
}

// The iterator may yield more tiles than strictly touch the area, but it may not miss one or yield
// one twice.
TEST_F(ObjTools, TheLatticeYieldsEveryTileThatTouchesTheAreaOnce) {
  LWQ_TMatrix turned;
  LWQ_MatrixRotate(&turned, 0.3);
  LWQ_TMatrix scaled;
  LWQ_MatrixScale(&scaled, 2, 0.5);
  struct Case {
    const char* name;
    double w, h, hstep, vstep;
    float shift;
    LWQ_TMatrix m;
    LWQ_FBox area;
    // For "three by two", unit tiles at steps of 2 cover 0..1, 2..3 and 4..5 across an area from
    // 0.5 to 5.5, and 0..1 and 2..3 up to 3.5: 3 * 2 = 6.
    std::int64_t count;  // the lattice's count before the first tile (-1: not checked)
  } cases[] = {
      {"smaller than a tile", 4, 4, 5, 5, 0, {}, LWQ_FBox{1, 2, 1, 2}, 1},
      {"three by two", 1, 1, 2, 2, 0, {}, LWQ_FBox{0.5f, 5.5f, 0.5f, 3.5f}, 6},
      {"edges exactly on tiles", 1, 1, 2, 2, 0, {}, LWQ_FBox{0, 4, 0, 2}, -1},
      {"half row shift", 1, 1, 2, 2, 1, {}, LWQ_FBox{0, 9, 0, 9}, -1},
      {"rotated", 1, 1, 2, 2, 0, turned, LWQ_FBox{-3, 7, -2, 6}, -1},
      {"scaled", 1, 3, 1.5, 4, 0, scaled, LWQ_FBox{-5, 5, -5, 5}, -1},
      {"negative area", 2, 2, 3, 3, 0.5f, {}, LWQ_FBox{-20, -10, -17, -11}, -1},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    OBJ* p = Pattern(t.w, t.h, t.hstep, t.vstep, t.shift, t.m);
    std::int64_t count = 0;
    int yielded = 0;
    const std::set<Tile> got = Tiles(p, t.area, &count, &yielded);
    const std::set<Tile> touching = Touching(p, t.area);
    EXPECT_EQ(static_cast<std::size_t>(yielded), got.size()) << "a tile was yielded twice";
    // Checked in one direction only: a yielded tile that is absent from the reference set is
    // accepted.
    for (const Tile& x : touching) EXPECT_TRUE(got.count(x)) << "missed tile " << x.row << "," << x.column;
    EXPECT_GE(yielded, 1);
    if (t.count >= 0) {
      EXPECT_EQ(count, t.count);
    }
    // With no row shift and no turning terms in the matrix, the count announced at the start must
    // equal the number yielded. For shifted or turned lattices the test leaves the relation
    // between the two open.
    if (t.shift == 0 && t.m.b == 0 && t.m.c == 0) {
      EXPECT_EQ(count, yielded);
    }
    OBJ_delete(&p);
  }
}

// Even taken as radians, an angle of 0.01 moves a corner of this area by less than 0.07 units
// against steps of 2, so the difference comes from the widened start and not from the turn itself.
TEST_F(ObjTools, ATurnedMatrixAddsARowAndAColumnAtTheStart) {
  LWQ_TMatrix turned;
  LWQ_MatrixRotate(&turned, 0.01);
  OBJ* straight = Pattern(1, 1, 2, 2);
  OBJ* rotated = Pattern(1, 1, 2, 2, 0, turned);
  const LWQ_FBox area{0.5f, 5.5f, 0.5f, 3.5f};
  PAT_tiles a, b;
  PAT_tiles_begin(&a, straight, nullptr, &area);
  PAT_tiles_begin(&b, rotated, nullptr, &area);
  // The positions are compared straight after the begin call, before a tile is taken from either
  // iterator.
  EXPECT_EQ(b.row, a.row - 1);
  EXPECT_EQ(b.column, a.column - 1);
  // Only the start is widened; the last row stays where the straight lattice has it.
  EXPECT_EQ(b.last_row, a.last_row);
  OBJ_delete(&straight);
  OBJ_delete(&rotated);
}

TEST_F(ObjTools, AHalfRowShiftOffsetsEveryOtherRowByHalfATile) {
  OBJ* p = Pattern(1, 1, 2, 2, 1);
  const LWQ_FBox area{0, 4, 0, 4};
  PAT_tiles it;
  PAT_tiles_begin(&it, p, nullptr, &area);
  LWQ_TMatrix m;
  // Exact comparison of doubles works here because steps, shift and matrix hold only small whole
  // numbers.
  std::set<std::pair<double, double>> origins;
  while (PAT_tiles_next(&it, &m)) origins.insert({m.tx, m.ty});
  EXPECT_TRUE(origins.count({0, 0}));
  EXPECT_TRUE(origins.count({1, 2}));  // row 1 shifted by 1
  EXPECT_TRUE(origins.count({2, 4}));  // row 2 shifted by 2, one column on
  // Row 1 starts at an odd x and moves on by 2, so it never has a tile at x = 0. An origin here
  // would mean that the shift was ignored.
  EXPECT_FALSE(origins.count({0, 2}));
  OBJ_delete(&p);
}

TEST_F(ObjTools, PatternsWithoutContentsOrStepsYieldNoTiles) {
  OBJ* empty = PATDEF_new();
  OBJ* flat = Pattern(1, 1, 0, 2);
  // NaN needs its own case: each ordered comparison with it is false, so a test such as "step <=
  // 0" lets it through.
  OBJ* nan = Pattern(1, 1, std::nan(""), 2);
  const LWQ_FBox area{0, 10, 0, 10};
  for (OBJ* p : {empty, flat, nan}) {
    PAT_tiles it;
    PAT_tiles_begin(&it, p, nullptr, &area);
    LWQ_TMatrix m;
    EXPECT_EQ(PAT_tile_count(&it), 0);
    EXPECT_EQ(PAT_tiles_next(&it, &m), 0);
  }
  EXPECT_DOUBLE_EQ(PAT_tile_area(flat), 0);
  OBJ* p = Pattern(1, 1, 2, 3);
  LWQ_TMatrix scaled;
  LWQ_MatrixScale(&scaled, 2, -0.5);
  PATDEF_set_matrix(p, &scaled);
  // The tile area is the product of the steps times the size of the matrix's determinant: 2 * 3 *
  // |2 * -0.5| = 6. The mirroring scale must not make it negative.
  EXPECT_DOUBLE_EQ(PAT_tile_area(p), 6);
  for (OBJ* x : {empty, flat, nan, p}) OBJ_delete(&x);
}

TEST_F(ObjTools, TheAnchorBoxIsTheObjectsPageItsDefinitionOrTheDocumentsPage) {
  // Anchored top right (horizontal and vertical anchors 2).
  OBJ* p = Pattern(1, 1, 2, 2);
  // The two anchors are two-bit fields, one from 0x10 and one from 0x40. Value 2 in both gives
  // 0xA0, value 1 in both gives 0x50, the centre.
  PATDEF_of(p)->pattern_flags = 0x20u | 0x80u;
  OBJ* page = DOC_get_current_page(doc);
  ASSERT_NE(page, nullptr);
  PAGE_set_size(page, 100, 50);
  OBJ* placed = Painted(10, 10, 5, 5, k);
  // From here the object belongs to the page. It has the same rectangle as the loose one, so the
  // two differ only in having a page.
  OBJ_insert_first(page->first_child ? page->first_child : page, placed);
  OBJ* loose = Painted(10, 10, 5, 5, k);
  struct Case {
    const char* name;
    OBJ* context;
    std::uint32_t flags;
    float x, y;
  };
  // Flag 0x08 on top of 0xA0 switches to the object's own box: the rectangle starts at 10 and is 5
  // wide and high, so its top right corner is (15, 15). With no object to measure, the anchor
  // falls back to the origin.
  const Case cases[] = {
      {"on its page: the page's trim box", placed, 0xA0u, 100, 50},
      {"loose: the document's current page", loose, 0xA0u, 100, 50},
      {"no object: the document's current page", nullptr, 0xA0u, 100, 50},
      {"centred on the page", placed, 0x50u, 50, 25},
      {"on the object's own box", placed, 0xA8u, 15, 15},
      {"object-relative without an object", nullptr, 0xA8u, 0, 0},
  };
  // Inside this loop c is the case and hides the fixture's ink of the same name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PATDEF_of(p)->pattern_flags = c.flags;
    const LWQ_FPoint a = PAT_anchor(p, c.context);
    EXPECT_FLOAT_EQ(a.x, c.x);
    EXPECT_FLOAT_EQ(a.y, c.y);
    LWQ_TMatrix m;
    PAT_matrix(&m, p, c.context);
    // The pattern's own matrix is the identity, so the translation of the lattice matrix is the
    // anchor alone. The placement matrix must agree with it.
    EXPECT_DOUBLE_EQ(m.tx, c.x);
    EXPECT_DOUBLE_EQ(m.ty, c.y);
    LWQ_TMatrix placement;
    PATDEF_placement_matrix(&placement, p, c.context);
    EXPECT_DOUBLE_EQ(placement.tx, m.tx);
    EXPECT_DOUBLE_EQ(placement.ty, m.ty);
  }
  // Without a current page the document's default page size stands in.
  PATDEF_of(p)->pattern_flags = 0xA0u;
  DOC_of(doc)->current_page = nullptr;
  DOC_of(doc)->page_hsize = 300;
  DOC_of(doc)->page_vsize = 400;
  const LWQ_FPoint a = PAT_anchor(p, loose);
  EXPECT_FLOAT_EQ(a.x, 300);
  EXPECT_FLOAT_EQ(a.y, 400);
  // The page is put back so that the document is whole again for whatever runs after this test.
  DOC_of(doc)->current_page = page;
  // Only the loose object and the pattern are deleted here, since the placed object stays with its
  // page.
  OBJ_delete(&loose);
  OBJ_delete(&p);
}

int CountChildren(OBJ* o) { return OBJ_child_count(o); }

TEST_F(ObjTools, PatternExpansionGivesOneFilledTilePerLatticeTileAndTheMaskedObjectLast) {
  OBJ* object = Painted(0.5, 0.5, 5, 3, k);  // three by two tiles of the lattice
  OBJ* pattern = Pattern(1, 1, 2, 2);
  ATTR* fill = OBJ_get_fillpaint(object);
  PAINTREF* ref = ATTR_get_paint_ref(fill);
  // An opacity other than 1 shows whether the tiles take over the whole reference and not just its
  // paint.
  ref->opacity = 0.5f;
  PAT_tiles it;
  LWQ_FBox box;
  BOX_get_visual_bbox(&box, object);
  // The expected number comes from the lattice over the object's visual box, with the object as
  // context, and is taken before the expansion.
  PAT_tiles_begin(&it, pattern, object, &box);
  const std::int64_t count = PAT_tile_count(&it);
  OBJ* group = OBJ_expand_pattern(object, fill, pattern, ref, nullptr);
  ASSERT_TRUE(OBJ_is_combi(group));
  // Six tiles and the masked object make seven children.
  EXPECT_EQ(CountChildren(group), count + 1);
  OBJ* masked = OBJ_last_child(group);
  EXPECT_TRUE(OBJ_is_cntobj(masked));
  ASSERT_NE(OBJ_get_fillmask(masked), nullptr);
  // The last child keeps the object's shape but gives up its paint: the tiles supply the colour
  // and the mask limits them to the shape.
  EXPECT_EQ(OBJ_get_fillpaint(masked), nullptr);
  for (OBJ* t = OBJ_first_child(group); t != masked; t = t->next) {
    ATTR* a = OBJ_get_fillpaint(t);
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(ATTR_get_paint_ref(a)->opacity, 0.5f);
    // The pattern's contents carry no paint of their own, so the ink on the tiles can only come
    // from the reference passed in.
    EXPECT_TRUE(PAI_handle_uses_ink(ATTR_get_paint_ref(a)->paint, k));
  }
  OBJ_delete(&group);

  // A stroking attribute masks by a stroke mask with a copy of the stroke.
  ATTR* stroke = STROKEPAINT_new();
  STROKEPAINT_get_stroke(stroke)->width = 3;
  // The object owns the stroke from here on, and it goes when the object is deleted at the end.
  OBJ_append_attribute(object, stroke);
  group = OBJ_expand_pattern(object, stroke, pattern, ref, STROKEPAINT_get_stroke(stroke));
  ATTR* mask = OBJ_get_attributes(OBJ_last_child(group));
  ASSERT_TRUE(mask && ATTR_is_strokemask(mask));
  // The cast is valid only because the assertion above has established that the attribute is a
  // stroke mask.
  EXPECT_FLOAT_EQ(reinterpret_cast<STROKEMASK*>(mask)->stroke.width, 3);
  OBJ_delete(&group);

  // Without contents, definition or paint reference: a plain copy.
  OBJ* empty = PATDEF_new();
  // Each pair takes away one thing the expansion needs: the contents, the reference, then the
  // definition. The copy must keep its fill, unlike the masked object of a real expansion.
  for (auto [def, r] : {std::pair<OBJ*, PAINTREF*>{empty, ref}, {pattern, nullptr}, {nullptr, ref}}) {
    OBJ* copy = OBJ_expand_pattern(object, fill, def, r, nullptr);
    EXPECT_TRUE(OBJ_is_cntobj(copy));
    EXPECT_NE(OBJ_get_fillpaint(copy), nullptr);
    OBJ_delete(&copy);
  }
  // The writers' form takes the attribute's own definition, paint reference and stroke: the
  // same tiles; a plain copy while the attribute names no pattern.
  OBJ* plain = OBJ_expand_pattern(object, fill);
  EXPECT_TRUE(OBJ_is_cntobj(plain));
  EXPECT_NE(OBJ_get_fillpaint(plain), nullptr);
  OBJ_delete(&plain);
  ATTR_set_definition(fill, pattern);
  group = OBJ_expand_pattern(object, fill);
  ASSERT_TRUE(OBJ_is_combi(group));
  // The long form with the same definition and reference serves as the yardstick. The stroke is
  // null because the attribute is a fill.
  OBJ* same = OBJ_expand_pattern(object, fill, pattern, ref, nullptr);
  EXPECT_EQ(CountChildren(group), CountChildren(same));
  EXPECT_GT(CountChildren(group), 1);
  OBJ_delete(&same);
  EXPECT_NE(OBJ_get_fillmask(OBJ_last_child(group)), nullptr);
  OBJ_delete(&group);
  // The definition is taken off the attribute before object and pattern are deleted one after the
  // other, so the attribute no longer names the pattern by then.
  ATTR_set_definition(fill, nullptr);
  EXPECT_EQ(OBJ_expand_pattern(nullptr, fill), nullptr);
  for (OBJ* x : {object, pattern, empty}) OBJ_delete(&x);
}

TEST_F(ObjTools, HatchTilesAreJoinedIntoOneContourObject) {
  OBJ* object = Painted(0.5, 0.5, 5, 3, k);
  OBJ* pattern = Pattern(1, 1, 2, 2);
  ATTR* fill = OBJ_get_fillpaint(object);
  LWQ_FBox box;
  BOX_get_visual_bbox(&box, object);
  PAT_tiles it;
  PAT_tiles_begin(&it, pattern, object, &box);
  // Counted before the kind changes, so this is the number of tiles of the ordinary lattice.
  const std::int64_t count = PAT_tile_count(&it);
  PATDEF_of(pattern)->kind = 2;  // a hatch kind over the same contents
  OBJ* group = OBJ_expand_pattern(object, fill, pattern, ATTR_get_paint_ref(fill), nullptr);
  // Two children whatever the number of tiles: the joined object and the masked object.
  ASSERT_EQ(CountChildren(group), 2);
  // The contents are one rectangle with one contour, so each tile adds exactly one contour, six in
  // all.
  EXPECT_EQ(CNTOBJ_contour_count(OBJ_first_child(group)), count);
  OBJ_delete(&group);
  PATDEF_of(pattern)->kind = 8;
  for (OBJ* x : {object, pattern}) OBJ_delete(&x);
}

TEST_F(ObjTools, InkReplacementReachesAttributesChildrenAndLeavesOtherInks) {
  OBJ* group = COMBI_new();
  OBJ* a = Painted(0, 0, 1, 1, k);
  OBJ* b = Painted(2, 0, 1, 1, c);
  OBJ_insert_last(group, a);
  OBJ_insert_last(group, b);
  ATTR* before = OBJ_get_fillpaint(a);
  OBJ_replace_ink(group, k, c, 1);
  // The attribute has to be fetched again: replacing the ink puts a new attribute in the old one's
  // place, and a pointer taken before the call no longer stands for the object's fill.
  ATTR* after = OBJ_get_fillpaint(a);
  EXPECT_NE(after, before);
  EXPECT_FALSE(PAI_handle_uses_ink(ATTR_get_paint_ref(after)->paint, k));
  EXPECT_TRUE(PAI_handle_uses_ink(ATTR_get_paint_ref(after)->paint, c));
  // The new attribute must point back to the object that carries it, as the old one did.
  EXPECT_EQ(ATTR_get_owner(after), a);
  EXPECT_TRUE(PAI_handle_uses_ink(ATTR_get_paint_ref(OBJ_get_fillpaint(b))->paint, c));
  // Without the attributes flag the attributes stay.
  OBJ_replace_ink(group, c, k, 0);
  EXPECT_TRUE(PAI_handle_uses_ink(ATTR_get_paint_ref(OBJ_get_fillpaint(a))->paint, c));
  OBJ_delete(&group);
}

TEST_F(ObjTools, KeyLinesAreCopiesOfTheContoursOfTaggedObjects) {
  OBJ* root = COMBI_new();
  OBJ* tagged = CNTOBJ_new_rectangle(0, 0, 2, 2);
  OBJ* plain = CNTOBJ_new_rectangle(5, 5, 2, 2);
  OBJ_insert_last(root, tagged);
  OBJ_insert_last(root, plain);
  // No tagged object gives null, not an empty object, so callers have to test the result.
  EXPECT_EQ(OBJ_collect_key_lines(root), nullptr);
  // The tag takes over the string, which is why it is given a heap copy and not the literal.
  TAG_new(tagged, "Name", nullptr, TAG_TEXT, KRN_strdup("key line"));
  OBJ* lines = OBJ_collect_key_lines(root);
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(CNTOBJ_contour_count(lines), 1);
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, lines);
  // The untagged rectangle reaches from 5 to 7, so a right edge of 2 shows that it was left out.
  EXPECT_FLOAT_EQ(box.xmax, 2);
  EXPECT_EQ(CNTOBJ_contour_count(tagged), 1);  // the original keeps its contour
  OBJ_delete(&lines);
  OBJ_delete(&root);
}

TEST_F(ObjTools, ObjectListsAndPredicates) {
  OBJ* a = Painted(0, 0, 1, 1, k);
  OBJ* b = Painted(3, 4, 1, 1, k);
  OBJ* guide = GUIDE_new(4, LWQ_FPoint{1, 1}, 5, 5);
  SGL* list = SGL_new_ptrlist();
  LWQ_FBox box;
  SGL_add_ptr(list, guide);
  EXPECT_EQ(OBJLIST_bbox(list, &box), 0);  // only guides
  SGL_add_ptr(list, a);
  SGL_add_ptr(list, b);
  ASSERT_EQ(OBJLIST_bbox(list, &box), 1);
  // The box lists xmin, xmax, ymin, ymax. The second rectangle starts at (3, 4) and measures 1 by
  // 1, which gives the upper limits 4 and 5.
  EXPECT_EQ(box, (LWQ_FBox{0, 4, 0, 5}));
  EXPECT_EQ(OBJLIST_has_curves(list), 0);
  SGL* other = SGL_new_ptrlist();
  // The guide is taken out and comes back by way of the second list. Appending uses that list up
  // and clears the pointer, so only one list is left to free.
  OBJLIST_remove(list, guide);
  SGL_add_ptr(other, guide);
  OBJLIST_append_list(list, &other);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(SGL_count(list), 3);
  EXPECT_TRUE(OBJ_is_structural(guide));
  EXPECT_FALSE(OBJ_is_structural(a));
  EXPECT_TRUE(OBJ_has_fillpaint(a));
  EXPECT_FALSE(OBJ_has_strokepaint(a));
  // The marks sit on the leaves: the contours of the contour objects.
  OBJ* contour_a = OBJ_first_child(a);
  OBJ* contour_b = OBJ_first_child(b);
  EXPECT_FALSE(OBJ_subtree_has_mark_a(a));
  contour_a->flags |= 0x800;
  EXPECT_TRUE(OBJ_selection_test1(a));
  EXPECT_TRUE(OBJ_subtree_has_mark_a(a));
  // 0x2000 and 0x4000 together hold one two-bit value: the first alone reads as 1, both read as 3.
  // The test for mark b therefore compares the whole value and not a single bit.
  contour_b->flags |= 0x2000;
  EXPECT_TRUE(OBJ_subtree_has_mark_b(b));
  contour_b->flags |= 0x4000;
  EXPECT_FALSE(OBJ_subtree_has_mark_b(b));  // point state 3, not exactly 1
  // A group passes when all its children pass.
  OBJ* group = COMBI_new();
  OBJ* member = Painted(0, 0, 1, 1, k);
  OBJ* last = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ_insert_last(group, member);
  OBJ_insert_last(group, last);
  OBJ_first_child(member)->flags |= 0x800;
  // The two tests combine children differently. One marked leaf is enough for mark a, while the
  // selection test fails as long as the second child is unmarked.
  EXPECT_FALSE(OBJ_selection_test1(group));
  EXPECT_TRUE(OBJ_subtree_has_mark_a(group));
  // Flag 0x1000 satisfies the selection test just as 0x800 does, so the two children may pass by
  // different flags.
  OBJ_first_child(last)->flags |= 0x1000;
  EXPECT_TRUE(OBJ_selection_test1(group));
  OBJ_delete(&group);
  OBJ* copy = CNTOBJ_new();
  OBJ_copy_attributes(copy, a);
  // The copy gets an attribute of its own; sharing one between two objects would leave it with two
  // owners.
  EXPECT_NE(OBJ_get_fillpaint(copy), OBJ_get_fillpaint(a));
  EXPECT_TRUE(OBJ_has_fillpaint(copy));
  OBJ_copy_attributes_raw(copy, b);
  EXPECT_EQ(ATTR_get_owner(OBJ_get_fillpaint(copy)), copy);
  OBJ_delete(&copy);
  // This deletes the objects as well as the list, so the guide and the two rectangles need no
  // delete of their own.
  OBJLIST_delete_objects(&list);
  EXPECT_EQ(list, nullptr);
}

TEST_F(ObjTools, VignetteCompletionAndTheMasksThatFollow) {
  OBJ* group = COMBI_new();
  OBJ* painted = CNTOBJ_new_rectangle(0, 0, 1, 1);
  PAINT* v = VIGPAI_new_two_stops(SOLID_new_handle(k, 1.0), SOLID_new_handle(c, 1.0));
  ATTR* fill = FILLPAINT_new_with(PAI_handle_new(v));
  OBJ_append_attribute(painted, fill);
  OBJ* modifier = VIGOBJ_new();
  OBJ* masked = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ_append_attribute(masked, FILLMASK_new());
  OBJ_insert_last(group, painted);
  OBJ_insert_last(group, masked);
  OBJ* outer = COMBI_new();
  OBJ_insert_last(outer, group);
  // The modifier follows the group and not the painted object itself, so it is found only by
  // climbing from the object to its parent.
  OBJ_insert_last(outer, modifier);
  // A modifier whose fill is the same vignette paint drives the attribute: nothing is added.
  PAINT_HANDLE* shared = PAI_handle_new(v);
  OBJ_append_attribute(modifier, FILLPAINT_new_with(shared));
  EXPECT_EQ(ATTR_find_vigobj(fill), modifier);
  OBJ_fix_vignettes(outer);
  EXPECT_EQ(ATTR_get_paint_ref(fill)->vignette, nullptr);
  // The order matters: the handle is emptied first, so that deleting the modifier's attributes
  // cannot reach the paint that the fill still uses.
  shared->paint = nullptr;  // the paint belongs to the object's attribute
  OBJ_delete_attributes(modifier);
  // Without it the reference gets its own copy of the paint's vignette.
  EXPECT_EQ(ATTR_find_vigobj(fill), nullptr);
  OBJ_fix_vignettes(outer);
  ASSERT_NE(ATTR_get_paint_ref(fill)->vignette, nullptr);
  // The reference must hold a separate vignette, not a pointer to the geometry inside the paint;
  // otherwise a change to one would alter the other.
  EXPECT_NE(ATTR_get_paint_ref(fill)->vignette, VIGPAI_of(v)->geometry);
  // The masks of the siblings that follow, outwards.
  SGL* masks = OBJ_collect_mask_attributes(painted);
  // The one mask is the fill mask of the next sibling. From that sibling onwards only the modifier
  // follows, which by now has no attributes, hence 0 below.
  EXPECT_EQ(SGL_count(masks), 1);
  // This frees the list alone. The collected attributes still belong to their objects.
  SGL_free_ptrlist(&masks);
  masks = OBJ_collect_mask_attributes(masked);
  EXPECT_EQ(SGL_count(masks), 0);
  SGL_free_ptrlist(&masks);
  OBJ_delete(&outer);
}

// The modifier that masks an object: the first following VIGOBJ, outwards, that has no fill
// of its own and a parameter block.
// Completion runs for every attribute that no modifier drives, whether or not it needed a
// vignette of its own (its paint cache is emptied); a driven attribute is left alone.
TEST_F(ObjTools, EveryAttributeNoModifierDrivesIsCompleted) {
  OBJ* group = COMBI_new();
  OBJ* plain = Painted(0, 0, 1, 1, k);
  OBJ* painted = CNTOBJ_new_rectangle(0, 0, 1, 1);
  PAINT* v = VIGPAI_new_two_stops(SOLID_new_handle(k, 1.0), SOLID_new_handle(c, 1.0));
  ATTR* vignetted = FILLPAINT_new_with(PAI_handle_new(v));
  OBJ_append_attribute(painted, vignetted);
  OBJ* modifier = VIGOBJ_new();
  PAINT_HANDLE* shared = PAI_handle_new(v);
  OBJ_append_attribute(modifier, FILLPAINT_new_with(shared));
  OBJ_insert_last(group, plain);
  OBJ_insert_last(group, painted);
  OBJ_insert_last(group, modifier);
  ATTR* solid = OBJ_get_fillpaint(plain);
  // Writes 0 into the cache entries so that a later -1 proves that completion ran.
  auto known = [](ATTR* a) {
    PAINTREF* r = ATTR_get_paint_ref(a);
    r->property_state[0] = r->position_state[0] = 0;
  };
  auto emptied = [](ATTR* a) {
    const PAINTREF* r = ATTR_get_paint_ref(a);
    return r->property_state[0] == -1 && r->position_state[0] == -1;
  };
  known(solid);
  known(vignetted);
  OBJ_fix_vignettes(group);
  EXPECT_TRUE(emptied(solid));       // a plain paint: nothing to copy, completed all the same
  EXPECT_FALSE(emptied(vignetted));  // driven by the modifier
  EXPECT_EQ(ATTR_get_paint_ref(solid)->vignette, nullptr);
  shared->paint = nullptr;  // the paint belongs to the object's attribute
  OBJ_delete_attributes(modifier);
  known(solid);
  ATTR_fix_vignette(solid);
  EXPECT_TRUE(emptied(solid));
  // Its entries still hold the 0 written at the start, since the pass over the group skipped it.
  // Now that the modifier has lost its fill, nothing drives the attribute and completion goes
  // ahead.
  ATTR_fix_vignette(vignetted);
  EXPECT_TRUE(emptied(vignetted));
  EXPECT_NE(ATTR_get_paint_ref(vignetted)->vignette, nullptr);
  ATTR_fix_vignette(nullptr);
  OBJ_delete(&group);
}

// Adding an ink reaches every plain paint inside composite paints, however deep: a vignette
// whose first stop is itself a vignette gets the ink on all three solids. The parts of a
// composite paint come one by one in their order; a plain paint has none.
TEST_F(ObjTools, InksAreAddedThroughCompositePaintsAndTheirPartsAreListed) {
  INK* m = INKDB_process_ink("M");
  auto tint = [](PAINT_HANDLE* h, INK* ink) { return SOLID_tint_of(h->paint, ink); };
  PAINT_HANDLE* a = SOLID_new_handle(c, 0.2);
  PAINT_HANDLE* b = SOLID_new_handle(c, 0.6);
  PAINT_HANDLE* inner = PAI_handle_new(VIGPAI_new_two_stops(a, b));
  PAINT_HANDLE* d = SOLID_new_handle(k, 1.0);
  PAINT* outer = VIGPAI_new_two_stops(inner, d);
  // The vignettes keep their own hold on the stops, so the local handles can go. From here on the
  // stops are reached through the outer paint only.
  for (PAINT_HANDLE** h : {&a, &b, &inner, &d}) PAI_handle_delete(h);

  PAI_SUB_ITER it;
  PAI_sub_paints(&it, &outer);
  std::vector<PAINT_HANDLE*> parts;
  // The call returns 0 at the end, which stops the loop before an unset part could be stored.
  for (PAINT_HANDLE* part = nullptr; PAI_sub_paints_next(&it, &part);) parts.push_back(part);
  ASSERT_EQ(parts, (std::vector<PAINT_HANDLE*>{VIGPAI_stop(outer, 0), VIGPAI_stop(outer, 1)}));
  PAINT_HANDLE* none = nullptr;
  EXPECT_EQ(PAI_sub_paints_next(&it, &none), 0);  // stays done
  ASSERT_TRUE(PAI_is_vignette(parts[0]->paint));
  PAINT* nested = parts[0]->paint;

  // One call has to reach three solids on two levels: the two stops of the inner vignette and the
  // plain second stop of the outer one.
  PAI_add_ink(&outer, m, 0.4);
  EXPECT_DOUBLE_EQ(tint(VIGPAI_stop(nested, 0), m), 0.4);
  EXPECT_DOUBLE_EQ(tint(VIGPAI_stop(nested, 1), m), 0.4);
  EXPECT_DOUBLE_EQ(tint(parts[1], m), 0.4);
  EXPECT_DOUBLE_EQ(tint(VIGPAI_stop(nested, 0), c), 0.2);  // the other inks stay
  EXPECT_DOUBLE_EQ(tint(VIGPAI_stop(nested, 1), c), 0.6);
  EXPECT_DOUBLE_EQ(tint(parts[1], k), 1.0);

  // A plain paint takes the ink itself and has no parts; no paint is nothing.
  PAINT* solid = SOLID_new();
  PAI_add_ink(&solid, m, 0.3);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(solid, m), 0.3);
  PAI_sub_paints(&it, &solid);
  EXPECT_EQ(PAI_sub_paints_next(&it, &none), 0);
  // Both kinds of absence are tried: a pointer variable that holds null, and no variable at all.
  PAINT* missing = nullptr;
  PAI_add_ink(&missing, m, 0.3);
  PAI_add_ink(nullptr, m, 0.3);
  PAI_sub_paints(&it, &missing);
  EXPECT_EQ(PAI_sub_paints_next(&it, &none), 0);
  PAI_sub_paints(&it, nullptr);
  EXPECT_EQ(PAI_sub_paints_next(&it, &none), 0);
  // A call that finds no further part must leave the output alone, so the variable is still null
  // after all of them.
  EXPECT_EQ(none, nullptr);
  PAI_delete(&solid);
  PAI_delete(&outer);
}

TEST_F(ObjTools, TheMaskingModifierFollowsTheObjectOutwards) {
  auto modifier = [](bool fill, bool parameters, INK* ink) {
    OBJ* m = VIGOBJ_new();
    if (fill) OBJ_append_attribute(m, FILLPAINT_new_with(SOLID_new_handle(ink, 1.0)));
    if (parameters) {
      // The block comes from the kernel's allocator because the modifier takes it over; the test
      // never frees it itself.
      auto* p = static_cast<double*>(KRN_alloc(2 * sizeof(double)));
      p[0] = p[1] = 0.5;
      reinterpret_cast<VIGOBJ*>(m)->parameters = p;
    }
    return m;
  };
  OBJ* outer = COMBI_new();
  OBJ* group = COMBI_new();
  OBJ* target = Painted(0, 0, 1, 1, k);
  OBJ* before = modifier(false, true, k);  // precedes the target: never its mask
  OBJ* filled = modifier(true, true, k);
  OBJ* bare = modifier(false, false, k);
  OBJ* masking = modifier(false, true, k);
  OBJ* last = modifier(false, true, k);
  // The order of insertion is what is tested. From the target, the search passes the filled
  // modifier (it has a fill) and the bare one (no parameters), runs out of siblings, and goes on
  // after the group, where it meets the masking one.
  for (OBJ* o : {before, target, filled, bare}) OBJ_insert_last(group, o);
  for (OBJ* o : {group, masking, last}) OBJ_insert_last(outer, o);
  struct Case {
    const char* name;
    OBJ* object;
    OBJ* expected;
  };
  for (const Case& c : {Case{"past its own siblings", target, masking}, Case{"the next sibling", masking, last},
                        Case{"none after it", last, nullptr}, Case{"no object", nullptr, nullptr}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OBJ_find_masking_vigobj(c.object), c.expected);
  }
  OBJ_delete(&outer);
}

// The end of an edit: with notify the CT objects of the listed subtrees go to the proof window
// and the selection-list hook, then the proof window hears that points changed (nothing when
// there are none), every object takes the state,
// and the native format layer hears of the end (the host's hook, or message 211 while a load
// runs) with notify as 0 or 1.
std::vector<std::vector<OBJ*>> gListed;
// Values 0 and 1 come from the hook, values from 100 up from the message handler, so one list
// shows both the route and the flag.
std::vector<int> gEditEnds;
void ListHook(SGL* list) {
  // The pointers are copied out because the list is only lent to the hook for the duration of the
  // call.
  std::vector<OBJ*> objects;
  SGL_each_ptr<OBJ>(list, [&](OBJ* o) { objects.push_back(o); });
  gListed.push_back(objects);
}
void EditEnd(int flag) { gEditEnds.push_back(flag); }
void EditEndMessage(void* argument) {
  gEditEnds.push_back(100 + static_cast<int>(reinterpret_cast<intptr_t>(argument)));
}

TEST_F(ObjTools, TheEndOfAnEditReportsTheListedImagesAndTheEnd) {
  // The proof mode, the hooks and the proof window state outlive a test, so all of them are set
  // back at the end.
  const int proof = KRN_set_proof_mode(1);
  PROOFWIN_reset_for_tests(ProgramFolder().c_str());
  SEL_set_hooks(nullptr, &ListHook);
  GRS_set_edit_end_hook(&EditEnd);
  const LWQ_TMatrix identity{};
  OBJ* image = CTOBJ_new(&identity, nullptr);
  OBJ* group = COMBI_new();
  OBJ* plain = Painted(0, 0, 1, 1, k);
  OBJ_insert_last(group, image);
  OBJ_insert_last(group, plain);
  OBJ* other = Painted(2, 0, 1, 1, k);
  SGL* with_image = SGL_new_ptrlist();
  SGL_add_ptr(with_image, group);
  SGL_add_ptr(with_image, other);
  SGL* without = SGL_new_ptrlist();
  SGL_add_ptr(without, other);
  struct Case {
    const char* name;
    SGL* list;
    int notify;
    // One inner list for each call of the selection hook: an empty outer list means that it was
    // not called at all.
    std::vector<std::vector<OBJ*>> listed;
    int proof_calls;
    std::vector<int> ends;
  };
  const Case cases[] = {
      {"an image, notified", with_image, 5, {{image}}, 2, {1}},  // edited list, points changed
      {"an image, not notified", with_image, 0, {}, 0, {0}},
      {"no image", without, 1, {}, 0, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gListed.clear();
    gEditEnds.clear();
    // The level only serves as a running counter here, so each case looks at the difference and
    // not at the value.
    const int calls = PROOFWIN_get_level();
    // The state is cleared first; otherwise the flag checked below could be left over from the
    // case before. This object is in both lists, so the check holds for each case.
    OBJ_set_state(other, 0, 0, 0);
    OBJLIST_finish_edit(c.list, c.notify, 1);
    EXPECT_EQ(gListed, c.listed);
    EXPECT_EQ(PROOFWIN_get_level() - calls, c.proof_calls);
    EXPECT_EQ(gEditEnds, c.ends);
    EXPECT_EQ(other->flags & 0x8, 0x8u);  // the state given: value 1 is flag bit 3
  }
  // While a load runs the end goes as message 211.
  gEditEnds.clear();
  add_message_handler(211, &EditEndMessage);
  ASSERT_EQ(IO_begin_load_document("edit.grs"), 1);
  OBJLIST_finish_edit(without, 1, 0);
  IO_load_document(1);
  remove_message_handler(211, &EditEndMessage);
  // A single entry of 101 means that the message carried notify 1 and that the hook, though still
  // installed, was not called as well.
  EXPECT_EQ(gEditEnds, std::vector<int>{101});
  GRS_set_edit_end_hook(nullptr);
  SEL_set_hooks(nullptr, nullptr);
  KRN_set_proof_mode(proof);
  PROOFWIN_reset_for_tests(nullptr);
  // Freeing the lists leaves their objects alive. One object sits in both lists and is deleted
  // once, on its own, below.
  SGL_free_ptrlist(&without);
  SGL_free_ptrlist(&with_image);
  OBJ_delete(&group);
  OBJ_delete(&other);
}

TEST_F(ObjTools, ThePreparedEditReplacesOrInsertsByClassOverTheSubtree) {
  OBJ* group = COMBI_new();
  OBJ* filled = Painted(0, 0, 1, 1, k);
  OBJ* bare = CNTOBJ_new_rectangle(2, 0, 1, 1);
  OBJ_insert_last(group, filled);
  OBJ_insert_last(group, bare);
  ATTR_EDIT* edit = OBJ_prepared_edit();
  // There is one shared record, returned by each call. What a caller leaves in it is seen by the
  // next one, hence the clearing at the end.
  EXPECT_EQ(OBJ_prepared_edit(), edit);
  edit->attribute = FILLPAINT_new_with(SOLID_new_handle(c, 1.0));
  ATTR_get_paint_ref(edit->attribute)->opacity = 0.25f;
  // Only the opacity is to be applied. The record's attribute also has a different ink, which must
  // not reach an object that already has a fill.
  edit->apply = ATTR_EDIT_OPACITY;
  edit->match = 0x7fffffff;  // set back to the class alone
  OBJ_apply_prepared_edit(group);
  EXPECT_EQ(edit->match, ATTR_EDIT_CLASS);
  ASSERT_NE(OBJ_get_fillpaint(bare), nullptr);  // inserted
  for (OBJ* o : {filled, bare}) EXPECT_FLOAT_EQ(ATTR_get_paint_ref(OBJ_get_fillpaint(o))->opacity, 0.25f);
  EXPECT_TRUE(PAI_handle_uses_ink(ATTR_get_paint_ref(OBJ_get_fillpaint(filled))->paint, k));  // only the opacity
  // The objects hold attributes of their own by now, so the record's attribute is still the test's
  // to delete.
  ATTR_delete(&edit->attribute);
  edit->apply = 0;
  OBJ_delete(&group);
}

int gOutlines = 0;
// Ignores its argument and makes a new object on each call, so that the counter tells a stored
// outline from a rebuilt one.
OBJ* Outline(OBJ*) {
  ++gOutlines;
  return CNTOBJ_new_rectangle(0, 0, 1, 1);
}

TEST_F(ObjTools, ExpandedFormsAreMadeOnceAndDroppedThroughTheChildren) {
  LWQ_TMatrix m;
  OBJ* bitmap = BMPOBJ_new(&m, LWQ_BitmapNew(0, 3, 0, 3));
  OBJ* plain = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, bitmap);
  OBJ_insert_last(group, plain);
  EXPECT_TRUE(OBJ_is_image(bitmap));
  EXPECT_FALSE(OBJ_is_image(plain));
  EXPECT_EQ(OBJ_get_expanded(bitmap), bitmap);  // no outline builder: the object itself
  EXPECT_EQ(OBJ_get_expanded(plain), plain);
  gOutlines = 0;
  BMPOBJ_set_outline_builder(&Outline);
  OBJ* outline = OBJ_get_expanded(bitmap);
  EXPECT_TRUE(OBJ_is_cntobj(outline));
  // The same pointer and a count of 1 show that the first result was kept with the bitmap, which
  // also owns it: the test never deletes it.
  EXPECT_EQ(OBJ_get_expanded(bitmap), outline);
  EXPECT_EQ(gOutlines, 1);
  // After this call the earlier outline pointer must not be used any more; the next request builds
  // a new one and brings the count to 2.
  OBJ_drop_expanded(group);  // the group has no drop of its own: its children's
  OBJ_get_expanded(bitmap);
  EXPECT_EQ(gOutlines, 2);
  // The builder is a global setting and is removed so that later tests see bitmaps without one.
  BMPOBJ_set_outline_builder(nullptr);
  OBJ_delete(&group);
}

TEST_F(ObjTools, LibraryContentsWithSpotInksAreFound) {
  INK* spot = INK_create(nullptr, "Spot");
  INKDB_activate(spot);
  struct Case {
    const char* name;
    INK* ink;
    int type;
    // The third case uses the spot ink with another type, so the ink alone is not enough: the
    // geometry type must be 22 as well.
    int expected;
  } cases[] = {{"process only", k, 22, 0}, {"a spot ink", spot, 22, 1}, {"not library contents", spot, 1, 0}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    ALFVIG* av = ALFVIG_new_empty();
    if (!av->vignette) av->vignette = VIG_new();
    av->vignette->VigGeoType = t.type;
    OBJ* contents = Painted(0, 0, 1, 1, t.ink);
    av->vignette->definition = contents;
    EXPECT_EQ(ALFVIG_library_has_spot_inks(av), t.expected);
    // The contents are detached before both are deleted separately, so that they are deleted only
    // once.
    av->vignette->definition = nullptr;
    OBJ_delete(&contents);
    ALFVIG_delete(&av);
  }
  EXPECT_EQ(ALFVIG_library_has_spot_inks(nullptr), 0);
}

}  // namespace
