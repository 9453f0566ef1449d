// Base inks and ink mixes: the table from the document's swatches, new base inks, mix names,
// and the colour-mix slots of the suite (the suite's own functions, filled as the plug-in
// publishes them).
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "BaseInks.h"
#include "ZRArtInkScanner.h"
#include "ZRInk.h"
#include "ZRInkSuiteImp.h"
#include "ink_fixture.h"
#include "zrw_colors.h"

namespace {

class BaseInkTableTest : public InkDocument {
 protected:
  void SetUp() override {
    InkDocument::SetUp();
    ClearBaseInks();
    ZR_TInkSuiteImp::Fill(suite);
  }
  void BaseSwatch(const char* name) {
    AIColor c = Spot(name);
    doc->addSwatch(name, c);
  }
  ZR_InkSuite suite{};
};

TEST_F(BaseInkTableTest, LoadsLettersFromSwatchesAndReportsDuplicates) {
  BaseSwatch("@QX:Ba:Red");
  BaseSwatch("@QX:Bb:Blue");
  ASSERT_EQ(suite.LoadBaseInks(), kNoErr);
  ASInt32 n = 0;
  suite.CountBaseInks(&n);
  EXPECT_EQ(n, 2);
  char name[8];
  suite.GetBaseInkName(1, name, sizeof name);
  EXPECT_STREQ(name, "Blue");
  suite.GetBaseInkName(0, name, 3);  // at most size - 1 characters
  EXPECT_STREQ(name, "Re");
  BaseSwatch("@QX:Ba:Green");
  EXPECT_EQ(suite.LoadBaseInks(), QXFourCC("DBLI"));
  EXPECT_EQ(BaseInkName(0), "Red");
  const BaseInkEntry& blue = GetBaseInkTable()[1];
  EXPECT_EQ(blue.letter, 'b');
  EXPECT_EQ(blue.index, 1);
  EXPECT_STREQ(blue.name, "Blue");
  EXPECT_EQ(GetBaseInkTable()[2].name[0], 0);  // a free entry
  // A base ink loaded with a long name is known by its first 31 characters; a longer name that
  // only begins like it is another ink, whose name is too long to make a base ink of.
  BaseSwatch("@QX:Bc:Thirty-two characters long, exactly");
  suite.LoadBaseInks();
  EXPECT_EQ(AddBaseInk("Thirty-two characters long, exa"), QXFourCC("INAA"));
  EXPECT_EQ(AddBaseInk("Thirty-two characters long, exactly"), QXFourCC("NTLG"));
}

// A record's base-ink swatch "@QX:B<letter>:<name>" is made only when asked for: from a
// four-colour ink as a spot colour with its values, from a custom colour with its definition,
// appended at the end of the list at tint 0; once there it is found.
TEST_F(BaseInkTableTest, ARecordMakesItsBaseInkSwatchWhenAskedTo) {
  auto swatch = [](const char* name, AIColor* colour) {
    ZRW_AISwatchList list;
    ZRW_GetSwatchList(&list, nullptr);
    ZRW_AISwatch sw{ZRW_FindSwatchByName(&list, name)};
    bool last = sw.ref && ZRW_GetNthSwatch(&list, ZRW_CountSwatches(&list) - 1) == sw.ref;
    return sw.ref && ZRW_GetSwatchColor(&sw, colour) == kNoErr && last;
  };
  ZRBaseInk plain;
  plain.SetName("Plain");
  EXPECT_TRUE(plain.EnsureBaseSwatch(true)) << "not a base ink: nothing to make";
  ZRBaseInk four;
  four.SetName("Four");
  AIColor c{};
  c.kind = kFourColor;
  c.c.f = {0.2, 0.4, 0, 0.1};
  four.SetColor(c);
  four.SetBaseLetter('c');
  EXPECT_FALSE(four.EnsureBaseSwatch(false));
  AIColor got{};
  EXPECT_FALSE(swatch("@QX:Bc:Four", &got)) << "not made without the create flag";
  EXPECT_FALSE(four.EnsureBaseSwatch(true)) << "made now, so it was not there";
  ASSERT_TRUE(swatch("@QX:Bc:Four", &got));
  ASSERT_EQ(got.kind, kCustomColor);
  EXPECT_EQ(got.c.c.tint, 0);
  AICustomColor def{};
  ASSERT_EQ(sAICustomColorSuite->GetCustomColor(got.c.c.color, &def), kNoErr);
  EXPECT_EQ(def.kind, kCustomFourColor);
  EXPECT_EQ(def.flags, kCustomSpotColor);
  EXPECT_EQ(def.c.f.magenta, 0.4);
  EXPECT_TRUE(four.EnsureBaseSwatch(true));
  ZRBaseInk gold;
  gold.SetName("Gold");
  gold.SetColor(Spot("Gold"));
  gold.SetBaseLetter('d');
  EXPECT_FALSE(gold.EnsureBaseSwatch(true));
  ASSERT_TRUE(swatch("@QX:Bd:Gold", &got));
  ASSERT_EQ(sAICustomColorSuite->GetCustomColor(got.c.c.color, &def), kNoErr);
  EXPECT_EQ(def.c.f.magenta, 0.9);  // the definition of the ink's own custom colour
  ZRBaseInk grey;
  grey.SetName("Grey");
  grey.SetBaseLetter('e');
  EXPECT_FALSE(grey.EnsureBaseSwatch(true));
  EXPECT_FALSE(swatch("@QX:Be:Grey", &got)) << "a grey ink makes nothing";
}

// The registration test reads the colour of the swatch of the ink's name.
TEST_F(BaseInkTableTest, TheRegistrationSwatchIsTheOneWhoseColourHasTheRegistrationFlag) {
  AIColor reg = Spot("[Registration]");
  AICustomColor def{};
  ASSERT_EQ(sAICustomColorSuite->GetCustomColor(reg.c.c.color, &def), kNoErr);
  def.flags = kCustomRegistrationColor;
  ASSERT_EQ(sAICustomColorSuite->SetCustomColor(reg.c.c.color, &def), kNoErr);
  doc->addSwatch("[Registration]", reg);
  BaseSwatch("Gold");
  ZRBaseInk ink;
  ink.SetName("[Registration]");
  EXPECT_TRUE(ink.IsRegistrationSwatch());
  ink.SetName("Gold");
  EXPECT_FALSE(ink.IsRegistrationSwatch());
  ink.SetName("No such swatch");
  EXPECT_FALSE(ink.IsRegistrationSwatch());
}

TEST_F(BaseInkTableTest, NewBaseInksTakeTheNextLetterWithinTheirLimits) {
  Spot("Gold");
  EXPECT_EQ(AddBaseInk("Process Cyan"), kNoErr);
  EXPECT_EQ(AddBaseInk("Gold"), kNoErr);
  EXPECT_EQ(AddBaseInk("Gold"), QXFourCC("INAA"));
  EXPECT_EQ(AddBaseInk("A name of twenty-five ch"), kNoErr);  // 24 characters: no colour, no entry
  EXPECT_EQ(CountBaseInks(), 2);
  EXPECT_EQ(AddBaseInk("A name of twenty-five cha"), QXFourCC("NTLG"));
  EXPECT_EQ(BaseInkLetter("Gold"), 'b');
  // The process name's fixed definition, whatever the document holds under that name.
  AICustomColorHandle h = ZRW_FindCustomColorByName("@QX:Ba:Process Cyan");
  ASSERT_NE(h, nullptr);
  AICustomColor cc{};
  ASSERT_EQ(sAICustomColorSuite->GetCustomColor(h, &cc), kNoErr);
  EXPECT_EQ(cc.c.f.cyan, 1.0);
  EXPECT_TRUE(cc.flags & kCustomSpotColor);
  for (int i = 2; i < 26; ++i) {
    std::string n = "Ink " + std::to_string(i);
    Spot(n.c_str());
    ASSERT_EQ(AddBaseInk(n.c_str()), kNoErr) << n;
  }
  EXPECT_EQ(BaseInkLetter("Ink 25"), 'z');
  Spot("One Too Many");
  EXPECT_EQ(AddBaseInk("One Too Many"), QXFourCC("LSFL"));
}

// A colour mix holds at most 16 inks: a document colour whose mix spec names 17 base inks is
// reported once and gives no ink; 16 still give their 16 inks.
TEST_F(BaseInkTableTest, AMixOfSeventeenInksIsReportedAndGivesNoInk) {
  std::string all;
  for (char l = 'a'; l <= 'q'; ++l) {
    BaseSwatch(("@QX:B" + std::string(1, l) + ":Ink " + std::string(1, l)).c_str());
    all += l;
  }
  qxhost::HostSettings interactive;
  interactive.interactionLevel = 1;
  qxhost::Host::instance().configure(interactive);
  const size_t before = qxhost::Host::instance().alerts().size();
  std::vector<std::pair<int, char>> parts;
  EXPECT_FALSE(ZRInk::ParseMixSpec(("@QX:M:" + all).c_str(), parts));
  EXPECT_TRUE(parts.empty());
  EXPECT_TRUE(ZRInk::ParseMixSpec(("@QX:M:50" + all.substr(0, 16) + "aaa").c_str(), parts)) << "repeats count once";

  auto scan = [&]() {
    ZRInkRecordList found;
    ZRArtInkScanner scanner(&found, nullptr, true, true, false, true, 3);
    ASInt32 status = 0;
    scanner.ScanDocument(&status);
    std::set<std::string> names;
    for (ZRBaseInk* i : found.Inks())
      if (i->IsInUse()) names.insert(i->GetName());
    return names;
  };
  AIColor tooMany = Spot(("@QX:M:" + all).c_str());
  Path(nullptr, &tooMany, nullptr);
  Path(nullptr, &tooMany, nullptr);
  EXPECT_TRUE(scan().empty());
  EXPECT_TRUE(scan().empty());
  const auto& shown = qxhost::Host::instance().alerts();
  ASSERT_EQ(shown.size(), before + 1) << "reported once";
  EXPECT_NE(shown.back().find("Color contains too many inks."), std::string::npos);
  qxhost::Host::instance().configure(qxhost::HostSettings{});

  AIColor sixteen = Spot(("@QX:M:" + all.substr(0, 16)).c_str());
  Path(nullptr, &sixteen, nullptr);
  std::set<std::string> got = scan();
  EXPECT_EQ(got.size(), 16u);
  EXPECT_TRUE(got.count("Ink p"));
  EXPECT_FALSE(got.count("Ink q"));
}

// The inks of a custom colour record: a mix gives its base inks at their shares, any other
// record one spot ink of its own name and handle at full strength.
TEST_F(BaseInkTableTest, TheInksOfACustomColourRecord) {
  BaseSwatch("@QX:Ba:Red");
  BaseSwatch("@QX:Bb:Blue");
  ZRW_CustomColorRecord mix;
  std::snprintf(mix.name, sizeof mix.name, "%s", "@QX:M:60a40b");
  ZRInk inks(mix, nullptr, false, nullptr, false);
  ASSERT_EQ(inks.Count(), 2);
  EXPECT_STREQ(inks.At(0)->GetName(), "Red");
  EXPECT_DOUBLE_EQ(inks.At(0)->GetTint(), 0.6);
  EXPECT_STREQ(inks.At(1)->GetName(), "Blue");
  EXPECT_DOUBLE_EQ(inks.At(1)->GetTint(), 0.4);
  EXPECT_TRUE(inks.At(1)->IsBaseInk());
  ZRW_CustomColorRecord gold;
  std::snprintf(gold.name, sizeof gold.name, "%s", "Gold");
  gold.handle = Spot("Gold").c.c.color;
  ZRInk one(gold, nullptr, false, nullptr, false);
  ASSERT_EQ(one.Count(), 1);
  EXPECT_STREQ(one.At(0)->GetName(), "Gold");
  EXPECT_EQ(one.At(0)->GetColor().kind, kCustomColor);
  EXPECT_EQ(one.At(0)->GetColor().c.c.color, gold.handle);
  EXPECT_EQ(one.At(0)->GetProcessOrSpot(), 1u);
  EXPECT_DOUBLE_EQ(one.At(0)->GetTint(), 1.0);
  EXPECT_DOUBLE_EQ(one.At(0)->GetOpacity(), 1.0);
}

// A gradient stop gives the inks of its colour, a spot stop at the host tint as its opacity.
TEST_F(BaseInkTableTest, TheInksOfAGradientStop) {
  AIGradientStop stop{};
  stop.color.kind = kFourColor;
  stop.color.c.f = {0, 0.5, 0, 1};
  ZRInk process(stop, nullptr, false, nullptr, false);
  ASSERT_EQ(process.Count(), 2);
  EXPECT_STREQ(process.At(0)->GetName(), "Process Magenta");
  EXPECT_DOUBLE_EQ(process.At(0)->GetTint(), 0.5);
  EXPECT_STREQ(process.At(1)->GetName(), "Process Black");
  stop.color = Spot("Gold");
  stop.color.c.c.tint = 0.25;
  ZRInk spot(stop, nullptr, false, nullptr, false);
  ASSERT_EQ(spot.Count(), 1);
  EXPECT_STREQ(spot.At(0)->GetName(), "Gold");
  EXPECT_DOUBLE_EQ(spot.At(0)->GetOpacity(), 0.75);
  stop.color = AIColor{};
  stop.color.kind = kPattern;
  ZRInk none(stop, nullptr, false, nullptr, true);
  EXPECT_EQ(none.Count(), 0);
}

TEST(MixNames, NormaliseAndAddAmounts) {
  std::string n = "@QX:M:c30a5bc";
  ASSERT_TRUE(NormaliseMixName(n));
  EXPECT_EQ(n, "@QX:M:30a5bc");
  struct Case {
    const char* spec;
    char letter;
    double amount;
    const char* out;
  };
  for (const Case& c : {Case{"@QX:M:50a", 'a', 0.3, "@QX:M:80a"}, Case{"@QX:M:50a", 'a', 0.6, "@QX:M:a"},
                        Case{"@QX:M:a", 'a', 0.3, "@QX:M:a"}, Case{"@QX:M:50a", 'b', 0.3, "@QX:M:50a30b"}}) {
    std::string s = c.spec;
    ASSERT_TRUE(AddAmountToMix(s, c.letter, c.amount));
    EXPECT_EQ(s, c.out) << c.spec;
  }
  // A name that would grow past its field is another mix: refused, left as it was.
  std::string longName = "@QX:M:" + std::string(249, 'a');
  EXPECT_FALSE(AddAmountToMix(longName, 'b', 0.5));
  EXPECT_EQ(longName.size(), 255u);
}

TEST_F(BaseInkTableTest, ColourMixesBecomeGreyFourColourASpotOrAnInkMix) {
  ColorMixRecord mix;
  AIColor c{};
  ZR_ColorMap map{};
  ASInt32 empty = 0;
  suite.InitColorMix(&mix);
  ASSERT_EQ(suite.MakeColorFromMix(&empty, &mix, &c, &map), kNoErr);
  EXPECT_EQ(empty, 1);
  suite.AddInkToColorMix(&mix, "Process Cyan", -1, 0.2);
  suite.AddInkToColorMix(&mix, "Process Cyan", -1, 0.3);
  EXPECT_EQ(mix.cyanAmount, 0.3);
  EXPECT_EQ(mix.cyanTotal, 0.5);
  EXPECT_EQ(mix.count, 1);
  EXPECT_EQ(mix.entries[0].amount, 0.5);
  suite.InitColorMix(&mix);
  suite.AddInkToColorMix(&mix, "Process Black", -1, 0.4);
  suite.MakeColorFromMix(&empty, &mix, &c, &map);
  EXPECT_EQ(c.kind, kGrayColor);
  EXPECT_EQ(c.c.g.gray, 0.4);
  // One spot ink: the document's colour at that strength.
  AIColor gold = Spot("Gold");
  suite.InitColorMix(&mix);
  suite.AddInkToColorMix(&mix, "Gold", -1, 0.25);
  suite.MakeColorFromMix(&empty, &mix, &c, &map);
  EXPECT_EQ(c.kind, kCustomColor);
  EXPECT_EQ(c.c.c.color, gold.c.c.color);
  EXPECT_EQ(c.c.c.tint, 0.75);
  // A spot and a process ink: an ink mix of their base inks, with a swatch.
  suite.AddInkToColorMix(&mix, "Process Magenta", -1, 0.5);
  ASSERT_EQ(suite.MakeColorFromMix(&empty, &mix, &c, &map), kNoErr);
  ASSERT_EQ(c.kind, kCustomColor);
  ZRW_CustomColorRecord rec;
  ZRW_ReadCustomColor(&rec, c.c.c.color);
  EXPECT_STREQ(rec.name, "@QX:M:25a50b");
  EXPECT_NEAR(rec.values[1], 0.25 * 0.9 + 0.5, 1e-9);
  EXPECT_TRUE(map.customColor);
  // Sixteen inks fit; the seventeenth is refused and changes nothing.
  suite.InitColorMix(&mix);
  for (int i = 0; i < 16; ++i)
    ASSERT_EQ(suite.AddInkToColorMix(&mix, ("Ink " + std::to_string(i)).c_str(), -1, 0.1), kNoErr);
  ColorMixRecord before = mix;
  EXPECT_NE(suite.AddInkToColorMix(&mix, "Ink 16", -1, 0.1), kNoErr);
  EXPECT_EQ(mix.count, 16);
  EXPECT_EQ(std::memcmp(&before, &mix, sizeof mix), 0);
}

// An entry holds 39 bytes of name: a longer name is refused whole rather than cut, so two long
// names that share their first 39 bytes never merge into one entry.
TEST_F(BaseInkTableTest, ColourMixEntryNamesThatDoNotFitAreRefused) {
  const std::string stem(39, 'S');
  struct Case {
    std::string name;
    bool accepted;
  };
  const Case cases[] = {
      {stem, true}, {stem + "1", false}, {stem + "2 and more", false}, {std::string(300, 'L'), false}};
  ColorMixRecord mix;
  suite.InitColorMix(&mix);
  for (const Case& c : cases) {
    ColorMixRecord before = mix;
    const AIErr e = suite.AddInkToColorMix(&mix, c.name.c_str(), -1, 0.25);
    if (c.accepted) {
      EXPECT_EQ(e, kNoErr) << c.name.size();
    } else {
      EXPECT_EQ(e, QXFourCC("NTLG")) << c.name.size();
      EXPECT_EQ(std::memcmp(&before, &mix, sizeof mix), 0) << c.name.size();
    }
  }
  ASSERT_EQ(mix.count, 1);
  EXPECT_EQ(mix.entries[0].inkName, stem);
  EXPECT_EQ(mix.entries[0].amount, 0.25);
  EXPECT_EQ(mix.nonProcess, 1);
  // Two inks whose whole names fit and differ only in their last byte stay two entries, each
  // with its own amount; the same name again is the same entry.
  const std::string a = std::string(38, 'S') + "A", b = std::string(38, 'S') + "B";
  ColorMixRecord two;
  suite.InitColorMix(&two);
  ASSERT_EQ(suite.AddInkToColorMix(&two, a.c_str(), -1, 0.25), kNoErr);
  ASSERT_EQ(suite.AddInkToColorMix(&two, b.c_str(), -1, 0.5), kNoErr);
  ASSERT_EQ(suite.AddInkToColorMix(&two, a.c_str(), -1, 0.75), kNoErr);
  ASSERT_EQ(two.count, 2);
  EXPECT_EQ(two.entries[0].inkName, a);
  EXPECT_EQ(two.entries[1].inkName, b);
  EXPECT_EQ(two.entries[1].amount, 0.5);
}

}  // namespace
