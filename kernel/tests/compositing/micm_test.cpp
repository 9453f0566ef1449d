// The multi-ink compose environments, ink-set slots and paint tables: the slot table, the
// tint, coverage and positioned tables of solid paints and other records, their rebuild on the
// kernel messages 199, 219, 198 and 237, the ink-set conversion with alpha against the plain
// conversion of straight values, the blend hook and memory running out.
#include "compositing/micm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQMulDiv.h"
#include "compositing/compo.h"
#include "compositing/cvscan.h"
#include "compositing/ict.h"
#include "compositing/mask.h"
#include "compositing/vigcalc.h"
#include "compositing/visu.h"
#include "document/kmessage.h"
#include "kernel_test_util.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/paint.h"
#include "model/ptra.h"
#include "model/quor_docobj.h"
#include "model/xlib.h"
#include "tools/cocosfm.h"
#include "tools/ptb.h"
#include "tools/seprec.h"
#include "tools/solid.h"

namespace {

class MultiInkTables : public KernelTest {
 public:
  void SetUp() override {
    KERNEL_setup_classes();
    INKDB_init();
    doc = DOC_new(1);
    DOC_of(doc)->ink_table = INKDB_table();
    KRN_set_current_document(doc);
    DOC_reset_paint_table(doc);
    spot = INK_create(nullptr, "Spot");
    INKDB_activate(spot);
    INKDB_for_process_inks(nullptr);
    SEP_rebuild();
    mode = SEP_get_mode();
    MICM_reset();
    slot = MICM_open_slot(mode, SEP_list(mode));
    ASSERT_EQ(slot, 0);
  }
  void TearDown() override {
    MICM_reset();
    KRN_set_current_document(nullptr);
    DOC_delete(&doc);
    INKDB_exit();
    SEP_exit();
    PTB_exit_used();
    INK_reset_settings_for_tests();
  }
  // C at 1 and the spot at 0.5, opacity 0.5.
  PAINT* TwoInkPaint(double opacity = 0.5) {
    PAINT* p = SOLID_new();
    SOLID_add_ink(p, INKDB_process_ink("C"), 1.0);
    SOLID_add_ink(p, spot, 0.5);
    SOLID_of(p)->opacity = opacity;
    return p;
  }
  static std::vector<int> Row(const LINEBUF* t, int i) {
    return std::vector<int>(t->data + i * t->length, t->data + (i + 1) * t->length);
  }
  OBJ* doc = nullptr;
  INK* spot = nullptr;
  int mode = 0;
  int slot = -1;
};

TEST_F(MultiInkTables, SlotsAreTakenInNumberOrderAndReused) {
  std::vector<int> numbers;
  for (int i = 0; i < 5; ++i) numbers.push_back(MICM_open_slot_copy(mode, MICM_slot_ink_set(0)));
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, -1}));
  EXPECT_EQ(MICM_slot_mode(2), mode);
  MICM_close_slot(2);
  EXPECT_EQ(MICM_slot_ink_set(2), nullptr);
  EXPECT_EQ(MICM_slot_mode(2), -1);
  EXPECT_EQ(MICM_open_slot(mode, SEP_list(mode)), 2);
  // The ink set of the whole list: separation numbers and flags per plane.
  const Compo_TInkSet* inks = MICM_slot_ink_set(2);
  ASSERT_NE(inks, nullptr);
  ASSERT_EQ(inks->Count(), SEP_count_mode(mode));
  for (int i = 0; i < inks->Count(); ++i) {
    EXPECT_EQ(inks->ColorantOf(i), SEP_get(i, mode)->index);
    EXPECT_EQ(inks->AttributeOf(i), SEP_get(i, mode)->flags);
  }
  EXPECT_EQ(inks->Family(), MICM_compose_environment(mode)->OwnFamily());
  EXPECT_EQ(MICM_full_ink_set(2, 0), nullptr);
  EXPECT_EQ(MICM_full_ink_set(mode, 4), nullptr);
  EXPECT_EQ(MICM_full_ink_set(mode, COMPO_KIND_CMYK)->Count(), 4);
  // Trailing empty entries of a list are dropped.
  PTRA* list = PTRA_copy(SEP_list(mode));
  PTRA_push(list, nullptr);
  Compo_TInkSet* made = MICM_make_ink_set(mode, list);
  EXPECT_EQ(made->Count(), SEP_count_mode(mode));
  Compo_DeleteInkSet(made);
  PTRA_delete(&list);
  // The process ink set: the separations of cyan, magenta, yellow and black in this order,
  // wherever they stand in the list.
  Compo_TInkSet* process = MICM_process_ink_set(mode);
  ASSERT_NE(process, nullptr);
  ASSERT_EQ(process->Count(), 4);
  EXPECT_EQ(process->Family(), MICM_compose_environment(mode)->OwnFamily());
  const char* const letters[4] = {"C", "M", "Y", "K"};
  for (int i = 0; i < 4; ++i) {
    const SEP_RECORD* s = SEP_by_number(INKDB_process_ink(letters[i])->sep_number[mode], mode);
    ASSERT_NE(s, nullptr) << letters[i];
    EXPECT_EQ(process->ColorantOf(i), s->index) << letters[i];
    EXPECT_EQ(process->AttributeOf(i), s->flags) << letters[i];
  }
  Compo_DeleteInkSet(process);
  EXPECT_EQ(MICM_process_ink_set(2), nullptr);
}

TEST_F(MultiInkTables, SolidTintAndCoverageTables) {
  PAINT* p = TwoInkPaint();
  LINEBUF* tint = nullptr;
  const Compo_TInkSet* inks = nullptr;
  int first = -2, last = -2, before = -2, after = -2;
  ASSERT_TRUE(MICM_tint_table(p, slot, &tint, &inks, &first, &last, &before, &after));
  ASSERT_NE(tint, nullptr);
  EXPECT_EQ((std::vector<int>{first, last, before, after}), (std::vector<int>{0, 0, -1, -1}));
  ASSERT_EQ(tint->n, 2);
  EXPECT_EQ(tint->length, 1);
  EXPECT_EQ(tint->data[0], 128);  // rnd(255 · 1 · 0.5)
  EXPECT_EQ(tint->data[1], 64);   // rnd(255 · 0.5 · 0.5)
  ASSERT_NE(tint->alpha, nullptr);
  EXPECT_EQ(tint->alpha[0], 128);
  ASSERT_EQ(inks->Count(), 2);
  EXPECT_EQ(inks->ColorantOf(0), SEP_of_ink(INKDB_process_ink("C"), mode)->index);
  EXPECT_EQ(inks->ColorantOf(1), SEP_of_ink(spot, mode)->index);
  EXPECT_EQ(MICM_record_ink_set(p, slot), inks);

  LINEBUF* scaled = nullptr;
  ASSERT_TRUE(MICM_coverage_table(p, slot, &scaled, nullptr));
  ASSERT_EQ(scaled->length, 256);
  ASSERT_NE(scaled->alpha, nullptr);
  for (int k = 0; k < 256; ++k) {
    ASSERT_EQ(scaled->data[k], (k * 128 + 127) / 255) << k;
    ASSERT_EQ(scaled->data[256 + k], (k * 64 + 127) / 255) << k;
    ASSERT_EQ(scaled->alpha[k], (k * 128 + 127) / 255) << k;
  }
  EXPECT_EQ(scaled->data[255], tint->data[0]);
  EXPECT_EQ(scaled->data[0], 0);
  LINEBUF* flat = nullptr;
  ASSERT_TRUE(MICM_flat_coverage_table(p, slot, &flat, nullptr));
  ASSERT_NE(flat->alpha, nullptr);
  EXPECT_EQ(Row(flat, 1), Row(scaled, 1));
  for (int k = 0; k < 256; ++k) ASSERT_EQ(flat->alpha[k], 128);

  // An opaque paint: no alpha rows but the scaled coverage's.
  PAINT* opaque = TwoInkPaint(1.0);
  ASSERT_TRUE(MICM_tint_table(opaque, slot, &tint, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(tint->alpha, nullptr);
  EXPECT_EQ(Row(tint, 0), std::vector<int>{255});
  EXPECT_EQ(Row(tint, 1), std::vector<int>{128});
  ASSERT_TRUE(MICM_flat_coverage_table(opaque, slot, &flat, nullptr));
  EXPECT_EQ(flat->alpha, nullptr);
  ASSERT_TRUE(MICM_coverage_table(opaque, slot, &scaled, nullptr));
  ASSERT_NE(scaled->alpha, nullptr);
  EXPECT_EQ(scaled->alpha[200], 200);

  // Positioned tables: kept for the same position, rebuilt for another.
  LINEBUF* at = nullptr;
  LINEBUF* again = nullptr;
  ASSERT_TRUE(MICM_tint_table_at(p, 0.25, slot, &at, nullptr));
  ASSERT_TRUE(MICM_tint_table_at(p, 0.25, slot, &again, nullptr));
  EXPECT_EQ(at, again);
  EXPECT_EQ(Row(at, 0), std::vector<int>{128});
  // Another position rebuilds the table; a solid paint's values do not depend on the position,
  // and the allocator may hand the freed block back, so only the values and the keeping for the
  // new position are checked, not the address.
  ASSERT_TRUE(MICM_tint_table_at(p, 0.75, slot, &again, nullptr));
  EXPECT_EQ(Row(again, 0), std::vector<int>{128});
  EXPECT_EQ(again->alpha[0], 128);
  LINEBUF* kept = nullptr;
  ASSERT_TRUE(MICM_tint_table_at(p, 0.75, slot, &kept, nullptr));
  EXPECT_EQ(kept, again);
  // The builders answer the tables the queries hand out, built once.
  EXPECT_EQ(MICM_build_tint_table_at(p, 0.75, slot), kept);
  EXPECT_EQ(MICM_build_tint_table(opaque, slot), tint);
  EXPECT_EQ(MICM_build_tint_table(p, 3), nullptr);
  EXPECT_EQ(MICM_build_tint_table_at(nullptr, 0.5, slot), nullptr);

  // A closed slot or a null record answers nothing.
  EXPECT_FALSE(MICM_tint_table(p, 3, &tint, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(MICM_coverage_table(nullptr, slot, &tint, nullptr));
  KREC_delete(reinterpret_cast<void**>(&p));
  KREC_delete(reinterpret_cast<void**>(&opaque));
}

TEST_F(MultiInkTables, InksAndOtherRecords) {
  LINEBUF* tint = nullptr;
  const Compo_TInkSet* inks = nullptr;
  ASSERT_TRUE(MICM_tint_table(spot, slot, &tint, &inks, nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(inks->Count(), 1);
  EXPECT_EQ(inks->ColorantOf(0), SEP_of_ink(spot, mode)->index);
  EXPECT_EQ(Row(tint, 0), std::vector<int>{255});
  EXPECT_EQ(tint->alpha[0], 255);
  // Any other record: no separations, the 255 tables.
  PTRA* other = PTRA_new(4);
  ASSERT_TRUE(MICM_tint_table(other, slot, &tint, &inks, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(inks->Count(), 0);
  EXPECT_EQ(tint->n, 0);
  EXPECT_EQ(tint->alpha[0], 255);
  LINEBUF* flat = nullptr;
  ASSERT_TRUE(MICM_flat_coverage_table(other, slot, &flat, nullptr));
  EXPECT_EQ(flat->alpha, nullptr);
  PTRA_delete(&other);  // its release (198) drops the entry
  EXPECT_EQ(MICM_cached_separations(spot, mode) != nullptr, true);
}

TEST_F(MultiInkTables, MessagesRebuildWhatChanged) {
  PAINT* p = TwoInkPaint();
  LINEBUF* tint = nullptr;
  const Compo_TInkSet* inks = nullptr;
  ASSERT_TRUE(MICM_tint_table(p, slot, &tint, &inks, nullptr, nullptr, nullptr, nullptr));
  PTRA* list = MICM_cached_separations(p, mode);
  ASSERT_NE(list, nullptr);

  // 199 with the same separations: the list and ink set stay, the tables are rebuilt.
  SOLID_of(p)->opacity = 1.0;
  send_object_message(199, p);
  EXPECT_EQ(MICM_cached_separations(p, mode), list);
  const Compo_TInkSet* inks2 = nullptr;
  ASSERT_TRUE(MICM_tint_table(p, slot, &tint, &inks2, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(inks2, inks);
  EXPECT_EQ(Row(tint, 0), std::vector<int>{255});
  EXPECT_EQ(tint->alpha, nullptr);

  // 199 after an ink was added: a new list and ink set of three.
  SOLID_add_ink(p, INKDB_process_ink("K"), 1.0);
  send_object_message(199, p);
  ASSERT_TRUE(MICM_tint_table(p, slot, &tint, &inks2, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(inks2->Count(), 3);
  EXPECT_EQ(tint->n, 3);

  // 219: every entry's lists, ink sets and tables go; the next query builds them again.
  send_message(219);
  EXPECT_EQ(MICM_cached_separations(p, mode), nullptr);
  ASSERT_TRUE(MICM_tint_table(p, slot, &tint, &inks2, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(tint->n, 3);

  // 198 of a separation in the list empties the entry; 198 of the record drops it.
  SEP_RECORD* k = SEP_of_ink(INKDB_process_ink("K"), mode);
  send_pointer_message_always(198, k);
  EXPECT_EQ(MICM_cached_separations(p, mode), nullptr);
  const int before = MICM_cache_count();
  ASSERT_GT(before, 0);
  KREC_delete(reinterpret_cast<void**>(&p));
  EXPECT_EQ(MICM_cache_count(), before - 1);

  // 237: an empty cache.
  PAINT* q = TwoInkPaint();
  ASSERT_TRUE(MICM_tint_table(q, slot, &tint, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_GT(MICM_cache_count(), 0);
  send_message(237);
  EXPECT_EQ(MICM_cache_count(), 0);
  EXPECT_EQ(MICM_cached_separations(q, mode), nullptr);
  KREC_delete(reinterpret_cast<void**>(&q));
}

// A handle stands for its paint: a change announced for the handle rebuilds the paint's tables.
TEST_F(MultiInkTables, AChangeAnnouncedForAHandleRebuildsItsPaintsTables) {
  PAINT_HANDLE* h = PAI_handle_new(TwoInkPaint());
  LINEBUF* tint = nullptr;
  ASSERT_TRUE(MICM_tint_table(h, slot, &tint, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(Row(tint, 0), std::vector<int>{128});
  SOLID_of(h->paint)->opacity = 1.0;
  send_object_message(199, h);
  ASSERT_TRUE(MICM_tint_table(h, slot, &tint, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(Row(tint, 0), std::vector<int>{255});
  ASSERT_TRUE(MICM_tint_table(h->paint, slot, &tint, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(Row(tint, 0), std::vector<int>{255});
  PAI_handle_delete(&h);
}

TEST_F(MultiInkTables, InkSetConversionWithAlphaIsThePlainConversionOfStraightValues) {
  MICM_TComposeEnvironment* env = MICM_compose_environment(mode);
  const Compo_TInkSet* inks = MICM_slot_ink_set(slot);
  const int n = inks->Count();
  const int count = 5;
  const std::uint8_t alpha[count] = {0, 255, 128, 1, 200};
  std::vector<std::vector<std::uint8_t>> source(static_cast<std::size_t>(n), std::vector<std::uint8_t>(count));
  std::vector<const std::uint8_t*> in;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < count; ++k)
      source[size_t(i)][size_t(k)] = std::uint8_t(std::min<int>(alpha[k], 37 * i + 20 * k));
    in.push_back(source[size_t(i)].data());
  }
  std::vector<std::uint8_t> out(4 * count, 77), plain(4 * count, 77);
  std::uint8_t* outPlanes[4] = {&out[0], &out[count], &out[2 * count], &out[3 * count]};
  std::uint8_t* plainPlanes[4] = {&plain[0], &plain[count], &plain[2 * count], &plain[3 * count]};
  env->ConvertInkSet(env->OwnFamily(), inks, outPlanes, in.data(), alpha, count);
  // The reference: straight values by hand, the plain conversion, premultiplied again.
  std::vector<std::vector<std::uint8_t>> straight = source;
  std::vector<const std::uint8_t*> straightPlanes;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < count; ++k) {
      const unsigned a = alpha[k], v = source[size_t(i)][size_t(k)];
      straight[size_t(i)][size_t(k)] = std::uint8_t(a == 0 ? 0 : a == 255 ? v : (a / 2 + v * 255) / a);
    }
    straightPlanes.push_back(straight[size_t(i)].data());
  }
  env->ConvertAllColorants(env->OwnFamily(), inks, plainPlanes, straightPlanes.data(), nullptr, count);
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < count; ++k) {
      const unsigned a = alpha[k], v = plain[size_t(c * count + k)];
      const unsigned expected = a == 0 ? 0 : a == 255 ? v : (v * a + 127) / 255;
      ASSERT_EQ(out[size_t(c * count + k)], expected) << c << " " << k;
    }
  // Alpha 0 gives 0 in every plane; another destination family is left alone.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(out[size_t(c * count)], 0);
  std::vector<std::uint8_t> untouched(4 * count, 9);
  std::uint8_t* untouchedPlanes[4] = {&untouched[0], &untouched[count], &untouched[2 * count], &untouched[3 * count]};
  env->ConvertAllColorants(env->GetFamily(COMPO_KIND_RGB), inks, untouchedPlanes, in.data(), alpha, count);
  EXPECT_EQ(untouched, std::vector<std::uint8_t>(4 * count, 9));
}

TEST_F(MultiInkTables, TheBlendHookTakesTheKind64FamilyOnly) {
  MICM_TComposeEnvironment* env = MICM_compose_environment(mode);
  // The environment's own blend family: kind 64, four channels, built in, subtractive.
  const Compo_TColorFamily* family = env->BlendFamily();
  EXPECT_EQ(family->environment, env);
  EXPECT_EQ((std::vector<int>{family->kind, family->count, family->builtIn, family->additive}),
            (std::vector<int>{64, 4, 1, 0}));
  const int count = 3;
  for (int blend : {COMPO_MODE_HUE, COMPO_MODE_SATURATION, COMPO_MODE_COLOR, COMPO_MODE_LUMINOSITY}) {
    std::uint8_t b[4][count] = {{10, 200, 30}, {40, 50, 250}, {70, 80, 90}, {1, 2, 3}};
    std::uint8_t s[4][count] = {{200, 10, 128}, {0, 255, 64}, {128, 128, 128}, {9, 8, 7}};
    std::uint8_t rb[4][count], rs[4][count];
    std::memcpy(rb, b, sizeof b);
    std::memcpy(rs, s, sizeof s);
    std::uint8_t* bp[4] = {b[0], b[1], b[2], b[3]};
    const std::uint8_t* sp[4] = {s[0], s[1], s[2], s[3]};
    std::uint8_t* rbp[4] = {rb[0], rb[1], rb[2], rb[3]};
    const std::uint8_t* rsp[4] = {rs[0], rs[1], rs[2], rs[3]};
    env->BlendNonSeparable(env->BlendFamily(), blend, bp, sp, count);
    COCOSFM_blend_nonseparable(rbp, rsp, count, blend == COMPO_MODE_LUMINOSITY,
                               blend == COMPO_MODE_HUE || blend == COMPO_MODE_COLOR,
                               blend == COMPO_MODE_SATURATION || blend == COMPO_MODE_COLOR);
    EXPECT_EQ(0, std::memcmp(b, rb, sizeof b)) << blend;
    EXPECT_FALSE(env->nonSeparableHook(env->GetFamily(COMPO_KIND_RGB), blend, bp, sp, count));
  }
}

TEST_F(MultiInkTables, MemoryRunningOutRaises4197) {
  PAINT* p = TwoInkPaint();
  int raised = 0;
  for (long budget = 0; budget < 40 && raised != -1; ++budget) {
    MICM_reset();
    slot = MICM_open_slot(mode, SEP_list(mode));
    const int code = RaisedWithHeapBudget(budget, [&] {
      LINEBUF* t = nullptr;
      MICM_coverage_table(p, slot, &t, nullptr);
      MICM_tint_table_at(p, 0.5, slot, &t, nullptr);
    });
    if (code == 0)
      raised = -1;
    else
      EXPECT_EQ(code, 4197) << budget;
  }
  EXPECT_EQ(raised, -1);
  KREC_delete(reinterpret_cast<void**>(&p));
}

}  // namespace

namespace {

TEST_F(MultiInkTables, APlacedFileListsEachSeparationOnceAndADefinitionItsInksInOrder) {
  OBJ* placed = XLIB_new("placed.gro", 1);
  ASSERT_NE(placed, nullptr);
  XLIB* x = XLIB_of(placed);
  INK* c = INKDB_process_ink("C");
  INK* fileInks[3] = {spot, c, spot};
  INK* map[3] = {nullptr, nullptr, spot};
  const int savedCount = x->ink_count;
  INK** savedInks = x->file_inks;
  INK** savedMap = x->db_map;
  x->ink_count = 3;
  x->file_inks = fileInks;
  x->db_map = map;
  PTRA* list = MICM_separations(placed, mode);
  ASSERT_EQ(PTRA_count(list), 2);
  EXPECT_EQ(PTRA_get(list, 0), SEP_of_ink(spot, mode));
  EXPECT_EQ(PTRA_get(list, 1), SEP_of_ink(c, mode));
  PTRA_delete(&list);
  x->ink_count = savedCount;
  x->file_inks = savedInks;
  x->db_map = savedMap;
  KREC_delete(reinterpret_cast<void**>(&placed));
  // Without an ink array: an empty list.
  OBJ* bare = XLIB_new("bare.gro", 1);
  list = MICM_separations(bare, mode);
  EXPECT_EQ(PTRA_count(list), 0);
  PTRA_delete(&list);
  KREC_delete(reinterpret_cast<void**>(&bare));
}

// A CT definition of cyan, an ink without a separation and the spot: the list keeps one entry
// per channel, an empty one for the ink without a separation, so that the spot's channel stays
// on the spot's plane; an ink without a separation at the end is left out.
TEST_F(MultiInkTables, ADefinitionsInkWithoutASeparationKeepsItsPlace) {
  INK* c = INKDB_process_ink("C");
  INK* m = INKDB_process_ink("M");
  for (const int at : {1, 2}) {
    SCOPED_TRACE(at);
    PTRA* inks = PTRA_new(4);
    for (INK* ink : at == 1 ? std::vector<INK*>{c, m, spot} : std::vector<INK*>{c, spot, m}) PTRA_push(inks, ink);
    OBJ* def = CTDEF_new_from_image(ICT_new(20, 20, 254, 2, 2, 1, 8, inks, 1, 0));
    PTRA_delete(&inks);
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(CTDEF_ink_count(def), 3);
    // Magenta's separation taken away for this mode: its channel goes nowhere.
    INK* off = CTDEF_get_document_ink(def, at);
    ASSERT_EQ(off, m);
    const int saved = off->sep_number[mode];
    off->sep_number[mode] = -1;
    ASSERT_EQ(SEP_of_ink(off, mode), nullptr);
    std::vector<SEP_RECORD*> want{SEP_of_ink(c, mode), nullptr, SEP_of_ink(spot, mode)};
    if (at == 2) want = {SEP_of_ink(c, mode), SEP_of_ink(spot, mode)};
    PTRA* list = MICM_separations(def, mode);
    EXPECT_EQ(PTRA_count(list), int(want.size()));
    for (int i = 0; i < PTRA_count(list) && i < int(want.size()); ++i)
      EXPECT_EQ(PTRA_get(list, i), want[std::size_t(i)]) << i;
    PTRA_delete(&list);
    // The ink set: a plane that goes nowhere in the empty entry's place.
    const Compo_TInkSet* set = MICM_record_ink_set(def, slot);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->Count(), int(want.size()));
    for (int i = 0; i < set->Count() && i < int(want.size()); ++i)
      EXPECT_EQ(set->ColorantOf(i), want[std::size_t(i)] ? want[std::size_t(i)]->index : -1) << i;
    // A CT object without channel paints lists its definition's separations.
    const LWQ_TMatrix identity;
    CTDEF_ref(def);  // the test's own reference, released at the end
    OBJ* placed = CTOBJ_new(&identity, def);
    PTRA* listed = CTOBJ_separations(placed, mode);
    ASSERT_EQ(PTRA_count(listed), int(want.size()));
    for (int i = 0; i < PTRA_count(listed); ++i) EXPECT_EQ(PTRA_get(listed, i), want[std::size_t(i)]) << i;
    PTRA_delete(&listed);
    OBJ_delete(&placed);
    off->sep_number[mode] = saved;
    CTDEF_release(&def);
  }
}

}  // namespace

namespace {

// The vignette of the reader below: the spot from 0 to 1, opacity 1 to 0.5.
PAINT* gVignettePaint = nullptr;
VIGCALC_TVignette* gVignette = nullptr;
VIGCALC_TVignette* ReadVignette(PAINT* paint) { return paint == gVignettePaint ? gVignette : nullptr; }

TEST_F(MultiInkTables, VignetteTablesAreTheRampsOfTheirSeparations) {
  PAINT* start = SOLID_new();
  SOLID_add_ink(start, spot, 0.0);
  PAINT* end = SOLID_new();
  SOLID_add_ink(end, spot, 1.0);
  SOLID_of(end)->opacity = 0.5;
  PAINT* stops[2] = {start, end};
  const double positions[2] = {0, 1};
  VIGCALC_TVignette v{};
  v.stopCount = 2;
  v.stops = stops;
  v.ramp = {0, 2, positions, 0, nullptr};
  // The record the renderer asks for: a paint of the spot, transparent.
  PAINT* key = SOLID_new();
  SOLID_add_ink(key, spot, 1.0);
  SOLID_of(key)->opacity = 0.5;
  gVignettePaint = key;
  gVignette = &v;
  MICM_set_vignette_reader(ReadVignette);

  LINEBUF* t = nullptr;
  int first, last, before, after;
  ASSERT_TRUE(MICM_tint_table(key, slot, &t, nullptr, &first, &last, &before, &after));
  EXPECT_EQ((std::vector<int>{first, last, before, after}), (std::vector<int>{0, 255, 256, 257}));
  ASSERT_EQ(t->length, 258);
  ASSERT_EQ(t->n, 1);
  ASSERT_NE(t->alpha, nullptr);
  std::vector<std::uint8_t> tint(258), alpha(258);
  VIGCALC_ink_ramp(&v, SEP_of_ink(spot, mode), tint.data(), 0, 255, 256, 257, 1);
  VIGCALC_stop_opacity_ramp(&v, 1.0, alpha.data(), 0, 255, 256, 257, 1);
  for (int k = 0; k < 258; ++k) {
    ASSERT_EQ(t->alpha[k], alpha[size_t(k)]) << k;
    ASSERT_EQ(t->data[k], LWQ_Mul8(alpha[size_t(k)], tint[size_t(k)])) << k;  // premultiplied
  }
  EXPECT_EQ(t->data[257], 128);  // after: the last stop, 255 at opacity 128
  // Positioned: one entry at the position.
  LINEBUF* at = nullptr;
  ASSERT_TRUE(MICM_tint_table_at(key, 0.5, slot, &at, nullptr));
  EXPECT_EQ(at->alpha[0], 191);                // rnd(255 · 0.75)
  EXPECT_EQ(at->data[0], LWQ_Mul8(191, 128));  // rnd(255 · 0.5) premultiplied
  // A change keeps the stored indexes: the length stays.
  send_object_message(199, key);
  ASSERT_TRUE(MICM_tint_table(key, slot, &t, nullptr, &first, &last, &before, &after));
  EXPECT_EQ(t->length, 258);

  MICM_set_vignette_reader(nullptr);
  gVignettePaint = nullptr;
  gVignette = nullptr;
  VIGCALC_free_tables(&v);
  KREC_delete(reinterpret_cast<void**>(&key));
  KREC_delete(reinterpret_cast<void**>(&start));
  KREC_delete(reinterpret_cast<void**>(&end));
}

}  // namespace

namespace {

// The road of a preview tile: a slot's ink set binds a plane buffer to the multi-ink
// compositor, and a solid's tint table paints it through the scan converter.
TEST_F(MultiInkTables, ASolidsTintTablePaintsTheSlotsPlaneBuffer) {
  CVSCAN_init();
  MASK_reset();
  COMPO_reset();
  PDFCOMP_reset();
  const Compo_TInkSet* inks = MICM_slot_ink_set(slot);
  const int n = inks->Count();
  PBUF* buffer = PBUF_new_alpha(0, 4, 0, 8, n);
  PBUF_prepare(buffer);
  PDFCOMP_bind_buffer(buffer, inks, 1, 0);
  COMPO_set_window(0, 4, 0, 8);
  PAINT* p = TwoInkPaint(1.0);
  LINEBUF* tint = nullptr;
  const Compo_TInkSet* paintInks = nullptr;
  ASSERT_TRUE(MICM_tint_table(p, slot, &tint, &paintInks, nullptr, nullptr, nullptr, nullptr));
  const PDFCOMP_TColourTable table{tint->length, tint->n, tint->data, tint->alpha};
  PDFCOMP_set_colour(&table, paintInks, 0, 0);
  COMPO_fill_rect(1, 2, 2, 5);
  const int cyan = SEP_of_ink(INKDB_process_ink("C"), mode)->index, spotNumber = SEP_of_ink(spot, mode)->index;
  for (int i = 0; i < n; ++i) {
    const int number = inks->ColorantOf(i);
    const int want = number == cyan ? 255 : number == spotNumber ? 128 : 0;
    EXPECT_EQ(PBUF_plane(buffer, i)[1 * 8 + 3], want) << "plane " << i;
    EXPECT_EQ(PBUF_plane(buffer, i)[0], 0) << "plane " << i;
  }
  EXPECT_EQ(buffer->alpha[1 * 8 + 3], 255);
  PDFCOMP_finish();
  PBUF_free(&buffer);
  KREC_delete(reinterpret_cast<void**>(&p));
  COMPO_reset();
}

}  // namespace
