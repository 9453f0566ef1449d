// The process-link base: construction, parameters and preset, the black map, matching, the
// plane conversions through one colour at a time, and the refusals of what only stored links
// can do.
#include "tproclink.h"

#include "tproclinkconv.h"

#include "tcolorimetry.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tproc_records.h"
#include "tprociccdev.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {
const char kSource[] = "QXCMS/CMS/Private/Source/tproclink";

// A null process counts as not spectral. The copying and the process-based constructors refuse
// spectral destinations.
bool is_spectral(const TProc *p) { return p && reuse_strcmp_nocase(p->GetType(), "spec") == 0; }

// Does nothing without a buffer; longer texts are cut to fit and still terminated.
void put_message(char *buffer, size_t size, const char *text)
{
    if (buffer && size)
        std::snprintf(buffer, size, "%s", text);
}
} // namespace

// Must run first in every constructor: it sets the status the later steps test and creates a
// default preset. Constructors report through status_, with 2 for no memory here and 1 for refused
// input.
void TProcLink::Init()
{
    status_ = 0;
    progress_user_ = nullptr;
    progress_ = nullptr;
    params_.reset();
    black_map_.reset();
    lab_space_.reset();
    black_.reset();
    black_point_.reset();
    refinement_looked_up_ = 0;
    preset_.reset(new (std::nothrow) TProcLinkGCRPar);
    if (!preset_)
        status_ = 2;
}

TProcLink::TProcLink(TLibrary *library) : TCMSObj(library) { Init(); }

// Copies parameters and preset under a new name. The progress callback and the black map are not
// taken over; the map is built again on demand.
TProcLink::TProcLink(const TProcLink &other, const char *name) : TCMSObj(other)
{
    Init();
    if (status_ != 0)
        return;
    if (!other.params_ || is_spectral(other.GetDstProc())) {
        status_ = 1;
        return;
    }
    params_.reset(new (std::nothrow) TProcLinkPar(*other.params_));
    if (!params_ || params_->GetStatus() != 0) {
        status_ = 1;
        return;
    }
    params_->SetName(name);
    // Cloned into a local first, so a failed clone leaves the default preset from Init in place.
    std::unique_ptr<TProcLinkGCRPar> clone(other.preset_ ? other.preset_->Clone() : nullptr);
    if (!clone) {
        status_ = 1;
        return;
    }
    preset_ = std::move(clone);
}

// Works on its own copy of the parameters. A null preset keeps the default one from Init.
TProcLink::TProcLink(const TProcLinkPar &parameters, const TProcLinkGCRPar *preset) : TCMSObj(parameters)
{
    Init();
    if (status_ != 0)
        return;
    params_.reset(new (std::nothrow) TProcLinkPar(parameters));
    if (!params_ || params_->GetStatus() != 0) {
        status_ = 1;
        return;
    }
    if (preset && SetGCRPreset(preset) != 0)
        status_ = 1;
}

// Builds a link from a stored one, which is opened only to copy its preset; the parameters are
// read separately by name and ranges.
TProcLink::TProcLink(TLibrary *library, const char *product, const char *name, int32_t in_from, int32_t in_to,
                     int32_t out_from, int32_t out_to)
    : TCMSObj(library)
{
    Init();
    if (status_ != 0)
        return;
    TProcLinkFac *links = library ? library->GetProcLinkFac() : nullptr;
    TProcLink *stored = links ? links->OpenStoredLink(product, name) : nullptr;
    if (!stored) {
        status_ = 1;
        return;
    }
    params_.reset(TProcLinkPar::FromStoredLink(library, product, name, in_from, in_to, out_from, out_to));
    // SetGCRPreset clones, so the preset survives the release below. The result is held in ok so
    // that the stored link is released on failure as well.
    const bool ok = params_ && params_->GetStatus() == 0 && SetGCRPreset(stored->preset_.get()) == 0;
    links->Release(stored);
    if (!ok)
        status_ = 1;
}

TProcLink::TProcLink(TLibrary *library, const char *product, const char *name, TProc *source, TProc *destination,
                     const TCMS_ProcLinkParams *block)
    : TCMSObj(library)
{
    Init();
    if (status_ != 0)
        return;
    if (is_spectral(destination)) {
        status_ = 1;
        return;
    }
    params_.reset(TProcLinkPar::FromParams(library, product, name, source, destination, block, 0));
    if (!params_ || params_->GetStatus() != 0) {
        status_ = 1;
        return;
    }
    // A missing block, or one without a preset, keeps the default preset.
    if (block && block->gcrPreset && SetGCRPreset(block->gcrPreset) != 0)
        status_ = 1;
}

TProcLink::~TProcLink() = default;

// ---------------------------------------------------------------- black map

int32_t TProcLink::BuildBlackMap()
{
    // Built once and then kept. SetBlackMode and SetGamutMapping do not rebuild it, so settings
    // meant for the map must be in place before the first call.
    if (black_map_)
        return 0;
    TProc *s = GetSrcProc(), *d = GetDstProc();
    // A missing process counts as having no black channel, and a missing destination as having no
    // inks.
    const int32_t ks = s ? s->GetBlackIndex() : -1, kd = d ? d->GetBlackIndex() : -1;
    const int32_t nd = d ? d->GetNrOfInks() : 0;
    int32_t m = GetBlackMode();
    // The black limit comes from the preset, except that an output restricted to CMY sets it to 1.
    double v = preset_ ? preset_->GetMaxK() : 0.0;
    const char *channels = GetOutputChannels();
    if (d && channels && *channels && d->SelectsCMYOnly(channels))
        v = 1.0;
    // black is the map's black channel, g its keep-black flag and h its black mode; they are
    // passed to TMap in those places below.
    int32_t black = -1, g = 0, h = 0;
    // In these modes, with four or more inks black is not kept, and channel 3 stands in when the
    // destination names no black. With fewer than four there is no black channel.
    if (m == 0 || m == 2 || m == 3 || m == 4) {
        if (nd < 4)
            black = -1, g = 1, h = 0;
        else
            black = kd == -1 ? 3 : kd, g = 0, h = 1;
    } else if (ks == -1 || kd == -1) {
        // Black cannot be carried over if either side lacks it. Only the local mode changes, which
        // lets the profile test below (m != 1) pass.
        m = 0;
        if (nd < 4)
            black = -1, g = 0, h = 0;
        else
            black = 3, g = 0, h = 1;
    } else {
        // Both sides have black and the mode asks for it: the destination's black channel is kept.
        black = kd, g = 1, h = 0;
    }
    const bool icc = d && d->IsICCDevice();
    // The link's own intent counts only for ICC destinations; all others get 5.
    const int32_t intent = icc ? GetIntent() : 5;
    // This changes the link's parameters, not just the map. It must come before the map is
    // created, which reads GetGamutMapping() again; black, g and h are already chosen and stay as
    // they are.
    if (icc && d->HasOwnProfile() && GetUseB2A() && m != 1) {
        SetBlackMode(0);
        SetGamutMapping(static_cast<TProcICCDev *>(d)->GetGamutMapping());
    }
    std::unique_ptr<TMap> map(new (std::nothrow) TMap(black, g, 4, h, v, nd, intent, GetGamutMapping()));
    if (!map) {
        reuse_error("NoMemory", kSource, __LINE__);
        return -1;
    }
    // The map is stored only when valid, so after a failure the next call tries again.
    if (map->GetStatus() != 0)
        return -1;
    black_map_ = std::move(map);
    return 0;
}

// ---------------------------------------------------------------- conversions

int32_t TProcLink::SetProgress(void *user, ProgressFn callback)
{
    // The user pointer is kept as given, so it must stay valid as long as the callback may be
    // used.
    progress_user_ = user;
    progress_ = callback;
    return 0;
}

// Treats interleaved data as planes that start one byte apart and share a step. For four inks with
// src_step 4, the planes start at bytes 0, 1, 2 and 3 and each moves on by 4. A null buffer
// becomes null planes for ConvertPlanes to deal with.
int32_t TProcLink::ConvertInterleaved(const uint8_t *src, int32_t src_step, uint8_t *dst, int32_t dst_step,
                                      int32_t count)
{
    if (!params_)
        return -1;
    const int32_t ns = params_->GetSrcInkCount(), nd = params_->GetDstInkCount();
    if (ns < 0 || nd < 0)
        return -1;
    std::vector<const uint8_t *> sp(size_t(ns), nullptr);
    std::vector<uint8_t *> dp(size_t(nd), nullptr);
    for (int32_t i = 0; i < ns; ++i)
        sp[size_t(i)] = src ? src + i : nullptr;
    for (int32_t i = 0; i < nd; ++i)
        dp[size_t(i)] = dst ? dst + i : nullptr;
    return ConvertPlanes(sp.data(), src_step, dp.data(), dst_step, count);
}

// Decodes, converts and encodes one colour at a time.
int32_t TProcLink::ConvertPlanesByColour(const uint8_t *const *src, int32_t src_step, uint8_t *const *dst,
                                         int32_t dst_step, int32_t count)
{
    // An empty request succeeds before any other check, even without parameters or processes.
    if (count <= 0)
        return 0;
    TProc *s = GetSrcProc(), *d = GetDstProc();
    if (!params_ || !s || !d || !src || !dst)
        return -1;
    const int32_t ns = s->GetNrOfInks(), nd = d->GetNrOfInks();
    // Copies of the plane pointers are advanced, so the caller's arrays stay unchanged.
    std::vector<const uint8_t *> sp(src, src + ns);
    std::vector<uint8_t *> dp(dst, dst + nd);
    // Colorimetric destinations carry more values than inks (Lab with a white point, spectra).
    std::vector<double> sv(size_t(ns) + 64, 0.0), dv(size_t(nd) + 64, 0.0);
    std::vector<uint8_t> sb(static_cast<size_t>(ns)), db(static_cast<size_t>(nd));
    double error = 0;
    int32_t in_from, in_to, out_from, out_to;
    params_->GetRanges(&in_from, &in_to, &out_from, &out_to);
    const int32_t b = GetCMYKPolicy() == 2 ? 1 : 0;
    int32_t result = 0;
    for (int32_t n = 0; n < count; ++n) {
        // All inks of a colour are read before any output byte of that colour is written.
        for (int32_t i = 0; i < ns; ++i)
            sb[size_t(i)] = *sp[size_t(i)];
        // A coding error ends the run at once; colours written before it remain in the output.
        if (s->BytesToDev(sb.data(), in_from, in_to, sv.data()) != 0) {
            reuse_error("Error in encode", kSource, __LINE__);
            return -1;
        }
        const int32_t r = ConvertColour(sv.data(), dv.data(), &error, 1, b);
        // A failed conversion does not stop the loop. Its output is still written, and the last
        // non-zero code is returned at the end.
        if (r != 0)
            result = r;
        if (d->DevToBytes(dv.data(), db.data(), out_from, out_to) != 0) {
            reuse_error("Error in decode", kSource, __LINE__);
            return -1;
        }
        for (int32_t i = 0; i < nd; ++i)
            *dp[size_t(i)] = db[size_t(i)];
        // Steps are in bytes and apply to every plane alike.
        for (auto &p : sp)
            p += src_step;
        for (auto &p : dp)
            p += dst_step;
    }
    return result;
}

// Converts rows of doubles, scaling between the link's ranges and device values. src_count and
// dst_count are row lengths in doubles; they may exceed the channels used, and the extra values
// are skipped.
int32_t TProcLink::ConvertDoubles(const double *src, int32_t src_count, double *dst, int32_t dst_count, int32_t count)
{
    const TProc *s = GetSrcProc(), *d = GetDstProc();
    if (!params_ || !s || !d || count < 0 || (count > 0 && (!src || !dst)))
        return -1;
    Prepare(nullptr, nullptr);
    const bool second = params_->GetLinkMode() == 2;
    int32_t r0 = 0, r1 = 0, r2 = 0, r3 = 0;
    params_->GetRanges(&r0, &r1, &r2, &r3);
    // The first value of each range is the full end, the second the zero end. Ranges may run
    // downwards: from 0 to 255, the value 0 gives (0 - 255) / (0 - 255) = 1.
    const double s_full = r0, s_zero = r1, d_full = r2, d_zero = r3;
    // A range of one value scales nothing: refused rather than divided by zero.
    if (s_full == s_zero)
        return -1;
    // Lab rows use three values whatever ink count the process reports.
    const bool lab_in = reuse_strcmp_nocase(s->GetType(), "lab") == 0;
    const bool lab_out = reuse_strcmp_nocase(d->GetType(), "lab") == 0;
    const int32_t ns = lab_in ? 3 : s->GetNrOfInks(), nd = lab_out ? 3 : d->GetNrOfInks();
    if (ns <= 0 || nd <= 0 || src_count < ns || dst_count < nd)
        return -1;
    // Colorimetric destinations carry more values than channels (Lab with a white point).
    std::vector<double> in(size_t(ns) + 64, 0.0), out(size_t(nd) + 64, 0.0);
    const double span_in = s_full - s_zero, span_out = d_full - d_zero;
    for (int32_t i = 0; i < count; ++i) {
        const double *v = src + size_t(i) * size_t(src_count);
        // Lab uses the same fraction of the range, stretched to 0..110 for L and -127..128 for a
        // and b. With full 255 and zero 0, the value 127 gives a = 0.
        if (lab_in) {
            in[0] = (v[0] - s_zero) / span_in * 110;
            in[1] = (v[1] - s_zero) / span_in * 255 - 127;
            in[2] = (v[2] - s_zero) / span_in * 255 - 127;
        } else {
            for (int32_t k = 0; k < ns; ++k)
                in[size_t(k)] = (v[k] - s_zero) / span_in;
        }
        double error = 0;
        // Unlike ConvertPlanesByColour, the first failure ends the run and returns its code;
        // earlier rows are already written.
        if (const int32_t r = ConvertColour(in.data(), out.data(), &error, 1, second ? 1 : 0))
            return r;
        double *o = dst + size_t(i) * size_t(dst_count);
        // Exact inverse of the Lab input scaling: a = 0 becomes 127 with full 255 and zero 0.
        if (lab_out) {
            o[0] = out[0] / 110 * span_out + d_zero;
            o[1] = (out[1] + 127) / 255 * span_out + d_zero;
            o[2] = (out[2] + 127) / 255 * span_out + d_zero;
        } else {
            for (int32_t k = 0; k < nd; ++k)
                o[k] = out[size_t(k)] * span_out + d_zero;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- matching

int32_t TProcLink::Matches(TProcLinkPar *parameters, const TProcLinkGCRPar *preset, int32_t)
{
    // Takes ownership of parameters, which are deleted on every path, including a refusal. Callers
    // must not use them afterwards.
    std::unique_ptr<TProcLinkPar> owned(parameters);
    if (!owned || owned->GetStatus() != 0 || !params_)
        return 0;
    // The preset is compared by address: only the link's own object, as lent by GetParams,
    // matches. HasSameParameters compares contents instead.
    return params_->CanServe(*owned) && preset == preset_.get() ? 1 : 0;
}

int32_t TProcLink::MatchesNameAndRanges(const char *product, const char *name, int32_t in_from, int32_t in_to,
                                        int32_t out_from, int32_t out_to)
{
    return params_ && params_->MatchesNameAndRanges(product, name, in_from, in_to, out_from, out_to) ? 1 : 0;
}

// Builds the black map first, as its black mode is needed here. That may change the link's black
// mode and gamut mapping before MatchesSettings compares them.
int32_t TProcLink::MatchesMappedParams(const char *product, const TProc *source, const TProc *destination,
                                       const TIlluminant *illuminant, const TObserver *, int32_t link_mode,
                                       const TMap *inversion)
{
    if (!params_ || BuildBlackMap() != 0)
        return 0;
    // Without an inversion map, intent and black mode are not compared.
    if (inversion && (!params_->IsIntentCompatible(inversion->GetIntent()) ||
                      inversion->GetBlackMode() != black_map_->GetBlackMode()))
        return 0;
    return params_->MatchesSettings(product, source, destination, illuminant, link_mode) ? 1 : 0;
}

// A null preset never matches, even if the link holds the default one.
int32_t TProcLink::HasSameParameters(const TProcLinkPar &parameters, const TProcLinkGCRPar *preset)
{
    if (!params_ || !parameters.IsEqual(*params_))
        return 0;
    return preset && preset->Equals(preset_.get()) ? 1 : 0;
}

// A null name or product is compared as an empty string, without regard to case.
int32_t TProcLink::HasNames(const char *product, const char *name)
{
    return params_ && reuse_strcmp_nocase(product ? product : "", GetProduct()) == 0 &&
                   reuse_strcmp_nocase(name ? name : "", GetName()) == 0
               ? 1
               : 0;
}

// Processes are compared by address, so an equal but separate process does not match.
int32_t TProcLink::HasProcesses(const TProc *source, const TProc *destination)
{
    return params_ && source == GetSrcProc() && destination == GetDstProc() ? 1 : 0;
}

int32_t TProcLink::HasKey(uint32_t key) { return params_ && params_->GetKey() == key ? 1 : 0; }

// ---------------------------------------------------------------- parameter accessors

int32_t TProcLink::GetIntent() { return params_ ? params_->GetIntent() : 0; }
// Without parameters, the setters in this group store nothing and return 0; SetName and
// SetCleanColours return -1 in that case.
int32_t TProcLink::SetIntent(int32_t intent) { return params_ ? params_->SetIntent(intent) : 0; }
int32_t TProcLink::GetBlackMode() { return params_ ? params_->GetBlackMode() : 0; }
int32_t TProcLink::SetBlackMode(int32_t mode) { return params_ ? params_->SetBlackMode(mode) : 0; }
uint8_t TProcLink::GetUseB2A() { return params_ ? params_->GetUseB2A() : 0; }
int32_t TProcLink::SetUseB2A(uint8_t flag) { return params_ ? params_->SetUseB2A(flag) : 0; }
int32_t TProcLink::GetUcpl() { return params_ ? params_->GetUcpl() : 0; }
int32_t TProcLink::SetUcpl(int32_t value) { return params_ ? params_->SetUcpl(value) : 0; }
const char *TProcLink::GetRefinementName() { return params_ ? params_->GetRefinementFile() : ""; }
int32_t TProcLink::GetGamutMapping() { return params_ ? params_->GetGamutMapping() : 0; }
int32_t TProcLink::SetGamutMapping(int32_t technique) { return params_ ? params_->SetGamutMapping(technique) : 0; }
const char *TProcLink::GetGCRPresetName() { return preset_ ? preset_->GetName() : nullptr; }
int32_t TProcLink::GetLinkMode() { return params_ ? params_->GetLinkMode() : 0; }
int32_t TProcLink::SetLinkMode(int32_t mode) { return params_ ? params_->SetLinkMode(mode) : 0; }
int32_t TProcLink::IsUnified() { return params_ ? params_->IsUnified() : 0; }

// A plain link is its own only part, so just out[0] is written and the caller keeps no new
// ownership of it.
int32_t TProcLink::GetSubLinks(TProcLink **out)
{
    if (out)
        out[0] = this;
    return 0;
}

// ---------------------------------------------------------------- refusals of the base

int32_t TProcLink::Export(const char *, const char *, char *message, size_t size)
{
    // The refusal goes to the caller's buffer; Save, AddToLinkList and MakePermanent report theirs
    // through reuse_error instead.
    put_message(message, size, "Export not implemented on this level.");
    return -1;
}

int32_t TProcLink::ExportToStream(void *, char *message, size_t size)
{
    put_message(message, size, "Export not implemented on this level.");
    return -1;
}

int32_t TProcLink::Save(int32_t, void *, void *)
{
    reuse_error("Unable to save this type of device link", kSource, __LINE__);
    return -1;
}

int32_t TProcLink::AddToLinkList()
{
    reuse_error("Unable to save this type of device link", kSource, __LINE__);
    return -1;
}

int32_t TProcLink::MakePermanent(int32_t)
{
    reuse_error("Unable to make this type of device link permanent", kSource, __LINE__);
    return -1;
}

// ---------------------------------------------------------------- non-virtual operations

TCMS_ProcLinkParams *TProcLink::GetParams(TCMS_ProcLinkParams *block) const
{
    // A null block is returned as null, and without parameters the block comes back unfilled. The
    // preset pointer filled in below goes stale once SetGCRPreset or SetGCRPresetByName replaces
    // it or the link is destroyed.
    if (!block || !params_)
        return block;
    params_->GetParams(block);
    block->gcrPreset = preset_.get(); // borrowed: the link keeps it
    return block;
}

const char *TProcLink::GetName() const { return params_ ? params_->GetName() : ""; }
const char *TProcLink::GetOriginalName() const { return params_ ? params_->GetOriginalName() : ""; }
const char *TProcLink::GetProduct() const { return params_ ? params_->GetProduct() : ""; }
const char *TProcLink::GetDate() const { return params_ ? params_->GetDate() : ""; }
int32_t TProcLink::SetName(const char *name) { return params_ ? params_->SetName(name) : -1; }
// A missing process gives an empty string rather than null, so the result can go straight into
// comparisons; the next two getters do the same.
const char *TProcLink::GetSrcProcFileName() const { return GetSrcProc() ? GetSrcProc()->GetFileName() : ""; }
const char *TProcLink::GetDstProcFileName() const { return GetDstProc() ? GetDstProc()->GetFileName() : ""; }
const char *TProcLink::GetIlluminantName() const { return GetIlluminant() ? GetIlluminant()->Name() : ""; }

// Any failure, including missing parameters, is reported as 1.
int32_t TProcLink::SetIlluminantByName(const char *name)
{
    return params_ && params_->SetIlluminantByName(name) == 0 ? 0 : 1;
}

int32_t TProcLink::IsIntentCompatible(int32_t intent) const
{
    return params_ && params_->IsIntentCompatible(intent) ? 1 : 0;
}

// The mode only matters when both sides have a black channel. Otherwise every mode is accepted,
// because black cannot be kept anyway.
int32_t TProcLink::AcceptsBlackMode(int32_t mode) const
{
    const TProc *s = GetSrcProc(), *d = GetDstProc();
    if (!s || !d || s->GetBlackIndex() == -1 || d->GetBlackIndex() == -1)
        return 1;
    return params_ && mode == params_->GetBlackMode() ? 1 : 0;
}

uint8_t TProcLink::GetBPC() const { return params_ ? params_->GetBPC() : 0; }
int32_t TProcLink::SetBPC(uint8_t flag) { return params_ ? params_->SetBPC(flag) : 0; }
int32_t TProcLink::GetCMYKPolicy() const { return params_ ? params_->GetCMYKPolicy() : 0; }
int32_t TProcLink::SetCMYKPolicy(int32_t policy) { return params_ ? params_->SetCMYKPolicy(policy) : 0; }
double TProcLink::GetCMYKThreshold() const { return params_ ? params_->GetCMYKThreshold() : 0; }
int32_t TProcLink::GetMaxCoverage() const { return params_ ? params_->GetMaxCoverage() : 0; }
const char *TProcLink::GetOutputChannels() const { return params_ ? params_->GetOutputChannels() : ""; }
int32_t TProcLink::SetOutputChannels(const char *text) { return params_ ? params_->SetOutputChannels(text) : 0; }
// Points into the link's own parameters, so it must not outlive them; null without parameters.
const TCleanColorSets *TProcLink::GetCleanColours() const { return params_ ? &params_->GetCleanColours() : nullptr; }

int32_t TProcLink::SetCleanColours(const TCleanColorSets &sets)
{
    return params_ ? params_->SetCleanColours(sets) : -1;
}

// Null selects a fresh default preset. The copy is complete before the old one is dropped, so a
// failure keeps the old preset and passing the link's own preset works.
int32_t TProcLink::SetGCRPreset(const TProcLinkGCRPar *preset)
{
    std::unique_ptr<TProcLinkGCRPar> copy(preset ? preset->Clone() : new (std::nothrow) TProcLinkGCRPar);
    if (!copy)
        return -1;
    preset_ = std::move(copy);
    return 0;
}

// The preset found becomes the link's property. A missing library, factory, name or preset returns
// 1 and leaves the current one in place.
int32_t TProcLink::SetGCRPresetByName(const char *name)
{
    TLibraryRef library = GetLibrary();
    TProcLinkGCRParFac *presets = library ? library->GetGCRParFac() : nullptr;
    std::unique_ptr<TProcLinkGCRPar> found(presets && name ? presets->GetPreset("gcr", name) : nullptr);
    if (!found)
        return 1;
    preset_ = std::move(found);
    return 0;
}

bool TProcLink::UsesSmoothBlack() const { return preset_ && preset_->UsesSmoothBlack(); }
