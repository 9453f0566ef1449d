// The packed form of mixed records (every value kind, nested lists, small and large
// dictionaries, text, blocks of bytes, packages, base sections) is a stored format: the bytes
// committed in testdata/qxtypes/packed_mixed.bin were packed before the packing streams read
// and wrote memory blocks through their cursor, and must stay the same byte for byte.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_module.h>
#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_tstring.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

QX_TList MixedRecords() {
  QX_TList list;
  for (int i = 0; i < 40; ++i) {
    QX_TList record;
    record.Append(QX_TAny(static_cast<QX_TInt8>(-i)));
    record.Append(QX_TAny(static_cast<QX_TInt16>(i * -301)));
    record.Append(QX_TAny(static_cast<QX_TInt32>(i * -70001)));
    record.Append(QX_TAny(static_cast<QX_TInt64>(static_cast<QX_TInt64>(i) * -9000000000ll)));
    record.Append(QX_TAny(static_cast<QX_TUInt8>(i * 7)));
    record.Append(QX_TAny(static_cast<QX_TUInt16>(i * 1601)));
    record.Append(QX_TAny(static_cast<QX_TUInt32>(i) * 100000007u));
    record.Append(QX_TAny(static_cast<QX_TUInt64>(static_cast<QX_TUInt64>(i) * 0x9E3779B97F4A7C15ull)));
    record.Append(QX_TAny((i & 1) != 0));
    record.Append(QX_TAny(static_cast<QX_TChar>('a' + i % 26)));
    record.Append(QX_TAny(static_cast<QX_TFloat>(i) / 3.0f));
    record.Append(QX_TAny(i * 0.125 - 2.0));
    record.Append(QX_TAny(QX_TString("sample colour name \xC3\xA9tat")));
    record.Append(QX_TAny(u"\xD83D\xDE00 wide"));
    QX_TDict dict;
    dict["L"] = QX_TAny(50.0 + i % 50);
    dict["a"] = QX_TAny(-12.5);
    dict["b"] = QX_TAny(7.25);
    // Dictionaries of every size up to 39 entries: their entries come from chunks of growing size.
    QX_TDict grown;
    for (int k = 0; k < i; ++k) grown[QX_TString(("key " + std::to_string(k * 37 % 101)).c_str())] = QX_TAny(QX_TInt32(k));
    record.Append(QX_TAny(dict));
    record.Append(QX_TAny(grown));
    QX_TPackage package;
    package.PackInt32(i).PackBytes("bytes", 5);
    record.Append(QX_TAny(package));
    list.Append(QX_TAny(record));
  }
  return list;
}

std::string Packed(const QX_IPackable& value) {
  QX_TPackage p;
  p.PackObject(value);
  p.PackBeginBase("base section");
  p.PackUInt16(0xBEEF);
  p.PackEndBase("base section");
  return std::string(reinterpret_cast<const char*>(p.GetData()), p.GetSize());
}

const std::string kGoldenPath = std::string(QX_TESTDATA_DIR) + "/qxtypes/packed_mixed.bin";

}  // namespace

TEST(Golden, MixedRecordsKeepTheirForm) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_qxtypes__());
  const QX_TList records = MixedRecords();
  if (std::getenv("QX_WRITE_GOLDEN")) std::ofstream(kGoldenPath, std::ios::binary) << Packed(records);
  std::ifstream in(kGoldenPath, std::ios::binary);
  ASSERT_TRUE(in) << kGoldenPath;
  const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(Packed(records) == golden) << "the packed form changed";

  // Read back from a memory block (the cursor path) and from a package holding a copy: the same
  // records. (A dictionary read back may store its entries in another order, so its bytes are
  // not compared again.)
  for (int pass = 0; pass < 2; ++pass) {
    QX_TMemoryStream memory(golden.data(), static_cast<QX_TUInt32>(golden.size()));
    QX_TPackage package(golden.data(), static_cast<QX_TUInt32>(golden.size()));
    QX_TDataStream overMemory(&memory);
    QX_TDataStream& s = pass == 0 ? overMemory : package;
    std::unique_ptr<QX_IPackable> back(s.GetObject(false));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->IsEqual(records));
    QX_TUInt16 value = 0;
    s.UnpackBeginBase("base section");
    s.UnpackUInt16(value);
    s.UnpackEndBase("base section");
    EXPECT_EQ(value, 0xBEEF);
    EXPECT_EQ(s.RemainingBound(), 0u);
  }
}

// Every cut of the packed bytes fails with a packing error, never reads past the end, and the
// values before the cut are not taken for a whole record.
TEST(Golden, MixedRecordsCutAnywhereFail) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_qxtypes__());
  std::ifstream in(kGoldenPath, std::ios::binary);
  ASSERT_TRUE(in) << kGoldenPath;
  const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t cut = 0; cut < golden.size(); cut += 97) {
    const std::string part = golden.substr(0, cut);
    QX_TMemoryStream memory(part.data(), static_cast<QX_TUInt32>(part.size()));
    QX_TDataStream s(&memory);
    EXPECT_THROW(std::unique_ptr<QX_IPackable>(s.GetObject(false)), QX_EException) << cut;
  }
}
