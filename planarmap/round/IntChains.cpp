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
  std::size_t count = 0;
  for (const TRatCutChain* c = fSource.Chains().Head(); c != nullptr; c = c->next)
    count += c->VertexCount() < 2 ? 0 : 1;
  fOut.reserve(count);
  fIndex.reserve(count);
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
  // The sweep's events, items and cells and the chain index are not needed any more: their
  // memory goes back before the chains are merged and linked.
  ReleaseWork();
  std::unordered_map<const TRatCutChain*, std::size_t>().swap(fIndex);
  return fOut;
}

std::vector<TRoundedEdge> MergeRoundedEdges(const std::vector<TRoundedChain>& chains, std::size_t* unstackable) {
  // Every step, the lower end (y, then x) first and the fills turned to match, in one flat
  // array; the steps are then ordered by their ends (and, among equal ends, by their place in
  // the array) so that the copies of one step come together in the order they were made.
  auto lowerFirst = [](const TIntPoint& p, const TIntPoint& q) { return p.y != q.y ? p.y < q.y : p.x < q.x; };
  std::size_t total = 0;
  for (const TRoundedChain& c : chains) {
    if (c.source != nullptr && c.points.size() > 1) total += c.points.size() - 1;
  }
  std::vector<TRoundedEdge> all;
  all.reserve(total);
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
      all.push_back(e);
    }
  }
  std::vector<std::uint32_t> order(all.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  auto key = [&](std::uint32_t i) {
    const TRoundedEdge& e = all[i];
    return std::make_tuple(e.a.y, e.a.x, e.b.y, e.b.x, i);
  };
  std::sort(order.begin(), order.end(), [&](std::uint32_t i, std::uint32_t j) { return key(i) < key(j); });
  auto sameStep = [&](std::uint32_t i, std::uint32_t j) {
    return Same(all[i].a, all[j].a) && Same(all[i].b, all[j].b);
  };
  std::size_t bad = 0;
  std::size_t groups = order.empty() ? 0 : 1;
  for (std::size_t k = 1; k < order.size(); ++k) groups += sameStep(order[k - 1], order[k]) ? 0 : 1;
  std::vector<TRoundedEdge> out;
  out.reserve(groups);
  std::vector<TRoundedEdge> copies;
  for (std::size_t at = 0; at < order.size();) {
    std::size_t end = at + 1;
    while (end < order.size() && sameStep(order[at], order[end])) ++end;
    if (end == at + 1) {
      out.push_back(all[order[at]]);
      at = end;
      continue;
    }
    copies.clear();
    for (std::size_t k = at; k < end; ++k) copies.push_back(all[order[k]]);
    at = end;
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
