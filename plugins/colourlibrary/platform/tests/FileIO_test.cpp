// The file object and text files: lines of every line-end kind, buffers smaller than the data,
// byte orders and signatures, and a write that replaces the file only when it is closed.
#include "FileIO.h"
#include "kelbar_fixture.h"

#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

using namespace Kelbar;
using kelbartest::TempFolder;
namespace fs = std::filesystem;

class KelbarFileIO : public TempFolder {
 protected:
  FileSpec S(const std::string& rel) { return FileSpec::FromUTF8(P(rel)); }
  static std::string PathOf(const FileIO& f) {
    FileSpec copy = f.Spec();
    return copy.GetPathUTF8();
  }
  std::vector<std::string> Lines(const std::string& bytes, int kind, int flags = 33) {
    Write("lines.txt", bytes);
    FileIO f(S("lines.txt"));
    EXPECT_TRUE(f.OpenEx(1, flags, 0, 2));
    std::vector<std::string> out;
    for (int guard = 0; guard < 100 && !f.IsAtEnd(); ++guard) {
      std::string line;
      f.ReadLine(line, kind);
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(KelbarFileIO, LinesOfEveryKind) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Lines("ab\r\ncd", 0), (V{"ab", "cd"}));
  EXPECT_EQ(Lines("\r\n\r\nx", 0), (V{"", "", "x"}));
  EXPECT_EQ(Lines("a\nb\r\nc", 3), (V{"a\nb", "c"}));
  EXPECT_EQ(Lines("a\rb\nc", 2), (V{"a", "b\nc"}));
  EXPECT_EQ(Lines("a\rb\nc", 7), (V{"a\rb", "c"}));
  EXPECT_EQ(Lines("ab\r\ncd", 0, 16), (V{"ab", "cd"}));  // unbuffered
  const std::string longLine(1000, 'x');
  EXPECT_EQ(Lines(longLine + "\n" + "y", 0), (V{longLine, "y"}));

  Write("one.txt", "abc");
  FileIO f(S("one.txt"));
  ASSERT_TRUE(f.Open(1));
  char small[4];
  EXPECT_EQ(f.ReadLine8(small, 2, 0), 3);  // full, no line end
  EXPECT_EQ(f.ReadLine8(small, 4, 0), 2);
  EXPECT_STREQ(small, "c");
  EXPECT_TRUE(f.IsAtEnd());
}

TEST_F(KelbarFileIO, BufferedValuesAndSeeks) {
  Write("data.bin", "");  // the file object opens only files that exist
  FileIO w(S("data.bin"));
  ASSERT_TRUE(w.OpenEx(0, 0, 0, 2));  // 4 KiB buffer
  w.SetDataBigEndian(true);
  for (std::uint32_t i = 0; i < 20000; ++i) ASSERT_TRUE(w.WriteUInt32(i * 2654435761u));
  EXPECT_EQ(w.GetLength(), 80000u);
  ASSERT_TRUE(w.Close());
  EXPECT_EQ(fs::file_size(P("data.bin")), 80000u);
  EXPECT_EQ(Read("data.bin").substr(4, 4), std::string("\x9e\x37\x79\xb1", 4));

  FileIO r(S("data.bin"));
  ASSERT_TRUE(r.Open(1));
  r.SetDataBigEndian(true);
  ASSERT_TRUE(r.Seek(4 * 12345, 0));
  EXPECT_EQ(r.ReadUInt32(), 12345u * 2654435761u);
  ASSERT_TRUE(r.Seek(8, 1));
  EXPECT_EQ(r.ReadUInt32(), 19998u * 2654435761u);
  ASSERT_TRUE(r.Seek(-8, 2));
  EXPECT_EQ(r.ReadUInt32(), 19997u * 2654435761u);
  EXPECT_EQ(r.Write("x", 1), 0u);  // read mode writes nothing
  ASSERT_TRUE(r.Seek(1000000, 0));
  EXPECT_EQ(r.GetPosition(), 80000u);  // lowered to the length
  EXPECT_TRUE(r.IsAtEnd());

  FileIO closed(S("data.bin"));
  EXPECT_EQ(closed.ReadUInt32(), 0u);
  EXPECT_TRUE(closed.IsAtEnd());
  EXPECT_FALSE(FileIO(FileSpec()).Open(1));
  FileIO folder(FileSpec::FromUTF8(root + "/"));
  EXPECT_FALSE(folder.Open(1));
}

TEST_F(KelbarFileIO, AWriteReplacesTheFileOnlyWhenClosed) {
  Write("keep.txt", "old contents");
  {
    FileIO w(S("keep.txt"));
    ASSERT_TRUE(w.Open(0));
    ASSERT_TRUE(w.WriteLine8("new", 0));
    EXPECT_EQ(Read("keep.txt"), "old contents");
    ASSERT_TRUE(w.Close());
  }
  EXPECT_EQ(Read("keep.txt"), "new\n");
  int entries = 0;
  for (auto& e : fs::directory_iterator(root)) entries += e.path().filename().string()[0] == '.' ? 100 : 1;
  EXPECT_EQ(entries, 1);
  FileIO a(S("keep.txt"));
  ASSERT_TRUE(a.Open(3));
  ASSERT_TRUE(a.WriteLine8("more", 1));
  ASSERT_TRUE(a.Close());
  EXPECT_EQ(Read("keep.txt"), "new\nmore\r\n");
}

// The replacement a write makes is the same file to everyone else: its permissions and its
// extended attributes (the type and creator among them) stay.
TEST_F(KelbarFileIO, AWriteKeepsTheFilesPermissionsAndAttributes) {
  Write("typed.txt", "old");
  const std::string path = P("typed.txt");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const char info[] = "TEXTKLBR";
  const bool attributes = ::setxattr(path.c_str(), "user.AFP_AfpInfo", info, 8, 0) == 0;
  {
    FileIO w(S("typed.txt"));
    ASSERT_TRUE(w.Open(0));
    ASSERT_TRUE(w.WriteText8("new"));
    ASSERT_TRUE(w.Close());
  }
  EXPECT_EQ(Read("typed.txt"), "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (attributes) {
    char back[16] = {};
    EXPECT_EQ(::getxattr(path.c_str(), "user.AFP_AfpInfo", back, sizeof back), 8);
    EXPECT_EQ(std::string(back, 8), "TEXTKLBR");
  }
}

// I/O mode 0: transfers not asked for synchronously go to the file's worker thread; the bytes
// are there once it is idle, and Close waits for it.
TEST_F(KelbarFileIO, TheWorkerThreadTransfersInTheBackground) {
  Write("async.bin", std::string(64, 'a'));
  FileIO f(S("async.bin"));
  ASSERT_TRUE(f.OpenEx(2, 33, 0, 0));
  FileIOImp* layer = f.GetImplementation();
  std::string block(4096, 'w');
  ASSERT_TRUE(f.Seek(8, 0));
  EXPECT_EQ(layer->WriteAt(block.data(), 16, false), 16u);
  ASSERT_TRUE(layer->WaitIdle());
  char back[24] = {};
  EXPECT_EQ(layer->ReadAt(back, 24, true), 24u);
  EXPECT_EQ(std::string(back, 24), std::string(16, 'w') + std::string(8, 'a'));
  // A read in the background answers what the file can supply from the position.
  char tail[100] = {};
  ASSERT_TRUE(f.Seek(40, 0));
  EXPECT_EQ(layer->ReadAt(tail, 100, false), 24u);
  ASSERT_TRUE(layer->WaitIdle());
  EXPECT_EQ(std::string(tail, 24), std::string(24, 'a'));
  // Several requests in a row: each waits for the one before. (The bytes of a request must stay
  // until the worker is idle.)
  const char digits[] = "01234567";
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(f.Seek(i, 0));
    layer->WriteAt(digits + i, 1, false);
  }
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(Read("async.bin").substr(0, 8), "01234567");
  EXPECT_EQ(Read("async.bin").size(), 64u);
  // Synchronous files (and flags 16 and 17) have no worker: the same calls transfer at once.
  FileIO s(S("async.bin"));
  ASSERT_TRUE(s.OpenEx(1, 17, 0, 0));
  char head[4] = {};
  EXPECT_EQ(s.GetImplementation()->ReadAt(head, 4, false), 4u);
  EXPECT_EQ(std::string(head, 4), "0123");
  EXPECT_TRUE(s.GetImplementation()->WaitIdle());
  ASSERT_TRUE(s.Close());
}

// An AppleDouble side file with a Finder-info entry and a resource-fork entry at the offsets
// given; count: the entry count written in the header.
std::string AppleDouble(std::uint32_t rsrcOffset, std::uint32_t rsrcLength, const std::string& rsrc, int count = 2) {
  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
  };
  std::string h = be32(0x00051607) + be32(0x00020000) + std::string(16, '\0');
  h += std::string{char((count >> 8) & 0xFF), char(count & 0xFF)};
  h += be32(9) + be32(50) + be32(32);
  h += be32(2) + be32(rsrcOffset) + be32(rsrcLength);
  h += std::string(32, 'F');  // Finder info at 50
  return h + rsrc;            // the resource fork at 82
}

TEST_F(KelbarFileIO, ResourceForksFromSideFilesAndSideFolders) {
  Write("doc.pdf", "%PDF data");
  Write("._doc.pdf", AppleDouble(82, 4, "RSRC"));
  FileIO f(S("doc.pdf"));
  ASSERT_TRUE(f.OpenFork(1, 1));
  EXPECT_EQ(PathOf(f), P("._doc.pdf")) << "the fork's file while it is open";
  char got[4] = {};
  ASSERT_EQ(f.Read(got, 4), 4u);
  EXPECT_EQ(std::string(got, 4), "RSRC");
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(PathOf(f), P("doc.pdf")) << "the data file again after Close";
  ASSERT_TRUE(f.OpenFork(0, 1));
  char data[4] = {};
  ASSERT_EQ(f.Read(data, 4), 4u);
  EXPECT_EQ(std::string(data, 4), "%PDF");
  ASSERT_TRUE(f.Close());
  EXPECT_FALSE(f.OpenFork(2, 1)) << "no third fork";
  EXPECT_FALSE(f.OpenFork(1, 1, 33, 0, 1)) << "I/O mode 1 is refused";
  // Emptying the resource fork through the side file would lose the side file: refused, and the
  // side file stays as it was.
  EXPECT_FALSE(f.OpenFork(1, 0));
  EXPECT_FALSE(f.OpenFork(1, 3));
  EXPECT_EQ(Read("._doc.pdf"), AppleDouble(82, 4, "RSRC"));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(PathOf(f), P("doc.pdf"));

  // Broken side files give no fork and leave the file's FileSpec alone: an entry count beyond the
  // file, a fork beyond the file, no fork entry.
  const std::string broken[] = {AppleDouble(82, 4, "RSRC", 200), AppleDouble(82, 400, "RSRC"),
                                AppleDouble(9000, 4, "RSRC"), AppleDouble(82, 4, "RSRC", 1),
                                std::string("\0\5\x16\7", 4)};
  for (const std::string& side : broken) {
    Write("._doc.pdf", side);
    FileIO b(S("doc.pdf"));
    EXPECT_FALSE(b.OpenFork(1, 1));
    EXPECT_FALSE(b.IsOpen());
    EXPECT_EQ(PathOf(b), P("doc.pdf"));
  }
  // Without a side file: the ".HSResource" folder, then ".rsrc"; neither is ever made.
  fs::remove(P("._doc.pdf"));
  FileIO none(S("doc.pdf"));
  EXPECT_FALSE(none.OpenFork(1, 1));
  EXPECT_FALSE(fs::exists(P(".HSResource")));
  EXPECT_FALSE(fs::exists(P(".rsrc")));
  Write(".rsrc/doc.pdf", "from rsrc");
  ASSERT_TRUE(none.OpenFork(1, 1));
  EXPECT_EQ(PathOf(none), P(".rsrc/doc.pdf"));
  ASSERT_TRUE(none.Close());
  Write(".HSResource/doc.pdf", "from hs");
  ASSERT_TRUE(none.OpenFork(1, 2));
  std::string line;
  none.ReadLine(line, 0);
  EXPECT_EQ(line, "from hs");
  ASSERT_TRUE(none.Close());
  // No data file, no fork.
  FileIO missing(S("gone.pdf"));
  Write(".rsrc/gone.pdf", "orphan");
  EXPECT_FALSE(missing.OpenFork(1, 1));
}

TEST_F(KelbarFileIO, TextFilesOfEveryEncoding) {
  struct Case {
    const char* name;
    std::string bytes;
    int width;
  } cases[] = {
      {"utf8.txt", "\xEF\xBB\xBFGr\xC3\xBCn\nzwei", 8},
      {"plain.txt", "Gr\xC3\xBCn\nzwei", 8},
      {"le.txt", std::string("\xFF\xFEG\0r\0\xFC\0n\0\n\0z\0w\0e\0i\0", 20), 16},
      {"be.txt", std::string("\xFE\xFF\0G\0r\0\xFC\0n\0\n\0z\0w\0e\0i", 20), 16},
  };
  for (const Case& c : cases) {
    Write(c.name, c.bytes);
    UnicodeTextIO t(S(c.name));
    ASSERT_TRUE(t.Open(1, 0)) << c.name;
    EXPECT_EQ(t.UnitWidth(), c.width) << c.name;
    EXPECT_EQ(t.ReadLine(), u"Gr\u00fcn") << c.name;
    EXPECT_EQ(t.ReadLine(), u"zwei") << c.name;
    EXPECT_TRUE(t.IsAtEnd()) << c.name;
  }
  Write("bad.txt", "ok\n\xC3\x28\n\xF0\x9F\x98\x80\nend");
  UnicodeTextIO bad(S("bad.txt"));
  ASSERT_TRUE(bad.Open(1, 0));
  EXPECT_EQ(bad.ReadLine(), u"ok");
  EXPECT_EQ(bad.ReadLine(), u"");  // a broken sequence
  EXPECT_EQ(bad.ReadLine(), u"");  // a 4-byte sequence
  EXPECT_EQ(bad.ReadLine(), u"end");

  Write("new.txt", "");
  {
    UnicodeTextIO out(S("new.txt"));
    ASSERT_TRUE(out.Open(0, 1));
    ASSERT_TRUE(out.WriteLine(u"\u20ac 1"));
    ASSERT_TRUE(out.Close());
  }
  EXPECT_EQ(Read("new.txt"), "\xEF\xBB\xBF\xE2\x82\xAC 1\r\n");

  // The filter chooses the encoding of a new file: UTF-16 big-endian with its mark.
  Write("be-new.txt", "");
  {
    UnicodeTextIO out(S("be-new.txt"));
    auto* filter = new UnicodeTextIOFilterUTF8AndUTF16;
    filter->SetEncoding(2);
    out.SetFilter(filter);
    EXPECT_EQ(out.GetFilter(), filter);
    ASSERT_TRUE(out.Open(0, 0));
    EXPECT_EQ(out.UnitWidth(), 16);
    ASSERT_TRUE(out.WriteLine(u"A\u20ac"));
    ASSERT_TRUE(out.Close());
  }
  EXPECT_EQ(Read("be-new.txt"), std::string("\xFE\xFF\0A\x20\xAC\0\n", 8));
  UnicodeTextIOFilterUTF8AndUTF16 one;
  one.SetEncoding(1);
  EXPECT_EQ(one.GetEncoding(), 3) << "1 is taken as little-endian";

  // Signatures that are not quite one: EF BB 41 is UTF-8 from byte 0 (so the broken sequence
  // makes the first line empty, where a skipped mark would leave "B"); a second byte FE alone
  // means little-endian UTF-16. CR LF lines lose their ends.
  const struct {
    const char* name;
    std::string bytes;
    std::u16string first, second;
  } odd[] = {
      {"ef-bb.txt",
       "\xEF\xBB"
       "AB\r\nC",
       u"", u"C"},
      {"x-fe.txt",
       std::string("A\xFE"
                   "B\0\n\0C\0",
                   8),
       u"B", u"C"},
      {"crlf.txt", "one\r\ntwo", u"one", u"two"},
  };
  for (const auto& c : odd) {
    Write(c.name, c.bytes);
    UnicodeTextIO t(S(c.name));
    ASSERT_TRUE(t.Open(1, 0)) << c.name;
    EXPECT_EQ(t.ReadLine(), c.first) << c.name;
    EXPECT_EQ(t.ReadLine(), c.second) << c.name;
    EXPECT_TRUE(t.IsAtEnd()) << c.name;
    EXPECT_EQ(t.ReadLine(), u"") << c.name;
  }
}

TEST_F(KelbarFileIO, SignaturesTextAndTruncation) {
  // ReadSignature: the byte-order mark, the byte order and the signature mode it leaves.
  const struct {
    std::string bytes;
    std::uint32_t result;
    std::uint64_t position;
    bool bigEndian, utf8Mode;
  } marks[] = {
      {"\xFE\xFF\0A", 0xFFFE, 2, true, false},
      {"\xFF\xFE"
       "A\0",
       0xFFFE, 2, false, false},
      {"\xFE\x41\0\0", 0xFFFE, 2, false, false},
      {"\xEF\xBB\xBFxyz", 0xEFBBBF, 3, false, true},
      {"abc", 0, 0, false, true},
      {"\xEF\xBB"
       "A",
       0, 0, false, true},
  };
  for (const auto& m : marks) {
    Write("mark.txt", m.bytes);
    FileIO f(S("mark.txt"));
    ASSERT_TRUE(f.Open(1));
    f.SetDataBigEndian(!m.bigEndian);
    f.SetUTF8SignatureMode(!m.utf8Mode);
    EXPECT_EQ(f.ReadSignature(), m.result) << m.bytes;
    EXPECT_EQ(f.GetPosition(), m.position) << m.bytes;
    EXPECT_EQ(f.GetDataBigEndian(), m.bigEndian) << m.bytes;
    EXPECT_EQ(f.GetUTF8SignatureMode(), m.utf8Mode) << m.bytes;
  }
  EXPECT_EQ(FileIO().ReadSignature(), 0u) << "closed";

  // WriteSignature and the texts without line ends, in both byte orders and both widths.
  const struct {
    bool bigEndian, utf8Mode;
    std::string expected;
  } writes[] = {
      {true, false, std::string("\xFE\xFF", 2) + "ab" + std::string("\0A\x20\xAC", 4)},
      {false, false, std::string("\xFF\xFE", 2) + "ab" + std::string("A\0\xAC\x20", 4)},
      {false, true, std::string("\xEF\xBB\xBF", 3) + "ab" + std::string("A\0\xAC\x20", 4)},
  };
  for (const auto& w : writes) {
    Write("out.txt", "");
    {
      FileIO f(S("out.txt"));
      ASSERT_TRUE(f.Open(0));
      f.SetDataBigEndian(w.bigEndian);
      f.SetUTF8SignatureMode(w.utf8Mode);
      EXPECT_TRUE(f.WriteSignature());
      EXPECT_TRUE(f.WriteText8("ab"));
      EXPECT_TRUE(f.WriteText16(u"A\u20ac"));
      EXPECT_TRUE(f.WriteText8(""));
      ASSERT_TRUE(f.Close());
    }
    EXPECT_EQ(Read("out.txt"), w.expected);
  }
  FileIO closed;
  EXPECT_TRUE(closed.WriteText8("")) << "an empty text is written whole even when closed";
  EXPECT_FALSE(closed.WriteText8("x"));
  EXPECT_FALSE(closed.WriteSignature());
  Write("ro.txt", "keep");
  {
    FileIO f(S("ro.txt"));
    ASSERT_TRUE(f.Open(1));
    EXPECT_FALSE(f.WriteText8("x")) << "read mode";
  }
  EXPECT_EQ(Read("ro.txt"), "keep");

  // Truncate writes the buffer out and ends the file at the position, buffered and not.
  for (int flags : {33, 3, 16}) {
    Write("cut.txt", "0123456789");
    {
      FileIO f(S("cut.txt"));
      ASSERT_TRUE(f.OpenEx(2, flags, 0, 2));
      ASSERT_TRUE(f.Seek(2, 0));
      ASSERT_TRUE(f.WriteText8("ab"));
      ASSERT_TRUE(f.Truncate());
      EXPECT_EQ(f.GetPosition(), 4u);
      ASSERT_TRUE(f.Close());
    }
    EXPECT_EQ(Read("cut.txt"), "01ab") << flags;
  }
  EXPECT_FALSE(FileIO().Truncate());
}

TEST_F(KelbarFileIO, TheBaseOperationsPositionsBuffersAndTheStreamFork) {
  Write("doc.bin", "abcdefgh");
  FileIO f(S("doc.bin"));
  FileIOBase& base = f;
  EXPECT_FALSE(base.IsOpen());
  ASSERT_TRUE(base.Open(2));
  EXPECT_TRUE(base.IsOpen());
  EXPECT_EQ(base.GetLength(), 8u);
  // SetPosition moves the position only; ReadAt and WriteAt work there and leave it.
  base.SetPosition(5);
  EXPECT_EQ(base.GetPosition(), 5u);
  char got[3] = {};
  EXPECT_EQ(base.ReadAt(got, 3, true), 3u);
  EXPECT_EQ(std::string(got, 3), "fgh");
  EXPECT_EQ(base.GetPosition(), 5u);
  EXPECT_EQ(base.WriteAt("XY", 2, true), 2u);
  EXPECT_EQ(base.GetPosition(), 5u);
  EXPECT_EQ(f.BufferCapacity(), 65536u);
  f.ReleaseBuffer();
  EXPECT_EQ(f.BufferCapacity(), 65536u) << "an open buffered file keeps its buffer";
  ASSERT_TRUE(base.Close());
  EXPECT_EQ(Read("doc.bin"), "abcdeXYh");
  f.ReleaseBuffer();
  EXPECT_EQ(f.BufferCapacity(), 0u);
  EXPECT_EQ(base.ReadAt(got, 3, true), 0u) << "closed";
  ASSERT_TRUE(f.OpenEx(1, 3, 0, 2));
  EXPECT_EQ(f.BufferCapacity(), 4096u) << "allocated again at the next buffered open";
  ASSERT_TRUE(f.Close());

  // The resource fork's stream is the file "name:AFP_Resource" beside the data file; it is
  // tried before the AppleDouble side file and, being a file of its own, may be emptied.
  Write("doc.bin:AFP_Resource", "STREAM");
  Write("._doc.bin", "not even read");
  ASSERT_TRUE(f.OpenForkEx(1, 1, 33, 0, 2));
  EXPECT_EQ(PathOf(f), P("doc.bin:AFP_Resource"));
  std::string line;
  f.ReadLine(line, 0);
  EXPECT_EQ(line, "STREAM");
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(PathOf(f), P("doc.bin"));
  ASSERT_TRUE(base.OpenFork(1, 0));
  ASSERT_TRUE(f.WriteText8("new fork"));
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(Read("doc.bin:AFP_Resource"), "new fork");
  EXPECT_EQ(Read("doc.bin"), "abcdeXYh");
  EXPECT_EQ(Read("._doc.bin"), "not even read");
  EXPECT_FALSE(f.OpenForkEx(1, 1, 33, 0, 1)) << "I/O mode 1 is refused";
}

// Open never creates a file, in any mode; writing empties an existing file, appending starts
// at its end (the mode then reads as writing) and adds to it.
TEST_F(KelbarFileIO, OpenNeedsAnExistingFileAndAppendsAtItsEnd) {
  for (int mode = 0; mode <= 3; ++mode) {
    FileIO missing(S("missing.bin"));
    EXPECT_FALSE(missing.Open(mode)) << "mode " << mode;
    EXPECT_FALSE(missing.IsOpen());
    UnicodeTextIO text(S("missing.bin"));
    EXPECT_FALSE(text.Open(mode, 0)) << "mode " << mode;
  }
  EXPECT_FALSE(fs::exists(P("missing.bin")));

  Write("ten.bin", "0123456789");
  {
    FileIO f(S("ten.bin"));
    ASSERT_TRUE(f.Open(3));
    EXPECT_EQ(f.GetPosition(), 10u);
    EXPECT_EQ(f.GetOpenMode(), 0);
    ASSERT_TRUE(f.WriteText8("ab"));
    ASSERT_TRUE(f.Close());
  }
  EXPECT_EQ(Read("ten.bin"), "0123456789ab");
  {
    FileIO f(S("ten.bin"));
    ASSERT_TRUE(f.Open(0));
    EXPECT_FALSE(f.Open(0)) << "already open";
    ASSERT_TRUE(f.Close());
  }
  EXPECT_EQ(Read("ten.bin"), "");
}

// A closed file object reads no line: every line reader answers 0 and delivers nothing.
TEST_F(KelbarFileIO, AClosedObjectReadsNoLine) {
  FileIO f(S("never-opened.txt"));
  char bytes[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(f.ReadLine8(bytes, 8, 0), 0);
  EXPECT_EQ(bytes[0], 0);
  char16_t units[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(f.ReadLine16(units, 4, 0), 0);
  EXPECT_EQ(units[0], 0);
  std::string line = "old";
  EXPECT_EQ(f.ReadLine(line, 0), 0);
  EXPECT_EQ(line, "");
  std::u16string wide = u"old";
  EXPECT_EQ(f.ReadLine(wide, 3), 0);
  EXPECT_EQ(wide, u"");
  EXPECT_TRUE(f.IsAtEnd());
}

}  // namespace
