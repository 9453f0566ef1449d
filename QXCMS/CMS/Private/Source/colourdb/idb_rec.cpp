// Kubelka-Munk data of measured inks and ink recipes.
#include "idb_rec.h"

#include "condirmin.h"
#include "idb_ink.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproclinkfac.h"
#include "tprocfac.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>

namespace {

const char kFile[] = "QXCMS/CMS/Private/Source/idb_rec";
// The samples run from 380 to 730 in steps of 10, which gives (730 - 380) / 10 + 1 = 36.
// idb_ks_at_wavelength turns a wavelength into an index by the same rule.
constexpr int32_t kSamples = 36;
// Recipes and their K/S data are bounded: more inks or concentrations are refused.
constexpr int32_t kMaxInks = 64;
constexpr int32_t kMaxConcentrations = 1024;

// The reflectance r must be above 0, since it is the divisor; idb_ks_new raises lower values
// before calling. A reflectance of 0.5 gives 0.25 / 1 = 0.25, and a full reflectance of 1 gives 0.
double ks_of(double r) { return (1 - r) * (1 - r) / (2 * r); }

// Inverse of ks_of: 0.25 gives 1.25 - sqrt(0.0625 + 0.5) = 0.5.
double reflectance_of(double ks)
{
    // For values between -2 and 0 the root below would be taken of a negative number and give NaN,
    // so negative input ends here.
    if (ks < 0)
        return 0;
    return 1 + ks - std::sqrt(ks * ks + 2 * ks);
}

bool spectrum_of(CDB_COLOR colour, double *out)
{
    // The coordinates are read into a buffer of the largest size, of which the first 36 are handed
    // on. The caller's array is written only on success.
    double v[CDB_MAX_COORD] = {};
    if (!colour || !cdb_color_is_spectral(colour) || cdb_color_get_coord(colour, "spec", v) != 0)
        return false;
    std::memcpy(out, v, kSamples * sizeof(double));
    return true;
}

} // namespace

// Measured data of one ink on one background. It owns its colour handles and the destructor frees
// them, so copying is disabled: two copies would free the same handles. Copies go through
// idb_ks_copy, which makes new handles.
struct IDB_KS {
    CDB_COLOR substrate = nullptr;
    std::vector<double> concentrations; // sorted
    std::vector<CDB_COLOR> samples;     // one per concentration
    // Place of idb_ks_next_conc: -1 before the first call, then the index last returned, and the
    // number of concentrations once the end was passed.
    int32_t cursor = -1;
    double substrate_ks[kSamples] = {};
    // Each value is the K/S of the sample minus the K/S of the substrate at that wavelength. The
    // inner index matches the sorted concentrations, so both lists must grow together.
    std::vector<std::vector<double>> increments; // per wavelength, per concentration

    IDB_KS() = default;
    IDB_KS(const IDB_KS &) = delete;
    IDB_KS &operator=(const IDB_KS &) = delete;
    ~IDB_KS()
    {
        cdb_color_free(substrate);
        for (CDB_COLOR c : samples)
            cdb_color_free(c);
    }
};

// ---- K/S data ------------------------------------------------------------------------------------

IDB_KS *idb_ks_new(int32_t count, const double *concentrations, const CDB_COLOR *samples, CDB_COLOR substrate)
{
    if (count <= 0 || count > kMaxConcentrations || !concentrations || !samples || !substrate)
        return nullptr;
    double sub[kSamples];
    if (!spectrum_of(substrate, sub))
        return nullptr;
    auto *data = new (std::nothrow) IDB_KS;
    if (!data) {
        reuse_error("Can not malloc!", kFile, __LINE__);
        return nullptr;
    }
    // Every early return below frees the half-built data, with the handles it holds so far,
    // through this pointer. Ownership leaves it only at the final release.
    std::unique_ptr<IDB_KS> owned(data);
    // The data keeps handles of its own for the substrate and the samples. The caller goes on
    // owning those it passed in and frees them itself, as idb_ink_ks_set does.
    data->substrate = cdb_color_deepcopy(substrate);
    // A reflectance of 0 would divide by zero in ks_of. At 0.0001 the K/S is about 4999, which is
    // large but finite.
    for (int32_t w = 0; w < kSamples; ++w)
        data->substrate_ks[w] = ks_of(sub[w] <= 0 ? 0.0001 : sub[w]);
    // Indices are sorted instead of the arrays, so that each concentration stays with its colour
    // and the caller's arrays stay as they are. Concentrations 100, 0, 50 give the order 1, 2, 0;
    // equal ones keep their input order.
    std::vector<int32_t> order(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return concentrations[a] < concentrations[b]; });
    // The concentration list and the 36 increment functions, each with room for every sample.
    try {
        data->concentrations.reserve(size_t(count));
        data->samples.reserve(size_t(count));
    } catch (const std::bad_alloc &) {
        reuse_error("func_new : unable to create new instance of func", kFile, __LINE__);
        return nullptr;
    }
    try {
        data->increments.assign(kSamples, std::vector<double>());
        for (std::vector<double> &f : data->increments)
            f.reserve(size_t(count));
    } catch (const std::bad_alloc &) {
        reuse_error("func_new : unable to malloc", kFile, __LINE__);
        return nullptr;
    }
    for (int32_t i : order) {
        double r[kSamples];
        // One sample without a spectrum refuses the whole data set instead of being left out.
        if (!std::isfinite(concentrations[i]) || !spectrum_of(samples[i], r))
            return nullptr;
        data->concentrations.push_back(concentrations[i]);
        data->samples.push_back(cdbi_color_new2(samples[i]));
        // Worked example: a substrate reflectance of 0.8 has K/S 0.04 / 1.6 = 0.025 and a sample
        // of 0.25 has 0.5625 / 0.5 = 1.125, so the stored increment is 1.1. A sample lighter than
        // its substrate gives a negative increment.
        for (int32_t w = 0; w < kSamples; ++w)
            data->increments[size_t(w)].push_back(ks_of(r[w] <= 0 ? 0.001 : r[w]) - data->substrate_ks[w]);
    }
    return owned.release();
}

IDB_KS *idb_ks_copy(const IDB_KS *data)
{
    // Null in gives null out; idb_ks_set_copy relies on this for slots that hold no data.
    if (!data)
        return nullptr;
    auto *copy = new (std::nothrow) IDB_KS;
    if (!copy) {
        reuse_error("Can not malloc!", kFile, __LINE__);
        return nullptr;
    }
    // The cursor is not taken over: a copy starts at -1, so walking through it does not depend on
    // how far the source was read.
    copy->substrate = cdbi_color_new2(data->substrate);
    copy->concentrations = data->concentrations;
    for (CDB_COLOR c : data->samples)
        copy->samples.push_back(cdbi_color_new2(c));
    std::memcpy(copy->substrate_ks, data->substrate_ks, sizeof copy->substrate_ks);
    copy->increments = data->increments;
    return copy;
}

void idb_ks_free(IDB_KS *data) { delete data; }

namespace {

// The increment at a concentration of one wavelength: linear between the measured
// concentrations, the highest's value above them; below the lowest, the lowest's value or
// (from_zero) the line from concentration 0 with value 0.
double increment_at(const IDB_KS *data, int32_t w, double c, bool from_zero)
{
    const std::vector<double> &cs = data->concentrations;
    const std::vector<double> &v = data->increments[size_t(w)];
    // Finds the first concentration not below c. With concentrations 20, 50, 100 and values 0.2,
    // 0.5, 0.9, a c of 75 lands on 100 and gives 0.5 + 0.4 * 25 / 50 = 0.7. Above 100 the answer
    // stays 0.9.
    auto it = std::lower_bound(cs.begin(), cs.end(), c);
    if (it == cs.end())
        return v.back();
    const size_t i = size_t(it - cs.begin());
    // Here c is at or below the lowest concentration. In the same example a c of 10 gives 0.2, or
    // 0.2 * 10 / 20 = 0.1 with from_zero. A lowest concentration of 0 leaves no line to draw and
    // would be a zero divisor, so its value is returned directly.
    if (i == 0) {
        if (!from_zero || cs[0] <= 0 || c >= cs[0])
            return v[0];
        return v[0] * c / cs[0];
    }
    // The search leaves c above c0 and not above c1. Where a concentration was measured twice, c
    // equal to it takes the first sample, while a slightly higher c starts from the last one.
    const double c0 = cs[i - 1], c1 = cs[i];
    return c1 == c0 ? v[i] : v[i - 1] + (v[i] - v[i - 1]) * (c - c0) / (c1 - c0);
}

} // namespace

// Fills 36 values. Below the lowest measured concentration the lowest sample's increment is held,
// unlike in idb_ks_at_wavelength, which runs down to 0 there; the two answers differ in that
// range.
int32_t idb_ks_at_conc(const IDB_KS *data, double concentration, double *out)
{
    if (!data || !out || data->concentrations.empty())
        return -1;
    for (int32_t w = 0; w < kSamples; ++w)
        out[w] = increment_at(data, w, concentration, false);
    return 0;
}

int32_t idb_ks_at_wavelength(const IDB_KS *data, int32_t wavelength, double concentration, double *out)
{
    // The range check keeps the index below within 0 to 35. The division drops the remainder, so a
    // wavelength between two samples uses the lower one: 555 gives index 17, the sample at 550.
    if (!data || !out || data->concentrations.empty() || wavelength < 380 || wavelength > 730)
        return -1;
    *out = increment_at(data, (wavelength - 380) / 10, concentration, true);
    return 0;
}

// Walks the concentrations in rising order. Mode 0 restarts at the lowest and is changed to 1 for
// the caller, mode 1 steps on, and other values read the current entry again. The colour returned
// is a new handle that the caller must free.
double idb_ks_next_conc(IDB_KS *data, int32_t *mode, CDB_COLOR *colour)
{
    if (colour)
        *colour = nullptr;
    if (!data || !mode)
        return -1;
    int32_t next = data->cursor;
    if (*mode == 0) {
        next = 0;
        *mode = 1;
    } else if (*mode == 1) {
        ++next;
    }
    // At the end the cursor is parked at the list size, so further steps in mode 1 keep answering
    // -1 instead of counting on. Only mode 0 brings the walk back.
    if (next < 0 || size_t(next) >= data->concentrations.size()) {
        data->cursor = int32_t(data->concentrations.size());
        return -1;
    }
    data->cursor = next;
    if (colour)
        *colour = cdbi_color_new2(data->samples[size_t(next)]);
    return data->concentrations[size_t(next)];
}

// The handle returned belongs to the caller, and freeing it leaves the data's own substrate in
// place.
CDB_COLOR idb_ks_get_substrate(const IDB_KS *data) { return data ? cdb_color_deepcopy(data->substrate) : nullptr; }

int32_t idb_ks_get_substrate_ks(const IDB_KS *data, double *out)
{
    if (!data || !out)
        return -1;
    std::memcpy(out, data->substrate_ks, sizeof data->substrate_ks);
    return 0;
}

double idb_ks_max_conc(const IDB_KS *data)
{
    // The list is sorted, so its last entry is the highest. -1 stands for no data, which callers
    // test for with a comparison below 0.
    return data && !data->concentrations.empty() ? data->concentrations.back() : -1;
}

// ---- sets ----------------------------------------------------------------------------------------

struct IDB_KS_SET {
    // Empty is a slot nobody has set, Absent one that was marked as having no data.
    // idb_ks_set_slot answers null for both; idb_ks_set_is_absent tells them apart. A data pointer
    // is non-null only in a Present slot.
    enum State { Empty, Absent, Present };
    State state[3] = {Empty, Empty, Empty};
    IDB_KS *data[3] = {nullptr, nullptr, nullptr};
    ~IDB_KS_SET()
    {
        for (IDB_KS *d : data)
            idb_ks_free(d);
    }
};

IDB_KS_SET *idb_ks_set_new() { return new (std::nothrow) IDB_KS_SET; }

// The set stores copies, so the three arguments stay with the caller. Slots are 0 white, 1 grey
// and 2 black throughout; a null argument marks its slot absent.
IDB_KS_SET *idb_ks_set_new3(const IDB_KS *white, const IDB_KS *grey, const IDB_KS *black)
{
    IDB_KS_SET *set = idb_ks_set_new();
    if (!set)
        return nullptr;
    const IDB_KS *given[3] = {white, grey, black};
    for (int32_t i = 0; i < 3; ++i)
        if (given[i])
            idb_ks_set_replace(set, i, given[i]);
        else
            idb_ks_set_mark_absent(set, i);
    return set;
}

IDB_KS_SET *idb_ks_set_copy(const IDB_KS_SET *set)
{
    if (!set)
        return nullptr;
    IDB_KS_SET *copy = idb_ks_set_new();
    if (!copy)
        return nullptr;
    for (int32_t i = 0; i < 3; ++i) {
        copy->state[i] = set->state[i];
        copy->data[i] = idb_ks_copy(set->data[i]);
    }
    return copy;
}

void idb_ks_set_free(IDB_KS_SET *set) { delete set; }

int32_t idb_ks_set_replace(IDB_KS_SET *set, int32_t slot, const IDB_KS *data)
{
    if (!set || slot < 0 || slot > 2 || !data)
        return -1;
    // Copying comes before freeing. If the copy fails the slot keeps its old data, and the
    // argument may even be the data now held in this slot.
    IDB_KS *copy = idb_ks_copy(data);
    if (!copy)
        return -1;
    idb_ks_free(set->data[slot]);
    set->data[slot] = copy;
    set->state[slot] = IDB_KS_SET::Present;
    return 0;
}

int32_t idb_ks_set_mark_absent(IDB_KS_SET *set, int32_t slot)
{
    if (!set || slot < 0 || slot > 2)
        return -1;
    idb_ks_free(set->data[slot]);
    set->data[slot] = nullptr;
    set->state[slot] = IDB_KS_SET::Absent;
    return 0;
}

bool idb_ks_set_is_absent(const IDB_KS_SET *set, int32_t slot)
{
    return set && slot >= 0 && slot <= 2 && set->state[slot] == IDB_KS_SET::Absent;
}

bool idb_ks_set_is_present(const IDB_KS_SET *set, int32_t slot)
{
    return set && slot >= 0 && slot <= 2 && set->state[slot] == IDB_KS_SET::Present;
}

// The pointer is borrowed: it ends when the slot is replaced or marked absent, or when the set is
// freed. A null set or a slot outside 0 to 2 gives null, so callers can pass on an unchecked set.
IDB_KS *idb_ks_set_slot(const IDB_KS_SET *set, int32_t slot)
{
    return idb_ks_set_is_present(set, slot) ? set->data[slot] : nullptr;
}

int32_t idb_ks_set_white_count(const IDB_KS_SET *set)
{
    const IDB_KS *d = idb_ks_set_slot(set, IDB_KS_WHITE);
    return d ? int32_t(d->concentrations.size()) : -1;
}

double idb_ks_set_white_max_conc(const IDB_KS_SET *set) { return idb_ks_max_conc(idb_ks_set_slot(set, IDB_KS_WHITE)); }

// Needs room for six handles: entries 0 to 2 are the inks at concentration 100 by slot, entries 3
// to 5 the bare substrates. The caller frees them.
int32_t idb_ks_set_solid_spectra(TLibrary *library, const IDB_KS_SET *set, CDB_COLOR *out)
{
    if (!library || !set || !out)
        return -1;
    for (int32_t i = 0; i < 6; ++i)
        out[i] = nullptr;
    for (int32_t slot = 0; slot < 3; ++slot) {
        const IDB_KS *d = idb_ks_set_slot(set, slot);
        // A slot without data gives no spectra.
        if (!d)
            continue;
        double ink[CDB_MAX_COORD] = {}, sub[CDB_MAX_COORD] = {};
        for (int32_t w = 0; w < kSamples; ++w) {
            // If the highest measured concentration is 80, the value at 80 is used for 100, as
            // increment_at does not extrapolate.
            ink[w] = reflectance_of(d->substrate_ks[w] + increment_at(d, w, 100.0, false));
            sub[w] = reflectance_of(d->substrate_ks[w]);
        }
        out[slot] = cdbi_color_new(library, nullptr, ink, "spec");
        out[3 + slot] = cdbi_color_new(library, nullptr, sub, "spec");
    }
    return 0;
}

// ---- K/S of measured inks ------------------------------------------------------------------------

IDB_KS_SET *idb_ink_ks_set(TLibrary *library, const TInk *ink)
{
    // Only a TRealInk carries measured series; other kinds of ink give null here.
    const auto *real = ink ? dynamic_cast<const TRealInk *>(ink->GetInkRep()) : nullptr;
    if (!library || !real)
        return nullptr;
    IDB_KS_SET *set = idb_ks_set_new();
    if (!set)
        return nullptr;
    for (int32_t slot = 0; slot < 3; ++slot) {
        const TInkSeries &s = real->Series(slot);
        IDB_KS *data = nullptr;
        if (!s.empty() && s.colors.size() == s.concentrations.size() && s.substrate.process == "spec") {
            std::vector<CDB_COLOR> samples;
            bool spectral = s.substrate.values.size() == size_t(kSamples);
            // Once a colour is found not to be spectral the flag stays false, the remaining
            // entries become null and the slot ends up absent. Handles made before that are still
            // freed below.
            for (const TInkColor &c : s.colors) {
                spectral = spectral && c.process == "spec" && c.values.size() == size_t(kSamples);
                samples.push_back(spectral ? cdbi_color_new(library, nullptr, c.values.data(), "spec") : nullptr);
            }
            CDB_COLOR sub = spectral ? cdbi_color_new(library, nullptr, s.substrate.values.data(), "spec") : nullptr;
            if (spectral)
                data = idb_ks_new(int32_t(samples.size()), s.concentrations.data(), samples.data(), sub);
            for (CDB_COLOR c : samples)
                cdb_color_free(c);
            cdb_color_free(sub);
        }
        if (data) {
            // The new data is handed straight to the set, without the copy that idb_ks_set_replace
            // would make, so it must not be freed here.
            set->data[slot] = data;
            set->state[slot] = IDB_KS_SET::Present;
        } else {
            set->state[slot] = IDB_KS_SET::Absent;
        }
    }
    // White is required while grey and black may be absent. A set returned from here therefore has
    // white data, but the other slots must be checked.
    if (!idb_ks_set_is_present(set, IDB_KS_WHITE)) {
        idb_ks_set_free(set);
        return nullptr;
    }
    return set;
}

// ---- recipes -------------------------------------------------------------------------------------

TRecipe::TRecipe(TLibrary *library) : TCMSObj(library) {}

TRecipe::~TRecipe() = default;

TRecipe *idb_rec_new1(TLibrary *library, int32_t count, const double *concentrations, TInk *const *inks)
{
    if (count <= 0 || count > kMaxInks || !concentrations || !inks)
        return nullptr;
    for (int32_t i = 0; i < count; ++i)
        if (!inks[i])
            return nullptr;
    auto *r = new (std::nothrow) TRecipe(library);
    if (!r) {
        reuse_errorf(kFile, __LINE__, "%s : unable to malloc", "idb_rec_new1");
        return nullptr;
    }
    // The recipe owns copies of the inks. The three lists grow together and share one index; the
    // K/S entries start empty and load_ks fills them at the first prediction.
    for (int32_t i = 0; i < count; ++i) {
        r->inks.push_back(std::make_unique<TInk>(*inks[i]));
        r->concentrations.push_back(concentrations[i]);
        r->ks.emplace_back();
    }
    return r;
}

TRecipe *idb_rec_copy(const TRecipe *recipe)
{
    if (!recipe)
        return nullptr;
    // The copy goes through idb_rec_new1, so it starts without loaded K/S data, and a recipe
    // without inks gives null because a count of 0 is refused there.
    std::vector<TInk *> inks; // borrowed from the recipe
    for (const auto &ink : recipe->inks)
        inks.push_back(ink.get());
    return idb_rec_new1(recipe->Library(), int32_t(inks.size()), recipe->concentrations.data(), inks.data());
}

int32_t idb_rec_get_nrinks(const TRecipe *recipe, int32_t *count)
{
    if (!recipe || !count)
        return -1;
    *count = int32_t(recipe->inks.size());
    return 0;
}

TInk *idb_rec_get_ink(const TRecipe *recipe, int32_t index, double *concentration)
{
    if (!recipe)
        return nullptr;
    if (index < 0 || size_t(index) >= recipe->inks.size()) {
        reuse_errorf(kFile, __LINE__, "%s : there are only %d inks in this recipe", "idb_rec_get_ink",
                     int32_t(recipe->inks.size()));
        return nullptr;
    }
    if (concentration)
        *concentration = recipe->concentrations[size_t(index)];
    // The ink is a new copy that the caller must delete; changing it does not change the recipe.
    return new TInk(*recipe->inks[size_t(index)]);
}

namespace {

bool load_ks(TRecipe *r)
{
    // Data is built once per ink and then kept. It does not depend on the recipe's concentrations,
    // so idb_rec_match can change these many times without loading again.
    for (size_t i = 0; i < r->inks.size(); ++i) {
        if (!r->ks[i])
            r->ks[i].reset(idb_ink_ks_set(r->Library(), r->inks[i].get()));
        if (!r->ks[i])
            return false;
    }
    return true;
}

// Spectra of the substrates and mixtures; backgrounds: 1 (white) or 3.
int32_t predict(TRecipe *r, int32_t backgrounds, CDB_COLOR *out)
{
    // The first half of the output is substrates, the second half mixtures: entries 0 to 2 and 3
    // to 5 for three backgrounds, 0 and 1 for white alone. Clearing them first leaves no stray
    // handles after a failure. A recipe without inks succeeds with all entries null.
    for (int32_t i = 0; i < 2 * backgrounds; ++i)
        out[i] = nullptr;
    if (r->inks.empty())
        return 0;
    if (!load_ks(r))
        return -1;
    double sub[3][CDB_MAX_COORD] = {}, mix[3][CDB_MAX_COORD] = {};
    for (int32_t b = 0; b < backgrounds; ++b) {
        // The first ink's substrate stands for the whole mixture; the other inks add only their
        // increments to it.
        const IDB_KS *first = idb_ks_set_slot(r->ks[0].get(), b);
        if (!first)
            return -1;
        for (int32_t w = 0; w < kSamples; ++w) {
            const double sks = first->substrate_ks[w];
            const double rs = reflectance_of(sks);
            sub[b][w] = rs;
            // Two sums are kept. Substrate K/S 0.02 with increments 0.13 and 0.10 sums to 0.25, a
            // reflectance of 0.5. For black the reflectance gains are added instead: substrate
            // 0.01 with single inks at 0.04 and 0.03 gives 0.01 + 0.03 + 0.02 = 0.06.
            double sum = sks, black = rs;
            for (size_t i = 0; i < r->inks.size(); ++i) {
                const IDB_KS *d = idb_ks_set_slot(r->ks[i].get(), b);
                if (!d)
                    return -1;
                // Below the lowest measured concentration the ink's share runs down to nothing
                // at concentration 0: an ink left out of a mixture adds no colour.
                const double inc = increment_at(d, w, r->concentrations[i], true);
                sum += inc;
                black += reflectance_of(sks + inc) - rs;
            }
            mix[b][w] = b == IDB_KS_BLACK ? std::max(0.0, black) : reflectance_of(sum);
        }
    }
    // Handles are made only after every background has been computed, so the error returns above
    // have nothing to free.
    for (int32_t b = 0; b < backgrounds; ++b) {
        out[b] = cdbi_color_new(r->Library(), nullptr, sub[b], "spec");
        out[backgrounds + b] = cdbi_color_new(r->Library(), nullptr, mix[b], "spec");
    }
    return 0;
}

} // namespace

int32_t idb_rec_predict(TRecipe *recipe, CDB_COLOR *out)
{
    if (!recipe || !out)
        return -1;
    // The output needs room for six handles here, against two in idb_rec_predict_on_white.
    return predict(recipe, 3, out);
}

int32_t idb_rec_predict_on_white(TRecipe *recipe, CDB_COLOR *out)
{
    if (!recipe || !out)
        return -1;
    return predict(recipe, 1, out);
}

namespace {

// Passed through the minimiser to match_cost. The recipe is borrowed from idb_rec_match and its
// concentrations are overwritten at each evaluation.
struct MatchContext {
    TRecipe *recipe;
    double target[3];
};

double match_cost(void *context, void *, const double *x)
{
    auto *m = static_cast<MatchContext *>(context);
    // The search works in hundredths of a concentration unit: an x of 2500 is a concentration of
    // 25. The limit on the sum and the final division in idb_rec_match use the same factor, so the
    // three must change together.
    for (size_t i = 0; i < m->recipe->concentrations.size(); ++i)
        m->recipe->concentrations[i] = x[i] / 100;
    // A point whose mixture cannot be predicted costs more than any colour difference, so that
    // the search never settles there.
    constexpr double kUnusable = 1e10;
    CDB_COLOR out[2];
    if (predict(m->recipe, 1, out) != 0 || !out[1])
        return kUnusable;
    double lab[CDB_MAX_COORD] = {};
    const int32_t r = cdb_color_get_coord(out[1], "lab", lab);
    cdb_color_free(out[0]);
    cdb_color_free(out[1]);
    if (r != 0)
        return kUnusable;
    // Straight-line distance in Lab: differences of 1, 2 and 2 give sqrt(9) = 3.
    double d = 0;
    for (int i = 0; i < 3; ++i)
        d += (lab[i] - m->target[i]) * (lab[i] - m->target[i]);
    return std::sqrt(d);
}

} // namespace

TRecipe *idb_rec_match(TLibrary *library, const double *lab, int32_t count, TInk *const *inks, double *difference)
{
    if (!library || !lab || count <= 0 || count > kMaxInks || !inks)
        return nullptr;
    std::vector<double> start(size_t(count), 0.0);
    std::unique_ptr<TRecipe> work(idb_rec_new1(library, count, start.data(), inks));
    // Loading all K/S data before the search turns an unusable ink into an early null, instead of
    // a search in which every point costs the same.
    if (!work || !load_ks(work.get()))
        return nullptr;
    double highest = -1;
    for (const auto &s : work->ks) {
        highest = idb_ks_set_white_max_conc(s.get());
        if (highest < 0)
            return nullptr;
    }
    const int previous = reuse_set_warning_level(2);
    // x_i >= 0, and their sum at most 100 times the highest concentration of the last ink.
    std::vector<double> A(size_t((count + 1) * count), 0.0), b(size_t(count + 1), 0.0);
    // One row per ink says -x_i <= 0 and the last row says that the sum is at most b. For two inks
    // the rows are (-1, 0), (0, -1) and (1, 1); with a highest concentration of 100 the last bound
    // is 10000.
    for (int32_t i = 0; i < count; ++i) {
        A[size_t(i * count + i)] = -1;
        A[size_t(count * count + i)] = 1;
    }
    b[size_t(count)] = 100 * highest;
    lincon *set = lincon_new(A.data(), b.data(), count + 1, nullptr, nullptr, 0, count);
    MatchContext context{work.get(), {lab[0], lab[1], lab[2]}};
    // The search starts with all inks at 0, a point that meets every constraint.
    std::vector<double> x(size_t(count), 0.0);
    double value = 0;
    unsigned iterations = 0;
    // The minimiser answers 0 when it stopped at its iteration limit; the recipe is built from
    // where it stopped all the same, and the difference returned says how close that is.
    if (set)
        condirmin_constrained(x.data(), count, 1e-7, &iterations, &value, set, match_cost, &context, nullptr);
    lincon_free(set);
    // The earlier warning level is put back before either return below, so the change lasts only
    // for the search.
    reuse_set_warning_level(previous);
    if (!set)
        return nullptr;
    // The cost is computed again at the final x, so the difference belongs to exactly the
    // concentrations returned, also when the search stopped early.
    const double final_difference = match_cost(&context, nullptr, x.data());
    if (difference)
        *difference = final_difference;
    for (double &v : x)
        v /= 100;
    return idb_rec_new1(library, count, x.data(), inks);
}

// ---- recipe stream -------------------------------------------------------------------------------

namespace {

// The order matters: idb_rec_field_index returns the position here, and idb_rec_read branches on
// 1, 2 and 3.
const char *const kFields[] = {"version", "nrinks", "perc", "inkinfo"};
const char kEnd[] = "@ENDRECIPEFIELD";

// Lowest byte first: 3 is written as 03 00 00 00. Shifting the unsigned value keeps the result
// defined for negative numbers too.
void put_le32(std::ostream &out, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.put(char(uint8_t(uint32_t(v) >> (8 * i))));
}

// Highest byte first, unlike the ink count: 50.0 is written as 42 48 00 00. Concentrations are
// narrowed to float, so one read back may differ slightly from the one written.
void put_be_float(std::ostream &out, double v)
{
    const float f = float(v);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 3; i >= 0; --i)
        out.put(char(uint8_t(bits >> (8 * i))));
}

bool get_bytes(std::istream &in, char *buffer, size_t n) { return bool(in.read(buffer, std::streamsize(n))); }

// A blank ends a word in read_word, so names must not contain one. The change cannot be undone
// with certainty, because a '_' of the name's own looks the same; idb_rec_read therefore tries
// both spellings.
std::string underscored(const char *text)
{
    std::string s = text ? text : "";
    std::replace(s.begin(), s.end(), ' ', '_');
    return s;
}

std::string blanked(std::string text)
{
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

// Reads a word up to a blank; false at the end of the stream or past the limit.
bool read_word(std::istream &in, std::string *word, size_t limit = 1024)
{
    word->clear();
    while (in.peek() == ' ')
        in.get();
    char c;
    // Exactly one blank is consumed after the word. The raw bytes after "nrinks " or "perc " thus
    // stay untouched, even if the first of them has the value of a blank.
    while (in.get(c)) {
        if (c == ' ')
            return !word->empty();
        if (word->size() >= limit)
            return false;
        word->push_back(c);
    }
    return !word->empty();
}

} // namespace

int32_t idb_rec_field_index(const char *name)
{
    for (int32_t i = 0; i < 4; ++i)
        if (name && std::strcmp(name, kFields[i]) == 0)
            return i;
    return -1;
}

std::ostream &idb_rec_write(std::ostream &out, const TRecipe *recipe)
{
    if (!recipe)
        return out;
    const int32_t n = int32_t(recipe->inks.size());
    out << "{ version ";
    put_le32(out, 0);
    out << " " << kEnd << " nrinks ";
    put_le32(out, n);
    out << " " << kEnd << " perc ";
    for (double c : recipe->concentrations)
        put_be_float(out, c);
    out << " " << kEnd << " inkinfo ";
    for (const auto &ink : recipe->inks) {
        const char *group = ink->GetGroupName();
        // Ink "Red 1" of group "My Inks" is written as "My_Inks/Red_1". Inks of the group
        // "nonsaveable" go out by name alone, and the reader looks such names up in that group
        // again.
        if (group && *group && std::strcmp(group, "nonsaveable") != 0)
            out << underscored(group) << "/";
        out << underscored(ink->GetName()) << " ";
    }
    out << kEnd << " } ";
    return out;
}

namespace {

// An ink a recipe can mix: read whole, measured, with K/S data on white.
bool recipe_ink_usable(TLibrary *library, const TInk &ink)
{
    const TInkRep *rep = ink.GetInkRep();
    if (!rep || rep->ReadFailed() || !rep->IsRealInk())
        return false;
    // Builds the K/S data just to see whether it can be built, then drops it; the recipe builds
    // its own later.
    std::unique_ptr<IDB_KS_SET, TRecipe::KsSetFree> set(idb_ink_ks_set(library, &ink));
    return set && idb_ks_set_white_max_conc(set.get()) >= 0;
}

} // namespace

std::istream &idb_rec_read(TLibrary *library, std::istream &in, TRecipe **recipe)
{
    if (recipe)
        *recipe = nullptr;
    std::string word;
    if (!recipe || !read_word(in, &word) || word != "{") {
        // Only input that does not open with "{" sets the fail bit. Later errors go through
        // give_up, which clears the stream state, so callers must test the recipe for null and not
        // the stream.
        in.setstate(std::ios::failbit);
        return in;
    }
    int32_t n = -1;
    std::vector<double> concentrations;
    std::vector<std::pair<std::string, std::string>> names;
    auto give_up = [&in]() -> std::istream & {
        in.clear();
        return in;
    };
    while (read_word(in, &word) && word != "}") {
        // The version has no branch of its own: its bytes are skipped as a word on the way to the
        // terminator, as are the contents of unknown fields.
        const int32_t field = idb_rec_field_index(word.c_str());
        char bytes[4];
        if (field == 1) {
            if (!get_bytes(in, bytes, 4))
                return give_up();
            n = int32_t(uint32_t(uint8_t(bytes[0])) | uint32_t(uint8_t(bytes[1])) << 8 |
                        uint32_t(uint8_t(bytes[2])) << 16 | uint32_t(uint8_t(bytes[3])) << 24);
            // The count is bounded before it controls the loops below. "nrinks" must come before
            // "perc" and "inkinfo", which give up while n is still -1.
            if (n <= 0 || n > kMaxInks)
                return give_up();
        } else if (field == 2) {
            if (n <= 0)
                return give_up();
            for (int32_t i = 0; i < n; ++i) {
                if (!get_bytes(in, bytes, 4))
                    return give_up();
                uint32_t bits = 0;
                for (int k = 0; k < 4; ++k)
                    bits = (bits << 8) | uint8_t(bytes[k]);
                float f;
                std::memcpy(&f, &bits, 4);
                concentrations.push_back(f);
            }
        } else if (field == 3) {
            if (n <= 0)
                return give_up();
            for (int32_t i = 0; i < n; ++i) {
                if (!read_word(in, &word))
                    return give_up();
                // The first '/' parts group from name, so "My_Inks/Red_1" gives "My_Inks" and
                // "Red_1"; without one the group is empty.
                const size_t slash = word.find('/');
                std::string group = slash == std::string::npos ? "" : word.substr(0, slash);
                std::string name = slash == std::string::npos ? word : word.substr(slash + 1);
                names.emplace_back(group, name);
            }
        }
        // Every field, known or not, ends at its terminator.
        while (read_word(in, &word) && word != kEnd) {
        }
        if (!in) {
            if (field == 0)
                reuse_error("reading stream failed when reading version", kFile, __LINE__);
            return give_up();
        }
    }
    // The lists must match the count exactly, as they are paired by index. A repeated "perc" or
    // "inkinfo" field appends to its list and is refused here.
    if (n <= 0 || concentrations.size() != size_t(n) || names.size() != size_t(n))
        return give_up();
    TIdb *idb = library ? dynamic_cast<TIdb *>(library->GetIdb()) : nullptr;
    std::vector<std::unique_ptr<TInk>> found;
    std::vector<TInk *> inks; // borrowed from found
    for (const auto &[group, raw] : names) {
        // Blanks were written as '_': the name with blanks first; a group or name that holds
        // '_' of its own is found as written.
        const std::string name = blanked(raw);
        std::unique_ptr<TInk> ink;
        // For "My_Inks/Red_1" the order is "My_Inks" with "Red 1", then with "Red_1", then "My
        // Inks" with the same two names. The first usable ink wins; one without K/S data on white
        // is dropped and the search goes on.
        if (idb && !group.empty())
            for (const std::string &g : {group, blanked(group)})
                for (const std::string &n : {name, raw})
                    if (!ink) {
                        ink.reset(idb->GetInk(g.c_str(), n.c_str()));
                        if (ink && !recipe_ink_usable(library, *ink))
                            ink.reset();
                    }
        // The '/' may have been part of the name itself, since the writer leaves out the group
        // "nonsaveable". Group and name are therefore joined again and looked up there as one
        // name.
        if (!ink && idb) {
            // The whole text as read, then with the group's blanks back as well.
            for (const std::string &g : {group, blanked(group)})
                if (!ink) {
                    const std::string whole = g.empty() ? name : g + "/" + name;
                    ink.reset(idb->GetInk("nonsaveable", whole.c_str()));
                }
        }
        // An unknown name still takes its place in the list, so the later inks keep their own
        // concentrations.
        if (!ink) {
            // A placeholder of the name, white, in the group "calibrator".
            const double white[3] = {255, 255, 255};
            ink = std::make_unique<TInk>(library, white, 3, "rgb", 0.0);
            ink->SetName(name.c_str());
            ink->SetGroupName("calibrator");
        }
        // The raw pointer is taken before the move, which empties the unique_ptr. The ink itself
        // does not move, so the pointer stays valid while found lives, and idb_rec_new1 copies it
        // before that ends.
        inks.push_back(ink.get());
        found.push_back(std::move(ink));
    }
    *recipe = idb_rec_new1(library, n, concentrations.data(), inks.data());
    return in;
}

// ---- recipes and K/S data of ink handles ---------------------------------------------------------

namespace {

// Spectrum of a colour handle into a 36-sample series colour; false without spectrum.
bool series_colour(CDB_COLOR colour, TInkColor *out)
{
    double v[CDB_MAX_COORD] = {};
    if (!colour || cdb_color_get_coord(colour, "spec", v) != 0)
        return false;
    out->process = "spec";
    out->values.assign(v, v + kSamples);
    return true;
}

} // namespace

TInk::TInk(TLibrary *library, const TRecipe *recipe) : TCMSObj(library)
{
    if (!recipe || recipe->inks.empty())
        return;
    // Prediction loads K/S data into the recipe, so it runs on a copy and leaves the const
    // argument unchanged.
    std::unique_ptr<TRecipe> own(idb_rec_copy(recipe));
    CDB_COLOR out[6] = {};
    const bool predicted = own && idb_rec_predict(own.get(), out) == 0;
    TInkSeries series[3];
    bool complete = predicted;
    // The mixture becomes a new ink measured at a single concentration, 100, on each of three
    // backgrounds. All three spectra pairs are needed: if an ink of the recipe lacks grey or black
    // data, the constructor returns without setting a representation.
    for (int32_t b = 0; b < 3 && complete; ++b) {
        TInkColor mix;
        complete = series_colour(out[b], &series[b].substrate) && series_colour(out[3 + b], &mix);
        series[b].concentrations.push_back(100.0);
        series[b].colors.push_back(std::move(mix));
    }
    for (CDB_COLOR c : out)
        cdb_color_free(c);
    if (!complete)
        return;
    auto *rep = new (std::nothrow) TRealInk(library, "", series[0], series[1], series[2]);
    if (!rep)
        return;
    rep->SetPrimaryDefinition(kInkRecipe);
    // The recipe is stored in its stream form, from which GetRecipe rebuilds it.
    std::ostringstream stream;
    idb_rec_write(stream, own.get());
    rep->SetRecipeStream(stream.str());
    Take(rep);
}

TRecipe *TInk::GetRecipe() const
{
    const auto *real = dynamic_cast<const TRealInk *>(rep_);
    if (!real || real->RecipeStream().empty())
        return nullptr;
    // The stream is parsed at each call and the inks are looked up by name in the library's
    // database, so the result follows the database as it is now. The caller owns the recipe, which
    // is null if the stream cannot be read.
    std::istringstream in(real->RecipeStream());
    TRecipe *recipe = nullptr;
    idb_rec_read(InkLibrary(), in, &recipe);
    return recipe;
}

int32_t TInk::SetRecipe(const TRecipe *recipe)
{
    auto *real = dynamic_cast<TRealInk *>(rep_);
    if (!real)
        return -1;
    // A null recipe leaves the text empty, which removes the stored one: GetRecipe then answers
    // null. Only the stream changes; the measured series are not computed again.
    std::ostringstream stream;
    if (recipe)
        idb_rec_write(stream, recipe);
    real->SetRecipeStream(stream.str());
    return 0;
}

int32_t TInk::KSAtConc(int32_t background, double concentration, double *out) const
{
    // Without the finite check a NaN would pass through the search in increment_at and come back
    // as the lowest concentration's value.
    if (!out || !std::isfinite(concentration))
        return -1;
    std::unique_ptr<IDB_KS_SET, TRecipe::KsSetFree> set(idb_ink_ks_set(InkLibrary(), this));
    const IDB_KS *data = idb_ks_set_slot(set.get(), background);
    return data ? idb_ks_at_conc(data, concentration, out) : -1;
}

int32_t TInk::SubstrateKS(int32_t background, double *out) const
{
    if (!out)
        return -1;
    // The K/S data is built from the series at each call and freed on return, so only the 36
    // copied values outlive it. A background without data gives -1.
    std::unique_ptr<IDB_KS_SET, TRecipe::KsSetFree> set(idb_ink_ks_set(InkLibrary(), this));
    const IDB_KS *data = idb_ks_set_slot(set.get(), background);
    return data ? idb_ks_get_substrate_ks(data, out) : -1;
}
