// Dot-gain compensation curves: measured values, parameters, lookups and both file forms,
// through the curve library's C interface.
#include "ccurve_api_dgc.h"
#include "ccurve_combiner.h"
#include "ccurve_dgc.h"
#include "ccurve_dgcv0.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace CCurve;

namespace {

using qxtest::ReadAll;

// Base of the tests that go through the C interface. Resources made here belong to the test, which
// gives them back with CCurve_FreeResource.
class DgcTest : public qxtest::CurveLibTest {
protected:
    // A curve with a typical press gain: 50 % prints as 65 %.
    CCurve_TResource *Pressed(const char *name)
    {
        // The final 0 of the call below marks the measured values as tones in percent; a 1 there
        // marks densities. EXPECT is used because ASSERT cannot stand in a function that returns a
        // value.
        CCurve_TResource *res = CCurve_NewDgc(lib_, name);
        const double nominal[] = {25, 50, 75};
        const double measured[] = {35, 65, 85};
        EXPECT_EQ(CCurve_AddDgcMeasuredValues(lib_, res, 3, nominal, measured, 0), 0);
        return res;
    }
};

TEST_F(DgcTest, NewCurveIsIdentityAndUnmodified)
{
    CCurve_TResource *res = CCurve_NewDgc(lib_, "fresh");
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(CCurve_GetCurveType(lib_, res), kKindDGC);
    EXPECT_EQ(CCurve_IsModified(lib_, res), 0);
    // Starts outside the valid range, so a call that reports success without writing the value
    // would be noticed.
    double v = -1;
    ASSERT_EQ(CCurve_GetCompensationValue(lib_, res, 40.0, &v, "", "", "", 0, 0, 2), 0);
    EXPECT_NEAR(v, 40.0, 1e-6);
    EXPECT_EQ(CCurve_GetDgcMeasuredCount(lib_, res), 0);
    CCurve_FreeResource(lib_, res);
}

TEST_F(DgcTest, CompensationInvertsTheMeasuredGain)
{
    CCurve_TResource *res = Pressed("press");
    // With 101 entries the index is the tone in percent, which makes entry 100 the solid.
    double table[101];
    ASSERT_EQ(CCurve_GetCompensationTable(lib_, res, 101, table, "", "", "", 0, 0, 2), 0);
    EXPECT_NEAR(table[0], 0.0, 1e-9);
    EXPECT_NEAR(table[100], 100.0, 1e-9);
    for (int i = 1; i <= 100; ++i)
        EXPECT_GE(table[i], table[i - 1]) << i;
    // The measured curve follows its points within the smoothing (3 %), and compensation is
    // its inverse within the same.
    double gain = 0;
    ASSERT_EQ(CCurve_GetDotGainValue(lib_, res, 50.0, &gain), 0);
    EXPECT_NEAR(gain, 65.0, 3.0);
    double comp = 0;
    ASSERT_EQ(CCurve_GetCompensationValue(lib_, res, 65.0, &comp, "", "", "", 0, 0, 2), 0);
    EXPECT_NEAR(comp, 50.0, 3.0);
    double back = 0;
    // Feeding the fitted gain back, not the measured 65, takes the smoothing error out of the
    // comparison. That is why 0.5 is enough here where the checks above need 3.
    CCurve_GetCompensationValue(lib_, res, gain, &back, "", "", "", 0, 0, 2);
    EXPECT_NEAR(back, 50.0, 0.5);
    // The segments are those of the compensation, in percent; a range of 1 scales them to
    // the unit square.
    CCurve_TSegment *segs = CCurve_GetCurveSegments(lib_, res, 0.0, nullptr);
    CCurve_TSegment *unit = CCurve_GetCurveSegments(lib_, res, 1.0, nullptr);
    ASSERT_NE(segs, nullptr);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(segs->xb, 0.0);
    int n = 0;
    const CCurve_TSegment *u = unit;
    // Both lists are walked in step, so they must have equally many segments in the same order.
    for (CCurve_TSegment *s = segs; s; s = s->next, u = u->next, ++n) {
        ASSERT_NE(u, nullptr);
        // The middle of the segment lies away from the knots, where a wrong neighbouring segment
        // could give the same value.
        const double x = 0.5 * (s->xb + s->xe);
        // The coefficients belong to x itself and not to the distance from xb. The cubic a*x^3 +
        // b*x^2 + c*x + d is evaluated in nested form.
        const double y = ((s->a * x + s->b) * x + s->c) * x + s->d;
        double c = 0;
        CCurve_GetCompensationValue(lib_, res, x, &c, "", "", "", 0, 0, 2);
        EXPECT_NEAR(y, c, 1e-9);
        // Scaling acts on both axes: on the unit square x / 100 must give y / 100, so the
        // coefficients differ from those of the percent segments although the curve is the same.
        const double xu = x / 100.0;
        EXPECT_NEAR(((u->a * xu + u->b) * xu + u->c) * xu + u->d, y / 100.0, 1e-9);
        if (!s->next) {
            EXPECT_EQ(s->xe, 100.0);
        }
    }
    EXPECT_GE(n, 4);
    // A fractional range scales as given (not cut to a whole number).
    CCurve_TSegment *part = CCurve_GetCurveSegments(lib_, res, 2.5, nullptr);
    ASSERT_NE(part, nullptr);
    const CCurve_TSegment *last = part;
    while (last->next)
        last = last->next;
    EXPECT_NEAR(last->xe, 2.5, 1e-12);
    // The middle of the range 2.5. One unit of it is 100 / 2.5 = 40 %, so 1.25 stands for 50 %,
    // and the compensation found there is divided by 40 for the comparison.
    const double xp = 1.25;
    double cp = 0;
    CCurve_GetCompensationValue(lib_, res, xp * 40.0, &cp, "", "", "", 0, 0, 2);
    // The bounds are inclusive at both ends, so a point on a knot would match two segments; the
    // first match ends the search.
    for (const CCurve_TSegment *s = part; s; s = s->next)
        if (xp >= s->xb && xp <= s->xe) {
            EXPECT_NEAR(((s->a * xp + s->b) * xp + s->c) * xp + s->d, cp / 40.0, 1e-9);
            break;
        }
    // Segment lists are handed out to the caller and freed through the library, apart from the
    // resource they came from.
    CCurve_FreeCurveSegments(lib_, res, part);
    CCurve_FreeCurveSegments(lib_, res, segs);
    CCurve_FreeCurveSegments(lib_, res, unit);
    CCurve_FreeResource(lib_, res);
}

// The range of the segments is a real number: 0.5 scales them to the square of side 0.5, 255.5
// to that of 255.5; within 0.001 of 100 they are the percent segments unchanged.
TEST_F(DgcTest, SegmentRangeIsARealNumber)
{
    CCurve_TResource *res = Pressed("r");
    ASSERT_NE(res, nullptr);
    CCurve_TSegment *pct = CCurve_GetCurveSegments(lib_, res, 100.0, nullptr);
    ASSERT_NE(pct, nullptr);
    for (const double range : {0.5, 255.5, 100.0005}) {
        CCurve_TSegment *r = CCurve_GetCurveSegments(lib_, res, range, nullptr);
        ASSERT_NE(r, nullptr) << range;
        // Mirrors the rule for the scale: 0.5 gives 0.005 and 255.5 gives 2.555, but 100.0005 is
        // only 0.0005 away from 100 and gives exactly 1.
        const double s = std::fabs(range - 100.0) > 0.001 ? range / 100.0 : 1.0;
        const CCurve_TSegment *q = r;
        for (const CCurve_TSegment *p = pct; p; p = p->next, q = q->next) {
            ASSERT_NE(q, nullptr) << range;
            EXPECT_DOUBLE_EQ(q->xb, p->xb * s) << range;
            EXPECT_DOUBLE_EQ(q->xe, p->xe * s) << range;
            const double x = 0.5 * (p->xb + p->xe);
            const double y = ((p->a * x + p->b) * x + p->c) * x + p->d;
            const double xs = x * s;
            // With x and y both scaled by s, the scaled cubic at x * s has to give y * s.
            EXPECT_NEAR(((q->a * xs + q->b) * xs + q->c) * xs + q->d, y * s, 1e-9) << range;
        }
        // Nothing may be left over: the scaled list has the same number of segments as the percent
        // list.
        EXPECT_EQ(q, nullptr) << range;
        CCurve_FreeCurveSegments(lib_, res, r);
    }
    CCurve_FreeCurveSegments(lib_, res, pct);
    CCurve_FreeResource(lib_, res);
}

// Adding a pair answers its index in the list, which is ordered by nominal and then by measured
// value. After the five additions the list is 20/30, 50/55, 50/60, 100/0; the repeated 50/60
// answers the index of the existing pair and the count stays at 4.
TEST_F(DgcTest, MeasuredValuesStaySortedAndUnique)
{
    CCurve_TResource *res = CCurve_NewDgc(lib_, "m");
    EXPECT_EQ(CCurve_AddDgcMeasuredValue(lib_, res, 50, 60, 0), 0);
    EXPECT_EQ(CCurve_AddDgcMeasuredValue(lib_, res, 20, 30, 0), 0);
    EXPECT_EQ(CCurve_AddDgcMeasuredValue(lib_, res, 50, 55, 0), 1);  // equal nominal: by measured
    EXPECT_EQ(CCurve_AddDgcMeasuredValue(lib_, res, 50, 60, 0), 2);  // already there
    EXPECT_EQ(CCurve_AddDgcMeasuredValue(lib_, res, 150, -3, 0), 3); // limited to 100 / 0
    EXPECT_EQ(CCurve_GetDgcMeasuredCount(lib_, res), 4);
    double v = 0;
    // The argument before the index selects the column, 0 for nominal and 1 for measured. The last
    // one chooses between tone and density.
    ASSERT_EQ(CCurve_GetDgcMeasuredValue(lib_, res, &v, 1, 3, 0), 0);
    EXPECT_EQ(v, 0.0);
    // With four pairs the last valid index is 3, so 4 is refused.
    EXPECT_EQ(CCurve_GetDgcMeasuredValue(lib_, res, &v, 0, 4, 0), -1);
    // A pair is found by both of its values. The second attempt no longer finds it and answers -1.
    EXPECT_EQ(CCurve_DeleteDgcMeasuredPair(lib_, res, 20, 30, 0), 0);
    EXPECT_EQ(CCurve_DeleteDgcMeasuredPair(lib_, res, 20, 30, 0), -1);
    EXPECT_EQ(CCurve_DeleteDgcMeasuredValueAt(lib_, res, 7), -1);
    EXPECT_EQ(CCurve_ChangeDgcMeasuredValueAt(lib_, res, 0, 0, 10, 0), 0); // 50/55 -> 10/55
    ASSERT_EQ(CCurve_GetDgcMeasuredValue(lib_, res, &v, 0, 0, 0), 0);
    EXPECT_EQ(v, 10.0);
    // Swapping the columns of 10/55, 50/60, 100/0 gives 55/10, 60/50, 0/100. The list is then
    // sorted again by its new nominal values, which moves 0/100 to the front.
    EXPECT_EQ(CCurve_SwapDgcMeasuredValues(lib_, res), 0);
    // The call takes no buffer length, so both arrays must have room for the current number of
    // pairs, here 3.
    std::vector<double> nom(3), mea(3);
    ASSERT_EQ(CCurve_GetDgcMeasuredValues(lib_, res, nom.data(), mea.data(), 0), 0);
    EXPECT_EQ(nom, (std::vector<double>{0, 55, 60}));
    EXPECT_EQ(mea, (std::vector<double>{100, 10, 50}));
    EXPECT_EQ(CCurve_IsModified(lib_, res), 1);
    CCurve_FreeResource(lib_, res);
}

TEST_F(DgcTest, DensitiesConvertWithTheMaximumDensity)
{
    CCurve_TResource *res = CCurve_NewDgc(lib_, "d");
    // The maximum density is the density of the solid. At 1.0 the solid reflects 10^-1 = 0.1 of
    // what paper does, so its absorption of 0.9 counts as 100 %.
    ASSERT_EQ(CCurve_SetDgcMaxDensity(lib_, res, 1.0), 0);
    ASSERT_EQ(CCurve_AddDgcMeasuredValue(lib_, res, 50, 0.30103, 1), 0);
    double tone = 0, density = 0;
    ASSERT_EQ(CCurve_GetDgcMeasuredValue(lib_, res, &tone, 1, 0, 0), 0);
    // Density 0.30103 leaves half of the light, so the tone is 0.5 / 0.9, about 55.6 %.
    EXPECT_NEAR(tone, (1 - std::pow(10, -0.30103)) / 0.9 * 100, 1e-9);
    // Asked for as a density, the same value is converted back with the same maximum and must
    // return what was put in.
    ASSERT_EQ(CCurve_GetDgcMeasuredValue(lib_, res, &density, 1, 0, 1), 0);
    EXPECT_NEAR(density, 0.30103, 1e-9);
    CCurve_FreeResource(lib_, res);
}

TEST_F(DgcTest, ParametersAreLimitedAndTypeChecked)
{
    CCurve_TResource *res = CCurve_NewDgc(lib_, "p");
    double d = 0;
    int32_t i = 0;
    // Values out of range are not refused: the setters answer 0 and store the nearest limit, so -5
    // becomes 0 and 150 becomes 100.
    EXPECT_EQ(CCurve_SetDgcMinValue(lib_, res, -5), 0);
    CCurve_GetDgcMinValue(lib_, res, &d);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(CCurve_SetDgcMaxValue(lib_, res, 150), 0);
    CCurve_GetDgcMaxValue(lib_, res, &d);
    EXPECT_EQ(d, 100.0);
    // The keep settings do not come back as they were given: 5 reads as 64 here and 1 reads as 32
    // below. Callers should test them for nonzero and not compare them with what they set.
    EXPECT_EQ(CCurve_SetDgcKeep0(lib_, res, 5), 0);
    CCurve_GetDgcKeep0(lib_, res, &i);
    EXPECT_EQ(i, 64);
    EXPECT_EQ(CCurve_SetDgcKeep100(lib_, res, 1), 0);
    CCurve_GetDgcKeep100(lib_, res, &i);
    EXPECT_EQ(i, 32);
    // A minimum value keeps the smallest dots printable.
    CCurve_SetDgcMinValue(lib_, res, 3);
    double v = 0;
    CCurve_GetCompensationValue(lib_, res, 1.0, &v, "", "", "", 0, 0, 2);
    EXPECT_GE(v, 3.0 - 1e-9);
    // The upper bound matters as well: the tone is lifted to the minimum and not noticeably above
    // it.
    EXPECT_NEAR(v, 3.0, 0.1);

    // Queries on a curve of another kind report the wrong type and leave the output alone.
    CCurve_TResource *cv = CCurve_OpenResourceEx(lib_, "<B30>", 0);
    ASSERT_NE(cv, nullptr);
    // A recognisable value that the failing query must leave in place.
    d = 42;
    ClearMessages();
    EXPECT_EQ(CCurve_GetDgcSmoothing(lib_, cv, &d), -1);
    EXPECT_EQ(d, 42);
    EXPECT_TRUE(Saw("Could not retrieve the smoothing factor: wrong curve type"));
    ClearMessages();
    // Unlike the query for the smoothing factor, this one fails on a wrong curve type without
    // sending a message.
    EXPECT_EQ(CCurve_GetDgcLeftDerivative(lib_, cv, &d), -1);
    EXPECT_TRUE(Messages().empty());
    // A null resource gets a message of its own, different from the one for a wrong type. The
    // blank at its end belongs to the expected text.
    EXPECT_EQ(CCurve_GetDgcSmoothing(lib_, nullptr, &d), -1);
    EXPECT_TRUE(Saw("Could not retrieve the smoothing factor: resourceHandle was not properly initialized "));
    CCurve_FreeResource(lib_, cv);
    CCurve_FreeResource(lib_, res);
}

TEST_F(DgcTest, AnnotationMustBeUtf8)
{
    CCurve_TResource *res = CCurve_NewDgc(lib_, "a");
    // The text has a two-byte and a four-byte sequence. The literal is split because a hex escape
    // takes in every hex digit that follows, so the f and d of the next word would become part of
    // \xBC.
    EXPECT_EQ(CCurve_SetDgcAnnotation(lib_, res,
                                      "Pr\xC3\xBC"
                                      "fdruck \xF0\x9F\x96\xA8"),
              0);
    char buf[64];
    ASSERT_EQ(CCurve_GetDgcAnnotation(lib_, res, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Pr\xC3\xBC"
                      "fdruck \xF0\x9F\x96\xA8");
    // C0 AF is an overlong encoding of a slash, which UTF-8 forbids even though the bit pattern
    // looks like a two-byte sequence.
    EXPECT_EQ(CCurve_SetDgcAnnotation(lib_, res, "bad \xC0\xAF"), -1);
    EXPECT_TRUE(Saw("Could not set the annotation text: not UTF8 encoded"));
    // The buffer is too small for the text, which is answered with -1 and not with a shortened
    // copy reported as success.
    EXPECT_EQ(CCurve_GetDgcAnnotation(lib_, res, buf, 4), -1);
    CCurve_FreeResource(lib_, res);
}

// Both file forms keep the measured values, parameters and annotation.
class DgcFormTest : public DgcTest, public ::testing::WithParamInterface<DGC_TDGC::FileForm> {};

TEST_P(DgcFormTest, SaveAndReopen)
{
    CCurve_TResource *res = Pressed("curve");
    // The C interface calls used here do not set the form, so it is set on the curve object.
    // Saving then chooses the extension from it: .dgc for binary, .dgcx for XML.
    static_cast<DGC_TDGC *>(res->GetCurve())->SetForm(GetParam());
    CCurve_SetDgcMinValue(lib_, res, 2.5);
    CCurve_SetDgcKeep100(lib_, res, 1);
    // The characters < & > have to be escaped in XML, so an unescaped write would break the file
    // or change the note.
    CCurve_SetDgcAnnotation(lib_, res, "note <&>");
    double before[21];
    // 21 entries cover the range in steps of 5 %. They are taken before saving to compare the
    // reopened curve by what it answers.
    CCurve_GetCompensationTable(lib_, res, 21, before, "", "", "", 0, 0, 2);
    ASSERT_EQ(CCurve_SaveDgc(lib_, res, "saved"), 0);
    const char *ext = GetParam() == DGC_TDGC::kBinaryForm ? ".dgc" : ".dgcx";
    const std::string file = std::string("saved") + ext;
    ASSERT_TRUE(fs::exists(root_ + "/" + file));
    // The setters above changed the curve, so this shows that a successful save clears the
    // modified mark.
    EXPECT_EQ(CCurve_IsModified(lib_, res), 0);
    CCurve_FreeResource(lib_, res);

    CCurve_TResource *back = CCurve_OpenResourceEx(lib_, file.c_str(), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(CCurve_GetCurveType(lib_, back), kKindDGC);
    EXPECT_EQ(CCurve_GetDgcMeasuredCount(lib_, back), 3);
    double v = 0;
    CCurve_GetDgcMinValue(lib_, back, &v);
    EXPECT_NEAR(v, 2.5, 1e-5);
    int32_t k = 0;
    CCurve_GetDgcKeep100(lib_, back, &k);
    EXPECT_EQ(k, 32);
    char buf[64];
    ASSERT_EQ(CCurve_GetDgcAnnotation(lib_, back, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "note <&>");
    double after[21];
    CCurve_GetCompensationTable(lib_, back, 21, after, "", "", "", 0, 0, 2);
    for (int i = 0; i < 21; ++i)
        EXPECT_NEAR(after[i], before[i], 1e-3) << i;
    CCurve_FreeResource(lib_, back);
}

INSTANTIATE_TEST_SUITE_P(Forms, DgcFormTest, ::testing::Values(DGC_TDGC::kBinaryForm, DGC_TDGC::kXmlForm));

// Fixes byte positions of the binary form, because files already written depend on them. A change
// here means a different file format and not just a test to adjust.
TEST_F(DgcTest, BinaryLayout)
{
    CCurve_TResource *res = Pressed("b");
    auto *d = static_cast<DGC_TDGC *>(res->GetCurve());
    d->SetForm(DGC_TDGC::kBinaryForm);
    char *bytes = nullptr;
    const int32_t n = d->GetBytestream(&bytes);
    ASSERT_GT(n, 652);
    // Read as unsigned bytes, since values such as 0xCC would be negative in a signed char and
    // fail the comparisons.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    EXPECT_EQ(p[0], 0xCC);
    EXPECT_EQ(p[3], 0xC0);
    EXPECT_EQ(p[511], 0x02);
    // Numbers are stored with the highest byte first, whatever the byte order of the machine.
    auto be = [&](int at) { return (p[at] << 24) | (p[at + 1] << 16) | (p[at + 2] << 8) | p[at + 3]; };
    EXPECT_EQ(be(512), 652);
    EXPECT_EQ(be(516), 3);
    EXPECT_EQ(be(520), 10000);
    // The number at 568 is the offset of the parameter block, which is 28 bytes long and ends the
    // file.
    EXPECT_EQ(n, be(568) + 28);
    std::free(bytes);
    CCurve_FreeResource(lib_, res);
}

TEST_F(DgcTest, DamagedAndNewerFilesAreRefused)
{
    CCurve_TResource *res = Pressed("b");
    auto *d = static_cast<DGC_TDGC *>(res->GetCurve());
    d->SetForm(DGC_TDGC::kBinaryForm);
    char *bytes = nullptr;
    const int32_t n = d->GetBytestream(&bytes);
    const std::string good(bytes, static_cast<size_t>(n));
    std::free(bytes);
    CCurve_FreeResource(lib_, res);

    struct Case {
        const char *what;
        std::string image;
        int32_t status;
    };
    // Each image gets one kind of damage, so a wrong status points to a single check in the
    // reader. The cut at 600 bytes ends before the offset 652 that the header names.
    std::string newer = good, minor = good, offsets = good, count = good, truncated = good.substr(0, 600);
    // Byte 511 carries the version, written as 0x02. 0x14 counts as a newer major version and 0x05
    // as a newer minor one, each with its own status.
    newer[511] = 0x14;
    minor[511] = 0x05;
    offsets[568] = 0x7F; // parameter block far beyond the end
    count[540] = 0x40;   // 2^30 segments
    // Ten bytes less cut into the 28-byte parameter block at the end, so its start is still inside
    // the image but its end is not.
    std::string tail = good.substr(0, good.size() - 10);
    const std::vector<Case> cases = {
        {"newer major", newer, DGC_TDGC::kVersionTooNew}, {"newer minor", minor, DGC_TDGC::kMinorNewer},
        {"offset", offsets, DGC_TDGC::kUnknownFormat},    {"count", count, DGC_TDGC::kUnknownFormat},
        {"short", truncated, DGC_TDGC::kUnknownFormat},   {"cut", tail, DGC_TDGC::kUnknownFormat},
    };
    for (const Case &c : cases) {
        DGC_TDGC curve(c.image.data(), c.image.size(), lib_);
        EXPECT_EQ(curve.status, c.status) << c.what;
    }
    // Random damage anywhere never reads outside the image (checked by the sanitizers).
    srand(7);
    for (int k = 0; k < 300; ++k) {
        std::string img = good;
        // The first four bytes stay intact, so the damaged image still begins like a binary curve
        // and reaches the reader of that form.
        for (int j = 0; j < 4; ++j)
            img[4 + static_cast<size_t>(rand()) % (img.size() - 4)] = static_cast<char>(rand());
        // The new length is between 1 and the full size, so some images are cut as well as
        // altered. Those below four bytes have lost the intact start and are skipped.
        img.resize(static_cast<size_t>(rand()) % img.size() + 1);
        if (img.size() < 4)
            continue;
        // No status is expected, since some damage may go unnoticed. What counts is that
        // construction and a table lookup finish within bounds, even on a curve that was refused.
        DGC_TDGC curve(img.data(), img.size(), lib_);
        double t[11];
        curve.GetCompensationTable(11, t, nullptr);
    }
}

TEST_F(DgcTest, XmlFilesAreValidatedAndNeverFetchExternalEntities)
{
    CCurve_TResource *res = Pressed("x");
    char *bytes = nullptr;
    // No form is set here, so the check for the XML declaration below also shows that a new curve
    // is written as XML by default.
    const int32_t n = res->GetCurve()->GetBytestream(&bytes);
    const std::string good(bytes, static_cast<size_t>(n));
    std::free(bytes);
    CCurve_FreeResource(lib_, res);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for the prefix.
    EXPECT_EQ(good.rfind("<?xml", 0), 0u);

    std::string noKeep0 = good;
    // Checked before erasing, because erase throws when it is given npos as its position.
    ASSERT_NE(noKeep0.find(" keep0=\"true\""), std::string::npos);
    noKeep0.erase(noKeep0.find(" keep0=\"true\""), std::strlen(" keep0=\"true\""));
    std::string version2 = good;
    // The closing quote is part of the search text, so version="1.0" in the XML declaration does
    // not match. The 11 is the length of version="1".
    version2.replace(version2.find("version=\"1\""), 11, "version=\"2\"");
    const std::string secret = dir_.path() + "/secret.txt";
    // The file really exists and can be read, so a parser that followed the reference would have
    // this text to show. The temporary stream is closed at the end of the statement, before the
    // parser runs.
    std::ofstream(secret) << "TOPSECRET";
    // Here the external file is named as the DTD, while the next document declares x as an
    // external entity in its own internal subset. Both routes to the file have to be refused.
    std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE dgcx_xml SYSTEM \"file://" + secret + "\"><dgcx_xml>&x;</dgcx_xml>";
    std::string entity = "<?xml version=\"1.0\"?><!DOCTYPE dgcx_xml [<!ENTITY x SYSTEM \"file://" + secret +
                         "\">]><dgcx_xml>&x;</dgcx_xml>";
    struct Case {
        const char *what;
        std::string image;
        int32_t status;
    } cases[] = {
        {"missing keep0", noKeep0, DGC_TDGC::kXmlRefused},
        {"version 2", version2, DGC_TDGC::kVersionTooNew},
        {"external DTD", external, DGC_TDGC::kXmlRefused},
        {"external entity", entity, DGC_TDGC::kXmlRefused},
        {"truncated", good.substr(0, good.size() / 2), DGC_TDGC::kXmlRefused},
    };
    for (const Case &c : cases) {
        ClearMessages();
        DGC_TDGC curve(c.image.data(), c.image.size(), lib_);
        EXPECT_EQ(curve.status, c.status) << c.what;
        // The status alone would not show whether the file had been read, so the messages are
        // searched for its content too.
        EXPECT_FALSE(Saw("TOPSECRET")) << c.what;
    }
}

TEST_F(DgcTest, ReferenceCurve)
{
    // The reference describes the press to match: compensation aims at its gain.
    CCurve_TResource *ref = Pressed("target");
    ASSERT_EQ(CCurve_SaveDgcAsReference(lib_, ref, "target"), 0);
    // The resource is freed before the reference is used, so the reference can only come from the
    // saved file.
    CCurve_FreeResource(lib_, ref);

    CCurve_TResource *res = Pressed("own");
    ASSERT_EQ(CCurve_SetDgcReference(lib_, res, "target.dgcx"), 0);
    int32_t use = 0;
    CCurve_GetDgcUseReference(lib_, res, &use);
    EXPECT_EQ(use, 1);
    double v = 0;
    CCurve_GetCompensationValue(lib_, res, 50, &v, "", "", "", 0, 0, 2);
    EXPECT_NEAR(v, 50.0, 0.25); // same press: no compensation, up to the composition's accuracy
    char buf[8];
    // A buffer that is too small is answered with the size needed: 11 characters of target.dgcx
    // and the terminating null make 12.
    EXPECT_EQ(CCurve_GetDgcReference(lib_, res, buf, 4), 12);
    ASSERT_EQ(CCurve_SaveDgc(lib_, res, "own"), 0);
    CCurve_FreeResource(lib_, res);

    CCurve_TResource *back = CCurve_OpenResourceEx(lib_, "own.dgcx", 0);
    ASSERT_NE(back, nullptr);
    std::vector<std::string> files;
    back->ListFiles(files);
    // The curve's own file comes first and its reference second, both relative to the resource
    // root.
    EXPECT_EQ(files, (std::vector<std::string>{"own.dgcx", "refdgc/target.dgcx"}));
    CCurve_FreeResource(lib_, back);

    CCurve_TResource *lost = CCurve_NewDgc(lib_, "lost");
    ClearMessages();
    EXPECT_EQ(CCurve_SetDgcReference(lib_, lost, "nothere.dgcx"), -51);
    EXPECT_TRUE(Saw("The reference with name \"nothere.dgcx\" could not be loaded"));
    EXPECT_EQ(CCurve_GetLastError(lib_), -51);
    // In this call an empty name means no reference and succeeds, even right after a failed load.
    EXPECT_EQ(CCurve_SetDgcReference(lib_, lost, ""), 0);
    CCurve_FreeResource(lib_, lost);
}

TEST_F(DgcTest, FixedTableAndAsciiSave)
{
    CCurve_TResource *res = CCurve_NewDgc(lib_, "t");
    const double fixed[] = {0, 80, 100};
    ASSERT_EQ(CCurve_SetDgcCompensationTable(lib_, res, 3, fixed), 0);
    // The fixed table is handed out as it is, and resampled (at i*3/n) for other sizes;
    // single values still come from the curve.
    double same[3], more[6];
    ASSERT_EQ(CCurve_GetCompensationTable(lib_, res, 3, same, "", "", "", 0, 0, 2), 0);
    EXPECT_EQ(std::vector<double>(same, same + 3), std::vector<double>(fixed, fixed + 3));
    ASSERT_EQ(CCurve_GetCompensationTable(lib_, res, 6, more, "", "", "", 0, 0, 2), 0);
    // Six entries read the table at i * 3 / 6 = 0, 0.5, 1, 1.5, 2, 2.5. Between entries the value
    // is interpolated, 40 between 0 and 80 and 90 between 80 and 100; position 2.5 lies past the
    // last entry and keeps its 100.
    EXPECT_EQ(std::vector<double>(more, more + 6), (std::vector<double>{0, 40, 80, 90, 100, 100}));
    // Asking for the original size again shows that resampling did not overwrite the stored table.
    ASSERT_EQ(CCurve_GetCompensationTable(lib_, res, 3, same, "", "", "", 0, 0, 2), 0);
    EXPECT_EQ(same[1], 80.0);
    double v = 0;
    CCurve_GetCompensationValue(lib_, res, 25, &v, "", "", "", 0, 0, 2);
    // No measured values were added, so the curve itself is still the identity and the 80 of the
    // table has no influence on single values.
    EXPECT_NEAR(v, 25.0, 1e-4);
    const std::string path = dir_.path() + "/curve.txt";
    ASSERT_EQ(CCurve_SaveDgcAscii(lib_, res, path.c_str(), ','), 0);
    const std::string text = ReadAll(path);
    // The last argument of the save is the decimal sign, so 2.10 appears as 2,10, with tabs
    // between the columns.
    EXPECT_NE(text.find("\n\nMaximum_density\t2,10\n"), std::string::npos);
    EXPECT_NE(text.find("Compensation_table_in_%\n0,00\t0,00\n50,00\t80,00\n100,00\t100,00"), std::string::npos);
    CCurve_TResource *cv = CCurve_OpenResourceEx(lib_, "<B30>", 0);
    ClearMessages();
    EXPECT_EQ(CCurve_SaveDgcAscii(lib_, cv, path.c_str(), '.'), -1);
    EXPECT_TRUE(Saw("Could not save in ASCII format: only supported for TW DGC curve type"));
    ClearMessages();
    EXPECT_EQ(SaveAsText(cv, path.c_str(), '.'), -1);
    EXPECT_TRUE(Saw("Could not save in ASCII format: only supported for TW DGC curve type"));
    // The library's text save writes the same report through the resource's own library.
    const std::string again = dir_.path() + "/again.txt";
    ASSERT_EQ(SaveAsText(res, again.c_str(), ','), 0);
    // The second report goes to a path of its own, so equal text proves that it was really written
    // and not left from the first save.
    EXPECT_EQ(ReadAll(again), text);
    CCurve_FreeResource(lib_, cv);
    CCurve_FreeResource(lib_, res);
}

} // namespace

namespace {

TEST_F(DgcTest, CombinerChainsItsLinks)
{
    CCurve_TResource *a = Pressed("a");
    // The combiner below opens its link by file name, so the curve has to be saved first.
    ASSERT_EQ(CCurve_SaveDgc(lib_, a, "a"), 0);
    double ca = 0, ga = 0;
    CCurve_GetCompensationValue(lib_, a, 40, &ca, "", "", "", 0, 0, 2);

    // One link with mode 0 answers that curve's compensation.
    const char *names[] = {"a.dgcx"};
    CCurve_TResource *one = CCurve_NewCombiner(lib_, names, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(CCurve_GetCurveType(lib_, one), kKindCombiner);
    EXPECT_EQ(CCurve_IsContextSensitive(lib_, one), 1);
    double v = 0;
    CCurve_GetCompensationValue(lib_, one, 40, &v, "", "", "", 0, 0, 2);
    EXPECT_NEAR(v, ca, 1e-6);

    // Compensation of a, then the dot gain of a: back where we started (the two directions
    // are fitted separately, so within a tenth of a percent); no inverse exists.
    CCurve_TResource *links[] = {a, a};
    // One mode for each link in order: 0 applies the compensation of the curve, 1 its dot gain.
    const int32_t modes[] = {0, 1};
    CCurve_TResource *two = CCurve_NewCombinerFromResources(lib_, links, 2, modes);
    ASSERT_NE(two, nullptr);
    CCurve_GetCompensationValue(lib_, two, 40, &v, "", "", "", 0, 0, 2);
    EXPECT_NEAR(v, 40, 0.1);
    // A chain cannot be run backwards, and -1 says so; it lies outside the tone range and cannot
    // be taken for a tone.
    EXPECT_EQ(two->GetCurve()->GetTone(40, nullptr), -1.0);
    double table[5];
    ASSERT_EQ(CCurve_GetCompensationTable(lib_, two, 5, table, "", "", "", 0, 0, 2), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(table[i], 25.0 * i, 0.1);
    (void)ga;

    // A copy answers the same; a file that does not load is not linked.
    CCurve_TResource copy(*two);
    CCurve_GetCompensationValue(lib_, &copy, 70, &v, "", "", "", 0, 0, 2);
    EXPECT_NEAR(v, 70, 1e-6);
    // Adding a link by name to an existing chain fails when the file does not load, and the chain
    // keeps its two links.
    EXPECT_EQ(CCurve_CombinerAddName(lib_, two, "missing.dgcx"), -1);
    EXPECT_EQ(static_cast<CCurve_TCombiner *>(two->GetCurve())->LinkCount(), 2u);
    ClearMessages();
    EXPECT_EQ(CCurve_CombinerAddResource(lib_, a, a, 0), -1);
    EXPECT_TRUE(Saw("Could not add extra resource to the combiner object: wrong curve type"));
    EXPECT_EQ(CCurve_CombinerAddNameWithMode(lib_, one, "a.dgcx", 0), 0);

    // Made from names, a file that does not load is linked all the same: its link answers -1.
    const char *with_missing[] = {"a.dgcx", "missing.dgcx"};
    ClearMessages();
    CCurve_TResource *partial = CCurve_NewCombiner(lib_, with_missing, 2);
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(static_cast<CCurve_TCombiner *>(partial->GetCurve())->LinkCount(), 2u);
    // One link without a curve makes the whole chain answer -1, although the first link could be
    // computed.
    EXPECT_EQ(partial->GetCurve()->GetCompensationValue(40, nullptr), -1.0);
    const int32_t both_modes[] = {0, 0};
    CCurve_TResource *partial2 = CCurve_NewCombinerWithModes(lib_, with_missing, 2, both_modes);
    ASSERT_NE(partial2, nullptr);
    EXPECT_EQ(static_cast<CCurve_TCombiner *>(partial2->GetCurve())->LinkCount(), 2u);
    // Made from resources, one whose file did not load is linked all the same.
    CCurve_TResource lost(lib_, "missing.dgcx", false);
    // Has to hold before going on: the checks below mean something only if this resource really
    // failed to load.
    ASSERT_LT(lost.Status(), 0);
    CCurve_TResource *given[] = {a, &lost};
    CCurve_TResource *partial3 = CCurve_NewCombinerFromResources(lib_, given, 2, both_modes);
    ASSERT_NE(partial3, nullptr);
    EXPECT_EQ(static_cast<CCurve_TCombiner *>(partial3->GetCurve())->LinkCount(), 2u);
    EXPECT_EQ(partial3->GetCurve()->GetCompensationValue(40, nullptr), -1.0);
    // Added one by one, it is refused and nothing is linked.
    auto *chain = static_cast<CCurve_TCombiner *>(partial3->GetCurve());
    // The method on the object answers 1 for a refusal, while the C functions above answer -1, so
    // the two results need different tests.
    EXPECT_EQ(chain->AddResource(&lost, 0), 1);
    EXPECT_EQ(chain->LinkCount(), 2u);
    CCurve_FreeResource(lib_, partial3);
    CCurve_FreeResource(lib_, partial);
    CCurve_FreeResource(lib_, partial2);

    CCurve_FreeResource(lib_, one);
    CCurve_FreeResource(lib_, two);
    // The resource was passed to several combiners and is still freed here by the test, so passing
    // it does not give up ownership. The combiners are released before it.
    CCurve_FreeResource(lib_, a);
}

} // namespace

namespace {

// A Dotra V8 record without measured values: curve bytes in half-percent steps.
std::string DotraV8(int gain)
{
    std::string r(512, '\0');
    // With a gain of 20 the entry for 50 % is 100 - 20 * 100 * 100 / 10000 = 80, that is 40 %. The
    // product is 0 at i = 0 and i = 200, so both ends stay fixed. A large gain could push early
    // entries below 0, where the cast would turn them into high byte values; hence the limit.
    for (int i = 0; i <= 200; ++i) {
        // compensation: print less than asked, by up to `gain` half-percent steps in the middle
        const int v = i - gain * i * (200 - i) / 10000;
        r[4 + static_cast<size_t>(i)] = static_cast<char>(std::max(0, v));
    }
    return r;
}

TEST_F(DgcTest, OldDotraCurves)
{
    const std::string v8 = DotraV8(20);
    DGC_TDGCV0 old(v8.data(), v8.size(), lib_);
    ASSERT_EQ(old.status, 0);
    EXPECT_EQ(old.MeasuredPairs().size(), 25u);
    // The old curve counts in half percent, so 200 is 100 %.
    EXPECT_EQ(old.Maximum(), 200);
    // The stored half-percent steps are smoothed: within one step of the stored byte.
    EXPECT_NEAR(old.GetCompensationValue(50, nullptr), 40.0, 0.5);
    // The old kind gives no dot gain table by itself. The resource further down answers dot gain
    // through a converted curve.
    EXPECT_EQ(old.GetDotGainTable(3, nullptr, nullptr), -1);

    // V8 with a trailer: max 90 %, min 2 %, no reference, keep 0, zero range.
    std::string trailer = v8;
    trailer[256] = 7;
    trailer[260] = 10, trailer[261] = 12, trailer[262] = 20, trailer[263] = 24;
    // The limits are stored in whole percent but answered in half-percent steps: 90 becomes 180
    // and 2 becomes 4.
    trailer[264] = 90, trailer[265] = 2, trailer[266] = 1 | 2 | 8;
    DGC_TDGCV0 t(trailer.data(), trailer.size(), lib_);
    EXPECT_EQ(t.Maximum(), 180);
    EXPECT_EQ(t.Minimum(), 4);
    EXPECT_FALSE(t.UsesReference());
    EXPECT_TRUE(t.Keep0());
    EXPECT_EQ(t.MeasuredPairs().size(), 2u);

    struct Bad {
        const char *what;
        std::string bytes;
        int32_t status;
    } bad[] = {{"short", v8.substr(0, 300), -53},
               {"version 2 (kept as read, with its error mark)",
                [&] {
                    std::string b = v8;
                    b[511] = 2;
                    return b;
                }(),
                0}};
    for (const Bad &b : bad) {
        DGC_TDGCV0 c(b.bytes.data(), b.bytes.size(), lib_);
        EXPECT_EQ(c.status, b.status) << b.what;
    }
    std::string huge = v8;
    huge[256] = 'x', huge[257] = 'x', huge[258] = 'x', huge[259] = 0x7F; // count far beyond the area
    DGC_TDGCV0 h(huge.data(), huge.size(), lib_);
    // The count in the file must not be believed: the number of pairs stays bounded however large
    // it claims to be.
    EXPECT_LE(h.MeasuredPairs().size(), 100u);

    // The library reads it as kind 1, answers dot gain through a converted curve, and
    // saves it as a current curve.
    std::ofstream(root_ + "/old.dgc", std::ios::binary) << v8;
    CCurve_TResource *res = CCurve_LoadResource(lib_, "old.dgc", 0);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(CCurve_GetCurveType(lib_, res), kKindDGCV0);
    double g = 0;
    // The inverse of the check above: compensation takes 50 to 40, so dot gain takes 40 back to
    // 50.
    EXPECT_NEAR(res->GetDotGainValue(40, nullptr), 50.0, 0.5);
    // Saving converts the curve inside the same resource: the handle stays valid, but its kind and
    // name are new. The name old.dgc is also that of the source file, so the old record is
    // replaced.
    ASSERT_EQ(CCurve_SaveResource(lib_, res, "old"), 0);
    EXPECT_EQ(CCurve_GetCurveType(lib_, res), kKindDGC);
    EXPECT_EQ(res->GetName(), "old.dgc");
    CCurve_FreeResource(lib_, res);
    // Opened afresh to show that the file itself, and not just the resource in memory, has the
    // current kind and still gives 40 at 50.
    res = CCurve_OpenResource(lib_, "old.dgc");
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(CCurve_GetCurveType(lib_, res), kKindDGC);
    ASSERT_EQ(CCurve_GetCompensationValue(lib_, res, 50, &g, "", "", "", 0, 0, 2), 0);
    EXPECT_NEAR(g, 40.0, 0.5);
    CCurve_FreeResource(lib_, res);
}

} // namespace

// Found by fuzzing: a binary curve whose values moved on every save.
TEST_F(DgcTest, BinaryDotGainCurveKeepsItsValuesOverSaves)
{
    // 0.29 * 100 is 28.999999999999996 in doubles: a truncating writer stored 28.
    DGC_TDGC dgc(lib_);
    const double nominal[] = {0.29, 0.57, 10, 50, 90}, measured[] = {0.58, 1.13, 14.35, 62, 94};
    ASSERT_EQ(dgc.AddMeasuredValues(5, nominal, measured, false), 0);
    ASSERT_EQ(dgc.SetMinValue(0.29), 0);
    dgc.SetForm(DGC_TDGC::kBinaryForm);
    std::string images[3];
    std::vector<DGC_TDGC::Pair> pairs[3];
    DGC_TDGC *current = &dgc;
    std::unique_ptr<DGC_TDGC> loaded[3];
    // Each round saves the curve that the previous round loaded, so an error that grows with every
    // save would add up. The loaded curves stay alive in the array because current points into it.
    for (int k = 0; k < 3; ++k) {
        char *bytes = nullptr;
        const int32_t n = current->GetBytestream(&bytes);
        ASSERT_GT(n, 0) << k;
        // Assigned with its length, since a binary image contains zero bytes that would end a C
        // string.
        images[k].assign(bytes, size_t(n));
        std::free(bytes);
        loaded[k] = std::make_unique<DGC_TDGC>(images[k].data(), images[k].size(), lib_);
        ASSERT_TRUE(IsUsableStatus(loaded[k]->status)) << k;
        pairs[k] = loaded[k]->Pairs();
        current = loaded[k].get();
    }
    ASSERT_EQ(pairs[0].size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(pairs[0][i].nominal, nominal[i]) << i;
        EXPECT_DOUBLE_EQ(pairs[0][i].measured, measured[i]) << i;
    }
    EXPECT_DOUBLE_EQ(loaded[0]->MinValue(), 0.29);
    // From the second image on, both writer inputs are curves read from a file, so the bytes must
    // no longer change. The first image comes from the curve built in memory and is compared by
    // its values above.
    EXPECT_EQ(images[1], images[2]);
}
