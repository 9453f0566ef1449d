#include "ADT/RoughClipper.h"

#include <new>

namespace ADT {

namespace {
bool Axis(const TIntPoint& a, const TIntPoint& b) { return a.x == b.x || a.y == b.y; }
}  // namespace

TRoughClipper::TRoughClipper(TContourEngine* next, const TBox& box, std::int32_t capacity)
    : TIntPointContourEngine(1.0), fNext(next), fOwnBox(box), fBox(&fOwnBox), fCapacity(capacity) {
  if (capacity > 0) {
    fStack = new std::int32_t[static_cast<std::size_t>(capacity)]();
    fSaved = new (std::nothrow) std::int32_t[static_cast<std::size_t>(capacity)]();
    if (fSaved == nullptr) {
      delete[] fStack;
      throw std::bad_alloc();
    }
  }
}

TRoughClipper::TRoughClipper(TContourEngine* next, const TBox* box, std::int32_t capacity)
    : TRoughClipper(next, TBox{}, capacity) {
  fBox = box;
}

TRoughClipper::~TRoughClipper() {
  delete[] fStack;
  delete[] fSaved;
}

std::int32_t TRoughClipper::Code(const TIntPoint& p) const {
  std::int32_t c = 0;
  if (p.y > fBox->ymax) {
    c = 2;
  } else if (p.y < fBox->ymin) {
    c = 1;
  }
  if (p.x > fBox->xmax) {
    c += 8;
  } else if (p.x < fBox->xmin) {
    c += 4;
  }
  return c;
}

TIntPoint TRoughClipper::Clamp(const TIntPoint& p) const {
  TIntPoint q = p;
  if (q.x < fBox->xmin) q.x = fBox->xmin;
  if (q.x > fBox->xmax) q.x = fBox->xmax;
  if (q.y < fBox->ymin) q.y = fBox->ymin;
  if (q.y > fBox->ymax) q.y = fBox->ymax;
  return q;
}

void TRoughClipper::EmitPoint(const TIntPoint& q, std::int32_t code) {
  if (fStarted) {
    fNext->LineTo(q);
    fLastEmitted = code;
    return;
  }
  fNext->Start(IsOpen());
  fNext->MoveTo(q);
  fStarted = true;
  fFirstEmitted = fLastEmitted = code;
}

void TRoughClipper::EmitCorner(std::int32_t code) {
  switch (code) {
    case 2 + 4:
      EmitPoint({fBox->xmin, fBox->ymax}, code);
      break;
    case 2 + 8:
      EmitPoint({fBox->xmax, fBox->ymax}, code);
      break;
    case 1 + 4:
      EmitPoint({fBox->xmin, fBox->ymin}, code);
      break;
    case 1 + 8:
      EmitPoint({fBox->xmax, fBox->ymin}, code);
      break;
    default:
      break;  // straight beyond one edge: no corner
  }
}

std::int32_t TRoughClipper::PreviousCode() const {
  if (fDepth >= 2) return fStack[fDepth - 2];
  return fStarted ? fLastEmitted : fStartCode;
}

void TRoughClipper::OnOutsideRun(std::int32_t code) {
  if (fCapacity <= 0) {
    EmitCorner(code);
    return;
  }
  if (fDepth >= 1) {
    const std::int32_t prev = PreviousCode();
    if ((code & prev) != 0) {
      if (code == prev) {
        --fDepth;
      } else {
        fStack[fDepth - 1] = code;
      }
      return;
    }
  }
  if (fDepth == fCapacity) {
    EmitCorner(fStack[0]);
    for (std::int32_t i = 1; i < fDepth; ++i) fStack[i - 1] = fStack[i];
    --fDepth;
  }
  fStack[fDepth++] = code;
}

void TRoughClipper::FlushCorners(std::int32_t code) {
  if (fDepth > 0) {
    const std::int32_t prev = PreviousCode();
    if ((code & prev) != 0) fDepth -= code == prev && fDepth >= 2 ? 2 : 1;
  }
  if (fStarted) {
    for (std::int32_t i = 0; i < fDepth; ++i) EmitCorner(fStack[i]);
  } else {
    for (std::int32_t i = 0; i < fDepth; ++i) fSaved[i] = fStack[i];
    fSavedCount = fDepth;
  }
  fDepth = 0;
}

void TRoughClipper::CloseCorners() {
  if (!fStarted) {
    // The whole contour stayed outside: it encloses the box when it went round three corners.
    if (fDepth > 2) {
      for (std::int32_t i = 0; i < fDepth; ++i) EmitCorner(fStack[i]);
      if ((fStack[fDepth - 1] & fStack[0]) == 0) EmitCorner(fStartCode);
    }
    fDepth = 0;
    fSavedCount = 0;
    return;
  }
  if ((fDepth >= 2 && (fStack[fDepth - 2] & fStartCode) != 0) || (fDepth == 1 && (fLastEmitted & fStartCode) != 0)) {
    --fDepth;
  }
  // Cancel the runs at the two ends of the contour that pass through the same regions.
  std::int32_t i = 0;
  while (fDepth > 0 || i < fSavedCount) {
    const std::int32_t top = fDepth > 0 ? fStack[fDepth - 1] : fLastEmitted;
    const std::int32_t first = i < fSavedCount ? fSaved[i] : fFirstEmitted;
    if (top != first) break;
    if (fDepth > 0) --fDepth;
    if (i < fSavedCount) ++i;
    fStartCode = top;
  }
  for (std::int32_t k = 0; k < fDepth; ++k) EmitCorner(fStack[k]);
  const std::int32_t nextSaved = i < fSavedCount ? fSaved[i] : fFirstEmitted;
  if (fStartCode != 0 && (fLastEmitted & nextSaved) == 0) EmitCorner(fStartCode);
  for (std::int32_t k = i; k < fSavedCount; ++k) EmitCorner(fSaved[k]);
  fDepth = 0;
  fSavedCount = 0;
}

void TRoughClipper::SendPendingId() {
  if (fPending) fNext->SegmentId(fPendingId, fPendingForward);
  fPending = false;
}

void TRoughClipper::Start(bool open) {
  TIntPointContourEngine::Start(open);
  if (!HasBox()) fNext->Start(open);
}

void TRoughClipper::SegmentId(std::uint32_t id, bool forward) {
  if (!HasBox()) {
    fNext->SegmentId(id, forward);
    return;
  }
  fPendingId = id;
  fPendingForward = forward;
  fPending = true;
}

void TRoughClipper::MoveTo(const TIntPoint& p) {
  if (!HasBox()) {
    fNext->MoveTo(p);
    return;
  }
  if (IsEmptyBox()) return;
  fPending = false;
  fDepth = fSavedCount = 0;
  fStarted = false;
  fStartCode = fCurrentCode = Code(p);
  if (fStartCode == 0) {
    fNext->Start(IsOpen());
    fNext->MoveTo(p);
    fStarted = fVisible = true;
    fFirstEmitted = fLastEmitted = fLastRegion = 0;
  } else {
    fLastRegion = fStartCode;
    fVisible = false;
  }
  fStartPoint = fCurrent = p;
}

void TRoughClipper::LineTo(const TIntPoint& p) {
  if (!HasBox()) {
    fNext->LineTo(p);
    return;
  }
  if (IsEmptyBox()) return;
  const std::int32_t c = Code(p);
  const std::int32_t cc = fCurrentCode;
  if ((c & cc) != 0) {
    // Beyond one edge: the run is kept as the regions it passes through.
    if ((fLastRegion & c) == 0) {
      OnOutsideRun(cc);
      fLastRegion = cc;
    }
    fVisible = false;
  } else {
    const bool axis = Axis(p, fCurrent);
    if (!fVisible) {
      FlushCorners(cc);
      EmitPoint(cc != 0 && !fPending && axis ? Clamp(fCurrent) : fCurrent, cc);
    }
    if (c != 0 && !fPending && axis) {
      const TIntPoint q = Clamp(p);
      fNext->LineTo(q.x, q.y);
      fVisible = false;
    } else {
      SendPendingId();
      fNext->LineTo(p);
      fVisible = true;
    }
    fLastEmitted = fLastRegion = c;
  }
  fCurrentCode = c;
  fCurrent = p;
  fPending = false;
}

void TRoughClipper::CurveTo(const TIntPoint& c1, const TIntPoint& c2, const TIntPoint& p) {
  if (!HasBox()) {
    fNext->CurveTo(c1, c2, p);
    return;
  }
  if (IsEmptyBox()) return;
  const std::int32_t c = Code(p);
  const std::int32_t cc = fCurrentCode;
  if ((cc & Code(c1) & Code(c2) & c) != 0) {
    if ((fLastRegion & c) == 0) {
      OnOutsideRun(cc);
      fLastRegion = cc;
    }
    fVisible = false;
  } else {
    if (!fVisible) {
      FlushCorners(cc);
      EmitPoint(fCurrent, cc);
    }
    SendPendingId();
    fNext->CurveTo(c1, c2, p);
    fLastEmitted = fLastRegion = c;
    fVisible = true;
  }
  fCurrentCode = c;
  fCurrent = p;
  fPending = false;
}

void TRoughClipper::TangentTo(const TIntPoint& v) {
  if (!HasBox()) {
    fNext->TangentTo(v);
    return;
  }
  if (IsEmptyBox()) return;
  if (fCurrentCode == 0) fNext->TangentTo(v);
}

void TRoughClipper::EndClose() {
  if (!HasBox()) {
    fNext->EndClose();
    return;
  }
  if (IsEmptyBox()) return;
  if (!(fCurrent == fStartPoint)) LineTo(fStartPoint);
  CloseCorners();
  if (fStarted) {
    SendPendingId();
    fNext->EndClose();
    fStarted = false;
  }
  fPending = false;
}

void TRoughClipper::EndOpen() {
  if (!HasBox()) {
    fNext->EndOpen();
    return;
  }
  if (IsEmptyBox()) return;
  if (fStarted) {
    SendPendingId();
    fNext->EndOpen();
    fStarted = false;
  }
  fPending = false;
}

}  // namespace ADT
