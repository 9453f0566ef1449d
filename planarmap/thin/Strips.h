// Thin strips of the exact map: the walk along the two close stretches of a region's boundary
// on either side of a narrow place, the cuts that take the strip off the region in pieces that
// each border one fill on either side, and the fill each piece then takes.
//
// The walk follows side A backwards and side B forwards (the region on the left of both), one
// vertex at a time on one side or both, measuring the length walked along each side and the
// widest gap met, while the gap stays within a limit. Geometry that decides topology is exact;
// distances are doubles.
#pragma once

#include "graph/Positions.h"
#include "graph/Records.h"

#include <ADT/Array.h>

#include <vector>

namespace GeoMapper {

// One piece cut off a strip: its region, the fills across side A and side B where it began,
// the lengths walked along each side and the widest gap between them.
struct TStripPiece {
  TRatContour* region = nullptr;
  const TFill* fillA = nullptr;
  const TFill* fillB = nullptr;
  double lengthA = 0;
  double lengthB = 0;
  double widestGap = 0;
};
static_assert(sizeof(TStripPiece) == 48, "a piece record is six words");
using TStripPieces = ADT::TDynArray<TStripPiece>;

// A fill decided for a piece, applied by the caller when it gives fills out later.
struct TPieceFill {
  TRatContour* region = nullptr;
  const TFill* fill = nullptr;
  double gap = 0;  // the gap width recorded on the piece's boundary
};

enum : int {
  kStripNothingCut = 0,  // the graph is unchanged
  kStripCut = 1,         // pieces were cut off by closing chains; the rest lies beyond `end`
  kStripMet = 2,         // the two sides met: the strip up to there is the last piece
};

// Walks the strip between position a (walked backwards from its head) and position b (walked
// forwards from its tail) while the gap stays within `limit`, and cuts it off the region with
// straight closing chains: where the walk stops, and wherever the fill across either side
// changes (only with a piece array). A piece is cut only once its widest gap is smaller than
// both lengths walked. Each piece goes to `pieces` when given, else its region to `sink`.
//   start:        a position whose reaching sets *reachedStart (across it there is no fill);
//   end:          receives the position of the last closing chain directed along the rest;
//   widestGap:    the initial widest gap (the width at the start).
// The result is one of kStripNothingCut, kStripCut, kStripMet.
int WalkStrip(TRatGraph& graph, const TChainPosition& a, const TChainPosition& b, double limit,
              const TChainPosition* start, bool* reachedStart, TChainPosition* end, std::vector<TRatContour*>* sink,
              TStripPieces* pieces, double widestGap);

// Gives every piece the fill across the side its pieces border longer: B when the lengths
// along B total more than those along A, else A (the other fill where that one is none or the
// piece's own). With `deferred` the decisions are appended there for the caller to apply;
// otherwise each piece is merged into its fill at once, its widest gap as gap width, removed
// chains going to `freed` (destroyed when it is null).
void AssignStripFills(TRatGraph& graph, const TStripPieces& pieces, std::vector<TPieceFill>* deferred,
                      std::vector<TRatCutChain*>* freed);

// The strip cut from a narrow place at the vertex where segment `s` starts (side A arrives
// there) and the tail of `t` (side B leaves there): walks it, pushes the rest of the region
// onto `stack` when pieces were cut off before the end, and assigns the pieces' fills. Whether
// anything was cut.
bool CutStrip(TRatGraph& graph, const TChainPosition& s, const TChainPosition& t, double limit,
              std::vector<TRatContour*>& stack, std::vector<TPieceFill>* deferred, std::vector<TRatCutChain*>* freed,
              double widestGap);

// Of a convex outer contour without holes: the strip cut along the longer extent of its box,
// from either end, when `limit` exceeds its width across; failing that, from the pair of
// opposite corners of the box with the smaller gaps between their extremes, when the limit
// exceeds those gaps. Whether a strip cut succeeded.
bool CutConvexStrip(TRatGraph& graph, TRatContour* contour, double limit, std::vector<TRatContour*>& stack,
                    std::vector<TPieceFill>* deferred, std::vector<TRatCutChain*>* freed);

}  // namespace GeoMapper
