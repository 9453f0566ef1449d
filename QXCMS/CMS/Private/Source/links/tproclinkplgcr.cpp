// The black-generation link: separation of a colour of a process with black anew under the
// link's black-generation preset.
#include "tproclinkpl.h"

#include "tproc.h"
#include "tproc_records.h"
#include "tproclinkconv.h"
#include "tproclinkgcrpar.h"
#include "tsmoothblack.h"

#include <reuse/reuse_error.h>

#include <algorithm>
#include <new>
#include <vector>

namespace {
const char kSource[] = "QXCMS/CMS/Private/Source/tproclinkpl";
} // namespace

// The separation work happens in ConvertColour, which fetches its tables on the first colour
// rather than at construction.
TProcLinkPlGCR::TProcLinkPlGCR(const TProcLinkPar &parameters, const TProcLinkGCRPar *preset)
    : TProcLinkPl(parameters, preset)
{
}

// The one process is handed to the base as both source and destination, because this link
// separates a colour again within its own process.
TProcLinkPlGCR::TProcLinkPlGCR(TLibrary *library, const char *product, const char *name, TProc *process,
                               const TCMS_ProcLinkParams *block)
    : TProcLinkPl(library, product, name, process, process, block)
{
}

// Builds the map once and keeps it; later calls return 0 at the first test. Without a source
// process or a black ink the index is -1 and channel 3 is used instead, and without a preset the
// maximum black is 0.
int32_t TProcLinkPlGCR::BuildBlackMap()
{
    if (black_map_)
        return 0;
    TProc *s = GetSrcProc();
    const int32_t ks = s ? s->GetBlackIndex() : -1;
    const double max_k = preset_ ? preset_->GetMaxK() : 0.0;
    std::unique_ptr<TMap> map(new (std::nothrow)
                                  TMap(ks >= 0 ? ks : 3, 0, 4, 1, max_k, 4, GetIntent(), GetGamutMapping()));
    if (!map) {
        reuse_error("No memory", kSource, __LINE__);
        return -1;
    }
    // A map with a bad status is dropped before it reaches black_map_, so the member stays null
    // and the next colour tries again.
    if (map->GetStatus() != 0)
        return -1;
    black_map_ = std::move(map);
    return 0;
}

// Returns 0 on success and -1 on failure. Black mode 1 is refused outright. After the lazy set-up
// the source inks become Lab, and the preset kind then decides how dst is filled.
int32_t TProcLinkPlGCR::ConvertColour(const double *src, double *dst, double *colour_error, int32_t flag_a,
                                      int32_t flag_b)
{
    TProc *s = GetSrcProc();
    if (!params_ || !s || !src || !dst || GetBlackMode() == 1)
        return -1;
    if (!lab_space_ && MakeLabSpace() != 0)
        return -1;
    if (!black_map_ && BuildBlackMap() != 0)
        return -1;
    black_map_->SetBlack(1.0);
    const int32_t ks = s->GetBlackIndex(), ns = s->GetNrOfInks();
    // The index is used to address inks, so it must lie in 0 to ns - 1: with four inks 3 passes,
    // while -1 or 4 ends the call.
    if (ks < 0 || ks >= ns)
        return -1;
    TProcLinkBlackState *st = BlackState();
    if (!st)
        return -1;
    // Working from a copy lets src and dst be the same buffer, since src is not read after this
    // point.
    std::vector<double> w(src, src + ns);
    const int32_t b2a = GetUseB2A() ? 1 : 0;
    // The short-circuit keeps the order of the builders: the first failure stops the rest and the
    // call.
    if (!st->ready &&
        (BuildBlackTables(1, flag_a, b2a, flag_b) != 0 || BuildBlackPreservation(ks, ks, flag_a, 1, b2a, flag_b) != 0 ||
         BuildBlackExclusion(ks, ks, flag_a, 1, b2a, flag_b) != 0 ||
         PrepareSmoothBlack(ks, ks, flag_b, colour_error, flag_a) != 0))
        return -1;
    double lab[3];
    if (s->DevToLab(w.data(), lab, 3, GetIlluminant(), GetObserver(), params_->GetMeasGeom(), nullptr, 0) != 0)
        return -1;
    if (preset_ && preset_->GetKind() == 1) {
        // Ink saving: the smooth-black object separates the colour anew; where that changes
        // the separation, the inks are matched to the colour's Lab again.
        auto *gcr = dynamic_cast<TSmoothBlackGCR *>(GetSmoothBlack());
        // Without the GCR kind of object (an empty preset makes the minimal kind) there is no
        // separation to give.
        if (!gcr || ns < 4)
            return -1;
        {
            double fresh[4] = {w[0], w[1], w[2], w[3]};
            SeparateSmoothBlack(w.data(), lab, fresh); // with the object it always separates
            // The comparison is exact. Only a separation that left all four inks untouched skips
            // the matching.
            bool same = true;
            for (int i = 0; i < 4; ++i)
                same = same && fresh[i] == w[size_t(i)];
            double matched[4];
            if (same)
                std::copy(fresh, fresh + 4, matched);
            else if (gcr->MatchLab(w.data(), fresh, lab, matched, 1.0, nullptr) != 0)
                return -1;
            // Only the first four inks are matched and clamped, so 1.02 becomes 1.0. With ns = 6,
            // inks 4 and 5 pass through from the source.
            for (int32_t i = 0; i < ns; ++i)
                dst[i] = i < 4 ? std::clamp(matched[i], 0.0, 1.0) : w[size_t(i)];
        }
    } else {
        // The black amount and the compression come before ColourToDst because that call reads the
        // same lab array.
        SetBlackAmount(lab, w.data(), 1);
        CompressForSmoothBlack(lab);
        if (ColourToDst(lab, dst, colour_error, 1, flag_a, b2a, flag_b) != 0)
            return -1;
        if (LimitsInkClassically())
            LimitInk(lab, dst, 1, flag_a, b2a, flag_b);
        // Preservation and exclusion compare against the source inks in w and run after ink
        // limiting, so they act on the already limited dst.
        ApplyBlackPreservation(w.data(), dst, ks, ks, 1, flag_b);
        ApplyBlackExclusion(w.data(), dst, ks, ks, 1, flag_b);
    }
    if (colour_error) {
        // A value of zero or more at this point is answered with 0; a negative one asks for the
        // real error. It is measured before the refinement, so it describes the unrefined inks.
        if (*colour_error >= 0)
            *colour_error = 0;
        else if (ColourErrorLab(lab, dst, colour_error) != 0)
            return -1;
    }
    if (!refinement_looked_up_)
        LookUpRefinement();
    ApplyRefinement(dst);
    return 0;
}
