// Font entries (their stored payload and accessors), directory databases (look-ups, name
// indexes, mapping keys), the database file with its lock (versions, damage, pool records,
// two processes flushing at once) and the alias file.
#include "fontdb/FontDirDatabase.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "fontdb/fontdb.h"
#include "reuse/pfs_path.h"
#include "reuse/reuse_misc.h"

namespace fs = std::filesystem;

namespace {

// Empties the folder before handing it out, so files of an earlier run cannot reach a test, and a
// second call with the same name would delete what the first one gathered. The returned path ends
// in a slash, so callers append file names directly.
std::string Tmp(const std::string& name)
{
    std::string d = std::string(QX_TEST_TMP_DIR) + "/fontdir_" + name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d + "/";
}

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value; a failed
// conversion is reported and the test goes on.
std::string Canonical(const std::string& folder)
{
    char out[PFS_NAME_MAX];
    EXPECT_EQ(FileNameToOut(out, folder.c_str(), nullptr), 0);
    return out;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected bytes fails
// instead of the test stopping.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next statement reads it.
void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Returns a heap entry. A test that passes it to AddEntry leaves it to the directory; a test that
// keeps it deletes it itself. The file name follows from the PostScript name, "Sample-Bold" giving
// "Sample-Bold.pfb", and the digest should differ between entries unless a duplicate is wanted.
FontEntry* Entry(const std::string& ps, const std::string& digest, int32_t type = kFontTypeType1,
                 const std::string& family = "Sample Sans", const std::string& style = "Bold")
{
    auto* e = new FontEntry;
    e->name = ps;
    e->postScriptName = ps;
    e->filePath = ps + ".pfb";
    e->typeCode = type;
    e->fileDigest = digest;
    e->fileSize = 1234;
    e->fileTime = 1700000000;
    e->vendor = "URW";
    e->family = family;
    e->styleText = style;
    e->charsetName = "QX256";
    e->valid = 1;
    return e;
}

// The header is 32 bytes with its closing zero byte. The zero is added as a character of its own
// because building a string from a literal stops at the first zero.
const std::string kHeader2 = std::string("<FNTDB VERS=\"0002\">\r\n</FNTDB>\r\n") + '\0';

std::string Header(const char* digits) { return std::string("<FNTDB VERS=\"") + digits + "\">\r\n</FNTDB>\r\n" + '\0'; }

// Four bytes, lowest first, whatever the byte order of the machine: 1000 is 0x3E8 and gives E8 03
// 00 00.
std::string U32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>(v >> (8 * i));
    return s;
}

// Pairs one fontdb_init with one fontdb_exit around each test, also when an ASSERT leaves the test
// early.
class FontDirTest : public ::testing::Test {
protected:
    void SetUp() override { fontdb_init(); }
    void TearDown() override { fontdb_exit(); }
};

// ------------------------------------------------------------------ entries

TEST(FontEntryPayload, RoundTripOfEveryVersion)
{
    // Type 4: the CID state follows the stored character set.
    FontEntry* e = Entry("NimbusSans-Regular", "0123456789abcdef0123456789abcdef", 4);
    e->metricsPath = "NimbusSans-Regular.afm";
    e->metricsKind = 2;
    e->metricsDigest = "FEDCBA9876543210FEDCBA9876543210";
    e->remark = "remark";
    e->cidRegistry = "Adobe-Japan1-4";
    e->familyAgain = "Sample Sans";
    e->fullStyle = "Bold ";
    e->embedding = 8;
    e->hasIndex = 1;
    e->collectionIndex = 3;
    // The same entry goes through each stored form; what comes back depends on which fields that
    // form carries.
    for (int32_t v : {0, 1, 2, 3, 4, 5}) {
        std::vector<uint8_t> out;
        // With no buffer Write just counts. The count has to match the bytes of the real write,
        // since a record's length stands before its payload in the file.
        const size_t counted = e->Write(nullptr, v);
        EXPECT_EQ(e->Write(&out, v), counted);
        EXPECT_EQ(out.size(), counted);
        const uint8_t* p = out.data();
        size_t n = out.size();
        // The constructor moves p and n past what it reads, so n at 0 afterwards proves that
        // reader and writer agree on the length of the form.
        FontEntry back(p, n, v);
        ASSERT_TRUE(back.valid) << v;
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(back.postScriptName, e->postScriptName);
        EXPECT_EQ(back.metricsDigest, "fedcba9876543210fedcba9876543210");  // lowercased on reading
        // Forms 1 and 2 carry the CID state, and reading it replaces the stored "QX256" by the CID
        // character-set name. The other forms bring the stored name back unchanged.
        if (v == 1 || v == 2) {
            EXPECT_EQ(back.charsetName, kCIDCharsetName);
            EXPECT_EQ(back.isCID, 1);
            EXPECT_EQ(back.cidRegistry, "Adobe-Japan1-4");
        } else {
            EXPECT_EQ(back.charsetName, "QX256");
        }
        if (v >= 3) {
            EXPECT_EQ(back.collectionIndex, 3);
            EXPECT_EQ(back.embedding, 8);
        }
    }
    delete e;
}

TEST(FontEntryPayload, DamagedFieldsFailTheRead)
{
    FontEntry* e = Entry("A", "d");
    std::vector<uint8_t> out;
    e->Write(&out, 3);
    delete e;
    // Cuts at 0, 7, 14 and so on, always short of the full length, so each read lacks at least one
    // byte and must leave the entry invalid.
    for (size_t cut = 0; cut < out.size(); cut += 7) {
        const uint8_t* p = out.data();
        size_t n = cut;
        FontEntry back(p, n, 3);
        EXPECT_FALSE(back.valid) << cut;
    }
    // An S field whose length runs past the bytes present, and a wrong tag.
    std::vector<uint8_t> bad = {'S', 0x40, 0x9C, 'x'};  // 40000 bytes announced
    const uint8_t* p = bad.data();
    size_t n = bad.size();
    std::string s;
    // The payload readers return true on failure. Here one byte follows an announced length of
    // 40000.
    EXPECT_TRUE(readPayloadString(p, n, &s));
    // The same length with all its bytes present. 40000 is above 32767, so a length taken as a
    // signed 16-bit value would turn negative and this read would fail.
    std::vector<uint8_t> big = {'S', 0x40, 0x9C};
    big.resize(3 + 40000, 'a');
    p = big.data();
    n = big.size();
    EXPECT_FALSE(readPayloadString(p, n, &s));
    EXPECT_EQ(s.size(), 40000u);
    // Enough bytes follow for a short, so it is the tag alone that makes the read fail.
    std::vector<uint8_t> tag = {'L', 1, 0};
    p = tag.data();
    n = tag.size();
    int32_t v = 0;
    EXPECT_TRUE(readPayloadShort(p, n, &v));
}

// The character-set name must be "QX" and a number (mappings are made from it); any other
// text makes the entry damaged in every stored form. CID entries are given theirs.
TEST(FontEntryPayload, ForeignCharsetNamesFailTheRead)
{
    struct Case {
        const char* name;
        int32_t type;
        bool valid;
    };
    // The cases cover a missing prefix, an empty name, no digits, a letter after the digits and a
    // number too large for 32 bits. The last case holds "Latin1" as well but is valid, because a
    // CID entry does not rely on the stored name.
    for (const Case& c : {Case{"QX256", kFontTypeType1, true}, Case{"QX4096", kFontTypeTrueType, true},
                          Case{"Latin1", kFontTypeType1, false}, Case{"", kFontTypeTrueType, false},
                          Case{"QX", kFontTypeType1, false}, Case{"QX12a", kFontTypeType1, false},
                          Case{"QX99999999999", kFontTypeType1, false}, Case{"Latin1", kFontTypeCIDType1, true}}) {
        FontEntry* e = Entry("A", "d", c.type);
        e->charsetName = c.name;
        for (int32_t v : {0, 3, 5}) {
            std::vector<uint8_t> out;
            e->Write(&out, v);
            const uint8_t* p = out.data();
            size_t n = out.size();
            FontEntry back(p, n, v);
            EXPECT_EQ(back.valid != 0, c.valid) << c.name << " " << v;
        }
        delete e;
    }
}

TEST(FontEntryPayload, CharsetFixesAndClasses)
{
    // One entry is reused for all the checks below, so each step sets the fields it depends on and
    // inherits the rest.
    FontEntry* e = Entry("A", "d");
    e->charsetName = kCIDCharsetName;
    // A type 1 entry may not keep the CID character set: the name falls back to "QX256" and the
    // CID flag is cleared.
    e->FixCharset();
    EXPECT_EQ(e->charsetName, "QX256");
    EXPECT_EQ(e->isCID, 0);
    e->typeCode = kFontTypeCIDType1;
    // For a CID Type 1 entry the class depends on the path: 2 inside the EXTRACT folder, 1 outside
    // it.
    e->filePath = "EXTRACT/a.ttf";
    EXPECT_EQ(e->GetFileClass(), 2);
    e->filePath = "a.ttf";
    EXPECT_EQ(e->GetFileClass(), 1);
    const struct {
        int32_t type, cls;
    } classes[] = {{0, 0}, {1, 0}, {3, 5}, {12, 5}, {7, 1}, {9, 3}, {10, 3}, {11, 4}, {4, 6}, {13, 6}};
    for (const auto& c : classes) {
        e->typeCode = c.type;
        EXPECT_EQ(e->GetFileClass(), c.cls) << c.type;
    }
    // In these rows the highest set bit decides: 0xA is 8 + 2 and gives 8, 0x204 is 512 + 4 and
    // gives 512, and no bits give 0.
    const struct {
        int32_t bits, cls;
    } emb[] = {{0x2, 2}, {0xA, 8}, {0x204, 512}, {0x4, 4}, {0, 0}};
    for (const auto& c : emb) {
        e->embedding = c.bits;
        EXPECT_EQ(e->GetEmbeddingClass(), c.cls) << c.bits;
    }
    // Twelve letters, of which the key below keeps the first nine.
    e->vendor = "ABCDEFGHIJKL";
    e->typeCode = 1;
    e->family = "Sample Sans";
    e->styleText = "Bold";
    e->nameIndex = 1;
    EXPECT_EQ(e->MappingKey(), "ABCDEFGHI-1-Sample Sans-Bold-0-1");
    delete e;

    // The number is read without regard to letter case, and a QU name gives it negated. Zero means
    // that the name is no such file name: text after the extension, no extension, no digits, or a
    // number beyond 32 bits.
    EXPECT_EQ(parseQxFileNumber("qs1234.FnT"), 1234);
    EXPECT_EQ(parseQxFileNumber("QU77.fnt"), -77);
    EXPECT_EQ(parseQxFileNumber("QS12.fntx"), 0);
    EXPECT_EQ(parseQxFileNumber("QS12"), 0);
    EXPECT_EQ(parseQxFileNumber("QS.fnt"), 0);
    EXPECT_EQ(parseQxFileNumber("QS99999999999.fnt"), 0);
    EXPECT_EQ(parseQxCharsetName("QX4864"), 4864);
    EXPECT_EQ(parseQxCharsetName("AB12"), 0);
    // Prefixes of six capitals and a plus are removed repeatedly, so both go here; the five
    // letters in the next case are no prefix and stay.
    std::string t = "ABCDEF+GHIJKL+Times";
    stripSubsetPrefix(t);
    EXPECT_EQ(t, "Times");
    t = "ABCDE+Times";
    stripSubsetPrefix(t);
    EXPECT_EQ(t, "ABCDE+Times");
    EXPECT_EQ(trimBlanks("  URW  "), "URW");
    EXPECT_EQ(trimBlanks("   "), "");
}

// ------------------------------------------------------------------ directory look-ups

TEST_F(FontDirTest, AddingFindsDuplicatesAndNumbersNames)
{
    // Without a folder the database lives in memory, so this test needs no files.
    FontDirDatabase dir(nullptr);
    // The test keeps the returned pointer, not the one passed in, because a duplicate is dropped
    // and the entry already listed is returned in its place.
    FontEntry* a = dir.AddEntry(Entry("Sample-Roman", "aa", 1, "Sample", "Roman"), true);
    FontEntry* b = dir.AddEntry(Entry("Sample-Plain", "bb", 1, "Sample", ""), true);
    FontEntry* c = dir.AddEntry(Entry("Sample-Bold", "cc", 1, "Sample", "Bold"), true);
    EXPECT_EQ(a->nameIndex, 1);
    EXPECT_EQ(b->nameIndex, 2);  // an empty style and "Roman" are one style
    EXPECT_EQ(c->nameIndex, 1);
    // Same digest and collection index: the listed entry comes back, the new one is dropped.
    EXPECT_EQ(dir.AddEntry(Entry("Other", "AA", 1), true), a);
    EXPECT_EQ(dir.entries.size(), 3u);
    // The digest matches in either letter case, but the collection index is part of the key: index
    // 0 misses the entry that index -1 finds.
    EXPECT_EQ(dir.FindByKey("AA", -1), a);
    EXPECT_EQ(dir.FindByKey("aa", 0), nullptr);
    // The second argument narrows the search by font type: the entry is type 1, so asking for type
    // 3 finds nothing.
    EXPECT_EQ(dir.FindByPostScriptName("Sample-Bold", 1), c);
    EXPECT_EQ(dir.FindByPostScriptName("Sample-Bold", 3), nullptr);
    EXPECT_EQ(dir.CheckFileName("Sample-Bold.pfb"), 0);
    EXPECT_EQ(dir.CheckFileName("nothing"), FONTDB_ERR_FONT_UNKNOWN);
    EXPECT_STREQ(fontdb_getErrorArgument(), "nothing");

    // A QX entry added twice under one file name is recognised by its number; inactive ones are
    // found only with type 0.
    FontEntry* q = Entry("QxFont", "q1", kFontTypeQx, "Qx", "");
    q->filePath = "QS1204.fnt";
    FontEntry* held = dir.AddEntry(q, true);
    EXPECT_EQ(held->active, 0);
    // The digests "q1" and "q2" differ, so the digest cannot be what identifies the second entry;
    // the number 1204 in the shared file name does.
    FontEntry* q2 = Entry("QxFont", "q2", kFontTypeQx, "Qx", "");
    q2->filePath = "QS1204.fnt";
    EXPECT_EQ(dir.AddEntry(q2, true), held);
    EXPECT_EQ(dir.FindQxFont(1204), held);
    EXPECT_EQ(dir.FindByPostScriptName("QxFont", 0), held);
    EXPECT_EQ(dir.FindByPostScriptName("QxFont", -1), nullptr);

    // Four entries were listed, the three samples and the QX font, so three remain. The pointer c
    // is not followed after this.
    EXPECT_EQ(dir.RemoveEntry(c), 0);
    EXPECT_EQ(dir.FindByPostScriptName("Sample-Bold", 1), nullptr);
    EXPECT_EQ(dir.entries.size(), 3u);
}

TEST_F(FontDirTest, FlushWritesReadsAndDeletes)
{
    const std::string folder = Tmp("flush");
    {
        FontDirDatabase dir(Canonical(folder).c_str());
        EXPECT_TRUE(dir.entries.empty());
        dir.AddEntry(Entry("A-Regular", "a1"), true);
        dir.AddEntry(Entry("B-Regular", "b1"), true);
        // The payload holds a zero and a 255 to show that pool records are stored by length and
        // not as text.
        PoolFont pool;
        pool.fontClass = 7;
        pool.payload = {1, 2, 3, 0, 255};
        dir.AddPoolFont(pool);
        ASSERT_EQ(dir.Flush(), 0);
        EXPECT_EQ(dir.changed, 0);
        EXPECT_TRUE(fs::exists(folder + "lock.lck"));
    }
    const std::string first = ReadAll(folder + "fontdb.dat");
    // The 32 header bytes and the 4 count bytes come before the records. The count of 3 takes in
    // two font entries and one pool font.
    ASSERT_GT(first.size(), 36u);
    EXPECT_EQ(first.substr(0, 32), kHeader2);
    EXPECT_EQ(first.substr(32, 4), U32(3));
    {
        FontDirDatabase dir(Canonical(folder).c_str());
        ASSERT_EQ(dir.entries.size(), 2u);
        EXPECT_EQ(dir.entries[1]->postScriptName, "B-Regular");
        ASSERT_EQ(dir.poolFonts.size(), 1u);
        EXPECT_EQ(dir.changed, 0);
        // Nothing changed: nothing written. A change rewrites the file byte for byte the same.
        EXPECT_EQ(dir.Flush(), 0);
        // Flush looks at this flag and not at the contents, so setting it by hand forces a write
        // of unchanged data.
        dir.changed = 1;
        EXPECT_EQ(dir.Flush(), 0);
        EXPECT_EQ(ReadAll(folder + "fontdb.dat"), first);
        // An empty database is flushed by deleting its file.
        dir.Clear(true);
        dir.changed = 1;
        EXPECT_EQ(dir.Flush(), 0);
        EXPECT_FALSE(fs::exists(folder + "fontdb.dat"));
        // A file time of 0 stands for having no file.
        EXPECT_EQ(dir.fileTime, 0);
    }
}

TEST_F(FontDirTest, HeaderVersionsAndTruncation)
{
    const std::string folder = Tmp("versions");
    const std::string file = folder + "fontdb.dat";
    // A record is "/FT", a two-byte form number, a four-byte payload length and the payload. One
    // case announces 1000 bytes and has five; another starts with an unknown tag.
    struct Case {
        std::string bytes;
        bool corrupt;
    } cases[] = {
        {Header("0003") + U32(0), true},
        {Header("0000") + U32(0), true},
        {Header("00a2") + U32(0), true},
        {kHeader2, true},  // no count
        {kHeader2 + U32(0), false},
        {kHeader2 + U32(5), false},  // the count does not bound the records
        {kHeader2.substr(0, 20), true},
        {"garbage", true},
        {kHeader2 + U32(1) + "/FT" + std::string("\x01\x00", 2) + U32(1000) + "short", true},
        {kHeader2 + U32(1) + "/XX", true},
    };
    for (const auto& c : cases) {
        WriteAll(file, c.bytes);
        // Made without a folder and given its path afterwards, so the constructor reads nothing
        // and the result of the Read call below can be checked directly.
        FontDirDatabase dir(nullptr);
        dir.path = Canonical(folder);
        const int32_t rc = dir.Read(false);
        EXPECT_EQ(rc, c.corrupt ? FONTDB_ERR_CORRUPT : 0) << c.bytes.size();
        EXPECT_EQ(dir.damaged, c.corrupt ? 1 : 0);
    }
}

TEST_F(FontDirTest, VersionOneIsWrittenBackAsVersionTwo)
{
    const std::string folder = Tmp("v1");
    // An old-form entry: the base sequence, then the character set and the remark.
    FontEntry* e = Entry("Old-Font", "0f");
    std::vector<uint8_t> framed;
    e->Write(&framed, 0);  // base + charset + remark: the old form for type 1
    delete e;
    // In a version 1 file the payload follows the header directly, with no record count, tag or
    // length.
    WriteAll(folder + "fontdb.dat", Header("0001") + std::string(framed.begin(), framed.end()));
    FontDirDatabase dir(Canonical(folder).c_str());
    ASSERT_EQ(dir.entries.size(), 1u);
    // Loading keeps the version found in the file; the flush below is what converts it. The
    // changed flag must be set first, or nothing would be written.
    EXPECT_EQ(dir.version, 1);
    dir.changed = 1;
    ASSERT_EQ(dir.Flush(), 0);
    const std::string now = ReadAll(folder + "fontdb.dat");
    EXPECT_EQ(now.substr(0, 32), kHeader2);
    // A fresh database reads the converted file, which shows that the entry itself survived and
    // not just that the header is new.
    FontDirDatabase again(Canonical(folder).c_str());
    ASSERT_EQ(again.entries.size(), 1u);
    EXPECT_EQ(again.entries[0]->postScriptName, "Old-Font");
}

TEST_F(FontDirTest, DamagedFileIsKeptAsideNeverOverwritten)
{
    const std::string folder = Tmp("damaged");
    // A good entry, then a record that breaks off.
    FontEntry* e = Entry("Kept-Font", "11");
    std::vector<uint8_t> payload;
    e->Write(&payload, 0);
    delete e;
    // The form number 0 in the frame has to match the form passed to Write above, since the reader
    // chooses the layout by it.
    const std::string good = "/FT" + std::string("\x00\x00", 2) + U32(static_cast<uint32_t>(payload.size())) +
                             std::string(payload.begin(), payload.end());
    // The count promises two records, but the second ends after its tag and one byte of its form
    // number.
    const std::string damaged = kHeader2 + U32(2) + good + "/FT\x01";
    WriteAll(folder + "fontdb.dat", damaged);
    {
        FontDirDatabase dir(Canonical(folder).c_str());
        ASSERT_EQ(dir.entries.size(), 1u);  // what came before the damage stays
        EXPECT_EQ(dir.damaged, 1);
        dir.AddEntry(Entry("New-Font", "22"), true);
        ASSERT_EQ(dir.Flush(), 0);
    }
    // The flush set the damaged file aside byte for byte before writing the new one, so nothing
    // unreadable is lost.
    EXPECT_EQ(ReadAll(folder + "fontdb.dat.bad"), damaged);
    // The new file holds the entry rescued from before the damage together with the one added
    // since, and reads without damage.
    FontDirDatabase again(Canonical(folder).c_str());
    EXPECT_EQ(again.damaged, 0);
    std::set<std::string> names;
    for (FontEntry* x : again.entries)
        names.insert(x->postScriptName);
    EXPECT_EQ(names, (std::set<std::string>{"Kept-Font", "New-Font"}));
    // A second damaged file does not replace the first one kept aside.
    WriteAll(folder + "fontdb.dat", "broken");
    // Nothing can be rescued from "broken". Since the .bad name is already taken, the flush must
    // choose the next one, .bad2.
    FontDirDatabase third(Canonical(folder).c_str());
    third.AddEntry(Entry("Third", "33"), true);
    ASSERT_EQ(third.Flush(), 0);
    EXPECT_EQ(ReadAll(folder + "fontdb.dat.bad"), damaged);
    EXPECT_EQ(ReadAll(folder + "fontdb.dat.bad2"), "broken");
}

TEST_F(FontDirTest, TwoProcessesFlushingBothKeepTheirEntries)
{
    const std::string folder = Tmp("two");
    // Worked out before the fork, so both children open the same folder.
    const std::string path = Canonical(folder);
    constexpr int kRounds = 8;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            // Each process opens the directory once and flushes after every new entry.
            FontDirDatabase dir(path.c_str());
            for (int i = 0; i < kRounds; ++i) {
                // The name also serves as the digest, so no two of the entries count as duplicates
                // and none is dropped.
                const std::string name = "P" + std::to_string(c) + "-" + std::to_string(i);
                dir.AddEntry(Entry(name, name), true);
                // A child reports through its exit status, because a gtest failure in it would not
                // reach the parent. Leaving by _exit keeps it from running the parent's test
                // teardown and exit handlers.
                if (dir.Flush() != 0)
                    ::_exit(3);
            }
            ::_exit(0);
        }
    }
    // Both children must have ended before the file is read. The exit check comes before the
    // status check because a child killed by a signal has no exit status.
    for (pid_t p : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(p, &status, 0), p);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    FontDirDatabase dir(path.c_str());
    std::set<std::string> names;
    for (FontEntry* e : dir.entries)
        names.insert(e->postScriptName);
    // Two processes of 8 rounds give 16 names. Each child loaded the folder once at its start, so
    // a flush that wrote its own list without taking in the other's records would lose some of
    // them.
    EXPECT_EQ(names.size(), 2u * kRounds);
    EXPECT_EQ(dir.damaged, 0);
}

TEST_F(FontDirTest, RefreshSeesAnotherWriter)
{
    const std::string folder = Tmp("refresh");
    const std::string path = Canonical(folder);
    FontDirDatabase reader(path.c_str());
    // There is no file yet, and that counts as nothing new, not as an error.
    EXPECT_EQ(reader.Refresh(), 0);
    {
        FontDirDatabase writer(path.c_str());
        writer.AddEntry(Entry("W-1", "w1"), true);
        ASSERT_EQ(writer.Flush(), 0);
    }
    // A positive result says that the file was read again; the reader then holds the entry without
    // being reopened.
    EXPECT_GT(reader.Refresh(), 0);
    ASSERT_EQ(reader.entries.size(), 1u);
    EXPECT_EQ(reader.entries[0]->postScriptName, "W-1");
    fs::remove(folder + "fontdb.dat");
    EXPECT_EQ(reader.Refresh(), 0);
    EXPECT_EQ(reader.entries.size(), 1u);  // entries in memory stay
}

TEST_F(FontDirTest, LockRefusesLongPathsAndReadOnlyFolders)
{
    // The longest path the lock accepts is 255 characters; one more throws before there is any
    // lock to release.
    EXPECT_THROW(FileLock(std::string(256, 'x').c_str(), 100), std::out_of_range);
    EXPECT_NO_THROW(FileLock(std::string(255, 'x').c_str(), 100));
    const std::string folder = Tmp("readonly");
    FontDirDatabase dir(Canonical(folder).c_str());
    dir.AddEntry(Entry("R", "r"), true);
    ::chmod(folder.c_str(), 0555);
    // The superuser passes the permission check despite the mode, so the refusal is tested just
    // where the folder really is closed to writing.
    if (::access(folder.c_str(), W_OK) != 0) {  // root can write anyway
        EXPECT_EQ(dir.Flush(), FONTDB_ERR_LOCK);
        // A failed flush must leave the change pending, or the entry would be missing from the
        // later flush that succeeds.
        EXPECT_EQ(dir.changed, 1);
    }
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(dir.Flush(), 0);
}

TEST_F(FontDirTest, AliasFile)
{
    const std::string folder = Tmp("alias");
    // A string is stored as a two-byte length and its characters. The high byte is fixed at zero,
    // so this helper suits texts shorter than 256 bytes.
    auto text = [](const std::string& s) {
        std::string o;
        o += static_cast<char>(s.size());
        o += '\0';
        return o + s;
    };
    // Stores the index, the metrics value and the type as two-byte numbers, then the three
    // strings. The look-ups below take the type before the metrics.
    auto alias = [&](int index, int metrics, int type, const char* family, const char* display, const char* vendor) {
        std::string o;
        for (int v : {index, metrics, type}) {
            o += static_cast<char>(v);
            o += '\0';
        }
        return o + text(family) + text(display) + text(vendor);
    };
    const std::string head = std::string("<ALIAS VERS=\"0000\">\r\n</ALIAS>\r\n") + '\0';
    const std::string two = alias(1, 1, 1, "Fam", "Shown", "URW") + alias(2, 0, 3, "Fam", "Other", "URW");
    // Announces three aliases but supplies two and a single byte of the third, which is then
    // listed as invalid while the first two stay usable.
    WriteAll(folder + "fontalias.dat", head + std::string("\x03\x00", 2) + two + "\x01");
    FontDatabase db;
    EXPECT_EQ(db.LoadAliases(Canonical(folder)), 1);
    ASSERT_EQ(db.aliases.size(), 3u);
    EXPECT_TRUE(db.aliases[0].valid);
    EXPECT_TRUE(db.aliases[1].valid);
    EXPECT_FALSE(db.aliases[2].valid);
    std::string shown;
    EXPECT_EQ(db.GetAliasName("URW", "Fam", 1, 1, 7, &shown), 1);  // any non-zero metrics value is 1
    EXPECT_EQ(shown, "Shown");
    // For type 1 the metrics value has to agree: the first alias was stored with 1, so asking with
    // 0 finds nothing.
    EXPECT_EQ(db.GetAliasName("URW", "Fam", 1, 1, 0, &shown), 0);
    EXPECT_EQ(db.GetAliasName("URW", "Fam", 2, 3, 1, &shown), 1);  // metrics compared for type 1 only
    EXPECT_EQ(shown, "Other");
    WriteAll(folder + "fontalias.dat", "<ALIAS VERS=\"0001\">");
    EXPECT_EQ(db.LoadAliases(Canonical(folder)), 1);
    EXPECT_EQ(db.aliases.size(), 3u);  // a wrong header changes nothing
}

}  // namespace
