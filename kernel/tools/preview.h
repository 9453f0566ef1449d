// The separation viewer's preview settings and preview filter chain (`PREVIEW_*`).
//
// The kernel plug-in's suite renders the visible separations of a tile into a multi-ink buffer
// (one 8-bit coverage plane per separation, 0 no ink, 255 full ink, with attribute, screening
// and mask planes), then the chain turns the planes into 32-bit RGB pixels of the output image
// (red in byte 2, green in byte 1, blue in byte 0; byte 3 is left alone) through the colour
// settings and, in the print-simulation modes, the filters of `tools/iqefilter.h`. The
// collectors mark highlighted pixels in a one-bit bitmap.
//
// The settings are process-wide named values the suite sets before it builds a chain; keys are
// compared exactly.
#pragma once

#include <cstdint>

#include "compositing/visu.h"
#include "tools/iqefilter.h"

struct LWQ_TBitmap;
struct OBJ;
struct PTRA;

// ---------------------------------------------------------------- settings
struct PREVIEW_SETTINGS {
  double tac_max = 0;  // fraction (270 % is 2.7)
  int32_t highlight_trap = 0;
  int32_t highlight_transparency = 0;
  int32_t highlight_overprint = 0;
  int32_t highlight_screening_conflict = 0;
  double dimming = 0.25;                // at most 1
  double highlight_rgb[3] = {1, 0, 0};  // fractions
  double flexo_first_dot = 0;           // fraction
  int32_t flexo_plate_colour = 0;       // 0..4
  double flexo_tonal_jump = 0;          // fraction
  double flexo_jump_range = 0;          // fraction
  int32_t check_angle_difference_30 = 1;
  int32_t check_same_angles = 1;
  int32_t check_different_rulings = 1;
  int32_t check_different_dot_shape = 1;
  int32_t exclude_min_luminance = 0;
  int32_t exclude_max_luminance = 0;
  int32_t exclude_min_density = 0;
  int32_t exclude_max_density = 0;
  double min_luminance = 0;   // L*
  double max_luminance = 85;  // L*
  double min_density = 5;     // percent
  double max_density = 95;    // percent
};

enum : int { kPREVIEW_Int = 0, kPREVIEW_Double = 1, kPREVIEW_Rgb = 4 };

// Stores a setting: kind 0 a 32-bit integer, 1 a double, 4 three doubles (red, green, blue
// 0..255); other kinds and unknown keys change nothing. Answers 0, except the stored dimming
// for "PREVIEW_HIGHLIGHT_DIMMINGVALUE" and the stored red fraction for
// "PREVIEW_HIGHLIGHT_RGBVALUE". Switches and integers given as doubles are rounded half away
// from zero.
double PREVIEW_set(const char* key, int kind, const void* value);
const PREVIEW_SETTINGS& PREVIEW_settings();
// Every setting back to its default (tests).
void PREVIEW_reset_settings();

// ---------------------------------------------------------------- tile buffer
// The multi-ink buffer of a preview tile: rows top..bottom-1, columns left..right-1; n coverage
// planes of (bottom - top) x (right - left) bytes one after the other; an attribute plane and a
// mask plane of one such plane each and screening planes of the coverage planes' layout, each
// optional; and the renderer's own composite of the tile (optional), which the chain copies
// when it has no filter.
struct PREVIEW_TILE {
  int top, bottom, left, right;
  int n;
  const uint8_t* planes;
  const uint8_t* attributes;
  const uint8_t* screening;
  const uint8_t* mask;
  const VISU_BUFFER* composite;
};

// ---------------------------------------------------------------- chain
// The colour preview: the rows of the used separations through the colour settings'
// multi-ink conversion. On its first Apply it announces the separations of the current mode.
class PFI_TCmsFilter : public IQE_Filter {
 public:
  // Copies of both arrays (the filter owns them).
  PFI_TCmsFilter(PTRA* used, PTRA* all);
  ~PFI_TCmsFilter() override;
  void Apply(uint8_t* red, uint8_t* green, uint8_t* blue, ptrdiff_t pixel_step, ptrdiff_t row_stride) override;
  int32_t announced = 0;
  PTRA* used;
  PTRA* all;
};

struct PREVIEW_CHAIN {
  PREVIEW_SCREEN_ENTRY* screens;  // one per used separation (the screening check only)
  int32_t screen_count;
  IQE_Filter* top;         // the filter the chain applies; null: the tile's own copy
  PFI_TCmsFilter* colour;  // the colour filter the top filter wraps, when it wraps one
  PTRA* used;              // the separations whose planes the tile holds, in plane order
  PTRA* render;            // the used ones completed with the missing process separations
  PTRA* all;               // every separation of the current mode
  int32_t coverage;        // 0 for the negative view of one separation
};

// Preview types.
enum : int {
  kPREVIEW_Separation = 1,
  kPREVIEW_Negative = 2,
  kPREVIEW_TAC = 3,
  kPREVIEW_FlexoPlate = 4,
  kPREVIEW_FlexoPrint = 5,
  kPREVIEW_BreakOut = 7,
  kPREVIEW_Screening = 8
};

// Builds the chain of a preview type for the separations the content (a page or document)
// uses in the area (xmin, xmax, ymin, ymax): selection mode 1 takes those in the plate mask
// `selector`, any other mode those used with the marking flags; types 1, 2 and 4 show the
// first separation of the mask alone. A flexo plate colour outside 0..4 gives no filter.
void PREVIEW_build_chain(PREVIEW_CHAIN* chain, OBJ* content, const float* area, int type, int selection_mode,
                         int marking_flags, int selector);
// Frees what the chain holds and clears it.
void PREVIEW_free_chain(PREVIEW_CHAIN* chain);
// Fills the output image's pixels of rows first_row..end_row-1, columns
// first_column..end_column-1 (clipped to the tile and the image) from the tile.
void PREVIEW_apply_chain(PREVIEW_CHAIN* chain, const PREVIEW_TILE* tile, VISU_BUFFER* image, int first_row, int end_row,
                         int first_column, int end_column);

// Highlight collectors: each sets the bits of the marked pixels of the rectangle in a one-bit
// bitmap and answers their number; 0 without the plane or the bitmap.
// Pixels whose attribute byte has a bit of the mask (16 overprint, 10 transparency).
int PREVIEW_collect_attribute_marks(const PREVIEW_CHAIN* chain, const PREVIEW_TILE* tile, LWQ_TBitmap* bitmap,
                                    int first_row, int end_row, int first_column, int end_column, int mask);
// Pixels where a plane holds a partial coverage (neither 0 nor 255) whose screening byte has
// its top bit set.
int PREVIEW_collect_screening_conflicts(const PREVIEW_CHAIN* chain, const PREVIEW_TILE* tile, LWQ_TBitmap* bitmap,
                                        int first_row, int end_row, int first_column, int end_column);
// Pixels whose mask byte is not 0 (the trap objects rendered there).
int PREVIEW_collect_mask(const PREVIEW_CHAIN* chain, const PREVIEW_TILE* tile, LWQ_TBitmap* bitmap, int first_row,
                         int end_row, int first_column, int end_column);
