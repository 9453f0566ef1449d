// Minimal tags: the kinds of processes, tag records and their sizes, and processes carried
// from one colour database to another through the colour-management tag list.
#include "cmsif_tag_list.h"
#include "qxcms_min_tag.h"
#include "qxcms_test_util.h"
#include "sfm_io.h"
#include "sfm_mon.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tprocregandbuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A block of a colour-management tag list holding the tags of processes of a database.
std::vector<uint8_t> block_of(TLibrary *lib, std::initializer_list<TProc *> processes)
{
    TQXCMSTagList list(lib);
    for (TProc *p : processes)
        EXPECT_EQ(list.SetFromProc(p), 0) << p->GetName();
    uint32_t size = 0;
    const uint8_t *b = list.GetData(&size);
    return b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>();
}

// A printer process with a model file, made from four patches of two inks.
TProc *measured_press(TLibrary *lib, const char *name, double paper_l)
{
    TProcFac *f = lib->GetProcFac();
    const char *inks[] = {"cyan", "magenta"};
    const char *books[] = {"process", "process"};
    if (f->NewMeasuredProc(name, "print", 0, 100, 2, 0, nullptr, inks, books, -1, 0, 0, nullptr) != 0)
        return nullptr;
    char folder[2048];
    lib->GetPath(folder, sizeof folder, "cmn", "", "", "w", false, nullptr);
    TProcRegAndBuildTCMS list(lib, "qxcms_proc.res", folder, 0);
    const double device[] = {1, 1, 0, 1, 1, 0, 0, 0};
    const double lab[] = {paper_l, 0, -2, 55, -37, -50, 48, 74, -3, 24, 22, -46};
    TProc *p = f->MakeMeasuredProc(&list, name, 4, device, lab, 5, 1.0, nullptr);
    double xyz[3];
    const double white[2] = {1, 1};
    if (p && p->DevToXYZRaw(white, xyz, 3, nullptr, nullptr, nullptr) != 0) // writes the model file
        return nullptr;
    return p;
}

} // namespace

TEST(MinTag, KindsAndRecords)
{
    qxtest::CmsTree t;
    TProcFac *f = t.fac();
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(qxcms_min_tag_kind_name(6), "print_mc");
    EXPECT_EQ(qxcms_min_tag_kind_name(7), nullptr);
    EXPECT_EQ(qxcms_min_tag_kind_from_name("PRINT_ICC"), 3);
    EXPECT_EQ(qxcms_min_tag_kind_from_name("print_ink"), -1);

    qxtest::ErrorCapture cap;
    EXPECT_EQ(qxcms_min_tag_kind(f->FindProc("Lab D50")), -1);
    EXPECT_TRUE(cap.saw("Not supported type for the moment"));
    EXPECT_TRUE(qxcms_min_tag_from_proc(f->FindProc("spec")).empty());
    EXPECT_EQ(qxcms_min_tag_kind(f->FindProc("Offset CMYK")), 3);
    EXPECT_EQ(qxcms_min_tag_kind(f->FindProc("TCS Inks")), 2);

    TProc *inks = f->FindProc("TCS Inks");
    inks->SetTagLabel("a label of more than thirty-one characters");
    const std::vector<uint8_t> tag = qxcms_min_tag_from_proc(inks);
    ASSERT_GT(tag.size(), 300u);
    const uint32_t length = get32(tag.data() + 228);
    EXPECT_EQ(get32(tag.data() + 232), (length + 303 + 7) / 8 * 8);
    EXPECT_EQ(tag.size(), get32(tag.data() + 232));
    EXPECT_EQ(get32(tag.data() + 224), 1u);
    EXPECT_EQ(std::memcmp(tag.data(), "QXCMS", 6), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(tag.data() + 32), "TCS Inks");
    EXPECT_STREQ(reinterpret_cast<const char *>(tag.data() + 160), "print_inkdef");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(tag.data() + 236)),
              std::string("a label of more than thirty-one characters").substr(0, 31));
    // The kind data is the process's text block.
    const std::string text(reinterpret_cast<const char *>(tag.data() + 300), length);
    EXPECT_NE(text.find("TCS09"), std::string::npos);
    EXPECT_NE(text.find("@ENDPROC"), std::string::npos);

    // A tag of an unknown kind, or one whose data length reaches past it, gives no process.
    std::vector<uint8_t> odd = tag;
    std::strcpy(reinterpret_cast<char *>(odd.data() + 160), "print_other");
    EXPECT_EQ(qxcms_min_tag_to_proc(t.lib(), odd.data(), uint32_t(odd.size())), nullptr);
    std::vector<uint8_t> cut = tag;
    cut[228 + 3] = 0x7f;
    EXPECT_EQ(qxcms_min_tag_to_proc(t.lib(), cut.data(), uint32_t(cut.size())), nullptr);
    EXPECT_EQ(qxcms_min_tag_to_proc(t.lib(), tag.data(), 100), nullptr);
}

TEST(MinTag, ProcessesTravelToAnotherDatabase)
{
    qxtest::CmsTree here, there;
    ASSERT_NE(here.fac(), nullptr);
    ASSERT_NE(there.fac(), nullptr);
    TProc *press = measured_press(here.lib(), "Travel Press", 93);
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(qxcms_min_tag_kind(press), 1);
    TProc *inks = here.fac()->FindProc("TCS Inks");
    inks->SetTagLabel("job 42");
    const std::vector<uint8_t> block = block_of(here.lib(), {press, inks, press});
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.size() % 512, 0u);

    TQXCMSTagList received(there.lib(), block.data(), uint32_t(block.size()));
    ASSERT_EQ(received.GetStatus(), 0);
    ASSERT_EQ(received.GetCount(), 2); // the same process once
    EXPECT_EQ(there.fac()->ProcExists("Travel Press"), 0);
    TProc *copy = received.GetTag(0);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "Travel Press");
    EXPECT_EQ(copy->IsXYZDevProcess(), 1);
    EXPECT_EQ(copy->IsPermanent(), 1);
    // The model file came along: the same colours on both sides.
    for (const double dev : {1.0, 0.5, 0.0}) {
        const double v[2] = {dev, 1.0 - dev / 2};
        double a[3], b[3];
        ASSERT_EQ(press->DevToXYZRaw(v, a, 3, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(copy->DevToXYZRaw(v, b, 3, nullptr, nullptr, nullptr), 0);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a[c], b[c], 1e-3);
    }
    TProc *ink_copy = received.GetTag(1);
    ASSERT_NE(ink_copy, nullptr);
    EXPECT_EQ(ink_copy->IsInkProcess(), 1);
    EXPECT_STREQ(ink_copy->GetTagLabel(), "job 42");
    EXPECT_EQ(received.GetTag(2), nullptr);
    EXPECT_EQ(received.GetTag(-1), nullptr);
    there.fac()->ReleaseProc(ink_copy);
    there.fac()->ReleaseProc(copy);

    // A database that knows the name keeps its own process: the file is not written again.
    qxtest::CmsTree third;
    TProc *own = measured_press(third.lib(), "Travel Press", 80);
    ASSERT_NE(own, nullptr);
    TQXCMSTagList again(third.lib(), block.data(), uint32_t(block.size()));
    TProc *got = again.GetTag(0);
    EXPECT_EQ(got, own);
    double xyz[3];
    const double white[2] = {1, 1};
    ASSERT_EQ(got->DevToXYZRaw(white, xyz, 3, nullptr, nullptr, nullptr), 0);
    EXPECT_LT(xyz[1], 65.0); // L 80, not the travelling L 93
    third.fac()->ReleaseProc(got);
    third.fac()->ReleaseProc(own);
    here.fac()->ReleaseProc(press);
}

TEST(MinTag, MonitorProcessesTravelAsTheirDescription)
{
    qxtest::CmsTree here, there;
    const char *name = here.fac()->GetWideGamutProcName();
    ASSERT_NE(name, nullptr);
    TProc *mon = here.fac()->FindProc(name);
    ASSERT_NE(mon, nullptr);
    EXPECT_EQ(qxcms_min_tag_kind(mon), 0);
    const std::vector<uint8_t> tag = qxcms_min_tag_from_proc(mon);
    ASSERT_EQ(get32(tag.data() + 228), QXCMS_MIN_TAG_MON_RECORD);
    EXPECT_EQ(tag.size(), 904u); // 596 + 303 rounded up to a multiple of 8
    TProc *copy = qxcms_min_tag_to_proc(there.lib(), tag.data(), uint32_t(tag.size()));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetType(), "mon");
    EXPECT_TRUE(fs::exists(there / ("w/cmn/" + std::string(name) + ".mon")));
    sfm_mon *a = sfm_mon_select(here.lib(), name, name);
    sfm_mon *b = sfm_mon_select(there.lib(), name, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(a->white[c], b->white[c], 1e-4);
    sfm_mon_destroy(a);
    sfm_mon_destroy(b);
    there.fac()->ReleaseProc(copy);
}
