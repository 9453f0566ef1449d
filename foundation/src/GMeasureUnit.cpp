/*
 * Converts lengths held in points to text in the user's unit, and typed values back to points. The
 * fixed table kUnits drives it all: a unit's index is its place there, and its name is what the
 * preferences store. The Format methods ask GetCurrent for the index once, scale through Converted
 * and append the unit name.
 */
#include "foundation/GMeasureUnit.h"

#include "foundation/GLanguage.h"
#include "foundation/GPreferences.h"

#include <cstdio>
#include <string>

namespace {
struct Unit {
    const char* name;
    // Points per unit: dividing points by it gives the unit's value, multiplying goes back.
    double factor;
};
const Unit kUnits[5] = {{"pt", 1.0}, {"p", 12.0}, {"in", 72.0}, {"cm", 72.0 / 2.54}, {"mm", 72.0 / 25.4}};
// An index outside 0..4 falls back to points. Converted indexes the table directly, so its callers
// must pass an index already in range.
int32_t Clamp(int32_t i) { return i >= 0 && i < 5 ? i : 0; }

std::string Trim(std::string s)
{
    // Zeros are cut only behind a decimal point: "12.500" becomes "12.5" and "3.000" becomes "3",
    // while "100" stays.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    // A small negative value rounds to "-0.00", which the cuts above turn into "-0".
    if (s == "-0")
        s = "0";
    return s;
}

std::string Converted(double points, int32_t decimals, int32_t unit)
{
    double f = kUnits[unit].factor;
    // Units above 3 points get one more decimal: 100 points with 2 decimals print as "1.389" in
    // inches. Points and millimeters keep the count given.
    int32_t d = decimals + (f > 3.0 ? 1 : 0);
    d = d < 0 ? 0 : d > 20 ? 20 : d;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", int(d), points / f);
    return Trim(buf);
}
}  // namespace

int32_t GMeasureUnit::GetCurrent()
{
    // No stored unit, or a name of none of the units: points.
    const GBuffer section("General"), key("Unit");
    int32_t index = 0;
    if (GPreferences::HasAny(section, key) && Find(GPreferences::Get(section, key), index))
        return index;
    return 0;
}

void GMeasureUnit::SetCurrent(int32_t index)
{
    // The name is stored rather than the index, so it must stay one that Find recognises.
    GPreferences::Set(kGPrefUser, GBuffer("General"), GBuffer("Unit"), GetName(index));
    GPreferences::NotifyChanged();
}

GString GMeasureUnit::GetName(int32_t index) { return GString(kUnits[Clamp(index)].name); }
double GMeasureUnit::GetFactor(int32_t index) { return kUnits[Clamp(index)].factor; }

// Leaves index untouched when the name is unknown; GetCurrent and IndexOf rely on their preset 0.
bool GMeasureUnit::Find(const GString& name, int32_t& index)
{
    GBuffer a = name.ConvertTo(GASCIIEncoding::GetInstance());
    for (int32_t i = 0; i < 5; ++i) {
        if (a == GBuffer(kUnits[i].name)) {
            index = i;
            return true;
        }
    }
    return false;
}

int32_t GMeasureUnit::IndexOf(const GString& name)
{
    int32_t i = 0;
    return Find(name, i) ? i : 0;
}

void GMeasureUnit::FormatValue(GString& out, double points, int32_t decimals)
{
    int32_t u = GetCurrent();
    out = GString((Converted(points, decimals, u) + " " + kUnits[u].name).c_str());
}

void GMeasureUnit::FormatPoint(GString& out, const double xy[2], int32_t decimals)
{
    int32_t u = GetCurrent();
    // Appended from a string, not a literal in front: GCC 12 at -O3 falsely reports an
    // overlapping copy for "(" + text (GCC bug 105651).
    std::string text(1, '(');
    text += Converted(xy[0], decimals, u) + ", " + Converted(xy[1], decimals, u) + ") " + kUnits[u].name;
    out = GString(text.c_str());
}

void GMeasureUnit::FormatRect(GString& out, const double r[4], int32_t decimals)
{
    int32_t u = GetCurrent();
    // As FormatPoint: appended, not a literal in front.
    std::string text(1, '(');
    // The elements print in the order 0, 2, 1, 3, so {1, 2, 3, 4} in points reads "(1, 3, 2, 4)
    // pt".
    text += Converted(r[0], decimals, u) + ", " + Converted(r[2], decimals, u) + ", " + Converted(r[1], decimals, u) +
            ", " + Converted(r[3], decimals, u) + ") " + kUnits[u].name;
    out = GString(text.c_str());
}

GString GMeasureUnit::Number(double value)
{
    char buf[400];
    std::snprintf(buf, sizeof buf, "%f", value);
    return GString(Trim(buf).c_str());
}

// Six decimals before trimming and no unit name: 1 at the index of "cm" gives "28.346457".
void GMeasureUnit::ToPointsText(GString& out, double value, int32_t index) { out = Number(value * GetFactor(index)); }

void GMeasureUnit::RegisterBuiltInTexts()
{
    static const GStringTableEntry kNames[] = {
        {1300, "Points"}, {-1, "Picas"}, {-1, "Inches"}, {-1, "Centimeters"}, {-1, "Millimeters"}};
    GRegisterStringTable(GBuffer("enUS"), "WinAnsiEncoding", kNames, 5, false);
}
