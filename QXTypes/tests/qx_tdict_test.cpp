// QX_TDict: look-up, insertion, growth, removal, reverse look-up, comparison, packing, printed
// and typed text forms, iteration.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_titerator.h>
#include <QXTypes/qx_tlist.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

class DictTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Keys and values in these tests are strings and variants, so their descriptors are
    // initialised with that of the dictionary.
    QX_TAny::ClassDescriptor()->Initialise();
    QX_TDict::ClassDescriptor()->Initialise();
    QX_TString::ClassDescriptor()->Initialise();
  }
  // Builds the keys k0 to k(n-1), where each value is the number in its key, so a test can tell
  // from the value which key it came from.
  static QX_TDict Numbers(int n) {
    QX_TDict d;
    for (int i = 0; i < n; ++i) d.Set(QX_TString::Format("k%d", i).ToUTF8(), QX_TAny(QX_TInt32(i)));
    return d;
  }
};

}  // namespace

TEST_F(DictTest, ConstructionAndGrowth) {
  EXPECT_EQ(QX_TDict().GetBucketCount(), 8u);
  // Zero asks for the default of 8 buckets. Other sizes are taken as given: 300 is not rounded to
  // a power of two.
  EXPECT_EQ(QX_TDict(0).GetBucketCount(), 8u);
  EXPECT_EQ(QX_TDict(300).GetBucketCount(), 300u);
  QX_TDict d;
  for (int i = 0; i < 8; ++i) d.Set(QX_TString::Format("k%d", i).ToUTF8(), QX_TAny(QX_TInt32(i)));
  EXPECT_EQ(d.GetBucketCount(), 8u);
  // Eight keys fit in eight buckets without growth; the ninth makes the count exceed the buckets
  // and doubles them to 16.
  d.Set("k8", QX_TAny(QX_TInt32(8)));
  EXPECT_EQ(d.GetBucketCount(), 16u);
  QX_TDict big = Numbers(1000);
  EXPECT_EQ(big.GetCount(), 1000u);
  // Growth stops at 256 buckets, so 1000 keys leave about four to a bucket. The look-ups that
  // follow therefore depend on keys sharing a bucket being told apart.
  EXPECT_EQ(big.GetBucketCount(), 256u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(big[QX_TString::Format("k%d", i).ToUTF8()].GetInt32(), i);
  // A bucket count of zero here means the same number as the source, 256, and not the default of
  // 8.
  QX_TDict copy(big, 0);
  EXPECT_TRUE(copy == big);
  EXPECT_EQ(copy.GetBucketCount(), 256u);
  // Growth doubles up to 256: the 129th key reaches it, the 128th leaves 128.
  QX_TDict grown;
  for (int i = 0; i < 128; ++i) grown.Set(QX_TString::Format("k%d", i).ToUTF8(), QX_TAny(QX_TInt32(i)));
  EXPECT_EQ(grown.GetBucketCount(), 128u);
  grown.Set("k128", QX_TAny(QX_TInt32(128)));
  EXPECT_EQ(grown.GetBucketCount(), 256u);
  // A table made larger than that never grows.
  QX_TDict wide(300);
  for (int i = 0; i < 400; ++i) wide.Set(QX_TString::Format("k%d", i).ToUTF8(), QX_TAny(QX_TInt32(i)));
  EXPECT_EQ(wide.GetBucketCount(), 300u);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(wide[QX_TString::Format("k%d", i).ToUTF8()].GetInt32(), i);
}

TEST_F(DictTest, LookupInsertRemove) {
  QX_TDict d;
  const QX_TDict& cd = d;
  // Reading through a const dictionary returns an illegal variant and adds nothing. The non-const
  // operator below inserts the missing key, which raises the count to 1.
  EXPECT_EQ(cd["missing"].GetKind(), QX_TAny::kIllegal);
  EXPECT_EQ(d.GetCount(), 0u);
  EXPECT_EQ(d.Find("missing"), nullptr);
  EXPECT_EQ(d["new"].GetKind(), QX_TAny::kIllegal);
  EXPECT_EQ(d.GetCount(), 1u);
  d.Set("abc", QX_TAny(QX_TInt32(1)));
  EXPECT_TRUE(d.HasKey("abc"));
  EXPECT_TRUE(d.HasKey(QX_TString("abc")));
  EXPECT_TRUE(d.HasKey(u"abc"));
  // GetKey searches by value and returns a reference to the key stored in the dictionary, so its
  // address can be compared later.
  const QX_IHashable* firstKey = &d.GetKey(QX_TAny(QX_TInt32(1)));
  d.Set(QX_TString("abc"), QX_TAny(QX_TInt32(2)));
  // Setting an equal key replaces only the value. The first key object stays in place, so
  // references to it remain valid.
  EXPECT_EQ(&d.GetKey(QX_TAny(QX_TInt32(2))), firstKey);
  EXPECT_EQ(d.Find("abc")->GetInt32(), 2);
  // Removing an absent key does nothing; the two entries left are "new" and "abc".
  d.Remove("zzz");
  EXPECT_EQ(d.GetCount(), 2u);
  d.Remove("abc");
  EXPECT_FALSE(d.HasKey("abc"));
  EXPECT_THROW(d.GetKey(QX_TAny(QX_TInt32(2))), QX_ENoMatchingDictValue);
  // No match throws even for an illegal value in an empty dictionary, because a reference cannot
  // stand for nothing.
  EXPECT_THROW(QX_TDict().GetKey(QX_TAny()), QX_ENoMatchingDictValue);
  // Variants are keys too, and differ from strings.
  d.Set(QX_TAny(QX_TInt32(5)), QX_TAny("five"));
  EXPECT_TRUE(d.HasKey(QX_TAny(QX_TInt32(5))));
  // Variant keys compare with their kind, so a 64-bit 5 does not find the 32-bit 5.
  EXPECT_FALSE(d.HasKey(QX_TAny(QX_TInt64(5))));
  // A key must be hashed to find its bucket, so a variant that holds a list is refused on
  // insertion.
  EXPECT_THROW(d.Set(QX_TAny(QX_TList()), QX_TAny()), QX_EAnyContainsUnhashableType);
}

TEST_F(DictTest, ComparisonMergeAssign) {
  QX_TDict a = Numbers(10);
  // The copy gets 64 buckets where the source has 16. Equality looks at keys and values, not at
  // the size of the table.
  QX_TDict b(a, 64);
  EXPECT_TRUE(a == b);
  std::unique_ptr<QX_IPackable> clone(a.Clone());
  EXPECT_TRUE(a.IsEqual(*clone));
  QX_TDict more = Numbers(12);
  // The comparison is a subset test: all ten pairs of a are among the twelve of more.
  EXPECT_TRUE(a <= more);
  EXPECT_FALSE(more <= a);
  EXPECT_TRUE(more >= a);
  EXPECT_TRUE(QX_TDict() <= a);
  // The key k0 is still present, but its value is now -1 instead of 0. One differing value is
  // enough to break the subset.
  more.Set("k0", QX_TAny(QX_TInt32(-1)));
  EXPECT_FALSE(a <= more);
  a += QX_TDict();
  // Merging a dictionary into itself sets keys that are already there, so the count stays at 10.
  a += a;
  EXPECT_EQ(a.GetCount(), 10u);
  QX_TDict wide(64);
  wide.Set("x", QX_TAny(true));
  QX_TDict small;
  small.Assign(wide);
  // Assign takes over the bucket count as well as the entries. Assigning to itself, below, must
  // not clear the table before copying from it.
  EXPECT_EQ(small.GetBucketCount(), 64u);
  small.Assign(small);
  EXPECT_EQ(small.GetCount(), 1u);
  EXPECT_FALSE(a.IsEqual(QX_TString("x")));
}

TEST_F(DictTest, PackRoundTripAndBadInput) {
  QX_TDict d = Numbers(20);
  // A variant key and a nested dictionary join the string keys, so the round trip covers keys of
  // two classes and a value that is itself a dictionary.
  d.Set(QX_TAny(QX_TDouble(1.5)), QX_TAny("double key"));
  d.Set("nested", QX_TAny(Numbers(3)));
  QX_TPackage p;
  p.PackObject(d);
  p.Rewind();
  // The target holds entries beforehand. Unpacking replaces them and does not merge, so "old" must
  // be gone.
  QX_TDict back = Numbers(5);
  back.Set("old", QX_TAny(true));
  p.UnpackObject(back);
  EXPECT_TRUE(back == d);
  EXPECT_FALSE(back.HasKey("old"));

  QX_TPackage empty;
  QX_TDict().Pack(empty);
  // An empty dictionary packs just its count: one type byte and four bytes for the 32-bit number.
  EXPECT_EQ(empty.GetSize(), 5u);

  // A key that is not hashable: a list object.
  QX_TPackage bad;
  // The layout is the count, then key and value in turn. The second key is the faulty one.
  bad.PackUInt32(2);
  bad.PackObject(QX_TString("good"));
  bad.PackObject(QX_TAny(QX_TInt32(1)));
  bad.PackObject(QX_TList());
  bad.PackObject(QX_TAny(QX_TInt32(2)));
  bad.Rewind();
  QX_TDict partial;
  EXPECT_THROW(partial.Unpack(bad), QX_EIllegalCast);
  // Pairs read before the failure stay, so after an exception the target may be partly filled.
  EXPECT_EQ(partial.GetCount(), 1u);

  // Truncations of a good packed dictionary never read out of bounds.
  const std::string bytes(reinterpret_cast<const char*>(p.GetData()), p.GetSize());
  // Each prefix tried here must throw and must not pass for a shorter dictionary.
  for (size_t cut = 0; cut < bytes.size(); cut += 3) {
    QX_TPackage t(bytes.data(), static_cast<QX_TUInt32>(cut));
    QX_TDict target;
    EXPECT_THROW(t.UnpackObject(target), QX_EException) << cut;
  }
  // A huge count.
  const QX_TUInt8 huge[] = {0x07, 0xFF, 0xFF, 0xFF, 0xFF};
  QX_TPackage h(huge, sizeof huge);
  // The count says 4294967295 pairs and no data follows, so reading the first pair has to fail.
  EXPECT_THROW(partial.Unpack(h), QX_EException);
}

TEST_F(DictTest, Print) {
  std::ostringstream out;
  QX_TDict().Print(out);
  EXPECT_EQ(out.str(), "DICT\n{\n}");
  QX_TDict one;
  // With a single key the expected text does not depend on the order in which buckets are visited.
  one.Set("a", QX_TAny(QX_TInt32(1)));
  std::ostringstream out1;
  one.Print(out1);
  EXPECT_EQ(out1.str(), "DICT\n{\n  [a] = 1\n}");
}

TEST_F(DictTest, TypedText) {
  auto write = [](const QX_TDict& d) {
    QX_TMemoryStream m;
    QX_THumanReadableStream s(&m);
    s.WriteHumanReadable(d);
    return std::string(reinterpret_cast<const char*>(m.GetData()), m.GetSize());
  };
  auto read = [](const std::string& text, QX_TDict& d) {
    QX_TMemoryStream m(text.data(), static_cast<QX_TUInt32>(text.size()));
    QX_THumanReadableStream s(&m);
    s.ReadHumanReadable(d);
  };
  EXPECT_FALSE(QX_TDict().IsMultiLine());
  QX_TDict d;
  d.Set("name", QX_TAny("value"));
  d.Set("n", QX_TAny(QX_TInt32(3)));
  const std::string text = write(d);
  QX_TDict back;
  read(text, back);
  // Keys read back are variants holding strings; they equal the string keys.
  EXPECT_EQ(back.GetCount(), 2u);
  // A plain string finds the variant key because both hash alike and compare equal. A missing key
  // would be inserted here as illegal, and GetInt32 would not give 3.
  EXPECT_EQ(back["n"].GetInt32(), 3) << text;
  QX_TDict e;
  read("QX_TDict { }", e);
  EXPECT_TRUE(e.IsEmpty());
  // The equals sign between key and value is required, and the key must open with a square
  // bracket; the next line breaks the second rule.
  EXPECT_THROW(read("QX_TDict { [ \"a\" ] 5 }", e), QX_EHRSyntaxError);
  EXPECT_THROW(read("QX_TDict { ( \"a\" ] = 5 }", e), QX_EHRSyntaxError);
}

TEST_F(DictTest, Iteration) {
  QX_TDict empty;
  QX_TIterator e(&empty);
  // On an empty dictionary the iterator is before the first and after the last at once. Reading
  // throws, while moving either way is harmless and leaves it there.
  EXPECT_TRUE(e.IsBeforeFirst() && e.IsAfterLast());
  EXPECT_THROW(e.GetCurrent(), QX_EIteratorOutOfBounds);
  e.Next();
  e.Previous();
  EXPECT_TRUE(e.IsBeforeFirst() && e.IsAfterLast());

  QX_TDict d = Numbers(50);
  // A set makes no assumption about the order of visits; 50 distinct values mean that no entry was
  // missed.
  std::set<int> seen;
  for (QX_TConstIterator it(&d); !it.IsOutOfBounds(); it++) seen.insert(it.GetCurrent()->GetInt32());
  EXPECT_EQ(seen.size(), 50u);
  std::set<int> backwards;
  QX_TConstIterator r(&d);
  // Walking back from the last entry must reach the same values as walking forward.
  for (r.Last(); !r.IsOutOfBounds(); r--) backwards.insert(r.GetCurrent()->GetInt32());
  EXPECT_EQ(backwards, seen);
  // Removing the current entry must leave the iterator able to step on to the next one; a skipped
  // entry would keep the dictionary from being empty at the end.
  for (QX_TIterator it(&d); !it.IsOutOfBounds(); it++) it.Remove();
  EXPECT_TRUE(d.IsEmpty());

  // An iteration object made through its descriptor is not tied to a dictionary, so First throws.
  // The pointer info is a view of the same object, which is why only o is deleted.
  QX_TObject* o = QX_TDictIterationInfo::ClassDescriptor()->CreateInstance();
  auto* info = static_cast<QX_IIterationInfo*>(o->CastTo("QX_IIterationInfo"));
  EXPECT_THROW(info->First(), QX_EIteratorNotInitialized);
  delete o;
}
