#include "foundation/GIPC.h"
#include "foundation/GSignal.h"
#include "foundation/GPreferences.h"
#include "test_support.h"

#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {
std::string S(const GBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}

// Every test gets its own IPC folder, so tests may run side by side.
struct Ipc : ::testing::Test {
    std::string folder;
    void SetUp() override
    {
        folder = MakeScratchFolder() + "/ipc";
        setenv("QX_IPC_FOLDER", folder.c_str(), 1);
    }
    void TearDown() override { unsetenv("QX_IPC_FOLDER"); }
};

template <class F>
int32_t CodeOf(F&& f)
{
    try {
        f();
    } catch (const GException& e) {
        return e.GetCode();
    }
    return 0;
}

// A point in time the given number of seconds from now.
std::chrono::steady_clock::time_point Deadline(int seconds)
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

struct Collector : GIPCHandler {
    std::vector<GIPCMessage> got;
    void HandleMessage(const GIPCMessage& m) override { got.push_back(m); }
};

// Waits for a byte on a pipe, at most a few seconds.
bool WaitByte(int fd, char& c)
{
    for (int i = 0; i < 500; ++i) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval tv{0, 20000};
        if (select(fd + 1, &set, nullptr, nullptr, &tv) > 0)
            return read(fd, &c, 1) == 1;
    }
    return false;
}
}  // namespace

TEST_F(Ipc, NamesAndBuiltIns)
{
    EXPECT_EQ(S(GIPCName("P1234MQ17").GetText()), "P1234MQ17");
    for (const char* bad : {"a-b", "a.b", "a b", "x/y"})
        EXPECT_EQ(CodeOf([&] { GIPCName n(bad); }), kGErrShmBadName) << bad;
    EXPECT_TRUE(GIPCName("").IsEmpty());
    EXPECT_EQ(CodeOf([] { GIPCName n(GString::FromUTF8("caf\xC3\xA9")); }), kGErrShmBadName);
    EXPECT_EQ(S(GIPCName::Lookup(201).GetText()), "GIPC");
    EXPECT_EQ(S(GIPCName::Lookup(202).GetText()), "GIPCTest");
    EXPECT_TRUE(GIPCName::Lookup(5).IsEmpty());
    EXPECT_EQ(S(GIPCName::MakeQueueName(12, 7).GetText()), "P12MQ7");
    EXPECT_EQ(CodeOf([] { GIPCName::MakeQueueName(-1, 7); }), kGErrShmBadName);
}

TEST_F(Ipc, SharedBufferBoundsAndPrivacy)
{
    bool created = false;
    GSharedBuffer b(GBuffer(), GBuffer("Buf"), 11, created);
    EXPECT_TRUE(created);
    EXPECT_EQ(b.GetSize(), 11);
    b.SetPosition(0);
    b.WriteInt(42);
    b.WriteString(GBuffer("abc"));  // 4 + 3 bytes: position 11
    b.SetPosition(11);
    char c;
    EXPECT_EQ(b.Read(&c, 1), 0);
    b.SetPosition(8);
    int32_t v = 0;
    EXPECT_EQ(CodeOf([&] { b.ReadInt(v); }), kGErrShmNoData);
    EXPECT_EQ(b.GetPosition(), 8);
    EXPECT_EQ(CodeOf([&] { b.WriteString(GBuffer("four")); }), kGErrShmNoSpace);
    EXPECT_EQ(b.GetPosition(), 8);
    b.SetPosition(0);
    b.ReadInt(v);
    GBuffer s;
    b.ReadString(s);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(S(s), "abc");
    // A damaged length never reads past the area.
    b.SetPosition(4);
    b.WriteInt(1000);
    b.SetPosition(4);
    EXPECT_EQ(CodeOf([&] { b.ReadString(s); }), kGErrShmNoData);

    bool again = true;
    GSharedBuffer same(GBuffer(), GBuffer("Buf"), 11, again);
    EXPECT_FALSE(again);
    EXPECT_EQ(CodeOf([&] { GSharedBuffer other(GBuffer(), GBuffer("Buf"), 12, again); }), kGErrShmSize);
    EXPECT_EQ(CodeOf([&] { GSharedBuffer missing(GBuffer(), GBuffer("Nothing")); }), kGErrGeneral);

    b.Lock();
    b.Lock();
    EXPECT_EQ(b.GetLockDepth(), 2);
    b.Unlock();
    b.Unlock();
    EXPECT_EQ(b.GetLockDepth(), 0);

    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((folder + "/LtvShDBuf.shm").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((folder + "/LtvShLBuf.mtx").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Ipc, ForeignFolderIsRefused)
{
    // A folder open to other users is closed before use; a link in its place is refused.
    mkdir(folder.c_str(), 0777);
    chmod(folder.c_str(), 0777);
    bool created;
    GSharedBuffer b(GBuffer(), GBuffer("X"), 4, created);
    struct stat st;
    stat(folder.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string link = folder + "-link";
    ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);
    setenv("QX_IPC_FOLDER", link.c_str(), 1);
    EXPECT_EQ(CodeOf([&] { GSharedBuffer c(GBuffer(), GBuffer("Y"), 4, created); }), kGErrGeneral);
}

TEST_F(Ipc, DirectoryEntries)
{
    GIPCDirectory d(true);
    ASSERT_TRUE(d.WasCreated());
    GSharedBuffer& b = d.GetBuffer();
    int32_t marker = 0, end = 0;
    b.SetPosition(0);
    b.ReadInt(marker);
    b.SetPosition(8);
    b.ReadInt(end);
    EXPECT_EQ(marker, 1);
    EXPECT_EQ(end, 12);
    int32_t q1 = d.Register(100), q2 = d.Register(100), q3 = d.Register(200);
    EXPECT_GT(q1, 0);
    EXPECT_LE(q1, 32767);
    EXPECT_NE(q1, q2);
    d.Unregister(100, q1);
    b.SetPosition(8);
    b.ReadInt(end);
    EXPECT_EQ(end, 28);
    int32_t pid = 0, q = 0;
    b.SetPosition(12);
    b.ReadInt(pid);
    b.ReadInt(q);
    EXPECT_EQ(pid, 200);  // the last entry moved into the freed slot
    EXPECT_EQ(q, q3);
    d.Register(100);
    d.RemoveProcess(100);
    std::vector<GIPCEntry> all;
    d.ListAll(all);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].process, 200);
    EXPECT_TRUE(d.ContainsProcess(200));
    EXPECT_FALSE(d.ContainsProcess(100));
}

// The session directories: the current session's is the object's own buffer;
// another session's is a new buffer opened on its segment (here every session
// id names the objects with the same empty prefix, so it is the same segment),
// and none when the segment does not exist.
TEST_F(Ipc, SessionDirectoriesAndPrefix)
{
    GIPCDirectory d(true);
    const int32_t current = GSessionInfo::GetInstance()->GetCurrentSessionId();
    GHolder<GSharedBuffer> own;
    ASSERT_TRUE(d.OpenSessionDirectory(current, own));
    EXPECT_EQ(own.Get(), &d.GetBuffer());
    GHolder<GSharedBuffer> other;
    ASSERT_TRUE(d.OpenSessionDirectory(current + 5, other));
    ASSERT_NE(other.Get(), &d.GetBuffer());
    d.Register(301);
    int32_t end = 0;
    other->SetPosition(8);
    other->ReadInt(end);
    EXPECT_EQ(end, 20);  // the entry written through the own buffer
    d.RemoveProcess(301);
    {
        // A directory whose segment is gone (its name removed) is not found.
        GIPCDirectory real(false);
        GBuffer segment("LtvShD");
        segment.Append(GIPCName::Lookup(201).GetText());
        ASSERT_TRUE(GSharedMemory::Exists(GSessionInfo::Prefix(current), segment));
        GSharedMemory::Remove(GSessionInfo::Prefix(current), segment);
        GHolder<GSharedBuffer> none;
        EXPECT_FALSE(real.OpenSessionDirectory(current + 5, none));
        EXPECT_EQ(none.Get(), nullptr);
    }
    GString prefix("stale"), expected;
    d.GetOwnSessionPrefix(prefix);
    GSessionInfo::GetInstance()->GetObjectNamePrefix(expected, current);
    EXPECT_TRUE(prefix == expected);
    const int32_t q = d.Register(300);
    std::vector<GIPCEntry> all;
    d.ListAll(all);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].session, current);
    EXPECT_EQ(all[0].queue, q);
    int32_t session = 99;
    std::vector<int32_t> queues;
    d.GetQueuesOfProcess(300, session, queues);
    EXPECT_EQ(queues, std::vector<int32_t>{q});
    EXPECT_EQ(session, current);
    session = 99;
    d.GetQueuesOfProcess(301, session, queues);
    EXPECT_TRUE(queues.empty());
    EXPECT_EQ(session, 99);
}

TEST_F(Ipc, QueueRecordsAndLimits)
{
    bool created = false;
    GIPCQueue q(1, 55, 9, created);
    ASSERT_TRUE(created);
    EXPECT_TRUE(q.Post(3, GBuffer("one")));
    EXPECT_TRUE(q.Post(4, GBuffer("two")));
    EXPECT_TRUE(q.PostUnique(3, GBuffer("one")));  // already queued
    std::vector<GIPCMessage> got;
    q.ReadAll(got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, 3);
    EXPECT_EQ(S(got[1].payload), "two");
    EXPECT_EQ(got[0].sender, getpid());
    q.ReadAll(got);
    EXPECT_TRUE(got.empty());
    GBuffer biggest;
    biggest.SetLength(32760 - 20);
    std::memset(biggest.GetData(), 'x', size_t(biggest.GetLength()));
    EXPECT_TRUE(q.FitsWhenEmpty(biggest));
    EXPECT_TRUE(q.Post(1, biggest));
    EXPECT_FALSE(q.Post(1, GBuffer()));  // full
    GBuffer tooBig;
    tooBig.SetLength(32760 - 19);
    EXPECT_FALSE(q.FitsWhenEmpty(tooBig));
    // A damaged end or record length is refused, not followed.
    q.SetPosition(4);
    q.WriteInt(40000);
    EXPECT_FALSE(q.Post(1, GBuffer("x")));
    q.ReadAll(got);
    EXPECT_TRUE(got.empty());
}

TEST_F(Ipc, ManagerSendsToItselfAtIdle)
{
    GIPCManager* m = GIPCManager::GetInstance();
    ASSERT_NE(m, nullptr);
    Collector c;
    m->AddHandler(7, &c);
    m->SendToProcess(getpid(), 7, GBuffer("hello"));
    for (int i = 0; i < 3; ++i)
        m->SendToProcessUnique(getpid(), 8, GBuffer("same"));
    EXPECT_TRUE(c.got.empty());
    GSendIdleMessage();
    ASSERT_EQ(c.got.size(), 1u);
    EXPECT_EQ(c.got[0].sender, getpid());
    EXPECT_EQ(S(c.got[0].payload), "hello");
    Collector eights;
    m->AddHandler(8, &eights);
    m->SendToProcessUnique(getpid(), 8, GBuffer("same"));
    m->SendToProcessUnique(getpid(), 8, GBuffer("same"));
    m->ProcessNow();
    EXPECT_EQ(eights.got.size(), 1u);

    GBuffer tooLarge;
    tooLarge.SetLength(32749);
    EXPECT_EQ(CodeOf([&] { m->SendToProcess(getpid(), 7, tooLarge); }), kGErrIPCTooLarge);
    // A full queue keeps the message waiting until there is room.
    GBuffer big;
    big.SetLength(20000);
    m->SendToProcess(getpid(), 9, big);
    m->SendToProcess(getpid(), 9, big);
    EXPECT_EQ(m->GetPendingCount(), 1);
    Collector nines;
    m->AddHandler(9, &nines);
    m->ProcessNow();  // retries first (still full), then reads the queue
    EXPECT_EQ(nines.got.size(), 1u);
    m->ProcessNow();
    EXPECT_EQ(nines.got.size(), 2u);
    EXPECT_EQ(m->GetPendingCount(), 0);

    EXPECT_EQ(m->GetProcessState(getpid()), 2);
    m->RemoveHandler(7, &c);
    m->RemoveHandler(8, &eights);
    m->RemoveHandler(9, &nines);
    EXPECT_EQ(m->GetOwnQueueId(), 0);
    EXPECT_EQ(m->GetProcessState(getpid()), 0);
}

TEST_F(Ipc, AThrowingHandlerLosesNoLaterMessage)
{
    GIPCManager* m = GIPCManager::GetInstance();
    ASSERT_NE(m, nullptr);
    // Refuses the first message it sees, then takes everything.
    struct Refuser : GIPCHandler {
        bool refused = false;
        std::vector<std::string> got;
        void HandleMessage(const GIPCMessage& msg) override
        {
            if (!refused) {
                refused = true;
                throw GSimpleException(kGErrGeneral);
            }
            got.push_back(
                std::string(reinterpret_cast<const char*>(msg.payload.GetData()), size_t(msg.payload.GetLength())));
        }
    } h;
    m->AddHandler(11, &h);
    m->SendToProcess(getpid(), 11, GBuffer("one"));
    m->SendToProcess(getpid(), 11, GBuffer("two"));
    m->SendToProcess(getpid(), 11, GBuffer("three"));
    EXPECT_THROW(m->ProcessNow(), GException);
    EXPECT_TRUE(h.got.empty());
    // The messages after the refused one were taken from the queue with it: the next
    // dispatch delivers them, in order, before anything sent later.
    m->SendToProcess(getpid(), 11, GBuffer("four"));
    m->ProcessNow();
    EXPECT_EQ(h.got, (std::vector<std::string>{"two", "three", "four"}));
    m->ProcessNow();
    EXPECT_EQ(h.got.size(), 3u);
    m->RemoveHandler(11, &h);
    EXPECT_EQ(m->GetOwnQueueId(), 0);
}

TEST_F(Ipc, TwoProcessesExchangeMessagesAndSurviveACrash)
{
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t child = fork();
    if (child == 0) {
        // The child listens for type 7 and answers each message with type 8.
        struct Echo : GIPCHandler {
            void HandleMessage(const GIPCMessage& m) override
            {
                GBuffer reply("re:");
                reply.Append(m.payload);
                GIPCManager::GetInstance()->SendToProcess(m.sender, 8, reply);
                done = true;
            }
            bool done = false;
        } echo;
        GIPCManager::GetInstance()->AddHandler(7, &echo);
        char c = 'r';
        (void)!write(toParent[1], &c, 1);
        for (int i = 0; i < 500 && !echo.done; ++i) {
            GSendIdleMessage();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Then it takes the directory's lock and waits to be killed.
        GIPCDirectory d(false);
        d.GetBuffer().Lock();
        c = 'l';
        (void)!write(toParent[1], &c, 1);
        pause();
        _exit(0);
    }
    close(toParent[1]);
    close(toChild[0]);
    char c = 0;
    ASSERT_TRUE(WaitByte(toParent[0], c));
    GIPCManager* m = GIPCManager::GetInstance();
    Collector replies;
    m->AddHandler(8, &replies);
    m->WaitForProcess(child, 5000);
    EXPECT_EQ(m->GetProcessState(child), 2);
    m->SendToProcess(child, 7, GBuffer("ping"));
    for (int i = 0; i < 500 && replies.got.empty(); ++i) {
        m->ProcessNow();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(replies.got.size(), 1u);
    EXPECT_EQ(S(replies.got[0].payload), "re:ping");
    EXPECT_EQ(replies.got[0].sender, child);

    // The child holds the directory's lock when it is killed: the lock goes with it.
    ASSERT_TRUE(WaitByte(toParent[0], c));
    EXPECT_EQ(c, 'l');
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(m->GetProcessState(child), 1);  // still listed, no longer running
    EXPECT_EQ(CodeOf([&] { m->SendToProcess(child, 7, GBuffer("anyone?")); }), kGErrGeneral);
    EXPECT_EQ(m->GetProcessState(child), 0);  // its entries were removed
    EXPECT_EQ(CodeOf([&] { m->WaitForProcess(child, 1000); }), kGErrIPCNotRunning);
    m->RemoveHandler(8, &replies);
    close(toParent[0]);
    close(toChild[1]);
}

// A process that runs but never listens: the wait gives up after its bound with 40152
// instead of holding the caller's thread for ever.
TEST_F(Ipc, WaitForAProcessThatNeverListensEnds)
{
    pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    GIPCManager* m = GIPCManager::GetInstance();
    EXPECT_EQ(CodeOf([&] { m->WaitForProcess(child, 300); }), kGErrIPCNotRunning);
    EXPECT_EQ(m->GetProcessState(child), 0);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // The wait made the manager open this test's directory; the last handler's removal
    // deletes it, so the next test's manager opens the directory of its own folder.
    Collector c;
    m->AddHandler(99, &c);
    m->RemoveHandler(99, &c);
}

// The error text of a mutex failure: the system's text of the last error, or the code
// itself when the system has none.
TEST(IpcMutex, ErrorTexts)
{
    EXPECT_EQ(PWin32IPMutexImp::GetErrorText(ENOENT).ToUTF8(), qxos::ErrorText(ENOENT));
    errno = EACCES;
    GString out;
    EXPECT_EQ(PWin32IPMutexImp::GetErrorText(out).ToUTF8(), qxos::ErrorText(EACCES));
    EXPECT_EQ(out.ToUTF8(), qxos::ErrorText(EACCES));
    EXPECT_EQ(PWin32IPMutexImp::GetErrorText(0).ToUTF8(), "0");
}

TEST_F(Ipc, MutexOfAnotherProcessTimesOut)
{
    int toParent[2];
    ASSERT_EQ(pipe(toParent), 0);
    pid_t child = fork();
    if (child == 0) {
        GIPMutex mutex(kMutex, GBuffer("Held"));
        mutex.Lock();
        char c = 'l';
        (void)!write(toParent[1], &c, 1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_TRUE(WaitByte(toParent[0], c));
    GIPMutex mine(kMutex, GBuffer("Held"));
    EXPECT_FALSE(mine.TryLock(0));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(mine.TryLock(5));
    mine.Unlock();
    EXPECT_TRUE(mine.TryLock(INT32_MAX));  // a free mutex at once, however long the wait allowed
    mine.Unlock();
    close(toParent[0]);
    close(toParent[1]);
}

// A second program run of this test binary acts as the peer: it answers one
// message of type 7 with type 8 ("re:" and the payload), then, when asked,
// takes the directory's lock and waits to be killed. It runs only when the
// peer variable is set.
TEST(IpcPeer, Echo)
{
    const char* mode = std::getenv("QX_IPC_PEER");
    if (!mode)
        GTEST_SKIP() << "runs as the peer of IpcProcesses only";
    struct Echo : GIPCHandler {
        bool done = false;
        void HandleMessage(const GIPCMessage& m) override
        {
            GBuffer reply("re:");
            reply.Append(m.payload);
            GIPCManager::GetInstance()->SendToProcess(m.sender, 8, reply);
            done = true;
        }
    } echo;
    GIPCManager::GetInstance()->AddHandler(7, &echo);
    // Generous limits: on a loaded machine a sanitizer build of this binary can take
    // seconds to start; the waits end as soon as the awaited thing happens.
    for (const auto until = Deadline(60); !echo.done && std::chrono::steady_clock::now() < until;) {
        GSendIdleMessage();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(echo.done);
    if (std::string(mode) == "hold") {
        GIPCDirectory d(false);
        d.GetBuffer().Lock();
        std::ofstream(std::string(std::getenv("QX_IPC_FOLDER")) + "/peer-holds-lock") << "1";
        std::this_thread::sleep_for(std::chrono::seconds(120));
    }
    GIPCManager::GetInstance()->RemoveHandler(7, &echo);
}

namespace {
// Starts this binary as the peer; the child's id, or -1.
int StartPeer(qxos::Process& p, const std::string& folder, const char* mode)
{
    qxos::ProcessOptions o;
    o.argv = {"/proc/self/exe", "--gtest_filter=IpcPeer.Echo"};
    for (char** e = environ; *e; ++e)
        o.environment.push_back(*e);
    o.environment.push_back(std::string("QX_IPC_PEER=") + mode);
    o.environment.push_back("QX_IPC_FOLDER=" + folder);
    o.pipeStdout = true;
    return p.Start(o) ? p.Pid() : -1;
}

void PingAndExpectReply(GIPCManager* m, int pid, Collector& replies)
{
    m->WaitForProcess(pid, 60000);
    m->SendToProcess(pid, 7, GBuffer("ping"));
    for (const auto until = Deadline(60); replies.got.empty() && std::chrono::steady_clock::now() < until;) {
        m->ProcessNow();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(replies.got.size(), 1u);
    EXPECT_EQ(S(replies.got[0].payload), "re:ping");
    EXPECT_EQ(replies.got[0].sender, pid);
}
}  // namespace

TEST_F(Ipc, SeparateProgramsExchangeMessages)
{
    GIPCManager* m = GIPCManager::GetInstance();
    Collector replies;
    m->AddHandler(8, &replies);
    qxos::Process peer;
    int pid = StartPeer(peer, folder, "answer");
    ASSERT_GT(pid, 0);
    PingAndExpectReply(m, pid, replies);
    int code = -1;
    ASSERT_TRUE(peer.Wait(60000, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(m->GetProcessState(pid), 0);  // the peer unregistered when it stopped listening
    m->RemoveHandler(8, &replies);
}

TEST_F(Ipc, KilledProgramLeavesNoLockBehind)
{
    GIPCManager* m = GIPCManager::GetInstance();
    Collector replies;
    m->AddHandler(8, &replies);
    qxos::Process peer;
    int pid = StartPeer(peer, folder, "hold");
    ASSERT_GT(pid, 0);
    PingAndExpectReply(m, pid, replies);
    for (const auto until = Deadline(60);
         access((folder + "/peer-holds-lock").c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(access((folder + "/peer-holds-lock").c_str(), F_OK), 0);
    ASSERT_TRUE(peer.Terminate(true));  // SIGKILL while it holds the directory's lock
    int code = 0;
    ASSERT_TRUE(peer.Wait(60000, code));
    EXPECT_EQ(code, 128 + SIGKILL);
    // The directory works at once: the lock died with its holder.
    GIPCDirectory d(false);
    GSharedBufferLock lock(d.GetBuffer());
    EXPECT_TRUE(d.ContainsProcess(pid));  // still listed: the peer could not unregister
    EXPECT_EQ(CodeOf([&] { m->SendToProcess(pid, 7, GBuffer("anyone?")); }), kGErrGeneral);
    EXPECT_FALSE(d.ContainsProcess(pid));
    m->RemoveHandler(8, &replies);
}
