// Memory streams (blocks in memory, the spill into a temporary file stream, seeking) and the
// file-layer stream with its temporary modes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vuro/stream_memclass.h"

namespace {

struct Owned {
  VURO_Object* o;
  explicit Owned(VURO_Object* object) : o(object) {}
  ~Owned() {
    if (o) VURO_Destruct(o);
  }
};

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
  return v;
}

VURO_StreamMem* Mem(VURO_Object* o) { return reinterpret_cast<VURO_StreamMem*>(o); }

std::vector<uint8_t> ReadAll(VURO_Object* s, size_t n) {
  std::vector<uint8_t> got(n + 16);
  const int32_t r = VURO_StRead(s, got.data(), static_cast<int32_t>(got.size()));
  got.resize(r > 0 ? static_cast<size_t>(r) : 0);
  return got;
}

// A FILE whose close fails (its last bytes cannot be written) is reported and released once:
// the destruction after the failed close closes nothing again.
TEST(StreamCLib, AFailedCloseReportsAndReleasesTheFile) {
  VURO_Object* s = VURO_New(VURO_StreamCLibClass());
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(VURO_StSetName(s, "/dev/full"), 0);
  ASSERT_EQ(VURO_StOpenWrite(s), 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(VURO_StWriteByte(s, i), 0);
  EXPECT_EQ(VURO_StClose(s), kVURO_StCloseFailed);
  EXPECT_EQ(reinterpret_cast<VURO_StreamCLib*>(s)->file, nullptr);
  VURO_Destruct(s);
}

// A Seek of an unknown origin answers -35 and empties the window, as every origin does: the
// stream then stands where its FILE stands (after the buffered bytes), for a StreamCLib as for
// the file-layer stream.
TEST(StreamCLib, AnUnknownSeekOriginEmptiesTheWindow) {
  const std::string name = std::string(QX_TEST_TMP_DIR) + "/origin-" + std::to_string(::getpid()) + ".bin";
  const auto data = Pattern(100);
  FILE* f = std::fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  ASSERT_EQ(std::fclose(f), 0);
  for (VURO_Class* k : {VURO_StreamCLibClass(), VURO_StreamCDLClass()}) {
    Owned s(VURO_New(k));
    ASSERT_EQ(VURO_StSetName(s.o, name.c_str()), 0);
    ASSERT_EQ(VURO_StOpenRead(s.o), 0);
    std::vector<uint8_t> ten(10);
    ASSERT_EQ(VURO_StRead(s.o, ten.data(), 10), 10);
    EXPECT_EQ(VURO_StTell(s.o), 10);
    EXPECT_EQ(VURO_StSeek(s.o, 0, 7), kVURO_StBadSeek);
    EXPECT_EQ(VURO_StTell(s.o), 100);
    EXPECT_EQ(VURO_StReadByte(s.o), 0);
    ASSERT_EQ(VURO_StSeek(s.o, 10, 0), 0);
    EXPECT_EQ(VURO_StReadByte(s.o), data[10]);
    EXPECT_EQ(VURO_StClose(s.o), 0);
  }
  std::remove(name.c_str());
}

TEST(StreamMem, SmallDataStayInBlocksLargeDataSpillAndReadBack) {
  struct Case {
    size_t bytes;
    int32_t mode;  // 2 write, 3 update
    bool spilled;
  };
  for (const Case c : {Case{20000, 2, false}, Case{32768, 2, false}, Case{40000, 2, true}, Case{40000, 3, true},
                       Case{200000, 2, true}}) {
    SCOPED_TRACE(c.bytes);
    Owned s(VURO_New(VURO_StreamMemClass()));
    ASSERT_NE(s.o, nullptr);
    ASSERT_EQ(c.mode == 2 ? VURO_StOpenWrite(s.o) : VURO_StOpenUpdate(s.o), 0);
    const auto data = Pattern(c.bytes);
    ASSERT_EQ(VURO_StWrite(s.o, data.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
    EXPECT_EQ(Mem(s.o)->spilled, c.spilled ? 1 : 0);
    if (!c.spilled) {
      EXPECT_EQ(Mem(s.o)->sentinel.index, static_cast<int32_t>((c.bytes + 16383) / 16384));
    }
    EXPECT_EQ(VURO_StTell(s.o), static_cast<int32_t>(c.bytes));
    if (c.mode == 3) {
      ASSERT_EQ(VURO_StSeek(s.o, 0, 0), 0);
    } else {
      ASSERT_EQ(VURO_StClose(s.o), 0);
      ASSERT_EQ(VURO_StOpenRead(s.o), 0);
      ASSERT_EQ(VURO_StSeek(s.o, 0, 0), 0);
    }
    EXPECT_EQ(VURO_StBytesAvailable(s.o), static_cast<int32_t>(c.bytes));
    EXPECT_EQ(ReadAll(s.o, c.bytes), data);
    EXPECT_EQ(VURO_StReadByte(s.o), 0);  // nothing after the last byte
    std::string spillFile = c.spilled ? VURO_StGetName(s.o) : "";
    ASSERT_EQ(VURO_StClose(s.o), 0);
    if (c.spilled) {
      EXPECT_TRUE(std::filesystem::exists(spillFile));
      VURO_Destruct(s.o);
      s.o = nullptr;
      EXPECT_FALSE(std::filesystem::exists(spillFile));  // deleted with the stream
    }
  }
}

TEST(StreamMem, OpenAndSeekRules) {
  Owned s(VURO_New(VURO_StreamMemClass()));
  EXPECT_EQ(VURO_StOpenRead(s.o), kVURO_StOpenRefused);  // no data
  ASSERT_EQ(VURO_StOpenUpdate(s.o), 0);
  EXPECT_EQ(Mem(s.o)->sentinel.index, 0);
  ASSERT_EQ(VURO_StWriteByte(s.o, 0x41), 0);  // the first write adds the first block
  EXPECT_EQ(Mem(s.o)->sentinel.index, 1);
  EXPECT_EQ(VURO_StOpenWrite(s.o), kVURO_StOpenRefused);  // already open
  ASSERT_EQ(VURO_StClose(s.o), 0);

  const auto data = Pattern(20000);
  ASSERT_EQ(VURO_StOpenWrite(s.o), 0);
  ASSERT_EQ(VURO_StWrite(s.o, data.data(), 20000), 20000);
  ASSERT_EQ(VURO_StClose(s.o), 0);
  ASSERT_EQ(VURO_StOpenRead(s.o), 0);
  struct Seek {
    int32_t offset, origin, result, tell;
  };
  for (const Seek k : {Seek{0, 2, 0, 20000}, Seek{10, 2, 0, 19990}, Seek{16384, 0, 0, 16384}, Seek{-100, 1, 0, 16284},
                       Seek{3, 0, 0, 3}, Seek{20001, 0, kVURO_StBadSeek, 3}, Seek{-1, 0, kVURO_StBadSeek, 3},
                       Seek{0, 7, kVURO_StBadSeek, 3}}) {
    SCOPED_TRACE(k.offset);
    EXPECT_EQ(VURO_StSeek(s.o, k.offset, k.origin), k.result);
    EXPECT_EQ(VURO_StTell(s.o), k.tell);
  }
  EXPECT_EQ(VURO_StReadByte(s.o), data[3]);
  ASSERT_EQ(VURO_StSeek(s.o, 1, 2), 0);
  EXPECT_EQ(VURO_StReadByte(s.o), data[19999]);
  EXPECT_EQ(VURO_StBytesAvailable(s.o), -1);

  // A rewrite in update mode in the middle of the second block keeps the length.
  ASSERT_EQ(VURO_StClose(s.o), 0);
  ASSERT_EQ(VURO_StOpenUpdate(s.o), 0);
  ASSERT_EQ(VURO_StSeek(s.o, 17000, 0), 0);
  ASSERT_EQ(VURO_StWriteLong(s.o, 0x01020304), 0);
  ASSERT_EQ(VURO_StSeek(s.o, 0, 2), 0);
  EXPECT_EQ(VURO_StTell(s.o), 20000);
  ASSERT_EQ(VURO_StSeek(s.o, 17000, 0), 0);
  EXPECT_EQ(VURO_StReadLong(s.o), 0x01020304);
}

// Points TMPDIR at a folder for the life of the scope.
struct TempFolder {
  std::string saved;
  bool had;
  explicit TempFolder(const std::string& folder) : had(std::getenv("TMPDIR") != nullptr) {
    if (had) saved = std::getenv("TMPDIR");
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TempFolder() {
    if (had)
      ::setenv("TMPDIR", saved.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
};

// Makes a folder of its own as the current folder for the life of the scope.
struct CurrentFolder {
  std::filesystem::path saved = std::filesystem::current_path();
  explicit CurrentFolder(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
  ~CurrentFolder() { std::filesystem::current_path(saved); }
};

size_t FilesIn(const std::filesystem::path& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(StreamMem, SpillThatCannotBeMadeGoesOnGrowingInMemory) {
  Owned s(VURO_New(VURO_StreamMemClass()));
  // The spill file lies in the temporary folder: in a missing one it cannot be created.
  const TempFolder missing("/nonexistent-folder");
  ASSERT_EQ(VURO_StSetName(s.o, "spill.tmp"), 0);
  ASSERT_EQ(VURO_StOpenWrite(s.o), 0);
  const auto data = Pattern(100000);
  ASSERT_EQ(VURO_StWrite(s.o, data.data(), 100000), 100000);
  EXPECT_EQ(Mem(s.o)->spilled, 0);
  EXPECT_EQ(VURO_StState(s.o), 0);
  ASSERT_EQ(VURO_StClose(s.o), 0);
  ASSERT_EQ(VURO_StOpenRead(s.o), 0);
  EXPECT_EQ(ReadAll(s.o, 100000), data);
}

TEST(StreamMem, ANamedStreamSpillsIntoTheTemporaryFolderAndLeavesItsNamesakeAlone) {
  // The stream is named like a file of the current folder; the spill goes to the temporary
  // folder under a name of its own, and the file of the current folder keeps its bytes.
  char pattern[] = "/tmp/vuro_spill_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path root(pattern), here = root / "here", temporary = root / "tmp";
  std::filesystem::create_directory(here);
  std::filesystem::create_directory(temporary);
  {
    const CurrentFolder current(here);
    const TempFolder folder(temporary.string());
    {
      std::FILE* f = std::fopen("outfile.odl", "wb");
      ASSERT_NE(f, nullptr);
      std::fputs("keep", f);
      std::fclose(f);
    }
    Owned s(VURO_New(VURO_StreamMemClass()));
    ASSERT_EQ(VURO_StSetName(s.o, "outfile.odl"), 0);
    ASSERT_EQ(VURO_StOpenWrite(s.o), 0);
    const auto data = Pattern(40000);
    ASSERT_EQ(VURO_StWrite(s.o, data.data(), 40000), 40000);
    ASSERT_EQ(Mem(s.o)->spilled, 1);
    EXPECT_STREQ(VURO_StGetName(s.o), "outfile.odl");
    const std::filesystem::path spill(VURO_StGetName(Mem(s.o)->fileStream));
    EXPECT_EQ(spill.parent_path(), temporary) << spill;
    EXPECT_EQ(spill.filename().string().rfind("stream_cdlclass", 0), 0u) << spill;
    EXPECT_EQ(std::filesystem::file_size(here / "outfile.odl"), 4u);
    EXPECT_EQ(FilesIn(here), 1u);
    ASSERT_EQ(VURO_StClose(s.o), 0);
    ASSERT_EQ(VURO_StOpenRead(s.o), 0);
    EXPECT_EQ(ReadAll(s.o, 40000), data);
    ASSERT_EQ(VURO_StClose(s.o), 0);
    VURO_Destruct(s.o);
    s.o = nullptr;
    // The spill file goes with the stream; the namesake stays as it was.
    EXPECT_EQ(FilesIn(temporary), 0u);
    std::FILE* f = std::fopen("outfile.odl", "rb");
    ASSERT_NE(f, nullptr);
    char got[8] = {};
    EXPECT_EQ(std::fread(got, 1, sizeof got, f), 4u);
    std::fclose(f);
    EXPECT_STREQ(got, "keep");
  }
  std::filesystem::remove_all(root);
}

TEST(StreamMem, ClassAnswersAndByteSwappingAfterASpill) {
  Owned s(VURO_New(VURO_StreamMemClass()));
  char name[32] = {};
  EXPECT_EQ(VURO_IsOfType(s.o, name), 1);
  EXPECT_STREQ(name, "StreamMem");
  ASSERT_EQ(VURO_StOpenWrite(s.o), 0);
  const auto data = Pattern(40000);
  ASSERT_EQ(VURO_StWrite(s.o, data.data(), 40000), 40000);
  ASSERT_EQ(Mem(s.o)->spilled, 1);
  VURO_StSetByteSwapping(s.o, 1);
  ASSERT_EQ(VURO_StWriteWord(s.o, 0x1234), 0);
  // Inline writes through the mirrored window reach the file stream.
  auto* st = reinterpret_cast<VURO_Stream*>(s.o);
  ASSERT_LT(st->position, st->writeLimit);
  *st->position++ = 0x99;
  ASSERT_EQ(VURO_StClose(s.o), 0);
  ASSERT_EQ(VURO_StOpenRead(s.o), 0);
  ASSERT_EQ(VURO_StSeek(s.o, 40000, 0), 0);
  EXPECT_EQ(VURO_StReadByte(s.o), 0x34);
  EXPECT_EQ(VURO_StReadByte(s.o), 0x12);
  EXPECT_EQ(VURO_StReadByte(s.o), 0x99);
  // A new write starts in memory again.
  ASSERT_EQ(VURO_StClose(s.o), 0);
  ASSERT_EQ(VURO_StOpenWrite(s.o), 0);
  EXPECT_EQ(Mem(s.o)->spilled, 0);
  EXPECT_EQ(VURO_StWriteByte(s.o, 1), 0);
}

TEST(StreamCDL, TemporaryModes) {
  // Mode 2: written, closed, read again from the same open file, deleted with the stream.
  {
    Owned s(VURO_New(VURO_StreamCDLClass()));
    ASSERT_NE(s.o, nullptr);
    ASSERT_EQ(VURO_StSetTemporary(s.o, 2), 0);
    const std::string name = VURO_StGetName(s.o);
    ASSERT_EQ(VURO_StOpenWrite(s.o), 0);
    const auto data = Pattern(50000);
    ASSERT_EQ(VURO_StWrite(s.o, data.data(), 50000), 50000);
    ASSERT_EQ(VURO_StClose(s.o), 0);
    EXPECT_TRUE(std::filesystem::exists(name));
    ASSERT_EQ(VURO_StOpenRead(s.o), 0);
    EXPECT_EQ(VURO_StBytesAvailable(s.o), 50000);
    EXPECT_EQ(ReadAll(s.o, 50000), data);
    ASSERT_EQ(VURO_StClose(s.o), 0);
    VURO_Destruct(s.o);
    s.o = nullptr;
    EXPECT_FALSE(std::filesystem::exists(name));
  }
  // Mode 1: a temporary name of our own, deleted when the stream goes.
  {
    Owned s(VURO_New(VURO_StreamCDLClass()));
    ASSERT_EQ(VURO_StSetTemporary(s.o, 1), 0);
    const std::string name = VURO_StGetName(s.o);
    EXPECT_EQ(std::filesystem::path(name).filename().string().rfind("stream_cdlclass", 0), 0u) << name;
    ASSERT_EQ(VURO_StOpenWrite(s.o), 0);
    ASSERT_EQ(VURO_StWriteLong(s.o, 7), 0);
    EXPECT_EQ(VURO_StSetTemporary(s.o, 0), kVURO_StInvalid);  // open
    ASSERT_EQ(VURO_StClose(s.o), 0);
    EXPECT_EQ(std::filesystem::file_size(name), 4u);
    VURO_Destruct(s.o);
    s.o = nullptr;
    EXPECT_FALSE(std::filesystem::exists(name));
  }
}

TEST(StreamCDL, FileStreamSeeksFlushesAndRefuses) {
  char path[] = "/tmp/vuro_cdl_XXXXXX";
  close(mkstemp(path));
  Owned s(VURO_New(VURO_StreamCDLClass()));
  EXPECT_EQ(VURO_StOpenRead(s.o), kVURO_StOpenRefused);  // no name
  ASSERT_EQ(VURO_StSetName(s.o, path), 0);
  ASSERT_EQ(VURO_StOpenWrite(s.o), 0);
  const auto data = Pattern(40000);
  ASSERT_EQ(VURO_StWrite(s.o, data.data(), 40000), 40000);
  EXPECT_EQ(VURO_StTell(s.o), 40000);
  ASSERT_EQ(VURO_StFlush(s.o), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 40000u);
  ASSERT_EQ(VURO_StClose(s.o), 0);

  ASSERT_EQ(VURO_StOpenUpdate(s.o), 0);
  ASSERT_EQ(VURO_StSeek(s.o, 10, 2), 0);  // 10 bytes before the end
  EXPECT_EQ(VURO_StTell(s.o), 39990);
  EXPECT_EQ(VURO_StReadByte(s.o), data[39990]);
  ASSERT_EQ(VURO_StSeek(s.o, 100, 0), 0);
  ASSERT_EQ(VURO_StWriteLong(s.o, 0x0A0B0C0D), 0);
  EXPECT_EQ(VURO_StSeek(s.o, -1, 0), kVURO_StBadSeek);
  EXPECT_EQ(VURO_StSeek(s.o, 0, 5), kVURO_StBadSeek);
  ASSERT_EQ(VURO_StSeek(s.o, 96, 0), 0);
  EXPECT_EQ(VURO_StReadLong(s.o), (data[96] << 24) | (data[97] << 16) | (data[98] << 8) | data[99]);
  EXPECT_EQ(VURO_StReadLong(s.o), 0x0A0B0C0D);
  EXPECT_EQ(VURO_StBytesAvailable(s.o), 40000 - 104);
  ASSERT_EQ(VURO_StClose(s.o), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 40000u);

  // Both file classes read a whole file opened for update (each window read is written back
  // before the next, and the file is positioned between the write and the read).
  Owned clib(VURO_New(VURO_StreamCLibClass()));
  for (VURO_Object* f : {s.o, clib.o}) {
    ASSERT_EQ(VURO_StSetName(f, path), 0);
    ASSERT_EQ(VURO_StOpenUpdate(f), 0);
    std::vector<uint8_t> all = ReadAll(f, 40000);
    EXPECT_EQ(all.size(), 40000u);
    ASSERT_EQ(VURO_StClose(f), 0);
  }

  // Slot 33 differs between the file classes: each entry point asks the class.
  EXPECT_EQ(VURO_StSetTemporary(clib.o, 1), kVURO_NotAvailable);
  EXPECT_EQ(VURO_StAttach(s.o, stdout, 2), kVURO_NotAvailable);

  ASSERT_EQ(VURO_StSetName(s.o, "/nonexistent-folder/x"), 0);
  EXPECT_EQ(VURO_StOpenRead(s.o), kVURO_StFileLayer);
  EXPECT_EQ(VURO_StOpenWrite(s.o), kVURO_StFileLayer);
  std::remove(path);
}

}  // namespace
