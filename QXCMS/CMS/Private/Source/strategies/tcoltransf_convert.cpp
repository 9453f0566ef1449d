// Conversion of 8-bit ink planes through a strategy. The preparation sorts every input ink by
// the way it reaches the outputs: straight into the output channel of the same ink (kept inks,
// extra output inks), through the CMYK device link (process inks of the source), by a colour
// value per output channel (per-ink methods: custom values, smallest difference, conversion
// tables, output profile), or through the spot-ink link made from an ink process of those inks
// to the destination process (every other spot ink: its colour, gamut-mapped into the
// destination). The conversion of a batch then only runs links, tables and byte arithmetic;
// inks printed on one channel combine multiplicatively, as transmissions.
#include "tcoltransf.h"
#include "tcoltransf_conversion.h"
#include "tcoltransf_text.h"

#include "idb_ink.h"
#include "tcolorimetry.h"
#include "tcorrectionpit.h"
#include "tcurvefactory.h"
#include "tidb.h"
#include "tidb_base.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkpar.h"
#include "tprocrefinement.h"
#include "trefineddevicelink.h"
#include "tspectrum.h"

#include "reuse/reuse_error.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace {

const char kFile[] = "QXCMS/CMS/Private/Source/tcoltransf";
const char kInit[] = "ColTransf::InitConvert";
const char kMissingInks[] = "%s : Cannot load inks for conversion - missing inks in source profile? \n";

// Method names of the spot-value inks.
const char kCustomValues[] = "<Custom Values>";
const char kSmallestDeltaE[] = "<Smallest Delta E>";
const char kSolvane[] = "<Solvane>";

bool same_ink(const char *name_a, const char *book_a, const char *name_b, const char *book_b)
{
    return nocase_equal(name_a ? name_a : "", name_b ? name_b : "") &&
           nocase_equal(book_a ? book_a : "", book_b ? book_b : "");
}

bool same_ink(const TInk *a, const char *name, const char *book)
{
    return a && same_ink(a->GetName(), a->GetGroupName(), name, book);
}

// Prints plane src over plane dst with a multiplying blender: transmissions multiply, and
// where a mask byte is given (255 opaque) the source covers what lies below by that share.
// The blender normalises both sides with its output scale; a source at the input scale (an
// input plane) is normalised with the blender's input table instead when the two scales
// differ, so that its no-ink value stays no ink on any output scale.
void blend_plane(TProcLinkMulBlender &b, const uint8_t *src, int32_t src_step, bool input_scale, const uint8_t *mask,
                 uint8_t *dst, int32_t dst_step, int32_t count)
{
    const uint8_t *N = b.output_normal();
    const uint8_t *I = input_scale ? b.input_remap() : N;
    if (std::equal(I, I + 256, N)) {
        b.BlendInterleaved(nullptr, nullptr, mask, nullptr, src, src_step, dst, dst_step, count);
        return;
    }
    const uint8_t *X = b.output_expand();
    const uint8_t *const *mul = b.multiplication();
    for (int32_t s = 0; s < count; ++s) {
        uint8_t &o = dst[size_t(s) * size_t(dst_step)];
        const uint8_t t = I[src[size_t(s) * size_t(src_step)]];
        const uint8_t p = mul[N[o]][t];
        if (!mask) {
            o = X[p];
            continue;
        }
        const uint8_t m = mask[s];
        const int32_t sum = int32_t(mul[p][255 - m]) + int32_t(mul[m][t]);
        o = X[sum > 255 ? 255 : sum];
    }
}

// Link parameters of a spot-ink link: the strategy's settings for special inks, at the given
// intent and black mapping, over the given byte scales.
TCMS_ProcLinkParams spot_ink_link_params(const ColTransf &t, const TIlluminant *ill, int32_t intent, int32_t kmap,
                                         const std::string &mask, int32_t in_from, int32_t in_to, int32_t out_from,
                                         int32_t out_to)
{
    TCMS_ProcLinkParams block;
    block.illuminant = ill;
    block.inFrom = in_from;
    block.inTo = in_to;
    block.outFrom = out_from;
    block.outTo = out_to;
    block.cmatch = intent;
    block.kmap = kmap;
    block.useb2a = t.specialUseB2A;
    block.gamutMapping = t.gamutMappingSpecialInks;
    block.blackPointCompensation = 0;
    block.cmykPolicy = t.cmykPolicySpecialInks;
    block.cmykThreshold = t.toleranceSpecialInks;
    block.linkMode = t.colorMatchMode;
    block.gcrPreset = t.specialGcr.get();
    block.maxCoverage = t.maximumCoverage;
    block.outputChannels = mask.substr(0, 7);
    return block;
}

} // namespace

TProc *ColTransf::GetSpotInkProcess() const { return conversion_ ? conversion_->inkProc : nullptr; }

TProcLink *ColTransf::GetSpotLink() const
{
    return conversion_ && conversion_->spotLink ? conversion_->spotLink : heldSpotLink;
}

void ColTransf::ReleaseHeldSpotLink()
{
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    if (heldSpotLink && links)
        links->Release(heldSpotLink);
    heldSpotLink = nullptr;
}

const TProcLinkMulBlender *ColTransf::GetMainBlender() const
{
    return conversion_ ? conversion_->mainBlender.get() : nullptr;
}

const TProcLinkMulBlender *ColTransf::GetProcessMixBlender() const
{
    return conversion_ ? conversion_->processMixBlender.get() : nullptr;
}

ColTransfConversion::~ColTransfConversion()
{
    if (refinement)
        refinement->EndConvert();
    TProcLinkFac *links = library ? library->GetProcLinkFac() : nullptr;
    TProcFac *procs = library ? library->GetProcFac() : nullptr;
    if (colourMatchLink && links)
        links->Release(colourMatchLink);
    if (spotLink && links)
        links->Release(spotLink);
    if (inkProc && procs)
        procs->ReleaseProc(inkProc);
}

void ColTransf::ConversionDeleter::operator()(ColTransfConversion *c) const { delete c; }

int32_t ColTransf::GetAllocatedSamples() const { return conversion_ ? conversion_->allocatedSamples : 0; }

int32_t ColTransf::FailConvert(int line, const char *format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    message = buffer;
    if (message.compare(0, 8, "Error in") == 0)
        messageIsWarning = 0;
    reuse_error(message.c_str(), kFile, line);
    return -1;
}

int32_t ColTransf::InkLab(const TInk *ink, double lab[3]) const { return InkLab(ink, false, lab); }

int32_t ColTransf::InkLab(const TInk *ink, bool paper, double lab[3]) const
{
    if (!ink || !library_)
        return -1;
    TIlluminantFactory *f = library_->GetIlluminantFactory();
    const TIlluminant *ill = f && !illuminant.empty() ? f->GetIlluminant(illuminant.c_str()) : nullptr;
    if (!ill)
        ill = library_->GetIlluminant();
    double xyz[6], white[3];
    if (!ill || ink->GetXYZ(ill, library_->GetObserver(), xyz) != 0)
        return -1;
    const TObserver obs = library_->GetObserver() ? *library_->GetObserver() : TObserver(0);
    TColorimetry col(ill, obs, 36); // 380 to 730 nm in steps of 10 nm
    if (col.Status() != 0 || col.GetWhitePoint(white) != 0)
        return -1;
    // On its paper: the ink's own white substrate is the white of the colour space.
    if (paper && ink->GetXYZOnSubstrate(ill, library_->GetObserver(), 1, xyz) == 0 && xyz[4] > 0)
        std::copy(xyz + 3, xyz + 6, white);
    return TLabSpace(white).XYZToLab(xyz, lab) == 0 ? 0 : -1;
}

namespace {
// Starts an ink's values on the destination: every destination and extra output channel at no
// ink (1). -1 without an ink, values or destination; 1 when the ink is one of the destination's
// own (its channel is then solid, 0); else 0 with the destination's ink count in *n.
int32_t start_ink_values(ColTransf &t, TInk *ink, double *values, int32_t *n)
{
    if (!ink || !values || t.LoadDstProc() != 0 || !t.dstProc)
        return -1;
    *n = t.dstProc->GetNrOfInks();
    std::fill(values, values + *n + t.GetNumberOfExtraOutputInksWithValues(), 1.0);
    for (int32_t k = 0; k < *n; ++k)
        if (same_ink(ink, t.dstProc->GetInkName(k), t.dstProc->GetInkBook(k))) {
            values[k] = 0.0;
            return 1;
        }
    return 0;
}
} // namespace

const char *ColTransf::CalculateInkValuesByOutputProfile(TInk *ink, double *values, const char *mask)
{
    int32_t n = 0;
    const int32_t start = start_ink_values(*this, ink, values, &n);
    if (start < 0)
        return nullptr;
    // Inks the mask switches off take no ink; without a mask of the caller's, the strategy's
    // own switched-off inks are those.
    const std::string m = mask && *mask ? std::string(mask) : GetInkSwitchMask();
    auto off = [&](int32_t k) { return int32_t(m.size()) > k && m[size_t(k)] == '-'; };
    if (start > 0) {
        // A destination ink is its own value, unless it is switched off: then its colour is
        // built from the inks that are on.
        const int32_t own = int32_t(std::find(values, values + n, 0.0) - values);
        if (own >= n || !off(own))
            return "Output Profile";
        values[own] = 1.0;
    }
    double lab[3];
    if (InkLab(ink, lab) != 0)
        return nullptr;
    std::vector<double> percent(size_t(n), 0.0);
    if (dstProc->FindSmallestDeltaE(lab, 1, cmykPolicySpecialInks, percent.data(), nullptr) >= 1000000)
        return nullptr;
    for (int32_t k = 0; k < n; ++k)
        values[k] = off(k) ? 1.0 : 1.0 - percent[size_t(k)] / 100.0;
    return "Output Profile";
}

const char *ColTransf::CalculateInkValues(TInk *ink, double *values, const char *mask, int32_t stabilise)
{
    int32_t n = 0;
    if (const int32_t start = start_ink_values(*this, ink, values, &n); start != 0)
        return start > 0 ? "Best Match" : nullptr;
    std::string m = mask && *mask ? std::string(mask).substr(0, size_t(n)) : std::string();
    if (m.empty() && !multiChannelInks.empty())
        m = GetInkSwitchMask();
    double lab[3];
    if (InkLab(ink, lab) != 0)
        return nullptr;
    int32_t policy = cmykPolicySpecialInks;
    double tol = toleranceSpecialInks;
    if (GetKind() == 2 && specialBlackGen == 0 && dstProc->IsMCProcess()) {
        policy = 1;
        tol = 1.0;
    }
    if (stabilise < 0)
        stabilise = useStabilizeColorBuilds;
    std::vector<double> v(size_t(n), 1.0);
    if (stabilise) {
        int32_t stabilised = 0;
        if (dstProc->StabilizedBestMatchInks(stabilizePar.get(), lab, v.data(), &stabilised,
                                             m.empty() ? nullptr : m.c_str(), &policy, &tol, specialBlackGen) == 0) {
            std::copy(v.begin(), v.end(), values);
            return stabilised ? "Stabilized Color Build" : "Best Match";
        }
    } else if (dstProc->BestMatchInks(stabilizePar.get(), lab, v.data(), m.empty() ? nullptr : m.c_str(), &policy, &tol,
                                      specialBlackGen) == 0) {
        std::copy(v.begin(), v.end(), values);
        return "Best Match";
    }
    // No match of the process's inks: the process's own inversion of the colour, reported as
    // the method that gave the values.
    return CalculateInkValuesByOutputProfile(ink, values, m.c_str());
}

int32_t ColTransf::DoInkMap(int32_t count, TInk *const *inks, std::vector<std::unique_ptr<TInk>> *mapped)
{
    mapped->clear();
    mapped->resize(size_t(std::max(count, 0)));
    if (!HasInkMapping())
        return 0;
    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const std::string book = inks[i]->GetGroupName() ? inks[i]->GetGroupName() : "";
        const std::string ink = inks[i]->GetName() ? inks[i]->GetName() : "";
        if (book.empty() || ink.empty())
            continue;
        // The first ink mapping of the ink decides; its destination ink must be there.
        const InkId id(ink, book);
        const InkMapping *hit = nullptr;
        for (const InkMapping &m : inkMappings)
            if (m.src.Same(id)) {
                hit = &m;
                break;
            }
        if (hit) {
            TInk *found = idb ? idb->GetInk(hit->dst.book.c_str(), hit->dst.ink.c_str()) : nullptr;
            if (!found) {
                FailConvert(__LINE__, "%s :Unable to load the mapped output ink %s %s", "ColTransf::DoInkMap",
                            hit->dst.book.c_str(), hit->dst.ink.c_str());
                messageIsWarning = 0;
                return -1;
            }
            reuse_debugf("Ink Mapping : The ink '%s %s' is mapped to :'%s %s'", book.c_str(), ink.c_str(),
                         hit->dst.book.c_str(), hit->dst.ink.c_str());
            (*mapped)[size_t(i)].reset(found);
            continue;
        }
        // Ink-book mappings of the ink's book: the same name in the destination book, else the
        // rewritten full name looked up as it is.
        for (const InkBookMapping &m : inkBookMappings) {
            if (!idb || !nocase_equal(m.srcBook, book))
                continue;
            TInk *found = idb->GetInk(m.dstBook.c_str(), ink.c_str());
            if (!found) {
                char full[512];
                if (TIdb::GetFullInkName(book.c_str(), ink.c_str(), full, sizeof full) == 0)
                    found = idb->GetInk(m.dstBook.c_str(), RewriteByInkBookMapping(full, m).c_str());
            }
            if (found) {
                (*mapped)[size_t(i)].reset(found);
                break;
            }
        }
    }
    return 0;
}

int32_t ColTransf::LoadProcessRefinement(const char *name)
{
    TLibraryRef ref = GetLibrary();
    std::unique_ptr<TProcRefinement> r(ref && name && conversion_ ? new (std::nothrow) TProcRefinement(ref, name)
                                                                  : nullptr);
    if (!r || r->GetStatus() != 0)
        return -1; // the previous refinement stays
    conversion_->refinement = std::move(r);
    return 0;
}

int32_t ColTransf::InitConvert(TInk *const *inks, const double *opacities, int32_t count, int32_t in_step,
                               int32_t in_zero, int32_t in_full, int32_t out_step, int32_t out_zero, int32_t out_full,
                               int32_t interleaved, int32_t samples, int32_t progress, const char *mask,
                               const char *refinement, int64_t user, void (*callback)(int64_t, float, float),
                               int32_t load_only)
{
    // 1. Reset.
    conversion_.reset(new (std::nothrow) ColTransfConversion);
    if (!conversion_)
        return FailConvert(__LINE__, "Error in %s : strategy %s. Unable to allocate for %d samples.", kInit,
                           name.c_str(), samples);
    ColTransfConversion &c = *conversion_;
    c.library = library_;
    convertInitialised = 1;
    inputInkCount = std::max(count, 0);
    inputInterleaved = interleaved ? 1 : 0;
    inputStep = interleaved ? count : in_step;
    outputStep = out_step;
    inputZero = in_zero;
    inputFull = in_full;
    outputZero = out_zero;
    outputFull = out_full;
    // 2. Input check (and a scale that can be told apart).
    if (count < 0 || (count > 0 && !inks) || in_zero == in_full || out_zero == out_full || in_zero < 0 ||
        in_zero > 255 || in_full < 0 || in_full > 255 || out_zero < 0 || out_zero > 255 || out_full < 0 ||
        out_full > 255 || inputStep < (count > 0 ? 1 : 0) || out_step < 1)
        return FailConvert(__LINE__, "Error in %s : strategy %s. Invalid sample scale or inks", kInit, name.c_str());
    for (int32_t i = 0; i < count; ++i)
        if (!inks[i])
            return FailConvert(__LINE__, "Error in %s : strategy %s. Could not load ink nr %d", kInit, name.c_str(), i);

    // 3. Substrate.
    LoadSubstrate();
    // 6. Processes.
    if (LoadSrcProc() != 0 || LoadDstProc() != 0 || !srcProc || !dstProc)
        return -1;
    const int32_t ns = srcProc->GetNrOfInks(), nd = dstProc->GetNrOfInks();
    if (ns > ColTransfConversion::kMaxSourceInks)
        return FailConvert(__LINE__, "Error in %s : strategy %s. The source process has more than %d inks", kInit,
                           name.c_str(), ColTransfConversion::kMaxSourceInks);
    c.sourceInks = ns;
    c.processChannelInputs.assign(size_t(ns), {});

    // 8. Ink switch mask.
    const std::string switches = mask && *mask ? std::string(mask) : GetInkSwitchMask();
    cmykLinkNeeded = NeedsCMYKProcLink() ? 1 : 0;
    int32_t intent = renderingIntent;
    if (!cmykLinkNeeded && intent == 5)
        intent = 3;
    c.intent = intent;

    // 9. Pass-through flags: per input ink whether the strategy converts it at all.
    c.inkNeedsConversion.assign(size_t(count), 0);
    for (int32_t i = 0; i < count; ++i)
        c.inkNeedsConversion[size_t(i)] = InkNeedsConversion(inks[i], switches.c_str()) > 0 ? 1 : 0;

    // 11. Ink mapping.
    std::vector<std::unique_ptr<TInk>> mapped;
    if (DoInkMap(count, inks, &mapped) != 0)
        return -1;
    auto ink_at = [&](int32_t i) -> TInk * { return mapped[size_t(i)] ? mapped[size_t(i)].get() : inks[i]; };
    auto source_position = [&](const TInk *ink) {
        for (int32_t k = 0; k < ns; ++k)
            if (same_ink(ink, srcProc->GetInkName(k), srcProc->GetInkBook(k)))
                return k;
        return -1;
    };
    auto first_item = [&](const TInk *ink) { return AdvItemFind(ink->GetName(), ink->GetGroupName()); };

    // 12. Opacity and the conversion list (inks in input order; "Do not Proof" left out).
    struct Entry {
        TInk *ink;
        int32_t input;
        double opacity;
        bool process;
    };
    std::vector<Entry> list;
    for (int32_t l = 0; l < count; ++l) {
        TInk *ink = ink_at(l);
        const int32_t position = source_position(ink);
        // A switched-off process ink without a CMYK link converts like a spot ink.
        const bool switched_off = position >= 0 && !cmykLinkNeeded && int32_t(switches.size()) > position &&
                                  switches[size_t(position)] == '-';
        double opacity = 0;
        if (position < 0 && l > 0 && !same_ink(ink, "HPI-White", "designer")) {
            TInk *modified = ApplyInkModification(ink);
            if (modified == ink && !mapped[size_t(l)])
                opacity = std::max(opacities ? opacities[l] : 0.0, ink->GetOpacity());
            else if (modified)
                opacity = modified->GetOpacity();
            if (modified != ink)
                delete modified;
        }
        const int32_t item = first_item(ink);
        if (item >= 0 && AdvItemGetMethod(item) == 8)
            continue;
        list.push_back({ink, l, opacity, position >= 0 && !switched_off});
    }
    // 13. Opaque inks printed before process inks knock those out.
    for (size_t l = 1; l < list.size(); ++l) {
        if (list[l].opacity <= 0.02 || list[l].process)
            continue;
        bool process_later = false;
        for (size_t m = l + 1; m < list.size() && !process_later; ++m)
            process_later = list[m].process;
        if (!process_later)
            continue;
        ColTransfConversion::Opaque o;
        o.input = list[l].input;
        o.opacity = list[l].opacity;
        for (size_t m = 0; m < l; ++m)
            o.below.push_back(list[m].input);
        c.opaqueInkRecords.push_back(std::move(o));
        list[l].opacity = 0;
    }

    // The extra output inks that receive ink and the double strikes fix the output channels
    // after the destination inks.
    {
        std::vector<TInk *> listed;
        for (const Entry &e : list)
            listed.push_back(e.ink);
        if (CollectExtraOutputInks(listed.data(), int32_t(listed.size()), false) != 0)
            return FailConvert(__LINE__, kMissingInks, kInit);
        if (LoadDoubleStrikeInksInInput(listed.data(), int32_t(listed.size()), false) != 0)
            return -1; // the reason is in message, reported
    }

    // 16. Sort the inks.
    auto dst_channel = [&](const TInk *ink) {
        for (int32_t k = 0; k < nd; ++k)
            if (same_ink(ink, dstProc->GetInkName(k), dstProc->GetInkBook(k)))
                return k;
        return UsedExtraOutputChannel(ink->GetGroupName(), ink->GetName());
    };
    for (const Entry &e : list) {
        const int32_t item = first_item(e.ink);
        const int32_t method = item >= 0 ? AdvItemGetMethod(item) : -1;
        // 1. Extra output ink of the strategy.
        bool extra = false;
        for (size_t x = 0; x < extraOutputInks.size() && !extra; ++x)
            if (extraOutputInks[x]->ink.Same(InkId(e.ink->GetName(), e.ink->GetGroupName()))) {
                const int32_t channel = UsedExtraOutputChannel(e.ink->GetGroupName(), e.ink->GetName());
                if (channel >= 0)
                    c.extraOutputInputs.push_back({e.input, channel, e.opacity});
                extra = true;
                // An opaque extra output ink also covers the destination inks printed before
                // it: an empty entry of the spot-ink link stands for it, made an opaque white
                // there.
                if (e.opacity > 0.02 && e.input >= 0) {
                    ColTransfConversion::SpotLinkEntry w;
                    w.input = e.input;
                    w.opacity = e.opacity;
                    c.spotLinkInks.push_back(std::move(w));
                }
            }
        if (extra)
            continue;
        // 2. and 3. Kept in output.
        if (method == 6 || (e.process && item < 0 && !cmykLinkNeeded)) {
            c.keptInkInputs.push_back({e.input, dst_channel(e.ink), e.opacity});
            continue;
        }
        // 4. to 6. A colour value of its own.
        std::string value_method;
        bool by_value = false;
        if (!e.process && item >= 0) {
            switch (method) {
            case 2: {
                const AdvOptItem *a = advItems[size_t(item)].get();
                value_method = a->GetConversionTable();
                by_value = true;
                break;
            }
            case 3:
                by_value = matchInksOrSolids == 1;
                break;
            case 4:
            case 10:
            case 11:
            case 12:
            case 13:
                value_method = kCustomValues;
                by_value = true;
                break;
            case 9:
                value_method = kSmallestDeltaE;
                by_value = true;
                break;
            default:
                break;
            }
        }
        int32_t special = -1;
        if (!by_value && !e.process && IsSpecialInkBook(e.ink->GetGroupName(), &special) && special >= 0 &&
            special < 2 && UsesSpecialBookProfile(SpecialBookCode(special)) == 0) {
            const int32_t index = specialBookTableIndex[special];
            if (specialBookTableCount[special] <= 0 || index < 0 || index >= int32_t(specialBookTables[special].size()))
                return FailConvert(
                    __LINE__, "Error in %s : strategy %s. Trying to use unsupported conversion table for ink %s %s",
                    kInit, name.c_str(), e.ink->GetGroupName(), e.ink->GetName());
            value_method = specialBookTables[special][size_t(index)];
            by_value = true;
        }
        if (!by_value && !e.process && matchInksOrSolids == 1) {
            value_method = GetKind() == 2 ? kSolvane : "";
            by_value = true;
        }
        if (by_value) {
            ColTransfConversion::SpotValue v;
            v.ink.reset(new (std::nothrow) TInk(*e.ink));
            if (!v.ink)
                return FailConvert(__LINE__, kMissingInks, kInit);
            v.input = e.input;
            v.method = value_method;
            v.opacity = e.opacity;
            c.spotValueInks.push_back(std::move(v));
            continue;
        }
        // 7. Process inks feed their channel of the CMYK link; the rest the spot-ink link.
        if (cmykLinkNeeded && e.process) {
            int32_t p = -1;
            for (int32_t k = 0; k < ns && p < 0; ++k)
                if (same_ink(e.ink, srcProc->GetInkName(k), srcProc->GetInkBook(k)))
                    p = k;
            if (p >= 0) {
                if (c.processSubstituteInputs[p] < 0)
                    c.processSubstituteInputs[p] = e.input;
                else
                    c.multipleInksPerProcessChannel = true;
                c.processChannelInputs[size_t(p)].push_back(e.input);
                continue;
            }
        }
        ColTransfConversion::SpotLinkEntry s;
        s.ink.reset(new (std::nothrow) TInk(*e.ink));
        if (!s.ink)
            return FailConvert(__LINE__, kMissingInks, kInit);
        s.input = e.input;
        s.opacity = e.opacity;
        c.spotLinkInks.push_back(std::move(s));
    }
    // 18. Extra output inks are not knocked out by opaque inks.
    for (auto &o : c.opaqueInkRecords)
        for (const auto &x : c.extraOutputInputs)
            o.below.erase(std::remove(o.below.begin(), o.below.end(), x.input), o.below.end());

    // 21. Blenders: one into the outputs, one for several inputs feeding one process channel.
    // Extra output inks are blended into their channels too, so they also need the first.
    const uint8_t *const *multiply = TProcLinkMulBlender::MakeMultiplyTable();
    if (!c.keptInkInputs.empty() || !c.spotValueInks.empty() || !c.spotLinkInks.empty() || cmykLinkNeeded ||
        !c.extraOutputInputs.empty()) {
        c.mainBlender.reset(new (std::nothrow)
                                TProcLinkMulBlender(1, outputZero, outputFull, inputZero, inputFull, multiply));
        if (!c.mainBlender)
            return FailConvert(__LINE__, "Error in %s : strategy %s. Unable to allocate for %d samples.", kInit,
                               name.c_str(), samples);
    }
    if (c.multipleInksPerProcessChannel) {
        c.processMixBlender.reset(new (std::nothrow)
                                      TProcLinkMulBlender(1, inputZero, inputFull, inputZero, inputFull, multiply));
        if (!c.processMixBlender)
            return FailConvert(__LINE__, "Error in %s : strategy %s. Unable to allocate for %d samples.", kInit,
                               name.c_str(), samples);
    }

    // 22. CMYK link.
    if (cmykLinkNeeded) {
        // The link works on the sample scales of this conversion: one of other scales is given
        // back and made again.
        if (cmykLink && !linkScalesMatch()) {
            ReleaseCMYKProcLink();
            // Giving the link back forgets that the strategy needs one; this conversion does.
            cmykLinkNeeded = 1;
        }
        if (LoadCMYKProcLink(load_only == 0, switches.c_str(), progress) != 0 || !cmykLink) {
            const std::string reason = message;
            return FailConvert(__LINE__, "Error in %s : strategy %s. %s", kInit, name.c_str(),
                               reason.empty() ? "Cannot load the CMYK device link" : reason.c_str());
        }
        linkScales[0] = in_zero;
        linkScales[1] = in_full;
        linkScales[2] = out_zero;
        linkScales[3] = out_full;
    }
    // With the refinement applying to spot inks too, the refined link corrects every
    // destination output once they are combined; otherwise only the CMYK link's output.
    c.refinedOutputLink = devLinkRefinementSpotColors && cmykLinkNeeded ? refinedCmykLink : nullptr;
    // 23. Spot link.
    if (!c.spotLinkInks.empty() && BuildSpotLink(switches, intent, progress) != 0)
        return -1;
    // 24. Outputs.
    outputCount = nd + usedExtraOutputInkCount + doubleStrikeCount;
    // 25. Colour-match link of absolute colorimetric work (the strategy's own intent: the
    // spot inks' intent is relative whenever no CMYK link is needed).
    if (BuildColourMatchLink(switches, renderingIntent) != 0)
        return -1;
    // 26. Spot values.
    if (!c.spotValueInks.empty() && BuildSpotValues(switches, intent) != 0)
        return -1;
    // 27. Dot-gain tables of the input inks and tuning tables of the outputs.
    {
        std::vector<TInk *> used(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            used[size_t(i)] = ink_at(i);
        if (BuildCurveTables(used.data(), count) != 0)
            return -1;
    }
    // 28. Background separation: absolute rendering through the CMYK link keeps the source's
    // paper; the spot inks are then printed on that paper instead of bringing their own.
    if (cmykLinkNeeded && cmykLink && CMYKLinkIntent() == 5) {
        c.backgroundSeparation.assign(size_t(outputCount), uint8_t(outputZero));
        std::vector<uint8_t> none(size_t(std::max(ns, 1)), uint8_t(inputZero));
        std::vector<const uint8_t *> sp;
        std::vector<uint8_t *> dp;
        for (auto &b : none)
            sp.push_back(&b);
        for (int32_t j = 0; j < nd; ++j)
            dp.push_back(&c.backgroundSeparation[size_t(j)]);
        // The paper prints as the separations do: through the refined CMYK link when there is one.
        if (cmykLink->ConvertPlanes(sp.data(), 1, dp.data(), 1, 1) < 0 ||
            (refinedCmykLink && ConvertPlanesInPlace(refinedCmykLink, dp.data(), 1, 1, outputZero, outputFull) < 0)) {
            c.backgroundSeparation.clear();
            return FailConvert(__LINE__, "Error generating background separation");
        }
    }
    // 29. Process refinement of the outputs; one that cannot be had only warns.
    if (refinement && *refinement && !nocase_equal(refinement, "None")) {
        if (LoadProcessRefinement(refinement) != 0 ||
            c.refinement->PrepareConvert(outputZero, outputFull, samples) < 0) {
            c.refinement.reset();
            message = "Profile refinement ignored - failed to load the refinement file.";
            messageIsWarning = 1;
            reuse_warning(6, message.c_str());
        }
    }
    // 30. Progress callback.
    if (user)
        progressUserData = user;
    if (callback)
        progressCallback = callback;
    // 31. Samples.
    if (samples >= 1) {
        if (AllocConvertBuffers(samples) != 0)
            return FailConvert(__LINE__, "Error in %s : strategy %s. Unable to allocate for %d samples.", kInit,
                               name.c_str(), samples);
        c.samplesAllocated = true;
    }
    return 0;
}

int32_t ColTransf::BuildSpotLink(const std::string &mask, int32_t intent, int32_t progress)
{
    ColTransfConversion &c = *conversion_;
    TProcFac *procs = library_ ? library_->GetProcFac() : nullptr;
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    if (!procs || !links)
        return FailConvert(__LINE__, "Error creating source profile for spot color conversion");
    // Empty entries become opaque whites: the colour of no ink in every channel of the
    // destination process (its paper), or for an entry inside a group of as many entries as
    // the source has inks, the colour of the group's first ink in its own process with that
    // ink's device values. The colour is taken through the process here, so the white is an
    // ink of its own (XYZ, fully opaque) and the process need not be stored for it.
    TIlluminantFactory *illuminants = library_->GetIlluminantFactory();
    const TIlluminant *white_light =
        illuminants && !illuminant.empty() ? illuminants->GetIlluminant(illuminant.c_str()) : nullptr;
    const int32_t group = std::max(srcProc->GetNrOfInks(), 1);
    for (size_t l = 0; l < c.spotLinkInks.size(); ++l) {
        if (c.spotLinkInks[l].ink)
            continue;
        std::vector<double> values(36, 1.0);
        TProc *process = nullptr;
        if (l % size_t(group) != 0) {
            const TInk *first_of_group = c.spotLinkInks[l - l % size_t(group)].ink.get();
            TInkColor colour;
            if (first_of_group && first_of_group->GetColourOnWhite(&colour) == 0 && !colour.process.empty() &&
                !colour.values.empty() && colour.values.size() <= values.size())
                process = procs->GetProc(colour.process.c_str());
            if (process && process->GetNrOfInks() == int32_t(colour.values.size())) {
                std::copy(colour.values.begin(), colour.values.end(), values.begin());
            } else if (process) {
                procs->ReleaseProc(process);
                process = nullptr;
            }
        }
        double xyz[3] = {};
        const int32_t got =
            (process ? process : dstProc)->DevToXYZ(values.data(), xyz, 0, white_light, nullptr, nullptr, 0);
        if (process)
            procs->ReleaseProc(process);
        TInk *white = got == 0 && std::isfinite(xyz[0] + xyz[1] + xyz[2])
                          ? procs->NewInkFromValues("xyz", xyz, 0, "Opaque white", nullptr)
                          : nullptr;
        if (!white || !white->GetInkRep()) {
            delete white;
            return FailConvert(__LINE__, kMissingInks, kInit);
        }
        white->GetInkRep()->SetOpacity(1.0);
        c.spotLinkInks[l].ink.reset(white);
    }
    // The black position: the last spot ink that is the black ink of the source.
    int32_t black = -1;
    const int32_t k = srcProc->GetBlackIndex();
    if (k >= 0)
        for (size_t l = 0; l < c.spotLinkInks.size(); ++l)
            if (same_ink(c.spotLinkInks[l].ink.get(), srcProc->GetInkName(k), srcProc->GetInkBook(k)))
                black = int32_t(l);
    // Inks of books kept in an "sc" position file (and none of the "cb" kind) were measured
    // on the paper of their own book: they print on the source's paper instead. The books are
    // noted first and the inks moved after their modifications, which are keyed by the ink's
    // own book: moved first, an ink would lose its modification.
    std::vector<bool> on_own_paper(c.spotLinkInks.size(), false);
    for (size_t l = 0; l < c.spotLinkInks.size(); ++l) {
        const TInk *ink = c.spotLinkInks[l].ink.get();
        const char *book = ink ? ink->GetGroupName() : nullptr;
        on_own_paper[l] = book && *book && TIdb::GetBookPositionKind(library_, book) == kBookLayoutSc;
    }
    // Modified inks replace their entries.
    for (auto &e : c.spotLinkInks) {
        TInk *modified = ApplyInkModification(e.ink.get());
        if (modified && modified != e.ink.get())
            e.ink.reset(modified);
    }
    for (size_t l = 0; l < c.spotLinkInks.size(); ++l)
        if (on_own_paper[l])
            if (TInk *adapted = AdaptInkToSourcePaper(c.spotLinkInks[l].ink.get()))
                c.spotLinkInks[l].ink.reset(adapted);
    std::vector<TInk *> inks;
    for (auto &e : c.spotLinkInks)
        inks.push_back(e.ink.get());
    TIlluminantFactory *f = library_->GetIlluminantFactory();
    const TIlluminant *ill = f && !illuminant.empty() ? f->GetIlluminant(illuminant.c_str()) : nullptr;
    const uint8_t old = procs->SetInkModelOnly(1);
    char made[256] = {};
    // A name of up to 127 characters; the pass-through flag 1, as every ink process takes it.
    c.inkProc = procs->GetInkProc(inks.data(), int32_t(inks.size()), black, srcProc->GetName(), made, 127, ill, nullptr,
                                  1, nullptr, overprintModel, 0);
    if (!c.inkProc) {
        procs->SetInkModelOnly(old);
        return FailConvert(__LINE__, "Error creating source profile for spot color conversion");
    }
    TCMS_ProcLinkParams block =
        spot_ink_link_params(*this, ill, intent, 1, mask, inputZero, inputFull, outputZero, outputFull);
    c.spotLink = links->MakeProcLink(cmykProductName.c_str(), c.inkProc, dstProc, &block);
    procs->SetInkModelOnly(old);
    // A spot link held from the last conversion has served (an equal one is handed out again
    // without being calculated anew).
    ReleaseHeldSpotLink();
    if (!c.spotLink)
        return FailConvert(__LINE__, "Error creating device linkfor spot color conversion");
    c.spotLink->SetProgress(reinterpret_cast<void *>(static_cast<intptr_t>(progress)), nullptr);
    if (c.spotLink->Prepare(nullptr, nullptr) < 0) {
        links->Release(c.spotLink);
        c.spotLink = nullptr;
        return FailConvert(__LINE__, "%s : Acceleration of partproclink %d goes wrong\n", kInit, 0);
    }
    const int32_t n = std::max(c.spotLink->GetNrOfSubLinks(), 1);
    c.partLinks.assign(size_t(n), nullptr);
    if (n == 1)
        c.partLinks[0] = c.spotLink;
    else
        c.spotLink->GetSubLinks(c.partLinks.data());
    const int32_t nd = dstProc->GetNrOfInks();
    int32_t taken = 0;
    for (int32_t m = 0; m < n; ++m) {
        TProcLink *part = c.partLinks[size_t(m)];
        if (!part)
            return FailConvert(__LINE__, "%s : Acceleration of partproclink %d goes wrong\n", kInit, m);
        part->SetIntent(intent);
        if (part->BuildAccelerators() < 0) {
            links->Release(c.spotLink);
            c.spotLink = nullptr;
            c.partLinks.clear();
            return FailConvert(__LINE__, "%s : Acceleration of partproclink %d goes wrong\n", kInit, m);
        }
        TProc *ps = part->GetSrcProc();
        int32_t inks_of_part = n == 1 ? int32_t(c.spotLinkInks.size()) : ps ? ps->GetNrOfInks() : 0;
        inks_of_part = std::clamp(inks_of_part, 0, int32_t(c.spotLinkInks.size()) - taken);
        taken += inks_of_part;
        c.partInks.push_back(inks_of_part);
        // The output of "no ink" through the part: the white of its inks' paper.
        std::vector<uint8_t> white_in(size_t(std::max({inks_of_part, 1, ps ? ps->GetNrOfInks() : 0})),
                                      uint8_t(inputZero));
        std::vector<uint8_t> white_out(static_cast<size_t>(nd), 0);
        std::vector<const uint8_t *> sp;
        std::vector<uint8_t *> dp;
        for (auto &b : white_in)
            sp.push_back(&b);
        for (auto &b : white_out)
            dp.push_back(&b);
        if (part->ConvertPlanes(sp.data(), 1, dp.data(), 1, 1) < 0)
            return FailConvert(__LINE__, "Error converting white through partproclink");
        std::vector<double> w(static_cast<size_t>(nd)), f(static_cast<size_t>(nd), 1.0);
        for (int32_t j = 0; j < nd; ++j) {
            w[size_t(j)] = white_out[size_t(j)];
            // A white at full ink (or at 0 on a backwards scale) cannot be divided out.
            if (outputZero < outputFull && w[size_t(j)] < outputFull)
                f[size_t(j)] = 1.0 / (1.0 - w[size_t(j)] / outputFull);
            else if (outputZero >= outputFull && w[size_t(j)] > 0)
                f[size_t(j)] = outputZero / w[size_t(j)];
        }
        c.partWhite.push_back(std::move(w));
        c.partWhiteFactor.push_back(std::move(f));
    }
    return 0;
}

int32_t ColTransf::SmallestDeltaEStart(TInk *ink, const std::string &mask, int32_t intent, std::vector<double> *start)
{
    TProcFac *procs = library_ ? library_->GetProcFac() : nullptr;
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    if (!procs || !links || !ink)
        return FailConvert(__LINE__, "Error creating source profile for smallest dE algorithm");
    TIlluminantFactory *f = library_->GetIlluminantFactory();
    const TIlluminant *ill = f && !illuminant.empty() ? f->GetIlluminant(illuminant.c_str()) : nullptr;
    TInk *inks[1] = {ink};
    const uint8_t old = procs->SetInkModelOnly(1);
    char made[256] = {};
    TProc *proc = procs->GetInkProc(inks, 1, -1, srcProc ? srcProc->GetName() : nullptr, made, 127, ill, nullptr, 1,
                                    nullptr, 0, 0);
    if (!proc) {
        procs->SetInkModelOnly(old);
        return FailConvert(__LINE__, "Error creating source profile for smallest dE algorithm");
    }
    // Full ink at 255 in, one byte per destination ink out, 0 no ink to 255 full ink.
    TCMS_ProcLinkParams block = spot_ink_link_params(*this, ill, intent, specialBlackGen, mask, 0, 255, 0, 255);
    // A link of its own: it is removed afterwards, and an equal link someone else holds must
    // not go with it.
    block.reuse = 0;
    TProcLink *link = links->MakeProcLink(cmykProductName.c_str(), proc, dstProc, &block);
    procs->SetInkModelOnly(old);
    if (!link) {
        procs->ReleaseProc(proc);
        return FailConvert(__LINE__, "Error creating device link for smallest dE algorithm");
    }
    // The temporary link leaves the factory's list and the link files; when it cannot be
    // removed (it was never listed) the reference is simply given back.
    auto drop = [&]() {
        const std::string product = link->GetProduct() ? link->GetProduct() : "";
        const std::string link_name = link->GetName() ? link->GetName() : "";
        links->AddReference(link); // kept until the removal is over
        links->RemoveLink(product.c_str(), link_name.c_str());
        links->Release(link);
        if (links->GetReferenceCount(link) > 0)
            links->Release(link);
        procs->ReleaseProc(proc);
    };
    const int32_t nd = dstProc->GetNrOfInks();
    const uint8_t full = 255;
    const uint8_t *sp[1] = {&full};
    std::vector<uint8_t> out(size_t(std::max(nd, 1)), 0);
    std::vector<uint8_t *> dp;
    for (auto &b : out)
        dp.push_back(&b);
    link->SetIntent(intent);
    if (link->Prepare(nullptr, nullptr) < 0 || link->BuildAccelerators() < 0 ||
        link->ConvertPlanes(sp, 1, dp.data(), 1, 1) < 0) {
        drop();
        return FailConvert(__LINE__, "Error creating baseline for smallest dE algorithm");
    }
    start->assign(size_t(nd), 0.0);
    for (int32_t m = 0; m < nd; ++m)
        (*start)[size_t(m)] = out[size_t(m)] * 100.0 / 255.0;
    drop();
    return 0;
}

int32_t ColTransf::BuildSpotValues(const std::string &mask, int32_t /*intent*/)
{
    ColTransfConversion &c = *conversion_;
    const int32_t nd = dstProc->GetNrOfInks();
    const int32_t columns = GetNumberOfExtraOutputInksWithValues();
    for (auto &v : c.spotValueInks) {
        TInk *ink = v.ink.get();
        v.spotValues.assign(size_t(outputCount), 0.0);
        std::vector<double> buffer(size_t(std::max(nd + columns, kColTransfMaxValues)) + 1, 1.0);
        if (v.method == kCustomValues) {
            std::fill(buffer.begin(), buffer.end(), 0.0);
            AdvItemGetValues(ink->GetGroupName(), ink->GetName(), buffer.data());
            for (int32_t m = 0; m < nd; ++m) {
                const double value = buffer[size_t(m)];
                const int32_t strike = size_t(m) < doubleStrikeChannel.size() ? doubleStrikeChannel[size_t(m)] : -1;
                v.spotValues[size_t(m)] = std::clamp(value, 0.0, 100.0);
                // The part above 100 percent goes to the ink's second strike, which can carry
                // at most one more full coverage.
                if (value > 100.0 && strike >= 0 && strike < outputCount)
                    v.spotValues[size_t(strike)] = std::min(value - 100.0, 100.0);
            }
            for (const auto &e : extraOutputInks) {
                const int32_t col = e->customValuesIndex;
                const int32_t channel = UsedExtraOutputChannel(e->GetBookName(true), e->GetInkName(true));
                if (col >= 0 && col < columns && channel >= 0 && channel < outputCount)
                    v.spotValues[size_t(channel)] = std::clamp(buffer[size_t(nd + col)], 0.0, 100.0);
            }
            v.spotValueNoInk = 0;
            v.spotValueFullInk = 100;
        } else if (v.method == kSmallestDeltaE) {
            const int32_t search_intent = cmykLinkNeeded ? 3 : renderingIntent;
            const int32_t paper =
                cmykLinkNeeded ? (matchInksOrSolids != 1) : (renderingIntent != 5 && matchInksOrSolids != 1);
            // The search starts from the output-profile values when inks are matched as solids,
            // else from where the ink's own colour lands through the destination.
            std::vector<double> start(size_t(nd), 0.0);
            if (matchInksOrSolids == 1) {
                if (CalculateInkValuesByOutputProfile(ink, buffer.data(), mask.c_str()))
                    for (int32_t m = 0; m < nd; ++m)
                        start[size_t(m)] = 100.0 - 100.0 * buffer[size_t(m)];
            } else if (SmallestDeltaEStart(ink, mask, search_intent, &start) != 0) {
                return -1;
            }
            double lab[3];
            if (InkLab(ink, paper != 0, lab) != 0)
                return FailConvert(__LINE__, "Error creating baseline for smallest dE algorithm");
            std::vector<double> percent(size_t(nd), 0.0);
            double d = dstProc->FindSmallestDeltaE(lab, paper, cmykPolicySpecialInks == 1 ? 2 : cmykPolicySpecialInks,
                                                   percent.data(), start.data());
            if (cmykPolicySpecialInks == 1 && d > toleranceSpecialInks)
                d = dstProc->FindSmallestDeltaE(lab, paper, 0, percent.data(), start.data());
            if (d >= 1000000)
                return FailConvert(__LINE__, "Error creating baseline for smallest dE algorithm");
            for (int32_t m = 0; m < nd; ++m)
                v.spotValues[size_t(m)] = std::clamp(percent[size_t(m)], 0.0, 100.0);
            v.spotValueNoInk = 0;
            v.spotValueFullInk = 100;
        } else {
            // Device values, 1 no ink to 0 full ink.
            std::fill(v.spotValues.begin(), v.spotValues.end(), 1.0);
            v.spotValueNoInk = 1;
            v.spotValueFullInk = 0;
            int32_t given = nd;
            const char *got = nullptr;
            if (v.method == kSolvane || (v.method.empty() && GetKind() == 3)) {
                got = CalculateInkValues(ink, buffer.data(), mask.c_str(), 0);
            } else if (v.method.empty()) {
                got = CalculateInkValuesByOutputProfile(ink, buffer.data(), mask.c_str());
            } else {
                // A conversion table: the ink's device values in the process of that name, at
                // the relative colorimetric intent.
                std::vector<double> device(size_t(std::max(nd, kColTransfMaxValues)), 1.0);
                int32_t inks = 0;
                if (TInk_GetValue(ink, v.method.c_str(), device.data(), &inks, 3, nullptr, 0, 0, 0, 0, nullptr, 0) ==
                        0 &&
                    inks > 0 && inks <= int32_t(device.size())) {
                    given = std::min(inks, nd);
                    std::copy(device.begin(), device.begin() + given, buffer.begin());
                    got = "table";
                }
                if (!got)
                    return FailConvert(__LINE__, "Error loading conversion table profile");
            }
            if (!got)
                return FailConvert(__LINE__, "Error in %s : strategy %s. No colour values for ink %s %s", kInit,
                                   name.c_str(), ink->GetGroupName(), ink->GetName());
            if (mask.empty() || given >= nd) {
                for (int32_t m = 0; m < std::min(given, nd); ++m)
                    v.spotValues[size_t(m)] = std::clamp(buffer[size_t(m)], 0.0, 1.0);
            } else {
                // Fewer values than destination inks go to the channels the mask switches on.
                int32_t next = 0;
                for (int32_t m = 0; m < nd && next < given; ++m)
                    if (!(int32_t(mask.size()) > m && mask[size_t(m)] == '-'))
                        v.spotValues[size_t(m)] = std::clamp(buffer[size_t(next++)], 0.0, 1.0);
            }
        }
    }
    return 0;
}

bool ColTransf::SampleCurve(const TCorrectionPit *pit, int32_t n, std::vector<double> *out)
{
    // The curve the technique read from its file (a technique whose file could not be read
    // has none), sampled at n + 1 equidistant tone values.
    const dgcif_record *curve = pit && pit->Status() == 0 ? pit->GetDgc() : nullptr;
    if (!curve || n < 1)
        return false;
    out->assign(size_t(n) + 1, 0.0);
    for (int32_t k = 0; k <= n; ++k)
        if (dgcif_value(curve, 100.0 * k / n, &(*out)[size_t(k)]) != 0)
            return false;
    for (double &v : *out)
        v = std::clamp(v, 0.0, 100.0);
    return true;
}

int32_t ColTransf::BuildCurveTables(TInk *const *inks, int32_t count)
{
    ColTransfConversion &c = *conversion_;
    // One table of a curve on a scale: index = code, value = code after the curve.
    auto table_of = [](const std::vector<double> &curve, int32_t zero, int32_t full) {
        std::vector<uint8_t> t(256);
        for (int32_t v = 0; v < 256; ++v)
            t[size_t(v)] = uint8_t(v);
        if (zero == 0) {
            for (int32_t m = 0; m <= full; ++m)
                t[size_t(m)] = uint8_t(std::clamp(int32_t(full * curve[size_t(m)] / 100.0), 0, 255));
        } else {
            for (int32_t m = 0; m <= zero; ++m)
                t[size_t(m)] = uint8_t(std::clamp(int32_t(zero - zero * curve[size_t(zero - m)] / 100.0), 0, 255));
        }
        return t;
    };
    bool any_dgc = !generalDgc.empty();
    for (const DgcEntry &d : dgcs)
        any_dgc = any_dgc || !d.curve.empty();
    // Ink-based dot gain: a measured ink through the spot link gets the table that makes the
    // link reproduce its measured tints.
    if (useOptimizedDgcs && c.spotLink) {
        for (int32_t i = 0; i < count; ++i) {
            const ColTransfConversion::SpotLinkEntry *entry = nullptr;
            for (const auto &e : c.spotLinkInks)
                if (!entry && e.input == i)
                    entry = &e;
            if (!entry || !entry->ink || !entry->ink->IsRealInk())
                continue;
            std::vector<uint8_t> table = BuildTintTable(entry->ink.get(), c.spotLink);
            if (table.empty())
                return FailConvert(__LINE__, "Error in %s : strategy %s. Dgc could not be generated for %s %s", kInit,
                                   name.c_str(), entry->ink->GetGroupName() ? entry->ink->GetGroupName() : "",
                                   entry->ink->GetName() ? entry->ink->GetName() : "");
            if (c.inputInkTables.empty())
                c.inputInkTables.assign(size_t(count), {});
            c.inputInkTables[size_t(i)] = std::move(table);
        }
    }
    if (any_dgc) {
        if (c.inputInkTables.empty())
            c.inputInkTables.assign(size_t(count), {});
        const int32_t n = inputZero != 0 ? inputZero : inputFull;
        std::vector<double> general;
        std::unique_ptr<TCorrectionPit> generalDgcPit;
        if (!generalDgc.empty())
            generalDgcPit.reset(new (std::nothrow) TCorrectionPit(library_, generalDgc.c_str()));
        if (!generalDgc.empty() && !SampleCurve(generalDgcPit.get(), n, &general))
            return FailConvert(__LINE__, "Error in %s : strategy %s. Dgc file %s could not be loaded", kInit,
                               name.c_str(), generalDgc.c_str());
        for (int32_t i = 0; i < count; ++i) {
            const InkId id(inks[i]->GetName() ? inks[i]->GetName() : "",
                           inks[i]->GetGroupName() ? inks[i]->GetGroupName() : "");
            const DgcEntry *entry = nullptr;
            for (const DgcEntry &d : dgcs)
                if (!entry && d.ink.Same(id))
                    entry = &d;
            std::vector<double> curve;
            if (entry) {
                if (entry->curve.empty())
                    continue;
                if (!SampleCurve(entry->pit.get(), n, &curve))
                    return FailConvert(__LINE__, "Error in %s : strategy %s. Dgc file could not be loaded for %s %s",
                                       kInit, name.c_str(), id.book.c_str(), id.ink.c_str());
            } else if (!general.empty()) {
                curve = general;
            } else {
                continue;
            }
            std::vector<uint8_t> table = table_of(curve, inputZero, inputFull);
            // After an ink-based table the curve applies to what that table gives.
            std::vector<uint8_t> &tint = c.inputInkTables[size_t(i)];
            if (!tint.empty())
                for (size_t m = 0; m < tint.size(); ++m)
                    tint[m] = table[tint[m]];
            else
                tint = std::move(table);
        }
    }
    if (!tuningCurves.empty()) {
        std::vector<std::string> books, names;
        GetNamesOfOutputInk(&books, &names);
        c.tuningTables.assign(size_t(outputCount), {});
        const int32_t n = outputZero != 0 ? outputZero : outputFull;
        for (int32_t j = 0; j < outputCount && j < int32_t(names.size()); ++j) {
            const InkId id(names[size_t(j)], books[size_t(j)]);
            const DgcEntry *entry = nullptr;
            for (const DgcEntry &d : tuningCurves)
                if (!entry && d.ink.Same(id))
                    entry = &d;
            if (!entry || entry->curve.empty())
                continue; // identity
            std::vector<double> curve;
            if (!SampleCurve(entry->pit.get(), n, &curve))
                return FailConvert(__LINE__, "Error in %s : strategy %s. Tuning Curve could not be loaded for %s %s",
                                   kInit, name.c_str(), id.book.c_str(), id.ink.c_str());
            // A table that cannot be had fails the preparation (the two ends of the scale
            // are told apart, as the tables are made differently).
            try {
                c.tuningTables[size_t(j)] = table_of(curve, outputZero, outputFull);
            } catch (const std::bad_alloc &) {
                return FailConvert(__LINE__, "%s",
                                   outputZero == 0 ? "memory allocation failed (1) for tuing curve"
                                                   : "memory allocation failed (2) for tuing curve");
            }
        }
    }
    return 0;
}

int32_t ColTransf::AllocConvertBuffers(int32_t samples)
{
    ColTransfConversion &c = *conversion_;
    FreeConvertBuffers();
    if (samples < 1)
        return -1;
    const size_t n = size_t(samples);
    const size_t step = size_t(std::max(inputStep, 1));
    const int32_t nd = dstProc ? dstProc->GetNrOfInks() : 0;
    try {
        c.noInk.assign(n * step, uint8_t(inputZero));
        if (!c.opaqueInkRecords.empty())
            c.knockout.assign(n * size_t(inputInkCount), uint8_t(inputZero));
        if (!c.inputInkTables.empty())
            c.dotGain.assign(n * size_t(inputInkCount), uint8_t(inputZero));
        if (cmykLinkNeeded) {
            c.cmykOut.assign(n * size_t(nd), uint8_t(outputZero));
            if (c.multipleInksPerProcessChannel)
                c.mix.assign(n * step * size_t(c.sourceInks), uint8_t(inputZero));
        }
        if (!c.spotLinkInks.empty())
            c.partOut.assign(n * size_t(nd), uint8_t(outputZero));
        if (!c.spotValueInks.empty())
            c.spotPlanes.assign(n * size_t(outputCount), uint8_t(outputZero));
    } catch (const std::bad_alloc &) {
        FreeConvertBuffers();
        return -1;
    }
    c.allocatedSamples = samples;
    return 0;
}

int32_t ColTransf::FreeConvertBuffers()
{
    if (!conversion_)
        return 0;
    ColTransfConversion &c = *conversion_;
    for (auto *v : {&c.noInk, &c.knockout, &c.mix, &c.cmykOut, &c.partOut, &c.spotPlanes, &c.dotGain}) {
        v->clear();
        v->shrink_to_fit();
    }
    c.allocatedSamples = 0;
    c.samplesAllocated = false;
    return 0;
}

int32_t ColTransf::Convert(const uint8_t *const *in, uint8_t *const *out, int32_t count)
{
    const char kOp[] = "ColTransf::Convert";
    const auto start = std::chrono::steady_clock::now();
    if (!convertInitialised || !conversion_ || !in || !out) {
        message = "Error in ColTransf::Convert : strategy " + name + ". The conversion is not prepared";
        messageIsWarning = 0;
        return -1;
    }
    ColTransfConversion &c = *conversion_;
    if (c.samplesAllocated) {
        count = c.allocatedSamples;
    } else {
        if (count < 1) {
            reuse_error("Number Of Samples to convert = 0", kFile, __LINE__);
            return -1;
        }
        if (count > c.allocatedSamples && AllocConvertBuffers(count) != 0) {
            FailConvert(__LINE__, "Error in %s : strategy %s. Unable to allocate for %d samples.", kOp, name.c_str(),
                        count);
            return -1;
        }
    }
    const size_t n = size_t(count);
    const int32_t nd = dstProc ? dstProc->GetNrOfInks() : 0;
    const int32_t Z = outputZero, L = outputFull;
    const int32_t ostep = outputStep;
    for (int32_t i = 0; i < inputInkCount; ++i)
        if (!in[i])
            return -1;
    for (int32_t j = 0; j < outputCount; ++j)
        if (!out[j])
            return -1;

    // The input planes, through their dot-gain tables, or their knocked-out copies.
    std::vector<const uint8_t *> planes(in, in + inputInkCount);
    int32_t step = std::max(inputStep, 1);
    if (!c.inputInkTables.empty()) {
        for (int32_t i = 0; i < inputInkCount; ++i) {
            uint8_t *g = c.dotGain.data() + size_t(i) * n;
            const auto &t = c.inputInkTables[size_t(i)];
            for (size_t s = 0; s < n; ++s)
                g[s] = t.empty() ? in[i][s * size_t(step)] : t[in[i][s * size_t(step)]];
            planes[size_t(i)] = g;
        }
        step = 1;
    }
    if (!c.opaqueInkRecords.empty()) {
        for (int32_t i = 0; i < inputInkCount; ++i) {
            uint8_t *k = c.knockout.data() + size_t(i) * n;
            for (size_t s = 0; s < n; ++s)
                k[s] = planes[size_t(i)][s * size_t(step)];
        }
        const double range = double(inputFull - inputZero);
        for (const auto &o : c.opaqueInkRecords) {
            const uint8_t *u = c.knockout.data() + size_t(o.input) * n;
            for (int32_t b : o.below) {
                if (b < 0 || b == o.input)
                    continue;
                uint8_t *p = c.knockout.data() + size_t(b) * n;
                for (size_t s = 0; s < n; ++s) {
                    // The share of the ink below that the opaque ink leaves visible.
                    const double cover = std::clamp((double(u[s]) - inputZero) / range, 0.0, 1.0) * o.opacity;
                    p[s] = uint8_t(std::lround((double(p[s]) - inputZero) * (1.0 - cover) + inputZero));
                }
            }
        }
        for (int32_t i = 0; i < inputInkCount; ++i)
            planes[size_t(i)] = c.knockout.data() + size_t(i) * n;
        step = 1;
    }
    // Every output starts at no ink.
    for (int32_t j = 0; j < outputCount; ++j)
        for (size_t s = 0; s < n; ++s)
            out[j][s * size_t(ostep)] = uint8_t(Z);
    c.written.assign(size_t(outputCount), 0);
    if (!c.mainBlender && (cmykLinkNeeded || !c.keptInkInputs.empty() || !c.partLinks.empty() ||
                           !c.spotValueInks.empty() || !c.extraOutputInputs.empty()))
        return -1;
    // An input plane or a plane at the output scale printed into output channel j.
    auto put = [&](int32_t j, const uint8_t *src, int32_t src_step, bool input_scale, const uint8_t *mask) {
        if (j < 0 || j >= outputCount)
            return;
        blend_plane(*c.mainBlender, src, src_step, input_scale, mask, out[j], ostep, count);
        c.written[size_t(j)] = 1;
    };

    // Process inks through the CMYK link; several inputs of one process channel are printed
    // into one mix plane first.
    std::vector<uint8_t *> cmyk_planes;
    if (cmykLinkNeeded && cmykLink) {
        std::vector<const uint8_t *> src(size_t(c.sourceInks));
        for (int32_t k = 0; k < c.sourceInks; ++k) {
            if (c.multipleInksPerProcessChannel) {
                if (!c.processMixBlender)
                    return -1;
                uint8_t *mix = c.mix.data() + size_t(k) * n * size_t(step);
                for (size_t s = 0; s < n; ++s)
                    mix[s * size_t(step)] = uint8_t(inputZero);
                for (int32_t i : c.processChannelInputs[size_t(k)])
                    if (i >= 0)
                        c.processMixBlender->BlendInterleaved(nullptr, nullptr, nullptr, nullptr, planes[size_t(i)],
                                                              step, mix, step, count);
                src[size_t(k)] = mix;
            } else {
                src[size_t(k)] =
                    c.processSubstituteInputs[k] >= 0 ? planes[size_t(c.processSubstituteInputs[k])] : c.noInk.data();
            }
        }
        cmyk_planes.resize(static_cast<size_t>(nd));
        for (int32_t j = 0; j < nd; ++j) {
            cmyk_planes[size_t(j)] = c.cmykOut.data() + size_t(j) * n;
            std::fill(cmyk_planes[size_t(j)], cmyk_planes[size_t(j)] + n, uint8_t(Z));
        }
        if (cmykLink->ConvertPlanes(src.data(), step, cmyk_planes.data(), 1, count) < 0)
            return -1;
        if (refinedCmykLink && !devLinkRefinementSpotColors &&
            ConvertPlanesInPlace(refinedCmykLink, cmyk_planes.data(), 1, count, Z, L) < 0)
            return -1;
    }
    // Kept inks into the channel of the same ink, then the CMYK link's output.
    for (const auto &k : c.keptInkInputs)
        if (k.input >= 0)
            put(k.channel, planes[size_t(k.input)], step, true, nullptr);
    for (int32_t j = 0; j < int32_t(cmyk_planes.size()); ++j)
        put(j, cmyk_planes[size_t(j)], 1, false, nullptr);

    // Spot inks through the parts of the spot-ink link.
    size_t first = 0;
    for (size_t m = 0; m < c.partLinks.size(); ++m) {
        TProcLink *part = c.partLinks[m];
        const int32_t inks = c.partInks[m];
        if (!part)
            return -1;
        // As many planes as the part's source has inks; those without an input hold no ink.
        TProc *part_source = part->GetSrcProc();
        const int32_t planes_of_part = std::max({inks, 1, part_source ? part_source->GetNrOfInks() : 0});
        std::vector<const uint8_t *> src(size_t(planes_of_part), c.noInk.data());
        std::vector<std::pair<const uint8_t *, double>> opaque;
        for (int32_t e = 0; e < inks; ++e) {
            const auto &entry = c.spotLinkInks[first + size_t(e)];
            src[size_t(e)] = entry.input >= 0 ? planes[size_t(entry.input)] : c.noInk.data();
            if (entry.input >= 0 && entry.opacity > 0.02)
                opaque.push_back({src[size_t(e)], std::min(entry.opacity, 1.0)});
        }
        first += size_t(inks);
        // Opaque inks of the part hide what is already in the outputs by their combined
        // opacity: 1 - product of (1 - opacity x coverage).
        const bool something = std::any_of(c.written.begin(), c.written.end(), [](uint8_t w) { return w != 0; });
        std::vector<double> hide;
        if (!opaque.empty() && something) {
            hide.assign(n, 1.0);
            for (const auto &[plane, o] : opaque)
                for (size_t s = 0; s < n; ++s)
                    hide[s] *= 1.0 - o * std::clamp((double(plane[s * size_t(step)]) - inputZero) /
                                                        double(inputFull - inputZero),
                                                    0.0, 1.0);
            for (double &h : hide)
                h = 1.0 - h;
        }
        std::vector<uint8_t *> dst(static_cast<size_t>(nd));
        for (int32_t j = 0; j < nd; ++j)
            dst[size_t(j)] = c.partOut.data() + size_t(j) * n;
        if (part->ConvertPlanes(src.data(), step, dst.data(), 1, count) < 0)
            return -1;
        // "No ink" through a part gives the paper of its inks. Relative rendering maps that
        // paper onto the destination's: no ink must stay no ink. Absolute rendering keeps it to
        // simulate the paper, once: over output that already holds the paper it is removed.
        const bool keep_paper =
            c.intent == 5 && std::none_of(c.written.begin(), c.written.end(), [](uint8_t w) { return w != 0; });
        if (!c.backgroundSeparation.empty() && something) {
            // Printed on the background separation: the part's own white is divided out, an
            // opaque share of the part covers the output with the part's colour.
            for (int32_t j = 0; j < nd; ++j) {
                const double W = c.partWhite[m][size_t(j)], F = c.partWhiteFactor[m][size_t(j)];
                const uint8_t *rp = dst[size_t(j)];
                for (size_t s = 0; s < n; ++s) {
                    uint8_t &o = out[j][s * size_t(ostep)];
                    const double r = rp[s], cc = o;
                    double v;
                    if (!hide.empty()) {
                        const double A = 255.0 * hide[s];
                        if (Z < L) {
                            const double u = (L - W) / L * (L - A) + A;
                            v = u <= 0 ? r
                                       : (L - (1 - r / L) * (L - cc) * (255 - A) / L - A * (L - r) / L) * (L / u) +
                                             (L / u) * (u - L) + 0.5;
                        } else {
                            const double t = r / Z;
                            v = t * cc * F * (Z - A) / Z + t * A + 0.5;
                        }
                    } else if (Z < L) {
                        v = ((1 - r / L) * (cc - L) + L - W) * F + 0.5;
                    } else {
                        v = r / Z * cc * F + 0.5;
                    }
                    v = Z < L ? std::max(double(Z), v) : std::min(double(Z), v);
                    o = uint8_t(std::clamp(v, 0.0, 255.0));
                }
                c.written[size_t(j)] = 1;
            }
            continue;
        }
        for (int32_t j = 0; j < nd; ++j) {
            const double tw = (c.partWhite[m][size_t(j)] - L) / double(Z - L);
            if (!keep_paper && tw > 0.0 && tw < 1.0) {
                uint8_t map[256];
                for (int32_t v = 0; v < 256; ++v) {
                    const double tv = std::clamp((double(v) - L) / double(Z - L) / tw, 0.0, 1.0);
                    map[v] = uint8_t(std::clamp(std::lround(L + tv * double(Z - L)), 0L, 255L));
                }
                uint8_t *p = dst[size_t(j)];
                for (size_t s = 0; s < n; ++s)
                    p[s] = map[p[s]];
            }
        }
        // With nothing in the outputs yet the part's output is copied into them; otherwise it is
        // printed over them, its opaque inks covering them by their combined opacity (the mask).
        std::vector<uint8_t> cover;
        if (!hide.empty()) {
            cover.resize(n);
            for (size_t s = 0; s < n; ++s)
                cover[s] = uint8_t(std::clamp(std::lround(255.0 * hide[s]), 0L, 255L));
        }
        for (int32_t j = 0; j < nd; ++j) {
            if (!something) {
                const uint8_t *r = dst[size_t(j)];
                for (size_t s = 0; s < n; ++s)
                    out[j][s * size_t(ostep)] = r[s];
                c.written[size_t(j)] = 1;
                continue;
            }
            put(j, dst[size_t(j)], 1, false, cover.empty() ? nullptr : cover.data());
        }
    }
    if (c.refinedOutputLink && nd > 0 && ConvertPlanesInPlace(c.refinedOutputLink, out, ostep, count, Z, L) < 0)
        return -1;

    // Spot-value inks: each ink's colour value, scaled by its coverage, combined per channel.
    if (!c.spotValueInks.empty()) {
        std::fill(c.spotPlanes.begin(), c.spotPlanes.begin() + ptrdiff_t(n * size_t(outputCount)), uint8_t(Z));
        for (const auto &v : c.spotValueInks) {
            if (v.input < 0)
                continue;
            const uint8_t *x = planes[size_t(v.input)];
            const double o = v.opacity;
            for (int32_t d = 0; d < outputCount; ++d) {
                const double N1 = v.spotValueNoInk, N0 = v.spotValueFullInk, P = v.spotValues[size_t(d)];
                const double S = double(int64_t(std::max((P - N0) * (Z - L) / (N1 - N0) + L + 0.5, 0.0)) & 255);
                uint8_t *V = c.spotPlanes.data() + size_t(d) * n;
                for (size_t s = 0; s < n; ++s) {
                    const int32_t xs = x[s * size_t(step)];
                    if (xs == inputZero)
                        continue;
                    const double W = double(xs - inputFull) / double(inputZero - inputFull);
                    const double cur = V[s];
                    const double r = (((cur - L) * (S - L)) * (1 - o) / (Z - L) + L + (S - L) * o) * (1 - W) + cur * W;
                    V[s] = uint8_t(std::clamp(r, 0.0, 255.0));
                }
            }
        }
        // The combined opacity of opaque spot-value inks (0..255): 255 x (1 - product of
        // (1 - opacity x coverage)).
        std::vector<double> A;
        for (const auto &v : c.spotValueInks) {
            if (v.input < 0 || v.opacity <= 0.02)
                continue;
            if (A.empty())
                A.assign(n, 1.0);
            const uint8_t *x = planes[size_t(v.input)];
            for (size_t s = 0; s < n; ++s)
                A[s] *= 1.0 - std::min(v.opacity, 1.0) *
                                  std::clamp((double(x[s * size_t(step)]) - inputZero) / double(inputFull - inputZero),
                                             0.0, 1.0);
        }
        for (double &a : A)
            a = 255.0 * (1.0 - a);
        const double u = 1.0 / double(Z - L);
        // On a background separation the spot values replace the background where they cover
        // it: their combined coverage E weighs dividing the background out.
        std::vector<double> E;
        if (!c.backgroundSeparation.empty()) {
            E.assign(n, 0.0);
            int32_t inks = 0;
            for (const auto &v : c.spotValueInks) {
                if (v.input < 0)
                    continue;
                ++inks;
                const uint8_t *x = planes[size_t(v.input)];
                for (size_t s = 0; s < n; ++s)
                    E[s] += double(x[s * size_t(step)]);
            }
            for (double &e : E)
                e = std::clamp((e - inks * double(inputZero)) / double(inputFull - inputZero), 0.0, 1.0);
        }
        for (int32_t j = 0; j < outputCount; ++j) {
            const uint8_t *V = c.spotPlanes.data() + size_t(j) * n;
            const double B = j < int32_t(c.backgroundSeparation.size()) ? c.backgroundSeparation[size_t(j)] : Z;
            const double w = B == L ? u : 1.0 / (B - L);
            for (size_t s = 0; s < n; ++s) {
                uint8_t &o = out[j][s * size_t(ostep)];
                const double a = A.empty() ? 0.0 : A[s];
                if (E.empty()) {
                    o = uint8_t(std::clamp((double(o) - L) * (double(V[s]) - L) * u * (255.0 - a) / 255.0 + L +
                                               a / 255.0 * (double(V[s]) - L) + 0.5,
                                           0.0, 255.0));
                    continue;
                }
                const double k = (1 - E[s]) * u + E[s] * w;
                double e = k * (double(o) - L) * (double(V[s]) - L) * (255.0 - a) / 255.0 + L + a / 255.0 * (V[s] - L);
                e = Z < L ? std::max(double(Z), e) : std::min(double(Z), e);
                o = uint8_t(std::clamp(e + 0.5, 0.0, 255.0));
            }
        }
    }

    // Inks that are extra output inks of the strategy; an opaque one covers the extra inks
    // printed before it.
    // The mask of an opaque one is its coverage times its opacity; through it the no-ink plane
    // is printed over the channels of the extra inks before it.
    std::vector<uint8_t> extra_mask;
    for (size_t h = 0; h < c.extraOutputInputs.size(); ++h) {
        const auto &x = c.extraOutputInputs[h];
        if (x.input < 0 || x.channel < 0 || x.channel >= outputCount)
            continue;
        const uint8_t *p = planes[size_t(x.input)];
        put(x.channel, p, step, true, nullptr);
        if (x.opacity <= 0.02 || h == 0)
            continue;
        extra_mask.resize(n);
        const double opacity = std::min(x.opacity, 1.0);
        for (size_t s = 0; s < n; ++s)
            extra_mask[s] = uint8_t(
                std::clamp((double(p[s * size_t(step)]) - inputZero) / double(inputFull - inputZero), 0.0, 1.0) *
                255.0 * opacity);
        for (size_t g = 0; g < h; ++g) {
            const int32_t ch = c.extraOutputInputs[g].channel;
            if (ch == x.channel || ch < 0 || ch >= outputCount)
                continue;
            put(ch, c.noInk.data(), step, true, extra_mask.data());
        }
    }
    // The colour match of the destination outputs.
    if (c.colourMatchLink && nd > 0 && ConvertPlanesInPlace(c.colourMatchLink, out, ostep, count, Z, L) < 0)
        return -1;
    // Tuning curves of the output channels.
    for (int32_t j = 0; j < int32_t(c.tuningTables.size()) && j < outputCount; ++j) {
        const auto &t = c.tuningTables[size_t(j)];
        if (t.empty())
            continue;
        for (size_t s = 0; s < n; ++s) {
            uint8_t &o = out[j][s * size_t(ostep)];
            o = t[o];
        }
    }
    // Process refinement of the destination channels, in place.
    if (c.refinement && c.refinement->ConvertPlanes(out, ostep, out, ostep, count, true) < 0)
        return -1;
    if (progressCallback)
        progressCallback(progressUserData, 100.0f, 100.0f);
    conversionSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return 0;
}

int32_t ColTransf::ConvertInterleaved(const uint8_t *in, uint8_t *out, int32_t count)
{
    if (!in || !out || !inputInterleaved)
        return -1;
    std::vector<const uint8_t *> ip(static_cast<size_t>(inputInkCount));
    std::vector<uint8_t *> op(static_cast<size_t>(outputCount));
    for (int32_t i = 0; i < inputInkCount; ++i)
        ip[size_t(i)] = in + i;
    for (int32_t j = 0; j < outputCount; ++j)
        op[size_t(j)] = out + j;
    return Convert(ip.data(), op.data(), count);
}

bool ColTransf::ConvertsInput(int32_t input) const
{
    if (!conversion_)
        return false;
    for (const auto *routes : {&conversion_->keptInkInputs, &conversion_->extraOutputInputs})
        for (const ColTransfConversion::Route &r : *routes)
            if (r.input == input)
                return false;
    return true;
}

int32_t ColTransf::EndConvert(bool hold_spot_link)
{
    // The spot link belongs to the conversion and goes with it unless the caller holds it; the
    // CMYK link stays.
    if (hold_spot_link && conversion_ && conversion_->spotLink) {
        ReleaseHeldSpotLink();
        heldSpotLink = conversion_->spotLink;
        conversion_->spotLink = nullptr;
    }
    conversion_.reset();
    ReleaseOutputInkLists();
    convertInitialised = 0;
    inputInkCount = 0;
    outputCount = 0;
    ReleaseProcs();
    ReleaseSubstrate();
    if (conversionSeconds > 0)
        reuse_debugf("Color Strategy Conversion took %7.2lf seconds", conversionSeconds);
    conversionSeconds = 0;
    progressUserData = 0;
    progressCallback = nullptr;
    message.clear();
    return 0;
}
