// Link representation: construction from a definition, the signal definitions of both sides,
// the gamut table, node addressing and the build that samples a link at every grid node.
#include "tproclinkrep.h"
#include "tproclinkrep_internal.h"

#include "md_tetra.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_list.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using namespace linkrep_detail;

namespace {
const char kFile[] = "QXCMS/CMS/Private/Source/tproclinkrep_bld";

// Shared by the whole process and read once per BuildFromLink call, so a change affects later
// builds and leaves finished objects as they are.
bool g_gamut_switch = true;
// Stays null until SetCleaner is called; BuildFromLink then skips the cleaning step even when its
// clean argument is set.
TProcLinkRep::CleanFn g_cleaner = nullptr;

// Code-range numbers of a definition: finite and of 16-bit size (ranges above 255 are kept
// for old links; the table's own node codes must still be bytes).
bool range_ok(float v) { return std::isfinite(v) && v >= -65535.0f && v <= 65535.0f; }

// The two ends of a code range may come in either order, as with oc1 = 0 and oc0 = 255. These two
// give the table its ordered bounds, here 0 and 255, while the encoding keeps the direction
// through the signed difference oc1 - oc0.
int table_low(float a, float b) { return int(std::min(a, b)); }
int table_high(float a, float b) { return int(std::max(a, b)); }
} // namespace

void TProcLinkRep::SetGamutSwitch(bool on) { g_gamut_switch = on; }
bool TProcLinkRep::GamutSwitch() { return g_gamut_switch; }
void TProcLinkRep::SetCleaner(CleanFn fn) { g_cleaner = fn; }

TProcLinkRep::TProcLinkRep()
{
    for (int i = 0; i < 256; ++i)
        identity_[i] = uint8_t(i);
}

// Reports failure through status_ = -1 and an early return, so a caller must test status_ before
// using the object. For formats 0 and 1 it also overwrites the table sizes in d, which the caller
// sees afterwards.
TProcLinkRep::TProcLinkRep(int format, const char *name, TProcLinkRepDef &d) : TProcLinkRep()
{
    std::memcpy(header_.magic, "QXCMSpl", 8);
    std::memcpy(header_.version, "1.0", 4);
    char date[REUSE_DATE_SIZE];
    copy_name(header_.date, reuse_date_string(date), 79);
    header_.format = uint8_t(format);
    if (name)
        copy_name(header_.name, name, kLinkRepNameMax);

    struc_.reset(new (std::nothrow) LinkTableStruc);
    if (!struc_) {
        reuse_error("TProcLinkRep: malloc failed", kFile, __LINE__);
        status_ = -1;
        return;
    }
    // Signal counts and black slots must fit the four slots of each side; code ranges must be
    // byte codes, with distinct ends (they are divided by).
    const auto slot_ok = [](int32_t s) { return s == 255 || (s >= 0 && s < 4); };
    // Runs before anything is sized or narrowed from these numbers: the header casts, the curve
    // vectors and the divisions by ic1 - ic0 all rely on it.
    if (d.nr_inputs < 1 || d.nr_inputs > qxcms_linkrep_limits::kMaxSignals || d.nr_outputs < 1 ||
        d.nr_outputs > qxcms_linkrep_limits::kMaxSignals || !slot_ok(d.black_input) || !slot_ok(d.black_output) ||
        !range_ok(d.ic1) || !range_ok(d.ic0) || !range_ok(d.oc1) || !range_ok(d.oc0) || d.ic1 == d.ic0 ||
        d.oc1 == d.oc0) {
        reuse_error("TProcLinkRep: illegal cham format", kFile, __LINE__);
        status_ = -1;
        return;
    }
    header_.nr_inputs = uint16_t(d.nr_inputs);
    header_.nr_outputs = uint16_t(d.nr_outputs);
    header_.black_input = uint16_t(d.black_input);
    header_.black_output = uint16_t(d.black_output);

    LinkTableStruc &s = *struc_;
    // Formats 1 and 0 have a fixed shape, 16^4 = 65536 or 33^3 = 35937 grid points. It is written
    // back into d because the copy into the struct and the signal check below read d.
    if (format == 1) {
        d.table_inputs = 4, d.table_outputs = 4, d.grid_points = 16;
    } else if (format == 0) {
        d.table_inputs = 3, d.table_outputs = 4, d.grid_points = 33;
    }
    // Sizes are copied only after their range is known, so the casts to 16 bits cannot cut them.
    if (format >= 0 && format <= 2 && d.table_inputs >= 0 && d.table_inputs <= qxcms_linkrep_limits::kMaxSignals &&
        d.table_outputs >= 0 && d.table_outputs <= qxcms_linkrep_limits::kMaxSignals && d.grid_points >= 0 &&
        d.grid_points <= qxcms_linkrep_limits::kMaxGridPoints) {
        s.inputs = uint16_t(d.table_inputs);
        s.outputs = uint16_t(d.table_outputs);
        s.grid_points = uint16_t(d.grid_points);
    }
    s.extra_nodes = 1;
    s.ic1 = d.ic1, s.ic0 = d.ic0, s.oc1 = d.oc1, s.oc0 = d.oc0;

    // With a black input, one signal on each side may go without a table channel. Four inputs and
    // four outputs with black then pass with a table of 3 by 3; without black they need 4 by 4.
    const int b = d.black_input != 255 ? 1 : 0;
    if (!(d.table_inputs >= d.nr_inputs - b && d.table_outputs + b >= d.nr_outputs)) {
        reuse_error("TProcLinkRep: illegal cham format", kFile, __LINE__);
        status_ = -1;
        return;
    }
    std::memcpy(header_.input_map, d.input_map, 4);
    std::memcpy(header_.output_map, d.output_map, 4);
    s.zero = 0;
    s.kind = 1;
    // The code of value 1.0, since 1.0 encodes to oc1. SetNodeValues writes it to table outputs
    // that have no signal behind them.
    fill_ = int32_t(d.oc1);

    // Table inputs read the input slots; a black that bypasses the table is left out.
    const int ti = s.inputs, k = d.black_input, n = d.nr_inputs;
    // Three neighbouring slots are enough here, and the choice is where they start. Black in slot
    // 3 of four with slot 0 in use gives 0, 1, 2; black in slot 0, or an unused slot 0, gives 1,
    // 2, 3.
    if ((ti == 3 && k == 255) || k == 0 || k == n - 1) {
        const bool from0 = d.input_map[0] != 255 && k != 0;
        for (int i = 0; i < 3; ++i)
            s.input_map[i] = uint8_t(from0 ? i : i + 1);
    } else if (ti == 4) {
        for (int i = 0; i < 4; ++i)
            s.input_map[i] = uint8_t(i);
    } else {
        // Collects the used slots in rising order and steps over black: four used slots with black
        // in slot 1 and three table inputs give 0, 2, 3. Places left over become 255, which
        // GetNodeValues skips.
        int j = 0;
        for (int slot = 0; slot < 4 && j < ti; ++slot)
            if (d.input_map[slot] != 255 && slot != k)
                s.input_map[j++] = uint8_t(slot);
        for (; j < ti; ++j)
            s.input_map[j] = 255;
    }
    if (s.outputs == 4) {
        for (int i = 0; i < 4; ++i)
            s.output_map[i] = uint8_t(i);
    } else {
        // Same packing for the outputs, but black is not left out. An output map of 255, 0, 1, 2
        // with three table outputs gives slots 1, 2, 3.
        int j = 0;
        for (int slot = 0; slot < 4 && j < s.outputs; ++slot)
            if (d.output_map[slot] != 255)
                s.output_map[j++] = uint8_t(slot);
        for (; j < s.outputs; ++j)
            s.output_map[j] = 255;
    }

    table_ =
        s.inputs && s.outputs && s.grid_points >= 2
            ? md_tetra_new(s.inputs, s.outputs, s.grid_points, table_low(s.oc1, s.oc0), table_high(s.oc1, s.oc0), 1)
            : nullptr;
    if (!table_) {
        reuse_error("TProcLinkRep: could not create conversion LUT.", kFile, __LINE__);
        status_ = -1;
        return;
    }
    // The table reports its own byte size, which is used for clearing it and kept as the data
    // length.
    int32_t size = 0;
    uint8_t *data = md_tetrab_data(table_, &size);
    std::memset(data, 0, size_t(size));
    s.data_length = uint32_t(size);
    try {
        // node_codes_ is scratch space with one byte per table input, filled by the cell lookups.
        // A null curve entry means the signal has no curve and passes through unchanged.
        node_codes_.assign(s.inputs, 0);
        in_fwd_.assign(size_t(d.nr_inputs), nullptr);
        in_inv_.assign(size_t(d.nr_inputs), nullptr);
        out_fwd_.assign(size_t(d.nr_outputs), nullptr);
        out_inv_.assign(size_t(d.nr_outputs), nullptr);
    } catch (const std::bad_alloc &) {
        reuse_error("TProcLinkRep: could not create input/output LUTs.", kFile, __LINE__);
        status_ = -1;
        return;
    }

    const char *names[4], *second[4];
    for (int i = 0; i < 4; ++i)
        names[i] = d.input_names[i], second[i] = d.input_second_names[i];
    DefSet(d.input_definition, d.input_kind, d.nr_inputs, names, second, 1, nullptr);
    for (int i = 0; i < 4; ++i)
        names[i] = d.output_names[i], second[i] = d.output_second_names[i];
    DefSet(d.output_definition, d.output_kind, d.nr_outputs, names, second, 0, nullptr);
}

TProcLinkRep::~TProcLinkRep()
{
    // Tables and curves are raw pointers owned by this object, so they are released by hand here.
    md_tetrab_free(table_);
    md_tetrab_free(gamut_);
    FreeSide(1);
    FreeSide(0);
}

// Entries are set to null but the vectors keep their length, so indexing by signal stays valid.
// Dropping the record as well makes GetNodeValues skip the input curves.
void TProcLinkRep::FreeSide(int side)
{
    auto &fwd = side ? in_fwd_ : out_fwd_;
    auto &inv = side ? in_inv_ : out_inv_;
    for (auto &li : fwd) {
        lin_interp_double_free(li);
        li = nullptr;
    }
    for (auto &li : inv) {
        lin_interp_double_free(li);
        li = nullptr;
    }
    (side ? in_record_ : out_record_).reset();
}

// Stores name, kind, optional point and signal texts of one side. The count must equal the one
// fixed by the constructor. A null point leaves the stored point as it was.
int TProcLinkRep::DefSet(const char *def_name, int kind, int count, const char *const *names, const char *const *second,
                         int input_side, const double *point)
{
    const int signals = input_side ? header_.nr_inputs : header_.nr_outputs;
    if (count != signals || count < 0 || count > qxcms_linkrep_limits::kMaxSignals) {
        reuse_error("qxcms_pr_def_set: illegal nr signals", kFile, __LINE__);
        return 0;
    }
    char *name = input_side ? def_.in_name : def_.out_name;
    copy_name(name, def_name, kLinkRepNameMax);
    (input_side ? def_.in_kind : def_.out_kind) = uint8_t(kind);
    if (point) {
        float *p = input_side ? def_.in_point : def_.out_point;
        for (int i = 0; i < 3; ++i)
            p[i] = float(point[i]);
    }
    std::vector<uint8_t> &texts = input_side ? in_texts_ : out_texts_;
    std::vector<uint8_t> block;
    try {
        // Layout: 64 zero bytes, count names of 80 bytes, count second names of 80 bytes, one
        // closing zero. For four signals that is 705 bytes, with names from offset 64 and second
        // names from 384.
        block.assign(size_t(count) * 160 + 65, 0);
    } catch (const std::bad_alloc &) {
        reuse_error("qxcms_pr_def_set: malloc failed", kFile, __LINE__);
        texts.clear();
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        copy_name(reinterpret_cast<char *>(&block[64 + 80 * size_t(i)]), names ? names[i] : nullptr, 79);
        copy_name(reinterpret_cast<char *>(&block[64 + 80 * size_t(count + i)]), second ? second[i] : nullptr, 79);
    }
    // The new block goes in only once it is complete; the old texts are freed with the local
    // vector.
    texts.swap(block);
    return 1;
}

int qxcms_pr_def_set(TProcLinkRep *rep, const char *def_name, int kind, int count, const char *const *names,
                     const char *const *second_names, int input_side, const double *point)
{
    return rep ? rep->DefSet(def_name, kind, count, names, second_names, input_side, point) : 0;
}

// Drops the old gamut table first, so after any failure the object has none and node access
// carries on without it.
int TProcLinkRep::SetGamut()
{
    md_tetrab_free(gamut_);
    gamut_ = nullptr;
    gamut_struc_.reset();
    if (!struc_ || !table_) {
        reuse_error("TProcLinkRep::SetGamut: create gamlut failed", kFile, __LINE__);
        return 0;
    }
    gamut_struc_.reset(new (std::nothrow) LinkTableStruc);
    if (!gamut_struc_) {
        reuse_error("TProcLinkRep::SetGamut: malloc failed", kFile, __LINE__);
        return 0;
    }
    LinkTableStruc &g = *gamut_struc_;
    g.kind = 1;
    // Same inputs, grid and input map as the main table, so one node index addresses the matching
    // cell in both.
    g.inputs = struc_->inputs;
    g.grid_points = struc_->grid_points;
    g.outputs = 1;
    g.extra_nodes = 1;
    g.ic1 = struc_->ic1;
    g.ic0 = struc_->ic0;
    // The range runs backwards: code 255 reads back as gamut value 0.0 and code 0 as 1.0.
    g.oc1 = 0.0f;
    g.oc0 = 255.0f;
    std::memcpy(g.input_map, struc_->input_map, 4);
    std::memset(g.output_map, 0, 4);
    gamut_ = md_tetra_new(g.inputs, 1, g.grid_points, 0, 255, 1);
    if (!gamut_) {
        gamut_struc_.reset();
        reuse_error("TProcLinkRep::SetGamut: create gamlut failed", kFile, __LINE__);
        return 0;
    }
    int32_t size = 0;
    md_tetrab_data(gamut_, &size);
    g.data_length = uint32_t(size);
    if (in_record_)
        ApplyCurves();
    return 1;
}

int TProcLinkRep::GetNrOfNodes() const { return table_ ? md_tetrab_node_count(table_) : 0; }

// Moves index on in place and returns 0 when there is no further node, which ends the loop in
// BuildFromLink.
int TProcLinkRep::NextNode(int32_t *index) { return table_ ? md_tetrab_next_node(table_, index) : 0; }

// Gives 255 for a slot outside 0 to 3 or one without a signal. With three signals and the map 255,
// 0, 1, 2, slot 1 is signal 0 and slot 0 gives 255.
int TProcLinkRep::SignalOfInputSlot(int slot) const
{
    if (slot < 0 || slot > 3)
        return 255;
    const int t = header_.input_map[slot];
    return t < header_.nr_inputs ? t : 255;
}

int TProcLinkRep::SignalOfOutputSlot(int slot) const
{
    if (slot < 0 || slot > 3)
        return 255;
    const int t = header_.output_map[slot];
    return t < header_.nr_outputs ? t : 255;
}

// Values are indexed by signal, not by table channel, so the array needs an entry for each output
// signal the table carries.
int TProcLinkRep::SetNodeValues(const int32_t *index, const double *values, double gamut)
{
    if (!struc_ || !table_)
        return 0;
    uint8_t *cell = md_tetrab_cell(table_, index, node_codes_.data());
    if (!cell)
        return 0;
    const LinkTableStruc &s = *struc_;
    for (int i = 0; i < s.outputs; ++i) {
        const int slot = s.output_map[i];
        const int t = slot == 255 ? 255 : SignalOfOutputSlot(slot);
        // Scales a value into the code range, with 0.5 added for rounding. For oc1 = 0 and oc0 =
        // 255, value 0.2 becomes -51 + 255 + 0.5 = 204.5, stored as code 204.
        cell[i] = t == 255 ? uint8_t(fill_ & 0xff) : low_byte(double(s.oc1 - s.oc0) * values[t] + double(s.oc0) + 0.5);
    }
    if (gamut_ && gamut_struc_) {
        uint8_t *g = md_tetrab_cell(gamut_, index, nullptr);
        if (g)
            g[0] = low_byte(double(gamut_struc_->oc1 - gamut_struc_->oc0) * gamut + double(gamut_struc_->oc0) + 0.5);
    }
    return 1;
}

// Reverses SetNodeValues. Signals without a table output read as 1.0. A count too small for a
// signal returns 0, and values may be partly written by then.
int TProcLinkRep::GetNodeOutputs(const int32_t *index, double *values, int count, double *gamut) const
{
    if (!struc_ || !table_ || !values || count < 1)
        return 0;
    const uint8_t *cell = md_tetrab_cell(table_, index, nullptr);
    if (!cell)
        return 0;
    std::fill(values, values + count, 1.0);
    const LinkTableStruc &s = *struc_;
    const double span = double(s.oc1) - double(s.oc0);
    for (int i = 0; i < s.outputs; ++i) {
        const int slot = s.output_map[i];
        const int t = slot == 255 ? 255 : SignalOfOutputSlot(slot);
        if (t == 255)
            continue;
        if (t < 0 || t >= count)
            return 0;
        // With oc1 = 0 and oc0 = 255, code 204 gives -51 / -255 = 0.2. The clamp covers codes that
        // lie outside the range oc0 to oc1.
        values[t] = span != 0 ? std::clamp((double(cell[i]) - double(s.oc0)) / span, 0.0, 1.0) : 1.0;
    }
    if (gamut) {
        *gamut = 0.0;
        const uint8_t *g = gamut_ && gamut_struc_ ? md_tetrab_cell(gamut_, index, nullptr) : nullptr;
        const double gspan = gamut_struc_ ? double(gamut_struc_->oc1) - double(gamut_struc_->oc0) : 0.0;
        if (g && gspan != 0)
            *gamut = (double(g[0]) - double(gamut_struc_->oc0)) / gspan;
    }
    return 1;
}

// Finds the input signal values a grid node stands for. Signals that bypass the table, such as a
// separate black, stay at 1.0. The lookup overwrites node_codes_, so calls on one object must not
// overlap.
int TProcLinkRep::GetNodeValues(const int32_t *index, double *values)
{
    if (!struc_ || !table_)
        return 0;
    for (int t = 0; t < header_.nr_inputs; ++t)
        values[t] = 1.0;
    if (!md_tetrab_cell(table_, index, node_codes_.data()))
        return 0;
    const LinkTableStruc &s = *struc_;
    for (int i = 0; i < s.inputs; ++i) {
        const int slot = s.input_map[i];
        const int t = slot == 255 ? 255 : SignalOfInputSlot(slot);
        if (t == 255)
            continue;
        // With ic1 = 0 and ic0 = 255, node code 51 gives -204 / -255 = 0.8. The constructor has
        // ruled out equal ends.
        values[t] = double(float((float(node_codes_[size_t(i)]) - s.ic0) / (s.ic1 - s.ic0)));
    }
    // Nodes lie behind the input curves, so the position found so far is a curve result. The
    // inverse curve leads back to the signal value that the link has to be asked for.
    if (in_record_) {
        const LinkCurveRecord &r = *in_record_;
        for (int t = 0; t < header_.nr_inputs; ++t) {
            // The inverse is made on first use and kept for the following nodes; FreeSide releases
            // it.
            if (!in_inv_[size_t(t)] && in_fwd_[size_t(t)])
                in_inv_[size_t(t)] = lin_interp_double_invert(in_fwd_[size_t(t)]);
            if (!in_inv_[size_t(t)])
                continue;
            // Goes from 0..1 to the record's y range, through the inverse to x, then back to 0..1
            // by the x range. x starts as y, so it has a defined value even if the evaluation
            // writes none.
            const double y = double(r.y1 - r.y0) * values[t] + double(r.y0);
            double x = y;
            lin_interp_eval(in_inv_[size_t(t)], y, &x);
            values[t] = (x - double(r.x0)) / double(r.x1 - r.x0);
        }
    }
    return 1;
}

// Returns a new object that the caller owns, or null when a step fails, progress asks to stop or
// the cleaner refuses. The curves must be in place before the node loop, because GetNodeValues
// inverts them.
TProcLinkRep *TProcLinkRep::BuildFromLink(TProcLinkRepDef &d, int format, const char *name, TProcLink *link, int clean,
                                          ConvertFn convert, const double *in_point, const double *out_point,
                                          void *progress_data, ProgressFn progress)
{
    std::unique_ptr<TProcLinkRep> rep(new (std::nothrow) TProcLinkRep(format, name, d));
    if (!rep || rep->status_ != 0 || !convert)
        return nullptr;
    if (g_gamut_switch)
        rep->SetGamut();
    const int nin = rep->header_.nr_inputs, nout = rep->header_.nr_outputs;
    std::vector<double> in(size_t(std::max(nin, 4)), 1.0), out(size_t(std::max(nout, 4)), 1.0);
    double gamut = 0.0;

    // With black on both sides, black gets its own input curve, sampled from the link with the
    // other inputs held at 1.0.
    if (d.black_input != 255 && d.black_output != 255) {
        const int black = rep->SignalOfInputSlot(d.black_input);
        if (black == 255)
            return nullptr;
        std::vector<double> x(256), y(size_t(nin) * 256);
        for (int i = 0; i < 256; ++i) {
            // Runs downwards from 1.0 at i = 0 to 0.0 at i = 255; i = 51 gives 0.8.
            const double v = 1.0 - i / 255.0;
            std::fill(in.begin(), in.end(), 1.0);
            in[size_t(black)] = v;
            if (convert(link, in.data(), out.data(), &gamut) == -1)
                return nullptr;
            x[size_t(i)] = v;
            // y holds one row of 256 samples per signal. The black row takes the link's black
            // output, the others repeat x and so form a straight line.
            for (int t = 0; t < nin; ++t)
                y[size_t(t) * 256 + size_t(i)] = t == black ? out[size_t(d.black_output)] : v;
        }
        if (!rep->SetLUTValues(1, 256, x.data(), y.data()))
            return nullptr;
    }

    const char *names[4], *second[4];
    for (int i = 0; i < 4; ++i)
        names[i] = d.input_names[i], second[i] = d.input_second_names[i];
    // The constructor has set these texts already, without a point; this call adds the points and
    // checks the result.
    if (!rep->DefSet(d.input_definition, d.input_kind, nin, names, second, 1, in_point))
        return nullptr;
    for (int i = 0; i < 4; ++i)
        names[i] = d.output_names[i], second[i] = d.output_second_names[i];
    if (!rep->DefSet(d.output_definition, d.output_kind, nout, names, second, 0, out_point))
        return nullptr;

    const int nodes = rep->GetNrOfNodes();
    std::vector<int32_t> index(size_t(rep->struc_->inputs), 0);
    int reported = 0, percent = 0;
    for (int i = 1;; ++i) {
        // Reports after 50 further nodes or when the whole percentage rises, whichever comes
        // first. For 65536 nodes one percent is about 655 nodes, so the step of 50 decides. A
        // non-zero answer abandons the build.
        if (progress && (i >= reported + 50 || int(100.0 * i / nodes) > percent)) {
            reported = i;
            percent = int(100.0 * i / nodes);
            if (progress(progress_data, nodes, i, 0) != 0)
                return nullptr;
        }
        std::fill(in.begin(), in.end(), 1.0);
        if (!rep->GetNodeValues(index.data(), in.data()))
            return nullptr;
        // Cleared for each node, so a conversion that leaves gamut alone does not pass on the
        // previous node's value.
        gamut = 0.0;
        if (convert(link, in.data(), out.data(), &gamut) == -1)
            return nullptr;
        rep->SetNodeValues(index.data(), out.data(), gamut);
        // Advancing comes after storing, so the all-zero start node and the last node are both
        // sampled.
        if (rep->NextNode(index.data()) == 0)
            break;
    }
    // Runs on the completely filled table; a non-zero result discards the whole object.
    if (clean && g_cleaner && g_cleaner(rep.get(), link, nin, nout, rep->struc_->grid_points) != 0)
        return nullptr;
    return rep.release();
}
