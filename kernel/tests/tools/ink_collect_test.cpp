// The pruning of the palette paints (unused inks of a separation giving way to its used one,
// channel paints counted), the collection of the paints a document references (definitions,
// CT channel paints, text items) and the paints' refresh after ink changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "model/attr.h"
#include "model/cntobj.h"
#include "model/ctobj.h"
#include "model/ctxt.h"
#include "model/fontd.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document/iotools.h"
#include "document_test_util.h"
#include "model/libobj.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "tools/ptb.h"
#include "model/ptra.h"
#include "model/quor_docobj.h"
#include "reuse/reuse_msg.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

class Collect : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    layer = PAGE_current_layer(DOC_get_current_page(doc));
  }
  void TearDown() override {
    DocumentTest::TearDown();
    PTB_exit_used();
  }
  OBJ* Filled(OBJ* parent, PAINT_HANDLE* paint) {
    OBJ* rect = CNTOBJ_new_rectangle(0, 0, 10, 10);
    OBJ_append_attribute(rect, FILLPAINT_new_with(paint));
    OBJ_insert_first(parent, rect);
    return rect;
  }
  OBJ* layer = nullptr;
};

std::vector<PAINT_HANDLE*> Collected(void (*collect)(PTRA_ITER*)) {
  PTRA_ITER it;
  collect(&it);
  std::vector<PAINT_HANDLE*> out;
  for (void* e; PTRA_iter_next(&it, &e);) out.push_back(static_cast<PAINT_HANDLE*>(e));
  return out;
}

bool Has(const std::vector<PAINT_HANDLE*>& v, PAINT_HANDLE* h) { return std::find(v.begin(), v.end(), h) != v.end(); }

}  // namespace

// Two records of one printing ink share a separation in mode 0; the one the document does not
// use gives way, in the palette paints, to the one it uses.
TEST_F(Collect, PruningMergesUnusedInksOfASeparationIntoItsUsedInk) {
  INK* spot = INK_create(nullptr, "Spot");
  INKDB_activate(spot);
  INK* again = INK_copy(spot);
  again->lineature = 133;
  INKDB_activate(again);
  INK* gold = INK_create(nullptr, "Gold");
  INKDB_activate(gold);
  SEP_rebuild();
  ASSERT_EQ(SEP_find_in_mode(spot, 0), SEP_find_in_mode(again, 0));
  PAINT_HANDLE* pa = PTB_find_palette_paint(again);
  PAINT_HANDLE* pg = PTB_find_palette_paint(gold);
  ASSERT_NE(pa, nullptr);
  ASSERT_NE(pg, nullptr);
  SOLID_add_ink(pg->paint, again, 0.5);
  Filled(layer, SOLID_new_handle(spot, 1.0));
  Filled(layer, SOLID_new_handle(gold, 1.0));
  const int mode = SEP_set_mode(1);
  INKDB_prune_paints();
  EXPECT_EQ(SEP_get_mode(), 1);  // the mode is restored
  SEP_set_mode(mode);
  // The unused record's entries now name the used one.
  ASSERT_EQ(SOLID_ink_count(pa->paint), 1);
  EXPECT_EQ(SOLID_entry(pa->paint, 0)->ink, spot);
  ASSERT_EQ(SOLID_ink_count(pg->paint), 2);
  EXPECT_EQ(SOLID_tint_of(pg->paint, spot), 0.5);
  EXPECT_EQ(SOLID_tint_of(pg->paint, gold), 1.0);
  EXPECT_EQ(SOLID_tint_of(pg->paint, again), 0.0);
}

// An ink that the document uses only through a CT object's channel paint keeps its zero-tint
// entry in an overprinting palette paint: channel paints count as uses.
TEST_F(Collect, PruningCountsChannelPaints) {
  INK* gold = INK_create(nullptr, "Gold");
  INK* copper = INK_create(nullptr, "Copper");
  for (INK* i : {gold, copper}) INKDB_activate(i);
  PAINT_HANDLE* pg = PTB_find_palette_paint(gold);
  SOLID_add_ink(pg->paint, copper, 0.0);
  OBJ* rect = Filled(layer, PAI_handle_copy(pg));
  PAINTREF* r = ATTR_get_paint_ref(OBJ_get_attributes(rect));
  r->flags = PAINTREF_OVERPRINT;
  r->paint->paint->mother = pg;
  PAINT_HANDLE* channel = SOLID_new_handle(copper, 1.0);
  OBJ* ct = CTOBJ_new_empty();
  CTOBJ_set_channel_paint(ct, 0, channel);
  OBJ_insert_first(layer, ct);
  INKDB_prune_paints();
  ASSERT_EQ(SOLID_ink_count(pg->paint), 2);
  EXPECT_EQ(SOLID_tint_of(pg->paint, copper), 0.0);
  CTOBJ_clear_channel_paints(ct);
  PAI_handle_delete(&channel);
}

// The deep collection binds a definition's inks to the document's and collects its paints;
// CT channel paints and text item paints are collected like attribute paints, each once.
TEST_F(Collect, DeepCollectionRebindsDefinitionInksAndCollectsEveryHolder) {
  INK* gold = INK_create(nullptr, "Gold");
  INKDB_activate(gold);
  // A pattern whose contents fill with an unregistered copy of gold.
  OBJ* pattern = PATDEF_new();
  OBJ* contents = CNTOBJ_new_rectangle(0, 0, 2, 2);
  INK* loose = INK_copy(gold);
  PAINT_HANDLE* inner = SOLID_new_handle(loose, 0.4);
  INK_release(&loose);
  OBJ_append_attribute(contents, FILLPAINT_new_with(inner));
  PATDEF_of(pattern)->contents = contents;
  OBJ* patterned = Filled(layer, SOLID_new_handle(gold, 1.0));
  ATTR_set_definition(OBJ_get_attributes(patterned), pattern);
  PAINT_HANDLE* outer = ATTR_get_paint_ref(OBJ_get_attributes(patterned))->paint;
  // A CT object's channel and a text's item.
  OBJ* ct = CTOBJ_new_empty();
  PAINT_HANDLE* channel = SOLID_new_handle(gold, 0.7);
  CTOBJ_set_channel_paint(ct, 0, channel);
  CTOBJ_set_channel_paint(ct, 1, channel);
  OBJ_insert_first(layer, ct);
  OBJ* text = CTXT_new();
  PAINT_HANDLE* ink = SOLID_new_handle(gold, 0.2);
  TXT_ITEM item{};
  item.font = 1;
  item.code = 'A';
  item.paint = ink;
  item.blend = -1;
  CTXT_add_item(text, &item);
  OBJ_insert_first(layer, text);

  const auto flat = Collected(&PTB_collect_used);
  EXPECT_TRUE(Has(flat, outer));
  EXPECT_TRUE(Has(flat, channel));
  EXPECT_TRUE(Has(flat, ink));
  EXPECT_EQ(std::count(flat.begin(), flat.end(), channel), 1);
  EXPECT_FALSE(Has(flat, inner));
  EXPECT_FALSE(INK_is_registered(SOLID_entry(inner->paint, 0)->ink));

  const auto deep = Collected(&PTB_collect_used_deep);
  EXPECT_TRUE(Has(deep, inner));
  EXPECT_TRUE(Has(deep, outer));
  EXPECT_EQ(SOLID_entry(inner->paint, 0)->ink, gold);
  EXPECT_EQ(SOLID_tint_of(inner->paint, gold), 0.4);
  CTOBJ_clear_channel_paints(ct);
  PAI_handle_delete(&channel);
  CTXT_item(text, 0)->paint = nullptr;
  PAI_handle_delete(&ink);
}

// The paints of the inks kept by the builder are derived again; the others stay as they are.
TEST_F(Collect, FlaggedPaintsAreUpdated) {
  INK* gold = INK_create(nullptr, "Gold");
  INK* silver = INK_create(nullptr, "Silver");
  for (INK* i : {gold, silver}) INKDB_activate(i);
  PAINT_HANDLE* h = SOLID_new_handle(gold, 1.0);
  PAINT_HANDLE* g = PTB_add_paint(&h);
  h = SOLID_new_handle(silver, 1.0);
  PAINT_HANDLE* s = PTB_add_paint(&h);
  for (PAINT_HANDLE* x : {g, s}) x->paint->flags &= ~PAI_CHANGED;
  gold->state |= INK_KEPT;
  PTB_update_flagged_paints();
  EXPECT_TRUE(g->paint->flags & PAI_CHANGED);
  EXPECT_FALSE(s->paint->flags & PAI_CHANGED);
  EXPECT_EQ(INK_is_changed(gold), 0);
  EXPECT_TRUE(gold->state & INK_KEPT);
}

// A solid is all zero when it has inks and every one is at 0 percent; setting it to zero keeps
// its inks. The nil fill replaces every attribute of an object by one fill of the nil paint.
TEST_F(Collect, ZeroSolidsAndTheNilFill) {
  INK* gold = INK_create(nullptr, "Gold");
  INKDB_activate(gold);
  PAINT* empty = SOLID_new();
  EXPECT_EQ(PAI_solid_all_zero(empty), 0);
  PAINT_HANDLE* h = SOLID_new_handle(gold, 0.5);
  EXPECT_EQ(PAI_solid_all_zero(h->paint), 0);
  PAI_solid_set_zero(h->paint);
  EXPECT_EQ(SOLID_ink_count(h->paint), 1);
  EXPECT_EQ(PAI_solid_all_zero(h->paint), 1);
  PAI_delete(&empty);
  PAI_handle_delete(&h);
  ASSERT_NE(PTB_get_nil_paint(), nullptr);
  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 2, 2);
  OBJ_append_attribute(rect, FILLPAINT_new_with(SOLID_new_handle(gold, 1.0)));
  OBJ_append_attribute(rect, STROKEPAINT_new());
  OBJ_set_nil_fill(rect);
  ATTR* only = OBJ_get_attributes(rect);
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(only->next, nullptr);
  EXPECT_TRUE(ATTR_is_fillpaint(only));
  PAINT_HANDLE* nil = ATTR_get_paint_ref(only)->paint;
  ASSERT_NE(nil, nullptr);
  EXPECT_EQ(PAI_handle_equal(nil, PTB_get_nil_paint()), 1);
  OBJ_delete(&rect);
}

// Only the paints whose inks changed are marked changed; the change flags are read once.
TEST_F(Collect, RefreshMarksPaintsOfChangedInks) {
  INK* gold = INK_create(nullptr, "Gold");
  INK* silver = INK_create(nullptr, "Silver");
  for (INK* i : {gold, silver}) INKDB_activate(i);
  PAINT_HANDLE* h = SOLID_new_handle(gold, 1.0);
  PAINT_HANDLE* g = PTB_add_paint(&h);
  h = SOLID_new_handle(silver, 1.0);
  PAINT_HANDLE* s = PTB_add_paint(&h);
  for (PAINT_HANDLE* x : {g, s}) x->paint->flags &= ~PAI_CHANGED;
  INK_mark_changed(silver);
  EXPECT_EQ(gold->state & INK_KEPT, 0u);
  PTB_refresh_inks();
  EXPECT_FALSE(g->paint->flags & PAI_CHANGED);
  EXPECT_TRUE(s->paint->flags & PAI_CHANGED);
  EXPECT_EQ(INK_is_changed(silver), 0);
  // The kept bit is not a change.
  s->paint->flags &= ~PAI_CHANGED;
  gold->state |= INK_KEPT;
  PTB_refresh_inks();
  EXPECT_FALSE(g->paint->flags & PAI_CHANGED);
  // With a hint of 0 or more, a paint that is up to date stays as it is.
  INK_mark_changed(gold);
  PAI_refresh_inks(g, 0);
  EXPECT_FALSE(g->paint->flags & PAI_CHANGED);
  PAI_refresh_inks(g, -1);
  EXPECT_TRUE(g->paint->flags & PAI_CHANGED);
}

TEST_F(Collect, RecomputingAllInkPaintsTellsWhetherOneChanged) {
  EXPECT_EQ(PTB_list_size(nullptr), 0);
  INK* gold = INK_create(nullptr, "Gold");
  INKDB_activate(gold);
  PAINT_HANDLE* h = SOLID_new_handle(gold, 0.5);
  PAINT_HANDLE* g = PTB_add_paint(&h);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(PTB_recompute_all(), 0);  // the paint is what its inks say already
  EXPECT_EQ(SOLID_tint_of(g->paint, gold), 0.5);
}
