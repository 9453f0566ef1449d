// The background correction of a process variant printed on another substrate: the substrate's
// XYZ against the process's own white (its colour of no ink at absolute rendering), every ink
// transparent, so that the substrate shows through no ink and through every ink in proportion.
#include "tproc_substrate.h"

#include "idb_ink.h"
#include "pitdb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tproc_records.h"
#include "tprocfac.h"
#include "tspectrum.h"

#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int32_t kMaxCorrectedInks = 12;

int32_t absolute_xyz(TProc *process, const double *device, double *xyz)
{
    return process ? process->DevToXYZRaw(device, xyz, 5, nullptr, nullptr, nullptr) : -1;
}

} // namespace

void TProc::SetCorrectionGroup(const TWFC *group)
{
    // The background correction belongs to the substrate of the old group: a process moved to
    // another group (a variant made from a copy) no longer prints on that substrate.
    const bool same = correction_group_ == group || (correction_group_ && group && *correction_group_ == *group);
    if (!same)
        backgr_corr_.reset();
    const std::shared_ptr<TWFC> old = owned_group_; // group may be the one held now
    owned_group_.reset();
    correction_group_ = nullptr;
    if (!group)
        return;
    owned_group_.reset(new (std::nothrow) TWFC(*group));
    correction_group_ = owned_group_.get();
}

bool TProcFac::SameGroup(const TWFC *a, const TWFC *b) { return a == b || (a && b && *a == *b); }

int32_t AttachSubstrateCorrection(TLibrary *library, TProc *process)
{
    const TWFC *group = process ? process->GetCorrectionGroup() : nullptr;
    const TBackground *background = group ? group->GetBackground() : nullptr;
    if (!library || !background || background->IsEmpty())
        return 0;
    const int32_t n = process->GetNrOfInks();
    if (n < 1 || n > kMaxCorrectedInks)
        return -1;
    TIlluminantFactory *f = library->GetIlluminantFactory();
    const char *name = process->GetIlluminantName();
    const TIlluminant *illuminant = f && name ? f->GetIlluminant(name) : nullptr;
    if (!illuminant)
        illuminant = library->GetIlluminant();
    double substrate[3], white[3];
    if (ink_color_to_xyz(background->GetColour(), illuminant, library->GetObserver(), substrate) != 0)
        return -1;
    const std::vector<double> none(static_cast<size_t>(n), 1.0);
    if (absolute_xyz(process, none.data(), white) != 0)
        return -1;
    for (int32_t k = 0; k < 3; ++k)
        if (!std::isfinite(substrate[k]) || !std::isfinite(white[k]) || white[k] <= 0)
            return -1;
    if (std::fabs(substrate[0] - white[0]) < 1e-9 && std::fabs(substrate[1] - white[1]) < 1e-9 &&
        std::fabs(substrate[2] - white[2]) < 1e-9)
        return 0;
    const std::vector<double> opacity(static_cast<size_t>(n), 0.0);
    std::unique_ptr<TBackgrCorr> correction(
        new (std::nothrow) TBackgrCorr(n, substrate, white, opacity.data(), process, 0, absolute_xyz));
    if (!correction || correction->Status() != 0)
        return -1;
    process->SetBackgrCorr(std::move(correction));
    return 0;
}
