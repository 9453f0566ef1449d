// Umbrella model: primaries on the umbrella and their two-ink parts for printed ink sets of a
// block-dye model (CMY, with a hidden dull ink, with extra orange and green inks), three-ink
// parts and their conditions, the part tests on hand-made corners, and refused sizes.
#include "mcumbrella.h"

#include "tcolorimetry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using Abs = std::array<double, 3>;

// Lab of inks printed together (block-dye model, D50 white).
struct InkSet {
    // Results for n inks: prim has n entries, over has n * n with inks i, j at i * n + j, and
    // three has n * n * n with i, j, k at (i * n + j) * n + k. The part tests below check corner
    // indices against the same numbering.
    std::vector<Abs> inks;
    std::vector<std::array<double, 3>> prim, over, three;
    // Pointers into prim, over and three. A copied InkSet would still point into the original's
    // vectors.
    std::vector<const double *> pp, op, tp;
    double white[3] = {100, 0, 0}, black[3] = {0, 0, 0};

    // Starts from full transmission in three bands and multiplies by 1 - absorption for each ink
    // listed, so order does not matter and an ink listed twice counts twice: cyan passes 0.08 of
    // the first band, and 0.0064 when doubled.
    std::array<double, 3> lab(const std::vector<int> &used) const
    {
        double t[3] = {1, 1, 1};
        for (int i : used)
            for (int b = 0; b < 3; ++b)
                t[b] *= 1 - inks[size_t(i)][size_t(b)];
        // With no ink the rows add up to 96.43, 100 and 82.51, almost the white point below, so
        // bare paper comes out close to Lab 100, 0, 0.
        const double xyz[3] = {43.61 * t[0] + 38.51 * t[1] + 14.31 * t[2], 22.25 * t[0] + 71.69 * t[1] + 6.06 * t[2],
                               1.39 * t[0] + 9.71 * t[1] + 71.41 * t[2]};
        const double w[3] = {96.41, 100, 82.49};
        TLabSpace s(w);
        std::array<double, 3> l;
        s.XYZToLab(xyz, l.data());
        return l;
    }

    explicit InkSet(std::vector<Abs> a) : inks(std::move(a))
    {
        const size_t n = inks.size();
        prim.resize(n);
        over.resize(n * n);
        three.resize(n * n * n);
        double darkest = 1e9;
        for (size_t i = 0; i < n; ++i) {
            prim[i] = lab({int(i)});
            // The black point becomes the darkest single ink, not the darkest overprint; the first
            // one wins a tie.
            if (prim[i][0] < darkest) {
                darkest = prim[i][0];
                std::copy(prim[i].begin(), prim[i].end(), black);
            }
            for (size_t j = 0; j < n; ++j) {
                over[i * n + j] = lab({int(i), int(j)});
                for (size_t k = 0; k < n; ++k)
                    three[(i * n + j) * n + k] = lab({int(i), int(j), int(k)});
            }
        }
        // Pointers are taken only after the vectors have their final size, because a later resize
        // could move the data and leave them dangling.
        for (auto &p : prim)
            pp.push_back(p.data());
        for (auto &p : over)
            op.push_back(p.data());
        for (auto &p : three)
            tp.push_back(p.data());
    }
    McUmbrella make() const { return McUmbrella(white, black, pp.data(), int32_t(inks.size()), op.data(), tp.data()); }
};

// Absorbed share in each of the three bands used by InkSet::lab.
const Abs kCyan{0.92, 0.25, 0.06}, kMagenta{0.10, 0.90, 0.20}, kYellow{0.03, 0.12, 0.88};
// Brown absorbs at least 0.45 in every band, which makes it dull next to the other inks.
const Abs kOrange{0.0, 0.38, 1.0}, kGreen{0.85, 0.1, 0.8}, kBrown{0.45, 0.8, 0.85};

// Translates the umbrella's primaries to ink numbers and sorts them, so that the tests do not
// depend on where the list begins.
std::vector<int32_t> umbrella_inks(const McUmbrella &u)
{
    std::vector<int32_t> r;
    for (int32_t m : u.UmbrellaList())
        r.push_back(u.PrimaryInk(m));
    std::sort(r.begin(), r.end());
    return r;
}

TEST(Umbrella, CoordinatesRoundTrip)
{
    // The last sample has both a and b negative, where atan2 gives a negative angle; the hue must
    // still come out between 0 and a full turn.
    for (const auto &lab : std::vector<std::array<double, 3>>{{-20, 30, 40}, {-50, -10, 5}, {-5, -30, -60}}) {
        double u[3], back[3];
        McUmbrella::LabToUmbrella(lab.data(), u);
        EXPECT_GE(u[2], 0);
        EXPECT_LE(u[2], 2 * M_PI);
        EXPECT_NEAR(u[1], std::hypot(lab[1], lab[2]), 1e-12);
        McUmbrella::UmbrellaToLab(u, back);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(back[k], lab[size_t(k)], 1e-9);
    }
}

TEST(Umbrella, ProcessInksSpanTheUmbrella)
{
    InkSet cmy({kCyan, kMagenta, kYellow});
    McUmbrella u = cmy.make();
    EXPECT_EQ(umbrella_inks(u), (std::vector<int32_t>{0, 1, 2}));
    ASSERT_EQ(u.TwoInkParts().size(), 3u);
    for (const McUmbrellaPart &p : u.TwoInkParts()) {
        EXPECT_EQ(p.kind, 0);
        EXPECT_EQ(p.corners[0].kind, 0);
        EXPECT_EQ(p.corners[0].index, -1);
        // The overprint index depends on the order of the corners: with three inks the pair 0, 1
        // is entry 1, while 1, 0 is entry 3.
        const int32_t i = p.corners[1].index, j = p.corners[2].index;
        EXPECT_NE(i, j);
        EXPECT_EQ(p.corners[3].index, i * 3 + j); // their overprint
    }
}

TEST(Umbrella, OneOrTwoPrimariesAreAllOnTheUmbrella)
{
    InkSet one({kMagenta});
    McUmbrella u1 = one.make();
    EXPECT_EQ(u1.UmbrellaCount(), 1);
    EXPECT_TRUE(u1.TwoInkParts().empty());
    // Cyan and yellow: from yellow up to cyan less than half a turn, the other way more.
    InkSet two({kCyan, kYellow});
    McUmbrella u2 = two.make();
    EXPECT_EQ(u2.UmbrellaCount(), 2);
    ASSERT_EQ(u2.TwoInkParts().size(), 1u);
    EXPECT_EQ(u2.TwoInkParts()[0].corners[1].index, 1);
    EXPECT_EQ(u2.TwoInkParts()[0].corners[2].index, 0);
}

TEST(Umbrella, DullInkUnderItsNeighboursIsHidden)
{
    InkSet set({kCyan, kMagenta, kYellow, kBrown});
    McUmbrella u = set.make();
    EXPECT_EQ(umbrella_inks(u), (std::vector<int32_t>{0, 1, 2}));
    for (const McUmbrellaPart &p : u.TwoInkParts()) {
        EXPECT_NE(p.corners[1].index, 3);
        EXPECT_NE(p.corners[2].index, 3);
    }
    EXPECT_EQ(u.TwoInkParts().size(), 3u);
}

TEST(Umbrella, ExtendedGamutInksAndTheirThreeInkParts)
{
    InkSet set({kCyan, kMagenta, kYellow, kOrange, kGreen});
    McUmbrella u = set.make();
    // All five primaries stay on the umbrella, and the two-ink parts close the ring, one for each
    // neighbouring pair.
    EXPECT_EQ(u.UmbrellaCount(), 5);
    EXPECT_EQ(u.TwoInkParts().size(), 5u);
    EXPECT_FALSE(u.ThreeInkParts().empty());
    for (const McUmbrellaPart &p : u.ThreeInkParts()) {
        EXPECT_EQ(p.kind, 1);
        // The remainders recover the two other inks from the overprint indices. For e = 3, l = 2,
        // k = 0 the corners are 3, 17, 15 and 85, so each corner must contain the ink of the first
        // one.
        const int32_t e = p.corners[0].index;
        const int32_t l = p.corners[1].index % 5, k = p.corners[2].index % 5;
        EXPECT_EQ(p.corners[1].index, e * 5 + l);
        EXPECT_EQ(p.corners[2].index, e * 5 + k);
        EXPECT_EQ(p.corners[3].index, (e * 5 + l) * 5 + k);
        EXPECT_EQ(p.HasCloseCorners(10), 0);
        EXPECT_EQ(p.IsTripleSunken(), 0);
        for (int c = 1; c < 4; ++c)
            EXPECT_EQ(u.IsUnderTwoInkParts(p.corners[c]), -1);
    }
    // Every umbrella primary's ring holds its umbrella neighbours.
    for (int32_t m : u.UmbrellaList())
        EXPECT_GE(u.Ring(m).size(), 2u);
}

// Sets kind and position only; index is not assigned here, so these corners suit tests that work
// on positions.
McUmbrellaCorner corner(int32_t kind, double dl, double c, double h)
{
    McUmbrellaCorner k;
    k.kind = kind;
    k.v[0] = dl;
    k.v[1] = c;
    k.v[2] = h;
    return k;
}

TEST(Umbrella, PartTestsOnHandMadeCorners)
{
    McUmbrellaPart p;
    p.kind = 1;
    p.corners[0] = corner(1, -40, 60, 1.0);
    p.corners[1] = corner(2, -60, 40, 1.5);
    p.corners[2] = corner(2, -60, 40, 0.3);
    p.corners[3] = corner(3, -75, 20, 1.0);
    // The argument is the limit for closeness: the same corners pass at 10 and are reported with
    // -1 at 1000.
    EXPECT_EQ(p.HasCloseCorners(10), 0);
    EXPECT_EQ(p.HasCloseCorners(1000), -1);
    const double K[3] = {-90, 0, 0};
    // A three-ink part asked about its own corner answers -2, apart from the 0 (covered) and -1
    // (not covered) of the two-ink part below.
    EXPECT_EQ(p.Covers(p.corners[1], K), -2);

    McUmbrellaPart two;
    two.kind = 0;
    // The part spans hues 0.5 to 1.5, with the overprint as the low point of the rim at 1.0. At
    // hue 0.8 the rim therefore lies between -40 and -60, and a corner at -70 is below it.
    two.corners[1] = corner(1, -40, 70, 0.5);
    two.corners[2] = corner(1, -30, 80, 1.5);
    two.corners[3] = corner(2, -60, 60, 1.0);
    // Outside its hue span: not covered.
    EXPECT_EQ(two.Covers(corner(2, -50, 10, 3.0), K), -1);
    // Lighter than the rim at its hue: covered.
    EXPECT_EQ(two.Covers(corner(2, -10, 10, 1.2), K), 0);
    // Below the rim with little chroma: under the part; with much chroma: sticks out.
    EXPECT_EQ(two.Covers(corner(2, -70, 5, 0.8), K), 0);
    // Same place as the corner before except for chroma: 90 is beyond the 60 to 70 of the rim near
    // this hue.
    EXPECT_EQ(two.Covers(corner(2, -70, 90, 0.8), K), -1);
}

TEST(Umbrella, TooManyInksBuildNothing)
{
    std::vector<double> lab(3 * 40, 0.0);
    std::vector<const double *> p(40, lab.data());
    const double w[3] = {100, 0, 0}, k[3] = {10, 0, 0};
    // The overprint tables are null, so the ink count has to be refused before they are read.
    McUmbrella u(w, k, p.data(), 40, nullptr, nullptr);
    EXPECT_EQ(u.UmbrellaCount(), 0);
    EXPECT_TRUE(u.TwoInkParts().empty());
}

} // namespace
