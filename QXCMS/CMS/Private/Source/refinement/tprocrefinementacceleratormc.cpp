// Multi-colour chart refinement accelerator: the pairs' chart as ink combinations (recognised
// through the measurement-data converter on the pairs' inputs), one N-and-K accelerator per
// combination, and the decomposition of mixed pixels into combinations.
#include "tprocrefinementacceleratormc.h"

#include "tcgats.h"
#include "tcgatsconverter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

// Sets up in a fixed order: check the arguments, open the trace, build the combinations, and only
// with a zero status prepare and verify. A failure is not thrown but left in status_, which
// Convert and CollectBadSamples test before they do anything. The bytes lo and hi stand for no ink
// and full ink in either polarity, so min_ and max_ hold the sorted range for clamping. Charts of
// fewer than five inks are refused.
TProcRefinementAcceleratorMC::TProcRefinementAcceleratorMC(TLibrary *library, int32_t lo, int32_t hi, int32_t pixels,
                                                           int32_t samples, int32_t n, int32_t trace,
                                                           const uint8_t *const *inputs, const uint8_t *const *outputs,
                                                           int32_t inkSet)
    : TProcRefinementAccelerator(library, lo, hi, 0, samples, n, n, inputs, outputs), n_(n), inkSet_(inkSet), lo_(lo),
      hi_(hi), min_(std::min(lo, hi)), max_(std::max(lo, hi))
{
    if (Failed(0) || samples_ <= 0 || n < 5 || lo < 0 || hi < 0 || lo > 255 || hi > 255 || lo == hi) {
        status_ = -1;
        return;
    }
    OpenAcceleratorTrace(trace);
    char line[128];
    std::snprintf(line, sizeof line, "Initializing conversion for %d samples\n", int(pixels));
    PrintAcceleratorTrace(line);
    try {
        BuildCombinations(trace);
    } catch (const std::bad_alloc &) {
        status_ = -1;
    }
    if (status_ == 0) {
        Prepare(pixels);
        Verify(0);
    }
    CloseAcceleratorTrace();
}

TProcRefinementAcceleratorMC::~TProcRefinementAcceleratorMC() = default;

// The order of the returned channels is the order in which the combination's accelerator takes its
// input planes, with the level ink at the end. An index out of range gives an empty list.
std::vector<int32_t> TProcRefinementAcceleratorMC::GetCombinationChannels(int32_t combination) const
{
    if (combination < 0 || combination >= GetNrOfCombinations())
        return {};
    return combinations_[size_t(combination)].channels;
}

// Gives one row of n_ role codes per combination. Rows stay aligned with the combination index,
// because BuildCombinations fails on a combination without a key, and a failed status returns an
// empty list here.
std::vector<std::vector<int32_t>> TProcRefinementAcceleratorMC::GetCombinationRoles() const
{
    std::vector<std::vector<int32_t>> roles;
    if (status_ != 0)
        return roles;
    for (int32_t k = 0; k < GetNrOfCombinations(); ++k) {
        const int32_t *key = structure_.GetKey(k);
        if (key)
            roles.emplace_back(key, key + n_);
    }
    return roles;
}

// Lets the converter recognise the chart, copies its structure and then makes one smaller
// accelerator per combination from the pairs that belong to it. Failing paths set status_ and
// return at once, which can leave combinations_ partly filled, so status_ has to be tested before
// the list is used.
void TProcRefinementAcceleratorMC::BuildCombinations(int32_t trace)
{
    // The pairs' inputs as an in-memory chart in percent, with the refinement's ink set; the
    // converter needs a measurement per patch, which plays no part here.
    std::vector<double> percent(size_t(samples_) * size_t(n_));
    ToPercent(percent.data());
    std::vector<const double *> rows(static_cast<size_t>(samples_));
    const double lab[3] = {50.0, 0.0, 0.0};
    std::vector<const double *> labs(size_t(samples_), lab);
    for (int32_t s = 0; s < samples_; ++s)
        rows[size_t(s)] = &percent[size_t(s) * size_t(n_)];
    TCgats chart;
    chart.BuildNumberedChart(100, 0, samples_, n_, rows.data(), labs.data(), nullptr, nullptr, 0, nullptr, 0, 0, 0);
    if (chart.GetError() != 0 || inkSet_ < 0) {
        status_ = -1;
        return;
    }
    // The tag must be in the chart before the converter is constructed from it on the next line.
    chart.AppendTag(41, "INKSET", 1, std::to_string(inkSet_).c_str(), nullptr);
    TCgatsConverterMono converter(GetLibrary(), &chart, nullptr, 0, 1);
    const TProcDataStructure *result = converter.SetFailed(0) ? nullptr : converter.GetProcDataStructure();
    // The converter has to agree on the number of inks, because the keys below are read with n_
    // entries.
    if (!result || result->GetErrorCode() != 0 || result->GetNrOfInks() != n_ || result->GetNrOfSeries() < 1 ||
        !result->IsConsistent()) {
        status_ = -1;
        return;
    }
    // A copy is kept because the converter is local to this method, while ConvertBatch classifies
    // and weighs pixels with the structure in later calls.
    structure_ = *result;
    const int32_t K = structure_.GetNrOfSeries();
    combinations_.resize(size_t(K));
    for (int32_t k = 0; k < K; ++k) {
        Combination &c = combinations_[size_t(k)];
        const int32_t *key = structure_.GetKey(k);
        if (!key) {
            status_ = -1;
            return;
        }
        // Grid inks by their position (role 1, 2, ...), the level ink last.
        std::vector<std::pair<int32_t, int32_t>> roles;
        // Defaults are the bytes of the inks that the combination does not vary: lo_ for absent,
        // hi_ for solid. The blend in ConvertBatch measures a mixed pixel's distance from them.
        c.defaults.assign(size_t(n_), uint8_t(lo_));
        for (int32_t ch = 0; ch < n_; ++ch) {
            if (key[ch] == TProcDataStructure::kSolid)
                c.defaults[size_t(ch)] = uint8_t(hi_);
            else if (key[ch] >= 0)
                roles.emplace_back(key[ch] == TProcDataStructure::kLevelInk ? n_ + 1 : key[ch], ch);
        }
        // The level ink was given the sort value n_ + 1 to put it behind the grid inks, since the
        // smaller accelerator reads its levels from the last input. With seven inks, channel 2 in
        // role 1, channel 0 in role 2 and channel 3 as level ink give (1,2), (2,0), (8,3) and so
        // the channels 2, 0, 3.
        std::sort(roles.begin(), roles.end());
        for (const auto &r : roles)
            c.channels.push_back(r.second);
        const int32_t N = int32_t(c.channels.size());
        // TProcRefinementAcceleratorNAndK builds levels for three or four inks and fails on other
        // numbers.
        if (N < 3 || N > 4) {
            status_ = -1;
            return;
        }
        // The combination's pairs: every other ink absent, or at full where the combination
        // holds it so.
        std::vector<std::vector<uint8_t>> in;
        std::vector<const uint8_t *> inPtr, outPtr;
        // Membership looks just at inks with a negative role, so one pair can serve several
        // combinations. With lo_ at 0, a patch of all zeros belongs to each combination that holds
        // no ink solid.
        for (int32_t s = 0; s < samples_; ++s) {
            const uint8_t *x = input_sample(s);
            bool member = true;
            for (int32_t ch = 0; ch < n_ && member; ++ch)
                if (key[ch] < 0 && x[ch] != c.defaults[size_t(ch)])
                    member = false;
            if (!member)
                continue;
            std::vector<uint8_t> bytes(static_cast<size_t>(N));
            for (int32_t j = 0; j < N; ++j)
                bytes[size_t(j)] = x[c.channels[size_t(j)]];
            in.push_back(std::move(bytes));
            outPtr.push_back(expected_sample(s));
        }
        for (const auto &b : in)
            inPtr.push_back(b.data());
        // The accelerator takes the N varied inks but returns all n_ inks, so a correction may
        // also add an ink that the combination itself leaves out. The pixel count of 0 means that
        // its buffers are sized at the first conversion. One failing combination fails the whole
        // build.
        c.accelerator = std::make_unique<TProcRefinementAcceleratorNAndK>(library_, lo_, hi_, 0, int32_t(in.size()), N,
                                                                          n_, trace, inPtr.data(), outPtr.data());
        if (c.accelerator->GetStatus() != 0) {
            status_ = -1;
            return;
        }
        // The planes start empty but their number is fixed here, because Grow and ConvertBatch
        // walk over the planes that exist.
        c.in.assign(size_t(N), {});
        c.out.assign(size_t(n_), {});
    }
}

// Planes of one combination are resized together, so the size of the first one answers for all.
// They do not shrink here, and old contents need no clearing because a batch overwrites the slots
// it uses.
void TProcRefinementAcceleratorMC::Grow(Combination &c, int32_t count)
{
    if (count <= 0 || (!c.in.empty() && int32_t(c.in[0].size()) >= count))
        return;
    for (auto &plane : c.in)
        plane.resize(size_t(count));
    for (auto &plane : c.out)
        plane.resize(size_t(count));
}

// Just notes the count. How many slots a combination needs is known after the pixels are
// classified, so ConvertBatch does the sizing.
int32_t TProcRefinementAcceleratorMC::Prepare(int32_t count)
{
    prepared_ = count > 0 ? count : 0;
    return 0;
}

// Swapping with an empty vector gives the memory back, which clear() need not do. The emptied
// planes stay in their lists, so a later Convert can grow them again.
int32_t TProcRefinementAcceleratorMC::Release()
{
    prepared_ = 0;
    for (Combination &c : combinations_) {
        for (auto &plane : c.in)
            std::vector<uint8_t>().swap(plane);
        for (auto &plane : c.out)
            std::vector<uint8_t>().swap(plane);
    }
    return 0;
}

// Pixel p of ink ch is read at in[ch][p * in_step]. Interleaved data of seven inks therefore uses
// pointers one byte apart and a step of 7. Zero pixels succeed without work, and running out of
// memory becomes -1.
int32_t TProcRefinementAcceleratorMC::Convert(const uint8_t *const *in, int32_t in_step, uint8_t *const *out,
                                              int32_t out_step, int32_t count)
{
    if (status_ != 0 || !in || !out || count < 0 || in_step <= 0)
        return -1;
    if (count == 0)
        return 0;
    try {
        return ConvertBatch(in, in_step, out, out_step, count);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

// Works in passes: classify the pixels, weigh the rest, size the planes, gather one batch per
// combination, convert the batches and spread the results. The counts of the first passes must
// match the slots taken while gathering, so both apply the same range test to a combination index.
int32_t TProcRefinementAcceleratorMC::ConvertBatch(const uint8_t *const *in, int32_t in_step, uint8_t *const *out,
                                                   int32_t out_step, int32_t count)
{
    if (count > prepared_)
        Prepare(count);
    const size_t pixels = size_t(count);
    const int32_t K = GetNrOfCombinations();
    group_.assign(pixels, -1);
    position_.assign(pixels, 0);
    structure_.ClassifyPixels(in, in_step, count, uint8_t(lo_), uint8_t(hi_), group_.data());
    for (Combination &c : combinations_)
        c.count = 0;
    // Classified pixels go to their combination in pixel order; the rest are collected.
    std::vector<int32_t> rest;
    std::vector<int32_t> demand(size_t(K), 0);
    for (size_t p = 0; p < pixels; ++p) {
        const int32_t g = group_[p];
        if (g >= 0 && g < K)
            ++demand[size_t(g)];
        else {
            group_[p] = -1;
            rest.push_back(int32_t(p));
        }
    }
    // Decomposition of the rest pixels into combinations.
    const size_t R = rest.size();
    // Per rest pixel room for one entry per combination, in flat arrays kept between calls.
    const size_t room = R * size_t(K);
    parts_.assign(R, 0);
    // The three arrays are resized together, hence one test. This must come before seriesPtr_ and
    // weightPtr_ are filled, as a resize may move the data. With K = 4, entry 2 of rest pixel 3
    // lies at 3 * 4 + 2 = 14.
    if (partSeries_.size() < room) {
        partSeries_.resize(room);
        partWeight_.resize(room);
        partPosition_.resize(room);
    }
    auto series = [&](size_t r, int32_t j) -> int32_t & { return partSeries_[r * size_t(K) + size_t(j)]; };
    auto weight = [&](size_t r, int32_t j) -> double & { return partWeight_[r * size_t(K) + size_t(j)]; };
    auto position = [&](size_t r, int32_t j) -> int32_t & { return partPosition_[r * size_t(K) + size_t(j)]; };
    if (R > 0) {
        // The weighing call takes no step, so the rest pixels are first packed into dense planes.
        std::vector<std::vector<uint8_t>> restPlanes(static_cast<size_t>(n_), std::vector<uint8_t>(R));
        std::vector<const uint8_t *> restPtr(static_cast<size_t>(n_));
        for (int32_t ch = 0; ch < n_; ++ch) {
            for (size_t r = 0; r < R; ++r)
                restPlanes[size_t(ch)][r] = in[ch][size_t(rest[r]) * size_t(in_step)];
            restPtr[size_t(ch)] = restPlanes[size_t(ch)].data();
        }
        seriesPtr_.resize(R);
        weightPtr_.resize(R);
        for (size_t r = 0; r < R; ++r) {
            seriesPtr_[r] = &series(r, 0);
            weightPtr_[r] = &weight(r, 0);
        }
        // If the weighing fails, zero parts for the rest pixels make them pass through unchanged
        // instead of failing the batch.
        if (structure_.WeighSeriesForPixels(restPtr.data(), int32_t(R), uint8_t(lo_), uint8_t(hi_), parts_.data(),
                                            seriesPtr_.data(), weightPtr_.data(), nullptr, nullptr) != 0)
            std::fill(parts_.begin(), parts_.end(), 0);
        for (size_t r = 0; r < R; ++r) {
            // A pixel has room for K entries, so a larger count would reach into the next pixel's
            // entries.
            parts_[r] = std::clamp(parts_[r], 0, K);
            for (int32_t j = 0; j < parts_[r]; ++j) {
                const int32_t s = series(r, j);
                if (s >= 0 && s < K)
                    ++demand[size_t(s)];
            }
        }
    }
    for (int32_t k = 0; k < K; ++k)
        Grow(combinations_[size_t(k)], demand[size_t(k)]);
    // Each combination's batch: its own pixels first, then the projections of rest pixels.
    for (size_t p = 0; p < pixels; ++p) {
        const int32_t g = group_[p];
        if (g < 0)
            continue;
        Combination &c = combinations_[size_t(g)];
        // The count doubles as the next free slot, and position_ remembers the slot for fetching
        // the result later.
        const int32_t at = c.count++;
        position_[p] = at;
        for (size_t j = 0; j < c.channels.size(); ++j)
            c.in[j][size_t(at)] = in[c.channels[j]][p * size_t(in_step)];
    }
    for (size_t r = 0; r < R; ++r)
        for (int32_t j = 0; j < parts_[r]; ++j) {
            const int32_t s = series(r, j);
            if (s < 0 || s >= K)
                continue;
            // Copying just the combination's own inks is the projection. A mixed pixel takes a
            // slot in each valid combination of its decomposition.
            Combination &c = combinations_[size_t(s)];
            const int32_t at = c.count++;
            position(r, j) = at;
            for (size_t i = 0; i < c.channels.size(); ++i)
                c.in[i][size_t(at)] = in[c.channels[i]][size_t(rest[r]) * size_t(in_step)];
        }
    for (Combination &c : combinations_) {
        if (c.count == 0)
            continue;
        std::vector<const uint8_t *> ip;
        std::vector<uint8_t *> op;
        for (auto &plane : c.in)
            ip.push_back(plane.data());
        for (auto &plane : c.out)
            op.push_back(plane.data());
        // A failure here returns before a byte of the output has been written.
        if (c.accelerator->Convert(ip.data(), 1, op.data(), 1, c.count) != 0)
            return -1;
    }
    // Classified pixels take their combination's output.
    for (size_t p = 0; p < pixels; ++p) {
        const int32_t g = group_[p];
        if (g < 0)
            continue;
        const Combination &c = combinations_[size_t(g)];
        for (int32_t ch = 0; ch < n_; ++ch)
            out[ch][p * size_t(out_step)] = c.out[size_t(ch)][size_t(position_[p])];
    }
    // Rest pixels: the blend of each combination's correction of the pixel's projection onto it;
    // a pixel without decomposition passes unchanged.
    for (size_t r = 0; r < R; ++r) {
        const size_t p = size_t(rest[r]);
        if (parts_[r] == 0) {
            for (int32_t ch = 0; ch < n_; ++ch)
                out[ch][p * size_t(out_step)] = in[ch][p * size_t(in_step)];
            continue;
        }
        for (int32_t ch = 0; ch < n_; ++ch) {
            const double x = in[ch][p * size_t(in_step)];
            double sum = 0.0;
            for (int32_t j = 0; j < parts_[r]; ++j) {
                const int32_t s = series(r, j);
                if (s < 0 || s >= K)
                    continue;
                const Combination &c = combinations_[size_t(s)];
                // An ink outside the combination was lost in the projection, so its distance from
                // the default is added back to the corrected value. With default 0, x = 40 and o =
                // 3 the term is 43. For an own ink the distance is zero and the term is o.
                const bool own = std::find(c.channels.begin(), c.channels.end(), ch) != c.channels.end();
                const double projected = own ? x : double(c.defaults[size_t(ch)]);
                const double o = c.out[size_t(ch)][size_t(position(r, j))];
                sum += weight(r, j) * std::clamp(o + x - projected, double(min_), double(max_));
            }
            // With terms 43 and 51 and weights 0.25 and 0.75 the sum is 49, and adding 0.5 before
            // the cut to a byte rounds to nearest. The second clamp covers weights that do not add
            // up to one.
            out[ch][p * size_t(out_step)] = uint8_t(std::clamp(sum, double(min_), double(max_)) + 0.5);
        }
    }
    return 0;
}

// Does not alter a table; it notes the sample index and a copy of its n_ converted bytes at the
// same place in two parallel lists.
int32_t TProcRefinementAcceleratorMC::FixSample(int32_t index, const uint8_t *converted)
{
    if (!converted)
        return 0;
    badIndices_.push_back(index);
    badBytes_.emplace_back(converted, converted + n_);
    return 0;
}

// The pointers handed out lead to members of this object, so their contents last until the next
// call or the object's end. They are set even when the status is bad, and the lists are then
// empty.
int32_t TProcRefinementAcceleratorMC::CollectBadSamples(const std::vector<int32_t> **indices,
                                                        const std::vector<std::vector<uint8_t>> **bytes)
{
    badIndices_.clear();
    badBytes_.clear();
    if (indices)
        *indices = &badIndices_;
    if (bytes)
        *bytes = &badBytes_;
    if (status_ != 0)
        return -1;
    Verify(1);
    return 0;
}
