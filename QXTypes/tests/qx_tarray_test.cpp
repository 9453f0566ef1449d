// QX_TArray: bounds, growth, copying, comparison, packing, text forms and iteration.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_titerator.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

class ArrayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The elements are variants, so the variant's descriptor is initialised along with the
    // array's.
    QX_TAny::ClassDescriptor()->Initialise();
    QX_TArray::ClassDescriptor()->Initialise();
  }
  static std::string Text(const QX_TArray& a) {
    QX_TMemoryStream m;
    QX_THumanReadableStream s(&m);
    s.WriteHumanReadable(a);
    // The length comes from GetSize, so the text need not end in a zero byte.
    return std::string(reinterpret_cast<const char*>(m.GetData()), m.GetSize());
  }
  static void Read(const std::string& text, QX_TArray& a) {
    QX_TMemoryStream m(text.data(), static_cast<QX_TUInt32>(text.size()));
    QX_THumanReadableStream s(&m);
    s.ReadHumanReadable(a);
  }
};

}  // namespace

TEST_F(ArrayTest, DefaultAndFixedArrays) {
  QX_TArray a;
  EXPECT_EQ(a.GetCount(), 0);
  EXPECT_EQ(a.GetLowerBound(), 0);
  // An empty range has its upper bound one below the lower, so the count still works out: -1 - 0 +
  // 1 = 0.
  EXPECT_EQ(a.GetUpperBound(), -1);
  EXPECT_FALSE(a.IsLowerBoundFixed() || a.IsUpperBoundFixed());
  // Indexing through a const reference cannot grow the array and throws instead, while the
  // non-const operator extends a bound that is free.
  const QX_TArray& ca = a;
  EXPECT_THROW(ca[0], QX_EOutOfBoundsOfArray);
  a.Append(QX_TAny(QX_TInt32(7)));
  EXPECT_EQ(ca[0].GetInt32(), 7);

  // A count in the constructor gives the bounds 0 to 2 and holds them: index 3 and Append both
  // throw, even through a non-const array.
  QX_TArray three(3);
  EXPECT_EQ(three.GetCount(), 3);
  EXPECT_THROW(three[3], QX_EOutOfBoundsOfArray);
  EXPECT_THROW(three.Append(QX_TAny()), QX_EOutOfBoundsOfArray);
  EXPECT_THROW(static_cast<const QX_TArray&>(three)[-1], QX_EOutOfBoundsOfArray);
  // A count of zero is not the default constructor: this array is empty and its upper bound is
  // fixed, so it cannot take an element.
  EXPECT_THROW(QX_TArray(0).Append(QX_TAny()), QX_EOutOfBoundsOfArray);
  // Bounds in the wrong order are exchanged: 5 and 2 become 2 to 5, which is 5 - 2 + 1 = 4
  // elements.
  QX_TArray swapped(5, 2);
  EXPECT_EQ(swapped.GetLowerBound(), 2);
  EXPECT_EQ(swapped.GetCount(), 4);
}

TEST_F(ArrayTest, GrowsBothWays) {
  QX_TArray a;
  // The empty range is 0 to -1, so moving the lower bound down to -1 adds exactly one element, not
  // two.
  a[-1] = QX_TAny(QX_TInt32(-1));
  EXPECT_EQ(a.GetCount(), 1);
  // Only the upper bound moves. The range becomes -1 to 3, and the skipped places, such as index
  // 0, hold illegal variants.
  a[3] = QX_TAny(QX_TInt32(3));
  EXPECT_EQ(a.GetLowerBound(), -1);
  EXPECT_EQ(a.GetUpperBound(), 3);
  EXPECT_EQ(a[0].GetKind(), QX_TAny::kIllegal);
  EXPECT_EQ(a[-1].GetInt32(), -1);
  QX_TArray b;
  for (int i = 0; i < 100; ++i) b.Append(QX_TAny(QX_TInt32(i)));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(b[i].GetInt32(), i);
  // With the lower bound at 0 this would make 2147483648 elements, one more than a signed 32-bit
  // count can express, so it is refused.
  EXPECT_THROW(b.SetUpperBound(std::numeric_limits<QX_TInt32>::max(), false), QX_EOutOfBoundsOfArray);
}

TEST_F(ArrayTest, SetCountAndBounds) {
  QX_TArray a;
  // SetCount makes the bounds 0 to 9 and also fixes both, although the array started with free
  // ones.
  a.SetCount(10);
  EXPECT_EQ(a.GetCount(), 10);
  EXPECT_TRUE(a.IsLowerBoundFixed() && a.IsUpperBoundFixed());
  // Going down to zero elements is refused while both bounds are fixed. Freeing the lower bound is
  // enough to allow it, and the call then fixes both again.
  EXPECT_THROW(a.SetCount(0), QX_EOutOfBoundsOfArray);
  a.SetLowerBoundFixed(false);
  a.SetCount(0);
  EXPECT_EQ(a.GetCount(), 0);
  EXPECT_EQ(a.GetLowerBound(), 0);
  EXPECT_TRUE(a.IsLowerBoundFixed() && a.IsUpperBoundFixed());

  QX_TArray b(10);
  for (int i = 0; i < 10; ++i) b[i] = QX_TAny(QX_TInt32(i));
  b.SetUpperBound(4, true);
  EXPECT_EQ(b.GetCount(), 5);
  // Growing back does not revive what the cut dropped: places 5 to 9 come back as illegal
  // variants, while 4 keeps its value.
  b.SetUpperBound(9, false);
  EXPECT_EQ(b[9].GetKind(), QX_TAny::kIllegal);
  EXPECT_EQ(b[5].GetKind(), QX_TAny::kIllegal);
  EXPECT_EQ(b[4].GetInt32(), 4);

  // Moving one bound past the other leaves an empty range at the bound, still usable.
  QX_TArray c;
  c[0] = QX_TAny(QX_TInt32(1));
  // An upper bound of -5 puts the start of the empty range at -4, the index written next.
  c.SetUpperBound(-5, false);
  EXPECT_EQ(c.GetCount(), 0);
  c[-4] = QX_TAny(QX_TInt32(4));
  EXPECT_EQ(c[-4].GetInt32(), 4);
  // The lower bound passes the upper one this time. Writing index 25 then fills the range from 20,
  // so the bound that was set stays in force.
  c.SetLowerBound(20, false);
  EXPECT_EQ(c.GetCount(), 0);
  c[25] = QX_TAny(true);
  EXPECT_EQ(c.GetLowerBound(), 20);
  EXPECT_TRUE(c[25].GetBool());
}

TEST_F(ArrayTest, CopyAndEquality) {
  QX_TArray a;
  a[0] = QX_TAny(QX_TInt32(1));
  a[1] = QX_TAny("two");
  QX_TArray b(a);
  EXPECT_TRUE(a == b);
  // The copy has its own elements, so changing b[1] must leave "two" in a.
  b[1] = QX_TAny("three");
  EXPECT_FALSE(a == b);
  EXPECT_EQ(QX_TString(reinterpret_cast<const char*>(a[1].GetUTF8Text())), "two");
  // The same two values sit at 1 and 2 instead of 0 and 1. Bounds are part of equality, so the
  // arrays differ.
  QX_TArray shifted(1, 2);
  shifted[1] = QX_TAny(QX_TInt32(1));
  shifted[2] = QX_TAny("two");
  EXPECT_FALSE(a == shifted);
  QX_TArray fixedCopy(QX_TArray(0, 1));
  EXPECT_TRUE(fixedCopy.IsUpperBoundFixed());
  // Clone hands over a new object that the caller has to delete.
  std::unique_ptr<QX_IPackable> clone(a.Clone());
  EXPECT_TRUE(a.IsEqual(*clone));
  EXPECT_FALSE(a.IsEqual(QX_TString("x")));
}

TEST_F(ArrayTest, PackRoundTripAndBadInput) {
  QX_TArray a(-2, 2);
  a[-2] = QX_TAny(QX_TInt32(5));
  a[1] = QX_TAny("x");
  QX_TPackage p;
  p.PackObject(a);
  p.Rewind();
  // The target starts empty with free bounds, so the range -2 to 2 and the two fixed flags can
  // only come from the package.
  QX_TArray back;
  p.UnpackObject(back);
  EXPECT_TRUE(back == a);
  EXPECT_TRUE(back.IsLowerBoundFixed() && back.IsUpperBoundFixed());

  QX_TPackage empty;
  QX_TArray().Pack(empty);
  empty.Rewind();
  QX_TArray e;
  e.Unpack(empty);
  // The free flags travel too: the unpacked empty array can still grow to index 12.
  e[12] = QX_TAny(true);
  EXPECT_EQ(e.GetUpperBound(), 12);

  // Bounds that describe four billion elements behind a handful of bytes.
  QX_TPackage huge;
  // The bounds come first, then the two flags. Their count is 2^32, which wraps to 0 in 32-bit
  // arithmetic, so a check on a wrapped count would not notice it.
  huge.PackInt32(std::numeric_limits<QX_TInt32>::min());
  huge.PackInt32(std::numeric_limits<QX_TInt32>::max());
  huge.PackBool(true);
  huge.PackBool(true);
  huge.Rewind();
  EXPECT_THROW(e.Unpack(huge), QX_EException);

  const std::string bytes(reinterpret_cast<const char*>(p.GetData()), p.GetSize());
  // Each shorter prefix, starting with the empty one, must end in an exception; the cut length is
  // printed when one does not.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    QX_TPackage t(bytes.data(), static_cast<QX_TUInt32>(cut));
    QX_TArray target;
    EXPECT_THROW(t.UnpackObject(target), QX_EException) << cut;
  }
}

TEST_F(ArrayTest, PrintedAndTypedText) {
  QX_TArray a(0, 3);
  a[1] = QX_TAny(QX_TInt32(5));
  std::ostringstream out;
  a.Print(out);
  EXPECT_EQ(out.str(), "ARRAY\n{\n  [0] = [QX_TANY::ILLEGAL]\n  [1] = 5\n  [2] = [QX_TANY::ILLEGAL]\n  [3] = [QX_TANY::ILLEGAL]\n}");
  const std::string text = Text(a);
  EXPECT_NE(text.find("[0] = "), std::string::npos);
  EXPECT_NE(text.find("[1] = 5"), std::string::npos);
  // Illegal elements are left out of the typed text except at the two bounds. Index 2 is missing,
  // but 0 and 3 are written, so that reading can recover the range.
  EXPECT_EQ(text.find("[2] = "), std::string::npos);
  EXPECT_NE(text.find("[3] = "), std::string::npos);
  QX_TArray back;
  Read(text, back);
  EXPECT_EQ(back.GetLowerBound(), 0);
  EXPECT_EQ(back.GetUpperBound(), 3);
  EXPECT_EQ(back[1].GetInt32(), 5);
  // The text does not carry the fixed flags: the source array was fixed, the one read back is
  // free.
  EXPECT_FALSE(back.IsLowerBoundFixed() || back.IsUpperBoundFixed());
  EXPECT_THROW(Read("QX_TArray { [0] 5 }", back), QX_EHRSyntaxError);
  EXPECT_THROW(Read("QX_TArray { [x] = 5 }", back), QX_EHRSyntaxError);
  // The form is correct here, but the jump from 0 to 2000000000 would need two billion elements,
  // and it is reported as a syntax error.
  EXPECT_THROW(Read("QX_TArray { [0] = 1 [2000000000] = 2 }", back), QX_EHRSyntaxError);
}

TEST_F(ArrayTest, IterationSkipsEmptyElements) {
  QX_TArray a(0, 3);
  a[1] = QX_TAny(QX_TInt32(5));
  a[3] = QX_TAny(QX_TInt32(7));
  std::vector<int> values, keys;
  for (QX_TIterator it(&a); !it.IsOutOfBounds(); it++) {
    values.push_back(it.GetCurrent()->GetInt32());
    // The key is the array index held in a variant. GetKey returns it through another type, so
    // CastTo is used to get at the variant.
    keys.push_back(static_cast<QX_TAny*>(it.GetKey()->CastTo("QX_TAny"))->GetInt32());
  }
  EXPECT_EQ(values, (std::vector<int>{5, 7}));
  EXPECT_EQ(keys, (std::vector<int>{1, 3}));
  QX_TIterator it(&a);
  // A new iterator stands on the first element that is not illegal, index 1. Remove turns that
  // element illegal and keeps the count at 4, so the later indexes do not shift and Next reaches
  // the 7.
  it.Remove();
  EXPECT_EQ(a.GetCount(), 4);
  EXPECT_EQ(a[1].GetKind(), QX_TAny::kIllegal);
  it.Next();
  EXPECT_EQ(it.GetCurrent()->GetInt32(), 7);

  QX_TArray empties(0, 2);
  // With nothing but illegal elements the iterator behaves as on an empty array: it is before the
  // first and after the last at once, and Next does not change that.
  QX_TIterator e(&empties);
  EXPECT_TRUE(e.IsBeforeFirst() && e.IsAfterLast());
  e.Next();
  EXPECT_TRUE(e.IsBeforeFirst() && e.IsAfterLast());
  QX_TArray withNull(0, 0);
  // Null counts as a value here, so this element is visited; only the illegal kind is skipped.
  withNull[0] = QX_TAny::GetNull();
  QX_TIterator n(&withNull);
  EXPECT_FALSE(n.IsOutOfBounds());
}
