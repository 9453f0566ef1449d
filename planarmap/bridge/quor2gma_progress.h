// Progress of planar-map operations: the graph build's step counts turned into the kernel's
// work-time accounting, which drives the host's progress display and may stop the work when
// the user cancels (the kernel's cancel becomes ADT::TCancelException).
#pragma once

#include <cstdint>

#include "build/Progress.h"

class QUOR2GMA_TProgressInterface : public GeoMapper::TProgressInterface {
 public:
  // The share of the enclosing work-time range it maps, and the smallest fraction of the total
  // worth reporting, in percent.
  QUOR2GMA_TProgressInterface(float extent, float minimumPercent);
  std::int32_t Begin(std::int32_t total) override;
  void Tick() override;
  void AddTotal() override { ++fTotal; }
  std::int32_t End() override;
  // The interface's operations under their other names. Finish is End here: the engine's own
  // Finish (through the base) first gives the ticks still missing, then ends.
  using GeoMapper::TProgressInterface::Start;
  std::int32_t Start(std::int32_t total) { return Begin(total); }
  void Step() { Tick(); }
  void Extend() { AddTotal(); }
  std::int32_t Finish() { return End(); }

  std::int32_t Count() const { return fCount; }
  float LastFraction() const { return fLastFraction; }

 private:
  float fMinimumStep;
  double fReportInterval = 5.0;
  float fLastFraction = 0;
  float fExtent;
  std::int32_t fTotal = 0;
  std::int32_t fCount = 0;
  std::int32_t fReportedCount = 0;
  std::int32_t fStartLevel = 0;
  std::int32_t fCurrentLevel = 0;
  double fLastTime = 0;  // seconds of elapsed (steady clock) time
};

// The one instance the operations hand to the graph build when progress is enabled.
QUOR2GMA_TProgressInterface& QUOR2GMA_Progress();
// The interface handed to the builds instead (null: the instance above), for tools that watch
// or stop the builds themselves.
void QUOR2GMA_SetProgress(GeoMapper::TProgressInterface* progress);
GeoMapper::TProgressInterface* QUOR2GMA_CurrentProgress();
