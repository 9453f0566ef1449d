// Process-link factory and black-generation preset factory.
#include "tproc_records.h"
#include "tproclinkfac.h"
#include "tproclinkdirty.h"
#include "tproclinkgcrpar.h"
#include "tproclinkpl.h"
#include "tproclinkunified.h"

#include "cms_files.h"
#include "tcachefile.h"
#include "tcms_proc.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tspectrum.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <new>

#include "tcolorimetry.h"

#include <platform/os/os.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <memory>

namespace {
const char kFile[] = "QXCMS/CMS/Private/Source/tproclinkfac";

TProcLinkFac::DeviceConverter g_device_converter = nullptr;
void *g_device_converter_user = nullptr;

// A link computed colour by colour between two processes; it has no tables to build.
class TProcLinkComputed : public TProcLink {
public:
    TProcLinkComputed(TLibrary *library, const char *name, TProc *source, TProc *destination,
                      const TCMS_ProcLinkParams *block, int32_t option, const char *product = "")
        : TProcLink(library, product, name, source, destination, block), option_(option)
    {
    }
    int32_t Build(int32_t, void *, void *) override { return 0; }
    int32_t ConvertPlanes(const uint8_t *const *src, int32_t src_step, uint8_t *const *dst, int32_t dst_step,
                          int32_t count) override
    {
        return ConvertPlanesByColour(src, src_step, dst, dst_step, count);
    }
    int32_t Option() const { return option_; }

private:
    int32_t option_;
};
} // namespace

void TProcLinkFac::SetDeviceConverter(DeviceConverter converter, void *user)
{
    g_device_converter = converter;
    g_device_converter_user = user;
}

int32_t TProcLinkFac::ConvertColour(const char *source, const double *values, const char *destination, double *out,
                                    const TMap *map, int32_t alternative, void *extra)
{
    if (alternative) {
        reuse_errorf(kFile, __LINE__, "%s", "alternative gamut mappers not supported anymore");
        return -1;
    }
    if (!source || !values || !destination || !out || !library_)
        return -1;
    TProcFac *procs = library_->GetProcFac();
    TProcDescription from, to;
    if (!procs || !procs->Describe(source, &from) || !procs->Describe(destination, &to))
        return -1;
    if (to.type == "spec")
        return -1;
    auto colorimetric = [](const TProcDescription &d) {
        return d.type == "lab" || d.type == "lab_wp" || d.type == "xyz";
    };
    if (colorimetric(to) && (colorimetric(from) || from.type == "spec")) {
        const TIlluminant *illuminant = library_->GetIlluminant();
        const TObserver *observer = library_->GetObserver();
        if (!illuminant || !observer)
            return -1;
        TColorimetry colorimetry(illuminant, observer, 36);
        double white[3], xyz[3];
        if (colorimetry.Status() != 0 || colorimetry.GetWhitePoint(white) != 0)
            return -1;
        TLabSpace space(white);
        if (from.type == "xyz")
            std::memcpy(xyz, values, sizeof xyz);
        else if (from.type == "spec")
            colorimetry.ValuesToXYZ(values, xyz, 36);
        else
            space.LabToXYZ(values, xyz);
        if (to.type == "xyz") {
            std::memcpy(out, xyz, sizeof xyz);
        } else {
            space.XYZToLab(xyz, out);
            // The white-point part of "lab_wp" is the reference white itself.
            for (int i = 3; i < to.nr_inks; ++i)
                out[i] = 0;
        }
        return 0;
    }
    // A bare description has no model of its own (it converts through this factory). Processes
    // with models always convert through their link; only a conversion that involves a bare
    // description goes to the installed device converter, when there is one.
    auto has_model = [&](const char *name) {
        TProc *p = procs->GetProc(name);
        const bool r = p && !p->IsEmpty();
        if (p)
            procs->ReleaseProc(p);
        return r;
    };
    if (!has_model(source) || !has_model(destination)) {
        if (g_device_converter)
            return g_device_converter(g_device_converter_user, library_, source, values, destination, out, map);
        return -1;
    }
    // The link between the two processes converts, under the database's illuminant, observer
    // and measurement geometry and with the intent of the record: relative to the paper for
    // the relative intents, absolute for intent 5. XYZ (Y = 100) and a CIELAB white point are
    // given and returned as such; the processes' own values of them are divided by 100.
    double in[64] = {}, result[64] = {};
    const int32_t ns = std::clamp(from.nr_inks, 0, 64), nd = std::clamp(to.nr_inks, 0, 64);
    std::memcpy(in, values, size_t(ns) * sizeof(double));
    if (from.type == "xyz" || from.type == "lab_wp")
        for (int32_t i = 0; i < ns; ++i)
            in[i] /= 100.0;
    std::memcpy(result, out, size_t(nd) * sizeof(double));
    if (ConvertColorValues(source, in, destination, result, map, 0, extra) != 0)
        return -1;
    if (to.type == "xyz")
        for (int32_t i = 0; i < 3; ++i)
            result[i] *= 100.0;
    if (to.type == "lab_wp") {
        // The white-point part of "lab_wp" is the reference white itself.
        for (int32_t i = 0; i < nd; ++i)
            result[i] = i < 3 ? result[i] * 100.0 : 0;
    }
    std::memcpy(out, result, size_t(nd) * sizeof(double));
    return 0;
}

void TProcLinkFac::SetLibrary(TLibrary *library)
{
    TCMSObjFac::SetLibrary(library);
    correct_inks_ = 4;
    if (library && library->GetConfig()) {
        int32_t n = 0;
        if (library->GetConfig()->GetInt("plfac", "nrcorrectinks", &n) == 0)
            correct_inks_ = n;
    }
}

const TLinkResolutions &TProcLinkFac::Resolutions()
{
    if (!resolutions_.Loaded() && library_) {
        TConfig config(*library_);
        resolutions_.Load(&config);
    }
    return resolutions_;
}

std::vector<std::string> TProcLinkFac::ListLinkFolders()
{
    std::vector<std::string> out;
    if (!library_)
        return out;
    char root[1024];
    if (library_->GetPath(root, sizeof root, "", "", "", "w", false, nullptr) != 0)
        return out;
    for (const std::string &name : cms_folder_entries(root, true))
        if (TLibrary::FileExists((std::string(root) + name + "/qxcms_proc_link.res").c_str()))
            out.push_back(name);
    return out;
}

int32_t TProcLinkFac::RegisterLinkList(const char *list_file, const char *folder_path, const char *folder_name,
                                       int32_t kind)
{
    if (!list_file || !folder_path)
        return -1;
    TCacheFile f(list_file, folder_path, false);
    if (f.Status() != 0)
        return -1;
    const std::string path = f.Path();
    const int64_t stamp = cms_file_stamp(path);
    auto add = [&](const std::string &name) {
        for (auto &r : registrations_)
            if (r.file == path && r.name == name) {
                r.stamp = stamp; // refreshed
                return;
            }
        registrations_.push_back({name, path, folder_name ? folder_name : "", kind, stamp});
    };
    add("@");
    for (const char *topic = f.NextTopic(nullptr, true); topic; topic = f.NextTopic(nullptr, false))
        add(topic);
    // The list's registration object loads the stored links the list describes.
    AddRegistration(list_file, folder_path, folder_name, kind);
    return 0;
}

TProcLink *TProcLinkFac::GetLink(const char *name, TProc *source, TProc *destination, const TIlluminant *illuminant,
                                 const TObserver *observer, const TMeasGeom *geometry, int32_t option, const void *)
{
    if (!source || !destination)
        return nullptr;
    if (!illuminant)
        reuse_errorf(kFile, __LINE__, "%s", "Error while determining the illuminant of the processlink");
    const char *n = name ? name : "";
    if (list_)
        for (TObjEl *e = list_->At(0); e; e = list_->After(e)) {
            auto *l = dynamic_cast<TProcLinkComputed *>(static_cast<TProcLink *>(e->object));
            if (l && std::strcmp(l->GetName(), n) == 0 && l->HasProcesses(source, destination) &&
                l->GetIlluminant() == illuminant && l->Option() == option)
                return AdoptLink(l);
        }
    TCMS_ProcLinkParams block;
    block.illuminant = illuminant;
    block.observer = observer;
    block.geometry = geometry;
    std::unique_ptr<TProcLink> l(new (std::nothrow)
                                     TProcLinkComputed(library_, n, source, destination, &block, option));
    TCMS_ProcLinkParamsFree(&block);
    if (!l) {
        reuse_errorf(kFile, __LINE__, "%s", "No memory");
        return nullptr;
    }
    if (l->GetStatus() != 0)
        return nullptr;
    return Take(std::move(l));
}

TProcLink *TProcLinkFac::Take(std::unique_ptr<TProcLink> link)
{
    if (!link)
        return nullptr;
    Register(link.get());
    if (GetReferenceCount(link.get()) <= 0) {
        // The list did not take the link: it is deleted here, never handed out unowned.
        reuse_errorf(kFile, __LINE__, "%s", "Failure adding the processlink");
        return nullptr;
    }
    return link.release();
}

bool TProcLinkFac::NeedsSync()
{
    if (AnyLinkListChanged())
        return true;
    for (const auto &r : registrations_)
        if (cms_file_stamp(r.file) != r.stamp)
            return true;
    return false;
}

int32_t TProcLinkFac::Reset()
{
    registrations_.clear();
    const int32_t result = TObjFac::Reset(); // the links first: they refer to their lists
    link_lists_.clear();
    return result;
}

// ---------------------------------------------------------------- registrations of link lists

int32_t TProcLinkFac::AddRegistration(const char *file_name, const char *folder_path, const char *product,
                                      int32_t channel_class)
{
    std::unique_ptr<TProcLinkRegAndBuildTCMS> r(
        new (std::nothrow) TProcLinkRegAndBuildTCMS(library_, file_name, folder_path, product, channel_class));
    if (!r) {
        status_ = 2;
        reuse_errorf(kFile, __LINE__, "%s", "No memory");
        return -1;
    }
    if (r->Status() != 0)
        return -1; // no list file there: not kept, no message
    for (const auto &held : link_lists_)
        if (held->IsSame(r.get()))
            return ScanRegistration(held.get());
    try {
        link_lists_.push_back(std::move(r));
    } catch (const std::bad_alloc &) {
        reuse_errorf(kFile, __LINE__, "%s", "Failure adding the Register And Build object");
        return -1;
    }
    return ScanRegistration(link_lists_.back().get());
}

int32_t TProcLinkFac::ScanRegistration(TProcLinkRegAndBuild *registration)
{
    if (!registration)
        return 0;
    for (std::unique_ptr<TProcLink> l(registration->NextLink(1)); l; l.reset(registration->NextLink(0))) {
        if (FindLoaded(l->GetProduct(), l->GetName()) || l->GetStatus() != 0)
            continue;
        Take(std::move(l)); // the factory's list holds it and its use count, or it is deleted
    }
    return 0;
}

TProcLinkRegAndBuild *TProcLinkFac::FindRegistration(const char *product, int32_t channel_class) const
{
    for (const auto &r : link_lists_)
        if (reuse_strcmp_nocase(r->GetProduct(), product ? product : "") == 0 && r->GetChannelClass() == channel_class)
            return r.get();
    return nullptr;
}

int32_t TProcLinkFac::FlushLinkLists()
{
    if (list_)
        for (TObjEl *e = list_->At(0); e; e = list_->After(e)) {
            auto *l = static_cast<TProcLink *>(e->object);
            if (l->IsPermanentChanged() && (l->IsPermanent() || l->GetPreviousPermanent()))
                l->AddToLinkList();
        }
    // Every list is written even when one fails; the failure is the caller's to report.
    int32_t result = 0;
    for (const auto &r : link_lists_)
        if (r->Flush() != 0)
            result = -1;
    return result;
}

int32_t TProcLinkFac::AnyLinkListChanged()
{
    for (const auto &r : link_lists_)
        if (r->HasChanged())
            return 1;
    return 0;
}

// ---------------------------------------------------------------- loaded links

TProcLink *TProcLinkFac::FindLoaded(const char *product, const char *name) const
{
    if (!list_)
        return nullptr;
    for (TObjEl *e = list_->At(0); e; e = list_->After(e)) {
        auto *l = static_cast<TProcLink *>(e->object);
        if (l->HasNames(product, name))
            return l;
    }
    return nullptr;
}

TProcLink *TProcLinkFac::OpenStoredLink(const char *product, const char *name)
{
    TProcLink *l = FindLoaded(product, name);
    if (!l || l->GetStatus() != 0)
        return nullptr;
    return Register(l) == 0 ? l : nullptr;
}

int32_t TProcLinkFac::GetLinkProcNames(const char *product, const char *name, const char **source,
                                       const char **destination)
{
    if (source)
        *source = nullptr;
    if (destination)
        *destination = nullptr;
    const TProcLink *l = FindLoaded(product, name);
    if (!l)
        return -1;
    if (source)
        *source = l->GetSrcProcFileName();
    if (destination)
        *destination = l->GetDstProcFileName();
    return 0;
}

TProcLink *TProcLinkFac::ReferenceLink(TProcLink *link)
{
    if (link)
        Register(link);
    return link;
}

int32_t TProcLinkFac::DropIfUnused(TProcLink *link)
{
    if (!link || link->IsPermanent())
        return 0;
    // Only the factory's own reference left: releasing it deletes the link.
    if (GetReferenceCount(link) == 1)
        Release(link);
    return 0;
}

TProc *TProcLinkFac::GetSrcProc(const TProcLink *link)
{
    TProcFac *procs = library_ ? library_->GetProcFac() : nullptr;
    return link && procs && link->GetSrcProc() ? procs->AddProcReference(link->GetSrcProc()) : nullptr;
}

TProc *TProcLinkFac::GetDstProc(const TProcLink *link)
{
    TProcFac *procs = library_ ? library_->GetProcFac() : nullptr;
    return link && procs && link->GetDstProc() ? procs->AddProcReference(link->GetDstProc()) : nullptr;
}

int32_t TProcLinkFac::IsGCRPresetUsed(const char *name)
{
    if (!list_ || !name)
        return 0;
    for (TObjEl *e = list_->At(0); e; e = list_->After(e)) {
        const char *preset = static_cast<TProcLink *>(e->object)->GetGCRPresetName();
        if (preset && std::strcmp(preset, name) == 0)
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- making links

TProcLink *TProcLinkFac::AdoptLink(TProcLink *link)
{
    if (!link)
        return nullptr;
    if (link->GetStatus() == 0) {
        AddReference(link);
        if (GetReferenceCount(link) > 0)
            return link;
    }
    if (GetReferenceCount(link) <= 0)
        delete link;
    return nullptr;
}

TProcLink *TProcLinkFac::FindEqualLink(const char *product, TProc *source, TProc *destination,
                                       const TCMS_ProcLinkParams *block)
{
    if (!list_ || !block)
        return nullptr;
    std::unique_ptr<TProcLinkPar> wanted(
        TProcLinkPar::FromParams(library_, product, "", source, destination, block, 0));
    if (!wanted || wanted->GetStatus() != 0)
        return nullptr;
    TProcLinkGCRPar none;
    const TProcLinkGCRPar *preset = block->gcrPreset ? block->gcrPreset : &none;
    for (TObjEl *e = list_->At(0); e; e = list_->After(e)) {
        auto *l = static_cast<TProcLink *>(e->object);
        if (skip_permanent_ && l->IsPermanent())
            continue;
        if (l->HasSameParameters(*wanted, preset))
            return l;
    }
    return nullptr;
}

namespace {

// The first inks of `served` are those of `asked`, in the same order (names and books ignoring
// case): a part link feeds a master link's leading channels.
bool leads_with(const TProc *served, const TProc *asked)
{
    if (!served || !asked || asked->GetNrOfInks() > served->GetNrOfInks())
        return false;
    for (int32_t i = 0; i < asked->GetNrOfInks(); ++i)
        if (reuse_strcmp_nocase(served->GetInkName(i), asked->GetInkName(i)) != 0 ||
            reuse_strcmp_nocase(served->GetInkBook(i), asked->GetInkBook(i)) != 0)
            return false;
    return true;
}

} // namespace

TProcLink *TProcLinkFac::FindMasterLink(const char *product, TProc *source, TProc *destination,
                                        const TCMS_ProcLinkParams *block)
{
    if (!list_ || !block)
        return nullptr;
    TProcLinkGCRPar none;
    const TProcLinkGCRPar *preset = block->gcrPreset ? block->gcrPreset : &none;
    for (TObjEl *e = list_->At(0); e; e = list_->After(e)) {
        auto *l = static_cast<TProcLink *>(e->object);
        if ((skip_permanent_ && l->IsPermanent()) || !l->GetGCRPreset() || !preset->Equals(l->GetGCRPreset()))
            continue;
        if (!leads_with(l->GetSrcProc(), source) || !leads_with(l->GetDstProc(), destination))
            continue;
        // Processes of the link's own size are served by an equal link or a new one.
        if (l->GetSrcProc()->GetNrOfInks() == source->GetNrOfInks() &&
            l->GetDstProc()->GetNrOfInks() == destination->GetNrOfInks())
            continue;
        // An equal preset serves: the link is asked with its own preset object.
        TProcLinkPar *wanted = TProcLinkPar::FromParams(library_, product, "", source, destination, block, 0);
        if (l->Matches(wanted, l->GetGCRPreset(), 0) && l->ForwardToSource(nullptr, nullptr, nullptr) == 0)
            return l;
    }
    return nullptr;
}

bool TProcLinkFac::LinkFileExists(const char *product, const char *name, int32_t)
{
    if (!library_ || !product || !name)
        return false;
    const std::string stored = percent_escape(name);
    // Link-table files are saved under the lower-case name.
    std::string lower = stored;
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char *tree : {"w", "r"}) {
        char dir[1024];
        if (library_->GetPath(dir, sizeof dir, product, "", "", tree, false, nullptr) != 0)
            continue;
        for (const std::string &file : {stored + ".pl", lower + ".pl", stored + ".mcdl"})
            if (TLibrary::FileExists((std::string(dir) + file).c_str()))
                return true;
    }
    return false;
}

int32_t TProcLinkFac::MakeUniqueLinkName(const char *product, char *buffer, int32_t size)
{
    if (!buffer || size < 13)
        return -1;
    auto refused = [&](const char *candidate) {
        return FindLoaded(product, candidate) != nullptr || LinkFileExists(product, candidate, 0);
    };
    for (int i = 0; i < 5; ++i)
        if (MakeUniqueName("procl_", buffer, size) == 0 && !refused(buffer))
            return 0;
    for (int64_t n = Count();; ++n) {
        std::snprintf(buffer, size_t(size), "procl_%05lld", static_cast<long long>(n));
        if (!refused(buffer))
            return 0;
    }
}

bool TProcLinkFac::NeedsDirtyLink(const TProc *source, const TProc *destination) const
{
    // A source of more inks than one group holds converts group by group, unless it models all
    // its inks at once (ICC device or multi-colour process of at most seven inks, a unified
    // process) or is spectral; a colorimetric destination keeps the plain link for the smaller
    // sources that are not ink processes. A colorimetric source (CIELAB with its white point
    // has six channels) has no inks to group.
    const int32_t n = source->GetNrOfInks();
    return !source->IsColorimetric() && correct_inks_ >= 1 && n > correct_inks_ &&
           ((!source->IsICCDevice() && !source->IsMultiColour()) || n > 7) &&
           (!destination->IsColorimetric() || n > 7 || source->IsInkProcess()) &&
           reuse_strcmp_nocase(source->GetType(), "spec") != 0 && !source->IsUnified();
}

TProcLink *TProcLinkFac::MakeProcLink(const char *product, TProc *source, TProc *destination,
                                      const TCMS_ProcLinkParams *block)
{
    if (!block || !source || !destination || !library_)
        return nullptr;
    // The proposed illuminant must fit the two processes: processes of different illuminants
    // (1) or a proposal of another illuminant (-1, replaced) refuse the link, as does a
    // proposal that cannot be replaced. The replacement is not used here: the link's
    // parameters take the block's illuminant again.
    const TIlluminant *illuminant = block->illuminant ? block->illuminant : library_->GetIlluminant();
    if (DetermineLinkIlluminant(library_, source, destination, &illuminant) != 0 || !illuminant) {
        reuse_errorf(kFile, __LINE__, "%s", "Error while determining the illuminant of the processlink");
        return nullptr;
    }
    if (!library_->GetProcFac()) {
        reuse_errorf(kFile, __LINE__, "%s", "No Process Factory !");
        return nullptr;
    }
    if (block->reuse) {
        if (TProcLink *equal = FindEqualLink(product, source, destination, block))
            return AdoptLink(equal);
        // A loaded link over more inks of the same processes serves through a part link.
        if (TProcLink *master = block->partLinks ? FindMasterLink(product, source, destination, block) : nullptr) {
            std::unique_ptr<TProcLink> part(new (std::nothrow)
                                                TProcLinkPart(library_, source, destination, master->GetWorkingLink()));
            char part_name[128];
            if (!part || part->GetStatus() != 0 || MakeUniqueLinkName(product, part_name, sizeof part_name) != 0)
                return nullptr;
            part->SetName(part_name);
            return Take(std::move(part));
        }
    }
    TProcLink *link = BuildProcLink(product, source, destination, block);
    if (!link) {
        reuse_errorf(kFile, __LINE__, "%s", "Cannot make process !!");
        return nullptr;
    }
    return AdoptLink(link);
}

std::vector<int32_t> CompleteInkOrder(const int32_t *order, int32_t count, int32_t master_inks)
{
    std::vector<int32_t> full;
    if (master_inks <= 0)
        return {-1};
    full.reserve(size_t(master_inks) + 1);
    std::vector<uint8_t> used(size_t(master_inks), 0);
    // The given indices first (an index outside the master or given twice is left out), then
    // the master's other inks in ascending order.
    for (int32_t i = 0; order && i < count && i < master_inks; ++i) {
        const int32_t k = order[i];
        if (k >= 0 && k < master_inks && !used[size_t(k)]) {
            used[size_t(k)] = 1;
            full.push_back(k);
        }
    }
    for (int32_t k = 0; k < master_inks; ++k)
        if (!used[size_t(k)])
            full.push_back(k);
    full.push_back(-1);
    return full;
}

TProc *TProcLinkFac::NormalisedProc(TProc *process)
{
    TProcFac *procs = library_ ? library_->GetProcFac() : nullptr;
    if (!process || !procs)
        return nullptr;
    TProc *master = process->GetMaster();
    int32_t count = 0;
    const int32_t *selection = process->GetInkSelection(&count);
    // A process over all of its master's inks in their own order is its own normal form; so is
    // a unified process and a part of a part (its selection is not one of the master's inks).
    if (process->IsUnified() || !master || master == process || process->Resolve() != master || !selection)
        return procs->AddProcReference(process);
    const std::vector<int32_t> order = CompleteInkOrder(selection, count, master->GetNrOfInks());
    const int32_t m = master->GetNrOfInks();
    bool identity = count == m;
    for (int32_t i = 0; identity && i < m; ++i)
        identity = order[size_t(i)] == i;
    if (identity)
        return procs->AddProcReference(master);
    return procs->GetInkSubsetProc(master->GetName(), order.data(), m, nullptr);
}

TProcLink *TProcLinkFac::BuildProcLink(const char *product, TProc *source, TProc *destination,
                                       const TCMS_ProcLinkParams *block)
{
    if (!block || !source || !destination || !library_)
        return nullptr;
    TProcFac *procs = library_->GetProcFac();
    if (!procs)
        return nullptr;
    // The link is made over the processes of the masters' inks, the asked inks leading; a part
    // link serves the asked processes through it.
    TProc *src = NormalisedProc(source);
    TProc *dst = src ? NormalisedProc(destination) : nullptr;
    auto give_back = [&]() {
        if (dst)
            procs->ReleaseProc(dst);
        if (src)
            procs->ReleaseProc(src);
    };
    if (!src || !dst) {
        give_back();
        return nullptr;
    }
    TProcLink *link = block->reuse ? FindEqualLink(product, src, dst, block) : nullptr;
    if (!link) {
        // A new link is a stored device link (not permanent until it is saved).
        char name[127];
        if (MakeUniqueLinkName(product, name, sizeof name) != 0) {
            give_back();
            return nullptr;
        }
        // A link of one process with black to itself under the product "gcr" or an ink-saving
        // preset regenerates the black of its separations.
        const bool black_generation = source == destination && source->GetBlackIndex() >= 0 &&
                                      (reuse_strcmp_nocase(product ? product : "", "gcr") == 0 ||
                                       (block->gcrPreset && block->gcrPreset->GetKind() == 1));
        link = block->unified             ? static_cast<TProcLink *>(new (std::nothrow)
                                                             TProcLinkUnified(library_, product, name, src, dst, block))
               : NeedsDirtyLink(src, dst) ? static_cast<TProcLink *>(new (std::nothrow) TProcLinkDirty(
                                                library_, correct_inks_, product, name, source, destination, block))
               : black_generation
                   ? static_cast<TProcLink *>(new (std::nothrow) TProcLinkPlGCR(library_, product, name, source, block))
                   : new (std::nothrow) TProcLinkPl(library_, product, name, src, dst, block);
        if (link && FindLoaded(product, link->GetName()) && MakeUniqueLinkName(product, name, sizeof name) == 0)
            link->SetName(name);
    }
    if (link && link->GetStatus() == 0 && link->GetSrcProc() && link->GetDstProc() &&
        (link->GetSrcProc()->GetNrOfInks() != source->GetNrOfInks() ||
         link->GetDstProc()->GetNrOfInks() != destination->GetNrOfInks())) {
        // The wrapper holds its own reference to the link; a new link nobody else holds goes
        // into the factory's list so that the wrapper's release deletes it.
        const bool fresh = GetReferenceCount(link) <= 0;
        if (fresh && !AdoptLink(link))
            link = nullptr;
        std::unique_ptr<TProcLink> part(link ? new (std::nothrow) TProcLinkPart(library_, source, destination, link)
                                             : nullptr);
        if (fresh && link)
            Release(link); // the part link's reference keeps it
        char part_name[128];
        link = nullptr;
        if (part && part->GetStatus() == 0 && MakeUniqueLinkName(product, part_name, sizeof part_name) == 0) {
            part->SetName(part_name);
            link = part.release();
        }
    }
    give_back();
    return link;
}

TProcLink *TProcLinkFac::MakeStoredLink(const char *product, const char *name, TProc *source, TProc *destination,
                                        const TCMS_ProcLinkParams *block)
{
    if (!source || !destination || !block || !name || !*name || !library_)
        return nullptr;
    std::unique_ptr<TProcLink> link(new (std::nothrow)
                                        TProcLinkPl(library_, product, name, source, destination, block));
    if (!link) {
        reuse_errorf(kFile, __LINE__, "%s", "Cannot make process !!");
        return nullptr;
    }
    if (link->GetStatus() != 0)
        return nullptr;
    link->MakePermanent(1);
    return Take(std::move(link));
}

// ---------------------------------------------------------------- link lists of a product

int32_t TProcLinkFac::EnsureLinkLists(const char *product)
{
    if (!product || !library_)
        return -1;
    std::string p = product;
    const char *blank = " \t\r\n";
    p.erase(0, p.find_first_not_of(blank));
    const size_t end = p.find_last_not_of(blank);
    p.erase(end == std::string::npos ? 0 : end + 1);
    for (char &c : p)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    // The product names a folder of the trees: nothing that leaves it or adds levels.
    if (p.empty() || p == "." || p == ".." || p.find_first_of("/\\") != std::string::npos ||
        std::any_of(p.begin(), p.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7f; })) {
        reuse_errorf(kFile, __LINE__, "Not a product folder name: %.60s", p.c_str());
        return -1;
    }
    char rdir[1024], wdir[1024];
    if (library_->GetPath(wdir, sizeof wdir, p.c_str(), "", "", "w", false, nullptr) != 0)
        return -1;
    const bool in_read = library_->GetPath(rdir, sizeof rdir, p.c_str(), "", "", "r", false, nullptr) == 0 &&
                         TLibrary::IsDirectory(rdir);
    std::error_code ec;
    if (!TLibrary::IsDirectory(wdir) && !std::filesystem::create_directories(wdir, ec) && !in_read)
        return -1;
    struct L {
        const char *file;
        int32_t channel_class;
    };
    for (const L &l : {L{"qxcms_proc_link.res", 0}, L{"cms_device_link.res", 1}}) {
        const std::string path = std::string(wdir) + l.file;
        if (TLibrary::FileExists(path.c_str()))
            continue;
        if (!qxos::WriteFileAtomically(path, "", 0, true)) {
            reuse_errorf(kFile, __LINE__, "Unable to create resource file %s for product %s", l.file, p.c_str());
            return -1;
        }
        AddRegistration(l.file, wdir, p.c_str(), l.channel_class);
    }
    return 0;
}

int32_t TProcLinkFac::ListLinksOfProcess(const char *process, std::vector<std::string> *names,
                                         std::vector<std::string> *products)
{
    if (!process || !list_ || !library_)
        return 0;
    char root[1024];
    if (library_->GetPath(root, sizeof root, "", "", "", "w", false, nullptr) != 0)
        return 0;
    for (const std::string &product : cms_folder_entries(root, true))
        for (TObjEl *e = list_->At(0); e; e = list_->After(e)) {
            auto *l = static_cast<TProcLink *>(e->object);
            if (reuse_strcmp_nocase(l->GetProduct(), product.c_str()) != 0 || l->GetPreviousPermanent() ||
                std::strncmp(l->GetName(), "_tmp_", 5) == 0)
                continue;
            const TProc *s = l->GetSrcProc(), *d = l->GetDstProc();
            if ((s && std::strcmp(s->GetName(), process) == 0) || (d && std::strcmp(d->GetName(), process) == 0)) {
                if (names)
                    names->push_back(l->GetName());
                if (products)
                    products->push_back(product);
            }
        }
    return 0;
}

int32_t TProcLinkFac::FindLinksOfProcess(const char *process, std::vector<std::string> *names,
                                         std::vector<std::string> *products)
{
    std::vector<std::string> n, p;
    ListLinksOfProcess(process, &n, &p);
    if (names)
        names->insert(names->end(), n.begin(), n.end());
    if (products)
        products->insert(products->end(), p.begin(), p.end());
    return n.empty() ? 0 : 1;
}

int32_t TProcLinkFac::CountLinksOfProcess(const char *process)
{
    std::vector<std::string> names;
    ListLinksOfProcess(process, &names, nullptr);
    return int32_t(names.size());
}

// ---------------------------------------------------------------- lookups of stored links

TProcLink *TProcLinkFac::GetProcLink(const char *product, const char *name, int32_t in_from, int32_t in_to,
                                     int32_t out_from, int32_t out_to)
{
    if (TProcLink *l = FindLinkByRanges(product, name, in_from, in_to, out_from, out_to))
        return AdoptLink(l);
    // A stored link of that name serves the asked ranges through a variant of it.
    if (TProcLink *variant = LoadStoredLink(product, name, in_from, in_to, out_from, out_to))
        return variant;
    reuse_errorf(kFile, __LINE__, "%s", "No Such Process link in database !!");
    return nullptr;
}

namespace {
// A link's illuminant answers a search for the wanted one: the same name, or "D50" for the
// standard D50 illuminant.
bool illuminant_matches(const char *own, const char *wanted)
{
    return reuse_strcmp_nocase(own, wanted) == 0 ||
           (reuse_strcmp_nocase(own, "D50") == 0 && reuse_strcmp_nocase(wanted, "CIE Illuminant D50") == 0);
}

// A stored link's illuminant answers a search when its name is the wanted one exactly; the one
// allowance is a link recorded under "D50" for the standard "CIE Illuminant D50", in any case.
bool stored_illuminant_matches(const char *own, const char *wanted)
{
    const char *o = own ? own : "";
    return std::strcmp(o, wanted) == 0 ||
           (reuse_strcmp_nocase(o, "D50") == 0 && reuse_strcmp_nocase(wanted, "CIE Illuminant D50") == 0);
}
} // namespace

const char *TProcLinkFac::FindStoredLink(const char *product, const char *source, const char *destination,
                                         int32_t black_mode, int32_t intent, int32_t permanent_only,
                                         const char *illuminant, int32_t first, TProcLink **link)
{
    if (link)
        *link = nullptr;
    for (TObj *o = Next(first); o; o = Next(0)) {
        auto *l = static_cast<TProcLink *>(o);
        TObjEl *cursor = GetCursor(); // the tests below must not move the walk
        bool pass = !(permanent_only && !l->IsPermanent());
        pass = pass && !(product && *product && std::strcmp(product, l->GetProduct()) != 0);
        pass = pass && !(source && std::strcmp(source, l->GetSrcProcFileName()) != 0);
        pass = pass && !(destination && std::strcmp(destination, l->GetDstProcFileName()) != 0);
        pass = pass && !(black_mode != -1 && black_mode != l->GetBlackMode());
        pass = pass && !(intent != -1 && intent != l->GetIntent());
        pass = pass && !(illuminant && !stored_illuminant_matches(l->GetIlluminantName(), illuminant));
        SetCursor(cursor);
        if (pass) {
            if (link)
                *link = l;
            return l->GetName();
        }
    }
    return nullptr;
}

namespace {
bool process_matches(const TProc *p, const char *name)
{
    if (!name || !*name)
        return true;
    return p && (reuse_strcmp_nocase(p->GetName(), name) == 0 || reuse_strcmp_nocase(p->GetFileName(), name) == 0);
}
} // namespace

const char *TProcLinkFac::FindNextLink(const char *product, const char *source, const char *destination, int32_t intent,
                                       int32_t black_mode, int32_t saveable_only, const char *illuminant,
                                       int32_t restart, TProcLink **link)
{
    if (link)
        *link = nullptr;
    for (TObj *o = Next(restart); o; o = Next(0)) {
        auto *l = static_cast<TProcLink *>(o);
        TObjEl *cursor = GetCursor(); // the tests below must not move the walk
        const TProc *s = l->GetSrcProc(), *d = l->GetDstProc();
        bool pass = s && d && s->IsPermanent() && d->IsPermanent();
        pass = pass && !(saveable_only && !l->IsPermanent());
        pass = pass && !(product && *product && reuse_strcmp_nocase(product, l->GetProduct()) != 0);
        pass = pass && process_matches(s, source) && process_matches(d, destination);
        pass = pass && !(intent != -1 && intent != l->GetIntent());
        pass = pass && !(black_mode != -1 && black_mode != l->GetBlackMode());
        pass = pass && !(illuminant && *illuminant && !illuminant_matches(l->GetIlluminantName(), illuminant));
        SetCursor(cursor);
        if (pass) {
            if (link)
                *link = l;
            return l->GetName();
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- links for inversions

TMap *TProcLinkFac::MakeDefaultMap(const TProc *source, const TProc *destination, int32_t intent, int32_t last)
{
    if (!source || !destination)
        return nullptr;
    const int32_t n = destination->GetNrOfInks();
    int32_t black = destination->GetBlackIndex(), mode = 2;
    if (n < 4)
        black = -1, mode = 0;
    else if (source->GetBlackIndex() < 1 || destination->GetBlackIndex() < 1)
        black = 3, mode = 1;
    auto *map = new (std::nothrow) TMap(black, 0, 4, mode, 0.0, n, intent, last);
    if (map && destination->IsICCDevice())
        map->UpdateBlackMode();
    return map;
}

TProcLink *TProcLinkFac::MakeMappedProcLink(const char *product, TProc *source, TProc *destination,
                                            const char *illuminant_name, const TObserver *observer,
                                            const TMeasGeom *geometry, int32_t value, const TMap *inversion)
{
    if (!source || !destination || !library_)
        return nullptr;
    // The caller's parameters are not changed: the adjustments go into a copy.
    std::unique_ptr<TMap> map(inversion ? new (std::nothrow) TMap(*inversion)
                                        : MakeDefaultMap(source, destination, 5, 0));
    if (!map) {
        reuse_errorf(kFile, __LINE__, "%s", "No memory");
        return nullptr;
    }
    if (destination->IsICCDevice())
        map->UpdateBlackMode();
    TIlluminantFactory *illuminants = library_->GetIlluminantFactory();
    const TIlluminant *illuminant =
        illuminants && illuminant_name && *illuminant_name ? illuminants->GetIlluminant(illuminant_name) : nullptr;
    if (!illuminant)
        illuminant = library_->GetIlluminant();
    if (DetermineLinkIlluminant(library_, source, destination, &illuminant) != 0 || !illuminant)
        reuse_errorf(kFile, __LINE__, "%s", "Error while determining the illuminant of the processlink");
    if (TProcLink *l = FindMappedLink(product, source, destination, illuminant, observer, value, map.get()))
        return AdoptLink(l);
    TCMS_ProcLinkParams block;
    block.illuminant = illuminant;
    block.observer = observer;
    block.geometry = geometry;
    block.cmatch = map->GetIntent();
    block.kmap = map->GetBlackMode() == 2 ? 1 : 0;
    block.linkMode = value;
    TProcLink *link = MakeProcLink(product, source, destination, &block);
    TCMS_ProcLinkParamsFree(&block);
    return link;
}
