#include "foundation/GPlatformObjects.h"

#include "foundation/GLibrary.h"
#include "foundation/GPlatform.h"
#include "foundation/GProcessInfo.h"
#include "foundation/PRegistryKey.h"

#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

namespace {
int32_t gPlatformUses = 0;
GSystemInfo* gSystemInfo = nullptr;

void Line(GString& out, const char* label, const std::string& value)
{
    out.Append(GString::FromUTF8(std::string(label) + "\t" + value + "\n"));
}
std::string Num(int64_t v) { return std::to_string(v); }
}  // namespace

bool GPlatformObjects::Start()
{
    if (gPlatformUses++ > 0)
        return true;
    PWinPlatformEncodingFactory::SetInstance(new PWinPlatformEncodingFactory());
    GFileTypeImp::SetInstance(new PWinFileTypeImp());
    GProcessInfo::SetInstance(new PWinProcessInfo());
    GSystemInfo::SetInstance(new PWin32SystemInfo());
    GSetLineEndMode(true, true);
    return true;
}

void GPlatformObjects::Stop()
{
    if (gPlatformUses <= 0)
        return;
    if (--gPlatformUses == 0)
        DeleteAll();
}

void GPlatformObjects::DeleteAll()
{
    GSystemInfo::SetInstance(nullptr);
    GProcessInfo::SetInstance(nullptr);
    PWinPlatformEncodingFactory::SetInstance(nullptr);
    GFileTypeImp::SetInstance(nullptr);
}

int32_t GPlatformObjects::GetUseCount() { return gPlatformUses; }

bool PWinFileTypeImp::GetDescriptionForExtension(const GString& extension, GString& out)
{
    const GString root("HKEY_CLASSES_ROOT");
    GString key(".");
    key.Append(extension);
    PRegistryKey ext(root, key);
    if (!ext.IsOpen())
        return false;
    GString className;
    int32_t type = 0;
    if (!ext.ReadString(GString(""), className, 100, type) || type != kRegSz || className.IsEmpty())
        return false;
    PRegistryKey cls(root, className);
    if (!cls.IsOpen())
        return false;
    GString text;
    if (!cls.ReadString(GString(""), text, 100, type) || type != kRegSz)
        return false;
    out = text;
    return true;
}

void GSystemInfo::SetInstance(GSystemInfo* info)
{
    if (gSystemInfo != info)
        delete gSystemInfo;
    gSystemInfo = info;
}

GSystemInfo* GSystemInfo::GetInstance() { return gSystemInfo; }

void PWin32SystemInfo::WriteProcessorReport(GString& out)
{
    struct utsname u {};
    uname(&u);
    Line(out, "Num Processors:", Num(GPlatform::GetProcessorCount()));
    std::string machine = u.machine;
    int code = machine == "x86_64"                                                       ? 9
               : (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") ? 0
                                                                                         : -1;
    const char* name = code == 9 ? "x64" : code == 0 ? "x86" : "Architecture unknown";
    out.Append(GString::FromUTF8("Processor Architecture:\t" + Num(code < 0 ? 0xFFFF : code) + "  (" + name + ")\n"));
    Line(out, "Processor Level:", machine);
    Line(out, "Processor Revision:", "0");
    out.Append(GString("\t\n"));
}

void PWin32SystemInfo::WriteSystemReport(GString& out)
{
    struct utsname u {};
    uname(&u);
    std::string release = u.release;
    int major = 0, minor = 0, build = 0;
    std::sscanf(release.c_str(), "%d.%d.%d", &major, &minor, &build);
    Line(out, "Windows Major Version:", Num(major));
    Line(out, "Windows Minor Version:", Num(minor));
    Line(out, "Build number:", Num(build));
    Line(out, "Platform ID:", Num(GPlatform::GetPlatformID()));
    Line(out, "OS Description:", std::string(u.sysname) + " " + u.release + " " + u.version);
    out.Append(GString("\t\n"));
}

void PWin32SystemInfo::WriteMemoryReport(GString& out)
{
    struct sysinfo si {};
    sysinfo(&si);
    const int64_t unit = si.mem_unit ? si.mem_unit : 1;
    struct rlimit as {};
    getrlimit(RLIMIT_AS, &as);
    const int64_t virtualTotal = as.rlim_cur == RLIM_INFINITY ? int64_t(1) << 47 : int64_t(as.rlim_cur);
    int64_t used = 0;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            used = std::stoll(line.substr(7)) * 1024;
    Line(out, "Memory Total physical:", Num(int64_t(GProcessInfo::Get().GetTotalPhysicalMemory())));
    Line(out, "Memory Available physical:", Num(int64_t(GProcessInfo::Get().GetAvailablePhysicalMemory())));
    Line(out, "Memory Total pagefile:", Num(int64_t(si.totalswap) * unit));
    Line(out, "Memory Available pagefile:", Num(int64_t(si.freeswap) * unit));
    Line(out, "Memory Total virtual:", Num(virtualTotal));
    Line(out, "Memory Available virtual:", Num(virtualTotal - used));
    out.Append(GString("\t\n"));
}

GPathName PWin32SystemInfo::FindLibrary(const GPathName& folder, const GString& name)
{
    const GString ext("so");
    std::vector<GPathName> places = {folder};
    for (const char* p : {"/usr/lib", "/lib"}) {
        GPathName f;
        f.SetFileSystemPath(p);
        places.push_back(f);
    }
    for (GPathName candidate : places) {
        candidate.AppendString(name);
        candidate.SetExtension(ext);
        candidate.RequireAbsolute();
        if (candidate.IsFile())
            return candidate;
    }
    return GPathName();
}
