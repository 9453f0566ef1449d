// Link representation: conversion of sample planes, the 1-D signal curves of both sides, the
// signal definitions, and the re-expression of a representation in another code convention.
#include "tproclinkrep.h"
#include "tproclinkrep_internal.h"

#include "md_tetra.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_list.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

using namespace linkrep_detail;

namespace {
const char kFile[] = "QXCMS/CMS/Private/Source/tproclinkrep_base";
// Samples per pass through the table.
constexpr long kChunk = 1024;
} // namespace

// Returns the 256-byte table of a slot from 0 to 3, or null where the slot has no curve, which
// Convert treats as the identity. The pointer leads into the member vector, so a rebuild by
// SetLUTValues can invalidate it.
const uint8_t *TProcLinkRep::input_slot_curve(int slot) const
{
    return slot >= 0 && slot < 4 && !in_slot_[slot].empty() ? in_slot_[slot].data() : nullptr;
}

const uint8_t *TProcLinkRep::output_slot_curve(int slot) const
{
    return slot >= 0 && slot < 4 && !out_slot_[slot].empty() ? out_slot_[slot].data() : nullptr;
}

// Both plane arrays are indexed by signal, not by table channel or byte slot, and the steps are
// byte distances between samples. A step of 0 is accepted and stays on one sample, which Mirror
// uses to convert single nodes. Returns 1, or 0 after reporting an error.
int TProcLinkRep::Convert(const uint8_t *const *in, int in_step, uint8_t *const *out, int out_step, long count)
{
    if (!table_ || !struc_ || in_step < 0 || out_step < 0 || count < 0 || !in || !out) {
        reuse_error("TProcLinkRep::Convert: allocation error", kFile, __LINE__);
        return 0;
    }
    // Table inputs without a signal read a constant plane of IC1, long enough for one chunk.
    const size_t need = in_step ? size_t(kChunk) * size_t(in_step) : 4096;
    // The plane is refilled only when it has to grow. With in_step 4 it needs 1024 * 4 = 4096
    // bytes, so the constant input can be walked with the same step as the real ones.
    if (constant_.size() < need) {
        try {
            constant_.assign(need, low_byte(double(struc_->ic1)));
        } catch (const std::bad_alloc &) {
            reuse_error("TProcLinkRep::Convert: allocation error", kFile, __LINE__);
            return 0;
        }
    }
    const LinkTableStruc &s = *struc_;
    const uint8_t *tin[4] = {};
    bool real[4] = {};
    for (int i = 0; i < s.inputs; ++i) {
        // Two mappings follow each other: the structure's map leads from table channel to slot,
        // SignalOfInputSlot from slot to the caller's plane. 255 means no partner at either stage,
        // and a null plane counts as missing too.
        const int slot = s.input_map[i];
        const int t = slot == 255 ? 255 : SignalOfInputSlot(slot);
        real[i] = t != 255 && in[t];
        tin[i] = real[i] ? in[t] : constant_.data();
    }
    uint8_t *tout[4] = {};
    for (int i = 0; i < s.outputs; ++i) {
        const int slot = s.output_map[i];
        const int t = slot == 255 ? 255 : SignalOfOutputSlot(slot);
        // The black slot gets no plane here because the bypass below writes its bytes.
        tout[i] = t == 255 || slot == header_.black_output ? nullptr : out[t];
    }
    for (long done = 0; done < count;) {
        // A count of 2500 runs as chunks of 1024, 1024 and 452 samples.
        const long chunk = std::min(kChunk, count - done);
        // The table advances the output pointers itself.
        md_tetrab_eval(table_, tin, in_step, tout, out_step, chunk, nullptr, 0.0);
        // Real planes move on by the chunk just read, while the constant plane goes back to its
        // start. That is why one chunk of constants is enough for a longer count.
        for (int i = 0; i < s.inputs; ++i)
            tin[i] = real[i] ? tin[i] + size_t(chunk) * size_t(in_step) : constant_.data();
        done += chunk;
    }
    // A black that bypasses the table: its input curve, then its output curve.
    if (header_.black_input != 255) {
        const int tb = SignalOfInputSlot(header_.black_input);
        const int to = SignalOfOutputSlot(header_.black_output);
        // The bypass is skipped when either side lacks a signal or a plane. Without curves the
        // black byte is copied unchanged.
        if (tb != 255 && to != 255 && in[tb] && out[to]) {
            const uint8_t *ic = input_slot_curve(header_.black_input);
            const uint8_t *oc = output_slot_curve(header_.black_output);
            const uint8_t *src = in[tb];
            uint8_t *dst = out[to];
            for (long p = 0; p < count; ++p) {
                uint8_t c = src[size_t(p) * size_t(in_step)];
                if (ic)
                    c = ic[c];
                if (oc)
                    c = oc[c];
                dst[size_t(p) * size_t(out_step)] = c;
            }
        }
    }
    return 1;
}

// Handles pixels of four bytes, with the steps counted in pixels, so a step of 1 reaches Convert
// as 4. The byte position within the pixel is the slot, and each used slot becomes a plane pointer
// starting at its own offset.
int TProcLinkRep::ConvertInterleaved(const uint8_t *in, int in_step, uint8_t *out, int out_step, long count)
{
    if (!in || !out || in_step < 0 || out_step < 0) {
        reuse_error("TProcLinkRep::Convert: allocation error", kFile, __LINE__);
        return 0;
    }
    const uint8_t *inp[4] = {};
    uint8_t *outp[4] = {};
    for (int k = 0; k < 4; ++k) {
        const int t = SignalOfInputSlot(k);
        if (t != 255)
            inp[t] = in + k;
        const int u = SignalOfOutputSlot(k);
        if (u != 255)
            outp[u] = out + k;
    }
    if (!Convert(inp, in_step * 4, outp, out_step * 4, count))
        return 0;
    // A fill of -1 leaves the bytes without a signal as they were. Another value is cut to its low
    // byte and written to the slots whose header map entry is 255.
    if (fill_ != -1) {
        const uint8_t f = uint8_t(fill_ & 0xff);
        for (int k = 0; k < 4; ++k)
            if (header_.output_map[k] == 255)
                for (long p = 0; p < count; ++p)
                    out[size_t(p) * 4 * size_t(out_step) + size_t(k)] = f;
    }
    return 1;
}

// Evaluates the gamut table into one plane of a single output. Returns 0 without an error message
// when there is no gamut table, so callers test for one first if they need the value.
int TProcLinkRep::ConvertGamut(const uint8_t *const *in, uint8_t *out, long count)
{
    if (!gamut_ || !gamut_struc_ || !in || !out)
        return 0;
    if (constant_.empty())
        constant_.assign(1, 0);
    const LinkTableStruc &g = *gamut_struc_;
    const uint8_t *tin[4] = {};
    for (int i = 0; i < g.inputs && i < 4; ++i) {
        const int slot = g.input_map[i];
        const int t = slot == 255 ? 255 : SignalOfInputSlot(slot);
        tin[i] = t != 255 && in[t] ? in[t] : constant_.data();
    }
    uint8_t *o[1] = {out};
    md_tetrab_eval(gamut_, tin, 0, o, 0, count, nullptr, 0.0);
    return 1;
}

// Computes one entry of a slot's byte table. The code j is normalised over the code range, scaled
// to the curve's abscissa, interpolated, normalised over the ordinate range and scaled to the
// target code range. The side's record must be in place before the call, since its ranges are read
// here.
uint8_t TProcLinkRep::SlotCurveByte(const LIN_INTERP *li, int slot, int j, bool round, int side) const
{
    const LinkCurveRecord &r = side ? *in_record_ : *out_record_;
    const LinkTableStruc &s = *struc_;
    // Input side: input codes to input codes, except a black that bypasses the table, whose
    // curve ends in output codes. Output side: output codes throughout.
    const float a0 = side ? s.ic0 : s.oc0, a1 = side ? s.ic1 : s.oc1;
    const bool to_output = !side || slot == header_.black_input;
    // Dividing by a1 - a0 makes the curve independent of the direction of the codes. With a0 = 255
    // and a1 = 0, code 255 gives u = 0 and reads the curve at x0, while code 0 gives u = 1 and
    // reads it at x1. Equal ends would divide by zero.
    const float u = (float(j) - a0) / (a1 - a0);
    const double a = double(r.x1 - r.x0) * double(u) + double(r.x0);
    double y = a;
    lin_interp_eval(const_cast<LIN_INTERP *>(li), a, &y);
    const double f = (y - double(r.y0)) / double(r.y1 - r.y0);
    const double code =
        to_output ? double(s.oc1 - s.oc0) * f + double(s.oc0) : double(s.ic1 - s.ic0) * f + double(s.ic0);
    return round ? low_byte(code + 0.5) : low_byte(std::fabs(code));
}

// Hands the slot curves to the tables, rearranged from slot order to table channel order. It has
// to run again after the slot curves are rebuilt, as SetLUTValues and Parse do at their end.
int TProcLinkRep::ApplyCurves()
{
    if (!table_ || !struc_)
        return 0;
    const uint8_t *ic[4], *oc[4];
    for (int i = 0; i < 4; ++i) {
        const int si = struc_->input_map[i];
        // The test against 4 also catches 255, the mark for a channel without a slot. Such
        // channels get the identity, so all four entries are valid pointers.
        ic[i] = si < 4 && !in_slot_[si].empty() ? in_slot_[si].data() : identity_;
        const int so = struc_->output_map[i];
        oc[i] = so < 4 && !out_slot_[so].empty() ? out_slot_[so].data() : identity_;
    }
    md_tetrab_set_curves(table_, ic, oc);
    // A gamut table whose structure has kind 0 reads its inputs without the input curves.
    if (gamut_ && (!gamut_struc_ || gamut_struc_->kind != 0))
        md_tetrab_set_curves(gamut_, ic, nullptr);
    return 1;
}

// Replaces the curves of one side, input when side is non-zero. The x values are shared by the
// signals, and y holds one run of points after another per signal, both normalised to 0..1. Two
// points (0,0) and (1,1) per signal give straight curves, which Mirror relies on.
int TProcLinkRep::SetLUTValues(int side, int points, const double *x, const double *y)
{
    side = side ? 1 : 0;
    if (!struc_ || !table_ || !x || !y || points < 2 || points > qxcms_linkrep_limits::kMaxCurvePoints) {
        reuse_error("qxcms_pl_lut: unable to create lut", kFile, __LINE__);
        return 0;
    }
    (side ? in_slots_made_ : out_slots_made_) = true;
    FreeSide(side);
    const int n = side ? header_.nr_inputs : header_.nr_outputs;
    // The loop below stores into fwd without resizing it, so the vector must hold one entry per
    // signal at this point.
    auto &fwd = side ? in_fwd_ : out_fwd_;
    std::unique_ptr<LinkCurveRecord> rec(new (std::nothrow) LinkCurveRecord);
    if (!rec) {
        reuse_error("qxcms_pl_lut: unable to create lut", kFile, __LINE__);
        return 0;
    }
    rec->record_length = uint32_t(n + 175);
    rec->data_length = uint32_t(points * n);
    rec->points = uint16_t(points);
    rec->x1 = 255, rec->x0 = 0, rec->y1 = 255, rec->y0 = 0;
    rec->map.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        rec->map[size_t(i)] = uint8_t(i);
        fwd[size_t(i)] = lin_interp_double_new(100, nullptr);
        if (!fwd[size_t(i)]) {
            reuse_error("qxcms_pl_lut: unable to create lut", kFile, __LINE__);
            FreeSide(side);
            return 0;
        }
        for (int j = 0; j < points; ++j)
            lin_interp_double_addp(fwd[size_t(i)], double(rec->x1 - rec->x0) * x[j] + double(rec->x0),
                                   double(rec->y1 - rec->y0) * y[size_t(i) * size_t(points) + size_t(j)] +
                                       double(rec->y0));
    }
    (side ? in_record_ : out_record_) = std::move(rec);
    // SlotCurveByte reads the ranges from the record just stored, so the slot tables can be built
    // only after the move above.
    auto &slots = side ? in_slot_ : out_slot_;
    for (int k = 0; k < 4; ++k) {
        const int t = side ? SignalOfInputSlot(k) : SignalOfOutputSlot(k);
        slots[k].clear();
        if (t == 255)
            continue;
        slots[k].resize(256);
        for (int j = 0; j < 256; ++j)
            slots[k][size_t(j)] = SlotCurveByte(fwd[size_t(t)], k, j, true, side);
    }
    return ApplyCurves();
}

// Reads the slot tables back signal after signal, as differences from the code of the range's
// start and in reverse point order. The limit of 256 points matches the size of a slot table;
// fewer points cover just the lowest codes.
int TProcLinkRep::GetLUTValues(int side, int points, double *out) const
{
    side = side ? 1 : 0;
    if (!(side ? in_slots_made_ : out_slots_made_) || !struc_ || !out || points < 1 || points > 256)
        return 0;
    const int n = side ? header_.nr_inputs : header_.nr_outputs;
    const double c0 = side ? struc_->ic0 : struc_->oc0;
    for (int i = 0; i < n && i < 4; ++i) {
        const auto &curve = side ? in_slot_[i] : out_slot_[i];
        for (int j = 0; j < points; ++j) {
            // A slot without a curve reads as the identity.
            const double b = curve.empty() ? double(j) : double(curve[size_t(j)]);
            // With c0 = 255, 256 points and an identity curve, j = 0 writes 255 to the last place
            // and j = 255 writes 0 to the first, so the result rises again.
            out[size_t(i) * size_t(points) + size_t(points - 1 - j)] = c0 - b;
        }
    }
    return 1;
}

// Returns null when the side has no curves. The result is a member that the next call for the same
// side overwrites, and the interpolators are lent, not handed over. The caller's array needs room
// for one pointer per signal of the side.
const LinkCurveInfo *TProcLinkRep::GetCurveInfo(int side, LIN_INTERP **interpolators)
{
    side = side ? 1 : 0;
    const LinkCurveRecord *r = side ? in_record_.get() : out_record_.get();
    if (!r)
        return nullptr;
    const auto &fwd = side ? in_fwd_ : out_fwd_;
    if (interpolators)
        for (size_t i = 0; i < fwd.size(); ++i)
            interpolators[i] = fwd[i];
    LinkCurveInfo &info = side ? in_info_ : out_info_;
    info.points = r->points;
    info.x1 = r->x1, info.x0 = r->x0, info.y1 = r->y1, info.y0 = r->y0;
    std::memset(info.map, 255, 4);
    for (size_t i = 0; i < r->map.size() && i < 4; ++i)
        info.map[i] = r->map[i];
    return &info;
}

// Returns a member array of 64 pointers: the first texts start at index 0, the second texts at
// index 32, and unused entries are null. They point into the stored text block, so they last only
// as long as it does. A name buffer needs kLinkRepNameMax + 1 bytes.
char **TProcLinkRep::GetDefinition(int side, char *name, int *kind, int *count)
{
    side = side ? 1 : 0;
    const int n = side ? header_.nr_inputs : header_.nr_outputs;
    if (name)
        copy_name(name, side ? def_.in_name : def_.out_name, kLinkRepNameMax);
    if (kind)
        *kind = side ? def_.in_kind : def_.out_kind;
    if (count)
        *count = n;
    char **names = side ? in_names_ : out_names_;
    std::vector<uint8_t> &texts = side ? in_texts_ : out_texts_;
    std::fill(names, names + 64, nullptr);
    // The block has 64 leading bytes, n first texts and n second texts of 80 bytes, and one
    // closing byte. For n = 3 that is 545 bytes, with the second text of signal 0 at 64 + 240 =
    // 304. A shorter block yields null pointers.
    if (texts.size() >= size_t(n) * 160 + 65)
        for (int i = 0; i < n; ++i) {
            names[i] = reinterpret_cast<char *>(&texts[64 + 80 * size_t(i)]);
            names[32 + i] = reinterpret_cast<char *>(&texts[64 + 80 * size_t(n + i)]);
        }
    return names;
}

// Builds a new representation in the requested convention, owned by the caller, or returns null.
// With transfer 0 the nodes are not filled. The source's own curves are replaced by identities on
// the way and stay so, which suits qxcms_pl_load_master because it discards the source afterwards.
TProcLinkRep *TProcLinkRep::Mirror(LinkMirrorRequest &R, int transfer)
{
    if (!struc_ || !table_ || R.nr_inputs != header_.nr_inputs || R.nr_outputs != header_.nr_outputs ||
        struc_->kind != 1) {
        reuse_error("TProcLinkRep::Mirror: illegal conversion", kFile, __LINE__);
        return nullptr;
    }
    const int format = R.format == -1 ? header_.format : R.format;
    TProcLinkRepDef d;
    d.nr_inputs = R.nr_inputs;
    d.nr_outputs = R.nr_outputs;
    if (header_.black_input != 255) {
        // Finds the new slot that carries the black's signal. The search runs downwards, so the
        // highest slot wins if a signal occurs twice, and a missing signal gives 0. With signal 3
        // and the map 3, 0, 1, 2 the result is 0.
        const auto find = [](const uint8_t *map, int signal) {
            for (int k = 3; k >= 0; --k)
                if (map[k] == signal)
                    return k;
            return 0;
        };
        d.black_input = find(R.input_map, header_.input_map[header_.black_input & 3]);
        d.black_output =
            header_.black_output == 255 ? 255 : find(R.output_map, header_.output_map[header_.black_output & 3]);
    }
    d.table_inputs = struc_->inputs;
    d.table_outputs = struc_->outputs;
    d.grid_points = struc_->grid_points;
    d.ic1 = float(R.ic1), d.ic0 = float(R.ic0), d.oc1 = float(R.oc1), d.oc0 = float(R.oc0);
    std::memcpy(d.input_map, R.input_map, 4);
    std::memcpy(d.output_map, R.output_map, 4);
    std::unique_ptr<TProcLinkRep> m(new (std::nothrow) TProcLinkRep(format, header_.name, d));
    if (!m || m->status_ != 0) {
        reuse_error("TProcLinkRep::Mirror: unable to create mirror", kFile, __LINE__);
        return nullptr;
    }
    for (int side = 1; side >= 0; --side) {
        char name[kLinkRepNameMax + 1];
        int kind = 0, count = 0;
        char **texts = GetDefinition(side, name, &kind, &count);
        if (!m->DefSet(name, kind, count, texts, texts + 32, side, nullptr))
            return nullptr;
    }
    if (gamut_ && !m->SetGamut())
        return nullptr;

    const int nin = header_.nr_inputs, nout = header_.nr_outputs;
    std::vector<double> axis(256), in_curves, out_curves, id_x = {0.0, 1.0}, id_y;
    try {
        in_curves.assign(size_t(nin + 1) * 256, 0.0);
        out_curves.assign(size_t(nout + 1) * 256, 0.0);
        for (int i = 0; i < std::max(nin, nout); ++i)
            id_y.insert(id_y.end(), {0.0, 1.0});
    } catch (const std::bad_alloc &) {
        reuse_error("TProcLinkRep::Mirror: allocation failure", kFile, __LINE__);
        return nullptr;
    }
    for (int j = 0; j < 256; ++j)
        axis[size_t(j)] = j / 255.0;
    const bool had_in = in_record_ != nullptr, had_out = out_record_ != nullptr;
    for (int side = 1; side >= 0; --side) {
        const LinkCurveRecord *r = side ? in_record_.get() : out_record_.get();
        if (!r)
            continue;
        const auto &fwd = side ? in_fwd_ : out_fwd_;
        std::vector<double> &curves = side ? in_curves : out_curves;
        const int n = side ? nin : nout;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < 256; ++j) {
                // The curve is sampled at 256 even steps and normalised by its ordinate range,
                // because SetLUTValues expects values in 0..1 and scales them itself.
                const double xa = double(r->x1 - r->x0) * j / 255.0 + double(r->x0);
                double y = xa;
                if (fwd[size_t(i)])
                    lin_interp_eval(fwd[size_t(i)], xa, &y);
                else
                    y = double(r->y1 - r->y0) * j / 255.0 + double(r->y0);
                curves[size_t(i) * 256 + size_t(j)] = (y - double(r->y0)) / double(r->y1 - r->y0);
            }
        // With straight curves in place, the node conversions below pass through the bare table.
        // Otherwise the curves would be baked into the mirror's nodes and then act a second time
        // when they are set on the mirror.
        if (!SetLUTValues(side, 2, id_x.data(), id_y.data()))
            return nullptr;
    }
    if (transfer) {
        const LinkTableStruc &s = *struc_;
        std::vector<int32_t> index(size_t(m->struc_->inputs), 0);
        std::vector<double> values(size_t(std::max(nin, 4)), 1.0), outv(size_t(std::max(nout, 4)), 1.0);
        uint8_t codes[4] = {}, ocodes[4] = {};
        const uint8_t *inp[4] = {};
        uint8_t *outp[4] = {};
        for (int t = 0; t < 4; ++t)
            inp[t] = &codes[t], outp[t] = &ocodes[t];
        for (;;) {
            if (!m->GetNodeValues(index.data(), values.data()))
                return nullptr;
            // Normalised node values become codes of the source convention. With ic0 = 255 and ic1
            // = 0, the value 0.5 gives -127.5 + 255 + 0.5 = 128.
            for (int t = 0; t < nin; ++t)
                codes[t] = low_byte(double(s.ic1 - s.ic0) * values[size_t(t)] + double(s.ic0) + 0.5);
            // Signals that Convert does not write keep this preset, which normalises to 1.0 below.
            for (int t = 0; t < 4; ++t)
                ocodes[t] = low_byte(double(s.oc1));
            if (!Convert(inp, 0, outp, 0, 1))
                return nullptr;
            double g = 0.0;
            if (gamut_) {
                uint8_t gc = 0;
                ConvertGamut(inp, &gc, 1);
                g = (double(gc) - double(gamut_struc_->oc0)) / double(gamut_struc_->oc1 - gamut_struc_->oc0);
            }
            for (int t = 0; t < nout; ++t)
                outv[size_t(t)] = (double(ocodes[t]) - double(s.oc0)) / double(s.oc1 - s.oc0);
            // The gamut value stays 0 when the source has no gamut table.
            m->SetNodeValues(index.data(), outv.data(), g);
            if (m->NextNode(index.data()) == 0)
                break;
        }
    }
    // The sampled curves reach the mirror only after its nodes are filled, and just for the sides
    // that had curves in the source.
    if (had_in && !m->SetLUTValues(1, 256, axis.data(), in_curves.data()))
        return nullptr;
    if (had_out && !m->SetLUTValues(0, 256, axis.data(), out_curves.data()))
        return nullptr;
    m->fill_ = R.fill;
    return m.release();
}
