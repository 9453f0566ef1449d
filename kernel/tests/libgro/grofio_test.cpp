// Contexts, open files and the native header: nesting limits, default headers, header keys,
// a streamed drawing written and read back, and headers whose fields point outside the file.
#include "libgro/grofio.h"
#include "fontdb/fontdb_internal.h"

#include "libgro/ctlp.h"
#include "libgro/gro_icoltable.h"
#include "libgro/gro_records.h"
#include "libgro/grodispatch.h"
#include "libgro/gro_tagtable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vuro/control_baseclass.h"
#include "kernel_test_util.h"
#include "libgro/gro_test_util.h"

namespace {

// Runs body with the controller printing and the given trace level; what it printed.
template <typename Body>
std::string Printed(int traceLevel, Body body) {
  const int32_t zero = 0, one = 1;
  VURO_CtlOption(gro_controller(), "SILENT", &zero, kVURO_Integer);
  const int saved = gro_set_trace_level(traceLevel);
  testing::internal::CaptureStdout();
  body();
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  gro_set_trace_level(saved);
  VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
  return out;
}

class GroFiles : public KernelTest {
 protected:
  void SetUp() override {
    Silence();
    char name[] = "/tmp/gro_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
  }
  void TearDown() override {
    for (const std::string& f : made) unlink(f.c_str());
    rmdir(folder.c_str());
  }
  std::string Path(const std::string& name) {
    made.push_back(folder + "/" + name);
    return made.back();
  }
  static Bytes Read(const std::string& path) {
    Bytes out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
    }
    return out;
  }
  static void Write(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string folder;
  std::vector<std::string> made;
};

std::string gHeard;
void OnFill(int, int32_t count) {
  int32_t v[2];
  gro_read_ints(2, v);
  gHeard += "fill " + std::to_string(count) + " " + std::to_string(v[0]) + ";";
}

TEST_F(GroFiles, StreamedDrawingHasItsLayoutAndReadsBack) {
  const std::string path = Path("drawing.gro");
  ASSERT_EQ(gro_create_file(path.c_str(), 0, 0), -1);
  const int32_t values[] = {7, 0};
  for (int i = 0; i < 3000; ++i) gro_put_trimmed(2, 65, values);  // more than one buffer
  EXPECT_EQ(gro_set_header_key("vref", 2540), 1);
  EXPECT_EQ(gro_header_word(kGRO_hFLAGS), 64 | 0x8000 | 0x20);
  gro_set_header_key("VR", 1000);
  EXPECT_EQ(gro_header_word(kGRO_hFLAGS), 64 | 0x8000);
  gro_set_header_key("vsh", 3);
  gro_set_header_key("vs", 5000);
  EXPECT_EQ(gro_header_word(60), 3);
  EXPECT_EQ(gro_header_int(kGRO_hVSIZE), 5000);
  gro_set_header_key("IMAGES", 5);
  EXPECT_EQ(gro_header_word(kGRO_hIMAGES), 0);
  gro_set_header_text("DESCR", std::string(80, 'd').c_str());
  ASSERT_EQ(gro_close(), 0);

  // A new file takes the mode of a new file under the umask, not the temporary's 0600.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  const Bytes file = Read(path);
  ASSERT_GE(file.size(), 512u);
  EXPECT_EQ(file[0], 'F');
  EXPECT_EQ(file[1], '1');
  auto word = [&](size_t at) { return file[at] | (file[at + 1] << 8); };
  auto lng = [&](size_t at) { return word(at) | (word(at + 2) << 16); };
  EXPECT_EQ(word(2), 3);
  EXPECT_EQ(lng(16), 1000);
  EXPECT_EQ(lng(28), 8267);
  EXPECT_EQ(lng(68), 512);
  EXPECT_EQ(lng(64), 3000 * 3 + 1);
  EXPECT_EQ(file[512 + 3000 * 3], 0);  // the stream's end byte
  EXPECT_EQ(file.size() % 2, 0u);
  EXPECT_EQ(file[192 + 62], 'd');
  EXPECT_EQ(file[192 + 63], 0);

  ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
  EXPECT_EQ(gro_file_kind(), kGRO_Drawing);
  GRO_Handler* table = gro_new_dispatch(gro_default_handler);
  gro_set_handler(table, 65, OnFill);
  gHeard.clear();
  gro_run_dispatch(table);
  EXPECT_EQ(gHeard.size(), std::string("fill 1 7;").size() * 3000);
  EXPECT_EQ(gro_seek_data(-1), 3000 * 3 + 1);
  EXPECT_EQ(gro_seek_data(3), 3);
  EXPECT_EQ(gro_seek_data(100000), -1);
  gro_free_dispatch(table);
  EXPECT_EQ(gro_close(), 0);
}

TEST_F(GroFiles, DefaultHeadersOfRastersAndNestingLimit) {
  const std::string lp = Path("raster.lp");
  ASSERT_EQ(gro_create(lp.c_str(), 1, 0, 0, kGRO_LP), -1);
  EXPECT_EQ(gro_header_word(0), kGRO_IdentH1);
  EXPECT_EQ(gro_header_int(kGRO_hGUPI), 16000);
  EXPECT_EQ(gro_set_header_key("NROWS", 10), 1);
  EXPECT_EQ(gro_set_header_key("MTOP", 10), 0);  // not a raster key
  ASSERT_EQ(gro_close(), 0);

  // Ten input files nest; the eleventh open fails.
  const int32_t before = Reported();
  for (int i = 0; i < kGRO_Depth; ++i) ASSERT_EQ(gro_open_file(lp.c_str(), 0), 1) << i;
  EXPECT_EQ(gro_open_file(lp.c_str(), 0), 0);
  EXPECT_EQ(Reported(), before + 1);
  EXPECT_EQ(gro_open_depth(), kGRO_Depth);
  // An output file cannot be opened on input files.
  for (int i = 0; i < kGRO_Depth; ++i) gro_close();
  EXPECT_EQ(gro_close(), 0);  // nothing open: refused
  EXPECT_EQ(Reported(), before + 2);
}

TEST_F(GroFiles, ContextsAreTakenAndFreedInOrder) {
  const int first = gro_set_context(0) ? gro_set_context(0) : gro_new_context();
  ASSERT_GE(first, 1);
  const int second = gro_new_context();
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(gro_set_context(second + 1), 0);  // free
  EXPECT_EQ(gro_set_context(11), 0);
  EXPECT_EQ(gro_free_context(second), first);
  EXPECT_EQ(gro_set_context(0), first);
}

// A valid LP header with a data block of n bytes, then the bytes.
Bytes Raster(size_t n) {
  Bytes b(512 + n, 0);
  b[0] = 'H';
  b[1] = '1';
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(68, 512);
  put(64, static_cast<uint32_t>(n));
  return b;
}

TEST_F(GroFiles, HeaderFieldsOutsideTheFileFailTheOpen) {
  const std::string path = Path("broken.lp");
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  };
  const std::vector<Case> cases = {
      {"data length beyond the file", 64, 101},
      {"data length negative", 64, 0x80000000u},
      {"data offset inside the header", 68, 100},
      {"data offset huge", 68, 0x7FFFFFFF},
      {"page index beyond", 80, 4000},
      {"row table offset beyond", 116, 700},
      {"tag table huge", 120, 0x7FFFFFF0},
      {"admin data beyond", 104, 1000},
      {"colour tables negative offset", 76, 0xFFFFFFF0u},
  };
  for (const Case& c : cases) {
    Bytes b = Raster(100);
    for (int i = 0; i < 4; ++i) b[c.offset + static_cast<size_t>(i)] = static_cast<uint8_t>(c.value >> (8 * i));
    if (c.offset == 116) b[112] = 8;  // a row table of 8 bytes at 700
    if (c.offset == 76) b[72] = 4;
    Write(path, b);
    const int32_t before = Reported();
    EXPECT_EQ(gro_open(path.c_str(), 1, 0, -1), 0) << c.what;
    EXPECT_EQ(Reported(), before + 1) << c.what;
    EXPECT_EQ(gro_open_depth(), 0) << c.what;
  }
  // Every truncation of a valid file fails cleanly.
  const Bytes good = Raster(100);
  for (size_t n : {size_t{0}, size_t{1}, size_t{39}, size_t{40}, size_t{511}, size_t{512}, size_t{611}}) {
    Write(path, Bytes(good.begin(), good.begin() + static_cast<long>(n)));
    EXPECT_EQ(gro_open(path.c_str(), 1, 0, -1), 0) << n;
  }
  Write(path, good);
  EXPECT_EQ(gro_open(path.c_str(), 1, 0, -1), 1);
  gro_close();
  // A drawing in the directory layout: without a directory it opens; a directory outside the
  // file, one too short for its own header, or one whose header is not the directory's, fails
  // the open.
  Bytes v6 = good;
  v6[0] = 'F';
  v6[2] = 6;
  for (int i = 112; i < 120; ++i) v6[static_cast<size_t>(i)] = 0;
  const std::string drawing = Path("v6.gro");
  Write(drawing, v6);
  EXPECT_EQ(gro_open(drawing.c_str(), 1, 0, -1), 1);
  gro_close();
  struct DirCase {
    const char* what;
    uint8_t length, offsetLow, offsetHigh;
  };
  const std::vector<DirCase> dirCases = {
      {"144 bytes at 2000, beyond the file", 144, 0xD0, 0x07},
      {"8 bytes at 700, beyond the file", 8, 0xBC, 0x02},
      {"8 bytes at 512, shorter than the directory's header", 8, 0x00, 0x02},
      {"16 bytes at 0: the header itself, whose first value is not 1", 16, 0x00, 0x00},
  };
  for (const DirCase& c : dirCases) {
    v6[112] = c.length;
    v6[116] = c.offsetLow;
    v6[117] = c.offsetHigh;
    Write(drawing, v6);
    const int32_t before = Reported();
    EXPECT_EQ(gro_open(drawing.c_str(), 1, 0, -1), 0) << c.what;
    EXPECT_EQ(Reported(), before + 1) << c.what;
    EXPECT_EQ(gro_open_depth(), 0) << c.what;
  }
}

TEST_F(GroFiles, AdministrativeDataTravelsWithTheFile) {
  const std::string path = Path("admin.ct");
  ASSERT_EQ(gro_create(path.c_str(), 1, 0, 0, kGRO_CT), -1);
  const char data[] = "job 42";
  gro_set_admin(sizeof(data), data, 1);
  ASSERT_EQ(gro_close(), 0);
  ASSERT_EQ(gro_open(path.c_str(), 1, 0, -1), 1);
  EXPECT_EQ(gro_get_admin(nullptr, -1, nullptr), static_cast<int32_t>(sizeof(data)));
  char back[16] = {};
  EXPECT_EQ(gro_get_admin(back, sizeof(back), nullptr), static_cast<int32_t>(sizeof(data)));
  EXPECT_STREQ(back, data);
  void* handed = nullptr;
  gro_get_admin(back, 2, &handed);
  ASSERT_NE(handed, nullptr);
  EXPECT_STREQ(static_cast<char*>(handed), data);
  gro_close();
}

// The block's position in the header counts from the start of the whole file, also in an image
// stored inside a drawing (whose other tables count from its own header).
TEST_F(GroFiles, AnInternalImageNamesItsAdministrativeDataByItsPlaceInTheFile) {
  const std::string path = Path("outer.gro");
  ASSERT_EQ(gro_create_file(path.c_str(), 0, 100000), -1);
  ASSERT_EQ(gro_create_file(nullptr, 0, 20000), 1);
  gro_set_header_key("IDENT", kGRO_IdentG1);
  const char data[] = "inner job";
  ASSERT_EQ(gro_set_admin(sizeof data, data, 1), 1);
  ASSERT_EQ(gro_close(), 0);
  const char outer[] = "outer";
  ASSERT_EQ(gro_set_admin(sizeof outer, outer, 1), 1);
  ASSERT_EQ(gro_close(), 0);

  const Bytes file = Read(path);
  ASSERT_GE(file.size(), 1024u);
  // The image's header follows the drawing's header and its one closing byte, at an even place.
  size_t image = 512;
  while (image + 2 <= file.size() && !(file[image] == 0x47 && file[image + 1] == 0x31)) ++image;
  ASSERT_LT(image + 512, file.size());
  const auto position = static_cast<size_t>(GRO_header_long(&file[image + 108]));
  ASSERT_EQ(GRO_header_long(&file[image + 104]), static_cast<int32_t>(sizeof data));
  ASSERT_LE(position + sizeof data, file.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[position])), data);
  const auto outerAt = static_cast<size_t>(GRO_header_long(&file[108]));
  ASSERT_LE(outerAt + sizeof outer, file.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[outerAt])), outer);

  ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
  ASSERT_EQ(gro_open_image(1), 1);
  char back[32] = {};
  EXPECT_EQ(gro_get_admin(back, sizeof back, nullptr), static_cast<int32_t>(sizeof data));
  EXPECT_STREQ(back, data);
  void* handed = nullptr;
  EXPECT_EQ(gro_get_admin(back, 1, &handed), static_cast<int32_t>(sizeof data));
  ASSERT_NE(handed, nullptr);
  EXPECT_STREQ(static_cast<const char*>(handed), data);
  EXPECT_EQ(gro_close(), 0);
  std::memset(back, 0, sizeof back);
  EXPECT_EQ(gro_get_admin(back, sizeof back, nullptr), static_cast<int32_t>(sizeof outer));
  EXPECT_STREQ(back, outer);
  EXPECT_EQ(gro_close(), 0);
}

// Texts take up to 63 characters and their closing 0, also the description of the old image
// header, whose key names 63 bytes.
TEST_F(GroFiles, HeaderTextsKeepSixtyThreeCharacters) {
  struct Case {
    const char* name;
    int kind;
    size_t at;
  };
  for (const Case c : {Case{"t.img", kGRO_IMG, 384}, Case{"t.gro", kGRO_Drawing, 192}, Case{"t.ct", kGRO_CT, 192}}) {
    SCOPED_TRACE(c.name);
    for (const size_t length : {size_t{62}, size_t{63}, size_t{80}}) {
      const std::string path = Path(std::to_string(length) + c.name);
      ASSERT_EQ(gro_create(path.c_str(), 1, 0, 20000, c.kind), -1);
      ASSERT_EQ(gro_set_header_text("DESCR", std::string(length, 'd').c_str()), 1);
      ASSERT_EQ(gro_close(), 0);
      const Bytes file = Read(path);
      ASSERT_GE(file.size(), 512u);
      const size_t kept = length < 64 ? length : 63;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[c.at])), std::string(kept, 'd')) << length;
    }
  }
}

TEST_F(GroFiles, TagTablesAreWrittenAfterTheDataAndReadBack) {
  const std::string path = Path("tags.lp");
  ASSERT_EQ(gro_create(path.c_str(), 1, 0, 0, kGRO_LP), -1);
  static const char kKept[] = "kept";
  EXPECT_EQ(gro_add_tag(1, 2, 5, "hello", 1), 1);
  EXPECT_EQ(gro_add_tag(127, 0, 0, nullptr, 1), 2);
  EXPECT_EQ(gro_add_tag(9, 0, 4, kKept, 0), 3);  // referred to, not copied
  ASSERT_EQ(gro_close(), 0);

  const Bytes file = Read(path);
  auto lng = [&](size_t at) {
    return static_cast<int32_t>(file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) | (file[at + 3] << 24));
  };
  const size_t table = static_cast<size_t>(lng(124));
  EXPECT_EQ(lng(120), 48);
  EXPECT_EQ(lng(table + 8), 5);
  EXPECT_EQ(lng(table + 12), 48);
  EXPECT_EQ(lng(table + 16 + 8), 0);
  EXPECT_EQ(lng(table + 16 + 12), 0);
  EXPECT_EQ(lng(table + 32 + 12), 53);
  EXPECT_EQ(std::string(file.begin() + static_cast<long>(table) + 48, file.begin() + static_cast<long>(table) + 53),
            "hello");

  ASSERT_EQ(gro_open(path.c_str(), 1, 0, -1), 1);
  uint16_t tag = 0, sub = 0;
  EXPECT_EQ(gro_get_tag(1, &tag, &sub, nullptr, -1, nullptr), 5);
  EXPECT_EQ(tag, 1);
  EXPECT_EQ(sub, 2);
  char buffer[8] = {};
  EXPECT_EQ(gro_get_tag(1, nullptr, nullptr, buffer, sizeof(buffer), nullptr), 5);
  EXPECT_STREQ(buffer, "hello");
  void* handed = nullptr;
  EXPECT_EQ(gro_get_tag(3, nullptr, nullptr, buffer, 2, &handed), 4);
  ASSERT_NE(handed, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(handed), 4), "kept");
  EXPECT_EQ(gro_find_tag(127), 2);
  EXPECT_EQ(gro_find_tag(55), 0);
  EXPECT_EQ(gro_get_tag(4, nullptr, nullptr, nullptr, -1, nullptr), -1);
  gro_close();

  // A descriptor whose data lies beyond the file fails the open.
  Bytes broken = file;
  broken[table + 8] = 0xF0;
  Write(path, broken);
  EXPECT_EQ(gro_open(path.c_str(), 1, 0, -1), 0);
}

// The version of a drawing being written, the size of a CT file's row-offset table, and page
// and section marks that are still open when a drawing closes.
TEST_F(GroFiles, VersionRowTableAndOpenMarksAtClose) {
  const std::string drawing = Path("marks.gro");
  ASSERT_EQ(gro_create_file(drawing.c_str(), 2, 20000), -1);
  EXPECT_EQ(gro_set_version(2), 0);
  EXPECT_EQ(gro_set_version(7), 0);
  EXPECT_EQ(gro_set_version(5), 1);
  EXPECT_EQ(gro_header_word(kGRO_hVERSION), 5);
  gro_begin_page(1, 0, 0);
  gro_begin_section(0, 0, 0);
  gro_inten(100);
  EXPECT_EQ(gro_close(), 0);
  const Bytes file = Read(drawing);
  ASSERT_GE(file.size(), 512u);
  const uint32_t start = file[68] | (file[69] << 8), length = file[64] | (file[65] << 8);
  ASSERT_LE(start + length, file.size());
  // ... c_inten, then c_esect and c_epage with no arguments, then the closing 0 byte.
  EXPECT_EQ(Bytes(file.begin() + start + length - 9, file.begin() + start + length),
            (Bytes{0x11, 0x06, 0x81, 0x48, 0x10, 0x28, 0x10, 0x25, 0x00}));
  // The page index holds the one page, closing marks included.
  const uint32_t pagesAt = file[84] | (file[85] << 8);
  EXPECT_EQ(file[80], 8);
  EXPECT_EQ(static_cast<uint32_t>(file[pagesAt] | (file[pagesAt + 1] << 8)), length - 1);
  EXPECT_EQ(gro_set_version(6), 0);  // no file open

  // A writer that ends its pages with its own records gets no second page end.
  const std::string own = Path("own.gro");
  ASSERT_EQ(gro_create_file(own.c_str(), 1, 20000), -1);
  gro_begin_page();
  gro_put_header(0, 36);
  gro_put_header(0, 37);
  EXPECT_EQ(gro_close(), 0);
  const Bytes ownFile = Read(own);
  ASSERT_GE(ownFile.size(), 512u);
  const uint32_t ownStart = ownFile[68] | (ownFile[69] << 8), ownLength = ownFile[64] | (ownFile[65] << 8);
  EXPECT_EQ(Bytes(ownFile.begin() + ownStart, ownFile.begin() + ownStart + ownLength),
            (Bytes{0x10, 0x24, 0x10, 0x25, 0x00}));

  // A page whoever began it and whose end is missing gets its c_epage at close; a page ended
  // through the universal record is not ended twice by the next page either.
  const std::string missing = Path("missing.gro");
  ASSERT_EQ(gro_create_file(missing.c_str(), 3, 20000), -1);
  gro_begin_page();
  gro_univ(36, nullptr, 0);
  gro_univ(37, nullptr, 0);
  gro_begin_page(2, 0, 0);
  gro_inten(1);
  gro_univ(37, nullptr, 0);
  gro_begin_page();
  gro_univ(36, nullptr, 0);
  EXPECT_EQ(gro_close(), 0);
  const Bytes missingFile = Read(missing);
  ASSERT_GE(missingFile.size(), 512u);
  const uint32_t missingStart = missingFile[68] | (missingFile[69] << 8);
  const uint32_t missingLength = missingFile[64] | (missingFile[65] << 8);
  EXPECT_EQ(
      Bytes(missingFile.begin() + missingStart, missingFile.begin() + missingStart + missingLength),
      (Bytes{0x10, 0x24, 0x10, 0x25, 0x11, 0x24, 0x02, 0x11, 0x06, 0x02, 0x10, 0x25, 0x10, 0x24, 0x10, 0x25, 0x00}));
  EXPECT_EQ(missingFile[80], 24);  // three page entries

  const std::string ct = Path("rows.ct");
  ASSERT_EQ(ct_lp_openw(ct.c_str(), 10, 8, 3, 1), 2);
  gro_set_header_key("NROWS", 2);
  gro_set_header_key("NCOLS", 10);
  gro_set_header_key("LEVEL", 3);
  const Bytes row(30, 7);
  ASSERT_EQ(ct_lp_write_line(row.data(), 30), 0);
  ASSERT_EQ(ct_lp_write_line(row.data(), 30), 0);
  const std::string traced = Printed(4, [] { ASSERT_EQ(ct_lp_close(), 0); });
  EXPECT_NE(traced.find("Writing table of row offsets table."), std::string::npos) << traced;
  EXPECT_NE(traced.find("  length : 24"), std::string::npos) << traced;
  EXPECT_NE(traced.find("  at     : "), std::string::npos) << traced;
  ASSERT_EQ(gro_open(ct.c_str(), 1, 0, -1), 1);
  EXPECT_EQ(gro_read_row_offsets(), 256);  // 6 records of 4 bytes
  EXPECT_EQ(gro_close(), 0);
  ASSERT_EQ(gro_open(drawing.c_str(), 1, 0, -1), 1);
  EXPECT_EQ(gro_read_row_offsets(), -1);
  EXPECT_EQ(gro_open_image(1), 0);  // the drawing has no images
  EXPECT_EQ(gro_close(), 0);
}

}  // namespace

TEST_F(GroFiles, AdministrativeDataIsCopiedOrReferredToAndRefusedInShortHeaders) {
  // Not copied: the caller's block is what goes into the file at close.
  const std::string referred = Path("referred.lp");
  ASSERT_EQ(gro_create(referred.c_str(), 1, 0, 0, kGRO_LP), -1);
  char kept[] = "first";
  EXPECT_EQ(gro_set_admin(sizeof kept, kept, 0), 1);
  kept[0] = 'F';
  void* handed = nullptr;
  EXPECT_EQ(gro_get_admin(nullptr, 0, &handed), static_cast<int32_t>(sizeof kept));
  EXPECT_EQ(handed, static_cast<void*>(kept));
  ASSERT_EQ(gro_close(), 0);
  // Copied: later changes of the caller's block do not reach the file; a second block replaces it.
  const std::string copied = Path("copied.lp");
  ASSERT_EQ(gro_create(copied.c_str(), 1, 0, 0, kGRO_LP), -1);
  char data[] = "one";
  EXPECT_EQ(gro_set_admin(sizeof data, data, 1), 1);
  char second[] = "two";
  EXPECT_EQ(gro_set_admin(sizeof second, second, 1), 1);
  second[0] = 'T';
  ASSERT_EQ(gro_close(), 0);
  struct Case {
    const std::string* path;
    const char* text;
  };
  for (const Case& c : {Case{&referred, "First"}, Case{&copied, "two"}}) {
    ASSERT_EQ(gro_open(c.path->c_str(), 1, 0, -1), 1) << *c.path;
    char back[16] = {};
    EXPECT_EQ(gro_get_admin(back, sizeof back, nullptr), static_cast<int32_t>(std::strlen(c.text) + 1));
    EXPECT_STREQ(back, c.text);
    gro_close();
  }

  // Short headers carry no administrative data.
  const std::string drawing = Path("short.gro");
  ASSERT_EQ(gro_create_file(drawing.c_str(), 1, 20000), -1);
  ASSERT_GT(gro_create_short_image(), 0);
  const int32_t before = VURO_CtlGetCount(gro_controller(), 3);
  std::string out = Printed(1, [&] { EXPECT_EQ(gro_set_admin(sizeof data, data, 1), 0); });
  EXPECT_EQ(VURO_CtlGetCount(gro_controller(), 3), before + 1);
  EXPECT_NE(out.find("admin data not supported in short headers"), std::string::npos) << out;
  EXPECT_EQ(gro_get_admin(nullptr, -1, nullptr), 0);
  EXPECT_EQ(gro_close(), 0);
  EXPECT_EQ(gro_close(), 0);
}

TEST_F(GroFiles, RowOffsetsLoadAsFilePositionsOnlyBeforeTheFirstRow) {
  const std::string ct = Path("offsets.ct");
  ASSERT_EQ(ct_lp_openw(ct.c_str(), 10, 8, 3, 1), 2);
  gro_set_header_key("NROWS", 2);
  gro_set_header_key("NCOLS", 10);
  gro_set_header_key("LEVEL", 3);
  const Bytes row(30, 7);
  ASSERT_EQ(ct_lp_write_line(row.data(), 30), 0);
  ASSERT_EQ(ct_lp_write_line(row.data(), 30), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  const Bytes file = Read(ct);
  auto lng = [&](size_t at) {
    return static_cast<int64_t>(file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) | (file[at + 3] << 24));
  };
  const int64_t dataOffset = lng(68), tableAt = lng(116), tableLength = lng(112);
  ASSERT_EQ(tableLength, 24);

  ASSERT_EQ(gro_open(ct.c_str(), 1, 0, -1), 1);
  size_t count = 0;
  EXPECT_EQ(gro_row_offsets(&count), nullptr);
  EXPECT_EQ(gro_read_row_offsets(), 256);
  const int64_t* offsets = gro_row_offsets(&count);
  ASSERT_EQ(count, 6u);
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(offsets[i], dataOffset + lng(static_cast<size_t>(tableAt) + 4 * i)) << i;
  EXPECT_EQ(offsets[0], dataOffset);  // the first record starts the data
  EXPECT_EQ(gro_close(), 0);

  // Once a row is read the table is not loaded again.
  int32_t length = 0, colours = 0;
  ASSERT_EQ(ct_lp_open(ct.c_str(), &length, &colours, 1), 2);
  Bytes line(30);
  ASSERT_EQ(ct_lp_read_line(line.data(), 30), 0);
  std::string out = Printed(3, [] { EXPECT_EQ(gro_read_row_offsets(), -1); });
  EXPECT_NE(out.find("Cannot Read table of rowoffsets: row number is not zero"), std::string::npos) << out;
  EXPECT_EQ(ct_lp_close(), 0);
}

TEST_F(GroFiles, ABrokenColourTableIsReportedAndTheDrawingStillOpens) {
  const std::string path = Path("inks.gro");
  ASSERT_EQ(gro_create_file(path.c_str(), 1, 20000), -1);
  ASSERT_EQ(gro_new_colour_table(10000), 1);
  ASSERT_EQ(gro_define_ink(0, 3, 0, "Red", 1, 10, 20, 30), 1);
  const GRO_ColourPair half[] = {{0, 5000}};
  ASSERT_EQ(gro_define_colour(0, half, 1), 1);
  ASSERT_EQ(gro_close(), 0);
  Bytes file = Read(path);
  ASSERT_EQ(file[10] | (file[11] << 8), 1);

  // Intact: no report at open.
  int32_t before = VURO_CtlGetCount(gro_controller(), 2);
  ASSERT_EQ(gro_open(path.c_str(), 1, 0, -1), 1);
  EXPECT_EQ(VURO_CtlGetCount(gro_controller(), 2), before);
  EXPECT_EQ(gro_close(), 0);

  // The header counts a second block the area does not hold: a warning, and the first table stays.
  file[10] = 2;
  Write(path, file);
  before = VURO_CtlGetCount(gro_controller(), 2);
  std::string out = Printed(1, [&] { ASSERT_EQ(gro_open(path.c_str(), 1, 0, -1), 1); });
  EXPECT_EQ(VURO_CtlGetCount(gro_controller(), 2), before + 1);
  EXPECT_NE(out.find("Invalid InkTable"), std::string::npos) << out;
  EXPECT_EQ(gro_select_colour_table(1), 1);
  GRO_ColourPair back[64] = {};
  EXPECT_EQ(gro_get_colour_def(0, back), 1);
  EXPECT_EQ(back[0].intensity, 100);  // half of 200, the scale of a version-3 block
  EXPECT_EQ(gro_close(), 0);
}

TEST_F(GroFiles, TracesAndFailuresNameTheFileAndItsKind) {
  const std::string path = Path("traced.gro");
  std::string out = Printed(4, [&] {
    const int context = gro_new_context();
    ASSERT_GT(context, 0);
    EXPECT_EQ(gro_set_context(context), context);
    ASSERT_EQ(gro_create_file(path.c_str(), 1, 0), -1);
    gro_begin_page();
    EXPECT_EQ(gro_close(), 0);
    ASSERT_EQ(gro_open(path.c_str(), 1, 0, -1), 1);
    EXPECT_EQ(gro_close(), 0);
    EXPECT_GE(gro_free_context(context), 0);
  });
  for (const char* text :
       {"Getting new context ", "setting context ", "freeing context ", "Opening external image '", "' of type 0",
        "Filling header with default GRO header values.", "Flushing enabled.", "flushing enabled.",
        "Closing Output GRO file.", "  Position after flush buffer : ", "writing 1 pages, length 8",
        "File pointer info:", "  Header starts at : 0", "  Data Ptr : ", "Gro version 3", "Closing Input GRO file."})
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;

  // A buffered drawing grows its buffer.
  const std::string grown = Path("grown.gro");
  out = Printed(2, [&] {
    ASSERT_EQ(gro_create_file(grown.c_str(), 0, 10000), -1);
    const int32_t values[] = {7, 0};
    for (int i = 0; i < 20000; ++i) gro_put_trimmed(2, 65, values);
    EXPECT_EQ(gro_close(), 0);
  });
  EXPECT_NE(out.find("Extending GRO buffer to size "), std::string::npos) << out;

  // A file that cannot be made names itself and its kind.
  const std::string nowhere = folder + "/no/such/folder/x";
  out = Printed(1, [&] { EXPECT_EQ(gro_create(nowhere.c_str(), 1, 0, 0, kGRO_CT), 0); });
  EXPECT_NE(out.find("Opening external image '" + nowhere + "' of type 2"), std::string::npos) << out;
}

// Internal images read through a second stream on their parent's file: opened by the first
// image at a depth, kept for the next one there, closed when an external file takes that depth
// or when the parent closes. An external file opens through the path layer: a logical folder
// and the kind's default extension are resolved.
TEST_F(GroFiles, InternalImagesKeepTheirStreamUntilTheParentCloses) {
  const std::string path = Path("inner.gro");
  const std::string other = Path("other.gro");
  ASSERT_EQ(gro_create_file(path.c_str(), 0, 100000), -1);  // buffered: it can take images
  ASSERT_EQ(gro_create_file(nullptr, 0, 20000), 1);
  gro_set_header_key("IDENT", kGRO_IdentG1);
  EXPECT_EQ(gro_close(), 0);
  EXPECT_EQ(gro_close(), 0);
  ASSERT_EQ(gro_create_file(other.c_str(), 0, 0), -1);
  EXPECT_EQ(gro_close(), 0);
  auto count = [](const std::string& out, const std::string& text) {
    size_t n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size())) ++n;
    return n;
  };
  std::string out = Printed(3, [&] {
    ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
    ASSERT_EQ(gro_open_image(1), 1);
    EXPECT_EQ(gro_header_word(kGRO_hIDENT), kGRO_IdentG1);
    EXPECT_EQ(gro_close(), 0);
    ASSERT_EQ(gro_open_image(1), 1);  // the stream kept
    EXPECT_EQ(gro_close(), 0);
    ASSERT_EQ(gro_open_file(other.c_str(), 0), 1);  // takes the depth: the stream goes
    EXPECT_EQ(gro_close(), 0);
    ASSERT_EQ(gro_open_image(1), 1);
    EXPECT_EQ(gro_close(), 0);
    EXPECT_EQ(gro_close(), 0);  // the parent: its images' stream goes with it
  });
  EXPECT_EQ(count(out, "Opening internal image stream"), 2u) << out;
  EXPECT_EQ(count(out, "Closing internal image stream"), 1u) << out;
  EXPECT_EQ(count(out, "Closing additional internal image stream"), 1u) << out;
  EXPECT_LT(out.find("Closing internal image stream"), out.find("Opening external image '" + other)) << out;
  EXPECT_GE(count(out, "flushing enabled."), 2u) << out;  // each drawing opened without a buffer

  // Opening an external drawing refreshes the font lists of its folder; its internal images do not.
  fontdb_setTraceLevel(1);
  out = Printed(1, [&] {
    ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
    ASSERT_EQ(gro_open_image(1), 1);
    EXPECT_EQ(gro_close(), 0);
    EXPECT_EQ(gro_close(), 0);
  });
  fontdb_setTraceLevel(0);
  EXPECT_EQ(count(out, "fontdb_updateFontLists(" + folder + ")"), 1u) << out;

  setenv("QXT_GROFOLDER", (folder + "/").c_str(), 1);
  ASSERT_EQ(gro_open("QXT_GROFOLDER:inner", 1, 0, kGRO_Drawing), 1);
  ASSERT_EQ(gro_open_image(1), 1);
  EXPECT_EQ(gro_close(), 0);
  EXPECT_EQ(gro_close(), 0);
  unsetenv("QXT_GROFOLDER");
  EXPECT_EQ(gro_open("QXT_GROFOLDER:inner", 1, 0, kGRO_Drawing), 0);
}

TEST(GroTagTables, AreReadOnlyIntoAnEmptyTable) {
  const int32_t one = 1;
  VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
  // One descriptor: tag 5, sub 6, 2 bytes of data 16 bytes after the table's start.
  const std::vector<uint8_t> file = {5, 0, 6, 0, 0, 0, 0, 0, 2, 0, 0, 0, 16, 0, 0, 0, 'o', 'k'};
  GRO_TagTable table;
  ASSERT_TRUE(gro_tag_table_read(table, file.data(), file.size(), 0, 16));
  ASSERT_EQ(table.tags.size(), 1u);
  EXPECT_EQ(table.tags[0].position, 16);
  const int32_t before = VURO_CtlGetCount(gro_controller(), 3);
  EXPECT_FALSE(gro_tag_table_read(table, file.data(), file.size(), 0, 16));
  EXPECT_EQ(VURO_CtlGetCount(gro_controller(), 3), before + 1);
  EXPECT_EQ(table.tags.size(), 1u);  // what it held stays
  gro_tag_table_clear(table);
  EXPECT_TRUE(gro_tag_table_read(table, file.data(), file.size(), 0, 0));
  EXPECT_TRUE(table.tags.empty());
}
