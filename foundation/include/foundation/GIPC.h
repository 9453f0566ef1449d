// Messaging between the processes of one user on this machine: named mutexes
// (GIPMutexBase), shared memory (GSharedMemory, GSharedBuffer) with checked
// names (GIPCName), the directory of listening processes (GIPCDirectory), the
// message queues (GIPCQueue) and the manager that delivers messages to handlers
// at the idle message (GIPCManager).
//
// Every object lives in the user's private IPC folder of the operating-system
// layer: other users can neither open nor block them. A wait for a mutex has no
// time limit; a process that dies while holding a mutex releases it (the system
// drops its lock). TryLock waits at most the seconds given.
#pragma once

#include "foundation/GHolder.h"

#include "foundation/GAllocator.h"
#include "foundation/GDict.h"
#include "foundation/GException.h"
#include "foundation/GProcessInfo.h"
#include "foundation/GRandom.h"
#include "foundation/GSignal.h"

#include <memory>
#include <vector>

// How long GIPCManager::WaitForProcess waits for a running process to listen.
constexpr int32_t kGIPCWaitTimeoutMs = 60000;

enum : int32_t {
    kGErrIPCNotRunning = 40152,
    kGErrIPCTooLarge = 40153,
    kGErrIPCVersion = 40154,
    kGErrShmNoSpace = 40160,
    kGErrShmNoData = 40161,
    kGErrShmBadName = 40162,
    kGErrShmRead = 40163,
    kGErrShmWrite = 40164,
    kGErrShmSize = 40168,
};

// ---------------------------------------------------------------- mutexes

enum GIPMutexKind : int32_t { kDefault = 0, kMutex = 1, kSharedData = 2, kSharedLock = 3 };

class PWin32IPMutexImp {
public:
    // Opens or creates the mutex of that name; GCustomException 2450 on failure.
    explicit PWin32IPMutexImp(const GBuffer& name);
    virtual ~PWin32IPMutexImp();
    // Waits without a time limit; GCustomException 2450 when the wait fails.
    void Lock();
    bool TryLock(int32_t seconds);
    void Unlock();
    static GString GetErrorText(int error);
    // The text of the calling thread's last system error (errno), into out.
    static GString& GetErrorText(GString& out);
    static int32_t GetMaxNameLength() { return 200; }

private:
    struct Imp;
    std::unique_ptr<Imp> imp_;
};

template <class Imp>
class GIPMutexBase;

template <>
class GIPMutexBase<PWin32IPMutexImp> : public PWin32IPMutexImp, public GNonCopyable {
public:
    static constexpr int32_t kMaxNameLength = 200 - 6;
    GIPMutexBase(GIPMutexKind kind, const GBuffer& name);
    ~GIPMutexBase() override;
    void Lock()
    {
        PWin32IPMutexImp::Lock();
        locked_ = true;
    }
    void Unlock()
    {
        PWin32IPMutexImp::Unlock();
        locked_ = false;
    }
    bool TryLock(int32_t seconds) { return PWin32IPMutexImp::TryLock(seconds); }
    bool IsLocked() const { return locked_; }

private:
    bool locked_ = false;
};
using GIPMutex = GIPMutexBase<PWin32IPMutexImp>;

// ---------------------------------------------------------------- names

class GIPCName {
public:
    GIPCName() = default;
    GIPCName(const char* text) { Set(text); }
    GIPCName(const GBuffer& bytes) { Set(bytes.GetCString()); }
    GIPCName(const GString& text);
    GIPCName(const GIPCName& first, const GIPCName& second);
    // Raises GSimpleException 40162 for characters outside A-Z a-z 0-9 and "_";
    // an empty text leaves the name as it is.
    void Set(const char* text);
    bool IsEmpty() const { return text_.IsEmpty(); }
    const GBuffer& GetText() const { return text_; }
    void Append(const GIPCName& other) { text_.Append(other.text_); }

    static void Register(int32_t id, const GIPCName& name);
    static const GIPCName& Lookup(int32_t id);
    static void RegisterBuiltIns();
    static void ClearAll();
    // "P" <pid> "MQ" <queue id>.
    static GIPCName MakeQueueName(int32_t pid, int32_t queueId);

private:
    GBuffer text_;
};

// ---------------------------------------------------------------- shared memory

class GSharedMemory {
public:
    static bool Exists(const GBuffer& prefix, const GBuffer& name);
    // Opens an existing segment; GCustomException 2450 when it cannot.
    GSharedMemory(const GBuffer& prefix, const GBuffer& name);
    // Opens or creates a segment of dataSize bytes; an existing one of another
    // size raises GSimpleException 40168.
    GSharedMemory(const GBuffer& prefix, const GBuffer& name, int32_t dataSize, bool& created);
    ~GSharedMemory();
    GSharedMemory(const GSharedMemory&) = delete;
    GSharedMemory& operator=(const GSharedMemory&) = delete;
    int32_t GetSize() const { return dataSize_; }
    // Plain copies within the data area; the caller checks the range.
    void Read(int32_t offset, void* destination, int32_t count) const;
    void Write(int32_t offset, const void* source, int32_t count);
    static int32_t GetMaxNameLength() { return 200; }
    // Removes the segment's name (the owner of a queue does when it goes).
    static void Remove(const GBuffer& prefix, const GBuffer& name);

private:
    struct Imp;
    std::unique_ptr<Imp> imp_;
    unsigned char* data_ = nullptr;
    int32_t dataSize_ = 0;
};

class GSharedBuffer {
public:
    GSharedBuffer(const GBuffer& prefix, const GBuffer& name);
    GSharedBuffer(const GBuffer& prefix, const GBuffer& name, int32_t dataSize, bool& created);
    ~GSharedBuffer();
    GSharedBuffer(const GSharedBuffer&) = delete;
    GSharedBuffer& operator=(const GSharedBuffer&) = delete;

    void Lock();
    void Unlock();
    int32_t GetSize() const { return segment_->GetSize(); }
    int32_t GetPosition() const { return position_; }
    void SetPosition(int32_t p) { position_ = p; }
    int32_t Read(void* destination, int32_t count);
    int32_t Write(const void* source, int32_t count);
    int32_t ReadBuffer(GBuffer& out, int32_t count);
    int32_t WriteBuffer(const GBuffer& bytes);
    void ReadInt(int32_t& out);
    void WriteInt(int32_t value);
    void ReadString(GBuffer& out);
    void WriteString(const GBuffer& bytes);
    int32_t GetLockDepth() const { return lockDepth_; }

private:
    int32_t position_ = 0;
    int32_t lockDepth_ = 0;
    GIPMutex mutex_;
    std::unique_ptr<GSharedMemory> segment_;
};

// Holds the buffer's lock for a scope.
class GSharedBufferLock {
public:
    explicit GSharedBufferLock(GSharedBuffer& b) : b_(b) { b_.Lock(); }
    ~GSharedBufferLock() { b_.Unlock(); }
    GSharedBufferLock(const GSharedBufferLock&) = delete;
    GSharedBufferLock& operator=(const GSharedBufferLock&) = delete;

private:
    GSharedBuffer& b_;
};

// ---------------------------------------------------------------- directory and queues

struct GIPCMessage {
    int32_t sender = 0;
    int32_t type = 0;
    GBuffer payload;
};

struct GIPCEntry {
    int32_t session = 0;
    int32_t process = 0;
    int32_t queue = 0;
};

class GIPCDirectory {
public:
    static constexpr int32_t kDataSize = 8204;
    explicit GIPCDirectory(bool test);
    ~GIPCDirectory();
    GIPCDirectory(const GIPCDirectory&) = delete;
    GIPCDirectory& operator=(const GIPCDirectory&) = delete;

    bool WasCreated() const { return created_; }
    int32_t NewQueueId();
    // The new queue id, 0 when the directory is full or unreadable.
    int32_t Register(int32_t pid);
    void Unregister(int32_t pid, int32_t queueId);
    void RemoveProcess(int32_t pid);
    bool ContainsProcess(int32_t pid);
    void ListAll(std::vector<GIPCEntry>& out);
    void GetQueuesOfProcess(int32_t pid, int32_t& session, std::vector<int32_t>& queues);
    GSharedBuffer& GetBuffer() { return *buffer_; }
    // The directory of a session: this object's own buffer (not owned) for the
    // current session; for another, a new buffer opened on that session's
    // directory when it exists. False when it does not.
    bool OpenSessionDirectory(int32_t session, GHolder<GSharedBuffer>& out);
    // The name prefix of the current session's shared objects.
    void GetOwnSessionPrefix(GString& out);

private:
    bool created_ = false;
    int32_t test_;
    std::unique_ptr<GSharedBuffer> buffer_;
    std::vector<std::pair<int32_t, int32_t>> ownEntries_;
};

class GIPCQueue : public GSharedBuffer {
public:
    static constexpr int32_t kDataSize = 32768;
    // Opens an existing queue (GCustomException 2450 when there is none).
    GIPCQueue(int32_t session, int32_t pid, int32_t queueId);
    // Opens or creates it.
    GIPCQueue(int32_t session, int32_t pid, int32_t queueId, bool& created);
    bool Post(int32_t type, const GBuffer& payload);
    bool PostUnique(int32_t type, const GBuffer& payload);
    bool WriteMessage(int32_t sender, int32_t type, const GBuffer& payload);
    bool WriteMessageUnique(int32_t sender, int32_t type, const GBuffer& payload);
    bool Contains(int32_t type, const GBuffer& payload);
    bool FitsWhenEmpty(const GBuffer& payload) const;
    void ReadAll(std::vector<GIPCMessage>& out);

private:
    void CheckMarker();
};

// ---------------------------------------------------------------- manager

class GIPCHandler {
public:
    virtual ~GIPCHandler() = default;
    virtual void HandleMessage(const GIPCMessage& message) = 0;
};

class GIPCManager : public GNonCopyable, public GReceiver<GEmptyMessage> {
public:
    static void Start();
    static void Stop();
    static GIPCManager* GetInstance();

    void AddHandler(int32_t type, GIPCHandler* handler);
    void RemoveHandler(int32_t type, GIPCHandler* handler);
    void SendToProcess(int32_t pid, int32_t type, const GBuffer& payload);
    void SendToProcessUnique(int32_t pid, int32_t type, const GBuffer& payload);
    void Broadcast(int32_t type, const GBuffer& payload);
    void BroadcastUnique(int32_t type, const GBuffer& payload);
    // Returns once the process runs and listens; GSimpleException 40152 when it
    // does not run, or still does not listen after timeoutMs (-1: no limit).
    void WaitForProcess(int32_t pid, int32_t timeoutMs = kGIPCWaitTimeoutMs);
    int32_t GetProcessState(int32_t pid);
    void Receive(int32_t id, const GEmptyMessage&) override;
    void ProcessNow();
    int32_t GetOwnQueueId() const { return ownQueueId_; }
    int32_t GetPendingCount() const { return int32_t(pending_.size()); }

    ~GIPCManager() override;

private:
    GIPCManager() = default;
    struct Pending {
        int32_t session, pid, queue, type;
        GBuffer payload;
        bool unique;
    };
    GIPCDirectory& Directory();
    void Send(int32_t pid, int32_t type, const GBuffer& payload, bool unique);
    void SendToQueue(int32_t session, int32_t pid, int32_t queue, int32_t type, const GBuffer& payload, bool unique);
    void RetryPending();
    void DispatchIncoming();
    void PurgeDeadProcesses();
    void StopListening();

    std::unique_ptr<GIPCQueue> ownQueue_;
    std::unique_ptr<GIPCDirectory> directory_;
    int32_t ownQueueId_ = 0;
    std::vector<int32_t> deadProcesses_;
    std::vector<Pending> pending_;
    // Messages already taken from the own queue that a throwing handler kept from
    // their handlers; the next dispatch delivers them first.
    std::vector<GIPCMessage> undelivered_;
    GDynamicArray<GIPCHandler*>* HandlersOf(int32_t type);
    std::vector<std::pair<int32_t, std::unique_ptr<GDynamicArray<GIPCHandler*>>>> handlers_;
};
