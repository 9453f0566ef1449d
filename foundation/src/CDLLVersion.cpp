#include "foundation/CDLLVersion.h"

#include "platform/os/os.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
char gText[256];

// Three numbers separated by sep; each read as a decimal after leading blanks,
// stopping at the first other character.
bool Parse(const std::string& text, char sep, int32_t& major, int32_t& minor, int32_t& third)
{
    int32_t* out[3] = {&major, &minor, &third};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (pos > text.size())
            return false;
        size_t next = text.find(sep, pos);
        std::string part = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        long v = std::strtol(part.c_str(), nullptr, 10);
        *out[i] = int32_t(v < 0 ? 0 : v > INT32_MAX ? INT32_MAX : v);
        if (next == std::string::npos && i < 2)
            return false;
        pos = next == std::string::npos ? text.size() + 1 : next + 1;
    }
    return true;
}
// The folder that holds the C library (the multiarch folder on Debian).
std::string SystemLibraryFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&std::strtol), &info) || !info.dli_fname)
        return "/lib";
    char real[PATH_MAX];
    if (!realpath(info.dli_fname, real))
        return "/lib";
    std::string f = real;
    size_t slash = f.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/lib" : f.substr(0, slash);
}

// A bounded reader of one ELF file: every read is checked against the file size.
class ElfFile {
public:
    explicit ElfFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct stat st;
        if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
            size_ = uint64_t(st.st_size);
    }
    ~ElfFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    bool Read(uint64_t pos, void* out, uint64_t len) const
    {
        if (len > size_ || pos > size_ - len)
            return false;
        return pread(fd_, out, size_t(len), off_t(pos)) == ssize_t(len);
    }
    // An unsigned value of width bytes in the file's byte order.
    bool Value(uint64_t pos, int width, uint64_t& out) const
    {
        unsigned char b[8];
        if (!Read(pos, b, uint64_t(width)))
            return false;
        out = 0;
        for (int i = 0; i < width; ++i)
            out |= uint64_t(b[bigEndian_ ? width - 1 - i : i]) << (8 * i);
        return true;
    }
    bool Open()
    {
        unsigned char id[16];
        if (!Read(0, id, sizeof id) || std::memcmp(id,
                                                   "\x7f"
                                                   "ELF",
                                                   4) != 0)
            return false;
        if ((id[4] != 1 && id[4] != 2) || (id[5] != 1 && id[5] != 2))
            return false;
        wide_ = id[4] == 2;
        bigEndian_ = id[5] == 2;
        return true;
    }
    bool wide_ = false;

private:
    int fd_;
    uint64_t size_ = 0;
    bool bigEndian_ = false;
};

// The SONAME of an ELF library, or empty.
std::string ReadSoname(const std::string& path)
{
    ElfFile f(path);
    if (!f.Open())
        return {};
    const bool w = f.wide_;
    const int addr = w ? 8 : 4;
    uint64_t shoff, shentsize, shnum;
    if (!f.Value(w ? 0x28 : 0x20, addr, shoff) || !f.Value(w ? 0x3A : 0x2E, 2, shentsize) ||
        !f.Value(w ? 0x3C : 0x30, 2, shnum))
        return {};
    if (shentsize < uint64_t(w ? 0x40 : 0x28))
        return {};
    struct Section {
        uint64_t type = 0, offset = 0, size = 0, link = 0, entsize = 0;
    };
    auto section = [&](uint64_t index, Section& s) {
        if (index >= shnum)
            return false;
        const uint64_t at = shoff + index * shentsize;  // shnum and shentsize are 16-bit: no wrap
        if (at < shoff)
            return false;
        return f.Value(at + 4, 4, s.type) && f.Value(at + (w ? 0x18 : 0x10), addr, s.offset) &&
               f.Value(at + (w ? 0x20 : 0x14), addr, s.size) && f.Value(at + (w ? 0x28 : 0x18), 4, s.link) &&
               f.Value(at + (w ? 0x38 : 0x24), addr, s.entsize);
    };
    constexpr uint64_t kDynamicSection = 6, kSonameTag = 14, kNullTag = 0;
    constexpr uint64_t kMaxDynamicEntries = 1u << 16;
    for (uint64_t i = 0; i < shnum; ++i) {
        Section dyn;
        if (!section(i, dyn) || dyn.type != kDynamicSection)
            continue;
        Section strtab;
        if (!section(dyn.link, strtab))
            return {};
        const uint64_t entry = uint64_t(addr) * 2;
        if (dyn.offset > UINT64_MAX - dyn.size)
            return {};
        const uint64_t count = std::min(dyn.size / entry, kMaxDynamicEntries);
        for (uint64_t k = 0; k < count; ++k) {
            uint64_t tag, val;
            if (!f.Value(dyn.offset + k * entry, addr, tag) || !f.Value(dyn.offset + k * entry + addr, addr, val))
                return {};
            if (tag == kNullTag)
                break;
            if (tag != kSonameTag)
                continue;
            if (val >= strtab.size)
                return {};
            char name[256] = {};
            const uint64_t len = std::min<uint64_t>(sizeof name - 1, strtab.size - val);
            if (strtab.offset > UINT64_MAX - val || !f.Read(strtab.offset + val, name, len))
                return {};
            name[sizeof name - 1] = 0;
            return name;
        }
        return {};
    }
    return {};
}
}  // namespace

bool CDLLVersion::GetFixedFileVersion(const std::string& path, int32_t& major, int32_t& minor, int32_t& third)
{
    std::string soname = ReadSoname(path);
    size_t so = soname.find(".so.");
    if (so == std::string::npos)
        return false;
    std::string v = soname.substr(so + 4);
    if (v.empty() || v[0] < '0' || v[0] > '9')
        return false;
    major = minor = third = 0;
    ParseDottedVersion(v, major, minor, third);  // fewer than three numbers: the rest stay 0
    return true;
}

bool CDLLVersion::ParseDottedVersion(const std::string& text, int32_t& major, int32_t& minor, int32_t& third)
{
    return Parse(text, '.', major, minor, third);
}

bool CDLLVersion::ParseCommaVersion(const std::string& text, int32_t& major, int32_t& minor, int32_t& third)
{
    return Parse(text, ',', major, minor, third);
}

bool CDLLVersion::MakeSearchPath(std::string& name, int32_t location)
{
    std::string folder;
    switch (location) {
    case 0:
        folder = "/usr/lib";
        break;
    case 1:
        folder = SystemLibraryFolder();
        break;
    case 2:
        folder = qxos::CurrentDirectory();
        break;
    default:
        return true;
    }
    // The joined path and its terminator fit the 32768-unit buffer of the search.
    if (folder.empty() || folder.size() > 32766 || folder.size() + 1 + name.size() > 32767)
        return false;
    name = folder + "/" + name;
    return true;
}

const char* CDLLVersion::GetFileVersionText(const std::string& path)
{
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real))
        return nullptr;
    std::string file = real;
    size_t slash = file.find_last_of('/');
    file = file.substr(slash + 1);
    size_t so = file.find(".so.");
    if (so == std::string::npos)
        return nullptr;
    std::string v = file.substr(so + 4);
    if (v.size() > 255)
        v.resize(250);
    std::memcpy(gText, v.c_str(), v.size() + 1);
    return gText;
}

bool CDLLVersion::TryFileVersion(const std::string& name, int32_t location, int32_t& major, int32_t& minor,
                                 int32_t& third)
{
    std::string path = name;
    if (!MakeSearchPath(path, location) || access(path.c_str(), F_OK) != 0)
        return false;
    const char* text = GetFileVersionText(path);
    major = minor = third = 0;
    if (text && (ParseDottedVersion(text, major, minor, third) || ParseCommaVersion(text, major, minor, third)))
        return true;
    // A text of fewer than three numbers falls to the fixed version (the SONAME).
    return GetFixedFileVersion(path, major, minor, third);
}

bool CDLLVersion::GetFileVersion(const std::string& name, int32_t& major, int32_t& minor, int32_t& third)
{
    for (int32_t location = 0; location < 4; ++location)
        if (TryFileVersion(name, location, major, minor, third))
            return true;
    return false;
}
