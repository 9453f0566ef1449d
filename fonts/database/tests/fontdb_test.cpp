// The font database interface: lifecycle, error texts and argument, trace settings, locations
// and directories, and the look-up of real fonts through the system font mirror compared with
// fontconfig's list.
#include "fontdb/fontdb.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <map>
#include <sstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontMapping.h"
#include "fontdb/fontdb_internal.h"
#include "reuse/pfs_path.h"

namespace fs = std::filesystem;

namespace {

std::string Tmp(const std::string& name)
{
    std::string d = std::string(QX_TEST_TMP_DIR) + "/fontdbapi_" + name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d + "/";
}

std::string ErrorText(int32_t code)
{
    char out[FONTDB_ERROR_TEXT_SIZE];
    fontdb_getErrorString(code, out);
    return out;
}

std::string RunCommand(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Points the central folder at a fresh folder for one test and restores the environment.
class FontDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        central_ = Tmp(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ::setenv("QX_DATA_FONTS", central_.c_str(), 1);
        fontdb_setSystemFonts(0);
        fontdb_init();
    }
    void TearDown() override
    {
        while (fontdb_useCount() > 0)
            fontdb_exit();
        ::unsetenv("QX_DATA_FONTS");
        ::unsetenv("QX_DAT");
    }
    std::string central_;
};

TEST(FontDbErrors, TextsAndArgument)
{
    internal_setError(-5, "Helvetica");
    EXPECT_EQ(ErrorText(-5), "Error - Font unknown Helvetica.");
    EXPECT_EQ(ErrorText(-19), ErrorText(-23));
    EXPECT_EQ(ErrorText(-19), "Error - Unable to install system font: Helvetica.");
    for (int32_t code : {-26, -29, 5})
        EXPECT_EQ(ErrorText(code), "Error.");
    EXPECT_EQ(ErrorText(0), "");
    EXPECT_EQ(ErrorText(-24), "Error - Not enough memory.");
    // A long argument is cut to 399 bytes, and not inside a UTF-8 character.
    std::string longText(398, 'a');
    longText += "\xC3\xA9\xC3\xA9";
    EXPECT_EQ(internal_setError(-9, longText), -9);
    EXPECT_EQ(std::string(fontdb_getErrorArgument()), std::string(398, 'a'));
    const std::string huge(5000, 'b');
    internal_setError(-9, huge);
    EXPECT_EQ(std::strlen(fontdb_getErrorArgument()), 399u);
    const std::string text = ErrorText(-9);
    EXPECT_LT(text.size(), static_cast<size_t>(FONTDB_ERROR_TEXT_SIZE));
}

TEST(FontDbErrors, TraceLevelSettings)
{
    const struct {
        const char* value;
        int32_t level;
    } cases[] = {{"3", 3}, {"12", 0}, {"x", 0}, {"", 0}, {"9", 9}};
    for (const auto& c : cases) {
        ::setenv("FONTDB_DEBUG", c.value, 1);
        fontdb_readDebugSettings();
        EXPECT_EQ(fontdb_traceLevel(), c.level) << c.value;
    }
    ::unsetenv("FONTDB_DEBUG");
    fontdb_readDebugSettings();
    EXPECT_EQ(fontdb_traceLevel(), 0);
    // FONTLST_DEBUG keeps its own digit, read the same way.
    for (const auto& c : cases) {
        ::setenv("FONTLST_DEBUG", c.value, 1);
        fontdb_readDebugSettings();
        EXPECT_EQ(fontdb_fontlstLevel(), c.level) << c.value;
        EXPECT_EQ(fontdb_fontlstDebug(), c.level != 0) << c.value;
    }
    ::setenv("FONTLST_DEBUG", "7", 1);
    fontdb_readDebugSettings();
    EXPECT_EQ(fontdb_fontlstLevel(), 7);
    EXPECT_EQ(fontdb_traceLevel(), 0);
    ::unsetenv("FONTLST_DEBUG");
    fontdb_readDebugSettings();
    EXPECT_EQ(fontdb_fontlstLevel(), 0);
}

TEST(FontDbLifecycleDeathTest, ExitWithoutInitIsFatal)
{
    EXPECT_EXIT(fontdb_exit(), ::testing::ExitedWithCode(1), "An error of type 1.28696 occured");
}

TEST_F(FontDbTest, LifecycleCountsUses)
{
    fontdb_init();
    fontdb_exit();
    EXPECT_EQ(fontdb_useCount(), 1);
    EXPECT_NE(fontdb_database(), nullptr);
    fontdb_exit();
    EXPECT_EQ(fontdb_database(), nullptr);
}

// The flag word answers the value it replaces and outlives the database's open and close.
TEST(FontDbFlag, SetAnswersThePreviousValueAndSurvivesExit)
{
    fontdb_setFlag(0);
    EXPECT_EQ(fontdb_setFlag(5), 0);
    fontdb_init();
    EXPECT_EQ(fontdb_getFlag(), 5);
    fontdb_exit();
    EXPECT_EQ(fontdb_getFlag(), 5);
    EXPECT_EQ(fontdb_setFlag(0), 5);
    EXPECT_EQ(fontdb_getFlag(), 0);
}

TEST_F(FontDbTest, LocationsAndDirectories)
{
    FontDatabase* db = fontdb_database();
    FontDirDatabase* c = db->GetDirectory(0, nullptr, nullptr, false);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(db->GetDirectory(0, nullptr, nullptr, false), c);
    EXPECT_EQ(c->path, "file:" + central_);
    EXPECT_EQ(db->GetDirectory(4, nullptr, nullptr, false), db->GetDirectory(4, nullptr, nullptr, false));
    EXPECT_NE(db->OpenDirectory(nullptr, false), db->OpenDirectory(nullptr, false));
    EXPECT_EQ(db->GetDirectory(3, nullptr, nullptr, false), nullptr);  // system fonts off
    internal_setError(0, "");
    EXPECT_EQ(db->GetDirectory(5, nullptr, nullptr, false), nullptr);
    EXPECT_STREQ(fontdb_getErrorArgument(), "[location]");
    EXPECT_EQ(db->GetDirectory(1, nullptr, nullptr, false), nullptr);  // no job

    const std::string job = Tmp("job") + "d/";
    fs::create_directories(job + "sub");
    FontDirDatabase* local = db->GetDirectory(1, job.c_str(), nullptr, false);
    FontDirDatabase* parent = db->GetDirectory(2, job.c_str(), nullptr, false);
    ASSERT_NE(local, nullptr);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(local->path, "file:" + job + "localfonts/");
    EXPECT_EQ(local->GetLocation(job.c_str()), 1);
    EXPECT_EQ(local->GetLocation((job + "sub/").c_str()), 2);
    EXPECT_EQ(local->GetLocation("/elsewhere/"), 6);
    EXPECT_EQ(c->GetLocation(job.c_str()), 0);
    char out[PFS_NAME_MAX] = "";
    fontdb_getFontDir(0, nullptr, out);
    EXPECT_EQ(std::string(out), central_);
    fontdb_getFontDir(2, job.c_str(), out);
    EXPECT_EQ(std::string(out), fs::path(job).parent_path().parent_path().string() + "/localfonts/");

    // fontdb_updateFontLists sees a change that another writer makes.
    const int64_t before = fontdb_updateFontLists(job.c_str(), 3);
    {
        FontDirDatabase other(c->path.c_str());
        auto* e = new FontEntry;
        e->postScriptName = e->name = "Other-Font";
        e->fileDigest = "ab";
        e->charsetName = "QX256";
        e->typeCode = 1;
        e->valid = 1;
        other.AddEntry(e, true);
        ASSERT_EQ(other.Flush(), 0);
    }
    const int64_t after = fontdb_updateFontLists(job.c_str(), 3);
    EXPECT_GE(after, before);
    EXPECT_EQ(c->entries.size(), 1u);  // the other writer's entry was read
    // The time is the newest database file's, in whole seconds.
    struct stat st {};
    ASSERT_EQ(::stat((central_ + "fontdb.dat").c_str(), &st), 0);
    EXPECT_EQ(after, static_cast<int64_t>(st.st_mtime));
    EXPECT_EQ(fontdb_updateFontLists(job.c_str(), 3), after);  // nothing changed
    EXPECT_EQ(fontdb_updateFontLists(nullptr, 2), 0);
    EXPECT_EQ(fontdb_flush(0, nullptr), 0);
    EXPECT_EQ(fontdb_flush(1, nullptr), FONTDB_ERR_UNKNOWN_DIR);

    ::unsetenv("QX_DATA_FONTS");
    std::string spec, canonical;
    EXPECT_EQ(internal_centraldir(&spec, &canonical), FONTDB_ERR_UNKNOWN_DIR);
}

TEST_F(FontDbTest, UnknownNumbersAndNumberKinds)
{
    FontInfo info;
    FontFileInfo file;
    char extra[10];
    EXPECT_EQ(fontdb_getFontInfo(599999, &info), FONTDB_ERR_UNKNOWN_PFID);
    EXPECT_EQ(fontdb_getFileInfo(123, &file), FONTDB_ERR_UNKNOWN_PFID);
    EXPECT_EQ(fontdb_getQxFontnr(0), FONTDB_ERR_UNKNOWN_PFID);
    EXPECT_EQ(fontdb_getExtraCode(-3, extra), 0);
    EXPECT_STREQ(extra, "");
    EXPECT_EQ(fontdb_getGlyphFontnr(777777), -1);
    EXPECT_EQ(fontdb_findFontPS("No-Such-Font", nullptr, 1), FONTDB_ERR_FONT_UNKNOWN);
    EXPECT_STREQ(fontdb_getErrorArgument(), "No-Such-Font");

    FontDirDatabase* c = fontdb_database()->GetDirectory(0, nullptr, nullptr, false);
    // The entry's file is a real Type 1 font (an entry whose font cannot be opened has no number).
    fs::create_symlink("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1",
                       c->Folder() + "NimbusSans-Regular.t1");
    auto* e = new FontEntry;
    e->filePath = "NimbusSans-Regular.t1";
    e->postScriptName = e->name = "Central-Font";
    e->fileDigest = "cd";
    e->charsetName = "QX256";
    e->typeCode = kFontTypeType1;
    e->extraCode = "XC12345678901";
    e->valid = 1;
    c->AddEntry(e, true);
    const int32_t n = fontdb_findFontPS("Central-Font", nullptr, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ((n - FontMappingTable::kFirstBase) % 4, 1);
    EXPECT_EQ(fontdb_findFontPS("Central-Font", nullptr, 0), n);  // one mapping per font
    EXPECT_EQ(fontdb_getGlyphEncodingFontnr(n + 2), n + 1);
    EXPECT_EQ(fontdb_getGlyphFontnr(n + 1), n);
    EXPECT_EQ(fontdb_getExtraCode(n, extra), 1);
    EXPECT_STREQ(extra, "XC1234567");
    ASSERT_EQ(fontdb_getFontInfo(n, &info), 0);
    EXPECT_STREQ(info.postScriptName, "Central-Font");
    char jobDir[256];
    EXPECT_EQ(fontdb_getFontJobDir(n, jobDir), 0);
    EXPECT_EQ(std::string(jobDir), "file:" + central_);
    EXPECT_EQ(fontdb_getQxFontnr(n), 0);

    // Through a CMap the PostScript name carries the CMap name when both fit the 80-byte field
    // (79 characters); a longer pair leaves the plain name and answers "not enough memory". A
    // TrueType entry of the same name takes any CMap; the two CMaps with long names are
    // Identity-H under other names.
    fs::create_symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", c->Folder() + "DejaVuSans.ttf");
    const std::string fits(79 - 13, 'C'), tooLong(80 - 13, 'C');
    {
        fs::create_directories(central_ + "dat/Resources/CMap");
        std::ifstream in("/usr/share/fonts/cmap/Identity-H");
        const std::string identity((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const std::string& name : {fits, tooLong}) {
            std::string text = identity;
            const std::string from = "/CMapName /Identity-H def";
            const size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, from.size(), "/CMapName /" + name + " def");
            std::ofstream(central_ + "dat/Resources/CMap/" + name) << text;
        }
        ::setenv("QX_DAT", (central_ + "dat").c_str(), 1);
    }
    auto* t = new FontEntry;
    t->filePath = "DejaVuSans.ttf";
    t->postScriptName = t->name = "Central-Font";
    t->fileDigest = "ce";
    t->charsetName = "QX256";
    t->typeCode = kFontTypeTrueType;
    t->extraCode = "XC12345678901";
    t->valid = 1;
    c->AddEntry(t, true);
    e = t;
    FontMapping* ok = FontMappingTable::GetByCMap(e, fits);
    ASSERT_NE(ok, nullptr);
    ASSERT_EQ(fontdb_getFontInfo(ok->baseNumber, &info), 0);
    EXPECT_EQ(std::string(info.postScriptName), "Central-Font-" + fits);
    internal_setError(0, "");
    FontMapping* longer = FontMappingTable::GetByCMap(e, tooLong);
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(fontdb_getFontInfo(longer->baseNumber + 3, &info), FONTDB_ERR_MEMORY);
    EXPECT_STREQ(info.postScriptName, "Central-Font");
    EXPECT_EQ(std::string(fontdb_getErrorArgument()), "Central-Font-" + tooLong);
    EXPECT_STREQ(info.extraCode, "XC1234567");  // the rest of the record is filled
    EXPECT_EQ(info.active, e->active);
}

// The stream-manager chains: one kept per level, a new one on request; file times of files.
TEST_F(FontDbTest, StreamManagersAndFileTimes)
{
    GFParsedStreamManager* plain = fontdb_getStreamManager(0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(fontdb_getStreamManager(0), plain);
    GFParsedStreamManager* fonts = fontdb_getStreamManager(1);
    ASSERT_NE(fonts, nullptr);
    EXPECT_NE(fonts, plain);
    const std::shared_ptr<GFParsedStreamManager> fresh = fontdb_createStreamManager(0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh.get(), plain);

    int64_t size = 7;
    EXPECT_EQ(internal_filetime((central_ + "missing").c_str(), &size), 0);
    EXPECT_EQ(size, 0);
    std::ofstream(central_ + "five") << "12345";
    struct stat st {};
    ASSERT_EQ(::stat((central_ + "five").c_str(), &st), 0);
    EXPECT_EQ(internal_filetime((central_ + "five").c_str(), &size),
              static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    EXPECT_EQ(size, 5);
    EXPECT_GT(internal_filetime((central_ + "five").c_str(), nullptr), 0);
}

// The URW Type 1 fonts, DejaVu and the CJK collection through the system font mirror: every
// Type 1 font fontconfig lists under a PostScript name is found by that name, in its file.
TEST_F(FontDbTest, SystemFontsFoundByPostScriptName)
{
    const std::string fonts = Tmp("systemfonts");
    const std::string temp = Tmp("temp");
    fs::create_directory_symlink("/usr/share/fonts/type1/urw-base35", fonts + "urw");
    if (fs::exists("/usr/share/fonts/truetype/dejavu"))
        fs::create_directory_symlink("/usr/share/fonts/truetype/dejavu", fonts + "dejavu");
    ::setenv("QX_SYSTEM_FONTS_FOLDER", fonts.c_str(), 1);
    ::setenv("TEMP", temp.c_str(), 1);
    ::unsetenv("QX_TMP");
    fontdb_setSystemFonts(1);

    // PostScript name -> the Type 1 files fontconfig lists under it (the URW fonts may be
    // installed twice, as .t1 and as .pfb).
    std::map<std::string, std::set<std::string>> expected, all;
    std::istringstream list(RunCommand("fc-list :fontformat=Type\\ 1 postscriptname file 2>/dev/null"));
    for (std::string line; std::getline(list, line);) {
        const size_t colon = line.find(": :postscriptname=");
        if (colon == std::string::npos)
            continue;
        const std::string file = line.substr(0, colon), ps = line.substr(colon + 18);
        all[ps].insert(file);
        if (file.find("/type1/urw-base35/") != std::string::npos)
            expected[ps];
    }
    for (auto& [ps, files] : expected)
        files = all[ps];
    ASSERT_EQ(expected.size(), 35u);

    FontDirDatabase* mirror = fontdb_database()->GetDirectory(3, nullptr, nullptr, false);
    ASSERT_NE(mirror, nullptr);
    EXPECT_TRUE(fs::exists(temp + "system_font80/fontdb.dat"));
    EXPECT_TRUE(fs::exists(temp + "system_font80/ufl_cache_win.dat"));
    for (const auto& [ps, files] : expected) {
        const int32_t n = fontdb_findFontPS(ps.c_str(), nullptr, 0);
        ASSERT_GT(n, 0) << ps;
        FontFileInfo info;
        ASSERT_EQ(fontdb_getFileInfo(n, &info), 0);
        EXPECT_EQ(info.typeCode, 1) << ps;
        EXPECT_EQ(files.count(info.fontPath), 1u) << ps << " in " << info.fontPath;
        FontInfo fi;
        ASSERT_EQ(fontdb_getFontInfo(n, &fi), 0);
        EXPECT_EQ(std::string(fi.postScriptName), ps);
        EXPECT_EQ(std::strlen(fi.fileDigest), 32u);
        // fontconfig matches the name to a file of the same font (the .t1 or its .pfb twin).
        const std::string matched = RunCommand("fc-match -f '%{file}' ':postscriptname=" + ps + "' 2>/dev/null");
        EXPECT_EQ(fs::path(matched).stem(), fs::path(info.fontPath).stem()) << ps;
    }
    // TrueType fonts are in the mirror but not found as Type 1.
    EXPECT_EQ(fontdb_findFontPS("DejaVuSans", nullptr, 0), FONTDB_ERR_FONT_UNKNOWN);
    EXPECT_NE(mirror->FindByPostScriptName("DejaVuSans", 3), nullptr);

    // A second start reads the mirror back without rebuilding it.
    const auto written = fs::last_write_time(temp + "system_font80/fontdb.dat");
    while (fontdb_useCount() > 0)
        fontdb_exit();
    fontdb_init();
    FontDirDatabase* again = fontdb_database()->GetDirectory(3, nullptr, nullptr, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(fs::last_write_time(temp + "system_font80/fontdb.dat"), written);
    EXPECT_GT(fontdb_findFontPS("NimbusSans-Regular", nullptr, 0), 0);
    ::unsetenv("QX_SYSTEM_FONTS_FOLDER");
    ::unsetenv("TEMP");
    fontdb_setSystemFonts(0);
}

}  // namespace
