// Tag lists: the colour-management block (sizes, round trip, damaged blocks refused within
// their length) and the ICC form over the process factory of the test tree.
#include "cmsif_tag_list.h"
#include "file_double.h"
#include "pitdb.h"
#include "qxcms_min_tag.h"
#include "tlibrary.h"
#include "tprocfac.h"
#include "tprocregandbuild.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes the lowest byte first whatever the byte order of the machine: 1000 becomes e8 03 00 00.
// The caller provides four writable bytes.
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A minimal tag record of a process name with data bytes of kind data.
std::vector<uint8_t> record(const char *name, uint32_t data)
{
    // 303 bytes are added to the data and the sum is rounded up to a multiple of 8: 697 gives
    // exactly 1000, 17 gives 320, and 40 gives 343, rounded to 344.
    const uint32_t total = (data + 303 + 7) / 8 * 8;
    std::vector<uint8_t> r(total, 0);
    std::memcpy(r.data(), "QXCMS", 6);
    // At most 127 characters are copied into the zeroed buffer, so the name always ends in a null
    // byte before the kind text at offset 160.
    std::strncpy(reinterpret_cast<char *>(r.data() + 32), name, 127);
    std::memcpy(r.data() + 160, "print_ink", 10);
    put32(r.data() + 224, 1);
    // Offsets 228 and 232 hold the data size and the whole record size. The damage cases below
    // overwrite these two fields, so the offsets must stay in step.
    put32(r.data() + 228, data);
    put32(r.data() + 232, total);
    return r;
}

using Tree = qxtest::CmsTree;

} // namespace

TEST(TagListBlock, SizesRoundTripAndDuplicates)
{
    // The list comes from a C-style interface, so the smart pointer is given its free function and
    // releases it even when an assertion leaves the test early.
    std::unique_ptr<CMSIF_TAG_LIST, void (*)(CMSIF_TAG_LIST *)> list(CMSIF_tag_list_new(10.0), CMSIF_tag_list_free);
    ASSERT_NE(list, nullptr);
    // A new record holds the placeholder ink-map list of the value, which the block leaves out.
    ASSERT_NE(list->ink_map, nullptr);
    EXPECT_EQ(list->ink_map->value, 10.0);
    EXPECT_EQ(CMSIF_ink_map_list_size(list->ink_map.get()), 128u);
    // 64-byte list header and one tag of 1000 bytes: 1064 + 128 rounded to 1536.
    const auto big = record("Offset CMYK", 697);
    ASSERT_EQ(big.size(), 1000u);
    ASSERT_EQ(CMSIF_tag_list_add_tag(list.get(), big.data(), uint32_t(big.size())), 0);
    ASSERT_EQ(CMSIF_tag_list_add_tag(list.get(), big.data(), uint32_t(big.size())), 0);
    EXPECT_EQ(CMSIF_tag_list_count(list.get()), 1); // the same process once
    EXPECT_EQ(CMSIF_tag_list_get_data_block_size(list.get()), 1536u);
    uint32_t size = 0;
    const uint8_t *block = CMSIF_tag_list_get_data_block(list.get(), &size);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(size, 1536u);
    // The block was obtained from the first list, which stays alive while it is parsed and is
    // needed again for the comparison.
    std::unique_ptr<CMSIF_TAG_LIST, void (*)(CMSIF_TAG_LIST *)> back(CMSIF_tag_list_set_data_block(block, size),
                                                                     CMSIF_tag_list_free);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(CMSIF_tag_list_count(back.get()), 1);
    EXPECT_EQ(CMSIF_tag_list_same_tag(list.get(), 0, back.get(), 0), 1);
    // An index past the last tag compares as not the same; it is not an error.
    EXPECT_EQ(CMSIF_tag_list_same_tag(list.get(), 0, back.get(), 1), 0);
    // A minimal tag list of 384 bytes gives exactly 512.
    std::unique_ptr<CMSIF_TAG_LIST, void (*)(CMSIF_TAG_LIST *)> small(CMSIF_tag_list_new(10.0), CMSIF_tag_list_free);
    const auto r = record("Lab D50", 17);
    ASSERT_EQ(r.size(), 320u);
    CMSIF_tag_list_add_tag(small.get(), r.data(), uint32_t(r.size()));
    // 64 + 320 = 384 bytes of tag list and 128 of ink map come to 512, already a full multiple, so
    // no further 512 bytes are added.
    EXPECT_EQ(CMSIF_tag_list_get_data_block_size(small.get()), 512u);
}

TEST(TagListBlock, DamagedBlocksAreRefusedWithinTheirLength)
{
    std::unique_ptr<CMSIF_TAG_LIST, void (*)(CMSIF_TAG_LIST *)> list(CMSIF_tag_list_new(10.0), CMSIF_tag_list_free);
    const auto r = record("Offset CMYK", 40);
    CMSIF_tag_list_add_tag(list.get(), r.data(), uint32_t(r.size()));
    uint32_t size = 0;
    const uint8_t *made = CMSIF_tag_list_get_data_block(list.get(), &size);
    // Taken as a copy so that every case can start from the same undamaged bytes.
    const std::vector<uint8_t> good(made, made + size);

    // Lower-case magic is accepted.
    std::vector<uint8_t> lower = good;
    std::memcpy(lower.data() + 20, "qxcmstaglist", 12);
    CMSIF_TAG_LIST *ok = CMSIF_tag_list_set_data_block(lower.data(), uint32_t(lower.size()));
    EXPECT_NE(ok, nullptr);
    CMSIF_tag_list_free(ok);

    // Each case changes one thing in a good block. The ink-map list fills the first 128 bytes, the
    // tag list starts there with its count, and its 64-byte header puts the first record at 128 +
    // 64. The lambdas capture nothing, which is what lets them convert to plain function pointers.
    struct Case {
        const char *what;
        void (*damage)(std::vector<uint8_t> &);
        const char *message;
    } cases[] = {
        {"magic", [](std::vector<uint8_t> &b) { b[20] = 'X'; }, "Invalid Data block"},
        {"ink map", [](std::vector<uint8_t> &b) { put32(b.data() + 8, 1); }, "ink map list from data block"},
        {"list size past the end", [](std::vector<uint8_t> &b) { put32(b.data() + 12, 0x7fffffff); },
         "Invalid Data block"},
        {"offset past the end", [](std::vector<uint8_t> &b) { put32(b.data() + 16, 0xfffffff0u); },
         "Invalid Data block"},
        {"tag count past the end", [](std::vector<uint8_t> &b) { put32(b.data() + 128, 1000000); }, "do not fit"},
        {"record size past the end", [](std::vector<uint8_t> &b) { put32(b.data() + 128 + 64 + 232, 0x10000); },
         "reaches past the end"},
        {"record data past its size", [](std::vector<uint8_t> &b) { put32(b.data() + 128 + 64 + 228, 5000); },
         "reaches past the end"},
        {"cut short", [](std::vector<uint8_t> &b) { b.resize(100); }, "Invalid Data block"},
    };
    qxtest::ErrorCapture cap;
    for (const Case &c : cases) {
        std::vector<uint8_t> b = good;
        c.damage(b);
        EXPECT_EQ(CMSIF_tag_list_set_data_block(b.data(), uint32_t(b.size())), nullptr) << c.what;
        EXPECT_TRUE(cap.saw(c.message)) << c.what;
        // The same bytes go through the class as well: the constructor cannot return null, so a
        // refusal shows as status 2 with an empty list.
        TQXCMSTagList t(nullptr, b.data(), uint32_t(b.size()));
        EXPECT_EQ(t.GetStatus(), 2) << c.what;
        EXPECT_EQ(t.GetCount(), 0) << c.what;
        // Starts at 9, so the 0 expected below proves that GetData writes the size even when it
        // returns null.
        uint32_t n = 9;
        EXPECT_EQ(t.GetData(&n), nullptr);
        EXPECT_EQ(n, 0u);
    }
}

// The ICC form holds a single process and hands out its profile, while the other form holds
// several tags. Comparing across the two forms must give 0 from either side.
TEST(TagLists, IccFormAndColourManagementFormMeetOnlyTheirOwnKind)
{
    Tree t;
    ASSERT_NE(t.lib(), nullptr);
    TProcFac *f = t.lib()->GetProcFac();
    TProc *cmyk = f->GetProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);
    TICCTagList icc(t.lib());
    EXPECT_EQ(icc.GetCount(), 0);
    ASSERT_EQ(icc.SetFromProc(cmyk), 0);
    // A second call is refused even for the same process, and the count stays at 1.
    EXPECT_EQ(icc.SetFromProc(cmyk), -1); // one process only
    EXPECT_EQ(icc.GetCount(), 1);
    uint32_t size = 0;
    EXPECT_NE(icc.GetData(&size), nullptr);
    // The size given is that of the profile file in the tree, so the data has the length of the
    // whole file.
    EXPECT_EQ(size, uint32_t(fs::file_size(t.root + "/r/icc/offset_cmyk.icc")));
    EXPECT_EQ(icc.GetTag(1), nullptr);
    TProc *tag = icc.GetTag(0);
    EXPECT_EQ(tag, cmyk);
    // GetTag returns the same pointer as GetProc but with a reference of its own, so it is
    // released here and cmyk again at the end.
    f->ReleaseProc(tag);
    TICCTagList icc2(t.lib());
    icc2.SetFromProc(cmyk);
    EXPECT_EQ(icc.IsSameTag(&icc2, 0, 0), 1);

    TQXCMSTagList own(t.lib());
    EXPECT_EQ(own.IsOwnFormat(), 1);
    EXPECT_EQ(own.IsSameTag(&icc, 0, 0), 0);
    EXPECT_EQ(icc.IsSameTag(&own, 0, 0), 0);

    // A process text block read into the ICC form finds the process of that name.
    const char text[] = "name Offset CMYK@ENDPROCFIELD\ntype print@ENDPROCFIELD\n";
    // The length leaves out the terminating null, so the reader has to find the fields by their
    // end marks.
    TICCTagList from_block(t.lib(), reinterpret_cast<const uint8_t *>(text), uint32_t(sizeof text - 1));
    EXPECT_EQ(from_block.GetStatus(), 0);
    EXPECT_EQ(from_block.IsSameTag(&icc, 0, 0), 1);
    qxtest::ErrorCapture cap;
    // The third field is cut off before its end mark. The two complete fields before it are not
    // enough to yield a process.
    const char bad[] = "name Broken@ENDPROCFIELD\nnrinks 4@ENDPROCFIELD\ninkn c";
    TICCTagList broken(t.lib(), reinterpret_cast<const uint8_t *>(bad), uint32_t(sizeof bad - 1));
    EXPECT_EQ(broken.GetStatus(), 2);
    EXPECT_EQ(broken.GetCount(), 0);
    f->ReleaseProc(cmyk);
}

namespace {

// A block of a colour-management tag list holding the tags of processes of a database.
std::vector<uint8_t> block_of(TLibrary *lib, std::initializer_list<TProc *> processes)
{
    TQXCMSTagList list(lib);
    for (TProc *p : processes)
        EXPECT_EQ(list.SetFromProc(p), 0) << p->GetName();
    uint32_t size = 0;
    const uint8_t *b = list.GetData(&size);
    // Copied before the local list is destroyed, as the pointer comes from that list.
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
    // Pairs of ink values where 1 is no ink: bare paper, cyan alone, magenta alone, then both. lab
    // holds three values for each patch in the same order, so paper_l sets the lightness of the
    // paper.
    const double device[] = {1, 1, 0, 1, 1, 0, 0, 0};
    const double lab[] = {paper_l, 0, -2, 55, -37, -50, 48, 74, -3, 24, 22, -46};
    TProc *p = f->MakeMeasuredProc(&list, name, 4, device, lab, 5, 1.0, nullptr);
    double xyz[3];
    const double white[2] = {1, 1};
    // The model file appears only with the first conversion. Without this call a tag made from the
    // process would have no model file to carry.
    if (p && p->DevToXYZRaw(white, xyz, 3, nullptr, nullptr, nullptr) != 0) // writes the model file
        return nullptr;
    return p;
}

} // namespace

// Two separate trees play sender and receiver, so whatever the receiver knows about the press must
// have come through the block.
TEST(TagLists, ProcessesTravelToAnotherDatabaseInTheColourManagementForm)
{
    qxtest::CmsTree here, there;
    ASSERT_NE(here.fac(), nullptr);
    ASSERT_NE(there.fac(), nullptr);
    TProc *press = measured_press(here.lib(), "Travel Press", 93);
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(qxcms_min_tag_kind(press), 1);
    TProc *inks = here.fac()->FindProc("TCS Inks");
    // Set before the block is made, because the label has to be inside the tag to be seen on the
    // other side.
    inks->SetTagLabel("job 42");
    // press is passed twice on purpose; the receiving list must count two tags, not three.
    const std::vector<uint8_t> block = block_of(here.lib(), {press, inks, press});
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.size() % 512, 0u);

    TQXCMSTagList received(there.lib(), block.data(), uint32_t(block.size()));
    ASSERT_EQ(received.GetStatus(), 0);
    ASSERT_EQ(received.GetCount(), 2); // the same process once
    // Reading the block does not register anything. The process enters the receiving database when
    // GetTag is called for it.
    EXPECT_EQ(there.fac()->ProcExists("Travel Press"), 0);
    TProc *copy = received.GetTag(0);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "Travel Press");
    EXPECT_EQ(copy->IsXYZDevProcess(), 1);
    EXPECT_EQ(copy->IsPermanent(), 1);
    // The model file came along: the same colours on both sides.
    for (const double dev : {1.0, 0.5, 0.0}) {
        // Tests the pairs (1, 0.5), (0.5, 0.75) and (0, 1), so both solid and partial inks are
        // compared.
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
    // Indexes on either side of the valid range 0 to 1 give null.
    EXPECT_EQ(received.GetTag(2), nullptr);
    EXPECT_EQ(received.GetTag(-1), nullptr);
    there.fac()->ReleaseProc(ink_copy);
    there.fac()->ReleaseProc(copy);

    // A database that knows the name keeps its own process: the file is not written again.
    qxtest::CmsTree third;
    // The same name, but with a paper of L 80 instead of 93, so the colour of the paper tells
    // which of the two models is in use.
    TProc *own = measured_press(third.lib(), "Travel Press", 80);
    ASSERT_NE(own, nullptr);
    TQXCMSTagList again(third.lib(), block.data(), uint32_t(block.size()));
    TProc *got = again.GetTag(0);
    // The very same object comes back. It now carries two references, which is why both got and
    // own are released below.
    EXPECT_EQ(got, own);
    double xyz[3];
    const double white[2] = {1, 1};
    ASSERT_EQ(got->DevToXYZRaw(white, xyz, 3, nullptr, nullptr, nullptr), 0);
    // L 80 is a Y of about 57 and L 93 one of about 83, so a limit of 65 separates the two
    // clearly.
    EXPECT_LT(xyz[1], 65.0); // L 80, not the travelling L 93
    third.fac()->ReleaseProc(got);
    third.fac()->ReleaseProc(own);
    here.fac()->ReleaseProc(press);
}

// A gradation table is a file beside the model. The test shows that it reaches the other database
// inside the tag and takes effect there.
TEST(TagLists, APrinterTagCarriesItsGradationTable)
{
    qxtest::CmsTree here, there;
    TProcFac *f = here.fac();
    ASSERT_NE(f, nullptr);
    const char *inks[] = {"cyan", "magenta"};
    const char *books[] = {"process", "process"};
    ASSERT_EQ(f->NewMeasuredProc("Bent Press", "print", 0, 100, 2, 0, nullptr, inks, books, -1, 0, 0, nullptr), 0);
    // The table is named before the process is built, so that the first conversion already finds
    // it.
    ASSERT_EQ(f->SetGradTable("Bent Press", "bend"), 0);
    {
        // The inner block flushes and closes the table file before the press is built from it.
        PATCH_FILE *pf = patch_file_open((here / "w/cmn/bend.res").c_str(), 2, 1);
        ASSERT_NE(pf, nullptr);
        // The rows run from full ink, p100 at device 0, to no ink, p0 at device 1. Only the middle
        // row has two different values, 0.5 and 0.3.
        const double rows[3][2] = {{0.0, 0.0}, {0.5, 0.3}, {1.0, 1.0}};
        const char *names[3] = {"p100", "p50", "p0"};
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(patch_file_add_row(pf, names[i], rows[i]), 0);
        ASSERT_EQ(patch_file_flush(pf), 0);
        patch_file_close(pf);
    }
    char folder[2048];
    ASSERT_EQ(here.lib()->GetPath(folder, sizeof folder, "cmn", "", "", "w", false, nullptr), 0);
    TProcRegAndBuildTCMS list(here.lib(), "qxcms_proc.res", folder, 0);
    const double device[] = {1, 1, 0, 1, 1, 0, 0, 0};
    const double lab[] = {93, 0, -2, 55, -37, -50, 48, 74, -3, 24, 22, -46};
    TProc *press = f->MakeMeasuredProc(&list, "Bent Press", 4, device, lab, 5, 1.0, nullptr);
    ASSERT_NE(press, nullptr);
    const double half[2] = {0.5, 1.0};
    double a[3], b[3];
    // Has to run before block_of: this conversion writes the model file that the tag then takes
    // along. The result is also the reference for the receiving side.
    ASSERT_EQ(press->DevToXYZRaw(half, a, 3, nullptr, nullptr, nullptr), 0); // model file with its table
    const std::vector<uint8_t> block = block_of(here.lib(), {press});
    ASSERT_FALSE(block.empty());

    TQXCMSTagList received(there.lib(), block.data(), uint32_t(block.size()));
    TProc *copy = received.GetTag(0);
    ASSERT_NE(copy, nullptr);
    // The receiver names the table after the process, with _grad_tab added; the sender's name,
    // bend, is not carried over.
    EXPECT_STREQ(there.fac()->GetGradTable("Bent Press"), "Bent Press_grad_tab");
    ASSERT_EQ(copy->DevToXYZRaw(half, b, 3, nullptr, nullptr, nullptr), 0);
    // Equal colours at a half-tone of the first ink show that the table is applied on both sides,
    // and not just stored.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(a[c], b[c], 1e-3);
    there.fac()->ReleaseProc(copy);
    f->ReleaseProc(press);
}

TEST(TagLists, AnXYZDeviceProcessUnderACorrectionGroupTravelsAsItsInkProcess)
{
    // Declared first: the ink process made for the tag keeps the group until the factory goes.
    std::unique_ptr<TCorPitDb> corrections;
    // Destruction runs backwards: first the tree with its factory, then the group, then the
    // database that created it. Both pointers start empty because the database needs the library
    // of the tree declared after them.
    std::unique_ptr<TWFC> paper;
    qxtest::CmsTree t;
    TProcFac *f = t.fac();
    ASSERT_NE(f, nullptr);
    corrections = std::make_unique<TCorPitDb>(t.lib());
    // The group comes back as a plain pointer and is owned here; the processes only borrow it.
    paper.reset(corrections->CreateWFC(nullptr));
    ASSERT_NE(paper, nullptr);
    const char *inks[] = {"TCS09", "TCS10", "TCS12"};
    const char *books[] = {"TCS", "TCS", "TCS"};
    ASSERT_EQ(f->NewMeasuredProc("Corrected press", "print", 0, 200, 3, 0, nullptr, inks, books, -1, 1, 0, nullptr), 0);
    TProc *press = f->FindProc("Corrected press");
    ASSERT_NE(press, nullptr);
    ASSERT_EQ(press->IsXYZDevProcess(), 1);
    press->SetCorrectionGroup(paper.get());
    TQXCMSTagList list(t.lib());
    ASSERT_EQ(list.SetFromProc(press), 0);
    ASSERT_EQ(list.GetCount(), 1);
    // A reference into the list's own record, so it is valid only while the list lives and is not
    // changed.
    const CMSIF_MIN_TAG &tag = list.Record()->min_tags->tags[0];
    // The kind text sits at offset 160, the same place where record() writes it. It shows that the
    // press went into the list as an ink definition, although it is an XYZ process itself.
    EXPECT_STREQ(reinterpret_cast<const char *>(tag.bytes.data() + 160), "print_inkdef");
    EXPECT_NE(tag.Name(), "Corrected press");
    // The tag carries the name of a newly made ink process, and that process can be found in the
    // same factory.
    TProc *ink = f->FindProc(tag.Name().c_str());
    ASSERT_NE(ink, nullptr);
    EXPECT_EQ(ink->IsInkProcess(), 1);
    ASSERT_NE(ink->GetCorrectionGroup(), nullptr);
    // Compared by content and not by address, so the ink process may hold either the group itself
    // or an equal one.
    EXPECT_TRUE(*ink->GetCorrectionGroup() == *paper);
    // Detaches the press from the group once the checks are done; the ink process still refers to
    // its own, which the declaration order above allows for.
    press->SetCorrectionGroup(nullptr);
}
