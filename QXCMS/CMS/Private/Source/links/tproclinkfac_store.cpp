// Storing, copying and removing the stored device links of the process-link factory: what
// colour strategies use to keep the link they built under their own name.
#include "tproclinkfac.h"
#include "tproclinkpl.h"

#include "bgcmsif_proclinkpriv.h"
#include "cms_files.h"
#include "tlibrary.h"
#include "tproc.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <platform/os/os.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {
const char kFile[] = "QXCMS/CMS/Private/Source/tproclinkfac";
// A table file larger than this is not copied byte for byte (the copy computes its own).
constexpr std::streamoff kMaxTableFile = std::streamoff(512) << 20;

// The whole file, or false when it cannot be read within the bound.
bool read_file(const std::string &path, std::string *out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxTableFile)
        return false;
    in.seekg(0, std::ios::beg);
    out->assign(size_t(size), '\0');
    in.read(out->data(), size);
    return in.gcount() == size;
}
} // namespace

int32_t TProcLinkFac::StoreLink(TProcLink *link, int32_t with_table)
{
    if (!link || link->GetStatus() != 0 || !link->GetName() || !*link->GetName()) {
        reuse_errorf(kFile, __LINE__, "%s", "Cannot store a process link without a name");
        return -1;
    }
    if (EnsureLinkLists(link->GetProduct()) != 0)
        return -1;
    const bool was_stored = link->IsPermanent() != 0;
    if (link->Save(with_table ? 1 : 0, nullptr, nullptr) != 0)
        return -1;
    // A link that becomes a stored one stays loaded after its maker lets it go, as the links
    // read from the lists do.
    if (!was_stored)
        AddReference(link);
    // A link whose list entry did not reach the disc is not stored: the caller hears of it
    // (the entry stays pending, so a later flush writes it).
    return FlushLinkLists();
}

int32_t TProcLinkFac::CopyLink(const char *product, const char *name, const char *new_name, const char *new_product)
{
    if (!product || !name || !new_name || !*new_name || !library_)
        return -1;
    TProcLink *model = FindLoaded(product, name);
    if (!model || model->GetStatus() != 0) {
        reuse_errorf(kFile, __LINE__, "Process Link %s is not found in the database.", name);
        return -1;
    }
    // The model's own spelling of its product names the folder of a copy in the same product.
    const char *target = new_product && *new_product ? new_product : model->GetProduct();
    if (reuse_strcmp_nocase(model->GetProduct(), target) == 0 && reuse_strcmp_nocase(name, new_name) == 0)
        return 0; // a link copied onto itself is already there
    TProc *source = model->GetSrcProc();
    TProc *destination = model->GetDstProc();
    if (!source) {
        const char *s = model->GetSrcProcFileName();
        if (!s || !*s)
            reuse_errorf(kFile, __LINE__, "%s", "Source process is not defined");
        else
            reuse_errorf(kFile, __LINE__, "The source process %s is not found in the database.", s);
        return -1;
    }
    if (!destination) {
        const char *d = model->GetDstProcFileName();
        if (!d || !*d)
            reuse_errorf(kFile, __LINE__, "%s", "Destination process is not defined");
        else
            reuse_errorf(kFile, __LINE__, "The destination process %s is not found in the database.", d);
        return -1;
    }
    if (EnsureLinkLists(target) != 0)
        return -1;
    // The model's table file, read before anything under the new name is touched.
    // A link of at most four inks a side keeps its link-table file; a multi-colour link (or one
    // of an older store) its multi-table file.
    std::string table;
    bool have_table = false, link_table = false;
    if (auto *pl = dynamic_cast<TProcLinkPl *>(model)) {
        char found[1024];
        if (!pl->NeedsMultiColourTables() &&
            cmsif_find_link_table(library_, model->GetProduct(), model->GetName(), found, int32_t(sizeof found)) &&
            read_file(found, &table))
            have_table = link_table = true;
        for (const char *tree : {"w", "r"}) {
            const std::string path = pl->McdlPath(tree);
            if (!have_table && !path.empty() && TLibrary::FileExists(path.c_str()) && read_file(path, &table)) {
                have_table = true;
                break;
            }
        }
    }
    TCMS_ProcLinkParams block;
    model->GetParams(&block);
    block.reuse = 0;
    if (FindLoaded(target, new_name) && RemoveLink(target, new_name) != 0)
        return -1;
    TProcLink *copy = MakeStoredLink(target, new_name, source, destination, &block);
    if (!copy)
        return -1;
    copy->SetUcpl(model->GetUcpl());
    int32_t result = -1;
    auto *copy_pl = dynamic_cast<TProcLinkPl *>(copy);
    const std::string copy_path = !copy_pl     ? std::string()
                                  : link_table ? copy_pl->LinkTablePath()
                                               : copy_pl->McdlPath("w");
    if (have_table && !copy_path.empty() && qxos::WriteFileAtomically(copy_path, table.data(), table.size(), true))
        result = StoreLink(copy, 0);
    else
        result = StoreLink(copy, 1);
    if (result != 0) {
        copy->MakePermanent(0);
        copy->AddToLinkList();
        if (!copy_path.empty())
            std::remove(copy_path.c_str());
        FlushLinkLists();
        Release(copy); // the only reference: the copy is deleted
        return -1;
    }
    return 0; // the maker's reference is the factory's own, as for a link read from a list
}

int32_t TProcLinkFac::RemoveLink(const char *product, const char *name)
{
    if (!product || !name || !library_)
        return -1;
    TProcLink *link = FindLoaded(product, name);
    if (!link)
        return -1;
    int32_t result = 0;
    char dir[1024];
    if (library_->GetPath(dir, sizeof dir, link->GetProduct(), "", "", "w", false, nullptr) == 0) {
        const std::string stored = std::string(dir) + percent_escape(link->GetName());
        // Link-table files are saved under the lower-case safe name.
        auto *pl = dynamic_cast<TProcLinkPl *>(link);
        const std::string saved_pl = pl ? pl->LinkTablePath() : std::string();
        for (const std::string &path : {stored + ".pl", saved_pl, stored + ".mcdl"}) {
            if (!path.empty() && TLibrary::FileExists(path.c_str()) && std::remove(path.c_str()) != 0) {
                reuse_errorf(kFile, __LINE__, "qxcms_rem_pl: delete pl %s%s failed", link->GetName(),
                             path.substr(path.rfind('.')).c_str());
                result = -1;
            }
        }
    }
    if (result != 0)
        return -1;
    link->MakePermanent(0);
    link->AddToLinkList();
    // A list that cannot be written still names the link: the removal is not done. The entry's
    // deletion stays pending in the registration, so the next successful flush writes it.
    const int32_t flushed = FlushLinkLists();
    DropIfUnused(link);
    return flushed == 0 ? 0 : -1;
}
