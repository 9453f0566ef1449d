// Measured-data processes (see tprocdata.h).
#include "tprocdata.h"

#include "tcolorimetry.h"
#include "mcumbrella.h"
#include "tlibrary.h"
#include "tprocfiledata.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/tprocdata";
// Device values this close to no ink or full ink count as such in the domain test.
constexpr double kDomainTolerance = 0.0009;
} // namespace

TProcData::TProcData(const TProc &description, std::unique_ptr<TProcFileData> data)
    : TProc(description), data_(std::move(data))
{
    if (!data_ || data_->GetErrorCode() != 0 || data_->GetNrOfInks() != GetNrOfInks()) {
        reuse_errorf(kSource, __LINE__, "No usable measured data for process %s", GetName());
        status_ = 1;
    }
}

TProcData::TProcData(const TProcData &other) : TProc(other)
{
    if (other.data_) {
        data_.reset(new (std::nothrow) TProcFileData(*other.data_, nullptr, 0, false));
        if (!data_)
            status_ = 1;
    }
}

TProcData::~TProcData() = default;

TProc *TProcData::Clone() const { return new (std::nothrow) TProcData(*this); }

TProcFileData *TProcData::GetFileData(int32_t index) { return index == 0 ? data_.get() : nullptr; }

int32_t TProcData::GetNrOfPatches() const { return data_ ? data_->GetNrOfPatches(false) : 0; }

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

// ---------------------------------------------------------------- N-and-K

TProcNAndK::TProcNAndK(const TProc &description, std::unique_ptr<TProcFileData> data)
    : TProcData(description, std::move(data))
{
}

TProc *TProcNAndK::Clone() const { return new (std::nothrow) TProcNAndK(*this); }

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
    auto lab_of = [&](std::initializer_list<size_t> full, double *lab) {
        std::fill(device.begin(), device.end(), 1.0);
        for (size_t i : full)
            device[i] = 0.0;
        return process->DevToLab(device.data(), lab, 3, nullptr, nullptr, nullptr, nullptr, 0) == 0 &&
               std::isfinite(lab[0]) && std::isfinite(lab[1]) && std::isfinite(lab[2]);
    };
    std::vector<double> prim(3 * N), over(3 * N * N), triple(3 * N * N * N);
    std::vector<const double *> prim_p(N, nullptr), over_p(N * N, nullptr), triple_p(N * N * N, nullptr);
    const double white[3] = {100.0, 0.0, 0.0};
    double black[3] = {100.0, 0.0, 0.0};
    for (size_t i = 0; i < N; ++i) {
        if (!lab_of({i}, &prim[3 * i]))
            return 0;
        prim_p[i] = &prim[3 * i];
        if (prim[3 * i] < black[0])
            std::copy(&prim[3 * i], &prim[3 * i] + 3, black);
        for (size_t j = 0; j < N; ++j) {
            if (j == i)
                continue;
            const size_t o = i * N + j;
            if (!lab_of({i, j}, &over[3 * o]))
                return 0;
            over_p[o] = &over[3 * o];
            for (size_t k = 0; k < N; ++k) {
                if (k == i || k == j)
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
        const int32_t primary = part.corners[0].index;
        out.push_back({partner(part.corners[1].index, primary), partner(part.corners[2].index, primary), primary});
    }
    return int32_t(out.size());
}
