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

// One chain of an integer map made along the exact map: the grid step `chain` lies on edge
// `edge` of the exact chain `source`, and runs (start to end) the way that chain runs when
// `forward`. Steps of several exact edges rounded onto each other are one chain, named after
// one of them. A chain put together from several steps names each: `chainEdge` is the edge of
// `chain` (in vertex order) the step is, -1 when the step is the whole chain.
struct TRoundedStep {
  TRatCutChain* chain = nullptr;
  const TRatCutChain* source = nullptr;
  std::int32_t edge = 0;
  bool forward = true;
  std::int32_t chainEdge = -1;
};

// One open cell: its centre and the hub. Walking a face, a side arriving at the centre goes on
// along the side leaving it next clockwise; the hub's side 0 arrives and its side 1 leaves, so
// the ring reads, clockwise from the hub: the chains from below right to left, then the chains
// leaving upwards left to right.
class TCellHub {
 public:
  // Told of the chains a hub puts together or splits, so that what follows each chain's steps
  // can follow them too.
  struct TWatch {
    virtual ~TWatch() = default;
    // `kept` took over `absorbed`, which ran before it when `absorbedFirst` (PrependInto), else
    // after it (TRatCutChain::JoinIntoPredecessor); `absorbed` goes next.
    virtual void Joined(TRatCutChain& kept, TRatCutChain& absorbed, bool absorbedFirst) = 0;
    // The open step at the far end of `c` became the new chain `step` (turned, from the centre).
    virtual void SplitOff(TRatCutChain& c, TRatCutChain& step) = 0;
  };
  explicit TCellHub(const ADT::TIntPoint& centre);
  void Watch(TWatch* watch) { fWatch = watch; }
  // With a graph, every link the hub makes keeps the contours in step (TRatGraph::LinkSides):
  // a face closed from below is merged or closed as an outer contour (mode 1), a face that goes
  // on keeps its contour (mode 0), the face round a piece where it begins or ends is a hole
  // (mode -1), and the contour of a face opened between the hub and a leaving chain takes that
  // chain's exact fill. Without one (the default) only the links are made.
  void MakeContours(TRatGraph* graph) { fGraph = graph; }
  bool MakesContours() const { return fGraph != nullptr; }
  // A hub still in a ring leaves it (as FinishHub, without joining chains).
  ~TCellHub();
  TCellHub(const TCellHub&) = delete;
  TCellHub& operator=(const TCellHub&) = delete;

  const ADT::TIntPoint& Centre() const { return fCentre; }
  // How many of the joins of SnapEndedJoining at this cell were made at a step's far end,
  // before it entered the ring.
  std::int32_t JoinsBeforeLinking() const { return fJoinsBeforeLinking; }
  const TRatCutChain& Hub() const { return fHub; }
  // The hub itself, for linkings that give its sides contours.
  TRatCutChain& Hub() { return fHub; }
  // Whether any chain stands in the ring.
  bool IsLinked() const { return fHub.side[1].prev != nullptr; }

  // A new chain of the list for the step e, which rises from the centre: it starts at the
  // centre (cut kind 1, open) and keeps the step's origin, point chain and input segment.
  // Raises ADT::TException when e does not start at the centre.
  TRatCutChain* OpenChainAtCell(TCutChainList& list, const TRoundedEdge& e) const;
  // The same on a blank chain already taken from a list (cut kind 0; else ADT::TException).
  void OpenChainAtCell(TRatCutChain& chain, const TRoundedEdge& e) const;
  // A new chain of the list that leaves the centre along edge `edge` of the exact chain
  // `source` (the way that chain runs), its far end not known yet: it ends at the next cell
  // its item is snapped into (EndChainAtCell). It keeps the exact chain's origin, point chain
  // and that edge's input segment, and carries the exact chain's fills and gap widths on its two
  // sides.
  // Given the vertex index of the item on the exact chain (its current segment runs from that
  // vertex to the next), a chain whose vertex, or the next one, is an input point at the centre
  // starts at that input point, without a start cut point.
  TRatCutChain* OpenStepAtCell(TCutChainList& list, const TRatCutChain& source, std::int32_t edge,
                               std::int32_t vertex = -1) const;
  // The open chain c, a step, ends at the centre (cut kind 2); a finished chain must end there
  // already. A step opened without its far end reaches the centre whichever way it runs from
  // its start (not at its start); when the centre lies below its start (y, then x: a step
  // leftwards along a row) the step is turned to rise, so that it starts at the centre: its
  // ends, its sides with their fills and links, its direction and segment flag swap. Raises
  // ADT::TException when the step does not reach the centre or a finished chain ends elsewhere.
  // True when the step was turned (it then meets the centre with its side 0, else with side 1).
  bool EndChainAtCell(TRatCutChain& c) const;
  // The same for the open chain of an item on vertex `vertex` and edge `edge` of the exact chain
  // `source`: an open chain ends at the exact chain's next vertex when that is the input point
  // at the centre (without an end cut point), else at the centre as its end cut point. When the
  // centre lies below the chain's last vertex V, the step from the centre to V rises: a chain
  // of its first vertex only becomes that step (turned, as above); a longer one ends at its
  // input point V, and a new chain of cut points from the centre to V (fills, gap widths and
  // direction the other way round) meets it there, side 1 into side 0 both ways. Gives the
  // chain that meets the centre, `newChain` true when that is with its side 0.
  TRatCutChain* EndStepAtCell(TRatCutChain& c, const TRatCutChain* source, std::int32_t vertex, std::int32_t edge,
                              bool& newChain) const;
  // A chain ended at the centre already enters the ring as SnapBelow and SnapAbove enter it,
  // with its side 0 when `newChain`, else its side 1.
  void SnapEndedBelow(TRatCutChain& c, bool newChain) { InsertAfterHub(c, newChain ? 0 : 1); }
  void SnapEndedAbove(TRatCutChain& c, bool newChain) { InsertBeforeHub(c, newChain ? 0 : 1); }
  // The same, joining first: the hub's neighbour where the chain goes (A: after the hub's side
  // 0 below, before its side 1 above) is cut off; when `joining` is 3 or more and the chain is
  // one step, it is joined (TRatCutChain::JoinAtNode) at its far end with a finished step
  // between the same two points that is A's chain, across the face that will lie between the
  // two at the centre (the face of the chain's side arriving there below, of its side leaving
  // it above: at a far end where only the two meet, both faces there lie between them); the
  // joined chain, and A when the join took A's chain over, stand in for them. Then the chain
  // (or what the join left) enters the ring between the hub and A, and folded steps are joined
  // once more at the centre (JoinFoldedSteps). Gives the joins made and the chain carrying the
  // step in `c`. Raises ADT::TException when the ring round the centre is left open, or a step
  // folded onto it has another fill in the face between.
  std::int32_t SnapEndedJoining(TRatGraph& graph, TRatCutChain*& c, bool newChain, bool below, std::int32_t joining);
  // An open chain arriving from below (or along the row) is ended at the centre and enters the
  // ring, with the side that arrives at the centre, just after the hub's side 0 (SnapBelow) or
  // just before its side 1 (SnapAbove): snapping the chains from below left to right with the
  // first, or right to left with the second, gives the ring.
  void SnapBelow(TRatCutChain& c);
  void SnapAbove(TRatCutChain& c);
  // A chain opened at the cell enters the ring just after the hub's side 0 (LinkLeaving) or
  // just before its side 1 (LinkLeavingUp): right to left with the first before the chains
  // from below are snapped, left to right with the second after them.
  // Making contours: the first chain of an empty ring starts a piece, whose outside boundary is
  // a hole under `enclosing` (none: the universe), and the face between the hub and the chain
  // gets `fill` (the exact chain's fill on that side: its side 1 leaving through the right side,
  // its side 0 upwards).
  void LinkLeaving(TRatCutChain& c, TRatContour* enclosing = nullptr, const TFill* fill = nullptr);
  void LinkLeavingUp(TRatCutChain& c, TRatContour* enclosing = nullptr, const TFill* fill = nullptr);
  // SnapBelow for each chain, in the order given (left to right).
  void SnapAllBetween(const std::vector<TRatCutChain*>& fromBelow);
  // OpenChainAtCell and LinkLeavingUp for each step, in the order given (left to right), then
  // FinishHub; the opened chains in that order (null for one FinishHub absorbed, which is
  // destroyed).
  std::vector<TRatCutChain*> CloseCell(TCutChainList& list, const std::vector<const TRoundedEdge*>& leaving);
  // Takes the hub out of the ring, the chain before it linked straight to the chain after it
  // (a lone chain to itself). When just two chains meet, `merge` is set and the second
  // continues the first along one point chain, they become one: of two chains of the integer
  // map the continuing one takes over the other's start, first points and links at its start
  // (so an open chain stays its item's), else the first takes over the second's run and links;
  // the absorbed chain, left unlinked, is given back for the caller to destroy. Null otherwise;
  // an unlinked hub is left alone.
  TRatCutChain* FinishHub(bool merge = true);

 private:
  bool Leaves(const TRatCutChain& c) const;
  // The hub out of the ring, the chain before it linked to the one after it; false when the
  // hub was not linked to any chain.
  bool Splice(TRatCutChain** before = nullptr, TRatCutChain** after = nullptr);
  void InsertAfterHub(TRatCutChain& c, int arriving);
  void InsertBeforeHub(TRatCutChain& c, int arriving);
  // Side sa of a leads into side sb of b: with contours through TRatGraph::LinkSides in `mode`
  // with `hint`, giving the contour of (a, sa); else the bare link.
  // Cuts the link at the hub's side s (0: to its next side, 1: from its previous one); with
  // contours as TRatCutChain::CutStartLink does.
  void CutHub(int s);
  TRatContour* Link(TRatCutChain& a, int sa, TRatCutChain& b, int sb, int mode, TRatContour* hint = nullptr) const;

  ADT::TIntPoint fCentre;
  TRatCutChain fHub;
  std::int32_t fJoinsBeforeLinking = 0;
  TWatch* fWatch = nullptr;
  TRatGraph* fGraph = nullptr;
};

struct TIntLinkResult {
  bool ok = false;
  std::int32_t nodes = 0;         // points where more than two edges meet
  std::int32_t pieces = 0;        // connected pieces of the edges
  std::int32_t outer = 0;         // outer contours made
  const char* problem = nullptr;  // why nothing was linked (ok false)
};

// What CheckLinkedRings reads back from the links of the rings.
struct TRingCheck {
  // Half-step h = 2 i + d of chain i (d = 0 along side 1, from start to end; d = 1 back along
  // side 0): the half-step that follows it in its face.
  std::vector<std::size_t> next;
  // The connected pieces, a union-find over the chains' indices.
  std::vector<std::size_t> up;
  std::int32_t nodes = 0;                  // points where more than two steps meet
  std::vector<ADT::TIntPoint> nodePoints;  // those points, when asked for
};

// Reads back the rings of finished one-step chains (from their start to their end cut point,
// integer points, all of `owner` and all in `chains`) from their side links, and checks each
// against the exact turning order round its point: one clockwise turn, no two steps leaving the
// point one way, one ring per point, no link to a chain outside `chains`. Gives why a ring does
// not fit, or null; each chain's start value becomes its index.
const char* CheckLinkedRings(const std::vector<TRatCutChain*>& chains, const TCutChainList& owner, TRingCheck& out,
                             bool wantNodes = false);

// Adds one chain per edge to g, a graph whose universe boundary is still open (the caller
// closes it), links the sides and makes the contours. The edges must be those of a labelled
// planar map (MergeRoundedEdges without the edges whose two fills agree): each rising from its
// lower end (y, then x), no two crossing or overlapping, no end inside another edge. Should
// they not be (a boundary cycle without area, a face whose sides carry different fills),
// nothing is added and the result says why; so it is when the rings linked round the points do
// not pass CheckLinkedRings. Each edge is one step of the progress's second
// phase; the listener is told of every point where more than two edges meet.
TIntLinkResult LinkRoundedEdges(TRatGraph& g, const std::vector<TRoundedEdge>& edges,
                                TProgressInterface* progress = nullptr, TGraphListener* listener = nullptr);

// Lists of source indices that are never changed once made (a copy made by a join may still
// name one), so a join or a split makes a new list from the old ones instead of copying their
// elements: joining chains along a long contour then costs one record a join, not the length
// of the chain. A list is named by its number (index + 1; 0 names none).
class TSourceLists {
 public:
  // Each returns the new list's number (index + 1).
  std::int32_t Single(std::int32_t source);
  std::int32_t Join(std::int32_t first, std::int32_t then);
  std::int32_t Prefix(std::int32_t list, std::int32_t count);  // its first count elements
  bool Has(std::int32_t list) const { return list > 0 && static_cast<std::size_t>(list) <= fNodes.size(); }
  std::int32_t Size(std::int32_t list) const { return fNodes[static_cast<std::size_t>(list) - 1].size; }
  std::int32_t At(std::int32_t list, std::int32_t i) const;
  // The elements in order (out is replaced).
  void Elements(std::int32_t list, std::vector<std::int32_t>* out) const;
  void Clear() { std::vector<TNode>().swap(fNodes); }

 private:
  // A single source (kind 0: a = the source), the elements of a then those of b (kind 1), or
  // the first size elements of a (kind 2); a and b are list numbers made before.
  struct TNode {
    std::uint8_t kind;
    std::int32_t a, b, size;
  };
  std::int32_t Add(const TNode& n);
  std::vector<TNode> fNodes;
};

// The integer map linked inside the rounding sweep: the sweep's events drive the hubs of the
// open cells through the active list's cell operations. A cell opening snaps the items
// between its tolerance edges in from below; a chain item crossing a tolerance edge opens its
// next step at the cell it leaves (linked as leaving through the right side or upwards) and
// is snapped into the cell it enters; a cell closing opens and links upwards the items still
// in it and finishes its hub. Each integer chain runs along its exact chain with that chain's
// fills on its sides, starting and ending at the exact chain's input points where they are cell
// centres, and two chains alone at a hub, one going on from the other's input point there,
// become one (so a chain runs through every input point nothing else meets); copies of one
// step that meet in a ring (chains rounded onto each other, folds) are joined by
// TRatCutChain::JoinAtNode when `joining` is 3 or more, a chain with one fill on both sides
// leaves the rings, and the contours are made as the hubs link (ContoursInSweep; off, they are
// made from the rings afterwards as by LinkRoundedEdges). Nothing is kept per exact chain and no
// edge list is merged.
//
// Every ring is then checked against the exact turning order of its steps (one clockwise turn,
// no two steps leaving one way, one ring per point), and the contours against the rings; a map
// that fails, or whose boundary cycles do not label (as LinkRoundedEdges refuses), is refused:
// the result says why and the caller discards the graph.
class TIntLinkSweep : public TRoundingSweep {
 public:
  TIntLinkSweep(const TRatGraph& exact, TRatGraph& target, std::int32_t joining = 3);
  ~TIntLinkSweep() override;

  TIntLinkResult Build(TProgressInterface* progress = nullptr, TGraphListener* listener = nullptr, bool check = false);
  std::int64_t Joins() const { return fJoins; }
  // Of those, the joins made at a step's far end before it entered a hub's ring.
  std::int64_t JoinsBeforeLinking() const { return fJoinsBeforeLinking; }
  // Whether Build keeps, for every integer chain it makes, the exact chain and edge the step
  // lies on (off by default); Steps() then lists the chains of the linked map with theirs
  // (forward when the step runs its exact chain's way; a step along a row that the exact chain
  // crosses leftwards was turned to rise and is not forward), after the joins
  // of folded steps (a joined chain keeps the copy it was made from) and the removal of steps
  // with one fill on both sides. Empty when the map was refused. Keeping sources, every chain
  // stays one grid step (chains are not merged at hubs) unless MergeKeepingSources is on: then
  // a chain put together at hubs lists one step per edge (`TRoundedStep::chainEdge`).
  void KeepSources(bool keep) { fKeepSources = keep; }
  // Whether two chains alone at a cell, one going on along the other's point chain from the
  // input point there, become one (on by default; while keeping sources only with
  // MergeKeepingSources, off by default).
  void MergeAtCells(bool merge) { fMerge = merge; }
  void MergeKeepingSources(bool merge) { fMergeKeepingSources = merge; }
  // Whether the contours are made while the sweep links (on by default): every hub keeps them
  // in step with its links (TCellHub::MakeContours), and after the sweep each boundary cycle
  // must hold one closed contour of its own, outer when it runs counter-clockwise, every region
  // under a hole of its piece and every piece's hole under a region; a map whose contours do not
  // fit is refused (the caller then links the merged edges after the sweep). Off, the contours
  // are made from the rings after the sweep, as LinkRoundedEdges makes them.
  void ContoursInSweep(bool on) { fContoursInSweep = on; }
  const std::vector<TRoundedStep>& Steps() const { return fSteps; }

 protected:
  void CellOpened(TCell2* cell) override;
  void SnapBelow(TActive2Info* item, TCell2* cell) override;
  void SnapAbove(TActive2Info* item, TCell2* cell) override;
  void Leave(TActive2Info* item, TCell2* cell, bool up) override;
  void SnapAllBetween(TCell2* cell) override;
  void CloseCell(TCell2* cell) override;
  void ItemEnds(TActive2Info* item) override;

 private:
  template <class F>
  void Guarded(const F& f);
  void DropHub(TCell2* cell);
  // The step just opened for item (its open chain) notes the exact edge it lies on.
  void NoteSource(TActive2Info* item);

  const TRatGraph& fSource;
  TRatGraph& fGraph;
  TProgressInterface* fProgress = nullptr;
  std::int32_t fJoining;
  TItemPool fHubs;
  const char* fProblem = nullptr;
  std::int64_t fJoins = 0;
  std::int64_t fJoinsBeforeLinking = 0;
  bool fKeepSources = false;
  bool fMerge = true;
  bool fMergeKeepingSources = false;
  bool fContoursInSweep = true;
  // Keeping sources: the indices in fSources of each chain's steps in vertex order (the open
  // step at the far end last), one list per chain named by its endValue.
  TSourceLists fSourceLists;
  struct TSourceWatch : TCellHub::TWatch {
    explicit TSourceWatch(TIntLinkSweep& sweep) : fSweep(sweep) {}
    void Joined(TRatCutChain& kept, TRatCutChain& absorbed, bool absorbedFirst) override;
    void SplitOff(TRatCutChain& c, TRatCutChain& step) override;
    TIntLinkSweep& fSweep;
  };
  TSourceWatch fWatch{*this};
  // While sweeping: the exact edge of each step opened, the step's endValue naming it (index
  // + 1; a chain copied by a join copies it too). Then the linked map's chains.
  std::vector<TRoundedStep> fSources;
  std::vector<ADT::TIntPoint> fSourceStarts;  // where each noted step was opened
  std::vector<TRoundedStep> fSteps;
};

// Joins the steps folded onto chain c at the point `at` (one of its ends) with
// TRatCutChain::JoinAtNode, as long as the chain beside it in the ring there runs back over
// the same two points with the same fill in the face between; gives how many joins were made.
// Gives -1 (nothing joined) when a step beside it runs back over it with another fill there.
std::int32_t JoinFoldedSteps(TRatGraph& graph, TRatCutChain* c, const ADT::TIntPoint& at);

}  // namespace GeoMapper
