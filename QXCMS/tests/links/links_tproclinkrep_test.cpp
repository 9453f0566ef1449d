// Link representation: construction from a definition, builds from a link's conversion,
// conversion of planes and interleaved samples, black bypass, curves, mirroring and link-table
// files (round trip, every damaged or cut-short variant refused without reading out of bounds).
#include "tproclinkrep.h"
#include "md_tetra.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using qxtest::ErrorCapture;
using Rep = std::unique_ptr<TProcLinkRep>;

TProcLinkRepDef MakeDef(int nin, int nout, int black_in = 255, int black_out = 255)
{
    TProcLinkRepDef d;
    d.nr_inputs = nin;
    d.nr_outputs = nout;
    d.black_input = black_in;
    d.black_output = black_out;
    for (int i = 0; i < 4; ++i) {
        d.input_map[i] = uint8_t(i < nin ? i : 255);
        d.output_map[i] = uint8_t(i < nout ? i : 255);
    }
    const char *inks[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    for (int i = 0; i < 4; ++i) {
        std::strcpy(d.input_names[i], inks[i]);
        std::strcpy(d.output_names[i], inks[i]);
        std::strcpy(d.input_second_names[i], "Process");
    }
    std::strcpy(d.input_definition, "press_a");
    std::strcpy(d.output_definition, "press_b");
    return d;
}

// A smooth CMYK-to-CMYK stand-in for a link: each output a curve of its own input with a
// little of the neighbours; the gamut value grows with the total ink.
double Curve(double v) { return std::pow(v, 1.3); }
int SmoothLink(TProcLink *, const double *in, double *out, double *gamut)
{
    for (int i = 0; i < 4; ++i)
        out[i] = 0.9 * Curve(in[i]) + 0.1 * in[(i + 1) % 4];
    *gamut = (4.0 - (in[0] + in[1] + in[2] + in[3])) / 4.0;
    return 0;
}

// Expected output code of the stand-in for input codes (IC 255/0, OC 255/0).
double Expected(const uint8_t *c, int o)
{
    double v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = c[i] / 255.0;
    double out[4], g;
    SmoothLink(nullptr, v, out, &g);
    return out[o] * 255.0;
}

Rep BuildSmooth(int format, TProcLinkRepDef d)
{
    return Rep(
        TProcLinkRep::BuildFromLink(d, format, "smooth", nullptr, 0, SmoothLink, nullptr, nullptr, nullptr, nullptr));
}

std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

uint32_t Get32(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// ---------------------------------------------------------------- construction

struct MapCase {
    const char *what;
    int format, nin, nout, black_in, black_out;
    int status;
    uint8_t in_map[4];
    uint8_t out_map[4];
};

TEST(LinkRepConstruct, TableMapsFromTheDefinition)
{
    const MapCase cases[] = {
        {"format 0, black slot 3", 0, 4, 4, 3, 3, 0, {0, 1, 2, 0}, {0, 1, 2, 3}},
        {"format 0, black slot 0", 0, 4, 4, 0, 0, 0, {1, 2, 3, 0}, {0, 1, 2, 3}},
        {"format 0, three inputs", 0, 3, 4, 255, 255, 0, {0, 1, 2, 0}, {0, 1, 2, 3}},
        {"format 1, four inputs", 1, 4, 4, 255, 255, 0, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {"format 2, two of four outputs", 2, 3, 2, 255, 255, 0, {0, 1, 2, 0}, {0, 1, 255, 0}},
        {"format 0, four inputs without black", 0, 4, 4, 255, 255, -1, {}, {}},
        {"format 7", 7, 3, 3, 255, 255, -1, {}, {}},
        {"five inputs", 1, 5, 4, 255, 255, -1, {}, {}},
    };
    for (const MapCase &c : cases) {
        ErrorCapture cap;
        TProcLinkRepDef d = MakeDef(c.nin, c.nout, c.black_in, c.black_out);
        if (c.format == 2 || c.format == 7) {
            d.table_inputs = 3, d.table_outputs = 3, d.grid_points = 9;
        }
        TProcLinkRep rep(c.format, "x", d);
        EXPECT_EQ(rep.status(), c.status) << c.what;
        if (c.status != 0) {
            EXPECT_TRUE(cap.saw(c.format == 7 ? "TProcLinkRep: could not create conversion LUT."
                                              : "TProcLinkRep: illegal cham format"))
                << c.what;
            continue;
        }
        const LinkTableStruc *s = rep.structure();
        for (int i = 0; i < s->inputs; ++i)
            EXPECT_EQ(s->input_map[i], c.in_map[i]) << c.what << " table input " << i;
        for (int i = 0; i < s->outputs; ++i)
            EXPECT_EQ(s->output_map[i], c.out_map[i]) << c.what << " table output " << i;
    }
}

TEST(LinkRepConstruct, FormatsFixTheTableAndWriteItBack)
{
    TProcLinkRepDef d = MakeDef(4, 4);
    TProcLinkRep rep(1, "a name that is longer than seventy-nine characters, so that it must be cut short here", d);
    ASSERT_EQ(rep.status(), 0);
    EXPECT_EQ(d.table_inputs, 4);
    EXPECT_EQ(d.grid_points, 16);
    EXPECT_EQ(rep.GetNrOfNodes(), 16 * 16 * 16 * 16);
    EXPECT_EQ(std::strlen(rep.header().name), 79u);
    EXPECT_EQ(std::string(rep.header().magic), "QXCMSpl");
    EXPECT_EQ(rep.fill(), 255);
}

TEST(LinkRepConstruct, NodeIterationVisitsEveryNodeOnce)
{
    TProcLinkRepDef d = MakeDef(3, 3);
    d.table_inputs = 3, d.table_outputs = 3, d.grid_points = 5;
    TProcLinkRep rep(2, "n", d);
    ASSERT_EQ(rep.status(), 0);
    int32_t idx[3] = {};
    int visits = 0;
    int left = 0;
    do {
        const int expected = rep.GetNrOfNodes() - 1 - (idx[0] + 5 * idx[1] + 25 * idx[2]);
        left = rep.NextNode(idx);
        EXPECT_EQ(left, expected);
        ++visits;
    } while (left != 0);
    EXPECT_EQ(visits, 125);
}

// ---------------------------------------------------------------- build and conversion

TEST(LinkRepBuild, ConvertsLikeTheLinkWithinTheTableError)
{
    Rep rep = BuildSmooth(1, MakeDef(4, 4));
    ASSERT_TRUE(rep);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> u(0, 255);
    const long n = 2500; // chunks of 1024, 1024 and 452
    std::vector<uint8_t> in(4 * n), out(4 * n, 0);
    for (auto &b : in)
        b = uint8_t(u(rng));
    const uint8_t *ip[4] = {&in[0], &in[1], &in[2], &in[3]};
    uint8_t *op[4] = {&out[0], &out[1], &out[2], &out[3]};
    ASSERT_EQ(rep->Convert(ip, 4, op, 4, n), 1);
    double worst = 0;
    for (long s = 0; s < n; ++s)
        for (int o = 0; o < 4; ++o)
            worst = std::max(worst, std::fabs(out[size_t(4 * s + o)] - Expected(&in[size_t(4 * s)], o)));
    EXPECT_LT(worst, 4.0);
    // Sample by sample gives the same bytes as the chunked pass.
    for (long s = 0; s < n; s += 97) {
        uint8_t one[4];
        const uint8_t *ip1[4] = {&in[size_t(4 * s)], &in[size_t(4 * s + 1)], &in[size_t(4 * s + 2)],
                                 &in[size_t(4 * s + 3)]};
        uint8_t *op1[4] = {&one[0], &one[1], &one[2], &one[3]};
        rep->Convert(ip1, 0, op1, 0, 1);
        EXPECT_EQ(0, std::memcmp(one, &out[size_t(4 * s)], 4)) << "sample " << s;
    }
}

TEST(LinkRepBuild, GamutCodesAndProgress)
{
    TProcLinkRep::SetGamutSwitch(true);
    Rep rep = BuildSmooth(1, MakeDef(4, 4));
    ASSERT_TRUE(rep);
    ASSERT_NE(rep->gamut_table(), nullptr);
    uint8_t paper[4] = {255, 255, 255, 255}, full[4] = {0, 0, 0, 0}, g = 1;
    const uint8_t *pp[4] = {&paper[0], &paper[1], &paper[2], &paper[3]};
    const uint8_t *fp[4] = {&full[0], &full[1], &full[2], &full[3]};
    ASSERT_EQ(rep->ConvertGamut(pp, &g, 1), 1);
    EXPECT_EQ(g, 255); // gamut value 0.0
    rep->ConvertGamut(fp, &g, 1);
    EXPECT_EQ(g, 0); // gamut value 1.0

    TProcLinkRep::SetGamutSwitch(false);
    Rep none = BuildSmooth(1, MakeDef(4, 4));
    TProcLinkRep::SetGamutSwitch(true);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->ConvertGamut(pp, &g, 1), 0);

    // Cancelling at the first report converts no node: a table of 27 nodes reports at once
    // (its percentage moves with every node).
    static int conversions;
    conversions = 0;
    TProcLinkRepDef small = MakeDef(3, 3);
    small.table_inputs = 3, small.table_outputs = 3, small.grid_points = 3;
    auto counting = [](TProcLink *l, const double *in, double *out, double *gm) {
        ++conversions;
        return SmoothLink(l, in, out, gm);
    };
    auto cancel = [](void *, int32_t, int32_t, int32_t) -> int32_t { return 1; };
    EXPECT_EQ(TProcLinkRep::BuildFromLink(small, 2, "c", nullptr, 0, counting, nullptr, nullptr, nullptr, cancel),
              nullptr);
    EXPECT_EQ(conversions, 0);
    TProcLinkRepDef d = MakeDef(4, 4);
    // A conversion failing at some node ends the build.
    auto failing = [](TProcLink *l, const double *in, double *out, double *gm) {
        return ++conversions > 1000 ? -1 : SmoothLink(l, in, out, gm);
    };
    EXPECT_EQ(TProcLinkRep::BuildFromLink(d, 1, "f", nullptr, 0, failing, nullptr, nullptr, nullptr, nullptr), nullptr);
    // Progress is reported at most every 50 nodes unless the percentage moves.
    static int reports;
    reports = 0;
    auto count_reports = [](void *, int32_t total, int32_t done, int32_t) -> int32_t {
        EXPECT_EQ(total, 65536);
        EXPECT_LE(done, total);
        ++reports;
        return 0;
    };
    Rep ok(TProcLinkRep::BuildFromLink(d, 1, "p", nullptr, 0, SmoothLink, nullptr, nullptr, nullptr, count_reports));
    ASSERT_TRUE(ok);
    EXPECT_GE(reports, 65536 / 50);
    EXPECT_LE(reports, 65536 / 50 + 101);
}

TEST(LinkRepBuild, BlackBypassesTheTableThroughItsCurves)
{
    // Four inputs, black slot 3: the table is 3 x 4 and black goes input curve -> output curve.
    TProcLinkRepDef d = MakeDef(4, 4, 3, 3);
    Rep rep = BuildSmooth(0, d);
    ASSERT_TRUE(rep);
    EXPECT_EQ(rep->structure()->inputs, 3);
    const uint8_t *ic = rep->input_slot_curve(3);
    ASSERT_NE(ic, nullptr);
    // The black curve of the link at C = M = Y = paper: 0.9 * v^1.3 + 0.1 (of cyan's paper).
    for (int c : {0, 64, 128, 200, 255}) {
        uint8_t in[4] = {255, 255, 255, uint8_t(c)}, out[4] = {9, 9, 9, 9};
        const uint8_t *ip[4] = {&in[0], &in[1], &in[2], &in[3]};
        uint8_t *op[4] = {&out[0], &out[1], &out[2], &out[3]};
        ASSERT_EQ(rep->Convert(ip, 0, op, 0, 1), 1);
        const double want = (0.9 * Curve(c / 255.0) + 0.1) * 255.0;
        EXPECT_NEAR(out[3], want, 1.5) << "black code " << c;
    }
}

TEST(LinkRepConvert, InterleavedFillAndConstantInputs)
{
    // Three input signals into four table inputs: the fourth reads IC1 (paper) everywhere.
    TProcLinkRepDef d = MakeDef(3, 2);
    d.table_inputs = 4, d.table_outputs = 4, d.grid_points = 5;
    TProcLinkRep rep(2, "i", d);
    ASSERT_EQ(rep.status(), 0);
    EXPECT_EQ(rep.structure()->input_map[3], 3);
    EXPECT_EQ(rep.header().input_map[3], 255); // slot 3 has no signal
    // Node values: output 0 = first input, output 1 = fourth table input (constant).
    int32_t idx[4] = {};
    do {
        double v[4];
        rep.GetNodeValues(idx, v);
        const double out[2] = {v[0], idx[3] / 4.0};
        rep.SetNodeValues(idx, out, 0);
    } while (rep.NextNode(idx));
    std::vector<uint8_t> in = {10, 20, 30, 0, 200, 100, 50, 0}, out(8, 77);
    rep.set_fill(-1);
    ASSERT_EQ(rep.ConvertInterleaved(in.data(), 1, out.data(), 1, 2), 1);
    EXPECT_NEAR(out[0], 10, 1);
    EXPECT_NEAR(out[4], 200, 1);
    EXPECT_EQ(out[1], 255); // the constant input is IC1
    EXPECT_EQ(out[2], 77);  // unused output bytes untouched with fill -1
    EXPECT_EQ(out[7], 77);
    rep.set_fill(0x1ff);
    rep.ConvertInterleaved(in.data(), 1, out.data(), 1, 2);
    EXPECT_EQ(out[2], 0xff);
    EXPECT_EQ(out[7], 0xff);
}

TEST(LinkRepCurves, SetGetAndInvertedCodes)
{
    TProcLinkRepDef d = MakeDef(4, 4);
    d.ic1 = 0, d.ic0 = 255; // byte 0 = no ink
    TProcLinkRep rep(1, "c", d);
    ASSERT_EQ(rep.status(), 0);
    std::vector<double> x = {0, 1}, y = {0, 1, 0, 1, 0, 1, 0, 1};
    ASSERT_EQ(rep.SetLUTValues(1, 2, x.data(), y.data()), 1);
    std::vector<double> out(4 * 256);
    ASSERT_EQ(rep.GetLUTValues(1, 256, out.data()), 1);
    for (int j = 0; j < 256; j += 15)
        EXPECT_DOUBLE_EQ(out[size_t(j)], j);
    EXPECT_EQ(rep.GetLUTValues(0, 256, out.data()), 0); // no output curves yet
    LIN_INTERP *li[4] = {};
    const LinkCurveInfo *info = rep.GetCurveInfo(1, li);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->points, 2);
    EXPECT_NE(li[3], nullptr);
    EXPECT_EQ(rep.GetCurveInfo(0, li), nullptr);

    char name[80];
    int kind = -1, count = 0;
    char **names = rep.GetDefinition(1, name, &kind, &count);
    EXPECT_STREQ(name, "press_a");
    EXPECT_EQ(count, 4);
    EXPECT_STREQ(names[1], "Magenta");
    EXPECT_STREQ(names[32 + 3], "Process");
    ErrorCapture cap;
    const char *three[3] = {"a", "b", "c"};
    EXPECT_EQ(qxcms_pr_def_set(&rep, "n", 0, 3, three, three, 1, nullptr), 0);
    EXPECT_TRUE(cap.saw("qxcms_pr_def_set: illegal nr signals"));
}

// ---------------------------------------------------------------- files

class LinkTableFile : public ::testing::Test {
protected:
    qxtest::ScratchDir dir;
    std::string folder() const { return dir.path() + "/"; }
};

TEST_F(LinkTableFile, RoundTripKeepsNodesAndCurves)
{
    TProcLinkRepDef d = MakeDef(4, 4, 3, 3);
    Rep rep = BuildSmooth(0, d);
    ASSERT_TRUE(rep);
    ASSERT_EQ(rep->Save(folder().c_str(), "  Smooth.PL "), 1);
    const auto bytes = ReadFile(folder() + "smooth.pl");
    ASSERT_GT(bytes.size(), 396u);
    EXPECT_EQ(Get32(bytes, 268), 396u); // definitions right after the directory
    Rep back(new TProcLinkRep(folder().c_str(), "smooth.pl"));
    ASSERT_EQ(back->status(), 0);
    int32_t a = 0, b = 0;
    const uint8_t *na = md_tetrab_data(rep->table(), &a), *nb = md_tetrab_data(back->table(), &b);
    ASSERT_EQ(a, b);
    EXPECT_EQ(0, std::memcmp(na, nb, size_t(a)));
    ASSERT_NE(back->gamut_table(), nullptr);
    // Curves come back as bytes: within one code of the built ones.
    for (int j = 0; j < 256; ++j)
        EXPECT_NEAR(back->input_slot_curve(3)[j], rep->input_slot_curve(3)[j], 1) << j;
    char name[80];
    int kind, count;
    EXPECT_STREQ(back->GetDefinition(0, name, &kind, &count)[2], "Yellow");
    EXPECT_STREQ(name, "press_b");
    // Saving the loaded representation gives the same file.
    ASSERT_EQ(back->Save(folder().c_str(), "again.pl"), 1);
    auto again = ReadFile(folder() + "again.pl");
    ASSERT_EQ(again.size(), bytes.size());
    // Dates differ only if the clock moved; compare everything after the header's date.
    EXPECT_EQ(0, std::memcmp(again.data() + 112, bytes.data() + 112, bytes.size() - 112 - 0));
}

// The gamut table reads its inputs through the input curves, except when its structure has
// kind 0.
TEST_F(LinkTableFile, GamutTableOfKindZeroHasNoInputCurves)
{
    Rep rep = BuildSmooth(1, MakeDef(4, 4));
    ASSERT_TRUE(rep);
    ASSERT_NE(rep->gamut_table(), nullptr);
    // Input curves that send every code to a tenth of its value.
    const double x[2] = {0, 1}, y[8] = {0, 0.1, 0, 0.1, 0, 0.1, 0, 0.1};
    ASSERT_EQ(rep->SetLUTValues(1, 2, x, y), 1);
    auto bytes = rep->Serialise();
    ASSERT_FALSE(bytes.empty());
    const uint32_t G = Get32(bytes, 268 + 16);
    ASSERT_GT(G, 0u);
    ASSERT_EQ(bytes[G + 9], 1);
    const auto gamut_of = [](TProcLinkRep &r) {
        const uint8_t c[4] = {200, 200, 200, 200};
        const uint8_t *in[4] = {&c[0], &c[1], &c[2], &c[3]};
        uint8_t g = 0;
        EXPECT_EQ(r.ConvertGamut(in, &g, 1), 1);
        return int(g);
    };
    Rep curved(TProcLinkRep::FromBytes(bytes.data(), bytes.size()));
    ASSERT_EQ(curved->status(), 0);
    bytes[G + 9] = 0;
    Rep plain(TProcLinkRep::FromBytes(bytes.data(), bytes.size()));
    ASSERT_EQ(plain->status(), 0);
    // Without curves the gamut table reads the codes as given, like a representation whose
    // inputs have no curves at all.
    Rep bare = BuildSmooth(1, MakeDef(4, 4));
    ASSERT_TRUE(bare);
    EXPECT_NEAR(gamut_of(*plain), gamut_of(*bare), 1);
    EXPECT_GT(std::abs(gamut_of(*curved) - gamut_of(*plain)), 10);
}

// The reserved bytes of a loaded file's directory are written back as they were; its last
// eight bytes are written as 0.
TEST_F(LinkTableFile, ReservedDirectoryBytesAreKept)
{
    Rep rep = BuildSmooth(1, MakeDef(4, 4));
    ASSERT_TRUE(rep);
    auto bytes = rep->Serialise();
    ASSERT_GT(bytes.size(), size_t(268 + 128));
    for (size_t i = 40; i < 128; ++i)
        EXPECT_EQ(bytes[268 + i], 0) << i;
    for (size_t i = 40; i < 128; ++i)
        bytes[268 + i] = uint8_t(i);
    Rep loaded(TProcLinkRep::FromBytes(bytes.data(), bytes.size()));
    ASSERT_EQ(loaded->status(), 0);
    const auto again = loaded->Serialise();
    ASSERT_EQ(again.size(), bytes.size());
    for (size_t i = 40; i < 120; ++i)
        EXPECT_EQ(again[268 + i], uint8_t(i)) << i;
    for (size_t i = 120; i < 128; ++i)
        EXPECT_EQ(again[268 + i], 0) << i;
}

TEST_F(LinkTableFile, WithoutDefinitionsTheStructureFollowsTheDirectory)
{
    TProcLinkRepDef d = MakeDef(3, 3);
    d.table_inputs = 3, d.table_outputs = 3, d.grid_points = 3;
    TProcLinkRep rep(2, "bare", d);
    ASSERT_EQ(rep.status(), 0);
    auto bytes = rep.Serialise();
    ASSERT_FALSE(bytes.empty());
    // Rewrite the file without definitions: D = 0, the structure at 396.
    const uint32_t S = Get32(bytes, 268 + 8), len = Get32(bytes, 268 + 12);
    std::vector<uint8_t> bare(bytes.begin(), bytes.begin() + 396);
    bare.insert(bare.end(), bytes.begin() + S, bytes.begin() + S + len);
    Put32(bare, 268, 0);
    Put32(bare, 268 + 4, 0);
    Put32(bare, 268 + 8, 396);
    Put32(bare, 268 + 16, 0);
    Put32(bare, 268 + 20, 0);
    Rep back(TProcLinkRep::FromBytes(bare.data(), bare.size()));
    ASSERT_EQ(back->status(), 0);
    EXPECT_EQ(back->input_texts(), nullptr);
    auto re = back->Serialise();
    EXPECT_EQ(Get32(re, 268), 0u);
    EXPECT_EQ(Get32(re, 268 + 8), 396u);
}

TEST_F(LinkTableFile, DamagedFilesAreRefused)
{
    Rep rep = BuildSmooth(0, MakeDef(4, 4, 3, 3));
    ASSERT_TRUE(rep);
    const auto good = rep->Serialise();
    const uint32_t S = Get32(good, 268 + 8);
    const uint32_t C = Get32(good, 268 + 24);
    struct Damage {
        const char *what;
        size_t at;
        uint32_t value; // 32-bit little-endian write
        const char *message;
    };
    const Damage cases[] = {
        {"magic", 0, 0x41424344, "illegal process link format"},
        {"no table", 268 + 12, 0, "illegal struc"},
        {"table beyond the end", 268 + 8, 0x7ffffff0, "illegal struc"},
        {"huge grid", S + 16, 0x00010100, "illegal struc"}, // 256 points, 1 extra node
        {"data length overflows", S + 4, 0xffffffff, "illegal struc"},
        {"record length overflows", S, 0xfffffff0, "illegal struc"},
        {"definition beyond the end", 268, 0x7fffff00, "illegal process link format"},
        {"text length", 396 + 4, 99999, "illegal process link format"},
        {"curve points", C + 8, 0xffff, "illegal process link format"},
        {"curve beyond the end", 268 + 24, 0xfffffff0, "illegal process link format"},
        {"five input signals", 16, 0x00040005, "illegal process link format"},
    };
    for (const Damage &c : cases) {
        auto bad = good;
        Put32(bad, c.at, c.value);
        ErrorCapture cap;
        Rep r(TProcLinkRep::FromBytes(bad.data(), bad.size()));
        EXPECT_EQ(r->status(), -1) << c.what;
        EXPECT_TRUE(cap.saw(c.message)) << c.what;
    }
    // Code ranges that are not byte codes (NaN, equal ends) are refused.
    for (uint32_t be : {0x7fc00000u, 0x437f0000u}) { // NaN; 255.0 into OC0 (= OC1)
        auto bad = good;
        for (int i = 0; i < 4; ++i)
            bad[S + 32 + size_t(i)] = uint8_t(be >> (24 - 8 * i));
        ErrorCapture cap;
        Rep r(TProcLinkRep::FromBytes(bad.data(), bad.size()));
        EXPECT_EQ(r->status(), -1);
    }
    // Every file cut short is refused (or, cut inside the unread tail, still reads).
    ErrorCapture cap;
    for (size_t len = 0; len < good.size(); len += (len < 1200 ? 1 : 97)) {
        Rep r(TProcLinkRep::FromBytes(good.data(), len));
        EXPECT_EQ(r->status(), -1) << "cut at " << len;
    }
}

// Seeded random damage of a good file (a few bytes changed anywhere, or the file cut short):
// whatever reads must convert, write and mirror without leaving the bytes present.
TEST_F(LinkTableFile, RandomDamageStaysWithinTheFile)
{
    TProcLinkRepDef d = MakeDef(4, 4, 3, 3);
    d.table_inputs = 3, d.table_outputs = 4, d.grid_points = 4;
    Rep rep(TProcLinkRep::BuildFromLink(d, 2, "small", nullptr, 0, SmoothLink, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(rep);
    const auto good = rep->Serialise();
    std::mt19937 rng(99);
    ErrorCapture quiet;
    int read = 0;
    for (int k = 0; k < 3000; ++k) {
        auto bad = good;
        const int changes = 1 + int(rng() % 6);
        for (int c = 0; c < changes; ++c) {
            // Mostly the header, directory and record fields, where damage matters.
            const size_t at = rng() % 4 ? rng() % std::min<size_t>(bad.size(), 1200) : rng() % bad.size();
            bad[at] = uint8_t(rng());
        }
        if (k % 7 == 0)
            bad.resize(rng() % bad.size());
        Rep r(TProcLinkRep::FromBytes(bad.data(), bad.size()));
        ASSERT_TRUE(r);
        if (r->status() != 0)
            continue;
        ++read;
        uint8_t in[16], out[16];
        for (int i = 0; i < 16; ++i)
            in[i] = uint8_t(i * 17);
        r->ConvertInterleaved(in, 1, out, 1, 4);
        const auto again = r->Serialise();
        Rep back(TProcLinkRep::FromBytes(again.data(), again.size()));
        EXPECT_EQ(back->status(), 0) << "damage " << k;
        LinkMirrorRequest m;
        m.nr_inputs = r->header().nr_inputs;
        m.nr_outputs = r->header().nr_outputs;
        m.ic1 = 0, m.ic0 = 255;
        std::memcpy(m.input_map, r->header().input_map, 4);
        std::memcpy(m.output_map, r->header().output_map, 4);
        Rep mirrored(r->Mirror(m, 1));
    }
    EXPECT_GT(read, 100); // damage to names, dates and node data still reads
}

TEST_F(LinkTableFile, FilesAboveTheSizeLimitAreNotRead)
{
    Rep rep = BuildSmooth(1, MakeDef(4, 4));
    ASSERT_TRUE(rep);
    ASSERT_EQ(rep->Save(folder().c_str(), "big.pl"), 1);
    // A sparse tail makes the file larger than any table it can hold.
    std::filesystem::resize_file(folder() + "big.pl", qxcms_linkrep_limits::kMaxFileBytes + 1);
    ErrorCapture cap;
    Rep r(new TProcLinkRep(folder().c_str(), "big.pl"));
    EXPECT_EQ(r->status(), -1);
    EXPECT_TRUE(cap.saw("qxcms_pl_load: open failed -> big.pl"));
}

TEST_F(LinkTableFile, LoadMasterMirrorsOnlyWhenAsked)
{
    Rep rep = BuildSmooth(1, MakeDef(4, 4));
    ASSERT_TRUE(rep);
    ASSERT_EQ(rep->Save(folder().c_str(), "m.pl"), 1);
    LinkMirrorRequest same;
    same.nr_inputs = 4, same.nr_outputs = 4;
    for (int i = 0; i < 4; ++i)
        same.input_map[i] = same.output_map[i] = uint8_t(i);
    Rep a(qxcms_pl_load_master(folder().c_str(), "m.pl", same));
    ASSERT_TRUE(a);
    EXPECT_EQ(same.format, 1);

    // Changing only IC0 keeps the stored convention.
    LinkMirrorRequest ic0 = same;
    ic0.ic0 = 10;
    Rep b(qxcms_pl_load_master(folder().c_str(), "m.pl", ic0));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->structure()->ic0, 0.0f);

    // Swapped code ranges mirror: byte 0 now means no ink on both sides.
    LinkMirrorRequest inv = same;
    inv.ic1 = 0, inv.ic0 = 255, inv.oc1 = 0, inv.oc0 = 255, inv.fill = 7;
    Rep m(qxcms_pl_load_master(folder().c_str(), "m.pl", inv));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->structure()->ic1, 0.0f);
    EXPECT_EQ(m->fill(), 7);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> u(0, 255);
    for (int k = 0; k < 200; ++k) {
        uint8_t in[4], inr[4], out[4], outr[4];
        for (int i = 0; i < 4; ++i)
            in[i] = uint8_t(u(rng)), inr[i] = uint8_t(255 - in[i]);
        const uint8_t *ip[4] = {&in[0], &in[1], &in[2], &in[3]}, *ipr[4] = {&inr[0], &inr[1], &inr[2], &inr[3]};
        uint8_t *op[4] = {&out[0], &out[1], &out[2], &out[3]}, *opr[4] = {&outr[0], &outr[1], &outr[2], &outr[3]};
        a->Convert(ip, 0, op, 0, 1);
        m->Convert(ipr, 0, opr, 0, 1);
        for (int o = 0; o < 4; ++o)
            EXPECT_NEAR(255 - outr[o], out[o], 3) << "sample " << k;
    }

    ErrorCapture cap;
    LinkMirrorRequest wrong = same;
    wrong.nr_inputs = 3;
    wrong.ic1 = 0, wrong.ic0 = 255;
    EXPECT_EQ(qxcms_pl_load_master(folder().c_str(), "m.pl", wrong), nullptr);
    EXPECT_TRUE(cap.saw("TProcLinkRep::Mirror: illegal conversion"));
    EXPECT_EQ(qxcms_pl_load_master(folder().c_str(), "missing.pl", same), nullptr);
    EXPECT_TRUE(cap.saw("qxcms_pl_load: open failed -> missing.pl"));
    EXPECT_TRUE(cap.saw("TProcLinkRep: load failed"));
}

TEST_F(LinkTableFile, FailedSaveLeavesTheOldFile)
{
    Rep rep = BuildSmooth(1, MakeDef(4, 4));
    ASSERT_TRUE(rep);
    ASSERT_EQ(rep->Save(folder().c_str(), "keep.pl"), 1);
    const auto before = ReadFile(folder() + "keep.pl");
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    ErrorCapture cap;
    const int saved = rep->Save(folder().c_str(), "keep.pl");
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    if (saved == 0) { // (root may write anyway)
        EXPECT_TRUE(cap.saw("TProcLinkRep::Save: open failed -> keep.pl"));
        EXPECT_EQ(ReadFile(folder() + "keep.pl"), before);
    }
    EXPECT_EQ(rep->Save((folder() + "no/such/folder/").c_str(), "x.pl"), 0);
}

} // namespace
