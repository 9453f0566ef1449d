/*
 * Buffers a path and hands it back as pieces that stay under a point limit where the cutting
 * succeeds. Input below the limit comes back unchanged; otherwise it is built into a planar map,
 * whose filled regions are read back as contour records and packed into pieces in map order. A
 * region that alone reaches the limit is clipped against a set of rectangular cells, which is
 * refined round by round until no part is too large or the rounds run out. The work is put off
 * until the pieces are first asked for, and the running count always describes the last piece.
 */
#include "split/PathSplitter.h"

#include "build/Graph.h"
#include "query/CurveEngine.h"
#include "query/Selectors.h"
#include "query/Walks.h"

#include <ADT/ContourTools.h>
#include <ADT/CurveApprox.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace CurveApprox {

namespace {

using GeoMapper::TElementAttribute;

// Plays records back into a full-level engine.
void Play(const TPathSplitter::TPiece& records, ADT::TContourEngine& e) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ADT::TContourRecord& r = records[i];
    switch (r.code) {
      case ADT::kRecStartOpen:
        e.Start(true);
        break;
      case ADT::kRecStartClosed:
        e.Start(false);
        break;
      case ADT::kRecMoveTo:
        e.MoveTo(ADT::TDoublePoint{r.x, r.y});
        break;
      case ADT::kRecLineTo:
        e.LineTo(ADT::TDoublePoint{r.x, r.y});
        break;
      // A curve takes three consecutive records, so two more are skipped here on top of the loop's
      // own step. A curve cut short at the end of the list emits nothing.
      case ADT::kRecControl1:
        if (i + 2 < records.size()) {
          e.CurveTo(ADT::TDoublePoint{r.x, r.y}, ADT::TDoublePoint{records[i + 1].x, records[i + 1].y},
                    ADT::TDoublePoint{records[i + 2].x, records[i + 2].y});
          i += 2;
        }
        break;
      case ADT::kRecEndClose:
        e.EndClose();
        break;
      case ADT::kRecEndOpen:
        e.EndOpen();
        break;
      default:
        break;
    }
  }
}

// One region's contours as records; the region's first element attribute.
struct TRegionOut {
  TPathSplitter::TPiece records;
  // Not owned: it points at an attribute held by the caller, which has to outlive this record.
  const TElementAttribute* first = nullptr;
  bool filled = false;
};

// The regions of a map that have a fill with an element, in the map's region order, with
// their contours restored to user units through a curve approximation output engine.
std::vector<TRegionOut> FilledRegions(const GeoMapper::TGraph& g, const TApproxStore& store) {
  GeoMapper::TNonEmptyFillSelector selector;
  GeoMapper::Query::TRegionIterator it(g, false, &selector);
  GeoMapper::TRegionHandle region;
  std::vector<TRegionOut> out;
  while (it.Next(region)) {
    TRegionOut r;
    {
      // The inner scope ends both engines before r is moved into the result, since the recorder
      // was given the address of r.records.
      ADT::TDoubleContourBufferEngine recorder(&r.records);
      TOutputEngine engine(store, recorder);
      GeoMapper::OutputRegion(region, engine, &store, g.IntGraph() != nullptr);
    }
    if (const GeoMapper::TFill* fill = GeoMapper::Query::RegionFill(region)) {
      // Elements that are null or carry no attribute are passed over, so this is the first
      // attribute found, not necessarily that of element 0.
      for (std::int32_t i = 0; i < fill->ElementCount() && r.first == nullptr; ++i) {
        if (const GeoMapper::Input::TElement* e = fill->GetElement(i)) r.first = e->Attribute();
      }
    }
    r.filled = true;
    if (!r.records.empty()) out.push_back(std::move(r));
  }
  return out;
}

// A rectangle of the cutting grid. It owns the attribute that numbers it, while the input stack
// and the regions read back hold plain pointers to it, so the cells must outlive both. The
// coordinates lie along the axis that alongY selects, and are gathered only for a cell that is to
// be split.
struct TCell {
  double xmin, xmax, ymin, ymax;
  bool alongY;  // cut by horizontal lines (positions along y)
  std::unique_ptr<GeoMapper::TNumericalAttribute> attribute;
  std::uint32_t count = 0;
  bool needsSplit = false;
  std::vector<double> coordinates;
};

// One coordinate of every point of a region (its end points, not its control points) into a
// cell's list, through the coordinate getter.
void Coordinates(const TPathSplitter::TPiece& records, bool alongY, std::vector<double>& out) {
  // Values are appended, not replaced, so a cell can gather the points of several regions.
  TCoordinateGetter getter(&alongY, &out);
  Play(records, getter);
}

}  // namespace

TPathSplitter::TPathSplitter(std::uint32_t pointLimit, std::int32_t windingRule, double scale, double tolerance,
                             bool yFlip, bool recording)
    : ADT::TDoubleContourEngine(1.0),
      fLimit(std::max<std::uint32_t>(pointLimit, 8)),
      fRule(windingRule),
      fScale(scale),
      fTolerance(tolerance),
      fYFlip(yFlip),
      fRecording(recording) {}

void TPathSplitter::Start(bool open) {
  ADT::TDoubleContourEngine::Start(open);
  fRecorder.Start(open);
}
void TPathSplitter::EndClose() { fRecorder.EndClose(); }
void TPathSplitter::MoveTo(double x, double y) { fRecorder.MoveTo(x, y); }
void TPathSplitter::LineTo(double x, double y) { fRecorder.LineTo(x, y); }
void TPathSplitter::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  fRecorder.CurveTo(x1, y1, x2, y2, x3, y3);
}

// Counts one point per line and one per curve; start points and control points are left out. A
// move, a line and a curve give 2.
std::uint32_t TPathSplitter::PointCount(const TPiece& records) {
  std::uint32_t n = 0;
  for (const ADT::TContourRecord& r : records)
    if (r.code == ADT::kRecLineTo || r.code == ADT::kRecCurveEnd) ++n;
  return n;
}

const std::vector<TPathSplitter::TPiece>& TPathSplitter::GetPieces() {
  if (!fDone) {
    // Set once, so contours added after the first call do not change the result.
    fDone = true;
    Split();
  }
  return fPieces;
}

void TPathSplitter::AddToPieces(const TPiece& region, std::uint32_t count) {
  // A piece is closed before it would reach the limit: with a limit of 8, a running count of 5 and
  // a region of 3, a new piece starts. The test for an empty last piece lets an oversized region
  // go out alone without leaving an empty piece before it.
  if (fRunning + count >= fLimit && !fPieces.back().empty()) {
    fPieces.emplace_back();
    fRunning = 0;
  }
  fPieces.back().insert(fPieces.back().end(), region.begin(), region.end());
  fRunning += count;
}

void TPathSplitter::Split() {
  if (PointCount(fInput) < fLimit) {
    fPieces.push_back(fInput);
    return;
  }
  // One store serves the input, the map building and the reading back, because the curves are
  // restored through it.
  TApproxStore store(fScale, fTolerance, fYFlip, fRecording);
  GeoMapper::Input::TStack stack;
  GeoMapper::TOpaqueElementAttribute opaque;
  GeoMapper::Input::TPath* path = stack.GetRoot()->NewPathElement(&opaque, true);
  {
    TInputEngine in(store, *path);
    Play(fInput, in);
  }
  path->SetWindingRule(fRule);
  const std::unique_ptr<GeoMapper::TGraph> built = GeoMapper::BuildCurveGraph(stack, store);
  const GeoMapper::TGraph& graph = *built;
  // AddToPieces looks at the last piece, so one must exist before the first region arrives.
  fPieces.emplace_back();
  fRunning = 0;
  for (const TRegionOut& r : FilledRegions(graph, store)) {
    const std::uint32_t c = PointCount(r.records);
    if (c < fLimit)
      AddToPieces(r.records, c);
    else
      CutRegion(r.records);
  }
}

void TPathSplitter::CutRegion(const TPiece& region) {
  // The first cell: the region's box grown by 1.
  double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
  // Control points count towards the box too, so it also encloses curves that bulge beyond their
  // end points.
  for (const ADT::TContourRecord& r : region) {
    if (r.code == ADT::kRecEndClose || r.code == ADT::kRecEndOpen || r.code == ADT::kRecStartOpen ||
        r.code == ADT::kRecStartClosed)
      continue;
    xmin = std::min(xmin, r.x);
    xmax = std::max(xmax, r.x);
    ymin = std::min(ymin, r.y);
    ymax = std::max(ymax, r.y);
  }
  // Without any point the bounds are still infinite and inverted, and nothing is added.
  if (!(xmax >= xmin && ymax >= ymin)) return;
  xmin -= 1;
  xmax += 1;
  ymin -= 1;
  ymax += 1;
  std::vector<TCell> current;
  // The longer side is cut first, and the cell is marked for splitting so that round 0 always
  // cuts.
  current.push_back({xmin, xmax, ymin, ymax, ymax - ymin > xmax - xmin, nullptr, PointCount(region), true, {}});
  Coordinates(region, current[0].alongY, current[0].coordinates);
  for (int round = 0;; ++round) {
    std::vector<TCell> next;
    for (TCell& c : current) {
      if (!c.needsSplit) {
        // A cell that is small enough is carried over whole, because every round clips the full
        // region again and the cells must still cover its box.
        next.push_back({c.xmin, c.xmax, c.ymin, c.ymax, c.alongY, nullptr, 0, false, {}});
        continue;
      }
      std::sort(c.coordinates.begin(), c.coordinates.end());
      const std::size_t m = c.coordinates.size();
      const double lo = c.alongY ? c.ymin : c.xmin, hi = c.alongY ? c.ymax : c.xmax;
      // The cuts fall at evenly spaced ranks of the sorted coordinates, so strips hold similar
      // numbers of points. With 1000 coordinates and a limit of 104, sqrt(1000 / 100) is 3.16,
      // giving n = 4 and cuts at ranks 250, 500 and 750. The square root leaves further reduction
      // to the next round, which cuts across the other axis.
      std::size_t n = static_cast<std::size_t>(std::sqrt(static_cast<double>(m) / (fLimit - 4))) + 1;
      n = std::max<std::size_t>(n, 2);
      std::vector<double> cuts{lo};
      // A cell at most two scaled units wide has no room for cuts one unit away from both sides,
      // so it is halved.
      if ((hi - lo) * fScale <= 2) {
        cuts.push_back((lo + hi) * 0.5);
      } else {
        const double step = 1 / fScale;
        for (std::size_t i = 1; i < n; ++i) {
          double v = m != 0 ? c.coordinates[std::min(m - 1, i * m / n)] : (lo + hi) * 0.5;
          // Only the first cut is moved up to one unit from the low side; later ones that close
          // are dropped. This leaves an inner cut even when the points crowd at the low edge.
          if (v <= lo + step) {
            if (i != 1) continue;
            v = lo + step;
          }
          if (v <= cuts.back()) continue;
          // Cuts near the high side are all pulled back to hi - step, and the loop below removes
          // the repeats this can produce.
          cuts.push_back(std::min(v, hi - step));
        }
        while (cuts.size() >= 2 && cuts[cuts.size() - 2] >= hi - step) cuts.pop_back();
      }
      cuts.push_back(hi);
      for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        if (!(cuts[i + 1] > cuts[i])) continue;
        // Children switch axis, so strips from one round are cut crosswise in the next.
        TCell child{c.xmin, c.xmax, c.ymin, c.ymax, !c.alongY, nullptr, 0, false, {}};
        if (c.alongY) {
          child.ymin = cuts[i];
          child.ymax = cuts[i + 1];
        } else {
          child.xmin = cuts[i];
          child.xmax = cuts[i + 1];
        }
        next.push_back(std::move(child));
      }
    }
    // The round's map: the region as a hard mask, every cell an element numbered by its index.
    TApproxStore store(fScale, fTolerance, fYFlip, fRecording);
    GeoMapper::Input::TStack stack;
    {
      GeoMapper::Input::TPath* mask = stack.GetRoot()->NewHardMask();
      TInputEngine in(store, *mask);
      // Each round starts from the original region, not from the previous round's parts, which are
      // discarded.
      Play(region, in);
    }
    for (std::size_t i = 0; i < next.size(); ++i) {
      TCell& c = next[i];
      // The number is the cell's index in next, which is how an oversized part finds its cell
      // again below.
      c.attribute = std::make_unique<GeoMapper::TNumericalAttribute>(static_cast<std::int32_t>(i), true);
      GeoMapper::Input::TPath* p = stack.GetRoot()->NewPathElement(c.attribute.get(), true);
      TInputEngine in(store, *p);
      in.Start(false);
      in.MoveTo(c.xmin, c.ymin);
      in.LineTo(c.xmin, c.ymax);
      in.LineTo(c.xmax, c.ymax);
      in.LineTo(c.xmax, c.ymin);
      in.LineTo(c.xmin, c.ymin);
      in.EndClose();
    }
    const std::unique_ptr<GeoMapper::TGraph> graph = GeoMapper::BuildCurveGraph(stack, store);
    const std::vector<TRegionOut> parts = FilledRegions(*graph, store);
    bool oversized = false;
    for (const TRegionOut& r : parts) {
      const std::uint32_t x = PointCount(r.records);
      if (x < fLimit) continue;
      const auto* num = dynamic_cast<const GeoMapper::TNumericalAttribute*>(r.first);
      if (num == nullptr || num->GetValue() < 0 || static_cast<std::size_t>(num->GetValue()) >= next.size()) continue;
      TCell& c = next[static_cast<std::size_t>(num->GetValue())];
      c.needsSplit = true;
      c.count += x;
      // c.alongY is already the axis for the next round, so these coordinates are the ones its
      // cuts will use.
      Coordinates(r.records, c.alongY, c.coordinates);
      oversized = true;
    }
    // Sound behaviour: the rounds are capped, and a region still oversized then goes out as
    // it is (reported), instead of refining for ever.
    if (oversized && round + 1 >= fRoundLimit) {
      fCapReached = true;
      oversized = false;
    }
    if (!oversized) {
      for (const TRegionOut& r : parts) AddToPieces(r.records, PointCount(r.records));
      return;
    }
    current = std::move(next);
  }
}

}  // namespace CurveApprox
