// Neugebauer model from primaries and tone wedges.
#include "qxcms_neugeb.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_list.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Predicts the XYZ colour of overprinted inks from the colours of all ink combinations and one
// tone wedge per ink. neugeb_new scales the primaries and turns the wedges into curves from tone
// to coverage. An evaluation sends the tones through these curves, turns the coverages into one
// weight per primary and sums the weighted primaries. The evaluators differ in whose curve they
// use: each ink's deciding channel, Y for all inks, or each channel its own. Work arrays and
// lazily built inverses live in the model, so threads must not share one without locking.
const char kFile[] = "QXCMS/CMS/Private/Source/qxcms_neugeb";

// Lets unique_ptr release interpolators through their library function, so early returns in
// neugeb_new free those already built.
struct InterpFree {
    void operator()(LIN_INTERP *li) const { lin_interp_double_free(li); }
};
using Interp = std::unique_ptr<LIN_INTERP, InterpFree>;

} // namespace

struct NEUGEB {
    int32_t n = 0;
    // Equals 2 to the power n; bit k of a primary's index belongs to ink k.
    int32_t primaries = 0;
    std::vector<int32_t> decide;         // per ink: 0, 1 or 2 for X, Y, Z
    std::vector<uint8_t> combinations;   // primaries rows of n bytes
    std::vector<double> coverage;        // work: n coverages
    std::vector<double> xyz;             // primaries x 3, divided by scale
    std::vector<double> weights;         // work: primaries weights
    std::vector<Interp> interp;          // 3 per ink: tone -> coverage
    std::vector<Interp> inverse;         // made on first use
    // Largest absolute Y among the primaries as passed in; weighted_sum multiplies it back.
    double scale = 0;
};

namespace {

// Demichel weights by halving, from the inks' coverages: the weight of primary p is the
// product of (1 - c_k) for the inks it prints and c_k for the others.
void demichel(NEUGEB *m, const double *c)
{
    const int32_t n = m->n;
    double *w = m->weights.data();
    const size_t top = size_t(1) << (n - 1);
    // The last ink splits the total weight of 1 between indexes 0 and top. All coverages at 1 put
    // the whole weight on primary 0, all at 0 on the last primary.
    w[0] = c[n - 1];
    w[top] = 1 - c[n - 1];
    for (int32_t k = n - 2; k >= 0; --k) {
        const size_t half = size_t(1) << k;
        // Visits just the slots filled so far and splits each in two. For c = {0.25, 0.5} the
        // weights go from 0.5 at indexes 0 and 2 to 0.125, 0.375, 0.125, 0.375, which still add up
        // to 1.
        for (size_t i = 0; i < size_t(m->primaries); i += 2 * half) {
            const double v = w[i];
            w[i] = v * c[k];
            w[i + half] = v * (1 - c[k]);
        }
    }
}

// The threshold must match the one in neugeb_new: below it the primaries were left undivided, so
// nothing may be multiplied back.
double factor(const NEUGEB *m) { return m->scale > 1e-6 ? m->scale : 1.0; }

// Coverages of the inks through the interpolators of one channel (-1: each ink's deciding one).
bool coverages(NEUGEB *m, const double *tones, int32_t channel, double *out)
{
    for (int32_t k = 0; k < m->n; ++k) {
        const int32_t ch = channel < 0 ? m->decide[size_t(k)] : channel;
        // Curves lie three per ink, in X, Y, Z order. A failure leaves the earlier entries of out
        // already written.
        if (lin_interp_eval(m->interp[size_t(3 * k + ch)].get(), tones[k], &out[k]) != 0)
            return false;
    }
    return true;
}

double weighted_sum(const NEUGEB *m, int32_t channel)
{
    double s = 0;
    for (int32_t p = m->primaries - 1; p >= 0; --p)
        s += m->weights[size_t(p)] * m->xyz[size_t(3 * p + channel)];
    return s * factor(m);
}

} // namespace

// Expects 3 * 2^n primary values, m tones and n * m * 3 wedge values, ordered by ink, then step,
// then channel. The caller owns the result and ends it with neugeb_free; bad arguments or failed
// allocations give null.
NEUGEB *neugeb_new(int32_t n, const double *primaries, int32_t m, const double *tones, const double *wedges)
{
    if (n < 1 || n > NEUGEB_MAX_INKS || m < 1 || !primaries || !tones || !wedges)
        return nullptr;
    auto *model = new (std::nothrow) NEUGEB;
    if (!model) {
        reuse_error("Unable to allocate resources", kFile, __LINE__);
        return nullptr;
    }
    // From here every early return frees the model; release() at the end hands it to the caller.
    std::unique_ptr<NEUGEB> owned(model);
    const bool falling = tones[0] == 1 && tones[m - 1] == 0;
    const bool rising = tones[0] == 0 && tones[m - 1] == 1;
    if (!falling && !rising)
        reuse_error("Invalid percentage data of wedges", kFile, __LINE__);
    model->n = n;
    model->primaries = int32_t(1) << n;
    const size_t count = size_t(model->primaries);
    // Vectors report lack of memory by throwing; catching it here turns that into the null result
    // callers test for.
    try {
        model->decide.assign(size_t(n), 0);
        model->combinations.assign(count * size_t(n), 0);
        model->coverage.assign(size_t(n), 0);
        model->xyz.assign(primaries, primaries + 3 * count);
        model->weights.assign(count, 0);
        model->interp.resize(size_t(3 * n));
        model->inverse.resize(size_t(3 * n));
    } catch (const std::bad_alloc &) {
        reuse_error("Unable to allocate resources", kFile, __LINE__);
        return nullptr;
    }
    // Unpacks the index bits for neugeb_eval_y: with n = 2, primary 2 gets the row {0, 1}.
    for (size_t p = 0; p < count; ++p)
        for (int32_t k = 0; k < n; ++k)
            model->combinations[p * size_t(n) + size_t(k)] = uint8_t((p >> k) & 1);
    for (size_t p = 0; p < count; ++p)
        model->scale = std::max(model->scale, std::fabs(model->xyz[3 * p + 1]));
    if (model->scale > 1e-6)
        for (double &v : model->xyz)
            v /= model->scale;
    for (int32_t k = 0; k < n; ++k) {
        const double *w = wedges + size_t(k) * size_t(m) * 3;
        // Finds the wedge rows for tone 0 and tone 1, whichever way the steps run, so the coverage
        // below rises from 0 to 1 in both cases.
        const double *at0 = tones[0] == 1 ? w + 3 * (m - 1) : w;
        const double *at1 = tones[0] == 1 ? w : w + 3 * (m - 1);
        double largest = -1;
        for (int32_t ch = 0; ch < 3; ++ch) {
            const double d = std::fabs(at1[ch] - at0[ch]);
            // The channel with the widest range decides, as it resolves tones best. On a tie the
            // later one wins: ranges 60, 70, 70 select Z.
            if (d >= largest) {
                largest = d;
                model->decide[size_t(k)] = ch;
            }
        }
        for (int32_t ch = 0; ch < 3; ++ch) {
            Interp li(lin_interp_double_new(m, nullptr));
            if (!li) {
                reuse_error("Unable to allocate resources", kFile, __LINE__);
                return nullptr;
            }
            const double span = at1[ch] - at0[ch];
            for (int32_t s = 0; s < m; ++s) {
                // Coverage is the share of the way from the tone 0 value to the tone 1 value: from
                // 80 to 20, a reading of 35 gives (35 - 80) / -60 = 0.75. A range of 4 or less is
                // too small to divide by reliably, so the tone itself serves as coverage.
                double c = std::fabs(span) > 4 ? (w[3 * s + ch] - at0[ch]) / span : tones[s];
                // Wedge readings beyond the end values would otherwise give coverages outside 0 to
                // 1 and negative weights.
                c = std::min(1.0, std::max(0.0, c));
                if (lin_interp_double_addp(li.get(), tones[s], c) != 0) {
                    reuse_error("Unable to allocate resources", kFile, __LINE__);
                    return nullptr;
                }
            }
            model->interp[size_t(3 * k + ch)] = std::move(li);
        }
    }
    return owned.release();
}

int32_t neugeb_effective(NEUGEB *model, const double *tones, double *out)
{
    if (!model || !tones || !out)
        return -1;
    return coverages(model, tones, -1, out) ? 0 : -1;
}

// Reverses neugeb_effective: takes coverages and returns tones through the inverse of each ink's
// deciding curve. A failure can leave the first tones already written.
int32_t neugeb_nominal(NEUGEB *model, const double *in, double *tones)
{
    if (!model || !in || !tones)
        return -1;
    for (int32_t k = 0; k < model->n; ++k) {
        const size_t i = size_t(3 * k + model->decide[size_t(k)]);
        if (!model->inverse[i]) {
            // Built once per ink and kept, which is why the model cannot be const here.
            model->inverse[i].reset(lin_interp_double_invert(model->interp[i].get()));
            if (!model->inverse[i])
                return -1;
        }
        if (lin_interp_eval(model->inverse[i].get(), in[k], &tones[k]) != 0)
            return -1;
    }
    return 0;
}

int32_t neugeb_eval(NEUGEB *model, const double *tones, double *xyz)
{
    if (!model || !tones || !xyz || !coverages(model, tones, -1, model->coverage.data()))
        return -1;
    // One set of weights serves all three channels, since each ink has a single coverage here.
    demichel(model, model->coverage.data());
    for (int32_t ch = 0; ch < 3; ++ch)
        xyz[ch] = weighted_sum(model, ch);
    return 0;
}

int32_t neugeb_eval_y(NEUGEB *model, const double *tones, double *xyz)
{
    // Channel 1 selects the Y curve for every ink, whatever its deciding channel.
    if (!model || !tones || !xyz || !coverages(model, tones, 1, model->coverage.data()))
        return -1;
    const int32_t n = model->n;
    for (int32_t p = 0; p < model->primaries; ++p) {
        double w = 1;
        for (int32_t k = 0; k < n; ++k) {
            const double c = model->coverage[size_t(k)];
            // Multiplies out the same product that demichel reaches by halving, with a set bit
            // taking 1 - c.
            w *= model->combinations[size_t(p) * size_t(n) + size_t(k)] ? 1 - c : c;
        }
        model->weights[size_t(p)] = w;
    }
    for (int32_t ch = 0; ch < 3; ++ch)
        xyz[ch] = weighted_sum(model, ch);
    return 0;
}

int32_t neugeb_eval_per_channel(NEUGEB *model, const double *tones, double *xyz)
{
    if (!model || !tones || !xyz)
        return -1;
    for (int32_t ch = 0; ch < 3; ++ch) {
        if (!coverages(model, tones, ch, model->coverage.data()))
            return -1;
        // Coverages differ between channels, so the weights must be rebuilt before each sum. If a
        // later channel fails, earlier xyz values are already written.
        demichel(model, model->coverage.data());
        xyz[ch] = weighted_sum(model, ch);
    }
    return 0;
}

int32_t neugeb_get_primaries(const NEUGEB *model, double *out)
{
    if (!model || !out)
        return -1;
    // Copies 3 * 2^n values as stored, so after the division by scale and not in the units passed
    // to neugeb_new.
    std::memcpy(out, model->xyz.data(), model->xyz.size() * sizeof(double));
    return 0;
}

// Accepts null, and returns null so that a caller can clear its pointer in the same statement.
NEUGEB *neugeb_free(NEUGEB *model)
{
    delete model;
    return nullptr;
}
