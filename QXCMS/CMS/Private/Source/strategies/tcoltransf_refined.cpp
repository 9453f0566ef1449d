// The refined CMYK device link of a strategy and the colour-match link of its conversions.
// A strategy that names a device-link refinement converts its process inks through the CMYK
// link and then through a refined link (the link's destination into itself, corrected by the
// refinement); refined links are cached per refinement file and link processes, so that a
// later conversion, or another strategy state over the same link, does not build them again.
// The colour-match link corrects the destination outputs of an absolute colorimetric
// conversion whose spot inks convert in several parts.
#include "tcoltransf.h"
#include "tcoltransf_conversion.h"
#include "tcoltransf_text.h"

#include "tdevlinkrefinement.h"
#include "tdevlinkrefinementfactory.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkpar.h"
#include "trefineddevicelink.h"
#include "tspectrum.h"

#include "reuse/reuse_error.h"

#include <cstdlib>
#include <memory>
#include <string>

void ColTransf::RefineCMYKLink()
{
    // A refinement that was cleared or changed no longer applies.
    refinedCmykLink = nullptr;
    if (devLinkRefinementFile.empty() || !cmykLink)
        return;
    if (TProcLink *cached = FindRefinedLink(devLinkRefinementFile.c_str(), cmykLink)) {
        refinedCmykLink = cached;
        return;
    }
    TProcLink *made = MakeRefinedLink(devLinkRefinementFile.c_str(), cmykLink);
    if (!made)
        return;
    made->SetUcpl(1);
    if (AddRefinedLink(devLinkRefinementFile.c_str(), cmykLink, made) != 0) {
        if (TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr)
            links->Release(made);
        return;
    }
    refinedCmykLink = made;
}

TProcLink *ColTransf::MakeRefinedLink(const char *file, TProcLink *link)
{
    TDevLinkRefinementFactory *fac = library_ ? library_->GetDevLinkRefinementFactory() : nullptr;
    if (!fac || !file || !*file || !link)
        return nullptr;
    std::unique_ptr<TDevLinkRefinement> refinement(fac->Load(file));
    if (!refinement)
        return nullptr;
    // The destination's ink count; a destination that cannot be loaded counts none (its
    // failure text is not the strategy's).
    int32_t inks = 0;
    if (!dstProc) {
        const std::string kept = message;
        const uint8_t kept_warning = messageIsWarning;
        LoadDstProc();
        message = kept;
        messageIsWarning = kept_warning;
    }
    if (dstProc)
        inks = dstProc->GetNrOfInks();
    if (refinement->GetNrOfInks() != inks)
        return nullptr;
    return MakeRefinedDeviceLink(link, refinement.get());
}

TProcLink *ColTransf::FindRefinedLink(const char *file, TProcLink *link) const
{
    if (!file || !*file || !link)
        return nullptr;
    const char *src = link->GetSrcProcFileName(), *dst = link->GetDstProcFileName();
    if (!src || !*src || !dst || !*dst)
        return nullptr;
    for (const RefinedLink &r : refinedLinkCache)
        if (nocase_equal(r.file, file) && nocase_equal(r.srcProcName, src) && nocase_equal(r.dstProcName, dst))
            return r.link;
    return nullptr;
}

int32_t ColTransf::AddRefinedLink(const char *file, TProcLink *link, TProcLink *refined)
{
    if (!file || !*file || !link || !refined)
        return -1;
    const char *src = link->GetSrcProcFileName(), *dst = link->GetDstProcFileName();
    if (!src || !*src || !dst || !*dst)
        return -1;
    RefinedLink r;
    r.file = std::string(file).substr(0, 255);
    r.srcProcName = std::string(src).substr(0, 255);
    r.dstProcName = std::string(dst).substr(0, 255);
    r.link = refined;
    refinedLinkCache.push_back(std::move(r));
    return 0;
}

void ColTransf::ReleaseRefinedLinks()
{
    refinedCmykLink = nullptr;
    if (conversion_)
        conversion_->refinedOutputLink = nullptr;
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    for (RefinedLink &r : refinedLinkCache)
        if (r.link && links)
            links->Release(r.link);
    refinedLinkCache.clear();
}

void ColTransf::ReleaseLinks()
{
    ResetInkSimulator();
    EndConvert(false);
    ReleaseHeldSpotLink();
    ReleaseRefinedLinks();
    if (cmykLink) {
        if (TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr)
            links->Release(cmykLink);
        cmykLink = nullptr;
    }
    refinedCmykLink = nullptr;
    if (overruleSubstrateInk)
        overruleSubstrateInk->ReleaseInk();
    for (auto &x : extraOutputInks)
        if (x)
            x->ReleaseInk();
}

TProcLink *ColTransf::GetColourMatchLink() const { return conversion_ ? conversion_->colourMatchLink : nullptr; }

TProcLink *ColTransf::GetRefinedOutputLink() const { return conversion_ ? conversion_->refinedOutputLink : nullptr; }

int32_t ColTransf::BuildColourMatchLink(const std::string &mask, int32_t intent)
{
    ColTransfConversion &c = *conversion_;
    // Only absolute colorimetric work without a CMYK link and without an overruling substrate
    // whose spot inks convert in several parts: each part simulates the paper on its own.
    if (substrate || (cmykLinkNeeded && cmykLink) || c.partLinks.size() < 2 || IsRelativeIntent(intent))
        return 0;
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    if (!links || !dstProc)
        return 0;
    const char *env = std::getenv("TCMS_COLOR_MATCH");
    const bool second = env && *env;
    if (second)
        reuse_debug("Color Match Mode");
    TIlluminantFactory *f = library_->GetIlluminantFactory();
    TCMS_ProcLinkParams block;
    block.illuminant = f && !illuminant.empty() ? f->GetIlluminant(illuminant.c_str()) : nullptr;
    // It converts the destination outputs into themselves: the output scale on both sides.
    block.inFrom = block.outFrom = outputZero;
    block.inTo = block.outTo = outputFull;
    block.cmatch = 6;
    block.cmykPolicy = 0;
    block.linkMode = colorMatchMode;
    block.maxCoverage = maximumCoverage;
    block.outputChannels = mask.substr(0, 7);
    block.matchLink = c.partLinks[second ? 1 : 0];
    block.kmap = specialBlackGen;
    c.colourMatchLink = links->MakeProcLink("duzori1554", dstProc, dstProc, &block);
    return 0;
}
