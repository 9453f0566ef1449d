// The process base and its small records: inversion parameters, time stamps, the 8-bit
// Neugebauer interpolator, stored names, fields and their limits, the text block, ink
// matching, and the colorimetric, part and unified processes.
#include "tcolorimetry.h"
#include "tlibrary.h"
#include "tproc.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <chrono>
#include <memory>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Tree = qxtest::CmsTree;

// A device process with a simple model: XYZ of paper times the product of the device values.
class ToyProc : public TProc {
public:
    // Takes n from 0 to 6, because kNames has six entries and the loop does not check the bound.
    // With 0 the process has no inks, which the read tests use as an empty target.
    ToyProc(TLibrary *library, int32_t n) : TProc(library)
    {
        std::vector<std::string> names;
        std::vector<const char *> p, b;
        // The order matters to the tests below: a process with fewer inks holds a leading part of
        // the inks of a larger one. Three inks are contained in four, and six inks add orange and
        // green to the same four.
        static const char *const kNames[] = {"cyan", "magenta", "yellow", "black", "orange", "green"};
        for (int32_t i = 0; i < n; ++i)
            p.push_back(kNames[i]), b.push_back("process");
        SetInks(n, p.data(), b.data());
        SetName("toy");
        SetType("print");
    }
    // A device value of 1 is bare paper and 0 is solid ink. Two inks at 0.5 give f = 0.25 and so Y
    // = 25; one ink at 0 makes the whole colour black. Without inks the loop does not run and the
    // result is paper.
    int32_t DevToXYZRaw(const double *v, double *xyz, int32_t, const TIlluminant *, const TObserver *,
                        const TMeasGeom *) override
    {
        double f = 1;
        for (int32_t i = 0; i < GetNrOfInks(); ++i)
            f *= v[i];
        xyz[0] = 96.42 * f;
        xyz[1] = 100.0 * f;
        xyz[2] = 82.49 * f;
        return 0;
    }
};

} // namespace

TEST(ProcRecords, MapDefaultsSettersAndCopies)
{
    // The sixth argument is the channel count, here 4. No black has been set yet, so the value of
    // 1.0 read below is a default and HasFixedBlack stays 0 until SetBlack is called.
    TMap m(3, 1, 4, 2, 0.8, 4, 3, 1);
    EXPECT_EQ(m.HasFixedBlack(), 0);
    EXPECT_EQ(m.GetBlack(), 1.0);
    EXPECT_EQ(m.GetSmoothBlackUse(), 0);
    EXPECT_EQ(m.GetSmoothBlackWeight(), 0.0);
    m.SetBlack(0.3);
    EXPECT_EQ(m.GetBlack(), 0.3);
    EXPECT_EQ(m.HasFixedBlack(), 1);
    // UpdateBlackMode derives the mode from the rest of the record: m, with four channels and a
    // fixed black, gets 1, while the three-channel record below, with no black set, gets 0.
    m.UpdateBlackMode();
    EXPECT_EQ(m.GetBlackMode(), 1);
    TMap three(-1, 0, 4, 1, 1.0, 3, 5, 0);
    three.UpdateBlackMode();
    EXPECT_EQ(three.GetBlackMode(), 0);
    // The target comes first. The fixed black of 0.3 travels with the other parameters and
    // replaces what the three-channel record held.
    t_map_copy(&three, &m);
    EXPECT_EQ(three.GetBlack(), 0.3);
    EXPECT_EQ(three.GetGamutMapping(), 1);
    t_map_copy(&three, &three); // onto itself: nothing
    EXPECT_EQ(three.GetIntent(), 3);
    // The caller owns the record that t_map_new returns, so it goes straight into a unique_ptr.
    std::unique_ptr<TMap> heap(t_map_new(0, 0, 4, 0, 1.0, 1, 5, 0));
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->GetChannelCount(), 1);
}

TEST(ProcRecords, TimeStampsFollowTheirFile)
{
    qxtest::ScratchDir dir;
    const std::string marker = dir / "timestamp.dat";
    // A stamp without a file name has nothing to compare with, so it counts as up to date, but it
    // cannot be touched.
    TTimeStamp none;
    EXPECT_EQ(none.IsUpToDate(), 1);
    EXPECT_EQ(none.Touch(), -1);
    // A second argument of 0 leaves an absent file absent; the 1 passed for the marker below
    // creates it. With neither file nor time, the stamp still counts as up to date.
    TTimeStamp missing((dir / "absent.dat").c_str(), 0);
    EXPECT_FALSE(missing.HasFile());
    EXPECT_EQ(missing.IsUpToDate(), 1);
    TTimeStamp stamp(marker.c_str(), 1);
    ASSERT_TRUE(stamp.HasFile());
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(stamp.IsUpToDate(), 1);
    // The copy keeps the time as it is now. It does not follow later changes of the file until
    // Update is called on it.
    TTimeStamp before = stamp;
    // Waiting more than a second gives the touched file a clearly later time even where file times
    // are kept in whole seconds. A shorter wait could leave both times equal and fail the checks
    // below.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    TTimeStamp toucher(marker.c_str(), 0);
    // Touch moves the time of the file and the time held by toucher together, so toucher is now
    // newer than the copy taken before the wait.
    ASSERT_EQ(toucher.Touch(), 0);
    EXPECT_EQ(before.IsUpToDate(), 0);
    EXPECT_EQ(toucher.IsNewerThan(before), 1);
    EXPECT_EQ(before.IsNewerThan(toucher), 0);
    EXPECT_EQ(before.Update(), 0);
    EXPECT_EQ(before.IsUpToDate(), 1);
    // A stamp that has had a time is out of date once its file is gone, unlike the stamp above
    // whose file was absent from the start.
    fs::remove(marker);
    EXPECT_EQ(before.IsUpToDate(), 0);
}

TEST(ProcRecords, TouchMakesTheFileOfAStampThatTookTheTime)
{
    qxtest::ScratchDir dir;
    const std::string marker = dir / "later.dat";
    TTimeStamp stamp(marker.c_str(), 0);
    ASSERT_FALSE(stamp.HasTime());
    // Without a time of its own the stamp refuses to touch, and the refusal must not create the
    // file as a side effect.
    EXPECT_EQ(stamp.Touch(), -1);
    EXPECT_FALSE(fs::exists(marker));
    // Update succeeds although the file is absent and gives the stamp a time. That time is what
    // lets the next Touch create the file, so the order Update, then Touch is needed here.
    ASSERT_EQ(stamp.Update(), 0);
    ASSERT_TRUE(stamp.HasTime());
    ASSERT_EQ(stamp.Touch(), 0);
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_TRUE(stamp.HasFile());
    EXPECT_EQ(stamp.IsUpToDate(), 1);
    fs::remove(marker);
    EXPECT_EQ(stamp.IsUpToDate(), 0);
}

TEST(ProcRecords, FastNeugebauerInterpolates)
{
    const double corners[] = {0, 255};
    // One input needs two corner values, one for each end of its range. They equal the ends of the
    // range here, so the model is the identity and 64 must come out as 64.
    TFNgb one(1, 1, 0, 255, 0, 255, corners, 1);
    ASSERT_EQ(one.Failed(), 0);
    struct Case {
        uint8_t in, out;
    } cases[] = {{0, 0}, {128, 128}, {255, 255}, {64, 64}};
    for (const Case &c : cases) {
        uint8_t in = c.in, out = 0;
        const uint8_t *ip = &in;
        uint8_t *op = &out;
        // The arguments are one pointer per input channel, the input step, one pointer per output
        // channel, the output step and the number of samples.
        ASSERT_EQ(one.Convert(&ip, 1, &op, 1, 1), 0);
        EXPECT_EQ(out, c.out) << int(c.in);
    }
    // Two inputs: 255 (1 - (1 - a)(1 - b)) at the corners, bilinear between.
    const double two_corners[] = {0, 128, 128, 192};
    TFNgb two(2, 1, 0, 255, 0, 255, two_corners, 1);
    // Read in pairs, a and b visit the corners (0,0), (255,0), (255,255) and (0,255). Each sample
    // falls on a corner, so the results are the stored corner values themselves.
    uint8_t a[] = {0, 255, 255, 0}, b[] = {0, 0, 255, 255}, out[4] = {};
    const uint8_t *in[] = {a, b};
    uint8_t *outs[] = {out};
    ASSERT_EQ(two.Convert(in, 1, outs, 1, 4), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 128);
    EXPECT_EQ(out[2], 192);
    EXPECT_EQ(out[3], 128);
    // Impossible shapes are refused, not read past.
    TFNgb bad(2, 1, 5, 5, 0, 255, two_corners, 1);
    EXPECT_EQ(bad.Failed(), 1);
    // A range whose two ends are both 5 has no width to interpolate over. The object is still
    // constructed, so callers learn of it from Failed or from the -1 here.
    EXPECT_EQ(bad.Convert(in, 1, outs, 1, 1), -1);
}

TEST(ProcRecords, OpacityModelGivesCombinedOpacityPerSample)
{
    // Two inks of opacity 0.5 and 0.75: 255 (1 - (1 - a)(1 - b)) at the corners.
    const double corners[] = {0, 127.5, 191.25, 255 * (1 - 0.5 * 0.25)};
    // The first input varies fastest in the corner table: (255,0) reads entry 1, which is 127.5,
    // and (0,255) reads entry 2, which is 191.25. Both solid give 255 * 0.875 = 223.125.
    TFNgb model(2, 1, 0, 255, 0, 255, corners, 1);
    ASSERT_EQ(model.Failed(), 0);
    // Interleaved input (step 2) and output every third byte.
    const uint8_t pixels[] = {0, 0, 255, 0, 0, 255, 255, 255};
    // Both pointers look into the same buffer one byte apart. With a step of 2 the first ink reads
    // bytes 0, 2, 4, 6 and the second reads 1, 3, 5, 7.
    const uint8_t *in[] = {pixels, pixels + 1};
    uint8_t out[12];
    // The value 7 is not among the expected results, so a write outside bytes 0, 3, 6 and 9 shows
    // up.
    std::fill(std::begin(out), std::end(out), uint8_t(7));
    ASSERT_EQ(model.ConvertOpacity(in, 2, out, 3, 4), 0);
    EXPECT_EQ(out[0], 0);
    // A tolerance of 1 is needed because corners such as 127.5 lie between two byte values.
    EXPECT_NEAR(out[3], 128, 1);
    EXPECT_NEAR(out[6], 191, 1);
    EXPECT_NEAR(out[9], 223, 1);
    EXPECT_EQ(out[1], 7); // the bytes between the samples stay
    // A model of two outputs has no single opacity; a failed model converts nothing.
    const double two_outputs[] = {0, 0, 255, 255};
    TFNgb wide(1, 2, 0, 255, 0, 255, two_outputs, 1);
    EXPECT_EQ(wide.ConvertOpacity(in, 2, out, 3, 1), -1);
    TFNgb bad(2, 1, 5, 5, 0, 255, corners, 1);
    EXPECT_EQ(bad.ConvertOpacity(in, 2, out, 3, 1), -1);
}

TEST(ProcNames, StoredNamesEscapeTheFileNameCharacters)
{
    struct Case {
        const char *name, *stored;
    } cases[] = {
        {"", ""},
        {"Coated 2:1", "Coated%202%3a1"},
        {"a/../b", "a%2f%2e%2e%2fb"},
        {"Fogra 39.icc", "Fogra 39.icc"},
        {"x:y.ICM", "x%3ay.ICM"},
        {".icc", "%2eicc"},
        {"50% K", "50%25%20K"},
        {"Trans._White_100_w", "Trans._White_100_w"},
    };
    // Both functions must give the same text for a name. A space becomes %20 in a plain name but
    // stays in one ending in .icc, while a colon is escaped even before .ICM. The percent sign is
    // escaped too, so a literal one cannot be taken for the start of an escape: "50% K" becomes
    // "50%25%20K".
    for (const Case &c : cases) {
        EXPECT_EQ(proc_stored_name(c.name), c.stored) << c.name;
        EXPECT_EQ(EscapeProcName(c.name), c.stored) << c.name;
    }
    EXPECT_EQ(proc_stored_name(nullptr), "");
}

TEST(ProcFields, NamesSettersAndChangedFlag)
{
    ToyProc p(nullptr, 4);
    qxtest::ErrorCapture cap;
    // The longest name accepted has 127 characters; 128 is refused and the old name stays.
    EXPECT_EQ(p.SetName(std::string(128, 'n').c_str()), -1);
    EXPECT_STREQ(p.GetName(), "toy"); // kept whole or refused, never cut
    EXPECT_EQ(p.SetName("two\nlines"), -1);
    EXPECT_TRUE(cap.saw("Process name with control characters"));
    EXPECT_EQ(p.SetName(std::string(127, 'n').c_str()), 0);
    // A tag label is treated differently from a name: 40 characters are cut to 32 instead of being
    // refused.
    p.SetTagLabel(std::string(40, 't').c_str());
    EXPECT_EQ(std::strlen(p.GetTagLabel()), 32u);
    // Setters mark the process changed only while it is stored.
    p.SetRc(2);
    EXPECT_EQ(p.IsChanged(), 0);
    p.SetPermanent(1);
    p.SetUcpr(1);
    EXPECT_EQ(p.IsChanged(), 1);
    p.SetChanged(0);
    EXPECT_EQ(p.IsChanged(), 0);
    // Ending permanence does not erase that the process was stored once; WasPermanent keeps that.
    p.SetPermanent(0);
    EXPECT_EQ(p.WasPermanent(), 1);
    // The black index must name an existing ink, so four inks allow 3 at most.
    EXPECT_EQ(p.SetBlackIndex(4), -1);
    EXPECT_EQ(p.SetBlackIndex(3), 0);
    EXPECT_EQ(p.GetInkSetId(), 0);
    EXPECT_EQ(p.IsPrint(), 1);
    EXPECT_EQ(p.IsScanner(), 0);
}

TEST(ProcFields, SelectsCMYOnly)
{
    ToyProc four(nullptr, 4), six(nullptr, 6);
    // The first three marks must be plus and the fourth minus. Marks beyond the ink count are
    // ignored, so "+++-+" passes for four inks but fails for six, where the fifth mark selects an
    // ink. A mask that ends after "+++-" passes for six inks, whereas "+++" is too short even for
    // four.
    struct Case {
        const ToyProc *p;
        const char *mask;
        int32_t expected;
    } cases[] = {
        {&four, "+++-", 1},  {&four, "++++", 0},  {&four, "+++", 0},  {&four, "+++-+", 1}, {&six, "+++-+", 0},
        {&six, "+++---", 1}, {&six, "+++--+", 0}, {&four, "-++-", 0}, {&four, nullptr, 0}, {&six, "+++-", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.p->SelectsCMYOnly(c.mask), c.expected) << (c.mask ? c.mask : "(null)");
}

TEST(ProcFields, InkMatchers)
{
    const char *books[] = {"process", "process", "process", "process"};
    const char *inks[] = {"cyan", "magenta", "yellow", "black"};
    const char *swapped[] = {"magenta", "cyan", "yellow", "black"};
    const char *upper[] = {"CYAN ", "Magenta", "yellow", "black"};
    // Case and trailing blanks do not count in the comparison: "CYAN " matches "cyan".
    EXPECT_EQ(TProc::InksMatchOrderedEqual(nullptr, books, upper, 4, 3, books, inks, 4, 3), 1);
    // The inks are identical, but the black indices 3 and 2 disagree, and that alone prevents the
    // match.
    EXPECT_EQ(TProc::InksMatchOrderedEqual(nullptr, books, inks, 4, 3, books, inks, 4, 2), 0);
    EXPECT_EQ(TProc::InksMatchOrderedEqual(nullptr, books, inks, 3, -1, books, inks, 4, 3), 0);
    // Without Equal in the name the first set may be smaller than the second. Its black index of
    // -1 does not conflict with the 3 of the other set.
    EXPECT_EQ(TProc::InksMatchOrdered(nullptr, books, inks, 3, -1, books, inks, 4, 3), 1);
    EXPECT_EQ(TProc::InksMatchOrdered(nullptr, books, swapped, 4, -1, books, inks, 4, 3), 0);
    EXPECT_EQ(TProc::InksMatchUnorderedEqual(nullptr, books, swapped, 4, -1, books, inks, 4, 3), 1);
    EXPECT_EQ(TProc::InksMatchUnordered(nullptr, books, swapped, 2, -1, books, inks, 4, 3), 1);
    // Containment runs one way: four inks do not fit into a set of three.
    EXPECT_EQ(TProc::InksMatchUnordered(nullptr, books, inks, 4, -1, books, inks, 3, 3), 0);
    ToyProc a(nullptr, 4), b(nullptr, 3);
    int32_t map[4], used[4];
    // For each ink of b, map receives the index of the same ink in a, and used marks the inks of a
    // that were taken. Black of a has no partner, so used[3] is 0. Asked the other way round,
    // black of a finds nothing in b: map[3] becomes -1 and the call fails.
    EXPECT_EQ(b.MatchInks(&a, map, used, 0), 0);
    EXPECT_EQ(map[2], 2);
    EXPECT_EQ(used[3], 0);
    EXPECT_EQ(a.MatchInks(&b, map, used, 0), -1);
    EXPECT_EQ(map[3], -1);
}

TEST(ProcFields, InkIdsFollowTheInks)
{
    ToyProc p(nullptr, 3);
    const std::vector<InkId> &ids = p.GetInkIds();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[1].ink, "magenta");
    EXPECT_EQ(ids[1].book, "process");
    // Same ignores case in both the ink and the book.
    EXPECT_TRUE(ids[2].Same(InkId("YELLOW", "Process")));
    EXPECT_EQ(&p.GetInkIds(), &ids) << "kept between calls";
    // New inks give new ids; a missing book is an empty one.
    const char *inks[] = {"orange", "green"};
    ASSERT_EQ(p.SetInks(2, inks, nullptr), 0);
    ASSERT_EQ(p.GetInkIds().size(), 2u);
    EXPECT_TRUE(p.GetInkIds()[0].Same(InkId("orange", "")));
    EXPECT_EQ(p.GetInkIds()[1].ink, "green");
    // A copy has the ids of its own inks.
    ToyProc copy(p);
    ASSERT_EQ(copy.GetInkIds().size(), 2u);
    EXPECT_TRUE(copy.GetInkIds()[1].Same(InkId("green", "")));
}

TEST(ProcFields, TextBlockRoundTripAndBadBlocks)
{
    ToyProc p(nullptr, 4);
    p.SetBlackIndex(3);
    p.SetProposedName("Offset coated");
    p.SetAttribute(TProcAttributes::Substrate, "gloss");
    std::ostringstream out;
    ASSERT_EQ(p.WriteFields(out), 0);
    // q starts without inks, so the ink count, black index and ink names checked below can come
    // only from the block.
    ToyProc q(nullptr, 0);
    // The fields are followed here by the closing @ENDPROC line, which Export writes by itself.
    std::istringstream in(out.str() + "@ENDPROC\n");
    ASSERT_EQ(q.Read(nullptr, nullptr, in), 0);
    EXPECT_STREQ(q.GetName(), "toy");
    EXPECT_EQ(q.GetNrOfInks(), 4);
    EXPECT_EQ(q.GetBlackIndex(), 3);
    EXPECT_STREQ(q.GetInkName(1), "magenta");
    EXPECT_EQ(q.GetAttributes().texts[TProcAttributes::Substrate], "gloss");

    qxtest::ErrorCapture cap;
    const std::string good = out.str();
    // The block ends just before the second ink name, so its ink list is incomplete. The search
    // text must stay equal to what WriteFields writes: if it is not found, substr keeps the whole
    // block and this case no longer tests a cut.
    const std::string cut = good.substr(0, good.find("inkn magenta"));
    struct Case {
        std::string block;
        const char *message;
    } cases[] = {
        {cut, "cut short"},
        {"nrinks 9999@ENDPROCFIELD\n", "Bad ink count"},
        {"kink 7@ENDPROCFIELD\n", "Bad black index"},
        {"name " + std::string(200, 'x') + "@ENDPROCFIELD\n", "too long"},
        {"name abc\n", "without end marker"},
        {"", "Empty process block"},
    };
    for (const Case &c : cases) {
        ToyProc r(nullptr, 0);
        std::istringstream s(c.block);
        EXPECT_EQ(r.Read(nullptr, nullptr, s), -1) << c.message;
        // One capture serves the whole loop. Each case looks for a text of its own, so a message
        // from an earlier case cannot stand in for a later one.
        EXPECT_TRUE(cap.saw(c.message)) << c.message;
    }
}

TEST(ProcFields, ExportWritesWholeFilesOnly)
{
    qxtest::ScratchDir dir;
    ToyProc p(nullptr, 4);
    const std::string path = dir / "toy.proc";
    ASSERT_EQ(p.Export(path.c_str(), nullptr), 0);
    std::ifstream first(path);
    const std::string written((std::istreambuf_iterator<char>(first)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("@ENDPROC\n"), std::string::npos);
    ToyProc back(nullptr, 0);
    std::istringstream in(written);
    ASSERT_EQ(back.Read(nullptr, nullptr, in), 0);
    EXPECT_STREQ(back.GetName(), "toy");
    // An export that cannot be written reports and leaves neither a part nor a temporary.
    qxtest::ErrorCapture cap;
    const std::string missing = dir / "no such folder/toy.proc";
    EXPECT_EQ(p.Export(missing.c_str(), nullptr), -1);
    EXPECT_TRUE(cap.saw("export file"));
    EXPECT_FALSE(fs::exists(dir / "no such folder"));
    // The only regular file allowed is toy.proc from the first export. A leftover temporary in the
    // folder would raise the count to 2.
    size_t files = 0;
    for (const auto &e : fs::directory_iterator(dir.path()))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

TEST(ProcConversions, BytesAndDeviceValues)
{
    ToyProc p(nullptr, 4);
    const uint8_t bytes[] = {0, 255, 128, 51};
    double v[4];
    // The two numbers are the bytes for device values 1 and 0, in that order, so paper is byte 0
    // here. Byte 51 gives 1 - 51/255 = 0.8.
    ASSERT_EQ(p.BytesToDev(bytes, 0, 255, v), 0);
    EXPECT_DOUBLE_EQ(v[0], 1.0);
    EXPECT_DOUBLE_EQ(v[1], 0.0);
    EXPECT_DOUBLE_EQ(v[3], 0.8);
    uint8_t back[4];
    ASSERT_EQ(p.DevToBytes(v, back, 0, 255), 0);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(bytes, bytes + 4));
    // Values outside 0 to 1 are clamped: -0.5 becomes solid, byte 255, and 1.5 becomes paper, byte
    // 0. The NAN must not make the call fail; its byte is left unchecked.
    const double out_of_range[] = {-0.5, 1.5, 0.5, NAN};
    ASSERT_EQ(p.DevToBytes(out_of_range, back, 0, 255), 0);
    EXPECT_EQ(back[0], 255);
    EXPECT_EQ(back[1], 0);
    // Equal ends leave no range to scale by, so the conversion is refused.
    EXPECT_EQ(p.BytesToDev(bytes, 7, 7, v), -1);
}

TEST(ProcConversions, ColorimetricProcesses)
{
    // Declared before the processes that use its library, so it is destroyed after them.
    Tree t;
    ASSERT_NE(t.lib(), nullptr);
    TProcLabD50 lab(t.lib(), 5000);
    EXPECT_STREQ(lab.GetName(), "lab");
    EXPECT_STREQ(lab.GetInkName(2), "b");
    double white[3], xyz[3], lab_out[3];
    // The Lab space below has to use this same white; with another one the XYZ of the mid tone
    // would not come back as L* 50.
    ASSERT_EQ(lab.GetWhite(nullptr, nullptr, white), 0);
    // DevToXYZ takes L* as a fraction of 100, so 0.5 stands for L* 50.
    const double mid[] = {0.5, 0, 0, 0, 0, 0};
    ASSERT_EQ(lab.DevToXYZ(mid, xyz, 0, nullptr, nullptr, nullptr, 0), 0);
    TLabSpace space(white);
    space.XYZToLab(xyz, lab_out);
    EXPECT_NEAR(lab_out[0], 50, 1e-9);
    EXPECT_NEAR(lab_out[1], 0, 1e-9);
    // The odd start value of gamut shows that XYZToDev really writes it: a colour that can be
    // reached reports 0.
    double dev[3], gamut = -9;
    ASSERT_EQ(lab.XYZToDev(nullptr, nullptr, nullptr, nullptr, xyz, dev, &gamut, 0, 0, nullptr, 0, 0, nullptr, 0), 0);
    EXPECT_NEAR(dev[0], 0.5, 1e-9);
    EXPECT_EQ(gamut, 0);
    // The reference white of "lab_wp" replaces the illuminant's.
    TProcLabDXX wp(t.lib());
    EXPECT_STREQ(wp.GetName(), "lab_wp");
    EXPECT_EQ(wp.GetNrOfInks(), 6);
    // The last three values are the white as fractions of 100, here XYZ 50, 60, 70. L* of 100
    // gives that white itself, hence Y = 60.
    const double with_white[] = {1.0, 0, 0, 0.5, 0.6, 0.7};
    ASSERT_EQ(wp.DevToXYZ(with_white, xyz, 0, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_NEAR(xyz[1], 60, 1e-9);
    // Bytes of CIELAB.
    const double lab_values[] = {110, 0, 0};
    uint8_t b[3];
    // The byte methods take L* itself, not the fraction used by DevToXYZ: 110 lies at byte 255. An
    // a* of 0 lies at byte 127, which converts back to exactly 0.
    ASSERT_EQ(lab.DevToBytes(lab_values, b, 255, 0), 0);
    EXPECT_EQ(b[0], 255);
    EXPECT_EQ(b[1], 127);
    double back[3];
    ASSERT_EQ(lab.BytesToDev(b, 255, 0, back), 0);
    EXPECT_NEAR(back[0], 110, 1e-9);
    EXPECT_NEAR(back[1], 0, 1e-9);
    // Spectra: a flat 100 % reflectance gives the white; XYZ to spectrum does nothing.
    TProcReflSpec spec(t.lib());
    EXPECT_EQ(spec.GetNrOfInks(), 36);
    std::vector<double> flat(36, 1.0);
    ASSERT_EQ(spec.DevToXYZ(flat.data(), xyz, 0, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_NEAR(xyz[1], 100, 0.5);
    TProcXYZDXX x(t.lib(), 0);
    EXPECT_EQ(x.Matches("XYZ", 0), 1);
    EXPECT_EQ(x.Matches("xyz", 5000), 0);
}

TEST(ProcConversions, LabThroughTheProcessWhiteAndBackgroundCorrection)
{
    ToyProc p(nullptr, 3);
    // Without a library the process has no white conditions, but its own model gives one.
    const double paper[] = {1, 1, 1}, half[] = {0.5, 1, 1};
    double lab[3];
    ASSERT_EQ(p.DevToLab(paper, lab, 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_NEAR(lab[0], 100, 1e-9);
    ASSERT_EQ(p.DevToLab(half, lab, 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
    // Y is half that of the white, so L* = 116 * 0.5^(1/3) - 16 = 76.07.
    EXPECT_NEAR(lab[0], 76.07, 0.01);
    // A substrate 10 % darker than the process white: paper comes out 10 % darker.
    const double background[] = {96.42 * 0.9, 90, 82.49 * 0.9}, white[] = {96.42, 100, 82.49};
    const double transparency[] = {0.5, 0.5, 0.5};
    // The correction needs the colour before correction. DevToXYZ already applies it once it is
    // installed, so the callback has to use the raw model.
    auto raw = [](TProc *proc, const double *d, double *xyz) {
        return proc->DevToXYZRaw(d, xyz, 0, nullptr, nullptr, nullptr);
    };
    auto corr = std::make_unique<TBackgrCorr>(3, background, white, transparency, &p, 0, raw);
    ASSERT_EQ(corr->Status(), 0);
    // The process takes ownership and corr is empty afterwards, which is why Status is checked
    // first.
    p.SetBackgrCorr(std::move(corr));
    double xyz[3];
    ASSERT_EQ(p.DevToXYZ(paper, xyz, 0, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_NEAR(xyz[1], 90, 1e-6);
    const double solid[] = {0, 0, 0};
    ASSERT_EQ(p.DevToXYZ(solid, xyz, 0, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_GE(xyz[1], 0.0); // clamped at 0
}

TEST(ProcConversions, ACopyPrintsOnTheSubstrateOfTheOriginal)
{
    // Held on the heap so that the original can be destroyed in the middle of the test.
    auto p = std::make_unique<ToyProc>(nullptr, 3);
    // Z is scaled by 0.9 while X and Y are scaled by 0.8, so the substrate changes the hue of the
    // paper as well as its lightness.
    const double background[] = {96.42 * 0.8, 80, 82.49 * 0.9}, white[] = {96.42, 100, 82.49};
    const double transparency[] = {0, 0, 0};
    // The callback captures nothing and receives the process as an argument, so it is not tied to
    // the original and can serve a copy too.
    auto raw = [](TProc *proc, const double *d, double *xyz) {
        return proc->DevToXYZRaw(d, xyz, 0, nullptr, nullptr, nullptr);
    };
    auto corr = std::make_unique<TBackgrCorr>(3, background, white, transparency, p.get(), 0, raw);
    ASSERT_EQ(corr->Status(), 0);
    p->SetBackgrCorr(std::move(corr));
    const double samples[][3] = {{1, 1, 1}, {0.5, 1, 1}, {0.2, 0.7, 0.4}, {0, 0, 0}};
    std::vector<std::array<double, 3>> want;
    for (const auto &d : samples) {
        std::array<double, 3> xyz{};
        ASSERT_EQ(p->DevToXYZ(d, xyz.data(), 0, nullptr, nullptr, nullptr, 0), 0);
        want.push_back(xyz);
    }
    // Confirms that the correction is in force, 80 instead of 100, so that the comparison with the
    // copy covers corrected colours.
    ASSERT_NEAR(want[0][1], 80, 1e-6);
    // The copy carries a correction of its own: it outlives the original.
    ToyProc copy(*p);
    EXPECT_EQ(copy.GetStatus(), 0);
    // The original goes before the copy converts anything, so the results below cannot depend on
    // it.
    p.reset();
    for (size_t i = 0; i < want.size(); ++i) {
        double xyz[3];
        ASSERT_EQ(copy.DevToXYZ(samples[i], xyz, 0, nullptr, nullptr, nullptr, 0), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(xyz[k], want[i][size_t(k)]) << "sample " << i << " component " << k;
    }
}

TEST(ProcKinds, PartAndUnifiedProcesses)
{
    ToyProc base(nullptr, 4);
    base.SetBlackIndex(3);
    // Entry i names the ink of the base that becomes ink i of the part: black first, then cyan.
    const int32_t sel[] = {3, 0};
    // The part refers to base itself, as Resolve and GetMaster show, so base must stay alive while
    // the part is used.
    TProcPart part(nullptr, sel, 2, -1, &base, "part");
    ASSERT_EQ(part.GetStatus(), 0);
    EXPECT_EQ(part.IsPartProcess(), 1);
    EXPECT_EQ(part.Resolve(), &base);
    EXPECT_EQ(part.GetMaster(), &base);
    EXPECT_STREQ(part.GetInkName(0), "black");
    int32_t count = 0;
    EXPECT_EQ(part.GetInkSelection(&count)[1], 0);
    EXPECT_EQ(count, 2);
    // Black and cyan are at 0.5 and the unselected inks count as paper, so f = 0.5 * 0.5 and Y =
    // 25.
    const double v[] = {0.5, 0.5};
    double xyz[3];
    ASSERT_EQ(part.DevToXYZ(v, xyz, 0, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_NEAR(xyz[1], 25, 1e-9);
    qxtest::ErrorCapture cap;
    // Index 9 is beyond the four inks of the base. Errors of this kind appear in GetStatus after
    // construction, as does an ink selected twice below.
    const int32_t bad[] = {0, 9};
    TProcPart out_of_range(nullptr, bad, 2, -1, &base, "bad");
    EXPECT_NE(out_of_range.GetStatus(), 0);
    const int32_t twice[] = {1, 1};
    TProcPart duplicate(nullptr, twice, 2, -1, &base, "dup");
    EXPECT_NE(duplicate.GetStatus(), 0);

    ToyProc extra(nullptr, 6);
    // The two processes share four inks, and the second adds orange and green: 4 + 2 = 6.
    TProc *procs[] = {&base, &extra};
    TProcUnified unified(nullptr, procs, 2, &base, nullptr, "unified");
    ASSERT_EQ(unified.GetStatus(), 0);
    EXPECT_EQ(unified.GetNrOfInks(), 6); // the four shared inks are not added twice
    EXPECT_EQ(unified.GetBlackIndex(), 3);
    EXPECT_EQ(unified.IsUnified(), 1);
    EXPECT_EQ(unified.IsInkModel(), 1);
}

TEST(ProcConversions, InversionRoundTripsInsideTheGamut)
{
    Tree t;
    ASSERT_NE(t.lib(), nullptr);
    // Three inks, each multiplying one of X, Y, Z: every colour of the cube is reachable.
    class Rgbish : public TProc {
    public:
        explicit Rgbish(TLibrary *l) : TProc(l)
        {
            const char *inks[] = {"cyan", "magenta", "yellow"};
            SetInks(3, inks, nullptr);
            SetName("rgbish");
        }
        // Each component depends on one ink and rises with it, so a colour has a single set of
        // device values and the inversion can be compared with its input. In ToyProc many ink
        // mixtures give the same product. For 0.7 magenta, Y = 100 * (0.1 + 0.63) = 73.
        int32_t DevToXYZRaw(const double *v, double *xyz, int32_t, const TIlluminant *, const TObserver *,
                            const TMeasGeom *) override
        {
            xyz[0] = 96.42 * (0.1 + 0.9 * v[0]);
            xyz[1] = 100.0 * (0.1 + 0.9 * v[1]);
            xyz[2] = 82.49 * (0.1 + 0.9 * v[2]);
            return 0;
        }
    } p(t.lib());
    const double target[] = {0.3, 0.7, 0.5};
    // back starts at paper, away from the target, so a call that left it untouched would fail the
    // comparison below.
    double xyz[3], back[3] = {1, 1, 1}, gamut = -1;
    ASSERT_EQ(p.DevToXYZ(target, xyz, 0, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(p.XYZToDev(nullptr, nullptr, nullptr, nullptr, xyz, back, &gamut, 0, 4, nullptr, 0, 0, nullptr, 0), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(back[k], target[k], 0.02) << k;
    EXPECT_EQ(p.IsXYZInGamut(nullptr, nullptr, xyz), 1);
    // Through CIELAB relative to the process white.
    double lab[3], again[3] = {1, 1, 1}, error = 0;
    ASSERT_EQ(p.DevToLab(target, lab, 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(p.LabToDev(nullptr, nullptr, nullptr, nullptr, lab, again, &error, 0, 4, 0, nullptr, 0), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(again[k], target[k], 0.02) << k;
    // One ink order with every ink used; the best order finds the colour again.
    std::vector<std::vector<int32_t>> orders;
    ASSERT_EQ(p.GetInkOrder(orders), 1);
    // The entries are ink indices, giving the order magenta, yellow, cyan.
    EXPECT_EQ(orders[0], (std::vector<int32_t>{1, 2, 0}));
    double values[3];
    EXPECT_LT(p.BestInkOrder(lab, 0, nullptr, values), 1.0);
    // Without inks in the ink database there is no coverage table.
    EXPECT_EQ(p.MakeCoverageTable(0, 255, 0, 255), nullptr);
    // The caller owns the result. The mask has four marks although the process has three inks, and
    // the channel count follows the inks.
    std::unique_ptr<TMap> map(p.MakeInversionParams(4, -1, "+++-"));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetGamutMapping(), 0);
    EXPECT_EQ(map->GetChannelCount(), 3);
}
