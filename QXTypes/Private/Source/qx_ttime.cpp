// Time stamps and intervals.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_packingcodes.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_ttime.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <platform/os/os.h>

namespace {

const char kSourceFile[] = "QXTypes/Private/Source/qx_ttime";
constexpr QX_TInt64 kMillion = 1000000;

// Shared by all threads, hence atomic. It is set only after ResetTimeZone has returned, so whoever
// reads true can rely on the reset being done.
std::atomic<bool> g_zoneInitialised{false};

void EnsureZone() {
  if (!g_zoneInitialised.load()) {
    qxos::ResetTimeZone();
    g_zoneInitialised.store(true);
  }
}

// Being marked noreturn, it lets callers carry on after the test without a return value of their
// own for the failing case.
[[noreturn]] void IllegalTime() { QX_RAISE_AT(QX_EIllegalTime(), kSourceFile); }

// Stamps hold 32-bit unsigned seconds: a conversion outside 1970..2106 cannot be stored and
// is refused instead of wrapping round to an unrelated time.
QX_TUInt32 CheckedSeconds(QX_TInt64 t) {
  // 4294967295 is the last value accepted; 4294967296 and -1 both raise.
  if (t < 0 || t > 0xFFFFFFFFLL) IllegalTime();
  return static_cast<QX_TUInt32>(t);
}

// Local calendar record to a UTC instant; false when the system cannot convert it.
bool MakeLocal(const std::tm& record, QX_TInt64& out) {
  // The conversion writes into a local of the exact type it takes by reference, and `out` is left
  // untouched on failure.
  std::int64_t t = 0;
  // The record's own daylight-saving flag is handed on, so the caller chooses: 0 or a positive
  // value states which time is meant, -1 leaves it to the system.
  if (!qxos::LocalToUtc(record, record.tm_isdst, t)) return false;
  out = t;
  return true;
}

QX_TString FormatRecord(const std::tm& record, const char* format) {
  char buffer[256];
  std::size_t n = std::strftime(buffer, sizeof buffer, format, &record);
  // strftime returns 0 both when the result does not fit into the 256 bytes, terminator included,
  // and when it is really empty. Either way the caller gets an empty string.
  if (n == 0) return QX_TString();
  return QX_TString(buffer, static_cast<int>(n));
}

// Skips white space, then reads a run of decimal digits as a number (an empty run gives 0); more than nine digits are
// a syntax error, since no field of a time needs them.
QX_TInt64 ReadDigits(QX_THumanReadableStream& s) {
  s.SkipCharacters(QX_TString(" \t\n\r"));
  // The limit of ten is one more than allowed, so that an overlong run shows up in the size test
  // without being read to its end. The digits are copied into a std::string because the text they
  // come from is a temporary.
  std::string digits = s.ReadWhileIn(QX_TString("0123456789"), 10).ToUTF8();
  if (digits.size() > 9) s.RaiseSyntaxError();
  QX_TInt64 v = 0;
  // With at most nine digits the value stays at or below 999999999.
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

QX_IMPLEMENT_CLASS(QX_TTime, QX_TObject, &QX_TTime::InitialiseClass, QX_IPackable, QX_IPrintable, QX_IHumanReadable)
QX_IMPLEMENT_CLASS(QX_TInterval, QX_TObject, nullptr, QX_IPackable, QX_IPrintable, QX_IHumanReadable)

// ---------------------------------------------------------------- QX_TTime

bool QX_TTime::InitialiseClass() {
  QX_RegisterPackingCode(QX_kPackCodeTime, ClassDescriptor());
  return true;
}

long QX_TTime::GetTimeZone() {
  EnsureZone();
  return qxos::StandardTimeOffset();
}

// The clock's universal time is taken directly: going through the local wall clock and back
// would be ambiguous in the hour repeated when daylight saving ends.
QX_TTime::QX_TTime() {
  EnsureZone();
  std::int64_t seconds = 0;
  std::uint32_t micro = 0;
  qxos::CurrentTime(seconds, micro);
  m_seconds = static_cast<QX_TUInt32>(seconds);
  // The clock is cut down to whole milliseconds: 123456 microseconds become 123000.
  m_micro = micro / 1000 * 1000;
}

// The record is both input and output, and its daylight-saving flag takes part in the conversion,
// so the caller has to set tm_isdst as well. When the time is refused, the exception leaves the
// record as it was, since it is rewritten only at the end.
QX_TTime::QX_TTime(std::tm* localRecord) {
  EnsureZone();
  QX_TInt64 t = 0;
  if (!MakeLocal(*localRecord, t)) IllegalTime();
  m_seconds = CheckedSeconds(t);
  qxos::LocalTime normalised;
  if (qxos::UtcToLocal(t, normalised)) *localRecord = normalised.fields;  // the record normalised in place
}

QX_TTime::QX_TTime(const QX_TInt64& timeValue) {
  // -1 is the value with which std::time and std::mktime report failure, so it is not taken as a
  // time.
  if (timeValue == -1) IllegalTime();
  m_seconds = static_cast<QX_TUInt32>(timeValue);
}

QX_TTime::QX_TTime(QX_TInt16 year, QX_TUInt8 month, QX_TUInt8 day, QX_TUInt8 hour, QX_TUInt8 minute,
                   QX_TUInt8 second, QX_TUInt32 microseconds)
    : QX_TTime(0, year, month, day, hour, minute, second, microseconds) {}

// A zone of 1 means the fields are universal time; any other value means local time, which is what
// the constructor without a zone passes as 0.
QX_TTime::QX_TTime(int zone, QX_TInt16 year, QX_TUInt8 month, QX_TUInt8 day, QX_TUInt8 hour, QX_TUInt8 minute,
                   QX_TUInt8 second, QX_TUInt32 microseconds) {
  EnsureZone();
  std::tm r{};
  // std::tm counts years from 1900 and months from 0, so 2024 and 3 are stored as 124 and 2.
  r.tm_year = year - 1900;
  r.tm_mon = month - 1;
  r.tm_mday = day;
  r.tm_hour = hour;
  r.tm_min = minute;
  r.tm_sec = second;
  QX_TInt64 t;
  if (zone == 1) {
    // Universal time has no daylight saving, so the flag is fixed at 0. For local fields below, -1
    // lets the system find out whether it applies on that date.
    r.tm_isdst = 0;
    t = qxos::BrokenToUtc(r);
  } else {
    r.tm_isdst = -1;
    if (!MakeLocal(r, t)) IllegalTime();
  }
  m_seconds = CheckedSeconds(t);
  m_micro = microseconds;
}

QX_TTime::QX_TTime(QX_TUInt32 seconds, QX_TUInt32 microseconds) : m_seconds(seconds), m_micro(microseconds) {
  // Surplus microseconds are carried into the seconds: 10 s and 2500000 microseconds become 12 s
  // and 500000.
  while (m_micro > kMillion) {
    m_micro -= kMillion;
    ++m_seconds;
  }
}

QX_TTime& QX_TTime::Assign(const QX_TTime& other) {
  m_seconds = other.m_seconds;
  m_micro = other.m_micro;
  return *this;
}

QX_TTime& QX_TTime::operator+=(const QX_TInterval& i) {
  // The microseconds are added in signed 64 bits so that a negative sum can be seen and borrowed
  // for. 10.2 s plus an interval of -1.5 s gives -300000, which becomes 700000 with one second
  // less: 8.7 s.
  QX_TInt64 m = static_cast<QX_TInt64>(m_micro) + i.GetMicroseconds();
  // Casting a negative count of seconds to unsigned is intended: -1 becomes 4294967295, and adding
  // it modulo 2^32 subtracts one.
  QX_TUInt32 s = m_seconds + static_cast<QX_TUInt32>(i.GetSeconds());
  if (m < 0) {
    m += kMillion;
    --s;
  } else if (m > kMillion) {
    m -= kMillion;
    ++s;
  }
  m_seconds = s;
  m_micro = static_cast<QX_TUInt32>(m);
  return *this;
}

QX_TTime& QX_TTime::operator-=(const QX_TInterval& i) {
  // Mirror image of operator+=. 10.2 s minus 1.5 s gives -300000 microseconds and 9 s, and after
  // the borrow 700000 and 8 s.
  QX_TInt64 m = static_cast<QX_TInt64>(m_micro) - i.GetMicroseconds();
  QX_TUInt32 s = m_seconds - static_cast<QX_TUInt32>(i.GetSeconds());
  if (m < 0) {
    m += kMillion;
    --s;
  } else if (m > kMillion) {
    m -= kMillion;
    ++s;
  }
  m_seconds = s;
  m_micro = static_cast<QX_TUInt32>(m);
  return *this;
}

QX_TTime QX_TTime::operator+(const QX_TInterval& i) const {
  QX_TTime t(*this);
  t += i;
  return t;
}

QX_TTime QX_TTime::operator-(const QX_TInterval& i) const {
  QX_TTime t(*this);
  t -= i;
  return t;
}

// The result is positive when this time is the later one.
QX_TInterval QX_TTime::operator-(const QX_TTime& other) const { return QX_TInterval(*this, other); }

bool QX_TTime::IsWithinSecond(const QX_TTime& other) const {
  // Within the same whole second the microseconds cannot make up a full second.
  if (m_seconds == other.m_seconds) return true;
  if (m_seconds > other.m_seconds + 1u || m_seconds < other.m_seconds - 1u) return false;
  // For neighbouring seconds the microseconds decide. 10.9 against 11.2 normalises to 0 s and
  // -300000, which is within a second; 10.2 against 11.9 stays at -1 s and -700000, which is not.
  return QX_TInterval(*this, other).GetSeconds() == 0;
}

// The local getters, setters and text forms all go through here, so the zone is set up before any
// of them needs it.
std::tm QX_TTime::Local() const {
  EnsureZone();
  qxos::LocalTime local;
  qxos::UtcToLocal(static_cast<std::int64_t>(m_seconds), local);
  return local.fields;
}

std::tm QX_TTime::Universal() const {
  std::tm r{};
  qxos::UtcToBroken(static_cast<std::int64_t>(m_seconds), r);
  return r;
}

// %x and %X are the date and time forms of the current C locale, so this text varies with the
// locale. WriteBody uses a fixed layout that ReadBody can parse.
QX_TString QX_TTime::ToString() const { return FormatRecord(Local(), "%x %X"); }
QX_TString QX_TTime::Format(const QX_TString& format) const { return FormatRecord(Local(), format.ToUTF8()); }
QX_TString QX_TTime::FormatUTC(const QX_TString& format) const {
  return FormatRecord(Universal(), format.ToUTF8());
}

// Every getter converts the stamp afresh. Code that needs several fields gets them at one go from
// Local or Universal.
QX_TUInt8 QX_TTime::GetDay() const { return static_cast<QX_TUInt8>(Local().tm_mday); }
QX_TUInt8 QX_TTime::GetMonth() const { return static_cast<QX_TUInt8>(Local().tm_mon + 1); }
QX_TInt16 QX_TTime::GetYear() const { return static_cast<QX_TInt16>(Local().tm_year + 1900); }
QX_TUInt8 QX_TTime::GetHour() const { return static_cast<QX_TUInt8>(Local().tm_hour); }
QX_TUInt8 QX_TTime::GetMinute() const { return static_cast<QX_TUInt8>(Local().tm_min); }
QX_TUInt8 QX_TTime::GetSecond() const { return static_cast<QX_TUInt8>(Local().tm_sec); }
// tm_wday starts at 0 for Sunday, so the result runs from 1 for Sunday to 7 for Saturday.
QX_TUInt8 QX_TTime::GetDayOfWeek() const { return static_cast<QX_TUInt8>(Local().tm_wday + 1); }
QX_TUInt8 QX_TTime::GetUTCDay() const { return static_cast<QX_TUInt8>(Universal().tm_mday); }
QX_TUInt8 QX_TTime::GetUTCMonth() const { return static_cast<QX_TUInt8>(Universal().tm_mon + 1); }
QX_TInt16 QX_TTime::GetUTCYear() const { return static_cast<QX_TInt16>(Universal().tm_year + 1900); }
QX_TUInt8 QX_TTime::GetUTCHour() const { return static_cast<QX_TUInt8>(Universal().tm_hour); }
QX_TUInt8 QX_TTime::GetUTCMinute() const { return static_cast<QX_TUInt8>(Universal().tm_min); }
QX_TUInt8 QX_TTime::GetUTCSecond() const { return static_cast<QX_TUInt8>(Universal().tm_sec); }
QX_TUInt8 QX_TTime::GetUTCDayOfWeek() const { return static_cast<QX_TUInt8>(Universal().tm_wday + 1); }

// A local field is changed on the local record and converted back. The record keeps its
// daylight-saving flag, so that a time in the hour repeated at the end of daylight saving
// stays in the occurrence it was in; when the change moves the time across a daylight-saving
// boundary (a month in winter set to one in summer), the flag no longer fits and the system
// decides, so that the wall-clock fields read back as they were set.
template <class F>
QX_TTime& QX_TTime::SetLocalField(F change) {
  std::tm r = Local();
  // Noted before the change, to be compared with the flag that applies at the new time.
  const int dst = r.tm_isdst;
  change(r);
  QX_TInt64 t;
  if (!MakeLocal(r, t)) IllegalTime();
  // A time outside the range of a stamp is not converted back; CheckedSeconds raises for it below.
  if (t >= 0 && t <= 0xFFFFFFFFLL) {
    qxos::LocalTime back;
    qxos::UtcToLocal(t, back);
    // Where summer time is one hour ahead, 12:00 in January moved to July with the flag still 0 is
    // taken as standard time and reads back as 13:00. The flags differ, and the second conversion
    // with -1 yields 12:00.
    if (back.fields.tm_isdst != dst) {
      std::tm again = r;
      again.tm_isdst = -1;
      if (!MakeLocal(again, t)) IllegalTime();
    }
  }
  // The stamp is written only once everything has succeeded, so a raised exception leaves the old
  // time in place. The microseconds are not touched.
  m_seconds = CheckedSeconds(t);
  return *this;
}

template <class F>
QX_TTime& QX_TTime::SetUniversalField(F change) {
  std::tm r = Universal();
  change(r);
  // One conversion is enough here, because universal time has no daylight-saving flag that could
  // stop fitting.
  r.tm_isdst = 0;
  m_seconds = CheckedSeconds(qxos::BrokenToUtc(r));
  return *this;
}

// Each setter converts at once, so changing several fields in a row passes through the dates in
// between, and each of these has to be convertible too.
QX_TTime& QX_TTime::SetDay(QX_TUInt8 v) { return SetLocalField([v](std::tm& r) { r.tm_mday = v; }); }
QX_TTime& QX_TTime::SetMonth(QX_TUInt8 v) { return SetLocalField([v](std::tm& r) { r.tm_mon = v - 1; }); }
QX_TTime& QX_TTime::SetYear(QX_TInt16 v) { return SetLocalField([v](std::tm& r) { r.tm_year = v - 1900; }); }
QX_TTime& QX_TTime::SetHour(QX_TUInt8 v) { return SetLocalField([v](std::tm& r) { r.tm_hour = v; }); }
QX_TTime& QX_TTime::SetMinute(QX_TUInt8 v) { return SetLocalField([v](std::tm& r) { r.tm_min = v; }); }
QX_TTime& QX_TTime::SetSecond(QX_TUInt8 v) { return SetLocalField([v](std::tm& r) { r.tm_sec = v; }); }
QX_TTime& QX_TTime::SetUTCDay(QX_TUInt8 v) { return SetUniversalField([v](std::tm& r) { r.tm_mday = v; }); }
QX_TTime& QX_TTime::SetUTCMonth(QX_TUInt8 v) { return SetUniversalField([v](std::tm& r) { r.tm_mon = v - 1; }); }
QX_TTime& QX_TTime::SetUTCYear(QX_TInt16 v) { return SetUniversalField([v](std::tm& r) { r.tm_year = v - 1900; }); }
QX_TTime& QX_TTime::SetUTCHour(QX_TUInt8 v) { return SetUniversalField([v](std::tm& r) { r.tm_hour = v; }); }
QX_TTime& QX_TTime::SetUTCMinute(QX_TUInt8 v) { return SetUniversalField([v](std::tm& r) { r.tm_min = v; }); }
QX_TTime& QX_TTime::SetUTCSecond(QX_TUInt8 v) { return SetUniversalField([v](std::tm& r) { r.tm_sec = v; }); }

// Unpack reads the two numbers in this same order, seconds first; a change to one side needs the
// same change to the other.
QX_IPacking& QX_TTime::Pack(QX_IPacking& s) const { return s.PackUInt32(m_seconds).PackUInt32(m_micro); }
QX_IUnpacking& QX_TTime::Unpack(QX_IUnpacking& s) { return s.UnpackUInt32(m_seconds).UnpackUInt32(m_micro); }

bool QX_TTime::IsEqual(const QX_IPackable& other) const {
  const QX_TTime* o = QX_DynamicCast<QX_TTime>(&other);
  return o && *o == *this;
}

std::ostream& QX_TTime::Print(std::ostream& out) const { return out << ToString().ToUTF8(); }

bool QX_TTime::WriteBody(QX_THumanReadableStream& s) const {
  std::tm r = Local();
  char buffer[96];
  // The microseconds are padded to six digits because they are read back as a decimal fraction:
  // 250 has to be written as .000250, not .250.
  std::snprintf(buffer, sizeof buffer, "%d/%d/%d %02d:%02d:%02d.%06d", r.tm_mday, r.tm_mon + 1, r.tm_year + 1900,
                r.tm_hour, r.tm_min, r.tm_sec, static_cast<int>(m_micro));
  s.WriteText(buffer);
  return false;
}

bool QX_TTime::ReadBody(QX_THumanReadableStream& s) {
  QX_TInt64 day = ReadDigits(s);
  if (day > 31) s.RaiseSyntaxError();
  if (s.ReadChar() != '/') s.RaiseSyntaxError();
  QX_TInt64 month = ReadDigits(s);
  // The lower bound also catches a missing month, since ReadDigits returns 0 for an empty run.
  if (month < 1 || month > 12) s.RaiseSyntaxError();
  if (s.ReadChar() != '/') s.RaiseSyntaxError();
  QX_TInt64 year = ReadDigits(s);
  // The year is narrowed to 16 signed bits below, and 32767 is the largest value that fits.
  if (year > 32767) s.RaiseSyntaxError();
  s.SkipCharacters(QX_TString(" \t\n\r"));
  char c = s.ReadChar();
  if (c == '}') {
    // A date without a time: midnight, local time, of that date.
    Assign(QX_TTime(static_cast<QX_TInt16>(year), static_cast<QX_TUInt8>(month), static_cast<QX_TUInt8>(day)));
    // True goes with the closing brace having been taken from the stream already; the path with a
    // time does not read it and returns false.
    return true;
  }
  // The character is the first of the hour and has to be returned before ReadDigits can read the
  // number.
  s.PutBack(c);
  QX_TInt64 hour = ReadDigits(s);
  if (hour > 23) s.RaiseSyntaxError();
  if (s.ReadChar() != ':') s.RaiseSyntaxError();
  QX_TInt64 minute = ReadDigits(s);
  if (minute > 59) s.RaiseSyntaxError();
  double x = 0;
  c = s.ReadChar();
  // The seconds are optional: "12:30" leaves x at 0, and the character read in place of the colon
  // goes back to the stream.
  if (c == ':')
    s.ReadDouble(x);
  else
    s.PutBack(c);
  // Written as a negated condition so that a NaN, for which every comparison is false, is refused
  // as well.
  if (!(x >= 0 && x < 1e9)) s.RaiseSyntaxError();
  double whole = std::floor(x);
  QX_TUInt8 second = static_cast<QX_TUInt8>(static_cast<QX_TInt64>(whole));
  // Adding one half before the floor rounds to the nearest microsecond: 5.25 gives second 5 and
  // 250000 microseconds.
  QX_TUInt32 micro = static_cast<QX_TUInt32>(std::floor((x - whole) * 1000000.0 + 0.5));
  Assign(QX_TTime(static_cast<QX_TInt16>(year), static_cast<QX_TUInt8>(month), static_cast<QX_TUInt8>(day),
                  static_cast<QX_TUInt8>(hour), static_cast<QX_TUInt8>(minute), second, micro));
  return false;
}

// ---------------------------------------------------------------- QX_TInterval

QX_TInterval::QX_TInterval(const QX_TTime& first, const QX_TTime& second)
    : m_seconds(static_cast<QX_TInt32>(first.GetSeconds() - second.GetSeconds())),
      m_micro(static_cast<QX_TInt32>(first.GetMicroseconds()) - static_cast<QX_TInt32>(second.GetMicroseconds())) {
  // Seconds and microseconds are subtracted separately and may end up with different signs. 12.1
  // minus 10.9 gives 2 s and -800000, which becomes 1 s and 200000.
  Normalise();
}

QX_TInterval::QX_TInterval(QX_TInt32 seconds, QX_TInt32 microseconds) : m_seconds(seconds), m_micro(microseconds) {
  Normalise();
}

// The branch is chosen by the sign of the whole value; zero seconds with negative microseconds
// is already a negative value in normal form (moving it to -1 s + positive microseconds would
// break the form that every other operation relies on).
void QX_TInterval::Normalise() {
  // In normal form both parts carry the same sign or one of them is zero. 2 s and -300000 become 1
  // s and 700000 here; -2 s and 300000 take the other branch and become -1 s and -700000.
  if (m_seconds > 0 || (m_seconds == 0 && m_micro >= 0)) {
    if (m_micro > kMillion) {
      ++m_seconds;
      m_micro -= kMillion;
    }
    if (m_micro < 0) {
      --m_seconds;
      m_micro += kMillion;
    }
  } else {
    if (m_micro > 0) {
      ++m_seconds;
      m_micro -= kMillion;
    }
    if (m_micro < -kMillion) {
      --m_seconds;
      m_micro += kMillion;
    }
  }
}

QX_TInterval& QX_TInterval::Assign(const QX_TInterval& other) {
  m_seconds = other.m_seconds;
  m_micro = other.m_micro;
  return *this;
}

QX_TInterval& QX_TInterval::operator+=(const QX_TInterval& o) {
  m_seconds += o.m_seconds;
  m_micro += o.m_micro;
  // The parts are added one by one, so their signs have to be brought together again: 1.7 s plus
  // -2.2 s gives -1 s and 500000, which is turned into 0 s and -500000.
  Normalise();
  return *this;
}

QX_TInterval& QX_TInterval::operator-=(const QX_TInterval& o) {
  m_seconds -= o.m_seconds;
  m_micro -= o.m_micro;
  Normalise();
  return *this;
}

QX_TInterval QX_TInterval::operator+(const QX_TInterval& o) const {
  QX_TInterval r(*this);
  r += o;
  return r;
}

QX_TInterval QX_TInterval::operator-(const QX_TInterval& o) const {
  QX_TInterval r(*this);
  r -= o;
  return r;
}

QX_TTime QX_TInterval::operator+(const QX_TTime& t) const {
  QX_TInt64 m = static_cast<QX_TInt64>(t.GetMicroseconds()) + m_micro;
  // As in QX_TTime::operator+=, negative seconds are added modulo 2^32. The stamp may therefore be
  // moved back as well as forward.
  QX_TUInt32 s = t.GetSeconds() + static_cast<QX_TUInt32>(m_seconds);
  if (m > kMillion) {
    ++s;
    m -= kMillion;
  }
  if (m < 0) {
    --s;
    m += kMillion;
  }
  return QX_TTime(s, static_cast<QX_TUInt32>(m));
}

QX_TInterval& QX_TInterval::SetSeconds(QX_TInt32 v) {
  m_seconds = v;
  // The seconds read back exactly as v, and the fraction is shifted to the matching sign. Setting
  // 5 on an interval of -0.3 s gives 5 s and 700000, so the distance from zero changes by more
  // than the seconds alone.
  if (v > 0 && m_micro < 0) m_micro += kMillion;
  if (v < 0 && m_micro > 0) m_micro -= kMillion;
  return *this;
}

QX_TInterval& QX_TInterval::SetMicroseconds(QX_TInt32 v) {
  m_micro = v;
  // Whole seconds contained in v are carried over, so the total is the old seconds plus v. With 3
  // s and v = -2500000 the loops leave 1 s and -500000, and the sign correction below makes that 0
  // s and 500000.
  while (m_micro > kMillion) {
    m_micro -= kMillion;
    ++m_seconds;
  }
  while (m_micro < -kMillion) {
    m_micro += kMillion;
    --m_seconds;
  }
  if (m_seconds > 0 && m_micro < 0) {
    --m_seconds;
    m_micro += kMillion;
  }
  if (m_seconds < 0 && m_micro > 0) {
    ++m_seconds;
    m_micro -= kMillion;
  }
  return *this;
}

QX_TString QX_TInterval::ToString() const {
  // The sign is taken from the whole value and printed once in front; for -0.5 s the seconds part
  // alone is 0 and would lose it.
  bool negative = m_seconds < 0 || (m_seconds == 0 && m_micro < 0);
  // Widened before negating, since -2147483648 has no positive counterpart in 32 bits.
  QX_TInt64 seconds = negative ? -static_cast<QX_TInt64>(m_seconds) : m_seconds;
  QX_TInt64 micro = negative ? -static_cast<QX_TInt64>(m_micro) : m_micro;
  char buffer[30];
  // The parts are minutes, seconds and microseconds: -75.25 s is printed as -1":15.250000'.
  int n = std::snprintf(buffer, sizeof buffer, negative ? "-%d\":%02d.%06d'" : "%d\":%02d.%06d'",
                        static_cast<int>(seconds / 60), static_cast<int>(seconds % 60), static_cast<int>(micro));
  if (n < 0 || n >= static_cast<int>(sizeof buffer)) QX_RAISE_AT(QX_EStringFormatException(), kSourceFile);
  return QX_TString(buffer);
}

QX_IPacking& QX_TInterval::Pack(QX_IPacking& s) const { return s.PackInt32(m_seconds).PackInt32(m_micro); }
QX_IUnpacking& QX_TInterval::Unpack(QX_IUnpacking& s) { return s.UnpackInt32(m_seconds).UnpackInt32(m_micro); }

bool QX_TInterval::IsEqual(const QX_IPackable& other) const {
  const QX_TInterval* o = QX_DynamicCast<QX_TInterval>(&other);
  return o && *o == *this;
}

std::ostream& QX_TInterval::Print(std::ostream& out) const { return out << ToString().ToUTF8(); }

bool QX_TInterval::WriteBody(QX_THumanReadableStream& s) const {
  // Both parts have the same sign in normal form, so a plain sum is right: -1 s and -250000 give
  // -1.25.
  s.WriteDouble(m_seconds + m_micro / 1000000.0);
  return false;
}

bool QX_TInterval::ReadBody(QX_THumanReadableStream& s) {
  double x = 0;
  s.ReadDouble(x);
  // The bounds are those of the 32-bit seconds, and the negated form refuses a NaN too.
  if (!(x >= -2147483648.0 && x < 2147483648.0)) s.RaiseSyntaxError();
  // The fraction is rounded to the nearest microsecond: truncating it would turn the text of
  // -5.000001 s back into -5.000002 s, since the decimal fraction has no exact binary form.
  double whole = std::floor(x);
  m_seconds = static_cast<QX_TInt32>(whole);
  m_micro = static_cast<QX_TInt32>(std::llround((x - whole) * 1000000.0));
  // The floor makes the fraction non-negative even for negative input: -1.25 is split into -2 s
  // and 750000, and this call turns it into -1 s and -250000.
  Normalise();
  return false;
}
