// Warp grids (VGRID): a free-form distortion given by a source and a destination grid of
// points. A point inside a source cell goes to the same relative place of the matching
// destination cell (bilinear); points outside every cell are extrapolated from the border.
// Evaluation runs between VGRID_begin and VGRID_end of one grid (nested up to 10 deep); the
// grid's maintenance (copy, transform, resample, limit, compose) works on the record alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZADaduBase/LWQBox.h"

struct VGRID {
  double tolerance_a;  // segmentation tolerances the users pass on (0.33 and 0.1 when new)
  double tolerance_b;
  std::int32_t user_flags[2];
  std::int32_t source_rows, source_columns;
  LWQ_FPoint* source;  // rows x columns, row by row
  std::int32_t destination_rows, destination_columns;
  LWQ_FPoint* destination;
  std::int32_t id;
  std::int32_t periodic;  // x is wrapped into the first source row's x range before evaluation
  // How the object warps read the grid: user_flags[0] flattens contours first, user_flags[1]
  // builds an image's grid over the image from the source (follow the source); points_only
  // moves a contour's points and handles and keeps its form; half_width (1) keeps an image's
  // grid within half the grid's width (the two halves of a wrapped grid).
  std::int32_t points_only;
  std::int32_t half_width;
};

// The section and items of the configuration database the grids read.
inline constexpr const char* kVGRID_Section = "warp_settings";
inline constexpr int kVGRID_DefaultTooBig = 40000;
inline constexpr int kVGRID_DefaultOptimal = 10000;
inline constexpr int kVGRID_StackDepth = 10;

VGRID* VGRID_new();
void VGRID_copy(const VGRID* grid, VGRID** copy);
void VGRID_delete(VGRID** grid);
// The record and its points in bytes (0 for null); reports a destination above "toobig".
std::size_t VGRID_memory_size(const VGRID* grid);
// Takes the next number of the configuration counter "idnr" and advances the counter.
void VGRID_assign_id(VGRID* grid);

void VGRID_transform_source(VGRID* grid, const LWQ_TMatrix* matrix);
void VGRID_transform_destination(VGRID* grid, const LWQ_TMatrix* matrix);
void VGRID_source_box(LWQ_FBox* box, const VGRID* grid);
void VGRID_destination_box(LWQ_FBox* box, const VGRID* grid);
int VGRID_is_rectilinear(const VGRID* grid);
int VGRID_source_contains(const VGRID* grid, double x, double y);
int VGRID_contains_box(const VGRID* grid, const LWQ_FBox* box);
int VGRID_on_seam(const VGRID* grid, LWQ_FPoint point);

// Samples the rows x columns grid of points bilinearly at new rows x new columns evenly spaced
// positions; *result is a new array (LWQ_Malloc; LWQ_Free with its size), the given one stays.
void VGRID_resample(const LWQ_FPoint* points, int rows, int columns, LWQ_FPoint** result, int newRows, int newColumns);
// Brings both grids to the common size whose cell borders include those of either grid
// (least common multiple of the cell counts); a common grid above "toobig" points is first cut
// down to about "optimal" points, one size for both.
void VGRID_match_sizes(VGRID* grid);
// Resamples each grid of more than "toobig" points to about "optimal" points.
void VGRID_limit_size(VGRID* grid);
// Warps other's destination (moved to the origin) through grid; a null other becomes a copy.
void VGRID_compose(VGRID* grid, VGRID** other);

// Evaluation. VGRID_begin may resample the grid (VGRID_match_sizes). Grids of fewer than 2 x 2
// points, an 11th nested begin and an end without begin raise 4297.
void VGRID_begin(VGRID* grid);
void VGRID_end(VGRID* grid);
void VGRID_warp_point(VGRID* grid, double* x, double* y);
void VGRID_warp_point_f(VGRID* grid, LWQ_FPoint* point);
// Cuts b back to where the segment a-b leaves the source cell holding a, then warps both.
void VGRID_warp_segment(VGRID* grid, LWQ_FPoint* a, LWQ_FPoint* b);
// The mapping of one cell: quads in cell order (r,c), (r,c+1), (r+1,c+1), (r+1,c).
void VGRID_map_in_quad(const LWQ_FPoint source[4], const LWQ_FPoint destination[4], double x, double y, double* outX,
                       double* outY);

// Other names of these operations.
inline VGRID* WARP_new() { return VGRID_new(); }
inline void WARP_copy(const VGRID* grid, VGRID** copy) { VGRID_copy(grid, copy); }
inline void WARP_delete(VGRID** grid) { VGRID_delete(grid); }
inline void WARP_compose(VGRID* grid, VGRID** target) { VGRID_compose(grid, target); }
inline void WARP_reduce(VGRID* grid) { VGRID_limit_size(grid); }
inline void WARP_number(VGRID* grid) { VGRID_assign_id(grid); }
inline void WARP_begin(VGRID* grid) { VGRID_begin(grid); }
inline void WARP_end(VGRID* grid) { VGRID_end(grid); }
inline void WARP_point(VGRID* grid, LWQ_FPoint* point) { VGRID_warp_point_f(grid, point); }
inline void WARP_point_double(VGRID* grid, double* x, double* y) { VGRID_warp_point(grid, x, y); }
inline void WARP_segment_ends(VGRID* grid, LWQ_FPoint* a, LWQ_FPoint* b) { VGRID_warp_segment(grid, a, b); }
inline int WARP_on_border(const VGRID* grid, LWQ_FPoint point) { return VGRID_on_seam(grid, point); }
inline void WARP_source_box(LWQ_FBox* box, const VGRID* grid) { VGRID_source_box(box, grid); }
inline void WARP_destination_box(LWQ_FBox* box, const VGRID* grid) { VGRID_destination_box(box, grid); }
inline int WARP_is_aligned(const VGRID* grid) { return VGRID_is_rectilinear(grid); }
inline int WARP_covers(const VGRID* grid, const LWQ_FBox* box) { return VGRID_contains_box(grid, box); }
inline void WARP_transform_source(VGRID* grid, const LWQ_TMatrix* m) { VGRID_transform_source(grid, m); }
inline void WARP_transform_destination(VGRID* grid, const LWQ_TMatrix* m) { VGRID_transform_destination(grid, m); }
