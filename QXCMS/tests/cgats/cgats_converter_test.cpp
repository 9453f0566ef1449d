// CGATS converters: CMYK charts as process data, channel orders, thinning and selected charts,
// and sub-charts of a larger ink set presented as one.
#include "colourdb/classicdb_test_util.h"
#include "qxcms_test_util.h"
#include "tcgats.h"
#include "tcgatsconverter.h"
#include "tlibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <memory>
#include <vector>

namespace {

// A CMYK chart with Lab values: K levels times a full CMY grid; the Lab values encode the row.
std::unique_ptr<TCgats> GridChart(const std::vector<double> &levels, const std::vector<double> &steps, double labOffset)
{
    std::vector<std::vector<double>> dev, lab;
    for (double k : levels)
        for (double c : steps)
            for (double m : steps)
                for (double y : steps) {
                    dev.push_back({c, m, y, k});
                    lab.push_back({labOffset + static_cast<double>(dev.size()), 0, 0});
                }
    std::vector<const double *> d, l;
    for (size_t i = 0; i < dev.size(); ++i) {
        d.push_back(dev[i].data());
        l.push_back(lab[i].data());
    }
    auto chart = std::make_unique<TCgats>();
    chart->BuildNumberedChart(100, 0, static_cast<int>(dev.size()), 4, d.data(), l.data(), nullptr, nullptr, 0, nullptr,
                              0, 0, 0);
    return chart;
}

// A five-ink chart of cyan, magenta, yellow, black and orange: a CMYK grid without orange and,
// beside it, the grid of magenta, yellow and orange over black with orange at full. The solids
// carry typical offset colours; other patches encode their row in L.
std::unique_ptr<TCgats> OrangeChart(int inkSet)
{
    std::vector<std::vector<double>> dev, lab;
    const double solids[5][3] = {{55, -37, -50}, {48, 74, -3}, {89, -5, 93}, {16, 0, 0}, {64, 52, 78}};
    auto add = [&](std::vector<double> d) {
        int full = -1, count = 0;
        for (int i = 0; i < 5; ++i)
            if (d[i] > 0) {
                ++count;
                full = i;
            }
        if (count == 1 && d[full] == 100)
            lab.push_back({solids[full][0], solids[full][1], solids[full][2]});
        else
            lab.push_back({static_cast<double>(dev.size() % 100), 1, 1});
        dev.push_back(std::move(d));
    };
    for (double k : {0.0, 50.0, 100.0})
        for (double c : {0.0, 50.0, 100.0})
            for (double m : {0.0, 50.0, 100.0})
                for (double y : {0.0, 50.0, 100.0})
                    add({c, m, y, k, 0});
    for (double k : {0.0, 50.0, 100.0})
        for (double m : {0.0, 50.0, 100.0})
            for (double y : {0.0, 50.0, 100.0})
                for (double o : {50.0, 100.0})
                    add({0, m, y, k, o});
    std::vector<const double *> d, l;
    for (size_t i = 0; i < dev.size(); ++i) {
        d.push_back(dev[i].data());
        l.push_back(lab[i].data());
    }
    auto chart = std::make_unique<TCgats>();
    chart->BuildNumberedChart(100, 0, static_cast<int>(dev.size()), 5, d.data(), l.data(), nullptr, nullptr, 0, nullptr,
                              0, 0, 0);
    if (inkSet >= 0)
        chart->AppendTag(41, "INKSET", 1, std::to_string(inkSet).c_str(), nullptr);
    return chart;
}

} // namespace

TEST(CgatsConverter, Fogra39ChartAsProcessData)
{
    TCgats chart("/usr/share/color/icc/FOGRA39L.ti3");
    ASSERT_EQ(chart.GetError(), 0);
    TCgatsConverterMono conv(nullptr, &chart, nullptr, 0, 0);
    ASSERT_EQ(conv.SetFailed(0), 0);
    EXPECT_EQ(conv.GetDataFormat(), TCgatsConverter::kFormatCMYK);
    EXPECT_EQ(conv.GetInkSet(), 0);
    EXPECT_EQ(conv.GetNrOfInks(), 4);
    EXPECT_EQ(conv.GetMeasurementKind(), TCgatsConverter::kKindLab);
    ASSERT_NE(conv.GetProcDataStructure(), nullptr);
    const int32_t n = conv.GetNrOfPatches();
    ASSERT_GT(n, 500);
    double dev[4], lab[3];
    for (int32_t i = 0; i <= n; ++i) {
        ASSERT_EQ(conv.GetDeviceValues(i, dev), 0) << i;
        ASSERT_EQ(conv.GetMeasurement(i, lab), 0) << i;
    }
    EXPECT_NE(conv.GetDeviceValues(n + 1, dev), 0);
    // Index 0 is paper white.
    ASSERT_EQ(conv.GetDeviceValues(0, dev), 0);
    EXPECT_EQ(dev[0] + dev[1] + dev[2] + dev[3], 0.0);
    std::vector<int32_t> rows;
    ASSERT_EQ(conv.GetPatchRows(&rows), 0);
    ASSERT_EQ(static_cast<int32_t>(rows.size()), n);
    EXPECT_EQ(conv.GetPatchRows(nullptr), -1);

    // Thinned, the selected chart holds the layout's rows in process order and reads back.
    EXPECT_TRUE(conv.CanReduce());
    ASSERT_EQ(conv.Reduce(300, 0), 0);
    const int32_t m = conv.GetNrOfPatches();
    ASSERT_LE(m, 300);
    std::unique_ptr<TCgats> selected(conv.MakeSelectedCgats(0));
    ASSERT_NE(selected, nullptr);
    ASSERT_EQ(selected->GetNrOfSamples(0), m);
    for (int32_t i = 0; i < m; ++i) {
        double a[4], b[4];
        ASSERT_EQ(selected->GetDeviceValues(0, i, a), 0);
        ASSERT_EQ(conv.GetDeviceValues(i, b), 0);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(a[c], b[c]) << i;
    }
    char *text = nullptr;
    ASSERT_EQ(selected->WriteText(&text), 0);
    TCgats back(text, TCgatsSource::Text);
    std::free(text);
    ASSERT_EQ(back.GetError(), 0);
    TCgatsConverterMono again(nullptr, &back, nullptr, 0, 0);
    ASSERT_EQ(again.SetFailed(0), 0);
    EXPECT_EQ(again.GetNrOfPatches(), m);
    EXPECT_TRUE(again.GetProcDataStructure()->IsEqual(*conv.GetProcDataStructure()));
}

TEST(CgatsConverter, RefusedCharts)
{
    auto grid = GridChart({0, 50, 100}, {0, 50, 100}, 0);
    ASSERT_EQ(grid->GetError(), 0);
    const int32_t endsInTwo[4] = {0, 1, 3, 2};
    const int32_t good[4] = {1, 0, 2, 3};
    EXPECT_NE(TCgatsConverterMono(nullptr, grid.get(), endsInTwo, 4, 0).SetFailed(0), 0);
    EXPECT_NE(TCgatsConverterMono(nullptr, grid.get(), good, 3, 0).SetFailed(0), 0);
    EXPECT_EQ(TCgatsConverterMono(nullptr, grid.get(), good, 4, 0).SetFailed(0), 0);
    EXPECT_NE(TCgatsConverterMono(nullptr, nullptr, nullptr, 0, 0).SetFailed(0), 0);

    // Without measurements.
    double r0[4] = {0, 0, 0, 0}, r1[4] = {100, 0, 0, 0};
    const double *ch[2] = {r0, r1};
    TCgats bare;
    bare.BuildNumberedChart(100, 0, 2, 4, ch, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0);
    TCgatsConverterMono noMeasurement(nullptr, &bare, nullptr, 0, 0);
    EXPECT_NE(noMeasurement.SetFailed(0), 0);
    EXPECT_EQ(noMeasurement.MakeSelectedCgats(0), nullptr);
    EXPECT_EQ(noMeasurement.Reduce(10, 0), -1);
    double dev[4];
    EXPECT_NE(noMeasurement.GetDeviceValues(0, dev), 0);
}

TEST(CgatsConverter, SubChartsOfALargerInkSet)
{
    auto first = GridChart({0, 50, 100}, {0, 50, 100}, 0);
    auto second = GridChart({0, 100}, {0, 100}, 1000);
    // Inks: cyan, magenta, yellow, black, orange; the second chart prints orange in place of yellow.
    std::vector<std::vector<int32_t>> maps = {{0, 1, 2, 3, -1}, {0, 1, -1, 3, 2}};
    TCgatsConverterMulti multi(nullptr, {first.get(), second.get()}, 3, maps);
    ASSERT_EQ(multi.SetFailed(0), 0);
    EXPECT_EQ(multi.GetNrOfInks(), 5);
    EXPECT_EQ(multi.GetInkSet(), 3);
    EXPECT_EQ(multi.GetDataFormat(), TCgatsConverter::kFormatChannels);
    EXPECT_EQ(multi.GetMeasurementKind(), TCgatsConverter::kKindLab);
    const int32_t n0 = 81;
    ASSERT_EQ(multi.GetNrOfPatches(), n0 + 16);
    ASSERT_NE(multi.GetProcDataStructure(), nullptr);
    EXPECT_EQ(multi.GetProcDataStructure()->GetNrOfSeries(), 2);

    TCgatsConverterMono second4(nullptr, second.get(), nullptr, 0, 0);
    double a[5], b[4], b5[5], la[3], lb[3];
    ASSERT_EQ(multi.GetDeviceValues(n0 + 1, a), 0);
    ASSERT_EQ(second4.GetDeviceValues(1, b), 0);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    EXPECT_EQ(a[2], 0.0); // the second chart has no yellow
    EXPECT_EQ(a[3], b[3]);
    EXPECT_EQ(a[4], b[2]);
    ASSERT_EQ(multi.GetMeasurement(n0 + 1, la), 0);
    ASSERT_EQ(second4.GetMeasurement(1, lb), 0);
    EXPECT_EQ(la[0], lb[0]);
    EXPECT_GT(la[0], 1000.0);
    ASSERT_EQ(multi.GetMeasurement(n0, la), 0);
    EXPECT_LT(la[0], 1000.0);
    EXPECT_NE(multi.GetDeviceValues(n0 + 17, a), 0);
    // Every process index has device values that the merged structure's node agrees with.
    const TProcDataStructure *s = multi.GetProcDataStructure();
    const int32_t n = multi.GetNrOfPatches();
    std::vector<std::vector<double>> nodes(n, std::vector<double>(5));
    std::vector<double *> np;
    for (auto &v : nodes)
        np.push_back(v.data());
    std::vector<int32_t> series(n);
    ASSERT_EQ(s->EnumeratePatches(np.data(), series.data()), 0);
    for (int32_t i = 1; i <= n; ++i) {
        ASSERT_EQ(multi.GetDeviceValues(i, a), 0);
        for (int c = 0; c < 5; ++c)
            EXPECT_NEAR(a[c], (1 - nodes[i - 1][c]) * 100, 0.09) << i << " " << c;
    }

    EXPECT_NE(TCgatsConverterMulti(nullptr, {}, 7, maps).SetFailed(0), 0);
    EXPECT_NE(TCgatsConverterMulti(nullptr, {first.get()}, 7, {}).SetFailed(0), 0);

    // Maps are read for their first entries, one per ink of the ink set: entries beyond them
    // change nothing, and a map too short to place every ink is refused.
    std::vector<std::vector<int32_t>> longer = {{0, 1, 2, 3, -1, 2, 7}, {0, 1, -1, 3, 2, 9}};
    TCgatsConverterMulti same(nullptr, {first.get(), second.get()}, 3, longer);
    ASSERT_EQ(same.SetFailed(0), 0);
    ASSERT_EQ(same.GetNrOfPatches(), n);
    for (int32_t i = 0; i <= n; ++i) {
        ASSERT_EQ(same.GetDeviceValues(i, b5), 0);
        ASSERT_EQ(multi.GetDeviceValues(i, a), 0);
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(a[c], b5[c]) << i << " " << c;
    }
    std::vector<std::vector<int32_t>> shorter = {{0, 1, 2, 3, -1}, {0, 1, -1, 3}};
    EXPECT_NE(TCgatsConverterMulti(nullptr, {first.get(), second.get()}, 3, shorter).SetFailed(0), 0);
}

TEST(CgatsConverter, ChartReducedThroughTheInterface)
{
    auto lib = std::make_shared<TCMSLibrary>(TLibrary::Create("/nonexistent-cms", "/nonexistent-dgc"));
    TCgats chart("/usr/share/color/icc/FOGRA39L.ti3");
    ASSERT_EQ(chart.GetError(), 0);
    TCgatsConverterMono conv(nullptr, &chart, nullptr, 0, 0);
    ASSERT_EQ(conv.SetFailed(0), 0);
    const int32_t grid = conv.GetNrOfPatches();

    // A budget above the chart: the grid patches only, in process order from index 0.
    std::unique_ptr<TCgats> all(TCMSLibrary::TCMS_CgatsReduce(lib, &chart, 5000, 0));
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->GetNrOfSamples(0), grid);
    for (int32_t i = 0; i < grid; ++i) {
        double a[4], b[4];
        ASSERT_EQ(all->GetDeviceValues(0, i, a), 0);
        ASSERT_EQ(conv.GetDeviceValues(i, b), 0);
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(a[c], b[c]) << i;
    }
    // One ink combination: the nodes of mode 1 are all nodes.
    std::unique_ptr<TCgats> listed(TCMSLibrary::TCMS_CgatsReduce(lib, &chart, 5000, 1));
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->GetNrOfSamples(0), grid);
    std::unique_ptr<TCgats> small(TCMSLibrary::TCMS_CgatsReduce(lib, &chart, 250, 0));
    ASSERT_NE(small, nullptr);
    EXPECT_LE(small->GetNrOfSamples(0), 250);
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsReduce(lib, &chart, 1, 0), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsReduce(nullptr, &chart, 5000, 0), nullptr);
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsReduce(lib, nullptr, 5000, 0), nullptr);
    double r0[4] = {0, 0, 0, 0}, r1[4] = {100, 0, 0, 0};
    const double *ch[2] = {r0, r1};
    TCgats bare;
    bare.BuildNumberedChart(100, 0, 2, 4, ch, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0);
    EXPECT_EQ(TCMSLibrary::TCMS_CgatsReduce(lib, &bare, 5000, 0), nullptr);
}

TEST(CgatsConverter, SpectralAndLabSubChartsMeetInLab)
{
    qxtest::ColourDbTree tree;
    TLibraryRef lib = tree.library();
    ASSERT_NE(lib, nullptr);
    ASSERT_NE(lib->GetIlluminant(), nullptr);
    auto first = GridChart({0, 50, 100}, {0, 50, 100}, 0);
    // The second sub-chart: spectra only, a flat reflectance of one half everywhere.
    std::vector<std::vector<double>> dev;
    for (double k : {0.0, 100.0})
        for (double c : {0.0, 100.0})
            for (double m : {0.0, 100.0})
                for (double y : {0.0, 100.0})
                    dev.push_back({c, m, y, k});
    std::vector<double> waves, flat(36, 0.5);
    for (int w = 380; w <= 730; w += 10)
        waves.push_back(w);
    std::vector<const double *> d, sp;
    for (auto &r : dev) {
        d.push_back(r.data());
        sp.push_back(flat.data());
    }
    TCgats second;
    second.BuildNumberedChart(100, 0, static_cast<int>(dev.size()), 4, d.data(), nullptr, nullptr, sp.data(), 36,
                              waves.data(), 0, 0, 0);
    ASSERT_EQ(second.GetError(), 0) << second.GetErrorMessage();
    ASSERT_TRUE(second.HasSpectra(0));
    ASSERT_FALSE(second.HasLab(0));
    std::vector<std::vector<int32_t>> maps = {{0, 1, 2, 3}, {0, 1, 2, 3}};
    TCgatsConverterMulti multi(lib, {first.get(), &second}, 0, maps);
    ASSERT_EQ(multi.SetFailed(0), 0);
    EXPECT_EQ(multi.GetMeasurementKind(), TCgatsConverter::kKindLab);
    EXPECT_EQ(multi.GetNrOfWavelengths(), 0);
    double lab[3];
    ASSERT_EQ(multi.GetMeasurement(82, lab), 0);
    EXPECT_NEAR(lab[0], 76.07, 0.5);
    EXPECT_NEAR(lab[1], 0.0, 0.5);

    // Both spectral: kept spectral.
    TCgatsConverterMulti spectral(lib, {&second, &second}, 0, maps);
    ASSERT_EQ(spectral.SetFailed(0), 0);
    EXPECT_EQ(spectral.GetMeasurementKind(), TCgatsConverter::kKindSpectral);
    EXPECT_EQ(spectral.GetNrOfWavelengths(), 36);
    // A sub-chart without measurements refuses the whole.
    double r0[4] = {0, 0, 0, 0};
    const double *ch[1] = {r0};
    TCgats bare;
    bare.BuildNumberedChart(100, 0, 1, 4, ch, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0);
    EXPECT_NE(TCgatsConverterMulti(lib, {first.get(), &bare}, 0, maps).SetFailed(0), 0);
}

TEST(CgatsConverter, ChannelChartsOfAKnownInkSet)
{
    // With "INKSET" 3 (the process inks and orange) and without it, where the ink database
    // classifies inks made from the solids.
    qxtest::CmsTree tree;
    ASSERT_NE(tree.lib(), nullptr);
    const TLibraryRef lib = tree.facade->GetLibrary();
    const int32_t scratch = TCMSLibrary::TIDB_GetNrOfObjects(tree.facade, "nonsaveable");
    for (int inkSet : {3, -1}) {
        auto chart = OrangeChart(inkSet);
        ASSERT_EQ(chart->GetError(), 0) << chart->GetErrorMessage();
        ASSERT_TRUE(chart->HasNColors(0));
        TCgatsConverterMono conv(lib, chart.get(), nullptr, 0, 1);
        ASSERT_EQ(conv.SetFailed(0), 0) << inkSet;
        EXPECT_EQ(conv.GetDataFormat(), TCgatsConverter::kFormatChannels);
        EXPECT_EQ(conv.GetInkSet(), 3);
        EXPECT_EQ(conv.GetNrOfInks(), 5);
        ASSERT_NE(conv.GetProcDataStructure(), nullptr);
        // Both sub-sets: the CMYK grid and the grid with orange in place of cyan.
        EXPECT_EQ(conv.GetProcDataStructure()->GetNrOfSeries(), 2);
        const int32_t n = conv.GetNrOfPatches();
        EXPECT_EQ(n, 81 + 81); // the two sub-sets' grids one after the other
        double dev[5], lab[3];
        bool orange = false;
        for (int32_t i = 0; i <= n; ++i) {
            ASSERT_EQ(conv.GetDeviceValues(i, dev), 0) << i;
            ASSERT_EQ(conv.GetMeasurement(i, lab), 0) << i;
            orange = orange || dev[4] == 100;
            EXPECT_FALSE(dev[0] > 0 && dev[4] > 0) << i;
        }
        EXPECT_TRUE(orange);
        std::vector<int32_t> rows;
        EXPECT_EQ(conv.GetPatchRows(&rows), 0);
        EXPECT_EQ(static_cast<int32_t>(rows.size()), n);
    }
    // The inks made for the classification are gone again.
    EXPECT_EQ(TCMSLibrary::TIDB_GetNrOfObjects(tree.facade, "nonsaveable"), scratch);
    // Without a library there is no ink database to ask: only "INKSET" names the inks.
    EXPECT_NE(TCgatsConverterMono(nullptr, OrangeChart(-1).get(), nullptr, 0, 1).SetFailed(0), 0);
    EXPECT_EQ(TCgatsConverterMono(nullptr, OrangeChart(3).get(), nullptr, 0, 1).SetFailed(0), 0);
}

TEST(CgatsConverter, ChannelChartsThatDoNotFit)
{
    // An ink set of six inks for five channels; an unknown ink set; a channel order for a channel
    // chart.
    for (int inkSet : {7, 99})
        EXPECT_NE(TCgatsConverterMono(nullptr, OrangeChart(inkSet).get(), nullptr, 0, 1).SetFailed(0), 0) << inkSet;
    const int32_t order[5] = {0, 1, 2, 4, 3};
    EXPECT_NE(TCgatsConverterMono(nullptr, OrangeChart(3).get(), order, 5, 1).SetFailed(0), 0);
    // A chart of the process inks and green (ink set 4) lacks the sub-set with green.
    EXPECT_NE(TCgatsConverterMono(nullptr, OrangeChart(4).get(), nullptr, 0, 1).SetFailed(0), 0);
    // Without "INKSET" a missing solid leaves the inks unknown.
    auto chart = OrangeChart(-1);
    std::vector<int> keep;
    double dev[5];
    for (int r = 0; r < chart->GetNrOfSamples(0); ++r) {
        ASSERT_EQ(chart->GetDeviceValues(0, r, dev), 0);
        if (!(dev[2] == 100 && dev[0] + dev[1] + dev[3] + dev[4] == 0))
            keep.push_back(r);
    }
    TCgats withoutYellow(chart.get(), keep.data(), static_cast<int>(keep.size()));
    ASSERT_EQ(withoutYellow.GetError(), 0);
    qxtest::CmsTree tree;
    EXPECT_NE(TCgatsConverterMono(tree.facade->GetLibrary(), &withoutYellow, nullptr, 0, 1).SetFailed(0), 0);
}
