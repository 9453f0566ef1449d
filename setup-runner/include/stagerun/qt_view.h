// The Qt form of the setup batch runner's windows.
#pragma once

#include "stagerun/stagerun.h"

namespace stagerun {

// Runs the batch file of the settings behind Qt windows: the application and its windows on the
// calling (main) thread, the run on a worker thread whose messages reach the window as queued
// calls; code is the run's exit code (see RunBatch). False, with nothing run, when no display
// could be opened.
bool RunWithQtWindows(int argc, char** argv, Settings& settings, Environment& env, int& code);
// Reports a settings error (see ReportSettingsError) in a Qt message box, which the user closes
// (standard error has its text too; no box on the offscreen platform, where nobody could close
// it); code is kExitUsage. False, with nothing shown, when no display could be opened.
bool ReportWithQtWindows(int argc, char** argv, const ReadResult& read, int& code);

}  // namespace stagerun
