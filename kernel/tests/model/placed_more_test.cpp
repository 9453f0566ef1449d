// Placed files, further: the header taken over from another placed file of the same path, the
// object of each representation, the single object of a file (native, LC and LP), registration
// paints of a placed file printed on its own inks, the used marks of definitions, the debug
// print of a placed file's lists, and a read of objects that leaves the document's page alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "model/alfvig.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctdef.h"
#include "model/ctobj.h"
#include "model/grostack.h"
#include "document/grsapi.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "kernel_test_util.h"
#include "model/klist.h"
#include "model/layer.h"
#include "libgro/ctlp.h"
#include "libgro/gro_icoltable.h"
#include "libgro/gro_imagetable.h"
#include "libgro/grofio.h"
#include "model/libobj.h"
#include "model/objbox.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"
#include "model/smallobj.h"
#include "tools/solid.h"
#include "model/superclass.h"
#include "tcms_base.h"
#include "model/xlib.h"
#include "grs_test_util.h"
#include "placed_test_util.h"

namespace fs = std::filesystem;

namespace {

INK* Spot(const char* name, int type = INK_TYPE_NORMAL) {
  INK* ink = INK_create(nullptr, name);
  INK_set_type(ink, type);
  ink->rgb[0] = 0.8f;
  ink->colour_flags |= INK_RGB_VALID;
  return INKDB_register(&ink);
}

OBJ* Place(const std::string& path, int page) {
  OBJ* xlib = XLIB_new(path.c_str(), page);
  OBJ* def = XLIBDEF_new(xlib);
  OBJ*& defs = DOC_of(KRN_current_document())->containers[1];
  if (!defs) defs = COMBI_new();
  OBJ_insert_last(defs, def);
  const LWQ_TMatrix m;
  OBJ_insert_last(Layer(), REFOBJ_new(&m, def));
  return xlib;
}

// A form definition of one rectangle, kept by the document.
OBJ* Form(double x, double y) {
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, CNTOBJ_new_rectangle(x, y, 5, 5));
  OBJ* form = FORMDEF_new(group);
  OBJ*& defs = DOC_of(KRN_current_document())->containers[1];
  if (!defs) defs = COMBI_new();
  OBJ_insert_last(defs, form);
  return form;
}

std::vector<INK*> InksOf(PAINT* p) {
  std::vector<INK*> out;
  for (int i = 0; SOLID_ENTRY* e = SOLID_entry(p, i); ++i) out.push_back(e->ink);
  return out;
}

std::vector<PAINT*> TablePaints(PTB* t) {
  std::vector<PAINT*> out;
  for (KLIST* list : {t ? t->ink_paints : nullptr, t ? t->palette : nullptr})
    for (void* r = list ? list->first : nullptr; r;
         r = r == list->last ? nullptr : reinterpret_cast<KLIST_LINKED*>(r)->next)
      if (auto* h = static_cast<PAINT_HANDLE*>(r); h && h->paint) out.push_back(h->paint);
  return out;
}

// An LC drawing of 40 x 60 mm whose contour image is one square.
std::string WriteLc(const std::string& path) {
  EXPECT_EQ(gro_create(path.c_str(), 1, 0, 20000, kGRO_Drawing), -1);
  gro_set_header_key("IDENT", kGRO_IdentG1);
  gro_set_header_key("GUPI", 2540);
  gro_set_header_key("VSIZE", 6000);
  gro_set_header_key("HSIZE", 4000);
  EXPECT_EQ(gro_create(nullptr, 0, 0, 20000, kGRO_Drawing), 1);
  gro_set_header_key("IDENT", kGRO_IdentG1);
  gro_set_header_key("GUPI", 2540);
  const int32_t at[2] = {2000, 1000};
  const int32_t lines[6] = {0, 1000, 1000, 0, 0, -1000};
  gro_univ(55, at, 2);
  gro_univ(57, lines, 6);
  gro_univ(56, nullptr, 0);
  EXPECT_EQ(gro_close(), 0);
  gro_image_set_type(1, 3);
  gro_image_set_ident(1, kGRO_IdentG1);
  EXPECT_EQ(gro_close(), 0);
  return path;
}

class PlacedMore : public OpenKernelTestOn<::testing::Test> {
 protected:
  PlacedMore() : OpenKernelTestOn("placed-more") {}
  void SetUp() override {
    OpenKernelTestOn::SetUp();
    options_depth = IO_load_options_depth();
    GRS_reset_write_options();
    GRS_reset_read_options();
  }
  void TearDown() override {
    EXPECT_EQ(grs_context_depth(), 0);
    EXPECT_EQ(LIBTOOLS_active(), 0);
    // The options block the set-up pushed ends with the test (a load would have ended it).
    while (IO_load_options_depth() > 0) IO_pop_load_options();
    OpenKernelTestOn::TearDown();
  }

  // A one-page file of 100 x 120 mm with 5 mm margins: a cyan box and a box of "Gold Leaf".
  std::string MakeArtwork(const std::string& name, bool one_object = false) {
    Fresh(100, 120, 5);
    OBJ* a = CNTOBJ_new_rectangle(10, 10, 20, 20);
    OBJ_append_attribute(a, SolidFill(Process("Cyan"), 0.5));
    OBJ_insert_last(Layer(), a);
    if (!one_object) {
      OBJ* b = CNTOBJ_new_rectangle(40, 40, 20, 20);
      OBJ_append_attribute(b, SolidFill(Spot("Gold Leaf"), 1.0));
      OBJ_insert_last(Layer(), b);
    }
    EXPECT_EQ(Write(Path(name)), 1) << gMessages;
    return Path(name);
  }

  std::string Printout(OBJ* o) {
    gPrinted.clear();
    msg_set_callback(&Printed);
    OBJ_dump(o, 0);
    msg_set_callback(&Quiet);
    return gPrinted;
  }

  int options_depth = 0;
};

// A second placed file of the same path takes the header of the first (the file is not read
// again); the copy owns its own inks. The file's ink table read entry by entry gives the inks
// of the header.
TEST_F(PlacedMore, TheHeaderOfAnotherPlacementOfTheFileIsTakenOver) {
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297);
  OBJ* first = Place(art, 0);
  XLIB* a = XLIB_of(first);
  ASSERT_EQ(a->page_count, 1);
  ASSERT_EQ(a->ink_count, 2);
  std::snprintf(a->print_process, sizeof a->print_process, "%s", "offset");
  a->header_stamp = 12345;  // what the second placement takes over shows it was copied
  OBJ* second = Place(art, 0);
  XLIB* b = XLIB_of(second);
  EXPECT_EQ(b->header_stamp, 12345);
  EXPECT_EQ(b->file_kind, a->file_kind);
  EXPECT_EQ(b->page_count, 1);
  EXPECT_EQ(b->page_numbers[0], a->page_numbers[0]);
  EXPECT_FLOAT_EQ(b->trim.xmax, 100);
  EXPECT_FLOAT_EQ(b->bleed.xmin, -5);
  EXPECT_FLOAT_EQ(b->bleed.ymax, 125);
  EXPECT_STREQ(XLIB_get_print_process(second), "offset");
  ASSERT_EQ(b->ink_count, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(b->file_inks[i], a->file_inks[i]);
    EXPECT_TRUE(INK_equal_full(b->file_inks[i], a->file_inks[i]));
    EXPECT_TRUE(b->file_inks[i]->state & INK_IMAGE);
    EXPECT_EQ(b->db_map[i], a->db_map[i]);
  }
  // Copying onto an XLIB that had a header of another file replaces it whole.
  OBJ* other = XLIB_new(nullptr, 0);
  XLIB_copy_header(other, first);
  EXPECT_EQ(XLIB_of(other)->ink_count, 2);
  XLIB_copy_header(other, other);  // a copy onto itself changes nothing
  EXPECT_EQ(XLIB_of(other)->ink_count, 2);
  OBJ_delete(&other);

  // The inks read one by one from the file's table, as the header read takes them.
  std::vector<std::string> names;
  grostack_push();
  {
    LWQ_TExceptionModeScope mode(1);
    grs_open_read(art.c_str(), nullptr);
    gro_select_colour_table(1);
    for (int i = 0; i < gro_inks_used(); ++i)
      if (INK* ink = IO_read_ink(i, 1)) {
        names.emplace_back(ink->name);
        INK_free(&ink);
        // The reader's other name reads the same entry.
        INK* same = grs_ink_by_index(i, 1);
        ASSERT_NE(same, nullptr);
        EXPECT_EQ(std::string(same->name), names.back());
        INK_free(&same);
      }
    grs_end();
  }
  grostack_pop();
  ASSERT_EQ(names.size(), 2u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(names[static_cast<size_t>(i)], a->file_inks[i]->name);
}

// The object of each representation: the frame, the preview (of the icon the save wrote), the
// contents (loaded on demand); a copydot file and a file that cannot be loaded show their frame.
TEST_F(PlacedMore, EachRepresentationGivesItsObject) {
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297);
  OBJ* o = Place(art, 0);
  XLIB* x = XLIB_of(o);
  OBJ* frame = XLIB_placeholder(o, 0);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(XLIB_object_for_mode(o, 0, 0), frame);
  OBJ* preview = XLIB_object_for_mode(o, 1, 0);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview, x->preview);
  EXPECT_NE(preview, frame);
  EXPECT_EQ(XLIB_object_for_mode(o, 2, 0), frame);
  EXPECT_EQ(x->contents, nullptr);
  OBJ* contents = XLIB_object_for_mode(o, 3, 0);
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(contents, x->contents);
  x->copydot = 1;
  EXPECT_EQ(XLIB_object_for_mode(o, 3, 0), frame);
  x->copydot = 0;

  // A file that is not there: no contents, no preview, the frame.
  OBJ* g = Place(Path("gone.grs"), 0);
  EXPECT_EQ(XLIB_object_for_mode(g, 3, 0), XLIB_placeholder(g, 0));
  EXPECT_EQ(XLIB_object_for_mode(g, 1, 0), XLIB_placeholder(g, 0));
  EXPECT_EQ(XLIB_of(g)->contents, nullptr);
}

// The single object of a file: from a native document with or without a placed file, from an
// LC drawing (its contour image) and an LP image (a CT object of the file); none when the page
// holds two objects or the file is not there.
TEST_F(PlacedMore, TheSingleObjectOfAFile) {
  const std::string one = MakeArtwork("one.grs", true);
  const std::string two = MakeArtwork("two.grs");
  Fresh(210, 297);
  PTB* table = nullptr;
  OBJ* single = XLIB_read_single_object(nullptr, one.c_str(), 0, &table);
  ASSERT_NE(single, nullptr) << gMessages;
  EXPECT_TRUE(OBJ_is_cntobj(single));
  EXPECT_EQ(single->parent, nullptr);
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, single);
  EXPECT_NEAR(box.xmin, 10, 1e-3);
  EXPECT_NEAR(box.xmax, 30, 1e-3);
  ASSERT_NE(table, nullptr);
  EXPECT_FALSE(TablePaints(table).empty());
  OBJ_delete(&single);
  PTB_delete(&table);

  OBJ* placed = Place(one, 0);
  XLIB_build_local_inks(placed);
  LIBTOOLS_set_ink_map(placed, XLIB_of(placed)->local_map);
  single = XLIB_read_single_object(placed, one.c_str(), 0, &XLIB_of(placed)->paint_table);
  LIBTOOLS_clear_ink_map();
  ASSERT_NE(single, nullptr) << gMessages;
  EXPECT_TRUE(OBJ_is_cntobj(single));
  EXPECT_NE(XLIB_of(placed)->paint_table, nullptr);
  OBJ_delete(&single);

  EXPECT_EQ(XLIB_read_single_object(nullptr, two.c_str(), 0, nullptr), nullptr);
  EXPECT_EQ(XLIB_read_single_object(nullptr, Path("missing.grs").c_str(), 0, nullptr), nullptr);

  const std::string lc = WriteLc(Path("mark.lc"));
  single = XLIB_read_single_object(nullptr, lc.c_str(), 0, nullptr);
  ASSERT_NE(single, nullptr) << gMessages;
  EXPECT_TRUE(OBJ_is_cntobj(single));
  OBJ_delete(&single);

  const std::string lp = WriteLp(Path("dot.lp"), {"#..", ".#.", "..#"});
  single = XLIB_read_single_object(nullptr, lp.c_str(), 0, nullptr);
  ASSERT_NE(single, nullptr) << gMessages;
  ASSERT_TRUE(OBJ_is_ctobj(single));
  ASSERT_NE(CTOBJ_of(single)->definition, nullptr);
  EXPECT_EQ(std::string(CTDEF_of(CTOBJ_of(single)->definition)->file_name), lp);
  EXPECT_EQ(CTDEF_of(CTOBJ_of(single)->definition)->columns, 3);
  OBJ_delete(&single);
  EXPECT_EQ(IO_load_depth(), 0);
}

// A registration paint of a placed file prints on the file's own inks at its tint, technical
// inks left out; its other paints keep their inks. A plain read (no placed file) keeps it.
TEST_F(PlacedMore, RegistrationPaintsPrintOnTheFilesOwnInks) {
  Fresh(100, 100);
  INK* a = Spot("Alpha Blue");
  INK* b = Spot("Beta Red");
  INK* t = Spot("Tech Die", INK_TYPE_TECHNICAL);
  ASSERT_EQ(t->type, INK_TYPE_TECHNICAL);
  OBJ* mark = CNTOBJ_new_rectangle(1, 1, 5, 5);
  OBJ_append_attribute(mark, FillWith(SOLID_new_registration(0.5, nullptr)));
  OBJ_insert_last(Layer(), mark);
  OBJ* box = CNTOBJ_new_rectangle(10, 10, 5, 5);
  OBJ_append_attribute(box, SolidFill(a, 1.0));
  OBJ_insert_last(Layer(), box);
  OBJ* die = CNTOBJ_new_rectangle(20, 10, 5, 5);
  OBJ_append_attribute(die, SolidFill(t, 1.0));
  OBJ_insert_last(Layer(), die);
  OBJ* other = CNTOBJ_new_rectangle(30, 10, 5, 5);
  OBJ_append_attribute(other, SolidFill(b, 0.3));
  OBJ_insert_last(Layer(), other);
  const std::string path = Path("reg.grs");
  ASSERT_EQ(Write(path), 1) << gMessages;

  Fresh(210, 297);
  OBJ* o = Place(path, 0);
  XLIB* x = XLIB_of(o);
  XLIB_load(o, 1);
  ASSERT_NE(x->contents, nullptr) << gMessages;
  ASSERT_NE(x->paint_table, nullptr);
  // The inks the registration paint prints on: the loaded copies of the file's inks.
  std::vector<std::string> expected;
  for (int i = 0; i < x->ink_count; ++i)
    if (x->local_map[i] && !INK_is_technical(x->local_map[i])) expected.emplace_back(x->local_map[i]->name);
  std::sort(expected.begin(), expected.end());
  ASSERT_NE(std::find(expected.begin(), expected.end(), "Alpha Blue"), expected.end());
  ASSERT_NE(std::find(expected.begin(), expected.end(), "Beta Red"), expected.end());
  ASSERT_EQ(std::find(expected.begin(), expected.end(), "Tech Die"), expected.end());
  int registration = 0;
  for (PAINT* p : TablePaints(x->paint_table)) {
    if (!PAI_is_solid(p)) continue;
    std::vector<std::string> names;
    for (INK* ink : InksOf(p)) names.emplace_back(ink->name);
    std::sort(names.begin(), names.end());
    if (SOLID_is_registration(p)) {
      ++registration;
      EXPECT_EQ(names, expected);
      EXPECT_DOUBLE_EQ(SOLID_of(p)->registration_value, 0.5);
      for (int i = 0; SOLID_ENTRY* e = SOLID_entry(p, i); ++i) EXPECT_DOUBLE_EQ(e->tint, 0.5);
    } else if (names == std::vector<std::string>{"Beta Red"}) {
      EXPECT_DOUBLE_EQ(SOLID_entry(p, 0)->tint, 0.3);
    }
  }
  EXPECT_EQ(registration, 1);

  // Read without a placed file, the paint keeps the inks the file gave it.
  PTB* table = nullptr;
  OBJ* doc = KRN_read_document(nullptr, path.c_str(), 0, 0);
  ASSERT_NE(doc, nullptr);
  bool technical = false;
  for (PAINT* p : TablePaints(DOC_of(doc)->paint_table))
    if (PAI_is_solid(p) && SOLID_is_registration(p))
      for (INK* ink : InksOf(p)) technical = technical || INK_is_technical(ink);
  EXPECT_TRUE(technical);
  DOC_delete(&doc);
  (void)table;
}

// The used marks: definitions reached from the tree (a form placed, a form placed inside a
// form, a pattern of a fill, the CT definition of a CT object and of an image vignette) are
// marked; a form nothing places is not; clearing takes the marks off.
TEST_F(PlacedMore, DefinitionsReachedFromTheTreeAreMarkedUsed) {
  Fresh(100, 100);
  OBJ* outer = Form(0, 0);
  OBJ* inner = Form(10, 10);
  OBJ* unused = Form(20, 20);
  const LWQ_TMatrix m;
  OBJ_insert_last(LIBDEF_of(outer)->contents, REFOBJ_new(&m, inner));
  OBJ_insert_last(Layer(), REFOBJ_new(&m, outer));
  // A form that places itself is walked once.
  OBJ_insert_last(LIBDEF_of(inner)->contents, REFOBJ_new(&m, inner));

  OBJ* pattern = PATDEF_new();
  PATDEF_set_contents(pattern, CNTOBJ_new_rectangle(0, 0, 1, 1), 2, 2);
  OBJ* patterned = CNTOBJ_new_rectangle(30, 30, 5, 5);
  ATTR* fill = SolidFill(Process("Cyan"), 1);
  ATTR_set_definition(fill, pattern);
  OBJ_append_attribute(patterned, fill);
  OBJ_insert_last(Layer(), patterned);

  const std::string lp = WriteLp(Path("ct.lp"), {"#.", ".#"});
  OBJ* ctdef = CTDEF_ref(CTDEF_new());
  CTDEF_set_filename(ctdef, lp.c_str());
  ASSERT_TRUE(CTDEF_analyse(ctdef));
  OBJ_insert_last(Layer(), CTOBJ_new(&m, ctdef));
  OBJ* vigdef = CTDEF_ref(CTDEF_new());
  CTDEF_set_filename(vigdef, lp.c_str());
  ASSERT_TRUE(CTDEF_analyse(vigdef));
  OBJ* shaded = CNTOBJ_new_rectangle(50, 50, 5, 5);
  ATTR* vfill = SolidFill(Process("Cyan"), 1);
  VIG* v = VIG_new();
  VIG_set_ct_definition(v, vigdef);
  ATTR_get_paint_ref(vfill)->vignette = v;
  OBJ_append_attribute(shaded, vfill);
  OBJ_insert_last(Layer(), shaded);
  OBJ* lonely = CTDEF_ref(CTDEF_new());

  OBJ* doc = KRN_current_document();
  for (OBJ* d : {outer, inner, unused, pattern, ctdef, vigdef, lonely}) d->flags |= kLIB_UsedMark;
  LIB_clear_used(doc);
  for (OBJ* d : {outer, inner, unused}) EXPECT_FALSE(LIB_is_used(d));
  for (OBJ* d : {pattern, ctdef, vigdef, lonely}) d->flags &= ~kLIB_UsedMark;
  LIB_mark_used(doc);
  EXPECT_TRUE(LIB_is_used(outer));
  EXPECT_TRUE(LIB_is_used(inner));
  EXPECT_FALSE(LIB_is_used(unused));
  EXPECT_TRUE(LIB_is_used(pattern));
  EXPECT_TRUE(LIB_is_used(ctdef));
  EXPECT_TRUE(LIB_is_used(vigdef));
  EXPECT_FALSE(LIB_is_used(lonely));
  CTDEF_release(&ctdef);
  CTDEF_release(&vigdef);
  CTDEF_release(&lonely);
  Fresh(100, 100);
}

// A soft-mask vignette (type 22) has its definition's contents walked: a form they place is
// marked, on an attribute and on the object's own transparency group. The definition itself
// is not marked (the vignette writes it where it is used).
TEST_F(PlacedMore, ASoftMaskVignetteMarksWhatItsContentsPlace) {
  Fresh(100, 100);
  // The mask before the form it places: the document's definitions go in their order.
  OBJ* mask = Form(10, 10);
  OBJ* placed = Form(0, 0);
  const LWQ_TMatrix m;
  OBJ_insert_last(LIBDEF_of(mask)->contents, REFOBJ_new(&m, placed));
  OBJ* shaded = CNTOBJ_new_rectangle(50, 50, 5, 5);
  ATTR* vfill = SolidFill(Process("Cyan"), 1);
  VIG* v = VIG_new();
  ASSERT_EQ(VIG_set_library_definition(v, mask), 1);
  ASSERT_EQ(VIG_get_library_definition(v), mask);
  ATTR_get_paint_ref(vfill)->vignette = v;
  OBJ_append_attribute(shaded, vfill);
  OBJ_insert_last(Layer(), shaded);

  // The same on an object's own transparency group.
  OBJ* groupMask = Form(20, 20);
  OBJ* groupPlaced = Form(30, 30);
  OBJ_insert_last(LIBDEF_of(groupMask)->contents, REFOBJ_new(&m, groupPlaced));
  OBJ* grouped = CNTOBJ_new_rectangle(60, 60, 5, 5);
  grouped->group = PAINTREF_new();
  VIG* gv = VIG_new();
  ASSERT_EQ(VIG_set_library_definition(gv, groupMask), 1);
  grouped->group->vignette = gv;
  OBJ_insert_last(Layer(), grouped);

  OBJ* doc = KRN_current_document();
  LIB_clear_used(doc);
  LIB_mark_used(doc);
  EXPECT_TRUE(LIB_is_used(placed));
  EXPECT_FALSE(LIB_is_used(mask));
  EXPECT_TRUE(LIB_is_used(groupPlaced));
  EXPECT_FALSE(LIB_is_used(groupMask));
  LIB_clear_used(doc);
  OBJ_unlink(grouped);
  OBJ_delete(&grouped);
  // The vignette gives its definition back before the document goes.
  OBJ_unlink(shaded);
  OBJ_delete(&shaded);
  Fresh(100, 100);
}

// A placed file that places a file of its own keeps that one external definition however often
// it is loaded again: each read's own definitions replace those of the read before.
TEST_F(PlacedMore, AReloadReplacesTheFilesOwnPlacedFiles) {
  const std::string art = MakeArtwork("inner.grs");
  Fresh(100, 120, 5);
  ASSERT_NE(Place(art, 0), nullptr);
  const std::string outer = Path("outer.grs");
  ASSERT_EQ(Write(outer), 1) << gMessages;
  Fresh(210, 297);
  OBJ* o = Place(outer, 0);
  ASSERT_NE(o, nullptr);
  XLIB* x = XLIB_of(o);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    XLIB_load(o, 1);
    ASSERT_NE(x->contents, nullptr) << gMessages;
    ASSERT_NE(x->local_library, nullptr);
    EXPECT_EQ(OBJ_child_count(x->local_library), 1);
  }
}

// A placed file's own definitions go to the XLIB by their flavour: its forms, its library
// definitions (the images) and its placed files, each in its own group; the contents' references
// point into them.
TEST_F(PlacedMore, TheFilesDefinitionsAreSortedIntoFormsImagesAndPlacedFiles) {
  const std::string art = MakeArtwork("inner.grs");
  Fresh(100, 120, 5);
  ASSERT_NE(Place(art, 0), nullptr);
  OBJ* form = Form(10, 10);
  OBJ* library = LIBDEF_new(CNTOBJ_new_rectangle(0, 0, 8, 8));
  OBJ_insert_last(DOC_of(KRN_current_document())->containers[1], library);
  ASSERT_TRUE(LIBDEF_is_library(library));
  const LWQ_TMatrix m;
  OBJ_insert_last(Layer(), REFOBJ_new(&m, form));
  OBJ_insert_last(Layer(), REFOBJ_new(&m, library));
  const std::string outer = Path("flavours.grs");
  ASSERT_EQ(Write(outer), 1) << gMessages;
  Fresh(210, 297);
  OBJ* o = Place(outer, 0);
  ASSERT_NE(o, nullptr);
  XLIB* x = XLIB_of(o);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    XLIB_load(o, 1);
    ASSERT_NE(x->contents, nullptr) << gMessages;
    ASSERT_TRUE(x->local_forms && x->local_images && x->local_library);
    ASSERT_EQ(OBJ_child_count(x->local_images), 1);
    EXPECT_TRUE(LIBDEF_is_library(x->local_images->first_child));
    ASSERT_EQ(OBJ_child_count(x->local_library), 1);
    EXPECT_TRUE(LIBDEF_is_external(x->local_library->first_child));
    for (OBJ* d = x->local_forms->first_child; d; d = d->next) EXPECT_TRUE(OBJ_is_libdef(d) && LIBDEF_is_form(d));
    // Each reference of the contents uses a definition of its own group.
    int images = 0, forms = 0;
    for (OBJ* sub = x->contents->first_child; sub; sub = sub->next)
      for (OBJ* c = sub->first_child; c; c = c->next) {
        if (!OBJ_is_refobj(c)) continue;
        OBJ* def = REFOBJ_of(c)->definition;
        if (def && def->parent == x->local_images) ++images;
        if (def && def->parent == x->local_forms) ++forms;
      }
    EXPECT_EQ(images, 1);
    EXPECT_EQ(forms, 1);
  }
  XLIB_release_contents(o);
  EXPECT_EQ(x->local_images, nullptr);
}

// The print of a placed file: at level 1 the counts of its paints and local definitions and
// the channels of its inks; from level 2 the headings with their members.
TEST_F(PlacedMore, ThePrintShowsThePlacedFilesLists) {
  Fresh(100, 120, 5);
  OBJ* form = Form(10, 10);
  const LWQ_TMatrix m;
  OBJ_insert_last(Layer(), REFOBJ_new(&m, form));
  OBJ* a = CNTOBJ_new_rectangle(40, 40, 20, 20);
  OBJ_append_attribute(a, SolidFill(Spot("Gold Leaf"), 1.0));
  OBJ_insert_last(Layer(), a);
  const std::string path = Path("forms.grs");
  ASSERT_EQ(Write(path), 1) << gMessages;
  Fresh(210, 297);
  OBJ* o = Place(path, 0);
  XLIB* x = XLIB_of(o);
  XLIB_load(o, 1);
  ASSERT_NE(x->contents, nullptr) << gMessages;
  ASSERT_NE(x->local_forms, nullptr);
  const int forms = OBJ_child_count(x->local_forms);
  ASSERT_GE(forms, 1);
  const int paints = static_cast<int>(TablePaints(x->paint_table).size()) + (x->paint_table->nil ? 1 : 0);

  std::string text = Printout(o);
  EXPECT_EQ(text.find("--- FILE INKTABLE"), std::string::npos) << text;
  EXPECT_EQ(text.find("#FORMS"), std::string::npos) << text;

  ::setenv("XLIB_DEBUG", "1", 1);
  XLIB_init_class();
  text = Printout(o);
  EXPECT_NE(text.find("--- FILE INKTABLE\n"), std::string::npos) << text;
  EXPECT_NE(text.find("--- LOCAL INKMAP\n"), std::string::npos) << text;
  std::string channels = "--- CHANNELMAP : ";
  int count = 0;
  std::int32_t* map = XLIB_channel_map(o, &count);
  ASSERT_EQ(count, x->ink_count);
  for (int i = 0; i < count; ++i) {
    char one[16];
    std::snprintf(one, sizeof one, " %2d", map[i]);
    channels += one;
    EXPECT_EQ(map[i], x->db_map[i] ? INKDB_index_of(x->db_map[i]) : -1);
  }
  KRN_free(map);
  EXPECT_NE(text.find(channels + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("#PAINTS : " + std::to_string(paints) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("#FORMS : " + std::to_string(forms) + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("#PATTERNS"), std::string::npos) << text;  // empty groups are not counted
  EXPECT_EQ(text.find("--- LOCAL FORMS"), std::string::npos) << text;

  ::setenv("XLIB_DEBUG", "3", 1);
  XLIB_init_class();
  ::testing::internal::CaptureStdout();
  text = Printout(o);
  const std::string out = ::testing::internal::GetCapturedStdout();
  for (const char* heading : {"--- LOCAL FORMS\n", "REAL DATA\n"})
    EXPECT_NE(text.find(heading), std::string::npos) << heading << text;
  // The three paint headings go to standard output, in their order, and not to the print.
  EXPECT_EQ(out, "--- PALETTE PAINTS\n--- INK PAINTS\n--- NIL PAINT\n");
  for (const char* heading : {"--- PALETTE PAINTS", "--- INK PAINTS", "--- NIL PAINT"})
    EXPECT_EQ(text.find(heading), std::string::npos) << heading << text;
  EXPECT_EQ(text.find("#PAINTS"), std::string::npos) << text;
  EXPECT_EQ(text.find("#FORMS"), std::string::npos) << text;
  // The forms' members follow their heading.
  EXPECT_LT(text.find("REAL DATA"), text.find("--- LOCAL FORMS"));
  ::unsetenv("XLIB_DEBUG");
  XLIB_init_class();
}

// Objects read into the current document (object mode 1) leave its page size and margins; a
// document load takes them from the file.
TEST_F(PlacedMore, AReadOfObjectsLeavesThePageOfTheDocument) {
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297, 2);
  IO_init_load_options();
  int one = 1;
  ASSERT_EQ(IO_set_load_option("QUOR_OBJ_MODE", kIO_Integer, &one), 0);
  EXPECT_EQ(GRS_read_file(art.c_str(), 1), 1) << gMessages;
  double h = 0, v = 0;
  OBJ* page = DOC_get_current_page(KRN_current_document());
  PAGE_get_size(page, &h, &v);
  EXPECT_NEAR(h, 210, 1e-6);
  EXPECT_NEAR(v, 297, 1e-6);
  int objects = 0;
  for (OBJ* l = page->first_child; l; l = l->next) objects += OBJ_child_count(l);
  EXPECT_EQ(objects, 2);

  Fresh(210, 297, 2);
  IO_init_load_options();
  EXPECT_EQ(GRS_read_file(art.c_str(), 1), 1) << gMessages;
  PAGE_get_size(DOC_get_current_page(KRN_current_document()), &h, &v);
  EXPECT_NEAR(h, 100, 1e-6);
  EXPECT_NEAR(v, 120, 1e-6);
}

// A file whose text record names the copydot task shows its frame for its contents, and in the
// representations its display image (of the icon its save wrote); the mark needs both items, and another
// placement of the file takes it over.
TEST_F(PlacedMore, CopydotFilesAreKnownByTheirTextRecord) {
  struct Case {
    const char* text;
    int copydot;
  };
  const Case cases[] = {{"TASK=ZAVAZOZ1.0;COPYDOT=1", 1},
                        {"A=B; TASK=ZAVAZOZ1.0 ;\r\nCOPYDOT=1\n", 1},
                        {"COPYDOT=1", 0},
                        {"TASK=ZAVAZOZ1.0;COPYDOT=0", 0},
                        {"TASK=ZAVAZOZ1.0,COPYDOT=1", 0}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Fresh(50, 50);
    OBJ* a = CNTOBJ_new_rectangle(10, 10, 20, 20);
    OBJ_append_attribute(a, SolidFill(Process("Cyan"), 0.5));
    OBJ_insert_last(Layer(), a);
    const std::string text = c.text;
    DOC_set_data_block(KRN_current_document(), 125, 0, static_cast<int>(text.size() + 1), text.c_str());
    const std::string path = Path("copydot" + std::to_string(n++) + ".grs");
    ASSERT_EQ(Write(path), 1) << gMessages;
    Fresh(210, 297);
    OBJ* o = Place(path, 0);
    EXPECT_EQ(XLIB_of(o)->copydot, c.copydot);
    if (c.copydot) {
      EXPECT_EQ(XLIB_object_for_mode(o, 3, 0), XLIB_placeholder(o, 0));
      XLIB_set_mode(o, 3);
      OBJ* shown = nullptr;
      // Its display image (made of the icon its save wrote) is shown by the caller: no object.
      EXPECT_EQ(XLIB_representation(o, &shown), 2);
      EXPECT_EQ(shown, nullptr);
      EXPECT_EQ(XLIB_of(o)->contents, nullptr);
      OBJ* again = Place(path, 0);
      EXPECT_EQ(XLIB_of(again)->copydot, 1);
    }
  }
}

// The origin of a placed file: the header's reference point with its flag 0x8000, else the top
// left corner (0, height).
TEST_F(PlacedMore, TheOriginIsTheReferencePointOrTheTopLeftCorner) {
  const std::string art = MakeArtwork("art.grs");
  Fresh(210, 297);
  float ox = -1, oy = -1;
  OBJ* o = Place(art, 0);
  XLIB_get_offsets(o, &ox, &oy);
  EXPECT_FLOAT_EQ(ox, 0);
  EXPECT_NEAR(oy, 120, 1e-3);
  for (const bool flagged : {false, true}) {
    SCOPED_TRACE(flagged);
    const std::string lp = Path(flagged ? "ref.lp" : "plain.lp");
    ASSERT_EQ(ct_lp_openw(lp.c_str(), 8, 1, 1, 0), 1);
    for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
             {"GUPI", 254}, {"VSIZE", 20}, {"HSIZE", 80}, {"NROWS", 2}, {"NCOLS", 8}})
      gro_set_header_key(key, value);
    if (flagged) {
      gro_set_header_key("FLAGS", 0x8000);
      gro_set_header_key("HREF", 30);
      gro_set_header_key("VREF", 10);
    }
    const uint8_t row[1] = {0xF0};
    ASSERT_EQ(ct_lp_write_line(row, 1), 0);
    ASSERT_EQ(ct_lp_write_line(row, 1), 0);
    ASSERT_EQ(ct_lp_close(), 0);
    OBJ* p = Place(lp, 0);
    ASSERT_EQ(XLIB_of(p)->page_count, 1);
    XLIB_get_offsets(p, &ox, &oy);
    EXPECT_NEAR(ox, flagged ? 3 : 0, 1e-4);
    EXPECT_NEAR(oy, flagged ? 1 : 2, 1e-4);
  }
}

// The version code of image files: a CT header of version 3 or more gives 4 below level 16, 5
// from it; an LP header gives 3.
TEST_F(PlacedMore, ImageFilesGiveTheirVersionCode) {
  Fresh(210, 297);
  const std::string lp = WriteLp(Path("v.lp"), {"#.", ".#"});
  OBJ* o = Place(lp, 0);
  EXPECT_EQ(XLIB_of(o)->file_kind, 7);
  EXPECT_EQ(XLIB_of(o)->version, 3);
  // A CT file of level 1, and the same header with the level byte set to 16.
  const std::string ct = Path("v.ct");
  ASSERT_EQ(ct_lp_openw(ct.c_str(), 3, 8, 1, 0), 2);
  gro_set_header_key("NROWS", 1);
  gro_set_header_key("NCOLS", 3);
  gro_set_header_key("LEVEL", 1);
  gro_set_header_key("COLORS", 1);
  gro_set_header_key("VERSION", 3);
  const uint8_t row[3] = {0, 128, 255};
  ASSERT_EQ(ct_lp_write_line(row, 3), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  uint8_t h[kGRO_HeaderSize] = {};
  ASSERT_EQ(gro_get_header_info(ct.c_str(), -1, h), 1);
  const int version = h[2] | h[3] << 8;
  ASSERT_EQ(version, 3);
  OBJ* c = Place(ct, 0);
  EXPECT_EQ(XLIB_of(c)->file_kind, 8);
  EXPECT_EQ(XLIB_of(c)->version, 4);
  std::vector<char> bytes;
  {
    std::ifstream in(ct, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), 8u);
  ASSERT_EQ(static_cast<uint8_t>(bytes[4]), 1);
  bytes[4] = 16;
  const std::string high = Path("v16.ct");
  {
    std::ofstream out(high, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  OBJ* d = Place(high, 0);
  ASSERT_EQ(XLIB_of(d)->page_count, 1);
  EXPECT_EQ(XLIB_of(d)->version, 5);
}

}  // namespace

namespace {

// An LC placed file loads as the vector files do, through the single-object read of a document
// of its own: its contents are its one contour object, and the read's paint table is kept.
TEST_F(PlacedMore, AnLcPlacedFileLoadsThroughTheSingleObjectRead) {
  const std::string lc = WriteLc(Path("placed.lc"));
  Fresh(210, 297);
  PTB* table = nullptr;
  OBJ* single = XLIB_read_single_object(nullptr, lc.c_str(), 0, &table);
  ASSERT_NE(single, nullptr) << gMessages;
  LWQ_FBox expected;
  BOX_get_tight_bbox(&expected, single);
  OBJ_delete(&single);
  PTB_delete(&table);

  OBJ* o = Place(lc, 0);
  XLIB* x = XLIB_of(o);
  ASSERT_EQ(x->file_kind, 6);
  XLIB_load(o, 1);
  ASSERT_NE(x->contents, nullptr) << gMessages;
  EXPECT_LT(x->load_status, 3);
  EXPECT_NE(x->paint_table, nullptr);  // the read's paint table is the placed file's
  OBJ* only = x->contents->first_child;
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(only->next, nullptr);
  EXPECT_TRUE(OBJ_is_cntobj(only));
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, only);
  EXPECT_NEAR(box.xmin, expected.xmin, 1e-3);
  EXPECT_NEAR(box.xmax, expected.xmax, 1e-3);
  EXPECT_NEAR(box.ymin, expected.ymin, 1e-3);
  EXPECT_NEAR(box.ymax, expected.ymax, 1e-3);
}

}  // namespace
