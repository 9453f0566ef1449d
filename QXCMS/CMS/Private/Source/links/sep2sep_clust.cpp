// Separation-to-separation clusters: level lookups over the fixed channel, back-projection,
// rounding and level search, direct minimisation for destinations without a fixed channel.
#include "sep2sep_clust.h"

#include "clg.h"
#include "condirmin.h"
#include "tcms_colour.h"

#include <reuse/reuse_error.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/sep2sep_clust";
// Squared colour difference of a match (a difference of 0.5).
constexpr double kMatch = 0.25;

// Lab ranges of every lookup.
constexpr double kLmin = 0, kLmax = 100, kAmin = -500, kAmax = 500, kBmin = -200, kBmax = 200;
// The cell is used for all three Lab axes; the faces get a coarser one than the levels.
constexpr double kLevelCell = 0.25, kFaceCell = 0.5;

clg *new_lookup(int ndev, double cell)
{
    return clg_new(ndev, kLmin, kLmax, cell, kAmin, kAmax, cell, kBmin, kBmax, cell);
}

double sq_diff(const double *a, const double *b)
{
    const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// Destination values (padded to four) to Lab against the destination white.
int dst_lab(const s2s_cl *s, const double *dev, double *lab)
{
    // The conversion is handed four values whatever the channel count, with the unused ones at 0.
    double v[4] = {0, 0, 0, 0}, xyz[3];
    for (int i = 0; i < s->dst.n; ++i)
        v[i] = dev[i];
    if (s->dst.convert(s->dst.user, v, xyz) != 0)
        return -1;
    return sfm_xyz_to_lab(s->dst_white, xyz, lab) == 0 ? 0 : -1;
}

int src_lab(const s2s_cl *s, const double *src, double *lab)
{
    double v[4] = {0, 0, 0, 0}, xyz[3];
    for (int i = 0; i < s->src.n; ++i)
        v[i] = src[i];
    if (s->src.convert(s->src.user, v, xyz) != 0)
        return -1;
    return sfm_xyz_to_lab(s->src_white, xyz, lab) == 0 ? 0 : -1;
}

bool valid_desc(const s2s_sep_desc *d) { return d && d->n >= 1 && d->n <= S2S_MAX_CHANNELS && d->convert; }

// Builds the lookup of level k (the fixed channel at k / 255). 1 done, 0 failed.
int make_clg(s2s_cl *s, int k)
{
    // fixed_value is shared state of the cluster. Building a lookup overwrites it, so a caller
    // that still needs the old value has to restore it, as s2s_in_gamut does.
    s->fixed_value = k / 255.0;
    const int n = s->dst.n, nfree = n - 1;
    clg *c = new_lookup(nfree, kLevelCell);
    if (!c) {
        reuse_error("make_clg: unable to create cluster", kSource, __LINE__);
        return 0;
    }
    // The division needs a grid above 1. s2s_cl_new checks the grid against its limits only for
    // destinations with more than three channels, the ones that get lookups.
    const double step = 1.0 / (s->grid - 1);
    // One counter for each free channel, giving grid to the power nfree samples: 17 grid points
    // and 3 free channels make 4913 conversions for a single level.
    std::vector<int> idx(size_t(nfree), 0);
    for (;;) {
        double dev[4] = {0, 0, 0, 0}, coords[4] = {0, 0, 0, 0}, lab[3];
        for (int j = 0, q = 0; j < n; ++j) {
            if (j == s->fixed) {
                dev[j] = s->fixed_value;
                continue;
            }
            // The minimum catches a last grid point that rounding would push slightly above 1.
            coords[q] = std::min(1.0, idx[size_t(q)] * step);
            dev[j] = coords[q];
            ++q;
        }
        if (dst_lab(s, dev, lab) != 0 || clg_add_point(c, coords, lab) != 0)
            reuse_error("make_clg: add point failed", kSource, __LINE__);
        // Odometer over the free channels, first channel fastest.
        int q = 0;
        for (; q < nfree; ++q) {
            if (++idx[size_t(q)] < s->grid)
                break;
            idx[size_t(q)] = 0;
        }
        if (q == nfree)
            break;
    }
    s->levels[k] = c;
    return 1;
}

// Builds face lookup j: one channel pinned to 0 (j < 3) or 1 (j >= 3) while the fixed channel
// takes that coordinate. 1 done, -1 failed.
int s2s_make_clg_bound(s2s_cl *s, int j)
{
    const int n = s->dst.n, nfree = n - 1;
    clg *c = new_lookup(nfree, kFaceCell);
    if (!c) {
        reuse_error("s2s_make_clg_bound: unable to create cluster", kSource, __LINE__);
        return -1;
    }
    // The face number holds both the pinned coordinate and its value: j = 4 gives p = 1 and v = 1.
    // With four channels and channel 3 fixed, channel 0 then takes coordinate 0, channel 3 takes
    // coordinate 1, channel 1 is pinned to 1 and channel 2 takes coordinate 2.
    const int p = j % 3;
    const double v = j < 3 ? 0.0 : 1.0;
    constexpr int kSteps = 32;
    std::vector<int> idx(size_t(std::max(nfree - 1, 0)), 0);
    for (;;) {
        double coords[4] = {0, 0, 0, 0};
        for (int q = 0; q < nfree - 1; ++q)
            coords[q] = idx[size_t(q)] / double(kSteps - 1);
        coords[nfree - 1] = 1.0;
        double dev[4] = {0, 0, 0, 0};
        // Channels take the coordinates in order; at the p-th coordinate the fixed channel takes
        // it and the channel being filled is pinned.
        for (int ch = 0, q = 0; ch < n; ++ch) {
            if (ch == s->fixed)
                continue;
            if (q == p) {
                dev[s->fixed] = coords[q++];
                dev[ch] = v;
                continue;
            }
            dev[ch] = coords[q++];
        }
        double lab[3];
        if (dst_lab(s, dev, lab) != 0 || clg_add_point(c, coords, lab) != 0)
            reuse_error("make_clg: add point failed", kSource, __LINE__);
        int q = 0;
        for (; q < nfree - 1; ++q) {
            if (++idx[size_t(q)] < kSteps)
                break;
            idx[size_t(q)] = 0;
        }
        if (q == nfree - 1)
            break;
    }
    s->faces[j] = c;
    return 1;
}

// Back-projects the Lab target into level k. 1 done (device values and the distance outside
// the level's colours), 0 failed.
int s2s_clust_backp(s2s_cl *s, int k, const double *lab, double *dev, double *dist)
{
    s->fixed_value = k / 255.0;
    // A level is sampled on first use and kept until the fixed channel or the destination white
    // changes, so the first colour that reaches a level pays for it.
    if (!s->levels[k] && !make_clg(s, k))
        return 0;
    s->fixed_value = k / 255.0;
    double free_dev[4] = {0, 0, 0, 0}, signed_dist = 0;
    int r;
    switch (s->search_mode) {
    case 0: {
        // The plane contains the lightness axis and the target, so the search keeps the hue. For
        // Lab (50, 10, 20) it is {0, -20, 10, 0}, and -20 * 10 + 10 * 20 = 0. A target with a = b
        // = 0 has no hue and would give a zero normal, so the plane a = 0 is used instead.
        double plane[4] = {0, -lab[2], lab[1], 0};
        if (lab[1] == 0 && lab[2] == 0)
            plane[1] = 0.01;
        r = clg_lookup_in_plane(s->levels[k], lab, plane, free_dev, &signed_dist);
        break;
    }
    case 2: {
        // The plane of constant lightness through the target: L - lab[0] = 0.
        const double plane[4] = {1, 0, 0, -lab[0]};
        r = clg_lookup_in_plane(s->levels[k], lab, plane, free_dev, &signed_dist);
        break;
    }
    default:
        r = clg_lookup_nearest(s->levels[k], lab, free_dev, &signed_dist);
        break;
    }
    if (r != 0) {
        reuse_error("s2s_clust_backp: backproj failed", kSource, __LINE__);
        return 0;
    }
    *dist = signed_dist <= 0 ? -signed_dist : 0;
    // The lookup knows only the free channels, so the fixed one is put back at its place. With
    // channel 1 fixed and k = 51, free values a, b, c become a, 0.2, b, c.
    for (int j = 0, q = 0; j < s->dst.n; ++j)
        dev[j] = j == s->fixed ? k / 255.0 : free_dev[q++];
    for (int j = s->dst.n; j < 4; ++j)
        dev[j] = 0;
    return 1;
}

// Tries the roundings of every channel to 1/255 steps and keeps the one nearest the target.
void s2s_round_search(s2s_cl *s, const double *target, const double *in, double *out, double *best)
{
    const int n = s->dst.n;
    double lab[3];
    // Without rounding the values pass through unchanged and only their squared difference is
    // computed; 10000 marks a colour that could not be converted.
    if (!s->rounding) {
        std::memcpy(out, in, sizeof(double) * 4);
        *best = dst_lab(s, in, lab) == 0 ? sq_diff(lab, target) : 10000;
        return;
    }
    *best = 10000;
    std::memcpy(out, in, sizeof(double) * 4);
    double lo[4], hi[4];
    for (int j = 0; j < n; ++j) {
        const double v = std::clamp(in[j], 0.0, 1.0);
        // The small offset keeps a value that already lies on a step there, although v * 255 may
        // come out just beside the whole number. Both bounds are then equal, which holds the fixed
        // channel at its level. A value of 0.5 gives 127.5 and so the bounds 127 and 128.
        lo[j] = std::floor(v * 255 + 1e-9) / 255;
        hi[j] = std::min(1.0, std::ceil(v * 255 - 1e-9) / 255);
    }
    // Bit j of combo picks the upper or lower bound of channel j, so four channels give at most 16
    // conversions.
    for (unsigned combo = 0; combo < (1u << n); ++combo) {
        double d[4] = {0, 0, 0, 0};
        for (int j = 0; j < n; ++j)
            d[j] = (combo >> j) & 1 ? hi[j] : lo[j];
        if (dst_lab(s, d, lab) != 0)
            continue;
        const double v = sq_diff(lab, target);
        if (v < *best) {
            *best = v;
            std::memcpy(out, d, sizeof d);
        }
        // The first rounding below the match threshold ends the search, so a later one could still
        // be closer.
        if (v < kMatch)
            break;
    }
}

// Back-projection into level k followed by the rounding search. 1 done, 0 failed.
int backp_round(s2s_cl *s, int k, const double *target, double *dev, double *dist, double *value)
{
    double raw[4];
    if (!s2s_clust_backp(s, k, target, raw, dist))
        return 0;
    s2s_round_search(s, target, raw, dev, value);
    return 1;
}

// One evaluated level with the signed step that led to it and its squared difference. Levels whose
// projection failed are not recorded.
struct Visit {
    int level;
    int step;
    double value;
};

// Searches the levels from a (whose result is given) in one direction within the window.
void s2s_level_search(s2s_cl *s, const double *target, int a, const double *dev_a, double value_a, int dir,
                      bool extended, double *dev_out, double *dist_out, double *best_out)
{
    // The window is counted from the starting level and cut at the ends of the level range.
    const int lo = std::max(a - s->window, 0), hi = std::min(a + s->window, S2S_LEVELS - 1);
    const int start = a;
    int e = dir;
    // The output starts with the result of the starting level, so the caller has valid device
    // values even when no visited level is better.
    std::memcpy(dev_out, dev_a, sizeof(double) * 4);
    double best = value_a;
    *dist_out = value_a;
    std::vector<Visit> visits;
    int best_visit = -1;
    bool last = false;
    for (;;) {
        // The extended search doubles its step before moving until it reaches 8. Going up from
        // level 100 it visits 102, 106, 114, 122 and so on; the plain search moves by 1 and stops
        // after three levels.
        if (extended && std::abs(e) < 8)
            e *= 2;
        a += e;
        if (a < lo || a > hi) {
            if (!extended)
                break;
            // The edge of the window is still tried once, and the last flag then ends the loop.
            a = std::clamp(a, lo, hi);
            last = true;
        }
        if (!extended && std::abs(a - start) > 3)
            break;
        double dev[4], dist = 0, v = 10000;
        if (backp_round(s, a, target, dev, &dist, &v)) {
            visits.push_back({a, e, v});
            if (v < best) {
                best = v;
                std::memcpy(dev_out, dev, sizeof dev);
                *dist_out = dist;
                best_visit = int(visits.size()) - 1;
            }
        }
        if ((extended && v < kMatch) || last)
            break;
    }
    *best_out = best;
    if (best_visit < 0)
        return;
    const Visit &bv = visits[size_t(best_visit)];
    if (best < kMatch && std::abs(bv.step) > 2) {
        // A match after a long step: bisect back towards the start for the nearest matching level.
        const int sgn = bv.step > 0 ? 1 : -1;
        // Example going down from 200: the levels 198 and 194 fail and 186 matches with step -8.
        // The bisection tries 190, then 192 if that matched or 188 if not, and finally a direct
        // neighbour of that level. Each match found replaces the one before it.
        int h = std::abs(bv.step) / 2;
        int pos = bv.level - sgn * h;
        for (;;) {
            pos = std::clamp(pos, lo, hi);
            double dev[4], dist = 0, v = 10000;
            if (backp_round(s, pos, target, dev, &dist, &v) && v < kMatch) {
                std::memcpy(dev_out, dev, sizeof dev);
                *dist_out = dist;
                *best_out = v;
            }
            if (h < 2)
                break;
            h /= 2;
            pos += (v > kMatch ? sgn : -sgn) * h;
        }
        return;
    }
    if (std::abs(bv.level - start) > 3 && bv.level > lo && bv.level < hi) {
        // Fit a parabola through the best level and its visited neighbours and try its vertex.
        const int v0 = std::max(lo, bv.level - 8), u0 = std::min(hi, bv.level + 8);
        const double yb = best_visit > 0 ? visits[size_t(best_visit) - 1].value : 0;
        const double ya = size_t(best_visit) + 1 < visits.size() ? visits[size_t(best_visit) + 1].value : value_a;
        const double x1 = v0, x2 = u0, x3 = bv.level, y1 = yb, y2 = ya, y3 = best;
        const double denom = (x1 - x2) * (x1 - x3) * (x2 - x3);
        if (denom == 0)
            return;
        const double A = (x3 * (y2 - y1) + x2 * (y1 - y3) + x1 * (y3 - y2)) / denom;
        const double B = (x3 * x3 * (y1 - y2) + x2 * x2 * (y3 - y1) + x1 * x1 * (y2 - y3)) / denom;
        if (!(A > 0))
            return; // no minimum
        // The vertex is rounded because lookups exist for whole levels only. It is dropped when it
        // falls outside the fitted span, and its result counts only when it beats the best so far.
        const double vx = std::round(-B / (2 * A));
        if (!(vx >= v0 && vx <= u0))
            return;
        double dev[4], dist = 0, v = 10000;
        if (backp_round(s, int(vx), target, dev, &dist, &v) && v < *best_out) {
            std::memcpy(dev_out, dev, sizeof dev);
            *dist_out = dist;
            *best_out = v;
        }
    }
}

// The value to be minimised: the colour difference to s->target plus a penalty for leaving the
// range 0 to 1. s->target, s->obj_fixed and, with a fixed channel, s->fixed_value must be set
// before the minimiser runs.
double s2s_objective(void *context, void *, const double *p)
{
    auto *s = static_cast<s2s_cl *>(context);
    double dev[4] = {0, 0, 0, 0}, penalty = 0;
    for (int j = 0, q = 0; j < s->dst.n; ++j) {
        if (j == s->obj_fixed) {
            dev[j] = s->fixed_value;
            continue;
        }
        double v = p[q++];
        if (v < 0) {
            // The colour is computed from the clamped value, which alone would leave the minimiser
            // on a flat surface outside the range. The penalty grows from 0 at the border and
            // leads it back: v = -0.1 costs about 10.5, as does 1.1.
            penalty += (std::exp(-v) - 1) * 100;
            v = 0;
        } else if (v > 1) {
            penalty += (std::exp(v - 1) - 1) * 100;
            v = 1;
        }
        dev[j] = v;
    }
    double lab[3];
    // A failed conversion returns a huge value in place of an error, so the minimiser turns away
    // from that point.
    if (dst_lab(s, dev, lab) != 0)
        return 1e30;
    return std::sqrt(sq_diff(lab, s->target)) + penalty;
}

// Minimises the difference over the free channels from all ones; the fixed channel (obj_fixed)
// stays at the current fixed value.
void minimise(s2s_cl *s, double *dev)
{
    const int n = s->dst.n;
    double p[4] = {1, 1, 1, 1};
    const int nfree = n - (s->obj_fixed >= 0 ? 1 : 0);
    unsigned iterations = 0;
    double value = 0;
    if (nfree > 0)
        condirmin(p, nfree, 1e-4, &iterations, &value, s2s_objective, s, nullptr);
    // The result may still lie slightly outside 0 to 1, because the objective only penalises that;
    // s2s_convert clamps it afterwards.
    for (int j = 0, q = 0; j < n; ++j)
        dev[j] = j == s->obj_fixed ? s->fixed_value : p[q++];
}

// Switches the error mode to printing for the lifetime of the object and puts the previous mode
// back on every return. Nested use, as when s2s_in_gamut calls s2s_convert, unwinds in the right
// order.
struct ErrorModeScope {
    int previous;
    ErrorModeScope() : previous(reuse_set_error_mode(REUSE_ERRMODE_PRINT)) {}
    ~ErrorModeScope() { reuse_set_error_mode(previous); }
};
} // namespace

s2s_cl *s2s_cl_new(const s2s_sep_desc *src, const s2s_sep_desc *dst, int32_t g, int32_t g2)
{
    if (!valid_desc(src) || !valid_desc(dst) || (dst->n > 3 && (dst->fixed < 0 || dst->fixed >= dst->n))) {
        reuse_error("s2s_cl_new: invalid separation descriptor", kSource, __LINE__);
        return nullptr;
    }
    if (dst->n > 3 && (g < S2S_MIN_GRID || g > S2S_MAX_GRID)) {
        reuse_errorf(kSource, __LINE__, "s2s_cl_new: %d grid points per channel (allowed %d to %d)", g, S2S_MIN_GRID,
                     S2S_MAX_GRID);
        return nullptr;
    }
    auto *s = new (std::nothrow) s2s_cl;
    if (!s) {
        reuse_error("s2s_cl_new: malloc self failed", kSource, __LINE__);
        return nullptr;
    }
    // The descriptors are copied, but the data behind their user pointers is not, so it has to
    // outlive the cluster.
    s->src = *src;
    s->dst = *dst;
    // The white of each separation is its colour with all channels at 1. Both Lab conversions
    // refer to it until a setter replaces it.
    const double ones[4] = {1, 1, 1, 1};
    if (src->convert(src->user, ones, s->src_white) != 0 || dst->convert(dst->user, ones, s->dst_white) != 0) {
        reuse_error("s2s_cl_new: white of a separation cannot be computed", kSource, __LINE__);
        delete s;
        return nullptr;
    }
    // A destination with fewer than four channels has no fixed channel. The -1 makes s2s_convert
    // minimise directly and keeps it away from the lookups.
    s->fixed = s->obj_fixed = dst->n < 4 ? -1 : dst->fixed;
    // A minimum given in the descriptor is not taken over; it has to be set with
    // s2s_set_fixed_minimum.
    s->dst.fixed_min = 0;
    s->grid = g;
    s->grid2 = g2;
    return s;
}

void s2s_cl_free(s2s_cl *s)
{
    if (!s)
        return;
    for (clg *&c : s->levels)
        c = clg_free(c);
    for (clg *&c : s->faces)
        c = clg_free(c);
    delete s;
}

// Mode 0 keeps the hue, 1 takes the nearest colour and 2 keeps the lightness. The mode is applied
// at lookup time, so existing lookups stay usable.
int32_t s2s_set_search_mode(s2s_cl *s, int32_t mode)
{
    if (!s || mode < 0 || mode > 2)
        return -1;
    s->search_mode = mode;
    return 0;
}

// Mode 1 searches the level lookups; mode 0 minimises with the fixed channel held at the requested
// value. Without a fixed channel the setting has no effect.
int32_t s2s_set_cluster_mode(s2s_cl *s, int32_t mode)
{
    if (!s || (mode != 0 && mode != 1))
        return -1;
    s->cluster_mode = mode;
    return 0;
}

int32_t s2s_set_no_level_search(s2s_cl *s, int32_t on)
{
    if (!s)
        return -1;
    s->no_level_search = on ? 1 : 0;
    return 0;
}

int32_t s2s_set_fixed_minimum(s2s_cl *s, double minimum)
{
    // A NaN is refused here because clamping would let it through.
    if (!s || !std::isfinite(minimum))
        return -1;
    s->dst.fixed_min = std::clamp(minimum, 0.0, 1.0);
    return 0;
}

int32_t s2s_set_fixed_channel(s2s_cl *s, int32_t index)
{
    if (!s)
        return -1;
    // Reported as success although nothing changes, since such a destination has no fixed channel.
    if (s->dst.n <= 3)
        return 0;
    if (index < 0 || index >= s->dst.n)
        return -1;
    if (index != s->fixed) {
        // The level lookups are sampled around the fixed channel: they change with it.
        for (clg *&c : s->levels)
            c = clg_free(c);
        for (clg *&c : s->faces)
            c = clg_free(c);
        s->last_hit = -1;
    }
    s->fixed = s->obj_fixed = s->dst.fixed = index;
    return 0;
}

int32_t s2s_set_source_white(s2s_cl *s, const double *xyz)
{
    if (!s || !xyz)
        return -1;
    // No lookup has to go: they hold Lab values of the destination only, and the source white is
    // used afresh for each colour.
    std::memcpy(s->src_white, xyz, sizeof s->src_white);
    return 0;
}

int32_t s2s_set_destination_white(s2s_cl *s, const double *xyz)
{
    if (!s || !xyz)
        return -1;
    std::memcpy(s->dst_white, xyz, sizeof s->dst_white);
    for (clg *&c : s->levels)
        c = clg_free(c);
    // The face lookups hold Lab against the old white as well.
    for (clg *&c : s->faces)
        c = clg_free(c);
    s->last_hit = -1;
    return 0;
}

int32_t s2s_set_rounding(s2s_cl *s, int32_t on)
{
    if (!s)
        return -1;
    s->rounding = on ? 1 : 0;
    return 0;
}

int32_t s2s_set_search_window(s2s_cl *s, int32_t levels)
{
    if (!s)
        return -1;
    s->window = std::clamp(levels, 0, S2S_LEVELS - 1);
    return 0;
}

int32_t s2s_set_tables(s2s_cl *, const void *) { return 0; }

// Writes four device values and returns a colour difference: 0 for a colour that counts as
// reached, a positive value otherwise, -1 on failure. x is the wanted value of the fixed channel.
// The call changes the working state of the cluster and may build lookups, so threads must not
// share one cluster without a lock.
double s2s_convert(s2s_cl *s, const double *source, double x, double *device)
{
    if (!s || !source || !device)
        return -1;
    ErrorModeScope mode;
    double target[3];
    if (src_lab(s, source, target) != 0) {
        reuse_error("s2s_convert: source colour cannot be converted", kSource, __LINE__);
        return -1;
    }
    std::memcpy(s->target, target, sizeof target);
    if (!std::isfinite(x))
        x = 1;
    x = std::clamp(x, 0.0, 1.0);
    const int n = s->dst.n;
    double dev[4] = {0, 0, 0, 0};
    double dist = 1e30; // distance of the chosen back-projection; large after a minimisation
    if (s->fixed < 0) {
        s->obj_fixed = -1;
        minimise(s, dev);
    } else if (s->cluster_mode) {
        // The two levels that enclose x: 0.5 gives 127 and 128. The limit of 254 makes x = 1 use
        // 254 and 255, so f stays a valid level.
        const int e = std::min(int(std::floor(255 * x)), 254), f = e + 1;
        double dg[4], dh[4] = {0, 0, 0, 0}, distg = 0, disth = 0, G = 10000, H = 10000;
        if (!backp_round(s, f, target, dg, &distg, &G))
            return -1;
        bool done = false;
        // A match at the top level is taken at once. The fixed channel is then 1, so the minimum
        // cannot ask for more.
        if (f == 255 && G < kMatch) {
            std::memcpy(dev, dg, sizeof dev);
            dist = distg;
            done = true;
        }
        if (!done) {
            if (!backp_round(s, e, target, dh, &disth, &H))
                return -1;
            auto take_smaller = [&] {
                if (G <= H) {
                    std::memcpy(dev, dg, sizeof dev);
                    dist = distg;
                } else {
                    std::memcpy(dev, dh, sizeof dev);
                    dist = disth;
                }
            };
            // G and H are squared differences, and below kMatch counts as a match. With the level
            // search switched off the better of the two levels is taken even if neither matches.
            if ((G < kMatch && H < kMatch) || s->no_level_search) {
                take_smaller();
            } else if (G < kMatch || H < kMatch) {
                take_smaller(); // the one below the match threshold is the smaller
            } else {
                // The first pass looks at most three levels away on each side, the second strides
                // through the whole window. The second runs only when the first found no match,
                // since new levels cost lookups.
                for (int pass = 0; pass < 2; ++pass) {
                    const bool ext = pass == 1;
                    auto down = [&] {
                        double d[4], di = 0, v = H;
                        s2s_level_search(s, target, e, dh, H, -1, ext, d, &di, &v);
                        if (v < H) {
                            std::memcpy(dh, d, sizeof d);
                            disth = di;
                            H = v;
                        }
                    };
                    auto up = [&] {
                        double d[4], di = 0, v = G;
                        s2s_level_search(s, target, f, dg, G, +1, ext, d, &di, &v);
                        if (v < G) {
                            std::memcpy(dg, d, sizeof d);
                            distg = di;
                            G = v;
                        }
                    };
                    // The side with the smaller difference goes first, and the other is tried only
                    // if that one finds no match.
                    if (G >= H) {
                        down();
                        if (H >= kMatch)
                            up();
                    } else {
                        up();
                        if (G >= kMatch)
                            down();
                    }
                    if (G < kMatch || H < kMatch)
                        break;
                }
                take_smaller();
            }
            if (!s->no_level_search && s->dst.fixed_min > dev[s->fixed]) {
                // Re-project at the levels around the fixed minimum and interpolate.
                const double m = s->dst.fixed_min;
                // Example: a minimum of 0.3 gives 76.5, so o = 76 and w = 0.5. Mixing levels 76
                // and 77 in halves puts the fixed channel exactly at 0.3, while the other channels
                // follow the same mix.
                const int o = std::min(int(std::floor(255 * m)), 254);
                double d0[4], d1[4], di0 = 0, di1 = 0;
                if (!s2s_clust_backp(s, o, target, d0, &di0) || !s2s_clust_backp(s, o + 1, target, d1, &di1))
                    return -1;
                const double w = std::clamp((m - o / 255.0) * 255, 0.0, 1.0);
                for (int j = 0; j < n; ++j)
                    dev[j] = (1 - w) * d0[j] + w * d1[j];
                dist = std::max(di0, di1);
            }
        }
    } else {
        s->fixed_value = x;
        s->obj_fixed = s->fixed;
        minimise(s, dev);
    }
    // A value that is not finite becomes 1 before the clamp, which would pass a NaN on.
    for (int j = 0; j < n; ++j)
        dev[j] = std::clamp(std::isfinite(dev[j]) ? dev[j] : 1.0, 0.0, 1.0);
    // Applied on all routes with a fixed channel, so the minimum also holds after a minimisation
    // or with the level search switched off. The difference below is computed after this step and
    // includes its effect.
    if (s->fixed >= 0)
        dev[s->fixed] = std::max(dev[s->fixed], s->dst.fixed_min);
    for (int j = 0; j < 4; ++j)
        device[j] = j < n ? dev[j] : 0;
    double lab[3];
    if (dst_lab(s, dev, lab) != 0)
        return -1;
    // The lookups measure their distance from the target clamped into their colour range, so a
    // colour far outside can look reached: the reproduced colour decides as well.
    const double reached = std::sqrt(sq_diff(lab, target));
    // With dist 0.1, a difference of 0.3 is returned as 0 and one of 3 as 3. After a minimisation
    // dist is still 1e30, so the difference itself is returned however small it is.
    return dist > 0.5 || reached > 0.5 ? reached : 0;
}

// Answers 1 when the destination can reproduce the source colour. A 0 also stands for a failed
// conversion or a lookup that could not be built.
int32_t s2s_in_gamut(s2s_cl *s, const double *source)
{
    if (!s || !source)
        return 0;
    ErrorModeScope mode;
    double target[3];
    if (src_lab(s, source, target) != 0)
        return 0;
    if (s->fixed < 0) {
        // Without a fixed channel there are no lookups: a colour the minimisation reproduces
        // within 0.5 is inside.
        double dev[4];
        const double d = s2s_convert(s, source, 1.0, dev);
        return d >= 0 && d <= 0.5 ? 1 : 0;
    }
    // One number names both kinds of lookup: values below S2S_LEVELS are levels, the rest are
    // faces. A lookup that has not been built contains nothing.
    auto contains = [&](int hit) -> bool {
        clg *c = hit < S2S_LEVELS ? s->levels[hit] : s->faces[hit - S2S_LEVELS];
        return c && clg_contains(c, target);
    };
    // The lookup that held the previous colour is asked first, because neighbouring colours tend
    // to lie in the same one. The hit is tested again, so an outdated one costs only time.
    if (s->last_hit >= 0 && contains(s->last_hit))
        return 1;
    std::vector<int> levels;
    // Not every level is tested: 255, 239 and so on down to 15, and then 0, make 17 levels.
    for (int k = 255; k >= 15; k -= 16)
        levels.push_back(k);
    levels.push_back(0);
    for (int k : levels) {
        if (!s->levels[k]) {
            // make_clg overwrites fixed_value, so it is put back and the test leaves that part of
            // the state as it was.
            const double keep = s->fixed_value;
            const int ok = make_clg(s, k);
            s->fixed_value = keep;
            if (!ok)
                return 0;
        }
        if (contains(k)) {
            s->last_hit = k;
            return 1;
        }
    }
    // The faces are built and tested only after all sampled levels have failed.
    for (int j = 0; j < S2S_FACES; ++j) {
        if (!s->faces[j] && s2s_make_clg_bound(s, j) != 1)
            return 0;
        if (contains(S2S_LEVELS + j)) {
            s->last_hit = S2S_LEVELS + j;
            return 1;
        }
    }
    s->last_hit = -1;
    return 0;
}
