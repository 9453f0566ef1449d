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
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

const char kList[] = "[first%20link]\nsrc_process=Lab%20D50\ndst_process=Offset%20CMYK\ngcr_name=soft\n\n"
                     "[second]\nsrc_process=Offset%20CMYK\ndst_process=Lab%20D50\n\n"
                     "[broken]\nsrc_process=gone\ndst_process=Lab%20D50\n";

struct Tree {
    qxtest::ScratchDir dir;
    std::string root;
    std::shared_ptr<TCMSLibrary> facade;
    Tree()
    {
        root = dir / "qx_data_cms_v010";
        fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
        fs::create_directories(root + "/w/sep2sep");
        std::ofstream(root + "/w/sep2sep/qxcms_proc_link.res") << kList;
        int32_t st = 0;
        facade = TLibraryFactory::Instance().Open(root, "", &st, false, true);
    }
    TLibrary *lib() const { return facade ? facade->GetLibrary().get() : nullptr; }
    TProcLinkFac *links() const { return lib() ? lib()->GetProcLinkFac() : nullptr; }
};

class TestLink : public TProcLink {
public:
    using TProcLink::TProcLink;
    int32_t Build(int32_t, void *, void *) override { return 0; }
    int32_t IsPermanent() override { return 1; }
};

class TestRegistration : public TProcLinkRegAndBuildTCMS {
public:
    using TProcLinkRegAndBuildTCMS::TProcLinkRegAndBuildTCMS;
    TProcLink *BuildLink(const TProcLinkPar &parameters, const TProcLinkGCRPar *preset) override
    {
        return new TestLink(parameters, preset);
    }
};

} // namespace

TEST(ProcLinkFac, RegistersTheListsOfTheProductFolders)
{
    Tree t;
    TProcLinkFac *f = t.links();
    ASSERT_NE(f, nullptr);
    TProcLinkRegAndBuild *r = f->FindRegistration("SEP2SEP", 0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->GetProduct(), "sep2sep");
    EXPECT_EQ(f->FindRegistration("sep2sep", 1), nullptr); // no "cms_device_link.res" there
    EXPECT_EQ(f->FindRegistration("nothing", 0), nullptr);
    const size_t n = f->RegistrationCount();
    // The same list again is scanned again, not registered twice; a missing list is refused.
    const std::string folder = t.root + "/w/sep2sep/";
    EXPECT_EQ(f->AddRegistration("qxcms_proc_link.res", folder.c_str(), "sep2sep", 0), 0);
    EXPECT_EQ(f->RegistrationCount(), n);
    EXPECT_EQ(f->AddRegistration("cms_device_link.res", folder.c_str(), "sep2sep", 1), -1);
    EXPECT_EQ(f->RegistrationCount(), n);

    EXPECT_EQ(f->AnyLinkListChanged(), 0);
    EXPECT_FALSE(f->NeedsSync());
    const std::string path = folder + "qxcms_proc_link.res";
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    EXPECT_EQ(f->AnyLinkListChanged(), 1);
    EXPECT_TRUE(f->NeedsSync());
    EXPECT_EQ(f->FlushLinkLists(), 0); // nothing written: no list was modified
    EXPECT_EQ(f->AnyLinkListChanged(), 1);

    f->Reset();
    EXPECT_EQ(f->RegistrationCount(), 0u);
    EXPECT_EQ(f->AnyLinkListChanged(), 0);
}

TEST(ProcLinkFac, LinksLoadedFromARegistrationAndLookedUp)
{
    Tree t;
    TProcLinkFac *f = t.links();
    ASSERT_NE(f, nullptr);
    const int32_t before = f->Count();
    TestRegistration r(t.lib(), "qxcms_proc_link.res", (t.root + "/w/sep2sep/").c_str(), "sep2sep", 0);
    ASSERT_EQ(r.Status(), 0);
    EXPECT_EQ(f->ScanRegistration(&r), 0);
    EXPECT_EQ(f->Count(), before + 2); // the entry with a missing process is passed over
    EXPECT_EQ(f->ScanRegistration(&r), 0);
    EXPECT_EQ(f->Count(), before + 2); // loaded links are not loaded twice

    const char *src = "x", *dst = "x";
    EXPECT_EQ(f->GetLinkProcNames("Sep2Sep", "FIRST LINK", &src, &dst), 0);
    EXPECT_STREQ(src, "Lab D50");
    EXPECT_STREQ(dst, "Offset CMYK");
    EXPECT_EQ(f->GetLinkProcNames("sep2sep", "broken", &src, &dst), -1);
    EXPECT_EQ(src, nullptr);
    EXPECT_EQ(dst, nullptr);

    TProcLink *l = f->OpenStoredLink("sep2sep", "second");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(f->GetReferenceCount(l), 2);
    EXPECT_EQ(f->ReferenceLink(l), l);
    EXPECT_EQ(f->GetReferenceCount(l), 3);
    f->Release(l);
    f->Release(l);
    EXPECT_EQ(f->OpenStoredLink("sep2sep", "none"), nullptr);
    EXPECT_EQ(f->ReferenceLink(nullptr), nullptr);

    TProcFac *procs = t.lib()->GetProcFac();
    TProc *s = f->GetSrcProc(l);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->GetName(), "Offset CMYK");
    procs->ReleaseProc(s);
    TProc *d = f->GetDstProc(l);
    ASSERT_NE(d, nullptr);
    procs->ReleaseProc(d);
    EXPECT_EQ(f->GetSrcProc(nullptr), nullptr);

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
    EXPECT_EQ(f->ConvertColour("Lab D50", lab, "Lab D50", xyz, nullptr, 0, nullptr), 0);
    EXPECT_NEAR(xyz[0], 50, 1e-9);
}
