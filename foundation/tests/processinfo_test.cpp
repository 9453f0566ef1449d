#include "foundation/GProcessInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

TEST(ProcessInfo, ProcessesOfThisUser)
{
    GProcessInfo* info = GProcessInfo::GetInstance();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetCurrentProcessId(), getpid());
    EXPECT_EQ(info->GetProcessId(), getpid());
    EXPECT_TRUE(info->IsProcessRunning(getpid()));
    EXPECT_FALSE(info->IsProcessRunning(0x3FFFFFFF));
    EXPECT_GT(info->GetTotalPhysicalMemory(), 0u);
    EXPECT_LE(info->GetAvailablePhysicalMemory(), info->GetTotalPhysicalMemory());

    GString self = static_cast<PWinProcessInfo*>(info)->GetExecutablePath().GetName();
    std::vector<int32_t> ids;
    info->FindProcesses(self, ids, true);
    EXPECT_NE(std::find(ids.begin(), ids.end(), getpid()), ids.end());
    info->FindProcesses(GString("no-such-program-here"), ids, false);
    EXPECT_TRUE(ids.empty());
    GStringArray names;
    info->ListProcessNames(names, true);
    EXPECT_GT(names.GetCount(), 0);

    std::vector<int32_t> children;
    info->GetChildProcesses(children, getpid());
    EXPECT_TRUE(children.empty());
    pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    info->GetChildProcesses(children, getpid());
    EXPECT_EQ(children, std::vector<int32_t>{child});
    kill(child, SIGKILL);
    for (int i = 0; i < 500 && info->IsProcessRunning(child); ++i)
        usleep(10000);
    EXPECT_FALSE(info->IsProcessRunning(child));  // ended, not yet reaped
    waitpid(child, nullptr, 0);
}

TEST(ProcessInfo, OneMachineWideSession)
{
    GSessionInfo* s = GSessionInfo::GetInstance();
    EXPECT_EQ(s->GetCurrentSessionId(), -1);
    std::vector<int32_t> ids;
    s->GetSessionIds(ids);
    EXPECT_EQ(ids, std::vector<int32_t>{-1});
    GString prefix("x");
    EXPECT_TRUE(s->GetObjectNamePrefix(prefix, 2).IsEmpty());
}
