/*
 * Drives the debug log from settings text to the lines it writes. The fixture points the temporary
 * folder at a scratch folder, and each test writes its settings there before it constructs a log.
 * Two tests hold file locks to steer which trace file is chosen; the last one writes to memory
 * through the installed instance.
 */
#include "foundation/GDebugLog.h"
#include "foundation/GException.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
std::string S(const GBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}
// A missing file reads as empty text, the same as an empty one.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}
// The path has Windows separators, yet the expected lines show only "module.cpp", so the folder
// must be cut off at backslashes too.
const GSourceLocation kHere{"C:\\src\\module.cpp", "Run", 42};

// The debug folder inside a scratch folder, with a settings file.
struct DebugFolder : ::testing::Test {
    std::string tmp = MakeScratchFolder();
    std::string folder = tmp + "/LentivaDebug";
    std::string base;
    void SetUp() override
    {
        setenv("TMPDIR", tmp.c_str(), 1);
        // The cache is cleared after TMPDIR is set and before the first look-up; a folder
        // remembered from earlier would otherwise be used.
        GPathName::ClearSpecialFolderCache();
        base = S(GDebugLog::GetBaseName());
        EXPECT_EQ(GDebugLog::GetDebugFolder().GetFileSystemPath(), folder);
        mkdir(folder.c_str(), 0700);
    }
    void TearDown() override
    {
        unsetenv("TMPDIR");
        GPathName::ClearSpecialFolderCache();
    }
    void Settings(const std::string& text) { WriteFile(folder + "/" + base + ".tpr", text); }
};
}  // namespace

TEST_F(DebugFolder, SettingsDecideTopicsAndLinesGoToTheFile)
{
    // "1" and "TRUE" both switch a topic on. The time is off so that the lines can be compared
    // exactly, and "## " takes the place of the " *** " seen in the other tests.
    Settings("#BEGINPREFS\n\"Defaults\"\n#BEGINDICT\n\"LogAssert\" \"true\"\n\"LogTime\" \"0\"\n\"Log\" \"maybe\"\n"
             "\"Indent\" \"\"\n\"Prefix\" \"## \"\n#ENDDICT\n"
             "\"FontDE\"\n#BEGINDICT\n\"Log\" \"1\"\n\"Assert\" \"TRUE\"\n#ENDDICT\n#ENDPREFS\n");
    GDebugLog log;
    EXPECT_TRUE(log.IsLogEnabled(GBuffer("AssertAS")));
    EXPECT_TRUE(log.IsLogEnabled(GBuffer("FontDE")));
    EXPECT_TRUE(log.IsAssertEnabled(GBuffer("FontDE")));
    EXPECT_FALSE(log.IsLogEnabled(GBuffer("OtherDE")));
    EXPECT_FALSE(log.IsLogEnabled(GBuffer("Plain")));  // "maybe" left the default
    EXPECT_FALSE(log.IsLogEnabled(GBuffer("X")));
    log.Log(GBuffer("Plain"), kHere, "not written");
    EXPECT_NE(access((folder + "/" + base + ".tra").c_str(), F_OK), 0);  // no line, no file
    log.Log(GBuffer("AssertAS"), kHere, "first");
    log.Log(GBuffer("FontDE"), kHere, GBuffer("second"));
    // The log is still alive here, so its lines must reach the file without waiting for its
    // destruction. A line starts with its newline, so the file ends without one.
    EXPECT_EQ(ReadFile(folder + "/" + base + ".tra"),
              "\n## AssertAS module.cpp:42@Run first\n## FontDE module.cpp:42@Run second");
}

TEST_F(DebugFolder, FileInUseByAnotherWriterIsLeftAlone)
{
    Settings(
        "#BEGINPREFS\n\"Defaults\"\n#BEGINDICT\n\"Log\" \"TRUE\"\n\"LogTime\" \"false\"\n\"LogLocation\" \"false\"\n"
        "#ENDDICT\n#ENDPREFS\n");
    std::string plain = folder + "/" + base + ".tra";
    WriteFile(plain, "other process");
    int fd = open(plain.c_str(), O_RDONLY);
    // flock belongs to the open file, not the process, so the log's own open meets this lock as if
    // another process held it.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    {
        GDebugLog log;
        log.Log(GBuffer("T"), kHere, "mine");
    }
    close(fd);
    EXPECT_EQ(ReadFile(plain), "other process");
    EXPECT_EQ(ReadFile(folder + "/" + base + " (0).tra"), "\n *** T mine");
}

TEST_F(DebugFolder, TwelveAttemptsReachTheFileNumberedEleven)
{
    Settings(
        "#BEGINPREFS\n\"Defaults\"\n#BEGINDICT\n\"Log\" \"TRUE\"\n\"LogTime\" \"false\"\n\"LogLocation\" \"false\"\n"
        "#ENDDICT\n#ENDPREFS\n");
    // The plain file and those numbered 0 to 10 are held by other writers.
    std::vector<int> held;
    // -1 stands for the file without a number, so twelve files are held and " (11)" is the first
    // free one.
    for (int n = -1; n <= 10; ++n) {
        std::string path = folder + "/" + base + (n < 0 ? "" : " (" + std::to_string(n) + ")") + ".tra";
        WriteFile(path, "busy");
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        // The descriptors stay open because closing one would release its lock.
        held.push_back(fd);
    }
    {
        GDebugLog log;
        log.Log(GBuffer("T"), kHere, "mine");
    }
    EXPECT_EQ(ReadFile(folder + "/" + base + " (11).tra"), "\n *** T mine");
    // With the one numbered 11 taken too, the log cannot be opened.
    std::string last = folder + "/" + base + " (11).tra";
    int fd = open(last.c_str(), O_RDONLY);
    // The first log must be gone by now: this call waits for the lock, and a log still holding it
    // would block the test for good.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    held.push_back(fd);
    {
        GDebugLog log;
        // Only the Log call is expected to throw, since the file is opened for the first line and
        // not by the constructor.
        EXPECT_THROW(log.Log(GBuffer("T"), kHere, "lost"), GException);
    }
    for (int h : held)
        close(h);
}

TEST_F(DebugFolder, TimeAndScopes)
{
    Settings("#BEGINPREFS\n\"Defaults\"\n#BEGINDICT\n\"Log\" \"1\"\n#ENDDICT\n#ENDPREFS\n");
    GBuffer out;
    GDebugLog* log = new GDebugLog(new GMemoryOutStream(out), true);
    GDebugLog::SetInstance(log);
    // No scope was begun, so the level ends at -1 instead of stopping at zero.
    GDebugLog::EndScope(GLogScope{GBuffer("T"), GBuffer("Load"), kHere});
    EXPECT_EQ(log->GetIndentLevel(), -1);
    std::string text = S(out);
    // "\n *** T module.cpp:42@Run HH:MM:SS Ending:Load"
    ASSERT_EQ(text.size(), std::string("\n *** T module.cpp:42@Run 00:00:00 Ending:Load").size()) << text;
    // The clock's value is unknown, so only its shape is checked. The fixed start fills positions
    // 0 to 25, the time 26 to 33 with a colon at 28, and the message begins at 35.
    EXPECT_EQ(text.substr(0, 26), "\n *** T module.cpp:42@Run ");
    EXPECT_EQ(text[28], ':');
    EXPECT_EQ(text.substr(35), "Ending:Load");
    GDebugLog::SetInstance(nullptr);
    GDebugLog::Assert("nothing happens", kHere);
}
