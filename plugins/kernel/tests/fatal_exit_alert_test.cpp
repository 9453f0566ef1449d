// The fatal-error alert of a process that ends without shutting the kernel down, each case in a
// process of its own: the handler runs while the process ends, after the thread's own objects
// and the static objects made after its registration are destroyed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "QuorPlugin.h"
#include "reuse/reuse_error.h"
#include "zrw_suites.h"

namespace {

TEST(FatalExitAlert, AnEndWithoutShutdownPrintsTheNewestCollectedError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The handler is registered before the error reporter is first used, so the reporter's
        // objects would be destroyed before it runs if they were ordinary statics.
        QuorPlugin_InstallKernelMessageSinks();
        reuse_set_error_mode(REUSE_ERRMODE_COLLECT);
        reuse_error("the oldest colour table error of this run", __FILE__, __LINE__);
        reuse_error("the middle colour table error of this run, long enough for the heap", __FILE__, __LINE__);
        reuse_error("the newest colour table error of this run, taken before the end", __FILE__, __LINE__);
        // Taking one fills the reporter's per-thread result, destroyed before exit handlers run.
        if (!reuse_pop_error()) std::abort();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "QUOR FATAL ERROR\\. Illustrator will now exit\nERROR : 'the middle colour table error of this run, long "
      "enough for the heap\n");
}

// A plug-in names the host it runs in, as the host names itself.
TEST(FatalExitAlert, TheTitleNamesTheHostThePlugInRunsIn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static AIRuntimeSuite runtime{};
        runtime.GetAppName = [](const char** name) -> AIErr {
          *name = "hostsim";
          return kNoErr;
        };
        sAIRuntimeSuite = &runtime;
        QuorPlugin_InstallKernelMessageSinks();
        reuse_set_error_mode(REUSE_ERRMODE_COLLECT);
        reuse_error("a colour table error of this run", __FILE__, __LINE__);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^QUOR FATAL ERROR\\. hostsim will now exit\nERROR : 'a colour table error");
}

TEST(FatalExitAlert, AnEndWithoutCollectedErrorsPrintsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        QuorPlugin_InstallKernelMessageSinks();
        reuse_set_error_mode(REUSE_ERRMODE_COLLECT);
        reuse_error("an error that was taken back", __FILE__, __LINE__);
        if (!reuse_pop_error()) std::abort();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
