/*
 * Checks file locks between processes and between objects of one process, then the exceptions that
 * report lock and system errors. LockHolder forks a child that takes a lock and answers through
 * one pipe, so a test goes on only when the outcome is known; a byte on a second pipe, or a kill,
 * ends the child. The tests meanwhile try guards on the same path and look at which of them get
 * the lock.
 */
#include "foundation/GLockFile.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// A child process that takes a lock on path, reports through a pipe and then
// waits for its end (killed, or a byte from the parent).
struct LockHolder {
    // Above 0 while the child has not been waited for; -1 afterwards, which keeps the destructor
    // from killing it again.
    pid_t pid = -1;
    int toChild = -1;
    LockHolder(const std::string& path, int32_t mode)
    {
        // "up" carries the child's answer, "down" the parent's byte; in each, index 0 is the
        // reading end and 1 the writing end.
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0)
            std::abort();
        pid = fork();
        if (pid == 0) {
            close(up[0]);
            // Without this the child would hold a writing end of the pipe it reads, and its read
            // could not end when the parent goes away.
            close(down[1]);
            PWinLockFileImp lock(PathOf(path));
            char ok = lock.Lock(mode) ? 'y' : 'n';
            (void)!write(up[1], &ok, 1);
            char c;
            (void)!read(down[0], &c, 1);
            // _exit runs no destructors and none of the exit handlers inherited from the test
            // program, so the lock goes with the process itself.
            _exit(0);
        }
        // With the parent's copy closed, a child that dies before answering makes the read below
        // return 0 instead of blocking.
        close(up[1]);
        close(down[0]);
        toChild = down[1];
        char ok = 0;
        EXPECT_EQ(read(up[0], &ok, 1), 1);
        EXPECT_EQ(ok, 'y');
        close(up[0]);
    }
    void Release()
    {
        char c = 'x';
        (void)!write(toChild, &c, 1);
        Wait();
    }
    void Kill()
    {
        kill(pid, SIGKILL);
        Wait();
    }
    // Call it only once the child has been told to end: the pipe is closed after waitpid, so a
    // child still reading would keep both waiting. On return the child is gone, and its lock with
    // it.
    void Wait()
    {
        int st;
        waitpid(pid, &st, 0);
        close(toChild);
        pid = -1;
    }
    ~LockHolder()
    {
        if (pid > 0)
            Kill();
    }
};
}  // namespace

TEST(LockFile, ReadersShareWritersExclude)
{
    std::string path = MakeScratchFolder() + "/prefs.lock";
    LockHolder reader(path, kGLockRead);
    {
        // The inner block drops this read lock before the last writer tries; otherwise releasing
        // the child alone would not let that writer in.
        GLockFileGuard second(PathOf(path), kGLockRead, false);
        EXPECT_TRUE(second.IsLocked());
        GLockFileGuard writer(PathOf(path), kGLockWrite, false);
        EXPECT_FALSE(writer.IsLocked());
        GLockFileGuard waiting(PathOf(path), kGLockWrite, true, 300);
        EXPECT_FALSE(waiting.IsLocked());  // gave up after its time-out
    }
    reader.Release();
    GLockFileGuard writer(PathOf(path), kGLockWrite, false);
    EXPECT_TRUE(writer.IsLocked());
}

TEST(LockFile, CrashedWriterLeavesNoLock)
{
    std::string path = MakeScratchFolder() + "/prefs.lock";
    LockHolder writer(path, kGLockWrite);
    GLockFileGuard blocked(PathOf(path), kGLockRead, false);
    EXPECT_FALSE(blocked.IsLocked());
    writer.Kill();
    GLockFileGuard reader(PathOf(path), kGLockRead, true, 10000);
    EXPECT_TRUE(reader.IsLocked());
}

TEST(LockFile, ModesRemoveAndErrors)
{
    std::string dir = MakeScratchFolder();
    GLockFile lock(PathOf(dir + "/x.lock"));
    EXPECT_FALSE(lock.Unlock());
    ASSERT_TRUE(lock.Lock(kGLockWrite));
    // Even the weaker mode is refused on an object that holds a lock, and the write lock stays in
    // place. It answers for reading as well.
    EXPECT_FALSE(lock.Lock(kGLockRead));  // a lock is held already
    EXPECT_TRUE(lock.IsLocked(kGLockRead));
    EXPECT_TRUE(lock.IsLocked(kGLockWrite));
    try {
        lock.Remove();
        // FAIL records the failure and returns from the test, so a missing exception cannot pass
        // unnoticed.
        FAIL();
    } catch (const GSimpleException& e) {
        EXPECT_EQ(e.GetCode(), kGErrLockInUse);
        EXPECT_EQ(e.GetMessageText().ToUTF8(), "Internal error. The lock file is still in use.");
    }
    EXPECT_TRUE(PathOf(dir + "/x.lock").FileExists());
    EXPECT_TRUE(lock.Unlock());
    // An unknown mode gives false, not an exception, and leaves nothing held, since Remove
    // succeeds right after.
    EXPECT_FALSE(lock.Lock(7));
    lock.Remove();
    EXPECT_FALSE(PathOf(dir + "/x.lock").FileExists());

    GLockFile missing(PathOf(dir + "/no/such/folder/x.lock"));
    try {
        missing.Lock(kGLockRead);
        FAIL();
    } catch (const GSimpleException& e) {
        EXPECT_EQ(e.GetCode(), kGErrCouldNotLock);
        EXPECT_EQ(e.GetMessageText().ToUTF8(), "Internal error. Could not lock.");
    }
    EXPECT_FALSE(PathOf(dir + "/no").FolderExists());

    // A copy is a new lock of the same file, holding nothing.
    ASSERT_TRUE(lock.Lock(kGLockRead));
    GLockFile copy(lock);
    EXPECT_FALSE(copy.IsLocked(kGLockRead));
    EXPECT_TRUE(copy.Lock(kGLockRead));
    // Both read locks belong to this process, yet they keep the writer out: locks count per
    // object, not per process.
    EXPECT_FALSE(GLockFileGuard(PathOf(dir + "/x.lock"), kGLockWrite, false).IsLocked());
}

TEST(LockFile, CustomExceptionText)
{
    GCustomException plain(kGErrCouldNotLock);
    EXPECT_EQ(plain.GetMessageText().ToUTF8(), "Internal error. Could not lock.");
    GCustomException own(kGErrCouldNotLock, GString("/some/path.lock"));
    GCustomException copy(own);
    EXPECT_EQ(copy.GetMessageText().ToUTF8(), "/some/path.lock");
    EXPECT_EQ(copy.GetCode(), kGErrCouldNotLock);
}

TEST(SystemException, Checks)
{
    EXPECT_NO_THROW(PWin32SystemException::ThrowIfError(0));
    try {
        PWin32SystemException::ThrowIfError(ENOENT);
        FAIL();
    } catch (const PWin32SystemException& e) {
        EXPECT_EQ(e.GetCode(), kGErrSystem);
        EXPECT_EQ(e.GetSystemError(), ENOENT);
        EXPECT_EQ(e.GetMessageText().ToUTF8(), "No such file or directory");
    }
    // A failed result raises nothing while errno is 0; with EACCES set, the handle -1 does raise.
    errno = 0;
    EXPECT_NO_THROW(PWin32SystemException::CheckResult(false));
    errno = EACCES;
    EXPECT_THROW(PWin32SystemException::CheckHandle(-1), PWin32SystemException);
    EXPECT_NO_THROW(PWin32SystemException::CheckHResult(0));
    try {
        // The upper half, 0x8007, marks a wrapped system error, which gets the system exception
        // with the full value kept. 0x80004005 lacks that mark and gives the general kGErrHResult.
        PWin32SystemException::CheckHResult(int32_t(0x80070005u));
        FAIL();
    } catch (const PWin32SystemException& e) {
        EXPECT_EQ(uint32_t(e.GetSystemError()), 0x80070005u);
    }
    try {
        PWin32SystemException::CheckHResult(int32_t(0x80004005u));
        FAIL();
    } catch (const GSimpleException& e) {
        EXPECT_EQ(e.GetCode(), kGErrHResult);
    }
    // 33 and 32 are the two sides of the limit: results above 32 mean success.
    EXPECT_NO_THROW(GSimpleException::CheckShellResult(33));
    try {
        GSimpleException::CheckShellResult(32);
        FAIL();
    } catch (const GSimpleException& e) {
        EXPECT_EQ(e.GetMessageText().ToUTF8(), "A Win32 Shell Error has occurred");
    }
}
