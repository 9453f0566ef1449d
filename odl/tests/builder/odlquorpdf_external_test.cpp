// External objects: a native file's page placed as a reference to one external library
// definition (shared by two references), KEEPEXTERNAL 0 and unsupported files refused, the
// document's own PDF as "Recursive Reference", and the ink maps of remaps in both modes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include "document/grswrite.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "model/cntobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/xlib.h"
#include "model/libobj.h"
#include "model/object.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "tools/ptb.h"
#include "model/superclass.h"
#include "odlquorpdf_external.h"
#include "vuro/array_baseclass.h"
#include "reuse/reuse_msg.h"
#include "tools/solid.h"

namespace {

void Refs(OBJ* o, std::vector<OBJ*>& out) {
  if (!o) return;
  if (OBJ_is_refobj(o)) out.push_back(o);
  for (OBJ* c = o->first_child; c; c = c->next) Refs(c, out);
}

class OdlQuorPdfExternal : public BuilderPageTest {
 protected:
  OdlQuorPdfExternal() : BuilderPageTest("odlquorpdf-external", false) {}
};

}  // namespace

TEST_F(OdlQuorPdfExternal, RecursiveAndRefusedReferences) {
  KernelMessages messages;
  const std::string own = Path("own.pdf");
  {
    std::ofstream f(own);
    f << "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
  }
  b->SetInputPath(own.c_str());
  ASSERT_EQ(IO_get_file_type(own.c_str()), 19);
  {
    EXPECT_EQ(b->ObjectExternal(own.c_str(), nullptr, 1, 1, nullptr, nullptr), -1);
    EXPECT_TRUE(messages.Has("Recursive Reference"));
    EXPECT_EQ(b->ExternalDepth(), 0);
  }
  // A text file is no placeable format: refused, its content follows in the stream.
  const std::string text = Path("notes.txt");
  std::ofstream(text) << "plain text\n";
  EXPECT_EQ(b->ExternalHandler().ObjectExternal(text.c_str(), 1, 1, nullptr), 0);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// The content of an external object that is not placed follows in the stream, and its markers
// reach the structure: its layers become groups, a named one tagged with its name, and the
// content of a layer that does not print is left out.
TEST_F(OdlQuorPdfExternal, TheLayersOfAnExternalObjectsContentBecomeGroups) {
  const std::string text = Path("content.txt");
  std::ofstream(text) << "plain text\n";
  ASSERT_NE(b->ObjectExternal(text.c_str(), nullptr, 1, 1, nullptr, nullptr), -1);
  ASSERT_EQ(b->ExternalDepth(), 1);
  const auto layer = [&](const char* name, int32_t printable, double x) {
    VURO_Object* d = VURO_New(VURO_DictClass());
    VURO_DiPutStringKey(d, name, kVURO_StringCopy, "NAME");
    VURO_DiPutStringKey(d, &printable, kVURO_Boolean, "PRINTABLE");
    b->JobStructure("BEGINLAYER", d, kVURO_ObjectCopy);
    OBJ* rect = CNTOBJ_new_rectangle(x, 10, x + 10, 20);
    b->FillWith(rect, PAI_new_solid_handle_with_ink(INKDB_process_ink("C")));
    b->InsertObject(rect);
    b->JobStructure("ENDLAYER", nullptr, 0);
  };
  layer("Shown", 1, 10);
  layer("Hidden", 0, 40);
  b->EndObjectExternal();
  EXPECT_EQ(b->ExternalDepth(), 0);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* page = DOC_get_current_page(KRN_current_document());
  ASSERT_TRUE(page && page->first_child);
  OBJ* onPage = page->first_child;  // the layer the loose objects go into
  ASSERT_EQ(OBJ_child_count(onPage), 1);
  OBJ* group = onPage->first_child;
  ASSERT_TRUE(OBJ_is_combi(group));
  EXPECT_STREQ(OBJ_get_name(group), "Shown");
  EXPECT_EQ(OBJ_child_count(group), 1);
}

TEST_F(OdlQuorPdfExternal, NativePagesPlacedAsOneDefinition) {
  // A native file of one page to place.
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  const std::string placed = Path("placed.grs");
  ASSERT_EQ(GRS_write_file(placed.c_str(), nullptr), 1);
  const int kind = IO_get_file_type(placed.c_str());
  ASSERT_TRUE(kind >= 2 && kind <= 6) << kind;
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  EXPECT_EQ(b->ExternalHandler().ObjectExternal(placed.c_str(), 1, 1, nullptr), -1);
  EXPECT_EQ(b->ExternalHandler().ObjectExternal(placed.c_str(), 1, 1, nullptr), -1);
  // The handler keeps the KEEPEXTERNAL its job started with: changed inside the job, the file
  // is still placed.
  const int32_t zero = 0;
  b->Option("KEEPEXTERNAL", &zero, kVURO_Integer);
  EXPECT_EQ(b->ExternalHandler().ObjectExternal(placed.c_str(), 1, 1, nullptr), -1);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* doc = KRN_current_document();
  std::vector<OBJ*> refs;
  Refs(DOC_get_current_page(doc), refs);
  ASSERT_EQ(refs.size(), 3u);
  OBJ* def = REFOBJ_of(refs[0])->definition;
  EXPECT_EQ(REFOBJ_of(refs[1])->definition, def);  // one definition for all
  EXPECT_EQ(REFOBJ_of(refs[2])->definition, def);
  ASSERT_NE(def, nullptr);
  EXPECT_TRUE(LIBDEF_of(def)->def_flags & 1);  // external
  // A job that starts with KEEPEXTERNAL 0: the content is built from the stream instead.
  ODLQUORPDF_Job* other = ODLQUORPDF_NewJob();
  ODL_TQUORPDF* o = other->builder;
  const int32_t one = 1;
  o->Option("SILENT", &one, kVURO_Integer);
  o->Option("ODLPAIMODE", &one, kVURO_Integer);
  o->Option("KEEPEXTERNAL", &zero, kVURO_Integer);
  o->JobStructure(ODL_BEGINJOB, nullptr, 0);
  o->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  EXPECT_EQ(o->ExternalHandler().ObjectExternal(placed.c_str(), 1, 1, nullptr), 0);
  o->JobStructure(ODL_ENDPAGE, nullptr, 0);
  EndBuilderJob(other);
}

// A placed file brings its own colours: the fill the builder gives the reference (the graphics
// state's fill colour) is turned by the kernel into the nil paint, drawn normally.
TEST_F(OdlQuorPdfExternal, PlacedFileReferencesTakeTheNilPaint) {
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  const std::string placed = Path("painted.grs");
  ASSERT_EQ(GRS_write_file(placed.c_str(), nullptr), 1);
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  b->DefColorant(1, "normal", "Gold", nullptr);
  const int32_t colorants[2] = {1, 0};
  const double values[1] = {60};
  b->SetColor(1, colorants, values);
  EXPECT_EQ(b->ExternalHandler().ObjectExternal(placed.c_str(), 1, 1, nullptr), -1);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  std::vector<OBJ*> refs;
  Refs(DOC_get_current_page(KRN_current_document()), refs);
  ASSERT_EQ(refs.size(), 1u);
  ASSERT_FALSE(LIBDEF_is_form(REFOBJ_of(refs[0])->definition));
  ATTR* fill = OBJ_find_attribute(refs[0], &ATTR_is_fillpaint);
  ASSERT_NE(fill, nullptr);
  PAINT_HANDLE* handle = reinterpret_cast<FILLPAINT*>(fill)->ref.paint;
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(handle->paint, nullptr);
  EXPECT_EQ(handle->paint->mother, PTB_get_nil_paint());
  EXPECT_EQ(reinterpret_cast<FILLPAINT*>(fill)->ref.opacity, 1.0f);
}

TEST_F(OdlQuorPdfExternal, InkMaps) {
  b->DefColorant(1, "process", "Cyan", nullptr);
  b->DefColorant(2, "process", "Magenta", nullptr);
  b->DefColorant(3, "$technical", "None", nullptr);
  INK* tech = INK_create(nullptr, "Cutter");
  INK_set_type(tech, INK_TYPE_TECHNICAL);
  INK* tech2 = INK_create(nullptr, "Crease");
  INK_set_type(tech2, INK_TYPE_TECHNICAL);
  INK* cyan = INK_create_process("Cyan");
  INK* magenta = INK_create_process("Magenta");
  const int32_t from[] = {1, 2, 0}, to[] = {2, 3, 0};
  const ColorantRemap remap{from, to};
  std::vector<INK*> map;
  // Native: two colours onto a library of a technical ink and two others.
  INK* one[] = {tech, cyan, magenta};
  ASSERT_TRUE(b->ExternalHandler().InkMap(&remap, one, 3, true, &map));
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map[0], nullptr);
  ASSERT_NE(map[1], nullptr);
  EXPECT_EQ(map[1]->name[0], 'M');
  EXPECT_EQ(map[2], nullptr);  // the colorant "None"
  INK* two[] = {tech, tech2, cyan};
  EXPECT_FALSE(b->ExternalHandler().InkMap(&remap, two, 3, true, &map));
  INK* small[] = {cyan};
  EXPECT_FALSE(b->ExternalHandler().InkMap(&remap, small, 1, true, &map));
  // Foreign mode: each library ink matched by a "from" colorant's ink exactly once.
  INK* lib[] = {magenta, cyan};
  ASSERT_TRUE(b->ExternalHandler().InkMap(&remap, lib, 2, false, &map));
  ASSERT_NE(map[1], nullptr);
  EXPECT_EQ(map[1]->name[0], 'M');  // cyan (colorant 1) goes to colorant 2's ink
  INK* unmatched[] = {magenta, cyan, tech};
  EXPECT_FALSE(b->ExternalHandler().InkMap(&remap, unmatched, 3, false, &map));
  for (INK* i : {tech, tech2, cyan, magenta}) INK_free(&i);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// The substitute ink of the test's load hook: every magenta becomes the spot "Gold".
INK* GoldForMagenta(INK* ink) {
  static INK* gold = nullptr;
  if (!gold) {
    INK* made = INK_create(nullptr, "Gold");
    gold = INKDB_register(&made);
  }
  return INK_process_index(ink, 0) == 2 ? gold : nullptr;
}

// While the kernel reads a placed file (object mode 4) the library's document inks go through
// the load's ink substitution; under the XFILE trace the definition is printed.
TEST_F(OdlQuorPdfExternal, ObjectModeFourSubstitutesTheLibrarysInks) {
  // The placed page uses process cyan and magenta.
  for (const char* letter : {"C", "M"}) {
    OBJ* rect = CNTOBJ_new_rectangle(10, 10, 20, 20);
    b->FillWith(rect, PAI_new_solid_handle_with_ink(INKDB_process_ink(letter)));
    b->InsertObject(rect);
  }
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  const std::string placed = Path("substituted.grs");
  ASSERT_EQ(GRS_write_file(placed.c_str(), nullptr), 1);
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  const char* const names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int32_t k = 1; k <= 4; ++k) b->DefColorant(k, "process", names[k - 1], nullptr);
  const int32_t from[] = {1, 2, 3, 4, 0}, to[] = {1, 2, 3, 4, 0};
  const ColorantRemap remap{from, to};
  // The XFILE trace is the external-object handler's from the start of its job.
  int32_t xfile = kODLQUORPDF_XFILE;
  b->Option("DEBUG", &xfile, kVURO_Integer);
  b->ExternalHandler().Start(true, true, true, 0);
  int32_t mode = 4;
  ASSERT_EQ(IO_set_load_option("QUOR_OBJ_MODE", kIO_Integer, &mode), 0);
  IO_set_ink_map_hook(reinterpret_cast<void*>(&GoldForMagenta));
  KernelMessages messages;
  testing::internal::CaptureStdout();
  const int32_t answer = b->ExternalHandler().ObjectExternal(placed.c_str(), 1, 1, &remap);
  const std::string out = testing::internal::GetCapturedStdout();
  IO_set_ink_map_hook(nullptr);
  mode = 0;
  IO_set_load_option("QUOR_OBJ_MODE", kIO_Integer, &mode);
  int32_t none = 0;
  b->Option("DEBUG", &none, kVURO_Integer);
  ASSERT_EQ(answer, -1);
  EXPECT_TRUE(out.find("XLIBDEF") != std::string::npos || messages.Has("XLIBDEF")) << out;
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  std::vector<OBJ*> refs;
  Refs(DOC_get_current_page(KRN_current_document()), refs);
  ASSERT_EQ(refs.size(), 1u);
  OBJ* def = REFOBJ_of(refs[0])->definition;
  ASSERT_NE(def, nullptr);
  ASSERT_NE(LIBDEF_of(def)->contents, nullptr);
  XLIB* x = XLIB_of(LIBDEF_of(def)->contents);
  ASSERT_NE(x->db_map, nullptr);
  int gold = 0, magenta = 0;
  for (int32_t i = 0; i < x->ink_count; ++i) {
    if (!x->db_map[i]) continue;
    const char *book = nullptr, *name = nullptr;
    INK_get_names(x->db_map[i], &book, &name);
    gold += name && std::string(name) == "Gold";
    magenta += INK_process_index(x->db_map[i], 0) == 2;
  }
  EXPECT_EQ(gold, 1);
  EXPECT_EQ(magenta, 0);
}

namespace {

std::string& PrintedText() {
  static std::string text;
  return text;
}
int KeepPrinted(const char* text) {
  PrintedText() += text ? text : "";
  return 1;
}

}  // namespace

// A reference that gives only the physical page takes the page's number from the file's page
// table; a physical page the file does not have is warned about and places the file's page 0.
TEST_F(OdlQuorPdfExternal, APhysicalPageIsTranslatedThroughThePageTable) {
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  const std::string placed = Path("pages.grs");
  ASSERT_EQ(GRS_write_file(placed.c_str(), nullptr), 1);
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  PrintedText().clear();
  const msg_callback_fn previous = msg_set_callback(&KeepPrinted);
  EXPECT_EQ(b->ExternalHandler().ObjectExternal(placed.c_str(), 0, 1, nullptr), -1);
  const std::string afterFirst = PrintedText();
  EXPECT_EQ(b->ExternalHandler().ObjectExternal(placed.c_str(), 0, 5, nullptr), -1);
  const std::string afterSecond = PrintedText();
  msg_set_callback(previous);
  EXPECT_EQ(afterFirst.find("WARNING : INVALID PAGENUMBER"), std::string::npos) << afterFirst;
  EXPECT_NE(afterSecond.find("WARNING : INVALID PAGENUMBER\n"), std::string::npos) << afterSecond;
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  std::vector<OBJ*> refs;
  Refs(DOC_get_current_page(KRN_current_document()), refs);
  ASSERT_EQ(refs.size(), 2u);
  // The one page of the file, by its number and as page 0, is one definition.
  EXPECT_EQ(REFOBJ_of(refs[0])->definition, REFOBJ_of(refs[1])->definition);
  const XLIB* x = reinterpret_cast<const XLIB*>(LIBDEF_of(REFOBJ_of(refs[0])->definition)->contents);
  ASSERT_NE(x, nullptr);
  ASSERT_GE(x->page_count, 1);
  EXPECT_EQ(x->page, x->page_numbers[0]);
}
