// Strategy archives: export with and without references, analysis, import into another
// installation, and refusal of archives of another kind, damaged archives and entry names
// that would leave their folder.
#include "qxcms_test_util.h"

#include "dgcif.h"
#include "reuse/filepacker.h"
#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "idb_ink.h"
#include "tdevlinkrefinement.h"
#include "tdevlinkrefinementfactory.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproc.h"
#include "tprocfac.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// Reads the whole file in binary, so the byte comparisons below are not disturbed by line-end
// conversion. A path that cannot be opened gives an empty string and no failure, so two missing
// files would compare as equal; a caller must know that at least one side has content.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Raw archive bytes, so that names the archive writer refuses can still be tried.
struct RawArchive {
    std::string bytes;
    // Writes the value with the lowest byte first, whatever the byte order of the host. For
    // example 300, which is 0x12C, becomes the bytes 2C 01 00 00.
    static std::string u32(uint32_t v)
    {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[size_t(i)] = char((v >> (8 * i)) & 0xff);
        return s;
    }
    // The header is the eight letters, the number 1, the length of the description and the
    // description itself without a terminator. With the 36 characters of "Color Strategy Archive
    // ver1.0: _tmp_" it takes 8 + 4 + 4 + 36 = 52 bytes, and the first entry starts right after
    // it.
    explicit RawArchive(const std::string &description)
    {
        bytes = "FilePack" + u32(1) + u32(uint32_t(description.size())) + description;
    }
    // An entry is its name, a zero byte, the data length and the data. Because the length is
    // stored, the data may hold zero bytes, as a binary curve file can. The name goes in
    // unchecked, and the returned reference lets calls be chained in archive order.
    RawArchive &Entry(const std::string &name, const std::string &data)
    {
        bytes += name + std::string(1, '\0') + u32(uint32_t(data.size())) + data;
        return *this;
    }
    // A string has no length in front and ends at its zero byte. Numbers are stored this way too,
    // as decimal text, so a count of one is the string "1".
    RawArchive &String(const std::string &s)
    {
        bytes += s + std::string(1, '\0');
        return *this;
    }
    // Replaces a file already at the path, so a loop can reuse one archive name. No end marker is
    // added: the archive holds just what was chained, and a test that wants "@END" has to append
    // it.
    void Write(const std::string &path) const
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
};

// GoogleTest builds a new fixture object for each test, so the tree is constructed anew every time
// and nothing a test stores in it is meant for the next one. Tests that need a receiving
// installation create a second CmsTree under another name.
class StrategyArchiveTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    TLibrary *lib() { return tree.lib(); }
    // Archives go directly into the root of the tree, beside its "w" folder and not inside it. The
    // tests that compare "w" before and after an import rely on this, since writing the archive
    // must not show up as a change.
    std::string arc(const char *n) { return tree.root + "/" + n; }
};

TEST_F(StrategyArchiveTest, ExportWithoutReferencesHoldsTheFileAndTheVersion)
{
    ColTransf *t = lib()->GetColTransfFac()->GetColTransf("CMYK to CMYK", false);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->Export(arc("plain.arc").c_str(), false, 0, nullptr), 0) << t->message;
    // The archive is read back with the packer itself and strictly from front to back:
    // description, strategy entry, then the strings. The calls below follow the stored order, so a
    // field added to the export shifts every later read.
    FilePacker *a = FilePacker_Open(arc("plain.arc").c_str(), FILEPACKER_READ, nullptr);
    ASSERT_EQ(FilePacker_GetError(a), 0);
    char text[FILEPACKER_TEXT_SIZE];
    FilePacker_GetDescription(a, text);
    EXPECT_STREQ(text, "Color Strategy Archive ver1.0: _tmp_");
    char *data = nullptr;
    size_t length = 0;
    ASSERT_EQ(FilePacker_Extract(a, &data, &length, text), 0);
    EXPECT_STREQ(text, "_tmp_.ctr");
    // The string is built from the pointer and the length, so the search does not depend on the
    // extracted data ending in a zero byte.
    EXPECT_NE(std::string(data, length).find("value for Maximum Coverage=300"), std::string::npos);
    ASSERT_EQ(FilePacker_ReadString(a, text), 0);
    EXPECT_STREQ(text, "cmsversion");
    ASSERT_EQ(FilePacker_ReadString(a, text), 0);
    // A field is its name, its value and the closing marker, each read as one string. The version
    // is decimal text and is converted before it is compared with the number the strategy reports.
    EXPECT_EQ(std::atoi(text), t->GetRequiredVersion());
    ASSERT_EQ(FilePacker_ReadString(a, text), 0);
    EXPECT_STREQ(text, "@ENDCOLORSTRATEGYFIELD");
    // Only the archive's end marker follows.
    ASSERT_EQ(FilePacker_ReadString(a, text), 0);
    // Searching backwards from position 0 can match only at the very start, so this is a "begins
    // with" test. It accepts any string that starts with "@END".
    EXPECT_EQ(std::string(text).rfind("@END", 0), 0u);
    FilePacker_Close(a);
    lib()->GetColTransfFac()->ReleaseColTransf(t);
}

TEST_F(StrategyArchiveTest, ExportAnalyseAndImportIntoAnotherInstallation)
{
    ColTransf *t = lib()->GetColTransfFac()->GetColTransf("Spot inks to CMYK", false);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->Export(arc("spot.arc").c_str(), true, 0, nullptr), 0) << t->message;
    // The type can be told from the file alone, without a library or a strategy object. The value
    // 1 is also what AnalyseArchive must be given below for this archive.
    EXPECT_EQ(TColTransfFac::GetArchiveType(arc("spot.arc").c_str()), 1);

    // The analysis runs against the installation that made the archive, so the referenced profile
    // has to be reported as found.
    auto info = ColTransf::AnalyseArchive(lib(), arc("spot.arc").c_str(), 1);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->versionTooNew);
    ASSERT_EQ(info->profiles.size(), 1u);
    EXPECT_EQ(info->profiles[0].name, "Offset CMYK");
    EXPECT_EQ(info->profiles[0].found, 1);
    bool tcs09 = false;
    for (const auto &i : info->inks)
        tcs09 = tcs09 || i.ink == "TCS09";
    EXPECT_TRUE(tcs09);
    // The last argument is the kind the caller expects. Asking for kind 3 or 7 on an archive of
    // kind 1 gives no result at all, not an empty one.
    EXPECT_EQ(ColTransf::AnalyseArchive(lib(), arc("spot.arc").c_str(), 3), nullptr);
    EXPECT_EQ(ColTransf::AnalyseArchive(lib(), arc("spot.arc").c_str(), 7), nullptr);

    qxtest::CmsTree other(qxtest::CmsTree::Options{"other_cms_v010"});
    ColTransfProof imported(other.lib(), nullptr);
    ASSERT_EQ(imported.Import(arc("spot.arc").c_str(), 0, nullptr), 0) << imported.message;
    // The import fills only this object, and it carries the name "_tmp_" from the archive. The
    // final name is given when the factory saves it, as "Imported spot" below.
    EXPECT_STREQ(imported.GetName(), "_tmp_");
    ASSERT_EQ(imported.advItems.size(), 1u);
    EXPECT_TRUE(imported.advItems[0]->IsCustomValues());
    ASSERT_EQ(imported.inkMappings.size(), 1u);
    ASSERT_EQ(other.lib()->GetColTransfFac()->SaveColTransf(&imported, "Imported spot", 0), 0) << imported.message;
    EXPECT_EQ(other.lib()->GetColTransfFac()->GetKind("Imported spot"), 1);

    // An archive of another kind changes nothing.
    ColTransfDigital digital(other.lib(), nullptr);
    // 123 is a mark set before the import. If the refused import had read or reset any coverage
    // value, the last check would no longer find it.
    digital.maximumCoverage = 123;
    EXPECT_EQ(digital.Import(arc("spot.arc").c_str(), 0, nullptr), -1);
    EXPECT_EQ(digital.message, "Archive is not a Color Strategy.");
    EXPECT_EQ(digital.maximumCoverage, 123);
    lib()->GetColTransfFac()->ReleaseColTransf(t);
}

// A book of the writable tree holding copies of test-tree inks under new names.
void make_book(TLibrary *library, const char *book, const std::vector<std::pair<const char *, const char *>> &inks)
{
    // The book functions are called on TIdb, so the library's database must be of that class. A
    // failed ASSERT here leaves only this helper: the calling test is marked as failed but goes on
    // with its next statement.
    TIdb *idb = dynamic_cast<TIdb *>(library->GetIdb());
    ASSERT_NE(idb, nullptr);
    ASSERT_EQ(idb->CreateBook(book, nullptr, 1, 2, 2, 0), 0);
    // The running number gives each ink its own place in the book, in the order of the list: for
    // "Carried Red" and "Carried Blue" it is 0 and then 1.
    int32_t column = 0;
    for (const auto &[from, name] : inks) {
        // The ink that GetInk returns is owned here and freed at the end of each round.
        // AddObjectToBook gets only the plain pointer, together with the new name the ink is to
        // have in the book.
        std::unique_ptr<TInk> ink(idb->GetInk("TCS", from));
        ASSERT_NE(ink, nullptr) << from;
        ASSERT_EQ(idb->AddObjectToBook(book, 0, column++, 0, ink.get(), name, false), 0) << name;
    }
    ASSERT_EQ(idb->FlushBook(book, nullptr), 0);
}

// Collects the names by calling FindObjectInBook until it returns null, with the cursor keeping
// the position between calls. Each ink is owned by the loop variable and freed before the next one
// is fetched. The names are sorted, so callers list them alphabetically and do not depend on the
// order in the book.
std::vector<std::string> ink_names(TLibrary *library, const char *book)
{
    std::vector<std::string> names;
    TIdb *idb = dynamic_cast<TIdb *>(library->GetIdb());
    int32_t cursor = 0;
    while (std::unique_ptr<TInk> ink{idb->FindObjectInBook(book, &cursor)})
        names.push_back(ink->GetName());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(StrategyArchiveTest, ReferencedInksTravelInTemporaryBooks)
{
    // The copies get names of their own, in a book the other installations do not start with.
    // Finding them there after an import therefore shows that the archive brought them.
    make_book(lib(), "Carried", {{"TCS01", "Carried Red"}, {"TCS05", "Carried Blue"}});
    ColTransfProof t(lib(), "drvxu", "Offset CMYK", "Offset CMYK", 1, 0, 3);
    t.SetName("Carrier");
    // Each mapping refers to two books, "TCS" for the original ink and "Carried" for its
    // replacement. That is why the checks after the export look for a temporary book of both
    // names.
    ASSERT_EQ(t.AddInkMapping("TCS", "TCS05", "Carried", "Carried Red"), 0);
    ASSERT_EQ(t.AddInkMapping("TCS", "TCS09", "Carried", "Carried Blue"), 0);
    ASSERT_EQ(t.Export(arc("carried.arc").c_str(), true, 0, nullptr), 0) << t.message;
    TIdb *idb = dynamic_cast<TIdb *>(lib()->GetIdb());
    // The temporary books are gone again.
    EXPECT_FALSE(idb->IsBook("_tmp_Carried"));
    // The export works in the ink database of its own installation, so a temporary book left
    // behind would show up there as a real one.
    EXPECT_FALSE(idb->IsBook("_tmp_TCS"));

    // Analysis reads over the books and still sees what follows them.
    auto info = ColTransf::AnalyseArchive(lib(), arc("carried.arc").c_str(), 1);
    ASSERT_TRUE(info);
    bool carried = false;
    for (const auto &b : info->inkBooks)
        carried = carried || b.name == "Carried";
    EXPECT_TRUE(carried);

    // A new installation gains the book; one that has the book already gains the missing inks.
    {
        // The block limits the life of this installation and of the strategy bound to its library.
        // The strategy is declared second and so is destroyed first, while the library still
        // exists.
        qxtest::CmsTree fresh(qxtest::CmsTree::Options{"fresh_cms_v010"});
        ColTransfProof imported(fresh.lib(), nullptr);
        ASSERT_EQ(imported.Import(arc("carried.arc").c_str(), 0, nullptr), 0) << imported.message;
        EXPECT_EQ(ink_names(fresh.lib(), "Carried"), (std::vector<std::string>{"Carried Blue", "Carried Red"}));
        EXPECT_FALSE(dynamic_cast<TIdb *>(fresh.lib()->GetIdb())->IsBook("_tmp_Carried"));
    }
    {
        qxtest::CmsTree partial(qxtest::CmsTree::Options{"partial_cms_v010"});
        // This installation starts with "Carried Red" and "Own Green". The import has to add just
        // the missing "Carried Blue" and keep the ink the archive knows nothing about, which gives
        // the three names checked below.
        make_book(partial.lib(), "Carried", {{"TCS01", "Carried Red"}, {"TCS12", "Own Green"}});
        ColTransfProof imported(partial.lib(), nullptr);
        ASSERT_EQ(imported.Import(arc("carried.arc").c_str(), 0, nullptr), 0) << imported.message;
        EXPECT_EQ(ink_names(partial.lib(), "Carried"),
                  (std::vector<std::string>{"Carried Blue", "Carried Red", "Own Green"}));
        // Both mappings must arrive although the book existed already: merging the inks and
        // reading the strategy are separate results of the same import.
        ASSERT_EQ(imported.inkMappings.size(), 2u);
    }
}

// The callback is a plain function and its only context is an integer, so the values are gathered
// in a variable outside the test. A test has to clear it before it exports.
std::vector<float> export_progress;
void record_export_progress(int64_t user, float pct)
{
    // Export hands its third argument back on every call. The test passes 7, so any other value
    // means that the user data was lost on the way.
    EXPECT_EQ(user, 7);
    export_progress.push_back(pct);
}

TEST_F(StrategyArchiveTest, ExportReportsProgressThroughBooksInksAndProcesses)
{
    make_book(lib(), "Carried", {{"TCS01", "Carried Red"}, {"TCS05", "Carried Blue"}});
    ColTransfProof t(lib(), "drvxu", "Offset CMYK", "Offset CMYK", 1, 0, 3);
    t.SetName("Carrier");
    ASSERT_EQ(t.AddInkMapping("TCS", "TCS05", "Carried", "Carried Red"), 0);
    export_progress.clear();
    ASSERT_EQ(t.Export(arc("progress.arc").c_str(), true, 7, record_export_progress), 0) << t.message;
    ASSERT_FALSE(export_progress.empty());
    // Equal neighbours pass this check; only a value lower than the one before it fails.
    EXPECT_TRUE(std::is_sorted(export_progress.begin(), export_progress.end()));
    // The values are compared exactly. This works because the expected percentages are whole
    // numbers, which a float holds without rounding, so a step reported as 49.99 would count as
    // missing.
    auto has = [&](float v) {
        return std::find(export_progress.begin(), export_progress.end(), v) != export_progress.end();
    };
    // The strategy entry, the name lists, the books made, the inks copied, the books written,
    // the source and destination processes, the device link and the end.
    for (float v : {10.f, 15.f, 20.f, 30.f, 50.f, 70.f, 80.f, 90.f, 95.f, 100.f})
        EXPECT_TRUE(has(v)) << v;
    // One step per referenced ink between 30 and 50.
    const auto inks = t.GetReferencedInks(true);
    // 30 is left out because it ends the step before the copying, while 50 is counted because the
    // last ink reaches it. Values such as 40 and 50 count, 30 and 70 do not, and the total must
    // equal the number of referenced inks.
    const auto copied =
        std::count_if(export_progress.begin(), export_progress.end(), [](float v) { return v > 30.f && v <= 50.f; });
    EXPECT_EQ(size_t(copied), inks.size());
}

TEST_F(StrategyArchiveTest, ProcessesTheInstallationLacksAreBuiltAndStored)
{
    TProcFac *fac = lib()->GetProcFac();
    // Saving a known process under a new name is how the test gets one that the receiving tree
    // lacks. The process is taken from the factory and has to be given back to it, which is done
    // as soon as the copy is stored.
    TProc *inks = fac->GetProc("TCS Inks");
    ASSERT_NE(inks, nullptr);
    ASSERT_EQ(inks->SaveAs("Carried Inks", 0, nullptr, nullptr), 0);
    fac->ReleaseProc(inks);
    ColTransfProof t(lib(), "drvxu", "Carried Inks", "Carried Inks", 1, 0, 3);
    t.SetName("Carrier");
    ASSERT_EQ(t.Export(arc("procs.arc").c_str(), true, 0, nullptr), 0) << t.message;

    qxtest::CmsTree fresh(qxtest::CmsTree::Options{"procs_cms_v010"});
    TProcFac *other = fresh.lib()->GetProcFac();
    // This checks the starting point: if the receiving tree already had the process, the checks
    // after the import would prove nothing.
    ASSERT_EQ(other->FindProc("Carried Inks"), nullptr);
    ColTransfProof imported(fresh.lib(), nullptr);
    ASSERT_EQ(imported.Import(arc("procs.arc").c_str(), 0, nullptr), 0) << imported.message;
    TProc *carried = other->GetProc("Carried Inks");
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->GetNrOfInks(), 3);
    other->ReleaseProc(carried);
    std::vector<std::string> books, names;
    // The count is asked for a second time through the imported strategy, which shows that it
    // resolves its destination process by name in the new installation.
    EXPECT_EQ(imported.GetNamesOfDstProcInks(&books, &names), 3);
}

TEST_F(StrategyArchiveTest, AnICCDeviceProcessTravelsWithItsProfileAndConverts)
{
    // A press of Ghostscript's CMYK profile under a file name the other installation lacks.
    TProcFac *fac = lib()->GetProcFac();
    // The test depends on this profile being installed on the machine that runs it. The second
    // argument is the name the process gets here, and the strategy below uses that name for both
    // its source and its destination.
    TProc *press = fac->ImportICCProfile("/usr/share/color/icc/ghostscript/default_cmyk.icc", "carried_press.icc");
    ASSERT_NE(press, nullptr);
    ColTransfProof t(lib(), "drvxu", "carried_press.icc", "carried_press.icc", 1, 0, 3);
    t.SetName("Carrier");
    ASSERT_EQ(t.Export(arc("icc.arc").c_str(), true, 0, nullptr), 0) << t.message;

    qxtest::CmsTree fresh(qxtest::CmsTree::Options{"icc_cms_v010"});
    TProcFac *other = fresh.lib()->GetProcFac();
    ASSERT_EQ(other->FindProc("carried_press.icc"), nullptr);
    ColTransfProof imported(fresh.lib(), nullptr);
    ASSERT_EQ(imported.Import(arc("icc.arc").c_str(), 0, nullptr), 0) << imported.message;
    TProc *carried = other->GetProc("carried_press.icc");
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->IsICCDevice(), 1);
    // The process must have been stored in the receiving installation and not merely held in
    // memory for the import; the next check looks for its file on disk.
    EXPECT_EQ(carried->IsPermanent(), 1);
    EXPECT_EQ(slurp(fresh / "w/icc/carried_press.icc"), slurp("/usr/share/color/icc/ghostscript/default_cmyk.icc"));
    // The four colours are full coverage of all inks, two mixtures and no ink at all, so both ends
    // of the range are covered as well as its inside.
    const double cases[][4] = {{1, 1, 1, 1}, {0.1, 0.5, 0.9, 1}, {0.6, 0.3, 0.2, 0.4}, {0, 0, 0, 0}};
    for (const auto &c : cases) {
        double a[3], b[3];
        // The original press gives the reference values and the imported one must repeat them. The
        // tolerance of 1e-9 leaves room only for rounding, as both work from the same profile
        // bytes. Both processes must stay unreleased until this loop is done.
        ASSERT_EQ(press->DevToLab(c, a, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        ASSERT_EQ(carried->DevToLab(c, b, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a[k], b[k], 1e-9);
    }
    other->ReleaseProc(carried);
    fac->ReleaseProc(press);
    // The imported strategy converts through the installed press.
    ASSERT_EQ(fresh.lib()->GetColTransfFac()->SaveColTransf(&imported, "Carried", 0), 0) << imported.message;
    // The strategy is fetched again through the factory under its saved name, so the ink count
    // comes from what was stored and not from the object that did the import.
    ColTransf *saved = fresh.lib()->GetColTransfFac()->GetColTransf("Carried", false);
    ASSERT_NE(saved, nullptr);
    std::vector<std::string> books, names;
    EXPECT_EQ(saved->GetNamesOfDstProcInks(&books, &names), 4);
    fresh.lib()->GetColTransfFac()->ReleaseColTransf(saved);
}

TEST_F(StrategyArchiveTest, TheDeviceLinkRefinementTravelsWithTheStrategy)
{
    TDevLinkRefinementFactory *refinements = lib()->GetDevLinkRefinementFactory();
    // Four values for each region, all set to 5. The content is not compared later; the test only
    // needs a refinement that can be saved, found and loaded.
    std::vector<int32_t> matrix(4 * TDevLinkRefinement::kRegions, 5);
    std::unique_ptr<TDevLinkRefinement> r(refinements->New(0, matrix.data()));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(refinements->Save(*r, "more cyan"), 0);
    ColTransf *t = lib()->GetColTransfFac()->GetColTransf("CMYK to CMYK", false);
    ASSERT_NE(t, nullptr);
    // The name is set only on the object in memory and the strategy is not saved. The export has
    // to take the refinement from the object as it stands.
    t->devLinkRefinementFile = "more cyan";
    ASSERT_EQ(t->Export(arc("refined.arc").c_str(), true, 0, nullptr), 0) << t->message;
    lib()->GetColTransfFac()->ReleaseColTransf(t);
    auto info = ColTransf::AnalyseArchive(lib(), arc("refined.arc").c_str(), 1);
    ASSERT_TRUE(info);
    // The analysis reports the file name with its extension but without folders. The path is cut
    // after its last slash, so that "/a/b/x.ext" would become "x.ext".
    const std::string stored = refinements->FilePath("more cyan", r->GetFileExtension());
    EXPECT_EQ(info->devLinkRefinement, stored.substr(stored.find_last_of('/') + 1));
    EXPECT_EQ(info->devLinkRefinementFound, 1);

    qxtest::CmsTree fresh(qxtest::CmsTree::Options{"refined_cms_v010"});
    // Load returns an object the caller owns, and the temporary pointer frees it. The same call
    // must fail before the import and succeed after it, which is the whole proof that the
    // refinement travelled.
    ASSERT_EQ(std::unique_ptr<TDevLinkRefinement>(fresh.lib()->GetDevLinkRefinementFactory()->Load("more cyan")),
              nullptr);
    ColTransfProof imported(fresh.lib(), nullptr);
    ASSERT_EQ(imported.Import(arc("refined.arc").c_str(), 0, nullptr), 0) << imported.message;
    EXPECT_NE(std::unique_ptr<TDevLinkRefinement>(fresh.lib()->GetDevLinkRefinementFactory()->Load("more cyan")),
              nullptr);
}

TEST_F(StrategyArchiveTest, TheStoredDeviceLinkTravelsWithTheStrategy)
{
    TProcLinkFac *links = lib()->GetProcLinkFac();
    // A copy under a new name is exported, because the receiving tree must not have the link
    // beforehand. The check before the import confirms that.
    ASSERT_EQ(links->CopyLink("links", "Offset to Offset", "Carried Link", "links"), 0);
    ColTransfProof t(lib(), nullptr);
    t.SetName("Linked");
    ASSERT_EQ(t.SetCMYKProcLink(0, "links", "Carried Link"), 0) << t.message;
    ASSERT_EQ(t.Export(arc("linked.arc").c_str(), true, 0, nullptr), 0) << t.message;
    auto info = ColTransf::AnalyseArchive(lib(), arc("linked.arc").c_str(), 1);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->deviceLinks.size(), 1u);
    EXPECT_EQ(info->deviceLinks[0].link, "Carried Link");

    qxtest::CmsTree fresh(qxtest::CmsTree::Options{"linked_cms_v010"});
    TProcLinkFac *other = fresh.lib()->GetProcLinkFac();
    {
        // Opening the absent link is meant to fail. The capture lives only in this block, so it
        // does not reach over the import that follows.
        qxtest::ErrorCapture quiet;
        ASSERT_EQ(other->OpenStoredLink("links", "Carried Link"), nullptr);
    }
    ColTransfProof imported(fresh.lib(), nullptr);
    ASSERT_EQ(imported.Import(arc("linked.arc").c_str(), 0, nullptr), 0) << imported.message;
    TProcLink *carried = other->OpenStoredLink("links", "Carried Link");
    ASSERT_NE(carried, nullptr);
    // Opening the link shows that it is known; loading its table shows that the table data arrived
    // as well.
    EXPECT_EQ(carried->LoadStoredTable(), 0);
    other->Release(carried);
    EXPECT_EQ(imported.cmykLinkName, "Carried Link");
    // Importing again finds the link in place and leaves it: a mark added to its table file stays.
    std::string table;
    // The table file is found by the start of its name and its extension, so the test does not
    // depend on how the space in "Carried Link" is written on disk or on which of the two formats
    // was stored.
    for (const auto &e : std::filesystem::directory_iterator(fresh.root + "/w/links")) {
        const std::string n = e.path().filename().string();
        if (n.rfind("Carried", 0) == 0 && (e.path().extension() == ".pl" || e.path().extension() == ".mcdl"))
            table = e.path().string();
    }
    ASSERT_FALSE(table.empty());
    // The expected content is worked out before the file is touched: the present bytes plus the
    // mark. Had the second import written the table again, the mark would be gone and the final
    // comparison would fail.
    const std::string before = slurp(table) + "mark";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the import looks at it.
    std::ofstream(table, std::ios::binary | std::ios::app) << "mark";
    ColTransfProof again(fresh.lib(), nullptr);
    EXPECT_EQ(again.Import(arc("linked.arc").c_str(), 0, nullptr), 0) << again.message;
    EXPECT_EQ(slurp(table), before);
}

TEST_F(StrategyArchiveTest, AnalysisFindsOnlyWhatTheInstallationReallyHolds)
{
    // A link the factory lists whose table file is gone is no stored link.
    TProcLinkFac *links = lib()->GetProcLinkFac();
    ASSERT_EQ(links->CopyLink("links", "Offset to Offset", "Gone Link", "links"), 0);
    for (const auto &e : std::filesystem::directory_iterator(tree.root + "/w/links"))
        if (e.path().filename().string().rfind("Gone", 0) == 0)
            std::filesystem::remove(e.path());
    // A curve file that does not read as a dot-gain curve is not found.
    char curve[1024];
    lib()->GetCurveFilePath(curve, int32_t(sizeof curve), "Broken", "dgc");
    // The folder for curves may not exist yet in this tree, and an output stream does not create
    // folders, so it is made first.
    std::filesystem::create_directories(std::filesystem::path(curve).parent_path());
    std::ofstream(curve, std::ios::binary) << "not a curve";
    const std::string marker = "@ENDCOLORSTRATEGYFIELD";
    // The counts come first and the name lists after them, each closed by the marker. Inks are
    // listed as book and name, links as folder and name, curves as a single name. The book is
    // written as "tcs" in small letters, so the "TCS" expected below can only come from the
    // database.
    RawArchive("Color Strategy Archive ver1.0: _tmp_")
        .Entry("_tmp_.ctr", "[Maximum Coverage]\nvalue for Maximum Coverage=99\n")
        .String("nrOfReferencedInks")
        .String("1")
        .String(marker)
        .String("nrOfReferencedDeviceLinkProfiles")
        .String("1")
        .String(marker)
        .String("nrOfReferencedCurves")
        .String("1")
        .String(marker)
        .String("referencedInkNames")
        .String("tcs")
        .String("TCS01")
        .String(marker)
        .String("referencedDeviceLinkProfileNames")
        .String("links")
        .String("Gone Link")
        .String(marker)
        .String("referencedCurveNames")
        .String("Broken")
        .String(marker)
        .Write(arc("analysed.arc"));
    auto info = ColTransf::AnalyseArchive(lib(), arc("analysed.arc").c_str(), 1);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->deviceLinks.size(), 1u);
    EXPECT_EQ(info->deviceLinks[0].found, 0);
    ASSERT_EQ(info->curves.size(), 1u);
    EXPECT_EQ(info->curves[0].found, 0);
    // The book is named as the receiving database stores it.
    ASSERT_EQ(info->inkBooks.size(), 1u);
    EXPECT_EQ(info->inkBooks[0].name, "TCS");
    EXPECT_EQ(info->inkBooks[0].found, 1);
    ASSERT_EQ(info->inks.size(), 1u);
    EXPECT_EQ(info->inks[0].book, "TCS");
    EXPECT_EQ(info->inks[0].status, 1);
}

TEST_F(StrategyArchiveTest, ImportReplacesACurveFileThatDoesNotReadAndKeepsOneThatDoes)
{
    // The archive's curve, a real dot-gain curve file.
    std::vector<unsigned char> steps(DGCIF_STEPS);
    // The steps rise by 1.2 and are held at 200, with the fraction cut off: step 100 gives 120,
    // step 166 gives 199, and step 167 would be 200.4 and becomes 200. The limit also keeps the
    // value within an unsigned char.
    for (int i = 0; i < DGCIF_STEPS; ++i)
        steps[size_t(i)] = static_cast<unsigned char>(std::min(200.0, i * 1.2));
    dgcif_record *r = dgcif_new(150, 45, steps.data(), 0, 200);
    ASSERT_NE(r, nullptr);
    // The curve is written to a file only to obtain its bytes. The file is removed again, and from
    // here on the curve exists just in the string.
    const std::string source = arc("archived.dgc");
    ASSERT_EQ(dgcif_write(r, source.c_str()), 0);
    dgcif_free(r);
    const std::string curve_bytes = slurp(source);
    std::filesystem::remove(source);
    // The receiving installation has a file "Broken" that is no curve and a readable "Good".
    std::filesystem::create_directories(lib()->CurveRoot());
    char broken[1024], good[1024];
    lib()->GetCurveFilePath(broken, int32_t(sizeof broken), "Broken", "dgc");
    lib()->GetCurveFilePath(good, int32_t(sizeof good), "Good", "dgc");
    std::ofstream(broken, std::ios::binary) << "not a curve";
    // "Good" starts with a readable curve, while the archive brings "other bytes" under the same
    // name. Overwriting it would therefore be visible at once.
    std::ofstream(good, std::ios::binary) << curve_bytes;
    const std::string good_before = slurp(good);
    const std::string marker = "@ENDCOLORSTRATEGYFIELD";
    // A curve field is the word "curve", the file name, the entry with the same name and the
    // marker. Two such fields follow each other, so the import must also carry on correctly after
    // a curve it does not store.
    RawArchive("Color Strategy Archive ver1.0: _tmp_")
        .Entry("_tmp_.ctr", "[Maximum Coverage]\nvalue for Maximum Coverage=99\n")
        .String("curve")
        .String("Broken.dgc")
        .Entry("Broken.dgc", curve_bytes)
        .String(marker)
        .String("curve")
        .String("Good.dgc")
        .Entry("Good.dgc", "other bytes")
        .String(marker)
        .Write(arc("curves.arc"));
    ColTransfProof t(lib(), nullptr);
    ASSERT_EQ(t.Import(arc("curves.arc").c_str(), 0, nullptr), 0) << t.message;
    EXPECT_EQ(slurp(broken), curve_bytes);
    EXPECT_EQ(slurp(good), good_before);
    EXPECT_TRUE(t.CurveFileReadable("Broken"));
}

TEST_F(StrategyArchiveTest, ADamagedProcessDescriptionStopsTheImport)
{
    const std::string body = "[Maximum Coverage]\nvalue for Maximum Coverage=99\n";
    // The field announces 999999 bytes, but only "short" and its zero byte follow. The length has
    // to be checked against what is really there.
    RawArchive("Color Strategy Archive ver1.0: _tmp_")
        .Entry("_tmp_.ctr", body)
        .String("profile")
        .String("Lost")
        .String("999999")
        .String("short")
        .Write(arc("short.arc"));
    // Here the length is not a plain number. It has to be refused as a whole, not read as -4 with
    // the "x" ignored.
    RawArchive("Color Strategy Archive ver1.0: _tmp_")
        .Entry("_tmp_.ctr", body)
        .String("profile")
        .String("Lost")
        .String("-4x")
        .String("@ENDCOLORSTRATEGYFIELD")
        .Write(arc("badlength.arc"));
    for (const char *n : {"short.arc", "badlength.arc"}) {
        ColTransfProof t(lib(), nullptr);
        EXPECT_EQ(t.Import(arc(n).c_str(), 0, nullptr), -1) << n;
        EXPECT_EQ(t.message, "Process description in the archive is damaged") << n;
        // The strategy entry stands before the damaged field and is itself readable, so this
        // checks that it does not stay behind in the strategy folder when a later part fails.
        EXPECT_FALSE(std::filesystem::exists(tree.root + "/w/coltrfrm/_tmp_.ctr")) << n;
    }
}

TEST_F(StrategyArchiveTest, UnsafeEntryNamesAreRefusedAndNothingIsWritten)
{
    const std::string body = "[Maximum Coverage]\nvalue for Maximum Coverage=99\n";
    const std::string escape_target = tree.root + "/evil.ctr";
    // The list covers the empty name, an absolute path, a step to the parent folder at the start
    // and further inside, a drive letter, and network paths with both kinds of slash.
    const char *const names[] = {"",
                                 "/tmp/evil.ctr",
                                 "../evil.ctr",
                                 "a/../../evil.ctr",
                                 "C:evil.ctr",
                                 "\\\\host\\share\\evil.ctr",
                                 "//host/evil.ctr"};
    for (const char *n : names) {
        RawArchive("Color Strategy Archive ver1.0: _tmp_").Entry(n, body).Entry("@END", "").Write(arc("bad.arc"));
        ColTransfProof t(lib(), nullptr);
        EXPECT_EQ(t.Import(arc("bad.arc").c_str(), 0, nullptr), -1) << n;
        // The message is put together from the packer's own text for error 3, so the test does not
        // break when that wording changes.
        EXPECT_EQ(t.message, std::string("FilePacker error 3: ") + FilePacker_ErrorText(3)) << n;
        // The body would set the coverage to 99. A value of 0 shows that the refusal came before
        // the strategy text was used.
        EXPECT_EQ(t.maximumCoverage, 0);
        EXPECT_FALSE(std::filesystem::exists(escape_target));
        EXPECT_EQ(ColTransf::AnalyseArchive(lib(), arc("bad.arc").c_str(), 1), nullptr);
    }
    // A curve entry trying to leave the curve folder stops the import the same way.
    RawArchive("Color Strategy Archive ver1.0: _tmp_")
        .Entry("_tmp_.ctr", body)
        .String("curve")
        .String("../../evil.dgc")
        .Entry("../../evil.dgc", "curve")
        .String("@ENDCOLORSTRATEGYFIELD")
        .Write(arc("curve.arc"));
    ColTransfProof t(lib(), nullptr);
    EXPECT_EQ(t.Import(arc("curve.arc").c_str(), 0, nullptr), -1);
    EXPECT_EQ(t.message, std::string("FilePacker error 3: ") + FilePacker_ErrorText(3));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(lib()->CurveRoot()).parent_path() / "evil.dgc"));
}

TEST_F(StrategyArchiveTest, DamagedAndForeignArchives)
{
    // The export is taken without references, which keeps the archive down to the strategy and its
    // version. Only its bytes are needed later, so the strategy is released straight away.
    ColTransf *t = lib()->GetColTransfFac()->GetColTransf("CMYK to CMYK", false);
    ASSERT_EQ(t->Export(arc("good.arc").c_str(), false, 0, nullptr), 0);
    lib()->GetColTransfFac()->ReleaseColTransf(t);
    const std::string good = slurp(arc("good.arc"));
    {
        std::ofstream out(arc("cut.arc"), std::ios::binary);
        // In the layout RawArchive writes, the header with this description takes 52 bytes, so 60
        // bytes end after "_tmp_.ct", in the middle of the first entry name. The inner block
        // closes the file before the import opens it.
        out << good.substr(0, 60);
    }
    ColTransfProof cut(lib(), nullptr);
    EXPECT_EQ(cut.Import(arc("cut.arc").c_str(), 0, nullptr), -1);
    // Only the start of the message is compared, so the test does not fix which packer error a cut
    // archive gives.
    EXPECT_EQ(cut.message.rfind("FilePacker error", 0), 0u) << cut.message;
    {
        std::ofstream out(arc("text.arc"), std::ios::binary);
        out << "no archive at all";
    }
    ColTransfProof text(lib(), nullptr);
    EXPECT_EQ(text.Import(arc("text.arc").c_str(), 0, nullptr), -1);
    EXPECT_EQ(text.message, "The file is not a valid archive, or the archive is not a Color Strategy.");

    RawArchive("Color Strategy Archive ver1.0: _tmp_")
        .Entry("_tmp_.ctr", "[Color Strategy]\n")
        .String("cmsversion")
        .String("14002")
        .String("@ENDCOLORSTRATEGYFIELD")
        .Write(arc("future.arc"));
    auto info = ColTransf::AnalyseArchive(lib(), arc("future.arc").c_str(), 1);
    ASSERT_TRUE(info);
    // The analysis still returns its result for a version that is too new and just sets the flag,
    // so a caller has to look at it. An import of such an archive is refused, as
    // RefusedImportsLeaveTheTreeAsItWas checks.
    EXPECT_TRUE(info->versionTooNew);
}

} // namespace

namespace {

// Every file below a folder with its content, to tell that an import changed nothing.
std::map<std::string, std::string> snapshot(const std::string &root)
{
    // The map uses the full path as its key, so two snapshots are equal only if the same files
    // exist with the same bytes. Empty folders and file times are not recorded, and a change in
    // them goes unnoticed.
    std::map<std::string, std::string> files;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[e.path().string()] = slurp(e.path().string());
    return files;
}

TEST_F(StrategyArchiveTest, RefusedImportsLeaveTheTreeAsItWas)
{
    ColTransf *t = lib()->GetColTransfFac()->GetColTransf("Spot inks to CMYK", false);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->Export(arc("good.arc").c_str(), true, 0, nullptr), 0);
    lib()->GetColTransfFac()->ReleaseColTransf(t);
    const std::string good = slurp(arc("good.arc"));
    // The size must be large enough for the cuts at a quarter and at half to fall at different
    // places in the archive.
    ASSERT_GT(good.size(), 200u);
    // Cut short at several places, one byte of an entry damaged, and a newer required version.
    std::vector<std::string> bad;
    // For an archive of 1000 bytes the cuts leave 250, 500 and 997 bytes; the last one loses
    // nothing but the tail.
    for (size_t cut : {good.size() / 4, good.size() / 2, good.size() - 3})
        bad.push_back(good.substr(0, cut));
    std::string flipped = good;
    // Exclusive-or with a value other than zero always changes the byte, so this case can never be
    // the good archive by chance.
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x5a);
    bad.push_back(flipped);
    const std::string w = tree.root + "/w";
    for (size_t i = 0; i < bad.size(); ++i) {
        {
            std::ofstream out(arc("bad.arc"), std::ios::binary);
            out << bad[i];
        }
        // The snapshot is taken for each case, directly before the import, so a difference can be
        // put down to that one archive.
        const auto before = snapshot(w);
        ColTransfProof into(lib(), nullptr);
        qxtest::ErrorCapture errors;
        if (into.Import(arc("bad.arc").c_str(), 0, nullptr) == 0)
            continue; // a flipped byte inside a text value may still be a readable archive
        EXPECT_FALSE(into.message.empty()) << i;
        EXPECT_EQ(snapshot(w), before) << "case " << i;
    }
    // An ink book the ink database refuses stops the import before the strategy is written.
    RawArchive("Color Strategy Archive ver1.0: _tmp_")
        .Entry("_tmp_.ctr", slurp(tree.root + "/w/coltrfrm/CMYK%20to%20CMYK.ctr"))
        .String("nrOfInkBooks")
        .String("1 @ENDCOLORSTRATEGYFIELD")
        .String("inkBook")
        .String("_tmp_Evil")
        .Entry("notes.txt", "not a book")
        .String("@END")
        .Write(arc("book.arc"));
    {
        // The strategy in this archive is a copy of one the tree already stores, so its text gives
        // no reason to refuse it. What stops the import is the entry "notes.txt" inside the ink
        // book, and the message has to say so.
        const auto before = snapshot(w);
        ColTransfProof into(lib(), nullptr);
        qxtest::ErrorCapture errors;
        EXPECT_EQ(into.Import(arc("book.arc").c_str(), 0, nullptr), -1);
        EXPECT_NE(into.message.find("not part of an ink book"), std::string::npos) << into.message;
        EXPECT_EQ(snapshot(w), before);
    }
    // The version stands both in the strategy text and in the field after it. The next archive has
    // it in the strategy text alone, so the import must also refuse on that evidence.
    RawArchive("Color Strategy Archive ver1.0: _tmp_")
        .Entry("_tmp_.ctr", "[Color Strategy]\nQXCMS=14002\n[Convert Special Inks]\n")
        .String("cmsversion")
        .String("14002")
        .String("@ENDCOLORSTRATEGYFIELD")
        .Write(arc("future.arc"));
    // The same under the file name of a stored strategy: that strategy stays as it is.
    RawArchive("Color Strategy Archive ver1.0: _tmp_")
        .Entry("CMYK%20to%20CMYK.ctr", "[Color Strategy]\nQXCMS=14002\n[Convert Special Inks]\n")
        .String("@ENDCOLORSTRATEGYFIELD")
        .Write(arc("named.arc"));
    for (const char *file : {"future.arc", "named.arc"}) {
        const auto before = snapshot(w);
        ColTransfProof into(lib(), nullptr);
        qxtest::ErrorCapture errors;
        EXPECT_EQ(into.Import(arc(file).c_str(), 0, nullptr), -1) << file;
        // The message must name the required version, which shows that the import stopped for this
        // reason and not for some other damage.
        EXPECT_NE(into.message.find("it needs version 14002"), std::string::npos) << into.message;
        EXPECT_EQ(snapshot(w), before) << file;
    }
}

} // namespace
