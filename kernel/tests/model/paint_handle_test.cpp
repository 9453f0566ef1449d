// Paint handles: queries over SOLID paints and composites, level overrides, copies, and the
// generic paint copies and ink merges.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "containers/sgenlist.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document_test_util.h"
#include "model/klist.h"
#include "document/kmessage.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "reuse/reuse_msg.h"
#include "tools/seprec.h"
#include "document/settings.h"
#include "tools/solid.h"
#include "model/vigpai.h"

namespace {

// A composite paint of two part handles: the generic operations reach the parts through the
// class's part iterator, as for any composite class.
struct PAIR {
  PAINT p;
  PAINT_HANDLE* parts[2];
};
OBJ_PCLASS* gPairClass = nullptr;
const void* gWatchedHandle = nullptr;

int PairParts(PAINT* p, int i, PAINT_HANDLE** part) {
  if (i < 0 || i > 1) return 0;
  *part = reinterpret_cast<PAIR*>(p)->parts[i];
  return 1;
}
PAINT* PairNew(PAINT_HANDLE* a, PAINT_HANDLE* b);
PAINT* PairCopy(PAINT* p) {
  PAIR* pair = reinterpret_cast<PAIR*>(p);
  return PairNew(PAI_handle_copy(pair->parts[0]), PAI_handle_copy(pair->parts[1]));
}
void PairFree(PAINT** p) {
  PAIR* pair = reinterpret_cast<PAIR*>(*p);
  PAI_handle_delete(&pair->parts[0]);
  PAI_handle_delete(&pair->parts[1]);
  KRN_free(pair, sizeof(PAIR));
  *p = nullptr;
}
PAINT* PairNew(PAINT_HANDLE* a, PAINT_HANDLE* b) {
  if (!gPairClass) {
    gPairClass = CLS_new_paint_class();
    gPairClass->is_composite = 1;
    gPairClass->sub_paints = &PairParts;
    gPairClass->copy = &PairCopy;
    gPairClass->free = &PairFree;
  }
  PAIR* pair = static_cast<PAIR*>(KRN_calloc(sizeof(PAIR)));
  PAI_init(&pair->p, gPairClass);
  pair->parts[0] = a;
  pair->parts[1] = b;
  return &pair->p;
}

class PaintHandles : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    c = INKDB_process_ink("C");
    m = INKDB_process_ink("M");
    y = INKDB_process_ink("Y");
  }
  void TearDown() override { DocumentTest::TearDown(); }
  PAINT_HANDLE* Solid(INK* a, double ta, INK* b = nullptr, double tb = 0) {
    PAINT* p = SOLID_new();
    SOLID_add_ink(p, a, ta);
    if (b) SOLID_add_ink(p, b, tb);
    return PAI_handle_new(p);
  }
  INK* c = nullptr;
  INK* m = nullptr;
  INK* y = nullptr;
};

}  // namespace

namespace {
INK* gMapAway = nullptr;
INK* gMapFrom = nullptr;
INK* gMapTo = nullptr;
INK* MapTwo(INK* ink) { return ink == gMapAway ? nullptr : ink == gMapFrom ? gMapTo : ink; }
}  // namespace

// A solid keeps its inks and tints in order through every edit, whether its entries live in its
// record (the first four) or beyond, and whichever are taken out and put back in what order.
TEST_F(PaintHandles, SolidsKeepTheirInksThroughEveryEditWhateverTheirCount) {
  std::vector<INK*> pool = {c, m, y, INKDB_process_ink("K")};
  for (const char* name : {"Spot A", "Spot B", "Spot C", "Spot D"}) {
    INK* made = INK_create(nullptr, name);
    pool.push_back(INKDB_register(&made));
  }
  using Inks = std::vector<std::pair<INK*, double>>;
  auto inksOf = [](PAINT* p) {
    Inks out;
    for (int i = 0; SOLID_ENTRY* e = SOLID_entry(p, i); ++i) out.emplace_back(e->ink, e->tint);
    return out;
  };
  for (int count : {1, 3, 4, 5, 7}) {
    SCOPED_TRACE(count);
    Inks model;
    std::vector<INK*> inks;
    std::vector<double> tints;
    for (int i = 0; i < count; ++i) {
      inks.push_back(pool[size_t(i)]);
      tints.push_back(0.125 * (i + 1));
      model.emplace_back(pool[size_t(i)], 0.125 * (i + 1));
    }
    PAINT* p = SOLID_new();
    SOLID_add_inks(p, count, inks.data(), tints.data());
    EXPECT_EQ(inksOf(p), model);
    // Taken out from the front and the middle, then new inks appended into the freed places.
    SOLID_remove_ink(p, pool[0]);
    model.erase(model.begin());
    if (count > 2) {
      SOLID_remove_ink(p, pool[2]);
      model.erase(model.begin() + 1);
    }
    EXPECT_EQ(inksOf(p), model);
    SOLID_add_ink(p, pool[7], 0.5);
    model.emplace_back(pool[7], 0.5);
    SOLID_add_ink(p, pool[0], 0.25);
    model.emplace_back(pool[0], 0.25);
    EXPECT_EQ(inksOf(p), model);
    // A copy has the same inks, and lives on when the original goes.
    PAINT* copy = PAI_copy(p);
    EXPECT_EQ(inksOf(copy), model);
    // One ink mapped away, one mapped to another ink in its place.
    gMapAway = pool[7];
    gMapFrom = pool[0];
    gMapTo = pool[6];
    SOLID_map_inks(p, &MapTwo);
    Inks mapped;
    for (const auto& [ink, tint] : model)
      if (ink != pool[7]) mapped.emplace_back(ink == pool[0] ? pool[6] : ink, tint);
    EXPECT_EQ(inksOf(p), mapped);
    PAI_delete(&p);
    EXPECT_EQ(inksOf(copy), model);
    // Given the inks of another paint, then emptied and filled again.
    PAINT* other = SOLID_new();
    SOLID_add_inks(other, count, inks.data(), tints.data());
    SOLID_set_inks_from(copy, other);
    EXPECT_EQ(inksOf(copy), inksOf(other));
    for (INK* ink : inks) SOLID_remove_ink(copy, ink);
    EXPECT_EQ(SOLID_ink_count(copy), 0);
    SOLID_add_inks(copy, count, inks.data(), tints.data());
    EXPECT_EQ(inksOf(copy), inksOf(other));
    PAI_delete(&other);
    PAI_delete(&copy);
  }
}

TEST_F(PaintHandles, QueriesOverSolidPaints) {
  PAINT_HANDLE* empty = PAI_new_solid_handle();
  EXPECT_EQ(PAI_handle_is_empty_solid(empty), 1);
  EXPECT_EQ(PAI_handle_all_levels_zero(empty), 1);
  EXPECT_EQ(PAI_handle_main_ink(empty), nullptr);
  EXPECT_EQ(PAI_handle_single_ink(empty), nullptr);

  PAINT_HANDLE* full = PAI_new_solid_handle_with_ink(c);
  EXPECT_EQ(PAI_handle_single_ink(full), c);
  EXPECT_EQ(PAI_handle_main_ink(full), c);
  EXPECT_EQ(PAI_handle_uses_ink(full, c), 1);
  EXPECT_EQ(PAI_handle_uses_ink(full, m), 0);
  EXPECT_EQ(PAI_handle_is_empty_solid(full), 0);

  // Ties give the first ink; a level just short of full strength is not a single ink.
  PAINT_HANDLE* tie = Solid(m, 0.5, c, 0.5);
  EXPECT_EQ(PAI_handle_main_ink(tie), m);
  PAINT_HANDLE* almost = Solid(y, 0.9999);
  EXPECT_EQ(PAI_handle_single_ink(almost), nullptr);
  PAINT_HANDLE* nearly = Solid(y, 0.99996);
  EXPECT_EQ(PAI_handle_single_ink(nearly), y);  // 9999.6 rounds to full strength
  // The paint-level query answers the same as the handle's.
  EXPECT_EQ(PAI_single_ink(full->paint), c);
  EXPECT_EQ(PAI_single_ink(nearly->paint), y);
  EXPECT_EQ(PAI_single_ink(almost->paint), nullptr);
  EXPECT_EQ(PAI_single_ink(tie->paint), nullptr);
  EXPECT_EQ(PAI_single_ink(nullptr), nullptr);
  PAINT_HANDLE* zeros = Solid(c, 0.0, m, 0.0);
  EXPECT_EQ(PAI_handle_all_levels_zero(zeros), 1);
  EXPECT_EQ(PAI_handle_main_ink(zeros), nullptr);
  EXPECT_EQ(PAI_handle_is_empty_solid(zeros), 0);

  // A null handle answers null or 0, and the override setters do nothing.
  EXPECT_EQ(PAI_handle_main_ink(nullptr), nullptr);
  EXPECT_EQ(PAI_handle_single_ink(nullptr), nullptr);
  EXPECT_EQ(PAI_handle_has_level(nullptr), 0);
  EXPECT_EQ(PAI_handle_has_technical_ink(nullptr), 0);
  PAI_handle_set_level_override(nullptr, 1);
  PAI_handle_set_override_level(nullptr, 0.5);
  for (PAINT_HANDLE* h : {empty, full, tie, almost, nearly, zeros}) PAI_handle_delete(&h);
}

TEST_F(PaintHandles, TechnicalInksAreClassifiedOnce) {
  INK* varnish = INK_create(nullptr, "Varnish");
  varnish->type = INK_TYPE_TECHNICAL;  // no colour database here to give the type
  PAINT_HANDLE* plain = Solid(c, 1.0);
  PAINT_HANDLE* tech = Solid(c, 0.5, varnish, 1.0);
  EXPECT_EQ(PAI_handle_has_technical_ink(plain), 0);
  EXPECT_EQ(plain->paint->flags & (PAI_CLASSIFIED | PAI_TECHNICAL_INK), PAI_CLASSIFIED);
  EXPECT_EQ(PAI_handle_has_technical_ink(tech), 1);
  EXPECT_EQ(tech->paint->flags & (PAI_CLASSIFIED | PAI_TECHNICAL_INK), PAI_CLASSIFIED | PAI_TECHNICAL_INK);
  // A change drops the classification; the next question computes it again.
  PAI_handle_remove_ink(tech, SOLID_entry(tech->paint, 1)->ink);
  PAI_handle_changed(tech);
  EXPECT_EQ(tech->paint->flags & PAI_CLASSIFIED, 0);
  EXPECT_EQ(PAI_handle_has_technical_ink(tech), 0);
  PAI_handle_delete(&plain);
  PAI_handle_delete(&tech);
  INK_release(&varnish);
}

TEST_F(PaintHandles, LevelOverridesMakeTheOverridePaintOnce) {
  PAINT_HANDLE* h = Solid(c, 0.4, m, 0.7);
  SOLID_of(h->paint)->opacity = 0.5;
  EXPECT_EQ(PAI_handle_apply_level(h, doc), 0);  // no override: nothing
  PAI_handle_set_level_override(h, 1);
  PAI_handle_set_override_level(h, 0.2);
  EXPECT_EQ(PAI_handle_has_level(h), 1);
  EXPECT_DOUBLE_EQ(SOLID_of(h->paint)->registration_value, 0.2);
  PAINT* before = h->paint;
  EXPECT_EQ(PAI_handle_apply_level(h, doc), 1);
  EXPECT_NE(h->paint, before);
  // Every ink of the document at the highest level of the old paint, the override kept on.
  EXPECT_EQ(SOLID_ink_count(h->paint), INKDB_count());
  EXPECT_DOUBLE_EQ(SOLID_tint_of(h->paint, c), 0.7);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(h->paint, y), 0.7);
  EXPECT_EQ(PAI_handle_has_level(h), 1);
  EXPECT_DOUBLE_EQ(SOLID_of(h->paint)->registration_value, 0.7);
  EXPECT_DOUBLE_EQ(SOLID_of(h->paint)->opacity, 0.5);
  PAINT* after = h->paint;
  EXPECT_EQ(PAI_handle_apply_level(h, doc), 0);  // the same paint again: kept
  EXPECT_EQ(h->paint, after);

  // An override paint without printing inks takes its override level.
  PAINT_HANDLE* bare = PAI_new_solid_handle();
  PAI_handle_set_level_override(bare, 1);
  PAI_handle_set_override_level(bare, 0.3);
  EXPECT_EQ(PAI_handle_apply_level(bare, doc), 1);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(bare->paint, m), 0.3);
  PAI_handle_delete(&h);
  PAI_handle_delete(&bare);
}

TEST_F(PaintHandles, CopiesScaleAndMakeOpaque) {
  PAINT_HANDLE* h = Solid(c, 0.4, m, 0.7);
  SOLID_of(h->paint)->opacity = 0.8;
  PAINT* scaled = PAI_scaled_copy(h->paint, 0.5);
  EXPECT_DOUBLE_EQ(SOLID_of(scaled)->opacity, 0.4);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(scaled, m), 0.7);
  EXPECT_NE(scaled->flags & PAI_CHANGED, 0);
  PAINT* opaque = PAI_opaque_copy(h->paint);
  EXPECT_DOUBLE_EQ(SOLID_of(opaque)->opacity, 1.0);
  EXPECT_DOUBLE_EQ(SOLID_of(h->paint)->opacity, 0.8);  // the original keeps its opacity
  PAINT_HANDLE* level = PAI_handle_copy_at_level(h, 0.25);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(level->paint, c), 0.25);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(level->paint, m), 0.25);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(h->paint, c), 0.4);
  EXPECT_DOUBLE_EQ(PAI_ink_tint(h->paint, m), 0.7);
  EXPECT_DOUBLE_EQ(PAI_ink_tint(h->paint, y), 0.0);
  SOLID_ENTRY* e = PAI_ink_entry_copy(SOLID_entry(h->paint, 1));
  EXPECT_EQ(e->ink, m);
  EXPECT_DOUBLE_EQ(e->tint, 0.7);
  SOLID_entry_free(&e);

  KLIST* list = KLIST_new();
  KLIST_append(list, PAI_handle_copy(h));
  KLIST* opaques = PAI_handle_list_opaque_copy(list);
  KLIST_ITER it;
  KLIST_iter_first(&it, opaques);
  void* first = nullptr;
  ASSERT_TRUE(KLIST_iter_next(&it, &first));
  EXPECT_DOUBLE_EQ(SOLID_of(static_cast<PAINT_HANDLE*>(first)->paint)->opacity, 1.0);
  PAI_handle_list_delete(&list);
  PAI_handle_list_delete(&opaques);
  for (PAINT* p : {scaled, opaque}) PAI_delete(&p);
  PAI_handle_delete(&level);
  PAI_handle_delete(&h);
}

// A copy of a paint stands for the paint-table slot its original stands for: an attribute
// copied with its paint keeps the link, so marking the copy used marks the slot; a handle given
// a copy of the paint of a handle that stands for it does not stand for itself.
TEST_F(PaintHandles, CopiesStandForTheSlotOfTheirOriginal) {
  PAINT_HANDLE* slot = PTB_add_ink_palette(c);
  ASSERT_NE(slot, nullptr);
  PAINT_HANDLE* own = PTB_own_handle(slot);
  ASSERT_EQ(own->paint->mother, slot);
  ATTR* fill = FILLPAINT_new_with(own);
  ATTR* copy = ATTR_copy(fill);
  PAINT_HANDLE* copied = ATTR_get_paint_ref(copy)->paint;
  ASSERT_NE(copied, own);
  EXPECT_EQ(copied->paint->mother, slot);
  slot->paint->flags &= ~PAI_USED;
  PAI_mark_used_chain(copied);
  EXPECT_NE(slot->paint->flags & PAI_USED, 0);
  PAI_handle_assign(slot, copied);
  EXPECT_EQ(slot->paint->mother, nullptr);
  ATTR_delete(&copy);
  ATTR_delete(&fill);
}

TEST_F(PaintHandles, CompositesAnswerThroughTheirParts) {
  PAINT_HANDLE* g = PAI_handle_new(PairNew(Solid(c, 0.3), Solid(c, 0.8, m, 0.2)));
  PAINT_HANDLE* parts[2];
  ASSERT_TRUE(PairParts(g->paint, 0, &parts[0]) && PairParts(g->paint, 1, &parts[1]));
  EXPECT_EQ(parts[0]->paint->composite, g);
  EXPECT_EQ(parts[1]->paint->composite, g);
  EXPECT_EQ(PAI_handle_solid(g), nullptr);
  EXPECT_DOUBLE_EQ(PAI_ink_tint(g->paint, c), 0.8);  // the largest over the parts
  EXPECT_DOUBLE_EQ(PAI_ink_tint(g->paint, m), 0.2);
  EXPECT_EQ(PAI_handle_uses_ink(g, m), 1);
  EXPECT_EQ(PAI_handle_main_ink(g), c);  // both parts' main ink
  EXPECT_EQ(PAI_handle_has_level(g), 0);
  PAI_handle_set_level_override(g, 1);
  EXPECT_EQ(PAI_handle_has_level(g), 1);  // every part has it
  SOLID_set_registration(parts[1]->paint, 0);
  EXPECT_EQ(PAI_handle_has_level(g), 0);
  EXPECT_EQ(PAI_handle_is_empty_solid(g), 0);
  EXPECT_EQ(PAI_handle_single_ink(g), nullptr);

  // Scaled copies scale every part; parts of two colours stay a composite when made opaque.
  SOLID_of(parts[0]->paint)->opacity = 0.6;
  PAINT* scaled = PAI_scaled_copy(g->paint, 0.5);
  PAINT_HANDLE* sp = nullptr;
  ASSERT_TRUE(PairParts(scaled, 0, &sp));
  EXPECT_DOUBLE_EQ(SOLID_of(sp->paint)->opacity, 0.3);
  EXPECT_DOUBLE_EQ(SOLID_of(parts[0]->paint)->opacity, 0.6);
  PAINT* twoColours = PAI_opaque_copy(g->paint);
  EXPECT_EQ(twoColours->hdr.cls, g->paint->hdr.cls);

  // Parts of one colour: the opaque copy is a SOLID paint.
  PAINT_HANDLE* one = PAI_handle_new(PairNew(Solid(y, 0.5), Solid(y, 0.5)));
  SOLID_of(PAI_handle_solid(reinterpret_cast<PAIR*>(one->paint)->parts[0]))->opacity = 0.4;
  PAINT* flat = PAI_opaque_copy(one->paint);
  ASSERT_EQ(PAI_is_solid(flat), 1);
  EXPECT_DOUBLE_EQ(SOLID_of(flat)->opacity, 1.0);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(flat, y), 0.5);
  EXPECT_EQ(PAI_handle_main_ink(one), y);

  // Parts with different main inks have none in common.
  PAINT_HANDLE* mixed = PAI_handle_new(PairNew(Solid(c, 1.0), Solid(m, 1.0)));
  EXPECT_EQ(PAI_handle_main_ink(mixed), nullptr);
  // Merging gives every SOLID leaf the inks it lacks, at tint 0.
  PAINT_HANDLE* solid = Solid(y, 0.9);
  PAI_merge_inks(mixed->paint, solid->paint);
  PAI_merge_inks(solid->paint, mixed->paint);
  PAINT_HANDLE* mp = nullptr;
  ASSERT_TRUE(PairParts(mixed->paint, 0, &mp));
  EXPECT_EQ(SOLID_ink_count(mp->paint), 2);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(mp->paint, y), 0.0);
  EXPECT_EQ(SOLID_ink_count(solid->paint), 3);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(solid->paint, y), 0.9);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(solid->paint, m), 0.0);

  for (PAINT* p : {scaled, twoColours, flat}) PAI_delete(&p);
  for (PAINT_HANDLE* h : {g, one, mixed, solid}) PAI_handle_delete(&h);
}

TEST_F(PaintHandles, TechnicalPaintsOverprintWhenTheyJoinAContour) {
  INK* varnish = INK_create(nullptr, "Varnish");
  varnish->type = INK_TYPE_TECHNICAL;
  auto technicalFill = [&](float opacity) {
    ATTR* a = FILLPAINT_new_with(Solid(varnish, 1.0));
    ATTR_get_paint_ref(a)->opacity = opacity;
    return a;
  };
  // With technical separations on, a technical paint joins a contour object as it is.
  const int knockOut = IO_get_technical_separations();
  IO_set_technical_separations(1);
  ASSERT_EQ(IO_get_technical_separations(), 0);
  OBJ* kept = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ_set_attributes(kept, technicalFill(0.5f));
  EXPECT_EQ(ATTR_get_paint_ref(OBJ_get_attributes(kept))->flags & (PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT), 0u);
  EXPECT_EQ(ATTR_get_paint_ref(OBJ_get_attributes(kept))->opacity, 0.5f);
  EXPECT_EQ(OBJ_count_technical_paints(kept), 1);
  OBJ_delete(&kept);

  // With them off (technical inks knock out), it is made to overprint.
  IO_set_technical_separations(0);
  ASSERT_EQ(IO_get_technical_separations(), 1);
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ_set_attributes(o, technicalFill(0.5f));
  PAINTREF* r = ATTR_get_paint_ref(OBJ_get_attributes(o));
  EXPECT_EQ(r->flags & (PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT), PAINTREF_OVERPRINT);  // normal, overprint
  EXPECT_EQ(r->opacity, 1.0f);
  EXPECT_EQ(OBJ_fix_technical_paint(o, OBJ_get_attributes(o)), 0);  // already overprinting
  EXPECT_EQ(OBJ_count_technical_paints(o), 0);

  // In colour-process mode 2 technical paints multiply.
  KRN_colour_process_mode = 2;
  OBJ* m = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ_set_attributes(m, technicalFill(1.0f));
  EXPECT_EQ(ATTR_get_paint_ref(OBJ_get_attributes(m))->flags & (PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT), 1u);
  KRN_colour_process_mode = 0;

  // Left alone: a paint with a level override, a paint without technical ink, and any paint
  // under a blending group.
  ATTR* level = technicalFill(1.0f);
  PAI_handle_set_level_override(ATTR_get_paint_ref(level)->paint, 1);
  ATTR* plain = FILLPAINT_new_with(Solid(c, 1.0));
  OBJ* group = COMBI_new();
  OBJ* loose = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ_insert_last(group, loose);
  OBJ_append_attribute(loose, technicalFill(1.0f));
  EXPECT_EQ(OBJ_count_technical_paints(group), 1);
  group->group = PAINTREF_new();
  group->group->flags = 2;
  EXPECT_EQ(OBJ_count_technical_paints(group), 0);
  EXPECT_EQ(OBJ_fix_technical_paint(loose, OBJ_get_attributes(loose)), 0);
  OBJ* q = CNTOBJ_new_rectangle(0, 0, 1, 1);
  ATTR_insert_after(level, plain);
  OBJ_set_attributes(q, level);
  for (ATTR* a = OBJ_get_attributes(q); a; a = a->next)
    EXPECT_EQ(ATTR_get_paint_ref(a)->flags & PAINTREF_OVERPRINT, 0u);
  for (OBJ* x : {o, m, group, q}) OBJ_delete(&x);
  INK_release(&varnish);
  IO_set_technical_separations(knockOut ? 0 : 1);
}

TEST_F(PaintHandles, AttributesVaryWithCompositePaintsAndRefreshTheirInks) {
  ATTR* flat = FILLPAINT_new_with(Solid(c, 0.5));
  EXPECT_EQ(ATTR_varies(flat, 0), 0);
  EXPECT_EQ(ATTR_varying_parts(flat, 0), 0);
  EXPECT_EQ(ATTR_refresh_paint(flat), 0);
  ATTR_get_paint_ref(flat)->flags = 15;
  EXPECT_EQ(ATTR_refresh_paint(flat), 1);  // a blend-mode byte of 15 or more
  ATTR* gradient = FILLPAINT_new_with(PAI_handle_new(PairNew(Solid(c, 0.3), Solid(c, 0.8))));
  EXPECT_EQ(ATTR_varies(gradient, 0), 1);
  EXPECT_EQ(ATTR_is_transparent(gradient), 0);
  EXPECT_EQ(ATTR_varies(nullptr, 0), 0);
  ATTR_delete(&flat);
  ATTR_delete(&gradient);
}

TEST_F(PaintHandles, ANewPaintResetsTheDerivedObjectsOfItsUsers) {
  OBJ* page = doc->first_child;
  ASSERT_NE(page, nullptr);
  OBJ* layer = page->first_child ? page->first_child : page;
  PAINT_HANDLE* h = Solid(c, 1.0);
  ATTR* user = FILLPAINT_new_with(h);
  ATTR* other = FILLPAINT_new_with(Solid(c, 1.0));
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ_append_attribute(o, user);
  OBJ_append_attribute(o, other);
  OBJ_insert_first(layer, o);
  for (ATTR* a : {user, other}) {
    PAINTREF* r = ATTR_get_paint_ref(a);
    r->derived[0] = COMBI_new();
    r->position_state[0] = 1;
  }
  SGL* users = PAI_users(h);
  EXPECT_EQ(users->count, 1u);
  SGL_free_ptrlist(&users);
  static int changes = 0;
  changes = 0;
  add_message_handler(202, [](void* arg) {
    if (static_cast<OBJ_CHANGE*>(arg)->object == gWatchedHandle) ++changes;
  });
  gWatchedHandle = h;
  PAI_handle_set_paint(h, SOLID_new());
  EXPECT_EQ(ATTR_get_paint_ref(user)->derived[0], nullptr);
  EXPECT_EQ(ATTR_get_paint_ref(user)->position_state[0], -1);
  EXPECT_NE(ATTR_get_paint_ref(other)->derived[0], nullptr);  // another handle's user keeps its own
  EXPECT_EQ(changes, 1);
  reset_message_handlers();
}

// Sizes by class: a class without a size operation reports 0 (a handle its own record only);
// the flag propagation runs the class's flag update and marks nothing changed, and does nothing
// for a class without one.
TEST_F(PaintHandles, SizesAndFlagPropagationGoThroughTheClass) {
  PAI_install_update_flags();
  PAINT_HANDLE* solid = Solid(c, 0.5, m, 0.25);
  PAINT_HANDLE* pair = PAI_handle_new(PairNew(Solid(c, 0.3), Solid(y, 1.0)));
  struct Case {
    const char* what;
    PAINT_HANDLE* handle;
    bool sized;
    bool classified;
  } const cases[] = {{"solid", solid, true, true}, {"class without size or flag update", pair, false, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.sized) {
      EXPECT_GT(PAI_size(k.handle->paint), 0);
    } else {
      EXPECT_EQ(PAI_size(k.handle->paint), 0);
    }
    EXPECT_EQ(PAI_handle_size(k.handle), PAI_size(k.handle->paint) + static_cast<int>(sizeof(PAINT_HANDLE)));
    k.handle->paint->flags &= ~(PAI_CLASSIFIED | PAI_CHANGED);
    PAI_handle_propagate(k.handle);
    EXPECT_EQ((k.handle->paint->flags & PAI_CLASSIFIED) != 0, k.classified);
    EXPECT_FALSE(k.handle->paint->flags & PAI_CHANGED);
  }
  PAI_handle_propagate(nullptr);
  for (PAINT_HANDLE* h : {solid, pair}) PAI_handle_delete(&h);
}
