/*
 * Keeps a moment as UTC calendar fields plus a separate zone offset, and converts it to and from
 * seconds, struct tm, PDF date strings and display text. Changes to the date and time fields go
 * through a count of seconds and back, which carries overflowing values into the neighbouring
 * fields. The zone is not part of the moment: it is added when a wall time is wanted and
 * subtracted when one is taken in. Month names and default patterns come from the string table
 * that RegisterBuiltInTexts fills.
 */
#include "foundation/GDateTime.h"

#include <climits>

#include "foundation/GLanguage.h"
#include "foundation/GLocalizedString.h"
#include "foundation/GPathName.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

// Fields are normalised as UTC (timegm), so no daylight-saving gap of the
// machine's zone can move a value.

namespace {
// Out-of-range values are allowed, since timegm carries them over: 31 February 2024 comes out as 2
// March, and hour 25 as 1 o'clock on the next day.
int64_t ToUtcSeconds(int32_t d, int32_t mo, int32_t y, int32_t h, int32_t mi, int32_t s)
{
    std::tm t{};
    t.tm_mday = d;
    t.tm_mon = mo - 1;
    t.tm_year = y - 1900;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return int64_t(timegm(&t));
}
}  // namespace

int64_t GDateTime::Seconds() const { return ToUtcSeconds(day, month, year, hour, minute, second); }

// When gmtime_r cannot represent the value, the fields keep what they held.
void GDateTime::FromSeconds(int64_t s)
{
    time_t t = time_t(s);
    std::tm b{};
    if (!gmtime_r(&t, &b))
        return;
    day = b.tm_mday;
    month = b.tm_mon + 1;
    year = b.tm_year + 1900;
    hour = b.tm_hour;
    minute = b.tm_min;
    second = b.tm_sec;
}

void GDateTime::Normalize() { FromSeconds(Seconds()); }

// Fills f as day, month, year, hour, minute, second, the order SetWall expects. The shift is done
// on a copy, so this value stays in UTC. With 23:30 UTC on 1 March and a zone of +01:00 the result
// is 00:30 on 2 March.
void GDateTime::Wall(int32_t f[6]) const
{
    GDateTime w(*this);
    w.FromSeconds(Seconds() + int64_t(zoneSign) * (zoneHours * 60 + zoneMinutes) * 60);
    f[0] = w.day;
    f[1] = w.month;
    f[2] = w.year;
    f[3] = w.hour;
    f[4] = w.minute;
    f[5] = w.second;
}

GDateTime::GDateTime(bool now)
{
    if (now) {
        time_t t = time(nullptr);
        if (t != time_t(-1))
            FromSeconds(int64_t(t));
        GetLocalZone(zoneSign, zoneHours, zoneMinutes);
    }
}

GDateTime::GDateTime(int32_t d, int32_t mo, int32_t y, bool utc)
{
    GetLocalZone(zoneSign, zoneHours, zoneMinutes);
    SetFields(d, mo, y, 12, 0, 0, utc);
}

GDateTime::GDateTime(int32_t d, int32_t mo, int32_t y, int32_t h, int32_t mi, int32_t s, bool utc)
{
    GetLocalZone(zoneSign, zoneHours, zoneMinutes);
    SetFields(d, mo, y, h, mi, s, utc);
}

// The fields are a wall time in the given zone, so the offset is subtracted to reach UTC: 15:30 at
// +05:30 is stored as 10:00. A sign of zero counts as plus.
GDateTime::GDateTime(int32_t d, int32_t mo, int32_t y, int32_t h, int32_t mi, int32_t s, int32_t sign, int32_t zh,
                     int32_t zm)
{
    zoneSign = sign < 0 ? -1 : 1;
    zoneHours = zh;
    zoneMinutes = zm;
    FromSeconds(ToUtcSeconds(d, mo, y, h, mi, s) - int64_t(zoneSign) * (zh * 60 + zm) * 60);
}

void GDateTime::Assign(const GDateTime& o)
{
    *this = o;
    Normalize();
}

// With utc false, mktime reads the fields in the machine's own zone, using the daylight-saving
// rule of that date and not the stored offset. The fields are stored first because the fallback
// needs them: when mktime returns -1, Normalize takes them as UTC.
void GDateTime::SetFields(int32_t d, int32_t mo, int32_t y, int32_t h, int32_t mi, int32_t s, bool utc)
{
    day = d;
    month = mo;
    year = y;
    hour = h;
    minute = mi;
    second = s;
    if (!utc) {
        std::tm t;
        FieldsToTm(d, mo, y, h, mi, s, t);
        time_t u = mktime(&t);
        if (u != time_t(-1)) {
            FromSeconds(int64_t(u));
            return;
        }
    }
    Normalize();
}

// A local date or time is joined with the other three fields of the value's
// local wall time, and the whole wall time is turned back into UTC with the
// value's zone.
void GDateTime::SetWall(const int32_t f[6])
{
    FromSeconds(ToUtcSeconds(f[0], f[1], f[2], f[3], f[4], f[5]) -
                int64_t(zoneSign) * (zoneHours * 60 + zoneMinutes) * 60);
}

// With utc false the date is replaced in the wall time of the value's zone, so the stored UTC day
// may differ from the argument. At +01:00, 23:30 UTC on 1 March reads as 00:30 on 2 March; setting
// 5 March stores 23:30 UTC on 4 March.
void GDateTime::SetDate(int32_t d, int32_t mo, int32_t y, bool utc)
{
    if (utc) {
        day = d;
        month = mo;
        year = y;
        Normalize();
    } else {
        int32_t f[6];
        Wall(f);
        f[0] = d;
        f[1] = mo;
        f[2] = y;
        SetWall(f);
    }
}

void GDateTime::SetTime(int32_t h, int32_t mi, int32_t s, bool utc)
{
    if (utc) {
        hour = h;
        minute = mi;
        second = s;
        Normalize();
    } else {
        int32_t f[6];
        Wall(f);
        f[3] = h;
        f[4] = mi;
        f[5] = s;
        SetWall(f);
    }
}

// The UTC fields are left alone, so the moment stays the same and its wall time changes.
void GDateTime::SetZone(int32_t sign, int32_t hours, int32_t minutes)
{
    zoneSign = sign < 0 ? -1 : 1;
    zoneHours = hours;
    zoneMinutes = minutes;
}

// Amounts may be negative. The sums are normalised once at the end and months are not clipped to
// their last day: 31 January 2023 plus one month becomes 31 February and ends as 3 March.
void GDateTime::Add(int32_t days, int32_t months, int32_t years, int32_t hours, int32_t minutes, int32_t seconds)
{
    day += days;
    month += months;
    year += years;
    hour += hours;
    minute += minutes;
    second += seconds;
    Normalize();
}

// Compares UTC fields from the year down, so the same moment in two zones gives 0. Both values
// must be normalised: 32 January and 1 February would otherwise count as different.
int32_t GDateTime::Compare(const GDateTime& o) const
{
    const int32_t a[6] = {year, month, day, hour, minute, second};
    const int32_t b[6] = {o.year, o.month, o.day, o.hour, o.minute, o.second};
    for (int i = 0; i < 6; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

double GDateTime::SecondsBetween(const GDateTime& o) const { return double(Seconds() - o.Seconds()); }

// The limit itself is excluded, so a limit of 0 gives false even for equal values.
bool GDateTime::IsWithin(const GDateTime& o, double seconds) const { return std::fabs(SecondsBetween(o)) < seconds; }

// Writes the wall time followed by its offset. 10:00 UTC on 1 March 2024 at +05:30 becomes
// D:20240301153000+05'30', and a zero offset is written as Z.
void GDateTime::ToPDFDate(GBuffer& out) const
{
    int32_t f[6];
    Wall(f);
    char buf[64];
    if (zoneHours == 0 && zoneMinutes == 0)
        std::snprintf(buf, sizeof buf, "D:%04u%02u%02u%02u%02u%02uZ", unsigned(f[2]), unsigned(f[1]), unsigned(f[0]),
                      unsigned(f[3]), unsigned(f[4]), unsigned(f[5]));
    else
        std::snprintf(buf, sizeof buf, "D:%04u%02u%02u%02u%02u%02u%c%02u'%02u'", unsigned(f[2]), unsigned(f[1]),
                      unsigned(f[0]), unsigned(f[3]), unsigned(f[4]), unsigned(f[5]), zoneSign < 0 ? '-' : '+',
                      unsigned(zoneHours), unsigned(zoneMinutes));
    out = buf;
}

// Returns 0 when the text is not accepted, 1 when it is, and 2 when a five-digit year had to be
// corrected. The value is changed only after the checks have passed, so a result of 0 leaves it as
// it was.
int32_t GDateTime::ParsePDFDate(const GBuffer& text)
{
    std::string t(reinterpret_cast<const char*>(text.GetData()), size_t(text.GetLength()));
    if (t.size() >= 2 && t[0] == 'D') {
        if (t[1] != ':')
            return 0;
        t = t.substr(2);
    }
    if (t.size() < 4)
        return 0;
    size_t zoneAt = t.find_first_of("+-Z");
    std::string date = t.substr(0, zoneAt);
    std::string zone = zoneAt == std::string::npos ? std::string() : t.substr(zoneAt);
    if (date.size() < 4)
        return 0;
    // These stand in for parts the text leaves out: "D:2024" is midnight on 1 January 2024.
    unsigned y = 2000, mo = 1, d = 1, h = 0, mi = 0, s = 0;
    int n;
    // A year such as 19103 is read with five digits and brought back to four: 19103 - 17100 =
    // 2003.
    bool corrected = date.size() >= 3 && date[1] == '9' && date[2] == '1';
    if (corrected) {
        n = std::sscanf(date.c_str(), "%5u%2u%2u%2u%2u%2u", &y, &mo, &d, &h, &mi, &s);
        y -= 17100;
    } else {
        n = std::sscanf(date.c_str(), "%4u%2u%2u%2u%2u%2u", &y, &mo, &d, &h, &mi, &s);
    }
    // Day 31 is accepted for each month; Normalize below then rolls a day that does not exist into
    // the next month.
    if (n < 1 || d < 1 || d > 31 || mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 59 || y > 9999)
        return 0;
    int32_t hh = int32_t(h), mm = int32_t(mi);
    if (!zone.empty() && zone[0] == 'Z') {
        SetZone(1, 0, 0);
    } else if (!zone.empty()) {
        int32_t sign = zone[0] == '-' ? -1 : 1;
        unsigned zh = 0, zm = 0;
        std::sscanf(zone.c_str() + 1, "%2u'%2u'", &zh, &zm);
        SetZone(sign, int32_t(zh), int32_t(zm));
        // The text holds a wall time, so the offset is taken off to reach UTC. This may give a
        // negative hour or minute, which Normalize settles. Without a zone in the text the fields
        // count as UTC and the current zone is kept.
        hh -= sign * int32_t(zh);
        mm -= sign * int32_t(zm);
    }
    day = int32_t(d);
    month = int32_t(mo);
    year = int32_t(y);
    hour = hh;
    minute = mm;
    second = int32_t(s);
    Normalize();
    return corrected ? 2 : 1;
}

int32_t GDateTime::IsPDFDate(const GBuffer& text)
{
    GDateTime t(true);
    return t.ParsePDFDate(text);
}

// The pattern's arguments are %1 day, %2 month name and %3 year, so the built-in "%2 %1, %3" gives
// "March 5, 2024".
void GDateTime::FormatDate(GString& out, bool utc, const GString& pattern) const
{
    int32_t f[6] = {day, month, year, hour, minute, second};
    if (!utc)
        Wall(f);
    GLocalizedString m = pattern.IsEmpty() ? GLocalizedString(2413) : GLocalizedString(pattern);
    m.AddInt(f[0]);
    m.AddStringID(2400 + f[1]);
    m.AddInt(f[2]);
    out = m.GetText();
}

// The loop adds seconds, minutes and hours in that order, so they become %1, %2 and %3. A custom
// pattern has to count on this, as the built-in "%3:%2:%1" does.
void GDateTime::FormatTime(GString& out, bool utc, const GString& pattern) const
{
    int32_t f[6] = {day, month, year, hour, minute, second};
    if (!utc)
        Wall(f);
    GLocalizedString m = pattern.IsEmpty() ? GLocalizedString(2414) : GLocalizedString(pattern);
    char buf[8];
    for (int i : {5, 4, 3}) {
        std::snprintf(buf, sizeof buf, "%02u", unsigned(f[i]));
        m.AddString(GString(buf));
    }
    out = m.GetText();
}

// Gives the offset in force now, daylight saving included, and +00:00 when the time cannot be
// read. An offset of -12600 seconds gives sign -1, 3 hours and (12600 - 10800) / 60 = 30 minutes.
void GDateTime::GetLocalZone(int32_t& sign, int32_t& hours, int32_t& minutes)
{
    sign = 1;
    hours = minutes = 0;
    time_t now = time(nullptr);
    std::tm local{};
    if (now == time_t(-1) || !localtime_r(&now, &local))
        return;
    long d = local.tm_gmtoff;
    sign = d < 0 ? -1 : 1;
    long e = d < 0 ? -d : d;
    hours = int32_t(e / 3600);
    minutes = int32_t((e - hours * 3600L) / 60);
}

// The order of the rows matters. FormatDate finds a month at 2400 plus its number, and the two
// patterns are asked for as 2413 and 2414, straight after December at 2412.
void GDateTime::RegisterBuiltInTexts()
{
    static const GStringTableEntry kTexts[] = {
        {2401, "January"}, {-1, "February"}, {-1, "March"},     {-1, "April"},     {-1, "May"},
        {-1, "June"},      {-1, "July"},     {-1, "August"},    {-1, "September"}, {-1, "October"},
        {-1, "November"},  {-1, "December"}, {-1, "%2 %1, %3"}, {-1, "%3:%2:%1"},
    };
    GRegisterStringTable(GBuffer("enUS"), "WinAnsiEncoding", kTexts, int32_t(sizeof kTexts / sizeof kTexts[0]), false);
}

GDateRecord GDateTime::Now(bool utc)
{
    GDateRecord r;
    if (!utc)
        return r;
    GDateTime now(true);
    return GDateRecord{now.day, now.month, now.year, now.hour, now.minute, now.second};
}

int32_t GDateTime::FieldsToTm(int32_t d, int32_t mo, int32_t y, int32_t h, int32_t mi, int32_t s, struct tm& out)
{
    out = tm{};
    out.tm_mday = d;
    out.tm_mon = mo - 1;
    out.tm_year = y - 1900;
    out.tm_hour = h;
    out.tm_min = mi;
    out.tm_sec = s;
    // Leaves it to mktime to work out whether daylight saving applies on that date.
    out.tm_isdst = -1;
    return out.tm_year;
}

int32_t GDateTime::ToTm(struct tm& out) const { return FieldsToTm(day, month, year, hour, minute, second, out); }

void GDateTime::TmToFields(const struct tm& in, int32_t& d, int32_t& mo, int32_t& y, int32_t& h, int32_t& mi,
                           int32_t& s)
{
    d = in.tm_mday;
    mo = in.tm_mon + 1;
    y = in.tm_year + 1900;
    h = in.tm_hour;
    mi = in.tm_min;
    s = in.tm_sec;
}

void GDateTime::FromTm(const struct tm& in)
{
    TmToFields(in, day, month, year, hour, minute, second);
    Normalize();
}

// The fields are both input and output, and they keep their values when the conversion cannot be
// done.
void GDateTime::ToZone(int32_t& d, int32_t& mo, int32_t& y, int32_t& h, int32_t& mi, int32_t& s, int32_t zoneSign,
                       int32_t zoneHours, int32_t zoneMinutes)
{
    // UTC plus the zone's offset, all in UTC arithmetic: no daylight-saving
    // gap of the machine's own zone can move the result.
    struct tm t;
    // Below this year the subtraction of 1900 in FieldsToTm would overflow.
    if (y < INT32_MIN + 1900)
        return;
    FieldsToTm(d, mo, y, h, mi, s, t);
    t.tm_isdst = 0;
    const time_t u = timegm(&t);
    // timegm reports failure as -1, which is also the true result for the last second of 1969, so
    // that one moment is let through.
    if (u == time_t(-1) && !(y == 1969 && mo == 12 && d == 31 && h == 23 && mi == 59 && s == 59))
        return;
    const time_t w = u + time_t(zoneSign) * (zoneHours * 60 + zoneMinutes) * 60;
    struct tm b;
    if (!gmtime_r(&w, &b) || b.tm_year > INT32_MAX - 1900)
        return;
    TmToFields(b, d, mo, y, h, mi, s);
}

// Uses the machine's zone rules for the given date. On failure the fields are left as they were.
void GDateTime::LocalToUTC(int32_t& d, int32_t& mo, int32_t& y, int32_t& h, int32_t& mi, int32_t& s)
{
    if (y < INT32_MIN + 1900)
        return;
    struct tm t;
    FieldsToTm(d, mo, y, h, mi, s, t);
    const time_t u = std::mktime(&t);
    struct tm b;
    if (u == time_t(-1) || !gmtime_r(&u, &b) || b.tm_year > INT32_MAX - 1900)
        return;
    TmToFields(b, d, mo, y, h, mi, s);
}
