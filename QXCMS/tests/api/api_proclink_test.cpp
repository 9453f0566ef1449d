// Process links through the colour-management interface on a scratch copy of the colour
// database: creation and its checks, references, intents and black mappings, scaled
// conversion, and the colour-cleaning selection.
#include "qxcms_test_util.h"
#include "tcms_proc.h"
#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "tcms_proclink.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"
#include "tproclinkpar.h"
#include "tproclinkregandbuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using L = TCMSLibrary;

// Fixture for tests that make their links from two loaded processes. GetProc hands out a reference
// for each, which TearDown gives back, so a test releases only what it obtained itself: its links,
// and processes asked from a link. GoogleTest builds a new fixture object for each test, so each
// one starts from its own tree.
struct LinkApi : ::testing::Test {
    qxtest::CmsTree tree;
    // Both start as null because TearDown also runs after a fatal failure in SetUp. If the library
    // did not open, TCMS_ProcRelease then receives null and not an uninitialised pointer.
    TProc *lab = nullptr, *cmyk = nullptr;
    void SetUp() override
    {
        // This has to come before tree.fac() is used. A failed ASSERT in SetUp returns at once,
        // and GoogleTest then skips the test body.
        ASSERT_NE(tree.lib(), nullptr);
        lab = tree.fac()->GetProc("Lab D50");
        cmyk = tree.fac()->GetProc("Offset CMYK");
        ASSERT_NE(lab, nullptr);
        ASSERT_NE(cmyk, nullptr);
    }
    void TearDown() override
    {
        TCMS_ProcRelease(lab);
        TCMS_ProcRelease(cmyk);
    }
};

} // namespace

TEST_F(LinkApi, NewLinksMapTheIntentAndRefuseIllegalValues)
{
    TCMS_ProcLinkParams block;
    block.cmatch = 0; // the user code of relative colorimetric
    TProcLink *link = L::TCMS_ProcLinkNew(tree.facade, "sep2sep", lab, cmyk, &block);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(block.cmatch, 0); // the caller's block is not changed
    // The link reports its own intent code, not the user code that went in: user code 0 reads back
    // as 3, and user code 1, set further down, as 5. Code that compares intents must know which of
    // the two numberings it holds.
    EXPECT_EQ(TCMS_ProcLinkGetCMatch(link), 3);
    EXPECT_STREQ(TCMS_ProcLinkGetType(link), "sep2sep");
    EXPECT_STREQ(TCMS_ProcLinkGetSrcProcName(link), "Lab D50");
    EXPECT_STREQ(TCMS_ProcLinkGetDstProcName(link), "Offset CMYK");
    // The getter returns the same process object the fixture holds, with one more reference on it.
    // The release two lines below gives back only that reference; the fixture's own stays until
    // TearDown.
    TProc *dst = TCMS_ProcLinkGetDstProc(link);
    EXPECT_EQ(dst, cmyk);
    TCMS_ProcRelease(dst);
    EXPECT_EQ(TCMS_ProcLinkGetDstProc(nullptr), nullptr);

    // Intents: user code 1 is 5; -1 is refused; black mapping -1 is refused.
    qxtest::ErrorCapture cap;
    EXPECT_EQ(TCMS_ProcLinkSetCMatch(link, 1), 0);
    EXPECT_EQ(TCMS_ProcLinkGetCMatch(link), 5);
    EXPECT_EQ(TCMS_ProcLinkSetCMatch(link, -1), -1);
    EXPECT_TRUE(cap.saw("TCMS_ProcLinkSetCMatch : illegal rendering intent"));
    EXPECT_EQ(TCMS_ProcLinkSetKMap(link, -1), -1);
    EXPECT_TRUE(cap.saw("TCMS_ProcLinkSetKMap : illegal blackmapping parameter"));
    // Read again after both refusals: the rejected intent -1 and the rejected black mapping -1
    // leave the earlier value 5 in place.
    EXPECT_EQ(TCMS_ProcLinkGetCMatch(link), 5);

    TCMS_ProcLinkParams bad;
    // Both values are illegal at once so that the order of the checks shows. Only the intent
    // message may appear on the first try; once cmatch is the legal 3, the same block reaches the
    // black mapping check. The messages carry the name of the function, so those of the two
    // setters above cannot satisfy these expectations.
    bad.cmatch = -1;
    bad.kmap = -1;
    EXPECT_EQ(L::TCMS_ProcLinkNew(tree.facade, "sep2sep", lab, cmyk, &bad), nullptr);
    EXPECT_TRUE(cap.saw("TCMS_ProcLinkNew : illegal rendering intent"));
    EXPECT_FALSE(cap.saw("TCMS_ProcLinkNew : illegal blackmapping parameter")); // the intent stops first
    bad.cmatch = 3;
    EXPECT_EQ(L::TCMS_ProcLinkNew(tree.facade, "sep2sep", lab, cmyk, &bad), nullptr);
    EXPECT_TRUE(cap.saw("TCMS_ProcLinkNew : illegal blackmapping parameter"));
    EXPECT_EQ(L::TCMS_ProcLinkNew(nullptr, "sep2sep", lab, cmyk, &block), nullptr);

    // A retained link needs one more release.
    EXPECT_EQ(TCMS_ProcLinkRetain(link), link);
    // Creation gives one reference and the retain a second. Both releases answer 0, so the result
    // does not tell whether the link still exists; a caller has to count its own references. After
    // the second release the link is not touched again.
    EXPECT_EQ(TCMS_ProcLinkRelease(link), 0);
    EXPECT_EQ(TCMS_ProcLinkRelease(link), 0);
    EXPECT_EQ(TCMS_ProcLinkRelease(nullptr), 0);
}

TEST_F(LinkApi, ScaledConversionUsesTheLinksRanges)
{
    TCMS_ProcLinkParams block; // ranges: source 0 at full scale, 255 at zero; the same out
    TProcLink *link = L::TCMS_ProcLinkNew(tree.facade, "sep2sep", lab, cmyk, &block);
    ASSERT_NE(link, nullptr);
    // Lab at full scale is L 110, a and b 128; at zero L 0 and a, b -127. So 127.5, 118, 138
    // stand for L 55, a 10, b -10.
    const double in[3] = {127.5, 118, 138};
    double out[4] = {};
    ASSERT_EQ(TCMS_ProcLinkConvertScaled(link, in, 3, out, 4, 1), 0);
    // The same colour in real units, worked out by hand from the inverted range. L: (255 - 127.5)
    // / 255 * 110 = 55. For a: (255 - 118) / 255 * 255 - 127 = 10. For b: (255 - 138) / 255 * 255
    // - 127 = -10.
    double lab_values[3] = {55, 10, -10}, device[4] = {};
    // ConvertColour takes Lab values and returns fractions without any range scaling, which makes
    // it the reference for the scaled call. A fraction of 0.25, for example, must appear in the
    // scaled output as 255 * (1 - 0.25) = 191.25.
    ASSERT_EQ(link->ConvertColour(lab_values, device, nullptr, 0, 0), 0);
    // Device fractions go back into the destination range: 255 at zero, 0 at full scale.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[i], 255 * (1 - device[i]), 1e-6) << i;
    TCMS_ProcLinkRelease(link);
}

TEST_F(LinkApi, StoredLinksThatDoNotExist)
{
    // Opening a link that is not stored gives null and does not create one. A missing library
    // gives the same answer, so the caller cannot tell the two cases apart by the result.
    EXPECT_EQ(L::TCMS_ProcLinkOpen(tree.facade, "sep2sep", "none", 0, 255, 0, 255), nullptr);
    EXPECT_EQ(L::TCMS_ProcLinkOpen(nullptr, "sep2sep", "none", 0, 255, 0, 255), nullptr);
    EXPECT_EQ(L::TCMS_ProcLinkUsesGCRPar(tree.facade, "soft"), 0);
}

TEST(CleanSets, OrderedWithoutRepeats)
{
    // The set belongs to the caller and ends with TCMS_CleanSetDelete.
    TCleanColorSets *set = TCMS_CleanSetNew();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(TCMS_CleanSetAddPrimary(set, 2), 0);
    EXPECT_EQ(TCMS_CleanSetAddPrimary(set, 0), 0);
    // Adding 2 a second time still answers 0, so success does not mean that the set grew. After
    // adding 2, 0, 2 the count is 2, and the indices follow the values and not the order of
    // adding: index 0 holds 0, index 1 holds 2.
    EXPECT_EQ(TCMS_CleanSetAddPrimary(set, 2), 0);
    EXPECT_EQ(TCMS_CleanSetGetNrOfPrimaries(set), 2);
    int32_t v = -1, w = -1;
    EXPECT_EQ(TCMS_CleanSetGetPrimary(set, 0, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(TCMS_CleanSetGetPrimary(set, 1, &v), 0);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(TCMS_CleanSetGetPrimary(set, 2, &v), -1);
    // The failed read past the end writes 0 over the 2 that v held. Since 0 is also a valid
    // primary, as index 0 shows, a caller must test the result and not the value.
    EXPECT_EQ(v, 0);
    // (2, 5) and (5, 2) are two pairs.
    TCMS_CleanSetAddSecondary(set, 5, 2);
    TCMS_CleanSetAddSecondary(set, 2, 5);
    TCMS_CleanSetAddSecondary(set, 2, 5);
    // Three adds leave two pairs, because only the exact repeat of (2, 5) is dropped. The pair (2,
    // 5) then comes out at index 0 although (5, 2) was added first, so pairs are sorted as well.
    EXPECT_EQ(TCMS_CleanSetGetNrOfSecondaries(set), 2);
    EXPECT_EQ(TCMS_CleanSetGetSecondary(set, 0, &v, &w), 0);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(TCMS_CleanSetGetSecondary(set, -1, &v, &w), -1);
    TCMS_CleanSetDelete(set);
    // With a null set the count is 0, reading and adding fail with -1, the outputs of the failed
    // read are 0, and deleting does nothing.
    EXPECT_EQ(TCMS_CleanSetGetNrOfPrimaries(nullptr), 0);
    EXPECT_EQ(TCMS_CleanSetGetSecondary(nullptr, 0, &v, &w), -1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(TCMS_CleanSetAddPrimary(nullptr, 1), -1);
    TCMS_CleanSetDelete(nullptr);
}

namespace {

// The format of a link list on disk: the link name in brackets, then one key per line, with spaces
// written as %20. The two links run in opposite directions between the same processes, so a source
// filter picks exactly one of them while each process counts two users. Neither entry names an
// intent; the tests expect 3 for both.
const char kStoredLinks[] = "[first%20link]\nsrc_process=Lab%20D50\ndst_process=Offset%20CMYK\n\n"
                            "[second]\nsrc_process=Offset%20CMYK\ndst_process=Lab%20D50\n";

// Stored links of a test kind: the list of the product "sep2sep" read through a registration
// that builds links without tables.
class StoredLink : public TProcLink {
public:
    using TProcLink::TProcLink;
    // Reports success without making a table, so that a listed link can be loaded although no
    // table file stands behind it.
    int32_t Build(int32_t, void *, void *) override { return 0; }
    // Links of this class are built from entries of a list, so they count as permanent from the
    // start and not only after a call that stores them.
    int32_t IsPermanent() override { return 1; }
    int32_t GetPreviousPermanent() override { return removed_; }
    // Keeps the mark in the object alone; the list on disk is not touched. The dump test sets it
    // to make a loaded link look removed.
    int32_t SetPreviousPermanent(int32_t flag) override
    {
        removed_ = flag;
        return 0;
    }

private:
    int32_t removed_ = 0;
};

class StoredLinkRegistration : public TProcLinkRegAndBuildTCMS {
public:
    using TProcLinkRegAndBuildTCMS::TProcLinkRegAndBuildTCMS;
    // The hook through which the registration chooses the class of its links. Entries found by the
    // scan become StoredLink objects here, while reading the list is left to the base class.
    TProcLink *BuildLink(const TProcLinkPar &parameters, const TProcLinkGCRPar *preset) override
    {
        return new StoredLink(parameters, preset);
    }
};

// Fixture for tests that look up links by name or by process. It writes a list file first and
// opens the library afterwards, then has the link factory scan that list through a registration of
// its own.
struct StoredLinks : ::testing::Test {
    // The tree must not open the library by itself: the list has to be on disk before tree.open()
    // runs in SetUp.
    qxtest::CmsTree tree{{.open = false}};
    std::unique_ptr<StoredLinkRegistration> registration;
    void SetUp() override
    {
        std::filesystem::create_directories(tree.root + "/w/sep2sep");
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file, so the list is complete before the library opens.
        std::ofstream(tree.root + "/w/sep2sep/qxcms_proc_link.res") << kStoredLinks;
        tree.open();
        ASSERT_NE(tree.lib(), nullptr);
        // The registration needs the open library, hence its creation here and not as a plain
        // member. It is kept in the fixture because the factory is given only a raw pointer to it.
        registration = std::make_unique<StoredLinkRegistration>(tree.lib(), "qxcms_proc_link.res",
                                                                (tree.root + "/w/sep2sep/").c_str(), "sep2sep", 0);
        tree.lib()->GetProcLinkFac()->ScanRegistration(registration.get());
    }
    void TearDown() override
    {
        // Reset runs while the registration still exists. Members are destroyed in reverse order,
        // so the registration goes before the tree, and the factory should hold nothing built
        // through it by then. The test for null covers a SetUp that stopped because the library
        // did not open.
        if (tree.lib())
            tree.lib()->GetProcLinkFac()->Reset();
    }
};

} // namespace

TEST_F(StoredLinks, SearchesByFiltersAndType)
{
    const auto &h = tree.facade;
    // This variable is the position of the search and belongs to the caller. Zero starts at the
    // beginning and the call sets it to 1 for the following steps. It has to be put back to 0
    // before each new search, as is done below; otherwise the call would carry on with the old
    // one.
    int32_t first = 0;
    TProcLink *link = nullptr;
    std::vector<std::string> names;
    // Intent 0 is the user code of 3, the intent of both links.
    while (const char *n = L::TCMS_ProcLinkFindNext(h, "sep2sep", "", "", -1, 0, 0, nullptr, &first, &link)) {
        ASSERT_NE(link, nullptr);
        names.emplace_back(n);
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(names, (std::vector<std::string>{"first link", "second"}));
    first = 0;
    // An empty process name or an intent of -1 does not restrict the search. Here only the source
    // is given, and only the second link starts from Offset CMYK.
    EXPECT_STREQ(L::TCMS_ProcLinkFindNext(h, "sep2sep", "Offset CMYK", "", -1, -1, 0, nullptr, &first, &link),
                 "second");
    first = 0;
    // User code 1 stands for intent 5. Both stored links have 3, so the search ends at once with
    // null.
    EXPECT_EQ(L::TCMS_ProcLinkFindNext(h, "sep2sep", "", "", -1, 1, 0, nullptr, &first, &link), nullptr);

    const char *source = nullptr, *destination = nullptr;
    // This search takes no position from the caller: the last argument 1 starts it and 0 continues
    // it. The calls therefore depend on each other, and a new start in between would lose the
    // place.
    EXPECT_STREQ(L::TCMS_ProcLinkFindByType(h, "sep2sep", &source, &destination, 1), "first link");
    EXPECT_STREQ(source, "Lab D50");
    EXPECT_STREQ(destination, "Offset CMYK");
    EXPECT_STREQ(L::TCMS_ProcLinkFindByType(h, "sep2sep", &source, &destination, 0), "second");
    EXPECT_EQ(L::TCMS_ProcLinkFindByType(h, "sep2sep", &source, &destination, 0), nullptr);
    EXPECT_STREQ(source, "Offset CMYK"); // unchanged at the end

    std::vector<std::string> links, products;
    EXPECT_EQ(L::TCMS_ProcLinkListForProc(h, "Lab D50", &links, &products), 0);
    // Lab D50 is the source of one link and the destination of the other; both uses count, which
    // gives two entries.
    EXPECT_EQ(links.size(), 2u);
    EXPECT_EQ(L::TCMS_ProcLinkListForProc(nullptr, "Lab D50", &links, &products), -1);
    // The failed call empties the list it was given, so the two names from the call before do not
    // linger.
    EXPECT_TRUE(links.empty());
}

TEST_F(StoredLinks, TheDumpListsEachTypeAndSkipsRemovedLinks)
{
    TProcLinkFac *fac = tree.lib()->GetProcLinkFac();
    TProcLink *second = fac->FindLink("sep2sep", "second");
    ASSERT_NE(second, nullptr);
    // The mark is set on the loaded object directly, which leaves the link findable by the factory
    // but hides it from the dump.
    second->SetPreviousPermanent(1); // removed from its list, still loaded
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(L::TCMS_ProcLinkFacDump(tree.facade), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string dashes(41, '-');
    // Calling rfind with start position 0 can only match at the very beginning, so this checks
    // what the output starts with, without searching the rest.
    EXPECT_EQ(out.rfind(dashes + "\nPROCESSLINK TYPE qx2400 :\n-------------------\n", 0), 0u) << out;
    // The header of the next type follows straight after the line of the first link. That leaves
    // no room for a line of the removed one within its own section.
    EXPECT_NE(out.find("PROCESSLINK TYPE sep2sep :\n-------------------\nfirst link\tsrc: Lab D50\tdst: Offset "
                       "CMYK\nPROCESSLINK TYPE ucr :\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("second\t"), std::string::npos) << out;
    // The total is the number of listed lines, after the last type.
    size_t listed = 0;
    // The tree may list links of other types too, so the expected total is counted from the output
    // itself. Each listed line holds one tab followed by "src: ", and that text serves as the
    // marker.
    for (size_t at = out.find("\tsrc: "); at != std::string::npos; at = out.find("\tsrc: ", at + 1))
        ++listed;
    EXPECT_NE(out.find("PROCESSLINK TYPE coltrfrmpl :\n-------------------\nTotal nr of process links in factory: " +
                       std::to_string(listed) + "\n" + dashes + "\n"),
              std::string::npos)
        << out;
    second->SetPreviousPermanent(0);
}

TEST_F(StoredLinks, QuestionsAndChangesByName)
{
    const auto &h = tree.facade;
    TProcLink *opened = L::TCMS_ProcLinkOpen(h, "sep2sep", "first link", 0, 255, 0, 255);
    ASSERT_NE(opened, nullptr);
    EXPECT_STREQ(TCMS_ProcLinkGetFileName(opened), "first link");
    TCMS_ProcLinkRelease(opened);

    EXPECT_EQ(L::TCMS_ProcLinkDBGetCMatch(h, "sep2sep", "first link"), 3);
    EXPECT_EQ(L::TCMS_ProcLinkDBSetCMatch(h, "sep2sep", "first link", 2), 0);
    EXPECT_EQ(L::TCMS_ProcLinkDBGetCMatch(h, "sep2sep", "first link"), 2);
    EXPECT_EQ(L::TCMS_ProcLinkDBSetUcpl(h, "sep2sep", "second", 1), 0);
    EXPECT_EQ(L::TCMS_ProcLinkDBGetUcpl(h, "sep2sep", "second"), 1);
    const char *source = nullptr, *destination = nullptr;
    ASSERT_EQ(L::TCMS_ProcLinkGetProcNames(h, "sep2sep", "second", &source, &destination), 0);
    EXPECT_STREQ(source, "Offset CMYK");
    EXPECT_STREQ(destination, "Lab D50");
    // Offset CMYK is the destination of the first link and the source of the second, hence 2.
    EXPECT_EQ(L::TCMS_ProcLinkDBCountForProc(h, "Offset CMYK"), 2);

    // A process a stored link uses is not removed, and says who uses it.
    EXPECT_EQ(L::TCMS_ProcDBRemove(h, "Lab D50"), -2);
    EXPECT_EQ(L::TCMS_ProcExists(h, "Lab D50"), 1);
    std::vector<std::string> links, products, strategies;
    EXPECT_EQ(L::TCMS_ProcDBGetUsers(h, "Lab D50", &links, &products, &strategies), 1);
    EXPECT_EQ(links.size(), 2u);
    // A loaded process asked for in another spelling is the same process, with the same users.
    EXPECT_EQ(L::TCMS_ProcDBGetUsers(h, "lab d50", &links, &products, &strategies), 1);
    EXPECT_EQ(links, (std::vector<std::string>{"first link", "second"}));
    // The lists run in parallel: the product at an index belongs to the link at the same index.
    // That is why the product name appears twice and is not merged.
    EXPECT_EQ(products, (std::vector<std::string>{"sep2sep", "sep2sep"}));
    EXPECT_TRUE(strategies.empty());
    // An unknown process has no users: the answer is false and the lists are emptied.
    EXPECT_FALSE(tree.fac()->GetUsers("No such process", &links, &products, &strategies));
    EXPECT_TRUE(links.empty());
    // A caller that wants only the yes or no may pass null for all three lists.
    EXPECT_TRUE(tree.fac()->GetUsers("Offset CMYK", nullptr, nullptr, nullptr));

    // The reuse restriction answers its previous value.
    EXPECT_EQ(L::TCMS_ProcLinkFacSetReuseFlag(h, 1), 0);
    // Setting 1 answered the initial 0, and setting 0 now answers that 1, which also restores the
    // starting state. A caller can keep the result and hand it back later.
    EXPECT_EQ(L::TCMS_ProcLinkFacSetReuseFlag(h, 0), 1);
    EXPECT_EQ(L::TCMS_ProcLinkFacSetReuseFlag(nullptr, 1), 0);
    EXPECT_EQ(L::TCMS_ProcLinkCreateProductLists(h, ""), -1);
    EXPECT_EQ(L::TCMS_ProcLinkCreateProductLists(h, "gray"), 0);
    // The call makes the folder of the product as well as its list; nothing in this fixture
    // created the gray folder beforehand.
    EXPECT_TRUE(std::filesystem::exists(tree.root + "/w/gray/qxcms_proc_link.res"));
}

TEST_F(StoredLinks, PresetsOfStoredLinks)
{
    const auto &h = tree.facade;
    EXPECT_EQ(L::TCMS_ProcLinkDBLoadGcr(h, "sep2sep", "first link", "Tree Medium"), 0);
    const char *name = nullptr;
    // The name comes back through a pointer that is only read here, never freed. The preset object
    // below is different: the caller owns it, hence the unique_ptr.
    ASSERT_EQ(L::TCMS_ProcLinkDBGetGcrName(h, "sep2sep", "first link", &name), 0);
    EXPECT_STREQ(name, "Tree Medium");
    std::unique_ptr<TProcLinkGCRPar> preset(L::TCMS_ProcLinkDBGetGcr(h, "sep2sep", "first link"));
    ASSERT_NE(preset, nullptr);
    EXPECT_STREQ(preset->GetName(), "Tree Medium");
    // An unknown preset name answers 1, not -1.
    EXPECT_EQ(L::TCMS_ProcLinkDBLoadGcr(h, "sep2sep", "first link", "No such preset"), 1);
    // The preset is passed as a plain pointer and the unique_ptr still deletes it at the end of
    // the test, so the call does not take ownership.
    EXPECT_EQ(L::TCMS_ProcLinkDBSetGcr(h, "sep2sep", "second", preset.get()), 0);
    ASSERT_EQ(L::TCMS_ProcLinkDBGetGcrName(h, "sep2sep", "second", &name), 0);
    EXPECT_STREQ(name, "Tree Medium");
    // Null sets the default (empty) preset.
    EXPECT_EQ(L::TCMS_ProcLinkDBSetGcr(h, "sep2sep", "second", nullptr), 0);
    ASSERT_EQ(L::TCMS_ProcLinkDBGetGcrName(h, "sep2sep", "second", &name), 0);
    // The call succeeds and yet the name is null, because the empty preset has none. A caller must
    // check the pointer as well as the result. It pointed to "Tree Medium" before, so the null was
    // written by this call.
    EXPECT_EQ(name, nullptr);
}

namespace {

// A user conversion: every destination channel receives the first source value; counts calls.
struct Flat {
    int32_t calls = 0;
    // Must match the number of destination channels of the link, as the callback writes this many
    // values. Four fits the CMYK links that use it.
    int32_t channels = 4;
};

// The first parameter is the pointer handed over at creation, so the Flat object has to live as
// long as the link may call back. A result of 0 means converted, and -1 is the answer to an
// unexpected second argument.
int32_t flat_conversion(void *user, int32_t zero, const double *src, double *dst, double *error)
{
    auto *f = static_cast<Flat *>(user);
    ++f->calls;
    if (zero != 0)
        return -1;
    for (int32_t k = 0; k < f->channels; ++k)
        dst[k] = src[0];
    *error = 0;
    return 0;
}

} // namespace

TEST_F(LinkApi, UserDefinedLinksFillTheirTableThroughTheCaller)
{
    TCMS_ProcLinkParams block;
    // Both sides are Offset CMYK, so the callback gets four values and fills four.
    TProcLink *base = L::TCMS_ProcLinkNew(tree.facade, "sep2sep", cmyk, cmyk, &block);
    ASSERT_NE(base, nullptr);
    // The base has converted, so its table exists: the user's link still gets a table of its own.
    const uint8_t cyan[4] = {0, 255, 255, 255};
    uint8_t through_base[4] = {};
    ASSERT_EQ(TCMS_ProcLinkConvertInterleaved(base, cyan, 4, through_base, 4, 1), 0);
    Flat flat;
    TProcLink *user = TCMS_ProcLinkNewUserDefinedDefault(base, &flat, &flat_conversion, 0);
    ASSERT_NE(user, nullptr);
    // Checked before anything is converted through the new link: the caller's function is run
    // while the link is being created.
    EXPECT_GT(flat.calls, 0);
    EXPECT_NE(std::string(TCMS_ProcLinkGetFileName(user)), std::string(TCMS_ProcLinkGetFileName(base)));
    EXPECT_EQ(user->GetUcpl(), 1);
    EXPECT_EQ(user->IsPermanent(), 0);
    // The table is the caller's: cyan alone (0 in the byte convention) gives cyan on every channel.
    const uint8_t in[4] = {0, 255, 255, 255};
    // Filled with 9 so that an output left untouched fails the limit of 2. Cyan at byte 0 is the
    // fraction 1, the callback copies it to all four channels, and 1 becomes byte 0 again. The
    // limit leaves room for rounding in the table.
    uint8_t out[4] = {9, 9, 9, 9};
    ASSERT_EQ(TCMS_ProcLinkConvertInterleaved(user, in, 4, out, 4, 1), 0);
    for (uint8_t v : out)
        EXPECT_LE(v, 2);

    qxtest::ErrorCapture cap;
    // The -1 is the black mapping. The two calls after this one lack the base link and the
    // function, and each is refused with null too.
    EXPECT_EQ(TCMS_ProcLinkNewUserDefined(base, &flat, &flat_conversion, -1, 0, 0, 0), nullptr);
    EXPECT_TRUE(cap.saw("TCMS_ProcLinkNewUserDefined : illegal blackmapping parameter"));
    EXPECT_EQ(TCMS_ProcLinkNewUserDefinedBasic(nullptr, &flat, &flat_conversion, 0, 0, 0), nullptr);
    EXPECT_EQ(TCMS_ProcLinkNewUserDefinedDefault(base, &flat, nullptr, 0), nullptr);

    // Made permanent: stored in its product with its processes.
    ASSERT_EQ(TCMS_ProcLinkMakePermanent(user, 1), 0);
    EXPECT_EQ(user->IsPermanent(), 1);
    EXPECT_EQ(L::TCMS_ProcLinkDBExists(tree.facade, "sep2sep", TCMS_ProcLinkGetFileName(user)), 1);
    EXPECT_EQ(TCMS_ProcLinkMakePermanent(nullptr, 1), -1);

    EXPECT_EQ(L::TCMS_ProcLinkFacDump(tree.facade), 0);
    TCMS_ProcLinkRelease(user);
    TCMS_ProcLinkRelease(base);
}

TEST_F(LinkApi, BlackGenerationPresets)
{
    const auto &h = tree.facade;
    const double keep[4] = {0.4, 0.4, 0.4, 0.4}, brk[4] = {0.2, 0.2, 0.2, 0.2}, end[3] = {0.3, 0.3, 0.3};
    // A preset made with the library handle is registered under its name at once, which is why the
    // same name is refused on the next line. The last argument is the single-colour flag, read
    // back as 1 below.
    std::unique_ptr<TProcLinkGCRPar> made(L::TCMS_GCRParNew(h, "Api preset", 0.7, 0.5, 0.1, 0.0, keep, brk, end, 0, 1));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(L::TCMS_GCRParNew(h, "Api preset", 0.7, 0.5, 0.1, 0.0, keep, brk, end, 0, 0), nullptr); // taken

    double strength = 0, start = 0, max_k = 0, ucr = -1;
    double *k = nullptr, *b = nullptr, *e = nullptr;
    int32_t single = -1;
    // The name is looked up without regard to case. The three arrays are allocated for the caller,
    // with four, four and three values here, and go back through std::free and not through delete.
    ASSERT_EQ(L::TCMS_GCRParGetValues(h, "api preset", &strength, &start, &max_k, &ucr, &k, &b, &e, &single), 0);
    EXPECT_NEAR(strength, 0.7, 1e-9);
    EXPECT_NEAR(max_k, 0.1, 1e-9);
    ASSERT_NE(k, nullptr);
    EXPECT_NEAR(k[3], 0.4, 1e-9);
    EXPECT_NEAR(b[0], 0.2, 1e-9);
    EXPECT_NEAR(e[2], 0.3, 1e-9);
    EXPECT_EQ(single, 1);
    std::free(k);
    std::free(b);
    std::free(e);
    EXPECT_EQ(L::TCMS_GCRParGetValues(h, "unknown", &strength, &start, &max_k, &ucr, &k, &b, &e, &single), -1);

    int32_t count = 0;
    char **names = L::TCMS_GCRParGetNames(h, &count);
    ASSERT_NE(names, nullptr);
    // The names are copied before TCMS_GCRParFreeNames releases the array. That function needs the
    // count as well, so the count must not be overwritten between the two calls.
    std::vector<std::string> all(names, names + count);
    TCMS_GCRParFreeNames(names, count);
    EXPECT_NE(std::find(all.begin(), all.end(), "Api preset"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "Tree Light"), all.end());
    names = L::TCMS_GCRParGetNamesEx(h, &count);
    ASSERT_NE(names, nullptr);
    std::vector<std::string> plain(names, names + count);
    TCMS_GCRParFreeNames(names, count);
    EXPECT_EQ(std::find(plain.begin(), plain.end(), "Api preset"), plain.end()); // single-colour black

    // A stored copy, then removal; presets of the read-only tree stay.
    std::unique_ptr<TProcLinkGCRPar> loose(TCMS_GCRParClassicNew("Loose", 0.5, 0.5, 0.2, 0, keep, brk, end, 0, 0));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(TCMS_GCRParIsEmpty(loose.get()), 0);
    EXPECT_EQ(L::TCMS_GCRParStore(h, loose.get()), 0);
    std::unique_ptr<TProcLinkGCRPar> got(L::TCMS_GCRParGet(h, "Loose"));
    ASSERT_NE(got, nullptr);
    // The stored preset is compared by value with the original. Both are owned here through
    // separate pointers, so storing makes a copy and the two can be deleted independently.
    EXPECT_TRUE(got->Equals(loose.get()));
    EXPECT_EQ(L::TCMS_GCRParSaveAll(h), 0);
    EXPECT_EQ(L::TCMS_GCRParRemove(h, "Loose"), 0);
    EXPECT_EQ(L::TCMS_GCRParGet(h, "Loose"), nullptr);
    // The second removal finds nothing and answers 1. A preset that may not be removed gives the
    // same 1, so the result does not say which case it was.
    EXPECT_EQ(L::TCMS_GCRParRemove(h, "Loose"), 1);
    EXPECT_EQ(L::TCMS_GCRParRemove(h, "Tree Light"), 1);
    std::unique_ptr<TProcLinkGCRPar> nameless(TCMS_GCRParClassicNew(nullptr, 0.5, 0.5, 0.2, 0, keep, brk, end, 0, 0));
    // Presets are stored and found by name, so one without a name is refused.
    EXPECT_EQ(L::TCMS_GCRParStore(h, nameless.get()), 1);

    // Ink-saving presets have no classic values unless empty.
    std::unique_ptr<TProcLinkGCRPar> saving(TCMS_GCRParInkSaveNew("Saver", 1, 3.0, 0.2, 0.9, 1.5));
    ASSERT_NE(saving, nullptr);
    EXPECT_EQ(TCMS_GCRParGetValuesOf(saving.get(), &strength, &start, &max_k, &ucr, &k, &b, &e, &single), -1);
    EXPECT_EQ(TCMS_GCRParGetValuesOf(nullptr, &strength, &start, &max_k, &ucr, &k, &b, &e, &single), -1);
    // Null answers 0, the same as a preset with content; 0 alone does not prove that there is a
    // preset.
    EXPECT_EQ(TCMS_GCRParIsEmpty(nullptr), 0);
    TCMS_GCRParDelete(nullptr);

    // Without library: the stated values.
    EXPECT_EQ(L::TCMS_GCRParStore(nullptr, loose.get()), 1);
    EXPECT_EQ(L::TCMS_GCRParRemove(nullptr, "x"), 1);
    EXPECT_EQ(L::TCMS_GCRParSaveAll(nullptr), 1);
    EXPECT_EQ(L::TCMS_GCRParGetNames(nullptr, &count), nullptr);
    // The count still held the length of the earlier list and is set to 0 together with the null
    // result, so a loop over it does nothing.
    EXPECT_EQ(count, 0);
}

TEST_F(StoredLinks, FindIterateAndChangeStoredLinks)
{
    const auto &h = tree.facade;
    TProcLink *found = nullptr;
    // The link is looked up by its two processes, and the caller receives a reference that it must
    // release.
    ASSERT_EQ(L::TCMS_ProcLinkDBFind(h, "sep2sep", "Lab D50", "Offset CMYK", &found), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(TCMS_ProcLinkGetFileName(found), "first link");
    TCMS_ProcLinkRelease(found);
    EXPECT_EQ(L::TCMS_ProcLinkDBFind(h, "sep2sep", "Lab D50", "Lab D50", &found), -1);
    // The variable still held the address of the link released above; the failed search overwrites
    // it with null.
    EXPECT_EQ(found, nullptr);

    std::vector<std::string> names;
    int32_t first = 0;
    const char *source = nullptr, *destination = nullptr;
    while (const char *n = L::TCMS_ProcLinkDBNextName(h, "sep2sep", &source, &destination, &first, 0))
        names.emplace_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{"first link", "second"}));
    first = 0; // no table file of either link is on disk
    // The last argument 1 lists only links whose table file exists. Zero, as in the loop above,
    // lists every entry.
    EXPECT_EQ(L::TCMS_ProcLinkDBNextName(h, "sep2sep", &source, &destination, &first, 1), nullptr);

    // Copies into buffers: a buffer of one byte gets empty texts and still reports the link.
    char link[8], src[8], dst[8];
    first = 0;
    // The size applies to all three buffers. With one byte there is room only for the terminator,
    // yet the position moves on: the next call returns the second link and not the first again. A
    // caller with too small a buffer therefore loses that name.
    ASSERT_EQ(L::TCMS_ProcLinkDBNextNameCopy(h, "sep2sep", link, src, dst, 1, &first), 1);
    EXPECT_STREQ(link, "");
    ASSERT_EQ(L::TCMS_ProcLinkDBNextNameCopy(h, "sep2sep", link, src, dst, sizeof link, &first), 1);
    EXPECT_STREQ(link, "second");
    // Eight bytes hold seven characters and the terminator, so "Offset CMYK" is cut after the
    // space.
    EXPECT_STREQ(src, "Offset ");
    // Three answers: 1 for a link, 0 at the end and -1 without a library. A loop that tests only
    // for non-zero would not stop on -1.
    EXPECT_EQ(L::TCMS_ProcLinkDBNextNameCopy(h, "sep2sep", link, src, dst, sizeof link, &first), 0);
    EXPECT_EQ(L::TCMS_ProcLinkDBNextNameCopy(nullptr, "sep2sep", link, src, dst, sizeof link, &first), -1);

    qxtest::ErrorCapture cap;
    EXPECT_EQ(L::TCMS_ProcLinkDBSetKMap(h, "sep2sep", "second", -1), -1);
    // The prefix of this message differs from the name of the function that was called. A search
    // for the message must use this spelling.
    EXPECT_TRUE(cap.saw("TCMSDB_ProcLinkSetKMap : illegal blackmapping parameter"));
    EXPECT_EQ(L::TCMS_ProcLinkDBSetKMap(h, "sep2sep", "second", 2), 0);
    EXPECT_EQ(L::TCMS_ProcLinkDBGetKMap(h, "sep2sep", "second"), 2);
    EXPECT_EQ(L::TCMS_ProcLinkDBSetKMap(h, "sep2sep", "none", 2), -1);
    EXPECT_EQ(L::TCMS_ProcLinkDBGetBlackPointCompensation(h, "sep2sep", "second"), 0);
    EXPECT_NE(L::TCMS_ProcLinkDBGetCleanColors(h, "sep2sep", "second"), nullptr);
    EXPECT_EQ(L::TCMS_ProcLinkDBGetCleanColors(h, "sep2sep", "none"), nullptr);
    EXPECT_EQ(L::TCMS_ProcLinkFacSave(h), 0);
    EXPECT_EQ(L::TCMS_ProcLinkFacSave(nullptr), -1);

    char message[64] = "x";
    EXPECT_EQ(
        L::TCMS_ProcLinkDBNew(h, "sep2sep", "none", (tree.root + "/out.arc").c_str(), "Link", message, sizeof message),
        -1);
    // The buffer began as "x", so the text shows that the failed call wrote its own message.
    EXPECT_STREQ(message, "TCMS_ProcLinkDBNew failed");
    EXPECT_EQ(L::TCMS_ProcLinkDBRemove(h, "sep2sep", "none"), -1);
    EXPECT_EQ(L::TCMS_ProcLinkDBRecalculate(h, "sep2sep", "none"), -1);
    EXPECT_EQ(L::TCMS_ProcLinkDBRemove(nullptr, "sep2sep", "second"), -1);
}

// A link a colour strategy converts through is not removed through the interface either: -2,
// with its entry, table file and its processes' users as they were.
TEST_F(LinkApi, StrategyLinkIsNotRemoved)
{
    ColTransfProof strategy(tree.lib(), "drvxu", "Offset CMYK", "TCS Inks", 1, 0, 3);
    ASSERT_TRUE(strategy.NeedsCMYKProcLink());
    // Has to be set before the strategy is saved, because the save is what creates the link.
    strategy.cmykLinkPolicy = 2; // the strategy keeps its link under its own name
    ASSERT_EQ(tree.lib()->GetColTransfFac()->SaveColTransf(&strategy, "Press strategy", 0), 0) << strategy.message;
    const std::string product = strategy.cmykProductName;
    // Taken after the save, so the count already includes the uses by the strategy's link. Reading
    // it earlier would make the comparison at the end wrong.
    const int32_t users = tree.fac()->GetUserCount("Offset CMYK");
    EXPECT_EQ(L::TCMS_ProcLinkDBRemove(tree.facade, product.c_str(), "Press strategy"), -2);
    EXPECT_EQ(L::TCMS_ProcLinkDBExists(tree.facade, product.c_str(), "Press strategy"), 1);
    EXPECT_TRUE(tree.lib()->GetProcLinkFac()->LinkFileExists(product.c_str(), "Press strategy", 0));
    EXPECT_EQ(tree.fac()->GetUserCount("Offset CMYK"), users);
}

TEST_F(LinkApi, ForwardsToTheLink)
{
    TCMS_ProcLinkParams block;
    TProcLink *link = L::TCMS_ProcLinkNew(tree.facade, "sep2sep", lab, cmyk, &block);
    ASSERT_NE(link, nullptr);
    const double grey[3] = {50, 0, 0}, paper[3] = {100, 0, 0};
    double black = -1;
    ASSERT_EQ(TCMS_ProcLinkGetBlackForLab(link, grey, &black), 0);
    EXPECT_GE(black, 0.0);
    EXPECT_LE(black, 1.0);
    double none = -1;
    ASSERT_EQ(TCMS_ProcLinkGetBlackForLab(link, paper, &none), 0);
    EXPECT_LE(none, black); // paper carries no more black than a mid grey

    double dst[4] = {}, error = -1;
    EXPECT_EQ(TCMS_ProcLinkConvertEx(link, grey, dst, &error, 0, 0), 0);
    EXPECT_EQ(TCMS_ProcLinkConvertEx(link, nullptr, dst, &error, 0, 0), -1);
    // A precondition for the next line: the refusal is expected only because the link is of
    // another mode.
    ASSERT_NE(link->GetLinkMode(), 2);
    EXPECT_EQ(TCMS_ProcLinkPrepare(link), -1); // only links of mode 2 prepare
    EXPECT_EQ(TCMS_ProcLinkReserved(link), 0);
    // A link without multi-colour tables keeps no named texts.
    EXPECT_EQ(TCMS_ProcLinkAddNamedEntry(link, "key", "value"), -1);
    char out[8] = "x";
    EXPECT_EQ(TCMS_ProcLinkGetNamedEntry(link, "key", out, sizeof out), -1);
    // An unknown illuminant answers 1, not -1, and so does a null link in the table below.
    EXPECT_EQ(TCMS_ProcLinkSetIlluminant(link, "No such light"), 1);

    TCMS_ProcLinkParams back_block;
    TProcLink *back = L::TCMS_ProcLinkNew(tree.facade, "sep2sep", cmyk, lab, &back_block);
    ASSERT_NE(back, nullptr);
    const double cmyk_grey[4] = {0.5, 0.5, 0.5, 0.5};
    EXPECT_EQ(TCMS_ProcLinkGetBlackForLab(back, cmyk_grey, &black), -1); // no black in Lab
    TCMS_ProcLinkRelease(back);

    struct Case {
        const char *what;
        // The calls run while the array is being initialised, in the order written; the loop only
        // compares their results. The text names the call in the failure output, since the line
        // number is the same for all.
        int32_t got, want;
    } nulls[] = {
        {"permanent", TCMS_ProcLinkSetPermanent(nullptr, 1), -1},
        {"illuminant", TCMS_ProcLinkSetIlluminant(nullptr, "D50"), 1},
        {"compute", TCMS_ProcLinkCompute(nullptr), -1},
        {"prepare", TCMS_ProcLinkPrepare(nullptr), -1},
        {"named entry", TCMS_ProcLinkAddNamedEntry(nullptr, "k", "v"), -1},
        {"black", TCMS_ProcLinkGetBlackForLab(nullptr, grey, &black), -1},
        {"free", TCMS_ProcLinkFreeTables(nullptr), -1},
    };
    for (const Case &c : nulls)
        EXPECT_EQ(c.got, c.want) << c.what;
    TCMS_ProcLinkRelease(link);
}

TEST_F(LinkApi, StoredLinksGoIntoAnArchiveAndComeBack)
{
    const auto &h = tree.facade;
    TCMS_ProcLinkParams block;
    TProcLink *base = L::TCMS_ProcLinkNew(h, "sep2sep", cmyk, cmyk, &block);
    ASSERT_NE(base, nullptr);
    Flat flat;
    TProcLink *user = TCMS_ProcLinkNewUserDefinedDefault(base, &flat, &flat_conversion, 0);
    ASSERT_NE(user, nullptr);
    // The stored link is one more user of its process (source and destination alike).
    const char *process = cmyk->GetName();
    // Read before the link is stored, as the base for both later comparisons: two more after
    // storing, because the process is source and destination at once, and the same number again
    // after removal.
    const int32_t users = tree.fac()->GetUserCount(process);
    ASSERT_EQ(TCMS_ProcLinkMakePermanent(user, 1), 0);
    EXPECT_EQ(tree.fac()->GetUserCount(process), users + 2);
    // Copied into a string because the link is released on the next line and the name is needed to
    // the end of the test.
    const std::string name = TCMS_ProcLinkGetFileName(user);
    TCMS_ProcLinkRelease(user);
    TCMS_ProcLinkRelease(base);

    const std::string archive = tree.root + "/link.arc";
    char message[256] = "x";
    ASSERT_EQ(
        L::TCMS_ProcLinkDBNew(h, "sep2sep", name.c_str(), archive.c_str(), "Process Link", message, sizeof message), 0)
        << message;
    // The archive is known by the kind text it was written with; a loaded link of the name
    // gives way to the imported one.
    ASSERT_EQ(L::TCMS_ProcLinkDBImport(h, archive.c_str(), name.c_str(), "Process Link", message, sizeof message), 0)
        << message;
    EXPECT_EQ(L::TCMS_ProcLinkDBExists(h, "sep2sep", name.c_str()), 1);
    // The last argument is compared with the kind text inside the archive, here "Process Link",
    // and not with the product the link belongs to. So even the right product name is refused.
    EXPECT_EQ(L::TCMS_ProcLinkDBImport(h, archive.c_str(), name.c_str(), "sep2sep", message, sizeof message), -1);
    EXPECT_STREQ(message, "Archive is not sep2sep");

    // The removal makes the later import start from a state without the entry; the earlier import
    // ran while the link was still stored.
    ASSERT_EQ(L::TCMS_ProcLinkDBRemove(h, "sep2sep", name.c_str()), 0);
    EXPECT_EQ(L::TCMS_ProcLinkDBExists(h, "sep2sep", name.c_str()), 0);
    EXPECT_EQ(tree.fac()->GetUserCount(process), users);
    EXPECT_EQ(L::TCMS_ProcLinkDBImport(h, archive.c_str(), name.c_str(), "gray", message, sizeof message), -1);
    EXPECT_STREQ(message, "Archive is not gray");
    // A refused import leaves no entry behind.
    EXPECT_EQ(L::TCMS_ProcLinkDBExists(h, "sep2sep", name.c_str()), 0);
    // Under another name the link and its table file take that name.
    ASSERT_EQ(L::TCMS_ProcLinkDBImport(h, archive.c_str(), "other link", "Process Link", message, sizeof message), 0)
        << message;
    EXPECT_EQ(L::TCMS_ProcLinkDBExists(h, "sep2sep", "other link"), 1);
    ASSERT_EQ(L::TCMS_ProcLinkDBImport(h, archive.c_str(), name.c_str(), "Process Link", message, sizeof message), 0)
        << message;
    EXPECT_EQ(L::TCMS_ProcLinkDBExists(h, "sep2sep", name.c_str()), 1);
    // The list on disk holds the entry again; no scratch file stays behind.
    std::ifstream list(tree.root + "/w/sep2sep/qxcms_proc_link.res");
    const std::string listed((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    EXPECT_NE(listed.find("[" + name + "]"), std::string::npos);
    // An import works through files whose names begin with "_import_". Searching with rfind from
    // position 0 matches only at the start of a name, so none may begin that way.
    for (const auto &e : std::filesystem::directory_iterator(tree.root + "/w/sep2sep"))
        EXPECT_EQ(e.path().filename().string().rfind("_import_", 0), std::string::npos) << e.path();
    // Opened by name from the database and not taken from a variable, so the conversion below
    // depends on what the import brought back. The expected result is that of the callback: full
    // cyan becomes full ink, byte 0, on all channels.
    TProcLink *back = L::TCMS_ProcLinkOpen(h, "sep2sep", name.c_str(), 0, 255, 0, 255);
    ASSERT_NE(back, nullptr);
    const uint8_t in[4] = {0, 255, 255, 255};
    uint8_t out[4] = {9, 9, 9, 9};
    ASSERT_EQ(TCMS_ProcLinkConvertInterleaved(back, in, 4, out, 4, 1), 0);
    for (uint8_t v : out)
        EXPECT_LE(v, 2); // the caller's table came back
    TCMS_ProcLinkRelease(back);

    // Not an archive, no archive, no library.
    const std::string junk = tree.root + "/junk.arc";
    std::ofstream(junk) << "not an archive";
    EXPECT_EQ(L::TCMS_ProcLinkDBImport(h, junk.c_str(), name.c_str(), "Process Link", message, sizeof message), -1);
    // Only the presence of a text is checked here, not its wording.
    EXPECT_NE(std::string(message), "");
    EXPECT_EQ(L::TCMS_ProcLinkDBImport(h, (tree.root + "/none.arc").c_str(), name.c_str(), "Process Link", message,
                                       sizeof message),
              -1);
    EXPECT_EQ(L::TCMS_ProcLinkDBImport(nullptr, archive.c_str(), name.c_str(), "Process Link", message, sizeof message),
              -1);
    // The length is the only thing wrong: the archive and the kind text are those that were
    // imported successfully above.
    const std::string long_name(200, 'l');
    EXPECT_EQ(L::TCMS_ProcLinkDBImport(h, archive.c_str(), long_name.c_str(), "Process Link", message, sizeof message),
              -1);
    EXPECT_STREQ(message, "Process link name too long");
}

TEST_F(StoredLinks, TheProcessesOfAStoredLinkAreChecked)
{
    const auto &h = tree.facade;
    qxtest::ErrorCapture cap;
    // With null the link's own processes are checked. A name in the last argument is checked in
    // place of the source process, as the message about "Gone press" shows.
    EXPECT_EQ(L::TCMS_ProcLinkDBCheckProcs(h, "sep2sep", "first link", nullptr), 0);
    EXPECT_EQ(L::TCMS_ProcLinkDBCheckProcs(h, "sep2sep", "first link", "Offset CMYK"), 0);
    EXPECT_EQ(L::TCMS_ProcLinkDBCheckProcs(h, "sep2sep", "first link", "Gone press"), -1);
    EXPECT_TRUE(cap.saw("The source process Gone press is not found in the database."));
    EXPECT_EQ(L::TCMS_ProcLinkDBCheckProcs(h, "sep2sep", "none", nullptr), -1);
    EXPECT_TRUE(cap.saw("Process Link none is not found in the database."));
    EXPECT_EQ(L::TCMS_ProcLinkDBCheckProcs(nullptr, "sep2sep", "first link", nullptr), -1);
}

TEST_F(LinkApi, CommentsAndUserValuesTravelWithTheLinkParameters)
{
    TCMS_ProcLinkParams block;
    TProcLink *link = L::TCMS_ProcLinkNew(tree.facade, "sep2sep", lab, cmyk, &block);
    ASSERT_NE(link, nullptr);
    // No comment is an empty text; null is kept for a missing link. The same holds for stored
    // links looked up by name.
    EXPECT_STREQ(TCMS_ProcLinkGetComment(link), ""); // a new link has none

    // These are the link's own parameters and not a copy: a comment set through them is visible at
    // once through the link's getter.
    TProcLinkPar *par = link->GetParameters();
    ASSERT_NE(par, nullptr);
    // The comment keeps at most 126 characters; null clears it.
    const std::string long_text(200, 'c');
    par->SetComment(long_text.c_str());
    EXPECT_EQ(std::string(TCMS_ProcLinkGetComment(link)), long_text.substr(0, 126));
    par->SetComment("proof on coated board");
    EXPECT_STREQ(TCMS_ProcLinkGetComment(link), "proof on coated board");

    // The values test the full width: -5 needs the sign, and 1 shifted by 40 does not fit into 32
    // bits.
    EXPECT_EQ(TCMS_ProcLinkSetUserValues(link, INT64_C(-5), INT64_C(1) << 40), 0);
    int64_t first = 0, second = 0;
    par->GetUserValues(&first, &second);
    EXPECT_EQ(first, -5);
    EXPECT_EQ(second, INT64_C(1) << 40);

    // A copy of the parameters (as the factory makes for a derived link) carries both.
    TProcLinkPar copy(*par);
    EXPECT_STREQ(copy.GetComment(), "proof on coated board");
    copy.GetUserValues(&first, &second);
    EXPECT_EQ(first, -5);
    EXPECT_EQ(second, INT64_C(1) << 40);
    par->SetComment(nullptr);
    EXPECT_STREQ(TCMS_ProcLinkGetComment(link), "");

    EXPECT_EQ(TCMS_ProcLinkGetComment(nullptr), nullptr);
    EXPECT_EQ(TCMS_ProcLinkSetUserValues(nullptr, 1, 2), -1);
    TCMS_ProcLinkRelease(link);
}

TEST_F(StoredLinks, CommentOfAStoredLink)
{
    const auto &h = tree.facade;
    EXPECT_STREQ(L::TCMS_ProcLinkDBGetComment(h, "sep2sep", "first link"), "");
    EXPECT_EQ(L::TCMS_ProcLinkDBGetComment(h, "sep2sep", "no such link"), nullptr);
    EXPECT_EQ(L::TCMS_ProcLinkDBGetComment(nullptr, "sep2sep", "first link"), nullptr);
}

namespace {

// A stored link whose list entry holds every item the database getters read.
const char kKeyedLink[] = "[keyed]\nsrc_process=Offset%20CMYK\ndst_process=Offset%20CMYK\nkmap=1\ncmatch=4\n"
                          "illum=CIE Illuminant D50\nucpl=2\ngamut mapping technique=3\nCMYK Policy=1\n"
                          "Output Channels=CMYKOGV\nblack point compensation=1\n";

// Follows the same order as StoredLinks: write the list, open the library, scan, and reset before
// the members go. Its single link uses Offset CMYK on both sides.
struct KeyedLinks : ::testing::Test {
    qxtest::CmsTree tree{{.open = false}};
    std::unique_ptr<StoredLinkRegistration> registration;
    void SetUp() override
    {
        std::filesystem::create_directories(tree.root + "/w/sep2sep");
        std::ofstream(tree.root + "/w/sep2sep/qxcms_proc_link.res") << kKeyedLink;
        tree.open();
        ASSERT_NE(tree.lib(), nullptr);
        registration = std::make_unique<StoredLinkRegistration>(tree.lib(), "qxcms_proc_link.res",
                                                                (tree.root + "/w/sep2sep/").c_str(), "sep2sep", 0);
        tree.lib()->GetProcLinkFac()->ScanRegistration(registration.get());
    }
    void TearDown() override
    {
        if (tree.lib())
            tree.lib()->GetProcLinkFac()->Reset();
    }
};

} // namespace

TEST_F(KeyedLinks, ItemsOfAStoredLinkByName)
{
    const auto &h = tree.facade;
    // Number getters: the stored value, and the stated one for an unknown link and without library.
    struct Getter {
        const char *what;
        int32_t (*get)(TCMSLibrary::Handle, const char *, const char *);
        // The stored value differs from the answer for an unknown link in each row, such as 4
        // against 3 for the intent, so a getter that missed the entry would be noticed. The answer
        // without a library is not uniform: -1 for black mapping and gamut mapping, 3 for the
        // intent, 0 for the others.
        int32_t stored, unknown, no_library;
    } getters[] = {
        {"intent", L::TCMS_ProcLinkDBGetCMatch, 4, 3, 3},
        {"black mapping", L::TCMS_ProcLinkDBGetKMap, 1, 0, -1},
        {"ucpl", L::TCMS_ProcLinkDBGetUcpl, 2, 0, 0},
        {"gamut mapping", L::TCMS_ProcLinkDBGetGamutMapping, 3, 0, -1},
        // A link into a press of four inks keeps its CMYK channels as they are (policy 2),
        // whatever its entry says.
        {"CMYK policy", L::TCMS_ProcLinkDBGetCMYKPolicy, 2, 0, 0},
        {"black point compensation", L::TCMS_ProcLinkDBGetBlackPointCompensation, 1, 0, 0},
    };
    for (const Getter &g : getters) {
        EXPECT_EQ(g.get(h, "sep2sep", "keyed"), g.stored) << g.what;
        EXPECT_EQ(g.get(h, "sep2sep", "none"), g.unknown) << g.what;
        EXPECT_EQ(g.get(nullptr, "sep2sep", "keyed"), g.no_library) << g.what;
    }
    EXPECT_STREQ(L::TCMS_ProcLinkDBGetOutputChannels(h, "sep2sep", "keyed"), "CMYKOGV");
    EXPECT_EQ(L::TCMS_ProcLinkDBGetOutputChannels(h, "sep2sep", "none"), nullptr);
    EXPECT_EQ(L::TCMS_ProcLinkDBGetOutputChannels(nullptr, "sep2sep", "keyed"), nullptr);
    EXPECT_STREQ(L::TCMS_ProcLinkDBGetIlluminant(h, "sep2sep", "keyed"), "CIE Illuminant D50");

    // Setters: the new value is read back.
    struct Setter {
        const char *what;
        int32_t (*set)(TCMSLibrary::Handle, const char *, const char *, int32_t);
        int32_t (*get)(TCMSLibrary::Handle, const char *, const char *);
        // The new values differ from those in the list: intent 4 becomes 2, ucpl 2 becomes 5,
        // gamut mapping 3 becomes 1. Reading back therefore proves a change. For an unknown link
        // two setters answer 1 and one answers -1, so a caller should test for non-zero.
        int32_t value, unknown;
    } setters[] = {
        {"intent", L::TCMS_ProcLinkDBSetCMatch, L::TCMS_ProcLinkDBGetCMatch, 2, 1},
        {"ucpl", L::TCMS_ProcLinkDBSetUcpl, L::TCMS_ProcLinkDBGetUcpl, 5, 1},
        {"gamut mapping", L::TCMS_ProcLinkDBSetGamutMapping, L::TCMS_ProcLinkDBGetGamutMapping, 1, -1},
    };
    for (const Setter &s : setters) {
        EXPECT_EQ(s.set(h, "sep2sep", "keyed", s.value), 0) << s.what;
        EXPECT_EQ(s.get(h, "sep2sep", "keyed"), s.value) << s.what;
        EXPECT_EQ(s.set(h, "sep2sep", "none", s.value), s.unknown) << s.what;
    }

    // A stored process by name: its folder and its ucpr value.
    EXPECT_NE(L::TCMS_ProcGetFolderByName(h, "Offset CMYK"), nullptr);
    EXPECT_EQ(L::TCMS_ProcGetFolderByName(h, "no such process"), nullptr);
    EXPECT_EQ(L::TCMS_ProcGetFolderByName(nullptr, "Offset CMYK"), nullptr);
    EXPECT_GE(L::TCMS_ProcGetUcprByName(h, "Offset CMYK"), 0);
    // An unknown process answers 0, which is also within the range accepted for a known one; only
    // the missing library is marked, with -1.
    EXPECT_EQ(L::TCMS_ProcGetUcprByName(h, "no such process"), 0);
    EXPECT_EQ(L::TCMS_ProcGetUcprByName(nullptr, "Offset CMYK"), -1);
}

// A link list that cannot be written is a failure of the call that writes it: the list file's
// place is taken by a folder (which no rename replaces, whoever runs the test), so the
// permanent link's entry cannot reach the disc.
TEST_F(LinkApi, AListThatCannotBeWrittenFailsTheSave)
{
    const auto &h = tree.facade;
    ASSERT_EQ(L::TCMS_ProcLinkCreateProductLists(h, "sep2sep"), 0);
    const std::string list = tree.root + "/w/sep2sep/qxcms_proc_link.res";
    ASSERT_TRUE(std::filesystem::exists(list));
    TCMS_ProcLinkParams block;
    TProcLink *link = L::TCMS_ProcLinkNew(h, "sep2sep", lab, cmyk, &block);
    ASSERT_NE(link, nullptr);
    std::filesystem::remove(list);
    // The inner folder keeps the blocking one from being empty, so a plain remove cannot clear it
    // either.
    std::filesystem::create_directories(list + "/blocked");
    {
        qxtest::ErrorCapture cap;
        EXPECT_EQ(TCMS_ProcLinkMakePermanent(link, 0), -1);
        EXPECT_TRUE(cap.saw("cannot write resource file"));
        // The entry is still unwritten: the factory's own save fails the same way.
        EXPECT_EQ(L::TCMS_ProcLinkFacSave(h), -1);
    }
    // Once the list can be written again, the save succeeds and stores the link.
    std::filesystem::remove_all(list);
    EXPECT_EQ(L::TCMS_ProcLinkFacSave(h), 0);
    std::ifstream in(list);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The old file was deleted above, so whatever the list contains now was written by this save.
    EXPECT_NE(text.find("src_process"), std::string::npos);
    TCMS_ProcLinkRelease(link);
}

// Removing a stored link whose list cannot be written is no removal: the list still names it.
// The deletion is kept and written by the next save that can write the list.
TEST_F(LinkApi, ARemovalWhoseListCannotBeWrittenFails)
{
    const auto &h = tree.facade;
    ASSERT_EQ(L::TCMS_ProcLinkCreateProductLists(h, "sep2sep"), 0);
    const std::string list = tree.root + "/w/sep2sep/qxcms_proc_link.res";
    TCMS_ProcLinkParams block;
    TProcLink *link = L::TCMS_ProcLinkNew(h, "sep2sep", lab, cmyk, &block);
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(TCMS_ProcLinkMakePermanent(link, 0), 0);
    // The name is copied because the link is released next, and the removal below goes by name.
    const std::string name = link->GetName();
    TCMS_ProcLinkRelease(link);
    // Reads the file anew on each call. The key "src_process" stands for any entry, which is
    // enough because the list was created empty and holds one link only. A file that cannot be
    // opened also gives false.
    auto listed = [&] {
        std::ifstream in(list);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("src_process") != std::string::npos;
    };
    ASSERT_TRUE(listed());
    std::filesystem::remove(list);
    std::filesystem::create_directories(list + "/blocked");
    {
        qxtest::ErrorCapture cap;
        // The answer is -1, whereas a link that a strategy uses answers -2: the caller can tell a
        // failed write from a refusal.
        EXPECT_EQ(L::TCMS_ProcLinkDBRemove(h, "sep2sep", name.c_str()), -1);
        EXPECT_TRUE(cap.saw("cannot write resource file"));
    }
    std::filesystem::remove_all(list);
    EXPECT_EQ(L::TCMS_ProcLinkFacSave(h), 0);
    // Needed before the next check, because a missing file would also count as not listed.
    // Together they show that the list was written again, without the entry.
    EXPECT_TRUE(std::filesystem::exists(list));
    EXPECT_FALSE(listed());
}
