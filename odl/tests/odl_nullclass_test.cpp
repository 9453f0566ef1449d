// The null consumer.
#include <gtest/gtest.h>

#include "odl/odl_nullclass.h"
#include "odl_test_support.h"

// A definition on the null consumer hands back the consumer itself as the body, with an added
// reference and one more gstate level. Ids count up from 1, and nested definitions are closed
// innermost first, 2 before 1.
TEST(OdlNull, ProcsNestAndRestoreTheirStates) {
  ODL_TNull* n = ODL_NullCreate(nullptr);
  EXPECT_STREQ(n->ClassName(), "ODL_TNull");
  EXPECT_STREQ(n->Version(), "3.3");
  const int32_t depth = n->GstateDepth();
  ODL_TBase* body = nullptr;
  EXPECT_EQ(n->GblDefProc("odlduoform", nullptr, &body), 1u);
  EXPECT_EQ(body, n);
  ODL_TBase* inner = n->RefCopy(nullptr);  // the out slot releases what it held
  EXPECT_EQ(body->GblDefProc("odlduopattern", nullptr, &inner), 2u);
  EXPECT_EQ(inner, n);
  EXPECT_EQ(n->GstateDepth(), depth + 2);
  inner->EndGblDefProc(2);
  body->EndGblDefProc(1);
  EXPECT_EQ(n->GstateDepth(), depth);
  ODL_ConsumerRelease(inner);
  ODL_ConsumerRelease(body);
  // inner and body held one reference each, so with both released the count is back at the one
  // from ODL_NullCreate.
  EXPECT_EQ(n->refCount, 1);
  // After Reset the ids start at 1 again.
  n->Reset();
  ODL_TBase* again = nullptr;
  EXPECT_EQ(n->GblDefProc("odlduoform", nullptr, &again), 1u);
  again->EndGblDefProc(1);
  ODL_ConsumerRelease(again);
  ODL_ConsumerRelease(n);
}

TEST(OdlNull, DrawsNothingAndAnswersState) {
  ODL_TNull* n = ODL_NullCreate(nullptr);
  MessageLog log(n->Environment());
  // Id 0 gets -1 and a nonzero id gets 0, for lineart and image objects alike.
  EXPECT_EQ(n->ObjectLineart(0, 0, 0, nullptr), -1);
  EXPECT_EQ(n->ObjectLineart(5, 0, 0, nullptr), 0);
  EXPECT_EQ(n->ObjectImage(0, "i", ODL_SINGLE_TONE, nullptr, 1, 0, 0, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(n->ObjectImage(3, "i", ODL_SINGLE_TONE, nullptr, 1, 0, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(n->ObjectExternal("x", nullptr, 1, 1, nullptr, nullptr), -1);
  EXPECT_EQ(n->ObjectExternal("x", nullptr, 1, 1, nullptr, nullptr), -1);
  // A proc colour never runs: no proc is fetched, so nothing is reported either.
  n->SetProcColor(0x40000001u);
  EXPECT_EQ(n->State().gs->procColor, 0u);
  n->Scale(2, 2);
  n->Moveto(1, 1);
  n->Lineto(3, 4);
  // The box is in device space: under the scale of 2, (1, 1) and (3, 4) give 2, 2, 6, 8.
  ExpectMatrix(n->GetPathBBox(), {2, 2, 6, 8});
  double x, y;
  n->Transform(1, 1, &x, &y);
  EXPECT_EQ(x, 2);
  n->Render(ODL_STROKE);
  // Rendering uses up the path although nothing is painted.
  EXPECT_FALSE(n->State().pathFlag);
  n->AWidthShow(reinterpret_cast<const uint8_t*>("ab"), 2, 0, 0, 0, 0, {0, 1}, nullptr);
  n->ExecProc(0x40000001u, nullptr);
  n->FlushProc(0x40000001u);
  EXPECT_EQ(log.Count(3), 0);
  ODL_ConsumerRelease(n);
}
