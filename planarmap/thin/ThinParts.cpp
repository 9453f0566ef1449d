#include "thin/ThinParts.h"

#include "build/ActiveList.h"
#include "thin/Measures.h"
#include "thin/NeckSearch.h"
#include "thin/Straight.h"
#include "thin/Strips.h"

#include <ADT/BoxTree.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>

namespace GeoMapper {

namespace {

void Unite(std::int64_t a[4], const std::int64_t b[4]) {
  a[0] = std::min(a[0], b[0]);
  a[1] = std::max(a[1], b[1]);
  a[2] = std::min(a[2], b[2]);
  a[3] = std::max(a[3], b[3]);
}

bool ChainBox(const TRatCutChain& c, std::int64_t out[4]) {
  ADT::TIntBox b;
  if (!c.BoundingBox(b)) return false;
  out[0] = b.xmin;
  out[1] = b.xmax;
  out[2] = b.ymin;
  out[3] = b.ymax;
  return true;
}

bool IsFrame(const TRatCutChain& c) { return c.OriginCode() == 1; }

std::vector<TRatContour*> OuterContours(TRatContour* root) {
  std::vector<TRatContour*> out, stack{root};
  while (!stack.empty()) {
    TRatContour* c = stack.back();
    stack.pop_back();
    if (c == nullptr) continue;
    if (c->IsOuter()) out.push_back(c);
    for (TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) stack.push_back(k);
  }
  return out;
}

bool HasHole(const TRatContour* c) {
  for (const TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling)
    if (k->IsHole()) return true;
  return false;
}

}  // namespace

namespace {
const TFill* NeighbourFill(const TRatContour* region, double u, bool wholeBox) {
  // A closed outer contour, or one not yet given its kind; open contours and holes have none.
  if (region == nullptr || (region->kind != TRatContour::kClosedOuter && region->kind != 0)) return nullptr;
  TFillWeightArray weights;
  std::int64_t box[4] = {INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN};
  bool anyBox = false;
  ForEachRegionSide(region, [&](TRatCutChain* c, int s) {
    std::int64_t cb[4];
    const bool hasBox = ChainBox(*c, cb);
    if (hasBox) {
      Unite(box, cb);
      anyBox = true;
    }
    if (IsFrame(*c)) return;
    const TFill* g = c->Fill(1 - s);
    if (g == nullptr || g == region->fill) return;
    const double x = ChainLength(*c);
    if (!(x > 0)) return;
    for (std::int32_t i = 0; i < weights.GetCount(); ++i) {
      TFillWeight& w = weights[i];
      if (w.fill != g) continue;
      w.weight += x;
      if (hasBox) Unite(w.box, cb);
      return;
    }
    TFillWeight w;
    w.fill = g;
    w.weight = x;
    if (hasBox) std::copy(cb, cb + 4, w.box);
    weights.Append(w);
  });
  if (weights.GetCount() == 0 || !anyBox) return nullptr;
  const TFillWeight* best = &weights[0];
  for (std::int32_t i = 1; i < weights.GetCount(); ++i)
    if (weights[i].weight > best->weight) best = &weights[i];
  if (!wholeBox) return best->fill;
  const auto e = static_cast<std::int64_t>(std::ceil(u));
  if (box[0] + e < best->box[0] || best->box[1] < box[1] - e || box[2] + e < best->box[2] || best->box[3] < box[3] - e)
    return nullptr;
  return best->fill;
}
}  // namespace

const TFill* DominantNeighbourFill(const TRatContour* region, double u) { return NeighbourFill(region, u, true); }

const TFill* LongestNeighbourFill(const TRatContour* region) { return NeighbourFill(region, 0, false); }

namespace {
// Of two opposite runs, neither along the frame: whether the second (p) is chosen over the first
// (l). The input order decides between runs along input paths: the one whose path comes first in
// the overlap order of a sweep slot gives way to the other. A run without a path is taken when it
// is the longer one.
bool ChooseByInput(const Input::TPointChain* l, const Input::TPointChain* p, double totalL, double totalP) {
  bool takeP = false;
  if (l != nullptr) takeP = p == nullptr || TSegment::PrecedesInSlot(l, p);
  if (p == nullptr && totalP > totalL) takeP = true;
  return takeP;
}
}  // namespace

const TFill* ThinPartFill(const TRatContour* region, double u) {
  if (region == nullptr || (region->kind != TRatContour::kClosedOuter && region->kind != 0) ||
      region->firstChild != nullptr)
    return nullptr;
  struct TRun {
    double total = 0;
    const Input::TPointChain* pointChain = nullptr;
    bool special = false;
    TFillWeightArray weights;
    void Add(const TFill* g, double d) {
      for (std::int32_t i = 0; i < weights.GetCount(); ++i)
        if (weights[i].fill == g) {
          weights[i].weight += d;
          return;
        }
      // A new entry's box is empty (xmin 0, xmax -1, ymin 0, ymax -1).
      TFillWeight w;
      w.fill = g;
      w.weight = d;
      w.box[1] = w.box[3] = -1;
      weights.Append(w);
    }
  };
  // At most four runs; a fifth gives none.
  struct TRuns {
    TRun run[4];
    std::size_t count = 0;
    bool empty() const { return count == 0; }
    std::size_t size() const { return count; }
    TRun& back() { return run[count - 1]; }
    TRun& operator[](std::size_t i) { return run[i]; }
    void emplace_back() { ++count; }
    void pop_back() {
      TRun& r = run[--count];
      r.total = 0;
      r.pointChain = nullptr;
      r.special = false;
      r.weights.Clear();
    }
  } runs;
  const TRatCutChain* prev = nullptr;
  int prevSide = 0;
  const TRatCutChain* firstChain = nullptr;
  int firstSide = 0;
  bool tooMany = false;
  // A chain continues the one before when it runs straight on along the same input segment.
  auto continues = [](const TRatCutChain* a, int as, const TRatCutChain* b, int bs) {
    return a != nullptr && b != nullptr && a->ContinuesStraight(as, *b, bs);
  };
  ForEachContourSide(region, [&](TRatCutChain* c, int s) {
    if (tooMany) return;
    if (firstChain == nullptr) {
      firstChain = c;
      firstSide = s;
    }
    const TFill* g = c->Fill(1 - s);
    const double d = ChainLength(*c);
    if (!continues(prev, prevSide, c, s)) {
      if (runs.size() == 4) {
        tooMany = true;
        return;
      }
      runs.emplace_back();
      runs.back().pointChain = c->pointChain;
    }
    TRun& run = runs.back();
    if (IsFrame(*c)) run.special = true;
    run.Add(g, d);
    run.total += d;
    prev = c;
    prevSide = s;
  });
  if (tooMany || runs.empty()) return nullptr;
  if (runs.size() >= 2 && continues(prev, prevSide, firstChain, firstSide)) {
    TRun& last = runs.back();
    runs[0].special = runs[0].special || last.special;
    for (std::int32_t i = 0; i < last.weights.GetCount(); ++i)
      runs[0].Add(last.weights[i].fill, last.weights[i].weight);
    runs[0].total += last.total;
    runs.pop_back();
  }
  const std::size_t n = runs.size();
  std::size_t l = 0, p = 0;
  if (n == 2) {
    p = 1;
  } else if (n == 3) {
    l = runs[1].total > runs[0].total ? 1 : 0;
    const std::size_t o = 1 - l;
    p = runs[2].total > runs[o].total ? 2 : o;
  } else if (n == 4) {
    if (runs[1].total + runs[3].total > runs[0].total + runs[2].total) {
      l = 1;
      p = 3;
    } else {
      l = 0;
      p = 2;
    }
  }
  std::size_t chosen = l;
  if (n >= 2) {
    if (runs[l].special)
      chosen = p;
    else if (runs[p].special)
      chosen = l;
    else
      chosen = ChooseByInput(runs[l].pointChain, runs[p].pointChain, runs[l].total, runs[p].total) ? p : l;
  }
  const TRun& run = runs[chosen];
  if (run.special || run.weights.GetCount() == 0) return nullptr;
  const TFillWeight* best = &run.weights[0];
  for (std::int32_t i = 1; i < run.weights.GetCount(); ++i)
    if (run.weights[i].weight > best->weight) best = &run.weights[i];
  double others = 0;
  for (std::int32_t i = 0; i < run.weights.GetCount(); ++i)
    if (&run.weights[i] != best) others += run.weights[i].weight;
  if (others > u) return nullptr;
  return best->fill;
}

namespace {
void SetGaps(const TRatContour* region, double w) {
  if (!(w >= 0)) return;
  const auto gap = static_cast<std::uint16_t>(std::min(65535.0, std::ceil(w)));
  ForEachRegionSide(region, [&](TRatCutChain* c, int s) { c->side[s].gap = gap; });
}
}  // namespace

bool MergeRegionIntoFill(TRatGraph& graph, TRatContour* region, const TFill* f, double w,
                         std::vector<TRatCutChain*>* freed) {
  if (region == nullptr) return false;
  region->fill = f;
  // The root's own boundary is the frame round the map: of the root only the holes are walked.
  auto walk = [&](const std::function<void(TRatCutChain*, int)>& visit) {
    if (region != graph.Root()) {
      ForEachRegionSide(region, visit);
      return;
    }
    for (const TRatContour* h = region->firstChild; h != nullptr; h = h->nextSibling)
      if (h->IsHole()) ForEachContourSide(h, visit);
  };
  if (w >= 0) {
    const auto gap = static_cast<std::uint16_t>(std::min(65535.0, std::ceil(w)));
    walk([&](TRatCutChain* c, int s) { c->side[s].gap = gap; });
  }
  ADT::TDynArray<TRatCutChain*> chains(16);
  walk([&](TRatCutChain* c, int s) {
    if (c->Fill(1 - s) != f) return;
    // A chain with the region on both sides is collected from side 1.
    if (s == 0 && c->HoldsContour(1) && c->Contour(1) != nullptr && c->Contour(1)->RegionContour() == region) return;
    chains.Append(c);
  });
  for (std::int32_t i = 0; i < chains.GetCount(); ++i) {
    TRatCutChain* const c = chains[i];
    // A side that keeps a fill of its own (not its region's) may still differ from f: removing
    // that chain would join two fills, so it stays.
    if (c->Fill(0) != c->Fill(1)) continue;
    c->RemoveFromTopology(graph);
    if (freed != nullptr) {
      c->Unlink();
      freed->push_back(c);
    } else {
      graph.Chains().Destroy(c);
    }
  }
  return chains.GetCount() != 0;
}

// ---------------------------------------------------------------------------------------------
// Necks

namespace {

struct TSegmentRef {
  TRatCutChain* chain;
  int side;
  TExactPoint a, b;
};

std::vector<TSegmentRef> PieceSegments(const TRatContour* piece) {
  std::vector<TSegmentRef> out;
  std::vector<TExactPoint> v;
  ForEachRegionSide(piece, [&](TRatCutChain* c, int s) {
    SideVertices(*c, s, v);
    for (std::size_t i = 0; i + 1 < v.size(); ++i) out.push_back({c, s, v[i], v[i + 1]});
  });
  return out;
}

bool SamePoint(const ADT::TRatPoint& a, const ADT::TRatPoint& b) { return CompareYX(a, b) == 0; }

// The nearest point of segment a-b to v, exactly when a, b and v are integer points (the
// projection's denominator is |b - a|^2 < 2^63); otherwise the nearer end.
TExactPoint Nearest(const TExactPoint& v, const TExactPoint& a, const TExactPoint& b) {
  if (a.IsInteger() && b.IsInteger() && v.IsInteger()) {
    const int128 dx = b.X - a.X, dy = b.Y - a.Y;
    const int128 den = dx * dx + dy * dy;
    const int128 num = (v.X - a.X) * dx + (v.Y - a.Y) * dy;
    if (den == 0 || num <= 0) return a;
    if (num >= den) return b;
    int128 x = a.X * den + num * dx, y = a.Y * den + num * dy, w = den;
    auto gcd = [](int128 p, int128 q) {
      if (p < 0) p = -p;
      if (q < 0) q = -q;
      while (q != 0) {
        const int128 t = p % q;
        p = q;
        q = t;
      }
      return p;
    };
    const int128 g = gcd(gcd(x, y), w);
    if (g > 1) {
      x /= g;
      y /= g;
      w /= g;
    }
    return {x, y, static_cast<std::int64_t>(w)};
  }
  return VertexDistance(v, a) <= VertexDistance(v, b) ? a : b;
}

}  // namespace

bool FindNeckAtCorners(const TRatContour* piece, double u, int mode, const std::vector<TNeck>& rejected, TNeck& out,
                       bool integerOnly) {
  TNeckPositions found;
  if (!FindNeck(piece, u, found, mode, rejected, integerOnly)) return false;
  out.a = found.firstPoint;
  out.b = found.secondPoint;
  return true;
}

namespace {

bool PositionEnds(const TChainPosition& p, TExactPoint& tail, TExactPoint& head) {
  TVertexValue t, h;
  if (!p.TailVertex(&t) || !p.HeadVertex(&h)) return false;
  try {
    tail = ToExact(t.ToRatPoint());
    head = ToExact(h.ToRatPoint());
  } catch (const Input::TRangeException&) {
    return false;
  }
  return true;
}

}  // namespace

bool IsBoundaryPathLong(const TChainPosition& p1, const TExactPoint* x1, const TChainPosition& p2,
                        const TExactPoint* x2, double l) {
  TExactPoint tail, head;
  if (!PositionEnds(p1, tail, head)) return l <= 0;
  if (p1 == p2) {
    const double e = x1 != nullptr ? VertexDistance(tail, *x1) : 0;
    const double f = x2 != nullptr ? VertexDistance(tail, *x2) : 0;
    if (e <= f) return l <= f - e;
  }
  double acc = VertexDistance(x1 != nullptr ? *x1 : tail, head);
  TChainPosition cur = p1;
  // A boundary cycle is finite: the walk stops where it comes back to p1 at the latest; the
  // step cap only guards a damaged link structure.
  for (std::size_t steps = 0; steps < (std::size_t{1} << 32); ++steps) {
    TVertexValue t, h;
    TChainPosition next;
    if (!cur.Next(&t, &h, &next) || next == cur) return l <= acc;
    cur = next;
    if (!PositionEnds(cur, tail, head)) return l <= acc;
    // Reaching p2 compares what was covered up to its point (its tail vertex: nothing more),
    // the first segment's length included.
    if (cur == p2) return l <= acc + (x2 != nullptr ? VertexDistance(tail, *x2) : 0);
    if (cur == p1) return l <= acc;  // round the cycle without meeting p2
    acc += VertexDistance(tail, head);
    if (l <= acc) return true;
  }
  return l <= acc;
}

bool HasLongPathsBothWays(const TChainPosition& p1, const TExactPoint* x1, const TChainPosition& p2,
                          const TExactPoint* x2, double d, int mode) {
  if (mode == 1) return true;
  return IsBoundaryPathLong(p1, x1, p2, x2, 20 * d) == IsBoundaryPathLong(p2, x2, p1, x1, 20 * d);
}

bool FindNeck(const TRatContour* piece, double u, const std::vector<TNeck>& rejected, TNeck& out, bool integerOnly) {
  if (piece == nullptr || !(u > 0) || !std::isfinite(u)) return false;
  const std::vector<TSegmentRef> segs = PieceSegments(piece);
  struct TCandidate {
    double d;
    std::size_t vi, si;
    TExactPoint v, x;
  };
  std::vector<TCandidate> cands;
  // The segments near each vertex come from a box tree of the segments' boxes (a segment whose
  // box lies farther than u from the vertex cannot hold a point closer than u).
  auto clamp = [](double x) { return static_cast<std::int32_t>(std::clamp(x, -2147483648.0, 2147483647.0)); };
  ADT::TBoxTree tree;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const TSegmentRef& s = segs[i];
    const ADT::TIntBox b{clamp(std::floor(std::min(s.a.XDouble(), s.b.XDouble())) - 1),
                         clamp(std::ceil(std::max(s.a.XDouble(), s.b.XDouble())) + 1),
                         clamp(std::floor(std::min(s.a.YDouble(), s.b.YDouble())) - 1),
                         clamp(std::ceil(std::max(s.a.YDouble(), s.b.YDouble())) + 1)};
    tree.Insert(b, reinterpret_cast<void*>(static_cast<std::uintptr_t>(i + 1)));
  }
  tree.Rebuild();
  std::vector<std::size_t> near;
  for (std::size_t vi = 0; vi < segs.size(); ++vi) {
    const TExactPoint& v = segs[vi].a;
    const double vx = v.XDouble(), vy = v.YDouble();
    const ADT::TIntBox q{clamp(std::floor(vx - u) - 1), clamp(std::ceil(vx + u) + 1), clamp(std::floor(vy - u) - 1),
                         clamp(std::ceil(vy + u) + 1)};
    near.clear();
    tree.Begin(q, false);
    while (ADT::TBoxTreeNode* n = tree.Next()) near.push_back(reinterpret_cast<std::uintptr_t>(n->data) - 1);
    tree.End();
    std::sort(near.begin(), near.end());
    for (const std::size_t si : near) {
      const TSegmentRef& s = segs[si];
      if (s.a == v || s.b == v) continue;
      // A quick reject on the boxes before the exact projection.
      if (vx < std::min(s.a.XDouble(), s.b.XDouble()) - u || vx > std::max(s.a.XDouble(), s.b.XDouble()) + u ||
          vy < std::min(s.a.YDouble(), s.b.YDouble()) - u || vy > std::max(s.a.YDouble(), s.b.YDouble()) + u)
        continue;
      const TExactPoint x = Nearest(v, s.a, s.b);
      const double d = VertexDistance(v, x);
      if (d < u && !(x == v) && (!integerOnly || x.IsInteger())) cands.push_back({d, vi, si, v, x});
    }
  }
  std::sort(cands.begin(), cands.end(), [](const TCandidate& p, const TCandidate& q) {
    if (p.d != q.d) return p.d < q.d;
    return p.vi != q.vi ? p.vi < q.vi : p.si < q.si;
  });
  for (const TCandidate& c : cands) {
    const ADT::TRatPoint a = c.v.ToRatPoint(), b = c.x.ToRatPoint();
    bool skip = false;
    for (const TNeck& r : rejected)
      if ((SamePoint(r.a, a) && SamePoint(r.b, b)) || (SamePoint(r.a, b) && SamePoint(r.b, a))) skip = true;
    if (skip || !CanConnectStraight(piece, a, b)) continue;
    out.a = a;
    out.b = b;
    return true;
  }
  return false;
}

namespace {

// The boundary segment of the piece a cut from x towards `other` starts at: the segment x lies
// strictly inside, or the segment leaving vertex x with `other` inside the piece's angle there
// (between the segment arriving at x and the one leaving it).
bool FindCutEnd(const TRatContour* piece, const ADT::TRatPoint& x, const ADT::TRatPoint& other, TCutEnd& out,
                TExactPoint& storage) {
  bool found = false;
  ForEachRegionSide(piece, [&](TRatCutChain* c, int s) {
    if (found) return;
    const int first = FirstVertex(*c), last = LastVertex(*c);
    for (int j = first; !found && j < last; ++j) {
      const TChainPosition pos(c, s == 1 ? j : last - 1 - (j - first), static_cast<std::uint8_t>(s));
      TVertexValue tv, hv;
      if (!pos.TailVertex(&tv) || !pos.HeadVertex(&hv)) continue;
      const ADT::TRatPoint tail = tv.ToRatPoint(), head = hv.ToRatPoint();
      if (SamePoint(tail, x)) {
        TVertexValue bv;
        if (!pos.Previous(&bv, nullptr, nullptr)) continue;
        const ADT::TRatPoint before = bv.ToRatPoint();
        const int turn = Orient(before, tail, head);
        const int o1 = Orient(tail, head, other), o2 = Orient(before, tail, other);
        const bool inside = turn > 0 ? (o1 > 0 && o2 > 0) : !(o1 <= 0 && o2 <= 0);
        if (!inside) continue;
        out.hasPosition = true;
        out.position = pos;
        out.x = nullptr;
        found = true;
      } else if (!SamePoint(head, x) && OnSegment(tail, head, x)) {
        storage = ToExact(x);
        out.hasPosition = true;
        out.position = pos;
        out.x = &storage;
        found = true;
      }
    }
  });
  return found;
}

}  // namespace

bool SplitAtNeck(TRatGraph& graph, TRatContour* piece, const ADT::TRatPoint& a, const ADT::TRatPoint& b,
                 std::vector<TRatContour*>& pieces) {
  if (!CanConnectStraight(piece, a, b)) return false;
  TCutEnd ea, eb;
  TExactPoint xa, xb;
  try {
    if (!FindCutEnd(piece, a, b, ea, xa) || !FindCutEnd(piece, b, a, eb, xb)) return false;
  } catch (const Input::TRangeException&) {
    return false;
  }
  TChainPosition oa, ob;
  TRatCutChain* n = ConnectPoints(graph, a, b, ea, eb, &oa, &ob);
  if (n == nullptr) return false;
  for (int s = 0; s < 2; ++s) {
    TRatContour* c = n->Contour(s);
    if (c != nullptr && !c->IsOuter()) c = c->parent;
    if (c != nullptr && std::find(pieces.begin(), pieces.end(), c) == pieces.end()) pieces.push_back(c);
  }
  return true;
}

namespace {

TRatContour* RegionAt(const TChainPosition& p) {
  if (p.chain == nullptr) return nullptr;
  TRatContour* c = p.chain->Contour(p.direction);
  return c != nullptr ? c->RegionContour() : nullptr;
}

}  // namespace

void AssignNeckFills(TRatGraph& graph, const TStripPieces& one, const TStripPieces& two,
                     std::vector<TPieceFill>* deferred, std::vector<TRatCutChain*>* freed) {
  double l1 = 0, l2 = 0;
  for (std::int32_t i = 0; i < one.GetCount(); ++i) {
    l1 += one[i].lengthA;
    l2 += one[i].lengthB;
  }
  for (std::int32_t i = 0; i < two.GetCount(); ++i) {
    l1 += two[i].lengthB;
    l2 += two[i].lengthA;
  }
  auto give = [&](const TStripPiece& p, bool takeB) {
    if (p.region == nullptr) return;
    const TFill* own = p.region->fill;
    const TFill* f = takeB ? p.fillB : p.fillA;
    if (f == nullptr || f == own) f = takeB ? p.fillA : p.fillB;
    if (f == nullptr || f == own) return;
    if (deferred != nullptr)
      deferred->push_back({p.region, f, p.widestGap});
    else
      MergeRegionIntoFill(graph, p.region, f, p.widestGap, freed);
  };
  const bool shorterOne = l1 < l2;
  for (std::int32_t i = 0; i < one.GetCount(); ++i) give(one[i], shorterOne);
  for (std::int32_t i = 0; i < two.GetCount(); ++i) give(two[i], !shorterOne);
}

namespace {

// The neck cut once both ends have their boundary segments.
bool CutNeckAt(TRatGraph& graph, TRatContour*& piece, const ADT::TRatPoint& a, const ADT::TRatPoint& b, double limit,
               const TCutEnd& ea, const TCutEnd& eb, std::vector<TRatContour*>& stack, std::vector<TRatContour*>* sink,
               std::vector<TPieceFill>* deferred, std::vector<TRatCutChain*>* freed);

}  // namespace

bool CutNeck(TRatGraph& graph, TRatContour*& piece, const ADT::TRatPoint& a, const ADT::TRatPoint& b, double limit,
             std::vector<TRatContour*>& stack, std::vector<TRatContour*>* sink, std::vector<TPieceFill>* deferred,
             std::vector<TRatCutChain*>* freed) {
  if (!CanConnectStraight(piece, a, b)) return false;
  TCutEnd ea, eb;
  TExactPoint xa, xb;
  try {
    if (!FindCutEnd(piece, a, b, ea, xa) || !FindCutEnd(piece, b, a, eb, xb)) return false;
  } catch (const Input::TRangeException&) {
    return false;
  }
  return CutNeckAt(graph, piece, a, b, limit, ea, eb, stack, sink, deferred, freed);
}

bool CutNeck(TRatGraph& graph, TRatContour*& piece, const ADT::TRatPoint& a, const ADT::TRatPoint& b, double limit,
             const TCutEnd& endA, const TCutEnd& endB, std::vector<TRatContour*>& stack,
             std::vector<TRatContour*>* sink, std::vector<TPieceFill>* deferred, std::vector<TRatCutChain*>* freed) {
  // The chain insertion does not test crossings: a neck that leaves the piece is refused here.
  if (!endA.hasPosition || !endB.hasPosition || !CanConnectStraight(piece, a, b)) return false;
  return CutNeckAt(graph, piece, a, b, limit, endA, endB, stack, sink, deferred, freed);
}

namespace {

bool CutNeckAt(TRatGraph& graph, TRatContour*& piece, const ADT::TRatPoint& a, const ADT::TRatPoint& b, double limit,
               const TCutEnd& ea, const TCutEnd& eb, std::vector<TRatContour*>& stack, std::vector<TRatContour*>* sink,
               std::vector<TPieceFill>* deferred, std::vector<TRatCutChain*>* freed) {
  TChainPosition s1, s2;
  TRatCutChain* n = ConnectPoints(graph, a, b, ea, eb, &s1, &s2);
  if (n == nullptr) return false;
  const double neck = Hypot(ADT::TRational::Subtract(ADT::TRational(a.X, a.W), ADT::TRational(b.X, b.W)).ToDouble(),
                            ADT::TRational::Subtract(ADT::TRational(a.Y, a.W), ADT::TRational(b.Y, b.W)).ToDouble());
  TStripPieces one, two;
  TStripPieces* p1 = sink == nullptr ? &one : nullptr;
  TStripPieces* p2 = sink == nullptr ? &two : nullptr;
  // One walk from a side of the neck chain: side A arrives at the chain's tail, side B leaves
  // its head, so the strip walked lies on that side.
  auto walk = [&](const TChainPosition& s, const TChainPosition* start, bool* reached, TChainPosition* end,
                  TStripPieces* pieces) -> int {
    TChainPosition before, after;
    *end = s;
    if (!s.Previous(nullptr, nullptr, &before) || !s.Next(nullptr, nullptr, &after)) return kStripNothingCut;
    TChainPosition e;
    const int r = WalkStrip(graph, before, after, limit, start, reached, &e, sink, pieces, neck);
    if (r != kStripNothingCut) *end = e;
    return r;
  };
  const bool oneRegion = RegionAt(s1) == RegionAt(s2);
  TChainPosition e1, e2;
  int w1 = kStripNothingCut, w2 = kStripNothingCut;
  std::vector<TRatContour*> rest;
  if (oneRegion) {
    // The chain joined two boundaries of one region into one cycle: walk from one side, and
    // from the other unless the first walk came round to it.
    bool reached = false;
    w1 = walk(s1, &s2, &reached, &e1, p1);
    if (w1 != kStripMet) {
      if (reached) {
        rest.push_back(RegionAt(e1));
      } else {
        bool back = false;
        w2 = walk(s2, &e1, &back, &e2, p2);
        if (w2 != kStripMet) rest.push_back(RegionAt(e2));
      }
    }
  } else {
    w1 = walk(s1, nullptr, nullptr, &e1, p1);
    w2 = walk(s2, nullptr, nullptr, &e2, p2);
    if (w1 != kStripMet) rest.push_back(RegionAt(e1));
    if (w2 != kStripMet) rest.push_back(RegionAt(e2));
  }
  if (w1 == kStripNothingCut && w2 == kStripNothingCut) {
    // No strip on either side: the neck chain goes again and the graph is as it was, but for
    // the chains split at the neck's ends (the clean-up joins them). Taking the chain out joins
    // the contours on its sides into one, which need not be the piece's old contour: the piece
    // is found again from the boundary segment that arrives at the neck.
    TChainPosition before;
    const bool known = s1.Previous(nullptr, nullptr, &before) && before.chain != nullptr && before.chain != n;
    n->RemoveFromTopology(graph);
    graph.Chains().Destroy(n);
    if (known)
      if (TRatContour* c = before.chain->Contour(before.direction)) piece = c->RegionContour();
    return false;
  }
  for (TRatContour* r : rest)
    if (r != nullptr && std::find(stack.begin(), stack.end(), r) == stack.end()) stack.push_back(r);
  if (sink == nullptr) AssignNeckFills(graph, one, two, deferred, freed);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The driver

bool RemoveThinParts(TRatGraph& graph, TRatContour* region, const TThinPartOptions& options,
                     std::vector<TRatCutChain*>* freed) {
  const double u = options.tolerance;
  // The universe region (the root, bounded by the frame) is never examined: its holes carry
  // fills, but its area counts only them (negative), so it would pass for a thin part and take
  // a neighbour's fill.
  if (region == nullptr || region->kind != TRatContour::kClosedOuter || (region->flags & 1u) != 0 ||
      OnlyNonFillChains(region) || !(u > 0))
    return false;
  const TFill* own = region->fill;
  const TFill* chosen = nullptr;
  if (options.mode == 1) {
    chosen = ThinPartFill(region, u);
    if (chosen == nullptr) return false;
    if (chosen == own) {
      // The thin parts would keep the region's own fill: the region merges into it with gap
      // width 0 (the chains between it and neighbours of that fill go); no fill changes.
      MergeRegionIntoFill(graph, region, own, 0, freed);
      return false;
    }
  }
  // Thin pieces take their new fill only at the end, so every decision sees the region as it
  // was and no contour on the stack goes away under it; the clean-up then removes the chains.
  std::vector<TPieceFill> merges;
  std::vector<TRatContour*> stack{region};
  std::size_t cuts = 0;
  const std::size_t cutLimit = 64 + 4 * PieceSegments(region).size();
  while (!stack.empty()) {
    TRatContour* p = stack.back();
    stack.pop_back();
    if (p == nullptr || p->kind != TRatContour::kClosedOuter) continue;
    const double area = Area(p);
    bool thin = false;
    if (u * u >= area) {
      thin = true;
    } else if (HasHole(p) || !IsConvex(p)) {
      std::vector<TNeck> rejected;
      TNeck neck;
      // The search at reflex corners gives the neck with its boundary segments, which the cut
      // uses.
      TNeckPositions at;
      auto next = [&](TNeck& found) {
        if (!FindNeck(p, u, at, options.mode, rejected, options.integerOnly)) return false;
        found.a = at.firstPoint;
        found.b = at.secondPoint;
        return true;
      };
      auto cutNeck = [&](std::vector<TRatContour*>* sink) {
        TCutEnd ea, eb;
        ea.hasPosition = eb.hasPosition = true;
        ea.position = at.first;
        eb.position = at.second;
        TExactPoint xb;
        if (at.secondInterior) {
          try {
            xb = ToExact(at.secondPoint);
          } catch (const Input::TRangeException&) {
            return false;
          }
          eb.x = &xb;
        }
        return CutNeck(graph, p, neck.a, neck.b, 1.05 * u, ea, eb, stack, sink, &merges, freed);
      };
      while (cuts < cutLimit && next(neck)) {
        // The neck cut walks the strips on either side; in mode 1 its pieces join the merge list.
        std::vector<TRatContour*> strips;
        if (cutNeck(options.mode == 1 ? &strips : nullptr)) {
          ++cuts;
          for (TRatContour* k : strips) merges.push_back({k, chosen, u});
          break;
        }
        // A neck with no strip on either side cuts nothing: the pair is not offered again.
        rejected.push_back(neck);
      }
    } else {
      // A convex piece: in mode 1 a strip of width up to about u / 2 (L u >= 4A), otherwise up
      // to about u (u >= A / ((L - 2u) / 2)).
      const double l = Perimeter(p);
      thin = 4 * u > l || (options.mode == 1 ? l * u >= 4 * area : u * (l - 2 * u) * 0.5 >= area);
      // Outside mode 1 a thin convex piece is walked as a strip across its box: the pieces cut
      // off it take the fill along their longer side, the rest goes back on the stack.
      // A piece the strip walk cannot cut stays as it is.
      if (thin && options.mode != 1) {
        if (cuts < cutLimit && CutConvexStrip(graph, p, 1.05 * u, stack, &merges, nullptr)) ++cuts;
        continue;
      }
    }
    if (!thin) continue;
    // A thin piece whose neighbours none reaches round its box keeps its fill: no neighbour
    // stands for the area around it.
    const TFill* f = options.mode == 1 ? chosen : DominantNeighbourFill(p, u);
    if (f != nullptr && f != p->fill) merges.push_back({p, f, u});
  }
  for (const TPieceFill& m : merges) {
    m.region->fill = m.fill;
    SetGaps(m.region, m.gap);
  }
  return !merges.empty();
}

namespace {
void RunPasses(TRatGraph& graph, const TThinPartOptions& options, int firstPass) {
  // A thin part may take the fill of a neighbour that is thin itself and goes elsewhere in the
  // same pass; further passes (a few at most) take what such a move leaves behind.
  for (int pass = firstPass; pass < 8; ++pass) {
    bool changed = false;
    for (TRatContour* r : OuterContours(graph.Root()))
      if (r != graph.Root()) changed = RemoveThinParts(graph, r, options, nullptr) || changed;
    graph.Chains().CleanUp(graph);
    if (!changed) break;
  }
}

}  // namespace

void RemoveThinParts(TRatGraph& graph, const TThinPartOptions& options) {
  if (!(options.tolerance > 0) || graph.Root() == nullptr) return;
  RunPasses(graph, options, 0);
}

void TRatGraph::FinishFirstSweep(const Input::TStackStore& /*store*/, const TThinPartOptions& options,
                                 bool changedInSweep) {
  if (fRoot != nullptr && (fRoot->kind == TRatContour::kOpenOuter || fRoot->kind == TRatContour::kOpenHole))
    LinkSides(&fUpper, 1, &fLower, 0, 1, nullptr);
  FinishThinParts(*this, options, changedInSweep);
  Chains().CleanUp(*this);
}

void FinishThinParts(TRatGraph& graph, const TThinPartOptions& options, bool changedInSweep) {
  if (!(options.tolerance > 0) || graph.Root() == nullptr) return;
  // The universe region is offered too; the entry checks leave it alone.
  RemoveThinParts(graph, graph.Root(), options, nullptr);
  graph.Chains().CleanUp(graph);
  if (changedInSweep) RunPasses(graph, options, 1);
}

}  // namespace GeoMapper
