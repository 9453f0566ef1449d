// The document layer over a real colour database: inks from the database's books, the ink
// table, separations, SOLID paints in the paint table, the document with its pages and
// layers, contour objects with their fills, and the dump of the whole document.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model/cntobj.h"
#include "containers/rgblut.h"
#include "model/fontd.h"
#include "reuse/reuse_setupenv.h"
#include "tools/contour.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "kernel_test_util.h"
#include "model/layer.h"
#include "model/logger.h"
#include "model/pagobj.h"
#include "model/paintattr.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "reuse/rdb.h"
#include "reuse/reuse_msg.h"
#include "tools/seprec.h"
#include "document/settings.h"
#include "tools/solid.h"
#include "tools/curdoc.h"
#include "model/tags.h"
#include "tcms_base.h"
#include "tidb_base.h"
#include "containers/kheap.h"
#include "model/xlib.h"
#include "tools/cocosfm.h"
#include "grs_test_util.h"

namespace fs = std::filesystem;

namespace {

const double kRedLab[3] = {45, 68, 48};

// A colour database copied from the test tree, with the main coated book holding the spot
// colour "Test Red 123", and the kernel started on it.
class KernelOnADatabase : public KernelTest {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("kernel-doc-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(MakeTestInkBook());
    TCMS_Exit();  // the set-up's own session: the kernel opens its own
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    msg_set_callback(&Collect);
    gOut.clear();
  }
  void TearDown() override { CloseKernelAndRemove(folder); }
  fs::path folder;
  std::string root;
};

INK* Registered(const char* text, const char* book) {
  char name[256];
  INKBOOK* b = INK_resolve_name(text, name, book);
  EXPECT_NE(b, nullptr) << text;
  INK* ink = INK_create(b, name);
  return INKDB_register(&ink);
}

// A fill attribute on a paint of the paint table: the paint is placed in a slot, the
// attribute holds a handle on a copy whose mother is the slot.

}  // namespace

// The two-rectangle document: a 100 x 100 mm page, the left rectangle CMYK (0, 1, 1, 0), the
// right one the spot colour "Test Red 123" of the main coated book.
TEST_F(KernelOnADatabase, TheTwoRectangleDocumentDumpsItsPagesLayersContoursAndFills) {
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  DOC_set_page_size(doc, 100, 100);
  OBJ* page = DOC_get_current_page(doc);
  OBJ* layer = PAGE_current_layer(page);
  ASSERT_NE(layer, nullptr);

  INK* cmyk[4];
  const char* names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int i = 0; i < 4; ++i) cmyk[i] = Registered(names[i], "process");
  INK* red = Registered("Test Red 123", nullptr);
  EXPECT_EQ(red->book, INKDB_default_book());
  EXPECT_STREQ(red->name, "Test Red 123");
  EXPECT_STREQ(cmyk[1]->name, "M");
  EXPECT_EQ(INK_process_index(cmyk[3], 0), 4);
  ASSERT_EQ(INKDB_count(), 5);

  // The spot ink's display colour is its Lab as sRGB; lcms2 makes the same from the Lab.
  ASSERT_TRUE(red->colour_flags & INK_RGB_VALID);
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr), srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  const cmsCIELab in{kRedLab[0], kRedLab[1], kRedLab[2]};
  double rgb[3];
  cmsDoTransform(t, &in, rgb, 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(red->rgb[i], rgb[i], 0.02) << i;

  OBJ* left = CNTOBJ_new_rectangle(10, 10, 35, 80);
  PAINT* mredy = SOLID_new();
  SOLID_add_ink(mredy, cmyk[1], 1.0);
  SOLID_add_ink(mredy, cmyk[2], 1.0);
  OBJ_append_attribute(left, FillWith(mredy));
  OBJ_insert_last(layer, left);

  OBJ* right = CNTOBJ_new_rectangle(55, 10, 35, 80);
  PAINT* spot = SOLID_new();
  SOLID_add_ink(spot, red, 1.0);
  OBJ_append_attribute(right, FillWith(spot));
  OBJ_insert_last(layer, right);

  // The fills' paints are document paints holding the registered inks.
  PAINT* placed = reinterpret_cast<FILLPAINT*>(left->attributes)->ref.paint->paint;
  EXPECT_TRUE(placed->flags & PAI_PREPARED);
  EXPECT_EQ(SOLID_tint_of(placed, cmyk[1]), 1.0);
  EXPECT_EQ(SOLID_entry(placed, 0)->ink, cmyk[1]);
  EXPECT_EQ(SOLID_cmyk_signature(placed), (201u << 16) | (201u << 8));  // no C, no K: bytes 0

  // The separations: the process inks in slots 0 to 3, the spot in 16.
  SEP_rebuild();
  EXPECT_EQ(SEP_count(), 5);
  EXPECT_EQ(SEP_find(red)->slot, 16);
  EXPECT_EQ(SEP_find(cmyk[2])->slot, 2);

  gOut.clear();
  OBJ_dump(doc, 0);
  const std::string dump = gOut;
  EXPECT_NE(dump.find("DOC "), std::string::npos) << dump;
  EXPECT_NE(dump.find("HSIZE= 100.000 VSIZE= 100.000"), std::string::npos) << dump;
  EXPECT_NE(dump.find("======================\n"), std::string::npos);
  EXPECT_NE(dump.find("NR=1/1 RSP=0\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("LAYER"), std::string::npos);
  EXPECT_NE(dump.find("Layer 1"), std::string::npos);
  EXPECT_NE(dump.find("EVEN-ODD"), std::string::npos);
  EXPECT_NE(dump.find("cV #=4    [ 10.0  45.0  10.0  90.0]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("cV #=4    [ 55.0  90.0  10.0  90.0]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("FILLPAINT"), std::string::npos);
  EXPECT_NE(dump.find("(BM=0 OP=0 P="), std::string::npos) << dump;
  // The two rectangles come in insertion order, the left first.
  EXPECT_LT(dump.find("[ 10.0"), dump.find("[ 55.0"));

  gOut.clear();
  INKDB_print();
  EXPECT_NE(gOut.find("--- ACTIVE INKS\n"), std::string::npos);
  EXPECT_NE(gOut.find(" process |C|"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find(" wqz1000c |Test Red 123|"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find("--- INACTIVE INKS\n"), std::string::npos);

  gOut.clear();
  PAI_print(placed, 0);
  EXPECT_NE(gOut.find("SOLID "), std::string::npos);
  EXPECT_NE(gOut.find("100.0000 % M ["), std::string::npos) << gOut;
  EXPECT_NE(gOut.find("100.0000 % Y ["), std::string::npos) << gOut;

  // The inks the document uses: the fills' inks, and the process inks only when asked for.
  auto Used = [](int with_process) {
    KLIST_ITER it;
    INKDB_iter_used_inks(&it, with_process);
    std::vector<std::string> names;
    void* r = nullptr;
    while (KLIST_iter_next(&it, &r)) names.push_back(static_cast<INK*>(r)->name);
    return names;
  };
  EXPECT_EQ(Used(0), (std::vector<std::string>{"M", "Y", "Test Red 123"}));
  EXPECT_EQ(Used(1).size(), 5u);
  // An object tagged with the subkey "QUOR.IgnoreInks" (whatever the key) is left out of the
  // page marks; a tag with that text as its key is not.
  INKDB_invalidate_page_marks();
  INKDB_update_page_marks();
  EXPECT_TRUE(red->colour_flags & INK_USED);
  TAG_new_int(right, "QUOR.IgnoreInks", "other", 1);
  INKDB_invalidate_page_marks();
  INKDB_update_page_marks();
  EXPECT_TRUE(red->colour_flags & INK_USED);
  TAG_new_int(right, "any", "QUOR.IgnoreInks", 1);
  INKDB_invalidate_page_marks();
  INKDB_update_page_marks();
  EXPECT_FALSE(red->colour_flags & INK_USED);
  EXPECT_TRUE(cmyk[1]->colour_flags & INK_USED);
  EXPECT_FALSE(cmyk[0]->colour_flags & INK_USED);

  // Document size counts the tables.
  EXPECT_GT(OBJ_memory_size(doc), static_cast<long>(sizeof(DOC)));
}

// The kernel's main document is the one it made for its jobs: a document made for a read does
// not replace it, and its colour settings keep an output intent per input file until the
// document goes.
// Text entries of named dictionaries in the document's properties: made when missing, replaced
// when set again; a value beyond 65535 characters changes nothing.
// The kernel's other names of the ink table's iterators and counts and of the document's page
// geometry and revision answer what the table and the records hold.
TEST_F(KernelOnADatabase, InkIteratorsPageGeometryAndRevisionByTheirOtherNames) {
  OBJ* doc = KRN_current_document();
  ASSERT_NE(doc, nullptr);
  DOC_set_page_size(doc, 120, 80);
  OBJ* page = DOC_get_current_page(doc);
  OBJ* layer = PAGE_current_layer(page);
  ASSERT_NE(layer, nullptr);
  for (const char* name : {"Cyan", "Magenta", "Yellow", "Black"}) ASSERT_NE(Registered(name, "process"), nullptr);
  INK* red = Registered("Test Red 123", nullptr);
  PAINT* spot = SOLID_new();
  SOLID_add_ink(spot, red, 1.0);
  OBJ* box = CNTOBJ_new_rectangle(10, 10, 35, 40);
  OBJ_append_attribute(box, FillWith(spot));
  OBJ_insert_last(layer, box);

  auto Names = [](KLIST_ITER* it) {
    std::vector<std::string> out;
    void* r = nullptr;
    while (KLIST_iter_next(it, &r)) out.push_back(static_cast<INK*>(r)->name);
    return out;
  };
  KLIST_ITER it;
  INK_iter_used_inks(&it, 0);
  EXPECT_EQ(Names(&it), (std::vector<std::string>{"Test Red 123"}));
  EXPECT_EQ(INK_count_used_inks(), 1);
  INK_iter_used_inks(&it, 1);  // force: the four process inks too
  EXPECT_EQ(Names(&it).size(), 5u);
  EXPECT_EQ(INK_count_used_inks(), 5);
  INK_iter_all_inks(&it);
  EXPECT_EQ(Names(&it).size(), 5u);
  EXPECT_EQ(INK_count_all_inks(), 5);

  double h = 0, v = 0;
  DOC_get_size(doc, &h, &v);
  double ph = 0, pv = 0;
  DOC_get_page_size(doc, &ph, &pv);
  EXPECT_EQ(h, ph);
  EXPECT_EQ(v, pv);
  EXPECT_EQ(DOC_get_page_flag(doc), 0);
  EXPECT_EQ(PAGE_get_flag(page), 0);
  PAGE_set_rsp(doc->first_child, 1);
  EXPECT_EQ(DOC_get_page_flag(doc), 1);
  EXPECT_EQ(PAGE_get_flag(doc->first_child), 1);
  PAGE_of(doc->first_child)->page_flags |= 2u;  // the page mark is not the page flag
  PAGE_set_rsp(doc->first_child, 0);
  EXPECT_EQ(DOC_get_page_flag(doc), 0);
  EXPECT_EQ(PAGE_get_flag(doc->first_child), 0);

  DOC_set_revision(doc, 7);
  LOGGER_clear_modified();
  EXPECT_EQ(DOC_bump_revision(doc), 7);
  LOGGER_active(1);
  EXPECT_EQ(DOC_bump_revision(doc), 8);
  EXPECT_EQ(DOC_get_revision(doc), 8);
  LOGGER_clear_modified();
}

TEST_F(KernelOnADatabase, DictionaryStringsGoIntoTheDocumentsProperties) {
  OBJ* doc = DOC_new(1);
  ASSERT_EQ(DOC_of(doc)->properties, nullptr);
  DOC_set_dictionary_string(doc, "JOB", "Customer", "Acme");
  ASSERT_NE(DOC_of(doc)->properties, nullptr);
  DICT* job = DICT_get_sub(DOC_of(doc)->properties, "JOB");
  ASSERT_NE(job, nullptr);
  const DICT_value* v = DICT_get(job, "Customer");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, DICT_STRING);
  EXPECT_STREQ(v->v.s, "Acme");
  DOC_set_dictionary_string(doc, "JOB", "Customer", "Other");
  EXPECT_STREQ(DICT_get(job, "Customer")->v.s, "Other");
  DOC_set_dictionary_string(doc, "JOB", "Customer", std::string(65536, 'x').c_str());
  EXPECT_STREQ(DICT_get(job, "Customer")->v.s, "Other");
  DOC_set_dictionary_string(doc, "JOB", "Long", std::string(65535, 'y').c_str());
  EXPECT_EQ(std::strlen(DICT_get(job, "Long")->v.s), 65535u);
  DOC_delete(&doc);
}

// A page's printable layer that is invisible, and a layer holding an invisible object: each
// found on any page; a non-printable invisible layer does not count.
TEST_F(KernelOnADatabase, InvisibleLayersAndObjectsAreFoundOnAnyPage) {
  OBJ* doc = DOC_new(1);
  OBJ* second = PAGE_new(1);
  OBJ_insert_last(doc, second);
  OBJ* layer = LAYER_new();
  OBJ_insert_last(second, layer);
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 1, 1);
  OBJ_insert_last(layer, box);
  EXPECT_EQ(DOC_has_invisible_printable_layer(doc), 0);
  EXPECT_EQ(DOC_layer_has_invisible_objects(doc), 0);
  box->flags &= ~static_cast<std::uint32_t>(OBJ_VISIBLE);
  EXPECT_EQ(DOC_layer_has_invisible_objects(doc), 1);
  EXPECT_EQ(DOC_has_invisible_printable_layer(doc), 0);
  layer->flags &= ~static_cast<std::uint32_t>(OBJ_VISIBLE);
  LAYER_of(layer)->non_printable = 1;
  EXPECT_EQ(DOC_has_invisible_printable_layer(doc), 0);
  LAYER_of(layer)->non_printable = 0;
  EXPECT_EQ(DOC_has_invisible_printable_layer(doc), 1);
  EXPECT_EQ(DOC_has_invisible_printable_layer(nullptr), 0);
  EXPECT_EQ(DOC_layer_has_invisible_objects(nullptr), 0);
  DOC_delete(&doc);
}

TEST_F(KernelOnADatabase, TheMainDocumentKeepsAnIntentPerInputFile) {
  OBJ* main = KRN_main_document();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main, KRN_current_document());
  OBJ* read = DOC_new(1);
  KRN_set_current_document(read);
  EXPECT_EQ(KRN_main_document(), main);
  KRN_set_current_document(main);
  DOC_set_input_output_intent(read, "a.pdf", "FOGRA39");
  DOC_delete(&read);  // its records go with it
  EXPECT_EQ(KRN_main_document(), main);

  DOC_set_input_output_intent(main, "a.pdf", "FOGRA39");
  DOC_set_input_output_intent(main, nullptr, "Unnamed");
  EXPECT_STREQ(DOC_get_input_output_intent(main, ""), "Unnamed");
  EXPECT_STREQ(DOC_get_input_output_intent(main, "a.pdf"), "FOGRA39");
  EXPECT_EQ(DOC_get_input_output_intent(main, "A.PDF"), nullptr);  // names as given
  DOC_set_input_output_intent(main, "a.pdf", nullptr);
  EXPECT_EQ(DOC_get_input_output_intent(main, "a.pdf"), nullptr);
  EXPECT_EQ(DOC_input_output_intent_count(main), 1);
  // No document: nothing recorded, nothing found.
  DOC_set_input_output_intent(nullptr, "a.pdf", "FOGRA39");
  EXPECT_EQ(DOC_get_input_output_intent(nullptr, "a.pdf"), nullptr);
  EXPECT_EQ(DOC_input_output_intent_count(nullptr), 0);
  // A job reset of the document drops the records.
  ASSERT_EQ(DOC_reset_current(main, 1), 1);
  EXPECT_EQ(DOC_input_output_intent_count(main), 0);
}

// Names of the colour database: book nodes by name in any case, the process rules, the
// VELMORA prefix with its suffixes, and bookless inks for unknown names.
// An ink whose opacity is not known yet learns it at its first type change and then takes the
// type asked for: a fresh book ink set to technical (or varnish) is technical (or varnish),
// and a fresh opaque book colour asked to be normal becomes opaque by the rules.
TEST_F(KernelOnADatabase, AFreshBookInkTakesTheTypeAskedFor) {
  for (const int type : {INK_TYPE_TECHNICAL, INK_TYPE_VARNISH, INK_TYPE_NORMAL}) {
    INK* ink = INK_create_empty();
    ink->book = INKDB_default_book();
    std::strcpy(ink->name, "Test Red 123");
    ASSERT_LT(ink->opacity, 0);
    INK_set_type(ink, type);
    EXPECT_GE(ink->opacity, 0) << type;
    EXPECT_EQ(ink->type, ink->opacity >= 0.98 && type < INK_TYPE_OPAQUE ? INK_TYPE_OPAQUE : type) << type;
    INK_free(&ink);
  }
}

TEST_F(KernelOnADatabase, InkNamesResolveAgainstTheBooks) {
  EXPECT_EQ(INKBOOK_find("WQZ1000C"), INKBOOK_find("wqz1000c"));
  EXPECT_STREQ(INKBOOK_find("WQZ1000C")->name, "wqz1000c");
  EXPECT_EQ(INKBOOK_find(""), nullptr);
  EXPECT_EQ(INKBOOK_find("no such book"), nullptr);
  char name[256];
  EXPECT_EQ(INK_resolve_name("  Process magenta \t", name, "process"), INKBOOK_process());
  EXPECT_STREQ(name, "Magenta");
  EXPECT_EQ(INK_resolve_name("magenta", name, "wqz1000c"), nullptr);
  EXPECT_STREQ(name, "magenta");
  EXPECT_EQ(INK_resolve_name("VELMORA Test Red 123 C", name, "designer"), INKDB_default_book());
  EXPECT_STREQ(name, "Test Red 123");
  EXPECT_EQ(INK_resolve_name("VELMORA Test Red 123 CVC", name, nullptr), INKDB_default_book());
  EXPECT_EQ(INK_resolve_name("VELMORA Test Red 123", name, "designer"), nullptr);
  EXPECT_STREQ(name, "VELMORA Test Red 123");
  EXPECT_EQ(INK_in_main_book("Test Red 123"), 1);
  EXPECT_EQ(INK_in_main_book("Test Red 124"), 0);

  INK* unknown = INK_create_from_texts("wqz1000c", "Nowhere 1", 1);
  EXPECT_EQ(unknown->book, nullptr);
  EXPECT_STREQ(unknown->name, "VELMORA Nowhere 1 C");
  EXPECT_STREQ(unknown->name_text, "Nowhere 1");
  EXPECT_STREQ(unknown->book_text, "wqz1000c");
  unknown->type = INK_TYPE_TECHNICAL;
  EXPECT_EQ(INK_find_book(unknown, 1), 0);
  INK_release(&unknown);
  INK* known = INK_create_from_texts("wqz1000c", "Test Red 123", 1);
  EXPECT_EQ(known->book, INKDB_default_book());
  // A found book ink takes the database's opacity; ours has none, so it is normal.
  EXPECT_EQ(known->type, INK_TYPE_NORMAL);
  INK* bookless = INK_create(nullptr, "Test Red 123");
  EXPECT_EQ(INK_find_book(bookless, 1), 1);
  EXPECT_EQ(bookless->book, INKDB_default_book());
  EXPECT_EQ(INK_equal(known, bookless), 1);
  INK_release(&known);
  INK_release(&bookless);
  // The object model's names: the default book's lookup; the values of a bookless ink, clamped
  // to 100 and kept as fractions (a book ink keeps its own).
  INK* looked = INK_create(nullptr, "Test Red 123");
  EXPECT_EQ(INK_lookup_book(looked, 1), 1);
  EXPECT_EQ(looked->book, INKDB_default_book());
  const float kept[3] = {looked->rgb[0], looked->rgb[1], looked->rgb[2]};
  INK_set_values(looked, 10, 20, 30);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(looked->rgb[i], kept[i]);
  INK_release(&looked);
  INK* plain = INK_create(nullptr, "Plain");
  INK_set_values(plain, 150, 50, 0);
  EXPECT_FLOAT_EQ(plain->rgb[0], 1.0f);
  EXPECT_FLOAT_EQ(plain->rgb[1], 0.5f);
  EXPECT_FLOAT_EQ(plain->rgb[2], 0.0f);
  EXPECT_TRUE(plain->colour_flags & INK_RGB_VALID);
  EXPECT_TRUE(plain->state & INK_COLOUR_GIVEN);
  INK_colour_values(plain);  // kept: computed once
  EXPECT_FLOAT_EQ(plain->rgb[1], 0.5f);
  INK_release(&plain);
}

// The ink table: duplicate numbering, merging on registration, the process inks, the sort.
TEST_F(KernelOnADatabase, TheInkTableNumbersMergesAndSorts) {
  INKBOOK* book = INKDB_default_book();
  INK* a = INK_create(book, "Test Red 123");
  INK* b = INK_create(book, "Test Red 123");
  b->lineature = 150;  // not fully equal to a: both stay
  INKDB_activate(a);
  INKDB_activate(b);
  EXPECT_EQ(a->dup_index, 0);
  EXPECT_EQ(b->dup_index, 1);
  EXPECT_TRUE(a->state & INK_FIRST_OF_NAME);
  INKDB_deactivate(a);
  EXPECT_EQ(b->dup_index, 0);
  EXPECT_TRUE(b->state & INK_FIRST_OF_NAME);
  EXPECT_EQ(INKDB_inactive_count(), 1);
  // A new ink equal to the inactive one brings that one back.
  INK* c = INK_create(book, "test red 123");
  c->lineature = a->lineature;
  EXPECT_EQ(INKDB_register(&c), a);
  EXPECT_EQ(c, a);
  EXPECT_TRUE(a->state & INK_ACTIVE);
  EXPECT_EQ(RaisedCode([&] { INKDB_activate(a); }), kLWQ_ErrorAssertion);
  EXPECT_EQ(RaisedCode([&] { INK_release(&a); }), kLWQ_ErrorAssertion);
  // The object model's names of the same steps.
  EXPECT_EQ(RaisedCode([&] { INK_register(a); }), kLWQ_ErrorAssertion);
  INK_unregister(b);
  EXPECT_FALSE(b->state & INK_ACTIVE);
  INK_register(b);
  EXPECT_TRUE(b->state & INK_ACTIVE);

  INKDB_deactivate_all();
  EXPECT_EQ(INKDB_count(), 0);
  INKDB_for_process_inks(nullptr);
  ASSERT_EQ(INKDB_count(), 4);  // the two spots stay inactive
  EXPECT_STREQ(INKDB_get(0)->name, "C");
  EXPECT_STREQ(INKDB_get(3)->name, "K");
  EXPECT_EQ(INKDB_process_ink("y"), INKDB_get(2));
  EXPECT_EQ(INKDB_process_ink("Z"), nullptr);

  // The sort: opaque first run kept, then process inks, book inks, bookless inks, opaque last.
  INKDB_deactivate_all();
  auto make = [](INKBOOK* bk, const char* n, int type) {
    INK* i = INK_create(bk, n);
    i->type = static_cast<std::uint8_t>(type);
    i->opacity = type == INK_TYPE_OPAQUE ? 1.0 : 0.0;
    INKDB_activate(i);
    return i;
  };
  INK* white = make(nullptr, "white", INK_TYPE_OPAQUE);
  INK* spotB = make(nullptr, "B", INK_TYPE_NORMAL);
  INK* k = INKDB_process_ink("K");
  INKDB_move_to_back(k);
  INK* cc = INKDB_process_ink("C");
  INKDB_move_to_back(cc);
  INK* silver = make(nullptr, "silver", INK_TYPE_OPAQUE);
  INK* spotA = make(nullptr, "A", INK_TYPE_NORMAL);
  INK* m = INKDB_process_ink("M");
  INK* y = INKDB_process_ink("Y");
  INKDB_deactivate(m);  // asking for a process ink brings the missing ones back: ask first
  INKDB_deactivate(y);
  ASSERT_EQ(INKDB_count(), 6);
  INKDB_sort();
  const INK* expected[6] = {white, cc, k, spotA, spotB, silver};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(INKDB_get(i), expected[i]) << i << " " << INKDB_get(i)->name;
}

// A 4 000-character path does not fit the document's path fields: it is refused and nothing
// beyond the fields is written.
TEST_F(KernelOnADatabase, LongPathsAreRefusedWithoutOverrun) {
  OBJ* doc = KRN_current_document();
  ASSERT_EQ(DOC_set_file_path(doc, "/docs/a.grs"), 1);
  const std::string longPath = "/" + std::string(3999, 'p');
  EXPECT_EQ(DOC_set_file_path(doc, longPath.c_str()), 0);
  EXPECT_EQ(DOC_set_file_spec(doc, longPath.c_str()), 0);
  EXPECT_STREQ(DOC_of(doc)->file_path, "/docs/a.grs");
  EXPECT_EQ(DOC_of(doc)->file_spec[0], 0);
  EXPECT_EQ(DOC_of(doc)->short_id, nullptr);
  const std::string fits(kDOC_FilePathSize - 1, 'q');
  EXPECT_EQ(DOC_set_file_path(doc, fits.c_str()), 1);
  EXPECT_EQ(std::strlen(DOC_of(doc)->file_path), fits.size());
  DOC_set_job_text(doc, longPath.c_str());
  EXPECT_EQ(std::strlen(DOC_of(doc)->job_text), 127u);
}

// The kernel start applies the product environment file (the process's own variables win; a
// damaged file sets nothing), creates the colour table and starts the text module unless the
// configuration turns it off.
TEST(KernelStart, EnvironmentFileColourTableAndTextModule) {
  const fs::path folder = fs::path(QX_TEST_TMP_DIR) / ("kernel-start-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  const std::string root = (folder / "qx_data_cms_tarvel_v010").string();
  fs::create_directories(folder);
  fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
  const std::string env = (folder / "environment.cfg").string();
  ::setenv("QX_ENVIRONMENT_FILE", env.c_str(), 1);
  ::setenv("QX_START_KEPT", "process", 1);
  ::unsetenv("QX_START_FROM_FILE");
  auto write = [&](const std::string& text) {
    FILE* f = std::fopen(env.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  write("# product environment\nQX_START_FROM_FILE=from file\n\nQX_START_KEPT=file\n");
  ASSERT_EQ(IO_kernel_open(root.c_str(), nullptr), 1);
  EXPECT_STREQ(std::getenv("QX_START_FROM_FILE"), "from file");
  EXPECT_STREQ(std::getenv("QX_START_KEPT"), "process");
  EXPECT_EQ(CLUT_count(), 128);
  EXPECT_EQ(CTXT_fonts_ready(), 1);
  IO_kernel_close();
  EXPECT_EQ(CTXT_fonts_ready(), 0);

  // A bad line: nothing of the file is set. The text module stays off when configured so.
  ::unsetenv("QX_START_FROM_FILE");
  write("QX_START_FROM_FILE=again\nnot a variable\n");
  int bad = 0;
  EXPECT_EQ(qxsetupenv_file(env.c_str(), &bad), -1);
  EXPECT_EQ(bad, 2);
  const std::string cfg = (folder / "qx.cfg").string();
  ASSERT_EQ(cfg_open(cfg.c_str()), 1);
  ASSERT_EQ(cfg_set("MODULES", "TEXT", "0"), 1);
  ASSERT_EQ(IO_kernel_open(root.c_str(), nullptr), 1);
  EXPECT_EQ(std::getenv("QX_START_FROM_FILE"), nullptr);
  EXPECT_EQ(CTXT_fonts_ready(), 0);
  IO_kernel_close();
  cfg_close();
  EXPECT_EQ(qxsetupenv_file((folder / "absent").string().c_str(), nullptr), 0);
  ::unsetenv("QX_ENVIRONMENT_FILE");
  ::unsetenv("QX_START_KEPT");
  fs::remove_all(folder);
}
// A bookless ink fetched from the colour management takes the book, the database's spelling
// and, as its display colour, the ink's value in the current screen process (perceptual), not
// the ink's own monitor colour.
TEST_F(KernelOnADatabase, AFetchedInkShowsItsScreenProcessValue) {
  TInk* t = TInk_New("wqz1000c", "Test Red 123");
  ASSERT_NE(t, nullptr);
  double expected[16] = {};
  int32_t count = 0;
  ASSERT_EQ(TInk_GetValueBasic(t, COCOSFM_get_screen_process(), nullptr, expected, 1, 0, 0, 0, &count), 0);
  ASSERT_EQ(count, 3);
  TCMS_ObjDelete(t);
  INK* ink = INK_create(nullptr, "test red 123");
  ASSERT_EQ(INK_fetch_from_cms(ink, INKDB_default_book()), 1);
  EXPECT_EQ(ink->book, INKDB_default_book());
  EXPECT_STREQ(ink->name, "Test Red 123");
  EXPECT_TRUE(ink->colour_flags & INK_RGB_VALID);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(ink->rgb[c], expected[c], 1e-5) << c;
  // An ink the database does not know stays as it is.
  INK* unknown = INK_create(nullptr, "Nowhere 1");
  EXPECT_EQ(INK_fetch_from_cms(unknown, INKDB_default_book()), 0);
  EXPECT_EQ(unknown->book, nullptr);
  EXPECT_FALSE(unknown->colour_flags & INK_RGB_VALID);
  INK_release(&unknown);
  INK_release(&ink);
}

// A PDF file names its spot colours without a book; the reader may meet such a colour as the
// book ink the colour standards resolve the name to, and it translates to the same mapped ink
// as the file's own bookless ink.
TEST_F(KernelOnADatabase, APdfFilesBooklessSpotColourAlsoTranslatesAsItsBookInk) {
  OBJ* xo = XLIB_new(nullptr, 0);
  XLIB* x = XLIB_of(xo);
  x->file_kind = 19;
  x->ink_count = 1;
  x->file_inks = static_cast<INK**>(KRN_calloc(sizeof(INK*)));
  x->file_inks[0] = INK_create(nullptr, "VELMORA Test Red 123 C");
  INK* mapped = INK_create(INKDB_default_book(), "Test Red 123");
  INK* map[1] = {mapped};
  LIBTOOLS_set_ink_map(xo, map);
  int extra = 0;
  EXPECT_EQ(LIBTOOLS_entry_count(&extra), 1 + 4 + 1 + 1);  // own, C M Y K, the book ink, registration
  EXPECT_EQ(extra, 6);
  INK* book = INK_create(INKDB_default_book(), "Test Red 123");
  EXPECT_EQ(LIBTOOLS_map_ink(book), mapped);
  EXPECT_EQ(LIBTOOLS_map_ink(x->file_inks[0]), mapped);
  LIBTOOLS_clear_ink_map();
  EXPECT_EQ(LIBTOOLS_map_ink(book), nullptr);
  INK_release(&book);
  INK_release(&mapped);
  OBJ_delete(&xo);
}
