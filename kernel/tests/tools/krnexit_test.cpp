// The kernel's exit handlers: levels from 10 down to 0, registration order within a level,
// each handler run once and dropped, the PDF bridge's step registered once per open, and the
// colour-management session that modules start on demand ended at the exit.
#include "tools/krnexit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ZADaduBase/LWQRaise.h"
#include "document/settings.h"
#include "kernel_test_util.h"
#include "model/kpdf.h"
#include "tcms_base.h"

namespace {

std::string gRun;
void Note(std::intptr_t argument) { gRun += static_cast<char>(argument); }
void Raise(std::intptr_t) { LWQ_Raise("krnexit_test", __LINE__, 4297); }
// Registers Note('z') again while the exit runs: it belongs to the next exit.
void Again(std::intptr_t) {
  gRun += 'r';
  KRN_add_exit_handler(&Note, 'z', 3);
}

}  // namespace

TEST(ExitHandlers, RunByDescendingLevelInRegistrationOrderOnceEach) {
  KRN_exit();  // whatever the tests before left
  ASSERT_EQ(KRN_exit_handler_count(), 0);
  KRN_add_exit_handler(&Note, 'a', 0);
  KRN_add_exit_handler(&Note, 'b', 10);
  KRN_add_exit_handler(&Raise, 0, 5);  // a failing handler ends only itself
  KRN_add_exit_handler(&Note, 'c', 5);
  KRN_add_exit_handler(&Note, 'd', 0);
  KRN_add_exit_handler(&Note, 'e', 11);  // never run
  KRN_add_exit_handler(&Note, 'f', 10);
  KRN_add_exit_handler(nullptr, 'g', 3);
  EXPECT_EQ(KRN_exit_handler_count(), 7);
  gRun.clear();
  KRN_exit();
  EXPECT_EQ(gRun, "bfcad");
  // Every handler was dropped, the one of a level that never runs too: a second exit (the
  // close of a later open that registered nothing) runs nothing.
  EXPECT_EQ(KRN_exit_handler_count(), 0);
  gRun.clear();
  KRN_exit();
  EXPECT_EQ(gRun, "");
}

TEST(ExitHandlers, AHandlerRegisteredWhileTheExitRunsBelongsToTheNextExit) {
  KRN_exit();
  KRN_add_exit_handler(&Again, 0, 5);
  gRun.clear();
  KRN_exit();
  EXPECT_EQ(gRun, "r");  // level 3 came after level 5, yet the new handler waited
  EXPECT_EQ(KRN_exit_handler_count(), 1);
  KRN_exit();
  EXPECT_EQ(gRun, "rz");
  EXPECT_EQ(KRN_exit_handler_count(), 0);
}

TEST(ExitHandlers, ThePdfBridgeRegistersItsStepOncePerOpen) {
  KRN_exit();
  KPDF_register_exit_step();
  KPDF_register_exit_step();
  EXPECT_EQ(KRN_exit_handler_count(), 1);
  KRN_exit();  // without the extension the step does nothing
  EXPECT_EQ(KRN_exit_handler_count(), 0);
  KPDF_register_exit_step();  // the next open registers it again
  EXPECT_EQ(KRN_exit_handler_count(), 1);
  KRN_exit();
  KPDF_exit_step();
}

namespace {

std::string gRoot;
int gStarts = 0;
bool StartOnRoot() {
  ++gStarts;
  return TCMS_InitCMSRootDirSpec(gRoot.c_str()) == 0;
}
bool NeverStarts() {
  ++gStarts;
  return false;
}

}  // namespace

// A module that needs the colour management starts it on demand: one session for all callers
// while the kernel is open, ended by the kernel's close, so that fifty opens and closes in one
// process leave no session behind and every open registers its exit steps afresh.
TEST(ExitHandlers, AnOnDemandColourSessionEndsAtEachCloseOfTheKernel) {
  const std::filesystem::path folder = std::filesystem::path(QX_TEST_TMP_DIR) / "krnexit_cms";
  gRoot = CopyTestColourData(folder);
  KRN_exit();
  ASSERT_FALSE(TCMS_IsInitialized());
  gStarts = 0;
  EXPECT_FALSE(KRN_cms_on_demand(&NeverStarts));
  EXPECT_FALSE(KRN_cms_on_demand(nullptr));
  EXPECT_EQ(KRN_exit_handler_count(), 0);  // a failed start leaves nothing to end
  EXPECT_EQ(gStarts, 1);
  gStarts = 0;
  for (int open = 0; open < 50; ++open) {
    ASSERT_EQ(IO_kernel_open(gRoot.c_str(), nullptr), 1) << open;
    const int steps = KRN_exit_handler_count();
    EXPECT_TRUE(KRN_cms_on_demand(&StartOnRoot)) << open;
    EXPECT_TRUE(KRN_cms_on_demand(&StartOnRoot)) << open;  // the same session
    EXPECT_EQ(KRN_exit_handler_count(), steps + 1) << open;
    IO_kernel_close();
    EXPECT_FALSE(TCMS_IsInitialized()) << open;
    EXPECT_EQ(KRN_exit_handler_count(), 0) << open;
  }
  EXPECT_EQ(gStarts, 50);
  KRN_reset_print_hooks();
  std::filesystem::remove_all(folder);
}
