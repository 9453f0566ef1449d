// The batch run of the setup batch runner: checks the batch file, builds its command line and the
// log file name, opens the windows, runs the batch file with its output copied to the log and the
// window, and ends the run with the countdown or when the user ends it.
#pragma once

#include <ctime>
#include <string>

#include "stagerun/progress.h"
#include "stagerun/stagerun.h"

namespace stagerun {

// Runs the batch file of the settings and returns the program's exit code (kExitUsage,
// kExitRunFailed, kExitWelcomeLeft, the batch file's own with -u, else 0). view may be null:
// there are then no windows and the run ends as soon as the batch file has ended. Message boxes
// go to the view, or to standard error without one.
int RunBatch(Settings& settings, Environment& env, ProgressView* view);

// Reports a settings error found before the run (ReadSettings gave kUsage or kError) and returns
// kExitUsage: the usage text in a box captioned "Syntax Error" (after the reason, when there is
// one), or the error in a box captioned "STAGERUN Error", both with the error icon. Without a
// view the same texts go to standard error, the usage text with the program's Linux notes.
int ReportSettingsError(const ReadResult& read, ProgressView* view);

// The log file name "<folder>/<base>_<yyyymmdd_hhmmss>.log" for an expanded folder (one trailing
// "/" dropped) and the local time.
std::string LogFileName(const std::string& folder, const std::string& baseName, const std::tm& local);

// Copies the batch output from fd to the log file (when logName is not empty; a log that cannot be
// created is left out) and, when view is not null, to the window's info box. Reads until the
// output ends or after kMaxReadErrors read errors in a row (a beep each). False when the log
// could not be written completely.
constexpr int kMaxReadErrors = 3;
bool PipeToLogAndWindow(int fd, const std::string& logName, ProgressView* view);

}  // namespace stagerun
