// The batch run: check, command line, log name, windows, child process, output copy, exit code,
// end of the run.
#include "stagerun/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/os/os.h"

namespace stagerun {
namespace {

const char kErrorCaption[] = "STAGERUN Error";

void Box(ProgressView* view, const std::string& caption, const std::string& text, BoxIcon icon) {
  if (view != nullptr)
    view->ShowBox(caption, text, icon);
  else
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

// The usage error of the run: a value that does not fit its field.
int UsageError(ProgressView* view, const std::string& detail) {
  Box(view, "Syntax Error", detail + "\n\n" + UsageText(), BoxIcon::kError);
  return kExitUsage;
}

// Reads the alternative text file line by line into the window; false when it cannot be opened.
// A line feed, a carriage return or the pair of both ends a line, which reaches the window with a
// carriage return and line feed; lines longer than the line limit arrive in pieces.
bool ShowAlternativeText(const std::string& name, ProgressView* window) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  std::string line;
  auto flush = [&](bool ended) {
    if (window != nullptr && (ended || !line.empty())) window->Send(Msg::kAppendText, 0, ended ? line + "\r\n" : line);
    line.clear();
  };
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\r' || c == '\n') {
      if (c == '\r') {
        const int next = std::fgetc(f);
        if (next != '\n' && next != EOF) std::ungetc(next, f);
      }
      flush(true);
      continue;
    }
    line.push_back(static_cast<char>(c));
    if (line.size() == limits::kAltTextLine) flush(false);
  }
  flush(false);
  std::fclose(f);
  return true;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string LogFileName(const std::string& folderIn, const std::string& baseName, const std::tm& t) {
  std::string folder = folderIn;
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return folder + "/" + baseName + "_" + stamp + ".log";
}

bool PipeToLogAndWindow(int fd, const std::string& logName, ProgressView* view) {
  int log = -1;
  if (!logName.empty()) {
    log = open(logName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The run goes on without a log; the user learns why there is none.
    if (log < 0) std::fprintf(stderr, "Stagerun: warning: no log: %s: %s\n", logName.c_str(), std::strerror(errno));
  }
  bool logOk = true;
  // Large reads: the output is copied as it comes, in whatever pieces the pipe delivers.
  static constexpr std::size_t kChunk = 1 << 16;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  int errorsInARow = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer.get(), kChunk);
    if (n == 0) break;  // every writer has closed the output
    if (n < 0) {
      if (errno == EINTR) continue;
      if (view != nullptr) view->Beep();
      if (++errorsInARow >= kMaxReadErrors) break;
      continue;
    }
    errorsInARow = 0;
    if (log >= 0 && logOk) logOk = WriteAll(log, buffer.get(), static_cast<std::size_t>(n));
    if (view != nullptr) view->Send(Msg::kAppendText, 0, std::string(buffer.get(), static_cast<std::size_t>(n)));
  }
  if (log >= 0) {
    if (fsync(log) != 0 && errno != EINVAL) logOk = false;
    if (close(log) != 0) logOk = false;
    if (!logOk)
      std::fprintf(stderr, "Stagerun: warning: the log %s is incomplete: %s\n", logName.c_str(), std::strerror(errno));
  }
  return logOk;
}

int ReportSettingsError(const ReadResult& read, ProgressView* view) {
  if (read.status == ReadStatus::kError) {
    Box(view, kErrorCaption, read.detail, BoxIcon::kError);
    if (!read.note.empty()) std::fprintf(stderr, "Stagerun: %s\n", read.note.c_str());
    return kExitUsage;
  }
  if (view != nullptr) {
    view->ShowBox("Syntax Error", read.detail.empty() ? UsageText() : read.detail + "\n\n" + UsageText(),
                  BoxIcon::kError);
    return kExitUsage;
  }
  if (!read.detail.empty()) std::fprintf(stderr, "Syntax Error: %s\n\n", read.detail.c_str());
  ShowUsage(stderr);
  return kExitUsage;
}

int RunBatch(Settings& s, Environment& env, ProgressView* view) {
  // 1. The batch file.
  std::string batch;
  if (!ExpandEnvironment(s.batchFile, env, batch)) {
    Box(view, kErrorCaption, "Error during translation of executable filename", BoxIcon::kError);
    return kExitUsage;
  }
  batch = ResolveName(s.startFolder, batch);
  struct stat st {};
  if (batch.empty() || stat(batch.c_str(), &st) != 0) {
    Box(view, kErrorCaption, "File to execute not found", BoxIcon::kError);
    // Standard error says which file was looked for: a relative name is taken from the
    // program's own folder, not from the folder the program was started in.
    if (s.batchFile.empty()) {
      // A run without a batch file is a wrong use: its usage follows.
      std::fprintf(
          stderr,
          "Stagerun: no batch file was given (-x<file>; -h<text> is the banner title, --help lists the options)\n\n");
      ShowUsage(stderr);
    } else
      std::fprintf(
          stderr, "Stagerun: the batch file %s does not exist%s\n", batch.empty() ? s.batchFile.c_str() : batch.c_str(),
          !s.batchFile.empty() && s.batchFile[0] != '/' ? " (a relative -x is taken from the program's own folder)"
                                                        : "");
    return kExitUsage;
  }
  // 2. Its command line: the quoted batch file and the parameters. The arguments it is started with
  // are the parameters split by the Windows rules, so quoting in -p keeps blanks in an argument.
  const std::string commandLine = "\"" + batch + "\" " + s.parameters;
  if (commandLine.size() > limits::kCommandLine)
    return UsageError(view, "The command line of the batch file is too long (at most " +
                                std::to_string(limits::kCommandLine) + " characters)");
  // 3. The log file name.
  std::string logName;
  if (s.logWanted) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string folder;
    if (ExpandEnvironment(s.logFolder, env, folder)) {
      logName = LogFileName(ResolveName(s.startFolder, folder), s.logBaseName, local);
      if (logName.size() > limits::kLogFileName)
        return UsageError(
            view, "The log file name is too long (at most " + std::to_string(limits::kLogFileName) + " characters)");
    }
  }
  // 4. The alternative text file.
  std::string altText;
  if (!s.altTextFile.empty()) {
    if (!ExpandEnvironment(s.altTextFile, env, altText)) {
      Box(view, kErrorCaption, "Error during translation of alternative info file name", BoxIcon::kError);
      return kExitUsage;
    }
    altText = ResolveName(s.startFolder, altText);
  }
  // 5. The debug box: a plain box with an OK button and no icon, before any window opens.
  if (s.debugBox)
    Box(view, "Debug", "Task=" + commandLine + "\nLog=" + logName + "\nText=" + altText + "\n", BoxIcon::kNone);
  // 6. The welcome window, then the progress window.
  if (s.welcome && view != nullptr && view->HasUser() && view->RunWelcome(s) != kWelcomeNext) return kExitWelcomeLeft;
  SharedState state;
  state.cancelAllowed = s.cancelAllowed;
  ProgressView* window = view != nullptr && view->StartProgress(s, state) ? view : nullptr;
  if (window != nullptr) window->Send(Msg::kSetCaption, 0, s.caption);
  // 7. Full info for the batch file.
  env.Remove("STAGERUN_FULLINFO");
  if (s.fullInfo) env.Set("STAGERUN_FULLINFO", "TRUE");
  // 8. The alternative text.
  if (!altText.empty() && !ShowAlternativeText(altText, window)) {
    Box(view, kErrorCaption, "Text file not found", BoxIcon::kError);
    if (window != nullptr) window->PostQuit();
    return kExitUsage;
  }
  // 9. The continuous bar.
  if (s.continuousBar && window != nullptr) {
    window->StartBarTimer();
    window->Send(Msg::kRestartBar, s.barSteps);
  }
  // 10. The child: no shell between; a file that is not executable runs with /bin/sh. Its input
  // is at end of file from the start; its error output joins its output in one pipe.
  bool failed = false;
  int exitCode = 0;
  std::uint32_t autoEnd = s.autoEndSeconds;
  qxos::ProcessOptions options;
  options.argv = SplitCommandLine(s.parameters, false);
  options.argv.insert(options.argv.begin(), batch);
  const bool runnable = S_ISREG(st.st_mode) && access(batch.c_str(), X_OK) == 0;
  if (!runnable) options.argv.insert(options.argv.begin(), "/bin/sh");
  options.workingDirectory = s.currentFolder.empty() ? s.startFolder : ResolveName(s.startFolder, s.currentFolder);
  options.environment = env.Entries();
  if (options.environment.empty()) options.environment.push_back("STAGERUN_FULLINFO=");
  options.pipeStdin = true;
  options.pipeStdout = true;
  options.stderrToStdout = true;
  qxos::Process child;
  // A folder of that name passes the check but cannot be run (as exec refuses it); sh would only
  // report that in the log and end with a status that counts as success without -u.
  bool started = false;
  if (S_ISDIR(st.st_mode)) {
    errno = EACCES;
  } else {
    started = child.Start(options);
    if (!started && runnable && errno == ENOEXEC) {  // an executable text file without "#!"
      options.argv.insert(options.argv.begin(), "/bin/sh");
      started = child.Start(options);
    }
  }
  if (!started) {
    // The pipes are made before the child is spawned; each has its own message. (Their
    // duplicates for the child are made in the spawn itself and fail with it.)
    const int error = errno;
    char text[128];
    switch (child.FailedStep()) {
      case qxos::Process::StartStep::kOutputPipe:
        std::snprintf(text, sizeof text, "%s", "Failed to create child output pipe");
        break;
      case qxos::Process::StartStep::kInputPipe:
        std::snprintf(text, sizeof text, "%s", "Failed to create child input pipe");
        break;
      default:
        std::snprintf(text, sizeof text, "%s (%d)", "Failed to create process", error);
    }
    Box(view, kErrorCaption, text, BoxIcon::kError);
    failed = true;
  } else {
    child.CloseStdin();
#ifdef F_SETPIPE_SZ
    fcntl(child.StdoutFd(), F_SETPIPE_SZ, 1 << 20);  // fewer, larger reads; refused sizes are harmless
#endif
    // 11. The output, until every process holding it has closed it.
    PipeToLogAndWindow(child.StdoutFd(), logName, altText.empty() ? window : nullptr);
    // 12. The exit code, once the child has ended.
    if (!child.Wait(-1, exitCode)) {
      Box(view, kErrorCaption, "Error occured during determination of exit code", BoxIcon::kWarning);
      failed = true;
      exitCode = 0;
    }
    if (exitCode == kStatusNoCountdown || exitCode == kExitNoCountdown) {
      exitCode = 0;
      autoEnd = 0;
    }
    // Without -u the run ends with 0 whatever the batch file said; standard error keeps its code.
    if (exitCode != 0 && !s.useExitCode)
      std::fprintf(stderr, "Stagerun: the batch file ended with exit code %d; without -u the run ends with 0\n",
                   exitCode);
  }
  // 14. The end of the run.
  if (window != nullptr) {
    // Cancelling is allowed from here on, so the end button closes the window as soon as it is usable.
    state.cancelAllowed = true;
    window->Send(Msg::kEnableEnd);
    if (s.immediateQuit) {
      window->PostQuit();  // immediate quit: the program ends with the batch file
    } else {
      if (s.useExitCode && (failed || exitCode != 0)) autoEnd = 0;
      if (s.continuousBar) window->Send(Msg::kStopBar);
      if (autoEnd == 0 && !window->HasUser()) window->PostQuit();  // nobody could end it
      if (autoEnd > 0) {
        window->Send(Msg::kStartCountdown, autoEnd);
        std::uint32_t count = 0;
        while (count < autoEnd) {
          if (window->WaitClosed(1000)) break;
          if (state.waitPressed) continue;
          window->Send(Msg::kCountdownTick);
          ++count;
        }
        if (count >= autoEnd) window->PostQuit();
      }
    }
    window->WaitClosed(-1);
  }
  if (failed) return kExitRunFailed;
  return s.useExitCode ? exitCode : 0;
}

}  // namespace stagerun
