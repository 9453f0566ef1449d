// The Qt windows of the setup batch runner and the Qt form of its view.
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QThread>

#include <cstdio>
#include <memory>
#include <thread>

#include "qt_windows.h"
#include "stagerun/qt_view.h"
#include "stagerun/run.h"

namespace stagerun {

// ---------------------------------------------------------------- templates
namespace {

struct R {
  int x, y, w, h;
};

// One progress window template: controls by role, places in dialog units.
struct Template {
  int id;
  int width, height;
  R info, end, wait, countdownBar, countdownLabel, bar, progressLabel, title, subtitle;
  int picture;  // 0: none
  R pictureRect, maker, lowerLine, upperLine;
};

constexpr Template kTemplates[] = {
    {105,
     309,
     132,
     {8, 26, 293, 72},
     {251, 113, 50, 14},
     {182, 113, 50, 14},
     {8, 114, 167, 8},
     {8, 103, 107, 9},
     {238, 101, 63, 8},
     {181, 101, 46, 9},
     {8, 5, 293, 8},
     {8, 15, 293, 8},
     0,
     {},
     {},
     {},
     {}},
    {104,
     332,
     218,
     {14, 41, 302, 126},
     {275, 197, 50, 14},
     {193, 197, 50, 14},
     {8, 196, 175, 8},
     {8, 184, 121, 9},
     {200, 183, 125, 8},
     {143, 180, 55, 9},
     {10, 6, 260, 8},
     {21, 18, 248, 8},
     110,
     {0, 0, 335, 36},
     {8, 172, 51, 9},
     {32, 176, 293, 1},
     {0, 36, 332, 1}},
    {102,
     406,
     218,
     {5, 41, 394, 126},
     {349, 196, 50, 14},
     {277, 196, 50, 14},
     {5, 196, 264, 8},
     {5, 185, 121, 9},
     {265, 181, 132, 8},
     {207, 180, 55, 9},
     {10, 6, 334, 8},
     {21, 18, 320, 8},
     108,
     {1, 0, 405, 36},
     {5, 172, 51, 9},
     {31, 177, 368, 1},
     {0, 36, 405, 1}},
    {103,
     374,
     259,
     {14, 41, 345, 169},
     {315, 239, 50, 14},
     {247, 239, 50, 14},
     {7, 240, 231, 8},
     {7, 228, 121, 9},
     {219, 226, 125, 8},
     {155, 224, 55, 9},
     {10, 6, 334, 8},
     {21, 18, 320, 8},
     109,
     {0, 0, 359, 36},
     {7, 216, 51, 9},
     {28, 220, 338, 1},
     {0, 36, 373, 1}},
    {101,
     406,
     259,
     {5, 41, 394, 169},
     {349, 240, 50, 14},
     {281, 240, 50, 14},
     {7, 240, 268, 8},
     {7, 228, 121, 9},
     {267, 225, 132, 8},
     {208, 224, 55, 9},
     {10, 6, 334, 8},
     {21, 18, 320, 8},
     108,
     {0, 0, 405, 36},
     {7, 216, 51, 9},
     {29, 220, 369, 1},
     {0, 36, 405, 1}},
    {106,
     332,
     218,
     {4, 41, 324, 126},
     {275, 197, 50, 14},
     {193, 197, 50, 14},
     {8, 196, 175, 8},
     {8, 184, 121, 9},
     {200, 183, 125, 8},
     {143, 180, 55, 9},
     {10, 6, 260, 8},
     {21, 18, 248, 8},
     110,
     {1, 0, 335, 36},
     {8, 172, 51, 9},
     {32, 176, 293, 1},
     {0, 36, 332, 1}},
    {107,
     374,
     259,
     {6, 41, 361, 169},
     {315, 239, 50, 14},
     {247, 239, 50, 14},
     {7, 240, 231, 8},
     {7, 228, 121, 9},
     {219, 226, 125, 8},
     {155, 224, 55, 9},
     {10, 6, 334, 8},
     {21, 18, 320, 8},
     109,
     {0, 0, 395, 36},
     {7, 216, 51, 9},
     {28, 220, 338, 1},
     {0, 36, 373, 1}},
};

const Template& TemplateOf(int id) {
  for (const Template& t : kTemplates)
    if (t.id == id) return t;
  return kTemplates[1];
}

QRect Place(const R& r) { return DialogRect(r.x, r.y, r.w, r.h); }

// A font of the runner: a face, a weight and a height of (screen's vertical dots per inch x
// points / 72) pixels.
QFont RunnerFont(const char* face, int weight, int points, QFont::StyleHint hint) {
  QFont font(QString::fromLatin1(face));
  font.setStyleHint(hint);
  font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
  int dpi = 96;
  if (QScreen* screen = QGuiApplication::primaryScreen()) dpi = static_cast<int>(screen->logicalDotsPerInchY());
  font.setPixelSize(std::max(1, dpi * points / 72));
  return font;
}

QFont DialogFont() { return RunnerFont("MS Sans Serif", 400, 8, QFont::SansSerif); }

// Text of the welcome and banner texts: the stored line breaks (line feed, carriage return) as
// line feeds.
QString Drawn(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.remove(QLatin1Char('\r'));
  return s;
}

// The length of text without an unfinished UTF-8 sequence at its end: output read in pieces may
// end inside a character, whose bytes are then shown once the rest has come.
std::size_t WithoutUnfinishedCharacter(std::string_view text) {
  std::size_t n = text.size(), continuation = 0;
  while (continuation < 3 && n > continuation &&
         (static_cast<unsigned char>(text[n - 1 - continuation]) & 0xC0) == 0x80)
    ++continuation;
  if (n == continuation) return n;
  const auto lead = static_cast<unsigned char>(text[n - 1 - continuation]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length > continuation + 1 && length > 1 ? n - continuation - 1 : n;
}

QFrame* EtchedLine(QWidget* parent, const R& r) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  QRect g = Place(r);
  g.setHeight(2);
  line->setGeometry(g);
  return line;
}

QProgressBar* SmoothBar(QWidget* parent, const R& r) {
  auto* bar = new QProgressBar(parent);
  bar->setTextVisible(false);
  bar->setGeometry(Place(r));
  return bar;
}

}  // namespace

QRect DialogRect(int x, int y, int w, int h) {
  auto px = [](int v) { return (v * 6 + 2) / 4; };
  auto py = [](int v) { return (v * 13 + 4) / 8; };
  return QRect(px(x), py(y), px(x + w) - px(x), py(y + h) - py(y));
}

QImage BuiltInPicture(int id) {
  const int width = id == 108 ? 608 : id == 109 ? 575 : id == 110 ? 502 : 560;
  const int height = id == 113 ? 375 : 59;
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  if (id == 113) {
    // The welcome picture: a light paper-blue field with the four process inks as overlapping discs.
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, QColor(246, 249, 253));
    g.setColorAt(1, QColor(186, 206, 232));
    p.fillRect(image.rect(), g);
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    const QColor inks[] = {QColor(0, 174, 239), QColor(236, 0, 140), QColor(255, 242, 0), QColor(150, 150, 150)};
    for (int i = 0; i < 4; ++i) {
      p.setPen(Qt::NoPen);
      p.setBrush(inks[i]);
      p.drawEllipse(QPointF(width / 2.0 + (i % 2 ? 40 : -40), 120.0 + i * 45), 70, 70);
    }
  } else {
    // The banners: white fading into a light blue, the process inks as a row of swatches at the right.
    QLinearGradient g(0, 0, width, 0);
    g.setColorAt(0, QColor(255, 255, 255));
    g.setColorAt(1, QColor(196, 214, 236));
    p.fillRect(image.rect(), g);
    const QColor inks[] = {QColor(0, 174, 239), QColor(236, 0, 140), QColor(255, 242, 0), QColor(35, 31, 32)};
    for (int i = 0; i < 4; ++i) p.fillRect(width - 4 * 22 - 10 + i * 22, 14, 18, 31, inks[i]);
  }
  return image;
}

void CentreWindow(QWidget* window, const Settings& s) {
  QRect screen(0, 0, 1024, 768);
  if (QScreen* sc = QGuiApplication::primaryScreen()) screen = sc->availableGeometry();
  const int x = (screen.width() - window->width()) / 2 + s.displaceH;
  const int y = (screen.height() - window->height()) / 2 + s.displaceV;
  window->move(screen.x() + x, screen.y() + y);
}

// ---------------------------------------------------------------- progress window
ProgressWindow::ProgressWindow(const Settings& s, Commands commands) : settings_(s), commands_(std::move(commands)) {
  ProgressDlgProc();
}

// The window's set-up from its template and the settings.
void ProgressWindow::ProgressDlgProc() {
  const Settings& s = settings_;
  const Template& t = TemplateOf(ProgressTemplate(s));
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (s.closeButton) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  setWindowFlags(flags);
  setWindowTitle(QStringLiteral("Info Dialog"));
  setFont(DialogFont());
  const QRect size = DialogRect(0, 0, t.width, t.height);
  setFixedSize(size.size());

  info_ = new QPlainTextEdit(this);
  info_->setGeometry(Place(t.info));
  info_->setReadOnly(true);
  info_->setUndoRedoEnabled(false);
  info_->setMaximumBlockCount(ProgressModel::kInfoLines);
  if (s.fullInfo && !s.minimal) {
    info_->setFont(s.fullInfoSmall ? RunnerFont("Lucida Console", 400, 8, QFont::Monospace)
                                   : RunnerFont("Courier New", 400, 9, QFont::Monospace));
    info_->setLineWrapMode(QPlainTextEdit::NoWrap);
  } else {
    // The plain look: no frame, no scroll bars, the window's own background.
    info_->setFrameShape(QFrame::NoFrame);
    info_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    info_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    info_->setBackgroundRole(QPalette::Window);
    info_->viewport()->setAutoFillBackground(false);
  }
  info_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  end_ = new QPushButton(QString::fromStdString(s.endText), this);
  end_->setGeometry(Place(t.end));
  end_->setDefault(true);
  end_->setEnabled(false);
  wait_ = new QPushButton(QString::fromStdString(s.waitText), this);
  wait_->setGeometry(Place(t.wait));
  wait_->hide();
  countdownBar_ = SmoothBar(this, t.countdownBar);
  countdownBar_->hide();
  countdownLabel_ = new QLabel(QStringLiteral("Finishing in x seconds"), this);
  countdownLabel_->setGeometry(Place(t.countdownLabel));
  countdownLabel_->hide();
  // With the continuous bar on, it and its label take the places of the countdown bar and label.
  bar_ = SmoothBar(this, s.continuousBar ? R{t.countdownBar.x, t.countdownBar.y, t.bar.w, t.bar.h} : t.bar);
  progressLabel_ = new QLabel(QStringLiteral("Progress"), this);
  progressLabel_->setGeometry(
      Place(s.continuousBar ? R{t.countdownLabel.x, t.countdownLabel.y, t.progressLabel.w, t.progressLabel.h}
                            : t.progressLabel));
  if (s.continuousBar) progressLabel_->setText(QString::fromStdString(s.progressText));
  bar_->setVisible(s.continuousBar);
  progressLabel_->setVisible(s.continuousBar);

  titleRect_ = Place(t.title);
  subtitleRect_ = Place(t.subtitle);
  if (t.picture != 0) {
    pictureRect_ = Place(t.pictureRect);
    picture_ = BuiltInPicture(t.picture);
    auto* maker = new QLabel(QStringLiteral("Vorn"), this);
    maker->setGeometry(Place(t.maker));
    maker->setEnabled(false);
    EtchedLine(this, t.lowerLine);
    EtchedLine(this, t.upperLine);
  }
  connect(end_, &QPushButton::clicked, this, [this] { commands_.end(); });
  connect(wait_, &QPushButton::clicked, this, [this] { commands_.wait(); });
  CentreWindow(this, s);
}

void ProgressWindow::Update(const ProgressModel& m) {
  setWindowTitle(QString::fromStdString(m.caption));
  const std::size_t complete = WithoutUnfinishedCharacter(m.info);
  const std::uint64_t shownTotal = m.infoTotal - (m.info.size() - complete);
  if (shownTotal > shownInfo_) {
    const std::uint64_t fresh = shownTotal - shownInfo_;
    QString text = fresh <= complete ? QString::fromStdString(m.info.substr(complete - fresh, fresh))
                                     : QString::fromStdString(m.info.substr(0, complete));
    text.remove(QLatin1Char('\r'));
    if (fresh > complete) info_->clear();
    // Appended text takes the focus to the box, its end selected and replaced by the text.
    info_->setFocus();
    QTextCursor cursor(info_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    info_->verticalScrollBar()->setValue(info_->verticalScrollBar()->maximum());
    shownInfo_ = shownTotal;
  }
  end_->setEnabled(m.endEnabled);
  wait_->setVisible(m.waitVisible);
  countdownBar_->setVisible(m.countdownVisible);
  countdownLabel_->setVisible(m.countdownVisible);
  countdownBar_->setRange(0, std::max<int>(1, m.countdownMax));
  countdownBar_->setValue(m.seconds);
  countdownLabel_->setText(QString::fromStdString(m.countdownText));
  bar_->setVisible(m.barVisible);
  progressLabel_->setVisible(m.barVisible);
  bar_->setRange(0, static_cast<int>(std::min<std::uint32_t>(m.barRange, 1u << 30)));
  bar_->setValue(static_cast<int>(std::min<std::uint32_t>(m.barPos, 1u << 30)));
  if (m.waitPressed && end_->isEnabled()) end_->setFocus();
}

void ProgressWindow::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  if (!picture_.isNull()) {
    p.setClipRect(pictureRect_);
    p.drawImage(pictureRect_.topLeft(), picture_);
    p.setClipping(false);
  }
  p.setPen(palette().color(QPalette::WindowText));
  if (!picture_.isNull()) p.setPen(Qt::black);  // over the light banner whatever the theme
  p.setFont(RunnerFont("MS Sans Serif", 700, 9, QFont::SansSerif));
  p.drawText(titleRect_.adjusted(0, 0, 400, 40), Qt::AlignLeft | Qt::AlignTop, Drawn(settings_.title));
  p.setFont(RunnerFont("MS Sans Serif", 400, 7, QFont::SansSerif));
  p.drawText(subtitleRect_.adjusted(0, 0, 400, 40), Qt::AlignLeft | Qt::AlignTop, Drawn(settings_.subtitle));
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
  event->ignore();  // the cancel command decides
  commands_.cancel();
}

void ProgressWindow::reject() { commands_.cancel(); }

// ---------------------------------------------------------------- welcome window
WelcomeWindow::WelcomeWindow(const Settings& s) : settings_(s) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QString::fromStdString(s.caption));
  setFont(DialogFont());
  setFixedSize(DialogRect(0, 0, 374, 259).size());
  if (!s.welcomeImage.empty()) picture_.load(QString::fromStdString(ResolveName(s.startFolder, s.welcomeImage)));
  if (picture_.isNull()) picture_ = BuiltInPicture(113);
  auto* next = new QPushButton(QStringLiteral("Next >"), this);
  next->setGeometry(DialogRect(259, 238, 50, 14));
  next->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setGeometry(DialogRect(316, 238, 50, 14));
  EtchedLine(this, {0, 231, 374, 1});
  connect(next, &QPushButton::clicked, this, [this] {
    result_ = kWelcomeNext;
    done(QDialog::Accepted);
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    result_ = kWelcomeCancel;
    done(QDialog::Rejected);
  });
  CentreWindow(this, s);
}

void WelcomeWindow::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  const QRect pictureRect = DialogRect(0, 0, 111, 259);
  // The picture fills its control, cut to the control's shape from its middle.
  const QImage fitted = picture_.scaled(pictureRect.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  p.drawImage(pictureRect.topLeft(), fitted,
              QRect((fitted.width() - pictureRect.width()) / 2, (fitted.height() - pictureRect.height()) / 2,
                    pictureRect.width(), pictureRect.height()));
  p.setPen(palette().color(QPalette::WindowText));
  p.setFont(RunnerFont("MS Sans Serif", 700, 13, QFont::SansSerif));
  p.drawText(DialogRect(120, 10, 236, 55), Qt::AlignLeft | Qt::AlignTop, Drawn(settings_.welcomeTitle));
  p.setFont(RunnerFont("MS Sans Serif", 400, 7, QFont::SansSerif));
  p.drawText(DialogRect(120, 70, 236, 74), Qt::AlignLeft | Qt::AlignTop, Drawn(settings_.welcomeHeader));
  p.drawText(DialogRect(120, 151, 236, 53), Qt::AlignLeft | Qt::AlignTop, Drawn(settings_.welcomeSubheader));
}

void WelcomeWindow::closeEvent(QCloseEvent* event) {
  if (result_ == kWelcomeNone) result_ = kWelcomeClosed;
  QDialog::closeEvent(event);
}

void WelcomeWindow::reject() {
  if (result_ == kWelcomeNone) result_ = kWelcomeClosed;
  QDialog::reject();
}

// ---------------------------------------------------------------- the Qt form of the view
namespace {

bool Offscreen() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

// Runs fn on the application's thread and waits for it.
void OnGuiThread(const std::function<void()>& fn) {
  if (QThread::currentThread() == qApp->thread())
    fn();
  else
    QMetaObject::invokeMethod(qApp, fn, Qt::BlockingQueuedConnection);
}

class QtView : public ModelView {
 public:
  ~QtView() override { StopTimer(); }

  void ShowBox(const std::string& caption, const std::string& text, BoxIcon icon) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    if (Offscreen()) return;  // nobody could answer it
    OnGuiThread([&] {
      QMessageBox box(icon == BoxIcon::kError     ? QMessageBox::Critical
                      : icon == BoxIcon::kWarning ? QMessageBox::Warning
                      : icon == BoxIcon::kNone    ? QMessageBox::NoIcon
                                                  : QMessageBox::Information,
                      QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                      window_ != nullptr && window_->isVisible() ? window_.get() : nullptr);
      box.exec();
    });
  }

  int RunWelcome(const Settings& settings) override {
    int result = kWelcomeClosed;
    OnGuiThread([&] {
      WelcomeWindow welcome(settings);
      welcome.show();
      welcome.exec();
      result = welcome.result();
    });
    return result;
  }

  bool StartProgress(const Settings& settings, SharedState& state) override {
    bool ok = false;
    OnGuiThread([&] {
      window_ = std::make_unique<ProgressWindow>(
          settings, ProgressWindow::Commands{[this] { PressEnd(); }, [this] { PressWait(); }, [this] { Cancel(); }});
      window_->show();
      ok = window_->isVisible();
    });
    return ok && ModelView::StartProgress(settings, state);
  }

  bool HasUser() const override { return !Offscreen(); }

  void Beep() override {
    QMetaObject::invokeMethod(
        qApp, [] { QApplication::beep(); }, Qt::QueuedConnection);
  }

 protected:
  // Called under the lock: one queued update at a time draws the latest model.
  void Render(const ProgressModel&) override {
    if (updatePending_ || window_ == nullptr) return;
    updatePending_ = true;
    QMetaObject::invokeMethod(
        window_.get(),
        [this] {
          std::unique_ptr<ProgressModel> copy;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            updatePending_ = false;
            if (model_) copy = std::make_unique<ProgressModel>(*model_);
          }
          if (copy) window_->Update(*copy);
        },
        Qt::QueuedConnection);
  }

  void OnClosed() override {
    QMetaObject::invokeMethod(
        qApp,
        [this] {
          if (window_) window_->hide();
        },
        Qt::QueuedConnection);
  }

 private:
  std::unique_ptr<ProgressWindow> window_;
  bool updatePending_ = false;
};

// The windows' thread: runs the application's event loop, which creates, shows and drives the
// windows for the run, until the run has ended.
void ProgressThreadProc() { QApplication::exec(); }

}  // namespace

namespace {
// Opens the application on the display. A display that cannot be opened must not end the
// program: Qt then takes its offscreen platform, and the caller goes on in another form (null;
// unless offscreen was asked for). The process's QT_QPA_PLATFORM stays as it was.
std::unique_ptr<QApplication> OpenApplication(int& argc, char** argv) {
  const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
  const bool waylandOnly = qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  QByteArray platforms = !asked.isEmpty() ? asked : waylandOnly ? QByteArray("wayland;xcb") : QByteArray("xcb");
  if (!platforms.contains("offscreen")) platforms += ";offscreen";
  qputenv("QT_QPA_PLATFORM", platforms);
  auto app = std::make_unique<QApplication>(argc, argv);
  if (asked.isEmpty())
    qunsetenv("QT_QPA_PLATFORM");
  else
    qputenv("QT_QPA_PLATFORM", asked);
  if (Offscreen() && !asked.contains("offscreen")) return nullptr;
  return app;
}
}  // namespace

bool ReportWithQtWindows(int argc, char** argv, const ReadResult& read, int& code) {
  const std::unique_ptr<QApplication> app = OpenApplication(argc, argv);
  if (!app) return false;
  QtView view;
  code = ReportSettingsError(read, &view);
  return true;
}

bool RunWithQtWindows(int argc, char** argv, Settings& settings, Environment& env, int& code) {
  const std::unique_ptr<QApplication> app = OpenApplication(argc, argv);
  if (!app) return false;
  QApplication::setQuitOnLastWindowClosed(false);
  code = kExitRunFailed;
  {
    QtView view;
    std::thread worker([&] {
      code = RunBatch(settings, env, &view);
      QMetaObject::invokeMethod(
          qApp, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });
    ProgressThreadProc();
    worker.join();
  }
  return true;
}

}  // namespace stagerun
