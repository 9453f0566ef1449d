// Operations of the process-link factory on stored links by product and name: saving with
// the users of the processes, removal guarded by the colour strategies, recalculation, the
// value lookups, the walk over the links of a product, one-colour conversions between two
// processes of the database and user-defined links.
#include "tproclinkfac.h"
#include "tproclinkpl.h"

#include "tcoltransffac.h"
#include "tcolorimetry.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproc_records.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {
// Links are looked up by product and name in the factory's lists, and the file work is left to
// StoreLink, CopyLink and RemoveLink. Saving and removal also keep the process factory's user
// counts in step, so a stored link holds one user on its source and one on its destination. The
// value lookups share one helper that falls back to a default, while the searches walk the
// factory's list and return the first match. Links made here get a unique name and are handed to
// AdoptLink once they are complete. Most failures come back as -1 or a null pointer.
const char kFile[] = "QXCMS/CMS/Private/Source/tproclinkfac";

// Gives the usable loaded link of product and name to f, or the default when there is none.
template <class T, class F>
T with_link(const TProcLinkFac &fac, const char *product, const char *name, T fallback, F f)
{
    TProcLink *l = product && name ? fac.FindLink(product, name) : nullptr;
    // A link whose status is not 0 counts as missing, so callers cannot tell an unknown name from
    // a broken link: both give the fallback.
    return l && l->GetStatus() == 0 ? f(*l) : fallback;
}
} // namespace

int32_t TProcLinkFac::SaveProcLink(TProcLink *link, int32_t with_table)
{
    // Read before StoreLink runs, because storing is what makes the link permanent; read
    // afterwards, a first save would look like a repeat and no users would be added.
    const bool was_stored = link && link->IsPermanent() != 0;
    // StoreLink refuses a null link, so the code below can use the pointer without testing it
    // again.
    if (StoreLink(link, with_table) != 0)
        return -1;
    TProcFac *procs = library_ ? library_->GetProcFac() : nullptr;
    if (!procs)
        return -1;
    // A stored link is one more user of each of its processes, once: saving it again changes
    // nothing, so that its removal gives the processes back as free as they were.
    if (was_stored)
        return 0;
    // One user is added per role, not per distinct process: a link from a process to itself adds
    // two users to it, and RemoveProcLink takes two away.
    for (const TProc *p : {link->GetSrcProc(), link->GetDstProc()})
        if (!p || procs->AddUser(p->GetName()) != 0)
            return -1;
    // The counts change in memory first and are written here. A failure gives -1 although the link
    // itself is already stored.
    return procs->SaveProcLists() == 0 ? 0 : -1;
}

int32_t TProcLinkFac::CopyProcLink(const char *product, const char *name, const char *new_name, const char *new_product)
{
    return CopyLink(product, name, new_name, new_product);
}

// Returns 0 when the link is gone, -2 when a colour strategy still uses it and -1 for other
// failures. The checks come first, so a refused removal leaves the link, its files and the user
// counts as they were.
int32_t TProcLinkFac::RemoveProcLink(const char *product, const char *name)
{
    if (!product || !name || !library_)
        return -1;
    TProcLink *link = FindLoaded(product, name);
    if (!link)
        return -1;
    // A link a colour strategy converts through stays, with everything it needs.
    if (TColTransfFac *strategies = library_->GetColTransfFac()) {
        std::vector<std::string> users;
        strategies->GetNamesUsingLink(&users, product, name);
        if (!users.empty())
            return -2;
    }
    // Fetched before anything is changed: without the process factory the users could not be given
    // back after the link is gone.
    TProcFac *procs = library_->GetProcFac();
    if (!procs)
        return -1;
    SetLinkUcpl(product, name, 1);
    // The names are copied into strings and the permanent flag is read now, because RemoveLink
    // clears that flag and may delete the link. The link pointer must not be used after that call.
    const std::string source = link->GetSrcProc() ? link->GetSrcProc()->GetName() : "";
    const std::string destination = link->GetDstProc() ? link->GetDstProc()->GetName() : "";
    const bool was_stored = link->IsPermanent() != 0;
    if (RemoveLink(product, name) != 0)
        return -1;
    // A link that was never stored added no users in SaveProcLink, so taking some away here would
    // free processes that other links still need.
    if (!was_stored)
        return 0;
    // The processes lose the user the stored link was.
    for (const std::string &p : {source, destination})
        if (!p.empty())
            procs->RemoveUser(p.c_str());
    return procs->SaveProcLists() == 0 ? 0 : -1;
}

int32_t TProcLinkFac::RecalculateProcLink(const char *product, const char *name)
{
    // Uses FindLoaded with no status test, unlike the value lookups, so a link in an error state
    // can still be recalculated.
    TProcLink *l = product && name ? FindLoaded(product, name) : nullptr;
    if (!l)
        return -1;
    return l->Recalculate() == 0 ? 0 : -1;
}

int32_t TProcLinkFac::GetLinkUcpl(const char *product, const char *name)
{
    return with_link(*this, product, name, 0, [](TProcLink &l) { return l.GetUcpl(); });
}

int32_t TProcLinkFac::SetLinkUcpl(const char *product, const char *name, int32_t v)
{
    // Here the fallback 1 is a failure result rather than a value: it is returned when there is no
    // usable link and nothing was set.
    return with_link(*this, product, name, 1, [v](TProcLink &l) { return l.SetUcpl(v); });
}

int32_t TProcLinkFac::GetLinkBlackMode(const char *product, const char *name)
{
    return with_link(*this, product, name, 0, [](TProcLink &l) { return l.GetBlackMode(); });
}

int32_t TProcLinkFac::GetLinkIntent(const char *product, const char *name)
{
    // Without a usable link the answer is 3, not the 0 that the other integer getters give.
    return with_link(*this, product, name, 3, [](TProcLink &l) { return l.GetIntent(); });
}

int32_t TProcLinkFac::GetLinkUseB2A(const char *product, const char *name)
{
    return with_link(*this, product, name, 0, [](TProcLink &l) { return int32_t(l.GetUseB2A()); });
}

int32_t TProcLinkFac::GetLinkGamutMapping(const char *product, const char *name)
{
    return with_link(*this, product, name, 0, [](TProcLink &l) { return l.GetGamutMapping(); });
}

int32_t TProcLinkFac::GetLinkCMYKPolicy(const char *product, const char *name)
{
    return with_link(*this, product, name, 0, [](TProcLink &l) { return l.GetCMYKPolicy(); });
}

int32_t TProcLinkFac::GetLinkBPC(const char *product, const char *name)
{
    return with_link(*this, product, name, 0, [](TProcLink &l) { return int32_t(l.GetBPC()); });
}

const char *TProcLinkFac::GetLinkIlluminant(const char *product, const char *name)
{
    return with_link(*this, product, name, static_cast<const char *>(nullptr),
                     [](TProcLink &l) { return l.GetIlluminantName(); });
}

TProcLinkGCRPar *TProcLinkFac::GetLinkGCRPreset(const char *product, const char *name)
{
    return with_link(*this, product, name, static_cast<TProcLinkGCRPar *>(nullptr),
                     [](TProcLink &l) { return l.GetGCRPreset(); });
}

// Each call returns one link and relies on the position that Next keeps in the factory. Pass a
// nonzero first to begin and 0 to go on; another walk through Next in between would move the same
// position. At the end the result and both file names are null.
const char *TProcLinkFac::NextLinkOfProduct(const char *product, const char **source, const char **destination,
                                            int32_t first, int32_t table_file_only)
{
    if (source)
        *source = nullptr;
    if (destination)
        *destination = nullptr;
    if (!product)
        return nullptr;
    for (TObj *o = Next(first); o; o = Next(0)) {
        auto *l = static_cast<TProcLink *>(o);
        // Products are compared without regard to case. Links with the previous-permanent mark are
        // passed over, so they do not show up in a listing.
        if (reuse_strcmp_nocase(l->GetProduct(), product) != 0 || l->GetPreviousPermanent())
            continue;
        if (table_file_only && !LinkFileExists(l->GetProduct(), l->GetName(), 1))
            continue;
        if (source)
            *source = l->GetSrcProcFileName();
        if (destination)
            *destination = l->GetDstProcFileName();
        return l->GetName();
    }
    return nullptr;
}

// Gives the first match in list order. No reference is added, so a caller that wants to keep the
// link must take its own.
TProcLink *TProcLinkFac::FindLinkByRanges(const char *product, const char *name, int32_t in_from, int32_t in_to,
                                          int32_t out_from, int32_t out_to) const
{
    if (!list_)
        return nullptr;
    for (TObjEl *e = list_->At(0); e; e = list_->After(e)) {
        auto *l = static_cast<TProcLink *>(e->object);
        if (l->MatchesNameAndRanges(product, name, in_from, in_to, out_from, out_to))
            return l;
    }
    return nullptr;
}

// Makes a separate link for the asked ink ranges from a stored one, leaving the stored link as it
// is. There are two ways: a new calculation from the stored parameters, or a second reading of the
// stored link limited to the ranges.
TProcLink *TProcLinkFac::LoadStoredLink(const char *product, const char *name, int32_t in_from, int32_t in_to,
                                        int32_t out_from, int32_t out_to)
{
    TProcLink *stored = product && name ? FindLoaded(product, name) : nullptr;
    if (!stored || stored->GetStatus() != 0 || !library_)
        return nullptr;
    TProc *s = stored->GetSrcProc();
    TProc *d = stored->GetDstProc();
    if (!s || !d)
        return nullptr;
    // Only the source's ink count decides, and a source of type "spec" takes the second way
    // whatever its count.
    if (s->GetNrOfInks() > correct_inks_ && reuse_strcmp_nocase(s->GetType(), "spec") != 0) {
        // A link over more inks than one table takes is made anew for the asked ranges.
        TCMS_ProcLinkParams block;
        stored->GetParams(&block);
        block.inFrom = in_from;
        block.inTo = in_to;
        block.outFrom = out_from;
        block.outTo = out_to;
        // With reuse left on, an existing link could be handed back instead of one made for these
        // ranges.
        block.reuse = 0;
        TProcLink *made = MakeProcLink(product, s, d, &block);
        TCMS_ProcLinkParamsFree(&block);
        return made;
    }
    // Held by a unique_ptr until AdoptLink, so each early return below deletes the half-made
    // variant.
    std::unique_ptr<TProcLinkPl> variant(new (std::nothrow)
                                             TProcLinkPl(library_, product, name, in_from, in_to, out_from, out_to));
    if (!variant || variant->GetStatus() != 0)
        return nullptr;
    variant->SetLinkMode(stored->GetLinkMode());
    char unique[128];
    if (MakeUniqueLinkName(product, unique, sizeof unique) != 0)
        return nullptr;
    // The stored name was needed to read the data. The variant is renamed before adoption, or the
    // list would hold two links of the same product and name.
    variant->SetName(unique);
    return AdoptLink(variant.release());
}

TProcLink *TProcLinkFac::FindMappedLink(const char *product, TProc *source, TProc *destination,
                                        const TIlluminant *illuminant, const TObserver *observer, int32_t value,
                                        const TMap *inversion) const
{
    if (!list_)
        return nullptr;
    for (TObjEl *e = list_->At(0); e; e = list_->After(e)) {
        auto *l = static_cast<TProcLink *>(e->object);
        if (skip_permanent_ && l->IsPermanent())
            continue;
        if (l->MatchesMappedParams(product, source, destination, illuminant, observer, value, inversion))
            return l;
    }
    return nullptr;
}

// Converts between the masters of two named processes through a mapped link. Returns 0 on success
// and -1 otherwise. A destination of "spec" is refused before any process is fetched, so nothing
// has to be released on that path.
int32_t TProcLinkFac::ConvertColorValues(const char *source, const double *values, const char *destination, double *out,
                                         const TMap *map, int32_t alternative, void *extra)
{
    if (!source || !values || !destination || !out || !library_)
        return -1;
    if (reuse_strcmp_nocase(destination, "spec") == 0)
        return -1;
    TProcFac *procs = library_->GetProcFac();
    if (!procs)
        return -1;
    // The masters of both processes, each with one reference of ours.
    auto master_of = [procs](const char *name) -> TProc * {
        TProc *p = procs->GetProc(name);
        if (!p)
            return nullptr;
        // The master gets its own reference before the process is released, since releasing the
        // process first could take the master with it. A process in an error state yields null,
        // yet is still released.
        TProc *m = p->GetStatus() == 0 ? procs->AddProcReference(p->GetMaster()) : nullptr;
        procs->ReleaseProc(p);
        return m;
    };
    TProc *from = master_of(source);
    // The destination is not fetched when the source failed. If both names lead to the same master
    // it is referenced twice, which matches the two releases at the end.
    TProc *to = from ? master_of(destination) : nullptr;
    int32_t result = -1;
    if (from && to) {
        if (alternative) {
            reuse_errorf(kFile, __LINE__, "%s", "alternative gamut mappers not supported anymore");
        } else {
            const TIlluminant *illuminant = library_->GetIlluminant();
            TProcLink *link = MakeMappedProcLink("", from, to, illuminant ? illuminant->Name() : nullptr,
                                                 library_->GetObserver(), library_->GetMeasGeom(), 0, map);
            if (link) {
                // The factory keeps the link for the next conversion between these processes.
                if (GetReferenceCount(link) == 1)
                    AddReference(link);
                if (link->GetStatus() == 0)
                    result = link->ConvertColour(values, out, static_cast<double *>(extra), 1, 0) == 0 ? 0 : -1;
                Release(link);
            }
        }
    }
    if (to)
        procs->ReleaseProc(to);
    if (from)
        procs->ReleaseProc(from);
    return result;
}

// Builds a temporary link with the model's settings whose table is filled by the caller's
// callback; user and argument are passed on to the table building. The model must be in order and
// have parameters. Null is returned on failure, and the unfinished link is deleted.
TProcLink *TProcLinkFac::MakeUserDefinedLink(TProcLink *model, void *user, TProcLinkPl::ConversionFn callback,
                                             int32_t black_mapping, int32_t high_resolution, int32_t argument,
                                             int32_t expand)
{
    if (!model || !callback || !library_ || !model->GetParameters() || model->GetStatus() != 0)
        return nullptr;
    char name[128];
    if (MakeUniqueLinkName(model->GetProduct(), name, int32_t(sizeof name)) != 0)
        return nullptr;
    std::unique_ptr<TProcLinkPl> link;
    // A planar model is copied whole. Any other kind gives only its parameters and
    // black-generation preset, and that constructor takes no name, which is why the name is set
    // below for both.
    if (const auto *planar = dynamic_cast<const TProcLinkPl *>(model))
        link.reset(new (std::nothrow) TProcLinkPl(*planar, name));
    else
        link.reset(new (std::nothrow) TProcLinkPl(*model->GetParameters(), model->GetGCRPreset()));
    if (!link || link->GetStatus() != 0)
        return nullptr;
    link->SetName(name);
    link->SetBlackMode(black_mapping);
    // The copy may have taken the permanent marks from a stored model; they are cleared because
    // this link has not been stored.
    link->MakePermanent(0);
    link->SetPreviousPermanent(0);
    link->SetLinkMode(2);
    // Always filled anew: a copy of a planar model may carry the model's own table.
    if (link->BuildTables(1, high_resolution, user, callback, argument, nullptr, nullptr, expand) != 0 ||
        link->GetStatus() != 0)
        return nullptr;
    return AdoptLink(link.release());
}

// Matches the whole display name without regard to case, so "sondrel" gives "drvxr" but "Sondrel
// 2" gives null. The result is a string literal that the caller must not free.
const char *ProofDeviceProduct(const char *display_name)
{
    static const struct {
        const char *display;
        const char *product;
    } kDevices[] = {
        {"Digital Pelmarin", "drvxdw"}, {"Sondrel", "drvxr"}, {"Kestrun/U based Proofer", "drvxu"},
        {"QX5200", "qx5200"},           {"QX5220", "qx5220"}, {"QX5250", "qx5250"},
    };
    if (!display_name)
        return nullptr;
    for (const auto &d : kDevices)
        if (reuse_strcmp_nocase(display_name, d.display) == 0)
            return d.product;
    return nullptr;
}
