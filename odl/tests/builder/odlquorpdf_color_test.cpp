// Colour spaces and colorants of the document builder: colorant indices, the colour spaces of
// graphics-state levels, None and Registration colorants and the paint of a colour slot, driven
// through the stream's operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "builder_test_support.h"
#include "document/grswrite.h"
#include "document/iotools.h"
#include "document/settings.h"
#include "model/cmbobj.h"
#include "model/cntobj.h"
#include "model/ctobj.h"
#include "model/ink.h"
#include "model/inkdb.h"
#include "model/xlib.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/superclass.h"
#include "odl/odl_keys.h"
#include "odlquorpdf_curvenames.h"
#include "odlquorpdf_proc.h"
#include "odlquorpdf_utils.h"
#include "pdfdict.h"
#include "builder_kernel_test.h"
#include "tests/kernel_test_util.h"
#include "tools/ptb.h"
#include "tools/solid.h"

namespace {

// A filled triangle of one plain line-art object, through any component of the stream.
void FillTriangle(ODL_TBase* c, double x, double y, double w, double h) {
  LineartHints hints{};
  hints.reuse = ODL_REUSE_NEVER;
  c->ObjectLineart(0, 0, 0, &hints);
  c->Moveto(x, y);
  c->Lineto(x + w, y);
  c->Lineto(x + w, y + h);
  c->ClosePath();
  c->Render(2);
}

class OdlQuorPdfColor : public BuilderKernelTest {
 protected:
  OdlQuorPdfColor() : BuilderKernelTest("odlquorpdf-color") {}
  void SetUp() override {
    BuilderKernelTest::SetUp();
    job = StartBuilderJob(1, true);
    b = job->builder;
  }
  void TearDown() override {
    EndBuilderJob(job);
    BuilderKernelTest::TearDown();
  }
  void Color(std::vector<int32_t> colorants, std::vector<double> values) {
    colorants.push_back(0);
    b->SetColor(1, colorants.data(), values.data());
  }
  // A filled triangle; the page's objects after the page ends.
  std::vector<OBJ*> FillAndEnd() {
    FillTriangle(b, 0, 0, 10, 10);
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    std::vector<OBJ*> objects;
    OBJ* page = DOC_get_current_page(KRN_current_document());
    for (OBJ* o = page && page->first_child ? page->first_child->first_child : nullptr; o; o = o->next)
      objects.push_back(o);
    return objects;
  }
  static PAINT* SolidOf(OBJ* o) {
    ATTR* a = OBJ_find_attribute(o, &ATTR_is_fillpaint);
    return a ? PAI_handle_solid(reinterpret_cast<FILLPAINT*>(a)->ref.paint) : nullptr;
  }
  ODLQUORPDF_Job* job = nullptr;
  ODL_TQUORPDF* b = nullptr;
};

}  // namespace

TEST_F(OdlQuorPdfColor, ColorantIndices) {
  KernelMessages messages;
  b->DefColorant(255, "process", "Cyan", nullptr);
  EXPECT_FALSE(messages.Has("Too many colorants"));
  b->DefColorant(256, "process", "Cyan", nullptr);
  EXPECT_TRUE(messages.Has("Too many colorants"));
  EXPECT_EQ(b->ColorState().Current().count, 256);

  // Index 3 first: the count is 4; index 2 has no ink (no warning), index 4 is beyond the count.
  ODLQUORPDF_ColorState& s = b->ColorState();
  b->DefColorant(3, "process", "Magenta", nullptr);
  INK* magenta = s.ColorantInk(3);
  ASSERT_NE(magenta, nullptr);
  EXPECT_EQ(magenta->name[0], 'M');  // process inks are named by their first letter
  b->DefColorant(3, "process", "Magenta", nullptr);
  EXPECT_EQ(s.ColorantInk(3), magenta);  // the same colorant again keeps its ink
  EXPECT_EQ(s.ColorantInk(2), nullptr);
  EXPECT_FALSE(messages.Has("Reading un-initialized colorant"));
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// A halftone for a colorant below the colorant count that has no ink changes nothing and says
// nothing; one beyond the count warns.
TEST_F(OdlQuorPdfColor, HalftonesOfColorantsWithoutInkOrBeyondTheCount) {
  KernelMessages messages;
  b->DefColorant(3, "process", "Magenta", nullptr);
  const uint32_t h = b->GblDefScreen("Round", 150, 15, nullptr);
  b->DefHalftone(2, h);
  EXPECT_FALSE(messages.Has("Reading un-initialized colorant"));
  EXPECT_EQ(b->ColorState().ColorantInk(2), nullptr);
  b->DefHalftone(4, h);
  EXPECT_EQ(messages.Count("Reading un-initialized colorant"), 1);
  b->DefHalftone(3, h);
  ASSERT_NE(b->ColorState().ColorantInk(3), nullptr);
  EXPECT_DOUBLE_EQ(b->ColorState().ColorantInk(3)->lineature, 150);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

TEST_F(OdlQuorPdfColor, ColorSpacesOfSaveLevels) {
  ODLQUORPDF_ColorState& s = b->ColorState();
  b->DefColorant(1, "process", "Cyan", nullptr);
  INK* cyan = s.ColorantInk(1);
  b->GstateSave();
  EXPECT_EQ(s.ColorantInk(1), cyan);  // shared until a colorant is defined
  b->DefColorant(1, "process", "Yellow", nullptr);
  EXPECT_EQ(s.ColorantInk(1)->name[0], 'Y');
  b->GstateRestore();
  EXPECT_EQ(s.ColorantInk(1), cyan);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

TEST_F(OdlQuorPdfColor, SlotPaintsSavedAndLoaded) {
  b->DefColorant(1, "process", "Cyan", nullptr);
  b->DefColorant(2, "process", "Black", nullptr);
  Color({1, 2}, {50, 100});
  const std::vector<OBJ*> o = FillAndEnd();
  ASSERT_EQ(o.size(), 1u);
  PAINT* solid = SolidOf(o[0]);
  ASSERT_NE(solid, nullptr);
  ASSERT_EQ(SOLID_ink_count(solid), 2);
  double cyan = -1;
  for (int i = 0; i < 2; ++i)
    if (SOLID_entry(solid, i)->ink->name[0] == 'C') cyan = SOLID_entry(solid, i)->tint;
  EXPECT_NEAR(cyan, 0.5, 1e-9);
  // Inks of the paints are document inks, and the document loads again with its paint.
  EXPECT_TRUE(SOLID_entry(solid, 0)->ink->state & INK_REGISTERED);
  const std::string file = Path("color.grs");
  ASSERT_EQ(GRS_write_file(file.c_str(), nullptr), 1);
  ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1);
  OBJ* layer = DOC_get_current_page(KRN_current_document())->first_child;
  ASSERT_NE(layer, nullptr);
  ASSERT_NE(layer->first_child, nullptr);
  PAINT* loaded = SolidOf(layer->first_child);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(SOLID_ink_count(loaded), 2);
}

// The last colour slot (64) with the most colorants a colour holds (128): one ink each; slots
// outside 1 to 64 give no colour.
TEST_F(OdlQuorPdfColor, LastSlotWithTheMostColorants) {
  std::vector<int32_t> colorants;
  std::vector<double> tints;
  for (int32_t i = 1; i <= 128; ++i) {
    const std::string name = "Spot " + std::to_string(i);
    b->DefColorant(i, "normal", name.c_str(), nullptr);
    colorants.push_back(i);
    tints.push_back(i % 100);
  }
  colorants.push_back(0);
  b->SetColor(64, colorants.data(), tints.data());
  PAINT_HANDLE* h = b->ColorState().SlotPaint(64);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(SOLID_ink_count(h->paint), 128);
  for (int i = 0; i < 128; ++i) {
    const SOLID_ENTRY* e = SOLID_entry(h->paint, i);
    EXPECT_NEAR(e->tint, ((std::atoi(e->ink->name + 5)) % 100) / 100.0, 1e-9) << e->ink->name;
  }
  PAI_handle_delete(&h);
  EXPECT_EQ(b->ColorState().SlotPaint(65), nullptr);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// A fill of a technical ink knocks nothing out: opaque, overprinting, in the normal blend; a
// fill of a normal ink keeps its blend and opacity.
TEST_F(OdlQuorPdfColor, TechnicalInksOverprint) {
  // The kernel's technical knock-out fix (its setting's form that IO_get_technical_separations
  // answers 1 for).
  IO_set_technical_separations(0);
  ASSERT_EQ(IO_get_technical_separations(), 1);
  ASSERT_EQ(IO_begin_load_document(Path("technical.pdf").c_str()), 1);
  b->DefColorant(1, "normal", "Cutter", nullptr);
  b->DefColorant(2, "normal", "Gold", nullptr);
  INK_set_type(b->ColorState().ColorantInk(1), INK_TYPE_TECHNICAL);
  b->OverPrint(0);
  b->BlendMode(1);
  b->ConstantAlpha(0.5);
  Color({1}, {100});
  FillTriangle(b, 0, 0, 10, 10);
  Color({2}, {100});
  const std::vector<OBJ*> o = FillAndEnd();
  ASSERT_EQ(o.size(), 2u);
  for (OBJ* object : o) {
    const PAINTREF& ref = reinterpret_cast<FILLPAINT*>(OBJ_find_attribute(object, &ATTR_is_fillpaint))->ref;
    const bool technical = SOLID_entry(SolidOf(object), 0)->ink->type == INK_TYPE_TECHNICAL;
    EXPECT_EQ(ref.flags & PAINTREF_BLEND_MASK, technical ? 0u : 2u);
    EXPECT_EQ((ref.flags & PAINTREF_OVERPRINT) != 0, technical);
    EXPECT_FLOAT_EQ(ref.opacity, technical ? 1.0f : 0.5f);
  }
  EXPECT_EQ(ODLQUORPDF_FixTechnicalOverprint(nullptr), 0);
  // The load counted one correction (which it reports at its end).
  EXPECT_EQ(IO_knockout_corrections(), 1);
  IO_load_document(1);
  IO_set_technical_separations(1);
}

// The paint callbacks of images and glyphs: objects take the current colour, an image without
// a definition the empty paint, glyph groups a paint on every child.
TEST_F(OdlQuorPdfColor, PaintCallbacks) {
  b->DefColorant(1, "process", "Cyan", nullptr);
  Color({1}, {40});
  OBJ* shape = CNTOBJ_new_rectangle(0, 0, 5, 5);
  EXPECT_EQ(b->PaintObject(shape), 1);
  ASSERT_NE(SolidOf(shape), nullptr);
  EXPECT_EQ(SOLID_ink_count(SolidOf(shape)), 1);
  EXPECT_NEAR(SOLID_entry(SolidOf(shape), 0)->tint, 0.4, 1e-9);
  OBJ* image = CTOBJ_new_empty();
  EXPECT_EQ(b->PaintObject(image), 1);
  ASSERT_NE(SolidOf(image), nullptr);
  EXPECT_EQ(SOLID_ink_count(SolidOf(image)), 0);
  OBJ* empty = CNTOBJ_new_rectangle(0, 0, 5, 5);
  b->PaintEmpty(empty);
  ASSERT_NE(SolidOf(empty), nullptr);
  EXPECT_EQ(SOLID_ink_count(SolidOf(empty)), 0);
  OBJ_delete(&shape);
  OBJ_delete(&image);
  OBJ_delete(&empty);
  // Glyphs: each child of the group painted; the group goes into the page.
  OBJ* glyphs = COMBI_new();
  OBJ_insert_last(glyphs, CNTOBJ_new_rectangle(0, 0, 1, 1));
  OBJ_insert_last(glyphs, CNTOBJ_new_rectangle(2, 0, 1, 1));
  b->PaintGlyphs(glyphs);
  for (OBJ* c = glyphs->first_child; c; c = c->next) EXPECT_NE(SolidOf(c), nullptr);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  OBJ* page = DOC_get_current_page(KRN_current_document());
  ASSERT_TRUE(page && page->first_child);
  EXPECT_EQ(OBJ_child_count(page->first_child), 1);
}

TEST_F(OdlQuorPdfColor, NoneAndRegistration) {
  KernelMessages messages;
  // The colorants of a page go with the page's graphics-state level.
  const auto define = [this] {
    b->DefColorant(1, "$technical", "None", nullptr);
    b->DefColorant(2, "$special", "Registration", nullptr);
  };
  define();
  Color({1}, {100});
  // A colour of None alone paints nothing: the fill is dropped.
  EXPECT_TRUE(FillAndEnd().empty());
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  define();
  Color({2, 4}, {100, 100});
  PAINT_HANDLE* registration = b->ColorState().SlotPaint(1);
  EXPECT_TRUE(messages.Has("Reading un-initialized colorant"));
  ASSERT_NE(registration, nullptr);
  ASSERT_EQ(SOLID_ink_count(PAI_handle_solid(registration)), 1);
  EXPECT_STREQ(SOLID_entry(PAI_handle_solid(registration), 0)->ink->name, "Registration");
  PAI_handle_delete(&registration);
  const std::vector<OBJ*> o = FillAndEnd();
  ASSERT_EQ(o.size(), 1u);
  EXPECT_NE(SolidOf(o[0]), nullptr);
  // With overprint a None colour is an empty paint.
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  define();
  b->OverPrint(1);
  Color({1}, {100});
  const std::vector<OBJ*> e = FillAndEnd();
  ASSERT_EQ(e.size(), 1u);
  ASSERT_NE(SolidOf(e[0]), nullptr);
  EXPECT_EQ(SOLID_ink_count(SolidOf(e[0])), 0);
}

TEST_F(OdlQuorPdfColor, Simulations) {
  KernelMessages messages;
  const char* const names[] = {"Cyan", "Magenta", "Yellow", "Black", nullptr};
  const auto simulate = [&](int32_t index, double c) {
    const double values[4] = {c, 20, 0, 10};
    b->DefColorantSimulation(index, "process", names, values);
  };
  b->DefColorant(1, "Spots", "Orange", nullptr);
  b->DefColorant(2, "Spots", "Orange", nullptr);
  b->DefColorant(3, "Spots", "Orange", nullptr);
  simulate(1, 50);
  INK* orange = b->ColorState().ColorantInk(1);
  ASSERT_NE(orange, nullptr);
  EXPECT_TRUE(orange->colour_flags & INK_CMYK_VALID);
  EXPECT_NEAR(orange->cmyk[0], 0.5, 1e-6);
  EXPECT_NEAR(orange->cmyk[3], 0.1, 1e-6);
  ASSERT_EQ(b->ColorState().Simulations().size(), 1u);
  simulate(2, 50.05);  // within 0.001: no warning
  EXPECT_FALSE(messages.Has("Different ColorantSimulations detected for Orange"));
  simulate(3, 50.2);
  simulate(3, 50.2);
  EXPECT_EQ(messages.Count("Different ColorantSimulations detected for Orange"), 1);
  // The remembered simulation wins.
  EXPECT_NEAR(b->ColorState().ColorantInk(3)->cmyk[0], 0.5, 1e-6);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// A colorant that resolves to an ink the document has already gives it its CMYK alternate
// when it has none, and its curve: a different curve replaces the document's with a warning,
// a colorant without curve leaves it as it is.
TEST_F(OdlQuorPdfColor, ResolvedColorantsCarryTheirAlternateAndCurve) {
  KernelMessages messages;
  INK* doc = IO_register_ink(INK_create_by_book_name("Spots", "Orange"));
  ASSERT_NE(doc, nullptr);
  ASSERT_FALSE(doc->colour_flags & INK_CMYK_VALID);
  doc->lineature = 150;
  doc->angle = 45;
  doc->dot_shape = -1;
  const int32_t curveA = ODLQUORPDF_CurveNameNumber("carried-curve-A");
  const int32_t curveB = ODLQUORPDF_CurveNameNumber("carried-curve-B");
  ASSERT_GT(curveA, 0);
  ASSERT_GT(curveB, 0);
  ASSERT_NE(curveA, curveB);
  const char* const names[] = {"Cyan", "Magenta", "Yellow", "Black", nullptr};
  const double values[4] = {10, 60, 90, 0};
  struct Case {
    int32_t index;
    const char* curve;  // none: a screen without curve
    int32_t dgc;        // the document ink's curve afterwards
    int warnings;       // the warnings so far
  };
  for (const Case& c :
       {Case{1, "carried-curve-A", curveA, 0}, Case{2, "carried-curve-B", curveB, 1}, Case{3, nullptr, curveB, 1}}) {
    b->DefColorant(c.index, "Spots", "Orange", nullptr);
    if (c.index == 1) b->DefColorantSimulation(1, "process", names, values);
    b->DefHalftone(c.index, b->GblDefScreen("Round", 150, 45, c.curve));
    EXPECT_EQ(b->ColorState().ColorantDocInk(c.index), doc) << c.index;
    EXPECT_EQ(doc->dgc, c.dgc) << c.index;
    EXPECT_EQ(messages.Count("Conflicting DGC values for colorant Orange\n"), c.warnings) << c.index;
  }
  // The alternate came from the first colorant's simulation.
  EXPECT_TRUE(doc->colour_flags & INK_CMYK_VALID);
  EXPECT_NEAR(doc->cmyk[0], 0.1, 1e-6);
  EXPECT_NEAR(doc->cmyk[1], 0.6, 1e-6);
  EXPECT_NEAR(doc->cmyk[2], 0.9, 1e-6);
  EXPECT_NEAR(doc->cmyk[3], 0, 1e-6);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// Colorants defined inside a procedure definition: Registration in a DeviceGray transparency
// group is process black; a None colorant under overprint paints an empty paint outside a soft
// mask and no paint inside one.
TEST_F(OdlQuorPdfColor, ColorantsInsideDefinitions) {
  const auto inside = [&](const char* className, const char* dict, const std::function<void()>& body) {
    VURO_Object* d = ParseDictText(dict);
    ODL_TBase* content = nullptr;
    const uint32_t id = b->GblDefProc(className, d, &content);
    ASSERT_NE(content, nullptr);
    body();
    ODL_ConsumerRelease(content);
    b->EndGblDefProc(id);
    VURO_Destruct(d);
  };
  const char* grey = "<< /BBox [0 0 5 5] /Group << /S (Transparency) /CS (DeviceGray) >> >>";
  inside("odlduoform", grey, [&] {
    b->DefColorant(1, "$special", "Registration", nullptr);
    ASSERT_NE(b->ColorState().ColorantInk(1), nullptr);
    EXPECT_EQ(INK_process_index(b->ColorState().ColorantInk(1), 0), 4);
  });
  inside("odlduoform", "<< /BBox [0 0 5 5] /Group << /S (Transparency) >> >>", [&] {
    b->DefColorant(1, "$special", "Registration", nullptr);
    ASSERT_NE(b->ColorState().ColorantInk(1), nullptr);
    EXPECT_STREQ(b->ColorState().ColorantInk(1)->name, "Registration");
  });
  b->OverPrint(1);
  b->DefColorant(2, "$technical", "None", nullptr);
  Color({2}, {100});
  PAINT_HANDLE* outside = b->ColorState().SlotPaint(1);
  EXPECT_NE(outside, nullptr);
  if (outside) PAI_handle_delete(&outside);
  inside("odlduosoftmask", grey, [&] {
    b->DefColorant(2, "$technical", "None", nullptr);
    Color({2}, {100});
    EXPECT_EQ(b->ColorState().SlotPaint(1), nullptr);
  });
  b->OverPrint(0);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// While the kernel imports into the open document, a colorant name that is not UTF-8 shows each
// run of control characters as one blank and a control character at its start as "X"; a UTF-8
// name, or any name outside an import, is kept.
TEST_F(OdlQuorPdfColor, ImportedColorantNamesLoseTheirControlCharacters) {
  struct Case {
    int32_t import;
    const char* name;
    const char* shown;
  } cases[] = {
      {1, "\x01Gold\xE9\x02\x03Leaf", "XGold\xE9 Leaf"},
      {1, "Gold\x01Leaf", "Gold\x01Leaf"},
      {0, "\x01Gold\xE9\x02Leaf", "\x01Gold\xE9\x02Leaf"},
  };
  int32_t index = 1;
  for (const Case& c : cases) {
    IO_set_kernel_import(c.import);
    b->DefColorant(index, "$spot", c.name, nullptr);
    IO_set_kernel_import(0);
    INK* ink = b->ColorState().ColorantInk(index);
    ASSERT_NE(ink, nullptr) << index;
    EXPECT_STREQ(ink->name, c.shown) << index;
    ++index;
  }
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// A colorant keeps its whole name while the ink's name holds it (255 bytes): two names that
// agree in their first 100 characters are two inks of those names. A longer name is cut at a
// whole character and ends in "~" and a hash of the whole name, so that two such names stay
// two inks, and the same name again is the same ink.
TEST_F(OdlQuorPdfColor, LongColorantNamesStayApart) {
  const std::string stem(100, 'V');
  b->DefColorant(1, "$spot", (stem + " one").c_str(), nullptr);
  b->DefColorant(2, "$spot", (stem + " two").c_str(), nullptr);
  ODLQUORPDF_ColorState& s = b->ColorState();
  ASSERT_NE(s.ColorantInk(1), nullptr);
  ASSERT_NE(s.ColorantInk(2), nullptr);
  EXPECT_EQ(std::string(s.ColorantInk(1)->name), stem + " one");
  EXPECT_EQ(std::string(s.ColorantInk(2)->name), stem + " two");
  // Past 255 bytes, in a name of two-byte characters (U+00E9).
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
  b->DefColorant(3, "$spot", (accents + "A").c_str(), nullptr);
  b->DefColorant(4, "$spot", (accents + "B").c_str(), nullptr);
  b->DefColorant(5, "$spot", (accents + "A").c_str(), nullptr);
  const std::string a = s.ColorantInk(3)->name, bName = s.ColorantInk(4)->name;
  EXPECT_LE(a.size(), 255u);
  EXPECT_NE(a, bName);
  EXPECT_EQ(std::string(s.ColorantInk(5)->name), a);
  EXPECT_EQ(a.compare(0, a.size() - 9, accents, 0, a.size() - 9), 0);  // a whole number of characters kept
  EXPECT_EQ((a.size() - 9) % 2, 0u);
  EXPECT_EQ(a[a.size() - 9], '~');
  EXPECT_EQ(ODLQUORPDF_CutUnique("short", 255), "short");
  EXPECT_EQ(ODLQUORPDF_CutUnique(nullptr, 255), "");
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

TEST_F(OdlQuorPdfColor, RegistrationAloneIsWarnedAtTheJobEnd) {
  KernelMessages messages;
  b->DefColorant(1, "$special", "Registration", nullptr);
  Color({1}, {100});
  ASSERT_EQ(FillAndEnd().size(), 1u);
  b->JobStructure(ODL_ENDJOB, nullptr, 0);
  EXPECT_TRUE(messages.Has("Document is uncolored, so registration color will have no effect"));
  ODLQUORPDF_FreeJob(job);
  job = nullptr;
}

// A stream through a whole job (its pipes in front of the builder) into the kernel document.
TEST_F(OdlQuorPdfColor, AStreamThroughAJob) {
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  b->JobStructure(ODL_ENDJOB, nullptr, 0);
  ODLQUORPDF_FreeJob(job);
  job = nullptr;
  IO_reset_job();
  ODLQUORPDF_Job* j = ODLQUORPDF_NewJob();
  const std::vector<ScriptProducer::Step> steps = {
      [](ODL_TBase* c) { c->JobStructure(ODL_BEGINJOB, nullptr, 0); },
      [](ODL_TBase* c) { c->JobStructure(ODL_BEGINPAGE, nullptr, 0); },
      [](ODL_TBase* c) {
        VURO_Object* d = ParseDictText("<< /NAME (Art) >>");
        c->JobStructure("BEGINLAYER", d, kVURO_ObjectCopy);
      },
      [](ODL_TBase* c) { c->DefColorant(1, "process", "Cyan", nullptr); },
      [](ODL_TBase* c) {
        const int32_t colorants[2] = {1, 0};
        const double values[1] = {40};
        c->SetColor(1, colorants, values);
      },
      [](ODL_TBase* c) { FillTriangle(c, 10, 10, 90, 40); },
      [](ODL_TBase* c) { c->JobStructure("ENDLAYER", nullptr, 0); },
      [](ODL_TBase* c) { c->JobStructure(ODL_ENDPAGE, nullptr, 0); },
      [](ODL_TBase* c) { c->JobStructure(ODL_ENDJOB, nullptr, 0); },
  };
  auto* producer = new ScriptProducer(ODL_ContextAddRef(j->environment), steps);
  ODL_ObjectAddRef(producer);
  EXPECT_GE(ODLQUORPDF_RunJob("stream.pdf", j, producer), 1);
  ODL_ObjectRelease(producer);
  OBJ* page = DOC_get_current_page(KRN_current_document());
  ASSERT_NE(page, nullptr);
  OBJ* layer = page->first_child;
  ASSERT_NE(layer, nullptr);
  EXPECT_STREQ(OBJ_get_name(layer), "Art");
  ASSERT_NE(layer->first_child, nullptr);
  PAINT* solid = SolidOf(layer->first_child);
  ASSERT_NE(solid, nullptr);
  ASSERT_EQ(SOLID_ink_count(solid), 1);
  EXPECT_NEAR(SOLID_entry(solid, 0)->tint, 0.4, 1e-9);
  const std::string file = Path("stream.grs");
  ASSERT_EQ(GRS_write_file(file.c_str(), nullptr), 1);
  ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1);
  layer = DOC_get_current_page(KRN_current_document())->first_child;
  ASSERT_NE(layer, nullptr);
  EXPECT_STREQ(OBJ_get_name(layer), "Art");
  ASSERT_NE(layer->first_child, nullptr);
  ASSERT_NE(SolidOf(layer->first_child), nullptr);
  EXPECT_EQ(SOLID_ink_count(SolidOf(layer->first_child)), 1);
  ODLQUORPDF_FreeJob(j);
}

TEST_F(OdlQuorPdfColor, ColourTraces) {
  int32_t gstate = kODLQUORPDF_GSTATE;
  b->Option("DEBUG", &gstate, kVURO_Integer);
  testing::internal::CaptureStdout();
  b->DefColorant(1, "process", "Cyan", nullptr);
  Color({1}, {49.6});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("defcolorant 1 : process Cyan\n"), std::string::npos) << out;
  EXPECT_NE(out.find("setcolor [1] :  1=50% \n"), std::string::npos) << out;
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

TEST_F(OdlQuorPdfColor, InksTakeTheirScreens) {
  b->DefColorant(1, "process", "Cyan", nullptr);
  const uint32_t h150 = b->GblDefScreen("Round", 150, 45, nullptr);
  const uint32_t h120 = b->GblDefScreen("Round", 120, 15, nullptr);
  b->DefHalftone(1, h150);
  INK* ink = b->ColorState().ColorantInk(1);
  ASSERT_NE(ink, nullptr);
  EXPECT_DOUBLE_EQ(ink->lineature, 150);
  EXPECT_DOUBLE_EQ(ink->angle, 45);
  EXPECT_TRUE(b->ColorState().Current().slots[1].halftoneValid);
  // Once a document ink, another screen gives the colorant an ink of its own.
  INK* doc = b->ColorState().ColorantDocInk(1);
  ASSERT_NE(doc, nullptr);
  const double docFrequency = doc->lineature;
  b->DefHalftone(1, h120);
  INK* own = b->ColorState().ColorantInk(1);
  ASSERT_NE(own, doc);
  EXPECT_DOUBLE_EQ(own->lineature, 120);
  EXPECT_DOUBLE_EQ(doc->lineature, docFrequency);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// A screen of a named dot shape gives the colorant's ink that shape, and the document ink it
// becomes keeps it; a name the table does not hold leaves the ink's shape as it was.
TEST_F(OdlQuorPdfColor, NamedDotShapesReachTheInks) {
  b->DefColorant(1, "$spot", "Gold", nullptr);
  b->DefColorant(2, "$spot", "Silver", nullptr);
  INK* silver = b->ColorState().ColorantInk(2);
  ASSERT_NE(silver, nullptr);
  const int32_t before = silver->dot_shape;
  b->DefHalftone(1, b->GblDefScreen("E", 133, 45, nullptr));
  b->DefHalftone(2, b->GblDefScreen("NoSuchShape", 133, 45, nullptr));
  EXPECT_EQ(b->ColorState().ColorantInk(1)->dot_shape, 4);
  EXPECT_EQ(silver->dot_shape, before);
  INK* doc = b->ColorState().ColorantDocInk(1);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->dot_shape, 4);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// An ink without screen takes the default screen of its process colour (spot inks the Default
// screen) when its colorant joins the document; an ink with a screen keeps it.
TEST_F(OdlQuorPdfColor, DefaultScreensOfInks) {
  b->Option("DEFAULTSCREEN", ParseDictText("<< /Cyan [15 150] /Default [45 120] >>"), kVURO_ObjectCopy);
  b->DefColorant(1, "process", "Cyan", nullptr);
  b->DefColorant(2, "process", "Magenta", nullptr);
  b->DefColorant(3, "$spot", "Gold", nullptr);
  Color({1, 2, 3}, {100, 100, 100});
  const std::vector<OBJ*> o = FillAndEnd();
  ASSERT_EQ(o.size(), 1u);
  PAINT* solid = SolidOf(o[0]);
  ASSERT_NE(solid, nullptr);
  INK* cyan = nullptr;
  INK* magenta = nullptr;
  INK* gold = nullptr;
  for (int i = 0; i < SOLID_ink_count(solid); ++i) {
    INK* ink = SOLID_entry(solid, i)->ink;
    if (INK_process_index(ink, 0) == 1) cyan = ink;
    if (INK_process_index(ink, 0) == 2) magenta = ink;
    if (std::strcmp(ink->name, "Gold") == 0) gold = ink;
  }
  ASSERT_TRUE(cyan && magenta && gold) << SOLID_ink_count(solid);
  EXPECT_DOUBLE_EQ(cyan->lineature, 150);
  EXPECT_DOUBLE_EQ(cyan->angle, 15);
  // Magenta has no default screen of its own: it keeps what it has or the screen of the
  // document's equal ink, never the Cyan screen.
  EXPECT_NE(magenta->lineature, 150);
  EXPECT_DOUBLE_EQ(gold->lineature, 120);
  EXPECT_DOUBLE_EQ(gold->angle, 45);
}

// A screen of frequency 0 is a screen: only an ink without one (frequency below 0) takes the
// default screen.
TEST_F(OdlQuorPdfColor, DefaultScreenOnlyForInksWithoutScreen) {
  b->Option("DEFAULTSCREEN", ParseDictText("<< /Default [45 120] >>"), kVURO_ObjectCopy);
  struct Case {
    const char* name;
    double lineature, angle;
    double wantLineature, wantAngle;
  };
  const Case cases[] = {
      {"Unscreened Ruby", -1, 0, 120, 45},
      {"Zero Ruling Jade", 0, 30, 0, 30},
      {"Screened Opal", 85, 75, 85, 75},
  };
  for (const Case& c : cases) {
    INK* ink = INK_create(nullptr, c.name);
    ASSERT_NE(ink, nullptr);
    ink->lineature = c.lineature;
    ink->angle = c.angle;
    b->Procedures().AssignDefaultScreen(ink);
    EXPECT_DOUBLE_EQ(ink->lineature, c.wantLineature) << c.name;
    EXPECT_DOUBLE_EQ(ink->angle, c.wantAngle) << c.name;
    INK_free(&ink);
  }
}

// Paints of discarded objects: at the end of the job the collected paints of the paint table
// that no kept object references lose their used mark; the one a kept object uses keeps it.
TEST_F(OdlQuorPdfColor, CollectedPaintsReleasedAtTheEnd) {
  INK* gold = IO_register_ink(INK_create(nullptr, "Gold"));
  INK* blue = IO_register_ink(INK_create(nullptr, "Blue"));
  const auto palette = [](INK* ink) {
    PAINT* solid = SOLID_new();
    SOLID_add_ink(solid, ink, 0.5);
    return IO_register_palette_paint(PAI_handle_new(solid));
  };
  PAINT_HANDLE* kept = palette(gold);
  PAINT_HANDLE* dropped = palette(blue);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(dropped, nullptr);
  ASSERT_NE(kept->paint, dropped->paint);
  PAI_mark_used(kept);
  PAI_mark_used(dropped);
  // The kept object, in the document's page.
  OBJ* shape = CNTOBJ_new_rectangle(0, 0, 10, 10);
  OBJ_append_attribute(shape, FILLPAINT_new_with(PTB_own_handle(kept)));
  OBJ_insert_last(DOC_get_current_page(KRN_current_document()), shape);
  ODLQUORPDF_CollectUnusedPaints(b, shape);
  EXPECT_FALSE(b->ColorState().CollectedPaints().empty());
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  EndBuilderJob(job);
  EXPECT_TRUE(kept->paint->flags & PAI_USED);
  EXPECT_FALSE(dropped->paint->flags & PAI_USED);
  // The usage recomputed: the ink no object uses is kept in use as the used one is; neither
  // becomes a registration ink, which the document's registration clean-up would merge away.
  EXPECT_TRUE(INK_is_in_use(blue));
  EXPECT_TRUE(INK_is_in_use(gold));
  EXPECT_FALSE(blue->state & INK_KEPT);
  EXPECT_FALSE(gold->state & INK_KEPT);
  DOC_normalise_registration();
  EXPECT_EQ(INKDB_find_active(blue), blue);
  EXPECT_STREQ(blue->name, "Blue");
}
