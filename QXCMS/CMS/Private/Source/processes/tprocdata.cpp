// Measured-data processes (see tprocdata.h).
#include "tprocdata.h"

#include "tcolorimetry.h"
#include "mcumbrella.h"
#include "tlibrary.h"
#include "tproc_block.h"
#include "tprocfiledata.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include "condirmin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <sstream>
#include <string>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/tprocdata";
// Device values this close to no ink or full ink count as such in the domain test.
constexpr double kDomainTolerance = 0.0009;
} // namespace

// A failed check still leaves a constructed object that holds the data it was given, so callers
// have to look at the status before they use the process. The ink counts must agree because later
// methods size device arrays by GetNrOfInks and hand them to the chart data.
TProcData::TProcData(const TProc &description, std::unique_ptr<TProcFileData> data)
    : TProc(description), data_(std::move(data))
{
    if (!data_ || data_->GetErrorCode() != 0 || data_->GetNrOfInks() != GetNrOfInks()) {
        reuse_errorf(kSource, __LINE__, "No usable measured data for process %s", GetName());
        status_ = 1;
    }
}

// Leaves data_ null for a derived process that takes its colours from elsewhere; the methods here
// that need the chart answer such a process with -1, 0 or null.
TProcData::TProcData(const TProc &description) : TProc(description) {}

// The chart is serialised into a string of its own first, so a chart that cannot be written fails
// before any field reaches the output. A process without chart data cannot be written this way and
// gives -1.
int32_t TProcData::WriteFields(std::ostream &out) const
{
    std::ostringstream data;
    if (!data_ || data_->Write(data) != 0 || TProc::WriteFields(out) != 0)
        return -1;
    const std::string bytes = data.str();
    procblock::PutBytes(out, "chartdata", reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return out ? 0 : -1;
}

// The whole block is collected as text because it is used twice: the base class reads its fields
// from one stream over it, then the chart bytes are looked up in the same text. After a failure
// data_ is still the old chart, but the base fields may already be the new ones, so status_ marks
// the process unusable.
int32_t TProcData::Read(TIdb *idb, TCorPitDb *corrections, std::istream &in)
{
    std::string block;
    std::istringstream fields;
    std::vector<uint8_t> bytes;
    if (!procblock::Collect(in, &block) || (fields.str(block), TProc::Read(idb, corrections, fields) != 0) ||
        !procblock::GetBytes(block, "chartdata", procblock::kMaxBlock, &bytes)) {
        reuse_errorf(kSource, __LINE__, "The block of process %s carries no usable measured data", GetName());
        status_ = 1;
        return -1;
    }
    std::istringstream chart(std::string(bytes.begin(), bytes.end()));
    std::unique_ptr<TProcFileData> data(new (std::nothrow) TProcFileData(library_, chart));
    if (!data || data->GetErrorCode() != 0 || !chart || data->GetNrOfInks() != GetNrOfInks()) {
        reuse_errorf(kSource, __LINE__, "No usable measured data for process %s", GetName());
        status_ = 1;
        return -1;
    }
    // The new chart replaces the old one only after every check has passed. Pointers obtained
    // earlier from GetFileData end here, and an earlier failure status is cleared.
    data_ = std::move(data);
    status_ = 0;
    return 0;
}

// Each copy gets its own chart, so a SetPatch on one process does not reach into the other's
// data_. A chart that cannot be allocated shows only in the status, not as a failed construction.
TProcData::TProcData(const TProcData &other) : TProc(other)
{
    if (other.data_) {
        data_.reset(new (std::nothrow) TProcFileData(*other.data_, nullptr, 0, false));
        if (!data_)
            status_ = 1;
    }
}

TProcData::~TProcData() = default;

// Null means that the object itself could not be allocated; a copy that lacks its chart is
// returned with a non-zero status, so both need testing.
TProc *TProcData::Clone() const { return new (std::nothrow) TProcData(*this); }

// There is one chart, at index 0. The process keeps ownership of the pointer returned.
TProcFileData *TProcData::GetFileData(int32_t index) { return index == 0 ? data_.get() : nullptr; }

int32_t TProcData::GetNrOfPatches() const { return data_ ? data_->GetNrOfPatches(false) : 0; }

// Either output may be null when it is not wanted. The device array needs room for one value per
// ink, and it is filled before the XYZ is fetched, so a result of -1 can leave it already written.
int32_t TProcData::GetPatch(int32_t index, double *device, double *xyz) const
{
    if (!data_ || index < 0 || index >= GetNrOfPatches())
        return -1;
    if (device) {
        int32_t n = 0;
        const double *v = data_->GetPatchDeviceValues(index, &n);
        if (!v || n != GetNrOfInks())
            return -1;
        std::memcpy(device, v, sizeof(double) * size_t(n));
    }
    if (xyz && TProcFileData::GetPatchXYZ(data_.get(), index, xyz) != 0)
        return -1;
    return 0;
}

// Device values outside 0 to 1 are refused here, not clamped as in DevToXYZRaw, because they would
// become part of the stored chart. The XYZ need only be finite, and is taken as measured under the
// library's illuminant and observer. The process is marked changed only once the chart has
// accepted the patch.
int32_t TProcData::SetPatch(int32_t index, const double *device, const double *xyz)
{
    if (!data_ || !device || !xyz || !library_)
        return -1;
    const int32_t n = GetNrOfInks();
    for (int32_t i = 0; i < n; ++i)
        if (!std::isfinite(device[i]) || device[i] < 0 || device[i] > 1)
            return -1;
    for (int32_t k = 0; k < 3; ++k)
        if (!std::isfinite(xyz[k]))
            return -1;
    TXYZMeasurement m(xyz, library_->GetIlluminant(), library_->GetObserver(), n, device);
    if (data_->SetPatch(index, device, &m) != 0)
        return -1;
    MarkChanged();
    return 0;
}

// A null ink list asks for the chart with all its inks. Otherwise names are matched without regard
// to case, and the indices follow the order of the request: "black", "cyan" on a process with inks
// cyan, magenta, yellow, black gives 3, 0. One unknown or null name fails the whole request.
void *TProcData::CopyMeasuredData(const char *const *inks, int32_t count, int32_t require_present)
{
    if (!data_) {
        reuse_errorf(kSource, __LINE__, "No measured data of process %s", GetName());
        return nullptr;
    }
    if (!inks)
        return TProcFileData::ExtractInks(data_.get(), nullptr, 0, require_present != 0);
    if (count <= 0 || count > GetNrOfInks())
        return nullptr;
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < count; ++i) {
        int32_t found = -1;
        for (int32_t j = 0; j < GetNrOfInks() && found < 0; ++j)
            if (inks[i] && reuse_strcmp_nocase(inks[i], GetInkName(j)) == 0)
                found = j;
        if (found < 0)
            return nullptr;
        indices.push_back(found);
    }
    return TProcFileData::ExtractInks(data_.get(), indices.data(), count, require_present != 0);
}

// The rendering intent and the measuring geometry have no influence here. Values are brought into
// range before the prediction: 1.2 becomes 1.0 (no ink), -0.1 becomes 0.0 (full ink), and a value
// that is not finite counts as no ink.
int32_t TProcData::DevToXYZRaw(const double *values, double *xyz, int32_t, const TIlluminant *illuminant,
                               const TObserver *observer, const TMeasGeom *)
{
    if (!values || !xyz || !data_)
        return -1;
    std::vector<double> v(values, values + GetNrOfInks());
    for (double &x : v)
        x = std::isfinite(x) ? std::min(1.0, std::max(0.0, x)) : 1.0;
    std::unique_ptr<TOneMeasurement> m(data_->Predict(v.data()));
    if (!m)
        return -1;
    return m->GetXYZ(Illuminant(illuminant), Observer(observer), xyz) == 0 ? 0 : -1;
}

int32_t TProcData::GetWhite(const TIlluminant *illuminant, const TObserver *observer, double *xyz)
{
    if (!xyz || !data_)
        return -1;
    if (const TOneMeasurement *w = data_->GetWhite())
        return w->GetXYZ(Illuminant(illuminant), Observer(observer), xyz) == 0 ? 0 : -1;
    // Without a white of its own the paper is the prediction at no ink.
    const std::vector<double> none(size_t(GetNrOfInks()), 1.0);
    return DevToXYZRaw(none.data(), xyz, 0, illuminant, observer, nullptr);
}

// ---------------------------------------------------------------- multi-colour

TProcMC::TProcMC(const TProc &description, std::unique_ptr<TProcFileData> data)
    : TProcData(description, std::move(data))
{
}

TProc *TProcMC::Clone() const { return new (std::nothrow) TProcMC(*this); }

// Gives one key per measured series, with one entry per ink: kAbsent, kSolid, or a value of 0 or
// more for an ink that varies in the series. Series without a key are skipped, so a position in
// the result need not be the series number. The return value is the number of keys, or -1 without
// a chart.
int32_t TProcMC::GetInkOrder(std::vector<std::vector<int32_t>> &orders)
{
    orders.clear();
    if (!data_)
        return -1;
    const TProcDataStructure &layout = data_->GetLayout();
    const int32_t n = GetNrOfInks();
    for (int32_t s = 0; s < layout.GetNrOfSeries(); ++s) {
        const int32_t *key = layout.GetKey(s);
        if (key)
            orders.emplace_back(key, key + n);
    }
    return int32_t(orders.size());
}

int32_t TProcMC::IsInDomain(const double *values)
{
    if (!values)
        return 0;
    std::vector<std::vector<int32_t>> orders;
    if (GetInkOrder(orders) <= 0)
        return 0;
    for (const auto &key : orders) {
        bool inside = true;
        for (size_t i = 0; i < key.size() && inside; ++i) {
            if (!std::isfinite(values[i]))
                inside = false;
            else if (key[i] == TProcDataStructure::kAbsent)
                inside = values[i] >= 1.0 - kDomainTolerance;
            else if (key[i] == TProcDataStructure::kSolid)
                inside = values[i] <= kDomainTolerance;
        }
        if (inside)
            return 1;
    }
    return 0;
}

int32_t TProcMC::HasCMYKCombination()
{
    // The value -2 stands for "not determined yet"; the answer is worked out once and then kept.
    // The -1 for a missing chart is returned without being stored, so the question can be asked
    // again later.
    if (cmyk_ != -2)
        return cmyk_;
    std::vector<std::vector<int32_t>> orders;
    if (!data_)
        return -1;
    GetInkOrder(orders);
    static const char *const kNames[4][2] = {{"cyan", "c"}, {"magenta", "m"}, {"yellow", "y"}, {"black", "k"}};
    auto role_of = [&](int32_t i) {
        for (int32_t k = 0; k < 4; ++k)
            if (reuse_strcmp_nocase(GetInkName(i), kNames[k][0]) == 0 ||
                reuse_strcmp_nocase(GetInkName(i), kNames[k][1]) == 0)
                return k;
        return -1;
    };
    cmyk_ = 0;
    for (const auto &key : orders) {
        int32_t seen = 0;
        bool others_absent = true;
        for (size_t i = 0; i < key.size(); ++i) {
            const int32_t role = role_of(int32_t(i));
            // Each of the four roles sets one bit (1, 2, 4, 8) when its ink varies in this series,
            // so 15 means that all four vary together. An ink held solid sets no bit, and an ink
            // outside the four roles rules the series out unless it is absent.
            if (key[i] >= 0 && role >= 0)
                seen |= 1 << role;
            else if (key[i] != TProcDataStructure::kAbsent && role < 0)
                others_absent = false;
        }
        if (seen == 15 && others_absent)
            cmyk_ = 1;
    }
    return cmyk_;
}

// Inversion of many inks: each ink set is searched by a coarse grid over its inks and a
// bounded direction-set minimisation of the CIELAB difference from the best grid point.
namespace {

// A colour reproduced this closely (CIE 1976) counts as reached.
constexpr double kReached = 0.5;

// The state that the objective receives through the minimiser's untyped context pointer. The
// device vector holds a value for every ink: the objective overwrites the entries listed in free,
// and the others keep what was set before the search. Once failed is set it stays set until the
// next ink set is prepared. The pointers are borrowed and must outlive the search.
struct McSearch {
    TProc *process = nullptr;
    const TIlluminant *illuminant = nullptr;
    const TObserver *observer = nullptr;
    const TMeasGeom *geometry = nullptr;
    const TLabSpace *space = nullptr;
    double target[3] = {};
    double max_coverage = 0;
    std::vector<int32_t> free;
    std::vector<double> device;
    bool failed = false;
};

// The squared difference of the colour of the free inks at p, with quadratic penalties for
// values outside [0, 1] and ink above the coverage limit, and a very small one per unit of ink
// so that of two equal colours the one with less ink wins.
double mc_objective(void *context, void *, const double *p)
{
    auto *s = static_cast<McSearch *>(context);
    double penalty = 0;
    for (size_t i = 0; i < s->free.size(); ++i) {
        // A parameter that is not finite is evaluated as 0.5 without penalty, which keeps it out
        // of the sums. For others the colour is taken at the clamped value and the excess is
        // charged: 1.1 is converted as 1.0 and costs 0.1 squared times 10000, that is 100, as much
        // as a colour difference of 10.
        const double v = std::isfinite(p[i]) ? p[i] : 0.5;
        const double c = std::clamp(v, 0.0, 1.0);
        penalty += (v - c) * (v - c) * 1e4;
        s->device[size_t(s->free[i])] = c;
    }
    double ink = 0;
    for (double v : s->device)
        ink += 1.0 - v;
    // Coverage is counted in full inks over all inks, including solid ones and a held black. With
    // a limit of 3.0, an amount of 3.1 costs 100. The limit is a penalty and not a hard bound, and
    // a limit of 0 or less switches it off.
    if (s->max_coverage > 0 && ink > s->max_coverage)
        penalty += (ink - s->max_coverage) * (ink - s->max_coverage) * 1e4;
    double xyz[3], lab[3];
    if (s->process->DevToXYZ(s->device.data(), xyz, 0, s->illuminant, s->observer, s->geometry, 0) != 0 ||
        s->space->XYZToLab(xyz, lab) != 0 || !std::isfinite(lab[0]) || !std::isfinite(lab[1]) ||
        !std::isfinite(lab[2])) {
        // The large value turns the minimiser away from this point, but the flag is what counts:
        // the callers discard the whole search of this ink set.
        s->failed = true;
        return 1e12;
    }
    return DeltaESquared(lab, s->target, 0) + penalty + 1e-6 * ink;
}

// The best of a coarse grid over the free inks of s (four levels each, up to 256 colours):
// its objective value, the point left in p.
double mc_grid_start(McSearch &s, std::vector<double> &p)
{
    // The all-paper point is evaluated first and serves as grid point 0, so the loop starts at 1.
    // With no free inks the total is 0 and only the fixed inks are judged.
    const size_t k = s.free.size();
    p.assign(k, 1.0);
    std::vector<double> q(k, 1.0);
    double best = mc_objective(&s, nullptr, p.data());
    static constexpr double kLevels[4] = {1.0, 2.0 / 3.0, 1.0 / 3.0, 0.0};
    size_t total = k > 0 ? 1 : 0;
    for (size_t i = 0; i < k; ++i)
        total *= 4;
    for (size_t g = 1; g < total && !s.failed; ++g) {
        size_t rest = g;
        // The digits of g in base 4 choose the levels. For two inks, g = 6 has the digits 2 and 1,
        // giving 1/3 for the first ink and 2/3 for the second.
        for (size_t i = 0; i < k; ++i, rest /= 4)
            q[i] = kLevels[rest % 4];
        const double v = mc_objective(&s, nullptr, q.data());
        if (v < best) {
            best = v;
            p = q;
        }
    }
    return s.failed ? -1 : best;
}

// Minimises from p over the free inks of s (the other values of s.device stay); the CIELAB
// difference of the result, which is left in s.device. Negative when the process cannot
// convert.
double mc_refine(McSearch &s, std::vector<double> &p)
{
    if (!p.empty() && !s.failed) {
        unsigned iterations = 0;
        double value = 0;
        condirmin(p.data(), int(p.size()), 1e-10, &iterations, &value, mc_objective, &s, nullptr);
    }
    mc_objective(&s, nullptr, p.data()); // leaves the clamped values in s.device
    if (s.failed)
        return -1;
    // The colour is converted once more to get the plain difference, without the penalties and the
    // ink term. Only that figure can be compared between ink sets and with kReached.
    double xyz[3], lab[3];
    if (s.process->DevToXYZ(s.device.data(), xyz, 0, s.illuminant, s.observer, s.geometry, 0) != 0 ||
        s.space->XYZToLab(xyz, lab) != 0)
        return -1;
    return std::sqrt(DeltaESquared(lab, s.target, 0));
}

// Ink sets whose grid start is among the best this many are minimised.
constexpr size_t kRefined = 3;

} // namespace

// Built on the first call and kept, so the returned reference stays usable afterwards. Sets from
// the umbrella come first, then those of the measured series.
const std::vector<TProcMC::InkSet> &TProcMC::GetInversionInkSets()
{
    if (ink_sets_made_)
        return ink_sets_;
    ink_sets_made_ = true;
    ink_sets_.clear();
    const int32_t n = GetNrOfInks();
    const int32_t black = GetBlackIndex() >= 0 && GetBlackIndex() < n ? GetBlackIndex() : -1;
    // The umbrella flag is not compared. A series with the same inks as an umbrella set is
    // therefore dropped, and that set is searched in the first pass only.
    auto known = [&](const InkSet &set) {
        for (const InkSet &s : ink_sets_)
            if (s.free == set.free && s.solid == set.solid)
                return true;
        return false;
    };
    std::vector<McPrimaryCombination> combinations;
    PrimaryCombinationsOf(this, combinations);
    std::vector<double> probe(size_t(std::max(n, 0)));
    for (const McPrimaryCombination &c : combinations) {
        InkSet set;
        set.umbrella = true;
        // Black joins every combination, and the search for duplicates keeps it from entering
        // twice when it is already one of the primaries. A missing extra ink or black is -1 and is
        // skipped: 5, 0, -1 with black 3 gives 0, 3, 5 after sorting. The sorting matters because
        // sets are compared element by element.
        for (int32_t ink : {c.first, c.second, c.extra, black})
            if (ink >= 0 && ink < n && std::find(set.free.begin(), set.free.end(), ink) == set.free.end())
                set.free.push_back(ink);
        std::sort(set.free.begin(), set.free.end());
        // Only combinations the chart measured together: their mixtures are in the domain.
        std::fill(probe.begin(), probe.end(), 1.0);
        for (int32_t ink : set.free)
            probe[size_t(ink)] = 0.5;
        // At 0.5 an ink fits neither an absent nor a solid entry, so the probe passes only if some
        // series varies all these inks together and holds no other ink solid.
        if (IsInDomain(probe.data()) && !known(set))
            ink_sets_.push_back(std::move(set));
    }
    std::vector<std::vector<int32_t>> orders;
    GetInkOrder(orders);
    for (const auto &key : orders) {
        InkSet set;
        for (size_t i = 0; i < key.size() && i < size_t(n); ++i) {
            if (key[i] >= 0)
                set.free.push_back(int32_t(i));
            else if (key[i] == TProcDataStructure::kSolid)
                set.solid.push_back(int32_t(i));
        }
        // A series in which no ink varies leaves nothing to search and is passed over.
        if (!set.free.empty() && !known(set))
            ink_sets_.push_back(std::move(set));
    }
    return ink_sets_;
}

// Up to four inks are left to the base class; beyond that the ink sets are searched in two passes.
// The values are written only on success, and they are the nearest colour found even if the target
// was not reached.
int32_t TProcMC::XYZToDev(const TIlluminant *illuminant, const TObserver *observer, const TMeasGeom *geometry,
                          TMap *map, const double *xyz, double *values, double *gamut, int32_t flags, int32_t link_mode,
                          int32_t *smooth_black, int32_t b2a, int32_t extended, const char *channels,
                          double max_coverage)
{
    const int32_t n = GetNrOfInks();
    if (n <= 4)
        return TProcData::XYZToDev(illuminant, observer, geometry, map, xyz, values, gamut, flags, link_mode,
                                   smooth_black, b2a, extended, channels, max_coverage);
    if (!xyz || !values || !data_ || status_ != 0)
        return -1;
    for (int32_t i = 0; i < 3; ++i)
        if (!std::isfinite(xyz[i]))
            return -1;
    double white[3];
    if (GetWhite(illuminant, observer, white) != 0 || !(white[1] > 0)) {
        reuse_error("No Lab Space, or bad Lab space", kSource, __LINE__);
        return -1;
    }
    TLabSpace space(white);
    McSearch s;
    s.process = this;
    s.illuminant = illuminant;
    s.observer = observer;
    s.geometry = geometry;
    s.space = &space;
    s.max_coverage = max_coverage;
    if (space.Status() != 0 || space.XYZToLab(xyz, s.target) != 0)
        return -1;
    const int32_t black = GetBlackIndex() >= 0 && GetBlackIndex() < n ? GetBlackIndex() : -1;
    // A black fixed by the map is taken out of the search and set to the map's value, clamped to
    // the device range; 1.0 means no black.
    const bool held = map && map->HasFixedBlack() && black >= 0;
    const double held_value = held ? std::clamp(map->GetBlack(), 0.0, 1.0) : 1.0;

    const std::vector<InkSet> &sets = GetInversionInkSets();
    std::vector<double> best(size_t(n), 1.0);
    double best_difference = -1;
    // Sets up the search over one ink set; false when the set cannot print with the held black.
    auto prepare = [&](const InkSet &set) {
        // Every ink is reset to paper first, so nothing remains from the set searched before. With
        // black held at 0.4, a set that does not vary black is refused; with black held at 1.0 it
        // can still be used.
        s.device.assign(size_t(n), 1.0);
        for (int32_t ink : set.solid)
            s.device[size_t(ink)] = 0.0;
        s.free.clear();
        for (int32_t ink : set.free)
            if (!(held && ink == black))
                s.free.push_back(ink);
        if (held) {
            const bool black_in_set = std::find(set.free.begin(), set.free.end(), black) != set.free.end();
            if (!black_in_set && held_value < 1.0)
                return false; // this combination prints no black
            s.device[size_t(black)] = held_value;
        }
        s.failed = false;
        return true;
    };
    struct Start {
        double value;
        size_t set;
        std::vector<double> point;
    };
    for (int pass = 0; pass < 2; ++pass) {
        // The measured series only when no umbrella combination reaches the colour.
        if (pass == 1 && best_difference >= 0 && best_difference <= kReached)
            break;
        // A coarse grid over every set, then minimisation from the best few starts.
        std::vector<Start> starts;
        for (size_t i = 0; i < sets.size(); ++i) {
            if (sets[i].umbrella != (pass == 0) || !prepare(sets[i]))
                continue;
            // The index of the set is stored with the start because sorting separates the starts
            // from the order of the sets.
            Start start{0, i, {}};
            start.value = mc_grid_start(s, start.point);
            if (start.value >= 0)
                starts.push_back(std::move(start));
        }
        std::sort(starts.begin(), starts.end(), [](const Start &a, const Start &b) { return a.value < b.value; });
        for (size_t r = 0; r < starts.size() && r < kRefined; ++r) {
            // The search state still belongs to the set that was gridded or refined last, so it
            // has to be prepared again. The same set yields the same free inks in the same order,
            // which is what makes the stored point fit.
            if (!prepare(sets[starts[r].set]))
                continue;
            const double d = mc_refine(s, starts[r].point);
            if (d < 0)
                continue;
            // The best result is carried over both passes, so a measured series replaces an
            // umbrella result only when it is strictly closer.
            if (best_difference < 0 || d < best_difference) {
                best_difference = d;
                best = s.device;
            }
            // This leaves only the inner loop; the second pass is then skipped by its own test,
            // since 0.05 lies below kReached.
            if (best_difference <= 0.05)
                break; // reproduced: no other set can do better
        }
    }
    if (best_difference < 0) {
        reuse_errorf(kSource, __LINE__, "No inversion for process %s", GetName());
        return -1;
    }
    std::copy(best.begin(), best.end(), values);
    // Zero means reached. Otherwise the difference is given with a minus sign: a remaining
    // difference of 3.2 is reported as -3.2.
    if (gamut)
        *gamut = best_difference > kReached ? -best_difference : 0.0;
    return 0;
}

// ---------------------------------------------------------------- N-and-K

TProcNAndK::TProcNAndK(const TProc &description, std::unique_ptr<TProcFileData> data)
    : TProcData(description, std::move(data))
{
}

// Prints with four inks of another process, which it owns from here on. Entry i of inks is the
// source's index for this process's ink i. Indices out of range or repeated are dropped, so 0, 1,
// 1, 3 leaves only three and the status is set.
TProcNAndK::TProcNAndK(const TProc &description, std::unique_ptr<TProc> source, const int32_t *inks)
    : TProcData(description), source_(std::move(source))
{
    subtype_ = "nandk";
    const int32_t n = source_ ? source_->GetNrOfInks() : 0;
    for (int32_t i = 0; inks && i < 4; ++i)
        if (inks[i] >= 0 && inks[i] < n && std::count(source_inks_.begin(), source_inks_.end(), inks[i]) == 0)
            source_inks_.push_back(inks[i]);
    if (!source_ || source_->GetStatus() != 0 || source_inks_.size() != 4 || GetNrOfInks() != 4) {
        reuse_errorf(kSource, __LINE__, "No usable source for process %s", GetName());
        status_ = 1;
    }
}

// The source is cloned, so copies do not share it; a clone that fails is reported through the
// status.
TProcNAndK::TProcNAndK(const TProcNAndK &other) : TProcData(other), source_inks_(other.source_inks_)
{
    if (other.source_) {
        source_.reset(other.source_->Clone());
        if (!source_)
            status_ = 1;
    }
}

TProcNAndK::~TProcNAndK() = default;

TProc *TProcNAndK::Clone() const { return new (std::nothrow) TProcNAndK(*this); }

// The conversion must come from the same process as the colours, so it goes to the source whenever
// there is one.
int32_t TProcNAndK::AbsoluteToRelativeXYZ(const double *absolute, double *relative)
{
    return source_ ? source_->AbsoluteToRelativeXYZ(absolute, relative)
                   : TProcData::AbsoluteToRelativeXYZ(absolute, relative);
}

int32_t TProcNAndK::DevToXYZRaw(const double *values, double *xyz, int32_t intent, const TIlluminant *illuminant,
                                const TObserver *observer, const TMeasGeom *geometry)
{
    if (!source_)
        return TProcData::DevToXYZRaw(values, xyz, intent, illuminant, observer, geometry);
    if (!values || !xyz || status_ != 0)
        return -1;
    // Source inks that this process does not use stay at paper. With seven source inks and
    // source_inks_ of 4, 1, 2, 3, the values 0.2, 1, 1, 0.5 become 1, 1, 1, 0.5, 0.2, 1, 1. The
    // status test above ensures that there are exactly four entries to map.
    std::vector<double> full(size_t(source_->GetNrOfInks()), 1.0);
    for (size_t i = 0; i < source_inks_.size(); ++i)
        full[size_t(source_inks_[i])] = values[i];
    return source_->DevToXYZ(full.data(), xyz, intent, illuminant, observer, geometry, 0);
}

int32_t TProcNAndK::GetWhite(const TIlluminant *illuminant, const TObserver *observer, double *xyz)
{
    return source_ ? source_->GetWhite(illuminant, observer, xyz) : TProcData::GetWhite(illuminant, observer, xyz);
}

// Returns the number of combinations, and 0 with an empty list for fewer than 2 or more than 16
// inks or when a needed colour cannot be converted. The upper limit matters because the table of
// three-ink overprints grows with the cube of the ink count.
int32_t TProcMC::PrimaryCombinationsOf(TProc *process, std::vector<McPrimaryCombination> &out)
{
    out.clear();
    constexpr int32_t kMaxInks = 16;
    const int32_t n = process ? process->GetNrOfInks() : 0;
    if (n < 2 || n > kMaxInks)
        return 0;
    const size_t N = size_t(n);
    // CIELAB of the inks named at full, all others at none.
    std::vector<double> device(N);
    auto set_full = [&](std::initializer_list<size_t> full) {
        std::fill(device.begin(), device.end(), 1.0);
        for (size_t i : full)
            device[i] = 0.0;
    };
    auto lab_of = [&](std::initializer_list<size_t> full, double *lab) {
        set_full(full);
        return process->DevToLab(device.data(), lab, 3, nullptr, nullptr, nullptr, nullptr, 0) == 0 &&
               std::isfinite(lab[0]) && std::isfinite(lab[1]) && std::isfinite(lab[2]);
    };
    // An overprint a measured process never printed (outside its domain) stays unset.
    auto printed = [&](std::initializer_list<size_t> full) {
        set_full(full);
        return process->IsInDomain(device.data()) != 0;
    };
    // The vectors get their full size here and must not grow later, because the pointer tables
    // refer to their elements. A pointer that stays null marks an overprint that is not available.
    std::vector<double> prim(3 * N), over(3 * N * N), triple(3 * N * N * N);
    std::vector<const double *> prim_p(N, nullptr), over_p(N * N, nullptr), triple_p(N * N * N, nullptr);
    const double white[3] = {100.0, 0.0, 0.0};
    double black[3] = {100.0, 0.0, 0.0};
    for (size_t i = 0; i < N; ++i) {
        if (!lab_of({i}, &prim[3 * i]))
            return 0;
        prim_p[i] = &prim[3 * i];
        // The black point is the darkest single ink, found by its lightness; overprints are not
        // considered for it.
        if (prim[3 * i] < black[0])
            std::copy(&prim[3 * i], &prim[3 * i] + 3, black);
        for (size_t j = 0; j < N; ++j) {
            if (j == i)
                continue;
            // Overprints are indexed like digits in base N: with six inks, 2 and 5 give 2 * 6 + 5
            // = 17, and adding ink 1 gives 17 * 6 + 1 = 103. Both orders of a pair are filled in.
            const size_t o = i * N + j;
            if (!printed({i, j}))
                continue;
            if (!lab_of({i, j}, &over[3 * o]))
                return 0;
            over_p[o] = &over[3 * o];
            for (size_t k = 0; k < N; ++k) {
                if (k == i || k == j || !printed({i, j, k}))
                    continue;
                const size_t t = o * N + k;
                if (!lab_of({i, j, k}, &triple[3 * t]))
                    return 0;
                triple_p[t] = &triple[3 * t];
            }
        }
    }
    McUmbrella umbrella(white, black, prim_p.data(), n, over_p.data(), triple_p.data());
    // The ink of an overprint other than the given one.
    auto partner = [n](int32_t overprint, int32_t ink) {
        const int32_t i = overprint / n, j = overprint % n;
        return i == ink ? j : i;
    };
    for (const McUmbrellaPart &part : umbrella.TwoInkParts())
        out.push_back({part.corners[1].index, part.corners[2].index, -1});
    for (const McUmbrellaPart &part : umbrella.ThreeInkParts()) {
        // The first corner is a single ink and the other two are overprints containing it. With
        // six inks, primary 2 and the overprints 17 (2 and 5) and 8 (1 and 2) give the combination
        // 5, 1 with 2 as the extra ink.
        const int32_t primary = part.corners[0].index;
        out.push_back({partner(part.corners[1].index, primary), partner(part.corners[2].index, primary), primary});
    }
    return int32_t(out.size());
}
