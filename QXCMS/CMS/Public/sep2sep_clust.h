// Separation-to-separation clusters: convert the values of a source separation (in practice
// XYZ) into the device values of a destination separation of up to four channels, one of
// which (the fixed channel, as a rule the black) is held at a requested value.
//
// The destination is sampled lazily: for each of 256 levels of the fixed channel a
// nearest-neighbour colour lookup holds the Lab colours of a regular grid over the other
// channels. A target is back-projected into the two levels around the requested fixed value,
// refined by rounding to 1/255 steps and, when neither level reaches it within a colour
// difference of 0.5, neighbouring levels are searched. Destinations of three or fewer channels
// have no fixed channel and are inverted by direct minimisation.
//
// A set is used by one thread at a time (lazy builds and the current fixed value are not
// guarded). Results: see each function; failures are reported through the central reporter.
#pragma once

#include <cstdint>

struct clg;

inline constexpr int32_t S2S_MAX_CHANNELS = 4;
inline constexpr int32_t S2S_LEVELS = 256;
inline constexpr int32_t S2S_FACES = 6;
// Grid points per channel accepted for the level lookups: g^(N-1) samples per level (at most
// about 36,000, under a megabyte), and a search visits a few dozen levels at most.
inline constexpr int32_t S2S_MIN_GRID = 2;
inline constexpr int32_t S2S_MAX_GRID = 33;

// Conversion of one side: (user data, channel values padded to four, XYZ out) -> 0 on success.
using s2s_convert_fn = int32_t (*)(void *user, const double *values, double *xyz);

struct s2s_sep_desc {
    int32_t n = 0;          // channel count, at most four
    char names[4][80] = {}; // "X", "Y", "Z" for an XYZ source; device channels by ink name or "s%2d"
    int32_t fixed = -1;     // fixed channel index
    s2s_convert_fn convert = nullptr;
    void *user = nullptr;
    double fixed_min = 0; // lower bound of the fixed channel in results
};

struct s2s_cl {
    s2s_sep_desc src;
    s2s_sep_desc dst;
    double src_white[3] = {};
    double dst_white[3] = {};
    int32_t fixed = -1;     // fixed destination channel, -1 below four channels
    int32_t obj_fixed = -1; // the fixed channel as the objective sees it
    double fixed_value = 0; // level value being worked on, in [0, 1]
    clg *levels[S2S_LEVELS] = {};
    clg *faces[S2S_FACES] = {};
    int32_t grid = 0;  // grid points per free channel of a level lookup
    int32_t grid2 = 0; // second grid value of the caller, kept only
    int32_t level_count = S2S_LEVELS;
    int32_t window = 255;     // search window in levels
    int32_t last_hit = -1;    // -1, a level, or 256 + face number
    int32_t search_mode = 1;  // 0 constant hue, 1 nearest, 2 constant lightness
    int32_t cluster_mode = 1; // 0: direct minimisation with the fixed channel held
    int32_t no_level_search = 0;
    int32_t rounding = 1;
    double target[3] = {}; // Lab target of the objective
};

// A new set over copies of both descriptors, or null (reported). g is the number of grid
// points per channel of a level lookup (S2S_MIN_GRID..S2S_MAX_GRID); g2 is kept and not used.
s2s_cl *s2s_cl_new(const s2s_sep_desc *src, const s2s_sep_desc *dst, int32_t g, int32_t g2);
void s2s_cl_free(s2s_cl *set);

int32_t s2s_set_search_mode(s2s_cl *set, int32_t mode);
int32_t s2s_set_cluster_mode(s2s_cl *set, int32_t mode);
int32_t s2s_set_no_level_search(s2s_cl *set, int32_t on);
int32_t s2s_set_fixed_minimum(s2s_cl *set, double minimum);
// Ignored unless the destination has more than three channels.
int32_t s2s_set_fixed_channel(s2s_cl *set, int32_t index);
int32_t s2s_set_source_white(s2s_cl *set, const double *xyz);
// Frees every level lookup (rebuilt on demand) and forgets the last hit.
int32_t s2s_set_destination_white(s2s_cl *set, const double *xyz);
int32_t s2s_set_rounding(s2s_cl *set, int32_t on);
int32_t s2s_set_search_window(s2s_cl *set, int32_t levels);
// A further table set of the caller: accepted and ignored; 0.
int32_t s2s_set_tables(s2s_cl *set, const void *tables);

// Device values (N of them, padded with zeros to four) of the source values with the fixed
// channel near x in [0, 1]. Result: the remaining colour difference (0 when reproduced), or
// -1 on failure.
double s2s_convert(s2s_cl *set, const double *source, double x, double *device);
// 1 when the source colour lies inside the destination's gamut, 0 outside (also when a lookup
// cannot be built).
int32_t s2s_in_gamut(s2s_cl *set, const double *source);
