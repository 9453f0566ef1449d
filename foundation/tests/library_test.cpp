#include "foundation/GLibrary.h"
#include "foundation/GPlatform.h"
#include "foundation/GPreferences.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
int gHookStarts = 0, gHookStops = 0;
void HookStart() { ++gHookStarts; }
void HookStop() { ++gHookStops; }

// Runs in a child process (a death test), where the library can be stopped
// completely without disturbing the other tests.
void StartStopTwice(const std::string& dir)
{
    while (GLibraryUseCount() > 0)
        GTerminate();
    GTerminate();  // a stop without a start does nothing
    if (GLibraryUseCount() != 0 || GUTF8Encoding::GetInstance() != nullptr)
        std::exit(10);
    GAddLibraryHook({&HookStart, &HookStop});
    for (int round = 0; round < 2; ++round) {
        if (!GInitialize() || !GInitialize())
            std::exit(11);
        if (gHookStarts != round + 1 || !GUTF8Encoding::GetInstance() || !GStandardEncoding::GetInstance() ||
            !GMacExpertEncoding::GetInstance() || !GPreferences::GetEncoding())
            std::exit(12);
        // A preference module installed now is saved by the last stop.
        std::string file = dir + "/round" + std::to_string(round) + ".uprefs";
        auto* m = new GPrefFileModule(PathOf(file), GUnicodeEncoding::GetInstance());
        m->Set("S", "k", GString("v"));
        GPreferences::InstallModule(kGPrefUser, m, true);
        GTerminate();
        if (!GUTF8Encoding::GetInstance() || GPreferences::GetModule(kGPrefUser) != m)
            std::exit(13);  // one stop of two: everything still there
        GTerminate();
        if (GLibraryUseCount() != 0 || GUTF8Encoding::GetInstance() || GStandardEncoding::GetInstance() ||
            GPreferences::GetModule(kGPrefUser) || GPreferences::GetEncoding() || gHookStops != round + 1)
            std::exit(14);
        if (access(file.c_str(), F_OK) != 0)
            std::exit(15);
    }
    if (!GPlatformLayerStart() || !GClipboard::GetInstance() || GLibraryUseCount() != 2)
        std::exit(18);
    GPlatformLayerStop();
    if (GLibraryUseCount() != 0 || GClipboard::GetInstance())
        std::exit(19);
    {
        GLibraryUser user;
        if (!user.IsStarted() || GLibraryUseCount() != 1)
            std::exit(16);
    }
    if (GLibraryUseCount() != 0)
        std::exit(17);
    GInitialize();  // leave it as the test program expects
    std::exit(0);
}
}  // namespace

TEST(LibraryDeathTest, StartAndStopTwice)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir = MakeScratchFolder();
    EXPECT_EXIT(StartStopTwice(dir), ::testing::ExitedWithCode(0), "");
}
