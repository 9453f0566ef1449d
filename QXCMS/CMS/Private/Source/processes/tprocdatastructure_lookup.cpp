// Series lookup and weighting of chart layouts: interpolation corners, pixel classification
// and the soft weighting of series for colours that no series describes exactly.
#include <algorithm>
#include <cmath>

#include "tprocdatastructure.h"

// Device values run opposite to bytes: 1.0 is no ink and gives 0, 0.0 is full ink and gives 255,
// and 0.5 gives 128. WeighSeries relies on this when it passes 0 as the absent and 255 as the
// solid byte.
uint8_t TProcDataStructure::DeviceToByte(double d)
{
    double b = (1.0 - d) * 255.0 + 0.5;
    // Written as a negation so that NaN, which fails the comparison, ends here as 0 and does not
    // reach the cast.
    if (!(b > 0))
        return 0;
    if (b >= 255)
        return 255;
    return static_cast<uint8_t>(b);
}

// Expects values in descending order and gives two indices whose weights add up to 1. For 0.6 in
// {1.0, 0.5, 0.0} the search stops at j = 1 and w is 0.2, so index 1 gets 0.8 and index 0 gets
// 0.2: 0.8 * 0.5 + 0.2 * 1.0 = 0.6.
void TProcDataStructure::FindBracket(double value, const double *values, int32_t count, int32_t *index, double *weight)
{
    int32_t j = 0;
    while (j < count && values[j] > value)
        ++j;
    // The inequality keeps a repeated value from causing a division by zero. A value equal to or
    // above values[0] stops at j = 0 and takes the end case as well.
    if (j >= 1 && j < count && values[j - 1] != values[j]) {
        double w = (value - values[j]) / (values[j - 1] - values[j]);
        index[0] = j;
        index[1] = j - 1;
        weight[0] = 1.0 - w;
        weight[1] = w;
        return;
    }
    // Outside the values (or on a repeated one): the nearest end. A value past the last one
    // (more ink than any measured step) keeps the last step, not the first.
    index[0] = index[1] = j >= count && count > 0 ? count - 1 : (j >= 1 ? j - 1 : 0);
    weight[0] = 1.0;
    weight[1] = 0.0;
}

// Breaks a colour into grid corners for multilinear interpolation: find the series, bracket its
// level ink, bracket the grid inks at both levels, then multiply out the combinations. Outputs may
// be null; those given are cleared first, so a return of -1 leaves the lists empty and *outSeries
// at 0.
int32_t TProcDataStructure::GetInterpolationCorners(const double *values, int32_t *outSeries,
                                                    std::vector<std::vector<int32_t>> *corners,
                                                    std::vector<double> *weights) const
{
    if (corners)
        corners->clear();
    if (weights)
        weights->clear();
    if (outSeries)
        *outSeries = 0;
    int32_t s = FindSeriesOfFixedInks(values);
    if (s < 0 || static_cast<size_t>(s) >= steps.size())
        return -1;
    const std::vector<int32_t> &key = keys[s];
    int32_t li = -1;
    std::vector<int32_t> grid;
    for (int32_t k = 0; k < nrOfInks; ++k) {
        // The first ink marked kLevelInk selects the level; inks with a positive key are
        // interpolated over their steps.
        if (key[k] == kLevelInk && li < 0)
            li = k;
        if (key[k] > 0)
            grid.push_back(k);
    }
    if (li < 0 || nrOfLevels[s] < 1)
        return -1;
    int32_t lidx[2];
    double lw[2];
    // Levels whose steps reach every grid ink's value: a level that stops short of it (ink limits
    // over a black level) would clamp the colour, so the bracket skips it when others remain.
    std::vector<int32_t> covering;
    std::vector<double> covered_levels;
    for (int32_t l = 0; l < nrOfLevels[s] && static_cast<size_t>(l) < steps[s].size(); ++l) {
        const std::vector<double> &st = steps[s][static_cast<size_t>(l)];
        bool covers = !st.empty();
        // Steps descend, so back() is the smallest value and front() the largest. One grid ink
        // outside that range rules the level out.
        for (size_t q = 0; q < grid.size() && covers; ++q)
            covers = values[grid[q]] >= st.back() && values[grid[q]] <= st.front();
        if (covers) {
            covering.push_back(l);
            covered_levels.push_back(levels[s][static_cast<size_t>(l)]);
        }
    }
    // Filters only when some levels cover the colour and others do not. With covering = {0, 2} out
    // of three levels, FindBracket answers with positions 0 and 1, which are then mapped back to
    // levels 0 and 2. If no level covers it, the full list is used and the step brackets clamp.
    if (!covering.empty() && static_cast<int32_t>(covering.size()) < nrOfLevels[s]) {
        FindBracket(values[li], covered_levels.data(), static_cast<int32_t>(covered_levels.size()), lidx, lw);
        lidx[0] = covering[static_cast<size_t>(lidx[0])];
        lidx[1] = covering[static_cast<size_t>(lidx[1])];
    } else {
        FindBracket(values[li], levels[s].data(), nrOfLevels[s], lidx, lw);
    }
    // Step brackets of every grid ink at each of the two levels.
    size_t g = grid.size();
    // Flat layout: level side c, grid ink q and bracket side bit sit at (c * g + q) * 2 + bit.
    // Each level side needs its own brackets because the steps are stored per level.
    std::vector<int32_t> sidx(2 * 2 * g);
    std::vector<double> sw(2 * 2 * g);
    for (int c = 0; c < 2; ++c)
        for (size_t q = 0; q < g; ++q)
            FindBracket(values[grid[q]], steps[s][lidx[c]].data(), nrOfSteps[s][lidx[c]], &sidx[(c * g + q) * 2],
                        &sw[(c * g + q) * 2]);
    if (outSeries)
        *outSeries = s;
    // Bit g of m picks the level side, bits 0 to g - 1 the step side of each grid ink. With g = 2
    // there are 8 candidates, and m = 5 (binary 101) means level side 1, first ink side 1, second
    // ink side 0.
    uint64_t total = uint64_t(1) << (g + 1);
    for (uint64_t m = 0; m < total; ++m) {
        int c = static_cast<int>((m >> g) & 1);
        double w = lw[c];
        std::vector<int32_t> corner(nrOfInks, 0);
        corner[li] = lidx[c];
        for (size_t q = 0; q < g; ++q) {
            int bit = static_cast<int>((m >> q) & 1);
            w *= sw[(c * g + q) * 2 + bit];
            corner[grid[q]] = sidx[(c * g + q) * 2 + bit];
        }
        // Corners without weight are dropped, so a colour lying exactly on a level and on its
        // steps yields one corner. The rest still add up to 1, because each bracket's pair of
        // weights does.
        if (w > 0) {
            if (corners)
                corners->push_back(std::move(corner));
            if (weights)
                weights->push_back(w);
        }
    }
    return 0;
}

// Gives a pixel the first series, in key order, whose absent and solid inks match its bytes
// exactly, or -1 if none does; other key values accept any byte. It works in member buffers, so
// calls on one object must not overlap.
void TProcDataStructure::ClassifyPixels(const uint8_t *const *planes, int32_t stride, int32_t count,
                                        uint8_t absentValue, uint8_t solidValue, int32_t *out)
{
    std::fill(out, out + count, -1);
    workPlanes.assign(planes, planes + nrOfInks);
    int32_t left = count;
    // The left counter ends the scan as soon as no pixel is unclassified.
    for (int32_t s = 0; s < nrOfSeries && left > 0 && static_cast<size_t>(s) < keys.size(); ++s) {
        workKey = keys[s];
        for (int32_t p = 0; p < count; ++p) {
            if (out[p] != -1)
                continue;
            bool match = true;
            for (int32_t k = 0; k < nrOfInks && match; ++k) {
                uint8_t v = workPlanes[k][static_cast<size_t>(p) * stride];
                if (workKey[k] == kAbsent && v != absentValue)
                    match = false;
                if (workKey[k] == kSolid && v != solidValue)
                    match = false;
            }
            if (match) {
                out[p] = s;
                --left;
            }
        }
    }
}

// Treats the colour as an image of one pixel, so it gets the same weighting as pixel rows. The
// output arrays need room for as many entries as there are weighed series, since several can
// receive a weight.
int32_t TProcDataStructure::WeighSeries(const double *values, int32_t *count, int32_t *series, double *weights,
                                        double *paperShare, double *absentAmounts)
{
    std::vector<uint8_t> bytes(nrOfInks);
    std::vector<const uint8_t *> planes(nrOfInks);
    for (int32_t k = 0; k < nrOfInks; ++k) {
        bytes[k] = DeviceToByte(values[k]);
        planes[k] = &bytes[k];
    }
    int32_t *sp[1] = {series};
    double *wp[1] = {weights};
    double *ap[1] = {absentAmounts};
    return WeighSeriesForPixels(planes.data(), 1, 0, 255, count, sp, wp, paperShare, absentAmounts ? ap : nullptr);
}

// Zero pixels count as success here, although WeighSeriesForPixels refuses them. On failure the
// counts are zeroed, so a caller who goes on to read them finds no combinations.
int32_t TProcDataStructure::Decompose(const uint8_t *const *planes, int32_t step, int32_t count, uint8_t absentValue,
                                      uint8_t solidValue, int32_t *counts, int32_t *const *combinations,
                                      double *const *weights)
{
    if (count <= 0)
        return count == 0 ? 0 : -1;
    if (!planes || !counts || !combinations || !weights || step < 1 || nrOfInks <= 0) {
        if (counts)
            std::fill(counts, counts + count, 0);
        return -1;
    }
    // The weighing reads each channel's bytes side by side: other steps are gathered first.
    std::vector<std::vector<uint8_t>> gathered;
    std::vector<const uint8_t *> rows(static_cast<size_t>(nrOfInks));
    if (step == 1) {
        std::copy(planes, planes + nrOfInks, rows.begin());
    } else {
        // Pixel p of a channel lies p * step bytes from its start: with step 4, pixel 2 is read at
        // offset 8.
        gathered.assign(static_cast<size_t>(nrOfInks), std::vector<uint8_t>(static_cast<size_t>(count)));
        for (int32_t k = 0; k < nrOfInks; ++k) {
            for (int32_t p = 0; p < count; ++p)
                gathered[size_t(k)][size_t(p)] = planes[k][ptrdiff_t(p) * step];
            rows[size_t(k)] = gathered[size_t(k)].data();
        }
    }
    if (WeighSeriesForPixels(rows.data(), count, absentValue, solidValue, counts, combinations, weights, nullptr,
                             nullptr) != 0) {
        std::fill(counts, counts + count, 0);
        return -1;
    }
    return 0;
}

// Scores each series by its closeness to the pixel, from 0 to 100, and turns the scores into
// weights with a soft threshold. A non-null paperShare selects a second set of rules, in which the
// closeness missing from the best series goes to the paper.
int32_t TProcDataStructure::WeighSeriesForPixels(const uint8_t *const *planes, int32_t count, uint8_t absentValue,
                                                 uint8_t solidValue, int32_t *counts, int32_t *const *series,
                                                 double *const *weights, double *paperShare,
                                                 double *const *absentAmounts)
{
    int32_t a = absentValue, b = solidValue;
    if (count <= 0 || b == a || errorCode)
        return -1;
    // Derived series are cut off the end, and the full series too if it is then the last. What
    // remains is a prefix of keys, so j serves as the series number in the output.
    int32_t J = std::min<int32_t>(nrOfSeries - nrOfDerived, static_cast<int32_t>(keys.size()));
    if (J > 0 && FindLastFullSeries() == J - 1)
        --J;
    if (J <= 0)
        return -1;
    size_t need = static_cast<size_t>(count) * J;
    // The three buffers grow together, so the size of one stands for the others. They do not
    // shrink, which is why the clearing below stops at need.
    if (workDistances.size() < need) {
        workDistances.resize(need);
        workPresent.resize(need);
        workAbsent.resize(need);
    }
    std::fill(workDistances.begin(), workDistances.begin() + static_cast<long>(need), 0);
    std::fill(workPresent.begin(), workPresent.begin() + static_cast<long>(need), 0);
    std::fill(workAbsent.begin(), workAbsent.begin() + static_cast<long>(need), 0);
    workWeights.assign(J, 0.0);
    for (int32_t p = 0; p < count; ++p)
        for (int32_t j = 0; j < J; ++j) {
            size_t at = static_cast<size_t>(p) * J + j;
            for (int32_t k = 0; k < nrOfInks; ++k) {
                int32_t v = planes[k][p];
                int32_t r = keys[j][k];
                // An absent ink costs the amount that is there, a solid ink the amount that is
                // missing. solidValue may lie below absentValue: distance and range then both turn
                // negative and their quotient stays positive. With a = 255, b = 0 and v = 200, -55
                // / -255 costs about 21.6 points.
                if (r == kAbsent && v != a) {
                    workDistances[at] += v - a;
                    workAbsent[at] += static_cast<int32_t>((v - a) * 0.5 + 0.5);
                }
                if (r == kSolid && v != b)
                    workDistances[at] += b - v;
                if (r != kAbsent && v != a)
                    workPresent[at] = 1;
            }
        }
    const double range = b - a;
    for (int32_t p = 0; p < count; ++p) {
        double *h = workWeights.data();
        double v = 0;
        int32_t exact = -1;
        for (int32_t j = 0; j < J; ++j) {
            h[j] = std::max(0.0, 100.0 - (100.0 / range) * workDistances[static_cast<size_t>(p) * J + j]);
            v = std::max(v, h[j]);
            if (exact < 0 && h[j] >= 100.0)
                exact = j;
        }
        auto single = [&](int32_t j) {
            counts[p] = 1;
            series[p][0] = j;
            weights[p][0] = 1.0;
            if (paperShare)
                paperShare[p] = 0;
            if (absentAmounts)
                absentAmounts[p][0] = 0;
        };
        // A distance of zero gives the pixel to that series alone. Past this point v is below 100,
        // which keeps F below E whenever E is above zero, so the ramp further down does not divide
        // by zero.
        if (exact >= 0) {
            single(exact);
            continue;
        }
        if (paperShare) {
            bool any = false;
            for (int32_t j = 0; j < J; ++j) {
                // A series none of whose inks shows in the pixel gets no weight. If that rules out
                // the whole set, series 0 takes the pixel with no paper share.
                if (!workPresent[static_cast<size_t>(p) * J + j])
                    h[j] = 0;
                else
                    any = true;
            }
            if (!any) {
                single(0);
                continue;
            }
        }
        double E, C, F;
        if (paperShare) {
            E = std::max(0.0, v - std::min(5.0, 100.0 - v));
            C = 0.25 * E;
            F = (C * (10000.0 - v * v) + E * v * v) / 10000.0;
        } else {
            // With v = 90, E is 90 - 5 = 85, C is 42.5 and F is 80.75. The closer v comes to 100,
            // the closer F moves to E and the narrower the ramp becomes.
            E = std::max(0.0, v - std::min(10.0, 0.5 * (100.0 - v)));
            C = 0.5 * E;
            F = (C * (100.0 - v) + E * v) / 100.0;
        }
        double S = 0;
        for (int32_t j = 0; j < J; ++j) {
            // Scores up to F are dropped, those above E are kept, and those between rise from 0 at
            // F to E at E, so weights do not jump as a colour moves. With E = 85 and F = 80.75, a
            // score of 83 becomes 45; next to a 90 it weighs 45 / 135, one third.
            if (h[j] <= F)
                h[j] = 0;
            else if (h[j] <= E)
                h[j] = h[j] - (h[j] - E) * F / (F - E);
            S += h[j];
        }
        double share = 0;
        if (paperShare) {
            share = 1.0 - v / 100.0;
            paperShare[p] = share;
            // The larger divisor makes the weights add up to v / 100 instead of 1. With v = 80
            // they sum to 0.8 and the paper share is 0.2.
            if (v > 0)
                S = S / (v / 100.0);
        }
        int32_t n = 0;
        for (int32_t j = 0; j < J; ++j) {
            // Kept series are packed to the front, with n counting them. If the best score is 0, S
            // stays 0 and the pixel ends with a count of 0, which callers must accept.
            if (h[j] <= 0 || S <= 0)
                continue;
            series[p][n] = j;
            weights[p][n] = h[j] / S;
            if (absentAmounts) {
                double z = workAbsent[static_cast<size_t>(p) * J + j] / range;
                absentAmounts[p][n] = paperShare ? z * (1.0 - share) : z;
            }
            ++n;
        }
        counts[p] = n;
    }
    return 0;
}
