// The pattern store: tile ranges, predefined patterns and their refusals, uncoloured content
// reduced to a kernel pattern, fills with a kernel pattern, explicit tiling (one tile as a copy,
// several as references to a form inside a clip group), the messages and the kernel error of
// wrong registry entries, and a page with patterns saved and loaded.
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "builder_kernel_test.h"
#include "builder_test_support.h"
#include "document/iooptions.h"
#include "document/grswrite.h"
#include "document/iotools.h"
#include "model/attr.h"
#include "model/cntobj.h"
#include "model/libobj.h"
#include "model/paintattr.h"
#include "model/objbox.h"
#include "model/patdef.h"
#include "model/quor_docobj.h"
#include "model/refobj.h"
#include "model/superclass.h"
#include "model/tags.h"
#include "odlquorpdf_pattern.h"
#include "odlquorpdf_utils.h"
#include "pdfdict.h"

namespace {

using Op = std::function<void(ODL_TQUORPDF*)>;

Op Rect(double x, double y, double w, double h, int32_t mode = 3) {
  return [=](ODL_TQUORPDF* b) { RenderRect(b, x, y, w, h, mode); };
}

Op ClipRect(double x, double y, double w, double h) {
  return [=](ODL_TQUORPDF* b) {
    LineartHints hints{};
    hints.reuse = ODL_REUSE_NEVER;
    b->ObjectLineart(0, 0, 0, &hints);
    b->Moveto(x, y);
    b->Lineto(x + w, y);
    b->Lineto(x + w, y + h);
    b->Lineto(x, y + h);
    b->ClosePath();
    b->NZWClip();
  };
}

// Content the split cannot take: 17 paint runs, one more than there are paint patterns. A
// pattern of it is tiled explicitly.
std::vector<Op> TiledContent(ODL_TQUORPDF* b) {
  b->DefColorant(2, "process", "Cyan", nullptr);
  std::vector<Op> ops;
  for (int i = 0; i < 17; ++i) {
    const int32_t colorant = i % 2 ? 2 : 1;
    ops.push_back([colorant](ODL_TQUORPDF* x) {
      const int32_t c[2] = {colorant, 0};
      const double v[1] = {100};
      x->SetColor(1, c, v);
    });
    ops.push_back(Rect(0.5 * i + 0.05, 1, 0.4, 0.4));
  }
  return ops;
}

uint32_t Define(ODL_TQUORPDF* b, const char* className, const char* dict, const std::vector<Op>& content) {
  VURO_Object* d = dict ? ParseDictText(dict) : nullptr;
  ODL_TBase* body = nullptr;
  const uint32_t id = b->GblDefProc(className, d, &body);
  if (body) {
    for (const Op& op : content) op(static_cast<ODL_TQUORPDF*>(body));
    ODL_ConsumerRelease(body);
  }
  if (id && b->Procedures().EntryAt(id)) b->EndGblDefProc(id);
  if (d) VURO_Destruct(d);
  return id;
}

const ODLQUORPDF_Pattern* Record(ODL_TQUORPDF* b, uint32_t id) {
  const ODLQUORPDF_ProcEntry* e = b->Procedures().EntryAt(id);
  return e && e->isPattern ? static_cast<const ODLQUORPDF_Pattern*>(e->definition) : nullptr;
}

int CountOf(OBJ* o, int (*test)(const void*)) {
  if (!o) return 0;
  int n = test(o) ? 1 : 0;
  for (OBJ* c = o->first_child; c; c = c->next) n += CountOf(c, test);
  return n;
}

void* DefinitionOf(OBJ* o) {
  ATTR* a = OBJ_find_attribute(o, &ATTR_is_fillpaint);
  return a ? reinterpret_cast<FILLPAINT*>(a)->definition : nullptr;
}

class OdlQuorPdfPattern : public BuilderPageTest {
 protected:
  OdlQuorPdfPattern() : BuilderPageTest("odlquorpdf-pattern", true) {}
  void SetUp() override {
    IO_set_kernel_import(1);
    BuilderPageTest::SetUp();
    b->OverPrint(1);
  }
  void TearDown() override {
    BuilderPageTest::TearDown();
    IO_set_kernel_import(0);
  }
  // The page's objects after it ends (the first layer's children).
  OBJ* EndPage() {
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    OBJ* page = DOC_get_current_page(KRN_current_document());
    return page ? page->first_child : nullptr;
  }
};

}  // namespace

TEST(OdlQuorPdfPatternTiles, TileRanges) {
  struct Case {
    double p0, p1;
    double step;
    int32_t first, last;
  };
  const Case cases[] = {
      {2, 8, 10, 0, 0},
      {12, 28, 10, 1, 2},
      {0, 10, 10, -1, 1},
      {2, 18, 10, 0, 1},
      {-35, -12, 10, -4, -2},
      {2, 80, 0, 0, 0},  // a zero step (XStep given as an integer) gives one index
      // Coordinates beyond any page (a pattern under a scale of 1e23), or not numbers: no tile.
      {1e30, 2e30, 10, 1, 0},
      {-2e30, -1e30, 10, 1, 0},
      {NAN, 5, 10, 1, 0},
      // A step too small to matter: the bounded range (the fill then has too many tiles to paint).
      {2, 8, 1e-30, -1000000, 1000000},
  };
  for (const Case& c : cases) {
    int32_t first = 99, last = 99;
    ODLQUORPDF_TileRange(c.p0, c.p1, 0, 10, c.step, &first, &last);
    EXPECT_EQ(first, c.first) << c.p0 << ".." << c.p1;
    EXPECT_EQ(last, c.last) << c.p0 << ".." << c.p1;
  }
}

TEST_F(OdlQuorPdfPattern, PredefinedPatternsAndRefusals) {
  KernelMessages messages;
  const uint32_t made =
      Define(b, "odlduopredefpattern",
             "<< /PredefPatternType 2 /XStep 10.0 /YStep 10.0005 /Width 1.0 /BBox [0 0 10 10] >>", {});
  ASSERT_NE(made, 0u);
  const ODLQUORPDF_Pattern* p = Record(b, made);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind, kODLQUORPDF_PatternKernel);
  ASSERT_TRUE(OBJ_is_patdef(p->definition));
  EXPECT_EQ(PATDEF_of(p->definition)->kind, 2);
  EXPECT_NEAR(p->xStep, 10 * 25.4 / 72, 1e-6);  // in device units (millimetres)
  const uint32_t refused = Define(b, "odlduopredefpattern", "<< /PredefPatternType 2 /XStep 10.0 /YStep 10.002 >>", {});
  EXPECT_EQ(Record(b, refused), nullptr);
  EXPECT_TRUE(messages.Has("anisomorifc predefined pattern"));
  // Type 5 centres the cell; an unknown type is made with kernel kind 0 after its error.
  const uint32_t centred =
      Define(b, "odlduopredefpattern", "<< /PredefPatternType 5 /XStep 4.0 /YStep 4.0 /BBox [0 0 10 20] >>", {});
  ASSERT_NE(Record(b, centred), nullptr);
  EXPECT_DOUBLE_EQ(Record(b, centred)->matrix[4], 3);
  EXPECT_DOUBLE_EQ(Record(b, centred)->matrix[5], 8);
  const uint32_t unknown = Define(b, "odlduopredefpattern", "<< /PredefPatternType 9 /XStep 4.0 /YStep 4.0 >>", {});
  EXPECT_TRUE(messages.Has("undefined pattern type"));
  ASSERT_NE(Record(b, unknown), nullptr);
  EXPECT_EQ(PATDEF_of(Record(b, unknown)->definition)->kind, 0);
  // An integer step is not read; an external uncoloured pattern and other classes are refused.
  const uint32_t integer = Define(b, "odlduopattern", "<< /XStep 10 /YStep 10.0 >>", {});
  ASSERT_NE(Record(b, integer), nullptr);
  EXPECT_EQ(Record(b, integer)->xStep, 0);
  EXPECT_EQ(Record(b, integer)->yStep, 10);
  const uint32_t external = Define(b, "odlduouncoloredpattern", "<< /External (hatch.pat) >>", {});
  EXPECT_EQ(Record(b, external), nullptr);
  ODL_TBase* body = nullptr;
  EXPECT_EQ(Record(b, b->PatternStore().DefinePattern("odlduoweirdpattern", nullptr, &body)), nullptr);
  EXPECT_TRUE(messages.Has("UNSUPPORTED PATTERN TYPE"));
  // Refusals leave no definition open.
  EXPECT_EQ(b->PatternStore().DefiningKind(), 0);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

TEST_F(OdlQuorPdfPattern, UncoloredContentReducedToAKernelPattern) {
  KernelMessages messages;
  // One filled rectangle inside a clip equal to the cell box: a kernel pattern, the clip dropped.
  const uint32_t one = Define(b, "odlduouncoloredpattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>",
                              {[](ODL_TQUORPDF* x) { x->GstateSave(); }, ClipRect(0, 0, 10, 10), Rect(2, 2, 4, 4),
                               [](ODL_TQUORPDF* x) { x->GstateRestore(); }});
  const ODLQUORPDF_Pattern* p = Record(b, one);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind, kODLQUORPDF_PatternKernel);
  ASSERT_TRUE(OBJ_is_patdef(p->definition));
  OBJ* cell = PATDEF_get_contents(p->definition);
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(OBJ_is_cntobj(cell));
  EXPECT_FALSE(OBJ_has_mask_attribute(cell));
  EXPECT_TRUE(messages.All().empty()) << messages.All().front().second;
  double h = 0, v = 0;
  PATDEF_get_steps(p->definition, &h, &v);
  EXPECT_NEAR(h, 10 * 25.4 / 72, 1e-6);
  EXPECT_NEAR(v, 10 * 25.4 / 72, 1e-6);
  // Two shapes are united into one cell of two contours; two overlapping ones into one contour
  // of their union (1 to 5 by 1 to 3 points).
  const uint32_t two = Define(b, "odlduouncoloredpattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>",
                              {Rect(1, 1, 2, 2), Rect(5, 5, 2, 2)});
  ASSERT_NE(Record(b, two), nullptr);
  ASSERT_EQ(Record(b, two)->kind, kODLQUORPDF_PatternKernel);
  OBJ* apart = PATDEF_get_contents(Record(b, two)->definition);
  ASSERT_TRUE(OBJ_is_cntobj(apart));
  EXPECT_EQ(CNTOBJ_contour_count(apart), 2);
  const uint32_t overlapping = Define(b, "odlduouncoloredpattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>",
                                      {Rect(1, 1, 2, 2), Rect(2, 1, 3, 2)});
  ASSERT_NE(Record(b, overlapping), nullptr);
  ASSERT_EQ(Record(b, overlapping)->kind, kODLQUORPDF_PatternKernel);
  OBJ* united = PATDEF_get_contents(Record(b, overlapping)->definition);
  ASSERT_TRUE(OBJ_is_cntobj(united));
  EXPECT_EQ(CNTOBJ_contour_count(united), 1);
  LWQ_FBox box{};
  BOX_get_tight_bbox(&box, united);
  constexpr double kPoint = 25.4 / 72;
  EXPECT_NEAR(box.xmax - box.xmin, 4 * kPoint, 1e-3);
  EXPECT_NEAR(box.ymax - box.ymin, 2 * kPoint, 1e-3);

  // A fill in the kernel pattern carries the definition; the page saves and loads.
  b->SetProcColor(one);
  Rect(0, 0, 50, 50)(b);
  b->SetProcColor(0);
  OBJ* layer = EndPage();
  ASSERT_NE(layer, nullptr);
  ASSERT_NE(layer->first_child, nullptr);
  EXPECT_EQ(DefinitionOf(layer->first_child), p->definition);
  const std::string file = Path("pattern.grs");
  ASSERT_EQ(GRS_write_file(file.c_str(), nullptr), 1);
  ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1);
  OBJ* loaded = DOC_get_current_page(KRN_current_document())->first_child;
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loaded->first_child, nullptr);
  void* def = DefinitionOf(loaded->first_child);
  ASSERT_NE(def, nullptr);
  EXPECT_TRUE(OBJ_is_patdef(def));
}

// A filled and stroked object as the whole content: the cell covers the fill and the stroke.
TEST_F(OdlQuorPdfPattern, FilledAndStrokedContentKeepsItsStrokeInTheCell) {
  constexpr double kPoint = 25.4 / 72;
  const auto content = [](ODL_TQUORPDF* x) {
    // 2 to 6 points each way, stroked 1 point wide.
    OBJ* o = CNTOBJ_new_rectangle(2 * kPoint, 2 * kPoint, 4 * kPoint, 4 * kPoint);
    OBJ_append_attribute(o, FILLPAINT_new());
    ATTR* stroke = STROKEPAINT_new();
    reinterpret_cast<STROKEPAINT*>(stroke)->stroke.width = static_cast<float>(kPoint);
    OBJ_append_attribute(o, stroke);
    x->InsertObject(o);
  };
  const uint32_t id = Define(b, "odlduouncoloredpattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>", {content});
  ASSERT_NE(Record(b, id), nullptr);
  ASSERT_EQ(Record(b, id)->kind, kODLQUORPDF_PatternKernel);
  OBJ* cell = PATDEF_get_contents(Record(b, id)->definition);
  ASSERT_TRUE(cell && OBJ_is_cntobj(cell));
  EXPECT_EQ(OBJ_find_attribute(cell, &ATTR_is_strokepaint), nullptr);
  LWQ_FBox box{};
  BOX_get_tight_bbox(&box, cell);
  // Half the stroke width beyond the fill on each side.
  EXPECT_NEAR(box.xmax - box.xmin, 5 * kPoint, 1e-3);
  EXPECT_NEAR(box.ymax - box.ymin, 5 * kPoint, 1e-3);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// A stroke drawn as its filled outline (a distorting transform at a low output resolution) in a
// kernel pattern is filled with the pattern as the stroke would be.
TEST_F(OdlQuorPdfPattern, StrokeOutlineInAKernelPattern) {
  const uint32_t one =
      Define(b, "odlduouncoloredpattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>", {Rect(2, 2, 4, 4)});
  ASSERT_NE(Record(b, one), nullptr);
  ASSERT_EQ(Record(b, one)->kind, kODLQUORPDF_PatternKernel);
  const double m[6] = {1, 0, 0, 2, 0, 0};
  b->SetMatrix(m);
  b->SetStrokeWidth(1);
  IO_set_output_resolution(320);
  b->SetProcColor(one);
  Rect(0, 0, 50, 50, 4)(b);
  b->SetProcColor(0);
  IO_set_output_resolution(500);
  OBJ* layer = EndPage();
  ASSERT_NE(layer, nullptr);
  ASSERT_NE(layer->first_child, nullptr);
  EXPECT_EQ(OBJ_find_attribute(layer->first_child, &ATTR_is_strokepaint), nullptr);
  ASSERT_NE(OBJ_find_attribute(layer->first_child, &ATTR_is_fillpaint), nullptr);
  EXPECT_EQ(DefinitionOf(layer->first_child), Record(b, one)->definition);
}

// A render the pattern route takes is not offered to the AI clip hook: in an AI clip group, a
// path tagged as its clip and painted with a tiled pattern is drawn, and the group's end pops
// no clip.
TEST_F(OdlQuorPdfPattern, ThePatternRouteComesBeforeTheAIClipHook) {
  // Content of more paint runs than a split takes, so the route tiles it with references.
  const uint32_t id = Define(b, "odlduopattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>", TiledContent(b));
  ASSERT_NE(Record(b, id), nullptr);
  b->JobStructure("BEGINAICLIPGROUP", nullptr, 0);
  b->SetTag(1, "AICLIPHOOK95921");
  b->SetProcColor(id);
  Rect(12, 2, 16, 16)(b);
  b->SetProcColor(0);
  b->JobStructure("ENDAICLIPGROUP", nullptr, 0);
  OBJ* layer = EndPage();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(CountOf(layer, &OBJ_is_refobj), 4);
}

// A coloured pattern whose content reaches beyond its cell is tiled explicitly: one tile as a
// copy in a clip group, several as references to one form.
TEST_F(OdlQuorPdfPattern, ExplicitTiling) {
  const uint32_t id = Define(b, "odlduopattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>", TiledContent(b));
  ASSERT_NE(Record(b, id), nullptr);
  EXPECT_EQ(Record(b, id)->kind, kODLQUORPDF_PatternColored);
  b->SetProcColor(id);
  Rect(2, 2, 6, 6)(b);     // one tile
  Rect(12, 2, 16, 16)(b);  // columns 1 and 2, rows 0 and 1
  b->SetProcColor(0);
  OBJ* layer = EndPage();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(CountOf(layer, &OBJ_is_refobj), 4);
  ASSERT_NE(Record(b, id)->form, nullptr);
  // The references' group is tagged as a pattern combination.
  int tagged = 0;
  for (OBJ* o = layer->first_child; o; o = o->next)
    if (TAG_find(o, "InternalForm", "PatternCombi")) ++tagged;
  EXPECT_EQ(tagged, 1);
  const std::string file = Path("tiles.grs");
  ASSERT_EQ(GRS_write_file(file.c_str(), nullptr), 1);
  ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1);
  EXPECT_EQ(CountOf(DOC_get_current_page(KRN_current_document()), &OBJ_is_refobj), 4);
}

// A fill that would take more tiles than a page can show apart (a million 0.01 cells) is left
// out with a warning instead of making a reference for each.
TEST_F(OdlQuorPdfPattern, TooManyTilesAreLeftOut) {
  KernelMessages messages;
  const uint32_t id = Define(b, "odlduopattern", "<< /XStep 0.01 /YStep 0.01 /BBox [0 0 0.01 0.01] >>",
                             {Rect(0.002, 0.002, 0.012, 0.006)});
  ASSERT_NE(Record(b, id), nullptr);
  b->SetProcColor(id);
  Rect(0, 0, 10, 10)(b);
  b->SetProcColor(0);
  OBJ* layer = EndPage();
  EXPECT_EQ(CountOf(layer, &OBJ_is_refobj), 0);
  EXPECT_TRUE(messages.Has("tiles left out")) << messages.All().size();
}

// A page ended without consolidation takes its tile references with it; the pattern's tile
// form, kept by the pattern, stays in the document and places the tiles of the next page.
TEST_F(OdlQuorPdfPattern, TileFormOutlivesADroppedPage) {
  const uint32_t id = Define(b, "odlduopattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>", TiledContent(b));
  b->SetProcColor(id);
  Rect(12, 2, 16, 16)(b);
  b->SetProcColor(0);
  OBJ* form = Record(b, id)->form;
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(LIBDEF_of(form)->references, 4);
  int32_t drop = 0;
  b->JobStructure(ODL_ENDPAGE, &drop, kVURO_Integer);
  const auto inDocument = [](const OBJ* def) {
    const OBJ* group = LIBDEF_document_container(KRN_current_document());
    for (const OBJ* c = group ? group->first_child : nullptr; c; c = c->next)
      if (c == def) return true;
    return false;
  };
  ASSERT_TRUE(inDocument(form));
  EXPECT_EQ(LIBDEF_of(form)->references, 0);
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  b->SetProcColor(id);
  Rect(12, 2, 16, 16)(b);
  b->SetProcColor(0);
  OBJ* layer = EndPage();
  EXPECT_EQ(Record(b, id)->form, form);
  EXPECT_EQ(CountOf(layer, &OBJ_is_refobj), 4);
  EXPECT_EQ(LIBDEF_of(form)->references, 4);
}

// A coloured pattern of shapes in two paints inside its cell is split into paint patterns: the
// fill becomes a group of the path in each paint, with a kernel pattern of each shape; 17
// shapes of alternating paints are too many and are tiled.
TEST_F(OdlQuorPdfPattern, PaintPatterns) {
  b->DefColorant(2, "process", "Cyan", nullptr);
  const int32_t cyan[2] = {2, 0}, black[2] = {1, 0};
  const double full[1] = {100};
  const Op toCyan = [&](ODL_TQUORPDF* x) { x->SetColor(1, cyan, full); };
  const Op toBlack = [&](ODL_TQUORPDF* x) { x->SetColor(1, black, full); };
  const uint32_t two = Define(b, "odlduopattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>",
                              {toBlack, Rect(1, 1, 3, 3), toCyan, Rect(5, 5, 3, 3)});
  std::vector<Op> many;
  for (int i = 0; i < 17; ++i) {
    many.push_back(i % 2 ? toCyan : toBlack);
    many.push_back(Rect(0.5 * i, 1, 0.4, 0.4));
  }
  const uint32_t seventeen = Define(b, "odlduopattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>", many);
  // Twenty shapes in two runs of one paint each: two paint patterns, each of one shape.
  std::vector<Op> runs;
  for (int i = 0; i < 20; ++i) {
    if (i % 10 == 0) runs.push_back(i < 10 ? toBlack : toCyan);
    runs.push_back(Rect(0.5 * i, 1, 0.4, 0.4));
  }
  const uint32_t twoRuns = Define(b, "odlduopattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>", runs);
  b->SetProcColor(twoRuns);
  Rect(80, 0, 30, 30)(b);
  ASSERT_EQ(Record(b, twoRuns)->paintPatterns.size(), 2u);
  for (const ATTR* a : Record(b, twoRuns)->paintPatterns) {
    OBJ* cell = PATDEF_get_contents(static_cast<OBJ*>(reinterpret_cast<const FILLPAINT*>(a)->definition));
    ASSERT_TRUE(cell && OBJ_is_cntobj(cell));
    EXPECT_EQ(CNTOBJ_contour_count(cell), 10);
  }
  b->SetProcColor(two);
  Rect(0, 0, 30, 30)(b);
  b->SetProcColor(seventeen);
  Rect(40, 0, 30, 30)(b);
  b->SetProcColor(0);
  ASSERT_EQ(Record(b, two)->paintPatterns.size(), 2u);
  EXPECT_TRUE(Record(b, seventeen)->paintPatterns.empty());
  OBJ* layer = EndPage();
  ASSERT_NE(layer, nullptr);
  // Two groups of two patterned paths; the other pattern's tiles as form references.
  int patterned = 0;
  std::function<void(OBJ*)> walk = [&](OBJ* o) {
    if (OBJ_is_cntobj(o) && DefinitionOf(o) && OBJ_is_patdef(DefinitionOf(o))) ++patterned;
    for (OBJ* c = o->first_child; c; c = c->next) walk(c);
  };
  walk(layer);
  EXPECT_EQ(patterned, 4);
  EXPECT_GT(CountOf(layer, &OBJ_is_refobj), 1);
  const std::string file = Path("paint-patterns.grs");
  ASSERT_EQ(GRS_write_file(file.c_str(), nullptr), 1);
  ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1);
}

// A coloured pattern whose fill reaches beyond a clip drawn before it: the collected content
// keeps the clip as a clip group, whether the clip is popped or still open at the content's end
// (a restore does not pop clips), and the pattern's paint on the page (paint-pattern cells, or
// tiles) stays inside the clip (2 to 6 points of the 10-point cell).
TEST_F(OdlQuorPdfPattern, ClipInsideColoredContent) {
  KernelMessages messages;
  const int32_t black[2] = {1, 0};
  const double full[1] = {100};
  const Op toBlack = [&](ODL_TQUORPDF* x) { x->SetColor(1, black, full); };
  const Op save = [](ODL_TQUORPDF* x) { x->GstateSave(); };
  const Op restore = [](ODL_TQUORPDF* x) { x->GstateRestore(); };
  const Op pop = [](ODL_TQUORPDF* x) { x->PopClip(); };
  const std::function<int(OBJ*)> masks = [&](OBJ* o) {
    if (!o) return 0;
    int n = OBJ_has_mask_attribute(o) ? 1 : 0;
    for (OBJ* c = o->first_child; c; c = c->next) n += masks(c);
    return n;
  };
  struct Case {
    const char* what;
    std::vector<Op> content;
  };
  const Case cases[] = {
      {"clip popped", {toBlack, save, ClipRect(2, 2, 4, 4), Rect(1, 1, 8, 8), pop, restore}},
      {"clip open at the end", {toBlack, save, ClipRect(2, 2, 4, 4), Rect(1, 1, 8, 8), restore}},
  };
  double x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t id = Define(b, "odlduopattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>", c.content);
    const ODLQUORPDF_Pattern* p = Record(b, id);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->kind, kODLQUORPDF_PatternColored);
    ASSERT_NE(p->definition, nullptr);
    EXPECT_EQ(masks(p->definition), 1);
    b->SetProcColor(id);
    Rect(x, 0, 30, 30)(b);
    x += 40;
    b->SetProcColor(0);
    for (const ATTR* a : p->paintPatterns) {
      OBJ* cell = PATDEF_get_contents(static_cast<OBJ*>(reinterpret_cast<const FILLPAINT*>(a)->definition));
      ASSERT_NE(cell, nullptr);
      LWQ_FBox box{};
      BOX_get_tight_bbox(&box, cell);
      EXPECT_GT(box.xmin, 2 - 1e-3);
      EXPECT_GT(std::min(box.ymin, box.ymax), 2 - 1e-3);
      EXPECT_LT(box.xmax, 6 + 1e-3);
      EXPECT_LT(std::max(box.ymin, box.ymax), 6 + 1e-3);
    }
    // Tiled: the tile form holds the cell's clip and the content's own clip.
    if (p->paintPatterns.empty()) {
      EXPECT_GE(masks(p->form), 2);
    }
  }
  // The page is whole: both patterned paths lie on it, and nothing of the contents' clips is.
  OBJ* layer = EndPage();
  ASSERT_NE(layer, nullptr);
  EXPECT_FALSE(messages.Has("Unbalanced end of a procedure store ignored"));
}

// The split cuts its runs with the clips of the content and with the cell: a fill under a clip
// of 2 to 6 points, and a fill reaching out of its cell (-2 to 4 points in a cell of 0 to 10),
// each become one paint pattern whose cell is the part that shows.
TEST_F(OdlQuorPdfPattern, PaintPatternsAreCutByClipsAndTheCell) {
  const int32_t black[2] = {1, 0};
  const double full[1] = {100};
  const Op toBlack = [&](ODL_TQUORPDF* x) { x->SetColor(1, black, full); };
  const Op save = [](ODL_TQUORPDF* x) { x->GstateSave(); };
  const Op restore = [](ODL_TQUORPDF* x) { x->GstateRestore(); };
  const Op pop = [](ODL_TQUORPDF* x) { x->PopClip(); };
  struct Case {
    const char* what;
    std::vector<Op> content;
    double lo, hi;  // the cell's expected extent in both directions
  };
  const Case cases[] = {
      {"a clip in the content", {toBlack, save, ClipRect(2, 2, 4, 4), Rect(1, 1, 8, 8), pop, restore}, 2, 6},
      {"beyond the cell", {toBlack, Rect(-2, -2, 6, 6)}, 0, 4},
      {"two runs under one clip",
       {toBlack, save, ClipRect(2, 2, 4, 4), Rect(1, 1, 3, 3), Rect(3, 3, 5, 5), pop, restore},
       2,
       6},
  };
  double x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t id = Define(b, "odlduopattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>", c.content);
    const ODLQUORPDF_Pattern* p = Record(b, id);
    ASSERT_NE(p, nullptr);
    b->SetProcColor(id);
    Rect(x, 0, 30, 30)(b);
    x += 40;
    b->SetProcColor(0);
    ASSERT_EQ(p->paintPatterns.size(), 1u);
    EXPECT_EQ(p->definition, nullptr);
    OBJ* cell =
        PATDEF_get_contents(static_cast<OBJ*>(reinterpret_cast<const FILLPAINT*>(p->paintPatterns[0])->definition));
    ASSERT_TRUE(cell && OBJ_is_cntobj(cell));
    LWQ_FBox box{};
    BOX_get_tight_bbox(&box, cell);
    EXPECT_NEAR(box.xmin, c.lo, 1e-3);
    EXPECT_NEAR(box.xmax, c.hi, 1e-3);
    EXPECT_NEAR(std::min(box.ymin, box.ymax), c.lo, 1e-3);
    EXPECT_NEAR(std::max(box.ymin, box.ymax), c.hi, 1e-3);
  }
  ASSERT_NE(EndPage(), nullptr);
}

// The 16 paint runs are counted by their paints: a run cut in two by a clip still counts once,
// and its two parts become two paint patterns (16 runs, 17 patterns); one more paint is tiled.
TEST_F(OdlQuorPdfPattern, RunsAreCountedByTheirPaintsAcrossClips) {
  b->DefColorant(2, "process", "Cyan", nullptr);
  const auto colour = [](int32_t colorant) {
    return Op([colorant](ODL_TQUORPDF* x) {
      const int32_t c[2] = {colorant, 0};
      const double v[1] = {100};
      x->SetColor(1, c, v);
    });
  };
  const Op save = [](ODL_TQUORPDF* x) { x->GstateSave(); };
  const Op restore = [](ODL_TQUORPDF* x) { x->GstateRestore(); };
  const Op pop = [](ODL_TQUORPDF* x) { x->PopClip(); };
  const auto content = [&](int runs) {
    // Run 1: one shape as it is and one under a clip; then runs 2 ... of alternating paints.
    std::vector<Op> ops = {
        colour(1), Rect(0.05, 1, 0.4, 0.4), save, ClipRect(0.5, 0, 0.5, 10), Rect(0.55, 1, 0.4, 0.4), pop, restore};
    for (int i = 1; i < runs; ++i) {
      ops.push_back(colour(i % 2 ? 2 : 1));
      ops.push_back(Rect(0.5 * (i + 1) + 0.05, 1, 0.4, 0.4));
    }
    return ops;
  };
  const uint32_t sixteen = Define(b, "odlduopattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>", content(16));
  const uint32_t seventeen = Define(b, "odlduopattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>", content(17));
  b->SetProcColor(sixteen);
  Rect(0, 0, 30, 30)(b);
  b->SetProcColor(seventeen);
  Rect(40, 0, 30, 30)(b);
  b->SetProcColor(0);
  EXPECT_EQ(Record(b, sixteen)->paintPatterns.size(), 17u);
  EXPECT_TRUE(Record(b, seventeen)->paintPatterns.empty());
  ASSERT_NE(EndPage(), nullptr);
}

// Content that ends with a group still open is an unbalanced end: the structure keeps the group
// (it still owns it) and the pattern gets no content, so no object has two owners.
TEST_F(OdlQuorPdfPattern, ContentEndingWithAnOpenGroupGetsNoContent) {
  KernelMessages messages;
  const Op openGroup = [](ODL_TQUORPDF* x) { x->JobStructure("BEGINGROUP", nullptr, 0); };
  const uint32_t id =
      Define(b, "odlduopattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>", {openGroup, Rect(1, 1, 8, 8)});
  const ODLQUORPDF_Pattern* p = Record(b, id);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->definition, nullptr);
  EXPECT_TRUE(messages.Has("Unbalanced end of a procedure store ignored"));
  b->SetProcColor(id);
  Rect(0, 0, 30, 30)(b);
  b->SetProcColor(0);
  EXPECT_NE(EndPage(), nullptr);
}

// Fills inside another pattern's content: a coloured pattern is tiled relative to the enclosing
// pattern (a copy of its cell in the content), a kernel pattern is an ordinary fill referencing
// its kernel definition (it has no content to tile).
TEST_F(OdlQuorPdfPattern, PatternFillsInsidePatternContent) {
  const uint32_t inner =
      Define(b, "odlduopattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>", {Rect(2, 2, 4, 4)});
  const uint32_t predef = Define(b, "odlduopredefpattern",
                                 "<< /PredefPatternType 2 /XStep 4.0 /YStep 4.0 /Width 1.0 /BBox [0 0 4 4] >>", {});
  ASSERT_NE(Record(b, inner), nullptr);
  ASSERT_NE(Record(b, predef), nullptr);
  const uint32_t outer = Define(b, "odlduopattern", "<< /XStep 20.0 /YStep 20.0 /BBox [0 0 20 20] >>",
                                {[=](ODL_TQUORPDF* x) { x->SetProcColor(inner); }, Rect(1, 1, 8, 8),
                                 [=](ODL_TQUORPDF* x) { x->SetProcColor(predef); }, Rect(11, 11, 8, 8),
                                 [](ODL_TQUORPDF* x) { x->SetProcColor(0); }});
  const ODLQUORPDF_Pattern* p = Record(b, outer);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->definition, nullptr);
  int referencing = 0;
  std::function<void(OBJ*)> walk = [&](OBJ* o) {
    if (OBJ_is_cntobj(o) && DefinitionOf(o) == Record(b, predef)->definition) ++referencing;
    for (OBJ* c = o->first_child; c; c = c->next) walk(c);
  };
  walk(p->definition);
  EXPECT_EQ(referencing, 1);
  // The inner pattern's tile: its rectangle and its cell clip, inside the tiling clip group.
  EXPECT_GE(CountOf(p->definition, &OBJ_is_cntobj), 4);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

TEST_F(OdlQuorPdfPattern, WrongEntriesAndUnregisteredPatterns) {
  KernelMessages messages;
  // No entry: warned, and the base draws the path.
  b->SetProcColor(77);
  Rect(0, 0, 10, 10)(b);
  EXPECT_TRUE(messages.Has("Unregistered Pattern"));
  // A form's identifier as the pattern: the kernel error 4297.
  uint32_t form = 0;
  {
    VURO_Object* d = ParseDictText("<< /BBox [0 0 1 1] >>");
    ODL_TBase* body = nullptr;
    form = b->GblDefProc("odlduoform", d, &body);
    if (body) ODL_ConsumerRelease(body);
    b->EndGblDefProc(form);
    VURO_Destruct(d);
  }
  ASSERT_NE(form, 0u);
  b->SetProcColor(form);
  LWQ_TExceptionModeScope mode(1);
  int32_t code = 0;
  try {
    Rect(0, 0, 10, 10)(b);
  } catch (LWQ_EKernelError e) {
    code = e;
  }
  EXPECT_EQ(code, 4297);
  EXPECT_STREQ(LWQ_LastRaise()->file, "odlquorpdf_pattern");
  b->SetProcColor(0);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
}

// Without the kernel's document patterns are defined and rendered without kernel objects.
TEST(OdlQuorPdfPatternNoKernel, StreamOnlyChecked) {
  ASSERT_EQ(KRN_current_document(), nullptr);
  ODL_TQUORPDF* b = static_cast<ODL_TQUORPDF*>(ODL_ConsumerAddRef(new ODL_TQUORPDF(nullptr)));
  const uint32_t predefined =
      Define(b, "odlduopredefpattern", "<< /PredefPatternType 1 /XStep 4.0 /YStep 4.0 /Width 1.0 >>", {});
  const uint32_t coloured =
      Define(b, "odlduopattern", "<< /XStep 10.0 /YStep 10.0 /BBox [0 0 10 10] >>", {Rect(1, 1, 2, 2)});
  EXPECT_NE(predefined, 0u);
  EXPECT_NE(coloured, 0u);
  for (const uint32_t id : {predefined, coloured}) {
    b->SetProcColor(id);
    EXPECT_NO_THROW(Rect(0, 0, 20, 20)(b));
  }
  b->SetProcColor(0);
  b->FlushProc(predefined);
  b->FlushProc(coloured);
  ODL_ConsumerRelease(b);
}
