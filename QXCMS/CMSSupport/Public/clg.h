// Nearest-neighbour colour lookup: inverts a sampled device model. Samples (up to four
// device values with their Lab colour, snapped to a Lab grid) are kept sorted by L and a
// bin; a lookup finds the nearest sample in each of the eight octants around the target,
// picks the best segment, triangle or tetrahedron of them and blends the device values
// with the target's barycentric weights. Results: 0, or -1 on failure.
//
// A lookup is not safe for concurrent use (a search may rebuild its index), and the plane
// lookups share one process-wide matrix.
#pragma once

#include <cstdint>
#include <vector>

struct clg_sample {
    float dev[4];
    uint16_t L, a, b; // bins
};

struct clg_index_entry {
    int32_t bin;
    int32_t position; // first sample of the block
};

struct clg {
    int16_t ndev = 0;
    int16_t nL = 0, na = 0, nb = 0;
    float Lmax = 0, Lmin = 0, amax = 0, amin = 0, bmax = 0, bmin = 0;       // grid box
    float rLmax = 0, rLmin = 0, ramax = 0, ramin = 0, rbmax = 0, rbmin = 0; // sample range
    float Lstep = 0, astep = 0, bstep = 0;
    float tolerance = 0;
    std::vector<clg_sample> samples;    // sorted by (L bin, a bin)
    std::vector<clg_index_entry> index; // one entry per L bin present
    int index_valid = 0;
};

struct clg_neighbours {
    double best[8];
    int count[8];
    double pos[8][3];
    double dev[8][4];
};

clg *clg_new(int ndev, double Lmin, double Lmax, double Lstep, double amin, double amax, double astep, double bmin,
             double bmax, double bstep);
clg *clg_free(clg *c);
// Clamps lab into the grid box in place and inserts the sample; always 0.
int clg_add_sample(clg *c, const double *dev, double *lab);
// Bins the Lab value (already in the grid box) and inserts the sample in front of those with
// the same (L bin, a bin); clears the index flag. 0, or -1 when the sample cannot be stored.
int clg_insert(clg *c, const double *dev, const double *lab);
// Rebuilds the L index when it is not valid: one entry {L bin, first position} per L bin
// present. 0, or -1 when the index cannot be made.
int clg_build_index(clg *c);
int clg_lookup_nearest(clg *c, const double *lab, double *dev, double *gamut_distance);
int clg_lookup(clg *c, const double *lab, double *dev, double *gamut_distance);
int clg_lookup_in_plane(clg *c, const double *lab, const double plane[4], double *dev, double *gamut_distance);
int clg_in_gamut(clg *c, const double *lab);
int clg_in_range(const clg *c, const double *lab);
// The separation clusters' names: a point of the lookup (device coordinates and Lab, clamped
// to the lookup's ranges), and whether a Lab value lies within the lookup's bounds and inside
// the gamut of its points.
inline int clg_add_point(clg *c, const double *dev, double *lab) { return clg_add_sample(c, dev, lab); }
inline int clg_contains(clg *c, const double *lab) { return clg_in_gamut(c, lab); }
int clg_search_axes(clg *c, const double *target, clg_neighbours *nb, int mode);
int clg_search_frame(clg *c, const double *target, clg_neighbours *nb, int mode, const double frame[3][3]);
int clg_local_frame(const double normal[3], const double *target, double frame[3][3]);
int clg_blend_simplex(clg *c, const double *target, const double *plane, int plane_flag, double *dev,
                      const clg_neighbours *nb, double *score, double *gamut_distance, double *position);
int clg_blend_simplex_nearest(clg *c, const double *target, double *dev, const clg_neighbours *nb, double *score,
                              double *gamut_distance, double *position);
int octant_bits(int number, int *digits, int count, int base);
