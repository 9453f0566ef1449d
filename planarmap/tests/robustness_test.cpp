// Sound behaviour at the limits: deep nesting, cancellation, pools that cannot grow, and the
// fast exact paths checked against the big-integer path.
#include "support.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace GeoMapper;

class TCancelAfter : public TProgressInterface {
 public:
  explicit TCancelAfter(int n) : fLeft(n) {}
  std::int32_t Begin(std::int32_t) override { return 0; }
  void Tick() override {
    if (--fLeft < 0) throw ADT::TCancelException("cancelled");
  }
  std::int32_t End() override { return 0; }

 private:
  int fLeft;
};

void ConcentricSquares(Input::TPath* p, int n) {
  for (int i = 0; i < n; ++i) {
    p->AddRectangle(-10 * (i + 1), 10 * (i + 1), -10 * (i + 1), 10 * (i + 1), i % 2 == 0);
  }
}

TEST(RobustnessTest, TenThousandConcentricSquares) {
  Input::TStack stack;
  TTransparentElementAttribute attr;
  Input::TPath* p = stack.GetRoot()->NewPathElement(&attr, true);
  p->SetWindingRule(10);
  ConcentricSquares(p, 10000);
  TGraph g(stack);
  EXPECT_EQ(g.CountRegions(), 10001);
  pmtest::TCollector c;
  g.Output(c);
  EXPECT_EQ(c.regions.size(), 10000u);
}

// A group with an attribute of its own, so it stays in the object chains of its elements.
class TIsolatedGroup : public TGroupAttribute {
 public:
  bool IsPlain() const override { return false; }
  int GetLocalFlag() const override { return 0; }
  int GetInheritedFlag() const override { return 0; }
  int GetCompositingLevel() const override { return 1; }
  int GetOpacityLevel() const override { return 2; }
  int GetShapeLevel() const override { return 2; }
};

TEST(RobustnessTest, HundredThousandNestedGroups) {
  Input::TStack stack;
  TTransparentElementAttribute attr;
  TIsolatedGroup ga;
  Input::TGroup* g = stack.GetRoot();
  for (int i = 0; i < 100000; ++i) g = g->NewGroup(&ga, true);
  g->NewPathElement(&attr, true)->AddRectangle(0, 5, 0, 5, true);
  TGraph graph(stack);
  pmtest::TCollector c;
  graph.Output(c);
  ASSERT_EQ(c.regions.size(), 1u);
  EXPECT_EQ(c.regions[0].elements.size(), 1u);
  // The fill's component tree is as deep as the input: built, walked and freed without recursion.
  const TFill* filled = nullptr;
  for (const TFill* f : graph.FillPool()->FillList()) {
    if (f->ElementCount() == 1) filled = f;
  }
  ASSERT_NE(filled, nullptr);
  const TFill::TComponent* leaf = filled->ElementComponent(0);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->Kind(), Input::kElementKind);
  std::int32_t depth = 0;
  for (const TFill::TComponent* p = leaf->parent; p != &filled->Root(); p = p->parent) ++depth;
  EXPECT_EQ(depth, 100000);
  // The content of an element's soft mask nested as deep: it hangs under the element's mask.
  Input::TStack masked;
  TSoftMaskAttribute sm;
  Input::TPath* pe = masked.GetRoot()->NewPathElement(&attr, true);
  pe->AddRectangle(0, 5, 0, 5, true);
  Input::TGroup* m = static_cast<Input::TElement*>(pe->FirstUser())->AddSoftMask(&sm);
  for (int i = 0; i < 100000; ++i) m = m->NewGroup(&ga, true);
  m->NewPathElement(&attr, true)->AddRectangle(0, 5, 0, 5, true);
  TGraph other(masked);
  std::int32_t deepMasks = 0;
  for (const TFill* f : other.FillPool()->FillList()) {
    const TFill::TComponent* top = f->Root().FirstChild();
    if (top == nullptr || top->masks.empty()) continue;
    std::int32_t d = 0;
    for (const TFill::TComponent* c = top->masks.front()->FirstChild(); c != nullptr; c = c->FirstChild()) ++d;
    if (d == 100001) ++deepMasks;
  }
  EXPECT_EQ(deepMasks, 1);
}

TEST(RobustnessTest, CancelFromProgressLeavesNothingBehind) {
  Input::TStack stack;
  TTransparentElementAttribute attr;
  ConcentricSquares(stack.GetRoot()->NewPathElement(&attr, true), 50);
  TCancelAfter cancel(10);
  TGraphOptions o;
  o.progress = &cancel;
  EXPECT_THROW(TGraph g(stack, &o), ADT::TCancelException);
  TGraph again(stack);  // the stack stays usable
  EXPECT_EQ(again.CountRegions(), 51);
}

TEST(RobustnessTest, PoolThatCannotGrowRaises) {
  Input::TStack stack;
  TTransparentElementAttribute attr;
  ConcentricSquares(stack.GetRoot()->NewPathElement(&attr, true), 300);
  TBuildLimits limits;
  limits.chainBlocks = 1;  // 512 chains
  EXPECT_THROW(TGraph g(stack, nullptr, &limits), ADT::TMemoryException);
  TItemPool pool(64, 4);
  pool.SetBlockLimit(1);
  for (int i = 0; i < 4; ++i) EXPECT_NE(pool.Take(), nullptr);
  EXPECT_THROW(pool.Take(), ADT::TMemoryException);
}

TEST(ExactPathTest, FastPathsAgreeWithBigIntegers) {
  std::mt19937 rng(1944);
  std::uniform_int_distribution<int> full(-536870911, 536870911);
  std::uniform_int_distribution<int> small(-20, 20);
  for (int k = 0; k < 20000; ++k) {
    auto pick = [&]() {
      return k % 2 == 0 ? ADT::TIntPoint{full(rng), full(rng)} : ADT::TIntPoint{small(rng), small(rng)};
    };
    const ADT::TIntPoint a0 = pick(), a1 = pick(), b0 = pick(), b1 = pick(), c0 = pick(), c1 = pick();
    TExactPoint p, q;
    TRatPoint bp, bq;
    const int r = IntersectSegments(a0, a1, b0, b1, &p);
    ASSERT_EQ(r, BigPath::IntersectSegments(a0, a1, b0, b1, &bp)) << k;
    const int r2 = IntersectSegments(a0, a1, c0, c1, &q);
    BigPath::IntersectSegments(a0, a1, c0, c1, &bq);
    if (r != 1) continue;
    ASSERT_EQ(ADT::ComparePoints(p.ToRatPoint(), bp), 0);
    ASSERT_EQ(p, ToExact(bp)) << k;  // reduced: W > 0, no common factor
    const ADT::TIntPoint d{c1.x - c0.x, c1.y - c0.y};
    ASSERT_EQ(SideOfLine(c0, d, p), BigPath::SideOfLine(c0, d, bp)) << k;
    if (r2 == 1) {
      ASSERT_EQ(CompareVertices(p, q), BigPath::CompareVertices(bp, bq)) << k;
    }
    ASSERT_EQ(CompareVertices(p, TExactPoint::FromInt(c0)), BigPath::CompareVertices(bp, TRatPoint(c0)));
    const ADT::TIntPoint rounded = p.Rounded();
    ASSERT_EQ(ADT::TRational(bp.X, bp.W).CompareRounded(ADT::TBigInt::FromInt64(rounded.x)), 0) << k;
    ASSERT_EQ(ADT::TRational(bp.Y, bp.W).CompareRounded(ADT::TBigInt::FromInt64(rounded.y)), 0) << k;
  }
}

// Rounding half up in the 64-bit form and past it (numerators or denominators from 2^61 on).
TEST(ExactPathTest, RoundedHalfUpInEveryWidth) {
  const int128 big = int128{1} << 62;
  struct Case {
    int128 v;
    std::int64_t w;
    std::int32_t rounded;
  } cases[] = {{7, 2, 4},
               {-7, 2, -3},
               {5, 2, 3},
               {-5, 2, -2},
               {1, 3, 0},
               {-1, 3, 0},
               {2, 3, 1},
               {-2, 3, -1},
               {12, 1, 12},
               {-12, 1, -12},
               {3 * big + 1, std::int64_t{1} << 62, 3},
               {-3 * big - 1, std::int64_t{1} << 62, -3},
               {3 * big / 2, std::int64_t{1} << 62, 2},
               {-3 * big / 2, std::int64_t{1} << 62, -1},
               {7 * big, 2 * (std::int64_t{1} << 61), 7},
               {(int128{1} << 90) + 5, std::int64_t{1} << 60, 1 << 30}};
  for (const Case& c : cases) {
    const TExactPoint p{c.v, -c.v, c.w};
    EXPECT_EQ(p.Rounded().x, c.rounded) << static_cast<double>(c.v) << " / " << c.w;
    // y = -v / w against the big-rational rounding.
    EXPECT_EQ(ADT::TRational(p.ToRatPoint().Y, p.ToRatPoint().W).CompareRounded(ADT::TBigInt::FromInt64(p.Rounded().y)),
              0);
  }
}

TEST(OutputTest, ExactPointsAreRoundedHalfUp) {
  struct TSink : TContourOutputInterface {
    ADT::TIntPoint last{};
    void MoveTo(std::int32_t x, std::int32_t y) override { last = {x, y}; }
    void LineTo(std::int32_t, std::int32_t) override {}
  } s;
  s.MoveToExact(TRatPoint(ADT::TBigInt(7), ADT::TBigInt(2), ADT::TBigInt(2)));
  EXPECT_EQ(s.last, (ADT::TIntPoint{4, 1}));
  s.MoveToExact(TRatPoint(ADT::TBigInt(-7), ADT::TBigInt(2), ADT::TBigInt(2)));
  EXPECT_EQ(s.last, (ADT::TIntPoint{-3, 1}));
}

TEST(ProgressTest, TickBudget) {
  struct TCount : TProgressInterface {
    int ticks = 0;
    std::int32_t Begin(std::int32_t) override { return 0; }
    void Tick() override { ++ticks; }
    std::int32_t End() override { return ticks; }
  } p;
  p.Start(3, 0.5);
  p.StepFirstPhase();
  EXPECT_EQ(p.ticks, 167);
  p.StepFirstPhase();
  p.StepFirstPhase();
  EXPECT_EQ(p.ticks, 500);
  EXPECT_EQ(p.Finish(), 1000);
}

}  // namespace

namespace {

// The percent lines of the simple progress: every step's worth of ticks (single precision, so
// the gaps drift), 100 at the end unless printed; a step outside (0, 100) becomes 5.
TEST(ProgressTest, SimpleProgressPrintsPercentLines) {
  auto lines = [](float step, std::int32_t total, std::int32_t ticks) {
    std::ostringstream os;
    TSimpleProgress p(step, &os);
    p.Begin(total);
    for (std::int32_t k = 0; k < ticks; ++k) p.Tick();
    p.End();
    std::vector<std::string> out;
    std::istringstream in(os.str());
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  };
  const std::vector<std::string> full = lines(5, 1000, 1000);
  ASSERT_EQ(full.size(), 20u);
  EXPECT_EQ(std::vector<std::string>(full.begin(), full.begin() + 6),
            (std::vector<std::string>{"5%", "10%", "15%", "20.1%", "25.2%", "30.3%"}));
  EXPECT_EQ(full[18], "95.5%");
  EXPECT_EQ(full[19], "100%");
  EXPECT_EQ(lines(0, 1000, 1000), full);
  EXPECT_EQ(lines(100, 1000, 1000), full);
  // Stopped at 37.5: the lines so far, then 100.
  const std::vector<std::string> part = lines(5, 1000, 375);
  ASSERT_FALSE(part.empty());
  EXPECT_EQ(part.back(), "100%");
  EXPECT_EQ(part[part.size() - 2], "35.4%");
  // A run that printed 100 itself gets nothing more at the end.
  EXPECT_EQ(lines(50, 2, 2), (std::vector<std::string>{"50%", "100%"}));

  testing::internal::CaptureStdout();
  Abort();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Abort() called\n");
}

TEST(ExactPathTest, AdaptersOfTheGeometryLibrary) {
  using GeoMapper::TRatPoint;
  const TRatPoint a(ADT::TIntPoint{0, 0}), b(ADT::TIntPoint{4, 0}), c(ADT::TIntPoint{4, 4});
  EXPECT_EQ(GeoMapper::BigPath::Orientation(a, b, b, c), 1);  // left turn
  EXPECT_EQ(GeoMapper::BigPath::Orientation(c, b, b, a), -1);
  EXPECT_EQ(GeoMapper::BigPath::CompareVertices(a, b), -1);
  const ADT::TRational x = GeoMapper::BigPath::CrossingAtY(ADT::TIntSegment{0, 0, 4, 8}, ADT::TIntPoint{0, 2});
  EXPECT_EQ(ADT::TRational::CompareInt(x, ADT::TBigInt(1)), 0);
  EXPECT_TRUE(GeoMapper::BigPath::SegmentMeetsBox(ADT::TIntSegment{-5, 5, 20, 0}, ADT::TIntBox{0, 10, 0, 10}));
}

}  // namespace

namespace {

// Counts what the builder tells a listener.
class TCountingListener : public TGraphListener {
 public:
  int begins = 0, ends = 0, marks = 0, exact = 0, integer = 0;
  void BeginSweep() override { ++begins; }
  void EndSweep() override { ++ends; }
  void Mark(std::int32_t v) override { marks += v == 1 ? 1 : 1000; }
  void ExactPoint(const TExactPoint&) override { ++exact; }
  void IntegerPoint(const ADT::TIntPoint* p) override { integer += p != nullptr ? 1 : 1000; }
};

class TTicks : public TProgressInterface {
 public:
  std::int32_t Begin(std::int32_t) override { return 0; }
  void Tick() override { ++ticks; }
  std::int32_t End() override { return 0; }
  int ticks = 0;
};

// Cancels at the first tick of the second phase (the rounding's sweep).
class TCancelInRounding : public TProgressInterface {
 public:
  std::int32_t Begin(std::int32_t) override { return 0; }
  void Tick() override {
    if (SecondTicks() > 0) throw ADT::TCancelException("cancelled");
  }
  std::int32_t End() override { return 0; }
};

class TCountingEditor : public TRatGraphEditor {
 public:
  int calls = 0;
  std::int32_t chains = 0;
  void Edit(TRatGraphEditContext& context, TFillPool& pool, Input::TStackStore& store) override {
    ++calls;
    EXPECT_EQ(context.fillPool, &pool);
    EXPECT_EQ(context.store, &store);
    chains = context.builder->RatChainCount();
  }
};

// Two squares crossing at two points, each a node of four edges.
void CrossingSquares(Input::TStack& stack, const TElementAttribute* attr) {
  stack.GetRoot()->NewPathElement(attr, true)->AddRectangle(0, 10, 0, 10, true);
  stack.GetRoot()->NewPathElement(attr, true)->AddRectangle(5, 15, 5, 15, true);
}

}  // namespace

TEST(GraphBuilderTest, BothBuildsHandBackTheirGraphAndKeepNothing) {
  TTransparentElementAttribute attr;
  // The exact map, the integer map by snap rounding and the integer map along the exact map.
  for (int way : {0, 1, 2}) {
    const bool integer = way > 0;
    Input::TStack stack;
    CrossingSquares(stack, &attr);
    auto* pool = new TMultiFillPool(0);
    pool->AddRef();
    TCountingListener listener;
    TTicks ticks;
    TCountingEditor editor;
    TGraphOptions o;
    o.observer = &listener;
    o.progress = &ticks;
    o.roundAlongMap = way == 2;
    std::int32_t nodes = -1;
    {
      TGraphBuilder b(o, stack.Store(), pool);
      EXPECT_EQ(b.RatChainCount(), 0);
      if (integer) {
        TIntGraph* g = b.BuildIntGraph(&nodes, &editor);
        ASSERT_NE(g, nullptr);
        EXPECT_TRUE(IsIntegerGraph(*g));
        EXPECT_NE(g->Chains().Head(), nullptr);
        delete g;
        // Half the progress to each phase.
        EXPECT_GT(ticks.FirstTicks(), 0);
        EXPECT_LE(ticks.FirstTicks(), 500);
        EXPECT_GT(ticks.SecondTicks(), 0);
        EXPECT_LE(ticks.SecondTicks(), 500);
        EXPECT_EQ(listener.begins, 2);
        EXPECT_EQ(listener.ends, 2);
      } else {
        TRatGraph* g = b.BuildRatGraph(&nodes, &editor);
        ASSERT_NE(g, nullptr);
        delete g;
        EXPECT_EQ(ticks.SecondTicks(), 0);
        EXPECT_EQ(listener.begins, 1);
        EXPECT_EQ(listener.ends, 1);
      }
      EXPECT_EQ(ticks.ticks, 1000);
      EXPECT_EQ(nodes, 2);
      EXPECT_EQ(editor.calls, 1);
      EXPECT_GT(editor.chains, 0);
      // The builder owns nothing now.
      EXPECT_EQ(b.RatChainCount(), 0);
      EXPECT_EQ(b.IntChainCount(), 0);
      TRatGraph* r = reinterpret_cast<TRatGraph*>(1);
      TIntGraph* i = reinterpret_cast<TIntGraph*>(1);
      std::int32_t n = -1;
      b.TakeGraphs(&r, &i, &n);
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(i, nullptr);
      EXPECT_EQ(n, 0);
    }
    // The first sweep reports its two nodes as exact points, the rounding's as integer ones.
    EXPECT_EQ(listener.exact, 2);
    EXPECT_EQ(listener.integer, integer ? 2 : 0);
    EXPECT_EQ(listener.marks, integer ? 4 : 2);
    pool->Release();
  }
}

TEST(GraphBuilderTest, TakeGraphsWithoutBuildGivesNothing) {
  Input::TStack stack;
  auto* pool = new TMultiFillPool(0);
  pool->AddRef();
  {
    TGraphBuilder b(TGraphOptions{}, stack.Store(), pool);
    TRatGraph* r = nullptr;
    TIntGraph* i = nullptr;
    b.TakeGraphs(&r, &i, nullptr);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(i, nullptr);
    b.TakeGraphs(nullptr, nullptr, nullptr);
    r = reinterpret_cast<TRatGraph*>(1);
    i = reinterpret_cast<TIntGraph*>(1);
    std::int32_t n = -1;
    b.TakeRational(&r);
    b.TakeInteger(&i, &n);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(i, nullptr);
    EXPECT_EQ(n, 0);
  }
  pool->Release();
}

TEST(RobustnessTest, CancelDuringRoundingLeavesNothingBehind) {
  Input::TStack stack;
  TTransparentElementAttribute attr;
  ConcentricSquares(stack.GetRoot()->NewPathElement(&attr, true), 50);
  for (bool along : {false, true}) {
    TCancelInRounding cancel;
    TGraphOptions o;
    o.progress = &cancel;
    o.roundAlongMap = along;
    EXPECT_THROW(TGraph g(stack, &o), ADT::TCancelException) << along;
    EXPECT_GT(cancel.SecondTicks(), 0) << along;  // it was the rounding that stopped
    o.progress = nullptr;
    TGraph again(stack, &o);
    EXPECT_EQ(again.CountRegions(), 51) << along;
  }
}

namespace {

class TFrameCounter : public TContourOutputInterface {
 public:
  int starts = 0, ends = 0, regions = 0;
  void Start() override { ++starts; }
  void End() override { ++ends; }
  void NewRegion(bool) override { ++regions; }
  void MoveTo(std::int32_t, std::int32_t) override {}
  void LineTo(std::int32_t, std::int32_t) override {}
};

}  // namespace

// Which map is kept and which one is in use, by keepRational and mode.
TEST(GraphObjectTest, ModeAndKeepRationalChooseTheMapInUse) {
  Input::TStack stack;
  TTransparentElementAttribute attr;
  stack.GetRoot()->NewPathElement(&attr, true)->AddRectangle(0, 4, 0, 4, true);
  struct TCase {
    bool keep;
    std::int32_t mode;
    bool rat, integer, empty;
    std::int32_t regions;  // counted on the integer map only
    std::int32_t written;  // regions the output writes from the map in use
  };
  for (const TCase& c : {TCase{false, 1, false, true, false, 2, 1}, TCase{false, 0, false, true, false, 2, 1},
                         TCase{true, 0, true, false, true, 0, 1}, TCase{true, 1, false, false, true, 0, 0}}) {
    TGraphOptions o;
    o.keepRational = c.keep;
    o.mode = c.mode;
    TGraph g(stack, &o);
    SCOPED_TRACE(testing::Message() << "keep " << c.keep << " mode " << c.mode);
    EXPECT_EQ(g.RatGraph() != nullptr, c.rat);
    EXPECT_EQ(g.IntGraph() != nullptr, c.integer);
    EXPECT_EQ(g.IsEmpty(), c.empty);  // the integer map alone answers
    EXPECT_EQ(g.CountRegions(), c.regions);
    // The boundary count, the selection, the fill change and the region removal read the
    // integer map as the region count does.
    EXPECT_EQ(g.CountBoundaries(), c.integer ? 1 : 0);
    EXPECT_EQ(TGraph::Universe(g).Get() != nullptr, c.integer);
    struct TAll : Query::TRegionSelector {
      bool Select(const Query::TRegion&) const override { return true; }
    } all;
    struct TAny : Query::TFillPairSelector {
      bool Accepts(const TFill*, const TFill*) const override { return true; }
    } any;
    bool universe = false;
    EXPECT_EQ(g.SelectRegions(all, &universe).size(), static_cast<std::size_t>(c.regions));
    EXPECT_EQ(universe, c.integer);
    TFrameCounter out;
    EXPECT_EQ(g.Output(out), 0);
    EXPECT_EQ(out.starts, 1);
    EXPECT_EQ(out.ends, 1);
    EXPECT_EQ(out.regions, c.written);
    // Giving every region the background fill merges the square into it on an integer map.
    const TFill* background = g.Map() != nullptr ? g.Map()->Root()->fill : nullptr;
    EXPECT_EQ(g.ReplaceFills(all, background), c.integer);
    EXPECT_EQ(g.CountRegions(), c.integer ? 1 : 0);
    if (c.rat) {
      // The kept exact map is untouched by the integer-map operations: its square is still
      // there for the output.
      EXPECT_FALSE(g.RemoveRegions(any));
      EXPECT_EQ(g.RatGraph()->Root()->CountRegions(), 2);
    }
  }
}

// The defaults: mode 1, no limit, no progress, the integer map; the exact map kept under
// them is not the map in use (only mode 0 hands it out).
TEST(GraphObjectTest, DefaultOptionsGiveModeOne) {
  const TGraphOptions defaults;
  EXPECT_EQ(defaults.mode, 1);
  EXPECT_EQ(defaults.limitEnabled, 0);
  EXPECT_EQ(defaults.limit, 0.0);
  EXPECT_EQ(defaults.progress, nullptr);
  EXPECT_FALSE(defaults.keepRational);
  Input::TStack stack;
  TTransparentElementAttribute attr;
  stack.GetRoot()->NewPathElement(&attr, true)->AddRectangle(0, 4, 0, 4, true);
  const TGraph plain(stack, static_cast<const TGraphOptions*>(nullptr));
  EXPECT_EQ(plain.Options().mode, 1);
  EXPECT_NE(plain.IntGraph(), nullptr);
  EXPECT_EQ(plain.CountRegions(), 2);
  TGraphOptions keep;
  keep.keepRational = true;
  const TGraph kept(stack, &keep);
  EXPECT_EQ(kept.RatGraph(), nullptr);
  EXPECT_EQ(kept.Map(), nullptr);
  EXPECT_TRUE(kept.IsEmpty());
  EXPECT_EQ(kept.CountRegions(), 0);
}

TEST(GraphObjectTest, FromPartsAndWithAnEditor) {
  TTransparentElementAttribute attr;
  Input::TStack stack;
  CrossingSquares(stack, &attr);
  auto* pool = new TMultiFillPool(0);
  pool->AddRef();
  TIntGraph* built = nullptr;
  {
    TGraphBuilder b(TGraphOptions{}, stack.Store(), pool);
    built = b.BuildIntGraph();
  }
  TGraph wrapped(stack.Store(), pool, built);
  pool->Release();  // the graph holds its own reference
  EXPECT_EQ(wrapped.IntGraph(), built);
  EXPECT_FALSE(wrapped.IsEmpty());
  TGraph direct(stack);
  EXPECT_EQ(wrapped.CountRegions(), direct.CountRegions());

  TCountingEditor editor;
  TGraph edited(stack, nullptr, &editor);
  EXPECT_EQ(editor.calls, 1);
  EXPECT_EQ(edited.CountRegions(), direct.CountRegions());
}
