// Printer model of the model engine: predicts the XYZ of a printing process from its device
// values and inverts that prediction. Its data is one process model file (sfm_io.h) holding
// the colours of a fixed chart: a grid of ink combinations, the Neugebauer primaries and one
// tone wedge per channel.
//
// Colour models: 0 Neugebauer (n channels), 1 Neugebauer with an extra channel (the black,
// n + 1 channels), 2 grid of n inks with an extra channel, 3 grid only. Device values are in
// 0..1 with 1.0 no ink and 0.0 full ink; chart values in the file are ink percentages.
//
// Set-up functions give null and the others -1 on failure, reported through reuse_error.
// A model is used from one thread at a time (its preparation is lazy).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sfm_io.h"

class TLibrary;
struct sfm_print;
struct s2s_sep_desc;

// The conversion of a source process that a model file is sampled from: c device values in,
// XYZ out; 0 or -1.
using sfm_converter = int (*)(void *source, const double *device, double *xyz);

// Where the process factory keeps a process's table names ("lin_tab", "grad_tab") and its
// completion flag; until a factory installs itself, processes have no tables.
struct sfm_process_hooks {
    // Writes the named value of the process into out (size bytes); 0 when found, -1 when not.
    int (*get_value)(const char *process, const char *key, char *out, size_t size);
    int (*set_value)(const char *process, const char *key, const char *value);
};
void sfm_print_set_process_hooks(const sfm_process_hooks *hooks);

struct sfm_print_info_t {
    int channel_count, has_extra_channel, no_grid, grid_ink_count, grid_steps, wedge_steps;
    double grid_positions[50];
    double wedge_positions[50];
};

inline constexpr int SFM_PRINT_MAX_WEDGE_STEPS = 21;
inline constexpr int SFM_PRINT_MAX_GRID_STEPS = 50;

sfm_print *sfm_print_create(TLibrary *library, const char *name, int ink_count, const char *const *ink_names,
                            const char *const *ink_books, const char *illuminant, int colour_model,
                            const double *ink_min, const double *ink_max, int steps);
sfm_print *sfm_print_create_from_process(TLibrary *library, const char *name, int ink_count,
                                         const char *const *ink_names, const char *const *ink_books,
                                         const char *illuminant, int colour_model, const double *ink_min,
                                         const double *ink_max, int steps, void *source, sfm_converter converter);
// The same, marking the file with the identity of the data it was sampled from; with replace
// an existing model file of the name is replaced (atomically) instead of refused.
sfm_print *sfm_print_create_from_source(TLibrary *library, const char *name, int ink_count,
                                        const char *const *ink_names, const char *const *ink_books,
                                        const char *illuminant, int colour_model, const double *ink_min,
                                        const double *ink_max, int steps, void *source, sfm_converter converter,
                                        uint64_t source_id, bool replace);
sfm_print *sfm_print_open(TLibrary *library, const char *name);
sfm_print *sfm_print_from_block(TLibrary *library, const unsigned char *bytes, size_t length);
sfm_print *sfm_print_destroy(sfm_print *model);

int sfm_print_set_colour_model(sfm_print *model, int colour_model, int ink_count, int steps, const double *ink_min,
                               const double *ink_max);
long long sfm_print_end_of_data(const sfm_print *model);
int sfm_print_record_count(const sfm_print *model);
int sfm_print_channel_count(const sfm_print *model);
const sfm_print_info_t *sfm_print_info(sfm_print *model);
const unsigned char *sfm_print_data_block(const sfm_print *model, size_t *length);
const sfm_header *sfm_print_header(const sfm_print *model);
int sfm_print_colour_model(const sfm_print *model);
// Chart values (percent, 0 no ink) of a record of the model's chart, one per channel: grid
// records, the black wedge of old files, primaries and wedges in file order; for grid records
// also each grid ink's step. 0, or -1 for a record the chart does not have.
int sfm_print_chart_values(int record, const sfm_print *model, double *percent, int *grid_steps);
// The same for grid records only.
int sfm_print_grid_values(const sfm_print *model, int record, double *percent);

// Gradation table: points (x, y) of the forward curve in the device range. Replaces the
// model's table; n = 0 removes it.
int sfm_print_load_grad_table(TLibrary *library, sfm_print *model, const char *process);
int sfm_print_set_grad_points(sfm_print *model, const double *x, const double *y, int n);
// Appends the linearisation and gradation tables the process names (patch tables of folder
// "cmn") to its model file, each unless the header records it already; the file is rewritten
// atomically and the header updated. 0 or -1.
int sfm_print_append_tables(TLibrary *library, sfm_header *header, const char *process);
// Rebuilds the patch table at path from the gradation table stored in the model file (and
// makes it the model's gradation table). 0, or -1 when the file holds none.
int sfm_print_read_grad_table(sfm_print *model, const char *path);

int sfm_print_set_device_range(sfm_print *model, double maximum, double minimum);
int sfm_print_set_black_amount(sfm_print *model, double black);
int sfm_print_set_inversion_method(sfm_print *model, int method);
int sfm_print_set_no_level_search(sfm_print *model, int on); // the previous value
int sfm_print_set_fixed_channel(sfm_print *model, int channel);
int sfm_print_set_fixed_channel_minimum(sfm_print *model, double minimum);
int sfm_print_set_skip_gradation(sfm_print *model, int skip); // the previous value
// The channel the inversion holds fixed (chosen on first need when set to -1); -1 on failure.
int sfm_print_fixed_channel(sfm_print *model);
// The destination side of the model's separation clusters (built on first need): the model's
// channels under their ink names. Null when the clusters cannot be built.
const s2s_sep_desc *sfm_print_cluster_channels(sfm_print *model);

int sfm_print_dev_to_xyz(sfm_print *model, const double *device, double *xyz);
// The same for count vectors of channel-count values (device) into count XYZ triples.
int sfm_print_dev_to_xyz_n(sfm_print *model, const double *device, double *xyz, long count);
int sfm_print_xyz_to_dev(sfm_print *model, const double *xyz, double *device, double *difference);
int sfm_print_in_gamut(sfm_print *model, const double *xyz);
// The model's white (XYZ of the reference record); 0 / -1.
int sfm_print_white(sfm_print *model, double *xyz);
