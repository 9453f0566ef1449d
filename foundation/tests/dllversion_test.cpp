#include "foundation/CDLLVersion.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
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

TEST(DLLVersion, FixedVersionFromTheLibrarysOwnName)
{
    // A real library of this machine, copied under a name without a version: the
    // version comes from its SONAME ("libstdc++.so.6").
    Dl_info info{};
    ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&std::terminate), &info));
    std::ifstream in(info.dli_fname, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 4096u);
    std::string dir = MakeScratchFolder();
    auto write = [&](const std::string& name, const std::string& data) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out << data;
        return dir + "/" + name;
    };
    int32_t a = -1, b = -1, c = -1;
    ASSERT_TRUE(CDLLVersion::GetFixedFileVersion(write("libcopy.so", bytes), a, b, c));
    EXPECT_EQ(a, 6);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
    ASSERT_TRUE(CDLLVersion::GetFileVersion(dir + "/libcopy.so", a, b, c));
    EXPECT_EQ(a, 6);

    // Damaged copies give false and never read past their end.
    EXPECT_FALSE(CDLLVersion::GetFixedFileVersion(write("cut.so", bytes.substr(0, 64)), a, b, c));
    EXPECT_FALSE(CDLLVersion::GetFixedFileVersion(write("tiny.so", "\x7f"
                                                                   "ELF"),
                                                  a, b, c));
    std::string farTable = bytes;
    for (int i = 0; i < 8; ++i)
        farTable[0x28 + i] = char(0xFF);  // section headers past any end
    EXPECT_FALSE(CDLLVersion::GetFixedFileVersion(write("far.so", farTable), a, b, c));
    std::string noSections = bytes;
    noSections[0x3C] = noSections[0x3D] = 0;
    EXPECT_FALSE(CDLLVersion::GetFixedFileVersion(write("none.so", noSections), a, b, c));
    EXPECT_FALSE(CDLLVersion::GetFixedFileVersion(dir + "/missing.so", a, b, c));

    // A bare name finds the system's copy.
    EXPECT_TRUE(CDLLVersion::GetFileVersion("libc.so.6", a, b, c));
    EXPECT_EQ(a, 6);
}

// The search order: the system folders before the current folder, a name kept when
// the joined path would not fit, and a version text of fewer than three numbers on a
// file that is no library gives no version.
TEST(DLLVersion, SearchOrderBoundsAndShortTexts)
{
    std::string dir = MakeScratchFolder();
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    close(open((dir + "/libc.so.6.99.98").c_str(), O_CREAT | O_WRONLY, 0644));
    ASSERT_EQ(symlink("libc.so.6.99.98", (dir + "/libc.so.6").c_str()), 0);
    int32_t a = 0, b = 0, c = 0;
    EXPECT_TRUE(CDLLVersion::GetFileVersion("libc.so.6", a, b, c));
    EXPECT_EQ(a, 6);
    EXPECT_NE(b, 99);  // the system's copy, not the one of the current folder
    EXPECT_TRUE(CDLLVersion::TryFileVersion("libc.so.6", 2, a, b, c));
    EXPECT_EQ(b, 99);

    close(open((dir + "/libshort.so.7").c_str(), O_CREAT | O_WRONLY, 0644));
    EXPECT_FALSE(CDLLVersion::GetFileVersion(dir + "/libshort.so.7", a, b, c));
    ASSERT_EQ(chdir(cwd), 0);

    ASSERT_EQ(chdir(dir.c_str()), 0);
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    std::string fits(32767 - 1 - std::string(here).size(), 'n');
    std::string name = fits;
    EXPECT_TRUE(CDLLVersion::MakeSearchPath(name, 2));
    EXPECT_EQ(name.size(), 32767u);
    name = fits + "n";
    EXPECT_FALSE(CDLLVersion::MakeSearchPath(name, 2));
    EXPECT_EQ(name, fits + "n");
    ASSERT_EQ(chdir(cwd), 0);
    name = "x";
    EXPECT_TRUE(CDLLVersion::MakeSearchPath(name, 3));
    EXPECT_EQ(name, "x");
}
