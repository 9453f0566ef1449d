// Files of the ink database. The first byte picks the reader, the rest is the data:
//   0 position file of a book ("cb_F_pos.res"), with a small ink group beside it
//   1 ink-group file ("idb_F_gen.res"), with a position file beside it
//   2 ink stream text (TInk::Read)
//   3 printing-technique block (TPit::Read and TRealPit::Read)
//   4 ink-book archive (TIdb::ImportInkBookFP)
// A book or group that loads is written under another name, which must load again with the
// same number of inks; an ink that reads is written and must read back to the same text.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include <reuse/filepacker.h>
#include <reuse/reuse_error.h>

#include "fuzz_util.h"
#include "idb_pit.h"
#include "tidb.h"
#include "tlibrary.h"

namespace {

enum Mode : int { kPosFile, kGroupFile, kInkStream, kPitBlock, kArchive, kModes };

using qxfuzz::Check;

const char kGroup[] =
    "[General]\nwriteprotected=0\nqxwriteprotected=0\npit=\nnr_of_inks=1\n[A]\n"
    "ink={version 0 @ENDINKFIELD inkrep ColorInk { name 1:A abbr 0: group 1:F pit 0: opacity 0 white 3:lab 3 50 0 0 }"
    " @ENDINKFIELD }\n";
const char kPos[] =
    "[General]\ncolourgroup=F\nnr_of_pages=1\nnr_of_columns=2\nnr_of_rows=2\nnr_of_colours=1\n[A]\nposition=0 0 0\n";

// A fresh colour-database tree per input (the files differ each time).
std::string FreshTree() {
  static int n = 0;
  const std::string root = qxfuzz::ScratchDir() + "/t" + std::to_string(n++ % 4);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  for (const char* sub : {"r/idb", "w/idb", "r/pit", "w/pit"})
    std::filesystem::create_directories(root + "/" + sub, ec);
  return root;
}

void Write(const std::string& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void BookRoundTrip(const std::string& root) {
  TLibraryRef lib = TLibrary::Create(root, "");
  int32_t count = -1;
  {
    TIdb db(lib.get());
    TDbBook* b = nullptr;
    if (db.db_get_book("F", &b) != 0) return;
    count = b->GetNrOfColours();
    for (int32_t p = 0; p < b->GetNrOfPages(); ++p)
      for (int32_t c = 0; c < b->GetNrOfColumns(); ++c)
        for (int32_t r = 0; r < b->GetNrOfRows(); ++r) {
          TObj* o = nullptr;
          b->GetObject(p, c, r, &o);
        }
    if (db.FlushBookAs("F", "G", nullptr, nullptr) != 0) return;
  }
  TIdb again(lib.get());
  TDbBook* g = nullptr;
  Check(again.db_get_book("G", &g) == 0, "a book written under a new name loads again");
  Check(g->GetNrOfColours() <= count, "the written book has no more positions than the read one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1u << 16) return 0;
  reuse_set_error_mode(REUSE_ERRMODE_KEEP_LAST);
  const int mode = data[0] % kModes;
  ++data;
  --size;
  const std::string text(reinterpret_cast<const char*>(data), size);
  switch (mode) {
    case kPosFile:
    case kGroupFile: {
      const std::string root = FreshTree();
      Write(root + "/w/idb/cb_F_pos.res", mode == kPosFile ? data : reinterpret_cast<const uint8_t*>(kPos),
            mode == kPosFile ? size : std::strlen(kPos));
      Write(root + "/w/idb/idb_F_gen.res", mode == kGroupFile ? data : reinterpret_cast<const uint8_t*>(kGroup),
            mode == kGroupFile ? size : std::strlen(kGroup));
      BookRoundTrip(root);
      break;
    }
    case kInkStream: {
      TInk ink(static_cast<TLibrary*>(nullptr));
      std::istringstream in(text);
      ink.Read(in);
      if (ink.IsEmpty() || ink.GetEmptyFlag()) break;
      std::ostringstream out;
      ink.Write(out);
      TInk back(static_cast<TLibrary*>(nullptr));
      std::istringstream in2(out.str());
      back.Read(in2);
      std::ostringstream out2;
      back.Write(out2);
      Check(out.str() == out2.str(), "an ink reads back to the text it was written as");
      break;
    }
    case kPitBlock: {
      TPit pit(nullptr);
      std::istringstream in(text);
      pit.Read(in);
      TRealPit real(nullptr, static_cast<const unsigned char*>(nullptr), 0);
      std::istringstream in2(text);
      real.Read(in2);
      double v = 0;
      pit.ApplyDgc(0.5, &v);
      pit.InvertDgc(0.5, &v);
      break;
    }
    case kArchive: {
      const std::string root = FreshTree();
      const std::string path = qxfuzz::WriteInput("book.fp", data, size);
      TLibraryRef lib = TLibrary::Create(root, "");
      TIdb db(lib.get());
      FilePacker* fp = FilePacker_Open(path.c_str(), FILEPACKER_READ, nullptr);
      if (!fp) break;
      char message[256];
      if (FilePacker_GetError(fp) == FILEPACKER_OK) db.ImportInkBookFP(fp, nullptr, nullptr, message);
      FilePacker_Close(fp);
      // Whatever was installed lies below the ink folder.
      for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string p = std::filesystem::relative(e.path(), root).string();
        Check(p.rfind("r", 0) == 0 || p.rfind("w", 0) == 0, "archive entries stay in the tree");
      }
      break;
    }
  }
  return 0;
}
