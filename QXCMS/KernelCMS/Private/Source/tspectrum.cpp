// Spectra on the fixed 36-value grid (380..730 nm), their packed and text forms,
// status densities and the correlated colour temperature.
#include "tspectrum.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

void set_unset(double *grid)
{
    for (int i = 0; i < kSpectrumGridCount; ++i)
        grid[i] = -1.0;
}

// Piecewise-linear interpolation through points ordered by x, extrapolating along the end
// segments; the points always include the anchors at 0 and 1000 nm.
struct Interp {
    std::vector<std::pair<double, double>> pts;
    // Returns false when a point cannot be added (same x as an existing point).
    bool add(double x, double y)
    {
        auto it = std::lower_bound(pts.begin(), pts.end(), std::make_pair(x, -HUGE_VAL));
        if (it != pts.end() && std::fabs(it->first - x) < 1e-20)
            return false;
        pts.insert(it, {x, y});
        return true;
    }
    // The value at x between the first point at or above x and the one before it. A caller
    // that asks for rising x passes where the last search ended (from): the points below it
    // lie below x as well, so the search goes on from there and finds the same points.
    double eval(double x, size_t *from = nullptr) const
    {
        size_t i = from && *from > 1 ? *from : 1;
        while (i + 1 < pts.size() && pts[i].first < x)
            ++i;
        if (from)
            *from = i;
        const auto &a = pts[i - 1], &b = pts[i];
        return a.second + (b.second - a.second) * (x - a.first) / (b.first - a.first);
    }
};

// The grid's wavelengths, as kSpectrumGridStart + kSpectrumGridStep * g gives them.
struct GridWavelengths {
    double w[kSpectrumGridCount];
    constexpr GridWavelengths() : w()
    {
        for (int g = 0; g < kSpectrumGridCount; ++g)
            w[g] = kSpectrumGridStart + kSpectrumGridStep * g;
    }
};
constexpr GridWavelengths kGridWavelengths;

// Whether each of the n wavelengths lies above the one before it (a NaN lies above none):
// two neighbours compared at a time where the processor has SSE2.
bool Rising(const double *w, size_t n)
{
    size_t i = 1;
#if defined(__SSE2__)
    int falls = 0;
    for (; i + 2 <= n; i += 2)
        falls |= _mm_movemask_pd(_mm_cmpnlt_pd(_mm_loadu_pd(w + i - 1), _mm_loadu_pd(w + i)));
    if (falls)
        return false;
#endif
    for (; i < n; ++i)
        if (!(w[i - 1] < w[i]))
            return false;
    return true;
}

int16_t rd16s(const uint8_t *p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
uint16_t rd16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
void wr16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(uint8_t(v & 0xff));
    out.push_back(uint8_t(v >> 8));
}

// Reads n packed values; null when the block is too short.
const uint8_t *unpack_values(const uint8_t *p, const uint8_t *end, int32_t n, double *out)
{
    if (!p || end < p || size_t(end - p) < size_t(2) + size_t(n) * 2)
        return nullptr;
    const int e = rd16s(p);
    p += 2;
    const double scale = std::ldexp(1.0, e) / 65535.0;
    for (int32_t i = 0; i < n; ++i, p += 2)
        out[i] = rd16(p) * scale;
    return p;
}

} // namespace

void PackValues(const double *values, int32_t n, std::vector<uint8_t> &out)
{
    // The format holds no negative value (nor NaN): those are written as 0. The exponent stays
    // at most 1023, so that the scale is finite; larger values (and infinity) are written as
    // the largest value of that scale.
    auto packable = [](double v) { return v > 0 ? v : 0.0; };
    int e = -127;
    for (int32_t i = 0; i < n; ++i) {
        const double v = packable(values[i]);
        while (std::ldexp(1.0, e) <= v && e < 1023)
            ++e;
    }
    wr16(out, uint16_t(int16_t(e)));
    // The value a mantissa reads back as (the reader's formula).
    const double scale = std::ldexp(1.0, e) / 65535.0;
    for (int32_t i = 0; i < n; ++i) {
        const double v = packable(values[i]);
        // floor(v * 65535 / 2^e), computed without an overflow of the product. The rounding of
        // the product may land just below a whole mantissa; a value read from a packing must
        // pack to the mantissa it was read from (else every save lowers it by one step).
        double m = std::clamp(std::floor(std::ldexp(v, -e) * 65535.0), 0.0, 65535.0);
        if (m < 65535.0 && (m + 1.0) * scale <= v)
            m += 1.0;
        wr16(out, uint16_t(m));
    }
}

TSpectrum::TSpectrum() { set_unset(grid_); }

TSpectrum::TSpectrum(const double *grid)
{
    set_unset(grid_);
    if (!grid) {
        status_ = 2;
        return;
    }
    std::memcpy(grid_, grid, sizeof grid_);
}

TSpectrum::TSpectrum(int32_t n, const double *wavelengths, const double *values)
{
    set_unset(grid_);
    kind_ = 1;
    if (!wavelengths || !values || n < 1 || n > kSpectrumMaxSamples) {
        status_ = 2;
        return;
    }
    wavelengths_.assign(wavelengths, wavelengths + n);
    samples_.assign(values, values + n);
    ResampleSamples();
}

TSpectrum::TSpectrum(const uint8_t *cursor, const uint8_t *end, const uint8_t **out)
{
    set_unset(grid_);
    if (out)
        *out = nullptr;
    if (!cursor || !end || end - cursor < 2) {
        status_ = 3;
        return;
    }
    const uint16_t kind = rd16(cursor);
    const uint8_t *p = cursor + 2;
    if (kind == 0) {
        double g[kSpectrumGridCount];
        p = unpack_values(p, end, kSpectrumGridCount, g);
        if (!p) {
            status_ = 3;
            return;
        }
        std::memcpy(grid_, g, sizeof g);
    } else if (kind == 1) {
        kind_ = 1;
        if (end - p < 2) {
            status_ = 3;
            return;
        }
        const int32_t n = rd16(p);
        p += 2;
        if (n < 1 || n > kSpectrumMaxSamples || size_t(end - p) < size_t(n) * 2) {
            status_ = 3;
            return;
        }
        wavelengths_.resize(size_t(n));
        for (int32_t i = 0; i < n; ++i, p += 2)
            wavelengths_[size_t(i)] = rd16(p);
        samples_.resize(size_t(n));
        p = unpack_values(p, end, n, samples_.data());
        if (!p) {
            wavelengths_.clear();
            samples_.clear();
            status_ = 3;
            return;
        }
        ResampleSamples();
    } else {
        status_ = 3;
        return;
    }
    if (out)
        *out = p;
}

TSpectrum::TSpectrum(const TSpectrum *reference, const uint8_t *cursor, const uint8_t *end, const uint8_t **out)
{
    set_unset(grid_);
    if (out)
        *out = nullptr;
    if (!reference || !cursor || !end) {
        status_ = 2;
        return;
    }
    if ((reference->kind_ != 0 && reference->kind_ != 1) || reference->SampleCount() > kSpectrumMaxSamples) {
        status_ = 3;
        return;
    }
    kind_ = reference->kind_;
    const uint8_t *p;
    if (kind_ == 0) {
        double g[kSpectrumGridCount];
        p = unpack_values(cursor, end, kSpectrumGridCount, g);
        if (p)
            std::memcpy(grid_, g, sizeof g);
    } else {
        wavelengths_ = reference->wavelengths_;
        samples_.resize(wavelengths_.size());
        p = unpack_values(cursor, end, int32_t(samples_.size()), samples_.data());
        if (p)
            ResampleSamples();
    }
    if (!p) {
        status_ = 3;
        return;
    }
    if (out)
        *out = p;
}

TSpectrum::TSpectrum(const char *text)
{
    set_unset(grid_);
    kind_ = 1;
    if (!text) {
        status_ = 2;
        return;
    }
    const char *c = text;
    const int32_t n = ScanInt(&c);
    if (n < 1 || n > kSpectrumMaxSamples) {
        status_ = 2;
        return;
    }
    wavelengths_.resize(size_t(n));
    samples_.resize(size_t(n));
    for (auto &w : wavelengths_)
        w = ScanDouble(&c);
    for (auto &v : samples_)
        v = ScanDouble(&c);
    ResampleSamples();
}

TSpectrum::TSpectrum(const TSpectrum *a, const TSpectrum *b)
{
    set_unset(grid_);
    if (!a || !b) {
        status_ = 2;
        return;
    }
    if (!a->GridSet() || !b->GridSet()) {
        status_ = 3;
        return;
    }
    for (int i = 0; i < kSpectrumGridCount; ++i)
        grid_[i] = a->grid_[i] * b->grid_[i];
}

TSpectrum::TSpectrum(const TSpectrum &o)
    : kind_(o.kind_), wavelengths_(o.wavelengths_), samples_(o.samples_), status_(o.status_)
{
    std::memcpy(grid_, o.grid_, sizeof grid_);
}

TSpectrum &TSpectrum::operator=(const TSpectrum &o)
{
    if (this != &o) {
        kind_ = o.kind_;
        wavelengths_ = o.wavelengths_;
        samples_ = o.samples_;
        status_ = o.status_;
        std::memcpy(grid_, o.grid_, sizeof grid_);
        packed_.clear();
        packed_values_.clear();
        packed_size_ = 0;
    }
    return *this;
}

void TSpectrum::ResampleSamples()
{
    if (!GridFromSamples(int32_t(wavelengths_.size()), wavelengths_.data(), samples_.data(), grid_))
        status_ = 4;
}

bool TSpectrum::GridFromSamples(int32_t n, const double *wavelengths, const double *values, double *grid)
{
    if (!wavelengths || !values || !grid || n < 1 || n > kSpectrumMaxSamples)
        return false;
    // The interpolation's points as Interp keeps them (ordered by wavelength, the first
    // sample of a wavelength counting), in arrays on the stack: no allocation per spectrum.
    double x[kSpectrumMaxSamples + 2], y[kSpectrumMaxSamples + 2];
    size_t count = 0;
    auto add = [&](double px, double py) {
        const size_t at = size_t(std::lower_bound(x, x + count, px, [](double a, double b) { return a < b; }) - x);
        if (at < count && std::fabs(x[at] - px) < 1e-20)
            return;
        std::memmove(x + at + 1, x + at, (count - at) * sizeof(double));
        std::memmove(y + at + 1, y + at, (count - at) * sizeof(double));
        x[at] = px;
        y[at] = py;
        ++count;
    };
    size_t lo = 0, hi = 0;
    bool ends = false; // the points at 0 and 1000 nm are in place
    const bool rising = Rising(wavelengths, size_t(n));
    if (rising && wavelengths[0] >= 1e-20 && wavelengths[n - 1] < 1000.0) {
        // Each sample lies above the ones before it, the first above 0 nm (and not within
        // the tolerance of it) and the last below 1000 nm: the end points go before and after
        // the samples, where add would put them.
        x[0] = 0.0;
        y[0] = values[0];
        std::memcpy(x + 1, wavelengths, size_t(n) * sizeof(double));
        std::memcpy(y + 1, values, size_t(n) * sizeof(double));
        x[n + 1] = 1000.0;
        y[n + 1] = values[n - 1];
        count = size_t(n) + 2;
        ends = true;
    } else if (rising) {
        // Each sample lies above the ones before it: it goes to the end, as add would put it.
        std::memcpy(x, wavelengths, size_t(n) * sizeof(double));
        std::memcpy(y, values, size_t(n) * sizeof(double));
        count = size_t(n);
        hi = size_t(n) - 1;
    } else {
        for (size_t i = 0; i < size_t(n); ++i) {
            if (wavelengths[i] < wavelengths[lo])
                lo = i;
            if (wavelengths[i] > wavelengths[hi])
                hi = i;
            // A second sample at the same wavelength is ignored: the first one counts.
            add(wavelengths[i], values[i]);
        }
    }
    if (!ends) {
        add(0.0, values[lo]);
        add(1000.0, values[hi]);
    }
    if (count < 2)
        return false;
    // Rising samples that hold the grid's wavelengths one after the other from sample o on
    // (as spectra sampled every 10 nm from 380 nm or from below it on the 10 nm steps do):
    // the search below ends for grid point g at point o + g + 1, the first at or above it,
    // so that each grid value is the same line between the same points, found without it.
    if (ends && n >= kSpectrumGridCount) {
        size_t o = 0;
        while (o + kSpectrumGridCount <= size_t(n) && wavelengths[o] < kSpectrumGridStart)
            ++o;
        // The grid's wavelengths are neither zeros nor NaNs: equal bits are equal values.
        if (o + kSpectrumGridCount <= size_t(n) &&
            std::memcmp(wavelengths + o, kGridWavelengths.w, sizeof kGridWavelengths.w) == 0) {
            const double *x0 = x + o, *y0 = y + o;
            for (int g = 0; g < kSpectrumGridCount; ++g) {
                const double at = kSpectrumGridStart + kSpectrumGridStep * g;
                grid[g] = y0[g] + (y0[g + 1] - y0[g]) * (at - x0[g]) / (x0[g + 1] - x0[g]);
            }
            return true;
        }
    }
    // Interp::eval over the arrays, searching on from where the last grid point's search ended.
    size_t i = 1;
    for (int g = 0; g < kSpectrumGridCount; ++g) {
        const double at = kSpectrumGridStart + kSpectrumGridStep * g;
        while (i + 1 < count && x[i] < at)
            ++i;
        grid[g] = y[i - 1] + (y[i] - y[i - 1]) * (at - x[i - 1]) / (x[i] - x[i - 1]);
    }
    return true;
}

const double *TSpectrum::GetValues(double *start, double *end, int32_t *count) const
{
    if (start)
        *start = kSpectrumGridStart;
    if (end)
        *end = kSpectrumGridEnd;
    if (count)
        *count = kSpectrumGridCount;
    return grid_;
}

int32_t TSpectrum::Resample(double start, double end, int32_t n, double *out) const
{
    if (!out || n < 1)
        return 4;
    Interp ip;
    for (int i = 0; i < kSpectrumGridCount; ++i)
        ip.add(kSpectrumGridStart + kSpectrumGridStep * i, grid_[i]);
    ip.add(0.0, grid_[0]);
    ip.add(1000.0, grid_[kSpectrumGridCount - 1]);
    for (int32_t j = 0; j < n; ++j)
        out[j] = ip.eval(n == 1 ? start : start + j * (end - start) / (n - 1));
    return 0;
}

const uint8_t *TSpectrum::GetBinary(int32_t *size)
{
    if (!size) {
        status_ = 2;
        return nullptr;
    }
    packed_.clear();
    if (kind_ == 1) {
        wr16(packed_, 1);
        wr16(packed_, uint16_t(wavelengths_.size()));
        for (double w : wavelengths_)
            wr16(packed_, uint16_t(std::clamp(w, 0.0, 65535.0)));
        PackValues(samples_.data(), int32_t(samples_.size()), packed_);
    } else {
        wr16(packed_, 0);
        PackValues(grid_, kSpectrumGridCount, packed_);
    }
    packed_size_ = int32_t(packed_.size());
    *size = packed_size_;
    return packed_.data();
}

const uint8_t *TSpectrum::GetBinaryValues(const TSpectrum *reference, int32_t *size)
{
    if (!size || !reference) {
        status_ = 2;
        return nullptr;
    }
    if (reference->kind_ != kind_ ||
        (kind_ == 1 && (reference->wavelengths_.size() != wavelengths_.size() ||
                        !std::equal(wavelengths_.begin(), wavelengths_.end(), reference->wavelengths_.begin())))) {
        status_ = 5;
        return nullptr;
    }
    packed_values_.clear();
    if (kind_ == 1)
        PackValues(samples_.data(), int32_t(samples_.size()), packed_values_);
    else
        PackValues(grid_, kSpectrumGridCount, packed_values_);
    packed_size_ = int32_t(packed_values_.size());
    *size = packed_size_;
    return packed_values_.data();
}

void TSpectrum::Clear()
{
    wavelengths_.clear();
    samples_.clear();
    packed_.clear();
    packed_values_.clear();
    packed_size_ = 0;
    status_ = 0;
    kind_ = 0;
}

int32_t SpectrumDot(const TSpectrum *a, const TSpectrum *b, double *out)
{
    if (!out)
        return 2;
    if (!a || !b)
        return 3;
    double s = 0;
    const double *x = a->GetValues(), *y = b->GetValues();
    for (int i = 0; i < kSpectrumGridCount; ++i)
        s += x[i] * y[i];
    *out = s;
    return 0;
}

double SpectrumDistance(const TSpectrum *a, const TSpectrum *b)
{
    if (!a || !b)
        return 3;
    double s = 0;
    const double *x = a->GetValues(), *y = b->GetValues();
    for (int i = 0; i < kSpectrumGridCount; ++i)
        s += (x[i] - y[i]) * (x[i] - y[i]);
    return std::sqrt(s);
}

namespace {
struct DensityChannel {
    int first_nm;
    std::vector<double> w;
};
const double kVisual[] = {0.000001, 0.000005, 0.00002,  0.000078, 0.000265, 0.000612, 0.001166, 0.002103, 0.003616,
                          0.006215, 0.010394, 0.017922, 0.0308,   0.047713, 0.063225, 0.076004, 0.085689, 0.092228,
                          0.094578, 0.092287, 0.085415, 0.075474, 0.063572, 0.05072,  0.037051, 0.025626, 0.016368,
                          0.009723, 0.005303, 0.002922, 0.001459, 0.000753, 0.000398, 0.000195, 0.0001};
const DensityChannel &channel(int standard, int c)
{
    static const DensityChannel table[4][3] = {
        {{600,
          {0.001269, 0.149171, 0.342921, 0.254791, 0.137854, 0.066184, 0.027228, 0.012208, 0.005007, 0.002047, 0.00083,
           0.000319, 0.000123, 0.000048}},
         {500, {0.000144, 0.02121, 0.19325, 0.319421, 0.257134, 0.140865, 0.053024, 0.012969, 0.001862, 0.000121}},
         {420, {0.013101, 0.215845, 0.327534, 0.267595, 0.136582, 0.036029, 0.003193, 0.000121}}},
        {{570,
          {0.000192, 0.001438, 0.095841, 0.319468, 0.271548, 0.175708, 0.079867, 0.031947, 0.015973, 0.004792, 0.001597,
           0.000958, 0.000479, 0.00016, 0.000032}},
         {480,
          {0.0019, 0.0095, 0.057002, 0.129204, 0.174805, 0.190006, 0.167205, 0.125404, 0.079802, 0.041801, 0.017101,
           0.00475, 0.00133, 0.000171, 0.000019}},
         {380,
          {0.000422, 0.00211, 0.008438, 0.023909, 0.056256, 0.084383, 0.115324, 0.132201, 0.140639, 0.13642, 0.119543,
           0.091415, 0.056256, 0.025315, 0.007032, 0.000281}}},
        {{590, {0.034374, 0.09717, 0.205349, 0.270372, 0.227171, 0.118962, 0.046602}},
         {500, {0.030597, 0.090044, 0.197644, 0.269648, 0.23431, 0.126642, 0.051115}},
         {400, {0.023824, 0.076358, 0.181394, 0.266369, 0.247905, 0.142913, 0.061237}}},
        {{620, {1}}, {530, {1}}, {430, {1}}},
    };
    static const DensityChannel visual{390, std::vector<double>(std::begin(kVisual), std::end(kVisual))};
    return c == 3 ? visual : table[standard][c];
}
} // namespace

const char *const *DensityStandardNames()
{
    static const char *const names[4] = {"ANSI A", "ANSI T", "DIN", "DIN NB"};
    return names;
}

int32_t SpectrumDensity(const TSpectrum *s, int32_t standard, double *densities, int32_t *dominant)
{
    if (!s || !densities || !dominant || standard < 0 || standard > 3)
        return 2;
    const double *g = s->GetValues();
    for (int c = 0; c < 4; ++c) {
        const DensityChannel &ch = channel(standard, c);
        double sum = 0;
        const int i0 = (ch.first_nm - 380) / 10;
        for (size_t j = 0; j < ch.w.size(); ++j)
            sum += ch.w[j] * g[size_t(i0) + j];
        if (!(sum > 0))
            return 3;
        densities[c] = std::log10(1.0 / sum);
    }
    int dom = 0;
    double lo = densities[0], hi = densities[0];
    for (int c = 1; c < 4; ++c) {
        if (densities[c] > densities[dom])
            dom = c;
        lo = std::min(lo, densities[c]);
        hi = std::max(hi, densities[c]);
    }
    if (hi != 0 && lo / hi > 0.7)
        dom = 3;
    *dominant = dom;
    return 0;
}

bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

double ScanDouble(const char **cursor)
{
    const char *c = *cursor;
    while (*c && !IsNumberChar(*c))
        ++c;
    char *end = nullptr;
    const double v = std::strtod(c, &end);
    if (end == c && *c)
        ++end; // a lone sign or dot is skipped
    *cursor = end ? end : c;
    return v;
}

int32_t ScanInt(const char **cursor)
{
    const double v = ScanDouble(cursor);
    if (!(v > -2147483648.0 && v < 2147483647.0))
        return -1;
    return int32_t(v);
}

int32_t ColourTemperature(const double *xyz, double *kelvin)
{
    static const double rt[31] = {DBL_MIN, 10e-6,  20e-6,  30e-6,  40e-6,  50e-6,  60e-6,  70e-6,
                                  80e-6,   90e-6,  100e-6, 125e-6, 150e-6, 175e-6, 200e-6, 225e-6,
                                  250e-6,  275e-6, 300e-6, 325e-6, 350e-6, 375e-6, 400e-6, 425e-6,
                                  450e-6,  475e-6, 500e-6, 525e-6, 550e-6, 575e-6, 600e-6};
    static const double uvt[31][3] = {
        {0.18006, 0.26352, -0.24341}, {0.18066, 0.26589, -0.25479}, {0.18133, 0.26846, -0.26876},
        {0.18208, 0.27119, -0.28539}, {0.18293, 0.27407, -0.30470}, {0.18388, 0.27709, -0.32675},
        {0.18494, 0.28021, -0.35156}, {0.18611, 0.28342, -0.37915}, {0.18740, 0.28668, -0.40955},
        {0.18880, 0.28997, -0.44278}, {0.19032, 0.29326, -0.47888}, {0.19462, 0.30141, -0.58204},
        {0.19962, 0.30921, -0.70471}, {0.20525, 0.31647, -0.84901}, {0.21142, 0.32312, -1.0182},
        {0.21807, 0.32909, -1.2168},  {0.22511, 0.33439, -1.4512},  {0.23247, 0.33904, -1.7298},
        {0.24010, 0.34308, -2.0637},  {0.24792, 0.34655, -2.4681},  {0.25591, 0.34951, -2.9641},
        {0.26400, 0.35200, -3.5814},  {0.27218, 0.35407, -4.3633},  {0.28039, 0.35577, -5.3762},
        {0.28863, 0.35714, -6.7262},  {0.29685, 0.35823, -8.5955},  {0.30505, 0.35907, -11.324},
        {0.31320, 0.35968, -15.628},  {0.32129, 0.36011, -23.325},  {0.32931, 0.36038, -40.770},
        {0.33724, 0.36051, -116.45}};
    if (!xyz || !kelvin)
        return -1;
    if (xyz[0] < 1e-20 && xyz[1] < 1e-20 && xyz[2] < 1e-20)
        return -1;
    const double den = xyz[0] + 15 * xyz[1] + 3 * xyz[2];
    if (den == 0)
        return -1;
    const double u = 4 * xyz[0] / den, v = 6 * xyz[1] / den;
    double dm = 0;
    for (int i = 0; i < 31; ++i) {
        const double di = (v - uvt[i][1]) - uvt[i][2] * (u - uvt[i][0]);
        if (i > 0 && ((di < 0 && dm >= 0) || (di >= 0 && dm < 0))) {
            const double Dm = dm / std::sqrt(1 + uvt[i - 1][2] * uvt[i - 1][2]);
            const double Di = di / std::sqrt(1 + uvt[i][2] * uvt[i][2]);
            *kelvin = 1.0 / (rt[i - 1] + Dm / (Dm - Di) * (rt[i] - rt[i - 1]));
            return 0;
        }
        dm = di;
    }
    return -1;
}
