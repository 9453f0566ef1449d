// Binary packing (data stream, package, class codes, placeholder of unknown classes) and the
// byte streams beneath it.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_tstring.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <platform/os/os.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

namespace {

using Bytes = std::vector<QX_TUInt8>;

// Checks the packed format from both sides: exact bytes written, values and objects read back, and
// damaged input refused with exceptions. Most packing tests fill a QX_TPackage, rewind it or hand
// its bytes to a second package, and then unpack in the order of writing, since writer and reader
// share one position. The fixture sets up the class descriptors first, because a class that is not
// registered comes back as a placeholder or is refused. The later tests drive the memory, file,
// buffered, block, text and C++ streams directly, without this fixture.
class SystemPacking : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QX_TString::ClassDescriptor()->Initialise();
    QX_TAny::ClassDescriptor()->Initialise();
    QX_TList::ClassDescriptor()->Initialise();
    QX_EException::ClassDescriptor();
    QX_EWrongPackedType::ClassDescriptor();
    QX_TUnknown::ClassDescriptor();
  }
  // Returns a copy, so the result stays valid when the package is changed or destroyed.
  static Bytes BytesOf(QX_TPackage& p) { return Bytes(p.GetData(), p.GetData() + p.GetSize()); }
};

// A value is one type byte followed by its content, most significant byte first: PackInt16(0x1234)
// gives 2, 0x12, 0x34. Blocks of bytes and base names add a four-byte length, so "xy" becomes 15,
// 0, 0, 0, 2, 'x', 'y'. PackRaw writes neither type nor length, and a base section closes with
// 0xFF.
TEST_F(SystemPacking, ExactBytesOfEachValueType) {
  struct Case {
    const char* what;
    // A lambda that captures nothing converts to this plain function pointer, so the table can
    // hold one packing call per row.
    void (*pack)(QX_IPacking&);
    Bytes bytes;
  } cases[] = {
      {"int8", [](QX_IPacking& s) { s.PackInt8(-2); }, {1, 0xFE}},
      {"int16", [](QX_IPacking& s) { s.PackInt16(0x1234); }, {2, 0x12, 0x34}},
      {"int32", [](QX_IPacking& s) { s.PackInt32(-1); }, {3, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"int64", [](QX_IPacking& s) { s.PackInt64(0x0102030405060708LL); }, {4, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"uint8", [](QX_IPacking& s) { s.PackUInt8(200); }, {5, 200}},
      {"uint16", [](QX_IPacking& s) { s.PackUInt16(0xABCD); }, {6, 0xAB, 0xCD}},
      {"uint32", [](QX_IPacking& s) { s.PackUInt32(0x01020304); }, {7, 1, 2, 3, 4}},
      {"uint64", [](QX_IPacking& s) { s.PackUInt64(1); }, {8, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"bool", [](QX_IPacking& s) { s.PackBool(true); }, {9, 1}},
      {"char", [](QX_IPacking& s) { s.PackChar('A'); }, {10, 'A'}},
      {"float", [](QX_IPacking& s) { s.PackFloat(1.0f); }, {11, 0x3F, 0x80, 0, 0}},
      {"double", [](QX_IPacking& s) { s.PackDouble(-2.0); }, {12, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
      {"bytes", [](QX_IPacking& s) { s.PackBytes("xy", 2); }, {15, 0, 0, 0, 2, 'x', 'y'}},
      {"raw", [](QX_IPacking& s) { s.PackRaw("xy", 2); }, {'x', 'y'}},
      {"base", [](QX_IPacking& s) { s.BeginBase("AB").EndBase("AB"); }, {14, 0, 0, 0, 2, 'A', 'B', 0xFF}},
  };
  for (const Case& c : cases) {
    // Each case gets a new package, so the compared bytes come from that one call alone.
    QX_TPackage p;
    c.pack(p);
    EXPECT_EQ(BytesOf(p), c.bytes) << c.what;
  }
}

TEST_F(SystemPacking, EveryValueTypeRoundTrips) {
  QX_TPackage p;
  QX_IPacking& w = p;
  // NaN is unequal even to itself, so it is checked with isnan further down, not with EXPECT_EQ.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  w.PackInt8(INT8_MIN).PackInt16(INT16_MIN).PackInt32(INT32_MIN).PackInt64(INT64_MIN);
  w.PackUInt8(UINT8_MAX).PackUInt16(UINT16_MAX).PackUInt32(UINT32_MAX).PackUInt64(UINT64_MAX);
  w.PackBool(false).PackBool(true).PackChar('\xE9').PackFloat(-0.0f).PackDouble(1e-300).PackDouble(nan);
  w.PackBytes("abc", 3).PackRaw("Z", 1).BeginBase("QX_TBase").PackInt32(7).EndBase("QX_TBase");
  p.Rewind();
  QX_IUnpacking& r = p;
  QX_TInt8 i8;
  QX_TInt16 i16;
  QX_TInt32 i32;
  QX_TInt64 i64;
  QX_TUInt8 u8;
  QX_TUInt16 u16;
  QX_TUInt32 u32;
  QX_TUInt64 u64;
  QX_TBool b1, b2;
  QX_TChar ch;
  QX_TFloat f;
  QX_TDouble d, dn;
  r.UnpackInt8(i8).UnpackInt16(i16).UnpackInt32(i32).UnpackInt64(i64);
  r.UnpackUInt8(u8).UnpackUInt16(u16).UnpackUInt32(u32).UnpackUInt64(u64);
  r.UnpackBool(b1).UnpackBool(b2).UnpackChar(ch).UnpackFloat(f).UnpackDouble(d).UnpackDouble(dn);
  EXPECT_EQ(i8, INT8_MIN);
  EXPECT_EQ(i16, INT16_MIN);
  EXPECT_EQ(i32, INT32_MIN);
  EXPECT_EQ(i64, INT64_MIN);
  EXPECT_EQ(u8, UINT8_MAX);
  EXPECT_EQ(u16, UINT16_MAX);
  EXPECT_EQ(u32, UINT32_MAX);
  EXPECT_EQ(u64, UINT64_MAX);
  EXPECT_FALSE(b1);
  EXPECT_TRUE(b2);
  EXPECT_EQ(ch, '\xE9');
  // -0.0f compares equal to 0.0f; only the sign bit shows that the exact pattern survived.
  EXPECT_TRUE(std::signbit(f));
  EXPECT_EQ(d, 1e-300);
  EXPECT_TRUE(std::isnan(dn));
  // The zero fill supplies the terminator that EXPECT_STREQ needs, because the three unpacked
  // bytes bring none.
  char buffer[8] = {};
  // The block may hold between 1 and 8 bytes; the return value is the recorded length, 3.
  EXPECT_EQ(r.UnpackBytes(buffer, 1, 8), 3u);
  EXPECT_STREQ(buffer, "abc");
  char z;
  // Raw bytes carry no type or length, so the reader has to know both the place and the count.
  r.UnpackRaw(&z, 1);
  EXPECT_EQ(z, 'Z');
  r.BeginBase("QX_TBase").UnpackInt32(i32).EndBase("QX_TBase");
  EXPECT_EQ(i32, 7);
  // Nothing is left, so the failure is reported as the end of the stream and not as a wrong type.
  EXPECT_THROW(r.UnpackInt32(i32), QX_EStreamEndReached);
}

TEST_F(SystemPacking, WrongTypesAndSizesRaise) {
  QX_TPackage p;
  QX_IPacking& w = p;
  // The base section is left open on purpose: where its end marker would stand, EndBase meets the
  // type byte of the Int8.
  w.PackUInt32(5).PackBytes("abcd", 4).BeginBase("QX_TOne").PackInt8(1);
  p.Rewind();
  QX_IUnpacking& r = p;
  QX_TInt32 i32;
  EXPECT_THROW(r.UnpackInt32(i32), QX_EWrongPackedType);  // a 32-bit unsigned was written
  char buffer[4];
  // Each case starts again from the beginning, so none depends on where the stream stands after an
  // exception.
  p.Rewind();
  QX_TUInt32 u32;
  r.UnpackUInt32(u32);
  EXPECT_THROW(r.UnpackBytes(buffer, 1, 3), QX_EWrongPacketSize);  // four recorded, at most three asked
  p.Rewind();
  r.UnpackUInt32(u32);
  r.UnpackBytes(buffer, 4);
  EXPECT_THROW(r.BeginBase("QX_TTwo"), QX_EWrongPackedType);  // same length, other name
  p.Rewind();
  r.UnpackUInt32(u32);
  r.UnpackBytes(buffer, 4);
  EXPECT_THROW(r.BeginBase("QX_TOnes"), QX_EWrongPackedType);  // other length
  p.Rewind();
  r.UnpackUInt32(u32);
  r.UnpackBytes(buffer, 4);
  r.BeginBase("QX_TOne");
  EXPECT_THROW(r.EndBase("QX_TOne"), QX_EWrongPackedType);  // a value stands where the end should
}

TEST_F(SystemPacking, ObjectsByCodeAndByName) {
  // The literal is split because a hexadecimal escape takes every hex digit that follows: joined,
  // the final e would become part of \x9F.
  QX_TString text(
      "gr\xC3\xBC\xC3\x9F"
      "e");
  QX_TList list;
  list.Append(QX_TAny(static_cast<QX_TInt32>(-5)));
  list.Append(QX_TAny(text));
  list.Append(QX_TAny(2.5));
  QX_EWrongPackedType error(QX_TString("a message"));

  QX_TPackage p;
  p.PackObject(text).PackObject(list).PackObject(error);
  ASSERT_EQ(p.GetData()[0], QX_kPackCodeString);  // announced by its code
  p.Rewind();
  std::unique_ptr<QX_IPackable> a(p.GetObject(false));
  std::unique_ptr<QX_IPackable> b(p.GetObject(false));
  std::unique_ptr<QX_IPackable> c(p.GetObject(false));
  EXPECT_STREQ(a->GetClassName(), "QX_TString");
  EXPECT_TRUE(a->IsEqual(text));
  EXPECT_STREQ(b->GetClassName(), "QX_TList");
  EXPECT_TRUE(b->IsEqual(list));
  EXPECT_STREQ(c->GetClassName(), "QX_EWrongPackedType");
  // The cast gives a view of the object that c still owns, so e must not be deleted.
  auto* e = QX_DynamicCast<QX_EWrongPackedType>(static_cast<QX_IInterface*>(c.get()));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetMessage(), QX_TString("a message"));

  // Into existing objects; a class that does not match raises.
  p.Rewind();
  QX_TString t2;
  QX_TList l2;
  p.UnpackObject(t2).UnpackObject(l2);
  EXPECT_EQ(t2, text);
  EXPECT_TRUE(l2 == list);
  p.Rewind();
  // The first object in the package is the string, so unpacking it into a list must raise.
  EXPECT_THROW(p.UnpackObject(l2), QX_EWrongPackedType);
}

// An object announced by its name is unpacked whole or not at all: a stream cut anywhere in its
// body, the end marker that follows its values included, raises and leaves the object as it was.
TEST_F(SystemPacking, AnObjectByNameCutShortIsLeftAsItWas) {
  QX_TPackage p;
  p.PackObject(QX_EWrongPackedType(QX_TString("the packed message")));
  const Bytes bytes(p.GetData(), p.GetData() + p.GetSize());
  // The exception is announced by its name, unlike the string in the test above, which has a code
  // of its own.
  ASSERT_EQ(bytes[0], QX_kPackObject);
  // Cuts run from the type byte alone up to one byte short of the whole; the complete object is
  // read after the loop as the counter-check.
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    QX_TPackage reader(bytes.data(), static_cast<QX_TUInt32>(cut));
    // A new target in each round, so a change made by one cut cannot hide behind another.
    QX_EWrongPackedType kept(QX_TString("kept"));
    EXPECT_ANY_THROW(reader.UnpackObject(kept));
    EXPECT_EQ(kept.GetMessage(), QX_TString("kept"));
  }
  QX_TPackage whole(bytes.data(), static_cast<QX_TUInt32>(bytes.size()));
  QX_EWrongPackedType read(QX_TString("kept"));
  whole.UnpackObject(read);
  EXPECT_EQ(read.GetMessage(), QX_TString("the packed message"));
}

// An object of a class that this program does not know survives unpacking and repacking.
TEST_F(SystemPacking, UnknownClassesKeepTheirBytes) {
  QX_TPackage writer;
  const char name[] = "QX_TFromAnotherProgram";
  QX_TUInt8 head = QX_kPackObject;
  writer.PackRaw(&head, 1);
  // The object header is built by hand: type byte, four-byte length, then the name without its
  // terminating zero. The name has 22 characters, so the length is 0, 0, 0, 22. It goes out
  // through PackRaw because PackBytes would put a type byte and a length of its own in front.
  QX_TUInt8 len[4] = {0, 0, 0, static_cast<QX_TUInt8>(sizeof name - 1)};
  writer.PackRaw(len, 4).PackRaw(name, sizeof name - 1);
  // The body mixes a plain value, a nested object and a base section. The two 0xFF bytes inside
  // the block equal the byte that closes a base section, so the reader must step over whole
  // values; a search for that byte would stop too early.
  writer.PackInt32(42)
      .PackObject(QX_TString("inner"))
      .BeginBase("QX_TBase")
      .PackBytes("\xFF\xFF", 2)
      .EndBase("QX_TBase");
  QX_TUInt8 end = QX_kPackEnd;
  // The 9 behind the object shows whether the placeholder took exactly its own bytes: one too many
  // or too few and the read of after goes wrong.
  writer.PackRaw(&end, 1).PackUInt8(9);
  Bytes original(writer.GetData(), writer.GetData() + writer.GetSize());

  QX_TPackage reader(original.data(), static_cast<QX_TUInt32>(original.size()));
  std::unique_ptr<QX_IPackable> unknown(reader.GetObject(true));
  EXPECT_EQ(unknown->GetPackDescriptor(), nullptr);
  EXPECT_STREQ(unknown->GetPackClassName(), name);
  QX_TUInt8 after;
  reader.UnpackUInt8(after);
  EXPECT_EQ(after, 9);

  QX_TPackage again;
  // The placeholder writes the recorded name and body, not its own class name, so the result
  // equals the input byte for byte.
  again.PackObject(*unknown).PackUInt8(9);
  EXPECT_EQ(Bytes(again.GetData(), again.GetData() + again.GetSize()), original);

  QX_TPackage strict(original.data(), static_cast<QX_TUInt32>(original.size()));
  // With false no placeholder is made, and an unknown class raises.
  EXPECT_THROW(strict.GetObject(false), QX_EWrongPackedType);
}

// A data stream is also a byte stream: formats that mix their own bytes with packed values
// read and write both through the one object; a type byte read ahead comes first.
// The unpacking interface's two entries beside GetObject make the new object as GetObject(true)
// does: a registered class comes back as itself, an unregistered one as its placeholder.
TEST_F(SystemPacking, TheTwoNewObjectEntriesKeepUnknownClasses) {
  QX_TPackage writer;
  writer.PackObject(QX_TString("first"));
  const char name[] = "QX_TNotInThisProgram";
  QX_TUInt8 head = QX_kPackObject;
  writer.PackRaw(&head, 1);
  QX_TUInt8 len[4] = {0, 0, 0, static_cast<QX_TUInt8>(sizeof name - 1)};
  writer.PackRaw(len, 4).PackRaw(name, sizeof name - 1).PackInt32(7);
  QX_TUInt8 end = QX_kPackEnd;
  writer.PackRaw(&end, 1);
  writer.PackObject(QX_TString("third"));
  const Bytes bytes = BytesOf(writer);

  // Form 0 uses GetNewObject and form 1 the >> operator; both read the same bytes and must give
  // the same three objects.
  for (int form = 0; form < 2; ++form) {
    QX_TPackage reader(bytes.data(), static_cast<QX_TUInt32>(bytes.size()));
    QX_IUnpacking& in = reader;
    // The caller owns the new object in both forms, so it goes straight into a unique_ptr.
    auto next = [&]() -> std::unique_ptr<QX_IPackable> {
      if (form == 0) return std::unique_ptr<QX_IPackable>(in.GetNewObject());
      QX_IPackable* object = nullptr;
      QX_IUnpacking& same = in >> object;
      // The operator returns the stream itself, which lets extractions be chained.
      EXPECT_EQ(&same, &in);
      return std::unique_ptr<QX_IPackable>(object);
    };
    std::unique_ptr<QX_IPackable> a = next();
    ASSERT_TRUE(a) << form;
    EXPECT_TRUE(a->IsEqual(QX_TString("first"))) << form;
    std::unique_ptr<QX_IPackable> b = next();
    ASSERT_TRUE(b) << form;
    // The placeholder reports its own class name here, while GetPackClassName gives the name found
    // in the bytes.
    EXPECT_STREQ(b->GetClassName(), "QX_TUnknown") << form;
    EXPECT_STREQ(b->GetPackClassName(), name) << form;
    std::unique_ptr<QX_IPackable> c = next();
    ASSERT_TRUE(c) << form;
    // The third object is read correctly only if the placeholder before it ended at its end
    // marker.
    EXPECT_TRUE(c->IsEqual(QX_TString("third"))) << form;
    // Running out of objects raises; it does not yield a null pointer.
    EXPECT_THROW(next(), QX_EException) << form;
  }
}

TEST_F(SystemPacking, DataStreamIsAByteStream) {
  QX_TPackage p;
  // A package is built on the data stream, so it is a byte stream in C++; by name it answers
  // only for the class and the interfaces it is registered with.
  QX_IStream* stream = &p;
  EXPECT_EQ(p.DynamicCast("QX_IStream"), nullptr);
  EXPECT_EQ(p.DynamicCast("QX_TDataStream"), nullptr);
  EXPECT_NE(p.DynamicCast("QX_IUnpacking"), nullptr);
  stream->Write("HDR", 3);
  p.PackUInt16(0x0102);
  stream->WriteByte(0x7F);
  // The stream calls add bare bytes, while PackUInt16 adds its type byte 6 before the value, which
  // gives seven bytes in all.
  EXPECT_EQ(BytesOf(p), (Bytes{'H', 'D', 'R', 6, 1, 2, 0x7F}));

  p.Rewind();
  char head[3];
  EXPECT_EQ(stream->Read(head, 3), 3u);
  EXPECT_EQ(std::string(head, 3), "HDR");
  EXPECT_EQ(p.PeekType(), 6);
  EXPECT_EQ(stream->Tell(), 3u);  // the byte read ahead is still the next one
  // The four bytes are the type byte 6, the value 1, 2 and the 0x7F; the peeked byte still counts.
  EXPECT_EQ(stream->Available(), 4u);
  QX_TUInt8 typeByte = 0;
  EXPECT_EQ(p.PeekType(), 6);
  // The peeked byte has to be handed out first here, or the read would return the 1 behind it and
  // the type would be lost.
  EXPECT_EQ(stream->Read(&typeByte, 1), 1u);
  EXPECT_EQ(typeByte, 6);
  EXPECT_TRUE(stream->Skip(2));
  EXPECT_EQ(static_cast<QX_TUInt8>(stream->ReadChar()), 0x7F);
  EXPECT_THROW(stream->ReadChar(), QX_EStreamEndReached);

  // Offset 3 is the type byte just behind "HDR". Seeking back also works after the end was
  // reached.
  stream->Seek(3);
  QX_TUInt16 v = 0;
  p.UnpackUInt16(v);
  EXPECT_EQ(v, 0x0102);
}

TEST_F(SystemPacking, SkipAndPeek) {
  QX_TPackage p;
  p.PackDouble(1).PackObject(QX_TString("x")).PackBytes("abc", 3).BeginBase("B").PackInt8(1).EndBase("B").PackInt16(3);
  p.Rewind();
  EXPECT_EQ(p.PeekType(), QX_kPackDouble);
  // Three skips pass the double, the string object and the block of bytes, whatever their lengths.
  p.SkipValue().SkipValue().SkipValue();
  EXPECT_EQ(p.PeekType(), QX_kPackBase);
  // A base section counts as one value: its name, the Int8 inside and the end marker go together,
  // which leaves the Int16 next.
  p.SkipValue();
  QX_TInt16 v;
  p.UnpackInt16(v);
  EXPECT_EQ(v, 3);
}

TEST_F(SystemPacking, BadInputNeverReadsOutOfBounds) {
  QX_TList list;
  for (int i = 0; i < 20; ++i) {
    list.Append(QX_TAny(static_cast<QX_TInt32>(i)));
    list.Append(QX_TAny(QX_TString("element")));
    list.Append(QX_TAny(i * 0.5));
  }
  QX_TPackage p;
  p.PackObject(list).PackObject(QX_EWrongPacketSize(QX_TString("m")));
  const Bytes good(p.GetData(), p.GetData() + p.GetSize());

  // Returns 0 when both objects unpack and 1 when an exception of the family is raised. Any other
  // exception leaves the lambda and fails the test.
  auto unpackAll = [](const Bytes& bytes) {
    // An exact-size heap copy, so that the address sanitizer sees any read past the end.
    std::unique_ptr<QX_TUInt8[]> copy(new QX_TUInt8[bytes.size() + 1]);
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    QX_TMemoryStream memory(copy.get(), static_cast<QX_TUInt32>(bytes.size()));
    QX_TDataStream s(&memory);
    try {
      // With true, a class name changed by the corruption gives a placeholder, so reading goes on
      // into the damaged body instead of stopping at the name.
      std::unique_ptr<QX_IPackable> a(s.GetObject(true));
      std::unique_ptr<QX_IPackable> b(s.GetObject(true));
      return 0;
    } catch (const QX_EException&) {
      return 1;
    }
  };
  EXPECT_EQ(unpackAll(good), 0);
  // Every truncation fails cleanly.
  for (std::size_t n = 0; n < good.size(); ++n) EXPECT_EQ(unpackAll(Bytes(good.begin(), good.begin() + n)), 1) << n;
  // Random corruption either unpacks or raises one of the family's exceptions.
  std::mt19937 random(12345);
  // The fixed seed repeats the same damage in every run. The result is ignored because a changed
  // byte can still form a valid value, or be replaced by the same value.
  for (int round = 0; round < 2000; ++round) {
    Bytes bad = good;
    int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) bad[random() % bad.size()] = static_cast<QX_TUInt8>(random());
    unpackAll(bad);
  }
  // A huge recorded block count is refused before anything is allocated or read.
  Bytes huge = {QX_kPackObject, 0xFF, 0xFF, 0xFF, 0xF0, 'x'};
  // The recorded length 0xFFFFFFF0 claims over four billion bytes, with a single one following.
  EXPECT_EQ(unpackAll(huge), 1);
}

TEST_F(SystemPacking, DeepNestingIsRefused) {
  Bytes nested;
  // Each level is six bytes: an object with a one-letter name whose first value is the next
  // object. 100000 levels make 600000 bytes, and a reader that recursed without a limit could
  // exhaust the stack.
  for (int i = 0; i < 100000; ++i) nested.insert(nested.end(), {QX_kPackObject, 0, 0, 0, 1, 'Q'});
  QX_TMemoryStream memory(nested.data(), static_cast<QX_TUInt32>(nested.size()));
  QX_TDataStream s(&memory);
  EXPECT_THROW(s.GetObject(true), QX_EWrongPackedType);
  memory.Seek(0);
  // SkipValue has to refuse the nesting as well, though it builds no objects.
  EXPECT_THROW(s.SkipValue(), QX_EWrongPackedType);
}

TEST(SystemStreams, MemoryStream) {
  QX_TMemoryStream m;
  m.Write("hello", 5).WriteByte('!');
  EXPECT_EQ(m.GetSize(), 6u);
  m.Seek(0);
  char buffer[8] = {};
  // At least 2 and at most 8 bytes are asked for; the 6 present satisfy that, so the call returns
  // 6 and does not raise.
  EXPECT_EQ(m.Read(buffer, 2, 8), 6u);
  EXPECT_EQ(m.Available(), 0u);
  EXPECT_THROW(m.ReadChar(), QX_EStreamEndReached);
  m.Seek(1);
  m.SetMark(3);
  EXPECT_EQ(m.ReadChar(), 'e');
  // Reading moved the position to 2; the mark set at 1 brings it back, so the same 'e' is read
  // twice.
  m.GotoMark(3);
  EXPECT_EQ(m.ReadChar(), 'e');
  m.ClearMark(3);
  EXPECT_THROW(m.GotoMark(3), QX_EIllegalStreamMark);
  m.Seek(2);
  // Writing inside the stream overwrites and then extends: from position 2, eight bytes replace
  // the last four of six and bring the size to 10.
  m.Write("LLOWORLD", 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.GetData()), m.GetSize()), "heLLOWORLD");
  // Reserve sets the size here, cutting the ten bytes to three.
  m.Reserve(3);
  EXPECT_EQ(m.GetSize(), 3u);

  const char fixed[] = "abc";
  QX_TMemoryStream r(fixed, 3);
  EXPECT_FALSE(r.IsWritable());
  EXPECT_THROW(r.Write("x", 1), QX_EStreamIsNotWritable);
  EXPECT_THROW(r.Read(buffer, 4), QX_EStreamEndReached);
}

TEST(SystemStreams, FilesAndFilters) {
  // mkdtemp replaces the six X characters in place, so dir holds the real folder name afterwards.
  std::string dir = std::string(QX_TEST_TMP_DIR) + "/streamsXXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  QX_TString name((dir + "/f.bin").c_str());
  {
    QX_TFile f(name, QX_TFile::kWrite);
    // The buffer of 4 is smaller than the 14 bytes written, so values cross its borders; the
    // reader below does the same with 3.
    QX_TBufferedStream buffered(&f, 4);
    QX_TDataStream d(&buffered);
    d.PackUInt32(0xDEADBEEF).PackDouble(3.25);
    buffered.Flush();
  }
  {
    QX_TFile f(name);
    // The size is one type byte plus 4 for the UInt32, and one plus 8 for the double: 5 + 9 = 14.
    EXPECT_EQ(f.GetSize(), 14u);
    EXPECT_FALSE(f.IsWritable());
    QX_TBufferedStream buffered(&f, 3);
    QX_TDataStream d(&buffered);
    QX_TUInt32 u;
    QX_TDouble x;
    d.UnpackUInt32(u).UnpackDouble(x);
    EXPECT_EQ(u, 0xDEADBEEFu);
    EXPECT_EQ(x, 3.25);
    EXPECT_THROW(d.UnpackUInt8(*reinterpret_cast<QX_TUInt8*>(&u)), QX_EStreamEndReached);
  }
  {
    QX_TFile f(name);
    QX_TBlockStream block(&f, 5);
    char buffer[16];
    // The block stream ends after its 5 bytes although the file holds 14, so a request for up to
    // 16 gives 5.
    EXPECT_EQ(block.Read(buffer, 1, 16), 5u);
    EXPECT_THROW(block.ReadChar(), QX_EStreamEndReached);
  }
  EXPECT_THROW(QX_TFile(QX_TString((dir + "/missing").c_str())), QX_ECouldNotOpenFile);
  EXPECT_THROW(QX_TFile(QX_TString(dir.c_str())), QX_ECouldNotOpenFile);  // a folder
  QX_TFile::Rename(name, QX_TString((dir + "/g.bin").c_str()));
  QX_TFile::Remove(QX_TString((dir + "/g.bin").c_str()));
  // The file was removed by the line before, so a second removal must raise. With it gone the
  // folder is empty, which rmdir requires.
  EXPECT_THROW(QX_TFile::Remove(QX_TString((dir + "/g.bin").c_str())), QX_ECouldNotRemoveFile);
  rmdir(dir.c_str());
}

TEST(SystemStreams, ReplacingAFileIsAllOrNothing) {
  std::string dir = std::string(QX_TEST_TMP_DIR) + "/replaceXXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  QX_TString name((dir + "/target").c_str());
  {
    QX_TFile f(name, QX_TFile::kWrite);
    f.Write("old", 3);
  }
  {
    QX_TFile f(name, QX_TFile::kReplace);
    f.Write("half", 4);
    // destroyed without Close: as after an error on the way
  }
  // Opens the file anew by its name at each call, so it sees what another reader would see at that
  // moment.
  auto content = [&name] {
    QX_TFile f(name);
    std::string s(f.GetSize(), '\0');
    f.Read(s.data(), static_cast<QX_TUInt32>(s.size()));
    return s;
  };
  EXPECT_EQ(content(), "old");
  {
    QX_TFile f(name, QX_TFile::kReplace);
    f.Write("new content", 11);
    EXPECT_EQ(content(), "old");  // not visible before Close
    // Close puts the new content in place and reports success; the file destroyed without it above
    // left "old" standing.
    EXPECT_TRUE(f.Close());
  }
  EXPECT_EQ(content(), "new content");
  std::vector<qxos::DirEntry> entries;
  ASSERT_TRUE(qxos::ListDirectory(dir, entries));
  EXPECT_EQ(entries.size(), 1u);  // no temporary left behind

  // The replacement keeps the permissions of the file it replaces; a new file gets the usual
  // 0666 less the process's mask.
  auto modeOf = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // Keeps the permission, set-id and sticky bits and drops the file type that st_mode also
    // holds.
    return st.st_mode & 07777;
  };
  // 0640 differs from the 0644 that a new file gets under a mask of 022, so the check can tell
  // kept permissions from default ones.
  ASSERT_EQ(::chmod((dir + "/target").c_str(), 0640), 0);
  {
    QX_TFile f(name, QX_TFile::kReplace);
    f.Write("x", 1);
    EXPECT_TRUE(f.Close());
  }
  EXPECT_EQ(modeOf(dir + "/target"), 0640u);
  // The mask belongs to the whole process, so the old one is saved and put back. With 022, 0666
  // loses the write bits of group and others and becomes 0644.
  const mode_t mask = ::umask(022);
  {
    QX_TFile f(QX_TString((dir + "/fresh").c_str()), QX_TFile::kReplace);
    EXPECT_TRUE(f.Close());
  }
  ::umask(mask);
  EXPECT_EQ(modeOf(dir + "/fresh"), 0644u);
  qxos::RemoveTree(dir);
}

TEST(SystemStreams, TextStreamLineEnds) {
  const char text[] = "one\r\ntwo\rthree\nfour";
  // One less than sizeof leaves out the literal's terminating zero, which would otherwise become
  // part of the last line.
  QX_TMemoryStream m(text, sizeof text - 1);
  QX_TTextStream t(&m);
  QX_TString line;
  std::vector<std::string> lines;
  while (t.ReadLine(line)) lines.push_back(line.ToUTF8());
  // "\r\n" counts as one line end, not two, so no empty line appears after "one". The last line is
  // returned although nothing ends it.
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four"}));
  // Counting starts at 1 and each of the three line ends adds one.
  EXPECT_EQ(t.GetLine(), 4u);
}

TEST(SystemStreams, CxxAndTextStreams) {
  std::stringstream cxx;
  // A stringstream is both an input and an output stream; the cast picks the constructor, and so
  // the direction.
  QX_TCxxStream out(static_cast<std::ostream*>(&cxx));
  QX_TTextStream text(&out);
  text.WriteText(QX_TString("line one\nline two\n"));
  // Two line ends bring the count from 1 to 3, although nothing follows the second.
  EXPECT_EQ(text.GetLine(), 3u);
  EXPECT_EQ(cxx.str(), "line one\nline two\n");
  QX_TCxxStream in(static_cast<std::istream*>(&cxx));
  QX_TDataStream data(&in);
  char buffer[4];
  // Reads from the stream beneath data, so data then starts at the fifth byte, the space after
  // "line".
  EXPECT_EQ(in.Read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "line");
  EXPECT_THROW(data.UnpackUInt32(*reinterpret_cast<QX_TUInt32*>(buffer)), QX_EWrongPackedType);  // ' ' is no type byte
}

TEST(SystemStreams, InterfaceDefaultsRaise) {
  // Each unsupported operation raises an exception class of its own, so a caller can tell what the
  // stream lacks.
  QX_TCxxStream s;  // bound to nothing: neither seekable nor markable
  EXPECT_THROW(s.Tell(), QX_EStreamIsNotSeekable);
  EXPECT_THROW(s.SetMark(1), QX_EStreamIsNotMarkable);
  EXPECT_THROW(s.ReadChar(), QX_EStreamIsNotReadable);
}

}  // namespace
