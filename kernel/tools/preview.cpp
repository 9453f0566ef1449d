// Preview settings and the preview filter chain: see preview.h.
#include "tools/preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ZADaduBase/LWQBitmap.h"
#include "model/ink.h"
#include "model/ptra.h"
#include "tools/cocosfm.h"
#include "tools/seprec.h"

namespace {

// Turns a tile's coverage planes into output pixels through a chain of filters, and marks
// highlighted pixels in bitmaps. PREVIEW_set fills one process-wide settings record, which
// PREVIEW_build_chain reads while creating the filters, so a later change needs a new chain.
// PREVIEW_apply_chain then hands the top filter the tile's geometry for each rectangle, and
// PREVIEW_free_chain releases everything. The collectors use neither chain nor settings: they test
// the tile's own planes.
PREVIEW_SETTINGS g_settings;

// Any kind but kPREVIEW_Int is read as a double, so the caller must have ruled out other types
// behind the pointer. A double of 2.5 gives 3, and -2.5 gives -3.
int IntOf(int kind, const void* value) {
  if (kind == kPREVIEW_Int) return *static_cast<const int32_t*>(value);
  return static_cast<int>(std::lround(*static_cast<const double*>(value)));
}
double DoubleOf(int kind, const void* value) {
  if (kind == kPREVIEW_Int) return *static_cast<const int32_t*>(value);
  return *static_cast<const double*>(value);
}

// v x 255 rounded half away from zero.
int32_t Scaled(double fraction) { return static_cast<int32_t>(std::lround(fraction * 255)); }

bool InkIsTechnical(const INK* ink) { return ink && INK_is_technical(ink); }

// One technical ink is enough, whether it is the separation's own ink or one in its list. A null
// separation is not technical.
bool SeparationIsTechnical(SEP_RECORD* s) {
  if (!s) return false;
  if (InkIsTechnical(s->own_ink)) return true;
  for (int i = 0; i < PTRA_count(s->inks); ++i)
    if (InkIsTechnical(static_cast<const INK*>(PTRA_get(s->inks, i)))) return true;
  return false;
}

// The ink whose screen and colour stand for a separation.
INK* InkOf(SEP_RECORD* s) { return s->own_ink ? s->own_ink : SEP_first_ink(s); }

// Brings angles a quarter turn apart to one value in 0 up to but not including 90: 105 becomes 15,
// and -15 becomes 75. Infinite and NaN angles become 0.
double ReducedAngle(double a) {
  if (!std::isfinite(a)) return 0;
  a = std::fmod(a, 90.0);
  if (a < 0) a += 90;
  // Adding 90 to a tiny negative remainder can round to exactly 90, which must count as 0 to stay
  // in range.
  return a >= 90 ? 0 : a;
}

// The rectangle clipped to the tile's box and the image's: false when nothing is left.
bool Clip(const PREVIEW_TILE* tile, const VISU_BUFFER* image, int& y0, int& y1, int& x0, int& x1) {
  // The bounds are half-open and are narrowed in the caller's own variables. Rows 10..20 against a
  // tile of 15..30 become 15..20. A null tile or image sets no limit.
  if (tile) {
    y0 = std::max(y0, tile->top);
    y1 = std::min(y1, tile->bottom);
    x0 = std::max(x0, tile->left);
    x1 = std::min(x1, tile->right);
  }
  if (image) {
    y0 = std::max(y0, image->y0);
    y1 = std::min(y1, image->y1);
    x0 = std::max(x0, image->x0);
    x1 = std::min(x1, image->x1);
  }
  return y0 < y1 && x0 < x1;
}

ptrdiff_t Width(const PREVIEW_TILE* t) { return t->right - t->left; }
ptrdiff_t PlaneBytes(const PREVIEW_TILE* t) { return Width(t) * (t->bottom - t->top); }
// Offset of a pixel inside one plane, in the tile's own coordinates. With left 10, right 14 and
// top 5, row 6 and column 12 give 4 * 1 + 2 = 6. The row and column must lie in the tile.
ptrdiff_t At(const PREVIEW_TILE* t, int row, int column) { return Width(t) * (row - t->top) + (column - t->left); }

bool TileUsable(const PREVIEW_TILE* t) { return t && t->bottom > t->top && t->right > t->left; }

// Marks every pixel of the rectangle for which test(offset) holds.
template <typename Test>
int Collect(const PREVIEW_TILE* tile, LWQ_TBitmap* bitmap, int y0, int y1, int x0, int x1, Test test) {
  // Clipping to the tile first keeps each offset handed to the test inside a plane. The bitmap is
  // addressed with the tile's row and column numbers, not relative to the rectangle.
  if (!Clip(tile, nullptr, y0, y1, x0, x1)) return 0;
  int marked = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (test(At(tile, y, x))) {
        LWQ_BitmapSetPixel(bitmap, y, x);
        ++marked;
      }
  return marked;
}

}  // namespace

// ---------------------------------------------------------------- settings

double PREVIEW_set(const char* key, int kind, const void* value) {
  // The kind is checked before the value is touched, because it alone tells what type the pointer
  // leads to.
  if (!key || !value || (kind != kPREVIEW_Int && kind != kPREVIEW_Double && kind != kPREVIEW_Rgb)) return 0;
  PREVIEW_SETTINGS& s = g_settings;
  if (std::strcmp(key, "PREVIEW_HIGHLIGHT_RGBVALUE") == 0) {
    if (kind != kPREVIEW_Rgb) return 0;
    const double* rgb = static_cast<const double*>(value);
    for (int c = 0; c < 3; ++c) s.highlight_rgb[c] = rgb[c] / 255;
    return s.highlight_rgb[0];
  }
  // The remaining keys take a single number, so a colour triple is refused here instead of having
  // its red read as the value.
  if (kind == kPREVIEW_Rgb) return 0;
  struct Switch {
    const char* key;
    int32_t PREVIEW_SETTINGS::*field;
  };
  static const Switch kSwitches[] = {
      {"PREVIEW_HIGHLIGHT_TRAP", &PREVIEW_SETTINGS::highlight_trap},
      {"PREVIEW_HIGHLIGHT_TRANSPARENCY", &PREVIEW_SETTINGS::highlight_transparency},
      {"PREVIEW_HIGHLIGHT_OVERPRINT", &PREVIEW_SETTINGS::highlight_overprint},
      {"PREVIEW_HIGHLIGHT_SCREENINGCONFLICT", &PREVIEW_SETTINGS::highlight_screening_conflict},
  };
  for (const Switch& w : kSwitches)
    if (std::strcmp(key, w.key) == 0) {
      // Stored as 0 or 1 after rounding, so a double of 0.4 switches the highlight off and 0.6
      // switches it on.
      s.*w.field = IntOf(kind, value) != 0;
      return 0;
    }
  static const Switch kIntegers[] = {
      {"PREVIEW_FLEXOPLATECOLOR", &PREVIEW_SETTINGS::flexo_plate_colour},
      {"PREVIEW_CHECKANGLEDIFFERENCE30", &PREVIEW_SETTINGS::check_angle_difference_30},
      {"PREVIEW_CHECKSAMEANGLES", &PREVIEW_SETTINGS::check_same_angles},
      {"PREVIEW_CHECKDIFFERENTRULINGS", &PREVIEW_SETTINGS::check_different_rulings},
      {"PREVIEW_CHECKDIFFERENTDOTSHAPE", &PREVIEW_SETTINGS::check_different_dot_shape},
      {"PREVIEW_EXCLUDEMINLUMINANCE", &PREVIEW_SETTINGS::exclude_min_luminance},
      {"PREVIEW_EXCLUDEMAXLUMINANCE", &PREVIEW_SETTINGS::exclude_max_luminance},
      {"PREVIEW_EXCLUDEMINDENSITY", &PREVIEW_SETTINGS::exclude_min_density},
      {"PREVIEW_EXCLUDEMAXDENSITY", &PREVIEW_SETTINGS::exclude_max_density},
  };
  for (const Switch& w : kIntegers)
    if (std::strcmp(key, w.key) == 0) {
      s.*w.field = IntOf(kind, value);
      return 0;
    }
  // The divisor turns percentages into fractions: 270 for "PREVIEW_TACMAX" is stored as 2.7.
  // Luminance and density limits keep their given scale through a divisor of 1.
  struct Value {
    const char* key;
    double PREVIEW_SETTINGS::*field;
    double divisor;
  };
  static const Value kValues[] = {
      {"PREVIEW_TACMAX", &PREVIEW_SETTINGS::tac_max, 100},
      {"PREVIEW_FLEXOFIRSTDOT", &PREVIEW_SETTINGS::flexo_first_dot, 100},
      {"PREVIEW_FLEXOPRINTTONALJUMP", &PREVIEW_SETTINGS::flexo_tonal_jump, 100},
      {"PREVIEW_FLEXOPRINTJUMPRANGE", &PREVIEW_SETTINGS::flexo_jump_range, 100},
      {"PREVIEW_MINLUMINANCEVALUE", &PREVIEW_SETTINGS::min_luminance, 1},
      {"PREVIEW_MAXLUMINANCEVALUE", &PREVIEW_SETTINGS::max_luminance, 1},
      {"PREVIEW_MINDENSITYVALUE", &PREVIEW_SETTINGS::min_density, 1},
      {"PREVIEW_MAXDENSITYVALUE", &PREVIEW_SETTINGS::max_density, 1},
  };
  for (const Value& v : kValues)
    if (std::strcmp(key, v.key) == 0) {
      s.*v.field = DoubleOf(kind, value) / v.divisor;
      return 0;
    }
  if (std::strcmp(key, "PREVIEW_HIGHLIGHT_DIMMINGVALUE") == 0) {
    // 25 is stored as 0.25, while 150 is held at 1.
    s.dimming = std::min(DoubleOf(kind, value) / 100, 1.0);
    return s.dimming;
  }
  return 0;
}

const PREVIEW_SETTINGS& PREVIEW_settings() { return g_settings; }

void PREVIEW_reset_settings() { g_settings = PREVIEW_SETTINGS(); }

// ---------------------------------------------------------------- colour filter

PFI_TCmsFilter::PFI_TCmsFilter(PTRA* used_, PTRA* all_)
    : IQE_Filter(PTRA_count(used_)),
      used(used_ ? PTRA_copy(used_) : PTRA_new(4)),
      all(all_ ? PTRA_copy(all_) : PTRA_new(4)) {}

// Frees the filter's own array copies; the chain's arrays are separate and are freed by
// PREVIEW_free_chain.
PFI_TCmsFilter::~PFI_TCmsFilter() {
  PTRA_delete(&used);
  PTRA_delete(&all);
}

void PFI_TCmsFilter::Apply(uint8_t* red, uint8_t*, uint8_t*, ptrdiff_t, ptrdiff_t stride) {
  if (!announced) {
    // The separations of the current mode, announced once per filter.
    PTRA* current = PTRA_new(8);
    PTRA_ITER it;
    SEP_iter_init(&it);
    void* s = nullptr;
    while (PTRA_iter_next(&it, &s)) PTRA_push(current, s);
    COCOSFM_set_separations(current);
    PTRA_delete(&current);
    announced = 1;
  }
  if (row_count <= 0 || column_count <= 0) return;
  // The caller passes the address of the red byte, which is byte 2 of a pixel, so stepping back 2
  // gives the start of the 32-bit pixel. The green and blue pointers are therefore not needed.
  uint8_t* base = red - 2;
  // One call converts the whole block only when neither the output rows nor the plane rows have a
  // gap between them. Otherwise a single run would read and write pixels beside the rectangle, so
  // the rows are converted one by one.
  if (stride == 4 * static_cast<ptrdiff_t>(column_count) && row_stride == column_count) {
    COCOSFM_mink_to_rgb(rows, reinterpret_cast<uint32_t*>(base), column_count * row_count,
                        static_cast<int>(plane_stride), used);
    return;
  }
  const ptrdiff_t out_step = stride / 4 * 4;
  for (int32_t y = 0; y < row_count; ++y)
    COCOSFM_mink_to_rgb(rows + y * row_stride, reinterpret_cast<uint32_t*>(base + y * out_step), column_count,
                        static_cast<int>(plane_stride), used);
}

// ---------------------------------------------------------------- chain

void PREVIEW_build_chain(PREVIEW_CHAIN* chain, OBJ* content, const float* area, int type, int selection_mode,
                         int marking_flags, int selector) {
  if (!chain) return;
  // Old contents are overwritten without being freed, so a chain that was built before must go
  // through PREVIEW_free_chain first.
  std::memset(chain, 0, sizeof *chain);
  chain->coverage = 1;
  chain->used = PTRA_new(8);
  const PREVIEW_SETTINGS& s = g_settings;
  if (type == kPREVIEW_Separation || type == kPREVIEW_Negative || type == kPREVIEW_FlexoPlate) {
    // If the mask selects no separation, used stays empty and top stays null, and
    // PREVIEW_apply_chain falls back to the tile's composite or white.
    if (SEP_RECORD* one = SEP_first_in_mask(selector)) {
      PTRA_push(chain->used, one);
      if (type == kPREVIEW_FlexoPlate) {
        // A plate colour outside the five plates has no colours: no filter.
        if (IQE_FlexoPlateFilter* plate = IQE_new_flexo_plate_filter(s.flexo_plate_colour)) {
          // Clamped before narrowing, since a value above 255 would wrap round in a byte. A first
          // dot of 0.02 becomes 5.
          plate->SetFirstDot(static_cast<uint8_t>(std::clamp(Scaled(s.flexo_first_dot), 0, 255)));
          chain->top = plate;
        }
      } else {
        chain->top = new IQE_SeparationFilter(1);
        if (type == kPREVIEW_Negative) chain->coverage = 0;
      }
    }
  } else {
    chain->all = PTRA_new(8);
    PTRA_ITER it;
    void* r = nullptr;
    SEP_iter_init(&it);
    while (PTRA_iter_next(&it, &r)) PTRA_push(chain->all, r);
    if (selection_mode == 1) {
      SEP_count_used_in_area_mask2(selector, area, content, marking_flags);
      SEP_iter_used_in_area_mask(&it, selector, area, content, marking_flags);
    } else {
      SEP_iter_used_in_area_ex(&it, area, content, marking_flags);
    }
    // An image's separations are used where it lies, as a paint's are (the iterator walks the
    // marks as they are now).
    SEP_mark_images_in_area(selection_mode == 1 ? selector : -1, area, content);
    int32_t* technical = nullptr;
    int32_t technical_count = 0;
    std::vector<int32_t> positions;
    while (PTRA_iter_next(&it, &r)) {
      // The count is read before the push, so it equals the index the separation is about to get:
      // the third one is recorded as 2.
      if (SeparationIsTechnical(static_cast<SEP_RECORD*>(r))) positions.push_back(PTRA_count(chain->used));
      PTRA_push(chain->used, r);
    }
    // Taken only after the loop, because a growing vector may move its storage and leave an
    // earlier pointer dangling.
    technical = positions.data();
    technical_count = static_cast<int32_t>(positions.size());
    const int32_t n = PTRA_count(chain->used);
    // The filters below wrap this one, but the chain keeps its own pointer to it and deletes it
    // separately from top.
    chain->colour = new PFI_TCmsFilter(chain->used, chain->all);
    IQE_Filter* colour = chain->colour;
    switch (type) {
      case kPREVIEW_TAC:
        chain->top = new IQE_TACFilter(n, Scaled(s.tac_max), colour);
        break;
      case kPREVIEW_FlexoPrint:
        chain->top = new IQE_FlexoPrintFilter(Scaled(s.flexo_first_dot), Scaled(s.flexo_tonal_jump),
                                              Scaled(s.flexo_jump_range), n, colour);
        break;
      case kPREVIEW_BreakOut:
        chain->top = new IQE_BreakOutFilter(n, Scaled(s.flexo_first_dot), s.dimming, colour);
        IQE_set_breakout_colour(static_cast<uint8_t>(s.highlight_rgb[0] * 255),
                                static_cast<uint8_t>(s.highlight_rgb[1] * 255),
                                static_cast<uint8_t>(s.highlight_rgb[2] * 255));
        break;
      case kPREVIEW_Screening: {
        chain->screen_count = n;
        chain->screens = new PREVIEW_SCREEN_ENTRY[n > 0 ? n : 1];
        for (int i = 0; i < SEP_count(); ++i) {
          SEP_RECORD* sep = SEP_get(i, SEP_get_mode());
          // Entries are stored at the separation's position in used, not in mode order, so entry i
          // describes plane i. Separations of the mode that are not used in the area have no entry
          // and are skipped.
          const int at = PTRA_index_of(chain->used, sep);
          if (!sep || at < 0) continue;
          PREVIEW_SCREEN_ENTRY& e = chain->screens[at];
          e.separation_index = sep->index;
          if (INK* ink = InkOf(sep)) {
            e.ruling = ink->lineature;
            e.angle = ReducedAngle(ink->angle);
            e.dot_shape = ink->dot_shape;
            double lab[3] = {0, 0, 0};
            if (COCOSFM_ink_lab(ink, lab)) e.lightness = lab[0];
          }
          e.technical = SeparationIsTechnical(sep) ? 1 : 0;
        }
        // An exclusion that is switched off passes the end of the scale, 0 or 100, in place of its
        // stored limit. So the default maximum luminance of 85 has an effect only once its switch
        // is set.
        auto* moire = new IQE_MoireFilter(
            n, s.dimming, colour, s.check_angle_difference_30, s.check_same_angles, s.check_different_rulings,
            s.check_different_dot_shape, s.exclude_min_density ? s.min_density : 0,
            s.exclude_max_density ? s.max_density : 100, s.exclude_min_luminance ? s.min_luminance : 0,
            s.exclude_max_luminance ? s.max_luminance : 100);
        moire->SetScreens(chain->screens, chain->screen_count);
        IQE_set_screening_colour(static_cast<uint8_t>(s.highlight_rgb[0] * 255),
                                 static_cast<uint8_t>(s.highlight_rgb[1] * 255),
                                 static_cast<uint8_t>(s.highlight_rgb[2] * 255));
        chain->top = moire;
        break;
      }
      default:
        // The colour filter takes the top place unwrapped. The chain's second pointer to it is
        // cleared, or PREVIEW_free_chain would delete the same object twice.
        chain->top = colour;
        chain->colour = nullptr;  // the top filter itself
        break;
    }
    // Each case of the switch has set top by now, so it is not null here.
    chain->top->SetTechnicalFlags(technical, technical_count);
  }
  // The missing process separations go into a copy, so used keeps the count and order the filters
  // were built with.
  chain->render = PTRA_copy(chain->used);
  SEP_complete_process_set(chain->render, area, nullptr, content);
}

// The top filter goes before the colour filter it may wrap. Clearing the struct afterwards leaves
// no dangling pointers, so it can be built again.
void PREVIEW_free_chain(PREVIEW_CHAIN* chain) {
  if (!chain) return;
  delete[] chain->screens;
  delete chain->top;
  delete chain->colour;
  PTRA_delete(&chain->used);
  PTRA_delete(&chain->render);
  PTRA_delete(&chain->all);
  std::memset(chain, 0, sizeof *chain);
}

void PREVIEW_apply_chain(PREVIEW_CHAIN* chain, const PREVIEW_TILE* tile, VISU_BUFFER* image, int y0, int y1, int x0,
                         int x1) {
  if (!chain || !TileUsable(tile) || !image || !image->pixels) return;
  // Must come before any address is computed, because the offsets below are valid only inside both
  // the tile and the image.
  if (!Clip(tile, image, y0, y1, x0, x1)) return;
  const ptrdiff_t image_width = image->x1 - image->x0;
  // The offset counts pixels and becomes a byte address only after the cast. With an image 200
  // wide starting at row 50 and column 100, row 52 and column 110 lie 200 * 2 + 10 = 410 pixels
  // in, which is 1640 bytes.
  uint8_t* out = reinterpret_cast<uint8_t*>(image->pixels + image_width * (y0 - image->y0) + (x0 - image->x0));
  IQE_Filter* top = chain->top;
  // A tile with fewer planes than the filter has inks would make the filter read past the last
  // plane, so it is treated like a tile without a filter.
  if (!top || !tile->planes || tile->n < top->ink_count) {
    // The tile's own copy: its composite, or no ink (white) without one.
    if (tile->composite) {
      VISU_copy_rect(tile->composite, image, y0, y1, x0, x1);
    } else {
      for (int y = y0; y < y1; ++y)
        for (int x = 0; x < x1 - x0; ++x) {
          uint8_t* p = out + (y - y0) * image_width * 4 + x * 4;
          p[0] = p[1] = p[2] = 255;
        }
    }
    return;
  }
  // Points at the rectangle's first pixel in the first plane; the same pixel of plane p lies p *
  // plane_stride bytes further on. For a tile 100 wide and 50 high the stride is 5000, so plane 2
  // starts 10000 bytes on.
  top->rows = tile->planes + At(tile, y0, x0);
  top->row_stride = Width(tile);
  top->plane_stride = PlaneBytes(tile);
  top->row_count = y1 - y0;
  top->column_count = x1 - x0;
  // Set anew on each call, together with the geometry, so one chain can serve many tiles and
  // rectangles.
  top->coverage = chain->coverage;
  top->Apply(out + 2, out + 1, out, 4, image_width * 4);
}

// ---------------------------------------------------------------- collectors

int PREVIEW_collect_attribute_marks(const PREVIEW_CHAIN*, const PREVIEW_TILE* tile, LWQ_TBitmap* bitmap, int y0, int y1,
                                    int x0, int x1, int mask) {
  if (!TileUsable(tile) || !tile->attributes || !bitmap) return 0;
  // One common bit is enough: attribute 24 with mask 16 leaves 16, so the pixel is marked.
  return Collect(tile, bitmap, y0, y1, x0, x1, [&](ptrdiff_t at) { return (tile->attributes[at] & mask) != 0; });
}

int PREVIEW_collect_screening_conflicts(const PREVIEW_CHAIN*, const PREVIEW_TILE* tile, LWQ_TBitmap* bitmap, int y0,
                                        int y1, int x0, int x1) {
  if (!TileUsable(tile) || !tile->screening || !tile->planes || !bitmap) return 0;
  const ptrdiff_t plane = PlaneBytes(tile);
  return Collect(tile, bitmap, y0, y1, x0, x1, [&](ptrdiff_t at) {
    for (int p = 0; p < tile->n; ++p) {
      const uint8_t c = tile->planes[p * plane + at];
      // Empty and solid areas have no halftone dots that could clash, so the screening bit counts
      // only between them. Coverage 128 with screening byte 0x81 marks the pixel, while coverage
      // 255 with the same byte does not. The first plane that qualifies ends the search, so a
      // pixel is counted once however many planes conflict.
      if (c != 0 && c != 255 && (tile->screening[p * plane + at] & 0x80)) return true;
    }
    return false;
  });
}

int PREVIEW_collect_mask(const PREVIEW_CHAIN*, const PREVIEW_TILE* tile, LWQ_TBitmap* bitmap, int y0, int y1, int x0,
                         int x1) {
  if (!TileUsable(tile) || !tile->mask || !bitmap) return 0;
  return Collect(tile, bitmap, y0, y1, x0, x1, [&](ptrdiff_t at) { return tile->mask[at] != 0; });
}
