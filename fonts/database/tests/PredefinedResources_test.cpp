// What a reader of documents finds without any resource folder: the identity CMaps built in (the
// same code-to-CID map as the Identity-H and Identity-V files of poppler-data), the other
// predefined CMaps from the system's CMap resources, and fonts by name among the system's fonts,
// the URW base-35 fonts standing for the product's own substitutes.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fontdb/GFParsedStreamManager.h"
#include "fontdb/fontdb.h"
#include "fontformats/GFFont.h"

namespace fs = std::filesystem;

namespace {

const std::string kPoppler = "/usr/share/poppler/cMap";

GPathName P(const std::string& s)
{
    GPathName p;
    p.SetFileSystemPath(s);
    return p;
}

int32_t CidOf(const GFCMapCID& cmap, unsigned code)
{
    int32_t cid = -1;
    return cmap.CodeToCID(GSmallByteString(code, 2), cid) ? cid : -1;
}

// Sets a variable for the life of the object, or unsets it with an empty value.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value.empty())
            ::unsetenv(name);
        else
            ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace

TEST(PredefinedCMaps, TheIdentityCMapsAreBuiltInAndMapAsPopplersFiles)
{
    ScopedEnv folder("QX_SYSTEM_CMAP_FOLDER", std::string(QX_TEST_TMP_DIR) + "/no-cmaps-here");
    GFParsedStreamManagerPredefinedCMaps m;
    for (const char* name : {"Identity-H", "Identity-V"}) {
        SCOPED_TRACE(name);
        GFCMapCID ours;
        ASSERT_TRUE(m.GetCMapCID(name, ours));
        EXPECT_EQ(ours.GetWritingMode(), name[9] == 'V' ? 1 : 0);
        std::string cmapName;
        ours.GetName(cmapName);
        EXPECT_EQ(cmapName, name);
        if (!fs::exists(kPoppler + "/" + name))
            continue;
        GFCMapCID theirs{P(kPoppler + "/" + name)};
        EXPECT_EQ(theirs.GetWritingMode(), ours.GetWritingMode());
        // poppler's Identity-V takes its mappings from Identity-H (usecmap).
        std::string parent;
        if (theirs.GetUseCMapName(parent) && !parent.empty())
            theirs = GFCMapCID{P(kPoppler + "/" + parent)};
        for (unsigned code : {0x0000u, 0x0001u, 0x00FFu, 0x0100u, 0x1234u, 0x7FFFu, 0xABCDu, 0xFF00u, 0xFFFFu})
            EXPECT_EQ(CidOf(ours, code), CidOf(theirs, code)) << std::hex << code;
        EXPECT_EQ(CidOf(ours, 0x4E2D), 0x4E2D);
    }
    // CMaps only: a font of that name is not asked for here.
    GFParsedStream font;
    EXPECT_FALSE(m.GetFont("Identity-H", font, 1));
    // The import's name for the look-up finds the same objects by name and kind.
    GFParsedStream found;
    EXPECT_TRUE(m.Find("Identity-H", "CMapCID", found, 0));
    EXPECT_FALSE(m.Find("Identity-H", "Font", found, 1));
    EXPECT_FALSE(m.Find("No-Such-CMap", "CMapCID", found, 0));
}

TEST(PredefinedCMaps, OtherCMapsComeFromTheSystemsResourcesByPlainNamesOnly)
{
    if (!fs::exists(kPoppler + "/Adobe-Japan1/90ms-RKSJ-H"))
        GTEST_SKIP() << "poppler-data is not installed";
    GFParsedStreamManagerPredefinedCMaps m;
    GFCMapCID cmap;
    ASSERT_TRUE(m.GetCMapCID("90ms-RKSJ-H", cmap));
    GFCMapCID file{P(kPoppler + "/Adobe-Japan1/90ms-RKSJ-H")};
    int32_t a = -1, b = -1;
    const GSmallByteString code(0x82A0u, 2);  // HIRAGANA LETTER A in Shift-JIS
    ASSERT_TRUE(cmap.CodeToCID(code, a));
    ASSERT_TRUE(file.CodeToCID(code, b));
    EXPECT_EQ(a, b);
    // A Unicode CMap is no CID CMap, but a CMap.
    GFCMapUnicode ucs;
    EXPECT_TRUE(m.GetCMapUnicode("Adobe-Japan1-UCS2", ucs));
    GFCMapCID notCid;
    EXPECT_FALSE(m.GetCMapCID("Adobe-Japan1-UCS2", notCid));
    // Names from documents are file names, nothing else.
    for (const char* name : {"", "../Adobe-Japan1/H", "Adobe-Japan1/H", "/etc/passwd", ".hidden", "No Such CMap"})
        EXPECT_FALSE(m.GetCMapCID(name, notCid)) << name;
    EXPECT_FALSE(m.GetCMapCID("NoSuchCMap-H", notCid));
}

TEST(PredefinedCMaps, TheChainFindsThemBehindAnEmptyResourceFolder)
{
    const std::string dat = std::string(QX_TEST_TMP_DIR) + "/predefined-dat";
    fs::remove_all(dat);
    fs::create_directories(dat + "/Resources/CMap");
    ScopedEnv qxDat("QX_DAT", dat);
    auto chain = fontdb_createStreamManager(0);
    GFCMapCID cmap;
    EXPECT_TRUE(chain->GetCMapCID("Identity-V", cmap));
    EXPECT_EQ(cmap.GetWritingMode(), 1);
    if (fs::exists(kPoppler + "/Adobe-GB1/GBK-EUC-H")) {
        EXPECT_TRUE(chain->GetCMapCID("GBK-EUC-H", cmap));
    }
}

TEST(InstalledFonts, TheProductsSubstitutesAreTheUrwFontsOfTheSystem)
{
    if (!fs::exists("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"))
        GTEST_SKIP() << "the URW fonts are not installed";
    const std::string cache = std::string(QX_TEST_TMP_DIR) + "/installed-cache";
    fs::remove_all(cache);
    // Neither QX_TMP nor TEMP: the system registry's cache goes below the user's cache folder.
    ScopedEnv tmp("QX_TMP", ""), temp("TEMP", ""), xdg("XDG_CACHE_HOME", cache);
    fontdb_init();
    GFParsedStream found;
    ASSERT_TRUE(fontdb_findInstalledFont("LentivaSans-Oblique", 0, found));
    GFFont font(found);
    GString ps;
    font.GetPostScriptName(ps);
    EXPECT_EQ(ps.ToUTF8(), "NimbusSans-Italic");
    ASSERT_TRUE(fontdb_findInstalledFont("NimbusMonoPS-Bold", 0, found));
    EXPECT_FALSE(fontdb_findInstalledFont("NoSuchFontAnywhere", 0, found));
    EXPECT_FALSE(fontdb_findInstalledFont("", 0, found));
    EXPECT_TRUE(fs::exists(cache + "/quor/system_font80/ufl_cache_win.dat"));
    fontdb_exit();
}
