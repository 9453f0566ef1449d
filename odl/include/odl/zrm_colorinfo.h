// What each colour number of a shading stands for in the graphics stream: the colorants (the
// stream's ink numbers) that make up the colour with an intensity in percent each. A value:
// copies are deep. Misuse throws std::logic_error with a message that begins with the class and
// operation.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class ZRMColorInfo {
 public:
  struct Color {
    std::vector<int32_t> colorants;   // positive colorant numbers, ending with a 0
    std::vector<double> intensities;  // one per colorant in percent, ending with a 0
  };

  ZRMColorInfo() = default;
  ZRMColorInfo(const ZRMColorInfo&) = default;
  ZRMColorInfo& operator=(const ZRMColorInfo&) = default;

  // Defines colour colornr (> 0) from the colorants up to the first 0 and as many intensities.
  // A colour defined already keeps its first lists; the colorants are added to the set anyway.
  void SetColor(int32_t colornr, const int32_t* colorants, const double* intensities);
  // The colour as 100 % of one colorant.
  void SetColor(int32_t colornr, int32_t colorant);
  const Color& GetColor(int32_t colornr) const;
  // The colorant's intensity in the colour, 0 when the colour does not name it.
  double GetTint(int32_t colornr, int32_t colorant) const;
  int GetNumberOfColorants() const { return static_cast<int>(colorants_.size()); }
  // The colorant with that index in ascending order.
  int32_t GetColorant(int index) const;
  // The first colorant of the colour at 100 % (within 0.001).
  int32_t Find100PercentColorant(int32_t colornr) const;
  // The colour numbers defined, ascending.
  std::vector<int32_t> GetColorNumbers() const;

 private:
  std::map<int32_t, Color> colors_;
  std::set<int32_t> colorants_;
};
