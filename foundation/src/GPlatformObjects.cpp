/*
 * Sets up the process-wide platform services and builds the plain-text reports on processor,
 * system and memory. Start and Stop are counted in gPlatformUses: the first Start creates the
 * shared instances and the Stop that brings the count back to zero destroys them, so the two calls
 * must be paired. The report methods append to the caller's string, mostly through Line, with
 * numbers from uname, sysinfo, getrlimit and /proc. File type descriptions come from the registry,
 * while library lookup and version texts rely on CDLLVersion.
 */
#include "foundation/GPlatformObjects.h"

#include "foundation/CDLLVersion.h"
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

// Appends label, tab, value and newline without clearing out, so several reports can go into one
// string.
void Line(GString& out, const char* label, const std::string& value)
{
    out.Append(GString::FromUTF8(std::string(label) + "\t" + value + "\n"));
}
std::string Num(int64_t v) { return std::to_string(v); }

// The processor's level and revision as the x86 convention gives them: the family, and the model
// in the high byte with the stepping in the low one, read from the kernel's description of the
// first processor. Processors that describe themselves otherwise report 0 for both.
void ProcessorLevelAndRevision(int64_t& level, int64_t& revision)
{
    level = revision = 0;
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    int64_t family = -1, model = -1, stepping = -1;
    while (std::getline(cpuinfo, line) && !line.empty()) {  // the first processor's block
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // The kernel pads keys with tabs, so the padding is cut before the exact comparisons
        // below; these also keep "model name" from being taken for "model".
        std::string key = line.substr(0, colon);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        const long long value = std::strtoll(line.c_str() + colon + 1, nullptr, 10);
        if (key == "cpu family")
            family = value;
        else if (key == "model")
            model = value;
        else if (key == "stepping")
            stepping = value;
    }
    if (family < 0)
        return;
    level = family;
    // Model 158 with stepping 10 gives 0x9E0A, which is 40458. If either is missing the revision
    // stays 0 while the level is still reported.
    if (model >= 0 && stepping >= 0)
        revision = ((model & 0xFF) << 8) | (stepping & 0xFF);
}

// Four decimal numbers joined by "." from a dotted version text (missing numbers 0); empty
// when the text does not start with a number.
std::string FourPartVersion(const char* text)
{
    if (!text || *text < '0' || *text > '9')
        return {};
    std::string out;
    const char* at = text;
    for (int part = 0; part < 4; ++part) {
        long long n = 0;
        if (*at >= '0' && *at <= '9') {
            char* end = nullptr;
            n = std::strtoll(at, &end, 10);
            at = end;
            if (*at == '.')
                ++at;
        }
        // Each part is cut to 16 bits, so 65537 is written as 1.
        out += (part ? "." : "") + std::to_string(n & 0xFFFF);
    }
    return out;
}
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

// Leaves the use count alone, so Start creates the objects again only once the count is back at
// zero.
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
    // The lookup takes two steps: the default value of ".txt" names a class, and the default value
    // of that class is the description. The caller's out is written only on success.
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

// Takes ownership of info and deletes the previous instance. Setting the current instance again
// must not delete it, hence the comparison.
void GSystemInfo::SetInstance(GSystemInfo* info)
{
    if (gSystemInfo != info)
        delete gSystemInfo;
    gSystemInfo = info;
}

GSystemInfo* GSystemInfo::GetInstance() { return gSystemInfo; }

int32_t PWin32SystemInfo::ArchitectureCode(const std::string& machine)
{
    if (machine == "x86_64" || machine == "amd64")
        return 9;
    if (machine.size() == 4 && machine[0] == 'i' && machine[1] >= '3' && machine[1] <= '6' && machine.substr(2) == "86")
        return 0;
    if (machine == "ia64")
        return 6;
    if (machine == "aarch64" || machine == "arm64")
        return 12;
    // Tested after "arm64", which starts with the same letters but must give 12; "armv7l" ends up
    // here.
    if (machine.rfind("arm", 0) == 0)
        return 5;
    return 0xFFFF;  // the architecture the system has no code for
}

const char* PWin32SystemInfo::ArchitectureName(int32_t code)
{
    switch (code) {
    case 0:
        return "x86";
    case 6:
        return "Intel Itanium Processor Family (IPF)";
    case 9:
        return "x64";
    case 0xFFFF:
        return "Architecture not known by the OS";
    default:
        return "Architecture unknown";
    }
}

void PWin32SystemInfo::WriteProcessorReport(GString& out)
{
    // Zeroed first, so a failing uname leaves an empty machine name, which ArchitectureCode maps
    // to 0xFFFF.
    struct utsname u {};
    uname(&u);
    Line(out, "Num Processors:", Num(GPlatform::GetProcessorCount()));
    const int32_t code = ArchitectureCode(u.machine);
    out.Append(GString::FromUTF8("Processor Architecture:\t" + Num(code) + "  (" + ArchitectureName(code) + ")\n"));
    int64_t level = 0, revision = 0;
    ProcessorLevelAndRevision(level, revision);
    Line(out, "Processor Level:", Num(level));
    Line(out, "Processor Revision:", Num(revision));
    if (GPlatform::IsWow64())
        out.Append(GString("Running under Wow64\n"));
    out.Append(GString("\t\n"));
}

void PWin32SystemInfo::WriteSystemReport(GString& out)
{
    struct utsname u {};
    uname(&u);
    std::string release = u.release;
    int major = 0, minor = 0, build = 0;
    // Only the leading numbers are read: "5.15.0-91-generic" gives 5, 15 and 0. Numbers the text
    // lacks keep their 0.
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
    // sysinfo counts swap in blocks of mem_unit bytes; a 0 is replaced by 1 so that it does not
    // zero the products below.
    const int64_t unit = si.mem_unit ? si.mem_unit : 1;
    struct rlimit as {};
    getrlimit(RLIMIT_AS, &as);
    // With no limit on the address space, 2 to the power 47 bytes (128 TiB) is reported as the
    // total.
    const int64_t virtualTotal = as.rlim_cur == RLIM_INFINITY ? int64_t(1) << 47 : int64_t(as.rlim_cur);
    int64_t used = 0;
    std::ifstream status("/proc/self/status");
    std::string line;
    // The kernel gives this value in kB, so "VmSize: 2048 kB" becomes 2097152 bytes; stoll skips
    // the blanks and stops before the unit.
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

// Tries the caller's folder first, then the system folders in order, and returns the first
// candidate that is a file. An empty path means nothing was found.
GPathName PWin32SystemInfo::FindLibrary(const GPathName& folder, const GString& name)
{
    const GString ext("so");
    std::vector<GPathName> places = {folder};
    // The system folder is the one the C library was loaded from (on Debian the multiarch folder,
    // /usr/lib/x86_64-linux-gnu), then the plain library folders.
    std::vector<std::string> system;
    std::string libc = "libc.so.6";
    if (CDLLVersion::MakeSearchPath(libc, 1)) {
        const size_t slash = libc.find_last_of('/');
        if (slash != std::string::npos && slash > 0)
            system.push_back(libc.substr(0, slash));
    }
    system.insert(system.end(), {"/usr/lib", "/lib"});
    for (const std::string& p : system) {
        GPathName f;
        f.SetFileSystemPath(p.c_str());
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

GString PWin32SystemInfo::GetFileVersionText(const GPathName& path)
{
    const std::string file = path.GetFileSystemPath();
    if (file.empty())
        return GString();
    // FourPartVersion accepts null and text without a leading digit, so a file with no usable
    // version gives an empty string.
    return GString::FromUTF8(FourPartVersion(CDLLVersion::GetFileVersionText(file)));
}
