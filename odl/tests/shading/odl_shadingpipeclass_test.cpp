// The shading pipe: options and Reset, pass-through of an inactive pipe and of shading colours
// with a kernel-vignette form, paint with a shading colour (lineart, text, image masks) turned
// into a clip and an expansion, the fill area from clips, procedure boxes and the page box,
// transparency groups around expansions whose pieces could overlap, and the device transform.
#include "odl/odl_shadingpipeclass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "shading_test_support.h"

using namespace shadingtest;

namespace {

const double kIdentity[6] = {1, 0, 0, 1, 0, 0};

LineartHints Hints(int32_t consume) { return LineartHints{{0, 0, 0, 0}, 4, consume, ODL_REUSE_NEVER, 0, 1}; }

void Square(ODL_TBase* c, double x0, double y0, double x1, double y1) {
  c->Moveto(x0, y0);
  c->Lineto(x1, y0);
  c->Lineto(x1, y1);
  c->Lineto(x0, y1);
  c->ClosePath();
}

// A lineart object consumed as a nonzero fill: the rectangle from the origin to (x1, y1),
// rendered as asked; the object's id.
int32_t PaintRect(ODL_TBase* c, double x1, double y1, int32_t render = ODL_NZW_FILL) {
  LineartHints hints = Hints(ODL_CONSUME_NZW_FILL);
  const int32_t id = c->ObjectLineart(0, 0, 0, &hints);
  Square(c, 0, 0, x1, y1);
  c->Render(render);
  return id;
}

// The index of the first line equal to s at or after from, or -1.
int Find(const std::vector<std::string>& ops, const std::string& s, int from = 0) {
  for (size_t i = static_cast<size_t>(from); i < ops.size(); ++i)
    if (ops[i] == s) return static_cast<int>(i);
  return -1;
}

}  // namespace

TEST(ShadingPipe, NamesOptionsAndReset) {
  Chain chain;
  MessageLog log(chain.env);
  EXPECT_STREQ(chain.pipe->ClassName(), "ODL_TPipeShading");
  EXPECT_STREQ(chain.pipe->Version(), "1.3");
  EXPECT_TRUE(chain.pipe->Active());
  EXPECT_EQ(chain.pipe->Resolution(), 2400);
  const int32_t off = 0, r1200 = 1200, zero = 0, negative = -5;
  chain.pipe->Option("alwaysrasterizing", &off, ODL_TYPE_BOOLEAN);
  EXPECT_FALSE(chain.pipe->Active());
  ZRMFunction* transfer[1] = {nullptr};
  chain.pipe->Option("tr", transfer, ODL_TYPE_MEMORY);
  EXPECT_TRUE(chain.pipe->Active());
  chain.pipe->Option("TR", nullptr, ODL_TYPE_MEMORY);
  EXPECT_FALSE(chain.pipe->Active());
  chain.pipe->Option("LWRESOLUTION", &r1200, ODL_TYPE_INT);
  EXPECT_EQ(chain.pipe->Resolution(), 1200);
  chain.pipe->Option("LwResolution", &negative, ODL_TYPE_INT);
  EXPECT_EQ(chain.pipe->Resolution(), 1200);
  EXPECT_TRUE(log.Has("LwResolution"));
  // A known name with another type goes to the base (which does not know it).
  chain.pipe->Option("ALWAYSRASTERIZING", &r1200, ODL_TYPE_INT);
  EXPECT_FALSE(chain.pipe->Active());
  // Reset switches rasterising back on; the resolution stays.
  chain.pipe->Reset();
  EXPECT_TRUE(chain.pipe->Active());
  EXPECT_EQ(chain.pipe->Resolution(), 1200);
  chain.pipe->Option("LwResolution", &zero, ODL_TYPE_INT);
  EXPECT_EQ(chain.pipe->Resolution(), 2400);
}

TEST(ShadingPipe, InactivePipeForwardsShadings) {
  Chain chain;
  chain.Rasterising(false);
  chain.pipe->SetShadingColor(Axial(0, 0, 100, 0, false, false), kIdentity);
  EXPECT_EQ(PaintRect(chain.pipe, 10, 10), 7);
  chain.pipe->ObjectShading(Axial(0, 0, 1, 0, true, true));
  const std::vector<std::string> want = {"SetShadingColor 2", "ObjectLineart 4 3 1 1", "Moveto 0 0", "Lineto 10 0",
                                         "Lineto 10 10",      "Lineto 0 10",           "ClosePath",  "Render 3",
                                         "ObjectShading"};
  EXPECT_EQ(chain.ops, want);
}

TEST(ShadingPipe, ShadingColourWithVignetteFormPassesThrough) {
  Chain chain;
  chain.pipe->SetShadingColor(Axial(0, 0, 100, 0, true, true), kIdentity);
  ASSERT_TRUE(chain.pipe->PassThrough());
  PaintRect(chain.pipe, 10, 10);
  ASSERT_GE(chain.ops.size(), 3u);
  EXPECT_EQ(chain.ops[0], "SetShadingColor 2");
  EXPECT_EQ(chain.ops[1], "ObjectLineart 4 3 1 1");
  EXPECT_EQ(chain.ops.back(), "Render 3");
  EXPECT_EQ(chain.Count("GstateSave"), 0);
  // The same shading clipped to a BBox has no such form: it is kept and expanded.
  ZRMShading* boxed = Axial(0, 0, 100, 0, true, true);
  const double bbox[4] = {0, 0, 50, 50};
  boxed->SetBBox(bbox);
  chain.ops.clear();
  chain.pipe->SetShadingColor(boxed, kIdentity);
  EXPECT_TRUE(chain.ops.empty());
  EXPECT_FALSE(chain.pipe->PassThrough());
}

TEST(ShadingPipe, FilledLineartBecomesClipAndExpansion) {
  struct Case {
    int32_t render;
    std::vector<std::string> head;
  } cases[] = {
      {ODL_NZW_FILL,
       {"GstateSave", "ObjectLineart", "Moveto 0 0", "Lineto 10 0", "Lineto 10 10", "Lineto 0 10", "ClosePath",
        "NZWClip", "GstateSave"}},
      {ODL_EO_FILL,
       {"GstateSave", "ObjectLineart", "Moveto 0 0", "Lineto 10 0", "Lineto 10 10", "Lineto 0 10", "ClosePath",
        "EOClip", "GstateSave"}},
      {ODL_STROKE,
       {"GstateSave", "ObjectLineart", "Moveto 0 0", "Lineto 10 0", "Lineto 10 10", "Lineto 0 10", "ClosePath",
        "StrokePath", "NZWClip", "GstateSave"}},
  };
  for (const Case& k : cases) {
    Chain chain;
    chain.pipe->SetShadingColor(Axial(0, 0, 100, 0, false, false), kIdentity);
    EXPECT_TRUE(chain.ops.empty()) << "no vignette form: the colour is kept";
    EXPECT_EQ(PaintRect(chain.pipe, 10, 10, k.render), 7);
    ASSERT_GT(chain.ops.size(), k.head.size());
    EXPECT_EQ(std::vector<std::string>(chain.ops.begin(), chain.ops.begin() + static_cast<long>(k.head.size())), k.head)
        << k.render;
    // The expansion: the forwarded axial shading between two end clips, then the clip is popped.
    EXPECT_NE(Find(chain.ops, "SetShadingColor 2"), -1);
    EXPECT_EQ(chain.Count("NZWClip"), 2 + (k.render != ODL_EO_FILL));
    ASSERT_GE(chain.ops.size(), 2u);
    EXPECT_EQ(chain.ops[chain.ops.size() - 2], "PopClip");
    EXPECT_EQ(chain.ops.back(), "GstateRestore");
    EXPECT_EQ(chain.Count("GstateSave"), chain.Count("GstateRestore"));
    EXPECT_EQ(chain.Count("PopClip"), chain.Count("NZWClip") + chain.Count("EOClip"));
  }
}

TEST(ShadingPipe, NoRenderAndInvalidRender) {
  Chain chain;
  MessageLog log(chain.env);
  chain.pipe->SetShadingColor(Axial(0, 0, 100, 0, false, false), kIdentity);
  PaintRect(chain.pipe, 10, 10, ODL_NO_RENDER);
  const std::vector<std::string> want = {"GstateSave",  "ObjectLineart", "Moveto 0 0", "Lineto 10 0",  "Lineto 10 10",
                                         "Lineto 0 10", "ClosePath",     "Render 1",   "GstateRestore"};
  EXPECT_EQ(chain.ops, want);
  chain.ops.clear();
  PaintRect(chain.pipe, 10, 10, 9);
  EXPECT_TRUE(log.Has("ODL_TPipeShading::mesh_shading_render got an invalid render type (9)."));
  EXPECT_EQ(chain.ops.back(), "GstateRestore");
  EXPECT_EQ(chain.Count("Render"), 0);
}

TEST(ShadingPipe, ClipLineartIsForwardedWithItsHints) {
  Chain chain;
  chain.pipe->SetShadingColor(Axial(0, 0, 100, 0, false, false), kIdentity);
  for (int32_t consume : {ODL_CONSUME_NZW_CLIP, ODL_CONSUME_EO_CLIP}) {
    chain.ops.clear();
    LineartHints hints = Hints(consume);
    EXPECT_EQ(chain.pipe->ObjectLineart(0, 0, 0, &hints), 7);
    EXPECT_EQ(chain.ops, std::vector<std::string>{"ObjectLineart 4 " + std::to_string(consume) + " 1 1"});
  }
}

TEST(ShadingPipe, DegenerateClipRefusesLineartAndDropsShadings) {
  Chain chain;
  // A clip of zero width.
  LineartHints clipHints = Hints(ODL_CONSUME_NZW_CLIP);
  chain.pipe->ObjectLineart(0, 0, 0, &clipHints);
  Square(chain.pipe, 5, 0, 5, 100);
  chain.pipe->NZWClip();
  chain.pipe->SetShadingColor(Axial(0, 0, 100, 0, false, false), kIdentity);
  chain.ops.clear();
  double area[4];
  EXPECT_FALSE(chain.pipe->FillArea(area));
  LineartHints hints = Hints(ODL_CONSUME_NZW_FILL);
  EXPECT_EQ(chain.pipe->ObjectLineart(0, 0, 0, &hints), -1);
  EXPECT_EQ(chain.pipe->ObjectShading(Axial(0, 0, 1, 0, true, true)), 0);
  EXPECT_TRUE(chain.ops.empty());
  // The stop state refuses the lineart and drops shadings too.
  Chain stopped;
  stopped.pipe->Listen(nullptr, ODL_EVENT_STOP, nullptr);
  stopped.pipe->SetShadingColor(Axial(0, 0, 100, 0, false, false), kIdentity);
  EXPECT_EQ(stopped.pipe->ObjectLineart(0, 0, 0, &hints), -1);
  stopped.pipe->ObjectShading(Axial(0, 0, 1, 0, true, true));
  stopped.pipe->AWidthShow(reinterpret_cast<const uint8_t*>("ab"), 2, 0, 0, 0, 0, ODL_CharCode{0, 1}, kIdentity);
  EXPECT_TRUE(stopped.ops.empty());
}

TEST(ShadingPipe, ImageMaskAskedForBasicDataThenClipped) {
  Chain chain;
  chain.pipe->SetShadingColor(Axial(0, 0, 100, 0, false, false), kIdentity);
  OfferedDataMode offered = {10, 10, 1, ODL_ALPHA_NONE, ODL_PIXEL_INTERLEAVED, ODL_RLE, nullptr};
  RequestedDataMode requested = ODL_DefaultRequestedMode(offered);
  const double itm[6] = {10, 0, 0, 10, 0, 0};
  EXPECT_EQ(chain.pipe->ObjectImage(0, "mask", ODL_IMAGE_MASK, itm, 1, 0, 0, &offered, &requested, nullptr),
            ODL_RequestDataTypeChange);
  EXPECT_EQ(requested.dataType, ODL_BASIC);
  EXPECT_TRUE(chain.ops.empty());
  offered.dataType = ODL_BASIC;
  EXPECT_EQ(chain.pipe->ObjectImage(0, "mask", ODL_IMAGE_MASK, itm, 1, 1, 0, &offered, &requested, nullptr), 0);
  ASSERT_FALSE(chain.ops.empty());
  EXPECT_EQ(chain.ops[0], "ObjectImagePath 3 0");
  chain.pipe->Binary(20, "01234567890123456789");
  EXPECT_EQ(chain.ops.back(), "BinaryImagePath 20");
  chain.ops.clear();
  chain.pipe->EndObject();
  ASSERT_GE(chain.ops.size(), 4u);
  EXPECT_EQ(chain.ops[0], "EndObjectImagePath");
  EXPECT_EQ(chain.ops[1], "NZWClip");
  EXPECT_NE(Find(chain.ops, "SetShadingColor 2"), -1);
  EXPECT_EQ(chain.ops[chain.ops.size() - 2], "PopClip");
  EXPECT_EQ(chain.ops.back(), "FlushObject 1 3");
  // Outside the image path, Binary and EndObject pass.
  chain.ops.clear();
  chain.pipe->Binary(4, "abcd");
  chain.pipe->EndObject();
  EXPECT_EQ(chain.ops, (std::vector<std::string>{"Binary 4", "EndObjectImage"}));
  // A non-basic offer that cannot be asked again is skipped with its message.
  offered.dataType = ODL_RLE;
  EXPECT_EQ(chain.pipe->ObjectImage(0, "late", ODL_IMAGE_MASK, itm, 1, 3, 0, &offered, &requested, nullptr),
            ODL_RefuseImage);
  {
    MessageLog log(chain.env);
    EXPECT_EQ(chain.pipe->ObjectImage(0, "later", ODL_IMAGE_MASK, itm, 1, 4, 0, &offered, &requested, nullptr),
              ODL_RefuseImage);
    EXPECT_TRUE(log.Has("Can not get basic datatype. Image <later> skipped."));
  }
  // Images of other types pass.
  chain.ops.clear();
  chain.pipe->ObjectImage(0, "tone", ODL_SINGLE_TONE, itm, 1, 0, 0, &offered, &requested, nullptr);
  EXPECT_EQ(chain.ops, std::vector<std::string>{"ObjectImage tone 1 1 0"});
}

TEST(ShadingPipe, TextWithShadingColour) {
  Chain chain;
  chain.pipe->SetShadingColor(Axial(0, 0, 100, 0, false, false), kIdentity);
  chain.pipe->AWidthShow(reinterpret_cast<const uint8_t*>("ab"), 2, 0, 0, 0, 0, ODL_CharCode{0, 1}, kIdentity);
  ASSERT_GE(chain.ops.size(), 5u);
  EXPECT_EQ(chain.ops[0], "GstateSave");
  EXPECT_EQ(chain.ops[1], "AWidthCharPath 2");
  EXPECT_EQ(chain.ops[2], "NZWClip");
  EXPECT_EQ(chain.ops[chain.ops.size() - 3], "PopClip");
  EXPECT_EQ(chain.ops[chain.ops.size() - 2], "FlushObject 1 5");
  EXPECT_EQ(chain.ops.back(), "GstateRestore");
  // A refused glyph path: nothing but the bracket.
  chain.sink->charPathAnswer = -1;
  chain.ops.clear();
  chain.pipe->AWidthShow(reinterpret_cast<const uint8_t*>("ab"), 2, 0, 0, 0, 0, ODL_CharCode{0, 1}, kIdentity);
  EXPECT_EQ(chain.ops, (std::vector<std::string>{"GstateSave", "AWidthCharPath 2", "GstateRestore"}));
}

TEST(ShadingPipe, FillAreaFromPageBoxProceduresAndClips) {
  Chain chain;
  const double media[4] = {0, 0, 612, 792};
  ODL_SetPageBox(chain.pipe, "MediaBox", media);
  double area[4];
  ASSERT_TRUE(chain.pipe->FillArea(area));
  ExpectMatrix(area, {0, 0, 612, 792}, 1e-9);
  // A procedure with a BBox covers it; one without covers its enclosing procedure's box.
  VURO_Object* dict = VURO_New(VURO_DictClass());
  const double box[4] = {10, 20, 30, 40};
  VURO_DiPutStringKey(dict, ODL_ArrayFromBBox(box), kVURO_ObjectCopy, "BBox");
  const uint32_t outer = chain.pipe->GblDefProc("odlduoform", dict, nullptr);
  ASSERT_EQ(outer, 40u);
  // A procedure body starts with a fresh state: give it the page's CTM again.
  double hw[6];
  chain.pipe->SetMatrix(chain.pipe->GetHWResolution(hw));
  ASSERT_TRUE(chain.pipe->FillArea(area));
  ExpectMatrix(area, {10, 20, 30, 40}, 1e-9);
  VURO_Object* empty = VURO_New(VURO_DictClass());
  const uint32_t inner = chain.pipe->GblDefProc("odlduoform", empty, nullptr);
  chain.pipe->SetMatrix(hw);
  ASSERT_TRUE(chain.pipe->FillArea(area));
  ExpectMatrix(area, {10, 20, 30, 40}, 1e-9);
  chain.pipe->EndGblDefProc(inner);
  chain.pipe->EndGblDefProc(outer);
  // Outside every procedure a BBox-less one covers the page.
  const uint32_t alone = chain.pipe->GblDefProc("odlduoform", empty, nullptr);
  chain.pipe->SetMatrix(hw);
  ASSERT_TRUE(chain.pipe->FillArea(area));
  ExpectMatrix(area, {0, 0, 612, 792}, 1e-9);
  chain.pipe->EndGblDefProc(alone);
  VURO_Destruct(dict);
  VURO_Destruct(empty);
  // A clip wins over the page: its box mapped into user space.
  chain.pipe->Scale(2, 2);
  LineartHints hints = Hints(ODL_CONSUME_NZW_CLIP);
  chain.pipe->ObjectLineart(0, 0, 0, &hints);
  Square(chain.pipe, 1, 2, 3, 4);
  chain.pipe->NZWClip();
  ASSERT_TRUE(chain.pipe->FillArea(area));
  ExpectMatrix(area, {1, 2, 3, 4}, 1e-12);
}

TEST(ShadingPipe, UncolouredPatternsNeedExpansion) {
  Chain chain;
  chain.pipe->SetShadingColor(Axial(0, 0, 100, 0, false, false), kIdentity);
  const uint32_t pattern = chain.pipe->GblDefProc("odlduouncoloredpattern", nullptr, nullptr);
  chain.pipe->EndGblDefProc(pattern);
  chain.sink->procAnswer = 41;
  const uint32_t coloured = chain.pipe->GblDefProc("odlduopattern", nullptr, nullptr);
  chain.pipe->EndGblDefProc(coloured);
  chain.pipe->SetProcColor(coloured);
  EXPECT_TRUE(chain.pipe->PassThrough());
  chain.pipe->SetProcColor(pattern);
  EXPECT_FALSE(chain.pipe->PassThrough());
  // A refused definition is answered with 0 and pushes nothing.
  chain.sink->procAnswer = 0;
  EXPECT_EQ(chain.pipe->GblDefProc("odlduoform", nullptr, nullptr), 0u);
}

TEST(ShadingPipe, OverlapTest) {
  struct Case {
    ZRMShading* shading;
    bool background, withBackground, want;
  } cases[] = {
      {Axial(0, 0, 1, 0, true, true), false, true, false},
      {Axial(0, 0, 1, 0, true, true), true, true, true},
      {Axial(0, 0, 1, 0, true, true), true, false, false},
      {Radial(0, 0, 1, 0, 0, 5, true, true), false, false, false},  // nested
      {Radial(0, 0, 5, 1, 0, 1, true, true), false, false, false},  // nested the other way
      {Radial(0, 0, 1, 10, 0, 2, true, true), false, false, true},  // a cone
      {Radial(0, 0, 1, 0, 0, 5, true, true), true, true, true},
  };
  Chain chain;
  for (const Case& k : cases) {
    if (k.withBackground) {
      const double bg[1] = {0.5};
      k.shading->SetBackground(bg);
    }
    EXPECT_EQ(chain.pipe->ShadingExpansionMightHaveOverlappingObjects(k.shading, k.background), k.want);
    delete k.shading;
  }
}

TEST(ShadingPipe, TransparencyGroupOnlyWhenPiecesOverlap) {
  {
    Chain chain;
    chain.pipe->ConstantAlpha(0.5);
    chain.ops.clear();
    chain.pipe->ObjectShading(Radial(50, 50, 10, 50, 50, 40, true, true));
    EXPECT_EQ(chain.Count("GblDefProc"), 0);
    EXPECT_EQ(chain.Count("SetShadingColor 3"), 1);
  }
  Chain chain;
  chain.pipe->ConstantAlpha(0.5);
  chain.ops.clear();
  chain.pipe->ObjectShading(Radial(20, 50, 5, 80, 50, 10, false, false));
  const int open = Find(chain.ops, "GblDefProc odlduoform BBox -1e+06 -1e+06 1e+06 1e+06 Group");
  ASSERT_NE(open, -1);
  EXPECT_EQ(chain.ops[static_cast<size_t>(open) - 1], "Option REGISTER_CC 8191");
  EXPECT_EQ(chain.ops[static_cast<size_t>(open) + 1], "  SMask none");
  EXPECT_EQ(chain.ops[static_cast<size_t>(open) + 2], "  ConstantAlpha 1");
  EXPECT_EQ(chain.ops[static_cast<size_t>(open) + 3], "  BlendMode 0");
  EXPECT_EQ(chain.ops[static_cast<size_t>(open) + 4], "  DefColorant 1 process/Cyan");
  EXPECT_EQ(chain.ops[static_cast<size_t>(open) + 5], "  SetColor 1 1:100");
  const int end = Find(chain.ops, "  EndGblDefProc 40");
  ASSERT_GT(end, open);
  EXPECT_EQ(chain.ops[static_cast<size_t>(end) + 1], "ExecProc 40");
  EXPECT_EQ(chain.ops[static_cast<size_t>(end) + 2], "FlushProc 40");
  // The cone is painted inside the group.
  for (int i = open + 1; i <= end; ++i) EXPECT_EQ(chain.ops[static_cast<size_t>(i)].rfind("  ", 0), 0u) << i;
  // A group the next component refuses: nothing is painted.
  Chain refused;
  MessageLog log(refused.env);
  refused.sink->procAnswer = 0;
  refused.pipe->BlendMode(ODL_BM_MULTIPLY);
  refused.ops.clear();
  refused.pipe->ObjectShading(Radial(20, 50, 5, 80, 50, 10, false, false));
  EXPECT_TRUE(log.Has("ShadingPipe: could not begin a new transparency group."));
  EXPECT_EQ(refused.Count("Moveto"), 0);
}

TEST(ShadingPipe, BBoxClipAndBackground) {
  Chain chain;
  ZRMShading* shading = Axial(0, 0, 100, 0, true, true);
  const double bbox[4] = {10, 10, 20, 30}, bg[1] = {0.25};
  shading->SetBBox(bbox);
  shading->SetBackground(bg);
  chain.pipe->SetShadingColor(shading, kIdentity);
  PaintRect(chain.pipe, 50, 50);
  // The BBox clip (corners through the matrix), then the background as colour 1 at 25 percent.
  const int clip = Find(chain.ops, "ObjectLineart 4 6 1 1");
  ASSERT_NE(clip, -1);
  const std::vector<std::string> want = {"Moveto 10 10", "Lineto 10 30", "Lineto 20 30",   "Lineto 20 10",
                                         "ClosePath",    "EOClip",       "FlushObject 1 7"};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(chain.ops[static_cast<size_t>(clip) + 1 + i], want[i]);
  const int background = Find(chain.ops, "SetColor 1 1:25");
  ASSERT_GT(background, clip);
  EXPECT_EQ(chain.ops[static_cast<size_t>(background) + 1], "ObjectLineart 4 2 1 1");
  EXPECT_NE(Find(chain.ops, "Render 2", background), -1);
}

TEST(ShadingPipe, DeviceTransformAtTheRenderersResolution) {
  Chain chain;
  chain.pipe->ObjectShading(Axial(0, 0, 100, 0, true, true));
  // The next component's page device is at 72 dpi, the pipe's at 2400.
  EXPECT_TRUE(chain.Has("Xfrm 0.03 0 0 0.03 0 0"));
  // The box fill covers the page box in device units at 2400 dpi.
  EXPECT_TRUE(chain.Has("Moveto -3.33333e+07 -3.33333e+07"));
  // At the same resolution the device transform is the CTM.
  Chain same;
  const int32_t r72 = 72;
  same.pipe->Option("LwResolution", &r72, ODL_TYPE_INT);
  same.pipe->ObjectShading(Axial(0, 0, 100, 0, true, true));
  EXPECT_TRUE(same.Has("Xfrm 1 0 0 1 0 0"));
}

TEST(ShadingPipe, FunctionBasedDomainCoversThePageWithoutClip) {
  // A calculator function under a rotation: the domain clip shows the grid's region, which is the
  // page in shading space when the next component has no clip.
  Chain chain;
  MessageLog log(chain.env);
  const double media[4] = {0, 0, 100, 50};
  ODL_SetPageBox(chain.pipe, "MediaBox", media);
  const double domain[4] = {0, 1, 0, 1}, range[2] = {0, 1};
  ZRMFunction* f = new ZRMPSCalcFunction(2, 1, domain, range, "{ add 2 div }");
  auto* shading = ZRM_ShadingAddRef(new ZRMFuncBasedShading(1, &f, 1));
  const double rotate[6] = {0, 1, -1, 0, 0, 0};
  chain.pipe->SetShadingColor(shading, rotate);
  PaintRect(chain.pipe, 100, 50);
  const int clip = Find(chain.ops, "ObjectLineart 4 7 1 1");
  ASSERT_NE(clip, -1);
  // The domain [0 50] x [-100 0] (the page turned back), mapped by the rotation at 2400 dpi.
  const double k = 2400.0 / 72;
  EXPECT_EQ(chain.ops[static_cast<size_t>(clip) + 1], "Moveto " + Num(100 * k) + " 0");
  EXPECT_EQ(chain.Count("ObjectImage - 1 1 0"), 1);  // the grid's raster
}

TEST(ShadingPipe, UndefinedColourNumbersPaintNothing) {
  Chain chain;
  // Colours 1..4 are defined; a shading of five components needs colour 5 too.
  ZRMShading* shading = Axial(0, 0, 100, 0, true, true, 5);
  MessageLog log(chain.env);
  chain.pipe->ObjectShading(shading);
  EXPECT_TRUE(log.Has("ShadingPipe: could not determine the colors of a shading."));
  EXPECT_EQ(chain.Count("SetShadingColor"), 0);
  EXPECT_EQ(chain.Count("GstateSave"), chain.Count("GstateRestore"));
  // A colour that mixes two colorants is reported; nothing is painted.
  const int32_t mix[3] = {1, 2, 0};
  const double tints[3] = {50, 50, 0};
  chain.pipe->SetColor(1, mix, tints);
  chain.ops.clear();
  chain.pipe->ObjectShading(Axial(0, 0, 100, 0, true, true, 1));
  EXPECT_TRUE(log.Has("ShadingPipe: Find100PercentColorant"));
  EXPECT_EQ(chain.Count("SetShadingColor"), 0);
}

TEST(ShadingPipe, FailedExpansionClosesItsBrackets) {
  // A cone under transparency (a group) whose calculator function fails when evaluated: the error
  // reaches the producer, and the group, the clips and the saves are closed behind it.
  Chain chain;
  chain.pipe->ConstantAlpha(0.5);
  const double domain[2] = {0, 1}, range[2] = {0, 1}, coords[6] = {20, 50, 5, 80, 50, 10};
  ZRMFunction* f = new ZRMPSCalcFunction(1, 1, domain, range, "{ pop 1 0 div }");
  ZRMShading* shading = ZRM_ShadingAddRef(new ZRMRadialShading(1, coords, &f, 1));
  const double bbox[4] = {0, 0, 100, 100};
  shading->SetBBox(bbox);
  chain.ops.clear();
  EXPECT_THROW(chain.pipe->ObjectShading(shading), std::runtime_error);
  EXPECT_EQ(chain.Count("GblDefProc"), 1);
  EXPECT_EQ(chain.Count("  EndGblDefProc 40"), 1);
  EXPECT_EQ(chain.Count("FlushProc 40"), 1);
  EXPECT_EQ(chain.Count("ExecProc"), 0);
  int saves = 0, clips = 0;
  for (const auto& s : chain.ops) {
    const std::string op = s.substr(s.find_first_not_of(' '));
    saves += op == "GstateSave" ? 1 : op == "GstateRestore" ? -1 : 0;
    clips += op == "NZWClip" || op == "EOClip" ? 1 : op == "PopClip" ? -1 : 0;
  }
  EXPECT_EQ(saves, 0);
  EXPECT_EQ(clips, 0);
  // The pipe is linked to its next component again.
  chain.ops.clear();
  chain.pipe->Moveto(1, 2);
  EXPECT_EQ(chain.ops, std::vector<std::string>{"Moveto 1 2"});
}
