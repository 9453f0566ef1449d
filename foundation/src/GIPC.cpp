#include "foundation/GIPC.h"
#include "foundation/GPlatform.h"

#include "foundation/GLibrary.h"

#include "platform/os/ipc_shared.h"
#include "platform/os/os.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace {
std::string Text(const GBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}

[[noreturn]] void ThrowSystem(int error, const std::string& what)
{
    GString text = GString::FromUTF8(what + ": " + qxos::ErrorText(error));
    throw GCustomException(kGErrGeneral, text);
}

const char* KindText(GIPMutexKind kind)
{
    switch (kind) {
    case kDefault:
        return "LtvDef";
    case kMutex:
        return "LtvMtx";
    case kSharedData:
        return "LtvShD";
    case kSharedLock:
        return "LtvShL";
    }
    return "";
}
}  // namespace

// ---------------------------------------------------------------- mutexes

struct PWin32IPMutexImp::Imp {
    qxos::IpcMutex mutex;
    std::string name;
};

PWin32IPMutexImp::PWin32IPMutexImp(const GBuffer& name) : imp_(new Imp())
{
    imp_->name = Text(name);
    if (!imp_->mutex.Open(imp_->name))
        ThrowSystem(errno, "Could not create the mutex " + imp_->name);
}

PWin32IPMutexImp::~PWin32IPMutexImp() = default;

void PWin32IPMutexImp::Lock()
{
    // No time limit: only a live holder keeps the lock (the system drops the lock of a
    // process that dies), as with the system mutex an abandoned owner frees.
    if (!imp_->mutex.Lock(-1))
        ThrowSystem(errno, "Could not lock the mutex " + imp_->name);
}

bool PWin32IPMutexImp::TryLock(int32_t seconds)
{
    // Seconds beyond what the wait's milliseconds can hold wait as long as it can.
    const int64_t ms = seconds < 0 ? 0 : std::min<int64_t>(int64_t(seconds) * 1000, INT32_MAX);
    return imp_->mutex.Lock(int(ms));
}

void PWin32IPMutexImp::Unlock()
{
    if (!imp_->mutex.Unlock())
        ThrowSystem(errno, "Could not unlock the mutex " + imp_->name);
}

GString PWin32IPMutexImp::GetErrorText(int error)
{
    std::string t = qxos::ErrorText(error);
    return GString::FromUTF8(t.empty() ? std::to_string(error) : t);
}

GString& PWin32IPMutexImp::GetErrorText(GString& out)
{
    out = GetErrorText(errno);
    return out;
}

namespace {
GBuffer MutexName(GIPMutexKind kind, const GBuffer& name)
{
    GBuffer n(KindText(kind));
    n.Append(name);
    return n;
}
}  // namespace

GIPMutexBase<PWin32IPMutexImp>::GIPMutexBase(GIPMutexKind kind, const GBuffer& name)
    : PWin32IPMutexImp(MutexName(kind, name))
{
}

GIPMutexBase<PWin32IPMutexImp>::~GIPMutexBase()
{
    if (locked_) {
        try {
            PWin32IPMutexImp::Unlock();
        } catch (const GException&) {
            // Closing the lock below releases it in any case.
        }
    }
}

// ---------------------------------------------------------------- names

namespace {
GHashTable<int32_t, GIPCName>*& NameTable()
{
    static GHashTable<int32_t, GIPCName>* t = nullptr;
    return t;
}
}  // namespace

GIPCName::GIPCName(const GString& text)
{
    GBuffer ascii = text.ConvertTo(GASCIIEncoding::GetInstance());
    if (GString(ascii, GASCIIEncoding::GetInstance()) != text)
        throw GSimpleException(kGErrShmBadName);
    Set(ascii.GetCString());
}

GIPCName::GIPCName(const GIPCName& first, const GIPCName& second)
{
    GBuffer joined(first.text_);
    joined.Append(second.text_);
    Set(joined.GetCString());
}

void GIPCName::Set(const char* text)
{
    if (!text || !*text)
        return;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            throw GSimpleException(kGErrShmBadName);
    }
    text_ = text;
}

void GIPCName::Register(int32_t id, const GIPCName& name)
{
    if (!NameTable())
        NameTable() = new GHashTable<int32_t, GIPCName>(7);
    NameTable()->Insert(id, name);
}

const GIPCName& GIPCName::Lookup(int32_t id)
{
    static const GIPCName empty;
    if (NameTable())
        if (const GIPCName* n = NameTable()->Lookup(id))
            return *n;
    return empty;
}

void GIPCName::RegisterBuiltIns()
{
    Register(1, "P");
    Register(2, "G");
    Register(3, "M");
    Register(101, "MQ");
    Register(102, "PS");
    Register(201, GIPCName(Lookup(2), "IPC"));
    Register(202, GIPCName(Lookup(2), "IPCTest"));
}

void GIPCName::ClearAll()
{
    delete NameTable();
    NameTable() = nullptr;
}

GIPCName GIPCName::MakeQueueName(int32_t pid, int32_t queueId)
{
    std::string text =
        Text(Lookup(1).GetText()) + std::to_string(pid) + Text(Lookup(101).GetText()) + std::to_string(queueId);
    return GIPCName(text.c_str());
}

// ---------------------------------------------------------------- shared memory

struct GSharedMemory::Imp {
    qxos::IpcSharedMemory shm;
};

namespace {
std::string SegmentName(const GBuffer& prefix, const GBuffer& name) { return Text(prefix) + Text(name); }
}  // namespace

bool GSharedMemory::Exists(const GBuffer& prefix, const GBuffer& name)
{
    return qxos::IpcSharedMemory::Exists(SegmentName(prefix, name));
}

void GSharedMemory::Remove(const GBuffer& prefix, const GBuffer& name)
{
    qxos::IpcSharedMemory::Remove(SegmentName(prefix, name));
}

GSharedMemory::GSharedMemory(const GBuffer& prefix, const GBuffer& name) : imp_(new Imp())
{
    std::string n = SegmentName(prefix, name);
    if (!imp_->shm.OpenExisting(n))
        ThrowSystem(errno, "Could not open the shared memory " + n);
    // The size word must describe the mapping exactly, or reads could run past it.
    uint32_t word = 0;
    if (imp_->shm.Size() >= 4)
        std::memcpy(&word, imp_->shm.Data(), 4);
    if (imp_->shm.Size() < 4 || word != imp_->shm.Size())
        throw GSimpleException(kGErrShmSize);
    data_ = static_cast<unsigned char*>(imp_->shm.Data()) + 4;
    dataSize_ = int32_t(word - 4);
}

GSharedMemory::GSharedMemory(const GBuffer& prefix, const GBuffer& name, int32_t dataSize, bool& created)
    : imp_(new Imp())
{
    std::string n = SegmentName(prefix, name);
    if (dataSize < 0)
        throw GSimpleException(kGErrShmSize);
    const uint32_t total = uint32_t(dataSize) + 4;
    if (!imp_->shm.OpenOrCreate(n, total, created)) {
        if (errno == EINVAL)
            throw GSimpleException(kGErrShmSize);  // an existing, smaller segment
        ThrowSystem(errno, "Could not create the shared memory " + n);
    }
    if (created) {
        std::memcpy(imp_->shm.Data(), &total, 4);
    } else {
        uint32_t word = 0;
        std::memcpy(&word, imp_->shm.Data(), 4);
        if (word != total)
            throw GSimpleException(kGErrShmSize);
    }
    data_ = static_cast<unsigned char*>(imp_->shm.Data()) + 4;
    dataSize_ = dataSize;
}

GSharedMemory::~GSharedMemory() = default;

void GSharedMemory::Read(int32_t offset, void* destination, int32_t count) const
{
    std::memcpy(destination, data_ + offset, size_t(count));
}

void GSharedMemory::Write(int32_t offset, const void* source, int32_t count)
{
    std::memcpy(data_ + offset, source, size_t(count));
}

// ---------------------------------------------------------------- shared buffer

namespace {
GBuffer DataName(const GBuffer& name)
{
    GBuffer n("LtvShD");
    n.Append(name);
    return n;
}

// Puts the position back unless the operation completed.
struct PositionGuard {
    GSharedBuffer& b;
    int32_t saved;
    bool done = false;
    explicit PositionGuard(GSharedBuffer& buffer) : b(buffer), saved(buffer.GetPosition()) {}
    ~PositionGuard()
    {
        if (!done)
            b.SetPosition(saved);
    }
};
}  // namespace

GSharedBuffer::GSharedBuffer(const GBuffer& prefix, const GBuffer& name) : mutex_(kSharedLock, name)
{
    GSharedBufferLock lock(*this);
    segment_.reset(new GSharedMemory(prefix, DataName(name)));
}

GSharedBuffer::GSharedBuffer(const GBuffer& prefix, const GBuffer& name, int32_t dataSize, bool& created)
    : mutex_(kSharedLock, name)
{
    GSharedBufferLock lock(*this);
    segment_.reset(new GSharedMemory(prefix, DataName(name), dataSize, created));
}

GSharedBuffer::~GSharedBuffer()
{
    segment_.reset();
    if (lockDepth_ > 0) {
        lockDepth_ = 0;
        try {
            mutex_.Unlock();
        } catch (const GException&) {
        }
    }
}

void GSharedBuffer::Lock()
{
    if (lockDepth_ == 0)
        mutex_.Lock();
    ++lockDepth_;
}

void GSharedBuffer::Unlock()
{
    if (lockDepth_ <= 0)
        return;
    if (--lockDepth_ == 0)
        mutex_.Unlock();
}

int32_t GSharedBuffer::Read(void* destination, int32_t count)
{
    GSharedBufferLock lock(*this);
    int32_t size = GetSize();
    if (position_ < 0 || position_ >= size || count <= 0)
        return 0;
    int32_t n = std::min(size - position_, count);
    segment_->Read(position_, destination, n);
    position_ += n;
    return n;
}

int32_t GSharedBuffer::Write(const void* source, int32_t count)
{
    GSharedBufferLock lock(*this);
    int32_t size = GetSize();
    if (position_ < 0 || position_ >= size || count <= 0)
        return 0;
    int32_t n = std::min(size - position_, count);
    segment_->Write(position_, source, n);
    position_ += n;
    return n;
}

int32_t GSharedBuffer::ReadBuffer(GBuffer& out, int32_t count)
{
    GSharedBufferLock lock(*this);
    int32_t left = GetSize() - position_;
    int32_t n = std::max(0, std::min(count, left));  // room only for bytes that exist
    out.SetLength(n);
    int32_t r = n > 0 ? Read(out.GetData(), n) : 0;
    out.SetLength(r);
    return r;
}

int32_t GSharedBuffer::WriteBuffer(const GBuffer& bytes)
{
    if (bytes.IsEmpty())
        return 0;
    return Write(bytes.GetData(), bytes.GetLength());
}

void GSharedBuffer::ReadInt(int32_t& out)
{
    GSharedBufferLock lock(*this);
    PositionGuard guard(*this);
    if (position_ < 0 || GetSize() - position_ < 4)
        throw GSimpleException(kGErrShmNoData);
    int32_t v = 0;
    if (Read(&v, 4) < 4)
        throw GSimpleException(kGErrShmRead);
    out = v;
    guard.done = true;
}

void GSharedBuffer::WriteInt(int32_t value)
{
    GSharedBufferLock lock(*this);
    PositionGuard guard(*this);
    if (position_ < 0 || GetSize() - position_ < 4)
        throw GSimpleException(kGErrShmNoSpace);
    if (Write(&value, 4) < 4)
        throw GSimpleException(kGErrShmWrite);
    guard.done = true;
}

void GSharedBuffer::ReadString(GBuffer& out)
{
    GSharedBufferLock lock(*this);
    PositionGuard guard(*this);
    int32_t n = 0;
    ReadInt(n);
    // A length that is negative or beyond the bytes present is damage.
    if (n < 0 || GetSize() - position_ < n)
        throw GSimpleException(kGErrShmNoData);
    if (ReadBuffer(out, n) < n)
        throw GSimpleException(kGErrShmRead);
    guard.done = true;
}

void GSharedBuffer::WriteString(const GBuffer& bytes)
{
    GSharedBufferLock lock(*this);
    PositionGuard guard(*this);
    if (position_ < 0 || GetSize() - position_ < bytes.GetLength())
        throw GSimpleException(kGErrShmNoSpace);
    WriteInt(bytes.GetLength());
    if (WriteBuffer(bytes) < bytes.GetLength())
        throw GSimpleException(kGErrShmWrite);
    guard.done = true;
}

// ---------------------------------------------------------------- directory

GIPCDirectory::GIPCDirectory(bool test) : test_(test ? 1 : 0)
{
    GBuffer prefix = GSessionInfo::Prefix(GSessionInfo::GetInstance()->GetCurrentSessionId());
    const GIPCName& name = GIPCName::Lookup(test ? 202 : 201);
    buffer_.reset(new GSharedBuffer(prefix, name.GetText(), kDataSize, created_));
    GSharedBufferLock lock(*buffer_);
    buffer_->SetPosition(0);
    if (created_) {
        buffer_->WriteInt(1);
        buffer_->WriteInt(int32_t(clock()));
        buffer_->WriteInt(12);
    } else {
        int32_t marker = 0;
        buffer_->ReadInt(marker);
        if (marker != 1)
            throw GSimpleException(kGErrIPCVersion);
    }
}

GIPCDirectory::~GIPCDirectory()
{
    while (!ownEntries_.empty()) {
        auto e = ownEntries_.back();
        Unregister(e.first, e.second);
        if (!ownEntries_.empty() && ownEntries_.back() == e)
            ownEntries_.pop_back();
    }
}

namespace {
// The end offset of a directory, checked against its area.
int32_t ReadEnd(GSharedBuffer& b, int32_t first, int32_t entrySize)
{
    b.SetPosition(first == 12 ? 8 : 4);
    int32_t end = 0;
    b.ReadInt(end);
    if (end < first || end > b.GetSize() || (end - first) % entrySize != 0)
        throw GSimpleException(kGErrIPCVersion);
    return end;
}
}  // namespace

int32_t GIPCDirectory::NewQueueId()
{
    try {
        GSharedBufferLock lock(*buffer_);
        buffer_->SetPosition(4);
        int32_t seed = 0;
        buffer_->ReadInt(seed);
        ++seed;
        buffer_->SetPosition(4);
        buffer_->WriteInt(seed);
        int32_t end = ReadEnd(*buffer_, 12, 8);
        std::vector<int32_t> used;
        buffer_->SetPosition(12);
        for (int32_t p = 12; p < end; p += 8) {
            int32_t pid = 0, q = 0;
            buffer_->ReadInt(pid);
            buffer_->ReadInt(q);
            used.push_back(q);
        }
        uint32_t state = uint32_t(seed);
        for (;;) {
            int32_t id = GRandom::Next(state);
            if (id != 0 && std::find(used.begin(), used.end(), id) == used.end())
                return id;
        }
    } catch (const GException&) {
        return 0;
    }
}

int32_t GIPCDirectory::Register(int32_t pid)
{
    int32_t id = NewQueueId();
    try {
        GSharedBufferLock lock(*buffer_);
        int32_t end = ReadEnd(*buffer_, 12, 8);
        buffer_->SetPosition(end);
        buffer_->WriteInt(pid);
        buffer_->WriteInt(id);
        buffer_->SetPosition(8);
        buffer_->WriteInt(end + 8);
        ownEntries_.push_back({pid, id});
        return id;
    } catch (const GException&) {
        return 0;
    }
}

void GIPCDirectory::Unregister(int32_t pid, int32_t queueId)
{
    try {
        GSharedBufferLock lock(*buffer_);
        int32_t end = ReadEnd(*buffer_, 12, 8);
        for (int32_t p = 12; p < end; p += 8) {
            int32_t a = 0, b = 0;
            buffer_->SetPosition(p);
            buffer_->ReadInt(a);
            buffer_->ReadInt(b);
            if (a == pid && b == queueId) {
                int32_t lastPid = 0, lastQueue = 0;
                buffer_->SetPosition(end - 8);
                buffer_->ReadInt(lastPid);
                buffer_->ReadInt(lastQueue);
                buffer_->SetPosition(p);
                buffer_->WriteInt(lastPid);
                buffer_->WriteInt(lastQueue);
                buffer_->SetPosition(8);
                buffer_->WriteInt(end - 8);
                break;
            }
        }
    } catch (const GException&) {
    }
    for (auto it = ownEntries_.begin(); it != ownEntries_.end(); ++it) {
        if (it->first == pid && it->second == queueId) {
            ownEntries_.erase(it);
            break;
        }
    }
}

void GIPCDirectory::RemoveProcess(int32_t pid)
{
    try {
        GSharedBufferLock lock(*buffer_);
        int32_t end = ReadEnd(*buffer_, 12, 8);
        for (int32_t p = 12; p < end;) {
            int32_t a = 0, b = 0;
            buffer_->SetPosition(p);
            buffer_->ReadInt(a);
            buffer_->ReadInt(b);
            if (a != pid) {
                p += 8;
                continue;
            }
            int32_t lastPid = 0, lastQueue = 0;
            buffer_->SetPosition(end - 8);
            buffer_->ReadInt(lastPid);
            buffer_->ReadInt(lastQueue);
            buffer_->SetPosition(p);
            buffer_->WriteInt(lastPid);
            buffer_->WriteInt(lastQueue);
            end -= 8;
            buffer_->SetPosition(8);
            buffer_->WriteInt(end);
            // the moved entry is examined next, at the same offset
        }
    } catch (const GException&) {
    }
    ownEntries_.erase(std::remove_if(ownEntries_.begin(), ownEntries_.end(),
                                     [pid](const std::pair<int32_t, int32_t>& e) { return e.first == pid; }),
                      ownEntries_.end());
}

bool GIPCDirectory::ContainsProcess(int32_t pid)
{
    try {
        std::vector<GIPCEntry> all;
        GSharedBufferLock lock(*buffer_);
        int32_t end = ReadEnd(*buffer_, 12, 8);
        buffer_->SetPosition(12);
        for (int32_t p = 12; p < end; p += 8) {
            int32_t a = 0, b = 0;
            buffer_->ReadInt(a);
            buffer_->ReadInt(b);
            if (a == pid)
                return true;
        }
    } catch (const GException&) {
    }
    return false;
}

bool GIPCDirectory::OpenSessionDirectory(int32_t session, GHolder<GSharedBuffer>& out)
{
    if (session == GSessionInfo::GetInstance()->GetCurrentSessionId()) {
        out.Reset(buffer_.get(), false);
        return true;
    }
    const GBuffer prefix = GSessionInfo::Prefix(session);
    const GBuffer& name = GIPCName::Lookup(test_ ? 202 : 201).GetText();
    if (!GSharedMemory::Exists(prefix, DataName(name)))
        return false;
    out.Reset(new GSharedBuffer(prefix, name), true);
    return true;
}

void GIPCDirectory::GetOwnSessionPrefix(GString& out)
{
    GSessionInfo::GetInstance()->GetObjectNamePrefix(out, GSessionInfo::GetInstance()->GetCurrentSessionId());
}

namespace {
// The sessions whose directories are walked: the pseudo-session -1 only where
// the system has it (it is the only session here).
std::vector<int32_t> WalkedSessions()
{
    std::vector<int32_t> ids;
    GSessionInfo::GetInstance()->GetSessionIds(ids);
    const int32_t version = GPlatform::GetSystemVersionCode();
    const bool pseudo = GPlatform::GetPlatformID() != 2 || (version >= 3003 && version <= 3008);
    const int32_t current = GSessionInfo::GetInstance()->GetCurrentSessionId();
    std::vector<int32_t> out;
    for (int32_t id : ids)
        if (id != -1 || pseudo || id == current)
            out.push_back(id);
    return out;
}

void ReadEntries(GSharedBuffer& b, int32_t session, std::vector<GIPCEntry>& out)
{
    GSharedBufferLock lock(b);
    int32_t end = ReadEnd(b, 12, 8);
    b.SetPosition(12);
    for (int32_t p = 12; p < end; p += 8) {
        GIPCEntry e;
        e.session = session;
        b.ReadInt(e.process);
        b.ReadInt(e.queue);
        out.push_back(e);
    }
}
}  // namespace

void GIPCDirectory::ListAll(std::vector<GIPCEntry>& out)
{
    out.clear();
    try {
        for (int32_t session : WalkedSessions()) {
            GHolder<GSharedBuffer> directory;
            if (OpenSessionDirectory(session, directory))
                ReadEntries(*directory, session, out);
        }
    } catch (const GException&) {
    }
}

void GIPCDirectory::GetQueuesOfProcess(int32_t pid, int32_t& session, std::vector<int32_t>& queues)
{
    queues.clear();
    try {
        for (int32_t id : WalkedSessions()) {
            GHolder<GSharedBuffer> directory;
            if (!OpenSessionDirectory(id, directory))
                continue;
            std::vector<GIPCEntry> entries;
            ReadEntries(*directory, id, entries);
            for (const GIPCEntry& e : entries)
                if (e.process == pid)
                    queues.push_back(e.queue);
            if (!queues.empty()) {
                session = id;
                return;
            }
        }
    } catch (const GException&) {
    }
}

// ---------------------------------------------------------------- queues

namespace {
GBuffer QueuePrefix(int32_t session) { return GSessionInfo::Prefix(session); }
}  // namespace

GIPCQueue::GIPCQueue(int32_t session, int32_t pid, int32_t queueId)
    : GSharedBuffer(QueuePrefix(session), GIPCName::MakeQueueName(pid, queueId).GetText())
{
    CheckMarker();
}

GIPCQueue::GIPCQueue(int32_t session, int32_t pid, int32_t queueId, bool& created)
    : GSharedBuffer(QueuePrefix(session), GIPCName::MakeQueueName(pid, queueId).GetText(), kDataSize, created)
{
    if (created) {
        GSharedBufferLock lock(*this);
        SetPosition(0);
        WriteInt(1);
        WriteInt(8);
    } else {
        CheckMarker();
    }
}

void GIPCQueue::CheckMarker()
{
    GSharedBufferLock lock(*this);
    SetPosition(0);
    int32_t marker = 0;
    ReadInt(marker);
    if (marker != 1)
        throw GSimpleException(kGErrIPCVersion);
}

bool GIPCQueue::Post(int32_t type, const GBuffer& payload)
{
    return WriteMessage(GProcessInfo::Get().GetCurrentProcessId(), type, payload);
}

bool GIPCQueue::PostUnique(int32_t type, const GBuffer& payload)
{
    return WriteMessageUnique(GProcessInfo::Get().GetCurrentProcessId(), type, payload);
}

bool GIPCQueue::WriteMessage(int32_t sender, int32_t type, const GBuffer& payload)
{
    try {
        GSharedBufferLock lock(*this);
        int32_t end = 0;
        SetPosition(4);
        ReadInt(end);
        if (end < 8 || end > GetSize())
            throw GSimpleException(kGErrIPCVersion);
        const int64_t n = payload.GetLength();
        if (int64_t(GetSize()) - end < n + 20)
            return false;
        SetPosition(end);
        WriteInt(1);
        WriteInt(int32_t(n + 12));
        WriteInt(sender);
        WriteInt(type);
        WriteString(payload);
        SetPosition(4);
        WriteInt(int32_t(end + n + 20));
        return true;
    } catch (const GException&) {
        return false;
    }
}

bool GIPCQueue::WriteMessageUnique(int32_t sender, int32_t type, const GBuffer& payload)
{
    GSharedBufferLock lock(*this);
    if (Contains(type, payload))
        return true;
    return WriteMessage(sender, type, payload);
}

namespace {
// Walks the records from offset 8 to the end; each record's size is checked
// against the area before anything in it is read.
template <class F>
void ForEachRecord(GSharedBuffer& q, F&& f)
{
    int32_t end = 0;
    q.SetPosition(4);
    q.ReadInt(end);
    if (end < 8 || end > q.GetSize())
        throw GSimpleException(kGErrIPCVersion);
    for (int32_t p = 8; p < end;) {
        if (end - p < 8)
            throw GSimpleException(kGErrShmNoData);
        int32_t marker = 0, body = 0;
        q.SetPosition(p);
        q.ReadInt(marker);
        q.ReadInt(body);
        if (body < 12 || body > end - p - 8)
            throw GSimpleException(kGErrShmNoData);
        f(marker, p + 8);
        p += 8 + body;
    }
}
}  // namespace

bool GIPCQueue::Contains(int32_t type, const GBuffer& payload)
{
    GSharedBufferLock lock(*this);
    bool found = false;
    ForEachRecord(*this, [&](int32_t marker, int32_t bodyStart) {
        if (found || marker != 1)
            return;
        int32_t sender = 0, t = 0;
        SetPosition(bodyStart);
        ReadInt(sender);
        ReadInt(t);
        if (t != type)
            return;
        GBuffer bytes;
        ReadString(bytes);
        found = bytes == payload;
    });
    return found;
}

bool GIPCQueue::FitsWhenEmpty(const GBuffer& payload) const
{
    return int64_t(GetSize()) - 8 >= int64_t(payload.GetLength()) + 20;
}

void GIPCQueue::ReadAll(std::vector<GIPCMessage>& out)
{
    out.clear();
    try {
        GSharedBufferLock lock(*this);
        ForEachRecord(*this, [&](int32_t marker, int32_t bodyStart) {
            if (marker != 1)
                return;
            GIPCMessage m;
            SetPosition(bodyStart);
            ReadInt(m.sender);
            ReadInt(m.type);
            ReadString(m.payload);
            out.push_back(std::move(m));
        });
        SetPosition(4);
        WriteInt(8);
    } catch (const GException&) {
    }
}

// ---------------------------------------------------------------- manager

namespace {
GIPCManager* gManager = nullptr;
int32_t gManagerUses = 0;
}  // namespace

void GIPCManager::Start()
{
    if (gManagerUses++ == 0)
        gManager = new GIPCManager();
}

void GIPCManager::Stop()
{
    if (gManagerUses <= 0)
        return;
    if (--gManagerUses == 0) {
        delete gManager;
        gManager = nullptr;
    }
}

GIPCManager* GIPCManager::GetInstance() { return gManager; }

GIPCManager::~GIPCManager()
{
    try {
        RetryPending();
        if (ownQueue_)
            DispatchIncoming();
    } catch (const GException&) {
    }
    StopListening();
}

GIPCDirectory& GIPCManager::Directory()
{
    if (!directory_)
        directory_.reset(new GIPCDirectory(false));
    return *directory_;
}

GDynamicArray<GIPCHandler*>* GIPCManager::HandlersOf(int32_t type)
{
    for (auto& h : handlers_)
        if (h.first == type)
            return h.second.get();
    return nullptr;
}

void GIPCManager::AddHandler(int32_t type, GIPCHandler* handler)
{
    if (handlers_.empty()) {
        int32_t pid = GProcessInfo::Get().GetCurrentProcessId();
        ownQueueId_ = Directory().Register(pid);
        bool created = false;
        ownQueue_.reset(new GIPCQueue(GSessionInfo::GetInstance()->GetCurrentSessionId(), pid, ownQueueId_, created));
        Subscribe(kGSignalIdleTime);
    }
    GDynamicArray<GIPCHandler*>* list = HandlersOf(type);
    if (!list) {
        handlers_.push_back({type, std::make_unique<GDynamicArray<GIPCHandler*>>()});
        list = handlers_.back().second.get();
    }
    list->Append(handler);
}

void GIPCManager::RemoveHandler(int32_t type, GIPCHandler* handler)
{
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
        if (it->first == type) {
            it->second->RemoveValue(handler);
            if (it->second->GetCount() == 0)
                handlers_.erase(it);
            break;
        }
    }
    if (handlers_.empty())
        StopListening();
}

void GIPCManager::StopListening()
{
    Unsubscribe(kGSignalIdleTime);
    directory_.reset();  // unregisters this process's entries
    if (ownQueue_) {
        ownQueue_.reset();
        GSharedMemory::Remove(
            GSessionInfo::Prefix(GSessionInfo::GetInstance()->GetCurrentSessionId()),
            DataName(GIPCName::MakeQueueName(GProcessInfo::Get().GetCurrentProcessId(), ownQueueId_).GetText()));
    }
    ownQueueId_ = 0;
    undelivered_.clear();
}

void GIPCManager::SendToQueue(int32_t session, int32_t pid, int32_t queue, int32_t type, const GBuffer& payload,
                              bool unique)
{
    bool fits = false;
    try {
        // A queue outlives a process that crashed: a dead owner is found here,
        // before anything is posted to its queue, and its queue goes.
        if (!GProcessInfo::Get().IsProcessRunning(pid)) {
            GSharedMemory::Remove(GSessionInfo::Prefix(session),
                                  DataName(GIPCName::MakeQueueName(pid, queue).GetText()));
            throw GCustomException(kGErrGeneral,
                                   GString::FromUTF8("The process " + std::to_string(pid) + " is no longer running"));
        }
        GIPCQueue q(session, pid, queue);
        if (unique ? q.PostUnique(type, payload) : q.Post(type, payload))
            return;
        fits = q.FitsWhenEmpty(payload);
    } catch (const GException&) {
        if (std::find(deadProcesses_.begin(), deadProcesses_.end(), pid) == deadProcesses_.end())
            deadProcesses_.push_back(pid);
        throw;
    }
    if (!fits)
        throw GSimpleException(kGErrIPCTooLarge);
    pending_.push_back(Pending{session, pid, queue, type, payload, unique});
}

void GIPCManager::Send(int32_t pid, int32_t type, const GBuffer& payload, bool unique)
{
    struct Purge {
        GIPCManager* m;
        ~Purge() { m->PurgeDeadProcesses(); }
    } purge{this};
    int32_t session = 0;
    std::vector<int32_t> queues;
    Directory().GetQueuesOfProcess(pid, session, queues);
    for (int32_t q : queues)
        SendToQueue(session, pid, q, type, payload, unique);
}

void GIPCManager::SendToProcess(int32_t pid, int32_t type, const GBuffer& payload) { Send(pid, type, payload, false); }
void GIPCManager::SendToProcessUnique(int32_t pid, int32_t type, const GBuffer& payload)
{
    Send(pid, type, payload, true);
}

void GIPCManager::Broadcast(int32_t type, const GBuffer& payload)
{
    std::vector<GIPCEntry> all;
    Directory().ListAll(all);
    for (const GIPCEntry& e : all) {
        try {
            SendToQueue(e.session, e.process, e.queue, type, payload, false);
        } catch (const GException&) {
        }
    }
    PurgeDeadProcesses();
}

void GIPCManager::BroadcastUnique(int32_t type, const GBuffer& payload)
{
    std::vector<GIPCEntry> all;
    Directory().ListAll(all);
    for (const GIPCEntry& e : all) {
        try {
            SendToQueue(e.session, e.process, e.queue, type, payload, true);
        } catch (const GException&) {
        }
    }
    PurgeDeadProcesses();
}

void GIPCManager::WaitForProcess(int32_t pid, int32_t timeoutMs)
{
    const uint64_t start = qxos::MonotonicMillis();
    for (;;) {
        if (!GProcessInfo::Get().IsProcessRunning(pid))
            throw GSimpleException(kGErrIPCNotRunning);
        if (Directory().ContainsProcess(pid))
            return;
        if (timeoutMs >= 0 && qxos::MonotonicMillis() - start >= uint64_t(timeoutMs))
            throw GSimpleException(kGErrIPCNotRunning);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int32_t GIPCManager::GetProcessState(int32_t pid)
{
    int32_t session = 0;
    std::vector<int32_t> queues;
    Directory().GetQueuesOfProcess(pid, session, queues);
    if (queues.empty())
        return 0;
    if (!GProcessInfo::Get().IsProcessRunning(pid))
        return 1;
    for (int32_t q : queues) {
        try {
            GIPCQueue queue(session, pid, q);
        } catch (const GException&) {
            return 1;
        }
    }
    return 2;
}

void GIPCManager::Receive(int32_t id, const GEmptyMessage&)
{
    if (id != kGSignalIdleTime)
        return;
    ProcessNow();
}

void GIPCManager::ProcessNow()
{
    RetryPending();
    DispatchIncoming();
}

void GIPCManager::RetryPending()
{
    std::vector<Pending> records;
    records.swap(pending_);
    for (Pending& p : records) {
        try {
            GIPCQueue q(p.session, p.pid, p.queue);
            if (!(p.unique ? q.PostUnique(p.type, p.payload) : q.Post(p.type, p.payload)))
                pending_.push_back(std::move(p));
        } catch (const GException&) {
            // the target is gone: the record is dropped
        }
    }
}

void GIPCManager::DispatchIncoming()
{
    if (!ownQueue_)
        return;
    std::vector<GIPCMessage> messages;
    messages.swap(undelivered_);
    std::vector<GIPCMessage> read;
    ownQueue_->ReadAll(read);
    messages.insert(messages.end(), read.begin(), read.end());
    for (size_t k = 0; k < messages.size(); ++k) {
        const GIPCMessage& m = messages[k];
        GDynamicArray<GIPCHandler*>* list = HandlersOf(m.type);
        if (!list)
            continue;
        GDynamicArray<GIPCHandler*>::Iterator it(*list);
        try {
            while (it.Step()) {
                it.Get()->HandleMessage(m);
                if (!HandlersOf(m.type))
                    break;  // the last handler of the type removed itself
            }
        } catch (...) {
            // The exception goes to the caller; the messages after this one are no longer
            // in the queue, so they wait here for the next dispatch instead of being lost.
            undelivered_.assign(messages.begin() + std::ptrdiff_t(k) + 1, messages.end());
            throw;
        }
    }
}

void GIPCManager::PurgeDeadProcesses()
{
    for (auto it = deadProcesses_.rbegin(); it != deadProcesses_.rend(); ++it) {
        int32_t pid = *it;
        Directory().RemoveProcess(pid);
        pending_.erase(
            std::remove_if(pending_.begin(), pending_.end(), [pid](const Pending& p) { return p.pid == pid; }),
            pending_.end());
    }
    deadProcesses_.clear();
}
