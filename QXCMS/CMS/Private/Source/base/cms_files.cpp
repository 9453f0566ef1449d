// Small file helpers shared by the colour-database components.
#include "cms_files.h"

#include "tcachefile.h"

#include <reuse/reuse_list.h>
#include <reuse/reuse_utf8.h>

#include <sys/stat.h>

int64_t cms_file_stamp(const std::string &path)
{
    struct stat st {};
    if (utf8_stat(path.c_str(), &st) != 0)
        return 0;
    // Nanoseconds, so that changes within one second are seen too.
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::vector<std::string> cms_folder_entries(const std::string &folder, bool folders_only)
{
    std::vector<std::string> out;
    LIST *l = rsys_scan_dir(folder.c_str());
    if (!l)
        return out;
    for (int i = 0; i < list_count(l); ++i) {
        const char *name = static_cast<const char *>(list_getp(l, i));
        if (!folders_only || rsys_exists((folder + "/" + name).c_str()))
            out.emplace_back(name);
    }
    list_free(l);
    return out;
}
