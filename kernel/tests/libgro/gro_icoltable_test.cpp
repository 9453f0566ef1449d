// Indexed colour tables of drawings: block layouts by version, clipping, the checks of a colour
// definition, a drawing written with its tables and read back, and the raster pass-through.
#include "libgro/gro_icoltable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "libgro/ctlp.h"
#include "libgro/gro_spottable.h"
#include "libgro/grofio.h"
#include "vuro/control_baseclass.h"
#include "libgro/gro_test_util.h"

namespace {

TEST(IndexedColourTables, BlocksByVersionClippingAndReadBack) {
  const int32_t one = 1;
  VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
  char folder[] = "/tmp/gro_icol_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/tables.gro";
  ASSERT_EQ(gro_create_file(path.c_str(), 0, 0), -1);
  EXPECT_EQ(gro_max_intensity(), -1);
  ASSERT_EQ(gro_new_colour_table(10000), 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(gro_define_ink(i, 3, 0, "Ink with a long name", 1, 10, 20, 30), 1);
  const GRO_ColourPair half[] = {{0, 5000}};
  ASSERT_EQ(gro_define_colour(0, half, 1), 1);
  std::vector<uint8_t> v5, v6;
  gro_icol_write_blocks(5, v5);
  gro_icol_write_blocks(6, v6);
  ASSERT_EQ(v5.size(), 116u);  // 4 + 3 x 36 + 3, and a pad byte
  EXPECT_EQ(v5[4 + 108], 100);
  ASSERT_EQ(v6.size(), 6u + 108 + 6);
  EXPECT_EQ(v6[6 + 108] | (v6[6 + 109] << 8), 5000);

  const int32_t before = Reported();
  const GRO_ColourPair over[] = {{1, 12000}};
  ASSERT_EQ(gro_define_colour(1, over, 1), 1);
  EXPECT_EQ(Reported(), before + 1);
  GRO_ColourPair got[4] = {};
  ASSERT_EQ(gro_get_colour_def(1, got), 1);
  EXPECT_EQ(got[0].intensity, 10000);
  const GRO_ColourPair badInk[] = {{3, 10}};
  EXPECT_EQ(gro_define_colour(2, badInk, 1), 0);  // ink beyond the table: nothing stored
  EXPECT_EQ(gro_get_colour_def(2, got), -1);
  EXPECT_EQ(gro_set_ink_screen(1, 150, 45, 300), 1);
  ASSERT_EQ(gro_new_colour_table(200), 2);
  ASSERT_EQ(gro_define_ink(0, 2, 4, nullptr, 1, 0, 0, 0), 1);  // an ink count of 0 reads as 16
  EXPECT_EQ(gro_select_colour_table(3), 0);
  EXPECT_EQ(gro_select_colour_table(1), 1);
  ASSERT_EQ(gro_close(), 0);

  // Read back (version 3: byte rows scaled to 200, the maximum is 200).
  ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
  EXPECT_EQ(gro_max_intensity(), 200);
  EXPECT_EQ(gro_inks_used(), 3);
  ASSERT_EQ(gro_get_colour_def(0, got), 1);
  EXPECT_EQ(got[0].ink, 0);
  EXPECT_EQ(got[0].intensity, 100);
  int kind = 0;
  int32_t code = 0, category = 0, d1 = 0, d2 = 0, d3 = 0, value = 0, angle = 0, param = 0;
  char name[16] = {};
  ASSERT_EQ(gro_get_ink_def(2, &kind, &code, name, &category, &d1, &d2, &d3), 1);
  EXPECT_EQ(kind, 3);
  EXPECT_STREQ(name, "Ink with a long");
  EXPECT_EQ(d3, 30);
  ASSERT_EQ(gro_get_ink_screen(1, &value, &angle, &param), 1);
  EXPECT_EQ(value, 150);
  EXPECT_EQ(param, 0);
  EXPECT_EQ(gro_select_colour_table(2), 2);
  ASSERT_EQ(gro_get_ink_def(0, &kind, &code, name, &category, &d1, &d2, &d3), 1);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(gro_get_ink_def(1, &kind, &code, name, &category, &d1, &d2, &d3), 0);
  ASSERT_EQ(gro_close(), 0);

  // A raster passes to its colour and ink tables; its maximum is 200.
  const std::string ct = std::string(folder) + "/grey.ct";
  ASSERT_EQ(ct_lp_openw(ct.c_str(), 1, 8, 1, 0), 2);
  EXPECT_EQ(gro_max_intensity(), 200);
  ASSERT_EQ(ct_lp_close(), 0);
  std::system((std::string("rm -rf ") + folder).c_str());
}

// Read back: a version 6 table without inks stays one; ink names in the ANSI code page come
// back as UTF-8; a spot ink of a colour known only by its name reads as a named ink.
// Blocks before version 6 cannot count 0 inks (0 reads as 16): a table without inks is written
// with 16 blank inks, so it and the tables behind it read back. A long UTF-8 ink name is kept
// to whole characters, so it reads back as it was cut.
TEST(IndexedColourTables, TablesWithoutInksOfOlderVersionsReadBack) {
  const int32_t one = 1;
  VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
  char folder[] = "/tmp/gro_icol_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  for (const int version : {3, 4, 5}) {
    SCOPED_TRACE(version);
    const std::string path = std::string(folder) + "/e" + std::to_string(version) + ".gro";
    ASSERT_EQ(gro_create_file(path.c_str(), 0, 0), -1);
    ASSERT_EQ(gro_set_version(version), 1);
    ASSERT_EQ(gro_new_colour_table(200), 1);  // no inks
    ASSERT_EQ(gro_new_colour_table(200), 2);
    ASSERT_EQ(gro_define_ink(0, 3, 0, "Cyan", 1, 0, 0, 0), 1);
    // Eight two-byte characters: seven fit 15 bytes, and the name stays UTF-8.
    ASSERT_EQ(gro_define_ink(1, 3, 0, "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", 1, 0, 0, 0),
              1);
    const GRO_ColourPair half{0, 100};
    ASSERT_EQ(gro_define_colour(0, &half, 1), 1);
    const int32_t before = Reported();
    ASSERT_EQ(gro_close(), 0);

    ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
    EXPECT_EQ(Reported(), before);  // no "File read error", no "Invalid InkTable"
    ASSERT_EQ(gro_select_colour_table(2), 2);
    EXPECT_EQ(gro_inks_used(), 2);
    int kind = 0;
    int32_t code = 0, category = 0, d1 = 0, d2 = 0, d3 = 0;
    char name[16] = {};
    ASSERT_EQ(gro_get_ink_def(1, &kind, &code, name, &category, &d1, &d2, &d3), 1);
    std::string seven;
    for (int i = 0; i < 7; ++i) seven += "\xC3\xBC";
    EXPECT_EQ(std::string(name), seven);
    GRO_ColourPair pairs[64] = {};
    ASSERT_EQ(gro_get_colour_def(0, pairs), 1);
    EXPECT_EQ(pairs[0].ink, 0);
    EXPECT_EQ(pairs[0].intensity, 100);
    ASSERT_EQ(gro_select_colour_table(1), 1);
    EXPECT_EQ(gro_inks_used(), 16);
    ASSERT_EQ(gro_close(), 0);
  }
  std::system((std::string("rm -rf ") + folder).c_str());
}

TEST(IndexedColourTables, EmptyTablesAnsiNamesAndNameOnlySpots) {
  const int32_t one = 1;
  VURO_CtlOption(gro_controller(), "SILENT", &one, kVURO_Integer);
  char folder[] = "/tmp/gro_icol_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  struct Forget {
    ~Forget() { gro_spot_table_clear(); }
  } forget;
  const std::string rows = std::string(folder) + "/spots.txt";
  {
    FILE* f = std::fopen(rows.c_str(), "w");
    std::fputs("17 185 Test Red\n18 32904 Night Blue\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(gro_spot_table_load(rows.c_str()), 2);
  for (const int version : {5, 6}) {
    SCOPED_TRACE(version);
    const std::string path = std::string(folder) + "/t" + std::to_string(version) + ".gro";
    ASSERT_EQ(gro_create_file(path.c_str(), 0, 0), -1);
    ASSERT_EQ(gro_set_version(version), 1);
    ASSERT_EQ(gro_new_colour_table(200), 1);
    ASSERT_EQ(gro_define_ink(0, 3, 0, "Gr\xFCn", 1, 0, 0, 0), 1);
    ASSERT_EQ(gro_define_ink(1, 1, 17, nullptr, 1, 0, 0, 0), 1);
    ASSERT_EQ(gro_define_ink(2, 1, 18, "Night Blue", 1, 0, 0, 0), 1);
    ASSERT_EQ(gro_define_ink(3, 3, 0, "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4", 1, 0, 0, 0), 1);
    if (version >= 6) {
      ASSERT_EQ(gro_new_colour_table(10000), 2);  // no inks
    }
    const int32_t before = Reported();
    ASSERT_EQ(gro_close(), 0);

    ASSERT_EQ(gro_open_file(path.c_str(), 0), 1);
    EXPECT_EQ(Reported(), before);  // no "Invalid InkTable"
    if (version >= 6) {
      ASSERT_EQ(gro_select_colour_table(2), 2);
      EXPECT_EQ(gro_inks_used(), 0);
      EXPECT_EQ(gro_max_intensity(), 10000);
    }
    ASSERT_EQ(gro_select_colour_table(1), 1);
    EXPECT_EQ(gro_inks_used(), 4);
    int kind = 0;
    int32_t code = 0, category = 0, d1 = 0, d2 = 0, d3 = 0;
    char name[16] = {};
    ASSERT_EQ(gro_get_ink_def(0, &kind, &code, name, &category, &d1, &d2, &d3), 1);
    EXPECT_EQ(kind, 3);
    EXPECT_STREQ(name, "Gr\xC3\xBCn");
    ASSERT_EQ(gro_get_ink_def(1, &kind, &code, name, &category, &d1, &d2, &d3), 1);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(code, 17);
    ASSERT_EQ(gro_get_ink_def(2, &kind, &code, name, &category, &d1, &d2, &d3), 1);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(code, 18);
    EXPECT_STREQ(name, "Night Blue");
    // Ten two-byte characters do not fit 15 bytes: seven whole ones are kept.
    ASSERT_EQ(gro_get_ink_def(3, &kind, &code, name, &category, &d1, &d2, &d3), 1);
    std::string seven;
    for (int i = 0; i < 7; ++i) seven += "\xC3\x84";
    EXPECT_EQ(std::string(name), seven);
    ASSERT_EQ(gro_close(), 0);
  }
  std::system((std::string("rm -rf ") + folder).c_str());
}

}  // namespace
