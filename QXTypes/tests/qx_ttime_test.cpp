// Time stamps and intervals: arithmetic, normal forms, local and universal fields across a
// daylight-saving change, packed and typed text forms.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_ttime.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace {

// Runs each test in the Berlin zone (daylight saving from the last Sunday of March to the
// last Sunday of October).
class SystemTime : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QX_TTime::ClassDescriptor()->Initialise();
    QX_TInterval::ClassDescriptor();
  }
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    m_savedTz = tz ? tz : "";
    m_hadTz = tz != nullptr;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (m_hadTz)
      setenv("TZ", m_savedTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string m_savedTz;
  bool m_hadTz = false;
};

TEST_F(SystemTime, IntervalNormalForms) {
  EXPECT_EQ(QX_TInterval(-1, 500000), QX_TInterval(0, -500000));
  EXPECT_EQ(QX_TInterval(-1, 500000).GetSeconds(), 0);
  EXPECT_EQ(QX_TInterval(-1, 500000).GetMicroseconds(), -500000);
  EXPECT_EQ(QX_TInterval(2, -300000).GetSeconds(), 1);
  EXPECT_EQ(QX_TInterval(2, -300000).GetMicroseconds(), 700000);
  QX_TInterval five(5, 0);
  five.SetMicroseconds(2500000);
  EXPECT_EQ(five.GetSeconds(), 7);
  EXPECT_EQ(five.GetMicroseconds(), 500000);
  EXPECT_EQ(QX_TInterval(125, 500000).ToString(), QX_TString("2\":05.500000'"));
  EXPECT_EQ(QX_TInterval(0, -500000).ToString(), QX_TString("-0\":00.500000'"));
}

TEST_F(SystemTime, StampArithmetic) {
  QX_TTime a(5, 2500000);
  EXPECT_EQ(a.GetSeconds(), 7u);
  EXPECT_EQ(a.GetMicroseconds(), 500000u);
  EXPECT_EQ(QX_TTime(5, 1000000).GetMicroseconds(), 1000000u);  // the bound itself stays

  QX_TTime ten(10, 0), nineHalf(9, 500000), nine(9, 0);
  QX_TInterval d = ten - nineHalf;
  EXPECT_EQ(d.GetSeconds(), 0);
  EXPECT_EQ(d.GetMicroseconds(), 500000);
  EXPECT_EQ((nineHalf - ten).GetMicroseconds(), -500000);
  EXPECT_TRUE(ten.IsWithinSecond(nineHalf));
  EXPECT_FALSE(ten.IsWithinSecond(nine));

  QX_TTime t(100, 900000);
  QX_TTime plus = t + QX_TInterval(0, 200000);
  EXPECT_EQ(plus.GetSeconds(), 101u);
  EXPECT_EQ(plus.GetMicroseconds(), 100000u);
  QX_TTime minus = t - QX_TInterval(0, 950000);
  EXPECT_EQ(minus.GetSeconds(), 99u);
  EXPECT_EQ(minus.GetMicroseconds(), 950000u);
  EXPECT_TRUE(QX_TTime(0xFFFFFFF0u, 0) > QX_TTime(1, 0));  // unsigned comparison
}

TEST_F(SystemTime, LocalAndUniversalAcrossDaylightSaving) {
  // 2024-03-31 01:59:59 CET is 00:59:59 UTC; one second later the clocks show 03:00:00 CEST.
  QX_TTime before(1, 2024, 3, 31, 0, 59, 59, 0);
  EXPECT_EQ(before.GetHour(), 1);
  EXPECT_EQ(before.GetUTCHour(), 0);
  QX_TTime after = before + QX_TInterval(1, 0);
  EXPECT_EQ(after.GetHour(), 3);
  EXPECT_EQ(after.GetMinute(), 0);
  EXPECT_EQ(after.GetUTCHour(), 1);
  EXPECT_EQ(QX_TTime::GetTimeZone(), -3600);

  // Local fields: noon in January set to July stays noon (the daylight-saving flag follows).
  QX_TTime noon(2024, 1, 15, 12, 0, 0);
  EXPECT_EQ(noon.GetUTCHour(), 11);
  noon.SetMonth(7);
  EXPECT_EQ(noon.GetMonth(), 7);
  EXPECT_EQ(noon.GetHour(), 12);
  EXPECT_EQ(noon.GetUTCHour(), 10);
  noon.SetMonth(13);  // normalised into January of the next year
  EXPECT_EQ(noon.GetMonth(), 1);
  EXPECT_EQ(noon.GetYear(), 2025);
  EXPECT_EQ(noon.GetHour(), 12);

  // The hour repeated at the end of daylight saving: 2024-10-27 02:30 exists twice. Changing the
  // minute keeps each stamp in its own occurrence.
  QX_TTime first(1, 2024, 10, 27, 0, 30, 0, 0);   // 02:30 CEST
  QX_TTime second(1, 2024, 10, 27, 1, 30, 0, 0);  // 02:30 CET
  EXPECT_EQ(first.GetHour(), 2);
  EXPECT_EQ(second.GetHour(), 2);
  first.SetMinute(45);
  second.SetMinute(45);
  EXPECT_EQ(first.GetUTCHour(), 0);
  EXPECT_EQ(second.GetUTCHour(), 1);
  EXPECT_EQ(second - first, QX_TInterval(3600, 0));

  // Universal setters do not depend on the zone.
  QX_TTime u(1, 2024, 7, 1, 23, 0, 0, 0);
  u.SetUTCHour(1);
  EXPECT_EQ(u.GetUTCHour(), 1);
  EXPECT_EQ(u.GetUTCDay(), 1);
  EXPECT_EQ(u.GetHour(), 3);
  EXPECT_EQ(u.FormatUTC(QX_TString("%Y-%m-%d %H:%M")), QX_TString("2024-07-01 01:00"));
  EXPECT_EQ(u.Format(QX_TString("%H:%M %Z")), QX_TString("03:00 CEST"));
  EXPECT_EQ(u.GetDayOfWeek(), 2);  // a Monday

  EXPECT_THROW(QX_TTime(1, 1969, 12, 31, 0, 0, 0, 0), QX_EIllegalTime);
  EXPECT_THROW(QX_TTime(static_cast<QX_TInt64>(-1)), QX_EIllegalTime);
  EXPECT_THROW(QX_TTime(2024, 1, 1).SetYear(2200), QX_EIllegalTime);
}

TEST_F(SystemTime, CurrentTime) {
  QX_TTime now;
  std::time_t t = std::time(nullptr);
  EXPECT_LE(std::abs(static_cast<long>(now.GetSeconds()) - static_cast<long>(t)), 2);
  EXPECT_EQ(now.GetMicroseconds() % 1000, 0u);  // millisecond resolution
}

TEST_F(SystemTime, PackedAndTypedTextForms) {
  QX_TTime t(2024, 12, 31, 23, 59, 7, 250000);
  QX_TInterval i(-3, -250000);
  QX_TPackage p;
  p.PackObject(t).PackObject(i);
  EXPECT_EQ(p.GetData()[0], QX_kPackCodeTime);
  p.Rewind();
  std::unique_ptr<QX_IPackable> t2(p.GetObject(false));
  std::unique_ptr<QX_IPackable> i2(p.GetObject(false));
  EXPECT_TRUE(t2->IsEqual(t));
  EXPECT_TRUE(i2->IsEqual(i));

  QX_TMemoryStream text;
  QX_THumanReadableStream w(&text);
  w.WriteHumanReadable(t).WriteText(" ").WriteHumanReadable(i);
  std::string written(reinterpret_cast<const char*>(text.GetData()), text.GetSize());
  EXPECT_EQ(written, "QX_TTime { 31/12/2024 23:59:07.250000 } QX_TInterval { -3.250000 }");
  text.Seek(0);
  QX_THumanReadableStream r(&text);
  std::unique_ptr<QX_IInterface> t3(r.ReadAny());
  std::unique_ptr<QX_IInterface> i3(r.ReadAny());
  ASSERT_NE(QX_DynamicCast<QX_TTime>(t3.get()), nullptr);
  EXPECT_EQ(*QX_DynamicCast<QX_TTime>(t3.get()), t);
  ASSERT_NE(QX_DynamicCast<QX_TInterval>(i3.get()), nullptr);
  EXPECT_EQ(*QX_DynamicCast<QX_TInterval>(i3.get()), i);
}

TEST_F(SystemTime, ReadingTypedText) {
  auto read = [](const std::string& body) {
    std::string text = "QX_TTime { " + body + " }";
    QX_TMemoryStream in(text.data(), static_cast<QX_TUInt32>(text.size()));
    QX_THumanReadableStream r(&in);
    QX_TTime t;
    r.ReadHumanReadable(t);
    return t;
  };
  QX_TTime t = read("31/12/1999 23:59");
  EXPECT_EQ(t.GetYear(), 1999);
  EXPECT_EQ(t.GetSecond(), 0);
  EXPECT_EQ(t.GetMicroseconds(), 0u);
  QX_TTime dateOnly = read("5/6/2020");
  EXPECT_EQ(dateOnly.GetDay(), 5);
  EXPECT_EQ(dateOnly.GetHour(), 0);
  for (const char* bad : {"32/1/2000 0:00", "1/0/2000 0:00", "1/13/2000 0:00", "1/1/2000 24:00", "1/1/2000 0:60",
                          "1-1-2000 0:00", "1/1/2000 0:00:-5"}) {
    EXPECT_THROW(read(bad), QX_EHRSyntaxError) << bad;
  }
  // Reading a stamp's text into an interval is a syntax error.
  std::string text = "QX_TTime { 1/1/2000 00:00:00.000000 }";
  QX_TMemoryStream in(text.data(), static_cast<QX_TUInt32>(text.size()));
  QX_THumanReadableStream r(&in);
  QX_TInterval i;
  EXPECT_THROW(r.ReadHumanReadable(i), QX_EHRSyntaxError);
}

}  // namespace

namespace {

TEST_F(SystemTime, ConversionsThatFailRaiseIllegalTime) {
  // A time value of -1, local fields outside the stamps' 1970 .. 2106, a local record the
  // same: each raises, with the class name in the message.
  EXPECT_THROW(QX_TTime(QX_TInt64(-1)), QX_EIllegalTime);
  EXPECT_THROW(QX_TTime(1900, 1, 1), QX_EIllegalTime);
  EXPECT_THROW(QX_TTime(1, 2200, 1, 1, 0, 0, 0, 0), QX_EIllegalTime);
  std::tm record{};
  record.tm_year = 1800 - 1900;
  record.tm_mday = 1;
  record.tm_isdst = -1;
  EXPECT_THROW(QX_TTime{&record}, QX_EIllegalTime);
  try {
    (void)QX_TTime(QX_TInt64(-1));
    FAIL();
  } catch (const QX_ETimeException& e) {
    EXPECT_NE(std::string(e.GetMessage().ToUTF8()).find("QX_EIllegalTime"), std::string::npos);
  }
  // A setter whose result cannot be a stamp raises and keeps the stamp as it was.
  QX_TTime t(2020, 6, 15, 12, 0, 0);
  const QX_TUInt32 before = t.GetSeconds();
  EXPECT_THROW(t.SetYear(1900), QX_EIllegalTime);
  EXPECT_EQ(t.GetSeconds(), before);
  // A month of 13 is normalised, not refused.
  EXPECT_NO_THROW(t.SetMonth(13));
  EXPECT_EQ(t.GetYear(), 2021);
  EXPECT_EQ(t.GetMonth(), 1);
}

}  // namespace
