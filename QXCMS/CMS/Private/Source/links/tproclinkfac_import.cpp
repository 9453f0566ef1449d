// Reading a stored link back from a link archive (as TProcLink::Export writes them): its
// table and side files go into the product's folder of the writable tree, then its entry
// into the product's link list, which makes it a stored link of the factory.
#include "tproclinkfac.h"

#include "tcachefile.h"
#include "tdevlinkarchive.h"
#include "tlibrary.h"
#include "tproclink.h"
#include "tproclinkregandbuild.h"

#include <platform/os/os.h>
#include <reuse/filepacker.h>
#include <reuse/reuse_text.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kMaxArchiveEntries = 16;
// Longest link file name a link keeps.
constexpr size_t kMaxLinkName = 126;

void put(char *message, int32_t size, const std::string &text)
{
    if (message && size > 0)
        reuse_strncpy0(message, text.c_str(), size_t(size - 1));
}

bool ends_with_nocase(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() &&
           reuse_strcmp_nocase(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

struct ArchiveEntry {
    std::string name;
    std::string data;
};

} // namespace

int32_t TProcLinkFac::ImportLinkFP(TLibrary *library, FilePacker *archive, const char *name, const char *product,
                                   char *message, int32_t size, int32_t store)
{
    put(message, size, "");
    if (!library || !archive || !name || !*name || !product || !*product || size < 0)
        return -1;
    return ImportDeviceLinkEntries(library, archive, name, product, message, size_t(size), store ? 0 : 1);
}

int32_t TProcLinkFac::ImportLinkFP(TLibrary *library, const char *archive_path, const char *name, const char *product,
                                   char *message, int32_t size, int32_t store)
{
    put(message, size, "");
    if (!library || !archive_path || !*archive_path || !name || !*name || !product || !*product)
        return -1;
    if (strnlen(name, kMaxLinkName + 1) > kMaxLinkName) {
        put(message, size, "Process link name too long");
        return -1;
    }
    FilePacker *archive = FilePacker_Open(archive_path, FILEPACKER_READ, nullptr);
    if (!archive) {
        put(message, size, "Not enough memory");
        return -1;
    }
    struct Close {
        FilePacker *archive;
        ~Close() { FilePacker_Close(archive); }
    } close{archive};
    char text[FILEPACKER_TEXT_SIZE] = {};
    if (FilePacker_GetError(archive, text) != FILEPACKER_OK) {
        put(message, size, text);
        return -1;
    }
    char description[FILEPACKER_TEXT_SIZE] = {};
    FilePacker_GetDescription(archive, description);
    if (!ends_with_nocase(description, std::string("Product=") + product)) {
        put(message, size, std::string("Archive is not ") + product);
        return -1;
    }

    // The entries: the link-list entry, the table file and its side files, all in the
    // product's folder of the archive.
    const std::string folder_prefix = std::string(product) + "/";
    const std::string safe = percent_escape(name);
    std::vector<ArchiveEntry> entries;
    std::string list_file, list_entry, table_extension;
    for (int32_t i = 0; i <= kMaxArchiveEntries; ++i) {
        char *data = nullptr;
        size_t length = 0;
        char entry_name[FILEPACKER_TEXT_SIZE] = {};
        const int r = FilePacker_Extract(archive, &data, &length, entry_name);
        if (r == FILEPACKER_ERR_END)
            break;
        if (r != FILEPACKER_OK || i == kMaxArchiveEntries) {
            FilePacker_GetError(archive, text);
            put(message, size, r != FILEPACKER_OK ? std::string(text) : "Damaged archive");
            return -1;
        }
        const std::string n(entry_name);
        if (n == "No")
            continue; // the archive's stand-in for a link list without this link
        if (n.size() <= folder_prefix.size() ||
            reuse_strncmp_nocase(n.c_str(), folder_prefix.c_str(), folder_prefix.size()) != 0) {
            put(message, size, std::string("Archive is not ") + product);
            return -1;
        }
        const std::string file = n.substr(folder_prefix.size());
        if (file.find('/') != std::string::npos)
            return -1;
        if (file == "qxcms_proc_link.res" || file == "cms_device_link.res") {
            list_file = file;
            list_entry.assign(data ? data : "", length);
            continue;
        }
        const size_t dot = file.rfind('.');
        const std::string base = dot == std::string::npos ? file : file.substr(0, dot);
        const std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
        if (reuse_strcmp_nocase(base.c_str(), safe.c_str()) != 0 ||
            !(ext == "pl" || ext == "mcdl" || ext == "plcor" || ext == "ilut" || ext == "ylut"))
            continue; // nothing of this link
        if (ext == "pl" || ext == "mcdl")
            table_extension = ext;
        entries.push_back({file, std::string(data ? data : "", length)});
    }
    const std::string header = "[" + safe + "]";
    if (table_extension.empty() || list_file.empty() || list_entry.compare(0, header.size(), header) != 0) {
        put(message, size, std::string("Archive holds no process link ") + name);
        return -1;
    }
    if (!store)
        return 0; // the archive holds the link: nothing more is asked
    if (TProcLink *existing = OpenStoredLink(product, name)) {
        Release(existing);
        put(message, size, std::string("Process link ") + name + " exists already");
        return -1;
    }
    if (EnsureLinkLists(product) != 0) {
        put(message, size, "Cannot make the link lists of the product");
        return -1;
    }
    char folder[2048];
    if (library->GetPath(folder, sizeof folder, product, "", "", "w", false, nullptr) != 0)
        return -1;
    // The table and side files first, then the list entry that makes them a stored link.
    for (const ArchiveEntry &e : entries)
        if (!qxos::WriteFileAtomically(std::string(folder) + e.name, e.data.data(), e.data.size())) {
            put(message, size, std::string("Cannot write ") + e.name);
            return -1;
        }
    // The entry goes in through the factory's own copy of the list, which writes the list
    // file as a whole; read from a scratch list file beside it.
    const int32_t channel_class = list_file == "cms_device_link.res" ? 1 : 0;
    auto *held = dynamic_cast<TProcLinkRegAndBuildTCMS *>(FindRegistration(product, channel_class));
    if (!held || !held->ListFile())
        return -1;
    const std::string scratch = std::string(folder) + "_import_" + safe + ".res";
    if (!qxos::WriteFileAtomically(scratch, list_entry.data(), list_entry.size(), false)) {
        put(message, size, std::string("Cannot write ") + list_file);
        return -1;
    }
    int32_t copied = -1;
    {
        TCacheFile entry(scratch.c_str(), false, false);
        if (entry.Status() == 0)
            copied = held->ListFile()->CopyTopic(&entry, safe.c_str());
    }
    std::remove(scratch.c_str());
    if (copied != 0) {
        put(message, size, std::string("Cannot read the list entry of ") + name);
        return -1;
    }
    held->SetModified(1);
    if (held->Flush() != 0) {
        put(message, size, std::string("Cannot write ") + list_file);
        return -1;
    }
    ScanRegistration(held);
    TProcLink *imported = OpenStoredLink(product, name);
    if (!imported) {
        put(message, size, std::string("Process link ") + name + " cannot be read");
        return -1;
    }
    Release(imported);
    return 0;
}
