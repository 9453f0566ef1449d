// Conversion of inks in artwork: the colour remapping table of cases, conversion to CMYK, and a
// document conversion that leaves hidden layers and colours it cannot convert as they were.
#include <cmath>

#include "BaseInks.h"
#include "ZRInkConversion.h"
#include "ink_fixture.h"
#include "zrw_colors.h"

namespace {

class InkConvert : public InkDocument {
 protected:
  ZRBaseInk Ink(const char* name, const AIColor& c) {
    ZRBaseInk i;
    i.SetName(name);
    i.SetColor(c);
    return i;
  }
  ZRBaseInk Process(int p) { return Ink(kZRProcessInkNames[p], ZRUnitProcessColor(p)); }
};

TEST_F(InkConvert, RemappingProcessAndSpotColours) {
  AIColor target = Spot("Target");
  ZRBaseInk spot = Ink("Target", target), cyan = Process(0), black = Process(3), magenta = Process(1);
  ZRInkRecordList ref;
  struct Case {
    const char* what;
    AIColor in;
    ZRBaseInk* source;
    ZRBaseInk* target;
    int mode;
    AIColor out;
    float amount;
    bool several;
  };
  AIColor spotAt60 = target;
  spotAt60.c.c.tint = 0.6;
  AIColor spotAt30 = target;
  spotAt30.c.c.tint = 0.3;
  AIColor grey{};
  grey.kind = kGrayColor;
  grey.c.g.gray = 0.7;
  const Case cases[] = {
      {"process to spot, replace", Cmyk(0.4, 0, 0, 0), &cyan, &spot, 1, spotAt60, 0.4f, true},
      {"process to spot, split", Cmyk(0.4, 0.3, 0, 0), &cyan, &spot, 0, Cmyk(0, 0.3, 0, 0), 0.4f, true},
      {"a leftover below 0.0001 still replaces", Cmyk(0.4, 0.00005, 0, 0), &cyan, &spot, 2, spotAt60, 0.4f, false},
      {"grey to spot", grey, &black, &spot, 2, spotAt30, 0.7f, false},
      {"process to process", Cmyk(0.3, 0, 0, 0.2), &cyan, &black, 1, Cmyk(0, 0, 0, 0.5), 0, false},
      {"process to process, clamped", Cmyk(0.3, 0, 0, 0.8), &cyan, &black, 1, Cmyk(0, 0, 0, 1), 0, false},
  };
  for (const Case& c : cases) {
    ZR_InkConversion conv(&ref, {c.source}, c.target, 3);
    AIColor col = c.in;
    bool changed = false, several = false;
    float amount = 0;
    ASSERT_EQ(conv.RemapColor(col, 0, &changed, &amount, c.mode, &several), kNoErr) << c.what;
    EXPECT_TRUE(changed) << c.what;
    ASSERT_EQ(col.kind, c.out.kind) << c.what;
    if (col.kind == kFourColor) {
      EXPECT_NEAR(col.c.f.cyan, c.out.c.f.cyan, 1e-9) << c.what;
      EXPECT_NEAR(col.c.f.magenta, c.out.c.f.magenta, 1e-9) << c.what;
      EXPECT_NEAR(col.c.f.black, c.out.c.f.black, 1e-9) << c.what;
    } else {
      EXPECT_EQ(col.c.c.color, c.out.c.c.color) << c.what;
      EXPECT_NEAR(col.c.c.tint, c.out.c.c.tint, 1e-6) << c.what;
    }
    EXPECT_NEAR(amount, c.amount, 1e-6) << c.what;
    EXPECT_EQ(several, c.several) << c.what;
  }
  // Spot to spot keeps the tint; spot to none; spot to a process ink at its strength.
  AIColor gold = Spot("Gold", 0.25);
  ZRBaseInk goldInk = Ink("Gold", gold);
  for (ZRBaseInk* t : {&spot, &magenta}) {
    ZR_InkConversion conv(&ref, {&goldInk}, t, 3);
    AIColor col = gold;
    bool changed = false;
    float amount = 0;
    conv.RemapColor(col, 0, &changed, &amount, 2, nullptr);
    if (t == &spot) {
      EXPECT_EQ(col.c.c.color, target.c.c.color);
      EXPECT_EQ(col.c.c.tint, 0.25);
    } else {
      ASSERT_EQ(col.kind, kFourColor);
      EXPECT_NEAR(col.c.f.magenta, 0.75, 1e-9);
    }
  }
  ZRBaseInk none = Ink("[None]", AIColor{kNoneColor, {}});
  ZR_InkConversion toNone(&ref, {&goldInk}, &none, 3);
  AIColor col = gold;
  bool changed = false;
  toNone.RemapColor(col, 0, &changed, nullptr, 2, nullptr);
  EXPECT_EQ(col.kind, kNoneColor);
  // A colour without the source ink is left alone.
  ZR_InkConversion other(&ref, {&cyan}, &spot, 3);
  AIColor m = Cmyk(0, 1, 0, 0);
  other.RemapColor(m, 0, &changed, nullptr, 1, nullptr);
  EXPECT_FALSE(changed);
  EXPECT_EQ(m.c.f.magenta, 1.0);
}

TEST_F(InkConvert, ToCMYKUsesTheProcessEquivalentAtTheColoursStrength) {
  AICustomColor cc{};
  cc.kind = kCustomFourColor;
  cc.c.f = {0.1, 0.9, 0, 0};
  cc.flags = kCustomSpotColor;
  qxhost::CustomColor& made = doc->addCustomColor("Rubine", cc);
  AIColor rubine{};
  rubine.kind = kCustomColor;
  rubine.c.c.color = reinterpret_cast<AICustomColorHandle>(&made);
  rubine.c.c.tint = 0.5;
  ZRBaseInk source;
  source.SetName("Rubine");
  source.SetColor(rubine);
  ZRInkRecordList ref;
  ZR_InkConversion conv(&ref, {&source}, nullptr, 3);
  AIColor col = rubine;
  bool changed = false;
  ASSERT_EQ(conv.ConvertColorToCMYK(col, 0, &changed), kNoErr);
  ASSERT_TRUE(changed);
  ASSERT_EQ(col.kind, kFourColor);
  EXPECT_NEAR(col.c.f.cyan, 0.05, 1e-9);
  EXPECT_NEAR(col.c.f.magenta, 0.45, 1e-9);
}

// The base-ink colour of the source converts as the source itself does; a colour of the source
// whose definition differs from the source's has no process equivalent: it keeps its colour and
// is counted, instead of becoming CMYK 0/0/0/0, white.
TEST_F(InkConvert, ABaseInkColourConvertsAndAColourWithoutAnEquivalentIsKept) {
  AIColor base = Spot("@QX:Ba:Mint", 0.5);
  doc->addSwatch("@QX:Ba:Mint", base);
  AIColor mint = Spot("Mint");
  ZRBaseInk source;
  source.SetName("Mint");
  source.SetColor(mint);
  ZRInkRecordList ref;
  ZR_InkConversion conv(&ref, {&source}, nullptr, 3);
  AIColor col = base;
  bool changed = false;
  conv.ConvertColorToCMYK(col, 0, &changed);
  EXPECT_TRUE(changed);
  ASSERT_EQ(col.kind, kFourColor);
  EXPECT_NEAR(col.c.f.cyan, 0.05, 1e-9);  // the definition 0.1/0.9/0.2/0 at strength 0.5
  EXPECT_NEAR(col.c.f.magenta, 0.45, 1e-9);
  EXPECT_NEAR(col.c.f.yellow, 0.1, 1e-9);
  EXPECT_EQ(conv.Unconverted(), 0);

  AICustomColor lab{};
  lab.kind = kCustomLabColor;
  lab.c.lab = {50, 20, 10};
  lab.flags = kCustomSpotColor;
  qxhost::CustomColor& rose = doc->addCustomColor("Rose", lab);
  AIColor roseLab{};
  roseLab.kind = kCustomColor;
  roseLab.c.c.color = reinterpret_cast<AICustomColorHandle>(&rose);
  ZRBaseInk roseInk;
  roseInk.SetName("Rose");
  roseInk.SetColor(roseLab);
  AIColor other = Spot("Rose");  // the same name with a CMYK definition
  ZR_InkConversion conv2(&ref, {&roseInk}, nullptr, 3);
  col = other;
  changed = true;
  conv2.ConvertColorToCMYK(col, 0, &changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(col.kind, kCustomColor);
  EXPECT_EQ(conv2.Unconverted(), 1);
}

TEST_F(InkConvert, TheDocumentWalkLeavesHiddenLayersAndSplitsSharedColours) {
  AIColor gold = Spot("Gold"), target = Spot("Target");
  qxhost::Art& a = Path(nullptr, &gold, &gold);
  AIColor shared = Cmyk(0.5, 0.5, 0, 0);
  qxhost::Art& b = Path(nullptr, &shared, nullptr);
  qxhost::Layer& hidden = doc->addLayer("Hidden");
  hidden.visible = false;
  qxhost::Art& h = doc->addRect(*hidden.group, 0, 1, 1, 0);
  h.style.fillPaint = true;
  h.style.fill.color = gold;
  ZRBaseInk goldInk, targetInk, cyan;
  goldInk.SetName("Gold");
  goldInk.SetColor(gold);
  targetInk.SetName("Target");
  targetInk.SetColor(target);
  cyan.SetName("Process Cyan");
  cyan.SetColor(ZRUnitProcessColor(0));
  doc->modified = false;
  ZR_InkConversion conv(&DocumentInkList(), {&goldInk, &cyan}, &targetInk, 3);
  conv.ConvertDocument(false);
  EXPECT_EQ(a.style.fill.color.c.c.color, target.c.c.color);
  EXPECT_EQ(a.style.stroke.color.c.c.color, target.c.c.color);
  EXPECT_EQ(h.style.fill.color.c.c.color, gold.c.c.color);  // hidden layer: kept
  // Cyan shares the colour with magenta: the fill keeps magenta and an overprinting fill of the
  // target at cyan's strength goes ahead of it.
  ASSERT_EQ(b.paintFields.size(), 2u);
  EXPECT_EQ(b.paintFields[0].fillStyle.color.c.c.color, target.c.c.color);
  EXPECT_NEAR(b.paintFields[0].fillStyle.color.c.c.tint, 0.5, 1e-6);
  EXPECT_TRUE(b.paintFields[0].fillStyle.overprint);
  EXPECT_EQ(b.style.fill.color.kind, kFourColor);
  EXPECT_EQ(b.style.fill.color.c.f.cyan, 0);
  EXPECT_EQ(b.style.fill.color.c.f.magenta, 0.5);
  EXPECT_FALSE(b.style.fill.overprint);
  EXPECT_EQ(conv.Unconverted(), 0);
  EXPECT_TRUE(doc->modified);
}

}  // namespace

namespace {

// Ink mixes: the source's share leaves the mix and the target's comes in.
class MixConvert : public InkConvert {
 protected:
  void SetUp() override {
    InkConvert::SetUp();
    ClearBaseInks();
    for (const char* n : {"@QX:Ba:Mint", "@QX:Bb:Coral"}) doc->addSwatch(n, Spot(n));
    mint = Spot("Mint");
    ASSERT_EQ(LoadBaseInks(), kNoErr);
  }
  void TearDown() override {
    ClearBaseInks();
    InkConvert::TearDown();
  }
  AIColor mint{};
};

TEST_F(MixConvert, ASpotInAMixIsReplacedByTheTargetWithTheSameShare) {
  AIColor mix = Spot("@QX:M:40ab", 0.25);
  AIColor gold = Spot("Gold");
  ZRBaseInk source = Ink("Mint", mint), target = Ink("Gold", gold);
  ZRInkRecordList ref;
  ZR_InkConversion conv(&ref, {&source}, &target, 3);
  AIColor col = mix;
  bool changed = false;
  ASSERT_EQ(conv.RemapColor(col, 0, &changed, nullptr, 2, nullptr), kNoErr);
  ASSERT_TRUE(changed);
  ASSERT_EQ(col.kind, kCustomColor);
  ZRW_CustomColorRecord rec;
  ZRW_ReadCustomColor(&rec, col.c.c.color);
  EXPECT_STREQ(rec.name, "@QX:M:b40c");  // Gold became base ink c
  EXPECT_NEAR(col.c.c.tint, 0.25, 1e-9);
  EXPECT_EQ(BaseInkLetter("Gold"), 'c');
}

// A mix left with one spot ink at its full share is no mix any more: the colour becomes that
// ink's own colour (made with its swatch when the document has none of its name).
TEST_F(MixConvert, AMixLeftWithOneSpotInkBecomesThatInksColour) {
  ZRBaseInk source = Ink("Mint", mint);
  ZRInkRecordList ref;
  ZR_InkConversion conv(&ref, {&source}, nullptr, 3);
  AIColor col = Spot("@QX:M:40ab", 0.25);
  bool changed = false;
  ASSERT_EQ(conv.RemapColor(col, 0, &changed, nullptr, 2, nullptr), kNoErr);
  ASSERT_TRUE(changed);
  ASSERT_EQ(col.kind, kCustomColor);
  ZRW_CustomColorRecord rec;
  ASSERT_TRUE(ZRW_ReadCustomColor(&rec, col.c.c.color));
  EXPECT_STREQ(rec.name, "Coral");
  EXPECT_TRUE(rec.flags & kCustomSpotColor);
  EXPECT_NEAR(rec.values[1], 0.9, 1e-9);  // Coral's own definition
  EXPECT_NEAR(col.c.c.tint, 0.25, 1e-9);
  // Converting the mix to a process ink leaves it with Coral and that process ink: still a mix.
  ZRBaseInk magenta = Process(1);
  ZR_InkConversion toMagenta(&ref, {&source}, &magenta, 3);
  col = Spot("@QX:M:40ab", 0.25);
  ASSERT_EQ(toMagenta.RemapColor(col, 0, &changed, nullptr, 2, nullptr), kNoErr);
  ASSERT_EQ(col.kind, kCustomColor);
  ASSERT_TRUE(ZRW_ReadCustomColor(&rec, col.c.c.color));
  EXPECT_EQ(std::string(rec.name).rfind("@QX:M:", 0), 0u) << rec.name;
}

TEST_F(MixConvert, AMixOfTheSourceAloneGoesToAProcessInkAtItsShare) {
  AIColor mix = Spot("@QX:M:40a", 0.5);
  ZRBaseInk source = Ink("Mint", mint), magenta = Process(1);
  ZRInkRecordList ref;
  ZR_InkConversion conv(&ref, {&source}, &magenta, 3);
  AIColor col = mix;
  bool changed = false;
  ASSERT_EQ(conv.RemapColor(col, 0, &changed, nullptr, 2, nullptr), kNoErr);
  ASSERT_EQ(col.kind, kFourColor);
  EXPECT_NEAR(col.c.f.magenta, 0.2, 1e-9);
}

}  // namespace

namespace {

// To CMYK, an ink mix loses the source's share, which comes back as process inks: a mix that
// still holds a spot stays a mix, one left with process inks only becomes four-colour.
TEST_F(MixConvert, ToCMYKTheSourcesShareOfAMixBecomesProcessInks) {
  AIColor coral = Spot("Coral");
  ZRBaseInk source = Ink("Mint", mint);
  ZRInkRecordList ref;
  ZR_InkConversion conv(&ref, {&source}, nullptr, 3);
  AIColor col = Spot("@QX:M:40ab", 0.25);
  bool changed = false;
  ASSERT_EQ(conv.ConvertColorToCMYK(col, 0, &changed), kNoErr);
  ASSERT_TRUE(changed);
  ASSERT_EQ(col.kind, kCustomColor);
  ZRW_CustomColorRecord rec;
  ASSERT_TRUE(ZRW_ReadCustomColor(&rec, col.c.c.color));
  // 40 % of Mint (0.1/0.9/0.2/0): 4 % cyan, 36 % magenta, 8 % yellow, as new base inks c, d, e.
  EXPECT_STREQ(rec.name, "@QX:M:b4c36d8e");
  EXPECT_NEAR(col.c.c.tint, 0.25, 1e-9);
  EXPECT_EQ(BaseInkLetter("Process Magenta"), 'd');
  (void)coral;

  AIColor alone = Spot("@QX:M:40a", 0.5);
  ZR_InkConversion conv2(&ref, {&source}, nullptr, 3);
  col = alone;
  ASSERT_EQ(conv2.ConvertColorToCMYK(col, 0, &changed), kNoErr);
  ASSERT_TRUE(changed);
  ASSERT_EQ(col.kind, kFourColor);  // the mix's own process values at the colour's strength
  EXPECT_NEAR(col.c.f.cyan, 0.05, 1e-9);
  EXPECT_NEAR(col.c.f.magenta, 0.45, 1e-9);
}

}  // namespace

namespace {

// A host that makes no base-ink colour for the target: the letter is not taken (the next load
// of the table would give it to another ink) and the mix, which would lose the target's share
// and come out lighter, keeps its colour and is counted.
class MixWithoutBaseColour : public MixConvert {
 protected:
  void Refuse(bool refuse) {
    qxhost::HostSettings s;
    s.refuseNewCustomColors = refuse;
    qxhost::Host::instance().configure(s);
  }
  void TearDown() override {
    Refuse(false);
    MixConvert::TearDown();
  }
};

TEST_F(MixWithoutBaseColour, TheTargetGetsNoLetterAndTheMixStays) {
  AIColor mix = Spot("@QX:M:40ab", 0.25);
  AIColor gold = Spot("Gold");
  ZRBaseInk source = Ink("Mint", mint), target = Ink("Gold", gold);
  ZRInkRecordList ref;
  Refuse(true);
  ZR_InkConversion conv(&ref, {&source}, &target, 3);
  AIColor col = mix;
  bool changed = true;
  ASSERT_EQ(conv.RemapColor(col, 0, &changed, nullptr, 2, nullptr), kNoErr);
  EXPECT_FALSE(changed);
  EXPECT_EQ(col.c.c.color, mix.c.c.color);
  EXPECT_EQ(col.c.c.tint, mix.c.c.tint);
  EXPECT_EQ(conv.Unconverted(), 1);
  EXPECT_EQ(BaseInkLetter("Gold"), 0);
  EXPECT_EQ(CountBaseInks(), 2);
  EXPECT_EQ(AddBaseInk("Gold"), kNoErr);  // still refused: still no entry
  EXPECT_EQ(CountBaseInks(), 2);
  Refuse(false);
  EXPECT_EQ(AddBaseInk("Gold"), kNoErr);
  EXPECT_EQ(BaseInkLetter("Gold"), 'c');
}

// To CMYK the source's share comes back as new base inks of the process inks: without their
// colours the share would vanish, so the mix stays.
TEST_F(MixWithoutBaseColour, ToCMYKAMixWhoseProcessInksGetNoColourStays) {
  ZRBaseInk source = Ink("Mint", mint);
  ZRInkRecordList ref;
  Refuse(true);
  ZR_InkConversion conv(&ref, {&source}, nullptr, 3);
  AIColor mix = Spot("@QX:M:40ab", 0.25);
  AIColor col = mix;
  bool changed = true;
  ASSERT_EQ(conv.ConvertColorToCMYK(col, 0, &changed), kNoErr);
  EXPECT_FALSE(changed);
  EXPECT_EQ(col.c.c.color, mix.c.c.color);
  EXPECT_EQ(conv.Unconverted(), 1);
}

// A mix naming a letter the table does not know (its base-ink swatch was deleted) has no values
// for that share: the conversion leaves it as it was.
TEST_F(MixConvert, AMixWithAnUnknownLetterStays) {
  AIColor mix = Spot("@QX:M:40ak", 0.25);
  AIColor gold = Spot("Gold");
  ZRBaseInk source = Ink("Mint", mint), target = Ink("Gold", gold);
  ZRInkRecordList ref;
  ZR_InkConversion conv(&ref, {&source}, &target, 3);
  AIColor col = mix;
  bool changed = true;
  ASSERT_EQ(conv.RemapColor(col, 0, &changed, nullptr, 2, nullptr), kNoErr);
  EXPECT_FALSE(changed);
  EXPECT_EQ(col.c.c.color, mix.c.c.color);
  EXPECT_EQ(conv.Unconverted(), 1);
}

}  // namespace
