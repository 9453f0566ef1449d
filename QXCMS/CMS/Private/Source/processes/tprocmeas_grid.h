// Grid model of measured chart data: a regular grid of Lab values over the device cube of up
// to four inks, fitted by regularised least squares to scattered measured patches, and
// evaluated by simplex (Kuhn) interpolation, the same interpolation as the printer model's
// grid table. It lets a measured process be sampled at any chart layout, in particular the
// fixed chart of a printer model file.
//
// Device values: 0..1 per ink, 1.0 no ink. Results 0 / -1, reported through reuse_error.
#pragma once

#include <cstddef>

struct meas_grid;

// Limits of a fit: inks, grid steps, patches.
inline constexpr int MEAS_GRID_MAX_INKS = 4;
inline constexpr int MEAS_GRID_MAX_STEPS = 33;
inline constexpr long MEAS_GRID_MAX_PATCHES = 100000;

// Fits a grid of steps points per ink to count patches (device: count x inks values, lab:
// count x 3). smoothing weighs the grid's second differences against the patches (0 = pure
// fit where data are, smooth elsewhere is still enforced by a tiny floor). Patches with a
// value outside 0..1 or not finite are refused (null) rather than skipped.
meas_grid* meas_grid_fit(int inks, int steps, const double* device, const double* lab, long count, double smoothing);
meas_grid* meas_grid_free(meas_grid* g);
int meas_grid_eval(const meas_grid* g, const double* device, double* lab);
int meas_grid_inks(const meas_grid* g);
int meas_grid_steps(const meas_grid* g);
