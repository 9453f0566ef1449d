// GDateTime: a calendar moment kept as broken-down UTC with the time-zone offset
// in which it is shown; PDF date texts ("D:YYYYMMDDHHmmSSZ", "+HH'mm'"),
// localisable date and time patterns, comparisons and shifts. Fields are
// normalised after every change (25 o'clock is 1 o'clock of the next day).
#pragma once

#include "foundation/GString.h"

#include <cstdint>
#include <ctime>

struct GDateRecord;

class GDateTime {
public:
    explicit GDateTime(bool now = false);
    GDateTime(int32_t day, int32_t month, int32_t year, bool utc);
    GDateTime(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute, int32_t second, bool utc);
    // A wall time in the given zone.
    GDateTime(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute, int32_t second, int32_t zoneSign,
              int32_t zoneHours, int32_t zoneMinutes);
    void Assign(const GDateTime& o);

    void SetFields(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute, int32_t second, bool utc);
    void SetDate(int32_t day, int32_t month, int32_t year, bool utc);
    void SetTime(int32_t hour, int32_t minute, int32_t second, bool utc);
    void SetZone(int32_t sign, int32_t hours, int32_t minutes);
    void Add(int32_t days, int32_t months, int32_t years, int32_t hours, int32_t minutes, int32_t seconds);
    void AddDays(int32_t n) { Add(n, 0, 0, 0, 0, 0); }
    void AddMonths(int32_t n) { Add(0, n, 0, 0, 0, 0); }

    int32_t Compare(const GDateTime& o) const;
    bool operator==(const GDateTime& o) const { return Compare(o) == 0; }
    double SecondsBetween(const GDateTime& o) const;
    int32_t DaysBetween(const GDateTime& o) const { return int32_t(SecondsBetween(o) / 86400.0); }
    bool IsWithin(const GDateTime& o, double seconds) const;

    void ToPDFDate(GBuffer& out) const;
    // 0 not a date (unchanged), 1 read, 2 read with the "19100" year correction.
    int32_t ParsePDFDate(const GBuffer& text);
    static int32_t IsPDFDate(const GBuffer& text);
    // Patterns: "%1" day, "%2" month name, "%3" year (string 2413 when empty);
    // "%1" second, "%2" minute, "%3" hour (string 2414 when empty).
    void FormatDate(GString& out, bool utc, const GString& pattern) const;
    void FormatTime(GString& out, bool utc, const GString& pattern) const;

    // The machine's current offset from UTC (daylight saving included).
    static void GetLocalZone(int32_t& sign, int32_t& hours, int32_t& minutes);
    // UTC fields to the wall time of the given zone, and local wall-time
    // fields of the machine to UTC; the fields stay as they are when a
    // conversion fails.
    static void ToZone(int32_t& day, int32_t& month, int32_t& year, int32_t& hour, int32_t& minute, int32_t& second,
                       int32_t zoneSign, int32_t zoneHours, int32_t zoneMinutes);
    static void LocalToUTC(int32_t& day, int32_t& month, int32_t& year, int32_t& hour, int32_t& minute,
                           int32_t& second);
    // Field copies to and from C time records (month - 1, year - 1900, the
    // daylight-saving flag -1: unknown); ToTm and FieldsToTm answer year - 1900.
    int32_t ToTm(struct tm& out) const;
    static int32_t FieldsToTm(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute, int32_t second,
                              struct tm& out);
    void FromTm(const struct tm& in);
    static void TmToFields(const struct tm& in, int32_t& day, int32_t& month, int32_t& year, int32_t& hour,
                           int32_t& minute, int32_t& second);
    // The C run time's functions (time_t has 64 bits here); Gmtime and
    // Localtime fill the caller's record and answer it, or null on failure.
    static double Difftime(time_t a, time_t b) { return std::difftime(a, b); }
    static struct tm* Gmtime(const time_t& t, struct tm& out) { return gmtime_r(&t, &out); }
    static struct tm* Localtime(const time_t& t, struct tm& out) { return localtime_r(&t, &out); }
    static time_t Mktime(struct tm& t) { return std::mktime(&t); }
    static time_t Time(time_t* out = nullptr) { return std::time(out); }

    // Registers the English month names (2401-2412) and patterns (2413, 2414).
    static void RegisterBuiltInTexts();
    // UTC from the system clock when utc is set; else 1 January 1980.
    static GDateRecord Now(bool utc);

    int32_t day = 1, month = 1, year = 1980, hour = 0, minute = 0, second = 0;
    int32_t zoneSign = 1, zoneHours = 0, zoneMinutes = 0;

private:
    void Normalize();
    int64_t Seconds() const;  // seconds since 1970, UTC
    void FromSeconds(int64_t s);
    void Wall(int32_t f[6]) const;     // the local wall time in the value's zone
    void SetWall(const int32_t f[6]);  // the UTC fields of a wall time in the value's zone
};
