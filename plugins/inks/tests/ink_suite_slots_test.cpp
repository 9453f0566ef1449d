// "QD Ink Suite" reached through its published block, slot by slot grouped by behaviour: lists
// and their cursors, ink properties, names the suite classifies, lightness and the darkest ink,
// dot shapes, order moves with undo, the four iterator forms, usage entries, variant screenings
// and CAD layers.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "InkLayers.h"
#include "ZRInkIterator.h"
#include "ZRInkSuiteImp.h"
#include "ink_fixture.h"

namespace {

using Names = std::vector<std::string>;

class InkSuiteSlots : public InkDocument {
 protected:
  void SetUp() override {
    InkDocument::SetUp();
    ZR_TInkSuiteImp::Fill(suite);
  }
  std::string Name(ZR_InkRef ink) {
    char name[kZRInkNameBytes] = {};
    suite.GetInkName(ink, name);
    return name;
  }
  Names Walk(ZR_InkIteratorRef it, ASUInt8* met = nullptr) {
    Names out;
    ZR_InkRef ink = nullptr;
    while (suite.NextIteratedInk(it, &ink, met)) out.push_back(Name(ink));
    return out;
  }
  Names DocumentOrder() {
    Names out;
    suite.ResetInkIterator(nullptr);
    ZR_InkRef ink = nullptr;
    while (suite.NextInk(nullptr, &ink)) out.push_back(Name(ink));
    return out;
  }
  ZR_InkRef Find(const char* name) {
    ZR_InkRef ink = nullptr;
    EXPECT_EQ(suite.FindInkByName(name, &ink), kNoErr) << name;
    return ink;
  }
  Names Usage(InkUsageListRef usage) {
    Names out;
    for (int64_t i = 0; const InkUsageEntry* e = suite.GetInkUsageEntry(usage, i); ++i)
      out.push_back(std::string(e->inkName) +
                    (e->kind == kZRUsageExceptionalScreening ? "#" + std::to_string(e->variantHandle) : ""));
    return out;
  }
  ZR_InkSuite suite{};
};

// Private lists, the shared cursor and the growable usage arrays.
TEST_F(InkSuiteSlots, ListsCursorsAndUsageArrays) {
  AIColor gold = Spot("Gold"), cyan = Cmyk(1, 0, 0, 0);
  Path(nullptr, &gold, &cyan);
  ZR_InkListRef list = nullptr;
  ASSERT_EQ(suite.NewInkList(&list), kNoErr);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(suite.UpdateInkList(list, false, false), kNoErr);
  EXPECT_EQ(suite.CountUsedInks(list), 2);
  ZR_InkRef ink = reinterpret_cast<ZR_InkRef>(1);
  EXPECT_FALSE(suite.NextInk(list, &ink)) << "counting leaves the cursor at the end";
  EXPECT_EQ(ink, nullptr);
  suite.ResetInkIterator(list);
  Names seen;
  while (suite.NextInk(list, &ink)) seen.push_back(Name(ink));
  EXPECT_EQ(seen, (Names{"Process Cyan", "Gold"}));
  EXPECT_EQ(DocumentOrder(), Names{}) << "a private list leaves the document list alone";
  EXPECT_EQ(suite.DisposeInkList(list), kNoErr);
  EXPECT_EQ(suite.DisposeInkList(nullptr), kNoErr) << "null is ignored, the document list stays";

  InkUsageListRef vector = suite.NewInkListVector();
  ASSERT_NE(vector, nullptr);
  EXPECT_EQ(suite.GetInkUsageEntry(vector, 0), nullptr);
  EXPECT_EQ(suite.GetInkUsageEntry(nullptr, 0), nullptr);
  ASSERT_EQ(suite.GetInksOfArt(H(layer->group->children.back()), vector), kNoErr);
  ASSERT_EQ(suite.GetInksOfArt(H(layer->group->children.back()), vector), kNoErr);
  EXPECT_EQ(Usage(vector), (Names{"Process Cyan", "Gold", "Process Cyan", "Gold"})) << "entries are appended";
  EXPECT_EQ(suite.GetInkUsageEntry(vector, 4), nullptr) << "one past the end";
  EXPECT_EQ(suite.GetInkUsageEntry(vector, -1), nullptr);
  suite.DisposeInkListVector(vector);
  suite.DisposeInkListVector(nullptr);
}

// Properties a caller sets and reads back through the suite, each saved with the document list.
TEST_F(InkSuiteSlots, InkPropertiesSetAndReadBack) {
  AIColor gold = Spot("Gold"), silver = Spot("Silver");
  Path(nullptr, &gold, &silver);
  ASSERT_EQ(suite.UpdateInkList(nullptr, false, false), kNoErr);
  ZR_InkRef g = Find("Gold");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(suite.GetInkDoPrint(g), 1);
  suite.SetInkDoPrint(g, 0);
  EXPECT_EQ(suite.GetInkDoPrint(g), 0);
  AIColor own{}, red = Cmyk(0, 1, 1, 0), back{};
  EXPECT_EQ(suite.GetInkColor(g, &own), kNoErr);
  EXPECT_EQ(own.kind, kCustomColor);
  EXPECT_EQ(suite.SetInkColor(g, &red), kNoErr);
  EXPECT_EQ(suite.GetInkColor(g, &back), kNoErr);
  EXPECT_EQ(back.kind, kFourColor);
  EXPECT_EQ(back.c.f.magenta, 1);
  EXPECT_EQ(suite.SetInkColor(g, &own), kNoErr);
  EXPECT_GE(suite.GetInkOpacity(g), 0.0);
  EXPECT_LE(suite.GetInkOpacity(g), 1.0);
  EXPECT_EQ(suite.SetInkPrintingMethod(g, "flexo"), kNoErr);
  EXPECT_STREQ(suite.GetInkPrintingMethod(g, true), "flexo");
  EXPECT_STREQ(suite.GetUnknownPrintingMethod(true), "unknown");
  EXPECT_EQ(suite.ReservedSlot(), kNoErr);

  // The print flag and the method were saved: a fresh load of the database gives them again.
  DocumentInkList().Clear();
  ASInt32 upToDate = 0;
  suite.LoadInkList(nullptr, &upToDate);
  g = Find("Gold");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(suite.GetInkDoPrint(g), 0);
  EXPECT_STREQ(suite.GetInkPrintingMethod(g, true), "flexo");

  // Made Technical with "keep technical inks last", Gold moves behind the other used inks.
  EXPECT_EQ(DocumentOrder(), (Names{"Gold", "Silver"}));
  EXPECT_EQ(suite.SetInkPropertiesEx(g, kZRInkTechnical, -1, -999, nullptr, 1), kNoErr);
  EXPECT_EQ(suite.GetInkType(g), kZRInkTechnical);
  EXPECT_EQ(DocumentOrder(), (Names{"Silver", "Gold"}));
}

// Names the suite classifies by their text alone.
TEST_F(InkSuiteSlots, MetallicAndDefaultTechnicalNames) {
  struct Case {
    const char* name;
    bool metallic;
    bool technical;
  };
  const Case cases[] = {
      {"VELMORA 875 C", true, false},       {"velmora 8025 c", true, false},  // upper-cased first
      {"VELMORA 8026 C", false, false},     {"VELMORA 870 C", false, false},
      {"VELMORA 8003 C", true, false},      {"VELMORA 8965 C", true, false},
      {"VELMORA 8966 C", false, false},     {"Gold", false, false},
      {"TL Technical Ink 3", false, true},  {"TL Ink 12", false, true},
      {"TL Darkest Ink", false, true},      {"TL Ink", false, false},
      {"TL Technical Ink x", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZRBaseInk tmpl;
    tmpl.SetName(c.name);
    ZR_InkRef ink = RefOf(DocumentInkList().AddInk(tmpl, true, false));
    EXPECT_EQ(suite.IsMetallicInk(ink) != 0, c.metallic);
    EXPECT_EQ(suite.IsDefaultTechnicalInkName(c.name) != 0, c.technical);
  }
}

// Lightness from the host's colour conversion, and the darkest ink that is no technical default.
TEST_F(InkSuiteSlots, LightnessAndTheDarkestInk) {
  struct Case {
    const char* name;
    AIColor colour;
    double low, high;
  };
  AIColor lab{};
  lab.kind = kCustomColor;
  {
    AICustomColor cc{};
    cc.kind = kCustomLabColor;
    cc.c.lab = {42.0f, 10.0f, -5.0f};
    cc.flags = kCustomSpotColor;
    lab.c.c.color = reinterpret_cast<AICustomColorHandle>(&doc->addCustomColor("Lab Spot", cc));
  }
  AIColor none{};
  none.kind = kNoneColor;
  const Case cases[] = {
      {"White", Cmyk(0, 0, 0, 0), 95, 100.5},
      {"Black", Cmyk(0, 0, 0, 1), -1, 40},
      {"Lab Spot", lab, 41.9, 42.1},  // a Lab definition gives its L directly
      {"Nothing", none, 1000, 1000},  // no colour to convert
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZRBaseInk tmpl;
    tmpl.SetName(c.name);
    ZR_InkRef ink = RefOf(DocumentInkList().AddInk(tmpl, true, false));
    suite.SetInkColor(ink, &c.colour);
    const double l = suite.GetInkLightness(ink);
    EXPECT_GE(l, c.low);
    EXPECT_LE(l, c.high);
  }
  // A technical default name is never the darkest, however dark.
  ZRBaseInk tl;
  tl.SetName("TL Darkest Ink");
  ZR_InkRef t = RefOf(DocumentInkList().AddInk(tl, true, false));
  AIColor black = Cmyk(1, 1, 1, 1);
  suite.SetInkColor(t, &black);
  char darkest[kZRInkNameBytes] = "stale";
  EXPECT_EQ(suite.GetDarkestInk(nullptr, darkest), kNoErr);
  EXPECT_STREQ(darkest, "Black");
  ZR_InkListRef empty = nullptr;
  ASSERT_EQ(suite.NewInkList(&empty), kNoErr);
  EXPECT_EQ(suite.GetDarkestInk(empty, darkest), QXFourCC("!DIN"));
  EXPECT_STREQ(darkest, "");
  suite.DisposeInkList(empty);
}

// Dot shapes: codes found without regard to case, shown as "name (code)".
TEST_F(InkSuiteSlots, DotShapeCodesAndDisplayNames) {
  struct Case {
    const char* code;
    bool found;
    ASInt32 index;
  };
  for (const Case& c : {Case{"R", true, 1}, Case{"r", true, 1}, Case{"es", true, 8}, Case{"Nope", false, -1}}) {
    ASInt32 index = 99;
    EXPECT_EQ(suite.FindDotShapeIndex(c.code, &index) != 0, c.found) << c.code;
    EXPECT_EQ(index, c.index) << c.code;
  }
  char name[kZRInkNameBytes] = {};
  EXPECT_TRUE(suite.GetDotShapeDisplayNameByIndex(2, name));
  EXPECT_STREQ(name, "Elliptical (E)");
  EXPECT_FALSE(suite.GetDotShapeDisplayNameByIndex(0, name)) << "an empty table entry";
  EXPECT_STREQ(name, "");
  ZRBaseInk tmpl;
  tmpl.SetName("Gold");
  ZR_InkRef gold = RefOf(DocumentInkList().AddInk(tmpl, true, false));
  for (const auto& [shape, shown] : {std::pair{"d", "Diamond (D)"}, std::pair{"Custom7", "Custom7"}}) {
    ASSERT_EQ(suite.SetInkProperties(gold, -1, -1, -999, shape), kNoErr);
    ASSERT_EQ(suite.GetInkDotShapeDisplayName(gold, name), kNoErr);
    EXPECT_STREQ(name, shown) << shape;
  }
}

// Moves in the document list are undoable: one undo puts the old order back.
TEST_F(InkSuiteSlots, MovesBeforeAndAfterAndTheirUndo) {
  AIColor a = Spot("A"), b = Spot("B"), c = Spot("C");
  Path(nullptr, &a, nullptr);
  Path(nullptr, &b, nullptr);
  Path(nullptr, &c, nullptr);
  ASSERT_EQ(suite.UpdateInkList(nullptr, false, false), kNoErr);
  qxhost::Host::instance().documentChanged();  // the scan is a command of its own
  ASSERT_EQ(DocumentOrder(), (Names{"A", "B", "C"}));
  struct Case {
    const char* reference;
    const char* ink;
    bool before;
    Names want;
  };
  const Case cases[] = {
      {"A", "C", true, {"C", "A", "B"}},  {"C", "C", false, {"C", "A", "B"}},  // onto itself: nothing moves
      {"B", "C", false, {"A", "B", "C"}}, {"C", "A", false, {"B", "C", "A"}}, {"B", "A", true, {"A", "B", "C"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.ink) + (k.before ? " before " : " after ") + k.reference);
    const Names old = DocumentOrder();
    const AIErr e = k.before ? suite.MoveInkBefore(Find(k.reference), Find(k.ink))
                             : suite.MoveInkAfter(Find(k.reference), Find(k.ink));
    ASSERT_EQ(e, kNoErr);
    qxhost::Host::instance().documentChanged();
    EXPECT_EQ(DocumentOrder(), k.want);
    if (k.want != old) {
      qxhost::Host::instance().undo();
      suite.LoadInkList(nullptr, nullptr);
      EXPECT_EQ(DocumentOrder(), old) << "undone";
      qxhost::Host::instance().redo();
      suite.LoadInkList(nullptr, nullptr);
      EXPECT_EQ(DocumentOrder(), k.want) << "redone";
    }
  }
}

// The four iterator forms over one document: the whole document, one art object, one layer and
// one host colour.
TEST_F(InkSuiteSlots, IteratorFormsFindWhatTheirScopeUses) {
  AIColor gold = Spot("Gold"), silver = Spot("Silver"), cyan = Cmyk(0.2, 0, 0, 0), black = Cmyk(0, 0, 0, 1);
  qxhost::Art& first = Path(nullptr, &gold, &cyan);
  qxhost::Layer& hidden = doc->addLayer("Hidden");
  hidden.visible = false;
  doc->addRect(*hidden.group, 0, 1, 1, 0).style.fill.color = silver;
  qxhost::Layer& other = doc->addLayer("Other");
  doc->addRect(*other.group, 0, 1, 1, 0).style.fill.color = black;
  // The database records a screening for Process Cyan that the iterators give their inks.
  ASSERT_EQ(suite.UpdateInkList(nullptr, false, false), kNoErr);
  ASSERT_EQ(suite.SetInkProperties(Find("Process Cyan"), -1, 133.0f, 15.0f, "E"), kNoErr);
  DocumentInkList().Clear();

  auto run = [&](const char* form, ZR_InkIteratorRef it, Names want) {
    SCOPED_TRACE(form);
    ASSERT_NE(it, nullptr);
    Names got = Walk(it);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(Walk(it), Names{}) << "built once, then at its end";
    EXPECT_EQ(suite.DisposeInkIterator(it), kNoErr);
  };
  ZR_InkIteratorRef it = nullptr;
  ASSERT_EQ(suite.NewInkIterator(1, 1, 0, &it), kNoErr);
  run("document, hidden layers skipped", it, {"Process Cyan", "Process Black", "Gold"});
  ASSERT_EQ(suite.NewInkIterator(0, 0, 0, &it), kNoErr);
  run("document, every layer", it, {"Process Cyan", "Process Black", "Gold", "Silver"});
  ASSERT_EQ(suite.NewArtInkIterator(H(&first), &it), kNoErr);
  run("one art object", it, {"Process Cyan", "Gold"});
  ASSERT_EQ(suite.NewLayerInkIterator(reinterpret_cast<AILayerHandle>(&other), &it), kNoErr);
  run("one layer", it, {"Process Black"});
  ASSERT_EQ(suite.NewColorInkIterator(&cyan, &it), kNoErr);
  run("one colour", it, {"Process Cyan"});
  EXPECT_EQ(suite.DisposeInkIterator(nullptr), kNoErr);

  // The colour form gives its ink the screening the database records.
  ASSERT_EQ(suite.NewColorInkIterator(&cyan, &it), kNoErr);
  ZR_InkRef ink = nullptr;
  ASSERT_TRUE(suite.NextIteratedInk(it, &ink, nullptr));
  EXPECT_EQ(suite.GetInkLPI(ink), 133.0f);
  EXPECT_EQ(suite.GetInkAngle(ink), 15.0f);
  EXPECT_STREQ(suite.GetInkDotShape(ink), "E");
  suite.DisposeInkIterator(it);
}

TEST_F(InkSuiteSlots, IteratorOverTheRegistrationColourAndTheOpaqueRuleOption) {
  AICustomColor reg{};
  reg.kind = kCustomFourColor;
  reg.c.f = {1, 1, 1, 1};
  reg.flags = kCustomRegistrationColor;
  AIColor registration{};
  registration.kind = kCustomColor;
  registration.c.c.color = reinterpret_cast<AICustomColorHandle>(&doc->addCustomColor("[Registration]", reg));
  ZR_InkIteratorRef it = nullptr;
  ASSERT_EQ(suite.NewColorInkIterator(&registration, &it), kNoErr);
  ASUInt8 met = 0;
  EXPECT_EQ(Walk(it, &met), Names{}) << "the registration colour is no ink of its own";
  EXPECT_EQ(met, 1);
  suite.DisposeInkIterator(it);

  // The option is taken before the first step; after it the list is fixed.
  AIColor cyan = Cmyk(1, 0, 0, 0), gold = Spot("Gold");
  Path(nullptr, &gold, &cyan);
  ASSERT_EQ(suite.NewInkIterator(0, 0, 0, &it), kNoErr);
  EXPECT_EQ(suite.SetInkIteratorOption(it, 0), kNoErr);
  ZR_InkRef ink = nullptr;
  ASSERT_TRUE(suite.NextIteratedInk(it, &ink, nullptr));
  const std::string first = Name(ink);
  EXPECT_EQ(suite.SetInkIteratorOption(it, 1), kNoErr);
  Names rest = Walk(it);
  rest.insert(rest.begin(), first);
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (Names{"Gold", "Process Cyan"}));
  suite.DisposeInkIterator(it);
}

// The purge's layer mode scans only the art of hidden or non-printing layers, at any depth.

// An iterator over one layer lists the inks of that layer's art only.
TEST_F(InkSuiteSlots, AnIteratorOverALayerListsItsArtsInks) {
  const AIColor cyan = Cmyk(0.5, 0, 0, 0), gold = Spot("Gold");
  Path(nullptr, &cyan, nullptr);
  qxhost::Layer& other = doc->addLayer("Other");
  Path(other.group, &gold, nullptr);
  ZRInkIterator it(reinterpret_cast<AILayerHandle>(&other));
  std::vector<std::string> names;
  for (ZRBaseInk* ink = nullptr; it.Next(&ink, nullptr);) names.emplace_back(ink->GetName());
  EXPECT_EQ(names, std::vector<std::string>{"Gold"});
}

TEST_F(InkSuiteSlots, LayerModeIteratorScansOnlyHiddenOrNonPrintingLayers) {
  AIColor gold = Spot("Gold"), silver = Spot("Silver"), copper = Spot("Copper");
  Path(nullptr, &gold, nullptr);
  {
    ZRInkIterator all(false, false, false, true);
    ZRBaseInk* ink = nullptr;
    EXPECT_FALSE(all.Next(&ink, nullptr)) << "every layer visible and printed";
  }
  qxhost::Layer& noPrint = doc->addLayer("No print");
  noPrint.printed = false;
  doc->addRect(*noPrint.group, 0, 1, 1, 0).style.fill.color = silver;
  qxhost::Layer& parent = doc->addLayer("Parent");
  qxhost::Layer& child = doc->addSublayer(parent, "Hidden child");
  child.visible = false;
  doc->addRect(*child.group, 0, 1, 1, 0).style.fill.color = copper;
  ZRInkIterator it(false, false, false, true);
  Names got;
  ZRBaseInk* ink = nullptr;
  while (it.Next(&ink, nullptr)) got.push_back(ink->GetName());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Names{"Copper", "Silver"}));
}

// Usage entries name the main screening and each variant screening an art uses; the selection
// and the lookups of entries go by them.
TEST_F(InkSuiteSlots, UsageEntriesOfArtAndSelectionAndTheirInks) {
  AIColor gold = Spot("Gold"), cyan = Cmyk(1, 0, 0, 0);
  qxhost::Art& a = Path(nullptr, &gold, nullptr);
  qxhost::Art& b = Path(nullptr, &cyan, nullptr);
  qxhost::Art& plain = Path(nullptr, &gold, nullptr);  // keeps Gold's own screening in use
  ASSERT_EQ(suite.UpdateInkList(nullptr, false, false), kNoErr);
  ZR_InkRef g = Find("Gold");
  ASInt32 handle = 0;
  ASSERT_EQ(suite.AddExceptionalInk(g, 85.0f, 30.0f, "S", &handle), kNoErr);
  ASSERT_EQ(suite.SetArtExceptionalInk(H(&a), g, handle), kNoErr);

  InkUsageListRef usage = suite.NewInkUsageList();
  ASSERT_EQ(suite.GetInksOfArt(H(&a), usage), kNoErr);
  const std::string variant = "Gold#" + std::to_string(handle);
  EXPECT_EQ(Usage(usage), (Names{variant}));
  suite.DisposeInkUsageList(usage);

  b.attrs |= kArtSelected | kArtFullySelected;
  usage = suite.NewInkUsageList();
  ASSERT_EQ(suite.GetInksOfSelection(usage), kNoErr);
  EXPECT_EQ(Usage(usage), (Names{"Process Cyan"}));
  suite.DisposeInkUsageList(usage);
  b.attrs &= ~(kArtSelected | kArtFullySelected);

  // Each kind of entry finds its ink; a handle nobody owns finds none.
  struct Case {
    InkUsageEntry entry;
    const char* ink;
  };
  InkUsageEntry main{kZRUsageMainScreening, "Process Cyan", 0};
  InkUsageEntry byHandle{kZRUsageExceptionalScreening, "", handle};
  InkUsageEntry orphan{kZRUsageExceptionalScreening, "Gold", handle + 40};
  for (const Case& c : {Case{main, "Process Cyan"}, Case{byHandle, "Gold"}, Case{orphan, nullptr}}) {
    ZR_InkRef ink = reinterpret_cast<ZR_InkRef>(1);
    suite.FindInkOfUsageEntry(&c.entry, &ink);
    EXPECT_EQ(ink == nullptr ? std::string("none") : Name(ink), c.ink ? c.ink : "none");
  }

  // Selecting by a variant entry selects the art tagged with it, not the art of the main screening.
  InkUsageListRef select = suite.NewInkListVector();
  ASSERT_EQ(suite.GetInksOfArt(H(&a), select), kNoErr);
  suite.SelectArtUsingInks(select);
  EXPECT_TRUE(a.attrs & kArtSelected);
  EXPECT_FALSE(b.attrs & kArtSelected);
  EXPECT_FALSE(plain.attrs & kArtSelected);
  suite.DisposeInkListVector(select);
}

// Variant screenings: properties, handles, removal, and tagging art that uses their ink.
TEST_F(InkSuiteSlots, VariantScreeningsThroughTheSuite) {
  AIColor gold = Spot("Gold");
  qxhost::Art& a = Path(nullptr, &gold, nullptr);
  qxhost::Art& b = Path(nullptr, &gold, nullptr);
  ASSERT_EQ(suite.UpdateInkList(nullptr, false, false), kNoErr);
  ZR_InkRef g = Find("Gold");
  ASInt32 h1 = 0, h2 = 0;
  ASSERT_EQ(suite.AddExceptionalInk(g, 85.0f, 30.0f, "S", &h1), kNoErr);
  ASSERT_EQ(suite.AddExceptionalInk(g, 100.0f, 60.0f, "D", &h2), kNoErr);
  ASSERT_NE(h1, h2);
  ASSERT_EQ(suite.SetExceptionalInkProperties(g, h1, 90.0f, -999, "l"), kNoErr);
  EXPECT_EQ(suite.GetExceptionalInkLPI(g, h1), 90.0f);
  EXPECT_EQ(suite.GetExceptionalInkAngle(g, h1), 30.0f) << "-999 keeps the angle";
  EXPECT_STREQ(suite.GetExceptionalInkDotShape(g, h1), "l");
  char name[kZRInkNameBytes] = {};
  suite.GetExceptionalInkDotShapeName(g, h1, name);
  EXPECT_STREQ(name, "Line (l)") << "the code as stored";
  EXPECT_EQ(suite.GetExceptionalInkAngle(g, 999), 0.0f) << "an unknown handle";
  EXPECT_STREQ(suite.GetExceptionalInkDotShape(g, 999), "");

  ZR_HandleVector handles{};
  ASSERT_EQ(suite.GetExceptionalInkHandles(g, &handles), kNoErr);
  ASSERT_EQ(handles.end - handles.begin, 2);

  // Applying a screening tags every art object that uses its ink.
  ASSERT_EQ(suite.ApplyExceptionalInks(&h2, 1), kNoErr);
  for (qxhost::Art* art : {&a, &b}) {
    InkUsageListRef usage = suite.NewInkUsageList();
    ASSERT_EQ(suite.GetInksOfArt(H(art), usage), kNoErr);
    EXPECT_EQ(Usage(usage), (Names{"Gold#" + std::to_string(h2)}));
    suite.DisposeInkUsageList(usage);
  }
  EXPECT_TRUE(suite.ArtHasExceptionalInks(H(&a)));

  // Deleting the unused screening rescans: every Gold art now uses the other screening, which
  // the purge makes Gold's own.
  ZR_HandleVector one{};
  ASInt32 only[1] = {h1};
  one.begin = only;
  one.end = only + 1;
  one.capacity = only + 1;
  ASSERT_EQ(suite.DeleteExceptionalInks(&one), kNoErr);
  g = Find("Gold");
  int64_t count = -1;
  ASSERT_EQ(suite.GetExceptionalInkHandleArray(g, nullptr, &count), kNoErr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(suite.GetInkLPI(g), 100.0f);
  EXPECT_EQ(suite.GetInkAngle(g), 60.0f);
  EXPECT_STREQ(suite.GetInkDotShape(g), "D");
  EXPECT_FALSE(suite.ArtHasExceptionalInks(H(&a)));
  EXPECT_EQ(suite.DeleteExceptionalInks(nullptr), kNoErr);
  // Without an ink the handle slots answer '!CIH' and leave their outputs alone.
  ZR_HandleVector untouched{};
  EXPECT_EQ(suite.GetExceptionalInkHandles(nullptr, &untouched), QXFourCC("!CIH"));
  EXPECT_EQ(untouched.begin, nullptr);
  count = 7;
  EXPECT_EQ(suite.GetExceptionalInkHandleArray(nullptr, nullptr, &count), QXFourCC("!CIH"));
  EXPECT_EQ(count, 7);
  std::free(handles.begin);
}

// A CAD layer is marked by a non-empty layer type on its group, except the 3D guide layer; its
// inks are typed Technical by the scan.
TEST_F(InkSuiteSlots, CadLayersByTheirLayerTypeTag) {
  struct Case {
    const char* tag;  // null: no tag
    bool cad;
  };
  const Case cases[] = {{"DieLine", true},
                        {"ZR_3DGuideLayer", false},
                        {"", false},
                        {nullptr, false},
                        {"zr_3dguidelayer", true}};  // compared exactly
  for (const Case& c : cases) {
    qxhost::Layer& l = doc->addLayer(c.tag ? c.tag : "untagged");
    if (c.tag) l.group->tags["VUD_CG_LayerType"] = c.tag;
    ASUInt8 flag = 7;
    EXPECT_EQ(IsCadLayer(reinterpret_cast<AILayerHandle>(&l), &flag), kNoErr) << (c.tag ? c.tag : "none");
    EXPECT_EQ(flag != 0, c.cad) << (c.tag ? c.tag : "none");
  }
  AIColor gold = Spot("Gold"), silver = Spot("Silver");
  Path(nullptr, &gold, nullptr);
  qxhost::Layer& cad = doc->addLayer("CAD");
  cad.group->tags["VUD_CG_LayerType"] = "DieLine";
  qxhost::Art& die = doc->addRect(*cad.group, 0, 1, 1, 0);
  die.style.strokePaint = true;
  die.style.stroke.color = silver;
  ASSERT_EQ(suite.UpdateInkList(nullptr, false, false), kNoErr);
  ZR_InkRef s = Find("Silver");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(suite.GetInkType(s), kZRInkTechnical);
  EXPECT_EQ(suite.GetInkType(Find("Gold")), kZRInkNormal);
}

}  // namespace
