// The current document's resets and the runaround's affected text objects.
#include "tools/curdoc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "compositing/micm.h"
#include "containers/sgenlist.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "document/kmessage.h"
#include "geometry/dispimg.h"
#include "geometry/rlbuffer.h"
#include "document_test_util.h"
#include "grs_test_util.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/klist.h"
#include "model/libobj.h"
#include "model/paint.h"
#include "tools/solid.h"
#include "model/layer.h"
#include "model/objbox.h"
#include "model/paintattr.h"
#include "model/pagobj.h"
#include "model/quor_docobj.h"
#include "tools/krnexit.h"
#include "tools/ptb.h"
#include "tools/runaround.h"
#include "tools/seprec.h"

namespace {

std::vector<void*> gHeard240;
void Heard240(void* o) { gHeard240.push_back(o); }
std::vector<void*> gHeard201;
void Heard201(void* o) { gHeard201.push_back(o); }
int g139 = 0;
void Heard139(void*) { ++g139; }

class CurrentDocument : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    add_message_handler(240, &Heard240);
    add_message_handler(139, &Heard139);
    gHeard240.clear();
    g139 = 0;
  }
  void TearDown() override {
    remove_message_handler(240, &Heard240);
    remove_message_handler(139, &Heard139);
    ::unsetenv("QUOR_LIB_NOFLUSH");
    KRN_set_proof_mode(0);
    DocumentTest::TearDown();
  }
};

}  // namespace

// A full reset of an unloaded document makes the CT definitions it shows give up their display
// images first, also one a holder outside the document keeps alive; a partial reset and the
// reset of a loaded document leave them.
TEST_F(CurrentDocument, AFullResetOfAnUnloadedDocumentDropsTheDisplayImagesFirst) {
  struct Case {
    int full;
    int loaded;
    bool dropped;
  };
  const Case cases[] = {{1, 0, true}, {0, 0, false}, {1, 1, false}, {0, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full * 10 + c.loaded);
    OBJ* def = CTDEF_new();
    OBJ* held = CTDEF_ref(def);  // outlives the document's contents
    const LWQ_TMatrix m;
    OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(doc)), CTOBJ_new(&m, def));
    (void)DISP_get_image(def);
    ASSERT_NE(DISP_entry(def), nullptr);
    DOC_set_loaded(doc, c.loaded);
    ASSERT_EQ(DOC_reset_current(doc, c.full), 1);
    DOC_set_loaded(doc, 0);
    EXPECT_EQ(DISP_entry(def) == nullptr, c.dropped);
    DISP_forget(def);
    CTDEF_release(&held);
  }
}

// The job reset is full for a document not marked loaded (the save options back at their
// defaults) and partial for a loaded one (they stay).
TEST_F(CurrentDocument, TheJobResetOfALoadedDocumentIsPartial) {
  for (const int loaded : {1, 0}) {
    SCOPED_TRACE(loaded);
    int one = 1;
    IO_set_save_option("QUOR_SAVE_SELECTION", kIO_Integer, &one);
    ASSERT_EQ(IO_get_save_selection(), 1);
    OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(doc)), CNTOBJ_new_rectangle(0, 0, 5, 5));
    DOC_set_loaded(doc, loaded);
    IO_reset_job();
    DOC_set_loaded(doc, 0);
    EXPECT_EQ(PAGE_current_layer(DOC_get_current_page(doc))->first_child, nullptr);
    EXPECT_EQ(IO_get_save_selection(), loaded ? 1 : 0);
  }
}

// A reset empties the document, keeps its page size and first page current; the second reset
// of an unloaded document reuses the spare group (message 240 to it) instead of making another.
TEST_F(CurrentDocument, ResetsEmptyTheDocumentAndReuseTheSpareGroup) {
  DOC_set_page_size(doc, 210, 297);
  OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(doc)), CNTOBJ_new_rectangle(0, 0, 5, 5));
  ASSERT_EQ(DOC_reset_current(doc, 1), 1);
  OBJ* spare = DOC_spare_group();
  ASSERT_NE(spare, nullptr);
  EXPECT_EQ(PAGE_current_layer(DOC_get_current_page(doc))->first_child, nullptr);
  EXPECT_EQ(DOC_get_current_page(doc), doc->first_child);
  double h = 0, v = 0;
  DOC_get_page_size(doc, &h, &v);
  EXPECT_DOUBLE_EQ(h, 210);
  EXPECT_DOUBLE_EQ(v, 297);
  EXPECT_GE(g139, 1);
  const std::size_t before = gHeard240.size();
  ASSERT_EQ(DOC_reset_current(doc, 0), 1);
  EXPECT_EQ(DOC_spare_group(), spare);
  ASSERT_EQ(gHeard240.size(), before + 1);
  EXPECT_EQ(gHeard240.back(), spare);
  const LWQ_FBox box = DOC_current_page_box();
  EXPECT_FLOAT_EQ(box.xmax, static_cast<float>(PAGE_of(doc->first_child)->hsize));
  EXPECT_FLOAT_EQ(box.xmin, 0);
}

// The reset's messages of the spare group (240) and of the document (201) are sent whatever the
// message switch says: a reset with messages switched off is heard all the same.
TEST_F(CurrentDocument, TheResetMessagesAreSentWithMessagesSwitchedOff) {
  add_message_handler(201, &Heard201);
  ASSERT_EQ(DOC_reset_current(doc, 1), 1);  // makes the spare group
  OBJ* spare = DOC_spare_group();
  ASSERT_NE(spare, nullptr);
  gHeard201.clear();
  gHeard240.clear();
  const int was = set_messages_enabled(0);
  const int reset = DOC_reset_current(doc, 1);
  set_messages_enabled(was);
  ASSERT_EQ(reset, 1);
  EXPECT_EQ(gHeard240, std::vector<void*>{spare});
  EXPECT_EQ(gHeard201, std::vector<void*>{doc});
  remove_message_handler(201, &Heard201);
}

// A non-full reset in print mode flushes the library tables unless QUOR_LIB_NOFLUSH is "1"; in
// proof mode it never does.
TEST_F(CurrentDocument, LibraryTablesFlushOnlyInPrintModeWithoutNoFlush) {
  struct Case {
    int proof;
    const char* noflush;
    int flushed;
  };
  for (const Case& c : {Case{0, nullptr, 1}, Case{0, "1", 0}, Case{0, "0", 1}, Case{1, nullptr, 0}}) {
    KRN_set_proof_mode(c.proof);
    if (c.noflush)
      ::setenv("QUOR_LIB_NOFLUSH", c.noflush, 1);
    else
      ::unsetenv("QUOR_LIB_NOFLUSH");
    const int before = DOC_library_flush_count();
    ASSERT_EQ(DOC_reset_current(doc, 0), 1);
    EXPECT_EQ(DOC_library_flush_count() - before, c.flushed) << c.proof << " " << (c.noflush ? c.noflush : "-");
    // A full reset never flushes.
    const int full = DOC_library_flush_count();
    ASSERT_EQ(DOC_reset_current(doc, 1), 1);
    EXPECT_EQ(DOC_library_flush_count(), full);
  }
}

namespace {

// Whether a definition is still a member of the document's definition group.
bool Member(OBJ* doc, OBJ* definition) {
  for (OBJ* c = LIBDEF_document_container(doc) ? LIBDEF_document_container(doc)->first_child : nullptr; c; c = c->next)
    if (c == definition) return true;
  return false;
}

}  // namespace

// What a reset does with the definitions nothing references: the definition tables (forms) go
// with every reset of an unloaded document; the library lists go with a full one, only their
// temporary definitions with a flush, none without a flush; a loaded document keeps them all.
TEST_F(CurrentDocument, ResetsKeepOrDropTheDefinitionTablesAndLibraryLists) {
  struct Case {
    int full, loaded, proof;
    const char* noflush;
    bool form, keyed, temporary;  // kept
  };
  const Case cases[] = {
      {0, 0, 0, "1", false, true, true},      {0, 0, 1, nullptr, false, true, true},
      {0, 0, 0, nullptr, false, true, false}, {1, 0, 0, "1", false, false, false},
      {1, 1, 0, nullptr, true, true, true},   {0, 1, 0, nullptr, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.full) + std::to_string(c.loaded) + std::to_string(c.proof) +
                 (c.noflush ? c.noflush : "-"));
    KRN_set_proof_mode(c.proof);
    if (c.noflush)
      ::setenv("QUOR_LIB_NOFLUSH", c.noflush, 1);
    else
      ::unsetenv("QUOR_LIB_NOFLUSH");
    OBJ* form = FORMDEF_new(COMBI_new());
    LIBDEF_insert(form);
    OBJ* keyed = LIBDEF_new_keyed(CNTOBJ_new_rectangle(0, 0, 1, 1), 3, 4);
    LIBDEF_insert(keyed);
    OBJ* temporary = LIBDEF_new_keyed(CNTOBJ_new_rectangle(0, 0, 1, 1), 5, 6);
    LIBDEF_of(temporary)->def_flags |= 2;
    LIBDEF_insert(temporary);
    ASSERT_TRUE(Member(doc, form) && Member(doc, keyed) && Member(doc, temporary));
    DOC_set_loaded(doc, c.loaded);
    ASSERT_EQ(DOC_reset_current(doc, c.full), 1);
    DOC_set_loaded(doc, 0);
    EXPECT_EQ(Member(doc, form), c.form);
    EXPECT_EQ(Member(doc, keyed), c.keyed);
    EXPECT_EQ(Member(doc, temporary), c.temporary);
    // A full reset of the unloaded document clears what is left for the next case.
    KRN_set_proof_mode(0);
    ASSERT_EQ(DOC_reset_current(doc, 1), 1);
    ASSERT_FALSE(Member(doc, form) || Member(doc, keyed) || Member(doc, temporary));
  }
}

// The renderer's tables of the records it saw go with a reset of an unloaded document, also
// those of a record that outlives the reset (an ink); a loaded document's reset keeps them.
TEST_F(CurrentDocument, AResetOfAnUnloadedDocumentDropsTheRenderersRecordTables) {
  INK* made = INK_create(nullptr, "Spot M");
  INK* ink = INKDB_register(&made);
  INKDB_for_process_inks(nullptr);
  SEP_rebuild();
  const int mode = SEP_get_mode();
  MICM_init();
  for (const int loaded : {1, 0}) {
    SCOPED_TRACE(loaded);
    const int slot = MICM_open_slot(mode, SEP_list(mode));
    ASSERT_GE(slot, 0);
    LINEBUF* tint = nullptr;
    const Compo_TInkSet* inks = nullptr;
    ASSERT_TRUE(MICM_tint_table(ink, slot, &tint, &inks, nullptr, nullptr, nullptr, nullptr));
    MICM_close_slot(slot);
    ASSERT_NE(MICM_cached_separations(ink, mode), nullptr);
    DOC_set_loaded(doc, loaded);
    ::setenv("QUOR_LIB_NOFLUSH", "1", 1);
    ASSERT_EQ(DOC_reset_current(doc, 0), 1);
    DOC_set_loaded(doc, 0);
    EXPECT_EQ(MICM_cached_separations(ink, mode) != nullptr, loaded == 1);
  }
  MICM_reset();
}

TEST_F(CurrentDocument, ThePageFlagIsTheCurrentPagesValueTwo) {
  DOC_set_page_flag(1);
  EXPECT_EQ(PAGE_of(DOC_get_current_page(doc))->page_flags & 2u, 2u);
  DOC_set_page_flag(0);
  EXPECT_EQ(PAGE_of(DOC_get_current_page(doc))->page_flags & 2u, 0u);
}

// Message 174 after a page switch keeps the page switched to; a reset makes the first page
// current again.
TEST_F(CurrentDocument, APageSwitchKeepsItsPageAndAResetReturnsToTheFirst) {
  ASSERT_EQ(DOC_reset_current(doc, 1), 1);
  OBJ* second = PAGE_new(1);
  OBJ_insert_last(doc, second);
  DOC_set_current_page(doc, second);
  EXPECT_EQ(DOC_get_current_page(doc), second);
  send_message(174);
  EXPECT_EQ(DOC_get_current_page(doc), second);
  ASSERT_EQ(DOC_reset_current(doc, 1), 1);
  EXPECT_EQ(DOC_get_current_page(doc), doc->first_child);
}

namespace {

// Whether any active ink carries the page mark "used".
bool AnyInkUsed() {
  for (int i = 0; i < INKDB_count(); ++i)
    if (INKDB_get(i)->colour_flags & INK_USED) return true;
  return false;
}

OBJ* RedRectangle(OBJ* page, INK* ink) {
  OBJ* r = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(r, SolidFill(ink, 1.0));
  OBJ_insert_last(PAGE_current_layer(page), r);
  return r;
}

}  // namespace

// Every reset leaves the emptied document and its first page marked for conversion, the first
// page's ink marks refreshed (no ink used on the empty page) and the change counters at 0.
TEST_F(CurrentDocument, AResetMarksTheDocumentRefreshesItsInksAndItsChangeCounters) {
  struct Case {
    int full, loaded;
  };
  INK* made = INK_create(nullptr, "Spot R");
  INK* ink = INKDB_register(&made);
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
    ASSERT_EQ(DOC_reset_current(doc, 1), 1);
    if (!(ink->state & INK_ACTIVE)) INKDB_activate(ink);
    OBJ_mark_for_conversion(doc, 0);
    OBJ* r = RedRectangle(doc->first_child, ink);
    INKDB_invalidate_page_marks();
    INKDB_update_page_marks();
    ASSERT_TRUE(ink->colour_flags & INK_USED);
    OBJ_report_change(r, 3);
    OBJ_report_change(r, OBJ_LEVEL_STRUCTURE);
    EXPECT_GE(OBJ_change_counters().redraw, 1);
    EXPECT_GE(OBJ_change_counters().structure, 1);
    DOC_set_loaded(doc, c.loaded);
    ASSERT_EQ(DOC_reset_current(doc, c.full), 1);
    DOC_set_loaded(doc, 0);
    const std::string label = std::to_string(c.full) + " " + std::to_string(c.loaded);
    EXPECT_TRUE(OBJ_is_marked_for_conversion(doc)) << label;
    ASSERT_NE(doc->first_child, nullptr);
    EXPECT_TRUE(OBJ_is_marked_for_conversion(doc->first_child)) << label;
    EXPECT_FALSE(AnyInkUsed()) << label;
    const OBJ_CHANGE_COUNTERS n = OBJ_change_counters();
    EXPECT_EQ(n.structure + n.content + n.redraw, 0) << label;
  }
}

namespace {

// Every message sent while installed, by number, with what it is about as the scene names it.
struct Heard {
  int number;
  std::string about;
  bool operator==(const Heard&) const = default;
};
std::vector<Heard> gHeardAll;
std::vector<PAINT_HANDLE*> gSlots;

std::string About(int number, void* argument) {
  auto slot = [](const void* h) -> std::string {
    for (size_t i = 0; i < gSlots.size(); ++i)
      if (gSlots[i] == h) return "slot " + std::to_string(i);
    return "";
  };
  if (number == 202) {
    const OBJ_CHANGE* change = static_cast<OBJ_CHANGE*>(argument);
    return slot(change->object) + " level " + std::to_string(change->level);
  }
  if (number == 199 && argument && OBJ_is_paint(argument))
    return "paint of " + slot(static_cast<PAINT*>(argument)->owner);
  if (number == 200 && argument) return std::string("ink ") + static_cast<INK*>(argument)->name;
  if (number == 198 && argument) {
    const KREC* r = static_cast<const KREC*>(argument);
    return slot(argument) + " class " + std::to_string(r->cls ? r->cls->id : 0) + " kind " +
           std::to_string(r->cls ? r->cls->kind : 0);
  }
  return slot(argument);
}
template <int N>
void HeardAny(void* argument) {
  gHeardAll.push_back({N, About(N, argument)});
}
template <int... N>
constexpr std::array<MSG_handler, sizeof...(N)> AllHandlers(std::integer_sequence<int, N...>) {
  return {&HeardAny<N>...};
}
const std::array<MSG_handler, kMSG_Count> kAllHandlers = AllHandlers(std::make_integer_sequence<int, kMSG_Count>());

std::string InksOf(PAINT* p) {
  std::string out;
  for (int i = 0; SOLID_ENTRY* e = SOLID_entry(p, i); ++i) out += std::string(e->ink->name) + " ";
  return out;
}

// What a drop of the unused inks followed by the reset of the paint table leaves and says.
struct Dropped {
  std::vector<Heard> heard;
  std::vector<std::string> active;  // the ink table's active inks, sorted
  std::string outside;              // the inks of a copy of slot 0 held outside the document
  bool outsideMother = true;
  std::string kept;  // the inks of the slot the reset keeps
};

}  // namespace

// A full reset drops the inks nothing paints with right before it deletes the paint table: the
// paints it deletes are left as they are, while the ink table, the paints that stay, the copies
// held outside the document and every message about them come out as when the inks were taken
// out of every paint first.
TEST_F(CurrentDocument, TheUnusedInksGoWithoutEditingThePaintsTheResetDeletes) {
  const char* const kSpot = "Spot Gold";
  auto run = [&](int resetFollows) {
    Dropped d;
    DOC_reset_paint_table(doc);  // both runs begin with the table a reset leaves
    INK* c = INKDB_process_ink("C");
    INK* m = INKDB_process_ink("M");
    INK* y = INKDB_process_ink("Y");
    INK* k = INKDB_process_ink("K");
    for (INK* i : {c, m, y, k})
      if (!(i->state & INK_ACTIVE)) INKDB_activate(i);
    INK* made = INK_create(nullptr, kSpot);
    INK* gold = INKDB_register(&made);
    if (!(gold->state & INK_ACTIVE)) INKDB_activate(gold);
    // Three paints of the table, one of them kept by the reset; the document paints with none.
    const std::vector<std::vector<std::pair<INK*, double>>> colours = {
        {{c, 0.5}, {m, 0.2}}, {{y, 0.3}, {k, 1.0}, {gold, 0.4}}, {{c, 1.0}, {gold, 0.1}}};
    gSlots.clear();
    for (const auto& colour : colours) {
      PAINT_HANDLE* h = PAI_new_solid_handle();
      for (const auto& [ink, tint] : colour) SOLID_add_ink(h->paint, ink, tint);
      gSlots.push_back(IO_register_paint(&h));
    }
    PAINT_HANDLE* outside = PAI_handle_copy(gSlots[0]);
    outside->paint->mother = gSlots[0];
    PTB_keep_marked_on_reset();
    gSlots[2]->paint->flags |= PAI_REFERENCED;
    gHeardAll.clear();
    for (int n = 0; n < kMSG_Count; ++n) add_message_handler(n, kAllHandlers[size_t(n)]);
    IO_drop_unused_inks(doc, resetFollows);
    DOC_reset_paint_table(doc);
    for (int n = 0; n < kMSG_Count; ++n) remove_message_handler(n, kAllHandlers[size_t(n)]);
    d.heard = gHeardAll;
    KLIST_ITER it;
    void* r = nullptr;
    INKDB_iter_inks(&it);
    while (KLIST_iter_next(&it, &r)) d.active.push_back(static_cast<INK*>(r)->name);
    std::sort(d.active.begin(), d.active.end());
    d.outside = InksOf(outside->paint);
    d.outsideMother = outside->paint->mother != nullptr;
    d.kept = InksOf(gSlots[2]->paint);
    PAI_handle_delete(&outside);
    return d;
  };
  const Dropped before = run(0);  // every paint of the table edited first
  const Dropped skipped = run(1);
  EXPECT_EQ(skipped.active, before.active);
  EXPECT_EQ(std::count(before.active.begin(), before.active.end(), std::string(kSpot)), 0);
  EXPECT_EQ(skipped.outside, "C M ");
  EXPECT_EQ(before.outside, skipped.outside);
  EXPECT_FALSE(skipped.outsideMother);
  EXPECT_FALSE(before.outsideMother);
  EXPECT_EQ(skipped.kept, "");  // the kept paint lost its unused inks
  EXPECT_EQ(before.kept, skipped.kept);
  // The same messages, but those about the deleted paints' edits.
  auto aboutDeletedEdit = [](const Heard& h) {
    return (h.number == 202 || h.number == 199) &&
           (h.about.find("slot 0") != std::string::npos || h.about.find("slot 1") != std::string::npos);
  };
  std::vector<Heard> expected;
  int editsOfDeleted = 0;
  for (const Heard& h : before.heard) {
    if (aboutDeletedEdit(h))
      ++editsOfDeleted;
    else
      expected.push_back(h);
  }
  EXPECT_GT(editsOfDeleted, 0);
  EXPECT_EQ(std::count_if(skipped.heard.begin(), skipped.heard.end(), aboutDeletedEdit), 0);
  auto text = [](const std::vector<Heard>& heard) {
    std::vector<std::string> out;
    for (const Heard& h : heard) out.push_back(std::to_string(h.number) + " " + h.about);
    return out;
  };
  EXPECT_EQ(text(skipped.heard), text(expected));
  // The slot that stays heard of each ink it lost, as before.
  EXPECT_GE(std::count(skipped.heard.begin(), skipped.heard.end(), Heard{202, "slot 2 level 254"}), 2);
}

// The made document is marked for conversion and current; a second call gives it back.
TEST_F(CurrentDocument, TheCreatedDocumentIsMarkedForConversion) {
  KRN_set_current_document(nullptr);
  OBJ* made = DOC_create_current();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(KRN_current_document(), made);
  EXPECT_EQ(DOC_create_current(), made);
  EXPECT_TRUE(OBJ_is_marked_for_conversion(made));
  EXPECT_TRUE(OBJ_is_marked_for_conversion(made->first_child));
  EXPECT_EQ(DOC_get_current_page(made), made->first_child);
  // The mark goes over a whole subtree and off again.
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, CNTOBJ_new_rectangle(0, 0, 1, 1));
  OBJ_mark_for_conversion(group, 1);
  EXPECT_TRUE(OBJ_is_marked_for_conversion(group->first_child));
  OBJ_mark_for_conversion(group, 0);
  EXPECT_FALSE(OBJ_is_marked_for_conversion(group));
  EXPECT_FALSE(OBJ_is_marked_for_conversion(group->first_child));
  OBJ_delete(&group);
  KRN_set_current_document(doc);
  DOC_delete(&made);
}

// Message 174 refreshes the ink marks of the current page: a switch to a page painting with an
// ink marks it used, the switch back to the empty first page clears it.
TEST_F(CurrentDocument, APageSwitchRefreshesTheInkMarksOfTheNewPage) {
  ASSERT_EQ(DOC_reset_current(doc, 1), 1);
  INK* made = INK_create(nullptr, "Spot P");
  INK* ink = INKDB_register(&made);
  OBJ* second = PAGE_new(1);
  OBJ_insert_last(doc, second);
  RedRectangle(second, ink);
  DOC_set_current_page(doc, second);
  EXPECT_EQ(DOC_get_current_page(doc), second);
  EXPECT_TRUE(ink->colour_flags & INK_USED);
  DOC_set_current_page(doc, doc->first_child);
  EXPECT_FALSE(ink->colour_flags & INK_USED);
}

// The objects of the current page that pass a test (not below a match); the equal record of a
// kernel list: the record itself when it is there, else the first equal one.
TEST_F(CurrentDocument, CollectedObjectsAndEqualRecordsOfAList) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, CNTOBJ_new_rectangle(0, 0, 1, 1));
  OBJ_insert_last(layer, group);
  OBJ* box = CNTOBJ_new_rectangle(2, 0, 1, 1);
  OBJ_insert_last(layer, box);
  SGL* list = DOC_collect_on_current_page([](OBJ* o) { return OBJ_is_cntobj(o) || OBJ_is_combi(o) ? 1 : 0; });
  EXPECT_EQ(SGL_objects(list), (std::vector<OBJ*>{group, box}));
  SGL_free_ptrlist(&list);

  INK* made = INK_create(nullptr, "Spot E");
  INK* ink = INKDB_register(&made);
  KLIST* paints = KLIST_new();
  PAINT_HANDLE* a = SOLID_new_handle(ink, 0.5);
  PAINT_HANDLE* b = SOLID_new_handle(ink, 0.25);
  PAINT_HANDLE* same_as_a = SOLID_new_handle(ink, 0.5);
  KLIST_append(paints, a);
  KLIST_append(paints, b);
  EXPECT_EQ(KLIST_find_equal(paints, b), b);
  EXPECT_EQ(KLIST_find_equal(paints, same_as_a), a);
  PAINT_HANDLE* other = SOLID_new_handle(ink, 0.75);
  EXPECT_EQ(KLIST_find_equal(paints, other), nullptr);
  EXPECT_EQ(KLIST_find_equal(nullptr, a), nullptr);
  KLIST_remove(paints, a);
  KLIST_remove(paints, b);
  KLIST_free(&paints);
  for (PAINT_HANDLE* h : {a, b, same_as_a, other}) PAI_handle_delete(&h);
}

namespace {

// The text engine's objects stand in here as groups named "text" (the text engine installs its
// own test); their box is their own.
int IsText(OBJ* o) { return OBJ_get_name(o) && std::string(OBJ_get_name(o)) == "text"; }
int Kind(OBJ*) { return 0; }
void Placement(OBJ*, float m[6], float origin[2]) {
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  std::copy(identity, identity + 6, m);
  origin[0] = origin[1] = 0;
}
void Extent(OBJ* o, float box[4]) {
  LWQ_FBox b;
  BOX_get_bbox(&b, o);
  box[0] = b.xmin;
  box[1] = b.ymin;
  box[2] = b.xmax;
  box[3] = b.ymax;
}

OBJ* Text(OBJ* parent, double x) {
  OBJ* t = COMBI_new();
  OBJ_set_name(t, "text");
  OBJ_insert_last(t, CNTOBJ_new_rectangle(x, 0, 10, 10));
  OBJ_insert_last(parent, t);
  return t;
}

OBJ* Runaround(OBJ* parent, double x, int kind, double distance) {
  OBJ* r = CNTOBJ_new_rectangle(x, 0, 10, 10);
  ATTR* a = RUNAROUND_new();
  reinterpret_cast<RUNAROUND*>(a)->Type = kind;
  reinterpret_cast<RUNAROUND*>(a)->Distance = distance;
  OBJ_append_attribute(r, a);
  OBJ_insert_last(parent, r);
  return r;
}

std::vector<OBJ*> Items(SGL* list) { return SGL_objects(list); }

}  // namespace

// Kind 1 affects all the text of its scope, kind 2 only text within its distance; an object
// without runaround descendants yields none, and the search for a scope stops at a layer.
TEST_F(CurrentDocument, RunaroundAffectsTheTextOfItsScope) {
  TXE_ENGINE engine{};
  engine.is_text_engine_object = &IsText;
  engine.kind = &Kind;
  engine.placement = &Placement;
  engine.extent = &Extent;
  TXE_set_engine(&engine);
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  OBJ* group = COMBI_new();
  OBJ_insert_last(layer, group);
  OBJ* near = Text(group, 20);  // 5 from the runaround at 0..10 +5
  OBJ* far = Text(group, 100);
  OBJ* plain = CNTOBJ_new_rectangle(200, 0, 5, 5);
  OBJ_insert_last(group, plain);
  struct Case {
    int kind;
    double distance;
    std::vector<OBJ*> affected;
  };
  for (const Case& c : {Case{1, 0, {near, far}}, Case{2, 12, {near}}, Case{2, 4, {}}}) {
    OBJ* r = Runaround(group, 5, c.kind, c.distance);
    SGL* list = RA_affected(r);
    EXPECT_EQ(list ? Items(list) : std::vector<OBJ*>{}, c.affected) << c.kind << " " << c.distance;
    if (!c.affected.empty()) {
      EXPECT_NE(list, nullptr);
    }
    SGL_free_ptrlist(&list);
    OBJ_unlink(r);
    OBJ_delete(&r);
  }
  EXPECT_EQ(RA_affected(plain), nullptr);
  // A runaround in a layer of its own: the layer ends the search.
  OBJ* other = LAYER_new();
  OBJ_insert_last(DOC_get_current_page(doc), other);
  OBJ* lone = Runaround(other, 0, 1, 0);
  EXPECT_EQ(RA_affected(lone), nullptr);
  TXE_set_engine(nullptr);
}

namespace {

// The records released, by class id, as the one-by-one listener and the batch form hear them.
std::vector<std::uint32_t> gReleasedClasses;
std::size_t gLargestBatch = 0;
void HeardReleaseOneByOne(void* record) { gReleasedClasses.push_back(KREC_class(record)->id); }
void HeardReleaseInBatches(void* record) { gReleasedClasses.push_back(KREC_class(record)->id); }
void HeardBatch(const KREC_RELEASED* records, std::size_t count) {
  gLargestBatch = std::max(gLargestBatch, count);
  for (std::size_t i = 0; i < count; ++i) gReleasedClasses.push_back(records[i].cls->id);
}

// What the listeners of the released records hold after a reset, and what they heard.
struct AfterReset {
  std::vector<std::uint32_t> released;  // class ids, sorted
  std::vector<int> heard;               // every other message, in order
  int micm = 0;
  bool outsideTables = false;  // the renderer's tables of a paint held outside the document
  bool outsideMother = true;
  std::size_t pending = 1;
};

}  // namespace

// A full reset and the closing of a document announce the records that go, the tree and the
// table's paints, to the listeners together instead of one by one: what every listener keeps
// afterwards (the renderer's tables, the copies held outside the document), the records announced and every other
// message come out as when each record was announced alone, also while a listener of every message makes the batches
// small.
TEST_F(CurrentDocument, TheResetAnnouncesTheOldJobsRecordsTogetherAndEveryListenerKeepsTheSame) {
  enum Way { kOneByOne, kBatchesWithEveryListener, kBatches };
  auto run = [&](Way way, bool close) {
    AfterReset a;
    EXPECT_EQ(DOC_reset_current(doc, 1), 1);  // every run begins after a reset (the spare group made)
    INKDB_for_process_inks(nullptr);
    SEP_rebuild();
    const int mode = SEP_get_mode();
    MICM_reset();
    const int slot = MICM_open_slot(mode, SEP_list(mode));
    EXPECT_EQ(slot, 0);
    // Forty paths in their own colours, a group of five more, all painted through copies of
    // their slots; a copy of slot 0 and a path held outside the document.
    OBJ* other = close ? DOC_new(1) : nullptr;
    OBJ* layer = PAGE_current_layer(DOC_get_current_page(close ? other : doc));
    OBJ* group = COMBI_new();
    OBJ_insert_last(layer, group);
    std::vector<PAINT_HANDLE*> slots;
    for (int i = 0; i < 45; ++i) {
      PAINT_HANDLE* h = PAI_new_solid_handle();
      SOLID_add_ink(h->paint, INKDB_process_ink(i % 2 ? "C" : "M"), 0.01 * (i + 1));
      SOLID_add_ink(h->paint, INKDB_process_ink("K"), 0.5);
      PAINT_HANDLE* slotHandle = IO_register_paint(&h);
      slots.push_back(slotHandle);
      PAINT_HANDLE* fill = PAI_handle_copy(slotHandle);
      fill->paint->mother = slotHandle;
      OBJ* path = CNTOBJ_new_rectangle(i, i, 10, 10);
      OBJ_append_attribute(path, FILLPAINT_new_with(fill));
      OBJ_insert_last(i < 40 ? layer : group, path);
      EXPECT_TRUE(MICM_tint_table(fill->paint, slot, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    }
    PAINT_HANDLE* outside = PAI_handle_copy(slots[0]);
    outside->paint->mother = slots[0];
    EXPECT_TRUE(MICM_tint_table(outside->paint, slot, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    gReleasedClasses.clear();
    gHeardAll.clear();
    gLargestBatch = 0;
    MSG_handler listener = way == kOneByOne ? &HeardReleaseOneByOne : &HeardReleaseInBatches;
    if (way != kOneByOne) KREC_set_release_batch_form(listener, &HeardBatch);
    add_message_handler(198, listener);
    if (way != kBatches)
      for (int n = 0; n < kMSG_Count; ++n)
        if (n != 198) add_message_handler(n, kAllHandlers[size_t(n)]);
    if (close) {
      DOC_delete(&other);
    } else {
      EXPECT_EQ(DOC_reset_current(doc, 1), 1);
    }
    if (way != kBatches)
      for (int n = 0; n < kMSG_Count; ++n)
        if (n != 198) remove_message_handler(n, kAllHandlers[size_t(n)]);
    remove_message_handler(198, listener);
    a.pending = KREC_release_batch_pending();
    a.released = gReleasedClasses;
    std::sort(a.released.begin(), a.released.end());
    for (const Heard& h : gHeardAll) a.heard.push_back(h.number);
    a.micm = MICM_cache_count();
    a.outsideTables = MICM_cached_separations(outside->paint, mode) != nullptr;
    a.outsideMother = outside->paint->mother != nullptr;
    PAI_handle_delete(&outside);
    MICM_reset();
    if (way == kBatches) {
      EXPECT_GE(gLargestBatch, 45u * 4);  // the tree's records in one batch
    }
    return a;
  };
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "reset");
    const AfterReset one = run(kOneByOne, close);
    const AfterReset every = run(kBatchesWithEveryListener, close);
    const AfterReset batches = run(kBatches, close);
    EXPECT_GE(one.released.size(), 45u * 4);  // paths, attributes, handles, paints
    // The reset forgets the renderer's tables and the table's paints; closing another document
    // leaves the current one's table and the outside copy's tables alone.
    EXPECT_EQ(one.outsideTables, close);
    EXPECT_EQ(one.outsideMother, close);
    EXPECT_EQ(one.micm, close ? 1 : 0);
    for (const AfterReset* b : {&every, &batches}) {
      EXPECT_EQ(b->released, one.released);
      EXPECT_EQ(b->micm, one.micm);
      EXPECT_EQ(b->outsideTables, one.outsideTables);
      EXPECT_EQ(b->outsideMother, one.outsideMother);
      EXPECT_EQ(b->pending, 0u);
    }
    EXPECT_EQ(every.heard, one.heard);
  }
}

// The reset takes the conversion mark off what outlives it (a kept group and its contents, taken
// out whole) and sets it again over the document and its new page.
TEST_F(CurrentDocument, TheResetTakesTheConversionMarkOffWhatOutlivesIt) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(doc));
  OBJ* kept = COMBI_new();
  OBJ* inside = CNTOBJ_new_rectangle(0, 0, 4, 4);
  OBJ_insert_last(kept, inside);
  OBJ_insert_last(layer, kept);
  OBJ_insert_last(layer, CNTOBJ_new_rectangle(5, 5, 4, 4));
  kept->flags |= OBJ_KEPT;
  OBJ_mark_for_conversion(doc, 1);
  ASSERT_TRUE(OBJ_is_marked_for_conversion(inside));
  ASSERT_EQ(DOC_reset_current(doc, 1), 1);
  EXPECT_EQ(kept->parent, nullptr);
  EXPECT_EQ(inside->parent, kept);
  EXPECT_FALSE(OBJ_is_marked_for_conversion(kept));
  EXPECT_FALSE(OBJ_is_marked_for_conversion(inside));
  EXPECT_TRUE(OBJ_is_marked_for_conversion(doc));
  EXPECT_TRUE(OBJ_is_marked_for_conversion(DOC_get_current_page(doc)));
  kept->flags &= ~OBJ_KEPT;
  OBJ_delete(&kept);
}
