// Tetrahedral interpolation tables: n inputs, m outputs, a grid points per axis; every grid
// cell is split into n! simplices along its main diagonal.
//  - 8-bit tables (md_tetra_new): bytes everywhere, products through a 256 x 256
//    multiplication table, curves per input and output, pixel planes with mask and a
//    repeated-input shortcut.
//  - double tables (md_tetrad_new): doubles over a caller-given input range.
#pragma once

#include <cstdint>

struct md_tetrab_t;
struct md_tetrad_t;

md_tetrab_t *md_tetra_new(int n, int m, int a, int value_low, int value_high, int extra_nodes);
md_tetrab_t *md_tetra_new_default(int n, int m, int a);
// The same table by the name the links use: node codes 0..255 and one extra node per input.
inline md_tetrab_t *md_tetra_new_byte(int n, int m, int a) { return md_tetra_new_default(n, m, a); }
md_tetrab_t *md_tetrab_free(md_tetrab_t *t);
// Address of the node's m values; writes the node's n input bytes.
uint8_t *md_tetrab_cell(md_tetrab_t *t, const int32_t *index, uint8_t *inputs);
// Nodes after the current one (0 after the last); then advances index like an odometer.
int md_tetrab_next_node(md_tetrab_t *t, int32_t *index);
int md_tetrab_eval(md_tetrab_t *t, const uint8_t *const *in, int in_step, uint8_t **out, int out_step, long pixels,
                   const uint8_t *mask, double mask_threshold);
int md_tetrab_set_curves(md_tetrab_t *t, const uint8_t *const *in_curves, const uint8_t *const *out_curves);
uint8_t *md_tetrab_data(md_tetrab_t *t, int32_t *size);
int md_tetrab_node_count(const md_tetrab_t *t);
int md_tetrab_input_count(const md_tetrab_t *t);
int md_tetrab_output_count(const md_tetrab_t *t);
int md_tetrab_grid_points(const md_tetrab_t *t);
md_tetrab_t *md_tetrab_expand(md_tetrab_t *t, int new_points);

md_tetrad_t *md_tetrad_new(int n, int m, int a, double minimum, double maximum);
md_tetrad_t *md_tetrad_free(md_tetrad_t *t);
double *md_tetrad_cell(md_tetrad_t *t, const int32_t *index, double *inputs);
int md_tetrad_next_node(md_tetrad_t *t, int32_t *index);
// Inputs outside minimum..maximum are clamped to the range.
int md_tetrad_eval(md_tetrad_t *t, const double *const *in, int in_step, double **out, int out_step, long points);
int md_tetrad_input_count(const md_tetrad_t *t);
int md_tetrad_output_count(const md_tetrad_t *t);
int md_tetrad_grid_points(const md_tetrad_t *t);
