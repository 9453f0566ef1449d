// The process-link factory: registrations of the link lists of the product folders, links
// loaded from a registration, lookups of loaded links, change detection of the lists, and the
// colour conversion its callers use.
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"
#include "tproclinkregandbuild.h"
#include "tspectrum.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The list as it lies on disk, with names percent-encoded: "[first%20link]" is looked up as "first
// link". The tests lean on three properties: "first link" and "second" join the same two processes
// in opposite directions, "soft" is named by the first entry alone, and "broken" names a source
// process the tree does not have.
const char kList[] = "[first%20link]\nsrc_process=Lab%20D50\ndst_process=Offset%20CMYK\ngcr_name=soft\n\n"
                     "[second]\nsrc_process=Offset%20CMYK\ndst_process=Lab%20D50\n\n"
                     "[broken]\nsrc_process=gone\ndst_process=Lab%20D50\n";

// A CMS tree that already holds a link list when the library opens. The base is told not to open,
// because the product folder and its list must be on disk before open() for the library to
// register the list and load its links.
struct Tree : qxtest::CmsTree {
    Tree() : CmsTree({.open = false})
    {
        // An output file stream does not create missing folders, so this has to come before the
        // list is written.
        fs::create_directories(root + "/w/sep2sep");
        // The stream is a temporary: it is flushed and closed at the end of this statement, so
        // open() reads a complete file.
        std::ofstream(root + "/w/sep2sep/qxcms_proc_link.res") << kList;
        open();
    }
    // Null while no library is open, which is why the tests assert the factory before they use it.
    TProcLinkFac *links() const { return lib() ? lib()->GetProcLinkFac() : nullptr; }
};

// A link that needs no table computed: Build succeeds at once, and IsPermanent answers 1 so that
// the link counts as a stored one.
class TestLink : public TProcLink {
public:
    using TProcLink::TProcLink;
    int32_t Build(int32_t, void *, void *) override { return 0; }
    int32_t IsPermanent() override { return 1; }
};

// A registration that makes TestLink objects in place of real ones. The link is created with new
// and no pointer to it is kept here, so it belongs to whoever called BuildLink.
class TestRegistration : public TProcLinkRegAndBuildTCMS {
public:
    using TProcLinkRegAndBuildTCMS::TProcLinkRegAndBuildTCMS;
    TProcLink *BuildLink(const TProcLinkPar &parameters, const TProcLinkGCRPar *preset) override
    {
        return new TestLink(parameters, preset);
    }
};

} // namespace

// Follows one list through registration, a repeated registration, a change of its file time and
// the reset of the factory.
TEST(ProcLinkFac, RegistersTheListsOfTheProductFolders)
{
    Tree t;
    TProcLinkFac *f = t.links();
    ASSERT_NE(f, nullptr);
    // The product is matched in any case, while GetProduct gives the spelling it was registered
    // under. The second argument tells the two lists of a product apart: 0 for
    // qxcms_proc_link.res, 1 for cms_device_link.res.
    TProcLinkRegAndBuild *r = f->FindRegistration("SEP2SEP", 0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->GetProduct(), "sep2sep");
    EXPECT_EQ(f->FindRegistration("sep2sep", 1), nullptr); // no "cms_device_link.res" there
    EXPECT_EQ(f->FindRegistration("nothing", 0), nullptr);
    // The tree may bring registrations of its own, so the checks below compare with this count and
    // not with a fixed number.
    const size_t n = f->RegistrationCount();
    // The same list again is scanned again, not registered twice; a missing list is refused.
    const std::string folder = t.root + "/w/sep2sep/";
    EXPECT_EQ(f->AddRegistration("qxcms_proc_link.res", folder.c_str(), "sep2sep", 0), 0);
    EXPECT_EQ(f->RegistrationCount(), n);
    EXPECT_EQ(f->AddRegistration("cms_device_link.res", folder.c_str(), "sep2sep", 1), -1);
    EXPECT_EQ(f->RegistrationCount(), n);

    // The baseline: right after a scan the recorded state and the file agree. Without this check
    // the 1 expected further down would prove nothing.
    EXPECT_EQ(f->AnyLinkListChanged(), 0);
    EXPECT_FALSE(f->NeedsSync());
    const std::string path = folder + "qxcms_proc_link.res";
    // Moving the time stamp five seconds ahead makes the change visible without waiting, even on
    // file systems with coarse time stamps. The content stays the same, so the time alone is
    // enough to report a change.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    EXPECT_EQ(f->AnyLinkListChanged(), 1);
    EXPECT_TRUE(f->NeedsSync());
    EXPECT_EQ(f->FlushLinkLists(), 0); // nothing written: no list was modified
    // Flushing does not take note of the new file time, so the outside change is still reported
    // afterwards.
    EXPECT_EQ(f->AnyLinkListChanged(), 1);

    // With the registrations gone there is no list left to compare, so the answer falls back to 0
    // although the file still carries the later time.
    f->Reset();
    EXPECT_EQ(f->RegistrationCount(), 0u);
    EXPECT_EQ(f->AnyLinkListChanged(), 0);
}

// Covers loading without duplicates, reference counts, the processes of a link and the use of
// black generation presets by name.
TEST(ProcLinkFac, LinksLoadedFromARegistrationAndLookedUp)
{
    Tree t;
    TProcLinkFac *f = t.links();
    ASSERT_NE(f, nullptr);
    // The tree's own registration loaded the list as stored links; the entry with a missing
    // process is passed over.
    TProcLink *first = f->OpenStoredLink("sep2sep", "first link");
    // Opening a stored link adds a reference for the caller, which the Release below gives back.
    // The link itself stays loaded.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->IsPermanent(), 1);
    f->Release(first);
    EXPECT_EQ(f->OpenStoredLink("sep2sep", "broken"), nullptr);
    const int32_t before = f->Count();
    // A second registration of the same file and product, living on the stack. It is declared
    // after the tree and so destroyed before it, which is why the factory is reset at the end of
    // the test while both still exist.
    TestRegistration r(t.lib(), "qxcms_proc_link.res", (t.root + "/w/sep2sep/").c_str(), "sep2sep", 0);
    ASSERT_EQ(r.Status(), 0);
    EXPECT_EQ(f->ScanRegistration(&r), 0);
    EXPECT_EQ(f->Count(), before); // loaded links are not loaded twice
    EXPECT_EQ(f->ScanRegistration(&r), 0);
    EXPECT_EQ(f->Count(), before);

    const char *src = "x", *dst = "x";
    // Product and link name are found in any case, and the names come back decoded: "Lab%20D50" in
    // the list is "Lab D50" here.
    EXPECT_EQ(f->GetLinkProcNames("Sep2Sep", "FIRST LINK", &src, &dst), 0);
    EXPECT_STREQ(src, "Lab D50");
    EXPECT_STREQ(dst, "Offset CMYK");
    // Both pointers still hold the names from the successful call, so the null checks that follow
    // show that a failed lookup clears its outputs and does not leave old names behind.
    EXPECT_EQ(f->GetLinkProcNames("sep2sep", "broken", &src, &dst), -1);
    EXPECT_EQ(src, nullptr);
    EXPECT_EQ(dst, nullptr);

    TProcLink *l = f->OpenStoredLink("sep2sep", "second");
    ASSERT_NE(l, nullptr);
    // One reference is the factory's own for a stored link, the other is the caller's.
    // ReferenceLink raises this to 3, and the two releases bring it down to 1, so l is still valid
    // for the calls further down.
    EXPECT_EQ(f->GetReferenceCount(l), 2);
    EXPECT_EQ(f->ReferenceLink(l), l);
    EXPECT_EQ(f->GetReferenceCount(l), 3);
    f->Release(l);
    f->Release(l);
    EXPECT_EQ(f->OpenStoredLink("sep2sep", "none"), nullptr);
    EXPECT_EQ(f->ReferenceLink(nullptr), nullptr);

    TProcFac *procs = t.lib()->GetProcFac();
    // The process is handed out with a reference that has to be given back to the process factory,
    // not to the link factory.
    TProc *s = f->GetSrcProc(l);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->GetName(), "Offset CMYK");
    procs->ReleaseProc(s);
    TProc *d = f->GetDstProc(l);
    ASSERT_NE(d, nullptr);
    procs->ReleaseProc(d);
    EXPECT_EQ(f->GetSrcProc(nullptr), nullptr);

    // "soft" is known from the gcr_name of "first link". Unlike product and link names, preset
    // names are compared with their case.
    EXPECT_EQ(f->IsGCRPresetUsed("soft"), 1);
    EXPECT_EQ(f->IsGCRPresetUsed("SOFT"), 0); // exact names
    EXPECT_EQ(f->IsGCRPresetUsed(nullptr), 0);
    f->Reset(); // links go before the lists they came from
    EXPECT_EQ(f->Count(), 0);
}

TEST(ProcLinkFac, StandardLinksAndColourConversionStayAvailable)
{
    Tree t;
    TProcLinkFac *f = t.links();
    ASSERT_NE(f, nullptr);
    const char *src = nullptr, *dst = nullptr;
    EXPECT_EQ(f->GetLinkProcNames("", "", &src, &dst), 0); // the database's standard links
    const double lab[3] = {50, 0, 0};
    double xyz[3] = {};
    // Source and destination are the same process, so L = 50 has to come back as 50. The result is
    // therefore Lab, whatever the array is called.
    EXPECT_EQ(f->ConvertColour("Lab D50", lab, "Lab D50", xyz, nullptr, 0, nullptr), 0);
    EXPECT_NEAR(xyz[0], 50, 1e-9);
}

// Checks when a request is answered with an existing link and when a new one is made, then
// compares the link's byte conversion with the same conversion done step by step.
TEST(ProcLinkFac, MakesLinksAndReusesEqualOnes)
{
    Tree t;
    TProcLinkFac *f = t.links();
    ASSERT_NE(f, nullptr);
    TProcFac *procs = t.lib()->GetProcFac();
    TProc *lab = procs->GetProc("Lab D50"), *cmyk = procs->GetProc("Offset CMYK"), *spec = procs->GetProc("spec");
    ASSERT_NE(cmyk, nullptr);
    const int32_t before = f->Count();
    TCMS_ProcLinkParams b;
    TProcLink *a = f->MakeProcLink("sep2sep", lab, cmyk, &b);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetStatus(), 0);
    EXPECT_STREQ(a->GetProduct(), "sep2sep");
    const std::string name = a->GetName();
    // A generated name is "procl_", six characters, followed by six digits, which makes 12. The
    // search for a non-digit therefore starts at position 6.
    ASSERT_EQ(name.size(), 12u);
    EXPECT_EQ(name.rfind("procl_", 0), 0u);
    EXPECT_EQ(name.find_first_not_of("0123456789", 6), std::string::npos);
    EXPECT_EQ(f->Count(), before + 1);

    // An equal request gets the same link with one more reference; without reuse a new one.
    TProcLink *again = f->MakeProcLink("SEP2SEP", lab, cmyk, &b);
    // Reuse is on in the default parameters. The product's case does not matter for equality, and
    // no second link is added to the list.
    EXPECT_EQ(again, a);
    EXPECT_EQ(f->GetReferenceCount(a), 2);
    b.reuse = 0;
    TProcLink *fresh = f->MakeProcLink("sep2sep", lab, cmyk, &b);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, a);
    // Although the two links are equal in everything requested, they need different names, because
    // a link is looked up by product and name.
    EXPECT_STRNE(fresh->GetName(), a->GetName());
    b.reuse = 1;
    b.cmatch = 2; // another intent of an ICC destination: not equal
    TProcLink *other = f->MakeProcLink("sep2sep", lab, cmyk, &b);
    EXPECT_NE(other, a);
    // Four requests, three links: a, fresh and other. The repeated request only added a reference
    // to a.
    EXPECT_EQ(f->Count(), before + 3);
    // A few samples go colour by colour through the link's own conversion.
    const uint8_t in[3] = {128, 128, 128};
    uint8_t out[4] = {};
    EXPECT_EQ(a->ConvertInterleaved(in, 3, out, 4, 1), 0);
    double v[3], d[4];
    // The expected bytes are built by hand: bytes to device values of the source, through the
    // link's colour conversion, then to bytes of the destination. Both code ranges run from 0 to
    // 255, but the two calls take them at different places in their argument lists.
    ASSERT_EQ(lab->BytesToDev(in, 0, 255, v), 0);
    ASSERT_EQ(a->ConvertColour(v, d, nullptr, 1, 0), 0);
    uint8_t expected[4];
    ASSERT_EQ(cmyk->DevToBytes(d, expected, 0, 255), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;

    // A spectral destination gives no link and leaves nothing behind.
    EXPECT_EQ(f->MakeProcLink("sep2sep", lab, spec, &b), nullptr);
    // The failed request must not leave a half-made link in the list, so the count stays at the
    // three links made above.
    EXPECT_EQ(f->Count(), before + 3);
    EXPECT_EQ(f->MakeProcLink("sep2sep", nullptr, cmyk, &b), nullptr);
    EXPECT_EQ(f->AdoptLink(nullptr), nullptr);

    // a appears twice because the repeated request returned the same pointer with a second
    // reference. Releasing it once would keep the link loaded and the count below would be one too
    // high.
    for (TProcLink *l : {a, a, fresh, other})
        f->Release(l);
    EXPECT_EQ(f->Count(), before);
    for (TProc *p : {lab, cmyk, spec})
        procs->ReleaseProc(p);
}

// Two ways for the illuminants to disagree, each with its own message, followed by the request
// that fits.
TEST(ProcLinkFac, AnIlluminantThatDoesNotFitTheProcessesGivesNoLink)
{
    // A CIELAB process characterised under D65 beside the tree's D50 processes.
    struct D65Tree : qxtest::CmsTree {
        // As with the other tree, the addition must be on disk before open(). Append mode keeps
        // the processes already in the list, which this test also needs.
        D65Tree() : CmsTree({.open = false})
        {
            std::ofstream(root + "/w/cmn/qxcms_proc.res", std::ios::app)
                << "[Lab D65]\ntype=lab\nnrinks=3\ninkn1=L\ninkn2=a\ninkn3=b\nkink=-1\n"
                   "illum=CIE Illuminant D65\nwenc=100\nbenc=0\ncdb_supp=1\n";
            open();
        }
    } t;
    TProcLinkFac *f = t.lib() ? t.lib()->GetProcLinkFac() : nullptr;
    ASSERT_NE(f, nullptr);
    TProcFac *procs = t.lib()->GetProcFac();
    TProc *lab = procs->GetProc("Lab D50"), *cmyk = procs->GetProc("Offset CMYK");
    TProc *lab65 = procs->GetProc("Lab D65");
    ASSERT_NE(cmyk, nullptr);
    ASSERT_NE(lab65, nullptr);
    ASSERT_STREQ(lab65->GetIlluminantName(), "CIE Illuminant D65");
    // Looked up by the name the process itself reports, so the proposal is the illuminant of "Lab
    // D65" and differs from that of the other two processes.
    const TIlluminant *d65 = t.lib()->GetIlluminantFactory()->GetIlluminant(lab65->GetIlluminantName());
    ASSERT_NE(d65, nullptr);
    const int32_t before = f->Count();
    qxtest::ErrorCapture errors;
    // A proposal of another illuminant than the processes' own.
    TCMS_ProcLinkParams b;
    b.illuminant = d65;
    // Both processes are characterised under D50, so they agree with each other and it is the
    // proposal that gets refused.
    EXPECT_EQ(f->MakeProcLink("links", lab, cmyk, &b), nullptr);
    EXPECT_TRUE(errors.saw("Wrong proposed illuminant"));
    EXPECT_TRUE(errors.saw("Error while determining the illuminant of the processlink"));
    // Processes of different illuminants, the proposal the source's.
    EXPECT_EQ(f->MakeProcLink("links", lab65, cmyk, &b), nullptr);
    EXPECT_TRUE(errors.saw("Processes are characterized by a different illuminant"));
    EXPECT_TRUE(errors.saw("Error while determining the illuminant of the processlink"));
    // Neither refusal may leave a link in the list.
    EXPECT_EQ(f->Count(), before);
    // The processes' own illuminant builds the link.
    b.illuminant = nullptr;
    // Without a proposal the link takes the illuminant its two processes share. This shows that
    // the refusals above came from the illuminants and not from the processes.
    TProcLink *made = f->MakeProcLink("links", lab, cmyk, &b);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetStatus(), 0);
    f->Release(made);
    for (TProc *p : {lab, cmyk, lab65})
        procs->ReleaseProc(p);
}

// A name counts as taken when a table file of that name exists, even if no list mentions it.
TEST(ProcLinkFac, UniqueNamesAvoidTableFiles)
{
    Tree t;
    TProcLinkFac *f = t.links();
    ASSERT_NE(f, nullptr);
    // The file name is percent-encoded like the names in the lists, so "my%20link.pl" occupies the
    // link name "my link".
    std::ofstream(t.root + "/w/sep2sep/my%20link.pl") << "x";
    fs::create_directories(t.root + "/r/sep2sep");
    // A second place and a second kind of table: the "r" folder is searched as well as "w", and
    // ".mcdl" counts as well as ".pl".
    std::ofstream(t.root + "/r/sep2sep/other.mcdl") << "x";
    EXPECT_TRUE(f->LinkFileExists("sep2sep", "my link", 0));
    EXPECT_TRUE(f->LinkFileExists("sep2sep", "other", 0));
    EXPECT_FALSE(f->LinkFileExists("sep2sep", "none", 0));
    EXPECT_FALSE(f->LinkFileExists(nullptr, "none", 0));
    char small[8];
    // A generated name takes 12 characters and a terminator, 13 bytes in all. A buffer of 8 is
    // refused and no shortened name is accepted.
    EXPECT_EQ(f->MakeUniqueLinkName("sep2sep", small, sizeof small), -1);
    char name[127];
    EXPECT_EQ(f->MakeUniqueLinkName("sep2sep", name, sizeof name), 0);
    EXPECT_EQ(std::string(name).rfind("procl_", 0), 0u);
}

// Creates missing lists for a product, leaves existing ones untouched and refuses names that are
// not plain folder names.
TEST(ProcLinkFac, EnsureLinkListsOfAProduct)
{
    Tree t;
    TProcLinkFac *f = t.links();
    ASSERT_NE(f, nullptr);
    const size_t n = f->RegistrationCount();
    // Surrounding white space is dropped and the name put in lower case, so this request creates
    // and registers the lists of the folder "ucr".
    EXPECT_EQ(f->EnsureLinkLists("  Ucr\t\n"), 0);
    EXPECT_TRUE(fs::exists(t.root + "/w/ucr/qxcms_proc_link.res"));
    EXPECT_TRUE(fs::exists(t.root + "/w/ucr/cms_device_link.res"));
    EXPECT_EQ(fs::file_size(t.root + "/w/ucr/cms_device_link.res"), 0u);
    EXPECT_EQ(f->RegistrationCount(), n + 2);
    EXPECT_NE(f->FindRegistration("ucr", 1), nullptr);
    // Lists that exist are left alone.
    const std::string list = t.root + "/w/sep2sep/qxcms_proc_link.res";
    // This product has its process-link list but not the device-link list. The missing one is
    // added, and the first line read back below shows that the existing file was not started
    // afresh.
    EXPECT_EQ(f->EnsureLinkLists("sep2sep"), 0);
    std::ifstream in(list);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "[first%20link]");
    EXPECT_EQ(f->EnsureLinkLists("ucr"), 0);
    // Two lists for ucr and one for sep2sep make three. The repeated call for ucr added nothing.
    EXPECT_EQ(f->RegistrationCount(), n + 3); // the second list of sep2sep

    qxtest::ErrorCapture cap;
    // Blank or missing names, the two dot folders, both kinds of path separator and a control
    // character. Each would give no folder name, or one that leads out of the product's place
    // under "w" or is unfit for use.
    const char *const bads[] = {"", "   ", nullptr, "..", "a/b", "..\\up", "x\x01y", "."};
    for (const char *bad : bads)
        EXPECT_EQ(f->EnsureLinkLists(bad), -1) << (bad ? bad : "(null)");
    EXPECT_FALSE(fs::exists(t.root + "/w/a"));
    // Joined to the "w" folder, ".." would have put a list in the root of the tree, which is where
    // this looks.
    EXPECT_FALSE(fs::exists(t.root + "/qxcms_proc_link.res"));
}

// Finds the loaded links that use a process on either side, and shows how the three queries differ
// in what they return.
TEST(ProcLinkFac, LinksOfAProcess)
{
    Tree t;
    TProcLinkFac *f = t.links();
    ASSERT_NE(f, nullptr);
    TestRegistration r(t.lib(), "qxcms_proc_link.res", (t.root + "/w/sep2sep/").c_str(), "sep2sep", 0);
    f->ScanRegistration(&r);
    std::vector<std::string> names, products;
    EXPECT_EQ(f->ListLinksOfProcess("Offset CMYK", &names, &products), 0);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(products[0], "sep2sep");
    // "first link" has the process as its source and "second" as its destination. The entry
    // "broken" names it too, but was never loaded, so the count is 2 and not 3.
    EXPECT_EQ(f->CountLinksOfProcess("Lab D50"), 2);
    EXPECT_EQ(f->CountLinksOfProcess("offset cmyk"), 0); // exact names
    EXPECT_EQ(f->CountLinksOfProcess(nullptr), 0);
    // The result is a yes or no, not a number: it is 1 although two links match. Both lists may be
    // left out.
    EXPECT_EQ(f->FindLinksOfProcess("Lab D50", nullptr, nullptr), 1);
    std::vector<std::string> found, where;
    EXPECT_EQ(f->FindLinksOfProcess("Lab D50", &found, &where), 1);
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(where.size(), 2u);
    // A search without a match leaves the caller's lists as they were, so the two names found
    // before are still there.
    EXPECT_EQ(f->FindLinksOfProcess("gone", &found, &where), 0);
    EXPECT_EQ(found.size(), 2u);
    // Drops the links while the registration on the stack still exists. At the end of the test r
    // is destroyed before the tree.
    f->Reset();
}

// Ties the process factory to the link factory: a process cannot be deleted while a loaded link
// refers to it.
TEST(ProcLinkFac, ProcessesThatStoredLinksUseAreNotDeleted)
{
    Tree t;
    // Only the stored links use processes here: the tree's colour strategies go.
    fs::remove_all(t.root + "/w/coltrfrm");
    // Opened again so that the library no longer knows the strategies just removed. The factory
    // pointer has to be fetched after this, since it belongs to the library now open.
    t.open();
    TProcLinkFac *f = t.links();
    ASSERT_NE(f, nullptr);
    TestRegistration r(t.lib(), "qxcms_proc_link.res", (t.root + "/w/sep2sep/").c_str(), "sep2sep", 0);
    f->ScanRegistration(&r);
    TProcFac *procs = t.fac();
    std::vector<std::string> users;
    // The process factory accepts another case here, whereas the link factory's own queries by
    // process name compare exactly. The two users are "first link" and "second".
    EXPECT_EQ(procs->IsProcInUse("offset cmyk", &users), 1); // any spelling of a loaded process
    EXPECT_EQ(users.size(), 2u);
    EXPECT_EQ(procs->IsProcInUse("TCS Inks", nullptr), 0);
    // The return value -2 reports a process in use. The check after it makes sure that the refusal
    // came before anything was removed.
    EXPECT_EQ(procs->DeleteProc("Lab D50"), -2);
    EXPECT_EQ(procs->ProcExists("Lab D50"), 1);
    f->Reset();
    // Use is judged by the links loaded, not by the list on disk: the file still names the
    // process, yet after the reset it counts as unused.
    EXPECT_EQ(procs->IsProcInUse("Offset CMYK", nullptr), 0);
}

// Covers retrieval by code ranges, filtered searches, the treatment of the short illuminant name
// and the search for an equal link.
TEST(ProcLinkFac, StoredLinksFoundByNameRangesAndFilters)
{
    Tree t;
    TProcLinkFac *f = t.links();
    ASSERT_NE(f, nullptr);
    TestRegistration r(t.lib(), "qxcms_proc_link.res", (t.root + "/w/sep2sep/").c_str(), "sep2sep", 0);
    f->ScanRegistration(&r);

    // With plain ranges of 0 to 255 on both sides the stored link itself is handed out. After the
    // Release the factory's own reference keeps l valid for the comparisons below.
    TProcLink *l = f->GetProcLink("SEP2SEP", "first link", 0, 255, 0, 255);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(f->GetReferenceCount(l), 2);
    f->Release(l);
    {
        // Other code ranges are served by a variant of the stored link, made anew.
        TProcLink *variant = f->GetProcLink("sep2sep", "first link", 255, 0, 0, 255);
        ASSERT_NE(variant, nullptr);
        EXPECT_NE(variant, l);
        EXPECT_EQ(f->GetReferenceCount(variant), 1);
        f->Release(variant); // a temporary variant goes with its last user
        qxtest::ErrorCapture cap;
        EXPECT_EQ(f->GetProcLink("sep2sep", "no such link", 0, 255, 0, 255), nullptr);
        EXPECT_TRUE(cap.saw("No Such Process link in database !!"));
    }

    // One filtered search with its expected names in order. A null name, or -1 for black mode or
    // intent, leaves that filter out.
    struct Case {
        const char *what, *product, *src, *dst;
        int32_t black, intent;
        const char *illuminant;
        std::vector<std::string> names;
    };
    // The list sets neither black mode nor intent, so the rows with 2 and 3 match both links
    // through the values links get by default.
    const Case cases[] = {
        {"all of the product", "sep2sep", nullptr, nullptr, -1, -1, nullptr, {"first link", "second"}},
        {"product compared exactly", "SEP2SEP", nullptr, nullptr, -1, -1, nullptr, {}},
        {"by source", "sep2sep", "Offset CMYK", nullptr, -1, -1, nullptr, {"second"}},
        {"by destination", "", nullptr, "Offset CMYK", -1, -1, nullptr, {"first link"}},
        {"by black mode", "sep2sep", nullptr, nullptr, 2, -1, nullptr, {"first link", "second"}},
        {"by other black mode", "sep2sep", nullptr, nullptr, 1, -1, nullptr, {}},
        {"by intent", "sep2sep", nullptr, nullptr, -1, 3, nullptr, {"first link", "second"}},
        {"by illuminant", "sep2sep", nullptr, nullptr, -1, -1, "CIE Illuminant D50", {"first link", "second"}},
        {"by other illuminant", "sep2sep", nullptr, nullptr, -1, -1, "D65", {}},
        {"illuminant name compared exactly", "sep2sep", nullptr, nullptr, -1, -1, "cie illuminant d50", {}},
        {"a short D50 name is not the link's", "sep2sep", nullptr, nullptr, -1, -1, "D50", {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> found;
        TProcLink *link = nullptr;
        // The flag before the last argument starts a search with 1 and continues it with 0. No
        // position is passed in, so the factory side remembers it and two searches must not be
        // interleaved. The row "by source" gets "second", then null, which ends the loop and also
        // clears link.
        for (const char *n = f->FindStoredLink(c.product, c.src, c.dst, c.black, c.intent, 0, c.illuminant, 1, &link);
             n; n = f->FindStoredLink(c.product, c.src, c.dst, c.black, c.intent, 0, c.illuminant, 0, &link)) {
            ASSERT_NE(link, nullptr);
            found.emplace_back(n);
        }
        EXPECT_EQ(link, nullptr) << c.what;
        EXPECT_EQ(found, c.names) << c.what;
    }
    EXPECT_STREQ(f->FindStoredLink("sep2sep", nullptr, nullptr, -1, -1, 1, nullptr, 1, nullptr), "first link");

    // A link recorded under the short name "D50" answers a search for "CIE Illuminant D50", in
    // any case; its own name is still compared exactly.
    TIlluminantFactory *illuminants = t.lib()->GetIlluminantFactory();
    ASSERT_NE(illuminants, nullptr);
    const TIlluminant *d50 = illuminants->GetIlluminant("CIE Illuminant D50");
    ASSERT_NE(d50, nullptr);
    // Adds the same spectrum under the short name, so that the link can be switched to "D50"
    // without a change of the light itself.
    ASSERT_NE(illuminants->AddFromSpectrum(d50->Spectrum(), "D50"), nullptr);
    // This lookup lends the pointer: unlike the links from OpenStoredLink and GetProcLink, it is
    // not released here.
    TProcLink *first = f->FindLink("sep2sep", "first link");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->SetIlluminantByName("D50"), 0);
    ASSERT_STREQ(first->GetIlluminantName(), "D50");
    // From here "first link" is recorded as "D50" and "second" keeps the long name. The long name
    // matches both, in lower case it matches the first alone because the second is compared
    // exactly, and "d50" matches neither.
    const std::pair<const char *, std::vector<std::string>> short_name[] = {
        {"CIE Illuminant D50", {"first link", "second"}},
        {"cie illuminant d50", {"first link"}},
        {"D50", {"first link"}},
        {"d50", {}},
    };
    for (const auto &[wanted, names] : short_name) {
        std::vector<std::string> found;
        for (const char *n = f->FindStoredLink("sep2sep", nullptr, nullptr, -1, -1, 0, wanted, 1, nullptr); n;
             n = f->FindStoredLink("sep2sep", nullptr, nullptr, -1, -1, 0, wanted, 0, nullptr))
            found.emplace_back(n);
        EXPECT_EQ(found, names) << wanted;
    }
    // The stored link was changed in place, so its long name is put back before the equality
    // checks that follow.
    ASSERT_EQ(first->SetIlluminantByName("CIE Illuminant D50"), 0);

    // An equal request finds the stored link, unless permanent links are skipped.
    TCMS_ProcLinkParams b;
    b.linkMode = 2;
    EXPECT_EQ(f->FindEqualLink("sep2sep", l->GetSrcProc(), l->GetDstProc(), &b), l);
    // This is a setting of the factory, not of one request: the same call with the same parameters
    // now finds nothing. It is switched off again below.
    EXPECT_EQ(f->SetSkipPermanent(1), 0);
    EXPECT_EQ(f->GetSkipPermanent(), 1);
    EXPECT_EQ(f->FindEqualLink("sep2sep", l->GetSrcProc(), l->GetDstProc(), &b), nullptr);
    f->SetSkipPermanent(0);
    f->Reset();
}

// Covers the default mapping parameters for a pair of processes and the links made from given or
// default ones.
TEST(ProcLinkFac, LinksForInversions)
{
    Tree t;
    TProcLinkFac *f = t.links();
    ASSERT_NE(f, nullptr);
    TProcFac *procs = t.lib()->GetProcFac();
    TProc *lab = procs->GetProc("Lab D50"), *cmyk = procs->GetProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);

    // MakeDefaultMap hands over a new object that the caller must delete, hence the unique_ptr.
    // Intent and black mode come from the last two arguments, and the black index 3 is the fourth
    // ink counted from zero.
    std::unique_ptr<TMap> to_cmyk(TProcLinkFac::MakeDefaultMap(lab, cmyk, 3, 1));
    ASSERT_NE(to_cmyk, nullptr);
    EXPECT_EQ(to_cmyk->GetBlackIndex(), 3);
    EXPECT_EQ(to_cmyk->GetBlackMode(), 1); // an ICC destination with four inks
    EXPECT_EQ(to_cmyk->GetIntent(), 3);
    EXPECT_EQ(to_cmyk->GetChannelCount(), 4);
    std::unique_ptr<TMap> to_lab(TProcLinkFac::MakeDefaultMap(cmyk, lab, 5, 0));
    // A Lab destination has no black ink, which is expressed by the index -1.
    EXPECT_EQ(to_lab->GetBlackIndex(), -1);
    EXPECT_EQ(to_lab->GetBlackMode(), 0);
    EXPECT_EQ(TProcLinkFac::MakeDefaultMap(nullptr, lab, 5, 0), nullptr);

    const int32_t before = f->Count();
    TMap wanted(3, 0, 4, 1, 0.0, 4, 3, 0);
    TProcLink *a = f->MakeMappedProcLink("sep2sep", lab, cmyk, "CIE Illuminant D50", nullptr, nullptr, 0, &wanted);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetIntent(), 3);
    EXPECT_EQ(wanted.GetBlackMode(), 1); // the caller's parameters stay as they were
    TProcLink *b = f->MakeMappedProcLink("sep2sep", lab, cmyk, "", nullptr, nullptr, 0, &wanted);
    EXPECT_EQ(b, a);
    // The argument before the map is the link mode. With 1 in place of 0 the request no longer
    // equals the first one, so a separate link is made.
    TProcLink *c = f->MakeMappedProcLink("sep2sep", lab, cmyk, nullptr, nullptr, nullptr, 1, &wanted);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, a);
    EXPECT_EQ(c->GetLinkMode(), 1);
    // Without a map the link gets default parameters, seen here in the intent 5 where the given
    // map had 3.
    TProcLink *d = f->MakeMappedProcLink("sep2sep", lab, cmyk, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetIntent(), 5);
    EXPECT_EQ(f->MakeMappedProcLink("sep2sep", nullptr, cmyk, nullptr, nullptr, nullptr, 0, nullptr), nullptr);
    // The links a and b are one, so a, c and d make three. The request without a source added
    // none.
    EXPECT_EQ(f->Count(), before + 3);
    for (TProcLink *l : {a, b, c, d})
        f->Release(l);
    EXPECT_EQ(f->Count(), before);
    procs->ReleaseProc(lab);
    procs->ReleaseProc(cmyk);
}

namespace {
// A factory whose list takes no new element (as when memory runs out).
class RefusingLinkFac : public TProcLinkFac {
public:
    // The list gets its elements from this method, so a null return makes adding a link fail at
    // the last step, after the link itself was made.
    TObjEl *NewElement(TObj *) override { return nullptr; }
};
} // namespace

TEST(ProcLinkFac, ALinkTheListDoesNotTakeIsNotHandedOut)
{
    Tree t;
    ASSERT_NE(t.links(), nullptr);
    TProcFac *procs = t.lib()->GetProcFac();
    TProc *lab = procs->GetProc("Lab D50"), *cmyk = procs->GetProc("Offset CMYK");
    ASSERT_NE(lab, nullptr);
    ASSERT_NE(cmyk, nullptr);
    // This factory stands apart from the one the library owns, so it must be given the library
    // before use. It is declared after the tree and goes before it.
    RefusingLinkFac f;
    f.SetLibrary(t.lib());
    // Neither handed out nor kept: the leak checker of the sanitizer build sees it deleted.
    EXPECT_EQ(f.GetLink("computed", lab, cmyk, t.lib()->GetIlluminant(), nullptr, nullptr, 0, nullptr), nullptr);
    TCMS_ProcLinkParams b;
    // Reuse is off, so the request has to make a new link and reaches the refusing list.
    b.reuse = 0;
    EXPECT_EQ(f.MakeProcLink("links", lab, cmyk, &b), nullptr);
    EXPECT_EQ(f.Count(), 0);
    // The ordinary factory takes and hands out the same request.
    TProcLink *l = t.links()->GetLink("computed", lab, cmyk, t.lib()->GetIlluminant(), nullptr, nullptr, 0, nullptr);
    ASSERT_NE(l, nullptr);
    // A computed link starts with the caller's reference alone. The equal request after it returns
    // the same link and raises the count to 2, so two releases are due.
    EXPECT_EQ(t.links()->GetReferenceCount(l), 1);
    EXPECT_EQ(t.links()->GetLink("computed", lab, cmyk, t.lib()->GetIlluminant(), nullptr, nullptr, 0, nullptr), l);
    EXPECT_EQ(t.links()->GetReferenceCount(l), 2);
    t.links()->Release(l);
    t.links()->Release(l);
    procs->ReleaseProc(lab);
    procs->ReleaseProc(cmyk);
}
