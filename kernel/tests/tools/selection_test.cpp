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
#include "model/ctobj.h"
#include "model/inkdb.h"
#include "model/quor_docobj.h"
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

// The test module's trace of the calls it was given, through its own entries.
struct ModuleTrace {
  const char* (*trace)() = nullptr;
  void (*clear)() = nullptr;
  void (*complete)(int) = nullptr;
  void* handle = nullptr;
  ModuleTrace() {
    handle = dlopen((ProgramFolder() + "/" + kPROOFWIN_ModuleFile).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return;
    trace = reinterpret_cast<const char* (*)()>(dlsym(handle, "ProofWindowTest_Trace"));
    clear = reinterpret_cast<void (*)()>(dlsym(handle, "ProofWindowTest_Clear"));
    complete = reinterpret_cast<void (*)(int)>(dlsym(handle, "ProofWindowTest_Complete"));
  }
  ~ModuleTrace() {
    if (handle) dlclose(handle);
  }
};

// The kernel in proof mode with the test module bound, every slot filled.
class ProofWindowCalls : public Selection {
 protected:
  void SetUp() override {
    Selection::SetUp();
    saved_proof = KRN_set_proof_mode(1);
    PROOFWIN_reset_for_tests(ProgramFolder().c_str());
    PROOFWIN_bind();
    ASSERT_EQ(PROOFWIN_is_bound(), 1);
    module = std::make_unique<ModuleTrace>();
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
  std::unique_ptr<ModuleTrace> module;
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
