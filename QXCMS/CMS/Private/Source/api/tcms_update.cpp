// Update of a colour-management data tree: file steps over the read trees of two libraries.
#include "tcms_update.h"

#include "api_guard.h"
#include "tlibrary.h"

#include <platform/os/atomic_file.h>
#include <reuse/reuse_text.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr int32_t kPathMax = 1024;

// A name taken from a folder listing that can stand as one file name in another folder.
bool plain_file_name(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

bool path_of(TLibrary &lib, const char *folder, const std::string &name, const char *tree, std::string *out)
{
    char buffer[kPathMax];
    if (!plain_file_name(name) ||
        lib.GetPath(buffer, sizeof buffer, folder, name.c_str(), nullptr, tree, false, nullptr) != 0)
        return false;
    *out = buffer;
    return true;
}

// The regular files of a folder of the read tree whose names pass the filter, sorted.
std::vector<std::string> list_folder(TLibrary &lib, const char *folder, const std::function<bool(const char *)> &keep)
{
    std::vector<std::string> names;
    char buffer[kPathMax];
    if (lib.GetPath(buffer, sizeof buffer, folder, "", nullptr, "r", false, nullptr) != 0)
        return names;
    DIR *dir = ::opendir(buffer);
    if (!dir)
        return names;
    while (const dirent *e = ::readdir(dir)) {
        const std::string path = std::string(buffer) + "/" + e->d_name;
        struct stat st {};
        if (!plain_file_name(e->d_name) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (keep(e->d_name))
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool ends_with_nocase(const char *name, const char *suffix)
{
    const size_t n = std::strlen(name), s = std::strlen(suffix);
    return n >= s && reuse_strcmp_nocase(name + n - s, suffix) == 0;
}

// Copies source over target through a temporary file beside the target and gives the target
// the source's modification time. False when anything failed; the target is then as it was.
bool copy_file(const std::string &source, const std::string &target)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode);
    qxos::AtomicFile out;
    ok = ok && out.open(target);
    char chunk[65536];
    while (ok) {
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0)
            ok = false;
        else if (n == 0)
            break;
        else
            ok = out.write(chunk, size_t(n));
    }
    ::close(in);
    if (!ok || !out.commit(true))
        return false;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, target.c_str(), times, 0); // without it the target is newer: no harm
    return true;
}

bool time_of(const std::string &path, struct timespec *t)
{
    struct stat st {};
    if (TCMS_GetFileStatus(path.c_str(), &st) != 0)
        return false;
    *t = st.st_mtim;
    return true;
}

struct StepTexts {
    const char *what; // "layout database file", "test image", "illuminant"
};

using Lister = std::vector<std::string> (*)(TCMSLibraryHandle);

int32_t update_files(TCMSLibraryPair pair, Lister list, const char *folder, const StepTexts &texts)
{
    return cms_api::guard(0, [&]() -> int32_t {
        TCMSLibraryHandle src_h = std::move(pair.source), dst_h = std::move(pair.destination);
        TLibraryRef src = src_h ? src_h->GetLibrary() : nullptr;
        TLibraryRef dst = dst_h ? dst_h->GetLibrary() : nullptr;
        if (!src || !dst)
            return 0;
        const std::vector<std::string> from = list(src_h), to = list(dst_h);
        for (const std::string &name : from) {
            auto same = std::find_if(to.begin(), to.end(), [&](const std::string &n) {
                return reuse_strcmp_nocase(n.c_str(), name.c_str()) == 0;
            });
            std::string source_path, target_path;
            const std::string &target_name = same == to.end() ? name : *same;
            if (!path_of(*src, folder, name, "r", &source_path) ||
                !path_of(*dst, folder, target_name, "r", &target_path))
                continue;
            if (same == to.end()) {
                char dir[kPathMax];
                if (dst->GetPath(dir, sizeof dir, folder, "", nullptr, "r", false, nullptr) == 0)
                    ::mkdir(dir, 0777);
                if (copy_file(source_path, target_path))
                    std::printf("+ - copying %s: %s was not present in destination tree. Copied\n", texts.what,
                                name.c_str());
                else
                    std::printf("- - copying %s: %s could not be copied\n", texts.what, name.c_str());
                continue;
            }
            struct timespec s {
            }, d{};
            if (!time_of(source_path, &s)) {
                std::printf("- - copying %s: can not get status of %s in source directory\n", texts.what, name.c_str());
                continue;
            }
            if (!time_of(target_path, &d)) {
                std::printf("- - copying %s: can not get status of %s in destination directory\n", texts.what,
                            target_name.c_str());
                continue;
            }
            // Whole seconds, as the file-status call has always been read here.
            if (d.tv_sec < s.tv_sec) {
                if (copy_file(source_path, target_path))
                    std::printf("+ - copying %s: %s was more recent in source tree. Overwritten\n", texts.what,
                                name.c_str());
                else
                    std::printf("- - copying %s: %s could not be copied\n", texts.what, name.c_str());
            } else {
                std::printf("- - copying %s: %s was more recent in destination tree. Not copied\n", texts.what,
                            name.c_str());
            }
        }
        std::fflush(stdout);
        return 0;
    });
}

} // namespace

int32_t TCMS_GetFileStatus(const char *path, struct stat *status)
{
    if (!path || !status)
        return -1;
    return ::stat(path, status) == 0 ? 0 : -1;
}

std::vector<std::string> TCMS_ListTestImages(TCMSLibraryHandle h)
{
    return cms_api::with_library(std::move(h), std::vector<std::string>(), [](TLibrary &lib) {
        return list_folder(lib, "tim", [](const char *) { return true; });
    });
}

std::vector<std::string> TCMS_ListIlluminants(TCMSLibraryHandle h)
{
    return cms_api::with_library(std::move(h), std::vector<std::string>(), [](TLibrary &lib) {
        return list_folder(lib, "cmn", [](const char *name) { return ends_with_nocase(name, ".ill"); });
    });
}

std::vector<std::string> ListLayoutDbFiles(TCMSLibraryHandle h)
{
    return cms_api::with_library(std::move(h), std::vector<std::string>(), [](TLibrary &lib) {
        std::vector<std::string> names;
        for (const char *name :
             {"calib.res", "gradation.res", "location.res", "page.res", "pattern.res", "spectros.res", "table.res"}) {
            char buffer[kPathMax];
            if (lib.SearchFile(buffer, sizeof buffer, "cmn", name, nullptr, false, nullptr, false) != -2)
                names.emplace_back(name);
        }
        return names;
    });
}

int32_t TCMS_UpdateLayoutDbFiles(TCMSLibraryPair pair)
{
    return update_files(std::move(pair), ListLayoutDbFiles, "cmn", {"layout database file"});
}

int32_t TCMS_UpdateTestImages(TCMSLibraryPair pair)
{
    return update_files(std::move(pair), TCMS_ListTestImages, "tim", {"test image"});
}

int32_t TCMS_UpdateIlluminants(TCMSLibraryPair pair)
{
    return update_files(std::move(pair), TCMS_ListIlluminants, "cmn", {"illuminant"});
}
