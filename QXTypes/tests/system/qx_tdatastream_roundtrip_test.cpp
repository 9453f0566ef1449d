// Every packable value type of the class library, packed in one mixed container and unpacked
// again through the class registry; every exception class of the family likewise.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_module.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tfileinfo.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_titerator.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_ttime.h>
#include <QXTypes/qx_ttree.h>
#include <QXTypes/qx_turl.h>
#include <QXTypes/qx_tuserinfo.h>
#include <QXTypes/qx_tvolumeinfo.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Packs values into a package, rewinds it, lets GetObject build a new object from the bytes and
// checks that object with IsEqual. The fixture runs the module initialisation before the first
// test, because unpacking has to find each class through its registration. The container test then
// packs the copy again to compare bytes, and carries the same list through the typed text form.
// The exception test repeats the pack, rewind and read cycle for each class that the family macro
// lists.
class SystemRoundTrip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_qxtypes__()); }
};

// The folder, user and volume entries describe the machine the test runs on, so the packed bytes
// differ between machines. The result can be compared with this list itself, not with stored
// bytes.
QX_TList MixedContainer() {
  QX_TList list;
  list.Append(QX_TAny());                // illegal
  list.Append(QX_TAny::GetNull());
  list.Append(QX_TAny(static_cast<QX_TInt8>(-8)));
  list.Append(QX_TAny(static_cast<QX_TInt16>(-16)));
  list.Append(QX_TAny(static_cast<QX_TInt32>(-32)));
  list.Append(QX_TAny(static_cast<QX_TInt64>(-64)));
  list.Append(QX_TAny(static_cast<QX_TUInt8>(8)));
  list.Append(QX_TAny(static_cast<QX_TUInt16>(16)));
  list.Append(QX_TAny(static_cast<QX_TUInt32>(32)));
  list.Append(QX_TAny(static_cast<QX_TUInt64>(64)));
  list.Append(QX_TAny(true));
  list.Append(QX_TAny(static_cast<QX_TChar>('c')));
  list.Append(QX_TAny(1.25f));
  list.Append(QX_TAny(-2.5));
  list.Append(QX_TAny(QX_TString("text \xE2\x82\xAC")));
  QX_TDict dict;
  dict.Set("key", QX_TAny(static_cast<QX_TInt32>(1)));
  dict.Set("nested", QX_TAny(static_cast<const QX_IPackable&>(QX_TList())));
  list.Append(QX_TAny(static_cast<const QX_IPackable&>(dict)));
  QX_TArray array;
  array.Append(QX_TAny(3.0)).Append(QX_TAny(QX_TString("a")));
  list.Append(QX_TAny(static_cast<const QX_IPackable&>(array)));
  list.Append(QX_TAny(static_cast<const QX_IPackable&>(QX_TTime(1700000000u, 250000u))));
  list.Append(QX_TAny(static_cast<const QX_IPackable&>(QX_TInterval(-5, -1))));
  list.Append(QX_TAny(static_cast<const QX_IPackable&>(QX_TURL(QX_TString("file://h/a%20b?x=1")))));
  list.Append(QX_TAny(static_cast<const QX_IPackable&>(QX_TFileInfo(QX_TString(QX_TEST_TMP_DIR), 1))));
  list.Append(QX_TAny(static_cast<const QX_IPackable&>(QX_TUserInfo::GetCurrent())));
  list.Append(QX_TAny(static_cast<const QX_IPackable&>(QX_TVolumeInfo(QX_TString(QX_TEST_TMP_DIR)))));
  QX_TTree tree;
  // LookupCreate makes the node for the path and returns a reference; the assignment through it
  // gives the node its value.
  tree.LookupCreate(QX_TString("a/b")) = QX_TAny(static_cast<QX_TInt32>(7));
  list.Append(QX_TAny(static_cast<const QX_IPackable&>(tree)));
  list.Append(QX_TAny(static_cast<const QX_IPackable&>(QX_TStackEntry("f", "file.cpp", 12))));
  list.Append(QX_TAny(static_cast<const QX_IPackable&>(QX_EWrongPackedType(QX_TString("m"), QX_TAny(3.0)))));
  return list;
}

TEST_F(SystemRoundTrip, EveryValueTypeInOneContainer) {
  QX_TList list = MixedContainer();
  QX_TPackage p;
  p.PackObject(list);
  // Writing and reading share the package's position, which stands behind the last byte after
  // packing.
  p.Rewind();
  std::unique_ptr<QX_IPackable> back(p.GetObject(false));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->IsEqual(list));
  // IsEqual would not notice bytes left over behind the object; a bound of zero shows that all of
  // them were consumed.
  EXPECT_EQ(p.RemainingBound(), 0u);

  // Packed a second time, the copy gives the same bytes.
  QX_TPackage again;
  again.PackObject(*back);
  // A difference in size must end the test here, because the memcmp below reads p.GetSize() bytes
  // from both packages.
  ASSERT_EQ(again.GetSize(), p.GetSize());
  EXPECT_EQ(std::memcmp(again.GetData(), p.GetData(), p.GetSize()), 0);

  // The typed text form carries the same container (objects without a text form go packed).
  QX_TMemoryStream text;
  QX_THumanReadableStream w(&text);
  w.WriteHumanReadable(list);
  text.Seek(0);
  QX_THumanReadableStream r(&text);
  std::unique_ptr<QX_IInterface> read(r.ReadAny());
  // The cast result points into the object that read owns, so it may be used only while read
  // lives.
  const QX_TList* l = QX_DynamicCast<QX_TList>(read.get());
  ASSERT_NE(l, nullptr);
  QX_TConstIterator a(&list), b(l);
  // Both lists are walked in step so that a failure names the element. The walk stops at the end
  // of the shorter list, so a difference in length shows only in the IsEqual check after it.
  for (int i = 0; !a.IsOutOfBounds() && !b.IsOutOfBounds(); a++, b++, i++)
    EXPECT_TRUE(*a.GetCurrent() == *b.GetCurrent()) << "element " << i;
  EXPECT_TRUE(l->IsEqual(list)) << std::string(reinterpret_cast<const char*>(text.GetData()), text.GetSize());
}

TEST_F(SystemRoundTrip, EveryExceptionClass) {
  int count = 0;
// The running count serves as the attached value, so the first class carries 0, the second 1 and
// so on, and an exception mixed up with another would not compare equal. The class name is checked
// as well, which shows that the exact class was rebuilt and not merely a base of it.
#define QX_CHECK_EXCEPTION(C, P)                                                      \
  {                                                                                   \
    C original(QX_TString(#C " message"), QX_TAny(static_cast<QX_TInt32>(count)));    \
    original.SetRaisedAt(7, "somewhere");                                             \
    QX_TPackage p;                                                                    \
    p.PackObject(original);                                                           \
    p.Rewind();                                                                       \
    std::unique_ptr<QX_IPackable> back(p.GetObject(false));                           \
    EXPECT_STREQ(back->GetClassName(), #C);                                           \
    EXPECT_TRUE(back->IsEqual(original)) << #C;                                       \
    ++count;                                                                          \
  }
  // The family macro applies the check to each of its classes. The total below is fixed, so a
  // class added to or dropped from the family needs that number changed too.
  QX_EXCEPTION_FAMILY(QX_CHECK_EXCEPTION)
#undef QX_CHECK_EXCEPTION
  EXPECT_EQ(count, 120);
}

}  // namespace
