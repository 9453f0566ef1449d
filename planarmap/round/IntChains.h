// The integer chains the rounding sweep builds along the exact map's chains: every exact chain
// becomes the polyline through the centres of the cells it passes, in the order it passes them,
// from the cell of its start to the cell of its end. Each integer chain keeps the exact chain it
// came from, and with it the chain's two faces, so the fills of the exact map carry over without
// being computed again.
#pragma once

#include "round/RoundingSweep.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace GeoMapper {

struct TRoundedChain {
  const TRatCutChain* source = nullptr;
  // The cell centres from start to end; no point repeats its predecessor. A chain whose start
  // and end share a cell has one point.
  std::vector<ADT::TIntPoint> points;
  // For each step (points[i] to points[i + 1]) the exact chain's edge it lies on (vertex order),
  // so that the step keeps that edge's input segment; empty when not known.
  std::vector<std::int32_t> edges;
  bool Collapsed() const { return points.size() < 2; }
  // The fill on the chain's left (side 1 run from start to end) or right.
  const TFill* LeftFill() const { return source->Fill(1); }
  const TFill* RightFill() const { return source->Fill(0); }
};

class TIntChainSweep : public TRoundingSweep {
 public:
  explicit TIntChainSweep(const TRatGraph& map);

  // Runs the sweep and gives the integer chains in the order of the map's chain list (chains
  // with fewer than two vertices left out).
  const std::vector<TRoundedChain>& Build(bool check = false);
  const std::vector<TRoundedChain>& Chains() const { return fOut; }

 protected:
  void SnapBelow(TActive2Info* item, TCell2* cell) override { SnapAt(item, cell); }
  void SnapAbove(TActive2Info* item, TCell2* cell) override { SnapAt(item, cell); }

 private:
  TRoundedChain* ChainOf(const TActive2Info* item);
  void SnapAt(TActive2Info* item, TCell2* cell);
  // Appends the point unless it repeats the chain's last one; the step to it lies on the
  // exact chain's edge `edge`.
  static void Append(TRoundedChain& c, ADT::TIntPoint p, std::int32_t edge);

  const TRatGraph& fSource;
  std::vector<TRoundedChain> fOut;
  std::unordered_map<const TRatCutChain*, std::size_t> fIndex;
};

// An edge of the integer arrangement: one step between two neighbouring points of the integer
// chains, with the fills on its left (side 1 of a chain run forward) and its right.
struct TRoundedEdge {
  ADT::TIntPoint a{}, b{};
  const TFill* left = nullptr;
  const TFill* right = nullptr;
  const TRatCutChain* source = nullptr;  // the exact chain of the step's first copy
  bool forward = true;                   // a to b runs the way that chain runs (start to end)
  std::int32_t edge = 0;                 // that chain's edge the step lies on
};

// The edges of the integer chains with every step that several chains share (a fold, or chains
// rounded onto each other) made once: its coincident copies, turned one way, are stacked so
// that each copy's right fill is the next one's left fill (the faces between them have no
// width), and the edge keeps the outer fills. A shared step with the same fill on both outer
// sides is left out. `unstackable` counts shared steps whose fills do not stack; they keep
// their first copy's fills.
std::vector<TRoundedEdge> MergeRoundedEdges(const std::vector<TRoundedChain>& chains,
                                            std::size_t* unstackable = nullptr);

// Removes from a polyline the repeated points and the spikes a-b-a (a chain bent into a cell
// and straight back out), until none is left. Gives the number of points removed.
std::size_t DropSpikes(std::vector<ADT::TIntPoint>& points);

}  // namespace GeoMapper
