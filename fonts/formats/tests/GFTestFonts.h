// Shared helpers of the font library's tests: real fonts installed by Debian
// packages, paths from file-system text, FreeType faces opened the peer's way.
#pragma once

#include "fontformats/GFCFF.h"
#include "fontformats/GFFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

inline GPathName GFTestPath(const std::string& posix)
{
    GPathName p;
    p.SetFileSystemPath(posix);
    return p;
}

inline bool GFTestExists(const std::string& posix) { return std::filesystem::exists(posix); }

// Every file of a folder with one of the extensions, sorted.
inline std::vector<std::string> GFTestFiles(const std::string& folder, const std::vector<std::string>& extensions)
{
    std::vector<std::string> out;
    if (!std::filesystem::exists(folder))
        return out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        for (const std::string& x : extensions)
            if (e.path().extension() == x)
                out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

inline const std::string kUrwType1 = "/usr/share/fonts/type1/urw-base35";
inline const std::string kUrwOpenType = "/usr/share/fonts/opentype/urw-base35";
inline const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu";
inline const std::string kNotoSans = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline const std::string kNotoDir = "/usr/share/fonts/opentype/noto";
inline const std::string kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
inline const std::string kWqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
inline const std::string kArtifexBullet = "/usr/share/ghostscript/10.00.0/Resource/CIDFont/ArtifexBullet";
inline const std::string kPopplerCMaps = "/usr/share/poppler/cMap";

// A FreeType library of the test's own, the peer of every comparison.
class GFPeerLibrary {
public:
    GFPeerLibrary() { FT_Init_FreeType(&lib_); }
    ~GFPeerLibrary() { FT_Done_FreeType(lib_); }
    FT_Library Get() const { return lib_; }
    FT_Face Open(const std::string& path, FT_Long index = 0) const
    {
        FT_Face f = nullptr;
        return FT_New_Face(lib_, path.c_str(), index, &f) == 0 ? f : nullptr;
    }

private:
    FT_Library lib_ = nullptr;
};

inline std::string GFTestText(const GString& s) { return s.ToUTF8(); }

template <class F>
int32_t GFTestCode(F&& f)
{
    try {
        f();
    } catch (const GException& e) {
        return e.GetCode();
    }
    return 0;
}

inline void GFileReadAll(const std::string& posix, GBuffer& out)
{
    FILE* f = std::fopen(posix.c_str(), "rb");
    ASSERT_TRUE(f != nullptr) << posix;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.Append(buf, int32_t(n));
    std::fclose(f);
}

// The number of a report's message, looking through the CFF wrapper (700300
// with the object and the inner message).
inline int32_t InnerId(const GMessage& m)
{
    if (m.GetID() == 700300 && m.GetArgCount() == 2)
        return static_cast<const GLocalizedString*>(m.GetArg(1).value)->GetID();
    return m.GetID();
}

// Runs the peer script (Debian's python3 with fontTools) and returns its output. The script's
// file is this process's own and goes when the script has run.
inline std::string GFTestRunPython(const std::string& script)
{
    std::string path = std::string(QX_TEST_TMP_DIR) + "/peer_" + std::to_string(::getpid()) + "_" +
                       std::to_string(std::hash<std::string>()(script)) + ".py";
    struct Remove {
        const std::string& path;
        ~Remove() { std::remove(path.c_str()); }
    } remove{path};
    {
        FILE* f = std::fopen(path.c_str(), "w");
        if (!f)
            return "";
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    std::string out;
    FILE* p = popen((QX_PYTHON3 " " + path).c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}
