// Progress of a build: two phases mapped onto a budget of 1000 ticks handed to a subclass,
// which may cancel the build by throwing from Tick.
#pragma once

#include "exact/Exact.h"

#include <cstdint>
#include <iosfwd>

namespace GeoMapper {

class TProgressInterface {
 public:
  TProgressInterface() = default;
  virtual ~TProgressInterface() = default;
  virtual std::int32_t Begin(std::int32_t total) = 0;
  virtual void Tick() = 0;
  virtual void AddTotal() {}
  virtual std::int32_t End() = 0;

  void Start(std::int32_t firstTotal, double share);
  void BeginSecondPhase(std::int32_t secondTotal);
  // More steps for the second phase (a pass run again): the ticks given so far stand, the rest
  // of the phase's share is spread over what remains.
  void ExtendSecondPhase(std::int32_t more);
  void StepFirstPhase();
  void StepSecondPhase();
  std::int32_t Finish();

  std::int32_t FirstTicks() const { return fFirstTicks; }
  std::int32_t SecondTicks() const { return fSecondTicks; }

 private:
  std::int32_t fFirstTotal = 0;
  std::int32_t fFirstDone = 0;
  std::int32_t fSecondTotal = 0;
  std::int32_t fSecondDone = 0;
  std::int32_t fFirstTicks = 0;
  std::int32_t fSecondTicks = 0;
  double fFirstRatio = 1.0;
  double fSecondRatio = 0.0;
  double fSecondShare = 0.0;
};

// What a caller may learn while the graph is built: each sweep's begin and end, and every
// event point where more than two edges meet (a mark of 1, then the point: exact, or integer).
class TGraphListener {
 public:
  virtual ~TGraphListener() = default;
  virtual void BeginSweep() {}
  virtual void Mark(std::int32_t /*value*/) {}
  virtual void ExactPoint(const TExactPoint& /*point*/) {}
  virtual void IntegerPoint(const ADT::TIntPoint* /*point*/) {}
  virtual void Segment(const ADT::TIntPoint& /*start*/, const ADT::TIntPoint& /*direction*/) {}
  virtual void EndSweep() {}
  virtual void Separator() {}
};

// A diagnostic for a debugger session: "Abort() called" and a line end on standard output.
void Abort();

class TSimpleProgress : public TProgressInterface {
 public:
  TSimpleProgress(float step, std::ostream* os) : fStep(step > 0 && step < 100 ? step : 5.0f), fStream(os) {}
  std::int32_t Begin(std::int32_t total) override;
  void Tick() override;
  void AddTotal() override { ++fTotal; }
  std::int32_t End() override;

 private:
  std::int32_t fSeen = 0;
  std::int32_t fTotal = 0;
  float fStep;
  float fLast = 0.0f;
  std::ostream* fStream;
};

}  // namespace GeoMapper
