// The reports of the tag table name a tag by its signature read as a signed 32-bit decimal
// number, as every other report of the profile code does.
#include "ticcprof.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// 132 bytes: an empty version 2 CMYK output profile with a Lab PCS and no tags.
std::vector<uint8_t> empty_header()
{
    std::vector<uint8_t> h(132, 0);
    h[3] = 132;
    h[8] = 2;
    h[9] = 0x20;
    std::memcpy(&h[12], "prtr", 4);
    std::memcpy(&h[16], "CMYK", 4);
    std::memcpy(&h[20], "Lab ", 4);
    std::memcpy(&h[36], "acsp", 4);
    return h;
}

} // namespace

TEST(IccTagTableMessages, SignaturesAreSignedDecimal)
{
    const std::vector<uint8_t> bytes = empty_header();
    TICCHead head(bytes.data());
    ASSERT_EQ(head.GetStatus(), 0u);
    TICCTagTable table(&head);
    ASSERT_EQ(table.Status(), 0u);
    qxtest::ErrorCapture cap;

    // A derived tag whose prerequisite is missing: both lookups are reported, the
    // prerequisite first, and nothing is appended.
    EXPECT_EQ(table.GetTag(0x5f4c5820u /* "_LX " */, 1), nullptr);
    std::vector<std::string> lines = cap.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Cannot Find Entry with signature 2004119668 in Tag Table"), std::string::npos);
    EXPECT_NE(lines[1].find("Cannot Find Entry with signature 1598838816 in Tag Table"), std::string::npos);
    EXPECT_EQ(table.FindEntry(0x5f4c5820u), nullptr);

    // A signature whose first byte is above 127 reads as a negative number.
    const uint32_t high = 0xA0A0A0A0u;
    EXPECT_EQ(table.GetTag(high, 1), nullptr);
    EXPECT_TRUE(cap.saw("Cannot Find Entry with signature -1600085856 in Tag Table"));

    int32_t count = 0;
    EXPECT_EQ(table.GetInputEntryCount(high, &count), 2);
    EXPECT_EQ(count, -1);
    EXPECT_TRUE(cap.saw("Cannot fill in nr of entries, tag \"-1600085856\" is not a luttype"));
    EXPECT_EQ(table.GetGridPointCount(0x70726530u /* "pre0" */, &count), 2);
    EXPECT_TRUE(cap.saw("Cannot fill in nr of gridpoints, tag \"1886545200\" is not a luttype"));

    // A lut signature without a tag.
    EXPECT_EQ(table.GetOutputEntryCount(0x42324130u /* "B2A0" */, &count), 6);
    EXPECT_EQ(count, -1);
    EXPECT_TRUE(cap.saw("Tag \"1110589744\" is not present in this profile"));
}

// New lookup tables are made only for the device-to-connection, connection-to-device and gamut
// signatures, in the lut8 and lut16 layouts; a refusal becomes the table's status, after which
// the table refuses everything.
TEST(IccTagTableMessages, NewLookupTablesOfOtherSignaturesOrLayoutsAreRefused)
{
    const std::vector<uint8_t> bytes = empty_header();
    qxtest::ErrorCapture cap;
    {
        TICCHead head(bytes.data());
        TICCTagTable table(&head);
        EXPECT_EQ(
            table.CreateLutTag(0x70726530u /* "pre0" */, "mft2", 3, 3, 2, 2, 2, nullptr, nullptr, nullptr, nullptr),
            2u);
        EXPECT_TRUE(cap.saw("Tag signature not supported yet in CreateNewTag method fot luttypes"));
        EXPECT_EQ(table.Status(), 2u);
        EXPECT_EQ(table.AddXYZTag(0x77747074u /* "wtpt" */, 0.9642, 1.0, 0.8249), 2u);
        EXPECT_EQ(table.FindEntry(0x77747074u), nullptr);
    }
    {
        TICCHead head(bytes.data());
        TICCTagTable table(&head);
        EXPECT_EQ(
            table.CreateLutTag(0x41324230u /* "A2B0" */, "mAB ", 4, 3, 2, 2, 2, nullptr, nullptr, nullptr, nullptr),
            2u);
        EXPECT_TRUE(cap.saw("Unknown iccTagType for createNewTag method for luttypes."));
        EXPECT_EQ(table.FindEntry(0x41324230u), nullptr);
    }
    {
        TICCHead head(bytes.data());
        TICCTagTable table(&head);
        ASSERT_EQ(
            table.CreateLutTag(0x41324230u /* "A2B0" */, "mft2", 4, 3, 2, 2, 2, nullptr, nullptr, nullptr, nullptr),
            0u);
        int32_t count = 0;
        EXPECT_EQ(table.GetGridPointCount(0x41324230u, &count), 0);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(table.GetInputEntryCount(0x41324230u, &count), 0);
        EXPECT_EQ(count, 2);
    }
}
