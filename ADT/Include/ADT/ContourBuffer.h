// Contour buffers: terminal engines that record the stream they receive as records, so that
// it can be inspected or played back later into any engine.
#pragma once

#include <cstdint>
#include <vector>

#include "ADT/ContourEngine.h"

namespace ADT {

// Record codes.
enum : std::uint8_t {
  kRecMoveTo = 1,
  kRecLineTo = 2,
  kRecControl1 = 4,
  kRecControl2 = 8,
  kRecCurveEnd = 16,
  kRecTangentTo = 32,
  kRecEndOpen = 64,
  kRecEndClose = 128,
  kRecStartOpen = 65,
  kRecStartClosed = 129,
};

template <typename T>
struct TContourRecordT {
  T x{};
  T y{};
  std::uint8_t code = 0;
  friend bool operator==(const TContourRecordT&, const TContourRecordT&) = default;
};
using TContourRecord = TContourRecordT<double>;
using TIntContourRecord = TContourRecordT<std::int32_t>;

// Appends the three records of a curve (first control point, second control point, end).
void AppendCurveRecords(std::vector<TContourRecord>& records, double x1, double y1, double x2,
                        double y2, double x3, double y3);

// Records real coordinates; the owner works on Records() directly.
class TDoubleContourBuffer : public TDoubleContourEngine {
 public:
  TDoubleContourBuffer() : TDoubleContourEngine(1.0) {}
  using TDoubleContourEngine::CurveTo;
  using TDoubleContourEngine::LineTo;
  using TDoubleContourEngine::MoveTo;
  using TDoubleContourEngine::TangentTo;

  void Start(bool open) override;
  void EndOpen() override { Add(0, 0, kRecEndOpen); }
  void EndClose() override { Add(0, 0, kRecEndClose); }
  void MoveTo(double x, double y) override { Add(x, y, kRecMoveTo); }
  void LineTo(double x, double y) override { Add(x, y, kRecLineTo); }
  void TangentTo(double x, double y) override { Add(x, y, kRecTangentTo); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    AppendCurveRecords(fRecords, x1, y1, x2, y2, x3, y3);
  }

  std::vector<TContourRecord>& Records() { return fRecords; }
  const std::vector<TContourRecord>& Records() const { return fRecords; }

 private:
  void Add(double x, double y, std::uint8_t code) { fRecords.push_back({x, y, code}); }
  std::vector<TContourRecord> fRecords;
};

// Appends every operation to a record vector owned by someone else.
class TDoubleContourBufferEngine : public TDoubleContourEngine {
 public:
  explicit TDoubleContourBufferEngine(std::vector<TContourRecord>* records)
      : TDoubleContourEngine(1.0), fRecords(records) {}
  using TDoubleContourEngine::CurveTo;
  using TDoubleContourEngine::LineTo;
  using TDoubleContourEngine::MoveTo;
  using TDoubleContourEngine::TangentTo;

  void Start(bool open) override;
  void EndOpen() override { fRecords->push_back({0, 0, kRecEndOpen}); }
  void EndClose() override { fRecords->push_back({0, 0, kRecEndClose}); }
  void MoveTo(double x, double y) override { fRecords->push_back({x, y, kRecMoveTo}); }
  void LineTo(double x, double y) override { fRecords->push_back({x, y, kRecLineTo}); }
  void TangentTo(double x, double y) override { fRecords->push_back({x, y, kRecTangentTo}); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    AppendCurveRecords(*fRecords, x1, y1, x2, y2, x3, y3);
  }

 private:
  std::vector<TContourRecord>* fRecords;
};

// Records integer coordinates with a bounding box and a cluster number.
class TIntContourBuffer : public TIntContourEngine {
 public:
  TIntContourBuffer() : TIntContourEngine(1.0) {}
  // Starts a contour at (x, y): box is that point, cluster -1.
  TIntContourBuffer(std::int32_t x, std::int32_t y, bool open);
  using TIntContourEngine::CurveTo;
  using TIntContourEngine::LineTo;
  using TIntContourEngine::MoveTo;
  using TIntContourEngine::TangentTo;

  void Start(bool open) override;
  void EndOpen() override { Add(0, 0, kRecEndOpen); }
  void EndClose() override { Add(0, 0, kRecEndClose); }
  void MoveTo(std::int32_t x, std::int32_t y) override { Add(x, y, kRecMoveTo); }
  void LineTo(std::int32_t x, std::int32_t y) override { Add(x, y, kRecLineTo); }
  void TangentTo(std::int32_t x, std::int32_t y) override { Add(x, y, kRecTangentTo); }
  void CurveTo(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
               std::int32_t y3) override;

  // Records a line (or curve) and widens the box by its points.
  void ExtendBox(std::int32_t x, std::int32_t y);
  void ExtendBox(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                 std::int32_t y3);
  void Widen(std::int32_t x, std::int32_t y);
  bool BoxEmpty() const { return xmax < xmin || ymax < ymin; }

  const std::vector<TIntContourRecord>& Records() const { return fRecords; }

  std::int32_t xmin = 0, xmax = -1, ymin = 0, ymax = -1;
  std::int32_t cluster = -1;

 private:
  void Add(std::int32_t x, std::int32_t y, std::uint8_t code) { fRecords.push_back({x, y, code}); }
  std::vector<TIntContourRecord> fRecords;
};

// Plays real records back into engine by the code table (curves need a full-level engine; a
// vector-level engine receives a curve's end point as a line). Other codes are skipped.
void ReplayRecords(const std::vector<TContourRecord>& records, TVectorContourEngine& engine);

// Boxes overlap and some point record of a inside b's box equals a point record of b.
bool Touches(const TIntContourBuffer& a, const TIntContourBuffer& b);
// Plays the records back in order (integer forms; curves need a full-level target).
void Replay(const TIntContourBuffer& buffer, TVectorContourEngine& target);

}  // namespace ADT
