// Layout of measured multi-ink charts (see tprocdatastructure.h).
#include "tprocdatastructure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>

namespace {

bool close_enough(double a, double b)
{
    double d = a - b;
    return -TProcDataStructure::kMatchTolerance < d && d < TProcDataStructure::kMatchTolerance;
}

// s^e, or -1 when it passes the patch limit.
int64_t bounded_power(int64_t s, int32_t e)
{
    // An exponent of 0 gives 1. For s = 5 and e = 3, r runs 1, 5, 25, 125.
    int64_t r = 1;
    for (int32_t i = 0; i < e; ++i) {
        r *= s;
        // Tested after each multiplication, so r is within the limit before the next one and the
        // 64-bit product has no chance to grow without bound.
        if (r > TProcDataStructure::kMaxPatches)
            return -1;
    }
    return r;
}

} // namespace

TProcDataStructure::TProcDataStructure() = default;

TProcDataStructure::TProcDataStructure(int32_t N) { nrOfInks = N; }

TProcDataStructure::TProcDataStructure(const TProcDataStructure &other)
{
    // No ink list is passed, so the series are taken over in order with all their inks, derived
    // ones included.
    CopyFrom(other, nullptr, 0, false, nullptr, nullptr);
}

TProcDataStructure::TProcDataStructure(const TProcDataStructure *source, int32_t series,
                                       const std::vector<int32_t> *map)
{
    InitFromSeries(source, series, map);
}

TProcDataStructure::TProcDataStructure(int32_t S, int32_t N, const int32_t *k, const int32_t *levelCounts,
                                       const double *lv, const int32_t *stepCounts, const double *st)
{
    InitFromArrays(S, N, k, levelCounts, lv, stepCounts, st);
}

// Builds the layout from flat arrays in which the series follow each other without gaps. N roles
// are read per series from k, one count per series from levelCounts, one count per level from
// stepCounts, and lv and st hold the values themselves. A null lv or st gives 1.0 for each value.
// Bad counts leave an empty layout with errorCode 1.
void TProcDataStructure::InitFromArrays(int32_t S, int32_t N, const int32_t *k, const int32_t *levelCounts,
                                        const double *lv, const int32_t *stepCounts, const double *st)
{
    Clear();
    errorCode = 0;
    nrOfInks = N;
    if (S < 0 || S > kMaxSeries || N < 0 || N > kMaxInks || (S > 0 && (!k || !levelCounts))) {
        errorCode = 1;
        return;
    }
    // Running positions in lv, stepCounts and st. With level counts {2, 1} and step counts {5, 3,
    // 4}, the second series starts at lpos 2, spos 2 and vpos 8.
    size_t lpos = 0, spos = 0, vpos = 0;
    for (int32_t s = 0; s < S; ++s) {
        int32_t L = levelCounts[s];
        if (L < 0 || L > kMaxLevels) {
            Clear();
            errorCode = 1;
            return;
        }
        // Key, levels and steps go in this order: AddSteps looks up the level count that AddLevels
        // has just stored, and the series is counted once its steps are in.
        AddKey(k + static_cast<size_t>(s) * N);
        AddLevels(L, lv ? lv + lpos : nullptr);
        lpos += L;
        std::vector<const double *> ptrs(L);
        for (int32_t l = 0; l < L; ++l) {
            int32_t c = stepCounts[spos + l];
            if (c < 0 || c > kMaxSteps) {
                Clear();
                errorCode = 1;
                return;
            }
            ptrs[l] = st ? st + vpos : nullptr;
            vpos += c;
        }
        AddSteps(stepCounts + spos, ptrs.data());
        spos += L;
    }
}

// Joins the first series of each source into one layout of N inks. Each channel list needs N
// entries, naming the source ink for each ink here. A source that fails sets errorCode but does
// not stop the loop, so the series after it move down by one index.
TProcDataStructure::TProcDataStructure(const TProcDataStructure *const *sources, int32_t count, int32_t N,
                                       const int32_t *const *channelLists)
{
    nrOfInks = N;
    for (int32_t i = 0; i < count; ++i)
        if (AppendSeries(sources[i], 0, channelLists[i]))
            errorCode = 1;
}

TProcDataStructure &TProcDataStructure::operator=(const TProcDataStructure &other)
{
    if (this != &other)
        Assign(other, nullptr, 0, false, nullptr, nullptr);
    return *this;
}

TProcDataStructure::~TProcDataStructure() = default;

// Leaves nrOfInks and errorCode as they are; callers that start afresh reset those themselves.
void TProcDataStructure::Clear()
{
    nrOfSeries = nrOfDerived = 0;
    keys.clear();
    nrOfLevels.clear();
    levels.clear();
    nrOfSteps.clear();
    steps.clear();
}

// Counts the series at index nrOfSeries once its key, level count and step counts are all present.
// The key may therefore arrive before or after the resolution. When nrOfSeries is already ahead of
// the arrays, as after reading a series count, nothing is added.
void TProcDataStructure::CompleteSeries()
{
    size_t next = static_cast<size_t>(nrOfSeries);
    if (keys.size() > next && nrOfLevels.size() > next && nrOfSteps.size() > next)
        ++nrOfSeries;
}

// Reads nrOfInks entries from key, so the ink count must be set beforehand.
void TProcDataStructure::AddKey(const int32_t *key)
{
    keys.emplace_back(key, key + nrOfInks);
    CompleteSeries();
}

void TProcDataStructure::AddLevels(int32_t L, const double *values)
{
    nrOfLevels.push_back(L);
    levels.emplace_back(values ? std::vector<double>(values, values + L) : std::vector<double>(L, 1.0));
}

// Adds the steps of the first series not yet counted. Its levels must already be there, because
// their number tells how many entries to read from stepCounts; without them it returns 1 and
// changes nothing. A null value pointer for a level fills that level with 1.0.
int32_t TProcDataStructure::AddSteps(const int32_t *stepCounts, const double *const *stepValues)
{
    size_t s = static_cast<size_t>(nrOfSeries);
    if (nrOfLevels.size() <= s)
        return 1;
    int32_t L = nrOfLevels[s];
    nrOfSteps.emplace_back(stepCounts, stepCounts + L);
    std::vector<std::vector<double>> v(L);
    for (int32_t l = 0; l < L; ++l)
        v[l] = stepValues && stepValues[l] ? std::vector<double>(stepValues[l], stepValues[l] + stepCounts[l])
                                           : std::vector<double>(stepCounts[l], 1.0);
    steps.push_back(std::move(v));
    CompleteSeries();
    return 0;
}

// Erases the same index from all five arrays, which must stay parallel. An invalid index is
// ignored.
void TProcDataStructure::RemoveSeries(int32_t s)
{
    if (!ValidSeries(s))
        return;
    keys.erase(keys.begin() + s);
    nrOfLevels.erase(nrOfLevels.begin() + s);
    levels.erase(levels.begin() + s);
    nrOfSteps.erase(nrOfSteps.begin() + s);
    steps.erase(steps.begin() + s);
    // Derived series are the last nrOfDerived entries. With 5 series of which 2 are derived,
    // indexes 3 and 4 are derived. The test needs the old nrOfSeries, so it comes before the
    // decrement.
    if (s >= nrOfSeries - nrOfDerived)
        --nrOfDerived;
    --nrOfSeries;
}

// The level value, its step count and its step values go together. Removing the last level leaves
// a series with zero levels, not a removed series.
void TProcDataStructure::RemoveLevel(int32_t s, int32_t level)
{
    if (!ValidSeries(s) || level < 0 || level >= nrOfLevels[s])
        return;
    levels[s].erase(levels[s].begin() + level);
    nrOfSteps[s].erase(nrOfSteps[s].begin() + level);
    steps[s].erase(steps[s].begin() + level);
    --nrOfLevels[s];
}

int32_t TProcDataStructure::RemoveStep(int32_t s, int32_t level, int32_t step)
{
    if (!ValidSeries(s) || level < 0 || level >= nrOfLevels[s])
        return -1;
    if (step < 0 || step >= nrOfSteps[s][level])
        return -1;
    steps[s][level].erase(steps[s][level].begin() + step);
    --nrOfSteps[s][level];
    return 0;
}

// Tells whether series j covers series i. By key, j must vary each ink that i varies, and an ink
// fixed in both must be fixed the same way; an ink fixed in i may be varied in j. With
// compareResolution, each level and step value of i must also be found in j: steps {1, 0.5, 0} are
// covered by {1, 0.75, 0.5, 0.25, 0}, but not the other way round.
bool TProcDataStructure::SeriesContainsOther(int32_t j, int32_t i, bool compareResolution) const
{
    for (int32_t k = 0; k < nrOfInks; ++k) {
        int32_t ri = keys[i][k], rj = keys[j][k];
        if (ri >= 0 && rj < 0)
            return false;
        if (ri == kSolid && rj == kAbsent)
            return false;
        if (ri == kAbsent && rj == kSolid)
            return false;
    }
    if (!compareResolution)
        return true;
    // More than a shortcut: two nearly equal levels of i may both match the same level of j, and
    // this count is what then still tells the series apart.
    if (nrOfLevels[j] < nrOfLevels[i])
        return false;
    for (int32_t a = 0; a < nrOfLevels[i]; ++a) {
        // The first level of j within tolerance is the one used; a later level that also matches
        // is not tried.
        int32_t match = -1;
        for (int32_t b = 0; b < nrOfLevels[j] && match < 0; ++b)
            if (close_enough(levels[i][a], levels[j][b]))
                match = b;
        if (match < 0 || nrOfSteps[j][match] < nrOfSteps[i][a])
            return false;
        for (double v : steps[i][a]) {
            bool found = false;
            for (double w : steps[j][match])
                if (close_enough(v, w)) {
                    found = true;
                    break;
                }
            if (!found)
                return false;
        }
    }
    return true;
}

// Removes one covered series per pass and starts again, since the removal shifts the indexes and
// may change what is covered. Of two series that cover each other, the one with the lower index
// goes. Derived series take part on both sides.
void TProcDataStructure::RemoveCoveredSeries(bool compareResolution)
{
    bool removed = true;
    while (removed) {
        removed = false;
        for (int32_t i = 0; i < nrOfSeries && !removed; ++i)
            for (int32_t j = 0; j < nrOfSeries && !removed; ++j)
                if (j != i && SeriesContainsOther(j, i, compareResolution)) {
                    RemoveSeries(i);
                    removed = true;
                }
    }
}

// Adds a series with a new key and the resolution of an existing one. Derived series are known
// just by their place at the end, so measured series have to be added before them; one appended
// later would fall into the derived range.
void TProcDataStructure::AppendDerivedSeries(const int32_t *key, int32_t source)
{
    if (!ValidSeries(source))
        return;
    keys.emplace_back(key, key + nrOfInks);
    nrOfLevels.push_back(nrOfLevels[source]);
    levels.push_back(levels[source]);
    nrOfSteps.push_back(nrOfSteps[source]);
    steps.push_back(steps[source]);
    ++nrOfSeries;
    ++nrOfDerived;
}

// Supplies a key when none was stored. After ReadResolution has set nrOfSeries to 1,
// CompleteSeries finds no further series and the count stays 1.
void TProcDataStructure::AddDefaultKey(const int32_t *key)
{
    if (keys.empty()) {
        keys.emplace_back(key, key + nrOfInks);
        CompleteSeries();
    }
}

// The first positive ink count wins; later calls have no effect, so keys already stored keep a
// matching length.
void TProcDataStructure::SetNrOfInks(int32_t n)
{
    if (nrOfInks <= 0)
        nrOfInks = n;
}

// A nonzero code is stored and gives false. Code 0 does not clear anything: it asks whether an
// error was recorded earlier.
bool TProcDataStructure::SetError(int32_t code)
{
    if (code != 0) {
        errorCode = code;
        return false;
    }
    return errorCode != 0;
}

// Appends series of src in one of two ways. Without an ink list everything is copied, derived
// series too. With a list, measured series that get along with the listed inks are copied, reduced
// to those inks in list order. It does not clear the target; Assign does that first. The output
// pair is filled when both pointers are given and holds source indexes.
void TProcDataStructure::CopyFrom(const TProcDataStructure &src, const int32_t *inks, int32_t n, bool requirePresent,
                                  std::vector<int32_t> *outSeries, int32_t *outCount)
{
    std::vector<int32_t> copied;
    if (!inks || n <= 0) {
        // Set before the loop because AppendSeries sizes each new key by the nrOfInks of the
        // target.
        nrOfInks = src.nrOfInks;
        std::vector<int32_t> identity(src.nrOfInks);
        for (int32_t k = 0; k < src.nrOfInks; ++k)
            identity[k] = k;
        for (int32_t s = 0; s < src.nrOfSeries; ++s) {
            AppendSeries(&src, s, identity.data());
            copied.push_back(s);
        }
        // AppendSeries raises nrOfSeries alone, so the derived count is taken over separately. The
        // order of the series is kept, so the derived ones are again at the end.
        nrOfDerived = src.nrOfDerived;
    } else {
        nrOfInks = n;
        nrOfDerived = 0;
        for (int32_t s = 0; s < src.nrOfSeries - src.nrOfDerived; ++s) {
            const std::vector<int32_t> &key = src.keys[s];
            bool ok = true;
            // An ink outside the list must be absent, since dropping it would otherwise change the
            // colour of the patches. With inks {0, 3}, a series that has ink 1 solid is skipped.
            // requirePresent also skips a series in which a listed ink is absent.
            for (int32_t k = 0; k < src.nrOfInks && ok; ++k) {
                bool listed = std::find(inks, inks + n, k) != inks + n;
                if (!listed && key[k] != kAbsent)
                    ok = false;
                if (listed && requirePresent && key[k] == kAbsent)
                    ok = false;
            }
            // AppendSeries would turn an index out of range into an absent ink. Here such an index
            // rejects the series instead, and as it does so for each of them, the call ends with
            // errorCode 1.
            for (int32_t j = 0; j < n && ok; ++j)
                if (inks[j] < 0 || inks[j] >= src.nrOfInks)
                    ok = false;
            if (!ok)
                continue;
            AppendSeries(&src, s, inks);
            copied.push_back(s);
        }
        if (copied.empty())
            errorCode = 1;
    }
    if (outSeries && outCount) {
        *outSeries = copied;
        *outCount = static_cast<int32_t>(copied.size());
    }
}

void TProcDataStructure::Assign(const TProcDataStructure &src, const int32_t *inks, int32_t n, bool requirePresent,
                                std::vector<int32_t> *outSeries, int32_t *outCount)
{
    // Clear would otherwise empty the source before it is read.
    if (&src == this)
        return;
    Clear();
    nrOfInks = 0;
    errorCode = 0;
    CopyFrom(src, inks, n, requirePresent, outSeries, outCount);
}

// Appends series s of src with its inks rearranged. list needs nrOfInks entries, each the source
// ink for that position; an index out of range gives kAbsent. The list {2, -1, 0} turns key (a, b,
// c) into (c, kAbsent, a). Returns 1 with nothing changed when the source, its series or the list
// cannot be used.
int32_t TProcDataStructure::AppendSeries(const TProcDataStructure *src, int32_t s, const int32_t *list)
{
    if (!src || src->errorCode || !src->ValidSeries(s) || !list)
        return 1;
    std::vector<int32_t> key(nrOfInks, kAbsent);
    for (int32_t j = 0; j < nrOfInks; ++j) {
        int32_t from = list[j];
        key[j] = from >= 0 && from < src->nrOfInks ? src->keys[s][from] : kAbsent;
    }
    keys.push_back(std::move(key));
    nrOfLevels.push_back(src->nrOfLevels[s]);
    levels.push_back(src->levels[s]);
    nrOfSteps.push_back(src->nrOfSteps[s]);
    steps.push_back(src->steps[s]);
    // Raised directly, since all five arrays have just received their entry.
    ++nrOfSeries;
    return 0;
}

// Turns this object into a layout of one series. Clear runs before the source is read, so src must
// be a different object. The map goes from source ink to ink here, the reverse of the list
// AppendSeries expects; negative entries drop the ink.
int32_t TProcDataStructure::InitFromSeries(const TProcDataStructure *src, int32_t s, const std::vector<int32_t> *map)
{
    Clear();
    errorCode = 0;
    if (!src || src->errorCode || !src->ValidSeries(s)) {
        errorCode = 1;
        return 1;
    }
    std::vector<int32_t> list;
    if (!map) {
        nrOfInks = src->nrOfInks;
        for (int32_t k = 0; k < nrOfInks; ++k)
            list.push_back(k);
    } else {
        int32_t n = 0;
        for (int32_t v : *map)
            if (v >= 0)
                n = std::max(n, v + 1);
        // The highest target index sets the ink count. The map {1, -1, 0} gives n = 2 and the list
        // {2, 0}: ink 0 comes from source ink 2, and ink 1 from source ink 0. Targets nobody maps
        // to stay -1 and become absent.
        nrOfInks = n;
        list.assign(n, -1);
        // If two source inks map to the same target, the later one wins.
        for (size_t i = 0; i < map->size() && static_cast<int32_t>(i) < src->nrOfInks; ++i)
            if ((*map)[i] >= 0)
                list[(*map)[i]] = static_cast<int32_t>(i);
    }
    if (AppendSeries(src, s, list.data())) {
        errorCode = 1;
        return 1;
    }
    return 0;
}

// Makes one object per series, owned by out. It is all or nothing: one failing series empties out
// and returns 1. A derived series becomes an ordinary one in its own object.
int32_t TProcDataStructure::SplitSeries(std::vector<std::unique_ptr<TProcDataStructure>> *out,
                                        const std::vector<std::vector<int32_t>> *maps) const
{
    if (!out)
        return 1;
    out->clear();
    out->reserve(static_cast<size_t>(std::max(nrOfSeries, 0)));
    for (int32_t s = 0; s < nrOfSeries; ++s) {
        // Series beyond the end of maps keep their inks unchanged.
        const std::vector<int32_t> *map =
            maps && !maps->empty() && static_cast<size_t>(s) < maps->size() ? &(*maps)[s] : nullptr;
        out->push_back(std::make_unique<TProcDataStructure>(this, s, map));
        if (out->back()->errorCode) {
            out->clear();
            return 1;
        }
    }
    return 0;
}

// Puts nested arrays into the flat order that InitFromArrays reads, series by series and level by
// level. The four output vectors are emptied first and must not be null.
void TProcDataStructure::FlattenLayout(int32_t S, int32_t N, const int32_t *const *k, const int32_t *levelCounts,
                                       const double *const *lv, const int32_t *const *stepCounts,
                                       const double *const *const *st, std::vector<int32_t> *flatKeys,
                                       std::vector<double> *flatLevels, std::vector<int32_t> *flatStepCounts,
                                       std::vector<double> *flatSteps)
{
    flatKeys->clear();
    flatLevels->clear();
    flatStepCounts->clear();
    flatSteps->clear();
    for (int32_t s = 0; s < S; ++s) {
        flatKeys->insert(flatKeys->end(), k[s], k[s] + N);
        flatLevels->insert(flatLevels->end(), lv[s], lv[s] + levelCounts[s]);
        for (int32_t l = 0; l < levelCounts[s]; ++l) {
            flatStepCounts->push_back(stepCounts[s][l]);
            flatSteps->insert(flatSteps->end(), st[s][l], st[s][l] + stepCounts[s][l]);
        }
    }
}

// Checked against the size of the array rather than nrOfSeries, because the two can differ while a
// layout is being built or read. The pointer is valid until the keys are next changed.
const int32_t *TProcDataStructure::GetKey(int32_t s) const
{
    return s >= 0 && static_cast<size_t>(s) < keys.size() ? keys[s].data() : nullptr;
}
int32_t TProcDataStructure::GetNrOfLevels(int32_t s) const
{
    return s >= 0 && static_cast<size_t>(s) < nrOfLevels.size() ? nrOfLevels[s] : 0;
}
const double *TProcDataStructure::GetLevels(int32_t s) const
{
    return s >= 0 && static_cast<size_t>(s) < levels.size() ? levels[s].data() : nullptr;
}
const int32_t *TProcDataStructure::GetNrOfSteps(int32_t s) const
{
    return s >= 0 && static_cast<size_t>(s) < nrOfSteps.size() ? nrOfSteps[s].data() : nullptr;
}
// Returns a reference, so an unknown series needs an object that outlives the call: the shared
// empty one.
const std::vector<std::vector<double>> &TProcDataStructure::GetSteps(int32_t s) const
{
    static const std::vector<std::vector<double>> none;
    return s >= 0 && static_cast<size_t>(s) < steps.size() ? steps[s] : none;
}

// Negative roles are fixed inks, all others count as varied. For a series without a key, all inks
// count as varied.
int32_t TProcDataStructure::GetNrOfVariedInks(int32_t s) const
{
    const int32_t *key = GetKey(s);
    if (!key)
        return nrOfInks;
    int32_t v = nrOfInks;
    for (int32_t k = 0; k < nrOfInks; ++k)
        if (key[k] < 0)
            --v;
    return v;
}

int32_t TProcDataStructure::GetLevelInk(int32_t s) const
{
    const int32_t *key = GetKey(s);
    if (errorCode || !ValidSeries(s) || !key)
        return -1;
    for (int32_t k = 0; k < nrOfInks; ++k)
        if (key[k] == kLevelInk)
            return k;
    return -1;
}

// Searches the measured series backwards for one that varies all inks.
int32_t TProcDataStructure::FindLastFullSeries() const
{
    // After a series count has been read, nrOfSeries can be larger than keys; the smaller of the
    // two keeps the index valid.
    for (int32_t s = std::min<int32_t>(nrOfSeries - nrOfDerived, static_cast<int32_t>(keys.size())) - 1; s >= 0; --s) {
        bool full = true;
        for (int32_t r : keys[s])
            if (r < 0)
                full = false;
        if (full)
            return s;
    }
    return -1;
}

// One varied ink is set by the level itself, the other v - 1 run through all step combinations: 3
// varied inks and 5 steps give 5^2 = 25 patches. With at most one varied ink a level is a single
// patch, whatever its step count. Gives -1 above the patch limit; s and level must be valid.
int64_t TProcDataStructure::PatchesOfLevel(int32_t s, int32_t level) const
{
    int32_t v = GetNrOfVariedInks(s);
    if (v <= 1)
        return 1;
    return bounded_power(nrOfSteps[s][level], v - 1);
}

// Lists where each level begins, plus the end, so out gets one entry more than there are levels.
// For start 10, 3 varied inks and step counts {3, 2} it is {10, 19, 23}, and 23 is returned.
// Missing step counts leave just the start.
int32_t TProcDataStructure::GetPatchOffsets(int32_t s, int32_t start, std::vector<int32_t> *out) const
{
    std::vector<int32_t> o(1, start);
    int32_t L = GetNrOfLevels(s);
    if (!GetNrOfSteps(s) || static_cast<int32_t>(nrOfSteps[s].size()) < L)
        L = 0;
    int64_t pos = start;
    for (int32_t l = 0; l < L; ++l) {
        int64_t n = PatchesOfLevel(s, l);
        // Past the limit the position stays at kMaxPatches + 1, which keeps it recognisable as too
        // large and stops the sum from growing further.
        pos = n < 0 ? kMaxPatches + 1 : std::min<int64_t>(pos + n, kMaxPatches + 1);
        o.push_back(static_cast<int32_t>(pos));
    }
    int32_t end = o.back();
    if (out)
        *out = std::move(o);
    return end;
}

// Counts the step combinations in which at least one ink sits at one chosen step, as all
// combinations minus those that avoid it. With 3 varied inks and 5 steps that is 25 - 16 = 9.
// Gives 0 for a single varied ink and above the patch limit.
int32_t TProcDataStructure::CountEdgePatches(int32_t s, int32_t level) const
{
    if (!ValidSeries(s) || level < 0 || level >= nrOfLevels[s])
        return 0;
    int32_t v = GetNrOfVariedInks(s);
    int64_t st = nrOfSteps[s][level];
    if (v <= 1)
        return 0;
    int64_t a = bounded_power(st, v - 1), b = bounded_power(st - 1, v - 1);
    if (a < 0 || b < 0)
        return 0;
    return static_cast<int32_t>(a - b);
}

// Tests whether a patch belongs to series s; values needs nrOfInks entries, where 1.0 is no ink
// and 0.0 is full ink. Without matchResolution just the fixed inks are checked. With it, the level
// ink must match a level, and each other varied ink a step of that same level.
bool TProcDataStructure::ContainsPatch(int32_t s, const double *values, bool matchResolution) const
{
    const int32_t *key = GetKey(s);
    if (!key)
        return false;
    for (int32_t k = 0; k < nrOfInks; ++k) {
        if (key[k] == kAbsent && values[k] < 1.0)
            return false;
        if (key[k] == kSolid && values[k] > 0.0)
            return false;
    }
    if (!matchResolution)
        return true;
    int32_t li = -1;
    for (int32_t k = 0; k < nrOfInks && li < 0; ++k)
        if (key[k] == kLevelInk)
            li = k;
    if (li < 0 || !ValidSeries(s))
        return false;
    // Steps belong to one level, so the level has to be found first. The first one within
    // tolerance is used.
    int32_t level = -1;
    for (int32_t l = 0; l < nrOfLevels[s] && level < 0; ++l)
        if (close_enough(values[li], levels[s][l]))
            level = l;
    if (level < 0 || nrOfSteps[s][level] <= 0)
        return false;
    for (int32_t k = 0; k < nrOfInks; ++k) {
        if (key[k] <= 0)
            continue;
        bool found = false;
        for (double w : steps[s][level])
            if (close_enough(values[k], w)) {
                found = true;
                break;
            }
        if (!found)
            return false;
    }
    return true;
}

// Compares exactly, without tolerance, and returns the first series whose fixed inks fit. Levels
// and steps play no part.
int32_t TProcDataStructure::FindSeriesOfFixedInks(const double *values) const
{
    for (int32_t s = 0; s < nrOfSeries && static_cast<size_t>(s) < keys.size(); ++s) {
        bool ok = true;
        for (int32_t k = 0; k < nrOfInks && ok; ++k) {
            if (keys[s][k] == kAbsent && values[k] != 1.0)
                ok = false;
            if (keys[s][k] == kSolid && values[k] != 0.0)
                ok = false;
        }
        if (ok)
            return s;
    }
    return -1;
}

// Mode 0 returns the total patch count and lists the offset at which each level starts, in stored
// order. The other modes list patch indexes compared with earlier series: mode 1 takes patches
// that none of them contains, mode 2 those whose fixed inks fit none, mode 3 those that fit by key
// but not by resolution. Mode 2 and mode 3 together make up mode 1. Returns -1 on failure.
int32_t TProcDataStructure::ListPatches(std::vector<int32_t> *list, int32_t mode) const
{
    if (list)
        list->clear();
    if (mode == 0) {
        int64_t total = 0;
        for (int32_t s = 0; s < nrOfSeries && static_cast<size_t>(s) < nrOfSteps.size(); ++s)
            for (int32_t l = 0; l < nrOfLevels[s]; ++l) {
                if (list)
                    list->push_back(static_cast<int32_t>(total));
                int64_t n = PatchesOfLevel(s, l);
                // On this exit list already holds the offsets found so far.
                if (n < 0 || total + n > kMaxPatches)
                    return -1;
                total += n;
            }
        return static_cast<int32_t>(total);
    }
    int32_t total = CountPatches(0);
    if (total < 0)
        return -1;
    std::vector<std::vector<double>> values(total, std::vector<double>(nrOfInks));
    std::vector<double *> ptrs(total);
    for (int32_t p = 0; p < total; ++p)
        ptrs[p] = values[p].data();
    std::vector<int32_t> series(total);
    if (EnumeratePatches(ptrs.data(), series.data()))
        return -1;
    int32_t count = 0;
    for (int32_t p = 0; p < total; ++p) {
        bool keyMatch = false, contained = false;
        // Just earlier series are compared. Patches of the first series therefore all count as new
        // in modes 1 and 2, and repeats within one series are not noticed.
        for (int32_t s = 0; s < series[p]; ++s) {
            if (ContainsPatch(s, ptrs[p], false))
                keyMatch = true;
            if (ContainsPatch(s, ptrs[p], true))
                contained = true;
        }
        bool take = mode == 1 ? !contained : mode == 2 ? !keyMatch : mode == 3 ? (keyMatch && !contained) : false;
        if (take) {
            ++count;
            if (list)
                list->push_back(p);
        }
    }
    return count;
}

int32_t TProcDataStructure::CountPatches(int32_t mode) const { return ListPatches(nullptr, mode); }

// Writes the ink values of each patch and the index of its series. The caller provides
// CountPatches(0) rows of nrOfInks doubles and as many entries in seriesOf. Returns 1 on failure,
// when some rows may already be filled.
int32_t TProcDataStructure::EnumeratePatches(double *const *values, int32_t *seriesOf) const
{
    if (errorCode || !values || !seriesOf)
        return 1;
    int32_t total = CountPatches(0);
    if (total < 0)
        return 1;
    int32_t p = 0, levelInk = -1;
    for (int32_t s = 0; s < nrOfSeries && static_cast<size_t>(s) < keys.size(); ++s) {
        const std::vector<int32_t> &key = keys[s];
        std::vector<int32_t> grid;
        for (int32_t k = 0; k < nrOfInks; ++k) {
            if (key[k] > 0)
                grid.push_back(k);
            if (key[k] == kLevelInk)
                levelInk = k;
        }
        std::vector<double> base(nrOfInks);
        for (int32_t k = 0; k < nrOfInks; ++k)
            base[k] = key[k] == kSolid ? 0.0 : 1.0;
        // Levels run from last to first, and so do the steps below. With steps {1, 0.5, 0} and two
        // grid inks, the rows start (0, 0), (0.5, 0), (1, 0), (0, 0.5).
        for (int32_t l = nrOfLevels[s] - 1; l >= 0; --l) {
            if (levelInk >= 0)
                base[levelInk] = levels[s][l];
            int64_t n = PatchesOfLevel(s, l);
            int32_t st = nrOfSteps[s][l];
            std::vector<int32_t> digit(grid.size(), 0);
            for (int64_t q = 0; q < n; ++q) {
                if (p >= total)
                    return 1;
                std::memcpy(values[p], base.data(), sizeof(double) * nrOfInks);
                // With no steps there is nothing to index. This can be reached when the single
                // varied ink is a grid ink, as PatchesOfLevel still reports one patch; the ink
                // then keeps 1.0 from base.
                for (size_t g = 0; g < grid.size(); ++g)
                    if (st > 0)
                        values[p][grid[g]] = steps[s][l][st - 1 - digit[g]];
                seriesOf[p++] = s;
                // Counts up like an odometer: the first grid ink changes fastest, and a digit that
                // reaches st returns to 0 and carries into the next.
                for (size_t g = 0; g < grid.size(); ++g) {
                    if (++digit[g] < st)
                        break;
                    digit[g] = 0;
                }
            }
        }
    }
    return 0;
}

bool TProcDataStructure::HasEqualKeys(const TProcDataStructure &o) const
{
    return nrOfSeries == o.nrOfSeries && nrOfInks == o.nrOfInks && nrOfDerived == o.nrOfDerived && keys == o.keys;
}

// Checks the rule the other methods build on: five arrays with one entry per series, keys of
// nrOfInks roles, and step arrays as long as their counts. It does not hold between the separate
// read steps.
bool TProcDataStructure::IsConsistent() const
{
    size_t S = static_cast<size_t>(nrOfSeries);
    if (nrOfSeries < 0 || nrOfDerived < 0 || nrOfDerived > nrOfSeries)
        return false;
    if (keys.size() != S || nrOfLevels.size() != S || levels.size() != S || nrOfSteps.size() != S || steps.size() != S)
        return false;
    for (size_t s = 0; s < S; ++s) {
        if (keys[s].size() != static_cast<size_t>(nrOfInks))
            return false;
        size_t L = static_cast<size_t>(nrOfLevels[s]);
        if (levels[s].size() != L || nrOfSteps[s].size() != L || steps[s].size() != L)
            return false;
        for (size_t l = 0; l < L; ++l)
            if (steps[s][l].size() != static_cast<size_t>(nrOfSteps[s][l]))
                return false;
    }
    return true;
}

// Values are compared exactly, and errorCode is not compared.
bool TProcDataStructure::IsEqual(const TProcDataStructure &o) const
{
    return HasEqualKeys(o) && nrOfLevels == o.nrOfLevels && levels == o.levels && nrOfSteps == o.nrOfSteps &&
           steps == o.steps;
}

// Writes the lowest byte first, independent of the machine: 1 becomes 01 00 00 00.
bool TProcDataStructure::WriteInt(std::ostream &out, int32_t v)
{
    unsigned char b[4];
    uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k)
        b[k] = static_cast<unsigned char>(u >> (8 * k));
    return static_cast<bool>(out.write(reinterpret_cast<const char *>(b), 4));
}

// Unlike WriteInt, this writes the highest byte first: 1.0 becomes 3F 80 00 00. Narrowing to float
// loses digits, so a layout with a step such as 0.1 no longer passes IsEqual after being written
// and read back.
bool TProcDataStructure::WriteReal(std::ostream &out, double v)
{
    float f = static_cast<float>(v);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    unsigned char b[4] = {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
                          static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
    return static_cast<bool>(out.write(reinterpret_cast<const char *>(b), 4));
}

// A short read returns false and leaves *v untouched.
bool TProcDataStructure::ReadInt(std::istream &in, int32_t *v)
{
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char *>(b), 4))
        return false;
    *v = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
}

bool TProcDataStructure::ReadReal(std::istream &in, double *v)
{
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char *>(b), 4))
        return false;
    uint32_t u = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    float f;
    std::memcpy(&f, &u, 4);
    *v = f;
    return true;
}

// Derived series are left out here, in WriteKeys and in WriteResolution alike; the count and the
// data would disagree if one of them differed.
int32_t TProcDataStructure::WriteNrOfSeries(std::ostream &out) const
{
    return WriteInt(out, nrOfSeries - nrOfDerived) ? 0 : -1;
}

int32_t TProcDataStructure::WriteKeys(std::ostream &out) const
{
    if (!IsConsistent())
        return -1;
    if (!WriteInt(out, nrOfInks))
        return -1;
    for (int32_t s = 0; s < nrOfSeries - nrOfDerived; ++s)
        for (int32_t r : keys[s])
            if (!WriteInt(out, r))
                return -1;
    return 0;
}

// For each series: the level count, the level values, the step counts, then the step values level
// by level. ReadResolution relies on this order. When -1 comes from a failing stream, part of the
// data may already be written.
int32_t TProcDataStructure::WriteResolution(std::ostream &out) const
{
    if (!IsConsistent())
        return -1;
    for (int32_t s = 0; s < nrOfSeries - nrOfDerived; ++s) {
        int32_t L = nrOfLevels[s];
        if (!WriteInt(out, L))
            return -1;
        for (double v : levels[s])
            if (!WriteReal(out, v))
                return -1;
        for (int32_t c : nrOfSteps[s])
            if (!WriteInt(out, c))
                return -1;
        for (const auto &lv : steps[s])
            for (double v : lv)
                if (!WriteReal(out, v))
                    return -1;
    }
    return 0;
}

// Sets the count before any series data exists; ReadKeys and ReadResolution then use it as the
// number of series to read, so this must come first.
int32_t TProcDataStructure::ReadNrOfSeries(std::istream &in)
{
    int32_t n;
    // One byte ahead of the number is skipped, as in the other two readers. The Write methods here
    // do not emit that byte.
    if (in.get() == std::char_traits<char>::eof() || !ReadInt(in, &n) || n < 0 || n > kMaxSeries)
        return -1;
    nrOfSeries = n;
    nrOfDerived = 0;
    return 0;
}

int32_t TProcDataStructure::ReadKeys(std::istream &in)
{
    int32_t w;
    if (in.get() == std::char_traits<char>::eof() || !ReadInt(in, &w) || w < 0 || w > kMaxInks)
        return -1;
    // Keys are collected first and taken over only when all of them were read.
    std::vector<std::vector<int32_t>> read;
    for (int32_t s = 0; s < nrOfSeries; ++s) {
        std::vector<int32_t> key(w);
        // kSolid is the lowest role accepted.
        for (int32_t &r : key)
            if (!ReadInt(in, &r) || r < kSolid)
                return -1;
        read.push_back(std::move(key));
    }
    for (auto &k : read)
        keys.push_back(std::move(k));
    return 0;
}

// Appends the resolution of nrOfSeries series. The arrays change only after everything was read
// and checked, so a failure leaves them as they were. Counts are checked before they are used, and
// values that are not finite are refused.
int32_t TProcDataStructure::ReadResolution(std::istream &in)
{
    // Without a series count in the data, a single series is assumed.
    if (nrOfSeries < 1)
        nrOfSeries = 1;
    if (in.get() == std::char_traits<char>::eof())
        return -1;
    std::vector<int32_t> counts;
    std::vector<std::vector<double>> lv;
    std::vector<std::vector<int32_t>> sc;
    std::vector<std::vector<std::vector<double>>> sv;
    int64_t patches = 0;
    for (int32_t s = 0; s < nrOfSeries; ++s) {
        int32_t L;
        if (!ReadInt(in, &L) || L < 0 || L > kMaxLevels)
            return -1;
        // Values are appended as they are read: memory follows the bytes actually present.
        std::vector<double> values;
        for (int32_t l = 0; l < L; ++l) {
            double v;
            if (!ReadReal(in, &v) || !std::isfinite(v))
                return -1;
            values.push_back(v);
        }
        std::vector<int32_t> stepCounts;
        for (int32_t l = 0; l < L; ++l) {
            int32_t c;
            if (!ReadInt(in, &c) || c < 0 || c > kMaxSteps)
                return -1;
            stepCounts.push_back(c);
        }
        std::vector<std::vector<double>> stepValues(L);
        for (int32_t l = 0; l < L; ++l) {
            for (int32_t q = 0; q < stepCounts[l]; ++q) {
                double v;
                if (!ReadReal(in, &v) || !std::isfinite(v))
                    return -1;
                stepValues[l].push_back(v);
            }
            // Adds up step counts, so the limit below applies to the number of step values read
            // over all series.
            patches += stepCounts[l];
        }
        if (patches > kMaxPatches)
            return -1;
        counts.push_back(L);
        lv.push_back(std::move(values));
        sc.push_back(std::move(stepCounts));
        sv.push_back(std::move(stepValues));
    }
    for (size_t s = 0; s < counts.size(); ++s) {
        nrOfLevels.push_back(counts[s]);
        levels.push_back(std::move(lv[s]));
        nrOfSteps.push_back(std::move(sc[s]));
        steps.push_back(std::move(sv[s]));
    }
    return 0;
}
