#include "foundation/GFSystemFontIterator.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace {
// fontconfig's configuration with the list it gave, kept between listings: loading the
// configuration parses every configuration file, while asking whether it is still up to date
// only looks at the times of those files and of the font folders.
struct SystemFontList {
    std::mutex lock;
    FcConfig* config = nullptr;
    std::vector<std::string> files;
};
SystemFontList& TheSystemFontList()
{
    static SystemFontList* list = new SystemFontList;  // lives to the end of the process
    return *list;
}

std::vector<std::string> ListFiles(FcConfig* config)
{
    std::vector<std::string> files;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* set = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file)
                files.emplace_back(reinterpret_cast<const char*>(file));
        }
        FcFontSetDestroy(set);
    }
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}
}  // namespace

std::vector<std::string> GListSystemFontFiles()
{
    SystemFontList& list = TheSystemFontList();
    std::lock_guard<std::mutex> hold(list.lock);
    // A changed configuration file or font folder (a font added or removed) loads it again.
    if (list.config && FcConfigUptoDate(list.config))
        return list.files;
    if (list.config) {
        FcConfigDestroy(list.config);
        list.config = nullptr;
    }
    list.files.clear();
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return {};
    static const bool released = [] {
        // The configuration goes at process end: parts of it are reachable only through
        // fontconfig's mapped cache files.
        std::atexit([] {
            SystemFontList& l = TheSystemFontList();
            std::lock_guard<std::mutex> h(l.lock);
            if (l.config)
                FcConfigDestroy(l.config);
            l.config = nullptr;
        });
        return true;
    }();
    (void)released;
    list.config = config;
    list.files = ListFiles(config);
    return list.files;
}

namespace {
std::string TrimTrailing(std::string s)
{
    while (!s.empty() && (s.back() == '/' || s.back() == ' '))
        s.pop_back();
    return s;
}
}  // namespace

void PFSystemFontIteratorDS::Reset()
{
    state_ = 0;
    fontsFolder_.clear();
    files_.clear();
    index_ = 0;
    seen_.clear();
}

// Absolute, not seen before, and not inside the fonts folder (those are found by
// whoever walks the folder delivered first).
bool PFSystemFontIteratorDS::Accept(const std::string& path)
{
    if (path.empty() || path[0] != '/' || seen_.count(path))
        return false;
    if (!fontsFolder_.empty() &&
        (path == fontsFolder_ || (path.compare(0, fontsFolder_.size(), fontsFolder_) == 0 &&
                                  path.size() > fontsFolder_.size() && path[fontsFolder_.size()] == '/')))
        return false;
    return true;
}

bool PFSystemFontIteratorDS::Next(GPathName& out)
{
    for (;;) {
        if (state_ == 5)
            return false;
        if (state_ == 0) {
            state_ = 1;
            const char* env = std::getenv("QX_SYSTEM_FONTS_FOLDER");
            fontsFolder_ = TrimTrailing(env && *env ? env : "/usr/share/fonts");
            files_ = GListSystemFontFiles();
            index_ = 0;
            struct stat st;
            if (!fontsFolder_.empty() && fontsFolder_[0] == '/' && stat(fontsFolder_.c_str(), &st) == 0 &&
                S_ISDIR(st.st_mode)) {
                out.SetFileSystemPath(fontsFolder_);
                seen_.insert(fontsFolder_);
                return true;
            }
            fontsFolder_.clear();
            continue;
        }
        if (index_ >= files_.size()) {
            state_ = 5;
            return false;
        }
        std::string path = TrimTrailing(files_[index_++]);
        if (Accept(path)) {
            seen_.insert(path);
            out.SetFileSystemPath(path);
            return true;
        }
    }
}
