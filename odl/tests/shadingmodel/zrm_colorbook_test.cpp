// The colour book look-ups over a spot colour table file of a few rows written here.
#include "odl/zrm_colorbook.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "libgro/gro_spottable.h"

namespace {

class ZRMColorBook : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path dir = std::filesystem::path(QX_TEST_TMP_DIR) / "colorbook";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "spots.txt").string();
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Named colours carry bit 15 in the table file's number column.
    std::fputs(
        "# code number name\n99 32768 Yellow\n7 185 185\n12 32769 Warm Red\n300 2995 2995\n"
        "65535 7 7\n40 185 185 2X\n1903 32770 Cool Gray 11\n=WRM Warm Red\n=CG Cool Gray\n",
        f);
    std::fclose(f);
    ASSERT_EQ(gro_spot_table_load(path.c_str()), 7);
  }
  void TearDown() override { gro_spot_table_clear(); }
};

TEST_F(ZRMColorBook, LookUps) {
  char name[24];
  struct ById {
    int32_t id, number;
    const char* name;
  };
  const ById byId[] = {{99, 0, "Yellow"},         {7, 185, "185"}, {12, 0, "Warm Red"}, {300, 2995, "2995"},
                       {0x10000 + 7, 185, "185"}, {-1, 7, "7"},    {40, 185, "185 2X"}, {1903, 0, "Cool Gray 11"}};
  for (const ById& c : byId) {
    SCOPED_TRACE(c.id);
    std::strcpy(name, "untouched");
    EXPECT_EQ(ZRM_ColorBookNameOfId(c.id, name), c.number);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(NumberedColorName(c.id, name), c.number);
    EXPECT_EQ(ZRM_ColorBookNumberOfId(c.id), c.number);
  }
  std::strcpy(name, "untouched");
  EXPECT_EQ(ZRM_ColorBookNameOfId(5, name), -1);
  EXPECT_STREQ(name, "untouched");
  EXPECT_EQ(ZRM_ColorBookNumberOfId(5), -1);

  EXPECT_EQ(ZRM_ColorBookIdOfNumber(0), 99);   // the first named colour
  EXPECT_EQ(ZRM_ColorBookIdOfNumber(185), 7);  // the first row with the number
  EXPECT_EQ(ZRM_ColorBookIdOfNumber(0x10000 + 2995), 300);
  EXPECT_EQ(ZRM_ColorBookIdOfNumber(186), -1);
  EXPECT_EQ(ZRM_ColorBookNameOfNumber(2995, name), 2995);
  EXPECT_STREQ(name, "2995");
  EXPECT_EQ(ZRM_ColorBookNameOfNumber(0, name), 0);
  EXPECT_STREQ(name, "Yellow");
  EXPECT_EQ(ZRM_ColorBookNameOfNumber(4, name), -1);
  EXPECT_STREQ(name, "???");

  EXPECT_EQ(ZRM_ColorBookIdOfName("warm RED"), 12);
  EXPECT_EQ(ZRM_ColorBookIdOfName("185 2x"), 40);
  EXPECT_EQ(ZRM_ColorBookIdOfName("WRM"), 12);
  EXPECT_EQ(ZRM_ColorBookIdOfName("cg"), -1);  // the abbreviation's full name is no row
  // Whole names only: an abbreviation with a suffix, or a name with spaces around it, is no name.
  EXPECT_EQ(ZRM_ColorBookIdOfName("cg 11"), -1);
  EXPECT_EQ(ZRM_ColorBookIdOfName(" Warm Red"), -1);
  EXPECT_EQ(ZRM_ColorBookIdOfName("wrm "), -1);
  EXPECT_EQ(ZRM_ColorBookIdOfName("Cool Gray 11"), 1903);
  EXPECT_EQ(ZRM_ColorBookIdOfName("Cool Gray 12"), -1);
  EXPECT_EQ(ZRM_ColorBookIdOfName(nullptr), -1);
  EXPECT_EQ(ZRM_ColorBookLower('Q'), 'q');
  EXPECT_EQ(ZRM_ColorBookLower('['), '[');
  EXPECT_EQ(ZRM_ColorBookLower('\xC4'), '\xC4');
}

TEST_F(ZRMColorBook, WithoutATableNothingIsFound) {
  gro_spot_table_clear();
  ::unsetenv("QX_SPOT_TABLE");
  char name[24] = "kept";
  EXPECT_EQ(ZRM_ColorBookNameOfId(99, name), -1);
  EXPECT_STREQ(name, "kept");
  EXPECT_EQ(ZRM_ColorBookIdOfNumber(0), -1);
}

}  // namespace
