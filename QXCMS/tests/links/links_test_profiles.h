// Real CMYK profiles for the link tests: a FOGRA39 coated profile made once per build folder
// from the FOGRA39L characterisation data by Argyll's colprof (shared with the ICC process
// tests), and Ghostscript's default CMYK profile.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace links_test {

inline const char *kGhostscriptCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The path of FOGRA39L_coated.icc, or "" when it cannot be made.
inline std::string fogra39_profile()
{
    namespace fs = std::filesystem;
    static std::string path = [] {
        const std::string dir = std::string(QX_TEST_TMP_DIR) + "/fogra39";
        const std::string icc = dir + "/FOGRA39L_coated.icc";
        if (fs::exists(icc))
            return icc;
        fs::create_directories(dir);
        // The measurements and the profile are made under names of this process, then the
        // profile is renamed into place: test programs running in parallel never read a half
        // copied file or half a profile.
        const std::string own = "FOGRA39L_" + std::to_string(::getpid());
        std::error_code ec;
        fs::copy_file("/usr/share/color/icc/FOGRA39L.ti3", dir + "/" + own + ".ti3",
                      fs::copy_options::overwrite_existing, ec);
        if (ec)
            return std::string();
        const std::string part = "FOGRA39L_coated.icc.part" + std::to_string(::getpid());
        const std::string cmd = "cd '" + dir + "' && colprof -qm -D FOGRA39L_coated -O " + part + " " + own +
                                " >/dev/null 2>&1 && mv " + part + " FOGRA39L_coated.icc";
        const bool made = std::system(cmd.c_str()) == 0;
        fs::remove(dir + "/" + own + ".ti3", ec);
        return made && fs::exists(icc) ? icc : std::string();
    }();
    return path;
}

// Copies the profiles into the writable "icc" folder of a colour-database tree (before it is
// opened); false when one is missing.
inline bool add_profiles(const std::string &root)
{
    namespace fs = std::filesystem;
    const std::string fogra = fogra39_profile();
    if (fogra.empty() || !fs::exists(kGhostscriptCmyk))
        return false;
    for (const std::string &p : {fogra, std::string(kGhostscriptCmyk)})
        fs::copy_file(p, root + "/w/icc/" + fs::path(p).filename().string(), fs::copy_options::overwrite_existing);
    return true;
}

} // namespace links_test
