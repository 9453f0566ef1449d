// Link conversions: the record through which a stored table link converts colour. It owns one
// link representation (loaded from the link's ".pl" file, or built by sampling a process link)
// and the 1-D curves around it: an optional range curve per side for byte ranges other than the
// full 0..255, and a normalised input curve per source channel.
//
// Results: a conversion or null; operations 1 for success and 0 for failure. Every failure is
// reported once through reuse_error.
#pragma once

#include <cstdint>

#include "tproclinkrep.h"

class TLibrary;
class TProcLink;
struct LIN_INTERP;

struct cmsif_conv {
    char folder[256];
    char link_name[256];
    char src_name[256];
    char dst_name[256];
    char link_dir[256];
    char file_name[256];
    int src_inks;
    int dst_inks;
    TProcLinkRep *rep;
    LIN_INTERP *in_curves[4];
    int state; // 1 usable; 2 set up for a byte range above 255 (no range curves)
    double in_range[2], out_range[2];
    double std_in[2], std_out[2];
    LIN_INTERP *in_range_curve;
    LIN_INTERP *out_range_curve;
};

// One side of a link being built.
struct cmsif_proc_desc {
    int kind; // 0 monitor, 1 printer, 5 Lab, 2 any other
    int nr_inks;
    char name[256];
    char inks[4][256];
    char books[4][256];
    int has_black;
};

// Loads the ".pl" file of the stored link `link_name` in `folder`, in the byte ranges asked for
// (first: code of no ink, second: code of full ink, each at most 255) and with the channel maps
// (entry i: the signal of slot i; entries past a side's ink count become 255).
// Path of the link-table file of a stored link in the product folder of either tree: the link's
// safe file name in lower case (as saved), else its trimmed lower-case name. 1 found, 0 none (not reported).
int cmsif_find_link_table(TLibrary *library, const char *folder, const char *link_name, char *path, int32_t size);
cmsif_conv *cmsif_init_conv(TLibrary *library, const char *folder, const char *link_name, double in_first,
                            double in_second, double out_first, double out_second, const uint8_t *src_map,
                            const uint8_t *dst_map);
// The loading part of cmsif_init_conv, from the link-table file's folder and name and the two
// processes already known.
cmsif_conv *cmsif_open_conv(const char *link_dir, const char *file_name, const char *folder, const char *link_name,
                            const char *src_name, const char *dst_name, int src_inks, int dst_inks, double in_first,
                            double in_second, double out_first, double out_second, const uint8_t *src_map,
                            const uint8_t *dst_map);
// Builds a new representation by sampling the process link's conversion over a grid.
// grid_points 0 = the format's default; gamut: build a gamut table; the conversion callback,
// progress data and progress callback go to the build (the build argument is kept for the
// callers and not used).
cmsif_conv *cmsif_init_conv_for(TLibrary *library, const cmsif_proc_desc *src, const cmsif_proc_desc *dst,
                                double in_first, double in_second, double out_first, double out_second, int black_mode,
                                const uint8_t *src_map, const uint8_t *dst_map, TProcLink *link, int format,
                                int grid_points, int gamut, int clean, TProcLinkRep::ConvertFn convert, void *build_arg,
                                void *progress_data, TProcLinkRep::ProgressFn progress);
cmsif_conv *cmsif_conv_free(cmsif_conv *conv);

int cmsif_conv_set_input_curves(cmsif_conv *conv, const double *values);
int cmsif_conv_set_output_curves(cmsif_conv *conv, const double *values);
int cmsif_conv_get_input_curves(cmsif_conv *conv, double *out);
// Signal count, second names and names of one side (pointers into the representation).
int cmsif_conv_input_definition(cmsif_conv *conv, int *count, const char **second_names, const char **names);
int cmsif_conv_output_definition(cmsif_conv *conv, int *count, const char **second_names, const char **names);
int cmsif_conv_convert(cmsif_conv *conv, const uint8_t *const *in, long count, uint8_t *const *out, int in_step,
                       int out_step);
int cmsif_conv_convert_interleaved(cmsif_conv *conv, const uint8_t *in, long count, uint8_t *out, int in_step,
                                   int out_step);
TProcLinkRep *cmsif_conv_representation(cmsif_conv *conv);
// Saves the representation as "<safe link name>.pl" in the folder of the writable tree.
int cmsif_conv_save(TLibrary *library, cmsif_conv *conv, const char *folder, const char *link_name,
                    const char *src_name, const char *dst_name);
