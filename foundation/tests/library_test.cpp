#include "foundation/GDebugLog.h"
#include "foundation/GLanguage.h"
#include "foundation/GLanguageList.h"
#include "foundation/GLibrary.h"
#include "foundation/GPathName.h"
#include "foundation/GProgress.h"
#include "foundation/GSignal.h"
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

// A delayed receiver whose message is still pending when the library stops:
// it records what of the library exists when the message reaches it.
class StopWitness : public GReceiver<GEmptyMessage> {
public:
    void Receive(int32_t, const GEmptyMessage&) override
    {
        ++calls;
        idlerGone = GAllocatorIdler::GetInstance() == nullptr;
        logThere = GDebugLog::GetInstance() != nullptr;
        progressThere = GProgressCenter::GetInstance() != nullptr;
        languagesThere = GLanguageList::GetInstance() != nullptr;
        textThere = !GGetString(921032).IsEmpty();
        glyphNamesThere = GUnicodeTablesReady() && GUTF8Encoding::GetInstance() != nullptr;
        folderAfterStop = GPathName::GetSpecialFolder(GPathName::kUserAppData).GetPosixPath().ToUTF8();
    }
    int calls = 0;
    bool idlerGone = false, logThere = false, progressThere = false, languagesThere = false, textThere = false,
         glyphNamesThere = false;
    std::string folderAfterStop;
};

// Child process: the last stop delivers pending signals after the special
// folders are forgotten and the idler is gone, while the language list, the
// string tables, the debug log, the progress centre and the glyph-name tables
// still exist; the glyph-name tables go with that stop and come back with the
// next start.
void StopInOrder(const std::string& dir)
{
    while (GLibraryUseCount() > 0)
        GTerminate();
    if (!GInitialize() || !GAllocatorIdler::GetInstance() || !GUnicodeTablesReady())
        std::exit(20);
    setenv("XDG_CONFIG_HOME", (dir + "/before").c_str(), 1);
    if (GPathName::GetSpecialFolder(GPathName::kUserAppData).GetPosixPath().ToUTF8() != dir + "/before")
        std::exit(21);
    setenv("XDG_CONFIG_HOME", (dir + "/after").c_str(), 1);  // the cache still answers "before"
    StopWitness witness;
    auto* signal = GSignal<GEmptyMessage>::Get(5105);
    signal->ConnectDelayed(&witness);
    signal->Emit(GEmptyMessage());
    if (witness.calls != 0)
        std::exit(22);
    GTerminate();
    if (witness.calls != 1)
        std::exit(23);  // the stop delivered the pending message once
    if (!witness.idlerGone || !witness.logThere || !witness.progressThere || !witness.languagesThere ||
        !witness.textThere || !witness.glyphNamesThere)
        std::exit(24);
    if (witness.folderAfterStop != dir + "/after")
        std::exit(25);
    if (GUnicodeTablesReady() || GAllocatorIdler::GetInstance() || GDebugLog::GetInstance())
        std::exit(26);
    GInitialize();
    GSmallByteString u;
    GUnicodeEncoding::GlyphNameToUnicode(GBuffer("Aacute"), u);
    if (!GUnicodeTablesReady() || !GAllocatorIdler::GetInstance() || u.GetLength() != 2 || u.ToUInt() != 0xC1)
        std::exit(27);
    std::exit(0);
}

TEST(LibraryDeathTest, LastStopDeliversPendingSignalsInItsOrder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir = MakeScratchFolder();
    EXPECT_EXIT(StopInOrder(dir), ::testing::ExitedWithCode(0), "");
}

TEST(LibraryDeathTest, StartAndStopTwice)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir = MakeScratchFolder();
    EXPECT_EXIT(StartStopTwice(dir), ::testing::ExitedWithCode(0), "");
}
