#include "thin/Strips.h"

#include "exact/Rational.h"
#include "input/Stack.h"
#include "thin/Measures.h"
#include "thin/Straight.h"
#include "thin/ThinParts.h"

#include <algorithm>
#include <cmath>

namespace GeoMapper {

namespace {

using ADT::TRational;
using ADT::TRatPoint;

bool Ends(const TChainPosition& p, TRatPoint& tail, TRatPoint& head) {
  TVertexValue t, h;
  if (!p.TailVertex(&t) || !p.HeadVertex(&h)) return false;
  tail = t.ToRatPoint();
  head = h.ToRatPoint();
  return true;
}

TVertexRef Ref(const TRatPoint& p) {
  TVertexRef r;
  r.rp = &p;
  return r;
}

TRational XOf(const TRatPoint& p) { return TRational(p.X, p.W); }
TRational YOf(const TRatPoint& p) { return TRational(p.Y, p.W); }

// The distance in doubles from the exact coordinate differences, by the map's own length
// (four Moler-Morrison rounds), as every measure of the walk.
double Distance(const TRatPoint& a, const TRatPoint& b) {
  const double dx = TRational::Subtract(XOf(a), XOf(b)).ToDouble();
  const double dy = TRational::Subtract(YOf(a), YOf(b)).ToDouble();
  return Hypot(dx, dy);
}

bool Same(const TRatPoint& a, const TRatPoint& b) { return CompareYX(a, b) == 0; }

// The parameter of the foot of the perpendicular from p on the line tail -> head (0 at the
// tail, 1 at the head); 0 for a segment of no length.
TRational FootParameter(const TRatPoint& p, const TRatPoint& tail, const TRatPoint& head) {
  const TRational ex = TRational::Subtract(XOf(head), XOf(tail)), ey = TRational::Subtract(YOf(head), YOf(tail));
  const TRational px = TRational::Subtract(XOf(p), XOf(tail)), py = TRational::Subtract(YOf(p), YOf(tail));
  const TRational len = TRational::Add(TRational::Multiply(ex, ex), TRational::Multiply(ey, ey));
  if (len.Signum() == 0) return TRational();
  return TRational::Divide(TRational::Add(TRational::Multiply(px, ex), TRational::Multiply(py, ey)), len);
}

TRatPoint PointOn(const TRatPoint& tail, const TRatPoint& head, const TRational& t) {
  const TRational x = TRational::Add(XOf(tail), TRational::Multiply(t, TRational::Subtract(XOf(head), XOf(tail))));
  const TRational y = TRational::Add(YOf(tail), TRational::Multiply(t, TRational::Subtract(YOf(head), YOf(tail))));
  return Rational::PointFromRationals(x, y);
}

const TRational& One() {
  static const TRational one(ADT::TBigInt(1), ADT::TBigInt(1));
  return one;
}

// The region (outer contour) on the walked side of a position.
TRatContour* RegionOf(const TChainPosition& p) {
  if (p.chain == nullptr) return nullptr;
  TRatContour* c = p.chain->Contour(p.direction);
  return c != nullptr ? c->RegionContour() : nullptr;
}

// The fill across a position's segment (on the far side of its chain from the walked side);
// where that side holds none, the fill across a neighbouring segment. None at `start`.
const TFill* FillAcross(const TChainPosition& p, const TChainPosition* start) {
  if (p.chain == nullptr || (start != nullptr && p == *start)) return nullptr;
  if (const TFill* f = p.chain->Fill(1 - p.direction)) return f;
  TChainPosition q;
  if (p.Next(nullptr, nullptr, &q) && q.chain != nullptr)
    if (const TFill* f = q.chain->Fill(1 - q.direction)) return f;
  if (p.Previous(nullptr, nullptr, &q) && q.chain != nullptr) return q.chain->Fill(1 - q.direction);
  return nullptr;
}

std::size_t SegmentCount(const TRatContour* region) {
  std::size_t n = 0;
  ForEachRegionSide(region, [&](TRatCutChain* c, int) {
    if (c->CutKind() != 0) n += static_cast<std::size_t>(std::max(0, LastVertex(*c) - FirstVertex(*c)));
  });
  return n;
}

// The end of a cut at point x of position p's segment: its tail vertex, its head vertex (the
// tail of the segment after it) or an exact point inside it.
bool CutEndAt(const TChainPosition& p, const TRatPoint& x, TCutEnd& end, TExactPoint& storage) {
  TRatPoint tail, head;
  if (!Ends(p, tail, head)) return false;
  end.hasPosition = true;
  end.x = nullptr;
  if (Same(x, tail)) {
    end.position = p;
    return true;
  }
  if (Same(x, head)) return p.Next(nullptr, nullptr, &end.position);
  if (!OnSegment(tail, head, x)) return false;
  storage = ToExact(x);
  end.position = p;
  end.x = &storage;
  return true;
}

// The closing chain from pb (on b) to pa (on a) straight through the walked region, when it
// runs inside it and splits it: the positions of its segment directed away from pb (along the
// piece) and away from pa (along the rest of the region).
bool CloseStrip(TRatGraph& graph, const TRatContour* region, const TChainPosition& a, const TRatPoint& pa,
                const TChainPosition& b, const TRatPoint& pb, TChainPosition& pieceSide, TChainPosition& restSide) {
  // A chain between two boundary cycles (the outer one and a hole) would join them and split
  // nothing off.
  if (a.chain == nullptr || b.chain == nullptr || a.chain->Contour(a.direction) != b.chain->Contour(b.direction))
    return false;
  if (!CanConnectStraight(region, pb, pa)) return false;
  TCutEnd ea, eb;
  TExactPoint xa, xb;
  try {
    // Both ends must be points the map can hold before anything is changed.
    (void)ToExact(pa);
    (void)ToExact(pb);
    if (!CutEndAt(a, pa, ea, xa) || !CutEndAt(b, pb, eb, xb)) return false;
  } catch (const Input::TRangeException&) {
    return false;
  }
  TRatCutChain* n = ConnectPoints(graph, pb, pa, eb, ea, &pieceSide, &restSide);
  if (n == nullptr) return false;
  if (RegionOf(pieceSide) == RegionOf(restSide)) {
    // The chain split nothing off (it cannot, from one cycle through the region's inside, but
    // a piece must be a region of its own): take it out again.
    n->RemoveFromTopology(graph);
    graph.Chains().Destroy(n);
    return false;
  }
  return true;
}

}  // namespace

int WalkStrip(TRatGraph& graph, const TChainPosition& a0, const TChainPosition& b0, double limit,
              const TChainPosition* start, bool* reachedStart, TChainPosition* end, std::vector<TRatContour*>* sink,
              TStripPieces* pieces, double widestGap) {
  if (reachedStart != nullptr) *reachedStart = false;
  TChainPosition a = a0, b = b0;
  TRatContour* region = RegionOf(a);
  TRatPoint aTail, aHead, bTail, bHead;
  if (region == nullptr || !Ends(a, aTail, aHead) || !Ends(b, bTail, bHead)) return kStripNothingCut;
  TRatPoint pa = aHead, pb = bTail;  // the current points
  const TFill* fillA = FillAcross(a, start);
  const TFill* fillB = FillAcross(b, start);
  double lengthA = 0, lengthB = 0, widest = widestGap;
  bool strip = false;
  int result = kStripNothingCut;

  auto record = [&](TRatContour* piece) {
    if (pieces != nullptr)
      pieces->Append({piece, fillA, fillB, lengthA, lengthB, widest});
    else if (sink != nullptr)
      sink->push_back(piece);
  };
  auto noteStart = [&]() {
    if (start != nullptr && reachedStart != nullptr && (a == *start || b == *start)) *reachedStart = true;
  };
  // The sides meet where B's segment ends at the vertex A's segment starts from, or where both
  // reach the same segment (a flat end): the rest of the walked region is the last piece.
  auto touch = [&]() { return a == b || Same(bHead, aTail); };
  auto meet = [&]() {
    lengthA += Distance(pa, aTail);
    lengthB += Distance(pb, bHead);
    record(region);
    return kStripMet;
  };

  noteStart();
  if (touch()) return meet();
  // Every step moves at least one side on by a segment, so a walk that neither meets nor stops
  // goes round two separate boundaries (a ring narrower than the limit): cap it.
  const std::size_t cap = 4 * SegmentCount(region) + 16;
  for (std::size_t step = 0; step < cap; ++step) {
    const int bFacing = a.SideOf(Ref(bHead)), aFacing = b.SideOf(Ref(aTail));
    if (bFacing >= 0 || aFacing >= 0) break;  // the segments no longer face each other
    TChainPosition aPrevious, bNext;
    const bool canA = a.Previous(nullptr, nullptr, &aPrevious), canB = b.Next(nullptr, nullptr, &bNext);

    // Candidates, the first of equals kept: both sides on, A alone, B alone.
    int choice = 1;
    double gap = Distance(aTail, bHead);
    TRatPoint onB, onA;
    TRational tB, tA;
    tB = FootParameter(aTail, bTail, bHead);
    if (TRational::Compare(tB, One()) < 0) {
      onB = tB.Signum() <= 0 ? bTail : PointOn(bTail, bHead, tB);
      const double d = Distance(aTail, onB);
      if (d < gap) {
        choice = 2;
        gap = d;
      }
    }
    tA = FootParameter(bHead, aTail, aHead);
    if (tA.Signum() > 0) {
      onA = TRational::Compare(tA, One()) >= 0 ? aHead : PointOn(aTail, aHead, tA);
      const double d = Distance(bHead, onA);
      if (d < gap) {
        choice = 3;
        gap = d;
      }
    }
    // The walk goes on while the gap is at most the limit (a gap that is no number stops it).
    if (!(gap <= limit)) break;
    if ((choice != 3 && !canA) || (choice != 2 && !canB)) break;  // an open boundary ends here
    widest = std::max(widest, gap);

    if (choice == 1 || choice == 2) {
      lengthA += Distance(pa, aTail);
      pa = aTail;
      a = aPrevious;
    }
    if (choice == 1 || choice == 3) {
      lengthB += Distance(pb, bHead);
      pb = bHead;
      b = bNext;
    }
    // The side that stays moves its current point to the foot, never back.
    if (choice == 2 && TRational::Compare(tB, FootParameter(pb, bTail, bHead)) > 0) {
      lengthB += Distance(pb, onB);
      pb = onB;
    }
    if (choice == 3 && TRational::Compare(tA, FootParameter(pa, aTail, aHead)) < 0) {
      lengthA += Distance(pa, onA);
      pa = onA;
    }
    if (!Ends(a, aTail, aHead) || !Ends(b, bTail, bHead)) return result;
    strip = widest < lengthA && widest < lengthB;
    noteStart();
    if (touch()) return meet();

    const TFill* nowA = FillAcross(a, start);
    const TFill* nowB = FillAcross(b, start);
    if (nowA == fillA && nowB == fillB) continue;
    if (pieces != nullptr && strip) {
      // The neighbour changes: cut the piece walked so far off here.
      TChainPosition pieceSide, restSide;
      if (!CloseStrip(graph, region, a, pa, b, pb, pieceSide, restSide)) return result;
      record(RegionOf(pieceSide));
      result = kStripCut;
      if (end != nullptr) *end = restSide;
      widest = Distance(pb, pa);
      lengthA = lengthB = 0;
      strip = false;
      if (!restSide.Previous(nullptr, nullptr, &a) || !restSide.Next(nullptr, nullptr, &b)) return result;
      region = RegionOf(restSide);
      if (region == nullptr || !Ends(a, aTail, aHead) || !Ends(b, bTail, bHead)) return result;
      pa = aHead;
      pb = bTail;
    }
    fillA = FillAcross(a, start);
    fillB = FillAcross(b, start);
  }

  // The limit is reached or the sides turn apart: a strip walked so far is the last piece.
  if (!strip) return result;
  TChainPosition pieceSide, restSide;
  if (!CloseStrip(graph, region, a, pa, b, pb, pieceSide, restSide)) return result;
  record(RegionOf(pieceSide));
  if (end != nullptr) *end = restSide;
  return kStripCut;
}

void AssignStripFills(TRatGraph& graph, const TStripPieces& pieces, std::vector<TPieceFill>* deferred,
                      std::vector<TRatCutChain*>* freed) {
  double alongA = 0, alongB = 0;
  for (std::int32_t i = 0; i < pieces.GetCount(); ++i) {
    alongA += pieces[i].lengthA;
    alongB += pieces[i].lengthB;
  }
  const bool takeB = alongA < alongB;
  for (std::int32_t i = 0; i < pieces.GetCount(); ++i) {
    const TStripPiece& p = pieces[i];
    if (p.region == nullptr) continue;
    const TFill* own = p.region->fill;
    const TFill* f = takeB ? p.fillB : p.fillA;
    if (f == nullptr || f == own) f = takeB ? p.fillA : p.fillB;
    if (f == nullptr || f == own) continue;
    if (deferred != nullptr)
      deferred->push_back({p.region, f, p.widestGap});
    else
      MergeRegionIntoFill(graph, p.region, f, p.widestGap, freed);
  }
}

bool CutStrip(TRatGraph& graph, const TChainPosition& s, const TChainPosition& t, double limit,
              std::vector<TRatContour*>& stack, std::vector<TPieceFill>* deferred, std::vector<TRatCutChain*>* freed,
              double widestGap) {
  TChainPosition a;
  if (!s.Previous(nullptr, nullptr, &a)) return false;
  TStripPieces pieces;
  TChainPosition end;
  const int r = WalkStrip(graph, a, t, limit, nullptr, nullptr, &end, nullptr, &pieces, widestGap);
  if (r == kStripNothingCut) return false;
  if (r == kStripCut)
    if (TRatContour* rest = RegionOf(end)) stack.push_back(rest);
  AssignStripFills(graph, pieces, deferred, freed);
  return true;
}

bool CutConvexStrip(TRatGraph& graph, TRatContour* contour, double limit, std::vector<TRatContour*>& stack,
                    std::vector<TPieceFill>* deferred, std::vector<TRatCutChain*>* freed) {
  TExactPoint v[8];
  TChainPosition at[8];
  if (!ExtremeVertices(contour, v, at)) return false;
  // Extremes: 0 top-right, 1 top-left, 2 left-top, 3 left-bottom, 4 bottom-left, 5 bottom-right,
  // 6 right-bottom, 7 right-top, in the order of the boundary walk. A cut from i to j starts
  // where the boundary runs from extreme i to extreme j.
  bool tried = false;
  auto cut = [&](int i, int j, double gap) {
    // A walk that cut nothing may still have split a chain: read the positions again.
    if (tried && !ExtremeVertices(contour, v, at)) return false;
    tried = true;
    return CutStrip(graph, at[i], at[j], limit, stack, deferred, freed, gap);
  };
  const double w = v[6].XDouble() - v[2].XDouble(), h = v[0].YDouble() - v[4].YDouble();
  if (w < h) {
    if (limit > w && (cut(0, 1, w) || cut(4, 5, w))) return true;
  } else if (limit > h && (cut(2, 3, h) || cut(6, 7, h))) {
    return true;
  }
  // The corners of the box: the pair of opposite corners whose extremes lie closer together.
  const double e = VertexDistance(v[1], v[2]), f = VertexDistance(v[3], v[4]);
  const double g = VertexDistance(v[5], v[6]), hh = VertexDistance(v[7], v[0]);
  if (hh + f > g + e) {
    if (limit > e && cut(1, 2, e)) return true;
    return limit > g && cut(5, 6, g);
  }
  if (limit > hh && cut(7, 0, hh)) return true;
  return limit > f && cut(3, 4, f);
}

}  // namespace GeoMapper
