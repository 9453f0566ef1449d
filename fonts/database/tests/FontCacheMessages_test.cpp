// The messages of the font registries' cache files: the information when a cache is made, and
// the warning when it cannot be written back (the resource registry's names its folder, the
// central registry's its cache file). A cache is kept from being written by a folder where the
// registry writes its temporary file, which stops the superuser as well.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fontdb/GFParsedStreamManager.h"
#include "fontdb/fontdb.h"
#include "reuse/qx_messages.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::pair<int32_t, std::string>> gMessages;

void Collect(int32_t severity, const char* format, va_list arguments)
{
    char text[2048];
    std::vsnprintf(text, sizeof text, format, arguments);
    gMessages.emplace_back(severity, text);
}

// The messages of one making of the registries of a level, with QX_DAT and QX_DATA_FONTS set.
std::vector<std::pair<int32_t, std::string>> MessagesOfALevel(int32_t level, const std::string& dat,
                                                              const std::string& central)
{
    ::setenv("QX_DAT", dat.c_str(), 1);
    if (central.empty())
        ::unsetenv("QX_DATA_FONTS");
    else
        ::setenv("QX_DATA_FONTS", central.c_str(), 1);
    gMessages.clear();
    QX_PushMessageHandler(&Collect);
    fontdb_createStreamManager(level).reset();  // the registries write their caches when released
    QX_PopMessageHandler(&Collect);
    ::unsetenv("QX_DATA_FONTS");
    return gMessages;
}

bool Said(const std::vector<std::pair<int32_t, std::string>>& messages, int32_t severity, const std::string& text)
{
    for (const auto& [s, t] : messages)
        if (s == severity && t.find(text) != std::string::npos)
            return true;
    return false;
}

}  // namespace

TEST(FontCacheMessages, EachRegistrySaysWhenItMakesItsCacheAndWhenItCannotWriteIt)
{
    const std::string root = std::string(QX_TEST_TMP_DIR) + "/font-cache-messages";
    fs::remove_all(root);
    const std::string dat = root + "/dat", cmaps = dat + "/Resources/CMap", central = root + "/central";
    fs::create_directories(cmaps);
    fs::create_directories(central);

    // First start: both caches are made, with their information; no warning.
    auto first = MessagesOfALevel(1, dat, central);
    EXPECT_TRUE(Said(first, 1, "Regenerating font data cache, this can take some time...")) << first.size();
    EXPECT_TRUE(Said(first, 1, "Regenerating central font cache, this can take some time..."));
    EXPECT_FALSE(Said(first, 2, "Failed to regenerate"));
    EXPECT_TRUE(fs::exists(cmaps + "/ufl_cache_win.dat"));
    EXPECT_TRUE(fs::exists(central + "/ufl_cache_win.dat"));

    // Second start: the caches are there, nothing is said.
    auto second = MessagesOfALevel(1, dat, central);
    EXPECT_FALSE(Said(second, 1, "Regenerating"));

    // Level 0 has no central registry.
    fs::remove(central + "/ufl_cache_win.dat");
    auto level0 = MessagesOfALevel(0, dat, central);
    EXPECT_FALSE(Said(level0, 1, "Regenerating central font cache"));

    // Caches that cannot be written back: the warnings, the resource one naming the folder, the
    // central one naming the cache file.
    fs::remove(cmaps + "/ufl_cache_win.dat");
    fs::create_directories(cmaps + "/ufl_cache_win.dat.tmp");
    fs::create_directories(central + "/ufl_cache_win.dat.tmp");
    auto blocked = MessagesOfALevel(1, dat, central);
    EXPECT_TRUE(Said(blocked, 2, "Failed to regenerate or write back font data cache at " + cmaps + "/, possibly"));
    EXPECT_TRUE(Said(blocked, 2,
                     "Failed to regenerate or write back the central font cache at " + central +
                         "/ufl_cache_win.dat, possibly reduced performance as consequence."));
    ::unsetenv("QX_DAT");
}
