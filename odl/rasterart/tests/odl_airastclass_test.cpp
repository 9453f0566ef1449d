// The raster-art consumer's clipping paths in a target group of the in-process host: a closed
// rectangle, a compound clip of two subpaths replaced by a single path, curves through the
// current matrix, the ignore-clipping flag, a segment without a current point, soft-mask mode
// and the reset that removes what it made.
#include "rasterart/odl_airastclass.h"

#include <gtest/gtest.h>

#include "odl_test_support.h"
#include "odlpai_test_support.h"
#include "zrw_suites.h"

namespace {

class Consumer : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = &StartHostDocument({}, {kAIArtSuite, kAIPathSuite, kAIPathStyleSuite, kAIGroupSuite, kSPSuitesSuite});
    group = &doc->addGroup(*doc->layers[0]->group);
    env = ODL_ContextAddRef(new ODL_TEnvironment());
    ODL_PrepareEnvironment(nullptr, nullptr, env);
  }
  void TearDown() override {
    ODL_ConsumerRelease(consumer);
    ODL_ContextRelease(env);
  }
  ODL_TAIRAST* Make(bool ignore = false) {
    consumer = ODL_TAIRAST_Create(ODL_ContextAddRef(env), reinterpret_cast<AIArtHandle>(group), ignore);
    return consumer;
  }
  void Rect(double x0, double y0, double x1, double y1) {
    consumer->Moveto(x0, y0);
    consumer->Lineto(x1, y0);
    consumer->Lineto(x1, y1);
    consumer->Lineto(x0, y1);
    consumer->Lineto(x0, y0);
  }
  qxhost::Document* doc = nullptr;
  qxhost::Art* group = nullptr;
  ODL_TEnvironment* env = nullptr;
  ODL_TAIRAST* consumer = nullptr;
};

}  // namespace

TEST_F(Consumer, ARectangleBecomesAClippingPathOfFourCorners) {
  Make();
  EXPECT_STREQ(consumer->ClassName(), "ODL_TAIRAST");
  EXPECT_STREQ(consumer->Version(), "1.0");
  Rect(0, 0, 10, 20);
  consumer->NZWClip();
  ASSERT_EQ(group->children.size(), 1u);
  const qxhost::Art& path = *group->children[0];
  EXPECT_EQ(path.type, kPathArt);
  EXPECT_TRUE(path.closed);
  EXPECT_TRUE(path.style.clip);
  EXPECT_FALSE(path.style.evenodd);
  EXPECT_TRUE(path.attrs & kArtIsClipMask);
  EXPECT_TRUE(group->clipped);
  ASSERT_EQ(path.segments.size(), 4u);
  const double xs[4] = {0, 10, 10, 0}, ys[4] = {0, 0, 20, 20};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(path.segments[i].p.h, xs[i]) << i;
    EXPECT_EQ(path.segments[i].p.v, ys[i]) << i;
    EXPECT_TRUE(path.segments[i].corner) << i;
  }
}

TEST_F(Consumer, TwoSubpathsMakeACompoundClipAndOneReplacesIt) {
  Make();
  Rect(0, 0, 10, 10);
  Rect(20, 20, 30, 30);
  consumer->EOClip();
  ASSERT_EQ(group->children.size(), 1u);
  const qxhost::Art& compound = *group->children[0];
  EXPECT_EQ(compound.type, kCompoundPathArt);
  ASSERT_EQ(compound.children.size(), 2u);
  EXPECT_TRUE(compound.children[0]->style.evenodd);
  EXPECT_EQ(compound.children[1]->segments[0].p.h, 20);
  // A later clip of one subpath: a path in place of the compound path.
  Rect(5, 5, 6, 6);
  consumer->NZWClip();
  ASSERT_EQ(group->children.size(), 1u);
  EXPECT_EQ(group->children[0]->type, kPathArt);
  EXPECT_EQ(group->children[0]->segments[0].p.h, 5);
}

TEST_F(Consumer, CurvesThroughTheCurrentMatrixAndMissingCurrentPoints) {
  Make();
  std::string text;
  int32_t errors = 0;
  {
    MessageLog log(env);
    consumer->Lineto(1, 1);  // no current point: reported, nothing changes
    consumer->Curveto(1, 1, 2, 2, 3, 3);
    text = log.Text();
    errors = log.Count(ODL_LEVEL_ERROR);
  }
  EXPECT_NE(text.find("No current point."), std::string::npos) << text;
  EXPECT_NE(text.find("NOCURPNT"), std::string::npos) << text;
  EXPECT_EQ(errors, 2);
  consumer->Translate(100, 0);
  consumer->Moveto(0, 0);
  consumer->Curveto(1, 2, 3, 4, 5, 6);
  consumer->NZWClip();
  ASSERT_EQ(group->children.size(), 1u);
  const auto& s = group->children[0]->segments;
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].p.h, 100);
  EXPECT_EQ(s[0].out.h, 101);
  EXPECT_EQ(s[0].out.v, 2);
  EXPECT_EQ(s[0].in.h, 100);  // the open path's first in handle is its anchor
  EXPECT_FALSE(s[0].corner);
  EXPECT_EQ(s[1].in.h, 103);
  EXPECT_EQ(s[1].p.h, 105);
  EXPECT_TRUE(s[1].corner);  // the open end becomes a corner
}

TEST_F(Consumer, IgnoringClippingSoftMasksAndReset) {
  Make(true);
  Rect(0, 0, 10, 10);
  consumer->NZWClip();
  EXPECT_TRUE(group->children.empty());
  // Procedure bodies run on the consumer itself; "odlduosoftmask" switches soft-mask mode.
  ODL_TBase* body = nullptr;
  EXPECT_EQ(consumer->GblDefProc("odlduosoftmask", nullptr, &body), 1u);
  EXPECT_EQ(body, consumer);
  ODL_ConsumerRelease(body);
  EXPECT_TRUE(consumer->SoftMaskMode());
  consumer->EndGblDefProc(1);
  EXPECT_FALSE(consumer->SoftMaskMode());
  // Reset removes the paths and rasters below the group, nested ones too; groups stay.
  qxhost::Art& inner = doc->addGroup(*group);
  doc->addRect(inner, 0, 1, 1, 0);
  doc->addRect(*group, 0, 1, 1, 0);
  consumer->Reset();
  ASSERT_EQ(group->children.size(), 1u);
  EXPECT_EQ(group->children[0], &inner);
  EXPECT_TRUE(inner.children.empty());
}
