// A small printing model for the stabiliser tests: up to seven inks (cyan, magenta, yellow,
// black, orange, green, violet) over white paper, each ink filtering three broad bands; the
// bands are taken as linear RGB and give CIELAB D65. Smooth and cheap, with the overlaps of
// a real extended-gamut set (orange near magenta-yellow, green near cyan-yellow, violet near
// cyan-magenta).
#pragma once

#include "tinkbuild.h"

#include <cmath>
#include <memory>
#include <vector>

namespace refinement_test {

inline const double kSolid[7][3] = {
    {0.10, 0.55, 0.92}, // cyan
    {0.92, 0.12, 0.55}, // magenta
    {0.96, 0.90, 0.08}, // yellow
    {0.03, 0.03, 0.03}, // black
    {0.95, 0.35, 0.05}, // orange
    {0.08, 0.60, 0.25}, // green
    {0.30, 0.08, 0.75}, // violet
};

inline double lab_f(double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; }

// Lab of amounts (fractions) of the inks with the given types.
inline void model_lab(const std::vector<int32_t> &types, const double *amounts, double *lab)
{
    double band[3] = {1, 1, 1};
    for (size_t i = 0; i < types.size(); ++i) {
        const int32_t slot = InkSlotOfType(types[i]);
        for (int b = 0; b < 3; ++b)
            band[b] *= 1.0 - amounts[i] * (1.0 - kSolid[slot][b]);
    }
    const double x = 0.4124 * band[0] + 0.3576 * band[1] + 0.1805 * band[2];
    const double y = 0.2126 * band[0] + 0.7152 * band[1] + 0.0722 * band[2];
    const double z = 0.0193 * band[0] + 0.1192 * band[1] + 0.9505 * band[2];
    const double fx = lab_f(x / 0.9505), fy = lab_f(y), fz = lab_f(z / 1.0890);
    lab[0] = 116 * fy - 16;
    lab[1] = 500 * (fx - fy);
    lab[2] = 200 * (fy - fz);
}

inline ProcInksConverter::LabFunction model(std::vector<int32_t> types)
{
    return [types](const double *amounts, double *lab) {
        model_lab(types, amounts, lab);
        return true;
    };
}

// Ink types: 0 cyan, 1 magenta, 2 yellow, 3 black, 5 orange, 6 green, 8 violet.
inline const std::vector<int32_t> kCMYK = {0, 1, 2, 3};
inline const std::vector<int32_t> kSeven = {0, 1, 2, 3, 5, 6, 8};

// The ink orders of the seven-ink set: CMYK, one four-colour family each for orange, green and
// violet, and all seven.
inline std::vector<std::vector<int32_t>> seven_orders()
{
    return {
        {0, 1, 2, 3, -1, -1, -1}, // CMYK
        {-1, 0, 1, 3, 2, -1, -1}, // M Y K O
        {0, -1, 1, 3, -1, 2, -1}, // C Y K G
        {0, 1, -1, 3, -1, -1, 2}, // C M K V
        {0, 1, 2, 3, 4, 5, 6},    // every ink
    };
}

inline std::unique_ptr<ProcInksConverter> seven_converter()
{
    return std::make_unique<ProcInksConverter>(kSeven, seven_orders(), model(kSeven));
}

inline std::unique_ptr<ProcInksConverter> cmyk_converter()
{
    return std::make_unique<ProcInksConverter>(kCMYK, std::vector<std::vector<int32_t>>{{1, 2, 3, 0}}, model(kCMYK));
}

} // namespace refinement_test
