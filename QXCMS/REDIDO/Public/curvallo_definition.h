// Curvallo press-curve definition: the record behind a press-curve name such as
// "<D50>" or "<B30>0.05|0.95". It parses and validates the name, keeps the status and
// message of the last failed check and prints the canonical and descriptive forms.
#pragma once

#include <cstdint>
#include <string>

class CCurvalloDefinition {
public:
    // Status codes of the checks.
    enum : int32_t {
        kSeriesRange = -101,
        kMidpointRange = -102,
        kLimitRange = -103,
        kSyntax = -200,
        kKeep0Range = -401,
        kKeep100Range = -402,
        kShapeHighlightRange = -403,
        kShapeShadowsRange = -404,
    };

    // Angles in degrees; every use of the record passes 5 and 85.
    CCurvalloDefinition(double lowerAngleDeg = 5.0, double upperAngleDeg = 85.0);
    CCurvalloDefinition(const CCurvalloDefinition &) = default;
    CCurvalloDefinition &operator=(const CCurvalloDefinition &) = default;

    void Reset();
    int32_t SetBasic(char series, int32_t midpoint, double minimum, double maximum);
    int32_t SetAdvanced(double keep0, int32_t shapeHighlight, double keep100, int32_t shapeShadows);
    int32_t Set(bool defined, char series, int32_t midpoint, double minimum, double maximum);
    // Parses a press-curve name; a null text leaves the record reset and gives 0.
    int32_t Parse(const char *text);
    // Validating copy: the other record's values go through SetBasic / SetAdvanced.
    void AssignFrom(const CCurvalloDefinition &other);

    const std::string &GetCanonicalText() const { return canonicalText; }
    bool HasAdvanced() const;
    bool GetAdvanced(double *keep0Out, int32_t *shapeHLOut, double *keep100Out, int32_t *shapeSHOut) const;
    bool HasMinimum() const;
    bool HasMaximum() const;
    void ResetLimits();

    static void GetSeriesRange(char *lo, char *hi)
    {
        *lo = 'A';
        *hi = 'H';
    }
    static bool IsSeriesValid(char c);
    static void GetMidpointRange(int32_t *lo, int32_t *hi)
    {
        *lo = 20;
        *hi = 70;
    }
    static bool IsMidpointValid(int32_t m) { return m >= 20 && m <= 70; }
    void GetMinimumRange(double *lo, double *hi) const;
    void GetMaximumRange(double *lo, double *hi) const;
    static void GetKeep0Range(double *lo, double *hi)
    {
        *lo = 0.0;
        *hi = 0.25;
    }
    static void GetKeep100Range(double *lo, double *hi)
    {
        *lo = 0.0;
        *hi = 1.0;
    }
    static void GetShapeRange(int32_t *lo, int32_t *hi)
    {
        *lo = 0;
        *hi = 99;
    }

    // Printable description (at most 299 characters); form 1 long, 2 core, 3 details only.
    std::string Describe(int form) const;

    bool IsValid() const { return status == 0; }

    // Fields (a plain record).
    uint8_t defined = 0;
    char series = 'D';
    int32_t midpoint = 50;
    double minimum = 0.0;
    double maximum = 1.0;
    double lowerAngle = 0.0; // radians
    double upperAngle = 0.0; // radians
    std::string canonicalText;
    int32_t status = 0;
    std::string message;
    double keep0 = 0.0;
    int32_t shapeHighlight = 0;
    double keep100 = 0.0;
    int32_t shapeShadows = 0;

private:
    double HalfTan() const;
    void RefreshCanonical();
};
// The Curvallo curve definition under the name the curve library uses for it.
using CCurve_TCurvalloDef = CCurvalloDefinition;
