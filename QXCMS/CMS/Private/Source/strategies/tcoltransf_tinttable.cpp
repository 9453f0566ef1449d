// Ink-based dot gain: the input table of a measured ink converted through a link. A link
// interpolates between its grid points linearly in device values, while the ink's measured
// tints between two grid points need not lie on the straight line between the colours at
// those grid points. For each measured tint the table moves the input to the place between
// the two grid points whose interpolated colour comes nearest to the measured one, so that the
// link reproduces the ink's measured tone values.
//
// Positions run in the value convention: 0 is the full tone, 1 no ink.
#include "tcoltransf.h"
#include "tcoltransf_conversion.h"

#include "idb_ink.h"
#include "tcolorimetry.h"
#include "tlibrary.h"
#include "tproclink.h"
#include "tproclinkrep.h"
#include "tspectrum.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Most measured tint steps of an ink taken into a table.
constexpr int32_t kMaxTints = 1024;
// Spectra of 380 to 730 nm in steps of 10 nm.
constexpr int32_t kSpectrumValues = 36;

// CIELAB of XYZ under the illuminant and the library's observer; 0 or -1.
int32_t lab_of(TLibrary *library, const TIlluminant *ill, const double xyz[3], double lab[3])
{
    double white[3];
    const TObserver obs = library->GetObserver() ? *library->GetObserver() : TObserver(0);
    TColorimetry col(ill, obs, kSpectrumValues);
    if (col.Status() != 0 || col.GetWhitePoint(white) != 0)
        return -1;
    return TLabSpace(white).XYZToLab(xyz, lab) == 0 ? 0 : -1;
}

} // namespace

const std::vector<uint8_t> *ColTransf::GetInputInkTable(int32_t input) const
{
    if (!conversion_ || input < 0 || input >= int32_t(conversion_->inputInkTables.size()))
        return nullptr;
    const std::vector<uint8_t> &t = conversion_->inputInkTables[size_t(input)];
    return t.empty() ? nullptr : &t;
}

std::vector<uint8_t> ColTransf::BuildTintTable(TInk *ink, TProcLink *link)
{
    // A link that tells no grid of its own is taken as one of 16 points.
    const int32_t points = link ? link->GetGridSize() : -1;
    return BuildTintTableForGrid(ink, points >= qxcms_linkrep_limits::kMinGridPoints ? points : 16);
}

std::vector<uint8_t> ColTransf::BuildTintTableForGrid(TInk *ink, int32_t grid)
{
    const TIlluminant *ill = library_ ? library_->GetIlluminant() : nullptr;
    int32_t count = 0;
    std::vector<double> tints;
    if (!ink || !library_ || !ill || !ink->IsRealInk() || grid < qxcms_linkrep_limits::kMinGridPoints ||
        grid > qxcms_linkrep_limits::kMaxGridPoints || ink->GetNrOfRasterValues(&count) != 0 || count < 2 ||
        count > kMaxTints || ink->GetRasterValues(&tints) != 0)
        return {};
    // Measured tints as rising positions: the full tone (0) first, no ink (1) last.
    for (double &t : tints)
        t = std::clamp(t, 0.0, 1.0);
    std::sort(tints.begin(), tints.end());
    tints.erase(std::unique(tints.begin(), tints.end()), tints.end());
    if (tints.front() > 0)
        tints.insert(tints.begin(), 0.0);

    // The ink's steps on white from the bare substrate up. Between two steps the reflectance of
    // a halftone is the area-weighted mean of theirs; beyond the highest step, that step. (The
    // colours are taken here rather than from tint inks, which would be stored in the
    // database's scratch book at every preparation.)
    const auto *real = dynamic_cast<const TRealInk *>(ink->GetInkRep());
    if (!real)
        return {};
    const TInkSeries &white = real->Series(0);
    if (white.colors.size() != white.concentrations.size() || white.substrate.empty())
        return {};
    std::vector<std::pair<double, const TInkColor *>> points{{0.0, &white.substrate}};
    for (size_t i = 0; i < white.colors.size(); ++i)
        if (white.concentrations[i] > 0 && white.colors[i].values.size() == white.substrate.values.size())
            points.emplace_back(white.concentrations[i], &white.colors[i]);
    std::stable_sort(points.begin(), points.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // CIELAB of the ink at a position (the bare substrate at 1).
    auto lab_at = [&](double position, double lab[3]) {
        const double pct = (1.0 - position) * 100.0;
        size_t above = 1;
        while (above < points.size() && points[above].first < pct)
            ++above;
        TInkColor at = *points[std::min(above, points.size() - 1)].second;
        if (above < points.size() && points[above].first > points[above - 1].first) {
            const auto &lo = points[above - 1], &hi = points[above];
            const double f = std::clamp((pct - lo.first) / (hi.first - lo.first), 0.0, 1.0);
            for (size_t k = 0; k < at.values.size(); ++k)
                at.values[k] = lo.second->values[k] + f * (hi.second->values[k] - lo.second->values[k]);
        }
        double xyz[3];
        const TInk colour(library_, at);
        if (colour.GetXYZ(ill, library_->GetObserver(), xyz) != 0)
            return -1;
        return lab_of(library_, ill, xyz, lab);
    };

    // Grid positions and measured tints merged into one rising list.
    struct Point {
        double position;
        bool grid;
        double value;
    };
    const int32_t G = grid, T = int32_t(tints.size());
    const double near = 1.0 / 510.0;
    std::vector<Point> list;
    list.push_back({0.0, true, 0.0});
    const size_t room = size_t(G + T - 2);
    for (int32_t g = 1, t = 1; g < G && t < T && list.size() < room;) {
        const double s = double(g) / double(G - 1), p = tints[size_t(t)];
        double taken;
        if (std::fabs(s - p) < near) {
            list.push_back({s, true, 0});
            taken = s;
            ++g;
            ++t;
        } else if (s < p) {
            list.push_back({s, true, 0});
            taken = s;
            ++g;
        } else {
            list.push_back({p, false, 0});
            taken = p;
            ++t;
        }
        if (taken > 0.999)
            break;
    }
    // A grid point's value is its position; a tint takes the place between its grid points
    // where the straight line of their colours passes nearest to its measured colour.
    for (size_t i = 0; i < list.size(); ++i) {
        Point &pt = list[i];
        if (pt.grid) {
            pt.value = pt.position;
        } else {
            const double m = std::floor(pt.position * (G - 1)) / double(G - 1);
            const double o = std::min(1.0, m + 1.0 / double(G - 1));
            double lm[3], lt[3], lo[3];
            if (lab_at(m, lm) != 0 || lab_at(pt.position, lt) != 0 || lab_at(o, lo) != 0)
                return {};
            double dot = 0, len = 0;
            for (int k = 0; k < 3; ++k) {
                dot += (lt[k] - lm[k]) * (lo[k] - lm[k]);
                len += (lo[k] - lm[k]) * (lo[k] - lm[k]);
            }
            // Equal colours at both grid points tell nothing: the tint stays where it is.
            const double f = len > 0 ? std::clamp(dot / len, 0.0, 1.0) : (pt.position - m) / (o - m);
            pt.value = m + (o - m) * f;
        }
        if (i > 0)
            pt.value = std::max(pt.value, list[i - 1].value);
    }

    // One entry per input code: its position on the input scale, through the list.
    std::vector<uint8_t> table(256);
    const double zero = inputZero, full = inputFull;
    for (int32_t x = 0; x < 256; ++x) {
        const double g = std::clamp((x - full) / (zero - full), 0.0, 1.0);
        size_t p = 0;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].position < g)
                p = i;
        double v = list[p].value;
        if (p + 1 < list.size() && list[p + 1].position > list[p].position) {
            const double w = (g - list[p].position) / (list[p + 1].position - list[p].position);
            v = list[p].value + (list[p + 1].value - list[p].value) * std::clamp(w, 0.0, 1.0);
        }
        v = std::clamp(v, 0.0, 1.0);
        table[size_t(x)] = uint8_t(std::clamp(std::lround(full + v * (zero - full)), 0L, 255L));
    }
    return table;
}
