// The paged pools and the approximation store's records: identifier ranges, runs on one page,
// identifiers never issued, references and their exact end points.
#include <ADT/CurveApprox.h>
#include <ADT/PagedPool.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include <vector>

namespace {

using CurveApprox::TApproxStore;
using CurveApprox::TDoublePoint;
using CurveApprox::TSegmentRef;

TEST(PagedPoolTest, RunsStayOnOnePageAndSkippedSlotsTakeIndexes) {
  ADT::TPagedPool<int, 3> pool(100, -7);  // pages of 8
  std::uint64_t index = 99;
  const int* a = pool.Push(1, &index);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(index, 0u);
  const int run[8] = {10, 11, 12, 13, 14, 15, 16, 17};
  const int* r = pool.PushRun(8, run, false, &index);  // no room left on page 0
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(index, 8u);
  EXPECT_EQ(r[0], 17);
  EXPECT_EQ(r[7], 10);
  EXPECT_EQ(*pool.At(3), -7);  // a skipped slot holds the default element
  EXPECT_EQ(pool.NextIndex(), 16u);
  EXPECT_EQ(pool.ItemCount(), 2u);
  EXPECT_EQ(pool.At(16), nullptr);
  EXPECT_EQ(pool.PushRun(9, run, true, &index), nullptr);  // longer than a page
  EXPECT_EQ(pool.PushRun(0, run, true, &index), nullptr);
  EXPECT_EQ(index, 0u);
  // Addresses do not move as pages are added.
  for (int k = 0; k < 50; ++k) ASSERT_NE(pool.Push(k), nullptr);
  EXPECT_EQ(*a, 1);
  EXPECT_EQ(r[0], 17);

  ADT::TPagedPool<int, 3> small(5);
  for (int k = 0; k < 5; ++k) ASSERT_NE(small.Push(k), nullptr);
  EXPECT_EQ(small.Push(5), nullptr);  // capacity reached
  ADT::TPagedPool<int, 3> none(0);
  EXPECT_EQ(none.Push(1), nullptr);
  // A run that would need indexes beyond the capacity after the skip fails and changes nothing.
  ADT::TPagedPool<int, 3> tight(12);
  ASSERT_NE(tight.Push(1), nullptr);
  EXPECT_EQ(tight.PushRun(8, run, true), nullptr);
  EXPECT_EQ(tight.NextIndex(), 1u);
  tight.Clear();
  EXPECT_EQ(tight.NextIndex(), 0u);
  EXPECT_NE(tight.PushRun(8, run, true), nullptr);

  // A page vector at its largest size refuses one more page with a length error; what the
  // pool holds stays as it was.
  ADT::TPagedPool<int, 3> capped(ADT::TPagedPool<int, 3>::kUnbounded, 0, 2);
  for (int k = 0; k < 16; ++k) ASSERT_NE(capped.Push(k), nullptr);
  try {
    capped.Push(16);
    ADD_FAILURE() << "no length error";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "vector<T> too long");
  }
  EXPECT_EQ(capped.NextIndex(), 16u);
  EXPECT_EQ(capped.ItemCount(), 16u);
  EXPECT_EQ(*capped.At(15), 15);
  EXPECT_EQ(capped.PageCount(), 2u);
}

TEST(ApproxStoreTest, IdentifierRangesAndKinds) {
  TApproxStore s(4.0, 0.5);
  const TDoublePoint seg[2] = {{0, 0}, {1, 0}};
  std::uint32_t id = 0;
  ASSERT_NE(s.StoreSegment(2, seg, true, &id), nullptr);
  EXPECT_EQ(id, 2u);
  const CurveApprox::TCurve* curve = s.AddCurve({TDoublePoint{0, 0}, {1, 1}, {2, 1}, {3, 0}}, 3);
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->firstId, 0x60000000u);
  const TSegmentRef base{CurveApprox::kKindSegment, 1, s.SegmentOf(2)};
  CurveApprox::TSplit split;
  split.base = s.StoreRef(base);
  ASSERT_NE(s.StoreSplit(split, &id), nullptr);
  EXPECT_EQ(id, 0xC0000000u);
  const TSegmentRef refs[1] = {base};
  ASSERT_NE(s.StoreChain({s.StoreRefs(1, refs, true), 1}, &id), nullptr);
  EXPECT_EQ(id, 0xE0000000u);

  struct {
    std::uint32_t id;
    std::int32_t kind;
  } const kinds[] = {{0, 16},          {1, 17},          {2, 0},           {0x5FFFFFFFu, 0},
                     {0x60000000u, 1}, {0xBFFFFFFFu, 1}, {0xC0000000u, 2}, {0xDFFFFFFFu, 2},
                     {0xE0000000u, 3}, {0xFFFFFFFEu, 3}, {0xFFFFFFFFu, 16}};
  for (const auto& k : kinds) EXPECT_EQ(TApproxStore::KindOfId(k.id), k.kind) << std::hex << k.id;

  // Identifiers in range that were never issued name nothing.
  EXPECT_EQ(s.SegmentOf(3), nullptr);  // the second point of a run
  EXPECT_EQ(s.SegmentOf(4), nullptr);  // the curve's control points
  EXPECT_EQ(s.SegmentOf(6), nullptr);
  EXPECT_EQ(s.SegmentOf(100), nullptr);
  EXPECT_EQ(s.PieceOf(0x60000003u), nullptr);
  EXPECT_EQ(s.SplitOf(0xC0000001u), nullptr);
  EXPECT_EQ(s.ChainOf(0xE0000001u), nullptr);
  EXPECT_THROW(s.Lookup(0xC0000001u), CurveApprox::TApproxError);
  EXPECT_EQ(s.Lookup(0xC0000000u).kind, CurveApprox::TItem::kSplit);
  EXPECT_EQ(s.Lookup(0xE0000000u).kind, CurveApprox::TItem::kChain);
  TSegmentRef r;
  CurveApprox::ResolveId(r, s, 0xC0000001u, true);
  EXPECT_EQ(r.kind, CurveApprox::kKindNone);
  EXPECT_EQ(r.item, nullptr);
  CurveApprox::ResolveId(r, s, 1, false);
  EXPECT_EQ(r.kind, CurveApprox::kKindDropped);
  EXPECT_EQ(r.forward, 0);

  // The handle's fields; a curve record and a piece of it stored by hand.
  EXPECT_EQ(s.GetScale(), 4.0);
  EXPECT_EQ(s.GetTolerance(), 0.5);
  EXPECT_FALSE(s.IsYFlipped());
  EXPECT_TRUE(s.IsRecording());
  const CurveApprox::TCurve* copy = s.StoreCurve(*curve);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, curve);
  EXPECT_EQ(copy->points, curve->points);
  EXPECT_EQ(copy->steps, 3);
  const CurveApprox::TPiece* piece = s.StorePiece({copy, 2}, &id);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(CurveApprox::TApproxStore::KindOfId(id), 1);
  EXPECT_EQ(s.PieceOf(id), piece);
  EXPECT_EQ(piece->curve, copy);
  EXPECT_EQ(piece->index, 2u);

  // Without recording nothing is stored and no identifier is issued.
  TApproxStore off(4.0, 0.5, false, false);
  EXPECT_EQ(off.StoreSegment(2, seg, true, &id), nullptr);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(off.StorePiece({curve, 1}, &id), nullptr);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(off.StoreCurve(*curve), nullptr);
  EXPECT_FALSE(off.IsRecording());
  EXPECT_EQ(off.AddSegment({0, 0}, {1, 1}), 0u);
  EXPECT_EQ(off.AddCurve({TDoublePoint{0, 0}, {1, 1}, {2, 1}, {3, 0}}, 3), nullptr);
  EXPECT_EQ(off.StoreSplit({}, &id), nullptr);
  EXPECT_EQ(id, 0u);

  std::unique_ptr<TApproxStore> handle;
  CurveApprox::DestroyApproxStore(handle);  // empty: nothing happens
  CurveApprox::CreateApproxStore(handle, 2.0, 0.25, true, true);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->IsYFlipped());
  EXPECT_DOUBLE_EQ(handle->GetSnapDistance(), (0.25 + 1) * 2 / 2.0);
  CurveApprox::DestroyApproxStore(handle);
  EXPECT_EQ(handle, nullptr);
  EXPECT_THROW(CurveApprox::CreateApproxStore(handle, 2.0, 0.0, false, true), CurveApprox::TApproxError);
}

TEST(ApproxStoreTest, RunsOfAPageAndTheSkippedIndexes) {
  TApproxStore s(1.0, 0.5);
  std::vector<TDoublePoint> run(8193);
  for (std::size_t k = 0; k < run.size(); ++k) run[k] = {static_cast<double>(k), 0};
  std::uint32_t id = 7;
  EXPECT_EQ(s.StoreSegment(8193, run.data(), true, &id), nullptr);
  EXPECT_EQ(id, 0u);
  ASSERT_EQ(s.AddSegment({0, 0}, {1, 1}), 2u);
  const TDoublePoint* p = s.StoreSegment(8192, run.data(), false, &id);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(id, 2u + 8192u);  // on a fresh page; the rest of the first one is skipped
  EXPECT_EQ(p[0].x, 8191);
  EXPECT_EQ(s.PointCount(), 2u * 8192u);
  EXPECT_EQ(s.SegmentOf(4), nullptr);  // a skipped slot
  ASSERT_NE(s.SegmentOf(id), nullptr);
}

TEST(ApproxStoreTest, ExactEndPointsOfReferences) {
  TApproxStore s(1.0, 0.5);
  const std::uint32_t segId = s.AddSegment({0, 0}, {4, 2});
  const CurveApprox::TCurve* curve = s.AddCurve({TDoublePoint{10, 0}, {11, 3}, {13, 3}, {14, 0}}, 3);
  ASSERT_NE(curve, nullptr);
  TSegmentRef seg, back, first, middle, last;
  CurveApprox::ResolveId(seg, s, segId, true);
  CurveApprox::ResolveId(back, s, segId, false);
  CurveApprox::ResolveId(first, s, curve->firstId, true);
  CurveApprox::ResolveId(middle, s, curve->firstId + 1, true);
  CurveApprox::ResolveId(last, s, curve->firstId + 2, false);
  EXPECT_EQ(CurveApprox::RefEndPoint(seg, true)->x, 4);
  EXPECT_EQ(CurveApprox::RefEndPoint(back, true)->x, 0);  // a backward segment ends at its first point
  EXPECT_EQ(CurveApprox::RefEndPoint(back, false)->x, 4);
  EXPECT_EQ(CurveApprox::RefEndPoint(first, false)->x, 10);
  EXPECT_EQ(CurveApprox::RefEndPoint(first, true), nullptr);  // interior piece boundary
  EXPECT_EQ(CurveApprox::RefEndPoint(middle, false), nullptr);
  EXPECT_EQ(CurveApprox::RefEndPoint(middle, true), nullptr);
  EXPECT_EQ(CurveApprox::RefEndPoint(last, false)->x, 14);  // walked backward: starts at the curve's end

  // A split of the backward segment ending at a computed point: starts where its base starts.
  CurveApprox::TSplit split;
  split.base = s.StoreRef(back);
  split.end = s.StorePoint({2, 1});
  split.endParameter = 0.5;
  split.exact = 1;
  std::uint32_t splitId = 0;
  ASSERT_NE(s.StoreSplit(split, &splitId), nullptr);
  TSegmentRef sr;
  CurveApprox::ResolveId(sr, s, splitId, true);
  EXPECT_EQ(CurveApprox::RefEndPoint(sr, false)->x, 4);
  EXPECT_EQ(CurveApprox::RefEndPoint(sr, true)->x, 2);
  CurveApprox::ResolveId(sr, s, splitId, false);
  EXPECT_EQ(CurveApprox::RefEndPoint(sr, false)->x, 2);

  // A chain: the start of its first reference, the end of its last.
  TSegmentRef refs[2];
  CurveApprox::CopyRef(refs[0], seg, true);
  refs[1] = {CurveApprox::kKindSplit, 1, s.SplitOf(splitId)};
  std::uint32_t chainId = 0;
  ASSERT_NE(s.StoreChain({s.StoreRefs(2, refs, true), 2}, &chainId), nullptr);
  TSegmentRef cr;
  CurveApprox::ResolveId(cr, s, chainId, true);
  EXPECT_EQ(CurveApprox::RefEndPoint(cr, false)->x, 0);
  EXPECT_EQ(CurveApprox::RefEndPoint(cr, true)->x, 2);

  TSegmentRef copy;
  CurveApprox::CopyRef(copy, seg, false);
  EXPECT_EQ(copy.forward, 0);
  EXPECT_EQ(copy.item, seg.item);
  TSegmentRef none{CurveApprox::kKindNone, 1, &s};
  CurveApprox::CopyRef(copy, none, true);
  EXPECT_EQ(copy.item, nullptr);
  EXPECT_EQ(CurveApprox::RefEndPoint(copy, true), nullptr);
}

TEST(ApproxStoreTest, GeometryEndsAndGridEnds) {
  TApproxStore s(10.0, 0.5);
  const std::uint32_t segId = s.AddSegment({0, 0}, {4, 2});
  const CurveApprox::TCurve* curve = s.AddCurve({TDoublePoint{0, 0}, {0, 3}, {3, 3}, {3, 0}}, 4);
  ASSERT_NE(curve, nullptr);
  TDoublePoint p;
  TSegmentRef r;
  // An interior piece boundary has no stored point, but its geometry ends on the cubic there.
  CurveApprox::ResolveId(r, s, curve->firstId + 1, true);
  ASSERT_TRUE(CurveApprox::RefGeometryEnd(r, true, p));
  EXPECT_DOUBLE_EQ(p.x, 1.5);  // t = 1/2
  EXPECT_DOUBLE_EQ(p.y, 2.25);
  ASSERT_TRUE(CurveApprox::RefGeometryEnd(r, false, p));
  EXPECT_DOUBLE_EQ(p.x, 3 * 0.75 * 0.0625 * 3 + 0.015625 * 3);  // t = 1/4
  CurveApprox::ResolveId(r, s, curve->firstId + 3, false);      // the last piece walked backward
  ASSERT_TRUE(CurveApprox::RefGeometryEnd(r, false, p));
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 0);
  // A split without its own start starts where its base does.
  CurveApprox::ResolveId(r, s, segId, false);
  CurveApprox::TSplit split;
  split.base = s.StoreRef(r);
  split.end = s.StorePoint({2, 1});
  std::uint32_t splitId = 0;
  ASSERT_NE(s.StoreSplit(split, &splitId), nullptr);
  CurveApprox::ResolveId(r, s, splitId, true);
  ASSERT_TRUE(CurveApprox::RefGeometryEnd(r, false, p));
  EXPECT_EQ(p.x, 4);
  ASSERT_TRUE(CurveApprox::RefGeometryEnd(r, true, p));
  EXPECT_EQ(p.x, 2);
  CurveApprox::ResolveId(r, s, 0, true);
  EXPECT_FALSE(CurveApprox::RefGeometryEnd(r, true, p));

  // Grid ends are found at their point and at the points next to it, for that id and end only.
  s.NoteGridEnd(segId, true, {40, 20});
  EXPECT_TRUE(s.IsGridEnd(segId, true, {40, 20}));
  EXPECT_TRUE(s.IsGridEnd(segId, true, {41, 19}));
  EXPECT_FALSE(s.IsGridEnd(segId, true, {42, 20}));
  EXPECT_FALSE(s.IsGridEnd(segId, false, {40, 20}));
  EXPECT_FALSE(s.IsGridEnd(splitId, true, {40, 20}));
  s.NoteGridEnd(segId, false, {2147483647, -2147483647 - 1});
  EXPECT_TRUE(s.IsGridEnd(segId, false, {2147483647, -2147483647 - 1}));
  EXPECT_TRUE(s.IsGridEnd(segId, false, {2147483646, -2147483647}));
  // The two ends of the 32-bit range are far apart, not neighbours.
  EXPECT_FALSE(s.IsGridEnd(segId, false, {-2147483647 - 1, 2147483647}));
  // Several points of one id and end (noted twice or not) are each found; the first stays.
  s.NoteGridEnd(segId, true, {-7, 3});
  s.NoteGridEnd(segId, true, {-7, 3});
  s.NoteGridEnd(segId, true, {100, 100});
  for (const ADT::TIntPoint q : {ADT::TIntPoint{40, 20}, ADT::TIntPoint{-6, 2}, ADT::TIntPoint{99, 101}})
    EXPECT_TRUE(s.IsGridEnd(segId, true, q)) << q.x << "," << q.y;
  EXPECT_FALSE(s.IsGridEnd(segId, true, {-5, 3}));
  EXPECT_FALSE(s.IsGridEnd(segId, false, {-7, 3}));
  // Without recording nothing is noted.
  TApproxStore plain(10.0, 0.5, false, false);
  plain.NoteGridEnd(5, true, {0, 0});
  EXPECT_FALSE(plain.IsGridEnd(5, true, {0, 0}));
}

// Grid ends of many identifiers of every kind (segments and curve pieces, held by position;
// splits and identifiers not issued yet, held by key), noted in and against identifier order,
// answer every question as a plain list of the notes does.
TEST(ApproxStoreTest, GridEndsOfManyIdentifiersMatchAListOfTheNotes) {
  TApproxStore s(10.0, 0.5);
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 3000; ++i) ids.push_back(s.AddSegment({double(i), 0}, {double(i), 1}));
  const CurveApprox::TCurve* curve = s.AddCurve({TDoublePoint{0, 0}, {0, 3}, {3, 3}, {3, 0}}, 16);
  ASSERT_NE(curve, nullptr);
  for (std::uint32_t k = 0; k < 16; ++k) ids.push_back(curve->firstId + k);
  TSegmentRef r;
  CurveApprox::ResolveId(r, s, ids[5], true);
  CurveApprox::TSplit split;
  split.base = s.StoreRef(r);
  split.end = s.StorePoint({2, 1});
  std::uint32_t splitId = 0;
  ASSERT_NE(s.StoreSplit(split, &splitId), nullptr);
  ids.push_back(splitId);
  ids.push_back(CurveApprox::kDroppedId);
  // A segment identifier past the last one issued: segments take two points each.
  const std::uint32_t probe = s.AddSegment({0, 0}, {1, 1});
  const std::uint32_t later = probe + 2 * 500;
  ids.push_back(later);

  struct TNote {
    std::uint32_t id;
    bool end;
    ADT::TIntPoint p;
  };
  std::vector<TNote> notes;
  std::uint32_t seed = 12345;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  // Forward, then backward, then at random: several points under most keys, some repeated.
  for (std::size_t i = 0; i < ids.size(); ++i) notes.push_back({ids[i], i % 3 == 0, {int(i), int(i % 7)}});
  for (std::size_t i = ids.size(); i-- > 0;) notes.push_back({ids[i], i % 2 == 0, {int(i) + 5, -int(i)}});
  for (int k = 0; k < 4000; ++k) {
    const std::uint32_t id = ids[next() % ids.size()];
    notes.push_back({id, next() % 2 == 0, {int(next() % 50), int(next() % 50)}});
  }
  for (const TNote& n : notes) s.NoteGridEnd(n.id, n.end, n.p);
  auto listed = [&notes](std::uint32_t id, bool end, ADT::TIntPoint q) {
    for (const TNote& n : notes) {
      if (n.id == id && n.end == end && std::abs(n.p.x - q.x) <= 1 && std::abs(n.p.y - q.y) <= 1) return true;
    }
    return false;
  };
  int found = 0;
  for (int k = 0; k < 20000; ++k) {
    // Half the questions near a noted point of the same identifier (either end), half anywhere.
    const TNote& near = notes[next() % notes.size()];
    const bool close = k % 2 == 0;
    const std::uint32_t id = close ? near.id : ids[next() % ids.size()];
    const bool end = next() % 2 == 0;
    const ADT::TIntPoint q = close ? ADT::TIntPoint{near.p.x + int(next() % 5) - 2, near.p.y + int(next() % 5) - 2}
                                   : ADT::TIntPoint{int(next() % 52) - 1, int(next() % 52) - 1};
    const bool want = listed(id, end, q);
    found += want ? 1 : 0;
    ASSERT_EQ(s.IsGridEnd(id, end, q), want) << id << " " << end << " " << q.x << "," << q.y;
  }
  EXPECT_GT(found, 1500);
  for (const TNote& n : notes) ASSERT_TRUE(s.IsGridEnd(n.id, n.end, n.p)) << n.id;
  // The identifier noted before it was issued stays found once the store issues it.
  std::uint32_t issued = 0;
  while (issued < later) issued = s.AddSegment({0, 0}, {1, 1});
  ASSERT_EQ(issued, later);
  s.NoteGridEnd(later, true, {-100, -100});
  for (const TNote& n : notes) {
    if (n.id == later) {
      EXPECT_TRUE(s.IsGridEnd(later, n.end, n.p));
    }
  }
  EXPECT_TRUE(s.IsGridEnd(later, true, {-101, -99}));
  EXPECT_FALSE(s.IsGridEnd(0, true, {0, 0}));
  EXPECT_FALSE(s.IsGridEnd(ids[10], true, {1000, 1000}));
}

}  // namespace
