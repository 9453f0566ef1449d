// The Stagerun program itself: help and usage, exit statuses, the Qt form on the offscreen
// platform, and the terminal form in a tmux pane.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/os/os.h"
#include "stagerun/stagerun.h"
#include "stagerun_test_support.h"

using sr_test::ReadFile;
using sr_test::WriteFile;

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

// The environment of the test without any display, plus the given entries.
std::vector<std::string> Env(std::vector<std::string> extra = {}) {
  std::vector<std::string> env;
  const stagerun::Environment own = stagerun::Environment::FromProcess();
  for (const std::string& e : own.Entries())
    if (e.rfind("DISPLAY=", 0) != 0 && e.rfind("WAYLAND_DISPLAY=", 0) != 0 && e.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
        e.rfind("STAGERUN_", 0) != 0)
      env.push_back(e);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

Outcome RunProgram(std::vector<std::string> args, std::vector<std::string> env = Env()) {
  qxos::ProcessOptions o;
  o.argv = std::move(args);
  o.argv.insert(o.argv.begin(), STAGERUN_PROGRAM);
  o.environment = std::move(env);
  o.pipeStdin = o.pipeStdout = o.pipeStderr = true;
  qxos::Process p;
  Outcome r;
  if (!p.Start(o)) return r;
  p.CloseStdin();
  char buffer[4096];
  long n;
  while ((n = p.ReadStdout(buffer, sizeof buffer)) > 0) r.out.append(buffer, static_cast<std::size_t>(n));
  while ((n = p.ReadStderr(buffer, sizeof buffer)) > 0) r.err.append(buffer, static_cast<std::size_t>(n));
  p.Wait(-1, r.status);
  return r;
}

TEST(Program, HelpGoesToStandardOutput) {
  const Outcome r = RunProgram({"--help"});
  EXPECT_EQ(r.status, 0);
  // A sentence of what the program is for, then the usage text and the notes.
  EXPECT_EQ(r.out.rfind("Stagerun runs one setup batch file", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n\n" + stagerun::UsageText()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("246"), std::string::npos);
  EXPECT_NE(r.out.find("an unknown letter are ignored"), std::string::npos);
  EXPECT_NE(r.out.find("0 (also for --help)"), std::string::npos);
  EXPECT_EQ(r.out.find("2 for this text"), std::string::npos);
  EXPECT_EQ(r.err, "");
}

// Options of an unknown letter and arguments that are not options are ignored: the run goes on.
TEST(Program, UnknownOptionLettersAreIgnored) {
  const std::string dir = sr_test::ScratchFolder();
  WriteFile(dir + "three.sh", "exit 3\n");
  const Outcome r = RunProgram({"-x" + dir + "three.sh", "-u", "-Zbogus", "stray", "--bogus"});
  EXPECT_EQ(r.status, 3) << r.err;
}

TEST(Program, UsageErrors) {
  const std::string dir = sr_test::ScratchFolder();
  WriteFile(dir + "ok.sh", "exit 0\n");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "Usage\n\n"},
      {{"-x" + dir + "ok.sh", "-t" + std::string(128, 't')}, "The value of -t is too long (at most 127 characters)"},
      {{"-x" + dir + "ok.sh", "-vaLeft %s"}, "one integer conversion"},
      {{"-x" + dir + "ok.sh", "-p" + std::string(1021, 'p')}, "is too long"},
      {{"-f" + dir + "none.txt"}, "STAGERUN Error: Parameter file not found"},
      {{"-x" + dir + "none.sh"}, "STAGERUN Error: File to execute not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome r = RunProgram(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// A wrong use names what was wrong and is answered with exit status 2: a parameter file that is
// not there is named with the system's reason, and a run without a batch file gets the usage.
TEST(Program, AWrongUseNamesWhatWasLookedForAndGivesTheUsage) {
  const std::string dir = sr_test::ScratchFolder();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {{"-f" + dir + "none.txt"},
       {"STAGERUN Error: Parameter file not found\n",
        "Stagerun: the parameter file " + dir + "none.txt cannot be found: No such file or directory\n"}},
      {{"-fnone.txt"}, {"none.txt cannot be found", "(a relative -f is taken from the program's own folder)"}},
      {{"-f"}, {"STAGERUN Error: Parameter file not found\n", "-f names no parameter file"}},
      {{"-hTitle"}, {"Stagerun: no batch file was given", "\n\n" + stagerun::UsageText()}},
      {{"stray", "--bogus"}, {"Stagerun: no batch file was given", "\n\n" + stagerun::UsageText()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome r = RunProgram(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    for (const std::string& text : c.says) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
  }
}

// A parameter file that is there but gives no command line (empty, or a folder) leaves the
// options of the real command line in force, as the rules say, and standard error says so.
TEST(Program, AParameterFileWithoutACommandLineIsNamed) {
  const std::string dir = sr_test::ScratchFolder();
  WriteFile(dir + "three.sh", "exit 3\n");
  WriteFile(dir + "empty.txt", "");
  ASSERT_EQ(::mkdir((dir + "folder").c_str(), 0755), 0);
  const std::pair<std::string, std::string> cases[] = {
      {dir + "empty.txt",
       "Stagerun: warning: the parameter file " + dir + "empty.txt is empty: the options of the command line stand\n"},
      {dir + "folder",
       "Stagerun: warning: the parameter file " + dir + "folder is a folder: the options of the command line stand\n"},
  };
  for (const auto& [file, says] : cases) {
    const Outcome r = RunProgram({"-f" + file, "-x" + dir + "three.sh", "-u"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
  }
}

// What the command line's rules take otherwise than written, and what a run does not pass on,
// is said on standard error; the run itself goes on as the rules say.
TEST(Program, WhatIsTakenOtherwiseThanWrittenIsSaid) {
  const std::string dir = sr_test::ScratchFolder();
  WriteFile(dir + "seven.sh", "exit 7\n");
  WriteFile(dir + "ok.sh", "exit 0\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;  // empty: nothing on standard error
  };
  const Case cases[] = {
      {{"-x" + dir + "seven.sh"}, 0, "the batch file ended with exit code 7; without -u the run ends with 0"},
      {{"-x" + dir + "seven.sh", "-u"}, 7, ""},
      {{"-x" + dir + "ok.sh", "-aabc"}, 0, "-a takes a number of seconds: \"abc\" is read as 0 (no countdown)"},
      {{"-x" + dir + "ok.sh", "-a3x"}, 0, "\"3x\" is read as 3"},
      {{"-x" + dir + "ok.sh", "-y1,2,3,x"}, 0, "-y takes two numbers v,h: \"1,2,3,x\" is read as 1,2"},
      {{"-x" + dir + "ok.sh", "-y-4,5"}, 0, ""},
      {{"-x" + dir + "ok.sh", "-l" + dir + "no/such/folder"}, 0, "warning: no log: "},
      {{"-hTitle"}, 2, "no batch file was given (-x<file>; -h<text> is the banner title"},
      {{"-xnone.sh"}, 2, "(a relative -x is taken from the program's own folder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome r = RunProgram(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.message == 0)
      EXPECT_EQ(r.err, "");
    else
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(Program, ExitStatuses) {
  const std::string dir = sr_test::ScratchFolder();
  WriteFile(dir + "three.sh", "echo working\nexit 3\n");
  WriteFile(dir + "quiet.sh", "exit 246\n");
  EXPECT_EQ(RunProgram({"-x" + dir + "three.sh", "-u"}).status, 3);
  EXPECT_EQ(RunProgram({"-x" + dir + "three.sh"}).status, 0);
  EXPECT_EQ(RunProgram({"-x" + dir + "quiet.sh", "-u", "-a5"}).status, 0);
  EXPECT_EQ(RunProgram({"-x" + dir + "three.sh", "-D" + dir + "missing"}).status, 125);
  // The parameter file stands for the command line.
  WriteFile(dir + "params.txt", "-x" + dir + "three.sh\n-u\n");
  EXPECT_EQ(RunProgram({"-f" + dir + "params.txt"}).status, 3);
}

TEST(Program, QtWindowsOnTheOffscreenPlatform) {
  const std::string dir = sr_test::ScratchFolder();
  WriteFile(dir + "run.sh", "echo 'from the batch file'\nexit 5\n");
  // Qt's offscreen platform leaves its screen behind at the end (see the suppressions).
  const std::vector<std::string> env =
      Env({"QT_QPA_PLATFORM=offscreen", ::qx_test::Join("LSAN_OPTIONS=suppressions=", SR_LSAN_SUPPRESSIONS)});
  // The countdown ends the run; the log holds the output.
  Outcome r = RunProgram({"-x" + dir + "run.sh", "-a1", "-c", "-i", "-l" + dir, "-bqt"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(std::system(("cat '" + dir + "'qt_*.log > '" + dir + "log'").c_str()), 0);
  EXPECT_EQ(ReadFile(dir + "log"), "from the batch file\n");
  // Nobody can answer an offscreen window: the welcome window is passed, and with -u and a
  // failure (no countdown) the run ends with the batch file.
  r = RunProgram({"-x" + dir + "run.sh", "-u", "-W"}, env);
  EXPECT_EQ(r.status, 5) << r.err;
  // A display that cannot be opened: the run goes on without windows.
  r = RunProgram({"-x" + dir + "run.sh", "-u", "-l" + dir, "-bnodisplay"},
                 Env({"DISPLAY=:7913", ::qx_test::Join("LSAN_OPTIONS=suppressions=", SR_LSAN_SUPPRESSIONS)}));
  EXPECT_EQ(r.status, 5) << r.err;
  ASSERT_EQ(std::system(("cat '" + dir + "'nodisplay_*.log > '" + dir + "log'").c_str()), 0);
  EXPECT_EQ(ReadFile(dir + "log"), "from the batch file\n");
  r = RunProgram({"-x" + dir + "missing.sh"}, env);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("STAGERUN Error: File to execute not found"), std::string::npos);
  // The errors of the settings open no window on the offscreen platform, where nobody could
  // close a box: standard error has their texts exactly as without any display.
  struct SettingsError {
    std::vector<std::string> args;
    std::string text;
  };
  const SettingsError errors[] = {
      {{}, stagerun::UsageText()},
      {{"-x" + dir + "run.sh", "-t" + std::string(128, 't')},
       "Syntax Error: The value of -t is too long (at most 127 characters)\n\nUsage\n\n"},
      {{"-f" + dir + "none.txt"}, "STAGERUN Error: Parameter file not found"},
  };
  for (const SettingsError& e : errors) {
    SCOPED_TRACE(e.text);
    r = RunProgram(e.args, env);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(e.text), std::string::npos) << r.err;
    EXPECT_EQ(r.err, RunProgram(e.args).err);
  }
}

// The terminal form in a tmux pane: the progress line shows the texts and the countdown, and the
// end button is the Enter key.
TEST(Program, TerminalFormInTmux) {
  if (std::system("command -v tmux > /dev/null") != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string dir = sr_test::ScratchFolder();
  WriteFile(dir + "run.sh", "echo 'installing the colour data'\n");
  const std::string socket = dir + "tmux.sock";
  const std::string tmux = "tmux -S '" + socket + "' -f /dev/null ";
  const std::string command =
      ::qx_test::Join("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '", STAGERUN_PROGRAM, "' -x") + dir +
      "run.sh -a120 -tSetup '-sColour data'; echo \"status=$?\" > '" + dir + "status'";
  ASSERT_EQ(std::system((tmux + "new-session -d -x 150 -y 10 -s runner \"" + command + "\"").c_str()), 0);
  auto capture = [&] {
    std::system((tmux + "capture-pane -p -t runner > '" + dir + "pane'").c_str());
    return ReadFile(dir + "pane");
  };
  std::string pane;
  for (int i = 0; i < 200 && pane.find("Continuing in") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pane = capture();
  }
  EXPECT_NE(pane.find("Setup: Vorn Setup Procedure - Colour data | installing the colour data | Continuing in 1"),
            std::string::npos)
      << pane;
  EXPECT_NE(pane.find("seconds | [Enter] Finish [w] Wait"), std::string::npos) << pane;
  std::system((tmux + "send-keys -t runner Enter").c_str());
  for (int i = 0; i < 100 && !sr_test::Exists(dir + "status"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ReadFile(dir + "status"), "status=0\n");
  std::system((tmux + "kill-server 2> /dev/null").c_str());
}

}  // namespace
