// QX_TDataBlock: growth in 1024-byte steps, byte operations, packed and typed text forms.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_memory.h>
#include <QXTypes/qx_module.h>
#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tany.h>
#include <QXTypes/qx_tdatablock.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_thumanreadablestream.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct DataBlock : ::testing::Test {
  // SetUp runs before each test, not once per suite, so the module's initialisation must return
  // true on repeated calls as well. The assertion stops a test whose module is not ready.
  void SetUp() override { ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_qxtypes__()); }
};

std::string TextOf(const QX_TDataBlock& block) {
  QX_TMemoryStream memory;
  QX_THumanReadableStream text(&memory);
  text.WriteHumanReadable(block);
  // The flush comes before the memory is read, so text still held by the text stream is included.
  text.Flush();
  return std::string(reinterpret_cast<const char*>(memory.GetData()), memory.GetSize());
}

}  // namespace

TEST_F(DataBlock, GrowsInStepsOf1024) {
  // A block of length zero reserves nothing and its data pointer is null; the first appended byte
  // brings the first 1024.
  QX_TDataBlock empty(nullptr, 0);
  EXPECT_EQ(empty.Capacity(), 0u);
  EXPECT_EQ(empty.Data(), nullptr);
  empty.Append(QX_TUInt8(7));
  EXPECT_EQ(empty.Length(), 1u);
  EXPECT_EQ(empty.Capacity(), 1024u);

  // Capacity is rounded up to a whole step, so one byte past 1024 takes a second one. A null
  // source is accepted with a length.
  EXPECT_EQ(QX_TDataBlock(nullptr, 1025).Capacity(), 2048u);

  QX_TDataBlock at;
  // At extends the block up to the index it is given: index 1023 makes the length 1024, which just
  // fills one step, and index 1024 needs the next.
  at.At(1023) = 1;
  EXPECT_EQ(at.Capacity(), 1024u);
  EXPECT_EQ(at.Length(), 1024u);
  at.At(1024) = 2;
  EXPECT_EQ(at.Capacity(), 2048u);
  EXPECT_EQ(at.Length(), 1025u);

  QX_TDataBlock write;
  const char ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Writing past the end extends the block to 3000 + 10 = 3010 bytes, which rounds up to three
  // steps, 3072.
  write.Write(3000, ten, 10);
  EXPECT_EQ(write.Capacity(), 3072u);
  EXPECT_EQ(write.Length(), 3010u);
  EXPECT_EQ(write.Data()[3009], 9);

  QX_TDataBlock three("abc", 3);
  // Truncate only shortens. A length of 5 leaves the three bytes alone, and cutting to 1 below
  // keeps the reserved 1024.
  three.Truncate(5);
  EXPECT_EQ(three.Length(), 3u);
  three.Truncate(1);
  EXPECT_EQ(three.Length(), 1u);
  EXPECT_EQ(three.Capacity(), 1024u);
}

TEST_F(DataBlock, ComparesBytesNotCapacity) {
  QX_TDataBlock a("hello", 5);
  QX_TDataBlock b;
  // The byte at 2000 makes b reserve two steps. Set then replaces the contents but keeps that
  // space, so the two blocks differ in capacity only.
  b.Write(2000, "x", 1);
  b.Set("hello", 5);
  EXPECT_NE(a.Capacity(), b.Capacity());
  EXPECT_TRUE(a == b);
  b.At(0) = 'j';
  EXPECT_TRUE(a != b);
  QX_TDataBlock copy(a);
  EXPECT_TRUE(copy.IsEqual(a));
  std::unique_ptr<QX_IPackable> clone(a.Clone());
  EXPECT_TRUE(a.IsEqual(*clone));
  // Another class is never equal (and is not taken for a block).
  EXPECT_FALSE(a.IsEqual(QX_TString("hello")));
}

TEST_F(DataBlock, DetachHandsTheBytesOver) {
  QX_TDataBlock empty;
  EXPECT_EQ(empty.Detach(), nullptr);
  QX_TDataBlock block("abc", 3);
  // The buffer now belongs to the caller, who releases it with QX_MemFree. The block is left with
  // neither length nor capacity.
  QX_TUInt8* bytes = block.Detach();
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[2], 'c');
  EXPECT_EQ(block.Length(), 0u);
  EXPECT_EQ(block.Capacity(), 0u);
  QX_MemFree(bytes);
}

TEST_F(DataBlock, EndsPast4GiBAreRefusedInsteadOfWrapping) {
  QX_TDataBlock block("abc", 3);
  // The end would be 4294967280 + 19 = 4294967299, which wraps to 3 in 32 bits. That looks like it
  // fits the block, so the sum has to be checked before it is used.
  EXPECT_THROW(block.Write(0xFFFFFFF0u, "0123456789abcdefXYZ", 19), QX_EOutOfMemory);
  // Here the length needed is index + 1, which would wrap to 0. After both refusals the block has
  // its old length and capacity.
  EXPECT_THROW(block.At(0xFFFFFFFFu), QX_EOutOfMemory);
  EXPECT_EQ(block.Length(), 3u);
  EXPECT_EQ(block.Capacity(), 1024u);
}

TEST_F(DataBlock, PacksAsLengthAndBytes) {
  std::string bytes(3000, '\0');
  // Multiplying by 7 runs through all 256 byte values before repeating, so zero bytes and bytes
  // above 127 are packed too.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  QX_TDataBlock block(bytes.data(), 3000);
  QX_TPackage package;
  package.PackObject(block);
  package.Rewind();
  // The package creates the object from the class it has stored, and the caller owns the result.
  std::unique_ptr<QX_IPackable> back(package.GetObject(false));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(block.IsEqual(*back));
  auto* read = static_cast<QX_TDataBlock*>(back->CastTo("QX_TDataBlock"));
  // The 3000 bytes need three steps, so the block read back has the usual rounded capacity.
  EXPECT_EQ(read->Capacity(), 3072u);
}

TEST_F(DataBlock, ADamagedLengthFailsWithoutReservingIt) {
  QX_TPackage package;
  package.PackUInt32(0xFFFFFF00u);
  package.PackRaw("abcd", 4);
  package.Rewind();
  // The package claims 4294967040 bytes but carries four. A capacity of at most one step
  // afterwards shows that Unpack does not reserve the claimed length before it finds the data
  // missing.
  QX_TDataBlock block;
  EXPECT_THROW(block.Unpack(package), QX_EPackingException);
  EXPECT_LE(block.Capacity(), 1024u);
}

TEST_F(DataBlock, TypedTextIsGroupedHexadecimal) {
  std::string bytes;
  // The 19 bytes run from a0 to b2. Sixteen fill the first line, which leaves three for the
  // second.
  for (int i = 0; i < 19; ++i) bytes += static_cast<char>(0xA0 + i);
  QX_TDataBlock block(bytes.data(), static_cast<QX_TUInt32>(bytes.size()));
  const std::string text = TextOf(block);
  // Eight groups of two bytes per line, the odd last byte as two digits without a blank.
  EXPECT_NE(text.find("a0a1 a2a3 a4a5 a6a7 a8a9 aaab acad aeaf \n"), std::string::npos) << text;
  EXPECT_NE(text.find("b0b1 b2\n"), std::string::npos) << text;

  QX_TMemoryStream memory(text.data(), static_cast<QX_TUInt32>(text.size()));
  QX_THumanReadableStream in(&memory);
  // The old contents "zz" must be replaced by the reading, not added to.
  QX_TDataBlock read("zz", 2);
  in.ReadHumanReadable(read);
  EXPECT_TRUE(read == block);

  // Upper-case digits and groups of uneven size are accepted on input: 0A0B FF gives the three
  // bytes 0A, 0B and FF.
  const std::string upper = "QX_TDataBlock { 0A0B FF }";
  QX_TMemoryStream m2(upper.data(), static_cast<QX_TUInt32>(upper.size()));
  QX_THumanReadableStream in2(&m2);
  in2.ReadHumanReadable(read);
  ASSERT_EQ(read.Length(), 3u);
  EXPECT_EQ(read.Data()[2], 0xFF);

  // Three digits leave half a byte over, which is a syntax error and is not padded.
  const std::string bad = "QX_TDataBlock { 0A0 }";
  QX_TMemoryStream m3(bad.data(), static_cast<QX_TUInt32>(bad.size()));
  QX_THumanReadableStream in3(&m3);
  EXPECT_THROW(in3.ReadHumanReadable(read), QX_EHRSyntaxError);
}

TEST_F(DataBlock, TravelsInAVariant) {
  QX_TDataBlock block("abc", 3);
  // The variant stores a copy of the block: the contents are equal but the held object has another
  // address.
  QX_TAny any(static_cast<const QX_IPackable&>(block));
  auto* held = static_cast<QX_TDataBlock*>(any.CastTo("QX_TDataBlock"));
  EXPECT_TRUE(*held == block);
  EXPECT_NE(held, &block);
}
