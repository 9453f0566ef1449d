// Changing a strategy's source and destination processes and what follows from it: the
// advanced items of source inks, the switched-off inks, the ink set of the destination and the
// black generation.
#include "tcoltransf.h"
#include "tcoltransf_text.h"

#include "idb_ink.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// A process of the factory, given back when the holder goes.
class HeldProc {
public:
    HeldProc(TLibrary *library, const std::string &name)
        : fac_(library ? library->GetProcFac() : nullptr),
          p_(fac_ && !name.empty() ? fac_->GetProc(name.c_str()) : nullptr)
    {
    }
    ~HeldProc()
    {
        if (p_)
            fac_->ReleaseProc(p_);
    }
    HeldProc(const HeldProc &) = delete;
    HeldProc &operator=(const HeldProc &) = delete;
    TProc *get() const { return p_; }
    TProc *release()
    {
        TProc *p = p_;
        p_ = nullptr;
        return p;
    }

private:
    TProcFac *fac_;
    TProc *p_;
};

} // namespace

int32_t ColTransf::SetProcesses(const char *src, const char *dst, int32_t mode, AdvItemProgress progress, int64_t user,
                                const ColTransfProcessChange *options)
{
    const std::string s = src && *src ? src : "crom_offs";
    const std::string d = dst && *dst ? dst : s;
    if (nocase_equal(s, srcProcName) && nocase_equal(d, dstProcName))
        return 0;

    // Ink set of the destination before the change (0 when it cannot be had).
    int32_t old_id = 0;
    if (dstProc) {
        old_id = dstProc->ComputeInkSetId();
    } else {
        std::string os, od;
        GetProfileInfo(&os, &od);
        HeldProc old(library_, od.empty() ? os : od);
        if (old.get())
            old_id = old.get()->ComputeInkSetId();
    }
    const std::string old_src = srcProcName, old_dst = dstProcName;

    ReleaseProcs();
    ReleaseCMYKProcLink();
    ResetInkSimulator();
    srcInkCount = dstInkCount = 0;
    cmykLinkName.clear();
    srcProcName = s;
    dstProcName = d;

    // The new destination, when it can be had; a name that does not load leaves the
    // processes unloaded until the next conversion reports it.
    int32_t new_id = 0;
    {
        std::string ns, nd;
        GetProfileInfo(&ns, &nd);
        HeldProc now(library_, nd.empty() ? (ns.empty() ? std::string("crom_offs") : ns) : nd);
        if (now.get()) {
            dstProc = now.release();
            dstInkCount = dstProc->GetNrOfInks();
            new_id = dstProc->ComputeInkSetId();
        }
    }

    RemoveSourceInkAdvItems();

    // Switched-off inks the new destination does not print are forgotten.
    if (dstProc) {
        std::vector<InkId> kept;
        const std::vector<InkId> &printed = dstProc->GetInkIds();
        for (const InkId &off : multiChannelInks)
            for (const InkId &ink : printed)
                if (off.Same(ink)) {
                    kept.push_back(off);
                    break;
                }
        multiChannelInks = kept;
    }

    const bool other_set = old_id != new_id;
    if (other_set) {
        BuildSpecialBookTables(true);
        // Values made for an unrelated ink set say nothing about the new one.
        std::set<int32_t> related;
        if (TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr)
            idb->GetRelatedInkSetIds(&related, new_id, 4);
        if (!related.count(old_id) && mode < 2)
            mode = 2;
    }
    AdjustBlackGeneration(options, old_id, new_id, old_src, old_dst);
    if (mode != 0 || other_set)
        AdvItemsRecalculateAll(mode, progress, user);
    return 0;
}

void ColTransf::RemoveSourceInkAdvItems()
{
    std::string s;
    GetProfileInfo(&s, nullptr);
    if (s.empty() || cmykLinkPolicy < 0 || cmykLinkPolicy > 2)
        s = "crom_offs";
    HeldProc source(library_, s);
    if (!source.get())
        return;
    for (int32_t i = 0; i < source.get()->GetNrOfInks(); ++i) {
        const char *n = source.get()->GetInkName(i), *b = source.get()->GetInkBook(i);
        const int32_t item = AdvItemFind(n ? n : "", b ? b : "");
        if (item >= 0)
            AdvItemRemove(item);
    }
}

int32_t ColTransf::GetOutputInkSetId()
{
    if (multiChannelInks.empty()) {
        if (LoadDstProc() != 0 || !dstProc)
            return -1;
        return dstProc->GetInkSetId();
    }
    std::vector<std::string> books, inks;
    if (GetNamesOfDstProcInks(&books, &inks) <= 0)
        return -1;
    std::vector<const char *> kept_books, kept_inks;
    for (size_t i = 0; i < inks.size() && i < books.size(); ++i) {
        bool off = false;
        for (const InkId &m : multiChannelInks)
            off = off || m.Same(InkId(inks[i], books[i]));
        if (!off) {
            kept_books.push_back(books[i].c_str());
            kept_inks.push_back(inks[i].c_str());
        }
    }
    TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
    if (!idb)
        return -1;
    return idb->GetInkSetId(int32_t(kept_inks.size()), kept_books.data(), kept_inks.data(), 0);
}

void ColTransf::AdjustBlackGeneration(const ColTransfProcessChange *options, int32_t old_id, int32_t new_id,
                                      const std::string &old_src, const std::string &old_dst)
{
    if (!options || options->mode == 0)
        return;
    auto no_black_generation = [this]() {
        std::unique_ptr<TProcLinkGCRPar> none(TProcLinkGCRPar::NewNone());
        if (none && (!processGcr || !processGcr->Equals(none.get())))
            SetProcessGCR(none.get());
    };
    const std::string d = dstProcName.empty() ? srcProcName : dstProcName;
    int32_t mapping = 0;
    if (!nocase_equal(srcProcName, d)) {
        HeldProc now(library_, d);
        if (TProc *p = now.get()) {
            if (p->IsICCDevice()) {
                no_black_generation();
                if (!processUseB2A) {
                    processUseB2A = 1;
                    ReleaseCMYKProcLink();
                }
            } else if (p->GetNrOfInks() > 3) {
                HeldProc before(library_, old_dst.empty() ? old_src : old_dst);
                if (before.get() && (before.get()->IsICCDevice() || before.get()->GetNrOfInks() < 4))
                    no_black_generation();
                mapping = 3;
            } else {
                no_black_generation();
            }
        }
    } else {
        no_black_generation();
    }
    if (blackMapping != mapping) {
        blackMapping = mapping;
        ReleaseCMYKProcLink();
    }
    if (options->mode == 1) {
        if (old_id != 0 && new_id == 0)
            cmykPolicySpecialInks = 2;
        else if (old_id == 0 && new_id != 0)
            cmykPolicySpecialInks = 0;
    } else if (options->mode == 2 && options->set) {
        cmykPolicySpecialInks = options->specialInksPolicy;
    }
}

TInk *ColTransf::MakeConversionInk(TInk *ink, double opacity)
{
    if (!ink)
        return nullptr;
    TInk *modified = ApplyInkModification(ink);
    const TInk *base = modified ? modified : ink;
    TInk *made = nullptr;
    const double own = base->GetOpacity();
    if ((opacity > 0.02 && own < 0.02) || (opacity < 0.02 && own > 0.02)) {
        TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
        made = idb ? idb->NewInkWithOpacity(base, opacity) : nullptr;
    } else {
        made = new (std::nothrow) TInk(*ink);
    }
    if (modified && modified != ink)
        delete modified;
    return made;
}

void ColTransf::DiscardCachedLink()
{
    // Only a policy-2 strategy caches a link of its own; the strategy file writer stores it
    // under the strategy's name. A policy-2 strategy may still name a link stored by the user
    // under another name (taken over from policy 0, or read from a file): that link may be
    // shared and is never removed here.
    if (cmykLinkPolicy != 2)
        return;
    auto own = [this](const std::string &link) { return link.empty() || nocase_equal(link, name); };
    if (!own(cmykLinkName))
        return;
    // The link is loaded and made ready so that the factory knows it, then released: its name
    // moves to the pending names, and the pending link (the one loaded now, or one a setting
    // change released earlier) leaves the process-link factory and its files.
    const std::string before = message;
    const uint8_t before_warning = messageIsWarning;
    LoadSubstrate();
    LoadCMYKProcLink(true, nullptr, 0);
    ReleaseCMYKProcLink();
    message = before;
    messageIsWarning = before_warning;
    if (own(tempLinkName))
        RemovePendingLink();
    tempLinkName.clear();
    tempLinkProduct.clear();
}
