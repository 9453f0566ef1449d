// Chart refinement accelerator for three or four inks: levels of the last ink, a tetrahedral
// table of the pairs' outputs on the grid of the other inks per level, and per-byte lookup
// arrays for the levels and grid coordinates, so that a conversion is one table evaluation
// per level over a batch of pixels.
#include "tprocrefinementacceleratornandk.h"

#include "md_tetra.h"
#include "tcgatsconverterlayout.h"
#include "tprocdatastructure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

namespace {

int32_t device_to_byte(double device, int32_t lo, int32_t hi)
{
    return int32_t((1.0 - device) * double(hi - lo) + double(lo) + 0.5);
}

} // namespace

// Takes n inks in and returns m inks, which may differ: the multi-colour accelerator passes three
// or four in and its full ink count out. Equal lo and hi are refused because they leave no range
// to interpolate over. As no exception is thrown for a bad chart, the caller has to look at the
// status.
TProcRefinementAcceleratorNAndK::TProcRefinementAcceleratorNAndK(TLibrary *library, int32_t lo, int32_t hi,
                                                                 int32_t pixels, int32_t samples, int32_t n, int32_t m,
                                                                 int32_t trace, const uint8_t *const *inputs,
                                                                 const uint8_t *const *outputs)
    : TProcRefinementAccelerator(library, lo, hi, 0, samples, n, m, inputs, outputs), n_(n), m_(m), lo_(lo), hi_(hi),
      min_(std::min(lo, hi)), max_(std::max(lo, hi))
{
    if (Failed(0) || samples_ <= 0 || lo < 0 || hi < 0 || lo > 255 || hi > 255 || lo == hi) {
        status_ = -1;
        return;
    }
    OpenAcceleratorTrace(trace);
    char line[128];
    std::snprintf(line, sizeof line, "Initializing conversion for %d samples\n", int(pixels));
    PrintAcceleratorTrace(line);
    BuildLevels();
    if (status_ == 0) {
        Prepare(pixels);
        Verify(0);
    }
    CloseAcceleratorTrace();
}

// The tables come from md_tetrad_new and belong to the levels. A failed build still ends the
// constructor normally, so this also runs for a partly built object.
TProcRefinementAcceleratorNAndK::~TProcRefinementAcceleratorNAndK()
{
    for (Level &level : levels_)
        md_tetrad_free(level.table);
}

int32_t TProcRefinementAcceleratorNAndK::GetLevelByte(int32_t level) const
{
    return level >= 0 && level < GetNrOfLevels() ? levels_[size_t(level)].byte : -1;
}

// Returns a copy of the grid bytes shared by the grid axes of this level, or an empty list for a
// bad index.
std::vector<int32_t> TProcRefinementAcceleratorNAndK::GetNodeBytes(int32_t level) const
{
    return level >= 0 && level < GetNrOfLevels() ? levels_[size_t(level)].nodes : std::vector<int32_t>();
}

// Recognises levels and steps from the inputs, allocates one table per level, copies the pairs'
// outputs into the nodes, checks that no node was left out and ends with the byte lookups. The
// first series of the structure is the one used. An early return leaves status_ at -1 and the
// lookups unbuilt, which is why Convert refuses to run then.
void TProcRefinementAcceleratorNAndK::BuildLevels()
{
    if (n_ != 3 && n_ != 4) {
        status_ = -1;
        return;
    }
    // The chart is recognised on the pairs' inputs in percent.
    std::vector<double> percent(size_t(samples_) * size_t(n_));
    ToPercent(percent.data());
    std::vector<const double *> rows(static_cast<size_t>(samples_));
    for (int32_t s = 0; s < samples_; ++s)
        rows[size_t(s)] = &percent[size_t(s) * size_t(n_)];
    std::unique_ptr<TCgatsConverterLayout> layout;
    try {
        if (n_ == 3)
            layout = std::make_unique<TCgatsConverterLayout3Ink>(rows.data(), samples_, n_, nullptr, nullptr, nullptr);
        else
            layout = std::make_unique<TCgatsConverterLayout4Ink>(rows.data(), samples_, n_, nullptr, nullptr, nullptr);
    } catch (const std::bad_alloc &) {
        status_ = -1;
        return;
    }
    const TProcDataStructure *structure = layout->GetProcDataStructure();
    // There must be one list of steps for each level, since steps[l] is read beside levelValues[l]
    // below.
    if (layout->SetFailed(0) || !structure || structure->GetNrOfSeries() < 1 || structure->GetNrOfLevels(0) < 1 ||
        int32_t(structure->GetSteps(0).size()) != structure->GetNrOfLevels(0)) {
        status_ = -1;
        return;
    }
    const int32_t L = structure->GetNrOfLevels(0);
    const double *levelValues = structure->GetLevels(0);
    const std::vector<std::vector<double>> &steps = structure->GetSteps(0);
    // The last ink is covered by the levels, so the grid has one axis fewer than there are inks.
    const int32_t dims = n_ - 1;
    levels_.resize(size_t(L));
    for (int32_t l = 0; l < L; ++l) {
        Level &level = levels_[size_t(l)];
        level.byte = device_to_byte(levelValues[l], lo_, hi_);
        for (double s : steps[size_t(l)])
            level.nodes.push_back(device_to_byte(s, lo_, hi_));
        const int32_t nodes = int32_t(level.nodes.size());
        // Coordinate divides by the number of nodes less one, so a single node cannot form an
        // axis.
        if (nodes < 2) {
            status_ = -1;
            return;
        }
        // The axes run from 0 to 1, the same range that Coordinate returns.
        level.table = md_tetrad_new(dims, m_, nodes, 0.0, 1.0);
        if (!level.table) {
            status_ = -1;
            return;
        }
    }
    // Every node takes the outputs of the first pair printed on it; a node without a pair makes
    // the chart unusable rather than leaving a hole of zeros in the table.
    std::vector<std::vector<uint8_t>> filled(static_cast<size_t>(L));
    // A flag per node, nodes to the power of dims in number: four inks with nine nodes give 9 * 9
    // * 9 = 729 flags.
    for (int32_t l = 0; l < L; ++l) {
        size_t cells = 1;
        for (int32_t k = 0; k < dims; ++k)
            cells *= levels_[size_t(l)].nodes.size();
        filled[size_t(l)].assign(cells, 0);
    }
    for (int32_t s = 0; s < samples_; ++s) {
        const uint8_t *x = input_sample(s);
        int32_t l = 0;
        // A pair counts when its last ink lies exactly on a level byte; pairs between levels are
        // passed over.
        while (l < L && levels_[size_t(l)].byte != x[n_ - 1])
            ++l;
        if (l == L)
            continue;
        Level &level = levels_[size_t(l)];
        int32_t index[3] = {0, 0, 0};
        size_t cell = 0;
        bool onGrid = true;
        // Going from the last axis down makes axis 0 the fastest in the flat index. With five
        // nodes and index (2, 1, 3) the cell is (3 * 5 + 1) * 5 + 2 = 82.
        for (int32_t k = dims - 1; k >= 0 && onGrid; --k) {
            // The search stops at the first equal byte. If two steps round to the same byte, the
            // second node stays unfilled and the chart is rejected below.
            const auto it = std::find(level.nodes.begin(), level.nodes.end(), int32_t(x[k]));
            onGrid = it != level.nodes.end();
            index[k] = int32_t(it - level.nodes.begin());
            cell = cell * level.nodes.size() + size_t(index[k]);
        }
        if (!onGrid || filled[size_t(l)][cell])
            continue;
        double *values = md_tetrad_cell(level.table, index, nullptr);
        if (!values)
            continue;
        // Outputs are stored as plain byte values, so an evaluation yields byte units without
        // rescaling.
        const uint8_t *y = expected_sample(s);
        for (int32_t c = 0; c < m_; ++c)
            values[c] = y[c];
        filled[size_t(l)][cell] = 1;
    }
    for (const std::vector<uint8_t> &f : filled)
        if (std::find(f.begin(), f.end(), uint8_t(0)) != f.end()) {
            status_ = -1;
            return;
        }
    BuildLookup();
}

// Maps a byte to its place along the node list, where nodes are evenly spaced in the result
// whatever their bytes are. For nodes 0, 64, 255 the byte 32 is halfway to the second node and
// gives (0 + 0.5) / 2 = 0.25. The scan relies on nodes ordered from lo_ towards hi_.
double TProcRefinementAcceleratorNAndK::Coordinate(const std::vector<int32_t> &nodes, int32_t v) const
{
    const int32_t count = int32_t(nodes.size());
    const bool up = lo_ < hi_;
    int32_t w = 0;
    if (up ? nodes[0] < v : nodes[0] > v) {
        w = 1;
        while (w < count - 1 && (up ? nodes[size_t(w)] < v : nodes[size_t(w)] > v))
            ++w;
    }
    if (w == 0)
        return 0.0;
    const double a = nodes[size_t(w - 1)], b = nodes[size_t(w)];
    // Equal neighbours would divide by zero, so such a step counts as fully passed.
    const double fraction = b != a ? (v - a) / (b - a) : 1.0;
    // A byte beyond the outermost node stays on it.
    return std::clamp(((w - 1) + fraction) / (count - 1), 0.0, 1.0);
}

// Precomputes the answers for the whole byte range, so that a conversion needs no search. Entries
// are indexed by v - min_: with lo 20 and hi 220 there are 201 entries and byte 20 is entry 0.
void TProcRefinementAcceleratorNAndK::BuildLookup()
{
    const size_t range = size_t(max_ - min_ + 1);
    for (Level &level : levels_) {
        level.coordinate.resize(range);
        for (int32_t v = min_; v <= max_; ++v)
            level.coordinate[size_t(v - min_)] = Coordinate(level.nodes, v);
    }
    lowerLevel_.assign(range, 0);
    upperLevel_.assign(range, 0);
    upperWeight_.assign(range, 1.0);
    const bool up = lo_ < hi_;
    const int32_t L = GetNrOfLevels();
    for (int32_t v = min_; v <= max_; ++v) {
        const size_t i = size_t(v - min_);
        int32_t a = 0;
        // Finds the first level at or past the byte, in the direction from lo_ to hi_. With levels
        // 0, 102, 255 the byte 51 lies between levels 0 and 1 with weight 0.5, and byte 102 takes
        // level 1 with weight 1. With a single level the index is pulled back to 0.
        if (up ? levels_[0].byte < v : levels_[0].byte > v) {
            a = 1;
            while (a < L - 1 && (up ? levels_[size_t(a)].byte < v : levels_[size_t(a)].byte > v))
                ++a;
            // Beyond the outermost level there is nothing to interpolate towards.
            if (a >= L)
                a = L - 1;
        }
        if (a == 0) {
            lowerLevel_[i] = upperLevel_[i] = 0;
            upperWeight_[i] = 1.0;
            continue;
        }
        const double p = levels_[size_t(a - 1)].byte, q = levels_[size_t(a)].byte;
        lowerLevel_[i] = a - 1;
        upperLevel_[i] = a;
        // The clamp holds a byte past the last level on that level: with levels 0 and 204, byte
        // 230 would give about 1.13 and gets 1.
        upperWeight_[i] = std::clamp(q != p ? (v - p) / (q - p) : 1.0, 0.0, 1.0);
    }
}

// Contents are dropped when the arrays grow, which does no harm because ConvertBatch refills them
// before reading. The empty test makes the arrays come back after Release, and at least one entry
// is kept so that it tells the two states apart.
void TProcRefinementAcceleratorNAndK::Grow(int32_t count)
{
    if (count <= room_ && !pixelLower_.empty())
        return;
    const size_t pixels = size_t(std::max(count, 1));
    pixelLower_.assign(pixels, 0);
    pixelUpper_.assign(pixels, 0);
    posLower_.assign(pixels, 0);
    posUpper_.assign(pixels, 0);
    pixelWeight_.assign(pixels, 0.0);
    room_ = std::max(count, 1);
}

int32_t TProcRefinementAcceleratorNAndK::Prepare(int32_t count)
{
    prepared_ = count > 0 ? count : 0;
    if (status_ == 0 && prepared_ > 0)
        Grow(prepared_);
    return 0;
}

// Clearing the outer lists destroys the level buffers inside them. ConvertBatch sizes those lists
// anew in every call, so converting after a release works.
int32_t TProcRefinementAcceleratorNAndK::Release()
{
    prepared_ = 0;
    room_ = 0;
    levelIn_.clear();
    levelOut_.clear();
    pixelLower_.clear();
    return 0;
}

// Expects n_ input planes and m_ output planes. Zero pixels succeed, and a failed allocation is
// turned into -1.
int32_t TProcRefinementAcceleratorNAndK::Convert(const uint8_t *const *in, int32_t in_step, uint8_t *const *out,
                                                 int32_t out_step, int32_t count)
{
    if (status_ != 0 || !in || !out || count < 0)
        return -1;
    if (count == 0)
        return 0;
    try {
        return ConvertBatch(in, in_step, out, out_step, count);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

// Sorts the pixels into one batch per level, evaluates each table once over its batch and then
// mixes the two level results of a pixel. Slots are assigned in the first pass, so that the level
// buffers can be sized before they are written.
int32_t TProcRefinementAcceleratorNAndK::ConvertBatch(const uint8_t *const *in, int32_t in_step, uint8_t *const *out,
                                                      int32_t out_step, int32_t count)
{
    if (count > prepared_)
        Prepare(count);
    Grow(count);
    const int32_t dims = n_ - 1;
    const size_t L = levels_.size();
    levelCount_.assign(L, 0);
    // The levels of every pixel; each pixel enters the lower level and then the upper one (twice
    // one level when they are the same), so the batches hold twice the pixels in all.
    for (int32_t k = 0; k < count; ++k) {
        // Bytes outside the range are treated as its nearest end, which also keeps the lookup
        // index valid.
        const int32_t last = std::clamp(int32_t(in[n_ - 1][size_t(k) * size_t(in_step)]), min_, max_);
        const size_t i = size_t(last - min_);
        pixelLower_[size_t(k)] = lowerLevel_[i];
        pixelUpper_[size_t(k)] = upperLevel_[i];
        pixelWeight_[size_t(k)] = upperWeight_[i];
        // levelCount_ gives the next free slot and ends up as the batch size. If the first pixel
        // lies on level 0 for both, it takes slots 0 and 1 there.
        posLower_[size_t(k)] = levelCount_[size_t(lowerLevel_[i])]++;
        posUpper_[size_t(k)] = levelCount_[size_t(upperLevel_[i])]++;
    }
    // Level buffers grow to what the batches need and stay for later calls.
    levelIn_.resize(L * size_t(dims));
    levelOut_.resize(L * size_t(m_));
    for (size_t l = 0; l < L; ++l) {
        const size_t need = size_t(levelCount_[l]);
        for (int32_t c = 0; c < dims; ++c)
            if (levelIn_[l * size_t(dims) + size_t(c)].size() < need)
                levelIn_[l * size_t(dims) + size_t(c)].resize(need);
        for (int32_t c = 0; c < m_; ++c)
            if (levelOut_[l * size_t(m_) + size_t(c)].size() < need)
                levelOut_[l * size_t(m_) + size_t(c)].resize(need);
    }
    for (int32_t k = 0; k < count; ++k) {
        const size_t at = size_t(k) * size_t(in_step);
        const int32_t both[2] = {pixelLower_[size_t(k)], pixelUpper_[size_t(k)]};
        const int32_t pos[2] = {posLower_[size_t(k)], posUpper_[size_t(k)]};
        for (int32_t e = 0; e < 2; ++e) {
            const size_t l = size_t(both[e]);
            const Level &level = levels_[l];
            for (int32_t c = 0; c < dims; ++c) {
                // The same byte can have different coordinates on the two levels, because each
                // level has its own nodes.
                const int32_t v = std::clamp(int32_t(in[c][at]), min_, max_);
                levelIn_[l * size_t(dims) + size_t(c)][size_t(pos[e])] = level.coordinate[size_t(v - min_)];
            }
        }
    }
    std::vector<const double *> inPlanes(static_cast<size_t>(dims));
    std::vector<double *> outPlanes(static_cast<size_t>(m_));
    for (size_t l = 0; l < levels_.size(); ++l) {
        if (levelCount_[l] == 0)
            continue;
        for (int32_t c = 0; c < dims; ++c)
            inPlanes[size_t(c)] = levelIn_[l * size_t(dims) + size_t(c)].data();
        for (int32_t c = 0; c < m_; ++c)
            outPlanes[size_t(c)] = levelOut_[l * size_t(m_) + size_t(c)].data();
        // The plane pointers are collected after the last resize above, so they stay valid for the
        // evaluation.
        md_tetrad_eval(levels_[l].table, inPlanes.data(), 1, outPlanes.data(), 1, levelCount_[l]);
    }
    for (int32_t k = 0; k < count; ++k) {
        const size_t a = size_t(pixelLower_[size_t(k)]), b = size_t(pixelUpper_[size_t(k)]);
        const double w = pixelWeight_[size_t(k)];
        for (int32_t c = 0; c < m_; ++c) {
            const double lower = levelOut_[a * size_t(m_) + size_t(c)][size_t(posLower_[size_t(k)])];
            const double upper = levelOut_[b * size_t(m_) + size_t(c)][size_t(posUpper_[size_t(k)])];
            // Mixes in byte units: lower 100, upper 111 and weight 0.5 give 105.5, which becomes
            // 106 after adding 0.5 and cutting.
            const double v = std::clamp(w * upper + (1.0 - w) * lower, double(min_), double(max_));
            out[c][size_t(k) * size_t(out_step)] = uint8_t(v + 0.5);
        }
    }
    return 0;
}
