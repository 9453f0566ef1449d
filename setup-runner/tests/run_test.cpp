// The batch run with real child processes: the log against sh's own output, exit codes, the
// child's input, environment and folder, background children, the end of the run with its
// countdown, the welcome window, and the errors of the run. The windows are the recording form.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/resource.h>

#include <chrono>
#include <future>
#include <thread>

#include "stagerun/progress.h"
#include "stagerun/run.h"
#include "stagerun/stagerun.h"
#include "stagerun_test_support.h"

using namespace stagerun;
using sr_test::ReadFile;
using sr_test::WriteFile;

namespace {

// One run in a scratch folder that stands for the program's own folder.
struct Batch {
  std::string dir = sr_test::ScratchFolder();
  Environment env = Environment::FromProcess();
  Settings settings;

  // Reads the settings from the arguments (the scratch folder as the program's folder).
  void Options(std::vector<std::string> args) {
    args.insert(args.begin(), dir + "Stagerun");
    const ReadResult r = ReadSettings(args, dir, env, settings);
    ASSERT_EQ(r.status, ReadStatus::kOk) << r.detail;
  }
  std::string Script(const std::string& name, const std::string& text, bool executable = true) {
    WriteFile(dir + name, text, executable);
    return dir + name;
  }
  // Runs with the view, in a thread of its own; fails (and closes the window) after timeoutS.
  int Go(ProgressView* view, int timeoutS = 60) {
    auto result = std::async(std::launch::async, [&] { return RunBatch(settings, env, view); });
    if (result.wait_for(std::chrono::seconds(timeoutS)) != std::future_status::ready) {
      ADD_FAILURE() << "the run did not end by itself";
      if (view != nullptr) view->PostQuit();
    }
    return result.get();
  }
  // The log files written into a folder.
  std::vector<std::string> Logs(const std::string& folder = "") {
    std::vector<std::string> names;
    const std::string where = folder.empty() ? dir : folder;
    if (DIR* d = opendir(where.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".log") == 0) names.push_back(where + n);
      }
      closedir(d);
    }
    return names;
  }
};

// Ends the window as the user would, once the end button is usable.
void PressEndWhenEnabled(RecordingView& view, Msg msg) {
  if (msg == Msg::kEnableEnd) view.PressEnd();
}

// The name of a log file: base name, date and time.
bool IsLogName(const std::string& path, const std::string& folderAndBase) {
  const std::string pattern =
      folderAndBase + "_[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]_[0-9][0-9][0-9][0-9][0-9][0-9].log";
  return fnmatch(pattern.c_str(), path.c_str(), 0) == 0;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& l : lines)
    if (l.rfind(start, 0) == 0) return true;
  return false;
}

std::string Appended(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines)
    if (l.rfind("append ", 0) == 0) text += l.substr(7);
  return text;
}

const char kMixedScript[] =
    "echo 'first line'\n"
    "echo 'to error' >&2\n"
    "printf 'no line end'\n"
    "printf '\\r\\n\\000\\001\\377 bytes\\n'\n"
    "i=0; while [ $i -lt 2000 ]; do echo \"line $i of the output\"; echo \"err $i\" >&2; i=$((i+1)); done\n"
    "head -c 300000 /dev/zero | tr '\\0' 'z'\n"
    "echo last\n";

TEST(Run, LogEqualsTheOutputOfSh) {
  Batch run;
  const std::string script = run.Script("mixed.sh", kMixedScript, false);
  ASSERT_EQ(std::system(("cd '" + run.dir + "' && sh mixed.sh > ref 2>&1").c_str()), 0);
  run.Options({"-xmixed.sh", "-l", "-i"});
  RecordingView view;
  view.afterMessage = PressEndWhenEnabled;
  EXPECT_EQ(run.Go(&view), 0);
  const std::vector<std::string> logs = run.Logs();
  ASSERT_EQ(logs.size(), 1u);
  const std::string ref = ReadFile(run.dir + "ref");
  ASSERT_GT(ref.size(), 300000u);
  EXPECT_TRUE(ReadFile(logs[0]) == ref) << "the log differs from sh's output";
  EXPECT_TRUE(Appended(view.Lines()) == ref) << "the window was not given every byte";
  EXPECT_TRUE(IsLogName(logs[0], run.dir + "stagerun")) << logs[0];
}

TEST(Run, ABatchFileWritingNothingLeavesAnEmptyLog) {
  Batch run;
  run.Script("quiet.sh", "exit 0\n");
  run.Options({"-xquiet.sh", "-l" + run.dir + "logs/", "-binstall"});
  mkdir((run.dir + "logs").c_str(), 0755);
  EXPECT_EQ(run.Go(nullptr), 0);
  const std::vector<std::string> logs = run.Logs(run.dir + "logs/");
  ASSERT_EQ(logs.size(), 1u);
  // The trailing separator of the folder gives one separator before the base name.
  EXPECT_TRUE(IsLogName(logs[0], run.dir + "logs/install")) << logs[0];
  EXPECT_EQ(ReadFile(logs[0]), "");
}

TEST(Run, NoLogWithoutLogOptions) {
  Batch run;
  run.Script("talk.sh", "echo words\n");
  run.Options({"-xtalk.sh"});
  EXPECT_EQ(run.Go(nullptr), 0);
  EXPECT_TRUE(run.Logs().empty());
}

TEST(Run, LogFileName) {
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = 0;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  EXPECT_EQ(LogFileName("/opt/setup", "stagerun", t), "/opt/setup/stagerun_20240131_235959.log");
  EXPECT_EQ(LogFileName("/opt/setup/", "stagerun", t), "/opt/setup/stagerun_20240131_235959.log");
}

TEST(Run, ExitCodes) {
  struct Case {
    const char* script;
    std::vector<std::string> options;
    int code;
    bool countdown;
  };
  const Case cases[] = {
      {"exit 3\n", {"-u", "-a5"}, 3, false},  // -u and a failure: no countdown
      {"exit 3\n", {}, 0, false},
      {"exit 0\n", {"-u", "-a1"}, 0, true},
      {"exit 246\n", {"-a5"}, 0, false},  // the status standing for -6666: 0 and no countdown
      {"exit 246\n", {"-u", "-a5"}, 0, false},
      {"kill -9 $$\n", {"-u"}, 128 + 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Batch run;
    run.Script("exit.sh", c.script);
    std::vector<std::string> options = c.options;
    options.push_back("-xexit.sh");
    run.Options(options);
    RecordingView view;
    view.afterMessage = PressEndWhenEnabled;
    EXPECT_EQ(run.Go(&view), c.code);
    EXPECT_EQ(HasLine(view.Lines(), "countdown"), c.countdown);
  }
}

TEST(Run, TheExitCodeIsTakenOnceTheChildHasEnded) {
  Batch run;
  // The output ends long before the child does.
  run.Script("late.sh", "echo closing\nexec >&- 2>&-\nsleep 0.5\nexit 7\n");
  run.Options({"-xlate.sh", "-u"});
  EXPECT_EQ(run.Go(nullptr), 7);
}

TEST(Run, ABackgroundChildHoldingTheOutputKeepsTheRunOpen) {
  Batch run;
  run.Script("bg.sh", "(sleep 1; echo 'late from the background') &\necho early\n");
  run.Options({"-xbg.sh", "-l"});
  EXPECT_EQ(run.Go(nullptr), 0);
  ASSERT_EQ(run.Logs().size(), 1u);
  EXPECT_EQ(ReadFile(run.Logs()[0]), "early\nlate from the background\n");
}

TEST(Run, TheChildsInputIsAtEndOfFile) {
  Batch run;
  run.Script("read.sh", "if read line; then echo \"got $line\"; else echo eof; fi\ncat\necho done\n");
  run.Options({"-xread.sh", "-l"});
  EXPECT_EQ(run.Go(nullptr, 20), 0);
  EXPECT_EQ(ReadFile(run.Logs().at(0)), "eof\ndone\n");
}

TEST(Run, WhatTheBatchFileReceives) {
  Batch run;
  mkdir((run.dir + "work").c_str(), 0755);
  // Executable without "#!", so it runs through /bin/sh as well.
  run.Script("env.sh",
             "echo \"args=$#:$1:$2\"\necho \"dir=$(pwd)\"\necho \"start=$STAGERUN_STARTDIR\"\n"
             "echo \"full=${STAGERUN_FULLINFO-unset}\"\necho \"target=$TARGET\"\necho \"gone=${GONE-unset}\"\n");
  run.env.Set("GONE", "here");
  run.Options(
      {"-xenv.sh", "-p|two words|", "-pthird", "-D" + run.dir + "work", "-dTARGET=%HOME%//x/./y", "-dGONE=", "-l"});
  EXPECT_EQ(run.Go(nullptr), 0);
  const std::string home = *run.env.Find("HOME");
  std::string expectedHome;
  ASSERT_EQ(NormalizePath(home.substr(5), expectedHome, false), 0);
  for (char& c : expectedHome)
    if (c == '\\') c = '/';
  EXPECT_EQ(ReadFile(run.Logs().at(0)), "args=2:two words:third\ndir=" + run.dir + "work\nstart=" + run.dir +
                                            "\nfull=unset\ntarget=" + expectedHome + "/x/y\ngone=unset\n");

  Batch full;
  full.Script("full.sh", "#!/bin/sh\necho \"full=$STAGERUN_FULLINFO dir=$(pwd)/\"\n", false);  // not executable
  full.Options({"-xfull.sh", "-i", "-l"});
  EXPECT_EQ(full.Go(nullptr), 0);
  EXPECT_EQ(ReadFile(full.Logs().at(0)), "full=TRUE dir=" + full.dir + "\n");
}

TEST(Run, AlternativeTextGoesToTheWindowAndTheOutputOnlyToTheLog) {
  Batch run;
  run.Script("out.sh", "echo output\n");
  WriteFile(run.dir + "notes.txt", "first\r\nsecond\rthird\nlast");
  run.Options({"-xout.sh", "-rnotes.txt", "-l"});
  RecordingView view;
  view.afterMessage = PressEndWhenEnabled;
  EXPECT_EQ(run.Go(&view), 0);
  EXPECT_EQ(Appended(view.Lines()), "first\r\nsecond\r\nthird\r\nlast");
  EXPECT_EQ(ReadFile(run.Logs().at(0)), "output\n");

  Batch missing;
  missing.Script("out.sh", "touch ran\n");
  missing.Options({"-xout.sh", "-rmissing.txt"});
  RecordingView missingView;
  EXPECT_EQ(missing.Go(&missingView), kExitUsage);
  EXPECT_TRUE(HasLine(missingView.Lines(), "box error STAGERUN Error: Text file not found"));
  EXPECT_TRUE(missingView.Closed());
  EXPECT_FALSE(sr_test::Exists(missing.dir + "ran"));
}

TEST(Run, CancellingDuringTheRun) {
  // With -Q the window closes; the batch file runs to its end and its output still goes to the log.
  Batch run;
  run.Script("slow.sh", "sleep 0.3\necho finished\nexit 4\n");
  run.Options({"-xslow.sh", "-Q", "-l", "-u"});
  RecordingView view;
  view.afterMessage = [](RecordingView& v, Msg msg) {
    if (msg == Msg::kSetCaption) v.Cancel();
  };
  EXPECT_EQ(run.Go(&view), 4);
  EXPECT_EQ(ReadFile(run.Logs().at(0)), "finished\n");

  // Without -Q the cancel command is refused and the run goes on.
  Batch refused;
  refused.Script("slow.sh", "echo finished\n");
  refused.Options({"-xslow.sh", "-vsNot now"});
  RecordingView refusedView;
  refusedView.afterMessage = [](RecordingView& v, Msg msg) {
    if (msg == Msg::kSetCaption) v.Cancel();
    if (msg == Msg::kEnableEnd) v.PressEnd();
  };
  EXPECT_EQ(refused.Go(&refusedView), 0);
  const std::vector<std::string> lines = refusedView.Lines();
  EXPECT_TRUE(HasLine(lines, "box warning Warning: Not now"));
  EXPECT_TRUE(HasLine(lines, "append finished"));
}

TEST(Run, ImmediateQuitEndsAtOnce) {
  Batch run;
  run.Script("q.sh", "echo done\n");
  run.Options({"-xq.sh", "-q", "-a30"});
  RecordingView view;  // nobody presses anything
  EXPECT_EQ(run.Go(&view, 20), 0);
  EXPECT_TRUE(view.Closed());
  EXPECT_FALSE(HasLine(view.Lines(), "countdown"));
}

TEST(Run, WithoutWindowsTheRunEndsByItself) {
  Batch run;
  run.Script("a.sh", "exit 0\n");
  run.Options({"-xa.sh", "-W", "-a30"});
  EXPECT_EQ(run.Go(nullptr, 20), 0);
  // A window that cannot be opened: the run goes on without it.
  RecordingView view;
  view.failStart = true;
  EXPECT_EQ(run.Go(&view, 20), 0);
}

TEST(Run, CountdownShowsTheRemainingSeconds) {
  Batch run;
  run.Script("c.sh", "exit 0\n");
  run.Options({"-xc.sh", "-a2", "-vaLeft: %d", "-c3"});
  RecordingView view;
  EXPECT_EQ(run.Go(&view), 0);
  const std::vector<std::string> lines = view.Lines();
  const std::vector<std::string> expected = {"end", "stopbar", "countdown 2 [Left: 2]", "tick [Left: 1]",
                                             "tick [Left: 0]"};
  // The bar's timer may have stepped it before the end; the end itself is in this order.
  std::vector<std::string> tail;
  for (const std::string& l : lines)
    if (l != "step" && l.rfind("bar ", 0) != 0 && l != "bar") tail.push_back(l);
  ASSERT_GE(tail.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(tail.end() - static_cast<long>(expected.size()), tail.end()), expected);
  EXPECT_EQ(lines[0], "window 104");
  EXPECT_EQ(lines[1], "caption Vorn");
  EXPECT_EQ(lines[2], "bar 3");
  EXPECT_TRUE(view.Closed());
}

TEST(Run, TheWaitButtonStopsTheCountdown) {
  Batch run;
  run.Script("w.sh", "exit 0\n");
  run.Options({"-xw.sh", "-a1"});
  RecordingView view;
  view.afterMessage = [](RecordingView& v, Msg msg) {
    if (msg == Msg::kStartCountdown) v.PressWait();
  };
  auto result = std::async(std::launch::async, [&] { return RunBatch(run.settings, run.env, &view); });
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(2500)), std::future_status::timeout);
  EXPECT_FALSE(HasLine(view.Lines(), "tick"));
  const ProgressModel m = view.Snapshot();
  EXPECT_FALSE(m.countdownVisible);
  EXPECT_FALSE(m.waitVisible);
  view.PressEnd();
  EXPECT_EQ(result.get(), 0);
}

TEST(Run, Welcome) {
  for (int answer : {kWelcomeCancel, kWelcomeClosed}) {
    Batch run;
    run.Script("w.sh", "touch ran\n");
    run.Options({"-xw.sh", "-WHello"});
    RecordingView view;
    view.welcomeAnswer = answer;
    EXPECT_EQ(run.Go(&view), kExitWelcomeLeft);
    EXPECT_FALSE(sr_test::Exists(run.dir + "ran"));
    EXPECT_EQ(view.Lines(), std::vector<std::string>{"welcome Hello"});
  }
  Batch run;
  run.Script("w.sh", "touch ran\n");
  run.Options({"-xw.sh", "-WHello", "-q"});
  RecordingView view;
  EXPECT_EQ(run.Go(&view), 0);
  EXPECT_TRUE(sr_test::Exists(run.dir + "ran"));
}

TEST(Run, ErrorsBeforeTheRun) {
  struct Case {
    std::vector<std::string> options;
    int code;
    const char* box;
  };
  const std::string longName(200, 'n');
  const Case cases[] = {
      {{"-xmissing.sh"}, kExitUsage, "box error STAGERUN Error: File to execute not found"},
      {{"-x"}, kExitUsage, "box error STAGERUN Error: File to execute not found"},
      {{"-x%LONG%%LONG%"}, kExitUsage, "box error STAGERUN Error: Error during translation of executable filename"},
      {{"-xok.sh", "-r%LONG%%LONG%"},
       kExitUsage,
       "box error STAGERUN Error: Error during translation of alternative info file name"},
      {{"-xok.sh", "-p" + std::string(500, 'p')}, kExitUsage, "box error Syntax Error: The command line of the batch"},
      {{"-xok.sh", "-Dno/such/folder"}, kExitRunFailed, "box error STAGERUN Error: Failed to create process (2)"},
      // A folder of that name passes the check but cannot be run.
      {{"-xfolder"}, kExitRunFailed, "box error STAGERUN Error: Failed to create process (13)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    Batch run;
    run.env.Set("LONG", longName);
    run.Script("ok.sh", "touch ran\n");
    mkdir((run.dir + "folder").c_str(), 0755);
    run.Options(c.options);
    RecordingView view;
    view.afterMessage = PressEndWhenEnabled;
    EXPECT_EQ(run.Go(&view), c.code);
    EXPECT_TRUE(HasLine(view.Lines(), c.box));
    EXPECT_FALSE(sr_test::Exists(run.dir + "ran"));
  }
}

// The lowest open-file limit that leaves exactly `free` descriptors below it unused.
rlim_t LimitLeaving(int free) {
  int unused = 0;
  for (int fd = 0;; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      if (unused == free) return static_cast<rlim_t>(fd);
      ++unused;
    }
  }
}

TEST(Run, APipeThatCannotBeMadeFailsTheRunWithItsMessage) {
  struct Case {
    int free;  // descriptors left to the program for its pipes
    const char* message;
  };
  // The output pipe is made first, then the input pipe (each takes two descriptors).
  const Case cases[] = {{0, "STAGERUN Error: Failed to create child output pipe\n"},
                        {2, "STAGERUN Error: Failed to create child input pipe\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Batch run;
    run.Script("ok.sh", "touch ran\n");
    run.Options({"-xok.sh"});
    // Without windows (the sanitizers' checks of a virtual call need a pipe of their own): the
    // message goes to standard error.
    ::testing::internal::CaptureStderr();
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = LimitLeaving(c.free);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const int code = RunBatch(run.settings, run.env, nullptr);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(code, kExitRunFailed);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_FALSE(sr_test::Exists(run.dir + "ran"));
  }
}

// Errors of the settings, found before the run, are boxes of the windows: the usage text
// captioned "Syntax Error" after its reason, the other errors captioned "STAGERUN Error".
TEST(Run, SettingsErrorsAreBoxesOfTheWindows) {
  const std::string dir = sr_test::ScratchFolder();
  Environment env = Environment::FromProcess();
  Settings s;
  struct Case {
    std::vector<std::string> args;
    std::string box;
  };
  const Case cases[] = {
      {{}, "box error Syntax Error: " + UsageText()},
      {{"-t" + std::string(128, 't')},
       "box error Syntax Error: The value of -t is too long (at most 127 characters)\n\n" + UsageText()},
      {{"-f" + dir + "none.txt"}, "box error STAGERUN Error: Parameter file not found"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), dir + "Stagerun");
    const ReadResult read = ReadSettings(args, dir, env, s);
    ASSERT_NE(read.status, ReadStatus::kOk);
    RecordingView view;
    EXPECT_EQ(ReportSettingsError(read, &view), kExitUsage);
    EXPECT_EQ(view.Lines(), std::vector<std::string>{c.box});
  }
}

TEST(Run, DebugBox) {
  Batch run;
  run.Script("d.sh", "exit 0\n");
  run.Options({"-xd.sh", "-pa b", "-z", "-q"});
  RecordingView view;
  EXPECT_EQ(run.Go(&view), 0);
  EXPECT_EQ(view.Lines().at(0), "box plain Debug: Task=\"" + run.dir + "d.sh\" a b\nLog=\nText=\n");
}

TEST(Run, RepeatedReadErrorsEndTheReading) {
  const std::string dir = sr_test::ScratchFolder();
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);  // every read fails
  ASSERT_GE(fd, 0);
  RecordingView view;
  Settings s;
  SharedState state;
  view.StartProgress(s, state);
  EXPECT_TRUE(PipeToLogAndWindow(fd, dir + "x.log", &view));
  close(fd);
  EXPECT_EQ(view.Lines(), (std::vector<std::string>{"window 104", "beep", "beep", "beep"}));
  EXPECT_EQ(ReadFile(dir + "x.log"), "");
}

}  // namespace
