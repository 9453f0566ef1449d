// The version of a library file. On this platform a shared library carries its
// version in its file name ("libfoo.so.1.2.3", usually reached through the link
// "libfoo.so"): the version text is what follows ".so." in the name of the file
// the path finally names. When the name carries none, the library's own
// declared name (the ELF SONAME, "libfoo.so.3") gives the fixed version. A bare
// name is looked for in /usr/lib, the system library folder (the one holding the
// C library) and the current folder before the name itself is tried. Nothing
// raises: failures give false or null.
#pragma once

#include <cstdint>
#include <string>

class CDLLVersion {
public:
    virtual ~CDLLVersion() = default;
    static bool GetFileVersion(const std::string& name, int32_t& major, int32_t& minor, int32_t& third);
    static bool TryFileVersion(const std::string& name, int32_t location, int32_t& major, int32_t& minor,
                               int32_t& third);
    // The name in a location (0 /usr/lib, 1 the system library folder, 2 the
    // current folder, 3 unchanged).
    static bool MakeSearchPath(std::string& name, int32_t location);
    // The version text of a file, or null; valid until the next call.
    static const char* GetFileVersionText(const std::string& path);
    static bool ParseDottedVersion(const std::string& text, int32_t& major, int32_t& minor, int32_t& third);
    static bool ParseCommaVersion(const std::string& text, int32_t& major, int32_t& minor, int32_t& third);
    // The numbers after ".so." in the file's ELF SONAME (missing numbers 0). A
    // file that is not a readable ELF library, or whose tables point past its
    // end, gives false.
    static bool GetFixedFileVersion(const std::string& path, int32_t& major, int32_t& minor, int32_t& third);
};
