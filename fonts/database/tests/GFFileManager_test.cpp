// The font file registry against fontconfig's list of the system fonts, its
// cache file read back, a touched font parsed again, and its pieces: names,
// dates, records, the cache text and the folder walk with a link cycle.
#include "fontdb/GFFileManager.h"

#include "fontformats/GFEmbedding.h"
#include "fontformats/GFFont.h"
#include "foundation/GHashTable.h"
#include "foundation/GPathName.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {
GPathName P(const std::string& s)
{
    GPathName p;
    p.SetFileSystemPath(s);
    return p;
}

std::string Tmp(const std::string& name)
{
    std::string d = std::string(QX_TEST_TMP_DIR) + "/fontdb_" + name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

std::string RunCommand(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}
}  // namespace

TEST(GFFileManager, NamesDatesAndCacheText)
{
    EXPECT_EQ(GFNormalizeFontName("Times-Roman"), "timesroman");
    EXPECT_EQ(GFNormalizeFontName("times roman"), "timesroman");
    EXPECT_EQ(GFNormalizeFontName("Times_Roman,Bold"), "timesromanbold");
    int64_t s = 0;
    ASSERT_TRUE(GFParsePDFDate("D:20240301123456Z", s));
    EXPECT_EQ(GFFormatPDFDate(s), "D:20240301123456Z");
    ASSERT_TRUE(GFParsePDFDate("D:20240301123456+01'00'", s));
    EXPECT_EQ(GFFormatPDFDate(s), "D:20240301113456Z");
    std::string text;
    GFWriteCacheDict({{"File", "C:\\a \"b\"\tc"}, {"Name0", "X"}}, text);
    EXPECT_EQ(text, "#BEGINDICT\r\n\"File\" \"C:\\\\a \\\"b\\\"\\tc\"\r\n\"Name0\" \"X\"\r\n#ENDDICT\r\n");
    std::vector<std::map<std::string, std::string>> dicts;
    EXPECT_TRUE(GFReadCacheText(text, dicts));
    ASSERT_EQ(dicts.size(), 1u);
    EXPECT_EQ(dicts[0]["File"], "C:\\a \"b\"\tc");
    // A key given twice keeps its last value; a value without its closing quote, or ending in a
    // lone escape, is a damaged line.
    EXPECT_TRUE(GFReadCacheText("#BEGINDICT\r\n\"A\" \"1\"\r\n\"A\" \"2\"\r\n#ENDDICT\r\n", dicts));
    ASSERT_EQ(dicts.size(), 1u);
    EXPECT_EQ(dicts[0]["A"], "2");
    for (const char* bad :
         {"#BEGINDICT\r\n\"A\" \"open\r\n#ENDDICT\r\n", "#BEGINDICT\r\n\"A\" \"x\\\r\n#ENDDICT\r\n"}) {
        EXPECT_FALSE(GFReadCacheText(bad, dicts)) << bad;
        ASSERT_EQ(dicts.size(), 1u);
        EXPECT_TRUE(dicts[0].empty());
    }
    // A damaged line ends the reading; the entries before it count.
    EXPECT_FALSE(GFReadCacheText("#BEGINDICT\r\n\"FontInfoCacheVersion\" \"4\"\r\nnonsense\r\n", dicts));
    ASSERT_EQ(dicts.size(), 1u);
    EXPECT_EQ(dicts[0]["FontInfoCacheVersion"], "4");
    // A header so damaged still counts, and the records after it are read up to a damaged one.
    EXPECT_FALSE(GFReadCacheText("#BEGINDICT\r\n\"FontInfoCacheVersion\" \"4\"\r\nnonsense\r\n" + text +
                                     "#BEGINDICT\r\n\"File\" \"/y\"\r\nnonsense\r\n" + text,
                                 dicts));
    ASSERT_EQ(dicts.size(), 2u);
    EXPECT_EQ(dicts[0]["FontInfoCacheVersion"], "4");
    EXPECT_EQ(dicts[1]["Name0"], "X");
    // Names with a gap stop at the gap; CIDFont and WritingMode count by presence.
    GFFileInfoCached r;
    r.ReadFrom({{"File", "/x"}, {"Name0", "A"}, {"Name2", "C"}, {"CIDFont", "no"}, {"WritingMode", "x"}});
    EXPECT_EQ(r.names, std::vector<std::string>{"A"});
    EXPECT_TRUE(r.isCIDFont);
    EXPECT_EQ(r.writingMode, 1);
    EXPECT_FALSE(r.IsPresent());
}

TEST(GFFileManager, FolderWalkEndsOnLinkCycles)
{
    std::string d = Tmp("walk");
    fs::create_directories(d + "/sub/.hidden");
    std::ofstream(d + "/a.pfb") << "x";
    std::ofstream(d + "/sub/b.ttf") << "x";
    std::ofstream(d + "/sub/.hidden/c.ttf") << "x";
    std::ofstream(d + "/.d.ttf") << "x";
    fs::create_directory_symlink(d, d + "/sub/loop");
    GFFolderIterator it(P(d));
    std::set<std::string> seen;
    GPathName p;
    int32_t count = 0;
    while (it.Next(p) && count < 100) {
        seen.insert(fs::path(p.GetFileSystemPath()).filename().string());
        ++count;
    }
    EXPECT_EQ(seen, (std::set<std::string>{"a.pfb", "b.ttf", "c.ttf"}));
    EXPECT_EQ(count, 3);
    // One file: yielded once, and once more after Reset.
    GFFolderIterator one(P(d + "/a.pfb"));
    EXPECT_TRUE(one.Next(p));
    EXPECT_FALSE(one.Next(p));
    one.Reset();
    EXPECT_TRUE(one.Next(p));
}

namespace {
// A source that hands out one folder and leaves its walk to the registry.
class OneFolder : public GFFontFileIterator {
public:
    explicit OneFolder(std::string folder) : folder_(std::move(folder)) {}
    bool Next(GPathName& out) override
    {
        if (done_)
            return false;
        done_ = true;
        out = P(folder_);
        return true;
    }
    void Reset() override { done_ = false; }

private:
    std::string folder_;
    bool done_ = false;
};
}  // namespace

// A folder that a source's own listing reaches again through a link is listed
// once: the font in it gives one record, not one per path through the link.
TEST(GFFileManager, RegistryListsEachFolderOnceThroughLinks)
{
    const std::string t1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
    if (!fs::exists(t1))
        GTEST_SKIP();
    std::string d = Tmp("links");
    fs::create_directories(d + "/fonts/sub");
    fs::copy_file(t1, d + "/fonts/sub/a.t1");
    fs::create_directory_symlink(d + "/fonts", d + "/fonts/sub/up");
    fs::create_directory_symlink(d + "/fonts/sub", d + "/fonts/self");
    GFFileManager m;
    m.AddIterator(std::make_unique<OneFolder>(d + "/fonts"));
    ASSERT_TRUE(m.Update());
    EXPECT_EQ(m.GetAllRecords().size(), 1u);
    m.Rescan();
    ASSERT_TRUE(m.Update());
    auto all = m.GetAllRecords();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0]->IsPresent());
}

TEST(GFFileManager, FindsEveryFontFcListListsAndReadsItsCacheBack)
{
    std::string d = Tmp("system");
    std::string cache = d + "/ufl_cache_win.dat";
    std::string list = RunCommand("fc-list --format '%{file}|%{index}\\n'");
    std::set<std::pair<std::string, int>> peer;
    std::istringstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        size_t bar = line.rfind('|');
        if (bar == std::string::npos)
            continue;
        peer.insert({line.substr(0, bar), std::atoi(line.c_str() + bar + 1)});
    }
    if (peer.empty())
        GTEST_SKIP() << "fc-list lists no fonts";
    std::set<std::pair<std::string, int>> ours;
    size_t records = 0;
    {
        GFFileManager m(P(cache));
        m.AddIterator(std::make_unique<GFSystemFontIterator>());
        ASSERT_TRUE(m.Update());
        for (const GFFileInfoRef& r : m.GetAllRecords()) {
            ours.insert({r->path, std::max(0, r->collectionIndex)});
            ++records;
        }
        EXPECT_EQ(records, ours.size());  // one record per collection member
        EXPECT_GE(records, peer.size());
        GFFileInfoRef found;
        EXPECT_TRUE(m.FindInfo("NimbusSans-Regular", "Font", found, 0));
        EXPECT_FALSE(m.FindInfo("NimbusSans-Regular", "FontCollection", found, 0));
        // Noto Sans CJK is CID-keyed: found only when CID fonts are allowed.
        EXPECT_FALSE(m.FindInfo("NotoSansCJKjp-Regular", "FontOTFCFF", found, 0));
        EXPECT_TRUE(m.FindInfo("NotoSansCJKjp-Regular", "FontOTFCFF", found, 1));
    }
    for (const auto& f : peer)
        EXPECT_TRUE(ours.count(f)) << f.first << " " << f.second;
    // The cache is read back: the same records, no file parsed.
    ASSERT_TRUE(fs::exists(cache));
    GFFileManager again(P(cache));
    again.ReadAllCacheRecords();
    EXPECT_EQ(again.GetAllRecords().size(), records);
    for (const GFFileInfoRef& r : again.GetAllRecords())
        EXPECT_FALSE(r->IsPresent());
}

TEST(GFFileManager, TouchedFontIsParsedAgain)
{
    std::string d = Tmp("touch");
    std::string fonts = d + "/fonts";
    fs::create_directories(fonts);
    std::string src = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
    if (!fs::exists(src))
        GTEST_SKIP();
    fs::copy_file(src, fonts + "/a.t1");
    std::string cache = d + "/cache.dat";
    {
        GFFileManager m(P(cache));
        m.AddFolder(P(fonts));
        ASSERT_TRUE(m.Update());
        ASSERT_EQ(m.GetAllRecords().size(), 1u);
    }
    // The cache now says the font is NimbusSans-Regular; the file becomes another font.
    fs::copy_file("/usr/share/fonts/type1/urw-base35/NimbusRoman-Bold.t1", fonts + "/a.t1",
                  fs::copy_options::overwrite_existing);
    auto later = fs::file_time_type::clock::now() + std::chrono::seconds(5);
    fs::last_write_time(fonts + "/a.t1", later);
    GFFileManager m(P(cache));
    m.AddFolder(P(fonts));
    GFFileInfoRef found;
    EXPECT_TRUE(m.FindInfo("NimbusRoman-Bold", "Font", found, 0));
    EXPECT_FALSE(m.FindInfo("NimbusSans-Regular", "Font", found, 0));
    // Adding the cache file as a folder does nothing.
    m.AddFolder(P(cache));
    EXPECT_TRUE(m.Update());
    EXPECT_EQ(m.GetAllRecords().size(), 1u);
}

TEST(GFFileManager, CacheOfAnotherVersionIsIgnored)
{
    std::string d = Tmp("version");
    std::string cache = d + "/cache.dat";
    std::ofstream(cache) << "#BEGINDICT\r\n\"FontInfoCacheVersion\" \"3\"\r\n#ENDDICT\r\n"
                         << "#BEGINDICT\r\n\"File\" \"/nowhere.t1\"\r\n\"Name0\" \"Ghost\"\r\n#ENDDICT\r\n";
    GFFileManager m(P(cache));
    m.ReadAllCacheRecords();
    EXPECT_TRUE(m.GetAllRecords().empty());
    GFFileManager none;
    EXPECT_TRUE(none.Update());
}

// A cache file cut off mid-line (a crash while it was written) or with a
// damaged record keeps the records before the damage; the file of the damaged
// record is parsed again and comes back with its names, and the cache is
// written whole again.
TEST(GFFileManager, TruncatedOrDamagedCacheParsesTheFileAgain)
{
    std::string base = "/usr/share/fonts/type1/urw-base35/";
    if (!fs::exists(base + "NimbusSans-Regular.t1") || !fs::exists(base + "NimbusRoman-Bold.t1"))
        GTEST_SKIP();
    std::string d = Tmp("damaged");
    std::string fonts = d + "/fonts";
    fs::create_directories(fonts);
    fs::copy_file(base + "NimbusSans-Regular.t1", fonts + "/a.t1");
    fs::copy_file(base + "NimbusRoman-Bold.t1", fonts + "/b.t1");
    std::string cache = d + "/cache.dat";
    {
        GFFileManager m(P(cache));
        m.AddFolder(P(fonts));
        ASSERT_TRUE(m.Update());
    }
    std::string good;
    {
        std::ifstream f(cache, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // The second record's "File" line, to damage.
    size_t second = good.find("#BEGINDICT", good.find("#BEGINDICT", good.find("#BEGINDICT") + 1) + 1);
    ASSERT_NE(second, std::string::npos);
    size_t fileLine = good.find("\"File\"", second);
    ASSERT_NE(fileLine, std::string::npos);
    struct Case {
        const char* what;
        std::string text;
    };
    std::string damaged = good;
    damaged.insert(good.find("\r\n", fileLine) + 2, "not an entry\r\n");
    const Case cases[] = {
        {"cut off after the File line of the second record", good.substr(0, good.find("\r\n", fileLine) + 2)},
        {"cut off inside the File line", good.substr(0, fileLine + 10)},
        {"a line that is no entry in the second record", damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(cache, std::ios::binary | std::ios::trunc) << c.text;
        {
            // Only the first record is read from the cache.
            GFFileManager m(P(cache));
            m.ReadAllCacheRecords();
            ASSERT_EQ(m.GetAllRecords().size(), 1u);
            EXPECT_FALSE(m.GetAllRecords()[0]->names.empty());
        }
        GFFileManager m(P(cache));
        m.AddFolder(P(fonts));
        ASSERT_TRUE(m.Update());
        auto all = m.GetAllRecords();
        ASSERT_EQ(all.size(), 2u);
        for (const auto& r : all) {
            EXPECT_NE(r->kind, "Unknown") << r->path;
            ASSERT_FALSE(r->names.empty()) << r->path;
        }
        GFFileInfoRef found;
        EXPECT_TRUE(m.FindInfo("NimbusSans-Regular", "Font", found, 0));
        EXPECT_TRUE(m.FindInfo("NimbusRoman-Bold", "Font", found, 0));
        // The cache was written again whole.
        ASSERT_TRUE(m.WriteCache());
        std::vector<std::map<std::string, std::string>> dicts;
        std::ifstream f(cache, std::ios::binary);
        std::string now((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(GFReadCacheText(now, dicts));
        EXPECT_EQ(dicts.size(), 3u);
    }
}

// A damaged cache is written again whole even when the file of the damaged record is gone, so
// that nothing else makes the registry change.
TEST(GFFileManager, DamagedCacheIsWrittenAgainWhenNoFileChanged)
{
    std::string base = "/usr/share/fonts/type1/urw-base35/";
    if (!fs::exists(base + "NimbusSans-Regular.t1") || !fs::exists(base + "NimbusRoman-Bold.t1"))
        GTEST_SKIP();
    std::string d = Tmp("damaged_gone");
    std::string fonts = d + "/fonts";
    fs::create_directories(fonts);
    fs::copy_file(base + "NimbusSans-Regular.t1", fonts + "/a.t1");
    fs::copy_file(base + "NimbusRoman-Bold.t1", fonts + "/b.t1");
    std::string cache = d + "/cache.dat";
    {
        GFFileManager m(P(cache));
        m.AddFolder(P(fonts));
        ASSERT_TRUE(m.Update());
    }
    std::string text;
    {
        std::ifstream f(cache, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // The last record damaged, and its file removed.
    size_t last = text.rfind("#BEGINDICT");
    ASSERT_NE(last, std::string::npos);
    size_t fileLine = text.find("\"File\"", last);
    ASSERT_NE(fileLine, std::string::npos);
    const bool aIsLast = text.find("a.t1", fileLine) != std::string::npos;
    text.insert(text.find("\r\n", fileLine) + 2, "not an entry\r\n");
    std::ofstream(cache, std::ios::binary | std::ios::trunc) << text;
    fs::remove(fonts + (aIsLast ? "/a.t1" : "/b.t1"));
    {
        GFFileManager m(P(cache));
        m.AddFolder(P(fonts));
        ASSERT_TRUE(m.Update());
        EXPECT_EQ(m.GetAllRecords().size(), 1u);
    }
    std::ifstream f(cache, std::ios::binary);
    std::string now((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::map<std::string, std::string>> dicts;
    EXPECT_TRUE(GFReadCacheText(now, dicts));
    EXPECT_EQ(dicts.size(), 2u);
}

TEST(GFFileManager, CacheHeaderAndRecordsDictionaryByDictionary)
{
    std::string text;
    GFFileManager::WriteCacheHeader(text);
    GFFileInfoCached r;
    r.path = "/f/a.t1";
    r.names = {"A", "B"};
    r.kind = "FontType1";
    r.glyphCount = 7;
    r.modDate = 1700000000;
    GFFileManager::WriteCacheRecord(text, r);
    {
        std::istringstream in(text);
        EXPECT_TRUE(GFFileManager::ReadCacheHeader(in));
        GFFileInfoRef back;
        ASSERT_TRUE(GFFileManager::ParseCacheRecord(in, back));
        EXPECT_EQ(back->path, r.path);
        EXPECT_EQ(back->names, r.names);
        EXPECT_EQ(back->glyphCount, 7);
        EXPECT_EQ(back->modDate, r.modDate);
        EXPECT_FALSE(GFFileManager::ParseCacheRecord(in, back));  // the end
    }
    // A header whose end line is damaged is accepted; a record damaged the same way is not read.
    std::string damaged = text;
    for (size_t at = damaged.find("#ENDDICT"); at != std::string::npos; at = damaged.find("#ENDDICT"))
        damaged.replace(at, 8, "broken");
    std::istringstream in(damaged);
    EXPECT_TRUE(GFFileManager::ReadCacheHeader(in));
    std::istringstream in2(text.substr(text.find("#BEGINDICT", 5)));
    EXPECT_FALSE(GFFileManager::ReadCacheHeader(in2));
    std::istringstream other("#BEGINDICT\r\n\"FontInfoCacheVersion\" \"3\"\r\n#ENDDICT\r\n");
    EXPECT_FALSE(GFFileManager::ReadCacheHeader(other));
    std::istringstream none("");
    EXPECT_FALSE(GFFileManager::ReadCacheHeader(none));
}

// Records made from parsed files and collection members answer what kind of
// font or CMap they describe; the registry hands out a name's records and
// the current record of a name.
TEST(GFFileManager, RecordQuestionsAndLookUpSteps)
{
    const std::string t1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
    const std::string ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string ttc = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    const std::string cmapH = "/usr/share/poppler/cMap/Adobe-Japan1/UniJIS-UTF16-H";
    const std::string cmapV = "/usr/share/poppler/cMap/Adobe-Japan1/90ms-RKSJ-V";
    for (const std::string& p : {t1, ttf, ttc, cmapH, cmapV})
        if (!fs::exists(p))
            GTEST_SKIP() << p;
    GFFileInfoCached type1(t1, GFParsedStream(P(t1)), 1000);
    EXPECT_TRUE(type1.IsPresent());
    EXPECT_EQ(type1.modDate, 1000);
    EXPECT_EQ(type1.GetNames().at(0), "NimbusSans-Regular");
    EXPECT_TRUE(type1.IsSimpleFont());
    EXPECT_FALSE(type1.IsTrueType());
    EXPECT_GT(type1.GetGlyphCount(), 800);
    GFFileInfoCached trueType(ttf, GFParsedStream(P(ttf)), 1000);
    EXPECT_TRUE(trueType.IsTrueType());
    EXPECT_TRUE(trueType.IsSimpleFont());
    EXPECT_TRUE(trueType.IsEmbeddable(kGFEmbedWholeEditable));
    GFFileInfoCached unicodeCMap(cmapH, GFParsedStream(P(cmapH)), 1000);
    EXPECT_TRUE(unicodeCMap.IsUnicodeCMap());
    EXPECT_EQ(unicodeCMap.GetWritingMode(), 0);
    EXPECT_FALSE(unicodeCMap.IsSimpleFont());
    GFFileInfoCached vertical(cmapV, GFParsedStream(P(cmapV)), 1000);
    EXPECT_FALSE(vertical.IsUnicodeCMap());
    EXPECT_EQ(vertical.GetWritingMode(), 1);
    GFFontCollection collection{GFParsedStream(P(ttc))};
    GFFileInfoCached member(ttc, collection, 1, 1000);
    EXPECT_EQ(member.GetCollectionIndex(), 1);
    EXPECT_TRUE(member.IsCIDFont());
    EXPECT_FALSE(member.GetNames().empty());
    EXPECT_EQ(member.GetGlyphCount(), collection.GetFont(1).GetGlyphCount());
    // Embedding permissions: none allows everything; preview and print allows print only.
    GFFileInfo limited;
    EXPECT_TRUE(limited.IsEmbeddable(kGFEmbedWholeEditable));
    limited.hasFSType = true;
    limited.fsType = 4;
    EXPECT_TRUE(limited.IsEmbeddable(kGFEmbedWholePrint));
    EXPECT_FALSE(limited.IsEmbeddable(kGFEmbedWholeEditable));
    limited.fsType = 2;
    EXPECT_FALSE(limited.IsEmbeddable(kGFEmbedWholePrint));
    // A new record is dated now.
    EXPECT_GE(GFFileInfo().modDate, int64_t(std::time(nullptr)) - 5);

    std::string d = Tmp("lookup");
    fs::create_directories(d + "/fonts");
    fs::copy_file(t1, d + "/fonts/a.t1");
    std::vector<GFFileInfoRef> collected;
    GFFileManager::CollectFileInfos(d + "/fonts/a.t1", collected, nullptr);
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(collected[0]->kind, "FontType1");
    GFFileManager m;
    m.AddFolder(P(d + "/fonts"));
    EXPECT_EQ(m.GetInfoList("nimbussansregular", "FontType1"), nullptr);  // not scanned yet
    GFFileInfoRef current = m.FindCurrentInfo("nimbussansregular", "FontType1", 0);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->path, d + "/fonts/a.t1");
    const auto* list = m.GetInfoList("nimbussansregular", "FontType1");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->size(), 1u);
    EXPECT_EQ(m.GetInfoList("nimbussansregular", "FontTrueType"), nullptr);
    EXPECT_EQ(m.FindCurrentInfo("nosuchfont", "FontType1", 0), nullptr);
}

TEST(GFFileManager, RegistryIteratorsAllAndUnique)
{
    std::string d = Tmp("iterators");
    std::string src = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
    if (!fs::exists(src))
        GTEST_SKIP();
    fs::create_directories(d + "/one");
    fs::create_directories(d + "/two");
    fs::copy_file(src, d + "/one/a.t1");
    fs::copy_file(src, d + "/two/a.t1");
    std::string cache = d + "/cache.dat";
    {
        // A record in the cache whose file no source produces.
        std::string text;
        GFWriteCacheDict({{"FontInfoCacheVersion", "4"}}, text);
        GFWriteCacheDict({{"File", d + "/gone.t1"}, {"Name0", "Ghost"}, {"Type", "FontType1"}}, text);
        std::ofstream(cache, std::ios::binary) << text;
    }
    GFFileManager m(P(cache));
    m.AddFolder(P(d + "/one"));
    m.AddFolder(P(d + "/two"));
    std::vector<std::string> all, unique;
    {
        GFFileManagerIteratorAll it(m);
        while (it.Next())
            all.push_back(it.Current()->GetPath());
    }
    {
        GFFileManagerIteratorUnique it(m);
        while (it.Next())
            unique.push_back(it.Current()->GetPath());
    }
    // The font has two names (PostScript and full name): All gives each file
    // once, Unique one record under the primary name, from the file indexed first.
    EXPECT_EQ(all.size(), 2u);
    ASSERT_EQ(unique.size(), 1u);
    EXPECT_EQ(unique[0], all[0]);
    for (const std::string& p : all)
        EXPECT_EQ(p.find("gone"), std::string::npos);
}

TEST(GFFileManager, IdleWorkEndsWhenEverythingIsDone)
{
    std::string d = Tmp("idle");
    std::string src = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
    if (!fs::exists(src))
        GTEST_SKIP();
    fs::create_directories(d + "/fonts");
    fs::copy_file(src, d + "/fonts/a.t1");
    GFFileManager m(P(d + "/cache.dat"));
    m.AddFolder(P(d + "/fonts"));
    int32_t calls = 0;
    while (m.OnIdle() && calls < 1000)
        ++calls;
    EXPECT_LT(calls, 1000);
    EXPECT_GT(calls, 0);
    EXPECT_TRUE(fs::exists(d + "/cache.dat"));  // written by the last idle call
    EXPECT_FALSE(m.OnIdle());
}

// The cache file lists the files in the slot order of the foundation library's table of path
// names (hashed as path names, compared exactly, filled in the order the scan met them), each
// file once; files whose names differ only
// in letter case are two files here, and both are kept.
TEST(GFFileManager, CacheListsFilesInTheTableOrderOfTheirPaths)
{
    const std::string d = Tmp("cacheorder");
    const std::string fonts = d + "/fonts";
    fs::create_directories(fonts);
    const std::string urw = "/usr/share/fonts/type1/urw-base35/";
    const char* const names[] = {"NimbusSans-Regular", "NimbusSans-Bold",      "NimbusRoman-Regular",
                                 "NimbusRoman-Bold",   "NimbusMonoPS-Regular", "NimbusMonoPS-Bold",
                                 "URWGothic-Book",     "URWGothic-Demi",       "P052-Roman",
                                 "P052-Bold",          "C059-Roman",           "Z003-MediumItalic"};
    for (const char* n : names)
        fs::create_symlink(urw + n + ".t1", fonts + "/" + n + ".t1");
    fs::create_symlink(urw + "NimbusSans-Italic.t1", fonts + "/case.t1");
    fs::create_symlink(urw + "NimbusSans-BoldItalic.t1", fonts + "/CASE.t1");
    const std::string cache = d + "/ufl_cache_win.dat";
    std::vector<std::string> scanned;
    {
        GFFileManager m(P(cache));
        m.AddFolder(P(fonts));
        ASSERT_TRUE(m.Update());
        for (const GFFileInfoRef& r : m.GetAllRecords())
            scanned.push_back(r->path);
    }
    ASSERT_EQ(scanned.size(), 14u);
    // Every scanned path enters the table (the two case files as two keys of one hash), since
    // each key moves the slots of the keys that collide with it; the case files are then left
    // out of the comparison.
    GHashTable<GFFilePathKey, int32_t> table;
    for (const std::string& p : scanned)
        table.Insert(GFFilePathKey{p, P(p).Hash()}, 0);
    std::vector<std::string> expected;
    for (int32_t slot = 0; slot < table.GetSize(); ++slot)
        if (table.IsOccupied(slot)) {
            const std::string& p = table.KeyAt(slot).path;
            if (p != fonts + "/case.t1" && p != fonts + "/CASE.t1")
                expected.push_back(p);
        }
    ASSERT_EQ(expected.size(), 12u);

    GFFileManager again(P(cache));
    again.ReadAllCacheRecords();
    std::vector<std::string> listed;
    int cases = 0;
    for (const GFFileInfoRef& r : again.GetAllRecords()) {
        if (r->path == fonts + "/case.t1" || r->path == fonts + "/CASE.t1") {
            ++cases;
            continue;
        }
        listed.push_back(r->path);
    }
    EXPECT_EQ(cases, 2);
    EXPECT_EQ(listed, expected);
    // The fixture tells the two orders apart: the scan met the files in another order.
    std::vector<std::string> scanOrder;
    for (const std::string& p : scanned)
        if (p != fonts + "/case.t1" && p != fonts + "/CASE.t1")
            scanOrder.push_back(p);
    EXPECT_NE(scanOrder, expected);
}

// Files found modified are parsed again in the table order of their paths, so among files holding the same font the one
// in the first slot wins, also when its records were parsed again earlier (which put it last in the order the files
// came in).
TEST(GFFileManager, ModifiedFilesAreParsedAgainInTheTableOrderOfTheirPaths)
{
    const std::string d = Tmp("recheckorder");
    const std::string fonts = d + "/fonts";
    fs::create_directories(fonts);
    const std::string src = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
    for (int i = 0; i < 12; ++i)
        fs::copy_file(src, fonts + "/copy" + std::to_string(i) + ".t1");
    const std::string cache = d + "/cache.dat";
    GFFileManager m(P(cache));
    m.AddFolder(P(fonts));
    ASSERT_TRUE(m.Update());
    std::vector<std::string> arrival;
    for (const GFFileInfoRef& r : m.GetAllRecords())
        arrival.push_back(r->path);
    ASSERT_EQ(arrival.size(), 12u);
    GHashTable<GFFilePathKey, int32_t> table;
    for (const std::string& p : arrival)
        table.Insert(GFFilePathKey{p, P(p).Hash()}, 0);
    const auto firstSlot = [&table] {
        for (int32_t slot = 0; slot < table.GetSize(); ++slot)
            if (table.IsOccupied(slot))
                return table.KeyAt(slot).path;
        return std::string();
    };
    // The file in the first slot is touched and parsed again by the next update: it now came
    // in last, and it went out of the table and in again.
    const std::string touched = firstSlot();
    auto when = fs::file_time_type::clock::now() + std::chrono::seconds(10);
    fs::last_write_time(touched, when);
    ASSERT_TRUE(m.Update());
    ASSERT_EQ(m.GetAllRecords().back()->path, touched);
    table.Remove(GFFilePathKey{touched, P(touched).Hash()});
    table.Insert(GFFilePathKey{touched, P(touched).Hash()}, 0);
    const std::string first = firstSlot();  // the touched file, unless its slot changed
    // Every file touched: the next update parses them all again.
    when += std::chrono::seconds(10);
    for (const std::string& p : arrival)
        fs::last_write_time(p, when);
    ASSERT_TRUE(m.Update());
    GFFileInfoRef found;
    ASSERT_TRUE(m.FindInfo("NimbusSans-Regular", "FontType1", found, 0));
    EXPECT_EQ(found->path, first);
}

// A registry that starts from its cache and then meets a new file writes the cache in the slot
// order of a table filled with the cached files in the order it read them and then the new one,
// as when every path entered the table on arrival; a start that changes nothing leaves the cache
// file as it was.
TEST(GFFileManager, CacheWrittenAfterAStartFromTheCacheKeepsTheTableOrder)
{
    const std::string d = Tmp("cachethenew");
    const std::string fonts = d + "/fonts";
    fs::create_directories(fonts);
    const std::string urw = "/usr/share/fonts/type1/urw-base35/";
    const char* const names[] = {"NimbusSans-Regular", "NimbusSans-Bold",      "NimbusRoman-Regular",
                                 "NimbusRoman-Bold",   "NimbusMonoPS-Regular", "NimbusMonoPS-Bold",
                                 "URWGothic-Book",     "URWGothic-Demi",       "P052-Roman",
                                 "P052-Bold",          "C059-Roman",           "Z003-MediumItalic"};
    for (const char* n : names)
        fs::create_symlink(urw + n + ".t1", fonts + "/" + n + ".t1");
    const std::string cache = d + "/ufl_cache_win.dat";
    {
        GFFileManager m(P(cache));
        m.AddFolder(P(fonts));
        ASSERT_TRUE(m.Update());
    }
    const auto read = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    const std::string written = read(cache);
    std::vector<std::string> cached;
    {
        GFFileManager m(P(cache));
        m.AddFolder(P(fonts));
        ASSERT_TRUE(m.Update());
        for (const GFFileInfoRef& r : m.GetAllRecords())
            cached.push_back(r->path);
    }
    ASSERT_EQ(cached.size(), 12u);
    EXPECT_EQ(read(cache), written);

    const std::string added = fonts + "/URWBookman-Light.t1";
    fs::create_symlink(urw + "URWBookman-Light.t1", added);
    std::vector<std::string> arrival;
    {
        GFFileManager m(P(cache));
        m.AddFolder(P(fonts));
        ASSERT_TRUE(m.Update());
        for (const GFFileInfoRef& r : m.GetAllRecords())
            arrival.push_back(r->path);
    }
    std::vector<std::string> expectedArrival = cached;
    expectedArrival.push_back(added);
    ASSERT_EQ(arrival, expectedArrival);
    GHashTable<GFFilePathKey, int32_t> table;
    for (const std::string& p : arrival)
        table.Insert(GFFilePathKey{p, P(p).Hash()}, 0);
    std::vector<std::string> expected;
    for (int32_t slot = 0; slot < table.GetSize(); ++slot)
        if (table.IsOccupied(slot))
            expected.push_back(table.KeyAt(slot).path);
    GFFileManager again(P(cache));
    again.ReadAllCacheRecords();
    std::vector<std::string> listed;
    for (const GFFileInfoRef& r : again.GetAllRecords())
        listed.push_back(r->path);
    EXPECT_EQ(listed, expected);
    EXPECT_NE(listed, arrival);
}

// The cache text held whole is split into lines as a stream read line by line splits it: bare
// and CR-LF line ends, a last line without its end, blank lines between dictionaries, a zero byte
// inside a text, a cut-off dictionary and a line ending in CR alone.
TEST(GFFileManager, WholeCacheTextReadsAsTheStreamDoes)
{
    const std::string header = "#BEGINDICT\r\n\"FontInfoCacheVersion\" \"4\"\r\n#ENDDICT\r\n";
    const std::string zero("\"File\" \"/a\0b.t1\"\n", 17);
    const char* const cases[] = {
        "#BEGINDICT\n\"File\" \"/a.t1\"\n\"Type\" \"FontType1\"\n#ENDDICT\n",
        "#BEGINDICT\r\n\"File\" \"/a.t1\"\r\n#ENDDICT",
        "\r\n\n#BEGINDICT\n\"File\" \"/a.t1\"\n#ENDDICT\n\n\n#BEGINDICT\n\"File\" \"/b.t1\"\n#ENDDICT\n\n",
        "#BEGINDICT\n\"File\" \"/a.t1\"\n",
        "#BEGINDICT\r\"File\" \"/a.t1\"\r#ENDDICT\r",
        "#BEGINDICT\n\"File\" \"/a.t1\"\n\"File\" \"/c.t1\"\n#ENDDICT\n#BEGINDICT\n\"File\" \"/b",
        "",
    };
    std::vector<std::string> texts;
    for (const char* c : cases)
        texts.push_back(header + c);
    texts.push_back(header + "#BEGINDICT\n" + zero + "#ENDDICT\n");
    texts.push_back("#BEGINDICT\n\"FontInfoCacheVersion\" \"4\"");
    std::vector<bool> results;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::vector<std::map<std::string, std::string>> whole;
        const bool complete = GFReadCacheText(text, whole);
        std::istringstream in(text);
        std::vector<std::string> paths;
        GFFileInfoRef r;
        if (GFFileManager::ReadCacheHeader(in))
            while (GFFileManager::ParseCacheRecord(in, r))
                paths.push_back(r->path);
        std::vector<std::string> fromWhole;
        for (size_t i = 1; i < whole.size(); ++i) {
            GFFileInfoCached c;
            c.ReadFrom(whole[i]);
            fromWhole.push_back(c.path);
        }
        EXPECT_EQ(fromWhole, paths);
        results.push_back(complete);
    }
    // Read to its end without a damaged line: the cut-off and CR-only dictionaries are not, nor
    // is a header without its end line.
    EXPECT_EQ(results, (std::vector<bool>{true, true, true, false, false, false, true, true, false}));
    // What each case holds, read whole.
    std::vector<std::map<std::string, std::string>> d;
    ASSERT_TRUE(GFReadCacheText(texts[0], d));
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1]["Type"], "FontType1");
    ASSERT_TRUE(GFReadCacheText(texts[2], d));
    EXPECT_EQ(d.size(), 3u);
    EXPECT_FALSE(GFReadCacheText(texts[5], d));
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1]["File"], "/c.t1");  // the last of a repeated key
    ASSERT_TRUE(GFReadCacheText(texts[7], d));
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1]["File"], std::string("/a\0b.t1", 7));
}

// A cache date's fourteen digits give the seconds timegm gives for them, also where a field is
// out of its range and carries into the next (month 00 or 13 and above, day 00 or 32, hour 24
// and above, second 60 and above) and across the leap-year rules of the centuries.
TEST(GFFileManager, CacheDatesGiveTheSecondsTimegmGives)
{
    const int years[] = {0, 1, 4, 99, 100, 399, 400, 1600, 1899, 1900, 1969, 1970, 1999, 2000, 2024, 2100, 2400, 9999};
    const int months[] = {0, 1, 2, 3, 11, 12, 13, 24, 25, 99};
    const int days[] = {0, 1, 28, 29, 30, 31, 32, 99};
    const int times[][3] = {{0, 0, 0}, {23, 59, 59}, {12, 30, 60}, {24, 0, 0}, {99, 99, 99}};
    int checked = 0;
    for (int y : years)
        for (int mo : months)
            for (int d : days)
                for (const auto& t : times) {
                    char text[32];
                    std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02dZ", y, mo, d, t[0], t[1], t[2]);
                    struct tm tm {};
                    tm.tm_year = y - 1900;
                    tm.tm_mon = mo - 1;
                    tm.tm_mday = d;
                    tm.tm_hour = t[0];
                    tm.tm_min = t[1];
                    tm.tm_sec = t[2];
                    int64_t s = 0;
                    ASSERT_TRUE(GFParsePDFDate(text, s)) << text;
                    ASSERT_EQ(s, int64_t(timegm(&tm))) << text;
                    ++checked;
                }
    EXPECT_EQ(checked, 18 * 10 * 8 * 5);
    int64_t s = 7;
    EXPECT_FALSE(GFParsePDFDate("D:2024030112345Z", s));
    EXPECT_FALSE(GFParsePDFDate("D:20240301 23456Z", s));
    EXPECT_FALSE(GFParsePDFDate("X:20240301123456Z", s));
    EXPECT_EQ(s, 7);
}
