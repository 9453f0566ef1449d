// Inks that live inside composite art: mesh vertices, plug-in art (its result art, or the key
// objects of an information panel), text runs, symbols, patterns, legacy text, foreign objects and
// the dictionaries of an appearance; the selection query, which reads the selected art and
// leaves its tags alone.
#include <algorithm>
#include <string>
#include <vector>

#include "ZRArtInkScanner.h"
#include "ZRInkSuiteImp.h"
#include "ink_fixture.h"

namespace {

using Names = std::vector<std::string>;

class ScanArtKinds : public InkDocument {
 protected:
  void SetUp() override {
    InkDocument::SetUp();
    ZR_TInkSuiteImp::Fill(suite);
  }
  Names DocumentInks() {
    EXPECT_EQ(suite.UpdateInkList(nullptr, false, false), kNoErr);
    Names out;
    suite.ResetInkIterator(nullptr);
    ZR_InkRef ink = nullptr;
    char name[kZRInkNameBytes] = {};
    while (suite.NextUsedInk(nullptr, &ink)) {
      suite.GetInkName(ink, name);
      out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  Names Usage(InkUsageListRef usage) {
    Names out;
    for (int64_t i = 0; const InkUsageEntry* e = suite.GetInkUsageEntry(usage, i); ++i)
      out.push_back(std::string(e->inkName) +
                    (e->kind == kZRUsageExceptionalScreening ? "#" + std::to_string(e->variantHandle) : ""));
    return out;
  }
  qxhost::Art& Text(std::vector<std::pair<AIColor, AIColor>> runs) {
    qxhost::Art& frame = doc->addTextFrame(*layer->group);
    for (const auto& [fill, stroke] : runs) {
      qxhost::TextRun r;
      r.text = "ab";
      r.fillOn = fill.kind != kNoneColor;
      r.fill.color = fill;
      r.strokeOn = stroke.kind != kNoneColor;
      r.stroke.color = stroke;
      frame.textRuns.push_back(r);
    }
    return frame;
  }
  static AIColor None() {
    AIColor c{};
    c.kind = kNoneColor;
    return c;
  }
  ZR_InkSuite suite{};
};

// Each kind of composite art alone in the document: its inks are listed, and stay listed after
// a second update (the purge keeps what the art uses).
TEST_F(ScanArtKinds, InksUsedOnlyInsideCompositeArtAreListedAndKept) {
  AIColor gold = Spot("Gold"), silver = Spot("Silver"), copper = Spot("Copper"), tin = Spot("Tin");
  doc->addMesh(*layer->group, {Cmyk(0, 0, 0, 0.5), gold});
  qxhost::Art& blend = doc->addPluginArt(*layer->group, "Adobe Path Blends");
  Path(blend.children[1], &silver, nullptr);  // drawn result
  Text({{copper, None()}, {None(), tin}});
  const Names expected{"Copper", "Gold", "Process Black", "Silver", "Tin"};
  EXPECT_EQ(DocumentInks(), expected);
  EXPECT_EQ(DocumentInks(), expected) << "a second update purges none of them";

  // Paint mask: fills only leaves out the stroke of the second run.
  ZRInkRecordList found;
  ZRArtInkScanner fills(&found, nullptr, true, true, false, true, 1);
  ASInt32 status = 0;
  fills.ScanDocument(&status);
  EXPECT_EQ(found.Find("Tin"), nullptr);
  EXPECT_NE(found.Find("Copper"), nullptr);
}

// Plug-in art is read through its result art; an information panel ("Tabulor") under the
// rule through its key objects, without its default technical inks.
TEST_F(ScanArtKinds, PluginArtResultArtAndTheInformationPanelRule) {
  AIColor keyInk = Spot("Key"), drawn = Spot("Drawn"), tl = Spot("TL Ink 3"), tlt = Spot("TL Technical Ink 1");
  qxhost::Art& other = doc->addPluginArt(*layer->group, "Adobe Path Blends");
  Path(other.children[0], &keyInk, nullptr);
  Path(other.children[1], &drawn, nullptr);
  qxhost::Art& panel = doc->addPluginArt(*layer->group, "Tabulor");
  AIColor panelKey = Spot("Panel key");
  Path(panel.children[0], &panelKey, nullptr);
  Path(panel.children[0], &tl, &tlt);
  AIColor panelDrawn = Spot("Panel drawn");
  Path(panel.children[1], &panelDrawn, nullptr);

  struct Case {
    bool rule;
    Names inks;
  };
  for (const Case& c : {Case{true, {"Drawn", "Panel key"}}, Case{false, {"Drawn", "Panel drawn"}}}) {
    ZRInkRecordList found;
    ZRArtInkScanner scanner(&found, nullptr, true, true, false, c.rule, 3);
    ASInt32 status = 0;
    scanner.ScanDocument(&status);
    Names got;
    for (ZRBaseInk* i : found.Inks())
      if (i->IsInUse()) got.push_back(i->GetName());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.inks) << "rule " << c.rule;
  }
  // The rule ends with the panel: a default technical ink drawn elsewhere is listed.
  Path(nullptr, &tl, nullptr);
  ZRInkRecordList found;
  ZRArtInkScanner scanner(&found, nullptr, true, true, false, true, 3);
  ASInt32 status = 0;
  scanner.ScanDocument(&status);
  EXPECT_NE(found.Find("TL Ink 3"), nullptr);
  EXPECT_EQ(found.Find("TL Technical Ink 1"), nullptr);
}

// The selection query is read only: a selected object tagged with a variant screening keeps
// its tag and the screening stays; layers excluded from scans and CAD layers are left out.
TEST_F(ScanArtKinds, TheSelectionQueryLeavesTheTagsOfSelectedArt) {
  AIColor gold = Spot("Gold"), cyan = Cmyk(1, 0, 0, 0), cadInk = Spot("Die");
  qxhost::Art& a = Path(nullptr, &gold, nullptr);
  Path(nullptr, &gold, nullptr);
  ASSERT_EQ(suite.UpdateInkList(nullptr, false, false), kNoErr);
  ZR_InkRef g = nullptr;
  ASSERT_EQ(suite.FindInkByName("Gold", &g), kNoErr);
  ASInt32 handle = 0;
  ASSERT_EQ(suite.AddExceptionalInk(g, 85.0f, 30.0f, "S", &handle), kNoErr);
  ASSERT_EQ(suite.SetArtExceptionalInk(H(&a), g, handle), kNoErr);
  qxhost::Art& b = Path(nullptr, &cyan, nullptr);
  qxhost::Layer& cad = doc->addLayer("Die line");
  cad.group->tags["VUD_CG_LayerType"] = "DieLine";
  qxhost::Art& onCad = doc->addRect(*cad.group, 0, 1, 1, 0);
  onCad.style.fillPaint = true;
  onCad.style.fill.color = cadInk;
  for (qxhost::Art* s : {&a, &b, &onCad}) s->attrs |= kArtSelected | kArtFullySelected;

  for (int round = 0; round < 2; ++round) {
    InkUsageListRef usage = suite.NewInkUsageList();
    ASSERT_EQ(suite.GetInksOfSelection(usage), kNoErr);
    Names got = Usage(usage);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Names{"Gold#" + std::to_string(handle), "Process Cyan"})) << "round " << round;
    suite.DisposeInkUsageList(usage);
    std::vector<ASInt32> tags;
    ReadArtExceptionalHandles(H(&a), tags);
    EXPECT_EQ(tags, std::vector<ASInt32>{handle}) << "round " << round;
    EXPECT_TRUE(suite.ArtHasExceptionalInks(H(&a)));
  }
}

// Symbols, patterns, legacy text and foreign objects are read through what they hold. A symbol
// placed three times is read once per document scan (its definition's tag is met once), and the
// text made from the legacy text for the scan is gone again afterwards.
TEST_F(ScanArtKinds, SymbolsPatternsLegacyTextAndForeignArt) {
  AIColor gold = Spot("Gold"), silver = Spot("Silver"), copper = Spot("Copper");
  Spot("Tin");
  qxhost::Pattern& star = doc->addPattern("Star", true);
  qxhost::Art& starPath = Path(star.art, &gold, nullptr);
  for (int i = 0; i < 3; ++i) doc->addSymbolInstance(*layer->group, star);
  qxhost::Pattern& dots = doc->addPattern("Dots", false);
  Path(dots.art, &silver, nullptr);
  AIColor dotted{};
  dotted.kind = kPattern;
  dotted.c.p.pattern = reinterpret_cast<AIPatternHandle>(&dots);
  Path(nullptr, &dotted, nullptr);
  qxhost::TextRun run;
  run.text = "old";
  run.fill.color = copper;
  doc->addLegacyText(*layer->group, {run});
  qxhost::ForeignItem inks;
  inks.processInks = 2 | 1;  // cyan and black
  qxhost::ForeignItem colour;
  colour.kind = kAIFOContentsCustomColor;
  colour.customColor = "Tin";
  doc->addForeign(*layer->group, {inks, colour});
  const size_t objects = layer->group->children.size();
  EXPECT_EQ(DocumentInks(), (Names{"Copper", "Gold", "Process Black", "Process Cyan", "Silver", "Tin"}));
  EXPECT_EQ(layer->group->children.size(), objects) << "the scan's native text was disposed of";

  ZR_InkRef g = nullptr;
  ASSERT_EQ(suite.FindInkByName("Gold", &g), kNoErr);
  ASInt32 handle = 0;
  ASSERT_EQ(suite.AddExceptionalInk(g, 85.0f, 30.0f, "S", &handle), kNoErr);
  ASSERT_EQ(suite.SetArtExceptionalInk(H(&starPath), g, handle), kNoErr);
  ZRInkRecordList found;
  ZRArtInkScanner scanner(&found, nullptr, true, true, false, true, 3);
  scanner.SetCollectOnly(true);
  ASInt32 status = 0;
  scanner.ScanDocument(&status);
  ASSERT_NE(found.Find("Gold"), nullptr);
  EXPECT_EQ(found.Find("Gold")->MetHandles(), std::vector<ASInt32>{handle}) << "one read of the definition";
}

// A symbol definition's art is read from its top group down, as an instance's own art is: a tag
// on the definition's group is met by the scan once its ink has been found (here by a path
// before the instance), so the check keeps it.
TEST_F(ScanArtKinds, ASymbolDefinitionIsReadWithItsTopGroup) {
  AIColor gold = Spot("Gold");
  Path(nullptr, &gold, nullptr);
  qxhost::Pattern& star = doc->addPattern("Star", true);
  Path(star.art, &gold, nullptr);
  doc->addSymbolInstance(*layer->group, star);
  EXPECT_EQ(DocumentInks(), (Names{"Gold"}));
  ZR_InkRef g = nullptr;
  ASSERT_EQ(suite.FindInkByName("Gold", &g), kNoErr);
  ASInt32 handle = 0;
  ASSERT_EQ(suite.AddExceptionalInk(g, 75.0f, 45.0f, "S", &handle), kNoErr);
  ASSERT_EQ(suite.SetArtExceptionalInk(H(star.art), g, handle), kNoErr);
  ZRInkRecordList found;
  ZRArtInkScanner scanner(&found, nullptr, true, true, false, true, 3);
  scanner.SetCollectOnly(true);
  ASInt32 status = 0;
  scanner.ScanDocument(&status);
  ASSERT_NE(found.Find("Gold"), nullptr);
  EXPECT_EQ(found.Find("Gold")->MetHandles(), std::vector<ASInt32>{handle});
}

// An instance whose appearance is its own (a dynamic symbol) is read through the art the host
// gives for it, not through its definition; a plain instance of the same symbol reads the
// definition.
TEST_F(ScanArtKinds, ADynamicSymbolIsReadThroughItsOwnArt) {
  AIColor gold = Spot("Gold"), silver = Spot("Silver");
  qxhost::Pattern& star = doc->addPattern("Star", true);
  Path(star.art, &gold, nullptr);
  qxhost::Art& dynamic = doc->addSymbolInstance(*layer->group, star);
  Path(&doc->dynamicSymbolArt(dynamic), &silver, nullptr);
  EXPECT_EQ(DocumentInks(), (Names{"Silver"}));
  doc->addSymbolInstance(*layer->group, star);
  EXPECT_EQ(DocumentInks(), (Names{"Gold", "Silver"}));
}

// A foreign object alone: what its report names; a report that fails or an image of separations
// adds nothing; an RGB image counts every process ink.
TEST_F(ScanArtKinds, ForeignObjectsByTheirReport) {
  Spot("Tin");
  auto item = [](ASInt32 kind, ASInt32 inks, const char* name, ASInt16 space) {
    qxhost::ForeignItem x;
    x.kind = kind;
    x.processInks = inks;
    x.customColor = name ? name : "";
    x.image.colorSpace = space;
    x.image.bitsPerPixel = 8;
    return x;
  };
  struct Case {
    const char* what;
    std::vector<qxhost::ForeignItem> items;
    bool fails;
    Names inks;
  };
  const Case cases[] = {
      {"process inks and a custom colour",
       {item(kAIFOContentsProcessInks, 4 | 8, nullptr, 0), item(kAIFOContentsCustomColor, 0, "Tin", 0)},
       false,
       {"Process Magenta", "Process Yellow", "Tin"}},
      {"an RGB image",
       {item(kAIFOContentsImage, 0, nullptr, kRGBColorSpace)},
       false,
       {"Process Black", "Process Cyan", "Process Magenta", "Process Yellow"}},
      {"a separation image", {item(kAIFOContentsImage, 0, nullptr, kSeparationColorSpace)}, false, {}},
      {"a colour the document does not hold", {item(kAIFOContentsCustomColor, 0, "Lead", 0)}, false, {}},
      {"a failed report", {item(kAIFOContentsProcessInks, 2, nullptr, 0)}, true, {}},
  };
  for (const Case& c : cases) {
    qxhost::Art& f = doc->addForeign(*layer->group, c.items);
    f.foreignFails = c.fails;
    ZRInkRecordList found;
    ZRArtInkScanner scanner(&found, nullptr, true, true, false, true, 3);
    ASInt32 status = 0;
    scanner.ScanArtObject(H(&f), &status);
    Names got;
    for (ZRBaseInk* i : found.Inks()) got.push_back(i->GetName());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.inks) << c.what;
  }
}

// Colours inside the dictionaries of an appearance: the style's transparency, a paint field's
// transparency and the parameters of a paint field's effect; fills only leaves out stroke
// entries.
TEST_F(ScanArtKinds, ColoursInTheDictionariesOfAnAppearance) {
  AIColor knock = Spot("Knock"), shade = Spot("Shade"), glow = Spot("Glow"), cyan = Cmyk(0.5, 0, 0, 0);
  qxhost::Art& a = Path(nullptr, &cyan, nullptr);
  a.styleBlend.fills["mask"] = AIFillStyle{knock, false};
  qxhost::PaintField f;
  f.fill = true;
  f.fillStyle.color = cyan;
  f.blend.fills["shade"] = AIFillStyle{shade, false};
  qxhost::EffectParams effect;
  effect.strokes["glow"].color = glow;
  f.effects = {effect};
  a.paintFields = {f};
  struct Case {
    ASInt32 mask;
    Names inks;
  };
  for (const Case& c :
       {Case{3, {"Glow", "Knock", "Process Cyan", "Shade"}}, Case{1, {"Knock", "Process Cyan", "Shade"}}}) {
    ZRInkRecordList found;
    ZRArtInkScanner scanner(&found, nullptr, true, true, false, true, c.mask);
    ASInt32 status = 0;
    scanner.ScanArtObject(H(&a), &status);
    Names got;
    for (ZRBaseInk* i : found.Inks()) got.push_back(i->GetName());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.inks) << "mask " << c.mask;
  }
}

}  // namespace
