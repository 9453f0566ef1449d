// The current document's resets and the runaround's affected text objects.
#include "tools/curdoc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "containers/sgenlist.h"
#include "document/kmessage.h"
#include "document_test_util.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/klist.h"
#include "model/paint.h"
#include "tools/solid.h"
#include "model/layer.h"
#include "model/objbox.h"
#include "model/paintattr.h"
#include "model/pagobj.h"
#include "model/quor_docobj.h"
#include "tools/krnexit.h"
#include "tools/runaround.h"

namespace {

std::vector<void*> gHeard240;
void Heard240(void* o) { gHeard240.push_back(o); }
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
LWQ_FBox Box(OBJ* o) {
  LWQ_FBox b;
  BOX_get_bbox(&b, o);
  return b;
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
  const RA_TEXT_ENGINE engine{&IsText, &Kind, &Box};
  RA_set_text_engine(&engine);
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
  RA_set_text_engine(nullptr);
}
