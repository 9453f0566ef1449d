// What a process link attaches to its conversion: the black-smoothing object of its preset and
// the device-link refinement its parameters name, which corrects the device values of every
// colour the link computes.
#include "tproclink.h"

#include "tdevlinkrefinement.h"
#include "tdevlinkrefinementfactory.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tproclinkgcrpar.h"
#include "tsmoothblack.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

TSmoothBlack *TProcLink::MakeSmoothBlack()
{
    // A preset without any black-generation setting (or none at all) searches its black start
    // through the link itself; every other preset replaces the grey component along its curves.
    const TProcLinkGCRPar *preset = GetGCRPar();
    std::unique_ptr<TSmoothBlack> made;
    if (!preset || preset->IsEmpty())
        made.reset(new (std::nothrow) TSmoothBlackMinimal(this));
    else
        made.reset(new (std::nothrow) TSmoothBlackGCR(this));
    if (!made || made->Failed())
        return nullptr;
    return made.release(); // the caller's
}

int32_t TProcLink::SetRefinementName(const char *name)
{
    if (!params_)
        return 0;
    const std::string before = params_->GetRefinementFile();
    const int32_t result = params_->SetRefinementFile(name);
    // Another refinement is looked up again by the next conversion; the one loaded for the old
    // name no longer applies.
    if (before != params_->GetRefinementFile()) {
        refinement_.reset();
        refinement_looked_up_ = 0;
    }
    return result;
}

void TProcLink::LookUpRefinement()
{
    // Once per link: a missing or unreadable refinement, or one made for another number of inks
    // than the destination prints, leaves the link without refinement.
    refinement_looked_up_ = 1;
    refinement_.reset();
    const char *name = params_ ? params_->GetRefinementFile() : nullptr;
    TProc *d = GetDstProc();
    if (!name || !*name || !d || !library_)
        return;
    TDevLinkRefinementFactory *fac = library_->GetDevLinkRefinementFactory();
    if (!fac)
        return;
    refinement_.reset(fac->LoadForLink(name, d->GetNrOfInks()));
}

void TProcLink::ApplyRefinement(double *dst) const
{
    if (!refinement_ || !dst)
        return;
    // The refinement reads a copy: it writes every ink it corrects into dst.
    double in[TDevLinkRefinement::kMaxInks];
    const int32_t n = std::clamp(refinement_->GetNrOfInks(), 0, TDevLinkRefinement::kMaxInks);
    std::copy(dst, dst + n, in);
    TDevLinkRefinement::Refine(refinement_.get(), nullptr, in, dst);
}
