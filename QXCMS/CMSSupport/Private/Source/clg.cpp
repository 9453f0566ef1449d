// Nearest-neighbour colour lookup.
#include "clg.h"

#include "cms_hull.h"
#include "cms_simplex.h"
#include "condirmin.h"
#include "mat.h"

#include <reuse/reuse_error.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Stores pairs of device values and Lab colours as bins of a regular Lab grid, and turns a target
// Lab colour back into device values. Samples stay sorted by L bin and then a bin, with an index
// of where each L block starts that is rebuilt when a search finds it stale. A search walks
// outward from the target's bin and keeps the nearest sample of each of eight octants. The blend
// functions then choose a point, segment, triangle or tetrahedron of those neighbours and mix
// their device values by its weights. Lookups run clamp, search and blend in that order.
const char kFile[] = "QXCMS/CMSSupport/Private/Source/clg";
constexpr double kFar = 1e20;
// Octants in listing order: bit 0 of a counter is the L side, bit 1 the a side, bit 2 the b side.
const int kOctantOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

inline double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Nearest bin of v on an axis of n points from mn to mx. With 0 to 100 and n = 11, a value of 47
// gives 4.7 and so bin 5, while 130 is first clamped to 100 and gives bin 10. An axis without
// width gives bin 0 instead of dividing by zero.
int bin_of(double v, double mn, double mx, int n)
{
    v = clampd(v, mn, mx);
    const double r = mx > mn ? std::round((v - mn) * (n - 1) / (mx - mn)) : 0.0;
    return static_cast<int>(clampd(r, 0, n - 1));
}

inline double dist2(const double *a, const double *b)
{
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// Samples hold bins, so the colour used in searches and blends is the grid point and not the exact
// Lab that was added. The float cast matches block_L, so block distances and sample distances are
// computed alike.
void sample_pos(const clg *c, const clg_sample &s, double p[3])
{
    p[0] = static_cast<float>(s.L * c->Lstep + c->Lmin);
    p[1] = static_cast<float>(s.a * c->astep + c->amin);
    p[2] = static_cast<float>(s.b * c->bstep + c->bmin);
}

void clamp_target(const clg *c, const double *in, double out[3])
{
    out[0] = clampd(in[0], c->Lmin, c->Lmax);
    out[1] = clampd(in[1], c->amin, c->amax);
    out[2] = clampd(in[2], c->bmin, c->bmax);
}

// One query over the sorted samples. It needs a valid index and a zeroed nb, because a count of 0
// marks an octant as empty; run_search provides both.
struct Search {
    clg *c;
    const double *target;
    clg_neighbours *nb;
    const double (*frame)[3]; // null: octants along the axes
    int qL, qa, qb;
    // The query bin turned back into Lab coordinates. Octants of a turned frame are divided at
    // this point, while distances are measured from target itself.
    double tgrid[3];

    // Along the axes a sample in the query's own bin counts as the low side, so a sample in the
    // same bin on all three axes falls in octant 0. With a frame the test is a dot product with
    // each axis and zero counts as the high side, so the same sample falls in octant 7.
    int octant(const clg_sample &s, const double p[3]) const
    {
        if (!frame)
            return 4 * (s.L > qL) + 2 * (s.a > qa) + (s.b > qb);
        const double g[3] = {s.L * double(c->Lmax - c->Lmin) / (c->nL - 1) + c->Lmin,
                             s.a * double(c->amax - c->amin) / (c->na - 1) + c->amin,
                             s.b * double(c->bmax - c->bmin) / (c->nb - 1) + c->bmin};
        (void)p;
        const double d[3] = {g[0] - tgrid[0], g[1] - tgrid[1], g[2] - tgrid[2]};
        int o = 0;
        const int side[3] = {4, 2, 1};
        for (int k = 0; k < 3; ++k)
            if (d[0] * frame[k][0] + d[1] * frame[k][1] + d[2] * frame[k][2] >= 0)
                o += side[k];
        return o;
    }

    // Keeps the sample if it is the nearest so far in its octant. On equal distance the earlier
    // one stays. The count rises with each improvement and not with each sample seen, so it is
    // useful only as a test for zero.
    void consider(const clg_sample &s)
    {
        double p[3];
        sample_pos(c, s, p);
        const double d2 = dist2(p, target);
        const int o = octant(s, p);
        if (nb->count[o] == 0 || d2 < nb->best[o]) {
            nb->best[o] = d2;
            std::memcpy(nb->pos[o], p, sizeof p);
            for (int i = 0; i < 4; ++i)
                nb->dev[o][i] = i < c->ndev ? s.dev[i] : 0.0;
            ++nb->count[o];
        }
    }

    // True when every octant of the mask is filled no farther than bound.
    bool settled(unsigned mask, double bound) const
    {
        // The octants of a turned frame cut across the L and a halves that the scan walks through,
        // so a later sample could land in any of them. The walk may then stop only when all eight
        // are settled.
        if (frame)
            mask = 0xFF;
        for (int o = 0; o < 8; ++o)
            if ((mask >> o) & 1u)
                if (nb->count[o] == 0 || nb->best[o] > bound)
                    return false;
        return true;
    }

    // Squared distance in L and a alone, leaving b out. It is a lower bound for this sample and
    // for those further along in the same scan direction, where L is equal and a lies no nearer.
    // Samples with equal a are in no particular b order, so b cannot take part in the bound.
    double la2(const clg_sample &s) const
    {
        double p[3];
        sample_pos(c, s, p);
        return (p[0] - target[0]) * (p[0] - target[0]) + (p[1] - target[1]) * (p[1] - target[1]);
    }

    // Scans one L block from the query's a bin outward, first down and then up. Each direction
    // stops once its two octants hold neighbours no farther than the bound of la2, as nothing
    // beyond can be nearer. The block must be sorted by a, both for the binary search and for this
    // early stop.
    void scan_block(size_t begin, size_t end, bool upper)
    {
        const auto &v = c->samples;
        auto first_above = std::upper_bound(v.begin() + begin, v.begin() + end, qa,
                                            [](int q, const clg_sample &s) { return q < s.a; });
        const size_t mid = static_cast<size_t>(first_above - v.begin());
        const unsigned low = upper ? 0x30u : 0x03u;  // a <= qa: octants 4,5 or 0,1
        const unsigned high = upper ? 0xC0u : 0x0Cu; // a > qa: octants 6,7 or 2,3
        for (size_t i = mid; i-- > begin;) {
            consider(v[i]);
            if (settled(low, la2(v[i])))
                break;
        }
        for (size_t i = mid; i < end; ++i) {
            consider(v[i]);
            if (settled(high, la2(v[i])))
                break;
        }
    }

    double block_L(size_t b) const { return static_cast<float>(c->index[b].bin * c->Lstep + c->Lmin); }

    // Visits the L blocks above the query bin in rising order, then the block of the query bin and
    // those below in falling order. Going outward makes the L distance grow from block to block,
    // which is what permits the early stops.
    void run()
    {
        const auto &idx = c->index;
        const size_t nblocks = idx.size();
        auto blockEnd = [&](size_t b) {
            return b + 1 < nblocks ? static_cast<size_t>(idx[b + 1].position) : c->samples.size();
        };
        const size_t up = static_cast<size_t>(
            std::upper_bound(idx.begin(), idx.end(), qL, [](int q, const clg_index_entry &e) { return q < e.bin; }) -
            idx.begin());
        for (size_t b = up; b < nblocks; ++b) {
            scan_block(idx[b].position, blockEnd(b), true);
            if (b + 1 < nblocks) {
                // The L distance alone bounds all samples of the next block. With a target L of 50
                // and the next block at 55 the bound is 25, and the walk ends if octants 4 to 7
                // all hold a squared distance of 25 or less.
                const double dL = block_L(b + 1) - target[0];
                if (settled(0xF0u, dL * dL))
                    break;
            }
        }
        for (size_t b = up; b-- > 0;) {
            scan_block(idx[b].position, blockEnd(b), false);
            if (b > 0) {
                const double dL = block_L(b - 1) - target[0];
                if (settled(0x0Fu, dL * dL))
                    break;
            }
        }
    }
};

bool finite3(const double *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The query bin of a coordinate, not clamped to the grid. Bins below -1 or above n compare
// with the samples' bins (0..n-1) like -1 and n, so the value is limited to that range to
// keep a far target convertible to int.
int query_bin(double v, float mn, float step, int n)
{
    return static_cast<int>(clampd(std::round((v - mn) / step), -1.0, double(n)));
}

// Clears nb, brings the index up to date and runs the query. A non-finite target or a failed index
// gives -1. A grid without samples still gives 0 with all counts at zero, so the blend functions
// have to check for that.
int run_search(clg *c, const double *target, clg_neighbours *nb, const double (*frame)[3])
{
    std::memset(nb, 0, sizeof *nb);
    if (!c || !target || !finite3(target) || clg_build_index(c) != 0)
        return -1;
    Search s{c, target, nb, frame, 0, 0, 0, {0, 0, 0}};
    s.qL = query_bin(target[0], c->Lmin, c->Lstep, c->nL);
    s.qa = query_bin(target[1], c->amin, c->astep, c->na);
    s.qb = query_bin(target[2], c->bmin, c->bstep, c->nb);
    s.tgrid[0] = s.qL * double(c->Lmax - c->Lmin) / (c->nL - 1) + c->Lmin;
    s.tgrid[1] = s.qa * double(c->amax - c->amin) / (c->na - 1) + c->amin;
    s.tgrid[2] = s.qb * double(c->bmax - c->bmin) / (c->nb - 1) + c->bmin;
    s.run();
    return 0;
}

// Lists the filled octants in the fixed order of kOctantOrder and returns their number. This order
// decides which combination a blend tries first, and so which one wins on equal scores.
int occupied(const clg_neighbours *nb, int out[8])
{
    int k = 0;
    for (int o : kOctantOrder)
        if (nb->count[o])
            out[k++] = o;
    return k;
}

void blend(const clg *c, const clg_neighbours *nb, const int *oct, int m, const double *w, double *dev)
{
    for (int i = 0; i < c->ndev; ++i) {
        double s = 0;
        for (int j = 0; j < m; ++j)
            s += w[j] * nb->dev[oct[j]][i];
        dev[i] = s;
    }
}

// Shared tail of both blends for one, two and three neighbours.
int blend_small(clg *c, const double *t, const double *normal, int flag, double *dev, const clg_neighbours *nb,
                const int *oct, int k, double *score, double *gamut, double *position)
{
    // A single neighbour leaves nothing to mix, so its device values are copied and the plane is
    // ignored even when flag is set.
    if (k == 1) {
        const int o = oct[0];
        const double d2 = dist2(nb->pos[o], t);
        *score = d2 <= 1 ? 1 : d2;
        std::memcpy(position, nb->pos[o], sizeof(double) * 3);
        *gamut = -std::sqrt(d2);
        for (int i = 0; i < c->ndev; ++i)
            dev[i] = nb->dev[o][i];
        return 0;
    }
    simplex_point r;
    double d = 0;
    int rc;
    if (k == 3) {
        const double tri[3][3] = {{nb->pos[oct[0]][0], nb->pos[oct[0]][1], nb->pos[oct[0]][2]},
                                  {nb->pos[oct[1]][0], nb->pos[oct[1]][1], nb->pos[oct[1]][2]},
                                  {nb->pos[oct[2]][0], nb->pos[oct[2]][1], nb->pos[oct[2]][2]}};
        rc = flag ? triangle_in_plane(tri, t, normal, &r, &d) : triangle_nearest(tri, t, &r, &d);
    } else {
        rc = flag ? segment_in_plane(nb->pos[oct[0]], nb->pos[oct[1]], t, normal, &r, &d)
                  : segment_nearest(nb->pos[oct[0]], nb->pos[oct[1]], t, &r, &d);
    }
    if (rc != 0)
        return -1;
    *score = -d;
    // The position is the point of the segment or triangle that was chosen, and gamut is minus its
    // distance to the target: 0 is an exact hit, -3 a point three units away.
    std::memcpy(position, r.pos, sizeof r.pos);
    *gamut = -std::sqrt(dist2(r.pos, t));
    blend(c, nb, oct, k, r.w, dev);
    return 0;
}

void tetra_of(const clg_neighbours *nb, const int *oct, const int *pick, double tet[4][3], int quad[4])
{
    for (int j = 0; j < 4; ++j) {
        quad[j] = oct[pick[j]];
        std::memcpy(tet[j], nb->pos[quad[j]], sizeof(double) * 3);
    }
}

} // namespace

// Writes the digits of number with the lowest first. 6 in base 2 with three digits gives 0, 1, 1,
// and 7 in base 3 gives 1, 2, 0. Digits past count are dropped, and a base below 2 gives all
// zeros.
int octant_bits(int number, int *digits, int count, int base)
{
    if (base == 2) {
        for (int i = 0; i < count; ++i)
            digits[i] = (number >> i) & 1;
        return 0;
    }
    for (int i = 0; i < count; ++i)
        digits[i] = 0;
    if (base < 2)
        return 0;
    for (int i = 0; i < count && number != 0; ++i) {
        digits[i] = number % base;
        number /= base;
    }
    return 0;
}

// Adds one sample at its sorted place; duplicates are kept. Colours outside the box land in the
// edge bins. The ranges behind clg_in_range are not touched here, so samples that should count for
// the gamut test have to come through clg_add_sample.
int clg_insert(clg *c, const double *dev, const double *lab)
{
    if (!c || !dev || !lab)
        return -1;
    clg_sample s{};
    s.L = static_cast<uint16_t>(bin_of(lab[0], c->Lmin, c->Lmax, c->nL));
    s.a = static_cast<uint16_t>(bin_of(lab[1], c->amin, c->amax, c->na));
    s.b = static_cast<uint16_t>(bin_of(lab[2], c->bmin, c->bmax, c->nb));
    for (int i = 0; i < c->ndev; ++i)
        s.dev[i] = float(dev[i]);
    // In front of the samples with the same (L, a) key.
    auto at = std::lower_bound(c->samples.begin(), c->samples.end(), s, [](const clg_sample &x, const clg_sample &y) {
        return x.L != y.L ? x.L < y.L : x.a < y.a;
    });
    try {
        c->samples.insert(at, s);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    // The insertion shifts the positions of later samples, so the stored block starts no longer
    // hold.
    c->index_valid = 0;
    return 0;
}

// Makes one entry per L bin in use, holding the position of its first sample. This relies on the
// samples being sorted by L. If memory runs out the index stays marked invalid, and the next
// search tries again.
int clg_build_index(clg *c)
{
    if (!c)
        return -1;
    if (c->index_valid)
        return 0;
    try {
        c->index.clear();
        c->index.reserve(static_cast<size_t>(c->nL));
        for (size_t i = 0; i < c->samples.size(); ++i)
            if (i == 0 || c->samples[i].L != c->samples[i - 1].L)
                c->index.push_back({c->samples[i].L, static_cast<int32_t>(i)});
    } catch (const std::bad_alloc &) {
        return -1;
    }
    c->index_valid = 1;
    return 0;
}

// Makes an empty grid for one to four device channels, or returns null when the arguments describe
// no usable grid. The caller owns the result and releases it with clg_free.
clg *clg_new(int ndev, double Lmin, double Lmax, double Lstep, double amin, double amax, double astep, double bmin,
             double bmax, double bstep)
{
    if (ndev >= 5) {
        reuse_error("Sorry we restricted the number of device coordinates to 3", kFile, 1882);
        return nullptr;
    }
    // A grid needs positive steps and a non-empty box; the bin counts must fit 16 bits.
    if (ndev < 1 || !(Lstep > 0) || !(astep > 0) || !(bstep > 0) || !(Lmax > Lmin) || !(amax > amin) || !(bmax > bmin))
        return nullptr;
    // Grid points per axis, both ends included: 0 to 100 in steps of 5 gives 100 / 5 + 1 = 21.
    const float nL = std::round(float((Lmax - Lmin) / Lstep + 1)), na = std::round(float((amax - amin) / astep + 1)),
                nb = std::round(float((bmax - bmin) / bstep + 1));
    // At least two bins per axis: positions divide by (n - 1).
    if (!(nL >= 2 && na >= 2 && nb >= 2 && nL <= 32767 && na <= 32767 && nb <= 32767))
        return nullptr;
    clg *c = new (std::nothrow) clg;
    if (!c) {
        reuse_error("clg_new : Unsufficient resources", kFile, 1888);
        return nullptr;
    }
    c->ndev = static_cast<int16_t>(ndev);
    c->Lmin = float(Lmin);
    c->Lmax = float(Lmax);
    c->amin = float(amin);
    c->amax = float(amax);
    c->bmin = float(bmin);
    c->bmax = float(bmax);
    c->Lstep = float(Lstep);
    c->astep = float(astep);
    c->bstep = float(bstep);
    // The ranges of added colours start inverted, with the maximum at the low end and the minimum
    // at the high end. The first sample then sets both, and before it no colour counts as in
    // range.
    c->rLmax = c->Lmin;
    c->rLmin = c->Lmax;
    c->ramax = c->amin;
    c->ramin = c->amax;
    c->rbmax = c->bmin;
    c->rbmin = c->bmax;
    c->nL = static_cast<int16_t>(nL);
    c->na = static_cast<int16_t>(na);
    c->nb = static_cast<int16_t>(nb);
    // Half the sum of the squared steps, capped at 0.05. Steps of 0.1 give 0.015, while steps of 1
    // would give 1.5 and so take the cap.
    c->tolerance = float(std::min(0.5 * (Lstep * Lstep + astep * astep + bstep * bstep), 0.05));
    try {
        // Room to avoid early reallocations, not a limit on the number of samples.
        c->samples.reserve(6000);
    } catch (const std::bad_alloc &) {
        delete c;
        return nullptr;
    }
    return c;
}

// Returns null so that a caller can release and clear its pointer in one assignment. A null
// argument does nothing.
clg *clg_free(clg *c)
{
    delete c;
    return nullptr;
}

// Clamps lab in place, so the caller's array may change, and widens the ranges before the sample
// is stored. The ranges hold the clamped colour, not its bin centre.
int clg_add_sample(clg *c, const double *dev, double *lab)
{
    if (!c || !dev || !lab)
        return 0;
    lab[0] = clampd(lab[0], c->Lmin, c->Lmax);
    lab[1] = clampd(lab[1], c->amin, c->amax);
    lab[2] = clampd(lab[2], c->bmin, c->bmax);
    c->rLmax = std::max(c->rLmax, float(lab[0]));
    c->rLmin = std::min(c->rLmin, float(lab[0]));
    c->ramax = std::max(c->ramax, float(lab[1]));
    c->ramin = std::min(c->ramin, float(lab[1]));
    c->rbmax = std::max(c->rbmax, float(lab[2]));
    c->rbmin = std::min(c->rbmin, float(lab[2]));
    clg_insert(c, dev, lab);
    return 0;
}

int clg_search_axes(clg *c, const double *target, clg_neighbours *nb, int)
{
    return run_search(c, target, nb, nullptr);
}

// Like clg_search_axes, but the octants follow the rows of frame, with row 0 deciding bit 4, row 1
// bit 2 and row 2 bit 1.
int clg_search_frame(clg *c, const double *target, clg_neighbours *nb, int, const double frame[3][3])
{
    return run_search(c, target, nb, frame);
}

// Builds three unit axes for a plane through its normal: row 2 is the normal, row 1 a direction
// lying in the plane, and row 0 is perpendicular to both. As row 2 decides bit 1 of the octant
// number, odd and even octants lie on opposite sides of the plane, so the neighbours tend to
// straddle it.
int clg_local_frame(const double normal[3], const double *target, double frame[3][3])
{
    const double mp[4] = {normal[0], normal[1], normal[2], 0.0};
    const double lplane[4] = {1, 0, 0, 0};
    double u[3], x[3];
    // The direction in the plane is its line of constant lightness. If there is no such line, the
    // cut with the hue plane through the target and the L axis is used instead; its normal (0, -b,
    // a) vanishes for a neutral target.
    if (plane_intersection(lplane, mp, u, x) != 0) {
        const double hue[4] = {0, -target[2], target[1], 0};
        if (plane_intersection(hue, mp, u, x) != 0)
            return -1;
    }
    std::memcpy(frame[1], u, sizeof u);
    std::memcpy(frame[2], normal, sizeof(double) * 3);
    const double block[7] = {3, frame[1][0], frame[1][1], frame[1][2], frame[2][0], frame[2][1], frame[2][2]};
    if (vec_cross_n(block, frame[0]) != 0)
        return -1;
    // Rejects an axis that cannot be normalised or is not finite, because the octant test would
    // sort samples by meaningless signs.
    for (int k = 0; k < 3; ++k)
        if (vec_normalize(frame[k], 3) != 0 || !std::isfinite(frame[k][0] + frame[k][1] + frame[k][2]))
            return -1;
    return 0;
}

// Tries all tetrahedra of four filled octants and keeps the one with the highest score. With flag
// set the solution is sought in the plane through its normal; otherwise the plane has no effect.
// Outputs are written as better candidates turn up, so they hold a result only when 0 is returned.
int clg_blend_simplex(clg *c, const double *t, const double *plane, int flag, double *dev, const clg_neighbours *nb,
                      double *score, double *gamut, double *position)
{
    int oct[8];
    const int k = occupied(nb, oct);
    if (k == 0) {
        reuse_error("Something wrong in searching for nearest neighbours", kFile, 894);
        return -1;
    }
    double normal[3];
    if (plane)
        std::memcpy(normal, plane, sizeof normal);
    else {
        // Without a plane the hue plane of the target is taken: (0, b, -a) is perpendicular to
        // both the L axis and the target's own (a, b) direction.
        normal[0] = 0;
        normal[1] = t[2];
        normal[2] = -t[1];
    }
    if (k < 4)
        return blend_small(c, t, normal, flag, dev, nb, oct, k, score, gamut, position);
    int pick[4], flags[8];
    double best = -kFar;
    bool any = false;
    // Eight filled octants give 70 combinations of four, five give 5, and four give just one.
    for (int rc = comb_next(4, k, 1, pick, flags); rc == 0; rc = comb_next(4, k, 0, pick, flags)) {
        double tet[4][3];
        int quad[4];
        tetra_of(nb, oct, pick, tet, quad);
        simplex_point r;
        double sc = 0;
        const int st = flag ? tetra_in_plane(tet, t, normal, &r, &sc) : tetra_weights(tet, t, &r, &sc);
        if (st != 0)
            return -1;
        if (sc > best) {
            best = sc;
            any = true;
            *score = sc;
            std::memcpy(position, r.pos, sizeof r.pos);
            blend(c, nb, quad, 4, r.w, dev);
            *gamut = -std::sqrt(dist2(r.pos, t));
        }
    }
    return any ? 0 : -1;
}

// Like clg_blend_simplex without a plane, but prefers tetrahedra whose corners have similar device
// values and lie near the target. This avoids mixing very different device values that happen to
// surround the same colour.
int clg_blend_simplex_nearest(clg *c, const double *t, double *dev, const clg_neighbours *nb, double *score,
                              double *gamut, double *position)
{
    int oct[8];
    const int k = occupied(nb, oct);
    if (k == 0) {
        reuse_error("Something wrong in searching for nearest neighbours", kFile, 1178);
        return -1;
    }
    if (k < 4)
        return blend_small(c, t, nullptr, 0, dev, nb, oct, k, score, gamut, position);
    double H = kFar;
    bool found = false;
    bool any = false;
    *score = -kFar;
    int pick[4], flags[8];
    double work[4] = {0, 0, 0, 0};
    for (int rc = comb_next(4, k, 1, pick, flags); rc == 0; rc = comb_next(4, k, 0, pick, flags)) {
        double tet[4][3];
        int quad[4];
        tetra_of(nb, oct, pick, tet, quad);
        simplex_point r;
        double P = 0;
        if (tetra_weights(tet, t, &r, &P) != 0)
            return -1;
        // Becomes the widest spread of any device channel over the corners with positive weight;
        // the other corners are left out. Corner values of 0.2, 0.5 and 0.3 in one channel give a
        // spread of 0.3.
        double s = 0;
        for (int ch = 0; ch < c->ndev; ++ch) {
            double lo = kFar, hi = -kFar;
            for (int j = 0; j < 4; ++j)
                if (r.w[j] > 0) {
                    lo = std::min(lo, nb->dev[quad[j]][ch]);
                    hi = std::max(hi, nb->dev[quad[j]][ch]);
                }
            if (hi >= lo)
                s = std::max(s, hi - lo);
        }
        int big = 0;
        for (int j = 1; j < 4; ++j)
            if (r.w[j] > r.w[big])
                big = j;
        // Distance from the target to the corner with the largest weight.
        const double G = std::sqrt(dist2(t, nb->pos[quad[big]]));
        // Blended into a scratch array, so that a rejected candidate does not overwrite the best
        // dev so far.
        blend(c, nb, quad, 4, r.w, work);
        // First choice: the target is inside or nearly so, the spread is below 0.4 and the cost 4
        // * s + G is the lowest yet. A spread of 0.3 at distance 1 costs 2.2 and beats a spread of
        // 0.1 at distance 2, which costs 2.4. The gamut value is then reported as 0.
        if (P >= -0.25 && s < 0.4 && 4 * s + G < H) {
            *score = P;
            *gamut = 0;
            std::memcpy(dev, work, sizeof(double) * c->ndev);
            std::memcpy(position, r.pos, sizeof r.pos);
            found = true;
            any = true;
            H = 4 * s + G;
        } else if (!found || (P < -0.25 && s < 0.4)) {
            // Fallback score for the remaining candidates. It cannot displace a first choice:
            // there P is below -0.25 and s is not negative, so S stays below the stored score,
            // which is at least -0.25. H is left alone, so a later first choice can still replace
            // a fallback.
            const double S = P - 4 * s;
            if (S > *score || (s < 0.4 && !found)) {
                *score = S;
                *gamut = -std::sqrt(dist2(r.pos, t));
                std::memcpy(dev, work, sizeof(double) * c->ndev);
                std::memcpy(position, r.pos, sizeof r.pos);
                any = true;
                // A fallback with a small spread replaces a wide one whatever the scores, and from
                // then on wide ones are no longer looked at.
                if (s < 0.4)
                    found = true;
            }
        }
    }
    return any ? 0 : -1;
}

// The target is clamped to the grid box first, so gamut tells the distance from the clamped colour
// and not how far the request lay outside the box.
int clg_lookup_nearest(clg *c, const double *lab, double *dev, double *gamut)
{
    if (!c || !lab || !dev || !gamut)
        return -1;
    double t[3], score, pos[3];
    clamp_target(c, lab, t);
    clg_neighbours nb;
    if (clg_search_axes(c, t, &nb, 0) != 0)
        return -1;
    return clg_blend_simplex_nearest(c, t, dev, &nb, &score, gamut, pos);
}

int clg_lookup(clg *c, const double *lab, double *dev, double *gamut)
{
    if (!c || !lab || !dev || !gamut)
        return -1;
    double t[3], score, pos[3];
    clamp_target(c, lab, t);
    clg_neighbours nb;
    if (clg_search_axes(c, t, &nb, 0) != 0)
        return -1;
    return clg_blend_simplex(c, t, nullptr, 0, dev, &nb, &score, gamut, pos);
}

// Looks up a colour with a plane as guide; the first three values of plane are its normal. How
// strongly the plane counts depends on tn, the a and b part of that normal. The normal is not
// normalised here, so its length matters: (0, 1, 0) ignores the plane's direction while (0, 10, 0)
// follows it fully.
int clg_lookup_in_plane(clg *c, const double *lab, const double plane[4], double *dev, double *gamut)
{
    if (!c || !lab || !plane || !dev || !gamut || !finite3(plane))
        return -1;
    double t[3];
    clamp_target(c, lab, t);
    const double tn = std::sqrt(plane[1] * plane[1] + plane[2] * plane[2]);
    // The frame is only needed by the frame search; a neutral target with a constant-lightness
    // plane has no frame but is answered by the axes search.
    double frame[3][3];
    if (tn >= 2 && clg_local_frame(plane, t, frame) != 0)
        return -1;
    clg_neighbours nb;
    double score, posA[3], posF[3];
    if (tn < 2) {
        if (clg_search_axes(c, t, &nb, 0) != 0)
            return -1;
        return clg_blend_simplex(c, t, plane, 0, dev, &nb, &score, gamut, posA);
    }
    if (tn > 5) {
        if (clg_search_frame(c, t, &nb, 1, frame) != 0)
            return -1;
        return clg_blend_simplex(c, t, plane, 1, dev, &nb, &score, gamut, posF);
    }
    double devA[4] = {0, 0, 0, 0}, devF[4] = {0, 0, 0, 0}, gA = 0, gF = 0;
    if (clg_search_axes(c, t, &nb, 0) != 0 || clg_blend_simplex(c, t, plane, 0, devA, &nb, &score, &gA, posA) != 0)
        return -1;
    if (clg_search_frame(c, t, &nb, 1, frame) != 0 ||
        clg_blend_simplex(c, t, plane, 1, devF, &nb, &score, &gF, posF) != 0)
        return -1;
    // Between 2 and 5 both answers are mixed so that the result does not jump at either limit. A
    // tn of 3.5 gives u = 0.5, half of each; 2 gives the axes answer and 5 the in-plane one. Both
    // searches have to succeed.
    const double u = (tn - 2) / 3;
    for (int i = 0; i < c->ndev; ++i)
        dev[i] = (1 - u) * devA[i] + u * devF[i];
    *gamut = (1 - u) * gA + u * gF;
    return 0;
}

// Tests the box spanned by the colours added through clg_add_sample, ends included. It is a quick
// rejection, not a gamut test.
int clg_in_range(const clg *c, const double *lab)
{
    return c && lab[0] >= c->rLmin && lab[0] <= c->rLmax && lab[1] >= c->ramin && lab[1] <= c->ramax &&
           lab[2] >= c->rbmin && lab[2] <= c->rbmax;
}

// Takes the nearest sample of each octant around the colour and asks whether their convex hull
// contains it. The answer is therefore local and follows dents in the gamut that a hull over all
// samples would fill. Any failure counts as outside.
int clg_in_gamut(clg *c, const double *lab)
{
    if (!clg_in_range(c, lab))
        return 0;
    clg_neighbours nb;
    if (clg_search_axes(c, lab, &nb, 0) != 0)
        return 0;
    int oct[8];
    const int k = occupied(&nb, oct);
    // Three points or fewer enclose no volume.
    if (k <= 3)
        return 0;
    hull h;
    for (int j = 0; j < k; ++j)
        hull_add_vertex(&h, nb.pos[oct[j]][0], nb.pos[oct[j]][1], nb.pos[oct[j]][2]);
    if (hull_build(&h) != 0)
        return 0;
    return hull_contains(&h, lab[0], lab[1], lab[2]);
}
