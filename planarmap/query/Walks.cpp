/*
 * Turns a built map into flat sequences: tree walks hand out regions, fills and fill entries one
 * at a time, side walks become segment lists or contour engine calls, and boundaries or regions go
 * into box trees for spatial queries. The side walks rest on the same move, from a chain side to
 * its next side, and stop after a count taken from the number of chains, so a damaged link cannot
 * make them endless. Segment lists merge edges that run straight on, whereas the engine writers
 * here keep them apart. The box trees hold bare pointers into the map, so the map must stay alive
 * and unedited while they are queried.
 */
#include "query/Walks.h"

#include "build/Fill.h"
#include "build/Graph.h"
#include "query/Regions.h"

#include <ADT/HashTable.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

namespace GeoMapper::Query {

namespace {

// The root is accepted by identity, whatever its orientation. Other nodes count as regions when
// they are outer contours; hole nodes are still walked through, because the regions inside them
// hang below.
bool IsRegionNode(const TIntContour* k, const TIntContour* root) { return k == root || k->IsOuter(); }

// Pre-order successor of k below root (null at the end).
const TIntContour* PreOrderNext(const TIntContour* k, const TIntContour* root) {
  // Children come first, then the next sibling, then the nearest ancestor's next sibling. The
  // climb stops at root before looking at root's own siblings, so a walk begun at an inner node
  // never leaves its subtree. For a root with the children A and B, where A has the child C, the
  // order is root, A, C, B.
  if (k->firstChild != nullptr) return k->firstChild;
  while (k != root) {
    if (k->nextSibling != nullptr) return k->nextSibling;
    k = k->parent;
    if (k == nullptr) return nullptr;
  }
  return nullptr;
}

// Describes the whole side as one step with the chain's own segment id. Side 1 travels the way the
// chain is stored, so it keeps the forward flag; the other side travels against it, so the flag is
// inverted.
TSegmentStep StepOf(const TChainSide& s) {
  TSegmentStep st;
  st.from = s.From();
  st.to = s.To();
  st.id = static_cast<std::uint32_t>(s.chain->segmentId);
  st.sameDirection = s.side == 1 ? s.chain->segmentForward : !s.chain->segmentForward;
  return st;
}

// An integer vertex converts exactly and any other is rounded. The result depends on the vertex
// alone, so two edges that share an exact vertex also share the written point and leave no gap.
ADT::TIntPoint IntOf(const TExactPoint& p) { return p.IsInteger() ? p.ToIntPoint() : p.Rounded(); }

// The edges of side s in travel order, each with the id and direction of its own input
// segment (a chain of one edge, or of none, is one step from its first vertex to its last).
std::vector<TSegmentStep> EdgeSteps(const TChainSide& s) {
  const int e = s.chain->EdgeCount();
  if (e <= 1) return {StepOf(s)};
  std::vector<TSegmentStep> steps;
  steps.reserve(static_cast<std::size_t>(e));
  for (int k = 0; k < e; ++k) {
    // Edges are numbered along side 1, so the other side counts down. With three edges, side 1
    // visits 0, 1, 2 and side 0 visits 2, 1, 0.
    const TBoundaryStep b{s.chain, s.side, s.side == 1 ? k : e - 1 - k};
    const TRatCutChain::TEdgeInfo info = b.Info();
    TSegmentStep st;
    st.from = IntOf(b.Tail());
    st.to = IntOf(b.Head());
    st.id = static_cast<std::uint32_t>(info.id);
    st.sameDirection = s.side == 1 ? info.forward : !info.forward;
    steps.push_back(st);
  }
  return steps;
}

// Appends side s edge by edge, each merged into the last step when the edge before it (the
// previous side's last one for the first edge) runs straight on into it.
void AppendSide(std::vector<TSegmentStep>& steps, const TChainSide* prev, const TChainSide& s) {
  const int e = s.chain->EdgeCount();
  if (e <= 1) {
    // Merging moves just the end point of the last step; its start, id and direction stay those of
    // the first edge in the straight stretch. Without a previous side, or with no step yet, a new
    // step is started.
    if (prev != nullptr && !steps.empty() && prev->chain->ContinuesStraight(prev->side, *s.chain, s.side)) {
      steps.back().to = s.To();
      return;
    }
    steps.push_back(StepOf(s));
    return;
  }
  TBoundaryStep b = TBoundaryStep::AtSideStart(s.chain, s.side);
  for (int k = 0; k < e; ++k) {
    // The first edge is tested against the previous side, later ones against the edge before them
    // on this side. That edge has index k - 1 on side 1 and e - k on side 0: with e = 3 and k = 1
    // the current edge on side 0 is 1 and the one before it is 2.
    const bool straight = k == 0 ? prev != nullptr && prev->chain->ContinuesStraight(prev->side, *s.chain, s.side)
                                 : TBoundaryStep{s.chain, s.side, s.side == 1 ? k - 1 : e - k}.ContinuesInto(b);
    const ADT::TIntPoint to = IntOf(b.Head());
    if (straight && !steps.empty()) {
      steps.back().to = to;
    } else {
      const TRatCutChain::TEdgeInfo info = b.Info();
      TSegmentStep st;
      st.from = IntOf(b.Tail());
      st.to = to;
      st.id = static_cast<std::uint32_t>(info.id);
      st.sameDirection = s.side == 1 ? info.forward : !info.forward;
      steps.push_back(st);
    }
    // Moves to the edge for k + 1, which on side 0 is e - 1 - (k + 1). After the last edge the
    // index lies outside the chain (e or -1), but the loop ends before that step is used.
    b = {s.chain, s.side, s.side == 1 ? k + 1 : e - 2 - k};
  }
}

// A chain has two sides, so a walk that takes each side once stays below twice the chain count;
// the extra 4 is slack. Three chains give 10, and a chain without an owner counts as a graph of
// one chain and gives 6.
std::int64_t StepLimit(const TChainSide& s) {
  return 2 * std::int64_t{s.chain->owner != nullptr ? s.chain->owner->Count() : 1} + 4;
}

// Sides of a closed outline from a start that is a corner, given the step to the next side.
template <class Step>
std::vector<TSegmentStep> SegmentsOfRing(const TChainSide& start, Step next) {
  // The sides are collected first because the place to begin can be judged only with the whole
  // ring known. Starting in the middle of a straight stretch would split that stretch into two
  // steps, one at each end of the list.
  std::vector<TChainSide> sides;
  const std::int64_t limit = StepLimit(start);
  TChainSide s = start;
  do {
    sides.push_back(s);
    s = next(s);
  } while (s.chain != nullptr && !(s == start) && static_cast<std::int64_t>(sides.size()) <= limit);
  // Begin at a corner: a side that its predecessor in the ring does not run straight into.
  std::size_t first = 0;
  for (std::size_t i = 0; i < sides.size(); ++i) {
    // Adding the size before subtracting 1 keeps the unsigned index from wrapping at i = 0, whose
    // predecessor is the last side. If no side starts at a corner, first stays 0 and the ring
    // begins at the given start.
    const TChainSide& p = sides[(i + sides.size() - 1) % sides.size()];
    if (!p.chain->ContinuesStraight(p.side, *sides[i].chain, sides[i].side)) {
      first = i;
      break;
    }
  }
  std::vector<TSegmentStep> steps;
  // Goes once round the ring from the corner: with four sides and first = 2 the order is 2, 3, 0,
  // 1. The first side gets no predecessor, so it opens a new step.
  for (std::size_t n = 0; n < sides.size(); ++n) {
    const std::size_t i = (first + n) % sides.size();
    const TChainSide* prev = n == 0 ? nullptr : &sides[(i + sides.size() - 1) % sides.size()];
    AppendSide(steps, prev, sides[i]);
  }
  return steps;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Iterators

TRegionIterator::TRegionIterator(const TIntGraph& graph, bool includeRoot, const TRegionSelector* selector)
    : fRoot(graph.Root()), fSelector(selector), fIncludeRoot(includeRoot) {}

// A graph that has no map yet gives a null root, and Next then returns false at once.
TRegionIterator::TRegionIterator(const TGraph& graph, bool includeRoot, const TRegionSelector* selector)
    : fRoot(graph.Map() != nullptr ? graph.Map()->Root() : nullptr), fSelector(selector), fIncludeRoot(includeRoot) {}

// Advances before testing, so a rejected node is left behind on the next pass; its children are
// still visited, since the selector filters nodes and not subtrees. The caller's region is written
// only on success. Once the end is reached fDone keeps later calls false instead of restarting at
// the root.
bool TRegionIterator::Next(TRegion& region) {
  while (!fDone && fRoot != nullptr) {
    if (!fStarted) {
      fStarted = true;
      fAt = fRoot;
    } else {
      fAt = PreOrderNext(fAt, fRoot);
    }
    if (fAt == nullptr) break;
    if (!IsRegionNode(fAt, fRoot) || (fAt == fRoot && !fIncludeRoot)) continue;
    const TRegion r(fAt);
    if (fSelector != nullptr && !fSelector->Select(r)) continue;
    region = r;
    return true;
  }
  fDone = true;
  return false;
}

TFillIterator::TFillIterator(const TGraph& graph) : TFillIterator(graph.FillPool()) {}

// Keeps a pointer to the pool's own list, not a copy, so the pool must outlive the iterator. A
// null pool leaves the list null and the iteration empty.
TFillIterator::TFillIterator(TFillPool* pool) {
  if (pool != nullptr) fList = &pool->FillList();
}

// Skips null slots and fills whose use count has fallen to zero, which may still stand in the
// pool's list.
bool TFillIterator::Next(const TFill*& fill) {
  while (fList != nullptr && fAt < fList->size()) {
    const TFill* f = (*fList)[fAt++];
    if (f != nullptr && f->useCount > 0) {
      fill = f;
      return true;
    }
  }
  return false;
}

TElementIterator::TElementIterator(const TFill* fill, bool forward) {
  // Backwards the walk starts at the last entry. A null or empty fill gives -1, which Begin turns
  // into an empty walk.
  Begin(fill, forward, forward ? 0 : (fill != nullptr ? fill->ElementCount() - 1 : -1));
}
TElementIterator::TElementIterator(const TFill* fill, bool forward, std::int32_t start) { Begin(fill, forward, start); }
TElementIterator::TElementIterator(const TIntContour* node, bool forward)
    : TElementIterator(node != nullptr ? node->RegionFill() : nullptr, forward) {}
TElementIterator::TElementIterator(const TIntContour* node, bool forward, std::int32_t start)
    : TElementIterator(node != nullptr ? node->RegionFill() : nullptr, forward, start) {}

// Clamps the start and works out how many entries remain, so Next needs to test the count alone.
// With 5 entries, a start of 7 gives nothing forwards, but backwards it becomes 4 with 5 entries
// to come. A negative start means 0 forwards and nothing backwards. A backward start of 2 yields
// 2, 1, 0.
void TElementIterator::Begin(const TFill* fill, bool forward, std::int32_t start) {
  fFill = fill;
  fForward = forward;
  const std::int32_t n = fill != nullptr ? fill->ElementCount() : 0;
  if (forward) {
    if (start < 0) start = 0;
    if (start >= n) start = n;
    fAt = start;
    fCount = n - start;
  } else {
    if (start < 0) {
      fAt = -1;
      fCount = 0;
      return;
    }
    if (start >= n) start = n - 1;
    fAt = start;
    fCount = start + 1;
  }
}

// A positive count implies a fill, because Begin gives a null fill a count of 0; that is why fFill
// is used here without a check.
bool TElementIterator::Next(std::int32_t& index, const Input::TElement** element) {
  if (fCount <= 0) return false;
  index = fAt;
  if (element != nullptr) *element = fFill->GetElement(fAt);
  fAt += fForward ? 1 : -1;
  --fCount;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Segment walks and writers

std::vector<TSegmentStep> SegmentsOfRun(const TChainSide& first, const TChainSide& last) {
  // Unlike a cycle, a run keeps the given start and never merges its last side with its first,
  // even if they happen to be in line.
  std::vector<TSegmentStep> steps;
  if (first.chain == nullptr) return steps;
  const std::int64_t limit = StepLimit(first);
  TChainSide prev{};
  TChainSide s = first;
  for (std::int64_t n = 0; s.chain != nullptr && n <= limit; ++n) {
    AppendSide(steps, n == 0 ? nullptr : &prev, s);
    // The test comes after the side is appended, so last is included and a run whose first side
    // equals its last gives that one side.
    if (s == last) break;
    prev = s;
    s = s.Next();
  }
  return steps;
}

// The ring walk takes the way to the next side as a parameter; here it is the plain next link,
// which follows one contour.
std::vector<TSegmentStep> SegmentsOfCycle(const TChainSide& start) {
  if (start.chain == nullptr) return {};
  return SegmentsOfRing(start, [](const TChainSide& s) { return s.Next(); });
}

namespace {

// The sides from first to last following the next links (each side once; a broken link or more
// sides than the graph has chains ends the run).
std::vector<TChainSide> SidesOfRun(const TChainSide& first, const TChainSide& last) {
  std::vector<TChainSide> sides;
  const std::int64_t limit = StepLimit(first);
  TChainSide s = first;
  for (std::int64_t n = 0; s.chain != nullptr && n <= limit; ++n) {
    sides.push_back(s);
    if (s == last) break;
    s = s.Next();
  }
  return sides;
}

// Every edge of the sides in travel order, each with its own input segment's id and direction.
void WriteEdges(const std::vector<TChainSide>& sides, ADT::TVectorContourEngine& engine, bool withStart, bool open) {
  // Start and MoveTo wait for the first edge, so an empty list of sides writes nothing. With
  // withStart false the segments continue a contour the caller has already begun, and open is not
  // used.
  bool started = false;
  for (const TChainSide& s : sides) {
    for (const TSegmentStep& st : EdgeSteps(s)) {
      if (!started) {
        started = true;
        if (withStart) {
          engine.Start(open);
          engine.MoveTo(st.from);
        }
      }
      engine.SegmentId(st.id, st.sameDirection);
      engine.LineTo(st.to);
    }
  }
}

}  // namespace

// Start, segments and end can be asked for separately, so several boundaries can be joined into
// one engine contour: withStart on the first, withEnd on the last. An invalid boundary writes no
// segments, but withEnd still sends EndOpen. For sides A, B, C the backward order is the twins of
// C, B, A.
void WriteBoundary(const TBoundary& boundary, ADT::TVectorContourEngine& engine, bool forward, bool withStart,
                   bool withEnd, bool /*exact*/) {
  if (boundary.IsValid()) {
    // Backwards the run is walked on its other sides, from the far end (within a run every
    // vertex joins two chains, so the twins follow each other by their next links too).
    const std::vector<TChainSide> sides = forward ? SidesOfRun(boundary.First(), boundary.Last())
                                                  : SidesOfRun(boundary.Last().Twin(), boundary.First().Twin());
    WriteEdges(sides, engine, withStart, !boundary.IsClosed());
  }
  if (withEnd) {
    if (boundary.IsValid() && boundary.IsClosed()) {
      engine.EndClose();
    } else {
      engine.EndOpen();
    }
  }
}

void TBoundary::Write(ADT::TVectorContourEngine& engine, bool forward, bool withStart, bool withEnd, bool exact) const {
  WriteBoundary(*this, engine, forward, withStart, withEnd, exact);
}

// Writes whatever contours the iterator yields, without the test for a parent that TRegion::Write
// makes.
void OutputRegion(const TRegion& region, ADT::TVectorContourEngine& engine, bool exact) {
  TRegion::TContourIterator it(region);
  TRegion::TContour contour;
  while (it.Next(contour)) contour.Write(engine, exact);
}

// The walker is owned here and may be null, in which case there are no segments. EndClose lies
// outside that branch, so it is sent even when Start was not, and an engine must accept it alone.
void TRegion::TContour::Write(ADT::TVectorContourEngine& engine, bool /*exact*/) const {
  if (std::unique_ptr<TSegmentWalker> walker = NewSegmentWalker()) {
    ADT::TIntPoint from, to;
    std::int32_t id = 0;
    bool same = true;
    for (bool first = true; walker->Next(from, to, id, same); first = false) {
      if (first) {
        engine.Start(false);
        engine.MoveTo(from);
      }
      // The walker's signed id is passed on as unsigned, so a negative id wraps: -1 arrives as
      // 4294967295.
      engine.SegmentId(static_cast<std::uint32_t>(id), same);
      engine.LineTo(to);
    }
  }
  engine.EndClose();
}

void TRegion::Write(ADT::TVectorContourEngine& engine, bool exact) const {
  TContourIterator it(*this);
  TContour contour;
  while (it.Next(contour)) {
    // Skipping contours without a parent keeps the bare EndClose of the universe's root out of the
    // output.
    if (!contour.IsParentless()) contour.Write(engine, exact);
  }
}

void WriteContour(const TIntContour& contour, ADT::TVectorContourEngine& engine, bool exact) {
  TRegion::TContour(&contour).Write(engine, exact);
}

void WriteRegion(const TRegion& region, ADT::TVectorContourEngine& engine, bool exact) { region.Write(engine, exact); }

// The starts can be handed to WriteEnvelopeContour one by one, to write single outlines instead of
// the whole envelope.
std::vector<TChainSide> EnvelopeOutlineStarts(const TEnvelope& envelope) {
  std::vector<TChainSide> starts;
  TEnvelope::TContourIterator it(envelope);
  TEnvelope::TContour contour;
  while (it.Next(contour)) starts.push_back(contour.Start());
  return starts;
}

void WriteEnvelopeContour(const TEnvelope& envelope, const TChainSide& start, ADT::TVectorContourEngine& engine,
                          bool exact) {
  TEnvelope::TContour(envelope, start).Write(engine, exact);
}

void WriteEnvelope(const TEnvelope& envelope, ADT::TVectorContourEngine& engine, bool exact) {
  envelope.Write(engine, exact);
}

// ---------------------------------------------------------------------------------------------
// The outline of a selection

void WriteSelectionBoundary(const TIntGraph& graph, ADT::TVectorContourEngine& engine, const TRegionSelector& selector,
                            bool* universeSelected, bool withIds) {
  // Cleared before anything else, so the caller's variable is defined on every path; below it is
  // only ever set to true or, for a map without chains, assigned once.
  if (universeSelected != nullptr) *universeSelected = false;
  // Chains already passed on their side 1; a visited set of 16 slots to begin with.
  ADT::TPtrHashDict<unsigned char> visited(10, 0);
  // A side counts as selected when the region it faces is; a chain lies on the outline when
  // exactly one of its two sides is selected.
  const auto selected = [&selector](const TChainSide& s) { return selector.Select(RegionOf(s)); };
  // The next side of the outline: across every chain with the selection on both sides.
  const std::int64_t limit = 2 * std::int64_t{graph.Chains().Count()} + 4;
  const auto step = [&](const TChainSide& s) {
    TChainSide n = s.Next();
    // If the next chain also has the selection on its far side, it is interior to the union, so
    // the walk crosses to the twin and takes that side's next link, turning about the same vertex
    // until an outline chain is found. With two selected squares sharing an edge, the walk reaches
    // the shared edge and goes on along the second square. The limit ends the turning if links are
    // damaged.
    for (std::int64_t i = 0; n.chain != nullptr && selected(n.Twin()) && i < limit; ++i) n = n.Twin().Next();
    return n;
  };
  for (const TIntCutChain* q = graph.Chains().Head(); q != nullptr; q = q->next) {
    const TChainSide s1{q, 1};
    if (!selected(s1)) continue;
    // Asked before the tests that skip a chain, because a chain that starts no outline can still
    // show that the universe is selected.
    if (universeSelected != nullptr && RegionOf(s1).IsUniverse()) *universeSelected = true;
    if (selected(s1.Twin()) || visited.Contains(const_cast<TIntCutChain*>(q))) continue;
    std::vector<TChainSide> sides;
    TChainSide at = s1;
    do {
      sides.push_back(at);
      // Only side 1 can start an outline, so only passages on side 1 are recorded; a chain passed
      // on side 0 needs no entry. The stored value is unused, as presence of the key is the whole
      // answer.
      if (at.side == 1) visited.Insert(const_cast<TIntCutChain*>(at.chain), 0);
      at = step(at);
    } while (at.chain != nullptr && !(at == s1) && static_cast<std::int64_t>(sides.size()) <= limit);
    if (sides.empty()) continue;
    engine.Start(false);
    if (withIds) {
      bool started = false;
      for (const TChainSide& s : sides) {
        for (const TSegmentStep& st : EdgeSteps(s)) {
          if (!started) {
            engine.MoveTo(st.from);
            started = true;
          }
          engine.SegmentId(st.id, st.sameDirection);
          engine.LineTo(st.to);
        }
      }
    } else {
      // Every vertex of every side: each side's vertices up to the next side's first.
      std::vector<ADT::TIntPoint> points;
      // Each side leaves out its last vertex, since the next side begins with it. The sides A to
      // B, B to C and C to A give the points A, B, C, and the LineTo after the loop adds the final
      // A.
      for (const TChainSide& s : sides) s.AppendUpToTo(points);
      engine.MoveTo(points.front());
      for (std::size_t i = 1; i < points.size(); ++i) engine.LineTo(points[i]);
      engine.LineTo(sides.back().To());
    }
    engine.EndClose();
  }
  // Every map with chains has the universe on side 1 of a chain of its outermost boundaries,
  // where the loop asks about it; a map without chains is all universe.
  if (universeSelected != nullptr && graph.Chains().Head() == nullptr)
    *universeSelected = selector.Select(TRegion(graph.Root()));
}

}  // namespace GeoMapper::Query

void GeoMapper::TRatGraph::WriteSelectionBoundary(ADT::TVectorContourEngine& engine,
                                                  const Query::TRegionSelector& selector, bool* universeSelected,
                                                  bool withIds) const {
  Query::WriteSelectionBoundary(*this, engine, selector, universeSelected, withIds);
}

namespace GeoMapper::Query {

// ---------------------------------------------------------------------------------------------
// Box trees

ADT::TIntBox ToTreeBox(const TBox& box) { return {box.minX, box.maxX, box.minY, box.maxY}; }

namespace {

// The builds construct their tree in place: whatever it held goes (a running query is ended),
// and the new tree has its own node allocator.
void Construct(ADT::TBoxTree& tree) {
  // The tree object keeps its address, so references to it remain good, but node pointers and
  // query handles taken earlier do not.
  std::destroy_at(&tree);
  std::construct_at(&tree);
}

// The bounds are inclusive, so boxes that merely touch meet: x ranges 0 to 10 and 10 to 20 share
// 10. An empty box meets nothing.
bool Meets(const TBox& a, const TBox& b) {
  return !a.IsEmpty() && !b.IsEmpty() && a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

// The filter decides whether an item goes in but does not clip it; the stored box is the
// boundary's full one. The const_cast is there because the tree stores untyped mutable pointers,
// and NextChain restores the const.
void InsertBoundaries(ADT::TBoxTree& tree, const TIntGraph& graph, const TBox* filter) {
  TBoundaryIterator it(graph);
  TBoundary b;
  while (it.Next(b)) {
    const TBox box = b.Box();
    if (filter != nullptr && !Meets(box, *filter)) continue;
    tree.Insert(ToTreeBox(box), const_cast<TIntCutChain*>(b.Chain()));
  }
}

void InsertRegions(ADT::TBoxTree& tree, const TIntGraph& graph, const TBox* filter) {
  // The universe is left out, so a query of a built region tree never returns it.
  TRegionIterator it(graph, false);
  TRegion r;
  while (it.Next(r)) {
    const TBox box = r.Box();
    if (filter != nullptr && !Meets(box, *filter)) continue;
    tree.Insert(ToTreeBox(box), const_cast<TIntContour*>(r.Get()));
  }
}

}  // namespace

void BuildBoundaryBoxTree(ADT::TBoxTree& tree, const TIntGraph& graph) {
  Construct(tree);
  InsertBoundaries(tree, graph, nullptr);
  tree.Rebuild();
}

void BuildBoundaryBoxTree(ADT::TBoxTree& tree, const TIntGraph& graph, const TBox& box) {
  Construct(tree);
  InsertBoundaries(tree, graph, &box);
  tree.Rebuild();
}

void BuildBoundaryBoxTree(ADT::TBoxTree& tree, const TRegion& region, bool withHoles) {
  Construct(tree);
  // The region's contours in order: its own (none for the universe), then its holes; each
  // contour's boundaries as its cycle meets their leaders.
  if (const TIntContour* r = region.Get(); r != nullptr) {
    // The holes are the direct children of the region's node; regions inside those holes are not
    // entered. A null region leaves an empty tree.
    std::vector<const TIntContour*> contours;
    if (!region.IsUniverse()) contours.push_back(r);
    if (withHoles) {
      for (const TIntContour* k = r->firstChild; k != nullptr; k = k->nextSibling) contours.push_back(k);
    }
    for (const TIntContour* k : contours) {
      TContourBoundaryIterator it(k);
      TBoundary b;
      while (it.Next(b)) tree.Insert(ToTreeBox(b.Box()), const_cast<TIntCutChain*>(b.Chain()));
    }
  }
  tree.Rebuild();
}

void TRegion::BuildBoundaryBoxTree(ADT::TBoxTree& tree, const TRegion& region, bool withHoles) {
  Query::BuildBoundaryBoxTree(tree, region, withHoles);
}

void EmptyRegionBoxTree(ADT::TBoxTree& tree) { Construct(tree); }

void BuildRegionBoxTree(ADT::TBoxTree& tree, const TIntGraph& graph) {
  Construct(tree);
  InsertRegions(tree, graph, nullptr);
  tree.Rebuild();
}

void BuildRegionBoxTree(ADT::TBoxTree& tree, const TIntGraph& graph, const TBox& box) {
  Construct(tree);
  InsertRegions(tree, graph, &box);
  tree.Rebuild();
}

void InsertRegion(ADT::TBoxTree& tree, const TRegion& region) {
  // Goes into the tree as it stands, without constructing it, so the tree must already have been
  // set up, for example by EmptyRegionBoxTree.
  tree.Insert(ToTreeBox(region.IsNull() ? TBox() : region.Box()), const_cast<TIntContour*>(region.Get()));
}

void InsertRegion(ADT::TBoxTree& tree, const TRegion& region, const TBox& box) {
  const TBox b = region.IsNull() ? TBox() : region.Box();
  if (Meets(b, box)) tree.Insert(ToTreeBox(b), const_cast<TIntContour*>(region.Get()));
}

void CopyBoxTree(ADT::TBoxTree& tree, ADT::TBoxTree& source, const TBox& box) {
  // The hits are read out before the target is made anew, so a tree may be copied onto itself.
  struct THit {
    ADT::TIntBox box;
    void* data;
    std::uint16_t tag;
  };
  // Box, data and tag are copied by value because Construct destroys the nodes they come from. The
  // query is also ended before that, while its tree still exists. An empty box finds nothing and
  // leaves the target empty.
  std::vector<THit> hits;
  if (!box.IsEmpty()) {
    ADT::TBoxTree::THandle h = source.BeginQuery(ToTreeBox(box));
    while (ADT::TBoxTreeNode* n = source.Next(h)) hits.push_back({n->box, n->data, n->tag});
    source.End(h);
  }
  Construct(tree);
  for (const THit& hit : hits) tree.Insert(hit.box, hit.data, hit.tag);
  tree.Rebuild();
}

TBoxQuery::TBoxQuery(ADT::TBoxTree& tree, const TBox& box) : fTree(&tree), fHandle(nullptr) {
  // With an empty box no query is opened; the handle stays null and the Next methods return false.
  if (!box.IsEmpty()) fHandle = tree.BeginQuery(ToTreeBox(box));
}

// May be called repeatedly: the handle is nulled after the first call, so the destructor does
// nothing after an explicit End. The slot behind the handle is tested too, so a query whose slot
// is already null is not ended again.
void TBoxQuery::End() {
  if (fHandle != nullptr && *fHandle != nullptr) fTree->End(fHandle);
  fHandle = nullptr;
}

// The Next methods go through here. Running out of hits ends the query at once instead of waiting
// for the destructor, and later calls return null. The caller's box is written only for a hit.
ADT::TBoxTreeNode* TBoxQuery::NextNode(TBox* box) {
  if (fHandle == nullptr || *fHandle == nullptr) return nullptr;
  ADT::TBoxTreeNode* n = fTree->Next(fHandle);
  if (n == nullptr) {
    End();
    return nullptr;
  }
  if (box != nullptr) *box = TBox{n->box.xmin, n->box.xmax, n->box.ymin, n->box.ymax};
  return n;
}

bool TBoxQuery::NextChain(const TIntCutChain*& chain, TBox* box) {
  ADT::TBoxTreeNode* n = NextNode(box);
  if (n == nullptr) return false;
  // The tree does not record the type of its items, so this cast holds only for trees filled with
  // chains, as NextRegion's does only for trees filled with contours.
  chain = static_cast<const TIntCutChain*>(n->data);
  return true;
}

bool TBoxQuery::NextBoundary(TBoundary& boundary, TBox* box) {
  const TIntCutChain* c = nullptr;
  if (!NextChain(c, box)) return false;
  // Reset first so that nothing of the caller's previous boundary remains when the new chain is
  // set.
  boundary = TBoundary();
  boundary.Set(c);
  return true;
}

bool TBoxQuery::NextRegion(TRegion& region, TBox* box) {
  ADT::TBoxTreeNode* n = NextNode(box);
  if (n == nullptr || n->data == nullptr) return false;
  region = TRegion(static_cast<const TIntContour*>(n->data));
  return true;
}

}  // namespace GeoMapper::Query
