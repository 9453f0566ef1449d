// Font specifications on real fonts: written for fonts of the central folder and for fonts
// copied next to a job, read back to the same font numbers; their parser's limits; the
// descriptions for users; and the look-ups by name (OpenType, composed, QX, defaults).
#include "fontdb/FontSpec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include "foundation/GOutlinePath.h"
#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontEntryCreate.h"
#include "fontdb/FontMapping.h"
#include "fontdb/GFToUnicodeCMap.h"
#include "fontdb/QxCharsets.h"
#include "fontdb/QxFontFile.h"
#include "fontdb/fontdb.h"
#include "reuse/pfs_path.h"

#include "QxTestFont.h"

namespace fs = std::filesystem;

namespace {

std::string Tmp(const std::string& name)
{
    std::string d = std::string(QX_TEST_TMP_DIR) + "/fontspec_" + name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d + "/";
}

std::string Canonical(const std::string& folder)
{
    char out[PFS_NAME_MAX];
    EXPECT_EQ(FileNameToOut(out, folder.c_str(), nullptr), 0);
    return out;
}

const char* const kUrw = "/usr/share/fonts/type1/urw-base35/";
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

class FontSpecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = Tmp(::testing::UnitTest::GetInstance()->current_test_info()->name());
        central_ = root_ + "central/";
        job_ = root_ + "jobs/job1/";
        fs::create_directories(central_);
        fs::create_directories(job_);
        ::setenv("QX_DATA_FONTS", central_.c_str(), 1);
        // The CMap resource folder with the two Identity CMaps.
        fs::create_directories(root_ + "qxdat/Resources/CMap");
        for (const char* cmap : {"Identity-H", "Identity-V"})
            if (fs::exists(std::string("/usr/share/fonts/cmap/") + cmap))
                fs::create_symlink(std::string("/usr/share/fonts/cmap/") + cmap,
                                   root_ + "qxdat/Resources/CMap/" + cmap);
        ::setenv("QX_DAT", (root_ + "qxdat").c_str(), 1);
        fontdb_setSystemFonts(0);
        fontdb_setreplacemode(0);
        fontdb_init();
        db_ = fontdb_database();
        central = db_->GetDirectory(0, nullptr, nullptr, false);
    }
    void TearDown() override
    {
        while (fontdb_useCount() > 0)
            fontdb_exit();
        ::unsetenv("QX_DATA_FONTS");
        ::unsetenv("QX_DAT");
    }
    // Registers a font file in a directory (the directory's entries name files inside it, so
    // the files are linked into the folder first); its entry (one reference dropped again).
    FontEntry* Add(FontDirDatabase* dir, const std::string& font, const std::string& metrics = "", int32_t index = -1)
    {
        const std::string folder = dir->Folder();
        fs::create_directories(folder);
        auto link = [&](const std::string& f) {
            if (f.empty())
                return f;
            const std::string to = folder + fs::path(f).filename().string();
            if (!fs::exists(to))
                fs::create_symlink(f, to);
            return to;
        };
        FontEntry* e = addFontFromPaths(dir, link(font), link(metrics), false, index);
        if (e)
            e->Release();
        return e;
    }
    std::string Spec(int32_t n, const char* job, int32_t location, int32_t* result = nullptr)
    {
        char out[FONTDB_SPEC_SIZE];
        const int32_t r = fontdb_getFontSpec(n, job, location, out);
        if (result)
            *result = r;
        return r < 0 ? "ERR" + std::to_string(r) : std::string(out);
    }
    std::string root_, central_, job_;
    FontDatabase* db_ = nullptr;
    FontDirDatabase* central = nullptr;
};

TEST_F(FontSpecTest, CentralFontsRoundTrip)
{
    int count = 0;
    for (const auto& f : fs::directory_iterator(kUrw)) {
        if (f.path().extension() != ".t1")
            continue;
        const std::string afm = f.path().parent_path().string() + "/" + f.path().stem().string() + ".afm";
        FontEntry* e = Add(central, f.path().string(), afm);
        ASSERT_NE(e, nullptr) << f.path();
        EXPECT_EQ(e->typeCode, kFontTypeType1);
        EXPECT_EQ(e->metricsKind, 2);
        const int32_t n = fontdb_findFontPS(e->postScriptName.c_str(), nullptr, 0);
        ASSERT_GT(n, 0) << e->postScriptName;
        const std::string spec = Spec(n, nullptr, 0);
        // The glyph names classify the character set: dingbats, symbols, else the Latin set.
        const std::string stem = f.path().stem().string();
        const std::string charset = stem == "D050000L" ? "QX2560" : stem == "StandardSymbolsPS" ? "QX2304" : "QX256";
        EXPECT_EQ(spec.substr(0, charset.size() + 6), "M;" + charset + ";C;1") << spec;
        EXPECT_NE(spec.find(e->fileDigest), std::string::npos);
        int32_t replaced = 7;
        EXPECT_EQ(fontdb_findFontStd(spec.c_str(), nullptr, &replaced), n) << spec;
        EXPECT_EQ(replaced, 0);
        // The metrics file is used by the mapping and named by the file information.
        FontFileInfo info;
        ASSERT_EQ(fontdb_getFileInfo(n, &info), 0);
        EXPECT_EQ(std::string(info.metricsPath), central_ + f.path().stem().string() + ".afm");
        ++count;
    }
    EXPECT_EQ(count, 35);

    // TrueType without CMap: "N", the digest after kind 3, then the index fields "0" and "0".
    FontEntry* dv = Add(central, kDejaVu);
    ASSERT_NE(dv, nullptr);
    EXPECT_EQ(dv->typeCode, kFontTypeTrueType);
    EXPECT_EQ(dv->family, "DejaVu Sans");
    const int32_t tt = fontdb_findFontOT("DejaVuSans", nullptr, nullptr, 3);
    ASSERT_GT(tt, 0);
    const std::string ttSpec = Spec(tt, nullptr, 0);
    EXPECT_EQ(ttSpec, "N;QX256;C;3" + dv->fileDigest + ";0;0;DejaVuSans.ttf;DejaVuSans");
    EXPECT_EQ(fontdb_findFontStd(ttSpec.c_str(), nullptr, nullptr), tt);
    // With the CMap Identity-H: kind 7, no index fields, the CMap after the PostScript name.
    FontMapping* byCMap = FontMappingTable::GetByCMap(dv, "Identity-H");
    const std::string cmapSpec = Spec(byCMap->baseNumber + 1, nullptr, 0);
    EXPECT_EQ(cmapSpec, "N;QX256,Identity-H;C;7" + dv->fileDigest + ";DejaVuSans.ttf;DejaVuSans-Identity-H");
    EXPECT_EQ(fontdb_findFontStd(cmapSpec.c_str(), nullptr, nullptr), byCMap->baseNumber + 1);

    if (fs::exists(kNoto)) {
        // A member of the CJK collection: OpenType CFF, CID-keyed, found with a CMap.
        FontEntry* noto = Add(central, kNoto, "", 1);
        ASSERT_NE(noto, nullptr);
        EXPECT_EQ(noto->typeCode, kFontTypeOpenTypeCFF);
        EXPECT_EQ(noto->isCID, 1);
        EXPECT_EQ(noto->charsetName, kCIDCharsetName);
        EXPECT_EQ(noto->hasIndex, 1);
        EXPECT_EQ(noto->collectionIndex, 1);
        EXPECT_EQ(fontdb_findFontOT(noto->postScriptName.c_str(), nullptr, nullptr, 9), FONTDB_ERR_NO_NUMBER);
        const int32_t cjk = fontdb_findFontOT(noto->postScriptName.c_str(), "Identity-H", nullptr, 9);
        ASSERT_GT(cjk, 0);
        const std::string cjkSpec = Spec(cjk, nullptr, 0);
        EXPECT_EQ(fontdb_findFontStd(cjkSpec.c_str(), nullptr, nullptr), cjk) << cjkSpec;
        FontInfo info;
        ASSERT_EQ(fontdb_getFontInfo(cjk, &info), 0);
        EXPECT_EQ(std::string(info.postScriptName), noto->postScriptName + "-Identity-H");
    }
    // The central database reads back with every font.
    ASSERT_EQ(fontdb_flush(0, nullptr), 0);
    FontDirDatabase again(central->path.c_str());
    EXPECT_EQ(again.entries.size(), central->entries.size());
}

TEST_F(FontSpecTest, FontsCopiedNextToTheJob)
{
    FontDirDatabase* elsewhere = db_->GetDirectory(6, nullptr, Canonical(root_ + "other/").c_str(), false);
    ASSERT_NE(elsewhere, nullptr);
    const std::string t1 = std::string(kUrw) + "NimbusSans-Bold.t1";
    FontEntry* e = Add(elsewhere, t1, std::string(kUrw) + "NimbusSans-Bold.afm");
    ASSERT_NE(e, nullptr);
    FontMapping* m = FontMappingTable::Get(e, 1, "");
    const int32_t n = m->baseNumber + 2;  // a glyph-encoding number: the kind is kept
    // Outside the job's reach a font has no specification.
    int32_t rc = 0;
    EXPECT_EQ(Spec(n, job_.c_str(), 0, &rc), "ERR-10");
    // Copied into the job's local fonts: a ".pfa" and an ".afm" named after the source (only a
    // three-letter type is cut from the source name).
    const std::string spec = Spec(n, job_.c_str(), 1, &rc);
    ASSERT_GT(rc, 0) << spec;
    EXPECT_EQ(rc & 3, 2);
    EXPECT_NE(rc & ~3, n & ~3);
    EXPECT_TRUE(fs::exists(job_ + "localfonts/nimbussans-bold.t1.pfa"));
    EXPECT_TRUE(fs::exists(job_ + "localfonts/NimbusSans-Bold.t1.afm"));
    EXPECT_EQ(spec.substr(0, 27), "M;QX256;Lfile:./localfonts/") << spec;
    EXPECT_EQ(fontdb_findFontStd(spec.c_str(), job_.c_str(), nullptr), (rc & ~3) + 1);
    // Copying again registers nothing new; a second copy of another file gets a numbered name.
    int32_t again = 0;
    Spec(n, job_.c_str(), 1, &again);
    EXPECT_EQ(again, rc);
    FontDirDatabase* local = db_->GetDirectory(1, job_.c_str(), nullptr, false);
    EXPECT_EQ(local->entries.size(), 1u);
    // Another font under the same file name: the plain name is taken, so the copies are numbered
    // (1 and up, in hexadecimal), the metrics file with the same number.
    const std::string other2 = root_ + "other2/";
    fs::create_directories(other2);
    fs::create_symlink(std::string(kUrw) + "NimbusSans-Italic.t1", other2 + "NimbusSans-Bold.t1");
    fs::create_symlink(std::string(kUrw) + "NimbusSans-Italic.afm", other2 + "NimbusSans-Bold.afm");
    FontDirDatabase* second = db_->GetDirectory(6, nullptr, Canonical(other2).c_str(), false);
    ASSERT_NE(second, nullptr);
    FontEntry* e2 = addFontFromPaths(second, other2 + "NimbusSans-Bold.t1", other2 + "NimbusSans-Bold.afm", false, -1);
    ASSERT_NE(e2, nullptr);
    e2->Release();
    const int32_t n2 = fontdb_copyFontToDir(1, job_.c_str(), FontMappingTable::Get(e2, 1, "")->baseNumber + 1);
    ASSERT_GT(n2, 0);
    EXPECT_TRUE(fs::exists(job_ + "localfonts/nimbussans-bold.t11.pfa"));
    EXPECT_TRUE(fs::exists(job_ + "localfonts/NimbusSans-Bold.t11.afm"));
    EXPECT_EQ(FontMappingTable::Find(n2)->entry->postScriptName, "NimbusSans-Italic");
    // A third one takes number 2.
    const std::string other3 = root_ + "other3/";
    fs::create_directories(other3);
    fs::create_symlink(std::string(kUrw) + "NimbusSans-BoldItalic.t1", other3 + "NimbusSans-Bold.t1");
    FontDirDatabase* third = db_->GetDirectory(6, nullptr, Canonical(other3).c_str(), false);
    FontEntry* e3 = addFontFromPaths(third, other3 + "NimbusSans-Bold.t1", "", false, -1);
    ASSERT_NE(e3, nullptr);
    e3->Release();
    ASSERT_GT(fontdb_copyFontToDir(1, job_.c_str(), FontMappingTable::Get(e3, 0, "")->baseNumber + 1), 0);
    EXPECT_TRUE(fs::exists(job_ + "localfonts/nimbussans-bold.t12.pfa"));
    EXPECT_EQ(local->entries.size(), 3u);
    EXPECT_EQ(fontdb_flush(1, job_.c_str()), 0);
    char jobDir[256];
    EXPECT_EQ(fontdb_getFontJobDir(rc, jobDir), 0);
    EXPECT_EQ(std::string(jobDir), Canonical(job_).substr(0, Canonical(job_).size() - 1));
    // Copies into the system or embedded location are refused; a central font is not copied.
    EXPECT_EQ(fontdb_copyFontToDir(3, job_.c_str(), n), FONTDB_ERR_NO_COPY);
    FontEntry* c = Add(central, kDejaVu);
    const int32_t cn = FontMappingTable::Get(c, 0, "")->baseNumber + 1;
    EXPECT_EQ(fontdb_copyFontToDir(1, job_.c_str(), cn), cn);
    // A directory two levels above the job is not local to it.
    FontDirDatabase* far = db_->GetDirectory(6, nullptr, Canonical(root_ + "localfonts/").c_str(), false);
    FontEntry* fe = Add(far, kDejaVu);
    EXPECT_EQ(Spec(FontMappingTable::Get(fe, 0, "")->baseNumber + 1, job_.c_str(), 0), "ERR-10");
}

TEST_F(FontSpecTest, ParserLimitsAndErrors)
{
    FontSpecParts p;
    EXPECT_EQ(internal_parsespec("M;QX256;C;1abc;f.pfb;PS", &p), 0);
    EXPECT_EQ(p.name, "abc");
    EXPECT_EQ(p.postScriptName, "PS");
    EXPECT_EQ(internal_parsespec("N;QX256;C;3abc;1;3;f.ttc;PS;extra", &p), 0);
    EXPECT_EQ(p.hasIndex, 1);
    EXPECT_EQ(p.collectionIndex, 3);
    EXPECT_EQ(p.postScriptName, "PS");
    const std::string longField(1600, 'x');
    const char* bad[] = {"",
                         "X;QX256;C;1a;f;p",
                         "M",
                         "M;QX256",
                         "M;QX256;",
                         "M;QX256;C",
                         "M;QX256;C;",
                         "M;QX256;C;1abc",
                         "N;QX256;C;3abc;1",
                         "N;QX256;C;3abc;1;3",
                         "N;QX256;C;3abc;1;3;f",  // ends without ";" after the file name
                         "M;QX256;L./x/;0not-a-digest;f;p"};
    for (const char* b : bad)
        EXPECT_EQ(internal_parsespec(b, &p), FONTDB_ERR_SPECIFIER) << b;
    EXPECT_EQ(internal_parsespec(("M;QX256;L" + longField + ";1a;f;p").c_str(), &p), FONTDB_ERR_SPECIFIER);
    EXPECT_EQ(internal_parsespec(("M;QX256;C;1" + std::string(200, 'a') + ";f;p").c_str(), &p), FONTDB_ERR_SPECIFIER);
    EXPECT_EQ(internal_parsespec(("M;QX256;C;1a;f;" + longField).c_str(), &p), FONTDB_ERR_SPECIFIER);
    EXPECT_EQ(internal_parsespec("M;QX2560000000,x;C;1a;f;p", &p), FONTDB_ERR_SPECIFIER);
    // Kind 2 carries a CID font's PostScript name, which the writer puts there whole: names up
    // to 127 characters read back unchanged, longer ones are refused.
    for (const size_t n : {size_t{33}, size_t{60}, size_t{127}}) {
        const std::string ps(n, 'K');
        ASSERT_EQ(internal_parsespec(("N;QX4864,UniJIS-UCS2-H;C;2" + ps + ";f.otf;" + ps).c_str(), &p), 0) << n;
        EXPECT_EQ(p.name, ps);
        EXPECT_EQ(p.cmapName, "UniJIS-UCS2-H");
    }
    EXPECT_EQ(internal_parsespec(("N;QX4864;C;2" + std::string(128, 'K') + ";f.otf;p").c_str(), &p),
              FONTDB_ERR_SPECIFIER);

    int32_t replaced = 5;
    EXPECT_EQ(fontdb_findFontStd("M;QX256;S;1abc;f;p", nullptr, &replaced), FONTDB_ERR_SPECIFIER);
    EXPECT_STREQ(fontdb_getErrorArgument(), "M;QX256;S;1abc;f;p");
    EXPECT_EQ(fontdb_findFontStd("M;AB256;C;1abc;f;p", nullptr, &replaced), FONTDB_ERR_SPECIFIER);
    EXPECT_EQ(fontdb_findFontStd("M;QX256;L./localfonts/;1abc;f;p", nullptr, &replaced), FONTDB_ERR_UNKNOWN_DIR);
    // A missing font with replacement off: 0, not replaced.
    EXPECT_EQ(fontdb_findFontStd("M;QX256;C;1abc;f;p", nullptr, &replaced), 0);
    EXPECT_EQ(replaced, 0);
    // An old kind-0 specification without digest outside the central folder.
    EXPECT_EQ(internal_parsespec("M;QX256;Lfile:./localfonts/;0 x;qs12.fnt;p", &p), FONTDB_ERR_SPECIFIER);
    EXPECT_EQ(internal_parsespec("M;QX256;C;0 x;qs12.fnt;p", &p), FONTDB_ERR_FONT_UNKNOWN);
    std::ofstream(central_ + "qs12.fnt") << "qx";
    ASSERT_EQ(internal_parsespec("M;QX256;C;0 x;qs12.fnt;p", &p), 0);
    EXPECT_EQ(p.name.size(), 32u);
    EXPECT_EQ(p.fileName, "qs12.fnt");
}

TEST_F(FontSpecTest, DescriptionsForUsers)
{
    char out[300];
    ASSERT_EQ(fontdb_specInfo("M;QX256;C;1abc;;Helvetica", out), 0);
    EXPECT_STREQ(out, "Helvetica (Central)");
    ASSERT_EQ(fontdb_specInfo("M;QX256;Lfile:../localfonts/;1abc;h.pfb;Helvetica", out), 0);
    EXPECT_STREQ(out, "Helvetica (Parent,h.pfb)");
    ASSERT_EQ(fontdb_specInfo("M;QX256;P/some/where/;1abc;h.pfb;Helvetica", out), 0);
    EXPECT_STREQ(out, "Helvetica (/some/where/,h.pfb)");
    EXPECT_EQ(fontdb_specInfo("bad", out), FONTDB_ERR_SPECIFIER);
    FontSpecSummary sum;
    ASSERT_EQ(fontdb_specParseInfo("M;QX2304,UniJIS-UTF16-H;C;1abc;h.pfb;Helvetica", &sum), 0);
    EXPECT_EQ(sum.withMetrics, 1);
    EXPECT_STREQ(sum.charsetName, "QX2304");
    EXPECT_STREQ(sum.fileName, "h.pfb");

    FontEntry* e = Add(central, std::string(kUrw) + "NimbusSans-Regular.t1");
    ASSERT_NE(e, nullptr);
    const int32_t n = fontdb_findFontPS("NimbusSans-Regular", nullptr, 0);
    ASSERT_GT(n, 0);
    FontGUIInfo gui;
    ASSERT_EQ(fontdb_getGUIInfo(n, job_.c_str(), &gui), 0);
    EXPECT_EQ(gui.location, 0);
    EXPECT_EQ(gui.typeCode, 1);
    EXPECT_STREQ(gui.familyName, "Nimbus Sans");
    EXPECT_STREQ(gui.styleText, "Regular");
    EXPECT_STREQ(gui.charsetName, "QX256");
    EXPECT_EQ(std::strlen(gui.featureFlags), 36u);
    EXPECT_EQ(gui.featureFlags[27], '+');  // Type 1
    EXPECT_EQ(gui.featureFlags[7], '+');   // character set 256
    // The entry's own description carries its character set and, for a CID font, its CMap.
    FontGUIInfo own;
    e->GetGUIInfo(0, 0, &own);
    EXPECT_STREQ(own.charsetName, e->charsetName.c_str());
    EXPECT_STREQ(own.cmapName, "");
    EXPECT_STREQ(own.familyName, "Nimbus Sans");
    ASSERT_EQ(fontdb_getLocationInfo(n, job_.c_str(), out), 0);
    EXPECT_STREQ(out, "NimbusSans-Regular (Central,NimbusSans-Regular.t1)");
    // The kernel's name of the same text; an unknown number gives -1.
    char text[300];
    ASSERT_EQ(fontdb_font_text(n, job_.c_str(), text), 0);
    EXPECT_STREQ(text, out);
    EXPECT_EQ(fontdb_font_text(987654, job_.c_str(), text), -1);
    EXPECT_EQ(e->GetCharsetNumber(), 256);
    internal_locationname(out, "PS", 4, "");
    EXPECT_STREQ(out, "PS (Embedded)");
    internal_locationname(out, "PS", 6, "f.pfa");
    EXPECT_STREQ(out, "PS (,f.pfa)");
    internal_locationname(out, std::string(400, 'p'), 1, "f.pfa");
    EXPECT_EQ(std::strlen(out), 299u);
    // Through a CMap the description names it.
    FontMapping* byCMap = FontMappingTable::GetByCMap(e, "Identity-H");
    ASSERT_EQ(fontdb_getGUIInfo(byCMap->baseNumber, nullptr, &gui), 0);
    EXPECT_STREQ(gui.charsetName, "QX4864");
    EXPECT_STREQ(gui.cmapName, "Identity-H");
    EXPECT_STREQ(gui.familyName, "Nimbus Sans");
}

TEST_F(FontSpecTest, LookupsByNameAndDefaults)
{
    // Replacement on: a missing font gives the closest font of the same PostScript name.
    FontEntry* e = Add(central, std::string(kUrw) + "NimbusRoman-Regular.t1");
    ASSERT_NE(e, nullptr);
    fontdb_setreplacemode(1);
    int32_t replaced = 0;
    const int32_t r = fontdb_findFontStd("M;QX256;C;1ffff;gone.pfb;NimbusRoman-Regular", nullptr, &replaced);
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(r, fontdb_findFontPS("NimbusRoman-Regular", nullptr, 0));
    // Nothing close: a default font (none of the table's fonts is installed here).
    const int32_t d = fontdb_findFontStd("M;QX256;C;1ffff;gone.pfb;Nothing", nullptr, &replaced);
    EXPECT_EQ(d, FONTDB_ERR_FONT_UNKNOWN);
    fontdb_setreplacemode(0);
    // Composed names split at "-" and "." from the right; no CID font here.
    EXPECT_EQ(fontdb_findFontComposed("Ryumin-Light-83pv-RKSJ-H", nullptr), FONTDB_ERR_FONT_UNKNOWN);
    EXPECT_EQ(fontdb_findFontComposed("A--B", nullptr), FONTDB_ERR_FONT_UNKNOWN);
    EXPECT_EQ(fontdb_findFontQX(1204, nullptr), FONTDB_ERR_FONT_UNKNOWN);
    // A QX entry of the central folder is found by its number (inactive, but found).
    // Its file is a real QX font file (an entry whose font cannot be opened gets no number).
    qxtest::QxSpec qxFile;
    qxFile.number = 1204;
    qxFile.nameCode = 300;  // the name table lists only glyphs past the character set
    qxtest::WriteQx(central->Folder() + "QS1204.fnt", qxFile);
    auto* q = new FontEntry;
    q->name = q->postScriptName = "Helvetica";
    q->filePath = "QS1204.fnt";
    q->typeCode = kFontTypeQx;
    q->fileDigest = "12";
    q->charsetName = "QX256";
    q->valid = 1;
    central->AddEntry(q, true);
    const int32_t h = fontdb_findFontQX(1204, nullptr);
    ASSERT_GT(h, 0);
    EXPECT_EQ(fontdb_getQxFontnr(h), 1204);
    EXPECT_EQ(fontdb_getdefaultfont(0, nullptr), h);
    EXPECT_EQ(fontdb_getdefaultfont(42, nullptr), h);  // the fallback walks the rows
    EXPECT_EQ(fontdb_findFontPS("Helvetica", nullptr, 1), h);
    // Default numbers survive a reset of the font numbers.
    const int32_t other = fontdb_findFontPS("NimbusRoman-Regular", nullptr, 0);
    fontdb_resetFontNumbers();
    FontInfo info;
    EXPECT_EQ(fontdb_getFontInfo(h, &info), 0);
    EXPECT_EQ(fontdb_getFontInfo(other, &info), FONTDB_ERR_UNKNOWN_PFID);
    EXPECT_GT(fontdb_findFontPS("NimbusRoman-Regular", nullptr, 0), other);  // numbers are not reused
}

// The widths of an AFM file by code (its built-in encoding) and by glyph name.
struct Afm {
    std::map<int, double> byCode;
    std::map<std::string, double> byName;
};
Afm ReadAfm(const std::string& path)
{
    Afm a;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        int code = 0;
        double wx = 0;
        char name[128];
        if (std::sscanf(line.c_str(), "C %d ; WX %lf ; N %127s", &code, &wx, name) != 3)
            continue;
        if (code >= 0)
            a.byCode[code] = wx;
        a.byName[name] = wx;
    }
    return a;
}

// Every URW font through its font numbers: the base encoding (the font's own encoding) gives
// for each code 0 to 255 the glyph the AFM file lists at that code, with its width; the
// glyph-access number gives the glyph of the QX character set's name at each code.
TEST_F(FontSpecTest, GlyphsByFontNumberMatchTheAfm)
{
    const char* const* latin1 = qxCharsetTable(1);
    ASSERT_NE(latin1, nullptr);
    const char* const* set1 = latin1;
    EXPECT_EQ(set1[34], nullptr);
    EXPECT_STREQ(set1[128], "quotedbl");
    EXPECT_STREQ(qxCharsetTable(14)[34], "quotedbl");
    EXPECT_EQ(qxCharsetTable(19), nullptr);
    EXPECT_EQ(lookupCharsetName(6, "backslash"), 96);
    EXPECT_EQ(lookupCharsetName(6, "paragraph"), 174);
    EXPECT_EQ(lookupCharsetName(21, "space"), -1);
    int fonts = 0;
    for (const auto& f : fs::directory_iterator(kUrw)) {
        if (f.path().extension() != ".t1")
            continue;
        const std::string stem = f.path().stem().string();
        FontEntry* e = Add(central, f.path().string());
        ASSERT_NE(e, nullptr);
        const int32_t n = fontdb_findFontPS(e->postScriptName.c_str(), nullptr, 0);
        ASSERT_GT(n, 0);
        const Afm afm = ReadAfm(std::string(kUrw) + stem + ".afm");
        set1 = qxCharsetTable(qxCharsetIndex(parseQxCharsetName(e->charsetName)));
        ASSERT_NE(set1, nullptr) << e->charsetName;
        ASSERT_GT(afm.byCode.size(), 0u);
        const int32_t base = n & ~3;
        GFEncoding* enc = fontdb_getEncoding(base);
        ASSERT_NE(enc, nullptr) << stem;
        int coded = 0;
        for (int code = 0; code < 256; ++code) {
            const GFGlyph g = fontdb_getGlyph(base, static_cast<uint32_t>(code), nullptr);
            GBuffer name;
            if (!enc->CodeToGlyphName(GSmallByteString(static_cast<unsigned>(code), 1), name) || name.GetLength() == 0)
                continue;
            auto it = afm.byName.find(std::string(reinterpret_cast<const char*>(name.GetData()), name.GetLength()));
            if (it == afm.byName.end())
                continue;
            ASSERT_TRUE(g.IsValid()) << stem << " code " << code;
            EXPECT_NEAR(g.GetWidth(), it->second, 0.5) << stem << " code " << code << " " << it->first;
            ++coded;
        }
        EXPECT_GT(coded, 180) << stem;
        GRefCount::Release(enc);
        int named = 0;
        for (int code = 0; code < 256; ++code) {
            const GFGlyph g = fontdb_getGlyph(n, static_cast<uint32_t>(code), nullptr);
            if (!set1[code] || !afm.byName.count(set1[code])) {
                EXPECT_FALSE(g.IsValid() && set1[code] == nullptr) << stem << " code " << code;
                continue;
            }
            ASSERT_TRUE(g.IsValid()) << stem << " " << set1[code];
            EXPECT_NEAR(g.GetWidth(), afm.byName.at(set1[code]), 0.5) << stem << " " << set1[code];
            ++named;
        }
        const bool latin = stem != "D050000L" && stem != "StandardSymbolsPS";  // dingbats and symbols
        EXPECT_GT(named, latin ? 150 : 90) << stem << " " << e->charsetName;
        // The QX-format width table and info record of the mapping: widths as the AFM file
        // gives them by the set's names, accents negated.
        FontMapping* wm = FontMappingTable::Find(n);
        ASSERT_NE(wm, nullptr);
        const int16_t* widths = wm->GetWidthTable();
        for (int code = 0; code < 256; ++code) {
            if (!set1[code] || !afm.byName.count(set1[code]))
                continue;
            const int w = static_cast<int>(afm.byName.at(set1[code]) + 0.5);
            EXPECT_EQ(widths[code], isAccentGlyphName(set1[code]) ? -w : w) << stem << " " << set1[code];
            EXPECT_EQ(wm->GetGlyphName(code), set1[code]);
        }
        if (latin) {
            EXPECT_EQ(wm->GetCodeForGlyphName("A"), 65);
            EXPECT_LT(widths[176], 0) << "grave";
        }
        const uint8_t* info = wm->GetInfoRecord();
        EXPECT_EQ(info[0], 3);
        EXPECT_EQ(info[118] | (info[119] << 8), parseQxCharsetName(e->charsetName));
        EXPECT_STREQ(reinterpret_cast<const char*>(info + 63), e->postScriptName.c_str());
        if (latin) {
            double digits = 0;
            for (const char* d : {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"})
                digits = std::max(digits, afm.byName.at(d));
            EXPECT_EQ(info[136] | (info[137] << 8), static_cast<int>(digits + 0.5)) << stem;
        }
        for (const auto& [name, code] : wm->extraNames)
            EXPECT_EQ(wm->GetCodeForGlyphName(name), code);
        // Codes from 256 reach the glyphs the character set leaves out.
        FontMapping* m = FontMappingTable::Find(n);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->reencoded);
        GFEncoding* glyphEncoding = fontdb_getEncoding(base + 2);
        EXPECT_NE(glyphEncoding, nullptr) << "Identity-H over " << stem;
        GRefCount::Release(glyphEncoding);
        EXPECT_EQ(m->glyphIds.size(), 256 + m->extraNames.size());
        EXPECT_TRUE(fontdb_getGlyph(n, 256, nullptr).IsValid());
        EXPECT_FALSE(fontdb_getGlyph(n, static_cast<uint32_t>(m->glyphIds.size()), nullptr).IsValid());
        // A code of the base encoding converts to the glyph-access code of the same glyph.
        int32_t glyphNumber = 0;
        const int32_t a = fontdb_convertCode(base, 'A', &glyphNumber);
        EXPECT_EQ(glyphNumber, n);
        if (latin) {
            EXPECT_EQ(a, 'A') << stem;
        }
        EXPECT_EQ(fontdb_convertCode(n, 'A', &glyphNumber), -1);
        // The writer's name of the conversion: a space of a Latin font is 32; a negative code
        // converts to nothing.
        if (latin) {
            EXPECT_EQ(fontdb_code_convert(base, ' ', &glyphNumber), 32) << stem;
            EXPECT_EQ(glyphNumber, base);  // written with the same font number
        }
        EXPECT_EQ(fontdb_code_convert(base, -1, &glyphNumber), -1);
        ++fonts;
    }
    EXPECT_EQ(fonts, 35);
    EXPECT_EQ(fontdb_getEncoding(FontMappingTable::kFirstBase + 1), nullptr);  // kind 1: no encoding
    EXPECT_EQ(fontdb_code_convert(5, ' ', nullptr), -1);                       // an unknown font
}
// Encoding objects made elsewhere get font numbers of their own; default encodings fall back
// when no default font is installed; a code of a font number is one glyph component.
TEST_F(FontSpecTest, EncodingNumbersDefaultsAndComponents)
{
    FontEntry* dv = Add(central, kDejaVu);
    ASSERT_NE(dv, nullptr);
    GFFont font;
    {
        GPathName where;
        where.SetFileSystemPath(central_ + "DejaVuSans.ttf");
        font = GFFont(where);
    }
    auto* u = new GFEncodingUnicode(0);
    u->AddRef();
    u->SetFont(font);
    u->AddRef();  // consumed by the call
    const int32_t n = fontdb_getEncodingFontnr(u);
    ASSERT_GT(n, 0);
    EXPECT_EQ(n & 3, 0);
    GFEncoding* back = fontdb_getEncoding(n);
    EXPECT_EQ(back, u);
    GRefCount::Release(back);
    u->AddRef();
    EXPECT_EQ(fontdb_getEncodingFontnr(u), n);  // found again by the object
    FontMapping* m = FontMappingTable::Find(n);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->entry, dv);  // the font's directory already lists it
    GRefCount::Release(u);
    EXPECT_EQ(fontdb_getEncodingFontnr(nullptr), 0);

    EXPECT_EQ(fontdb_getDefaultEncoding(2), nullptr);  // no Unicode fallback or default font here
    EXPECT_EQ(fontdb_getDefaultEncoding(0), nullptr);
    EXPECT_EQ(fontdb_getDefaultEncoding(9), nullptr);

    Add(central, std::string(kUrw) + "NimbusSans-Regular.t1");
    const int32_t ns = fontdb_findFontPS("NimbusSans-Regular", nullptr, 0);
    ASSERT_GT(ns, 0);
    std::vector<GlyphComponent> parts;
    double advance = 0;
    fontdb_getGlyphComponents(ns & ~3, 'A', &parts, &advance);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].glyph, 'A');
    EXPECT_DOUBLE_EQ(advance, 667);  // the AFM width of A
    // The QX-format glyph record of A: the advance and box of the AFM file, and a stream that
    // decodes to as many values as its header counts.
    FontMapping* nm = FontMappingTable::Find(ns);
    ASSERT_NE(nm, nullptr);
    size_t length = 0;
    const uint8_t* r = nm->GetGlyphRecord('A', false, &length);
    ASSERT_NE(r, nullptr);
    auto s16 = [&](size_t at) { return static_cast<int16_t>(r[at] | (r[at + 1] << 8)); };
    EXPECT_EQ(s16(4), 667);
    EXPECT_NEAR(s16(14), 17, 1);   // xMin
    EXPECT_NEAR(s16(16), 653, 1);  // xMax
    EXPECT_NEAR(s16(10), 729, 1);  // yMax
    EXPECT_EQ(s16(12), 0);         // yMin
    EXPECT_EQ(length, 24u + 2u * static_cast<uint16_t>(s16(2)));
    int values = 0;
    size_t p = 24;
    QxOutlineCommand cmd;
    while (p < length && decodeOutlineCommand(r + p, length - p, &cmd)) {
        p += cmd.consumed;
        if (cmd.opcode == 0)
            break;
        if (cmd.opcode != '8')
            values += static_cast<int>(cmd.operands.size());
    }
    EXPECT_EQ(cmd.opcode, 0);
    EXPECT_EQ(values, s16(0));
    const uint8_t* grave = nm->GetGlyphRecord(176, false, &length);
    ASSERT_NE(grave, nullptr);
    EXPECT_LT(static_cast<int16_t>(grave[4] | (grave[5] << 8)), 0);
    EXPECT_EQ(nm->GetGlyphRecord(300000, false, &length), nullptr);
    // Through the glyph engine, a plain code of a glyph-access number is its own glyph.
    fontdb_getGlyphComponents(ns, 'A', &parts, &advance);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].fontNumber, (ns & ~3) | 2);
    EXPECT_EQ(parts[0].glyph, nm->GetGlyphId('A'));
    EXPECT_DOUBLE_EQ(advance, 667);
    fontdb_getGlyphComponents(12, 'A', &parts, &advance);
    EXPECT_TRUE(parts.empty());
    EXPECT_EQ(advance, 0);
}

}  // namespace

namespace {
std::vector<int32_t> GlyphIdsOfCodes(int32_t fontnr)
{
    std::vector<int32_t> ids;
    GFEncoding* e = fontdb_getEncoding(fontnr & ~3);
    if (!e)
        return ids;
    for (uint32_t c = 0; c < 256; ++c) {
        int32_t gid = -1;
        try {
            if (!e->CodeToGlyphIndex(GSmallByteString(c, 1), gid))
                gid = -1;
        } catch (const GException&) {
            gid = -1;
        }
        ids.push_back(gid);
    }
    GRefCount::Release(e);
    return ids;
}

std::string GlyphNameOf(const GFFont& font, int32_t gid)
{
    GBuffer name;
    if (gid < 0 || !font.GetGlyphName(gid, 2, name))
        return "";
    return std::string(reinterpret_cast<const char*>(name.GetData()), static_cast<size_t>(name.GetLength()));
}

// A simple encoding of a document: the standard encoding with A and B swapped and a few more
// names placed.
GFEncodingSimple* DocumentEncoding(const GFFont& font)
{
    auto* e = new GFEncodingSimple;
    e->AddRef();
    e->SetBaseEncodingName(GBuffer("StandardEncoding"));
    e->SetDifference(65, GBuffer("B"));
    e->SetDifference(66, GBuffer("A"));
    e->SetDifference(200, GBuffer("eacute"));
    e->SetDifference(201, GBuffer("Zcaron"));
    e->SetFont(font);
    return e;
}
}  // namespace

// A number made from a document's own encoding keeps that encoding when the font is copied next
// to the job: the copy's codes give the same glyphs, not those of the font's character set.
TEST_F(FontSpecTest, CopiedDocumentEncodingKeepsItsGlyphs)
{
    const std::string other = root_ + "other/";
    fs::create_directories(other);
    fs::create_symlink(std::string(kUrw) + "NimbusSans-Regular.t1", other + "NimbusSans-Regular.t1");
    GFFont font;
    {
        GPathName where;
        where.SetFileSystemPath(other + "NimbusSans-Regular.t1");
        font = GFFont(where);
    }
    GFEncodingSimple* doc = DocumentEncoding(font);
    doc->AddRef();  // consumed by the call
    const int32_t n = fontdb_getEncodingFontnr(doc);
    ASSERT_GT(n, 0);
    const std::vector<int32_t> before = GlyphIdsOfCodes(n);
    ASSERT_EQ(before.size(), 256u);
    EXPECT_EQ(GlyphNameOf(font, before[65]), "B");
    EXPECT_EQ(GlyphNameOf(font, before[200]), "eacute");

    const int32_t copy = fontdb_copyFontToDir(1, job_.c_str(), n + 3);
    ASSERT_GT(copy, 0);
    EXPECT_EQ(copy & 3, 3);
    EXPECT_NE(copy & ~3, n);
    FontMapping* cm = FontMappingTable::Find(copy);
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(cm->entry->directory, db_->GetDirectory(1, job_.c_str(), nullptr, false));
    EXPECT_EQ(GlyphIdsOfCodes(copy), before);
    const GFFont copied = cm->GetBaseEncoding()->GetFont();
    EXPECT_EQ(GlyphNameOf(copied, GlyphIdsOfCodes(copy)[65]), "B");
    EXPECT_EQ(copied.GetPathNames()[0].GetFileSystemPath(), cm->entry->FullFontPath());
    // The Unicode number of the copy follows the document's encoding too.
    GFEncoding* u = fontdb_getEncoding(copy);
    ASSERT_NE(u, nullptr);
    GRefCount::Release(u);
    // Copied again: the same number, nothing registered twice.
    EXPECT_EQ(fontdb_copyFontToDir(1, job_.c_str(), n + 3), copy);
    // Another encoding of the font copied too gets its own number.
    FontDirDatabase* src = FontMappingTable::Find(n)->entry->directory;
    FontMapping* unicode = FontMappingTable::Find(n)->entry->GetMapping(0, 4096);
    ASSERT_NE(unicode, nullptr);
    const int32_t unicodeCopy = fontdb_copyFontToDir(1, job_.c_str(), unicode->baseNumber);
    ASSERT_GT(unicodeCopy, 0);
    EXPECT_NE(unicodeCopy, copy & ~3);
    EXPECT_EQ(FontMappingTable::Find(unicodeCopy)->encodingId, 4096);
    EXPECT_EQ(FontMappingTable::Find(unicodeCopy)->entry, cm->entry);
    EXPECT_EQ(src->entries.size(), 1u);
    GRefCount::Release(doc);
}

// A number made for a document's encoding is never handed out for the font's character set:
// the look-ups by character set, by any id and by PostScript name find the standard mappings
// (the newest of them first), whose codes keep the font's own glyphs.
TEST_F(FontSpecTest, DocumentEncodingsStayOutOfStandardLookups)
{
    FontEntry* e = Add(central, std::string(kUrw) + "NimbusSans-Regular.t1");
    ASSERT_NE(e, nullptr);
    GFFont font;
    {
        GPathName where;
        where.SetFileSystemPath(e->FullFontPath());
        font = GFFont(where);
    }
    GFEncodingSimple* doc = DocumentEncoding(font);
    doc->AddRef();  // consumed by the call
    const int32_t n = fontdb_getEncodingFontnr(doc);
    ASSERT_GT(n, 0);
    FontMapping* dm = FontMappingTable::Find(n);
    ASSERT_NE(dm, nullptr);
    ASSERT_EQ(dm->entry, e);
    EXPECT_TRUE(dm->forDocument);
    EXPECT_EQ(GlyphNameOf(font, GlyphIdsOfCodes(n)[65]), "B");

    EXPECT_EQ(FontMappingTable::FindByEncodingId(e, 0, -1), nullptr);
    EXPECT_EQ(FontMappingTable::FindByEncodingId(e, 0, dm->encodingId), nullptr);
    FontMapping* standard = e->GetMapping(0, -1);
    ASSERT_NE(standard, nullptr);
    EXPECT_NE(standard, dm);
    EXPECT_FALSE(standard->forDocument);
    EXPECT_EQ(GlyphNameOf(font, GlyphIdsOfCodes(standard->baseNumber)[65]), "A");
    const int32_t byName = fontdb_findFontPS("NimbusSans-Regular", nullptr, 0);
    ASSERT_GT(byName, 0);
    EXPECT_NE(byName & ~3, n);
    EXPECT_EQ(GlyphNameOf(font, GlyphIdsOfCodes(byName)[65]), "A");
    // Among standard mappings the newest answers any id, as before.
    FontMapping* unicode = e->GetMapping(0, 4096);
    ASSERT_NE(unicode, nullptr);
    EXPECT_EQ(FontMappingTable::FindByEncodingId(e, 0, -1), unicode);
    EXPECT_EQ(e->GetMapping(0, -1), standard);
    // The document's encoding still finds its own number.
    doc->AddRef();
    EXPECT_EQ(fontdb_getEncodingFontnr(doc), n);
    GRefCount::Release(doc);
}

// A folder's own database that gives the font a character-set name of another form: the entry
// reads as damaged, so a document's encoding of the font gets a mapping of the font's own QX
// character set from a new entry, and the process goes on.
TEST_F(FontSpecTest, ForeignCharsetNameInAFoldersDatabaseIsDamage)
{
    const std::string other = root_ + "other/";
    fs::create_directories(other);
    fs::create_symlink(std::string(kUrw) + "NimbusSans-Regular.t1", other + "NimbusSans-Regular.t1");
    char canonical[PFS_NAME_MAX];
    ASSERT_EQ(FileNameToOut(canonical, other.c_str(), nullptr), 0);
    GFFont font;
    {
        GPathName where;
        where.SetFileSystemPath(other + "NimbusSans-Regular.t1");
        font = GFFont(where);
    }
    for (const char* name : {"Latin1", "QX", "QXabc", "QX99999999999", "qx256"}) {
        SCOPED_TRACE(name);
        while (fontdb_useCount() > 0)
            fontdb_exit();
        fs::remove(other + "fontdb.dat");
        fs::remove(other + "fontdb.dat.bad");
        {
            FontDirDatabase dir(canonical);
            FontEntry* e = addFontFromPaths(&dir, other + "NimbusSans-Regular.t1", "", false, -1);
            ASSERT_NE(e, nullptr);
            e->charsetName = name;
            e->Release();
            dir.changed = 1;
            ASSERT_EQ(dir.Flush(), 0);
            FontDirDatabase back(canonical);
            EXPECT_EQ(back.damaged, 1);
            EXPECT_TRUE(back.entries.empty());
        }
        fontdb_init();
        db_ = fontdb_database();
        GFEncodingSimple* doc = DocumentEncoding(font);
        doc->AddRef();  // consumed by the call
        const int32_t n = fontdb_getEncodingFontnr(doc);
        ASSERT_GT(n, 0);
        FontMapping* m = FontMappingTable::Find(n);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->charsetName.compare(0, 2, "QX"), 0);
        EXPECT_GT(parseQxCharsetName(m->entry->charsetName), 0);
        GRefCount::Release(doc);
    }
}

// A font held only in memory (taken from a document) is written out as "extract" and a number,
// its encoding's ToUnicode CMap as the side file beside it; equal encoding objects of it share
// one entry and one number.
TEST_F(FontSpecTest, FontsInMemoryAreWrittenOut)
{
    GBuffer* bytes = new GBuffer;
    {
        std::ifstream in(std::string(kUrw) + "NimbusSans-Regular.t1", std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes->Set(all.data(), static_cast<int32_t>(all.size()));
    }
    GFFont font(bytes);
    ASSERT_FALSE(font.IsEmpty());
    EXPECT_EQ(font.GetSourcePaths().GetCount(), 0);
    GFEncodingSimple* doc = DocumentEncoding(font);
    ASSERT_TRUE(GFBuildToUnicodeCMap(*doc));
    doc->AddRef();
    const int32_t n = fontdb_getEncodingFontnr(doc);
    ASSERT_GT(n, 0);
    FontMapping* m = FontMappingTable::Find(n);
    FontDirDatabase* embedded = db_->GetDirectory(4, nullptr, nullptr, false);
    ASSERT_EQ(m->entry->directory, embedded);
    EXPECT_EQ(m->entry->fileDigest.size(), 32u);
    EXPECT_GT(m->entry->fileSize, 0);
    // A second, equal encoding object of the same data finds the same number and entry.
    GFEncodingSimple* again = DocumentEncoding(font);
    ASSERT_TRUE(GFBuildToUnicodeCMap(*again));
    again->AddRef();
    EXPECT_EQ(fontdb_getEncodingFontnr(again), n);
    EXPECT_EQ(embedded->entries.size(), 1u);
    GRefCount::Release(again);

    const std::vector<int32_t> before = GlyphIdsOfCodes(n);
    const int32_t copy = fontdb_copyFontToDir(1, job_.c_str(), n);
    ASSERT_GT(copy, 0) << fontdb_getErrorArgument();
    std::string pfa, cmap;
    for (const auto& f : fs::directory_iterator(job_ + "localfonts")) {
        const std::string name = f.path().filename().string();
        if (f.path().extension() == ".pfa")
            pfa = name;
        if (f.path().extension() == ".cmap")
            cmap = name;
    }
    // "extract" and a hexadecimal number.
    ASSERT_GT(pfa.size(), 11u) << pfa;
    EXPECT_EQ(pfa.substr(0, 7), "extract");
    EXPECT_EQ(pfa.find_first_not_of("0123456789abcdef", 7), pfa.size() - 4) << pfa;
    EXPECT_EQ(cmap, pfa.substr(0, pfa.size() - 4) + ".cmap");
    FontMapping* cm = FontMappingTable::Find(copy);
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(cm->entry->fileDigest, m->entry->fileDigest);  // the same data
    GFCMapUnicode* side = cm->entry->GetToUnicodeCMap(false);
    ASSERT_NE(side, nullptr);
    GBuffer text;
    ASSERT_TRUE(side->CodeToUnicodeText(GSmallByteString(65u, 1), text));
    ASSERT_EQ(text.GetUnitCount(), 1);
    EXPECT_EQ(text.GetUnit(0), 'B');
    EXPECT_EQ(GlyphIdsOfCodes(copy), before);
    // Copied again: found in the target by its digest.
    EXPECT_EQ(fontdb_copyFontToDir(1, job_.c_str(), n), copy);
    EXPECT_EQ(db_->GetDirectory(1, job_.c_str(), nullptr, false)->entries.size(), 1u);
    GRefCount::Release(doc);
}

// A program in memory that its document names (a PDF names an embedded font by its /BaseFont)
// is listed under that name, the display name and family without the subset prefix; the
// program itself keeps its own PostScript name. Without a name from the document the entry
// takes the program's.
TEST_F(FontSpecTest, FontsInMemoryTakeTheNameTheirDocumentGives)
{
    auto read = [](const char* file) {
        GBuffer* bytes = new GBuffer;
        std::ifstream in(std::string(kUrw) + file, std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes->Set(all.data(), static_cast<int32_t>(all.size()));
        return GFFont(bytes);
    };
    GFFont named = read("NimbusRoman-Italic.t1");
    ASSERT_FALSE(named.IsEmpty());
    named.SetDocumentName("QWERTY+DocumentSerif-Italic");
    GString own;
    named.GetPostScriptName(own);
    EXPECT_EQ(own.ToUTF8(), "NimbusRoman-Italic");
    GFEncodingSimple* doc = DocumentEncoding(named);
    doc->AddRef();  // consumed by the call
    const int32_t n = fontdb_getEncodingFontnr(doc);
    ASSERT_GT(n, 0);
    FontInfo info{};
    ASSERT_EQ(fontdb_getFontInfo(n, &info), 0);
    EXPECT_STREQ(info.postScriptName, "QWERTY+DocumentSerif-Italic");
    EXPECT_STREQ(info.name, "DocumentSerif-Italic");
    FontMapping* m = FontMappingTable::Find(n);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->entry->family.find("QWERTY"), std::string::npos) << m->entry->family;
    EXPECT_EQ(m->entry->family.find("Nimbus"), std::string::npos) << m->entry->family;
    GRefCount::Release(doc);

    GFFont plain = read("NimbusMonoPS-Bold.t1");
    ASSERT_FALSE(plain.IsEmpty());
    GFEncodingSimple* other = DocumentEncoding(plain);
    other->AddRef();
    const int32_t p = fontdb_getEncodingFontnr(other);
    ASSERT_GT(p, 0);
    ASSERT_EQ(fontdb_getFontInfo(p, &info), 0);
    EXPECT_STREQ(info.postScriptName, "NimbusMonoPS-Bold");
    GRefCount::Release(other);
}

// The encoding texts of mappings, and the checks that end the process on a mapping the table
// can never hold.
TEST_F(FontSpecTest, EncodingSpecsAndFatalChecks)
{
    FontEntry* e = Add(central, std::string(kUrw) + "NimbusSans-Regular.t1");
    ASSERT_NE(e, nullptr);
    std::string text;
    const char* cmap = "x";
    FontMapping* byId = e->GetMapping(0, 4096);
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId, FontMappingTable::Get(e, 0, "QX4096"));
    EXPECT_EQ(byId->GetEncodingSpec(&text, &cmap), 4096);
    EXPECT_EQ(text, "QX4096");
    EXPECT_EQ(cmap, nullptr);
    FontMapping* own = e->GetMapping(0, -1);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetEncodingSpec(&text, &cmap), 256);
    EXPECT_EQ(text, "QX256");
    FontMapping* composite = e->GetMappingByCMap("Identity-H");
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(composite->GetEncodingSpec(&text, &cmap), kCIDCharsetCode);
    EXPECT_STREQ(cmap, "Identity-H");

    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(e->GetMapping(0, kCIDCharsetCode), ::testing::ExitedWithCode(1), "1\\.28687");
    EXPECT_EXIT(e->GetMappingByCMap(""), ::testing::ExitedWithCode(1), "1\\.28688");
    EXPECT_EXIT(
        {
            own->cmapName = "Identity-H";
            own->GetEncodingSpec(&text, &cmap);
        },
        ::testing::ExitedWithCode(1), "1\\.28689");
    EXPECT_EXIT(
        {
            own->cmapName.clear();
            own->encodingId = kCIDCharsetCode;
            own->GetEncodingSpec(&text, &cmap);
        },
        ::testing::ExitedWithCode(1), "1\\.28689");
}

// Every test font by every finder: the Type 1 fonts by PostScript name, every font by its
// OpenType name and type code (CID-keyed ones through Identity-H), and each number's
// specification found again by findFontStd.
TEST_F(FontSpecTest, EveryTestFontByEveryFinder)
{
    std::vector<FontEntry*> fonts;
    for (const auto& f : fs::directory_iterator(kUrw)) {
        if (f.path().extension() != ".t1")
            continue;
        const std::string afm = f.path().parent_path().string() + "/" + f.path().stem().string() + ".afm";
        fonts.push_back(Add(central, f.path().string(), afm));
    }
    for (const auto& f : fs::directory_iterator("/usr/share/fonts/truetype/dejavu"))
        if (f.path().extension() == ".ttf")
            fonts.push_back(Add(central, f.path().string()));
    if (fs::exists(kNoto))
        for (int32_t index : {0, 1, 2})
            fonts.push_back(Add(central, kNoto, "", index));
    ASSERT_GE(fonts.size(), 36u);
    for (FontEntry* e : fonts) {
        ASSERT_NE(e, nullptr);
        const std::string& ps = e->postScriptName;
        SCOPED_TRACE(ps);
        const char* cmap = e->isCID ? "Identity-H" : nullptr;
        const int32_t byOT = fontdb_findFontOT(ps.c_str(), cmap, nullptr, e->typeCode);
        ASSERT_GT(byOT, 0);
        EXPECT_EQ(byOT & 3, 1);
        EXPECT_EQ(FontMappingTable::Find(byOT)->entry, e);
        const int32_t byPS = fontdb_findFontPS(ps.c_str(), nullptr, 0);
        if (e->typeCode == kFontTypeType1) {
            EXPECT_EQ(byPS, byOT);
        } else {
            EXPECT_EQ(byPS, FONTDB_ERR_FONT_UNKNOWN);  // the PostScript-name search is for Type 1
        }
        for (int32_t kind = 0; kind < 4; ++kind) {
            const int32_t n = (byOT & ~3) | kind;
            const std::string spec = Spec(n, nullptr, 0);
            ASSERT_EQ(spec.substr(0, 3), e->typeCode == kFontTypeType1 ? "M;Q" : "N;Q") << spec;
            EXPECT_EQ(fontdb_findFontStd(spec.c_str(), nullptr, nullptr), byOT) << spec;
        }
    }
}

namespace {
// The control box of an outline: the extremes of all its points, control points included.
struct Box {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    void Add(double x, double y)
    {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
};

Box OurBox(const GPath& path)
{
    Box b;
    GOutlinePathReader r(path);
    while (r.Next()) {
        GPoint a, c, d;
        if (r.GetKind() == kGMoveTo || r.GetKind() == kGLineTo) {
            a = r.GetPoint();
            b.Add(a.x, a.y);
        } else if (r.GetKind() == kGCurveTo) {
            r.GetCurve(a, c, d);
            b.Add(a.x, a.y);
            b.Add(c.x, c.y);
            b.Add(d.x, d.y);
        }
    }
    return b;
}
}  // namespace

// The glyphs of codes 0 to 255 of a font number are FreeType's: for the glyph-access number
// the glyph FreeType names by the character set's name, for the base number FreeType's glyph
// of the name its encoding gives the code; the same advance and the same outline control box in font units.
TEST_F(FontSpecTest, GlyphsOfCodesMatchFreeType)
{
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    for (const char* stem : {"NimbusSans-Regular", "NimbusRoman-Italic", "StandardSymbolsPS"}) {
        SCOPED_TRACE(stem);
        const std::string t1 = std::string(kUrw) + stem + ".t1";
        FontEntry* e = Add(central, t1, std::string(kUrw) + stem + ".afm");
        ASSERT_NE(e, nullptr);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(lib, t1.c_str(), 0, &face), 0);
        const int32_t n = fontdb_findFontPS(e->postScriptName.c_str(), nullptr, 0);
        ASSERT_GT(n, 0);
        FontMapping* m = FontMappingTable::Find(n);
        const char* const* table = qxCharsetTable(qxCharsetIndex(m->encodingId));
        ASSERT_NE(table, nullptr);
        GFEncoding* baseEncoding = fontdb_getEncoding(n & ~3);
        ASSERT_NE(baseEncoding, nullptr);
        int compared = 0;
        for (uint32_t c = 0; c < 256; ++c) {
            const FT_UInt byName = table[c] ? FT_Get_Name_Index(face, table[c]) : 0;
            const int32_t ours = m->GetGlyphId(c);
            if (byName == 0) {
                EXPECT_LT(ours, 1) << c;
            } else {
                EXPECT_EQ(ours, static_cast<int32_t>(byName)) << c << " " << table[c];
            }
            // The base number's code names a glyph; FreeType's glyph of that name is drawn.
            GBuffer name;
            FT_UInt builtIn = 0;
            if (baseEncoding->MapCodeToGlyphName(GSmallByteString(c, 1), name) && name.GetLength() > 0) {
                const std::string text(reinterpret_cast<const char*>(name.GetData()),
                                       static_cast<size_t>(name.GetLength()));
                builtIn = text == ".notdef" ? 0 : FT_Get_Name_Index(face, text.c_str());
            }
            GFGlyph base = fontdb_getGlyph(n & ~3, c, nullptr);
            if (builtIn == 0) {
                continue;
            }
            ASSERT_TRUE(base.IsValid()) << c;
            ASSERT_EQ(FT_Load_Glyph(face, builtIn, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
            EXPECT_DOUBLE_EQ(base.GetWidth(), static_cast<double>(face->glyph->advance.x)) << c;
            if (face->glyph->outline.n_points > 0) {
                FT_BBox cbox;
                FT_Outline_Get_CBox(&face->glyph->outline, &cbox);
                const Box b = OurBox(base.GetOutline());
                EXPECT_NEAR(b.x0, cbox.xMin, 1e-6) << c;
                EXPECT_NEAR(b.y0, cbox.yMin, 1e-6) << c;
                EXPECT_NEAR(b.x1, cbox.xMax, 1e-6) << c;
                EXPECT_NEAR(b.y1, cbox.yMax, 1e-6) << c;
            }
            // The glyph-access number's glyph of the same code is the same glyph when both
            // name it alike.
            if (static_cast<int32_t>(builtIn) == m->GetGlyphId(c)) {
                GFGlyph access = fontdb_getGlyph((n & ~3) | 1, c, nullptr);
                ASSERT_TRUE(access.IsValid()) << c;
                EXPECT_DOUBLE_EQ(access.GetWidth(), base.GetWidth()) << c;
            }
            ++compared;
        }
        EXPECT_GT(compared, 180);
        GRefCount::Release(baseEncoding);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
}

// The kernel's font metrics of a Type 1 and a TrueType font against FreeType: for every code 0
// to 255 with a glyph, the glyph name, the width in 1/1000 em (accents negated), the box of the
// outline record; names back to codes; characters of the other font numbers mapped to the
// metrics font's codes.
TEST_F(FontSpecTest, MetricsMatchFreeType)
{
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    Add(central, std::string(kUrw) + "NimbusSans-Regular.t1", std::string(kUrw) + "NimbusSans-Regular.afm");
    Add(central, kDejaVu);
    const int32_t ns = fontdb_findFontPS("NimbusSans-Regular", nullptr, 0);
    const int32_t dv = fontdb_findFontOT("DejaVuSans", nullptr, nullptr, 3);
    ASSERT_GT(ns, 0);
    ASSERT_GT(dv, 0);
    const struct {
        int32_t font;
        std::string file;
    } fonts[] = {{ns, std::string(kUrw) + "NimbusSans-Regular.t1"}, {dv, kDejaVu}};
    for (const auto& f : fonts) {
        SCOPED_TRACE(f.file);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(lib, f.file.c_str(), 0, &face), 0);
        ASSERT_TRUE(FT_HAS_GLYPH_NAMES(face));
        FONTDB_METRICS metrics;
        ASSERT_EQ(fontdb_load_metrics(&metrics, f.font & ~3), 1);
        EXPECT_EQ(metrics.font, (f.font & ~3) | 1);
        EXPECT_EQ(metrics.unitsPerEm, 1000);
        FontMapping* m = FontMappingTable::Find(f.font);
        ASSERT_NE(m, nullptr);
        const double scale = 1000.0 / face->units_per_EM;
        // The glyph a glyph-access code reaches: the code table of a re-encoded mapping, else
        // the glyph encoding's glyph of the code.
        const auto glyphOf = [m](uint32_t code) {
            if (m->reencoded)
                return m->GetGlyphId(code);
            GFEncoding* e = m->GetGlyphEncoding();
            if (!e)
                return -1;
            e->AddRef();
            const GSmallByteString bytes = fontdb_code_to_bytes(e, code);
            int32_t id = -1;
            return !bytes.IsEmpty() && e->CodeToGlyph(bytes, id) ? id : -1;
        };
        int compared = 0, named = 0;
        for (int32_t c = 0; c < 256; ++c) {
            const int32_t gid = glyphOf(static_cast<uint32_t>(c));
            char name[200] = {};
            const int32_t length = fontdb_glyph_name(&metrics, c, name, sizeof name);
            if (gid < 1) {
                EXPECT_EQ(fontdb_char_outline(&metrics, c), nullptr) << c;
                continue;
            }
            if (length == 0)
                continue;  // a code the character set leaves without a name
            // The name is the character set's; where the font has a glyph of that name, it is
            // the glyph of the code (a TrueType font may reach the glyph through Unicode under
            // another name: ".null" for "controlBS").
            EXPECT_EQ(length, static_cast<int32_t>(std::strlen(name))) << c;
            const FT_UInt byName = FT_Get_Name_Index(face, name);
            if (byName != 0) {
                EXPECT_EQ(static_cast<int32_t>(byName), gid) << c << " " << name;
                char theirs[200] = {};
                ASSERT_EQ(FT_Get_Glyph_Name(face, byName, theirs, sizeof theirs), 0);
                EXPECT_STREQ(name, theirs) << c;
                ++named;
            }
            const int32_t back = fontdb_glyph_code(&metrics, name);
            ASSERT_GE(back, 0) << name;
            EXPECT_EQ(glyphOf(static_cast<uint32_t>(back)), gid) << name;
            ASSERT_EQ(FT_Load_Glyph(face, static_cast<FT_UInt>(gid), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
            const int w = static_cast<int>(face->glyph->advance.x * scale + 0.5);
            EXPECT_EQ(fontdb_char_width(&metrics, c), isAccentGlyphName(name) ? -w : w) << c << " " << name;
            size_t size = 0;
            const uint8_t* r = fontdb_char_outline(&metrics, c, &size);
            ASSERT_NE(r, nullptr) << c;
            EXPECT_GE(size, 24u);
            auto s16 = [&](size_t at) { return static_cast<int16_t>(r[at] | (r[at + 1] << 8)); };
            EXPECT_EQ(std::abs(s16(4)), w) << c;
            if (face->glyph->outline.n_points > 0 && face->units_per_EM == 1000) {
                FT_BBox box;
                FT_Outline_Get_BBox(&face->glyph->outline, &box);
                EXPECT_NEAR(s16(14), box.xMin * scale, 1.0) << c << " " << name;
                EXPECT_NEAR(s16(16), box.xMax * scale, 1.0) << c << " " << name;
                EXPECT_NEAR(s16(12), box.yMin * scale, 1.0) << c << " " << name;
                EXPECT_NEAR(s16(10), box.yMax * scale, 1.0) << c << " " << name;
                EXPECT_GT(s16(0), 0) << c;
            }
            ++compared;
        }
        EXPECT_GT(compared, 150);
        EXPECT_GT(named, 150);
        // Codes of the base number map to the glyph-access codes of the same glyphs.
        int32_t metricsFont = 0;
        EXPECT_EQ(fontdb_map_char(f.font & ~3, 'A', &metricsFont), 'A');
        EXPECT_EQ(metricsFont, (f.font & ~3) | 1);
        EXPECT_EQ(fontdb_map_char((f.font & ~3) | 1, 300, &metricsFont), 300);
        FT_Done_Face(face);
    }
    // Nothing for unknown fonts, codes without glyphs, names that fit nowhere.
    FONTDB_METRICS metrics;
    EXPECT_EQ(fontdb_load_metrics(&metrics, 12), 0);
    EXPECT_EQ(metrics.font, 0);
    EXPECT_EQ(fontdb_char_width(&metrics, 'A'), 0);
    EXPECT_EQ(fontdb_char_outline(&metrics, 'A'), nullptr);
    EXPECT_EQ(fontdb_glyph_code(&metrics, "A"), -1);
    EXPECT_EQ(fontdb_map_char(12, 'A', nullptr), -1);
    ASSERT_EQ(fontdb_load_metrics(&metrics, ns), 1);
    char tiny[2];
    EXPECT_EQ(fontdb_glyph_name(&metrics, 'A', tiny, sizeof tiny), 1);
    EXPECT_STREQ(tiny, "A");
    char small[5];
    EXPECT_EQ(fontdb_glyph_name(&metrics, 'a' + 0, small, 1), 0);
    EXPECT_EQ(fontdb_glyph_code(&metrics, "no-such-glyph"), -1);
    EXPECT_EQ(fontdb_char_outline(&metrics, 1000000), nullptr);
    FT_Done_FreeType(lib);
}

// The close search of replacement mode, called directly: the font of the description text's key,
// else of its PostScript name, in the job's, the central and the system directories; else a
// default font. It always reports a replacement.
TEST_F(FontSpecTest, CloseSearchFindsTheFontOrADefault)
{
    FontEntry* roman = Add(central, std::string(kUrw) + "NimbusRoman-Regular.t1");
    FontEntry* dv = Add(central, kDejaVu);
    ASSERT_NE(roman, nullptr);
    ASSERT_NE(dv, nullptr);
    const int32_t romanNumber = fontdb_findFontPS("NimbusRoman-Regular", nullptr, 0);
    const int32_t dvNumber = fontdb_findFontOT("DejaVuSans", nullptr, nullptr, 3);
    const std::string exact = Spec(romanNumber, nullptr, 0);
    struct Case {
        std::string spec;
        int32_t expected;
    } cases[] = {
        {exact, romanNumber},                                               // by its key
        {"M;QX256;C;1ffff;gone.pfb;NimbusRoman-Regular", romanNumber},      // by its name
        {"N;QX256;C;3" + dv->fileDigest + ";0;0;x.ttf;Renamed", dvNumber},  // by its key
        {"N;QX256;C;3ffff;0;0;x.ttf;DejaVuSans", dvNumber},                 // by its name
        {"M;QX256;C;1ffff;gone.pfb;Nothing", FONTDB_ERR_FONT_UNKNOWN},      // no default font
        {"not a specification", FONTDB_ERR_FONT_UNKNOWN},                   // no default font
    };
    for (const Case& c : cases) {
        int32_t replaced = 0;
        EXPECT_EQ(fontdb_findFontStdClose(0, c.spec.c_str(), nullptr, &replaced), c.expected) << c.spec;
        EXPECT_EQ(replaced, 1) << c.spec;
    }
    EXPECT_EQ(fontdb_findFontStdClose(0, exact.c_str(), job_.c_str(), nullptr), romanNumber);

    // With a default font of row 2 (QX number 1) in the central directory, what is not found
    // gets it; a font that is found is still preferred.
    // Its file is a real QX font file (an entry whose font cannot be opened gets no number).
    qxtest::QxSpec qxFile;
    qxFile.number = 1;
    qxFile.nameCode = 300;
    qxtest::WriteQx(central->Folder() + "QS1.fnt", qxFile);
    auto* q = new FontEntry;
    q->name = q->postScriptName = "Default-Font";
    q->filePath = "QS1.fnt";
    q->typeCode = kFontTypeQx;
    q->fileDigest = "01";
    q->charsetName = "QX256";
    q->valid = 1;
    central->AddEntry(q, true);
    const int32_t fallback = fontdb_findFontQX(1, nullptr);
    ASSERT_GT(fallback, 0);
    for (const char* spec : {"M;QX256;C;1ffff;gone.pfb;Nothing", "not a specification"}) {
        int32_t replaced = 0;
        EXPECT_EQ(fontdb_findFontStdClose(0, spec, nullptr, &replaced), fallback) << spec;
        EXPECT_EQ(replaced, 1);
    }
    EXPECT_EQ(fontdb_findFontStdClose(0, exact.c_str(), nullptr, nullptr), romanNumber);
    // The default font's number lives on over a reset of the font numbers.
    fontdb_resetFontNumbers();
    EXPECT_NE(FontMappingTable::Find(fallback), nullptr);
}

// An entry found again for a font looks for its ToUnicode side file again, so a side file put
// beside the font after the entry was made is seen.
TEST_F(FontSpecTest, SideFileSeenWhenTheFontIsAddedAgain)
{
    FontDirDatabase* other = db_->GetDirectory(6, nullptr, Canonical(root_ + "other/").c_str(), false);
    ASSERT_NE(other, nullptr);
    FontEntry* e = Add(other, kDejaVu);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetToUnicodeCMap(false), nullptr);
    GFToUnicodePair pair;
    pair.code = GSmallByteString(65u, 1);
    pair.unicode = GSmallByteString(0x42u, 2);
    GBuffer text;
    ASSERT_TRUE(GFWriteToUnicodeCMapText({pair}, {}, true, text));
    std::ofstream(other->Folder() + "DejaVuSans.cmap", std::ios::binary)
        .write(reinterpret_cast<const char*>(text.GetData()), text.GetLength());
    EXPECT_EQ(Add(other, kDejaVu), e);
    GFCMapUnicode* side = e->GetToUnicodeCMap(false);
    ASSERT_NE(side, nullptr);
    GBuffer u;
    ASSERT_TRUE(side->CodeToUnicodeText(GSmallByteString(65u, 1), u));
    EXPECT_EQ(u.GetUnit(0), 'B');
}

// A copy into a folder that holds the font already without its side file puts the side file
// beside the font there; a side file that cannot be written fails the copy and leaves no part
// of itself behind.
TEST_F(FontSpecTest, SideFileBesideAFontTheTargetHolds)
{
    FontDirDatabase* other = db_->GetDirectory(6, nullptr, Canonical(root_ + "other/").c_str(), false);
    ASSERT_NE(other, nullptr);
    GFToUnicodePair pair;
    pair.code = GSmallByteString(65u, 1);
    pair.unicode = GSmallByteString(0x42u, 2);
    GBuffer text;
    ASSERT_TRUE(GFWriteToUnicodeCMapText({pair}, {}, true, text));
    fs::create_directories(other->Folder());
    std::ofstream(other->Folder() + "DejaVuSans.cmap", std::ios::binary)
        .write(reinterpret_cast<const char*>(text.GetData()), text.GetLength());
    FontEntry* e = Add(other, kDejaVu);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->GetToUnicodeCMap(false), nullptr);
    FontMapping* m = e->GetMapping(0, -1);
    ASSERT_NE(m, nullptr);
    FontDirDatabase* job = db_->GetDirectory(1, job_.c_str(), nullptr, false);
    ASSERT_NE(job, nullptr);
    FontEntry* held = Add(job, kDejaVu);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->GetToUnicodeCMap(false), nullptr);
    const std::string side = job->Folder() + "DejaVuSans.cmap";
    auto readAll = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // The side file's place taken by a folder: the copy fails and no part is left.
    fs::create_directories(side + "/blocked");
    EXPECT_LT(fontdb_copyFontToDir(1, job_.c_str(), m->baseNumber), 0);
    EXPECT_FALSE(fs::exists(side + ".part"));
    EXPECT_EQ(held->GetToUnicodeCMap(false), nullptr);

    fs::remove_all(side);
    const int32_t copy = fontdb_copyFontToDir(1, job_.c_str(), m->baseNumber);
    ASSERT_GT(copy, 0) << fontdb_getErrorArgument();
    EXPECT_EQ(FontMappingTable::Find(copy)->entry, held);
    EXPECT_EQ(readAll(side), readAll(other->Folder() + "DejaVuSans.cmap"));
    EXPECT_FALSE(fs::exists(side + ".part"));
    EXPECT_NE(held->GetToUnicodeCMap(false), nullptr);
}

// Encodings are cloned onto another entry only when both name the same file by their digests;
// two empty digests name no file.
TEST_F(FontSpecTest, ClonesNeedTheSameFileDigest)
{
    FontDirDatabase* other = db_->GetDirectory(6, nullptr, Canonical(root_ + "other/").c_str(), false);
    ASSERT_NE(other, nullptr);
    FontEntry* a = Add(central, kDejaVu);
    FontEntry* b = Add(other, kDejaVu);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    FontMapping* m = a->GetMapping(0, -1);
    ASSERT_NE(m, nullptr);
    FontMapping* c = FontMapping::CloneForEntry(b, m);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->entry, b);
    const std::string digest = a->fileDigest;
    a->fileDigest.clear();
    b->fileDigest.clear();
    EXPECT_EQ(FontMapping::CloneForEntry(b, m), nullptr);
    b->fileDigest = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(FontMapping::CloneForEntry(b, m), nullptr);
    a->fileDigest = digest;
    b->fileDigest = digest;
}
