// A file opened twice in a row (the information reader, then the import) is parsed once: the
// second opening takes the parse the first left at its close while the file is unchanged, and
// still sees the damage, the repair notes and the password checks of its own settings. Files
// from Ghostscript's pdfwrite, rewritten and encrypted by qpdf.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "pdflib/pdfl.h"
#include "pdflib_test_util.h"

using namespace pdflibtest;
using pdfl::ErrorNumberOf;

namespace {

const char* const kPages =
    "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
    "1 1 3 { /n exch def 0.1 0.5 0.2 0.05 setcmykcolor 72 72 moveto 200 0 rlineto 0 200 rlineto closepath fill\n"
    "  0 0 0 1 setcmykcolor 100 500 moveto (Page ) show n 4 string cvs show showpage } for\n";

struct Auth {
  const char* password;
  int calls = 0;
};
bool Authorise(PDDoc doc, void* data) {
  auto* a = static_cast<Auth*>(data);
  ++a->calls;
  return PDDocAuthorize(doc, pdPermOpen, a->password) & pdPermOpen;
}

PDDoc Open(const std::string& path, bool repair, Auth* auth = nullptr) {
  ASPathName p = ASFileSysCreatePathName(ASGetDefaultFileSys(), ASAtomFromString("Cstring"), path.c_str(), nullptr);
  PDDoc doc = nullptr;
  try {
    doc = PDDocOpenEx(p, ASGetDefaultFileSys(), auth ? Authorise : nullptr, auth, repair);
  } catch (...) {
    ASFileSysReleasePath(nullptr, p);
    throw;
  }
  ASFileSysReleasePath(nullptr, p);
  return doc;
}

ASErrorCode OpenCode(const std::string& path, bool repair, Auth* auth = nullptr) {
  return pdfl::Guard([&] { PDDocClose(Open(path, repair, auth)); });
}

// What a reader sees of a document: its pages, the first page's decoded contents, whether it was
// repaired, its notes and whether it may be extracted.
struct Seen {
  ASInt32 pages = 0;
  std::string contents;
  bool repaired = false;
  std::vector<std::string> notes;
  ASInt32 extract = 0;
  bool operator==(const Seen& o) const {
    return pages == o.pages && contents == o.contents && repaired == o.repaired && notes == o.notes &&
           extract == o.extract;
  }
};

Seen See(PDDoc doc) {
  Seen s;
  s.pages = PDDocGetNumPages(doc);
  CosObj contents = CosDictGetKeyString(PDDocGetPageObjByNum(doc, 0), "Contents");
  ASStm stm = CosStreamOpenStm(contents, cosOpenFiltered);
  char buf[4096];
  for (ASSize_t n; (n = ASStmRead(buf, 1, sizeof buf, stm)) > 0;) s.contents.append(buf, n);
  ASStmClose(stm);
  s.repaired = PDDocIsRepaired(doc);
  s.notes = PDDocTakeRepairNotes(doc);
  s.extract = PDDocPermRequest(doc, 1, 21, nullptr);
  return s;
}

// Opens, reads and closes.
Seen OpenAndSee(const std::string& path, bool repair, Auth* auth = nullptr) {
  PDDoc doc = Open(path, repair, auth);
  Seen s = See(doc);
  PDDocClose(doc);
  return s;
}

// The files of these tests, made once and left to settle: a parse is kept only of a file that
// last changed two seconds before it was read.
struct Files {
  std::string plain;     // pdfwrite's three pages, rewritten by qpdf with plain streams
  std::string damaged;   // the same with a content stream's /Length halved
  std::string locked;    // encrypted with the user password "s3cret"
  std::string open;      // encrypted without a user password, extraction refused
  std::string other;     // another sound file
  std::string changing;  // a copy of plain for the tests that change it
  std::string spare;     // a copy of plain with its first page's text changed, to move over changing
};

std::string Damaged(const std::string& bytes) {
  // The first stream's length, halved and padded to the same width, so every offset holds.
  const std::size_t stream = bytes.find(">>\nstream\n");
  const std::size_t key = bytes.rfind("/Length ", stream);
  std::size_t end = key + 8;
  while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
  const std::string length = bytes.substr(key + 8, end - key - 8);
  std::string halved = std::to_string(std::stoi(length) / 2);
  halved.insert(0, length.size() - halved.size(), ' ');
  std::string out = bytes;
  out.replace(key + 8, length.size(), halved);
  return out;
}

const Files& MadeFiles() {
  static const Files files = [] {
    Files f;
    const std::string gs = GhostscriptPdf("pages", kPages);
    f.plain = Scratch("plain.pdf");
    f.locked = Scratch("locked.pdf");
    f.open = Scratch("open.pdf");
    f.damaged = Scratch("damaged.pdf");
    f.other = Scratch("other.pdf");
    f.changing = Scratch("changing.pdf");
    f.spare = Scratch("spare.pdf");
    int rc = 0;
    Shell("qpdf --object-streams=disable --stream-data=uncompress " + Quote(gs) + " " + Quote(f.plain), &rc);
    EXPECT_EQ(rc, 0);
    Shell("qpdf --encrypt s3cret owner 256 -- " + Quote(gs) + " " + Quote(f.locked), &rc);
    EXPECT_EQ(rc, 0);
    Shell("qpdf --encrypt '' owner 256 --extract=n -- " + Quote(gs) + " " + Quote(f.open), &rc);
    EXPECT_EQ(rc, 0);
    Shell("qpdf " + Quote(gs) + " " + Quote(f.other), &rc);
    EXPECT_EQ(rc, 0);
    const std::string bytes = ReadFile(f.plain);
    WriteFile(f.damaged, Damaged(bytes));
    WriteFile(f.changing, bytes);
    std::string changed = bytes;
    const std::size_t at = changed.find("(Page 1)");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) changed.replace(at, 8, "(Pagf 1)");
    WriteFile(f.spare, changed);
    // Wait until every file has settled (its change time three whole seconds back).
    for (;;) {
      struct stat st {};
      if (::stat(f.spare.c_str(), &st) != 0 || std::time(nullptr) - st.st_ctime >= 3) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return f;
  }();
  return files;
}

class Reopen : public testing::Test {
 protected:
  void SetUp() override { PDDocDropKept(); }
  void TearDown() override { PDDocDropKept(); }
  const Files& f = MadeFiles();
};

// The reader's opening (repair on, no password callback) then the import's (repair off, with its
// callback): one parse, and the import sees what a parse of its own gives.
TEST_F(Reopen, ASoundFileOpenedByTheReaderThenTheImportIsParsedOnce) {
  PDDocDropKept();
  const Seen fresh = OpenAndSee(f.plain, false);
  PDDocDropKept();
  const std::size_t before = PDDocParseCount();
  const Seen reader = OpenAndSee(f.plain, true);
  Auth auth{"unused"};
  const Seen import = OpenAndSee(f.plain, false, &auth);
  EXPECT_EQ(PDDocParseCount() - before, 1u);
  EXPECT_EQ(auth.calls, 0);
  EXPECT_TRUE(reader == fresh);
  EXPECT_TRUE(import == fresh);
  EXPECT_EQ(import.pages, 3);
  EXPECT_FALSE(import.repaired);
  EXPECT_TRUE(import.notes.empty());

  // A parse is handed over once: the import's is not kept at its close.
  OpenAndSee(f.plain, false);
  EXPECT_EQ(PDDocParseCount() - before, 2u);
  // An opening of another file drops the kept one (each is parsed).
  OpenAndSee(f.other, false);
  OpenAndSee(f.plain, false);
  EXPECT_EQ(PDDocParseCount() - before, 4u);
  // Dropped on request.
  PDDocDropKept();
  OpenAndSee(f.plain, false);
  EXPECT_EQ(PDDocParseCount() - before, 5u);
}

// The file changed between the two openings is parsed again, and its new content read: rewritten
// in place with the same size, and replaced by another file moved over it.
TEST_F(Reopen, AFileChangedBetweenTheOpeningsIsParsedAgain) {
  const std::string original = ReadFile(f.changing), spare = ReadFile(f.spare);
  ASSERT_EQ(original.size(), spare.size());
  const Seen first = OpenAndSee(f.changing, true);
  struct Case {
    const char* name;
    void (*change)(const Files&);
  };
  const Case cases[] = {{"rewritten in place",
                         [](const Files& f) {
                           // The same bytes as the spare copy, written into the same inode.
                           std::FILE* out = std::fopen(f.changing.c_str(), "r+b");
                           ASSERT_NE(out, nullptr);
                           const std::string bytes = ReadFile(f.spare);
                           std::fwrite(bytes.data(), 1, bytes.size(), out);
                           std::fclose(out);
                         }},
                        {"moved over", [](const Files& f) {
                           const std::string moved = f.spare + ".moved";
                           WriteFile(moved, ReadFile(f.spare));
                           ASSERT_EQ(std::rename(moved.c_str(), f.changing.c_str()), 0);
                         }}};
  for (const Case& c : cases) {
    WriteFile(f.changing, original);
    // Settled again before it is read (else it would not be kept at all).
    for (;;) {
      struct stat st {};
      ASSERT_EQ(::stat(f.changing.c_str(), &st), 0);
      if (std::time(nullptr) - st.st_ctime >= 3) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    PDDocDropKept();
    const std::size_t before = PDDocParseCount();
    const Seen kept = OpenAndSee(f.changing, true);
    EXPECT_TRUE(kept == first) << c.name;
    c.change(f);
    const Seen after = OpenAndSee(f.changing, false);
    EXPECT_EQ(PDDocParseCount() - before, 2u) << c.name;
    EXPECT_NE(after.contents, first.contents) << c.name;
    EXPECT_NE(after.contents.find("(Pagf 1)"), std::string::npos) << c.name;
  }
}

// A damaged file the reader's opening repaired: the import's opening without repair still finds
// it damaged, its opening with repair takes the reader's parse and is told it was repaired, with
// the same notes as a parse of its own.
TEST_F(Reopen, ADamagedFileRepairedByTheFirstOpeningIsReportedRepaired) {
  PDDocDropKept();
  EXPECT_EQ(ErrorNumberOf(OpenCode(f.damaged, false)), pdfl::kErrDamaged);
  const Seen fresh = OpenAndSee(f.damaged, true);
  ASSERT_TRUE(fresh.repaired);
  ASSERT_FALSE(fresh.notes.empty());
  PDDocDropKept();

  const std::size_t before = PDDocParseCount();
  const Seen reader = OpenAndSee(f.damaged, true);
  EXPECT_TRUE(reader == fresh);
  EXPECT_EQ(ErrorNumberOf(OpenCode(f.damaged, false)), pdfl::kErrDamaged);
  EXPECT_EQ(PDDocParseCount() - before, 2u);
  const Seen import = OpenAndSee(f.damaged, true);
  EXPECT_EQ(PDDocParseCount() - before, 2u) << "the repaired parse is taken by the opening with repair";
  EXPECT_TRUE(import == fresh);
}

// A file that needs a password asks every opening's callback (a password is checked by a parse of
// its own, and such a parse is not kept); a file without a user password opens without asking,
// on the reader's parse, with its permissions.
TEST_F(Reopen, AnEncryptedFileAsksForItsPasswordAtEveryOpening) {
  EXPECT_EQ(ErrorNumberOf(OpenCode(f.locked, true)), pdfl::kErrPassword);
  Auth first{"s3cret"}, second{"s3cret"}, wrong{"guess"};
  const Seen a = OpenAndSee(f.locked, false, &first);
  const Seen b = OpenAndSee(f.locked, false, &second);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.pages, 3);
  EXPECT_EQ(ErrorNumberOf(OpenCode(f.locked, false, &wrong)), pdfl::kErrPassword);
  EXPECT_EQ(wrong.calls, 1);

  PDDocDropKept();
  const Seen fresh = OpenAndSee(f.open, false);
  PDDocDropKept();
  const std::size_t before = PDDocParseCount();
  OpenAndSee(f.open, true);
  Auth unused{"s3cret"};
  const Seen import = OpenAndSee(f.open, false, &unused);
  EXPECT_EQ(PDDocParseCount() - before, 1u);
  EXPECT_EQ(unused.calls, 0);
  EXPECT_TRUE(import == fresh);
  EXPECT_EQ(import.extract, -1);
}

}  // namespace
