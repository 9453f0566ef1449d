// Selection states and the proof-window module: the states over subtrees, the cached lists,
// the reports and messages, the invariant check of the memory report; the module's binding.
#include "tools/selection.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compositing/compo.h"
#include "compositing/dbtrafo.h"
#include "containers/sgenlist.h"
#include "document/grswrite.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "document/kmessage.h"
#include "document_test_util.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/inkdb.h"
#include "model/layer.h"
#include "model/quor_docobj.h"
#include "proofwin_test_util.h"
#include "reuse/reuse_msg.h"
#include "tools/cnthit.h"
#include "tools/contour.h"
#include "tools/krnexit.h"
#include "tools/objtools.h"
#include "tools/proofwin.h"
#include "tools/seprec.h"
#include "vuro/vuro_module.h"

namespace {

std::vector<int> gMessages;
std::vector<std::string> gErrors;
std::vector<std::string> gHooks;
void Heard120(void*) { gMessages.push_back(120); }
void Heard121(void*) { gMessages.push_back(121); }
void Heard101(void*) { gMessages.push_back(101); }
void Heard210(void*) { gMessages.push_back(210); }
void ObjectHook(OBJ*) { gHooks.push_back("object"); }
void ListHook(SGL* list) { gHooks.push_back("list:" + std::to_string(SGL_count(list))); }
void Error(const char* key, int expected) { gErrors.push_back(std::string(key) + ":" + std::to_string(expected)); }

int State(const OBJ* o) { return static_cast<int>((o->flags & OBJ_SELECTION_A) >> 11); }
int Points(const OBJ* o) { return static_cast<int>((o->flags & OBJ_SELECTION_B) >> 13); }

class Selection : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    SEL_init();
    SEL_reset_for_tests();
    SEL_set_hooks(&ObjectHook, &ListHook);
    SEL_set_error_callback(&Error);
    for (auto [n, f] :
         {std::pair<int, MSG_handler>{120, &Heard120}, {121, &Heard121}, {101, &Heard101}, {210, &Heard210}})
      add_message_handler(n, f);
    gMessages.clear();
    gErrors.clear();
    gHooks.clear();
    // A group of two rectangles on the current layer of the document.
    group = COMBI_new();
    a = CNTOBJ_new_rectangle(0, 0, 1, 1);
    b = CNTOBJ_new_rectangle(2, 0, 1, 1);
    OBJ_insert_last(group, a);
    OBJ_insert_last(group, b);
    OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(doc)), group);
    OBJ_set_attached_tree(group, 1);
  }
  void TearDown() override {
    for (auto [n, f] :
         {std::pair<int, MSG_handler>{120, &Heard120}, {121, &Heard121}, {101, &Heard101}, {210, &Heard210}})
      remove_message_handler(n, f);
    SEL_reset_for_tests();
    DocumentTest::TearDown();
  }
  OBJ* group = nullptr;
  OBJ* a = nullptr;
  OBJ* b = nullptr;
};

TEST_F(Selection, SelectingAGroupSelectsEveryDescendantAndClearsTheirPoints) {
  // Points are selected on the leaves: the contour of a.
  SEL_set_point_state(OBJ_first_child(a), 1);
  EXPECT_EQ(SGL_count(SEL_point_list()), 1);
  SEL_select_tree(group);
  for (OBJ* o : {group, a, b, OBJ_first_child(a)}) {
    EXPECT_EQ(State(o), 1);
    EXPECT_EQ(Points(o), 0);
  }
  EXPECT_EQ(SEL_last_selected(), group);
  EXPECT_EQ(SGL_count(SEL_list()), 1);  // the group, not its children
  EXPECT_EQ(SGL_count(SEL_point_list()), 0);
  EXPECT_EQ(gHooks, std::vector<std::string>{"object"});  // attached: reported
}

TEST_F(Selection, RemovingWithEmptyParentsLeavesTheRemainingParentsMark) {
  // The group holds a, b and an inner group with one selected rectangle; the group's own mark
  // is 2. Removing the rectangle takes the emptied inner group along and stops at the group.
  OBJ* inner = COMBI_new();
  OBJ* x = CNTOBJ_new_rectangle(4, 0, 1, 1);
  OBJ_insert_last(inner, x);
  OBJ_insert_last(group, inner);
  // A shown document's objects are attached and active: a selected one that goes is deselected
  // with its ancestry when it is deactivated (message 119).
  OBJ_set_attached_tree(inner, 1);
  OBJ_set_active(group, 1);
  SEL_set_state(x, 1);
  SEL_set_state(group, 2);
  OBJ_remove_with_empty_parents(x);
  ASSERT_EQ(OBJ_child_count(group), 2);
  EXPECT_EQ(OBJ_first_child(group), a);
  EXPECT_EQ(State(group), 2) << "the parent keeps the mark it had before its child went";
  EXPECT_EQ(State(a), 0);
  // A direct child that goes: its parent's mark stays as well.
  SEL_set_state(a, 1);
  OBJ_remove_with_empty_parents(a);
  EXPECT_EQ(OBJ_child_count(group), 1);
  EXPECT_EQ(State(group), 2);
}

TEST_F(Selection, TheSelectionStateAndTheMarkClearEachOther) {
  OBJ_set_selection_state(a, 1);
  EXPECT_EQ(a->flags & OBJ_SELECTION_A, 1u << 11);
  OBJ_set_mark(a, 2);
  EXPECT_EQ(a->flags & OBJ_SELECTION_A, 0u) << "a mark clears the selection state";
  EXPECT_EQ(a->flags & OBJ_SELECTION_B, 2u << 13);
  OBJ_set_selection_state(a, 1);
  EXPECT_EQ(a->flags & OBJ_SELECTION_B, 0u) << "a selection state clears the mark";
  OBJ_set_mark(a, 0);
  EXPECT_EQ(a->flags & OBJ_SELECTION_A, 1u << 11) << "a zero mark leaves the state";
  OBJ_set_selection_state(a, 0);
  EXPECT_EQ(a->flags & (OBJ_SELECTION_A | OBJ_SELECTION_B), 0u);
}

// Under the selection switch (on from the start) hiding an object, making it unselectable or
// giving it a selectable mask other than 0xFF clears both its selection marks over the subtree;
// with the switch off the marks stay.
TEST_F(Selection, HiddenOrUnselectableObjectsLeaveTheSelectionUnderTheSwitch) {
  ASSERT_EQ(KRN_selection_switch, 1);
  const struct {
    const char* what;
    std::function<void(OBJ*)> change, undo;
  } cases[] = {
      {"hidden", [](OBJ* o) { OBJ_set_visible(o, 0); }, [](OBJ* o) { OBJ_set_visible(o, 1); }},
      {"unselectable", [](OBJ* o) { OBJ_set_selectable(o, 0); }, [](OBJ* o) { OBJ_set_selectable(o, 1); }},
      {"selectable mask", [](OBJ* o) { OBJ_set_selectable_mask(o, 0x0F); },
       [](OBJ* o) { OBJ_set_selectable_mask(o, 0xFF); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SEL_select_tree(group);
    SEL_set_point_state(b, 2);
    c.change(group);
    for (OBJ* o : {group, a, b, OBJ_first_child(a)}) {
      EXPECT_EQ(State(o), 0);
      EXPECT_EQ(Points(o), 0);
    }
    EXPECT_EQ(SGL_count(SEL_list()), 0);
    c.undo(group);
    KRN_selection_switch = 0;
    SEL_select_tree(group);
    c.change(group);
    EXPECT_EQ(State(a), 1);
    c.undo(group);
    KRN_selection_switch = 1;
    SEL_deselect_all();
  }
  // Showing an object or widening its mask to 0xFF keeps its marks.
  SEL_select_tree(group);
  OBJ_set_selectable_mask(group, 0xFF);
  OBJ_set_visible(group, 1);
  EXPECT_EQ(State(a), 1);
}

TEST_F(Selection, PointStateOnASelectedObjectDeselectsItAsAWhole) {
  SEL_select_tree(a);
  EXPECT_EQ(SEL_current_object(), a);
  SEL_set_point_state(a, 2);
  EXPECT_EQ(State(a), 0);
  EXPECT_EQ(Points(a), 2);
  EXPECT_EQ(SEL_current_object(), nullptr);
  EXPECT_EQ(SEL_last_selected(), nullptr);
  // Only the object left the selection: its contour is still selected (and so a passes the
  // first selection test through it).
  EXPECT_EQ(State(OBJ_first_child(a)), 1);
  EXPECT_EQ(SGL_count(SEL_list()), 1);
  // Clearing the points clears them over the subtree and the ancestors.
  group->flags |= 0x2000;
  SEL_clear_points(a);
  EXPECT_EQ(Points(a), 0);
  EXPECT_EQ(Points(group), 0);
  EXPECT_EQ(gHooks, (std::vector<std::string>{"object", "object", "object"}));
}

TEST_F(Selection, DeselectingATreeClearsItsAncestorsAndDeselectAllReportsOnce) {
  EXPECT_EQ(SEL_deselect_all(), 0);  // nothing selected: no message
  EXPECT_TRUE(gMessages.empty());
  SGL* list = SGL_new_ptrlist();
  SGL_add_ptr(list, a);
  SGL_add_ptr(list, b);
  SEL_select_list(list);
  EXPECT_EQ(gMessages, std::vector<int>{121});
  EXPECT_EQ(gHooks, std::vector<std::string>{"list:2"});
  EXPECT_EQ(SEL_last_selected(), b);
  group->flags |= 0x800;
  SEL_deselect_tree(a);
  EXPECT_EQ(State(a), 0);
  EXPECT_EQ(State(group), 0);
  EXPECT_EQ(State(b), 1);
  gMessages.clear();
  gHooks.clear();
  EXPECT_EQ(SEL_deselect_all(), 1);
  EXPECT_EQ(State(b), 0);
  EXPECT_EQ(gMessages, std::vector<int>{120});
  EXPECT_EQ(gHooks, std::vector<std::string>{"list:1"});
  SGL_free_ptrlist(&list);
}

TEST_F(Selection, MessagesInvalidateAndALeavingObjectLeavesTheSelection) {
  SEL_select_tree(group);
  gMessages.clear();
  send_object_message(119, group);
  EXPECT_EQ(State(group), 0);
  EXPECT_EQ(State(a), 0);
  EXPECT_EQ(SEL_last_selected(), nullptr);
  EXPECT_EQ(gMessages, std::vector<int>{210});  // the hit record dropped first
  SEL_select_tree(a);
  gMessages.clear();
  send_message(174);
  EXPECT_EQ(gMessages, (std::vector<int>{120, 101}));
  EXPECT_EQ(SEL_last_selected(), nullptr);
  EXPECT_EQ(SGL_count(SEL_list()), 1);  // the states stay, the caches are rebuilt
}

TEST_F(Selection, TheListsFollowTheCurrentDocument) {
  SEL_select_tree(group);
  EXPECT_EQ(SGL_count(SEL_list()), 1);
  OBJ* other = DOC_new(1);
  KRN_set_current_document(other);
  EXPECT_EQ(SGL_count(SEL_list()), 0);  // built afresh from the other document
  KRN_set_current_document(doc);
  EXPECT_EQ(SGL_count(SEL_list()), 1);
  DOC_delete(&other);
}

TEST_F(Selection, TheMemoryReportChecksTheSelectionInvariants) {
  SEL_select_tree(group);
  EXPECT_EQ(SEL_memory_size(), 48 + 24);
  EXPECT_TRUE(gErrors.empty());
  // A listed object whose child has point state set (behind the module's back) breaks the
  // invariants.
  b->flags |= 0x2000;
  EXPECT_EQ(SEL_memory_size(), 48 + 24);
  EXPECT_EQ(gErrors, std::vector<std::string>{"selection-error:0"});
}

// Without an installed callback the violations go to the kernel's error print, so a running
// kernel reports them: one line per violation, with the expected state when there is one.
std::vector<std::string> gPrinted;
int Printed(const char* text) {
  gPrinted.emplace_back(text);
  return 1;
}

TEST_F(Selection, TheInvariantChecksPrintThroughTheKernelByDefault) {
  SEL_set_error_callback(nullptr);
  gPrinted.clear();
  msg_callback_fn previous = msg_set_callback(&Printed);
  SEL_select_tree(group);
  EXPECT_EQ(SEL_memory_size(), 48 + 24);
  EXPECT_TRUE(gPrinted.empty());
  b->flags |= 0x2000;  // point state on a listed object's child
  EXPECT_EQ(SEL_memory_size(), 48 + 24);
  b->flags &= ~0x1800u;  // and its object state cleared as well
  EXPECT_EQ(SEL_memory_size(), 48 + 24);
  msg_set_callback(previous);
  EXPECT_EQ(gPrinted, (std::vector<std::string>{"selection-error 0\n", "selection-error 1\n", "selection-error 0\n"}));
  EXPECT_TRUE(gErrors.empty());
}

// The current hit record follows the edits of its contour (message 159); edits of another
// contour leave it alone, and without a record an edit is nothing to the selection.
TEST_F(Selection, TheCurrentHitFollowsTheEditsOfItsContour) {
  struct Case {
    const char* what;
    void (*edit)(OBJ* hit_contour, OBJ* other);
    int kind, index;  // the hit afterwards
  };
  const Case cases[] = {
      {"a point before it removed", [](OBJ* c, OBJ*) { CNT_remove_point(c, 1); }, kHIT_Corner, 2},
      {"the contour reversed", [](OBJ* c, OBJ*) { CNT_reverse(c); }, kHIT_Corner, 0},
      {"its own point removed", [](OBJ* c, OBJ*) { CNT_remove_point(c, 3); }, kHIT_Nothing, 3},
      {"another contour edited", [](OBJ*, OBJ* o) { CNT_remove_point(o, 1); }, kHIT_Corner, 3},
  };
  for (const Case& k : cases) {
    OBJ* shape = CNTOBJ_new_rectangle(0, 0, 4, 4);
    OBJ* contour = OBJ_first_child(shape);
    HIT* hit = HIT_at_point(contour, 3);
    ASSERT_EQ(hit->index, 3) << k.what;
    SEL_set_hit(hit, 5);
    k.edit(contour, OBJ_first_child(b));
    ASSERT_EQ(SEL_hit(), hit) << k.what;  // the same record, updated
    EXPECT_EQ(hit->base.type, k.kind) << k.what;
    if (k.kind != kHIT_Nothing) {
      EXPECT_EQ(hit->index, k.index) << k.what;
    }
    SEL_drop_hit();
    OBJ_delete(&shape);
  }
  CNT_remove_point(OBJ_first_child(a), 0);  // no record: nothing to follow
  EXPECT_EQ(SEL_hit(), nullptr);
}

struct ProofMode {
  int saved;
  explicit ProofMode(int on) : saved(KRN_set_proof_mode(on)) {}
  ~ProofMode() {
    KRN_set_proof_mode(saved);
    PROOFWIN_reset_for_tests(nullptr);
  }
};

// What the value operations answer, after the same calls: the test module's answers or the
// "missing" ones.
struct Answers {
  int level_after, separation, set_view;
  double factor;
  LWQ_FBox view;
  int bound;
};
constexpr Answers kMissing{0, 0, 0, 0.0, LWQ_FBox{}, 0};
constexpr Answers kModule{4, 103, 8, 5.0, LWQ_FBox{1, 2, 3, 4}, 1};

void ExpectAnswers(const Answers& a) {
  EXPECT_EQ(PROOFWIN_is_bound(), a.bound);
  EXPECT_EQ(PROOFWIN_get_level(), 0);
  PROOFWIN_load_begin();
  PROOFWIN_update_begin();  // the test module has no such slot
  PROOFWIN_update_end();
  PROOFWIN_op8(1);
  const double m[6] = {1, 2, 3, 4, 5, 6};
  PROOFWIN_set_transform(m);
  EXPECT_EQ(PROOFWIN_get_level(), a.level_after);
  EXPECT_EQ(PROOFWIN_separation_value(3), a.separation);
  EXPECT_DOUBLE_EQ(PROOFWIN_get_factor(2), a.factor);
  const LWQ_FBox box{0, 7, 0, 1};
  EXPECT_EQ(PROOFWIN_set_view(&box, 1, 0), a.set_view);
  EXPECT_EQ(PROOFWIN_get_view(), a.view);
}
void ExpectMissing() { ExpectAnswers(kMissing); }

TEST(ProofWindow, TheModuleInTheKernelsFolderIsBoundInProofModeAndCalledBySlot) {
  ProofMode proof(1);
  PROOFWIN_reset_for_tests(ProgramFolder().c_str());
  ExpectAnswers(kModule);
}

TEST(ProofWindow, AFirstCallOutsideProofModeLeavesTheModuleUnboundForGood) {
  ProofMode proof(0);
  PROOFWIN_reset_for_tests(ProgramFolder().c_str());
  ExpectMissing();
  KRN_set_proof_mode(1);
  ExpectMissing();  // still unbound
}

TEST(ProofWindow, ABareNameOrAModuleOutsideTheFolderIsNotLoaded) {
  ProofMode proof(1);
  const std::string folder = ProgramFolder();
  EXPECT_EQ(KRN_open_module_in_folder(kPROOFWIN_ModuleFile, folder.c_str()), nullptr);
  EXPECT_EQ(KRN_open_module_in_folder("vitrane", folder.c_str()), nullptr);
  // The module copied elsewhere: looked for in that folder's name but found outside it.
  const std::string other = ::testing::TempDir() + "proofwin_elsewhere";
  ASSERT_EQ(std::system(("mkdir -p " + other).c_str()), 0);
  PROOFWIN_reset_for_tests(other.c_str());
  ExpectMissing();
  const std::string link = other + "/" + kPROOFWIN_ModuleFile;
  ASSERT_EQ(symlink((folder + "/" + kPROOFWIN_ModuleFile).c_str(), link.c_str()), 0);
  PROOFWIN_reset_for_tests(other.c_str());
  ExpectMissing();  // a link to a file in another folder is refused
  unlink(link.c_str());
  rmdir(other.c_str());
}

TEST_F(Selection, MarksOneAndTwoAsATable) {
  struct Case {
    const char* what;
    int leaf_state_a, leaf_state_b;  // the object state of every contour of a and of b
    int mark1_group, mark2_group, mark1_a, mark2_a;
  };
  const Case cases[] = {
      {"nothing selected", 0, 0, 0, 0, 0, 0},           {"every leaf in state 1", 1, 1, 1, 0, 1, 0},
      {"every leaf in state 2", 2, 2, 0, 1, 0, 1},      {"only a's leaves in state 1", 1, 0, 0, 0, 1, 0},
      {"a in state 1, b in state 2", 1, 2, 0, 0, 1, 0}, {"state 3 is neither mark", 3, 3, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    for (auto [o, state] : {std::pair<OBJ*, int>{a, k.leaf_state_a}, {b, k.leaf_state_b}})
      for (OBJ* c = OBJ_first_child(o); c; c = c->next)
        c->flags = (c->flags & ~OBJ_SELECTION_A) | (static_cast<std::uint32_t>(state) << 11);
    EXPECT_EQ(OBJ_has_mark1(group), k.mark1_group) << k.what;
    EXPECT_EQ(OBJ_has_mark2(group), k.mark2_group) << k.what;
    EXPECT_EQ(OBJ_has_mark1(a), k.mark1_a) << k.what;
    EXPECT_EQ(OBJ_has_mark2(a), k.mark2_a) << k.what;
    OBJ* layer = group->parent;
    EXPECT_EQ(OBJ_has_mark1(layer) + OBJ_has_mark2(layer), 0) << k.what << ": layers never pass";
    EXPECT_EQ(OBJ_has_mark1(layer->parent) + OBJ_has_mark2(layer->parent), 0) << k.what << ": pages never pass";
  }
  for (OBJ* o : {a, b})
    for (OBJ* c = OBJ_first_child(o); c; c = c->next) c->flags &= ~OBJ_SELECTION_A;
  EXPECT_EQ(OBJ_has_mark1(nullptr), 0);

  // Flagged: the visible flag, and for a layer index the view-mask bit.
  a->visible_mask = 0x5;
  EXPECT_EQ(OBJ_is_flagged(a, -1), 1);
  EXPECT_EQ(OBJ_is_flagged(a, 0), 1);
  EXPECT_EQ(OBJ_is_flagged(a, 1), 0);
  EXPECT_EQ(OBJ_is_flagged(a, 2), 1);
  a->flags &= ~OBJ_VISIBLE;
  EXPECT_EQ(OBJ_is_flagged(a, -1), 0);
  EXPECT_EQ(OBJ_is_flagged(a, 0), 0);
  a->flags |= OBJ_VISIBLE;
  a->visible_mask = 0xff;
}

}  // namespace

namespace {

// The kernel in proof mode with the test module bound, every slot filled.
class ProofWindowCalls : public Selection {
 protected:
  void SetUp() override {
    Selection::SetUp();
    saved_proof = KRN_set_proof_mode(1);
    PROOFWIN_reset_for_tests(ProgramFolder().c_str());
    PROOFWIN_bind();
    ASSERT_EQ(PROOFWIN_is_bound(), 1);
    module = std::make_unique<ProofWindowTrace>();
    ASSERT_NE(module->trace, nullptr);
    module->complete(1);
    module->clear();
  }
  void TearDown() override {
    if (module && module->complete) module->complete(0);
    module.reset();
    KRN_set_proof_mode(saved_proof);
    PROOFWIN_reset_for_tests(nullptr);
    Selection::TearDown();
  }
  std::string Calls() {
    std::string calls = module->trace();
    module->clear();
    return calls;
  }
  int saved_proof = 0;
  std::unique_ptr<ProofWindowTrace> module;
};

}  // namespace

namespace {
// A page-size change under the drawing mode given, inside load options of its own.
void PageSizeInDrawingMode(int mode) {
  IO_init_load_options();
  ASSERT_EQ(IO_set_load_option("QUOR_DRW_MODE", kIO_Integer, &mode), 0);
  IO_set_page_size(200, 100, -1, -1, -1, -1);
  IO_cancel_load();
}
}  // namespace

// Where the kernel calls the proof window, one place a case: the calls the module is given, in
// order.
TEST_F(ProofWindowCalls, EachPlaceCallsItsOperationsInOrder) {
  const std::string folder = ::testing::TempDir();
  const std::string damaged = folder + "proofwin_damaged.grs";
  const std::string written = folder + "proofwin_written.grs";
  {
    std::FILE* f = std::fopen(damaged.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a document", f);
    std::fclose(f);
  }
  ASSERT_EQ(GRS_write_file(written.c_str(), nullptr), 1);
  struct Case {
    const char* what;
    std::function<void()> act;
    const char* calls;
  };
  const Case cases[] = {
      {"the points of an object cleared", [this] { SEL_clear_points(a); },
       "update_begin\nobject_selection\npoints_changed\nupdate_end\n"},
      {"an object selected", [this] { SEL_select_tree(group); }, "object_selection\n"},
      {"the end of an edit of an image",
       [] {
         const LWQ_TMatrix identity{};
         OBJ* image = CTOBJ_new(&identity, nullptr);
         SGL* list = SGL_new_ptrlist();
         SGL_add_ptr(list, image);
         OBJLIST_finish_edit(list, 1, 0);
         SGL_free_ptrlist(&list);
         OBJ_delete(&image);
       },
       "edited_list\npoints_changed\n"},
      {"a damaged native file read", [&] { GRS_read_file(damaged.c_str(), 1); },
       "load_begin\nupdate_begin\nupdate_end\nload_end\n"},
      {"a native file read without loading", [&] { GRS_read_file(damaged.c_str(), 0); }, "load_begin\nload_end\n"},
      {"a missing native file", [&] { GRS_read_file((folder + "proofwin_none.grs").c_str(), 1); }, ""},
      {"a page-size change in drawing mode", [] { PageSizeInDrawingMode(1); },
       "update_begin\nop10\nset_view(1,2,3,4,1,0)\nop9\nupdate_end\n"},
      {"a page-size change in drawing mode 2", [] { PageSizeInDrawingMode(2); },
       "update_begin\nop10\nset_view(1,2,3,4,1,0)\nop9\nupdate_end\n"},
      {"a page-size change outside drawing mode", [] { PageSizeInDrawingMode(0); }, ""},
      {"a document loaded in drawing mode",
       [&] {
         IO_init_load_options();
         const int one = 1;
         ASSERT_EQ(IO_set_load_option("QUOR_DRW_MODE", kIO_Integer, &one), 0);
         GRS_read_file(written.c_str(), 1);
       },
       // The header's page size goes to the document itself.
       "load_begin\nupdate_begin\nupdate_end\nload_end\n"},
      {"the render transformation stacked and unstacked",
       [] {
         LWQ_TMatrix saved;
         COMPO_get_matrix(&saved);
         LWQ_TMatrix view;
         view.a = view.d = 3;
         view.tx = 7;
         COMPO_set_matrix(&view);
         LWQ_TMatrix m;
         m.a = 2;
         m.d = 5;
         m.tx = 10;
         m.ty = 20;
         dbtrafo_push_content(m);
         dbtrafo_pop();
         dbtrafo_reset();
         COMPO_set_matrix(&saved);
       },
       "set_transform(10,20,2,0,0,5,2)\nset_scale(3,7)\n"},
  };
  for (const Case& c : cases) {
    Calls();
    // A damaged file may be refused with a kernel error: the calls are the same.
    RaisedCode([&] { c.act(); });
    EXPECT_EQ(Calls(), c.calls) << c.what;
  }
  std::remove(damaged.c_str());
  std::remove(written.c_str());
}

// An object's separation mask by value: every separation for a negative value, without asking;
// else the bound proof window's byte for it, or the value itself while none is bound.
TEST_F(ProofWindowCalls, SeparationMasksTakeTheModulesByte) {
  struct Case {
    int value, bound, mask;
  };
  const Case cases[] = {{3, 1, 103}, {-1, 1, 255}, {0, 1, 100}, {3, 0, 3}, {-1, 0, 255}};
  for (const Case& c : cases) {
    if (!c.bound) {
      KRN_set_proof_mode(0);
      PROOFWIN_reset_for_tests(ProgramFolder().c_str());
    }
    OBJ_set_separation_mask(group, c.value);
    EXPECT_EQ(group->visible_mask, c.mask) << c.value << " bound " << c.bound;
    EXPECT_EQ(a->visible_mask, c.mask) << "the children too";
  }
}

// The kernel's own mask bytes are stored as they are while the module is bound: a separation
// switched off or on, a child taking its parent's byte, a detached object.
TEST_F(ProofWindowCalls, TheKernelsOwnMaskBytesAreNotTranslated) {
  OBJ_set_separation_mask(group, -1);
  ASSERT_EQ(group->visible_mask, 0xFF);
  EXPECT_EQ(OBJ_set_visible_in_separation(group, 0, 2), 1);
  EXPECT_EQ(group->visible_mask, 0xFB);
  EXPECT_EQ(b->visible_mask, 0xFB);
  EXPECT_EQ(OBJ_set_visible_in_separation(group, 1, 2), 1);
  EXPECT_EQ(group->visible_mask, 0xFF);
  OBJ_set_visible_in_separation(group, 0, 0);
  OBJ* c = CNTOBJ_new_rectangle(4, 0, 1, 1);
  OBJ_insert_last(group, c);
  OBJ_sync_with_parent(c);
  EXPECT_EQ(c->visible_mask, 0xFE);
  OBJ_unlink(c);
  OBJ_sync_with_parent(c);
  EXPECT_EQ(c->visible_mask, 0);
  OBJ_delete(&c);
}

namespace {

// The proof-window calls and the selection hooks in one log, in the order they came: the hooks
// as "[object]" and "[list:n]".
ProofWindowTrace* gInterleaved = nullptr;
std::string gLog;
void TakeModuleCalls() {
  if (gInterleaved) gLog += gInterleaved->Take();
}
void LoggedObjectHook(OBJ*) {
  TakeModuleCalls();
  gLog += "[object]\n";
}
void LoggedListHook(SGL* list) {
  TakeModuleCalls();
  gLog += "[list:" + std::to_string(SGL_count(list)) + "]\n";
}

// The lines of a log that come from the hooks: what is left without a module.
std::string HooksOnly(const std::string& log) {
  std::string out;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end - at + 1);
    if (!line.empty() && line[0] == '[') out += line;
    at = end == std::string::npos ? log.size() : end + 1;
  }
  return out;
}

class ProofWindowSelections : public ProofWindowCalls {
 protected:
  void SetUp() override {
    ProofWindowCalls::SetUp();
    gInterleaved = module.get();
    gLog.clear();
    SEL_set_hooks(&LoggedObjectHook, &LoggedListHook);
  }
  void TearDown() override {
    IO_add_object_filter(nullptr);
    gInterleaved = nullptr;
    ProofWindowCalls::TearDown();
  }
  std::string Log() {
    TakeModuleCalls();
    std::string log = gLog;
    gLog.clear();
    return log;
  }
  // A load of objects into the current document (object mode 1) with the two switches given.
  static void BeginLoad(int autoselect, int drawing) {
    IO_init_load_options();
    const int one = 1;
    ASSERT_EQ(IO_set_load_option("QUOR_OBJ_MODE", kIO_Integer, &one), 0);
    ASSERT_EQ(IO_set_load_option("QUOR_AUTOSELECT", kIO_Integer, &autoselect), 0);
    ASSERT_EQ(IO_set_load_option("QUOR_DRW_MODE", kIO_Integer, &drawing), 0);
    ASSERT_EQ(IO_begin_load_document((::testing::TempDir() + "proofwin_objects.grs").c_str()), 1);
  }
  static std::vector<OBJ*> TwoRectangles() {
    return {CNTOBJ_new_rectangle(10, 10, 1, 1), CNTOBJ_new_rectangle(12, 10, 1, 1)};
  }
};

// The selection rebuild collects the selected objects of the document afresh and selects them
// again; the automatic selection after insertion selects what a load adds. Each reports in
// order, once, at its event; without a module bound the hooks alone report.
TEST_F(ProofWindowSelections, RebuildsAndInsertionsReportTheNewSelectionInOrder) {
  struct Case {
    const char* what;
    std::function<void()> act;
    const char* log;
    std::vector<int> messages;
  };
  const Case cases[] = {
      {"the selection rebuilt",
       [this] {
         // a and its contour marked selected (state 2) behind the lists' back: a is found and
         // selected again.
         for (OBJ* o : {a, OBJ_first_child(a)}) o->flags = (o->flags & ~OBJ_SELECTION_A) | (2u << 11);
         SEL_refresh();
         EXPECT_EQ(State(a), 1);
         EXPECT_EQ(State(OBJ_first_child(a)), 1);
       },
       "update_begin\nop8(1)\nselection_list\n[list:1]\nupdate_end\n",
       {}},
      {"the selection rebuilt with nothing selected",
       [] { SEL_refresh(); },
       "update_begin\nop8(1)\nselection_list\n[list:0]\nupdate_end\n",
       {}},
      {"the selection rebuilt with reports off",
       [] {
         const int saved = SEL_set_reports(0);
         SEL_refresh();
         SEL_set_reports(saved);
       },
       "",
       {}},
      {"a load that selects what it adds",
       [this] {
         BeginLoad(1, 1);
         std::vector<OBJ*> list = TwoRectangles();
         IO_add_object_list(&list);
         ASSERT_EQ(list.size(), 2u);
         EXPECT_EQ(State(list[0]), 1);
         EXPECT_EQ(State(list[1]), 1);
         OBJ* one = CNTOBJ_new_rectangle(20, 10, 1, 1);
         IO_add_loaded_object(one);
         EXPECT_EQ(State(one), 1);
         EXPECT_EQ(IO_load_document(1), 1);
       },
       // Every load is one change of the proof window (the outer update bracket). The load
       // begins from a rebuilt selection; the list is selected and reported once; the
       // single object is selected without a report, as it is not attached to the document.
       "update_begin\nupdate_begin\nop8(1)\nselection_list\n[list:0]\nupdate_end\n"
       "object_selection\nselection_list\n[list:2]\nupdate_end\n",
       {210, 121, 101}},
      {"a layer placed by a load that selects what it adds",
       [this] {
         BeginLoad(1, 1);
         OBJ* layer = LAYER_new();
         OBJ* x = CNTOBJ_new_rectangle(30, 0, 1, 1);
         OBJ* y = CNTOBJ_new_rectangle(32, 0, 1, 1);
         OBJ_insert_last(layer, x);
         OBJ_insert_last(layer, y);
         IO_add_object(layer, 1);
         // Merged or inserted, what the layer brought is selected.
         EXPECT_EQ(State(x), 1);
         EXPECT_EQ(State(y), 1);
         EXPECT_EQ(IO_load_document(1), 1);
       },
       "update_begin\nupdate_begin\nop8(1)\nselection_list\n[list:0]\nupdate_end\nupdate_end\n",
       {210, 101}},
      {"a second page of a load stops selecting and drawing",
       [this] {
         BeginLoad(1, 2);
         IO_new_page(1);
         IO_new_page(2);
         std::vector<OBJ*> list = TwoRectangles();
         IO_add_object_list(&list);
         EXPECT_EQ(State(list[0]), 0);
         EXPECT_EQ(IO_load_document(1), 1);
       },
       "update_begin\nupdate_begin\nop8(1)\nselection_list\n[list:0]\nupdate_end\nupdate_end\n",
       {210}},
      {"a load in drawing mode 2 that does not select",
       [this] {
         BeginLoad(0, 2);
         std::vector<OBJ*> list = TwoRectangles();
         IO_add_object_list(&list);
         EXPECT_EQ(State(list[0]), 0);
         EXPECT_EQ(IO_load_document(1), 1);
       },
       "update_begin\nselection_list\n[list:2]\nupdate_end\n",
       {}},
      {"a load that neither selects nor draws",
       [this] {
         BeginLoad(0, 1);
         std::vector<OBJ*> list = TwoRectangles();
         IO_add_object_list(&list);
         IO_add_loaded_object(CNTOBJ_new_rectangle(20, 10, 1, 1));
         EXPECT_EQ(IO_load_document(1), 1);
       },
       "update_begin\nupdate_end\n",
       {}},
  };
  for (const bool bound : {true, false}) {
    if (!bound) {
      // Unbound for good: the first call outside proof mode decides.
      KRN_set_proof_mode(0);
      PROOFWIN_reset_for_tests(ProgramFolder().c_str());
      ASSERT_EQ(PROOFWIN_is_bound(), 0);
      KRN_set_proof_mode(1);
    }
    for (const Case& c : cases) {
      Log();
      gMessages.clear();
      c.act();
      const std::string expected = bound ? c.log : HooksOnly(c.log);
      EXPECT_EQ(Log(), expected) << c.what << (bound ? "" : " (no module)");
      EXPECT_EQ(gMessages, c.messages) << c.what;
      // Every case starts from nothing selected.
      SEL_deselect_all();
    }
  }
}

// The hit test of a CT object asks the proof window for the tolerance of its file-name label,
// with 1, once a test.
TEST_F(ProofWindowSelections, TheHitTestOfAnImageAsksTheLabelFactor) {
  OBJ* def = CTDEF_new();
  CTDEF_of(def)->analysed = 1;
  CTDEF_of(def)->resolution = 254;
  CTDEF_of(def)->hsize = CTDEF_of(def)->vsize = 1000;  // 100 mm square
  CTDEF_set_name(def, "image");
  const LWQ_TMatrix identity{};
  OBJ* image = CTOBJ_new(&identity, def);
  SGL* picks = SGL_new();
  auto free_picks = [&picks] {
    SGL_delete(&picks, [](void** p) {
      PICK* pick = static_cast<PICK*>(*p);
      OBJ_pick_free(&pick);
      *p = nullptr;
    });
    picks = SGL_new();
  };
  // A corner: a class pick at the corner; the name's label is laid out with the factor.
  EXPECT_EQ(OBJ_hit(image, LWQ_FPoint{99.9f, 0.1f}, 0.5, picks), 1);
  EXPECT_EQ(Log(), "get_factor(1)\n");
  ASSERT_GE(SGL_count(picks), 1);
  PICK* corner = static_cast<PICK*>(picks->first);
  EXPECT_EQ(corner->type, 10);
  const LWQ_FPoint at = OBJ_pick_position(corner);
  EXPECT_NEAR(at.x, 100, 1e-3);
  EXPECT_NEAR(at.y, 0, 1e-3);
  PICK* copy = OBJ_pick_copy(corner);
  OBJ_pick_free(&copy);
  free_picks();
  // A point on a diagonal: a pick relative to the box.
  EXPECT_EQ(OBJ_hit(image, LWQ_FPoint{30, 70.2f}, 0.5, picks), 1);
  EXPECT_EQ(Log(), "get_factor(1)\n");
  ASSERT_EQ(SGL_count(picks), 1);
  PICK* diagonal = static_cast<PICK*>(picks->first);
  EXPECT_EQ(diagonal->type, 6);
  EXPECT_NEAR(diagonal->dx, 30, 1e-4);
  EXPECT_NEAR(diagonal->dy, 70.2, 1e-4);
  free_picks();
  // Far from corners, edges and diagonals, and without a name: nothing, nothing asked.
  CTDEF_set_name(def, "");
  EXPECT_EQ(OBJ_hit(image, LWQ_FPoint{50, 10}, 0.5, picks), 0);
  EXPECT_EQ(Log(), "");
  SGL_free(&picks);
  OBJ_delete(&image);
}

}  // namespace
