#include "build/Builder.h"
#include "build/BuildSegment.h"
#include "build/FirstSweep.h"

#include <ADT/Exception.h>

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
  fPool->Release();
  if (fStore->Release() == 0) delete fStore;
}

TRatGraph* TGraphBuilder::BuildRatGraph(std::int32_t* nodeCount) {
  Run();
  TRatGraph* g = fGraph;
  fGraph = nullptr;
  if (nodeCount != nullptr) *nodeCount = fNodeCount;
  fNodeCount = 0;
  return g;
}

void TGraphBuilder::Run() {
  TProgressInterface* progress = fOptions.progress;
  fStore->FinishPaths();
  TWindingList background;
  background.InitFromStore(*fStore);
  fBackground = background.ComputeFill(*fPool);
  fBackgroundWinding = background;
  if (progress != nullptr) progress->Start(fStore->ChainCount(), 1.0);

  // The exact map: the first sweep over the store's chains.
  {
    std::vector<TIntPoint> allVertices;
    Sweep(nullptr, fOptions.keepRational ? nullptr : &allVertices, progress);
    if (!fOptions.keepRational) {
      std::vector<TIntPoint> keptVertices;
      for (const TRatCutChain* c = fGraph->Chains().Head(); c != nullptr; c = c->next) {
        keptVertices.push_back(c->start.Rounded());
        keptVertices.push_back(c->end.Rounded());
      }
      // The input segments of every used path, rounded onto the grid.
      std::vector<TBuildSegment> segs;
      for (const Input::TPath* path : fStore->Paths()) {
        if (path->UserCount() == 0) continue;
        for (const Input::TPointChain* c = path->Chains(); c != nullptr; c = c->nextOfPath) {
          for (std::uint16_t k = 0; k + 1 < c->count; ++k) {
            segs.push_back(TBuildSegment{c->points[k], c->points[k + 1], path, c->StoredForward() ? 1 : -1, c,
                                    c->ids != nullptr ? c->ids[k] : 0, (c->flags & 2u) != 0, {}});
          }
        }
      }
      RoundOntoGrid(segs, keptVertices, allVertices);
    }
  }
  // The universe region's boundary, the two sentinels, is now closed.
  fGraph->LinkSides(&fGraph->UpperSentinel(), 1, &fGraph->LowerSentinel(), 0, 1, nullptr);
  if (progress != nullptr) progress->Finish();
}

void TGraphBuilder::Sweep(const Input::TPointChain* chains, std::vector<TIntPoint>* eventPoints,
                          TProgressInterface* progress) {
  delete fGraph;
  fGraph = nullptr;
  fGraph = new TRatGraph(*fStore, fBackground);
  if (fLimits.chainBlocks != 0) fGraph->Chains().Pool().SetBlockLimit(fLimits.chainBlocks);
  if (fLimits.contourBlocks != 0) fGraph->ContourPool().SetBlockLimit(fLimits.contourBlocks);
  TFirstSweep sweep(*fGraph, *fStore, *fPool, fBackgroundWinding, fBackground, progress, true);
  sweep.Run(eventPoints, chains);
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
                                  const std::vector<TIntPoint>& allVertices) {
  std::vector<TIntPoint> hot = keptVertices;
  for (const TBuildSegment& s : segs) {
    hot.push_back(s.a);
    hot.push_back(s.b);
  }
  for (int round = 0; round < 2; ++round) {
    if (round == 1) hot.insert(hot.end(), allVertices.begin(), allVertices.end());
    const std::vector<TBuildSegment> pieces = SnapSegments(segs, hot);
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
    Sweep(chains.empty() ? &fEmptyChain : chains.data(), nullptr, nullptr);
    for (TRatCutChain* c = fGraph->Chains().Head(); c != nullptr; c = c->next) {
      if (c->pointChain >= chains.data() && c->pointChain < chains.data() + chains.size()) {
        c->pointChain = pieces[static_cast<std::size_t>(c->pointChain - chains.data())].chain;
      }
    }
    if (IsIntegerGraph(*fGraph)) return;
  }
  throw ADT::TException("planar map: rounding left a vertex off the integer grid");
}

bool IsIntegerGraph(const TRatGraph& g) {
  for (const TRatCutChain* c = g.Chains().Head(); c != nullptr; c = c->next) {
    if (!c->start.IsInteger() || !c->end.IsInteger()) return false;
  }
  return true;
}

}  // namespace GeoMapper
