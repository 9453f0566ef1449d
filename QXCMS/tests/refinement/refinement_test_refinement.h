// A colour refinement of the press process of the test tree ("Press CMYK": an ICC device process
// over Ghostscript's CMYK output profile), converting and inverting through that process as a
// session does, and a simulated press that prints through the same profile with raised dot gain
// and a hue shift, for the refinement tests.
#pragma once

#include "qxcms_test_util.h"
#include "tcolorrefinement.h"
#include "tlibrary.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace refinement_test {

inline constexpr const char *kPressProcess = "Press CMYK";

// The library a refinement works in: a copy of the test tree, shared by copies of the
// refinement and kept until the refinement has given its process back.
struct PressTree {
    std::shared_ptr<qxtest::CmsTree> tree = std::make_shared<qxtest::CmsTree>(qxtest::CmsTree::Options{.curves = true});
    TLibraryRef Library() const { return tree->facade ? tree->facade->GetLibrary() : nullptr; }
};

// A four-ink refinement of the press process, paper-relative unless asked for absolute
// colorimetry: the model conversions, the inversion and the best match are the base class's
// own, through the process.
class ModelRefinement : private PressTree, public TColorRefinement {
public:
    explicit ModelRefinement(bool paperRelative = true) : PressTree(), TColorRefinement(Library(), 4, 0)
    {
        SetSessionProcess(kPressProcess, paperRelative, 0.0, nullptr);
    }
    // A copy shares the library; like every copy of a refinement it has no process.
    ModelRefinement(const ModelRefinement &other) : PressTree(other), TColorRefinement(other) {}
    int32_t FinishCycle(int32_t abort) override { return abort ? -1 : 0; }
    qxtest::CmsTree &Tree() { return *tree; }
};

// The press: every ink prints with a dot gain of gain at 50 % (a parabola through 0 and 1),
// converted through the refinement's process, and the colour comes out with its hue turned by
// hueDegrees.
inline void press_lab(TColorRefinement &model, const double *values, double gain, double hueDegrees, double *lab)
{
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const double a = 1.0 - values[i];
        v[i] = 1.0 - std::clamp(a + 4.0 * gain * a * (1.0 - a), 0.0, 1.0);
    }
    model.ModelDevToLab(v, lab);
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
