// Minimal tags: kinds of the test tree's processes, the tag record layout, tag lists with
// their round trip, and processes made back from tags (text blocks, monitor and printer
// models stored in the colour database once); damaged tags are refused.
#include "qxcms_min_tag.h"

#include "sfm_io.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tprociccdev.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads the lowest byte first whatever the host's byte order: 2C 01 00 00 gives 300. Each byte is
// widened before the shift, since shifting a promoted int by 24 could overflow its sign bit.
uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A tag record of a kind with the given kind data, made as the tag maker lays it out.
std::vector<uint8_t> make_tag(const char *name, const char *kind, const std::vector<uint8_t> &data)
{
    // Fixed layout: magic at 0, name at 32, kind at 160, the number 1 at 224, data size at 228,
    // total size at 232, label at 236, data from 300. The buffer starts as zeros, so the label
    // stays empty and the padding behind the data is zero.
    std::vector<uint8_t> r(qxcms_min_tag_total_size(uint32_t(data.size())), 0);
    std::memcpy(r.data(), "QXCMS", 6);
    // The name field has 128 bytes and the kind field 64; copying at most one less leaves a
    // closing zero even for a text that is too long.
    std::strncpy(reinterpret_cast<char *>(r.data() + 32), name, 127);
    std::strncpy(reinterpret_cast<char *>(r.data() + 160), kind, 63);
    put32(r.data() + 224, 1);
    put32(r.data() + 228, uint32_t(data.size()));
    put32(r.data() + 232, uint32_t(r.size()));
    std::memcpy(r.data() + 300, data.data(), data.size());
    return r;
}

std::vector<uint8_t> monitor_record(const char *name)
{
    std::vector<uint8_t> m(QXCMS_MIN_TAG_MON_RECORD, 0);
    m[0] = 1;
    // Writes one text field at a fixed place; snprintf cuts the text to the width and always
    // closes it with a zero. Each field starts where the one before ends (4 + 80 = 84, 84 + 64 =
    // 148, 148 + 128 = 276), so offsets and widths must change together.
    auto slot = [&](size_t at, size_t width, const char *text) {
        std::snprintf(reinterpret_cast<char *>(m.data() + at), width, "%s", text);
    };
    slot(4, 80, (std::string("name=") + name).c_str());
    slot(84, 64, "cvx=0.96422 cvy=1.00000 cvz=0.82521");
    // The three YC values add up to 1 and the Y0 values are 0.
    slot(148, 128, "Y0R=0.000000 YCR=0.222500 Y0G=0.000000 YCG=0.716900 Y0B=0.000000 YCB=0.060600");
    slot(276, 64, "red= 0.64000 0.33000");
    slot(340, 64, "green= 0.30000 0.60000");
    slot(404, 64, "blue= 0.15000 0.06000");
    slot(468, 64, "gamma= 2.200 2.200 2.200");
    slot(532, 32, "Vref=1.000000");
    slot(564, 32, "ctn=0");
    return m;
}

using Tree = qxtest::CmsTree;

// Lets unique_ptr free the list through its own function, also when a failed ASSERT leaves the
// test early.
struct ListDeleter {
    void operator()(CMSIF_MIN_TAG_LIST *l) const { CMSIF_min_tag_list_free(l); }
};
using ListPtr = std::unique_ptr<CMSIF_MIN_TAG_LIST, ListDeleter>;

} // namespace

TEST(MinimalTags, KindsAndNames)
{
    Tree t;
    ASSERT_NE(t.fac(), nullptr);
    struct Case {
        const char *process;
        int32_t kind;
    } cases[] = {{"Offset CMYK", QXCMS_MIN_TAG_PRINT_ICC}, {"TCS Inks", QXCMS_MIN_TAG_PRINT_INKDEF}};
    for (const Case &c : cases) {
        // Each process taken with GetProc is given back with ReleaseProc once its kind is checked.
        TProc *p = t.fac()->GetProc(c.process);
        ASSERT_NE(p, nullptr) << c.process;
        EXPECT_EQ(qxcms_min_tag_kind(p), c.kind) << c.process;
        t.fac()->ReleaseProc(p);
    }
    qxtest::ErrorCapture cap;
    TProc *lab = t.fac()->GetProc("Lab D50");
    ASSERT_NE(lab, nullptr);
    EXPECT_EQ(qxcms_min_tag_kind(lab), -1);
    EXPECT_TRUE(cap.saw("Not supported type for the moment"));
    // Starts at a value other than 0, so the check below proves that the size is written on
    // failure too.
    uint32_t size = 7;
    EXPECT_EQ(qxcms_min_tag_from_proc(lab, &size), nullptr);
    EXPECT_EQ(size, 0u);
    t.fac()->ReleaseProc(lab);

    // An ICC monitor profile: a tag of the ICC kind, not a monitor model.
    TProcICCDev monitor(nullptr, "/usr/share/color/icc/colord/sRGB.icc", nullptr);
    // The profile is a system file. If it cannot be loaded or is not of type "mon", the test fails
    // with the status and type instead of passing without a check.
    if (monitor.GetStatus() == 0 && std::string(monitor.GetType()) == "mon")
        EXPECT_EQ(qxcms_min_tag_kind(&monitor), QXCMS_MIN_TAG_PRINT_ICC);
    else
        ADD_FAILURE() << "sRGB profile as a monitor process: status " << monitor.GetStatus() << " type "
                      << monitor.GetType();

    // Kinds 0 to 6 must survive the way to their name and back. The lines after this one cover the
    // edges: upper case is accepted, 7 has no name, and an unknown name gives -1.
    for (int32_t k = 0; k <= 6; ++k)
        EXPECT_EQ(qxcms_min_tag_kind_from_name(qxcms_min_tag_kind_name(k)), k);
    EXPECT_EQ(qxcms_min_tag_kind_from_name("PRINT_ICC"), 3);
    EXPECT_EQ(qxcms_min_tag_kind_name(7), nullptr);
    EXPECT_EQ(qxcms_min_tag_kind_from_name("print_spot"), -1);
    // The total is 300 bytes before the data plus the data, rounded up to a multiple of 8: 301
    // becomes 304 and 306 becomes 312.
    EXPECT_EQ(qxcms_min_tag_total_size(1), 304u);
    EXPECT_EQ(qxcms_min_tag_total_size(6), 312u);
}

TEST(MinimalTags, RecordOfAnIccProcessAndItsWayBack)
{
    Tree t;
    TProc *p = t.fac()->GetProc("Offset CMYK");
    ASSERT_NE(p, nullptr);
    // At 34 characters the label is longer than the 31 that the record is expected to keep, so the
    // comparison below covers the cut.
    p->SetTagLabel("Label of this process, long enough");
    uint32_t size = 0;
    qxcms_min_tag_ptr tag(qxcms_min_tag_from_proc(p, &size));
    ASSERT_NE(tag, nullptr);
    // r points into the record owned by tag and is valid only as long as tag lives.
    const uint8_t *r = tag.get();
    const uint32_t data = get32(r + 228);
    EXPECT_EQ(std::memcmp(r, "QXCMS\0", 6), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(r + 32), "Offset CMYK");
    EXPECT_STREQ(reinterpret_cast<const char *>(r + 160), "print_icc");
    EXPECT_EQ(get32(r + 224), 1u);
    EXPECT_EQ(get32(r + 232), size);
    EXPECT_EQ(size, qxcms_min_tag_total_size(data));
    EXPECT_EQ(size % 8, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r + 236)), std::string(p->GetTagLabel()).substr(0, 31));
    // Built with an explicit length, because the data size, not a closing zero, says where the
    // text ends.
    const std::string text(reinterpret_cast<const char *>(r + 300), data);
    EXPECT_NE(text.find("Offset CMYK"), std::string::npos);

    TProc *back = qxcms_min_tag_to_proc(t.lib(), r, size);
    ASSERT_NE(back, nullptr);
    EXPECT_STRCASEEQ(back->GetName(), "Offset CMYK");
    t.fac()->ReleaseProc(back);
    t.fac()->ReleaseProc(p);
}

TEST(MinimalTags, ListsAddWriteReadAndCompare)
{
    Tree t;
    ListPtr list(CMSIF_min_tag_list_new());
    ASSERT_NE(list, nullptr);
    // An empty list already takes 64 bytes; its tags are added to that.
    EXPECT_EQ(CMSIF_min_tag_list_size(list.get()), 64u);
    TProc *icc = t.fac()->GetProc("Offset CMYK");
    TProc *ink = t.fac()->GetProc("TCS Inks");
    ASSERT_TRUE(icc && ink);
    // The answer is the number of bytes the tag adds to the list. A record is longer than 300
    // bytes, so the 1 returned for a name already present cannot be mistaken for a size.
    const uint32_t a = CMSIF_min_tag_list_add_proc(list.get(), icc);
    EXPECT_GT(a, 300u);
    const uint32_t b = CMSIF_min_tag_list_add_proc(list.get(), ink);
    EXPECT_GT(b, 300u);
    // The same name in other letters is there already: nothing added, answer 1.
    icc->SetName("OFFSET cmyk");
    EXPECT_EQ(CMSIF_min_tag_list_add_proc(list.get(), icc), 1u);
    icc->SetName("Offset CMYK");
    EXPECT_EQ(list->tags.size(), 2u);
    EXPECT_EQ(CMSIF_min_tag_list_size(list.get()), 64 + a + b);

    std::vector<uint8_t> bytes(CMSIF_min_tag_list_size(list.get()));
    // One byte too few must be refused with 0; the exact size is accepted on the next line.
    EXPECT_EQ(CMSIF_min_tag_list_write(list.get(), bytes.data(), uint32_t(bytes.size() - 1)), 0);
    ASSERT_EQ(CMSIF_min_tag_list_write(list.get(), bytes.data(), uint32_t(bytes.size())), 1);
    // The list starts with the number of tags, followed by the number 1, both lowest byte first.
    EXPECT_EQ(get32(bytes.data()), 2u);
    EXPECT_EQ(get32(bytes.data() + 4), 1u);
    ListPtr back(CMSIF_min_tag_list_read(bytes.data(), uint32_t(bytes.size())));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->tags.size(), 2u);
    // The answer is an index: "TCS Inks" was added second, and the search ignores case.
    EXPECT_EQ(CMSIF_min_tag_list_find(back.get(), "tcs inks"), 1);
    EXPECT_EQ(CMSIF_min_tag_list_same_tag(list.get(), 0, back.get(), 0), 1);
    EXPECT_EQ(CMSIF_min_tag_list_same_tag(list.get(), 0, back.get(), 1), 0);
    // Index 2 is past the end of a list of two and counts as not the same.
    EXPECT_EQ(CMSIF_min_tag_list_same_tag(list.get(), 0, back.get(), 2), 0);

    TProc *p = CMSIF_min_tag_list_get_proc(t.lib(), back.get(), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_STRCASEEQ(p->GetName(), "TCS Inks");
    t.fac()->ReleaseProc(p);
    EXPECT_EQ(CMSIF_min_tag_list_get_proc(t.lib(), back.get(), 2), nullptr);
    EXPECT_EQ(CMSIF_min_tag_list_get_proc(t.lib(), back.get(), -1), nullptr);
    t.fac()->ReleaseProc(icc);
    t.fac()->ReleaseProc(ink);
}

TEST(MinimalTags, MonitorTagIsStoredOnceAndGivesItsProcess)
{
    Tree t;
    // The tag's name and the name inside the record differ in case, which shows below which of
    // them is used: the file's first line carries the tag's spelling, while the file name is in
    // lower case.
    const auto tag = make_tag("StudioMonitor", "mon", monitor_record("studiomonitor"));
    TProc *p = qxcms_min_tag_to_proc(t.lib(), tag.data(), uint32_t(tag.size()));
    ASSERT_NE(p, nullptr);
    EXPECT_STRCASEEQ(p->GetType(), "mon");
    EXPECT_EQ(p->GetNrOfInks(), 3);
    t.fac()->ReleaseProc(p);
    const std::string file = t / "w/cmn/studiomonitor.mon";
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "StudioMonitor");
    EXPECT_EQ(second, "cvx=0.96422 cvy=1.00000 cvz=0.82521");
    // Known by name now: stored once, the existing process answers.
    fs::remove(file);
    // With the file removed, a second write would bring it back. The answer is 1 although nothing
    // is written, because the first call has made the name known in this tree.
    EXPECT_EQ(qxcms_min_tag_store_in_CMS(t.lib(), tag.data(), uint32_t(tag.size())), 1);
    EXPECT_FALSE(fs::exists(file));
}

TEST(MinimalTags, PrinterTagWritesItsModelFileOnce)
{
    Tree t;
    sfm_header h{};
    std::snprintf(h.name, sizeof h.name, "%s", "press");
    h.ink_count = 3;
    h.no_extra_channel = 1;
    h.data_offset = SFM_HEADER_SIZE;
    h.header_size = SFM_HEADER_SIZE;
    for (int i = 0; i < 3; ++i) {
        std::snprintf(h.ink_names[i], sizeof h.ink_names[i], "ink%d", i + 1);
        std::snprintf(h.ink_books[i], sizeof h.ink_books[i], "%s", "press");
        h.ink_max[i] = 1;
        h.steps[i] = 2;
    }
    std::vector<uint8_t> image(SFM_HEADER_SIZE + 2 * SFM_RECORD_SIZE, 0);
    ASSERT_EQ(sfm_encode_header(&h, image.data()), 0);
    // A non-zero last byte, so that a stored file with a lost or zeroed tail does not compare
    // equal.
    image.back() = 0x5a;
    const auto tag = make_tag("PressModel", "print", image);
    TProc *p = qxcms_min_tag_to_proc(t.lib(), tag.data(), uint32_t(tag.size()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetNrOfInks(), 3);
    t.fac()->ReleaseProc(p);
    const std::string file = t / "w/cmn/pressmodel.meas";
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses round the first iterator keep the line from being parsed as a function
    // declaration. If the file is missing the vector is empty and the comparison fails.
    const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, image);
    // A second tag of the same name does not write the file again.
    fs::remove(file);
    // The name is given in lower case while the tag said "PressModel", so the check for a known
    // model must ignore case.
    EXPECT_EQ(qxcms_print_min_tag_store_in_CMS(t.lib(), "pressmodel", image.data(), uint32_t(image.size())), 1);
    EXPECT_FALSE(fs::exists(file));
    // A model file cut short is refused before anything is made.
    qxtest::ErrorCapture cap;
    EXPECT_EQ(qxcms_print_min_tag_store_in_CMS(t.lib(), "Other Press", image.data(), 100), 0);
    EXPECT_EQ(t.fac()->GetProcName("Other Press"), nullptr);
}

TEST(MinimalTags, DamagedTagsGiveNoProcess)
{
    Tree t;
    qxtest::ErrorCapture cap;
    // A tag with the same content gives a process in the monitor test above, so each refusal here
    // comes from the one change made to a fresh copy.
    const auto good = make_tag("StudioMonitor", "mon", monitor_record("studiomonitor"));
    // Each case breaks one thing. Adding 8 to the total keeps it a multiple of 8, so only the
    // overrun is wrong; a data size equal to the whole record overruns because data starts at 300;
    // 200 bytes end inside the kind field, before the sizes; a data size of 100 leaves the total
    // correct but is too little for a monitor record.
    struct Case {
        const char *what;
        void (*damage)(std::vector<uint8_t> &);
    } cases[] = {
        {"unknown kind",
         [](std::vector<uint8_t> &b) { std::strcpy(reinterpret_cast<char *>(b.data() + 160), "spot"); }},
        {"magic", [](std::vector<uint8_t> &b) { b[0] = 'X'; }},
        {"total past the end", [](std::vector<uint8_t> &b) { put32(b.data() + 232, uint32_t(b.size() + 8)); }},
        {"data past the total", [](std::vector<uint8_t> &b) { put32(b.data() + 228, uint32_t(b.size())); }},
        {"cut short", [](std::vector<uint8_t> &b) { b.resize(200); }},
        {"monitor record cut short", [](std::vector<uint8_t> &b) { put32(b.data() + 228, 100); }},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> b = good;
        c.damage(b);
        EXPECT_EQ(qxcms_min_tag_to_proc(t.lib(), b.data(), uint32_t(b.size())), nullptr) << c.what;
    }
    EXPECT_EQ(qxcms_min_tag_to_proc(t.lib(), nullptr, 0), nullptr);
    // None of the refused tags may leave a process behind under the tag's name.
    EXPECT_EQ(t.fac()->GetProcName("StudioMonitor"), nullptr);
}

TEST(MinimalTags, InkMapListPlaceholder)
{
    CMSIF_INK_MAP_LIST *list = CMSIF_ink_map_list_new(10.0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(get32(list->header + 4), 1u);
    EXPECT_STREQ(reinterpret_cast<const char *>(list->header + 8), "QXCMSTagInkMapList");
    EXPECT_EQ(CMSIF_ink_map_list_size(list), 128u);
    list->entries.push_back({nullptr, {1, 2, 3}});
    // The 128 bytes of the empty list, 128 for the entry, and 24 for its three values, 8 bytes
    // each.
    EXPECT_EQ(CMSIF_ink_map_list_size(list), 128u + 128u + 24u);
    CMSIF_ink_map_list_free(list);
}
