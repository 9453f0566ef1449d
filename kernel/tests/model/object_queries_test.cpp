// Object-model queries and edits that the geometry, the renderer and the object tools share:
// drawable content, replacing a group by its only child, general boxes, blend boxes, contour
// change hooks, VIGNET paint copies and stop walks, vignette definitions and their uses, the
// paint-handle refresh protocol and paint take-over, the dash record as the float list, and the
// thin names over tags, patterns, contours, definitions and inks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "document_test_util.h"
#include "kernel_test_util.h"
#include "model/alfvig.h"
#include "model/blendobj.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "model/fontd.h"
#include "model/inkdb.h"
#include "model/klist.h"
#include "model/layer.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "model/object.h"
#include "model/pagobj.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "model/refobj.h"
#include "model/tags.h"
#include "model/vigpai.h"
#include "tools/contour.h"
#include "tools/paiobj.h"
#include "tools/ptb.h"
#include "tools/render.h"
#include "tools/solid.h"

namespace {

// The handlers are plain function pointers and cannot capture anything, so the tallies for
// messages 202 and 140 live at file scope. They outlive a test, which is why SetUp clears them.
int g202 = 0, g140 = 0;
void On202(void*) { ++g202; }
void On140(void*) { ++g140; }

class ObjectQueries : public DocumentTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so the handler resets on both sides run
    // while its document is there.
    DocumentTest::SetUp();
    reset_message_handlers();
    g202 = g140 = 0;
    c = INKDB_process_ink("C");
    m = INKDB_process_ink("M");
  }
  void TearDown() override {
    reset_message_handlers();
    DocumentTest::TearDown();
  }
  // Returns the same pointer it was given, so calls nest inside an insertion. The fill is never
  // deleted by the tests: deleting the object takes it along.
  static OBJ* Painted(OBJ* o) {
    OBJ_append_attribute(o, FILLPAINT_new());
    return o;
  }
  // Position, then width and height: x runs from 10 to 10 + 30 = 40 and the height is 5. The box
  // tests count on these numbers.
  static OBJ* Rect() { return CNTOBJ_new_rectangle(10, 20, 30, 5); }
  // The constructor takes only ink and tint, so the opacity is written into the paint afterwards.
  // The caller owns the handle and must delete it or give it to Vignette.
  PAINT_HANDLE* Solid(INK* ink, double tint, double opacity = 1.0) {
    PAINT_HANDLE* h = SOLID_new_handle(ink, tint);
    SOLID_of(h->paint)->opacity = opacity;
    return h;
  }
  // A VIGNET paint over copies of the given stops.
  PAINT_HANDLE* Vignette(const std::vector<PAINT_HANDLE*>& stops) {
    PAINT* v = VIGPAI_new_empty();
    // The stops are consumed: each handle is deleted once appended. Only the loop's own copy of
    // the pointer is passed to the delete, so the caller's vector still holds the old addresses
    // and must not be used again. An empty list gives a paint without stops.
    for (PAINT_HANDLE* s : stops) {
      VIGPAI_append_stop(v, s);
      PAI_handle_delete(&s);
    }
    return PAI_handle_new(v);
  }
  INK* c = nullptr;
  INK* m = nullptr;
};

}  // namespace

TEST_F(ObjectQueries, DrawableContentAsATable) {
  struct Case {
    const char* what;
    OBJ* (*make)();
    int drawable;
  };
  // Each factory is a lambda without captures, as the function pointer in Case requires. It hands
  // over a fresh tree, which the loop below deletes through its root.
  const Case cases[] = {
      {"a contour object without attributes", [] { return Rect(); }, 0},
      {"a contour object with a fill", [] { return Painted(Rect()); }, 1},
      {"a contour object with only a tag",
       [] {
         OBJ* o = Rect();
         TAG_new_int(o, "name", "n", 1);
         return o;
       },
       0},
      {"an empty group", [] { return COMBI_new(); }, 0},
      {"a group of an unpainted contour",
       [] {
         OBJ* g = COMBI_new();
         OBJ_insert_first(g, Rect());
         return g;
       },
       0},
      {"a group of groups with one painted contour deep inside",
       [] {
         // The second insertion puts the unpainted contour before the painted one, and an empty
         // group comes before this inner group. The query has to go on past siblings that draw
         // nothing and down a level to answer 1.
         OBJ* inner = COMBI_new();
         OBJ_insert_first(inner, Painted(Rect()));
         OBJ_insert_first(inner, Rect());
         OBJ* g = COMBI_new();
         OBJ_insert_first(g, COMBI_new());
         OBJ_insert_last(g, inner);
         return g;
       },
       1},
      {"a page (its class: always)", [] { return PAGE_new(1); }, 1},
  };
  for (const Case& k : cases) {
    OBJ* o = k.make();
    EXPECT_EQ(OBJ_has_drawable_content(o), k.drawable) << k.what;
    OBJ_delete(&o);
  }
  EXPECT_EQ(OBJ_has_drawable_content(nullptr), 0);

  // Texts: their class's content test, the items' own paints or a fill over some item.
  PAINT_HANDLE* paint = Solid(c, 1.0);
  struct TextCase {
    const char* what;
    int items;
    bool item_paint, fill;
    int drawable;
  };
  // A fill alone draws nothing: it counts only when there is an item to paint, hence 0 for no
  // items with a fill and 1 for two items under one.
  const TextCase texts[] = {
      {"no items", 0, false, false, 0},
      {"no items, a fill", 0, false, true, 0},
      {"items without paints", 2, false, false, 0},
      {"an item with its own paint", 2, true, false, 1},
      {"items under a fill", 2, false, true, 1},
  };
  for (const TextCase& k : texts) {
    OBJ* text = CTXT_new();
    for (int i = 0; i < k.items; ++i) {
      // Only the item at index 1 gets the paint, so with two items the first stays bare and one
      // painted item is enough. The same handle is lent to the text and deleted once, after the
      // loop.
      const TXT_ITEM item{1, 65 + i, i, 0, 100 * i, 200, 200, 0, 0, 1.0f, k.item_paint && i == 1 ? paint : nullptr, -1};
      CTXT_add_item(text, &item);
    }
    if (k.fill) OBJ_append_attribute(text, FILLPAINT_new());
    EXPECT_EQ(OBJ_has_drawable_content(text), k.drawable) << k.what;
    OBJ* group = COMBI_new();
    // From here the group owns the text, so deleting the group at the end of the pass frees both.
    // Deleting the text as well would free it twice.
    OBJ_insert_first(group, text);
    EXPECT_EQ(OBJ_has_drawable_content(group), k.drawable) << k.what << " in a group";
    OBJ_delete(&group);
  }
  PAI_handle_delete(&paint);
}

TEST_F(ObjectQueries, AGroupIsReplacedByItsOnlyChild) {
  OBJ* outer = COMBI_new();
  OBJ* before = Rect();
  OBJ* group = COMBI_new();
  OBJ* after = Rect();
  OBJ* only = Painted(Rect());
  OBJ_insert_first(group, only);
  OBJ_insert_last(outer, before);
  OBJ_insert_last(outer, group);
  OBJ_insert_last(outer, after);

  // Not a child of the object: nothing changes.
  EXPECT_EQ(OBJ_replace_by_only_child(group, after), nullptr);
  EXPECT_EQ(OBJ_replace_by_only_child(group, nullptr), nullptr);
  EXPECT_EQ(OBJ_child_count(outer), 3);

  // The child moves into the place its group held, so the order becomes before, only, after and
  // the count stays 3. The group is not touched again after this call.
  EXPECT_EQ(OBJ_replace_by_only_child(group, only), only);
  ASSERT_EQ(OBJ_child_count(outer), 3);
  EXPECT_EQ(only->parent, outer);
  EXPECT_EQ(outer->first_child, before);
  EXPECT_EQ(before->next, only);
  EXPECT_EQ(only->next, after);

  // Without a parent the child is simply freed of its group.
  OBJ* lone = COMBI_new();
  OBJ* kid = Rect();
  OBJ_insert_first(lone, kid);
  EXPECT_EQ(OBJ_replace_by_only_child(lone, kid), kid);
  EXPECT_EQ(kid->parent, nullptr);
  // The child now has no parent to delete it, so the test must do it. Below, deleting outer takes
  // its three children along.
  OBJ_delete(&kid);
  OBJ_delete(&outer);
}

TEST_F(ObjectQueries, GeneralBoxesByKind) {
  OBJ* painted = Painted(Rect());
  LWQ_FBox box, general;
  EXPECT_EQ(OBJ_box(painted, 1, &box, 0), 1);
  BOX_get_object_bbox(&general, painted);
  EXPECT_EQ(box.xmin, general.xmin);
  EXPECT_EQ(box.xmax, general.xmax);
  EXPECT_EQ(box.ymin, general.ymin);
  EXPECT_EQ(box.ymax, general.ymax);
  EXPECT_FLOAT_EQ(box.xmax - box.xmin, 30.0f);
  EXPECT_FLOAT_EQ(box.ymax - box.ymin, 5.0f);
  EXPECT_EQ(OBJ_box(painted, 0, &box, OBJ_BOX_STROKES), 1);

  // An object that paints nothing has no box.
  OBJ* bare = CNTOBJ_new();
  // The box still holds the painted object's values here, so the emptiness check below also shows
  // that the call overwrites its result when it answers 0.
  EXPECT_EQ(OBJ_box(bare, 1, &box, 0), 0);
  EXPECT_TRUE(LWQ_BoxIsEmpty(&box));
  EXPECT_EQ(OBJ_box(nullptr, 1, &box, 0), 0);
  OBJ_delete(&bare);
  OBJ_delete(&painted);
}

TEST_F(ObjectQueries, BlendBoxesCoverTheKeysAndFollowTheStrokes) {
  OBJ* blend = BLO_new();
  // The keys span x from 0 to 10 and from 50 to 50 + 20 = 70. Neither has a fill of its own: what
  // makes them count is the attribute appended to the blend further down, after which the box runs
  // from 0 to 70.
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(0, 10, 10, 10));
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(50, 60, 20, 20));
  LWQ_FBox box;
  BLO_bbox(&box, blend);
  EXPECT_TRUE(LWQ_BoxIsEmpty(&box)) << "no attribute, nothing drawn";
  OBJ_append_attribute(blend, FILLPAINT_new());
  BLO_bbox(&box, blend);
  EXPECT_FLOAT_EQ(box.xmin, 0);
  EXPECT_FLOAT_EQ(box.xmax, 70);
  OBJ_delete(&blend);
}

TEST_F(ObjectQueries, ContourChangeHooksOnlyForAttachedContours) {
  add_message_handler(202, &On202);
  struct Case {
    bool attached;
    void (*hook)(OBJ*, CNT_NODE*);
    bool notices;
  };
  const Case cases[] = {
      {false, &CNT_changed_node, false},
      {false, &CNT_added_node, false},
      {true, &CNT_added_node, true},
  };
  for (const Case& k : cases) {
    OBJ* owner = Painted(CNTOBJ_new());
    OBJ* contour = CNT_new_curve();
    CNT_append_point(contour, {0, 0});
    CNT_append_point(contour, {4, 2});
    CNTOBJ_add_contour(owner, contour);
    if (k.attached) OBJ_set_attached_tree(owner, 1);
    LWQ_FBox box;
    // Asking for the box before the edit gives the contour a box that can go stale. Without this
    // call the check after the hook would pass even if the hook dropped nothing.
    BOX_get_bbox(&box, contour);
    // Building and attaching the owner may send 202 as well, so the tally restarts just before the
    // edit.
    g202 = 0;
    // The new point moves the right edge from 4 to 9; a box kept from before would still end at 4.
    CNT_append_point(contour, {9, 9});
    k.hook(contour, nullptr);
    EXPECT_EQ(g202 > 0, k.notices) << k.attached;
    BOX_get_bbox(&box, contour);
    EXPECT_FLOAT_EQ(box.xmax, 9) << "the hook dropped the old box";
    // The owner was marked attached by hand, without a document around it, so the mark is taken
    // back before it is deleted.
    if (k.attached) OBJ_set_attached_tree(owner, 0);
    CNT_first_point(contour);
    OBJ_delete(&owner);
  }
  // Null contours are ignored.
  CNT_changed_node(nullptr, nullptr);
  CNT_added_node(nullptr, nullptr);
}

TEST_F(ObjectQueries, VignettePaintCopiesAndStopsAsATable) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> stops;  // cyan tint, opacity
    int equal_colour, equal_opacity;
  };
  // Colour and opacity are judged apart. 0.50001 and 0.5 both round to 0.5000 and count as equal,
  // while 0.25 and 0.75 do not. With no stops there is nothing to differ, so both answers are 1.
  const Case cases[] = {
      {"one colour, one opacity", {{0.5, 1.0}, {0.5, 1.0}}, 1, 1},
      {"two tints", {{0.2, 1.0}, {0.8, 1.0}}, 0, 1},
      {"two opacities", {{0.5, 0.25}, {0.5, 0.75}}, 1, 0},
      {"opacities equal to four decimals", {{0.5, 0.50001}, {0.5, 0.5}}, 1, 1},
      {"no stops", {}, 1, 1},
  };
  for (const Case& k : cases) {
    std::vector<PAINT_HANDLE*> handles;
    for (auto [tint, opacity] : k.stops) handles.push_back(Solid(c, tint, opacity));
    PAINT_HANDLE* v = Vignette(handles);
    EXPECT_EQ(VIGNET_stops_equal_colour(v->paint), k.equal_colour) << k.what;
    EXPECT_EQ(VIGNET_stops_equal_opacity(v->paint), k.equal_opacity) << k.what;
    EXPECT_EQ(VIGNET_is_uniform(v->paint), k.equal_colour && k.equal_opacity) << k.what;

    KLIST_ITER it;
    VIGNET_iter_stops(&it, v->paint);
    std::vector<double> tints;
    void* e = nullptr;
    while (KLIST_iter_next(&it, &e)) tints.push_back(SOLID_tint_of(static_cast<PAINT_HANDLE*>(e)->paint, c));
    // Must stop the test on a mismatch: the loop below indexes the expected stops by the walk's
    // count and would read past their end if the walk gave more.
    ASSERT_EQ(tints.size(), k.stops.size()) << k.what;
    for (std::size_t i = 0; i < tints.size(); ++i) EXPECT_DOUBLE_EQ(tints[i], k.stops[i].first) << k.what;

    PAINT* copy = VIGNET_copy(v->paint);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(PAINT_equal(copy, v->paint)) << k.what;
    // Opacities are multiplied by the factor, so a stop of 0.25 becomes 0.125. The result is a
    // paint of its own, deleted apart from the source.
    PAINT* half = VIGNET_scaled_copy(v->paint, 0.5);
    ASSERT_NE(half, nullptr);
    for (int i = 0; i < VIGPAI_stop_count(half); ++i)
      EXPECT_DOUBLE_EQ(SOLID_of(VIGPAI_stop_solid(half, i))->opacity, k.stops[size_t(i)].second * 0.5) << k.what;
    PAI_delete(&copy);
    PAI_delete(&half);
    PAI_handle_delete(&v);
  }
  // Paints that are not VIGNET paints: no copies, an empty walk.
  PAINT_HANDLE* s = Solid(c, 1.0);
  EXPECT_EQ(VIGNET_copy(s->paint), nullptr);
  EXPECT_EQ(VIGNET_scaled_copy(s->paint, 0.5), nullptr);
  KLIST_ITER it;
  // The iterator is set up even for a paint of another class, so a caller can start walking
  // without checking the class first.
  VIGNET_iter_stops(&it, s->paint);
  void* e = nullptr;
  EXPECT_FALSE(KLIST_iter_next(&it, &e));
  PAI_handle_delete(&s);
}

TEST_F(ObjectQueries, VignetteDefinitionsFollowTheirUses) {
  // Doc and view uses of an image vignette count on its CT definition.
  VIG* image = VIG_new();
  // The test takes one reference of its own and the vignette adds another, giving 2. Deleting the
  // vignette drops its share, and the definition lives on until the release below.
  OBJ* def = CTDEF_add_reference(CTDEF_new());
  VIG_set_ct_definition(image, def);
  EXPECT_EQ(CTDEF_refcount(def), 2);
  VIG_set_doc_use(image, 1);
  VIG_set_view_use(image, 1);
  EXPECT_EQ(CTDEF_of(def)->attach_count, 1);
  EXPECT_EQ(CTDEF_of(def)->use_count, 1);
  // A use is a state and not a tally: setting it twice counts once, so the single reset further
  // down is enough to bring the count back to 0.
  VIG_set_doc_use(image, 1);  // no second count
  EXPECT_EQ(CTDEF_of(def)->attach_count, 1);
  VIG_set_view_use(image, 0);
  VIG_set_doc_use(image, 0);
  EXPECT_EQ(CTDEF_of(def)->attach_count, 0);
  EXPECT_EQ(CTDEF_of(def)->use_count, 0);
  EXPECT_EQ(VIG_has_library_contents(image), 0);
  EXPECT_EQ(VIG_copy_library_contents(image), nullptr);
  VIG_delete(&image);
  EXPECT_EQ(CTDEF_refcount(def), 1);
  CTDEF_release(&def);

  // A soft mask on plain contents: a form of its own; copies are the caller's.
  VIG* mask = VIG_new();
  OBJ* group = COMBI_new();
  OBJ_insert_first(group, Painted(Rect()));
  // On success the mask takes the group over, and deleting the mask frees it. The call also sets
  // the vignette type, 22 here.
  ASSERT_EQ(VIG_set_library_contents(mask, group), 1);
  EXPECT_EQ(mask->VigGeoType, 22);
  EXPECT_EQ(VIG_has_library_contents(mask), 1);
  OBJ* copy = VIG_copy_library_contents(mask);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, VIG_get_library_contents(mask));
  EXPECT_EQ(OBJ_child_count(copy), 1);
  OBJ_delete(&copy);
  VIG_delete(&mask);

  // A stroke vignette of a width, and the control points for a box and for an object.
  VIG* stroke = VIG_new();
  VIG_set_stroke_width(stroke, 2.5);
  EXPECT_EQ(stroke->VigGeoType, 7);
  EXPECT_DOUBLE_EQ(stroke->VigGeoLengthRatio, 2.5);
  VIG_delete(&stroke);
  VIG* linear = VIG_new();
  VIG_set_type(linear, 0);
  OBJ* o = Painted(Rect());
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, o);
  VIG_set_box(linear, &box);
  LWQ_FPoint fitted[4], direct[4];
  // Both calls return how many points they wrote, and the arrays have room for four. Only the
  // first n entries are compared, since the rest are uninitialised.
  const int n = VIG_fit_to_object(linear, o, fitted);
  ASSERT_EQ(n, VIG_get_control_points(linear, o, direct));
  ASSERT_GT(n, 0);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(fitted[i].x, direct[i].x);
    EXPECT_EQ(fitted[i].y, direct[i].y);
    EXPECT_GE(fitted[i].x, box.xmin - 1e-3f);
    EXPECT_LE(fitted[i].x, box.xmax + 1e-3f);
  }
  OBJ_delete(&o);
  VIG_delete(&linear);
}

TEST_F(ObjectQueries, PaintHandleRefreshProtocolAsATable) {
  struct Case {
    const char* what;
    bool vignette;
    int rederived;  // a SOLID tells its change by its signature; other paints always count
  };
  const Case cases[] = {{"a SOLID", false, 0}, {"a VIGNET paint", true, 1}};
  for (const Case& k : cases) {
    PAINT_HANDLE* h = k.vignette ? Vignette({Solid(c, 0.2), Solid(m, 0.4)}) : Solid(c, 0.5);
    PAI_handle_set_refresh(h, 0);
    EXPECT_EQ(PAI_handle_up_to_date(h), 1) << k.what;
    // Set by hand so that there is derived data to lose; otherwise the check for the cleared flag
    // would prove nothing.
    h->paint->flags |= PAI_CLASSIFIED;
    PAI_handle_set_refresh(h, 1);
    EXPECT_EQ(PAI_handle_up_to_date(h), 0) << k.what;
    EXPECT_EQ(h->paint->flags & PAI_CLASSIFIED, 0) << k.what << ": derived data dropped";
    EXPECT_EQ(PAI_handle_rederive(h), k.rederived) << k.what;
    PAI_handle_prepare(h);
    EXPECT_NE(h->paint->flags & PAI_PREPARED, 0) << k.what;
    PAI_handle_delete(&h);
  }
  EXPECT_EQ(PAI_handle_up_to_date(nullptr), 0);
  EXPECT_EQ(PAI_handle_rederive(nullptr), 0);
  PAI_handle_set_refresh(nullptr, 1);
  PAI_handle_prepare(nullptr);
}

TEST_F(ObjectQueries, ASlotTakesOverAHandlesPaint) {
  add_message_handler(140, &On140);
  PAINT_HANDLE* slot = PAI_handle_new(SOLID_new());
  PAINT_HANDLE* h = Solid(m, 0.75);
  PAINT* moved = h->paint;
  // The paint is moved and not copied: the slot holds the same pointer, the paint's owner points
  // back to the slot, and the giving handle stays behind empty. That handle still has to be
  // deleted by its holder.
  PAI_handle_take_paint(slot, h);
  EXPECT_EQ(slot->paint, moved);
  EXPECT_EQ(moved->owner, slot);
  EXPECT_EQ(h->paint, nullptr);
  EXPECT_NE(slot->paint->flags & PAI_USED, 0);
  EXPECT_EQ(g140, 1);
  // A handle without a paint, or the slot itself, changes nothing.
  PAI_handle_take_paint(slot, h);
  PAI_handle_take_paint(slot, slot);
  EXPECT_EQ(slot->paint, moved);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(slot->paint, m), 0.75);
  PAI_handle_delete(&h);
  PAI_handle_delete(&slot);
}

TEST_F(ObjectQueries, TheDashRecordIsTheFloatList) {
  FLIST* dash = DASH_new(2);
  DASH_set_length(dash, 0, 3.0);
  DASH_set_length(dash, 1, 1.5);
  EXPECT_EQ(FLIST_is(dash), 1);
  FLIST* copy = DASH_copy(dash);
  EXPECT_EQ(FLIST_is(copy), 1);
  EXPECT_EQ(DASH_equal_lengths(copy, dash), 1);
  DASH_delete(&dash);
  // The generic record delete frees a dash (the leak check of the sanitizer build sees it).
  void* record = copy;
  // The delete takes the address of a void pointer, so the copy goes through a variable of that
  // type. It clears that variable only; copy itself keeps the old address.
  KREC_delete(&record);
  EXPECT_EQ(record, nullptr);
}

TEST_F(ObjectQueries, NamesOverTagsPatternsContoursDefinitionsAndInks) {
  // Tags by key and subkey id (0 any).
  OBJ* o = Painted(Rect());
  TAG* t = TAG_new_int(o, "kind", "tile", 4);
  EXPECT_EQ(OBJ_has_tag(o, t->key, t->subkey), 1);
  EXPECT_EQ(OBJ_has_tag(o, t->key, 0), 1);
  EXPECT_EQ(OBJ_has_tag(o, 0, 0), 1);
  EXPECT_EQ(OBJ_has_tag(o, TAG_register_name("other"), 0), 0);
  // The rectangle made by the constructor does not count as segment form; adding a curve contour
  // to the same object changes the answer to 1.
  EXPECT_EQ(CNTOBJ_has_segment_form(o), 0);
  OBJ* curve = CNT_new_curve();
  CNT_append_point(curve, {1, 2});
  CNT_append_point(curve, {3, 4});
  CNTOBJ_add_contour(o, curve);
  EXPECT_EQ(CNTOBJ_has_segment_form(o), 1);
  EXPECT_FLOAT_EQ(CNT_first_point(curve).x, 1);
  EXPECT_FLOAT_EQ(CNT_first_point(curve).y, 2);
  OBJ_delete(&o);

  // Pattern tiling kinds.
  struct Kind {
    int predefined;  // 0: given contents
    int kind;
  };
  // A predefined pattern answers its own number, so 1 gives 1 and 5 gives 5, while given contents
  // answer 8.
  for (Kind k : {Kind{1, 1}, Kind{5, 5}, Kind{0, 8}}) {
    OBJ* p = PATDEF_new();
    if (k.predefined)
      PATDEF_set_predefined(p, k.predefined, 2.0, 0.2);
    else
      PATDEF_set_contents(p, Painted(Rect()), 40, 10);
    EXPECT_EQ(PATDEF_tiling_kind(p), k.kind);
    OBJ_delete(&p);
  }
  EXPECT_EQ(PATDEF_tiling_kind(nullptr), 0);

  // Library instances at the identity placement, in the document's library.
  OBJ* lib = LIBDEF_new(Painted(Rect()));
  // The definition becomes a child of the document's library container, so the test deletes only
  // the instance and leaves the definition there.
  LIBDEF_add(lib);
  EXPECT_EQ(lib->parent, LIBDEF_document_container(doc));
  OBJ* instance = LIBDEF_instance(lib);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(REFOBJ_of(instance)->definition, lib);
  LWQ_FBox a, b;
  BOX_get_tight_bbox(&a, instance);
  BOX_get_tight_bbox(&b, LIBDEF_of(lib)->contents);
  EXPECT_EQ(a.xmin, b.xmin);
  EXPECT_EQ(a.ymax, b.ymax);
  OBJ_delete(&instance);

  // Registered inks and the text level of the current render.
  EXPECT_EQ(INKDB_find_registered(c), c);
  INK* copy = INK_copy(c);
  // The copy is a different record, yet the lookup answers the registered ink, so it matches by
  // what the ink is and not by its address.
  EXPECT_EQ(INKDB_find_registered(copy), c);
  INK_release(&copy);
  // Setting the level returns the one it replaces. The last line uses that to check the 3 and to
  // restore the old level, which would otherwise carry over into later tests.
  const int old = TEXT_set_level(3);
  EXPECT_EQ(TEXT_get_level(), 3);
  EXPECT_EQ(TEXT_set_level(old), 3);
}
