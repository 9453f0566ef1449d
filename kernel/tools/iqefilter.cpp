// Print-simulation preview filters: see iqefilter.h.
#include "tools/iqefilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Both highlight colours are shared by all filters and are read through pointers during Apply, not
// stored at construction, so setting one also changes the next output of filters that already
// exist.
uint8_t g_breakout_colour[3] = {255, 0, 0};
uint8_t g_screening_colour[3] = {255, 0, 0};

// light fills the tones below the first dot; from there on the colour runs from dark towards full,
// which is reached at tone 255.
struct PlateColours {
  const char* name;
  uint8_t light[3], dark[3], full[3];
};

const PlateColours kPlates[5] = {
    {"Cyrel Red", {248, 209, 198}, {213, 97, 61}, {242, 164, 143}},
    {"Cyrel Blue", {167, 184, 222}, {132, 134, 98}, {150, 148, 182}},
    {"Olive Green", {201, 227, 216}, {98, 129, 117}, {152, 198, 172}},
    {"Safron Yellow", {250, 232, 171}, {243, 155, 54}, {246, 206, 99}},
    {"High Contrast Blue&White", {255, 255, 255}, {0, 0, 128}, {0, 0, 0}},
};

// Clamps before narrowing, so that an out-of-range result saturates instead of wrapping: 300
// becomes 255 and -5 becomes 0.
uint8_t Byte(long v) { return static_cast<uint8_t>(std::clamp(v, 0L, 255L)); }

// Paints the colour filter's preview into the output (white without a colour filter).
void PaintColour(const IQE_Filter& self, IQE_Filter* colour, uint8_t* red, uint8_t* green, uint8_t* blue,
                 ptrdiff_t step, ptrdiff_t stride) {
  if (colour) {
    // The wrapped filter gets the same input rows but keeps its own technical flags and ink count,
    // so those have to be set on it separately.
    self.CopyViewTo(colour);
    colour->Apply(red, green, blue, step, stride);
    return;
  }
  for (int32_t y = 0; y < self.row_count; ++y) {
    for (int32_t x = 0; x < self.column_count; ++x) {
      const ptrdiff_t at = y * stride + x * step;
      red[at] = green[at] = blue[at] = 255;
    }
  }
}

// Per pixel: the highlight colour where offends(row, column) holds, else the dimmed preview.
template <typename Offends>
void Highlight(const IQE_Filter& self, const uint8_t* colour, const uint8_t* dimming, uint8_t* red, uint8_t* green,
               uint8_t* blue, ptrdiff_t step, ptrdiff_t stride, Offends offends) {
  // The dimmed branch reads the output back, so the preview must already be there, and a second
  // pass over the same pixels would dim them twice.
  for (int32_t y = 0; y < self.row_count; ++y) {
    for (int32_t x = 0; x < self.column_count; ++x) {
      const ptrdiff_t at = y * stride + x * step;
      if (offends(y, x)) {
        red[at] = colour[0];
        green[at] = colour[1];
        blue[at] = colour[2];
      } else {
        red[at] = dimming[red[at]];
        green[at] = dimming[green[at]];
        blue[at] = dimming[blue[at]];
      }
    }
  }
}

}  // namespace

const uint8_t IQE_tac_colour[3] = {0, 0, 0};

void IQE_set_breakout_colour(uint8_t red, uint8_t green, uint8_t blue) {
  g_breakout_colour[0] = red;
  g_breakout_colour[1] = green;
  g_breakout_colour[2] = blue;
}

void IQE_set_screening_colour(uint8_t red, uint8_t green, uint8_t blue) {
  g_screening_colour[0] = red;
  g_screening_colour[1] = green;
  g_screening_colour[2] = blue;
}

const uint8_t* IQE_breakout_colour() { return g_breakout_colour; }
const uint8_t* IQE_screening_colour() { return g_screening_colour; }

void IQE_make_dimming_table(double factor, uint8_t table[256]) {
  // With factor 0.25, v = 0 gives 255 - trunc(63.75 + 0.5) = 191, while 255 stays 255. A factor
  // above 1 can push the result below 0, which Byte cuts off.
  for (int v = 0; v < 256; ++v) table[v] = Byte(255 - static_cast<long>((255 - v) * factor + 0.5));
}

// ---------------------------------------------------------------- base

IQE_Filter::IQE_Filter(int32_t n) : ink_count(n > 0 ? n : 0) {
  // The flags start at zero, and with no inks the pointer stays null, so code that touches the
  // flags has to depend on ink_count.
  if (ink_count > 0) technical = new uint8_t[ink_count]();
}

IQE_Filter::~IQE_Filter() { delete[] technical; }

// Replaces the earlier flags rather than adding to them; a null list therefore clears them all.
void IQE_Filter::SetTechnicalFlags(const int32_t* positions, int32_t count) {
  if (ink_count > 0) std::memset(technical, 0, ink_count);
  for (int32_t i = 0; positions && i < count; ++i) {
    if (positions[i] >= 0 && positions[i] < ink_count) technical[positions[i]] = 1;
  }
}

// Copies the row pointer, not the pixels, so the input rows must outlive the other filter's Apply.
// The technical flags and ink count stay as they are.
void IQE_Filter::CopyViewTo(IQE_Filter* other) const {
  other->rows = rows;
  other->row_stride = row_stride;
  other->plane_stride = plane_stride;
  other->row_count = row_count;
  other->column_count = column_count;
  other->coverage = coverage;
}

// ---------------------------------------------------------------- one separation

IQE_SeparationFilter::IQE_SeparationFilter(int32_t n) : IQE_Filter(n) {}

void IQE_SeparationFilter::Apply(uint8_t* red, uint8_t* green, uint8_t* blue, ptrdiff_t step, ptrdiff_t stride) {
  for (int32_t y = 0; y < row_count; ++y) {
    // The plane index is used unchecked and must name a plane that the view really holds.
    const uint8_t* src = Plane(y, plane);
    for (int32_t x = 0; x < column_count; ++x) {
      const ptrdiff_t at = y * stride + x * step;
      // With the coverage flag at 0 the two inversions cancel out and the grey is the input byte
      // itself.
      red[at] = green[at] = blue[at] = static_cast<uint8_t>(255 - Coverage(src[x]));
    }
  }
}

// ---------------------------------------------------------------- total area coverage

IQE_TACFilter::IQE_TACFilter(int32_t n, int32_t limit_, IQE_Filter* colour_)
    : IQE_Filter(n), limit(limit_), colour(colour_) {
  IQE_make_dimming_table(0.25, dimming);
}

void IQE_TACFilter::Apply(uint8_t* red, uint8_t* green, uint8_t* blue, ptrdiff_t step, ptrdiff_t stride) {
  // The preview has to be painted first, because Highlight dims what it finds in the output.
  PaintColour(*this, colour, red, green, blue, step, stride);
  Highlight(*this, IQE_tac_colour, dimming, red, green, blue, step, stride, [this](int32_t y, int32_t x) {
    // The sum is in byte units, where one solid ink counts 255. With a limit of 765, three solid
    // inks still pass, and one more unit of a fourth marks the pixel.
    int sum = 0;
    for (int32_t p = 0; p < ink_count; ++p) {
      if (!technical[p]) sum += Coverage(Plane(y, p)[x]);
    }
    return sum > limit;
  });
}

// ---------------------------------------------------------------- flexo plate

const char* IQE_plate_colour_name(int32_t index) {
  return IQE_valid_plate_colour(index) ? kPlates[index].name : nullptr;
}

IQE_FlexoPlateFilter::IQE_FlexoPlateFilter(int32_t n, int32_t plate_colour_)
    : IQE_Filter(n), plate_colour(plate_colour_) {
  // first_dot is still 0 here, so no tone falls below it and the light colour stays unused until
  // SetFirstDot raises it.
  BuildTables();
}

void IQE_FlexoPlateFilter::BuildTables() {
  if (!IQE_valid_plate_colour(plate_colour)) {
    std::memset(table, 255, sizeof table);
    return;
  }
  const PlateColours& plate = kPlates[plate_colour];
  for (int i = 0; i < 256; ++i) {
    // The cube keeps light and middle tones near the dark colour: for plate 0 in red (dark 213,
    // full 242), tone 128 gives x = 0.126 and 217, where a straight line would give 228.
    const double x = std::pow(i / 255.0, 3);
    // For plate 4 in blue (dark 128, full 0), tone 255 gives floor(-127.5) = -128 and so 0;
    // truncation would give -127 and leave 1.
    for (int c = 0; c < 3; ++c) {
      // Rounded half up also where the full colour is darker than the dark one (a negative
      // step), so that the full colour is reached exactly.
      table[c][i] =
          i < first_dot
              ? plate.light[c]
              : Byte(static_cast<long>(std::floor((plate.full[c] - plate.dark[c]) * x + 0.5)) + plate.dark[c]);
    }
  }
}

void IQE_FlexoPlateFilter::SetFirstDot(uint8_t dot) {
  // The tables follow the first dot here; writing plate_colour directly does not rebuild them.
  if (dot == first_dot) return;
  first_dot = dot;
  BuildTables();
}

void IQE_FlexoPlateFilter::Apply(uint8_t* red, uint8_t* green, uint8_t* blue, ptrdiff_t step, ptrdiff_t stride) {
  for (int32_t y = 0; y < row_count; ++y) {
    const uint8_t* src = Plane(y, plane);
    for (int32_t x = 0; x < column_count; ++x) {
      const ptrdiff_t at = y * stride + x * step;
      // The tables are indexed by coverage, so the byte is converted first and both input
      // conventions give the same colours.
      const int c = Coverage(src[x]);
      red[at] = table[0][c];
      green[at] = table[1][c];
      blue[at] = table[2][c];
    }
  }
}

IQE_FlexoPlateFilter* IQE_new_flexo_plate_filter(int32_t plate_colour) {
  // The caller owns the new filter, which reads plane 0 unless its plane member is changed.
  return IQE_valid_plate_colour(plate_colour) ? new IQE_FlexoPlateFilter(1, plate_colour) : nullptr;
}

// ---------------------------------------------------------------- flexo print

void IQE_make_flexo_tone_table(int32_t first_dot, int32_t tonal_jump, int32_t jump_range, int32_t table[256]) {
  // With first dot 10, tonal jump 20 and range 60: tone 9 gives 0, 10 gives 20, 35 gives 25 / 50 *
  // 40 + 20 = 40, and 60 gives 60, so the line meets the unchanged tones without a step.
  for (int i = 0; i < 256; ++i) {
    double v;
    if (i < first_dot) {
      v = 0;
    } else if (i < jump_range) {  // first dot <= i < range, so range - first dot > 0
      v = static_cast<double>(i - first_dot) / (jump_range - first_dot) * (jump_range - tonal_jump) + tonal_jump;
    } else {
      v = i;
    }
    table[i] = std::clamp(static_cast<int32_t>(std::floor(v + 0.5)), 0, 255);
  }
}

IQE_FlexoPrintFilter::IQE_FlexoPrintFilter(int32_t first_dot, int32_t tonal_jump, int32_t jump_range, int32_t n,
                                           IQE_Filter* colour_)
    : IQE_Filter(n), colour(colour_) {
  IQE_make_flexo_tone_table(first_dot, tonal_jump, jump_range, tone);
}

void IQE_FlexoPrintFilter::Apply(uint8_t* red, uint8_t* green, uint8_t* blue, ptrdiff_t step, ptrdiff_t stride) {
  // An empty view leaves the output untouched.
  if (column_count <= 0 || row_count <= 0 || ink_count <= 0) return;
  // Holds one row of all inks, plane after plane, and is reused for each row, so the input itself
  // is never modified.
  std::vector<uint8_t> row(static_cast<size_t>(ink_count) * column_count);
  for (int32_t y = 0; y < row_count; ++y) {
    for (int32_t p = 0; p < ink_count; ++p) {
      const uint8_t* src = Plane(y, p);
      uint8_t* dst = row.data() + static_cast<size_t>(p) * column_count;
      for (int32_t x = 0; x < column_count; ++x) {
        // The tone table works on coverage, so inverted bytes are inverted, mapped and inverted
        // back, and the row keeps the view's convention. If tone[30] is 36, an inverted byte 225
        // becomes 219. Technical inks pass unchanged.
        const uint8_t b = src[x];
        dst[x] = technical[p] ? b
                 : coverage   ? static_cast<uint8_t>(tone[b])
                              : static_cast<uint8_t>(255 - tone[255 - b]);
      }
    }
    const ptrdiff_t at = y * stride;
    if (!colour) {
      for (int32_t x = 0; x < column_count; ++x) red[at + x * step] = green[at + x * step] = blue[at + x * step] = 255;
      continue;
    }
    // The colour filter sees a view of a single row, so both row strides can be 0 and the output
    // pointers are moved to the row instead. Its view points into this local buffer, so it has to
    // be set again before the filter is used after this call.
    colour->rows = row.data();
    colour->row_stride = 0;
    colour->plane_stride = column_count;
    colour->row_count = 1;
    colour->column_count = column_count;
    colour->coverage = coverage;
    colour->Apply(red + at, green + at, blue + at, step, 0);
  }
}

// ---------------------------------------------------------------- break-out

IQE_BreakOutFilter::IQE_BreakOutFilter(int32_t n, int32_t first_dot_, double factor, IQE_Filter* colour_)
    : IQE_Filter(n), first_dot(first_dot_), dimming_factor(factor), colour(colour_) {
  IQE_make_dimming_table(factor, dimming);
}

void IQE_BreakOutFilter::Apply(uint8_t* red, uint8_t* green, uint8_t* blue, ptrdiff_t step, ptrdiff_t stride) {
  PaintColour(*this, colour, red, green, blue, step, stride);
  Highlight(*this, IQE_breakout_colour(), dimming, red, green, blue, step, stride, [this](int32_t y, int32_t x) {
    // Starting at 255 means that a pixel without ink is not marked for any first dot up to 255.
    int smallest = 255;
    for (int32_t p = 0; p < ink_count; ++p) {
      const int c = Coverage(Plane(y, p)[x]);
      // Zero coverage is no dot at all and must not count as the smallest. With first dot 8,
      // coverages 0, 5 and 200 mark the pixel, while 0, 0 and 200 do not.
      if (!technical[p] && c != 0) smallest = std::min(smallest, c);
    }
    return smallest < first_dot;
  });
}

// ---------------------------------------------------------------- screening

IQE_MoireFilter::IQE_MoireFilter(int32_t n, double factor, IQE_Filter* colour_, int32_t angle_difference_30,
                                 int32_t same_angles, int32_t different_rulings, int32_t different_dot_shape,
                                 double min_density_percent, double max_density_percent, double min_l, double max_l)
    : IQE_Filter(n),
      colour(colour_),
      dimming_factor(factor),
      check_angle_difference_30(angle_difference_30),
      check_same_angles(same_angles),
      check_different_rulings(different_rulings),
      check_different_dot_shape(different_dot_shape),
      min_density(static_cast<int32_t>(min_density_percent * 2.55 + 0.5)),
      max_density(static_cast<int32_t>(max_density_percent * 2.55 + 0.5)),
      min_lightness(min_l),
      max_lightness(max_l) {
  IQE_make_dimming_table(factor, dimming);
}

void IQE_MoireFilter::SetScreens(const PREVIEW_SCREEN_ENTRY* entries, int32_t count) {
  // Keeps the pointer, not a copy, so the table must stay valid through later Apply calls. A null
  // table or a negative count means no screens.
  screens = entries;
  screen_count = entries ? std::max(count, 0) : 0;
}

void IQE_MoireFilter::Group() {
  // Clearing comes before the early return so that no groups of an earlier run remain. Conflict
  // relies on this for the same-angles list, whose switch it does not test.
  for (auto& list : groups) list.clear();
  const bool any =
      check_same_angles || check_angle_difference_30 || check_different_rulings || check_different_dot_shape;
  if (!any) return;
  // A group keeps the key of its first member, and later entries are compared with that key alone,
  // so a tolerance does not drift along a chain of close values.
  auto join = [](std::vector<Group_>& list, double key, int32_t member, auto same) {
    for (Group_& g : list) {
      if (same(g.key, key)) {
        g.members.push_back(member);
        return;
      }
    }
    list.push_back({key, {member}});
  };
  auto equal = [](double a, double b) { return a == b; };
  // Entry i stands for plane i: entries beyond the planes have no bytes to test.
  const int32_t count = std::min(screen_count, ink_count);
  for (int32_t i = 0; i < count; ++i) {
    const PREVIEW_SCREEN_ENTRY& e = screens[i];
    // Either flag is enough to leave the ink out of the check.
    if (technical[i] || e.technical) continue;
    if (e.lightness < min_lightness || e.lightness > max_lightness) continue;
    // Angles are compared in whole degrees, so 14.6 and 15.2 both count as 15.
    const long angle = std::lround(e.angle);
    if (check_same_angles) join(groups[0], static_cast<double>(angle), i, equal);
    // Angles 15, 45 and 75 share key 15, while 0 gets its own group. Adding 30 before the second
    // modulo keeps a negative angle's key in 0..29.
    if (check_angle_difference_30) join(groups[1], static_cast<double>(((angle % 30) + 30) % 30), i, equal);
    if (check_different_rulings) {
      join(groups[2], e.ruling, i, [](double a, double b) { return std::fabs(a - b) < 0.0001; });
    }
    if (check_different_dot_shape) join(groups[3], static_cast<double>(e.dot_shape), i, equal);
  }
}

bool IQE_MoireFilter::Conflict(const int* coverages) const {
  // Both bounds are exclusive: 20 and 80 percent become 51 and 204, so coverages 52 to 203 are
  // active. With a maximum of 100 percent a solid ink is still not active.
  auto active = [&](int32_t plane) { return coverages[plane] > min_density && coverages[plane] < max_density; };
  // In this list a conflict lies within one group: two active inks at the same angle.
  for (const Group_& g : groups[0]) {
    if (g.members.size() < 2) continue;
    int n = 0;
    for (int32_t m : g.members) n += active(m);
    if (n >= 2) return true;
  }
  // The order must match the group lists. Slot 0 is off because the loop above has already handled
  // that list.
  const int32_t switches[4] = {0, check_angle_difference_30, check_different_rulings, check_different_dot_shape};
  for (int list = 1; list < 4; ++list) {
    if (!switches[list] || groups[list].size() < 2) continue;
    int with_active = 0;
    // Here the conflict lies between groups, so inks sharing a key do not clash. With angles 15,
    // 45 and 0, the first two alone pass, but either one together with the third marks the pixel.
    for (const Group_& g : groups[list]) {
      if (std::any_of(g.members.begin(), g.members.end(), active) && ++with_active >= 2) return true;
    }
  }
  return false;
}

void IQE_MoireFilter::Apply(uint8_t* red, uint8_t* green, uint8_t* blue, ptrdiff_t step, ptrdiff_t stride) {
  // Grouping once per Apply picks up changes to the table, flags and switches, and leaves Conflict
  // only lookups for each pixel.
  Group();
  PaintColour(*this, colour, red, green, blue, step, stride);
  // One buffer serves all pixels, which avoids an allocation for each.
  std::vector<int> coverages(std::max(ink_count, 1));
  Highlight(*this, IQE_screening_colour(), dimming, red, green, blue, step, stride, [&](int32_t y, int32_t x) {
    for (int32_t p = 0; p < ink_count; ++p) coverages[p] = Coverage(Plane(y, p)[x]);
    return Conflict(coverages.data());
  });
}
