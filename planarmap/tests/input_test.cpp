// The input model: store, point pool, chain builder, numbering, rules, expressions.
#include "build/Graph.h"
#include "exact/Rational.h"
#include "input/Stack.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <random>
#include <vector>

namespace {

using namespace GeoMapper;
using Input::TPointChain;

class TKnockoutGroup : public GeoMapper::TGroupAttribute {
 public:
  bool IsPlain() const override { return false; }
  int GetLocalFlag() const override { return 0; }
  int GetInheritedFlag() const override { return 0; }
  int GetCompositingLevel() const override { return 1; }
  int GetOpacityLevel() const override { return 2; }
  int GetShapeLevel() const override { return 2; }
};

TEST(PointPoolTest, RunsBlocksAndFailures) {
  Input::TPointPool<ADT::TIntPoint> pool;
  std::vector<ADT::TIntPoint> big(8190);
  EXPECT_EQ(pool.Add(8190, big.data(), true), 0u);
  const ADT::TIntPoint abc[3] = {{1, 1}, {2, 2}, {3, 3}};
  const std::uint64_t at = pool.Add(3, abc, false);
  EXPECT_EQ(at, 8192u);  // two skipped entries count as used
  EXPECT_EQ(pool.UsedEntries(), 8195u);
  EXPECT_EQ(pool.EntryAddress(at)[0], (ADT::TIntPoint{3, 3}));
  std::vector<ADT::TIntPoint> tooMany(8193);
  EXPECT_EQ(pool.Add(8193, tooMany.data(), true), Input::TPointPool<ADT::TIntPoint>::kFailure);
  EXPECT_EQ(pool.UsedEntries(), 8195u);
}

TEST(ChainBuilderTest, SquareBecomesTwoMonotoneChainsInOneRing) {
  Input::TStack stack;
  TTransparentElementAttribute attr;
  Input::TPath* p = stack.GetRoot()->NewPathElement(&attr, true);
  p->AddRectangle(0, 10, 0, 10, true);
  p->Finish();
  const TPointChain* a = p->Chains();
  ASSERT_NE(a, nullptr);
  const TPointChain* b = a->nextOfPath;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->count, 3);
  EXPECT_TRUE(a->StoredForward());
  EXPECT_EQ(a->points[2], (ADT::TIntPoint{10, 10}));
  EXPECT_EQ(b->count, 3);
  EXPECT_FALSE(b->StoredForward());
  EXPECT_EQ(b->points[1], (ADT::TIntPoint{0, 10}));
  EXPECT_EQ(a->nextAlongContour, b);
  EXPECT_EQ(b->nextAlongContour, a);
}

TEST(ChainBuilderTest, LongRunsSplitAndShareEnds) {
  Input::TStack stack;
  TTransparentElementAttribute attr;
  Input::TPath* p = stack.GetRoot()->NewPathElement(&attr, true);
  p->MoveTo(ADT::TIntPoint{0, 0});
  for (int i = 1; i <= 2049; ++i) p->LineTo(ADT::TIntPoint{i, i});
  p->LineTo(ADT::TIntPoint{-5, 3000});
  p->Finish();
  int rising = 0;
  for (const TPointChain* c = p->Chains(); c != nullptr; c = c->nextOfPath) {
    for (int k = 1; k < c->count; ++k) {
      const auto& u = c->points[k - 1];
      const auto& v = c->points[k];
      EXPECT_TRUE(v.y > u.y || (v.y == u.y && v.x > u.x));
    }
    ++rising;
  }
  EXPECT_GE(rising, 3);
}

// A run longer than the rest of the point block is parted at the block's end unless at most 11
// entries are left; the earlier contour's chains learn the first chain of the next contour.
TEST(ChainBuilderTest, RunsPartAtTheBlockEndAndContoursLinkOn) {
  for (const std::uint64_t left : {std::uint64_t{20}, std::uint64_t{11}}) {
    SCOPED_TRACE(left);
    Input::TStack stack;
    TTransparentElementAttribute attr;
    // Filler paths of 1500 rising points and a two-point closing chain each, until one
    // contour of m points (at most a run buffer) and its closing chain leave `left` entries.
    while (stack.Store()->PointPool().Left() - left - 2 > 2048) {
      Input::TPath* filler = stack.GetRoot()->NewPathElement(&attr, true);
      filler->MoveTo(ADT::TIntPoint{-10, 0});
      for (int i = 1; i < 1500; ++i) filler->LineTo(ADT::TIntPoint{-10, i});
      filler->Finish();
    }
    Input::TPath* p = stack.GetRoot()->NewPathElement(&attr, true);
    const std::uint64_t m = stack.Store()->PointPool().Left() - left - 2;
    p->MoveTo(ADT::TIntPoint{0, 0});
    for (std::uint64_t i = 1; i < m; ++i) p->LineTo(ADT::TIntPoint{0, static_cast<std::int32_t>(i)});
    p->MoveTo(ADT::TIntPoint{1000, 0});  // closes the first contour
    ASSERT_EQ(stack.Store()->PointPool().Left(), left);
    for (int i = 1; i < 100; ++i) p->LineTo(ADT::TIntPoint{1000 + i, i});
    p->Finish();
    std::vector<const TPointChain*> chains;
    for (const TPointChain* c = p->Chains(); c != nullptr; c = c->nextOfPath) chains.push_back(c);
    const std::vector<int> counts = left == 20 ? std::vector<int>{static_cast<int>(m), 2, 20, 81, 2}
                                               : std::vector<int>{static_cast<int>(m), 2, 100, 2};
    ASSERT_EQ(chains.size(), counts.size());
    for (std::size_t k = 0; k < chains.size(); ++k) EXPECT_EQ(chains[k]->count, counts[k]) << k;
    const TPointChain* second = chains[2];
    if (left == 20) {
      // The parts share point 20 of the run, and the ring runs through both.
      EXPECT_EQ(chains[2]->points[19], (ADT::TIntPoint{1019, 19}));
      EXPECT_EQ(chains[3]->points[0], (ADT::TIntPoint{1019, 19}));
      EXPECT_EQ(chains[2]->nextAlongContour, chains[3]);
      EXPECT_EQ(chains[4]->nextAlongContour, chains[2]);
    } else {
      // Stored whole at the start of a fresh block.
      EXPECT_EQ(stack.Store()->PointPool().Left(), Input::TPointPool<ADT::TIntPoint>::kBlockEntries - 102);
      EXPECT_EQ(chains[3]->nextAlongContour, chains[2]);
    }
    EXPECT_EQ(chains[0]->firstOfNextContour, second);
    EXPECT_EQ(chains[1]->firstOfNextContour, second);
    EXPECT_EQ(chains[0]->nextAlongContour, chains[1]);
    EXPECT_EQ(chains[1]->nextAlongContour, chains[0]);
  }
}

// A contour that stores no chain (a single point, closed or ended open) leaves the link to the
// next contour alone: the chains of the contour before it point to the first chain of the
// contour after it, the next contour of the path that has geometry.
TEST(ChainBuilderTest, AOnePointContourKeepsTheNextContourLink) {
  for (const bool closeTheGap : {true, false}) {
    SCOPED_TRACE(closeTheGap);
    Input::TStack stack;
    TTransparentElementAttribute attr;
    Input::TPath* p = stack.GetRoot()->NewPathElement(&attr, true);
    Input::TChainBuilder* b = stack.Store()->GetChainBuilder(p);
    auto square = [&](int x) {
      b->MoveTo(ADT::TIntPoint{x, 0});
      b->LineTo(ADT::TIntPoint{x + 10, 0});
      b->LineTo(ADT::TIntPoint{x + 10, 10});
      b->LineTo(ADT::TIntPoint{x, 10});
      b->CloseContour();
    };
    square(0);
    b->MoveTo(ADT::TIntPoint{50, 50});
    b->LineTo(ADT::TIntPoint{50, 50});  // dropped: the contour keeps one point
    if (closeTheGap) {
      b->CloseContour();
    } else {
      b->EndContour();
    }
    square(100);
    const TPointChain* first = b->EndPath();
    stack.Store()->ReturnChainBuilder(b);
    std::vector<const TPointChain*> chains;
    for (const TPointChain* c = first; c != nullptr; c = c->nextOfPath) chains.push_back(c);
    ASSERT_EQ(chains.size(), 4u);
    EXPECT_EQ(chains[2]->points[0], (ADT::TIntPoint{100, 0}));
    EXPECT_EQ(chains[0]->firstOfNextContour, chains[2]);
    EXPECT_EQ(chains[1]->firstOfNextContour, chains[2]);
    EXPECT_EQ(chains[2]->firstOfNextContour, nullptr);
  }
}

// A segment id applies to the next line only; a change of id direction inside a run that
// carries ids parts the run.
TEST(ChainBuilderTest, SegmentIdsApplyToOneLine) {
  Input::TStack stack;
  TTransparentElementAttribute attr;
  Input::TPath* p = stack.GetRoot()->NewPathElement(&attr, true);
  p->MoveTo(ADT::TIntPoint{0, 0});
  p->LineTo(ADT::TIntPoint{1, 1});
  p->SegmentId(7, true);
  p->LineTo(ADT::TIntPoint{2, 2});
  p->LineTo(ADT::TIntPoint{3, 3});
  p->SegmentId(5, false);
  p->LineTo(ADT::TIntPoint{4, 4});
  p->LineTo(ADT::TIntPoint{5, 5});
  p->Finish();
  const TPointChain* a = p->Chains();
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->count, 4);
  ASSERT_NE(a->ids, nullptr);
  EXPECT_EQ(std::vector<std::int32_t>(a->ids, a->ids + 3), (std::vector<std::int32_t>{0, 7, 0}));
  EXPECT_NE(a->flags & 2u, 0u);
  const TPointChain* b = a->nextOfPath;
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->count, 3);
  EXPECT_EQ(b->points[0], (ADT::TIntPoint{3, 3}));
  ASSERT_NE(b->ids, nullptr);
  EXPECT_EQ(std::vector<std::int32_t>(b->ids, b->ids + 2), (std::vector<std::int32_t>{5, 0}));
  EXPECT_EQ(b->flags & 2u, 0u);
  const TPointChain* close = b->nextOfPath;  // (5,5) back to (0,0), no id given
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->count, 2);
  EXPECT_EQ(close->ids, nullptr);
  EXPECT_EQ(close->nextOfPath, nullptr);
}

TEST(ChainBuilderTest, AtMostSixteenSpareBuilders) {
  Input::TStack stack;
  TTransparentElementAttribute attr;
  Input::TPath* p = stack.GetRoot()->NewPathElement(&attr, true);
  Input::TStackStore* store = stack.Store();
  const std::int32_t before = store->SpareBuilderCount();
  std::vector<Input::TChainBuilder*> lent;
  for (int i = 0; i < 17 + before; ++i) lent.push_back(store->GetChainBuilder(p));
  EXPECT_EQ(store->SpareBuilderCount(), 0);
  for (Input::TChainBuilder* b : lent) store->ReturnChainBuilder(b);
  EXPECT_EQ(store->SpareBuilderCount(), 16);
}

TEST(InputModelTest, RefusesCoordinatesOutsideTheRangeAndNaN) {
  Input::TStack stack;
  TTransparentElementAttribute attr;
  Input::TPath* p = stack.GetRoot()->NewPathElement(&attr, true);
  p->MoveTo(ADT::TIntPoint{536870911, -536870911});
  EXPECT_THROW(p->LineTo(ADT::TIntPoint{536870912, 0}), Input::TRangeException);
  EXPECT_THROW(p->LineTo(std::numeric_limits<double>::quiet_NaN(), 0.0), Input::TRangeException);
  EXPECT_THROW(p->MoveTo(-6e8, 0.0), Input::TRangeException);
  EXPECT_THROW(p->LineTo(std::numeric_limits<double>::infinity(), 0.0), Input::TRangeException);
}

TEST(InputModelTest, NumberingFiltersAndRules) {
  Input::TStack stack;
  TTransparentElementAttribute attr;
  Input::TGroup* root = stack.GetRoot();
  root->NewPathElement(&attr, true);
  root->NewPathElement(&attr, false);
  EXPECT_EQ(root->Renumber(1), 4);
  EXPECT_EQ(root->Children().head->Number(), 2);
  Input::TGroup* outer = root->NewGroup(true);
  Input::TGroup* inner = outer->NewGroup(true);
  Input::TElement* e = inner->AddPathlessElement(&attr, true);
  std::vector<const Input::TObject*> chain;
  e->CollectFilteredChain(chain, 3);
  EXPECT_EQ(chain.size(), 1u);
  e->CollectFilteredChain(chain, 0);
  EXPECT_EQ(chain.size(), 4u);
  EXPECT_EQ(stack.CountObjects(), 3);
  EXPECT_TRUE(Input::IsInsideByRule(13, -2));
  EXPECT_FALSE(Input::IsInsideByRule(12, -2));
  EXPECT_TRUE(Input::IsInsideByRule(100, 2));
  EXPECT_TRUE(Input::IsInsideByRule(103, 0));
  EXPECT_FALSE(Input::IsInsideByRule(14, 1));
}

// The object store's own names: objects owned but not linked, released by kind; the point
// builder's contour, point and close; the statistics of the point pool on standard output.
TEST(InputModelTest, ObjectStoreNamesAndPointPoolStatistics) {
  Input::TStack stack;
  Input::TStackStore& store = *stack.Store();
  TTransparentElementAttribute attr;
  TSoftMaskAttribute sm;
  Input::TGroup* root = store.Root();
  Input::TGroup* g = store.CreateGroup(root);
  Input::TPath* path = store.CreatePath();
  Input::TElement* e = store.CreateElement(g, path, &attr);
  Input::TElement* bare = store.CreateElement(g, &attr);
  Input::THardMask* hm = store.CreateHardMask(e, path);
  Input::TSoftMask* soft = store.CreateSoftMask(g, &sm);
  EXPECT_EQ(e->Owner(), g);
  EXPECT_EQ(e->Kind(), Input::kElementKind);
  EXPECT_EQ(hm->Kind(), Input::kHardMaskKind);
  EXPECT_EQ(soft->Kind(), Input::kSoftMaskKind);
  EXPECT_TRUE(g->Children().Empty());  // not linked yet
  EXPECT_EQ(store.Paths().back(), path);
  // The first ancestor that is no plain group: the root's attributed group or nothing.
  EXPECT_EQ(Input::TObject::AttributedAncestor(e), nullptr);
  TKnockoutGroup knockout;
  Input::TGroup* ag = store.CreateGroup(root, &knockout);
  Input::TGroup* plain = store.CreateGroup(ag);
  Input::TElement* deep = store.CreateElement(plain, &attr);
  EXPECT_EQ(Input::TObject::AttributedAncestor(deep), ag);
  EXPECT_EQ(Input::TObject::AttributedAncestor(hm), e);  // a mask's owner is no group
  for (Input::TObject* o : std::initializer_list<Input::TObject*>{deep, plain, ag, soft, hm, bare, e, g}) {
    store.ReleaseObject(o);
  }

  // Points go in through the builder's own names; the path ends with its chains.
  Input::TPointBuilder* builder = store.GetChainBuilder(path);
  builder->BeginContour({0, 0});
  builder->AddPoint({10, 0});
  builder->AddPoint({10, 10});
  builder->AddPoint({10, 10});  // a repeated point is dropped
  builder->AddPoint({0, 10});
  Input::TPointChain* chains = builder->CloseBuilder();
  ASSERT_NE(chains, nullptr);
  std::int32_t points = 0;
  for (const Input::TPointChain* c = chains; c != nullptr; c = c->nextOfPath) points += c->count;
  EXPECT_EQ(points, 6);  // two monotone chains sharing their ends: 3 + 3
  store.ReturnPointBuilder(builder);

  Input::TPath* inverse = stack.GetRoot()->NewPathElement(&attr, true);
  inverse->SetWindingRule(101);
  std::vector<Input::TPath*> complement;
  store.CollectComplementPaths(complement);
  EXPECT_EQ(complement, std::vector<Input::TPath*>{inverse});
  store.NumberModel();
  EXPECT_EQ(stack.GetRoot()->Children().head->Number(), 2);

  store.AddRef();
  EXPECT_EQ(store.ReleaseRef(), 1);

  std::ostringstream expected;
  store.PrintStatistics(expected);
  EXPECT_EQ(expected.str().rfind("Point-Pool Statistics: \n", 0), 0u);
  EXPECT_NE(expected.str().find(" point blocks.\n"), std::string::npos);
  testing::internal::CaptureStdout();
  store.PrintPointPoolStatistics();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected.str());
  // The stack's statistics: the objects (as many attributes), the masks, the bytes, the pool.
  testing::internal::CaptureStdout();
  stack.PrintStatistics();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nGeoMapper input statistics:\nObject Stack:\n1 objects  (1 attributes) / 0 masks\nAllocated " +
                std::to_string(store.AllocatedBytes()) + " bytes for objects and masks.\n" + expected.str());
}

// The fill rules by winding count, and the overflow-free length.
TEST(InputModelTest, FillRulesAndHypot) {
  struct TCase {
    std::int32_t rule;
    bool inside[5];  // counts -2, -1, 0, 1, 2
  };
  const TCase cases[] = {
      {10, {false, true, false, true, false}},   {11, {true, true, false, true, true}},
      {12, {false, false, false, true, true}},   {13, {true, true, false, false, false}},
      {100, {true, false, true, false, true}},   {101, {false, false, true, false, false}},
      {102, {false, false, true, true, true}},   {103, {true, true, true, false, false}},
      {14, {false, false, false, false, false}}, {0, {false, false, false, false, false}},
  };
  for (const TCase& c : cases) {
    for (std::int32_t w = -2; w <= 2; ++w) {
      EXPECT_EQ(Input::FillRuleInside(c.rule, w), c.inside[w + 2]) << c.rule << " " << w;
    }
  }
  EXPECT_DOUBLE_EQ(Hypot(3, -4), 5.0);
  EXPECT_DOUBLE_EQ(Hypot(0, -7), 7.0);
  EXPECT_EQ(Hypot(0, 0), 0.0);
  EXPECT_DOUBLE_EQ(Hypot(1e300, 1e300), std::sqrt(2.0) * 1e300);  // no overflow
  // Vertex references: distances and the y as a rational.
  const ADT::TIntPoint a{0, 0};
  const ADT::TRatPoint b(ADT::TBigInt(9), ADT::TBigInt(12), ADT::TBigInt(3));  // (3, 4)
  const TVertexRef ia{&a, nullptr}, rb{nullptr, &b}, none{};
  EXPECT_DOUBLE_EQ(TVertexRef::Distance(ia, rb), 5.0);
  EXPECT_EQ(ADT::TRational::Compare(rb.YRational(), ADT::TRational(ADT::TBigInt(4), ADT::TBigInt(1))), 0);
  EXPECT_EQ(ADT::TRational::Compare(none.YRational(), ADT::TRational(ADT::TBigInt(0), ADT::TBigInt(1))), 0);
  EXPECT_EQ(ADT::TRational::Compare(ia.YRational(), ADT::TRational(ADT::TBigInt(0), ADT::TBigInt(1))), 0);
}

TEST(ExpressionTest, ValuesAndDeepChains) {
  TExpressionFactory f;
  Input::TPath* a = f.NewPath();
  Input::TPath* b = f.NewPath();
  const TExpression* la = f.Leaf(a);
  const TExpression* lb = f.Leaf(b);
  auto set = [&](const TExpression* l, bool v) { const_cast<TBooleanAttribute*>(l->Attribute())->SetValue(v); };
  set(la, true);
  EXPECT_FALSE(Evaluate(f.And(la, lb)));
  EXPECT_TRUE(Evaluate(f.AndNot(la, lb)));
  EXPECT_TRUE(Evaluate(f.Xor(la, lb)));
  EXPECT_FALSE(Evaluate(f.Make(6, la, lb)));
  EXPECT_FALSE(Evaluate(f.Not(la)));
  // 100 000 nested left operands and right operands: no recursion on depth.
  const TExpression* deep = la;
  for (int i = 0; i < 100000; ++i) deep = f.Xor(deep, lb);
  EXPECT_TRUE(Evaluate(deep));
  const TExpression* right = lb;
  for (int i = 0; i < 100000; ++i) right = f.Or(lb, right);
  EXPECT_FALSE(Evaluate(right));
  EXPECT_EQ(f.GetStack()->CountObjects(), 2);
}

// The engine's own element attributes, the factory's operand order, and shared nodes (each is
// owned once, so the factory's destruction frees it once).
TEST(ExpressionTest, EngineAttributesOperandOrderAndSharedNodes) {
  const TTransparentElementAttribute transparent;
  const TOpaqueElementAttribute opaque;
  EXPECT_EQ(transparent.GetCompositingLevel(), 1);
  EXPECT_EQ(transparent.GetOpacityLevel(), 2);
  EXPECT_EQ(transparent.GetShapeLevel(), 2);
  EXPECT_EQ(opaque.GetCompositingLevel(), 2);
  EXPECT_FALSE(opaque.IsEquivalent(opaque));
  EXPECT_TRUE(transparent.IsElement());
  EXPECT_FALSE(transparent.IsGroup());
  const TNumericalAttribute five(5, false), fiveOpaque(5, true), six(6, false);
  const TNumericalAttribute copy(fiveOpaque);
  EXPECT_TRUE(five.IsEqual(fiveOpaque));
  EXPECT_FALSE(five.IsEqual(six));
  EXPECT_EQ(copy.GetValue(), 5);
  EXPECT_TRUE(copy.IsOpaque());
  const TBooleanAttribute flag;
  EXPECT_FALSE(flag.GetValue());
  const TSoftMaskAttribute soft;
  EXPECT_TRUE(soft.IsSoftMask());
  EXPECT_TRUE(soft.IsEqual(soft));
  EXPECT_TRUE(soft.IsDifferent(TSoftMaskAttribute{}));

  TExpressionFactory f;
  Input::TPath* a = f.NewPath();
  Input::TPath* b = f.NewPath();
  const Input::TGroup* root = f.GetStack()->GetRoot();
  EXPECT_EQ(static_cast<const Input::TElement*>(root->Children().head)->Path(), b);
  EXPECT_EQ(static_cast<const Input::TElement*>(root->Children().tail)->Path(), a);
  const TExpression* both = f.And(a, b);
  EXPECT_EQ(both->operation, TExpression::kAnd);
  EXPECT_EQ(TExpressionFactory::GetStack(both), f.GetStack());
  const TExpression* shared = f.Or(both, f.Not(both));
  EXPECT_EQ(shared->Left(), both);
  EXPECT_EQ(shared->right->right, nullptr);
  EXPECT_TRUE(Evaluate(shared));
}

// A leaf reads the element attribute of its path's first user: a path without user, or one
// whose first user is a hard mask, is refused with an access violation instead of reading
// another object as an element.
TEST(ExpressionTest, LeafNeedsAnElementAsFirstUser) {
  TExpressionFactory f;
  Input::TPath* none = f.GetStack()->NewPath();
  Input::TPath* masked = f.GetStack()->GetRoot()->NewHardMask();
  for (Input::TPath* p : {none, masked}) {
    try {
      f.Leaf(p);
      ADD_FAILURE() << "a leaf on a path without element user";
    } catch (const ADT::TAccessException& e) {
      EXPECT_STREQ(e.Message(), "access violation");
    }
  }
  EXPECT_NE(f.Leaf(f.NewPath()), nullptr);
}

// Objects, paths and chain records come from the store's allocator: the statistics count
// what it has handed out, and released objects give their bytes back.
TEST(InputModelTest, StoreAllocatorCountsWhatItHandsOut) {
  Input::TStack stack;
  Input::TStackStore& store = *stack.Store();
  const std::uint64_t empty = store.AllocatedBytes();
  EXPECT_EQ(empty, sizeof(Input::TGroup) + 2 * sizeof(Input::TPointChain));  // root and frame chains
  EXPECT_EQ(stack.GetRoot()->Children().head, nullptr);
  EXPECT_EQ(stack.CountObjects(), 0);
  EXPECT_EQ(stack.CountMasks(), 0);
  EXPECT_EQ(store.ChainCount(), 0);
  TTransparentElementAttribute attr;
  Input::TGroup* g = stack.GetRoot()->NewGroup(true);
  Input::TElement* e = nullptr;
  Input::TPath* p = g->NewPathElement(&attr, true, &e);
  e->AddHardMask(nullptr);
  EXPECT_EQ(store.AllocatedBytes(),
            empty + sizeof(Input::TGroup) + sizeof(Input::TPath) + sizeof(Input::TElement) + sizeof(Input::THardMask));
  p->AddRectangle(0, 10, 0, 10, true);
  p->Finish();
  EXPECT_EQ(store.ChainCount(), 2);
  EXPECT_EQ(store.AllocatedBytes(), empty + sizeof(Input::TGroup) + sizeof(Input::TPath) + sizeof(Input::TElement) +
                                        sizeof(Input::THardMask) + 2 * sizeof(Input::TPointChain));
  stack.GetRoot()->ReleaseChildren();
  EXPECT_EQ(store.AllocatedBytes(), empty + sizeof(Input::TPath) + 2 * sizeof(Input::TPointChain));
  EXPECT_EQ(stack.CountObjects(), 0);
}

// A finished path takes no further points: a point sent to it is refused with an access
// violation and its chains stay as they were.
TEST(InputModelTest, AFinishedPathTakesNoFurtherPoints) {
  Input::TStack stack;
  TTransparentElementAttribute attr;
  Input::TPath* p = stack.GetRoot()->NewPathElement(&attr, true);
  p->AddRectangle(0, 10, 0, 5, true);
  p->Finish();
  EXPECT_FALSE(p->IsOpen());
  const std::int32_t chains = stack.Store()->ChainCount();
  EXPECT_THROW(p->MoveTo(ADT::TIntPoint{20, 20}), ADT::TAccessException);
  EXPECT_THROW(p->LineTo(ADT::TIntPoint{30, 20}), ADT::TAccessException);
  EXPECT_THROW(p->LineTo(40.0, 20.0), ADT::TAccessException);
  EXPECT_EQ(stack.Store()->ChainCount(), chains);
  p->Finish();  // a second finish does nothing
  EXPECT_EQ(stack.Store()->ChainCount(), chains);
}

// Records what a path replays, as "M x y", "L x y", "S" (start) and "C" (close).
class TRecordingEngine : public ADT::TIntPointVectorContourEngine {
 public:
  using ADT::TIntPointVectorContourEngine::LineTo;
  using ADT::TIntPointVectorContourEngine::MoveTo;
  void Start(bool open) override { log += open ? "S1 " : "S "; }
  void EndClose() override { log += "C "; }
  void MoveTo(const ADT::TIntPoint& p) override { log += "M " + std::to_string(p.x) + " " + std::to_string(p.y) + " "; }
  void LineTo(const ADT::TIntPoint& p) override { log += "L " + std::to_string(p.x) + " " + std::to_string(p.y) + " "; }
  std::string log;
};

// Rectangles and circles in both orientations, replayed from the finished chains; a copy
// shares the source's points and rule; the group flags of each kind of group; numbering puts
// a group's masks after its children's subtree.
TEST(InputModelTest, ShapesReplayCopiesGroupFlagsAndMaskNumbering) {
  struct TCase {
    bool circle;
    bool orientation;
    const char* replay;
  };
  const TCase cases[] = {
      {false, true, "S M 0 0 L 10 0 L 10 5 L 0 5 L 0 0 C "},
      {false, false, "S M 0 5 L 10 5 L 10 0 L 0 0 L 0 5 C "},
      // n = 2 is raised to 3: (10, 0), then 120 and 240 degrees, then back at (10, 0); the
      // builder closes each contour with its first point.
      {true, true, "S M 10 0 L -4 9 L -4 -8 L 10 0 C "},
      {true, false, "S M 10 0 L -4 -8 L -4 9 L 10 0 C "},
  };
  for (const TCase& c : cases) {
    Input::TStack stack;
    TTransparentElementAttribute attr;
    Input::TPath* p = stack.GetRoot()->NewPathElement(&attr, true);
    if (c.circle)
      p->AddCircle(0, 0, 10, 2, c.orientation);
    else
      p->AddRectangle(0, 10, 0, 5, c.orientation);
    p->Finish();
    TRecordingEngine rec;
    p->EmitTo(rec);
    EXPECT_EQ(rec.log, c.replay) << c.circle << c.orientation;

    Input::TPath* copy = stack.NewPath();
    p->SetWindingRule(11);
    copy->CopyFrom(p);
    copy->CopyFrom(copy);  // a copy from itself changes nothing
    EXPECT_EQ(copy->WindingRule(), 11);
    EXPECT_EQ(copy->Chains()->points, p->Chains()->points);
    TRecordingEngine again;
    copy->EmitTo(again);
    EXPECT_EQ(again.log, c.replay);
  }

  Input::TStack stack;
  TKnockoutGroup knockout;  // levels 2 / 2 / 1, not plain
  TSoftMaskAttribute sm;
  Input::TGroup* root = stack.GetRoot();
  EXPECT_EQ(root->GroupFlags(), 0x12Au);  // levels 2, plain
  Input::TGroup* attributed = root->NewGroup(&knockout, true);
  EXPECT_EQ(attributed->GroupFlags(), 0x1Au);
  Input::TGroup* content = attributed->AddSoftMask(&sm);
  EXPECT_EQ(content->GroupFlags(), 0x16Au);  // local flag set
  EXPECT_EQ(content->Owner()->Kind(), Input::kSoftMaskKind);

  Input::TGroup* g = root->NewGroup(true);
  Input::TGroup* child = g->NewGroup(true);
  TTransparentElementAttribute attr;
  Input::TPath* inner = child->NewPathElement(&attr, true);
  Input::TPath* clip = g->NewHardMask();
  EXPECT_EQ(root->Renumber(1), 9);
  // root 1, attributed 2, its soft mask 3 and content 4; g 5, child 6, element 7, clip 8.
  EXPECT_EQ(attributed->Number(), 2);
  EXPECT_EQ(content->Number(), 4);
  EXPECT_EQ(g->Number(), 5);
  EXPECT_EQ(inner->Number(), 7);
  EXPECT_EQ(clip->Number(), 8);
  EXPECT_EQ(stack.CountMasks(), 1);
}

TEST(InputModelTest, GraphOutlivesTheStack) {
  auto* stack = new Input::TStack();
  TOpaqueElementAttribute attr;
  stack->GetRoot()->NewPathElement(&attr, true)->AddRectangle(0, 4, 0, 4, true);
  TGraph g(*stack);
  delete stack;
  EXPECT_FALSE(g.IsEmpty());
  EXPECT_EQ(g.CountRegions(), 2);
}

}  // namespace

namespace {

// The compiled expression of the boolean fill pool against the walk of the expression, on
// random expressions (shared operands, long chains, nots and differences) and random sets of
// true operands.
TEST(ExpressionTest, CompiledFormMatchesTheWalk) {
  std::mt19937 rng(4402);
  for (int round = 0; round < 60; ++round) {
    GeoMapper::TExpressionFactory f;
    std::vector<GeoMapper::Input::TPath*> paths;
    std::vector<const GeoMapper::TExpression*> pool;
    const int n = 2 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      paths.push_back(f.NewPath());
      pool.push_back(f.Leaf(paths.back()));
    }
    const int ops = 3 + static_cast<int>(rng() % 40);
    for (int k = 0; k < ops; ++k) {
      const auto* a = pool[rng() % pool.size()];
      const auto* b = pool[rng() % pool.size()];
      switch (rng() % 6) {
        case 0:
          pool.push_back(f.Not(a));
          break;
        case 1:
          pool.push_back(f.And(a, b));
          break;
        case 2:
          pool.push_back(f.Or(pool.back(), b));
          break;  // chains
        case 3:
          pool.push_back(f.Xor(a, b));
          break;
        case 4:
          pool.push_back(f.AndNot(a, b));
          break;
        default:
          pool.push_back(f.Or(a, b));
          break;
      }
    }
    const GeoMapper::TExpression* e = pool.back();
    const GeoMapper::TCompiledExpression compiled(e);
    for (int t = 0; t < 40; ++t) {
      std::vector<const GeoMapper::TBooleanAttribute*> on;
      for (const GeoMapper::TExpression* l : pool) {
        if (l->operation != GeoMapper::TExpression::kLeaf || rng() % 3 != 0) continue;
        on.push_back(l->Attribute());
        const_cast<GeoMapper::TBooleanAttribute*>(l->Attribute())->SetValue(true);
      }
      const bool walked = GeoMapper::Evaluate(e);
      for (const auto* a : on) const_cast<GeoMapper::TBooleanAttribute*>(a)->SetValue(false);
      ASSERT_EQ(compiled.Evaluate(on), walked) << "round " << round << " set " << t;
    }
  }
  // Nothing compiled: false.
  EXPECT_FALSE(GeoMapper::TCompiledExpression(nullptr).Evaluate({}));
}

}  // namespace

namespace {

// The component tree of a fill: groups with attributes above their elements, in the order of
// the fill's entries, and the iterator's object filter.
TEST(FillComponentTest, TreeMirrorsTheInputTree) {
  GeoMapper::Input::TStack stack;
  GeoMapper::TSimpleElementAttribute ea(false), eb(false), ec(false);
  TKnockoutGroup ga;
  GeoMapper::Input::TGroup* g = stack.GetRoot()->NewGroup(&ga, true);
  auto square = [](GeoMapper::Input::TPath* p, int d) {
    p->MoveTo(ADT::TIntPoint{0, 0});
    p->LineTo(ADT::TIntPoint{10 + d, 0});
    p->LineTo(ADT::TIntPoint{10 + d, 10 + d});
    p->LineTo(ADT::TIntPoint{0, 10 + d});
  };
  square(g->NewPathElement(&ea, true), 0);
  square(g->NewPathElement(&eb, true), 1);
  square(stack.GetRoot()->NewPathElement(&ec, true), 2);
  GeoMapper::TGraph graph(stack);
  const GeoMapper::TFill* all = nullptr;
  for (const GeoMapper::TFill* f : graph.FillPool()->FillList()) {
    if (f->ElementCount() == 3) all = f;
    if (f->ElementCount() == 0) {
      EXPECT_EQ(f->Root().FirstChild(), nullptr);  // the empty fill
    }
  }
  ASSERT_NE(all, nullptr);
  const GeoMapper::TFill::TComponent& root = all->Root();
  ASSERT_EQ(root.children.size(), 2u);
  std::int32_t groups = 0, elements = 0;
  for (const auto* c = root.FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (c->Kind() == GeoMapper::Input::kGroupKind) {
      ++groups;
      EXPECT_EQ(c->children.size(), 2u);
      EXPECT_EQ(c->LastChild()->PrevSibling(), c->FirstChild());
    } else {
      ++elements;
    }
  }
  EXPECT_EQ(groups, 1);
  EXPECT_EQ(elements, 1);
  for (std::int32_t i = 0; i < 3; ++i) {
    ASSERT_NE(all->ElementComponent(i), nullptr);
    EXPECT_EQ(all->ElementComponent(i)->object, all->Entry(i).front());
  }
  // Filter 3 lets no group pass: only the three elements; filter 0 the two top-level
  // components, not entered.
  auto count = [&](int filter, bool forward) {
    GeoMapper::TFill::TComponentIterator it(&root, filter, forward);
    std::int32_t n = 0;
    while (const auto* c = it.Next()) {
      EXPECT_TRUE(filter != 3 || c->Kind() == GeoMapper::Input::kElementKind);
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count(3, true), 3);
  EXPECT_EQ(count(3, false), 3);
  EXPECT_EQ(count(0, true), 2);
  // Transparent elements show what lies below; left out the compositing levels, nothing shows
  // through them (full shape and opacity, no soft mask, under a fully covering group).
  for (std::int32_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(all->ElementComponent(i)->IsSeeThrough());
    EXPECT_FALSE(all->ElementComponent(i)->IsPartlyCovering());
  }
  // Entries by index, both ways; no soft masks here.
  GeoMapper::TFill::TIndexIterator down(*all, 2, 0, false);
  for (std::int32_t i = 2; i >= 0; --i) EXPECT_EQ(down.Next(), all->ElementComponent(i));
  EXPECT_EQ(down.Next(), nullptr);
  GeoMapper::TFill::TIndexIterator up(*all, 1, 2, true);
  EXPECT_EQ(up.Next(), all->ElementComponent(1));
  EXPECT_EQ(up.Next(), all->ElementComponent(2));
  EXPECT_EQ(up.Next(), nullptr);
  GeoMapper::TFill::TMaskIterator masks(all->ElementComponent(0), true);
  EXPECT_EQ(masks.Next(), nullptr);
}

}  // namespace

namespace {

TEST(FillComponentTest, SoftMaskContentHangsUnderTheMaskedElement) {
  GeoMapper::Input::TStack stack;
  GeoMapper::TSimpleElementAttribute ea(true), eb(false);
  GeoMapper::TSoftMaskAttribute sm;
  GeoMapper::Input::TPath* pe = stack.GetRoot()->NewPathElement(&ea, true);
  pmtest::AddRings(pe, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
  auto* e = static_cast<GeoMapper::Input::TElement*>(pe->FirstUser());
  GeoMapper::Input::TGroup* content = e->AddSoftMask(&sm);
  GeoMapper::Input::TPath* pc = content->NewPathElement(&eb, true);
  pmtest::AddRings(pc, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
  GeoMapper::TGraph graph(stack);
  const GeoMapper::TFill* both = nullptr;
  for (const GeoMapper::TFill* f : graph.FillPool()->FillList()) {
    if (f->ElementCount() == 2) both = f;
  }
  ASSERT_NE(both, nullptr);
  const GeoMapper::TFill::TComponent& root = both->Root();
  ASSERT_EQ(root.children.size(), 1u);
  const GeoMapper::TFill::TComponent* ec = root.FirstChild();
  EXPECT_EQ(ec->object, static_cast<const GeoMapper::Input::TObject*>(e));
  ASSERT_EQ(ec->masks.size(), 1u);
  GeoMapper::TFill::TMaskIterator it(ec, false);
  const GeoMapper::TFill::TComponent* mask = it.Next();
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(it.Next(), nullptr);
  EXPECT_EQ(mask->Kind(), GeoMapper::Input::kSoftMaskKind);
  ASSERT_NE(mask->FirstChild(), nullptr);
  EXPECT_EQ(mask->FirstChild()->Kind(), GeoMapper::Input::kElementKind);
  // A soft mask lets what lies below show through; inside the mask's content too.
  EXPECT_TRUE(ec->IsSeeThrough());
  EXPECT_TRUE(mask->FirstChild()->IsSeeThrough());
}

// The mask's content covers only the left half of an opaque element: on the right the element
// still has its soft mask (an empty one) and so still lets what lies below show through.
TEST(FillComponentTest, SoftMaskOutsideItsContentStillMasks) {
  GeoMapper::Input::TStack stack;
  GeoMapper::TSimpleElementAttribute ea(true), eb(false);
  GeoMapper::TSoftMaskAttribute sm;
  GeoMapper::Input::TPath* pe = stack.GetRoot()->NewPathElement(&ea, true);
  pmtest::AddRings(pe, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
  auto* e = static_cast<GeoMapper::Input::TElement*>(pe->FirstUser());
  GeoMapper::Input::TGroup* content = e->AddSoftMask(&sm);
  GeoMapper::Input::TPath* pc = content->NewPathElement(&eb, true);
  pmtest::AddRings(pc, {{{0, 0}, {5, 0}, {5, 10}, {0, 10}}});
  GeoMapper::TGraph graph(stack);
  const GeoMapper::TFill* inside = nullptr;
  const GeoMapper::TFill* outside = nullptr;
  for (const GeoMapper::TFill* f : graph.FillPool()->FillList()) {
    if (f->ElementCount() == 2) inside = f;
    if (f->ElementCount() == 1 && f->GetElement(0) == e) outside = f;
  }
  ASSERT_NE(inside, nullptr);
  ASSERT_NE(outside, nullptr);
  const GeoMapper::Input::TObject* maskObject = e->Masks().head;
  for (const GeoMapper::TFill* f : {inside, outside}) {
    const GeoMapper::TFill::TComponent& root = f->Root();
    ASSERT_EQ(root.children.size(), 1u);
    const GeoMapper::TFill::TComponent* ec = root.FirstChild();
    EXPECT_EQ(ec->object, static_cast<const GeoMapper::Input::TObject*>(e));
    EXPECT_TRUE(ec->IsSeeThrough());
    for (bool forward : {true, false}) {
      GeoMapper::TFill::TMaskIterator it(ec, forward);
      const GeoMapper::TFill::TComponent* mask = it.Next();
      ASSERT_NE(mask, nullptr);
      EXPECT_EQ(it.Next(), nullptr);
      EXPECT_EQ(mask->Kind(), GeoMapper::Input::kSoftMaskKind);
      EXPECT_EQ(mask->object, maskObject);
      EXPECT_EQ(mask->parent, ec);
      EXPECT_EQ(mask->FirstChild() != nullptr, f == inside);
    }
  }
  // A soft mask whose levels are both 2 changes nothing: outside its content it is left out.
  GeoMapper::Input::TStack plain;
  struct TNeutral : GeoMapper::TSoftMaskAttribute {
    int GetShapeLevel() const override { return 2; }
    int GetOpacityLevel() const override { return 2; }
  } neutral;
  GeoMapper::Input::TPath* pn = plain.GetRoot()->NewPathElement(&ea, true);
  pmtest::AddRings(pn, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
  auto* n = static_cast<GeoMapper::Input::TElement*>(pn->FirstUser());
  GeoMapper::Input::TPath* pnc = n->AddSoftMask(&neutral)->NewPathElement(&eb, true);
  pmtest::AddRings(pnc, {{{0, 0}, {5, 0}, {5, 10}, {0, 10}}});
  ASSERT_TRUE(static_cast<const GeoMapper::Input::TSoftMask*>(n->Masks().head)->IsNeutral());
  GeoMapper::TGraph plainGraph(plain);
  bool sawOutside = false;
  for (const GeoMapper::TFill* f : plainGraph.FillPool()->FillList()) {
    if (f->ElementCount() != 1 || f->GetElement(0) != n) continue;
    sawOutside = true;
    const GeoMapper::TFill::TComponent* ec = f->Root().FirstChild();
    ASSERT_NE(ec, nullptr);
    EXPECT_TRUE(ec->masks.empty());
    EXPECT_FALSE(ec->IsSeeThrough());
  }
  EXPECT_TRUE(sawOutside);
}

// The tree is made of typed components: groups and elements are graphics components (they
// carry the soft masks), soft masks are mask components whose children are their content.
// A group reached only through its soft mask's content gets no component.
TEST(FillComponentTest, ComponentKindsAndGroupsWithoutCoveringChildren) {
  using GeoMapper::TFill;
  GeoMapper::Input::TStack stack;
  GeoMapper::TSimpleElementAttribute ea(true), eb(false);
  GeoMapper::TSoftMaskAttribute sm;
  TKnockoutGroup knockout;
  GeoMapper::Input::TGroup* g = stack.GetRoot()->NewGroup(&knockout, true);
  GeoMapper::Input::TPath* pe = g->NewPathElement(&ea, true);
  pmtest::AddRings(pe, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
  // The group's soft mask: its content reaches beyond the group's element, to x = 20.
  GeoMapper::Input::TPath* pc = g->AddSoftMask(&sm)->NewPathElement(&eb, true);
  pmtest::AddRings(pc, {{{5, 0}, {20, 0}, {20, 10}, {5, 10}}});
  GeoMapper::TGraph graph(stack);
  bool sawBoth = false, sawContentOnly = false;
  for (const TFill* f : graph.FillPool()->FillList()) {
    const TFill::TComponent& root = f->Root();
    EXPECT_NE(dynamic_cast<const TFill::TGroup*>(&root), nullptr);
    if (f->ElementCount() == 2) {
      sawBoth = true;
      const TFill::TComponent* gc = root.FirstChild();
      ASSERT_NE(gc, nullptr);
      EXPECT_EQ(gc->object, static_cast<const GeoMapper::Input::TObject*>(g));
      EXPECT_NE(dynamic_cast<const TFill::TGroup*>(gc), nullptr);
      EXPECT_NE(dynamic_cast<const TFill::TGraphicsComponent*>(gc), nullptr);
      ASSERT_EQ(gc->masks.size(), 1u);
      const TFill::TComponent* mask = gc->masks.front().get();
      EXPECT_NE(dynamic_cast<const TFill::TSoftMask*>(mask), nullptr);
      EXPECT_NE(dynamic_cast<const TFill::TMaskComponent*>(mask), nullptr);
      EXPECT_EQ(dynamic_cast<const TFill::TGraphicsComponent*>(mask), nullptr);
      ASSERT_EQ(gc->children.size(), 1u);
      EXPECT_NE(dynamic_cast<const TFill::TElement*>(gc->FirstChild()), nullptr);
      // The mask's content element is an entry of its own, under the mask.
      std::int32_t inMask = 0;
      for (std::int32_t i = 0; i < 2; ++i) {
        const TFill::TComponent* e = f->ElementComponent(i);
        ASSERT_NE(e, nullptr);
        EXPECT_NE(dynamic_cast<const TFill::TElement*>(e), nullptr);
        for (const TFill::TComponent* p = e->parent; p != nullptr; p = p->parent) inMask += p == mask ? 1 : 0;
      }
      EXPECT_EQ(inMask, 1);
      // A state of the mask's content alone: the group has no child there, so neither it nor
      // the content under its mask gets a component, and the element count stays 0: the fill
      // names no element (nothing to paint, mark or print) and equals the empty fill.
      for (std::int32_t i = 0; i < 2; ++i) {
        if (f->GetElement(i)->Attribute() != &eb) continue;
        sawContentOnly = true;
        const GeoMapper::TStackState contentOnly{f->Entry(i)};
        TFill only;
        only.Build(contentOnly);
        const TFill constructed(contentOnly);
        const TFill empty(GeoMapper::TStackState{});
        for (const TFill* o : {static_cast<const TFill*>(&only), &constructed}) {
          EXPECT_EQ(o->ElementCount(), 0);
          EXPECT_EQ(o->Root().FirstChild(), nullptr);
          EXPECT_EQ(o->ElementComponent(0), nullptr);
          EXPECT_EQ(o->GetElement(0), nullptr);
          EXPECT_FALSE(o->ContainsAttribute(&eb));
          EXPECT_EQ(o->Compare(empty), 0);
        }
        // Beside the group's element the content keeps its entry, under the mask.
        const TFill withElement(GeoMapper::TStackState{f->Entry(0), f->Entry(1)});
        EXPECT_EQ(withElement.ElementCount(), 2);
        EXPECT_EQ(withElement.Compare(*f), 0);
      }
    }
  }
  EXPECT_TRUE(sawBoth);
  EXPECT_TRUE(sawContentOnly);

  // A plain group is no part of the chains: its soft mask's content still has its component,
  // under the mask at the level above.
  GeoMapper::Input::TStack plainStack;
  GeoMapper::Input::TGroup* pg = plainStack.GetRoot()->NewGroup(true);
  pmtest::AddRings(pg->NewPathElement(&ea, true), {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
  pmtest::AddRings(pg->AddSoftMask(&sm)->NewPathElement(&eb, true), {{{5, 0}, {20, 0}, {20, 10}, {5, 10}}});
  GeoMapper::TGraph plainGraph(plainStack);
  bool sawMaskOnly = false;
  for (const TFill* f : plainGraph.FillPool()->FillList()) {
    if (f->ElementCount() != 1 || f->GetElement(0)->Attribute() != &eb) continue;
    sawMaskOnly = true;
    const TFill::TComponent* e = f->ElementComponent(0);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->parent, nullptr);
    EXPECT_EQ(e->parent->Kind(), GeoMapper::Input::kSoftMaskKind);
  }
  EXPECT_TRUE(sawMaskOnly);

  // Building a fill from a stack state by hand: one element chain, then released and rebuilt.
  TFill fill;
  GeoMapper::TObjectChain chain;
  pe->FirstUser()->CollectFilteredChain(chain, 1);
  fill.Build(GeoMapper::TStackState{chain});
  EXPECT_EQ(fill.useCount, -1);
  ASSERT_NE(fill.ElementComponent(0), nullptr);
  EXPECT_EQ(fill.ElementComponent(0)->object, pe->FirstUser());
  fill.Release();
  EXPECT_EQ(fill.ElementComponent(0)->object, pe->FirstUser());
  // Children and masks are appended in order with their positions.
  TFill::TGroup parent;
  TFill::AddChild(parent, std::make_unique<TFill::TElement>());
  TFill::AddChild(parent, std::make_unique<TFill::TGroup>());
  TFill::AddMask(parent, std::make_unique<TFill::TSoftMask>());
  EXPECT_EQ(parent.FirstChild()->NextSibling(), parent.LastChild());
  EXPECT_EQ(parent.LastChild()->position, 1);
  EXPECT_EQ(parent.masks.front()->parent, &parent);
  EXPECT_TRUE(parent.masks.front()->isMask);
  EXPECT_EQ(parent.masks.front()->NextMask(), nullptr);
  parent.Release();
  EXPECT_EQ(parent.FirstChild(), nullptr);
  EXPECT_TRUE(parent.masks.empty());
}

// The order over whole component trees: kinds and attribute addresses (or object numbers)
// node by node, children before masks, a shorter list first, without recursion on depth.
TEST(FillComponentTest, SubtreeOrder) {
  using GeoMapper::TFill;
  GeoMapper::Input::TStack stack;
  GeoMapper::TSimpleElementAttribute ea(true), eb(false);
  GeoMapper::TSoftMaskAttribute sm;
  TKnockoutGroup knockout;
  GeoMapper::Input::TGroup* g = stack.GetRoot()->NewGroup(&knockout, true);
  const GeoMapper::Input::TObject* e1 = g->NewPathElement(&ea, true)->FirstUser();
  const GeoMapper::Input::TObject* e2 = g->NewPathElement(&eb, true)->FirstUser();
  const GeoMapper::Input::TObject* e3 = g->NewPathElement(&ea, true)->FirstUser();
  GeoMapper::Input::TGroup* content = g->AddSoftMask(&sm);
  const GeoMapper::Input::TObject* mask = g->Masks().head;
  const GeoMapper::Input::TObject* inMask = content->NewPathElement(&eb, true)->FirstUser();
  stack.GetRoot()->Renumber(1);
  // root -> group g -> the given elements; g's soft mask with the given content.
  const auto tree = [&](std::initializer_list<const GeoMapper::Input::TObject*> elements,
                        std::initializer_list<const GeoMapper::Input::TObject*> content) {
    auto root = std::make_unique<TFill::TGroup>();
    auto group = std::make_unique<TFill::TGroup>();
    group->object = g;
    for (const auto* e : elements) {
      auto c = std::make_unique<TFill::TElement>();
      c->object = e;
      TFill::AddChild(*group, std::move(c));
    }
    if (content.size() != 0) {
      auto m = std::make_unique<TFill::TSoftMask>();
      m->object = mask;
      for (const auto* e : content) {
        auto c = std::make_unique<TFill::TElement>();
        c->object = e;
        TFill::AddChild(*m, std::move(c));
      }
      TFill::AddMask(*group, std::move(m));
    }
    TFill::AddChild(*root, std::move(group));
    return root;
  };
  const auto sign = [](int v) { return (v > 0) - (v < 0); };
  const int ab = std::less<const void*>{}(&ea, &eb) ? -1 : 1;
  const struct {
    std::unique_ptr<TFill::TGroup> a, b;
    int byAttributes, byNumbers;
  } cases[] = {
      {tree({e1}, {}), tree({e1}, {}), 0, 0},
      {tree({e1}, {}), tree({e3}, {}), 0, e1->Number() < e3->Number() ? -1 : 1},  // same attribute
      {tree({e1}, {}), tree({e2}, {}), ab, e1->Number() < e2->Number() ? -1 : 1},
      {tree({e1}, {}), tree({e1, e2}, {}), -1, -1},  // the shorter list first
      {tree({e1, e2}, {}), tree({e1}, {}), 1, 1},
      {tree({e1}, {}), tree({e1}, {inMask}), -1, -1},  // the masks after the children
      {tree({e1}, {inMask}), tree({e1}, {inMask}), 0, 0},
      {tree({e2}, {}), tree({e1}, {inMask}), -ab, e2->Number() < e1->Number() ? -1 : 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(sign(TFill::CompareSubtrees(*c.a, *c.b)), c.byAttributes) << i;
    EXPECT_EQ(sign(TFill::CompareSubtrees(*c.b, *c.a)), -c.byAttributes) << i;
    EXPECT_EQ(sign(TFill::CompareSubtrees(*c.a, *c.b, true)), c.byNumbers) << i;
  }
  // A component without object counts as a group; by numbers it is the larger.
  TFill::TGroup bare;
  TFill::TElement element;
  element.object = e1;
  EXPECT_EQ(sign(TFill::CompareSubtrees(element, bare)), -1);
  EXPECT_EQ(sign(TFill::CompareSubtrees(element, bare, true)), -1);
  // 100 000 nested groups on both sides, differing only at the bottom.
  const auto deep = [&](const GeoMapper::Input::TObject* leaf) {
    auto top = std::make_unique<TFill::TGroup>();
    TFill::TComponent* at = top.get();
    for (int i = 0; i < 100000; ++i) {
      auto next = std::make_unique<TFill::TGroup>();
      next->object = g;
      TFill::TComponent* n = next.get();
      TFill::AddChild(*at, std::move(next));
      at = n;
    }
    auto e = std::make_unique<TFill::TElement>();
    e->object = leaf;
    TFill::AddChild(*at, std::move(e));
    return top;
  };
  EXPECT_EQ(TFill::CompareSubtrees(*deep(e1), *deep(e3)), 0);
  EXPECT_EQ(sign(TFill::CompareSubtrees(*deep(e1), *deep(e2))), ab);
}
}  // namespace

namespace {

class TOddSoftMask : public GeoMapper::TSoftMaskAttribute {
 public:
  TOddSoftMask(int shape, int opacity, int affectsShape, int affectsOpacity)
      : fShape(shape), fOpacity(opacity), fAffectsShape(affectsShape), fAffectsOpacity(affectsOpacity) {}
  int GetShapeLevel() const override { return fShape; }
  int GetOpacityLevel() const override { return fOpacity; }
  int AffectsShape() const override { return fAffectsShape; }
  int AffectsOpacity() const override { return fAffectsOpacity; }

 private:
  int fShape, fOpacity, fAffectsShape, fAffectsOpacity;
};

// The mode word keeps two 2-bit codes and two flags; the masks print their number and owner.
TEST(MaskTest, ModeWordPrintsAndHardMaskWithoutPath) {
  using GeoMapper::Input::TObject;
  struct TCase {
    int shape, opacity, affectsShape, affectsOpacity;
    std::uint32_t mode;
  };
  for (const TCase& c : {TCase{5, 2, 2, 0, 1u | (2u << 2) | (1u << 4)}, TCase{1, 7, 0, 2, 1u | (3u << 2) | (1u << 5)},
                         TCase{2, 2, -1, 1, 2u | (2u << 2) | (1u << 4) | (1u << 5)}}) {
    GeoMapper::Input::TStack stack;
    TOddSoftMask sm(c.shape, c.opacity, c.affectsShape, c.affectsOpacity);
    GeoMapper::Input::TGroup* g = stack.GetRoot()->NewGroup(true);
    GeoMapper::Input::TGroup* content = g->AddSoftMask(&sm);
    const TObject* mask = g->Masks().head;
    ASSERT_NE(mask, nullptr);
    ASSERT_EQ(mask->Kind(), GeoMapper::Input::kSoftMaskKind);
    const auto* soft = static_cast<const GeoMapper::Input::TSoftMask*>(mask);
    EXPECT_EQ(soft->Content(), content);
    EXPECT_EQ(soft->Mode(), c.mode) << c.shape << " " << c.opacity;
  }
  GeoMapper::Input::TStack stack;
  GeoMapper::TSoftMaskAttribute plain;
  GeoMapper::Input::TGroup* g = stack.GetRoot()->NewGroup(true);
  g->AddSoftMask(&plain);
  const auto* soft = static_cast<const GeoMapper::Input::TSoftMask*>(g->Masks().head);
  GeoMapper::Input::THardMask* clip = g->AddHardMask(nullptr);
  EXPECT_EQ(clip->Kind(), GeoMapper::Input::kHardMaskKind);
  EXPECT_EQ(clip->Path(), nullptr);
  EXPECT_EQ(g->CountHardMasks(), 1);
  stack.GetRoot()->Renumber(1);
  ASSERT_EQ(soft->Kind(), GeoMapper::Input::kSoftMaskKind);
  std::ostringstream s, h;
  soft->Print(s);
  clip->Print(h);
  EXPECT_EQ(s.str(), "(Soft Mask " + std::to_string(soft->Number()) + ")  of G" + std::to_string(g->Number()) + "\n");
  EXPECT_EQ(h.str(), "(Clip " + std::to_string(clip->Number()) + ")  of G " + std::to_string(g->Number()) + "\n");
  EXPECT_NE(soft->Number(), clip->Number());
}

// An element prints its number and that of its nearest attributed ancestor, -1 under plain
// groups only.
TEST(MaskTest, ElementPrintNamesItsAttributedGroup) {
  GeoMapper::Input::TStack stack;
  GeoMapper::TSimpleElementAttribute ea(true);
  TKnockoutGroup knockout;
  GeoMapper::Input::TGroup* attributed = stack.GetRoot()->NewGroup(&knockout, true);
  GeoMapper::Input::TGroup* plain = attributed->NewGroup(true);
  GeoMapper::Input::TPath* inner = plain->NewPathElement(&ea, true);
  GeoMapper::Input::TPath* outer = stack.GetRoot()->NewGroup(true)->NewPathElement(&ea, true);
  stack.GetRoot()->Renumber(1);
  const auto* e = static_cast<const GeoMapper::Input::TElement*>(inner->FirstUser());
  const auto* f = static_cast<const GeoMapper::Input::TElement*>(outer->FirstUser());
  std::ostringstream a, b;
  e->Print(a);
  f->Print(b);
  EXPECT_EQ(a.str(), "(A " + std::to_string(e->Number()) + ")  of G " + std::to_string(attributed->Number()) + "\n");
  EXPECT_EQ(b.str(), "(A " + std::to_string(f->Number()) + ")  of G -1\n");
}

}  // namespace

namespace {

// A chain builder taken from the store refuses points outside the range as a path does.
TEST(InputModelTest, ChainBuilderChecksTheRange) {
  GeoMapper::Input::TStack stack;
  TTransparentElementAttribute attr;
  GeoMapper::Input::TPath* path = stack.GetRoot()->NewPathElement(&attr, true);
  GeoMapper::Input::TChainBuilder* b = stack.Store()->GetChainBuilder(path);
  const std::int32_t big = GeoMapper::Input::kCoordinateLimit + 1;
  EXPECT_THROW(b->MoveTo(ADT::TIntPoint{big, 0}), GeoMapper::Input::TRangeException);
  EXPECT_NO_THROW(b->MoveTo(ADT::TIntPoint{0, 0}));
  EXPECT_THROW(b->LineTo(ADT::TIntPoint{0, -big}), GeoMapper::Input::TRangeException);
  b->Reset();
  stack.Store()->ReturnChainBuilder(b);
}

}  // namespace
