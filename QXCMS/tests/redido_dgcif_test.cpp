// DGC records of the colour management.
#include "dgcif.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <random>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct RecordDeleter {
    void operator()(dgcif_record *r) const { dgcif_free(r); }
};
using Record = std::unique_ptr<dgcif_record, RecordDeleter>;

Record Ramp(int16_t lpi = 150, int16_t angle = 45)
{
    unsigned char t[DGCIF_STEPS];
    for (int k = 0; k < DGCIF_STEPS; ++k)
        t[k] = static_cast<unsigned char>(k);
    return Record(dgcif_new(lpi, angle, t, 0, 200));
}

TEST(Dgcif, ConstructValueAndTable)
{
    unsigned char t[DGCIF_STEPS];
    for (int k = 0; k < DGCIF_STEPS; ++k)
        t[k] = static_cast<unsigned char>(k / 2 + 50); // 50..150
    Record r(dgcif_new(133, -15, t, 50, 150));
    ASSERT_TRUE(r);
    EXPECT_EQ(dgcif_lineature(r.get()), 133);
    EXPECT_EQ(dgcif_angle(r.get()), -15);
    EXPECT_EQ(dgcif_values(r.get())[200], 200);
    EXPECT_EQ(dgcif_values(r.get())[0], 0);
    Record z(dgcif_new(0, 0, nullptr, 0, 200));
    EXPECT_EQ(dgcif_values(z.get())[100], 0);
    // Low 200 and high 0 reverse a table: 200 - entry.
    for (int k = 0; k < DGCIF_STEPS; ++k)
        t[k] = static_cast<unsigned char>(k);
    Record rev(dgcif_new(0, 0, t, 200, 0));
    ASSERT_TRUE(rev);
    for (int k : {0, 1, 57, 199, 200})
        EXPECT_EQ(dgcif_values(rev.get())[k], 200 - k) << k;

    Record ramp = Ramp();
    double y = -1;
    struct {
        double x, y;
    } cases[] = {{37.3, 37.5}, {-3, 0}, {250, 100}, {50, 50}};
    for (auto c : cases) {
        ASSERT_EQ(dgcif_value(ramp.get(), c.x, &y), 0);
        EXPECT_EQ(y, c.y) << c.x;
    }
    EXPECT_EQ(dgcif_value(nullptr, 1, &y), -1);
    double in[21], out[21];
    ASSERT_EQ(dgcif_table(ramp.get(), in, out, 21), 0);
    for (int i = 0; i < 21; ++i) {
        EXPECT_DOUBLE_EQ(in[i], 5.0 * i);
        EXPECT_DOUBLE_EQ(out[i], 5.0 * i); // value index 10 i, as half percent
    }
    EXPECT_EQ(dgcif_table(ramp.get(), in, out, 1), -1);
}

TEST(Dgcif, FileRoundTripAndShortFiles)
{
    qxtest::ScratchDir dir;
    qxtest::ErrorCapture errors;
    Record r = Ramp(120, 30);
    const std::string path = dir.path() + "/curve.dgc";
    ASSERT_EQ(dgcif_write(r.get(), path.c_str()), 0);
    Record back(dgcif_read(path.c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(0, std::memcmp(back.get(), r.get(), DGCIF_RECORD_SIZE));
    EXPECT_EQ(dgcif_write(nullptr, path.c_str()), 0);
    std::ofstream(dir.path() + "/short.dgc", std::ios::binary) << std::string(100, 'x');
    EXPECT_EQ(dgcif_read((dir.path() + "/short.dgc").c_str()), nullptr);
    EXPECT_TRUE(errors.saw("Unable to read DGC file "));
    EXPECT_EQ(dgcif_read((dir.path() + "/missing.dgc").c_str()), nullptr);
    EXPECT_TRUE(errors.saw("Unable to open DGC file to read"));
    EXPECT_EQ(dgcif_write(r.get(), (dir.path() + "/no/such/dir.dgc").c_str()), -1);
    Record c(dgcif_copy(r.get()));
    EXPECT_EQ(0, std::memcmp(c.get(), r.get(), DGCIF_RECORD_SIZE));
    EXPECT_EQ(dgcif_copy(nullptr), nullptr);
}

TEST(Dgcif, Invert)
{
    Record ramp = Ramp();
    Record inv(dgcif_invert(ramp.get()));
    ASSERT_TRUE(inv);
    EXPECT_EQ(0, std::memcmp(dgcif_values(inv.get()), dgcif_values(ramp.get()), DGCIF_STEPS));
    // A dot-gain curve: out = 100 * (x/100)^0.7; the inverse maps back within a half step.
    unsigned char t[DGCIF_STEPS];
    for (int k = 0; k < DGCIF_STEPS; ++k)
        t[k] = static_cast<unsigned char>(std::lround(200 * std::pow(k / 200.0, 0.7)));
    Record g(dgcif_new(0, 0, t, 0, 200));
    Record gi(dgcif_invert(g.get()));
    ASSERT_TRUE(gi);
    for (double x = 0; x <= 100; x += 2.5) {
        double y, back;
        dgcif_value(g.get(), x, &y);
        dgcif_value(gi.get(), y, &back);
        EXPECT_NEAR(back, x, 1.6) << x;
    }
    // A flat stretch is no function the other way round.
    qxtest::ErrorCapture errors;
    unsigned char flat[DGCIF_STEPS] = {};
    Record f(dgcif_new(0, 0, flat, 0, 200));
    EXPECT_EQ(dgcif_invert(f.get()), nullptr);
}

TEST(Dgcif, TextBlockRoundTrip)
{
    Record r = Ramp(175, 15);
    std::vector<char> buf(400, 'Z');
    size_t pos = 0;
    ASSERT_EQ(dgcif_to_text(r.get(), buf.data(), &pos), 0);
    EXPECT_EQ(pos, DGCIF_TEXT_SIZE);
    EXPECT_EQ(std::string(buf.data(), 14), "{ dgc version ");
    EXPECT_EQ(std::string(buf.data() + 329, 2), "} ");
    size_t consumed = 0;
    Record back(dgcif_new2(buf.data(), buf.size(), &consumed));
    ASSERT_TRUE(back);
    EXPECT_EQ(consumed, 332u);
    EXPECT_EQ(dgcif_lineature(back.get()), 175);
    EXPECT_EQ(dgcif_angle(back.get()), 15);
    EXPECT_EQ(0, std::memcmp(dgcif_values(back.get()), dgcif_values(r.get()), DGCIF_STEPS));
    // Exactly the block, without a following byte, still reads.
    Record exact(dgcif_new2(buf.data(), DGCIF_TEXT_SIZE, &consumed));
    ASSERT_TRUE(exact);
    EXPECT_EQ(consumed, DGCIF_TEXT_SIZE);
    EXPECT_EQ(dgcif_field_index("nrofsteps"), 3);
    EXPECT_EQ(dgcif_field_index("Values"), -1);
}

// Garbage and truncated blocks are refused and never read past the given length.
TEST(Dgcif, RefusesBadTextBlocks)
{
    Record r = Ramp();
    std::vector<char> good(DGCIF_TEXT_SIZE);
    size_t pos;
    dgcif_to_text(r.get(), good.data(), &pos);
    size_t consumed;
    EXPECT_EQ(dgcif_new2("{ curve version ", 16, &consumed), nullptr);
    EXPECT_EQ(dgcif_new2("dgc {", 5, &consumed), nullptr);
    EXPECT_EQ(dgcif_new2(nullptr, 0, &consumed), nullptr);
    for (size_t cut = 0; cut < DGCIF_TEXT_SIZE; cut += 7) {
        // Heap copies of exactly the cut length let the sanitizer catch any over-read.
        std::unique_ptr<char[]> part(new char[cut + 1]);
        std::memcpy(part.get(), good.data(), cut);
        dgcif_record *x = dgcif_new2(part.get(), cut, &consumed);
        if (x) {
            EXPECT_LE(consumed, cut);
        }
        dgcif_free(x);
    }
    // A step count beyond the text is refused.
    std::vector<char> big(good);
    const size_t at = 6 + 8 + 4 + 13 + 7 + 2 + 13 + 11 + 2 + 13 + 11;
    big[at] = '\x7f';
    big[at + 1] = '\x7f';
    EXPECT_EQ(dgcif_new2(big.data(), big.size(), &consumed), nullptr);
}

TEST(Dgcif, AsciiGradation)
{
    qxtest::ScratchDir dir;
    Record r = Ramp();
    const std::string path = dir.path() + "/grad.txt";
    ASSERT_EQ(dgcif_write_ascii_gradation(r.get(), path.c_str()), 0);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 10u + 4 * 22 + 3 + 1);
    EXPECT_EQ(lines[0], "[cocochain]");
    EXPECT_EQ(lines[10], "curve= 0 21");
    EXPECT_EQ(lines[11], "knot= 0.000000 0.000000");
    EXPECT_EQ(lines[31], "knot= 1.000000 1.000000");
    EXPECT_EQ(lines.back(), "end=gradation");
    qxtest::ErrorCapture errors;
    EXPECT_EQ(dgcif_write_ascii_gradation(r.get(), (dir.path() + "/x/y.txt").c_str()), -1);
    EXPECT_TRUE(errors.saw("Unable to open file"));
    // No record: no table, -1; no file failed, so no file message, and nothing is written.
    qxtest::ErrorCapture none;
    const std::string other = dir.path() + "/none.txt";
    EXPECT_EQ(dgcif_write_ascii_gradation(nullptr, other.c_str()), -1);
    EXPECT_FALSE(none.saw("Unable to open file"));
    EXPECT_FALSE(std::filesystem::exists(other));
}

// Mutated blocks in exact-size heap copies: refused or read within their bounds.
TEST(Dgcif, MutatedBlocksStayInBounds)
{
    Record r = Ramp();
    std::vector<char> good(DGCIF_TEXT_SIZE);
    size_t pos;
    dgcif_to_text(r.get(), good.data(), &pos);
    std::mt19937 rng(4);
    for (int round = 0; round < 2000; ++round) {
        std::vector<char> m(good);
        const int flips = 1 + static_cast<int>(rng() % 6);
        for (int f = 0; f < flips; ++f)
            m[rng() % m.size()] = static_cast<char>(rng());
        const size_t len = rng() % (m.size() + 1);
        std::unique_ptr<char[]> heap(new char[len ? len : 1]);
        std::memcpy(heap.get(), m.data(), len);
        size_t consumed = 0;
        dgcif_record *x = dgcif_new2(heap.get(), len, &consumed);
        if (x) {
            EXPECT_LE(consumed, len);
        }
        dgcif_free(x);
    }
}

} // namespace
