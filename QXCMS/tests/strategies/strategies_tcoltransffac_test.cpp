// Strategy factory: the strategies of the test tree as the library loads them, listing rules
// of both trees, use counts, working copies, saving refusals and archive types.
#include "qxcms_test_util.h"

#include "reuse/filepacker.h"
#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Reads the bytes unchanged, as the comparison with rewritten strategies needs. A file that cannot
// be opened gives an empty string.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the folders on the way, since an output stream would fail without them, and replaces a
// file that is already there.
void spit(const std::string &path, const std::string &text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class StrategyFactoryTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    TLibrary *lib() { return tree.lib(); }
    TColTransfFac *fac() { return lib()->GetColTransfFac(); }
    // Strategies in "w" can be saved and removed, those in "r" are write protected. The file name
    // is given as on disk, with %20 for a space.
    std::string stored(const char *tree_name, const char *file)
    {
        return tree / (std::string(tree_name) + "/coltrfrm/" + file);
    }
};

TEST_F(StrategyFactoryTest, LibraryLoadsTheTestTreeStrategies)
{
    ASSERT_NE(fac(), nullptr);
    std::vector<std::string> names = fac()->GetNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CMYK to CMYK", "Multi ink output", "Spot inks to CMYK"}));
    // Names are found in any letter case, and a name that is not listed gives -1 instead of a
    // kind.
    EXPECT_EQ(fac()->GetKind("cmyk to cmyk"), 1);
    EXPECT_EQ(fac()->GetKind("Multi ink output"), 3);
    EXPECT_EQ(fac()->GetKind("nothing"), -1);

    // With false the factory hands out the listed strategy itself, not a copy. It counts as used
    // until the release in the loop below.
    ColTransf *cmyk = fac()->GetColTransf("CMYK to CMYK", false);
    ASSERT_NE(cmyk, nullptr);
    EXPECT_EQ(cmyk->maximumCoverage, 300);
    EXPECT_EQ(cmyk->cmykLinkPolicy, 2);
    EXPECT_EQ(cmyk->renderingIntent, 2);
    EXPECT_GE(fac()->GetRequiredVersion("CMYK to CMYK"), 1300);

    ColTransf *spot = fac()->GetColTransf("Spot inks to CMYK", false);
    ASSERT_NE(spot, nullptr);
    ASSERT_EQ(spot->advItems.size(), 1u);
    double values[4];
    // The count is asserted first because GetValues writes into an array of four.
    ASSERT_EQ(spot->advItems[0]->GetValueCount(), 4);
    ASSERT_EQ(spot->advItems[0]->GetValues(values), 0);
    EXPECT_DOUBLE_EQ(values[2], 90);
    ASSERT_EQ(spot->inkMappings.size(), 1u);
    EXPECT_EQ(spot->Validate(), 1) << spot->message;

    ColTransf *multi = fac()->GetColTransf("Multi ink output", false);
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->extraOutputInks.size(), 1u);
    EXPECT_EQ(multi->extraOutputInks[0]->customValuesIndex, 0);
    ASSERT_EQ(multi->advItems.size(), 1u);
    EXPECT_TRUE(multi->advItems[0]->IsKeepInOutput());
    // Destination of three inks plus one custom-values column.
    EXPECT_EQ(multi->advItems[0]->GetValueCount(), 4);

    // Written again, each gives the stored bytes.
    for (auto [t, file] : {std::pair{cmyk, "CMYK%20to%20CMYK.ctr"}, std::pair{spot, "Spot%20inks%20to%20CMYK.ctr"},
                           std::pair{multi, "Multi%20ink%20output.ctr"}}) {
        // GetFileText allocates the text and leaves it to the caller, who frees it with delete[].
        char *text = nullptr;
        ASSERT_GT(t->GetFileText(&text), 0);
        // Byte equality means that loading and writing lose nothing: order, number format and line
        // ends all have to come back as stored.
        EXPECT_EQ(std::string(text), slurp(stored("w", file))) << file;
        delete[] text;
        fac()->ReleaseColTransf(t);
    }
}

TEST_F(StrategyFactoryTest, ListingRules)
{
    const std::string body = slurp(stored("w", "CMYK%20to%20CMYK.ctr"));
    std::string future = body, newest = body;
    // Replaces exactly the ten characters of "QXCMS=1300". The two numbers lie on either side of
    // the limit: 14001 is still listed, 14002 is not.
    future.replace(future.find("QXCMS=1300"), 10, "QXCMS=14002");
    newest.replace(newest.find("QXCMS=1300"), 10, "QXCMS=14001");
    spit(stored("w", "future.ctr"), future);
    spit(stored("w", "newest.ctr"), newest);
    // Only the lower-case name is skipped in the listing. The pair needs a file system that tells
    // letter case apart, or the second write would replace the first.
    spit(stored("w", "_tmp_.ctr"), body);
    spit(stored("w", "_TMP_.ctr"), body);
    spit(stored("w", "notes.txt"), "not a strategy");
    // The same name now exists in both trees, while Shipped exists only in the read-only one.
    spit(stored("r", "CMYK%20to%20CMYK.ctr"), body);
    spit(stored("r", "Shipped.ctr"), body);

    // A factory of its own, initialised after the files are written, so that its first listing
    // already sees them.
    TColTransfFac f;
    ASSERT_EQ(f.Init(lib()), 0);
    const std::vector<std::string> names = f.GetNames();
    // Counts instead of just finding, because a name present in both trees is listed twice.
    auto listed = [&](const char *n) { return std::count(names.begin(), names.end(), n); };
    EXPECT_EQ(listed("future"), 0);
    EXPECT_EQ(listed("newest"), 1);
    EXPECT_EQ(listed("_tmp_"), 0);
    EXPECT_EQ(listed("_TMP_"), 1);
    EXPECT_EQ(listed("notes"), 0);
    EXPECT_EQ(listed("CMYK to CMYK"), 2);
    // Of two strategies with one name, the writable one decides the answer.
    EXPECT_FALSE(f.IsWriteProtected("CMYK to CMYK"));
    EXPECT_TRUE(f.IsWriteProtected("Shipped"));

    // Saving a read-only strategy under its own name, or any under a listed other name, is refused.
    ColTransf *shipped = f.GetColTransf("Shipped", false);
    ASSERT_NE(shipped, nullptr);
    // A null name means saving under the strategy's own name. Both refusals return -1 and leave
    // the reason in the strategy's message.
    EXPECT_EQ(f.SaveColTransf(shipped, nullptr, 0), -1);
    EXPECT_EQ(shipped->message, "Color Transformation \"Shipped\" is write protected - cannot save");
    EXPECT_EQ(f.SaveColTransf(shipped, "newest", 0), -1);
    EXPECT_EQ(shipped->message, "Color Transformation \"newest\" already exists - cannot save");
    // A name not yet listed is accepted even for a read-only strategy. The file goes to the
    // writable tree and the listing gains the name at once, without a synchronisation.
    ASSERT_EQ(f.SaveColTransf(shipped, "Shipped copy", 0), 0) << shipped->message;
    EXPECT_TRUE(std::filesystem::exists(stored("w", "Shipped%20copy.ctr")));
    const std::vector<std::string> after = f.GetNames();
    EXPECT_EQ(std::count(after.begin(), after.end(), "Shipped copy"), 1);
    f.ReleaseColTransf(shipped);

    // A file appearing later is noticed and listed.
    EXPECT_FALSE(f.NeedsSync());
    // The factory's own save did not make it ask for a synchronisation, but a file written past it
    // does.
    spit(stored("w", "later.ctr"), body);
    EXPECT_TRUE(f.NeedsSync());
    // PrepareSync comes before Synchronize. The new strategy has kind 1 because its text is that
    // of CMYK to CMYK.
    f.PrepareSync();
    f.Synchronize();
    EXPECT_EQ(f.GetKind("later"), 1);
}

TEST_F(StrategyFactoryTest, UseCountsGuardTheFile)
{
    const std::string path = stored("w", "Spot%20inks%20to%20CMYK.ctr");
    ColTransf *held = fac()->GetColTransf("Spot inks to CMYK", false);
    ASSERT_NE(held, nullptr);
    // The use taken above makes the removal fail, and a refused removal must leave the file alone.
    EXPECT_EQ(fac()->RemoveColTransf("Spot inks to CMYK"), -1);
    EXPECT_TRUE(std::filesystem::exists(path));
    fac()->ReleaseColTransf(held);
    // After the last release the same call succeeds and takes away both file and listing, so the
    // pointer in held must not be used from here on.
    EXPECT_EQ(fac()->RemoveColTransf("Spot inks to CMYK"), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(fac()->GetColTransf("Spot inks to CMYK", false), nullptr);
}

TEST_F(StrategyFactoryTest, PrepareSyncLetsGoOfTheLinksOfCurrentStrategies)
{
    ColTransf *t = fac()->GetColTransf("CMYK to CMYK", false);
    ASSERT_NE(t, nullptr);
    // The link has to be set before it can be loaded. The assertions make sure there is a loaded
    // link for PrepareSync to drop.
    ASSERT_EQ(t->SetCMYKProcLink(0, "links", "Offset to Offset"), 0);
    ASSERT_EQ(t->LoadCMYKProcLink(true, nullptr, 0), 0) << t->message;
    ASSERT_NE(t->cmykLink, nullptr);
    // The strategy is still held here: only its link goes, while the object stays valid and
    // listed.
    fac()->PrepareSync();
    EXPECT_EQ(t->cmykLink, nullptr);
    EXPECT_EQ(fac()->GetKind("CMYK to CMYK"), 1) << "a current strategy stays listed";
    fac()->ReleaseColTransf(t);

    // A working copy never saved has no file to delete, and its release says so.
    ColTransf *copy = fac()->GetColTransf("CMYK to CMYK", true);
    ASSERT_NE(copy, nullptr);
    // Copies the name, because the release ends the working copy and its own text with it.
    const std::string name = copy->GetName();
    // Has to exist before the release, which is where the error is reported.
    qxtest::ErrorCapture errors;
    fac()->ReleaseColTransf(copy);
    EXPECT_TRUE(errors.saw("TLibrary::SearchFileInDirectory() : file " + name + ".ctr not found"));
    EXPECT_EQ(fac()->GetKind(name.c_str()), -1);
}

TEST_F(StrategyFactoryTest, WorkingCopyKeepsTheKindUnderAUniqueName)
{
    ColTransf *proof = fac()->GetColTransf("CMYK to CMYK", true);
    ASSERT_NE(proof, nullptr);
    EXPECT_EQ(proof->GetKind(), 1);
    fac()->ReleaseColTransf(proof);
    // A copy of a digital-printing strategy converts and saves as one.
    ColTransf *copy = fac()->GetColTransf("Multi ink output", true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetKind(), 3);
    EXPECT_EQ(copy->cmykLinkPolicy, 2);
    const std::string name = copy->GetName();
    // The name is the original's plus an underscore and six digits, here 17 + 6 = 23 characters.
    // Asserting the length first also keeps end() - 6 inside the string.
    ASSERT_EQ(name.size(), std::string("Multi ink output_").size() + 6);
    EXPECT_EQ(name.rfind("Multi ink output_", 0), 0u);
    EXPECT_TRUE(std::all_of(name.end() - 6, name.end(), ::isdigit));
    fac()->ReleaseColTransf(copy);
}

TEST_F(StrategyFactoryTest, NewStrategiesNeedTheirProcesses)
{
    qxtest::ErrorCapture errors;
    // A source process that does not exist gives no strategy, and neither does kind 4, although
    // Offset CMYK exists.
    EXPECT_EQ(fac()->NewColTransf(1, "drvxu", "no such process", "", 1, 0, 3), nullptr);
    EXPECT_EQ(fac()->NewColTransf(4, "drvxu", "Offset CMYK", "", 1, 0, 3), nullptr);
    ColTransf *t = fac()->NewColTransf(3, "coltrfrmpl", "Offset CMYK", "TCS Inks", 1, 0, 3);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetKind(), 3);
    // A new strategy of kind 3 starts with link policy 2, the same value the stored multi-ink
    // strategy has.
    EXPECT_EQ(t->cmykLinkPolicy, 2);
    fac()->ReleaseColTransf(t);
    // An empty strategy needs no processes, only its kind.
    ColTransf *empty = fac()->NewEmptyColTransf(2);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetKind(), 2);
    fac()->ReleaseColTransf(empty);
}

TEST_F(StrategyFactoryTest, ArchiveTypes)
{
    // A missing file and a file that is no archive give the same answer, -1.
    EXPECT_EQ(TColTransfFac::GetArchiveType((tree.root + "/none.arc").c_str()), -1);
    spit(tree.root + "/text.arc", "plain text");
    EXPECT_EQ(TColTransfFac::GetArchiveType((tree.root + "/text.arc").c_str()), -1);
    for (int32_t kind = 1; kind <= 3; ++kind) {
        const std::string path = tree.root + "/k" + std::to_string(kind) + ".arc";
        // The archive gets a description and no contents, so the description alone must tell the
        // kind. It is closed before the factory opens it by path.
        FilePacker *a = FilePacker_Open(path.c_str(), FILEPACKER_CREATE, ColTransf::GetArchiveDescriptionOfKind(kind));
        ASSERT_NE(a, nullptr);
        FilePacker_Close(a);
        EXPECT_EQ(TColTransfFac::GetArchiveType(path.c_str()), kind);
    }
}

TEST_F(StrategyFactoryTest, ImportChecksTheArchiveTypeAndAnalyses)
{
    ColTransf *t = fac()->GetColTransf("CMYK to CMYK", false);
    ASSERT_NE(t, nullptr);
    // Exported from a strategy of kind 1, so the cases below can ask for the right kind, a wrong
    // one, or -1 for no expectation.
    const std::string good = tree.root + "/good.arc";
    ASSERT_EQ(t->Export(good.c_str(), true, 0, nullptr), 0) << t->message;
    fac()->ReleaseColTransf(t);
    spit(tree.root + "/text.arc", "plain text");
    struct Case {
        std::string path;
        int32_t expected;
        const char *report; // null: none
        bool answers;
    };
    // A mismatch of kinds is reported, yet the analysis is still returned. Only a file whose type
    // cannot be told gives null, whether or not a kind was expected.
    const Case cases[] = {
        {good, -1, nullptr, true},
        {good, 1, nullptr, true},
        {good, 3, "Import type doesn't match", true},
        {tree.root + "/text.arc", -1, "Unknown import type", false},
        {tree.root + "/none.arc", 2, "Unknown import type", false},
    };
    for (const Case &c : cases) {
        // A new capture for each case, so that a report from one case cannot satisfy or spoil the
        // next.
        qxtest::ErrorCapture errors;
        const std::shared_ptr<ColTransfImportInfo> info = fac()->Import(c.path.c_str(), c.expected);
        EXPECT_EQ(info != nullptr, c.answers) << c.path << " " << c.expected;
        if (c.report) {
            EXPECT_TRUE(errors.saw(c.report)) << c.path << " " << c.expected;
        } else {
            EXPECT_FALSE(errors.saw("import type")) << c.path;
        }
        if (info) {
            EXPECT_FALSE(info->inks.empty());
        }
    }
}

TEST_F(StrategyFactoryTest, ElementObjects)
{
    EXPECT_EQ(fac()->GetElementObject(nullptr), nullptr);
    // An element with neither a strategy nor a name has nothing to look up and gives null.
    ColTransfEl unnamed;
    EXPECT_EQ(fac()->GetElementObject(&unnamed), nullptr);

    // An element without a strategy gives the listed one of its name, with one use more.
    ColTransfEl named;
    named.name = "CMYK to CMYK";
    ColTransf *listed = fac()->GetElementObject(&named);
    ASSERT_NE(listed, nullptr);
    EXPECT_STREQ(listed->GetName(), "CMYK to CMYK");
    // One use belongs to the listing and one to this call. The release takes back only the second,
    // so the strategy stays listed and its count can still be asked.
    EXPECT_EQ(fac()->GetUseCount(listed), 2);
    fac()->ReleaseColTransf(listed);
    EXPECT_EQ(fac()->GetUseCount(listed), 1);
    named.name = "not listed";
    EXPECT_EQ(fac()->GetElementObject(&named), nullptr);

    // An element's own strategy is given as it is.
    named.strategy = std::make_unique<ColTransfProof>(lib());
    // The element's own strategy comes before any lookup, as its name is not listed. The element
    // keeps ownership through its unique_ptr, so there is no release here.
    EXPECT_EQ(fac()->GetElementObject(&named), named.strategy.get());
}

// Conversion tables of a special ink book: the table processes of the colour group named by the
// book's code, asked of the process factory once per ink set and kept until synchronisation.
TEST(StrategyFactorySpecialBooks, TablesAreCachedUntilSynchronize)
{
    // Not opened yet: the ink book file must be in place when the library loads.
    qxtest::CmsTree tree(qxtest::CmsTree::Options{"qx_data_cms_v010", false});
    const std::string code = ColTransf::SpecialBookCode(0);
    // The file name is built from the code that ColTransf gives, so the book is the one the
    // factory asks about. It needs no inks of its own.
    spit(tree / ("w/idb/idb_" + code + "_gen.res"), "[General]\nwriteprotected=0\nqxwriteprotected=0\nnr_of_inks=0\n");
    tree.open();
    TColTransfFac *fac = tree.lib()->GetColTransfFac();
    TProcFac *procs = tree.fac();
    ASSERT_NE(fac, nullptr);
    const int32_t cmyk = procs->FindProc("Offset CMYK")->GetInkSetId();
    // The strategies of the tree asked when they were loaded: no tables then.
    EXPECT_TRUE(fac->GetSpecialBookTables(code.c_str(), cmyk).first.empty());
    // The flag makes Press CMYK a table process, but the empty answer for this ink set is already
    // kept. Without Synchronize the next query would repeat it.
    procs->FindProc("Press CMYK")->SetTableFlag(1);
    ASSERT_EQ(fac->Synchronize(), 0);

    // Taken by reference so that its address can be compared below. It is not used after the next
    // Synchronize, which discards the kept answers.
    const TColTransfFac::SpecialBookTables &tables = fac->GetSpecialBookTables(code.c_str(), cmyk);
    EXPECT_EQ(tables.first, std::vector<std::string>{"Press CMYK"});
    // The second list runs parallel to the first, with one entry for each process name.
    ASSERT_EQ(tables.second.size(), 1u);
    EXPECT_FALSE(tables.second[0].empty());
    EXPECT_EQ(&fac->GetSpecialBookTables(code.c_str(), cmyk), &tables);

    // What the database says later is seen only after synchronisation.
    procs->FindProc("Offset CMYK")->SetTableFlag(1);
    // Two processes carry the flag by now, but the kept answer still has one name.
    EXPECT_EQ(fac->GetSpecialBookTables(code.c_str(), cmyk).first.size(), 1u);
    ASSERT_EQ(fac->Synchronize(), 0);
    // A copy, because it is sorted here and the factory's kept list is not to be changed.
    std::vector<std::string> now = fac->GetSpecialBookTables(code.c_str(), cmyk).first;
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, (std::vector<std::string>{"Offset CMYK", "Press CMYK"}));

    // Another ink set, or a book without a colour group, has none.
    EXPECT_TRUE(fac->GetSpecialBookTables(code.c_str(), cmyk + 1).first.empty());
    // Neither an unknown book nor a null code is an error: both give a pair with an empty list.
    EXPECT_TRUE(fac->GetSpecialBookTables(ColTransf::SpecialBookCode(1), cmyk).first.empty());
    EXPECT_TRUE(fac->GetSpecialBookTables(nullptr, cmyk).first.empty());
}

} // namespace
