// Ink records: defaults, change tracking, names, metallic and technical names, dot shapes, and
// the exceptional screenings of one ink.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ZRBaseInk.h"

namespace {

TEST(InkRecord, NewRecordHasTheDefaults) {
  ZRBaseInk ink;
  EXPECT_EQ(ink.GetTint(), 1.0);
  EXPECT_EQ(ink.GetOpacity(), 1.0);
  EXPECT_EQ(ink.GetRuling(), 120.0f);
  EXPECT_EQ(ink.GetAngle(), 45.0f);
  EXPECT_EQ(ink.GetRulingUnits(), 0u);
  EXPECT_EQ(ink.GetType(), kZRInkNormalType);
  EXPECT_EQ(ink.GetMatchState(), 3u);
  EXPECT_TRUE(ink.IsInUse());
  EXPECT_TRUE(ink.GetPrint());
  EXPECT_TRUE(ink.MainScreeningUsed());
  EXPECT_FALSE(ink.IsModified());
}

TEST(InkRecord, SettersMarkModifiedOnlyForAChange) {
  ZRBaseInk ink;
  ink.SetRuling(120.0f);
  ink.SetAngle(45.0f);
  ink.SetTint(1.0);
  EXPECT_FALSE(ink.IsModified());
  ink.SetAngle(15.0f);
  EXPECT_TRUE(ink.IsModified());
  ink.SetModified(false);
  ink.SetRuling(std::nanf(""));  // a NaN always counts as a change
  EXPECT_TRUE(ink.IsModified());
  // The printing method and the colour leave the flag alone.
  ZRBaseInk other;
  other.SetPrintingMethod("Flexo");
  AIColor c{};
  c.kind = kCustomColor;
  other.SetColor(c);
  EXPECT_FALSE(other.IsModified());
  EXPECT_EQ(other.GetProcessOrSpot(), 1u);
}

TEST(InkRecord, CopyIsInUseWithClearFoundFlags) {
  ZRBaseInk a;
  a.SetName("Gold");
  a.SetInUse(false);
  a.SetFoundWhileUsed(true);
  a.SetFoundWhileUnused(true);
  ZRBaseInk b(a);
  EXPECT_STREQ(b.GetName(), "Gold");
  EXPECT_TRUE(b.IsInUse());
  EXPECT_FALSE(b.FoundWhileUsed());
  EXPECT_FALSE(b.FoundWhileUnused());
}

TEST(InkRecord, LongNamesAndDotShapesAreCutToWholeCharacters) {
  ZRBaseInk ink;
  std::string name(300, 'a');
  ink.SetName(name.c_str());
  EXPECT_EQ(std::strlen(ink.GetName()), 255u);
  // 130 ASCII bytes then a two-byte character: 131 bytes would split it, so it goes.
  std::string shape(130, 'R');
  shape += "\xC3\xA9";
  ink.SetDotShape(shape.c_str());
  EXPECT_EQ(std::strlen(ink.GetDotShape()), 130u);
  // A code is cut before the first byte that begins no whole UTF-8 sequence.
  ink.SetDotShape("Ell\xFFipse");
  EXPECT_STREQ(ink.GetDotShape(), "Ell");
}

TEST(InkNames, MetallicAndTechnicalNames) {
  struct Case {
    const char* name;
    bool metallic;
  };
  for (const Case& c : {Case{"VELMORA 8003 C", true}, Case{"VELMORA 877 C", true}, Case{"velmora 8025 c", true},
                        Case{"VELMORA 8026 C", false}, Case{"VELMORA 878 C", false}, Case{"VELMORA 875 C", true},
                        Case{"Other 875 C", false}, Case{"VELMORA", false}})
    EXPECT_EQ(IsMetallicName(c.name), c.metallic) << c.name;
  EXPECT_TRUE(IsDefaultTechnicalName("TL Ink 3"));
  EXPECT_TRUE(IsDefaultTechnicalName("TL Technical Ink 12"));
  EXPECT_TRUE(IsDefaultTechnicalName("TL Darkest Ink"));
  EXPECT_FALSE(IsDefaultTechnicalName("TL Ink"));
  EXPECT_FALSE(IsDefaultTechnicalName("Cut Line"));
}

TEST(DotShapes, TableLookUpsAndDisplayNames) {
  char out[256];
  EXPECT_FALSE(GetDotShapeCodeByIndex(256, out));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(GetDotShapeCodeByIndex(0, out));  // slot 0 is empty
  int count = 0, named = 0;
  for (ASUInt32 i = 0; i < 256; ++i) {
    if (GetDotShapeCodeByIndex(i, out)) ++count;
    if (DotShapeNameAt(i)) ++named;
  }
  EXPECT_EQ(count, 183);
  EXPECT_EQ(named, 52);
  // The table read directly: no display name without a code, codes of 1 to 8 characters.
  const DotShapeTable& table = GetDotShapeTable();
  EXPECT_EQ(table[0].code, nullptr);
  for (const DotShapeSlot& slot : table) {
    if (slot.name) {
      EXPECT_NE(slot.code, nullptr) << slot.name;
    }
    if (slot.code) {
      EXPECT_TRUE(std::strlen(slot.code) >= 1 && std::strlen(slot.code) <= 8) << slot.code;
    }
  }
  // The copying forms give the empty text for an index above 255 or an empty slot.
  char code[kZRDotShapeBytes] = "x", name[kZRNameBytes] = "x";
  DotShapeCodeAt(256, code);
  DotShapeNameAt(256, name);
  EXPECT_STREQ(code, "");
  EXPECT_STREQ(name, "");
  for (ASUInt32 i = 0; i < 256; ++i) {
    char byIndex[kZRDotShapeBytes];
    GetDotShapeCodeByIndex(i, byIndex);
    DotShapeCodeAt(i, code);
    DotShapeNameAt(i, name);
    EXPECT_STREQ(code, byIndex) << i;
    EXPECT_STREQ(name, DotShapeNameAt(i) ? DotShapeNameAt(i) : "") << i;
  }
  int r = LookupDotShapeCode("r");
  ASSERT_GT(r, 0);
  EXPECT_TRUE(GetDotShapeDisplayName("r", out));
  EXPECT_STREQ(out, "Round (r)");  // the code as passed in
  EXPECT_FALSE(GetDotShapeDisplayName("NOPE", out));
  EXPECT_STREQ(out, "NOPE");
  // A parenthesised code found ignoring case comes back in the table's spelling.
  EXPECT_TRUE(ParseDotShapeDisplayName("Round (r)", out));
  EXPECT_STREQ(out, "R");
  // A parenthesis at the very start is not a code's start.
  EXPECT_FALSE(ParseDotShapeDisplayName("(e)", out));
  EXPECT_STREQ(out, "(e)");
  EXPECT_FALSE(ParseDotShapeDisplayName("es", out));
  EXPECT_STREQ(out, "ES");
}

TEST(Exceptionals, FindOrAddReusesAnEqualScreening) {
  ZRBaseInk ink;
  ASInt32 h = ink.FindOrAddExceptional(150.0f, 45.0f, "R", 1);
  EXPECT_EQ(h, 1);
  ink.Exceptional(1)->inUse = false;
  EXPECT_EQ(ink.FindOrAddExceptional(150.00005f, 45.0f, "R", 2), 1);
  EXPECT_TRUE(ink.Exceptional(1)->inUse);
  EXPECT_EQ(ink.FindOrAddExceptional(150.0f, 45.0f, "E", 2), 2);
}

TEST(Exceptionals, MergeReportsDuplicatesOfTheMainAndOfEarlierScreenings) {
  ZRBaseInk ink;
  ink.SetRuling(150);
  ink.SetAngle(45);
  ink.SetDotShape("R");
  ink.SetMainScreeningUsed(false);
  ink.SetExceptional(2, ZRExceptionalInk(150, 45, "r", true));
  ink.SetExceptional(4, ZRExceptionalInk(150, 45, "R", true));
  ink.SetExceptional(5, ZRExceptionalInk(133, 15, "E", true));
  std::vector<std::pair<ASInt32, ASInt32>> pairs;
  ink.MergeDuplicateScreenings(pairs);
  std::vector<std::pair<ASInt32, ASInt32>> expected{{2, -1}, {4, -1}, {4, 2}};
  EXPECT_EQ(pairs, expected);
  EXPECT_FALSE(ink.HasExceptional(2));
  EXPECT_FALSE(ink.HasExceptional(4));
  EXPECT_TRUE(ink.HasExceptional(5));
  EXPECT_TRUE(ink.MainScreeningUsed());
}

TEST(Exceptionals, PromoteTakesTheLowestHandle) {
  ZRBaseInk ink;
  EXPECT_EQ(ink.PromoteFirstExceptional(), -1);
  ink.SetExceptional(7, ZRExceptionalInk(85, 7.5f, "E", true));
  ink.SetExceptional(3, ZRExceptionalInk(175, 22.5f, "L", true));
  EXPECT_EQ(ink.PromoteFirstExceptional(), 3);
  EXPECT_EQ(ink.GetRuling(), 175.0f);
  EXPECT_EQ(ink.GetAngle(), 22.5f);
  EXPECT_STREQ(ink.GetDotShape(), "L");
  EXPECT_TRUE(ink.IsModified());
  EXPECT_FALSE(ink.HasExceptional(3));
}

}  // namespace
