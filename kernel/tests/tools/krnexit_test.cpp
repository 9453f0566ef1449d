// The kernel's exit handlers: levels from 10 down to 0, registration order within a level,
// handlers kept for a second run, and the PDF bridge's step registered once.
#include "tools/krnexit.h"

#include <gtest/gtest.h>

#include <string>

#include "ZADaduBase/LWQRaise.h"
#include "model/kpdf.h"

namespace {

std::string gRun;
void Note(std::intptr_t argument) { gRun += static_cast<char>(argument); }
void Raise(std::intptr_t) { LWQ_Raise("krnexit_test", __LINE__, 4297); }

}  // namespace

TEST(ExitHandlers, RunByDescendingLevelInRegistrationOrder) {
  const int before = KRN_exit_handler_count();
  KRN_add_exit_handler(&Note, 'a', 0);
  KRN_add_exit_handler(&Note, 'b', 10);
  KRN_add_exit_handler(&Raise, 0, 5);  // a failing handler ends only itself
  KRN_add_exit_handler(&Note, 'c', 5);
  KRN_add_exit_handler(&Note, 'd', 0);
  KRN_add_exit_handler(&Note, 'e', 11);  // kept, never run
  KRN_add_exit_handler(&Note, 'f', 10);
  KRN_add_exit_handler(nullptr, 'g', 3);
  EXPECT_EQ(KRN_exit_handler_count(), before + 7);
  gRun.clear();
  KRN_exit();
  EXPECT_EQ(gRun, "bfcad");
  gRun.clear();
  KRN_exit();  // the handlers stay: they run again
  EXPECT_EQ(gRun, "bfcad");
}

TEST(ExitHandlers, ThePdfBridgeRegistersItsStepOnce) {
  const int before = KRN_exit_handler_count();
  KPDF_register_exit_step();
  const int once = KRN_exit_handler_count();
  KPDF_register_exit_step();
  EXPECT_LE(once - before, 1);
  EXPECT_EQ(KRN_exit_handler_count(), once);
  KRN_exit();  // without the extension the step does nothing
  KPDF_exit_step();
}
