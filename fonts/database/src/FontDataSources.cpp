// The chains of parsed-stream managers over the resource, central and system font registries,
// and the system font mirror directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "fontdb/FontDirDatabase.h"
#include "fontformats/GFException.h"
#include "fontdb/FontEntryCreate.h"
#include "fontdb/GFFileManager.h"
#include "fontdb/GFParsedStreamManager.h"
#include "fontdb/fontdb.h"
#include "fontdb/fontdb_internal.h"
#include "platform/os/os.h"
#include "reuse/pfs_path.h"
#include "reuse/qx_messages.h"

namespace {

// Builds layered lookups for CMaps and fonts: the resource registry backed by predefined CMaps,
// then the central fonts, then the system fonts. A layer that is not wanted or cannot be located
// becomes an empty registry, so a chain has the same tree shape at every level, and
// internal_systemMirror walks that shape by casts. Chains are built on first request, one per
// level, and kept in a process-wide table until internal_destroySources. The system registry and
// the mirror directory share one folder, and the cache file there decides by its absence or its
// time when either is filled again.
int32_t gSystemFonts = 0;
// Indexed by level: 0 CMaps only, 1 with central fonts, 2 with system fonts too. The table owns
// the chains; callers get raw pointers.
std::shared_ptr<GFParsedStreamManager> gSources[3];

// Nanoseconds, with 0 standing for a missing file; the callers below use that 0 as their test for
// "no cache yet".
int64_t FileTimeOf(const std::string& path) { return internal_filetime(path.c_str(), nullptr); }

GPathName PathOf(const std::string& p)
{
    GPathName n;
    n.SetFileSystemPath(p);
    return n;
}

// Cuts slashes of either kind but keeps the last character, so "/fonts//" becomes "/fonts" while
// "/" stays the root instead of turning empty.
std::string NoFinalSlash(std::string s)
{
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\'))
        s.pop_back();
    return s;
}

std::shared_ptr<GFParsedStreamManager> Files(std::unique_ptr<GFFileManager> m)
{
    return std::make_shared<GFParsedStreamManagerFiles>(std::move(m));
}

// A registry of one folder with its cache file "ufl_cache_win.dat" in it. The central folder is
// named by its network name (a folder on a mounted share as the share's path), both for the
// registry and in its warning, which names the cache file; the resource folder's warning names
// the folder.
std::unique_ptr<GFFileManager> FolderRegistry(const char* logical, const char* info, const char* warning,
                                              bool central = false)
{
    char folder[PFS_NAME_MAX], cache[PFS_NAME_MAX];
    // The cache name is resolved relative to the folder just found, so the order of the two calls
    // matters. A location that does not resolve yields an empty registry, not an error.
    if (PFSToLocalName(folder, logical, nullptr) != 0 || PFSToLocalName(cache, "./ufl_cache_win.dat", folder) != 0)
        return std::make_unique<GFFileManager>();
    std::string folderName = folder, cacheName = cache;
    bool regenerate = FileTimeOf(cache) == 0;
    if (central) {
        char uncFolder[PFS_NAME_MAX], uncCache[PFS_NAME_MAX];
        if (FileNameToUNC(uncFolder, folder) != 0 || FileNameToUNC(uncCache, cache) != 0)
            return std::make_unique<GFFileManager>();
        folderName = uncFolder;
        cacheName = uncCache;
        // The existence test uses the local path, although the registry itself is opened under the
        // network name.
        struct stat st;
        regenerate = ::stat(cache, &st) != 0;
    }
    // Decided before the registry is constructed, so the message comes ahead of the slow scan.
    if (regenerate)
        QX_MessageInfo("%s", info);
    auto m = std::make_unique<GFFileManager>(PathOf(cacheName));
    m->AddFolder(PathOf(NoFinalSlash(folderName)));
    if (regenerate) {
        m->Update();
        // A cache file still missing after the update is only warned about; the registry is
        // returned all the same.
        if (FileTimeOf(cache) == 0)
            QX_MessageWarning(warning, central ? cacheName.c_str() : folderName.c_str());
    }
    return m;
}

}  // namespace

// A null path counts as a missing file. Seconds and nanoseconds are joined in one number: 2 s and
// 5 ns give 2000000005.
int64_t internal_filetime(const char* path, int64_t* size)
{
    struct stat st;
    if (!path || ::stat(path, &st) != 0) {
        if (size)
            *size = 0;
        return 0;
    }
    if (size)
        *size = static_cast<int64_t>(st.st_size);
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Takes effect at the next fontdb_getStreamManager call; chains already built are neither changed
// nor dropped.
void fontdb_setSystemFonts(int32_t on) { gSystemFonts = on; }
int32_t fontdb_getSystemFonts() { return gSystemFonts; }

// Both strings are cleared first and filled only at the end, so they are empty whenever the result
// is false.
bool internal_systemcachedir(std::string* folder, std::string* cache)
{
    folder->clear();
    cache->clear();
    std::string base;
    // QX_TMP takes precedence merely by being set: if PFS_tempdir then fails, base stays empty and
    // the function returns false without trying TEMP.
    if (std::getenv("QX_TMP")) {
        char tmp[256];
        if (PFS_tempdir(sizeof tmp, tmp))
            base = tmp;
    } else if (const char* t = std::getenv("TEMP")) {
        base = t;
    } else {
        // TEMP is the user's own temporary folder where it is always set; here the user's
        // cache folder stands for it (a folder every user may write, such as /tmp, would let
        // one user's cache name the font files another user's runs parse).
        base = qxos::CacheFolder();
        if (!base.empty()) {
            base += "/quor";
            std::error_code ec;
            std::filesystem::create_directories(base, ec);
        }
    }
    if (base.empty())
        return false;
    if (base.back() != '/')
        base += '/';
    char f[PFS_NAME_MAX], c[PFS_NAME_MAX];
    if (PFSToLocalName(f, "./system_font80/", base.c_str()) != 0)
        return false;
    struct stat st;
    // The result of mkdir is not looked at; the second stat below settles whether the directory
    // exists. A missing or write-protected one gives a warning, and the function carries on.
    if (::stat(f, &st) != 0)
        ::mkdir(f, 0777);
    if (::stat(f, &st) != 0 || !S_ISDIR(st.st_mode) || ::access(f, W_OK) != 0)
        QX_MessageWarning("directory %s does not exist or is write-protected.\n", f);
    if (PFSToLocalName(c, "./ufl_cache_win.dat", f) != 0)
        return false;
    *folder = f;
    *cache = c;
    return true;
}

// The result is a tree: the first branch holds the resource folder and the predefined CMaps, the
// second holds central and system fonts in that order. Keep this order and nesting, because
// internal_systemMirror finds the system registry as the second part of the second branch.
std::shared_ptr<GFParsedStreamManager> fontdb_createStreamManager(int32_t level)
{
    auto resource =
        FolderRegistry("QX_DAT:[Resources.CMap]", "Regenerating font data cache, this can take some time...",
                       "Failed to regenerate or write back font data cache at %s, possibly reduced "
                       "performance as consequence.");
    std::unique_ptr<GFFileManager> central;
    // Without QX_DATA_FONTS in the environment the central layer is empty, and no message is
    // given.
    if (level >= 1 && std::getenv("QX_DATA_FONTS"))
        central = FolderRegistry("QX_DATA_FONTS:", "Regenerating central font cache, this can take some time...",
                                 "Failed to regenerate or write back the central font cache at %s, possibly reduced "
                                 "performance as consequence.",
                                 true);
    else
        central = std::make_unique<GFFileManager>();
    std::unique_ptr<GFFileManager> system;
    if (level >= 2) {
        std::string folder, cache;
        if (internal_systemcachedir(&folder, &cache)) {
            const bool regenerate = FileTimeOf(cache) == 0;
            if (regenerate)
                QX_MessageInfo("Regenerating system font cache, this can take some time...");
            system = std::make_unique<GFFileManager>(PathOf(cache));
            system->AddIterator(std::make_unique<GFSystemFontIterator>());
            if (regenerate) {
                system->Update();
                if (FileTimeOf(cache) == 0)
                    QX_MessageWarning(
                        "Failed to regenerate or write back system font cache at %s, possibly reduced performance as "
                        "consequence.",
                        cache.c_str());
            }
        } else {
            QX_MessageWarning("Failed to locate system font cache directory");
        }
    }
    if (!system)
        system = std::make_unique<GFFileManager>();
    auto second = std::make_shared<GFParsedStreamManagerCombined>(Files(std::move(central)), Files(std::move(system)));
    // The predefined CMaps the resource folder lacks: the identity CMaps built in, the others
    // from the system's CMap resources.
    auto resources = std::make_shared<GFParsedStreamManagerCombined>(
        Files(std::move(resource)), std::make_shared<GFParsedStreamManagerPredefinedCMaps>());
    return std::make_shared<GFParsedStreamManagerCombined>(resources, second);
}

GFParsedStreamManager* fontdb_getStreamManager(int32_t withFonts)
{
    // The switch matters only when fonts are wanted: withFonts 0 gives level 0 even with the
    // switch on, withFonts 1 gives 2 or 1.
    const int32_t level = !withFonts ? 0 : gSystemFonts ? 2 : 1;
    if (!gSources[level])
        gSources[level] = fontdb_createStreamManager(level);
    return gSources[level].get();
}

// Pointers handed out earlier by fontdb_getStreamManager or fontdb_createSource must not be used
// after this; the next request builds a new chain.
void internal_destroySources()
{
    for (auto& s : gSources)
        s.reset();
}

FontDirDatabase* internal_systemMirror(FontDatabase* db)
{
    // The argument is the withFonts flag, not a level, so the system-fonts switch picks the chain.
    GFParsedStreamManager* s = fontdb_getStreamManager(1);
    auto* top = dynamic_cast<GFParsedStreamManagerCombined*>(s);
    auto* second = top ? dynamic_cast<GFParsedStreamManagerCombined*>(top->GetSecond()) : nullptr;
    auto* files = second ? dynamic_cast<GFParsedStreamManagerFiles*>(second->GetSecond()) : nullptr;
    if (!files)
        return nullptr;
    // Updated before the cache time is read below, so that a cache file rewritten by the update
    // counts in the comparison.
    files->GetFileManager().Update();
    std::string folder, cache;
    if (!internal_systemcachedir(&folder, &cache)) {
        QX_MessageWarning("Failed to locate system font cache directory");
        return nullptr;
    }
    const int64_t c = FileTimeOf(cache);
    char canonical[PFS_NAME_MAX];
    if (FileNameToOut(canonical, folder.c_str(), nullptr) != 0)
        return nullptr;
    db->system = db->OpenDirectory(canonical, false);
    const int64_t f = db->system->Refresh();
    // Rebuilds when there is no cache file or the mirror is older than it: with c = 200, f = 150
    // rebuilds and f = 200 keeps the mirror as it is.
    if (c == 0 || f < c) {
        QX_MessageInfo("Sync system font cache, this can take some time...");
        db->system->Clear(false);
        GFFileInfoIterator it(files, false);
        while (it.Next()) {
            GFFileInfoCached* r = it.Current();
            if (!r || !r->present)
                continue;
            const std::string& k = r->GetKind();
            // Only these four font kinds enter the mirror; CMaps and other records of the registry
            // are passed over.
            if (k != "FontTrueType" && k != "FontType1" && k != "FontCFF" && k != "FontOTFCFF")
                continue;
            // The entry may be null; otherwise the loop gives up its own reference at once.
            if (FontEntry* e = addFontFromFileInfo(db->system, *r))
                e->Release();
        }
        // Set by hand, so the directory is marked as changed even when the loop added no font.
        db->system->changed = 1;
        db->system->Flush();
    }
    return db->system;
}

// The source of a level, made when missing whatever the system-fonts switch says.
GFParsedStreamManager* fontdb_createSource(int32_t level)
{
    // Guards the array index. The slots are those of fontdb_getStreamManager, so a level 2 chain
    // made here is reused once the switch is turned on.
    if (level < 0 || level > 2)
        return nullptr;
    if (!gSources[level])
        gSources[level] = fontdb_createStreamManager(level);
    return gSources[level].get();
}

namespace {

// The product's own fonts that stand for the standard fonts (the last alternatives the PDF
// import tries for each of the 14) are, on this platform, the URW base-35 fonts, which stand
// for them in Ghostscript too.
const char* StandInOf(const std::string& name)
{
    static const std::pair<const char*, const char*> kStandIns[] = {
        {"LentivaSerif", "NimbusRoman-Regular"},
        {"LentivaSerif-Bold", "NimbusRoman-Bold"},
        {"LentivaSerif-Italic", "NimbusRoman-Italic"},
        {"LentivaSerif-BoldItalic", "NimbusRoman-BoldItalic"},
        {"LentivaSans", "NimbusSans-Regular"},
        {"LentivaSans-Bold", "NimbusSans-Bold"},
        {"LentivaSans-Oblique", "NimbusSans-Italic"},
        {"LentivaSans-BoldOblique", "NimbusSans-BoldItalic"},
        {"LentivaSansMono", "NimbusMonoPS-Regular"},
        {"LentivaSansMono-Bold", "NimbusMonoPS-Bold"},
        {"LentivaSansMono-Oblique", "NimbusMonoPS-Italic"},
        {"LentivaSansMono-BoldOblique", "NimbusMonoPS-BoldItalic"},
        {"LentivaZapf", "D050000L"},
        {"LentivaSym", "StandardSymbolsPS"},
    };
    // Whole names are compared, case included: "LentivaSans" gives "NimbusSans-Regular",
    // "lentivasans" gives null.
    for (const auto& [product, urw] : kStandIns)
        if (name == product)
            return urw;
    return nullptr;
}

}  // namespace

bool fontdb_findInstalledFont(const std::string& name, int32_t allowCID, GFParsedStream& out)
{
    if (name.empty())
        return false;
    GFParsedStreamManager* installed = fontdb_createSource(2);
    if (!installed)
        return false;
    try {
        if (installed->GetFont(name, out, allowCID) && !out.IsEmpty())
            return true;
        if (const char* urw = StandInOf(name))
            return installed->GetFont(urw, out, allowCID) && !out.IsEmpty();
    } catch (const GException&) {
        out = GFParsedStream();
    }
    return false;
}
