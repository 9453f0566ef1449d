// The buffer base (ranges, regions, copies, the sharer ring), memory, reference and slice
// buffers, the handle's packed form and hex decoding.
#include "iob_test_helpers.h"

#include <iobase/iob_buffer.h>
#include <iobase/iob_utils.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using iobtest::Started;

namespace {

// The caller's string is often a temporary that is gone by the next statement, so the last
// argument asks for a buffer with its own copy of the bytes. The const_cast just fits the
// parameter type.
std::unique_ptr<IOB_IBuffer> Bytes(const std::string& s) {
  return std::unique_ptr<IOB_IBuffer>(
      IOB_TMemoryBuffer::Create(static_cast<QX_TUInt32>(s.size()), const_cast<char*>(s.data()), true));
}

// An empty buffer is answered without asking for its data, and the length comes from Size(), so
// zero bytes inside the buffer are kept.
std::string Text(const IOB_IBuffer& b) {
  return b.Size() ? std::string(reinterpret_cast<const char*>(b.Data()), b.Size()) : std::string();
}

struct Hex {
  std::string bytes;
  bool incomplete;
};

// The flag starts as true, so the cases that expect false also prove that the decoder writes it.
// The bytes are copied into the result before both buffers are destroyed.
Hex Decode(const std::string& text, QX_TUInt32 size = 0) {
  auto source = Bytes(text);
  bool incomplete = true;
  std::unique_ptr<IOB_IBuffer> out(IOB_DecodeHex(*source, size, incomplete));
  return {Text(*out), incomplete};
}

}  // namespace

struct Buffers : Started {};

TEST_F(Buffers, RangesAreCheckedWithoutWrapping) {
  auto ten = Bytes("0123456789");
  // The address one past the last byte is allowed: offset 10 of 10 passes, while 11 throws and
  // carries the offset and size in its data.
  EXPECT_EQ(ten->PointerAt(10), ten->Data() + 10);
  try {
    ten->PointerAt(11);
    FAIL();
  } catch (const IOB_EBufferRegionTooLarge& e) {
    EXPECT_EQ(std::string(IOB_ObjectText(e.GetData()).ToUTF8()), "offset = 11, size = 10");
  }
  EXPECT_EQ(Text(*std::unique_ptr<IOB_IBuffer>(ten->Slice(4, 6, false))), "456789");
  EXPECT_THROW(ten->Slice(5, 6, false), IOB_EBufferSliceTooLarge);
  // In 32 bits, 4 + 0xFFFFFFFF wraps to 3, which would seem to fit in 10 bytes. The range check
  // must therefore not rest on a plain 32-bit sum.
  EXPECT_THROW(ten->Slice(4, 0xFFFFFFFFu, false), IOB_EBufferSliceTooLarge);
  EXPECT_THROW(ten->Slice(0xFFFFFFF0u, 0x20, true), IOB_EBufferSliceTooLarge);
  // With false, a size of 0 means "up to the end", here 10 - 3 = 7 bytes. With true, the same 0 is
  // taken literally and gives an empty slice.
  EXPECT_EQ(Text(*std::unique_ptr<IOB_IBuffer>(ten->Slice(3, 0, false))), "3456789");
  EXPECT_EQ(std::unique_ptr<IOB_IBuffer>(ten->Slice(3, 0, true))->Size(), 0u);
  EXPECT_THROW(ten->GetRegion(11, 0), IOB_EBufferSliceTooLarge);
  EXPECT_THROW(ten->GetRegion(2, 0xFFFFFFFFFFFFFFF0ull), IOB_EBufferSliceTooLarge);
}

TEST_F(Buffers, OneRegionAtATime) {
  auto ten = Bytes("0123456789");
  const QX_TUInt8* first = ten->GetRegion(1, 2);
  EXPECT_EQ(std::memcmp(first, "12", 2), 0);
  // A new region may be taken without releasing the first, and it replaces it: the region buffer
  // then has 10 - 5 = 5 bytes, not 2. A size of 0 runs to the end here as well.
  const QX_TUInt8* second = ten->GetRegion(5, 0);
  EXPECT_EQ(std::memcmp(second, "56789", 5), 0);
  ASSERT_NE(ten->GetRegionBuffer(), nullptr);
  EXPECT_EQ(ten->GetRegionBuffer()->Size(), 5u);
  ten->ReleaseRegion();
  EXPECT_EQ(ten->GetRegionBuffer(), nullptr);
}

// An empty region at the end is the region's data: the address one past the last byte.
TEST_F(Buffers, AnEmptyRegionAtTheEndPointsPastTheLastByte) {
  auto ten = Bytes("0123456789");
  EXPECT_EQ(ten->GetRegion(10, 0), ten->PointerAt(10));
  // Nothing is left after offset 10, yet the region still counts as taken: its buffer exists and
  // has size 0, unlike the null answer after a release.
  ASSERT_NE(ten->GetRegionBuffer(), nullptr);
  EXPECT_EQ(ten->GetRegionBuffer()->Size(), 0u);
  // A shallow clone shares its bytes with the original, so addresses obtained through the handle
  // can be compared with those of the first buffer.
  IOB_TBuffer handle(ten->Clone(false));
  EXPECT_EQ(handle.GetRegion(10, 0), ten->PointerAt(10));
  // A region of a slice is its parent's: past the parent's last byte.
  std::unique_ptr<IOB_IBuffer> slice(ten->Slice(3, 0, false));
  // The slice starts at 3, so its offset 7 is the parent's offset 3 + 7 = 10.
  EXPECT_EQ(slice->GetRegion(7, 0), ten->PointerAt(10));
  EXPECT_THROW(ten->GetRegion(11, 0), IOB_EBufferSliceTooLarge);
}

TEST_F(Buffers, CopyFromChecksTheRoom) {
  auto dst = Bytes("..........");
  auto src = Bytes("abcdefghij");
  dst->CopyFrom(*src);
  EXPECT_EQ(Text(*dst), "abcdefghij");
  auto eleven = Bytes("ABCDEFGHIJK");
  // Eleven bytes do not fit in ten. The copy is refused before any byte is written, which the
  // unchanged text confirms.
  EXPECT_THROW(dst->CopyFrom(*eleven), IOB_EBufferDestinationTooSmall);
  EXPECT_EQ(Text(*dst), "abcdefghij");
  // The numbers are an offset and a size in the source: 8 and 3 pick "IJK", which lands at the
  // start of the destination and leaves the other seven bytes alone.
  dst->CopyFrom(*eleven, 8, 3);
  EXPECT_EQ(Text(*dst), "IJKdefghij");
}

TEST_F(Buffers, SharedBytesLiveUntilTheLastSharerGoes) {
  char* memory = static_cast<char*>(std::malloc(4));
  std::memcpy(memory, "abcd", 4);
  // Passing false hands the malloc block itself to the buffer, so the test has no free of its own.
  std::unique_ptr<IOB_IBuffer> a(IOB_TMemoryBuffer::Create(4, memory, false));
  std::unique_ptr<IOB_IBuffer> b(a->Clone(false));
  EXPECT_EQ(b->Data(), a->Data());
  // The ring counts the buffers that share one block: a and its shallow clone make 2. The deep
  // clone below has a block of its own.
  EXPECT_EQ(static_cast<IOB_TBuffPriv*>(b->CastTo("IOB_TBuffPriv"))->RingSize(), 2u);
  std::unique_ptr<IOB_IBuffer> deep(a->Clone(true));
  EXPECT_NE(deep->Data(), a->Data());
  a.reset();
  EXPECT_EQ(Text(*b), "abcd");  // ASan would report a use after free here
  EXPECT_TRUE(b->IsMemory());
}

TEST_F(Buffers, MemoryReferencesBorrow) {
  const char bytes[] = "borrowed";
  // The size is 8, without the literal's closing zero. The reference keeps the address of the
  // array, which must outlive it and its shallow clones.
  IOB_TMemoryRef ref(8, bytes);
  std::unique_ptr<IOB_IBuffer> shallow(ref.Clone(false));
  EXPECT_EQ(shallow->Data(), reinterpret_cast<const QX_TUInt8*>(bytes));
  EXPECT_NE(shallow->DynamicCast("IOB_TMemoryRef"), nullptr);
  // A deep clone no longer borrows: it changes class to a memory buffer with bytes at another
  // address.
  std::unique_ptr<IOB_IBuffer> deep(ref.Clone(true));
  EXPECT_NE(deep->Data(), reinterpret_cast<const QX_TUInt8*>(bytes));
  EXPECT_NE(deep->DynamicCast("IOB_TMemoryBuffer"), nullptr);
  EXPECT_THROW(IOB_TMemoryRef(4, nullptr), IOB_EBufferInternal);
  for (const char* name : {"IOB_TMemoryBuffer", "IOB_TMemoryRef", "IOB_TSliceBuffer", "IOB_TFileBuffer"})
    EXPECT_THROW(QX_TClassInfo::Find(name)->CreateInstance(), IOB_EBufferInternal) << name;
  // Unlike the four classes above, this one can be made by name with no bytes. The result is an
  // invalid buffer whose Data() throws, so IsValid() is the question to ask first.
  std::unique_ptr<QX_TObject> empty(QX_TClassInfo::Find("IOB_TBuffPriv")->CreateInstance());
  EXPECT_FALSE(static_cast<IOB_IBuffer*>(empty->CastTo("IOB_IBuffer"))->IsValid());
  EXPECT_THROW(static_cast<IOB_IBuffer*>(empty->CastTo("IOB_IBuffer"))->Data(), IOB_EBufferEmptyBuffer);
}

TEST_F(Buffers, SlicesOutliveTheirParent) {
  auto twenty = Bytes("abcdefghijklmnopqrst");
  std::unique_ptr<IOB_IBuffer> slice(twenty->Slice(4, 6, false));
  EXPECT_EQ(Text(*slice), "efghij");
  // A region of a slice is a region of its parent, from the slice's offset.
  EXPECT_EQ(std::memcmp(slice->GetRegion(2, 2), "gh", 2), 0);
  // A size of 0 runs to the end of the parent, not of the slice: 20 - 4 = 16 bytes, although the
  // slice itself has 6.
  EXPECT_EQ(std::memcmp(slice->GetRegion(0, 0), "efghijklmnopqrst", 16), 0);
  EXPECT_EQ(slice->GetRegionBuffer()->Size(), 16u);
  std::unique_ptr<IOB_IBuffer> tail(twenty->Slice(3, 0, false));
  twenty.reset();
  EXPECT_EQ(Text(*tail), "defghijklmnopqrst");
  // A slice of a slice still writes into the shared bytes. Its start is 3 + 1 = 4 in the first
  // buffer, so "ef" becomes "XY" and the change shows through tail, even though twenty is already
  // gone.
  std::unique_ptr<IOB_IBuffer> sub(tail->Slice(1, 2, false));
  sub->CopyFrom("XY", 2);
  EXPECT_EQ(Text(*tail), "dXYghijklmnopqrst");
}

TEST_F(Buffers, SliceToParentEnd) {
  auto twenty = Bytes("abcdefghijklmnopqrst");
  IOB_TBuffer inner(twenty->Slice(6, 4, false));
  // The slice sits inside two nested handles, and the widening has to look through both. It keeps
  // the start at 6 and drops the size of 4, giving 20 - 6 = 14 bytes in a new buffer that the
  // caller owns.
  IOB_TBuffer outer(new IOB_TBuffer(inner));
  std::unique_ptr<IOB_IBuffer> widened(IOB_SliceToParentEnd(&outer));
  ASSERT_NE(widened, nullptr);
  EXPECT_EQ(Text(*widened), "ghijklmnopqrst");
  // A buffer that is not a slice has nothing to widen, and the answer is null.
  EXPECT_EQ(IOB_SliceToParentEnd(twenty.get()), nullptr);
}

TEST_F(Buffers, HandlePacksSizeAndBytes) {
  IOB_TBuffer three(Bytes("xyz").release());
  QX_TPackage package;
  three.Pack(package);
  EXPECT_EQ(package.GetSize(), 5u + 3u);  // a typed 32-bit size, then the raw bytes
  std::unique_ptr<QX_IPackable> back(iobtest::PackedCopy(three));
  EXPECT_TRUE(three.IsEqual(*back));
  EXPECT_TRUE(static_cast<IOB_TBuffer*>(back->CastTo("IOB_TBuffer"))->IsMemory());
  IOB_TBuffer same(three);
  EXPECT_EQ(same.Data(), three.Data());
  EXPECT_TRUE(same.IsEqual(three));
  // Same size but a different last byte, so equality has to look at the bytes and not stop at the
  // size.
  IOB_TBuffer other(Bytes("xyw").release());
  EXPECT_FALSE(other.IsEqual(three));
  EXPECT_FALSE(three.IsEqual(static_cast<const QX_IPackable&>(QX_TString("xyz"))));
  // Even a deep clone of a handle keeps the same bytes, in contrast to a deep clone of a memory
  // buffer.
  std::unique_ptr<IOB_IBuffer> clone(three.Clone(true));
  EXPECT_EQ(clone->Data(), three.Data());
  // A damaged size does not make the handle reserve it.
  QX_TPackage bad;
  // The package claims almost 4 GiB and holds no bytes after the size, so unpacking must fail on
  // what is really there.
  bad.PackUInt32(0xFFFFFFF0u);
  bad.Rewind();
  IOB_TBuffer target;
  EXPECT_THROW(target.Unpack(bad), QX_EPackingException);
}

TEST_F(Buffers, HexDecoding) {
  // Characters that are not hex digits are skipped, and two digits make a byte. Text left over
  // after the last whole pair sets the flag, be it a lone digit or a separator: "x4y1" gives "A"
  // and false, while the final z in "x4y1z" makes it true.
  const struct {
    std::string text;
    std::string bytes;
    bool incomplete;
  } cases[] = {{"41 42", "AB", false}, {"414", "A", true},   {"4   ", "", true},
               {"41 ", "A", true},     {"", "", false},      {"   ", "", true},
               {"4a4B", "JK", false},  {"x4y1z", "A", true}, {"x4y1", "A", false}};
  for (const auto& c : cases) {
    const Hex h = Decode(c.text);
    EXPECT_EQ(h.bytes, c.bytes) << c.text;
    EXPECT_EQ(h.incomplete, c.incomplete) << c.text;
  }
  EXPECT_EQ(Decode("   ", 10).incomplete, true);
  // The output is full after "41", so decoding stops there. The four unread digits do not count as
  // incomplete.
  const Hex one = Decode("414243", 1);
  EXPECT_EQ(one.bytes, "A");
  EXPECT_FALSE(one.incomplete);
  auto five = Bytes("41424");
  std::unique_ptr<IOB_IBuffer> out(IOB_DecodeHex(*five, nullptr));
  EXPECT_EQ(Text(*out), "AB");
  auto slice = static_cast<IOB_TSliceBuffer*>(out->CastTo("IOB_TSliceBuffer"));
  // Room is made for the odd digit too: five characters need 3 bytes, but two whole pairs were
  // decoded, so the result is a 2-byte slice of a 3-byte buffer.
  EXPECT_EQ(slice->Parent().Size(), 3u);
}

// The handle decodes its own bytes: into a given buffer or a new one of half the text's length,
// or into a new one of a given size.
TEST_F(Buffers, HandleDecodesItsHexText) {
  IOB_TBuffer text(Bytes("% 4142\n% 43 4").release());
  bool odd = false;
  std::unique_ptr<IOB_IBuffer> all(text.HexDecode(nullptr, odd));
  EXPECT_EQ(Text(*all), "ABC");
  EXPECT_TRUE(odd);
  std::unique_ptr<IOB_IBuffer> room(IOB_TMemoryBuffer::Create(2));
  ASSERT_TRUE(room->IsMemory());
  // Decoding into a given buffer answers a buffer over that same memory. Two bytes fill it, so the
  // flag, still true from the call before, goes back to false.
  std::unique_ptr<IOB_IBuffer> two(text.HexDecode(room.get(), odd));
  EXPECT_EQ(Text(*two), "AB");
  EXPECT_EQ(two->Data(), room->Data());
  EXPECT_FALSE(odd);
  std::unique_ptr<IOB_IBuffer> one(text.DecodeHex(1));
  EXPECT_EQ(Text(*one), "A");
  // Decoding respects the window: offset 7 and size 5 select "% 43 ", which holds one pair. The
  // size of 4 passed next is a limit, so the result is 1 byte long.
  text.SetWindow(7, 5);
  std::unique_ptr<IOB_IBuffer> windowed(text.DecodeHex(4));
  EXPECT_EQ(Text(*windowed), "C");
}

TEST_F(Buffers, ANewMemoryBufferYieldsSlicesOfItsBytes) {
  std::unique_ptr<IOB_IBuffer> b(IOB_NewMemoryBuffer(8));
  ASSERT_TRUE(b->IsMemory());
  ASSERT_EQ(b->Size(), 8u);
  std::memcpy(b->Data(), "abcdefgh", 8);
  std::unique_ptr<IOB_IBuffer> mid(b->Slice(2, 3, false));
  EXPECT_EQ(Text(*mid), "cde");
  EXPECT_EQ(mid->Data(), b->Data() + 2);
}

TEST_F(Buffers, AWindowNarrowsTheHandleUntilReset) {
  static const char bytes[] = "0123456789abcdef";
  IOB_TBuffer handle(new IOB_TMemoryRef(16, bytes));
  handle.SetWindow(4, 6);
  ASSERT_TRUE(handle.HasWindow());
  EXPECT_EQ(handle.Size(), 6u);
  EXPECT_EQ(std::memcmp(handle.Data(), "456789", 6), 0);
  EXPECT_EQ(handle.WindowBuffer()->Size(), 6u);
  // A copy carries its own window; a second window is relative to the whole buffer again.
  IOB_TBuffer copy(handle);
  // Offset 10 lies outside the first window's 6 bytes, and is accepted because it is measured in
  // the 16 bytes of the whole buffer.
  handle.SetWindow(10, 2);
  EXPECT_EQ(std::memcmp(handle.Data(), "ab", 2), 0);
  EXPECT_EQ(std::memcmp(copy.Data(), "456789", 6), 0);
  EXPECT_THROW(handle.SetWindow(20, 1), IOB_EBuffer);
  EXPECT_EQ(std::memcmp(handle.Data(), "ab", 2), 0);  // a refused window changes nothing
  handle.ResetWindow();
  EXPECT_FALSE(handle.HasWindow());
  EXPECT_EQ(handle.Size(), 16u);
}

TEST_F(Buffers, TheOpenerFallbackWindowIsTheCallersSize) {
  const std::string path = std::string(QX_TEST_TMP_DIR) + "/fallback.bin";
  {
    std::string big(100000, 'x');
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
  }
  // This switch is global. It is turned off again right after the two opens, so that later tests
  // map files normally.
  IOB_SetWholeFileMappingFailsForTesting(true);
  std::unique_ptr<IOB_IBuffer> head(IOB_OpenPathBuffer(QX_TString(path.c_str()), 0, 0, 0, 4096));
  std::unique_ptr<IOB_IBuffer> wide(IOB_OpenPathBuffer(QX_TString(path.c_str()), 0, 0, 0));
  IOB_SetWholeFileMappingFailsForTesting(false);
  // The file keeps its size; only the mapped window differs, and bytes beyond it still read.
  auto* headFile = dynamic_cast<IOB_TFileBuffer*>(head.get());
  auto* wideFile = dynamic_cast<IOB_TFileBuffer*>(wide.get());
  ASSERT_NE(headFile, nullptr);
  ASSERT_NE(wideFile, nullptr);
  EXPECT_EQ(headFile->WindowLength(), 4096u);
  EXPECT_EQ(wideFile->WindowLength(), 100000u);
  EXPECT_EQ(head->Size(), 100000u);
  // Offset 50000 is far beyond the 4096 mapped bytes, so this read cannot be served from the
  // window.
  EXPECT_EQ(head->GetRegion(50000, 4)[0], 'x');
  head->ReleaseRegion();
}
