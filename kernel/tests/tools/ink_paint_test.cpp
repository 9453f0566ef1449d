// Inks, separations, SOLID paints and the paint table, without a colour database.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "libgro/ctmgr.h"
#include "model/attr.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/alfvig.h"
#include "model/vigpai.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document_test_util.h"
#include "document/grssections.h"
#include "document/kmessage.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "tools/objtools.h"
#include "tools/objwrite.h"
#include "tools/ptb.h"
#include "model/ptra.h"
#include "model/quor_docobj.h"
#include "reuse/reuse_msg.h"
#include "tools/seprec.h"
#include "document/settings.h"
#include "model/smallobj.h"
#include "tools/solid.h"
#include "grs_test_util.h"

namespace {

int g140 = 0;
void On140(void*) { ++g140; }

class Kernel : public DocumentTest {
 protected:
  void SetUp() override { DocumentTest::SetUp(); }
  void TearDown() override {
    DocumentTest::TearDown();
    PTB_exit_used();
  }
};

INK* Spot(const char* name) { return INK_create(nullptr, name); }

}  // namespace

TEST_F(Kernel, ProcessInksTakeTheirLetter) {
  struct {
    const char* text;
    const char* name;
    int index;
  } cases[] = {{"cyan", "C", 1}, {"m", "M", 2}, {"Yellow", "Y", 3}, {"Black", "K", 4}, {"Z", "K", 4}, {"", "K", 4}};
  for (const auto& c : cases) {
    INK* ink = INK_create_process(c.text);
    EXPECT_STREQ(ink->name, c.name) << c.text;
    EXPECT_EQ(INK_process_index(ink, 0), c.index) << c.text;
    EXPECT_EQ(INK_process_index(ink, c.index), 1);
    EXPECT_EQ(ink->opacity, 0);
    INK_release(&ink);
  }
  // A process ink stays normal at full opacity; another ink at 0.98 turns opaque unless it
  // is a varnish or technical ink.
  INK* k = INK_create_process("K");
  k->opacity = 1.0;
  INK_set_type(k, INK_TYPE_NORMAL);
  EXPECT_EQ(k->type, INK_TYPE_NORMAL);
  INK* s = Spot("Gold");
  s->opacity = 0.98;
  INK_set_type(s, INK_TYPE_NORMAL);
  EXPECT_EQ(s->type, INK_TYPE_OPAQUE);
  INK_set_type(s, INK_TYPE_VARNISH);
  EXPECT_EQ(s->type, INK_TYPE_VARNISH);
  INK_release(&k);
  INK_release(&s);
}

// A fresh ink (its opacity not known yet) takes the type asked for at its first type change.
TEST_F(Kernel, AFreshInkTakesTheTypeAskedForAtItsFirstTypeChange) {
  for (const int type : {INK_TYPE_TECHNICAL, INK_TYPE_VARNISH, INK_TYPE_OPAQUE, INK_TYPE_NORMAL}) {
    INK* s = Spot("Fresh");
    ASSERT_LT(s->opacity, 0);
    INK_set_type(s, type);
    EXPECT_EQ(s->type, type);
    EXPECT_GE(s->opacity, 0);  // learnt on the way
    INK_release(&s);
  }
}

TEST_F(Kernel, InkNamesAreCopiedWithinTheirLimits) {
  char out[256];
  const std::string longName(300, 'a');
  INK_copy_name(out, longName.c_str(), 0);
  EXPECT_EQ(std::string(out), std::string(255, 'a'));
  INK_copy_name(out, " Gold ", 0);
  EXPECT_STREQ(out, "XGold");
  INK_copy_name(out, "Abcdefghijklmn-pqr", 1);
  EXPECT_STREQ(out, "Abcdefghijklmn");  // the cut leaves '-' last, which goes too
  // A two-byte sequence cut in half at the limit is dropped whole.
  std::string utf8(254, 'b');
  utf8 += "\xC3\xA9";
  INK_copy_name(out, utf8.c_str(), 0);
  EXPECT_EQ(std::string(out), std::string(254, 'b'));
  // A cut that ends in a blank loses the blank.
  std::string spaced(254, 'c');
  spaced += " dd";
  INK_copy_name(out, spaced.c_str(), 0);
  EXPECT_EQ(std::string(out), std::string(254, 'c'));
}

TEST_F(Kernel, InkEqualityFollowsNamesBooksColoursAndMethods) {
  INKBOOK* book = INKDB_default_book();
  INK* a = INK_create(book, "Warm Red");
  INK* b = INK_create(book, "WARM RED");
  EXPECT_EQ(INK_equal(a, b), 1);
  INK* c = INK_create(book, "Warm Red 1234567 A");
  INK* d = INK_create(book, "Warm Red 1234567 B");
  EXPECT_EQ(INK_equal(c, d), 0);
  EXPECT_EQ(INK_equal_full_short(c, d), 1);
  // Bookless inks of one name: colours decide only for native documents.
  INK* g1 = Spot("Grey");
  INK* g2 = Spot("Grey");
  INK_set_rgb_percent(g1, 50, 50, 50);
  INK_set_rgb_percent(g2, 50, 50, 51.5);
  EXPECT_EQ(INK_equal(g1, g2), 1);
  DOC_set_file_type(doc, 2);
  EXPECT_EQ(INK_equal(g1, g2), 0);
  EXPECT_EQ(INK_set_compare_ignore_colour(1), 0);
  EXPECT_EQ(INK_equal(g1, g2), 1);
  INK_set_compare_ignore_colour(0);
  DOC_set_file_type(doc, 0);
  // The method "unknown" counts as none.
  INK_set_method(a, nullptr);
  EXPECT_EQ(INK_equal_full(a, b), 1);
  INK_set_method(a, "measured");
  EXPECT_EQ(INK_equal_full(a, b), 0);
  EXPECT_EQ(INK_same(a, a), 1);
  for (INK* i : {a, b, c, d, g1, g2}) INK_release(&i);
}

TEST_F(Kernel, InkCopiesAndPrintForm) {
  INK* s = Spot("Gold");
  INK_set_rgb_percent(s, 100, 50, 250);
  INK_set_method(s, "recipe");
  s->lineature = 150;
  s->angle = 30;
  s->dot_shape = 2;
  s->type = INK_TYPE_OPAQUE;
  INK* c = INK_copy(s);
  EXPECT_EQ(INK_equal_full(s, c), 1);
  EXPECT_FLOAT_EQ(c->rgb[2], 1.0f);
  EXPECT_STREQ(c->method, "recipe");
  INK* registered = INKDB_register(&c);
  EXPECT_EQ(registered, c);
  msg_set_callback(&Collect);
  gOut.clear();
  INK_print(registered);
  EXPECT_EQ(gOut.substr(0, 4), "[D ]");
  EXPECT_NE(gOut.find(" UNREG |Gold|"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find(" : L=150.0 A=30.0 DOT=2 "), std::string::npos) << gOut;
  EXPECT_NE(gOut.find("\tOPAQ"), std::string::npos);
  EXPECT_NE(gOut.find("METH=recipe "), std::string::npos);
  EXPECT_NE(gOut.find("RGB=(100,50,100)"), std::string::npos) << gOut;
  gOut.clear();
  INK_print(nullptr);
  EXPECT_EQ(gOut, "NULL-INK\n");
  INK_release(&s);
}

// Separations: process slots whatever the table order, spots from 16, the mode-0 merge and
// its collapse when nothing merges.
TEST_F(Kernel, SeparationsFollowTheInkTable) {
  INK* spot = Spot("Spot");
  INKDB_activate(spot);
  INKDB_for_process_inks(nullptr);
  SEP_rebuild();
  EXPECT_EQ(SEP_count(), 5);
  EXPECT_EQ(SEP_get_mode(), 1);
  EXPECT_EQ(SEP_find(spot)->slot, 16);
  EXPECT_EQ(SEP_find(INKDB_process_ink("C"))->slot, 0);
  EXPECT_EQ(SEP_find(INKDB_process_ink("K"))->slot, 3);
  EXPECT_EQ(SEP_count_mode(0), 0);  // nothing merged: mode 0 collapsed
  EXPECT_EQ(SEP_set_mode(0), 0);
  EXPECT_EQ(SEP_get_mode(), 1);
  // A second record of the same ink with another screening is the same printing ink: the
  // two merge in mode 0 (the separation's own copy has no screening).
  INK* again = INK_copy(spot);
  again->lineature = 133;
  INKDB_activate(again);
  EXPECT_EQ(INK_same(spot, again), 0);  // registered records compare by identity
  SEP_rebuild();
  EXPECT_EQ(SEP_count_mode(1), 6);
  EXPECT_EQ(SEP_count_mode(0), 5);
  EXPECT_EQ(SEP_get_mode(), 0);
  EXPECT_EQ(SEP_find_in_mode(spot, 0), SEP_find_in_mode(again, 0));
  EXPECT_EQ(SEP_find_in_mode(again, 0)->used_position, 2);
  EXPECT_EQ(SEP_level(SEP_find_in_mode(again, 0)), 2);  // the level its changes report
  EXPECT_EQ(SEP_level(nullptr), 0);
  EXPECT_NE(SEP_find_in_mode(spot, 1), SEP_find_in_mode(again, 1));
  SEP_set_mode(1);
}

TEST_F(Kernel, SolidTintsSumSnapAndBlend) {
  INK* c = INKDB_process_ink("C");
  INK* m = INKDB_process_ink("M");
  INK* y = INKDB_process_ink("Y");
  PAINT* p = SOLID_new();
  SOLID_add_ink(p, c, 0.6);
  SOLID_add_ink(p, c, 0.5);
  EXPECT_EQ(SOLID_ink_count(p), 1);
  EXPECT_EQ(SOLID_tint_of(p, c), 1.0);
  PAINT* q = SOLID_new();
  SOLID_add_ink(q, m, 0.99999995);
  EXPECT_EQ(SOLID_tint_of(q, m), 1.0);
  PAINT* tiny = SOLID_new();
  SOLID_add_ink(tiny, y, 0.00000005);
  EXPECT_EQ(SOLID_ink_count(tiny), 1);
  EXPECT_EQ(SOLID_tint_of(tiny, y), 0.0);
  EXPECT_EQ(SOLID_is_empty(tiny), 1);
  SOLID_of(q)->opacity = 0.5;
  PAINT* b = SOLID_blend(p, q, 0.25);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(b, c), 0.75);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(b, m), 0.25);
  EXPECT_DOUBLE_EQ(SOLID_of(b)->opacity, 0.875);
  EXPECT_EQ(SOLID_is_transparent(b), 1);
  // Weighted adding: the other's inks at their tints times the weight, summed with a tint there
  // (C 0.75 + 0.5 x 1), new inks appended; the sum snaps to 1.
  PAINT* w = SOLID_copy(b);
  SOLID_add_weighted(w, p, 0.1);
  SOLID_add_weighted(w, q, 0.5);
  EXPECT_EQ(SOLID_ink_count(w), 2);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(w, c), 0.85);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(w, m), 0.75);
  SOLID_add_weighted(w, p, 0.5);
  EXPECT_EQ(SOLID_tint_of(w, c), 1.0);
  SOLID_add_weighted(w, nullptr, 1);
  EXPECT_EQ(SOLID_ink_count(w), 2);
  PAI_delete(&w);
  // Signature bytes C, M, Y, K.
  PAINT* sig = SOLID_new();
  SOLID_add_ink(sig, c, 0.5);
  SOLID_add_ink(sig, m, 0.0);
  SOLID_add_ink(sig, y, 1.0);
  EXPECT_EQ(SOLID_cmyk_signature(sig), (101u << 24) | (1u << 16) | (201u << 8));
  EXPECT_EQ(SOLID_dominant_ink(sig), y);
  // Replacing onto an ink already held sums the tints, except for registration colours.
  SOLID_replace_ink(sig, c, y);
  EXPECT_EQ(SOLID_ink_count(sig), 2);
  EXPECT_EQ(SOLID_tint_of(sig, y), 1.0);
  PAINT* two = SOLID_new();
  SOLID_add_ink(two, c, 0.3);
  SOLID_add_ink(two, m, 0.3);
  EXPECT_EQ(SOLID_dominant_ink(two), c);
  PAINT* twoCopy = SOLID_copy(two);
  EXPECT_EQ(SOLID_equal(two, twoCopy), 1);
  twoCopy->name = KRN_strdup("named");
  EXPECT_EQ(SOLID_equal(two, twoCopy), 1);  // a missing name is not compared
  SOLID_set_ink(twoCopy, m, 0.31);
  EXPECT_EQ(SOLID_equal(two, twoCopy), 0);
  for (PAINT* x : {p, q, tiny, b, sig, two, twoCopy}) PAI_delete(&x);
}

// The colour a paint was given in its page group's RGB space goes with its copies, makes paints
// of the same inks unequal when it differs, and leaves the paint's size as it was.
TEST_F(Kernel, SolidsKeepTheirGroupRgbColour) {
  INK* c = INKDB_process_ink("C");
  PAINT* p = SOLID_new();
  SOLID_add_ink(p, c, 0.7);
  PAINT* plain = SOLID_copy(p);
  double rgb[3] = {-1, -1, -1};
  EXPECT_EQ(SOLID_group_rgb(p, rgb), 0);
  EXPECT_EQ(rgb[0], -1);
  const double given[3] = {0.2, 0.4, 1.5};
  SOLID_set_group_rgb(p, given);
  ASSERT_EQ(SOLID_group_rgb(p, rgb), 1);
  EXPECT_NEAR(rgb[0], 0.2, 0.5 / 255);
  EXPECT_NEAR(rgb[1], 0.4, 0.5 / 255);
  EXPECT_EQ(rgb[2], 1.0);  // held within 0 to 1
  PAINT* copy = SOLID_copy(p);
  ASSERT_EQ(SOLID_group_rgb(copy, rgb), 1);
  EXPECT_NEAR(rgb[1], 0.4, 0.5 / 255);
  EXPECT_EQ(SOLID_equal(p, copy), 1);
  EXPECT_EQ(SOLID_equality_key(p), SOLID_equality_key(copy));
  EXPECT_EQ(SOLID_equal(p, plain), 0);
  const double other[3] = {0.2, 0.5, 1.0};
  SOLID_set_group_rgb(copy, other);
  EXPECT_EQ(SOLID_equal(p, copy), 0);
  SOLID_set_group_rgb(copy, nullptr);
  EXPECT_EQ(SOLID_group_rgb(copy, nullptr), 0);
  EXPECT_EQ(SOLID_equal(copy, plain), 1);
  EXPECT_EQ(SOLID_size(p), SOLID_size(plain));
  for (PAINT* x : {p, plain, copy}) PAI_delete(&x);
}

TEST_F(Kernel, SolidsKeepPrivateCopiesOfUnregisteredInks) {
  INK* loose = Spot("Loose");
  PAINT* p = SOLID_new();
  SOLID_add_ink(p, loose, 1.0);
  SOLID_ENTRY* e = SOLID_entry(p, 0);
  EXPECT_NE(e->ink, loose);
  EXPECT_EQ(INK_equal_full(e->ink, loose), 1);
  EXPECT_EQ(SOLID_size(p), 160 + 32 + INK_size(e->ink));
  // Entering the document registers the ink.
  PAINT_HANDLE* h = PAI_handle_new(p);
  PAI_handle_activate(h);
  EXPECT_TRUE(SOLID_entry(p, 0)->ink->state & INK_REGISTERED);
  EXPECT_EQ(SOLID_size(p), 160 + 32);
  PAI_handle_delete(&h);
  INK_release(&loose);
}

// The class operation for a changed set of inks: a SOLID reports a change (its cached
// signature dropped) only when one of its inks passes the caller's test.
namespace {
INK* gChangedInk = nullptr;
int IsChangedInk(INK* ink) { return ink == gChangedInk ? 1 : 0; }
}  // namespace
TEST_F(Kernel, ASolidReportsAChangeWhenOneOfItsInksPassesTheTest) {
  INK* gold = Spot("Gold");
  INK* silver = Spot("Silver");
  INKDB_activate(gold);
  INKDB_activate(silver);
  PAINT* p = SOLID_new();
  SOLID_add_ink(p, gold, 0.5);
  PAINT_HANDLE* h = PAI_handle_new(p);
  ASSERT_NE(PAI_class(p)->inks_changed, nullptr);
  SOLID_of(p)->signature = 0x1234;
  gChangedInk = silver;
  PAI_class(p)->inks_changed(p, &IsChangedInk);
  EXPECT_EQ(SOLID_of(p)->signature, 0x1234u);
  gChangedInk = gold;
  PAI_class(p)->inks_changed(p, &IsChangedInk);
  EXPECT_EQ(SOLID_of(p)->signature, 0u);
  PAI_handle_delete(&h);
}

TEST_F(Kernel, ThePaintTableFillsSlotsAndReusesEqualPaints) {
  PTB* t = PTB_current();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(PTB_ink_paint_count(), 1);
  EXPECT_TRUE(PTB_get_nil_paint()->paint->flags & PAI_FIXED);
  EXPECT_EQ(KLIST_index_of(t->ink_paints, PTB_get_nil_paint()), -1);
  add_message_handler(140, &On140);
  g140 = 0;
  INK* c = INKDB_process_ink("C");
  PAINT_HANDLE* h1 = SOLID_new_handle(c, 0.4);
  PAINT_HANDLE* slot = PTB_add_paint(&h1);
  EXPECT_EQ(h1, nullptr);
  EXPECT_EQ(slot, PTB_first_ink_paint());
  EXPECT_EQ(PTB_ink_paint_count(), 1);
  EXPECT_TRUE(slot->paint->flags & PAI_USED);
  const int messages = g140;
  EXPECT_GE(messages, 1);
  PAI_mark_used(slot);
  EXPECT_EQ(g140, messages);  // no second message for a marked paint
  PAINT_HANDLE* h2 = SOLID_new_handle(c, 0.4);
  EXPECT_EQ(PTB_add_paint(&h2), slot);
  EXPECT_EQ(PTB_ink_paint_count(), 1);
  PAINT_HANDLE* h3 = SOLID_new_handle(c, 0.5);
  PAINT_HANDLE* other = PTB_add_paint(&h3);
  EXPECT_NE(other, slot);
  EXPECT_EQ(PTB_ink_paint_count(), 2);
  EXPECT_EQ(PAI_ink_slot_index(other), 1);
  // A palette paint per registered ink.
  EXPECT_NE(PTB_find_palette_paint(c), nullptr);
  EXPECT_EQ(PTB_is_palette_paint(PTB_find_palette_paint(c)), 1);
  // Reset keeps nothing unmarked and leaves one free slot.
  DOC_reset_paint_table(doc);
  EXPECT_EQ(PTB_ink_paint_count(), 1);
  EXPECT_FALSE(PTB_first_ink_paint()->paint->flags & PAI_USED);
  remove_message_handler(140, &On140);
}

// A changed table marks each of its ink paints changed (and so sends their change message).
TEST_F(Kernel, AChangedPaintTableMarksItsInkPaintsChanged) {
  INK* c = INKDB_process_ink("C");
  PAINT_HANDLE* h1 = SOLID_new_handle(c, 0.4);
  PAINT_HANDLE* h2 = SOLID_new_handle(c, 0.7);
  PAINT_HANDLE* a = PTB_add_paint(&h1);
  PAINT_HANDLE* b = PTB_add_paint(&h2);
  ASSERT_NE(a, b);
  for (PAINT_HANDLE* h : {a, b}) h->paint->flags &= ~PAI_CHANGED;
  PTB_changed();
  EXPECT_TRUE(a->paint->flags & PAI_CHANGED);
  EXPECT_TRUE(b->paint->flags & PAI_CHANGED);
}

namespace {
int g135 = 0;
void On135(void*) { ++g135; }
}  // namespace

// Clean-up: an unused ink is deactivated; two fully equal inks in use merge into one.
TEST_F(Kernel, CleanupDropsUnusedInksAndMergesDuplicates) {
  INK* a = Spot("Gold");
  INK* b = INK_copy(a);
  INK* unused = Spot("Silver");
  INKDB_activate(a);
  INKDB_activate(b);
  INKDB_activate(unused);
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  for (INK* ink : {a, b}) {
    OBJ* rect = CNTOBJ_new_rectangle(0, 0, 10, 10);
    PAINT_HANDLE* h = SOLID_new_handle(ink, 1.0);
    OBJ_append_attribute(rect, FILLPAINT_new_with(PAI_handle_copy(PTB_add_paint(&h))));
    OBJ_insert_first(layer, rect);
  }
  ASSERT_EQ(INKDB_count(), 3);
  INKDB_cleanup(0);
  EXPECT_EQ(INKDB_count(), 2);  // silver went
  EXPECT_FALSE(unused->state & INK_ACTIVE);
  EXPECT_STREQ(b->name, "Gold 1");  // without merging the duplicate is renamed
  INK_copy_name(b->name, "Gold", 0);
  g135 = 0;
  add_message_handler(135, &On135);
  INKDB_cleanup(1);
  remove_message_handler(135, &On135);
  EXPECT_EQ(g135, 2);  // the merging pass and the clean-up it ends with both report
  EXPECT_EQ(INKDB_count(), 1);
  EXPECT_TRUE(a->state & INK_ACTIVE);
  PAINT* fill = reinterpret_cast<FILLPAINT*>(layer->first_child->attributes)->ref.paint->paint;
  EXPECT_EQ(SOLID_entry(fill, 0)->ink, a);
}

// The clean-up keeps the inks of every paint in the document's ink slots that is not a
// registration paint, a vignette as well as a solid one; a registration vignette keeps none, nor
// does an ink's own full-tint palette paint.
TEST_F(Kernel, CleanupKeepsTheInksOfVignettePaletteEntries) {
  const struct {
    const char* name;
    bool registration;
    bool kept;
  } cases[] = {{"vignette", false, true}, {"registration vignette", true, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    INK* gold = Spot((std::string("Gold ") + k.name).c_str());
    INK* silver = Spot((std::string("Silver ") + k.name).c_str());
    INKDB_activate(gold);
    INKDB_activate(silver);
    PAINT_HANDLE* a = SOLID_new_handle(gold, 1.0);
    PAINT_HANDLE* b = SOLID_new_handle(silver, 0.5);
    if (k.registration) {
      SOLID_set_registration(a->paint, 1);
      SOLID_set_registration(b->paint, 1);
    }
    PAINT_HANDLE* swatch = PAI_handle_new(VIGNET_two_colour(a, b));
    PAI_handle_delete(&a);
    PAI_handle_delete(&b);
    ASSERT_EQ(PAI_handle_has_level(swatch), k.registration ? 1 : 0);
    KLIST_append(PTB_current()->ink_paints, swatch);
    ASSERT_NE(PTB_find_palette_paint(gold), nullptr);
    INKDB_cleanup(0);
    EXPECT_EQ((gold->state & INK_ACTIVE) != 0, k.kept);
    EXPECT_EQ((silver->state & INK_ACTIVE) != 0, k.kept);
  }
}

// The document's equal ink, and the reuse of the inks of an earlier load: an ink of the same
// book and name but another screen, type or method takes the earlier ink instead of joining as
// a second ink of its name; the inks registered while the switch is on are not reused that way.
TEST_F(Kernel, AnEqualInkOfAnEarlierLoadIsReused) {
  INK* gold = Spot("Gold");
  gold->lineature = 133;
  gold->angle = 15;
  ASSERT_EQ(INKDB_register(&gold), gold);
  INK* silver = Spot("Silver");
  ASSERT_EQ(INKDB_register(&silver), silver);
  INKDB_deactivate(silver);  // an earlier ink no longer in use
  ASSERT_EQ(INKDB_count(), 1);

  // The equal ink: the same identity first, else the same book and name.
  INK* probe = Spot("Gold");
  probe->lineature = 150;
  EXPECT_EQ(INKDB_find_equal(probe), gold);
  INK* other = Spot("Copper");
  EXPECT_EQ(INKDB_find_equal(other), nullptr);
  EXPECT_EQ(INKDB_find_equal(nullptr), nullptr);
  INK_free(&other);

  // Without the switch the other screen makes a second ink of the name.
  INK* second = INK_copy(probe);
  second->lineature = 140;
  INK* registered = INKDB_register(&second);
  EXPECT_NE(registered, gold);
  EXPECT_EQ(INKDB_count(), 2);
  INKDB_deactivate(registered);

  EXPECT_EQ(INKDB_set_reuse_earlier(1), 0);
  struct {
    const char* name;
    double lineature;
    const char* method;
    INK* expected;
  } cases[] = {
      {"Gold", 150, nullptr, gold},     // another screen
      {"Gold", -1, "recipe", gold},     // another printing method
      {"Silver", 60, nullptr, silver},  // an inactive earlier ink is activated
  };
  for (const auto& c : cases) {
    INK* ink = Spot(c.name);
    ink->lineature = c.lineature;
    if (c.method) INK_set_method(ink, c.method);
    EXPECT_EQ(INKDB_register(&ink), c.expected) << c.name;
    EXPECT_EQ(ink, c.expected) << c.name;  // the holder's ink was freed
  }
  EXPECT_EQ(INKDB_count(), 2);
  EXPECT_TRUE(silver->state & INK_ACTIVE);
  EXPECT_DOUBLE_EQ(gold->lineature, 133);  // the earlier ink keeps its screen

  // An ink of this load stays what it is: its namesake of another screen is a second ink.
  INK* copper = Spot("Copper");
  copper->lineature = 100;
  ASSERT_EQ(INKDB_register(&copper), copper);
  INK* copper2 = Spot("Copper");
  copper2->lineature = 120;
  EXPECT_NE(INKDB_register(&copper2), copper);
  EXPECT_EQ(INKDB_count(), 4);

  // On again keeps the earlier inks; off forgets them.
  EXPECT_EQ(INKDB_set_reuse_earlier(1), 1);
  EXPECT_EQ(INKDB_set_reuse_earlier(0), 1);
  INK* third = Spot("Gold");
  third->lineature = 175;
  EXPECT_NE(INKDB_register(&third), gold);
  EXPECT_EQ(INKDB_count(), 5);
  INK_free(&probe);
}

namespace {

// A rectangle filled with a new slot paint of one ink; flags go on the fill's paint reference.
OBJ* FilledRect(OBJ* parent, INK* ink, double tint, std::uint32_t flags, PAINT_HANDLE** slotOut = nullptr) {
  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 10, 10);
  PAINT_HANDLE* h = SOLID_new_handle(ink, tint);
  PAINT_HANDLE* slot = PTB_add_paint(&h);
  ATTR* fill = FILLPAINT_new_with(PAI_handle_copy(slot));
  ATTR_get_paint_ref(fill)->flags = flags;
  ATTR_get_paint_ref(fill)->paint->paint->mother = slot;  // as the document reader links them
  OBJ_append_attribute(rect, fill);
  OBJ_insert_first(parent, rect);
  if (slotOut) *slotOut = slot;
  return rect;
}

bool Used(PAINT_HANDLE* h) { return (h->paint->flags & PAI_USED) != 0; }

}  // namespace

// The overprint walk marks overprinting paints (also inside a dynamic object); the knock-out
// walk marks the others and every paint with a blend mode.
TEST_F(Kernel, OverprintAndKnockoutWalksMarkTheirPaints) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  INK* c = INKDB_process_ink("C");
  PAINT_HANDLE *over = nullptr, *knock = nullptr, *blended = nullptr, *inner = nullptr;
  FilledRect(layer, c, 0.1, PAINTREF_OVERPRINT, &over);
  FilledRect(layer, c, 0.2, 0, &knock);
  FilledRect(layer, c, 0.3, PAINTREF_OVERPRINT | 3, &blended);
  OBJ* group = COMBI_new();
  FilledRect(group, c, 0.4, PAINTREF_OVERPRINT, &inner);
  OBJ_insert_first(layer, DYNOBJ_new(group));

  struct Case {
    void (*walk)(OBJ*);
    bool over, knock, blended, inner;
  } cases[] = {
      {&INKDB_mark_overprint_paints, true, false, true, true},
      {&INKDB_mark_knockout_paints, false, true, true, false},
  };
  for (const Case& k : cases) {
    for (PAINT_HANDLE* h : {over, knock, blended, inner}) h->paint->flags &= ~PAI_USED;
    k.walk(doc);
    EXPECT_EQ(Used(over), k.over);
    EXPECT_EQ(Used(knock), k.knock);
    EXPECT_EQ(Used(blended), k.blended);
    EXPECT_EQ(Used(inner), k.inner);
  }
}

// A CT object's vignette channel paint whose geometry places a library definition: the overprint
// walk reaches the overprinting paints of the definition's contents; the knock-out walk does not
// go there.
TEST_F(Kernel, TheOverprintWalkReachesTheLibraryOfAVignetteChannelPaint) {
  const std::string path = std::string(QX_TEST_TMP_DIR) + "/vigchannel_" + std::to_string(::getpid()) + ".ct";
  std::filesystem::create_directories(QX_TEST_TMP_DIR);
  CTM_FILE* f = CTM_create(path.c_str(), 30, 20, 2000, 1000, 1000, 4, 4);
  std::vector<uint8_t> row(80, 100);
  for (int y = 0; y < 30; ++y) CTM_write_row(f, row.data());
  ASSERT_EQ(CTM_finish(&f), 1);
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  OBJ* ct = CTOBJ_new(&m, def);
  ASSERT_GT(CTOBJ_of(ct)->channel_count, 0);
  INK* c = INKDB_process_ink("C");
  OBJ* holder = COMBI_new();
  PAINT_HANDLE* inside = nullptr;
  OBJ* rect = FilledRect(holder, c, 0.5, PAINTREF_OVERPRINT, &inside);
  OBJ_unlink(rect);
  OBJ_delete(&holder);
  PAINT* vignette = VIGPAI_new_empty();
  for (double tint : {0.0, 1.0}) {
    PAINT_HANDLE* stop = SOLID_new_handle(c, tint);
    VIGPAI_append_stop(vignette, stop);
    PAI_handle_delete(&stop);
  }
  VIG* geometry = VIGPAI_of(vignette)->geometry;
  ASSERT_NE(geometry, nullptr);
  ASSERT_EQ(VIG_set_library_definition(geometry, rect), 1);
  ASSERT_EQ(geometry->VigGeoType, 22);
  CTOBJ_set_channel_paint(ct, 0, PAI_handle_new(vignette));
  ASSERT_EQ(CTOBJ_has_channel_paints(ct), 1);
  inside->paint->flags &= ~PAI_USED;
  INKDB_mark_knockout_paints(ct);
  EXPECT_FALSE(Used(inside));
  INKDB_mark_overprint_paints(ct);
  EXPECT_TRUE(Used(inside));
  OBJ_delete(&ct);
  std::filesystem::remove(path);
}

// Every way the table deletes slots (a reset, dropping the unused ones, deleting the table)
// leaves no paint standing for a freed slot: the copies in attributes and loose copies let go
// of it, so walking their mother chain stays within live handles.
TEST_F(Kernel, CopiesLetGoOfTheSlotsTheTableDeletes) {
  const struct {
    const char* name;
    void (*remove)(OBJ*);
  } cases[] = {
      {"reset", [](OBJ* d) { DOC_reset_paint_table(d); }},
      {"drop unused",
       [](OBJ*) {
         KLIST_ITER it;
         PTB_iter_ink_paints(&it);
         for (void* r = nullptr; KLIST_iter_next(&it, &r);) static_cast<PAINT_HANDLE*>(r)->paint->flags &= ~PAI_USED;
         PTB_drop_unused(nullptr);
       }},
      {"table deleted",
       [](OBJ* d) {
         PTB_set_current(nullptr);
         DOC_reset_paint_table(d);
       }},
  };
  INK* c = INKDB_process_ink("C");
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
    PAINT_HANDLE* slot = nullptr;
    OBJ* rect = FilledRect(layer, c, 0.35, 0, &slot);
    PAINT_HANDLE* fill = ATTR_get_paint_ref(OBJ_get_fillpaint(rect))->paint;
    ASSERT_EQ(fill->paint->mother, slot);
    PAINT_HANDLE* loose = PAI_handle_copy(fill);
    ASSERT_EQ(loose->paint->mother, slot);
    k.remove(doc);
    EXPECT_EQ(fill->paint->mother, nullptr);
    EXPECT_EQ(loose->paint->mother, nullptr);
    PAI_mark_used_chain(fill);
    PAI_mark_used_chain(loose);
    EXPECT_TRUE(Used(loose));
    PAI_handle_delete(&loose);
    OBJ_unlink(rect);
    OBJ_delete(&rect);
  }
}

namespace {
OBJ* gDynamicToInvalidate = nullptr;
int gInvalidationsDuringCleanup = 0;
// A listener that, told of a paint change, drops the paints a dynamic object shows.
void InvalidateDynamicOn202(void*) {
  if (!gDynamicToInvalidate) return;
  if (PTB_cleanup_running()) ++gInvalidationsDuringCleanup;
  OBJ_invalidate_all_paints(gDynamicToInvalidate);
}
}  // namespace

// Dropping the table's unused paints tells their users; a dynamic object's paints are not
// invalidated by a listener while that pass runs, and are again once it is over.
TEST_F(Kernel, TheCleanupOfUnusedPaintsLeavesADynamicObjectsPaints) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  INK* c = INKDB_process_ink("C");
  PAINT_HANDLE* slot = nullptr;
  FilledRect(layer, c, 0.35, 0, &slot);
  // A counted slot is kept and given a fresh paint, which tells its users (message 202).
  slot->paint->use_count = 1;
  OBJ* content = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(content, FILLPAINT_new_with(SOLID_new_handle(c, 0.6)));
  OBJ* dynamic = DYNOBJ_new(content);
  OBJ_insert_last(layer, dynamic);
  PAINT* shown = ATTR_get_paint_ref(OBJ_get_fillpaint(content))->paint->paint;
  shown->flags &= ~PAI_CHANGED;

  KLIST_ITER it;
  PTB_iter_ink_paints(&it);
  for (void* r = nullptr; KLIST_iter_next(&it, &r);) static_cast<PAINT_HANDLE*>(r)->paint->flags &= ~PAI_USED;
  gDynamicToInvalidate = dynamic;
  gInvalidationsDuringCleanup = 0;
  add_message_handler(202, &InvalidateDynamicOn202);
  PTB_drop_unused(nullptr);
  EXPECT_EQ(PTB_cleanup_running(), 0);
  ASSERT_GT(gInvalidationsDuringCleanup, 0);  // the pass did reach the listener
  EXPECT_EQ(shown->flags & PAI_CHANGED, 0u);

  OBJ_invalidate_all_paints(dynamic);  // outside the pass the content's paints change
  EXPECT_NE(shown->flags & PAI_CHANGED, 0u);
  remove_message_handler(202, &InvalidateDynamicOn202);
  gDynamicToInvalidate = nullptr;
}

// Inks used only by registration paints count as outside registration, like unused ones.
TEST_F(Kernel, InksOutsideRegistrationLeaveOutRegistrationPaints) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  INK* gold = Spot("Gold");
  INK* silver = Spot("Silver");
  INK* bronze = Spot("Bronze");
  for (INK* i : {gold, silver, bronze}) INKDB_activate(i);
  FilledRect(layer, gold, 1.0, 0);
  OBJ* regRect = FilledRect(layer, silver, 1.0, 0);
  SOLID_set_registration(ATTR_get_paint_ref(OBJ_get_attributes(regRect))->paint->paint, 1);
  PTRA* out = INKDB_inks_outside_registration(doc);
  ASSERT_EQ(PTRA_count(out), 2);
  EXPECT_EQ(PTRA_get(out, 0), silver);
  EXPECT_EQ(PTRA_get(out, 1), bronze);
  PTRA_delete(&out);
  // The ordinary marking still counts the registration paint.
  INKDB_mark_used(0);
  EXPECT_TRUE(INK_is_in_use(silver));
}

namespace {

// A rectangle at a place, filled with a new slot paint of one ink, appended to the parent.
OBJ* FilledRectAt(OBJ* parent, double x, INK* ink, PAINT_HANDLE** slotOut) {
  OBJ* rect = CNTOBJ_new_rectangle(x, 0, 10, 10);
  PAINT_HANDLE* h = SOLID_new_handle(ink, 1.0);
  PAINT_HANDLE* slot = PTB_add_paint(&h);
  ATTR* fill = FILLPAINT_new_with(PAI_handle_copy(slot));
  ATTR_get_paint_ref(fill)->paint->paint->mother = slot;
  OBJ_append_attribute(rect, fill);
  OBJ_insert_last(parent, rect);
  *slotOut = slot;
  return rect;
}

std::vector<void*> Listed(void (*iterate)(KLIST_ITER*)) {
  std::vector<void*> out;
  KLIST_ITER it;
  iterate(&it);
  for (void* r = nullptr; KLIST_iter_next(&it, &r);) out.push_back(r);
  return out;
}

std::vector<void*> Listed(void (*iterate)(PTRA_ITER*)) {
  std::vector<void*> out;
  PTRA_ITER it;
  iterate(&it);
  for (void* r = nullptr; PTRA_iter_next(&it, &r);) out.push_back(r);
  return out;
}

}  // namespace

// The writers' views of the paint table: the ink paints marked referenced (flag 1) and those
// flagged 0x10, with their counts; the paints the object sections name (GRO output on or not);
// and the inks an object prints on for CT output, of the object or of what meets a box.
TEST_F(Kernel, TheWritersPaintListsAndTheInksOfAnObject) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  INK* gold = Spot("Gold");
  INK* silver = Spot("Silver");
  for (INK* i : {gold, silver}) INKDB_activate(i);
  SEP_rebuild();
  PAINT_HANDLE *g = nullptr, *s = nullptr;
  OBJ* left = FilledRectAt(layer, 0, gold, &g);
  OBJ* right = FilledRectAt(layer, 50, silver, &s);

  PTB_clear_written_marks();
  EXPECT_EQ(PTB_count_used_paints(), 0);
  EXPECT_TRUE(Listed(&PTB_iter_used_paints).empty());
  // Marked as the set merging marks them: the table paint each fill stands for.
  const int merging = OBJ_set_mark_paints_merging(1);
  OBJ_mark_paints(doc);
  OBJ_set_mark_paints_merging(merging);
  EXPECT_EQ(PTB_count_used_paints(), 2);
  EXPECT_EQ(Listed(&PTB_iter_used_paints), (std::vector<void*>{g, s}));
  EXPECT_EQ(PTB_count_all_paints(), PTB_ink_paint_count());
  EXPECT_GE(PTB_count_all_paints(), 2);
  // Flag 0x10 apart from flag 1.
  g->paint->flags &= ~PAI_USED;
  const std::vector<void*> flagged = Listed(&PTB_iter_flagged_paints);
  EXPECT_EQ(std::count(flagged.begin(), flagged.end(), g), 0);
  EXPECT_EQ(std::count(flagged.begin(), flagged.end(), s), 1);
  PTB_clear_written_marks();
  EXPECT_EQ(PTB_count_used_paints(), 0);

  // The paints the object writers name: the slots of the fills, in document order.
  EXPECT_EQ(Listed(&PTB_iter_grs_paints), (std::vector<void*>{g, s}));
  EXPECT_EQ(Listed(&PTB_iter_gro_paints), Listed(&PTB_iter_grs_paints));

  // The inks for CT output: each once, appended to what the list holds.
  PTRA* inks = PTRA_new(4);
  EXPECT_EQ(SEP_object_inks(left, inks), 1);
  ASSERT_EQ(PTRA_count(inks), 1);
  EXPECT_EQ(PTRA_get(inks, 0), gold);
  EXPECT_EQ(SEP_object_inks(layer, inks), 1);
  ASSERT_EQ(PTRA_count(inks), 2);
  EXPECT_EQ(PTRA_get(inks, 1), silver);
  EXPECT_EQ(SEP_object_inks(right, inks), 0);
  PTRA_clear(inks);
  // In a box: what of the object's page meets the box, whatever object names the page.
  const LWQ_FBox onRight{55, 58, 2, 4};
  EXPECT_EQ(SEP_object_inks_in_box(left, &onRight, inks), 1);
  ASSERT_EQ(PTRA_count(inks), 1);
  EXPECT_EQ(PTRA_get(inks, 0), silver);
  const LWQ_FBox nowhere{200, 210, 200, 210};
  PTRA_clear(inks);
  EXPECT_EQ(SEP_object_inks_in_box(left, &nowhere, inks), 0);
  EXPECT_EQ(SEP_object_inks(nullptr, inks), 0);
  EXPECT_EQ(SEP_object_inks_in_box(left, nullptr, inks), 0);
  PTRA_delete(&inks);

  // An ink's own paint added to the table: a full-tint solid of the ink among the palette paints.
  INK* bronze = Spot("Bronze");
  INKDB_activate(bronze);
  PAINT_HANDLE* added = PTB_add_ink_paint(bronze);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(PTB_is_palette_paint(added), 1);
  EXPECT_EQ(SOLID_ink_count(added->paint), 1);
  EXPECT_EQ(SOLID_tint_of(added->paint, bronze), 1.0);
  EXPECT_TRUE(added->paint->flags & PAI_USED);
}

// The registration flag through a handle: its SOLID, or every stop of its VIGNET.
TEST_F(Kernel, RegistrationThroughAHandleReachesEveryStop) {
  INK* c = INKDB_process_ink("C");
  PAINT_HANDLE* a = SOLID_new_handle(c, 0.2);
  PAINT_HANDLE* b = SOLID_new_handle(c, 0.8);
  PAINT_HANDLE* ramp = PAI_handle_new(VIGNET_two_colour(a, b));
  SOLID_set_registration(ramp, 1);
  ASSERT_EQ(VIGPAI_stop_count(ramp->paint), 2);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(SOLID_is_registration(VIGPAI_stop_solid(ramp->paint, k)), 1) << k;
  EXPECT_EQ(SOLID_is_registration(a->paint), 0);  // the stops are copies
  SOLID_set_registration(a, 1);
  EXPECT_EQ(SOLID_is_registration(a->paint), 1);
  SOLID_set_registration(ramp, 0);
  EXPECT_EQ(SOLID_is_registration(VIGPAI_stop_solid(ramp->paint, 1)), 0);
  SOLID_set_registration(static_cast<PAINT_HANDLE*>(nullptr), 1);
  // An empty vignette paint has no stops.
  PAINT* empty = VIGNET_new();
  EXPECT_TRUE(PAI_is_vignette(empty));
  EXPECT_EQ(VIGPAI_stop_count(empty), 0);
  PAI_delete(&empty);
  for (PAINT_HANDLE* h : {a, b, ramp}) PAI_handle_delete(&h);
}

// Palette paints lose zero-tint entries unless an overprinting object uses them; entries of
// inks not in use otherwise go, kept inks stay.
TEST_F(Kernel, PruningKeepsZeroTintsOnlyForOverprint) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  INK* gold = Spot("Gold");
  INK* silver = Spot("Silver");
  INK* bronze = Spot("Bronze");
  for (INK* i : {gold, silver, bronze}) INKDB_activate(i);
  PAINT_HANDLE* pg = PTB_find_palette_paint(gold);
  PAINT_HANDLE* pb = PTB_find_palette_paint(bronze);
  ASSERT_NE(pg, nullptr);
  ASSERT_NE(pb, nullptr);
  SOLID_add_ink(pg->paint, silver, 0.0);
  SOLID_add_ink(pb->paint, silver, 0.0);
  // Bronze's palette paint is used with overprint: its zero tint of silver knocks nothing out
  // but says "leave silver alone", so it stays.
  OBJ* rect = CNTOBJ_new_rectangle(0, 0, 10, 10);
  ATTR* fill = FILLPAINT_new_with(PAI_handle_copy(pb));
  ATTR_get_paint_ref(fill)->flags = PAINTREF_OVERPRINT;
  ATTR_get_paint_ref(fill)->paint->paint->mother = pb;
  OBJ_append_attribute(rect, fill);
  OBJ_insert_first(layer, rect);
  INKDB_prune_paints();
  EXPECT_EQ(SOLID_ink_count(pg->paint), 1);
  EXPECT_EQ(SOLID_entry(pg->paint, 0)->ink, gold);
  EXPECT_EQ(SOLID_ink_count(pb->paint), 2);
  EXPECT_EQ(SOLID_tint_of(pb->paint, silver), 0.0);
}

namespace {

OBJ* PlacedRect(OBJ* parent, INK* ink, double x, std::uint32_t flags) {
  OBJ* rect = CNTOBJ_new_rectangle(x, x, 10, 10);
  PAINT_HANDLE* h = SOLID_new_handle(ink, 1.0);
  ATTR* fill = FILLPAINT_new_with(PAI_handle_copy(PTB_add_paint(&h)));
  ATTR_get_paint_ref(fill)->flags = flags;
  OBJ_append_attribute(rect, fill);
  OBJ_insert_first(parent, rect);
  return rect;
}

}  // namespace

// Used separations of areas, objects, paints and masks: gold at 0, silver at 100, gold with a
// blend mode that needs full colour at 300.
TEST_F(Kernel, UsedSeparationsOfAreasObjectsAndPaints) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  INKDB_for_process_inks(nullptr);
  INK* gold = Spot("Gold");
  INK* silver = Spot("Silver");
  INKDB_activate(gold);
  INKDB_activate(silver);
  OBJ* g = PlacedRect(layer, gold, 0, 0);
  OBJ* s = PlacedRect(layer, silver, 100, 0);
  PlacedRect(layer, gold, 300, 16);
  SEP_rebuild();
  ASSERT_EQ(SEP_count(), 6);
  SEP_RECORD* goldSep = SEP_find(gold);
  SEP_RECORD* silverSep = SEP_find(silver);
  SEP_RECORD* cyanSep = SEP_find(INKDB_process_ink("C"));

  const struct {
    float area[4];
    int count;
  } areas[] = {
      {{0, 20, 0, 20}, 1},        // gold alone
      {{-5, 200, -5, 200}, 2},    // gold and silver
      {{50, 60, 50, 60}, 0},      // nothing there
      {{290, 320, 290, 320}, 5},  // gold and the four process separations
      {{5, 5, 5, 5}, 1},          // a point on the gold rectangle
  };
  for (const auto& a : areas) {
    EXPECT_EQ(SEP_count_used_in_object_area(a.area, g), a.count) << a.area[0];
    EXPECT_EQ(SEP_count_used_in_area(a.area, layer, g), a.count) << a.area[0];
  }
  // A scope that does not hold the object gives way to the object's page.
  EXPECT_EQ(SEP_count_used_in_area(areas[1].area, s, g), 2);

  PTRA_ITER it;
  SEP_iter_used_in_area(&it, areas[0].area, g);
  void* r = nullptr;
  ASSERT_TRUE(PTRA_iter_next(&it, &r));
  EXPECT_EQ(r, goldSep);
  EXPECT_FALSE(PTRA_iter_next(&it, &r));

  EXPECT_EQ(SEP_count_used_by_object(s), 1);
  EXPECT_EQ(SEP_count_used_by_object(layer), 6);
  EXPECT_EQ(SEP_count_used_by_object_in_mode(g, 1), 1);
  PAINT* silverFill = ATTR_get_paint_ref(OBJ_get_attributes(s))->paint->paint;
  EXPECT_EQ(SEP_count_used_by_paint(silverFill, 1), 1);
  SEP_iter_used_by_paint(&it, silverFill, 1);
  ASSERT_TRUE(PTRA_iter_next(&it, &r));
  EXPECT_EQ(r, silverSep);

  for (int i = 0; i < SEP_count(); ++i) SEP_set_mask(SEP_get(i, SEP_get_mode()), 0);
  SEP_set_mask(silverSep, 1u << 2);
  EXPECT_EQ(SEP_count_mask(2), 1);
  EXPECT_EQ(SEP_count_used_in_area_mask(2, areas[1].area, nullptr, g, 15), 1);
  EXPECT_EQ(SEP_count_used_in_area_mask2(2, areas[0].area, g, 15), 0);

  // The process set is completed only where full colour is needed and a process plate is held.
  PTRA* list = PTRA_new(4);
  PTRA_push(list, cyanSep);
  SEP_complete_process_set(list, areas[1].area, nullptr, g);
  EXPECT_EQ(PTRA_count(list), 1);
  SEP_complete_process_set(list, areas[3].area, nullptr, g);
  EXPECT_EQ(PTRA_count(list), 4);
  EXPECT_EQ(PTRA_index_of(list, cyanSep), 0);
  PTRA_clear(list);
  PTRA_push(list, goldSep);
  SEP_complete_process_set(list, areas[3].area, nullptr, g);
  EXPECT_EQ(PTRA_count(list), 1);
  PTRA_delete(&list);
}

namespace {

void CollectAll(std::vector<void*>* out, PTRA_ITER* it) {
  out->clear();
  for (void* r = nullptr; PTRA_iter_next(it, &r);) out->push_back(r);
}

std::vector<void*> InkPaints() {
  std::vector<void*> out;
  KLIST_ITER it;
  PTB_iter_ink_paints(&it);
  for (void* r = nullptr; KLIST_iter_next(&it, &r);) out.push_back(r);
  return out;
}

}  // namespace

// Referenced paints: each attribute paint is collected once per collection; the users of a
// table paint are the attributes whose paints stand for it.
TEST_F(Kernel, CollectingReferencedPaintsAndTheirUsers) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  INK* c = INKDB_process_ink("C");
  PAINT_HANDLE *s1 = nullptr, *s2 = nullptr, *again = nullptr;
  FilledRect(layer, c, 0.1, 0, &s1);
  FilledRect(layer, c, 0.1, 0, &again);
  FilledRect(layer, c, 0.7, 0, &s2);
  ASSERT_EQ(s1, again);  // the equal paint reuses its slot
  std::vector<void*> got;
  for (int round = 0; round < 2; ++round) {
    PTRA_ITER it;
    PTB_collect_used(&it);
    CollectAll(&got, &it);
    EXPECT_EQ(got.size(), 3u) << round;
  }
  EXPECT_EQ(got[0], ATTR_get_paint_ref(OBJ_get_attributes(layer->first_child))->paint);
  PTRA* users = PTB_collect_paint_users(doc, s1);
  ASSERT_EQ(PTRA_count(users), 2);
  OBJ* second = layer->first_child->next;
  EXPECT_EQ(PTRA_get(users, 0), OBJ_get_attributes(second));
  PTRA_delete(&users);
  users = PTB_collect_paint_users(doc, s2);
  EXPECT_EQ(PTRA_count(users), 1);
  PTRA_delete(&users);
}

// Merging sets: a referenced slot of set 2 joins set 1 in the first unused slot, which goes to
// the end.
TEST_F(Kernel, MergingSetsMovesReferencedSlotsIntoSetOne) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  INK* c = INKDB_process_ink("C");
  PAINT_HANDLE* s1 = nullptr;
  FilledRect(layer, c, 0.1, 0, &s1);
  PTB_ensure_slots(2);
  ASSERT_EQ(PTB_ink_paint_count(), 2);
  PAINT_HANDLE* spare = static_cast<PAINT_HANDLE*>(InkPaints()[1]);
  PTB_set_current_set(2);
  PAINT_HANDLE* s2 = nullptr;
  FilledRect(layer, c, 0.5, 0, &s2);
  PTB_set_current_set(1);
  PAINT_HANDLE* unreferenced = nullptr;
  PTB_set_current_set(3);
  PAINT_HANDLE* h = SOLID_new_handle(c, 0.9);
  unreferenced = PTB_add_paint(&h);
  PTB_set_current_set(1);
  ASSERT_EQ(InkPaints(), (std::vector<void*>{s1, spare, s2, unreferenced}));
  PTB_merge_sets(doc);
  EXPECT_EQ(InkPaints(), (std::vector<void*>{s1, s2, unreferenced, spare}));
  EXPECT_EQ(s2->paint->ink_set, 1);
  EXPECT_EQ(unreferenced->paint->ink_set, 3);
  EXPECT_EQ(PAI_ink_slot_index(s2), 1);
  PTB_refresh_inks();
  EXPECT_EQ(SOLID_tint_of(s2->paint, c), 0.5);
}

// Display names of book inks: brand and paper family for the brand's books, capitalised process names,
// everything else kept as it is.
TEST(BookInkDisplayNames, FollowTheBookFamily) {
  struct Case {
    const char* book;
    const char* ink;
    const char* display;
  };
  static const Case kCases[] = {
      {"WQZ1000C", "185", "VELMORA 185 C"},
      {"wqz1000c", "185", "VELMORA 185 C"},
      {"jyxguide", "Warm Red", "VELMORA Warm Red C"},
      {"JYXC", "7", "VELMORA 7 C"},
      {"tqbsc", "7", "VELMORA 7 C"},
      {"TqMxC", "7", "VELMORA 7 C"},
      {"tqbsu", "185", "VELMORA 185 U"},
      {"wqz1000u", "185", "VELMORA 185 U"},
      {"jyxu", "185", "VELMORA 185 U"},
      {"wqz1000m", "185", "VELMORA 185 M"},
      // Already a display name: unchanged in any book; the brand in lower case is not recognised.
      {"wqz1000u", "VELMORA 185 C", "VELMORA 185 C"},
      {"other", "VELMORA 185 C", "VELMORA 185 C"},
      {"wqz1000c", "velmora 185 c", "VELMORA velmora 185 c C"},
      {"wqz1000c", "VELMORA", "VELMORA VELMORA C"},
      {"process", "CYAN", "Cyan"},
      {"Process", "black", "Black"},
      {"display", "mAGENTA 2", "Magenta 2"},
      {"process", "", ""},
      {"process", "1st", "1st"},
      {"some book", "185", "185"},
      {"", "185", "185"},
  };
  for (const Case& c : kCases) {
    char out[64] = {};
    EXPECT_EQ(INKDB_format_book_ink_name(c.book, c.ink, out, static_cast<int>(sizeof out)), 0);
    EXPECT_STREQ(out, c.display) << c.book << " / " << c.ink;
  }
  // The buffer bounds the name; a null book or name counts as empty.
  char small[8] = {};
  EXPECT_EQ(INKDB_format_book_ink_name("wqz1000c", "185 long name", small, static_cast<int>(sizeof small)), 0);
  EXPECT_STREQ(small, "VELMORA");
  EXPECT_EQ(INKDB_format_book_ink_name("process", "cyanish", small, 4), 0);
  EXPECT_STREQ(small, "Cya");
  EXPECT_EQ(INKDB_format_book_ink_name(nullptr, nullptr, small, static_cast<int>(sizeof small)), 0);
  EXPECT_STREQ(small, "");
}

TEST_F(Kernel, SeparationIteratorsAndInksOfAnObjectWithoutRegistration) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  INK* gold = Spot("Gold");
  INK* silver = Spot("Silver");
  for (INK* i : {gold, silver}) INKDB_activate(i);
  INKDB_for_process_inks(nullptr);
  SEP_rebuild();
  // The separations of the effective mode, and of each mode, in their list's order.
  PTRA_ITER it;
  SEP_iter_init(&it);
  int n = 0;
  void* r = nullptr;
  while (PTRA_iter_next(&it, &r)) {
    EXPECT_EQ(r, PTRA_get(SEP_list(SEP_get_mode()), n));
    ++n;
  }
  EXPECT_EQ(n, SEP_count());
  SEP_iter_mode(&it, 7);  // no such mode: nothing
  EXPECT_EQ(PTRA_iter_next(&it, &r), 0);
  // A registration paint's inks are left out of the object's inks in that form only.
  OBJ* plain = FilledRect(layer, gold, 1.0, 0);
  OBJ* reg = FilledRect(layer, silver, 1.0, 0);
  SOLID_set_registration(ATTR_get_paint_ref(OBJ_get_attributes(reg))->paint->paint, 1);
  auto inks = [](void (*iter)(KLIST_ITER*, OBJ*, int), OBJ* o) {
    std::vector<INK*> out;
    KLIST_ITER k;
    iter(&k, o, 0);
    void* i = nullptr;
    while (KLIST_iter_next(&k, &i)) out.push_back(static_cast<INK*>(i));
    return out;
  };
  EXPECT_EQ(inks(&INKDB_iter_object_inks, reg), (std::vector<INK*>{silver}));
  EXPECT_TRUE(inks(&INKDB_iter_object_inks_no_registration, reg).empty());
  EXPECT_EQ(inks(&INKDB_iter_object_inks_no_registration, plain), (std::vector<INK*>{gold}));
}

// Separations as channels: each channel the first ink of its separation (a record's own ink
// before its listed inks); a separation without ink leaves its channel without paint.
TEST_F(Kernel, SeparationsGiveCtChannelsTheirFirstInks) {
  const std::string path = std::string(QX_TEST_TMP_DIR) + "/sepchannels_" + std::to_string(::getpid()) + ".ct";
  std::filesystem::create_directories(QX_TEST_TMP_DIR);
  CTM_FILE* f = CTM_create(path.c_str(), 30, 20, 2000, 1000, 1000, 4, 4);
  std::vector<uint8_t> row(80, 100);
  for (int y = 0; y < 30; ++y) CTM_write_row(f, row.data());
  ASSERT_EQ(CTM_finish(&f), 1);
  OBJ* def = CTDEF_new();
  ASSERT_EQ(CTDEF_set_filename(def, path.c_str()), 1);
  LWQ_TMatrix m;
  LWQ_MatrixIdentity(&m);
  OBJ* ct = CTOBJ_new(&m, def);
  INK* k = INKDB_process_ink("K");
  INK* y = INKDB_process_ink("Y");
  PAINT_HANDLE* kPaint = PTB_add_ink_palette(k);
  PAINT_HANDLE* yPaint = PTB_add_ink_palette(y);
  ASSERT_NE(kPaint, nullptr);
  ASSERT_NE(yPaint, nullptr);
  SEP_RECORD* first = SEP_new(0, 1);
  SEP_RECORD* second = SEP_new(1, 1);
  SEP_RECORD* empty = SEP_new(2, 1);
  SEP_add_ink(first, k);
  SEP_add_ink(second, y);
  PTRA* separations = PTRA_new(4);
  PTRA_set(separations, 0, first);
  PTRA_set(separations, 1, second);
  PTRA_set(separations, 2, empty);
  PTRA_set(separations, 3, first);
  CTOBJ_set_separations(ct, separations);
  ASSERT_EQ(CTOBJ_has_channel_paints(ct), 1);
  ASSERT_EQ(CTOBJ_of(ct)->channel_count, 4);
  EXPECT_EQ(CTOBJ_get_channel_paint(ct, 0), kPaint);
  EXPECT_EQ(CTOBJ_get_channel_paint(ct, 1), yPaint);
  EXPECT_EQ(CTOBJ_get_channel_paint(ct, 2), nullptr);
  EXPECT_EQ(CTOBJ_get_channel_paint(ct, 3), kPaint);
  CTOBJ_set_separations(ct, nullptr);  // nothing to take: the map stays
  EXPECT_EQ(CTOBJ_has_channel_paints(ct), 1);
  PTRA_delete(&separations);
  SEP_delete(&first);
  SEP_delete(&second);
  SEP_delete(&empty);
  OBJ_delete(&ct);  // and its definition
  std::filesystem::remove(path);
}
