// Buffered file streams over a file descriptor: whole reads or failure, seeks inside the buffer.
#include "fdstream.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <string>

// Writes a scratch file, appends to it through a second stream, then reads it back with relative
// and absolute seeks. Paths that cannot be opened must leave the stream in the fail state.
TEST(CmsStreams, ReadsWholeRequestsOrFailsAndSeeksInsideTheBuffer)
{
    qxtest::ScratchDir dir;
    const std::string path = dir / "data.bin";
    {
        fdofstream out(path.c_str());
        ASSERT_TRUE(out.good());
        out << "0123456789";
        out.put('A');
    }
    {
        fdofstream app(path.c_str(), streambufExt::Write | streambufExt::Append | streambufExt::Binary);
        app.write("BC", 2);
    }
    fdifstream in(path.c_str());
    ASSERT_TRUE(in.good());
    char buf[16] = {};
    in.read(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(in.peek(), '4');
    in.seekg(-2, std::ios_base::cur); // inside the buffered bytes
    // Four bytes were read and peek consumed none, so the position is 4 - 2 = 2.
    EXPECT_EQ(in.tellg(), 2);
    in.read(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "234");
    in.seekg(0, std::ios_base::beg);
    in.read(buf, 13);
    EXPECT_EQ(std::string(buf, 13), "0123456789ABC");
    // Drops any state left by reading exactly to the end, so the failure below comes from the
    // short read alone.
    in.clear();
    in.seekg(10, std::ios_base::beg);
    in.read(buf, 4); // only 3 remain
    EXPECT_TRUE(in.fail());
    fdifstream missing((dir / "none").c_str());
    EXPECT_TRUE(missing.fail());
    fdofstream bad((dir / "no/such/file").c_str());
    EXPECT_TRUE(bad.fail());
}
