// Stagerun: runs one setup batch file behind a welcome and progress window, copies its output to
// a log file and ends with an exit code. With a display (DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM) the windows are Qt windows, the run on a worker thread; else (or when the
// display cannot be opened), on a terminal, a progress line on standard error; else no window,
// and the run ends with the batch file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <string>
#include "stagerun/progress.h"
#include "stagerun/qt_view.h"
#include "stagerun/run.h"
#include "stagerun/stagerun.h"

namespace {
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}

// A display someone can see: a box on the offscreen platform could never be closed, so the
// errors of the settings then go to standard error alone (as the boxes' texts always do).
bool HasVisibleDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && std::string(platform) == "offscreen") return false;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  using namespace stagerun;
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() == 2 && (args[1] == "--help" || args[1] == "-?")) {
    ShowUsage(stdout, true);
    return 0;
  }
  Environment env = Environment::FromProcess();
  Settings settings;
  const ReadResult read = ReadSettings(args, ProgramFolder(), env, settings);
  if (read.status != ReadStatus::kOk) {
    // With a display the usage text and the errors are message boxes, as the windows' own are;
    // standard error has them too.
    int code = kExitUsage;
    if (!HasVisibleDisplay() || !ReportWithQtWindows(argc, argv, read, code)) code = ReportSettingsError(read, nullptr);
    return LinuxExitStatus(code);
  }
  for (const std::string& w : settings.warnings) std::fprintf(stderr, "Stagerun: warning: %s\n", w.c_str());
  int code = 0;
  if (HasDisplay() && RunWithQtWindows(argc, argv, settings, env, code)) return LinuxExitStatus(code);
  if (isatty(2) == 1) {
    TerminalView view;
    return LinuxExitStatus(RunBatch(settings, env, &view));
  }
  return LinuxExitStatus(RunBatch(settings, env, nullptr));
}
