#include "foundation/CDLLVersion.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

TEST(DLLVersion, ParsingAndFileNames)
{
    int32_t a = 0, b = 0, c = 0;
    EXPECT_TRUE(CDLLVersion::ParseDottedVersion("5.2.3790.0 (srv03_rtm)", a, b, c));
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3790);
    EXPECT_TRUE(CDLLVersion::ParseCommaVersion("6, 1, 7601, 17514", a, b, c));
    EXPECT_EQ(c, 7601);
    EXPECT_FALSE(CDLLVersion::ParseDottedVersion("7.1", a, b, c));

    std::string dir = MakeScratchFolder();
    std::string real = dir + "/libthing.so.3.4.5";
    close(open(real.c_str(), O_CREAT | O_WRONLY, 0644));
    ASSERT_EQ(symlink("libthing.so.3.4.5", (dir + "/libthing.so").c_str()), 0);
    EXPECT_STREQ(CDLLVersion::GetFileVersionText(dir + "/libthing.so"), "3.4.5");
    ASSERT_TRUE(CDLLVersion::GetFileVersion(dir + "/libthing.so", a, b, c));
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(c, 5);
    close(open((dir + "/plain.bin").c_str(), O_CREAT | O_WRONLY, 0644));
    EXPECT_FALSE(CDLLVersion::GetFileVersion(dir + "/plain.bin", a, b, c));
    EXPECT_FALSE(CDLLVersion::GetFileVersion(dir + "/missing.so", a, b, c));
}
