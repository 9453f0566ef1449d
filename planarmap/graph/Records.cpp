#include "graph/Records.h"

#include "graph/Positions.h"

#include <ADT/Exception.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace GeoMapper {

namespace {
constexpr const char* kSource = "planarmap/graph/Records.cpp";
}

TItemPool::TItemPool(std::uint64_t itemBytes, std::uint64_t itemsPerBlock)
    : fPerBlock(itemsPerBlock), fItemWords((itemBytes + 7) / 8), fItemBytes(((itemBytes + 15) / 16) * 16) {
  // Items are 16-byte aligned (exact points hold 128-bit integers); the block's head word is
  // padded to 16 bytes.
  fBlockBytes = fPerBlock * fItemBytes + 16;
}

void* TItemPool::Grow() {
  if (fBlockLimit != 0 && fBlocks.size() >= fBlockLimit) return nullptr;
  char* block = static_cast<char*>(std::aligned_alloc(16, (fBlockBytes + 15) / 16 * 16));
  if (block == nullptr) return nullptr;
  try {
    fBlocks.push_back(block);
  } catch (...) {
    std::free(block);
    return nullptr;
  }
  fTotal += fPerBlock;
  char* items = block + 16;
  for (std::uint64_t i = 0; i < fPerBlock; ++i) {
    void* next = i + 1 < fPerBlock ? items + (i + 1) * fItemBytes : nullptr;
    *reinterpret_cast<void**>(items + i * fItemBytes) = next;
  }
  fFree = items;
  return items;
}

void* TItemPool::Take() {
  fInUse += static_cast<std::int64_t>(fItemBytes);
  if (fFree == nullptr && Grow() == nullptr) {
    fInUse -= static_cast<std::int64_t>(fItemBytes);
    ADT::ThrowOutOfMemory(kSource, __LINE__);
  }
  void* item = fFree;
  fFree = *static_cast<void**>(item);
  return item;
}

void TItemPool::GiveBack(void* item) {
  fInUse -= static_cast<std::int64_t>(fItemBytes);
  *static_cast<void**>(item) = fFree;
  fFree = item;
}

ADT::TRatPoint* TItemPool::NewRatPointFromRationals(const ADT::TRational& x, const ADT::TRational& y) {
  if (fItemBytes < sizeof(ADT::TRatPoint)) ADT::ThrowOutOfMemory(kSource, __LINE__);
  ADT::TRatPoint* p = New<ADT::TRatPoint>();
  ADT::TRatPoint::FromRationals(*p, x, y);
  return p;
}

void TItemPool::ReleaseAll() {
  for (void* b : fBlocks) std::free(b);
  fBlocks.clear();
  fFree = nullptr;
  fTotal = 0;
  fInUse = 0;
}

// ---------------------------------------------------------------------------------------------
// Chains

bool TRatCutChain::IsDegenerate() const {
  const int n = InputPointCount();
  if (n > 1) return false;
  if (n == 1) {
    const TExactPoint q = TExactPoint::FromInt(pointChain->points[first]);
    if (HasStartCut() && !(start == q)) return false;
    if (HasEndCut() && !(end == q)) return false;
    return true;
  }
  // Without input points the chain needs two cut points that differ to have any length.
  return !HasStartCut() || !HasEndCut() || CompareVertices(start, TExactPoint::FromInt(end.Rounded())) == 0;
}

TRatCutChain::TEdgeInfo TRatCutChain::Edge(int j) const {
  const int n = InputPointCount();
  if (IsGridChain() && j > 0 && n > 0) {
    // A chain of the integer map: every edge after the first starts at one of its input points
    // and lies on the input segment that leaves it (exactly, or rounded where it ends at a cut
    // point); its direction is the edge's own.
    const int v = (HasStartCut() ? 0 : 1) + j;
    TExactPoint to;
    if (v > n || !Vertex(v + 1, to)) return {0, segmentForward, {}};
    const int k = first + v - 1;
    const ADT::TIntPoint& a = pointChain->points[k];
    const ADT::TIntPoint b = to.ToIntPoint();
    const std::int32_t id =
        pointChain->ids != nullptr && k + 1 < static_cast<int>(pointChain->count) ? pointChain->ids[k] : 0;
    return {id, segmentForward, {b.x - a.x, b.y - a.y}};
  }
  if (j <= 0 || n == 0 || segmentIndex < 0) return {segmentId, segmentForward, direction};
  // Edge j runs along the point chain's segment first - 1 + j (between two of its points, or
  // from the last input point to the end cut point on the segment after it); without a start
  // cut point vertex 0 is input point first, so edge j runs along segment first + j.
  const int k = first - (HasStartCut() ? 1 : 0) + j;
  if (k < 0 || k + 1 >= static_cast<int>(pointChain->count)) return {0, segmentForward, {}};
  const ADT::TIntPoint& a = pointChain->points[k];
  const ADT::TIntPoint& b = pointChain->points[k + 1];
  return {pointChain->ids != nullptr ? pointChain->ids[k] : 0, segmentForward, {b.x - a.x, b.y - a.y}};
}

bool TRatCutChain::EdgesContinue(const TEdgeInfo& a, int as, const TEdgeInfo& b, int bs) {
  if (a.direction == ADT::TIntPoint{} || b.direction == ADT::TIntPoint{}) return false;
  if (Cross(a.direction, b.direction) != 0) return false;
  // Travel directions: side 1 along the edge's direction, side 0 against it.
  const std::int64_t dot = std::int64_t{a.direction.x} * b.direction.x + std::int64_t{a.direction.y} * b.direction.y;
  const bool same = (dot > 0) == (as == bs);
  if (!same) return false;
  const bool f1 = as == 1 ? a.forward : !a.forward;
  const bool f2 = bs == 1 ? b.forward : !b.forward;
  return a.id == b.id && f1 == f2;
}

bool TRatCutChain::ContinuesStraight(int s, const TRatCutChain& n, int ns) const {
  // Side 1 leaves this chain at its last edge, side 0 at its first; n is entered at its first
  // edge on side 1 and at its last on side 0.
  const int e = EdgeCount();
  const int ne = n.EdgeCount();
  const TEdgeInfo a = Edge(s == 1 ? (e > 0 ? e - 1 : 0) : 0);
  const TEdgeInfo b = n.Edge(ns == 1 ? 0 : (ne > 0 ? ne - 1 : 0));
  return EdgesContinue(a, s, b, ns);
}

TBoundaryStep TBoundaryStep::AtSideStart(const TRatCutChain* c, int s) {
  const int e = c->EdgeCount();
  return {c, s, s == 1 ? 0 : (e > 0 ? e - 1 : 0)};
}

TBoundaryStep TBoundaryStep::Next() const {
  if (side == 1 && edge + 1 < chain->EdgeCount()) return {chain, 1, edge + 1};
  if (side == 0 && edge > 0) return {chain, 0, edge - 1};
  const TRatCutChain* n = chain->side[side].next;
  if (n == nullptr) return {};
  return AtSideStart(n, chain->NextSide(side));
}

TBoundaryStep TBoundaryStep::Previous() const {
  if (side == 1 && edge > 0) return {chain, 1, edge - 1};
  if (side == 0 && edge + 1 < chain->EdgeCount()) return {chain, 0, edge + 1};
  const TRatCutChain* p = chain->side[side].prev;
  if (p == nullptr) return {};
  const int ps = chain->PrevSide(side);
  const int e = p->EdgeCount();
  return {p, ps, ps == 1 ? (e > 0 ? e - 1 : 0) : 0};
}

namespace {

// Vertex v (0-based over the vertices the chain has) of a chain; a chain of no edge gives its
// start and end fields.
TExactPoint NthVertex(const TRatCutChain& c, int v, bool head) {
  TExactPoint p;
  if (c.EdgeCount() > 0 && c.Vertex((c.HasStartCut() ? 0 : 1) + v, p)) return p;
  return head ? c.end : c.start;
}

}  // namespace

TExactPoint TBoundaryStep::Tail() const { return NthVertex(*chain, side == 1 ? edge : edge + 1, side == 0); }
TExactPoint TBoundaryStep::Head() const { return NthVertex(*chain, side == 1 ? edge + 1 : edge, side == 1); }

bool TRatCutChain::ExtendThroughInputPoint() {
  if (pointChain == nullptr || segmentIndex < 0) return false;
  const int n = InputPointCount();
  const int k = LastSegmentIndex() + 1;  // the input point at the top of the chain's segment
  if (k + 1 >= static_cast<int>(pointChain->count) || k > 32767) return false;
  // Open again (out of the box tree while open): the end cut point is set when it closes.
  if (CutKind() == 2) BoxChanged();
  if (n == 0) {
    first = static_cast<std::int16_t>(k);
    flags &= ~(1u << 9);
  }
  last = static_cast<std::int16_t>(k);
  SetCutKind(1);
  end = TExactPoint{};
  return true;
}

const TFill* TRatCutChain::Fill(int s) const {
  if (!HoldsContour(s)) return static_cast<const TFill*>(side[s].slot);
  const TRatContour* c = static_cast<const TRatContour*>(side[s].slot);
  return c != nullptr ? c->RegionFill() : nullptr;
}

void TRatCutChain::SetContourAlongCycle(TRatCutChain* chain, int s, TRatContour* contour) {
  TRatCutChain* c = chain;
  int cs = s;
  do {
    c->SetContour(cs, contour);
    TRatCutChain* n = c->side[cs].next;
    const int ns = c->NextSide(cs);
    c = n;
    cs = ns;
  } while (c != nullptr && !(c == chain && cs == s));
}

bool TRatCutChain::IsOnClosedCycle(const TRatCutChain* chain, int s) {
  const TRatCutChain* c = chain;
  int cs = s;
  // A cycle has at most two visits per chain; the bound guards against a broken ring.
  for (std::uint64_t guard = 0;; ++guard) {
    const TRatCutChain* n = c->side[cs].next;
    const int ns = c->NextSide(cs);
    if (n == nullptr) return false;
    if (n == chain && ns == s) return true;
    c = n;
    cs = ns;
    if (guard > (1ull << 40)) return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Contours

void TRatContour::InsertChild(TRatContour* child) {
  child->parent = this;
  child->prevSibling = nullptr;
  child->nextSibling = firstChild;
  if (firstChild != nullptr) firstChild->prevSibling = child;
  firstChild = child;
}

void TRatContour::Detach() {
  if (prevSibling != nullptr) prevSibling->nextSibling = nextSibling;
  if (nextSibling != nullptr) nextSibling->prevSibling = prevSibling;
  if (parent != nullptr && parent->firstChild == this) parent->firstChild = nextSibling;
  parent = nextSibling = prevSibling = nullptr;
}

TRatContour* TRatContour::Init(TRatContour* c, TRatCutChain* chain, int side, int request, TRatContour* parent,
                               bool explicitOwner) {
  c->startChain = chain;
  c->startSide = static_cast<std::uint8_t>(side);
  c->flags = static_cast<std::uint8_t>((c->flags & ~7u) | (explicitOwner ? 1u : 0u));
  c->ownerGraph = nullptr;  // the graph sets it on its root
  const bool closed = chain != nullptr && chain->side[side].prev != nullptr;
  if (request == -1) {
    if (parent != nullptr && parent->IsHole()) parent = parent->parent;
    c->kind = closed ? kClosedHole : kOpenHole;
    c->parent = c->nextSibling = c->prevSibling = c->firstChild = nullptr;
    if (parent != nullptr) parent->InsertChild(c);
  } else if (request == 1) {
    if (parent != nullptr && parent->IsOuter()) parent = parent->parent;
    c->kind = closed ? kClosedOuter : kOpenOuter;
    c->parent = c->nextSibling = c->prevSibling = c->firstChild = nullptr;
    c->fill = nullptr;
    if (parent != nullptr) parent->InsertChild(c);
  }
  return c;
}

TRatGraph* TRatContour::OwnerGraph(const TRatContour* contour) {
  const TRatContour* c = contour;
  while (c != nullptr && (c->flags & 1u) == 0 && c->parent != nullptr) c = c->parent;
  return c != nullptr ? c->ownerGraph : nullptr;
}

void TRatContour::AdoptChildren(TRatContour* p, TRatContour* q) {
  TRatContour* c = q->firstChild;
  if (c == nullptr) return;
  TRatContour* lastChild = c;
  for (TRatContour* k = c; k != nullptr; k = k->nextSibling) {
    k->parent = p;
    lastChild = k;
  }
  lastChild->nextSibling = p->firstChild;
  if (p->firstChild != nullptr) p->firstChild->prevSibling = lastChild;
  p->firstChild = c;
  q->firstChild = nullptr;
}

namespace {
void MoveChildrenToParentOf(TRatContour* target, TRatContour* q) {
  if (target->parent != nullptr) {
    TRatContour::AdoptChildren(target->parent, q);
  } else {
    for (TRatContour* k = q->firstChild; k != nullptr;) {
      TRatContour* n = k->nextSibling;
      k->parent = k->nextSibling = k->prevSibling = nullptr;
      k = n;
    }
    q->firstChild = nullptr;
  }
}

// P takes Q's place: P's children go to Q's parent, both are detached, P takes Q's children
// and becomes the first child of Q's former parent.
void TakePlace(TRatContour* p, TRatContour* q, std::uint8_t kind, bool takeFill) {
  TRatContour* qParent = q->parent;
  if (qParent != nullptr) {
    TRatContour::AdoptChildren(qParent, p);
  } else {
    MoveChildrenToParentOf(q, p);
  }
  p->Detach();
  q->Detach();
  p->kind = kind;
  if (takeFill) p->fill = q->fill;
  TRatContour::AdoptChildren(p, q);
  if (qParent != nullptr) qParent->InsertChild(p);
}
}  // namespace

void TRatContour::MergeOuter(TRatContour* p, TRatContour* q) {
  if (p->IsHole() && q->IsOuter()) {
    TakePlace(p, q, kOpenOuter, true);
  } else if (p->IsHole() && q->IsHole()) {
    AdoptChildren(p, q);
    q->Detach();
  } else if (p->IsOuter() && q->IsOuter()) {
    p->kind = kClosedOuter;
  } else {
    MoveChildrenToParentOf(p, q);
    q->Detach();
  }
}

void TRatContour::MergeHole(TRatContour* p, TRatContour* q) {
  if (p->IsHole() && q->IsHole()) {
    p->kind = kClosedHole;
  } else if (p->IsHole() && q->IsOuter()) {
    MoveChildrenToParentOf(p, q);
    q->Detach();
  } else if (p->IsOuter() && q->IsHole()) {
    TakePlace(p, q, kOpenHole, false);
  } else {
    AdoptChildren(p, q);
    q->Detach();
  }
}

void TRatContour::GatherIslands() {
  std::vector<TRatContour*> list;
  list.reserve(16);
  list.push_back(this);
  for (std::size_t i = 0; i < list.size(); ++i) {
    TRatContour* k = list[i];
    TRatCutChain* c = k->startChain;
    int s = k->startSide;
    while (c != nullptr) {
      TRatContour* q = c->Contour(1 - s);
      if (q != nullptr) {
        TRatContour* e = q->IsHole() ? q : ((q->flags & 1u) != 0 ? nullptr : q->parent);
        if (e != this && q != this) {
          bool seen = false;
          for (TRatContour* l : list) seen = seen || l == q;
          if (!seen) {
            list.push_back(q);
            q->Detach();
            InsertChild(q);
          }
        }
      }
      TRatCutChain* n = c->side[s].next;
      const int ns = c->NextSide(s);
      c = n;
      s = ns;
      if (c == k->startChain && s == k->startSide) break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Chain list and graph

TRatCutChain* TCutChainList::NewChain() {
  TRatCutChain* c = fPool.New<TRatCutChain>();
  if (fBoxes != nullptr) fBoxPending.push_back(c);
  c->owner = this;
  c->next = fHead;
  if (fHead != nullptr) fHead->prev = c;
  fHead = c;
  ++fCount;
  return c;
}

void TCutChainList::Unlink(TRatCutChain* c) {
  if (c->owner != this) return;
  if (fBoxes != nullptr && c->boxHandle != nullptr) {
    fBoxes->Remove(static_cast<ADT::TBoxTreeNode*>(c->boxHandle));
    c->boxHandle = nullptr;
    ++fCounter;  // churn counts only the tree's own changes
  }
  if (c->prev != nullptr)
    c->prev->next = c->next;
  else
    fHead = c->next;
  if (c->next != nullptr) c->next->prev = c->prev;
  c->owner = nullptr;
  c->prev = c->next = nullptr;
  --fCount;
}

namespace {

// The chain's first and last vertex, when it has two or more.
bool EndVertices(const TRatCutChain& c, TExactPoint& first, TExactPoint& last) {
  return c.VertexCount() >= 2 && c.Vertex(FirstVertex(c), first) && c.Vertex(LastVertex(c), last);
}

}  // namespace

void TCutChainList::SetEdgeSources(const TRatCutChain* c, std::vector<TEdgeSource> sources) {
  TKeptSources kept;
  if (c->owner != this || sources.size() != static_cast<std::size_t>(c->EdgeCount()) ||
      !EndVertices(*c, kept.first, kept.last)) {
    fEdgeSources.erase(c);
    return;
  }
  kept.sources = std::move(sources);
  fEdgeSources[c] = std::move(kept);
}

const std::vector<TEdgeSource>* TCutChainList::EdgeSources(const TRatCutChain* c) const {
  const auto it = fEdgeSources.find(c);
  if (it == fEdgeSources.end()) return nullptr;
  TExactPoint first, last;
  if (it->second.sources.size() != static_cast<std::size_t>(c->EdgeCount()) || !EndVertices(*c, first, last) ||
      !(first == it->second.first) || !(last == it->second.last))
    return nullptr;
  return &it->second.sources;
}

void TCutChainList::Clear() {
  fEdgeSources.clear();
  delete fBoxes;
  fBoxes = nullptr;
  fBoxPending.clear();
  while (fHead != nullptr) Destroy(fHead);
  fPool.ReleaseAll();
}

TRatGraph::TRatGraph(const Input::TStackStore& store, TCutChainList* chains, const TFill* background, std::int32_t kind)
    : fContours(sizeof(TRatContour), 256), fChains(chains), fComparator(kind) {
  if (kind != 1 && kind != 2) {
    fChains.reset();
    throw ADT::TException("planar map: a graph of kind 1 or 2 only");
  }
  const bool handedIn = chains != nullptr;
  if (!fChains) fChains = std::make_unique<TCutChainList>();
  // The two sentinels are finished chains along the whole frame chains, in no list (so in no
  // box tree); the root contour of the universe region stands on the lower one.
  TRatCutChain::InitOnPointChain(&fLower, nullptr, &store.LowerFrame(), 0, 0);
  TRatCutChain::InitOnPointChain(&fUpper, nullptr, &store.UpperFrame(), 0, 0);
  fLower.EndAtInputPoint(store.LowerFrame().count - 1);
  fLower.startValue = 1;
  fUpper.EndAtInputPoint(store.UpperFrame().count - 1);
  fUpper.endValue = 2;
  fRoot = NewContour(&fLower, 0, 1, nullptr, true);
  fRoot->ownerGraph = this;
  fLower.SetContour(0, fRoot);
  LinkSides(&fLower, 0, &fUpper, 1, 1, nullptr);
  fRoot->fill = background;
  // The comparator starts just above a point of the upper frame chain: its second point for
  // the first sweep's map; for a second sweep's map vertex 2 of the upper sentinel, or vertex 3
  // when the chain list was handed in.
  fComparator.Clear();
  const int at = kind == 1 ? 1 : (handedIn ? 2 : 1);
  if (store.UpperFrame().count > at) fComparator.Set(store.UpperFrame().points[at], 1);
}

TRatGraph::~TRatGraph() {
  if (fRoot != nullptr) {
    FreeSubtree(fRoot);
    fContours.Delete(fRoot);
  }
  fChains->Clear();
  fChains.reset();
  fContours.ReleaseAll();
}

void TRatGraph::FreeSubtree(TRatContour* root) {
  // Explicit stack: nesting depth costs heap only.
  std::vector<TRatContour*> stack{root};
  std::vector<TRatContour*> all;
  while (!stack.empty()) {
    TRatContour* c = stack.back();
    stack.pop_back();
    for (TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) {
      stack.push_back(k);
      all.push_back(k);
    }
  }
  for (TRatContour* c : all) fContours.Delete(c);
  root->firstChild = nullptr;
}

void TRatGraph::CloseUniverse() {
  if (fRoot == nullptr || (fRoot->kind != TRatContour::kOpenOuter && fRoot->kind != TRatContour::kOpenHole)) return;
  LinkSides(&fUpper, 1, &fLower, 0, 1, nullptr);
}

std::int32_t TRatContour::CountRegions() const {
  // Explicit stack: nesting depth costs heap only.
  std::int32_t n = 0;
  std::vector<const TRatContour*> stack{this};
  while (!stack.empty()) {
    const TRatContour* c = stack.back();
    stack.pop_back();
    n += c->IsOuter() ? 1 : 0;
    for (const TRatContour* k = c->firstChild; k != nullptr; k = k->nextSibling) stack.push_back(k);
  }
  return n;
}

TRatContour* TRatGraph::NewContour(TRatCutChain* chain, int side, int request, TRatContour* parent,
                                   bool explicitOwner) {
  TRatContour* c = fContours.New<TRatContour>();
  return TRatContour::Init(c, chain, side, request, parent, explicitOwner);
}

TRatContour* TRatGraph::LinkSides(TRatCutChain* a, int sa, TRatCutChain* b, int sb, int request, TRatContour* owner) {
  a->side[sa].next = b;
  a->side[sa].flags = static_cast<std::uint8_t>((a->side[sa].flags & ~1u) | static_cast<unsigned>(sb));
  b->side[sb].prev = a;
  b->side[sb].flags = static_cast<std::uint8_t>((b->side[sb].flags & ~2u) | (static_cast<unsigned>(sa) << 1));
  TRatContour* ca = a->Contour(sa);
  TRatContour* cb = b->Contour(sb);
  if (ca != nullptr) {
    if (cb != nullptr) {
      if (ca == cb) {
        ca->kind = request == 1 ? TRatContour::kClosedOuter : TRatContour::kClosedHole;
      } else {
        TRatCutChain::SetContourAlongCycle(b, sb, ca);
        if (request == 1)
          TRatContour::MergeOuter(ca, cb);
        else
          TRatContour::MergeHole(ca, cb);
        fContours.Delete(cb);
      }
    } else {
      b->SetContour(sb, ca);
    }
  } else if (cb != nullptr) {
    a->SetContour(sa, cb);
    cb->startChain = a;
    cb->startSide = static_cast<std::uint8_t>(sa);
  } else {
    TRatContour* c = NewContour(a, sa, request, owner, false);
    a->SetContour(sa, c);
    b->SetContour(sb, c);
  }
  return a->Contour(sa);
}

}  // namespace GeoMapper
