// The process factory over a copy of the test data tree: loading the process lists and ICC
// folders, references, variants, part and colorimetric processes, unique names, saving,
// change detection, database operations and imports, and bad lists and files.
#include "cmsif_tag_list.h"
#include "idb_ink.h"
#include "pitdb.h"
#include "sfm_print.h"
#include "tidb.h"
#include "tlibrary.h"
#include "tcms_proc.h"
#include "tprocfac.h"
#include "tprociccdev.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkpar.h"
#include "tprocregandbuild.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char *kCmykProfile = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A copy of the committed tree with Ghostscript's CMYK profile in its read-only "icc" folder.
struct Tree : qxtest::CmsTree {
    explicit Tree(const std::string &extra_list = {}) : CmsTree({.open = false})
    {
        fs::copy_file(kCmykProfile, root + "/r/icc/ps_cmyk.icc");
        if (!extra_list.empty())
            std::ofstream(root + "/w/cmn/qxcms_proc.res", std::ios::app) << extra_list;
        open();
    }
};

} // namespace

TEST(ProcFac, LoadsTheProcessListsAndProfilesOfTheTree)
{
    Tree t;
    TProcFac *f = t.fac();
    ASSERT_NE(f, nullptr);
    TProc *lab = f->GetProc("lab d50");
    ASSERT_NE(lab, nullptr);
    EXPECT_STREQ(lab->GetType(), "lab");
    EXPECT_EQ(lab->IsColorimetric(), 1);
    EXPECT_EQ(lab->IsPermanent(), 1);
    TProc *cmyk = f->GetProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);
    EXPECT_EQ(cmyk->IsICCDevice(), 1);
    EXPECT_EQ(cmyk->GetBlackIndex(), 3);
    EXPECT_STREQ(cmyk->GetInkName(3), "black");
    EXPECT_EQ(cmyk->GetAttributes().texts[TProcAttributes::Substrate], "coated");
    EXPECT_STREQ(f->GetDefaultProcName("print"), "Offset CMYK");
    EXPECT_EQ(f->IsReadOnlyProc("Offset CMYK"), 1);
    // The profile of the "icc" folder is a process of its own, named by its file.
    TProc *file = f->GetProc("offset_cmyk.icc");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->IsICCDevice(), 1);
    double lab_a[3], lab_b[3];
    const double v[] = {0.5, 0.8, 1.0, 0.9};
    ASSERT_EQ(cmyk->DevToLab(v, lab_a, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(file->DevToLab(v, lab_b, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_NEAR(lab_a[0], lab_b[0], 1e-9);
    // The colorimetric processes every database knows.
    for (const char *name : {"lab", "xyz", "spec", "lab_wp"})
        EXPECT_EQ(f->ProcExists(name), 1) << name;
    f->ReleaseProc(lab);
    f->ReleaseProc(cmyk);
    f->ReleaseProc(file);
    EXPECT_EQ(f->ProcExists("Offset CMYK"), 1); // the factory keeps its own reference
}

TEST(ProcFac, QueriesByProcessName)
{
    Tree t;
    TProcFac *f = t.fac();
    ASSERT_NE(f, nullptr);
    struct Case {
        const char *name;
        int32_t black_fourth, icc;
    };
    for (const Case &c : {Case{"Offset CMYK", 1, 1}, Case{"offset cmyk", 1, 1}, Case{"lab d50", 0, 0},
                          Case{"no such process", 0, -1}, Case{"", 0, -1}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f->BlackIsFourthInk(c.name), c.black_fourth);
        EXPECT_EQ(f->IsICCDeviceProc(c.name), c.icc);
    }
    EXPECT_EQ(f->BlackIsFourthInk(nullptr), 0);
    EXPECT_EQ(f->IsICCDeviceProc(nullptr), -1);

    std::string stored;
    int32_t black = 7, count = 0;
    std::vector<std::string> books, inks;
    ASSERT_EQ(f->GetProcInkInfo("offset cmyk", &stored, &black, &count, &books, &inks), 0);
    EXPECT_EQ(stored, "Offset CMYK");
    EXPECT_EQ(black, 3);
    ASSERT_EQ(count, 4);
    ASSERT_EQ(inks.size(), 4u);
    ASSERT_EQ(books.size(), 4u);
    EXPECT_EQ(inks[3], "black");
    black = 7;
    EXPECT_EQ(f->GetProcInkInfo("no such process", &stored, &black, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(black, -1);
    // The Lab process's channels have names but no ink books: asked for the books, the answer
    // is non-zero and the black index -1; the lists are filled all the same. Without the books
    // asked for, the names are all there.
    black = 7;
    EXPECT_EQ(f->GetProcInkInfo("lab d50", &stored, &black, &count, &books, &inks), 1);
    EXPECT_EQ(black, -1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(inks, (std::vector<std::string>{"L", "a", "b"}));
    EXPECT_EQ(books, (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(f->GetProcInkInfo("lab d50", &stored, &black, &count, nullptr, &inks), 0);
    EXPECT_EQ(f->GetProcInkInfo("lab d50", nullptr, nullptr, &count, nullptr, nullptr), 0);

    // The ink-set id is that of a loaded process only.
    TProc *cmyk = f->GetProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);
    EXPECT_EQ(f->GetProcInkSetId("Offset CMYK"), cmyk->ComputeInkSetId());
    f->ReleaseProc(cmyk);
    EXPECT_EQ(f->GetProcInkSetId("no such process"), 0);
    EXPECT_EQ(f->GetProcInkSetId(nullptr), 0);
}

TEST(ProcFac, VariantsKeepTheirOwnCorrectionGroup)
{
    Tree t;
    TProcFac *f = t.fac();
    TIdb *idb = dynamic_cast<TIdb *>(t.lib()->GetIdb());
    ASSERT_TRUE(f && idb);
    std::unique_ptr<TInk> yellowish(idb->GetInk("TCS", "TCS05")), other(idb->GetInk("TCS", "TCS13"));
    ASSERT_TRUE(yellowish && other);
    const TBackground first(*yellowish), second(*other);
    ASSERT_FALSE(first.IsEmpty());
    // The caller's group may go before the variant made for it.
    auto group = std::make_unique<TWFC>(t.lib(), &first);
    TProc *v1 = f->GetProc("Offset CMYK", group.get());
    ASSERT_NE(v1, nullptr);
    group.reset();
    ASSERT_NE(v1->GetCorrectionGroup(), nullptr);
    ASSERT_NE(v1->GetCorrectionGroup()->GetBackground(), nullptr);
    EXPECT_TRUE(*v1->GetCorrectionGroup()->GetBackground() == first);
    // An equal group finds it; a group of another substrate gets a variant of its own.
    TWFC same(t.lib(), &first), another(t.lib(), &second);
    TProc *v2 = f->GetProc("Offset CMYK", &same);
    TProc *v3 = f->GetProc("Offset CMYK", &another);
    EXPECT_EQ(v2, v1);
    ASSERT_NE(v3, nullptr);
    EXPECT_NE(v3, v1);
    // Each prints no ink as its own substrate.
    const double none[4] = {1, 1, 1, 1};
    double a[3], b[3];
    ASSERT_EQ(v1->DevToXYZ(none, a, 5, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(v3->DevToXYZ(none, b, 5, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_GT(std::fabs(a[2] - b[2]) + std::fabs(a[0] - b[0]), 1.0);
    // A copy of a variant prints on the variant's substrate, not on the process's white.
    std::unique_ptr<TProc> copy(v1->Clone());
    ASSERT_NE(copy, nullptr);
    TProc *base = f->GetProc("Offset CMYK");
    ASSERT_NE(base, nullptr);
    const double half[4] = {0.5, 0.8, 1, 0.9};
    for (const double *d : {none, half}) {
        double c[3], v[3], w[3];
        ASSERT_EQ(copy->DevToXYZ(d, c, 5, nullptr, nullptr, nullptr, 0), 0);
        ASSERT_EQ(v1->DevToXYZ(d, v, 5, nullptr, nullptr, nullptr, 0), 0);
        ASSERT_EQ(base->DevToXYZ(d, w, 5, nullptr, nullptr, nullptr, 0), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(c[k], v[k], 1e-9) << k;
        EXPECT_GT(std::fabs(c[2] - w[2]) + std::fabs(c[0] - w[0]), 0.5);
    }
    // A variant made from it for a group on white paper prints on the white again; one for an
    // equal group keeps the substrate.
    TWFC white_paper(t.lib(), nullptr);
    std::unique_ptr<TProc> on_white(v1->MakeVariant(&white_paper, "on white"));
    std::unique_ptr<TProc> on_same(v1->MakeVariant(&same, "on same"));
    ASSERT_TRUE(on_white && on_same);
    double w[3], s[3], v[3];
    ASSERT_EQ(on_white->DevToXYZ(none, w, 5, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(on_same->DevToXYZ(none, s, 5, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(base->DevToXYZ(none, b, 5, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(v1->DevToXYZ(none, v, 5, nullptr, nullptr, nullptr, 0), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(w[k], b[k], 1e-9) << k;
        EXPECT_NEAR(s[k], v[k], 1e-9) << k;
    }
    f->ReleaseProc(base);
    for (TProc *p : {v1, v2, v3})
        f->ReleaseProc(p);
}

TEST(ProcFac, ReferencesVariantsAndOnDemandProcesses)
{
    Tree t;
    TProcFac *f = t.fac();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetProc(nullptr), nullptr);
    EXPECT_EQ(f->GetProc(""), nullptr);
    TProc *a = f->GetProc("Offset CMYK"), *b = f->GetProc("offset cmyk");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(f->GetReferenceCount(a), 3);
    f->ReleaseProc(a);
    f->ReleaseProc(b);
    EXPECT_EQ(f->GetReferenceCount(a), 1);

    // A variant under a correction group: a new unique name with the base name as prefix;
    // a second request finds it through its base name.
    TWFC white_paper(t.lib(), nullptr);
    TWFC *group = &white_paper;
    TProc *v1 = f->GetProc("Offset CMYK", group);
    ASSERT_NE(v1, nullptr);
    EXPECT_NE(v1, a);
    EXPECT_EQ(std::string(v1->GetName()).rfind("Offset CMYK", 0), 0u);
    EXPECT_STREQ(v1->GetBaseName(), "Offset CMYK");
    // It keeps its own copy of the group, so that the caller's may go first.
    ASSERT_NE(v1->GetCorrectionGroup(), nullptr);
    EXPECT_NE(v1->GetCorrectionGroup(), group);
    EXPECT_TRUE(*v1->GetCorrectionGroup() == *group);
    TProc *v2 = f->GetProc("Offset CMYK", group);
    EXPECT_EQ(v1, v2);
    const std::string variant = v1->GetName();
    f->ReleaseProc(v1);
    f->ReleaseProc(v2);
    EXPECT_EQ(f->ProcExists(variant.c_str()), 0); // built on demand: gone with the last release

    // Part processes over some inks.
    const int32_t inks[] = {3, 0};
    TProc *part = f->GetInkSubsetProc("Offset CMYK", inks, 2, nullptr);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->IsPartProcess(), 1);
    EXPECT_EQ(part->IsICCDevice(), 1);
    EXPECT_EQ(part->GetBlackIndex(), 0);
    f->ReleaseProc(part);

    // Colorimetric processes by illuminant value.
    TProc *l1 = f->GetLabProc(6500), *l2 = f->GetLabProc(6500), *l3 = f->GetLabProc(5000);
    ASSERT_NE(l1, nullptr);
    EXPECT_EQ(l1, l2);
    EXPECT_NE(l1, l3);
    EXPECT_EQ(std::string(l1->GetName()).rfind("lab_", 0), 0u);
    for (TProc *p : {l1, l2, l3})
        f->ReleaseProc(p);

    qxtest::ErrorCapture cap;
    EXPECT_EQ(f->GetProc("nothing here"), nullptr);
    EXPECT_TRUE(cap.saw("Profile nothing here not found in database."));
}

TEST(ProcFac, ProcessesHeldAcrossAReloadStayValid)
{
    // Reading the lists again (the data tree changed on disk) must not free processes that
    // callers hold: a stored one, one made on demand, and a part over a stored one.
    Tree t;
    TProcFac *f = t.fac();
    ASSERT_NE(f, nullptr);
    TProc *cmyk = f->GetProc("Offset CMYK");
    TProc *lab = f->GetLabProc(7000);
    const int32_t inks[] = {3, 0};
    TProc *part = f->GetInkSubsetProc("Offset CMYK", inks, 2, nullptr);
    ASSERT_TRUE(cmyk && lab && part);
    const double v[] = {0.5, 0.8, 1.0, 0.9}, pv[] = {0.2, 0.7};
    double before[3], part_before[3], after[3];
    ASSERT_EQ(cmyk->DevToLab(v, before, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(part->DevToLab(pv, part_before, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    const std::string lab_name = lab->GetName();

    for (int round = 0; round < 2; ++round) { // a second reload while they are still held
        ASSERT_EQ(f->LoadProcList(), 0);
        EXPECT_GE(f->GetNrOfRetiredProcs(), 3);
        EXPECT_FALSE(f->HoldsProc(cmyk));
        EXPECT_STREQ(cmyk->GetName(), "Offset CMYK");
        ASSERT_EQ(cmyk->DevToLab(v, after, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        EXPECT_NEAR(after[0], before[0], 1e-9);
        ASSERT_EQ(part->DevToLab(pv, after, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
        EXPECT_NEAR(after[2], part_before[2], 1e-9);
        EXPECT_EQ(lab->GetName(), lab_name);
    }
    // The lists give fresh processes; the held ones are no longer found by name.
    TProc *fresh = f->GetProc("Offset CMYK");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, cmyk);
    EXPECT_EQ(f->ProcExists(lab_name.c_str()), 0);
    // A held process can be referenced once more but is never listed again.
    EXPECT_EQ(f->AddProcReference(cmyk), cmyk);
    f->ReleaseProc(cmyk);
    {
        qxtest::ErrorCapture cap;
        EXPECT_EQ(f->AdoptProc(std::unique_ptr<TProc>(lab)), nullptr);
        EXPECT_TRUE(cap.saw("was unloaded"));
    }
    const int32_t kept = f->GetNrOfRetiredProcs();
    // The stored process stays while the part over it lives.
    f->ReleaseProc(cmyk);
    ASSERT_EQ(part->DevToLab(pv, after, 3, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_NEAR(after[1], part_before[1], 1e-9);
    f->ReleaseProc(part);
    f->ReleaseProc(lab);
    EXPECT_EQ(f->GetNrOfRetiredProcs(), kept - 3);
    f->ReleaseProc(fresh);
}

TEST(ProcFac, LinksMadeBeforeAReloadKeepTheirProcesses)
{
    // A link holds its source and destination: a reload of the lists must leave both alive
    // until the link goes.
    Tree t;
    TProcFac *f = t.fac();
    TProcLinkFac *links = t.lib()->GetProcLinkFac();
    ASSERT_TRUE(f && links);
    TProc *cmyk = f->GetProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);
    TCMS_ProcLinkParams block;
    block.reuse = 0;
    TProcLink *link = links->MakeProcLink("links", cmyk, cmyk, &block);
    ASSERT_NE(link, nullptr);
    f->ReleaseProc(cmyk); // the link's references remain
    const double src[4] = {0.3, 0.6, 0.9, 0.8};
    double before[4], after[4], error = 0;
    ASSERT_EQ(link->ConvertColour(src, before, &error, 0, 0), 0);
    ASSERT_EQ(f->LoadProcList(), 0);
    EXPECT_GE(f->GetNrOfRetiredProcs(), 1);
    ASSERT_EQ(link->ConvertColour(src, after, &error, 0, 0), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(after[i], before[i], 1e-9);
    const int32_t kept = f->GetNrOfRetiredProcs();
    links->Release(link);
    EXPECT_LT(f->GetNrOfRetiredProcs(), kept);
}

TEST(ProcFac, UniqueNamesReplaceAndFileNames)
{
    Tree t;
    TProcFac *f = t.fac();
    ASSERT_NE(f, nullptr);
    char small[16] = {};
    EXPECT_EQ(f->MakeUniqueProcName("p_", small, 16, "meas"), -1); // 16 - 5 < 12
    EXPECT_EQ(small[0], 0);
    char free_name[64] = "my process";
    ASSERT_EQ(f->MakeUniqueProcName(nullptr, free_name, 64, nullptr), 0);
    EXPECT_STREQ(free_name, "my process");
    char taken[64] = "Offset CMYK";
    ASSERT_EQ(f->MakeUniqueProcName("x_", taken, 64, nullptr), 0);
    EXPECT_STRNE(taken, "Offset CMYK");
    EXPECT_EQ(std::string(taken).rfind("x_", 0), 0u);
    char fresh[64] = {};
    ASSERT_EQ(f->MakeUniqueProcName(nullptr, fresh, 64, "icc"), 0);
    EXPECT_EQ(std::string(fresh).rfind("proc_", 0), 0u);
    EXPECT_EQ(std::string(fresh).substr(std::strlen(fresh) - 4), ".icc");
    // A prefix that leaves no room for the number and suffix is refused, not cut into a name
    // that would lose its number.
    char tight[64] = {};
    const std::string long_prefix(54, 'p');
    EXPECT_EQ(f->MakeUniqueProcName(long_prefix.c_str(), tight, 64, "icc"), -1); // 54 + 6 > 64 - 4
    EXPECT_EQ(tight[0], 0);
    ASSERT_EQ(f->MakeUniqueProcName(long_prefix.substr(0, 50).c_str(), tight, 64, "icc"), 0);
    EXPECT_EQ(std::strlen(tight), 50u + 6 + 4);

    // Replacing a name nobody holds simply adds the process.
    auto *lab = new TProcLabD50(t.lib(), 0);
    ASSERT_EQ(lab->SetName("replacement"), 0);
    TProc *r = f->ReplaceProc(std::unique_ptr<TProc>(lab));
    ASSERT_EQ(r, lab);
    // A process somebody else holds is not replaced.
    TProc *held = f->GetProc("replacement");
    auto *other = new TProcLabD50(t.lib(), 0);
    other->SetName("replacement");
    qxtest::ErrorCapture cap;
    EXPECT_EQ(f->ReplaceProc(std::unique_ptr<TProc>(other)), nullptr);
    EXPECT_TRUE(cap.saw("This process is already referenced, so it cannot be replaced"));
    f->ReleaseProc(held);
    f->ReleaseProc(r);

    EXPECT_EQ(TProcFac::IsProcFileName("a.proc.bak"), 1);
    EXPECT_EQ(TProcFac::IsProcFileName("a.mon"), 1);
    EXPECT_EQ(TProcFac::IsProcFileName("a.icc"), 0);
    char safe[64];
    EXPECT_EQ(TProcFac::GetSafeFileName("Coated 2:1", safe, sizeof safe), 0);
    EXPECT_STREQ(safe, "Coated%202%3a1");
    EXPECT_EQ(TProcFac::GetSafeFileName("", safe, sizeof safe), 1);
    EXPECT_EQ(TProcFac::GetSafeFileName(std::string(200, 'a').c_str(), safe, sizeof safe), 1);
}

TEST(ProcFac, RegistrationsAreScannedOnceAndNoticeChanges)
{
    Tree t;
    TProcFac *f = t.fac();
    ASSERT_NE(f, nullptr);
    int32_t before = 0;
    f->GetNrOfProcs(&before);
    // Registering the same list again rescans the known registration: nothing is doubled.
    ASSERT_EQ(f->RegisterProcList("qxcms_proc.res", (t / "r/cmn/").c_str(), 1), 0);
    int32_t after = 0;
    f->GetNrOfProcs(&after);
    EXPECT_EQ(before, after);
    EXPECT_EQ(f->AnyProcListChanged(), 0);
    // Equality of registrations: same name and same file or folder.
    TProcRegAndBuildTCMS a(t.lib(), "qxcms_proc.res", (t / "r/cmn").c_str(), 1),
        b(t.lib(), "qxcms_proc.res", (t / "w/cmn").c_str(), 0), c(t.lib(), "QXCMS_PROC.res", (t / "r/cmn").c_str(), 1);
    EXPECT_EQ(a.IsSame(&b), 0);
    EXPECT_EQ(a.IsSame(&c), 0);
    EXPECT_EQ(a.IsSame(&a), 1);
    EXPECT_EQ(b.Flush(), 0); // no rewrite begun: nothing written
    // A new profile in the writable "icc" folder is a change on disk.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    fs::copy_file(kCmykProfile, t / "w/icc/another.icc");
    EXPECT_EQ(f->AnyProcListChanged(), 1);
    ASSERT_EQ(f->RegisterICCFolder((t / "w/icc").c_str(), 0), 0);
    EXPECT_EQ(f->ProcExists("another.icc"), 1);
    // Unloading forgets everything; the wide-gamut process is made again with a new name.
    const std::string wide = f->GetWideGamutProcName();
    EXPECT_EQ(f->ProcExists(wide.c_str()), 1);
    ASSERT_EQ(f->Unload(), 0);
    EXPECT_EQ(f->ProcExists("Offset CMYK"), 0);
    const char *wide2 = f->GetWideGamutProcName();
    ASSERT_NE(wide2, nullptr);
    EXPECT_EQ(std::string(wide2).rfind("widegamut_", 0), 0u);
}

TEST(ProcFac, SavingWritesChangedProcessesAndNeverHalfAFile)
{
    Tree t("[Press A]\ntype=print\nnrinks=4\ninkn1=cyan\ninkn2=magenta\ninkn3=yellow\ninkn4=black\n"
           "kink=3\nwenc=0\nbenc=100\ncdb_supp=1\n");
    TProcFac *f = t.fac();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->ProcExists("Press A"), 1);
    ASSERT_EQ(f->SetProduct("Press A", "drvxu"), 0);
    EXPECT_EQ(f->FindProc("Press A")->IsChanged(), 1);
    ASSERT_EQ(f->SaveProcLists(), 0);
    EXPECT_EQ(f->AnyProcListChanged(), 0); // our own save is no change on disk
    const std::string list = read_file(t / "w/cmn/qxcms_proc.res");
    EXPECT_NE(list.find("cmsprod=drvxu"), std::string::npos);
    EXPECT_NE(list.find("inkn4=black"), std::string::npos);
    // The list was written beside and renamed over: nothing else is left in the folder.
    for (const auto &e : fs::directory_iterator(t / "w/cmn"))
        EXPECT_TRUE(e.path().filename() == "qxcms_proc.res" || e.path().filename() == "cms.cfg") << e.path();
    // The saved list reads back the same process.
    t.open();
    ASSERT_NE(t.fac(), nullptr);
    EXPECT_STREQ(t.fac()->GetProduct("Press A"), "drvxu");
    EXPECT_EQ(t.fac()->GetNrOfInks("Press A"), 4);

    // A list whose new form cannot be written whole stays as it was: writes past a small file
    // size limit fail (for every user), so the new list is abandoned before it replaces the old.
    f = t.fac();
    ASSERT_EQ(f->SetProduct("Press A", "other"), 0);
    const std::string before = read_file(t / "w/cmn/qxcms_proc.res");
    qxtest::ErrorCapture cap;
    int32_t saved = 0;
    {
        qxtest::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.ok());
        saved = f->SaveProcLists();
    }
    EXPECT_NE(saved, 0);
    EXPECT_EQ(read_file(t / "w/cmn/qxcms_proc.res"), before);
    for (const auto &e : fs::directory_iterator(t / "w/cmn"))
        EXPECT_TRUE(e.path().filename() == "qxcms_proc.res" || e.path().filename() == "cms.cfg") << e.path();
    // The change is not lost: the next save writes it.
    EXPECT_EQ(f->FindProc("Press A")->IsChanged(), 1);
    ASSERT_EQ(f->SaveProcLists(), 0);
    EXPECT_NE(read_file(t / "w/cmn/qxcms_proc.res").find("cmsprod=other"), std::string::npos);
}

TEST(ProcFac, BadListEntriesAreSkippedAndReported)
{
    qxtest::ErrorCapture cap;
    Tree t("[Too many]\ntype=print\nnrinks=999\n"
           "[Bad black]\ntype=print\nnrinks=3\nkink=7\n"
           "[Escaping]\ntype=print\nsubtype=iccdevproc\nprofile=../../r/icc/ps_cmyk.icc\nnrinks=4\n"
           "[" +
           std::string(140, 'n') +
           "]\ntype=print\nnrinks=1\n"
           "[Fine]\ntype=print\nnrinks=1\ninkn1=black\nkink=0\n");
    TProcFac *f = t.fac();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ProcExists("Too many"), 0);
    EXPECT_EQ(f->ProcExists("Bad black"), 0);
    EXPECT_EQ(f->ProcExists("Escaping"), 0);
    EXPECT_EQ(f->ProcExists(std::string(140, 'n').c_str()), 0);
    EXPECT_EQ(f->ProcExists("Fine"), 1);
    EXPECT_TRUE(cap.saw("Bad ink count of process Too many"));
    EXPECT_TRUE(cap.saw("Bad black index of process Bad black"));
    EXPECT_TRUE(cap.saw("Bad profile name of process Escaping"));
    EXPECT_TRUE(cap.saw("Process name too long"));
}

TEST(ProcFac, DatabaseOperations)
{
    Tree t("[Press B]\ntype=print\nnrinks=4\ninkn1=cyan\ninkn2=magenta\ninkn3=yellow\ninkn4=black\n"
           "kink=3\nwenc=0\nbenc=100\ncdb_supp=1\nrc=1\n");
    TProcFac *f = t.fac();
    ASSERT_NE(f, nullptr);
    qxtest::ErrorCapture cap;
    // Defaults: only stored processes; the old default of the type gives way.
    EXPECT_EQ(f->SetDefaultProc("nothing"), -1);
    EXPECT_TRUE(cap.saw("Process unknown"));
    TProc *lab = f->GetLabProc(7000);
    EXPECT_EQ(f->SetDefaultProc(lab->GetName()), -1);
    EXPECT_TRUE(cap.saw("Process is not a permanently stored process"));
    f->ReleaseProc(lab);
    ASSERT_EQ(f->SetDefaultProc("Press B"), 0);
    EXPECT_STREQ(f->GetDefaultProcName("print"), "Press B");
    EXPECT_EQ(f->FindProc("Offset CMYK")->IsDefault(), 0);
    // Users block removal; read-only processes cannot be deleted.
    EXPECT_EQ(f->RemoveProc("Press B"), -1);
    EXPECT_TRUE(cap.saw("Process still referenced, Cannot remove it"));
    EXPECT_EQ(f->DeleteProc("Press CMYK"), -3);
    EXPECT_EQ(f->DeleteProc("unknown"), -1);
    // The tree's colour strategies convert from and to processes: those are in use, and the
    // strategies are named as their users.
    std::vector<std::string> users;
    EXPECT_EQ(f->IsProcInUse("tcs inks", &users), 1);
    EXPECT_EQ(users, std::vector<std::string>{"Multi ink output"});
    users.clear();
    EXPECT_EQ(f->IsProcInUse("Offset CMYK", &users), 1);
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"CMYK to CMYK", "Multi ink output", "Spot inks to CMYK"}));
    EXPECT_EQ(f->DeleteProc("Offset CMYK"), -2);
    EXPECT_EQ(f->IsProcInUse("Press CMYK", nullptr), 0);
    EXPECT_EQ(f->IsProcInUse("Press B", nullptr), 0);
    ASSERT_EQ(f->RemoveUser("Press B"), 0);
    EXPECT_EQ(f->GetUserCount("Press B"), 0);
    // Copies carry the kind and are stored under the new name.
    ASSERT_EQ(f->CopyProc("Offset CMYK", "My CMYK", 0), 0);
    TProc *copy = f->FindProc("My CMYK");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->IsICCDevice(), 1);
    EXPECT_EQ(copy->IsPermanent(), 1);
    EXPECT_EQ(f->CopyProc("Offset CMYK", "My CMYK", 0), -1);
    EXPECT_TRUE(cap.saw("Destination Process already exists"));
    EXPECT_EQ(f->CopyProc("none", "Other", 0), -1);
    EXPECT_TRUE(cap.saw("Cannot find process"));
    // Counting and listing.
    int32_t total = 0, count = 0;
    f->CountProcs("print", &total, &count);
    EXPECT_GE(count, 3);
    EXPECT_GT(total, count);
    int32_t state = 0, listed = 0;
    while (const char *name = f->NextStoredProcName(&state, "print", 0, 0, nullptr)) {
        EXPECT_EQ(std::string(f->GetProcName(name)).rfind("print", 0), 0u) << name;
        ++listed;
    }
    EXPECT_EQ(listed, count);
    // The filtered listing: CMYK inks in order, ICC device processes only, D50 spelled short.
    const char *cmyk_inks[] = {"cyan", "magenta", "yellow", "black"};
    const char *cmyk_books[] = {"process", "process", "process", "process"};
    std::vector<std::string> icc_cmyk;
    for (const char *name = f->NextProcName(cmyk_inks, cmyk_books, 4, -1, 1, 0, 1, "print", nullptr, 0, 1, 2, 0, "D50");
         name; name = f->NextProcName(cmyk_inks, cmyk_books, 4, -1, 1, 0, 0, "print", nullptr, 0, 1, 2, 0, "D50"))
        icc_cmyk.emplace_back(name);
    EXPECT_NE(std::find(icc_cmyk.begin(), icc_cmyk.end(), "Offset CMYK"), icc_cmyk.end());
    EXPECT_EQ(std::find(icc_cmyk.begin(), icc_cmyk.end(), "Press B"), icc_cmyk.end()); // not an ICC process
    const char *swapped[] = {"magenta", "cyan", "yellow", "black"};
    EXPECT_EQ(f->NextProcName(swapped, cmyk_books, 4, -1, 1, 0, 1, nullptr, nullptr, 0, 0, 0, 0, nullptr), nullptr);
    EXPECT_NE(f->NextProcName(swapped, cmyk_books, 4, -1, 1, 1, 1, nullptr, nullptr, 0, 0, 0, 0, nullptr), nullptr);
    // A process of the type "kprint" is listed as a print process and keeps that type from then on.
    TProc *kprint = f->FindProc("Press B");
    ASSERT_NE(kprint, nullptr);
    kprint->SetType("kprint");
    bool listed_as_print = false;
    for (const char *name = f->NextProcName(nullptr, nullptr, 0, -1, 0, 0, 1, "print", nullptr, 0, 0, 0, 0, nullptr);
         name; name = f->NextProcName(nullptr, nullptr, 0, -1, 0, 0, 0, "print", nullptr, 0, 0, 0, 0, nullptr))
        listed_as_print = listed_as_print || std::string(name) == "Press B";
    EXPECT_TRUE(listed_as_print);
    EXPECT_STREQ(kprint->GetType(), "print");
    // Accessors by name with their answers for unknown names.
    EXPECT_EQ(f->GetNrOfInks("unknown"), 0);
    EXPECT_EQ(f->GetBlackIndex("unknown"), -1);
    EXPECT_EQ(f->GetProcVersion("unknown"), -1);
    EXPECT_EQ(f->IsICCDevProc("unknown"), -1);
    EXPECT_EQ(f->IsBlackFourth("Press B"), 1);
    double w = 0, b = 0;
    EXPECT_EQ(f->GetEncodings("Press B", &w, &b), 0);
    EXPECT_EQ(b, 100);
    const char *type = nullptr;
    int32_t n = 0, black = 0;
    EXPECT_EQ(f->GetProcInks("Press B", &type, &black, &n, nullptr, nullptr), 0);
    EXPECT_EQ(black, 3);
    EXPECT_EQ(f->GetProcInks("unknown", &type, &black, &n, nullptr, nullptr), 1);
    // Removing and saving takes the entry out of the writable list.
    ASSERT_EQ(f->RemoveProc("Press B"), 0);
    ASSERT_EQ(f->SaveProcLists(), 0);
    EXPECT_EQ(read_file(t / "w/cmn/qxcms_proc.res").find("[Press B]"), std::string::npos);
}

TEST(ProcFac, ImportsProcessFilesAndProfiles)
{
    Tree t;
    TProcFac *f = t.fac();
    ASSERT_NE(f, nullptr);
    qxtest::ErrorCapture cap;
    EXPECT_EQ(f->ImportProcFile((t / "none.proc").c_str(), 0, nullptr, nullptr), nullptr);
    EXPECT_TRUE(cap.saw("cannot open import file"));
    // A process file cut short in its ink list is refused.
    std::ofstream(t / "cut.proc") << "name Cut@ENDPROCFIELD\ntype print@ENDPROCFIELD\nnrinks 4@ENDPROCFIELD\n"
                                     "inkn cyan@ENDPROCFIELD\ninkn mag";
    EXPECT_EQ(f->ImportProcFile((t / "cut.proc").c_str(), 0, nullptr, nullptr), nullptr);
    std::ofstream(t / "good.proc") << "name Imported@ENDPROCFIELD\ntype print@ENDPROCFIELD\nnrinks 1@ENDPROCFIELD\n"
                                      "kink 0@ENDPROCFIELD\ninkn black@ENDPROCFIELD\ngrpn process@ENDPROCFIELD\n";
    TProc *p = f->ImportProcFile((t / "good.proc").c_str(), 0, nullptr, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetName(), "Imported");
    // The same name again: refused, or made unique when asked.
    EXPECT_EQ(f->ImportProcFile((t / "good.proc").c_str(), 0, nullptr, nullptr), nullptr);
    TProc *again = f->ImportProcFile((t / "good.proc").c_str(), 1, nullptr, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_STRNE(again->GetName(), "Imported");
    f->ReleaseProc(p);
    f->ReleaseProc(again);

    // Profiles keep their file name, which must stay in the folder.
    EXPECT_EQ(f->ImportICCProfile(kCmykProfile, "../escape.icc"), nullptr);
    EXPECT_FALSE(fs::exists(t / "w/escape.icc"));
    EXPECT_EQ(f->ImportICCProfile((t / "cut.proc").c_str(), "notaprofile.icc"), nullptr);
    TProc *icc = f->ImportICCProfile(kCmykProfile, "Imported CMYK.icc");
    ASSERT_NE(icc, nullptr);
    EXPECT_EQ(icc->IsICCDevice(), 1);
    EXPECT_TRUE(fs::exists(t / "w/icc/Imported CMYK.icc"));
    f->ReleaseProc(icc);
}

TEST(ProcFac, SaveAsStoresInTheWritableList)
{
    Tree t;
    TProcFac *f = t.fac();
    ASSERT_NE(f, nullptr);
    // A process made in memory is stored under its new name.
    auto *lab = new TProcLabD50(t.lib(), 0);
    ASSERT_EQ(lab->SetName("scratch"), 0);
    ASSERT_EQ(lab->SaveAs("Stored Lab", 0, nullptr, nullptr), 0);
    EXPECT_EQ(f->FindProc("Stored Lab"), lab);
    EXPECT_EQ(lab->IsPermanent(), 1);
    EXPECT_NE(read_file(t / "w/cmn/qxcms_proc.res").find("[Stored Lab]"), std::string::npos);
    // Without overwriting an existing name is kept; a read-only process is never replaced.
    qxtest::ErrorCapture cap;
    auto *other = new TProcLabD50(t.lib(), 0);
    other->SetName("other");
    EXPECT_EQ(other->SaveAs("Stored Lab", 0, nullptr, nullptr), -1);
    EXPECT_TRUE(cap.saw("Process Stored Lab exists already"));
    EXPECT_EQ(other->SaveAs("Offset CMYK", 1, nullptr, nullptr), -1);
    // Overwriting deletes the data file of the process replaced; one that cannot be deleted
    // (here a folder with content in its place) keeps the old process.
    const fs::path old_data = fs::path(t / "w/cmn") / (proc_stored_name("Stored Lab") + ".proc");
    fs::create_directories(old_data / "content");
    EXPECT_EQ(other->SaveAs("Stored Lab", 1, nullptr, nullptr), -1);
    EXPECT_TRUE(cap.saw("Unable to delete file"));
    EXPECT_EQ(f->FindProc("Stored Lab"), lab);
    fs::remove_all(old_data);
    {
        std::ofstream(old_data) << "old data\n";
    }
    ASSERT_TRUE(fs::exists(old_data));
    ASSERT_EQ(other->SaveAs("Stored Lab", 1, nullptr, nullptr), 0);
    EXPECT_EQ(f->FindProc("Stored Lab"), other);
    EXPECT_FALSE(fs::exists(old_data));
    // A stored process saved under another name is stored as a copy.
    ASSERT_EQ(f->FindProc("Offset CMYK")->SaveAs("Offset copy", 0, nullptr, nullptr), 0);
    TProc *copy = f->FindProc("Offset copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->IsICCDevice(), 1);
    // A name that a list line cannot hold is refused there; the other entries are written.
    auto *bracket = new TProcLabD50(t.lib(), 0);
    ASSERT_EQ(bracket->SetName("x]\n[injected"), -1);
    ASSERT_EQ(bracket->SetName("Lab [test]"), 0);
    EXPECT_EQ(bracket->SaveAs("Lab [test]", 0, nullptr, nullptr), 0);
    EXPECT_TRUE(cap.saw("Process name cannot be stored in a process list: Lab [test]"));
    EXPECT_EQ(read_file(t / "w/cmn/qxcms_proc.res").find("[Lab ["), std::string::npos);
    // Everything stored reads back after reopening the tree.
    t.open();
    ASSERT_NE(t.fac(), nullptr);
    EXPECT_EQ(t.fac()->ProcExists("Stored Lab"), 1);
    EXPECT_EQ(t.fac()->IsICCDevProc("Offset copy"), 1);
}

TEST(ProcFac, SaveAsOverAStoredProcessKeepsItWholeUntilTheNewOneIsStored)
{
    Tree t;
    TProcFac *f = t.fac();
    ASSERT_NE(f, nullptr);
    auto *lab = new TProcLabD50(t.lib(), 0);
    ASSERT_EQ(lab->SetName("scratch"), 0);
    ASSERT_EQ(lab->SaveAs("Stored Lab", 0, nullptr, nullptr), 0);
    const fs::path cmn = t / "w/cmn";
    const fs::path meas = cmn / (proc_stored_name("Stored Lab") + ".meas");
    const fs::path proc = cmn / (proc_stored_name("Stored Lab") + ".proc");
    const fs::path list = cmn / "qxcms_proc.res";
    {
        std::ofstream(meas) << "old model\n";
    }
    auto old_files_whole = [&]() { return fs::exists(meas) && read_file(meas.string()) == "old model\n"; };
    auto no_leftovers = [&]() {
        for (const auto &e : fs::directory_iterator(cmn))
            if (e.path().filename().string().find(".old.") != std::string::npos)
                return false;
        return true;
    };
    qxtest::ErrorCapture cap;
    auto *other = new TProcLabD50(t.lib(), 0);
    ASSERT_EQ(other->SetName("other"), 0);

    // A later data file that cannot be deleted (a folder with content in its place; not even
    // root deletes it as a file): the earlier one stays too, and so does the process.
    fs::create_directories(proc / "content");
    EXPECT_EQ(other->SaveAs("Stored Lab", 1, nullptr, nullptr), -1);
    EXPECT_TRUE(cap.saw("Unable to delete file"));
    EXPECT_EQ(f->FindProc("Stored Lab"), lab);
    EXPECT_TRUE(old_files_whole());
    EXPECT_TRUE(fs::is_directory(proc / "content"));
    EXPECT_FALSE(f->HoldsProc(other));
    EXPECT_STREQ(other->GetName(), "other");
    EXPECT_TRUE(no_leftovers());
    fs::remove_all(proc);

    // A step after the old files were set aside fails (a stored Lab process cannot be copied
    // under the new name): the old process and its files are back.
    auto *copied = new TProcLabD50(t.lib(), 0);
    ASSERT_EQ(copied->SetName("Lab A"), 0);
    ASSERT_EQ(copied->SaveAs("Lab A", 0, nullptr, nullptr), 0);
    EXPECT_EQ(copied->SaveAs("Stored Lab", 1, nullptr, nullptr), -1);
    EXPECT_TRUE(cap.saw("Process type not supported yet for copying"));
    EXPECT_EQ(f->FindProc("Stored Lab"), lab);
    EXPECT_EQ(f->FindProc("Lab A"), copied);
    EXPECT_TRUE(old_files_whole());
    EXPECT_TRUE(no_leftovers());

    // The process list cannot be written (a folder in its place): nothing is replaced, the
    // caller keeps its process, and the list is not lost.
    const std::string list_text = read_file(list.string());
    fs::remove(list);
    fs::create_directories(list / "content");
    EXPECT_EQ(other->SaveAs("Stored Lab", 1, nullptr, nullptr), -1);
    EXPECT_EQ(f->FindProc("Stored Lab"), lab);
    EXPECT_FALSE(f->HoldsProc(other));
    EXPECT_STREQ(other->GetName(), "other");
    EXPECT_EQ(other->IsPermanent(), 0);
    EXPECT_TRUE(old_files_whole());
    EXPECT_TRUE(no_leftovers());
    // What stood in the list's place is untouched, and the factory's list is as before the
    // call: written out again, it holds the processes, each with its fields, that were there
    // (comments and the writer's own sections aside).
    EXPECT_TRUE(fs::is_directory(list / "content"));
    fs::remove_all(list);
    ASSERT_EQ(f->SaveProcLists(), 0);
    auto processes_of = [](const std::string &text) {
        std::map<std::string, std::vector<std::string>> sections;
        std::istringstream in(text);
        std::string line, section;
        while (std::getline(in, line))
            if (line.empty() || line[0] == '#')
                continue;
            else if (line[0] == '[')
                section = line;
            else
                sections[section].push_back(line);
        for (auto it = sections.begin(); it != sections.end();)
            it = it->first.rfind("[_", 0) == 0 ? sections.erase(it) : std::next(it);
        return sections;
    };
    const auto listed = processes_of(read_file(list.string()));
    EXPECT_EQ(listed, processes_of(list_text));
    EXPECT_EQ(listed.count("[Stored Lab]"), 1u);
    EXPECT_EQ(listed.count("[other]"), 0u);

    // Stored at last: the old process and its data file are gone, the new one is listed.
    {
        std::ofstream(proc) << "old data\n";
    }
    ASSERT_EQ(other->SaveAs("Stored Lab", 1, nullptr, nullptr), 0);
    EXPECT_EQ(f->FindProc("Stored Lab"), other);
    EXPECT_FALSE(fs::exists(meas));
    EXPECT_FALSE(fs::exists(proc));
    EXPECT_TRUE(no_leftovers());
    t.open();
    ASSERT_NE(t.fac(), nullptr);
    EXPECT_EQ(t.fac()->ProcExists("Stored Lab"), 1);
    EXPECT_EQ(t.fac()->ProcExists("Lab A"), 1);
}

// The data files of a process stand under its lower-case name (the one the model engine writes)
// or, from older versions, under its case-kept name: saving over a process of a mixed-case name
// and deleting it leave neither behind for a later process of the name, and a model file under
// either name is read.
TEST(ProcFac, DataFilesOfAMixedCaseNameGoWithTheProcess)
{
    Tree t;
    TProcFac *f = t.fac();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(proc_data_file_names(" Mixed Case"), (std::vector<std::string>{"mixed%20case", "%20Mixed%20Case"}));
    EXPECT_EQ(proc_data_file_names("lower"), std::vector<std::string>{"lower"});
    EXPECT_TRUE(proc_data_file_names("").empty());
    const fs::path cmn = t / "w/cmn";
    fs::create_directories(cmn);
    const fs::path lower = cmn / "mixed%20case.meas", kept = cmn / "Mixed%20Case.meas";

    // A model file made for the name is read under either name.
    auto converter = [](void *, const double *dev, double *xyz) {
        for (int k = 0; k < 3; ++k)
            xyz[k] = 0.9642 * (1.0 - 0.8 * dev[k]) + 0.01;
        return 0;
    };
    sfm_print *made = sfm_print_create_from_process(t.lib(), "Mixed Case", 3, nullptr, nullptr, nullptr, 3, nullptr,
                                                    nullptr, 11, nullptr, converter);
    ASSERT_NE(made, nullptr);
    sfm_print_destroy(made);
    ASSERT_TRUE(fs::exists(lower));
    ASSERT_EQ(f->FindProc("Mixed Case"), nullptr);
    // The model file alone makes the process known.
    EXPECT_EQ(TCMSLibrary::TCMS_ProcExists(t.facade, "Mixed Case"), 1);
    fs::rename(lower, kept);
    sfm_print *opened = sfm_print_open(t.lib(), "Mixed Case");
    EXPECT_NE(opened, nullptr);
    sfm_print_destroy(opened);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcExists(t.facade, "Mixed Case"), 1);
    fs::remove(kept);
    EXPECT_EQ(TCMSLibrary::TCMS_ProcExists(t.facade, "Mixed Case"), 0);

    auto *stored = new TProcLabD50(t.lib(), 0);
    ASSERT_EQ(stored->SetName("scratch"), 0);
    ASSERT_EQ(stored->SaveAs("Mixed Case", 0, nullptr, nullptr), 0);
    auto old_models = [&]() {
        std::ofstream(lower) << "old model\n";
        std::ofstream(kept) << "older model\n";
    };
    // Saved over: the old process's model files go under both names.
    old_models();
    auto *other = new TProcLabD50(t.lib(), 0);
    ASSERT_EQ(other->SetName("other"), 0);
    ASSERT_EQ(other->SaveAs("Mixed Case", 1, nullptr, nullptr), 0);
    EXPECT_EQ(f->FindProc("Mixed Case"), other);
    EXPECT_FALSE(fs::exists(lower));
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(sfm_print_open(t.lib(), "Mixed Case"), nullptr);

    // Deleted, even by the name spelt otherwise: likewise.
    old_models();
    EXPECT_EQ(f->DeleteProc("MIXED CASE"), 0);
    EXPECT_EQ(f->FindProc("Mixed Case"), nullptr);
    EXPECT_FALSE(fs::exists(lower));
    EXPECT_FALSE(fs::exists(kept));
}

TEST(ProcFac, BorrowedProcessesAreNeverTakenOver)
{
    Tree t;
    TProcFac *f = t.fac();
    ASSERT_NE(f, nullptr);
    // Processes their callers own (on the stack, in a unique_ptr): a reference is refused and
    // the process stays the caller's, so each is freed exactly once (the sanitizer run checks).
    TProcLabD50 mine(t.lib(), 0);
    ASSERT_EQ(mine.SetName("caller's own"), 0);
    auto owned = std::make_unique<TProcLabD50>(t.lib(), 0);
    ASSERT_EQ(owned->SetName("caller's other"), 0);
    qxtest::ErrorCapture cap;
    EXPECT_EQ(f->AddProcReference(&mine), nullptr);
    EXPECT_TRUE(cap.saw("Process caller's own is not held by the factory"));
    EXPECT_FALSE(f->HoldsProc(&mine));
    EXPECT_EQ(f->ProcExists("caller's own"), 0);
    EXPECT_EQ(f->ReleaseProc(&mine), 0); // ignored

    // The places that take a reference on a caller's process refuse it alike.
    TICCTagList tags(t.lib());
    EXPECT_EQ(tags.SetFromProc(owned.get()), -1);
    EXPECT_EQ(tags.GetCount(), 0);
    TCMS_ProcLinkParams block{};
    std::unique_ptr<TProcLinkPar> par(TProcLinkPar::FromParams(t.lib(), "prod", "link", &mine, owned.get(), &block, 0));
    ASSERT_NE(par, nullptr);
    EXPECT_NE(par->GetStatus(), 0u);
    EXPECT_FALSE(f->HoldsProc(owned.get()));
    par.reset();

    // A process the factory holds gets one more reference from each of them.
    TProc *cmyk = f->FindProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);
    const int32_t before = f->GetReferenceCount(cmyk);
    {
        TICCTagList held(t.lib());
        ASSERT_EQ(held.SetFromProc(cmyk), 0);
        EXPECT_EQ(f->GetReferenceCount(cmyk), before + 1);
    }
    EXPECT_EQ(f->GetReferenceCount(cmyk), before);

    // A new process is handed over explicitly; one that fails validation is freed there.
    auto fresh = std::make_unique<TProcLabD50>(t.lib(), 0);
    ASSERT_EQ(fresh->SetName("handed over"), 0);
    TProc *adopted = f->AdoptProc(std::move(fresh));
    ASSERT_NE(adopted, nullptr);
    EXPECT_EQ(f->GetReferenceCount(adopted), 1);
    auto broken = std::make_unique<TProcLabD50>(t.lib(), 0);
    broken->SetStatus(1);
    EXPECT_EQ(f->AdoptProc(std::move(broken)), nullptr);
    f->ReleaseProc(adopted);
    EXPECT_EQ(f->ProcExists("handed over"), 0);
}

TEST(ProcFac, TableProcessesOfAColourGroup)
{
    Tree t("[Press B]\ntype=print\nnrinks=4\ninkn1=cyan\ninkn2=magenta\ninkn3=yellow\ninkn4=black\n"
           "grpn1=process\ngrpn2=process\ngrpn3=process\ngrpn4=process\nkink=3\nwenc=0\nbenc=100\n"
           "dispname=Press B coated\n"
           "[Press EPM]\ntype=print\nnrinks=4\ninkn1=cyan\ninkn2=magenta\ninkn3=yellow\ninkn4=black\n"
           "grpn1=process\ngrpn2=process\ngrpn3=process\ngrpn4=process\nkink=3\nwenc=0\nbenc=100\n"
           "[Proof C]\ntype=print\nnrinks=4\ninkn1=cyan\ninkn2=magenta\ninkn3=yellow\ninkn4=black\n"
           "grpn1=process\ngrpn2=process\ngrpn3=process\ngrpn4=process\nkink=3\nproofpr=1\n"
           "[Not a table]\ntype=print\nnrinks=4\ninkn1=cyan\ninkn2=magenta\ninkn3=yellow\ninkn4=black\n"
           "grpn1=process\ngrpn2=process\ngrpn3=process\ngrpn4=process\nkink=3\n");
    TProcFac *f = t.fac();
    ASSERT_NE(f, nullptr);
    for (const char *name : {"Press B", "Press EPM", "Proof C"})
        f->FindProc(name)->SetTableFlag(1);
    const char *books[] = {"process", "process", "process", "process"};
    const char *inks[] = {"cyan", "magenta", "yellow", "black"};
    std::vector<std::string> names;
    struct Case {
        const char *group;
        int32_t nr_inks;
        const char *const *inks;
        int32_t include_epm;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"TCS", 4, nullptr, 0, {"Press B"}},
        {"tcs", 4, inks, 1, {"Press B", "Press EPM"}},
        {"TCS", 3, nullptr, 1, {}},
        {"No such group", 4, nullptr, 1, {}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(f->ListGroupTableProcs(&names, c.nr_inks, c.group, books, c.inks, -1, c.include_epm), &names);
        EXPECT_EQ(names, c.expected) << c.group << " " << c.nr_inks;
    }
    // The swapped ink order is another set of inks.
    const char *swapped[] = {"magenta", "cyan", "yellow", "black"};
    f->ListGroupTableProcs(&names, 4, "TCS", books, swapped, -1, 1);
    EXPECT_TRUE(names.empty());

    std::vector<std::string> shown;
    ASSERT_EQ(f->LoadProfiles(&shown, 4, "TCS", books, inks, -1, 1), &shown);
    EXPECT_EQ(shown, (std::vector<std::string>{"Press B coated", "Press EPM"}));
    // The interface shows the same names: the stored one, else the file name.
    EXPECT_STREQ(TCMS_ProcGetDisplayName(f->FindProc("Press B")), "Press B coated");
    EXPECT_STREQ(TCMS_ProcGetDisplayName(f->FindProc("Press EPM")), "Press EPM");
    EXPECT_EQ(f->GetReferenceCount(f->FindProc("Press B")), 1); // got and given back
    // A listed process that cannot be got empties the answer.
    f->FindProc("Press EPM")->SetStatus(1);
    qxtest::ErrorCapture cap;
    f->LoadProfiles(&shown, 4, "TCS", books, inks, -1, 1);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(cap.saw("Unable to load profile Press EPM"));
    f->FindProc("Press EPM")->SetStatus(0);
}
