// Hostile packed input: deep nesting and random damage never crash or read out of bounds; they
// end in an exception of the family.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_module.h>
#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_thumanreadablestream.h>
#include <QXTypes/qx_tlist.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

class HostilePackedInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_qxtypes__()); }
};

std::string PackedBytes(const QX_IPackable& object) {
  QX_TPackage p;
  p.PackObject(object);
  return std::string(reinterpret_cast<const char*>(p.GetData()), p.GetSize());
}

}  // namespace

TEST_F(HostilePackedInput, DeeplyNestedPackedListsAreRefused) {
  // Each level: class code 71 (list), count 1, then a variant (code 64, kind 18) holding the next.
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += std::string("\x47\x07\x00\x00\x00\x01\x40\x05\x12", 9);
  QX_TPackage p(bytes.data(), static_cast<QX_TUInt32>(bytes.size()));
  EXPECT_THROW(delete p.GetObject(true), QX_EException);
}

TEST_F(HostilePackedInput, RandomDamageOfPackedContainers) {
  QX_TList inner;
  inner.Append(QX_TAny(u"text \xE9"));
  inner.Append(QX_TAny(QX_TDouble(2.5)));
  QX_TDict dict;
  dict.Set("list", QX_TAny(inner));
  dict.Set(QX_TAny(QX_TInt64(7)), QX_TAny(QX_TUInt16(9)));
  QX_TArray array(-1, 2);
  array[0] = QX_TAny(dict);
  QX_ECouldNotOpenFile exception(QX_TString("open"), QX_TAny(array));
  exception.SetRaisedAt(1, "f");
  const std::string good = PackedBytes(exception);
  std::mt19937 random(1234);
  for (int round = 0; round < 2000; ++round) {
    std::string bad = good;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) bad[random() % bad.size()] = static_cast<char>(random() & 0xFF);
    if (random() % 4 == 0) bad.resize(random() % bad.size());
    QX_TPackage p(bad.data(), static_cast<QX_TUInt32>(bad.size()));
    try {
      delete p.GetObject(true);
    } catch (const QX_EException&) {
    }
  }
}
