// The system-exception guard: the report of a fault during a preview load, and faults that pass
// on to the handlers installed before (death tests).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "ZADaduBase/LWQExceptionMode.h"
#include "builder_test_support.h"
#include "document/settings.h"
#include "odlquorpdf_guard.h"
#include "odlquorpdf_utils.h"

namespace {

// Sets the preview-load flag for the life of the scope.
class PreviewLoad {
 public:
  explicit PreviewLoad(int on) : old_(KRN_set_preview_load_flag(on)) {}
  ~PreviewLoad() { KRN_set_preview_load_flag(old_); }
  PreviewLoad(const PreviewLoad&) = delete;
  PreviewLoad& operator=(const PreviewLoad&) = delete;

 private:
  int old_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A run of one job whose producer faults on its own thread.
int32_t FaultingJob() {
  ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
  auto* producer = new ScriptProducer(ODL_ContextAddRef(job->environment), {[](ODL_TBase* c) {
                                        c->Translate(1, 2);
                                        raise(SIGSEGV);
                                      }});
  ODL_ObjectAddRef(producer);
  const int32_t status = ODLQUORPDF_RunJob("ODLPAI", job, producer);
  ODL_ObjectRelease(producer);
  ODLQUORPDF_FreeJob(job);
  return status;
}

// The handler the death tests install before the guard: it names itself and ends the process.
void PreviousHandler(int) {
  const char text[] = "PREVIOUS HANDLER\n";
  if (write(2, text, sizeof text - 1) < 0) _exit(4);
  _exit(3);
}

void InstallPrevious() {
  struct sigaction action {};
  action.sa_handler = PreviousHandler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
}

}  // namespace

TEST(OdlQuorPdfGuard, PreviewLoadFaultIsReported) {
  // The process's temporary folder is the build folder's for this test.
  const std::string tmp = TestFolder();
  EnvScope env({{"ODLQUORPDF_USE_SHADINGPIPE", "0"}, {"QUOR_DEBUG", "0"}, {"TMPDIR", tmp.c_str()}});
  PreviewLoad preview(1);
  const std::string dump = ODLQUORPDF_DumpFileName();
  EXPECT_EQ(dump, tmp + "/dump_" + std::to_string(getpid()) + ".dmp");
  // A link in the place of the report is replaced, not followed.
  const std::string target = dump + ".target";
  std::ofstream(target) << "keep";
  std::remove(dump.c_str());
  ASSERT_EQ(symlink(target.c_str(), dump.c_str()), 0);
  struct sigaction before {};
  sigaction(SIGSEGV, nullptr, &before);
  const int depth = LWQ_ExceptionModeDepth();

  KernelMessages messages;
  testing::internal::CaptureStderr();
  const int32_t status = FaultingJob();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(messages.Count("Unhandled System Error"), 1);
  EXPECT_NE(err.find("SYSTEM ERROR 0000000B \n"), std::string::npos) << err;
  EXPECT_NE(err.find("Creating MiniDump " + dump), std::string::npos) << err;
  EXPECT_EQ(LWQ_ExceptionModeDepth(), depth);

  struct stat st {};
  ASSERT_EQ(lstat(dump.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile(target), "keep");
  const std::string report = ReadFile(dump);
  EXPECT_NE(report.find("signal 11\n"), std::string::npos) << report;
  EXPECT_NE(report.find("thread "), std::string::npos) << report;
  EXPECT_NE(report.find("backtrace\n"), std::string::npos) << report;
  // Small: the signal, the address, the thread and the frames, no memory.
  EXPECT_LT(report.size(), 4096u);

  // The handlers in place before the run are back.
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  std::remove(dump.c_str());
  std::remove(target.c_str());
}

TEST(OdlQuorPdfGuard, GuardedWorkReturns) {
  int ran = 0;
  EXPECT_EQ(ODLQUORPDF_Guarded(
                true, [](void* p) { ++*static_cast<int*>(p); }, &ran),
            0);
  EXPECT_EQ(ran, 1);
}

using OdlQuorPdfGuardDeathTest = testing::Test;

TEST_F(OdlQuorPdfGuardDeathTest, FaultsPassOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With QUOR_DEBUG the preview load prints its line and passes the fault on.
  EXPECT_EXIT(
      {
        EnvScope env({{"ODLQUORPDF_USE_SHADINGPIPE", "0"}, {"QUOR_DEBUG", "1"}});
        InstallPrevious();
        PreviewLoad preview(1);
        FaultingJob();
      },
      testing::ExitedWithCode(3), "SYSTEM ERROR 0000000B[^\n]*\n(.|\n)*PREVIOUS HANDLER");
  // Outside a preview load the fault passes on without a word.
  EXPECT_EXIT(
      {
        EnvScope env({{"ODLQUORPDF_USE_SHADINGPIPE", "0"}, {"QUOR_DEBUG", nullptr}});
        InstallPrevious();
        PreviewLoad preview(0);
        FaultingJob();
      },
      testing::ExitedWithCode(3), "^PREVIOUS HANDLER");
  // A fault on another thread during a guarded run goes to the handler that was there.
  EXPECT_EXIT(
      {
        InstallPrevious();
        PreviewLoad preview(1);
        ODLQUORPDF_Guarded(
            true, [](void*) { std::thread([] { raise(SIGSEGV); }).join(); }, nullptr);
      },
      testing::ExitedWithCode(3), "PREVIOUS HANDLER");
}
