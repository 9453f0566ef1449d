// The document settings of the document builder: palettes of solid, vignette and registration
// paints by index, the inks' CMYK alternates, the document's origin, reference points and CT
// resolution, the markup layers and notes of a page and the output intent, sent as job
// information.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include "containers/sgenlist.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "geometry/note.h"
#include "geometry/vigpro.h"
#include "model/ink.h"
#include "model/layer.h"
#include "model/pagobj.h"
#include "model/paint.h"
#include "model/quor_docobj.h"
#include "model/superclass.h"
#include "model/vigpai.h"
#include "model/xlib.h"
#include "odl/odl_keys.h"
#include "odlquorpdf_page.h"
#include "odlquorpdf_utils.h"
#include "pdfdict.h"
#include "tests/kernel_test_util.h"
#include "tools/solid.h"

namespace {

class OdlQuorPdfSettings : public BuilderKernelTest {
 protected:
  OdlQuorPdfSettings() : BuilderKernelTest("odlquorpdf-settings") {}
  void SetUp() override {
    BuilderKernelTest::SetUp();
    job = StartBuilderJob();
    b = job->builder;
    // The metadata's inks that the palettes index: 1 cyan, 2 a spot ink.
    cyan = IO_register_ink(INK_create_process("Cyan"));
    spot = IO_register_ink(INK_create(nullptr, "Gold"));
    b->Palettes().inkList = {nullptr, cyan, spot};
  }
  void TearDown() override {
    b->JobStructure(ODL_ENDJOB, nullptr, 0);
    ODLQUORPDF_FreeJob(job);
    BuilderKernelTest::TearDown();
  }
  // JobInfo "DOCUMENTSETTINGS" in text form, handed over as the stream hands it (freed by the
  // builder).
  void Settings(const char* text) { b->JobInfo("DOCUMENTSETTINGS", strdup(text), kVURO_PtrCopy); }
  ODLQUORPDF_Job* job = nullptr;
  ODL_TQUORPDF* b = nullptr;
  INK* cyan = nullptr;
  INK* spot = nullptr;
};

}  // namespace

// With the META trace the settings dictionary itself is printed, not only its key.
TEST_F(OdlQuorPdfSettings, MetaTracePrintsTheDictionary) {
  const int32_t meta = kODLQUORPDF_META;
  b->Option("DEBUG", &meta, kVURO_Integer);
  testing::internal::CaptureStdout();
  Settings("<< /Marker (Tracked) /Count 7 >>");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("DOCUMENTSETTINGS"), std::string::npos) << out;
  EXPECT_NE(out.find("Marker"), std::string::npos) << out;
  EXPECT_NE(out.find("Tracked"), std::string::npos) << out;
  EXPECT_NE(out.find("Count"), std::string::npos) << out;
}

// Only a text block handed over (8) and a dictionary handed over (6) are document settings;
// lent texts and lent dictionaries are not read.
TEST_F(OdlQuorPdfSettings, OnlyHandedOverTextOrDictionaryIsRead) {
  const char* text = "<< /Marker (Lent) >>";
  b->JobInfo("DOCUMENTSETTINGS", const_cast<char*>(text), kVURO_String);
  EXPECT_EQ(b->Palettes().privateDict, nullptr);
  b->JobInfo("DOCUMENTSETTINGS", const_cast<char*>(text), kVURO_StringCopy);
  EXPECT_EQ(b->Palettes().privateDict, nullptr);
  VURO_Object* lent = ParseDictText(text);
  ASSERT_NE(lent, nullptr);
  b->JobInfo("DOCUMENTSETTINGS", lent, kVURO_Object);
  EXPECT_EQ(b->Palettes().privateDict, nullptr);
  VURO_Destruct(lent);
  Settings("<< /Marker (Given) >>");
  ASSERT_NE(b->Palettes().privateDict, nullptr);
  EXPECT_STREQ(DictAccess(b->Palettes().privateDict, false).GetString("Marker", ""), "Given");
  b->JobInfo("DOCUMENTSETTINGS", ParseDictText("<< /Marker (Dictionary) >>"), kVURO_ObjectCopy);
  ASSERT_NE(b->Palettes().privateDict, nullptr);
  EXPECT_STREQ(DictAccess(b->Palettes().privateDict, false).GetString("Marker", ""), "Dictionary");
}

TEST_F(OdlQuorPdfSettings, PalettesByIndex) {
  KernelMessages messages;
  // A palette database given as the main palette itself: solid, unknown kind, registration,
  // vignette.
  Settings(
      "<< /PDB [ [0 [[1 0.12345] [2 1] [7 1]] (Tint) ] [5 [] (Odd)] [0 [[1 1]] (Reg) (#REG=0.5)]"
      " [1 [2 [[0 [[1 1]]] [0 [[2 0.5]]]] [[2 0.4 0.3]]] (Ramp)] ] >>");
  EXPECT_EQ(b->Palettes().paintCount, 4);
  PAINT_HANDLE* tint = ODLQUORPDF_FindPaint(b, 1);
  ASSERT_NE(tint, nullptr);
  PAINT* solid = PAI_handle_solid(tint);
  ASSERT_NE(solid, nullptr);
  // 0.12345 to 4 decimals and then to 3, each of the value the double holds.
  EXPECT_DOUBLE_EQ(SOLID_tint_of(solid, cyan), 0.123);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(solid, spot), 1);
  EXPECT_EQ(SOLID_ink_count(solid), 2);  // ink 7 is unknown
  EXPECT_STREQ(solid->name, "Tint");

  EXPECT_FALSE(messages.Has("Unregistered Paint"));
  EXPECT_EQ(ODLQUORPDF_FindPaint(b, 2), nullptr);
  EXPECT_TRUE(messages.Has("Unregistered Paint"));

  PAINT* reg = PAI_handle_solid(ODLQUORPDF_FindPaint(b, 3));
  ASSERT_NE(reg, nullptr);
  EXPECT_TRUE(SOLID_of(reg)->registration);
  ASSERT_EQ(SOLID_ink_count(reg), 1);
  EXPECT_STREQ(SOLID_entry(reg, 0)->ink->name, "Registration");
  EXPECT_DOUBLE_EQ(SOLID_entry(reg, 0)->tint, 0.5);

  PAINT* ramp = PAI_handle_vignette(ODLQUORPDF_FindPaint(b, 4));
  ASSERT_NE(ramp, nullptr);
  ASSERT_EQ(VIGPAI_stop_count(ramp), 2);
  const VIGPRO* profile = VIGPAI_of(ramp)->profile;
  EXPECT_EQ(profile->kind, 2);
  ASSERT_EQ(VIGPRO_stop_count(profile), 2);
  EXPECT_DOUBLE_EQ(VIGPRO_stop(profile, 1), 0.4);
  // Every stop holds every ink.
  EXPECT_TRUE(SOLID_has_ink(VIGPAI_stop_solid(ramp, 0), spot));
  EXPECT_DOUBLE_EQ(SOLID_tint_of(VIGPAI_stop_solid(ramp, 0), spot), 0);
  EXPECT_TRUE(SOLID_has_ink(VIGPAI_stop_solid(ramp, 1), cyan));

  // The ramp's stops carry no values.
  EXPECT_EQ(VIGPAI_stop_value(ramp, 0, nullptr), 0);

  // A palette database of class Dict: the auxiliary palette counts on after the main one.
  // The kernel's palette kind is the reading's for its duration only.
  IO_set_palette_kind(2);
  Settings("<< /PDB << /Version 1 /MainPalet [[0 [[1 1]] (A)]] /AuxPalet [[0 [[2 1]] (B)]] >> >>");
  EXPECT_EQ(IO_get_palette_kind(), 2);
  IO_set_palette_kind(1);
  EXPECT_EQ(b->Palettes().paintCount, 2);
  EXPECT_DOUBLE_EQ(SOLID_tint_of(PAI_handle_solid(ODLQUORPDF_FindPaint(b, 2)), spot), 1);
}

// The third element of a kind-2 vignette stop is the stop's value (a real, or an integer taken
// as a real); kind-3 stops carry none, and stops of another first element are skipped without
// shifting the values of the others.
TEST_F(OdlQuorPdfSettings, VignetteStopValuesAsATable) {
  struct Case {
    const char* description;
    std::vector<int> present;  // per stop: 1 with a value
    std::vector<double> values;
  };
  const Case cases[] = {
      {"[2 [[0 [[1 1]] 0.25] [0 [[2 1]] 0.75]] [[0 0.5]]]", {1, 1}, {0.25, 0.75}},
      {"[2 [[0 [[1 1]] 3] [0 [[2 1]]]] [[0 0.5]]]", {1, 0}, {3, 0}},
      {"[2 [[0 [[1 1]]] [0 [[2 0.5]] -0.5]] [[2 0.4 0.3]]]", {0, 1}, {0, -0.5}},
      {"[2 [[0 [[1 1]] (text)] [0 [[2 1]] 2]] [[0 0.5]]]", {0, 1}, {0, 2}},
      {"[2 [[0 [[1 1]] 0.1] [7 [[2 1]] 9] [0 [[2 1]] 0.9]] [[0 0.5]]]", {1, 1}, {0.1, 0.9}},
      {"[3 [[0 [[1 1]] 0.25] [0 [[2 1]] 0.75]] [0 1]]", {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Settings((std::string("<< /PDB [ [1 ") + c.description + " (Ramp)] ] >>").c_str());
    PAINT* ramp = PAI_handle_vignette(ODLQUORPDF_FindPaint(b, 1));
    ASSERT_NE(ramp, nullptr);
    ASSERT_EQ(VIGPAI_stop_count(ramp), static_cast<int>(c.present.size()));
    for (size_t i = 0; i < c.present.size(); ++i) {
      double value = -100;
      EXPECT_EQ(VIGPAI_stop_value(ramp, static_cast<int>(i), &value), c.present[i]) << i;
      if (c.present[i]) {
        EXPECT_DOUBLE_EQ(value, c.values[i]) << i;
      }
    }
    // The values stay with the palette paint's copies.
    PAINT* copy = PAI_copy(ramp);
    for (size_t i = 0; i < c.present.size(); ++i)
      EXPECT_EQ(VIGPAI_stop_value(copy, static_cast<int>(i), nullptr), c.present[i]) << i;
    PAI_delete(&copy);
  }
}

// A kind-3 vignette lists its stop positions; the profile gets one midpoint shape per gap
// between them (the kernel's profiles hold stops - 1 shapes, which joins and copies rely on),
// so a ramp of three stops has three positions and two shapes.
TEST_F(OdlQuorPdfSettings, PositionedVignetteHasOneShapePerGap) {
  Settings("<< /PDB [ [1 [3 [[0 [[1 1]]] [0 [[2 1]]] [0 [[1 0.5]]]] [0 0.3 1]] (Three)] ] >>");
  PAINT* ramp = PAI_handle_vignette(ODLQUORPDF_FindPaint(b, 1));
  ASSERT_NE(ramp, nullptr);
  const VIGPRO* profile = VIGPAI_of(ramp)->profile;
  ASSERT_EQ(VIGPAI_stop_count(ramp), 3);
  ASSERT_EQ(VIGPRO_stop_count(profile), 3);
  EXPECT_DOUBLE_EQ(VIGPRO_stop(profile, 1), 0.3);
  ASSERT_NE(profile->shapes, nullptr);
  ASSERT_EQ(profile->shapes->count, 2u);
  for (const VIGSHAPE* s = static_cast<const VIGSHAPE*>(profile->shapes->first); s; s = s->next) {
    EXPECT_EQ(s->kind, 2);
    EXPECT_DOUBLE_EQ(s->value_a, 0.5);
  }
  // Joined with itself, the profile keeps one shape per gap.
  VIGPRO* joined = VIGPRO_join(profile, 0, 0.4, profile, 0.6, 1);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(static_cast<int>(joined->shapes->count), VIGPRO_stop_count(joined) - 1);
  VIGPRO_delete(&joined);
}

TEST_F(OdlQuorPdfSettings, InkAlternatesAndDocumentSettings) {
  Settings(
      "<< /IDB [ << /NAME (Silver) /CMYK [0.3 0.3 0.3 0.3] >> << /NAME (gold) /CMYK [0 0.2 0.6 0.1] >> ]"
      " /SETTINGS << /DocumentOrigin [10 20] /CTPPMM 12.5 /ReferencePoints [[1 2] [3 4] [5 6] [7 8] [9 10]"
      " [1 2] [3 4] [5 6] [7 8] [9 10] [1 2] [3 4] [5 6] [7 8] [9 10] [1 2] [3 4] [5 6] [7 8] [9 10]"
      " [1 2] [3 4] [5 6] [7 8] [9 10] [1 2] [3 4] [5 6] [7 8] [9 10] [1 2] [3 4] [5 6] [7 8] [9 10]"
      " [1 2] [3 4] [5 6] [7 8] [9 10]] >> >>");
  EXPECT_TRUE(spot->colour_flags & INK_CMYK_VALID);  // the name compared without case
  EXPECT_FLOAT_EQ(spot->cmyk[2], 0.6f);
  EXPECT_NE(cyan->cmyk[1], 0.3f);  // entry 1 names another ink
  DOC* doc = DOC_of(KRN_current_document());
  EXPECT_DOUBLE_EQ(doc->origin_x, 10);
  EXPECT_DOUBLE_EQ(doc->origin_y, 20);
  EXPECT_DOUBLE_EQ(doc->ct_ppmm, 12.5);
  float points[2 * 64];
  EXPECT_EQ(KRN_get_reference_points(64, points), 32);
  EXPECT_FLOAT_EQ(points[2], 3);
}

// The notes of a page that ends without consolidation go with it: the next page has none.
TEST_F(OdlQuorPdfSettings, NotesOfADroppedPageDoNotReachTheNext) {
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  b->JobInfo("NOTE", ParseDictText("<< /TITLE (Dropped) /TEXT (x) /B 5 /L 6 /R 7 >>"), kVURO_ObjectCopy);
  int32_t dropped = 0;
  b->JobStructure(ODL_ENDPAGE, &dropped, kVURO_Integer);
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* page = DOC_get_current_page(KRN_current_document());
  ASSERT_NE(page, nullptr);
  const PAGE* p = reinterpret_cast<const PAGE*>(page);
  EXPECT_TRUE(!p->annotations || p->annotations->count == 0u);
}

TEST_F(OdlQuorPdfSettings, MarkupNotesAndOutputIntent) {
  Settings(
      "<< /MARKUP [ 1 [ 1 [(markup) (Guides#) [(H) 10 20 30 40] [(X) 1 2 3 4] [(V) 5 6 7 8]]"
      " 9 [(grid) (Grid) [(G) 1 1 5 5]] 1 [(3dguide) (Skipped)] ] 2 [1 [(markup) (Other)]] ] >>");
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  b->JobInfo("NOTE", ParseDictText("<< /TITLE (Check) /TEXT (Trim) /B 5 /L 6 /R 7 >>"), kVURO_ObjectCopy);
  b->JobInfo("OUTPUTINTENT", const_cast<char*>("ISO Coated v2"), kVURO_String);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* page = DOC_get_current_page(KRN_current_document());
  ASSERT_NE(page, nullptr);
  EXPECT_STREQ(DOC_of(KRN_current_document())->print_process, "ISO Coated v2");
  // The markup layer into the first layer of the page, the grid (position 9) into the page.
  std::vector<OBJ*> markup;
  for (OBJ* l = page->first_child; l; l = l->next) {
    if (OBJ_is_layer(l) && LAYER_of(l)->kind != 0) markup.push_back(l);
    for (OBJ* c = l->first_child; c; c = c->next)
      if (OBJ_is_layer(c) && LAYER_of(c)->kind != 0) markup.push_back(c);
  }
  ASSERT_EQ(markup.size(), 2u);
  OBJ* guides = LAYER_of(markup[0])->kind == 2 ? markup[0] : markup[1];
  OBJ* grid = guides == markup[0] ? markup[1] : markup[0];
  EXPECT_STREQ(guides->name, "Guides");   // the "#" removed
  EXPECT_EQ(OBJ_child_count(guides), 2);  // the X element skipped
  EXPECT_EQ(LAYER_of(grid)->kind, 1);
  EXPECT_EQ(grid->parent, page);
  // The note with the box read from T, B, L and R (T missing: 0), points measured upwards from
  // the page's bottom, placed in millimetres measured downwards from the page's top.
  PAGE* p = reinterpret_cast<PAGE*>(page);
  ASSERT_NE(p->annotations, nullptr);
  ASSERT_EQ(p->annotations->count, 1u);
  const NOTE* note = static_cast<const NOTE*>(p->annotations->first);
  EXPECT_STREQ(note->title, "Check");
  ASSERT_NE(b->PageState(), nullptr);
  const double height = b->PageState()->heightMm;
  EXPECT_GT(height, 100);
  const double mm = 25.4 / 72;
  EXPECT_NEAR(note->top, height, 1e-9);
  EXPECT_NEAR(note->bottom, height - 5 * mm, 1e-9);
  EXPECT_NEAR(note->left, 6 * mm, 1e-9);
  EXPECT_NEAR(note->right, 7 * mm, 1e-9);
  // A value of another kind than a text or null is no intent: the print process stays.
  const int32_t number = 5;
  b->JobInfo("OUTPUTINTENT", const_cast<int32_t*>(&number), kVURO_Integer);
  b->JobInfo("OUTPUTINTENT", ParseDictText("<< /X 1 >>"), kVURO_ObjectCopy);
  EXPECT_STREQ(DOC_of(KRN_current_document())->print_process, "ISO Coated v2");
  // An empty intent clears the print process; so does a null value.
  b->JobInfo("OUTPUTINTENT", const_cast<char*>(""), kVURO_String);
  EXPECT_STREQ(DOC_of(KRN_current_document())->print_process, "");
  b->JobInfo("OUTPUTINTENT", const_cast<char*>("ISO Coated v2"), kVURO_String);
  b->JobInfo("OUTPUTINTENT", nullptr, kVURO_Null);
  EXPECT_STREQ(DOC_of(KRN_current_document())->print_process, "");
  // With a current document nothing is recorded for the input file.
  EXPECT_EQ(DOC_input_output_intent_count(KRN_current_document()), 0);
}

// Without a current document (objects read for another document) the intent is the input
// file's: the main document records it under the file's name and keeps its own print process.
TEST_F(OdlQuorPdfSettings, OutputIntentWithoutACurrentDocumentIsRecordedForTheInputFile) {
  OBJ* main = KRN_main_document();
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(main, KRN_current_document());
  DOC_set_print_process(main, "Own Process");
  auto intent = [&](const char* file, const char* text, int32_t kind = kVURO_String) {
    b->SetInputPath(file);
    KRN_set_current_document(nullptr);
    b->JobInfo("OUTPUTINTENT", const_cast<char*>(text), kind);
    KRN_set_current_document(main);
  };
  intent("/in/first.pdf", "FOGRA39");
  intent("/in/second.pdf", "GRACoL 2006");
  intent("/in/second.pdf", "SWOP");  // a later intent of the same file replaces the first
  const std::string longName(300, 'x');
  intent("/in/long.pdf", longName.c_str());
  EXPECT_STREQ(DOC_of(main)->print_process, "Own Process");
  EXPECT_STREQ(DOC_get_input_output_intent(main, "/in/first.pdf"), "FOGRA39");
  EXPECT_STREQ(DOC_get_input_output_intent(main, "/in/second.pdf"), "SWOP");
  ASSERT_NE(DOC_get_input_output_intent(main, "/in/long.pdf"), nullptr);
  EXPECT_EQ(std::strlen(DOC_get_input_output_intent(main, "/in/long.pdf")), 255u);
  EXPECT_EQ(DOC_get_input_output_intent(main, "/in/other.pdf"), nullptr);
  EXPECT_EQ(DOC_input_output_intent_count(main), 3);
  // An empty intent, and a null value, remove the file's record; a value of another kind is no intent.
  intent("/in/second.pdf", "");
  EXPECT_EQ(DOC_get_input_output_intent(main, "/in/second.pdf"), nullptr);
  intent("/in/long.pdf", nullptr, kVURO_Integer);
  ASSERT_NE(DOC_get_input_output_intent(main, "/in/long.pdf"), nullptr);
  intent("/in/long.pdf", nullptr, kVURO_Null);
  EXPECT_EQ(DOC_get_input_output_intent(main, "/in/long.pdf"), nullptr);
  EXPECT_EQ(DOC_input_output_intent_count(main), 1);
  // The records belong to the job: the next job starts without them.
  b->JobStructure(ODL_ENDJOB, nullptr, 0);
  ODLQUORPDF_FreeJob(job);
  job = StartBuilderJob();
  b = job->builder;
  EXPECT_EQ(DOC_input_output_intent_count(KRN_main_document()), 0);
}

TEST_F(OdlQuorPdfSettings, ResourcesBecomeTheDocumentsTable) {
  OBJ* doc = KRN_current_document();
  Settings(
      "<< /RDB << /Count 3 /Scale 0.1 /Label (Job A) /Inner << /Depth 2 /Deep << /X 7 >> >>"
      " /List [1 2] /Count 4 >> >>");
  DICT* table = DOC_get_resources(doc);
  ASSERT_NE(table, nullptr);
  const DICT_value* count = DICT_get(table, "Count");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->type, DICT_INT);
  EXPECT_EQ(count->v.i, 4);  // a second entry of one name replaces the value
  const DICT_value* scale = DICT_get(table, "Scale");
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(scale->type, DICT_DOUBLE);
  EXPECT_EQ(scale->v.d, static_cast<double>(0.1f));  // reals in single precision
  const DICT_value* label = DICT_get(table, "Label");
  ASSERT_NE(label, nullptr);
  EXPECT_STREQ(label->v.s, "Job A");
  EXPECT_EQ(DICT_get(table, "List"), nullptr);  // an array is skipped
  DICT* inner = DICT_get_sub(table, "Inner");
  ASSERT_NE(inner, nullptr);
  DICT* deep = DICT_get_sub(inner, "Deep");
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(DICT_get(deep, "X")->v.i, 7);

  // A resource database of another class changes nothing; a new one replaces the table.
  Settings("<< /RDB [1 2] >>");
  EXPECT_EQ(DOC_get_resources(doc), table);
  Settings("<< /RDB << /Only 1 >> >>");
  ASSERT_NE(DOC_get_resources(doc), nullptr);
  EXPECT_EQ(DICT_get(DOC_get_resources(doc), "Count"), nullptr);
  DOC_set_resources(doc, nullptr);
  EXPECT_EQ(DOC_get_resources(doc), nullptr);
}
