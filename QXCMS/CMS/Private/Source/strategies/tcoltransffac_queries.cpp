// Use queries and the search by criteria over the strategy register.
#include "tcoltransf.h"
#include "tcoltransf_text.h"
#include "tcoltransffac.h"

#include "db.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkgcrpar.h"

#include "reuse/reuse_error.h"

#include <cctype>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

const char kFile[] = "QXCMS/CMS/Private/Source/tcoltransffac";

TProcFac *proc_fac(TLibrary *library) { return library ? library->GetProcFac() : nullptr; }

// Keeps the processes a strategy holds: those loaded to answer a query are given back when the
// query is done, so that asking changes nothing (a caller may hold the strategy meanwhile).
class KeptProcesses {
public:
    KeptProcesses(ColTransf *t, TProcFac *procs) : t_(t), procs_(procs), src_(t->srcProc), dst_(t->dstProc) {}
    ~KeptProcesses()
    {
        for (auto [slot, had] : {std::pair<TProc **, TProc *>{&t_->srcProc, src_}, {&t_->dstProc, dst_}})
            if (!had && *slot) {
                if (procs_)
                    procs_->ReleaseProc(*slot);
                *slot = nullptr;
            }
    }
    KeptProcesses(const KeptProcesses &) = delete;
    KeptProcesses &operator=(const KeptProcesses &) = delete;

private:
    ColTransf *t_;
    TProcFac *procs_;
    TProc *src_, *dst_;
};

// Whether the strategy refers to the ink; an ink id without ink name stands for every ink of
// its book. Only named inks of named books count.
bool uses_ink(ColTransf *t, TProcFac *procs, const InkId &id, bool with_process_inks)
{
    KeptProcesses kept(t, procs);
    ColTransf::ReferencedInkIterator walk(t, with_process_inks);
    for (const InkId *r = walk.Next(); r; r = walk.Next()) {
        if (r->ink.empty() || r->book.empty())
            continue;
        if (id.ink.empty() ? nocase_equal(r->book, id.book) : r->Same(id))
            return true;
    }
    return false;
}

// Whether the given inks correspond to the strategy's output inks: with books through the ink
// database's matchers (as a set or in order), with names alone name by name over the first
// count and destination inks (a missing name on either side matches anything). A strategy
// whose output inks cannot be listed is reported and matches nothing.
bool output_inks_match(ColTransf *t, const char *const *books, const char *const *inks, int32_t count,
                       int32_t destination_inks, bool as_set)
{
    std::vector<std::string> out_books, out_inks;
    if (t->GetNamesOfOutputInk(&out_books, &out_inks) != 0) {
        reuse_errorf(kFile, __LINE__, "%s : strategy %s will not be in the list because of a problem with output inks.",
                     "TColTransfFac::ScanColorStrategyName", t->GetName());
        return false;
    }
    if (!inks)
        return true;
    if (books) {
        std::vector<const char *> ob, oi;
        for (size_t i = 0; i < out_inks.size() && i < out_books.size(); ++i) {
            ob.push_back(out_books[i].c_str());
            oi.push_back(out_inks[i].c_str());
        }
        const int32_t on = int32_t(oi.size());
        return (as_set ? TDb::MatchInkSet(inks, books, count, -1, oi.data(), ob.data(), on, -1)
                       : TDb::MatchInksInOrder(inks, books, count, -1, oi.data(), ob.data(), on, -1)) != 0;
    }
    for (int32_t i = 0; i < count && i < destination_inks; ++i) {
        const char *given = inks[i];
        const char *output = size_t(i) < out_inks.size() ? out_inks[size_t(i)].c_str() : nullptr;
        if (given && output && !nocase_equal(given, output))
            return false;
    }
    return true;
}

} // namespace

// Each listed, named strategy without an error, taken and given back so use counts stay.
void TColTransfFac::ForEachListed(const std::function<void(const std::string &, ColTransf *)> &visit)
{
    for (const std::string &n : GetNames()) {
        ColTransf *t = GetColTransf(n.c_str(), false);
        if (!t)
            continue;
        visit(n, t);
        ReleaseColTransf(t);
    }
}

int32_t TColTransfFac::GetColTransfNames(std::vector<std::string> *out, int32_t kind)
{
    if (!out)
        return -1;
    out->clear();
    for (const auto &e : strategies)
        if (!e->name.empty() && (kind == 0 || (e->strategy && e->strategy->GetKind() == kind)))
            out->push_back(e->name);
    return 0;
}

int32_t TColTransfFac::GetNamesByDstProc(std::vector<std::string> *out, const char *process)
{
    if (!out)
        return -1;
    out->clear();
    ForEachListed([&](const std::string &n, ColTransf *t) {
        std::string s, d;
        t->GetProfileInfo(&s, &d);
        if (nocase_equal(d.empty() ? s : d, process ? process : ""))
            out->push_back(n);
    });
    return 0;
}

int32_t TColTransfFac::GetNamesUsingProc(std::vector<std::string> *out, const char *process)
{
    if (!out)
        return -1;
    const std::string p = process ? process : "";
    ForEachListed([&](const std::string &n, ColTransf *t) {
        std::string s, d;
        t->GetProfileInfo(&s, &d);
        if (nocase_equal(s, p) || nocase_equal(d, p))
            out->push_back(n);
    });
    return 0;
}

int32_t TColTransfFac::GetNamesUsingLink(std::vector<std::string> *out, const char *product, const char *link)
{
    if (!out)
        return -1;
    ForEachListed([&](const std::string &n, ColTransf *t) {
        if (nocase_equal(t->cmykLinkName, link ? link : "") && nocase_equal(t->cmykProductName, product ? product : ""))
            out->push_back(n);
    });
    return 0;
}

int32_t TColTransfFac::GetNamesUsingGCRPreset(std::vector<std::string> *out, const char *preset)
{
    if (!out)
        return -1;
    const std::string p = preset ? preset : "";
    ForEachListed([&](const std::string &n, ColTransf *t) {
        for (const TProcLinkGCRPar *g : {t->processGcr.get(), t->specialGcr.get()})
            if (g && g->GetName() && nocase_equal(g->GetName(), p)) {
                out->push_back(n);
                return;
            }
    });
    return 0;
}

int32_t TColTransfFac::GetNamesUsingInk(std::vector<std::string> *out, const InkId &ink)
{
    if (!out)
        return -1;
    out->clear();
    ForEachListed([&](const std::string &n, ColTransf *t) {
        if (uses_ink(t, proc_fac(library_), ink, true))
            out->push_back(n);
    });
    return 0;
}

bool TColTransfFac::GetNamesUsingInkOutsideProcs(const char *ink, const char *book, std::vector<std::string> *out)
{
    if (!out)
        return false;
    const InkId id(ink ? ink : "", book ? book : "");
    ForEachListed([&](const std::string &n, ColTransf *t) {
        if (uses_ink(t, proc_fac(library_), id, false))
            out->push_back(n);
    });
    return !out->empty();
}

bool TColTransfFac::IsInkUsed(const char *ink, const char *book)
{
    std::vector<std::string> names;
    GetNamesUsingInk(&names, InkId(ink ? ink : "", book ? book : ""));
    return !names.empty();
}

bool TColTransfFac::IsGCRPresetUsed(const char *preset)
{
    std::vector<std::string> names;
    GetNamesUsingGCRPreset(&names, preset);
    return !names.empty();
}

bool TColTransfFac::IsDevLinkRefinementUsed(const char *file)
{
    bool used = false;
    ForEachListed([&](const std::string &, ColTransf *t) {
        used = used || (file && nocase_equal(t->devLinkRefinementFile, file));
    });
    return used;
}

const char *TColTransfFac::ScanColorStrategyName(bool restart, const char *const *books, const char *const *inks,
                                                 int32_t count, bool check_count, bool as_set, int32_t /*unused*/,
                                                 const char *src, const char *dst, const char *link,
                                                 const char *product, int32_t max_version, int32_t kind, int32_t inkset)
{
    if (restart)
        scanCursor = 0;
    // Ink sets that differ only in the member of an extra-colour group serve the same
    // documents: a valid ink set is compared by its family.
    const int32_t family = inkset >= 0 ? idb_inkset_family(inkset) : -1;
    TProcFac *procs = proc_fac(library_);
    while (scanCursor < strategies.size()) {
        ColTransfEl *e = strategies[scanCursor++].get();
        if (e->name.empty() || !e->strategy)
            continue;
        ColTransf *t = GetColTransf(e->name.c_str(), false);
        if (!t)
            continue;
        bool ok = true;
        {
            KeptProcesses kept(t, procs);
            // Destination and output inks, process names and the stored link. The destination
            // is loaded quietly: a strategy whose destination does not load has no inks here
            // and keeps its message.
            t->LoadProcs();
            const int32_t d = t->dstProc ? t->dstInkCount : 0;
            const int32_t n = t->GetNumberOfOutputInks();
            std::string s, dn;
            t->GetProfileInfo(&s, &dn);
            if (dn.empty())
                dn = s;
            if (check_count && d - int32_t(t->multiChannelInks.size()) != count)
                ok = false;
            if (ok && max_version != 0 && max_version < kColTransfKernelVersion &&
                t->GetRequiredVersion() > max_version)
                ok = false;
            if (ok && kind != 0 && t->GetKind() != kind)
                ok = false;
            // A destination that is not loaded prints no ink set.
            if (ok && family >= 0 &&
                (!procs || !procs->ProcExists(dn.c_str()) ||
                 idb_inkset_family(procs->GetProcInkSetId(dn.c_str())) != family))
                ok = false;
            if (ok && count >= 1)
                ok = count <= n && output_inks_match(t, books, inks, count, d, as_set);
            if (ok && src && *src && !nocase_equal(src, s))
                ok = false;
            if (ok && dst && *dst && !nocase_equal(dst, dn))
                ok = false;
            if (ok && link && *link && product && *product &&
                !(nocase_equal(link, t->cmykLinkName) && nocase_equal(product, t->cmykProductName)))
                ok = false;
        }
        ReleaseColTransf(t);
        if (ok)
            return e->name.c_str();
    }
    return nullptr;
}
