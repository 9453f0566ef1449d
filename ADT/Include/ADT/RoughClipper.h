// A contour engine that bounds integer contours to a box without cutting segments: a segment
// that reaches into the box or crosses it is passed on whole, runs of the contour beyond the
// box are replaced by corners of the box chosen from the outside regions the run passed
// through, so the filled area inside the box stays the same while the output stays near it.
// Runs that leave and come back through the same region cancel out.
#pragma once

#include <ADT/ContourEngine.h>

#include <cstdint>

namespace ADT {

class TRoughClipper : public TIntPointContourEngine {
 public:
  struct TBox {
    std::int32_t xmin = 0;
    std::int32_t xmax = -1;
    std::int32_t ymin = 0;
    std::int32_t ymax = -1;
  };

  // The box copied and used.
  TRoughClipper(TContourEngine* next, const TBox& box, std::int32_t capacity);
  // The caller's box read at each call (none: every call is forwarded unchanged).
  TRoughClipper(TContourEngine* next, const TBox* box, std::int32_t capacity);
  ~TRoughClipper() override;
  TRoughClipper(const TRoughClipper&) = delete;
  TRoughClipper& operator=(const TRoughClipper&) = delete;

  using TIntPointContourEngine::CurveTo;
  using TIntPointContourEngine::LineTo;
  using TIntPointContourEngine::MoveTo;
  using TIntPointContourEngine::TangentTo;

  void Start(bool open) override;
  void EndOpen() override;
  void EndClose() override;
  void SegmentId(std::uint32_t id, bool forward) override;
  void MoveTo(const TIntPoint& p) override;
  void LineTo(const TIntPoint& p) override;
  void TangentTo(const TIntPoint& v) override;
  void CurveTo(const TIntPoint& c1, const TIntPoint& c2, const TIntPoint& p) override;

  // Outcode of a point: 2 above, 1 below; plus 8 right, 4 left; 0 inside (bounds inclusive).
  std::int32_t Code(const TIntPoint& p) const;

 private:
  bool HasBox() const { return fBox != nullptr; }
  bool IsEmptyBox() const { return fBox->xmax < fBox->xmin || fBox->ymax < fBox->ymin; }
  TIntPoint Clamp(const TIntPoint& p) const;
  void EmitPoint(const TIntPoint& q, std::int32_t code);
  void EmitCorner(std::int32_t code);
  std::int32_t PreviousCode() const;
  void OnOutsideRun(std::int32_t code);
  void FlushCorners(std::int32_t code);
  void CloseCorners();
  void SendPendingId();

  TContourEngine* fNext;
  TBox fOwnBox;
  const TBox* fBox;
  TIntPoint fStartPoint{};
  TIntPoint fCurrent{};
  std::int32_t fStartCode = 0;
  std::int32_t fCurrentCode = 0;
  std::int32_t fFirstEmitted = 0;
  std::int32_t fLastEmitted = 0;
  std::int32_t fLastRegion = 0;
  bool fStarted = false;
  bool fVisible = false;
  std::int32_t* fStack = nullptr;
  std::int32_t fDepth = 0;
  std::int32_t* fSaved = nullptr;
  std::int32_t fSavedCount = 0;
  std::int32_t fCapacity = 0;
  std::uint32_t fPendingId = 0;
  bool fPendingForward = true;
  bool fPending = false;
};

}  // namespace ADT
