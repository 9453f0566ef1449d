// QX_TAny: kinds, copies, equality, class questions, value access, hash, packing, printing.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_tmutex.h>
#include <QXTypes/qx_tstring.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

namespace {

class AnyTest : public ::testing::Test {
 protected:
  // Googletest calls this once, before the first test of the suite, so the descriptor is ready for
  // the packing and cast tests whichever of them runs first.
  static void SetUpTestSuite() { QX_TAny::ClassDescriptor()->Initialise(); }
};

std::string Printed(const QX_TAny& a) {
  std::ostringstream out;
  a.Print(out);
  return out.str();
}

}  // namespace

TEST_F(AnyTest, KindsAndClassNames) {
  QX_TAny illegal;
  EXPECT_EQ(illegal.GetKind(), QX_TAny::kIllegal);
  EXPECT_STREQ(illegal.GetClassName(), "ILLEGAL");
  // Two illegal variants are equal although neither holds a value. Illegal and null remain
  // separate kinds and do not match each other.
  EXPECT_TRUE(illegal.Equals(QX_TAny()));
  EXPECT_FALSE(illegal.Equals(QX_TAny::GetNull()));
  EXPECT_STREQ(QX_TAny(QX_TAny::GetNull()).GetClassName(), "NULL");

  QX_TAny i32(QX_TInt32(5));
  EXPECT_STREQ(i32.GetClassName(), "QX_TInt32");
  EXPECT_TRUE(i32.IsA("QX_TInt32"));
  // IsA answers for the held value, not for the variant around it. CastTo with "QX_TAny" is the
  // way to reach the variant itself.
  EXPECT_FALSE(i32.IsA("QX_TAny"));
  EXPECT_FALSE(i32.Implements("QX_IPackable"));
  EXPECT_EQ(i32.CastTo("QX_TAny"), static_cast<void*>(&i32));
  // Equality includes the kind: a 32-bit 5 and a 64-bit 5 differ, with no numeric conversion
  // first.
  EXPECT_FALSE(i32.Equals(QX_TAny(QX_TInt64(5))));

  QX_TAny text("abc");
  EXPECT_EQ(text.GetKind(), QX_TAny::kOwnedObject);
  EXPECT_STREQ(text.GetClassName(), "QX_TString");
  EXPECT_TRUE(text.IsA("QX_TString"));
  EXPECT_TRUE(text.Implements("QX_IHashable"));
}

TEST_F(AnyTest, FloatEquality) {
  const QX_TFloat nan = std::numeric_limits<QX_TFloat>::quiet_NaN();
  QX_TAny n(nan);
  // Floats compare by value, not by bits or by address. NaN therefore differs even from the same
  // variant, while 0.0 and -0.0 are equal although their sign bits differ.
  EXPECT_FALSE(n.Equals(n));
  EXPECT_TRUE(QX_TAny(QX_TFloat(0.0f)).Equals(QX_TAny(QX_TFloat(-0.0f))));
}

TEST_F(AnyTest, CopiesOwnObjectsAndNotPointees) {
  QX_TString target("t");
  {
    // The inner block destroys p and q before target is looked at again, so a destructor that
    // deleted the pointee would show up after the block.
    QX_TAny p(static_cast<QX_IInterface*>(&target));
    QX_TAny q(p);
    EXPECT_TRUE(p.Equals(q));
    // This string has the same text as target but another address. Pointer variants compare the
    // address, so they are unequal.
    QX_TString other("t");
    EXPECT_FALSE(p.Equals(QX_TAny(static_cast<QX_IInterface*>(&other))));
  }
  EXPECT_EQ(target, "t");  // not deleted by the pointer variants

  QX_TAny a(QX_TString("x"));
  QX_TAny b(a);
  // A copy of an owning variant has an object of its own: the addresses differ while the contents
  // compare equal.
  EXPECT_NE(a.GetPackable(), b.GetPackable());
  EXPECT_TRUE(a.Equals(b));
  // GetValueAs gives access to the object inside b, so the append changes b to "xy" and leaves a
  // at "x".
  static_cast<QX_TString*>(b.GetValueAs("QX_TString"))->operator+=("y");
  EXPECT_FALSE(a.Equals(b));
  // Self-assignment has to keep the owned object alive; releasing it before copying would lose the
  // "x" checked next.
  a.Assign(a);
  EXPECT_TRUE(a.Equals(QX_TAny("x")));

  QX_TAny v(QX_TInt32(1)), w(QX_TInt32(2));
  // This address is taken before the swap. Afterwards it belongs to w and still reads 1, so Swap
  // exchanges the storage and a pointer to a value follows that value.
  QX_TInt32* addr = static_cast<QX_TInt32*>(v.GetValueAs("QX_TInt32"));
  v.Swap(w);
  EXPECT_EQ(*static_cast<QX_TInt32*>(w.GetValueAs("QX_TInt32")), 1);
  EXPECT_EQ(addr, w.GetValueAs("QX_TInt32"));
}

TEST_F(AnyTest, TypedAccessorsWidenButNeverNarrow) {
  EXPECT_EQ(QX_TAny(QX_TInt8(-5)).GetInt32(), -5);
  EXPECT_EQ(QX_TAny(QX_TUInt8(250)).GetUInt32(), 250u);
  // The kind decides, not the number: 1 would fit in 16 bits, yet a 32-bit variant is refused. The
  // next two lines do the same for a change of signedness, even from unsigned 8 to signed 64 bits.
  EXPECT_THROW(QX_TAny(QX_TInt32(1)).GetInt16(), QX_EIllegalCastFromAny);
  EXPECT_THROW(QX_TAny(QX_TUInt8(1)).GetInt64(), QX_EIllegalCastFromAny);
  EXPECT_THROW(QX_TAny(QX_TInt64(1)).GetUInt64(), QX_EIllegalCastFromAny);
  // The largest unsigned 64-bit number is 2^64 - 1. A float cannot hold it exactly, so it rounds
  // up to 2^64, the literal expected here.
  EXPECT_EQ(QX_TAny(std::numeric_limits<QX_TUInt64>::max()).GetFloat(), 18446744073709551616.0f);
  // Floating point is less strict than the integers: GetFloat takes a double and rounds it to the
  // nearest float.
  EXPECT_EQ(QX_TAny(QX_TDouble(0.1)).GetFloat(), 0.1f);
  // Widening keeps the rounding error of 0.1f, so the result equals that float as a double and not
  // the double literal 0.1.
  EXPECT_EQ(QX_TAny(QX_TFloat(0.1f)).GetDouble(), static_cast<double>(0.1f));
  // Booleans stand apart from numbers in both directions: true does not read as a float, and an
  // integer 1 does not read as a bool.
  EXPECT_THROW(QX_TAny(true).GetFloat(), QX_EIllegalCastFromAny);
  EXPECT_THROW(QX_TAny(QX_TUInt8(1)).GetBool(), QX_EIllegalCastFromAny);
  int x = 0;
  // Const may be added but not taken away. A writable pointer is readable as a const one, while
  // the reverse throws; object pointers below follow the same rule.
  EXPECT_EQ(QX_TAny(static_cast<QX_TPointer>(&x)).GetCPointer(), &x);
  EXPECT_THROW(QX_TAny(static_cast<QX_TCPointer>(&x)).GetPointer(), QX_EIllegalCastFromAny);
  QX_TString s;
  EXPECT_EQ(QX_TAny(static_cast<QX_IInterface*>(&s)).GetConstObjectPointer(), &s);
  EXPECT_THROW(QX_TAny(static_cast<const QX_IInterface*>(&s)).GetObjectPointer(), QX_EIllegalCastFromAny);
  EXPECT_STREQ(reinterpret_cast<const char*>(QX_TAny("t\xC3\xA9").GetUTF8Text()), "t\xC3\xA9");
  EXPECT_STREQ(QX_TAny("w").GetWideText(), L"w");
  try {
    // FAIL ends the test if nothing is thrown. The message has to name the class of the held
    // object, QX_TList, rather than QX_TAny.
    QX_TAny(QX_TList()).GetUTF8Text();
    FAIL();
  } catch (const QX_EIllegalCast& e) {
    EXPECT_EQ(e.GetMessage(), "Illegal cast from \"QX_TList\" to \"QX_TString\"");
  }
  EXPECT_THROW(QX_TAny(QX_TInt32(1)).GetUTF8Text(), QX_EIllegalCastFromAny);
}

TEST_F(AnyTest, GetValueAsAndCheckedCasts) {
  QX_TAny v(QX_TInt32(7));
  *static_cast<QX_TInt32*>(v.GetValueAs("QX_TInt32")) = 8;
  EXPECT_EQ(v.GetInt32(), 8);
  // A name that does not match a held scalar gives null, without widening from 32 to 64 bits.
  EXPECT_EQ(v.GetValueAs("QX_TInt64"), nullptr);
  try {
    // This form of CastTo throws on the mismatch for which GetValueAs has just returned null, and
    // the message names both classes.
    v.CastTo("QX_TInt64", "f", 1);
    FAIL();
  } catch (const QX_EIllegalCast& e) {
    EXPECT_EQ(e.GetMessage(), "Illegal cast from \"QX_TInt32\" to \"QX_TInt64\"");
  }
  // "ILLEGAL" is what GetClassName reports for this kind, but there is no value behind it to point
  // to.
  EXPECT_EQ(QX_TAny().GetValueAs("ILLEGAL"), nullptr);
  QX_TAny text("abc");
  EXPECT_NE(text.GetValueAs("QX_TString"), nullptr);
  // The star form asks for a held pointer. This variant owns its string directly, so the class
  // name matches only without the star.
  EXPECT_EQ(text.GetValueAs("QX_TString*"), nullptr);

  QX_TString s("abc");
  QX_TAny p(static_cast<QX_IInterface*>(&s));
  // Blanks around const and the star do not matter, including doubled and trailing ones.
  for (const char* name : {"QX_TString*", "QX_TString *", "const QX_TString*", "const  QX_TString *  "}) {
    // For a star name the result is the address of the stored pointer, not of the object, so it
    // takes one more dereference to reach s.
    void** slot = static_cast<void**>(p.GetValueAs(name));
    ASSERT_NE(slot, nullptr) << name;
    EXPECT_EQ(*slot, static_cast<void*>(&s)) << name;
  }
  QX_TAny cp(static_cast<const QX_IInterface*>(&s));
  // Asking for a writable pointer out of a read-only one throws instead of returning null; with
  // const in the name the same request succeeds.
  EXPECT_THROW(cp.GetValueAs("QX_TString*"), QX_EIllegalCastFromAny);
  EXPECT_NE(cp.GetValueAs("const QX_TString*"), nullptr);
  // A star without a class name is an error for both pointer kinds, with or without trailing
  // blanks.
  EXPECT_THROW(p.GetValueAs("*"), QX_EIllegalCastFromAny);
  EXPECT_THROW(cp.GetValueAs("*  "), QX_EIllegalCastFromAny);
  // "const" alone names a class called const, which the string is not.
  EXPECT_EQ(*static_cast<void**>(p.GetValueAs("const *")), nullptr);
  QX_TAny nullObject(static_cast<QX_IInterface*>(nullptr));
  // A null object pointer still matches a star name. The slot exists and holds null, so callers
  // must test the slot and its contents separately.
  void** slot = static_cast<void**>(nullObject.GetValueAs("QX_TList*"));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(nullObject.GetValueAs("QX_TAny"), static_cast<void*>(&nullObject));
  int x;
  QX_TAny raw(static_cast<QX_TPointer>(&x));
  // A raw pointer carries no class to check against, so an arbitrary name before the star is
  // accepted and the stored address comes back.
  EXPECT_EQ(*static_cast<void**>(raw.GetValueAs("Whatever *")), &x);
}

TEST_F(AnyTest, Hash) {
  // The expected hashes are literal numbers, so a change to the hash formula fails here. Unsigned
  // 7 gives 14 in both 32 and 64 bits, although variants of different kinds are not equal.
  const struct {
    QX_TAny value;
    QX_TUInt32 hash;
  } cases[] = {
      {QX_TAny(), 0},
      {QX_TAny::GetNull(), 1},
      {QX_TAny(true), 9},
      {QX_TAny(false), 8},
      {QX_TAny(QX_TInt8(-1)), 1},
      {QX_TAny(QX_TUInt32(7)), 14},
      {QX_TAny(QX_TUInt64(7)), 14},
      {QX_TAny(QX_TFloat(1.0f)), 3340},
      {QX_TAny(QX_TFloat(0.5f)), 32770},
      {QX_TAny(QX_TFloat(-1.0f)), 53516},
      {QX_TAny(QX_TDouble(1.0)), 3341},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.Hash(0), c.hash) << Printed(c.value);
    // The argument is a starting value that is added to the hash: true gives 9 from 0 and 109 from
    // 100.
    EXPECT_EQ(c.value.Hash(100), c.hash + 100) << Printed(c.value);
  }
  // The 64-bit value is the positive number 4294967293. Its low 32 bits are those of -3, and the
  // two hashes agree.
  EXPECT_EQ(QX_TAny(QX_TInt32(-3)).Hash(0), QX_TAny(QX_TInt64(0xFFFFFFFDll)).Hash(0));
  // A text variant hashes exactly like the string it owns, which lets either form be used to look
  // up the same dictionary key.
  EXPECT_EQ(QX_TAny("key").Hash(3), QX_TString("key").Hash(3));
  EXPECT_THROW(QX_TAny(QX_TList()).Hash(0), QX_EAnyContainsUnhashableType);
}

TEST_F(AnyTest, PackRoundTripOfEveryKind) {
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
      QX_TAny('c'),
      QX_TAny(QX_TFloat(1.5f)),
      QX_TAny(QX_TDouble(-2.25)),
      QX_TAny(u"text \xE9"),
  };
  for (const QX_TAny& v : values) {
    QX_TPackage package;
    package.PackObject(v);
    package.Rewind();
    // The target starts with an unrelated value, so an unpack that left it untouched, for instance
    // for the illegal or null kind, would fail the comparison.
    QX_TAny back(QX_TInt32(99));
    package.UnpackObject(back);
    EXPECT_TRUE(back.Equals(v)) << Printed(v);
    EXPECT_EQ(back.GetKind(), v.GetKind());
  }
  // A variant is packed under its own class, whatever it holds; the held kind travels as part of
  // its data.
  EXPECT_EQ(QX_TAny(QX_TInt32(1)).GetPackDescriptor(), QX_TAny::ClassDescriptor());
  EXPECT_STREQ(QX_TAny(QX_TInt32(1)).GetPackClassName(), "QX_TAny");
}

TEST_F(AnyTest, PackingPointersAndOddKinds) {
  QX_TPackage nul;
  QX_TAny(QX_TAny::GetNull()).Pack(nul);
  EXPECT_EQ(nul.GetSize(), 2u);  // the kind byte as an unsigned 8-bit value
  QX_TPackage ptr;
  int x;
  EXPECT_THROW(QX_TAny(static_cast<QX_TPointer>(&x)).Pack(ptr), QX_EAnyContainsUnpackableType);
  // These two bytes are a packed unsigned 8-bit 14, the pointer kind. Packing a raw pointer
  // throws, but reading the kind is accepted and gives a null pointer, since no address follows in
  // the stream.
  const QX_TUInt8 kind14[] = {0x05, 14};
  QX_TPackage p14(kind14, sizeof kind14);
  QX_TAny v;
  v.Unpack(p14);
  EXPECT_EQ(v.GetKind(), QX_TAny::kPointer);
  EXPECT_EQ(v.GetPointer(), nullptr);
  // A kind number that is not known is kept as read. Such a variant is unequal even to itself and
  // cannot be hashed, but it packs back to the same size of two bytes.
  const QX_TUInt8 kind200[] = {0x05, 200};
  QX_TPackage p200(kind200, sizeof kind200);
  v.Unpack(p200);
  EXPECT_EQ(static_cast<int>(v.GetKind()), 200);
  EXPECT_FALSE(v.Equals(v));
  EXPECT_THROW(v.Hash(0), QX_EAnyContainsUnhashableType);
  QX_TPackage again;
  v.Pack(again);
  EXPECT_EQ(again.GetSize(), 2u);
}

// A read-only object pointer prints as the object it points to, and a null one prints nothing
// (only the writable kind says "NULL"); a pointer to an object without a print form says so.
TEST_F(AnyTest, PrintOfReadOnlyObjectPointers) {
  const QX_TString text("seen");
  EXPECT_EQ(Printed(QX_TAny(static_cast<const QX_IInterface*>(&text))), "seen");
  EXPECT_EQ(Printed(QX_TAny(static_cast<const QX_IInterface*>(nullptr))), "");
  QX_TMutex plain;  // declares no interface, so no print form
  EXPECT_EQ(Printed(QX_TAny(static_cast<const QX_IInterface*>(&plain))), "<NON-PRINTABLE>");
  EXPECT_EQ(Printed(QX_TAny(static_cast<QX_IInterface*>(&plain))), "<NON-PRINTABLE>");
}

// Unpacking an owned object that the stream cannot deliver leaves the kind read (18) with no
// object: the variant owns nothing, packs nothing and may be given a new value.
TEST_F(AnyTest, AnOwnedObjectCutShortLeavesTheKindWithNoObject) {
  QX_TPackage whole;
  QX_TAny(QX_TString("abc")).Pack(whole);
  const std::vector<QX_TUInt8> bytes(whole.GetData(), whole.GetData() + whole.GetSize());
  // Leaving off the last two bytes ends the data inside the string, after the kind has already
  // been read.
  QX_TPackage cut(bytes.data(), static_cast<QX_TUInt32>(bytes.size() - 2));
  // Starting from an owned string shows that the old object is given up as well: after the failure
  // GetPackable returns null, not "old".
  QX_TAny v(QX_TString("old"));
  EXPECT_THROW(v.Unpack(cut), QX_EException);
  EXPECT_EQ(v.GetKind(), QX_TAny::kOwnedObject);
  EXPECT_EQ(v.GetPackable(), nullptr);
  QX_TPackage none;
  EXPECT_THROW(v.Pack(none), QX_EAnyContainsUnpackableType);
  // Assigning over an owned kind without an object must cope with having nothing to release.
  v.Assign(QX_TInt32(4));
  EXPECT_EQ(v.GetInt32(), 4);
}

TEST_F(AnyTest, IsEqualAcrossPackables) {
  EXPECT_TRUE(QX_TAny(QX_TInt32(5)).IsEqual(QX_TAny(QX_TInt32(5))));
  // IsEqual accepts other packable classes but does not convert: the number 5 is not the text "5".
  // A text variant does equal a plain string with the same characters, as the next line shows.
  EXPECT_FALSE(QX_TAny(QX_TInt32(5)).IsEqual(QX_TString("5")));
  EXPECT_TRUE(QX_TAny("same").IsEqual(QX_TString("same")));
  EXPECT_TRUE(QX_TAny("same").IsEqual(QX_TAny("same")));
}

TEST_F(AnyTest, Print) {
  // An 8-bit integer goes out as a character, so 65 prints as "A" and not as digits.
  EXPECT_EQ(Printed(QX_TAny(QX_TInt8(65))), "A");
  EXPECT_EQ(Printed(QX_TAny(true)), "TRUE");
  EXPECT_EQ(Printed(QX_TAny(false)), "FALSE");
  EXPECT_EQ(Printed(QX_TAny()), "[QX_TANY::ILLEGAL]");
  EXPECT_EQ(Printed(QX_TAny::GetNull()), "[QX_TANY::NULL]");
  // A null object pointer prints a bare NULL, unlike the bracketed form of the null kind above.
  EXPECT_EQ(Printed(QX_TAny(static_cast<QX_IInterface*>(nullptr))), "NULL");
  // The number lies outside the 32-bit range, so a narrower conversion on the way to the stream
  // would change the digits.
  EXPECT_EQ(Printed(QX_TAny(QX_TInt64(-5000000000ll))), "-5000000000");
  EXPECT_EQ(Printed(QX_TAny("hi")), "hi");
}
