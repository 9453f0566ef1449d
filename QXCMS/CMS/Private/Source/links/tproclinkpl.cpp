// The stored device link: tables sampled from the link's colour conversion, the choice of grid
// for the link's processes, conversion of sample planes through the tables, permanence and
// private tags.
#include "tproclinkpl.h"

#include "bgcmsif_proclinkpriv.h"

#include "idb_inkset.h"
#include "md_tetra.h"
#include "idb_pit.h"
#include "pitdb.h"
#include "tcolorcleaner.h"
#include "tlibrary.h"
#include "tlinkresolutions.h"
#include "tproc.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {
// Keeps sampled tables for a colour link and converts sample planes through them. BuildTables
// picks the route: links with more than four inks on a side get n-ink and CMYK tables, whole or as
// sets per ink combination, while smaller links use one link conversion held in conv_. Stored
// tables are tried before new ones are sampled through a conversion callback, and
// GetTableResolution supplies the grid. ConvertPlanes uses whatever is held, prepares tables for
// larger runs and otherwise converts colour by colour. In the callbacks' values 1.0 is no ink and
// 0.0 is solid, the reverse of the table bytes.
const char kSource[] = "QXCMS/CMS/Private/Source/tproclinkpl";

// Case is ignored and null counts as the empty text, so two nulls are the same.
bool same(const char *a, const char *b) { return reuse_strcmp_nocase(a ? a : "", b ? b : "") == 0; }

// Unlike same(), this comparison respects case, and a process that is not colorimetric fails
// whatever its type text.
bool is_kind(const TProc *p, const char *kind)
{
    return p && p->IsColorimetric() && std::strcmp(p->GetType(), kind) == 0;
}

// Halves away from zero.
int round_half_away(double x) { return x < 0 ? -int(std::floor(-x + 0.5)) : int(std::floor(x + 0.5)); }

// Rounding comes before clamping, so 191.25 gives 191, 254.5 gives 255 and -3 gives 0 instead of
// wrapping round.
uint8_t to_byte(double x) { return uint8_t(std::clamp(round_half_away(x), 0, 255)); }

// Longer text is cut to size - 1 characters and stays terminated; null is copied as empty text.
void copy_text(char *to, const char *from, size_t size) { std::snprintf(to, size, "%s", from ? from : ""); }
} // namespace

void TProcLinkPlTableDeleter::operator()(md_tetrab_t *t) const { md_tetrab_free(t); }

// ---------------------------------------------------------------- construction

TProcLinkPl::TProcLinkPl(TLibrary *library, const char *product, const char *name, TProc *source, TProc *destination,
                         const TCMS_ProcLinkParams *block)
    : TProcLink(library, product, name, source, destination, block)
{
    permanent_ = 0;
    BuildAccelerators();
}

TProcLinkPl::TProcLinkPl(TLibrary *library, const char *product, const char *name, int32_t in_from, int32_t in_to,
                         int32_t out_from, int32_t out_to)
    : TProcLink(library, product, name, in_from, in_to, out_from, out_to)
{
}

TProcLinkPl::TProcLinkPl(const TProcLinkPl &model, const char *name) : TProcLink(model, name)
{
    permanent_ = 0;
    BuildAccelerators();
}

TProcLinkPl::TProcLinkPl(const TProcLinkPar &parameters, const TProcLinkGCRPar *preset) : TProcLink(parameters, preset)
{
}

TProcLinkPl::~TProcLinkPl() = default;

// ---------------------------------------------------------------- which tables

bool TProcLinkPl::NeedsNInkTables() const
{
    const TProc *d = GetDstProc();
    if (!params_ || !d)
        return false;
    // Four inks or fewer on both sides are served by conv_; a link from 4 to 6 inks passes this
    // test.
    if (params_->GetSrcInkCount() <= 4 && params_->GetDstInkCount() <= 4)
        return false;
    // Under policy 2 a multi-colour destination does without the n-ink table.
    return !(d->IsMultiColour() && params_->GetCMYKPolicy() == 2);
}

bool TProcLinkPl::NeedsCMYKTables() const
{
    TProc *d = GetDstProc();
    // Policy 1 can need both kinds: ConvertPlanes takes the CMYK table first and turns to the
    // n-ink table where the colour error is too large. Policy 0 leaves the CMYK table out.
    return params_ && d && d->IsMultiColour() && d->HasCMYKCombination() && params_->GetCMYKPolicy() != 0;
}

// A kind the link does not need counts as present, so a link that needs neither gets true. With
// expanded set a full table is required; without it a table set will do as well.
bool TProcLinkPl::HasMultiColourTables(bool expanded) const
{
    if (NeedsNInkTables() && !nink_ && (expanded || !nink_set_))
        return false;
    if (NeedsCMYKTables() && !cmyk_ && (expanded || !cmyk_set_))
        return false;
    return true;
}

// A CMYK table has a fifth output for the colour error beside its four inks; FillTable writes it
// and ConvertPlanes reads it.
int32_t TProcLinkPl::OutputsOf(int32_t cmyk) const { return cmyk ? 5 : params_ ? params_->GetDstInkCount() : 0; }

// The code goes into the process description for the link conversion. Null and unlisted kinds give
// 2.
int32_t TProcLinkPl::ProcessKindCode(const char *kind)
{
    if (same(kind, "print"))
        return 1;
    if (same(kind, "mon"))
        return 0;
    if (same(kind, "lab"))
        return 5;
    return 2;
}

int32_t TProcLinkPl::GetGridSize()
{
    int32_t points = -1;
    GetTableResolution(0, GetProduct(), nullptr, &points);
    return points;
}

int32_t TProcLinkPl::GetTableResolution(int32_t high_resolution, const char *product, int32_t *format,
                                        int32_t *grid_points) const
{
    TProc *s = GetSrcProc(), *d = GetDstProc();
    // These defaults, format 1 with 16 points, are the answer when a process or the parameters are
    // missing.
    int32_t f = 1, g = 16;
    if (s && d && params_) {
        TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
        TLinkResolutions defaults;
        const TLinkResolutions &r = links ? links->Resolutions() : defaults;
        // The indexes below count from 0 while Get counts from 1, so entry(16) reads Get(17).
        auto entry = [&](int index) { return r.Get(index + 1); };
        const int32_t mode = params_->GetLinkMode();
        // Mode 1 mostly selects the neighbouring, accurate entry of a pair, such as 17 instead of
        // 16.
        const bool accurate = mode == 1;
        const int32_t ks = s->GetBlackIndex(), kd = d->GetBlackIndex();
        if (high_resolution || mode == 2) {
            const int32_t ns = s->GetNrOfInks(), nd = d->GetNrOfInks();
            // Black mode 1 between two processes that both have a black and more than three inks
            // gets format 0 with 33 points, as does the product "scan". BuildTables may still turn
            // format 0 back into format 1.
            if ((params_->GetBlackMode() == 1 && ks >= 0 && kd >= 0 && ns > 3 && nd > 3) || same(product, "scan"))
                f = 0, g = 33;
            else if (ns <= 4)
                f = 1, g = 16;
            else
                f = 4, g = entry(s->IsInkProcess() ? 9 : 13);
        } else {
            // This branch counts the inks of the parameters, whereas the high resolution branch
            // counts those of the processes.
            const int32_t ns = params_->GetSrcInkCount(), nd = params_->GetDstInkCount();
            // The condition covers both comparisons: "gcr" and "ucr" give format 1, other products
            // format 2.
            f = same(product, "gcr") || same(product, "ucr") ? 1 : 2;
            const bool has_config = library_ && library_->GetConfig() && library_->GetConfig()->HasFile();
            if (same(d->GetType(), "mon")) {
                g = ns > 4 ? entry(accurate ? 1 : 0) : ns == 4 ? entry(accurate ? 3 : 2) : entry(accurate ? 5 : 4);
            } else if (ns > 4) {
                if (s->IsInkProcess())
                    g = d->IsICCDevice() ? entry(accurate ? 7 : 6) : entry(accurate ? 8 : 6);
                else
                    g = d->IsICCDevice() ? entry(accurate ? 11 : 10) : entry(accurate ? 12 : 10);
            } else if (nd == 4 && ns == 4 && ks >= 0 && kd >= 0) {
                // The order of the tests matters: four inks to four inks with a black on both
                // sides is settled here, before the configuration file and modes 3 and 4 are
                // looked at. Mode 1 then takes entry 17, other modes entry 16.
                g = entry(accurate ? 17 : 16);
            } else if (has_config) {
                g = ns == 4 || nd == 4 ? entry(accurate ? 15 : 14) : entry(accurate ? 17 : 16);
            } else if (mode == 3) {
                g = entry(18);
            } else if (mode == 4) {
                g = entry(19);
            } else if (nd == 4 && ns > 3) {
                // Larger sources were handled above, so this is reached with four inks on both
                // sides and a black missing on at least one. Mode 1 makes no difference here.
                g = entry(14);
            } else if (nd == 4 || ns == 4) {
                g = entry(accurate ? 15 : 14);
            } else {
                g = entry(accurate ? 17 : 16);
            }
        }
    }
    // Both results are optional; GetGridSize, for one, asks for the points alone.
    if (format)
        *format = f;
    if (grid_points)
        *grid_points = g;
    return 0;
}

// ---------------------------------------------------------------- building

int32_t TProcLinkPl::Build(int32_t flag, void *, void *)
{
    // Force is 0, so tables already held are kept, and expand is 1, so a multi-colour link ends up
    // with full tables instead of sets.
    return BuildTables(0, flag, nullptr, nullptr, flag != 0, nullptr, nullptr, 1);
}

int32_t TProcLinkPl::Rebuild(void *a, void *b)
{
    // A non-null a asks for full tables; with null, BuildMultiColourTables is content with table
    // sets. Force is 0 on both paths, so what is present is not sampled again.
    if (NeedsMultiColourTables())
        return BuildTables(0, 1, nullptr, nullptr, 1, nullptr, nullptr, a != nullptr);
    return Build(1, a, b);
}

int32_t TProcLinkPl::ReleaseTables()
{
    // The link conversion in conv_ is not touched here, so a link that converts through it goes on
    // working after the release.
    cmyk_.reset();
    cmyk_set_.reset();
    nink_set_.reset();
    // The table of a link with at most four inks a side is its conversion: it stays.
    if (NeedsMultiColourTables())
        nink_.reset();
    return 0;
}

int32_t TProcLinkPl::LoadTablesFrom(int32_t flag, void *, void *)
{
    // No table is read: the result is the number of grid points for the requested resolution.
    int32_t points = 0;
    GetTableResolution(flag, GetProduct(), nullptr, &points);
    return points;
}

// 1 only for a link conversion adapted to byte ranges other than the standard ones (it has an
// input range curve); whether tables exist at all is GetRepresentation / HasMultiColourTables.
int32_t TProcLinkPl::HasTable() { return conv_ && conv_->in_range_curve ? 1 : 0; }

// A link conversion counts only when it has a representation, and table sets that were not
// expanded do not count.
bool TProcLinkPl::HoldsTables() const { return nink_ || cmyk_ || (conv_ && cmsif_conv_representation(conv_.get())); }

TProcLinkRep *TProcLinkPl::GetRepresentation() { return conv_ ? cmsif_conv_representation(conv_.get()) : nullptr; }

void TProcLinkPlConvDeleter::operator()(cmsif_conv *c) const { cmsif_conv_free(c); }

int32_t TProcLinkPl::LoadLinkTableFile(const char *name)
{
    TProc *s = GetSrcProc(), *d = GetDstProc();
    // A link conversion has room for four channels a side, as the two maps below show, so larger
    // processes are turned away before the file is looked for.
    if (!library_ || !params_ || !s || !d || !name || !*name || s->GetNrOfInks() > 4 || d->GetNrOfInks() > 4)
        return -1;
    // A link without a link-table file is no error: its multi-table file serves.
    char path[1024];
    // The path serves as a test that the file exists; the conversion is opened by product and
    // name.
    if (!cmsif_find_link_table(library_, GetProduct(), name, path, int32_t(sizeof path)))
        return -1;
    uint8_t src_map[4], dst_map[4];
    ChannelMaps(src_map, dst_map);
    int32_t in_from = 0, in_to = 255, out_from = 0, out_to = 255;
    params_->GetRanges(&in_from, &in_to, &out_from, &out_to);
    // The old conversion is gone even when the new one can't be made, so after a failure here
    // conv_ is empty.
    conv_.reset(cmsif_init_conv(library_, GetProduct(), name, in_from, in_to, out_from, out_to, src_map, dst_map));
    // Input curves given to an earlier build belonged to the conversion just replaced and must not
    // be mixed into this one.
    given_input_curves_.clear();
    if (!conv_)
        return -1;
    BuildAccelerators();
    return 0;
}

namespace {

// Turns a failed allocation into false, so that the callers can report it and return an error
// code.
bool try_resize(std::vector<double> &v, size_t n)
{
    try {
        v.resize(n);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// The correction curve of one ink of a correction group as 256 percentages P(0..255), the
// curve sampled at equidistant points; false when the ink gives no curve.
bool correction_percentages(const TWFC *group, const TProc &process, int32_t ink, std::vector<double> *p)
{
    // The correction is found by the ink's book and name, not by its position in the process.
    const TPit *pit = TWFC::GetInkCorrection(group, process.GetInkBook(ink), process.GetInkName(ink));
    if (!pit || !pit->HasDgc())
        return false;
    // The table call also delivers the sample positions; they are equidistant and not needed
    // further.
    std::vector<double> x(256);
    p->assign(256, 0.0);
    return pit->GetDgcTable(x.data(), p->data(), 256) == 0;
}

} // namespace

int32_t TProcLinkPl::BuildAccelerators()
{
    cmsif_conv *c = conv_.get();
    // Having no conversion or no representation is no error: there is simply nothing to hang
    // curves on.
    if (!c || !c->rep)
        return 0;
    const TProc *source = GetSrcProc(), *destination = GetDstProc();
    std::vector<double> p;
    // 256-entry identity curves for every channel of one side of the table.
    auto identity_curves = [](int32_t channels, std::vector<double> &curves) {
        if (!try_resize(curves, size_t(channels) * 256)) {
            reuse_error("memory allocation failed\n", kSource, __LINE__);
            return false;
        }
        // The index runs through all channels, so i % 256 restarts the ramp from 0 to 1 for each
        // of them.
        for (size_t i = 0; i < curves.size(); ++i)
            curves[i] = double(i % 256) / 255.0;
        return true;
    };
    if (source && source->GetCorrectionGroup()) {
        // The table can have fewer inputs than the process has inks, for instance when the black
        // is carried beside it. Inputs without an ink keep the identity curve.
        const int32_t n = std::min<int32_t>(int32_t(c->rep->header().nr_inputs), source->GetNrOfInks());
        // Curves given to BuildTables take part only if they cover the n channels handled here.
        const bool given = given_input_curves_.size() >= size_t(n) * 256;
        std::vector<double> curves;
        if (!identity_curves(int32_t(c->rep->header().nr_inputs), curves))
            return -1;
        for (int32_t k = 0; k < n; ++k) {
            const bool corrected = correction_percentages(source->GetCorrectionGroup(), *source, k, &p);
            for (int32_t m = 0; m < 256; ++m) {
                // P is read from its far end because percentages and curve values run in opposite
                // directions. With P(155) = 70, m = 100 gives x = 255 * 0.3 = 76.5.
                const double x = corrected ? 255.0 * (1.0 - p[size_t(255 - m)] / 100.0) : double(m);
                // Given curves are applied after the correction: x = 76.5 is cut to entry 76 of
                // the ink's given curve. Without given curves the value is 76.5 / 255 = 0.3. The
                // clamp keeps percentages outside 0 to 100 from leaving the ink's 256 entries.
                const size_t at = size_t(k) * 256 + size_t(std::clamp(int32_t(x), 0, 255));
                curves[size_t(k) * 256 + size_t(m)] = given ? given_input_curves_[at] : x / 255.0;
            }
        }
        if (!cmsif_conv_set_input_curves(c, curves.data()))
            return -1;
    }
    if (destination && destination->GetCorrectionGroup()) {
        const int32_t n = std::min<int32_t>(int32_t(c->rep->header().nr_outputs), destination->GetNrOfInks());
        std::vector<double> curves;
        if (!identity_curves(int32_t(c->rep->header().nr_outputs), curves))
            return -1;
        // An ink without a correction keeps its identity curve. A corrected one gets 1 - P / 100
        // read from the far end, so P(155) = 70 puts 0.3 at entry 100.
        for (int32_t k = 0; k < n; ++k)
            if (correction_percentages(destination->GetCorrectionGroup(), *destination, k, &p))
                for (int32_t m = 0; m < 256; ++m)
                    curves[size_t(k) * 256 + size_t(m)] = 1.0 - p[size_t(255 - m)] / 100.0;
        if (!cmsif_conv_set_output_curves(c, curves.data()))
            return -1;
    }
    return 0;
}

int32_t TProcLinkPl::NeedsBuild(int32_t count, void *, void *)
{
    // Up to 100 samples are converted colour by colour unless GetUcpl() is set; ConvertPlanes
    // draws the same line.
    if (nink_ || cmyk_ || conv_ || (count <= 100 && GetUcpl() == 0))
        return 0;
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    // A link of mode 2 with a stored file needs no build, as BuildTables can load its tables
    // instead.
    if (GetLinkMode() == 2 && links && links->LinkFileExists(GetProduct(), GetOriginalName(), 1))
        return 0;
    return 1;
}

int32_t TProcLinkPl::DefaultConversionCallback(void *object, const double *src, double *dst, double *error)
{
    auto *link = static_cast<TProcLinkPl *>(object);
    TProc *s = link ? link->GetSrcProc() : nullptr, *d = link ? link->GetDstProc() : nullptr;
    if (!s || !d || !src || !dst)
        return -1;
    // The caller's arrays must hold at least three source values and as many destination values as
    // the master process has inks, since that many are written below.
    const int32_t ns = s->GetNrOfInks(), nd = d->GetNrOfInks();
    TProc *master = d->GetMaster() ? d->GetMaster() : d;
    // Colorimetric processes need three values, hence the lower bound of 3. The 64 spare places
    // hold 1.0, which is no ink.
    std::vector<double> v(src, src + std::max(ns, 3)), out(size_t(std::max(nd, 3)) + 64, 1.0);
    v.resize(v.size() + 64, 1.0);
    if (is_kind(s, "xyz")) {
        for (int i = 0; i < 3; ++i)
            v[size_t(i)] *= 100;
    } else if (is_kind(s, "lab")) {
        // The values from 0 to 1 are spread to Lab ranges: 0.5 becomes 55 for the first value and
        // 0.5 for the other two.
        v[0] = 110 * v[0], v[1] = 255 * v[1] - 127, v[2] = 255 * v[2] - 127;
    }
    // With smooth black the conversion starts from the values already in dst, so they have to be
    // copied in before the call.
    if (link->UsesSmoothBlack())
        std::copy(dst, dst + nd, out.begin());
    const int32_t r = link->ConvertColour(v.data(), out.data(), error, 0, 1);
    // This undoes the input scaling for a Lab destination: 55 goes back to 0.5, and 0 in the
    // second or third value becomes 127 / 255.
    if (is_kind(d, "lab")) {
        out[0] /= 110, out[1] = (out[1] + 127) / 255, out[2] = (out[2] + 127) / 255;
    }
    // Inks of the master process beyond the destination's own are set to no ink first; the copy
    // after it then puts in the converted values.
    for (int32_t i = 0; i < master->GetNrOfInks(); ++i)
        dst[i] = 1.0;
    std::copy(out.begin(), out.begin() + nd, dst);
    return r;
}

void TProcLinkPl::SetRangeCurves(md_tetrab_t *table) const
{
    int32_t in_from = 0, in_to = 255, out_from = 0, out_to = 255;
    params_->GetRanges(&in_from, &in_to, &out_from, &out_to);
    uint8_t in[256], out[256];
    // The input curve climbs over L steps and then stays level, because k stops at L.
    const int32_t span = in_to - in_from, L = std::min(std::abs(span), 255);
    for (int i = 0; i < 256; ++i) {
        const int k = std::min(i, L);
        // For a range of 0 to 100, i = 50 gives 127.5, rounded to 128, and i from 100 up gives
        // 255. For 255 to 0 the span is -255 and the added 255 turns the curve round: i = 0 gives
        // 255, i = 255 gives 0. An empty range gives 0 and avoids the division.
        const double v = span != 0 ? 255.0 * k / span + (in_from > in_to ? 255 : 0) : 0.0;
        in[i] = to_byte(v);
        // Output bytes are stretched onto the output range: for 0 to 100, 128 gives 50 and 255
        // gives 100.
        out[i] = to_byte(i / 255.0 * (out_to - out_from) + out_from);
    }
    const int n = md_tetrab_input_count(table), m = md_tetrab_output_count(table);
    // The channels of a side share one curve, so the pointer lists just repeat the same array.
    std::vector<const uint8_t *> ins(size_t(n), in), outs(size_t(m), out);
    md_tetrab_set_curves(table, ins.data(), outs.data());
}

int32_t TProcLinkPl::FillTable(TProcLinkPlTable &slot, int32_t grid_points, int32_t cmyk, void *object,
                               ConversionFn callback, int32_t progress_from, int32_t progress_to,
                               const std::vector<int32_t> *map)
{
    TProc *s = GetSrcProc(), *d = GetDstProc();
    // Node indexes must span at least two points and the grid may not exceed the 256 byte values.
    if (!s || !d || grid_points < 2 || grid_points > 256)
        return 1;
    const int32_t ns = s->GetNrOfInks(), nd = d->GetNrOfInks(), outputs = OutputsOf(cmyk);
    if (ns <= 0 || outputs <= 0 || (map && map->size() != size_t(ns)))
        return 1;
    // Table input of each source ink; the inputs of a map are numbered 0 .. n-1.
    int32_t n = ns;
    // Remembers whether the map holds an ink solid; such a table is left out of the colour
    // cleaning at the end.
    bool held = false;
    if (map) {
        n = 0;
        for (int32_t e : *map) {
            // An entry of 0 or more names a table input, kIdbInkSolid holds the ink solid and
            // other negative entries leave it out. Six inks with the entries 0 to 3 and two
            // negative ones give a table of four inputs.
            if (e >= ns || e < kIdbInkSolid)
                return 1;
            n += e >= 0 ? 1 : 0;
            held = held || e == kIdbInkSolid;
        }
        if (n == 0)
            return 1;
        // This needs its own pass because n is known only after the first one; a larger number
        // would read past the inputs array.
        for (int32_t e : *map)
            if (e >= n)
                return 1;
    }
    // The count is kept as a double so that it can't overflow before the limit is checked: 4
    // inputs at 17 points are 83521 nodes, while 8 inputs would be almost 7 billion.
    double nodes = 1;
    for (int32_t i = 0; i < n; ++i)
        nodes *= grid_points;
    if (nodes > double(kMaxTableNodes)) {
        reuse_errorf(kSource, __LINE__, "Table of %d inputs and %d grid points too large", n, grid_points);
        return 1;
    }
    // The table stays local until it is complete, so an early return frees it and leaves the slot
    // as it was.
    TProcLinkPlTable table(md_tetra_new_default(n, outputs, grid_points));
    if (!table)
        return 1;
    SetRangeCurves(table.get());
    TProc *master = d->GetMaster() ? d->GetMaster() : d;
    std::vector<double> v(size_t(std::max(ns, 3)) + 64, 1.0);
    // The buffer is sized for the master process too, because a callback may write the master's
    // inks and not just the destination's.
    std::vector<double> out(size_t(std::max({nd, master->GetNrOfInks(), 5})) + 64, 1.0);
    std::vector<int32_t> index(size_t(n), 0);
    std::vector<uint8_t> inputs(size_t(n), 0);
    const int32_t total = int32_t(nodes);
    // Progress is counted as if the whole build had tables of this size. For the share 50 to 75
    // and 1000 nodes, parts is 4, scaled is 4000 and count runs from 2001 to 3000.
    const double parts = progress_to > progress_from ? 100.0 / (progress_to - progress_from) : 1.0;
    const int32_t scaled = int32_t(total * parts);
    int32_t count = 1 + int32_t(scaled * progress_from / 100.0), last_percent = -1;
    // In a CMYK table four inks are written from the colour; the fifth output is filled separately
    // below.
    const int32_t written = cmyk ? 4 : std::min(outputs, nd);
    for (int32_t node = 0; node < total; ++node, ++count) {
        uint8_t *cell = md_tetrab_cell(table.get(), index.data(), inputs.data());
        if (!cell)
            return 1;
        for (int32_t k = 0; k < ns; ++k) {
            const int32_t e = map ? (*map)[size_t(k)] : k;
            // Table bytes count ink upwards and colour values downwards: byte 255 becomes 0.0 and
            // byte 0 becomes 1.0. Inks without an input are fixed at solid or at no ink.
            v[size_t(k)] = e >= 0 ? (255 - inputs[size_t(e)]) / 255.0 : e == kIdbInkSolid ? 0.0 : 1.0;
        }
        // Without this reset an ink the conversion leaves alone would keep its value from the
        // previous node.
        std::fill(out.begin(), out.end(), 1.0);
        double error = 0;
        if (callback) {
            // The callback reads v values and writes them; it scales colorimetric values itself.
            callback(object, v.data(), out.data(), &error);
        } else {
            std::vector<double> w(v);
            if (is_kind(s, "lab"))
                w[0] = 110 * v[0], w[1] = 255 * v[1] - 127, w[2] = 255 * v[2] - 127;
            ConvertColour(w.data(), out.data(), &error, 0, cmyk);
            if (is_kind(d, "lab"))
                out[0] /= 110, out[1] = (out[1] + 127) / 255, out[2] = (out[2] + 127) / 255;
        }
        // This turns the values back into ink bytes: 1.0 gives 0, 0.25 gives 191 and 0.0 gives
        // 255.
        for (int32_t k = 0; k < written; ++k)
            cell[k] = to_byte(255 - 255 * out[size_t(k)]);
        // The colour error is stored in whole units, cut and not rounded, with 255 as ceiling: 3.7
        // is kept as 3.
        if (cmyk)
            cell[4] = uint8_t(std::min(255.0, std::floor(std::fabs(error))));
        if (progress_) {
            const int32_t percent = scaled > 0 ? int32_t(100.0 * count / scaled) : 100;
            // The callback is called at every fiftieth node and whenever the percentage rises, so
            // small tables report as well.
            if (node % 50 == 0 || percent > last_percent) {
                last_percent = percent;
                if (progress_(progress_user_, scaled, count, scaled) != 0)
                    return -1; // cancelled: the unfinished table goes with this frame
            }
        }
        md_tetrab_next_node(table.get(), index.data());
    }
    // Clean colours lose the traces of other inks (not in a table with an ink held solid).
    if (!held && !params_->GetCleanColours().IsEmpty())
        TColorCleaner(table.get(), n, outputs, grid_points, params_->GetCleanColours(), map ? map->data() : nullptr,
                      map ? ns : 0)
            .Clean();
    slot = std::move(table);
    return 0;
}

// The result -2 means that sampling worked but the set could not be expanded; other failures, a
// cancelled build among them, give -1.
int32_t TProcLinkPl::BuildMultiColourTables(void *object, ConversionFn callback, int32_t expand, int32_t force)
{
    if (!callback)
        return -1;
    // Each kind the link needs is built unless present: its table, or (without expansion) its
    // table set counts; forced, every kind is built anew.
    const bool all = force || expand;
    if (NeedsCMYKTables() && (all ? !cmyk_ || force : !cmyk_ && !cmyk_set_)) {
        const int32_t r = BuildTableSet(cmyk_, 1, cmyk_set_, object, callback, expand);
        if (r != 0)
            return r == 2 ? -2 : -1;
    }
    if (NeedsNInkTables() && (all ? !nink_ || force : !nink_ && !nink_set_)) {
        const int32_t r = BuildTableSet(nink_, 0, nink_set_, object, callback, expand);
        if (r != 0)
            return r == 2 ? -2 : -1;
    }
    return 0;
}

int32_t TProcLinkPl::BuildTables(int32_t force, int32_t high_resolution, void *object, ConversionFn callback, int32_t,
                                 const double *input_curves, const double *output_curves, int32_t expand)
{
    TProc *s = GetSrcProc(), *d = GetDstProc();
    if (!params_ || !s || !d || status_ != 0)
        return -1;
    // The default callback converts with the link itself, so it is put in only together with its
    // object.
    if (!object && !callback) {
        object = this;
        callback = &TProcLinkPl::DefaultConversionCallback;
    }
    int32_t points = 16;
    if (NeedsMultiColourTables()) {
        // Sets already in memory are expanded first, which is far cheaper than reading or sampling
        // again; if that fails the build ends with -2.
        if (!force && expand && ExpandMissingTables() != 0)
            return -2;
        if (!force && HasMultiColourTables(expand == 0))
            return 0;
        if (!force && GetLinkMode() == 2 && ReadMcdl(expand) >= 0 && HasMultiColourTables(expand == 0))
            return 0;
        return BuildMultiColourTables(object, callback, expand, force);
    }
    // At most four inks a side: the link converts through its link conversion, loaded from its
    // link-table file when it is stored, else sampled from the link's colour conversion.
    if (force) {
        // Both must go, as the test that follows returns as soon as either is present.
        nink_.reset();
        conv_.reset();
    }
    if (conv_ || nink_)
        return 0;
    if (!force && GetLinkMode() == 2) {
        if (LoadLinkTableFile(GetOriginalName()) == 0)
            return 0;
        // Links stored before link-table files were written for them keep their one table
        // in a multi-table file.
        if (ReadMcdl(expand) >= 0 && nink_)
            return 0;
    }
    // Success without a table is intended: ConvertPlanes finds nothing to use and falls back on
    // ConvertPlanesByColour.
    if (same(s->GetType(), "spec") || same(d->GetType(), "spec"))
        return 0; // converted colour by colour
    cmsif_proc_desc sides[2] = {};
    for (int side = 0; side < 2; ++side) {
        const TProc *p = side == 0 ? s : d;
        cmsif_proc_desc &desc = sides[side];
        desc.kind = ProcessKindCode(p->GetType());
        desc.nr_inks = p->GetNrOfInks();
        copy_text(desc.name, p->GetFileName(), sizeof desc.name);
        // The description has places for four inks, so the loop stops there; larger counts are
        // refused just after it.
        for (int32_t i = 0; i < desc.nr_inks && i < 4; ++i) {
            copy_text(desc.inks[i], p->GetInkName(i), sizeof desc.inks[i]);
            copy_text(desc.books[i], p->GetInkBook(i), sizeof desc.books[i]);
        }
        // A black ink counts only in a process of four inks or more.
        desc.has_black = p->GetBlackIndex() >= 0 && desc.nr_inks > 3 ? 1 : 0;
    }
    if (sides[0].nr_inks < 1 || sides[0].nr_inks > 4 || sides[1].nr_inks < 1 || sides[1].nr_inks > 4)
        return -1;
    uint8_t src_map[4], dst_map[4];
    ChannelMaps(src_map, dst_map);
    int32_t format = 1;
    GetTableResolution(high_resolution, GetProduct(), &format, &points);
    // An unset black mode (-1) becomes no black mapping for good; black modes 2 and 3 build
    // the table without black mapping.
    int32_t black_mode = params_->GetBlackMode();
    if (black_mode == -1)
        params_->SetBlackMode(0);
    if (black_mode == -1 || black_mode == 2 || black_mode == 3)
        black_mode = 0;
    // A three-input table carries the black beside it only under black mapping between two
    // processes with black; any other four-ink source needs all four inputs in the table.
    if (format == 0 && sides[0].nr_inks > 3 &&
        !(black_mode == 1 && sides[0].has_black && sides[1].has_black && sides[1].nr_inks == 4))
        format = 1, points = 16;
    int32_t in_from = 0, in_to = 255, out_from = 0, out_to = 255;
    params_->GetRanges(&in_from, &in_to, &out_from, &out_to);
    // RepConversion receives the link but neither object nor callback, so both are parked in the
    // link for the duration of the call. They are cleared afterwards even when the conversion
    // could not be made, and RepConversion answers -1 without them.
    build_object_ = object;
    build_callback_ = callback;
    cmsif_conv *made = cmsif_init_conv_for(library_, &sides[0], &sides[1], in_from, in_to, out_from, out_to, black_mode,
                                           src_map, dst_map, this, format, points, 0,
                                           params_->GetCleanColours().IsEmpty() ? 0 : 1, &TProcLinkPl::RepConversion,
                                           nullptr, this, progress_ ? &TProcLinkPl::RepProgress : nullptr);
    build_object_ = nullptr;
    build_callback_ = nullptr;
    if (!made)
        return -1;
    conv_.reset(made);
    given_input_curves_.clear();
    // The caller has to supply 256 values for each table input. They are kept because
    // BuildAccelerators may set new input curves, and it then needs them to combine with the ink
    // corrections.
    if (input_curves) {
        const int32_t n = conv_->rep ? int32_t(conv_->rep->header().nr_inputs) : 0;
        given_input_curves_.assign(input_curves, input_curves + size_t(n) * 256);
        cmsif_conv_set_input_curves(conv_.get(), input_curves);
    }
    if (output_curves)
        cmsif_conv_set_output_curves(conv_.get(), output_curves);
    return BuildAccelerators();
}

// Adapts the parked callback to what the link conversion expects. Only -1 from the callback is
// passed on as an error, other results count as success.
int TProcLinkPl::RepConversion(TProcLink *link, const double *in, double *out, double *gamut)
{
    auto *pl = static_cast<TProcLinkPl *>(link);
    TProc *d = pl ? pl->GetDstProc() : nullptr;
    if (!pl || !pl->build_callback_ || !d || !in || !out)
        return -1;
    // The callback may write every ink of the destination's master process.
    const TProc *master = d->GetMaster() ? d->GetMaster() : d;
    const int32_t nd = d->GetNrOfInks();
    std::vector<double> values(size_t(std::max({nd, master->GetNrOfInks(), 5})) + 64, 1.0);
    // The incoming out values are handed to the callback, which under smooth black starts from
    // them.
    std::copy(out, out + nd, values.begin());
    double error = 0;
    const int32_t r = pl->build_callback_(pl->build_object_, in, values.data(), &error);
    std::copy(values.begin(), values.begin() + nd, out);
    // The colour error is not passed on: a caller that asks for the gamut value gets 0.
    if (gamut)
        *gamut = 0;
    return r == -1 ? -1 : 0;
}

// Without a progress function the answer is 0, which lets the build go on; FillTable likewise
// takes a nonzero answer as a cancel.
int32_t TProcLinkPl::RepProgress(void *data, int32_t total, int32_t done, int32_t)
{
    auto *pl = static_cast<TProcLinkPl *>(data);
    return pl && pl->progress_ ? pl->progress_(pl->progress_user_, total, done, total) : 0;
}

void TProcLinkPl::ChannelMaps(uint8_t *src_map, uint8_t *dst_map) const
{
    TProc *s = GetSrcProc(), *d = GetDstProc();
    // 255 marks a channel without an ink. It has to be filled in first, because the loops below
    // stop at the ink count.
    for (int i = 0; i < 4; ++i)
        src_map[i] = dst_map[i] = 255;
    for (int32_t i = 0; s && i < s->GetNrOfInks() && i < 4; ++i)
        src_map[i] = uint8_t(s->GetChannelOrder()[i]);
    for (int32_t i = 0; d && i < d->GetNrOfInks() && i < 4; ++i)
        dst_map[i] = uint8_t(d->GetChannelOrder()[i]);
}

// For 33 points the result is 9, for 17 it is 5, for 9 it is 5 and for 15 it is 8. An even number
// such as 16 has no coarse grid that shares nodes this way and gives 0, and BuildTableSet then
// makes one full table.
int32_t TProcLinkPl::CoarseGridPoints(int32_t fine)
{
    // The coarse grid shares every second (fourth for large grids) node of the fine one.
    if (fine > 10 && fine % 4 == 1)
        return (fine - 1) / 4 + 1;
    if (fine > 2 && fine % 2 == 1)
        return (fine - 1) / 2 + 1;
    return 0;
}

int32_t TProcLinkPl::BuildTableSet(TProcLinkPlTable &table, int32_t cmyk, std::unique_ptr<TProcLinkPlTableSet> &set,
                                   void *object, ConversionFn callback, int32_t expand)
{
    TProc *s = GetSrcProc();
    if (!s || !params_)
        return 1;
    int32_t fine = 16;
    GetTableResolution(0, GetProduct(), nullptr, &fine);
    const int32_t coarse = CoarseGridPoints(fine);
    std::vector<std::vector<int32_t>> maps;
    // A set needs more than four source inks, a coarse grid and a source that is not an ink
    // process. Otherwise maps stays empty, as it also does without an ink set id.
    if (s->GetNrOfInks() > 4 && coarse > 1 && !s->IsInkProcess()) {
        const int32_t id = s->ComputeInkSetId();
        if (id != -1)
            maps = s->UsesReplacementMaps() == 1 ? InkSetReplacementMaps(id, 0) : InkSetSectorMaps(id, 0);
    }
    if (maps.empty()) {
        set.reset();
        // One table covers all source inks here, and any failure of FillTable, a cancel included,
        // is reported as 1.
        return FillTable(table, fine, cmyk, object, callback, 0, 100) == 0 ? 0 : 1;
    }
    // The set is assembled aside, so a failed or cancelled build leaves the link's present set in
    // place.
    auto made = std::make_unique<TProcLinkPlTableSet>();
    made->low_resolution = coarse;
    made->high_resolution = fine;
    made->extra = cmyk ? 1 : 0;
    made->outputs = cmyk ? 4 : params_->GetDstInkCount();
    made->maps = maps;
    made->tables.resize(maps.size());
    // There is one part per map and one for the overall table.
    const int32_t parts = int32_t(maps.size()) + 1;
    for (int32_t i = 0; i < parts; ++i) {
        // Three maps make four parts, reported as 0 to 25, 25 to 50, 50 to 75 and 75 to 100
        // percent.
        const int32_t from = 100 * i / parts, to = 100 * (i + 1) / parts;
        // The combinations are sampled on the fine grid. The last part takes all source inks
        // without a map, which is affordable only on the coarse grid.
        const int32_t r = i + 1 < parts ? FillTable(made->tables[size_t(i)], fine, cmyk, object, callback, from, to,
                                                    &made->maps[size_t(i)])
                                        : FillTable(made->all, coarse, cmyk, object, callback, from, to);
        if (r != 0)
            return 1;
    }
    // Code 2 keeps a failed expansion apart from a failed sampling; BuildMultiColourTables turns
    // it into -2.
    if (expand && ExpandTableSet(*made, table) != 0)
        return 2;
    if (!expand)
        table.reset(); // a table of an earlier build no longer matches the set
    set = std::move(made);
    return 0;
}

int32_t TProcLinkPl::ExpandTableSet(const TProcLinkPlTableSet &set, TProcLinkPlTable &slot) const
{
    if (!set.all || set.tables.size() != set.maps.size() || set.high_resolution < 2)
        return 1;
    const int32_t ns = md_tetrab_input_count(set.all.get()), m = md_tetrab_output_count(set.all.get());
    // The full grid can exceed the limit although the set's own tables were within it, so the
    // nodes are counted again for all inputs.
    double nodes = 1;
    for (int32_t i = 0; i < ns; ++i)
        nodes *= set.high_resolution;
    if (nodes > double(kMaxTableNodes)) {
        reuse_errorf(kSource, __LINE__, "Table of %d inputs and %d grid points too large", ns, set.high_resolution);
        return 1;
    }
    // The overall table gives every fine node an interpolated value first; the loop below replaces
    // those for which a combination was sampled directly.
    TProcLinkPlTable fine(md_tetrab_expand(set.all.get(), set.high_resolution));
    if (!fine)
        return 1;
    SetRangeCurves(fine.get());
    // A solid ink sits at the last grid index, an absent one at index 0.
    const int32_t top = set.high_resolution - 1;
    std::vector<int32_t> at(size_t(ns), 0);
    // The first combination is written last: where combinations share nodes its values stay.
    for (size_t k = set.maps.size(); k-- > 0;) {
        md_tetrab_t *t = set.tables[k].get();
        const std::vector<int32_t> &map = set.maps[k];
        // A table that does not fit the map, the outputs or the grid ends the expansion, since its
        // nodes could not be copied one to one.
        if (!t || map.size() != size_t(ns) || md_tetrab_output_count(t) != m ||
            md_tetrab_grid_points(t) != set.high_resolution)
            return 1;
        const int32_t n = md_tetrab_input_count(t);
        std::vector<int32_t> index(size_t(n), 0);
        const int32_t count = md_tetrab_node_count(t);
        for (int32_t node = 0; node < count; ++node) {
            for (int32_t i = 0; i < ns; ++i) {
                const int32_t e = map[size_t(i)];
                // With inks 0 to 3 as inputs, ink 4 solid, ink 5 absent and 17 points, node (1, 2,
                // 3, 4) is written to (1, 2, 3, 4, 16, 0).
                at[size_t(i)] = e >= 0 && e < n ? index[size_t(e)] : e == kIdbInkSolid ? top : 0;
            }
            const uint8_t *from = md_tetrab_cell(t, index.data(), nullptr);
            uint8_t *to = md_tetrab_cell(fine.get(), at.data(), nullptr);
            if (!from || !to)
                return 1;
            std::memcpy(to, from, size_t(m));
            md_tetrab_next_node(t, index.data());
        }
    }
    // The slot is replaced only now, so a table it held before survives a failed expansion.
    slot = std::move(fine);
    return 0;
}

int32_t TProcLinkPl::ExpandMissingTables()
{
    if (NeedsCMYKTables() && !cmyk_ && cmyk_set_ && ExpandTableSet(*cmyk_set_, cmyk_) != 0)
        return 2;
    if (NeedsNInkTables() && !nink_ && nink_set_ && ExpandTableSet(*nink_set_, nink_) != 0)
        return 2;
    return 0;
}

// ---------------------------------------------------------------- converting

int32_t TProcLinkPl::ConvertPlanes(const uint8_t *const *src, int32_t src_step, uint8_t *const *dst, int32_t dst_step,
                                   int32_t count)
{
    // This comes before the null check, so the null planes that TProcLinkPart passes with an empty
    // run are accepted.
    if (count <= 0)
        return 0;
    if (!src || !dst || !params_)
        return -1;
    // Tables are prepared for more than 100 samples, when GetUcpl() is set, or when a set is
    // waiting to be used. A shorter run without them goes colour by colour below.
    if (!nink_ && !cmyk_ && !conv_ && (count > 100 || GetUcpl() != 0 || nink_set_ || cmyk_set_) &&
        Prepare(nullptr, nullptr) != 0)
        return -1;
    // The link conversion reports success as 1, while this method reports it as 0.
    if (conv_ && !nink_ && !cmyk_)
        return cmsif_conv_convert(conv_.get(), src, count, dst, src_step, dst_step) == 1 ? 0 : 1;
    if (!nink_ && !cmyk_)
        return ConvertPlanesByColour(src, src_step, dst, dst_step, count);
    TProc *d = GetDstProc();
    const int32_t ns = params_->GetSrcInkCount(), nd = params_->GetDstInkCount();
    std::vector<const uint8_t *> in(src, src + ns);
    std::vector<uint8_t *> out(dst, dst + nd);
    if (cmyk_ && d->IsMultiColour() && d->HasCMYKCombination() && params_->GetCMYKPolicy() != 0) {
        // Four inks and the colour error; a destination of four inks gets the error aside.
        std::vector<uint8_t> error;
        // With five or more destination inks the fifth plane holds the colour error for the
        // moment; it is cleared or overwritten before the method returns.
        std::vector<uint8_t *> cmyk_out(out.begin(), out.begin() + std::min<int32_t>(nd, 5));
        int32_t error_step = dst_step;
        if (nd < 5) {
            error.assign(size_t(count), 0);
            cmyk_out.resize(5);
            cmyk_out[4] = error.data();
            error_step = 1;
        }
        // The evaluation takes one step for all outputs, so the fast call is possible only if the
        // error has the same step as the inks.
        if (error_step == dst_step) {
            md_tetrab_eval(cmyk_.get(), in.data(), src_step, cmyk_out.data(), dst_step, count, nullptr, 0);
        } else {
            // Different steps: sample by sample.
            for (int32_t i = 0; i < count; ++i) {
                std::vector<const uint8_t *> si(in);
                std::vector<uint8_t *> so(cmyk_out);
                for (auto &p : si)
                    p += ptrdiff_t(i) * src_step;
                for (int32_t k = 0; k < 4; ++k)
                    so[size_t(k)] += ptrdiff_t(i) * dst_step;
                so[4] += i;
                md_tetrab_eval(cmyk_.get(), si.data(), src_step, so.data(), dst_step, 1, nullptr, 0);
            }
        }
        uint8_t *err = nd >= 5 ? out[4] : error.data();
        const int32_t estep = nd >= 5 ? dst_step : 1;
        if (params_->GetCMYKPolicy() == 1) {
            for (int32_t i = 0; i < count; ++i) {
                // The error must be read before it is set to 0: with five or more inks this byte
                // belongs to the fifth ink, and the error value would otherwise be printed as ink.
                uint8_t &e = err[ptrdiff_t(i) * estep];
                // The comparison is strict: with a threshold of 3, an error of 3 keeps the CMYK
                // colour and an error of 4 is converted again through the n-ink table, if there is
                // one.
                const bool refine = e > GetCMYKThreshold();
                e = 0;
                if (refine && nink_) {
                    std::vector<const uint8_t *> si(in);
                    std::vector<uint8_t *> so(out);
                    for (auto &p : si)
                        p += ptrdiff_t(i) * src_step;
                    for (auto &p : so)
                        p += ptrdiff_t(i) * dst_step;
                    md_tetrab_eval(nink_.get(), si.data(), src_step, so.data(), dst_step, 1, nullptr, 0);
                } else {
                    // A sample kept at its CMYK colour prints no extra ink.
                    for (int32_t k = 5; k < nd; ++k)
                        out[size_t(k)][ptrdiff_t(i) * dst_step] = 0;
                }
            }
        } else {
            // Here the CMYK colour stands for every sample. Clearing starts at the fifth plane,
            // which still contains the error.
            for (int32_t k = 4; k < nd; ++k)
                for (int32_t i = 0; i < count; ++i)
                    out[size_t(k)][ptrdiff_t(i) * dst_step] = 0;
        }
        return 0;
    }
    // Reached with a CMYK table that the destination or the policy does not allow to be used.
    if (!nink_)
        return ConvertPlanesByColour(src, src_step, dst, dst_step, count);
    md_tetrab_eval(nink_.get(), in.data(), src_step, out.data(), dst_step, count, nullptr, 0);
    return 0;
}

int32_t TProcLinkPl::ConvertInterleaved32(const uint8_t *src, int32_t src_step, uint8_t *dst, int32_t dst_step,
                                          int32_t count)
{
    if (!nink_ && !cmyk_ && !conv_ && (count > 100 || GetUcpl() != 0) && Prepare(nullptr, nullptr) != 0)
        return -1;
    // The steps count units of four bytes and the base method is given bytes, so a step of 1
    // becomes 4.
    return TProcLink::ConvertInterleaved(src, src_step * 4, dst, dst_step * 4, count);
}

// The result 1 means that nothing was converted and the caller has to take another way; 0 means
// the samples are done.
int32_t TProcLinkPl::ConvertInterleavedFast(const uint8_t *src, int32_t src_step, uint8_t *dst, int32_t dst_step,
                                            int32_t count)
{
    if (!NeedsMultiColourTables() || !src || !dst || !params_)
        return 1;
    // Table sets are enough here. If they are missing one attempt is made to obtain them, and the
    // check is repeated because a successful build alone does not prove that the needed kinds are
    // there.
    if (!HasMultiColourTables(false) && (Rebuild(nullptr, nullptr) != 0 || !HasMultiColourTables(false)))
        return 1;
    TProc *d = GetDstProc();
    const bool many = params_->GetSrcInkCount() > 4 || params_->GetDstInkCount() > 4;
    const bool use_cmyk = !many || (d->IsMultiColour() && params_->GetCMYKPolicy() == 2);
    // The first combination of a set (the four process inks); a link without a set converts
    // through its table when that has four inputs.
    const TProcLinkPlTableSet *set = use_cmyk ? cmyk_set_.get() : nink_set_.get();
    md_tetrab_t *t = set && !set->tables.empty() ? set->tables.front().get() : use_cmyk ? cmyk_.get() : nink_.get();
    if (!t || md_tetrab_input_count(t) != 4)
        return 1;
    // The source must have four consecutive bytes per pixel, one for each table input.
    const uint8_t *in[4] = {src, src + 1, src + 2, src + 3};
    // The table decides how many bytes are written per pixel. A CMYK table has five outputs, so
    // dst + 4 receives the colour error.
    std::vector<uint8_t *> out(size_t(md_tetrab_output_count(t)));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = dst + i;
    md_tetrab_eval(t, in, src_step, out.data(), dst_step, count, nullptr, 0);
    return 0;
}

// ---------------------------------------------------------------- permanence and private tags

int32_t TProcLinkPl::MakePermanent(int32_t state)
{
    if (state == permanent_)
        return 0;
    // Once the link has been permanent this mark stays set, even if the state changes several
    // times afterwards.
    if (permanent_ == 1)
        previous_permanent_ = 1;
    permanent_ = state;
    changed_ = 1;
    return 0;
}

int32_t TProcLinkPl::AddProperty(const char *key, const char *value, void *)
{
    if (!key || !*key || !value || !NeedsMultiColourTables())
        return -1;
    // Tags are taken only when the link's tables are present, in memory or after reading the
    // multi-table file; table sets count.
    if (!HasMultiColourTables(false) && (ReadMcdl(0) < 0 || !HasMultiColourTables(false)))
        return -1;
    // A key that exists, whatever its case, is refused and its old value stays.
    for (const auto &tag : private_tags_)
        if (same(tag.first.c_str(), key))
            return -1;
    try {
        private_tags_.emplace_back(key, value);
    } catch (const std::bad_alloc &) {
        reuse_error("No memory", kSource, __LINE__);
        return -1;
    }
    return 0;
}

int32_t TProcLinkPl::GetProperty(const char *key, char *out, void *)
{
    if (!key || !*key || !NeedsMultiColourTables())
        return -1;
    if (!HasMultiColourTables(false) && (ReadMcdl(0) < 0 || !HasMultiColourTables(false)))
        return -1;
    for (const auto &tag : private_tags_)
        if (same(tag.first.c_str(), key)) {
            // out needs room for the value and its terminating zero. A first call with a null out
            // gives the length without that zero, so the caller can size the buffer.
            if (out)
                std::memcpy(out, tag.second.c_str(), tag.second.size() + 1);
            return int32_t(tag.second.size());
        }
    return -1;
}
