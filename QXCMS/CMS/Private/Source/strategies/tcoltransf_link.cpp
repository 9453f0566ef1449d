// The processes and the CMYK device link of a strategy: the source and destination processes
// named by the strategy or by its stored link, and the link that converts the process inks
// (a stored one, or one the process-link factory builds from the strategy's settings). The
// link outlives a conversion so that the next one need not calculate it again.
#include "tcoltransf.h"

#include "idb_ink.h"
#include "pitdb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"
#include "tproclinkpar.h"
#include "tspectrum.h"

#include "reuse/reuse_error.h"

#include <cstdint>

namespace {
// Loads and releases what a strategy needs to convert process inks: the overruling substrate, the
// source and destination processes, and the CMYK device link between them. Each process and the
// link is kept in a member and reused until it is released. LoadCMYKProcLink takes a stored link
// or builds one, loading the processes on the way, then calculates it on request and refines it. A
// substrate must be loaded before that call to have an effect on the link. Releasing a policy 2
// link keeps its name aside, so that RemovePendingLink can later delete the stored link.
const char kFile[] = "QXCMS/CMS/Private/Source/tcoltransf";

} // namespace

// Returns 0 in every case, also when there is no substrate ink or its background is empty, so
// callers must look at the substrate member to know whether one is in force. The old pair is
// released first, which makes repeated calls possible.
int32_t ColTransf::LoadSubstrate()
{
    ReleaseSubstrate();
    TInk *ink = overruleSubstrateInk ? overruleSubstrateInk->GetInk() : nullptr;
    if (!ink || !library_)
        return 0;
    substrate = new (std::nothrow) TBackground(*ink);
    if (!substrate || substrate->IsEmpty()) {
        ReleaseSubstrate();
        return 0;
    }
    TCorPitDb *pits = library_->GetCorPitDb();
    // The correction can stay null while the substrate is set. LoadCMYKProcLink then still
    // switches the intent but keeps the ordinary source process.
    substrateCorrection = pits ? pits->CreateWFC(substrate) : nullptr;
    return 0;
}

void ColTransf::ReleaseSubstrate()
{
    delete substrateCorrection;
    substrateCorrection = nullptr;
    delete substrate;
    substrate = nullptr;
}

// A process already present is kept as it is, even one that was loaded with a substrate
// correction. Without a profile name "crom_offs" is used.
int32_t ColTransf::LoadSrcProc()
{
    if (srcProc)
        return 0;
    std::string s;
    GetProfileInfo(&s, nullptr);
    if (s.empty())
        s = "crom_offs";
    TProcFac *fac = library_ ? library_->GetProcFac() : nullptr;
    srcProc = fac ? fac->GetProc(s.c_str()) : nullptr;
    if (!srcProc) {
        SetMessage(false, "%s : Unable to load strategy source profile %s", "ColTransf::LoadSrcProc()", s.c_str());
        reuse_error(message.c_str(), kFile, __LINE__);
        return -1;
    }
    srcInkCount = srcProc->GetNrOfInks();
    return 0;
}

int32_t ColTransf::LoadDstProc()
{
    if (dstProc)
        return 0;
    std::string s, d;
    GetProfileInfo(&s, &d);
    if (s.empty())
        s = "crom_offs";
    // The destination falls back to the source, after the source has had its own default. With
    // both names empty, both processes are "crom_offs".
    if (d.empty())
        d = s;
    TProcFac *fac = library_ ? library_->GetProcFac() : nullptr;
    dstProc = fac ? fac->GetProc(d.c_str()) : nullptr;
    if (!dstProc) {
        SetMessage(false, "%s : Unable to load profile %s", "ColTransf::LoadDstProc()", d.c_str());
        reuse_error(message.c_str(), kFile, __LINE__);
        return -1;
    }
    dstInkCount = dstProc->GetNrOfInks();
    return 0;
}

int32_t ColTransf::LoadCMYKProcLink(bool calculate, const char *ink_switch_mask, int64_t progress)
{
    // Success does not promise a link: a strategy that needs none returns 0 here with cmykLink
    // untouched.
    if (!NeedsCMYKProcLink())
        return 0;
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    if (!links) {
        SetMessage(false, "Error creating CMYK device link\n");
        return -1;
    }
    // Policy 0 starts from a stored link, policy 2 does so when it has a link name, and any other
    // value goes straight to building.
    const bool stored = cmykLinkPolicy == 0 || (cmykLinkPolicy == 2 && !cmykLinkName.empty());
    if (!cmykLink && stored) {
        cmykLink = links->GetProcLink(cmykProductName.c_str(), cmykLinkName.c_str(), inputZero, inputFull, outputZero,
                                      outputFull);
        if (!cmykLink) {
            SetMessage(false, "%s : Cannot load device link %s \n", "ColTransf::LoadCMYKProcLink()",
                       cmykLinkName.c_str());
            reuse_error(message.c_str(), kFile, __LINE__);
            return -1;
        }
        // A stored link that was not made for the overruling substrate is made anew for it.
        if (substrate && cmykLinkPolicy != 2 && cmykLink->GetUcpl() == 0) {
            links->Release(cmykLink);
            cmykLink = nullptr;
        }
    }
    // There is no link here either because the policy calls for a built one, or because the stored
    // one was just dropped for the substrate. A failed lookup has already returned.
    if (!cmykLink) {
        int32_t intent = renderingIntent, black = blackMapping;
        if (stored) {
            // The stored link is gone for these ranges: build it again as it was made.
            TProcLink *model = links->OpenStoredLink(cmykProductName.c_str(), cmykLinkName.c_str());
            // The stored link is opened just to read its settings and released at once; if it
            // cannot be opened, intent 3 and black mode 0 stand in.
            intent = model ? model->GetIntent() : 3;
            black = model ? model->GetBlackMode() : 0;
            if (model)
                links->Release(model);
        }
        if (substrate && substrateCorrection) {
            // The source printed on the overruling substrate.
            ReleaseSourceOnly();
            std::string s;
            GetProfileInfo(&s, nullptr);
            TProcFac *fac = library_->GetProcFac();
            // The corrected process must be in place before LoadSrcProc, which leaves an existing
            // one alone. If this load fails, srcProc is null and LoadSrcProc falls back to the
            // uncorrected process.
            srcProc = fac ? fac->GetProc(s.empty() ? "crom_offs" : s.c_str(), substrateCorrection) : nullptr;
        }
        if (LoadSrcProc() != 0)
            return -1;
        // The substrate overrides the intent chosen above, from the strategy or from the stored
        // link, while the black mode is kept.
        if (substrate)
            intent = 5;
        // A mask given by the caller replaces the strategy's own, even when it is an empty string.
        const std::string mask = ink_switch_mask ? std::string(ink_switch_mask) : GetInkSwitchMask();
        if (LoadDstProc() != 0)
            return -1;
        TCMS_ProcLinkParams block;
        TIlluminantFactory *illuminants = library_->GetIlluminantFactory();
        block.illuminant =
            illuminants && !illuminant.empty() ? illuminants->GetIlluminant(illuminant.c_str()) : nullptr;
        block.inFrom = inputZero;
        block.inTo = inputFull;
        block.outFrom = outputZero;
        block.outTo = outputFull;
        block.cmatch = intent;
        block.kmap = black;
        block.useb2a = processUseB2A;
        block.gamutMapping = gamutMapping;
        block.blackPointCompensation = blackPointCompensation;
        block.cmykPolicy = cmykPolicy;
        block.cmykThreshold = tolerance;
        block.linkMode = cmykLinkPolicy == 2 ? 2 : colorMatchMode;
        // A policy-2 link is the strategy's own, stored under its name: never a part of another.
        block.partLinks = cmykLinkPolicy == 2 ? 0 : 1;
        block.gcrPreset = processGcr.get();
        block.maxCoverage = maximumCoverage;
        // At most seven characters are passed on, and a shorter mask goes through whole.
        block.outputChannels = mask.substr(0, 7);
        // The clean colours the strategy asks for: inks and ink pairs kept free of other inks.
        TCleanColorSets clean;
        if (cleanColors) {
            for (int32_t k : cleanColors->primary)
                clean.AddPrimary(k);
            for (const auto &pair : cleanColors->secondary)
                clean.AddSecondary(pair.first, pair.second);
        }
        // The block points to the local set, which therefore has to stay in scope until
        // MakeProcLink has returned. No clean colours are passed as null.
        block.cleanColours = clean.IsEmpty() ? nullptr : &clean;
        cmykLink = links->MakeProcLink(cmykProductName.c_str(), srcProc, dstProc, &block);
        if (!cmykLink) {
            SetMessage(false, "Error creating CMYK device link\n");
            return -1;
        }
    }
    // Without calculate the link is made but not built; a later call with calculate set finds it
    // in cmykLink and builds that same link.
    if (calculate && cmykLink) {
        cmykLink->SetProgress(reinterpret_cast<void *>(static_cast<intptr_t>(progress)), nullptr);
        // A link built for policy 2 is calculated as a stored device link is.
        const int32_t r = cmykLink->Build(cmykLinkPolicy == 2 ? 1 : 0, nullptr, nullptr);
        if (r < 0) {
            // A link that failed to build is dropped together with the refined pointer, so the
            // next call starts afresh and does not reuse it.
            links->Release(cmykLink);
            cmykLink = nullptr;
            refinedCmykLink = nullptr;
            if (r == -2)
                SetMessage(false,
                           "%s : The application went out of memory while calculating the Device Link for process "
                           "inks.\nIf the problem persists, try creating a CMYK profile instead.\n",
                           "ColTransf::LoadCMYKProcLink()");
            else
                SetMessage(false, "%s : An error occurred while calculating the Device Link for process inks\n",
                           "ColTransf::LoadCMYKProcLink()");
            reuse_error(message.c_str(), kFile, __LINE__);
            return -1;
        }
    }
    RefineCMYKLink();
    return 0;
}

// Drops the source process alone, so that it can be loaded again with another correction while the
// destination process stays.
void ColTransf::ReleaseSourceOnly()
{
    TProcFac *fac = library_ ? library_->GetProcFac() : nullptr;
    if (srcProc && fac)
        fac->ReleaseProc(srcProc);
    srcProc = nullptr;
}

void ColTransf::ReleaseCMYKProcLink()
{
    cmykLinkNeeded = 0;
    refinedCmykLink = nullptr;
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    if (cmykLink && links) {
        // The member is cleared before the release, so the strategy no longer refers to the link
        // while it is being released.
        TProcLink *link = cmykLink;
        cmykLink = nullptr;
        links->Release(link);
    }
    cmykLink = nullptr;
    // A policy 2 link named "L1" leaves "L1" in tempLinkName and an empty cmykLinkName, so the
    // next load builds a link and does not look for a stored one. A second release finds the name
    // empty and leaves the names set aside as they are.
    if (cmykLinkPolicy == 2 && !cmykLinkName.empty()) {
        tempLinkName = cmykLinkName;
        tempLinkProduct = cmykProductName;
        cmykLinkName.clear();
    }
}

// Works on the names set aside by ReleaseCMYKProcLink. They are cleared even without a link
// factory, so a second call removes nothing.
void ColTransf::RemovePendingLink()
{
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    if (links && !tempLinkName.empty())
        links->RemoveLink(tempLinkProduct.c_str(), tempLinkName.c_str());
    tempLinkName.clear();
    tempLinkProduct.clear();
}
