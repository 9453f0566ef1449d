#include "query/Queries.h"

#include "graph/RegionWalk.h"
#include "query/Boundaries.h"
#include "query/Regions.h"

#include "build/Fill.h"
#include "build/Graph.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace GeoMapper::Query {

namespace {

ADT::TIntPoint IntOf(const TExactPoint& p) { return p.IsInteger() ? p.ToIntPoint() : p.Rounded(); }

std::int64_t Cross3(const ADT::TIntPoint& o, const ADT::TIntPoint& a, const ADT::TIntPoint& b) {
  return (std::int64_t{a.x} - o.x) * (std::int64_t{b.y} - o.y) - (std::int64_t{a.y} - o.y) * (std::int64_t{b.x} - o.x);
}

// sqrt(x^2 + y^2) without squaring: four rounds of the cubically converging iteration on the
// larger and smaller of |x| and |y|, exact to double rounding and free of overflow.
double PythagoreanSum(double x, double y) {
  double a = std::max(std::fabs(x), std::fabs(y)), b = std::min(std::fabs(x), std::fabs(y));
  if (a == 0) return 0;
  for (int k = 0; k < 4; ++k) {
    double r = (b / a) * (b / a);
    r = r / (r + 4);
    a = a + 2 * r * a;
    b = b * r;
  }
  return a;
}

double SegmentSquaredDistance(const ADT::TIntPoint& p, const ADT::TIntPoint& a, const ADT::TIntPoint& b) {
  const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
  const double px = static_cast<double>(p.x) - a.x, py = static_cast<double>(p.y) - a.y;
  const double dd = dx * dx + dy * dy;
  if (dd == 0) return px * px + py * py;
  const double t = (dx * px + dy * py) / dd;
  if (t > 1) {
    const double qx = static_cast<double>(p.x) - b.x, qy = static_cast<double>(p.y) - b.y;
    return qx * qx + qy * qy;
  }
  if (t < 0) return px * px + py * py;
  const double ex = t * dx - px, ey = t * dy - py;
  return ex * ex + ey * ey;
}

const std::uint32_t kLeaderMask = 3u << 5;

// A closed box whose minimum lies above its maximum on either axis holds no point, so nothing
// meets it (the empty box is one of them).
bool HoldsNoPoint(const TBox& box) { return box.minX > box.maxX || box.minY > box.maxY; }

// Of two chains through one vertex on row y, whether c bounds the face right of the vertex
// better than b: chains leaving upwards first, the most clockwise of them; else the chain
// arriving from the right-most direction below.
bool BetterAtVertex(const ADT::TIntPoint& bw, const ADT::TIntPoint& bs, const ADT::TIntPoint& cw,
                    const ADT::TIntPoint& cs, std::int32_t y) {
  const bool bUp = bw.y == y, cUp = cw.y == y;
  if (bUp != cUp) return cUp;
  const ADT::TIntPoint bd{bs.x - bw.x, bs.y - bw.y}, cd{cs.x - cw.x, cs.y - cw.y};
  const std::int64_t cross = std::int64_t{bd.x} * cd.y - std::int64_t{bd.y} * cd.x;
  return bUp ? cross < 0 : cross > 0;
}

}  // namespace

void TBox::Add(const ADT::TIntPoint& p) {
  minX = std::min(minX, p.x);
  maxX = std::max(maxX, p.x);
  minY = std::min(minY, p.y);
  maxY = std::max(maxY, p.y);
}

namespace {

// The chain's first (last) vertex: its start (end) point when present, else its first (last)
// input point.
ADT::TIntPoint EndVertex(const TIntCutChain& c, bool last) {
  TExactPoint p;
  if (c.Vertex(last ? LastVertex(c) : FirstVertex(c), p)) return IntOf(p);
  return IntOf(last ? c.end : c.start);
}

}  // namespace

ADT::TIntPoint TChainSide::From() const { return EndVertex(*chain, side != 1); }
ADT::TIntPoint TChainSide::To() const { return EndVertex(*chain, side == 1); }

void TChainSide::AppendUpToTo(std::vector<ADT::TIntPoint>& points) const {
  const int e = chain->EdgeCount();
  for (int j = 0; j < e; ++j) points.push_back(IntOf(TBoundaryStep{chain, side, side == 1 ? j : e - 1 - j}.Tail()));
  if (e == 0) points.push_back(From());
}

TRegion RegionOf(const TChainSide& s) {
  if (s.chain == nullptr) return TRegion();
  const TIntContour* k = s.chain->Contour(s.side);
  if (k != nullptr && k->IsHole() && (k->flags & 1u) != 0) return TRegion();
  return TRegion(k);
}

std::vector<ADT::TIntPoint> ContourRing(const TIntContour& contour) {
  std::vector<ADT::TIntPoint> ring;
  if (contour.startChain == nullptr) return ring;
  const TChainSide start{contour.startChain, contour.startSide};
  TChainSide s = start;
  do {
    s.AppendUpToTo(ring);
    s = s.Next();
  } while (s.chain != nullptr && !(s == start));
  return ring;
}

std::int32_t TRegion::Depth() const {
  std::int32_t d = 0;
  for (const TIntContour* k = fContour; k != nullptr && (k->flags & 1u) == 0 && k->parent != nullptr; k = k->parent)
    ++d;
  return d;
}

std::int32_t TRegion::ContourCount() const {
  if (fContour == nullptr) return 0;
  std::int32_t n = IsUniverse() ? 0 : 1;
  for (const TIntContour* k = fContour->firstChild; k != nullptr; k = k->nextSibling) ++n;
  return n;
}

std::int32_t TRegion::VertexCount() const {
  std::int64_t n = 0;
  TContourIterator it(*this);
  TContour k;
  while (it.Next(k)) n += k.VertexCount();
  return static_cast<std::int32_t>(std::min<std::int64_t>(n, std::numeric_limits<std::int32_t>::max()));
}

TBox TRegion::Box() const {
  if (fContour == nullptr || IsUniverse()) return TBox();
  return TContour(fContour).Box();
}

bool TRegion::Contains(const ADT::TIntPoint& p) const {
  if (fContour == nullptr) return false;
  if (!IsUniverse() && TContour(fContour).Classify(p) != 1) return false;
  for (const TIntContour* k = fContour->firstChild; k != nullptr; k = k->nextSibling) {
    if (TContour(k).Classify(p) == 1) return false;
  }
  return true;
}

std::int32_t TRegion::FillComponentCount() const {
  const TFill* f = Fill();
  return f != nullptr ? f->ElementCount() : 0;
}

std::int32_t TRegion::FillNumber() const {
  const TFill* f = Fill();
  return f != nullptr ? f->index : -1;
}

std::int32_t TRegion::BoundaryCount() const {
  std::int32_t n = 0;
  TRegionBoundaryIterator it(*this);
  TBoundary b;
  while (it.Next(b)) ++n;
  return n;
}

bool TRegion::MeetsBox(const TBox& box) const {
  if (fContour == nullptr || HoldsNoPoint(box)) return false;
  TRegionBoundaryIterator it(*this);
  TBoundary b;
  while (it.Next(b)) {
    if (b.MeetsBox(box)) return true;
  }
  return Contains({box.minX, box.minY});
}

bool EndsAtTwoChainVertex(const TChainSide& s) {
  const TChainSide n = s.Next();
  if (n.chain == nullptr) return false;
  return n.Twin().Next() == s.Twin();
}

namespace {

std::int64_t SideStepLimit(const TIntCutChain* c) {
  return 2 * std::int64_t{c != nullptr && c->owner != nullptr ? c->owner->Count() : 1} + 4;
}

// From s along next (previous) links to the first side whose chain leads its boundary.
TChainSide ToLeader(TChainSide s, bool forward) {
  const std::int64_t limit = SideStepLimit(s.chain);
  for (std::int64_t n = 0; s.chain != nullptr && n <= limit; ++n) {
    s = forward ? s.Next() : s.Prev();
    if (s.chain == nullptr || IsBoundaryLeader(s.chain)) return s;
  }
  return {};
}

// Whether segment a-b meets the closed box: their boxes overlap and the box's corners do not
// all lie strictly on one side of the segment's line.
bool SegmentMeetsBox(const ADT::TIntPoint& a, const ADT::TIntPoint& b, const TBox& box) {
  if (HoldsNoPoint(box)) return false;
  if (std::max(a.x, b.x) < box.minX || std::min(a.x, b.x) > box.maxX || std::max(a.y, b.y) < box.minY ||
      std::min(a.y, b.y) > box.maxY)
    return false;
  if (a == b) return true;
  int pos = 0, neg = 0;
  for (const ADT::TIntPoint& c : {ADT::TIntPoint{box.minX, box.minY}, ADT::TIntPoint{box.maxX, box.minY},
                                  ADT::TIntPoint{box.maxX, box.maxY}, ADT::TIntPoint{box.minX, box.maxY}}) {
    const std::int64_t o = Cross3(a, b, c);
    if (o > 0) ++pos;
    if (o < 0) ++neg;
  }
  return pos != 4 && neg != 4;
}

}  // namespace

bool TChainSide::StepNext(TChainSide& to) const {
  const TChainSide n = ToLeader(*this, true);
  if (n.chain == nullptr) return false;
  to = n;
  return !(n == *this);
}

bool TChainSide::StepPrevious(TChainSide& to) const {
  const TChainSide n = ToLeader(*this, false);
  if (n.chain == nullptr) return false;
  to = n;
  return !(n == *this);
}

TChainSide TChainSide::Offset(std::int32_t count) const {
  TChainSide at = *this;
  for (std::int32_t k = 0; k < (count < 0 ? -static_cast<std::int64_t>(count) : count); ++k) {
    TChainSide n;
    if (!(count >= 0 ? at.StepNext(n) : at.StepPrevious(n))) break;
    at = n;
  }
  return at;
}

namespace {

// The first and second vertex of a chain (the second may be the end point of a chain with one
// input point); false when the chain has no first vertex.
bool FirstTwoVertices(const TIntCutChain& c, TExactPoint& first, TExactPoint& second, bool& hasSecond) {
  const int a = c.HasStartCut() ? 0 : 1;
  if (!c.Vertex(a, first)) return false;
  hasSecond = c.Vertex(a + 1, second);
  return true;
}

// The order of chain q against the run's candidate (first vertex f, second s) in the leader
// order: -1 when q has a lower first vertex, or the same one and a lower second vertex; 1 when
// it comes after; 0 when both vertices are the same.
int CompareLeaderOrder(const TIntCutChain& q, const TExactPoint& f, const TExactPoint& s, bool hasS) {
  TExactPoint qf, qs;
  bool qHasS = false;
  if (!FirstTwoVertices(q, qf, qs, qHasS)) return 0;
  const int c = CompareVertices(qf, f);
  if (c != 0) return c;
  if (!qHasS || !hasS) return 0;
  return CompareVertices(qs, s);
}

void CacheLeader(const TIntCutChain* chain, bool leader) {
  auto* c = const_cast<TIntCutChain*>(chain);
  c->flags = (c->flags & ~kLeaderMask) | ((leader ? 1u : 2u) << 5);
}

// Chain q of the run comes after the candidate: whatever the candidate's verdict, q has a
// lower chain in its run and leads nothing. The verdict is cached so that q's own test ends
// at once.
void CacheFollower(const TIntCutChain* q) { CacheLeader(q, false); }

}  // namespace

bool IsBoundaryLeader(const TIntCutChain* chain, TChainSide* first, TChainSide* last, bool* closed,
                      std::uint16_t* gapAlong, std::uint16_t* gapOpposite) {
  if (chain == nullptr) return false;
  const std::uint32_t cached = (chain->flags & kLeaderMask) >> 5;
  const bool wantRun =
      first != nullptr || last != nullptr || closed != nullptr || gapAlong != nullptr || gapOpposite != nullptr;
  if (cached == 2 || (cached == 1 && !wantRun)) return cached == 1;
  // The lowest chain met so far (the chain itself to begin with). The whole run is walked even
  // once a lower chain turns up: every chain found above another one is cached as no leader on
  // the way, so each run is walked about once however many of its chains are asked.
  const TIntCutChain* lowest = chain;
  TExactPoint f, s;
  bool hasS = false;
  if (!FirstTwoVertices(*chain, f, s, hasS)) f = s = TExactPoint{};  // outside the built map's facts
  const auto meet = [&](const TIntCutChain* q) {
    const int order = CompareLeaderOrder(*q, f, s, hasS);
    if (order > 0) {
      CacheFollower(q);
    } else if (order < 0) {
      CacheFollower(lowest);
      lowest = q;
      if (!FirstTwoVertices(*q, f, s, hasS)) f = s = TExactPoint{};
    }
  };
  std::uint16_t along = chain->side[1].gap, opposite = chain->side[0].gap;
  // A run holds each chain once; the bound stops a walk over damaged links.
  const std::int64_t limit = SideStepLimit(chain);
  // Forward along side 1 through the vertices where exactly two chains meet.
  const TIntCutChain* p = chain;
  int ps = 1;
  bool loop = false;
  for (std::int64_t n = 0; n <= limit; ++n) {
    const TIntCutChain* q = p->side[ps].next;
    if (q == nullptr || q != p->side[1 - ps].prev || q == p) break;
    const int t = p->NextSide(ps);
    meet(q);
    along = std::max(along, q->side[t].gap);
    opposite = std::max(opposite, q->side[1 - t].gap);
    if (q == chain) {
      loop = true;
      break;
    }
    p = q;
    ps = t;
  }
  const TChainSide end{p, ps};
  // Backward from side 1 of the chain (an open run only).
  const TIntCutChain* q = chain;
  int qs = 1;
  for (std::int64_t n = 0; !loop && n <= limit; ++n) {
    const TIntCutChain* r = q->side[qs].prev;
    if (r == nullptr || r != q->side[1 - qs].next || r == q) break;
    const int u = q->PrevSide(qs);
    meet(r);
    along = std::max(along, r->side[u].gap);
    opposite = std::max(opposite, r->side[1 - u].gap);
    q = r;
    qs = u;
  }
  // The lowest chain leads (and any chain with the same two first vertices, left to its own
  // test); the chain asked about leads when no chain of the run comes before it.
  CacheLeader(lowest, true);
  if (lowest != chain) {
    CacheLeader(chain, false);
    return false;
  }
  if (first != nullptr) *first = loop ? TChainSide{chain, 1} : TChainSide{q, qs};
  if (last != nullptr) *last = end;
  if (closed != nullptr) *closed = loop;
  if (gapAlong != nullptr) *gapAlong = along;
  if (gapOpposite != nullptr) *gapOpposite = opposite;
  return true;
}

TBoundary::TBoundary(const TIntCutChain* chain) { Set(chain); }

bool TBoundary::Set(const TIntCutChain* chain) {
  TChainSide f, l;
  bool closed = false;
  std::uint16_t along = 0, opposite = 0;
  if (!IsBoundaryLeader(chain, &f, &l, &closed, &along, &opposite)) return false;
  fFirst = f;
  fLast = l;
  fLeader = chain;
  fClosed = closed;
  fValid = true;
  fGapAlong = along;
  fGapOpposite = opposite;
  return true;
}

TRegion TBoundary::Region(bool alongWalk) const {
  if (!fValid) return TRegion();
  return RegionOf(alongWalk ? fFirst : fFirst.Twin());
}

std::vector<ADT::TIntPoint> TBoundary::Points() const {
  // The forward vertex walk: it stops at a missing link and within the chain count, so a
  // boundary kept across an edit of its run is read only as far as its links go.
  std::vector<ADT::TIntPoint> pts;
  if (!fValid) return pts;
  TBoundaryPointIterator it(*this, true);
  ADT::TIntPoint p;
  while (it.Next(p)) pts.push_back(p);
  return pts;
}

TBox TBoundary::Box() const {
  TBox b;
  for (const ADT::TIntPoint& p : Points()) b.Add(p);
  return b;
}

ADT::TIntPoint TBoundary::FirstPoint(bool forward) const {
  if (!fValid) return {0, 0};
  // Forward: the first chain walked along its first side; backward: the last chain walked
  // against its last side.
  const TChainSide s = forward ? fFirst : fLast;
  TChainCursor cursor;
  cursor.InitVertices(s.chain, forward ? s.side == 1 : s.side == 0, true, true);
  ADT::TIntPoint p{0, 0};
  if (!cursor.NextVertex(&p, nullptr)) return {0, 0};
  return p;
}

TBox TBoundary::CachedBox(std::unordered_map<const TIntCutChain*, TBox>& cache) const {
  const auto [it, inserted] = cache.try_emplace(Chain());
  if (inserted) it->second = Box();
  return it->second;
}

bool TBoundary::MeetsBox(const TBox& box) const {
  const std::vector<ADT::TIntPoint> pts = Points();
  for (std::size_t i = 1; i < pts.size(); ++i) {
    if (SegmentMeetsBox(pts[i - 1], pts[i], box)) return true;
  }
  return false;
}

bool TBoundary::NextNeighbour(bool atEnd, TBoundary& out, int& side) const {
  if (!fValid || fClosed) return false;
  const TChainSide n = ToLeader(atEnd ? fLast : fFirst.Twin(), true);
  if (n.chain == nullptr || !out.Set(n.chain)) return false;
  side = n.side;
  return true;
}

bool TBoundary::PreviousNeighbour(bool atStart, TBoundary& out, int& side) const {
  if (!fValid || fClosed) return false;
  const TChainSide n = ToLeader(atStart ? fFirst : fLast.Twin(), false);
  if (n.chain == nullptr || !out.Set(n.chain)) return false;
  side = n.side;
  return true;
}

bool TBoundary::NextNeighbour(const TRegion& region, TBoundary& out, int& side) const {
  if (!fValid) return false;
  if (Region(true) == region) return NextNeighbour(true, out, side);
  if (Region(false) == region) return NextNeighbour(false, out, side);
  return false;
}

bool TBoundary::PreviousNeighbour(const TRegion& region, TBoundary& out, int& side) const {
  if (!fValid) return false;
  if (Region(true) == region) return PreviousNeighbour(true, out, side);
  if (Region(false) == region) return PreviousNeighbour(false, out, side);
  return false;
}

TVertexFanIterator::TVertexFanIterator(const TBoundary& boundary, bool atEnd, int turn, std::int32_t skip,
                                       std::int32_t trim)
    : fTurn(turn != 0 ? 1 : 0) {
  if (!boundary.IsValid() || boundary.IsClosed()) return;
  fStart = atEnd ? boundary.Last() : boundary.First().Twin();
  fAt = fStart;
  for (std::int32_t k = 0; k < skip && fAt.chain != nullptr; ++k) {
    fAt = Turn(fAt, fTurn);
    if (fAt == fStart) fAt = {};
  }
  for (std::int32_t k = 0; k < trim && fAt.chain != nullptr; ++k) {
    fStart = Turn(fStart, 1 - fTurn);
    if (fStart.chain == nullptr || fAt == fStart) fAt = {};
  }
}

TChainSide TVertexFanIterator::Turn(const TChainSide& s, int turn) const {
  if (s.chain == nullptr) return {};
  if (turn == 1) {
    const TChainSide n = s.Next();
    return n.chain == nullptr ? TChainSide{} : n.Twin();
  }
  const TChainSide p = s.Twin().Prev();
  return p;
}

bool TVertexFanIterator::Next(TBoundary& boundary, int& side) {
  if (fAt.chain == nullptr) return false;
  const TChainSide at = Turn(fAt, fTurn);
  fAt = at.chain == nullptr || at == fStart ? TChainSide{} : at;
  if (at.chain == nullptr) return false;
  // The side ends at the vertex; its boundary's leader lies back along the run.
  TChainSide s = at;
  const std::int64_t limit = SideStepLimit(s.chain);
  for (std::int64_t n = 0; s.chain != nullptr && !IsBoundaryLeader(s.chain) && n <= limit; ++n) s = s.Prev();
  if (s.chain == nullptr || !boundary.Set(s.chain)) return false;
  side = s.side;
  return true;
}

double TBoundary::Length() const {
  const std::vector<ADT::TIntPoint> pts = Points();
  double len = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    len += PythagoreanSum(static_cast<double>(pts[i].x) - pts[i - 1].x, static_cast<double>(pts[i].y) - pts[i - 1].y);
  }
  return len;
}

double TBoundary::SquaredDistance(const ADT::TIntPoint& p) const {
  const std::vector<ADT::TIntPoint> pts = Points();
  double best = std::numeric_limits<double>::infinity();
  if (pts.empty()) return best;
  const double first = PythagoreanSum(static_cast<double>(p.x) - pts[0].x, static_cast<double>(p.y) - pts[0].y);
  best = first * first;
  for (std::size_t i = 1; i < pts.size(); ++i) best = std::min(best, SegmentSquaredDistance(p, pts[i - 1], pts[i]));
  return best;
}

bool TBoundaryIteratorBase::Next(TChainSide& side) {
  if (!Advance()) return false;
  side = {fCurrent, fCurrentSide};
  return true;
}

bool TBoundaryIteratorBase::Next(const TIntCutChain** chain, int* side) {
  if (!Advance()) return false;
  if (chain != nullptr) *chain = fCurrent;
  if (side != nullptr) *side = fCurrentSide;
  return true;
}

bool TBoundaryIteratorBase::Next(TBoundary& boundary, int* side) {
  // The reported chains lead their runs; one whose verdict no longer holds (the map edited
  // behind the cache) is passed over rather than handed out as the previous boundary.
  while (Advance()) {
    if (!boundary.Set(fCurrent)) continue;
    if (side != nullptr) *side = fCurrentSide;
    return true;
  }
  return false;
}

TBoundaryIterator::TBoundaryIterator(const TGraph& graph, const TFillPairSelector* selector)
    : TBoundaryIterator(graph.IntGraph(), selector) {}

bool TBoundaryIterator::Advance() {
  if (fGraph == nullptr) return false;
  while (fNext != nullptr) {
    const TIntCutChain* c = fNext;
    fNext = c->next;
    if (!IsBoundaryLeader(c)) continue;
    int s = 1;
    if (fSelector != nullptr) {
      const TFill* one = RegionOf({c, 1}).Fill();
      const TFill* zero = RegionOf({c, 0}).Fill();
      if (fSelector->Accepts(one, zero)) {
        s = 1;
      } else if (fSelector->Accepts(zero, one)) {
        s = 0;
      } else {
        continue;
      }
    }
    Report(c, s);
    return true;
  }
  return false;
}

TContourBoundaryIterator::TContourBoundaryIterator(const TIntContour* contour)
    : fWalk(std::make_unique<TContourSideWalk>()) {
  fWalk->Start(contour);
  // A cycle passes each chain side once; the bound stops a walk over damaged links (or an
  // open contour whose cycle closed after all).
  fLimit = contour != nullptr ? SideStepLimit(contour->startChain) : 0;
}

TContourBoundaryIterator::~TContourBoundaryIterator() = default;
TContourBoundaryIterator::TContourBoundaryIterator(TContourBoundaryIterator&&) noexcept = default;
TContourBoundaryIterator& TContourBoundaryIterator::operator=(TContourBoundaryIterator&&) noexcept = default;

bool TContourBoundaryIterator::Advance() {
  const TIntCutChain* c = nullptr;
  int s = 1;
  while (fLimit-- > 0 && fWalk->Step(c, s)) {
    if (IsBoundaryLeader(c)) {
      Report(c, s);
      return true;
    }
  }
  fLimit = 0;
  return false;
}

TRegionBoundaryIterator::TRegionBoundaryIterator(const TRegion& region) : TRegionBoundaryIterator(&region) {}

TRegionBoundaryIterator::TRegionBoundaryIterator(const TRegion* region)
    : fWalk(std::make_unique<TRegionBoundaryWalk>()) {
  const TIntContour* k = region != nullptr ? region->Get() : nullptr;
  fWalk->StartContours(k, false);
  // Every chain side lies on one cycle: the walk meets each once.
  const TIntContour* root = k;
  while (root != nullptr && root->parent != nullptr) root = root->parent;
  const TIntCutChain* any =
      root != nullptr && root->ownerGraph != nullptr ? root->ownerGraph->Chains().Head() : nullptr;
  fLimit = k != nullptr ? SideStepLimit(any != nullptr ? any : k->startChain) : 0;
  if (k != nullptr && any == nullptr && k->startChain == nullptr) fLimit = 0;
}

TRegionBoundaryIterator::~TRegionBoundaryIterator() = default;
TRegionBoundaryIterator::TRegionBoundaryIterator(TRegionBoundaryIterator&&) noexcept = default;
TRegionBoundaryIterator& TRegionBoundaryIterator::operator=(TRegionBoundaryIterator&&) noexcept = default;

bool TRegionBoundaryIterator::Advance() {
  const TIntCutChain* c = nullptr;
  int s = 1;
  while (fLimit-- > 0 && fWalk->Step(c, s)) {
    if (IsBoundaryLeader(c)) {
      Report(c, s);
      return true;
    }
  }
  fLimit = 0;
  return false;
}

TPointLocator::TPointLocator(const TGraph& graph) : fGraph(graph.Map()) {}

TRegion TPointLocator::Locate(const ADT::TIntPoint& p) const {
  const TIntCutChain* best = nullptr;
  int128 bestNum = 0, bestDen = 1;
  std::int64_t bestFloor = -2147483647;
  ADT::TIntPoint bestW{}, bestS{};
  if (fGraph == nullptr) return TRegion();
  for (const TIntCutChain* c = fGraph->Chains().Head(); c != nullptr; c = c->next) {
    // The chain rises in (y, x) order, so it meets p's row in one edge: the first that ends
    // at or above the row and is not a horizontal edge on it.
    const int n = c->InputPointCount();
    TExactPoint v;
    int a = 0;
    while (a <= n + 1 && !c->Vertex(a, v)) ++a;
    if (a > n + 1) continue;
    ADT::TIntPoint w = IntOf(v), s{};
    if (p.y < w.y) continue;
    {
      int z = n + 1;
      while (z > a && !c->Vertex(z, v)) --z;
      if (z == a || IntOf(v).y < p.y) continue;
    }
    bool found = false;
    for (++a; a <= n + 1 && !found; ++a) {
      if (!c->Vertex(a, v)) continue;
      s = IntOf(v);
      if (s.y < p.y || s.y == w.y) {
        w = s;
      } else {
        found = true;
      }
    }
    if (!found) continue;
    if (w.x > p.x && s.x > p.x) continue;
    if (best != nullptr && w.x < bestFloor && s.x < bestFloor) continue;            // cannot reach the best crossing
    const std::int64_t dx = std::int64_t{s.x} - w.x, dy = std::int64_t{s.y} - w.y;  // dy > 0
    const int128 num = int128{w.x} * dy + int128{dx} * (std::int64_t{p.y} - w.y);
    if (!(num < int128{p.x} * dy)) continue;  // not strictly left of p
    if (best != nullptr) {
      const int128 l = bestNum * dy, r = num * bestDen;
      if (l > r) continue;
      // Equal crossings: both chains meet p's row at one vertex V. The face right of V on the
      // row lies between the chain leaving V upwards with the smallest angle and, when none
      // leaves upwards, the chain arriving from below with the largest: that chain decides.
      if (l == r && !BetterAtVertex(bestW, bestS, w, s, p.y)) continue;
    }
    best = c;
    bestW = w;
    bestS = s;
    bestNum = num;
    bestDen = dy;
    int128 q = num / dy;
    if (q * dy > num) --q;
    bestFloor = static_cast<std::int64_t>(q);
  }
  if (best == nullptr) return TRegion(fGraph->Root());
  return RegionOf({best, 0});
}

bool TPointLocator::Nearest(const ADT::TIntPoint& p, TBoundary& boundary, double& squaredDistance) const {
  squaredDistance = std::numeric_limits<double>::infinity();
  boundary = TBoundary();
  if (fGraph == nullptr) return false;
  TRegionBoundaryIterator it(Locate(p));
  TBoundary b;
  bool any = false;
  while (it.Next(b)) {
    const TBox box = b.Box();
    const double ex = p.x < box.minX   ? static_cast<double>(box.minX) - p.x
                      : p.x > box.maxX ? static_cast<double>(p.x) - box.maxX
                                       : 0.0;
    const double ey = p.y < box.minY   ? static_cast<double>(box.minY) - p.y
                      : p.y > box.maxY ? static_cast<double>(p.y) - box.maxY
                                       : 0.0;
    if (any && ex * ex + ey * ey > squaredDistance) continue;
    const double d = b.SquaredDistance(p);
    if (!any || d < squaredDistance) {
      boundary = b;
      squaredDistance = d;
      any = true;
    }
  }
  return any;
}

bool TEnvelope::IsEnvelopeSide(const TChainSide& s) const {
  return fSelector->Select(RegionOf(s)) && !fSelector->Select(RegionOf(s.Twin()));
}

namespace {

// Turns around one vertex pass at most every chain side once; more means the selector's answers
// changed during the walk or the links are broken.
std::int64_t EnvelopeTurnLimit(const TIntGraph& graph) { return 2 * std::int64_t{graph.Chains().Count()} + 2; }

}  // namespace

TChainSide TEnvelope::StepForward(const TChainSide& s) const {
  // Along the cycle to the next side; while the region across that chain is selected too, the
  // chain is inside the envelope: turn onto the face across it, round the vertex reached.
  TChainSide d = s.Next();
  const std::int64_t limit = EnvelopeTurnLimit(*fGraph);
  for (std::int64_t n = 0; d.chain != nullptr && fSelector->Select(RegionOf(d.Twin())); ++n) {
    if (n >= limit) return {};
    d = d.Twin().Next();
  }
  return d;
}

TChainSide TEnvelope::StepBackward(const TChainSide& s) const {
  TChainSide d = s.Prev();
  const std::int64_t limit = EnvelopeTurnLimit(*fGraph);
  for (std::int64_t n = 0; d.chain != nullptr && fSelector->Select(RegionOf(d.Twin())); ++n) {
    if (n >= limit) return {};
    d = d.Twin().Prev();
  }
  return d;
}

bool TEnvelope::StepForward(const TChainSide& from, TChainSide& to) const {
  TChainSide cur = from;
  const std::int64_t limit = EnvelopeTurnLimit(*fGraph);
  for (std::int64_t n = 0;; ++n) {
    cur = StepForward(cur);
    if (cur.chain == nullptr || n > limit) return false;
    if (IsBoundaryLeader(cur.chain)) break;
  }
  to = cur;
  return !(cur == from);
}

bool TEnvelope::StepBackward(const TChainSide& from, TChainSide& to) const {
  TChainSide cur = from;
  const std::int64_t limit = EnvelopeTurnLimit(*fGraph);
  for (std::int64_t n = 0;; ++n) {
    cur = StepBackward(cur);
    if (cur.chain == nullptr || n > limit) return false;
    if (IsBoundaryLeader(cur.chain)) break;
  }
  to = cur;
  return !(cur == from);
}

TRegion TEnvelope::FirstRegion() const {
  TEnvelopeBoundaryIterator it(*this);
  TChainSide s;
  if (!it.Next(s)) return TRegion();
  // The region on the envelope's side of the boundary: the side reported faces the selection.
  return RegionOf(s);
}

TEnvelopeBoundaryIterator::TEnvelopeBoundaryIterator(const TEnvelope& envelope)
    : fEnvelope(envelope), fNext(envelope.Graph().Chains().Head()) {
  // Both are asked; a hint goes before the candidates.
  const TRegionSelector& sel = envelope.Selector();
  const TRegion* hint = sel.HintRegion(envelope, fNext);
  const std::vector<TRegion>* set = sel.CandidateRegions();
  if (hint != nullptr) {
    fRegionMode = true;
    fRegion = TRegionBoundaryIterator(*hint);
  } else if (set != nullptr && !set->empty()) {
    fRegionMode = true;
    fCandidates = set;
    fRegion = TRegionBoundaryIterator((*set)[0]);
  }
}

bool TEnvelopeBoundaryIterator::Advance() {
  if (!fRegionMode) {
    while (fNext != nullptr) {
      const TIntCutChain* c = fNext;
      fNext = c->next;
      if (!IsBoundaryLeader(c)) continue;
      for (int s = 1; s >= 0; --s) {
        if (fEnvelope.IsEnvelopeSide({c, s})) {
          Report(c, s);
          return true;
        }
      }
    }
    return false;
  }
  for (;;) {
    TBoundary b;
    int facing = 1;
    while (fRegion.Next(b, &facing)) {
      const TChainSide s{b.Chain(), facing};
      if (fEnvelope.IsEnvelopeSide(s)) {
        Report(s.chain, s.side);
        return true;
      }
    }
    if (fCandidates == nullptr || ++fCandidate >= fCandidates->size()) {
      fCandidates = nullptr;
      return false;
    }
    fRegion = TRegionBoundaryIterator((*fCandidates)[fCandidate]);
  }
}

bool TEnvelopeBoundaryIterator::Step(const TChainSide& from, TChainSide& to) const {
  return fEnvelope.StepForward(from, to);
}

}  // namespace GeoMapper::Query
