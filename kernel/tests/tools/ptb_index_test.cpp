// The paint table's search through its index: the same answers as the walk over the whole
// ink list (from the end, in list order), on a table of mixed paints changed between the
// placements in every way a paint in a slot can change, and a bounded number of paint
// comparisons however many paints the table holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "containers/kheap.h"
#include "document_test_util.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document/kmessage.h"
#include "model/klist.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/quor_docobj.h"
#include "tools/ptb.h"
#include "tools/solid.h"

namespace {

class PaintIndex : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    c = INKDB_process_ink("C");
    m = INKDB_process_ink("M");
    y = INKDB_process_ink("Y");
    k = INKDB_process_ink("K");
    gold = INK_create(nullptr, "Gold");
    silver = INK_create(nullptr, "Silver");
  }
  void TearDown() override {
    INK_release(&gold);
    INK_release(&silver);
    DocumentTest::TearDown();
    PTB_exit_used();
  }
  std::vector<PAINT_HANDLE*> Slots() {
    std::vector<PAINT_HANDLE*> out;
    KLIST_ITER it;
    PTB_iter_ink_paints(&it);
    void* r = nullptr;
    while (KLIST_iter_next(&it, &r)) out.push_back(static_cast<PAINT_HANDLE*>(r));
    return out;
  }
  INK *c = nullptr, *m = nullptr, *y = nullptr, *k = nullptr, *gold = nullptr, *silver = nullptr;
};

// The walk of the placing rules over the whole list: what PTB_add_paint answers, with null for
// "appended" (mode 0: the handle itself; mode 1: a new slot at the end).
PAINT_HANDLE* WalkExpected(const std::vector<PAINT_HANDLE*>& slots, PAINT_HANDLE* h, int mode) {
  const int set = PTB_current_set();
  if (mode == 0) {
    for (PAINT_HANDLE* s : slots)
      if (s == h) return h;
    for (auto s = slots.rbegin(); s != slots.rend(); ++s)
      if ((*s)->paint && h->paint && PAINT_equal((*s)->paint, h->paint)) return *s;
    return nullptr;
  }
  PAINT_HANDLE* free_slot = nullptr;
  for (auto s = slots.rbegin(); s != slots.rend(); ++s) {
    if (!(*s)->paint || (*s)->paint->ink_set != set) continue;
    if ((*s)->paint->flags & PAI_USED) {
      if (PAINT_equal((*s)->paint, h->paint)) return *s;
    } else {
      free_slot = *s;
    }
  }
  return free_slot;
}

INK* gFrom = nullptr;
INK* gTo = nullptr;
INK* MapOne(INK* ink) { return ink == gFrom ? gTo : ink; }

}  // namespace

TEST_F(PaintIndex, PlacingGivesTheSameSlotsAsTheWholeWalkOnAMixedTable) {
  std::mt19937 rng(93);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const double tints[] = {0, 0.25, 0.5, 1};
  // A small pool of recipes, so that equal paints come back often.
  auto make = [&]() -> PAINT* {
    PAINT* p = nullptr;
    switch (pick(6)) {
      case 0:
        p = SOLID_new();
        for (INK* ink : {c, m, y, k})
          if (pick(2)) SOLID_add_ink(p, ink, tints[pick(4)]);
        break;
      case 1:
        p = SOLID_new();
        SOLID_add_ink(p, gold, 0.1 * (1 + pick(10)));
        break;
      case 2:
        p = SOLID_new();
        SOLID_add_ink(p, gold, tints[pick(4)]);
        SOLID_add_ink(p, silver, tints[pick(4)]);
        break;
      case 3:
        p = SOLID_new_registration(pick(2) ? 0.5 : 1.0, nullptr);
        break;
      case 4:
        p = SOLID_new();
        SOLID_add_ink(p, c, tints[pick(4)]);
        p->name = KRN_strdup(pick(2) ? "N1" : "N2");
        break;
      default:
        p = SOLID_new();
        SOLID_add_ink(p, m, 0.5);
        SOLID_of(p)->opacity = pick(2) ? 0.5 : 1.0;
        break;
    }
    return p;
  };
  int placed = 0, reused = 0, freed = 0;
  for (int step = 0; step < 1500; ++step) {
    std::vector<PAINT_HANDLE*> slots = Slots();
    const int action = pick(20);
    if (action < 12 || slots.empty()) {
      const int mode = pick(2);
      PAINT_HANDLE* h = PAI_handle_new(make());
      PAINT_HANDLE* expected = WalkExpected(slots, h, mode);
      PAINT_HANDLE* given = h;
      PAINT_HANDLE* got = PTB_add_paint(nullptr, &given, mode);
      std::vector<PAINT_HANDLE*> after = Slots();
      if (expected) {
        ASSERT_EQ(got, expected) << "step " << step << " mode " << mode;
        ++reused;
      } else {
        ASSERT_EQ(after.size(), slots.size() + 1) << "step " << step;
        ASSERT_EQ(got, after.back()) << "step " << step;
        if (mode == 0) {
          ASSERT_EQ(got, h);
        }
      }
      ++placed;
      continue;
    }
    PAINT_HANDLE* s = slots[static_cast<std::size_t>(pick(static_cast<int>(slots.size())))];
    switch (action) {
      case 12:  // a tint changed in place (change notification)
        if (s->paint && PAI_is_solid(s->paint)) SOLID_set_ink(s->paint, c, tints[pick(4)]);
        break;
      case 13:  // an ink mapped to another (no notification)
        if (s->paint && PAI_is_solid(s->paint)) {
          gFrom = pick(2) ? c : m;
          gTo = gFrom == c ? m : c;
          SOLID_map_inks(s->paint, &MapOne);
        }
        break;
      case 14:  // the slot's paint replaced
        PAI_handle_set_paint(s, make());
        break;
      case 15:  // the slot freed
        if (s->paint) {
          PAI_handle_unmark(s);
          ++freed;
        }
        break;
      case 16:  // another ink set current for a while
        PTB_set_current_set(PTB_current_set() == 1 ? 2 : 1);
        break;
      case 17:  // a slot taken out of the list by hand
        KLIST_remove(PTB_current()->ink_paints, s);
        PAI_handle_delete(&s);
        break;
      case 18:  // the slot moved to another set
        if (s->paint) {
          PAINT tmp{};
          tmp.flags = s->paint->flags;
          tmp.ink_set = static_cast<std::uint8_t>(PTB_current_set() == 1 ? 2 : 1);
          PAI_copy_state(s->paint, &tmp);
        }
        break;
      default:  // re-placing a listed handle: it is its own answer
        if (PTB_current_set() == 1) {
          PAINT_HANDLE* given = s;
          EXPECT_EQ(PTB_add_paint(nullptr, &given, 0), s);
        }
        break;
    }
  }
  EXPECT_GT(placed, 800);
  EXPECT_GT(reused, 100);
  EXPECT_GT(freed, 10);
}

// The placing rule tests the handle itself first: a listed handle is returned even when an
// equal paint stands after it (it is not deleted while the list still holds it).
TEST_F(PaintIndex, AListedHandleIsItsOwnAnswerBeforeAnEqualPaintAfterIt) {
  PAINT_HANDLE* a = SOLID_new_handle(c, 0.3);
  PAINT_HANDLE* given = a;
  ASSERT_EQ(PTB_add_paint(nullptr, &given, 0), a);
  PAINT_HANDLE* b = SOLID_new_handle(c, 0.6);
  given = b;
  ASSERT_EQ(PTB_add_paint(nullptr, &given, 0), b);
  SOLID_set_ink(b->paint, c, 0.3);  // now equal to a's paint, later in the list
  given = a;
  EXPECT_EQ(PTB_add_paint(nullptr, &given, 0), a);
  EXPECT_EQ(Slots(), (std::vector<PAINT_HANDLE*>{PTB_first_ink_paint(), a, b}));
  EXPECT_EQ(SOLID_tint_of(a->paint, c), 0.3);
  // A new paint equal to both finds the last one.
  PAINT_HANDLE* n = SOLID_new_handle(c, 0.3);
  EXPECT_EQ(PTB_add_paint(nullptr, &n, 0), b);
}

TEST_F(PaintIndex, DistinctPaintsAreRegisteredWithABoundedNumberOfComparisons) {
  constexpr int kCount = 4000;
  // Process colours, each in its own CMYK colour (steps of 1/20 differ in the signature), and
  // tints of one spot ink (their signatures are all 0).
  auto process = [&](int i) {
    PAINT* p = SOLID_new();
    SOLID_add_ink(p, c, (i % 20) / 20.0);
    SOLID_add_ink(p, m, ((i / 20) % 20) / 20.0);
    SOLID_add_ink(p, y, (i / 400) / 20.0);
    return PAI_handle_new(p);
  };
  auto spot = [&](int i) { return SOLID_new_handle(gold, (i + 1) / (kCount + 1.0)); };
  for (int mode : {0, 1}) {
    for (int kind = 0; kind < 2; ++kind) {
      DOC_reset_paint_table(doc);
      const long before = PTB_placing_comparisons();
      std::vector<PAINT_HANDLE*> first;
      for (int i = 0; i < kCount; ++i) {
        PAINT_HANDLE* h = kind == 0 ? process(i) : spot(i);
        first.push_back(PTB_add_paint(nullptr, &h, mode));
      }
      const long placing = PTB_placing_comparisons() - before;
      EXPECT_LE(placing, kCount / 10) << "mode " << mode << " kind " << kind;
      EXPECT_EQ(PTB_ink_paint_count(), kCount + (mode == 0 ? 1 : 0));
      // Each again: found, with one comparison each.
      const long again = PTB_placing_comparisons();
      for (int i = 0; i < kCount; ++i) {
        PAINT_HANDLE* h = kind == 0 ? process(i) : spot(i);
        ASSERT_EQ(PTB_add_paint(nullptr, &h, mode), first[static_cast<std::size_t>(i)]) << i;
      }
      EXPECT_LE(PTB_placing_comparisons() - again, 2L * kCount);
    }
  }
}

// The cached signature follows every change of the inks, also the ones without a change
// notification.
TEST_F(PaintIndex, TheCachedSignatureFollowsTheInks) {
  PAINT* p = SOLID_new();
  SOLID_add_ink(p, c, 0.5);
  EXPECT_EQ(SOLID_cmyk_signature(p), 101u << 24);
  SOLID_set_ink(p, c, 1.0);
  EXPECT_EQ(SOLID_cmyk_signature(p), 201u << 24);
  gFrom = c;
  gTo = m;
  SOLID_map_inks(p, &MapOne);
  EXPECT_EQ(SOLID_cmyk_signature(p), 201u << 16);
  PAINT* q = SOLID_new();
  SOLID_add_ink(q, m, 1.0);
  EXPECT_EQ(PAINT_equal(p, q), 1);
  EXPECT_EQ(SOLID_equality_key(p), SOLID_equality_key(q));
  PAI_delete(&p);
  PAI_delete(&q);
}

// The free slot is the first unused slot of the current set in list order, also after slots
// were freed in another order; find-or-assign answers the first equal paint of the set.
TEST_F(PaintIndex, FreeSlotsAndFindOrAssignFollowTheListOrder) {
  std::vector<PAINT_HANDLE*> slots;
  for (int i = 0; i < 6; ++i) {
    PAINT_HANDLE* h = SOLID_new_handle(c, 0.1 * (i + 1));
    slots.push_back(PTB_add_paint(&h));
  }
  ASSERT_EQ(Slots(), slots);
  PAI_handle_unmark(slots[4]);
  PAI_handle_unmark(slots[1]);
  PAINT_HANDLE* h = SOLID_new_handle(m, 0.5);
  EXPECT_EQ(PTB_assign_free_slot(h), slots[1]);
  EXPECT_EQ(SOLID_tint_of(slots[1]->paint, m), 0.5);
  h = SOLID_new_handle(m, 0.6);
  EXPECT_EQ(PTB_add_paint(&h), slots[4]);  // the other free slot, before a new one
  h = SOLID_new_handle(m, 0.7);
  PAINT_HANDLE* appended = PTB_assign_free_slot(h);  // none left: a new slot at the end
  EXPECT_EQ(appended, Slots().back());
  EXPECT_EQ(PTB_ink_paint_count(), 7);
  // A slot of another set is not free for this one.
  PAI_handle_unmark(slots[2]);
  PTB_set_current_set(2);
  h = SOLID_new_handle(y, 1.0);
  PAINT_HANDLE* other = PTB_assign_free_slot(h);
  EXPECT_EQ(other, Slots().back());
  EXPECT_EQ(other->paint->ink_set, 2);
  PTB_set_current_set(1);
  // Find-or-assign: the first equal paint of the current set, else a copy in a free slot.
  PAINT_HANDLE* probe = SOLID_new_handle(c, 0.4);
  EXPECT_EQ(PTB_find_or_assign(probe), slots[3]);
  PAINT_HANDLE* fresh = SOLID_new_handle(k, 0.3);
  EXPECT_EQ(PTB_find_or_assign(fresh), slots[2]);  // the freed slot of set 1
  EXPECT_EQ(SOLID_tint_of(slots[2]->paint, k), 0.3);
  PAI_handle_delete(&probe);
  PAI_handle_delete(&fresh);
}

// The indexed slot is the k-th slot of the current set, counted in list order, also when slots
// of another set stand between them: the missing ones are made free slots of the set first, so
// that the paint index a document stored is the slot's ordinal.
TEST_F(PaintIndex, AnIndexedSlotIsTheOrdinalOfTheCurrentSet) {
  PAINT_HANDLE* h = SOLID_new_handle(c, 0.5);
  PAINT_HANDLE* first = PTB_add_paint(&h);  // the new table's free slot, set 1
  PTB_set_current_set(2);
  for (int i = 0; i < 3; ++i) {
    h = SOLID_new_handle(m, 0.1 * (i + 1));
    PTB_assign_free_slot(h);  // three slots of set 2
  }
  PTB_set_current_set(1);
  ASSERT_EQ(PTB_ink_paint_count(), 4);
  h = SOLID_new_handle(y, 0.7);
  PAINT_HANDLE* third = PTB_assign_slot(h, 2);
  int ordinal = -1, k = 0;
  for (PAINT_HANDLE* s : Slots()) {
    if (s->paint->ink_set != 1) continue;
    if (s == third) ordinal = k;
    ++k;
  }
  EXPECT_EQ(ordinal, 2);
  EXPECT_EQ(third->paint->ink_set, 1);
  EXPECT_EQ(SOLID_tint_of(third->paint, y), 0.7);
  EXPECT_EQ(PTB_ink_paint_count(), 6);  // one free slot of set 1 before it
  h = SOLID_new_handle(k == 3 ? gold : silver, 1.0);
  EXPECT_EQ(PTB_assign_slot(h, 0), first);
}

namespace {
std::vector<PAINT_HANDLE*> g202;
void On202(void* change) { g202.push_back(static_cast<PAINT_HANDLE*>(static_cast<OBJ_CHANGE*>(change)->object)); }
}  // namespace

// A slot that takes a paint tells its users (message 202 with the slot), a new slot as a free
// one, whether or not the document was searched for them.
TEST_F(PaintIndex, ASlotTakingAPaintTellsItsUsersNewOrFree) {
  add_message_handler(202, &On202);
  g202.clear();
  PAINT_HANDLE* h = SOLID_new_handle(c, 0.5);
  PAINT_HANDLE* first = PTB_add_paint(&h);  // the table's free slot
  h = SOLID_new_handle(c, 0.6);
  PAINT_HANDLE* second = PTB_add_paint(&h);  // a new slot
  h = SOLID_new_handle(m, 0.6);
  PAINT_HANDLE* third = PTB_add_ink_paint(h);  // a new slot
  EXPECT_EQ(g202, (std::vector<PAINT_HANDLE*>{first, second, third}));
  EXPECT_EQ(SOLID_tint_of(second->paint, c), 0.6);
  EXPECT_EQ(SOLID_tint_of(third->paint, m), 0.6);
  remove_message_handler(202, &On202);
}

// The ink paints of the current table by their ink, and the test of a handle being one.
// The process paint of an ink: a new SOLID holding only that ink at full tint.
TEST_F(PaintIndex, TheProcessPaintOfAnInkIsItAtFullTint) {
  PAINT* p = INK_process_paint(gold);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(PAI_is_solid(p));
  EXPECT_EQ(SOLID_ink_count(p), 1);
  EXPECT_EQ(SOLID_tint_of(p, gold), 1.0);
  PAI_delete(&p);
}

TEST_F(PaintIndex, InkPaintsAreFoundByTheirInk) {
  PAINT_HANDLE* h = SOLID_new_handle(m, 1.0);
  PAINT_HANDLE* slot = PTB_add_ink_paint(h);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(PTB_find_ink_paint(m), slot);
  EXPECT_EQ(PTB_is_ink_paint(slot), 1);
  INK* other = INK_create(nullptr, "Not in the table");
  EXPECT_EQ(PTB_find_ink_paint(other), nullptr);
  PAINT_HANDLE* loose = SOLID_new_handle(m, 1.0);
  EXPECT_EQ(PTB_is_ink_paint(loose), 0);
  EXPECT_EQ(PTB_is_ink_paint(nullptr), 0);
  PAI_handle_delete(&loose);
  INK_free(&other);
}

// A new paint registered in the document takes a slot of the current table, marked used; an
// equal paint registered after it is given that slot. The ink entries of solid paints keep a
// private copy of an unregistered ink, or its registered form with the flag.
TEST_F(PaintIndex, NewPaintsAreRegisteredAndInkEntriesKeepTheirInks) {
  PAINT_HANDLE* slot = PAI_register_new(SOLID_new_handle(gold, 0.4));
  ASSERT_NE(slot, nullptr);
  const std::vector<PAINT_HANDLE*> slots = Slots();
  EXPECT_NE(std::find(slots.begin(), slots.end(), slot), slots.end());
  EXPECT_NE(slot->paint->flags & PAI_USED, 0u);
  EXPECT_EQ(PAI_register_new(SOLID_new_handle(gold, 0.4)), slot);
  EXPECT_EQ(Slots().size(), slots.size());

  SOLID_ENTRY* own = INKENTRY_new(silver, 0.25, 0);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own->ink, silver);
  EXPECT_STREQ(own->ink->name, "Silver");
  EXPECT_EQ(INK_is_registered(own->ink), 0);
  EXPECT_DOUBLE_EQ(own->tint, 0.25);
  SOLID_ENTRY* registered = INKENTRY_new(silver, 1.0, 1);
  EXPECT_EQ(INK_is_registered(registered->ink), 1);
  EXPECT_STREQ(registered->ink->name, "Silver");
  SOLID_ENTRY* process = INKENTRY_new(c, 0.5, 0);
  EXPECT_EQ(process->ink, c);
  for (SOLID_ENTRY** e : {&own, &registered, &process}) SOLID_entry_free(e);
}
