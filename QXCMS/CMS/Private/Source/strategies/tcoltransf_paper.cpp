// A spot ink measured on another paper, moved onto the paper of the strategy's source process
// before it enters the spot-ink link: the ink process of the spot link takes its paper from the
// inks, so an ink measured on a bluish or yellowish stock would otherwise proof that stock's
// paper colour into every tint of the ink.
#include "tcoltransf.h"

#include "idb_ink.h"
#include "tcolorimetry.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfiledata.h"
#include "tspectrum.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// CIELAB, relative to the perfect white of the illuminant, and the observer the strategy's ink
// colours are computed with.
struct LabFrame {
    const TIlluminant *illuminant = nullptr;
    TObserver observer;
    double white[3] = {};
    bool ok = false;
};

LabFrame lab_frame(TLibrary *library, const std::string &name)
{
    LabFrame f;
    TIlluminantFactory *factory = library->GetIlluminantFactory();
    f.illuminant = factory && !name.empty() ? factory->GetIlluminant(name.c_str()) : nullptr;
    if (!f.illuminant)
        f.illuminant = library->GetIlluminant();
    if (library->GetObserver())
        f.observer = *library->GetObserver();
    if (!f.illuminant)
        return f;
    TColorimetry col(f.illuminant, f.observer, kSpectrumGridCount);
    f.ok = col.Status() == 0 && col.GetWhitePoint(f.white) == 0 && f.white[1] > 0;
    return f;
}

bool finite3(const double *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

bool colour_lab(const LabFrame &f, const TInkColor &c, double lab[3])
{
    double xyz[3];
    return ink_color_to_xyz(c, f.illuminant, &f.observer, xyz) == 0 && finite3(xyz) &&
           TLabSpace(f.white).XYZToLab(xyz, lab) == 0 && finite3(lab);
}

// The reflectance spectrum of the bare paper from a process's spectral measurements: the
// measured white, else the first patch without any ink. False when the data hold none.
bool measured_paper_spectrum(TProc *process, std::vector<double> *out)
{
    TProcFileData *data = process->HasSpectralData() ? process->GetFileData(0) : nullptr;
    if (!data)
        return false;
    auto take = [out](const TOneMeasurement *m) {
        const TSpectrum *s = m ? m->GetSpectrum() : nullptr;
        const double *v = s ? s->GetValues() : nullptr;
        if (!v)
            return false;
        for (int32_t k = 0; k < kSpectrumGridCount; ++k)
            if (!std::isfinite(v[k]))
                return false;
        out->assign(v, v + kSpectrumGridCount);
        return true;
    };
    if (take(data->GetWhite()))
        return true;
    for (int32_t p = 0, n = data->GetNrOfPatches(false); p < n; ++p) {
        int32_t count = 0;
        const double *d = data->GetPatchDeviceValues(p, &count);
        bool paper = d && count > 0;
        for (int32_t i = 0; paper && i < count; ++i)
            paper = d[i] >= 1.0;
        if (paper && take(data->GetPatch(p)))
            return true;
    }
    return false;
}

} // namespace

TInk *ColTransf::AdaptInkToSourcePaper(TInk *ink)
{
    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
    if (!ink || !idb || !ink->GetName())
        return nullptr;
    if (!srcProc) {
        // Nothing is reported: without a source the caller keeps its ink.
        const std::string kept = message;
        const uint8_t kept_warning = messageIsWarning;
        const int32_t loaded = LoadSrcProc();
        message = kept;
        messageIsWarning = kept_warning;
        if (loaded != 0 || !srcProc)
            return nullptr;
    }
    const int32_t n = srcProc->GetNrOfInks();
    const LabFrame frame = lab_frame(library_, illuminant);
    if (n <= 0 || !frame.ok)
        return nullptr;

    // The source's paper: no ink in every channel.
    const std::vector<double> none(size_t(n), 1.0);
    double paper_xyz[3], paper[3], lab[3];
    if (srcProc->DevToXYZ(none.data(), paper_xyz, 0, frame.illuminant, &frame.observer, nullptr, 0) != 0 ||
        !finite3(paper_xyz) || TLabSpace(frame.white).XYZToLab(paper_xyz, paper) != 0 || !finite3(paper))
        return nullptr;
    if (InkLab(ink, lab) != 0 || !finite3(lab))
        return nullptr;
    if (lab[0] > paper[0])
        return ink->DeepCopy();

    const double opacity = ink->GetOpacity();
    std::vector<TInkColor> raster;
    if (ink->IsRealInk() && ink->GetRasterColors(&raster, -1, 0) == 0 && raster.size() >= 2) {
        // Measured tints: raster colours from the full tone down to the bare paper, which comes
        // last. Each tint moves by the part of the paper it shows: (1 - p / 100) of the step from
        // the ink's own paper to the source's, so the full tone stays and the paper becomes the
        // source's paper.
        // The measured percentages rise; the raster colours run from the highest down.
        std::vector<double> measured;
        if (ink->GetRasterSteps(&measured) != int32_t(raster.size()) - 1)
            return nullptr;
        double own_paper[3];
        if (!colour_lab(frame, raster.back(), own_paper))
            return nullptr;
        std::vector<double> percentages;
        std::vector<TInkColor> steps;
        TInkColor substrate;
        for (size_t e = 0; e < raster.size(); ++e) {
            const double p = e + 1 < raster.size() ? measured[raster.size() - 2 - e] : 0.0;
            double c[3];
            if (!std::isfinite(p) || !colour_lab(frame, raster[e], c))
                return nullptr;
            for (int k = 0; k < 3; ++k)
                c[k] += (1.0 - p / 100.0) * (paper[k] - own_paper[k]);
            TInkColor corrected{"lab", std::vector<double>(c, c + 3)};
            if (e + 1 == raster.size()) {
                substrate = std::move(corrected);
            } else if (p > 0) { // a measured 0 % step is the paper again
                percentages.push_back(p);
                steps.push_back(std::move(corrected));
            }
        }
        if (steps.empty())
            return nullptr;
        return idb->NewInkFromColours(kNonsaveable, ink->GetName(), int32_t(steps.size()), percentages.data(),
                                      steps.data(), substrate, opacity);
    }

    // No tints: only a reflectance spectrum can be printed over the source's paper, as an ink of
    // the paper (0 %) and the ink's own spectrum (100 %).
    TInkColor own;
    if (ink->GetColourOnWhite(&own) != 0 || own.process != "spec" || own.values.size() != size_t(kSpectrumGridCount))
        return nullptr;
    std::vector<double> paper_spectrum;
    if (!measured_paper_spectrum(srcProc, &paper_spectrum)) {
        const TSpectrum *light = frame.illuminant->Spectrum();
        const double *l = light ? light->GetValues() : nullptr;
        if (!l)
            return nullptr;
        double start[kSpectrumGridCount], fitted[kSpectrumGridCount];
        for (int32_t k = 0; k < kSpectrumGridCount; ++k)
            start[k] = l[k] / 100.0;
        TColorimetry col(frame.illuminant, frame.observer, kSpectrumGridCount);
        if (col.Status() != 0 || !(col.FitSpectrum(paper_xyz, frame.white, nullptr, nullptr, start, 0, fitted) >= 0))
            return nullptr;
        paper_spectrum.assign(fitted, fitted + kSpectrumGridCount);
    }
    const double full = 100.0;
    const TInkColor substrate{"spec", paper_spectrum};
    return idb->NewInkFromColours(kNonsaveable, ink->GetName(), 1, &full, &own, substrate, opacity);
}
