// The colour cleaner over link tables, and the text forms of clean-colour sets.
#include "tcolorcleaner.h"

#include "md_tetra.h"
#include "tproclink.h"
#include "tproclinkrep.h"

#include <reuse/rdb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void TCleanColorSets::ParsePrimaries(const char *text) { ParseCleanPrimaries(text, *this); }
void TCleanColorSets::ParseSecondaries(const char *text) { ParseCleanSecondaries(text, *this); }
std::string TCleanColorSets::PrimariesText() const { return CleanPrimariesText(*this); }
std::string TCleanColorSets::SecondariesText() const { return CleanSecondariesText(*this); }

// Each number is followed by a blank, so the text ends in one and an empty set gives an empty
// text. The parser accepts that trailing blank.
std::string CleanPrimariesText(const TCleanColorSets &sets)
{
    std::string out;
    for (int32_t i : sets.Primaries())
        out += std::to_string(i) + " ";
    return out;
}

std::string CleanSecondariesText(const TCleanColorSets &sets)
{
    std::string out;
    for (const auto &p : sets.Secondaries())
        out += std::to_string(p.first) + "-" + std::to_string(p.second) + " ";
    return out;
}

namespace {
// The start of the next item: past the blanks, then past the rest of this item up to its blank;
// null when no item follows.
const char *next_item(const char *p)
{
    // Starting on an item, this finds the blank that ends it and skips the whole run of blanks.
    // After a trailing blank the result points at the terminating null, which is why the callers
    // also test *p.
    p = std::strpbrk(p, " \t");
    return p ? p + std::strspn(p, " \t") : nullptr;
}
} // namespace

// Each item is read where it starts, and reading moves on to the next blank, whatever the item
// holds after its number ("1.5 2" gives 1 and 2).
void ParseCleanPrimaries(const char *text, TCleanColorSets &sets)
{
    if (!text)
        return;
    int v = 0;
    // Reading ends at the first item that does not start with a number: "1 x 2" adds only 1.
    for (const char *p = text + std::strspn(text, " \t"); p && *p && std::sscanf(p, "%d", &v) == 1; p = next_item(p))
        sets.AddPrimary(v);
}

void ParseCleanSecondaries(const char *text, TCleanColorSets &sets)
{
    if (!text)
        return;
    int a = 0, b = 0;
    // Both numbers must be read, so an item without a pair ends the list: "0-1 2 3-4" adds only
    // 0-1.
    for (const char *p = text + std::strspn(text, " \t"); p && *p && std::sscanf(p, "%d-%d", &a, &b) == 2;
         p = next_item(p))
        sets.AddSecondary(a, b);
}

// Returns the cell inside the table itself, so the scratch buffer stays unused and a later PutNode
// on this node shows through the pointer.
const uint8_t *TCleanColorsLUT::GetNode(const int32_t *index, uint8_t *)
{
    return md_tetrab_cell(table_, index, nullptr);
}

void TCleanColorsLUT::PutNode(const int32_t *index, const double *values)
{
    uint8_t *cell = md_tetrab_cell(table_, index, nullptr);
    if (!cell)
        return;
    // Values run from 1 for no ink to 0 for full ink, while the bytes run the other way. A value
    // of 0.25 gives 0.75 * 255 + 0.5 = 191.75, stored as 191.
    for (int32_t k = 0; k < outputs_; ++k)
        cell[k] = uint8_t(std::clamp(int((1 - values[k]) * 255 + 0.5), 0, 255));
}

// A null table leaves table_ empty, and Clean then returns without doing anything.
TColorCleaner::TColorCleaner(md_tetrab_t *table, int32_t inputs, int32_t outputs, int32_t grid_points,
                             const TCleanColorSets &sets, const int32_t *map, int32_t map_size)
    : inputs_(inputs), outputs_(outputs), grid_(grid_points),
      table_(table ? new TCleanColorsLUT(table, outputs) : nullptr)
{
    MakeColours(sets, map, map_size);
}

TColorCleaner::TColorCleaner(TProcLinkRep *rep, int32_t inputs, int32_t outputs, int32_t grid_points,
                             const TCleanColorSets &sets)
    : inputs_(inputs), outputs_(outputs), grid_(grid_points),
      table_(rep ? new TCleanColorsProcLinkRep(rep, outputs) : nullptr)
{
    // Without a map an ink has the same number as input and as output.
    MakeColours(sets, nullptr, 0);
}

// Turns each clean colour into pairs of table input and output. With the map {2, -1}, primary 0
// becomes the pair {2, 0} and primary 1 is dropped. A secondary needs an input for both of its
// inks, otherwise it is dropped whole.
void TColorCleaner::MakeColours(const TCleanColorSets &sets, const int32_t *map, int32_t map_size)
{
    const auto input_of = [&](int32_t ink) -> int32_t {
        if (!map)
            return ink;
        return ink >= 0 && ink < map_size ? map[ink] : -1;
    };
    for (int32_t p : sets.Primaries())
        if (input_of(p) >= 0)
            colours_.push_back({{input_of(p), p}});
    for (const auto &s : sets.Secondaries())
        if (input_of(s.first) >= 0 && input_of(s.second) >= 0)
            colours_.push_back({{input_of(s.first), s.first}, {input_of(s.second), s.second}});
}

// ---------------------------------------------------------------- link representations

namespace {
constexpr int kLinkRepMaxSignals = 32; // output signals a representation may name

// The cleaner counts grid steps from no ink; a representation whose input codes grow with the
// device value (code of 1.0 above the code of 0.0) has no ink at its last node instead.
bool rep_node(const TProcLinkRep *rep, const int32_t *index, int32_t *node)
{
    const LinkTableStruc *s = rep->structure();
    if (!s || s->inputs < 1 || s->inputs > TColorCleaner::kMaxInputs)
        return false;
    const bool flip = s->ic1 > s->ic0;
    for (int i = 0; i < s->inputs; ++i) {
        if (index[i] < 0 || index[i] >= s->grid_points)
            return false;
        // On a grid of 17 points, a flipped index 0 reads node 16.
        node[i] = flip ? s->grid_points - 1 - index[i] : index[i];
    }
    return true;
}
} // namespace

// Converts the outputs to the same byte form that TCleanColorsLUT returns, so Clean handles both
// kinds of table alike. The result lies in scratch and lasts until scratch is filled again; null
// means that the node could not be read.
const uint8_t *TCleanColorsProcLinkRep::GetNode(const int32_t *index, uint8_t *scratch)
{
    double v[kLinkRepMaxSignals];
    int32_t node[TColorCleaner::kMaxInputs];
    if (!rep_ || outputs_ < 1 || outputs_ > TColorCleaner::kMaxOutputs || !rep_node(rep_, index, node) ||
        !rep_->GetNodeOutputs(node, v, kLinkRepMaxSignals, nullptr))
        return nullptr;
    for (int32_t o = 0; o < outputs_; ++o)
        scratch[o] = uint8_t(std::clamp(int((1 - v[o]) * 255 + 0.5), 0, 255));
    return scratch;
}

// Reads the node before writing it, so signals beyond outputs_ and the gamut value go back as they
// were.
void TCleanColorsProcLinkRep::PutNode(const int32_t *index, const double *values)
{
    double v[kLinkRepMaxSignals], gamut = 0;
    int32_t node[TColorCleaner::kMaxInputs];
    if (!rep_ || outputs_ < 1 || outputs_ > TColorCleaner::kMaxOutputs || !rep_node(rep_, index, node) ||
        !rep_->GetNodeOutputs(node, v, kLinkRepMaxSignals, &gamut))
        return;
    for (int32_t o = 0; o < outputs_; ++o)
        v[o] = values[o];
    rep_->SetNodeValues(node, v, gamut);
}

// Returns 0 whether or not there was anything to clean; a link without clean colours leaves rep
// untouched.
int TColorCleaner::CleanLinkRep(TProcLinkRep *rep, TProcLink *link, int inputs, int outputs, int grid_points)
{
    const TCleanColorSets *sets = link ? link->GetCleanColours() : nullptr;
    if (!rep || !sets || sets->IsEmpty())
        return 0;
    TColorCleaner(rep, inputs, outputs, grid_points, *sets).Clean();
    return 0;
}

namespace {
// Link representations clean their builds through the colour cleaner from the start.
const bool g_registered = [] {
    TProcLinkRep::SetCleaner(&TColorCleaner::CleanLinkRep);
    return true;
}();
} // namespace

// ---------------------------------------------------------------- resource items

int32_t TCleanColorSets::Load(const char *resource_text, const char *topic)
{
    // Items read here are added to what the sets already hold, and a topic without these keys adds
    // nothing. The result is 0 in every case.
    if (!resource_text || !topic)
        return 0;
    char value[RDB_VALUE_MAX + 1] = {};
    if (rdb_parse_values(resource_text, topic, "primary clean colors", value))
        ParseCleanPrimaries(value, *this);
    value[0] = '\0';
    if (rdb_parse_values(resource_text, topic, "Secondary clean colors", value))
        ParseCleanSecondaries(value, *this);
    return 0;
}

int32_t TCleanColorSets::Save(RDB *resource, const char *topic) const
{
    if (!resource || !topic)
        return -1;
    // Empty sets are written too, as empty values.
    const std::string primaries = CleanPrimariesText(*this), secondaries = CleanSecondariesText(*this);
    if (!rdb_add_item(resource, topic, "primary clean colors", primaries.c_str(), "") ||
        !rdb_add_item(resource, topic, "Secondary clean colors", secondaries.c_str(), ""))
        return -1;
    return 0;
}

// For each clean colour, first measures how much of the other inks lies along its axis or
// diagonal, then takes that amount out of the nodes on and near it, with less effect further away.
// Colours are handled in turn, so a later one reads nodes that an earlier one has already changed.
void TColorCleaner::Clean()
{
    const int32_t N = grid_;
    // Two grid points are the minimum because N - 1 is a divisor below; the upper bounds keep the
    // indexes within the fixed arrays.
    if (!table_ || N < 2 || N > kMaxGridPoints || inputs_ < 1 || inputs_ > kMaxInputs || outputs_ < 1 ||
        outputs_ > kMaxOutputs)
        return;
    // The correction fades in over the first 30% of the axis, so light tints change gradually. On
    // an 11-point grid step 1 gets 0.1 / 0.3, about a third, and step 4 gets all of it.
    const double ramp_limit = 0.30000000000000004;
    double ramp[kMaxGridPoints];
    for (int32_t s = 0; s < N; ++s) {
        const double x = double(s) / (N - 1);
        ramp[s] = x > ramp_limit ? 1.0 : x / ramp_limit;
    }
    // The reach is 15% of the grid steps, and the weight falls to 0.05 where the squared distance
    // equals t. For N = 17, t is 2.4 and L is 2, so the other inputs take the indexes 0 and 1; one
    // step away the weight is about 0.29.
    const double t = 0.15 * (N - 1);
    const int32_t L = int32_t(t + 0.5);
    const float ln = float(std::log(0.05));
    uint8_t scratch[kMaxOutputs];
    for (const auto &colour : colours_) {
        bool inside = true;
        bool in_colour[kMaxInputs] = {};
        bool own_output[kMaxOutputs] = {};
        for (const auto &pair : colour) {
            inside = inside && pair.first >= 0 && pair.first < inputs_ && pair.second >= 0 && pair.second < outputs_;
            if (inside)
                in_colour[pair.first] = true, own_output[pair.second] = true;
        }
        if (!inside)
            continue; // a clean colour outside the table has nothing to clean
        // Coverage of the other inks along the axis or diagonal of the colour, by the ramp.
        double R[kMaxGridPoints][kMaxOutputs] = {};
        int32_t index[kMaxInputs] = {};
        for (int32_t s = 0; s < N; ++s) {
            for (int32_t i = 0; i < inputs_; ++i)
                index[i] = in_colour[i] ? s : 0;
            // The whole axis is read into R before any node is written, so the correction for this
            // colour does not feed on its own results. An axis node that cannot be read ends the
            // cleaning for the remaining colours as well.
            const uint8_t *node = table_->GetNode(index, scratch);
            if (!node)
                return;
            for (int32_t o = 0; o < outputs_; ++o)
                R[s][o] = own_output[o] ? 0.0 : node[o] / 255.0 * ramp[s];
        }
        int32_t range[kMaxInputs];
        for (int32_t i = 0; i < inputs_; ++i) {
            // The inputs of the colour run over the full grid, the other inputs only over the L
            // nodes nearest to no ink.
            range[i] = in_colour[i] ? N : L;
            index[i] = 0;
        }
        for (;;) {
            // Advance like an odometer, the last input fastest; inputs with fewer than two
            // values stay at 0.
            int32_t i = inputs_ - 1;
            // The index is advanced before its first use, so the node with no ink at all is never
            // visited.
            for (; i >= 0; --i) {
                if (range[i] < 2)
                    continue;
                if (++index[i] < range[i])
                    break;
                index[i] = 0;
            }
            if (i < 0)
                break;
            // sum gives the position along the colour, d the squared distance from it in the other
            // inputs. For a secondary, uneven amounts of its two inks add nothing to d.
            int32_t sum = 0, d = 0;
            for (int32_t k = 0; k < inputs_; ++k)
                if (in_colour[k])
                    sum += index[k];
                else
                    d += index[k] * index[k];
            // The nearest axis step is the rounded mean of the colour's own indexes: a secondary
            // at 4 and 7 uses step 6.
            const int32_t s_star = std::clamp(int32_t(std::floor(double(sum) / double(colour.size()) + 0.5)), 0, N - 1);
            const float weight = t > 0 ? float(std::exp(double(d) * double(ln) / t)) : 0.0f;
            if (!(weight > 0.001f))
                continue;
            const uint8_t *node = table_->GetNode(index, scratch);
            if (!node)
                continue;
            double v[kMaxOutputs];
            // Adding to a value removes ink. A byte of 51 is 20% coverage, so on the axis above
            // the ramp 0.8 + 0.2 gives 1, no ink. The colour's own outputs have 0 in R and come
            // back with the same byte.
            for (int32_t o = 0; o < outputs_; ++o)
                v[o] = std::min(1.0, std::max(0.0, 1 - node[o] / 255.0 + double(weight) * R[s_star][o]));
            table_->PutNode(index, v);
        }
    }
}
