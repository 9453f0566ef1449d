// The typed text form of strings, variants, lists and the default framing of objects.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_tlist.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class TypedTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QX_TAny::ClassDescriptor()->Initialise();
    QX_TList::ClassDescriptor()->Initialise();
    QX_TString::ClassDescriptor()->Initialise();
  }

  static std::string Write(const QX_IHumanReadable& object) {
    QX_TMemoryStream memory;
    QX_THumanReadableStream stream(&memory);
    stream.WriteHumanReadable(object);
    return std::string(reinterpret_cast<const char*>(memory.GetData()), memory.GetSize());
  }

  static void Read(const std::string& text, QX_IHumanReadable& object) {
    QX_TMemoryStream memory(text.data(), static_cast<QX_TUInt32>(text.size()));
    QX_THumanReadableStream stream(&memory);
    stream.ReadHumanReadable(object);
  }
};

}  // namespace

TEST_F(TypedTextTest, StringEscapesAndRoundTrip) {
  const QX_TString text(u"q\"b\\t\t\xE9");
  const std::string written = Write(text);
  EXPECT_EQ(written, "\"q\\\"b\\\\t\\t\\303\\251\"");
  QX_TString back;
  Read(written, back);
  EXPECT_EQ(back, text);

  const struct {
    const char* input;
    std::u16string expected;
  } cases[] = {
      {"\"\\101\\x\"", u"Ax"},
      {"\"\\12\"", u"\n"},
      {"\"\\u00e9\"", u"\xE9"},
      {"  \n\t\"spaced\"", u"spaced"},
      {"\"cut\\0after\"", u"cut"},
  };
  for (const auto& c : cases) {
    QX_TString s;
    Read(c.input, s);
    EXPECT_EQ(s, QX_TString(c.expected.c_str())) << c.input;
  }
}

TEST_F(TypedTextTest, StringSyntaxErrors) {
  QX_TString s("old");
  EXPECT_THROW(Read("no quote", s), QX_EHRSyntaxError);
  EXPECT_THROW(Read("\"unterminated", s), QX_EStreamEndReached);
  EXPECT_THROW(Read("\"\\377\"", s), QX_EIllegalUTF8Character);
  EXPECT_EQ(s, "old");
}

TEST_F(TypedTextTest, VariantsWriteBareValues) {
  const QX_TAny values[] = {
      QX_TAny(),
      QX_TAny::GetNull(),
      QX_TAny(QX_TInt8(-8)),
      QX_TAny(QX_TInt16(-1600)),
      QX_TAny(QX_TInt32(-320000)),
      QX_TAny(QX_TInt64(-6400000000000ll)),
      QX_TAny(QX_TUInt8(200)),
      QX_TAny(QX_TUInt16(60000)),
      QX_TAny(QX_TUInt32(4000000000u)),
      QX_TAny(QX_TUInt64(18000000000000000000ull)),
      QX_TAny(true),
      QX_TAny(false),
      QX_TAny('c'),
      QX_TAny(QX_TFloat(1.5f)),
      QX_TAny(QX_TDouble(-2.25)),
      QX_TAny(u"text \xE9"),
  };
  for (const QX_TAny& v : values) {
    const std::string written = Write(v);
    QX_TAny back(QX_TInt32(12345));
    Read(written, back);
    EXPECT_TRUE(back.Equals(v)) << written;
  }
  EXPECT_EQ(Write(QX_TAny()), "ILLEGAL");
  int x = 0;
  QX_TAny pointer(static_cast<QX_TPointer>(&x));
  EXPECT_THROW(Write(pointer), QX_EAnyContainsUnpackableType);
}

TEST_F(TypedTextTest, ListsNestAndRoundTrip) {
  EXPECT_EQ(Write(QX_TList()), "QX_TList {  }");
  QX_TList empty;
  empty.Append(QX_TAny(QX_TInt32(1)));
  Read("QX_TList { }", empty);
  EXPECT_TRUE(empty.IsEmpty());

  QX_TList inner;
  inner.Append(QX_TAny("in"));
  QX_TList l;
  l.Append(QX_TAny(QX_TInt32(1)));
  l.Append(QX_TAny(inner));
  l.Append(QX_TAny(QX_TDouble(0.5)));
  const std::string written = Write(l);
  EXPECT_EQ(written.rfind("QX_TList {\n  1\n", 0), 0u) << written;
  QX_TList back;
  Read(written, back);
  EXPECT_TRUE(back == l) << written;
}

TEST_F(TypedTextTest, ListSyntaxErrors) {
  QX_TList l;
  EXPECT_THROW(Read("QX_TLisx { }", l), QX_EHRSyntaxError);
  EXPECT_THROW(Read("QX_TList ( }", l), QX_EHRSyntaxError);
  EXPECT_THROW(Read("QX_TList { 1 2", l), QX_EException);
  EXPECT_THROW(Read("QX_TList { 1 @ }", l), QX_EHRSyntaxError);
}

TEST_F(TypedTextTest, ExceptionTravelsAsPackedBytes) {
  QX_EIllegalTime e(QX_TString("bad time"), QX_TAny(QX_TInt32(3)));
  e.SetRaisedAt(12, "t.cpp");
  const QX_TAny held(static_cast<const QX_IPackable&>(e));
  const std::string written = Write(held);
  EXPECT_EQ(written.rfind("QX_IPackable {", 0), 0u) << written;
  QX_TAny back;
  Read(written, back);
  ASSERT_EQ(back.GetKind(), QX_TAny::kOwnedObject) << written;
  EXPECT_STREQ(back.GetClassName(), "QX_EIllegalTime");
  const auto* ex = static_cast<const QX_EException*>(back.CastToConst("QX_EException"));
  EXPECT_EQ(ex->GetMessage(), "bad time");
  EXPECT_EQ(ex->GetRaisedAtLine(), 12u);
  EXPECT_TRUE(ex->GetData().Equals(QX_TAny(QX_TInt32(3))));

  // Damaged hexadecimal digits or a cut body are refused.
  std::string damaged = written;
  damaged[damaged.find('{') + 3] = 'z';
  QX_TAny target;
  EXPECT_THROW(Read(damaged, target), QX_EException);
  EXPECT_THROW(Read(written.substr(0, written.size() / 2), target), QX_EException);
}
