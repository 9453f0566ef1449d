// Print-simulation preview filters (`IQE_*`): they turn a block of multi-ink rows (one 8-bit
// plane per separation) into RGB pixels of the separation viewer's special modes: one
// separation in grey, the total-area-coverage check, the flexo plate and flexo print
// simulations, the break-out (first-dot) check and the screening (moire) check.
//
// The caller fills a filter's input view before each Apply. Apply writes red, green and blue
// of every pixel through three pointers advanced by the pixel step within a row and by the
// output row stride between rows (for 32-bit pixels with red in byte 2: base + 2, base + 1,
// base, step 4). The check filters first let their wrapped colour filter paint the normal
// preview into the same output, then paint offending pixels in a highlight colour and lighten
// the others through a dimming table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One separation of the screening check: the ink's screen and its L*. The angle lies in
// [0, 90).
struct PREVIEW_SCREEN_ENTRY {
  int32_t separation_index = -1;
  double ruling = 0;
  double angle = 0;
  int32_t dot_shape = -1;
  double lightness = 0;  // L*
  int32_t technical = 0;
};

// The highlight colours (red, green, blue): the TAC colour is black; the break-out and the
// screening colours are set by the chain builder.
extern const uint8_t IQE_tac_colour[3];
void IQE_set_breakout_colour(uint8_t red, uint8_t green, uint8_t blue);
void IQE_set_screening_colour(uint8_t red, uint8_t green, uint8_t blue);
const uint8_t* IQE_breakout_colour();
const uint8_t* IQE_screening_colour();

// The dimming table of a factor f: T[v] = 255 - trunc((255 - v) x f + 0.5); f = 1 keeps the
// preview, f = 0 turns it white.
void IQE_make_dimming_table(double factor, uint8_t table[256]);

class IQE_Filter {
 public:
  // n ink planes, none of them technical.
  explicit IQE_Filter(int32_t n);
  virtual ~IQE_Filter();
  IQE_Filter(const IQE_Filter&) = delete;
  IQE_Filter& operator=(const IQE_Filter&) = delete;

  virtual void Apply(uint8_t* red, uint8_t* green, uint8_t* blue, ptrdiff_t pixel_step, ptrdiff_t row_stride) = 0;

  // Flag 1 for every plane position of the ascending list, 0 for all others; positions
  // outside 0..n-1 are ignored.
  void SetTechnicalFlags(const int32_t* positions, int32_t count);
  // Copies this filter's input view into another filter.
  void CopyViewTo(IQE_Filter* other) const;

  // The ink coverage of a plane byte under the view's coverage flag.
  int Coverage(uint8_t b) const { return coverage ? b : 255 - b; }
  const uint8_t* Plane(int32_t row, int32_t plane) const { return rows + row * row_stride + plane * plane_stride; }

  uint8_t* technical = nullptr;  // n flags, 1 for a technical ink
  int32_t ink_count = 0;
  // The input view.
  const uint8_t* rows = nullptr;
  ptrdiff_t row_stride = 0;
  ptrdiff_t plane_stride = 0;
  int32_t row_count = 0;
  int32_t column_count = 0;
  int32_t coverage = 1;  // 1: a byte is the coverage; 0: 255 minus the coverage
};

// One plane in grey: 255 minus its coverage (white for no ink).
class IQE_SeparationFilter : public IQE_Filter {
 public:
  explicit IQE_SeparationFilter(int32_t n = 1);
  void Apply(uint8_t* red, uint8_t* green, uint8_t* blue, ptrdiff_t pixel_step, ptrdiff_t row_stride) override;
  int32_t plane = 0;
};

// Pixels whose coverage sum over the non-technical inks exceeds the limit (0..255 each) in
// the TAC colour, the others dimmed by 0.25.
class IQE_TACFilter : public IQE_Filter {
 public:
  IQE_TACFilter(int32_t n, int32_t limit, IQE_Filter* colour);
  void Apply(uint8_t* red, uint8_t* green, uint8_t* blue, ptrdiff_t pixel_step, ptrdiff_t row_stride) override;
  int32_t limit;
  IQE_Filter* colour;  // not owned
  uint8_t dimming[256];
};

// The plate colour names by index 0..4, null for any other index.
const char* IQE_plate_colour_name(int32_t index);
inline bool IQE_valid_plate_colour(int32_t index) { return index >= 0 && index <= 4; }

// One plane in the colours of a flexo plate.
class IQE_FlexoPlateFilter : public IQE_Filter {
 public:
  // A plate colour index outside 0..4 has no colours: the tables stay white (use
  // IQE_new_flexo_plate_filter, which refuses such an index).
  IQE_FlexoPlateFilter(int32_t n, int32_t plate_colour);
  void Apply(uint8_t* red, uint8_t* green, uint8_t* blue, ptrdiff_t pixel_step, ptrdiff_t row_stride) override;
  // Rebuilds the colour tables when the first dot changes.
  void SetFirstDot(uint8_t first_dot);
  int32_t plate_colour;
  uint8_t first_dot = 0;
  int32_t plane = 0;
  uint8_t table[3][256];

 private:
  void BuildTables();
};
// The flexo plate filter of one plane, or null for a plate colour index outside 0..4.
IQE_FlexoPlateFilter* IQE_new_flexo_plate_filter(int32_t plate_colour);

// The flexo print simulation: every non-technical coverage through the tone table, then the
// colour filter row by row.
class IQE_FlexoPrintFilter : public IQE_Filter {
 public:
  IQE_FlexoPrintFilter(int32_t first_dot, int32_t tonal_jump, int32_t jump_range, int32_t n, IQE_Filter* colour);
  void Apply(uint8_t* red, uint8_t* green, uint8_t* blue, ptrdiff_t pixel_step, ptrdiff_t row_stride) override;
  IQE_Filter* colour;  // not owned
  int32_t tone[256];
  int32_t ink_switch[4] = {1, 1, 1, 1};
};
// The tone table: 0 below the first dot; from the first dot to the range the line from the
// tonal jump to the range; from the range on the tone itself. Each value rounded and kept in
// 0..255; with range <= first dot every tone from the first dot on is itself.
void IQE_make_flexo_tone_table(int32_t first_dot, int32_t tonal_jump, int32_t jump_range, int32_t table[256]);

// Pixels whose smallest non-zero coverage of the non-technical inks lies below the first dot
// in the break-out colour, the others dimmed.
class IQE_BreakOutFilter : public IQE_Filter {
 public:
  IQE_BreakOutFilter(int32_t n, int32_t first_dot, double dimming_factor, IQE_Filter* colour);
  void Apply(uint8_t* red, uint8_t* green, uint8_t* blue, ptrdiff_t pixel_step, ptrdiff_t row_stride) override;
  int32_t first_dot;
  double dimming_factor;
  IQE_Filter* colour;  // not owned
  uint8_t dimming[256];
};

// The screening check: pixels where inks of conflicting screens print together in the
// screening colour, the others dimmed.
class IQE_MoireFilter : public IQE_Filter {
 public:
  IQE_MoireFilter(int32_t n, double dimming_factor, IQE_Filter* colour, int32_t angle_difference_30,
                  int32_t same_angles, int32_t different_rulings, int32_t different_dot_shape,
                  double min_density_percent, double max_density_percent, double min_lightness, double max_lightness);
  void Apply(uint8_t* red, uint8_t* green, uint8_t* blue, ptrdiff_t pixel_step, ptrdiff_t row_stride) override;
  // The screening table (entry i is plane i; not owned), read at every Apply.
  void SetScreens(const PREVIEW_SCREEN_ENTRY* entries, int32_t count);
  // Whether the pixel's planes (coverages of planes 0..n-1) conflict under the current groups.
  bool Conflict(const int* coverages) const;
  // Builds the four group lists from the screening table (done by Apply).
  void Group();

  struct Group_ {
    double key;
    std::vector<int32_t> members;
  };
  IQE_Filter* colour;  // not owned
  const PREVIEW_SCREEN_ENTRY* screens = nullptr;
  int32_t screen_count = 0;
  double dimming_factor;
  std::vector<Group_> groups[4];  // same angles, angle modulo 30, rulings, dot shapes
  int32_t check_angle_difference_30, check_same_angles, check_different_rulings, check_different_dot_shape;
  int32_t min_density, max_density;  // 0..255
  double min_lightness, max_lightness;
  uint8_t dimming[256];
};
