// Quality check, averaging and extended-gamut sections, with print processes stood in by a
// process that answers a chart's own Lab shifted by a per-chart offset.
#include "tcms_cgats.h"
#include "tlibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

struct FakeProcess {
    const TCgats *chart;
    double shift;
};
int g_built = 0, g_released = 0, g_saved = 0;
std::vector<int32_t> g_types;
std::vector<int32_t> g_proof; // the proof flag of every process built

void *NewProcess(const std::shared_ptr<TCMSLibrary> &, const TCgats &chart, int32_t proof, const char *name)
{
    ++g_built;
    g_proof.push_back(proof);
    return new FakeProcess{&chart, std::string(name).find("_1") != std::string::npos ? -1.0 : 1.0};
}

int32_t DevToLab(void *p, const double *device, double *lab)
{
    auto *fp = static_cast<FakeProcess *>(p);
    lab[0] = 100 * device[0] + fp->shift;
    lab[1] = lab[2] = 0;
    return 0;
}

void Release(void *p)
{
    ++g_released;
    delete static_cast<FakeProcess *>(p);
}

std::string Unique(const std::shared_ptr<TCMSLibrary> &, const char *base) { return std::string(base) + "_1x"; }
int32_t SaveAs(void *, const char *)
{
    ++g_saved;
    return 0;
}
int32_t Records(const std::shared_ptr<TCMSLibrary> &, void *p)
{
    return static_cast<FakeProcess *>(p)->chart->GetNrOfSamples(0);
}
void Delete(const std::shared_ptr<TCMSLibrary> &, const char *) {}
void Reload(const std::shared_ptr<TCMSLibrary> &) {}
bool Types(const std::shared_ptr<TCMSLibrary> &, const TCgats &, std::vector<int32_t> &types)
{
    types = g_types;
    return !types.empty();
}

class CgatsChartAnalysis : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_built = g_released = g_saved = 0;
        g_proof.clear();
        TCgatsProcessOps ops;
        ops.newFromCgats = NewProcess;
        ops.devToLab = DevToLab;
        ops.release = Release;
        ops.makeUniqueName = Unique;
        ops.saveAs = SaveAs;
        ops.measurementCount = Records;
        ops.deleteStored = Delete;
        ops.reloadList = Reload;
        ops.inkTypes = Types;
        old_ = TCMS_CgatsSetProcessOps(ops);
    }
    void TearDown() override { TCMS_CgatsSetProcessOps(old_); }
    std::shared_ptr<TCMSLibrary> lib_ =
        std::make_shared<TCMSLibrary>(TLibrary::Create("/nonexistent-cms", "/nonexistent-dgc"));

private:
    TCgatsProcessOps old_;
};

std::unique_ptr<TCgats> Chart(int patches, double labOffset, int channels = 4,
                              const std::vector<std::vector<double>> *dev = nullptr)
{
    std::vector<std::vector<double>> d, l;
    for (int i = 0; i < patches; ++i) {
        d.push_back(std::vector<double>(size_t(channels), 0.0));
        d.back()[0] = 100.0 * i / std::max(patches - 1, 1);
        l.push_back({50 + labOffset + i, 0, 0});
    }
    if (dev)
        d = *dev;
    std::vector<const double *> pd, pl;
    for (auto &x : d)
        pd.push_back(x.data());
    for (size_t i = 0; i < d.size(); ++i) {
        if (l.size() <= i)
            l.push_back({50, 0, 0});
        pl.push_back(l[i].data());
    }
    auto c = std::make_unique<TCgats>();
    c->BuildChart(100, 0, int(d.size()), nullptr, channels, pd.data(), pl.data(), nullptr, nullptr, 0, nullptr, 6, 0,
                  0);
    return c;
}

} // namespace

TEST_F(CgatsChartAnalysis, QualityCheckOfTwoEqualCharts)
{
    auto a = Chart(5, 0), b = Chart(5, 0);
    std::vector<double> q = TCMSLibrary::TCMS_CgatsQualityCheck(lib_, {a.get(), b.get()});
    ASSERT_EQ(q.size(), 2u);
    EXPECT_NEAR(q[0], 1.0, 1e-9); // each is one unit from the average
    EXPECT_NEAR(q[1], q[0], 1e-12);
    EXPECT_EQ(g_built, g_released);
    // The temporary processes of a quality check are built as proofs.
    EXPECT_EQ(g_proof, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsQualityCheck(lib_, {a.get()}), std::vector<double>{0.0});
    EXPECT_TRUE(TCMSLibrary::TCMS_CgatsQualityCheck(lib_, {}).empty());

    auto big = Chart(7, 0);
    std::vector<std::vector<double>> avg;
    std::vector<std::vector<std::vector<double>>> each;
    std::vector<TCgats *> sets = TCMSLibrary::TCMS_CgatsQualityCheckSets(lib_, {a.get(), big.get()}, &avg, &each);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(avg.size(), 7u); // sampled on the largest chart's patches
    EXPECT_EQ(sets[0]->GetNrOfSamples(0), 7);
    EXPECT_EQ(sets[0]->GetRowLength(), 6); // its layout keywords
    double dv[4];
    ASSERT_EQ(sets[1]->GetDeviceValues(0, 6, dv), 0);
    EXPECT_NEAR(dv[0], 100, 1e-9);
    for (TCgats *c : sets)
        TCMS_CgatsDelete(c);
}

TEST_F(CgatsChartAnalysis, Averaging)
{
    auto a = Chart(4, 0), b = Chart(4, 2), c = Chart(5, 0);
    std::unique_ptr<TCgats> avg(TCMSLibrary::TCMS_CgatsAverage(lib_, {a.get(), b.get()}));
    ASSERT_TRUE(avg);
    double lab[3];
    ASSERT_EQ(avg->GetLab(0, 2, lab), 0);
    EXPECT_NEAR(lab[0], 53, 1e-4);
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsAverage(lib_, {a.get(), c.get()}), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsAverage(lib_, {}), nullptr);
    std::unique_ptr<TCgats> one(TCMSLibrary::TCMS_CgatsAverage(lib_, {a.get()}));
    ASSERT_TRUE(one);
    EXPECT_TRUE(*one == *a);
    // A chart without Lab adds nothing stale: the average fails.
    double d0[4] = {0, 0, 0, 0};
    const double *pd[1] = {d0};
    TCgats noLab;
    noLab.BuildChart(100, 0, 1, nullptr, 4, pd, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0);
    auto single = Chart(1, 0);
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsAverage(lib_, {single.get(), &noLab}), nullptr);
}

// An average is the sum over the charts divided by their number (not a sum of shares, which
// rounds differently), and one chart needs no library to be handed back as a copy.
TEST_F(CgatsChartAnalysis, AveragesAreSumsDividedByTheCount)
{
    auto a = Chart(4, -47.17), b = Chart(4, 33.58), c = Chart(4, -6.72);
    std::unique_ptr<TCgats> avg(TCMSLibrary::TCMS_CgatsAverage(lib_, {a.get(), b.get(), c.get()}));
    ASSERT_TRUE(avg);
    for (int k = 0; k < 4; ++k) {
        double la[3], lb[3], lc[3], l[3];
        ASSERT_EQ(a->GetLab(0, k, la), 0);
        ASSERT_EQ(b->GetLab(0, k, lb), 0);
        ASSERT_EQ(c->GetLab(0, k, lc), 0);
        ASSERT_EQ(avg->GetLab(0, k, l), 0);
        EXPECT_EQ(l[0], (la[0] + lb[0] + lc[0]) / 3) << k;
    }

    auto q = Chart(5, 0), r = Chart(5, 0), t = Chart(5, 0);
    std::vector<std::vector<double>> mean;
    std::vector<std::vector<std::vector<double>>> each;
    std::vector<TCgats *> sets =
        TCMSLibrary::TCMS_CgatsQualityCheckSets(lib_, {q.get(), r.get(), t.get()}, &mean, &each);
    ASSERT_EQ(sets.size(), 3u);
    ASSERT_EQ(mean.size(), 5u);
    ASSERT_EQ(each.size(), 3u);
    for (size_t k = 0; k < 5; ++k)
        EXPECT_EQ(mean[k][0], (each[0][k][0] + each[1][k][0] + each[2][k][0]) / 3) << k;
    for (TCgats *s : sets)
        TCMS_CgatsDelete(s);

    std::unique_ptr<TCgats> copy(TCMSLibrary::TCMS_CgatsAverage(nullptr, {a.get()}));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(*copy == *a);
    std::vector<TCgats *> one = TCMSLibrary::TCMS_CgatsQualityCheckSets(nullptr, {a.get()}, nullptr, nullptr);
    ASSERT_EQ(one.size(), 1u);
    ASSERT_TRUE(one[0]);
    EXPECT_TRUE(*one[0] == *a);
    TCMS_CgatsDelete(one[0]);
}

TEST_F(CgatsChartAnalysis, SectionCodesSubstitutionAndCompletion)
{
    std::vector<int32_t> codes;
    g_types = {1, 2, 3, 4, 5, 6, 7}; // CMYK, orange (code 1), green (2), violet (3)
    auto seven = Chart(2, 0, 7);
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsGetSectionCodes(lib_, seven.get(), codes), 4);
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 1, 2, 3}));
    g_types = {1, 2, 3, 4, 5, 99, 7};
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsGetSectionCodes(lib_, seven.get(), codes), 4);
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 1, 3}));
    g_types = {};
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsGetSectionCodes(lib_, seven.get(), codes), -1);

    // Orange (channel 4) replaces magenta (code 2).
    std::vector<int32_t> c2 = {0, 2};
    double v[5] = {0, 0, 0, 0, 40};
    EXPECT_EQ(TCMS_CgatsSubstituteExtraInk(v, 2, c2), 0);
    EXPECT_EQ(v[1], 40);
    double w[5] = {0, 10, 0, 0, 40};
    EXPECT_EQ(TCMS_CgatsSubstituteExtraInk(w, 2, c2), -1);
    EXPECT_EQ(TCMS_CgatsSubstituteExtraInk(w, 0, c2), 0);
    EXPECT_EQ(TCMS_CgatsSubstituteExtraInk(w, 4, c2), -1);
    EXPECT_EQ(TCMS_CgatsSubstituteExtraInk(w, 3, c2), -1); // a code no extra ink has

    std::vector<std::vector<double>> d0 = {{0, 0, 0, 0}, {50, 0, 0, 0}, {0, 50, 0, 0}}, l0 = {{1}, {2}, {3}}, s0;
    std::vector<std::vector<double>> d = {{0, 0, 0, 0}}, l = {{9}}, s;
    EXPECT_EQ(TCMS_CgatsCompleteSection(2, d0, l0, s0, d, l, s), 1);
    EXPECT_EQ(d.size(), 2u); // the cyan patch joins; paper is already held; magenta is replaced
    EXPECT_EQ(l.back()[0], 2);
    std::vector<std::vector<double>> empty, el, es;
    EXPECT_EQ(TCMS_CgatsCompleteSection(2, d0, l0, s0, empty, el, es), 1);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(TCMS_CgatsCompleteSection(5, d0, l0, s0, d, l, s), -1);
}

// The extra ink a patch prints: channels from the fifth on at 1 % or more; two of them cannot
// be placed, one takes its section's code.
TEST_F(CgatsChartAnalysis, ExtraInkOfAPatch)
{
    std::vector<std::vector<double>> dev = {{10, 20, 0, 0, 0, 0, 0},
                                            {0, 0, 0, 0, 40, 0, 0},
                                            {0, 0, 0, 0, 0, 0.5, 60},
                                            {0, 0, 0, 0, 30, 30, 0},
                                            {0, 0, 0, 0, 0, 0.99, 0}};
    auto c = Chart(0, 0, 7, &dev);
    ASSERT_EQ(c->GetError(), 0) << c->GetErrorMessage();
    const std::vector<int32_t> codes = {0, 1, 2, 3};
    int32_t code = -7;
    EXPECT_EQ(GetExtraInkCode(*c, 0, 7, codes, code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(GetExtraInkCode(*c, 1, 7, codes, code), 0);
    EXPECT_EQ(code, 1); // channel 4: codes[1]
    EXPECT_EQ(GetExtraInkCode(*c, 2, 7, codes, code), 0);
    EXPECT_EQ(code, 3); // channel 6; channel 5 at 0.5 % is no ink
    code = -7;
    EXPECT_EQ(GetExtraInkCode(*c, 3, 7, codes, code), -1);
    EXPECT_EQ(code, -7);
    EXPECT_EQ(GetExtraInkCode(*c, 4, 7, codes, code), 0);
    EXPECT_EQ(code, 0);
    // An extra ink whose channel has no code of its own cannot be placed.
    EXPECT_EQ(GetExtraInkCode(*c, 2, 7, {0, 1}, code), -1);
}

TEST_F(CgatsChartAnalysis, SplitSections)
{
    // Six channels: CMYK, orange (replaces magenta), green (replaces yellow).
    std::vector<std::vector<double>> dev = {{0, 0, 0, 0, 0, 0},   {0, 100, 0, 0, 0, 0}, {0, 0, 100, 0, 0, 0},
                                            {0, 0, 0, 0, 100, 0}, {0, 0, 0, 0, 0, 100}, {0, 0, 0, 0, 50, 50},
                                            {0, 20, 0, 0, 40, 0}};
    auto c = Chart(0, 0, 6, &dev);
    ASSERT_EQ(c->GetError(), 0) << c->GetErrorMessage();
    g_types = {1, 2, 3, 4, 6, 7};
    std::vector<TCgats *> sections = TCMSLibrary::TCMS_CgatsSplitSections(lib_, c.get());
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0]->GetNrOfChannels(0), 4);
    EXPECT_EQ(sections[0]->GetNrOfSamples(0), 3); // paper, magenta, yellow
    // The orange section: orange in the magenta channel, completed with section 0's patches
    // without magenta.
    double v[4];
    ASSERT_EQ(sections[1]->GetDeviceValues(0, 0, v), 0);
    EXPECT_EQ(v[1], 100);
    EXPECT_EQ(sections[1]->GetNrOfSamples(0), 3); // orange, paper, yellow
    for (TCgats *s : sections)
        TCMS_CgatsDelete(s);
    EXPECT_EQ(g_built, g_released);
    // The section checks build their processes as no proofs.
    EXPECT_EQ(g_proof, std::vector<int32_t>(size_t(g_built), 0));

    auto four = Chart(3, 0, 4);
    g_types = {1, 2, 3, 4};
    std::vector<TCgats *> one = TCMSLibrary::TCMS_CgatsSplitSections(lib_, four.get());
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(*one[0] == *four);
    TCMS_CgatsDelete(one[0]);
    EXPECT_TRUE(TCMSLibrary::TCMS_CgatsSplitSections(lib_, nullptr).empty());
}

TEST_F(CgatsChartAnalysis, ASectionIsCheckedThroughAProcessOfProofValueZero)
{
    auto section = Chart(6, 0);
    // Six records: enough for up to thirteen patches (half of them, rounded down), not for 14.
    EXPECT_TRUE(TCMSLibrary::TCMS_CgatsCheckSection(lib_, section.get(), 13));
    EXPECT_FALSE(TCMSLibrary::TCMS_CgatsCheckSection(lib_, section.get(), 14));
    EXPECT_EQ(g_proof, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(g_built, g_released);
}
