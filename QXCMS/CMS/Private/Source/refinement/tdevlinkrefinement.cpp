// Device-link refinements: region weights of a colour, the per-colour correction and the text
// files (refinement files and colour mixer files).
#include "tdevlinkrefinement.h"

#include "tidb.h"
#include "tidb_inkset.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

// Turns an ink combination into fourteen region weights and shifts each ink by the weighted sum of
// its matrix row. The matrix comes from a caller's array or from a text file, and an object
// without one passes colours through unchanged. Refine converts its input to ink percentages, has
// ComputeRegionWeights rate them, then applies the matrix. Sets of up to four inks take a direct
// path; larger ones go through inkIndex, which MapInkTypes must fill first. The order of these
// names is the index order shared by weights, matrix columns and display colours.
const char *const TDevLinkRefinement::regionNames[TDevLinkRefinement::kRegions] = {
    "Light",  "Blue",         "Violet", "Magenta",    "Magenta-Red", "Red",       "Orange",
    "Yellow", "Yellow-Green", "Green",  "Cyan-Green", "Cyan",        "Cyan-Blue", "Dark"};

namespace {

// Size of a known ink set; the process sets are known without the ink database's table.
int32_t inkset_size(int32_t id)
{
    const int32_t size = TIDB_GetInkSetSize(id);
    // A negative size means the lookup failed. Only set 0 has a fallback; other ids keep the
    // negative value, which the constructor rejects as below four.
    if (size < 0 && id == 0)
        return 4;
    return size;
}

std::vector<int32_t> inkset_types(int32_t id)
{
    std::vector<int32_t> types = TIDB_GetInkSetTypes(id);
    if (types.empty() && id == 0)
        types = {0, 1, 2, 3};
    return types;
}

// Reads lines of at most 254 characters; a longer line is refused.
class LineReader {
public:
    explicit LineReader(FILE *f) : f_(f) {}
    bool Next(std::string &line)
    {
        char buf[256];
        if (!std::fgets(buf, sizeof buf, f_))
            return false;
        line = buf;
        // No newline in the buffer means the line was cut short, unless the file ended there, so a
        // last line without a line break is still accepted.
        if (!line.empty() && line.back() != '\n' && !std::feof(f_))
            return false;
        // Strips "\r" as well, so files with Windows line ends parse the same on platforms that
        // don't translate them.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        return true;
    }
    // The text after the first '=' of the next line.
    bool Value(std::string &value)
    {
        std::string line;
        if (!Next(line))
            return false;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return false;
        value = line.substr(eq + 1);
        return true;
    }

private:
    FILE *f_;
};

// Text after the digits is ignored, so "4 x" gives 4; a string without leading digits fails and
// leaves out untouched.
bool parse_int(const std::string &s, int32_t &out)
{
    char *end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = int32_t(v);
    return true;
}

// Reads count matrix values ("matrixvalue=%f"); the end marker before the last value, an
// empty line or the end of the file fail.
bool read_values(LineReader &r, int32_t count, const char *endMarker, std::vector<int32_t> &out)
{
    out.clear();
    for (int32_t i = 0; i < count; ++i) {
        std::string line;
        if (!r.Next(line) || line.empty() || line.find(endMarker) != std::string::npos)
            return false;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return false;
        char *end = nullptr;
        const float f = std::strtof(line.c_str() + eq + 1, &end);
        // The 1e6 bound keeps the scaled value within 1e8, which fits an int32_t; NaN and infinity
        // are refused before the rounding.
        if (end == line.c_str() + eq + 1 || !std::isfinite(f) || std::fabs(f) > 1e6f)
            return false;
        // Values are held as whole hundredths: "matrixvalue=0.05" becomes 5. Rounding instead of
        // truncating keeps a float slightly below 5 from turning into 4. Write divides by 100
        // again.
        out.push_back(int32_t(std::lround(double(f * 100.0f))));
    }
    return true;
}

} // namespace

TDevLinkRefinement::TDevLinkRefinement(int32_t inkSet) : inkSet_(inkSet)
{
    // A negative id never reaches the ink database. The size limits matter later: the weights read
    // at least the first three inks, and Refine's byte buffer has kMaxInks entries.
    const int32_t size = inkSet >= 0 ? inkset_size(inkSet) : -1;
    if (inkSet < 0 || size < 4 || size > kMaxInks) {
        failed_ = 1;
        return;
    }
    inks_ = size;
    if (inks_ > 4) {
        // Version 2.0 makes Write emit the "inkset=" line, without which a reader would fall back
        // to ink set 0.
        version_ = 2.0;
        MapInkTypes();
    }
}

// The array must hold inks_ * regions_ values, grouped by ink; it is copied. With a null matrix
// the object stays valid and Refine leaves colours as they are.
TDevLinkRefinement::TDevLinkRefinement(const int32_t *matrix, int32_t inkSet) : TDevLinkRefinement(inkSet)
{
    if (!failed_ && matrix)
        SetMatrix(matrix);
}

TDevLinkRefinement::TDevLinkRefinement(const char *path, bool colorMixer)
{
    if (ReadText(path, colorMixer) != 0)
        failed_ = 1;
    // ReadText stores the ink count and set but not the slot table, which the weights need beyond
    // four inks.
    if (!failed_ && inks_ > 4)
        MapInkTypes();
}

const char *TDevLinkRefinement::GetRegionName(int32_t index)
{
    return index >= 0 && index < kRegions ? regionNames[index] : "";
}

void TDevLinkRefinement::GetRegionColor(int32_t index, int32_t *red, int32_t *green, int32_t *blue)
{
    int32_t rgb[3] = {255, 255, 255};
    if (index == 13)
        rgb[0] = rgb[1] = rgb[2] = 0;
    else if (index >= 1 && index <= 12) {
        // The twelve hues form a circle. Each channel looks at it from a point 8 steps further on:
        // full for positions 5 to 9, 185 at 4 and 10, otherwise 0. Index 4 starts at 10 and visits
        // 6, 2 and 10, giving 255, 0, 185. Index 0 and indexes out of range stay white.
        int32_t a = index + 6;
        for (int32_t &v : rgb) {
            a = (a + 8) % 12;
            v = a >= 5 && a <= 9 ? 255 : (a == 4 || a == 10 ? 185 : 0);
        }
    }
    if (red)
        *red = rgb[0];
    if (green)
        *green = rgb[1];
    if (blue)
        *blue = rgb[2];
}

void TDevLinkRefinement::SetMatrix(const int32_t *values)
{
    if (!values)
        matrix_.clear();
    else
        matrix_.assign(values, values + size_t(inks_) * size_t(regions_));
}

int32_t TDevLinkRefinement::MapInkTypes()
{
    // The family's sequence: an orange ink stands where the red one would, a violet one where
    // the blue one would, so they feed the "Red" and "Blue" regions.
    const std::vector<int32_t> types = inkset_types(idb_inkset_family(inkSet_));
    if (types.empty())
        return -1;
    for (size_t p = 0; p < types.size(); ++p) {
        const int32_t t = types[p];
        // Slots 0 to 3 are the process inks, 4 to 6 the extra inks feeding "Red", "Green" and
        // "Blue". Types 0 to 4 map straight, 6 goes to slot 5 and 7 to slot 6; others get no slot.
        // The stored value is the ink's position in the sequence, so it can index the ink array
        // directly.
        const int32_t slot = t >= 0 && t <= 4 ? t : (t == 6 ? 5 : (t == 7 ? 6 : -1));
        if (slot >= 0)
            inkIndex[slot] = int32_t(p);
    }
    return 0;
}

// Takes percentages from 0 to 100 and fills kRegions weights in the same range. The ink array must
// cover inks_ entries and at least three; Refine's zero-filled buffer ensures this for smaller
// sets.
void TDevLinkRefinement::ComputeRegionWeights(const uint8_t *ink, uint8_t *w) const
{
    std::fill(w, w + kRegions, uint8_t(0));
    if (inks_ <= 4) {
        const int32_t C = ink[0], M = ink[1], Y = ink[2], K = inks_ > 3 ? ink[3] : 0;
        int32_t d, mx, md, mn;
        // Sorts the three colour inks into mx, md and mn, and numbers the six possible orders by
        // hue sector d. Ties need no special care, as the differences taken below become zero.
        if (C > M) {
            if (M > Y) {
                d = 5, mx = C, md = M, mn = Y;
            } else if (C > Y) {
                d = 4, mx = C, md = Y, mn = M;
            } else {
                d = 3, mx = Y, md = C, mn = M;
            }
        } else {
            if (Y > M) {
                d = 2, mx = Y, md = M, mn = C;
            } else if (C > Y) {
                d = 0, mx = M, md = C, mn = Y;
            } else {
                d = 1, mx = M, md = Y, mn = C;
            }
        }
        auto clip = [](int32_t v) { return uint8_t(std::clamp(v, 0, 100)); };
        w[0] = clip(100 - std::max(mx, K));
        w[13] = clip(std::min(100, K + mn));
        // Even region s lies between the strongest ink's region and that of its overprint with the
        // middle ink. For C=80, M=60, Y=10, K=0, d is 5 and s is 12: "Cyan" gets 80-60=20, "Blue"
        // 60-10=50 and "Cyan-Blue" 2*min(20,50)=40. "Light" gets 20 and "Dark" 10. The wrap turns
        // 13 into region 1, closing the circle.
        const int32_t s = 2 * d + 2;
        auto wrap = [](int32_t x) { return ((x + 11) % 12) + 1; };
        if (d % 2 == 0) {
            w[wrap(s + 1)] = clip(mx - md);
            w[s - 1] = clip(md - mn);
        } else {
            w[s - 1] = clip(mx - md);
            w[wrap(s + 1)] = clip(md - mn);
        }
        w[s] = clip(2 * std::min(mx - md, md - mn));
        return;
    }
    auto read = [&](int32_t slot) {
        const int32_t p = inkIndex[slot];
        // An ink the set lacks reads as 0, so the steps below need no separate case for each ink
        // set.
        return p >= 0 && p < inks_ ? std::clamp(ink[p] / 100.0, 0.0, 1.0) : 0.0;
    };
    const double rC = read(0), rM = read(1), rY = read(2), rK = read(3), rR = read(4), rG = read(5), rB = read(6);
    double C = rC, M = rM, Y = rY, K = rK, R = rR, G = rG, B = rB;
    // Taken before any ink is redistributed or scaled, so "Light" depends on the strongest ink
    // actually printed.
    const double L = std::max({C, M, Y, K, R, G, B});
    auto fullTest = [&]() {
        // True when one ink is solid and both its neighbours on the hue circle are present with no
        // other chromatic ink. Such a mix skips the grey extraction. The exact comparison with 1
        // works because 100 / 100.0 is exactly 1.
        return (B == 1 && C > 0 && M > 0 && G == 0 && Y == 0 && R == 0) ||
               (M == 1 && B > 0 && R > 0 && C == 0 && G == 0 && Y == 0) ||
               (R == 1 && M > 0 && Y > 0 && G == 0 && C == 0 && B == 0) ||
               (Y == 1 && R > 0 && G > 0 && C == 0 && B == 0 && M == 0) ||
               (G == 1 && Y > 0 && C > 0 && B == 0 && M == 0 && R == 0) ||
               (C == 1 && G > 0 && B > 0 && M == 0 && R == 0 && Y == 0);
    };
    // True if the mix has no grey share to remove: at most one extra ink, without its complement
    // and without both of its neighbours, or an incomplete C, M, Y trio.
    auto noGrey = [&]() {
        const int32_t sec = (R > 0) + (G > 0) + (B > 0);
        if (sec > 1)
            return false;
        if (R > 0)
            return C == 0 && std::min(M, Y) == 0;
        if (G > 0)
            return M == 0 && std::min(C, Y) == 0;
        if (B > 0)
            return Y == 0 && std::min(C, M) == 0;
        return std::min({C, M, Y}) == 0;
    };
    auto extractGrey = [&]() {
        // C, M and Y together act as black, and so does each extra ink with its complement further
        // down: R with C, G with M, B with Y. Subtracting the exact minimum leaves a true zero, on
        // which the later == 0 tests rely.
        double x = std::min({C, M, Y});
        if (x > 0) {
            C -= x, M -= x, Y -= x;
            K = std::min(1.0, K + x);
        }
        x = std::min({R, G, B});
        if (x > 0)
            R -= x, G -= x, B -= x;
        x = std::min(R, C);
        if (x > 0) {
            R -= x, C -= x;
            K = std::min(1.0, K + x);
        }
        x = std::min(G, M);
        if (x > 0) {
            G -= x, M -= x;
            K = std::min(1.0, K + x);
        }
        x = std::min(B, Y);
        if (x > 0) {
            B -= x, Y -= x;
            K = std::min(1.0, K + x);
        }
    };
    if (!(noGrey() || fullTest())) {
        extractGrey();
        if ((R > 0) + (G > 0) + (B > 0) >= 2 && !fullTest()) {
            // Of two remaining extra inks, the one that is not strictly stronger is split into its
            // two process neighbours. With R=0.6 and G=0.3, G becomes C=0.3 and Y=0.3; the second
            // extraction then pairs C with R, leaving R=0.3, Y=0.3 and 0.3 more in K.
            if (R > 0 && !(R > std::max(G, B))) {
                M = std::min(1.0, M + R), Y = std::min(1.0, Y + R), R = 0;
            } else if (G > 0 && !(G > std::max(B, R))) {
                C = std::min(1.0, C + G), Y = std::min(1.0, Y + G), G = 0;
            } else if (B > 0 && !(B > std::max(G, R))) {
                M = std::min(1.0, M + B), C = std::min(1.0, C + B), B = 0;
            }
            extractGrey();
        }
        // A partly used extra ink absorbs the common share of its two neighbours. The sum may pass
        // 1; the final conversion clamps it.
        if (R > 0 && R < 1) {
            const double x = std::min(M, Y);
            R += x, M -= x, Y -= x;
        } else if (G > 0 && G < 1) {
            const double x = std::min(C, Y);
            G += x, C -= x, Y -= x;
        } else if (B > 0 && B < 1) {
            const double x = std::min(C, M);
            B += x, C -= x, M -= x;
        }
    }
    // K stays unscaled. A solid chromatic ink alone thus gives its region 75.
    C *= 0.75, M *= 0.75, Y *= 0.75, R *= 0.75, G *= 0.75, B *= 0.75;
    // Without an ink for the slot, the overprint of the two process inks feeds that region
    // instead: scaled M=0.6 and Y=0.3 become R=0.3 and M=0.3.
    if (inkIndex[4] < 0 && C == 0 && G == 0 && B == 0) {
        R = std::min(M, Y);
        M -= R, Y -= R;
    }
    if (inkIndex[5] < 0 && M == 0 && R == 0 && B == 0) {
        G = std::min(C, Y);
        C -= G, Y -= G;
    }
    if (inkIndex[6] < 0 && Y == 0 && R == 0 && G == 0) {
        B = std::min(C, M);
        C -= B, M -= B;
    }
    // The gain is one third. Where an ink and both its neighbours are present, the neighbours'
    // common share is removed and a third of it goes to the ink between them. R=0.75, M=0.3,
    // Y=0.15 becomes R=0.8, M=0.15, Y=0. The else chain applies at most one such step.
    const double gain = 1.0 / 0.75 * 0.25;
    if (rB > 0 && C > 0 && M > 0) {
        const double x = std::min(C, M);
        C -= x, M -= x, B += x * gain;
    } else if (M > 0 && B > 0 && R > 0) {
        const double x = std::min(B, R);
        B -= x, R -= x, M += x * gain;
    } else if (R > 0 && M > 0 && Y > 0) {
        const double x = std::min(M, Y);
        M -= x, Y -= x, R += x * gain;
    } else if (Y > 0 && G > 0 && R > 0) {
        const double x = std::min(G, R);
        G -= x, R -= x, Y += x * gain;
    } else if (G > 0 && C > 0 && Y > 0) {
        const double x = std::min(C, Y);
        C -= x, Y -= x, G += x * gain;
    } else if (C > 0 && G > 0 && B > 0) {
        const double x = std::min(G, B);
        G -= x, B -= x, C += x * gain;
    }
    auto pct = [](double v) { return uint8_t(std::clamp(int32_t(v * 100), 0, 100)); };
    // An in-between region follows the weaker neighbour, raised by half and capped. Solid M with
    // solid R gives 0.75 each, so "Magenta-Red" gets min(1, 1.125), or 100, while "Magenta" and
    // "Red" get 75.
    auto between = [](double a, double b) {
        return uint8_t(std::clamp(int32_t(std::min(1.0, 1.5 * std::min(a, b)) * 100), 0, 100));
    };
    w[0] = pct(1 - L);
    w[1] = pct(B);
    w[2] = between(M, B);
    w[3] = pct(M);
    w[4] = between(M, R);
    w[5] = pct(R);
    w[6] = between(Y, R);
    w[7] = pct(Y);
    w[8] = between(Y, G);
    w[9] = pct(G);
    w[10] = between(C, G);
    w[11] = pct(C);
    w[12] = between(C, B);
    w[13] = pct(K);
}

// Channels run inversely to ink: 1.0 is no ink and 0.0 is solid. Null arguments leave out
// unwritten, yet the result is still 0.
int32_t TDevLinkRefinement::Refine(void *refinement, void *, const double *in, double *out)
{
    const auto *r = static_cast<const TDevLinkRefinement *>(refinement);
    if (!r || !in || !out)
        return 0;
    const int32_t n = std::min(r->inks_, kMaxInks);
    if (r->matrix_.empty()) {
        std::copy(in, in + n, out);
        return 0;
    }
    uint8_t bytes[kMaxInks] = {};
    for (int32_t i = 0; i < n; ++i)
        // Whole percentages; 0.8 stands for 20 %, not 19 % from the binary form of 0.8.
        bytes[i] = uint8_t(std::clamp(int32_t((1.0 - in[i]) * 100 + 1e-9), 0, 100));
    uint8_t w[kRegions];
    r->ComputeRegionWeights(bytes, w);
    for (int32_t i = 0; i < n; ++i) {
        // Starts from the unrounded input, so whole percentages affect the weights but not the
        // base value. A stored entry of 5 at weight 40 adds 0.4 * 0.05 = 0.02 ink, lowering the
        // output by 0.02. Rows are inks and columns are regions.
        double a = 1.0 - in[i];
        for (int32_t k = 0; k < kRegions; ++k)
            a += (w[k] / 100.0) * (r->matrix_[size_t(i) * kRegions + size_t(k)] / 100.0);
        out[i] = a < 0 ? 1.0 : (a > 1 ? 0.0 : 1.0 - a);
    }
    return 0;
}

// The line order must match what ReadText expects, since the reader goes by position and ignores
// the names before '='. The caller keeps ownership of f.
int32_t TDevLinkRefinement::Write(FILE *f) const
{
    if (!f)
        return 1;
    std::fprintf(f, "[DeviceLinkRefinement14]\n");
    std::fprintf(f, "version=%3.5f\n", version_);
    std::fprintf(f, "inks=%d\n", int(inks_));
    if (version_ >= 2.0)
        std::fprintf(f, "inkset=%d\n", int(inkSet_));
    std::fprintf(f, "printprocess=1\n");
    std::fprintf(f, "regions=%d\n", int(regions_));
    // An empty matrix is written as zeros, because the reader demands a full count of values.
    for (int32_t i = 0; i < inks_ * regions_; ++i)
        std::fprintf(f, "matrixvalue=%f\n", matrix_.empty() ? 0.0 : matrix_[size_t(i)] / 100.0);
    std::fprintf(f, "end=DeviceLinkRefinement14\n");
    return 0;
}

int32_t TDevLinkRefinement::ReadFile(const char *path) { return ReadText(path, false); }

int32_t TDevLinkRefinement::ReadColorMixerFile(const char *path) { return ReadText(path, true); }

int32_t TDevLinkRefinement::ReadText(const char *path, bool colorMixer)
{
    if (!path || !*path)
        return -1;
    FILE *f = std::fopen(path, "r");
    if (!f)
        return -1;
    LineReader r(f);
    std::string line, v;
    int32_t inks = 0, inkSet = 0, regions = 0;
    double version = 1.0;
    // The first line is consumed without comparing its text; the second supplies v, which is
    // "inks=" for a mixer and "version=" otherwise.
    bool ok = r.Next(line) && r.Value(v);
    if (colorMixer) {
        // A colour mixer: "inks=", one line, "regions=", then the values of four inks.
        ok = ok && parse_int(v, inks) && r.Next(line) && r.Value(v) && parse_int(v, regions) && inks > 0 &&
             regions > 0 && inks * regions <= 224;
    } else {
        // "version=", "inks=" (one to eight), "inkset=" from version 2.0, "printprocess=",
        // "regions=".
        if (ok) {
            version = std::strtod(v.c_str(), nullptr);
            ok = version <= 2.0 && r.Value(v) && parse_int(v, inks);
        }
        ok = ok && inks >= 1 && inks <= kMaxInks;
        if (ok && version >= 2.0)
            ok = r.Value(v) && parse_int(v, inkSet);
        // The first Value call steps over "printprocess=", whose content is overwritten by the
        // second.
        ok = ok && r.Value(v) && r.Value(v) && parse_int(v, regions) && regions <= kRegions;
    }
    std::vector<int32_t> values;
    ok = ok && read_values(r, inks * (colorMixer ? regions : kRegions),
                           colorMixer ? "end=ColorMixer14" : "end=DeviceLinkRefinement14", values);
    std::fclose(f);
    // Members are assigned only after this check, so a malformed file sets failed_ but leaves the
    // previous matrix and ink data in place. A path that can't be opened returns -1 earlier
    // without touching failed_; the constructor sets it in that case.
    if (!ok || regions != kRegions || (colorMixer && inks != 4)) {
        failed_ = 1;
        return -1;
    }
    version_ = version;
    inks_ = inks;
    inkSet_ = version >= 2.0 ? inkSet : 0;
    regions_ = regions;
    matrix_ = std::move(values);
    return 0;
}
