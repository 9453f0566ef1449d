// Import of device-link archives: an exported stored link imported under a new name converts as
// the original; the kind, the entry, the processes and the file types are checked; entry names
// never choose where a file goes.
#include "tdevlinkarchive.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"
#include "tproclinkpl.h"
#include "qxcms_test_util.h"

#include <reuse/filepacker.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Goes to both Export and ImportDeviceLinkArchive. Descriptions written by hand below begin with
// the same word: "Devicelink: Product=links" passes the kind check, while "Strategy:
// Product=links" is refused.
const char kKind[] = "Devicelink";

// links() asks lib() on each call and keeps no pointer, so it still gives the current factory
// after a test has reopened the tree.
struct Tree : qxtest::CmsTree {
    TProcLinkFac *links() const { return lib()->GetProcLinkFac(); }
};

// Writes an archive with the description and entries (name, data) given.
void write_archive(const std::string &path, const std::string &description,
                   const std::vector<std::pair<std::string, std::string>> &entries)
{
    // A failed ASSERT leaves this helper but not the test that called it; the helper has to return
    // void for ASSERT to compile.
    FilePacker *a = FilePacker_Open(path.c_str(), FILEPACKER_CREATE, description.c_str());
    ASSERT_NE(a, nullptr);
    // Entries are added in the order given, and that order matters to the importer: the link list
    // entry has to come before the table files.
    for (const auto &e : entries)
        ASSERT_EQ(FilePacker_AddData(a, e.second.data(), e.second.size(), e.first.c_str()), FILEPACKER_OK);
    ASSERT_EQ(FilePacker_Close(a), FILEPACKER_OK);
}

// The same, byte by byte, with any entry name (the archive writer refuses unsafe names, so
// archives made elsewhere are written here as they would arrive).
void write_raw_archive(const std::string &path, const std::string &description,
                       const std::vector<std::pair<std::string, std::string>> &entries)
{
    // Layout: the mark, a number, the description with its length in front, then per entry a name
    // ending in NUL, a 32-bit size and the data. The entry "links/x" with 16 data bytes takes 7 +
    // 1 + 4 + 16 = 28 bytes.
    std::string out = "FilePack";
    // Writes the lowest byte first by shifting, whatever the byte order of the host: 300 becomes
    // 2c 01 00 00.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(char((v >> (8 * i)) & 0xff));
    };
    u32(1);
    u32(uint32_t(description.size()));
    // No NUL follows the description, since its length is already written; entry names work the
    // other way round, with a NUL and no length.
    out += description;
    for (const auto &e : entries) {
        out += e.first;
        out.push_back('\0');
        u32(uint32_t(e.second.size()));
        out += e.second;
    }
    // The end mark has the shape of an entry, a name with its NUL and a size of zero, so it adds 4
    // + 1 + 4 = 9 bytes.
    out += "@END";
    out.push_back('\0');
    u32(0);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the importer opens it. Binary mode keeps bytes equal to a newline unchanged.
    std::ofstream(path, std::ios::binary) << out;
}

// A link list section that names both processes. The section name "x" differs from the names the
// tests import under, and the blank in the preset name is written as %20. EntryValuesAndTableOnly
// reads several of these values back through the link.
const char kEntry[] = "[x]\nsrc_process=offset_cmyk.icc\ndst_process=offset_cmyk.icc\ncmatch=0\nkmap=0\nnobm=0\n"
                      "gcr_name=Tree%20Heavy\ngcr_str=1.0\ngcr_max_k=0.05\nCMYK Policy=2\n";

// Runs a fixed pattern of 256 CMYK pixels through a link, so that two links can be compared byte
// for byte. The pattern starts 0, 37, 74, 111 and then 148, 185, 222, 3; each ink takes 64
// different values before the pixels repeat.
std::vector<uint8_t> convert(TProcLink &l)
{
    std::vector<uint8_t> in(4 * 256), out(4 * 256);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = uint8_t((i * 37) & 0xff);
    // The pixels are interleaved: each plane pointer starts one byte after the previous one and
    // advances 4 bytes per pixel.
    const uint8_t *s[4] = {&in[0], &in[1], &in[2], &in[3]};
    uint8_t *d[4] = {&out[0], &out[1], &out[2], &out[3]};
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT.
    EXPECT_EQ(l.ConvertPlanes(s, 4, d, 4, 256), 0);
    return out;
}

} // namespace

// A stored link of four inks a side travels with its link-table file: exported, imported under
// a name in mixed case, it loads its table from the file and converts as the original.
TEST(LinksDeviceLinkArchive, LinkTableFileTravelsUnderItsLoadedName)
{
    Tree t;
    TProc *cmyk = t.fac()->GetProc("offset_cmyk.icc");
    ASSERT_NE(cmyk, nullptr);
    TCMS_ProcLinkParams block;
    block.reuse = 0;
    TProcLink *l = t.links()->MakeProcLink("links", cmyk, cmyk, &block);
    ASSERT_NE(l, nullptr);
    // The name has to be set before StoreLink, as the stored file is named after it: "Press Run"
    // becomes press%20run.pl, in lower case and with the blank encoded.
    ASSERT_EQ(l->SetName("Press Run"), 0);
    ASSERT_EQ(t.links()->StoreLink(l, 1), 0);
    // Taken from the original before it is exported and released, as the reference for the
    // imported copy.
    const std::vector<uint8_t> expected = convert(*l);
    ASSERT_TRUE(fs::exists(t / "w/links/press%20run.pl"));
    const std::string archive = t / "pl.fpk";
    char message[512] = "x";
    ASSERT_EQ(l->Export(archive.c_str(), kKind, message, sizeof message), 0) << message;
    t.links()->Release(l);

    ASSERT_EQ(ImportDeviceLinkArchive(t.lib(), archive.c_str(), "Imported Copy", kKind, message, sizeof message), 0)
        << message;
    EXPECT_TRUE(fs::exists(t / "w/links/imported%20copy.pl"));
    // The .mcdl form keeps the case of the name, as the test of the "Offset to Offset" link shows;
    // a link with a .pl table must not leave such a file.
    EXPECT_FALSE(fs::exists(t / "w/links/Imported%20Copy.mcdl"));
    TProcLink *imported = t.links()->OpenStoredLink("links", "Imported Copy");
    ASSERT_NE(imported, nullptr);
    // Equal output alone would not tell where the table came from, so the load from the file and
    // the conversion it leaves behind are checked before converting.
    EXPECT_EQ(imported->LoadStoredTable(), 0);
    EXPECT_NE(dynamic_cast<TProcLinkPl *>(imported)->GetLinkConversion(), nullptr);
    EXPECT_EQ(convert(*imported), expected);
    t.links()->Release(imported);
    t.fac()->ReleaseProc(cmyk);
}

// An imported link that its product's list cannot record is no import: the caller hears so.
TEST(LinksDeviceLinkArchive, AnImportWhoseListCannotBeWrittenFails)
{
    Tree t;
    TProc *cmyk = t.fac()->GetProc("offset_cmyk.icc");
    ASSERT_NE(cmyk, nullptr);
    TCMS_ProcLinkParams block;
    block.reuse = 0;
    TProcLink *l = t.links()->MakeProcLink("links", cmyk, cmyk, &block);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->SetName("Press Run"), 0);
    ASSERT_EQ(t.links()->StoreLink(l, 1), 0);
    const std::string archive = t / "pl.fpk";
    char message[512] = "x";
    ASSERT_EQ(l->Export(archive.c_str(), kKind, message, sizeof message), 0) << message;
    t.links()->Release(l);
    t.fac()->ReleaseProc(cmyk);

    const std::string list = t / "w/links/qxcms_proc_link.res";
    // Makes sure the path is that of the real list; otherwise the directory put there below would
    // block nothing.
    ASSERT_TRUE(fs::exists(list));
    fs::remove(list);
    // A directory with something in it can be neither opened for writing nor replaced by renaming
    // a file over it. Unlike a read-only flag, this also holds when the tests run as root.
    fs::create_directories(list + "/blocked");
    qxtest::ErrorCapture quiet;
    EXPECT_EQ(ImportDeviceLinkArchive(t.lib(), archive.c_str(), "Imported Copy", kKind, message, sizeof message), -1);
    // The message carries the name as the caller gave it, not the lower-case encoded form used for
    // the file.
    EXPECT_STREQ(message, "Cannot write the link list of the device link Imported Copy");
    fs::remove_all(list);
}

TEST(LinksDeviceLinkArchive, ExportedLinkImportsUnderANewName)
{
    Tree t;
    TProcLink *stored = t.links()->OpenStoredLink("links", "Offset to Offset");
    ASSERT_NE(stored, nullptr);
    const std::vector<uint8_t> expected = convert(*stored);
    const std::string archive = t / "link.fpk";
    char message[512] = "x";
    // The tree's link lives in the read-only tree: export finds its table and entry there.
    ASSERT_EQ(stored->Export(archive.c_str(), kKind, message, sizeof message), 0) << message;
    t.links()->Release(stored);

    ASSERT_EQ(ImportDeviceLinkArchive(t.lib(), archive.c_str(), "Imported copy", kKind, message, sizeof message), 0)
        << message;
    // Here the capital letter stays and just the blank is encoded, unlike the .pl file of the
    // first test.
    EXPECT_TRUE(fs::exists(t / "w/links/Imported%20copy.mcdl"));
    TProcLink *imported = t.links()->OpenStoredLink("links", "Imported copy");
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->IsPermanent(), 1);
    EXPECT_EQ(imported->GetLinkMode(), 2);
    EXPECT_EQ(imported->LoadStoredTable(), 0);
    EXPECT_EQ(convert(*imported), expected);
    // Released before the tree is reopened, so that no link of the old database is held across it.
    t.links()->Release(imported);
    // The entry went into the writable link list: the next database load has the link.
    t.open();
    TProcLink *again = t.links()->OpenStoredLink("links", "Imported copy");
    ASSERT_NE(again, nullptr);
    t.links()->Release(again);
}

TEST(LinksDeviceLinkArchive, RefusedArchives)
{
    Tree t;
    char message[512];
    // The expected text is a part of the message, looked up with strstr, so the wording around it
    // may vary.
    struct Case {
        const char *what;
        std::string description;
        std::vector<std::pair<std::string, std::string>> entries;
        const char *expected;
    };
    // Built from a count, so the NUL bytes belong to the string and the entry really has 16 bytes
    // of data.
    const std::string table(16, '\0');
    // The cases go from the description to the link list entry and then to the table files. Those
    // about file names put a valid entry first, so that the import gets as far as the name under
    // test.
    const Case cases[] = {
        {"another kind",
         "Strategy: Product=links",
         {{"links/qxcms_proc_link.res", kEntry}},
         "Archive is not Devicelink"},
        {"no product", "Devicelink", {{"links/qxcms_proc_link.res", kEntry}}, "no valid product"},
        {"product leaving the tree",
         "Devicelink: Product=../../outside",
         {{"links/qxcms_proc_link.res", kEntry}},
         "link lists"},
        {"no entry first", "Devicelink: Product=links", {{"links/x.mcdl", table}}, "Source process is not defined"},
        {"unknown source",
         "Devicelink: Product=links",
         {{"links/qxcms_proc_link.res", "[x]\nsrc_process=nothing\ndst_process=offset_cmyk.icc\n"}},
         "The source process nothing is not found in the database."},
        {"no destination",
         "Devicelink: Product=links",
         {{"links/qxcms_proc_link.res", "[x]\nsrc_process=offset_cmyk.icc\n"}},
         "Destination process is not defined"},
        {"extension only starting with .pl",
         "Devicelink: Product=links",
         {{"links/qxcms_proc_link.res", kEntry}, {"links/x.plx", table}},
         "Unknown filetype .plx"},
        {"no extension",
         "Devicelink: Product=links",
         {{"links/qxcms_proc_link.res", kEntry}, {"links/x", table}},
         "Error in filepacker format"},
        {"entry name leaving the folder",
         "Devicelink: Product=links",
         {{"links/qxcms_proc_link.res", kEntry}, {"../../../escaped.pl", table}},
         "Invalid entry name"},
    };
    for (const Case &c : cases) {
        const std::string archive = t / "case.fpk";
        write_raw_archive(archive, c.description, c.entries);
        // Cleared each round, so that text left by the previous case cannot satisfy the search
        // below.
        std::memset(message, 0, sizeof message);
        EXPECT_EQ(ImportDeviceLinkArchive(t.lib(), archive.c_str(), "case", kKind, message, sizeof message), -1)
            << c.what;
        EXPECT_NE(std::strstr(message, c.expected), nullptr) << c.what << ": " << message;
    }
    // The message alone would not show that nothing was written before the refusal, so the disk is
    // checked too. Counted from w/links, "../../../escaped.pl" lies one folder above the one that
    // holds w.
    EXPECT_FALSE(fs::exists(t.dir.path() + "/outside"));
    EXPECT_FALSE(fs::exists(t.dir.path() + "/escaped.pl"));
    EXPECT_FALSE(fs::exists(t / "escaped.pl"));
    // A missing file is refused with the archive's own text.
    EXPECT_EQ(ImportDeviceLinkArchive(t.lib(), (t / "none.fpk").c_str(), "case", kKind, message, sizeof message), -1);
    EXPECT_NE(std::strlen(message), 0u);
}

TEST(LinksDeviceLinkArchive, EntryValuesAndTableOnly)
{
    Tree t;
    char message[512];
    // This text is carried into the file and not loaded: the test checks file names and entry
    // values, and converts nothing.
    const std::string table = "{version 5 @ENDMCDLFIELD }";
    const std::string archive = t / "values.fpk";
    // A nested entry name still lands under the imported link's own name; the companion after
    // the table is not read with table_only.
    write_archive(archive, "Devicelink: Product=links",
                  {{"links/qxcms_proc_link.res", kEntry}, {"deep/er/name.mcdl", table}, {"links/x.ylut", "y"}});
    // ImportDeviceLinkEntries works on an archive the caller has opened and closes afterwards. It
    // is given the product directly and takes no kind.
    FilePacker *a = FilePacker_Open(archive.c_str(), FILEPACKER_READ, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(ImportDeviceLinkEntries(t.lib(), a, "values", "links", message, sizeof message, 1), 0) << message;
    FilePacker_Close(a);
    EXPECT_TRUE(fs::exists(t / "w/links/values.mcdl"));
    EXPECT_FALSE(fs::exists(t / "w/links/values.ylut"));
    TProcLink *l = t.links()->OpenStoredLink("links", "values");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->GetIntent(), 3) << "cmatch 0 is relative colorimetric";
    EXPECT_EQ(l->GetBlackMode(), 0);
    EXPECT_EQ(l->GetCMYKPolicy(), 2);
    ASSERT_NE(l->GetGCRPresetName(), nullptr);
    // The %20 of the entry comes back as a blank.
    EXPECT_STREQ(l->GetGCRPresetName(), "Tree Heavy");
    // The limit comes from gcr_max_k=0.05 in the entry and is read through the link's preset.
    EXPECT_DOUBLE_EQ(l->GetGCRPreset()->GetMaxK(), 0.05);
    t.links()->Release(l);
}
