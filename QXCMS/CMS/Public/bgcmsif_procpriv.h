// Process model handles of the model engine: a handle names a registered process, knows its
// inks and its medium white, and owns one model, the monitor model (kind "mon") or the
// printer model (kind "print"); every operation is dispatched to the model's kind.
//
// The handle takes the kind, inks and names of the process from the colour database's process
// factory, so set-up is given the database. Results: handles or null; conversions 1 / 0.
#pragma once

#include <cstddef>

#include "sfm_print.h"

class TLibrary;
struct TProcAttributes;
struct sfm_mon;

struct cmsp_proc {
    char name[256];
    int ink_count;
    int has_black;
    double white[3];
    double relative_white[3];
    const char *kind;
    void *model;
    char ink_books[4][256];
    char ink_names[4][256];
    int black_channel;
    sfm_print_info_t info;
    int model_kind; // 0 monitor, 1 printer
    int share_count;
};

// Inversion parameters the handle reads from the link's inversion record.
struct cmsp_inversion {
    int black_generation; // 0: no black in the separation
    double fixed_black;   // the wanted black when black generation is on
    int method;           // 0 constant hue, 1 closest, 2 constant lightness, 3/4 mixed
    int fixed_channel;    // -1: chosen by the model
    int no_level_search;
    double fixed_channel_minimum;
};

cmsp_proc *cmsp_init_proc(TLibrary *library, const char *name, const unsigned char *block, size_t length);
// Creates, registers and opens a printer process of the name made by sampling a source process
// through converter (device values of the source, 1.0 no ink, to XYZ) on a grid of steps per
// ink (colour model 3 below four inks, 2 with the extra channel from four on). The
// descriptor's attribute texts (its illuminant above all) go with the new list entry, which is
// stored in the writable process list. Null when the name is taken or sampling fails.
cmsp_proc *cmsp_init_proc_for(TLibrary *library, const char *name, int ink_count, const char *const *ink_books,
                              const char *const *ink_names, int has_black, int steps, const TProcAttributes *descriptor,
                              void *source, sfm_converter converter);
cmsp_proc *cmsp_copy(const cmsp_proc *handle);
cmsp_proc *cmsp_free(cmsp_proc *handle);
int cmsp_dev_to_xyz(cmsp_proc *handle, const double *device, double *xyz);
int cmsp_dev_to_lab(cmsp_proc *handle, const double *device, double *lab);
int cmsp_xyz_to_dev(cmsp_proc *handle, const cmsp_inversion *parameters, const double *xyz, double *device,
                    double *difference);
int cmsp_xyz_to_dev_plain(cmsp_proc *handle, const double *xyz, double *device, double *difference);
int cmsp_in_gamut(cmsp_proc *handle, const cmsp_inversion *parameters, const double *xyz);
const unsigned char *cmsp_get_data_block(const cmsp_proc *handle, size_t *length);
int cmsp_grid_steps(cmsp_proc *handle);
int cmsp_record_count(const cmsp_proc *handle);
int cmsp_describe(const cmsp_proc *handle, char *kind, int *has_black, int *ink_count, const char *(*books)[4],
                  const char *(*names)[4], size_t capacity);
const sfm_print_info_t *cmsp_model_info(cmsp_proc *handle);
int cmsp_remove_file(TLibrary *library, const char *file, const char *folder, const char *extension, int encode);
int cmsp_set_skip_gradation(cmsp_proc *handle, int flag);
