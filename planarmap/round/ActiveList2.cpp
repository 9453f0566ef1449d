#include "round/ActiveList2.h"

#include "round/FloatFilter.h"

#include <cmath>
#include <ostream>

namespace GeoMapper {

using ADT::TBigInt;
using ADT::TIntPoint;
using ADT::TRational;
using ADT::TRatPoint;

// ---------------------------------------------------------------------------------------------
// Crossing of a chain segment with the tolerance edge beside it

namespace {

TBigInt Big(std::int64_t v) { return TBigInt::FromInt64(v); }

TRatPoint* NewPoint(TItemPool& pool, std::int64_t x, std::int64_t y, std::int64_t w) {
  return pool.New<TRatPoint>(Big(x), Big(y), Big(w));
}

// Sign of x(vertex) - (u - 1/2), exactly: 2X - (2u - 1) W.
int CompareVertexX(const TRatCutChain& c, std::int32_t i, std::int32_t u) {
  TExactPoint p;
  if (!c.Vertex(i, p)) return 0;
  const __int128 d = 2 * p.X - (2 * static_cast<__int128>(u) - 1) * p.W;
  const int s = (d > 0) - (d < 0);
  return p.W < 0 ? -s : s;
}

// The crossing of the chain segment (c, i) with the edge x = u - 1/2 of the cell row v in
// rationals, for chains without input points: m = y* - (v - 1/2) with y* the segment's y at
// the edge; crossing when 0 <= m < 1 (low end included) or 0 < m < 1 (low end excluded unless
// the segment is horizontal).
// Whether the segment certainly misses the edge's row: m (as below) computed in long double
// with a bound on its error is below 0 or at least 1 by more than that bound. Coordinates are
// within 2^31 and W below 2^63; each step's relative error is bounded by the filters' step
// bound (none of this runs when the machine's long double is too narrow for the filters).
bool CertainlyMissesRow(const TRatCutChain& c, std::int32_t i, TIntPoint edge) {
  const long double rel = FloatFilter::StepBound();
  if (!(rel > 0)) return false;
  TExactPoint p, q;
  if (!c.Vertex(i, p) || !c.Vertex(i + 1, q)) return false;
  struct TA {
    long double v, e;
  };
  auto coord = [&](int128 n, std::int64_t w) {
    const long double v = static_cast<long double>(n) / static_cast<long double>(w);
    return TA{v, std::fabs(v) * rel};
  };
  auto minus = [&](TA a, TA b) {
    const long double v = a.v - b.v;
    return TA{v, a.e + b.e + std::fabs(v) * rel};
  };
  const TA xA = coord(p.X, p.W), yA = coord(p.Y, p.W);
  const TA dx = minus(coord(q.X, q.W), xA), dy = minus(coord(q.Y, q.W), yA);
  const long double md = std::fabs(dx.v) - dx.e;
  if (!(md > 0)) return false;
  // y* = yA + (edgeX - xA) dy / dx, m = y* - (v - 1/2).
  const TA run = minus(TA{static_cast<long double>(edge.x) - 0.5L, 0}, xA);
  const long double prod = run.v * dy.v;
  const long double prodE = std::fabs(run.v) * dy.e + std::fabs(dy.v) * run.e + run.e * dy.e + std::fabs(prod) * rel;
  const long double quot = prod / dx.v;
  const long double quotE = (prodE + std::fabs(quot) * dx.e) / md + std::fabs(quot) * rel;
  const TA m = minus(TA{yA.v + quot, yA.e + quotE + std::fabs(yA.v + quot) * rel},
                     TA{static_cast<long double>(edge.y) - 0.5L, 0});
  if (!std::isfinite(m.v) || !std::isfinite(m.e)) return false;
  return m.v + m.e < 0 || m.v - m.e >= 1;
}

bool CrossExact(const TRatCutChain& c, std::int32_t i, TIntPoint edge, bool lowEndCounts, TItemPool& pool,
                TRatPoint*& point, TRatPoint*& offset) {
  if (CertainlyMissesRow(c, i, edge)) return false;
  const TRatSegment2 s = ChainSegment(c, i);
  const TRational xA = s.P.XRational(), yA = s.P.YRational();
  const TRational dx = TRational::Subtract(s.Q.XRational(), xA);
  const TRational dy = TRational::Subtract(s.Q.YRational(), yA);
  if (dx.Signum() == 0) return false;
  const TRational edgeX(Big(2 * std::int64_t{edge.x} - 1), Big(2));
  const TRational low(Big(2 * std::int64_t{edge.y} - 1), Big(2));
  const TRational slope = TRational::Divide(dy, dx);
  const TRational ystar = TRational::Add(yA, TRational::Multiply(TRational::Subtract(edgeX, xA), slope));
  const TRational m = TRational::Subtract(ystar, low);
  const int ms = m.Signum();
  const bool horizontal = dy.Signum() == 0;
  if (ms < 0 || (ms == 0 && !lowEndCounts && !horizontal)) return false;
  if (TRational::CompareInt(m, TBigInt::ONE) >= 0) return false;
  point = pool.NewRatPointFromRationals(edgeX, TRational::Add(low, m));
  offset = pool.NewRatPointFromRationals(TRational(Big(-1), Big(1)), TRational::Subtract(TRational(), slope));
  return true;
}

}  // namespace

bool TSegment2::CrossesNeighbour(const TSegment2& right, TItemPool& pool, TRatPoint*& point, TRatPoint*& offset,
                                 int* side) const {
  if (IsEdge() == right.IsEdge()) return false;
  const bool edgeLeft = IsEdge();
  const TSegment2& edge = edgeLeft ? *this : right;
  const TSegment2& seg = edgeLeft ? right : *this;
  if (seg.chain == nullptr) return false;
  const TRatCutChain& c = *seg.chain;
  const std::int32_t u = edge.point.x, v = edge.point.y;
  // Direction: through a left side (edge on the left) the segment runs from x >= u - 1/2 to
  // x < u - 1/2; through a right side (edge on the right) the other way. The edge's own line
  // decides, so that a cut point inside the cell's left half (u - 1/2 <= x < u) counts as inside
  // the cell: measured against u instead, a segment ending there would pass into the cell
  // unseen.
  const int a = CompareVertexX(c, seg.index, u), b = CompareVertexX(c, seg.index + 1, u);
  if (edgeLeft ? (a < 0 || b >= 0) : (a >= 0 || b < 0)) return false;
  TIntPoint p0, p1;
  if (!seg.Support(p0, p1)) {
    if (!CrossExact(c, seg.index, edge.point, edgeLeft, pool, point, offset)) return false;
  } else {
    // Coordinates are bounded by 2^29, so these products fit 64 bits.
    const std::int64_t dx = std::int64_t{p1.x} - p0.x, dy = std::int64_t{p1.y} - p0.y;
    const std::int64_t x0 = p0.x, y0 = p0.y;
    std::int64_t t, w;
    if (edgeLeft) {
      t = 2 * (x0 - u) * dy - 2 * (y0 - v) * dx + dy - dx;  // -2 dx (y* - (v - 1/2))
      w = -2 * dx;
      if (!(0 <= t && t < w)) return false;
    } else {
      t = 2 * (u - x0) * dy - 2 * (v - y0) * dx - dy + dx;  // 2 dx (y* - (v - 1/2))
      w = 2 * dx;
      if (!(0 < t && t < w)) return false;
    }
    point = NewPoint(pool, (2 * std::int64_t{u} - 1) * (w / 2), (2 * std::int64_t{v} - 1) * (w / 2) + t, w);
    offset = NewPoint(pool, -dx, -dy, dx);
  }
  if (side != nullptr) *side = edgeLeft ? 1 : -1;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The list

std::int32_t TActive2List::CompareKeys(const TSegment2* a, const TSegment2* b) const {
  if (a == b) return 0;
  return fComparator.Compare(*a, *b);
}

void TActive2List::PrintTypedKey(std::ostream& os, const TSegment2* key) const {
  os << fComparator.KeyAbscissa(*key).ToDouble() << " : " << static_cast<const void*>(key) << '\n';
}

void TActive2List::PrintValue(std::ostream& os, void* value) const { os << value << '\n'; }

void* TActive2List::MergeValue(void* oldValue, void* newValue) {
  return CombineEqual(static_cast<TActive2Info*>(oldValue), static_cast<TActive2Info*>(newValue));
}

TActive2Info* TActive2List::CombineEqual(TActive2Info* t, TActive2Info* s) {
  if (t == s || !s->IsEdge() || !t->IsEdge()) return t;
  if (TCell2* cell = s->RightEdgeCell()) {
    s->linkA = nullptr;
    if (TCell2* old = t->RightEdgeCell()) old->right = nullptr;
    t->linkA = cell;
    cell->right = t;
  }
  if (TCell2* cell = s->LeftEdgeCell()) {
    s->linkB = nullptr;
    if (TCell2* old = t->LeftEdgeCell()) old->left = nullptr;
    t->linkB = cell;
    cell->left = t;
  }
  return t;
}

TActive2Info* TActive2List::InsertItem(TActive2Info* item, bool* existed) {
  // One descent: the tree's Insert stops at an equal key and keeps its node (merging the new
  // item's cell links into it), so the node's key tells whether the key was there already.
  // Every comparison here is an exact one at the event, so a separate search would double the
  // cost of every insertion.
  ADT::TAVLItem* node = Insert(item, item);
  const bool found = Key(node) != item;
  TActive2Info* stored = Value(node);
  if (!found) item->node = node;
  if (existed != nullptr) *existed = found;
  return stored;
}

TActive2Info* TActive2List::InsertItemAfter(TActive2Info* item, ADT::TAVLItem* from, bool* existed) {
  // The items placed at one event lie next to each other: the place is sought rightwards from
  // `from` (null: the list's start) past a few nodes, each comparison exact at the event.
  constexpr int kSteps = 8;
  ADT::TAVLItem* n = from;
  for (int k = 0; k < kSteps; ++k) {
    ADT::TAVLItem* next = n != nullptr ? Next(n) : First();
    const std::int32_t c = next != nullptr ? CompareKeys(item, Key(next)) : -1;
    if (c == 0) {
      // As the tree's Insert: the stored item stays and takes the new item's links.
      next->value = MergeValue(next->value, item);
      if (existed != nullptr) *existed = true;
      return Value(next);
    }
    if (c < 0) {
      item->node = InsertAfter(n, item, item);
      if (existed != nullptr) *existed = false;
      return item;
    }
    n = next;
  }
  return InsertItem(item, existed);
}

ADT::TAVLItem* TActive2List::CollapseRange(ADT::TAVLItem* lower, ADT::TAVLItem* upper) {
  ADT::TAVLItem* kept = nullptr;
  for (ADT::TAVLItem* n = lower != nullptr ? Next(lower) : First(); n != nullptr && n != upper;) {
    ADT::TAVLItem* next = Next(n);
    Value(n)->node = nullptr;
    if (kept == nullptr) {
      kept = n;
    } else {
      RemoveItem(n);
    }
    n = next;
  }
  return kept;
}

bool TActive2List::IsSorted() const {
  for (const ADT::TAVLItem* n = First(); n != nullptr; n = Next(n)) {
    const ADT::TAVLItem* m = Next(n);
    if (m != nullptr && CompareKeys(Key(n), Key(m)) > 0) return false;
  }
  return true;
}

void TActive2List::DebugPrint(std::ostream& os) const {
  os << "DebugPrint of TActive2List:";
  fComparator.Print(os) << '\n';
  DebugPrintBetween(os, First(), nullptr);
  os.flush();
}

void TActive2List::DebugPrintBetween(std::ostream& os, const ADT::TAVLItem* from, const ADT::TAVLItem* to) const {
  os << "DebugPrintBetween of TActive2List\n";
  for (const ADT::TAVLItem* n = from; n != nullptr; n = Next(n)) {
    PrintElement(os, Key(n));
    const ADT::TAVLItem* m = Next(n);
    if (m != nullptr) {
      const std::int32_t c = CompareKeys(Key(n), Key(m));
      if (c > 0) os << " !! " << c;
    }
    os << '\n';
    if (n == to) break;
  }
  os.flush();
}

void TActive2List::PrintElement(std::ostream& os, const TSegment2* key) const {
  os << fComparator.KeyAbscissa(*key).ToDouble() << " : ";
  key->Print(os);
}

}  // namespace GeoMapper
