// Samples of a chart as measurement objects of the colour kernel, and measurements stored back
// into samples.
#include "tcgats.h"
#include "tcolorimetry.h"
#include "tspectrum.h"

#include <memory>
#include <vector>

namespace {

// Picks the column class by its reported kind, which is what makes the casts valid. A null column
// or a column of another kind gives false and nothing is written.
bool SetCell(TCgatsValueList *c, int sample, double v)
{
    if (!c)
        return false;
    if (c->GetKind() == kCgatsColumnDouble) {
        static_cast<TCgatsValueListDouble *>(c)->Set(sample, v);
        return true;
    }
    if (c->GetKind() == kCgatsColumnInt) {
        static_cast<TCgatsValueListInt *>(c)->Set(sample, int(v));
        return true;
    }
    return false;
}

// The white array counts only when this returns true. Both callers test the two pointers for null
// first.
bool WhitePoint(const TIlluminant *illuminant, const TObserver *observer, double *white)
{
    TColorimetry col(illuminant, observer, 36);
    return col.Status() == 0 && col.GetWhitePoint(white) == 0;
}

} // namespace

// Uses the richest data the table has, in the order spectrum, Lab, XYZ, and ignores the rest. The
// caller owns the returned object. Null means a bad table or sample, no colour data, or a
// measurement whose status is not 0.
TOneMeasurement *TCgats::GetMeasurement(int table, int sample, const TIlluminant *illuminant, const TObserver *observer,
                                        const TMeasGeom *geometry) const
{
    const TCgatsTable *t = Usable(table);
    if (!t || sample < 0 || sample >= t->GetNrOfStored())
        return nullptr;
    const TCgatsTableHeader &h = *t->Header();
    std::vector<double> device;
    // Chart percentages become fractions that run the other way: 100 gives 0.0, 25 gives 0.75.
    // SetMeasurement applies the inverse, so the two must change together.
    if (h.GetColourModel() != kCgatsModelNone) {
        for (int p : h.ChannelPositions())
            device.push_back(1.0 - t->Column(p)->GetDouble(sample) / 100.0);
    }
    int count = int(device.size());
    // An empty vector may still return a non-null data pointer, so a chart without device values
    // passes null explicitly.
    const double *dv = count ? device.data() : nullptr;
    std::unique_ptr<TOneMeasurement> m;
    if (h.GetNrOfSpectral() > 0) {
        int n = h.GetNrOfSpectral();
        std::vector<int> wl(static_cast<size_t>(n));
        std::vector<double> values(static_cast<size_t>(n));
        h.GetWavelengths(wl.data());
        GetSpectrum(table, sample, values.data());
        std::vector<double> wld(wl.begin(), wl.end());
        TSpectrum spectrum(n, wld.data(), values.data());
        m = std::make_unique<TReflectionSpectrum>(&spectrum, count, dv);
    } else if (!h.LabPositions().empty()) {
        double lab[3], white[3];
        if (!illuminant || !observer || !WhitePoint(illuminant, observer, white))
            return nullptr;
        GetLab(table, sample, lab);
        m = std::make_unique<TLABMeasurement>(lab, illuminant, observer, white, count, dv);
    } else if (!h.XYZPositions().empty()) {
        double xyz[3];
        GetXYZ(table, sample, xyz);
        m = std::make_unique<TXYZMeasurement>(xyz, illuminant, observer, count, dv);
    } else {
        return nullptr;
    }
    if (geometry)
        m->SetGeometry(*geometry);
    if (m->Status() != 0)
        return nullptr;
    return m.release();
}

// Unlike GetMeasurement, this fills each group the table has: device values, then Lab, XYZ and
// spectrum. Cells written before a later step fails keep their new values, so -1 does not mean the
// sample is unchanged.
int TCgats::SetMeasurement(int table, int sample, const TOneMeasurement *measurement, const TIlluminant *illuminant,
                           const TObserver *observer)
{
    if (error_ != 0 || !measurement)
        return -1;
    TCgatsTable *t = GetTable(table);
    if (!t || t->GetState() != 0 || !t->Header() || sample < 0 || sample >= t->GetNrOfStored())
        return -1;
    const TCgatsTableHeader &h = *t->Header();
    int32_t count = 0;
    const double *dv = measurement->GetDeviceValues(&count);
    // Spot columns take the device values only when the table has no channel columns. The counts
    // must match exactly, which also lets a measurement without device values go into a table with
    // neither.
    const std::vector<int> &pos = !h.ChannelPositions().empty() ? h.ChannelPositions() : h.SpotPositions();
    if (count != int32_t(pos.size()) || (count > 0 && !dv))
        return -1;
    for (size_t i = 0; i < pos.size(); ++i)
        if (!SetCell(t->Column(pos[i]), sample, (1.0 - dv[i]) * 100.0))
            return -1;
    if (!h.LabPositions().empty()) {
        double lab[3], white[3];
        if (!illuminant || !observer || !WhitePoint(illuminant, observer, white) ||
            measurement->GetLab(illuminant, observer, white, lab) != 0)
            return -1;
        for (int i = 0; i < 3; ++i)
            if (!SetCell(t->Column(h.LabPositions()[size_t(i)]), sample, lab[i]))
                return -1;
    }
    if (!h.XYZPositions().empty()) {
        double xyz[3];
        if (!illuminant || !observer || measurement->GetXYZ(illuminant, observer, xyz) != 0)
            return -1;
        for (int i = 0; i < 3; ++i)
            if (!SetCell(t->Column(h.XYZPositions()[size_t(i)]), sample, xyz[i]))
                return -1;
    }
    int bands = h.GetNrOfSpectral();
    if (bands > 0) {
        double start = 0, end = 0;
        int32_t n = 0;
        const double *values = measurement->GetSpectrumValues(&start, &end, &n);
        if (!values || n < 1)
            return -1;
        // Resampled linearly to the chart's band count between the first and last wavelength
        // when the counts differ.
        std::vector<double> v(static_cast<size_t>(bands));
        for (int b = 0; b < bands; ++b) {
            if (n == bands) {
                v[size_t(b)] = values[b];
                continue;
            }
            // With 3 values for 5 bands, band 1 gets x = 1 * 2 / 4 = 0.5, the mean of values 0 and
            // 1. Band 4 gets x = 2, where i1 stays at 2 instead of reading past the end. A single
            // band takes the first value, which avoids dividing by zero.
            double x = bands > 1 ? double(b) * (n - 1) / (bands - 1) : 0.0;
            int i0 = int(x);
            int i1 = i0 + 1 < n ? i0 + 1 : i0;
            double f = x - i0;
            v[size_t(b)] = values[i0] * (1 - f) + values[i1] * f;
        }
        // A percent table stores 0.5 as 50.
        double scale = t->IsPercent() ? 100.0 : 1.0;
        for (int b = 0; b < bands; ++b)
            if (!SetCell(t->Column(h.SpectralPositions()[size_t(b)]), sample, v[size_t(b)] * scale))
                return -1;
    }
    return 0;
}
