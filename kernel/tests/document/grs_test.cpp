// Native document files: the units, the reader framework over hand-made record streams, the
// round trip of a document through every format version (write, read, write again gives the
// same bytes and the same dump), hand-made files of versions 300 and 500, damaged and hostile
// files, and a failed save that keeps the old file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <utime.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cctype>
#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "model/kpdf.h"
#include "ZADaduBase/LWQExceptionMode.h"
#include "containers/darray.h"
#include "containers/sgenlist.h"
#include "containers/kheap.h"
#include "model/attr.h"
#include "model/cmbobj.h"
#include "model/objbox.h"
#include "tools/attrtools.h"
#include "model/cntobj.h"
#include "tools/contour.h"
#include "document/ctogrs.h"
#include "document/grsapi.h"
#include "document/grsconvert.h"
#include "document/grshelpers.h"
#include "document/grsread.h"
#include "document/grssections.h"
#include "document/grswrite.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "document/iooptions.h"
#include "tools/curdoc.h"
#include "document/iotools.h"
#include "model/control_quor.h"
#include "kernel_test_util.h"
#include "document/kmessage.h"
#include "model/ctdef.h"
#include "model/alfvig.h"
#include "geometry/ictio.h"
#include "compositing/ict.h"
#include "tools/objtools.h"
#include "model/ctobj.h"
#include "model/layer.h"
#include "model/objbox.h"
#include "model/libobj.h"
#include "model/refobj.h"
#include "libgro/ctlp.h"
#include "libgro/gro_icoltable.h"
#include "libgro/gro_imagetable.h"
#include "libgro/gro_records.h"
#include "libgro/gro_tagtable.h"
#include "libgro/grodispatch.h"
#include "libgro/grofio.h"
#include "model/pagobj.h"
#include "model/paintattr.h"
#include "model/patdef.h"
#include "tools/ptb.h"
#include "model/quor_docobj.h"
#include "model/xlib.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_msg.h"
#include "document/settings.h"
#include "model/smallobj.h"
#include "tools/solid.h"
#include "model/tags.h"
#include "tcms_base.h"
#include "tidb_base.h"
#include "grs_test_util.h"
#include "grs_handmade_util.h"
#include "gro_record_reader.h"

namespace fs = std::filesystem;

namespace {

void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class GrsFiles : public KernelTest, public KernelTestFolder {
 protected:
  void SetUp() override {
    folder = fs::path(QX_TEST_TMP_DIR) / ("grs-" + std::to_string(::getpid()));
    root = CopyTestColourData(folder);
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(MakeTestInkBook());
    TCMS_Exit();  // the set-up's own session: the kernel opens its own
    ASSERT_NO_FATAL_FAILURE(OpenKernelOn(root));
    CaptureOutputAndMessages();
    GRS_reset_write_options();
    GRS_reset_read_options();
  }
  void TearDown() override {
    QX_PopMessageHandler(&CollectMessage);
    EXPECT_EQ(grs_context_depth(), 0);
    EXPECT_EQ(IO_load_depth(), 0);
    CloseKernelAndRemove(folder);
  }
};

INK* Registered(const char* text, const char* book) {
  char name[256];
  INKBOOK* b = INK_resolve_name(text, name, book);
  INK* ink = INK_create(b, name);
  return INKDB_register(&ink);
}

// The two-rectangle document with a spot ink, a curved contour in a group, tags, a named
// layer beside the default one and a guide.
void BuildDocument() {
  OBJ* doc = KRN_current_document();
  DOC_set_page_size(doc, 100, 120);
  DOC_set_info(doc, 11, "job=4711;ok");
  OBJ* page = DOC_get_current_page(doc);
  OBJ* layer = PAGE_current_layer(page);
  INK* cmyk[4];
  const char* names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int i = 0; i < 4; ++i) cmyk[i] = Registered(names[i], "process");
  INK* red = Registered("Test Red 123", nullptr);

  OBJ* left = CNTOBJ_new_rectangle(10, 10, 35, 80);
  PAINT* mredy = SOLID_new();
  SOLID_add_ink(mredy, cmyk[1], 1.0);
  SOLID_add_ink(mredy, cmyk[2], 0.5);
  OBJ_append_attribute(left, FillWith(mredy));
  OBJ_insert_last(layer, left);
  OBJ_set_name(left, "left box");
  TAG_new_int(left, "job", "count", 7);
  DA* values = DA_new(sizeof(double), 4);
  for (double v : {1.5, -2.25, 100.0}) DA_append(values, &v, 1);
  TAG_new(left, "job", "marks", TAG_DOUBLES, values);
  auto* at = static_cast<float*>(KRN_alloc(2 * sizeof(float)));
  at[0] = 12.5f;
  at[1] = 7.0f;
  TAG_new(left, "job", "origin", TAG_POINT, at);
  TAG_new(left, "job", "note", TAG_TEXT, KRN_strdup("a note"));

  OBJ* right = CNTOBJ_new_rectangle(55, 10, 35, 80);
  PAINT* spot = SOLID_new();
  SOLID_add_ink(spot, red, 1.0);
  OBJ_append_attribute(right, FillWith(spot));

  OBJ* group = COMBI_new();
  OBJ_insert_last(group, right);
  OBJ* curve = CNTOBJ_new();
  OBJ* c = CNT_new_curve();
  CNT_moveto(c, LWQ_FPoint{20, 100});
  CNT_curveto(c, LWQ_FPoint{30, 110}, LWQ_FPoint{40, 110}, LWQ_FPoint{50, 100});
  CNT_lineto(c, LWQ_FPoint{50, 95});
  CNTOBJ_add_contour(curve, c);
  CNTOBJ_set_fill_rule(curve, 1);
  OBJ_insert_last(group, curve);
  OBJ_insert_last(layer, group);

  OBJ* second = LAYER_new();
  OBJ_insert_last(page, second);
  LAYER_set_name(second, "Marks");
  LAYER_of(second)->layer_flags |= 1;
  OBJ_insert_last(second, GUIDE_new(1, LWQ_FPoint{25, 0}, 0, 0));
  PAGE_renumber_layers(page);

  // A stroke of 0.5 mm with round caps and a miter limit of 1 on the curve.
  ATTR* stroke = STROKEPAINT_new();
  auto* sp = reinterpret_cast<STROKEPAINT*>(stroke);
  PAINT* black = SOLID_new();
  SOLID_add_ink(black, cmyk[3], 1.0);
  PAINT_HANDLE* h = reinterpret_cast<FILLPAINT*>(FillWith(black))->ref.paint;
  sp->ref.paint = h;
  sp->stroke.width = 0.5f;
  sp->stroke.cap = 1;
  sp->stroke.join = 2;
  sp->stroke.miter_limit = 1;
  OBJ_append_attribute(curve, stroke);

  // A form of one filled rectangle, placed on the first layer moved by (30, 40).
  OBJ* form_group = COMBI_new();
  OBJ* form_box = CNTOBJ_new_rectangle(0, 0, 5, 5);
  PAINT* cyan = SOLID_new();
  SOLID_add_ink(cyan, cmyk[0], 0.75);
  OBJ_append_attribute(form_box, FillWith(cyan));
  OBJ_insert_last(form_group, form_box);
  OBJ* form = FORMDEF_new(form_group);
  OBJ_set_name(form, "Mark form");
  OBJ*& forms = DOC_of(doc)->containers[1];
  if (!forms) forms = COMBI_new();
  OBJ_insert_last(forms, form);
  LWQ_TMatrix move;
  move.tx = 30;
  move.ty = 40;
  OBJ_insert_last(layer, REFOBJ_new(&move, form));

  // A CT image placed by a CT object: its definition names a file that is not there.
  OBJ* ct_def = CTDEF_new();
  CTDEF_set_filename(ct_def, "/nonexistent/photo.ct");
  CTDEF* cd = CTDEF_of(ct_def);
  cd->resolution = 254000;
  cd->vsize = 500000;
  cd->hsize = 400000;
  cd->rows = 300;
  cd->columns = 240;
  cd->colour_mode = 4;
  cd->storage_kind = 4;
  cd->ref_y = 50;
  LWQ_TMatrix place;
  place.tx = 12;
  place.ty = 34;
  place.a = 2;
  OBJ_insert_last(layer, CTOBJ_new(&place, ct_def));

  // A second page numbered 2 with a rectangle of the spot ink.
  OBJ* page2 = PAGE_new(1);
  DOC_add_page(doc, page2, 0);
  PAGE_set_number(page2, 2);
  OBJ* box = CNTOBJ_new_rectangle(5, 5, 10, 10);
  PAINT* spot2 = SOLID_new();
  SOLID_add_ink(spot2, red, 0.25);
  OBJ_append_attribute(box, FillWith(spot2));
  OBJ_insert_last(PAGE_current_layer(page2), box);
}

}  // namespace

TEST(GrsUnits, RoundHalfAwayFromZeroAndClamp) {
  EXPECT_EQ(grs_to_units(1.0), 10000);
  EXPECT_EQ(grs_to_units(0.00005), 1);
  EXPECT_EQ(grs_to_units(-0.00005), -1);
  EXPECT_EQ(grs_to_units(1e9), 2147483647);
  EXPECT_EQ(grs_to_units(-1e9), -2147483647);
  EXPECT_EQ(grs_to_200(0.5), 100);
  EXPECT_EQ(GRS_blend_to_code(1), 0);
  EXPECT_EQ(GRS_blend_to_code(0), 4);
  for (int b : {1, 2, 9, 15, 16, 20, 23}) EXPECT_EQ(GRS_code_to_blend(GRS_blend_to_code(b)), b) << b;
  EXPECT_EQ(grs_buffer_size(0, 2), 0x100000);
  EXPECT_EQ(grs_buffer_size(0, 200), 0x2000000);
  EXPECT_EQ(RaisedCode([] { grs_create("/nonexistent/x.grs", 3, 0, 0, 10); }), 4297);
  EXPECT_EQ(RaisedCode([] { grs_create("/nonexistent/x.grs", 7, 0, 0, 10); }), 4297);
}

// Writing, reading and writing again gives the same bytes, and the read documents dump alike,
// for every format version the writer takes (400 and above are written as 500).
TEST_F(GrsFiles, EveryVersionRoundTripsToTheSameBytesAndDump) {
  BuildDocument();
  const std::string original = Dump();
  for (int version : {100, 108, 150, 200, 210, 300, 310, 320, 400, 410, 500}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("a.grs"), version);
    int written = 0;
    EXPECT_EQ(GRS_get_write_version(&written), 0);  // disarmed by the write
    // GRS_SEED_FOLDER keeps the written files (the seeds of the fuzz target come from here).
    if (const char* seeds = std::getenv("GRS_SEED_FOLDER"))
      fs::copy_file(a, fs::path(seeds) / ("v" + std::to_string(version) + ".grs"),
                    fs::copy_options::overwrite_existing);
    // 320 needs a vignette paint of profile kind 1 or an arrow, which this document lacks.
    EXPECT_EQ(GRS_get_file_version(a.c_str()), version >= 400 ? 500 : version == 320 ? 310 : version);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    const std::string first = Dump();
    const std::string b = WriteAt(Path("b.grs"), version);
    EXPECT_EQ(Bytes(a), Bytes(b));
    ASSERT_EQ(GRS_read_file(b.c_str(), 1), 1) << gMessages;
    EXPECT_EQ(Dump(), first);
    // Every paint, object and image the document uses was numbered in the file.
    for (const char* unregistered : {"UNREGISTERED GRS PAINT", "UNREGISTERED GRS OBJECT", "UNREGISTERED GRS IMAGE"})
      EXPECT_EQ(gMessages.find(unregistered), std::string::npos) << gMessages;
    if (version >= 400) {
      EXPECT_EQ(GRS_last_read_version(), 500);
      EXPECT_EQ(first, original);
    }
  }
}

// The inks of a document (the four process inks and a spot ink) keep their display colours
// ("RGB=(...)" in the kernel's print of the ink table) through a save at every format version
// from 400 on and a load of the file: the colours the host gave the process inks (as a host
// document's load gives them) are the ones the file records and the load takes back.
TEST_F(GrsFiles, InksKeepTheirDisplayColoursThroughASaveAndLoad) {
  BuildDocument();
  const float given[4][3] = {{0.1f, 0.7f, 0.9f}, {0.9f, 0.2f, 0.6f}, {0.95f, 0.9f, 0.15f}, {0.2f, 0.2f, 0.25f}};
  for (int i = 0; INK* ink = INKDB_get(i); ++i) {
    const int process = INK_process_index(ink, 0);
    if (process < 1 || process > 4) continue;
    for (int k = 0; k < 3; ++k) ink->rgb[k] = given[process - 1][k];
    ink->colour_flags |= INK_RGB_VALID;
    ink->state |= INK_COLOUR_GIVEN;
  }
  auto inks = [] {
    gOut.clear();
    INKDB_print();
    std::string colours;
    for (size_t at = gOut.find("|"); at != std::string::npos; at = gOut.find("\n  ", at + 1)) {
      const size_t end = gOut.find('\n', at);
      const std::string line = gOut.substr(at, end == std::string::npos ? std::string::npos : end - at);
      const size_t name = line.find('|'), rgb = line.find("RGB=(");
      if (name == std::string::npos) continue;
      colours += line.substr(name, line.find('|', name + 1) - name + 1) + " " +
                 (rgb == std::string::npos ? std::string("none") : line.substr(rgb, line.find(')', rgb) - rgb + 1)) +
                 "\n";
    }
    return colours;
  };
  for (int version : {400, 410, 500}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("colours.grs"), version);
    const std::string built = inks();
    EXPECT_NE(built.find("|C| RGB=(10,70,90)"), std::string::npos) << built;
    EXPECT_EQ(built.find("none"), std::string::npos) << built;
    // The job is reset in full and the ink table emptied before the file is read, as a job
    // opened anew in another session: the file alone gives the inks their colours.
    DOC_reset_current(KRN_current_document(), 1);
    INKDB_remove_all_inks();
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    EXPECT_EQ(inks(), built);
  }
}

TEST_F(GrsFiles, TheReadDocumentHoldsWhatWasWritten) {
  BuildDocument();
  WriteAt(Path("d.grs"), 500);
  ASSERT_EQ(GRS_read_file(Path("d.grs").c_str(), 1), 1) << gMessages;
  OBJ* doc = KRN_current_document();
  ASSERT_EQ(DOC_page_count(doc), 2);
  int info_length = 0;
  const char* info = nullptr;
  ASSERT_TRUE(DOC_get_info(doc, &info_length, &info));
  EXPECT_EQ(std::string(info, static_cast<size_t>(info_length)), "job=4711;ok");
  OBJ* page = doc->first_child;
  ASSERT_EQ(PAGE_get_number(page->next), 2);
  ASSERT_NE(page->next->first_child, nullptr);
  ASSERT_NE(page->next->first_child->first_child, nullptr);
  ASSERT_EQ(OBJ_child_count(page), 2);
  OBJ* layer = page->first_child;
  OBJ* marks = layer->next;
  EXPECT_STREQ(marks->name, "Marks");
  ASSERT_EQ(OBJ_child_count(layer), 4);
  OBJ* ct = OBJ_last_child(layer);
  ASSERT_TRUE(OBJ_is_ctobj(ct));
  EXPECT_EQ(CTOBJ_of(ct)->matrix.tx, 12);
  EXPECT_EQ(CTOBJ_of(ct)->matrix.a, 2);
  OBJ* ct_def = CTOBJ_of(ct)->definition;
  ASSERT_NE(ct_def, nullptr);
  EXPECT_STREQ(CTDEF_of(ct_def)->file_name, "/nonexistent/photo.ct");
  EXPECT_EQ(CTDEF_of(ct_def)->rows, 300);
  EXPECT_EQ(CTDEF_of(ct_def)->hsize, 400000);
  EXPECT_FLOAT_EQ(CTDEF_of(ct_def)->ref_y, 50);
  EXPECT_EQ(CTDEF_refcount(ct_def), 1);
  OBJ* ref = ct->previous;
  ASSERT_TRUE(OBJ_is_refobj(ref));
  EXPECT_EQ(REFOBJ_of(ref)->matrix.tx, 30);
  EXPECT_EQ(REFOBJ_of(ref)->matrix.ty, 40);
  OBJ* def = REFOBJ_of(ref)->definition;
  ASSERT_NE(def, nullptr);
  EXPECT_STREQ(def->name, "Mark form");
  OBJ* contents = LIBDEF_of(def)->contents;
  ASSERT_TRUE(contents && OBJ_is_combi(contents));
  OBJ* form_box = contents->first_child;
  ASSERT_TRUE(form_box && OBJ_is_cntobj(form_box));
  EXPECT_DOUBLE_EQ(
      SOLID_tint_of(reinterpret_cast<FILLPAINT*>(form_box->attributes)->ref.paint->paint, INKDB_process_ink("C")),
      0.75);
  OBJ* left = layer->first_child;
  EXPECT_STREQ(left->name, "left box");
  ASSERT_NE(TAG_find(left, "job", "count"), nullptr);
  EXPECT_EQ(TAG_find(left, "job", "count")->value.integer, 7);
  TAG* values = TAG_find(left, "job", "marks");
  ASSERT_NE(values, nullptr);
  ASSERT_EQ(values->kind, TAG_DOUBLES);
  ASSERT_EQ(DA_count(values->value.doubles), 3);
  EXPECT_DOUBLE_EQ(*static_cast<double*>(DA_at(values->value.doubles, 1)), -2.25);
  TAG* origin = TAG_find(left, "job", "origin");
  ASSERT_NE(origin, nullptr);
  EXPECT_FLOAT_EQ(origin->value.point[0], 12.5f);
  EXPECT_STREQ(TAG_get_text(TAG_find(left, "job", "note")), "a note");
  PAINT* fill = reinterpret_cast<FILLPAINT*>(left->attributes)->ref.paint->paint;
  EXPECT_EQ(SOLID_ink_count(fill), 2);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(fill, INKDB_process_ink("Y")), 0.5);
  OBJ* group = left->next;
  ASSERT_TRUE(OBJ_is_combi(group));
  ASSERT_EQ(OBJ_child_count(group), 2);
  OBJ* curve = group->first_child->next;
  EXPECT_EQ(CNTOBJ_of(curve)->fill_rule, 1);
  OBJ* c = curve->first_child;
  EXPECT_TRUE(CNT_has_curves(c));
  EXPECT_FALSE(CNT_is_closed(c));
  EXPECT_EQ(INKDB_count(), 5);
  auto* sp = reinterpret_cast<STROKEPAINT*>(curve->attributes);
  ASSERT_TRUE(ATTR_is_strokepaint(sp));
  EXPECT_FLOAT_EQ(sp->stroke.width, 0.5f);
  EXPECT_EQ(sp->stroke.cap, 1);
  EXPECT_EQ(sp->stroke.join, 2);
  EXPECT_DOUBLE_EQ(sp->stroke.miter_limit, 1);
  EXPECT_EQ(SOLID_entry(sp->ref.paint->paint, 0)->ink, INKDB_process_ink("K"));
}

// Hand-made files: the records as an older writer put them, read as the format describes.
namespace {

// An ink list of one spot ink (ink and colour 1) and a paint list of one 40 % paint (2).
void InksAndPaint() {
  grs_begin_colour_tables();
  grs_open(kGRS_INK_LIST, 0);
  gro_define_ink(1, 3, -1, "Hand Ink", 1, 0, 0, 0);
  grs_open(kGRS_INK, 2, 1, 1);
  grs_put_string("Hand Ink");
  grs_field(208, 5, 3, 0, 10000, 5000, 0);
  grs_field(209, 4, 150, 45, 1, 1);
  grs_close(kGRS_INK);
  const GRO_ColourPair full{1, 10000};
  gro_define_colour(1, &full, 1);
  grs_close(kGRS_INK_LIST);
  grs_open(kGRS_PAINT_LIST, 0);
  const GRO_ColourPair part{1, 4000};
  gro_define_colour(2, &part, 1);
  grs_open(kGRS_SOLID_PAINT, 5, 2, 0, -1, 1, 0);
  grs_field(10, 1, 2);
  grs_close(kGRS_SOLID_PAINT);
  grs_close(kGRS_PAINT_LIST);
}

OBJ* FirstObject() {
  OBJ* page = KRN_current_document()->first_child;
  OBJ* layer = page ? page->first_child : nullptr;
  return layer ? layer->first_child : nullptr;
}
}  // namespace

// A document of a format above this kernel's is read, and told as newer.
TEST_F(GrsFiles, AHandMadeNewerVersionIsToldAsNewer) {
  HandMade(Path("v600.grs"), 600, [] {
    InksAndPaint();
    PageWithFill([] { grs_field(250, 3, 2, 6, 100); });
  });
  ASSERT_EQ(GRS_read_file(Path("v600.grs").c_str(), 1), 1) << gMessages;
  EXPECT_EQ(GRS_last_read_version(), 600);
  EXPECT_EQ(IO_is_newer_format(KRN_current_document()), 1);
}

TEST_F(GrsFiles, HandMadeVersion300ReadsItsOldPaintModes) {
  HandMade(Path("v300.grs"), 300, [] {
    InksAndPaint();
    PageWithFill([] { grs_field(250, 3, 2, 6, 100); });
  });
  EXPECT_EQ(GRS_get_file_version(Path("v300.grs").c_str()), 300);
  ASSERT_EQ(GRS_read_file(Path("v300.grs").c_str(), 1), 1) << gMessages;
  EXPECT_EQ(GRS_last_read_version(), 300);
  EXPECT_EQ(IO_is_newer_format(KRN_current_document()), 0);
  OBJ* o = FirstObject();
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(OBJ_is_cntobj(o));
  OBJ* c = o->first_child;
  ASSERT_TRUE(CNT_is_vector(c));
  EXPECT_TRUE(CNT_is_closed(c));
  ASSERT_EQ(CNT_count(c), 4);
  // The writer put the last point first; it is the last again.
  EXPECT_EQ(CNT_point(c, 0).x, 0);
  EXPECT_EQ(CNT_point(c, 0).y, 0);
  EXPECT_EQ(CNT_point(c, 3).x, 0);
  EXPECT_EQ(CNT_point(c, 3).y, 10);
  auto* fill = reinterpret_cast<FILLPAINT*>(o->attributes);
  ASSERT_NE(fill, nullptr);
  // Old mode 6 overprints, and before version 410 it painted opaquely.
  EXPECT_FLOAT_EQ(fill->ref.opacity, 1.0f);
  EXPECT_TRUE(fill->ref.flags & PAINTREF_OVERPRINT);
  EXPECT_EQ(fill->ref.flags & PAINTREF_BLEND_MASK, 0u);
  PAINT* p = fill->ref.paint->paint;
  ASSERT_EQ(SOLID_ink_count(p), 1);
  INK* ink = SOLID_entry(p, 0)->ink;
  EXPECT_STREQ(ink->name, "Hand Ink");
  EXPECT_DOUBLE_EQ(SOLID_entry(p, 0)->tint, 0.4);
  EXPECT_FLOAT_EQ(ink->rgb[1], 0.5f);
  EXPECT_EQ(ink->lineature, 150);
  double v = 0, h = 0;
  DOC_get_page_size(KRN_current_document(), &h, &v);
  EXPECT_EQ(v, 200);
  EXPECT_EQ(h, 100);
}

TEST_F(GrsFiles, HandMadeVersion500ReadsBlendCodesAndFlags) {
  HandMade(Path("v500.grs"), 500, [] {
    InksAndPaint();
    PageWithFill([] { grs_field(250, 8, 2, 9, 150, 0, 1, 0, 1, 0); });
  });
  ASSERT_EQ(GRS_read_file(Path("v500.grs").c_str(), 1), 1) << gMessages;
  OBJ* o = FirstObject();
  ASSERT_NE(o, nullptr);
  auto* fill = reinterpret_cast<FILLPAINT*>(o->attributes);
  ASSERT_NE(fill, nullptr);
  EXPECT_FLOAT_EQ(fill->ref.opacity, 0.75f);
  EXPECT_EQ(fill->ref.flags & PAINTREF_BLEND_MASK, 4u);  // file code 9
  EXPECT_TRUE(fill->ref.flags & PAINTREF_OVERPRINT);
  EXPECT_TRUE(fill->ref.flags & PAINTREF_KNOCKOUT);
  EXPECT_FALSE(fill->ref.flags & PAINTREF_ISOLATED);
}

// The reader framework over hand-made streams: transparent sections, unknown fields,
// deselected classes, closes with nothing open, extension records.
TEST_F(GrsFiles, UnknownSectionsAreTransparentAndDeselectedOnesSkipped) {
  HandMade(Path("t.grs"), 500, [] {
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_close(77);  // a close of a class nobody registered, with nothing of it open
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    grs_open(54, 0);  // TEXT_SECTION: no class, its fields reach the layer
    grs_put_string("From Inside");
    grs_field(11, 0);
    grs_field(999, 3, 1, 2, 3);  // unknown field
    grs_close(54);
    grs_open(kGRS_COMBI_OBJECT, 1, 0);
    const int32_t ext[3] = {3, 11, 0};  // kind 5 record: extension 3, field NAME
    grs_put_string("Group Name");
    grs_field_array(5, 3, ext);
    grs_close(kGRS_COMBI_OBJECT);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);  // a close with the stack empty
  });
  ASSERT_EQ(GRS_read_file(Path("t.grs").c_str(), 1), 1) << gMessages;
  OBJ* layer = KRN_current_document()->first_child->first_child;
  EXPECT_STREQ(layer->name, "From Inside");
  ASSERT_NE(layer->first_child, nullptr);
  EXPECT_STREQ(layer->first_child->name, "Group Name");

  // With extensions skipped the kind-5 record is dropped.
  int on = 1;
  GRS_get_read_options("GRS_SKIPEXTENSIONS", 0, &on);
  ASSERT_EQ(GRS_read_file(Path("t.grs").c_str(), 1), 1);
  layer = KRN_current_document()->first_child->first_child;
  ASSERT_NE(layer->first_child, nullptr);
  EXPECT_EQ(layer->first_child->name, nullptr);

  // Partial load 2 reads no page.
  GRS_reset_read_options();
  int two = 2;
  GRS_get_read_options("GRS_PARTIAL_LOAD", 0, &two);
  ASSERT_EQ(GRS_read_file(Path("t.grs").c_str(), 1), 1);
  layer = KRN_current_document()->first_child->first_child;
  EXPECT_EQ(layer->first_child, nullptr);
  EXPECT_STRNE(layer->name ? layer->name : "", "From Inside");
}

// A close record with nothing open at all starts skipping there: the records up to a close at
// the depth it left (here a second stray close) are dropped, with a warning; what follows reads.
TEST_F(GrsFiles, ACloseAtTheTopLevelSkipsToTheCloseAtItsDepth) {
  HandMade(Path("c.grs"), 500, [] {
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_close(kGRS_DOCUMENT_OBJECT);
    grs_close(kGRS_LAYER_OBJECT);  // nothing open: skipping starts
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    grs_put_string("Skipped");
    grs_field(11, 0);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);  // at the depth skipping began: it ends
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    grs_put_string("Read");
    grs_field(11, 0);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
  });
  gMessages.clear();
  ASSERT_EQ(GRS_read_file(Path("c.grs").c_str(), 1), 1) << gMessages;
  EXPECT_NE(gMessages.find("GRS CLOSE WITHOUT OPEN"), std::string::npos) << gMessages;
  std::vector<std::string> layers;
  for (OBJ* page = KRN_current_document()->first_child; page; page = page->next)
    for (OBJ* layer = page->first_child; layer; layer = layer->next)
      if (layer->name) layers.push_back(layer->name);
  EXPECT_EQ(layers, std::vector<std::string>{"Read"});
  int on = 1;
  GRS_get_read_options("GRS_CHECK_WARNINGS", 0, &on);
  EXPECT_EQ(GRS_read_file(Path("c.grs").c_str(), 1), 2);
}

TEST_F(GrsFiles, VersionProbeAndRefusedVersions) {
  HandMade(Path("p.grs"), 320, [] {});
  EXPECT_EQ(GRS_get_file_version(Path("p.grs").c_str()), 320);
  ASSERT_EQ(grs_create(Path("f.grs").c_str(), 5, 0, 0, 10), 1);
  grs_field(11, 0);
  grs_open(kGRS_INFO, 3, 400, 500, 2);
  grs_close(kGRS_INFO);
  ASSERT_EQ(grs_end(), 1);
  EXPECT_EQ(GRS_get_file_version(Path("f.grs").c_str()), 0);
  EXPECT_EQ(GRS_get_file_version(Path("missing.grs").c_str()), 0);

  int refuse = 300;
  GRS_get_read_options("GRS_REFUSE_VERSION", 0, &refuse);
  EXPECT_EQ(GRS_read_file(Path("p.grs").c_str(), 1), 0);
  EXPECT_NE(gMessages.find("ERROR-GRS HIGHER VERSION"), std::string::npos) << gMessages;
  EXPECT_EQ(LWQ_ExceptionModeDepth(), 0);

  // A file without GRS_INFO is read as version 100.
  ASSERT_EQ(grs_create(Path("n.grs").c_str(), 5, 0, 0, 10), 1);
  ASSERT_EQ(grs_end(), 1);
  GRS_reset_read_options();
  EXPECT_EQ(GRS_read_file(Path("n.grs").c_str(), 1), 1);
  EXPECT_EQ(GRS_last_read_version(), 100);
  EXPECT_EQ(GRS_read_file(Path("missing.grs").c_str(), 1), 0);
}

// Hostile files: codes of +-2^31 and beyond the tables, deep nesting, records claiming more
// than the file holds, files cut at every byte. Each read ends with 0 or 1 and leaves the
// exception depth and the GRS contexts as they were.
TEST_F(GrsFiles, HostileFilesEndTheReadWithAnErrorAndLeaveNothingBehind) {
  const int depth = LWQ_ExceptionModeDepth();
  struct Case {
    const char* name;
    std::function<void()> body;
  };
  const std::vector<Case> cases = {
      {"open code 2^31-1", [] { grs_open(2147483647, 0); }},
      {"open code -2^31", [] { grs_open(INT32_MIN, 0); }},
      {"open code 1024", [] { grs_open(1024, 0); }},
      {"field code -5",
       [] {
         grs_open(kGRS_DOCUMENT_OBJECT, 0);
         grs_field(-5, 1, 1);
       }},
      {"field code 2^31-1",
       [] {
         grs_open(kGRS_DOCUMENT_OBJECT, 0);
         grs_field(2147483647, 0);
       }},
      {"close code -2^31",
       [] {
         grs_open(kGRS_DOCUMENT_OBJECT, 0);
         grs_close(INT32_MIN);
       }},
      {"extension -1",
       [] {
         const int32_t r[2] = {-1, kGRS_DOCUMENT_OBJECT};
         grs_field_array(3, 2, r);
       }},
      {"ink number 2^30",
       [] {
         grs_open(kGRS_INK_LIST, 0);
         grs_open(kGRS_INK, 2, 1 << 30, 0);
         grs_put_string("Far Ink");
         grs_field(208, 5, 3, 0, 0, 0, 0);
         grs_close(kGRS_INK);
       }},
      {"nesting 100000",
       [] {
         for (int i = 0; i < 100000; ++i) grs_open(kGRS_COMBI_OBJECT, 0);
       }},
      {"mismatched close",
       [] {
         grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
         grs_open(kGRS_LAYER_OBJECT, 0);
         grs_open(kGRS_FILL_ATTRIBUTE, 0);
         grs_close(kGRS_COMBI_OBJECT);
         grs_close(kGRS_INK);
         grs_close(kGRS_LAYER_OBJECT);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandMade(Path("h.grs"), 500, c.body);
    gOut.clear();
    const int r = GRS_read_file(Path("h.grs").c_str(), 1);
    EXPECT_TRUE(r == 0 || r == 1) << r;
    if (std::string(c.name) != "mismatched close") {
      EXPECT_EQ(r, 0);
      EXPECT_NE(gOut.find("GRS_DEBUG_ERROR : MAX_"), std::string::npos) << gOut;
    }
    EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);
    EXPECT_EQ(grs_context_depth(), 0);
  }

  // A document file whose record stream is cut at every byte (the header's data length made
  // shorter, so the file layer hands out only the part before the cut): a cut between two
  // records reads to 2 (warned of, the records before it kept), a cut inside a record to 0 (the
  // file layer's error fails the read). Then a file cut anywhere, and bytes flipped: each reads
  // to 0, 1 or 2.
  BuildDocument();
  WriteAt(Path("whole.grs"), 500);
  const std::vector<char> whole = Bytes(Path("whole.grs"));
  auto Int = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(whole[at + static_cast<size_t>(i)]);
    return v;
  };
  const uint32_t length = Int(64);
  ASSERT_GT(length, 100u);
  // The records of the whole stream, by the file layer's own walk of it: where each one's
  // arguments begin and how many it has.
  std::vector<std::pair<uint32_t, int32_t>> records;
  {
    const int previous = gro_set_context(0);
    const int context = gro_new_context();
    ASSERT_GT(context, 0);
    ASSERT_EQ(gro_open_file(Path("whole.grs").c_str(), 0x100000), 1);
    for (;;) {
      int32_t count = 0;
      const int command = gro_next_record(&count);
      if (command < 0) break;
      records.emplace_back(static_cast<uint32_t>(gro_data_position()), count);
      gro_skip_args(command, count);
    }
    gro_close();
    gro_free_context(context);
    if (previous > 0) gro_set_context(previous);
  }
  ASSERT_GT(records.size(), 20u);
  int partial = 0;
  int warn = 1;
  GRS_get_read_options("GRS_CHECK_WARNINGS", 0, &warn);
  for (uint32_t cut = 0; cut < length; ++cut) {
    std::vector<char> bytes = whole;
    for (int i = 0; i < 4; ++i) bytes[64 + static_cast<size_t>(i)] = static_cast<char>(cut >> (8 * i));
    WriteBytes(Path("cut.grs"), bytes);
    gMessages.clear();
    const int r = GRS_read_file(Path("cut.grs").c_str(), 1);
    // Every argument takes a byte at least: a cut that leaves a record fewer bytes than it has
    // arguments is broken data, an error that fails the read. A cut elsewhere (between
    // records, in a record's header, or in its last argument bytes) ends the stream early,
    // which the reader warns of.
    bool broken = false;
    for (const auto& [at, count] : records) broken = broken || (cut >= at && cut - at < static_cast<uint32_t>(count));
    ASSERT_EQ(r, broken ? 0 : 2) << cut << ": " << gMessages;
    EXPECT_EQ(gMessages.find("Record count beyond the data") != std::string::npos, broken) << cut << gMessages;
    if (!broken) {
      EXPECT_NE(gMessages.find("GRS_WARNING : "), std::string::npos) << cut;
    }
    partial += r != 0;
    ASSERT_EQ(LWQ_ExceptionModeDepth(), depth) << cut;
    ASSERT_EQ(grs_context_depth(), 0) << cut;
  }
  EXPECT_GT(partial, 0);
  for (size_t cut = 0; cut < whole.size(); cut += 13) {
    WriteBytes(Path("cut.grs"), std::vector<char>(whole.begin(), whole.begin() + static_cast<long>(cut)));
    const int r = GRS_read_file(Path("cut.grs").c_str(), 1);
    ASSERT_TRUE(r >= 0 && r <= 2) << cut;
    ASSERT_EQ(grs_context_depth(), 0) << cut;
  }
  uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    std::vector<char> bad = whole;
    for (int k = 0; k < 4; ++k) {
      seed = seed * 1103515245 + 12345;
      const size_t at = kGRO_HeaderSize + (seed >> 8) % (bad.size() - kGRO_HeaderSize);
      bad[at] = static_cast<char>(seed >> 3);
    }
    WriteBytes(Path("bad.grs"), bad);
    const int r = GRS_read_file(Path("bad.grs").c_str(), 1);
    ASSERT_TRUE(r >= 0 && r <= 2) << round;
    ASSERT_EQ(LWQ_ExceptionModeDepth(), depth);
  }
}

// A save that fails (the file system refuses the bytes) keeps the old file as it was.
TEST_F(GrsFiles, AFailedSaveKeepsTheOldFile) {
  BuildDocument();
  const std::string path = Path("keep.grs");
  WriteAt(path, 500);
  const std::vector<char> before = Bytes(path);
  ASSERT_GT(before.size(), 600u);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 300;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int r = GRS_write_file(path.c_str(), nullptr);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(Bytes(path), before);
  // No temporary is left beside the target.
  int files = 0;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind("keep.grs", 0) == 0) ++files;
  EXPECT_EQ(files, 1);
  // A folder that does not exist: nothing is written and the result is 0.
  EXPECT_EQ(GRS_write_file(Path("no/such/folder/x.grs").c_str(), nullptr), 0);
}

// A load inside a load of the same file (a document that links itself through another) is
// refused.
TEST_F(GrsFiles, ALoadOfAFileAlreadyLoadingIsRefused) {
  ASSERT_EQ(IO_begin_load_document("/a.grs"), 1);
  ASSERT_EQ(IO_begin_load_document("/b.grs"), 1);
  EXPECT_EQ(IO_begin_load_document("/a.grs"), 0);
  EXPECT_EQ(IO_load_document(0), 0);
  EXPECT_EQ(IO_load_document(1), 1);
  EXPECT_EQ(IO_load_document(1), 1);
  EXPECT_NE(gMessages.find("LINKS ITSELF"), std::string::npos);
}

// Old CMY and MSK files are converted by the outside programs of QX_BIN:, started with their
// argument lists: a file name with blanks and shell characters reaches them unchanged and
// runs nothing else. The programs here are stand-ins that copy their input.
TEST(GrsConverters, CmyFilesAreConvertedWithoutAShell) {
  const fs::path dir = fs::path(QX_TEST_TMP_DIR) / ("grs-cmy-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "tmp");
  auto Script = [&](const char* name, const char* body) {
    const fs::path p = dir / "bin" / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
  };
  Script("cmy6to7", "cp \"$1\" \"$2\"");
  // -S -i <temporary> -p <output>
  Script("cvw_to_ct", "[ \"$1\" = -S ] && [ \"$2\" = -i ] && [ \"$4\" = -p ] && cp \"$3\" \"$5\"");
  const std::string old_bin = std::getenv("QX_BIN") ? std::getenv("QX_BIN") : "";
  const std::string old_tmp = std::getenv("STRTMP") ? std::getenv("STRTMP") : "";
  ::setenv("QX_BIN", (dir / "bin").c_str(), 1);
  ::setenv("STRTMP", (dir / "tmp").c_str(), 1);
  const std::string input = (dir / "a b;touch pwned.cmy").string();
  std::ofstream(input) << "separations";
  std::string out;
  EXPECT_EQ(GRS_convert_cmy_file(input, &out), 1);
  EXPECT_EQ(out, (dir / "a b;touch pwned.ct").string());
  EXPECT_EQ(Bytes(out), Bytes(input));
  EXPECT_FALSE(fs::exists("pwned.cmy"));
  EXPECT_FALSE(fs::exists(dir / "tmp" / "cmy2ct.cvw"));
  // A CT file of the same name is taken as it is; a missing program fails.
  EXPECT_EQ(GRS_convert_cmy_file(input, &out), 1);
  const std::string mask = (dir / "m.msk").string();
  std::ofstream(mask) << "mask";
  EXPECT_EQ(GRS_convert_cmy_file(mask, &out), 0);
  EXPECT_EQ(GRS_convert_cmy_file((dir / "x.tif").string(), &out), 0);
  if (old_bin.empty())
    ::unsetenv("QX_BIN");
  else
    ::setenv("QX_BIN", old_bin.c_str(), 1);
  if (old_tmp.empty())
    ::unsetenv("STRTMP");
  else
    ::setenv("STRTMP", old_tmp.c_str(), 1);
  fs::remove_all(dir);
}

// A program runs with its arguments as they are: 1 when it ran and returned 0; an argument
// with blanks and shell characters stays one argument and runs nothing else.
TEST(GrsConverters, ProgramsRunWithTheirArgumentsAsGiven) {
  const fs::path dir = fs::path(QX_TEST_TMP_DIR) / ("grs-run-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string marker = (dir / "ran").string();
  const std::string odd = "a b;touch " + (dir / "pwned").string();
  EXPECT_EQ(run_command("/bin/sh", {"-c", "[ $# -eq 2 ] && printf %s \"$1\" > \"$2\"", "sh", odd, marker}), 1);
  std::ifstream in(marker);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, odd);
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_EQ(run_command("/bin/sh", {"-c", "exit 3"}), 0);
  EXPECT_EQ(run_command((dir / "missing").string(), {}), 0);
  EXPECT_EQ(run_command("", {}), 0);
  fs::remove_all(dir);
}

// A document of several pages gets a page table; a page selection reads only those pages,
// after the part before the pages (inks, paints, names).
TEST_F(GrsFiles, SelectedPagesAreReadThroughThePageTable) {
  BuildDocument();
  OBJ* doc = KRN_current_document();
  OBJ* page3 = PAGE_new(1);
  DOC_add_page(doc, page3, 0);
  PAGE_set_number(page3, 3);
  OBJ_insert_last(PAGE_current_layer(page3), CNTOBJ_new_rectangle(1, 1, 2, 2));
  OBJ_insert_last(PAGE_current_layer(page3), CNTOBJ_new_rectangle(3, 3, 2, 2));
  WriteAt(Path("pages.grs"), 500);

  int two = 2;
  GRS_get_read_options("GRS_SELECT_PAGE", 0, &two);
  ASSERT_EQ(GRS_read_file(Path("pages.grs").c_str(), 1), 1) << gMessages << gOut;
  ASSERT_EQ(DOC_page_count(doc), 1);
  OBJ* page = doc->first_child;
  EXPECT_EQ(PAGE_get_number(page), 2);
  ASSERT_NE(page->first_child, nullptr);
  ASSERT_EQ(OBJ_child_count(page->first_child), 1);
  // The paint of the page's box came from the part before the pages.
  OBJ* box = page->first_child->first_child;
  PAINT* p = reinterpret_cast<FILLPAINT*>(box->attributes)->ref.paint->paint;
  EXPECT_DOUBLE_EQ(SOLID_entry(p, 0)->tint, 0.25);

  GRS_reset_read_options();
  GRS_get_read_options("GRS_SELECT_PAGE", 2, "1,3");
  ASSERT_EQ(GRS_read_file(Path("pages.grs").c_str(), 1), 1) << gMessages << gOut;
  ASSERT_EQ(DOC_page_count(doc), 2);
  EXPECT_EQ(PAGE_get_number(doc->first_child), 1);
  EXPECT_EQ(PAGE_get_number(doc->first_child->next), 3);
  EXPECT_EQ(OBJ_child_count(doc->first_child->next->first_child), 2);

  // Without a selection the whole document is read, the same as written.
  GRS_reset_read_options();
  ASSERT_EQ(GRS_read_file(Path("pages.grs").c_str(), 1), 1);
  EXPECT_EQ(DOC_page_count(doc), 3);
  WriteAt(Path("pages2.grs"), 500);
  EXPECT_EQ(Bytes(Path("pages.grs")), Bytes(Path("pages2.grs")));
}

// File kinds from names and first bytes.
TEST_F(GrsFiles, FileKindsComeFromNamesAndHeaders) {
  BuildDocument();
  WriteAt(Path("doc.grs"), 500);
  fs::copy_file(Path("doc.grs"), Path("doc.gri"));
  std::vector<char> gro = Bytes(Path("doc.grs"));
  gro[6] = 3;  // another generator
  WriteBytes(Path("other.grt"), gro);
  WriteBytes(Path("c.ct"), {'I', '1', 0, 0, 0, 0, 0, 0, 0});
  WriteBytes(Path("l.lp"), {'H', '1', 0, 0, 0, 0, 0, 0});
  WriteBytes(Path("t.ct"), {'c', 't', 'd', 'e', 'n', 'o', 'x', 'y'});
  WriteBytes(Path("short.ct"), {'I', '1'});
  WriteBytes(Path("x.ps"), {'%', '!'});
  WriteBytes(Path("x.PDFSTA"), {'%', 'P'});
  WriteBytes(Path("x.bin"), {1, 2, 3});
  const std::vector<std::pair<std::string, int>> cases = {
      {"doc.grs", 2},  {"doc.gri", 2}, {"other.grt", 3}, {"c.ct", 8},  {"l.lp", 7},      {"t.ct", 32},
      {"short.ct", 0}, {"x.ps", 12},   {"x.PDFSTA", 17}, {"x.bin", 0}, {"none.grs", -1},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(IO_get_file_type(Path(name).c_str()), kind) << name;
  EXPECT_STREQ(IO_grs_extension_for("a/b.PdfSta"), ".sta");
  EXPECT_STREQ(IO_grs_extension_for("a/b.pdfpla"), ".pla");
  EXPECT_STREQ(IO_grs_extension_for("a.b/c"), ".grs");
  EXPECT_EQ(IO_get_grs_version(), 500);
}

// The registry: a code registered twice warns at every reader start and the first
// registration handles it; a class with an open callback and no close warns at registration;
// a second overlay of command handlers is refused; a deselected class is skipped with its
// nested sections of other classes, without its callbacks.
namespace {
std::vector<std::string> gHeard;
void FirstOpen(GRS_SECTION*, int, const int32_t*) { gHeard.push_back("first open"); }
void FirstClose(GRS_SECTION*) { gHeard.push_back("first close"); }
void SecondOpen(GRS_SECTION*, int, const int32_t*) { gHeard.push_back("second open"); }
void SecondClose(GRS_SECTION*) { gHeard.push_back("second close"); }
int Field(int count, const int32_t* args) {
  gHeard.push_back("field " + std::to_string(count > 0 ? args[0] : -1));
  return 1;
}
int StopField(int, const int32_t*) {
  gHeard.push_back("stop");
  return 0;
}
}  // namespace

TEST_F(GrsFiles, TheRegistryWarnsOfDoubleAndUnmatchedClasses) {
  GRS_register_readers();
  GRS_CLASS* first = GRS_register_class(nullptr, 900, FirstOpen, FirstClose);
  GRS_set_field_handler(first, 30, Field);
  GRS_set_field_handler(first, 31, StopField);
  GRS_register_class(nullptr, 900, SecondOpen, SecondClose);
  gMessages.clear();
  GRS_register_class(nullptr, 901, FirstOpen, nullptr);
  EXPECT_NE(gMessages.find("GRS_WARNING : UNMATCHED_CLASS"), std::string::npos) << gMessages;

  HandMade(Path("r.grs"), 500, [] {
    grs_open(900, 0);
    grs_field(30, 1, 5);
    grs_close(900);
    grs_open(kGRS_DOCUMENT_OBJECT, 0);
    grs_open(900, 0);  // inside a deselected class: never opened
    grs_field(30, 1, 6);
    grs_close(900);
    grs_close(kGRS_DOCUMENT_OBJECT);
    grs_open(900, 0);
    grs_field(31, 0);  // stops the read
    grs_field(30, 1, 7);
    grs_close(900);
  });
  gMessages.clear();
  gHeard.clear();
  ASSERT_EQ(grs_open_read(Path("r.grs").c_str(), nullptr), 1);
  GRS_install_classes();
  EXPECT_NE(gMessages.find("GRS_WARNING : DOUBLE DEFINITION"), std::string::npos) << gMessages;
  GRS_set_installed(kGRS_DOCUMENT_OBJECT, 0);
  GRO_Handler overlay[256] = {};
  EXPECT_EQ(GRS_push_dispatch(overlay), 1);
  EXPECT_EQ(GRS_push_dispatch(overlay), 0);
  EXPECT_NE(gMessages.find("GRS_WARNING : PUSH_DISPATCH"), std::string::npos);
  GRS_pop_dispatch();
  EXPECT_EQ(GRS_read_document(0), 0);
  EXPECT_EQ(grs_end(), 1);
  EXPECT_EQ(gHeard, (std::vector<std::string>{"first open", "field 5", "first close", "first open", "stop"}));
  GRS_set_installed(kGRS_DOCUMENT_OBJECT, 1);
}

// The transform-lock check is off while the reader runs, and back as it was after.
namespace {
std::vector<int> gChecksOff;
int RecordChecks(int, const int32_t*) {
  gChecksOff.push_back(IO_lock_check_off());
  return 1;
}
void NoOpen(GRS_SECTION*, int, const int32_t*) {}
void NoClose(GRS_SECTION*) {}
}  // namespace

TEST_F(GrsFiles, TheLockCheckIsOffWhileReading) {
  GRS_register_readers();
  GRS_CLASS* probe = GRS_register_class(nullptr, 902, NoOpen, NoClose);
  GRS_set_field_handler(probe, 30, RecordChecks);
  HandMade(Path("locks.grs"), 500, [] {
    grs_open(902, 0);
    grs_field(30, 1, 1);
    grs_close(902);
  });
  gChecksOff.clear();
  ASSERT_EQ(IO_lock_check_off(), 0);
  ASSERT_EQ(grs_open_read(Path("locks.grs").c_str(), nullptr), 1);
  GRS_install_classes();
  EXPECT_EQ(GRS_read_document(0), 1);
  EXPECT_EQ(grs_end(), 1);
  EXPECT_EQ(gChecksOff, std::vector<int>{1});
  EXPECT_EQ(IO_lock_check_off(), 0);
}

// The read-option block stack keeps 16 blocks; a pop on an empty stack changes nothing.
TEST_F(GrsFiles, ReadOptionBlocksStackSixteenDeep) {
  BuildDocument();
  WriteAt(Path("s.grs"), 500);
  for (int i = 0; i < 17; ++i) {
    int on = i % 2;
    GRS_get_read_options("GRS_SKIPEXTENSIONS", 0, &on);
    GRS_push_read_options();
  }
  int page = 2;
  GRS_get_read_options("GRS_SELECT_PAGE", 0, &page);
  GRS_pop_read_options();  // the 16th block: skip on, no selection
  ASSERT_EQ(GRS_read_file(Path("s.grs").c_str(), 1), 1);
  EXPECT_EQ(DOC_page_count(KRN_current_document()), 2);
  for (int i = 0; i < 20; ++i) GRS_pop_read_options();
  GRS_get_read_options("GRS_SELECT_PAGE", 0, &page);
  ASSERT_EQ(GRS_read_file(Path("s.grs").c_str(), 1), 1);
  EXPECT_EQ(DOC_page_count(KRN_current_document()), 1);
}

// With GRS_KEEPTAGS the file's tags come back as the document's data blocks.
TEST_F(GrsFiles, KeptTagsBecomeDataBlocks) {
  HandMade(Path("tags.grs"), 500, [] {
    gro_add_tag(77, 3, 4, "\x01\x02\x03\x04", 1);
    gro_add_tag(123, 0, 2, "xy", 1);
  });
  int on = 1;
  GRS_get_read_options("GRS_KEEPTAGS", 0, &on);
  ASSERT_EQ(GRS_read_file(Path("tags.grs").c_str(), 1), 1);
  OBJ* doc = KRN_current_document();
  ASSERT_NE(DOC_of(doc)->data_blocks, nullptr);
  SGL_iterator it;
  SGL_iter_first(&it, DOC_of(doc)->data_blocks);
  void* e = nullptr;
  bool found = false;
  while (SGL_iter_next(&it, &e)) {
    auto* b = static_cast<DOC_DATA_BLOCK*>(e);
    if (b->key1 == 77 && b->key2 == 3) {
      found = true;
      ASSERT_EQ(b->size, 4);
      EXPECT_EQ(std::memcmp(b->data, "\x01\x02\x03\x04", 4), 0);
    }
  }
  EXPECT_TRUE(found);
  // Without the option the document has no blocks after the load.
  GRS_reset_read_options();
  ASSERT_EQ(GRS_read_file(Path("tags.grs").c_str(), 1), 1);
  EXPECT_TRUE(!DOC_of(doc)->data_blocks || SGL_count(DOC_of(doc)->data_blocks) == 0);
}

// The reader's edges: the path goes through the path layer (a logical device names the folder,
// an unknown one is error 2), the header's page flag reaches every page, the tags are kept also
// without the load bracket, and a newer file is a warning only for a host import.
TEST_F(GrsFiles, ReadsResolveThePathAndTakeTheHeaderValues) {
  BuildDocument();
  OBJ* doc = KRN_current_document();
  OBJ* second = PAGE_new(1);
  DOC_add_page(doc, second, 0);
  PAGE_set_number(second, 2);
  PAGE_of(doc->first_child)->page_flags |= 1;
  WriteAt(Path("flag.grs"), 500);
  setenv("QXT_READDIR", (folder.string() + "/").c_str(), 1);
  gMessages.clear();
  ASSERT_EQ(GRS_read_file("QXT_READDIR:flag.grs", 1), 1) << gMessages;
  for (OBJ* page = doc->first_child; page; page = page->next)
    EXPECT_EQ(PAGE_of(page)->page_flags & 1, 1u) << PAGE_get_number(page) << " of " << DOC_page_count(doc);
  unsetenv("QXT_READDIR");
  gMessages.clear();
  EXPECT_EQ(GRS_read_file("QXT_READDIR:flag.grs", 1), 0);
  EXPECT_NE(gMessages.find("ERROR-FILE IO ERROR [2]"), std::string::npos) << gMessages;

  HandMade(Path("tags.grs"), 500, [] { gro_add_tag(77, 3, 4, "\x01\x02\x03\x04", 1); });
  const int on = 1;
  GRS_get_read_options("GRS_KEEPTAGS", 0, &on);
  DOC_clear(doc);
  ASSERT_EQ(GRS_read_file(Path("tags.grs").c_str(), 0), 1) << gMessages;
  EXPECT_TRUE(DOC_of(doc)->data_blocks && SGL_count(DOC_of(doc)->data_blocks) == 1);
  GRS_reset_read_options();

  // A file of a version above the kernel's is read; only a host import warns of it.
  HandMade(Path("newer.grs"), 600, [] {});
  for (int host : {0, 1}) {
    SCOPED_TRACE(host);
    IO_set_host_import(host);
    gMessages.clear();
    EXPECT_EQ(GRS_read_file(Path("newer.grs").c_str(), 1), 1) << gMessages;
    EXPECT_EQ(gMessages.find("WARNING-GRS HIGHER VERSION") != std::string::npos, host == 1) << gMessages;
  }
  IO_set_host_import(0);
}

// A host import of a newer file that asks for confirmations asks the host's question: a decline
// cancels the load with its message, any other answer reads the file; a load that asks nothing
// never asks.
int gHigherAnswer = 1;
int gHigherAsked = 0;
int AnswerHigherVersion(int version) {
  gHigherAsked = version;
  return gHigherAnswer;
}

TEST_F(GrsFiles, AHostImportOfANewerFileAsksWhetherToGoOn) {
  BuildDocument();
  HandMade(Path("newer.grs"), 600, [] {});
  const IO_ConfirmHigherVersionFn old = IO_set_confirm_higher_version(AnswerHigherVersion);
  IO_set_host_import(1);
  const struct {
    int confirm, answer, result;
    int asked;
  } cases[] = {{1, 0, 0, 600}, {1, 1, 1, 600}, {1, 2, 1, 600}, {0, 0, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.confirm) + "/" + std::to_string(c.answer));
    ASSERT_EQ(IO_set_load_option("QUOR_CONFIRM_IF_IMAGE_NOT_FOUND", kIO_Integer, &c.confirm), 0);
    gHigherAnswer = c.answer;
    gHigherAsked = 0;
    gMessages.clear();
    EXPECT_EQ(GRS_read_file(Path("newer.grs").c_str(), 1), c.result) << gMessages;
    EXPECT_EQ(gHigherAsked, c.asked);
    EXPECT_NE(gMessages.find("WARNING-GRS HIGHER VERSION"), std::string::npos) << gMessages;
    EXPECT_EQ(gMessages.find("ERROR-LOADING_FILE_CANCELLED") != std::string::npos, c.result == 0) << gMessages;
  }
  // Without a question installed the load goes on.
  IO_set_confirm_higher_version(nullptr);
  const int confirm = 1;
  ASSERT_EQ(IO_set_load_option("QUOR_CONFIRM_IF_IMAGE_NOT_FOUND", kIO_Integer, &confirm), 0);
  EXPECT_EQ(GRS_read_file(Path("newer.grs").c_str(), 1), 1) << gMessages;
  const int off = 0;
  IO_set_load_option("QUOR_CONFIRM_IF_IMAGE_NOT_FOUND", kIO_Integer, &off);
  IO_set_confirm_higher_version(old);
  IO_set_host_import(0);
}

// Files up to version 320 clear their "prerip" marks of 1 when read; later versions keep them,
// and writing an older version leaves the document's marks alone.
TEST_F(GrsFiles, OlderFilesClearTheirPreripMarks) {
  BuildDocument();
  OBJ* left = FirstObject();
  ASSERT_NE(left, nullptr);
  TAG_new_int(left, "job", "prerip", 1);
  OBJ* layer = left->parent;
  OBJ* other = CNTOBJ_new_rectangle(1, 1, 2, 2);
  OBJ_insert_last(layer, other);
  TAG_new_int(other, "job", "prerip", 2);  // only the value 1 is a mark
  const struct {
    int version;
    int expected;
  } cases[] = {{310, 0}, {320, 0}, {210, 0}, {100, 0}, {410, 1}, {500, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    WriteAt(Path("p.grs"), c.version);
    TAG* kept = TAG_find(FirstObject(), "job", "prerip");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->value.integer, 1);  // the write converts nothing of it
    ASSERT_EQ(GRS_read_file(Path("p.grs").c_str(), 1), 1) << gMessages;
    TAG* read = TAG_find(FirstObject(), "job", "prerip");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->value.integer, c.expected);
    OBJ* second = FirstObject()->next;
    while (second && !TAG_find(second, "job", "prerip")) second = second->next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(TAG_find(second, "job", "prerip")->value.integer, 2);
    // Put the mark back for the next version.
    TAG_find(FirstObject(), "job", "prerip")->value.integer = 1;
  }
  // The conversion entry runs its steps by the version table: none for 500 to 500; the paints'
  // own geometry for every other pair; writing below 300 from 500 its own step, the prerip step
  // from 320 up.
  EXPECT_EQ(GRS_convert_document(KRN_current_document(), 500, 500, 0), 0);
  EXPECT_EQ(GRS_convert_document(KRN_current_document(), 210, 500, 12), 2);
  EXPECT_EQ(GRS_convert_document(KRN_current_document(), 400, 500, 12), 1);
  EXPECT_EQ(GRS_convert_document(KRN_current_document(), 500, 320, 0), 2);
  EXPECT_EQ(GRS_convert_document(KRN_current_document(), 500, 321, 0), 1);
  EXPECT_EQ(GRS_convert_document(nullptr, 500, 100, 0), 0);
}

TEST_F(GrsFiles, ChangedInkTypesAreReportedWithTheirNames) {
  INK* ink = INK_create(nullptr, "X");
  ink->type = INK_TYPE_TECHNICAL;
  const struct {
    int counter;
    int given;
    const char* text;
  } cases[] = {
      {0, 2, "Changed Ink Type for ink X from Opaque to Technical\n"},
      {2, 2, "Changed Ink Type for ink X/2 from Opaque to Technical\n"},
      {0, 1, "Changed Ink Type for ink X from Normal to Technical\n"},
      {0, 7, "Changed Ink Type for ink X from  to Technical\n"},
  };
  for (const auto& c : cases) {
    gMessages.clear();
    ink->dup_index = c.counter;
    GRS_report_ink_type_change(ink, c.given);
    EXPECT_EQ(gMessages, c.text);
  }
  INK_free(&ink);
  EXPECT_STREQ(GRS_ink_type_name(3), "Varnish");
}

TEST_F(GrsFiles, InkNameListsCountTheirLinesAndGoIntoTheFile) {
  GRS_INK_NAME_LIST* list = GRS_new_ink_name_list();
  INK* magenta = Registered("Magenta", "process");
  INK* red = Registered("Test Red 123", nullptr);
  INK* plain = INK_create(nullptr, "Plain Ink");
  GRS_ink_name_list_add(list, magenta);
  GRS_ink_name_list_add(list, red);
  GRS_ink_name_list_add(list, plain);
  EXPECT_EQ(GRS_ink_name_list_lines(list), 3);
  char display[600];
  INKDB_format_book_ink_name(red->book->name, red->name, display, static_cast<int>(sizeof display));
  EXPECT_EQ(std::string(GRS_ink_name_list_text(list)), std::string("100\n3\nMagenta\n") + display + "\nPlain Ink\n");
  // The full names one by one, cut to the buffer; the standard books.
  char name[600];
  INK_full_name(magenta, name, static_cast<int>(sizeof name));
  EXPECT_STREQ(name, "Magenta");
  INK_full_name(red, name, static_cast<int>(sizeof name));
  EXPECT_STREQ(name, display);
  char small[6];
  INK_full_name(plain, small, static_cast<int>(sizeof small));
  EXPECT_STREQ(small, "Plain");
  INK_full_name(nullptr, small, static_cast<int>(sizeof small));
  EXPECT_STREQ(small, "");
  EXPECT_EQ(INK_has_standard_book(INKDB_default_book()), 1);
  EXPECT_EQ(INK_has_standard_book(INKBOOK_process()), 0);
  EXPECT_EQ(INK_has_standard_book(nullptr), 0);
  // Names made fit for a table.
  const struct {
    const char* name;
    int short_form;
    const char* fit;
  } names[] = {
      {"Gold  ", 0, "Gold"},
      {" Gold", 0, "XGold"},
      {"A very long ink name indeed", 1, "A very long ink"},
      {"A very long ink name indeed ", 0, "A very long ink name indeed"},
      {"", 1, ""},
  };
  for (const auto& k : names) {
    INK_normalise_name(name, static_cast<int>(sizeof name), k.name, k.short_form);
    EXPECT_STREQ(name, k.fit) << k.name;
  }
  // Without an output file there is nowhere to put it; the list is freed all the same.
  EXPECT_EQ(GRS_ink_name_list_put(list), 0);
  // Into a file being written: info record 127/0.
  ASSERT_EQ(grs_create(Path("i.grs").c_str(), 4, 0, 0, kGRS_GenIdent), 1);
  list = GRS_new_ink_name_list();
  GRS_ink_name_list_add(list, plain);
  EXPECT_EQ(GRS_ink_name_list_put(list), 1);
  EXPECT_EQ(grs_end(), 1);
  ASSERT_EQ(grs_open_read(Path("i.grs").c_str(), nullptr), 1);
  const int n = gro_find_tag(127);
  ASSERT_GT(n, 0);
  uint16_t tag = 0, sub = 9;
  char text[64] = {};
  const int32_t size = gro_get_tag(n, &tag, &sub, text, sizeof text - 1, nullptr);
  EXPECT_EQ(sub, 0);
  EXPECT_EQ(std::string(text, static_cast<size_t>(size)), "100\n1\nPlain Ink\n");
  grs_end();
  INK_free(&plain);
}

// Linked files in the output: images by GRS_XIMAGETOOUTPUT, PDF files by GRS_XFILETOOUTPUT,
// with the folders they need made first.
TEST_F(GrsFiles, LinkedFilesAreMappedToTheOutputFolder) {
  const std::string ct = Path("in/photo.ct");
  fs::create_directories(Path("in"));
  WriteBytes(ct, {0x49, 0x31, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::string pdf = Path("in/brochure.pdfsta");
  WriteBytes(pdf, {'%', 'P', 'D', 'F'});
  const std::string pla = Path("in/plan.pdfpla");
  WriteBytes(pla, {'%', 'P', 'D', 'F'});
  WriteBytes(Path("in/plain.grs"), {0});
  char out[2048];
  auto map = [&](const std::string& p) -> std::string {
    out[0] = 0;
    return GRS_map_output_path(out, sizeof out, p.c_str()) ? std::string(out) : std::string("<not handled>");
  };
  // The write options' reset resets the save options too: the save path follows it.
  GRS_reset_write_options();
  IO_set_save_path(Path("out/deep/doc.grs").c_str());
  EXPECT_EQ(map(ct), ct);  // mode 0 keeps the path
  EXPECT_EQ(map(Path("in/plain.grs")), "<not handled>");
  EXPECT_EQ(map(Path("in/missing.ct")), "<not handled>");
  int two = 2;
  GRS_get_write_options("GRS_XIMAGETOOUTPUT", 0, &two);
  EXPECT_EQ(map(ct), Path("out/deep/photo.ct"));
  EXPECT_TRUE(fs::is_directory(Path("out/deep")));
  GRS_get_write_options("GRS_XFILETOOUTPUT", 0, &two);
  EXPECT_EQ(map(pdf), Path("out/deep/brochure.sta"));
  EXPECT_EQ(map(pla), Path("out/deep/plan.pla"));
  // A PDF file met again in the same save keeps the target it got.
  IO_set_save_path(Path("elsewhere/doc.grs").c_str());
  EXPECT_EQ(map(pdf), Path("out/deep/brochure.sta"));
  GRS_reset_output_paths();
  EXPECT_EQ(map(pdf), Path("elsewhere/brochure.sta"));
  // A target folder that cannot be made leaves an image where it was.
  WriteBytes(Path("blocker"), {1});
  IO_set_save_path(Path("blocker/sub/doc.grs").c_str());
  EXPECT_EQ(map(ct), ct);
  EXPECT_EQ(GRS_ensure_folder(Path("blocker/sub/x").c_str()), 0);
  EXPECT_EQ(GRS_ensure_folder(Path("a/b/c/x").c_str()), 1);
  EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
  IO_set_save_path(nullptr);
}

namespace {
int gInitCalls = 0, gImports = 0, gReads = 0;
int FailingInit(PDFEXT_TABLE*) {
  ++gInitCalls;
  return 0;
}
int GoodInit(PDFEXT_TABLE*) {
  ++gInitCalls;
  return 1;
}
int Import(OBJ*) { return ++gImports; }
int Info(OBJ*) { return ++gReads; }
PDFEXT_TABLE* Table(PDFEXT_InitFn init) {
  static PDFEXT_TABLE table{};
  table = PDFEXT_TABLE{};
  table.slots[PDFEXT_SLOT_INIT] = reinterpret_cast<PDFEXT_Slot>(init);
  table.slots[PDFEXT_SLOT_IMPORT_PAGE] = reinterpret_cast<PDFEXT_Slot>(&Import);
  table.slots[PDFEXT_SLOT_READ_DOC_INFO] = reinterpret_cast<PDFEXT_Slot>(&Info);
  return &table;
}
PDFEXT_TABLE* AcquireFailing() { return Table(&FailingInit); }
PDFEXT_TABLE* AcquireGood() { return Table(&GoodInit); }
}  // namespace

// The placed-file loads reach the placed-PDF table: it is taken once, a failed start is reported
// once and remembered, and the import and information slots are called only on a usable table.
TEST_F(GrsFiles, ThePdfBridgeOpensItsTableOnce) {
  gInitCalls = gImports = gReads = 0;
  OBJ* placed = KRN_current_document();  // any object: the slots here do not look at it
  KPDF_set_tables(&AcquireFailing, nullptr);
  gOut.clear();
  EXPECT_EQ(KPDF_table(), nullptr);
  EXPECT_EQ(KPDF_table(), nullptr);
  EXPECT_EQ(gOut, "CANT INITIALIZE PDFEXT\n");
  EXPECT_EQ(gInitCalls, 1);
  EXPECT_EQ(KPDF_import_page(placed), 0);
  EXPECT_EQ(gImports, 0);
  KPDF_set_tables(nullptr, nullptr);
  gOut.clear();
  EXPECT_EQ(KPDF_read_doc_info(placed), 0);
  EXPECT_EQ(gReads, 0);
  EXPECT_EQ(gOut, "CANT INITIALIZE PDFEXT\n");
  KPDF_set_tables(&AcquireGood, nullptr);
  gOut.clear();
  EXPECT_EQ(KPDF_import_page(placed), 1);
  EXPECT_EQ(KPDF_import_page(nullptr), 0);  // no placed file: the slot is not called
  EXPECT_EQ(KPDF_read_doc_info(placed), 1);
  EXPECT_EQ(gImports, 1);
  EXPECT_EQ(gReads, 1);
  EXPECT_EQ(gInitCalls, 2);
  EXPECT_EQ(gOut, "");
  KPDF_set_tables(nullptr, nullptr);
}

namespace {

// A standard pattern (kind 3, moved and scaled by 2) on the first box and a file pattern on
// the stroke of the curve; both in the document's pattern container.
void AddPatterns(const std::string& pattern_file) {
  OBJ* doc = KRN_current_document();
  OBJ* hatch = PATDEF_new();
  PATDEF_set_predefined(hatch, 3, 2.0, 0.5);
  PATDEF_set_name(hatch, "Dots");
  PATDEF_set_options(hatch, 1, 2, 3);
  LWQ_TMatrix m;
  LWQ_MatrixScale(&m, 2, 2);
  m.tx = 1.5;
  m.ty = -3;
  PATDEF_set_matrix(hatch, &m);
  PATDEF_register_in(hatch, doc);
  OBJ* left = KRN_current_document()->first_child->first_child->first_child;
  ATTR_set_definition(left->attributes, hatch);

  OBJ* file = PATDEF_new();
  PATDEF* f = PATDEF_of(file);
  std::snprintf(f->file_path, sizeof f->file_path, "%s", pattern_file.c_str());
  f->pattern_flags |= 4u;
  f->kind = 6;
  PATDEF_register_in(file, doc);
  for (OBJ* o = left; o; o = o->next)
    if (OBJ_is_combi(o))
      for (ATTR* a = o->first_child ? o->first_child->next->attributes : nullptr; a; a = a->next)
        if (ATTR_is_strokepaint(a)) ATTR_set_definition(a, file);
}

OBJ* PatternOf(OBJ* o) {
  if (!o) return nullptr;
  for (ATTR* a = o->attributes; a; a = a->next) {
    if (ATTR_is_fillpaint(a)) return static_cast<OBJ*>(reinterpret_cast<FILLPAINT*>(a)->definition);
    if (ATTR_is_strokepaint(a)) return static_cast<OBJ*>(reinterpret_cast<STROKEPAINT*>(a)->definition);
  }
  return nullptr;
}

}  // namespace

// Pattern definitions travel as top-level sections that attributes name: every version reads
// back the same patterns, and writing again gives the same bytes.
TEST_F(GrsFiles, PatternDefinitionsRoundTripInEveryVersion) {
  WriteBytes(Path("weave.pat"), {1, 2, 3});
  BuildDocument();
  AddPatterns(Path("weave.pat"));
  const std::string original = Dump();
  for (int version : {100, 108, 150, 200, 210, 300, 310, 320, 400, 410, 500}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("pa.grs"), version);
    if (const char* seeds = std::getenv("GRS_SEED_FOLDER"); seeds && (version == 200 || version == 500))
      fs::copy_file(a, fs::path(seeds) / ("patterns_v" + std::to_string(version) + ".grs"),
                    fs::copy_options::overwrite_existing);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    const std::string first = Dump();
    OBJ* hatch = PatternOf(FirstObject());
    ASSERT_NE(hatch, nullptr);
    ASSERT_TRUE(OBJ_is_patdef(hatch));
    PATDEF* p = PATDEF_of(hatch);
    EXPECT_EQ(p->kind, 3);
    EXPECT_DOUBLE_EQ(p->vstep, 2.0);
    EXPECT_DOUBLE_EQ(p->hstep, 2.0);
    EXPECT_DOUBLE_EQ(p->line_width, 0.5);
    EXPECT_EQ(p->pattern_flags & 0xF8u, (1u << 3) | (2u << 4) | (3u << 6));
    EXPECT_STREQ(hatch->name, "Dots");
    EXPECT_NEAR(p->matrix.a, 2, 1e-6);
    EXPECT_NEAR(p->matrix.d, 2, 1e-6);
    EXPECT_NEAR(p->matrix.b, 0, 1e-6);
    EXPECT_NEAR(p->matrix.tx, 1.5, 1e-4);
    EXPECT_NEAR(p->matrix.ty, -3, 1e-4);
    OBJ* file = nullptr;
    for (OBJ* o = FirstObject(); o; o = o->next)
      if (OBJ_is_combi(o)) file = PatternOf(o->first_child->next);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(PATDEF_is_external(file));
    EXPECT_EQ(std::string(PATDEF_of(file)->file_path), Path("weave.pat"));
    const std::string b = WriteAt(Path("pb.grs"), version);
    EXPECT_EQ(Bytes(a), Bytes(b));
    ASSERT_EQ(GRS_read_file(b.c_str(), 1), 1) << gMessages;
    EXPECT_EQ(Dump(), first);
    if (version >= 300) {
      EXPECT_EQ(first, original);
    }
  }
  // The file cut anywhere: a clean end of the read, nothing left open.
  const std::vector<char> whole = Bytes(WriteAt(Path("pc.grs"), 210));
  const int depth = LWQ_ExceptionModeDepth();
  for (size_t n = 0; n < whole.size(); n += 3) {
    WriteBytes(Path("cut.grs"), std::vector<char>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
    const int r = GRS_read_file(Path("cut.grs").c_str(), 1);
    EXPECT_TRUE(r >= 0 && r <= 2) << n;
    EXPECT_EQ(LWQ_ExceptionModeDepth(), depth) << n;
    EXPECT_EQ(grs_context_depth(), 0) << n;
  }
}

// Hand-made pattern sections: the old position field, a kind the format does not know, an
// object pattern whose cell image cannot be read, and a definition code naming nothing.
TEST_F(GrsFiles, HandMadePatternSectionsReadAsTheFormatSays) {
  HandMade(Path("pat200.grs"), 200, [] {
    InksAndPaint();
    grs_open(160, 1, 7);
    grs_field_name("Turned");
    grs_field(162, 4, 100, 200, 15000, 900000);
    grs_field(161, 3, 7, 20000, 5000);
    grs_field(163, 3, 1, 0, 2);
    grs_close(160);
    PageWithFill([] {
      grs_field(250, 3, 2, 0, 100);
      grs_field(258, 1, 7);
    });
  });
  ASSERT_EQ(GRS_read_file(Path("pat200.grs").c_str(), 1), 1) << gMessages;
  OBJ* o = FirstObject();
  OBJ* pattern = PatternOf(o);
  ASSERT_NE(pattern, nullptr);
  PATDEF* p = PATDEF_of(pattern);
  EXPECT_EQ(p->kind, 0);  // kind 7 is no standard pattern
  EXPECT_DOUBLE_EQ(p->vstep, 2.0);
  EXPECT_EQ(p->pattern_flags & 0xF8u, (1u << 3) | (2u << 6));
  double tx, ty, sx, sy, rotation, skew;
  LWQ_MatrixDecompose(&p->matrix, &tx, &ty, &sx, &sy, &rotation, &skew);
  EXPECT_NEAR(tx, grs_from_units(200), 1e-9);
  EXPECT_NEAR(ty, grs_from_units(100), 1e-9);
  EXPECT_NEAR(sx, 1.5, 1e-9);
  EXPECT_NEAR(sy, 1.5, 1e-9);
  EXPECT_NEAR(rotation, std::acos(0.0), 1e-9);
  EXPECT_NEAR(skew, 0, 1e-9);

  // A definition code that names nothing leaves the attribute without a pattern.
  HandMade(Path("none.grs"), 500, [] {
    InksAndPaint();
    PageWithFill([] {
      grs_field(250, 8, 2, 4, 100, 0, 0, 0, 0, 0);
      grs_field(258, 1, 99);
    });
  });
  ASSERT_EQ(GRS_read_file(Path("none.grs").c_str(), 1), 1) << gMessages;
  EXPECT_EQ(PatternOf(FirstObject()), nullptr);

  // The cell of an object pattern is an internal image the reader cannot open: the read ends.
  HandMade(Path("cell.grs"), 500, [] {
    grs_open(160, 1, 3);
    grs_field(164, 3, 1, 10000, 10000);
    grs_close(160);
  });
  const int depth = LWQ_ExceptionModeDepth();
  EXPECT_EQ(GRS_read_file(Path("cell.grs").c_str(), 1), 0);
  EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);

  // A file pattern whose file is missing keeps its name.
  HandMade(Path("missing.grs"), 500, [] {
    grs_open(160, 1, 3);
    grs_put_string("gone.pat");
    grs_field(16, 0);
    grs_close(160);
  });
  ASSERT_EQ(GRS_read_file(Path("missing.grs").c_str(), 1), 1) << gMessages;
  OBJ* patterns = DOC_of(KRN_current_document())->containers[2];
  ASSERT_NE(patterns, nullptr);
  OBJ* last = OBJ_last_child(patterns);
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(PATDEF_is_external(last));
  EXPECT_NE(std::string(PATDEF_of(last)->file_path).find("gone.pat"), std::string::npos);
}

namespace {
// The point kinds of a contour's segments (start of the first, then each end) and its points.
std::string Kinds(OBJ* c) {
  std::string out;
  CNT_SEG_ITER it;
  CNT_seg_iter_init(&it, c);
  CNT_SEGMENT seg;
  bool first = true;
  while (CNT_seg_iter_next(&it, &seg)) {
    if (first) out += std::to_string(seg.start_type) + "@" + std::to_string(static_cast<int>(seg.p[0].x)) + " ";
    first = false;
    const LWQ_FPoint end = seg.kind == 3 ? seg.p[3] : seg.p[1];
    out += std::to_string(seg.end_type) + "@" + std::to_string(static_cast<int>(end.x)) + " ";
  }
  return out;
}
}  // namespace

// Point kinds of segment-list contours travel as extension code 32 and read back onto the same
// nodes, closed and open; a file without code 32 gives kind 1 everywhere.
TEST_F(GrsFiles, PointKindsOfContoursRoundTrip) {
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  OBJ* o = CNTOBJ_new();
  OBJ* closed = CNT_new_curve();
  CNT_moveto(closed, LWQ_FPoint{10, 10});
  CNT_set_last_point_type(closed, 0);
  CNT_lineto(closed, LWQ_FPoint{20, 10});
  CNT_set_last_point_type(closed, 2);
  CNT_curveto(closed, LWQ_FPoint{25, 15}, LWQ_FPoint{25, 20}, LWQ_FPoint{30, 30});
  CNT_set_last_point_type(closed, 3);
  CNT_lineto(closed, LWQ_FPoint{40, 20});
  CNT_close(closed);
  CNTOBJ_add_contour(o, closed);
  OBJ* open = CNT_new_curve();
  CNT_moveto(open, LWQ_FPoint{50, 0});
  CNT_set_last_point_type(open, 3);
  CNT_curveto(open, LWQ_FPoint{55, 5}, LWQ_FPoint{60, 5}, LWQ_FPoint{65, 0});
  CNT_set_last_point_type(open, 0);
  CNT_lineto(open, LWQ_FPoint{70, 0});
  CNTOBJ_add_contour(o, open);
  OBJ_insert_last(layer, o);
  std::vector<std::string> expected;
  OBJ_ITER it;
  CNTOBJ_contour_iter_first(&it, o);
  for (OBJ* c = nullptr; CNTOBJ_contour_iter_next(&it, &c);) expected.push_back(Kinds(c));
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_NE((expected[0] + expected[1]).find("2@20"), std::string::npos) << expected[0] << expected[1];
  for (int version : {200, 310, 500}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("k.grs"), version);
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    OBJ* read = FirstObject();
    ASSERT_NE(read, nullptr);
    std::vector<std::string> got;
    CNTOBJ_contour_iter_first(&it, read);
    for (OBJ* c = nullptr; CNTOBJ_contour_iter_next(&it, &c);) got.push_back(Kinds(c));
    EXPECT_EQ(got, expected);
    const std::string b = WriteAt(Path("k2.grs"), version);
    EXPECT_EQ(Bytes(a), Bytes(b));
  }
  // A hand-made stream without code 32: kind 1 on every node.
  HandMade(Path("plain.grs"), 500, [] {
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    grs_open(kGRS_CONTOUR_OBJECT, 1, 0);
    grs_cntr_field(31, 0, nullptr);
    grs_cntr_moveto(0, 0);
    grs_cntr_curveto(1, 1, 2, 1, 3, 0);
    grs_cntr_lineto(4, 0);
    grs_cntr_flush();
    grs_cntr_field(32, 0, nullptr);
    grs_close(kGRS_CONTOUR_OBJECT);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
  });
  ASSERT_EQ(GRS_read_file(Path("plain.grs").c_str(), 1), 1) << gMessages;
  ASSERT_NE(FirstObject(), nullptr);
  EXPECT_EQ(Kinds(FirstObject()->first_child), "1@0 1@3 1@4 ");
}

// The lines and curves of a contour go out as counted batches of LIBGRO's contour writer: a
// repeated point writes nothing, a field ends the batch before its record and a contour begins
// again after it, and a section record written in the middle of a batch lands after the
// counted batch. The file reads back with the same points.
TEST_F(GrsFiles, ContourLinesAndCurvesGoOutInCountedBatches) {
  HandMade(Path("batch.grs"), 500, [] {
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    grs_open(kGRS_CONTOUR_OBJECT, 1, 0);
    const int32_t head[2] = {4, 0};
    grs_cntr_field(30, 2, head);
    grs_cntr_moveto(0, 0);
    grs_cntr_lineto(1, 0);
    grs_cntr_lineto(2, 0);
    grs_cntr_lineto(2, 0);  // repeated: nothing
    grs_cntr_lineto(2, 1);
    grs_cntr_closepath();
    grs_cntr_moveto(5, 5);
    grs_cntr_lineto(6, 5);
    grs_close(kGRS_CONTOUR_OBJECT);  // in the middle of a batch
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
  });
  const std::vector<char> file = Bytes(Path("batch.grs"));
  const auto has = [&](std::initializer_list<int> bytes) {
    const std::vector<char> want(bytes.begin(), bytes.end());
    return std::search(file.begin(), file.end(), want.begin(), want.end()) != file.end();
  };
  // c_move (0, 0); one c_pline of 6 arguments with the deltas (0, 10000) (0, 10000) (10000, 0)
  // in a two-byte count; c_close.
  EXPECT_TRUE(has({0x12, 0x37, 0x00, 0x00, 0x17, 0x80, 0x06, 0x39, 0x00, 0x80, 0xCE,
                   0x10, 0x00, 0x80, 0xCE, 0x10, 0x80, 0xCE, 0x10, 0x00, 0x10, 0x38}));
  // The second subpath's batch of 2 arguments is counted before the section end that follows.
  EXPECT_TRUE(has({0x17, 0x80, 0x02, 0x39, 0x00, 0x80, 0xCE, 0x10, 0x12, 0x20, 0x02}));
  ASSERT_EQ(GRS_read_file(Path("batch.grs").c_str(), 1), 1) << gMessages;
  OBJ* read = FirstObject();
  ASSERT_NE(read, nullptr);
  std::vector<int> counts;
  OBJ_ITER it;
  CNTOBJ_contour_iter_first(&it, read);
  for (OBJ* c = nullptr; CNTOBJ_contour_iter_next(&it, &c);) counts.push_back(CNT_count(c));
  EXPECT_EQ(counts, (std::vector<int>{4, 2}));
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, read);
  EXPECT_NEAR(box.xmax, 6, 1e-3);
  EXPECT_NEAR(box.ymax, 5, 1e-3);
}

namespace {
// A contour object as text: fill rule, then per contour its form, closing, point kinds and
// points, and the object's box to 0.001 mm.
std::string Shape(OBJ* o) {
  std::string out = "rule " + std::to_string(CNTOBJ_of(o)->fill_rule) + ":";
  OBJ_ITER it;
  CNTOBJ_contour_iter_first(&it, o);
  for (OBJ* c = nullptr; CNTOBJ_contour_iter_next(&it, &c);)
    out += std::string(CNT_is_vector(c) ? " vector" : " segments") + (CNT_is_closed(c) ? " closed " : " open ") +
           std::to_string(CNT_count(c)) + " " + Kinds(c) + std::to_string(CNT_has_curves(c)) + ";";
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, o);
  for (float v : {box.xmin, box.ymin, box.xmax, box.ymax}) out += " " + std::to_string(std::lround(v * 1000));
  return out;
}

// A keyed library definition of a contour object (a rectangle and an open curve, fill rule 1)
// named "Star", placed once on the current layer.
OBJ* AddImageDefinition() {
  OBJ* o = CNTOBJ_new_rectangle(2, 3, 8, 6);
  OBJ* curve = CNT_new_curve();
  CNT_moveto(curve, LWQ_FPoint{20, 20});
  CNT_curveto(curve, LWQ_FPoint{22, 25}, LWQ_FPoint{27, 25}, LWQ_FPoint{30, 20});
  CNT_lineto(curve, LWQ_FPoint{35, 21});
  CNTOBJ_append_contour(o, curve);
  CNTOBJ_set_fill_rule(o, 1);
  OBJ* def = LIBDEF_new_keyed(o, 3, 4);
  OBJ_set_name(def, "Star");
  OBJ*& defs = DOC_of(KRN_current_document())->containers[1];
  if (!defs) defs = COMBI_new();
  OBJ_insert_last(defs, def);
  LWQ_TMatrix m;
  m.tx = 50;
  OBJ_insert_last(PAGE_current_layer(DOC_get_current_page(KRN_current_document())), REFOBJ_new(&m, def));
  return def;
}

OBJ* PlacedImageDefinition() {
  for (OBJ* page = KRN_current_document()->first_child; page; page = page->next)
    for (OBJ* layer = page->first_child; layer; layer = layer->next)
      for (OBJ* o = layer->first_child; o; o = o->next)
        if (OBJ_is_refobj(o) && REFOBJ_of(o)->definition && OBJ_get_name(REFOBJ_of(o)->definition) &&
            std::strcmp(OBJ_get_name(REFOBJ_of(o)->definition), "Star") == 0)
          return REFOBJ_of(o)->definition;
  return nullptr;
}

// The internal images of a written file, counted through its GRO image table.
int InternalImages(const std::string& path) {
  if (!gro_open_file(path.c_str(), 0)) return -1;
  int n = 0;
  for (int i = 1; i <= gro_image_count(); ++i)
    if (gro_image_dir_index(i) >= kGRO_DirFixed) ++n;
  gro_close();
  return n;
}
}  // namespace

// The contour objects of the document's pages that a fill or stroke paints.
int PaintedContours() {
  int n = 0;
  OBJ_for_all(
      [](OBJ* o, void* count) {
        if (!OBJ_is_cntobj(o)) return 1;
        for (ATTR* a = o->attributes; a; a = a->next)
          if (ATTR_get_paint_ref(a) && (ATTR_is_fillpaint(a) || ATTR_is_strokepaint(a))) {
            ++*static_cast<int*>(count);
            break;
          }
        return 1;
      },
      KRN_current_document(), &n);
  return n;
}

// The internal images of a file below 400 written from the built document with the image
// definition: the definition's contours first (no painting places them: its one reference has no
// attributes), then one contour image per painted contour object, each placed by exactly one
// image reference of the drawing: the expanded form's box, the stroked curve, the right and left
// rectangles and the second page's box. The form definition's own contents paint nothing where
// the definition lies. All of them live inside the file: no list file is written beside it.
void ExpectPaintingImages(const std::string& path) {
  const std::vector<std::array<float, 4>> boxes = {{2, 3, 35, 23.75}, {30, 40, 35, 45}, {20, 95, 50, 107.5},
                                                   {55, 10, 90, 90},  {10, 10, 45, 90}, {5, 5, 15, 15}};
  ASSERT_EQ(grs_open_read(path.c_str(), nullptr), 1);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(i + 1);
    OBJ* image = GRS_read_contour_image(int(i) + 1, 0);
    ASSERT_NE(image, nullptr);
    LWQ_FBox box;
    EXPECT_TRUE(BOX_get_tight_bbox(&box, image));
    OBJ_delete(&image);
    const std::array<float, 4> got = {box.xmin, box.ymin, box.xmax, box.ymax};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], boxes[i][k], 1e-3) << k;
  }
  grs_end();
  ReadRecords(path);
  std::vector<int> placed;
  for (std::size_t i = 0; i < gCommands.size(); ++i)
    if (gCommands[i] == kGRO_c_img) placed.push_back(ArgOf(i, 3));
  std::sort(placed.begin(), placed.end());
  EXPECT_EQ(placed, (std::vector<int>{2, 3, 4, 5, 6}));
  EXPECT_FALSE(fs::exists(fs::path(path).replace_extension(".lis")));
}

// A library definition of a contour object is kept as an image definition whose contours lie in
// a contour image of the file; it reads back with its keys, name and contours, and the file
// writes again to the same bytes in every version. Files below 400 also carry the drawing
// records of the paintings: each painted contour object places its contours from a contour
// image of its own, as does the expanded form placement (ExpectPaintingImages); from 400 on only
// the definition's.
TEST_F(GrsFiles, ImageDefinitionsKeepTheirContoursInContourImages) {
  BuildDocument();
  const std::string expected = Shape(LIBDEF_of(AddImageDefinition())->contents);
  std::string moved;
  {
    OBJ* copy = OBJ_copy(LIBDEF_of(PlacedImageDefinition())->contents);
    LWQ_TMatrix m;
    m.tx = 50;
    OBJ_transform(copy, &m);
    moved = Shape(copy);
    OBJ_delete(&copy);
  }
  // 100 last: its file no longer holds the reference the others look for.
  for (int version : {108, 200, 300, 320, 400, 500, 100}) {
    SCOPED_TRACE(version);
    const int painted = version < 400 ? PaintedContours() : 0;
    // No icon: the file's internal images are the definition's and the drawing's.
    const std::string a = WriteAt(Path("i.grs"), version, 0);
    if (version < 400) {
      // The definition's, one per painted contour object of the pages, the expanded form's.
      EXPECT_EQ(InternalImages(a), 1 + painted + 1);
      ExpectPaintingImages(a);
    } else {
      EXPECT_EQ(InternalImages(a), 1);
    }
    // GRS_SEED_FOLDER keeps files with contour images as seeds of the fuzz target.
    if (const char* seeds = std::getenv("GRS_SEED_FOLDER"); seeds && (version == 500 || version == 200))
      fs::copy_file(a, fs::path(seeds) / ("imgdef_v" + std::to_string(version) + ".grs"),
                    fs::copy_options::overwrite_existing);
    gMessages.clear();
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    EXPECT_EQ(gMessages.find("UNKNOWN INTERNAL IMAGE"), std::string::npos) << gMessages;
    OBJ* def = PlacedImageDefinition();
    if (version < 108) {
      // Before 108 the reference is written as its contents in place, moved by its transform.
      EXPECT_EQ(def, nullptr);
      std::vector<std::string> shapes;
      for (OBJ* o = FirstObject(); o; o = o->next)
        if (OBJ_is_cntobj(o)) shapes.push_back(Shape(o));
      EXPECT_NE(std::find(shapes.begin(), shapes.end(), moved), shapes.end()) << moved;
      const std::string first = Dump();
      const std::string b = WriteAt(Path("j.grs"), version, 0);
      EXPECT_EQ(Bytes(a), Bytes(b));
      ASSERT_EQ(GRS_read_file(b.c_str(), 1), 1) << gMessages;
      EXPECT_EQ(Dump(), first);
      continue;
    }
    ASSERT_NE(def, nullptr);
    LIBDEF* d = LIBDEF_of(def);
    EXPECT_TRUE(LIBDEF_is_library(def));
    EXPECT_EQ(d->key1, 3);
    EXPECT_EQ(d->key2, 4);
    ASSERT_TRUE(d->contents && OBJ_is_cntobj(d->contents));
    EXPECT_EQ(Shape(d->contents), expected);
    const std::string first = Dump();
    const std::string b = WriteAt(Path("j.grs"), version, 0);
    EXPECT_EQ(Bytes(a), Bytes(b));
    ASSERT_EQ(GRS_read_file(b.c_str(), 1), 1) << gMessages;
    EXPECT_EQ(Dump(), first);
  }
}

// Contour sections and image definitions naming contour images, hand-made: the image read into
// the object, a missing image or one of another kind dropped with a warning, and a vector image
// with a curve ends the read with the image closed again.
TEST_F(GrsFiles, ContourImagesNamedBySectionsAreReadOrRefused) {
  OBJ* square = CNTOBJ_new_rectangle(0, 0, 10, 10);
  HandMade(Path("img.grs"), 500, [&] {
    const int image = GRS_write_contour_image(square);
    ASSERT_EQ(image, 1);
    ASSERT_EQ(gro_create(nullptr, 0, 0, kGRO_DefaultBuffer, kGRO_Drawing), 2);  // an F1 drawing
    gro_close();
    grs_open(kGRS_LIBRARY_LIST, 0);
    for (int i : {1, 2, 99}) {
      grs_open(124, 5, i, 0, 0, 2, 1);
      grs_field(14, 1, i);
      grs_close(124);
    }
    grs_close(kGRS_LIBRARY_LIST);
    grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
    grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
    grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
    for (int i : {1, 2, 3}) {
      grs_open(108, 1, i);
      grs_close(108);
    }
    grs_open(kGRS_CONTOUR_OBJECT, 2, 3, image);
    grs_close(kGRS_CONTOUR_OBJECT);
    grs_open(kGRS_CONTOUR_OBJECT, 1, 0);
    grs_field(14, 1, image);
    grs_close(kGRS_CONTOUR_OBJECT);
    grs_close(kGRS_LAYER_OBJECT);
    grs_close(kGRS_PAGE_OBJECT);
    grs_close(kGRS_DOCUMENT_OBJECT);
  });
  ASSERT_EQ(GRS_read_file(Path("img.grs").c_str(), 1), 1) << gMessages;
  EXPECT_NE(gMessages.find("UNKNOWN INTERNAL IMAGE"), std::string::npos) << gMessages;
  // Only the definition of image 1 was kept: one reference, and the two contour objects.
  std::vector<OBJ*> refs;
  std::vector<std::string> shapes;
  for (OBJ* o = FirstObject(); o; o = o->next) {
    if (OBJ_is_refobj(o)) refs.push_back(o);
    if (OBJ_is_cntobj(o)) shapes.push_back(Shape(o));
  }
  ASSERT_EQ(refs.size(), 1u);
  OBJ* def = REFOBJ_of(refs[0])->definition;
  ASSERT_TRUE(def && OBJ_is_cntobj(LIBDEF_of(def)->contents));
  CNTOBJ_set_fill_rule(square, 2);
  EXPECT_EQ(Shape(LIBDEF_of(def)->contents), Shape(square));
  std::vector<std::string> expected;
  for (int rule : {0, 3}) {
    CNTOBJ_set_fill_rule(square, rule);
    expected.push_back(Shape(square));
  }
  std::sort(shapes.begin(), shapes.end());
  EXPECT_EQ(shapes, expected);
  OBJ_delete(&square);

  // A vector contour image holding a curve.
  HandMade(Path("bad.grs"), 500, [] {
    ASSERT_EQ(gro_create(nullptr, 0, 0, kGRO_DefaultBuffer, kGRO_Drawing), 1);
    gro_set_header_key("IDENT", kGRO_IdentG1);
    const int32_t head[2] = {3, 0};
    grs_cntr_field(30, 2, head);
    grs_cntr_moveto(0, 0);
    grs_cntr_curveto(1, 1, 2, 1, 3, 0);
    gro_close();
    grs_open(kGRS_LIBRARY_LIST, 0);
    grs_open(124, 5, 1, 0, 0, 0, 1);
    grs_field(14, 1, 1);
    grs_close(124);
    grs_close(kGRS_LIBRARY_LIST);
  });
  EXPECT_NE(GRS_read_file(Path("bad.grs").c_str(), 1), 1);
  EXPECT_EQ(gro_open_depth(), 0);
}

// A link section naming an image (file types 7, 15 and 16) reads as a CT definition sized from
// its link information, and a reference to it as a CT object; the definition writes back as a
// CT definition, below version 400 an LP image as a link section again, and both read back to
// the same definition and write again to the same bytes.
TEST_F(GrsFiles, LinkedImagesBecomeCtDefinitions) {
  // A one-row LP image whose header agrees with the link: at 254000 units per inch 25 x 40 mm,
  // its reference point at (4, 3) mm.
  const std::string lp = Path("scan.lp");
  ASSERT_EQ(ct_lp_openw(lp.c_str(), 16, 1, 1, 0), 1);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{{"GUPI", 254000},
                                                                               {"VSIZE", 250000},
                                                                               {"HSIZE", 400000},
                                                                               {"NROWS", 1},
                                                                               {"NCOLS", 16},
                                                                               {"VREF", 30000},
                                                                               {"HREF", 40000},
                                                                               {"FLAGS", 0x8000}})
    gro_set_header_key(key, value);
  const uint8_t row[2] = {0x0F, 0x00};
  ASSERT_EQ(ct_lp_write_line(row, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  // The LP file's header is analysed when the definition is used: the file gives storage
  // kind 7; a missing file leaves the kind open (-1) and the sizes of the link.
  struct Case {
    int type, args, storage;
    float ref_y, ref_x;
    bool real;
  } cases[] = {{7, 9, 7, 3, 4, true}, {15, 8, -1, 3, 4, false}, {16, 6, -1, 25, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // A missing file of a name found nowhere (a file of the same name beside the document
    // would be found there).
    const std::string file = c.real ? lp : "/nonexistent/missing-scan.lp";
    HandMade(Path("link.grs"), 500, [&] {
      grs_open(kGRS_LIBRARY_LIST, 0);
      grs_open(121, 3, 1, 0, 1);
      grs_put_string("Scan");
      grs_field(11, 0);
      const int32_t info[9] = {250000, 400000, c.type, 0, 0, 1, 30000, 40000, 3};
      grs_field_array(122, c.args, info);
      grs_field(123, 0);
      grs_put_string(file.c_str());
      grs_field(16, 0);
      grs_close(121);
      grs_close(kGRS_LIBRARY_LIST);
      grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
      grs_open(kGRS_PAGE_OBJECT, 2, 1, 1);
      grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
      grs_open(108, 0);
      const double m[6] = {12, 34, 2, 0, 0, 1};
      grs_field_trafo(m);
      grs_field(10, 1, 1);
      grs_close(108);
      grs_close(kGRS_LAYER_OBJECT);
      grs_close(kGRS_PAGE_OBJECT);
      grs_close(kGRS_DOCUMENT_OBJECT);
    });
    ASSERT_EQ(GRS_read_file(Path("link.grs").c_str(), 1), 1) << gMessages;
    auto check = [&] {
      OBJ* o = FirstObject();
      ASSERT_TRUE(o && OBJ_is_ctobj(o));
      EXPECT_EQ(o->next, nullptr);
      EXPECT_EQ(CTOBJ_of(o)->matrix.tx, 12);
      EXPECT_EQ(CTOBJ_of(o)->matrix.a, 2);
      OBJ* def = CTOBJ_of(o)->definition;
      ASSERT_TRUE(def && OBJ_is_ctdef(def));
      CTDEF* d = CTDEF_of(def);
      EXPECT_EQ(std::string(d->file_name), file);
      EXPECT_STREQ(OBJ_get_name(def), "Scan");
      EXPECT_EQ(d->resolution, 254000);
      EXPECT_EQ(d->vsize, 250000);
      EXPECT_EQ(d->hsize, 400000);
      EXPECT_EQ(d->rows, 1);
      EXPECT_EQ(d->columns, c.real ? 16 : 1);
      EXPECT_EQ(d->storage_kind, c.storage);
      EXPECT_FLOAT_EQ(d->ref_y, c.ref_y);
      EXPECT_FLOAT_EQ(d->ref_x, c.ref_x);
      // A missing image stands as an offline placeholder of the link's values.
      EXPECT_EQ(d->flags & 0x100, c.real ? 0u : 0x100u);
    };
    check();
    for (int version : {500, 300}) {
      SCOPED_TRACE(version);
      const std::string a = WriteAt(Path("l1.grs"), version);
      if (const char* seeds = std::getenv("GRS_SEED_FOLDER"); seeds && c.real)
        fs::copy_file(a, fs::path(seeds) / ("linked_image_v" + std::to_string(version) + ".grs"),
                      fs::copy_options::overwrite_existing);
      ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
      check();
      const std::string b = WriteAt(Path("l2.grs"), version);
      EXPECT_EQ(Bytes(a), Bytes(b));
      EXPECT_EQ(GRS_get_file_version(a.c_str()), version);
    }
  }
}

// Contour image files: the records of an LC file itself, and the LC image of a kind and page
// inside a drawing, read as contour objects at the file's resolution; the reference point moved
// to the top left corner when asked; missing files, kinds and images, and a plain drawing, give
// none.
TEST_F(GrsFiles, ContourImageFilesReadAsObjects) {
  // A closed square from (10, 20) to (20, 30) mm at 100 units per mm, vertical first.
  const int32_t at[2] = {2000, 1000};
  const int32_t lines[6] = {0, 1000, 1000, 0, 0, -1000};
  auto square = [&] {
    gro_set_header_key("IDENT", kGRO_IdentG1);
    gro_set_header_key("GUPI", 2540);
    gro_univ(55, at, 2);
    gro_univ(57, lines, 6);
    gro_univ(56, nullptr, 0);
  };
  auto box_of = [](OBJ* o) {
    LWQ_FBox box;
    BOX_get_tight_bbox(&box, o);
    std::string out;
    for (float v : {box.xmin, box.ymin, box.xmax, box.ymax}) out += std::to_string(std::lround(v * 1000)) + " ";
    return out;
  };
  const std::string lc = Path("mark.gro");
  ASSERT_EQ(gro_create(lc.c_str(), 1, 0, 20000, kGRO_Drawing), -1);
  square();
  gro_set_header_key("VSIZE", 10000);
  gro_set_header_key("FLAGS", 0x8000);
  gro_set_header_key("VREF", 1000);
  gro_set_header_key("HREF", 500);
  ASSERT_EQ(gro_close(), 0);
  OBJ* o = GRS_read_image_file(lc.c_str(), -1, 0, 0);
  ASSERT_NE(o, nullptr) << gMessages;
  EXPECT_EQ(CNTOBJ_contour_count(o), 1);
  EXPECT_EQ(box_of(o), "10000 20000 20000 30000 ");
  OBJ_delete(&o);
  // Placed: by (-href, vsize - vref) = (-5, 90) mm.
  o = GRS_read_image_file(lc.c_str(), -1, 0, 1);
  ASSERT_NE(o, nullptr) << gMessages;
  EXPECT_EQ(box_of(o), "5000 110000 15000 120000 ");
  OBJ_delete(&o);
  EXPECT_EQ(GRS_read_image_file(Path("none.gro").c_str(), -1, 0, 0), nullptr);

  const std::string drawing = Path("sheet.gro");
  ASSERT_EQ(gro_create(drawing.c_str(), 1, 0, 20000, kGRO_Drawing), -1);
  ASSERT_EQ(gro_create(nullptr, 0, 0, 20000, kGRO_Drawing), 1);
  square();
  ASSERT_EQ(gro_close(), 0);
  gro_image_set_type(1, 3);
  gro_image_set_ident(1, kGRO_IdentG1);
  ASSERT_EQ(gro_close(), 0);
  o = GRS_read_lc_file(drawing.c_str(), 1);
  ASSERT_NE(o, nullptr) << gMessages;
  EXPECT_EQ(box_of(o), "10000 20000 20000 30000 ");
  OBJ_delete(&o);
  EXPECT_EQ(GRS_read_image_file(drawing.c_str(), 5, 1, 0), nullptr);
  gMessages.clear();
  EXPECT_EQ(GRS_read_image_file(drawing.c_str(), -1, 0, 0), nullptr);
  EXPECT_NE(gMessages.find("UNKNOWN INTERNAL IMAGE"), std::string::npos) << gMessages;
  EXPECT_EQ(gro_open_depth(), 0);
  EXPECT_EQ(grs_context_depth(), 0);
}

namespace {
// A contour in full: per node its kind, curve kind (bits 4-6), point kind and point, the
// handles of a curve node; per point of a vector contour its value when it has values.
std::string Nodes(OBJ* c) {
  std::string out = CNT_is_closed(c) ? "closed" : "open";
  auto pt = [](LWQ_FPoint p) {
    return "(" + std::to_string(std::lround(p.x * 100)) + "," + std::to_string(std::lround(p.y * 100)) + ")";
  };
  NCNT* n = CNT_of(c);
  if (CNT_is_vector(c)) {
    TAG* values = TAG_find(c, "QUOR", "PointValues");
    for (int i = 0; i < n->count; ++i) {
      out += " " + pt(n->points[i]);
      if (values)
        out += "=" + std::to_string(std::lround(static_cast<const double*>(DA_data(values->value.doubles))[i] * 10000));
    }
    return out;
  }
  auto* first = static_cast<CNT_NODE*>(n->segments->first);
  for (CNT_NODE* x = first; x; x = x == n->segments->last ? nullptr : x->next) {
    out += " " + std::to_string(x->flags & CNT_KIND_MASK) + "/" + std::to_string((x->flags >> 4) & 7) + "/" +
           std::to_string((x->flags & CNT_POINT_MASK) >> CNT_POINT_SHIFT) + pt(x->point);
    if ((x->flags & CNT_KIND_MASK) == CNT_KIND_CURVE) out += pt(x->a) + pt(x->b);
  }
  return out;
}
std::vector<std::string> AllNodes(OBJ* o) {
  std::vector<std::string> out;
  OBJ_ITER it;
  CNTOBJ_contour_iter_first(&it, o);
  for (OBJ* c = nullptr; CNTOBJ_contour_iter_next(&it, &c);) out.push_back(Nodes(c));
  return out;
}
void SetCurveKind(OBJ* c, uint32_t kind) {
  auto* last = static_cast<CNT_NODE*>(CNT_of(c)->segments->last);
  last->flags = (last->flags & ~0x70u) | (kind << 4);
}
void AddValues(OBJ* c, std::vector<double> values) {
  DA* array = DA_new(sizeof(double), 8);
  DA_append(array, values.data(), static_cast<int>(values.size()));
  TAG_new(c, "QUOR", "PointValues", TAG_DOUBLES, array);
}
// A contour object with curve kinds 0, 2 and 3, an open contour whose first node carries the
// handles of its first curve, and closed and open vector contours with per-point values.
OBJ* RichContours() {
  OBJ* o = CNTOBJ_new();
  OBJ* kinds = CNT_new_curve();
  CNT_moveto(kinds, LWQ_FPoint{10, 10});
  CNT_curveto(kinds, LWQ_FPoint{12, 14}, LWQ_FPoint{16, 14}, LWQ_FPoint{20, 10});
  SetCurveKind(kinds, 0);
  CNT_curveto(kinds, LWQ_FPoint{22, 6}, LWQ_FPoint{26, 6}, LWQ_FPoint{30, 10});
  SetCurveKind(kinds, 3);
  CNT_curveto(kinds, LWQ_FPoint{32, 14}, LWQ_FPoint{36, 14}, LWQ_FPoint{40, 10});
  SetCurveKind(kinds, 2);
  CNT_lineto(kinds, LWQ_FPoint{40, 0});
  CNT_close(kinds);
  CNTOBJ_append_contour(o, kinds);
  OBJ* handles = CNT_new_curve();
  CNT_moveto(handles, LWQ_FPoint{50, 50});
  auto* head = static_cast<CNT_NODE*>(CNT_of(handles)->segments->first);
  head->flags = (head->flags & ~0x7Fu) | CNT_KIND_CURVE | CNT_FORM_EXPLICIT | (2u << 4);
  head->a = LWQ_FPoint{45, 55};
  head->b = LWQ_FPoint{48, 58};
  CNT_curveto(handles, LWQ_FPoint{52, 55}, LWQ_FPoint{57, 55}, LWQ_FPoint{60, 50});
  CNT_lineto(handles, LWQ_FPoint{70, 50});
  CNTOBJ_append_contour(o, handles);
  OBJ* ring = CNT_new_vector(4);
  for (LWQ_FPoint p : {LWQ_FPoint{0, 0}, LWQ_FPoint{10, 0}, LWQ_FPoint{10, 10}, LWQ_FPoint{0, 10}}) CNT_lineto(ring, p);
  CNT_set_closed(ring);
  AddValues(ring, {0.5, 0.5, 0.25, -1.5});
  CNTOBJ_append_contour(o, ring);
  OBJ* line = CNT_new_vector(3);
  for (LWQ_FPoint p : {LWQ_FPoint{0, 20}, LWQ_FPoint{10, 20}, LWQ_FPoint{20, 25}}) CNT_lineto(line, p);
  AddValues(line, {1, 1, 0.0001});
  CNTOBJ_append_contour(o, line);
  return o;
}
}  // namespace

// Curve kinds, the first-node handles of an open contour and the per-point values of vector
// contours travel in contour sections and in contour images, and every version writes the read
// document again to the same bytes and dump.
TEST_F(GrsFiles, CurveKindsHandlesAndPointValuesRoundTrip) {
  BuildDocument();
  OBJ* layer = PAGE_current_layer(DOC_get_current_page(KRN_current_document()));
  OBJ* rich = RichContours();
  const std::vector<std::string> expected = AllNodes(rich);
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_NE(expected[2].find("=-15000"), std::string::npos) << expected[2];
  OBJ_insert_first(layer, rich);
  OBJ* def = LIBDEF_new_keyed(RichContours(), 7, 8);
  OBJ_set_name(def, "Star");
  OBJ*& defs = DOC_of(KRN_current_document())->containers[1];
  if (!defs) defs = COMBI_new();
  OBJ_insert_last(defs, def);
  LWQ_TMatrix m;
  OBJ_insert_last(layer, REFOBJ_new(&m, def));
  // 100 last: its file holds the reference's contents in place of the reference.
  for (int version : {108, 200, 300, 320, 400, 500, 100}) {
    SCOPED_TRACE(version);
    const std::string a = WriteAt(Path("r.grs"), version);
    // GRS_SEED_FOLDER keeps files with curve kinds and point values as seeds of the fuzz target.
    if (const char* seeds = std::getenv("GRS_SEED_FOLDER"); seeds && (version == 500 || version == 100))
      fs::copy_file(a, fs::path(seeds) / ("kinds_v" + std::to_string(version) + ".grs"),
                    fs::copy_options::overwrite_existing);
    gMessages.clear();
    ASSERT_EQ(GRS_read_file(a.c_str(), 1), 1) << gMessages;
    OBJ* read = FirstObject();
    ASSERT_TRUE(read && OBJ_is_cntobj(read));
    EXPECT_EQ(AllNodes(read), expected);
    if (version < 108) {
      // The reference is written as its contents in place (an identity placement).
      int same = 0;
      for (OBJ* o = FirstObject(); o; o = o->next)
        if (OBJ_is_cntobj(o) && AllNodes(o) == expected) ++same;
      EXPECT_EQ(same, 2);
    } else {
      OBJ* placed = PlacedImageDefinition();
      ASSERT_NE(placed, nullptr);
      EXPECT_EQ(AllNodes(LIBDEF_of(placed)->contents), expected);
    }
    const std::string first = Dump();
    const std::string b = WriteAt(Path("s.grs"), version);
    EXPECT_EQ(Bytes(a), Bytes(b));
    ASSERT_EQ(GRS_read_file(b.c_str(), 1), 1) << gMessages;
    EXPECT_EQ(Dump(), first);
  }
}

// Hand-made contour images: page lists filter the records of a page above 0 while page 0 reads
// them all; the current value carries over from one image to the next; the variants of the
// image writer set the clear-flags key and leave open contours out.
TEST_F(GrsFiles, ContourImagePageListsAndWriterVariants) {
  const std::string path = Path("pages.gro");
  OBJ* square = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ* open = CNT_new_vector(2);
  CNT_lineto(open, LWQ_FPoint{0, 20});
  CNT_lineto(open, LWQ_FPoint{5, 20});
  CNTOBJ_append_contour(square, open);
  HandMade(path, 500, [&] {
    // Image 1, coordinates vertical first: page 1 a vector contour with values from (1, 1) mm,
    // pages 2 and 3 a line from (2, 2), then page 1 again, its line counting from where the
    // records of the other pages left the current point.
    ASSERT_EQ(gro_create(nullptr, 0, 0, kGRO_DefaultBuffer, kGRO_Drawing), 1);
    gro_set_header_key("IDENT", kGRO_IdentG1);
    const int32_t page1 = 1, pages23[2] = {2, 3};
    const int32_t value[2] = {35, 2500}, head[3] = {30, 2, 1};
    const int32_t at1[2] = {10000, 10000}, at2[2] = {20000, 20000};
    const int32_t right[2] = {0, 10000}, up[2] = {10000, 0};
    gro_attr(&page1, 1);
    gro_univ(32, value, 2);
    gro_univ(32, head, 3);
    gro_univ(55, at1, 2);
    gro_univ(57, right, 2);
    gro_attr(pages23, 2);
    gro_univ(55, at2, 2);
    gro_univ(57, right, 2);
    gro_attr(&page1, 1);
    gro_univ(57, up, 2);
    ASSERT_EQ(gro_close(), 0);
    EXPECT_EQ(GRS_write_contour_image_ex(square, kGRS_ContourImageClearFlags), 2);
    EXPECT_EQ(GRS_write_contour_image_ex(square, kGRS_ContourImageOnlyClosed), 3);
    OBJ* lines = CNTOBJ_new();
    CNTOBJ_append_contour(lines, CNT_copy(open));
    EXPECT_EQ(GRS_write_contour_image_ex(lines, kGRS_ContourImageOnlyClosed), 0);
    EXPECT_EQ(GRS_write_contours_here(lines, 1), 0);
    OBJ_delete(&lines);
  });
  auto read = [&](int image, int page) {
    OBJ* target = CNTOBJ_new();
    grs_begin_nofile();
    EXPECT_TRUE(gro_open_file(path.c_str(), 0));
    GRS_read_contour_image_into(image, page, target);
    gro_close();
    grs_end();
    std::vector<std::string> out = AllNodes(target);
    OBJ_delete(&target);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(read(1, 0), (V{"open (100,100)=2500 (200,100)=2500", "open (200,200)=2500 (300,200)=2500 (300,300)=2500"}));
  EXPECT_EQ(read(1, 1), (V{"open (100,100)=2500 (200,100)=2500 (300,300)=2500"}));
  // Code 30 lies on page 1: page 3 reads a segment list.
  EXPECT_EQ(read(1, 3), (V{"open 0/0/1(200,200) 0/0/1(300,200)"}));
  EXPECT_TRUE(read(1, 4).empty());
  EXPECT_EQ(read(2, 0).size(), 2u);
  EXPECT_EQ(read(3, 0).size(), 1u);
  ASSERT_TRUE(gro_open_file(path.c_str(), 0));
  ASSERT_TRUE(gro_open_internal(2, 0, -1));
  EXPECT_EQ(gro_header_word(kGRO_hFLAGS) & 0x8000, 0);
  gro_close();
  gro_close();
  OBJ_delete(&square);
}

// The contour pass of the record layer hands a contour image's records to callbacks as written:
// absolute points in GRS units, x first; extension records by code; page lists filtering a page
// above 0 while the current point moves on; a callback answering 0 ends the pass.
std::vector<std::string> gContourEvents;
int gContourStopAt = -1;
int Event(const std::string& e) {
  gContourEvents.push_back(e);
  return static_cast<int>(gContourEvents.size()) == gContourStopAt ? 0 : 1;
}
int EventMove(int32_t x, int32_t y) { return Event("M" + std::to_string(x) + "," + std::to_string(y)); }
int EventLine(int32_t x, int32_t y) { return Event("L" + std::to_string(x) + "," + std::to_string(y)); }
int EventCurve(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  return Event("C" + std::to_string(x1) + "," + std::to_string(y1) + " " + std::to_string(x2) + "," +
               std::to_string(y2) + " " + std::to_string(x3) + "," + std::to_string(y3));
}
int EventClose() { return Event("Z"); }
int EventRecord(int code, int count, const int32_t* args) {
  std::string e = "R" + std::to_string(code);
  for (int i = 0; i < count; ++i) e += " " + std::to_string(args[i]);
  return Event(e);
}

TEST_F(GrsFiles, ContourPassGivesTheRecordsToCallbacks) {
  const std::string path = Path("pass.gro");
  // A square (0, 0)-(10, 10) mm and an open curve, by the kernel's writer.
  OBJ* shapes = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ* curve = CNT_new_curve();
  CNT_moveto(curve, LWQ_FPoint{0, 20});
  CNT_curveto(curve, LWQ_FPoint{1, 21}, LWQ_FPoint{2, 21}, LWQ_FPoint{3, 20});
  CNTOBJ_append_contour(shapes, curve);
  HandMade(path, 500, [&] {
    ASSERT_EQ(gro_create(nullptr, 0, 0, kGRO_DefaultBuffer, kGRO_Drawing), 1);
    gro_set_header_key("IDENT", kGRO_IdentG1);
    const int32_t page1 = 1, page2 = 2;
    const int32_t single[3] = {36, 5000, 6000}, at[2] = {10000, 10000}, right[3] = {0, 10000, 7};
    gro_attr(&page1, 1);
    gro_univ(c_move, at, 2);
    gro_univ(c_pline, right, 3);  // an odd count: the last pair's dh reads as 0
    gro_attr(&page2, 1);
    gro_univ(32, single, 3);
    gro_univ(c_pline, right, 2);
    gro_univ(c_close, nullptr, 0);
    ASSERT_EQ(gro_close(), 0);
    EXPECT_EQ(GRS_write_contour_image(shapes), 2);
  });
  auto pass = [&](int image, int page, int stop_at = -1) {
    gContourEvents.clear();
    gContourStopAt = stop_at;
    grs_begin_nofile();
    EXPECT_TRUE(gro_open_file(path.c_str(), 0));
    EXPECT_TRUE(gro_open_internal(image, 0, -1));
    const int result = GRS_read_contours(EventMove, EventLine, EventCurve, EventClose, EventRecord, page);
    gro_close();
    gro_close();
    grs_end();
    return result;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(pass(1, 0), 1);
  EXPECT_EQ(gContourEvents, (V{"M10000,10000", "L20000,10000", "L20000,10007", "R36 5000 6000", "L16000,5000", "Z"}));
  EXPECT_EQ(pass(1, 2), 1);
  EXPECT_EQ(gContourEvents, (V{"R36 5000 6000", "L16000,5000", "Z"}));
  EXPECT_EQ(pass(1, 1), 1);
  EXPECT_EQ(gContourEvents, (V{"M10000,10000", "L20000,10000", "L20000,10007"}));
  EXPECT_EQ(pass(1, 0, 2), 0);
  EXPECT_EQ(gContourEvents, (V{"M10000,10000", "L20000,10000"}));
  // The writer's image: the square closed, the curve's control points and end absolute.
  EXPECT_EQ(pass(2, 0), 1);
  std::vector<std::string> points;
  for (const std::string& e : gContourEvents)
    if (e[0] != 'R') points.push_back(e);
  ASSERT_FALSE(points.empty());
  EXPECT_EQ(std::count(points.begin(), points.end(), "Z"), 1) << ::testing::PrintToString(gContourEvents);
  EXPECT_NE(std::find(points.begin(), points.end(), "M0,200000"), points.end()) << ::testing::PrintToString(points);
  EXPECT_NE(std::find(points.begin(), points.end(), "C10000,210000 20000,210000 30000,200000"), points.end())
      << ::testing::PrintToString(points);
  for (const char* corner : {"0,0", "100000,0", "100000,100000", "0,100000"}) {
    const bool found =
        std::any_of(points.begin(), points.end(), [&](const std::string& e) { return e.substr(1) == corner; });
    EXPECT_TRUE(found) << corner << " " << ::testing::PrintToString(points);
  }
  OBJ_delete(&shapes);
}

// Any of the three outline-offset tags is an offset's reading (absent ones give their
// defaults); an object has an offset outline only by the distance tag.
TEST_F(GrsFiles, AnyOutlineOffsetTagIsReadButOnlyTheDistanceMakesAnOutline) {
  OBJ* o = CNTOBJ_new_rectangle(0, 0, 10, 10);
  ATTR* a = FILLPAINT_new();
  GRS_append_sub_tag(a,
                     TAG_new(nullptr, "QUOROLDSTUFFREADER", "SacGMode", TAG_INT, reinterpret_cast<void*>(intptr_t{2})));
  OBJ_append_attribute(o, a);
  double distance = 9;
  int paint_mode = 9, mode = 9;
  EXPECT_EQ(GRS_get_sac(a, &distance, &paint_mode, &mode), 1);
  EXPECT_NEAR(distance, 0, 1e-9);
  EXPECT_EQ(paint_mode, 0);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(GRS_has_sac_outline(o), 0);
  OBJ_delete(&o);
}

// Outline offsets of old fill and stroke attributes read as tags of the attribute: distance,
// the paint mode through the old-mode table, the mode (1 when absent); a distance of 0 or an
// empty record leaves none. A contour object with an offset becomes its outline geometry at
// its close: with mode 1 the offset outline alone, otherwise the area and the ring to the
// offset painted in the offset's paint mode.
TEST_F(GrsFiles, OldOutlineOffsetsBecomeAttributeTags) {
  auto file = [&](const std::function<void()>& fields) {
    HandMade(Path("sac.grs"), 300, [&] {
      InksAndPaint();
      PageWithFill([&] {
        grs_field(250, 1, 2);
        fields();
      });
    });
    EXPECT_EQ(GRS_read_file(Path("sac.grs").c_str(), 1), 1) << gMessages;
    return FirstObject();
  };
  auto width = [](OBJ* o) {
    LWQ_FBox b;
    BOX_get_tight_bbox(&b, o);
    return static_cast<double>(b.xmax) - b.xmin;
  };
  struct Case {
    std::vector<int32_t> args;
    int has;
    double distance;
    int paint_mode, mode;
  };
  double base = 0;
  for (const Case& c : std::vector<Case>{{{0, 6, 0}, 0, 0, 0, 1},
                                         {{}, 0, 0, 0, 1},
                                         {{25000, 6, 0}, 1, 2.5, 6, 0},
                                         {{-5000, 5}, 1, -0.5, 0, 1},
                                         {{10000}, 1, 1, 0, 1}}) {
    SCOPED_TRACE(c.args.size() ? c.args[0] : -1);
    OBJ* o = file([&] { grs_cntr_field(259, static_cast<int>(c.args.size()), c.args.data()); });
    ASSERT_NE(o, nullptr);
    if (!c.has) {
      ATTR* a = OBJ_get_attributes(o);
      ASSERT_NE(a, nullptr);
      double distance = 9;
      int paint_mode = 9, mode = 9;
      EXPECT_EQ(GRS_get_sac(a, &distance, &paint_mode, &mode), 0);
      EXPECT_NEAR(distance, 0, 1e-9);
      EXPECT_EQ(paint_mode, 0);
      EXPECT_EQ(mode, 1);
      EXPECT_EQ(GRS_has_sac_outline(o), 0);
      EXPECT_TRUE(OBJ_is_cntobj(o));
      base = width(o);
      continue;
    }
    ASSERT_TRUE(OBJ_is_combi(o));
    ASSERT_GT(base, 0);
    if (c.mode == 1) {
      // The offset outline alone, painted as the attribute.
      ASSERT_EQ(OBJ_child_count(o), 1);
      EXPECT_NEAR(width(OBJ_first_child(o)), base + 2 * c.distance, 0.02);
      continue;
    }
    // The ring to the offset (in front, in the offset's paint mode) and the area.
    ASSERT_EQ(OBJ_child_count(o), 2);
    OBJ* ring = OBJ_first_child(o);
    OBJ* area = OBJ_last_child(o);
    EXPECT_NEAR(width(ring), base + 2 * c.distance, 0.02);
    EXPECT_NEAR(width(area), base, 1e-3);
    const PAINTREF* r = ATTR_get_paint_ref(OBJ_get_attributes(ring));
    const PAINTREF* a = ATTR_get_paint_ref(OBJ_get_attributes(area));
    EXPECT_EQ(PMODE_overprint(c.paint_mode), (r->flags & PAINTREF_OVERPRINT) ? 1 : 0);
    EXPECT_EQ(a->flags & PAINTREF_OVERPRINT, 0u);
  }
}

// A document read for placing keeps the contours of its image definitions unread until a
// reference names one: the referenced definition holds its contours, the other an empty contour
// object with its fill rule; an ordinary read reads both at once.
TEST_F(GrsFiles, PlacedDocumentsReadImageDefinitionsAtTheirFirstReference) {
  BuildDocument();
  const std::string expected = Shape(LIBDEF_of(AddImageDefinition())->contents);
  OBJ* lone = CNTOBJ_new_rectangle(1, 1, 4, 4);
  CNTOBJ_set_fill_rule(lone, 3);
  OBJ* unplaced = LIBDEF_new_keyed(lone, 5, 6);
  OBJ_set_name(unplaced, "Lone");
  OBJ_insert_last(DOC_of(KRN_current_document())->containers[1], unplaced);
  // A save writes only the definitions placed, unless asked for all of them.
  const int all_defs = 1, version = 500;
  GRS_reset_write_options();
  GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
  IO_init_save_options();
  IO_set_save_option("QUOR_SAVE_ALL_DEFS", kIO_Integer, &all_defs);
  const std::string path = Path("placed.grs");
  ASSERT_EQ(GRS_write_file(path.c_str(), nullptr), 1) << gMessages;
  IO_init_save_options();
  auto defs = [](OBJ* doc) {
    std::map<std::string, std::string> out;
    for (OBJ* d = DOC_of(doc)->containers[1] ? DOC_of(doc)->containers[1]->first_child : nullptr; d; d = d->next)
      if (OBJ_is_libdef(d) && OBJ_get_name(d) && LIBDEF_of(d)->contents && OBJ_is_cntobj(LIBDEF_of(d)->contents))
        out[OBJ_get_name(d)] = Shape(LIBDEF_of(d)->contents);
    return out;
  };
  OBJ* doc = KRN_read_document(nullptr, path.c_str(), 0, 0);
  ASSERT_NE(doc, nullptr);
  std::map<std::string, std::string> got = defs(doc);
  EXPECT_EQ(got["Star"], expected);
  ASSERT_EQ(got.count("Lone"), 1u);
  EXPECT_EQ(got["Lone"].rfind("rule 3:", 0), 0u) << got["Lone"];
  EXPECT_EQ(got["Lone"].find("segments"), std::string::npos) << got["Lone"];
  EXPECT_EQ(got["Lone"].find("vector"), std::string::npos) << got["Lone"];
  DOC_delete(&doc);
  ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
  got = defs(KRN_current_document());
  EXPECT_EQ(got["Star"], expected);
  EXPECT_NE(got["Lone"].find("vector closed"), std::string::npos) << got["Lone"];
}

// A placement the file units cannot carry is written as the contents in place, moved by it.
TEST_F(GrsFiles, AReferenceBeyondTheFileUnitsIsWrittenAsItsContents) {
  AddImageDefinition();
  OBJ* ref = FirstObject();
  ASSERT_TRUE(ref && OBJ_is_refobj(ref));
  REFOBJ_of(ref)->matrix = LWQ_TMatrix{};
  // 214750 mm is past the 2^31 units a TRAFO field holds; the moved contents are not.
  REFOBJ_of(ref)->matrix.tx = -214750;
  const std::string path = WriteAt(Path("far.grs"), 500);
  ASSERT_EQ(GRS_read_file(path.c_str(), 1), 1) << gMessages;
  OBJ* o = FirstObject();
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(OBJ_is_cntobj(o));
  EXPECT_EQ(o->next, nullptr);
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, o);
  EXPECT_NEAR(box.xmin, 2 - 214750, 0.05);
  EXPECT_NEAR(box.xmax, 35 - 214750, 0.05);
}

// At the close of a CT definition the file's header is checked against its information
// record: other sizes, resolution or reference point give "WARNING-CT DIMENSIONS CHANGED",
// another channel count "WARNING-CT INKS CHANGED"; a record that agrees gives neither, and a
// record of a kind that does not repeat the header is not checked.
TEST_F(GrsFiles, CtDefinitionsCheckTheHeaderOfTheirFile) {
  const std::string lp = Path("plate.lp");
  ASSERT_EQ(ct_lp_openw(lp.c_str(), 16, 1, 1, 0), 1);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
           {"GUPI", 254000}, {"VSIZE", 250000}, {"HSIZE", 400000}, {"NROWS", 1}, {"NCOLS", 16}})
    gro_set_header_key(key, value);
  const uint8_t row[2] = {0x0F, 0x00};
  ASSERT_EQ(ct_lp_write_line(row, 2), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  // No reference point in the header: (0, 25) mm, that is (0, 250000) units.
  struct Case {
    const char* what;
    std::vector<int32_t> info;
    const char* warning;
  } cases[] = {
      {"same", {254000, 250000, 400000, 1, 16, 0, 7, 0, 0, 250000, 0}, nullptr},
      {"taller", {254000, 260000, 400000, 1, 16, 0, 7, 0, 0, 250000, 0}, "WARNING-CT DIMENSIONS CHANGED"},
      {"finer", {508000, 250000, 400000, 1, 16, 0, 7, 0, 0, 250000, 0}, "WARNING-CT DIMENSIONS CHANGED"},
      {"moved", {254000, 250000, 400000, 1, 16, 0, 7, 0, 0, 250000, 20}, "WARNING-CT DIMENSIONS CHANGED"},
      {"foreign kind", {254000, 260000, 400000, 1, 16, 0, 5, 0, 0, 250000, 0}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandMade(Path("ct.grs"), 500, [&] {
      grs_open(kGRS_LIBRARY_LIST, 0);
      grs_open(130, 5, 1, 0, 0, 0, 0);
      grs_cntr_field(137, static_cast<int>(c.info.size()), c.info.data());
      grs_put_string(lp.c_str());
      grs_field(16, 0);
      grs_close(130);
      grs_close(kGRS_LIBRARY_LIST);
    });
    gMessages.clear();
    EXPECT_EQ(GRS_read_file(Path("ct.grs").c_str(), 1), 1) << gMessages;
    for (const char* w : {"WARNING-CT DIMENSIONS CHANGED", "WARNING-CT INKS CHANGED"})
      EXPECT_EQ(gMessages.find(w) != std::string::npos, c.warning && std::strcmp(c.warning, w) == 0)
          << w << ": " << gMessages;
  }
  // A CMYK CT file of four channels against records of four and of one channel.
  const std::string ct = Path("plate.ct");
  ASSERT_EQ(ct_lp_openw(ct.c_str(), 4, 8, 4, 1), 2);
  for (const auto& [key, value] : std::vector<std::pair<const char*, int32_t>>{
           {"GUPI", 254000}, {"VSIZE", 250000}, {"HSIZE", 400000}, {"NROWS", 1}, {"NCOLS", 1}, {"LEVEL", 4}})
    gro_set_header_key(key, value);
  const uint8_t pixel[4] = {1, 2, 3, 4};
  ASSERT_EQ(ct_lp_write_line(pixel, 4), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  for (int channels : {4, 1}) {
    SCOPED_TRACE(channels);
    HandMade(Path("ct.grs"), 500, [&] {
      grs_open(kGRS_LIBRARY_LIST, 0);
      grs_open(130, 5, 1, 0, 0, 0, 0);
      grs_field(137, 11, 254000, 250000, 400000, 1, 1, 4, 4, channels, 0, 250000, 0);
      grs_put_string(ct.c_str());
      grs_field(16, 0);
      grs_close(130);
      grs_close(kGRS_LIBRARY_LIST);
    });
    gMessages.clear();
    EXPECT_EQ(GRS_read_file(Path("ct.grs").c_str(), 1), 1) << gMessages;
    EXPECT_EQ(gMessages.find("WARNING-CT DIMENSIONS CHANGED"), std::string::npos) << gMessages;
    EXPECT_EQ(gMessages.find("WARNING-CT INKS CHANGED " + ct) != std::string::npos, channels != 4) << gMessages;
  }
}

// An LC image with the short header (K1): its header reads in the long layout, its contours
// with its own resolution and reference point, and the file's page size goes to the load.
TEST_F(GrsFiles, ShortHeaderImagesReadInTheLongLayout) {
  const std::string drawing = Path("short.gro");
  ASSERT_EQ(gro_create(drawing.c_str(), 1, 0, 20000, kGRO_Drawing), -1);
  gro_set_header_key("GUPI", 2540);    // 100 units a millimetre
  gro_set_header_key("VSIZE", 20000);  // 200 mm
  gro_set_header_key("HSIZE", 10000);  // 100 mm
  const int image = gro_create_short_image();
  ASSERT_GT(image, 0);
  uint8_t head[kGRO_ShortHeaderSize] = {};
  auto put = [&](int at, int32_t v) {
    for (int i = 0; i < 4; ++i) head[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  };
  head[2] = 0x00;
  head[3] = 0x80;  // flags 0x8000: the reference point counts
  put(8, 25400);   // 1000 units a millimetre
  put(12, 50000);  // 50 mm
  put(16, 40000);  // 40 mm
  put(20, 30000);  // reference point 30 mm down
  put(24, 5000);   //   and 5 mm across
  ASSERT_EQ(gro_set_short_header(head), 1);
  // The records go straight into the stream: the drawing-record writers take drawings only.
  auto record = [](int command, std::vector<int32_t> args) {
    gro_put_header(static_cast<int>(args.size()), command);
    for (int32_t v : args) gro_put_varint(v);
  };
  record(55, {20000, 10000});
  record(57, {0, 10000, 10000, 0, 0, -10000});
  record(56, {});
  ASSERT_EQ(gro_close(), 0);
  gro_image_set_type(image, 3);
  gro_image_set_ident(image, kGRO_IdentK1);
  ASSERT_EQ(gro_close(), 0);

  ASSERT_TRUE(gro_open_file(drawing.c_str(), 0));
  uint8_t h[kGRO_HeaderSize] = {};
  ASSERT_EQ(GRS_image_header(nullptr, image, h), 1);
  auto get = [&](int at_) {
    return static_cast<int32_t>(h[at_] | h[at_ + 1] << 8 | h[at_ + 2] << 16 | static_cast<uint32_t>(h[at_ + 3]) << 24);
  };
  EXPECT_EQ(h[0] | h[1] << 8, kGRO_IdentG1);
  EXPECT_EQ(h[kGRO_hFLAGS] | h[kGRO_hFLAGS + 1] << 8, 0x8000);
  EXPECT_EQ(get(kGRO_hGUPI), 25400);
  EXPECT_EQ(get(kGRO_hVSIZE), 50000);
  EXPECT_EQ(get(kGRO_hHSIZE), 40000);
  EXPECT_EQ(get(kGRO_hVREF), 30000);
  EXPECT_EQ(get(kGRO_hHREF), 5000);
  EXPECT_GT(get(kGRO_hDataLength), 0);
  EXPECT_GE(get(kGRO_hDataOffset), kGRO_ShortHeaderSize);
  gro_close();

  auto box_of = [](OBJ* o) {
    LWQ_FBox box;
    BOX_get_tight_bbox(&box, o);
    std::string out;
    for (float v : {box.xmin, box.ymin, box.xmax, box.ymax}) out += std::to_string(std::lround(v * 1000)) + " ";
    return out;
  };
  OBJ* o = GRS_read_image_file(drawing.c_str(), 3, 1, 0, 1);
  ASSERT_NE(o, nullptr) << gMessages;
  EXPECT_EQ(box_of(o), "10000 20000 20000 30000 ");
  OBJ_delete(&o);
  // Pages may differ in size here: the current page takes the file's.
  ASSERT_EQ(IO_get_allow_different_page_sizes(), 1);
  double width = 0, height = 0;
  PAGE_get_size(DOC_get_current_page(KRN_current_document()), &width, &height);
  EXPECT_NEAR(width, 100, 1e-6);
  EXPECT_NEAR(height, 200, 1e-6);
  // Placed: by (-5, 200 - 30) mm.
  o = GRS_read_lc_file(drawing.c_str(), 1);
  ASSERT_NE(o, nullptr) << gMessages;
  EXPECT_EQ(box_of(o), "5000 190000 15000 200000 ");
  OBJ_delete(&o);
}

namespace {

void SetTime(const std::string& path, long seconds) {
  utimbuf t{};
  t.actime = seconds;
  t.modtime = seconds;
  ASSERT_EQ(::utime(path.c_str(), &t), 0) << path;
}

int gNamed = 0, gFoldered = 0, gTyped = 0;
void Named(void*) { ++gNamed; }
void Foldered(void*) { ++gFoldered; }
void Typed(void*) { ++gTyped; }

}  // namespace

// The option blocks pushed for a load or a save end with it: a read whose file cannot be
// opened pops its block (nothing else would), a save pops the block pushed for it, and a save
// inside a save that pushed nothing leaves the outer block alone.
TEST_F(GrsFiles, LoadsAndSavesEndTheOptionBlocksPushedForThem) {
  const int loads = IO_load_options_depth();
  IO_init_load_options();
  EXPECT_EQ(GRS_read_file(Path("missing.grs").c_str(), 1), 0);
  EXPECT_EQ(IO_load_options_depth(), loads);
  EXPECT_NE(gMessages.find("ERROR-FILE IO ERROR [2] " + Path("missing.grs")), std::string::npos) << gMessages;

  BuildDocument();
  const int saves = IO_save_options_depth();
  IO_init_save_options();
  EXPECT_EQ(GRS_write_file(Path("s.grs").c_str(), nullptr), 1) << gMessages;
  EXPECT_EQ(IO_save_options_depth(), saves);
  // A save that fails ends its block too.
  IO_init_save_options();
  EXPECT_EQ(GRS_write_file(Path("no/such/folder/s.grs").c_str(), nullptr), 0);
  EXPECT_EQ(IO_save_options_depth(), saves);
  // Inner brackets that pushed nothing of their own.
  IO_init_save_options();
  IO_begin_save_document(Path("outer.grs").c_str());
  IO_begin_save_document(Path("inner.grs").c_str());
  IO_save_document(1);
  EXPECT_EQ(IO_save_options_depth(), saves + 1);
  IO_save_document(1);
  EXPECT_EQ(IO_save_options_depth(), saves);
  // A save without a block of its own pops nothing.
  IO_push_save_options();
  IO_begin_save_document(Path("a.grs").c_str());
  IO_push_save_options();
  IO_pop_save_options();
  IO_save_document(1);
  EXPECT_EQ(IO_save_options_depth(), saves);
}

// The current document's folder, name and type: the setters say whether the value changed and
// send the messages of a change; a folder path beyond the limit is refused.
TEST_F(GrsFiles, TheDocumentIdentityChangesOnlyWhenItDiffers) {
  gNamed = gFoldered = gTyped = 0;
  add_message_handler(150, Named);
  add_message_handler(151, Foldered);
  add_message_handler(246, Typed);
  EXPECT_EQ(IO_set_document_folder(folder.string().c_str()), 1);
  EXPECT_EQ(IO_get_document_folder(), folder.string());
  EXPECT_EQ(IO_set_document_folder((folder.string() + "/").c_str()), 0);
  EXPECT_EQ(gFoldered, 1);
  EXPECT_EQ(IO_set_document_name((folder.string() + "/job.grs").c_str()), 1);
  EXPECT_STREQ(IO_get_document_name(), "job");
  EXPECT_STREQ(IO_get_document_type(), ".grs");
  EXPECT_EQ(gNamed, 1);
  EXPECT_EQ(gTyped, 1);
  // The same name in another folder; a type differing only in case is the same type.
  EXPECT_EQ(IO_set_document_name("/elsewhere/job.GRS"), 0);
  EXPECT_STREQ(IO_get_document_type(), ".grs");
  EXPECT_EQ(gTyped, 1);
  EXPECT_EQ(IO_set_document_name("/elsewhere/plate.pdf"), 1);
  EXPECT_STREQ(IO_get_document_type(), ".pdf");
  EXPECT_EQ(gTyped, 2);
  // An untitled document has no type.
  EXPECT_EQ(IO_set_document_name("untitled"), 1);
  EXPECT_STREQ(IO_get_document_type(), "");
  EXPECT_EQ(gTyped, 3);
  IO_set_document_type(nullptr);
  EXPECT_EQ(gTyped, 3);
  // A name without a type keeps the type; a dot in the folder is not a type.
  IO_set_document_type("a.b/plate");
  EXPECT_STREQ(IO_get_document_type(), "");
  const std::string deep = "/" + std::string(kIO_MaxFolderPath, 'f');
  EXPECT_EQ(RaisedCode([&] { IO_set_document_folder(deep.c_str()); }), 4398);
  EXPECT_NE(gMessages.find("The length of the file path is too long: it may not exceed 1520 characters."),
            std::string::npos)
      << gMessages;
  EXPECT_EQ(IO_get_document_folder(), folder.string());
  EXPECT_EQ(gFoldered, 1);
  remove_message_handler(150, Named);
  remove_message_handler(151, Foldered);
  remove_message_handler(246, Typed);
}

// File helpers of loads and saves, and the versions a document is saved in.
TEST_F(GrsFiles, FileHelpersAndDocumentVersions) {
  const std::string file = Path("Plate.Grs");
  WriteBytes(file, std::vector<char>(16, 'x'));
  SetTime(file, 777);
  EXPECT_EQ(IO_file_mtime(file.c_str()), 777);
  EXPECT_EQ(IO_file_mtime(Path("none").c_str()), 0);
  EXPECT_EQ(IO_is_writable_path(file.c_str()), 1);
  EXPECT_EQ(IO_is_writable_path(Path("none").c_str()), 0);
  EXPECT_EQ(IO_detect_file_type(file.c_str()), 2);
  EXPECT_EQ(IO_detect_file_type(Path("none").c_str()), 0);
  // A name the path layer resolves: a logical device naming the folder.
  ::setenv("QXTEST_PLATES", (fs::path(file).parent_path().string() + "/").c_str(), 1);
  EXPECT_EQ(IO_detect_file_type("QXTEST_PLATES:Plate.Grs"), 2);
  EXPECT_EQ(IO_detect_file_type("QXTEST_PLATES:none"), 0);
  ::unsetenv("QXTEST_PLATES");
  WriteBytes(Path("short.ct"), std::vector<char>{'I', '1', 0, 0, 0});
  EXPECT_EQ(IO_detect_file_type(Path("short.ct").c_str()), 0);
  // A name that says nothing: the native header decides (GRS document, other GRO file), and
  // a header cut short or of another kind leaves the file unknown.
  WriteBytes(Path("job.native"), std::vector<char>{'F', '1', 4, 0, 0, 0, 10, 0, 0, 0});
  EXPECT_EQ(IO_detect_file_type(Path("job.native").c_str()), 2);
  WriteBytes(Path("drawing"), std::vector<char>{'F', '1', 4, 0, 0, 0, 7, 0, 0, 0});
  EXPECT_EQ(IO_detect_file_type(Path("drawing").c_str()), 3);
  WriteBytes(Path("cut"), std::vector<char>{'F', '1', 4, 0, 0, 0, 10});
  EXPECT_EQ(IO_detect_file_type(Path("cut").c_str()), 0);
  WriteBytes(Path("text.txt"), std::vector<char>(16, 'x'));
  EXPECT_EQ(IO_detect_file_type(Path("text.txt").c_str()), 0);
  IO_delete_file(file.c_str());
  EXPECT_FALSE(fs::exists(file));
  fs::create_directories(Path("kept.grs"));
  IO_delete_file(Path("kept.grs").c_str());
  IO_delete_file("");
  IO_delete_file(nullptr);
  EXPECT_TRUE(fs::is_directory(Path("kept.grs")));

  OBJ* doc = KRN_current_document();
  EXPECT_EQ(IO_output_is_pdf(), 1);
  DOC_set_file_type(doc, 2);
  EXPECT_STREQ(IO_default_save_extension(nullptr, nullptr), ".grs");
  EXPECT_EQ(IO_get_document_grs_version(), 320);
  DOC_set_file_type(doc, 17);
  EXPECT_STREQ(IO_default_save_extension(nullptr, nullptr), ".pdf");
  EXPECT_EQ(IO_get_document_grs_version(), 500);
  // While a load that names the document runs, the file decides: a native file is 320 until
  // the reader meets a version of 400 or more.
  BuildDocument();
  WriteAt(Path("v.grs"), 300);
  const int loads = IO_load_options_depth();
  IO_init_load_options();
  const int one = 1;
  IO_set_load_option("QUOR_SETJOBNAME", kIO_Integer, &one);
  ASSERT_EQ(IO_begin_load_document(Path("v.grs").c_str()), 1);
  EXPECT_EQ(IO_get_document_grs_version(), 320);
  IO_note_grs_version(300);
  EXPECT_EQ(IO_get_document_grs_version(), 320);
  IO_note_grs_version(410);
  EXPECT_EQ(IO_get_document_grs_version(), 500);
  EXPECT_EQ(IO_load_document(1), 1);
  EXPECT_EQ(IO_load_options_depth(), loads);
  // The reader passes the version of the file it loads; a file of 400 or more is one of the
  // newer model. The page section's open callback, wrapped here, asks while the pages are read.
  WriteAt(Path("v5.grs"), 500);
  IO_init_load_options();
  ASSERT_EQ(GRS_read_file(Path("v5.grs").c_str(), 1), 1) << gMessages;  // the classes are made
  GRS_CLASS* page = GRS_class_of(kGRS_PAGE_OBJECT);
  ASSERT_NE(page, nullptr);
  static GRS_OpenFn original = nullptr;
  static int seen = 0;
  original = page->open;
  page->open = [](GRS_SECTION* s, int count, const int32_t* args) {
    original(s, count, args);
    seen = IO_get_document_grs_version();
  };
  for (const auto& [name, version] : {std::pair{"v.grs", 320}, std::pair{"v5.grs", 500}}) {
    SCOPED_TRACE(name);
    seen = 0;
    IO_init_load_options();
    IO_set_load_option("QUOR_SETJOBNAME", kIO_Integer, &one);
    EXPECT_EQ(GRS_read_file(Path(name).c_str(), 1), 1) << gMessages;
    EXPECT_EQ(seen, version);
    EXPECT_EQ(IO_load_options_depth(), loads);
  }
  page->open = original;
}

// A converted file is current while its administration text names the source, its time and
// the conversion, and the source is older than it.
TEST_F(GrsFiles, ConvertedFilesAreCurrentWhileTheirSourceIsUnchanged) {
  const std::string source = Path("old.cmy");
  WriteBytes(source, std::vector<char>(32, 'c'));
  SetTime(source, 1000);
  auto Converted = [&](const std::string& path, const std::string& text) {
    OBJ* doc = KRN_current_document();
    DOC_clear(doc);
    DOC_set_info(doc, static_cast<int>(text.size()), text.c_str());
    WriteAt(path, 500);
    SetTime(path, 2000);
    return path;
  };
  const std::string good = Converted(Path("good.grs"), "ORGNAME:" + source + "\nORGTIME:1000\nCNVTYPE:CMY\n");
  EXPECT_EQ(IO_is_conversion_current(good.c_str(), source.c_str(), nullptr, "cmy"), 1);
  EXPECT_EQ(IO_is_conversion_current(good.c_str(), source.c_str(), nullptr, "msk"), 0);
  // The converted file by a name the path layer resolves (a logical device of its folder).
  ::setenv("QXTEST_CONVERTED", (fs::path(good).parent_path().string() + "/").c_str(), 1);
  EXPECT_EQ(IO_is_conversion_current("QXTEST_CONVERTED:good.grs", source.c_str(), nullptr, "cmy"), 1);
  EXPECT_EQ(IO_is_conversion_current("QXTEST_CONVERTED:none.grs", source.c_str(), nullptr, "cmy"), 0);
  ::unsetenv("QXTEST_CONVERTED");
  EXPECT_EQ(IO_is_conversion_current(good.c_str(), Path("other.cmy").c_str(), nullptr, "cmy"), 0);
  // The source changed since, or the converted file is not newer than its source.
  SetTime(source, 1001);
  EXPECT_EQ(IO_is_conversion_current(good.c_str(), source.c_str(), nullptr, "cmy"), 0);
  SetTime(source, 1000);
  SetTime(good, 1000);
  EXPECT_EQ(IO_is_conversion_current(good.c_str(), source.c_str(), nullptr, "cmy"), 0);
  // Texts that do not hold the three lines, or hold a time that is not a number.
  for (const std::string& text :
       {std::string("ORGNAME:") + source + "\nORGTIME:1000\n",
        std::string("ORGNAME:") + source + "\nORGTIME:10x0\nCNVTYPE:cmy\n", std::string("free text")}) {
    SCOPED_TRACE(text);
    const std::string bad = Converted(Path("bad.grs"), text);
    EXPECT_EQ(IO_is_conversion_current(bad.c_str(), source.c_str(), nullptr, "cmy"), 0);
  }
  EXPECT_EQ(IO_is_conversion_current(Path("none.grs").c_str(), source.c_str(), nullptr, "cmy"), 0);
  EXPECT_EQ(IO_is_conversion_current(source.c_str(), source.c_str(), nullptr, "cmy"), 0);
  // A source whose name holds a space: its line is read whole.
  const std::string spaced = Path("old plate.cmy");
  WriteBytes(spaced, std::vector<char>(32, 'c'));
  SetTime(spaced, 1000);
  const std::string named = Converted(Path("named.grs"), "ORGNAME:" + spaced + "\nORGTIME:1000\nCNVTYPE:CMY\n");
  EXPECT_EQ(IO_is_conversion_current(named.c_str(), spaced.c_str(), nullptr, "cmy"), 1);
  EXPECT_EQ(grs_context_depth(), 0);
}

namespace {

// The page's layers in order.
std::vector<OBJ*> PageLayers() {
  std::vector<OBJ*> out;
  for (OBJ* l = KRN_current_document()->first_child->first_child; l; l = l->next)
    if (OBJ_is_layer(l)) out.push_back(l);
  return out;
}

// A layer's lock is a fourth argument 1 of its section: written only for a locked layer in files
// of version 500, so that every other file keeps its bytes; a section of three arguments (older
// files) loads unlocked, and the objects read into a locked layer inherit its lock.
TEST_F(GrsFiles, LayerLockIsAFourthArgumentOfVersion500) {
  // Layers "Old" (three arguments), "Locked" and "Open" (four, with 1 and 0); with old set all
  // three of three arguments.
  auto file = [](const std::string& path, bool old) {
    HandMade(path, 500, [old] {
      grs_open(kGRS_DOCUMENT_OBJECT, 4, 1, 0, 1, 120000);
      grs_open(kGRS_PAGE_OBJECT, 2, 3, 1);
      for (const char* name : {"Old", "Locked", "Open"}) {
        if (old || std::strcmp(name, "Old") == 0)
          grs_open(kGRS_LAYER_OBJECT, 3, 0, 0, 1);
        else
          grs_open(kGRS_LAYER_OBJECT, 4, 0, 0, 1, std::strcmp(name, "Locked") == 0 ? 1 : 0);
        grs_put_string(name);
        grs_field(11, 0);
        grs_open(kGRS_COMBI_OBJECT, 1, 0);
        grs_close(kGRS_COMBI_OBJECT);
        grs_close(kGRS_LAYER_OBJECT);
      }
      grs_close(kGRS_PAGE_OBJECT);
      grs_close(kGRS_DOCUMENT_OBJECT);
    });
  };
  auto locks = [] {
    std::map<std::string, int> out;
    for (OBJ* l : PageLayers()) {
      out[l->name ? l->name : ""] = LAYER_is_locked(l);
      // The layer's objects share its lock.
      EXPECT_NE(l->first_child, nullptr) << l->name;
      if (l->first_child) {
        EXPECT_EQ((l->first_child->flags & OBJ_SELECTABLE) == 0, LAYER_is_locked(l) == 1);
      }
    }
    return out;
  };
  using Locks = std::map<std::string, int>;
  file(Path("locks.grs"), false);
  file(Path("old.grs"), true);
  ASSERT_EQ(GRS_read_file(Path("old.grs").c_str(), 1), 1) << gMessages;
  EXPECT_EQ(locks(), (Locks{{"Old", 0}, {"Locked", 0}, {"Open", 0}}));
  ASSERT_EQ(GRS_read_file(Path("locks.grs").c_str(), 1), 1) << gMessages;
  EXPECT_EQ(locks(), (Locks{{"Old", 0}, {"Locked", 1}, {"Open", 0}}));

  // Written again at each version: the file of the old layers, the file with the lock, and the
  // same document unlocked. Only 500 keeps the lock; unlocked layers are written as before.
  for (int version : {500, 320, 100}) {
    SCOPED_TRACE(version);
    GRS_reset_write_options();
    GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
    const std::string before = Path("before.grs"), locked = Path("locked.grs"), unlocked = Path("unlocked.grs");
    ASSERT_EQ(GRS_read_file(Path("old.grs").c_str(), 1), 1) << gMessages;
    ASSERT_EQ(GRS_write_file(before.c_str(), nullptr), 1) << gMessages;
    ASSERT_EQ(GRS_read_file(Path("locks.grs").c_str(), 1), 1) << gMessages;
    ASSERT_EQ(GRS_write_file(locked.c_str(), nullptr), 1) << gMessages;
    for (OBJ* l : PageLayers()) OBJ_set_selectable(l, 1);
    ASSERT_EQ(GRS_write_file(unlocked.c_str(), nullptr), 1) << gMessages;
    EXPECT_EQ(Bytes(unlocked), Bytes(before));
    EXPECT_EQ(Bytes(locked) == Bytes(before), version != 500);
    ASSERT_EQ(GRS_read_file(locked.c_str(), 1), 1) << gMessages;
    EXPECT_EQ(locks(), (Locks{{"Old", 0}, {"Locked", version == 500 ? 1 : 0}, {"Open", 0}}));
  }
  GRS_reset_write_options();
}

}  // namespace

// A native save at version 210 of an attribute whose alpha vignette version 300 cannot express
// writes it as an image-based alpha vignette on a CT file beside the document ("<name>_001.ct");
// the file read back gives that alpha vignette on the file.
TEST_F(GrsFiles, WritingBelow300RemakesAlphaVignettesOnCtFilesBesideTheDocument) {
  BuildDocument();
  OBJ* left = FirstObject();
  ASSERT_NE(left, nullptr);
  ALFVIG* alpha = ALFVIG_new(1, 0);
  VIG_set_type(alpha->vignette, 12);
  const LWQ_FPoint points[3] = {{10, 10}, {35, 10}, {10, 80}};
  VIG_set_geometry(alpha->vignette, points, 3);
  ATTR_get_paint_ref(OBJ_get_fillpaint(left))->alpha_vignette = alpha;
  GRS_reset_write_options();
  int version = 210;
  GRS_get_write_options("GRS_GRS_VERSION", 0, &version);
  double resolution = 2;
  GRS_get_write_options("GRS_RESOLUTION", 1, &resolution);
  ASSERT_EQ(GRS_write_file(Path("old.grs").c_str(), nullptr), 1) << gMessages;
  const std::string image = Path("old_001.ct");
  ASSERT_TRUE(fs::exists(image));
  ICT_Image* loaded = ICTIO_load_file(image.c_str());
  ASSERT_NE(loaded, nullptr);
  ICT_delete(&loaded);
  // The document written was converted in place.
  auto* made = static_cast<ALFVIG*>(ATTR_get_paint_ref(OBJ_get_fillpaint(FirstObject()))->alpha_vignette);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->vignette->VigGeoType, 8);

  ASSERT_EQ(GRS_read_file(Path("old.grs").c_str(), 1), 1) << gMessages;
  EXPECT_EQ(GRS_last_read_version(), 210);
  auto* read = static_cast<ALFVIG*>(ATTR_get_paint_ref(OBJ_get_fillpaint(FirstObject()))->alpha_vignette);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->vignette->VigGeoType, 8);
  OBJ* definition = VIG_get_ct_definition(read->vignette);
  ASSERT_NE(definition, nullptr);
  EXPECT_EQ(fs::path(CTDEF_get_filename(definition)).filename(), "old_001.ct");
  EXPECT_DOUBLE_EQ(ALFVIG_start_opacity(read), 0);
  EXPECT_DOUBLE_EQ(ALFVIG_end_opacity(read), 1);
}
