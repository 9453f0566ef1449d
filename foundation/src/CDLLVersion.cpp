#include "foundation/CDLLVersion.h"

#include "platform/os/os.h"

#include <climits>
#include <cstdlib>
#include <cstring>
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
        *out[i] = int32_t(std::strtol(part.c_str(), nullptr, 10));
        if (next == std::string::npos && i < 2)
            return false;
        pos = next == std::string::npos ? text.size() + 1 : next + 1;
    }
    return true;
}
}  // namespace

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
    case 0: folder = "/usr/lib"; break;
    case 1: folder = "/lib"; break;
    case 2: folder = qxos::CurrentDirectory(); break;
    default: return true;
    }
    if (folder.empty() || folder.size() + 1 + name.size() >= 32767)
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
    if (!text)
        return false;
    major = minor = third = 0;
    if (ParseDottedVersion(text, major, minor, third) || ParseCommaVersion(text, major, minor, third))
        return true;
    // Fewer than three numbers ("libz.so.1"): the numbers present, the rest 0.
    return std::strtol(text, nullptr, 10) > 0 || text[0] == '0';
}

bool CDLLVersion::GetFileVersion(const std::string& name, int32_t& major, int32_t& minor, int32_t& third)
{
    for (int32_t location = 0; location < 4; ++location)
        if (TryFileVersion(name, location, major, minor, third))
            return true;
    return false;
}
