// Packed forms are a stored format: committed packed bytes must read back to the same values
// and packing those values again must give the same bytes.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_module.h>
#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tlist.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

// The values stored in testdata/qxtypes/packed_values.bin, in order.
std::vector<std::unique_ptr<QX_IPackable>> GoldenValues() {
  std::vector<std::unique_ptr<QX_IPackable>> values;
  auto* e = new QX_EIllegalTime(QX_TString("bad time"), QX_TAny(QX_TInt32(3)));
  e->SetRaisedAt(12, "t.cpp");
  values.emplace_back(e);
  auto* list = new QX_TList;
  list->Append(QX_TAny(QX_TInt8(-8)));
  list->Append(QX_TAny(QX_TUInt64(18000000000000000000ull)));
  list->Append(QX_TAny(QX_TDouble(-2.25)));
  list->Append(QX_TAny(u"caf\xE9"));
  list->Append(QX_TAny::GetNull());
  values.emplace_back(list);
  auto* dict = new QX_TDict;
  dict->Set("key", QX_TAny(true));
  values.emplace_back(dict);
  auto* array = new QX_TArray(-1, 1);
  (*array)[0] = QX_TAny('c');
  values.emplace_back(array);
  values.emplace_back(new QX_TString(u"\xD83D\xDE00 smile"));
  return values;
}

std::string Packed() {
  QX_TPackage p;
  for (const auto& v : GoldenValues()) p.PackObject(*v);
  return std::string(reinterpret_cast<const char*>(p.GetData()), p.GetSize());
}

const std::string kGoldenPath = std::string(QX_TESTDATA_DIR) + "/qxtypes/packed_values.bin";

}  // namespace

TEST(Golden, PackedValuesKeepTheirForm) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_qxtypes__());
  if (std::getenv("QX_WRITE_GOLDEN")) {
    std::ofstream(kGoldenPath, std::ios::binary) << Packed();
  }
  std::ifstream in(kGoldenPath, std::ios::binary);
  ASSERT_TRUE(in) << kGoldenPath;
  const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Packed(), golden);

  QX_TPackage p(golden.data(), static_cast<QX_TUInt32>(golden.size()));
  for (const auto& expected : GoldenValues()) {
    std::unique_ptr<QX_IPackable> back(p.GetObject(true));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->GetClassName(), expected->GetClassName());
    EXPECT_TRUE(back->IsEqual(*expected)) << expected->GetClassName();
  }
  EXPECT_EQ(p.RemainingBound(), 0u);
}
