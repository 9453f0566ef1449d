#include "foundation/GDateTime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace {
std::string Pdf(const GDateTime& d)
{
    GBuffer b;
    d.ToPDFDate(b);
    return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}
// Runs the test in a fixed time zone.
struct ZoneGuard {
    std::string old;
    bool had;
    explicit ZoneGuard(const char* tz)
    {
        const char* o = std::getenv("TZ");
        had = o != nullptr;
        if (o)
            old = o;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneGuard()
    {
        if (had)
            setenv("TZ", old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
};
}  // namespace

TEST(DateTime, PdfDates)
{
    struct Case {
        const char* text;
        int32_t result;
        int32_t d, mo, y, h, mi, s;
        const char* written;  // "" when unchanged or not read
    } cases[] = {
        {"D:20151023143000+02'00'", 1, 23, 10, 2015, 12, 30, 0, "D:20151023143000+02'00'"},
        {"D:19100010112000000Z", 2, 1, 1, 2000, 12, 0, 0, "D:20000101120000Z"},
        {"D:20151023143000-01'30'", 1, 23, 10, 2015, 16, 0, 0, "D:20151023143000-01'30'"},
        {"D:20000101003000+02'00'", 1, 31, 12, 1999, 22, 30, 0, "D:20000101003000+02'00'"},
        // The zone's two-digit hours and minutes are taken as written; normalising carries them.
        {"D:20151023143000+25'00'", 1, 22, 10, 2015, 13, 30, 0, "D:20151023143000+25'00'"},
        {"Dx2015", 0, 0, 0, 0, 0, 0, 0, ""},
        {"D:201", 0, 0, 0, 0, 0, 0, 0, ""},
        {"D:20151323", 0, 0, 0, 0, 0, 0, 0, ""},
        {"D:2015102325", 0, 0, 0, 0, 0, 0, 0, ""},
        {"D:abcd", 0, 0, 0, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        GDateTime d;
        int32_t r = d.ParsePDFDate(GBuffer(c.text));
        EXPECT_EQ(r, c.result) << c.text;
        if (r == 0) {
            EXPECT_TRUE(d == GDateTime()) << c.text;
            continue;
        }
        EXPECT_EQ(d.day, c.d) << c.text;
        EXPECT_EQ(d.month, c.mo) << c.text;
        EXPECT_EQ(d.year, c.y) << c.text;
        EXPECT_EQ(d.hour, c.h) << c.text;
        EXPECT_EQ(d.minute, c.mi) << c.text;
        EXPECT_EQ(d.second, c.s) << c.text;
        EXPECT_EQ(Pdf(d), c.written) << c.text;
    }
    GDateTime bare;
    bare.SetZone(-1, 5, 0);
    ASSERT_EQ(bare.ParsePDFDate(GBuffer("20230415")), 1);
    EXPECT_EQ(bare.hour, 0);
    EXPECT_EQ(bare.day, 15);
    EXPECT_EQ(bare.zoneHours, 5);  // the earlier zone stays
}

TEST(DateTime, NormalisingAndComparing)
{
    GDateTime d(31, 1, 2015, 10, 0, 0, true);
    d.AddMonths(1);
    EXPECT_EQ(d.day, 3);
    EXPECT_EQ(d.month, 3);
    GDateTime leap(31, 1, 2016, 10, 0, 0, true);
    leap.AddMonths(1);
    EXPECT_EQ(leap.day, 2);
    GDateTime late(1, 1, 2015, 25, 0, 0, true);
    EXPECT_EQ(late.day, 2);
    EXPECT_EQ(late.hour, 1);
    EXPECT_EQ(late.Compare(d), -1);
    EXPECT_EQ(d.DaysBetween(late), 60);
    EXPECT_TRUE(late.IsWithin(GDateTime(2, 1, 2015, 1, 0, 30, true), 31));

    // Assign normalises the copied fields.
    GDateTime raw;
    raw.day = 32;
    GDateTime copy;
    copy.Assign(raw);
    EXPECT_EQ(copy.day, 1);
    EXPECT_EQ(copy.month, 2);

    // A local date or time keeps the other fields of the value's wall time:
    // 23:00 UTC on 1 January in zone +2 is 01:00 on 2 January there.
    GDateTime z(1, 1, 2015, 23, 0, 0, 1, 0, 0);
    z.SetZone(1, 2, 0);
    GDateTime date(z);
    date.SetDate(5, 3, 2015, false);
    EXPECT_EQ(date.day, 4);  // 01:00 on 5 March at +2 is 23:00 UTC on 4 March
    EXPECT_EQ(date.month, 3);
    EXPECT_EQ(date.hour, 23);
    GDateTime time(z);
    time.SetTime(10, 15, 0, false);  // 10:15 on 2 January at +2
    EXPECT_EQ(time.day, 2);
    EXPECT_EQ(time.hour, 8);
    EXPECT_EQ(time.minute, 15);
}

TEST(DateTime, LocalZoneAndTexts)
{
    ZoneGuard tz("UTC-3");  // three hours east of Greenwich
    int32_t sign, hours, minutes;
    GDateTime::GetLocalZone(sign, hours, minutes);
    EXPECT_EQ(sign, 1);
    EXPECT_EQ(hours, 3);
    EXPECT_EQ(minutes, 0);
    GDateTime local(23, 10, 2015, 14, 30, 5, false);  // a local wall time
    EXPECT_EQ(local.hour, 11);
    GString out;
    local.FormatTime(out, false, GString());
    EXPECT_EQ(out.ToUTF8(), "14:30:05");
    local.FormatDate(out, false, GString());
    EXPECT_EQ(out.ToUTF8(), "October 23, 2015");
    local.FormatTime(out, true, GString("%3h%2"));
    EXPECT_EQ(out.ToUTF8(), "11h30");
}

// Zone and C-record helpers: UTC to a zone's wall time (across a day and a
// year), a local time of the machine to UTC, and the record copies.
TEST(DateTime, ZoneAndRecordHelpers)
{
    ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Row {
        int32_t f[6], sign, hours, minutes, want[6];
    } rows[] = {
        {{31, 12, 2023, 23, 30, 0}, 1, 5, 30, {1, 1, 2024, 5, 0, 0}},
        {{1, 1, 2024, 2, 15, 10}, -1, 3, 0, {31, 12, 2023, 23, 15, 10}},
        // The machine's own daylight-saving gap (31 March 2024, 02:00-03:00) plays no part.
        {{31, 3, 2024, 1, 30, 0}, 1, 0, 45, {31, 3, 2024, 2, 15, 0}},
    };
    for (const Row& r : rows) {
        int32_t d = r.f[0], mo = r.f[1], y = r.f[2], h = r.f[3], mi = r.f[4], s = r.f[5];
        GDateTime::ToZone(d, mo, y, h, mi, s, r.sign, r.hours, r.minutes);
        EXPECT_EQ((std::vector<int32_t>{d, mo, y, h, mi, s}), std::vector<int32_t>(r.want, r.want + 6));
    }
    // Winter: one hour east of UTC; summer: two.
    int32_t d = 15, mo = 1, y = 2024, h = 12, mi = 0, s = 0;
    GDateTime::LocalToUTC(d, mo, y, h, mi, s);
    EXPECT_EQ((std::vector<int32_t>{d, mo, y, h, mi, s}), (std::vector<int32_t>{15, 1, 2024, 11, 0, 0}));
    d = 1, mo = 7, y = 2024, h = 0, mi = 30, s = 0;
    GDateTime::LocalToUTC(d, mo, y, h, mi, s);
    EXPECT_EQ((std::vector<int32_t>{d, mo, y, h, mi, s}), (std::vector<int32_t>{30, 6, 2024, 22, 30, 0}));

    GDateTime v(23, 10, 2015, 14, 30, 5, true);
    struct tm t;
    EXPECT_EQ(v.ToTm(t), 115);
    EXPECT_EQ(t.tm_mon, 9);
    EXPECT_EQ(t.tm_mday, 23);
    EXPECT_EQ(t.tm_isdst, -1);
    EXPECT_EQ(GDateTime::Mktime(t) - GDateTime::Mktime(t), 0);
    struct tm g;
    const time_t at = 1445610605;  // 2015-10-23 14:30:05 UTC
    ASSERT_TRUE(GDateTime::Gmtime(at, g));
    GDateTime back;
    back.FromTm(g);
    EXPECT_TRUE(back == v);
    ASSERT_TRUE(GDateTime::Localtime(at, g));
    EXPECT_EQ(g.tm_hour, 16);  // CEST
    EXPECT_EQ(GDateTime::Difftime(at + 60, at), 60.0);
    EXPECT_GT(GDateTime::Time(), at);
    int32_t f[6];
    GDateTime::TmToFields(g, f[0], f[1], f[2], f[3], f[4], f[5]);
    EXPECT_EQ((std::vector<int32_t>(f, f + 6)), (std::vector<int32_t>{23, 10, 2015, 16, 30, 5}));
    // Fields that cannot be converted stay as they were.
    d = 31, mo = 12, y = INT32_MAX, h = 23, mi = 30, s = 0;
    GDateTime::ToZone(d, mo, y, h, mi, s, 1, 1, 0);  // the next year has no number
    EXPECT_EQ((std::vector<int32_t>{d, mo, y, h}), (std::vector<int32_t>{31, 12, INT32_MAX, 23}));
    y = INT32_MIN;
    GDateTime::LocalToUTC(d, mo, y, h, mi, s);
    EXPECT_EQ((std::vector<int32_t>{d, mo, y, h}), (std::vector<int32_t>{31, 12, INT32_MIN, 23}));
}
