// The path splitter: one filled path (lines and cubic curves, user units) in, pieces out whose
// point counts (lines and curves) stay below a limit and whose union fills exactly what the
// path filled. A small path comes back as one piece; a larger one is normalised by the planar
// map (its winding rule applied) and its regions grouped into pieces; a region too large alone
// is cut into cells by axis-parallel rectangles, the oversized cells refined round by round.
//
// It lives beside the planar map, which it builds on, rather than in the geometry library below
// it.
#pragma once

#include <ADT/ContourBuffer.h>
#include <ADT/ContourEngine.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace CurveApprox {

class TPathSplitter : public ADT::TDoubleContourEngine {
 public:
  using TPiece = std::vector<ADT::TContourRecord>;
  // Rounds of cell refinement at most: a region whose points cannot be separated by cells (more
  // points than the limit within one grid unit) stops there, reported by RoundCapReached.
  static constexpr int kMaxRounds = 24;

  TPathSplitter(std::uint32_t pointLimit, std::int32_t windingRule, double scale, double tolerance, bool yFlip,
                bool recording);
  using ADT::TDoubleContourEngine::CurveTo;
  using ADT::TDoubleContourEngine::LineTo;
  using ADT::TDoubleContourEngine::MoveTo;
  using ADT::TDoubleContourEngine::TangentTo;
  void Start(bool open) override;
  void EndOpen() override {}
  void EndClose() override;
  void MoveTo(double x, double y) override;
  void LineTo(double x, double y) override;
  void TangentTo(double, double) override {}
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;

  std::uint32_t PointLimit() const { return fLimit; }
  std::int32_t WindingRule() const { return fRule; }
  double Scale() const { return fScale; }
  double Tolerance() const { return fTolerance; }
  bool YFlip() const { return fYFlip; }
  bool Recording() const { return fRecording; }

  // Runs the split once; later calls give the same pieces.
  const std::vector<TPiece>& GetPieces();
  bool RoundCapReached() const { return fCapReached; }
  // The round cap (at least 1); set before GetPieces.
  void SetRoundLimit(int rounds) { fRoundLimit = std::max(rounds, 1); }
  // Lines and curves of a record stream.
  static std::uint32_t PointCount(const TPiece& records);

 private:
  struct TRegionRecords {
    TPiece records;
    std::int32_t cell = -1;
  };
  void Split();
  void AddToPieces(const TPiece& region, std::uint32_t count);
  void CutRegion(const TPiece& region);

  std::uint32_t fLimit;
  std::int32_t fRule;
  double fScale;
  double fTolerance;
  bool fYFlip;
  bool fRecording;
  TPiece fInput;
  ADT::TDoubleContourBufferEngine fRecorder{&fInput};  // appends to the input records
  std::vector<TPiece> fPieces;
  std::uint32_t fRunning = 0;
  bool fDone = false;
  bool fCapReached = false;
  int fRoundLimit = kMaxRounds;
};

}  // namespace CurveApprox
