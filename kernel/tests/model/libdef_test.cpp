// Library definitions in a document: the groups of its definition container, keyed look-up and
// insertion, the refreshes that drop unreferenced definitions, the walk recount, display counts
// across a page switch, content boxes and placements; placed files (external definitions) on
// files written by the native writer: look-up by path, page and inks, file ids, the first
// display's document kind and print process, and the reload of a changed file.
#include <gtest/gtest.h>
#include <algorithm>
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "compositing/ict.h"
#include "model/ctobj.h"
#include "model/ctdef.h"
#include "containers/sgenlist.h"
#include "document/iooptions.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grswrite.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document/iotools.h"
#include "kernel_test_util.h"
#include "document/kmessage.h"
#include "model/layer.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "model/pagobj.h"
#include "model/patdef.h"
#include "model/paintattr.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/superclass.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"
#include "tools/solid.h"
#include "tcms_base.h"
#include "model/xlib.h"
#include "grs_test_util.h"

namespace fs = std::filesystem;

namespace {

int gMessage154 = 0;
void Count154(void*) { ++gMessage154; }

OBJ* Rect(float x, float y, float w, float h) { return CNTOBJ_new_rectangle(x, y, w, h); }

OBJ* Layer(OBJ* doc) { return PAGE_current_layer(DOC_get_current_page(doc)); }

std::vector<OBJ*> Members(OBJ* group) {
  std::vector<OBJ*> out;
  for (OBJ* c = group ? group->first_child : nullptr; c; c = c->next) out.push_back(c);
  return out;
}

// A document of its own as the current one, the class handlers installed again.
class LibraryGroups : public KernelTest {
 protected:
  // A definition the document's layer places, an unused one, and a form placing a third.
  struct Definitions {
    OBJ *used, *unused, *inner, *form;
  };
  Definitions MakeDefinitions() {
    LWQ_TMatrix identity;
    Definitions d{LIBDEF_new_keyed(Rect(0, 0, 1, 1), 1, 1), LIBDEF_new_keyed(Rect(0, 0, 1, 1), 1, 2),
                  LIBDEF_new_keyed(Rect(0, 0, 2, 2), 1, 3), nullptr};
    OBJ* group = COMBI_new();
    OBJ_insert_first(group, REFOBJ_new(&identity, d.inner));
    d.form = FORMDEF_new(group);
    for (OBJ* o : {d.used, d.unused, d.inner, d.form}) LIBDEF_insert(o);
    OBJ_insert_first(Layer(doc), REFOBJ_new(&identity, d.used));
    return d;
  }
  void SetUp() override {
    KERNEL_setup_classes();
    reset_message_handlers();
    LIBDEF_install_handlers();
    add_message_handler(154, &Count154);
    gMessage154 = 0;
    outer = KRN_current_document();
    doc = DOC_new(1);
    KRN_set_current_document(doc);
  }
  void TearDown() override {
    QX_PopMessageHandler(&CollectMessage);
    DOC_clear(doc);
    DOC_delete(&doc);
    KRN_set_current_document(outer);
    reset_message_handlers();
  }
  OBJ* outer = nullptr;
  OBJ* doc = nullptr;
};

TEST_F(LibraryGroups, KeyedLookUpFollowsTheKeyOrderOfTheGroup) {
  OBJ* k11 = LIBDEF_new_keyed(Rect(0, 0, 1, 1), 1, 1);
  OBJ* k15 = LIBDEF_new_keyed(Rect(0, 0, 1, 1), 1, 5);
  OBJ* k23 = LIBDEF_new_keyed(Rect(0, 0, 1, 1), 2, 3);
  OBJ* form = FORMDEF_new(COMBI_new());
  for (OBJ* d : {k11, k15, k23, form}) LIBDEF_insert(d);
  OBJ* group = LIBDEF_document_container(doc);
  ASSERT_EQ(group, DOC_of(doc)->containers[kDOC_DefinitionContainer]);
  EXPECT_EQ(Members(group), (std::vector<OBJ*>{k11, k15, k23, form}));
  EXPECT_EQ(LIBDEF_find_keyed(1, 5), k15);
  EXPECT_EQ(LIBDEF_find_keyed(1, 4), nullptr);  // stops at 1/5
  EXPECT_EQ(LIBDEF_find_keyed(2, 3), k23);
  EXPECT_EQ(LIBDEF_find_keyed(0, 0), nullptr);  // the form has key 0/0 but is no library definition
  EXPECT_EQ(LIBDEF_in_library_group(k11), 1);
  EXPECT_EQ(LIBDEF_in_form_group(form), 1);
  EXPECT_EQ(LIBDEF_in_external_group(form), 0);
  // Into another document's group.
  OBJ* other = DOC_new(1);
  OBJ* k99 = LIBDEF_new_keyed(Rect(0, 0, 1, 1), 9, 9);
  LIBDEF_insert_for(k99, other);
  EXPECT_EQ(k99->parent, LIBDEF_document_container(other));
  EXPECT_EQ(LIBDEF_find_keyed(9, 9), nullptr);
  DOC_delete(&other);
}

TEST_F(LibraryGroups, PurgingLocalDefinitionsRemovesEveryUnusedOneUntilNoneIsLeft) {
  // An unused form goes; the library definitions stay, used or not (the library lists' refresh
  // handles them). A form only another unused form places goes in the same purge.
  const Definitions d = MakeDefinitions();
  LWQ_TMatrix identity;
  OBJ* placedGroup = COMBI_new();
  OBJ* innerForm = FORMDEF_new(COMBI_new());
  OBJ_insert_first(placedGroup, REFOBJ_new(&identity, innerForm));
  OBJ* outerForm = FORMDEF_new(placedGroup);
  LIBDEF_insert(innerForm);
  LIBDEF_insert(outerForm);
  OBJ* usedForm = FORMDEF_new(COMBI_new());
  LIBDEF_insert(usedForm);
  OBJ_insert_first(Layer(doc), REFOBJ_new(&identity, usedForm));
  const std::vector<OBJ*> kept{d.used, d.unused, d.inner, usedForm};
  DOC_purge_local_definitions(doc);
  EXPECT_EQ(Members(LIBDEF_document_container(doc)), kept);
  EXPECT_TRUE(LIBDEF_document_container(doc)->flags & OBJ_ATTACHED);
  // The older name does the same; a document without the group gets an empty attached one.
  DOC_refresh_form_group(doc);
  EXPECT_EQ(Members(LIBDEF_document_container(doc)), kept);
  OBJ* other = DOC_new(1);
  DOC_purge_local_definitions(other);
  ASSERT_NE(LIBDEF_document_container(other), nullptr);
  EXPECT_EQ(LIBDEF_document_container(other)->first_child, nullptr);
  EXPECT_TRUE(LIBDEF_document_container(other)->flags & OBJ_ATTACHED);
  // The new group's parent is the document (it is not one of the document's children), so a
  // definition put into it finds its document.
  EXPECT_EQ(OBJ_get_parent(LIBDEF_document_container(other)), other);
  EXPECT_NE(OBJ_first_child(other), LIBDEF_document_container(other));
  OBJ* placed = FORMDEF_new(COMBI_new());
  LIBDEF_insert_in(placed, LIBDEF_document_container(other));
  EXPECT_EQ(OBJ_get_document(placed), other);
  DOC_delete(&other);
}

TEST_F(LibraryGroups, RefreshesDestroyWhatNothingReferences) {
  // A form that places a library definition, and a library definition only the form places.
  const Definitions d = MakeDefinitions();
  OBJ *used = d.used, *unused = d.unused, *inner = d.inner;
  // A released definition with a parent stays, even at count 0.
  OBJ* held = unused;
  LIBDEF_acquire(held);
  LIBDEF_release(&held);
  EXPECT_EQ(held, unused);
  EXPECT_EQ(LIBDEF_of(unused)->references, 0);
  gMessage154 = 0;
  DOC_refresh_library_lists(doc);
  // The unreferenced library definition and form go; the form's going releases the definition
  // it places, which the next refresh drops (the library group is refreshed before the forms).
  EXPECT_EQ(Members(LIBDEF_document_container(doc)), (std::vector<OBJ*>{used, inner}));
  EXPECT_EQ(LIBDEF_of(inner)->references, 0);
  EXPECT_EQ(gMessage154, 1);
  DOC_refresh_library_lists(doc);
  EXPECT_EQ(Members(LIBDEF_document_container(doc)), (std::vector<OBJ*>{used}));
  EXPECT_TRUE(LIBDEF_document_container(doc)->flags & OBJ_ATTACHED);
  // Temporary definitions go with LIBDEF_remove_temporary, referenced or not.
  OBJ* temporary = LIBDEF_new_keyed(Rect(0, 0, 1, 1), 5, 5);
  LIBDEF_of(temporary)->def_flags |= 2;
  LIBDEF_insert(temporary);
  LIBDEF_remove_temporary(doc);
  EXPECT_EQ(Members(LIBDEF_document_container(doc)), (std::vector<OBJ*>{used}));
  // A document without a container gets one from the refresh.
  OBJ* other = DOC_new(1);
  DOC_refresh_library_lists(other);
  ASSERT_NE(LIBDEF_document_container(other), nullptr);
  EXPECT_EQ(LIBDEF_document_container(other)->first_child, nullptr);
  DOC_delete(&other);
}

TEST_F(LibraryGroups, ARefreshLooksAtEachLibraryDefinitionOnce) {
  // Library definitions in key order: `first`, placed only by `last`; `placer`, placing `later`;
  // `later`; `last`. Nothing else places them. The refresh walks the group once: `placer` goes,
  // `later` (released before the walk reaches it) and `last` go with it, and `first`, already
  // looked at when `last` released it, goes at the next refresh.
  LWQ_TMatrix identity;
  OBJ* first = LIBDEF_new_keyed(Rect(0, 0, 1, 1), 1, 1);
  OBJ* later = LIBDEF_new_keyed(Rect(0, 0, 1, 1), 1, 3);
  // Contents that are one placement (not a group) make library definitions, not forms.
  OBJ* placer = LIBDEF_new_keyed(REFOBJ_new(&identity, later), 1, 2);
  OBJ* last = LIBDEF_new_keyed(REFOBJ_new(&identity, first), 1, 4);
  for (OBJ* o : {first, placer, later, last}) LIBDEF_insert(o);
  for (OBJ* o : {first, placer, later, last}) ASSERT_TRUE(LIBDEF_is_library(o));
  ASSERT_EQ(Members(LIBDEF_document_container(doc)), (std::vector<OBJ*>{first, placer, later, last}));
  EXPECT_EQ(LIBDEF_of(first)->references, 1);
  EXPECT_EQ(LIBDEF_of(later)->references, 1);
  DOC_refresh_library_lists(doc);
  EXPECT_EQ(Members(LIBDEF_document_container(doc)), (std::vector<OBJ*>{first}));
  EXPECT_EQ(LIBDEF_of(first)->references, 0);
  DOC_refresh_library_lists(doc);
  EXPECT_EQ(LIBDEF_document_container(doc)->first_child, nullptr);
  EXPECT_TRUE(LIBDEF_document_container(doc)->flags & OBJ_ATTACHED);
}

TEST_F(LibraryGroups, ReleasingAGroupKeepsReferencedDefinitionsUntilTheirLastReference) {
  LWQ_TMatrix identity;
  OBJ* group = COMBI_new();
  OBJ* kept = LIBDEF_new(Rect(0, 0, 1, 1));
  OBJ* dropped = LIBDEF_new(Rect(0, 0, 1, 1));
  OBJ_insert_last(group, kept);
  OBJ_insert_last(group, dropped);
  OBJ* ref = REFOBJ_new(&identity, kept);
  LIBDEF_release_group(group);
  EXPECT_EQ(group->first_child, nullptr);
  EXPECT_EQ(kept->parent, nullptr);
  EXPECT_EQ(LIBDEF_of(kept)->references, 1);
  OBJ_delete(&ref);  // the last reference takes the unparented definition with it
  OBJ_delete(&group);
  // A definition that is still referenced is not freed.
  OBJ* def = LIBDEF_new(nullptr);
  LIBDEF_acquire(def);
  EXPECT_EQ(RaisedCode([&] { OBJ_delete(&def); }), kLWQ_ErrorAssertion);
  ASSERT_NE(def, nullptr);
  LIBDEF_of(def)->references = 0;
  OBJ_class(def)->free(&def);
}

TEST_F(LibraryGroups, ADocumentFreesFormsThatPlaceItsOtherDefinitions) {
  // Stored order: the placed definition before the form that places it.
  LWQ_TMatrix identity;
  OBJ* placed = LIBDEF_new_keyed(Rect(0, 0, 1, 1), 1, 1);
  OBJ* group = COMBI_new();
  OBJ_insert_first(group, REFOBJ_new(&identity, placed));
  OBJ* form = FORMDEF_new(group);
  LIBDEF_insert(placed);
  LIBDEF_insert(form);
  OBJ_insert_first(Layer(doc), REFOBJ_new(&identity, form));
  DOC_clear(doc);
  DOC_delete(&doc);  // no definition is freed while referenced (ASan checks the rest)
  doc = DOC_new(1);
  KRN_set_current_document(doc);
}

// The recount starts every form's count again, also once the last reference in the process is
// gone (then nothing is walked: only references count).
TEST_F(LibraryGroups, TheRecountClearsTheWalksOnceNoReferenceIsLeft) {
  LWQ_TMatrix identity;
  OBJ* form = FORMDEF_new(COMBI_new());
  LIBDEF_insert(form);
  OBJ* ref = REFOBJ_new(&identity, form);
  OBJ_insert_first(Layer(doc), ref);
  LIBDEF* f = LIBDEF_of(form);
  f->walks = 7;
  send_message(183);
  EXPECT_EQ(f->walks, 1);
  OBJ_unlink(ref);
  OBJ_delete(&ref);
  EXPECT_EQ(KRN_classes.refobj->hdr.live, 0);
  f->walks = 7;
  send_message(183);
  EXPECT_EQ(f->walks, 0);
}

TEST_F(LibraryGroups, WalkCountsAndDisplayCountsAcrossAPageSwitch) {
  LWQ_TMatrix identity;
  OBJ* form = FORMDEF_new(COMBI_new());
  OBJ* lib = LIBDEF_new_keyed(Rect(0, 0, 1, 1), 1, 1);
  OBJ* inner = COMBI_new();
  OBJ_insert_first(inner, REFOBJ_new(&identity, lib));
  OBJ* nested = FORMDEF_new(inner);  // a form placing the library definition
  for (OBJ* d : {form, lib, nested}) LIBDEF_insert(d);
  OBJ* first = DOC_get_current_page(doc);
  OBJ* second = PAGE_new(1);
  DOC_add_page(doc, second, 0);
  DOC_set_current_page(doc, second);
  DOC_set_current_page(doc, first);  // the first page shown
  OBJ_insert_first(Layer(doc), REFOBJ_new(&identity, form));
  OBJ_insert_first(Layer(doc), REFOBJ_new(&identity, form));
  OBJ_insert_first(Layer(doc), REFOBJ_new(&identity, nested));
  OBJ_insert_first(PAGE_current_layer(second), REFOBJ_new(&identity, form));
  LIBDEF* f = LIBDEF_of(form);
  EXPECT_EQ(f->displays, 2);
  EXPECT_EQ(f->walks, 2);
  // The recount: every reference of the document, the forms followed inside.
  f->walks = 7;
  send_message(183);
  EXPECT_EQ(f->walks, 3);
  EXPECT_EQ(LIBDEF_of(nested)->walks, 1);
  EXPECT_EQ(LIBDEF_of(lib)->walks, 2);  // one display use and one reference through the form
  // Switching pages moves the display uses and leaves the walk counts.
  DOC_set_current_page(doc, second);
  EXPECT_EQ(f->displays, 1);
  EXPECT_EQ(f->walks, 3);
  EXPECT_EQ(DOC_page_switch_active(), 0);
  // The contents are active while some use displays them.
  EXPECT_TRUE(f->contents->flags & OBJ_ACTIVE);
  DOC_set_current_page(doc, first);
  EXPECT_EQ(f->displays, 2);
  EXPECT_EQ(RaisedCode([&] {
              OBJ* empty = LIBDEF_new(nullptr);
              struct Drop {
                OBJ* d;
                ~Drop() { OBJ_delete(&d); }
              } drop{empty};
              LIBDEF_end_display(empty);
            }),
            kLWQ_ErrorAssertion);
}

TEST_F(LibraryGroups, ContentBoxesAndPlacementBoxes) {
  OBJ* rect = Rect(10, 20, 30, 40);
  ATTR* stroke = STROKEPAINT_new();
  STROKEPAINT_get_stroke(stroke)->width = 4;
  OBJ_append_attribute(rect, stroke);
  OBJ* lib = LIBDEF_new(rect);
  LWQ_FBox box;
  LIBDEF_content_box(&box, lib);
  EXPECT_EQ(box, (LWQ_FBox{10, 40, 20, 60}));  // the tight box: the stroke not included
  OBJ_class(lib)->geometry_bbox(&box, lib);
  EXPECT_EQ(box, (LWQ_FBox{10, 40, 20, 60}));
  LWQ_TMatrix m;
  LWQ_MatrixScale(&m, 2, 2);
  m.tx = 100;
  OBJ* ref = REFOBJ_new(&m, lib);
  OBJ_class(ref)->geometry_bbox(&box, ref);
  EXPECT_EQ(box, (LWQ_FBox{120, 180, 40, 120}));
  OBJ* empty = LIBDEF_new(nullptr);
  LIBDEF_content_box(&box, empty);
  EXPECT_EQ(box, LWQ_FBox{});
  OBJ_delete(&empty);
  OBJ_delete(&ref);
}

// ---------------------------------------------------------------- placed files

std::string gWarnings;
void CollectMessage(int32_t, const char* format, va_list args) {
  char buffer[2048];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  gWarnings += buffer;
  gWarnings += "\n";
}

INK* Spot(const char* name) {
  INK* ink = INK_create(nullptr, name);
  INK_set_type(ink, INK_TYPE_NORMAL);
  ink->rgb[0] = 0.8f;
  ink->colour_flags |= INK_RGB_VALID;
  return INKDB_register(&ink);
}

class PlacedDefinitions : public KernelTest, public KernelTestFolder {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("libdef-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
    TCMS_Exit();  // the set-up's own session: the kernel opens its own
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    LIBDEF_install_handlers();
    msg_set_callback(&Quiet);
    QX_PushMessageHandler(&CollectMessage);
    gWarnings.clear();
    GRS_reset_write_options();
    GRS_reset_read_options();
  }
  void TearDown() override {
    LIBDEF_set_file_trace(0);
    CloseKernelAndRemove(folder);
  }
  static OBJ* Doc() { return KRN_current_document(); }
  static void Fresh() {
    DOC_clear(Doc());
    LIBDEF_release_group(LIBDEF_document_container(Doc()));
  }
  // A one-page file of 100 x 120 mm with a box of the spot ink "Gold Leaf".
  std::string MakeArtwork(const std::string& name) {
    Fresh();
    DOC_set_page_size(Doc(), 100, 120);
    OBJ* box = Rect(10, 10, 20, 20);
    OBJ_append_attribute(box, SolidFill(Spot("Gold Leaf"), 1.0));
    OBJ_insert_last(Layer(Doc()), box);
    GRS_reset_write_options();
    int version = 500;
    GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
    EXPECT_EQ(GRS_write_file(Path(name).c_str(), nullptr), 1) << gWarnings;
    Fresh();
    return Path(name);
  }
};

// A placed file registered twice: the second definition of the same path, page and inks is
// dropped for the first; another file joins the group.
TEST_F(PlacedDefinitions, RegisteringAPlacedFileTwiceGivesTheFirstDefinition) {
  const std::string art = MakeArtwork("art.grs");
  const std::string copy = Path("copy.grs");
  fs::copy_file(art, copy);
  IO_init_load_options();
  OBJ* def = XLIBDEF_new("Artwork", art.c_str(), 0);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(IO_register_library_definition(def), def);
  EXPECT_EQ(def->parent, LIBDEF_document_container(Doc()));
  EXPECT_EQ(IO_register_library_definition(XLIBDEF_new(nullptr, art.c_str(), 0)), def);
  OBJ* other = XLIBDEF_new(nullptr, copy.c_str(), 0);
  EXPECT_EQ(IO_register_library_definition(other), other);
  EXPECT_EQ(other->parent, LIBDEF_document_container(Doc()));
  IO_pop_load_options();
}

TEST_F(PlacedDefinitions, PurgingLocalDefinitionsKeepsAnUnusedPlacedFile) {
  const std::string art = MakeArtwork("art.grs");
  OBJ* def = XLIBDEF_new("Artwork", art.c_str(), 0);
  ASSERT_NE(def, nullptr);
  ASSERT_EQ(IO_register_library_definition(def), def);
  ASSERT_EQ(LIBDEF_of(def)->references, 0);
  OBJ* form = FORMDEF_new(COMBI_new());
  LIBDEF_insert(form);
  DOC_purge_local_definitions(Doc());
  const std::vector<OBJ*> members = Members(LIBDEF_document_container(Doc()));
  EXPECT_EQ(std::count(members.begin(), members.end(), def), 1);
  EXPECT_EQ(std::count(members.begin(), members.end(), form), 0);
}

TEST_F(PlacedDefinitions, LookUpByPathPageAndInksAndSharedFileIds) {
  const std::string art = MakeArtwork("art.grs");
  const std::string copy = Path("copy.grs");
  fs::copy_file(art, copy);
  OBJ* def = XLIBDEF_new("Artwork", art.c_str(), 0);
  ASSERT_NE(def, nullptr);
  EXPECT_STREQ(def->name, "Artwork");
  EXPECT_EQ(LIBDEF_is_external(def), 1);
  EXPECT_EQ(LIBDEF_is_library(def), 0);  // the header is complete
  EXPECT_EQ(LIBDEF_is_form(def), 0);
  EXPECT_EQ(LIBDEF_of(def)->def_flags & 8, 0);
  msg_set_callback(&Printed);
  gPrinted.clear();
  OBJ_class(def)->print(def, 0);
  msg_set_callback(&Quiet);
  EXPECT_NE(gPrinted.find("XLIBDEF"), std::string::npos) << gPrinted;
  EXPECT_NE(gPrinted.find("REFCNT= 0/ 0/ 0"), std::string::npos) << gPrinted;
  OBJ* xo = XLIBDEF_xlib(def);
  ASSERT_NE(xo, nullptr);
  ASSERT_EQ(XLIB_of(xo)->page_count, 1);
  LIBDEF_insert(def);
  OBJ* again = XLIBDEF_new(nullptr, art.c_str(), 1);
  OBJ* other = XLIBDEF_new(nullptr, copy.c_str(), 0);
  LIBDEF_insert(again);
  LIBDEF_insert(other);
  // Same path: same file id; another path: another.
  EXPECT_EQ(XLIB_of(XLIBDEF_xlib(again))->file_id, XLIB_of(xo)->file_id);
  EXPECT_NE(XLIB_of(XLIBDEF_xlib(other))->file_id, XLIB_of(xo)->file_id);
  EXPECT_GE(XLIB_of(xo)->file_id, 1);
  // The first definition of the path; a one-page file answers for page 0 too.
  EXPECT_EQ(XLIBDEF_find(art.c_str(), 1), def);
  EXPECT_EQ(XLIBDEF_find(art.c_str(), 0), def);
  EXPECT_EQ(XLIBDEF_find(art.c_str(), 2), nullptr);
  EXPECT_EQ(XLIBDEF_find(copy.c_str(), 1), other);
  EXPECT_EQ(XLIBDEF_find(Path("none.grs").c_str(), 1), nullptr);
  EXPECT_EQ(XLIBDEF_new("Missing", Path("none.grs").c_str(), 0), nullptr);
  EXPECT_EQ(XLIBDEF_new(nullptr, "", 0), nullptr);
  // With inks: the count and each mapped ink.
  XLIB* x = XLIB_of(xo);
  ASSERT_GE(x->ink_count, 1);
  std::vector<INK*> inks(x->db_map, x->db_map + x->ink_count);
  OBJ* group = LIBDEF_document_container(Doc());
  EXPECT_EQ(XLIBDEF_find_in(art.c_str(), 1, x->ink_count, inks.data(), group), def);
  EXPECT_EQ(XLIBDEF_find_in(art.c_str(), 1, x->ink_count + 1, inks.data(), group), nullptr);
  // The first definition's map changed: the look-up goes on to the second one.
  INK* gold = nullptr;
  for (int i = 0; i < x->ink_count; ++i)
    if (x->file_inks[i] && std::strcmp(x->file_inks[i]->name, "Gold Leaf") == 0) gold = x->db_map[i];
  ASSERT_NE(gold, nullptr);
  INK* silver = Spot("Silver Leaf");
  for (int i = 0; i < x->ink_count; ++i)
    if (x->db_map[i] == gold) x->db_map[i] = silver;
  EXPECT_EQ(XLIBDEF_find(art.c_str(), 1), again);
  EXPECT_EQ(XLIBDEF_find_in(art.c_str(), 1, x->ink_count, inks.data(), group), again);
  // Placed contents go on request, the definitions stay.
  XLIB_load(XLIBDEF_xlib(again), 0);
  ASSERT_NE(XLIB_of(XLIBDEF_xlib(again))->contents, nullptr) << gWarnings;
  gMessage154 = 0;
  add_message_handler(154, &Count154);
  DOC_release_placed_contents(Doc());
  EXPECT_EQ(XLIB_of(XLIBDEF_xlib(again))->contents, nullptr);
  EXPECT_EQ(gMessage154, 1);
  remove_message_handler(154, &Count154);
  // Nothing references them: the refresh drops all three.
  DOC_refresh_library_lists(Doc());
  EXPECT_EQ(LIBDEF_document_container(Doc())->first_child, nullptr);
}

TEST_F(PlacedDefinitions, TheFirstDisplayGivesTheDocumentItsKindAndPrintProcess) {
  const std::string art = MakeArtwork("art.grs");
  DOC_set_file_type(Doc(), 0);
  DOC_set_print_process(Doc(), "");
  OBJ* page = DOC_get_current_page(Doc());
  if (!(page->flags & OBJ_ACTIVE)) OBJ_activate(page);
  OBJ* def = XLIBDEF_new(nullptr, art.c_str(), 0);
  LIBDEF_insert(def);
  OBJ* xo = XLIBDEF_xlib(def);
  std::strcpy(XLIB_of(xo)->print_process, "Offset Coated");
  LWQ_TMatrix m;
  m.tx = 5;
  OBJ* ref = REFOBJ_new(&m, def);
  OBJ_insert_first(Layer(Doc()), ref);  // active: the first display
  EXPECT_EQ(LIBDEF_of(def)->displays, 1);
  EXPECT_EQ(DOC_get_file_type(Doc()), 2);
  EXPECT_STREQ(DOC_of(Doc())->print_process, "Offset Coated");
  // The display cache follows the one placement.
  EXPECT_EQ(XLIB_of(xo)->matrix[4], 5);
  // A second placement elsewhere: the cache keeps the file's own space.
  LWQ_TMatrix n;
  n.tx = 50;
  OBJ* second = REFOBJ_new(&n, def);
  OBJ_insert_first(Layer(Doc()), second);
  EXPECT_EQ(XLIB_of(xo)->matrix[4], 0);
  EXPECT_EQ(XLIB_of(xo)->matrix[0], 1);
  // A later first display with another print process warns and keeps the document's.
  OBJ_destroy(ref);
  OBJ_destroy(second);
  EXPECT_EQ(LIBDEF_of(def)->displays, 0);
  std::strcpy(XLIB_of(xo)->print_process, "Newsprint");
  const int warn = 2;  // the mismatch shown as a warning
  IO_set_load_option("QUOR_WARN_WHEN_COLORSPACE_MISMATCH", kIO_Integer, &warn);
  gWarnings.clear();
  OBJ_insert_first(Layer(Doc()), REFOBJ_new(&m, def));
  EXPECT_STREQ(DOC_of(Doc())->print_process, "Offset Coated");
  EXPECT_NE(gWarnings.find("The placed file (" + art +
                           ") has a document profile (Newsprint)\nthat does not match with the current document "
                           "profile (Offset Coated)."),
            std::string::npos)
      << gWarnings;
  // The same process in other letters says nothing.
  gWarnings.clear();
  DOC_check_print_process(Doc(), art.c_str(), "offset COATED");
  EXPECT_EQ(gWarnings, "");
  // While the document is being written, a first display takes no print process either.
  OBJ_destroy(Layer(Doc())->first_child);
  DOC_set_print_process(Doc(), "");
  IO_begin_save_document("out.grs");
  OBJ_insert_first(Layer(Doc()), REFOBJ_new(&m, def));
  EXPECT_STREQ(DOC_of(Doc())->print_process, "");
  IO_save_document(1);
  EXPECT_EQ(IO_save_depth(), 0);
}

TEST_F(PlacedDefinitions, AChangedFileIsReloadedWithItsInkMap) {
  const std::string art = MakeArtwork("art.grs");
  OBJ* def = XLIBDEF_new(nullptr, art.c_str(), 0);
  LIBDEF_insert(def);
  XLIB* x = XLIB_of(XLIBDEF_xlib(def));
  ASSERT_GT(x->header_stamp, 0);
  int gold = -1;
  for (int i = 0; i < x->ink_count; ++i)
    if (x->file_inks[i] && std::strcmp(x->file_inks[i]->name, "Gold Leaf") == 0) gold = i;
  ASSERT_GE(gold, 0);
  INK* silver = Spot("Silver Leaf");
  x->db_map[gold] = silver;  // the user mapped the file's ink onto another
  // Unchanged: nothing happens.
  LIBDEF_set_file_trace(1);
  msg_set_callback(&Printed);
  gPrinted.clear();
  send_message(184);
  EXPECT_EQ(gPrinted.find("INFOSTAMP"), std::string::npos);
  // The file's time moves forward: the header is read again, the mapping kept.
  constexpr std::int64_t kSecond = 1000000000;  // the stamps are in nanoseconds
  const std::int64_t before = x->header_stamp / kSecond;
  struct timeval times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(before + 100);
  times[0].tv_usec = times[1].tv_usec = 0;
  ASSERT_EQ(::utimes(art.c_str(), times), 0);
  send_message(184);
  EXPECT_NE(gPrinted.find("INFOSTAMP : " + art + " : " + std::to_string(before + 100) + " > " + std::to_string(before)),
            std::string::npos)
      << gPrinted;
  EXPECT_EQ(x->header_stamp, (before + 100) * kSecond);
  EXPECT_EQ(x->page_count, 1);
  ASSERT_GT(x->ink_count, gold);
  EXPECT_EQ(x->db_map[gold], silver);
  // Without the trace the reload is silent.
  LIBDEF_set_file_trace(0);
  gPrinted.clear();
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(before + 200);
  ASSERT_EQ(::utimes(art.c_str(), times), 0);
  send_message(184);
  EXPECT_EQ(gPrinted, "");
  EXPECT_EQ(x->header_stamp, (before + 200) * kSecond);
}

}  // namespace

namespace {

// A placed document whose form places one of its library definitions: its contents and its own
// definitions are released with nothing freed while referenced (ASan checks the rest).
TEST_F(PlacedDefinitions, APlacedFilesOwnFormsAndDefinitionsAreReleasedTogether) {
  Fresh();
  LWQ_TMatrix identity;
  OBJ* lib = LIBDEF_new_keyed(Rect(0, 0, 5, 5), 1, 1);
  OBJ* group = COMBI_new();
  OBJ_insert_first(group, REFOBJ_new(&identity, lib));
  OBJ* form = FORMDEF_new(group);
  LIBDEF_insert(lib);
  LIBDEF_insert(form);
  OBJ_insert_first(Layer(Doc()), REFOBJ_new(&identity, form));
  GRS_reset_write_options();
  int version = 500;
  GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
  const std::string nested = Path("nested.grs");
  ASSERT_EQ(GRS_write_file(nested.c_str(), nullptr), 1) << gWarnings;
  Fresh();
  OBJ* def = XLIBDEF_new(nullptr, nested.c_str(), 0);
  LIBDEF_insert(def);
  OBJ* xo = XLIBDEF_xlib(def);
  XLIB_load(xo, 1);
  XLIB* x = XLIB_of(xo);
  ASSERT_NE(x->contents, nullptr) << gWarnings;
  ASSERT_NE(x->local_forms, nullptr);
  ASSERT_NE(x->local_images, nullptr);
  // The form (placed on the page) among the forms, the definition it places among the images.
  auto counted = [](OBJ* list) {
    int n = 0;
    for (OBJ* c = list->first_child; c; c = c->next)
      if (OBJ_is_libdef(c) && LIBDEF_of(c)->references > 0) ++n;
    return n;
  };
  EXPECT_GE(counted(x->local_forms), 1);
  EXPECT_GE(counted(x->local_images), 1);
  XLIB_release_contents(xo);
  EXPECT_EQ(x->local_forms, nullptr);
  EXPECT_EQ(x->local_images, nullptr);
  XLIB_load(xo, 1);  // and again
  ASSERT_NE(x->contents, nullptr);
  Fresh();
}

// A placed file brings its own colours: a fill given to its reference takes the nil paint in
// place of none, and is drawn normally, without overprint, fully opaque.
TEST_F(PlacedDefinitions, AFillGivenToAPlacedFileIsTheNilPaintDrawnPlainly) {
  const std::string art = MakeArtwork("plain.grs");
  OBJ* def = XLIBDEF_new(nullptr, art.c_str(), 0);
  ASSERT_NE(def, nullptr);
  LIBDEF_insert(def);
  XLIB_read_header(XLIBDEF_xlib(def));
  ASSERT_EQ(LIBDEF_is_external(def), 1);
  ASSERT_EQ(LIBDEF_is_library(def), 0) << gWarnings;
  LWQ_TMatrix m;
  OBJ* ref = REFOBJ_new(&m, def);
  ATTR* fill = FILLPAINT_new();
  PAINTREF* r = ATTR_get_paint_ref(fill);
  r->flags = 3 | PAINTREF_OVERPRINT;
  r->opacity = 0.5f;
  OBJ_set_attributes(ref, fill);
  ASSERT_NE(r->paint, nullptr);
  ASSERT_NE(r->paint->paint, nullptr);
  EXPECT_EQ(r->paint->paint->mother, PTB_get_nil_paint());
  EXPECT_EQ(r->flags & (PAINTREF_BLEND_MASK | PAINTREF_OVERPRINT), 0u);
  EXPECT_EQ(r->opacity, 1.0f);
  OBJ_delete(&ref);
  Fresh();
}

// A colour image brings its own colours: a fill given to its CT object without a paint takes
// the nil paint; a pattern reference is dropped. A one-plane image keeps the fill as given.
TEST_F(PlacedDefinitions, AFillGivenToAColourImageIsTheNilPaint) {
  OBJ* colour = CTDEF_new_from_image(ICT_new(254, 508, 254, 8, 12, 4, 8, nullptr, 1, 0));
  ASSERT_NE(colour, nullptr);
  ASSERT_EQ(CTDEF_has_data(colour), 0);
  LWQ_TMatrix m;
  OBJ* ct = CTOBJ_new(&m, colour);
  ATTR* fill = FILLPAINT_new();
  OBJ_set_attributes(ct, fill);
  PAINTREF* r = ATTR_get_paint_ref(fill);
  ASSERT_NE(r->paint, nullptr);
  ASSERT_NE(r->paint->paint, nullptr);
  EXPECT_EQ(r->paint->paint->mother, PTB_get_nil_paint());
  OBJ_delete(&ct);
  OBJ* grey = CTDEF_new_from_image(ICT_new(254, 508, 254, 8, 12, 0, 8, nullptr, 1, 0));
  ASSERT_NE(grey, nullptr);
  ASSERT_EQ(CTDEF_has_data(grey), 1);
  OBJ* mono = CTOBJ_new(&m, grey);
  ATTR* plain = FILLPAINT_new();
  OBJ_set_attributes(mono, plain);
  EXPECT_EQ(ATTR_get_paint_ref(plain)->paint, nullptr);
  OBJ_delete(&mono);
}

// A placed file's name goes through the path layer: a logical folder name is resolved.
TEST_F(PlacedDefinitions, APlacedFileNameIsResolvedByThePathLayer) {
  const std::string art = MakeArtwork("logical.grs");
  const fs::path file(art);
  ASSERT_EQ(setenv("QXXLIBTESTDIR", file.parent_path().c_str(), 1), 0);
  const std::string logical = "QXXLIBTESTDIR:" + file.filename().string();
  OBJ* def = XLIBDEF_new(nullptr, logical.c_str(), 0);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(std::string(XLIB_of(XLIBDEF_xlib(def))->path), art);
  EXPECT_GE(XLIB_of(XLIBDEF_xlib(def))->page_count, 1);
  OBJ_delete(&def);
  unsetenv("QXXLIBTESTDIR");
}

// A placed file read again while its earlier contents are still shown: the earlier read's
// definition groups (forms and patterns) go, but what those contents still count stays until
// the contents themselves are replaced.
TEST_F(PlacedDefinitions, ReadingAPlacedFileAgainKeepsWhatTheShownContentsCount) {
  Fresh();
  LWQ_TMatrix identity;
  OBJ* lib = LIBDEF_new_keyed(Rect(0, 0, 5, 5), 1, 1);
  OBJ* group = COMBI_new();
  OBJ_insert_first(group, REFOBJ_new(&identity, lib));
  OBJ* form = FORMDEF_new(group);
  LIBDEF_insert(lib);
  LIBDEF_insert(form);
  OBJ_insert_first(Layer(Doc()), REFOBJ_new(&identity, form));
  OBJ* pattern = PATDEF_new();
  PATDEF_set_predefined(pattern, 3, 5, 2);
  PATDEF_register(pattern);
  OBJ* hatched = Rect(20, 20, 10, 10);
  ATTR* fill = FILLPAINT_new();
  ATTR_set_definition(fill, pattern);
  OBJ_append_attribute(hatched, fill);
  OBJ_insert_last(Layer(Doc()), hatched);
  GRS_reset_write_options();
  int version = 500;
  GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
  const std::string nested = Path("hatched.grs");
  ASSERT_EQ(GRS_write_file(nested.c_str(), nullptr), 1) << gWarnings;
  Fresh();
  PATDEF_cleanup_document(Doc());
  OBJ* def = XLIBDEF_new(nullptr, nested.c_str(), 0);
  LIBDEF_insert(def);
  OBJ* xo = XLIBDEF_xlib(def);
  XLIB_load(xo, 1);
  XLIB* x = XLIB_of(xo);
  ASSERT_NE(x->contents, nullptr) << gWarnings;
  ASSERT_NE(x->local_patterns, nullptr);
  OBJ* first = x->contents;
  XLIB_load(xo, 1);  // the first contents are replaced only after this read
  ASSERT_NE(x->contents, nullptr) << gWarnings;
  EXPECT_NE(x->contents, first);
  // The first read's pattern stayed while its contents counted it; the next read drops it.
  EXPECT_EQ(OBJ_child_count(x->local_patterns), 2);
  XLIB_load(xo, 1);
  EXPECT_EQ(OBJ_child_count(x->local_patterns), 2);
  XLIB_release_contents(xo);
  EXPECT_EQ(x->local_patterns, nullptr);
  Fresh();
}

}  // namespace

// The definition group names the document as its parent without being one of its children:
// unlinking the group leaves the document's pages where they are, and moving it into another
// group takes nothing out of the document.
TEST_F(LibraryGroups, UnlinkingTheDefinitionGroupLeavesTheDocumentsChildren) {
  OBJ* doc = DOC_new(1);
  OBJ* page = PAGE_new(1);
  DOC_add_page(doc, page, 0);
  page = OBJ_first_child(doc);
  ASSERT_NE(page, nullptr);
  OBJ* group = LIBDEF_document_container_made(doc);
  ASSERT_EQ(OBJ_get_parent(group), doc);
  OBJ_unlink(group);
  EXPECT_EQ(OBJ_first_child(doc), page);
  EXPECT_EQ(OBJ_get_parent(page), doc);
  OBJ* holder = COMBI_new();
  OBJ_insert_last(holder, group);
  EXPECT_EQ(OBJ_first_child(doc), page);
  EXPECT_EQ(OBJ_first_child(holder), group);
  EXPECT_EQ(OBJ_get_parent(group), holder);
  // The group is the holder's child now: unlinking takes it out of the holder.
  OBJ_unlink(group);
  EXPECT_EQ(OBJ_first_child(holder), nullptr);
  EXPECT_EQ(OBJ_get_parent(group), nullptr);
  DOC_of(doc)->containers[kDOC_DefinitionContainer] = nullptr;
  OBJ_delete(&group);
  OBJ_delete(&holder);
  DOC_delete(&doc);
}
