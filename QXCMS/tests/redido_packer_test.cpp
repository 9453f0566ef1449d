// Curve archives: packing curves with the files they name, unpacking into a folder, and
// refusing archive entries whose names would leave that folder.
#include "ccurve_api.h"
#include "ccurve_api_dgc.h"
#include "ccurve_api_tree.h"
#include "ccurve_lib.h"
#include "ccurve_messages.h"
#include "ccurve_packer.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace CCurve;

namespace {

using qxtest::ReadAll;
using qxtest::TakeList;

// All paths below a folder, relative to it.
std::vector<std::string> Tree(const std::string &folder)
{
    // Folders are listed as well as files, so an empty "refdgc" shows up as an entry of its own.
    std::vector<std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(folder))
        out.push_back(fs::relative(e.path(), folder).string());
    // The iterator visits entries in no fixed order; sorting makes the result comparable with a
    // literal list.
    std::sort(out.begin(), out.end());
    return out;
}

// Every test starts with two DGC files and one strategy in the library's curve folder, and with an
// output folder that holds nothing but an empty "refdgc". The library handle lib_, the curve
// folder root_ and the temporary folder dir_ come from the base class; the archive and the output
// folder both lie below dir_, next to the curve folder.
class PackerTest : public qxtest::CurveLibTest {
protected:
    void SetUp() override
    {
        // The level is raised before the base class starts the library and put back only after the
        // base class has shut it down, so the whole life of the library runs at one level.
        oldLevel_ = SetDebugLevel(3); // warnings and progress of the packer
        // A fatal failure inside the base SetUp only returns from that function. The macro makes
        // this SetUp stop too, so the lines below do not go on without a library.
        ASSERT_NO_FATAL_FAILURE(qxtest::CurveLibTest::SetUp());
        for (const char *name : {"cyan", "rest"}) {
            CCurve_TResource *r = CCurve_NewDgc(lib_, name);
            // The two curves get different measurements at tone 50, 70 for "cyan" and 60 for
            // "rest", so their files differ and a mix-up while unpacking would show when the
            // contents are compared.
            const double n[] = {50}, m[] = {name[0] == 'c' ? 70.0 : 60.0};
            CCurve_AddDgcMeasuredValues(lib_, r, 1, n, m, 0);
            ASSERT_EQ(CCurve_SaveDgc(lib_, r, name), 0);
            CCurve_FreeResource(lib_, r);
        }
        // A strategy naming "cyan" twice and "rest" as its default.
        const char *books[] = {"process", "process"}, *inks[] = {"Cyan", "Magenta"},
                   *dgcs[] = {"cyan.dgcx", "cyan.dgcx"};
        CCurve_TResource *s = CCurve_NewStrategyWithInks(lib_, "press", 2, books, inks, dgcs, "rest.dgcx");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(CCurve_SaveStrategy(lib_, s, "press.twpro"), 0);
        CCurve_FreeResource(lib_, s);
        archive_ = dir_.path() + "/curves.pack";
        out_ = dir_.path() + "/out";
        // Unpacking does not create sub-folders; an entry below "refdgc" can only be written
        // because the folder is made here.
        fs::create_directories(out_ + "/refdgc");
    }
    void TearDown() override
    {
        qxtest::CurveLibTest::TearDown();
        SetDebugLevel(oldLevel_);
    }

    std::string archive_, out_;
    // The level that was in force before the test, as returned by SetDebugLevel.
    int oldLevel_ = 0;
};

TEST_F(PackerTest, PackThenUnpackRoundTrip)
{
    // The name list has no count; it ends at the null pointer.
    const char *names[] = {"press.twpro", "absent.twpro", nullptr};
    CCurve_TPacker *p = CCurve_NewPacker(lib_, names, archive_.c_str());
    ASSERT_NE(p, nullptr);
    // The strategy brings the curves it names, each once; a curve that cannot be loaded is
    // reported and left out.
    const std::vector<std::string> entries{"cyan.dgcx", "press.twpro", "rest.dgcx"};
    // One usable name gives three entries: the strategy and the two curves it refers to. They come
    // back sorted by name, not in the order in which they were asked for or found.
    EXPECT_EQ(TakeList(CCurve_GetPackerEntries(lib_, p)), entries);
    // The missing list covers files that a loaded curve names but that cannot be read. A requested
    // curve that does not load itself is only reported by message, so this list is empty, which is
    // returned as null.
    EXPECT_EQ(CCurve_GetPackerMissingFiles(lib_, p), nullptr);
    EXPECT_TRUE(Saw("File \"absent.twpro\" could not be openend and will not be addded to archive"));
    ASSERT_EQ(CCurve_WritePacker(lib_, p), 0);
    EXPECT_TRUE(Saw("File \"press.twpro\" successfully addded to archive"));
    EXPECT_EQ(CCurve_FreePacker(lib_, p), 0);

    // One file is in the target already.
    std::ofstream(out_ + "/cyan.dgcx") << "older";
    // The same packer type serves for reading: it is given the archive and the target folder, and
    // compares the entries with what the target holds already. The older file must therefore exist
    // before this call.
    p = CCurve_OpenPacker(lib_, archive_.c_str(), out_.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->HasArchive());
    EXPECT_EQ(TakeList(CCurve_GetPackerEntries(lib_, p)), entries);
    EXPECT_EQ(TakeList(CCurve_GetPackerExistingFiles(lib_, p)), std::vector<std::string>{"cyan.dgcx"});
    EXPECT_TRUE(Saw("File \"cyan.dgcx\" already exists."));
    EXPECT_TRUE(Saw("File \"rest.dgcx\" will be copied."));
    // With 0 as last argument a file that exists is kept and the call still succeeds; the other
    // two entries are written.
    ASSERT_EQ(CCurve_UnpackPacker(lib_, p, 0), 0);
    EXPECT_EQ(ReadAll(out_ + "/cyan.dgcx"), "older");
    EXPECT_EQ(ReadAll(out_ + "/rest.dgcx"), ReadAll(root_ + "/rest.dgcx"));
    EXPECT_EQ(ReadAll(out_ + "/press.twpro"), ReadAll(root_ + "/press.twpro"));
    // With 1 the same packer unpacks again and now replaces the older file.
    ASSERT_EQ(CCurve_UnpackPacker(lib_, p, 1), 0);
    EXPECT_EQ(ReadAll(out_ + "/cyan.dgcx"), ReadAll(root_ + "/cyan.dgcx"));
    CCurve_FreePacker(lib_, p);
    // Nothing else (no temporary files) is left in the target.
    EXPECT_EQ(Tree(out_), (std::vector<std::string>{"cyan.dgcx", "press.twpro", "refdgc", "rest.dgcx"}));

    // The unpacked strategy opens from its new folder with its curves.
    CCurve_TLib *copy = CCurve_InitWithRootDir(out_.c_str());
    // The library is opened on the output folder alone, so the strategy has to find its curves
    // among the unpacked files.
    ASSERT_NE(copy, nullptr);
    CCurve_TResource *r = CCurve_OpenResource(copy, "press.twpro");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(CCurve_GetCurveType(copy, r), kKindTWPro);
    CCurve_FreeResource(copy, r);
    CCurve_Exit(copy);
}

TEST_F(PackerTest, ReferenceCurvesTravelInTheirSubFolder)
{
    CCurve_TResource *ref = CCurve_NewDgc(lib_, "target");
    const double n[] = {50}, m[] = {65.0};
    CCurve_AddDgcMeasuredValues(lib_, ref, 1, n, m, 0);
    ASSERT_EQ(CCurve_SaveDgcAsReference(lib_, ref, "target"), 0);
    CCurve_FreeResource(lib_, ref);
    CCurve_TResource *own = CCurve_OpenResource(lib_, "cyan.dgcx");
    ASSERT_NE(own, nullptr);
    // From here on "cyan" depends on the reference file, so it must be saved again before packing;
    // the packer gets the name of the reference from the curve.
    ASSERT_EQ(CCurve_SetDgcReference(lib_, own, "target.dgcx"), 0);
    ASSERT_EQ(CCurve_SaveDgc(lib_, own, "cyan"), 0);
    CCurve_FreeResource(lib_, own);

    const char *names[] = {"cyan.dgcx", nullptr};
    CCurve_TPacker *p = CCurve_NewPacker(lib_, names, archive_.c_str());
    EXPECT_EQ(TakeList(CCurve_GetPackerEntries(lib_, p)),
              (std::vector<std::string>{"cyan.dgcx", "refdgc/target.dgcx"}));
    ASSERT_EQ(CCurve_WritePacker(lib_, p), 0);
    CCurve_FreePacker(lib_, p);
    p = CCurve_OpenPacker(lib_, archive_.c_str(), out_.c_str());
    ASSERT_EQ(CCurve_UnpackPacker(lib_, p, 0), 0);
    CCurve_FreePacker(lib_, p);
    // The entry name carries the sub-folder, which is how the file lands in "refdgc" of the target
    // instead of beside the curve that uses it.
    EXPECT_EQ(ReadAll(out_ + "/refdgc/target.dgcx"), ReadAll(root_ + "/refdgc/target.dgcx"));
}

TEST_F(PackerTest, FilesThatCannotBeReadAreListedAsMissing)
{
    // The file has to go before the packer is made, because the packer sorts names into entries
    // and missing files while it is built.
    fs::remove(root_ + "/rest.dgcx"); // the strategy still loads, without this curve
    const char *names[] = {"press.twpro", nullptr};
    CCurve_TPacker *p = CCurve_NewPacker(lib_, names, archive_.c_str());
    EXPECT_EQ(TakeList(CCurve_GetPackerMissingFiles(lib_, p)), std::vector<std::string>{"rest.dgcx"});
    EXPECT_EQ(TakeList(CCurve_GetPackerEntries(lib_, p)), (std::vector<std::string>{"cyan.dgcx", "press.twpro"}));
    CCurve_FreePacker(lib_, p);

    // An empty list packs an archive without entries, which unpacks to nothing.
    const char *none[] = {nullptr};
    // The first element is already the end mark, so the packer gets no names at all.
    p = CCurve_NewPacker(lib_, none, archive_.c_str());
    EXPECT_EQ(CCurve_WritePacker(lib_, p), 0);
    CCurve_FreePacker(lib_, p);
    p = CCurve_OpenPacker(lib_, archive_.c_str(), out_.c_str());
    EXPECT_TRUE(p->HasArchive());
    // An archive without entries is still a valid archive; only the list is null, so callers must
    // not take null for a failure to open.
    EXPECT_EQ(CCurve_GetPackerEntries(lib_, p), nullptr);
    EXPECT_EQ(CCurve_UnpackPacker(lib_, p, 1), 0);
    CCurve_FreePacker(lib_, p);
    EXPECT_EQ(Tree(out_), std::vector<std::string>{"refdgc"});
}

// Appends a 32-bit number with its lowest byte first: 4 becomes the bytes 04 00 00 00.
void PutU32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST_F(PackerTest, HostileEntryNamesAreRefused)
{
    // Written by hand: the archive writer itself refuses such names.
    std::string a = "FilePack";
    PutU32(a, 1);
    PutU32(a, 0);
    const std::vector<std::string> names{
        "../evil.txt",   "/tmp/qxcms-d-abs.txt", "C:evil.txt", "\\\\host\\share\\evil.txt", "refdgc/../../evil2.txt",
        "..\\evil3.txt", "refdgc\\good.dgc",     "good.dgcx"};
    // Each entry is its name with a closing zero byte, the length of the content, and the content
    // itself, here the four bytes "BAD!".
    for (const std::string &n : names) {
        a += n;
        a += '\0';
        PutU32(a, 4);
        a += "BAD!";
    }
    // The end of the archive is written like an entry named "@END" with length 0.
    a += "@END";
    a += '\0';
    PutU32(a, 0);
    std::ofstream(archive_, std::ios::binary) << a;

    CCurve_TPacker *p = CCurve_OpenPacker(lib_, archive_.c_str(), out_.c_str());
    ASSERT_NE(p, nullptr);
    // Six of the eight names are refused. "refdgc/../../evil2.txt" begins with a folder that
    // exists but climbs out of the target further on, so looking at the start of a name is not
    // enough.
    EXPECT_EQ(p->RefusedCount(), 6u);
    EXPECT_TRUE(Saw("Refused archive entry"));
    // A name with '\' separators still lands in the sub-folder.
    EXPECT_EQ(TakeList(CCurve_GetPackerEntries(lib_, p)), (std::vector<std::string>{"good.dgcx", "refdgc/good.dgc"}));
    EXPECT_EQ(CCurve_UnpackPacker(lib_, p, 1), 0);
    CCurve_FreePacker(lib_, p);
    EXPECT_EQ(Tree(out_), (std::vector<std::string>{"good.dgcx", "refdgc", "refdgc/good.dgc"}));
    // The names with ".." would land one level above the target, so the whole temporary folder is
    // compared, not only the output folder.
    EXPECT_EQ(Tree(dir_.path()),
              (std::vector<std::string>{"curves.pack", "dgc", "dgc/cyan.dgcx", "dgc/press.twpro", "dgc/refdgc",
                                        "dgc/rest.dgcx", "out", "out/good.dgcx", "out/refdgc", "out/refdgc/good.dgc"}));
    // The absolute name points outside the temporary folder, which the tree comparison cannot see.
    EXPECT_FALSE(fs::exists("/tmp/qxcms-d-abs.txt"));
}

TEST_F(PackerTest, ArchiveFailures)
{
    // Not an archive: no entries, status -252.
    std::ofstream(archive_) << "just some text, long enough to hold a header";
    CCurve_TPacker *p = CCurve_OpenPacker(lib_, archive_.c_str(), out_.c_str());
    // A failed open still gives a packer, which carries the status and has to be freed.
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->HasArchive());
    EXPECT_EQ(p->Status(), -252);
    EXPECT_EQ(CCurve_GetLastError(lib_), -252);
    EXPECT_TRUE(Saw("Failed to open archive, reason: "));
    EXPECT_EQ(CCurve_GetPackerEntries(lib_, p), nullptr);
    CCurve_FreePacker(lib_, p);

    // Missing archive: -251.
    p = CCurve_OpenPacker(lib_, (dir_.path() + "/none.pack").c_str(), out_.c_str());
    EXPECT_EQ(p->Status(), -251);
    CCurve_FreePacker(lib_, p);

    // An archive that cannot be created is an error; an entry whose sub-folder is missing in
    // the target fails the unpack.
    const char *names[] = {"press.twpro", nullptr};
    p = CCurve_NewPacker(lib_, names, (dir_.path() + "/no/such/folder/x.pack").c_str());
    // The path of a new archive is put to the test when the archive is written; the failure is
    // both returned and kept as the last error.
    EXPECT_EQ(CCurve_WritePacker(lib_, p), -250);
    EXPECT_EQ(CCurve_GetLastError(lib_), -250);
    CCurve_FreePacker(lib_, p);

    // Null handles.
    EXPECT_EQ(CCurve_NewPacker(nullptr, names, archive_.c_str()), nullptr);
    EXPECT_EQ(CCurve_OpenPacker(nullptr, archive_.c_str(), out_.c_str()), nullptr);
    EXPECT_EQ(CCurve_WritePacker(lib_, nullptr), -1);
    EXPECT_EQ(CCurve_UnpackPacker(lib_, nullptr, 1), -1);
    EXPECT_EQ(CCurve_GetPackerEntries(lib_, nullptr), nullptr);
    // Freeing a null packer counts as success, unlike writing or unpacking one.
    EXPECT_EQ(CCurve_FreePacker(lib_, nullptr), 0);
}

TEST_F(PackerTest, UnpackIntoMissingSubFolderFails)
{
    std::string a = "FilePack";
    PutU32(a, 1);
    PutU32(a, 0);
    // The zero byte is added as a character, since a zero inside the literal would be lost when
    // the string is built from it.
    a += std::string("sub/x.dgc") + '\0';
    PutU32(a, 1);
    a += "x";
    a += std::string("@END") + '\0';
    PutU32(a, 0);
    std::ofstream(archive_, std::ios::binary) << a;
    CCurve_TPacker *p = CCurve_OpenPacker(lib_, archive_.c_str(), out_.c_str());
    // The target has no folder "sub" and unpacking does not make one, so the entry cannot be
    // written. Its name is acceptable, so this is a write failure and not a refusal.
    EXPECT_EQ(CCurve_UnpackPacker(lib_, p, 1), -1);
    EXPECT_EQ(CCurve_GetLastError(lib_), -1);
    EXPECT_TRUE(Saw("Failed to unpack the file \"" + out_ + "/sub/x.dgc\""));
    CCurve_FreePacker(lib_, p);
}

TEST_F(PackerTest, FileExistsTellsWhetherAPathCanBeExamined)
{
    const std::string file = out_ + "/there.dgc";
    std::ofstream(file) << "x";
    EXPECT_EQ(FileExists(file.c_str()), 0);
    EXPECT_EQ(FileExists(out_.c_str()), 0); // a folder has a status too
    EXPECT_EQ(FileExists((out_ + "/absent.dgc").c_str()), -1);
    // Empty and null paths give the same -1 as an absent file, so callers need no check of their
    // own.
    EXPECT_EQ(FileExists(""), -1);
    EXPECT_EQ(FileExists(nullptr), -1);
}

} // namespace
