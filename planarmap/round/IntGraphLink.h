// The integer map made straight from the rounding sweep's merged edges, without sweeping them
// again. The edges meet only at their ends, so the map's topology is fixed by the order of the
// edges around each integer point: the chain sides are linked round every point in that order
// (exact integer turns), every boundary cycle gets a contour (outer when it runs
// counter-clockwise, a hole when clockwise) with the fill the edges carry on that side, and the
// outer boundary of each connected piece becomes a hole of the face that encloses it, found
// leftwards from the piece's lowest vertex.
//
// The sides are linked cell by cell, in sweep order, through a hub: a chain of no length whose
// two sides stand in the ring of chain sides round the cell's centre while the cell is open.
// The chains ending at the cell are snapped in below the hub, those leaving it linked in
// above, and closing the cell takes the hub out of the ring again.
#pragma once

#include "round/IntChains.h"

#include <cstdint>
#include <vector>

namespace GeoMapper {

class TProgressInterface;
class TGraphListener;

// One open cell: its centre and the hub. Walking a face, a side arriving at the centre goes on
// along the side leaving it next clockwise; the hub's side 0 arrives and its side 1 leaves, so
// the ring reads, clockwise from the hub: the chains from below right to left, then the chains
// leaving upwards left to right.
class TCellHub {
 public:
  explicit TCellHub(const ADT::TIntPoint& centre);
  // A hub still in a ring leaves it (as FinishHub, without joining chains).
  ~TCellHub();
  TCellHub(const TCellHub&) = delete;
  TCellHub& operator=(const TCellHub&) = delete;

  const ADT::TIntPoint& Centre() const { return fCentre; }
  const TRatCutChain& Hub() const { return fHub; }
  // Whether any chain stands in the ring.
  bool IsLinked() const { return fHub.side[1].prev != nullptr; }

  // A new chain of the list for the step e, which rises from the centre: it starts at the
  // centre (cut kind 1, open) and keeps the step's origin, point chain and input segment.
  // Raises ADT::TException when e does not start at the centre.
  TRatCutChain* OpenChainAtCell(TCutChainList& list, const TRoundedEdge& e) const;
  // The same on a blank chain already taken from a list (cut kind 0; else ADT::TException).
  void OpenChainAtCell(TRatCutChain& chain, const TRoundedEdge& e) const;
  // The open chain c, a step, ends at the centre (cut kind 2); a finished chain must end there
  // already. Raises ADT::TException when the step does not reach the centre or a finished
  // chain ends elsewhere.
  void EndChainAtCell(TRatCutChain& c) const;
  // An open chain arriving from below is ended at the centre and enters the ring just after
  // the hub's side 0 (SnapBelow) or just before its side 1 (SnapAbove): snapping the chains
  // from below left to right with the first, or right to left with the second, gives the ring.
  void SnapBelow(TRatCutChain& c);
  void SnapAbove(TRatCutChain& c);
  // A chain opened at the cell enters the ring just after the hub's side 0 (LinkLeaving) or
  // just before its side 1 (LinkLeavingUp): right to left with the first before the chains
  // from below are snapped, left to right with the second after them.
  void LinkLeaving(TRatCutChain& c);
  void LinkLeavingUp(TRatCutChain& c);
  // SnapBelow for each chain, in the order given (left to right).
  void SnapAllBetween(const std::vector<TRatCutChain*>& fromBelow);
  // OpenChainAtCell and LinkLeavingUp for each step, in the order given (left to right), then
  // FinishHub; the opened chains in that order (null for one FinishHub absorbed, which is
  // destroyed).
  std::vector<TRatCutChain*> CloseCell(TCutChainList& list, const std::vector<const TRoundedEdge*>& leaving);
  // Takes the hub out of the ring, the chain before it linked straight to the chain after it
  // (a lone chain to itself). When just two chains meet and the second continues the first
  // along one point chain, the first takes over the second's run and links; the second, left
  // unlinked, is given back for the caller to destroy. Null otherwise; an unlinked hub is left
  // alone.
  TRatCutChain* FinishHub();

 private:
  bool Leaves(const TRatCutChain& c) const;
  // The hub out of the ring, the chain before it linked to the one after it; false when the
  // hub was not linked to any chain.
  bool Splice(TRatCutChain** before = nullptr, TRatCutChain** after = nullptr);
  void InsertAfterHub(TRatCutChain& c, int arriving);
  void InsertBeforeHub(TRatCutChain& c, int arriving);

  ADT::TIntPoint fCentre;
  TRatCutChain fHub;
};

struct TIntLinkResult {
  bool ok = false;
  std::int32_t nodes = 0;         // points where more than two edges meet
  std::int32_t pieces = 0;        // connected pieces of the edges
  std::int32_t outer = 0;         // outer contours made
  const char* problem = nullptr;  // why nothing was linked (ok false)
};

// Adds one chain per edge to g, a graph whose universe boundary is still open (the caller
// closes it), links the sides and makes the contours. The edges must be those of a labelled
// planar map (MergeRoundedEdges without the edges whose two fills agree): each rising from its
// lower end (y, then x), no two crossing or overlapping, no end inside another edge. Should
// they not be (a boundary cycle without area, a face whose sides carry different fills),
// nothing is added and the result says why. Each edge is one step of the progress's second
// phase; the listener is told of every point where more than two edges meet.
TIntLinkResult LinkRoundedEdges(TRatGraph& g, const std::vector<TRoundedEdge>& edges,
                                TProgressInterface* progress = nullptr, TGraphListener* listener = nullptr);

}  // namespace GeoMapper
