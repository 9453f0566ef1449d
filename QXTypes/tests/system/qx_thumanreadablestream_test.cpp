// The typed text stream: value forms, reading any value, syntax errors with line numbers.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tstring.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <memory>
#include <string>

namespace {

// Checks the typed text stream in both directions: the written forms, reading them back, the line
// named by a syntax error, and reading by token or character set. Fixture tests write through one
// shared writer into memory, then compare the text or rewind the memory and read it. Tests that
// begin with given text mostly go through ReadOne, which builds a fresh reader for each call. Two
// further tests stand outside the fixture, one for random text and one for the position a reader
// leaves in a real file.
class SystemTypedText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QX_TString::ClassDescriptor()->Initialise();
    QX_TAny::ClassDescriptor()->Initialise();
    QX_TList::ClassDescriptor()->Initialise();
    QX_EHRSyntaxError::ClassDescriptor();
  }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(m_out.GetData()), m_out.GetSize()); }
  // Must stay declared before m_writer, which takes its address: members are built in this order
  // and destroyed in reverse.
  QX_TMemoryStream m_out;
  QX_THumanReadableStream m_writer{&m_out};
};

// Reads one value from the text and returns it as a variant (strings come back as QX_TString).
std::unique_ptr<QX_IInterface> ReadOne(const std::string& text) {
  QX_TMemoryStream in(text.data(), static_cast<QX_TUInt32>(text.size()));
  QX_THumanReadableStream reader(&in);
  // The caller owns the value, which outlives both local streams.
  return std::unique_ptr<QX_IInterface>(reader.ReadAny());
}

TEST_F(SystemTypedText, WrittenForms) {
  // The suffix carries the type: B for 8 bits, S for 16, none for 32 and X for 64, with U in front
  // for unsigned. After a fraction S means float instead, so 300S is an integer and 1.500000S a
  // real.
  m_writer.WriteInt8(-3).WriteText(" ").WriteInt16(300).WriteText(" ").WriteInt32(-7).WriteText(" ");
  m_writer.WriteInt64(1234567890123LL).WriteText(" ").WriteUInt8(250).WriteText(" ").WriteUInt16(65535);
  m_writer.WriteText(" ").WriteUInt32(4000000000u).WriteText(" ").WriteUInt64(18446744073709551615ull);
  m_writer.WriteText(" ").WriteBool(true).WriteText(" ").WriteBool(false).WriteText(" ").WriteChar('x');
  m_writer.WriteText(" ").WriteChar('\'').WriteText(" ").WriteFloat(1.5f).WriteText(" ").WriteDouble(2.25);
  EXPECT_EQ(Text(),
            "-3B 300S -7 1234567890123X 250UB 65535US 4000000000U 18446744073709551615UX TRUE FALSE 'x' '\\'' "
            "1.500000S 2.250000");
}

TEST_F(SystemTypedText, IndentationAndNewLine) {
  // Each level is two spaces, so two levels put four before "b".
  m_writer.IncreaseIndentation().IncreaseIndentation();
  m_writer.WriteText("a").Apply(QX_THumanReadableStream::NewLine).WriteText("b");
  // The third decrease has no level left to remove; the indentation stops at 0 instead of turning
  // negative.
  m_writer.DecreaseIndentation().DecreaseIndentation().DecreaseIndentation();
  EXPECT_EQ(m_writer.GetIndentation(), 0);
  m_writer.NewLine().WriteText("c");
  EXPECT_EQ(Text(), "a\n    b\nc");
}

TEST_F(SystemTypedText, ReadAnyValue) {
  struct Case {
    const char* text;
    QX_TAny expected;
  } cases[] = {
      {"-3B", QX_TAny(static_cast<QX_TInt8>(-3))},
      {"300S", QX_TAny(static_cast<QX_TInt16>(300))},
      {" \n -7 ", QX_TAny(static_cast<QX_TInt32>(-7))},
      {"1234567890123X", QX_TAny(static_cast<QX_TInt64>(1234567890123LL))},
      {"250UB", QX_TAny(static_cast<QX_TUInt8>(250))},
      {"65535US", QX_TAny(static_cast<QX_TUInt16>(65535))},
      {"4000000000U", QX_TAny(static_cast<QX_TUInt32>(4000000000u))},
      {"18446744073709551615UX", QX_TAny(static_cast<QX_TUInt64>(18446744073709551615ull))},
      {"1.500000S", QX_TAny(1.5f)},
      {"2.250000", QX_TAny(2.25)},
      {"1e-09", QX_TAny(1e-9)},
      {"'q'", QX_TAny(static_cast<QX_TChar>('q'))},
      {"'\\n'", QX_TAny(static_cast<QX_TChar>('\n'))},
      {"TRUE", QX_TAny(true)},
      {"false", QX_TAny(false)},
      {"Null", QX_TAny::GetNull()},
      {"ILLEGAL", QX_TAny::GetIllegal()},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QX_IInterface> value = ReadOne(c.text);
    const QX_TAny* any = QX_DynamicCast<QX_TAny>(value.get());
    ASSERT_NE(any, nullptr) << c.text;
    // The kind is checked apart from the value, so "-3B" coming back as a 32-bit -3 would fail.
    EXPECT_EQ(any->GetKind(), c.expected.GetKind()) << c.text;
    EXPECT_TRUE(*any == c.expected) << c.text;
  }
  std::unique_ptr<QX_IInterface> text = ReadOne("  \"quoted \\\"text\\\"\"");
  const QX_TString* s = QX_DynamicCast<QX_TString>(text.get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(*s, QX_TString("quoted \"text\""));
}

TEST_F(SystemTypedText, DoublesKeepTheirValue) {
  // Six fixed decimals would turn 1e-9 into 0.000000 and drop the last digit of 123456.7890123, so
  // the writer must use more where needed. The comparison below is therefore exact.
  const double values[] = {0.1, 1e-9, 123456.7890123, -2.5e300, 3.0, 0.0};
  for (double v : values) {
    QX_TMemoryStream out;
    QX_THumanReadableStream w(&out);
    w.WriteDouble(v);
    out.Seek(0);
    QX_THumanReadableStream r(&out);
    double back = 0;
    r.ReadDouble(back);
    EXPECT_EQ(back, v);
  }
}

// Infinite and undefined reals are written as "inf" and "nan"; they must read back, both
// through the typed readers and as variants, or one such value makes a whole text unreadable.
TEST_F(SystemTypedText, InfiniteAndUndefinedRealsReadBack) {
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {inf, -inf, std::nan("")};
  for (double v : values) {
    QX_TMemoryStream out;
    QX_THumanReadableStream w(&out);
    w.WriteDouble(v).WriteText(" ").WriteFloat(static_cast<float>(v)).WriteText(" ");
    w.WriteHumanReadable(QX_TAny(v)).WriteText(" ").WriteHumanReadable(QX_TAny(static_cast<float>(v)));
    // The plain 7 shows that the readers before it took their own words and nothing beyond them.
    w.WriteText(" 7");
    out.Seek(0);
    QX_THumanReadableStream r(&out);
    double d = 0;
    float f = 0;
    r.ReadDouble(d).ReadFloat(f);
    // Declarators are initialised from left to right, so the three reads follow the order of the
    // text.
    std::unique_ptr<QX_IInterface> a(r.ReadAny()), b(r.ReadAny()), after(r.ReadAny());
    auto* va = QX_DynamicCast<QX_TAny>(a.get());
    auto* vb = QX_DynamicCast<QX_TAny>(b.get());
    auto* v7 = QX_DynamicCast<QX_TAny>(after.get());
    ASSERT_TRUE(va && vb && v7);
    EXPECT_EQ(va->GetKind(), QX_TAny::kDouble);
    EXPECT_EQ(vb->GetKind(), QX_TAny::kFloat);
    EXPECT_EQ(v7->GetInt32(), 7);
    // NaN is unequal even to itself, so it needs isnan where the infinities can be compared.
    if (std::isnan(v)) {
      EXPECT_TRUE(std::isnan(d) && std::isnan(f) && std::isnan(va->GetDouble()) && std::isnan(vb->GetFloat()));
    } else {
      EXPECT_EQ(d, v);
      EXPECT_EQ(f, static_cast<float>(v));
      EXPECT_EQ(va->GetDouble(), v);
      EXPECT_EQ(vb->GetFloat(), static_cast<float>(v));
    }
  }
  // Words that only begin like these stay what they were: a syntax error for a reader of reals.
  for (const char* text : {"in", "nab", "-x", "infinite"}) {
    // "infinite" is the telling case: it begins with a whole "inf", so the reader must also look
    // at what follows the word.
    SCOPED_TRACE(text);
    QX_TMemoryStream in(text, static_cast<QX_TUInt32>(std::strlen(text)));
    QX_THumanReadableStream r(&in);
    double d = 0;
    EXPECT_THROW(r.ReadDouble(d), QX_EHRSyntaxError);
  }
}

TEST_F(SystemTypedText, ObjectsAndPackedFormsRoundTrip) {
  QX_TList list;
  list.Append(QX_TAny(static_cast<QX_TInt32>(1)));
  list.Append(QX_TAny(QX_TString("two")));
  list.Append(QX_TAny(3.5));
  m_writer.WriteHumanReadable(list);
  m_writer.NewLine();
  QX_EWrongPacketSize error(QX_TString("kept in packed form"));
  // This form holds the packed bytes as hexadecimal digits in braces, and ReadAny rebuilds the
  // object with its own class from them.
  m_writer.WritePackable(error);
  std::string text = Text();
  // Searching backwards from position 0 can match only at the start of the text.
  EXPECT_EQ(text.rfind("QX_TList {", 0), 0u) << text;
  EXPECT_NE(text.find("QX_IPackable {"), std::string::npos);

  m_out.Seek(0);
  QX_THumanReadableStream reader(&m_out);
  std::unique_ptr<QX_IInterface> a(reader.ReadAny());
  std::unique_ptr<QX_IInterface> b(reader.ReadAny());
  const QX_TList* l = QX_DynamicCast<QX_TList>(a.get());
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(*l == list);
  const QX_EWrongPacketSize* e = QX_DynamicCast<QX_EWrongPacketSize>(b.get());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetMessage(), QX_TString("kept in packed form"));
}

TEST_F(SystemTypedText, SyntaxErrorsNameTheLine) {
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"\n\n12Q", 3},               // unknown suffix letter
      {"300B", 1},                  // out of range for 8 bits
      {"-5U", 1},                   // negative unsigned
      {"\n@", 2},                   // no value starts with "@"
      {"QX_TNoSuchClass { }", 1},   // unknown class
      {"QX_TList\n\n x", 3},        // class name not followed by a brace
      {"QX_IPackable { 0a1 }", 1},  // odd number of hexadecimal digits
      {"'ab'", 1},                  // character literal of two characters
      {"1.5.5", 1},
      {"12Bx", 1},
  };
  for (const Case& c : cases) {
    try {
      ReadOne(c.text);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const QX_EHRSyntaxError& e) {
      EXPECT_EQ(e.GetMessage(), QX_TString::Format(" at line %d", c.line)) << c.text;
    }
  }
  // Text that ends early raises the end of the stream.
  EXPECT_THROW(ReadOne("\"unterminated"), QX_EStreamEndReached);
  EXPECT_THROW(ReadOne("QX_IPackable { 0d"), QX_EStreamEndReached);
  // A packed form with damaged bytes raises the packing family.
  EXPECT_THROW(ReadOne("QX_IPackable { 0d0000ffff }"), QX_EException);
}

TEST_F(SystemTypedText, DeepNestingIsRefused) {
  std::string text;
  // The braces are never closed, yet a syntax error is expected and not the end of the stream: the
  // depth must be refused before the text runs out.
  for (int i = 0; i < 5000; ++i) text += "QX_TList { ";
  EXPECT_THROW(ReadOne(text), QX_EHRSyntaxError);
}

TEST_F(SystemTypedText, TokensAndSets) {
  const char text[] = "  Word_1, rest;\tTAIL";
  // The "- 1" keeps the terminating null of the literal out of the stream.
  QX_TMemoryStream in(text, sizeof text - 1);
  QX_THumanReadableStream r(&in);
  EXPECT_EQ(r.ReadToken(), QX_TString("Word_1"));
  // Punctuation is a token of its own, while the digit and underscore before it belonged to the
  // word.
  EXPECT_EQ(r.ReadToken(), QX_TString(","));
  r.SkipCharacters(QX_TString::WhiteSpace);
  // The stop character is not consumed, so GetChar still finds the ";".
  EXPECT_EQ(r.ReadUntilIn(QX_TString(";")), QX_TString("rest"));
  EXPECT_EQ(r.GetChar(), ';');
  r.ReadWhileIn(QX_TString::WhiteSpace);
  // The limit of 3 ends the match early and leaves the "L" for the next read.
  EXPECT_EQ(r.ReadWhileInNoCase(QX_TString("tail"), 3), QX_TString("TAI"));
  EXPECT_EQ(r.ReadWhileIn(QX_TString("L")), QX_TString("L"));
  EXPECT_THROW(r.ReadChar(), QX_EStreamEndReached);
  QX_TInt32 i;
  QX_TUInt32 u;
  const char numbers[] = "-12 7U 9";
  QX_TMemoryStream nin(numbers, sizeof numbers - 1);
  QX_THumanReadableStream nr(&nin);
  // The U suffix is optional for a typed reader: "7U" and the bare "9" both read as unsigned.
  nr.ReadInt32(i).ReadUInt32(u);
  EXPECT_EQ(i, -12);
  EXPECT_EQ(u, 7u);
  nr.ReadUInt32(u);
  EXPECT_EQ(u, 9u);
}

}  // namespace

namespace {

// Random text never crashes the reader: it reads a value or raises one of the family's exceptions.
TEST(SystemTypedTextRandom, NeverCrashes) {
  // This test has no fixture, so it must initialise the classes itself.
  QX_TString::ClassDescriptor()->Initialise();
  QX_TAny::ClassDescriptor()->Initialise();
  QX_TList::ClassDescriptor()->Initialise();
  // Pieces of class names and literals let random text get past the first character of a value
  // more often.
  const char alphabet[] = "0123456789+-.eEUBSX'\"\\{} \n\tQX_TListQX_IPackableTRUEnullabc";
  std::mt19937 random(777);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Lengths run from 0 to 39, so empty text is tried as well.
    std::size_t length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % (sizeof alphabet - 1)]);
    QX_TMemoryStream in(text.data(), static_cast<QX_TUInt32>(text.size()));
    QX_THumanReadableStream reader(&in);
    try {
      std::unique_ptr<QX_IInterface> value(reader.ReadAny());
    } catch (const QX_EException&) {
    }
  }
}

}  // namespace

namespace {

// Reading from a file reads ahead in blocks, and leaves the file right after the text used.
TEST(SystemTypedTextFile, ReadAheadIsGivenBack) {
  std::string dir = std::string(QX_TEST_TMP_DIR) + "/typedXXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  QX_TString name((dir + "/values.txt").c_str());
  {
    QX_TFile f(name, QX_TFile::kWrite);
    QX_THumanReadableStream w(&f);
    for (int i = 0; i < 3000; ++i) w.WriteInt32(i).NewLine();
  }
  QX_TFile f(name);
  {
    // The inner block matters: the reader gives its unused characters back when it is destroyed,
    // so the file's position is checked only after that.
    QX_THumanReadableStream r(&f);
    for (int i = 0; i < 1000; ++i) {
      QX_TInt32 v = -1;
      r.ReadInt32(v);
      ASSERT_EQ(v, i);
    }
    EXPECT_EQ(r.GetLine(), 1000u);
  }
  // 0..9 take 2 bytes a line, 10..99 3 bytes, 100..999 4 bytes: the file stands after "999".
  EXPECT_EQ(f.Tell(), 10u * 2 + 90u * 3 + 900u * 4 - 1);
  QX_THumanReadableStream again(&f);
  QX_TInt32 v = -1;
  // The new reader first meets that line break, skips it as white space and goes on with 1000.
  again.ReadInt32(v);
  EXPECT_EQ(v, 1000);
  // The file is still open here; its name can be removed all the same, and rmdir needs the folder
  // empty.
  unlink(name.ToUTF8());
  rmdir(dir.c_str());
}

}  // namespace
