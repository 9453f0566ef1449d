// Byte-exact packed layouts of the base types: every stored file and every peer reads these
// bytes, so they are pinned here one by one, independently of the code that writes them.
#include <QXTypes/qx_packingcodes.h>
#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_tstring.h>
#include <QXTypes/qx_ttime.h>
#include <QXTypes/qx_turl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<QX_TUInt8>;

class PackedLayout : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QX_TString::ClassDescriptor()->Initialise();
    QX_TAny::ClassDescriptor()->Initialise();
    QX_TList::ClassDescriptor()->Initialise();
    QX_TDict::ClassDescriptor()->Initialise();
    QX_TArray::ClassDescriptor()->Initialise();
    QX_TTime::ClassDescriptor()->Initialise();
    QX_TInterval::ClassDescriptor()->Initialise();
    QX_TURL::ClassDescriptor()->Initialise();
  }
};

// A packed string: code 65 when announced as an object, then the unit count and the units
// as a byte block, most significant byte first.
Bytes PackedString(const char* ascii) {
  Bytes b = {QX_kPackCodeString, 7, 0, 0, 0, 0, 15, 0, 0, 0, 0};
  QX_TUInt32 n = static_cast<QX_TUInt32>(std::strlen(ascii));
  b[5] = static_cast<QX_TUInt8>(n);
  b[10] = static_cast<QX_TUInt8>(2 * n);
  for (const char* p = ascii; *p; ++p) {
    b.push_back(0);
    b.push_back(static_cast<QX_TUInt8>(*p));
  }
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(PackedLayout, ObjectsAreWrittenByteForByte) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<QX_IPackable>()> make;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"variant int32 7", [] { return std::make_unique<QX_TAny>(QX_TInt32(7)); },
       {0x40, 5, 4, 3, 0, 0, 0, 7}},
      {"variant double",
       [] { return std::make_unique<QX_TAny>(QX_TDouble(-2.0)); },
       {0x40, 5, 13, 12, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
      {"variant bool", [] { return std::make_unique<QX_TAny>(true); }, {0x40, 5, 10, 9, 1}},
      {"null variant", [] { return std::make_unique<QX_TAny>(QX_TAny::GetNull()); }, {0x40, 5, 1}},
      {"variant holding a string", [] { return std::make_unique<QX_TAny>(QX_TString("k")); },
       Join({{0x40, 5, 18}, PackedString("k")})},
      {"string AB", [] { return std::make_unique<QX_TString>("AB"); }, PackedString("AB")},
      {"list of int8 -1",
       [] {
         auto l = std::make_unique<QX_TList>();
         l->Append(QX_TAny(QX_TInt8(-1)));
         return l;
       },
       {0x47, 7, 0, 0, 0, 1, 0x40, 5, 2, 1, 0xFF}},
      {"dict k -> int32 1",
       [] {
         auto d = std::make_unique<QX_TDict>();
         d->Set("k", QX_TAny(QX_TInt32(1)));
         return d;
       },
       Join({{0x45, 7, 0, 0, 0, 1}, PackedString("k"), {0x40, 5, 4, 3, 0, 0, 0, 1}})},
      {"array [0, 1) fixed",
       [] {
         auto a = std::make_unique<QX_TArray>(0, 0);
         (*a)[0] = QX_TAny(QX_TUInt16(0x1234));
         return a;
       },
       {0x46, 3, 0, 0, 0, 0, 3, 0, 0, 0, 1, 9, 1, 9, 1, 0x40, 5, 7, 6, 0x12, 0x34}},
      {"time", [] { return std::make_unique<QX_TTime>(0x01020304u, 5u); },
       {0x48, 7, 1, 2, 3, 4, 7, 0, 0, 0, 5}},
      // The interval has no class code: type 13, its name, its body and the closing byte.
      {"interval", [] { return std::make_unique<QX_TInterval>(-1, -2); },
       Join({{13, 0, 0, 0, 12},
             Bytes{'Q', 'X', '_', 'T', 'I', 'n', 't', 'e', 'r', 'v', 'a', 'l'},
             {3, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF}})},
      {"url",
       [] { return std::make_unique<QX_TURL>(QX_TString("x://u:p@h:258/a/b?k=v")); },
       Join({{0x43}, PackedString("x"), PackedString("u"), PackedString("p"), PackedString("h"),
             {7, 0, 0, 1, 2}, PackedString("a/b"), PackedString("k=v")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<QX_IPackable> object = c.make();
    QX_TPackage p;
    p.PackObject(*object);
    EXPECT_EQ(Bytes(p.GetData(), p.GetData() + p.GetSize()), c.expected);

    // The same bytes read back give an equal object of the same class.
    QX_TPackage reader(c.expected.data(), static_cast<QX_TUInt32>(c.expected.size()));
    std::unique_ptr<QX_IPackable> back(reader.GetObject(false));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->GetClassName(), object->GetClassName());
    EXPECT_TRUE(back->IsEqual(*object));
    EXPECT_EQ(reader.RemainingBound(), 0u);
  }
}

}  // namespace
