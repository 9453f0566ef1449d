// Curvallo press-curve definition record.
#include "curvallo_definition.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Holds one press-curve definition, checks it against fixed and angle-dependent ranges, and turns
// it into text and back. Parse, Set and AssignFrom go through SetBasic, which resets the object,
// stores the new values and only then checks them, so a rejected curve keeps its values next to a
// non-zero status and a message. SetAdvanced is the second step and changes nothing while status
// is non-zero. Both setters rebuild canonicalText, whose layout Parse can read for a defined
// curve.
constexpr double kPi = 3.14159265358979323846;
constexpr char kSeriesLo = 'A';
constexpr char kSeriesHi = 'H';
constexpr int32_t kMidLo = 20;
constexpr int32_t kMidHi = 70;
constexpr double kMaxHi = 1.099;
// The keep limits are fractions, not percentages: 0.25 is what Describe prints as 25.00%.
constexpr double kKeep0Hi = 0.25;
constexpr double kKeep100Hi = 1.0;
constexpr int32_t kShapeHi = 99;
// Messages are formatted into buffers of this size.
constexpr size_t kMessageSize = 200;

} // namespace

// The angles come in as degrees and are kept in radians for std::tan. Reset leaves them alone, so
// they outlive every later Set or Parse and change only through AssignFrom.
CCurvalloDefinition::CCurvalloDefinition(double lowerAngleDeg, double upperAngleDeg)
    : lowerAngle(lowerAngleDeg * kPi / 180.0), upperAngle(upperAngleDeg * kPi / 180.0)
{
    Reset();
}

// Gives the distance the limits must keep from the midpoint, as a fraction. With a lower angle of
// 10 degrees it is tan(20°) / 2, about 0.182.
double CCurvalloDefinition::HalfTan() const
{
    return std::tan(2.0 * lowerAngle) / 2.0;
}

void CCurvalloDefinition::Reset()
{
    defined = 0;
    series = 'D';
    midpoint = 50;
    status = 0;
    message.clear();
    minimum = 0.0;
    maximum = 1.0;
    keep0 = 0.0;
    shapeHighlight = 0;
    keep100 = 0.0;
    shapeShadows = 0;
    RefreshCanonical();
}

// Unlike Reset, this leaves series, midpoint, defined and status as they are.
void CCurvalloDefinition::ResetLimits()
{
    minimum = 0.0;
    maximum = 1.0;
    keep0 = 0.0;
    shapeHighlight = 0;
    keep100 = 0.0;
    shapeShadows = 0;
}

bool CCurvalloDefinition::IsSeriesValid(char c)
{
    // The cast matters because std::toupper is undefined for negative values other than EOF, which
    // a plain char above 127 can be.
    int u = std::toupper(static_cast<unsigned char>(c));
    return u >= kSeriesLo && u <= kSeriesHi;
}

// The upper bound moves with the midpoint: midpoint 50 and a HalfTan of 0.182 allow 0 to 0.318. An
// undefined curve allows only 0.
void CCurvalloDefinition::GetMinimumRange(double *lo, double *hi) const
{
    *lo = 0.0;
    *hi = defined ? midpoint / 100.0 - HalfTan() : 0.0;
}

void CCurvalloDefinition::GetMaximumRange(double *lo, double *hi) const
{
    *lo = defined ? midpoint / 100.0 + HalfTan() : 1.0;
    *hi = kMaxHi;
}

bool CCurvalloDefinition::HasAdvanced() const
{
    return keep0 > 0.0 || shapeHighlight > 0 || keep100 > 0.0 || shapeShadows > 0;
}

// Null pointers are skipped, so a caller can ask for some of the values or just for the result.
// The values are written even when the result is false.
bool CCurvalloDefinition::GetAdvanced(double *keep0Out, int32_t *shapeHLOut, double *keep100Out,
                                      int32_t *shapeSHOut) const
{
    if (keep0Out) *keep0Out = keep0;
    if (shapeHLOut) *shapeHLOut = shapeHighlight;
    if (keep100Out) *keep100Out = keep100;
    if (shapeSHOut) *shapeSHOut = shapeShadows;
    return HasAdvanced();
}

bool CCurvalloDefinition::HasMinimum() const
{
    // The tolerance is finer than the seven decimals of canonicalText, so a minimum treated as
    // absent here would have been printed there as 0.0000000 anyway.
    return std::fabs(minimum - 0.0) >= 1e-8;
}

bool CCurvalloDefinition::HasMaximum() const
{
    return std::fabs(maximum - 1.0) >= 1e-8;
}

// Runs all checks without stopping at the first failure, and each failure overwrites status and
// buf. The caller therefore sees the last one: a bad letter together with a bad maximum reports
// kLimitRange.
int32_t CCurvalloDefinition::SetBasic(char seriesIn, int32_t midpointIn, double minimumIn, double maximumIn)
{
    Reset();
    // A '<' in place of the letter stands for "no curve": the object stays undefined and the call
    // succeeds.
    if (seriesIn == '<')
        return 0;
    // defined and midpoint must be set before the range checks below, because GetMinimumRange and
    // GetMaximumRange read both.
    defined = 1;
    series = static_cast<char>(std::toupper(static_cast<unsigned char>(seriesIn)));
    midpoint = midpointIn;
    minimum = minimumIn;
    maximum = maximumIn;

    char buf[kMessageSize];
    buf[0] = '\0';
    if (series < kSeriesLo || series > kSeriesHi) {
        status = kSeriesRange;
        std::snprintf(buf, sizeof buf, "Curvallo Letter '%c' out of range (Range: '%c' - '%c')", series,
                      kSeriesLo, kSeriesHi);
    }
    if (midpoint < kMidLo || midpoint > kMidHi) {
        status = kMidpointRange;
        std::snprintf(buf, sizeof buf, "Curvallo Number %d out of range (Range: %d - %d)", midpoint, kMidLo,
                      kMidHi);
    }
    double lo, hi;
    GetMinimumRange(&lo, &hi);
    // NaN fails the range test as well.
    if (!(minimum >= lo && minimum <= hi)) {
        status = kLimitRange;
        std::snprintf(buf, sizeof buf, "Curvallo Minimum %.1f%% out of range (Range: %.1f%% - %.1f%%)",
                      minimum * 100.0, 0.0, hi * 100.0);
    }
    GetMaximumRange(&lo, &hi);
    if (!(maximum >= lo && maximum <= hi)) {
        status = kLimitRange;
        std::snprintf(buf, sizeof buf, "Curvallo Maximum %.1f%% out of range (Range: %.1f%% - %.1f%%)",
                      maximum * 100.0, lo * 100.0, kMaxHi * 100.0);
    }
    // Done for rejected values too, so the canonical text shows what was passed in.
    RefreshCanonical();
    message = status ? buf : "";
    return status;
}

// Expects a successful SetBasic before it. The checks form one chain, so the first failure is the
// one reported, and the rejected values stay stored. Since status then stays non-zero, another
// call returns at once until a reset clears it.
int32_t CCurvalloDefinition::SetAdvanced(double keep0In, int32_t shapeHLIn, double keep100In, int32_t shapeSHIn)
{
    if (status != 0)
        return status;
    keep0 = keep0In;
    shapeHighlight = shapeHLIn;
    keep100 = keep100In;
    shapeShadows = shapeSHIn;

    char buf[kMessageSize];
    buf[0] = '\0';
    // The keep values and their ranges are printed divided by 100, as the stored messages have it.
    if (!(keep0 >= 0.0 && keep0 <= kKeep0Hi)) {
        status = kKeep0Range;
        std::snprintf(buf, sizeof buf,
                      "Advanced Curvallo Parameter Keep0 (%.3f%%) out of range (Range: %.3f%% - %.3f%%)",
                      keep0 / 100.0, 0.0, kKeep0Hi / 100.0);
    } else if (!(keep100 >= 0.0 && keep100 <= kKeep100Hi)) {
        status = kKeep100Range;
        std::snprintf(buf, sizeof buf,
                      "Advanced Curvallo Parameter Keep100 (%.3f%%) out of range (Range: %.3f%% - %.3f%%)",
                      keep100 / 100.0, 0.0, kKeep100Hi / 100.0);
    } else if (static_cast<uint32_t>(shapeHighlight) > static_cast<uint32_t>(kShapeHi)) {
        status = kShapeHighlightRange;
        std::snprintf(buf, sizeof buf,
                      "Advanced Curvallo Parameter Shape Highlight (%d) out of range (Range: %d - %d)",
                      shapeHighlight, 0, kShapeHi);
    } else if (static_cast<uint32_t>(shapeShadows) > static_cast<uint32_t>(kShapeHi)) {
        status = kShapeShadowsRange;
        std::snprintf(buf, sizeof buf,
                      "Advanced Curvallo Parameter Shape Shadows (%d) out of range (Range: %d - %d)",
                      shapeShadows, 0, kShapeHi);
    } else {
        status = 0;
    }
    message = status ? buf : "";
    // Must come after the new values are stored, as their presence switches the text from the
    // short to the six-value layout.
    RefreshCanonical();
    return status;
}

int32_t CCurvalloDefinition::Set(bool definedIn, char seriesIn, int32_t midpointIn, double minimumIn,
                                 double maximumIn)
{
    if (definedIn)
        return SetBasic(seriesIn, midpointIn, minimumIn, maximumIn);
    Reset();
    return 0;
}

// Accepts a bare "<D50>..." or the same with a name in front. After the '>' there may be no
// values, a minimum, a minimum and maximum, or all six; other counts are a syntax error. For
// example "<D50>0.1|0.9" converts four items and goes to SetBasic only.
int32_t CCurvalloDefinition::Parse(const char *text)
{
    Reset();
    if (!text)
        return 0;
    char c = 0;
    int mid = 0, shl = 0, ssh = 0;
    double mn = 0.0, mx = 1.0, k0 = 0.0, k100 = 0.0;
    int n;
    // Two formats are needed because %*[^<] must match at least one character and would fail on
    // text that starts with '<'. The bare form allows no blank after '<': %c would take the blank
    // as the letter.
    if (text[0] == '<')
        n = std::sscanf(text, "<%c%d>%lf|%lf|%lf|%d|%lf|%d", &c, &mid, &mn, &mx, &k0, &shl, &k100, &ssh);
    else
        n = std::sscanf(text, "%*[^<]< %c %d> %lf | %lf | %lf | %d | %lf | %d", &c, &mid, &mn, &mx, &k0, &shl,
                        &k100, &ssh);
    switch (n) {
    case 2:
        mn = 0.0;
        mx = 1.0;
        break;
    case 3:
        mx = 1.0;
        break;
    case 4:
    case 8:
        break;
    default: {
        // The object was reset above, so after a syntax error it is undefined, and only status and
        // message show that something went wrong.
        status = kSyntax;
        message = std::string("Invalid Curvallo curve name \"") + text + "\"";
        return status;
    }
    }
    SetBasic(c, mid, mn, mx);
    // SetAdvanced does nothing if SetBasic failed, so the status returned below is then still the
    // one from SetBasic.
    if (n == 8)
        SetAdvanced(k0, shl, k100, ssh);
    return status;
}

void CCurvalloDefinition::AssignFrom(const CCurvalloDefinition &other)
{
    // The angles go first because the limit checks in SetBasic depend on them.
    lowerAngle = other.lowerAngle;
    upperAngle = other.upperAngle;
    if (!other.defined) {
        Reset();
        return;
    }
    // Values are put through the setters again instead of being copied, so status, message and
    // canonicalText are worked out afresh. If the basic values are rejected, the advanced ones are
    // not taken over.
    if (SetBasic(other.series, other.midpoint, other.minimum, other.maximum) == 0 && other.HasAdvanced())
        SetAdvanced(other.keep0, other.shapeHighlight, other.keep100, other.shapeShadows);
}

// Writes "<D50>" alone, with two limits, or with all six values, in the order Parse reads them.
// The advanced layout includes the limits even at their defaults, since Parse takes advanced
// values only from a full set of six.
void CCurvalloDefinition::RefreshCanonical()
{
    if (!defined) {
        canonicalText = "<none>";
        return;
    }
    char buf[kMessageSize * 2];
    int len = std::snprintf(buf, sizeof buf, "<%c%02d>", series, midpoint);
    if (len < 0)
        len = 0;
    // snprintf returns the length it wanted, which may exceed the buffer, so the append position
    // is capped to stay inside buf.
    size_t at = static_cast<size_t>(len) < sizeof buf ? static_cast<size_t>(len) : sizeof buf - 1;
    if (HasAdvanced())
        std::snprintf(buf + at, sizeof buf - at, "%.7f|%.7f|%.7f|%d|%.7f|%d", minimum, maximum, keep0,
                      shapeHighlight, keep100, shapeShadows);
    else if (HasMinimum() || HasMaximum())
        std::snprintf(buf + at, sizeof buf - at, "%.7f|%.7f", minimum, maximum);
    canonicalText = buf;
}

// Form 2 gives the letter and number only, form 3 the details only, and other forms both, as in "D
// - 50 (Min=10.00%)". Form 1 lists the limits in full, where other forms name only the values that
// pass their own tests. An undefined curve is "LINEAR" in every form, even after a failed Parse.
std::string CCurvalloDefinition::Describe(int form) const
{
    if (!defined)
        return "LINEAR";
    const char *marker = status != 0 ? "(INVALID!) " : "";
    char core[320];
    std::snprintf(core, sizeof core, "%s%c - %d", marker, series, midpoint);

    std::string details;
    const bool adv = HasAdvanced();
    if (HasMinimum() || HasMaximum() || adv) {
        char buf[320];
        if (form == 1) {
            if (!adv)
                std::snprintf(buf, sizeof buf, "Min=%.2lf%%, Max=%.2lf%%", minimum * 100.0, maximum * 100.0);
            else
                std::snprintf(buf, sizeof buf,
                              "Min=%.2lf%%, Max=%.2lf%%, Keep0%%=%.2f%%, SHStart=%d, Keep100%%=%d, SHEnd=%d",
                              minimum * 100.0, maximum * 100.0, keep0 * 100.0, shapeHighlight,
                              keep100 > 0.0 ? 1 : 0, shapeShadows);
            details = buf;
        } else {
            auto add = [&details](const char *item) {
                if (!details.empty())
                    details += ",";
                details += item;
            };
            if (minimum > 0.0) {
                std::snprintf(buf, sizeof buf, "Min=%.2f%%", minimum * 100.0);
                add(buf);
            }
            if (maximum <= 0.9999) {
                std::snprintf(buf, sizeof buf, "Max=%.2f%%", maximum * 100.0);
                add(buf);
            }
            if (keep0 > 0.0) {
                std::snprintf(buf, sizeof buf, "Keep0%%=%.2f%%", keep0 * 100.0);
                add(buf);
            }
            if (shapeHighlight > 0) {
                std::snprintf(buf, sizeof buf, "SHStart=%d", shapeHighlight);
                add(buf);
            }
            if (keep100 > 0.0)
                add("Keep100%=1");
            if (shapeShadows > 0) {
                std::snprintf(buf, sizeof buf, "SHEnd=%d", shapeShadows);
                add(buf);
            }
        }
    }
    std::string out;
    if (form == 2)
        out = core;
    else if (form == 3)
        out = std::string(marker) + details;
    else if (details.empty())
        out = core;
    else
        out = std::string(core) + " (" + details + ")";
    // Caps the result at 299 characters, marker and details included.
    if (out.size() > 299)
        out.resize(299);
    return out;
}
