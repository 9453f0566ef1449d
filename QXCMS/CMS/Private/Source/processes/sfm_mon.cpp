// Monitor model (see sfm_mon.h).
#include "sfm_mon.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "reuse/fdb.h"
#include "reuse/reuse_error.h"
#include "dhsm.h"
#include "sfm_io.h"
#include "tcms_colour.h"
#include "tlibrary.h"

namespace {

const char *const kSource = "QXCMS/CMS/Private/Source/sfm_mon";

int fail(int line, const char *message)
{
    reuse_error(message, kSource, line);
    return -1;
}

// Inverse by cofactors over the determinant. On failure the output is left untouched.
bool invert3(const double a[3][3], double out[3][3])
{
    double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                 a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // Refuses a matrix that is singular or nearly so, which happens when the three phosphor
    // chromaticities lie on one line, and also one with values that are not finite.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12)
        return false;
    out[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    out[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    out[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    out[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    out[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    out[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    out[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    out[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    out[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    return true;
}

// The output must not overlap v, since out[0] is written while v is still needed for the other
// rows.
void mul(const double m[3][3], const double *v, double *out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
}

// Gives the three channels the same gamma. The level limits y0 and yc are not set here;
// sfm_mon_select derives them later from the white and the phosphors.
void set(sfm_mon *mon, const double *white, const double *prim, double gamma, double vref)
{
    std::memcpy(mon->white, white, sizeof mon->white);
    std::memcpy(mon->primaries, prim, sizeof mon->primaries);
    for (double &g : mon->gamma)
        g = gamma;
    mon->vref = vref;
}

// Objective of a projection: the distance at parameter a, 1e20 outside [0, 1].
double projection_objective(void *f, void *, void *, const double *point)
{
    // The first argument is the address of the std::function that minimise passes through the
    // minimiser. The high value outside the interval drives the search back in without calling the
    // function there.
    const double a = point[0];
    return a < 0 || a > 1 ? 1e20 : (*static_cast<const std::function<double(double)> *>(f))(a);
}

// Minimises f over a in [0, 1] with the monitor's minimiser in *slot (made on first use): start
// 0.5, first step 0.1, at most 1000 iterations. The distance at the solution goes to *value;
// -1 when no minimiser can be made.
int minimise(dhsm **slot, const std::function<double(double)> &f, double *best, double *value)
{
    if (!*slot)
        *slot = dhsm_new(projection_objective, nullptr, 1);
    if (!*slot)
        return fail(__LINE__, "Unable to allocate resources");
    const int has[1] = {1};
    const double lower[1] = {0}, upper[1] = {1}, step[1] = {0.1}, start[1] = {0.5};
    // The minimiser is kept between calls, so its limits, step and start are set anew for each
    // search.
    dhsm_set_simplex(*slot, has, has, lower, upper, step, start);
    double a = 0.5, v = 0;
    // Running out of iterations is reported but does not fail the call: the best point so far is
    // still used.
    if (dhsm_minimise(*slot, const_cast<std::function<double(double)> *>(&f), nullptr, nullptr, 0, &a, 1000, &v) != 0)
        fail(__LINE__, "More iterations were required to determine projection upon monitor gamut");
    if (a < 0 || a > 1) {
        fail(__LINE__, "Invalid solution for projection upon gamut");
        a = std::clamp(a, 0.0, 1.0);
    }
    *best = a;
    *value = f(a);
    return 0;
}

// Distance of the colour made by levels s from the target, with the monitor's own white, the XYZ
// of the full levels, as reference. A colour that cannot be converted gets a very large distance,
// so that the search turns away from it.
double lab_distance(const sfm_mon *mon, const double *s, const double *target_lab)
{
    double xyz[3], lab[3], w[3];
    mul(mon->m, s, xyz);
    mul(mon->m, mon->yc, w);
    if (sfm_xyz_to_lab(w, xyz, lab))
        return 1e21;
    double d = 0;
    for (int k = 0; k < 3; ++k)
        d += (lab[k] - target_lab[k]) * (lab[k] - target_lab[k]);
    return std::sqrt(d);
}

// Constant-lightness projection: Y = s_R + s_G + s_B stays; search the six faces of the level box.
// The difference (minus the distance of the best point) goes to *diff; -1 when no minimiser can
// be made.
int project_lightness(sfm_mon *mon, const double *target_lab, double Y, double *best_s, double *diff)
{
    double best = 1e21;
    bool any = false;
    for (int bound = 0; bound < 2; ++bound)
        for (int fixed = 0; fixed < 3; ++fixed) {
            // The other two channels of the face: fixed 0 gives 1 and 2, fixed 2 gives 0 and 1.
            int a = (fixed + 1) % 3, b = (fixed + 2) % 3;
            double sf = bound ? mon->yc[fixed] : mon->y0[fixed];
            double rest = Y - sf; // s_a + s_b
            // s_a must keep to its own range and also leave s_b = rest - s_a within its range.
            // With lower limits 0, upper limits 20 and 70, and rest 80, s_a runs from 10 to 20
            // while s_b falls from 70 to 60.
            double lo = std::max(mon->y0[a], rest - mon->yc[b]), hi = std::min(mon->yc[a], rest - mon->y0[b]);
            // An empty range means that this face holds no point of the wanted lightness. A gap
            // below 0.001 is taken as rounding, and the next test shrinks it to a single point.
            if (lo - hi >= 0.001)
                continue;
            if (hi < lo)
                hi = lo;
            auto point = [&](double t, double *s) {
                s[fixed] = sf;
                s[a] = lo + t * (hi - lo);
                s[b] = rest - s[a];
            };
            double t, d;
            const std::function<double(double)> distance = [&](double x) {
                double s[3];
                point(x, s);
                return lab_distance(mon, s, target_lab);
            };
            if (minimise(&mon->lightness_minimiser, distance, &t, &d) != 0)
                return -1;
            any = true;
            if (d < best) {
                best = d;
                point(t, best_s);
            }
        }
    // No face was met, so Y lies outside what the monitor can give. The darkest corner is taken
    // when Y is at or below the sum of the lower limits, the brightest otherwise: with sums of 0.1
    // and 100, Y = 0.05 gives the dark corner and 120 the bright one.
    if (!any) {
        const double *corner = Y < mon->y0[0] + mon->y0[1] + mon->y0[2] + 0.001 ? mon->y0 : mon->yc;
        std::memcpy(best_s, corner, 3 * sizeof(double));
        best = lab_distance(mon, best_s, target_lab);
    }
    *diff = -best;
    return 0;
}

// Constant-hue projection: the plane of colours on the line of hue through the white.
int project_hue(sfm_mon *mon, const double *target_lab, double *best_s, double *diff)
{
    double as = target_lab[1], bs = target_lab[2];
    // A neutral target has no hue of its own; a fixed direction is used so that the plane is still
    // defined.
    if (std::fabs(as) + std::fabs(bs) < 1e-20)
        as = bs = 1;
    // With d = X + 15Y + 3Z, u = 4X/d and v = 9Y/d, the line through the white in direction (a, b)
    // is b*u - a*v = m. Multiplying by d gives 4bX - 9aY - m*d = 0, whose coefficients are n
    // below.
    double mm = bs * mon->white_u - as * mon->white_v;
    // Plane n . XYZ = 0 with n = (4b - m, -9a - 15m, -3m); in level space n . (M s) = 0.
    double n[3] = {4 * bs - mm, -9 * as - 15 * mm, -3 * mm}, c[3];
    // Folds the matrix into the plane once, so that a point can be tested with its levels
    // directly.
    for (int j = 0; j < 3; ++j)
        c[j] = n[0] * mon->m[0][j] + n[1] * mon->m[1][j] + n[2] * mon->m[2][j];
    double best = 100000;
    bool found = false;
    for (int bound = 0; bound < 2; ++bound)
        for (int fixed = 0; fixed < 3; ++fixed) {
            int a = (fixed + 1) % 3, b = (fixed + 2) % 3;
            double sf = bound ? mon->yc[fixed] : mon->y0[fixed];
            // Points of the face's four edges on the plane c . s = 0.
            double pts[4][3];
            int np = 0;
            // Edges 0 and 1 vary channel a with b at its lower and upper limit; edges 2 and 3 vary
            // b with a at its limits. Together they outline the face.
            for (int e = 0; e < 4; ++e) {
                int free_ch = e < 2 ? a : b, other = e < 2 ? b : a;
                double ov = (e % 2) ? mon->yc[other] : mon->y0[other];
                double coef = c[free_ch], off = c[fixed] * sf + c[other] * ov;
                double s[3];
                s[fixed] = sf;
                s[other] = ov;
                // The whole edge lies in the plane, so both its ends are taken.
                if (std::fabs(coef) < 1e-20 && std::fabs(off) < 1e-20) {
                    for (double v : {mon->y0[free_ch], mon->yc[free_ch]}) {
                        s[free_ch] = v;
                        if (np < 4)
                            std::memcpy(pts[np++], s, sizeof s);
                    }
                    continue;
                }
                // The edge runs parallel to the plane without touching it, and dividing by coef
                // would be meaningless.
                if (std::fabs(coef) < 1e-20)
                    continue;
                double v = -off / coef;
                // The small tolerance keeps a crossing at a corner from being lost to rounding;
                // the final clamp takes the excess off again.
                if (v < mon->y0[free_ch] - 1e-6 || v > mon->yc[free_ch] + 1e-6)
                    continue;
                s[free_ch] = v;
                bool dup = false;
                // A corner belongs to two edges and may turn up twice. Kept twice, it could fill
                // both of the first two places and hide the true far end of the segment.
                for (int q = 0; q < np; ++q) {
                    double d2 = 0;
                    for (int k = 0; k < 3; ++k)
                        d2 += (pts[q][k] - s[k]) * (pts[q][k] - s[k]);
                    if (std::sqrt(d2) <= 1e-6)
                        dup = true;
                }
                if (!dup && np < 4)
                    std::memcpy(pts[np++], s, sizeof s);
            }
            if (np < 1)
                continue;
            double *p = pts[0];
            // The plane cuts the face in a segment whose ends are the first two points. With one
            // point only, both ends coincide.
            double *q = np > 1 ? pts[1] : pts[0];
            double len2 = 0;
            for (int k = 0; k < 3; ++k)
                len2 += (q[k] - p[k]) * (q[k] - p[k]);
            double s[3], d, t = 0;
            auto at = [&](double x, double *out) {
                for (int k = 0; k < 3; ++k)
                    out[k] = p[k] + x * (q[k] - p[k]);
            };
            // A segment of practically no length is not searched: its single point is measured
            // directly and t stays 0.
            if (len2 > 1e-40) {
                const std::function<double(double)> distance = [&](double x) {
                    double y[3];
                    at(x, y);
                    return lab_distance(mon, y, target_lab);
                };
                if (minimise(&mon->hue_minimiser, distance, &t, &d) != 0)
                    return -1;
            } else {
                d = lab_distance(mon, p, target_lab);
            }
            at(t, s);
            if (!found || d < best) {
                best = d;
                std::memcpy(best_s, s, sizeof s);
                found = true;
            }
        }
    // Here a missing crossing is an error, whereas project_lightness falls back to a corner.
    if (!found)
        return fail(__LINE__, "No intersection with constant hue plane");
    for (int k = 0; k < 3; ++k)
        best_s[k] = std::clamp(best_s[k], mon->y0[k], mon->yc[k]);
    *diff = -best;
    return 0;
}

// Drive values of levels, forced into [0, Vref]; false when forcing was needed.
bool drives_of(const sfm_mon *mon, const double *s, double *d)
{
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        double range = mon->yc[i] - mon->y0[i];
        // Fraction of the channel's range above its dark level. A level below the dark one counts
        // as 0, and a channel without range gives 0 instead of a division by zero.
        double r = range > 0 ? (std::max(s[i], mon->y0[i]) - mon->y0[i]) / range : 0;
        // Inverse of the power law in sfm_mon_rgb_to_xyz: a fraction of 0.5 with gamma 2.2 and
        // Vref 0.7 gives 0.7 * 0.5^(1/2.2), about 0.51.
        d[i] = mon->vref * std::pow(std::max(r, 0.0), 1.0 / mon->gamma[i]);
        if (d[i] < -1e-6 || d[i] > mon->vref + 1e-6 || !std::isfinite(d[i])) {
            ok = false;
            // A finite value that is too high becomes Vref; one that is not finite becomes 0.
            d[i] = std::isfinite(d[i]) && d[i] > 0 ? mon->vref : 0;
        }
    }
    return ok;
}

// Reads a text file of key=value lines into the model. A key that is missing or has no readable
// number leaves its field as it was; false is returned only when the file cannot be opened.
bool read_description(sfm_mon *mon, const char *path)
{
    FDB_FILE *f = nullptr;
    if (sfm_open(path, &f, "r", nullptr))
        return false;
    // Matches the 256 bytes that sfm_read_line may fill.
    char line[256];
    while (sfm_read_line(line, f, path) >= 0) {
        const char *p;
        // The first key found decides how a line is read. Keys of one group must share a line:
        // cvy= and cvz= are looked for only next to cvx=, and the other level keys only next to
        // Y0R=.
        if ((p = std::strstr(line, "name="))) {
            std::snprintf(mon->name, sizeof mon->name, "%s", p + 5);
        } else if ((p = std::strstr(line, "cvx="))) {
            std::sscanf(p + 4, "%lf", &mon->white[0]);
            if ((p = std::strstr(line, "cvy=")))
                std::sscanf(p + 4, "%lf", &mon->white[1]);
            if ((p = std::strstr(line, "cvz=")))
                std::sscanf(p + 4, "%lf", &mon->white[2]);
        } else if ((p = std::strstr(line, "Y0R="))) {
            const char *keys[6] = {"Y0R=", "Y0G=", "Y0B=", "YCR=", "YCG=", "YCB="};
            double *dst[6] = {&mon->y0[0], &mon->y0[1], &mon->y0[2], &mon->yc[0], &mon->yc[1], &mon->yc[2]};
            for (int k = 0; k < 6; ++k)
                if ((p = std::strstr(line, keys[k])))
                    std::sscanf(p + 4, "%lf", dst[k]);
        } else if ((p = std::strstr(line, "red="))) {
            std::sscanf(p + 4, "%lf %lf", &mon->primaries[0], &mon->primaries[1]);
        } else if ((p = std::strstr(line, "green="))) {
            std::sscanf(p + 6, "%lf %lf", &mon->primaries[2], &mon->primaries[3]);
        } else if ((p = std::strstr(line, "blue="))) {
            std::sscanf(p + 5, "%lf %lf", &mon->primaries[4], &mon->primaries[5]);
        } else if ((p = std::strstr(line, "gamma="))) {
            std::sscanf(p + 6, "%lf %lf %lf", &mon->gamma[0], &mon->gamma[1], &mon->gamma[2]);
        } else if ((p = std::strstr(line, "Vref="))) {
            std::sscanf(p + 5, "%lf", &mon->vref);
        }
    }
    sfm_close(f);
    return true;
}

} // namespace

// Chromaticity of daylight for colour temperature T in kelvin, as a cubic in 1000 / T with a
// second set of coefficients from 7000 up. T must not be 0. For 9300 it gives x of about 0.283 and
// y of about 0.297.
void sfm_mon_daylight(double T, double *x, double *y)
{
    double s = 1000.0 / T;
    *x = T < 7000 ? -4.607 * s * s * s + 2.9678 * s * s + 0.09911 * s + 0.244063
                  : -2.0064 * s * s * s + 1.9018 * s * s + 0.24748 * s + 0.23704;
    *y = -3 * *x * *x + 2.87 * *x - 0.275;
}

// Takes white, phosphors, gamma and Vref from a built-in set or a description file, then derives
// the matrices and level limits that the conversions use. The model returned is the caller's and
// goes to sfm_mon_destroy; null means failure.
sfm_mon *sfm_mon_select(TLibrary *library, const char *selection, const char *wide_gamut_name)
{
    std::unique_ptr<sfm_mon> mon(new (std::nothrow) sfm_mon());
    if (!mon) {
        fail(__LINE__, "sfm_mon_select: malloc failed");
        return nullptr;
    }
    std::string sel = selection ? selection : "";
    // A selection of up to 80 characters names a monitor; only the short built-in selections
    // are kept as the model's name, a description file gives its own.
    if (sel.size() > 80) {
        reuse_errorf(kSource, __LINE__, "Unexisting monitor selection : %s", sel.c_str());
        return nullptr;
    }
    auto is = [&](const char *t) { return strcasecmp(sel.c_str(), t) == 0; };
    const double stdWhite[3] = {0.953, 1, 0.9305};
    if (is("default") || is("calibrator")) {
        const double p[6] = {0.6161, 0.3471, 0.28, 0.6056, 0.1528, 0.0645};
        set(mon.get(), stdWhite, p, 2.2, 0.7);
        std::snprintf(mon->name, sizeof mon->name, "%s", sel.c_str());
    } else if (is("calibrator_2")) {
        const double p[6] = {0.625, 0.34, 0.285, 0.605, 0.15, 0.065};
        set(mon.get(), stdWhite, p, 2.2, 0.7);
        std::snprintf(mon->name, sizeof mon->name, "%s", sel.c_str());
    } else if (is("lpmonitor")) {
        double x, y;
        sfm_mon_daylight(9300, &x, &y);
        // XYZ of the white scaled to Y = 1: for 9300 about 0.953, 1 and 1.413.
        const double w[3] = {x / y, 1, (1 - x - y) / y};
        const double p[6] = {0.6159, 0.3342, 0.2092, 0.6678, 0.1479, 0.0712};
        set(mon.get(), w, p, 2.2, 0.7);
        std::snprintf(mon->name, sizeof mon->name, "%s", sel.c_str());
    } else if (wide_gamut_name && *wide_gamut_name && is(wide_gamut_name)) {
        const double w[3] = {0.96389, 1, 0.82409};
        const double p[6] = {0.72, 0.28, 0.15, 0.8, 0.13, 0.06};
        set(mon.get(), w, p, 2.2, 0.7);
        std::snprintf(mon->name, sizeof mon->name, "%s", "widegamut");
    } else {
        std::string nm = sel;
        // Strips leading blanks; a selection of blanks only becomes empty.
        nm.erase(0, nm.find_first_not_of(' ') == std::string::npos ? nm.size() : nm.find_first_not_of(' '));
        // The cast is needed because tolower is undefined for negative character values.
        for (char &c : nm)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        char path[1024];
        if (!library || library->SearchFile(path, sizeof path, "cmn", nm.c_str(), "mon", true, nullptr, true) != 0)
            return nullptr;
        if (!read_description(mon.get(), path)) {
            reuse_errorf(kSource, __LINE__, "Unexisting monitor selection : %s", sel.c_str());
            return nullptr;
        }
    }
    // Column i holds the XYZ of phosphor i at Y = 1; x 0.625 and y 0.34 give 1.838, 1 and 0.103.
    // As the middle row is all ones, a level is the luminance of its channel and the three levels
    // add up to Y, which project_lightness relies on.
    for (int i = 0; i < 3; ++i) {
        double x = mon->primaries[2 * i], y = mon->primaries[2 * i + 1];
        if (!(y != 0)) {
            fail(__LINE__, "Invalid monitor phosphors");
            return nullptr;
        }
        mon->m[0][i] = x / y;
        mon->m[1][i] = 1;
        mon->m[2][i] = (1 - x - y) / y;
    }
    if (!invert3(mon->m, mon->m_inv)) {
        fail(__LINE__, "Invalid monitor phosphors");
        return nullptr;
    }
    // Full white is scaled to Y = 100, and the dark level is a thousandth of it in the same
    // colour. The inverse matrix turns both into the level limits yc and y0, so the limits always
    // follow the white. The stored white is taken to have Y = 1.
    const double full[3] = {100 * mon->white[0], 100, 100 * mon->white[2]};
    const double dark[3] = {0.1 * mon->white[0], 0.1, 0.1 * mon->white[2]};
    mul(mon->m_inv, full, mon->yc);
    mul(mon->m_inv, dark, mon->y0);
    double W[3];
    mul(mon->m, mon->yc, W);
    // Chromaticity of the white for the hue plane, with the same formulas as in project_hue; the
    // test avoids dividing by zero.
    double den = W[0] + 15 * W[1] + 3 * W[2];
    mon->white_u = den > 0 ? 4 * W[0] / den : 0;
    mon->white_v = den > 0 ? 9 * W[1] / den : 0;
    mon->device_max = 255;
    mon->device_min = 0;
    return mon.release();
}

// Frees the two minimisers, which are made on demand by the projections, and then the model. It
// always returns null, so a caller can clear its pointer with the result.
sfm_mon *sfm_mon_destroy(sfm_mon *mon)
{
    if (mon) {
        dhsm_free(mon->lightness_minimiser);
        dhsm_free(mon->hue_minimiser);
    }
    delete mon;
    return nullptr;
}

// The negated comparison also refuses NaN. A range above zero is required because
// sfm_mon_rgb_to_xyz divides by it.
int sfm_mon_set_device_range(sfm_mon *mon, double maximum, double minimum)
{
    if (!mon || !(maximum > minimum))
        return -1;
    mon->device_max = maximum;
    mon->device_min = minimum;
    return 0;
}

int sfm_mon_rgb_to_xyz(sfm_mon *mon, const double *rgb, double *xyz)
{
    double s[3];
    for (int i = 0; i < 3; ++i) {
        double d = (rgb[i] - mon->device_min) * mon->vref / (mon->device_max - mon->device_min);
        // Values below the device minimum count as 0, but there is no upper cut, so a value above
        // the maximum gives a level above yc. Halfway, with gamma 2.2, the fraction is 0.5^2.2,
        // about 0.218 of the range, to which the dark level is added.
        s[i] = std::pow(std::max(d / mon->vref, 0.0), mon->gamma[i]) * (mon->yc[i] - mon->y0[i]) + mon->y0[i];
    }
    mul(mon->m, s, xyz);
    return 0;
}

// A colour is reproducible when its three levels lie within their limits, the limits themselves
// included.
int sfm_mon_in_gamut(sfm_mon *mon, const double *xyz)
{
    double s[3];
    mul(mon->m_inv, xyz, s);
    for (int i = 0; i < 3; ++i)
        if (s[i] < mon->y0[i] || s[i] > mon->yc[i])
            return 0;
    return 1;
}

// Converts directly when the colour is in gamut. Otherwise it projects the colour at constant
// lightness and, when that lands far away, mixes in the projection at constant hue. The status is
// 0 or -1 for out of gamut, while the return value is 0 in both cases.
int sfm_mon_xyz_to_rgb(sfm_mon *mon, const double *xyz, double *rgb, double *status)
{
    double s[3], d[3];
    mul(mon->m_inv, xyz, s);
    bool outside = false;
    for (int i = 0; i < 3; ++i) {
        if (s[i] < mon->y0[i]) {
            s[i] = mon->y0[i];
            outside = true;
        } else if (s[i] > mon->yc[i]) {
            s[i] = mon->yc[i];
            outside = true;
        }
    }
    // For a colour outside the gamut these drive values, taken from the clipped levels, are the
    // fallback that stays in place when the lightness projection fails.
    drives_of(mon, s, d);
    *status = 0;
    if (outside) {
        *status = -1;
        double W[3], lab[3];
        mul(mon->m, mon->yc, W);
        sfm_xyz_to_lab(W, xyz, lab);
        double sl[3], D = 0;
        bool ok = project_lightness(mon, lab, xyz[1], sl, &D) == 0;
        if (ok)
            ok = drives_of(mon, sl, d);
        // D is the negated distance, so -20 or less means that the lightness projection moved the
        // colour by 20 or more. Below that distance the hue projection is not computed.
        if (D <= -20) {
            double sh[3], dh[3], D2;
            if (project_hue(mon, lab, sh, &D2) == 0) {
                // Each projection that needed its drive values forced reports.
                const bool ok2 = drives_of(mon, sh, dh);
                ok = ok && ok2;
                if (D < -50) {
                    std::memcpy(d, dh, sizeof d);
                } else {
                    // The weight of the hue result grows evenly from 0 at D = -20 to 1 at D = -50;
                    // D = -35 gives 0.5. It therefore joins both neighbouring cases without a
                    // jump.
                    for (int i = 0; i < 3; ++i)
                        d[i] += (dh[i] - d[i]) * (D + 20) / -30;
                }
            } else {
                ok = false;
            }
        }
        // A failed projection is only reported; the drive values found so far still go out as rgb.
        if (!ok)
            fail(__LINE__, "Projection on monitor gamut failed");
    }
    // Scales drive values from 0 to Vref back to the device range, the reverse of the first step
    // in sfm_mon_rgb_to_xyz.
    for (int i = 0; i < 3; ++i)
        rgb[i] = (mon->device_max - mon->device_min) * d[i] / mon->vref + mon->device_min;
    return 0;
}
