#include "foundation/GException.h"
#include "foundation/GFile.h"
#include "foundation/GFilterStreams.h"
#include "foundation/GInStream.h"
#include "foundation/GLanguage.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <string>

namespace {
std::string S(const GBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}
std::string T(const GString& s) { return s.ToUTF8(); }

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
}  // namespace

TEST(FileStream, SharedReadersAndErrors)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/data.bin", "0123456789");
    GFileInStream a(PathOf(dir + "/data.bin"));
    std::unique_ptr<GInStream> b(a.Clone());
    GBuffer out;
    EXPECT_EQ(a.Read(out, 3), 3);
    EXPECT_EQ(S(out), "012");
    EXPECT_EQ(b->Read(out, 2), 2);
    EXPECT_EQ(S(out), "01");
    EXPECT_EQ(a.Read(out, 3), 3);
    EXPECT_EQ(S(out), "345");
    EXPECT_EQ(b->Read(out, 1), 1);
    EXPECT_EQ(S(out), "2");
    EXPECT_EQ(a.GetSize(), 10);
    EXPECT_EQ(a.Skip(100), 4);
    EXPECT_EQ(a.Read(out, 1), -1);
    a.Reset();
    EXPECT_EQ(a.GetLength(), 10);
    try {
        GFileInStream missing(PathOf(dir + "/missing.bin"));
        FAIL();
    } catch (const PWin32SystemException& e) {
        EXPECT_EQ(e.GetSystemError(), ENOENT);
        std::string full = T(e.GetFullMessageText());
        EXPECT_NE(full.find("missing.bin: "), std::string::npos) << full;
    }
    EXPECT_EQ(GGetExceptionContextDepth(), 0);
}

// The output stream's length: the file's own length at first, grown by the
// writes that end beyond it; a truncating stream starts at 0.
TEST(FileStream, OutputLengthFollowsTheFile)
{
    std::string dir = MakeScratchFolder();
    GPathName p = PathOf(dir + "/len.bin");
    {
        GFileOutStream o(p, 1);
        EXPECT_EQ(o.GetLength(), 0);
        EXPECT_EQ(o.Write(GBuffer("12345")), 5);
        EXPECT_EQ(o.GetLength(), 5);
    }
    GFileOutStream o(p, 0);
    EXPECT_EQ(o.GetLength(), 5);
    EXPECT_EQ(o.Write(GBuffer("ab")), 2);
    EXPECT_EQ(o.GetLength(), 5);  // written inside the file
    o.Skip(6);
    EXPECT_EQ(o.Write(GBuffer("xyz")), 3);
    EXPECT_EQ(o.GetLength(), 11);
    o.Flush();
    EXPECT_EQ(ReadFile(dir + "/len.bin"), std::string("ab345", 5) + std::string(3, '\0') + "xyz");
}

// A stream over a file the caller keeps writes from the file's start and leaves the
// file open; a stream given a holder takes the file over.
TEST(FileStream, OutputOverACallersFileAndOverAHolder)
{
    std::string dir = MakeScratchFolder();
    GPathName p = PathOf(dir + "/kept.txt");
    GFile f(p, false);
    f.Open(kGFileRead | kGFileWrite | kGFileOpenAlways);
    f.Write(GBuffer("0123456789"));
    {
        GFileOutStream o(&f);
        EXPECT_EQ(o.Write(GBuffer("ab")), 2);
        o.Flush();
    }
    EXPECT_TRUE(f.IsOpen());
    f.Write(GBuffer("c"));  // the file still works after the stream has gone
    f.CloseFile();
    EXPECT_EQ(ReadFile(dir + "/kept.txt"), "abc3456789");

    auto* owned = new GFile(p, false);
    owned->Open(kGFileRead | kGFileWrite | kGFileOpenAlways);
    GHolder<GFile> holder(owned);
    {
        GFileOutStream o(holder);
        EXPECT_FALSE(holder.Owns());
        EXPECT_EQ(o.Write(GBuffer("XY")), 2);
    }  // deletes the file object, which closes it
    EXPECT_EQ(ReadFile(dir + "/kept.txt"), "XYc3456789");
    EXPECT_FALSE(p.IsInUse());
}

TEST(FileStream, OutputLazyWriteAndAtomicReplace)
{
    std::string dir = MakeScratchFolder();
    GPathName p = PathOf(dir + "/new/sub/out.txt");
    {
        GFileOutStream o(p, 1);
        EXPECT_EQ(o.Write(GBuffer("hello ")), 6);
        EXPECT_EQ(o.Write(GBuffer("world")), 5);
    }
    EXPECT_EQ(ReadFile(dir + "/new/sub/out.txt"), "hello world");
    // A file opened for writing only starts read-only; the first write reopens it.
    GFile f(p, false);
    f.Open(kGFileWrite);
    EXPECT_TRUE(f.GetLazyWrite());
    GBuffer got;
    EXPECT_EQ(f.Read(got, 5), 5);
    f.SetLazyWrite(false);
    f.Reopen(kGFileRead | kGFileWrite);
    f.SetPositionPending(true);
    f.ApplyPosition();
    f.Write(GBuffer("_"));
    f.CloseFile();
    EXPECT_EQ(ReadFile(dir + "/new/sub/out.txt"), "hello_world");
    // The replacement keeps the mode of the file it replaces (not mkstemp's 0600),
    // and a new file gets the mode of any new file.
    ASSERT_EQ(chmod((dir + "/new/sub/out.txt").c_str(), 0644), 0);
    GWriteFileAtomically(p, GBuffer("replaced"));
    EXPECT_EQ(ReadFile(dir + "/new/sub/out.txt"), "replaced");
    struct stat st;
    ASSERT_EQ(stat((dir + "/new/sub/out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    mode_t mask = umask(022);
    GWriteFileAtomically(PathOf(dir + "/fresh.txt"), GBuffer("x"));
    umask(mask);
    ASSERT_EQ(stat((dir + "/fresh.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    {
        // A file held by a writer of the library is in use; a closed one is not.
        GFileOutStream w(PathOf(dir + "/fresh.txt"), 0);
        w.Write(GBuffer("y"));
        EXPECT_TRUE(PathOf(dir + "/fresh.txt").IsInUse());
    }
    EXPECT_FALSE(PathOf(dir + "/fresh.txt").IsInUse());
    {
        GFile temp(PathOf(dir + "/temp.txt"), true);
        temp.Open(kGFileWrite | kGFileCreateAlways);
        temp.Write(GBuffer("x"));
    }
    EXPECT_FALSE(PathOf(dir + "/temp.txt").FileExists());
    EXPECT_EQ(GFile(PathOf(dir + "/nothing"), false).GetOSSize(), -1);
}

TEST(FileStream, ReadersAndWritersKeepEachOtherOut)
{
    std::string dir = MakeScratchFolder();
    WriteFile(dir + "/shared.bin", "abc");
    const GPathName p = PathOf(dir + "/shared.bin");
    auto opens = [&](int32_t flags) {
        GFile f(p, false);
        try {
            f.Open(flags);
        } catch (const GException&) {
            return false;
        }
        return true;
    };
    {
        // Readers go together; an open reader makes the file in use and keeps a
        // writer that does not share writing out.
        GFileInStream a(p);
        GFileInStream b(p);
        EXPECT_TRUE(p.IsInUse());
        EXPECT_FALSE(opens(kGFileRead | kGFileWrite | kGFileOpenAlways));
        EXPECT_TRUE(opens(kGFileRead));
    }
    EXPECT_FALSE(p.IsInUse());
    {
        // A writer keeps readers and opens that share writing out.
        GFile w(p, false);
        w.Open(kGFileRead | kGFileWrite | kGFileOpenAlways);
        EXPECT_THROW(GFileInStream r(p), GException);
        EXPECT_FALSE(opens(kGFileWrite | kGFileOpenAlways | kGFileShareWrite));
    }
    {
        // Opens that share writing go together, and keep a plain writer out.
        GFile one(p, false), two(p, false);
        one.Open(kGFileWrite | kGFileOpenAlways | kGFileShareWrite);
        two.Open(kGFileWrite | kGFileOpenAlways | kGFileShareWrite | kGFileShareRead);
        EXPECT_FALSE(opens(kGFileWrite | kGFileCreateAlways));
    }
    EXPECT_TRUE(opens(kGFileWrite | kGFileCreateAlways));
}
