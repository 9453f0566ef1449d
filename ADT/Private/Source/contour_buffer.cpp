// Contour buffers.
#include <algorithm>
#include <unordered_set>

#include "ADT/ContourBuffer.h"

namespace ADT {

// A curve takes three records in a row, and replay depends on this order: the two control records
// only set scratch points, and the end record issues the curve.
void AppendCurveRecords(std::vector<TContourRecord>& records, double x1, double y1, double x2,
                        double y2, double x3, double y3) {
  records.push_back({x1, y1, kRecControl1});
  records.push_back({x2, y2, kRecControl2});
  records.push_back({x3, y3, kRecCurveEnd});
}

void TDoubleContourBuffer::Start(bool open) {
  TDoubleContourEngine::Start(open);
  // The start is stored as a record too, with unused coordinates, so that replay can pass the open
  // or closed choice on.
  Add(0, 0, open ? kRecStartOpen : kRecStartClosed);
}

void TDoubleContourBufferEngine::Start(bool open) {
  TDoubleContourEngine::Start(open);
  fRecords->push_back({0, 0, open ? kRecStartOpen : kRecStartClosed});
}

// The box begins as the single point (x, y); ExtendBox grows it from there.
TIntContourBuffer::TIntContourBuffer(std::int32_t x, std::int32_t y, bool open)
    : TIntContourEngine(1.0) {
  Start(open);
  MoveTo(x, y);
  xmin = xmax = x;
  ymin = ymax = y;
}

void TIntContourBuffer::Start(bool open) {
  TIntContourEngine::Start(open);
  Add(0, 0, open ? kRecStartOpen : kRecStartClosed);
}

void TIntContourBuffer::CurveTo(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                std::int32_t x3, std::int32_t y3) {
  Add(x1, y1, kRecControl1);
  Add(x2, y2, kRecControl2);
  Add(x3, y3, kRecCurveEnd);
}

// An empty box takes the point as both corners, so old bounds never enter the min and max. A box
// holding only (5, 5), widened by (2, 9), becomes x 2..5 and y 5..9.
void TIntContourBuffer::Widen(std::int32_t x, std::int32_t y) {
  if (BoxEmpty()) {
    xmin = xmax = x;
    ymin = ymax = y;
    return;
  }
  xmin = std::min(xmin, x);
  xmax = std::max(xmax, x);
  ymin = std::min(ymin, y);
  ymax = std::max(ymax, y);
}

void TIntContourBuffer::ExtendBox(std::int32_t x, std::int32_t y) {
  LineTo(x, y);
  Widen(x, y);
}

// Control points widen the box as well. A Bezier curve stays within the hull of its control
// points, so the box holds the whole curve but may be larger than it.
void TIntContourBuffer::ExtendBox(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                  std::int32_t y2, std::int32_t x3, std::int32_t y3) {
  CurveTo(x1, y1, x2, y2, x3, y3);
  Widen(x1, y1);
  Widen(x2, y2);
  Widen(x3, y3);
}

namespace {
// Control and tangent records are left out, so they cannot make two contours touch.
bool IsPointCode(std::uint8_t c) { return c == kRecMoveTo || c == kRecLineTo || c == kRecCurveEnd; }
// Packs x into the high half and y into the low half. The casts to unsigned keep a negative y from
// spreading its sign over x: (1, -1) gives 0x00000001FFFFFFFF.
std::uint64_t Key(std::int32_t x, std::int32_t y) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) |
         static_cast<std::uint32_t>(y);
}
}  // namespace

// Contours touch when they share an exactly equal point; segments that cross without a common
// point do not count.
bool Touches(const TIntContourBuffer& a, const TIntContourBuffer& b) {
  if (a.Records().empty() || a.BoxEmpty() || b.BoxEmpty()) return false;
  // The comparisons are strict, so boxes that share just an edge or a corner still go on to the
  // point lookup.
  if (a.xmax < b.xmin || b.xmax < a.xmin || a.ymax < b.ymin || b.ymax < a.ymin) return false;
  // Points of a inside b's box, then look them up among b's points.
  std::unordered_set<std::uint64_t> candidates;
  for (const auto& r : a.Records())
    if (IsPointCode(r.code) && r.x >= b.xmin && r.x <= b.xmax && r.y >= b.ymin && r.y <= b.ymax)
      candidates.insert(Key(r.x, r.y));
  if (candidates.empty()) return false;
  for (const auto& r : b.Records())
    if (IsPointCode(r.code) && candidates.count(Key(r.x, r.y))) return true;
  return false;
}

void ReplayRecords(const std::vector<TContourRecord>& records, TVectorContourEngine& target) {
  // Null for a target that takes no curves; a curve then becomes a line to its end point.
  TContourEngine* full = dynamic_cast<TContourEngine*>(&target);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  for (const auto& r : records) {
    switch (r.code) {
      case kRecMoveTo: target.MoveTo(r.x, r.y); break;
      case kRecLineTo: target.LineTo(r.x, r.y); break;
      case kRecTangentTo: target.TangentTo(r.x, r.y); break;
      case kRecControl1: x1 = r.x, y1 = r.y; break;
      case kRecControl2: x2 = r.x, y2 = r.y; break;
      case kRecCurveEnd:
        if (full)
          full->CurveTo(x1, y1, x2, y2, r.x, r.y);
        else
          target.LineTo(r.x, r.y);
        break;
      case kRecEndOpen: target.EndOpen(); break;
      case kRecEndClose: target.EndClose(); break;
      case kRecStartOpen: target.Start(true); break;
      case kRecStartClosed: target.Start(false); break;
      default: break;
    }
  }
}

void Replay(const TIntContourBuffer& buffer, TVectorContourEngine& target) {
  TContourEngine* full = dynamic_cast<TContourEngine*>(&target);
  // Control points wait here until the curve end record arrives.
  std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  for (const auto& r : buffer.Records()) {
    switch (r.code) {
      case kRecMoveTo: target.MoveTo(r.x, r.y); break;
      case kRecLineTo: target.LineTo(r.x, r.y); break;
      case kRecTangentTo: target.TangentTo(r.x, r.y); break;
      case kRecControl1: x1 = r.x, y1 = r.y; break;
      case kRecControl2: x2 = r.x, y2 = r.y; break;
      case kRecCurveEnd:
        // A vector-level target gets the end point (outside the contract; never undefined).
        if (full)
          full->CurveTo(x1, y1, x2, y2, r.x, r.y);
        else
          target.LineTo(r.x, r.y);
        break;
      case kRecEndOpen: target.EndOpen(); break;
      case kRecEndClose: target.EndClose(); break;
      case kRecStartOpen: target.Start(true); break;
      case kRecStartClosed: target.Start(false); break;
      default: break;
    }
  }
}

}  // namespace ADT
