// Reading a stored link back from a link archive (as TProcLink::Export writes them) through the
// device-link archive import: the archive's kind is checked, the stored link made under the
// asked name and its files written into the writable tree.
#include "tproclinkfac.h"

#include "tcachefile.h"
#include "tdevlinkarchive.h"
#include "tlibrary.h"
#include "tproclink.h"
#include "tproclinkregandbuild.h"

#include <platform/os/os.h>
#include <reuse/filepacker.h>
#include <reuse/reuse_text.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Longest link file name a link keeps.
constexpr size_t kMaxLinkName = 126;

void put(char *message, int32_t size, const std::string &text)
{
    if (message && size > 0)
        reuse_strncpy0(message, text.c_str(), size_t(size - 1));
}

} // namespace

int32_t TProcLinkFac::ImportLinkFP(TLibrary *library, FilePacker *archive, const char *name, const char *product,
                                   char *message, int32_t size, int32_t store)
{
    put(message, size, "");
    if (!library || !archive || !name || !*name || !product || !*product || size < 0)
        return -1;
    return ImportDeviceLinkEntries(library, archive, name, product, message, size_t(size), store ? 0 : 1);
}

int32_t TProcLinkFac::ImportLinkFP(TLibrary *library, const char *archive_path, const char *name, const char *kind,
                                   char *message, int32_t size, int32_t store)
{
    put(message, size, "");
    if (!library || !archive_path || !*archive_path || !name || !*name || !kind || !*kind || size < 0)
        return -1;
    if (strnlen(name, kMaxLinkName + 1) > kMaxLinkName) {
        put(message, size, "Process link name too long");
        return -1;
    }
    if (store)
        return ImportDeviceLinkArchive(library, archive_path, name, kind, message, size_t(size));

    // Only checked: an archive of that kind, with a product and the link-list entry of a link.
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
    const std::string tag = std::string(kind) + ": Product=";
    if (std::strncmp(description, kind, std::strlen(kind)) != 0) {
        put(message, size, std::string("Archive is not ") + kind);
        return -1;
    }
    if (std::strncmp(description, tag.c_str(), tag.size()) != 0 || !description[tag.size()] ||
        std::isspace(static_cast<unsigned char>(description[tag.size()]))) {
        put(message, size, std::string("Archive has no valid product: ") + description);
        return -1;
    }
    char *data = nullptr;
    size_t length = 0;
    char entry_name[FILEPACKER_TEXT_SIZE] = {};
    if (FilePacker_Extract(archive, &data, &length, entry_name) != FILEPACKER_OK) {
        FilePacker_GetError(archive, text);
        put(message, size, text);
        return -1;
    }
    if (!std::strstr(entry_name, "qxcms_proc_link.res") && !std::strstr(entry_name, "cms_device_link.res")) {
        put(message, size, std::string("Archive holds no process link ") + name);
        return -1;
    }
    return 0;
}
