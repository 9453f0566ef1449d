// Curve approximation: paths with double coordinates and cubic Bezier curves go into the
// integer planar map flattened and rounded, every integer segment labelled with an identifier
// of the input geometry it came from; the map's output comes back through the output engine
// with that geometry restored: straight segments between their double end points, curves as
// pieces of the input curves (an uncut curve as its own control points), and the vertices
// where the map cut the input at points on both pieces of input geometry.
//
// Identifiers (unsigned 32-bit), their range telling the kind of record: 0 none; 1 dropped;
// 2 up to 0x60000000 straight input segments (a run of points in the point pool, the segment
// its first two); 0x60000000 up to 0xC0000000 curve pieces (a curve flattened into n pieces
// takes n consecutive identifiers); 0xC0000000 up to 0xE0000000 splits (part of another item
// between two exact points); 0xE0000000 up to 0xFFFFFFFF chains (references walked in order).
// An identifier the store did not issue is refused.
#pragma once

#include <ADT/BasicEngines.h>
#include <ADT/ContourEngine.h>
#include <ADT/HashTable.h>
#include <ADT/RoughClipper.h>
#include <ADT/PagedPool.h>
#include <ADT/Point.h>

#include <array>
#include <memory>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace CurveApprox {

// Bad parameters, unknown identifiers and coordinates that do not fit the integer units.
class TApproxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using ADT::TDoublePoint;
using ADT::TIntPoint;

constexpr std::uint32_t kDroppedId = 1;
constexpr std::uint32_t kFirstSegmentId = 2;
constexpr std::uint32_t kFirstCurveId = 0x60000000u;
constexpr std::uint32_t kEndCurveIds = 0xC0000000u;
constexpr std::uint32_t kFirstSplitId = 0xC0000000u;
constexpr std::uint32_t kFirstChainId = 0xE0000000u;
constexpr std::uint32_t kEndChainIds = 0xFFFFFFFFu;
// Flattening steps of one curve at most: far above what any curve inside the integer range asks
// at a working tolerance, and a bound on the work a vanishing tolerance could ask for.
constexpr std::int32_t kMaxSteps = 1 << 20;

// Kinds of record an identifier or a reference names.
enum : std::int32_t {
  kKindSegment = 0,
  kKindPiece = 1,
  kKindSplit = 2,
  kKindChain = 3,
  kKindNone = 16,
  kKindDropped = 17
};

// A curve: its four control points (a run of the point pool, input order) and the number n
// of equal parameter steps it was flattened into; piece i covers (i - 1)/n to i/n.
struct TCurve {
  const TDoublePoint* points = nullptr;
  std::int32_t steps = 1;
  std::uint32_t firstId = 0;  // identifier of piece 1, 0 when the pieces have none
  std::array<TDoublePoint, 4> Control() const { return {points[0], points[1], points[2], points[3]}; }
};

struct TPiece {
  const TCurve* curve = nullptr;
  std::uint32_t index = 0;  // 1..n
};

// An item walked in a direction.
struct TSegmentRef {
  std::int32_t kind = kKindNone;
  std::uint8_t forward = 1;  // the item is walked in its own direction
  const void* item = nullptr;
};

// The part of another item between two exact points.
struct TSplit {
  const TSegmentRef* base = nullptr;
  const TDoublePoint* start = nullptr;  // none: the base item's own start
  const TDoublePoint* end = nullptr;    // none: the base item's own end
  double startParameter = -1;
  double endParameter = 2.0;
  std::uint8_t exact = 0;  // the end point was computed from the input geometry
};

// References walked in order.
struct TChain {
  const TSegmentRef* refs = nullptr;
  std::uint32_t count = 0;
};

// What an identifier stands for.
struct TItem {
  enum EKind { kNone, kSegment, kCurvePiece, kSplit, kChain } kind = kNone;
  TDoublePoint a{}, b{};          // a segment's end points
  const TCurve* curve = nullptr;  // a piece's curve
  std::int32_t piece = 0;         // 1..steps
  const TSplit* split = nullptr;
  const TChain* chain = nullptr;
};

// The store all stages share: scale and tolerance, the y flip, and the records behind the
// identifiers, kept in paged pools so that records never move. Without recording there are
// no pools: nothing is stored and every store operation gives no address and identifier 0.
class TApproxStore {
 public:
  // Scale (user to integer units) and tolerance (integer units) must be finite and above 0.
  TApproxStore(double scale, double tolerance, bool yFlip = false, bool recording = true);
  TApproxStore(const TApproxStore&) = delete;
  TApproxStore& operator=(const TApproxStore&) = delete;

  double Scale() const { return fScale; }
  double Tolerance() const { return fTolerance; }
  bool YFlip() const { return fYFlip; }
  bool Recording() const { return fRecording; }
  double GetScale() const { return fScale; }
  double GetTolerance() const { return fTolerance; }
  bool IsYFlipped() const { return fYFlip; }
  bool IsRecording() const { return fRecording; }

  // User to integer units, rounded half away from zero; NaN and results outside the 32-bit
  // range are refused.
  TIntPoint ToInt(const TDoublePoint& p) const;
  TDoublePoint ToUser(const TIntPoint& p) const;
  TDoublePoint ToUser(double x, double y) const;

  // 0 to 3 by range, 17 (dropped) for 1, 16 (none) for anything else.
  static std::int32_t KindOfId(std::uint32_t id);

  // A run of n points (reversed when !forward) on one page: the address of its first point
  // and its identifier (2 + its index); null and 0 when n is 0, above a page or the range is
  // used up.
  const TDoublePoint* StoreSegment(std::size_t n, const TDoublePoint* points, bool forward,
                                   std::uint32_t* id = nullptr);
  const TDoublePoint* StorePoint(const TDoublePoint& p, std::uint32_t* id = nullptr);
  const TCurve* StoreCurve(const TCurve& curve);
  const TPiece* StorePiece(const TPiece& piece, std::uint32_t* id);
  const TSplit* StoreSplit(const TSplit& split, std::uint32_t* id);
  const TChain* StoreChain(const TChain& chain, std::uint32_t* id);
  const TSegmentRef* StoreRef(const TSegmentRef& ref);
  const TSegmentRef* StoreRefs(std::size_t n, const TSegmentRef* refs, bool forward);

  // The record behind an identifier of that kind; null outside the kind's range and for an
  // identifier in range that this store never issued.
  const TDoublePoint* SegmentOf(std::uint32_t id) const;
  const TPiece* PieceOf(std::uint32_t id) const;
  const TSplit* SplitOf(std::uint32_t id) const;
  const TChain* ChainOf(std::uint32_t id) const;

  // A straight segment of two points: its identifier, 0 when the range is used up.
  std::uint32_t AddSegment(const TDoublePoint& a, const TDoublePoint& b);
  // A curve with its pieces' consecutive identifiers (from firstId); null when the ranges are
  // used up.
  const TCurve* AddCurve(const std::array<TDoublePoint, 4>& control, std::int32_t steps);
  // The record behind an identifier; kNone for 0 and 0xFFFFFFFF; TApproxError for anything
  // else the store did not issue.
  TItem Lookup(std::uint32_t id) const;
  // Pieces a curve is flattened into at this tolerance (at least 1, at most kMaxSteps): one
  // when its second differences stay below the tolerance, else a count from the larger of them.
  // The same for a curve and its reverse.
  std::int32_t StepsFor(const std::array<TDoublePoint, 4>& control) const;

  // User-unit distance within which two computed points count as one: (tolerance + 1) x 2 /
  // scale.
  double GetSnapDistance() const { return (fTolerance + 1) * 2 / fScale; }
  // Grid points where the geometry of an identifier starts (!ownEnd) or ends in its own
  // direction on a map rounded onto the integer grid, noted by the stage that rounds it; the
  // output of that map asks whether a run of the identifier begins and ends at its vertices.
  void NoteGridEnd(std::uint32_t id, bool ownEnd, const TIntPoint& p);
  // Whether such a point was noted at p or at a grid point next to it.
  bool IsGridEnd(std::uint32_t id, bool ownEnd, const TIntPoint& p) const;
  std::uint64_t PointCount() const { return fPoints.NextIndex(); }
  std::uint64_t SplitCount() const { return fSplits.ItemCount(); }
  std::uint64_t ChainCount() const { return fChains.ItemCount(); }

 private:
  const TDoublePoint* StoreRun(std::size_t n, const TDoublePoint* points, bool forward, std::uint32_t* id,
                               bool segment);
  ADT::TPagedPool<TDoublePoint, 13> fPoints;
  ADT::TPagedPool<TCurve, 12> fCurves;
  ADT::TPagedPool<TPiece, 13> fPieces;
  ADT::TPagedPool<TSplit, 8> fSplits;
  ADT::TPagedPool<TChain, 8> fChains;
  ADT::TPagedPool<TSegmentRef, 8> fRefs;
  // Per point index: 2 where a segment's run starts, 1 where a single point or a curve's
  // control points start, 0 inside a run or skipped.
  std::vector<std::uint8_t> fRunStart;
  // The noted grid points by identifier and end, all in one array, each point naming the one
  // noted before it under the same identifier and end. The newest point of a straight segment
  // or a curve piece the store issued is found by position (2 x the identifier's offset in its
  // kind + ownEnd): the map notes and asks along its chains, mostly in identifier order, so
  // that the look-ups stay close in memory. Other identifiers go through a hashed index by key
  // (id x 2 + ownEnd, never 0 since identifier 0 is not noted). A question compares the few
  // points under its identifier and end with its own and their neighbours; noting allocates
  // nothing per point.
  static std::uint64_t GridEndKey(std::uint32_t id, bool ownEnd) {
    return (std::uint64_t{id} << 1) | (ownEnd ? 1u : 0u);
  }
  static constexpr std::uint32_t kNoGridEnd = 0xFFFFFFFFu;
  struct TGridEnd {
    TIntPoint point;
    std::uint32_t before;  // the previous point under the same identifier and end, or kNoGridEnd
  };
  // Whether the newest point of an identifier and end is held by position: the vector
  // (0 segments, 1 pieces), the index in it (maybe beyond its present size) and the size that
  // holds every identifier of that kind issued so far.
  bool GridEndPosition(std::uint32_t id, bool ownEnd, int& which, std::size_t& at, std::size_t& room) const;
  // The newest point under an identifier and end in `heads` (kNoGridEnd for none).
  static std::uint32_t HeadAt(const std::vector<std::uint32_t>& heads, std::size_t at) {
    return at < heads.size() ? heads[at] : kNoGridEnd;
  }
  bool AnyGridEndNear(std::uint32_t head, const TIntPoint& p) const;
  std::vector<TGridEnd> fGridEnds;
  std::vector<std::uint32_t> fSegmentGridEnds;
  std::vector<std::uint32_t> fPieceGridEnds;
  ADT::THashTable<std::uint64_t, std::uint32_t> fGridEndIndex{8, 0, kNoGridEnd};
  double fScale;
  double fTolerance;
  bool fYFlip;
  bool fRecording;
};

// The store behind a handle, made and destroyed with it (destroying an empty handle does
// nothing); every identifier dies with the store.
void CreateApproxStore(std::unique_ptr<TApproxStore>& handle, double scale, double tolerance, bool yFlip,
                       bool recording);
void DestroyApproxStore(std::unique_ptr<TApproxStore>& handle);

// The reference an identifier names (none for kinds 16 and 17 and for identifiers the store
// never issued).
void ResolveId(TSegmentRef& ref, const TApproxStore& store, std::uint32_t id, bool forward);
// Kind and address (address none unless the kind is 0 to 3) and the direction, inverted when
// !keepDirection.
void CopyRef(TSegmentRef& to, const TSegmentRef& from, bool keepDirection);
// The exact stored start (!wantEnd) or end point of the referenced item in the reference's
// direction; null when that point is not a stored point.
const TDoublePoint* RefEndPoint(const TSegmentRef& ref, bool wantEnd);
// The start (!wantEnd) or end of the referenced geometry in the reference's direction: the
// stored point, or on a curve piece without one the cubic at the piece's end parameter. False
// for references without geometry (none, dropped, an empty chain).
bool RefGeometryEnd(const TSegmentRef& ref, bool wantEnd, TDoublePoint& out);

// A clip box in user units.
struct TClipBox {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// The input stage: contours in user units (lines and cubic curves) in; curves flattened within
// the store's tolerance, every point rounded onto the integer grid, out to a planar map path
// (or any vector engine), through a rough clipper and a curve stripper when a clip box is
// given. While recording, every segment's exact geometry is stored and its identifier sent with
// SegmentId before its LineTo; segments lying beyond one edge of the clip box are not recorded.
class TInputEngine : public ADT::TDoublePointContourEngine {
 public:
  TInputEngine(TApproxStore& store, ADT::TVectorContourEngine& target);
  TInputEngine(TApproxStore& store, ADT::TVectorContourEngine& target, const TClipBox& clip);
  ~TInputEngine() override;
  using ADT::TDoublePointContourEngine::CurveTo;
  using ADT::TDoublePointContourEngine::LineTo;
  using ADT::TDoublePointContourEngine::MoveTo;
  using ADT::TDoublePointContourEngine::TangentTo;
  void Start(bool open) override;
  void SegmentId(std::uint32_t, bool) override {}
  void MoveTo(const TDoublePoint& p) override;
  void LineTo(const TDoublePoint& p) override;
  void TangentTo(const TDoublePoint&) override {}
  void CurveTo(const TDoublePoint& p1, const TDoublePoint& p2, const TDoublePoint& p3) override;
  void EndClose() override;
  void EndOpen() override;

 private:
  int Outcode(const TDoublePoint& p) const;
  void SendMoveTo(const TDoublePoint& p);
  void SendLineTo(const TDoublePoint& p);
  TApproxStore& fStore;
  ADT::TVectorContourEngine* fTarget;
  std::unique_ptr<TClipBox> fClip;
  std::unique_ptr<ADT::TCurveStripper> fStripper;
  std::unique_ptr<ADT::TRoughClipper> fClipper;
  const TDoublePoint* fLastRunEnd = nullptr;  // last point of the latest recorded run
  int fOutcode = 0;
  TDoublePoint fStart{}, fCurrent{};
  bool fStarted = false;
  std::vector<TDoublePoint> fReversed;  // points of a curve flattened from its end
};

// Simple closed contours through the double coordinate-pair forms of any engine: a rectangle
// (Start, four corners, EndClose; counter-clockwise from (xmin, ymin), else clockwise from
// (xmin, ymax)), and a polygon of `sides` (at least 3) around a circle, from centre + (radius,
// 0), counter-clockwise when `direction` is set (no Start and no end).
void AddRectangleContour(ADT::TVectorContourEngine& engine, double xmin, double xmax, double ymin, double ymax,
                         bool counterClockwise);
void AddCircleContour(ADT::TVectorContourEngine& engine, const TDoublePoint& centre, double radius, std::int32_t sides,
                      bool direction);

// The output stage: contours from the planar map in integer units (MoveTo, then SegmentId and
// LineTo per edge, EndClose or EndOpen) out to a double contour engine in user units with the
// recorded geometry of every identifier: straight segments between their exact end points, runs
// of consecutive pieces of one curve merged into one cubic (the input curve itself when the run
// covers it whole), splits and chains resolved into their parts, dropped pieces left out. A
// closed contour begins at the end of its first run and ends with that run; an open one begins
// at the start of its first piece.
class TOutputEngineImp;
class TOutputEngine : public ADT::TDoublePointVectorContourEngine {
 public:
  TOutputEngine(const TApproxStore& store, ADT::TContourEngine& target);
  ~TOutputEngine() override;
  using ADT::TDoublePointVectorContourEngine::LineTo;
  using ADT::TDoublePointVectorContourEngine::MoveTo;
  using ADT::TDoublePointVectorContourEngine::TangentTo;
  void Start(bool open) override;
  void EndOpen() override;
  void EndClose() override;
  void SegmentId(std::uint32_t id, bool forward) override;
  void MoveTo(const TDoublePoint& p) override;
  void LineTo(const TDoublePoint& p) override;
  void TangentTo(const TDoublePoint&) override {}

 private:
  std::unique_ptr<TOutputEngineImp> fImp;
};

// Cubic helpers.
TDoublePoint BezierPoint(const std::array<TDoublePoint, 4>& c, double t);
// The control points of the part from t0 to t1 (t0 > t1 gives it reversed); [0, 1] and [1, 0]
// give the curve's own points exactly.
std::array<TDoublePoint, 4> SubCurve(const std::array<TDoublePoint, 4>& c, double t0, double t1);

}  // namespace CurveApprox
