// The exporter's option set as the kernel's host-document load makes it: one exporter with one
// reference, its options set by name and type, out-of-range and mistyped values refused.
#include "rasterart/odlairast_options.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "odl/odl_baseclass.h"
#include "vuro/vuro.h"

TEST(OdlairastOptionSet, IsTheExporterAndTakesItsOptionsByNameAndType) {
  ODLP_TBase* out = nullptr;
  ODLP_TBase* set = ODLAIRAST_NewOptionSet(&out, nullptr);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(out, set);
  EXPECT_STREQ(set->ClassName(), "ODLP_TAI");
  auto* exporter = static_cast<ODLP_TAI*>(set);
  EXPECT_EQ(exporter->Options().outlineText, 0);
  EXPECT_EQ(exporter->Options().keepSelection, 0);

  const int32_t yes = 1;
  uint8_t sent = 0;
  EXPECT_EQ(set->Option("OUTLINETEXT", &yes, kVURO_Boolean), 0);
  EXPECT_EQ(set->Option("KEEPSELECTION", &yes, kVURO_Boolean), 0);
  EXPECT_EQ(set->Option("GET1x1RASTERSSENT", &sent, kVURO_Ptr), 0);
  EXPECT_EQ(exporter->Options().outlineText, 1);
  EXPECT_EQ(exporter->Options().keepSelection, 1);
  // A later value of the same option wins; a value of the wrong type leaves the option alone.
  const int32_t no = 0;
  EXPECT_EQ(set->Option("KEEPSELECTION", &no, kVURO_Boolean), 0);
  EXPECT_EQ(exporter->Options().keepSelection, 0);
  EXPECT_EQ(set->Option("OUTLINETEXT", "1", kVURO_StringCopy), 0);
  EXPECT_EQ(exporter->Options().outlineText, 1);
  const int32_t tooMany = 9;
  EXPECT_EQ(set->Option("BORDERSMODE", &tooMany, kVURO_Integer), 0);
  EXPECT_LE(exporter->Options().bordersMode, 4);
  ODL_ObjectRelease(set);

  // Without somewhere to store it, the set is still answered.
  ODLP_TBase* alone = ODLAIRAST_NewOptionSet(nullptr, nullptr);
  ASSERT_NE(alone, nullptr);
  ODL_ObjectRelease(alone);
}
