// Progress of planar-map operations (see quor2gma_progress.h).
#include "bridge/quor2gma_progress.h"

#include <chrono>

#include <ADT/Exception.h>

#include "ZADaduBase/LWQExceptionMode.h"
#include "ZADaduBase/LWQRaise.h"
#include "compositing/worktime.h"

namespace {

// Seconds of elapsed time: the keep-alive report follows the clock on the wall, also while
// the build waits (processor time would stand still then, or run ahead on several threads).
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

QUOR2GMA_TProgressInterface::QUOR2GMA_TProgressInterface(float extent, float minimumPercent)
    : fMinimumStep(minimumPercent / 100.0f), fExtent(extent) {}

std::int32_t QUOR2GMA_TProgressInterface::Begin(std::int32_t total) {
  fTotal = total;
  fCount = 0;
  fReportedCount = 0;
  fLastFraction = 0;
  fLastTime = Now();
  fStartLevel = WT_map_level(fExtent, 1);
  fCurrentLevel = WT_map_level(0, 1);
  return 0;
}

void QUOR2GMA_TProgressInterface::Tick() {
  // The work-time calls raise kernel errors, in mode 0 as structured exceptions carrying the
  // kernel's marker (the last error code is the raise's own); only a cancel leaves, as the
  // planar map's own.
  std::int32_t code = 0;
  {
    LWQ_TExceptionModeScope mode(0);
    try {
      ++fCount;
      float x = fTotal > 0 ? static_cast<float>(fCount) / static_cast<float>(fTotal) : 1.0f;
      if (x > 1) x = 1;
      if (x - fLastFraction > fMinimumStep) {
        WT_endmap_to_level(fCurrentLevel);
        WT_add(x - fLastFraction);
        fCurrentLevel = WT_map_level(0, 1);
        fReportedCount = fCount;
        fLastFraction = x;
        fLastTime = Now();
      } else if (Now() - fLastTime > fReportInterval) {
        WT_endmap_to_level(fCurrentLevel);
        WT_add(0);
        fCurrentLevel = WT_map_level(0, 1);
        fLastTime = Now();
      }
    } catch (const LWQ_EKernelError& e) {
      code = e;
    } catch (const LWQ_TSystemException& e) {
      if (e.marker != LWQ_TSystemException::kMarker) throw;
      code = e.code & 0xFFFF;
    }
  }
  if (code == kLWQ_ErrorCancelled) throw ADT::TCancelException("", ADT::kCancelled, "quor2gma_progress", 70);
}

std::int32_t QUOR2GMA_TProgressInterface::End() {
  WT_endmap_to_level(fStartLevel);
  return 0;
}

QUOR2GMA_TProgressInterface& QUOR2GMA_Progress() {
  static QUOR2GMA_TProgressInterface progress(1.0f, 0.1f);
  return progress;
}

namespace {

GeoMapper::TProgressInterface* gProgress = nullptr;

}  // namespace

void QUOR2GMA_SetProgress(GeoMapper::TProgressInterface* progress) { gProgress = progress; }

GeoMapper::TProgressInterface* QUOR2GMA_CurrentProgress() {
  return gProgress != nullptr ? gProgress : &QUOR2GMA_Progress();
}
