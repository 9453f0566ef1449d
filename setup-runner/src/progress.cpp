// The progress window's model (what each of the eight messages does), the common part of the
// window forms, and the recording form.
#include "stagerun/progress.h"

#include <chrono>

namespace stagerun {

// Turns run messages and button presses into one plain window state that the window forms draw.
// ModelView keeps that state and its flags under one mutex; Send, PressWait and the bar thread
// call Render while they still hold it. The run's waits and the bar thread's pauses share one
// condition variable, so a close ends both. StartProgress must come first: without a model, Send
// and the buttons return at once. RecordingView passes its messages on to ModelView and keeps a
// text line for them.
ProgressModel::ProgressModel(const Settings& s)
    : settings(s), templateId(ProgressTemplate(s)), continuousFlag(s.continuousBar) {
  // Window set-up: the countdown hidden, the wait button hidden, the end button shown and
  // disabled; the continuous bar shown in the countdown's place when it is on.
  barVisible = s.continuousBar;
}

void ProgressModel::Apply(Msg msg, std::uint32_t value, const std::string& text) {
  switch (msg) {
    case Msg::kSetCaption:
      caption = text;
      break;
    case Msg::kAppendText:
      // info keeps its last kInfoLimit bytes, while infoTotal goes on counting what was appended,
      // so new text shows even when the length of info stays the same.
      info += text;
      infoTotal += text.size();
      if (info.size() > kInfoLimit) info.erase(0, info.size() - kInfoLimit);
      break;
    case Msg::kStartCountdown:
      // ModelView::Send clears the flag before this message, so through a view the countdown and
      // the wait button do appear.
      if (!continuousFlag) {
        countdownVisible = true;
        waitVisible = true;
      }
      // Keeps the low 16 bits of the value: 65537 is shown as 1.
      seconds = static_cast<std::uint16_t>(value);
      countdownMax = seconds;
      countdownText = FormatCountdown(settings.autoEndText, seconds);
      break;
    case Msg::kCountdownTick:
      // Further ticks leave the count at 0.
      if (seconds > 0) --seconds;
      countdownText = FormatCountdown(settings.autoEndText, seconds);
      break;
    case Msg::kRestartBar:
      barRange = value;
      barPos = 0;
      break;
    // With a range of 3 the positions run 0, 1, 2, 3, 0.
    case Msg::kStepBar:
      // A smooth bar that steps past its end starts again from its beginning.
      barPos = barPos + 1 > barRange ? 0 : barPos + 1;
      break;
    case Msg::kStopBar:
      barVisible = false;
      barTimer = false;
      break;
    case Msg::kEnableEnd:
      endEnabled = true;
      break;
  }
}

// Steps the bar and, once barTicks has run down, restarts it and returns true. With barSteps 20
// the first 20 ticks count down to 0 and the 21st reloads the counter and restarts.
bool ProgressModel::BarTimerTick() {
  Apply(Msg::kStepBar, 0, {});
  if (barTicks == 0) {
    barTicks = settings.barSteps;
    Apply(Msg::kRestartBar, settings.barSteps, {});
    return true;
  }
  --barTicks;
  return false;
}

void ProgressModel::PressWait() {
  countdownVisible = false;
  waitVisible = false;
  waitPressed = true;
}

// ---------------------------------------------------------------- ModelView
ModelView::~ModelView() { StopTimer(); }

// The flag is set under the lock so that the thread cannot miss it between its test and its wait.
// The lock must be released before join, because the thread needs it to leave the wait.
void ModelView::StopTimer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    timerStop_ = true;
  }
  changed_.notify_all();
  if (timer_.joinable()) timer_.join();
}

// Keeps the address of state, so the caller's object must live until the window is closed; after
// that Cancel and PressWait return before they read it.
bool ModelView::StartProgress(const Settings& settings, SharedState& state) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_ = std::make_unique<ProgressModel>(settings);
  state_ = &state;
  closed_ = false;
  Render(*model_);
  return true;
}

void ModelView::Send(Msg msg, std::uint32_t value, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!model_ || closed_) return;  // a window the user has closed takes no more messages
  if (msg == Msg::kStartCountdown) model_->continuousFlag = false;  // the run switched it off
  // Ends the bar thread at its next wake-up, but timer_ stays joinable until StopTimer joins it.
  if (msg == Msg::kStopBar) timerStop_ = true;
  model_->Apply(msg, value, text);
  Render(*model_);
  changed_.notify_all();
}

// Does nothing while timer_ is joinable, even if its thread has already ended.
void ModelView::StartBarTimer() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!model_ || timer_.joinable()) return;
  model_->barTicks = model_->settings.barSteps;
  model_->barTimer = true;
  timerStop_ = false;
  timer_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      // Counts from the previous deadline, not from now, so the time spent drawing does not add up
      // over the ticks.
      next += std::chrono::milliseconds(500);
      // Releases the lock while it waits. A notification without a stop or a close goes back to
      // waiting for the same deadline; a timeout returns false and makes the tick.
      if (changed_.wait_until(lock, next, [&] { return timerStop_ || closed_; })) return;
      if (!model_->barTimer) return;
      model_->BarTimerTick();
      Render(*model_);
    }
  });
}

// A negative timeout waits without limit. RunBatch uses 1000 as the second between countdown
// ticks, where false means the window is still open.
bool ModelView::WaitClosed(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timeoutMs < 0) {
    changed_.wait(lock, [&] { return closed_; });
    return true;
  }
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return closed_; });
}

// The caller must hold mutex_.
void ModelView::CloseLocked() {
  if (closed_) return;
  closed_ = true;
  changed_.notify_all();
}

// Both the run and the user may get here; was lets just the first of them call OnClosed. That call
// comes after the lock is released, so it may use methods that lock again.
void ModelView::PostQuit() {
  bool was;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    was = closed_;
    CloseLocked();
  }
  if (!was) OnClosed();
}

bool ModelView::Closed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

// Reads the state in its own block, since Cancel locks the same non-recursive mutex.
void ModelView::PressEnd() {
  bool enabled;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    enabled = model_ && !closed_ && model_->endEnabled;
  }
  if (enabled) Cancel();
}

void ModelView::Cancel() {
  // A refused cancel shows the refusal text, also an empty one (-vs with no text): the window
  // stays whatever the text says.
  bool refused = false;
  std::string refusal;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!model_ || closed_ || state_ == nullptr) return;
    refused = !state_->cancelAllowed.load();
    if (refused) refusal = model_->settings.cancelText;
  }
  // The box and PostQuit come after the lock is released: PostQuit takes it again, and a box that
  // waits for the user would hold up Send.
  if (refused) {
    ShowBox("Warning", refusal, BoxIcon::kWarning);
    return;
  }
  PostQuit();
}

void ModelView::PressWait() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!model_ || closed_ || !model_->waitVisible) return;
  model_->PressWait();
  // The model's flag is for drawing; this one makes RunBatch's countdown loop go on waiting
  // without ticks.
  if (state_ != nullptr) state_->waitPressed = true;
  Render(*model_);
}

ProgressModel ModelView::Snapshot() {
  std::lock_guard<std::mutex> lock(mutex_);
  return model_ ? *model_ : ProgressModel(Settings{});
}

// ---------------------------------------------------------------- RecordingView
namespace {
const char* MsgName(Msg msg) {
  switch (msg) {
    case Msg::kSetCaption:
      return "caption";
    case Msg::kAppendText:
      return "append";
    case Msg::kStartCountdown:
      return "countdown";
    case Msg::kCountdownTick:
      return "tick";
    case Msg::kRestartBar:
      return "bar";
    case Msg::kStepBar:
      return "step";
    case Msg::kStopBar:
      return "stopbar";
    case Msg::kEnableEnd:
      return "end";
  }
  return "?";
}
}  // namespace

void RecordingView::Record(std::string line) {
  std::lock_guard<std::mutex> lock(linesMutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> RecordingView::Lines() {
  std::lock_guard<std::mutex> lock(linesMutex_);
  return lines_;
}

void RecordingView::ShowBox(const std::string& caption, const std::string& text, BoxIcon icon) {
  const char* kind = icon == BoxIcon::kError     ? "error"
                     : icon == BoxIcon::kWarning ? "warning"
                     : icon == BoxIcon::kNone    ? "plain"
                                                 : "info";
  Record("box " + std::string(kind) + " " + caption + ": " + text);
}

int RecordingView::RunWelcome(const Settings& settings) {
  Record("welcome " + settings.welcomeTitle);
  return welcomeAnswer;
}

// With failStart set nothing is recorded, and RunBatch goes on without a window.
bool RecordingView::StartProgress(const Settings& settings, SharedState& state) {
  if (failStart) return false;
  Record("window " + std::to_string(ProgressTemplate(settings)));
  return ModelView::StartProgress(settings, state);
}

// The countdown text is read after the message has been applied, since Apply builds it.
// afterMessage runs last and with no lock held, so it may press buttons or send further messages.
void RecordingView::Send(Msg msg, std::uint32_t value, const std::string& text) {
  std::string line = MsgName(msg);
  if (msg == Msg::kSetCaption || msg == Msg::kAppendText) line += " " + text;
  if (msg == Msg::kStartCountdown || msg == Msg::kRestartBar) line += " " + std::to_string(value);
  if (msg == Msg::kStartCountdown || msg == Msg::kCountdownTick) {
    ModelView::Send(msg, value, text);
    line += " [" + Snapshot().countdownText + "]";
  } else {
    ModelView::Send(msg, value, text);
  }
  Record(std::move(line));
  if (afterMessage) afterMessage(*this, msg);
}

void RecordingView::Beep() { Record("beep"); }

}  // namespace stagerun
