// A colour refinement over the small four-ink test model, and a simulated press that prints
// with raised dot gain and a hue shift, for the refinement tests.
#pragma once

#include "refinement_test_model.h"

#include "tcolorrefinement.h"
#include "tinkbuild.h"

#include <cmath>
#include <memory>

namespace refinement_test {

// Refinement whose process model is the four-ink test model (device values: 1 no ink).
class ModelRefinement : public TColorRefinement {
public:
    ModelRefinement() : TColorRefinement(nullptr, 4, 0), converter_(cmyk_converter()) {}
    ModelRefinement(const ModelRefinement &other) : TColorRefinement(other), converter_(cmyk_converter()) {}
    int32_t FinishCycle(int32_t abort) override { return abort ? -1 : 0; }
    int32_t ModelDevToLab(const double *values, double *lab) override
    {
        double f[4];
        for (int i = 0; i < 4; ++i)
            f[i] = 1.0 - values[i];
        model_lab(kCMYK, f, lab);
        return 0;
    }
    // Inversion by pattern search from the given start, black held where it stands.
    int32_t ModelLabToDev(const double *lab, double *values, const char *) override
    {
        double f[4];
        bool held[4] = {false, false, false, true};
        for (int i = 0; i < 4; ++i)
            f[i] = 1.0 - values[i];
        converter_->SetDifferenceFunction(0);
        converter_->SelectCombinations(nullptr, false);
        InkBuild b;
        b.Init(converter_.get(), lab, f, held, 0, 0);
        b.Optimize();
        b.AmountsInProcessOrder(f);
        for (int i = 0; i < 4; ++i)
            values[i] = 1.0 - f[i];
        return 0;
    }

private:
    std::unique_ptr<ProcInksConverter> converter_;
};

// The press: every ink prints with a dot gain of gain at 50 % (a parabola through 0 and 1),
// and the colour comes out with its hue turned by hueDegrees.
inline void press_lab(const double *values, double gain, double hueDegrees, double *lab)
{
    double f[4];
    for (int i = 0; i < 4; ++i) {
        const double a = 1.0 - values[i];
        f[i] = std::clamp(a + 4.0 * gain * a * (1.0 - a), 0.0, 1.0);
    }
    model_lab(kCMYK, f, lab);
    const double h = hueDegrees * 3.14159265358979 / 180.0;
    const double a = lab[1] * std::cos(h) - lab[2] * std::sin(h);
    const double b = lab[1] * std::sin(h) + lab[2] * std::cos(h);
    lab[1] = a;
    lab[2] = b;
}

inline double de76(const double *x, const double *y)
{
    return std::sqrt((x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]));
}

} // namespace refinement_test
