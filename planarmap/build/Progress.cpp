/*
 * Turns the steps of a two-phase job into one budget of 1000 ticks and prints them as percentages.
 * Start splits the budget by share and calls Begin, BeginSecondPhase sets the second scale before
 * its steps count, and Finish gives the missing ticks before End.
 */
#include "build/Progress.h"

#include <iostream>
#include <ostream>

namespace GeoMapper {

void TProgressInterface::Start(std::int32_t firstTotal, double share) {
  fFirstTotal = firstTotal;
  fFirstDone = 0;
  fFirstTicks = 0;
  fSecondTicks = 0;
  if (share < 0) share = 0;
  if (share > 1) share = 1;
  fFirstRatio = share;
  fSecondRatio = 1.0 - share;
  fSecondShare = 1.0 - share;
  Begin(1000);
  if (firstTotal > 0) fFirstRatio = 1000.0 / firstTotal * share;
}

void TProgressInterface::BeginSecondPhase(std::int32_t secondTotal) {
  fSecondTotal = secondTotal;
  fSecondDone = 0;
  fSecondTicks = 0;
  fSecondRatio = secondTotal != 0 ? 1000.0 / secondTotal * fSecondShare : fSecondShare;
}

void TProgressInterface::ExtendSecondPhase(std::int32_t more) {
  if (more <= 0) return;
  fSecondTotal += more;
  fSecondRatio = 1000.0 / fSecondTotal * fSecondShare;
}

void TProgressInterface::StepFirstPhase() {
  if (fFirstTotal < 1) return;
  ++fFirstDone;
  // The strict comparison rounds up: with 300 steps and a share of 0.5 the ratio is about 1.67, so
  // the first step gives two ticks.
  while (fFirstDone * fFirstRatio > fFirstTicks) {
    ++fFirstTicks;
    Tick();
  }
}

void TProgressInterface::StepSecondPhase() {
  if (fSecondTotal < 1) return;
  ++fSecondDone;
  while (fSecondDone * fSecondRatio > fSecondTicks) {
    ++fSecondTicks;
    Tick();
  }
}

std::int32_t TProgressInterface::Finish() {
  // A phase that was empty or cut short leaves ticks owing.
  for (std::int32_t given = fFirstTicks + fSecondTicks; given < 1000; ++given) Tick();
  return End();
}

void Abort() { std::cout << "Abort() called" << std::endl; }

std::int32_t TSimpleProgress::Begin(std::int32_t total) {
  fTotal = total;
  fSeen = 0;
  fLast = 0;
  return 0;
}

void TSimpleProgress::Tick() {
  ++fSeen;
  const float p = static_cast<float>(fSeen) / static_cast<float>(fTotal) * 100.0f;
  if (p - fLast >= fStep) {
    fLast = p;
    // Cuts to one decimal without rounding: 12.57 becomes 125, then 12.5.
    if (fStream != nullptr) *fStream << static_cast<float>(static_cast<std::int32_t>(p * 10)) / 10 << "%" << std::endl;
  }
}

std::int32_t TSimpleProgress::End() {
  // Skipped when the last Tick already reported 100.
  if (fLast < 100) {
    fLast = 100;
    if (fStream != nullptr) *fStream << 100 << "%" << std::endl;
  }
  return 0;
}

}  // namespace GeoMapper
