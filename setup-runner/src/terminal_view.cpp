// The terminal form of the progress window: one line on standard error, redrawn in place, with the
// batch output scrolling above it in full info; keys of a terminal on standard input as buttons.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "stagerun/progress.h"

namespace stagerun {

// Holds the terminal settings from before the key mode was switched on; RestoreTerminal reads them
// back only while termSaved_ is true.
struct TerminalView::TermState {
  termios saved{};
};

namespace {

// The steady clock keeps the interval between redraws right when the system time is changed.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The last line of the output that holds something, without line ends.
std::string LastOutputLine(const std::string& info) {
  // Searches from the end, so a long output is not read as a whole. For "a\nb\r\n" the end moves
  // back from 5 to 3, the start to 2, and "b" is returned. A line of blanks counts as holding
  // something; line ends alone give an empty string.
  std::size_t end = info.size();
  while (end > 0) {
    while (end > 0 && (info[end - 1] == '\n' || info[end - 1] == '\r')) --end;
    std::size_t start = end;
    while (start > 0 && info[start - 1] != '\n' && info[start - 1] != '\r') --start;
    if (end > start) return info.substr(start, end - start);
    end = start;
  }
  return {};
}

// Cuts to at most width bytes without splitting a UTF-8 sequence; control characters become blanks.
std::string Fit(std::string text, std::size_t width) {
  // A line end or escape character from the batch output would move the cursor and break the
  // redraw in place. Without the cast, the bytes of UTF-8 sequences could be negative where char
  // is signed and would turn into blanks.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  if (text.size() <= width) return text;
  // text[cut] is the first byte left out. If it continues a sequence, the cut moves back to the
  // lead byte, which then goes too: "aé" has three bytes, and a width of 2 gives "a".
  std::size_t cut = width;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string WithoutCarriageReturns(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out.push_back(c);
  return out;
}

}  // namespace

TerminalView::TerminalView(int outFd, int keyFd) : outFd_(outFd), keyFd_(keyFd), term_(std::make_unique<TermState>()) {
  keys_ = keyFd_ >= 0 && isatty(keyFd_) == 1;
}

TerminalView::~TerminalView() {
  {
    // Setting the flag under the mutex keeps RedrawLoop from missing the notification between its
    // check and its wait. The join comes after the lock is released, because that thread needs the
    // mutex to leave its wait.
    std::lock_guard<std::mutex> lock(mutex_);
    redrawStop_ = true;
  }
  changed_.notify_all();
  if (redrawThread_.joinable()) redrawThread_.join();
  StopTimer();
  keyStop_ = true;
  if (keyThread_.joinable()) keyThread_.join();
  RestoreTerminal();
}

std::string TerminalView::Line(const ProgressModel& m, std::size_t width) {
  std::string line = m.caption + ": " + m.settings.title;
  if (!m.settings.subtitle.empty()) line += " - " + m.settings.subtitle;
  // In full info the output already scrolls above the line, so it is not repeated here.
  if (!m.settings.fullInfo) {
    const std::string last = LastOutputLine(m.info);
    if (!last.empty()) line += " | " + last;
  }
  if (m.barVisible) {
    constexpr std::size_t kCells = 10;
    // Position 50 of 200 gives 50 * 10 / 200 = 2 cells. A range of 0 shows an empty bar, and a
    // position beyond the range stops at ten cells.
    const std::size_t filled = m.barRange == 0 ? 0 : std::min<std::size_t>(kCells, m.barPos * kCells / m.barRange);
    line += " [" + std::string(filled, '#') + std::string(kCells - filled, '.') + "]";
    if (!m.settings.progressText.empty()) line += " " + m.settings.progressText;
  }
  if (m.countdownVisible) line += " | " + m.countdownText;
  if (m.endEnabled) line += " | [Enter] " + m.settings.endText;
  if (m.waitVisible) line += " [w] " + m.settings.waitText;
  return Fit(std::move(line), width);
}

void TerminalView::WriteOut(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    // A write may take only part of the text; the loop goes on with the rest.
    const ssize_t n = write(outFd_, p, left);
    if (n <= 0) return;  // a closed terminal: nothing more to show
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void TerminalView::Render(const ProgressModel& model) {
  std::size_t width = 80;
  winsize ws{};
  // One column stays free so that a full line does not wrap, which "\r" could not undo.
  if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) width = ws.ws_col - 1;
  const std::string line = Line(model, width);
  const long long now = NowMs();
  if (line == lastLine_) return;
  // Output arriving fast redraws the line at most twenty times a second.
  if (now - lastDraw_ < 50 && !closed_ && line.size() == lastLine_.size() && model.endEnabled == false) return;
  // Both values change only when the line is really drawn, so a draw skipped above is made up by a
  // later call.
  lastLine_ = line;
  lastDraw_ = now;
  WriteOut("\r" + line + "\x1b[K");
}

void TerminalView::Send(Msg msg, std::uint32_t value, const std::string& text) {
  if (msg == Msg::kAppendText) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (model_ && !closed_ && model_->settings.fullInfo) {
      pendingLine_ += text;
      // Only whole lines go out: "ab\ncd" writes "ab\n" and keeps "cd" until its line end arrives
      // or OnClosed writes it.
      const std::size_t end = pendingLine_.rfind('\n');
      if (end != std::string::npos) {
        WriteOut("\r\x1b[K" + WithoutCarriageReturns(std::string_view(pendingLine_).substr(0, end + 1)));
        pendingLine_.erase(0, end + 1);
        lastLine_.clear();  // the line must be drawn again below the text
      }
    }
  }
  ModelView::Send(msg, value, text);
}

void TerminalView::ShowBox(const std::string& caption, const std::string& text, BoxIcon) {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteOut("\r\x1b[K" + caption + ": " + text + "\n");
  // An empty lastLine_ makes Render draw even when the text is unchanged.
  lastLine_.clear();
  if (model_ && !closed_) Render(*model_);
}

int TerminalView::RunWelcome(const Settings& s) {
  std::string text;
  for (const std::string* t : {&s.welcomeTitle, &s.welcomeHeader, &s.welcomeSubheader})
    if (!t->empty()) text += WithoutCarriageReturns(*t) + "\n";
  if (!keys_) {
    WriteOut(text);
    return kWelcomeNext;  // nobody can answer: the window is skipped
  }
  WriteOut(text + "[Enter] Next >  [Esc] Cancel ");
  termios saved{}, raw{};
  tcgetattr(keyFd_, &saved);
  raw = saved;
  // Keys arrive without waiting for Enter and are not echoed.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  tcsetattr(keyFd_, TCSANOW, &raw);
  int result = kWelcomeNone;
  while (result == kWelcomeNone) {
    char c = 0;
    const ssize_t n = read(keyFd_, &c, 1);
    if (n <= 0) result = kWelcomeClosed;
    else if (c == '\n' || c == '\r') result = kWelcomeNext;
    else if (c == 0x1b || c == 'q') result = kWelcomeCancel;
  }
  tcsetattr(keyFd_, TCSANOW, &saved);
  WriteOut("\n");
  return result;
}

bool TerminalView::StartProgress(const Settings& settings, SharedState& state) {
  ModelView::StartProgress(settings, state);
  if (!redrawThread_.joinable()) redrawThread_ = std::thread([this] { RedrawLoop(); });
  if (keys_ && tcgetattr(keyFd_, &term_->saved) == 0) {
    termios raw = term_->saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With both at 0 a read returns at once; the waiting is left to poll in KeyLoop.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    termSaved_ = tcsetattr(keyFd_, TCSANOW, &raw) == 0;
    keyThread_ = std::thread([this] { KeyLoop(); });
  }
  return true;
}

void TerminalView::KeyLoop() {
  while (!keyStop_) {
    pollfd p{keyFd_, POLLIN, 0};
    // The timeout limits how long the destructor waits for this thread after setting keyStop_.
    if (poll(&p, 1, 100) <= 0) continue;
    char c = 0;
    if (read(keyFd_, &c, 1) != 1) return;
    if (c == '\n' || c == '\r')
      PressEnd();
    else if (c == 'w' || c == 'W')
      PressWait();
    else if (c == 0x1b || c == 'q')
      Cancel();
    if (Closed()) return;
  }
}

void TerminalView::RedrawLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  auto next = std::chrono::steady_clock::now();
  while (!redrawStop_ && !closed_) {
    // The deadline advances in fixed steps, so drawing time does not add up. The wait releases the
    // mutex, letting Send and ShowBox work in between.
    next += std::chrono::milliseconds(100);
    changed_.wait_until(lock, next, [&] { return redrawStop_ || closed_; });
    if (!redrawStop_ && !closed_ && model_) Render(*model_);
  }
}

void TerminalView::RestoreTerminal() {
  if (termSaved_) tcsetattr(keyFd_, TCSANOW, &term_->saved);
  termSaved_ = false;
}

void TerminalView::OnClosed() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string tail;
  // Output that ended without a line end gets one here, so the last progress line does not
  // overwrite it.
  if (!pendingLine_.empty()) tail = "\r\x1b[K" + WithoutCarriageReturns(pendingLine_) + "\n";
  pendingLine_.clear();
  WriteOut(tail);
  if (model_) {
    lastLine_.clear();
    Render(*model_);
  }
  WriteOut("\n");
}

void TerminalView::Beep() { WriteOut("\a"); }

}  // namespace stagerun
