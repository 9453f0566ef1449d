// Process descriptions of the process factory (from the process list and the colorimetric
// built-ins) and the single-colour conversion of the link factory.
#include "colourdb/classicdb_test_util.h"
#include "tcms_colour.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

// Looks processes up by name against a table of expected values, walks the name list, then extends
// the list on disk and reloads it. The order matters: the names are counted before the new process
// is appended.
TEST(ProcessDescriptions, BuiltInsAndRegisteredProcesses)
{
    qxtest::ColourDbTree tree;
    TProcFac *f = tree.library()->GetProcFac();
    ASSERT_NE(f, nullptr);
    // One expected row per process. A black index of -1 means the process has no black ink;
    // otherwise it counts from zero, so 3 is the fourth ink of CMYK.
    struct Case {
        const char *name;
        const char *kind;
        int32_t inks, black;
        double white, black_encoding;
        int32_t supported;
    };
    // The mixed case of the names is deliberate: "CMYK" has to find the process stored as "cmyk".
    // The print rows run from white 0 to black 100, the others from a high white value down to
    // black 0.
    const Case cases[] = {
        {"LAB", "lab", 3, -1, 100, 0, 1},       {"xyz", "xyz", 3, -1, 100, 0, 1},   {"spec", "spec", 36, -1, 1, 0, 1},
        {"lab_wp", "lab_wp", 6, -1, 100, 0, 0}, {"CMYK", "print", 4, 3, 0, 100, 1}, {"rgbmon", "mon", 3, -1, 255, 0, 1},
        {"nosupp", "print", 3, -1, 0, 100, 0},
    };
    for (const Case &k : cases) {
        EXPECT_STREQ(f->GetKindText(k.name), k.kind) << k.name;
        EXPECT_EQ(f->GetNrOfInks(k.name), k.inks) << k.name;
        EXPECT_EQ(f->GetBlackIndex(k.name), k.black) << k.name;
        // The encodings are compared exactly, without a tolerance, so a getter may not return a
        // rounded or rescaled value.
        EXPECT_EQ(f->GetWhiteEncoding(k.name), k.white) << k.name;
        EXPECT_EQ(f->GetBlackEncoding(k.name), k.black_encoding) << k.name;
        EXPECT_EQ(f->IsCdbSupported(k.name), k.supported) << k.name;
    }
    EXPECT_STREQ(f->GetStoredProcName("Cmyk"), "cmyk");
    EXPECT_STREQ(f->GetProcName("Cmyk"), "print"); // the type of the process
    EXPECT_EQ(f->GetProcName("unknown"), nullptr);
    EXPECT_EQ(f->GetNrOfInks("unknown"), 0);
    double z = 0, full = 0;
    // The first output receives the white end of the range. It starts at 0, so reading 255
    // afterwards proves that the call wrote it.
    EXPECT_EQ(f->GetRange("rgbmon", &z, &full), 0);
    EXPECT_EQ(z, 255);
    EXPECT_EQ(f->GetRange("unknown", &z, &full), -1);
    // Listing: by prefix, with support only, each name once.
    int32_t it = 0;
    std::vector<std::string> names;
    // The caller owns the cursor, which starts at 0 and is advanced by each call until null ends
    // the walk.
    while (const char *n = f->NextProcName(&it, "h", 1))
        names.emplace_back(n);
    EXPECT_EQ(names, std::vector<std::string>{"hexa"});
    // Without this reset the second walk would go on from where the filtered one stopped, and the
    // total would be too low.
    it = 0;
    int32_t all = 0;
    while (f->NextProcName(&it, nullptr, 0))
        ++all;
    int32_t count = 0;
    ASSERT_EQ(f->GetNrOfProcs(&count), 0);
    EXPECT_EQ(count, all);
    // A process added to the list is known after reloading it.
    std::ofstream(tree / "w/cmn/qxcms_proc.res", std::ios::app) << "[later]\ntype=print\nnrinks=2\n";
    // The temporary stream was closed at the end of its statement, so the new section is already
    // on disk. The factory still answers from the list in memory until LoadProcList runs.
    EXPECT_EQ(f->GetNrOfInks("later"), 0);
    ASSERT_EQ(f->LoadProcList(), 0);
    EXPECT_EQ(f->GetNrOfInks("later"), 2);
    // A process obtained with GetProc is handed back with ReleaseProc once its fields have been
    // read.
    TProc *p = f->GetProc("cmyk");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetNrOfInks(), 4);
    EXPECT_EQ(p->wenc, 0);
    EXPECT_EQ(p->benc, 100);
    f->ReleaseProc(p);
}

// Converts single colours between the colorimetric spaces, then checks the refused conversions and
// two helper functions. A result of 0 means success and -1 a refusal.
TEST(ProcessDescriptions, SingleColourConversions)
{
    qxtest::ColourDbTree tree;
    TProcLinkFac *links = tree.library()->GetProcLinkFac();
    ASSERT_NE(links, nullptr);
    const double lab[3] = {50, 20, -30};
    // The second buffer holds six values because lab_wp has six components; plain Lab fills only
    // the first three.
    double xyz[3], back[6];
    ASSERT_EQ(links->ConvertColour("lab", lab, "xyz", xyz, nullptr, 0, nullptr), 0);
    ASSERT_EQ(links->ConvertColour("xyz", xyz, "lab_wp", back, nullptr, 0, nullptr), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], lab[i], 1e-9);
    EXPECT_EQ(back[5], 0.0);
    // Spectra: a flat reflectance of 1 is the white of the library's illuminant (Y 100).
    std::vector<double> flat(36, 1.0);
    // The 36 samples match the ink count of "spec".
    ASSERT_EQ(links->ConvertColour("spec", flat.data(), "lab", back, nullptr, 0, nullptr), 0);
    EXPECT_NEAR(back[0], 100.0, 0.01);
    // A spectrum is accepted as source but not as target. The buffer has room for six values, not
    // 36, so the test relies on the refusal coming before any output.
    EXPECT_EQ(links->ConvertColour("lab", lab, "spec", back, nullptr, 0, nullptr), -1);
    EXPECT_EQ(links->ConvertColour("lab", lab, "unknown", back, nullptr, 0, nullptr), -1);
    // The same conversion succeeded above with 0 as the sixth argument, so the 1 alone causes the
    // refusal.
    EXPECT_EQ(links->ConvertColour("lab", lab, "xyz", back, nullptr, 1, nullptr), -1) << "alternative mappers";
    // Device processes need the device converter.
    TProcLinkFac::SetDeviceConverter(nullptr, nullptr);
    const double cmyk[4] = {1, 1, 1, 1};
    // The converter was cleared through a static call, so this result does not depend on one set
    // earlier.
    EXPECT_EQ(links->ConvertColour("cmyk", cmyk, "lab", back, nullptr, 0, nullptr), -1);
    // Intent codes of the interface and Lab against a white.
    EXPECT_EQ(TCMS_IntentFromUser(0), 3);
    // Codes 0 and 1 are translated, to 3 and 5, while 7 passes through unchanged.
    EXPECT_EQ(TCMS_IntentFromUser(1), 5);
    EXPECT_EQ(TCMS_IntentFromUser(7), 7);
    const double white[3] = {96.42, 100, 82.49}, tiny[3] = {1e-7, 100, 82};
    // A white measured against itself gives ratios of 1, hence L = 116 * 1 - 16 = 100.
    ASSERT_EQ(sfm_xyz_to_lab(white, white, back), 0);
    EXPECT_NEAR(back[0], 100, 1e-9);
    // The capture has to exist before the failing call, or the message would be missed.
    qxtest::ErrorCapture errors;
    EXPECT_EQ(sfm_xyz_to_lab(tiny, white, back), -1);
    EXPECT_TRUE(errors.saw("Invalid XYZ reference, too small values"));
}

// Pins the value each accessor returns for an unknown name, then sets and reads back the
// properties of a known process.
TEST(ProcessDescriptions, AccessorsByNameGiveTheirDefaultsForAnUnknownName)
{
    qxtest::ColourDbTree tree;
    TProcFac *f = tree.library()->GetProcFac();
    ASSERT_NE(f, nullptr);
    const char *u = "no such process";
    // Texts and arrays: null.
    for (const char *text :
         {f->GetProcName(u), f->GetProcSubtype(u), f->GetProcPath(u), f->GetProcIlluminant(u), f->GetProduct(u),
          f->GetGradTable(u), f->GetLinTable(u), f->GetScreening(u), f->GetSubstrate(u)})
        EXPECT_EQ(text, nullptr);
    for (const char *const *list : {f->GetInkBooks(u), f->GetInkNames(u), f->GetInkTexts1(u), f->GetInkTexts2(u)})
        EXPECT_EQ(list, nullptr);
    int32_t count = 7;
    EXPECT_EQ(f->GetProcValues(u, &count), nullptr);
    // Numbers.
    struct Case {
        const char *what;
        int32_t got, want;
    };
    // The calls all run while the table is built, before the first comparison. Most queries fall
    // back to 0 and the setters by name to -1. IsICCDevProc gives -1, which keeps an unknown name
    // apart from the plain "no" of 0. SetProcTexts takes a process pointer instead of a name and
    // answers null with 1.
    const Case cases[] = {
        {"ProcExists", f->ProcExists(u), 0},
        {"GetNrOfInks", f->GetNrOfInks(u), 0},
        {"GetBlackIndex", f->GetBlackIndex(u), -1},
        {"IsBlackFourth", f->IsBlackFourth(u), 0},
        {"GetInkSetId", f->GetInkSetId(u), 0},
        {"GetProcVersion", f->GetProcVersion(u), -1},
        {"GetUserCount", f->GetUserCount(u), 0},
        {"SetUserCount", f->SetUserCount(u, 2), -1},
        {"AddUser", f->AddUser(u), -1},
        {"RemoveUser", f->RemoveUser(u), -1},
        {"GetUcpr", f->GetUcpr(u), 0},
        {"SetUcpr", f->SetUcpr(u, 1), -1},
        {"GetProofFlag", f->GetProofFlag(u), 0},
        {"GetComplete", f->GetComplete(u), 0},
        {"SetComplete", f->SetComplete(u, 1), -1},
        {"GetCdbSupport", f->GetCdbSupport(u), 0},
        {"SetProduct", f->SetProduct(u, "x"), -1},
        {"SetGradTable", f->SetGradTable(u, "x"), -1},
        {"SetLinTable", f->SetLinTable(u, "x"), -1},
        {"IsICCDevProc", f->IsICCDevProc(u), -1},
        {"IsReadOnlyProc", f->IsReadOnlyProc(u), 0},
        {"IsSpecProc", f->IsSpecProc(u, "spec"), 0},
        {"SetProcTexts", f->SetProcTexts(nullptr, "p", "l", "e"), 1},
    };
    for (const Case &k : cases)
        EXPECT_EQ(k.got, k.want) << k.what;
    EXPECT_EQ(f->GetWhiteEncoding(u), 0.0);
    EXPECT_EQ(f->GetBlackEncoding(u), 0.0);

    // A known process: each setter is read back by its getter; the user count stops at 0.
    ASSERT_EQ(f->ProcExists("cmyk"), 1);
    // Null is also a valid answer for a known process without these texts, so it does not prove
    // that the name is unknown.
    EXPECT_EQ(f->GetInkTexts1("cmyk"), nullptr);
    EXPECT_EQ(f->SetUserCount("cmyk", 2), 0);
    EXPECT_EQ(f->AddUser("cmyk"), 0);
    EXPECT_EQ(f->GetUserCount("cmyk"), 3);
    // The count is 2 + 1 = 3 here, so five removals pass through 2, 1, 0 and then stay at 0. The
    // surplus removals still report success.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f->RemoveUser("cmyk"), 0);
    EXPECT_EQ(f->GetUserCount("cmyk"), 0);
    EXPECT_EQ(f->SetLinTable("cmyk", "lin.tab"), 0);
    EXPECT_STREQ(f->GetLinTable("cmyk"), "lin.tab");
    EXPECT_EQ(f->SetGradTable("cmyk", "grad.tab"), 0);
    EXPECT_STREQ(f->GetGradTable("cmyk"), "grad.tab");
    EXPECT_EQ(f->SetProduct("cmyk", "press"), 0);
    EXPECT_STREQ(f->GetProduct("cmyk"), "press");
    EXPECT_EQ(f->SetUcpr("cmyk", 1), 0);
    EXPECT_EQ(f->GetUcpr("cmyk"), 1);
    EXPECT_EQ(f->SetComplete("cmyk", 1), 0);
    EXPECT_EQ(f->GetComplete("cmyk"), 1);
    // The first argument decides the answer: swapping the two names turns 1 into 0.
    EXPECT_EQ(f->IsSpecProc("spec", "cmyk"), 1);
    EXPECT_EQ(f->IsSpecProc("cmyk", "spec"), 0);
    EXPECT_EQ(f->IsICCDevProc("cmyk"), 0);
    EXPECT_STREQ(f->GetProcName("cmyk"), "print");
    TProc *p = f->GetProc("cmyk");
    ASSERT_NE(p, nullptr);
    // The setters marked the stored process changed, so that the next save writes it.
    ASSERT_EQ(p->IsPermanent(), 1);
    EXPECT_EQ(p->IsChanged(), 1);
    // This setter works on the process object itself, so it has to run before the release.
    EXPECT_EQ(f->SetProcTexts(p, "proofer A", "300", "epl"), 0);
    f->ReleaseProc(p);
}
