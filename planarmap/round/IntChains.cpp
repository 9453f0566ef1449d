#include "round/IntChains.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace GeoMapper {

using ADT::TIntPoint;

namespace {

bool Same(const TIntPoint& a, const TIntPoint& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

TIntChainSweep::TIntChainSweep(const TRatGraph& map) : TRoundingSweep(map), fSource(map) {}

void TIntChainSweep::Append(TRoundedChain& c, TIntPoint p, std::int32_t edge) {
  if (!c.points.empty() && Same(c.points.back(), p)) return;
  if (!c.points.empty()) c.edges.push_back(edge);
  c.points.push_back(p);
}

TRoundedChain* TIntChainSweep::ChainOf(const TActive2Info* item) {
  if (item == nullptr || item->chain == nullptr) return nullptr;
  const auto it = fIndex.find(item->chain);
  return it == fIndex.end() ? nullptr : &fOut[it->second];
}

void TIntChainSweep::SnapAt(TActive2Info* item, TCell2* cell) {
  if (item->IsEdge() || cell == nullptr) return;
  // The item runs along the segment from its vertex `index`: edge index - 1 without a start
  // cut point (vertex 1 is then the first).
  if (TRoundedChain* c = ChainOf(item)) {
    Append(*c, cell->centre, std::max(0, item->index - (c->source->HasStartCut() ? 0 : 1)));
  }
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
    if (c->Vertex(last, v)) Append(r, v.Rounded(), std::max(0, c->EdgeCount() - 1));
  }
  return fOut;
}

std::vector<TRoundedEdge> MergeRoundedEdges(const std::vector<TRoundedChain>& chains, std::size_t* unstackable) {
  // Every step under its key, the lower end (y, then x) first; the fills turned to match.
  using TKey = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>;
  std::map<TKey, std::vector<TRoundedEdge>> steps;
  auto lowerFirst = [](const TIntPoint& p, const TIntPoint& q) { return p.y != q.y ? p.y < q.y : p.x < q.x; };
  for (const TRoundedChain& c : chains) {
    if (c.source == nullptr) continue;
    for (std::size_t i = 0; i + 1 < c.points.size(); ++i) {
      TRoundedEdge e{c.points[i],
                     c.points[i + 1],
                     c.LeftFill(),
                     c.RightFill(),
                     c.source,
                     true,
                     i < c.edges.size() ? c.edges[i] : 0};
      if (!lowerFirst(e.a, e.b)) {
        std::swap(e.a, e.b);
        std::swap(e.left, e.right);
        e.forward = false;
      }
      steps[TKey{e.a.y, e.a.x, e.b.y, e.b.x}].push_back(e);
    }
  }
  std::size_t bad = 0;
  std::vector<TRoundedEdge> out;
  out.reserve(steps.size());
  for (auto& [key, copies] : steps) {
    if (copies.size() == 1) {
      out.push_back(copies[0]);
      continue;
    }
    // Stack the copies: each is a step from its left fill to its right fill, and a stack is a
    // walk through all of them, so its outer fills are the one fill left more often than right
    // and the one right more often than left; with every fill balanced both outer sides are
    // the same face. Any other balance cannot stack.
    std::map<const TFill*, int> balance;
    for (const TRoundedEdge& c : copies) {
      ++balance[c.left];
      --balance[c.right];
    }
    const TFill* outerLeft = nullptr;
    const TFill* outerRight = nullptr;
    int lefts = 0, rights = 0;
    bool stackable = true;
    for (const auto& [fill, b] : balance) {
      if (b == 1) {
        outerLeft = fill;
        ++lefts;
      } else if (b == -1) {
        outerRight = fill;
        ++rights;
      } else if (b != 0) {
        stackable = false;
      }
    }
    if (!stackable || lefts != rights || lefts > 1) {
      ++bad;
      out.push_back(copies[0]);
      continue;
    }
    if (lefts == 0) continue;  // the same face on both sides
    TRoundedEdge merged = copies[0];
    merged.left = outerLeft;
    merged.right = outerRight;
    if (merged.left != merged.right) out.push_back(merged);
  }
  if (unstackable != nullptr) *unstackable = bad;
  return out;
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
