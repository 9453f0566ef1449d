// Reference sections of native documents and the objects around them: the leading items of
// every leaf object (selection and own paint reference), the order of a reference section (the
// placement after the attributes, a linked file's reference named by REF), forms written below
// version 400 as groups of their placed contents and read back as references, and the layer
// merge of a page of one layer. Files are written by the real writer or hand-made with the
// writer's record calls, and read by the real reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "model/alfvig.h"
#include "compositing/ict.h"
#include "document/iotools.h"
#include "model/blendobj.h"
#include "model/bxo.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "tools/contour.h"
#include "containers/darray.h"
#include "model/ctdef.h"
#include "compositing/compo.h"
#include "compositing/visu.h"
#include "model/ctobj.h"
#include "document/grsapi.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document/iooptions.h"
#include "document/kmessage.h"
#include "model/layer.h"
#include "libgro/ctlp.h"
#include "libgro/gro_icoltable.h"
#include "libgro/grofio.h"
#include "libgro/grodispatch.h"
#include "model/libobj.h"
#include "model/object.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/ptra.h"
#include "tools/ptb.h"
#include "tools/objrender.h"
#include "tools/render.h"
#include "tools/seprec.h"
#include "model/quor_docobj.h"
#include "model/objbox.h"
#include "model/refobj.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"
#include "reuse/rdb.h"
#include "model/smallobj.h"
#include "tools/solid.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "tcms_base.h"
#include "model/xlib.h"
#include "kernel_test_util.h"
#include "grs_file_test.h"
#include "grs_test_util.h"
#include "grs_handmade_util.h"

namespace fs = std::filesystem;

namespace {

class GrsRefs : public GrsFileTestOn<::testing::Test> {
 protected:
  GrsRefs() : GrsFileTestOn("grsr") {}
};

OBJ* Document() { return KRN_current_document(); }
OBJ* CurrentLayer() { return PAGE_current_layer(DOC_get_current_page(Document())); }
OBJ* FirstLayer() {
  OBJ* page = Document()->first_child;
  return page ? page->first_child : nullptr;
}

OBJ* AddForm(OBJ* group) {
  OBJ* form = FORMDEF_new(group);
  OBJ*& forms = DOC_of(Document())->containers[1];
  if (!forms) forms = COMBI_new();
  OBJ_insert_last(forms, form);
  return form;
}

LWQ_TMatrix Placement(double tx, double ty, double a, double b, double c, double d) {
  LWQ_TMatrix m;
  m.tx = tx;
  m.ty = ty;
  m.a = a;
  m.b = b;
  m.c = c;
  m.d = d;
  return m;
}

void MarkB(OBJ* o) {
  OBJ_for_all(
      [](OBJ* x, void*) {
        x->flags = (x->flags & ~OBJ_SELECTION_B) | (1u << 13);
        return 1;
      },
      o, nullptr);
}

// What the reader met in reference sections: the open with its argument count, the attribute
// sections, TRAFO and REF, in the file's order. The hook stands in the reader's own class
// table and calls the reader's handlers.
std::vector<std::string> gHeard;
GRS_OpenFn gRefOpen = nullptr, gFillOpen = nullptr;
GRS_FieldFn gTrafo = nullptr, gRef = nullptr;
void HeardRefOpen(GRS_SECTION* s, int count, const int32_t* args) {
  gHeard.push_back("open " + std::to_string(count));
  gRefOpen(s, count, args);
}
void HeardFillOpen(GRS_SECTION* s, int count, const int32_t* args) {
  // The open comes before the section is pushed: the innermost section is the enclosing one.
  GRS_SECTION* outer = GRS_section_stack();
  if (outer && outer->cls && outer->cls->code == 108) gHeard.push_back("fill");
  gFillOpen(s, count, args);
}
int HeardTrafo(int count, const int32_t* args) {
  gHeard.push_back("trafo");
  return gTrafo(count, args);
}
int HeardRef(int count, const int32_t* args) {
  gHeard.push_back("ref");
  return gRef(count, args);
}
struct ReferenceHook {
  GRS_CLASS* ref;
  GRS_CLASS* fill;
  ReferenceHook() {
    gHeard.clear();
    GRS_install_classes();
    ref = GRS_class_of(108);
    fill = GRS_class_of(kGRS_FILL_ATTRIBUTE);
    gRefOpen = ref->open;
    gFillOpen = fill->open;
    gTrafo = ref->fields[15];
    gRef = ref->fields[10];
    ref->open = HeardRefOpen;
    fill->open = HeardFillOpen;
    ref->fields[15] = HeardTrafo;
    ref->fields[10] = HeardRef;
  }
  ~ReferenceHook() {
    ref->open = gRefOpen;
    fill->open = gFillOpen;
    ref->fields[15] = gTrafo;
    ref->fields[10] = gRef;
  }
};

// Every reference object of the document, in tree order.
std::vector<OBJ*> References() {
  std::vector<OBJ*> out;
  OBJ_for_all(
      [](OBJ* o, void* data) {
        if (OBJ_is_refobj(o)) static_cast<std::vector<OBJ*>*>(data)->push_back(o);
        return 1;
      },
      Document(), &out);
  return out;
}

// ---------------------------------------------------------------- hand-made files

void Square(
    double at, const std::function<void()>& body = [] {}) {
  grs_open(kGRS_CONTOUR_OBJECT, 1, 0);
  const int32_t head[2] = {4, 0};
  grs_cntr_field(30, 2, head);
  grs_cntr_moveto(at, 10);
  grs_cntr_lineto(at, 0);
  grs_cntr_lineto(at + 10, 0);
  grs_cntr_lineto(at + 10, 10);
  grs_cntr_closepath();
  body();
  grs_close(kGRS_CONTOUR_OBJECT);
}

void FillOfPaint2() {
  grs_open(kGRS_FILL_ATTRIBUTE, 0);
  grs_field(250, 3, 2, 0, 200);
  grs_close(kGRS_FILL_ATTRIBUTE);
}

void Trafo(double tx, double ty) {
  const double m[6] = {tx, ty, 1, 0, 0, 1};
  grs_field_trafo(m);
}

void OnePage(const std::function<void()>& objects) {
  grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
  grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
  grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
  objects();
  grs_close(kGRS_LAYER_OBJECT);
  grs_close(kGRS_PAGE_OBJECT);
  grs_close(kGRS_DOCUMENT_OBJECT);
}

}  // namespace

// Boxes, blends, bitmaps and dynamic objects write their selection (kept with
// GRS_KEEPSELECTION) and, from version 500, their transparency group, as contours do.
TEST_F(GrsRefs, EveryLeafKindKeepsItsSelectionAndTransparencyGroup) {
  INK* spot = RegisteredInk("Leaf Kinds");
  OBJ* layer = CurrentLayer();
  OBJ* box = BXO_new(LWQ_FPoint{10, 10}, LWQ_FPoint{20, 0}, LWQ_FPoint{0, 30});
  OBJ_append_attribute(box, SolidFill(spot, 0.5));
  OBJ* blend = BLO_new();
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(10, 60, 10, 10));
  OBJ_insert_last(blend, CNTOBJ_new_rectangle(40, 60, 20, 20));
  BLO_set_count(blend, 4);
  OBJ_append_attribute(blend, SolidFill(spot, 0.3));
  LWQ_TBitmap* bm = LWQ_BitmapNew(0, 3, 0, 7);
  for (int i = 0; i < 4; ++i) LWQ_BitmapSetPixel(bm, i, i);
  LWQ_TMatrix pixels = Placement(100, 60, 0.5, 0, 0, 0.5);
  OBJ* bitmap = BMPOBJ_new(&pixels, bm);
  OBJ_append_attribute(bitmap, SolidFill(spot, 1.0));
  OBJ* content = CNTOBJ_new_rectangle(130, 60, 15, 15);
  OBJ_append_attribute(content, SolidFill(spot, 0.8));
  OBJ* dynamic = DYNOBJ_new(content);
  for (OBJ* o : {box, blend, bitmap, dynamic}) {
    o->group = PAINTREF_new();
    o->group->opacity = 0.5f;
    o->group->flags = 3 | PAINTREF_KNOCKOUT;
    MarkB(o);
    OBJ_insert_last(layer, o);
  }
  MarkB(content);
  const int one = 1;
  for (int version : {500, 320}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("a.grs"), version);
    GRS_reset_read_options();
    GRS_get_read_options("GRS_KEEPSELECTION", 0, &one);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    std::vector<std::string> kinds;
    for (OBJ* o = FirstLayer()->first_child; o; o = o->next) {
      kinds.push_back(OBJ_is_box(o) ? "box" : OBJ_is_blend(o) ? "blend" : OBJ_is_bmpobj(o) ? "bitmap" : "dynamic");
      SCOPED_TRACE(kinds.back());
      EXPECT_TRUE(o->flags & OBJ_SELECTION_B);
      if (version < 500) {
        EXPECT_EQ(o->group, nullptr);
        continue;
      }
      ASSERT_NE(o->group, nullptr);
      EXPECT_FLOAT_EQ(o->group->opacity, 0.5f);
      EXPECT_EQ(o->group->flags & PAINTREF_BLEND_MASK, 3u);
      EXPECT_TRUE(o->group->flags & PAINTREF_KNOCKOUT);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"box", "blend", "bitmap", "dynamic"}));
    const std::string b = WriteAt(Path("b.grs"), version);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second write differs";
  }
  // Without the option the marks are not taken.
  GRS_reset_read_options();
  ASSERT_EQ(GRS_read_file(Path("a.grs").c_str(), 1), 1) << gMessages;
  for (OBJ* o = FirstLayer()->first_child; o; o = o->next) EXPECT_FALSE(o->flags & OBJ_SELECTION_B);
}

// A reference section holds its leading items, then its attributes, then the placement; a
// linked file's reference opens without arguments and names its definition by REF last.
TEST_F(GrsRefs, ReferenceSectionsPlaceAfterTheAttributes) {
  INK* spot = RegisteredInk("Ref Order");
  // The placed file: one square.
  OBJ* square = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ_append_attribute(square, SolidFill(spot, 1.0));
  OBJ_insert_last(CurrentLayer(), square);
  const std::string art = WriteAt(Path("art.grs"), 500);
  DOC_clear(Document());

  OBJ* form_group = COMBI_new();
  OBJ* part = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(part, SolidFill(spot, 0.5));
  OBJ_insert_last(form_group, part);
  LWQ_TMatrix move = Placement(30, 40, 1, 0, 0, 1);
  OBJ* form_ref = REFOBJ_new(&move, AddForm(form_group));
  OBJ_append_attribute(form_ref, SolidFill(spot, 0.25));
  OBJ_set_name(form_ref, "form placed");
  OBJ_insert_last(CurrentLayer(), form_ref);
  OBJ* link = XLIBDEF_new(XLIB_new(art.c_str(), 0));
  OBJ_insert_last(DOC_of(Document())->containers[1], link);
  LWQ_TMatrix there = Placement(100, 20, 1, 0, 0, 1);
  OBJ* link_ref = REFOBJ_new(&there, link);
  OBJ_set_name(link_ref, "file placed");
  OBJ_insert_last(CurrentLayer(), link_ref);
  const std::string original = Dump();

  for (int version : {500, 410}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("a.grs"), version);
    {
      ReferenceHook hook;
      ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
      // Children are written last first: the linked file's reference comes first.
      EXPECT_EQ(gHeard, (std::vector<std::string>{"open 0", "trafo", "ref", "open 1", "fill", "trafo"}));
    }
    EXPECT_EQ(Dump(), original);
    std::vector<OBJ*> refs = References();
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_DOUBLE_EQ(REFOBJ_of(refs[0])->matrix.tx, 30);
    EXPECT_DOUBLE_EQ(REFOBJ_of(refs[1])->matrix.tx, 100);
    EXPECT_TRUE(LIBDEF_is_external(REFOBJ_of(refs[1])->definition));
    const std::string b = WriteAt(Path("b.grs"), version);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second write differs";
  }
}

// Below 400 a CT object on a linked LP image is placed like any linked file: the section opens
// without arguments and names the link section by REF after the placement; read back, it is
// the CT object again, and a second write gives the same bytes.
TEST_F(GrsRefs, ALinkedLpImageIsPlacedLikeALinkedFileBelow400) {
  const std::string lp = Path("line.lp");
  ASSERT_EQ(ct_lp_openw(lp.c_str(), 16, 1, 1, 0), 1);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
           {"GUPI", 254000}, {"VSIZE", 100000}, {"HSIZE", 100000}, {"NROWS", 1}, {"NCOLS", 16}})
    gro_set_header_key(key, value);
  const uint8_t bits[2] = {0x0F, 0x00};
  ASSERT_EQ(ct_lp_write_line(bits, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  OBJ* def = CTDEF_new();
  CTDEF_set_filename(def, lp.c_str());
  ASSERT_EQ(CTDEF_get_storage_kind(def), 7);
  LWQ_TMatrix place = Placement(20, 5, 1, 0, 0, 1);
  OBJ_insert_last(CurrentLayer(), CTOBJ_new(&place, def));
  for (int version : {320, 200, 100}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("a.grs"), version);
    {
      ReferenceHook hook;
      ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
      EXPECT_EQ(gHeard, (std::vector<std::string>{"open 0", "trafo", "ref"}));
    }
    OBJ* o = CurrentLayer()->first_child;
    ASSERT_TRUE(o && OBJ_is_ctobj(o));
    EXPECT_DOUBLE_EQ(CTOBJ_of(o)->matrix.tx, 20);
    EXPECT_DOUBLE_EQ(CTOBJ_of(o)->matrix.ty, 5);
    ASSERT_NE(CTOBJ_of(o)->definition, nullptr);
    EXPECT_EQ(std::string(CTDEF_of(CTOBJ_of(o)->definition)->file_name), lp);
    const std::string b = WriteAt(Path("b.grs"), version);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second write differs";
  }
}

// The older form of a reference section (the placement before the attributes, a linked file's
// reference opened with its index) reads as before; a REF to nothing drops the reference.
TEST_F(GrsRefs, OlderReferenceSectionsAndReferencesToNothing) {
  HandMade(Path("old.grs"), 500, [] {
    InksAndPaints(false);
    grs_open(kGRS_LIBRARY_LIST, 0);
    grs_open(120, 1, 1);
    grs_open(kGRS_COMBI_OBJECT, 1, 0);
    Square(0, FillOfPaint2);
    grs_close(kGRS_COMBI_OBJECT);
    grs_close(120);
    grs_close(kGRS_LIBRARY_LIST);
    OnePage([] {
      grs_open(108, 1, 1);  // older order: placement, then attributes
      Trafo(20, 0);
      FillOfPaint2();
      grs_close(108);
      grs_open(108, 0);  // newer order: attributes, placement, REF
      FillOfPaint2();
      Trafo(40, 0);
      grs_field(10, 1, 1);
      grs_close(108);
      grs_open(108, 0);  // a REF to nothing: dropped with its section
      FillOfPaint2();
      Trafo(60, 0);
      grs_field(10, 1, 99);
      grs_close(108);
      grs_open(108, 1, 98);  // an open naming nothing: skipped
      Trafo(80, 0);
      grs_close(108);
    });
  });
  ASSERT_EQ(GRS_read_file(Path("old.grs").c_str(), 1), 1) << gMessages;
  std::vector<OBJ*> refs = References();
  ASSERT_EQ(refs.size(), 2u);
  std::vector<double> at;
  for (OBJ* r : refs) {
    at.push_back(REFOBJ_of(r)->matrix.tx);
    EXPECT_NE(REFOBJ_of(r)->definition, nullptr);
    EXPECT_EQ(REFOBJ_of(r)->definition, REFOBJ_of(refs[0])->definition);
    ASSERT_NE(OBJ_find_attribute(r, ATTR_is_fillpaint), nullptr);
  }
  EXPECT_EQ(at, (std::vector<double>{40, 20}));
  EXPECT_EQ(OBJ_child_count(FirstLayer()), 2);
}

// Below version 400 a form reference is written as a group of the form's placed contents with
// a tag that the reader turns back into the reference: the read document is the original.
TEST_F(GrsRefs, FormsAreExpandedBelow400AndReadBackAsReferences) {
  INK* spot = RegisteredInk("Form Ink");
  OBJ* form_group = COMBI_new();
  OBJ* first = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(first, SolidFill(spot, 0.5));
  OBJ_insert_last(form_group, first);
  OBJ* second = CNTOBJ_new_rectangle(10, 0, 5, 10);
  OBJ_append_attribute(second, SolidFill(spot, 1.0));
  OBJ_insert_last(form_group, second);
  OBJ* form = AddForm(form_group);
  LWQ_TMatrix scaled = Placement(30, 40, 2, 0, 0, 2);
  OBJ* big = REFOBJ_new(&scaled, form);
  OBJ_set_name(big, "twice");
  OBJ_insert_last(CurrentLayer(), big);
  LWQ_TMatrix turned = Placement(100, 10, 0, 1, -1, 0);
  OBJ* quarter = REFOBJ_new(&turned, form);
  OBJ_set_visible(quarter, 0);
  OBJ_insert_last(CurrentLayer(), quarter);
  OBJ_insert_last(CurrentLayer(), CNTOBJ_new_rectangle(150, 50, 3, 3));
  const std::string original = Dump();

  for (int version : {320, 310, 300, 210, 200, 150, 108, 100}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("a.grs"), version);
    // GRS_SEED_FOLDER keeps the written files (seeds of the fuzz target).
    if (const char* seeds = std::getenv("GRS_SEED_FOLDER"); seeds && (version == 320 || version == 200))
      fs::copy_file(a, fs::path(seeds) / ("forms_v" + std::to_string(version) + ".grs"),
                    fs::copy_options::overwrite_existing);
    {
      ReferenceHook hook;
      ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
      EXPECT_TRUE(gHeard.empty()) << "a reference section was written";
    }
    EXPECT_EQ(Dump(), original);
    std::vector<OBJ*> refs = References();
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(REFOBJ_of(refs[0])->definition, REFOBJ_of(refs[1])->definition);
    EXPECT_STREQ(OBJ_get_name(refs[0]), "twice");
    EXPECT_DOUBLE_EQ(REFOBJ_of(refs[0])->matrix.a, 2);
    EXPECT_DOUBLE_EQ(REFOBJ_of(refs[1])->matrix.c, -1);
    EXPECT_FALSE(refs[1]->flags & OBJ_VISIBLE);
    EXPECT_EQ(OBJ_tags(refs[0]), nullptr);
    const std::string b = WriteAt(Path("b.grs"), version);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second write differs";
  }
  // A selected placement stays selected (with GRS_KEEPSELECTION).
  for (OBJ* r : References()) MarkB(r);
  const std::string s = WriteAt(Path("s.grs"), 320);
  const int one = 1;
  GRS_reset_read_options();
  GRS_get_read_options("GRS_KEEPSELECTION", 0, &one);
  ASSERT_EQ(GRS_read_file(s.c_str(), 1), 1) << gMessages;
  GRS_reset_read_options();
  ASSERT_EQ(References().size(), 2u);
  for (OBJ* r : References()) EXPECT_EQ((r->flags & OBJ_SELECTION_B) >> 13, 1u);
  // At 400 and above the reference is written as such.
  const std::string c = WriteAt(Path("c.grs"), 500);
  ReferenceHook hook;
  ASSERT_EQ(GRS_read_file(c.c_str(), 1), 1) << gMessages;
  EXPECT_EQ(gHeard, (std::vector<std::string>{"open 1", "trafo", "open 1", "trafo"}));
}

// A group of an older file whose form definition came without contents gives the definition its
// contents: the group brought back by the inverse of the placement.
TEST_F(GrsRefs, AnExpandedFormFillsAnEmptyFormDefinition) {
  HandMade(Path("v320.grs"), 320, [] {
    InksAndPaints(false);
    grs_open(kGRS_STRING_TABLE, 1, 2);
    grs_put_string("GRS320VIEWPROVIDER");
    grs_field(kGRS_STRINGID, 1, 1);
    grs_put_string("InternalForm");
    grs_field(kGRS_STRINGID, 1, 2);
    grs_close(kGRS_STRING_TABLE);
    grs_open(kGRS_LIBRARY_LIST, 0);
    grs_open(120, 1, 7);
    grs_close(120);
    grs_close(kGRS_LIBRARY_LIST);
    OnePage([] {
      grs_open(kGRS_COMBI_OBJECT, 1, 0);
      Square(50, FillOfPaint2);
      grs_open(kGRS_ANNOTATION_ATTRIBUTE, 0);
      std::vector<int32_t> v{1, 2, TAG_DOUBLES};
      for (double d : {7.0, 40.0, 0.0, 1.0, 0.0, 0.0, 1.0}) v.push_back(grs_to_units(d));
      grs_field_array(kGRS_ANNOTATION_VALUE, static_cast<int>(v.size()), v.data());
      grs_close(kGRS_ANNOTATION_ATTRIBUTE);
      grs_close(kGRS_COMBI_OBJECT);
    });
  });
  ASSERT_EQ(GRS_read_file(Path("v320.grs").c_str(), 1), 1) << gMessages;
  std::vector<OBJ*> refs = References();
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_DOUBLE_EQ(REFOBJ_of(refs[0])->matrix.tx, 40);
  OBJ* def = REFOBJ_of(refs[0])->definition;
  ASSERT_NE(def, nullptr);
  OBJ* contents = LIBDEF_of(def)->contents;
  ASSERT_NE(contents, nullptr);
  struct Found {
    OBJ* contour = nullptr;
  } found;
  OBJ_for_all(
      [](OBJ* o, void* data) {
        auto* f = static_cast<Found*>(data);
        if (!f->contour && OBJ_is_contour(o)) f->contour = o;
        return 1;
      },
      contents, &found);
  ASSERT_NE(found.contour, nullptr);
  LWQ_FBox box;
  CNT_bbox(&box, found.contour);
  EXPECT_NEAR(box.xmin, 10, 1e-3);  // the square at 50, less the placement's 40
  EXPECT_EQ(OBJ_tags(contents), nullptr);
  EXPECT_EQ(OBJ_child_count(FirstLayer()), 1);
}

// A form whose contents place the form itself is expanded no deeper than a bound.
TEST_F(GrsRefs, AFormThatPlacesItselfEndsItsExpansion) {
  INK* spot = RegisteredInk("Loop Ink");
  OBJ* group = COMBI_new();
  OBJ* part = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(part, SolidFill(spot, 0.5));
  OBJ_insert_last(group, part);
  OBJ* form = AddForm(group);
  LWQ_TMatrix small = Placement(1, 1, 0.5, 0, 0, 0.5);
  OBJ_insert_last(group, REFOBJ_new(&small, form));
  LWQ_TMatrix at = Placement(20, 20, 1, 0, 0, 1);
  OBJ* placed = REFOBJ_new(&at, form);
  OBJ_insert_last(CurrentLayer(), placed);
  // Its boxes end too: the placement inside its own contents adds nothing to them, so the
  // outer placement's box is the square's moved by the placement (the page icon renders it).
  LWQ_FBox box;
  BOX_get_bbox(&box, placed);
  EXPECT_NEAR(box.xmin, 20, 1e-3);
  EXPECT_NEAR(box.xmax, 25, 1e-3);
  LWQ_FBox tight;
  BOX_get_tight_bbox(&tight, placed);
  EXPECT_NEAR(tight.ymax, 25, 1e-3);
  for (int version : {320, 500}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("loop.grs"), version);
    EXPECT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
  }
}

// The layer count of a page is the loader's merge value: placed into a document, the only
// layer of a page, without a name of its own, merges into the current layer; the layers of a
// page of two are kept.
TEST_F(GrsRefs, APageOfOneLayerMergesIntoTheCurrentLayer) {
  INK* spot = RegisteredInk("Merge Ink");
  OBJ* box = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ_append_attribute(box, SolidFill(spot, 1.0));
  OBJ_insert_last(CurrentLayer(), box);
  const std::string one = WriteAt(Path("one.grs"), 500);
  OBJ* second = LAYER_new();
  OBJ_insert_last(Document()->first_child, second);
  OBJ* other = CNTOBJ_new_rectangle(20, 0, 10, 10);
  OBJ_append_attribute(other, SolidFill(spot, 0.5));
  OBJ_insert_last(second, other);
  const std::string two = WriteAt(Path("two.grs"), 500);
  struct Case {
    std::string file;
    int layers;
    int in_current;
  } cases[] = {{one, 1, 2}, {two, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DOC_clear(Document());
    OBJ* mine = CNTOBJ_new_rectangle(50, 50, 5, 5);
    OBJ_append_attribute(mine, SolidFill(spot, 0.2));
    OBJ_insert_last(CurrentLayer(), mine);
    OBJ* current = CurrentLayer();
    IO_init_load_options();
    int mode = 1;
    ASSERT_EQ(IO_set_load_option("QUOR_OBJ_MODE", kIO_Integer, &mode), 0);
    ASSERT_EQ(IO_set_load_option("QUOR_LAYER_MODE", kIO_Integer, &mode), 0);
    EXPECT_EQ(GRS_read_file(c.file.c_str(), 1), 1) << gMessages;
    while (IO_load_options_depth() > 0) IO_pop_load_options();
    OBJ* page = Document()->first_child;
    EXPECT_EQ(OBJ_child_count(page), c.layers);
    ASSERT_EQ(current->parent, page);
    EXPECT_EQ(OBJ_child_count(current), c.in_current);
  }
}

namespace {
// The ink and tint of an object's first fill, "none" without one.
std::string FillOf(OBJ* o) {
  ATTR* a = o ? OBJ_find_attribute(o, ATTR_is_fillpaint) : nullptr;
  PAINT_HANDLE* h = a ? reinterpret_cast<FILLPAINT*>(a)->ref.paint : nullptr;
  PAINT* p = h ? h->paint : nullptr;
  SOLID_ENTRY* e = p && PAI_is_solid(p) ? SOLID_entry(p, 0) : nullptr;
  if (!e || !e->ink) return "none";
  char tint[16];
  std::snprintf(tint, sizeof tint, ":%.2f", e->tint);
  return std::string(e->ink->name) + tint;
}
}  // namespace

// Files before 108 hold a library placement as the placed copy of its contents: the copy keeps
// the paints of the contents (or the reference's own), not the file's first paint.
TEST_F(GrsRefs, LibraryPlacementsWrittenInPlaceKeepTheirPaints) {
  INK* first = RegisteredInk("First Ink");
  INK* spot = RegisteredInk("Library Ink");
  OBJ* plain = CNTOBJ_new_rectangle(0, 50, 5, 5);
  OBJ_append_attribute(plain, SolidFill(first, 1.0));
  OBJ_insert_last(CurrentLayer(), plain);
  OBJ* contents = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ_append_attribute(contents, SolidFill(spot, 0.6));
  OBJ* def = LIBDEF_new(contents);
  OBJ_insert_last(DOC_of(Document())->containers[1] ? DOC_of(Document())->containers[1]
                                                    : (DOC_of(Document())->containers[1] = COMBI_new()),
                  def);
  ASSERT_TRUE(LIBDEF_is_library(def));
  LWQ_TMatrix at = Placement(20, 0, 1, 0, 0, 1);
  OBJ_insert_last(CurrentLayer(), REFOBJ_new(&at, def));
  LWQ_TMatrix further = Placement(40, 0, 1, 0, 0, 1);
  OBJ* painted = REFOBJ_new(&further, def);
  OBJ_append_attribute(painted, SolidFill(spot, 0.3));
  OBJ_insert_last(CurrentLayer(), painted);
  gMessages.clear();
  const std::string a = WriteAt(Path("lib100.grs"), 100);
  EXPECT_EQ(gMessages.find("UNREGISTERED GRS PAINT"), std::string::npos) << gMessages;
  ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
  std::vector<std::string> fills;
  for (OBJ* o = FirstLayer()->first_child; o; o = o->next) fills.push_back(FillOf(o));
  EXPECT_EQ(fills, (std::vector<std::string>{"First Ink:1.00", "Library Ink:0.60", "Library Ink:0.30"}));
}

// Image definitions read their contour image with the trace "reading <image>" at trace levels
// above 1. The contour is bare (a painted one is written with its paints, as objects); the
// reference paints it.
TEST_F(GrsRefs, ImageDefinitionsTraceTheirReadingAboveLevel1) {
  INK* spot = RegisteredInk("Traced Ink");
  OBJ* contents = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ* def = LIBDEF_new(contents);
  OBJ*& defs = DOC_of(Document())->containers[1];
  if (!defs) defs = COMBI_new();
  OBJ_insert_last(defs, def);
  LWQ_TMatrix at = Placement(20, 0, 1, 0, 0, 1);
  OBJ* ref = REFOBJ_new(&at, def);
  OBJ_append_attribute(ref, SolidFill(spot, 0.6));
  OBJ_insert_last(CurrentLayer(), ref);
  const std::string a = WriteAt(Path("img.grs"), 500);
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    gMessages.clear();
    const int previous = gro_set_trace_level(level);
    EXPECT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    gro_set_trace_level(previous);
    EXPECT_EQ(gMessages.find("reading ") != std::string::npos, level > 1) << gMessages;
    ASSERT_EQ(References().size(), 1u);
    OBJ* read = LIBDEF_of(REFOBJ_of(References()[0])->definition)->contents;
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(OBJ_is_cntobj(read));
  }
}

namespace {
// A read into an emptied document: the load drops the definitions no object places, but only
// in one pass (a form placed only by another form outlives it), so they go first here.
int ReadFresh(const std::string& path) {
  DOC_clear(Document());
  // Last first: a definition goes before the ones it places.
  if (OBJ* defs = DOC_of(Document())->containers[1])
    while (OBJ* last = OBJ_last_child(defs)) {
      OBJ_unlink(last);
      OBJ_delete(&last);
    }
  return GRS_read_file(path.c_str(), 1);
}
}  // namespace

namespace {
// The inks of a contents' solid fills, as "name@tint" texts in attribute order.
std::string ContentFills(OBJ* o) {
  std::string out;
  for (ATTR* a = o ? o->attributes : nullptr; a; a = a->next)
    if (ATTR_is_fillpaint(a))
      if (PAINT* p = PAI_handle_solid(reinterpret_cast<FILLPAINT*>(a)->ref.paint))
        for (int i = 0; i < SOLID_ink_count(p); ++i)
          if (SOLID_ENTRY* e = SOLID_entry(p, i); e && e->ink)
            out += std::string(e->ink->name) + "@" + std::to_string(static_cast<int>(e->tint * 100 + 0.5)) + " ";
  return out;
}
}  // namespace

// A library definition of one painted contour (a kept form of one shape) keeps its contour's
// fills through a native save: such contents are written as objects with their paints, not as
// a bare contour image, and read back as the same library definition placed by the reference.
// Spot and process paints, alone and mixed in one fill, and two fills; a bare contour stays an
// image definition that the reference paints.
TEST_F(GrsRefs, ALibraryDefinitionOfAPaintedContourKeepsItsPaints) {
  INK* spot = RegisteredInk("Kept Spot");
  INK* cyan = INKDB_process_ink("C");
  ASSERT_NE(cyan, nullptr);
  using Fill = std::vector<std::pair<INK*, double>>;
  struct Case {
    const char* name;
    std::vector<Fill> fills;
    const char* expected;
  };
  const Case cases[] = {
      {"spot", {{{spot, 0.7}}}, "Kept Spot@70 "},
      {"process", {{{cyan, 0.4}}}, "C@40 "},
      {"mixed", {{{cyan, 0.4}, {spot, 0.7}}}, "C@40 Kept Spot@70 "},
      {"two fills", {{{cyan, 0.25}}, {{spot, 1.0}}}, "C@25 Kept Spot@100 "},
      {"bare", {}, ""},
  };
  OBJ*& defs = DOC_of(Document())->containers[1];
  if (!defs) defs = COMBI_new();
  double x = 0;
  for (const Case& c : cases) {
    OBJ* contents = CNTOBJ_new_rectangle(0, 0, 10, 6);
    for (const Fill& f : c.fills) {
      PAINT* paint = SOLID_new();
      for (const auto& [ink, tint] : f) SOLID_add_ink(paint, ink, tint);
      OBJ_append_attribute(contents, FillWith(paint));
    }
    ASSERT_EQ(ContentFills(contents), c.expected) << c.name;
    OBJ* def = LIBDEF_new(contents);
    ASSERT_TRUE(LIBDEF_is_library(def));
    OBJ_insert_last(defs, def);
    LWQ_TMatrix at = Placement(x += 20, 30, 1, 0, 0, 1);
    OBJ* ref = REFOBJ_new(&at, def);
    OBJ_set_name(ref, c.name);
    // The bare contour is painted by its reference.
    if (c.fills.empty()) OBJ_append_attribute(ref, SolidFill(spot, 0.5));
    OBJ_insert_last(CurrentLayer(), ref);
  }
  const std::string original = Dump();
  for (int version : {500, 400, 320}) {
    SCOPED_TRACE(version);
    gMessages.clear();
    const std::string a = WriteAt(Path("painted.grs"), version);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    for (const char* unregistered : {"UNREGISTERED GRS PAINT", "UNREGISTERED GRS OBJECT"})
      EXPECT_EQ(gMessages.find(unregistered), std::string::npos) << gMessages;
    EXPECT_EQ(Dump(), original);
    const std::vector<OBJ*> refs = References();
    ASSERT_EQ(refs.size(), std::size(cases));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      OBJ* ref = nullptr;
      for (OBJ* r : refs)
        if (OBJ_get_name(r) && std::strcmp(OBJ_get_name(r), c.name) == 0) ref = r;
      ASSERT_NE(ref, nullptr);
      OBJ* def = REFOBJ_of(ref)->definition;
      ASSERT_TRUE(def && OBJ_is_libdef(def));
      OBJ* contents = LIBDEF_of(def)->contents;
      ASSERT_TRUE(contents && OBJ_is_cntobj(contents));
      EXPECT_EQ(CNTOBJ_contour_count(contents), 1);
      EXPECT_EQ(ContentFills(contents), c.expected);
      EXPECT_TRUE(LIBDEF_is_library(def));
      EXPECT_EQ(FillOf(ref), c.fills.empty() ? "Kept Spot:0.50" : "none");
    }
  }
}

namespace {
// The separation plates of an object rendered at 2 pixels per millimetre into a 200 x 100
// millimetre window, by the names of the document inks of the separations.
std::map<std::string, std::vector<std::uint8_t>> Separations(OBJ* o) {
  constexpr int kRows = 200, kColumns = 400;
  const int mode = SEP_get_mode();
  PBUF* b = PBUF_new_alpha(0, kRows, 0, kColumns, SEP_count_mode(mode));
  std::map<std::string, std::vector<std::uint8_t>> plates;
  if (!b) return plates;
  PBUF_clear(b);
  {
    RENDER_SCOPE scope;
    const LWQ_TMatrix m{0, 0, 2, 0, 0, 2};
    COMPO_set_matrix(&m);
    COMPO_set_window(b->y0, b->y1, b->x0, b->x1);
    COMPO_set_view_rect(b->y0, b->y1, b->x0, b->x1);
    COMPO_set_cache_level(-1);
    RENDER_set_composite_buffer(b, nullptr, 1);
    RENDER_object(o);
    RENDER_flush();
  }
  for (int i = 0; i < SEP_count_mode(mode); ++i) {
    SEP_RECORD* s = SEP_get(i, mode);
    INK* ink = s->own_ink ? s->own_ink : static_cast<INK*>(PTRA_get(s->inks, 0));
    if (!ink) continue;
    const std::uint8_t* plane = PBUF_plane(b, i);
    plates[ink->name].assign(plane, plane + PBUF_plane_bytes(b));
  }
  PBUF_free(&b);
  return plates;
}
// Pixels of a plate that hold ink.
int Inked(const std::vector<std::uint8_t>& plate) {
  return static_cast<int>(std::count_if(plate.begin(), plate.end(), [](std::uint8_t v) { return v != 0; }));
}
}  // namespace

// A painted library contour placed by a reference of the same paint renders the same plates
// before a native save and after its reload: a spot fill, a process fill and a fill of both.
TEST_F(GrsRefs, APaintedLibraryContourRendersTheSamePlatesAfterASave) {
  INK* spot = RegisteredInk("Plate Spot");
  INK* cyan = INKDB_process_ink("C");
  ASSERT_NE(cyan, nullptr);
  struct Case {
    const char* name;
    std::vector<std::pair<INK*, double>> inks;
  };
  const Case cases[] = {{"spot", {{spot, 0.7}}}, {"process", {{cyan, 0.4}}}, {"both", {{cyan, 0.4}, {spot, 0.7}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OBJ* layer = CurrentLayer();
    ASSERT_NE(layer, nullptr);
    const auto paint = [&c] {
      PAINT* p = SOLID_new();
      for (const auto& [ink, tint] : c.inks) SOLID_add_ink(p, ink, tint);
      return FillWith(p);
    };
    OBJ* contents = CNTOBJ_new_rectangle(0, 0, 40, 20);
    OBJ_append_attribute(contents, paint());
    OBJ* def = LIBDEF_new(contents);
    OBJ*& defs = DOC_of(Document())->containers[1];
    if (!defs) defs = COMBI_new();
    OBJ_insert_last(defs, def);
    LWQ_TMatrix at = Placement(30, 20, 1, 0, 0, 1);
    OBJ* ref = REFOBJ_new(&at, def);
    OBJ_append_attribute(ref, paint());
    OBJ_set_name(ref, c.name);
    OBJ_insert_last(layer, ref);
    const auto before = Separations(ref);
    for (const auto& [ink, tint] : c.inks) {
      ASSERT_TRUE(before.count(ink->name)) << ink->name;
      EXPECT_GT(Inked(before.at(ink->name)), 80 * 40 / 2) << ink->name;
    }
    const std::string a = WriteAt(Path("plates.grs"), 500);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    OBJ* read = nullptr;
    for (OBJ* r : References())
      if (OBJ_get_name(r) && std::strcmp(OBJ_get_name(r), c.name) == 0) read = r;
    ASSERT_NE(read, nullptr);
    const auto after = Separations(read);
    for (const auto& [ink, tint] : c.inks) {
      ASSERT_TRUE(after.count(ink->name)) << ink->name;
      EXPECT_TRUE(after.at(ink->name) == before.at(ink->name)) << ink->name;
    }
    // The next case starts from an empty layer.
    while (OBJ* o = CurrentLayer()->first_child) OBJ_remove_and_delete(o);
  }
}

namespace {
// A grey mask image of 40 x 30 pixels of 1 mm, rising from left to right and from top to bottom.
OBJ* GreyMaskDefinition() {
  const int rows = 30, columns = 40;
  ICT_Image* grey = ICT_new(rows * 10000, columns * 10000, 254000, rows, columns, 0, 8, nullptr, 1, 0);
  if (!grey) return nullptr;
  for (int y = 0; y < rows; ++y) {
    std::vector<std::uint8_t> g(columns);
    for (int x = 0; x < columns; ++x) g[static_cast<size_t>(x)] = static_cast<std::uint8_t>(x * 5 + y * 2);
    ICT_put_byte_line(grey, g.data(), y, 0, 0);
  }
  return CTDEF_new_from_image(grey);
}

// The alpha vignette of the object's own paint reference (null without one).
const ALFVIG* OwnAlpha(const OBJ* o) {
  return o && o->group ? static_cast<const ALFVIG*>(o->group->alpha_vignette) : nullptr;
}
}  // namespace

// A group drawn through a soft mask as the PDF import makes it (the group's own paint reference
// holds the alpha vignette: an image mask over a CT definition, or the mask group's contents in
// luminosity) keeps the mask through a native save and read: the vignette's type, opacities,
// frame and mask, the same plates, the mask through the document's definition and ink
// clean-ups, and a second save of the same bytes.
TEST_F(GrsRefs, AGroupsSoftMaskSurvivesASaveAndRead) {
  INK* spot = RegisteredInk("Masked Spot");
  INK* cyan = INKDB_process_ink("C");
  INK* black = INKDB_process_ink("K");
  ASSERT_TRUE(cyan && black);
  enum Kind { kImage, kGroup };
  for (const Kind kind : {kImage, kGroup}) {
    SCOPED_TRACE(kind == kImage ? "image mask" : "group mask");
    OBJ* group = COMBI_new();
    OBJ* under = CNTOBJ_new_rectangle(10, 10, 25, 30);
    OBJ_append_attribute(under, SolidFill(spot, 0.8));
    OBJ* over = CNTOBJ_new_rectangle(30, 10, 20, 30);
    OBJ_append_attribute(over, SolidFill(cyan, 0.6));
    OBJ_insert_last(group, under);
    OBJ_insert_last(group, over);
    OBJ_set_selectable(group, 1);
    group->group = PAINTREF_new();
    ALFVIG* alpha = ALFVIG_new(0, 1);
    if (kind == kImage) {
      OBJ* def = GreyMaskDefinition();
      ASSERT_NE(def, nullptr);
      VIG_set_ct_definition(alpha->vignette, def);
      alpha->vignette->p[0] = LWQ_FPoint{10, 40};
      alpha->vignette->p[1] = LWQ_FPoint{50, 40};
      alpha->vignette->p[2] = LWQ_FPoint{10, 10};
    } else {
      // The mask group: a black ramp of three steps over the group's area.
      OBJ* mask = COMBI_new();
      for (int i = 0; i < 3; ++i) {
        OBJ* step = CNTOBJ_new_rectangle(10 + i * 14, 10, 14, 30);
        OBJ_append_attribute(step, SolidFill(black, 0.2 + 0.3 * i));
        OBJ_insert_last(mask, step);
      }
      ASSERT_EQ(VIG_set_library_definition(alpha->vignette, mask), 1);
      LWQ_FBox box;
      BOX_get_bbox(&box, mask);
      VIG_set_default_geometry(alpha->vignette, &box);
      VIG_set_luminosity(alpha->vignette, 1);
      VIG_set_background(alpha->vignette, 0.25);
    }
    group->group->alpha_vignette = alpha;
    OBJ_insert_last(CurrentLayer(), group);
    const int type = alpha->vignette->VigGeoType;
    EXPECT_EQ(type, kind == kImage ? 8 : 22);
    LWQ_FPoint frame[3];
    std::copy(alpha->vignette->p, alpha->vignette->p + 3, frame);
    const auto before = Separations(group);
    ASSERT_TRUE(before.count(spot->name) && before.count(cyan->name));
    const std::string a = WriteAt(Path("masked_a.grs"), 500);
    ASSERT_EQ(ReadFresh(a), 1) << gMessages;
    OBJ* read = FirstLayer() ? FirstLayer()->first_child : nullptr;
    ASSERT_TRUE(read && OBJ_is_combi(read));
    // The clean-ups a load and a save run leave the mask's definition where it is.
    DOC_purge_local_definitions(Document());
    IO_purge_definitions();
    DOC_cleanup_inks(Document());
    const ALFVIG* ra = OwnAlpha(read);
    ASSERT_NE(ra, nullptr) << "the group's soft mask was lost";
    ASSERT_NE(ra->vignette, nullptr);
    EXPECT_EQ(ra->vignette->VigGeoType, type);
    EXPECT_EQ(ALFVIG_start_opacity(ra), 0);
    EXPECT_EQ(ALFVIG_end_opacity(ra), 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(ra->vignette->p[i].x, frame[i].x, 1e-3) << i;
      EXPECT_NEAR(ra->vignette->p[i].y, frame[i].y, 1e-3) << i;
    }
    if (kind == kImage) {
      OBJ* def = VIG_get_ct_definition(ra->vignette);
      ASSERT_NE(def, nullptr);
      EXPECT_EQ(CTDEF_get_rows(def), 30);
      EXPECT_EQ(CTDEF_get_columns(def), 40);
    } else {
      OBJ* contents = VIG_get_library_contents(ra->vignette);
      ASSERT_TRUE(contents && OBJ_is_combi(contents));
      EXPECT_EQ(OBJ_child_count(contents), 3);
      // The steps keep their own paints (written in the paint list, not as another's number).
      std::vector<double> tints;
      for (OBJ* step = contents->first_child; step; step = step->next) {
        ATTR* f = OBJ_find_attribute(step, ATTR_is_fillpaint);
        PAINT_HANDLE* h = f ? reinterpret_cast<FILLPAINT*>(f)->ref.paint : nullptr;
        SOLID_ENTRY* e = h && h->paint && PAI_is_solid(h->paint) ? SOLID_entry(h->paint, 0) : nullptr;
        ASSERT_TRUE(e && e->ink == black);
        tints.push_back(std::round(e->tint * 10) / 10);
      }
      std::sort(tints.begin(), tints.end());
      EXPECT_EQ(tints, (std::vector<double>{0.2, 0.5, 0.8}));
      EXPECT_TRUE(ra->vignette->flags & VIG_LUMINOSITY);
      EXPECT_NEAR(ra->vignette->background, 0.25, 1e-4);
    }
    const auto after = Separations(read);
    for (const INK* ink : {spot, cyan}) {
      ASSERT_TRUE(after.count(ink->name)) << ink->name;
      EXPECT_TRUE(after.at(ink->name) == before.at(ink->name)) << ink->name;
    }
    // The read file saves to the same bytes every time (the first save of a new document may
    // order its ink table differently).
    const std::string b = WriteAt(Path("masked_b.grs"), 500);
    ASSERT_EQ(ReadFresh(b), 1) << gMessages;
    const std::string c = WriteAt(Path("masked_c.grs"), 500);
    EXPECT_TRUE(Bytes(b) == Bytes(c)) << "the writes after a read differ";
    while (OBJ* o = CurrentLayer()->first_child) OBJ_remove_and_delete(o);
  }
}

// Forms placing forms, and a library definition whose contents place a form, round-trip in
// every version: written, read and written again to the same bytes, read to the same document
// (from 400 on, the original).
TEST_F(GrsRefs, NestedFormsRoundTripInEveryVersion) {
  INK* spot = RegisteredInk("Nested Ink");
  OBJ* inner_group = COMBI_new();
  OBJ* square = CNTOBJ_new_rectangle(0, 0, 4, 4);
  OBJ_append_attribute(square, SolidFill(spot, 0.5));
  OBJ_insert_last(inner_group, square);
  OBJ* inner = AddForm(inner_group);
  OBJ* outer_group = COMBI_new();
  OBJ* bar = CNTOBJ_new_rectangle(0, 10, 20, 2);
  OBJ_append_attribute(bar, SolidFill(spot, 1.0));
  OBJ_insert_last(outer_group, bar);
  LWQ_TMatrix twice = Placement(5, 5, 2, 0, 0, 2);
  OBJ_insert_last(outer_group, REFOBJ_new(&twice, inner));
  OBJ* outer = AddForm(outer_group);
  LWQ_TMatrix aside = Placement(50, 0, 1, 0, 0, 1);
  OBJ* library = LIBDEF_new(REFOBJ_new(&aside, inner));
  OBJ_insert_last(DOC_of(Document())->containers[1], library);
  LWQ_TMatrix at = Placement(10, 60, 1, 0, 0, 1);
  OBJ_insert_last(CurrentLayer(), REFOBJ_new(&at, outer));
  LWQ_TMatrix there = Placement(100, 60, 0, -1, 1, 0);
  OBJ_insert_last(CurrentLayer(), REFOBJ_new(&there, library));
  const std::string original = Dump();
  for (int version : {500, 410, 400, 320, 310, 300, 210, 200, 150, 108, 100}) {
    SCOPED_TRACE(version);
    gMessages.clear();
    const std::string a = WriteAt(Path("a.grs"), version);
    ASSERT_EQ(ReadFresh(a), 1) << gMessages;
    const std::string first = Dump();
    const std::string b = WriteAt(Path("b.grs"), version);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second write differs";
    ASSERT_EQ(ReadFresh(b), 1) << gMessages;
    EXPECT_EQ(Dump(), first);
    for (const char* unregistered : {"UNREGISTERED GRS PAINT", "UNREGISTERED GRS OBJECT"})
      EXPECT_EQ(gMessages.find(unregistered), std::string::npos) << gMessages;
    if (version >= 108) {
      EXPECT_EQ(first, original);
    }
  }
}

// A form definition keeps its tags (its own borders and margins, key "InternalForm") and its
// name through a write and read in every version.
TEST_F(GrsRefs, FormDefinitionsKeepTheirBordersAndMargins) {
  INK* spot = RegisteredInk("Border Ink");
  OBJ* group = COMBI_new();
  OBJ* part = CNTOBJ_new_rectangle(0, 0, 5, 5);
  OBJ_append_attribute(part, SolidFill(spot, 0.5));
  OBJ_insert_last(group, part);
  OBJ* form = AddForm(group);
  OBJ_set_name(form, "one-up");
  const auto Reals = [](std::initializer_list<double> values) {
    DA* a = DA_new(sizeof(double), 8);
    for (double v : values) DA_append(a, &v, 1);
    return a;
  };
  TAG_new(form, "InternalForm", "Borders", TAG_DOUBLES, Reals({40, 60}));
  TAG_new(form, "InternalForm", "Margins", TAG_DOUBLES, Reals({1, 2, 3, 4}));
  LWQ_TMatrix at = Placement(20, 20, 1, 0, 0, 1);
  OBJ_insert_last(CurrentLayer(), REFOBJ_new(&at, form));
  for (int version : {500, 320, 100}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("a.grs"), version);
    ASSERT_EQ(ReadFresh(a), 1) << gMessages;
    std::vector<OBJ*> refs = References();
    ASSERT_EQ(refs.size(), 1u);
    OBJ* def = REFOBJ_of(refs[0])->definition;
    ASSERT_NE(def, nullptr);
    EXPECT_STREQ(OBJ_get_name(def), "one-up");
    for (const char* subkey : {"Borders", "Margins"}) {
      SCOPED_TRACE(subkey);
      TAG* t = TAG_find(def, "InternalForm", subkey);
      ASSERT_NE(t, nullptr);
      ASSERT_EQ(t->kind, TAG_DOUBLES);
      ASSERT_EQ(DA_count(t->value.doubles), std::strcmp(subkey, "Borders") == 0 ? 2 : 4);
      EXPECT_DOUBLE_EQ(*static_cast<double*>(DA_at(t->value.doubles, 1)), std::strcmp(subkey, "Borders") == 0 ? 60 : 2);
    }
    const std::string b = WriteAt(Path("b.grs"), version);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second write differs";
  }
}

// Expanded-form tags that name no form, too few values, an index out of range or a placement
// that cannot be undone for an empty form leave the group as it is read (without the tag).
TEST_F(GrsRefs, DamagedExpandedFormTagsLeaveTheGroup) {
  HandMade(Path("bad.grs"), 320, [] {
    InksAndPaints(false);
    grs_open(kGRS_STRING_TABLE, 1, 2);
    grs_put_string("GRS320VIEWPROVIDER");
    grs_field(kGRS_STRINGID, 1, 1);
    grs_put_string("InternalForm");
    grs_field(kGRS_STRINGID, 1, 2);
    grs_close(kGRS_STRING_TABLE);
    grs_open(kGRS_LIBRARY_LIST, 0);
    grs_open(120, 1, 3);  // an empty form
    grs_close(120);
    grs_close(kGRS_LIBRARY_LIST);
    const auto Tagged = [](std::vector<double> values, std::vector<int32_t> raw = {}) {
      grs_open(kGRS_COMBI_OBJECT, 1, 0);
      Square(0, FillOfPaint2);
      grs_open(kGRS_ANNOTATION_ATTRIBUTE, 0);
      std::vector<int32_t> v{1, 2, TAG_DOUBLES};
      for (double d : values) v.push_back(grs_to_units(d));
      for (int32_t r : raw) v.push_back(r);
      grs_field_array(kGRS_ANNOTATION_VALUE, static_cast<int>(v.size()), v.data());
      grs_close(kGRS_ANNOTATION_ATTRIBUTE);
      grs_close(kGRS_COMBI_OBJECT);
    };
    OnePage([&] {
      Tagged({3, 0, 0, 1, 0, 0});                                       // six values
      Tagged({9, 0, 0, 1, 0, 0, 1});                                    // no such definition
      Tagged({3, 0, 0, 0, 0, 0, 0});                                    // singular, empty form
      Tagged({}, {-2147483647, 0, 0, 0, 0, 0, 0, 0});                   // index far below
      Tagged({}, {2147483647, 2147483647, 0, 0, 0, 0, 0, 2147483647});  // index far above
    });
  });
  ASSERT_EQ(GRS_read_file(Path("bad.grs").c_str(), 1), 1) << gMessages;
  EXPECT_TRUE(References().empty());
  int groups = 0;
  for (OBJ* o = FirstLayer()->first_child; o; o = o->next) {
    EXPECT_TRUE(OBJ_is_combi(o));
    EXPECT_EQ(OBJ_tags(o), nullptr);
    ++groups;
  }
  EXPECT_EQ(groups, 5);
}

// A soft-mask vignette's form, written inline in its geometry section, is read as the vignette's
// own form (not one of the document's definitions) and written inline again.
TEST_F(GrsRefs, SoftMaskFormsStayTheVignettesOwn) {
  INK* spot = RegisteredInk("Mask Ink");
  OBJ* box = CNTOBJ_new_rectangle(10, 10, 40, 30);
  ATTR* fill = SolidFill(spot, 1.0);
  VIG* v = VIG_new();
  v->p[0] = LWQ_FPoint{10, 10};
  v->p[1] = LWQ_FPoint{50, 10};
  v->p[2] = LWQ_FPoint{10, 40};
  v->p[3] = v->p[0];
  OBJ* mask = CNTOBJ_new_rectangle(0, 0, 10, 20);
  OBJ_append_attribute(mask, SolidFill(spot, 0.5));
  ASSERT_EQ(VIG_set_library_definition(v, mask), 1);
  reinterpret_cast<FILLPAINT*>(fill)->ref.vignette = v;
  OBJ_append_attribute(box, fill);
  OBJ_insert_last(CurrentLayer(), box);
  const std::string a = WriteAt(Path("a.grs"), 500);
  ASSERT_EQ(ReadFresh(a), 1) << gMessages;
  OBJ* read = FirstLayer()->first_child;
  ASSERT_NE(read, nullptr);
  ATTR* f = OBJ_find_attribute(read, ATTR_is_fillpaint);
  ASSERT_NE(f, nullptr);
  const VIG* rv = static_cast<const VIG*>(reinterpret_cast<FILLPAINT*>(f)->ref.vignette);
  ASSERT_NE(rv, nullptr);
  EXPECT_EQ(rv->VigGeoType, 22);
  OBJ* contents = VIG_get_library_contents(rv);
  ASSERT_NE(contents, nullptr);
  EXPECT_TRUE(OBJ_is_cntobj(contents));
  EXPECT_EQ(LIBDEF_of(VIG_get_library_definition(rv))->references, 1);
  OBJ* defs = DOC_of(Document())->containers[1];
  EXPECT_TRUE(!defs || !defs->first_child) << "the soft-mask form went to the document's definitions";
  const std::string b = WriteAt(Path("b.grs"), 500);
  EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second write differs";
}

namespace {
int gListMessages = 0;
void CountListMessage(void*) { ++gListMessages; }

// The names of the document's form group, in order.
std::vector<std::string> DefinitionNames() {
  std::vector<std::string> names;
  if (OBJ* defs = DOC_of(Document())->containers[1])
    for (OBJ* d = defs->first_child; d; d = d->next) names.push_back(OBJ_get_name(d) ? OBJ_get_name(d) : "");
  return names;
}
}  // namespace

// A save writes the definitions the document places, also through forms and through a
// library definition whose contents place a form; a form placed only by an unplaced form goes
// with it. With "QUOR_SAVE_ALL_DEFS" every definition is written.
TEST_F(GrsRefs, OnlyThePlacedDefinitionsAreSavedUnlessAllAreAsked) {
  INK* spot = RegisteredInk("Placed Ink");
  const auto Square = [&](double x, double tint = 0.5) {
    OBJ* group = COMBI_new();
    OBJ* square = CNTOBJ_new_rectangle(x, 0, 4, 4);
    OBJ_append_attribute(square, SolidFill(spot, tint));
    OBJ_insert_last(group, square);
    return group;
  };
  const auto Named = [](OBJ* def, const char* name) {
    OBJ_set_name(def, name);
    return def;
  };
  LWQ_TMatrix m = Placement(0, 0, 1, 0, 0, 1);
  OBJ* by_form = Named(AddForm(Square(30)), "by form");
  OBJ* used = Named(AddForm(Square(0)), "used");
  OBJ_insert_last(LIBDEF_of(used)->contents, REFOBJ_new(&m, by_form));
  OBJ* deep = Named(AddForm(Square(10)), "deep");
  OBJ* library = Named(LIBDEF_new(REFOBJ_new(&m, deep)), "library");
  OBJ_insert_last(DOC_of(Document())->containers[1], library);
  OBJ* inner = Named(AddForm(Square(20, 0.25)), "inner");  // a paint only it uses
  OBJ* placing = COMBI_new();
  OBJ_insert_last(placing, REFOBJ_new(&m, inner));
  Named(AddForm(placing), "unused");
  OBJ_insert_last(CurrentLayer(), REFOBJ_new(&m, used));
  OBJ_insert_last(CurrentLayer(), REFOBJ_new(&m, library));
  const std::vector<std::string> all_names{"by form", "used", "deep", "library", "inner", "unused"};
  ASSERT_EQ(DefinitionNames(), all_names);

  add_message_handler(167, CountListMessage);
  for (int version : {500, 410}) {
    SCOPED_TRACE(version);
    // Every definition with QUOR_SAVE_ALL_DEFS, and no marking.
    gMessages.clear();
    gListMessages = 0;
    const std::string everything = Path("all.grs");
    GRS_reset_write_options();
    GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
    IO_init_save_options();
    const int on = 1;
    IO_set_save_option("QUOR_SAVE_ALL_DEFS", kIO_Integer, &on);
    ASSERT_EQ(GRS_write_file(everything.c_str(), nullptr), 1) << gMessages;
    EXPECT_EQ(gListMessages, 0);
    // By default the definitions placed, marked for the save and unmarked after it.
    IO_init_save_options();
    const std::string a = WriteAt(Path("a.grs"), version);
    EXPECT_EQ(gListMessages, 1);
    for (OBJ* d = DOC_of(Document())->containers[1]->first_child; d; d = d->next)
      EXPECT_FALSE(LIB_is_used(d)) << OBJ_get_name(d);
    ASSERT_EQ(ReadFresh(a), 1) << gMessages;
    EXPECT_EQ(gMessages.find("UNREGISTERED"), std::string::npos) << gMessages;
    EXPECT_EQ(DefinitionNames(), (std::vector<std::string>{"by form", "used", "deep", "library"}));
    const std::string b = WriteAt(Path("b.grs"), version);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second write differs";
    ASSERT_EQ(ReadFresh(everything), 1) << gMessages;
    EXPECT_EQ(DefinitionNames(), all_names);
  }
  remove_message_handler(167, CountListMessage);
}

// Nested forms read twice into one document: the definitions of the first read that nothing
// places any more are not saved again, and the saved file reads and writes to the same bytes.
TEST_F(GrsRefs, NestedFormsReadTwiceIntoOneDocumentRoundTrip) {
  INK* spot = RegisteredInk("Twice Ink");
  OBJ* inner_group = COMBI_new();
  OBJ* square = CNTOBJ_new_rectangle(0, 0, 4, 4);
  OBJ_append_attribute(square, SolidFill(spot, 0.5));
  OBJ_insert_last(inner_group, square);
  OBJ* inner = AddForm(inner_group);
  OBJ* outer_group = COMBI_new();
  LWQ_TMatrix twice = Placement(5, 5, 2, 0, 0, 2);
  OBJ_insert_last(outer_group, REFOBJ_new(&twice, inner));
  OBJ* outer = AddForm(outer_group);
  LWQ_TMatrix at = Placement(10, 60, 1, 0, 0, 1);
  OBJ_insert_last(CurrentLayer(), REFOBJ_new(&at, outer));
  const std::string a = WriteAt(Path("a.grs"), 500);
  ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
  ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
  const std::string b = WriteAt(Path("b.grs"), 500);
  EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the definitions of the first read were saved again";
  ASSERT_EQ(ReadFresh(b), 1) << gMessages;
  const std::string c = WriteAt(Path("c.grs"), 500);
  EXPECT_TRUE(Bytes(b) == Bytes(c)) << "the second write differs";
  EXPECT_EQ(gMessages.find("UNREGISTERED"), std::string::npos) << gMessages;
}

// A CT object that only a form places keeps its CT definition through a save.
namespace {
int gAnswer = 1;
std::string gAskedFor;
int Confirm(const char* path, const char* found, const char*) {
  gAskedFor += std::string(path) + " -> " + found + "|";
  return gAnswer;
}
}  // namespace

// The image file of a CT definition is searched: a file moved beside the document is found
// there (asked, and taken), a refusal ends the read, and a
// file found nowhere becomes an offline placeholder of the definition's recorded values.
TEST_F(GrsRefs, ImageFilesFoundElsewhereOrNowhere) {
  namespace fs = std::filesystem;
  fs::create_directories(Path("images"));
  fs::create_directories(Path("job"));
  const std::string lp = Path("images/moved.lp");
  ASSERT_EQ(ct_lp_openw(lp.c_str(), 16, 1, 1, 0), 1);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
           {"GUPI", 254000}, {"VSIZE", 100000}, {"HSIZE", 100000}, {"NROWS", 1}, {"NCOLS", 16}})
    gro_set_header_key(key, value);
  const uint8_t bits[2] = {0x0F, 0x00};
  ASSERT_EQ(ct_lp_write_line(bits, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  OBJ* def = CTDEF_new();
  CTDEF_set_filename(def, lp.c_str());
  LWQ_TMatrix place = Placement(20, 5, 1, 0, 0, 1);
  OBJ_insert_last(CurrentLayer(), CTOBJ_new(&place, def));
  const std::string a = WriteAt(Path("job/a.grs"), 500);
  const std::string beside = Path("job/moved.lp");
  fs::rename(lp, beside);
  const IO_ConfirmMissingImageFn previous = IO_set_confirm_missing_image(&Confirm);
  auto definition = [&]() -> CTDEF* {
    OBJ* o = CurrentLayer()->first_child;
    return o && OBJ_is_ctobj(o) && CTOBJ_of(o)->definition ? CTDEF_of(CTOBJ_of(o)->definition) : nullptr;
  };
  // Found beside the document: asked, taken, said.
  gAnswer = 1;
  gAskedFor.clear();
  gMessages.clear();
  EXPECT_GE(ReadFresh(a), 1) << gMessages;
  EXPECT_EQ(gAskedFor, lp + " -> " + beside + "|");
  ASSERT_NE(definition(), nullptr) << Dump();
  EXPECT_EQ(std::string(definition()->file_name), beside);
  EXPECT_EQ(definition()->flags & 0x100, 0u);
  EXPECT_NE(gMessages.find("Image file " + lp + " found at " + beside), std::string::npos) << gMessages;
  // Refused: the read fails; the cancel it gave ends with the load.
  gAnswer = 0;
  gMessages.clear();
  EXPECT_EQ(ReadFresh(a), 0);
  EXPECT_NE(gMessages.find("ERROR-FILE IO ERROR"), std::string::npos) << gMessages;
  EXPECT_EQ(GRS_file_search_cancelled(), 0);
  // Found nowhere: an offline placeholder with the values the file recorded.
  fs::remove(beside);
  gAnswer = 1;
  gMessages.clear();
  EXPECT_GE(ReadFresh(a), 1) << gMessages;
  ASSERT_NE(definition(), nullptr) << Dump();
  EXPECT_EQ(definition()->flags & 0x100, 0x100u);
  EXPECT_EQ(std::string(definition()->file_name), lp);
  EXPECT_EQ(definition()->rows, 1);
  EXPECT_EQ(definition()->columns, 16);
  EXPECT_NE(gMessages.find("WARNING-USING PLACEHOLDER FOR " + lp), std::string::npos) << gMessages;
  IO_set_confirm_missing_image(previous);
  GRS_reset_file_search(0, 1);
}

// A CT definition records the "v2transp" setting the file was written under as the third value
// of its section's open.
GRS_OpenFn gCtDefOpen = nullptr;
std::vector<int32_t> gCtDefTransparency;
void RecordCtDefOpen(GRS_SECTION* s, int count, const int32_t* args) {
  gCtDefTransparency.push_back(count > 2 ? args[2] : -1);
  gCtDefOpen(s, count, args);
}
TEST_F(GrsRefs, ACtDefinitionRecordsTheTransparencySettingItWasWrittenUnder) {
  const std::string lp = Path("v2.lp");
  ASSERT_EQ(ct_lp_openw(lp.c_str(), 16, 1, 1, 0), 1);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
           {"GUPI", 254000}, {"VSIZE", 100000}, {"HSIZE", 100000}, {"NROWS", 1}, {"NCOLS", 16}})
    gro_set_header_key(key, value);
  const uint8_t bits[2] = {0x0F, 0x00};
  ASSERT_EQ(ct_lp_write_line(bits, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  OBJ* def = CTDEF_new();
  CTDEF_set_filename(def, lp.c_str());
  LWQ_TMatrix place = Placement(20, 5, 1, 0, 0, 1);
  OBJ_insert_last(CurrentLayer(), CTOBJ_new(&place, def));
  const std::string cfg = Path("qx.cfg");
  std::vector<std::string> files;
  for (int transparent : {0, 1}) {
    ASSERT_EQ(cfg_open(cfg.c_str()), 1);
    ASSERT_EQ(cfg_set("input", "v2transp", transparent ? "1" : "0"), 1);
    IO_read_v2transp();
    ASSERT_EQ(IO_get_v2transp(), transparent);
    files.push_back(WriteAt(Path("v2transp" + std::to_string(transparent) + ".grs"), 500));
    cfg_close();
  }
  ASSERT_EQ(cfg_open(cfg.c_str()), 1);
  ASSERT_EQ(cfg_set("input", "v2transp", "0"), 1);
  IO_read_v2transp();
  cfg_close();
  GRS_register_readers();
  GRS_install_classes();
  GRS_CLASS* ct_def = GRS_class_of(130);
  ASSERT_NE(ct_def, nullptr);
  gCtDefOpen = ct_def->open;
  ct_def->open = &RecordCtDefOpen;
  gCtDefTransparency.clear();
  for (const std::string& f : files) EXPECT_GE(ReadFresh(f), 1) << gMessages;
  ct_def->open = gCtDefOpen;
  EXPECT_EQ(gCtDefTransparency, (std::vector<int32_t>{0, 1}));
}

TEST_F(GrsRefs, ACtObjectInsideAFormKeepsItsDefinition) {
  const std::string lp = Path("inside.lp");
  ASSERT_EQ(ct_lp_openw(lp.c_str(), 16, 1, 1, 0), 1);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
           {"GUPI", 254000}, {"VSIZE", 100000}, {"HSIZE", 100000}, {"NROWS", 1}, {"NCOLS", 16}})
    gro_set_header_key(key, value);
  const uint8_t bits[2] = {0x0F, 0x00};
  ASSERT_EQ(ct_lp_write_line(bits, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  OBJ* def = CTDEF_new();
  CTDEF_set_filename(def, lp.c_str());
  LWQ_TMatrix m = Placement(3, 4, 1, 0, 0, 1);
  OBJ* group = COMBI_new();
  OBJ_insert_last(group, CTOBJ_new(&m, def));
  OBJ* form = AddForm(group);
  OBJ_insert_last(CurrentLayer(), REFOBJ_new(&m, form));
  for (int version : {500, 410}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("a.grs"), version);
    ASSERT_EQ(ReadFresh(a), 1) << gMessages;
    std::vector<OBJ*> refs = References();
    ASSERT_EQ(refs.size(), 1u);
    OBJ* contents = LIBDEF_of(REFOBJ_of(refs[0])->definition)->contents;
    ASSERT_NE(contents, nullptr);
    OBJ* ct = contents->first_child;
    ASSERT_TRUE(ct && OBJ_is_ctobj(ct)) << Dump();
    EXPECT_EQ(std::string(CTDEF_of(CTOBJ_of(ct)->definition)->file_name), lp);
    const std::string b = WriteAt(Path("b.grs"), version);
    EXPECT_TRUE(Bytes(a) == Bytes(b)) << "the second write differs";
  }
}
