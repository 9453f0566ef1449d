// Drawing records, the image table and the internal image descriptors: the golden bytes of the
// contour batches and the graphic state, sections and pages, image placements by name and by
// number with their ident checks, image tables written and read back in both layouts, and
// directories and descriptor tables whose fields point outside the file.
#include "libgro/gro_records.h"

#include "libgro/ctlp.h"
#include "libgro/gro_imagetable.h"
#include "libgro/grofio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vuro/control_baseclass.h"
#include "kernel_test_util.h"
#include "libgro/gro_test_util.h"

namespace {

int32_t Long(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

class GroRecordsTest : public KernelTest {
 protected:
  void SetUp() override {
    Silence();
    char name[] = "/tmp/gro_records_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
  }
  void TearDown() override {
    while (gro_open_depth() > 0) gro_discard();
    for (const std::string& f : made) unlink(f.c_str());
    rmdir(folder.c_str());
  }
  std::string Path(const std::string& name) {
    made.push_back(folder + "/" + name);
    return made.back();
  }
  // A new drawing held in memory until it closes.
  void Create(const std::string& name, int pages = 4) {
    ASSERT_EQ(gro_create(Path(name).c_str(), 1, pages, 20000, kGRO_Drawing), -1);
  }
  // The bytes written since the mark.
  static Bytes Since(size_t mark) {
    GRO_FILE* f = gro_current_file();
    return Bytes(f->out + mark, f->out + f->outPosition);
  }
  static size_t Mark() { return gro_current_file()->outPosition; }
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
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string folder;
  std::vector<std::string> made;
};

// A record written in the middle of a batch lands after the counted batch; a contour written
// into an internal image while the parent's batch is open leaves that batch alone, and the
// parent's contour goes on from its last point; closing a file counts its open batch.
TEST_F(GroRecordsTest, OpenBatchesAreCountedBeforeOtherRecordsAndAcrossInternalImages) {
  Create("outer.gro");
  size_t m = Mark();
  gro_cntr_begin(0, 0, 0, 0, 1, 1000);
  gro_cntr_moveto(0, 0);
  gro_cntr_lineto(1, 0);
  gro_color(3);
  gro_cntr_lineto(2, 0);
  ASSERT_EQ(gro_create_file(nullptr, 0, 20000), 1);  // an internal image, current now
  const size_t inner = Mark();
  gro_cntr_begin(0, 0, 0, 0, 1, 1000);
  gro_cntr_moveto(5, 5);
  gro_cntr_lineto(6, 5);
  gro_cntr_end();
  EXPECT_EQ(Since(inner), (Bytes{0x12, 0x37, 5, 5, 0x17, 0x80, 0x02, 0x39, 1, 0}));
  ASSERT_EQ(gro_close(), 0);
  gro_cntr_lineto(3, 0);
  gro_cntr_end();
  EXPECT_EQ(Since(m),
            (Bytes{0x12, 0x37, 0, 0, 0x17, 0x80, 0x02, 0x39, 1, 0, 0x11, 0x05, 3, 0x17, 0x80, 0x04, 0x39, 1, 0, 1, 0}));

  // A batch still open when its internal image closes is counted there.
  ASSERT_EQ(gro_create_file(nullptr, 0, 20000), 2);
  gro_cntr_begin(0, 0, 0, 0, 1, 1000);
  gro_cntr_moveto(0, 0);
  gro_cntr_lineto(0, 4);
  ASSERT_EQ(gro_close(), 0);
  ASSERT_EQ(gro_close(), 0);  // the drawing
  ASSERT_EQ(gro_open_file(made.back().c_str(), 0), 1);
  ASSERT_EQ(gro_open_image(2), 1);
  int32_t count = 0;
  EXPECT_EQ(gro_next_record(&count), 55);
  int32_t v[2] = {};
  gro_read_ints(2, v);
  EXPECT_EQ(gro_next_record(&count), 57);
  EXPECT_EQ(count, 2);
  gro_read_ints(2, v);
  EXPECT_EQ(v[1], 4);
  EXPECT_EQ(gro_close(), 0);
  EXPECT_EQ(gro_close(), 0);
}

TEST_F(GroRecordsTest, ContourBatchesGiveTheGoldenBytes) {
  Create("a.gro");
  size_t m = Mark();
  gro_cntr_begin(0, 0, 0, 0, 1, 1000);
  gro_cntr_moveto(10, 20);
  gro_cntr_lineto(15, 20);
  gro_cntr_lineto(15, 30);
  gro_cntr_closepath();
  gro_cntr_end();
  EXPECT_EQ(Since(m), (Bytes{0x12, 0x37, 0x0A, 0x14, 0x17, 0x80, 0x04, 0x39, 0x05, 0x00, 0x00, 0x0A, 0x10, 0x38}));

  // Close mode 0 closes the open subpath before the next move and at the end; the origin
  // values shift the moves.
  m = Mark();
  gro_cntr_begin(5, 5, 7, 0, 0, 1000);
  gro_cntr_moveto(10, 10);
  gro_cntr_lineto(11, 10);
  gro_cntr_moveto(20, 20);
  gro_cntr_curveto(21, 20, 22, 21, 22, 22);
  gro_cntr_end();
  EXPECT_EQ(Since(m), (Bytes{0x12, 0x37, 12,   5,    0x17, 0x80, 0x02, 0x39, 1, 0, 0x10, 0x38, 0x12, 0x37,
                             22,   15,   0x17, 0x80, 0x06, 0x3D, 1,    0,    1, 1, 0,    1,    0x10, 0x38}));

  // A batch limit of 2: three lines give records of 4 and 2 arguments.
  m = Mark();
  gro_cntr_begin(0, 0, 0, 0, 1, 2);
  gro_cntr_moveto(0, 0);
  gro_cntr_lineto(1, 0);
  gro_cntr_lineto(2, 0);
  gro_cntr_lineto(3, 0);
  gro_cntr_end();
  EXPECT_EQ(Since(m), (Bytes{0x12, 0x37, 0, 0, 0x17, 0x80, 0x04, 0x39, 1, 0, 1, 0, 0x17, 0x80, 0x02, 0x39, 1, 0}));
  gro_discard();
}

TEST_F(GroRecordsTest, GraphicStateRecords) {
  Create("b.gro");
  struct Case {
    void (*write)();
    Bytes bytes;
  };
  const Case cases[] = {
      {[] { gro_inten(100); }, {0x11, 0x06, 0x81, 0x48}},
      {[] { gro_clip(0); }, {0x10, 0x43}},
      {[] { gro_clip(1); }, {0x11, 0x43, 1}},
      {[] { gro_clip2(1); }, {0x11, 0x43, 2}},
      {[] { gro_color(3); }, {0x11, 0x05, 3}},
      {[] { gro_width(0); }, {0x10, 0x44}},
      {[] { gro_join(5, -1, 7); }, {0x13, 0x45, 1, 1, 7}},
      {[] { gro_join(2, 0, 0); }, {0x11, 0x45, 2}},
      {[] { gro_fill(); }, {0x10, 0x41}},
      {[] { gro_fill1(); }, {0x11, 0x41, 1}},
      {[] { gro_stroke(); }, {0x10, 0x42}},
      {[] { gro_pathmode(2); }, {0x11, 0x40, 2}},
      {[] { gro_pmode(1); }, {0x11, 0x0A, 1}},
      {[] { gro_box(1, 2, 0, 0); }, {0x12, 0x31, 1, 2}},
      {[] {
         const int32_t v[] = {4, 0, 0};
         gro_attr(v, 3);
       },
       {0x13, 0x4F, 4, 0, 0}},
      {[] { gro_structure(2, "ab"); }, {0x12, 0x21, 'a', 'b', 0x11, 0x52, 2}},
      {[] { gro_structure(0, nullptr); }, {0x10, 0x21, 0x10, 0x52}},
      {[] { gro_begin_section(1, 0, 1.5); }, {0x13, 0x27, 1, 0, 0x81, 0x40}},
      {[] { gro_begin_section(0, 0, 0.5); }, {0x10, 0x28, 0x13, 0x27, 0, 0, 0x80, 0x40}},
      {[] { gro_end_section(); }, {0x10, 0x28}},
      {[] { gro_end_section(); }, {}},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    const size_t m = Mark();
    cases[i].write();
    EXPECT_EQ(Since(m), cases[i].bytes) << "case " << i;
  }
  gro_discard();

  // Only contours and attributes go into other kinds of files with a buffer.
  ASSERT_EQ(gro_create(Path("c.img").c_str(), 1, 0, 20000, kGRO_IMG), -1);
  const size_t m = Mark();
  gro_color(3);
  gro_fill();
  const int32_t v[] = {1};
  gro_attr(v, 1);
  gro_cntr_begin(0, 0, 0, 0, 1, 1000);
  gro_cntr_moveto(1, 1);
  gro_cntr_end();
  EXPECT_EQ(Since(m), (Bytes{0x11, 0x4F, 1, 0x12, 0x37, 1, 1}));
  gro_discard();
}

TEST_F(GroRecordsTest, PagesAndTheMissingPageIndex) {
  Create("p.gro", 0);
  const int32_t before = Reported();
  const size_t m = Mark();
  gro_begin_section(1, 1, 0);
  gro_begin_page(1, 0, 0);
  EXPECT_EQ(Reported(), before + 1);
  EXPECT_EQ(Since(m), (Bytes{0x12, 0x27, 1, 1, 0x10, 0x28, 0x11, 0x24, 1}));
  EXPECT_EQ(gro_section_open(-1), 0);
  gro_discard();

  Create("q.gro", 2);
  const int32_t quiet = Reported();
  gro_begin_page(1, 0, 0);
  const size_t n = Mark();
  gro_begin_page(2, 0, 0);
  EXPECT_EQ(Reported(), quiet);
  EXPECT_EQ(Since(n), (Bytes{0x10, 0x25, 0x11, 0x24, 2}));
  EXPECT_EQ(gro_close(), 0);
}

TEST_F(GroRecordsTest, PlacementsByNameAndNumberWithIdentChecks) {
  const std::string path = Path("v6.gro");
  ASSERT_EQ(gro_create(path.c_str(), 1, 1, 20000, kGRO_Drawing), -1);
  ASSERT_EQ(gro_set_header_key("VERSION", 6), 1);
  size_t m = Mark();
  EXPECT_EQ(gro_place_img("pict.lp", 0, 100, 200, 1.5f, 0), 1);
  // GUPI 1000 x 1.5 = 1500 = 8B 5C.
  EXPECT_EQ(Since(m), (Bytes{0x14, 0x33, 0x80, 0x64, 0x81, 0x48, 0x8B, 0x5C, 1}));
  EXPECT_EQ(gro_add_image_name("pict.lp"), 1);
  EXPECT_EQ(gro_place_ct("b.ct", 0, 0, 0, 1.0f, 0, 1, 0), 2);
  EXPECT_EQ(gro_image_count(), 2);
  EXPECT_EQ(gro_image_ident(1), kGRO_IdentG1);
  EXPECT_EQ(gro_image_ident(2), kGRO_IdentI1);
  EXPECT_EQ(gro_image_uses(1), 1);
  EXPECT_NE(gro_header_word(kGRO_hFLAGS) & kGRO_FlagExternalImages, 0);
  EXPECT_EQ(gro_image_dir_index(1), 0);
  EXPECT_EQ(gro_image_dir_index(3), -1);

  // A "G1" placement of an image recorded as "K1" is no mismatch; one recorded as "I1" is.
  int32_t before = Reported();
  gro_image_set_ident(1, kGRO_IdentK1);
  EXPECT_EQ(gro_place_img(nullptr, 1, 0, 0, 1.0f, 0), 1);
  EXPECT_EQ(Reported(), before);
  EXPECT_EQ(gro_place_img(nullptr, 2, 0, 0, 1.0f, 0), 2);
  EXPECT_EQ(Reported(), before + 1);
  EXPECT_EQ(gro_image_uses(2), 2);

  // Refusals write nothing.
  m = Mark();
  EXPECT_EQ(gro_place_pix("", 0, 0, 0, 1.0f, 0, 0, 0), -1);
  EXPECT_EQ(gro_place_pix("x", 1, 0, 0, 1.0f, 0, 0, 0), -1);
  EXPECT_EQ(gro_place_gro(nullptr, -1, 0, 0, 1.0f, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(gro_place_ctm(nullptr, 3, 0, 0, 1.0f, 0), -1);
  EXPECT_EQ(Since(m), Bytes{});
  // Named images keep the version: it cannot go below 6 now.
  EXPECT_EQ(gro_set_header_key("VERSION", 3), 0);
  EXPECT_EQ(gro_close(), 0);

  // Read back: the directory and the table of 16 + 2 x 16 + 11 bytes with one of padding.
  const Bytes file = Read(path);
  ASSERT_GE(file.size(), 512u);
  const int32_t dirLength = Long(&file[112]), dirOffset = Long(&file[116]);
  ASSERT_EQ(dirLength, 16 + 8 * 16);
  EXPECT_EQ(dirOffset % 4, 0);
  EXPECT_EQ(Long(&file[dirOffset]), 1);
  EXPECT_EQ(Long(&file[dirOffset + 4]), 16);
  EXPECT_EQ(Long(&file[dirOffset + 16 + 8 * 4]), 60);
  ASSERT_EQ(gro_open(path.c_str(), 1, 0, -1), 1);
  EXPECT_EQ(gro_image_count(), 2);
  char name[64];
  EXPECT_EQ(gro_get_image_name(2, name, sizeof name), 1);
  EXPECT_STREQ(name, "b.ct");
  EXPECT_EQ(gro_image_find(1, "pict.lp"), 1);
  EXPECT_EQ(gro_image_ident(1), kGRO_IdentK1);
  EXPECT_EQ(gro_find_image(-1, kGRO_IdentI1, 1), 2);
  EXPECT_EQ(gro_find_image(-1, kGRO_IdentI1, 2), -1);
  EXPECT_EQ(gro_set_image_type(3, 1), -1);  // input file
  gro_close();

  // Below version 6 the name goes inline as a text in front of the record.
  Create("v3.gro");
  m = Mark();
  EXPECT_EQ(gro_place_ctm("x.ct", 0, 1, 2, 0.0f, 0), 0);
  EXPECT_EQ(Since(m), (Bytes{0x14, 0x21, 'x', '.', 'c', 't', 0x12, 0x4C, 1, 2}));
  EXPECT_EQ(gro_add_image_name("x.ct"), -1);
  gro_discard();

  // Only drawings take placements.
  ASSERT_EQ(gro_create(Path("i.img").c_str(), 1, 0, 20000, kGRO_IMG), -1);
  EXPECT_EQ(gro_place_img("a", 0, 0, 0, 1.0f, 0), -1);
  gro_discard();
}

TEST_F(GroRecordsTest, ImageTableAndDirectoryOperations) {
  GRO_ImageTable t;
  gro_image_table_reset(t);
  EXPECT_EQ(t.dir.size(), 16u);
  // One named entry of four bytes takes 16 + 16 + 4 bytes.
  EXPECT_EQ(gro_image_table_add_name(t, 1, "abcd"), 1);
  EXPECT_EQ(gro_image_table_add_name(t, 1, "abcd"), 1);
  EXPECT_EQ(gro_image_table_add_name(t, 2, "abcd"), 2);
  EXPECT_EQ(gro_image_table_find(t, 2, "abcd"), 2);
  EXPECT_EQ(gro_image_table_find(t, 1, "abc"), 0);
  GRO_ImageTable one;
  gro_image_table_reset(one);
  gro_image_table_add_name(one, 1, "abcd");
  EXPECT_EQ(gro_image_table_bytes(one).size(), 36u);
  // Old tables hold internal images only.
  std::vector<uint8_t> old;
  EXPECT_FALSE(gro_image_table_old_bytes(one, 0, &old));

  GRO_ImageTable in;
  gro_image_table_reset(in);
  in.dir.push_back({100, 600});
  EXPECT_EQ(gro_image_table_add_internal(in, 16), 1);
  in.entries[0].type = 7;
  in.entries[0].ident = kGRO_IdentI1;
  in.dir.push_back({50, 700});
  EXPECT_EQ(gro_image_table_add_internal(in, 17), 2);
  EXPECT_EQ(gro_image_table_find_type(in, 7, -1, 0), 1);
  EXPECT_EQ(gro_image_table_find_type(in, -1, -1, 2), 2);
  EXPECT_EQ(gro_image_table_find_type(in, 7, kGRO_IdentG1, 1), -1);
  ASSERT_TRUE(gro_image_table_old_bytes(in, 800, &old));
  ASSERT_EQ(old.size(), 64u);
  EXPECT_EQ(Long(&old[12]), -200);
  Bytes file(1000, 0);
  std::memcpy(&file[800], old.data(), old.size());
  GRO_ImageTable back;
  ASSERT_TRUE(gro_image_table_read_old(back, file.data(), file.size(), 0, 800, 64, 2));
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(back.entries[0].type, 7);
  EXPECT_EQ(back.entries[1].uses, -1);
  EXPECT_EQ(back.dir[static_cast<size_t>(back.entries[1].ref)].offset, 700);
  // A record pointing past the file stops the read and empties the table.
  EXPECT_FALSE(gro_image_table_read_old(back, file.data(), 850, 0, 800, 64, 2));
  EXPECT_TRUE(back.entries.empty());
}

TEST_F(GroRecordsTest, OldImageTableOfInternalImagesRoundTrips) {
  const std::string path = Path("old.gro");
  ASSERT_EQ(gro_create(path.c_str(), 1, 1, 20000, kGRO_Drawing), -1);
  // The first internal image of a new drawing gets directory entry 16 and number 1.
  const int entry = gro_dir_append(512, 10);
  EXPECT_EQ(entry, 16);
  EXPECT_EQ(gro_image_add_internal(entry), 1);
  EXPECT_EQ(gro_set_image_type(5, -1), 1);
  EXPECT_EQ(gro_image_dir_index(1), 16);
  gro_cntr_begin(0, 0, 0, 0, 1, 1000);
  gro_cntr_moveto(1, 1);
  gro_cntr_end();
  ASSERT_EQ(gro_close(), 0);
  ASSERT_EQ(gro_open(path.c_str(), 1, 0, -1), 1);
  EXPECT_EQ(gro_image_count(), 1);
  EXPECT_EQ(gro_image_dir_index(1), 16);
  int32_t length = 0;
  EXPECT_EQ(gro_dir_get(16, &length), 512);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(gro_dir_get(99, &length), 0);
  EXPECT_EQ(gro_find_image(5, -1, 1), 1);
  gro_close();
}

TEST_F(GroRecordsTest, HostileDirectoriesAndDescriptorTablesFailTheOpen) {
  // A version 6 drawing with one named image, then broken copies of it.
  const std::string good = Path("good.gro");
  ASSERT_EQ(gro_create(good.c_str(), 1, 1, 20000, kGRO_Drawing), -1);
  gro_set_header_key("VERSION", 6);
  gro_place_img("n.lp", 0, 0, 0, 1.0f, 0);
  ASSERT_EQ(gro_close(), 0);
  const Bytes file = Read(good);
  const int32_t dir = Long(&file[116]);
  const int32_t table = Long(&file[dir + 16 + 8 * 4 + 4]);
  struct Case {
    const char* what;
    size_t at;
    int32_t value;
  };
  const Case cases[] = {
      {"directory header", static_cast<size_t>(dir), 2},
      {"directory count", static_cast<size_t>(dir) + 4, 0x7FFFFFFF},
      {"directory count past its length", static_cast<size_t>(dir) + 4, 17},
      {"entry length", static_cast<size_t>(dir) + 16 + 32, 0x10000000},
      {"entry length negative", static_cast<size_t>(dir) + 16 + 32, -5},
      {"table count", static_cast<size_t>(table) + 4, 1000},
      {"table entry size", static_cast<size_t>(table) + 8, 0x40000000},
      {"name position", static_cast<size_t>(table) + 16 + 8, 0x7FFFFFF0},
      {"font table", static_cast<size_t>(dir) + 16 + 56, 4},
  };
  for (const Case& c : cases) {
    Bytes bad = file;
    const auto v = static_cast<uint32_t>(c.value);
    for (int i = 0; i < 4; ++i) bad[c.at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    const std::string path = Path("bad.gro");
    Write(path, bad);
    const int32_t before = Reported();
    EXPECT_EQ(gro_open(path.c_str(), 1, 0, -1), 0) << c.what;
    EXPECT_GT(Reported(), before) << c.what;
    EXPECT_EQ(gro_open_depth(), 0) << c.what;
  }
}

TEST_F(GroRecordsTest, DescriptorTablesOfRasterFiles) {
  // Three descriptors written behind the data: IMAGES 3, a table of 96 bytes whose offsets are
  // negative (the images lie before the table).
  const std::string path = Path("three.ct");
  ASSERT_EQ(gro_create(path.c_str(), 1, 0, 0, kGRO_CT), -1);
  gro_set_header_key("NROWS", 0);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(gro_create(nullptr, 0, 0, 0, kGRO_CT), i);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    gro_write_data(bytes, sizeof bytes);
    ASSERT_EQ(gro_close(), 0);
  }
  EXPECT_EQ(gro_set_image_type(9, 0), 3);
  ASSERT_EQ(gro_close(), 0);
  const Bytes file = Read(path);
  ASSERT_GE(file.size(), 512u + 3 * 520u + 96u);
  EXPECT_EQ(Word(&file[12]), 3);
  EXPECT_EQ(Long(&file[88]), 96);
  const int32_t at = Long(&file[92]);
  EXPECT_LT(Long(&file[at + 12]), 0);
  EXPECT_EQ(at + Long(&file[at + 12]), 512);
  EXPECT_EQ(at + Long(&file[at + 32 + 12]), 1032);
  EXPECT_EQ(Long(&file[at + 32 + 8]), 520);
  EXPECT_EQ(Word(&file[at + 32 + 2]), kGRO_IdentI1);
  EXPECT_EQ(Word(&file[at + 64]), 9);

  ASSERT_EQ(gro_open(path.c_str(), 1, 0, -1), 1);
  EXPECT_EQ(gro_desc_table(), 3);
  EXPECT_EQ(gro_desc_add_or_seek(2), 1032);
  ASSERT_EQ(gro_open_internal(2, 0, -1), 1);
  EXPECT_EQ(gro_file_kind(), kGRO_CT);
  EXPECT_EQ(gro_header_int(kGRO_hDataLength), 8);
  gro_close();
  EXPECT_EQ(gro_desc_add_or_seek(4), -1);
  EXPECT_EQ(gro_find_image(9, -1, 1), 3);
  EXPECT_EQ(gro_find_image(0, kGRO_IdentI1, 2), 2);
  gro_close();

  // A table whose length is not 32 x IMAGES, or none at all.
  for (const int32_t length : {95, 0}) {
    Bytes bad = file;
    for (int i = 0; i < 4; ++i)
      bad[88 + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(length) >> (8 * i));
    const std::string p = Path("bad.ct");
    Write(p, bad);
    ASSERT_EQ(gro_open(p.c_str(), 1, 0, -1), 1);
    const int32_t before = Reported();
    EXPECT_EQ(gro_desc_table(), -1);
    EXPECT_EQ(gro_find_image(-1, -1, 1), -1);
    EXPECT_GT(Reported(), before);
    gro_close();
  }
}

TEST_F(GroRecordsTest, InternalImagesOpenInsideTheirParent) {
  // A CT image written on its own, then carried inside a drawing as internal image 1.
  const std::string ct = Path("child.ct");
  ASSERT_EQ(ct_lp_openw(ct.c_str(), 3, 8, 1, 0), 2);
  gro_set_header_key("NROWS", 2);
  gro_set_header_key("NCOLS", 3);
  gro_set_header_key("LEVEL", 0);
  gro_set_header_key("COLORS", 1);
  const uint8_t rows[2][3] = {{1, 2, 3}, {4, 5, 6}};
  ASSERT_EQ(ct_lp_write_line(rows[0], 3), 0);
  ASSERT_EQ(ct_lp_write_line(rows[1], 3), 0);
  ASSERT_EQ(ct_lp_close(), 0);
  const Bytes child = Read(ct);

  const std::string parent = Path("parent.gro");
  ASSERT_EQ(gro_create(parent.c_str(), 1, 1, 20000, kGRO_Drawing), -1);
  gro_set_header_key("VERSION", 6);
  gro_literal("\x10\x38", 2);
  const size_t at = 512 + gro_current_file()->outPosition;
  ASSERT_EQ(gro_literal(child.data(), static_cast<int32_t>(child.size())), 1);
  const int entry = gro_dir_append(static_cast<int32_t>(at), static_cast<int32_t>(child.size()));
  ASSERT_EQ(gro_image_add_internal(entry), 1);
  gro_image_set_ident(1, kGRO_IdentI1);
  ASSERT_EQ(gro_add_image_name("elsewhere.ct"), 2);
  ASSERT_EQ(gro_close(), 0);

  ASSERT_EQ(gro_open(parent.c_str(), 1, 0, -1), 1);
  ASSERT_EQ(gro_open("1", 0, 0, -1), 1);
  EXPECT_EQ(gro_open_depth(), 2);
  EXPECT_EQ(gro_file_kind(), kGRO_CT);
  EXPECT_EQ(gro_header_int(kGRO_hNROWS), 2);
  EXPECT_EQ(gro_header_int(kGRO_hNCOLS), 3);
  EXPECT_EQ(gro_close(), 0);
  EXPECT_EQ(gro_file_kind(), kGRO_Drawing);
  // A named image, an unknown number and a malformed number do not open.
  int32_t before = Reported();
  EXPECT_EQ(gro_open_internal(2, 0, -1), 0);
  EXPECT_GT(Reported(), before);
  before = Reported();
  EXPECT_EQ(gro_open_internal(3, 0, -1), 0);
  EXPECT_GT(Reported(), before);
  before = Reported();
  EXPECT_EQ(gro_open("1x", 0, 0, -1), 0);
  EXPECT_GT(Reported(), before);
  EXPECT_EQ(gro_open_depth(), 1);
  gro_close();
  // Without a parent there is nothing to open.
  EXPECT_EQ(gro_open_internal(1, 0, -1), 0);
}

TEST_F(GroRecordsTest, InternalImagesWrittenIntoTheirParent) {
  const std::string path = Path("nested.gro");
  ASSERT_EQ(gro_create(path.c_str(), 1, 1, 20000, kGRO_Drawing), -1);
  gro_color(1);
  // An internal drawing: the first internal image gets directory entry 16 and number 1.
  ASSERT_EQ(gro_create(nullptr, 0, 0, 20000, kGRO_Drawing), 1);
  EXPECT_EQ(gro_open_depth(), 2);
  gro_cntr_begin(0, 0, 0, 0, 1, 1000);
  gro_cntr_moveto(3, 4);
  gro_cntr_end();
  ASSERT_EQ(gro_close(), 0);
  EXPECT_EQ(gro_image_dir_index(1), 16);
  EXPECT_EQ(gro_image_ident(1), kGRO_IdentF1);
  int32_t length = 0;
  EXPECT_EQ(gro_dir_get(16, &length), 512);
  EXPECT_GT(length, 512);
  // Refused: a CTD image, and any internal image of a parent that streams.
  const int32_t before = Reported();
  EXPECT_EQ(gro_create(nullptr, 0, 0, 0, kGRO_CTD), 0);
  EXPECT_EQ(Reported(), before + 1);
  gro_color(2);
  ASSERT_EQ(gro_close(), 0);

  ASSERT_EQ(gro_open(path.c_str(), 1, 0, -1), 1);
  ASSERT_EQ(gro_open_internal(1, 0, -1), 1);
  EXPECT_EQ(gro_file_kind(), kGRO_Drawing);
  int32_t count = 0;
  ASSERT_EQ(gro_next_record(&count), 0x37);
  int32_t v[2] = {};
  gro_read_ints(2, v);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 4);
  gro_close();
  // The parent's own records follow the image in the file and read as written.
  ASSERT_EQ(gro_next_record(&count), 5);
  gro_read_ints(1, v);
  EXPECT_EQ(v[0], 1);
  gro_close();

  ASSERT_EQ(gro_create(Path("streamed.gro").c_str(), 1, 1, 0, kGRO_Drawing), -1);
  const int32_t quiet = Reported();
  EXPECT_EQ(gro_create(nullptr, 0, 0, 0, kGRO_CT), 0);
  EXPECT_EQ(Reported(), quiet + 1);
  EXPECT_EQ(gro_open_depth(), 1);
  gro_discard();
  EXPECT_EQ(gro_create(nullptr, 0, 0, 0, kGRO_CT), 0);
}

}  // namespace
