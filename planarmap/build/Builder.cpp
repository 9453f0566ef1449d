#include "build/Builder.h"
#include "build/BuildSegment.h"
#include "build/FirstSweep.h"
#include "round/IntChains.h"
#include "round/IntGraphLink.h"

#include <ADT/Exception.h>

#include <array>
#include <map>
#include <memory>

namespace GeoMapper {

using ADT::TIntPoint;

TGraphBuilder::TGraphBuilder(const TGraphOptions& options, Input::TStackStore* store, TFillPool* pool)
    : fOptions(options), fStore(store), fPool(pool) {
  fStore->AddRef();
  fPool->AddRef();
}

TGraphBuilder::~TGraphBuilder() {
  delete fGraph;
  delete fInt;
  fPool->Release();
  if (fStore->Release() == 0) delete fStore;
}

TRatGraph* TGraphBuilder::BuildRatGraph(std::int32_t* nodeCount, TRatGraphEditor* editor) {
  Run(editor, true);
  TRatGraph* g = nullptr;
  TakeGraphs(&g, nullptr, nodeCount);
  return g;
}

TIntGraph* TGraphBuilder::BuildIntGraph(std::int32_t* nodeCount, TRatGraphEditor* editor) {
  Run(editor, false);
  TIntGraph* g = nullptr;
  TakeGraphs(nullptr, &g, nodeCount);
  return g;
}

void TGraphBuilder::TakeGraphs(TRatGraph** rat, TIntGraph** integer, std::int32_t* nodeCount) {
  if (rat != nullptr) {
    *rat = fGraph;
  } else {
    delete fGraph;
  }
  fGraph = nullptr;
  if (integer != nullptr) {
    *integer = fInt;
  } else {
    delete fInt;
  }
  fInt = nullptr;
  if (nodeCount != nullptr) *nodeCount = fNodeCount;
  fNodeCount = 0;
}

std::int32_t TGraphBuilder::ChainCount(const TRatGraph* g) {
  std::int32_t n = 0;
  if (g == nullptr) return 0;
  for (const TRatCutChain* c = g->Chains().Head(); c != nullptr; c = c->next) ++n;
  return n;
}

void TGraphBuilder::Run(TRatGraphEditor* editor, bool firstSweepOnly) {
  TProgressInterface* progress = fOptions.progress;
  TGraphListener* listener = fOptions.observer;
  fStore->FinishPaths();
  TWindingList background;
  background.InitFromStore(*fStore);
  fBackground = background.ComputeFill(*fPool);
  fBackgroundWinding = background;
  if (progress != nullptr) progress->Start(fStore->ChainCount(), firstSweepOnly ? 1.0 : 0.5);
  if (listener != nullptr) listener->BeginSweep();

  // The exact map: the first sweep over the store's chains.
  std::vector<TIntPoint> allVertices;
  // Thin parts go in the sweep whose map is handed out: the rounding builds the integer map
  // again from the input, so the exact sweep of an integer build leaves them.
  fThinInSweep = firstSweepOnly && fOptions.limit > 0;
  Sweep(nullptr, firstSweepOnly ? nullptr : &allVertices, progress, false);
  FinishSweep(*fGraph);
  if (listener != nullptr) listener->EndSweep();
  fEditor = editor;
  if (editor != nullptr) {
    TRatGraphEditContext context{fGraph, fPool, fStore, this};
    editor->Edit(context, *fPool, *fStore);
  }
  if (!firstSweepOnly) {
    const std::int32_t firstNodes = fNodeCount;
    TRatGraph* exact = fGraph;
    fGraph = nullptr;
    fThinInSweep = fOptions.limit > 0;
    try {
      // Snap rounding also takes the maps whose rounded chains the merge cannot make edges of.
      if (!fOptions.roundAlongMap || !RoundAlongMap(*exact, progress, listener)) {
        std::vector<TIntPoint> keptVertices;
        std::vector<TBuildSegment> segs;
        SnapRoundingInput(*exact, keptVertices, segs);
        RoundOntoGrid(segs, keptVertices, allVertices, progress, listener);
      }
    } catch (...) {
      delete exact;
      throw;
    }
    delete exact;
    fInt = fGraph;
    fGraph = nullptr;
    FinishSweep(*fInt);
    fNodeCount = firstNodes;
  }
  if (progress != nullptr) progress->Finish();
}

// What snap rounding starts from: the rounded ends of every chain of the (edited) exact map and
// the input segments of every used path. Made only when snap rounding runs, so the rounding
// along the map does not carry them.
void TGraphBuilder::SnapRoundingInput(const TRatGraph& exact, std::vector<TIntPoint>& keptVertices,
                                      std::vector<TBuildSegment>& segs) const {
  for (const TRatCutChain* c = exact.Chains().Head(); c != nullptr; c = c->next) {
    keptVertices.push_back(c->start.Rounded());
    keptVertices.push_back(c->end.Rounded());
  }
  // The input segments of every used path, rounded onto the grid.
  for (const Input::TPath* path : fStore->Paths()) {
    if (path->UserCount() == 0) continue;
    for (const Input::TPointChain* c = path->Chains(); c != nullptr; c = c->nextOfPath) {
      for (std::uint16_t k = 0; k + 1 < c->count; ++k) {
        segs.push_back(TBuildSegment{c->points[k],
                                     c->points[k + 1],
                                     path,
                                     c->StoredForward() ? 1 : -1,
                                     c,
                                     c->ids != nullptr ? c->ids[k] : 0,
                                     (c->flags & 2u) != 0,
                                     {}});
      }
    }
  }
}

void TGraphBuilder::CloseUniverse(TRatGraph& g) { g.CloseUniverse(); }

void TGraphBuilder::FinishSweep(TRatGraph& g) {
  if (!fThinInSweep) {
    CloseUniverse(g);
    return;
  }
  TThinPartOptions thin;
  thin.tolerance = fOptions.limit;
  thin.mode = fOptions.limitEnabled;
  thin.integerOnly = fThinIntegerOnly;
  g.FinishFirstSweep(*fStore, thin, fThinChanged);
  fThinInSweep = false;
}

void TGraphBuilder::Sweep(const Input::TPointChain* chains, std::vector<TIntPoint>* eventPoints,
                          TProgressInterface* progress, bool secondPhase) {
  NewGraph();
  fSweptBoundariesOnly = BoundariesOnly();
  TFirstSweep sweep(*fGraph, *fStore, *fPool, fBackgroundWinding, fBackground, progress, fSweptBoundariesOnly);
  if (secondPhase) sweep.CountInSecondPhase();
  sweep.SetListener(fOptions.observer);
  if (fThinInSweep) {
    TThinPartOptions thin;
    thin.tolerance = fOptions.limit;
    thin.mode = fOptions.limitEnabled;
    fThinIntegerOnly = secondPhase;  // the rounding's map keeps grid vertices only
    thin.integerOnly = fThinIntegerOnly;
    sweep.SetThinParts(thin);
  }
  sweep.Run(eventPoints, chains);
  fThinChanged = sweep.ThinPartsChanged();
  fNodeCount = sweep.NodeCount();
}

}  // namespace GeoMapper

namespace GeoMapper {

// The second pass. Hot pixels are every input point and every vertex of a kept edge, rounded;
// the segments are bent through them and the map is built again from the pieces, whose
// meetings are now end points and overlaps only, so every vertex is an integer point and the
// fills come from the rounded contours' own winding numbers. Should a kept vertex of the
// rebuilt map still not be an integer point (a piece bent past a vertex of a dropped edge), the
// pass runs once more with every vertex of the exact map as a hot pixel, where snap rounding
// leaves no crossing between pieces.
void TGraphBuilder::RoundOntoGrid(const std::vector<TBuildSegment>& segs, const std::vector<TIntPoint>& keptVertices,
                                  const std::vector<TIntPoint>& allVertices, TProgressInterface* progress,
                                  TGraphListener* listener) {
  std::vector<TIntPoint> hot = keptVertices;
  for (const TBuildSegment& s : segs) {
    hot.push_back(s.a);
    hot.push_back(s.b);
  }
  for (int round = 0; round < 2; ++round) {
    if (round == 1) hot.insert(hot.end(), allVertices.begin(), allVertices.end());
    const std::vector<TBuildSegment> pieces = SnapSegments(segs, hot);
    // Each piece is one step of the second phase; a second round adds its own.
    if (progress != nullptr) {
      if (round == 0) {
        progress->BeginSecondPhase(static_cast<std::int32_t>(pieces.size()));
      } else {
        progress->ExtendSecondPhase(static_cast<std::int32_t>(pieces.size()));
      }
    }
    if (listener != nullptr) listener->BeginSweep();
    // Each piece becomes a two-point chain of its path, rising in sweep order.
    std::vector<TIntPoint> points(2 * pieces.size());
    std::vector<std::int32_t> ids(pieces.size());
    std::vector<Input::TPointChain> chains(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const TBuildSegment& f = pieces[i];
      points[2 * i] = f.a;
      points[2 * i + 1] = f.b;
      ids[i] = f.id;
      Input::TPointChain& c = chains[i];
      c.path = const_cast<Input::TPath*>(f.path);
      c.points = &points[2 * i];
      c.count = 2;
      c.ids = f.chain != nullptr && f.chain->ids != nullptr ? &ids[i] : nullptr;
      c.flags = static_cast<std::uint16_t>((f.delta > 0 ? 1u : 0u) | (f.idForward ? 2u : 0u));
      c.nextInStore = i + 1 < pieces.size() ? &chains[i + 1] : nullptr;
    }
    // The map's chains copy the pieces' segment ids and directions and then name the input
    // chain the piece came from.
    Sweep(chains.empty() ? &fEmptyChain : chains.data(), nullptr, progress, true);
    if (listener != nullptr) listener->EndSweep();
    for (TRatCutChain* c = fGraph->Chains().Head(); c != nullptr; c = c->next) {
      if (c->pointChain >= chains.data() && c->pointChain < chains.data() + chains.size()) {
        c->pointChain = pieces[static_cast<std::size_t>(c->pointChain - chains.data())].chain;
        c->segmentIndex = -1;  // the piece's segment is no segment of the input chain
      }
    }
    if (IsIntegerGraph(*fGraph)) return;
  }
  throw ADT::TException("planar map: rounding left a vertex off the integer grid");
}

void TGraphBuilder::NewGraph() {
  delete fGraph;
  fGraph = nullptr;
  fGraph = new TRatGraph(*fStore, fBackground);
  if (fLimits.chainBlocks != 0) fGraph->Chains().Pool().SetBlockLimit(fLimits.chainBlocks);
  if (fLimits.contourBlocks != 0) fGraph->ContourPool().SetBlockLimit(fLimits.contourBlocks);
}

bool TGraphBuilder::RoundAlongMap(const TRatGraph& exact, TProgressInterface* progress, TGraphListener* listener) {
  fLinkedInSweep = false;
  if (fOptions.linkInSweep) {
    NewGraph();
    if (listener != nullptr) listener->BeginSweep();
    TIntLinkResult linked;
    {
      TIntLinkSweep sweep(exact, *fGraph);
      // An editor is told which exact edge every step was rounded from.
      sweep.KeepSources(fEditor != nullptr);
      // Chains put together at hubs name the exact edge of each of their edges.
      sweep.MergeKeepingSources(true);
      linked = sweep.Build(progress, listener);
      fLinkedInSweep = linked.ok;
      if (linked.ok && fEditor != nullptr) fEditor->RoundedAlongMap(sweep.Steps());
    }
    if (listener != nullptr) listener->EndSweep();
    if (linked.ok) {
      fNodeCount = linked.nodes;
      fThinChanged = fThinInSweep;
      fThinIntegerOnly = true;
      return true;
    }
    // Not linkable cell by cell: the merged rounded edges are linked after the sweep.
    delete fGraph;
    fGraph = nullptr;
  }
  TIntChainSweep rounding(exact);
  std::size_t unstackable = 0;
  std::vector<TRoundedEdge> edges = MergeRoundedEdges(rounding.Build(), &unstackable);
  if (unstackable != 0) return false;  // rounded chains overlap with fills that do not stack
  // An edge with one fill on both sides (an editor gave its two faces the same fill) bounds
  // nothing.
  std::erase_if(edges, [](const TRoundedEdge& e) { return e.left == e.right; });
  if (progress != nullptr) progress->BeginSecondPhase(static_cast<std::int32_t>(edges.size()));
  if (listener != nullptr) listener->BeginSweep();
  // The edges meet only at their ends: they are linked round every point into the integer map
  // directly, each side with the fill its edge carries.
  NewGraph();
  const TIntLinkResult linked = LinkRoundedEdges(*fGraph, edges, progress, listener);
  if (listener != nullptr) listener->EndSweep();
  if (!linked.ok) {
    delete fGraph;
    fGraph = nullptr;
    return false;
  }
  fNodeCount = linked.nodes;
  if (fEditor != nullptr) {
    // One chain per edge, from the edge's first end to its second.
    std::map<std::array<std::int32_t, 4>, std::size_t> index;
    for (std::size_t i = 0; i < edges.size(); ++i) index[{edges[i].a.x, edges[i].a.y, edges[i].b.x, edges[i].b.y}] = i;
    std::vector<TRoundedStep> steps;
    for (TRatCutChain* c = fGraph->Chains().Head(); c != nullptr; c = c->next) {
      if (!c->HasStartCut() || !c->HasEndCut() || !c->start.IsInteger() || !c->end.IsInteger()) continue;
      const TIntPoint a = c->start.ToIntPoint(), b = c->end.ToIntPoint();
      const auto it = index.find({a.x, a.y, b.x, b.y});
      if (it == index.end()) continue;
      const TRoundedEdge& e = edges[it->second];
      if (e.source != nullptr) steps.push_back(TRoundedStep{c, e.source, e.edge, e.forward});
    }
    fEditor->RoundedAlongMap(steps);
  }
  // Thin parts go once the regions have their fills (in FinishSweep, over every region).
  fThinChanged = fThinInSweep;
  fThinIntegerOnly = true;
  return true;
}

bool IsIntegerGraph(const TRatGraph& g) {
  for (const TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next) {
    if (!c->start.IsInteger() || !c->end.IsInteger()) return false;
  }
  return true;
}

}  // namespace GeoMapper
