// Tools on the data files of the colour database.
#include "qxcms_tools.h"

#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"

#include <reuse/fdb.h>
#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cstring>
#include <string>

namespace {
const char kFile[] = "QXCMS/CMS/Private/Source/qxcms_tools";
constexpr int kPath = 4096;

// Finds the link's file with the extension in the product folder (writable tree first). The
// file name is the link name made safe for the file system; link-table files are lower-cased.
bool find_link_file(TLibrary *lib, const char *product, const char *link_name, const char *ext, char *path)
{
    char safe[1024];
    if (TProcFac::GetSafeFileName(link_name, safe, int32_t(sizeof safe)) != 0)
        return false;
    std::string lower = safe;
    reuse_trim_lower(lower.data());
    lower.resize(std::strlen(lower.c_str()));
    if (lib->SearchFile(path, kPath, product, lower.c_str(), ext, false, nullptr, lower == safe) == 0)
        return true;
    return lower != safe && lib->SearchFile(path, kPath, product, safe, ext, false, nullptr, true) == 0;
}
} // namespace

int qxcms_rem_pl(TCMSLibrary::Handle h, const char *product, const char *link_name)
{
    TLibrary *lib = h && h->GetLibrary() ? h->GetLibrary().get() : nullptr;
    TProcFac *pf = lib ? lib->GetProcFac() : nullptr;
    TProcLinkFac *lf = lib ? lib->GetProcLinkFac() : nullptr;
    if (!pf || !lf || !link_name)
        return -1;
    const char *src = nullptr, *dst = nullptr;
    if (lf->GetLinkProcNames(product, link_name, &src, &dst) != 0 || !src || !dst)
        return -1;
    // The names belong to the link, which may go away below.
    const std::string source = src, destination = dst;
    TProcLink *link = lf->OpenStoredLink(product, link_name);
    if (!link)
        return -1;
    const int32_t made = link->MakePermanent(0);
    lf->Release(link);
    if (made != 0 || pf->RemoveUser(source.c_str()) != 0 || pf->RemoveUser(destination.c_str()) != 0 ||
        lf->FlushLinkLists() != 0 || pf->SaveProcLists() != 0)
        return -1;
    // The link is no longer permanent: once given back, the factory lets go of it.
    link = lf->OpenStoredLink(product, link_name);
    if (!link)
        return -1;
    lf->Release(link);
    lf->DropIfUnused(link);

    char path[kPath];
    if (find_link_file(lib, product, link_name, "pl", path) && fdb_delete(path) != 0) {
        reuse_errorf(kFile, __LINE__, "qxcms_rem_pl: delete device link file for  %s failed", link_name);
        return -1;
    }
    if (find_link_file(lib, product, link_name, "mcdl", path) && fdb_delete(path) != 0) {
        reuse_errorf(kFile, __LINE__, "qxcms_rem_pl: delete device link file for %s failed", link_name);
        return -1;
    }
    return 0;
}

int qxcms_file_tree(TCMSLibrary::Handle h, const char *name, const char *extension, const char *folder, char *tree)
{
    TLibrary *lib = h && h->GetLibrary() ? h->GetLibrary().get() : nullptr;
    if (!lib || !tree || !folder || !*folder)
        return -1;
    char path[kPath];
    if (lib->SearchFile(path, kPath, folder, name, extension, false, nullptr, true) != 0)
        return -1;
    // The path is root/<tree>/<folder>/<name>: the tree letter stands two places before the
    // folder. A folder whose name holds "." is written as nested folders and is not found.
    const std::string p = path, f = std::string("/") + folder + "/";
    const size_t at = p.rfind(f);
    if (at == std::string::npos || at < 1)
        return -1;
    tree[0] = p[at - 1];
    tree[1] = '\0';
    return 0;
}
