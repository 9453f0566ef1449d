// The walk over image resources: a block without the signature ends the count, a zero length
// byte among the counted alpha names names no channel, and the duotone records wait for the
// duotone data to be located.
#include "psd/psd_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../tests/photoshop_resource_writer.h"

namespace {

TEST(PsdResourceWalk, ABadSignatureEndsTheCountButKeepsThePathsBeforeIt) {
  std::vector<std::uint8_t> block;
  psdtest::Resource(block, 2000, "Path 1", std::vector<std::uint8_t>(26, 0));
  psdtest::Resource(block, 1005, "", std::vector<std::uint8_t>(16, 0));
  const std::size_t third = block.size();
  psdtest::Resource(block, 2001, "Path 2", std::vector<std::uint8_t>(26, 0));
  psdtest::Resource(block, 2998, "", std::vector<std::uint8_t>(26, 0));
  {
    PSD_TResource whole(block.data(), static_cast<std::uint32_t>(block.size()));
    EXPECT_EQ(whole.Count(), 4);
    EXPECT_EQ(whole.PathCount(), 3);
  }
  block[third] = 'X';  // "XBIM"
  PSD_TResource r(block.data(), static_cast<std::uint32_t>(block.size()));
  EXPECT_EQ(r.Count(), 0);
  EXPECT_EQ(r.PathCount(), 1);
  EXPECT_EQ(r.PathID(0), 2000);
  EXPECT_EQ(r.PathID(1), -1);
  // The resources before the damage are still found.
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::string name;
  EXPECT_TRUE(r.Find(1005, data, size, name));
  EXPECT_FALSE(r.Find(2001, data, size, name));
}

TEST(PsdResourceWalk, ZeroLengthAlphaNamesArePassedOver) {
  std::vector<std::uint8_t> names = {5, 'A', 'l', 'p', 'h', 'a', 0, 4, 'S', 'p', 'o', 't', 0};
  std::vector<std::uint8_t> block;
  psdtest::Resource(block, 1006, "", names);
  PSD_TResource r(block.data(), static_cast<std::uint32_t>(block.size()));
  ASSERT_TRUE(r.AlphaPlaneInfo());
  ASSERT_EQ(r.NrAlphaPlanes(), 2u);
  EXPECT_EQ(r.AlphaPlane(0), "Alpha");
  EXPECT_EQ(r.AlphaPlane(1), "Spot");
}

TEST(PsdResourceWalk, DuotoneRecordsWaitForTheInkCount) {
  // Two inks: the count, then 10 bytes of colour per ink (RGB red, CMYK), names and curves.
  std::vector<std::uint8_t> duotone(298 + 28 * 4, 0);
  duotone[1] = 2;
  duotone[3] = 0;                        // ink 0: RGB
  duotone[4] = 0xFF, duotone[5] = 0xFF;  // red 65535
  duotone[13] = 2;                       // ink 1: CMYK
  std::vector<std::uint8_t> block;
  psdtest::Resource(block, 1018, "", duotone);
  PSD_TResource r(block.data(), static_cast<std::uint32_t>(block.size()));
  PSD_DuotoneInfoRecord record;
  EXPECT_FALSE(r.DuotoneInfo(0, record));  // not located yet
  ASSERT_EQ(r.DuoInkCount(), 2);
  ASSERT_TRUE(r.DuotoneInfo(0, record));
  EXPECT_EQ(record.ColorSpace, 0);
  EXPECT_EQ(record.Components[0], 65535);
  ASSERT_TRUE(r.DuotoneInfo(1, record));
  EXPECT_EQ(record.ColorSpace, 2);
  EXPECT_FALSE(r.DuotoneInfo(2, record));
}

}  // namespace
