// The path store and the painting of the document builder, driven through the stream's
// operations: fills, hairlines, strokes and their geometry, paint flags, clips, paths kept and
// restored by identifier, flushes.
#include <array>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "builder_test_support.h"
#include "document/grswrite.h"
#include "fontformats/GFFont.h"
#include "fontformats/GFLibrary.h"
#include "foundation/GPathName.h"
#include "document/iooptions.h"
#include "document/iotools.h"
#include "document/settings.h"
#include "model/attr.h"
#include "model/cntobj.h"
#include "model/ctobj.h"
#include "odlquorpdf_image.h"
#include "model/libobj.h"
#include "model/refobj.h"
#include "model/objbox.h"
#include "model/paint.h"
#include "model/paintattr.h"
#include "model/quor_docobj.h"
#include "model/superclass.h"
#include "odl/odl_keys.h"
#include "odlquorpdf_utils.h"
#include "pdfdict.h"
#include "builder_kernel_test.h"
#include "tests/kernel_test_util.h"
#include "tools/contour.h"
#include "tools/solid.h"

namespace {

using Op = std::function<void(ODL_TQUORPDF*)>;

// A rectangle path from (x, y) with the given sides (negative sides draw it backwards).
Op Rect(double x, double y, double w, double h) {
  return [=](ODL_TQUORPDF* b) {
    b->Moveto(x, y);
    b->Lineto(x + w, y);
    b->Lineto(x + w, y + h);
    b->Lineto(x, y + h);
    b->ClosePath();
  };
}
Op Lineart(uint32_t id = 0, double x = 0, double y = 0, int32_t reuse = ODL_REUSE_NEVER, int32_t* result = nullptr) {
  return [=](ODL_TQUORPDF* b) {
    LineartHints hints{};
    hints.reuse = reuse;
    const int32_t r = b->ObjectLineart(id, x, y, &hints);
    if (result) *result = r;
  };
}
Op Render(int32_t mode) {
  return [=](ODL_TQUORPDF* b) { b->Render(mode); };
}
Op Matrix(double a, double b, double c, double d) {
  return [=](ODL_TQUORPDF* o) {
    const double m[6] = {a, b, c, d, 0, 0};
    o->SetMatrix(m);
  };
}

class OdlQuorPdfRender : public BuilderKernelTest {
 protected:
  OdlQuorPdfRender() : BuilderKernelTest("odlquorpdf-render") {}
  void SetUp() override {
    BuilderKernelTest::SetUp();
    // While the kernel imports, an overprinting fill without a colour gets an empty paint.
    IO_set_kernel_import(1);
  }
  void TearDown() override {
    IO_set_kernel_import(0);
    BuilderKernelTest::TearDown();
  }

  // Runs one page; the objects of its first layer, the topmost first.
  // beforeJob runs on the builder before BEGINJOB (options the job starts with).
  std::vector<OBJ*> RunPage(const std::vector<Op>& ops, int32_t version = 0, int32_t noNative = 0,
                            const Op& beforeJob = nullptr) {
    IO_reset_job();
    job = ODLQUORPDF_NewJob();
    ODL_TQUORPDF* b = job->builder;
    int32_t one = 1;
    b->Option("SILENT", &one, kVURO_Integer);
    b->Option("ODLPAIMODE", &one, kVURO_Integer);
    b->Option("NONATIVE", &noNative, kVURO_Integer);
    if (beforeJob) beforeJob(b);
    b->JobStructure(ODL_BEGINJOB, nullptr, 0);
    b->SetNativeVersion(version);
    b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
    b->OverPrint(1);
    for (const Op& op : ops) op(b);
    b->JobStructure(ODL_ENDPAGE, nullptr, 0);
    std::vector<OBJ*> objects;
    OBJ* page = DOC_get_current_page(KRN_current_document());
    if (page && page->first_child)
      for (OBJ* o = page->first_child->first_child; o; o = o->next) objects.push_back(o);
    return objects;
  }
  void EndJob() { EndBuilderJob(job); }
  ODLQUORPDF_Job* job = nullptr;
};

const STROKE* StrokeOf(OBJ* o) {
  ATTR* a = OBJ_find_attribute(o, &ATTR_is_strokepaint);
  return a ? &reinterpret_cast<STROKEPAINT*>(a)->stroke : nullptr;
}
const PAINTREF* FillRef(OBJ* o) {
  ATTR* a = OBJ_find_attribute(o, &ATTR_is_fillpaint);
  return a ? &reinterpret_cast<FILLPAINT*>(a)->ref : nullptr;
}

}  // namespace

TEST(OdlQuorPdfPaint, BlendCodesAndMatrices) {
  EXPECT_EQ(ODLQUORPDF_BlendCode(10), 15);
  EXPECT_EQ(ODLQUORPDF_BlendCode(15), 23);
  EXPECT_EQ(ODLQUORPDF_BlendCode(16), -2);
  EXPECT_EQ(ODLQUORPDF_BlendCode(-1), -2);
  double m[6] = {1, 0.00001, 0, 1.00001, 5, 6};
  ODLQUORPDF_CleanMatrix(m);
  EXPECT_EQ(m[1], 0);
  EXPECT_EQ(m[3], 1);
  EXPECT_TRUE(ODLQUORPDF_IsConformal(m));
  const double mirrored[6] = {2, 0, 0, -2, 0, 0}, distorted[6] = {1, 0, 0, 2, 0, 0};
  EXPECT_TRUE(ODLQUORPDF_IsConformal(mirrored));
  EXPECT_FALSE(ODLQUORPDF_IsConformal(distorted));
}

TEST_F(OdlQuorPdfRender, FillsAndHairlines) {
  struct Case {
    const char* what;
    std::vector<Op> ops;
    int32_t version;
    bool fill;  // else a hairline stroke
  };
  const Case cases[] = {
      {"rectangle", {Lineart(), Rect(10, 10, 100, 50), Render(2)}, 0, true},
      {"zero height", {Lineart(), Rect(10, 10, 100, 0), Render(3)}, 0, false},
      {"zero height, centerscan",
       {[](ODL_TQUORPDF* b) { b->SetTag(2, "centerscan"); }, Lineart(), Rect(10, 10, 100, 0), Render(3)},
       0,
       true},
      {"zero height of a native file", {Lineart(), Rect(10, 10, 100, 0), Render(3)}, 201, true},
      {"triangle",
       {Lineart(),
        [](ODL_TQUORPDF* b) {
          b->Moveto(10, 10);
          b->Lineto(60, 10);
          b->Lineto(30, 40);
          b->ClosePath();
        },
        Render(3)},
       0,
       true},
      {"a line out and back",
       {Lineart(),
        [](ODL_TQUORPDF* b) {
          b->Moveto(10, 10);
          b->Lineto(60, 30);
          b->Lineto(10, 10);
          b->ClosePath();
        },
        Render(3)},
       0,
       false},
      // A contour with a curve counts as having area, also when its points lie on one line.
      {"curve on a line",
       {Lineart(),
        [](ODL_TQUORPDF* b) {
          b->Moveto(10, 10);
          b->Curveto(20, 10, 30, 10, 40, 10);
          b->ClosePath();
        },
        Render(3)},
       0,
       true},
  };
  for (const Case& c : cases) {
    const std::vector<OBJ*> objects = RunPage(c.ops, c.version);
    ASSERT_EQ(objects.size(), 1u) << c.what;
    EXPECT_EQ(FillRef(objects[0]) != nullptr, c.fill) << c.what;
    if (!c.fill) {
      const STROKE* s = StrokeOf(objects[0]);
      ASSERT_NE(s, nullptr) << c.what;
      double y = 0, x = 0;
      job->builder->DeviceResolution(&y, &x);
      EXPECT_NEAR(s->width, 25.4 / std::min(x, y), 1e-6) << c.what;
      EXPECT_EQ(s->cap, 1) << c.what;
      EXPECT_TRUE(s->flags & STROKE_LOCKED) << c.what;
    }
    EndJob();
  }
}

// A shading colour whose vignette cannot be made paints nothing, also where an overprinting
// fill without a colour would get the empty paint of an import: the object is dropped.
TEST_F(OdlQuorPdfRender, AShadingColourWithoutItsVignetteGivesNoPaint) {
  const auto shading = [](ODL_TQUORPDF* b) {
    b->State().gs->colorMode = 2;
    b->State().gs->deviceShading.reset();
  };
  EXPECT_TRUE(RunPage({Lineart(), shading, Rect(10, 10, 100, 50), Render(2)}).empty());
  EndJob();
  EXPECT_EQ(RunPage({Lineart(), Rect(10, 10, 100, 50), Render(2)}).size(), 1u);
  EndJob();
}

// A fill of the outline StrokePath sent strokes the kept path; without a paint that path goes
// as an unpainted fill does: dropped, and kept unpainted for a native file.
TEST_F(OdlQuorPdfRender, AStrokedPathWithoutPaintGoesAsAnUnpaintedFill) {
  const auto noPaint = [](ODL_TQUORPDF* b) {
    b->State().gs->colorMode = 2;
    b->State().gs->deviceShading.reset();
  };
  const Op strokePath = [](ODL_TQUORPDF* b) { EXPECT_GT(b->StrokePath(), 0u); };
  const std::vector<Op> ops = {
      [](ODL_TQUORPDF* b) { b->SetStrokeWidth(2); }, noPaint, Lineart(), Rect(0, 0, 10, 10), strokePath, Render(3)};
  EXPECT_TRUE(RunPage(ops).empty());
  EndJob();
  std::vector<OBJ*> o = RunPage(ops, 201);
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(StrokeOf(o[0]), nullptr);
  EXPECT_EQ(FillRef(o[0]), nullptr);
  EndJob();
}

// The render trace: one dot per structure level below the top, the operation's name; a
// popclip shows the level it returns to, a stroke that becomes no outline is traced.
TEST_F(OdlQuorPdfRender, TheRenderTraceShowsTheLevels) {
  std::string out;
  const int32_t render = kODLQUORPDF_RENDER;
  RunPage({[&](ODL_TQUORPDF*) { testing::internal::CaptureStdout(); }, Lineart(), Rect(0, 0, 50, 50),
           [](ODL_TQUORPDF* b) { b->NZWClip(); }, Lineart(), Rect(10, 10, 5, 5), Render(3),
           [](ODL_TQUORPDF* b) { b->PopClip(); }, Lineart(), Rect(20, 20, 5, 5), Render(4), Lineart(), Render(1),
           [&](ODL_TQUORPDF*) { out = testing::internal::GetCapturedStdout(); }},
          0, 0, [&](ODL_TQUORPDF* b) { b->Option("DEBUG", &render, kVURO_Integer); });
  EXPECT_EQ(out, "nzwclip\n.nzwfill\npopclip\nstroke\nnorender\n");
  EndJob();
}

// A stroke is traced before its path is looked for: a stroke without a path shows in the trace
// and draws nothing.
TEST_F(OdlQuorPdfRender, AStrokeWithoutAPathIsTracedAndDrawsNothing) {
  std::string out;
  const int32_t render = kODLQUORPDF_RENDER;
  std::vector<OBJ*> o = RunPage({[&](ODL_TQUORPDF*) { testing::internal::CaptureStdout(); }, Lineart(), Render(4),
                                 [&](ODL_TQUORPDF*) { out = testing::internal::GetCapturedStdout(); }},
                                0, 0, [&](ODL_TQUORPDF* b) { b->Option("DEBUG", &render, kVURO_Integer); });
  EXPECT_EQ(out, "stroke\n");
  EXPECT_TRUE(o.empty());
  EndJob();
}

TEST_F(OdlQuorPdfRender, StrokeGeometryAndPaintFlags) {
  std::vector<OBJ*> o =
      RunPage({Matrix(2, 0, 0, 2), [](ODL_TQUORPDF* b) { b->SetStrokeWidth(0.1); },
               [](ODL_TQUORPDF* b) { b->SetStrokeParams(1, 2, 0.5); }, [](ODL_TQUORPDF* b) { b->BlendMode(10); },
               [](ODL_TQUORPDF* b) { b->ConstantAlpha(0.123456); }, Lineart(), Rect(0, 0, 10, 10), Render(4)});
  ASSERT_EQ(o.size(), 1u);
  const STROKE* s = StrokeOf(o[0]);
  ASSERT_NE(s, nullptr);
  EXPECT_NEAR(s->width, 0.2, 1e-6);
  EXPECT_EQ(s->cap, 0);   // round
  EXPECT_EQ(s->join, 2);  // bevel
  EXPECT_DOUBLE_EQ(s->miter_limit, 100);
  EXPECT_EQ(s->matrix, nullptr);
  const PAINTREF& ref = reinterpret_cast<STROKEPAINT*>(OBJ_find_attribute(o[0], &ATTR_is_strokepaint))->ref;
  EXPECT_EQ(ref.flags & PAINTREF_BLEND_MASK, 15u);
  EXPECT_TRUE(ref.flags & PAINTREF_OVERPRINT);
  EXPECT_FLOAT_EQ(ref.opacity, 0.1235f);
  EndJob();

  // A distorting transform is split by the kernel's conformal part: the first column's rotation
  // and scale give the width, the rest of the matrix after it is the stroke's residual matrix
  // (kernel order). Overscan widens a thin stroke to a pixel.
  const struct {
    double a, b, c, d;
    double width;
    double residual[4];
  } distorted[] = {
      {1, 0, 0, 2, 1, {1, 0, 0, 2}},
      {0, 2, -1, 0, 2, {0.5, 0, 0, 1}},
      {2, 0, 1, 2, 2, {1, 0, 0.5, 1}},
  };
  for (const auto& c : distorted) {
    o = RunPage({Matrix(c.a, c.b, c.c, c.d), [](ODL_TQUORPDF* b) { b->SetStrokeWidth(1); }, Lineart(),
                 Rect(0, 0, 10, 10), Render(4)});
    ASSERT_EQ(o.size(), 1u);
    ASSERT_NE(StrokeOf(o[0]), nullptr);
    ASSERT_NE(StrokeOf(o[0])->matrix, nullptr);
    EXPECT_NEAR(StrokeOf(o[0])->width, c.width, 1e-6) << c.a << " " << c.b << " " << c.c << " " << c.d;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(StrokeOf(o[0])->matrix[2 + i], c.residual[i], 1e-9) << i;
    EXPECT_EQ(StrokeOf(o[0])->matrix[0], 0);
    EXPECT_EQ(StrokeOf(o[0])->matrix[1], 0);
    EndJob();
  }
  o = RunPage({Matrix(1, 0, 0, 1), [](ODL_TQUORPDF* b) { b->SetStrokeWidth(0.005); },
               [](ODL_TQUORPDF* b) { b->SetTag(2, "overscan"); }, Lineart(), Rect(0, 0, 10, 10), Render(4)});
  ASSERT_EQ(o.size(), 1u);
  double y = 0, x = 0;
  job->builder->DeviceResolution(&y, &x);
  EXPECT_NEAR(StrokeOf(o[0])->width, std::max(25.4 / x, 25.4 / y), 1e-6);
  EndJob();
}

TEST_F(OdlQuorPdfRender, NoRenderClipsAndSaveLoad) {
  std::vector<OBJ*> o =
      RunPage({Lineart(), Rect(0, 0, 100, 100), [](ODL_TQUORPDF* b) { b->EOClip(); }, Lineart(), Rect(10, 10, 20, 20),
               Render(2), Lineart(), Rect(30, 30, 5, 5), Render(1), [](ODL_TQUORPDF* b) { b->PopClip(); }});
  ASSERT_EQ(o.size(), 1u);
  ASSERT_TRUE(OBJ_is_combi(o[0]));
  ASSERT_EQ(OBJ_child_count(o[0]), 3);
  OBJ* clip = OBJ_last_child(o[0]);
  EXPECT_TRUE(OBJ_find_attribute(clip, &ATTR_is_fillmask));
  EXPECT_EQ(OBJ_get_attributes(o[0]->first_child), nullptr);  // not rendered: no paint
  EXPECT_NE(FillRef(o[0]->first_child->next), nullptr);
  {
    // Saved and loaded again with its overprinting fill of an empty paint (a paint without
    // inks): the group keeps its three children, the clip last.
    const std::string file = Path("render-empty-paint.grs");
    EXPECT_EQ(GRS_write_file(file.c_str(), nullptr), 1);
    EXPECT_EQ(GRS_read_file(file.c_str(), 1), 1);
    OBJ* layer = DOC_get_current_page(KRN_current_document())->first_child;
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(OBJ_child_count(layer), 1);
    ASSERT_TRUE(OBJ_is_combi(layer->first_child));
    EXPECT_EQ(OBJ_child_count(layer->first_child), 3);
    EXPECT_TRUE(OBJ_find_attribute(OBJ_last_child(layer->first_child), &ATTR_is_fillmask));
    const PAINTREF* empty = FillRef(layer->first_child->first_child->next);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(empty->paint, nullptr);
    ASSERT_NE(empty->paint->paint, nullptr);
    EXPECT_EQ(SOLID_entry(empty->paint->paint, 0), nullptr);  // no ink
  }
  EndJob();
  // The clip and its unpainted content saved and loaded again.
  o = RunPage({Lineart(), Rect(0, 0, 100, 100), [](ODL_TQUORPDF* b) { b->EOClip(); }, Lineart(), Rect(10, 10, 20, 20),
               Render(1), [](ODL_TQUORPDF* b) { b->PopClip(); }});
  ASSERT_EQ(o.size(), 1u);
  const std::string file = Path("render.grs");
  EXPECT_EQ(GRS_write_file(file.c_str(), nullptr), 1);
  EXPECT_EQ(GRS_read_file(file.c_str(), 1), 1);
  OBJ* layer = DOC_get_current_page(KRN_current_document())->first_child;
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(OBJ_child_count(layer), 1);
  if (layer->first_child) {
    EXPECT_EQ(OBJ_child_count(layer->first_child), 2);
    EXPECT_TRUE(OBJ_find_attribute(OBJ_last_child(layer->first_child), &ATTR_is_fillmask));
  }
  EndJob();
}

// A clip without a path opens a clip level of its own: its pop closes it, the clip around it
// keeps every object drawn inside it, and no "Missing Clip" is reported at the outer pop.
TEST_F(OdlQuorPdfRender, AClipWithoutAPathIsPoppedByItsOwnPop) {
  KernelMessages messages;
  const auto clip = [](ODL_TQUORPDF* b) { b->EOClip(); };
  const auto pop = [](ODL_TQUORPDF* b) { b->PopClip(); };
  std::vector<OBJ*> o =
      RunPage({Lineart(), Rect(0, 0, 100, 100), clip, Lineart(), Rect(10, 10, 20, 20), Render(2), clip, Lineart(),
               Rect(30, 30, 5, 5), Render(2), pop, Lineart(), Rect(50, 50, 5, 5), Render(2), pop});
  ASSERT_EQ(o.size(), 1u);
  ASSERT_TRUE(OBJ_is_combi(o[0]));
  // The outer clip group: the object after the inner pop, the inner level's content, the object
  // before it, and the clip path last.
  EXPECT_EQ(OBJ_child_count(o[0]), 4);
  EXPECT_TRUE(OBJ_find_attribute(OBJ_last_child(o[0]), &ATTR_is_fillmask));
  EXPECT_FALSE(messages.Has("Missing Clip"));
  EndJob();
}

// An image still waiting for its end when a line-art object begins is completed first, so it
// lies below the line art as it came before it in the stream.
TEST_F(OdlQuorPdfRender, ALineArtObjectCompletesThePendingImageFirst) {
  const auto openImage = [](ODL_TQUORPDF* b) {
    b->DefColorant(1, "process", "Black", nullptr);
    const int32_t colorants[2] = {1, 0};
    const double values[1] = {100};
    b->SetColor(1, colorants, values);
    const double image[6] = {7.2, 0, 0, 7.2, 72, 72};
    OfferedDataMode offered{2, 3, 8, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_BASIC, nullptr};
    RequestedDataMode requested{};
    const uint8_t data[6] = {10, 20, 30, 40, 50, 60};
    ASSERT_EQ(b->ObjectImage(0, "", ODL_SINGLE_TONE, image, 1, 0, 0, &offered, &requested, nullptr),
              ODL_AcceptImageAsIs);
    b->Binary(6, data);  // all its data, but not its end
    ASSERT_TRUE(b->Images()->IsOpen());
  };
  std::vector<OBJ*> o = RunPage({openImage, Lineart(), Rect(0, 0, 100, 100), Render(2)});
  ASSERT_EQ(o.size(), 2u);
  EXPECT_TRUE(OBJ_is_cntobj(o[0]));  // the line art on top
  EXPECT_TRUE(OBJ_is_ctobj(o[1]));
  EndJob();
}

TEST_F(OdlQuorPdfRender, PathsKeptAndRestored) {
  int32_t ids[4] = {0, 0, 0, 0};
  std::vector<Op> ops;
  for (int i = 0; i < 3; ++i) {
    ops.push_back(Lineart(0, 0, 0, ODL_REUSE_SEVERAL, &ids[i]));
    ops.push_back(Rect(0, 0, 10, 10));
    ops.push_back(Render(2));
  }
  // The second path again, 20 points to the right: a copy moved by the reference point.
  ops.push_back(Lineart(2, 20, 0, ODL_REUSE_DONT_KNOW, &ids[3]));
  ops.push_back(Render(2));
  // Fill then stroke of the restored path at one reference point: one object for both.
  ops.push_back(Lineart(1, 40, 0));
  ops.push_back(Render(2));
  ops.push_back(Lineart(1, 40, 0));
  ops.push_back(Render(4));
  const std::vector<OBJ*> o = RunPage(ops);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 3);
  EXPECT_EQ(ids[3], -1);
  ASSERT_EQ(o.size(), 5u);
  LWQ_FBox moved, first;
  BOX_get_tight_bbox(&moved, o[1]);
  BOX_get_tight_bbox(&first, o[4]);
  EXPECT_NEAR(moved.xmin - first.xmin, 20 * kODLQUORPDF_MmPerPoint, 1e-4);
  EXPECT_NE(FillRef(o[0]), nullptr);
  EXPECT_NE(StrokeOf(o[0]), nullptr);
  EXPECT_EQ(job->builder->PathStore().Hits(), 3);
  // Paths drawn several times are library definitions of the document placed by references;
  // the restored second path places the second definition again.
  for (OBJ* x : o) ASSERT_TRUE(OBJ_is_refobj(x));
  OBJ* second = REFOBJ_of(o[3])->definition;
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(LIBDEF_is_library(second));
  EXPECT_TRUE(OBJ_is_cntobj(LIBDEF_of(second)->contents));
  EXPECT_EQ(REFOBJ_of(o[1])->definition, second);
  EXPECT_NE(REFOBJ_of(o[2])->definition, second);
  // The native save keeps the references and their definitions.
  const std::string file = (folder / "refs.grs").string();
  ASSERT_EQ(GRS_write_file(file.c_str(), nullptr), 1);
  ASSERT_EQ(GRS_read_file(file.c_str(), 1), 1);
  OBJ* page = DOC_get_current_page(KRN_current_document());
  ASSERT_TRUE(page && page->first_child);
  int refs = 0;
  for (OBJ* x = page->first_child->first_child; x; x = x->next) refs += OBJ_is_refobj(x) ? 1 : 0;
  EXPECT_EQ(refs, 5);
  // An identifier the store never gave out.
  EXPECT_EQ(RaisedCode([&] { Lineart(9)(job->builder); }), 4297);
  EndJob();
}

// The path store takes the duo registry setting the job starts with: set before BEGINJOB the
// registry stores the paths (none is kept for re-use), set inside the job it changes nothing.
TEST_F(OdlQuorPdfRender, ThePathStoreKeepsTheSettingsTheJobStartsWith) {
  const int32_t one = 1;
  int32_t inside = -5;
  RunPage({[&](ODL_TQUORPDF* b) { b->Option("USEDUOREGISTRY", &one, kVURO_Integer); },
           Lineart(0, 0, 0, ODL_REUSE_SEVERAL, &inside), Rect(0, 0, 10, 10), Render(2)});
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(job->builder->PathStore().Stored(), 1u);
  EndJob();

  IO_reset_job();
  job = ODLQUORPDF_NewJob();
  ODL_TQUORPDF* b = job->builder;
  b->Option("SILENT", &one, kVURO_Integer);
  b->Option("ODLPAIMODE", &one, kVURO_Integer);
  b->Option("USEDUOREGISTRY", &one, kVURO_Integer);
  b->JobStructure(ODL_BEGINJOB, nullptr, 0);
  b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  int32_t before = -5;
  Lineart(0, 0, 0, ODL_REUSE_SEVERAL, &before)(b);
  Rect(0, 0, 10, 10)(b);
  Render(2)(b);
  EXPECT_EQ(before, 0);
  EXPECT_EQ(b->PathStore().Stored(), 0u);
  b->JobStructure(ODL_ENDPAGE, nullptr, 0);
  EndJob();
}

// A restored path has no path operations of its own: the path box is the stored path's box
// moved to the new reference point, a character definition's through its reference.
TEST_F(OdlQuorPdfRender, RestoredPathsGiveThePathBox) {
  for (const int32_t reuse : {ODL_REUSE_IMMEDIATE, ODL_REUSE_SEVERAL}) {
    SCOPED_TRACE(reuse);
    std::array<double, 4> drawn{}, restored{};
    bool hasPath = false;
    double dx = 0, dy = 0;
    RunPage({Lineart(0, 5, 5, reuse), Rect(3, 4, 10, 20),
             [&](ODL_TQUORPDF* b) { std::copy_n(b->GetPathBBox(), 4, drawn.begin()); }, Render(2),
             Lineart(0, 0, 0, ODL_REUSE_NEVER), Rect(100, 100, 1, 1), Render(2), Lineart(1, 35, -5),
             [&](ODL_TQUORPDF* b) {
               hasPath = b->HasCurrentPath();
               std::copy_n(b->GetPathBBox(), 4, restored.begin());
               double x0, y0, x1, y1;
               b->Transform(5, 5, &x0, &y0);
               b->Transform(35, -5, &x1, &y1);
               dx = x1 - x0;
               dy = y1 - y0;
             },
             Render(2)});
    EXPECT_TRUE(hasPath);
    EXPECT_NEAR(restored[0], drawn[0] + dx, 1e-4);
    EXPECT_NEAR(restored[1], drawn[1] + dy, 1e-4);
    EXPECT_NEAR(restored[2], drawn[2] + dx, 1e-4);
    EXPECT_NEAR(restored[3], drawn[3] + dy, 1e-4);
    EXPECT_GT(drawn[2] - drawn[0], 0);
    EndJob();
  }
}

TEST_F(OdlQuorPdfRender, FlushOfTheCurrentPath) {
  const std::vector<OBJ*> o =
      RunPage({Lineart(0, 0, 0, ODL_REUSE_IMMEDIATE), Rect(0, 0, 10, 10), Render(2), Lineart(1, 5, 0),
               [](ODL_TQUORPDF* b) { b->FlushObject(ODL_OBJ_LINEART, 1); }, Render(2)});
  // The flushed path still gives its copy, moved by the new reference point; afterwards it is
  // gone from the store.
  ASSERT_EQ(o.size(), 2u);
  LWQ_FBox moved, first;
  BOX_get_tight_bbox(&moved, o[0]);
  BOX_get_tight_bbox(&first, o[1]);
  EXPECT_NEAR(moved.xmin - first.xmin, 5 * kODLQUORPDF_MmPerPoint, 1e-4);
  EXPECT_NEAR(moved.ymin, first.ymin, 1e-4);
  EXPECT_EQ(job->builder->PathStore().Stored(), 0u);
  EXPECT_EQ(RaisedCode([&] { Lineart(1)(job->builder); }), 4297);
  EndJob();
}

// A fill of a restored path, then a stroke of the same path at the same reference point after
// the page is erased or ended, or inside a definition: the stroke makes an object of its own
// instead of painting into the filled one (deleted, on another page or outside the definition).
TEST_F(OdlQuorPdfRender, NoReuseOfAPathPaintedElsewhere) {
  const Op kept = [](ODL_TQUORPDF* b) {
    Lineart(0, 5, 0, ODL_REUSE_IMMEDIATE)(b);
    Rect(0, 0, 10, 10)(b);
    Render(2)(b);
    Lineart(1, 5, 0)(b);
    Render(2)(b);
  };
  const Op stroke = [](ODL_TQUORPDF* b) {
    Lineart(1, 5, 0)(b);
    Render(4)(b);
  };
  {
    SCOPED_TRACE("erased page");
    const std::vector<OBJ*> o =
        RunPage({kept, [](ODL_TQUORPDF* b) { b->JobStructure(ODL_ERASEPAGE, nullptr, 0); }, stroke});
    ASSERT_EQ(o.size(), 1u);
    EXPECT_NE(StrokeOf(o[0]), nullptr);
    EXPECT_EQ(FillRef(o[0]), nullptr);
    EndJob();
  }
  {
    SCOPED_TRACE("ended page");
    const std::vector<OBJ*> o = RunPage({kept,
                                         [](ODL_TQUORPDF* b) {
                                           b->JobStructure(ODL_ENDPAGE, nullptr, 0);
                                           b->JobStructure(ODL_BEGINPAGE, nullptr, 0);
                                         },
                                         stroke});
    ASSERT_EQ(o.size(), 1u);
    EXPECT_NE(StrokeOf(o[0]), nullptr);
    EXPECT_EQ(FillRef(o[0]), nullptr);
    EndJob();
  }
  for (const bool flushed : {false, true}) {
    SCOPED_TRACE(flushed ? "flushed definition" : "definition");
    const std::vector<OBJ*> o = RunPage({kept, [&](ODL_TQUORPDF* b) {
                                           VURO_Object* d = ParseDictText("<< /BBox [0 0 20 20] >>");
                                           ODL_TBase* body = nullptr;
                                           const uint32_t id = b->GblDefProc("odlduoform", d, &body);
                                           if (body) {
                                             stroke(static_cast<ODL_TQUORPDF*>(body));
                                             ODL_ConsumerRelease(body);
                                           }
                                           if (id) b->EndGblDefProc(id);
                                           if (id && flushed) b->FlushProc(id);
                                           VURO_Destruct(d);
                                         }});
    // The page keeps the two fills, neither of them stroked by the stroke inside the form.
    ASSERT_EQ(o.size(), 2u);
    for (OBJ* x : o) EXPECT_EQ(StrokeOf(x), nullptr);
    EndJob();
  }
}

// Reset forgets the paths the last job kept.
TEST_F(OdlQuorPdfRender, ResetEmptiesThePathStore) {
  RunPage({Lineart(0, 0, 0, ODL_REUSE_IMMEDIATE), Rect(0, 0, 10, 10), Render(2)});
  ASSERT_EQ(job->builder->PathStore().Stored(), 1u);
  job->builder->JobStructure(ODL_ENDJOB, nullptr, 0);
  job->builder->Reset();
  EXPECT_EQ(job->builder->PathStore().Stored(), 0u);
  EXPECT_EQ(job->builder->PathStore().Hits(), 0);
  EXPECT_EQ(RaisedCode([&] { Lineart(1)(job->builder); }), 4297);
  ODLQUORPDF_FreeJob(job);
  job = nullptr;
}

// A fill of a path kept as a shared definition under "centerscan" marks the definition (flag 4
// of its class data); without the tag it stays unmarked.
TEST_F(OdlQuorPdfRender, CenterscanMarksFilledDefinitions) {
  for (const bool centerscan : {false, true}) {
    const std::vector<OBJ*> o = RunPage({[=](ODL_TQUORPDF* b) {
                                           if (centerscan) b->SetTag(2, "centerscan");
                                         },
                                         Lineart(0, 0, 0, ODL_REUSE_SEVERAL), Rect(0, 0, 10, 10), Render(2)});
    ASSERT_EQ(o.size(), 1u);
    ASSERT_TRUE(OBJ_is_refobj(o[0]));
    ASSERT_NE(REFOBJ_of(o[0])->definition, nullptr);
    EXPECT_EQ((REFOBJ_of(o[0])->definition->class_data & 4u) != 0, centerscan);
    EXPECT_NE(FillRef(o[0]), nullptr);
    EndJob();
  }
}

TEST_F(OdlQuorPdfRender, RectanglesStartAtTheirSmallestCorner) {
  for (const Op& rect : {Rect(10, 10, 20, 30), Rect(30, 40, -20, -30), Rect(30, 10, -20, 30)}) {
    for (bool dashed : {false, true}) {
      std::vector<Op> ops;
      if (dashed)
        ops.push_back([](ODL_TQUORPDF* b) {
          const double d[2] = {1, 1};
          b->SetDash(2, d, 0);
        });
      ops.insert(ops.end(), {Lineart(), rect, Render(2)});
      const std::vector<OBJ*> o = RunPage(ops, 0, 1);
      ASSERT_EQ(o.size(), 1u);
      OBJ* c = o[0]->first_child;
      if (dashed) {
        EndJob();
        continue;  // kept as drawn
      }
      ASSERT_TRUE(CNT_is_vector(c));
      LWQ_FBox box;
      BOX_get_tight_bbox(&box, o[0]);
      const LWQ_FPoint s = CNT_point(c, 0), n = CNT_point(c, 1);
      EXPECT_NEAR(s.x, box.xmin, 1e-4);
      EXPECT_NEAR(s.y, box.ymin, 1e-4);
      EXPECT_GT(n.x, s.x);
      EndJob();
    }
  }
}

// A rectangle kept as a shared definition is stored from its smallest corner too.
TEST_F(OdlQuorPdfRender, SharedRectanglesStartAtTheirSmallestCorner) {
  const std::vector<OBJ*> o = RunPage({Lineart(0, 0, 0, ODL_REUSE_SEVERAL), Rect(30, 40, -20, -30), Render(2)}, 0, 1);
  ASSERT_EQ(o.size(), 1u);
  ASSERT_TRUE(OBJ_is_refobj(o[0]));
  OBJ* contents = LIBDEF_of(REFOBJ_of(o[0])->definition)->contents;
  OBJ* c = contents->first_child;
  ASSERT_TRUE(CNT_is_vector(c));
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, contents);
  const LWQ_FPoint s = CNT_point(c, 0), n = CNT_point(c, 1);
  EXPECT_NEAR(s.x, box.xmin, 1e-4);
  EXPECT_NEAR(s.y, box.ymin, 1e-4);
  EXPECT_GT(n.x, s.x);
  EndJob();
}

// An open path kept as a shared definition and stroked, then placed again and filled by the
// non-zero rule: the fill gets closed contours under that rule, and the stroke placed first
// keeps its open definition.
TEST_F(OdlQuorPdfRender, AFilledPlacementLeavesTheSharedDefinitionAsItWas) {
  const Op open = [](ODL_TQUORPDF* b) {
    b->Moveto(0, 0);
    b->Lineto(10, 0);
    b->Lineto(10, 10);
  };
  const std::vector<OBJ*> o =
      RunPage({Lineart(0, 0, 0, ODL_REUSE_SEVERAL), open, Render(4), Lineart(1, 20, 0), Render(3)});
  ASSERT_EQ(o.size(), 2u);
  ASSERT_TRUE(OBJ_is_refobj(o[1]));
  OBJ* definition = LIBDEF_of(REFOBJ_of(o[1])->definition)->contents;
  EXPECT_FALSE(CNT_is_closed(definition->first_child));
  EXPECT_NE(CNTOBJ_of(definition)->fill_rule, 1);
  ASSERT_TRUE(OBJ_is_cntobj(o[0]));
  EXPECT_TRUE(CNT_is_closed(o[0]->first_child));
  EXPECT_EQ(CNTOBJ_of(o[0])->fill_rule, 1);
  EXPECT_NE(FillRef(o[0]), nullptr);
  LWQ_FBox placed, first;
  BOX_get_tight_bbox(&placed, o[0]);
  BOX_get_tight_bbox(&first, o[1]);
  EXPECT_NEAR(placed.xmin - first.xmin, 20 * kODLQUORPDF_MmPerPoint, 1e-3);
  EndJob();
}

// FinishResolved gives a contour object: a shared definition's placement as a moved copy of its
// contours, a plain path as itself.
TEST_F(OdlQuorPdfRender, FinishResolvedGivesContourObjects) {
  OBJ* resolved = nullptr;
  OBJ* plain = nullptr;
  LWQ_FBox drawn{};
  RunPage({Lineart(0, 0, 0, ODL_REUSE_SEVERAL), Rect(0, 0, 10, 10), Render(2), Lineart(1, 20, 0),
           [&](ODL_TQUORPDF* b) { resolved = b->PathStore().FinishResolved(true, true); },
           Lineart(0, 0, 0, ODL_REUSE_NEVER), Rect(0, 0, 10, 10),
           [&](ODL_TQUORPDF* b) { plain = b->PathStore().FinishResolved(true, false); }});
  ASSERT_NE(resolved, nullptr);
  ASSERT_TRUE(OBJ_is_cntobj(resolved));
  EXPECT_EQ(CNTOBJ_of(resolved)->fill_rule, 1);
  BOX_get_tight_bbox(&drawn, resolved);
  EXPECT_NEAR(drawn.xmin, 20 * kODLQUORPDF_MmPerPoint, 1e-3);
  EXPECT_NEAR(drawn.xmax - drawn.xmin, 10 * kODLQUORPDF_MmPerPoint, 1e-3);
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(OBJ_is_cntobj(plain));
  OBJ_delete(&resolved);
  OBJ_delete(&plain);
  EndJob();
}

// A line without a current point begins its contour through the builder's own move, so the
// stream's current point and path box begin there as well.
TEST_F(OdlQuorPdfRender, ALineWithoutACurrentPointStartsThePathThroughTheBuilder) {
  bool hasPath = false;
  std::array<double, 4> box{};
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  KernelMessages messages;
  const std::vector<OBJ*> o = RunPage({Lineart(0, 0, 0, ODL_REUSE_NEVER),
                                       [&](ODL_TQUORPDF* b) {
                                         b->Moveto(5, 5);
                                         b->Lineto(15, 5);
                                         b->Render(1);
                                         Lineart(0, 0, 0, ODL_REUSE_NEVER)(b);
                                         b->Lineto(15, 25);
                                         hasPath = b->HasCurrentPath();
                                         std::copy_n(b->GetPathBBox(), 4, box.begin());
                                         b->Transform(15, 5, &x0, &y0);
                                         b->Transform(15, 25, &x1, &y1);
                                       },
                                       Render(1)});
  EXPECT_TRUE(hasPath);
  EXPECT_NEAR(box[0], std::min(x0, x1), 1e-6);
  EXPECT_NEAR(box[1], std::min(y0, y1), 1e-6);
  EXPECT_NEAR(box[3], std::max(y0, y1), 1e-6);
  EXPECT_FALSE(messages.Has("No current point"));
  ASSERT_EQ(o.size(), 2u);
  EndJob();
}

// An open path that stays in segment form (dashed, or with a curve) has its straight segments
// marked as open-path segments; a closed one has none marked.
TEST_F(OdlQuorPdfRender, OpenPathsMarkTheirStraightSegments) {
  for (const bool close : {false, true}) {
    const std::vector<OBJ*> o = RunPage({Lineart(),
                                         [=](ODL_TQUORPDF* b) {
                                           b->Moveto(0, 0);
                                           b->Lineto(10, 0);
                                           b->Curveto(12, 2, 12, 8, 10, 10);
                                           b->Lineto(0, 10);
                                           if (close) b->ClosePath();
                                         },
                                         Render(1)});
    ASSERT_EQ(o.size(), 1u);
    ASSERT_TRUE(OBJ_is_cntobj(o[0]));
    OBJ* c = o[0]->first_child;
    ASSERT_NE(c, nullptr);
    ASSERT_FALSE(CNT_is_vector(c));
    int marked = 0;
    NCNT* n = CNT_of(c);
    CNT_NODE* last = static_cast<CNT_NODE*>(n->segments->last);
    for (CNT_NODE* k = static_cast<CNT_NODE*>(n->segments->first); k; k = k == last ? nullptr : k->next)
      if (k->flags & CNT_OPEN_SEGMENT) ++marked;
    EXPECT_EQ(marked, close ? 0 : 2) << close;
    EndJob();
  }
}

TEST_F(OdlQuorPdfRender, ShadingsAndExternalBrackets) {
  KernelMessages messages;
  RunPage({[](ODL_TQUORPDF* b) { b->EndObjectExternal(); }});
  EXPECT_TRUE(messages.Has("Unexpected endobjectexternal"));
  EXPECT_EQ(job->builder->ExternalDepth(), 0);
  EndJob();
}

TEST_F(OdlQuorPdfRender, RecombinedStrokeAndFill) {
  const auto group = [](const char* text) {
    return [=](ODL_TQUORPDF* b) { b->JobStructure("BEGINGROUP", ParseDictText(text), kVURO_ObjectCopy); };
  };
  const Op end = [](ODL_TQUORPDF* b) { b->JobStructure("ENDGROUP", nullptr, 0); };
  std::vector<OBJ*> o = RunPage(
      {group("<< /GT 8 >>"), Lineart(), Rect(0, 0, 10, 10), Render(4), Lineart(), Rect(0, 0, 10, 10), Render(2), end});
  ASSERT_EQ(o.size(), 1u);
  EXPECT_TRUE(OBJ_is_cntobj(o[0]));
  EXPECT_NE(FillRef(o[0]), nullptr);
  EXPECT_NE(StrokeOf(o[0]), nullptr);
  EndJob();
  // A fill followed by a stroke is not the split this undoes: the group stays.
  KernelMessages messages;
  o = RunPage(
      {group("<< /GT 8 >>"), Lineart(), Rect(0, 0, 10, 10), Render(2), Lineart(), Rect(0, 0, 10, 10), Render(4), end});
  ASSERT_EQ(o.size(), 1u);
  EXPECT_TRUE(OBJ_is_combi(o[0]));
  EXPECT_TRUE(messages.Has("Could not recombine multiple attributes"));
  EndJob();
}

// Below an output resolution of 400 a stroke under a distorting transform becomes its filled
// outline, the outline the kernel's stroke engine gives the stroke kept at 500.
TEST_F(OdlQuorPdfRender, DistortedStrokesAsFilledOutlines) {
  const std::vector<Op> ops = {Matrix(1, 0, 0, 2),
                               [](ODL_TQUORPDF* b) { b->SetStrokeWidth(1); },
                               [](ODL_TQUORPDF* b) { b->SetStrokeParams(0, 0, 10); },
                               Lineart(),
                               Rect(0, 0, 10, 10),
                               Render(4)};
  std::vector<OBJ*> o = RunPage(ops);
  ASSERT_EQ(o.size(), 1u);
  ASSERT_NE(StrokeOf(o[0]), nullptr);
  LWQ_FBox stroked;
  BOX_get_stroked_bbox(&stroked, o[0]);
  EndJob();

  IO_set_output_resolution(320);
  o = RunPage(ops);
  IO_set_output_resolution(500);
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(StrokeOf(o[0]), nullptr);
  ASSERT_NE(FillRef(o[0]), nullptr);
  EXPECT_GE(CNTOBJ_contour_count(o[0]), 1);
  LWQ_FBox filled;
  BOX_get_bbox(&filled, o[0]);
  EXPECT_NEAR(filled.xmin, stroked.xmin, 1e-4);
  EXPECT_NEAR(filled.xmax, stroked.xmax, 1e-4);
  EXPECT_NEAR(filled.ymin, stroked.ymin, 1e-4);
  EXPECT_NEAR(filled.ymax, stroked.ymax, 1e-4);
  // The outline is the stroke of the drawn square: half the line width beside each edge in
  // user space, twice as much vertically on the page (a square 0..10 drawn as 0..10 by 0..20).
  EXPECT_NEAR(filled.xmin, -0.5, 1e-3);
  EXPECT_NEAR(filled.xmax, 10.5, 1e-3);
  EXPECT_NEAR(filled.ymin, -1, 1e-3);
  EXPECT_NEAR(filled.ymax, 21, 1e-3);
  EndJob();

  // A conformal transform keeps the stroke.
  IO_set_output_resolution(320);
  o = RunPage({Matrix(2, 0, 0, 2), Lineart(), Rect(0, 0, 10, 10), Render(4)});
  IO_set_output_resolution(500);
  ASSERT_EQ(o.size(), 1u);
  EXPECT_NE(StrokeOf(o[0]), nullptr);
  EndJob();
}

// The filled outline of a distorted stroke covers what Ghostscript's stroke of the same square
// under the same matrix covers (its bbox device, the page moved by 20 so that nothing is cut).
TEST_F(OdlQuorPdfRender, DistortedStrokeOutlinesMatchGhostscript) {
  if (std::system("command -v gs > /dev/null 2>&1") != 0) GTEST_SKIP() << "no Ghostscript";
  const std::string ps =
      (std::filesystem::temp_directory_path() / ("odlquorpdf_stroke_" + std::to_string(getpid()) + ".ps")).string();
  const struct { double a, b, c, d, width; } cases[] = {{1, 0, 0, 2, 1}, {0, 2, -1, 0, 1}, {3, 0, 0, 0.5, 0.4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b) + " " + std::to_string(c.c) + " " +
                 std::to_string(c.d));
    {
      std::ofstream out(ps);
      out << "%!PS\n20 20 translate [" << c.a << " " << c.b << " " << c.c << " " << c.d << " 0 0] concat " << c.width
          << " setlinewidth 0 setlinejoin 0 setlinecap 0 0 10 10 rectstroke showpage\n";
    }
    const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -r720 -sDEVICE=bbox " + ps + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
    double peer[4] = {0, 0, 0, 0};
    const size_t at = text.find("%%HiResBoundingBox:");
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_EQ(
        std::sscanf(text.c_str() + at, "%%%%HiResBoundingBox: %lf %lf %lf %lf", &peer[0], &peer[1], &peer[2], &peer[3]),
        4)
        << text;

    IO_set_output_resolution(320);
    const double width = c.width;
    std::vector<OBJ*> o =
        RunPage({Matrix(c.a, c.b, c.c, c.d), [=](ODL_TQUORPDF* b) { b->SetStrokeWidth(width); },
                 [](ODL_TQUORPDF* b) { b->SetStrokeParams(0, 0, 10); }, Lineart(), Rect(0, 0, 10, 10), Render(4)});
    IO_set_output_resolution(500);
    ASSERT_EQ(o.size(), 1u);
    ASSERT_NE(FillRef(o[0]), nullptr);
    LWQ_FBox filled;
    BOX_get_bbox(&filled, o[0]);
    EXPECT_NEAR(filled.xmin, peer[0] - 20, 0.01);
    EXPECT_NEAR(filled.ymin, peer[1] - 20, 0.01);
    EXPECT_NEAR(filled.xmax, peer[2] - 20, 0.01);
    EXPECT_NEAR(filled.ymax, peer[3] - 20, 0.01);
    EndJob();
  }
  std::remove(ps.c_str());
}

// The stroke of a fill drawn again (a restored path at the same reference point) becomes its
// filled outline too under a distorting transform below 400: an object beside the fill, which
// keeps its fill alone; at 500 the fill takes the stroke (one object for both).
TEST_F(OdlQuorPdfRender, TheStrokeOfARepeatedFillBecomesItsOutlineToo) {
  int32_t id = 0;
  const std::vector<Op> ops = {Matrix(1, 0, 0, 2),
                               [](ODL_TQUORPDF* b) { b->SetStrokeWidth(1); },
                               Lineart(0, 0, 0, ODL_REUSE_IMMEDIATE, &id),
                               Rect(0, 0, 10, 10),
                               Render(2),
                               Lineart(1, 30, 0),
                               Render(2),
                               Lineart(1, 30, 0),
                               Render(4)};
  std::vector<OBJ*> o = RunPage(ops);
  EXPECT_EQ(id, 1);
  ASSERT_EQ(o.size(), 2u);
  int both = 0;
  for (OBJ* x : o) both += FillRef(x) && StrokeOf(x) ? 1 : 0;
  EXPECT_EQ(both, 1);
  EndJob();

  IO_set_output_resolution(320);
  o = RunPage(ops);
  IO_set_output_resolution(500);
  ASSERT_EQ(o.size(), 3u);
  for (OBJ* x : o) {
    EXPECT_NE(FillRef(x), nullptr);
    EXPECT_EQ(StrokeOf(x), nullptr);
  }
  EndJob();
}

// StrokePath sends the stroke's outline back as the current path: a fill of it strokes the
// original path; without a fill the outline stays in the stream as a new path.
TEST_F(OdlQuorPdfRender, StrokePathThenFill) {
  const Op strokePath = [](ODL_TQUORPDF* b) { EXPECT_GT(b->StrokePath(), 0u); };
  std::vector<OBJ*> o =
      RunPage({[](ODL_TQUORPDF* b) { b->SetStrokeWidth(2); }, Lineart(), Rect(0, 0, 10, 10), strokePath, Render(3)});
  ASSERT_EQ(o.size(), 1u);
  ASSERT_NE(StrokeOf(o[0]), nullptr);
  EXPECT_EQ(FillRef(o[0]), nullptr);
  EXPECT_EQ(CNTOBJ_contour_count(o[0]), 1);  // the rectangle itself, not its outline
  LWQ_FBox box;
  BOX_get_tight_bbox(&box, o[0]);
  EXPECT_NEAR(box.xmax - box.xmin, 10 * kODLQUORPDF_MmPerPoint, 1e-4);
  EndJob();

  o = RunPage({[](ODL_TQUORPDF* b) { b->SetStrokeWidth(2); }, Lineart(), Rect(0, 0, 10, 10), strokePath, Lineart(),
               Rect(50, 50, 5, 5), Render(3)});
  ASSERT_EQ(o.size(), 2u);
  // The outline (an object of its own, unpainted) spans the rectangle grown by half the width.
  OBJ* outline = FillRef(o[0]) ? o[1] : o[0];
  EXPECT_EQ(FillRef(outline), nullptr);
  BOX_get_tight_bbox(&box, outline);
  EXPECT_NEAR(box.xmax - box.xmin, 12 * kODLQUORPDF_MmPerPoint, 1e-3);
  EndJob();

  // A clip by the outline clips by the kept path's stroke (a stroke mask of its width).
  o = RunPage({[](ODL_TQUORPDF* b) { b->SetStrokeWidth(2); }, Lineart(), Rect(0, 0, 100, 100), strokePath,
               [](ODL_TQUORPDF* b) { b->NZWClip(); }, Lineart(), Rect(10, 10, 20, 20), Render(3),
               [](ODL_TQUORPDF* b) { b->PopClip(); }});
  ASSERT_EQ(o.size(), 1u);
  ASSERT_TRUE(OBJ_is_combi(o[0]));
  OBJ* clip = OBJ_last_child(o[0]);
  ATTR* mask = OBJ_find_attribute(clip, &ATTR_is_strokemask);
  ASSERT_NE(mask, nullptr);
  EXPECT_NEAR(reinterpret_cast<STROKEMASK*>(mask)->stroke.width, 2 * kODLQUORPDF_MmPerPoint, 1e-4);
  EXPECT_EQ(CNTOBJ_contour_count(clip), 1);
  EndJob();
}

// A text drawn as a path while a line-art object is open: its glyph outlines join that object's
// path, so one fill paints the rectangle and the glyph together.
TEST_F(OdlQuorPdfRender, GlyphOutlinesJoinTheOpenPath) {
  const char* const kFont = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << kFont << " missing";
  GFInitialize();
  {
    GPathName path;
    path.SetFileSystemPath(kFont);
    GFFont font(path);
    const double m[6] = {20, 0, 0, 20, 50, 50};
    const Op text = [&](ODL_TQUORPDF* b) {
      b->SetFont(&font);
      EXPECT_GE(b->AWidthCharPath(reinterpret_cast<const uint8_t*>("O"), 1, 0, 0, 0, 0, {0, 1}, m), 0);
    };
    std::vector<OBJ*> o = RunPage({Lineart(), Rect(0, 0, 10, 10), text, Render(3)});
    ASSERT_EQ(o.size(), 1u);
    // The rectangle and the two contours of the "O".
    EXPECT_EQ(CNTOBJ_contour_count(o[0]), 3);
    EXPECT_NE(FillRef(o[0]), nullptr);
    EndJob();
  }
  GFTerminate();
}

namespace {

// The points of a contour as the kernel walks them: moves and lines give one point, curves three.
std::vector<double> gWalked;
void WalkPoint(double x, double y) {
  gWalked.push_back(x);
  gWalked.push_back(y);
}
void WalkCurve(double x1, double y1, double x2, double y2, double x3, double y3) {
  for (const double v : {x1, y1, x2, y2, x3, y3}) gWalked.push_back(v);
}

}  // namespace

// Relative operations move the device current point by the offset as the matrix in force maps
// it, and the user current point by the offset itself: a matrix change between two of them
// turns only the later offsets. The expected device points follow the builder's own matrices.
TEST_F(OdlQuorPdfRender, RelativeOperationsFollowTheMatrixInForce) {
  std::vector<double> first, second, third;  // expected points of the contours
  double cx = 0, cy = 0;
  auto offset = [&](ODL_TQUORPDF* b, std::vector<double>& into, double dx, double dy, bool advance) {
    double ox = 0, oy = 0;
    b->DTransform(dx, dy, &ox, &oy);
    into.push_back(cx + ox);
    into.push_back(cy + oy);
    if (advance) {
      cx += ox;
      cy += oy;
    }
  };
  const std::vector<OBJ*> o = RunPage({Lineart(),
                                       [&](ODL_TQUORPDF* b) {
                                         b->Moveto(10, 10);
                                         b->Transform(10, 10, &cx, &cy);
                                         first = {cx, cy};
                                         b->RLineto(20, 0);
                                         offset(b, first, 20, 0, true);
                                       },
                                       Matrix(0, 2, -2, 0),
                                       [&](ODL_TQUORPDF* b) {
                                         b->RLineto(0, 20);
                                         offset(b, first, 0, 20, true);
                                         b->RCurveto(5, 0, 10, 5, 10, 10);
                                         offset(b, first, 5, 0, false);
                                         offset(b, first, 10, 5, false);
                                         offset(b, first, 10, 10, true);
                                       },
                                       Matrix(3, 0, 0, 3),
                                       [&](ODL_TQUORPDF* b) {
                                         b->RMoveto(-5, -5);
                                         offset(b, second, -5, -5, true);
                                         b->RLineto(10, 0);
                                         offset(b, second, 10, 0, true);
                                         // Closing returns to the contour's start, where the next offsets begin.
                                         b->ClosePath();
                                         cx = second[0];
                                         cy = second[1];
                                         b->RMoveto(1, 1);
                                         offset(b, third, 1, 1, true);
                                         b->RLineto(2, 0);
                                         offset(b, third, 2, 0, true);
                                       },
                                       Render(1)});
  ASSERT_EQ(o.size(), 1u);
  ASSERT_TRUE(OBJ_is_cntobj(o[0]));
  std::vector<std::vector<double>> walked;
  OBJ_ITER it;
  OBJ* c = nullptr;
  CNTOBJ_contour_iter_first(&it, o[0]);
  while (CNTOBJ_contour_iter_next(&it, &c)) {
    gWalked.clear();
    CNT_walk(c, WalkPoint, WalkPoint, WalkCurve, nullptr);
    walked.push_back(gWalked);
  }
  ASSERT_EQ(walked.size(), 3u);
  // The contours come out in drawing order (a closed one walks its closing point as well).
  for (const auto& [got, want] :
       {std::pair{walked[0], first}, std::pair{walked[1], second}, std::pair{walked[2], third}}) {
    ASSERT_GE(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << i;
  }
  EndJob();
}

// PATH traces the operator letters (relative ones in lower case, a new contour on a new line);
// COORD adds the coordinates as given, two per point and six for a curve.
TEST_F(OdlQuorPdfRender, PathAndCoordTraces) {
  auto draw = [](ODL_TQUORPDF* b) {
    b->Moveto(10, 10);
    b->RLineto(20, 0);
    b->Lineto(30, 30);
    b->RCurveto(1, 2, 3, 4, 5, 6);
    b->Curveto(40, 41, 42, 43, 44, 45);
    b->RMoveto(-5, -5);
    b->RLineto(10, 0);
    b->ClosePath();
    b->Moveto(0, 0);
    b->Lineto(1, 0);
  };
  const struct {
    int32_t mask;
    std::string expected;
  } cases[] = {
      {kODLQUORPDF_PATH, "MlLbB\nmlCML"},
      {kODLQUORPDF_COORD,
       "M   10.000   10.000\nl   20.000    0.000\nL   30.000   30.000\n"
       "b    1.000    2.000    3.000    4.000    5.000    6.000\n"
       "B   40.000   41.000   42.000   43.000   44.000   45.000\n"
       "\nm   -5.000   -5.000\nl   10.000    0.000\nCM    0.000    0.000\nL    1.000    0.000\n"},
  };
  // The path store's trace level is the one the job starts with.
  for (const auto& t : cases) {
    std::string out;
    RunPage({Lineart(),
             [&](ODL_TQUORPDF* b) {
               testing::internal::CaptureStdout();
               draw(b);
               out = testing::internal::GetCapturedStdout();
             },
             Render(2)},
            0, 0, [&](ODL_TQUORPDF* b) { b->Option("DEBUG", &t.mask, kVURO_Integer); });
    EXPECT_EQ(out, t.expected) << t.mask;
    EndJob();
  }
}
