// The refined version of a device link: a link from the link's destination process to itself
// that keeps every colour and corrects it by a device-link refinement. The correction runs on
// whole device values per sample; runs of equal samples (flat areas of a separation) are
// corrected once.
#include "trefineddevicelink.h"

#include "tlibrary.h"
#include "tproc.h"
#include "tproclinkfac.h"
#include "tproclinkpar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Links a process to itself: device colours go in, TDevLinkRefinement::Refine corrects them, and
// they come out in the same inks. ConvertInterleaved turns pixels into plane pointers,
// ConvertPlanes adds the range taken from the link's parameters, and ConvertPlanesScaled does the
// byte work; ConvertColour serves single colours in 0..1. MakeRefinedDeviceLink builds such a link
// from an existing one and gives it to the link factory. ConvertPlanesInPlace runs a refined link
// directly on the caller's planes and gives another link a copy to read from.
TCMS_ProcLinkParams refined_block()
{
    TCMS_ProcLinkParams block;
    block.inFrom = block.outFrom = 0;
    block.inTo = block.outTo = 255;
    block.cmatch = 3;
    block.reuse = 0;
    return block;
}

} // namespace

TProcLinkDeviceRefined::TProcLinkDeviceRefined(TLibrary *library, const char *product, const char *name, TProc *process,
                                               const TDevLinkRefinement &refinement)
    : TProcLink(library, product, name, process, process,
                [] {
                    // The base constructor receives a pointer, so the block is a static local that
                    // outlives the lambda; it is built once and shared by all refined links.
                    static const TCMS_ProcLinkParams block = refined_block();
                    return &block;
                }()),
      refinement_(refinement)
{
    // The methods use stack arrays of kMaxInks entries indexed up to inks_, so an ink count
    // outside 1..kMaxInks, or one that differs from the refinement's, marks the link through
    // status_. A null process counts as 0 inks and is marked too.
    inks_ = process ? process->GetNrOfInks() : 0;
    if (inks_ < 1 || inks_ > TDevLinkRefinement::kMaxInks || refinement_.GetNrOfInks() != inks_)
        status_ = 1;
}

int32_t TProcLinkDeviceRefined::ConvertColour(const double *src, double *dst, double *colour_error, int32_t, int32_t)
{
    if (!src || !dst)
        return -1;
    // The input is copied before dst is written, so src and dst may be the same array.
    double in[TDevLinkRefinement::kMaxInks];
    for (int32_t i = 0; i < inks_; ++i)
        in[i] = std::clamp(src[i], 0.0, 1.0);
    // Refine receives the uncorrected colour in dst as well as in the input array.
    std::copy(in, in + inks_, dst);
    if (colour_error)
        *colour_error = 0;
    return TDevLinkRefinement::Refine(&refinement_, nullptr, in, dst);
}

int32_t TProcLinkDeviceRefined::ConvertPlanesScaled(const uint8_t *const *src, int32_t src_step, uint8_t *const *dst,
                                                    int32_t dst_step, int32_t count, int32_t zero, int32_t full)
{
    // An empty run succeeds before the pointers are looked at, so they may be null then.
    if (count <= 0)
        return 0;
    // Equal ends would make range zero and divide by it below. zero may lie above full: the range
    // is then negative and the same formulas hold.
    if (!src || !dst || src_step < 0 || dst_step < 0 || zero == full || zero < 0 || zero > 255 || full < 0 ||
        full > 255)
        return -1;
    for (int32_t i = 0; i < inks_; ++i)
        if (!src[i] || !dst[i])
            return -1;
    const double range = double(full - zero);
    uint8_t last_in[TDevLinkRefinement::kMaxInks] = {}, last_out[TDevLinkRefinement::kMaxInks] = {};
    // last_in starts as zeros, which is also a possible sample, so a flag has to tell whether a
    // result is there to reuse.
    bool have_last = false;
    for (int32_t s = 0; s < count; ++s) {
        // All inks of a sample are gathered before any is written, which lets src and dst be the
        // same planes with the same step.
        uint8_t cur[TDevLinkRefinement::kMaxInks];
        for (int32_t i = 0; i < inks_; ++i)
            cur[i] = src[i][size_t(s) * size_t(src_step)];
        if (!have_last || std::memcmp(cur, last_in, size_t(inks_)) != 0) {
            // The byte zero becomes device value 1 and full becomes 0. With zero 0 and full 255,
            // byte 51 gives 1 - 51/255 = 0.8; with the ends swapped it gives 0.2.
            double in[TDevLinkRefinement::kMaxInks], out[TDevLinkRefinement::kMaxInks];
            for (int32_t i = 0; i < inks_; ++i)
                in[i] = std::clamp(1.0 - (double(cur[i]) - zero) / range, 0.0, 1.0);
            std::copy(in, in + inks_, out);
            TDevLinkRefinement::Refine(&refinement_, nullptr, in, out);
            // The inverse of the input scaling: 0.8 on a 0..255 range gives 0.2 * 255 = 51. The
            // clamp is to the byte range, not to zero..full.
            for (int32_t i = 0; i < inks_; ++i)
                last_out[i] = uint8_t(std::clamp(std::lround(zero + (1.0 - out[i]) * range), 0L, 255L));
            std::memcpy(last_in, cur, size_t(inks_));
            have_last = true;
        }
        for (int32_t i = 0; i < inks_; ++i)
            dst[i][size_t(s) * size_t(dst_step)] = last_out[i];
    }
    return 0;
}

int32_t TProcLinkDeviceRefined::ConvertPlanes(const uint8_t *const *src, int32_t src_step, uint8_t *const *dst,
                                              int32_t dst_step, int32_t count)
{
    // These values stand when the link has no parameter object, so bytes are then read on the full
    // 0..255 scale.
    int32_t in_from = 0, in_to = 255, out_from = 0, out_to = 255;
    if (TProcLinkPar *p = GetParameters())
        p->GetRanges(&in_from, &in_to, &out_from, &out_to);
    return ConvertPlanesScaled(src, src_step, dst, dst_step, count, in_from, in_to);
}

int32_t TProcLinkDeviceRefined::ConvertInterleaved(const uint8_t *src, int32_t src_step, uint8_t *dst, int32_t dst_step,
                                                   int32_t count)
{
    // Checked here because src + i and dst + i would no longer be null for later inks and would
    // pass the plane check.
    if (!src || !dst)
        return -1;
    const uint8_t *sp[TDevLinkRefinement::kMaxInks];
    uint8_t *dp[TDevLinkRefinement::kMaxInks];
    // An interleaved pixel is treated as planes shifted by one byte: with four inks and a step of
    // 4, ink 2 of sample s is byte 4 * s + 2.
    for (int32_t i = 0; i < inks_; ++i) {
        sp[i] = src + i;
        dp[i] = dst + i;
    }
    return ConvertPlanes(sp, src_step, dp, dst_step, count);
}

int32_t TProcLinkDeviceRefined::Matches(TProcLinkPar *parameters, const TProcLinkGCRPar *, int32_t)
{
    // The parameters passed in are owned by this call and deleted, so the caller must not use them
    // afterwards; the answer is 0 for any parameters.
    delete parameters;
    return 0;
}

TProcLink *MakeRefinedDeviceLink(TProcLink *link, const TDevLinkRefinement *refinement)
{
    if (!link || !refinement)
        return nullptr;
    // The destination process serves as both ends of the new link; the source process is only
    // required to exist.
    TProc *d = link->GetDstProc();
    const char *src_name = link->GetSrcProcFileName(), *dst_name = link->GetDstProcFileName();
    TLibraryRef lib = link->GetLibrary();
    TProcLinkFac *links = lib ? lib->GetProcLinkFac() : nullptr;
    if (!d || !link->GetSrcProc() || !src_name || !*src_name || !dst_name || !*dst_name || !links)
        return nullptr;
    const char *product = link->GetProduct() ? link->GetProduct() : "";
    char name[64] = "";
    if (links->MakeUniqueLinkName(product, name, int32_t(sizeof name)) != 0)
        return nullptr;
    auto *made = new (std::nothrow) TProcLinkDeviceRefined(lib.get(), product, name, d, *refinement);
    // The factory takes the new link, and the caller gets the pointer AdoptLink returns.
    return made ? links->AdoptLink(made) : nullptr;
}

// zero and full reach the refined link only; another link is called without them. planes must hold
// one pointer per ink of the destination process.
int32_t ConvertPlanesInPlace(TProcLink *link, uint8_t *const *planes, int32_t step, int32_t count, int32_t zero,
                             int32_t full)
{
    if (!link || !planes)
        return -1;
    if (auto *refined = dynamic_cast<TProcLinkDeviceRefined *>(link))
        return refined->ConvertPlanesScaled(planes, step, planes, step, count, zero, full);
    TProc *d = link->GetDstProc();
    const int32_t n = d ? d->GetNrOfInks() : 0;
    if (n < 1)
        return -1;
    // Another link reads a copy of the planes, so that it may write each plane as it goes.
    std::vector<uint8_t> copy;
    try {
        copy.resize(size_t(n) * size_t(count));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    std::vector<const uint8_t *> src(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        // The copy is packed plane after plane: with 100 samples, plane 2 starts at byte 200. That
        // is why the source step passed below is 1, while the destination keeps the caller's step.
        uint8_t *c = copy.data() + size_t(i) * size_t(count);
        for (int32_t s = 0; s < count; ++s)
            c[s] = planes[i][size_t(s) * size_t(step)];
        src[size_t(i)] = c;
    }
    return link->ConvertPlanes(src.data(), 1, planes, step, count);
}
