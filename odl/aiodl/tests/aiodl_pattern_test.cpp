// Repeated content: pattern fills defined once and executed at every use (coloured and
// uncoloured, the tile clip of "EXPANDPATTERNS", the transparency form of a blended pattern
// fill), symbols as one form per symbol placed with each instance's matrices, grid copies as
// their seed's form turned by their rotation, and the art that is not a group left out with its
// report. Two twins: the pattern fill expanded by the exporter's pattern pipe lists the same
// cells as `mutool trace` of a reportlab PDF with the same tiling pattern, and the symbol
// instances land where MuPDF draws the definition under each instance's transformation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "aiodl/aiodl_pattern.h"
#include "aiodl/aiodl_pipes.h"
#include "aiodl_repeat_log.h"
#include "aiodl_walk_support.h"
#include "odl/odl_keys.h"
#include "odl_mutool_support.h"

namespace {

using walktest::Num;
using walktest::Painted;
using walktest::RepeatLog;

class Repeats : public walktest::WalkFixture {
 protected:
  void SetUp() override {
    walktest::WalkFixture::SetUp();
    rec = new RepeatLog(ODL_ContextAddRef(exporter->Environment()));
    ODL_ConsumerAddRef(rec);
  }
  void TearDown() override {
    exporter->ClearConsumers();
    ODL_ConsumerRelease(rec);
    walktest::WalkFixture::TearDown();
  }
  // The walk into the recorder, through the pattern pipe when expand is set.
  int32_t WalkInto(bool expand = false) {
    ODL_TBase* front = ODL_ConsumerAddRef(rec);
    if (expand) {
      ODL_TBase* pipe = ODL_TPipeExpandPattern_Create(exporter->Environment());
      static_cast<ODL_TPipe*>(pipe)->Link(front);
      front = pipe;
    }
    exporter->PushConsumer(front);
    exporter->Colors().PushColorantScope();
    const int32_t result = ExportLayers(exporter);
    exporter->Colors().PopColorantScope();
    exporter->ClearConsumers();
    return result;
  }
  void SetBool(const char* name, bool on) {
    const int32_t v = on ? 1 : 0;
    exporter->Option(name, &v, kVURO_Boolean);
  }
  // A pattern with the given tile (left, top, right, bottom, top above bottom) whose art is held
  // in its own space with y down: the squares are given as they are seen, y flipped here.
  qxhost::Pattern& NewPattern(const char* name, AIRealRect tile) {
    qxhost::Pattern& p = doc->addPattern(name, false);
    p.tile = tile;
    return p;
  }
  qxhost::Art& Square(qxhost::Art& parent, double l, double b, double r, double t, AIFourColorStyle cmyk, bool flip) {
    qxhost::Art& a = flip ? Rect(parent, l, -b, r, -t) : Rect(parent, l, t, r, b);
    a.style.fill.color.c.f = cmyk;
    return a;
  }
  static AIColor PatternPaint(qxhost::Pattern& p, double tx = 0, double ty = 0) {
    AIColor c{};
    c.kind = kPattern;
    c.c.p.pattern = reinterpret_cast<AIPatternHandle>(&p);
    c.c.p.scale = {100, 100};
    c.c.p.transform = {1, 0, 0, 1, tx, ty};
    return c;
  }
  qxhost::Art& PatternRect(qxhost::Art& parent, double l, double t, double r, double b, const AIColor& paint) {
    qxhost::Art& a = Rect(parent, l, t, r, b);
    a.style.fill.color = paint;
    return a;
  }
  RepeatLog* rec = nullptr;
};

size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// A pattern paint answers above 0 when it opened a pattern state, and the next plain colour of
// the scope ends that state.
TEST_F(Repeats, APatternPaintAnswersThatItOpenedAPatternState) {
  qxhost::Pattern& dots = NewPattern("Dots", {0, 10, 10, 0});
  Square(*dots.art, 1, 1, 5, 5, {0, 1, 1, 0}, true);
  exporter->PushConsumer(ODL_ConsumerAddRef(rec));
  exporter->Colors().PushColorantScope();
  EXPECT_GT(exporter->Colors().SetHostColor(1, PatternPaint(dots), false), 0);
  AIColor grey{};
  grey.kind = kGrayColor;
  grey.c.g.gray = 0.5;
  EXPECT_EQ(exporter->Colors().SetHostColor(1, grey, false), 0);
  exporter->Colors().PopColorantScope();
  exporter->ClearConsumers();
  EXPECT_EQ(rec->Lines("SetProcColor"), (std::vector<std::string>{"SetProcColor 1", "SetProcColor 0"}));
}

// A plain colour after a pattern paint ends the pattern first; without a pattern before it, no
// end is sent.
TEST_F(Repeats, APlainColourAfterAPatternEndsThePattern) {
  qxhost::Pattern& dots = NewPattern("Dots", {0, 10, 10, 0});
  Square(*dots.art, 1, 1, 5, 5, {0, 1, 1, 0}, true);
  qxhost::Layer& layer = doc->addLayer("L");
  AIColor grey{};
  grey.kind = kGrayColor;
  grey.c.g.gray = 0.5;
  PatternRect(*layer.group, 100, 40, 140, 0, grey);
  PatternRect(*layer.group, 50, 40, 90, 0, grey);
  PatternRect(*layer.group, 0, 40, 40, 0, PatternPaint(dots));
  ASSERT_EQ(WalkInto(), 0);
  EXPECT_EQ(rec->Lines("SetProcColor"), (std::vector<std::string>{"SetProcColor 1", "SetProcColor 0"}));
}

TEST_F(Repeats, APatternIsDefinedOncePerTransformAndExecutedAtEveryUse) {
  qxhost::Pattern& dots = NewPattern("Dots", {0, 10, 10, 0});
  Square(*dots.art, 1, 1, 5, 5, {0, 1, 1, 0}, true);
  Square(*dots.art, 6, 6, 9, 9, {1, 0, 0, 0}, true);
  qxhost::Layer& layer = doc->addLayer("L");
  // Added topmost first: they go out from the last to the first.
  PatternRect(*layer.group, 100, 40, 140, 0, PatternPaint(dots, 3, 0));
  PatternRect(*layer.group, 50, 40, 90, 0, PatternPaint(dots));
  PatternRect(*layer.group, 0, 40, 40, 0, PatternPaint(dots));
  ASSERT_EQ(WalkInto(), 0);
  // Two procedures: the shared transform and the moved one (its phase a tile to the left: the
  // same cells); each paint executes its own.
  EXPECT_EQ(rec->Lines("DefProc"),
            (std::vector<std::string>{"DefProc odlduopattern {BBox=[0.000,0.000,10.000,10.000],"
                                      "Matrix=[1.000,0.000,0.000,1.000,0.000,0.000],XStep=10.000,YStep=-10.000,"
                                      "TilingType=4}",
                                      "DefProc odlduopattern {BBox=[0.000,0.000,10.000,10.000],"
                                      "Matrix=[1.000,0.000,0.000,1.000,-7.000,0.000],XStep=10.000,YStep=-10.000,"
                                      "TilingType=4}"}));
  // The pattern a paint left in force is ended before the next colour.
  EXPECT_EQ(rec->Lines("SetProcColor"), (std::vector<std::string>{"SetProcColor 1", "SetProcColor 0", "SetProcColor 1",
                                                                  "SetProcColor 0", "SetProcColor 2"}));
  EXPECT_EQ(rec->Lines("fill"), (std::vector<std::string>{"fill 0,40", "fill 50,40", "fill 100,40"}));
  // The body: the flip into the tile's space, then the pattern's art in its colours.
  RepeatLog* body = rec->Body(1);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->Lines("Xfrm").at(0), "Xfrm 1 0 0 -1 0 0");
  EXPECT_EQ(body->Lines("fill").size(), 2u);
  EXPECT_EQ(Count(body->lines, "clip"), 0u);
  EXPECT_EQ(exporter->Repeats().patterns.size(), 2u);
}

TEST_F(Repeats, APatternOfOneProcessColourIsUncolouredAndGivesItsColour) {
  qxhost::Pattern& grey = NewPattern("Grey", {0, 10, 10, 0});
  Square(*grey.art, 1, 1, 5, 5, {0.2f, 0, 0, 0}, true);
  Square(*grey.art, 6, 6, 9, 9, {0.2f, 0, 0, 0.0005f}, true);  // within 0.001
  qxhost::Pattern& spot = NewPattern("Spot", {0, 10, 10, 0});
  AICustomColorHandle red = walktest::NewSpot("Test Red 123");
  ASSERT_NE(red, nullptr);
  qxhost::Art& s = Square(*spot.art, 1, 1, 5, 5, {0, 0, 0, 0}, true);
  s.style.fill.color.kind = kCustomColor;
  s.style.fill.color.c.c = {red, 0};
  qxhost::Layer& layer = doc->addLayer("L");
  PatternRect(*layer.group, 50, 40, 90, 0, PatternPaint(spot));
  PatternRect(*layer.group, 0, 40, 40, 0, PatternPaint(grey));
  ASSERT_EQ(WalkInto(), 0);
  const std::vector<std::string> defs = rec->Lines("DefProc");
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[0].rfind("DefProc odlduouncoloredpattern ", 0), 0u) << defs[0];
  EXPECT_EQ(defs[1].rfind("DefProc odlduopattern ", 0), 0u) << defs[1];
  // The uncoloured pattern's colour follows its SetProcColor for paint 1; the coloured one has none.
  const auto at = std::find(rec->lines.begin(), rec->lines.end(), "SetProcColor 1");
  ASSERT_NE(at, rec->lines.end());
  ASSERT_NE(at + 1, rec->lines.end());
  EXPECT_EQ((at + 1)->rfind("SetColor 1 ", 0), 0u) << *(at + 1);
  EXPECT_NE((at + 1)->find("=20"), std::string::npos) << *(at + 1);
  const auto at2 = std::find(rec->lines.begin(), rec->lines.end(), "SetProcColor 2");
  ASSERT_NE(at2, rec->lines.end());
  EXPECT_EQ((at2 + 1)->rfind("SetColor", 0), std::string::npos);
}

TEST_F(Repeats, APatternThatPaintsNothingIsUncolouredWithoutAColour) {
  qxhost::Pattern& blank = NewPattern("Blank", {0, 10, 10, 0});
  qxhost::Art& s = Square(*blank.art, 1, 1, 5, 5, {0, 0, 0, 0}, true);
  s.style.fillPaint = false;
  s.style.strokePaint = false;
  qxhost::Layer& layer = doc->addLayer("L");
  PatternRect(*layer.group, 0, 40, 40, 0, PatternPaint(blank));
  ASSERT_EQ(WalkInto(), 0);
  const std::vector<std::string> defs = rec->Lines("DefProc");
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].rfind("DefProc odlduouncoloredpattern ", 0), 0u) << defs[0];
  const auto at = std::find(rec->lines.begin(), rec->lines.end(), "SetProcColor 1");
  ASSERT_NE(at, rec->lines.end());
  ASSERT_NE(at + 1, rec->lines.end());
  EXPECT_EQ((at + 1)->rfind("SetColor", 0), std::string::npos) << *(at + 1);
}

TEST_F(Repeats, TheTileClipIsSentOnlyWithExpandPatternsAndArtBeyondTheTile) {
  struct Case {
    bool expand;
    double reach;  // the square's right edge (the tile ends at 10)
    bool clipped;
  };
  for (const Case& c : {Case{false, 14, false}, Case{true, 14, true}, Case{true, 8, false}}) {
    SCOPED_TRACE(std::to_string(c.expand) + " " + std::to_string(c.reach));
    for (qxhost::Layer* l : std::vector<qxhost::Layer*>(doc->layers)) doc->deleteLayer(l);
    exporter->Repeats().Clear();
    rec->lines.clear();
    SetBool("EXPANDPATTERNS", c.expand);
    qxhost::Pattern& wide = NewPattern(c.clipped ? "Wide" : "Narrow", {0, 10, 10, 0});
    Square(*wide.art, 2, 2, c.reach, 8, {0, 1, 0, 0}, true);
    qxhost::Layer& layer = doc->addLayer("L");
    PatternRect(*layer.group, 0, 40, 40, 0, PatternPaint(wide));
    ASSERT_EQ(WalkInto(), 0);
    const std::vector<std::string> defs = rec->Lines("DefProc");
    ASSERT_EQ(defs.size(), 1u);
    RepeatLog* body = rec->Body(*rec->counter);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(Count(body->lines, "clip"), c.clipped ? 1u : 0u);
    EXPECT_EQ(Count(body->lines, "PopClip"), c.clipped ? 1u : 0u);
    if (c.clipped) {
      // The tile's rectangle, before the flip.
      EXPECT_EQ(body->lines.front(), "clip 0,0");
      ASSERT_GE(body->lines.size(), 2u);
      EXPECT_EQ(body->lines[body->lines.size() - 2], "PopClip");
    }
  }
}

// The tile clip runs round the tile from its left and bottom edges, in the host's order of the
// tile's edges whichever way up the tile is; art inside the tile is not clipped.
TEST_F(Repeats, TheTileClipRunsFromTheTilesLeftAndBottomEdges) {
  SetBool("EXPANDPATTERNS", true);
  const AIRealMatrix identity{1, 0, 0, 1, 0, 0};
  struct Case {
    AIRealRect tile;  // left, top, right, bottom
    std::vector<std::pair<long, long>> want;
  } cases[] = {
      {{0, 10, 20, 0}, {{0, 0}, {20, 0}, {20, 10}, {0, 10}}},
      {{0, 0, 20, 10}, {{0, 10}, {20, 10}, {20, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tile.top) + " " + std::to_string(c.tile.bottom));
    rec->painted.clear();
    exporter->PushConsumer(ODL_ConsumerAddRef(rec));
    EXPECT_FALSE(ClipPatternTile(exporter, c.tile, AIRealRect{2, 8, 18, 2}, identity));
    EXPECT_TRUE(ClipPatternTile(exporter, c.tile, AIRealRect{2, 8, 30, 2}, identity));
    exporter->ClearConsumers();
    ASSERT_EQ(rec->painted.size(), 1u);
    std::vector<std::pair<long, long>> got;
    for (const auto& [x, y] : rec->painted[0].points) got.push_back({std::lround(x), std::lround(y)});
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(Repeats, ABlendedPatternFillIsWrappedInATransparencyFormOnlyWithExpandPatterns) {
  qxhost::Pattern& dots = NewPattern("Dots", {0, 10, 10, 0});
  Square(*dots.art, 1, 1, 5, 5, {0, 1, 1, 0}, true);
  Square(*dots.art, 6, 6, 9, 9, {1, 0, 0, 0}, true);
  qxhost::Layer& layer = doc->addLayer("L");
  PatternRect(*layer.group, 50, 40, 90, 0, PatternPaint(dots));
  PatternRect(*layer.group, 0, 40, 40, 0, PatternPaint(dots)).blendMode = 1;
  SetBool("EXPANDPATTERNS", true);
  ASSERT_EQ(WalkInto(), 0);
  // The multiplied path: its form, the pattern defined inside it, the form executed; the normal
  // path: no form, the pattern executed again.
  const std::vector<std::string> defs = rec->Lines("DefProc");
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0], "DefProc odlduoform {BBox=[0.000,0.000,40.000,40.000],Group={CS=DeviceCMYK,I=0,K=0}}");
  EXPECT_EQ(rec->Lines("ExecProc"), (std::vector<std::string>{"ExecProc 1"}));
  RepeatLog* form = rec->Body(1);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Lines("DefProc").size(), 1u);
  EXPECT_EQ(form->Lines("SetProcColor"), (std::vector<std::string>{"SetProcColor 2"}));
  EXPECT_EQ(form->Lines("fill"), (std::vector<std::string>{"fill 0,40"}));
  EXPECT_EQ(rec->Lines("SetProcColor"), (std::vector<std::string>{"SetProcColor 2"}));
  EXPECT_EQ(rec->Lines("fill"), (std::vector<std::string>{"fill 50,40"}));
  // Without the option no form: both paths paint with the one pattern.
  for (qxhost::Layer* l : std::vector<qxhost::Layer*>(doc->layers)) doc->deleteLayer(l);
  exporter->Repeats().Clear();
  rec->lines.clear();
  SetBool("EXPANDPATTERNS", false);
  qxhost::Layer& again = doc->addLayer("L");
  PatternRect(*again.group, 0, 40, 40, 0, PatternPaint(dots)).blendMode = 1;
  ASSERT_EQ(WalkInto(), 0);
  EXPECT_EQ(Count(rec->lines, "DefProc odlduoform"), 0u);
  EXPECT_EQ(Count(rec->lines, "DefProc odlduopattern"), 1u);
}

// The cyan of every fill painted in a log and the procedures it defined.
void CollectCyan(const RepeatLog* log, std::vector<double>* out) {
  for (const Painted& p : log->painted)
    if (p.op == "fill") out->push_back(p.cmyk[0]);
  for (const auto& [id, body] : log->bodies) CollectCyan(body, out);
}

// Expanded patterns go out cell by cell without transparency: transparent pattern art is
// copied into an art set and flattened by the host into an empty group, which is exported in
// the art's place. Opaque art, an expansion that is off and a host without the flattener leave
// the art as it is.
TEST_F(Repeats, TransparentPatternArtIsFlattenedWhenPatternsAreExpanded) {
  struct Case {
    const char* name;
    bool expand;
    double opacity;
    bool flattener;
    bool flattened;
  };
  for (const Case& c :
       {Case{"transparent, expanded", true, 0.5, true, true}, Case{"opaque, expanded", true, 1.0, true, false},
        Case{"transparent, not expanded", false, 0.5, true, false},
        Case{"transparent, no flattener", true, 0.5, false, false}}) {
    SCOPED_TRACE(c.name);
    for (qxhost::Layer* l : std::vector<qxhost::Layer*>(doc->layers)) doc->deleteLayer(l);
    exporter->Repeats().Clear();
    rec->lines.clear();
    rec->painted.clear();
    doc->flattenings.clear();
    ZRW_AISuiteManager& manager = ZRW_AISuiteManager::Instance();
    manager.Require(kAIArtSetSuite);
    if (c.flattener)
      manager.Require(kAIMaskFlattenerSuite);
    else
      manager.Unrequire(kAIMaskFlattenerSuite);
    ASSERT_EQ(sAIMaskFlattenerSuite != nullptr, c.flattener);
    SetBool("EXPANDPATTERNS", c.expand);
    qxhost::Pattern& veil = NewPattern(c.name, {0, 10, 10, 0});
    Square(*veil.art, 2, 2, 8, 8, {1, 0, 0, 0}, true).opacity = AIReal(c.opacity);
    qxhost::Layer& layer = doc->addLayer("L");
    PatternRect(*layer.group, 0, 40, 40, 0, PatternPaint(veil));
    const uint32_t before = *rec->counter;  // the bodies of earlier cases stay in the log
    ASSERT_EQ(WalkInto(), 0);
    // One pattern procedure (the opaque art, in one colour, an uncoloured one).
    ASSERT_EQ(Count(rec->lines, "DefProc odlduo"), 1u);
    if (c.flattened) {
      ASSERT_EQ(doc->flattenings.size(), 1u);
      const qxhost::Document::Flattening& f = doc->flattenings[0];
      EXPECT_EQ(f.options.flags, 0x210u);
      EXPECT_EQ(f.options.balance, 100);
      EXPECT_EQ(f.options.rasterResolution, 300);
      EXPECT_EQ(f.options.meshResolution, 300);
      EXPECT_EQ(f.paintOrder, kPlaceInsideOnTop);
      EXPECT_EQ(f.arts, 1u);
    } else {
      EXPECT_TRUE(doc->flattenings.empty());
    }
    // The square's cyan in the pattern's cells: its opacity multiplied in when it was flattened,
    // its own otherwise.
    std::vector<double> cyan;
    for (const auto& [id, body] : rec->bodies)
      if (id > before) CollectCyan(body, &cyan);
    ASSERT_EQ(cyan.size(), 1u);
    EXPECT_NEAR(cyan[0], c.flattened ? 0.5 : 1.0, 1e-6);
    // The pattern's own art keeps its transparency.
    EXPECT_EQ(veil.art->children.at(0)->opacity, AIReal(c.opacity));
  }
  ZRW_AISuiteManager::Instance().Unrequire(kAIArtSetSuite);
}

TEST_F(Repeats, ArtOfAPatternOrSymbolThatIsNoGroupIsReportedAndLeftOut) {
  qxhost::Pattern& odd = NewPattern("Odd", {0, 10, 10, 0});
  odd.art = doc->newDetachedArt(kPathArt);
  qxhost::Pattern& lone = doc->addPattern("Lone", true);
  lone.art = doc->newDetachedArt(kPathArt);
  qxhost::Layer& layer = doc->addLayer("L");
  PatternRect(*layer.group, 0, 40, 40, 0, PatternPaint(odd));
  doc->addSymbolInstance(*layer.group, lone);
  Rect(*layer.group, 50, 40, 90, 0);
  VURO_Object* control = static_cast<VURO_Object*>(exporter->Environment()->Get(ODL_ENTRY_CONTROLLER));
  const int32_t before = VURO_CtlGetCount(control, 3);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(WalkInto(), 0);
  const std::string reported = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(reported.find("Error -925- "), std::string::npos) << reported;
  EXPECT_NE(reported.find("Error -928- "), std::string::npos) << reported;
  EXPECT_EQ(VURO_CtlGetCount(control, 3), before + 2);
  // Nothing is defined, executed or painted with a pattern that is not there; the rest of the
  // layer goes out.
  EXPECT_EQ(Count(rec->lines, "DefProc"), 0u);
  EXPECT_EQ(Count(rec->lines, "ExecProc"), 0u);
  EXPECT_EQ(rec->Lines("fill"), (std::vector<std::string>{"fill 50,40"}));
}

TEST_F(Repeats, ASymbolIsOneFormExecutedUnderEachInstancesMatrix) {
  qxhost::Pattern& star = doc->addPattern("Star", true);
  Rect(*star.art, 0, 10, 10, 0).style.fill.color.c.f = {0, 0, 1, 0};
  qxhost::Layer& layer = doc->addLayer("L");
  const std::vector<AIRealMatrix> placements = {{1, 0, 0, 1, 20, 30}, {2, 0, 0, 2, 100, 50}, {0, 1, -1, 0, 150, 150}};
  for (auto it = placements.rbegin(); it != placements.rend(); ++it)
    doc->addSymbolInstance(*layer.group, star).symbolMatrix = *it;
  ASSERT_EQ(WalkInto(), 0);
  EXPECT_EQ(Count(rec->lines, "DefProc odlduoform"), 1u);
  EXPECT_EQ(rec->Lines("ExecProc"), (std::vector<std::string>{"ExecProc 1", "ExecProc 1", "ExecProc 1"}));
  // Each execution inside its own graphic state.
  int depth = 0;
  for (const std::string& l : rec->lines) {
    if (l == "GstateSave") ++depth;
    if (l == "GstateRestore") --depth;
    if (l.rfind("ExecProc", 0) == 0) {
      EXPECT_EQ(depth, 1);
    }
  }
  EXPECT_EQ(depth, 0);
  ASSERT_EQ(exporter->Repeats().symbols.size(), 1u);
  EXPECT_EQ(exporter->Repeats().symbols.front().key, "Star");
  // The instances land under their transformations.
  ASSERT_EQ(rec->painted.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const AIRealMatrix& m = placements[i];
    const auto& p = rec->painted[i].points;
    ASSERT_EQ(p.size(), 4u);
    EXPECT_NEAR(p[0].first, m.a * 0 + m.c * 10 + m.tx, 1e-9) << i;
    EXPECT_NEAR(p[0].second, m.b * 0 + m.d * 10 + m.ty, 1e-9) << i;
  }
}

TEST_F(Repeats, ADynamicSymbolExportsItsOwnArt) {
  qxhost::Pattern& star = doc->addPattern("Star", true);
  Rect(*star.art, 0, 10, 10, 0);
  qxhost::Layer& layer = doc->addLayer("L");
  qxhost::Art& dynamic = doc->addSymbolInstance(*layer.group, star);
  Rect(doc->dynamicSymbolArt(dynamic), 30, 40, 40, 30);
  ASSERT_EQ(WalkInto(), 0);
  EXPECT_EQ(Count(rec->lines, "DefProc"), 0u);
  EXPECT_EQ(rec->Lines("fill"), (std::vector<std::string>{"fill 30,40"}));
}

// Grid content as another plug-in marks it: the seed's string and the copy's rotation.
void MarkGrid(qxhost::Art& group, const char* seed, double rotation) {
  AIDictionaryRef dict = nullptr;
  ASSERT_EQ(sAIArtSuite->GetDictionary(reinterpret_cast<AIArtHandle>(&group), &dict), kNoErr);
  sAIDictionarySuite->SetStringEntry(dict, sAIDictionarySuite->Key("VB_PLS_SuboptimalGridContentForPatternSeed"), seed);
  sAIDictionarySuite->SetRealEntry(dict, sAIDictionarySuite->Key("VB_PLS_SuboptimalGridContentRotation"), rotation);
  sAIDictionarySuite->Release(dict);
}

TEST_F(Repeats, AGridCopyExecutesItsSeedsFormTurnedByItsRotation) {
  qxhost::Layer& layer = doc->addLayer("L");
  qxhost::Art& seed = doc->addGroup(*layer.group);
  Rect(seed, 10, 14, 20, 10);  // 10 wide, 4 high, centre (15, 12)
  qxhost::Art& copy = doc->addGroup(*layer.group);
  Rect(copy, 58, 65, 62, 55);  // the seed turned a quarter, centre (60, 60)
  MarkGrid(seed, "cell-1", 0);
  MarkGrid(copy, "cell-1", 90);
  exporter->PushConsumer(ODL_ConsumerAddRef(rec));
  EXPECT_EQ(ExportSymbolArt(exporter, reinterpret_cast<AIArtHandle>(&seed), nullptr), 0);
  const size_t seedLines = rec->lines.size();
  EXPECT_EQ(ExportSymbolArt(exporter, reinterpret_cast<AIArtHandle>(&copy), nullptr), 0);
  exporter->ClearConsumers();
  EXPECT_EQ(Count(rec->lines, "DefProc odlduoform"), 1u);
  EXPECT_EQ(rec->Lines("ExecProc"), (std::vector<std::string>{"ExecProc 1", "ExecProc 1"}));
  // The copy's placement turns by pi/2.
  const std::vector<std::string> copyLines(rec->lines.begin() + static_cast<long>(seedLines), rec->lines.end());
  EXPECT_NE(std::find(copyLines.begin(), copyLines.end(), "Xfrm 0 1 -1 0 0 0"), copyLines.end())
      << ::testing::PrintToString(copyLines);
  // The seed lands where it is; the copy's rectangle is the seed's turned about its centre and
  // moved to the copy's centre.
  ASSERT_EQ(rec->painted.size(), 2u);
  std::set<std::pair<long, long>> seedCorners, copyCorners;
  for (const auto& [x, y] : rec->painted[0].points) seedCorners.insert({std::lround(x), std::lround(y)});
  for (const auto& [x, y] : rec->painted[1].points) copyCorners.insert({std::lround(x), std::lround(y)});
  EXPECT_EQ(seedCorners, (std::set<std::pair<long, long>>{{10, 14}, {20, 14}, {20, 10}, {10, 10}}));
  EXPECT_EQ(copyCorners, (std::set<std::pair<long, long>>{{62, 55}, {62, 65}, {58, 65}, {58, 55}}));
  for (const auto& [x, y] : rec->painted[1].points) {
    EXPECT_NEAR(x, std::round(x), 1e-9);
    EXPECT_NEAR(y, std::round(y), 1e-9);
  }
  // A grid group whose seed is not yet defined and that paints with a pattern is an ordinary group.
  qxhost::Pattern& dots = NewPattern("Dots", {0, 10, 10, 0});
  Square(*dots.art, 1, 1, 5, 5, {0, 1, 1, 0}, true);
  qxhost::Art& patterned = doc->addGroup(*layer.group);
  PatternRect(patterned, 0, 40, 40, 0, PatternPaint(dots));
  MarkGrid(patterned, "cell-2", 0);
  exporter->PushConsumer(ODL_ConsumerAddRef(rec));
  EXPECT_EQ(ExportSymbolArt(exporter, reinterpret_cast<AIArtHandle>(&patterned), nullptr), -1);
  qxhost::Art& plain = Rect(*layer.group, 0, 10, 10, 0);
  EXPECT_EQ(ExportSymbolArt(exporter, reinterpret_cast<AIArtHandle>(&plain), nullptr), ODLPAI_Code("!Unk"));
  exporter->ClearConsumers();
}

// Grid groups marked without their seed's name (or with an empty one) are copies of nothing
// known: each is defined and executed as its own form, never as another's, and no unnamed
// symbol's form stands in for them.
TEST_F(Repeats, GridGroupsWithoutASeedNameEachKeepTheirOwnContent) {
  qxhost::Pattern& blank = doc->addPattern("", true);
  Rect(*blank.art, 0, 10, 10, 0);
  qxhost::Layer& layer = doc->addLayer("L");
  qxhost::Art& instance = doc->addSymbolInstance(*layer.group, blank);
  qxhost::Art& first = doc->addGroup(*layer.group);
  Rect(first, 100, 14, 110, 10);
  qxhost::Art& second = doc->addGroup(*layer.group);
  Rect(second, 200, 30, 240, 20);
  MarkGrid(second, "", 0);
  {
    // The first is marked with the rotation only.
    AIDictionaryRef dict = nullptr;
    ASSERT_EQ(sAIArtSuite->GetDictionary(reinterpret_cast<AIArtHandle>(&first), &dict), kNoErr);
    sAIDictionarySuite->SetRealEntry(dict, sAIDictionarySuite->Key("VB_PLS_SuboptimalGridContentRotation"), 90);
    sAIDictionarySuite->Release(dict);
  }
  exporter->PushConsumer(ODL_ConsumerAddRef(rec));
  EXPECT_EQ(ExportSymbolArt(exporter, reinterpret_cast<AIArtHandle>(&instance), nullptr), 0);
  EXPECT_EQ(ExportSymbolArt(exporter, reinterpret_cast<AIArtHandle>(&first), nullptr), 0);
  EXPECT_EQ(ExportSymbolArt(exporter, reinterpret_cast<AIArtHandle>(&second), nullptr), 0);
  exporter->ClearConsumers();
  EXPECT_EQ(Count(rec->lines, "DefProc odlduoform"), 3u);
  EXPECT_EQ(rec->Lines("ExecProc"), (std::vector<std::string>{"ExecProc 1", "ExecProc 2", "ExecProc 3"}));
  // Each group lands as its own rectangle, unturned.
  ASSERT_EQ(rec->painted.size(), 3u);
  std::set<std::pair<long, long>> firstCorners, secondCorners;
  for (const auto& [x, y] : rec->painted[1].points) firstCorners.insert({std::lround(x), std::lround(y)});
  for (const auto& [x, y] : rec->painted[2].points) secondCorners.insert({std::lround(x), std::lround(y)});
  EXPECT_EQ(firstCorners, (std::set<std::pair<long, long>>{{100, 14}, {110, 14}, {110, 10}, {100, 10}}));
  EXPECT_EQ(secondCorners, (std::set<std::pair<long, long>>{{200, 30}, {240, 30}, {240, 20}, {200, 20}}));
}

TEST(RepeatHelpers, ColoursMatchAsATable) {
  auto grey = [](double g) {
    AIColor c{};
    c.kind = kGrayColor;
    c.c.g.gray = g;
    return c;
  };
  auto four = [](float c_, float m, float y, float k) {
    AIColor c{};
    c.kind = kFourColor;
    c.c.f = {c_, m, y, k};
    return c;
  };
  AIColor none{};
  none.kind = kNoneColor;
  AIColor spot{};
  spot.kind = kCustomColor;
  struct Case {
    AIColor seen, c;
    bool match;
  } cases[] = {
      {none, none, true},                       // none matches, nothing taken
      {none, grey(0.3), true},                  // the first colour is taken
      {grey(0.3), grey(0.3005), true},          // within 0.001
      {grey(0.3), grey(0.302), false},          // beyond
      {grey(0.3), four(0, 0, 0, 0.3f), false},  // different kinds
      {four(0.1f, 0.2f, 0.3f, 0.4f), four(0.1f, 0.2f, 0.3f, 0.4f), true},
      {four(0.1f, 0.2f, 0.3f, 0.4f), four(0.1f, 0.2f, 0.302f, 0.4f), false},
      {none, spot, false},  // spots never match
  };
  for (const Case& c : cases) {
    AIColor seen = c.seen;
    EXPECT_EQ(ColoursMatch(c.c, &seen), c.match);
  }
  AIColor seen = none;
  EXPECT_TRUE(ColoursMatch(grey(0.4), &seen));
  EXPECT_EQ(seen.kind, kGrayColor);
}

TEST(RepeatHelpers, ThePatternPhaseFollowsTheTransformsLinearPartAndTheTileGrid) {
  // The identity lands on the tile grid: no shift; a translation by whole tiles neither.
  for (double shift : {0.0, 10.0, -20.0}) {
    const AIRealMatrix r = AlignPatternPhase({1, 0, 0, 1, shift, shift}, {0, 10, 10, 0}, nullptr);
    EXPECT_NEAR(r.a, 1, 1e-12);
    EXPECT_NEAR(r.d, 1, 1e-12);
    EXPECT_NEAR(std::fmod(r.tx, 10), 0, 1e-9) << shift;
    EXPECT_NEAR(std::fmod(r.ty, 10), 0, 1e-9) << shift;
  }
  // A shear or rotation gives the flipped linear part.
  const AIRealMatrix turned = AlignPatternPhase({0, 1, -1, 0, 0, 0}, {0, 10, 10, 0}, nullptr);
  EXPECT_NEAR(turned.b, -1, 1e-12);
  EXPECT_NEAR(turned.c, 1, 1e-12);
  // A tile without extent keeps the transform's linear part and no translation.
  const AIRealMatrix flat = AlignPatternPhase({2, 0, 0, 2, 5, 5}, {0, 0, 0, 0}, nullptr);
  EXPECT_EQ(flat.tx, 0);
  EXPECT_EQ(flat.a, 2);
}

// ------------------------------------------------------------------ twins

std::string Json(double v) {
  std::ostringstream o;
  o.precision(17);
  o << v;
  return o.str();
}
std::string RectPath(double l, double b, double r, double t) {
  return "[[\"m\"," + Json(l) + "," + Json(b) + "],[\"l\"," + Json(r) + "," + Json(b) + "],[\"l\"," + Json(r) + "," +
         Json(t) + "],[\"l\"," + Json(l) + "," + Json(t) + "],[\"h\"]]";
}
bool HaveTwinTools() {
  return odl_mutool::Have("mutool") && std::system(QX_PYTHON3 " -c 'import reportlab' 2>/dev/null") == 0;
}
std::vector<odl_mutool::Element> TraceOf(const std::string& json, const std::string& name) {
  const std::string dir = odl_mutool::Tmp("");
  const std::string in = dir + "/" + name + ".json", pdf = dir + "/" + name + ".pdf";
  std::ofstream(in) << json;
  if (std::system((::qx_test::Join(QX_PYTHON3, " '", QX_ODLPAI_TWIN_SCRIPT, "' '") + in + "' '" + pdf + "'").c_str()) !=
      0)
    return {};
  return odl_mutool::ParseTrace(odl_mutool::Shell("mutool trace '" + pdf + "' 2>/dev/null"));
}

// A cell as the lower-left corner of its square, in page coordinates rounded to 1e-6, and its colour.
using Cell = std::pair<std::pair<long, long>, std::vector<long>>;
Cell CellOf(const std::vector<std::pair<double, double>>& points, const std::vector<double>& cmyk) {
  double x = 1e300, y = 1e300;
  for (const auto& [px, py] : points) x = std::min(x, px), y = std::min(y, py);
  std::vector<long> c;
  for (double v : cmyk) c.push_back(std::lround(v * 1000));
  return {{std::lround(x * 1e6), std::lround(y * 1e6)}, c};
}

TEST_F(Repeats, ExpandedPatternCellsEqualMuPDFsTilesOfTheTwin) {
  if (!HaveTwinTools()) GTEST_SKIP() << "mutool or reportlab missing";
  // Two squares a tile of 10 by 10, painted on a rectangle that cuts through tiles; a second
  // rectangle with the pattern moved by (3, 4).
  qxhost::Pattern& dots = NewPattern("Dots", {0, 10, 10, 0});
  Square(*dots.art, 1, 1, 5, 5, {0, 1, 1, 0}, true);
  Square(*dots.art, 6, 6, 9, 8, {1, 0, 0, 0.5f}, true);
  qxhost::Layer& layer = doc->addLayer("L");
  PatternRect(*layer.group, 5, 25, 35, 5, PatternPaint(dots));
  PatternRect(*layer.group, 105, 75, 145, 45, PatternPaint(dots, 3, 4));
  ASSERT_EQ(WalkInto(true), 0);
  std::set<Cell> ours;
  for (const Painted& p : rec->painted)
    if (p.op == "fill") ours.insert(CellOf(p.points, p.cmyk));
  ASSERT_FALSE(ours.empty()) << ::testing::PrintToString(rec->lines);

  // The twin: the same tiling pattern as PDF (the cells as they are seen, y up), filled twice.
  auto pattern = [](const char* name, double tx, double ty) {
    return std::string("{\"op\":\"pattern\",\"name\":\"") + name +
           "\",\"bbox\":[0,0,10,10],\"xstep\":10,\"ystep\":10,\"matrix\":[1,0,0,1," + Json(tx) + "," + Json(ty) +
           "],\"cells\":[{\"path\":" + RectPath(1, 1, 5, 5) + ",\"cmyk\":[0,1,1,0]},{\"path\":" + RectPath(6, 6, 9, 8) +
           ",\"cmyk\":[1,0,0,0.5]}]}";
  };
  // A paint's transform is in the host's hard coordinates, y down: (3, 4) moves the cells right
  // by 3 and down by 4.
  const std::string json =
      "{\"page\":[200,200],\"ops\":[" + pattern("P1", 0, 0) + "," + pattern("P2", 3, -4) +
      ",{\"op\":\"patfill\",\"pattern\":\"P1\",\"evenodd\":false,\"path\":" + RectPath(5, 5, 35, 25) +
      "},{\"op\":\"patfill\",\"pattern\":\"P2\",\"evenodd\":false,\"path\":" + RectPath(105, 45, 145, 75) + "}]}";
  const std::vector<odl_mutool::Element> trace = TraceOf(json, "twin_pattern");
  ASSERT_FALSE(trace.empty());
  // MuPDF's tiles: each cell of the tile's view repeated by the steps over the area, through the
  // tile's transform (its y flipped to the page's).
  std::set<Cell> theirs;
  const double h = 200;
  for (size_t i = 0; i < trace.size(); ++i) {
    const odl_mutool::Element& tile = trace[i];
    if (tile.tag != "tile" || tile.closing) continue;
    const std::vector<double> area = tile.Nums("area"), view = tile.Nums("view"), m = tile.Nums("transform");
    const double xs = tile.Num("xstep"), ys = tile.Num("ystep");
    ASSERT_EQ(m.size(), 6u);
    std::vector<std::pair<std::vector<std::pair<double, double>>, std::vector<double>>> cells;
    for (size_t k = i + 1; k < trace.size() && trace[k].tag != "tile"; ++k) {
      if (trace[k].tag != "fill_path" || trace[k].closing) continue;
      std::vector<std::pair<double, double>> pts;
      for (size_t s = k + 1; s < trace.size() && trace[s].tag != "fill_path"; ++s)
        if (trace[s].tag == "moveto" || trace[s].tag == "lineto")
          pts.emplace_back(trace[s].Num("x"), trace[s].Num("y"));
      cells.push_back({pts, trace[k].Nums("color")});
    }
    // The tile's area is in the tile's own space.
    for (int a = -5; a <= 20; ++a)
      for (int b = -5; b <= 20; ++b) {
        const double ox = a * xs, oy = b * ys;
        if (view[0] + ox >= area[2] || view[2] + ox <= area[0] || view[1] + oy >= area[3] || view[3] + oy <= area[1])
          continue;
        for (const auto& [pts, colour] : cells) {
          std::vector<std::pair<double, double>> page;
          for (const auto& [x, y] : pts) {
            const double px = x + ox, py = y + oy;
            page.emplace_back(m[0] * px + m[2] * py + m[4], h - (m[1] * px + m[3] * py + m[5]));
          }
          theirs.insert(CellOf(page, colour));
        }
      }
  }
  EXPECT_EQ(ours, theirs) << "ours " << ours.size() << " theirs " << theirs.size();
}

// The corners of a path in thousandths of a point, in order of their coordinates (the twin
// starts its rectangles at another corner).
std::set<std::pair<long, long>> Corners(const std::vector<std::pair<double, double>>& points) {
  std::set<std::pair<long, long>> out;
  for (const auto& [x, y] : points) out.insert({std::lround(x * 1000), std::lround(y * 1000)});
  return out;
}

TEST_F(Repeats, SymbolInstancesLandWhereMuPDFDrawsTheTwin) {
  if (!HaveTwinTools()) GTEST_SKIP() << "mutool or reportlab missing";
  qxhost::Pattern& star = doc->addPattern("Star", true);
  Rect(*star.art, 0, 10, 10, 0).style.fill.color.c.f = {0, 0, 1, 0};
  Rect(*star.art, 12, 30, 16, 20).style.fill.color.c.f = {1, 0, 0, 0};
  qxhost::Layer& layer = doc->addLayer("L");
  const std::vector<AIRealMatrix> placements = {
      {1, 0, 0, 1, 20, 30}, {2, 0, 0, 0.5, 100, 150}, {0, 1, -1, 0, 150, 40}, {0.8, 0.6, -0.6, 0.8, 60, 120}};
  for (auto it = placements.rbegin(); it != placements.rend(); ++it)
    doc->addSymbolInstance(*layer.group, star).symbolMatrix = *it;
  ASSERT_EQ(WalkInto(), 0);
  EXPECT_EQ(Count(rec->lines, "DefProc odlduoform"), 1u);
  // The twin: the definition drawn under each transformation, in paint order (bottom first).
  std::string ops;
  for (const AIRealMatrix& m : placements) {
    ops += std::string(ops.empty() ? "" : ",") + "{\"op\":\"save\"},{\"op\":\"cm\",\"m\":[" + Json(m.a) + "," +
           Json(m.b) + "," + Json(m.c) + "," + Json(m.d) + "," + Json(m.tx) + "," + Json(m.ty) + "]}";
    for (const auto& [box, cmyk] : std::vector<std::pair<std::vector<double>, const char*>>{
             {{12, 20, 16, 30}, "[1,0,0,0]"}, {{0, 0, 10, 10}, "[0,0,1,0]"}})
      ops += ",{\"op\":\"draw\",\"evenodd\":false,\"path\":" + RectPath(box[0], box[1], box[2], box[3]) +
             ",\"fill\":{\"cmyk\":" + cmyk + "}}";
    ops += ",{\"op\":\"restore\"}";
  }
  const std::vector<odl_mutool::Element> trace = TraceOf("{\"page\":[200,200],\"ops\":[" + ops + "]}", "twin_symbol");
  std::vector<std::vector<std::pair<double, double>>> theirs;
  for (size_t k = 0; k < trace.size(); ++k) {
    if (trace[k].tag != "fill_path" || trace[k].closing) continue;
    const std::vector<double> m = trace[k].Nums("transform");
    std::vector<std::pair<double, double>> pts;
    for (size_t s = k + 1; s < trace.size() && !(trace[s].tag == "fill_path" && trace[s].closing); ++s)
      if (trace[s].tag == "moveto" || trace[s].tag == "lineto") {
        const double x = trace[s].Num("x"), y = trace[s].Num("y");
        pts.emplace_back(m[0] * x + m[2] * y + m[4], 200 - (m[1] * x + m[3] * y + m[5]));
      }
    theirs.push_back(pts);
  }
  ASSERT_EQ(rec->painted.size(), theirs.size());
  ASSERT_EQ(theirs.size(), 8u);
  for (size_t i = 0; i < theirs.size(); ++i) EXPECT_EQ(Corners(rec->painted[i].points), Corners(theirs[i])) << i;
}

}  // namespace
