#include "build/Builder.h"
#include "build/BuildSegment.h"
#include "build/FirstSweep.h"

#include <ADT/Exception.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <unordered_map>

namespace GeoMapper {

namespace {

using ADT::TIntPoint;
using TPiece = TBuildSegment;

// A piece of one or more input segments between two consecutive vertices; its direction is
// that of the input segment, an integer vector, so every order around a vertex is exact in 64
// bits.
struct TEdge {
  std::int32_t lo;
  std::int32_t hi;
  TIntPoint base;
  TIntPoint dir;
  std::int32_t segment;
  std::vector<std::pair<const Input::TPath*, std::int32_t>> deltas;
  const TFill* left = nullptr;
  const TFill* right = nullptr;
};

struct TContext {
  std::vector<TExactPoint> vertices;
  std::vector<TEdge> edges;
};

struct TActiveLess {
  const TContext* ctx;
  using is_transparent = void;
  bool operator()(std::int32_t a, std::int32_t b) const {
    if (a == b) return false;
    const TEdge& ea = ctx->edges[static_cast<std::size_t>(a)];
    const TEdge& eb = ctx->edges[static_cast<std::size_t>(b)];
    if (ea.lo == eb.lo) return Cross(ea.dir, eb.dir) < 0;
    if (ea.lo > eb.lo) {
      int s = SideOfLine(eb.base, eb.dir, ctx->vertices[static_cast<std::size_t>(ea.lo)]);
      if (s == 0) s = SideOfLine(eb.base, eb.dir, ctx->vertices[static_cast<std::size_t>(ea.hi)]);
      return s > 0;
    }
    int s = SideOfLine(ea.base, ea.dir, ctx->vertices[static_cast<std::size_t>(eb.lo)]);
    if (s == 0) s = SideOfLine(ea.base, ea.dir, ctx->vertices[static_cast<std::size_t>(eb.hi)]);
    return s < 0;
  }
  // An edge stands left of a point when the point lies right of it.
  bool operator()(std::int32_t e, const TExactPoint* p) const {
    const TEdge& ed = ctx->edges[static_cast<std::size_t>(e)];
    return SideOfLine(ed.base, ed.dir, *p) < 0;
  }
  bool operator()(const TExactPoint* p, std::int32_t e) const {
    const TEdge& ed = ctx->edges[static_cast<std::size_t>(e)];
    return SideOfLine(ed.base, ed.dir, *p) > 0;
  }
};

using TActiveSet = std::set<std::int32_t, TActiveLess>;

bool Upper(const TIntPoint& d) { return d.y > 0 || (d.y == 0 && d.x > 0); }

// Counter-clockwise order of directions starting from the positive x axis.
bool AngleLess(const TIntPoint& a, const TIntPoint& b) {
  const bool ua = Upper(a), ub = Upper(b);
  if (ua != ub) return ua;
  return Cross(a, b) > 0;
}

TIntPoint Negate(const TIntPoint& d) { return {-d.x, -d.y}; }

int CompareInt(const TIntPoint& a, const TIntPoint& b) {
  if (a.y != b.y) return a.y < b.y ? -1 : 1;
  if (a.x != b.x) return a.x < b.x ? -1 : 1;
  return 0;
}

// Fills by winding list: equal lists always give the same fill, and most faces share their
// list with many others (every edge along one outline), so each distinct list is computed once.
struct TWindingKeyHash {
  std::size_t operator()(const std::vector<TWindingList::TEntry>& v) const {
    std::size_t h = v.size();
    for (const auto& e : v) {
      h ^= std::hash<const void*>()(e.object) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
      h ^= static_cast<std::size_t>(e.count) * 0x100000001b3ull + (h << 6) + (h >> 2);
    }
    return h;
  }
};
struct TWindingKeyEqual {
  bool operator()(const std::vector<TWindingList::TEntry>& a, const std::vector<TWindingList::TEntry>& b) const {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].object != b[i].object || a[i].count != b[i].count) return false;
    }
    return true;
  }
};

struct TUnionFind {
  std::vector<std::int32_t> parent;
  explicit TUnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  std::int32_t Find(std::int32_t x) {
    while (parent[static_cast<std::size_t>(x)] != x) {
      parent[static_cast<std::size_t>(x)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
      x = parent[static_cast<std::size_t>(x)];
    }
    return x;
  }
  void Join(std::int32_t a, std::int32_t b) { parent[static_cast<std::size_t>(Find(a))] = Find(b); }
};

void CutSegments(std::vector<TPiece>& segs) {
  // Every crossing, exactly: a sweep by lower y keeps the segments whose y range is open.
  {
    std::vector<std::int32_t> order(segs.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::int32_t i, std::int32_t j) {
      return CompareInt(segs[static_cast<std::size_t>(i)].a, segs[static_cast<std::size_t>(j)].a) < 0;
    });
    std::vector<std::int32_t> active;
    auto inside = [](const TPiece& s, const TIntPoint& q) {
      return CompareInt(s.a, q) < 0 && CompareInt(q, s.b) < 0;
    };
    for (std::int32_t i : order) {
      TPiece& s = segs[static_cast<std::size_t>(i)];
      const std::int32_t sxmin = std::min(s.a.x, s.b.x), sxmax = std::max(s.a.x, s.b.x);
      std::size_t kept = 0;
      for (std::size_t k = 0; k < active.size(); ++k) {
        TPiece& t = segs[static_cast<std::size_t>(active[k])];
        if (t.b.y < s.a.y) continue;
        active[kept++] = active[k];
        if (std::max(t.a.x, t.b.x) < sxmin || std::min(t.a.x, t.b.x) > sxmax) continue;
        TExactPoint p;
        const int r = IntersectSegments(s.a, s.b, t.a, t.b, &p);
        if (r == 1) {
          s.cuts.push_back(p);
          t.cuts.push_back(p);
        } else if (r == -1) {
          for (const TIntPoint& q : {t.a, t.b}) {
            if (inside(s, q)) s.cuts.push_back(TExactPoint::FromInt(q));
          }
          for (const TIntPoint& q : {s.a, s.b}) {
            if (inside(t, q)) t.cuts.push_back(TExactPoint::FromInt(q));
          }
        }
      }
      active.resize(kept);
      active.push_back(i);
    }
  }

}

}  // namespace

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
    delete fGraph;
    fGraph = nullptr;
    fGraph = new TRatGraph(*fStore, fBackground);
    if (fLimits.chainBlocks != 0) fGraph->Chains().Pool().SetBlockLimit(fLimits.chainBlocks);
    if (fLimits.contourBlocks != 0) fGraph->ContourPool().SetBlockLimit(fLimits.contourBlocks);
    std::vector<TIntPoint> allVertices;
    {
      TFirstSweep sweep(*fGraph, *fStore, *fPool, fBackgroundWinding, fBackground, progress, true);
      sweep.Run(fOptions.keepRational ? nullptr : &allVertices);
      fNodeCount = sweep.NodeCount();
    }
    if (!fOptions.keepRational) {
      std::vector<TIntPoint> keptVertices;
      for (const TRatCutChain* c = fGraph->Chains().Head(); c != nullptr; c = c->next) {
        keptVertices.push_back(c->start.Rounded());
        keptVertices.push_back(c->end.Rounded());
      }
      // The input segments of every used path, rounded onto the grid.
      std::vector<TPiece> segs;
      for (const Input::TPath* path : fStore->Paths()) {
        if (path->UserCount() == 0) continue;
        for (const Input::TPointChain* c = path->Chains(); c != nullptr; c = c->nextOfPath) {
          for (std::uint16_t k = 0; k + 1 < c->count; ++k) {
            segs.push_back(TPiece{c->points[k], c->points[k + 1], path, c->StoredForward() ? 1 : -1, c,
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

void TGraphBuilder::BuildFromSegments(std::vector<TPiece>& segs, std::vector<TIntPoint>* keptVertices,
                                      std::vector<TIntPoint>* allVertices) {
  fNodeCount = 0;
  delete fGraph;
  fGraph = nullptr;
  fGraph = new TRatGraph(*fStore, fBackground);
  if (fLimits.chainBlocks != 0) fGraph->Chains().Pool().SetBlockLimit(fLimits.chainBlocks);
  if (fLimits.contourBlocks != 0) fGraph->ContourPool().SetBlockLimit(fLimits.contourBlocks);
  const TWindingList& background = fBackgroundWinding;
  // 3. Pieces between consecutive cut points, and the vertices.
  TContext ctx;
  std::vector<std::pair<std::size_t, std::size_t>> pieceEnds;  // indices into all
  std::vector<TExactPoint> all;
  std::vector<std::int32_t> pieceSeg;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    TPiece& s = segs[i];
    std::vector<TExactPoint>& c = s.cuts;
    c.push_back(TExactPoint::FromInt(s.a));
    c.push_back(TExactPoint::FromInt(s.b));
    std::sort(c.begin(), c.end(), [](const TExactPoint& p, const TExactPoint& q) { return CompareVertices(p, q) < 0; });
    c.erase(std::unique(c.begin(), c.end(), [](const TExactPoint& p, const TExactPoint& q) { return CompareVertices(p, q) == 0; }),
            c.end());
    const std::size_t base = all.size();
    all.insert(all.end(), c.begin(), c.end());
    for (std::size_t k = 0; k + 1 < c.size(); ++k) {
      pieceEnds.emplace_back(base + k, base + k + 1);
      pieceSeg.push_back(static_cast<std::int32_t>(i));
    }
    std::vector<TExactPoint>().swap(c);
  }
  std::vector<std::int32_t> byPoint(all.size());
  std::iota(byPoint.begin(), byPoint.end(), 0);
  std::sort(byPoint.begin(), byPoint.end(), [&](std::int32_t i, std::int32_t j) {
    return CompareVertices(all[static_cast<std::size_t>(i)], all[static_cast<std::size_t>(j)]) < 0;
  });
  std::vector<std::int32_t> vertexOf(all.size());
  for (std::size_t k = 0; k < byPoint.size(); ++k) {
    const TExactPoint& p = all[static_cast<std::size_t>(byPoint[k])];
    if (ctx.vertices.empty() || CompareVertices(ctx.vertices.back(), p) != 0) ctx.vertices.push_back(p);
    vertexOf[static_cast<std::size_t>(byPoint[k])] = static_cast<std::int32_t>(ctx.vertices.size()) - 1;
  }
  std::vector<TExactPoint>().swap(all);

  // 4. Pieces with the same ends lie on one line: one edge with the contributions added.
  std::vector<std::int32_t> pieces(pieceEnds.size());
  std::iota(pieces.begin(), pieces.end(), 0);
  auto ends = [&](std::int32_t p) {
    return std::make_pair(vertexOf[pieceEnds[static_cast<std::size_t>(p)].first],
                          vertexOf[pieceEnds[static_cast<std::size_t>(p)].second]);
  };
  std::sort(pieces.begin(), pieces.end(), [&](std::int32_t a, std::int32_t b) { return ends(a) < ends(b); });
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const auto e = ends(pieces[k]);
    const std::int32_t si = pieceSeg[static_cast<std::size_t>(pieces[k])];
    const TPiece& s = segs[static_cast<std::size_t>(si)];
    if (ctx.edges.empty() || ctx.edges.back().lo != e.first || ctx.edges.back().hi != e.second) {
      ctx.edges.push_back(TEdge{e.first, e.second, s.a, {s.b.x - s.a.x, s.b.y - s.a.y}, si, {}});
    }
    auto& d = ctx.edges.back().deltas;
    auto it = std::find_if(d.begin(), d.end(), [&](const auto& x) { return x.first == s.path; });
    if (it != d.end()) it->second += s.delta; else d.emplace_back(s.path, s.delta);
  }
  const std::size_t nv = ctx.vertices.size(), ne = ctx.edges.size();
  std::vector<std::int32_t> startOf(nv + 1, 0), endCount(nv + 1, 0), endList(ne);
  for (const TEdge& e : ctx.edges) {
    ++startOf[static_cast<std::size_t>(e.lo) + 1];
    ++endCount[static_cast<std::size_t>(e.hi) + 1];
  }
  for (std::size_t v = 0; v < nv; ++v) {
    startOf[v + 1] += startOf[v];
    endCount[v + 1] += endCount[v];
  }
  {
    std::vector<std::int32_t> fillPos(endCount.begin(), endCount.end() - 1);
    for (std::size_t e = 0; e < ne; ++e) {
      endList[static_cast<std::size_t>(fillPos[static_cast<std::size_t>(ctx.edges[e].hi)]++)] = static_cast<std::int32_t>(e);
    }
  }

  // 5. The winding sweep: faces between neighbouring edges get their winding lists and fills.
  {
    TActiveSet active(TActiveLess{&ctx});
    std::vector<TActiveSet::iterator> where(ne);
    std::vector<TWindingList> rightWinding(ne);
    std::vector<std::int32_t> starting;
    std::unordered_map<std::vector<TWindingList::TEntry>, const TFill*, TWindingKeyHash, TWindingKeyEqual> fills;
    for (std::size_t v = 0; v < nv; ++v) {
      const std::int32_t e0 = endCount[v], e1 = endCount[v + 1];
      for (std::int32_t k = e0; k < e1; ++k) {
        const auto e = static_cast<std::size_t>(endList[static_cast<std::size_t>(k)]);
        active.erase(where[e]);
        rightWinding[e].Clear();
      }
      const std::int32_t s0 = startOf[v], s1 = startOf[v + 1];
      if ((e1 - e0) + (s1 - s0) > 2) ++fNodeCount;
      if (s0 == s1) continue;
      auto pos = active.lower_bound(&ctx.vertices[v]);
      const std::int32_t left = pos == active.begin() ? -1 : *std::prev(pos);
      starting.assign(static_cast<std::size_t>(s1 - s0), 0);
      std::iota(starting.begin(), starting.end(), s0);
      std::sort(starting.begin(), starting.end(), [&](std::int32_t a, std::int32_t b) {
        return Cross(ctx.edges[static_cast<std::size_t>(a)].dir, ctx.edges[static_cast<std::size_t>(b)].dir) < 0;
      });
      TWindingList current = left >= 0 ? rightWinding[static_cast<std::size_t>(left)] : background;
      const TFill* fill = left >= 0 ? ctx.edges[static_cast<std::size_t>(left)].right : fBackground;
      for (std::int32_t ei : starting) {
        TEdge& e = ctx.edges[static_cast<std::size_t>(ei)];
        e.left = fill;
        bool changed = false;
        for (const auto& [path, d] : e.deltas) {
          if (d != 0) {
            current.AddPath(path, -d);
            changed = true;
          }
        }
        if (changed) {
          auto [it, fresh] = fills.try_emplace(current.Entries(), nullptr);
          if (fresh) it->second = current.ComputeFill(*fPool);
          fill = it->second;
        }
        e.right = fill;
        rightWinding[static_cast<std::size_t>(ei)] = current;
        where[static_cast<std::size_t>(ei)] = active.insert(pos, ei);
      }
    }
  }

  // 6. Edges with the same fill on both sides bound nothing; the rest make boundary cycles.
  std::vector<char> kept(ne, 0);
  for (std::size_t e = 0; e < ne; ++e) kept[e] = ctx.edges[e].left != ctx.edges[e].right ? 1 : 0;
  // Half-edge h = 2e + 1 runs from lo to hi (side 1), h = 2e from hi to lo (side 0).
  auto origin = [&](std::int32_t h) {
    const TEdge& e = ctx.edges[static_cast<std::size_t>(h >> 1)];
    return (h & 1) != 0 ? e.lo : e.hi;
  };
  auto direction = [&](std::int32_t h) {
    const TEdge& e = ctx.edges[static_cast<std::size_t>(h >> 1)];
    return (h & 1) != 0 ? e.dir : Negate(e.dir);
  };
  std::vector<std::int32_t> outStart(nv + 1, 0);
  for (std::size_t e = 0; e < ne; ++e) {
    if (!kept[e]) continue;
    ++outStart[static_cast<std::size_t>(ctx.edges[e].lo) + 1];
    ++outStart[static_cast<std::size_t>(ctx.edges[e].hi) + 1];
  }
  for (std::size_t v = 0; v < nv; ++v) outStart[v + 1] += outStart[v];
  std::vector<std::int32_t> out(static_cast<std::size_t>(outStart[nv]));
  {
    std::vector<std::int32_t> fillPos(outStart.begin(), outStart.end() - 1);
    for (std::size_t e = 0; e < ne; ++e) {
      if (!kept[e]) continue;
      out[static_cast<std::size_t>(fillPos[static_cast<std::size_t>(ctx.edges[e].lo)]++)] = static_cast<std::int32_t>(2 * e + 1);
      out[static_cast<std::size_t>(fillPos[static_cast<std::size_t>(ctx.edges[e].hi)]++)] = static_cast<std::int32_t>(2 * e);
    }
  }
  std::vector<std::int32_t> slotOf(2 * ne, -1);
  for (std::size_t v = 0; v < nv; ++v) {
    auto b = out.begin() + outStart[v], en = out.begin() + outStart[v + 1];
    std::sort(b, en, [&](std::int32_t x, std::int32_t y) { return AngleLess(direction(x), direction(y)); });
    for (auto it = b; it != en; ++it) slotOf[static_cast<std::size_t>(*it)] = static_cast<std::int32_t>(it - out.begin());
  }
  auto nextHalf = [&](std::int32_t h) {
    const std::int32_t twin = h ^ 1;
    const std::int32_t v = origin(twin);
    const std::int32_t lo = outStart[static_cast<std::size_t>(v)], n = outStart[static_cast<std::size_t>(v) + 1] - lo;
    const std::int32_t i = slotOf[static_cast<std::size_t>(twin)] - lo;
    return out[static_cast<std::size_t>(lo + (i - 1 + n) % n)];
  };

  // Cycles, their lowest vertices and orientation: a cycle is clockwise (the outer boundary of
  // its component, seen from the enclosing face) exactly when one of its turns at its lowest
  // vertex is reflex.
  std::vector<std::int32_t> cycleOf(2 * ne, -1);
  struct TCycle {
    std::int32_t start;
    std::int32_t lowest;
    bool clockwise;
    TRatContour* contour;
  };
  std::vector<TCycle> cycles;
  for (std::size_t h0 = 0; h0 < 2 * ne; ++h0) {
    if (!kept[h0 >> 1] || cycleOf[h0] >= 0) continue;
    const auto id = static_cast<std::int32_t>(cycles.size());
    std::int32_t lowest = origin(static_cast<std::int32_t>(h0));
    for (std::int32_t h = static_cast<std::int32_t>(h0);;) {
      cycleOf[static_cast<std::size_t>(h)] = id;
      lowest = std::min(lowest, origin(h));
      h = nextHalf(h);
      if (h == static_cast<std::int32_t>(h0)) break;
    }
    bool clockwise = false;
    for (std::int32_t h = static_cast<std::int32_t>(h0);;) {
      const std::int32_t n = nextHalf(h);
      if (origin(n) == lowest && Cross(Negate(direction(h ^ 1)), direction(n)) < 0) clockwise = true;
      h = n;
      if (h == static_cast<std::int32_t>(h0)) break;
    }
    cycles.push_back(TCycle{static_cast<std::int32_t>(h0), lowest, clockwise, nullptr});
  }

  // 7. Records: one chain per kept edge, one contour per cycle.
  TRatGraph& g = *fGraph;
  std::vector<TRatCutChain*> chainOf(ne, nullptr);
  for (std::size_t e = 0; e < ne; ++e) {
    if (!kept[e]) continue;
    TRatCutChain* c = g.Chains().NewChain();
    const TEdge& ed = ctx.edges[e];
    const TPiece& s = segs[static_cast<std::size_t>(ed.segment)];
    c->start = ctx.vertices[static_cast<std::size_t>(ed.lo)];
    c->end = ctx.vertices[static_cast<std::size_t>(ed.hi)];
    c->SetCutKind(2);
    c->flags |= 1u << 9;
    c->pointChain = s.chain;
    c->segmentId = s.id;
    c->segmentForward = s.idForward == (s.delta > 0);
    c->direction = ed.dir;
    c->side[1].slot = const_cast<TFill*>(ed.left);
    c->side[0].slot = const_cast<TFill*>(ed.right);
    chainOf[e] = c;
  }
  for (std::size_t h = 0; h < 2 * ne; ++h) {
    if (!kept[h >> 1]) continue;
    const std::int32_t n = nextHalf(static_cast<std::int32_t>(h));
    TRatCutChain* c = chainOf[h >> 1];
    TRatCutChain* nc = chainOf[static_cast<std::size_t>(n >> 1)];
    const int s = static_cast<int>(h & 1), ns = n & 1;
    c->side[s].next = nc;
    c->side[s].flags = static_cast<std::uint8_t>((c->side[s].flags & ~1u) | static_cast<unsigned>(ns));
    nc->side[ns].prev = c;
    nc->side[ns].flags = static_cast<std::uint8_t>((nc->side[ns].flags & ~2u) | (static_cast<unsigned>(s) << 1));
  }
  for (TCycle& cy : cycles) {
    TRatContour* k = g.ContourPool().New<TRatContour>();
    cy.contour = k;
    k->kind = cy.clockwise ? TRatContour::kClosedHole : TRatContour::kClosedOuter;
    k->startChain = chainOf[static_cast<std::size_t>(cy.start >> 1)];
    k->startSide = static_cast<std::uint8_t>(cy.start & 1);
    if (!cy.clockwise) {
      const TEdge& ed = ctx.edges[static_cast<std::size_t>(cy.start >> 1)];
      k->fill = (cy.start & 1) != 0 ? ed.left : ed.right;
    }
    TRatCutChain::SetContourAlongCycle(k->startChain, k->startSide, k);
  }

  // 8. Containment: every counter-clockwise cycle is a region of its component, inside the
  // component's clockwise cycle; every clockwise cycle lies in the face left of its lowest
  // vertex, found by a sweep over the kept edges.
  TUnionFind components(nv);
  for (std::size_t e = 0; e < ne; ++e) {
    if (kept[e]) components.Join(ctx.edges[e].lo, ctx.edges[e].hi);
  }
  std::vector<std::int32_t> outerOfComponent(nv, -1), holeAtVertex(nv, -1);
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    if (!cycles[i].clockwise) continue;
    outerOfComponent[static_cast<std::size_t>(components.Find(cycles[i].lowest))] = static_cast<std::int32_t>(i);
    holeAtVertex[static_cast<std::size_t>(cycles[i].lowest)] = static_cast<std::int32_t>(i);
  }
  std::vector<TRatContour*> parentOf(cycles.size(), nullptr);
  {
    TActiveSet active(TActiveLess{&ctx});
    std::vector<TActiveSet::iterator> where(ne);
    for (std::size_t v = 0; v < nv; ++v) {
      for (std::int32_t k = endCount[v]; k < endCount[v + 1]; ++k) {
        const auto e = static_cast<std::size_t>(endList[static_cast<std::size_t>(k)]);
        if (kept[e]) active.erase(where[e]);
      }
      const std::int32_t hole = holeAtVertex[v];
      if (hole >= 0) {
        auto pos = active.lower_bound(&ctx.vertices[v]);
        TRatContour* parent = g.Root();
        if (pos != active.begin()) {
          const std::int32_t left = *std::prev(pos);
          const std::int32_t c = cycleOf[static_cast<std::size_t>(2 * left)];
          parent = cycles[static_cast<std::size_t>(c)].clockwise ? parentOf[static_cast<std::size_t>(c)]
                                                                  : cycles[static_cast<std::size_t>(c)].contour;
        }
        parentOf[static_cast<std::size_t>(hole)] = parent;
      }
      for (std::int32_t e = startOf[v]; e < startOf[v + 1]; ++e) {
        if (kept[static_cast<std::size_t>(e)]) where[static_cast<std::size_t>(e)] = active.insert(e).first;
      }
    }
  }
  // Children are put first, so link in reverse to keep the cycles' order among siblings.
  for (std::size_t i = cycles.size(); i-- > 0;) {
    const TCycle& cy = cycles[i];
    TRatContour* parent = cy.clockwise
                              ? parentOf[i]
                              : cycles[static_cast<std::size_t>(outerOfComponent[static_cast<std::size_t>(
                                           components.Find(cy.lowest))])].contour;
    if (parent == nullptr) parent = g.Root();
    parent->InsertChild(cy.contour);
  }
  if (keptVertices != nullptr) {
    keptVertices->clear();
    for (std::size_t e = 0; e < ne; ++e) {
      if (!kept[e]) continue;
      keptVertices->push_back(ctx.vertices[static_cast<std::size_t>(ctx.edges[e].lo)].Rounded());
      keptVertices->push_back(ctx.vertices[static_cast<std::size_t>(ctx.edges[e].hi)].Rounded());
    }
  }
  if (allVertices != nullptr) {
    allVertices->clear();
    for (const TExactPoint& p : ctx.vertices) allVertices->push_back(p.Rounded());
  }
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
    std::vector<TBuildSegment> pieces = SnapSegments(segs, hot);
    CutSegments(pieces);
    BuildFromSegments(pieces, nullptr, nullptr);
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
