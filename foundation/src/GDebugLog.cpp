/*
 * Writes topic-based log lines to a stream, with settings read from a file in the debug folder.
 * Each call to Log asks the settings whether the topic is on, remembers the answer, and builds and
 * writes one line when it is. LogData relies on that remembered answer and so belongs right after
 * a Log call. The output file is opened at the first write unless a stream was handed in. One
 * shared log, owned through SetInstance, serves the static entry points, which do nothing while it
 * is not set.
 */
#include "foundation/GDebugLog.h"

#include "foundation/GBin2TextStream.h"
#include "foundation/GDateTime.h"
#include "foundation/GException.h"
#include "foundation/GFile.h"
#include "foundation/GPrefModule.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

namespace {
// Owned here: SetInstance deletes the previous log when another one replaces it.
GDebugLog* gLog = nullptr;

bool EndsWith(const GBuffer& b, const char* two)
{
    int32_t n = b.GetLength();
    return n >= 2 && b.GetData()[n - 2] == two[0] && b.GetData()[n - 1] == two[1];
}

// The log file: written through (O_SYNC) and held under an exclusive advisory
// lock, which tells other processes that it is in use.
class LogFileStream : public GOutStream {
public:
    explicit LogFileStream(int fd) : fd_(fd) {}
    // Closing the descriptor also gives up the lock, which frees the file name for other
    // processes.
    ~LogFileStream() override { close(fd_); }
    // One write call may take just part of the bytes, so the loop goes on until none are left. An
    // interrupted call is repeated, and other errors are thrown. The return value is therefore the
    // full length.
    int32_t Write(const GBuffer& bytes) override
    {
        const unsigned char* p = bytes.GetData();
        int32_t left = bytes.GetLength();
        while (left > 0) {
            ssize_t w = ::write(fd_, p, size_t(left));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                throw PWin32SystemException(errno);
            }
            p += w;
            left -= int32_t(w);
        }
        return bytes.GetLength();
    }

private:
    int fd_;
};

// Reads a boolean: "TRUE"/"1" true, "FALSE"/"0" false, else unchanged.
void ReadBool(const GPrefSection& s, const char* key, bool& out)
{
    const GString* v = s.Lookup(GBuffer(key));
    if (!v)
        return;
    GString u(*v);
    u.ToUpper();
    if (u == GString("TRUE") || u == GString("1"))
        out = true;
    else if (u == GString("FALSE") || u == GString("0"))
        out = false;
}
}  // namespace

// Gives file:line@function with the folders cut off at either kind of slash: "src/a/b.cpp", 12 and
// "Run" become "b.cpp:12@Run". Null file or function pointers are accepted.
GBuffer GSourceLocation::ToText() const
{
    std::string f = file ? file : "";
    size_t cut = f.find_last_of("\\/");
    std::string t = (cut == std::string::npos ? f : f.substr(cut + 1)) + ":" + std::to_string(line);
    if (function)
        t += std::string("@") + function;
    return GBuffer(t.data(), int32_t(t.size()));
}

GPathName GDebugLog::GetDebugFolder()
{
    GPathName p;
    p.SetToDebugFolder();
    return p;
}

// The settings file (.tpr) and the log file (.tra) share this name, so it must give the same
// result at each call.
GBuffer GDebugLog::GetBaseName()
{
    GString base;
    GPathName(GPathName::kLibraryFile).GetBaseName(base);
    if (base.IsEmpty())
        base = GString("foundation");
    return base.ConvertTo(GGetPlatformEncoding());
}

GDebugLog::GDebugLog()
{
    GPathName settings = GetDebugFolder();
    GString name(GetBaseName(), GGetPlatformEncoding());
    name.Append(GString(".tpr"));
    settings.AppendString(name);
    try {
        if (settings.IsFile())
            LoadSettings(settings);
    } catch (const GException&) {
        // An unreadable settings file leaves every topic off.
    }
}

// Delegates first, so the settings are loaded here as well. With a stream given, GetStream never
// opens a file; owns decides whether the destructor deletes the stream.
GDebugLog::GDebugLog(GOutStream* stream, bool owns) : GDebugLog()
{
    stream_ = stream;
    ownsStream_ = owns;
}

GDebugLog::~GDebugLog()
{
    if (ownsStream_)
        delete stream_;
}

void GDebugLog::SetInstance(GDebugLog* log)
{
    if (gLog != log)
        delete gLog;
    gLog = log;
}

GDebugLog* GDebugLog::GetInstance() { return gLog; }

// The defaults have to be read first, because KindFlags builds each topic's starting flags from
// them.
void GDebugLog::LoadSettings(const GPathName& file)
{
    GPrefSections sections;
    GDictBufferReader reader(sections, GString("#BEGINPREFS"), GString("#ENDPREFS"));
    reader.ReadFile(file, nullptr);
    if (GPrefSection* d = sections.Lookup(GBuffer("Defaults"))) {
        ReadBool(*d, "Log", log_);
        ReadBool(*d, "LogAssert", logAssert_);
        ReadBool(*d, "LogDetail", logDetail_);
        ReadBool(*d, "AssertOnLog", assertOnLog_);
        ReadBool(*d, "AssertOnAssert", assertOnAssert_);
        ReadBool(*d, "AssertOnDetail", assertOnDetail_);
        ReadBool(*d, "LogLocation", logLocation_);
        ReadBool(*d, "LogTime", logTime_);
        ReadBool(*d, "AlwaysUseNewFile", alwaysUseNewFile_);
        if (const GString* v = d->Lookup(GBuffer("Indent")); v && !v->IsEmpty())
            indent_ = v->ConvertTo(GGetPlatformEncoding());
        if (const GString* v = d->Lookup(GBuffer("Prefix")); v && !v->IsEmpty())
            prefix_ = v->ConvertTo(GGetPlatformEncoding());
        // Removed so that the loop below does not take it for a topic.
        sections.Remove(GBuffer("Defaults"));
    }
    // A topic's own keys override the flags of its kind; bit 1 means log and bit 2 means assert.
    // With LogDetail on, AssertOnDetail off and Assert=1 in its section, a topic ending in "DE"
    // starts at 1 and is stored as 3.
    sections.ForEach([&](const GBuffer& topic, const GPrefSection& s) {
        int32_t flags = KindFlags(topic);
        bool log = flags & 1, assert = (flags & 2) != 0;
        ReadBool(s, "Log", log);
        ReadBool(s, "Assert", assert);
        topics_.Insert(topic, (log ? 1 : 0) | (assert ? 2 : 0));
    });
}

// The last two letters of a topic pick its group of defaults: "AS", "DE", or the general ones for
// other endings.
int32_t GDebugLog::KindFlags(const GBuffer& topic) const
{
    if (EndsWith(topic, "AS"))
        return (logAssert_ ? 1 : 0) | (assertOnAssert_ ? 2 : 0);
    if (EndsWith(topic, "DE"))
        return (logDetail_ ? 1 : 0) | (assertOnDetail_ ? 2 : 0);
    return (log_ ? 1 : 0) | (assertOnLog_ ? 2 : 0);
}

// A topic with a section in the settings file uses its stored flags; one without falls back to the
// defaults of its kind.
bool GDebugLog::IsLogEnabled(const GBuffer& topic) const
{
    const int32_t* f = topics_.Lookup(topic);
    return ((f ? *f : KindFlags(topic)) & 1) != 0;
}

bool GDebugLog::IsAssertEnabled(const GBuffer& topic) const
{
    const int32_t* f = topics_.Lookup(topic);
    return ((f ? *f : KindFlags(topic)) & 2) != 0;
}

void GDebugLog::Log(const GBuffer& topic, const GSourceLocation& where, const char* message)
{
    Log(topic, where, GBuffer(message ? message : ""));
}

// Leave is called on both paths, also when Enter refuses the call.
void GDebugLog::Log(const GBuffer& topic, const GSourceLocation& where, const GBuffer& message)
{
    if (!Enter()) {
        Leave();
        return;
    }
    // A guard object is used so that Leave also runs when writing throws.
    struct LeaveGuard {
        GDebugLog* l;
        ~LeaveGuard() { l->Leave(); }
    } guard{this};
    // Kept for LogData, which has no topic to ask about.
    lastDecision_ = IsLogEnabled(topic);
    if (lastDecision_)
        WriteLine(topic, where, message);
}

void GDebugLog::WriteLine(const GBuffer& topic, const GSourceLocation& where, const GBuffer& message)
{
    // The line break comes first and none is written at the end, so bytes from a following LogData
    // continue on the same line.
    GBuffer line("\n");
    for (int32_t i = 0; i < indentLevel_; ++i)
        line.Append(indent_);
    line.Append(prefix_);
    line.Append(topic);
    line.Append(" ");
    if (logLocation_) {
        line.Append(where.ToText());
        line.Append(" ");
    }
    if (logTime_) {
        GString t;
        GDateTime(true).FormatTime(t, false, GString());
        line.Append(t.ConvertTo(GGetPlatformEncoding()));
        line.Append(" ");
    }
    line.Append(message);
    GOutStream& out = GetStream();
    out.Write(line);
    out.Flush();
}

// Reads from a clone, so the caller's stream keeps its position. The bytes are written as they
// are, without a prefix or line break.
void GDebugLog::LogData(const GInStream& in, int32_t count)
{
    if (!lastDecision_ || count <= 0)
        return;
    std::unique_ptr<GInStream> copy(in.Clone());
    if (!copy)
        return;
    GBuffer bytes;
    copy->Read(bytes, count);
    GetStream().Write(bytes);
    GetStream().Flush();
}

// The topic ends in "AS", so the assert defaults apply unless the settings file has a section for
// it.
void GDebugLog::Assert(const char* message, const GSourceLocation& where)
{
    if (gLog)
        gLog->Log(GBuffer("AssertAS"), where, message);
}

void GDebugLog::EndScope(const GLogScope& scope)
{
    if (!gLog)
        return;
    // Lowered before the line is written, so the "Ending:" line stands at the outer level. This
    // happens even when the topic is switched off.
    --gLog->indentLevel_;
    GBuffer m("Ending:");
    m.Append(scope.name);
    gLog->Log(scope.topic, scope.location, m);
}

// Opens the file on first use and then keeps returning the same stream. Throws with the last error
// when no name could be opened and locked.
GOutStream& GDebugLog::GetStream()
{
    if (stream_)
        return *stream_;
    GPathName folder = GetDebugFolder();
    std::string dir = folder.GetFileSystemPath();
    std::string base(reinterpret_cast<const char*>(GetBaseName().GetData()), size_t(GetBaseName().GetLength()));
    if (!folder.IsFolder())
        folder.CreateFolder();
    int lastError = 0;
    // Twelve attempts, numbered 0 to 11: the plain name, then the numbered names up to 11 (a
    // name in use, or one asked to be new, moves on to the numbered name of its attempt).
    for (int n = -1; n <= 11; ++n) {
        // The counter -1 gives the plain name, 0 gives "name (0)", and so on.
        std::string name = n < 0 ? base : base + " (" + std::to_string(n) + ")";
        std::string path = dir + "/" + name + ".tra";
        if (n < 0 && alwaysUseNewFile_ && access(path.c_str(), F_OK) == 0)
            continue;
        // The file is not truncated on opening, since another process may still be writing it. It
        // is emptied below, once the lock is held.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_SYNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        // Does not wait for the lock: a held one sends the loop to the next name.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {  // another process writes it
            lastError = errno;
            close(fd);
            continue;
        }
        if (ftruncate(fd, 0) != 0) {
            lastError = errno;
            close(fd);
            continue;
        }
        stream_ = new LogFileStream(fd);
        // Makes the destructor delete the stream, which closes the file.
        ownsStream_ = true;
        return *stream_;
    }
    throw PWin32SystemException(lastError ? lastError : EBUSY);
}
