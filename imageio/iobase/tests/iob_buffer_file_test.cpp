// File buffers and the mapping cache, the openers, and files that change while mapped.
#include "iob_test_helpers.h"

#include <iobase/iob_buffer.h>
#include <iobase/iob_metadata.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>

#include <reuse/lwq_messages.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using iobtest::Started;

namespace {

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
  return s;
}

std::string Text(const IOB_IBuffer& b) { return std::string(reinterpret_cast<const char*>(b.Data()), b.Size()); }

std::unique_ptr<IOB_IBuffer> Open(const std::string& path, QX_TUInt32 offset, QX_TUInt32 length) {
  return std::unique_ptr<IOB_IBuffer>(IOB_OpenPathBuffer(QX_TString(path.c_str()), offset, 0, length));
}

}  // namespace

struct FileBuffers : Started {
  iobtest::TempDir dir;
};

TEST_F(FileBuffers, TwoOpensShareOneMapping) {
  const std::string path = dir.File("a.bin");
  iobtest::WriteFile(path, Pattern(5000));
  const QX_TUInt32 before = IOB_TFileBuffer::CacheEntryCount();
  auto a = std::make_unique<IOB_TFileBuffer>(QX_TString(path.c_str()), 0, 0, 0);
  auto b = std::make_unique<IOB_TFileBuffer>(QX_TString(path.c_str()), 0, 0, 0);
  EXPECT_EQ(a->Data(), b->Data());
  EXPECT_EQ(IOB_TFileBuffer::CacheEntryCount(), before + 1);
  EXPECT_EQ(a->CacheReferences(), 2u);
  // A shared clone does not count.
  std::unique_ptr<IOB_IBuffer> clone(a->Clone(false));
  EXPECT_EQ(a->CacheReferences(), 2u);
  a.reset();
  EXPECT_EQ(b->CacheReferences(), 2u);  // the clone still holds a's reference
  clone.reset();
  EXPECT_EQ(b->CacheReferences(), 1u);
  EXPECT_EQ(Text(*b), Pattern(5000));
  // A window of the same file is another entry.
  IOB_TFileBuffer window(QX_TString(path.c_str()), 100, 0, 0);
  EXPECT_EQ(IOB_TFileBuffer::CacheEntryCount(), before + 2);
  b.reset();
  EXPECT_EQ(IOB_TFileBuffer::CacheEntryCount(), before + 1);
}

TEST_F(FileBuffers, WindowsKeepPointersInside) {
  const std::string path = dir.File("w.bin");
  const std::string bytes = Pattern(100);
  iobtest::WriteFile(path, bytes);
  IOB_TFileBuffer clipped(QX_TString(path.c_str()), 1000, 0, 0);
  EXPECT_EQ(clipped.WindowLength(), 100u);
  EXPECT_TRUE(clipped.IsValid());

  IOB_TFileBuffer window(QX_TString(path.c_str()), 64, 0, 0);
  EXPECT_EQ(window.Size(), 100u);
  EXPECT_FALSE(window.IsValid());
  const QX_TUInt8* inside = window.GetRegion(50, 10);
  EXPECT_EQ(inside, window.Data() + 50);
  const QX_TUInt8* read = window.GetRegion(60, 10);
  EXPECT_NE(read, window.Data() + 60);
  EXPECT_EQ(std::memcmp(read, bytes.data() + 60, 10), 0);
  EXPECT_THROW(window.GetRegion(101, 0), IOB_EBufferSliceTooLarge);
  EXPECT_THROW(window.GetRegion(0, 0xFFFFFFFFFFull), IOB_EBufferSliceTooLarge);
  EXPECT_EQ(window.PointerAt(64), window.Data() + 64);
  EXPECT_THROW(window.PointerAt(65), IOB_EBufferRegionTooLarge);
  // A slice past the window holds its own bytes; a deep clone reads the rest from the file.
  std::unique_ptr<IOB_IBuffer> slice(window.Slice(40, 60, false));
  EXPECT_TRUE(slice->IsMemory());
  EXPECT_EQ(Text(*slice), bytes.substr(40));
  std::unique_ptr<IOB_IBuffer> deep(window.Clone(true));
  EXPECT_EQ(Text(*deep), bytes);
  // The view is read-only.
  EXPECT_THROW(window.CopyFrom("x", 1), IOB_EBufferInternal);
  std::unique_ptr<IOB_IBuffer> viewSlice(window.Slice(0, 10, false));
  EXPECT_THROW(viewSlice->CopyFrom("x", 1), IOB_EBufferInternal);
}

TEST_F(FileBuffers, WholeBufferReadsOfAWindowStayInsideIt) {
  // A window of one mapping granule over a larger file: every operation that reads all of the
  // buffer's bytes takes the ones past the window from the file, never from beyond the view.
  const std::string path = dir.File("wide.bin");
  const std::string bytes = Pattern(200000);
  iobtest::WriteFile(path, bytes);
  IOB_TFileBuffer window(QX_TString(path.c_str()), 65536, 0, 0);
  ASSERT_FALSE(window.IsValid());
  IOB_TMemoryBuffer copy(200000, nullptr);
  copy.CopyFrom(window);
  EXPECT_EQ(Text(copy), bytes);
  IOB_TBuffer handle(window);
  std::unique_ptr<QX_IPackable> back(iobtest::PackedCopy(handle));
  const auto* unpacked = static_cast<IOB_TBuffer*>(back->CastTo("IOB_TBuffer"));
  EXPECT_EQ(Text(*unpacked), bytes);
  EXPECT_TRUE(handle.IsEqual(*back));
  // A slice made directly over the window's edge holds its bytes.
  IOB_TSliceBuffer edge(handle, 65000, 2000);
  EXPECT_EQ(Text(edge), bytes.substr(65000, 2000));
  IOB_TSliceBuffer inside(window, 100, 50);
  EXPECT_EQ(inside.Data(), window.Data() + 100);
  // Hex decoding reads the whole source too.
  const std::string hex = std::string(70000, ' ') + "414";
  iobtest::WriteFile(dir.File("hex.txt"), hex);
  IOB_TFileBuffer hexWindow(QX_TString(dir.File("hex.txt").c_str()), 65536, 0, 0);
  bool incomplete = false;
  std::unique_ptr<IOB_IBuffer> decoded(IOB_DecodeHex(hexWindow, 4, incomplete));
  EXPECT_EQ(Text(*decoded), "A");
  EXPECT_TRUE(incomplete);
  // So does storing it as a metadata value.
  IOB_TFileMetadata side(iobtest::FileURL(path));
  ASSERT_TRUE(side.SetBuffer(QX_TString("WIDE"), window));
  side.Reload();
  std::unique_ptr<IOB_IBuffer> stored(side.GetValue(QX_TString("WIDE")));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(Text(*stored), bytes);
}

TEST_F(FileBuffers, MissingEmptyAndHugeFiles) {
  try {
    IOB_TFileBuffer missing(QX_TString(dir.File("none.bin").c_str()), 0, 0, 0);
    FAIL();
  } catch (const IOB_EBufferCannotOpenFile& e) {
    const std::string text = IOB_ExceptionToText(e, false, 0).ToUTF8();
    EXPECT_NE(text.find("System error nr. 2 No such file or directory on " + dir.File("none.bin")), std::string::npos)
        << text;
    EXPECT_NE(text.find("Exception of class IOB_EBufferCannotOpenFile"), std::string::npos) << text;
  }
  iobtest::WriteFile(dir.File("empty.bin"), "");
  EXPECT_THROW(IOB_TFileBuffer(QX_TString(dir.File("empty.bin").c_str()), 0, 0, 0), IOB_EBufferEmptyFile);
  // A sparse file of exactly 4 GiB (and one larger) is refused, not taken as empty.
  for (const off_t size : {off_t(1) << 32, (off_t(1) << 32) + 10}) {
    const std::string big = dir.File("big.bin");
    const int fd = open(big.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    try {
      IOB_TFileBuffer huge(QX_TString(big.c_str()), 0, 0, 0);
      FAIL();
    } catch (const IOB_EBufferCannotDetermineFileSize& e) {
      EXPECT_NE(std::string(IOB_ExceptionToText(e, false, 0).ToUTF8()).find("File too large"), std::string::npos);
    }
    EXPECT_THROW(Open(big, 0, 0), IOB_EBuffer);
    unlink(big.c_str());
  }
}

TEST_F(FileBuffers, ATruncatedFileRaisesABufferError) {
  const std::string path = dir.File("t.bin");
  const long page = sysconf(_SC_PAGESIZE);
  iobtest::WriteFile(path, Pattern(static_cast<std::size_t>(page) * 4));
  std::unique_ptr<IOB_IBuffer> buffer(Open(path, 0, 0));
  IOB_TFileBuffer* file = static_cast<IOB_TFileBuffer*>(buffer->CastTo("IOB_TFileBuffer"));
  const volatile QX_TUInt8* bytes = file->Data();
  EXPECT_EQ(bytes[page * 3], static_cast<QX_TUInt8>(Pattern(static_cast<std::size_t>(page) * 4)[page * 3]));
  // Another process cuts the file while it is mapped.
  const pid_t child = fork();
  if (child == 0) _exit(truncate(path.c_str(), page) == 0 ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // A copy of this library meets the lost pages: a buffer error.
  EXPECT_THROW(std::unique_ptr<IOB_IBuffer>(buffer->Clone(true)), IOB_EBufferCannotReadFile);
  // Direct reads of a lost page see zeros, and the buffer's next operation reports the loss.
  EXPECT_EQ(bytes[page * 2 + 5], 0);
  EXPECT_THROW(buffer->GetRegion(0, 10), IOB_EBufferCannotReadFile);
  EXPECT_FALSE(buffer->IsValid());
  // The damaged mapping is not handed to a new open of the same file.
  std::unique_ptr<IOB_IBuffer> again(Open(path, 0, 0));
  EXPECT_EQ(again->Size(), static_cast<QX_TUInt32>(page));
  EXPECT_NE(static_cast<const volatile void*>(again->Data()), static_cast<const volatile void*>(bytes));
  EXPECT_THROW(file->PointerAt(0), IOB_EBufferCannotReadFile);
}

TEST_F(FileBuffers, ARewrittenFileIsMappedAgain) {
  const std::string path = dir.File("r.bin");
  iobtest::WriteFile(path, "first version");
  std::unique_ptr<IOB_IBuffer> first(Open(path, 0, 0));
  iobtest::WriteFile(path + ".new", "second version!");
  ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
  std::unique_ptr<IOB_IBuffer> second(Open(path, 0, 0));
  EXPECT_EQ(Text(*second), "second version!");
  EXPECT_EQ(Text(*first), "first version");
}

TEST_F(FileBuffers, PathOpenerRegions) {
  const std::string path = dir.File("p.bin");
  const std::string bytes = Pattern(100);
  iobtest::WriteFile(path, bytes);
  auto whole = Open(path, 0, 0);
  EXPECT_TRUE(whole->IsValid());
  EXPECT_EQ(whole->Size(), 100u);
  EXPECT_EQ(Text(*Open(path, 40, 20)), bytes.substr(40, 20));
  EXPECT_EQ(Text(*Open(path, 40, 0)), bytes.substr(40));
  EXPECT_EQ(Text(*Open(path, 90, 20)), bytes.substr(90));
  EXPECT_THROW(Open(path, 100, 0), IOB_EBufferSliceStartsAfterEnd);
  // A string with "://" that is no openable URL is a plain path.
  const std::string odd = dir.File("x://y.bin");
  std::filesystem::create_directories(dir.File("x:"));
  iobtest::WriteFile(odd, "plain");
  EXPECT_EQ(Text(*Open(odd, 0, 0)), "plain");
}

TEST_F(FileBuffers, WindowedFallback) {
  const std::string path = dir.File("g.bin");
  const std::string bytes = Pattern(200000);
  iobtest::WriteFile(path, bytes);
  IOB_SetWholeFileMappingFailsForTesting(true);
  std::unique_ptr<IOB_IBuffer> ten(Open(path, 65535, 10));
  std::unique_ptr<IOB_IBuffer> rest(Open(path, 70000, 0));
  IOB_SetWholeFileMappingFailsForTesting(false);
  EXPECT_EQ(Text(*ten), bytes.substr(65535, 10));
  const auto* parent = static_cast<const IOB_TFileBuffer*>(
      static_cast<IOB_TSliceBuffer*>(ten->CastTo("IOB_TSliceBuffer"))->Parent().DynamicCast("IOB_TFileBuffer"));
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->WindowOffset(), 0u);
  EXPECT_EQ(parent->WindowLength(), 131072u);
  EXPECT_EQ(Text(*rest), bytes.substr(70000));
}

TEST_F(FileBuffers, URLOpener) {
  const std::string path = dir.File("u.bin");
  const std::string bytes = Pattern(3000);
  iobtest::WriteFile(path, bytes);
  const QX_TURL file = iobtest::FileURL(path);
  const QX_TURL embed = IOB_MakeEmbedURL(file, 200, 1000, 0);
  auto open = [&](const QX_TURL& url, QX_TUInt32 offset, QX_TUInt32 length) {
    return Text(*std::unique_ptr<IOB_IBuffer>(IOB_OpenURLBuffer(url, offset, 0, length)));
  };
  EXPECT_EQ(open(file, 0, 0), bytes);
  EXPECT_EQ(open(embed, 0, 0), bytes.substr(1000, 200));
  EXPECT_EQ(open(embed, 0, 50), bytes.substr(1000, 50));
  EXPECT_EQ(open(embed, 0, 500), bytes.substr(1000, 200));
  EXPECT_EQ(open(embed, 10, 0), bytes.substr(1010, 200));
  EXPECT_EQ(open(IOB_MakeEmbedURL(file, 0, 1000, 0), 0, 50), bytes.substr(1000));
  EXPECT_EQ(Text(*std::unique_ptr<IOB_IBuffer>(IOB_OpenURLBuffer(file, IOB_TTag(5, 0, 7, 0)))), bytes.substr(5, 7));
  IOB_TBuffer handle(embed, 0, 0, 0);
  EXPECT_EQ(handle.Size(), 200u);
  QX_TURL noLength("embed:///x?embed.position_low=1l&embed.position_high=0l");
  EXPECT_THROW(IOB_OpenURLBuffer(noLength, 0, 0, 0), QX_EURLParameterNotSet);
  EXPECT_THROW(IOB_OpenURLBuffer(QX_TURL("extern:///x"), 0, 0, 0), IOB_EBufferInternal);
  EXPECT_THROW(IOB_OpenURLBuffer(QX_TURL("http://example.org/x"), 0, 0, 0), IOB_EBufferUnknownProtocol);
  QX_TURL upper(file);
  upper.SetScheme(QX_TString("FILE"));
  EXPECT_THROW(IOB_OpenURLBuffer(upper, 0, 0, 0), IOB_EBufferUnknownProtocol);
  // A position that carries into the high half (then lies beyond this small file).
  const QX_TURL high = IOB_MakeEmbedURL(file, 10, 0xFFFFFFF0u, 0);
  EXPECT_THROW(IOB_OpenURLBuffer(high, 0x20, 0, 0), IOB_EBufferSliceStartsAfterEnd);
}

// The opener by a name or URL text answers null, never an exception, for a file it cannot open.
TEST_F(FileBuffers, FileOpenerByNameOrURLText) {
  const std::string path = dir.File("n.bin");
  const std::string bytes = Pattern(1500);
  iobtest::WriteFile(path, bytes);
  const QX_TURL file = iobtest::FileURL(path);
  for (const QX_TString& name : {QX_TString(path.c_str()), file.GetText()}) {
    std::unique_ptr<IOB_IBuffer> b(IOB_OpenFileBuffer(name));
    ASSERT_NE(b, nullptr) << name.ToUTF8();
    EXPECT_EQ(Text(*b), bytes);
  }
  std::unique_ptr<IOB_IBuffer> inner(IOB_OpenFileBuffer(IOB_MakeEmbedURL(file, 100, 700, 0).GetText()));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(Text(*inner), bytes.substr(700, 100));
  iobtest::WriteFile(dir.File("empty.bin"), "");
  for (const std::string& bad : {dir.File("none.bin"), dir.File("empty.bin"), dir.path, std::string()})
    EXPECT_EQ(std::unique_ptr<IOB_IBuffer>(IOB_OpenFileBuffer(QX_TString(bad.c_str()))), nullptr) << bad;
  EXPECT_EQ(std::unique_ptr<IOB_IBuffer>(IOB_OpenFileBuffer(QX_TString("http://example.org/x"))), nullptr);
}

TEST_F(FileBuffers, ThreadsShareTheCacheSafely) {
  const std::string path = dir.File("threads.bin");
  const std::string bytes = Pattern(70000);
  iobtest::WriteFile(path, bytes);
  const QX_TUInt32 before = IOB_TFileBuffer::CacheEntryCount();
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        std::unique_ptr<IOB_IBuffer> b(Open(path, static_cast<QX_TUInt32>(i * 7), 100));
        std::unique_ptr<IOB_IBuffer> clone(b->Clone(false));
        if (std::memcmp(clone->Data(), bytes.data() + i * 7, 100) != 0) ++bad;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(IOB_TFileBuffer::CacheEntryCount(), before);
}

// The file behind a buffer: a new buffer of the same file over the same bytes, whatever slices
// and handles lie between; none for bytes in memory.
TEST_F(FileBuffers, FileSliceOfTheBytesBehindABuffer) {
  const std::string path = dir.File("s.bin");
  const std::string bytes = Pattern(5000);
  iobtest::WriteFile(path, bytes);
  // What the answer must be: not memory, the same bytes at the same place of the same mapping,
  // and alive after the buffer it came from is gone.
  auto expectFileSlice = [&](std::unique_ptr<IOB_IBuffer> source, QX_TUInt32 at, QX_TUInt32 length, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(source->Size(), length);
    IOB_TBuffer handle(source->Clone(false));
    std::unique_ptr<IOB_IBuffer> slice(handle.GetFileSlice());
    ASSERT_NE(slice, nullptr);
    EXPECT_NE(slice.get(), handle.Wrapped());
    EXPECT_FALSE(slice->IsMemory());
    ASSERT_EQ(slice->Size(), length);
    EXPECT_EQ(slice->Data(), source->Data());
    std::unique_ptr<IOB_IBuffer> direct(IOB_TBuffer::GetFileSlice(*source));
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->Data(), source->Data());
    source.reset();
    EXPECT_EQ(Text(*slice), bytes.substr(at, length));
  };
  auto file = [&] { return std::make_unique<IOB_TFileBuffer>(QX_TString(path.c_str()), 0, 0, 0); };
  {
    // A file buffer: a shared file buffer of the whole file.
    auto whole = file();
    std::unique_ptr<IOB_IBuffer> same(IOB_TBuffer::GetFileSlice(*whole));
    ASSERT_NE(same, nullptr);
    EXPECT_NE(same->DynamicCast("IOB_TFileBuffer"), nullptr);
    EXPECT_EQ(whole->RingSize(), 2u);
  }
  expectFileSlice(file(), 0, 5000, "file buffer");
  expectFileSlice(std::unique_ptr<IOB_IBuffer>(file()->Slice(1000, 300, false)), 1000, 300, "slice of a file buffer");
  {
    // Slices of slices add up their starts.
    std::unique_ptr<IOB_IBuffer> outer(file()->Slice(1000, 3000, false));
    expectFileSlice(std::unique_ptr<IOB_IBuffer>(outer->Slice(250, 40, false)), 1250, 40, "slice of a slice");
  }
  {
    // A handle around a handle of a slice, and a handle's window.
    IOB_TBuffer inner(file()->Slice(600, 900, false));
    expectFileSlice(std::make_unique<IOB_TBuffer>(inner), 600, 900, "wrapped slice");
    auto windowed = std::make_unique<IOB_TBuffer>(file().release());
    windowed->SetWindow(4000, 1000);
    std::unique_ptr<IOB_IBuffer> slice(windowed->GetFileSlice());
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(Text(*slice), bytes.substr(4000, 1000));
    windowed->ResetWindow();
    slice.reset(windowed->GetFileSlice());
    EXPECT_EQ(Text(*slice), bytes);
  }
  // A section of another file opened through its "embed" URL is a slice of that file.
  const QX_TURL embed = IOB_MakeEmbedURL(iobtest::FileURL(path), 700, 2100, 0);
  expectFileSlice(std::unique_ptr<IOB_IBuffer>(IOB_OpenURLBuffer(embed, 0, 0, 0)), 2100, 700, "embedded section");

  // Bytes in memory have no file behind them: memory buffers, references, their slices and
  // handles, an empty handle, and the part of a narrow window that was read into memory.
  IOB_TMemoryBuffer memory(bytes.data(), 5000, 0);
  IOB_TMemoryRef borrowed(5000, bytes.data());
  std::unique_ptr<IOB_IBuffer> memorySlice(memory.Slice(10, 20, false));
  IOB_TBuffer memoryHandle(memory);
  IOB_TBuffer empty;
  IOB_TFileBuffer window(QX_TString(path.c_str()), 100, 0, 0);
  std::unique_ptr<IOB_IBuffer> pastWindow(window.Slice(50, 200, false));
  ASSERT_TRUE(pastWindow->IsMemory());
  const std::vector<const IOB_IBuffer*> inMemory = {&memory,       &borrowed, memorySlice.get(),
                                                    &memoryHandle, &empty,    pastWindow.get()};
  for (const IOB_IBuffer* b : inMemory) EXPECT_EQ(std::unique_ptr<IOB_IBuffer>(IOB_TBuffer::GetFileSlice(*b)), nullptr);
  EXPECT_EQ(std::unique_ptr<IOB_IBuffer>(memoryHandle.GetFileSlice()), nullptr);
  EXPECT_EQ(std::unique_ptr<IOB_IBuffer>(empty.GetFileSlice()), nullptr);
}
