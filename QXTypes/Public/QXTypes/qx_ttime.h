// QX_TTime, a time stamp (whole seconds since 1970-01-01 00:00:00 UTC as an unsigned 32-bit
// number, plus microseconds), and QX_TInterval, a signed duration (seconds and microseconds
// of the same sign). Calendar fields are read and set in local time or in universal time;
// conversions that fail raise QX_EIllegalTime. QX_TTime is packed under class code 72.
#pragma once

#include <QXTypes/qx_tobject.h>
#include <QXTypes/qx_tstring.h>

#include <ctime>

// Models points in time and the durations between them, each as a pair of whole seconds and
// microseconds. Subtracting two stamps gives an interval; adding an interval to a stamp, or
// subtracting one from it, gives a stamp again. A stamp stores no zone, so local and universal
// calendar fields are two views of the same pair. Comparisons read the stored pair directly and
// order values correctly only while the microseconds are in their normal range.
class QX_TInterval;

// The unsigned count ends at 4294967295, which is 2106-02-07 06:28:15 UTC; moments before 1970
// have no representation.
class QX_TTime : public QX_TObject,
                 public virtual QX_IPackable,
                 public virtual QX_IPrintable,
                 public virtual QX_IHumanReadable {
  QX_DECLARE_CLASS(QX_TTime)

 public:
  // The current time (millisecond resolution).
  QX_TTime();
  QX_TTime(const QX_TTime& other) = default;
  // A local calendar record (normalised in place by the conversion).
  explicit QX_TTime(std::tm* localRecord);
  // A 64-bit time value; -1 raises QX_EIllegalTime; the low 32 bits are kept.
  explicit QX_TTime(const QX_TInt64& timeValue);
  // Local calendar fields; the microseconds are stored as given.
  QX_TTime(QX_TInt16 year, QX_TUInt8 month, QX_TUInt8 day, QX_TUInt8 hour = 0, QX_TUInt8 minute = 0,
           QX_TUInt8 second = 0, QX_TUInt32 microseconds = 0);
  // Zone selector 1: the fields are universal time; any other value: local time.
  QX_TTime(int zone, QX_TInt16 year, QX_TUInt8 month, QX_TUInt8 day, QX_TUInt8 hour, QX_TUInt8 minute,
           QX_TUInt8 second, QX_TUInt32 microseconds);
  // Seconds and microseconds; whole seconds in the microseconds are carried.
  QX_TTime(QX_TUInt32 seconds, QX_TUInt32 microseconds);
  // Goes through the virtual Assign, so an override in a derived class also governs plain
  // assignment; copy construction copies the members directly.
  QX_TTime& operator=(const QX_TTime& other) { return Assign(other); }

  virtual QX_TTime& Assign(const QX_TTime& other);
  virtual QX_TTime operator-(const QX_TInterval& interval) const;
  virtual QX_TInterval operator-(const QX_TTime& other) const;
  virtual QX_TTime& operator+=(const QX_TInterval& interval);
  virtual QX_TTime& operator-=(const QX_TInterval& interval);
  virtual QX_TTime operator+(const QX_TInterval& interval) const;
  // Relies on microseconds below 1000000 on both sides: 5 s with 1000000 microseconds and 6 s with
  // 0 are the same instant, yet compare unequal.
  virtual bool operator==(const QX_TTime& o) const { return m_seconds == o.m_seconds && m_micro == o.m_micro; }
  virtual bool operator!=(const QX_TTime& o) const { return !(*this == o); }
  virtual bool operator<=(const QX_TTime& o) const { return !(o < *this); }
  virtual bool operator>=(const QX_TTime& o) const { return !(*this < o); }
  // Seconds decide first and microseconds only break ties: (5, 900000) comes before (6, 100000).
  // The operators <=, >= and > are built on this one, so an override here changes them too.
  virtual bool operator<(const QX_TTime& o) const {
    return m_seconds != o.m_seconds ? m_seconds < o.m_seconds : m_micro < o.m_micro;
  }
  virtual bool operator>(const QX_TTime& o) const { return o < *this; }
  virtual bool IsWithinSecond(const QX_TTime& other) const;
  virtual QX_TString ToString() const;
  virtual QX_TString Format(const QX_TString& format) const;
  virtual QX_TString FormatUTC(const QX_TString& format) const;

  virtual QX_TUInt8 GetDay() const;
  virtual QX_TUInt8 GetMonth() const;
  virtual QX_TInt16 GetYear() const;
  virtual QX_TUInt8 GetHour() const;
  virtual QX_TUInt8 GetMinute() const;
  virtual QX_TUInt8 GetSecond() const;
  virtual QX_TUInt32 GetMicroseconds() const { return m_micro; }
  virtual QX_TUInt8 GetDayOfWeek() const;  // 1 Sunday .. 7 Saturday
  virtual QX_TTime& SetDay(QX_TUInt8 v);
  virtual QX_TTime& SetMonth(QX_TUInt8 v);
  virtual QX_TTime& SetYear(QX_TInt16 v);
  virtual QX_TTime& SetHour(QX_TUInt8 v);
  virtual QX_TTime& SetMinute(QX_TUInt8 v);
  virtual QX_TTime& SetSecond(QX_TUInt8 v);
  // Stores the value without carrying: 1500000 stays 1500000 and the seconds do not move, unlike
  // in the constructor that takes seconds and microseconds.
  virtual QX_TTime& SetMicroseconds(QX_TUInt32 v) {
    m_micro = v;
    return *this;
  }
  virtual QX_TUInt8 GetUTCDay() const;
  virtual QX_TUInt8 GetUTCMonth() const;
  virtual QX_TInt16 GetUTCYear() const;
  virtual QX_TUInt8 GetUTCHour() const;
  virtual QX_TUInt8 GetUTCMinute() const;
  virtual QX_TUInt8 GetUTCSecond() const;
  virtual QX_TUInt32 GetUTCMicroseconds() const { return m_micro; }
  virtual QX_TUInt8 GetUTCDayOfWeek() const;
  virtual QX_TTime& SetUTCDay(QX_TUInt8 v);
  virtual QX_TTime& SetUTCMonth(QX_TUInt8 v);
  virtual QX_TTime& SetUTCYear(QX_TInt16 v);
  virtual QX_TTime& SetUTCHour(QX_TUInt8 v);
  virtual QX_TTime& SetUTCMinute(QX_TUInt8 v);
  virtual QX_TTime& SetUTCSecond(QX_TUInt8 v);
  virtual QX_TTime& SetUTCMicroseconds(QX_TUInt32 v) {
    m_micro = v;
    return *this;
  }

  QX_TUInt32 GetSeconds() const { return m_seconds; }
  // Replaces the whole count since 1970 and keeps the microseconds; SetSecond, one letter shorter,
  // sets the calendar field instead. It returns nothing, so it cannot be chained.
  void SetSeconds(QX_TUInt32 s) { m_seconds = s; }
  // Universal minus local standard time, in seconds.
  static long GetTimeZone();
  // Registers packing code 72; always true.
  static bool InitialiseClass();

  // QX_IPackable
  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  // The caller owns the new object. A derived class has to override this, or its clone is cut down
  // to a plain QX_TTime.
  QX_IPackable* Clone() const override { return new QX_TTime(*this); }
  bool IsEqual(const QX_IPackable& other) const override;
  // QX_IPrintable
  std::ostream& Print(std::ostream& out) const override;
  // QX_IHumanReadable
  bool WriteBody(QX_THumanReadableStream& stream) const override;
  bool ReadBody(QX_THumanReadableStream& stream) override;
  bool IsMultiLine() const override { return false; }

 private:
  // std::tm counts years from 1900 and months from 0, so March 2024 is tm_year 124 with tm_mon 2;
  // code using the record has to convert.
  std::tm Local() const;
  std::tm Universal() const;
  template <class F>
  QX_TTime& SetLocalField(F change);
  template <class F>
  QX_TTime& SetUniversalField(F change);
  QX_TUInt32 m_seconds = 0;
  QX_TUInt32 m_micro = 0;
};

class QX_TInterval : public QX_TObject,
                     public virtual QX_IPackable,
                     public virtual QX_IPrintable,
                     public virtual QX_IHumanReadable {
  QX_DECLARE_CLASS(QX_TInterval)

 public:
  // A default interval is zero, whereas a default QX_TTime reads the clock.
  QX_TInterval() = default;
  QX_TInterval(const QX_TInterval& other) = default;
  // first - second.
  QX_TInterval(const QX_TTime& first, const QX_TTime& second);
  QX_TInterval(QX_TInt32 seconds, QX_TInt32 microseconds);
  QX_TInterval& operator=(const QX_TInterval& other) { return Assign(other); }

  virtual QX_TInterval& Assign(const QX_TInterval& other);
  virtual QX_TInterval& operator+=(const QX_TInterval& other);
  virtual QX_TInterval& operator-=(const QX_TInterval& other);
  virtual QX_TTime operator+(const QX_TTime& time) const;
  virtual QX_TInterval operator+(const QX_TInterval& other) const;
  virtual QX_TInterval operator-(const QX_TInterval& other) const;
  virtual bool operator==(const QX_TInterval& o) const { return m_seconds == o.m_seconds && m_micro == o.m_micro; }
  virtual bool operator!=(const QX_TInterval& o) const { return !(*this == o); }
  virtual bool operator<=(const QX_TInterval& o) const { return !(o < *this); }
  virtual bool operator>=(const QX_TInterval& o) const { return !(*this < o); }
  // Works for negative durations because both parts carry the sign: -1.5 s is (-1, -500000) and
  // sorts before -1.2 s, (-1, -200000).
  virtual bool operator<(const QX_TInterval& o) const {
    return m_seconds != o.m_seconds ? m_seconds < o.m_seconds : m_micro < o.m_micro;
  }
  virtual bool operator>(const QX_TInterval& o) const { return o < *this; }
  virtual QX_TString ToString() const;
  // Zero here does not mean an empty or positive interval: -0.3 s is (0, -300000), so its sign
  // shows only in the microseconds.
  virtual QX_TInt32 GetSeconds() const { return m_seconds; }
  virtual QX_TInt32 GetMicroseconds() const { return m_micro; }
  virtual QX_TInterval& SetSeconds(QX_TInt32 v);
  virtual QX_TInterval& SetMicroseconds(QX_TInt32 v);
  // Comparisons need a single form per duration: 2 s with -300000 microseconds equals 1 s with
  // 700000, but == would tell the two pairs apart.
  void Normalise();

  // QX_IPackable
  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new QX_TInterval(*this); }
  bool IsEqual(const QX_IPackable& other) const override;
  // QX_IPrintable
  std::ostream& Print(std::ostream& out) const override;
  // QX_IHumanReadable
  bool WriteBody(QX_THumanReadableStream& stream) const override;
  bool ReadBody(QX_THumanReadableStream& stream) override;
  bool IsMultiLine() const override { return false; }

 private:
  QX_TInt32 m_seconds = 0;
  QX_TInt32 m_micro = 0;
};
