// The welcome and progress windows of the setup batch runner, as the run sees them: the eight
// messages that drive the progress window, the window's state (one model that every form of the
// window shows), and the view interface with its forms: a Qt window (stagerun/qt_view.h), a line
// on a terminal, and a recording form for tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stagerun/stagerun.h"

namespace stagerun {

// The eight messages of the progress window (numbered as the window messages WM_USER+1..+8).
enum class Msg : int {
  kSetCaption = 1025,      // text: the window caption
  kAppendText = 1026,      // text: appended to the info box
  kStartCountdown = 1027,  // value: seconds
  kCountdownTick = 1028,
  kRestartBar = 1029,  // value: step count
  kStepBar = 1030,
  kStopBar = 1031,
  kEnableEnd = 1032,
};

// kNone: a plain box with no icon (the debug box).
enum class BoxIcon { kError, kWarning, kInformation, kNone };

// Welcome window results.
constexpr int kWelcomeNone = 0, kWelcomeNext = 1, kWelcomeCancel = 2, kWelcomeClosed = 3;

// What the progress window shows. Apply carries out one message as the window does; the other
// members are the window's commands. Every form of the window keeps one model and draws it.
struct ProgressModel {
  explicit ProgressModel(const Settings& settings);

  void Apply(Msg msg, std::uint32_t value, const std::string& text);
  // A 500-millisecond tick of the continuous bar's timer; true when the bar restarted its cycle.
  bool BarTimerTick();
  // The wait button: hides the countdown; the countdown no longer advances.
  void PressWait();

  Settings settings;
  int templateId = 104;
  std::string caption = "Info Dialog";
  std::string info;             // the info box's text, its last kInfoLimit bytes
  std::uint64_t infoTotal = 0;  // bytes ever appended
  // The info box takes the whole output of any sensible run; only a run that writes more than
  // this loses its oldest output, so that the window's memory stays bounded.
  static constexpr std::size_t kInfoLimit = std::size_t(64) << 20;
  static constexpr int kInfoLines = 1 << 20;  // lines the info box shows at most
  bool endEnabled = false;
  bool waitVisible = false;
  bool countdownVisible = false;  // bar and label
  std::uint16_t seconds = 0;      // the countdown's remaining seconds
  std::uint16_t countdownMax = 0;
  std::string countdownText = "Finishing in x seconds";
  bool barVisible = false;  // the continuous bar and the progress label
  bool barTimer = false;
  std::uint32_t barRange = 0, barPos = 0, barTicks = 0;
  bool waitPressed = false;
  bool continuousFlag = false;  // the settings' flag, cleared when the countdown starts
};

// Window state shared by the run and the window side: written by one side, read by the other.
struct SharedState {
  std::atomic<bool> cancelAllowed{false};
  std::atomic<bool> waitPressed{false};
};

// The windows as the run drives them. Send waits until the window has handled the message;
// ShowBox waits until the user has answered (where there is one).
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void ShowBox(const std::string& caption, const std::string& text, BoxIcon icon) = 0;
  // Shows the welcome window and returns its result (kWelcomeNext to go on).
  virtual int RunWelcome(const Settings& settings) = 0;
  // Opens the progress window; false when it could not be opened: the run goes on without it.
  virtual bool StartProgress(const Settings& settings, SharedState& state) = 0;
  virtual void Send(Msg msg, std::uint32_t value = 0, const std::string& text = {}) = 0;
  // Starts the continuous bar's 500-millisecond timer on the window side.
  virtual void StartBarTimer() = 0;
  // Waits up to timeoutMs (-1: no limit) for the window to end; true when it has ended.
  virtual bool WaitClosed(int timeoutMs) = 0;
  // Ends the window (the quit message).
  virtual void PostQuit() = 0;
  // The simple beep of a read error.
  virtual void Beep() {}
  // False when nobody can answer the windows (an offscreen platform, a terminal without keys):
  // the welcome window is then passed as if "Next >" were pressed, and a run without a countdown
  // ends as soon as the batch file has ended.
  virtual bool HasUser() const { return true; }
};

// Common part of the forms that keep a ProgressModel under a lock: the commands, the bar timer
// on a thread of its own, the end of the window. Subclasses draw the model in Render (called
// under the lock after every change).
class ModelView : public ProgressView {
 public:
  ~ModelView() override;
  bool StartProgress(const Settings& settings, SharedState& state) override;
  void Send(Msg msg, std::uint32_t value, const std::string& text) override;
  void StartBarTimer() override;
  bool WaitClosed(int timeoutMs) override;
  void PostQuit() override;

  // Commands of the window, as the user gives them.
  void PressEnd();   // the end button (when enabled)
  void Cancel();     // the cancel command (Esc, the close button)
  void PressWait();  // the wait button (when shown)
  bool Closed();

  // A copy of the model, for tests and drawing from another thread.
  ProgressModel Snapshot();

 protected:
  virtual void Render(const ProgressModel& model) = 0;
  // Called without the lock when the window ends (by the user or the quit message).
  virtual void OnClosed() {}
  void CloseLocked();
  void StopTimer();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<ProgressModel> model_;
  SharedState* state_ = nullptr;
  bool closed_ = false;
  std::thread timer_;
  bool timerStop_ = false;
};

// The recording form: keeps every message and box as a line of text, answers the welcome window
// with a given result, and calls a hook after each message so a test can press buttons.
class RecordingView : public ModelView {
 public:
  ~RecordingView() override { StopTimer(); }
  void ShowBox(const std::string& caption, const std::string& text, BoxIcon icon) override;
  int RunWelcome(const Settings& settings) override;
  bool StartProgress(const Settings& settings, SharedState& state) override;
  void Send(Msg msg, std::uint32_t value, const std::string& text) override;
  void Beep() override;

  std::vector<std::string> Lines();
  int welcomeAnswer = kWelcomeNext;
  bool failStart = false;  // the window cannot be opened
  std::function<void(RecordingView&, Msg)> afterMessage;

 protected:
  void Render(const ProgressModel&) override {}
  void Record(std::string line);

 private:
  std::mutex linesMutex_;
  std::vector<std::string> lines_;
};

// The terminal form: one progress line on standard error, redrawn in place; with full info the
// batch output scrolls above it. When standard input is a terminal its keys are the buttons:
// Enter the end button, "w" the wait button, Esc or "q" the cancel command.
class TerminalView : public ModelView {
 public:
  explicit TerminalView(int outFd = 2, int keyFd = 0);
  ~TerminalView() override;
  void ShowBox(const std::string& caption, const std::string& text, BoxIcon icon) override;
  int RunWelcome(const Settings& settings) override;
  bool StartProgress(const Settings& settings, SharedState& state) override;
  void Send(Msg msg, std::uint32_t value, const std::string& text) override;
  void Beep() override;
  bool HasUser() const override { return keys_; }

  // The progress line for a model, at most width columns (no line end).
  static std::string Line(const ProgressModel& model, std::size_t width);

 protected:
  void Render(const ProgressModel& model) override;
  void OnClosed() override;

 private:
  void WriteOut(const std::string& text);
  void KeyLoop();
  // Draws, a little later, a change that came too soon after the last drawing to be drawn then.
  void RedrawLoop();
  void RestoreTerminal();

  int outFd_, keyFd_;
  bool keys_ = false;
  std::thread keyThread_;
  std::atomic<bool> keyStop_{false};
  std::thread redrawThread_;
  bool redrawStop_ = false;
  std::string pendingLine_;  // output not yet ended by a line feed (full info)
  std::string lastLine_;
  long long lastDraw_ = 0;
  bool termSaved_ = false;
  struct TermState;
  std::unique_ptr<TermState> term_;
};

}  // namespace stagerun
