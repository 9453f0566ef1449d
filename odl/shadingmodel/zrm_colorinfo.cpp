/*
 * Keeps a list of colorants with their intensities for each color number, and beside it a set of
 * the positive colorants entered. Both lists of a color end in a 0 that SetColor adds, and the
 * searches through a color rely on it to stop. Asking for a color that was never set throws.
 */
#include "odl/zrm_colorinfo.h"

#include <cmath>
#include <iterator>
#include <stdexcept>

void ZRMColorInfo::SetColor(int32_t colornr, const int32_t* colorants, const double* intensities) {
  if (colornr <= 0) throw std::logic_error("ZRMColorInfo::SetColor: colornr must be > 0.");
  if (!colorants || !intensities)
    throw std::logic_error("ZRMColorInfo::SetColor: colorants and intensities arrays must not be NULL.");
  Color color;
  // The 0 that ends colorants also sets how many intensities are read, so that array needs an
  // entry for each colorant before it.
  size_t count = 0;
  while (colorants[count] != 0) ++count;
  color.colorants.assign(colorants, colorants + count);
  color.colorants.push_back(0);
  color.intensities.assign(intensities, intensities + count);
  color.intensities.push_back(0);
  colors_.emplace(colornr, std::move(color));  // keeps an earlier definition
  // Reads the caller's array because color has been moved from by now.
  for (size_t i = 0; i < count && colorants[i] > 0; ++i) colorants_.insert(colorants[i]);
}

void ZRMColorInfo::SetColor(int32_t colornr, int32_t colorant) {
  const int32_t colorants[] = {colorant, 0};
  const double intensities[] = {100, 0};
  SetColor(colornr, colorants, intensities);
}

const ZRMColorInfo::Color& ZRMColorInfo::GetColor(int32_t colornr) const {
  if (colornr <= 0) throw std::logic_error("ZRMColorInfo::GetColor: colornr must be > 0.");
  const auto it = colors_.find(colornr);
  if (it == colors_.end()) throw std::logic_error("ZRMColorInfo::GetColor: color undefined.");
  return it->second;
}

double ZRMColorInfo::GetTint(int32_t colornr, int32_t colorant) const {
  if (colornr <= 0) throw std::logic_error("ZRMColorInfo::GetTint: colornr must be > 0.");
  const auto it = colors_.find(colornr);
  if (it == colors_.end()) throw std::logic_error("ZRMColorInfo::GetTint: color undefined.");
  const Color& c = it->second;
  for (size_t i = 0; c.colorants[i] != 0; ++i)
    if (c.colorants[i] == colorant) return c.intensities[i];
  // The color exists but does not use this colorant.
  return 0;
}

int32_t ZRMColorInfo::GetColorant(int index) const {
  if (index < 0 || index >= GetNumberOfColorants())
    throw std::logic_error("ZRMColorInfo::GetColorant: index out of range.");
  // The index is a position in the set's own order, so a colorant entered later may shift it.
  return *std::next(colorants_.begin(), index);
}

int32_t ZRMColorInfo::Find100PercentColorant(int32_t colornr) const {
  if (colornr <= 0) throw std::logic_error("ZRMColorInfo::Find100PercentColorant: colornr must be > 0.");
  const Color& c = GetColor(colornr);
  // The first colorant within 0.001 of 100 is taken: 99.9995 counts, 99.99 does not.
  for (size_t i = 0; c.colorants[i] != 0; ++i)
    if (std::fabs(c.intensities[i] - 100) < 0.001) return c.colorants[i];
  throw std::logic_error("Find100PercentColorant: each color in a shading should be 100% of a single colorant.");
}

std::vector<int32_t> ZRMColorInfo::GetColorNumbers() const {
  std::vector<int32_t> numbers;
  for (const auto& [number, color] : colors_) numbers.push_back(number);
  return numbers;
}
