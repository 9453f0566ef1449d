#include "foundation/GFSystemFontIterator.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

std::vector<std::string> GListSystemFontFiles()
{
    std::vector<std::string> files;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return files;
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
    FcConfigDestroy(config);
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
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
