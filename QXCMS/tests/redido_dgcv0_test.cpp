// Old Dotra curves: the smoothing of the stored half-percent steps behind their compensation
// values and tables.
#include "ccurve_dgc.h"
#include "ccurve_dgcv0.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace CCurve;

namespace {

class DgcV0Test : public qxtest::CurveLibTest {
protected:
    // A V9 record whose curve is given byte by byte.
    static std::string Record(const std::vector<int> &curve)
    {
        std::string r(512, '\0');
        for (size_t i = 0; i < curve.size() && i <= 200; ++i)
            r[4 + i] = static_cast<char>(curve[i]);
        r[511] = 1;
        return r;
    }
};

TEST_F(DgcV0Test, LeadingZerosStayZeroAndTheEndStaysFull)
{
    // Ten zero bytes, then a curve rising from 4 to 200.
    std::vector<int> c(201);
    for (int i = 10; i <= 200; ++i)
        c[static_cast<size_t>(i)] = 4 + (196 * (i - 10)) / 190;
    const std::string rec = Record(c);
    DGC_TDGCV0 curve(rec.data(), rec.size(), lib_);
    ASSERT_EQ(curve.status, 0);
    double table[201];
    ASSERT_EQ(curve.GetCompensationTable(201, table, nullptr), 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(table[i], 0.0) << i;
    EXPECT_GT(table[11], 0.0);
    EXPECT_EQ(table[200], 100.0);
    EXPECT_EQ(curve.GetCompensationValue(100.0, nullptr), 100.0);
    EXPECT_EQ(curve.GetCompensationValue(2.0, nullptr), 0.0);
    for (int i = 1; i <= 200; ++i)
        EXPECT_GE(table[i], table[i - 1] - 0.05) << i;
}

TEST_F(DgcV0Test, SmoothingFollowsTheStoredStepsWithinHalfAStep)
{
    // A steep start quantised into long runs: the smoothed curve stays within one step of
    // the stored bytes and spreads each run instead of repeating it.
    std::vector<int> c(201);
    for (int i = 0; i <= 200; ++i)
        c[static_cast<size_t>(i)] = static_cast<int>(200.0 * std::sqrt(i / 200.0));
    const std::string rec = Record(c);
    DGC_TDGCV0 curve(rec.data(), rec.size(), lib_);
    double table[201];
    ASSERT_EQ(curve.GetCompensationTable(201, table, nullptr), 0);
    for (int i = 0; i <= 200; ++i)
        EXPECT_NEAR(table[i], c[static_cast<size_t>(i)] * 0.5, 1.0) << i;
    // Values agree with the table at its inputs.
    for (int i : {20, 77, 150})
        EXPECT_NEAR(curve.GetCompensationValue(i * 0.5, nullptr), table[i], 0.05) << i;
}

} // namespace

namespace {

TEST_F(DgcV0Test, UpgradeKeepsTheStoredTableUntilTheCurveIsComputed)
{
    std::vector<int> c(201);
    for (int i = 0; i <= 200; ++i)
        c[static_cast<size_t>(i)] = i - (20 * i * (200 - i)) / 10000;
    std::string rec = Record(c);
    rec[511] = 0; // V8 without measured values: 25 pairs from the curve
    DGC_TDGCV0 old(rec.data(), rec.size(), lib_);
    DGC_TDGC dgc(old, lib_);
    EXPECT_EQ(dgc.status, 0);
    EXPECT_EQ(dgc.modified, 1);
    EXPECT_EQ(dgc.Keep0(), 0);
    EXPECT_EQ(dgc.MeasuredCount(), 25);
    int32_t major = -1, minor = -1;
    dgc.GetVersion(&major, &minor);
    EXPECT_EQ(major * 10 + minor, 2);
    double table[201];
    ASSERT_EQ(dgc.GetCompensationTable(201, table, nullptr), 0);
    for (int i = 0; i <= 200; ++i)
        EXPECT_EQ(table[i], c[static_cast<size_t>(i)] * 0.5) << i;
    // A value computes the curve from the 25 measured pairs, close to the stored points.
    EXPECT_NEAR(dgc.GetCompensationValue(50.0, nullptr), 40.0, 1.5);
}

TEST_F(DgcV0Test, UpgradeStopsWhenTheReferenceIsMissing)
{
    std::string rec = Record(std::vector<int>(201, 100));
    rec[462] = 1;
    std::memcpy(&rec[490], "gone", 5);
    DGC_TDGCV0 old(rec.data(), rec.size(), lib_);
    ClearMessages();
    DGC_TDGC dgc(old, lib_);
    EXPECT_EQ(dgc.status, -51);
    EXPECT_EQ(dgc.MeasuredCount(), 0);
    EXPECT_TRUE(Saw("could not be loaded"));
}

} // namespace

TEST_F(DgcV0Test, ARecordCutShortIsRefused)
{
    std::vector<int> c(201);
    for (int i = 0; i <= 200; ++i)
        c[static_cast<size_t>(i)] = i;
    const std::string rec = Record(c);
    for (size_t keep : {size_t(0), size_t(4), size_t(205), size_t(510), size_t(511)}) {
        ClearMessages();
        DGC_TDGCV0 curve(rec.data(), keep, lib_);
        EXPECT_EQ(curve.status, -53) << keep;
        EXPECT_TRUE(Saw("The old DGC file is truncated")) << keep;
        // The same bytes as a curve file: refused as an unknown format, nothing computed.
        lib_->ClearLastError();
        DGC_TDGC upgraded(rec.data(), keep, lib_);
        EXPECT_NE(upgraded.status, 0) << keep;
    }
    DGC_TDGCV0 whole(rec.data(), rec.size(), lib_);
    EXPECT_EQ(whole.status, 0);
}

namespace {

TEST_F(DgcV0Test, AnOldRecordGivenAsCurveBytesIsReadAndUpgraded)
{
    // A V9 record with a straight curve: read by the dot-gain curve itself, it is taken as an
    // old record (four zero bytes first) and converted, with the two notes of the upgrade.
    std::vector<int> c(201);
    for (int i = 0; i <= 200; ++i)
        c[static_cast<size_t>(i)] = i;
    std::string rec = Record(c);
    rec[461] = static_cast<char>(200); // maximum 100 %
    CCurve::SetDebugLevel(3);
    ClearMessages();
    DGC_TDGC dgc(rec.data(), rec.size(), lib_);
    CCurve::SetDebugLevel(0);
    EXPECT_EQ(dgc.status, 0);
    EXPECT_EQ(dgc.GetKind(), kKindDGC);
    EXPECT_TRUE(SawLine("DGC file written by older editor than Tonewright 1.0 editor"));
    EXPECT_TRUE(SawLine("Upgrading to TonewrightPro 2.1 DGC file format (version 0.3)..."));
    EXPECT_FALSE(Saw("Unknown DGC file format"));
    EXPECT_EQ(dgc.GetMax(), 100.0);
    double table[201];
    ASSERT_EQ(dgc.GetCompensationTable(201, table, nullptr), 0);
    for (int i = 0; i <= 200; ++i)
        EXPECT_EQ(table[i], i * 0.5) << i;
    // The same as converting the old curve by hand.
    DGC_TDGCV0 old(rec.data(), rec.size(), lib_);
    DGC_TDGC byHand(old, lib_);
    EXPECT_EQ(byHand.GetMeasuredValueCount(), dgc.GetMeasuredValueCount());
    EXPECT_EQ(byHand.GetZeroRange(), dgc.GetZeroRange());
    // Four zero bytes that are not a whole record: refused with the old reader's status.
    lib_->ClearLastError();
    DGC_TDGC cut(rec.data(), 100, lib_);
    EXPECT_EQ(cut.status, -53);
}

TEST_F(DgcV0Test, LongerOperationNamesReachTheSameCurve)
{
    const double in[] = {50.0};
    const double out[] = {70.0};
    DGC_TDGC dgc(in, out, 1, false, lib_);
    ASSERT_EQ(dgc.status, 0);
    TCurve &curve = dgc;
    const double y = curve.GetCompensationValue(60.0, nullptr);
    EXPECT_NEAR(curve.GetInvertedCompensationValue(y, nullptr), dgc.GetTone(y, nullptr), 1e-12);
    const double tones[] = {10.0, 50.0, 90.0};
    double a[3], b[3];
    ASSERT_EQ(curve.GetAdvancedCompensationTable(3, tones, a, nullptr), 0);
    ASSERT_EQ(dgc.GetCompensationValues(3, tones, b, nullptr), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a[i], b[i]) << i;
    ASSERT_EQ(curve.GetAdvancedDotGainTable(3, tones, a, nullptr), 0);
    ASSERT_EQ(dgc.GetDotGainValues(3, tones, b, nullptr), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a[i], b[i]) << i;
    EXPECT_NEAR(a[1], 70.0, 2.0); // the smoothed fit through (50, 70)
    EXPECT_EQ(dgc.SetMin(5.0), 0);
    EXPECT_EQ(dgc.GetMin(), 5.0);
    EXPECT_EQ(dgc.SetOptimized(1), 0);
    EXPECT_EQ(dgc.GetOptimized(), 1);
    dgc.SetFileKind(1);
    EXPECT_STREQ(dgc.GetExtension(), ".dgcx");
    char name[4] = "x";
    EXPECT_EQ(dgc.GetReferenceName(name, 4), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(dgc.GetReferenceName(name, 0), 1);
    EXPECT_EQ(dgc.GetReference(), nullptr);
    std::vector<std::string> files;
    EXPECT_EQ(curve.CollectFiles(files), 0);
    EXPECT_TRUE(files.empty());
}

} // namespace

namespace {

TEST_F(DgcV0Test, DebugLevelFourListsTheRecordAndTheSmoothedTable)
{
    std::vector<int> c(201);
    for (int i = 0; i <= 200; ++i)
        c[static_cast<size_t>(i)] = i;
    const std::string rec = Record(c);
    CCurve::SetDebugLevel(4);
    ClearMessages();
    DGC_TDGCV0 curve(rec.data(), rec.size(), lib_);
    EXPECT_TRUE(SawLine("201 values that were read from old DGC file:"));
    EXPECT_TRUE(SawLine("#0: 0"));
    EXPECT_TRUE(SawLine("#200: 200"));
    double table[11];
    ASSERT_EQ(curve.GetCompensationTable(11, table, nullptr), 0);
    CCurve::SetDebugLevel(0);
    EXPECT_TRUE(SawLine("DGC curve after bezier smoothing and rescale to intens_resol"));
    EXPECT_TRUE(SawLine("x 10 y 10.000000 "));
    EXPECT_TRUE(SawLine("DGC curve after bezier smoothing and rescale to default range (100.000000)"));
    // Below level 4 nothing of it is told.
    ClearMessages();
    DGC_TDGCV0 quiet(rec.data(), rec.size(), lib_);
    EXPECT_FALSE(Saw("201 values"));
}

} // namespace

namespace {

TEST_F(DgcV0Test, AnnotationIntoACallersBuffer)
{
    DGC_TDGC dgc(lib_);
    char buffer[64] = "x";
    EXPECT_EQ(dgc.GetAnnotation(buffer, sizeof buffer), 0); // none: an empty text
    EXPECT_STREQ(buffer, "");
    ASSERT_EQ(dgc.SetAnnotation("h\xc3\xa9llo"), 0);
    ASSERT_EQ(dgc.GetAnnotation(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "h\xc3\xa9llo");
    EXPECT_EQ(dgc.GetAnnotation(nullptr, 10), 1);
    EXPECT_EQ(dgc.GetAnnotation(buffer, 0), 1);
    // Too small: the size to try again with, five code units of two bytes each, times 4, plus 1.
    ClearMessages();
    EXPECT_EQ(dgc.GetAnnotation(buffer, 6), 41);
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(SawLine("Could not retrieve the annotation text: conversion from Unicode failed"));
    EXPECT_EQ(dgc.GetAnnotation(buffer, 7), 0); // six bytes and the terminator
}

} // namespace

namespace {

TEST_F(DgcV0Test, ALaterVersionIsKeptAsReadWithItsErrorMark)
{
    std::vector<int> c(201);
    for (int i = 0; i <= 200; ++i)
        c[static_cast<size_t>(i)] = i;
    std::string rec = Record(c);
    rec[511] = 2;
    rec[256] = 3; // a count the V8 upgrade would have taken a trailer from
    ClearMessages();
    DGC_TDGCV0 curve(rec.data(), rec.size(), lib_);
    EXPECT_EQ(curve.status, 0);
    EXPECT_EQ(curve.ErrorMark(), -2);
    EXPECT_EQ(curve.VersionByte(), 2);
    EXPECT_EQ(curve.UsedMeasuredBytes(), 3);
    EXPECT_NEAR(curve.GetCompensationValue(50.0, nullptr), 50.0, 0.5);
    // A sound record carries no mark.
    rec[511] = 1;
    DGC_TDGCV0 sound(rec.data(), rec.size(), lib_);
    EXPECT_EQ(sound.ErrorMark(), 0);
}

} // namespace
