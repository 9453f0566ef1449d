#include "graph/Positions.h"

#include "build/Fill.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <vector>

namespace GeoMapper {

int FirstVertex(const TRatCutChain& chain) { return chain.HasStartCut() ? 0 : 1; }

int LastVertex(const TRatCutChain& chain) {
  const int n = chain.InputPointCount();
  return chain.HasEndCut() ? n + 1 : n;
}

bool ReadVertex(const TRatCutChain& chain, int a, TVertexValue& out) {
  const int n = chain.InputPointCount();
  if (a >= 1 && a <= n) {
    out.isInteger = true;
    out.ip = chain.pointChain->points[chain.first + a - 1];
    return true;
  }
  TExactPoint p;
  if (!chain.Vertex(a, p)) return false;
  out.isInteger = false;
  out.rp = p.ToRatPoint();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Positions

TChainPosition TChainPosition::AtSideStart(const TRatCutChain* c, int side) {
  if (side == 1) return {c, FirstVertex(*c), 1};
  return {c, LastVertex(*c) - 1, 0};
}

bool TChainPosition::IsValid() const {
  return chain != nullptr && FirstVertex(*chain) <= index && index < LastVertex(*chain);
}

bool TChainPosition::TailVertex(TVertexValue* out) const {
  if (!IsValid()) return false;
  if (out == nullptr) return true;
  return ReadVertex(*chain, direction == 1 ? index : index + 1, *out);
}

bool TChainPosition::HeadVertex(TVertexValue* out) const {
  if (!IsValid()) return false;
  if (out == nullptr) return true;
  return ReadVertex(*chain, direction == 1 ? index + 1 : index, *out);
}

namespace {

bool Finish(const TChainPosition& self, const TChainPosition& n, TVertexValue* tail, TVertexValue* head,
            TChainPosition* position) {
  if (n == self) return false;
  TVertexValue t, h;
  if (!n.TailVertex(&t) || !n.HeadVertex(&h)) return false;
  if (tail != nullptr) *tail = std::move(t);
  if (head != nullptr) *head = std::move(h);
  if (position != nullptr) *position = n;
  return true;
}

}  // namespace

bool TChainPosition::Next(TVertexValue* tail, TVertexValue* head, TChainPosition* position) const {
  if (!IsValid()) return false;
  TChainPosition n;
  if (direction == 1 && index + 1 < LastVertex(*chain)) {
    n = {chain, index + 1, 1};
  } else if (direction == 0 && index - 1 >= FirstVertex(*chain)) {
    n = {chain, index - 1, 0};
  } else {
    const TRatCutChain* r = chain->side[direction].next;
    if (r == nullptr) return false;
    const int c = chain->NextSide(direction);
    n = c == 1 ? TChainPosition{r, FirstVertex(*r), 1} : TChainPosition{r, LastVertex(*r) - 1, 0};
  }
  return Finish(*this, n, tail, head, position);
}

bool TChainPosition::Previous(TVertexValue* tail, TVertexValue* head, TChainPosition* position) const {
  if (!IsValid()) return false;
  TChainPosition n;
  if (direction == 1 && index - 1 >= FirstVertex(*chain)) {
    n = {chain, index - 1, 1};
  } else if (direction == 0 && index + 1 < LastVertex(*chain)) {
    n = {chain, index + 1, 0};
  } else {
    const TRatCutChain* r = chain->side[direction].prev;
    if (r == nullptr) return false;
    const int c = chain->PrevSide(direction);
    n = c == 1 ? TChainPosition{r, LastVertex(*r) - 1, 1} : TChainPosition{r, FirstVertex(*r), 0};
  }
  return Finish(*this, n, tail, head, position);
}

bool TChainPosition::SupportSegment(ADT::TIntSegment* segment, const TExactPoint** tailCut,
                                    const TExactPoint** headCut) const {
  if (!IsValid()) return false;
  const TRatCutChain& c = *chain;
  const int n = c.InputPointCount();
  if (n == 0 || c.pointChain == nullptr) return false;
  // p(k) = points[first + k - 1], for k from 0 to n + 1 where the point chain has it.
  auto point = [&](int k, ADT::TIntPoint& out) {
    const int at = c.first + k - 1;
    if (at < 0 || at >= static_cast<int>(c.pointChain->count)) return false;
    out = c.pointChain->points[at];
    return true;
  };
  ADT::TIntPoint a, b;
  if (!point(index, a) || !point(index + 1, b)) return false;
  const int tailVertex = direction == 1 ? index : index + 1;
  const int headVertex = direction == 1 ? index + 1 : index;
  auto cut = [&](int v) -> const TExactPoint* {
    if (v == 0) return &c.start;
    if (v == n + 1) return &c.end;
    return nullptr;
  };
  if (segment != nullptr)
    *segment = direction == 1 ? ADT::TIntSegment::FromPoints(a, b) : ADT::TIntSegment::FromPoints(b, a);
  if (tailCut != nullptr) *tailCut = cut(tailVertex);
  if (headCut != nullptr) *headCut = cut(headVertex);
  return true;
}

bool TChainPosition::ExactSegment(ADT::TRatSegment* out) const {
  TVertexValue t, h;
  if (!TailVertex(&t) || !HeadVertex(&h)) return false;
  if (out != nullptr) *out = ADT::TRatSegment(t.ToRatPoint(), h.ToRatPoint());
  return true;
}

bool TChainPosition::Direction(ADT::TBigInt& dx, ADT::TBigInt& dy) const {
  ADT::TIntSegment s;
  if (SupportSegment(&s, nullptr, nullptr)) {
    dx = ADT::TBigInt::FromInt64(s.dx);
    dy = ADT::TBigInt::FromInt64(s.dy);
    return true;
  }
  ADT::TRatSegment e;
  if (!ExactSegment(&e)) return false;
  const ADT::TRatPoint &p = e.Start(), &q = e.End();
  using B = ADT::TBigInt;
  dx = B::Subtract(B::Multiply(q.X, p.W), B::Multiply(p.X, q.W));
  dy = B::Subtract(B::Multiply(q.Y, p.W), B::Multiply(p.Y, q.W));
  if (p.W.Signum() * q.W.Signum() < 0) {
    dx = dx.Negate();
    dy = dy.Negate();
  }
  B g = B::Gcd(dx, dy);
  if (g.Signum() < 0) g = g.Negate();
  if (g.Signum() != 0 && B::Compare(g, B(1)) != 0) {
    dx = B::Divide(dx, g);
    dy = B::Divide(dy, g);
  }
  return true;
}

int TChainPosition::Intersect(const TChainPosition& other, ADT::TRatPoint* point) const {
  ADT::TIntSegment a, b;
  const TExactPoint *ta = nullptr, *ha = nullptr, *tb = nullptr, *hb = nullptr;
  if (SupportSegment(&a, &ta, &ha) && ta == nullptr && ha == nullptr && other.SupportSegment(&b, &tb, &hb) &&
      tb == nullptr && hb == nullptr)
    return a.IntersectionPoint(b, point);
  ADT::TRatSegment ea, eb;
  if (!ExactSegment(&ea) || !other.ExactSegment(&eb)) return 0;
  return ea.IntersectionPoint(eb, point);
}

bool TChainPosition::Contains(const ADT::TRatPoint& p) const {
  if (!IsValid()) return false;
  ADT::TIntSegment s;
  const TExactPoint *tail = nullptr, *head = nullptr;
  if (SupportSegment(&s, &tail, &head) && tail == nullptr && head == nullptr) return s.Contains(p);
  ADT::TRatSegment e;
  return ExactSegment(&e) && e.Contains(p);
}

int TChainPosition::SideOf(const TVertexRef& p) const {
  if (!IsValid()) return 0;
  ADT::TIntSegment s;
  if (SupportSegment(&s, nullptr, nullptr)) {
    if (p.ip != nullptr) return s.Side(*p.ip);
    if (p.rp != nullptr) return s.Side(*p.rp);
    return 0;
  }
  ADT::TRatSegment e;
  if (!ExactSegment(&e)) return 0;
  if (p.ip != nullptr) return e.Side(*p.ip);
  if (p.rp != nullptr) return e.Side(*p.rp);
  return 0;
}

namespace {

ADT::TRational ParameterOn(const ADT::TIntSegment& s, const TExactPoint& p) {
  ADT::TRational t;
  s.Parameter(p.ToRatPoint(), t);
  return t;
}

}  // namespace

ADT::TRatPoint TChainPosition::PointAt(const ADT::TRational& t) const {
  ADT::TIntSegment s;
  const TExactPoint* tailCut = nullptr;
  const TExactPoint* headCut = nullptr;
  ADT::TRatPoint out;
  if (SupportSegment(&s, &tailCut, &headCut)) {
    if (tailCut != nullptr) {
      const ADT::TRational a = ParameterOn(s, *tailCut);
      const ADT::TRational b =
          headCut != nullptr ? ParameterOn(s, *headCut) : ADT::TRational(ADT::TBigInt(1), ADT::TBigInt(1));
      s.PointAt(ADT::TRational::Interpolate(t, a, b), out);
    } else if (headCut != nullptr) {
      s.PointAt(Rational::Product(t, ParameterOn(s, *headCut)), out);
    } else {
      s.PointAt(t, out);
    }
    return out;
  }
  ADT::TRatSegment e;
  if (ExactSegment(&e)) {
    e.PointAt(t, out);
    return out;
  }
  return ADT::TRatPoint(ADT::TIntPoint{0, 0});
}

ADT::TRational TChainPosition::ParameterOf(const TVertexRef& p) const {
  const ADT::TRatPoint rp = p.ip != nullptr ? ADT::TRatPoint(*p.ip) : p.rp != nullptr ? *p.rp : ADT::TRatPoint();
  ADT::TIntSegment s;
  const TExactPoint* tailCut = nullptr;
  const TExactPoint* headCut = nullptr;
  if (SupportSegment(&s, &tailCut, &headCut)) {
    ADT::TRational u;
    s.Parameter(rp, u);
    if (tailCut != nullptr) {
      const ADT::TRational a = ParameterOn(s, *tailCut);
      const ADT::TRational b =
          headCut != nullptr ? ParameterOn(s, *headCut) : ADT::TRational(ADT::TBigInt(1), ADT::TBigInt(1));
      return ADT::TRational::RelativePosition(u, a, b);
    }
    if (headCut != nullptr) return Rational::Quotient(u, ParameterOn(s, *headCut));
    return u;
  }
  ADT::TRatSegment e;
  if (ExactSegment(&e)) {
    ADT::TRational u;
    e.Parameter(rp, u);
    return u;
  }
  return ADT::TRational(ADT::TBigInt(0), ADT::TBigInt(1));
}

namespace {

struct TRatXY {
  ADT::TRational x, y;
};
TRatXY XY(const ADT::TRatPoint& p) { return {ADT::TRational(p.X, p.W), ADT::TRational(p.Y, p.W)}; }
ADT::TRational Cross(const TRatXY& a, const TRatXY& b) {
  return ADT::TRational::Subtract(ADT::TRational::Multiply(a.x, b.y), ADT::TRational::Multiply(a.y, b.x));
}
TRatXY Diff(const TRatXY& a, const TRatXY& b) {
  return {ADT::TRational::Subtract(a.x, b.x), ADT::TRational::Subtract(a.y, b.y)};
}

// The segment a-b against the line through p along d: t = cross(p - a, d) / cross(b - a, d).
int SegmentMeetsLine(const TRatXY& a, const TRatXY& b, const TRatXY& p, const TRatXY& d, ADT::TRational& t) {
  if (d.x.Signum() == 0 && d.y.Signum() == 0) return 0;
  const ADT::TRational den = Cross(Diff(b, a), d);
  const ADT::TRational num = Cross(Diff(p, a), d);
  if (den.Signum() == 0) return num.Signum() == 0 ? -1 : 0;
  const ADT::TRational u = ADT::TRational::Divide(num, den);
  if (u.Signum() < 0 || ADT::TRational::Compare(u, ADT::TRational(ADT::TBigInt(1), ADT::TBigInt(1))) > 0) return 0;
  t = u;
  return 1;
}

}  // namespace

int TChainPosition::CrossParameter(const ADT::TIntSegment& line, ADT::TRational& t) const {
  if (!IsValid() || (line.dx == 0 && line.dy == 0)) return 0;
  ADT::TIntSegment s;
  const TExactPoint *tailCut = nullptr, *headCut = nullptr;
  if (SupportSegment(&s, &tailCut, &headCut) && tailCut == nullptr && headCut == nullptr) {
    ADT::TRational u;
    const int r = s.LineParameter(line, &u);
    if (r != 1) return r;
    if (u.Signum() < 0 || ADT::TRational::Compare(u, ADT::TRational(ADT::TBigInt(1), ADT::TBigInt(1))) > 0) return 0;
    t = u;
    return 1;
  }
  ADT::TRatSegment e;
  if (!ExactSegment(&e)) return 0;
  const TRatXY p{ADT::TRational(ADT::TBigInt(line.x), ADT::TBigInt(1)),
                 ADT::TRational(ADT::TBigInt(line.y), ADT::TBigInt(1))};
  const TRatXY d{ADT::TRational(ADT::TBigInt(line.dx), ADT::TBigInt(1)),
                 ADT::TRational(ADT::TBigInt(line.dy), ADT::TBigInt(1))};
  return SegmentMeetsLine(XY(e.Start()), XY(e.End()), p, d, t);
}

int TChainPosition::CrossParameter(const ADT::TRatPoint& p, const ADT::TRatPoint& q, ADT::TRational& t) const {
  if (!IsValid()) return 0;
  ADT::TRatSegment e;
  if (!ExactSegment(&e)) return 0;
  const TRatXY a = XY(p);
  return SegmentMeetsLine(XY(e.Start()), XY(e.End()), a, Diff(XY(q), a), t);
}

// ---------------------------------------------------------------------------------------------
// Vertex cursors

void TChainVertexCursor::SetRange(const TRatCutChain* c, bool forwards, std::int32_t from, std::int32_t to) {
  chain = c;
  forward = forwards ? 1 : 0;
  const int n = c->InputPointCount();
  low = 1;
  high = n;
  if (from > to) {  // nothing to visit
    current = 0;
    stop = -1;
    forward = 1;
    return;
  }
  current = forwards ? from : to;
  stop = forwards ? to : from;
}

void TChainVertexCursor::Init(const TRatCutChain* c, bool forwards, bool includeFirst, bool includeLast) {
  if (c == nullptr || c->CutKind() == 0) {
    chain = c;
    low = high = -1;
    current = 0;
    stop = -1;
    forward = 1;
    return;
  }
  const int f = FirstVertex(*c) + (includeFirst ? 0 : 1);
  const int l = LastVertex(*c) - (includeLast ? 0 : 1);
  SetRange(c, forwards, f, l);
}

namespace {

// Sign of y(vertex a) - v, exactly.
int CompareVertexY(const TRatCutChain& c, int a, std::int32_t v) {
  TExactPoint p;
  c.Vertex(a, p);
  const int128 d = p.Y - int128{v} * p.W;  // |Y| <= 2^29 W, so no overflow
  return (d > 0) - (d < 0);
}

// First index in [from, to] whose y satisfies the predicate (to + 1 when none); the vertices
// are in non-decreasing y order.
template <class P>
int FirstWhere(int from, int to, P pred) {
  int lo = from, hi = to + 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (pred(mid))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace

void TChainVertexCursor::InitWindow(const TRatCutChain* c, bool forwards, std::int32_t yMin, std::int32_t yMax,
                                    bool extendBefore, bool extendAfter) {
  if (c == nullptr || LastVertex(*c) < FirstVertex(*c)) {
    Init(c, forwards, true, true);
    return;
  }
  const int f = FirstVertex(*c), l = LastVertex(*c);
  int from, to;
  std::function<int(int, std::int32_t)> cmp;
  if (extendBefore && extendAfter) {
    // Interior vertices only: all input points, integer y compared directly.
    from = f + 1;
    to = l - 1;
    cmp = [c](int a, std::int32_t v) {
      const std::int32_t y = c->pointChain->points[c->first + a - 1].y;
      return (y > v) - (y < v);
    };
  } else {
    from = extendBefore ? f + 1 : f;
    to = extendAfter ? l - 1 : l;
    cmp = [c](int a, std::int32_t v) { return CompareVertexY(*c, a, v); };
  }
  const int runStart = FirstWhere(from, to, [&](int a) { return cmp(a, yMin) >= 0; });
  const int runEnd = FirstWhere(runStart, to, [&](int a) { return cmp(a, yMax) > 0; });  // one past the run
  int visitFrom = runStart, visitTo = runEnd - 1;
  if (extendBefore) visitFrom = std::max(f, runStart - 1);
  if (extendAfter) visitTo = std::min(l, runEnd);
  SetRange(c, forwards, visitFrom, visitTo);
}

bool TChainVertexCursor::Next(TVertexValue* vertex, std::int32_t* vertexIndex) {
  if (chain == nullptr || low < 0) return false;
  if (forward == 1 ? current > stop : current < stop) return false;
  TVertexValue v;
  if (!ReadVertex(*chain, current, v)) return false;
  if (vertex != nullptr) *vertex = std::move(v);
  if (vertexIndex != nullptr) *vertexIndex = current;
  current += forward == 1 ? 1 : -1;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Region prints

void PrintBoundary(const TRatContour* contour, std::ostream& os) {
  if (contour == nullptr || contour->startChain == nullptr) return;
  const TChainPosition start = TChainPosition::AtSideStart(contour->startChain, contour->startSide);
  TVertexValue v;
  if (!start.TailVertex(&v)) return;
  PrintPlotPoint(os, v.Ref()) << '\n';
  TChainPosition p = start;
  // A boundary has at most one segment per chain side and vertex of the chain list; the bound
  // stops a walk over damaged links.
  for (std::int64_t guard = 0; guard < (std::int64_t{1} << 40); ++guard) {
    TVertexValue h;
    if (!p.HeadVertex(&h)) return;
    PrintPlotPoint(os, h.Ref()) << '\n';
    TChainPosition n;
    if (!p.Next(nullptr, nullptr, &n) || n == start) return;
    p = n;
  }
}

void PrintRegion(const TRatContour* contour, std::ostream& os) {
  if (contour == nullptr) return;
  const TRatContour* r = contour->IsOuter() ? contour : contour->parent;
  if (r == nullptr) r = contour;
  os << "Fill: ";
  const TFill* fill = r->RegionFill();
  if (fill != nullptr)
    fill->Print(os);
  else
    os << '\n';
  os << "Contour: " << '\n';
  PrintBoundary(r, os);
  if (r->IsOuter()) {
    for (const TRatContour* h = r->firstChild; h != nullptr; h = h->nextSibling) {
      os << "Hole: " << '\n';
      PrintBoundary(h, os);
    }
  }
  os << '\n';
}

void PrintRegion(const TRatContour* contour) { PrintRegion(contour, std::cout); }

bool OnlyNonFillChains(const TRatContour* region) {
  if (region == nullptr) return true;
  std::vector<const TRatContour*> boundaries{region};
  if (region->IsOuter())
    for (const TRatContour* h = region->firstChild; h != nullptr; h = h->nextSibling) boundaries.push_back(h);
  for (const TRatContour* b : boundaries) {
    if (b->startChain == nullptr) continue;
    const TRatCutChain* c = b->startChain;
    int s = b->startSide;
    for (std::int64_t guard = 0; guard < (std::int64_t{1} << 40); ++guard) {
      if (((c->flags >> 7) & 3u) != 1u) return false;
      const TRatCutChain* n = c->side[s].next;
      if (n == nullptr) break;
      const int ns = c->NextSide(s);
      c = n;
      s = ns;
      if (c == b->startChain && s == b->startSide) break;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Point access along the input path

namespace {

constexpr std::uint32_t kNoRun = 1u << 9;

// Index in the chain's point chain of run position 1 (the first input point, or for a chain
// without input points of its own the upper point of the segment it lies in); false when the
// chain cannot name one.
bool RunBase(const TRatCutChain& c, std::int32_t& base) {
  if (c.pointChain == nullptr || c.pointChain->points == nullptr || c.IsGridChain()) return false;
  if ((c.flags & kNoRun) != 0) {
    if (c.segmentIndex < 0) return false;
    base = c.segmentIndex + 1;
    return true;
  }
  base = c.first;
  return true;
}

// A place on the input path: a point chain, an index in its stored order and the direction of
// travel there (+1 rising stored indices, -1 falling) that the walk from the chain took.
struct TPathPlace {
  const Input::TPointChain* block = nullptr;
  std::int32_t index = 0;
  int step = 1;
};

// Walks from `block` to stored index `index`, which may lie beyond the block's ends: the walk
// goes on into the neighbouring point chain of the contour (in path order, the next one after
// the stored end of a chain stored forwards, the previous one after the end of one stored
// backwards). Neighbours share their end point. A neighbour stored the other way mirrors the
// indices and turns the walk's stored direction. False when a needed link is missing; the
// walk is bounded, each hop taking at least one point off the distance left.
bool WalkTo(const Input::TPointChain* block, std::int32_t index, TPathPlace& out) {
  int step = index < 0 ? -1 : 1;
  for (std::uint32_t hops = 0; hops < (1u << 20); ++hops) {
    const std::int32_t count = block->count;
    if (index >= 0 && index < count) {
      out = {block, index, step};
      return true;
    }
    if (count < 2 || block->points == nullptr) return false;
    step = index >= count ? 1 : -1;
    const std::int32_t excess = step > 0 ? index - (count - 1) : -index;
    // Path order: along it when the stored direction and the walk agree.
    const bool pathForward = (step > 0) == block->StoredForward();
    const Input::TPointChain* next = pathForward ? block->nextAlongContour : block->prevAlongContour;
    if (next == nullptr || next->count < 2 || next->points == nullptr) return false;
    // Entering next at its path end that is shared: its path start when walking forward.
    const int nextStep = pathForward == next->StoredForward() ? 1 : -1;
    const std::int32_t entry = nextStep > 0 ? 0 : next->count - 1;
    index = entry + nextStep * excess;
    block = next;
    step = nextStep;
  }
  return false;
}

// The stored segment of the input path that goes on from segment `lower` (from stored point
// lower to lower + 1) of point chain pc: its point chain, its index there and whether pc's
// rising stored order runs along that point chain's.
bool LocateSegment(const Input::TPointChain* pc, std::int64_t lower64, const Input::TPointChain*& block,
                   std::int32_t& segment, bool& alongStored) {
  if (pc == nullptr || pc->points == nullptr) return false;
  if (lower64 < -(1 << 24) || lower64 > (1 << 24)) return false;
  const std::int32_t lower = static_cast<std::int32_t>(lower64);
  if (lower >= 0 && lower + 1 < pc->count) {
    block = pc;
    segment = lower;
    alongStored = true;
    return true;
  }
  // Beyond the point chain: find the end that lies outside and step back one point toward it
  // within the point chain reached.
  TPathPlace far;
  if (lower + 1 >= pc->count) {
    if (!WalkTo(pc, lower + 1, far)) return false;
    // The walk rises with pc's order: the segment goes from far.index - step to far.index.
    alongStored = far.step > 0;
  } else {
    if (!WalkTo(pc, lower, far)) return false;
    // The walk runs against pc's order: the segment goes from far.index to far.index - step.
    alongStored = far.step < 0;
  }
  const std::int32_t other = far.index - far.step;
  if (other < 0 || other >= far.block->count) return false;
  block = far.block;
  segment = std::min(far.index, other);
  return true;
}

}  // namespace

bool TRatCutChain::StartPoint(TVertexValue& out) const { return HasStartCut() && ReadVertex(*this, 0, out); }

bool TRatCutChain::EndPoint(TVertexValue& out) const {
  return HasEndCut() && ReadVertex(*this, InputPointCount() + 1, out);
}

bool TRatCutChain::FirstPoint(TVertexValue& out) const {
  return CutKind() == 2 && ReadVertex(*this, FirstVertex(*this), out);
}

bool TRatCutChain::LastPoint(TVertexValue& out) const {
  return CutKind() == 2 && ReadVertex(*this, LastVertex(*this), out);
}

int TRatCutChain::PointCount() const { return InputPointCount() + (HasEndCut() ? 1 : 0); }

bool TRatCutChain::GetPoint(int i, ADT::TIntPoint& out) const {
  std::int32_t base = 0;
  if (!RunBase(*this, base)) return false;
  const std::int64_t at = std::int64_t{base} + i - 1;
  if (at < -(1 << 24) || at > (1 << 24)) return false;
  TPathPlace place;
  if (!WalkTo(pointChain, static_cast<std::int32_t>(at), place)) return false;
  out = place.block->points[place.index];
  return true;
}

bool TRatCutChain::GetPointRef(int i, TVertexValue& out) const { return ReadVertex(*this, i, out); }

bool TRatCutChain::GetSegmentVector(int i, bool direction, ADT::TIntSegment& out) const {
  ADT::TIntPoint a, b;
  if (!GetPoint(i, a) || !GetPoint(i + 1, b) || a == b) return false;
  out = direction ? ADT::TIntSegment::FromPoints(a, b) : ADT::TIntSegment::FromPoints(b, a);
  return true;
}

bool PathPoint(const Input::TPointChain* pc, std::int64_t index, ADT::TIntPoint& out) {
  if (pc == nullptr || pc->points == nullptr || index < -(1 << 24) || index > (1 << 24)) return false;
  TPathPlace place;
  if (!WalkTo(pc, static_cast<std::int32_t>(index), place)) return false;
  out = place.block->points[place.index];
  return true;
}

bool PathSegmentId(const Input::TPointChain* pc, std::int64_t segment, bool alongStored, std::uint32_t& id,
                   bool& forward) {
  id = 0;
  forward = true;
  const Input::TPointChain* block = nullptr;
  std::int32_t at = 0;
  bool blockAlong = true;
  if (!LocateSegment(pc, segment, block, at, blockAlong)) return false;
  if (block->ids == nullptr) return false;
  id = static_cast<std::uint32_t>(block->ids[at]);
  // Along the stored order an id runs its own way when its direction bit and the stored
  // direction agree; the travel is mirrored where the walk entered a point chain stored the
  // other way.
  const bool idAlongStored = ((block->flags & 2u) != 0) == block->StoredForward();
  const bool travelAlongStored = alongStored == blockAlong;
  forward = idAlongStored == travelAlongStored;
  return true;
}

bool TRatCutChain::GetSegmentId(int i, bool direction, std::uint32_t& id, bool& forward) const {
  id = 0;
  forward = true;
  std::int32_t base = 0;
  if (IsGridChain()) {
    // A chain of the integer map names the input segment each of its own edges was rounded
    // from (position 0 is its first vertex), and nothing beyond its ends.
    const int j = i - (HasStartCut() ? 0 : 1);
    if (j < 0 || j >= EdgeCount()) return false;
    const TEdgeInfo e = Edge(j);
    if (e.id == 0) return false;
    id = static_cast<std::uint32_t>(e.id);
    forward = direction == e.forward;
    return true;
  }
  if (!RunBase(*this, base)) {
    // A step of the integer map keeps the id of the input segment it was rounded from, without
    // its place in the point chain: its own segment (position 0) is all it can name.
    if ((flags & kNoRun) == 0 || i != 0 || segmentId == 0) return false;
    id = static_cast<std::uint32_t>(segmentId);
    forward = direction == segmentForward;
    return true;
  }
  return PathSegmentId(pointChain, std::int64_t{base} + i - 1, direction, id, forward);
}

bool TRatCutChain::HasOwnStartPoint() const {
  if (!HasStartCut()) return false;
  if (InputPointCount() == 0) return true;
  return !(start == TExactPoint::FromInt(pointChain->points[first]));
}

// ---------------------------------------------------------------------------------------------
// Boundary walk

TBoundaryWalk::TBoundaryWalk(const TRatContour* node) {
  if (node == nullptr || node->startChain == nullptr) return;
  fStart = fAt = {node->startChain, node->startSide};
  const TCutChainList* list = node->startChain->owner;
  fLeft = 2 * std::int64_t{list != nullptr ? list->Count() : 0} + 8;
}

bool TBoundaryWalk::Next(TChainSideRef& out) {
  if (fAt.chain == nullptr || fLeft-- <= 0) return false;
  out = fAt;
  fAt = fAt.chain->PrevOf(fAt.side);
  if (fAt == fStart) fAt = {};
  return true;
}

}  // namespace GeoMapper
