// Use queries and the search by criteria over the strategy register.
#include "tcoltransf.h"
#include "tcoltransf_text.h"
#include "tcoltransffac.h"

#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkgcrpar.h"

#include "reuse/reuse_error.h"

#include <cctype>
#include <functional>

namespace {

const char kFile[] = "QXCMS/CMS/Private/Source/tcoltransffac";

bool uses_ink(ColTransf *t, const InkId &id, bool with_process_inks)
{
    for (const InkId &r : t->GetReferencedInks(with_process_inks)) {
        if (id.ink.empty() ? nocase_equal(r.book, id.book) : r.Same(id))
            return true;
    }
    return false;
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
        if (uses_ink(t, ink, true))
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
        if (uses_ink(t, id, false))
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
                                                 int32_t count, bool check_count, bool /*as_set*/, int32_t /*unused*/,
                                                 const char *src, const char *dst, const char *link,
                                                 const char *product, int32_t max_version, int32_t kind, int32_t inkset)
{
    if (restart)
        scanCursor = 0;
    while (scanCursor < strategies.size()) {
        ColTransfEl *e = strategies[scanCursor++].get();
        if (e->name.empty() || !e->strategy)
            continue;
        ColTransf *t = GetColTransf(e->name.c_str(), false);
        if (!t)
            continue;
        bool ok = true;
        t->LoadProcs();
        const int32_t d = t->dstProc ? t->dstInkCount : 0;
        std::string s, dn;
        t->GetProfileInfo(&s, &dn);
        if (dn.empty())
            dn = s;
        if (check_count && d - int32_t(t->multiChannelInks.size()) != count)
            ok = false;
        if (ok && max_version != 0 && max_version < kColTransfKernelVersion && t->GetRequiredVersion() > max_version)
            ok = false;
        if (ok && kind != 0 && t->GetKind() != kind)
            ok = false;
        if (ok && inkset >= 0 && (!t->dstProc || t->dstProc->GetInkSetId() != inkset))
            ok = false;
        if (ok && count >= 1 && inks && !books && t->dstProc) {
            for (int32_t i = 0; i < count && i < d && ok; ++i) {
                const char *out = t->dstProc->GetInkName(i);
                if (inks[i] && out && !nocase_equal(inks[i], out))
                    ok = false;
            }
        }
        if (ok && src && *src && !nocase_equal(src, s))
            ok = false;
        if (ok && dst && *dst && !nocase_equal(dst, dn))
            ok = false;
        if (ok && link && *link && product && *product &&
            !(nocase_equal(link, t->cmykLinkName) && nocase_equal(product, t->cmykProductName)))
            ok = false;
        t->ReleaseProcs();
        ReleaseColTransf(t);
        if (ok)
            return e->name.c_str();
    }
    return nullptr;
}
