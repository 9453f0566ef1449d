#include "foundation/GProcessInfo.h"

#include "platform/os/ipc_shared.h"

#include "platform/os/os.h"

#include <vector>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
GProcessInfo* gInfo = nullptr;

uint64_t MemInfo(const char* key)
{
    std::ifstream f("/proc/meminfo");
    std::string line;
    const std::string k = std::string(key) + ":";
    while (std::getline(f, line)) {
        if (line.rfind(k, 0) == 0) {
            std::istringstream is(line.substr(k.size()));
            uint64_t kb = 0;
            is >> kb;
            return kb * 1024;
        }
    }
    return 0;
}

// The processes of /proc with their executable's file name (processes whose
// executable cannot be read are left out, as are those of other users when
// currentUserOnly is set).
template <class F>
void ForEachProcess(bool currentUserOnly, F&& f)
{
    std::vector<qxos::DirEntry> entries;
    if (!qxos::ListDirectory("/proc", entries))
        return;
    for (const qxos::DirEntry& e : entries) {
        char* end = nullptr;
        long pid = std::strtol(e.name.c_str(), &end, 10);
        if (!end || *end || pid <= 0)
            continue;
        std::string dir = std::string("/proc/") + e.name;
        struct stat st;
        if (stat(dir.c_str(), &st) != 0)
            continue;
        if (currentUserOnly && st.st_uid != getuid())
            continue;
        char buf[4096];
        ssize_t n = readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
        if (n <= 0)
            continue;
        std::string exe(buf, size_t(n));
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        size_t slash = exe.find_last_of('/');
        f(int32_t(pid), exe.substr(slash == std::string::npos ? 0 : slash + 1));
    }
}
}  // namespace

void GProcessInfo::SetInstance(GProcessInfo* info)
{
    if (gInfo != info)
        delete gInfo;
    gInfo = info;
}

GProcessInfo* GProcessInfo::GetInstance() { return gInfo; }

GProcessInfo& GProcessInfo::Get()
{
    static PWinProcessInfo builtIn;
    return gInfo ? *gInfo : builtIn;
}

uint64_t PWinProcessInfo::GetTotalPhysicalMemory() { return MemInfo("MemTotal"); }
uint64_t PWinProcessInfo::GetAvailablePhysicalMemory() { return MemInfo("MemAvailable"); }

void PWinProcessInfo::FindProcesses(const GString& name, std::vector<int32_t>& out, bool currentUserOnly)
{
    out.clear();
    ForEachProcess(currentUserOnly, [&](int32_t pid, const std::string& n) {
        if (GString::FromUTF8(n) == name)
            out.push_back(pid);
    });
}

void PWinProcessInfo::ListProcessNames(GStringArray& out, bool currentUserOnly)
{
    out.DestroyAll();
    ForEachProcess(currentUserOnly, [&](int32_t, const std::string& n) { out.Append(GString::FromUTF8(n)); });
}

int32_t PWinProcessInfo::GetCurrentProcessId() { return int32_t(getpid()); }

bool PWinProcessInfo::IsProcessRunning(int32_t pid)
{
    if (!qxos::ProcessExists(pid))
        return false;
    // A process that has ended but was not yet reaped is not running.
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s;
    std::getline(f, s);
    size_t close = s.rfind(')');
    return close == std::string::npos || close + 2 >= s.size() || s[close + 2] != 'Z';
}

void PWinProcessInfo::GetChildProcesses(std::vector<int32_t>& out, int32_t pid)
{
    out.clear();
    std::vector<qxos::DirEntry> entries;
    if (!qxos::ListDirectory("/proc", entries))
        return;
    for (const qxos::DirEntry& e : entries) {
        char* end = nullptr;
        long child = std::strtol(e.name.c_str(), &end, 10);
        if (!end || *end || child <= 0)
            continue;
        std::ifstream f(std::string("/proc/") + e.name + "/stat");
        std::string s;
        std::getline(f, s);
        size_t close = s.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream is(s.substr(close + 2));
        char state;
        long parent = 0;
        if (is >> state >> parent && parent == pid)
            out.push_back(int32_t(child));
    }
}

GPathName PWinProcessInfo::GetExecutablePath() { return GPathName(GPathName::kProgramFile); }

GSessionInfo* GSessionInfo::GetInstance()
{
    static PWinSessionInfo info;
    return &info;
}

GBuffer GSessionInfo::Prefix(int32_t sessionId)
{
    GString p;
    GetInstance()->GetObjectNamePrefix(p, sessionId);
    return p.ConvertTo(GASCIIEncoding::GetInstance());
}
