// The kernel's exit handlers: levels from 10 down to 0, registration order within a level,
// each handler run once and dropped, the PDF bridge's step registered once per open, and the
// colour-management session that modules start on demand ended at the exit.
#include "tools/krnexit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "reuse/reuse_version.h"
#include "ZADaduBase/LWQRaise.h"
#include "document/settings.h"
#include "geometry/merge.h"
#include "kernel_test_util.h"
#include "model/imagemem.h"
#include "model/ink.h"
#include "model/kpdf.h"
#include "model/quor_docobj.h"
#include "model/smallobj.h"
#include "model/vigpai.h"
#include "tools/cocosfm.h"
#include "tools/ptb.h"
#include "tools/solid.h"
#include "document/kmessage.h"
#include "reuse/lwq_messages.h"
#include "reuse/qx_messages.h"
#include "reuse/rdb.h"
#include "reuse/reuse_msg.h"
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

// ---------------------------------------------------------------- the kernel start

namespace {

namespace fs = std::filesystem;

// A configuration file of "[topic]" lines and "item=value" lines, installed for the process.
void Configure(const fs::path& folder, const std::string& text) {
  fs::create_directories(folder);
  const std::string path = (folder / "qx.cfg").string();
  fs::remove(path);
  ASSERT_EQ(cfg_open(path.c_str()), 1);
  std::string topic;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (line.empty()) continue;
    if (line[0] == '[') {
      topic = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t eq = line.find('=');
    ASSERT_EQ(cfg_set(topic.c_str(), line.substr(0, eq).c_str(), line.substr(eq + 1).c_str()), 1);
  }
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "(unset)";
}

std::string gFatal;
void CollectFatal(int32_t severity, const char* format, va_list arguments) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, arguments);
  if (severity == 4) gFatal += std::string(text) + "|";
}

std::string gPrinted;
int CollectPrint(const char* text) {
  gPrinted += text;
  return 1;
}

// Runs body in a child process, which answers with its exit code (0 when every check held).
int InChild(int (*body)()) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int LimitOf512() {
  ::setenv("QUOR_MAXMEM", "512", 1);
  msg_set_callback(&CollectPrint);
  if (!KRN_set_memory_limit()) return 1;
  struct rlimit r;
  if (::getrlimit(RLIMIT_DATA, &r) != 0 || r.rlim_cur != 536870912u) return 2;
  if (gPrinted != "*** LIMITING PROCESS MEMORY TO 512 MB\n") return 3;
  if (KRN_set_memory_limit()) return 4;  // once per process
  return 0;
}

int EmptyLimit() {
  ::setenv("QUOR_MAXMEM", "", 1);
  struct rlimit before, after;
  ::getrlimit(RLIMIT_DATA, &before);
  msg_set_callback(&CollectPrint);
  if (KRN_set_memory_limit()) return 1;
  ::getrlimit(RLIMIT_DATA, &after);
  return after.rlim_cur == before.rlim_cur && gPrinted.empty() ? 0 : 2;
}

class KernelStages : public KernelTest {
 protected:
  void SetUp() override {
    folder_ = fs::path(QX_TEST_TMP_DIR) / ("krnstart-" + std::to_string(::getpid()));
    root_ = CopyTestColourData(folder_ / "cms");
    ::unsetenv("QX_DEBUG_FLAGS");
    ::unsetenv("QX_DEBUG_LEVEL");
  }
  void TearDown() override {
    cfg_close();
    ::unsetenv("QX_DEBUG_FLAGS");
    ::unsetenv("QX_DEBUG_LEVEL");
    LWQ_ReloadTraceFilter();
    IO_reset_settings_for_tests();
    KRN_reset_print_hooks();
    fs::remove_all(folder_);
  }
  fs::path folder_;
  std::string root_;
};

}  // namespace

// The start's settings and the exit's levels, as one table: each row configures the process,
// opens the kernel through the document layer's three stages, checks what the start made of
// it, and closes the kernel again.
TEST_F(KernelStages, SettingsOfTheStartAndLevelsOfTheExit) {
  struct Row {
    const char* config;
    std::int64_t pool;  // bytes; 0: the size of a start without the item
    bool configured;
    const char* flags;  // QX_DEBUG_FLAGS after the start
    const char* level;
  };
  const Row rows[] = {
      {"[input]\nimgpoolsz=4\n", 16 << 20, true, "(unset)", "(unset)"},
      {"[input]\nimgpoolsz=1024\n", std::int64_t{512} << 20, true, "(unset)", "(unset)"},
      {"[input]\nimgpoolsz=100\n", std::int64_t{100} << 20, true, "(unset)", "(unset)"},
      {"[input]\nimgpoolsz=lots\n", 0, false, "(unset)", "(unset)"},
      {"[QX_DEBUG_FLAGS]\nFTD=1\nLEVEL=3\n", 0, false, "512", "3"},
      {"[QX_DEBUG_FLAGS]\nFTD=1\n", 0, false, "(unset)", "(unset)"},
      {"[QX_DEBUG_FLAGS]\nFTD=0\nLEVEL=3\n", 0, false, "(unset)", "(unset)"},
      {"[QX_DEBUG_FLAGS]\nftd=1\nIob=2\nACQ=1\nA2O=1\nDIM=1\nACQV3=yes\nOTHER=1\nlevel=16\n", 0, false, "1214208",
       "16"},
  };
  const std::int64_t unconfigured = [&] {
    Configure(folder_, "");
    EXPECT_EQ(IO_kernel_open(root_.c_str(), nullptr), 1);
    EXPECT_EQ(MRG_buffer_blocks(), 16);  // the merge engine's buffer, made by the open
    const std::int64_t size = KRN_image_pool_size();
    IO_kernel_close();
    return size;
  }();
  EXPECT_GE(unconfigured, 16 << 20);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.config);
    ::unsetenv("QX_DEBUG_FLAGS");
    ::unsetenv("QX_DEBUG_LEVEL");
    Configure(folder_, row.config);
    ASSERT_EQ(IO_kernel_open(root_.c_str(), nullptr), 1);
    EXPECT_EQ(KRN_image_pool_size(), row.pool ? row.pool : unconfigured);
    EXPECT_EQ(KRN_image_pool_configured(), row.configured);
    if (row.configured) {
      // The configured size is the image memory's budget, within the machine's limits.
      const LWQ_IMAGE_MEMORY_LIMITS limits = LWQ_ImageMemoryLimits();
      EXPECT_EQ(LWQ_ImageMemoryBudget(), std::clamp<std::int64_t>(row.pool, limits.minimum, limits.maximum));
    }
    // One budget: a display image's share is that of the kernel's image memory.
    IO_set_image_memory_base(0);
    EXPECT_EQ(IO_image_memory_base(), static_cast<long long>(LWQ_ImageMemoryBudget()));
    EXPECT_EQ(IO_display_image_budget(4), static_cast<long long>(LWQ_ImageMemoryBudget() / 4));
    EXPECT_EQ(IO_display_image_budget(3), static_cast<long long>(LWQ_ImageMemoryBudget() / 8));
    EXPECT_EQ(IO_display_image_budget(1), static_cast<long long>(LWQ_ImageMemoryBudget() / 16));
    EXPECT_EQ(Env("QX_DEBUG_FLAGS"), row.flags);
    EXPECT_EQ(Env("QX_DEBUG_LEVEL"), row.level);
    EXPECT_EQ(KRN_run_mode(), 1);  // print
    EXPECT_EQ(IO_get_ct_quality(), 1);
    EXPECT_STREQ(quor_version_string(), "Vorn QUOR 5.7.0 NT Oct 23 2015");
    EXPECT_EQ(KRN_open(), 1);  // already open
    // Handlers of levels -1 and 11 stay registered and never run; level 5 runs after 6 and
    // before 4, in registration order.
    KRN_add_exit_handler(&Note, 'x', 11);
    KRN_add_exit_handler(&Note, 'y', -1);
    KRN_add_exit_handler(&Note, '4', 4);
    KRN_add_exit_handler(&Note, 'a', 5);
    KRN_add_exit_handler(&Note, '6', 6);
    KRN_add_exit_handler(&Note, 'b', 5);
    gRun.clear();
    IO_kernel_close();
    EXPECT_EQ(gRun, "6ab4");
    EXPECT_EQ(KRN_run_mode(), 0);
    EXPECT_EQ(KRN_exit_handler_count(), 0);
  }
}

namespace {
int gCount124 = 0, gCount164 = 0;
void On124(void*) { ++gCount124; }
void On164(void*) { ++gCount164; }
}  // namespace

// The start's last step installs the paint classes' flag updates and the paint-change handlers:
// message 111 tells a moved colour-settings state once (124) and announces the paints that
// changed (164), 131 forgets the state, 174 checks the nil paint.
TEST_F(KernelStages, TheStartInstallsThePaintChangeHandlers) {
  Configure(folder_, "");
  ASSERT_EQ(IO_kernel_open(root_.c_str(), nullptr), 1);
  EXPECT_NE(PAI_init_solid_class()->update_flags, nullptr);
  EXPECT_NE(VIGPAI_class_init()->update_flags, nullptr);
  ASSERT_NE(PTB_current(), nullptr);
  // A settings change moves the state number.
  const int was = COCOSFM_set_reverse_ink_order(1);
  COCOSFM_set_reverse_ink_order(was);
  ASSERT_NE(COCOSFM_state_number(), 0);
  add_message_handler(124, &On124);
  add_message_handler(164, &On164);
  gCount124 = gCount164 = 0;
  const int checks = PAI_nil_check_count();
  send_message(111);
  EXPECT_EQ(gCount124, 1);
  // One 164 announces the paints that changed, one more each nil paint check ends with.
  EXPECT_EQ(PAI_nil_check_count() - checks, 1);
  EXPECT_EQ(gCount164, 2);
  EXPECT_EQ(PAI_remembered_colour_state(), COCOSFM_state_number());
  send_message(111);
  EXPECT_EQ(gCount124, 1);  // the state did not move
  send_message(131);
  EXPECT_EQ(PAI_remembered_colour_state(), 0);
  EXPECT_GE(message_handler_count(111), 2);
  EXPECT_GE(message_handler_count(174), 1);  // the nil paint's check (its cases: the paint tests)
  send_message(111);
  EXPECT_EQ(gCount124, 2);
  remove_message_handler(124, &On124);
  remove_message_handler(164, &On164);
  IO_kernel_close();
}

// The start fills the class records through the class extensions: a step another module
// registers runs at each open, after the kernel's own steps (the merge buffer is there), with
// the merge buffer's size.
std::vector<int> gExtensionRuns;
void NoteExtension(int size) { gExtensionRuns.push_back(MRG_buffer_blocks() > 0 ? size : -size); }

TEST_F(KernelStages, TheStartRunsTheClassExtensionsAtEachOpen) {
  Configure(folder_, "");
  gExtensionRuns.clear();
  KRN_register_class_extension(1000, &NoteExtension);
  ASSERT_EQ(IO_kernel_open(root_.c_str(), nullptr), 1);
  EXPECT_EQ(gExtensionRuns, (std::vector<int>{64 * 1024}));
  EXPECT_EQ(KRN_install_class_extensions(64 * 1024), 0);  // already run for this open
  IO_kernel_close();
  ASSERT_EQ(IO_kernel_open(root_.c_str(), nullptr), 1);
  EXPECT_EQ(gExtensionRuns, (std::vector<int>{64 * 1024, 64 * 1024}));
  IO_kernel_close();
}

// A kernel whose colour start fails is not open, and stays so (answering 0, not 1) until it is
// closed; the close undoes what the failed start made and a later start opens it.
TEST_F(KernelStages, AFailedOpenAnswersNoUntilTheKernelIsClosed) {
  Configure(folder_, "");
  ASSERT_FALSE(TCMS_IsInitialized());
  const int previous = KRN_set_proof_mode(1);
  const std::string cms = Env("QX_CMS");
  ::unsetenv("QX_CMS");
  CMS_reset_for_tests();
  gFatal.clear();
  ASSERT_TRUE(QX_PushMessageHandler(&CollectFatal));
  KRN_init_system();
  EXPECT_EQ(KRN_open(), 0);
  EXPECT_EQ(gFatal, "CMS Error|");
  EXPECT_EQ(KRN_open(), 0);  // not retried, no second message
  EXPECT_EQ(gFatal, "CMS Error|");
  EXPECT_EQ(KRN_run_mode(), 0);
  IO_kernel_close();
  EXPECT_EQ(KRN_exit_handler_count(), 0);
  KRN_set_proof_mode(previous);
  CMS_reset_for_tests();
  ASSERT_EQ(IO_kernel_open(root_.c_str(), nullptr), 1);
  EXPECT_EQ(KRN_open(), 1);
  EXPECT_NE(KRN_current_document(), nullptr);
  IO_kernel_close();
  QX_PopMessageHandler(&CollectFatal);
  if (cms != "(unset)") ::setenv("QX_CMS", cms.c_str(), 1);
}

// The open reads the display-image switches from the environment each time, fills the
// trigonometric tables, and the system stage sets the base library's version record.
TEST_F(KernelStages, DisplayImageSwitchesTrigTablesAndVersion) {
  Configure(folder_, "");
  struct Row {
    const char* enabled;  // null: unset
    const char* force;
    bool is_enabled, is_forced;
  };
  const Row rows[] = {
      {nullptr, nullptr, true, false}, {"0", nullptr, false, false}, {"1", "0", true, false},
      {"00", "2", false, true},        {"no", "yes", true, false},   {"-3", "-1", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.enabled ? row.enabled : "-") + "/" + (row.force ? row.force : "-"));
    if (row.enabled)
      ::setenv("QUORDIM_ENABLED", row.enabled, 1);
    else
      ::unsetenv("QUORDIM_ENABLED");
    if (row.force)
      ::setenv("QUORDIM_FORCEREALDATA", row.force, 1);
    else
      ::unsetenv("QUORDIM_FORCEREALDATA");
    ASSERT_TRUE(LWQ_set_version("1.0"));
    ASSERT_EQ(IO_kernel_open(root_.c_str(), nullptr), 1);
    EXPECT_EQ(KRN_dim_enabled(), row.is_enabled);
    EXPECT_EQ(KRN_dim_force_real_data(), row.is_forced);
    const LWQ_VERSION v = LWQ_get_version();
    EXPECT_EQ(v.major * 100 + v.minor * 10 + v.patch, 570);
    IO_kernel_close();
  }
  ::unsetenv("QUORDIM_ENABLED");
  ::unsetenv("QUORDIM_FORCEREALDATA");
  const float* sine = KRN_sin_table();
  const float* cosine = KRN_cos_table();
  const float* tangent = KRN_tan_table();
  ASSERT_NE(sine, nullptr);
  ASSERT_NE(cosine, nullptr);
  ASSERT_NE(tangent, nullptr);
  for (int i = 0; i < kKRN_TrigEntries; ++i) {
    const double r = 2 * i * M_PI / 180;
    EXPECT_NEAR(sine[i], std::sin(r), 1e-7) << i;
    EXPECT_NEAR(cosine[i], std::cos(r), 1e-7) << i;
    if (i != 45 && i != 135) {
      EXPECT_NEAR(tangent[i], std::tan(r), 1e-7 * std::max(1.0, std::fabs(std::tan(r)))) << i;
    }
  }
  // Exact at the quarter turns.
  EXPECT_EQ(sine[0], 0.0f);
  EXPECT_EQ(sine[45], 1.0f);
  EXPECT_EQ(cosine[45], 0.0f);
  EXPECT_EQ(sine[90], 0.0f);
  EXPECT_EQ(cosine[90], -1.0f);
  EXPECT_EQ(sine[135], -1.0f);
  EXPECT_EQ(tangent[90], 0.0f);
  EXPECT_TRUE(std::isinf(tangent[45]) && tangent[45] > 0);
  EXPECT_TRUE(std::isinf(tangent[135]) && tangent[135] < 0);
}

// The process memory limit of QUOR_MAXMEM, in a child process so that this one keeps its own.
TEST(KernelMemoryLimit, QuorMaxMemLimitsTheDataSegmentOfTheProcess) {
  EXPECT_EQ(InChild(&LimitOf512), 0);
  EXPECT_EQ(InChild(&EmptyLimit), 0);
}
