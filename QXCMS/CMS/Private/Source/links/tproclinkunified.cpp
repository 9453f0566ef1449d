// The unified link: one variable-resolution table per ink combination that occurs.
#include "tproclinkunified.h"

#include "idb_ink.h"
#include "tproc.h"
#include "variablerestable.h"

#include <reuse/reuse_error.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

namespace {
// Converts planes of 8-bit samples by grouping them by the inks they carry and interpolating each
// group in a table built for that ink combination alone. The constructor derives the node codes of
// the source inks, TableOf finds or builds the table of a mask, and MakeTable fills it by running
// ConvertColour at the nodes. ConvertPlanes ties these together, so a combination is computed when
// a sample first needs it. Finished tables stay in tables_ and depend on node_codes_, outputs_ and
// params_, which must be settled before the first one is built.
const char kSource[] = "QXCMS/CMS/Private/Source/tproclinkunified";
constexpr int32_t kMinNodes = 11;

int round_half_away(double x) { return x < 0 ? -int(std::floor(-x + 0.5)) : int(std::floor(x + 0.5)); }
uint8_t code_of(double v) { return uint8_t(std::clamp(round_half_away(255 - 255 * v), 0, 255)); }

// The raster values the ink database gives for a measured ink; none for another ink.
std::vector<double> raster_values(const TInk *ink)
{
    std::vector<double> out;
    if (!ink || ink->GetRasterValues(&out) != 0)
        out.clear();
    return out;
}
} // namespace

// Returns the codes in falling order without duplicates. Eleven or more raster values are used as
// they are, an empty list gives a fixed ladder of eleven codes, and a shorter list is filled up by
// halving its widest gaps.
std::vector<uint8_t> UnifiedNodeCodes(const std::vector<double> &raster_values)
{
    std::vector<uint8_t> codes;
    if (raster_values.size() >= size_t(kMinNodes)) {
        for (double v : raster_values)
            codes.push_back(code_of(v));
        std::sort(codes.rbegin(), codes.rend());
        codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
        return codes;
    }
    if (raster_values.empty())
        return {255, 229, 204, 178, 153, 127, 102, 76, 51, 25, 0};
    std::set<int> set;
    for (double v : raster_values)
        set.insert(code_of(v));
    // Gaps between consecutive codes with their lower end: largest first, ties by the larger
    // lower end.
    struct Gap {
        int size, low;
        bool operator<(const Gap &o) const { return size != o.size ? size > o.size : low > o.low; }
    };
    std::multiset<Gap> gaps;
    for (auto it = set.begin(); std::next(it) != set.end(); ++it)
        gaps.insert({*std::next(it) - *it, *it});
    // Only a gap wider than 1 has room for another integer code. From 0 and 255 the first split
    // adds 127 and leaves gaps of 127 and 128; the wider one, starting at 127, is split next and
    // adds 191.
    while (set.size() < size_t(kMinNodes) && !gaps.empty() && gaps.begin()->size > 1) {
        const Gap g = *gaps.begin();
        gaps.erase(gaps.begin());
        const int half = g.size / 2, code = g.low + half;
        set.insert(code);
        gaps.insert({half, g.low});
        gaps.insert({g.size - half, code});
    }
    for (auto it = set.rbegin(); it != set.rend(); ++it)
        codes.push_back(uint8_t(*it));
    return codes;
}

TProcLinkUnified::TProcLinkUnified(TLibrary *library, const char *product, const char *name, TProc *source,
                                   TProc *destination, const TCMS_ProcLinkParams *block)
    : TProcLink(library, product, name, source, destination, block)
{
    if (status_ != 0 || !params_)
        return;
    outputs_ =
        params_->GetCMYKPolicy() == 2 ? std::min<int32_t>(4, params_->GetDstInkCount()) : params_->GetDstInkCount();
    int32_t in_from = 0, in_to = 255, out_from = 0, out_to = 255;
    params_->GetRanges(&in_from, &in_to, &out_from, &out_to);
    no_ink_ = uint8_t(std::clamp(in_from, 0, 255));
    std::vector<std::unique_ptr<TInk>> inks;
    if (source)
        source->GetInks(inks);
    // Every source ink gets an entry, even when GetInks delivers fewer objects than GetNrOfInks
    // counts: an index past the list takes the default codes. MakeTable relies on this when it
    // indexes node_codes_ by mask position.
    for (int32_t i = 0; source && i < source->GetNrOfInks(); ++i) {
        std::vector<uint8_t> codes =
            UnifiedNodeCodes(size_t(i) < inks.size() ? raster_values(inks[size_t(i)].get()) : std::vector<double>());
        std::reverse(codes.begin(), codes.end()); // ascending for the table axis
        node_codes_.push_back(std::move(codes));
    }
}

TProcLinkUnified::~TProcLinkUnified() = default;

std::unique_ptr<VariableResolutionTable> TProcLinkUnified::MakeTable(const std::string &mask)
{
    std::vector<int32_t> inks, resolutions;
    std::vector<const uint8_t *> breakpoints;
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i] == '1') {
            inks.push_back(int32_t(i));
            // The resolution counts intervals, not nodes, so eleven codes give 10.
            resolutions.push_back(int32_t(node_codes_[i].size()) - 1);
            breakpoints.push_back(node_codes_[i].data());
        }
    std::unique_ptr<VariableResolutionTable> table(new (std::nothrow) VariableResolutionTable(
        resolutions.data(), breakpoints.data(), int32_t(inks.size()), 0, outputs_));
    if (!table)
        return nullptr;
    const int32_t ns = params_->GetSrcInkCount();
    std::vector<double> w(size_t(ns) + 64, 1.0), d(size_t(std::max(params_->GetDstInkCount(), 4)) + 64, 1.0);
    std::vector<int32_t> x(inks.size(), 0);
    std::vector<double> values(inks.size(), 1.0);
    uint8_t *slot = nullptr;
    table->GetData(&slot);
    int32_t node = 0, below = 0, present = 0;
    int done = 0;
    const int32_t cmyk_only = params_->GetCMYKPolicy() == 2 ? 1 : 0;
    for (;;) {
        if (!slot) {
            reuse_error("scanning through the variable resolution table failed", kSource, __LINE__);
        } else {
            // Inks outside the mask must stand at 1, no ink, because ConvertColour takes a colour
            // of the whole source process; only the masked inks get the node's values.
            std::fill(w.begin(), w.end(), 1.0);
            for (size_t k = 0; k < inks.size(); ++k)
                w[size_t(inks[k])] = values[k];
            std::fill(d.begin(), d.end(), 1.0);
            ConvertColour(w.data(), d.data(), nullptr, 0, cmyk_only);
            for (int32_t o = 0; o < outputs_; ++o)
                slot[o] = code_of(d[size_t(o)]);
        }
        // Slot and values move on together here, so the current node has to be written before this
        // call.
        table->NextNode(x.data(), &node, &done, &below, &present, &slot, values.data());
        if (done)
            break;
    }
    return table;
}

// Returns a pointer that tables_ owns, or null if the table could not be allocated; a failure is
// not remembered, so the next call tries again. For mask 110 the recursion builds 010 and 100
// before 110 itself.
VariableResolutionTable *TProcLinkUnified::TableOf(const std::string &mask)
{
    auto it = tables_.find(mask);
    if (it != tables_.end())
        return it->second.get();
    // The masks that leave out one ink come first, down to single inks.
    if (std::count(mask.begin(), mask.end(), '1') > 1)
        for (size_t i = 0; i < mask.size(); ++i)
            if (mask[i] == '1') {
                std::string less = mask;
                less[i] = '0';
                TableOf(less);
            }
    std::unique_ptr<VariableResolutionTable> table = MakeTable(mask);
    VariableResolutionTable *raw = table.get();
    if (table)
        tables_[mask] = std::move(table);
    return raw;
}

int32_t TProcLinkUnified::ConvertPlanes(const uint8_t *const *src, int32_t src_step, uint8_t *const *dst,
                                        int32_t dst_step, int32_t count)
{
    if (table_off_)
        return ConvertPlanesByColour(src, src_step, dst, dst_step, count);
    if (count <= 0)
        return 0;
    if (!src || !dst || !params_)
        return -1;
    const int32_t ns = params_->GetSrcInkCount(), nd = params_->GetDstInkCount();
    // Samples grouped by the inks they carry.
    std::map<std::string, std::vector<int32_t>> groups;
    std::string mask(size_t(std::max(ns, 1)), '0');
    for (int32_t i = 0; i < count; ++i) {
        bool any = false;
        for (int32_t j = 0; j < ns; ++j) {
            const bool inked = src[j][ptrdiff_t(i) * src_step] != no_ink_;
            mask[size_t(j)] = inked ? '1' : '0';
            any = any || inked;
        }
        // A sample without any ink would have an empty mask and so a table without axes. It is
        // treated as carrying the first ink and is evaluated in that ink's table.
        if (!any)
            mask[0] = '1';
        groups[mask].push_back(i);
    }
    for (const auto &g : groups) {
        VariableResolutionTable *table = TableOf(g.first);
        if (!table)
            continue;
        std::vector<const uint8_t *> in;
        for (size_t j = 0; j < g.first.size(); ++j)
            if (g.first[j] == '1')
                in.push_back(nullptr);
        std::vector<uint8_t *> out(static_cast<size_t>(outputs_));
        for (int32_t i : g.second) {
            size_t k = 0;
            for (size_t j = 0; j < g.first.size(); ++j)
                if (g.first[j] == '1')
                    in[k++] = src[j] + ptrdiff_t(i) * src_step;
            for (int32_t o = 0; o < outputs_; ++o)
                out[size_t(o)] = dst[o] + ptrdiff_t(i) * dst_step;
            // Samples of one group are scattered over the planes, so they are evaluated one at a
            // time through pointers set to their own positions.
            table->Evaluate(in.data(), 1, out.data(), 1, 1);
        }
    }
    TProc *d = GetDstProc();
    // Under policy 2 the tables deliver at most four outputs, so the planes from the fifth on are
    // set to 0 here.
    if (d && d->IsMultiColour() && d->HasCMYKCombination() && params_->GetCMYKPolicy() == 2)
        for (int32_t k = 4; k < nd; ++k)
            for (int32_t i = 0; i < count; ++i)
                dst[k][ptrdiff_t(i) * dst_step] = 0;
    return 0;
}
