// Patch curves: the points of a curve kept in a patch file with two values per patch.
#include "patch_curve.h"

#include "file_double.h"

#include <reuse/reuse_list.h>

#include <cmath>
#include <cstdio>
#include <new>

// Keeps a curve twice, as interpolation points in memory and as rows of a patch file, and
// evaluates it from the points. An added point goes to both, and patch_curve_write then flushes
// the file. Rows hold x and y on a scale where high is 0 and low is 1, so a file has to be
// reopened with the same low and high to give the same points.
struct PATCH_CURVE {
    PATCH_FILE *file = nullptr;
    LIN_INTERP *points = nullptr;
    double low = 0;
    double high = 0;
};

namespace {

constexpr int kInitialPoints = 64;

}  // namespace

PATCH_CURVE *patch_curve_new(const char *path, int new_file, double low, double high)
{
    // Equal bounds would make the divisor in patch_curve_add zero.
    if (!path || !std::isfinite(low) || !std::isfinite(high) || low == high)
        return nullptr;
    auto *pc = new (std::nothrow) PATCH_CURVE;
    if (!pc)
        return nullptr;
    pc->low = low;
    pc->high = high;
    pc->file = patch_file_open(path, 2, new_file);
    pc->points = lin_interp_double_new(kInitialPoints, nullptr);
    bool ok = pc->file && pc->points;
    if (ok && !new_file) {
        // The stored values are mapped back from 1..0 to low..high.
        // Every patch must read: a curve missing some of its points is refused.
        const int count = patch_file_count(pc->file);
        int state = 0;
        double row[2];
        for (int k = 0; ok && k < count; ++k) {
            ok = patch_file_next_row(pc->file, &state, row) != nullptr;
            ok = ok && lin_interp_double_addp(pc->points, high + row[0] * (low - high), high + row[1] * (low - high)) == 0;
        }
    }
    // Releases whatever was opened so far and yields the null to return.
    if (!ok)
        return patch_curve_free(pc);
    return pc;
}

int patch_curve_add(PATCH_CURVE *pc, double x, double y)
{
    if (!pc || !std::isfinite(x) || !std::isfinite(y))
        return -1;
    char name[64];
    std::snprintf(name, sizeof name, "p%1.0lf", x);
    // Both x and y use the one scale, which opening a file inverts. With low 0 and high 200, x =
    // 50 gives (50 - 200) / (0 - 200) = 0.75, and reading back gives 200 + 0.75 * (0 - 200) = 50.
    const double row[2] = {(x - pc->high) / (pc->low - pc->high), (y - pc->high) / (pc->low - pc->high)};
    if (lin_interp_double_addp(pc->points, x, y) != 0)
        return -1;
    return patch_file_add_row(pc->file, name, row);
}

int patch_curve_write(PATCH_CURVE *pc)
{
    return pc ? patch_file_flush(pc->file) : -1;
}

int patch_curve_eval(PATCH_CURVE *pc, double x, double *y)
{
    if (!pc || !y)
        return -1;
    return lin_interp_eval(pc->points, x, y);
}

int patch_curve_count(const PATCH_CURVE *pc)
{
    return pc ? lin_interp_count(pc->points) : 0;
}

PATCH_CURVE *patch_curve_free(PATCH_CURVE *pc)
{
    if (pc) {
        patch_file_close(pc->file);
        if (pc->points)
            lin_interp_double_free(pc->points);
        delete pc;
    }
    return nullptr;
}
