#include "round/IntChains.h"

namespace GeoMapper {

using ADT::TIntPoint;

namespace {

bool Same(const TIntPoint& a, const TIntPoint& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

TIntChainSweep::TIntChainSweep(const TRatGraph& map) : TRoundingSweep(map), fSource(map) {}

void TIntChainSweep::Append(TRoundedChain& c, TIntPoint p) {
  if (!c.points.empty() && Same(c.points.back(), p)) return;
  c.points.push_back(p);
}

TRoundedChain* TIntChainSweep::ChainOf(const TActive2Info* item) {
  if (item == nullptr || item->chain == nullptr) return nullptr;
  const auto it = fIndex.find(item->chain);
  return it == fIndex.end() ? nullptr : &fOut[it->second];
}

void TIntChainSweep::SnapAt(TActive2Info* item, TCell2* cell) {
  if (item->IsEdge() || cell == nullptr) return;
  if (TRoundedChain* c = ChainOf(item)) Append(*c, cell->centre);
}

const std::vector<TRoundedChain>& TIntChainSweep::Build(bool check) {
  fOut.clear();
  fIndex.clear();
  for (const TRatCutChain* c = fSource.Chains().Head(); c != nullptr; c = c->next) {
    // A chain whose ends share a cell stays as a chain of one point: the sweep does not follow
    // it (it lies inside that cell), but its faces are still the map's.
    if (c->VertexCount() < 2) continue;
    TRoundedChain r;
    r.source = c;
    const std::int32_t first = c->HasStartCut() ? 0 : 1;
    TExactPoint v;
    if (c->Vertex(first, v)) r.points.push_back(v.Rounded());
    fIndex.emplace(c, fOut.size());
    fOut.push_back(std::move(r));
  }
  Run(check);
  for (TRoundedChain& r : fOut) {
    const TRatCutChain* c = r.source;
    const std::int32_t last = c->InputPointCount() + (c->HasEndCut() ? 1 : 0);
    TExactPoint v;
    if (c->Vertex(last, v)) Append(r, v.Rounded());
  }
  return fOut;
}

std::size_t DropSpikes(std::vector<TIntPoint>& points) {
  // One pass with a stack: a point equal to the top is dropped, a point equal to the one below
  // the top removes the top (the spike) and is itself dropped.
  std::vector<TIntPoint> out;
  out.reserve(points.size());
  for (const TIntPoint& p : points) {
    if (!out.empty() && Same(out.back(), p)) continue;
    if (out.size() >= 2 && Same(out[out.size() - 2], p)) {
      out.pop_back();
      continue;
    }
    out.push_back(p);
  }
  const std::size_t removed = points.size() - out.size();
  points.swap(out);
  return removed;
}

}  // namespace GeoMapper
