// Patch curves: a curve kept as a patch file with two values per patch, each value the
// coordinate mapped from the range low..high to 1..0 ((v - high) / (low - high)). The points
// are also kept in a linear interpolator.
#pragma once

struct PATCH_CURVE;

// Creates (new_file != 0) or opens the patch file at path; null on failure, when low equals high,
// or when an opened file holds a patch that does not read as two values.
PATCH_CURVE *patch_curve_new(const char *path, int new_file, double low, double high);
// Adds the point: a patch named "p" + x rounded ("p%1.0lf"). 0, or non-zero on failure.
int patch_curve_add(PATCH_CURVE *pc, double x, double y);
// Writes the patch file. 0, or -1 (also for null).
int patch_curve_write(PATCH_CURVE *pc);
// y at x on the curve's points (linear, extrapolated). 0, or -1 with fewer than two points.
int patch_curve_eval(PATCH_CURVE *pc, double x, double *y);
int patch_curve_count(const PATCH_CURVE *pc);
// Frees the curve without writing; returns null.
PATCH_CURVE *patch_curve_free(PATCH_CURVE *pc);
