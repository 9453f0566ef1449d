// Measurement units for showing lengths kept in points: "pt", "p", "in", "cm",
// "mm". The user's unit is the preference "General"/"Unit" (its short name).
#pragma once

#include "foundation/GString.h"

class GMeasureUnit {
public:
    static int32_t GetCurrent();
    // Stores the unit's short name for the user (module -3) and notifies.
    static void SetCurrent(int32_t index);
    // Indexes outside 0..4 count as 0 (points).
    static GString GetName(int32_t index);
    static GString GetCurrentName() { return GetName(GetCurrent()); }
    static double GetFactor(int32_t index);
    static double GetCurrentFactor() { return GetFactor(GetCurrent()); }
    static int32_t IndexOf(const GString& name);
    static bool Find(const GString& name, int32_t& index);
    static void FormatValue(GString& out, double points, int32_t decimals);
    static void FormatPoint(GString& out, const double xy[2], int32_t decimals);
    static void FormatRect(GString& out, const double r[4], int32_t decimals);
    static void ToPointsText(GString& out, double value, int32_t index);
    // "%f" without trailing zeros and point.
    static GString Number(double value);
    static void RegisterBuiltInTexts();
};
