// The Qt windows on the offscreen platform: each progress window template and the welcome window
// rendered and compared with a small committed reference picture (SR_WRITE_REFERENCE=1 writes
// them anew), and the windows' controls following the model and the commands.
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>
#include <cstdlib>

#include "qt_windows.h"
#include "stagerun/progress.h"
#include "stagerun_test_support.h"

// LeakSanitizer finds this function by its name, which is why it needs C linkage. In a build
// without the sanitizer nothing calls it.
extern "C" const char* __lsan_default_options() { return "suppressions=lsan-qt-fonts.supp"; }

using namespace stagerun;

namespace {

// Creates the one QApplication of the process on the first call, so each test calls this before it
// makes a widget. The object is kept until the process ends and is never deleted.
QApplication& App() {
  // QApplication keeps references to argc and argv for its whole life, so these must be static and
  // not locals.
  static int argc = 1;
  static char name[] = "stagerun_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // The platform is chosen while the application is constructed, so the variable has to be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Handling one event can post others, such as a layout change followed by a repaint, so a single
// pass might leave the window half drawn.
void Flush() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Like a real command line, the list starts with the program's path; a batch file name follows, so
// the tests pass only the options they are about.
Settings SettingsOf(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"/opt/setup/Stagerun", "-xsetup.sh"};
  all.insert(all.end(), args.begin(), args.end());
  Environment env;
  Settings s;
  EXPECT_EQ(ReadSettings(all, "/opt/setup/", env, s).status, ReadStatus::kOk);
  return s;
}

// The model after a run's output and the start of the countdown.
ProgressModel EndOfRun(const Settings& s) {
  ProgressModel m(s);
  m.Apply(Msg::kSetCaption, 0, s.caption);
  m.Apply(Msg::kAppendText, 0, "Copying the colour data\r\nRegistering the plug-ins\r\n");
  m.Apply(Msg::kAppendText, 0, "Done: 3 files, 0 errors\r\n");
  m.Apply(Msg::kEnableEnd, 0, {});
  // Cleared so that the countdown shows even if the settings ask for the continuous bar.
  m.continuousFlag = false;
  m.Apply(Msg::kStartCountdown, 5, {});
  // One tick after a start at 5, so the pictures show 4 seconds left.
  m.Apply(Msg::kCountdownTick, 0, {});
  return m;
}

// Average difference per colour channel, from 0 to 255. If one channel is off by 30 in every
// pixel, the result is 10. The loops run over the size of the first picture, so the second must be
// at least as large; ExpectPicture checks that the sizes are equal first.
double MeanDifference(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * a.width() * a.height());
}

QImage Quantised(QImage image) {
  // The loop below treats each scan line as an array of QRgb, which needs a format with 32 bits
  // per pixel.
  image = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Keeps the upper four bits and moves the value to the middle of its step of 16: 0x50 to
      // 0x5f all become 0x58. Applying it again changes nothing, so a stored reference that is
      // already quantised can go through it once more.
      const auto q = [](int v) { return (v & 0xf0) | 0x08; };
      line[x] = qRgb(q(qRed(line[x])), q(qGreen(line[x])), q(qBlue(line[x])));
    }
  }
  return image;
}

// Grabs a window and compares it (halved, quantised) with its reference picture.
void ExpectPicture(QWidget* window, const QString& name) {
  window->show();
  Flush();
  const QImage full = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(full.isNull());
  QDir().mkpath(QX_TEST_TMP_DIR);
  // The full picture is saved before any comparison, so it is there to look at when one fails.
  full.save(QString::fromUtf8(::qx_test::Join(QX_TEST_TMP_DIR, "/")) + name);
  const QImage small = Quantised(full.scaled(full.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  const QString reference = QString::fromUtf8(::qx_test::Join(SR_REFERENCE_DIR, "/")) + name;
  // Writing a reference does not skip the test: the new file is loaded again and compared like any
  // other.
  if (std::getenv("SR_WRITE_REFERENCE") != nullptr) {
    QDir().mkpath(SR_REFERENCE_DIR);
    ASSERT_TRUE(small.save(reference, "PNG", 9));
  }
  const QImage expected(reference);
  ASSERT_FALSE(expected.isNull()) << "missing reference " << reference.toStdString();
  // Must stay fatal and come before MeanDifference, which reads both pictures at the same
  // coordinates.
  ASSERT_EQ(Quantised(expected).size(), small.size());
  // Text rendering differs a little between font versions; the look itself must not.
  EXPECT_LT(MeanDifference(small, Quantised(expected)), 3.0);
}

// The id is both the template number expected from the options and part of the picture's file
// name.
struct TemplateCase {
  int id;
  std::vector<std::string> args;
  QSize pixels;  // the template's size in dialog units, in pixels
};

class ProgressPictures : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(ProgressPictures, MatchesItsReference) {
  App();
  const Settings s = SettingsOf(GetParam().args);
  // Checked first: with another template chosen, the size and picture comparisons below would mean
  // nothing.
  ASSERT_EQ(ProgressTemplate(s), GetParam().id);
  ProgressWindow window(s, {[] {}, [] {}, [] {}});
  EXPECT_EQ(window.size(), GetParam().pixels);
  window.Update(EndOfRun(s));
  ExpectPicture(&window, QStringLiteral("progress_%1.png").arg(GetParam().id));
}

// The plain window is 498 by 354. With -i it is 609 wide, with -o 421 high, and with both it has
// both of these; -is by itself leaves the size alone. The lambda names each test by its template
// id, and since test names must be unique, an id can appear only once here.
INSTANTIATE_TEST_SUITE_P(Templates, ProgressPictures,
                         ::testing::Values(TemplateCase{105, {"-m", "-tMinimal"}, {464, 215}},
                                           TemplateCase{104, {"-tInstall"}, {498, 354}},
                                           TemplateCase{102, {"-i"}, {609, 354}}, TemplateCase{103, {"-o"}, {561, 421}},
                                           TemplateCase{101, {"-i", "-o"}, {609, 421}},
                                           TemplateCase{106, {"-is"}, {498, 354}},
                                           TemplateCase{107, {"-is", "-o"}, {561, 421}}),
                         [](const auto& info) { return std::to_string(info.param.id); });

TEST(QtWindows, ContinuousBarDuringTheRun) {
  App();
  const Settings s = SettingsOf({"-c4", "-vpWorking", "-hInstalling the colour data", "-sStep 2 of 5"});
  ProgressModel m(s);
  m.Apply(Msg::kSetCaption, 0, "Setup");
  m.Apply(Msg::kRestartBar, 4, {});
  m.Apply(Msg::kStepBar, 0, {});
  m.Apply(Msg::kStepBar, 0, {});
  m.Apply(Msg::kAppendText, 0, "Unpacking the profiles\r\n");
  ProgressWindow window(s, {[] {}, [] {}, [] {}});
  window.Update(m);
  ExpectPicture(&window, QStringLiteral("progress_104_bar.png"));
  // The window holds more than one progress bar, and the continuous one is the second. The index
  // follows the order in which the window creates its children, so a change there needs a change
  // here.
  auto* bar = window.findChildren<QProgressBar*>().at(1);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->maximum(), 4);
  // Two step messages after the restart at 4.
  EXPECT_EQ(bar->value(), 2);
}

TEST(QtWindows, OutputSplitInsideACharacterIsShownWhole) {
  App();
  const Settings s = SettingsOf({"-i"});
  ProgressModel m(s);
  ProgressWindow window(s, {[] {}, [] {}, [] {}});
  auto* info = window.findChild<QPlainTextEdit*>();
  ASSERT_NE(info, nullptr);
  // Pieces ending inside a two-, a three- and a four-byte character; ASCII around them.
  const char* pieces[] = {"Gr\xC3", "\xBC\xC3\x9F", "e \xE2\x82", "\xAC 5 \xF0\x9F", "\x8E\xA8", "\r\nend"};
  // The window is updated after every piece, so it meets each unfinished character. Decoding the
  // pieces one by one would put replacement characters at the joins; the incomplete bytes have to
  // wait for the next piece.
  for (const char* p : pieces) {
    m.Apply(Msg::kAppendText, 0, p);
    window.Update(m);
  }
  EXPECT_EQ(info->toPlainText(), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                                   "e \xE2\x82\xAC 5 \xF0\x9F\x8E\xA8\nend"));
}

// The info box shows a long run's whole output, and appended text takes the focus to the box.
TEST(QtWindows, TheInfoBoxTakesALongOutputWholeAndTheFocus) {
  App();
  const Settings s = SettingsOf({"-i"});
  ProgressModel m(s);
  ProgressWindow window(s, {[] {}, [] {}, [] {}});
  window.show();
  auto* info = window.findChild<QPlainTextEdit*>();
  ASSERT_NE(info, nullptr);
  std::string lines;
  for (int i = 0; i < 30000; ++i) lines += "copied file " + std::to_string(i) + "\r\n";
  m.Apply(Msg::kAppendText, 0, lines);
  m.Apply(Msg::kAppendText, 0, "done");
  window.Update(m);
  // 30000 lines with a line end, plus "done" without one. The count also shows that "\r\n" makes
  // one line break and not two.
  EXPECT_EQ(info->blockCount(), 30001);
  EXPECT_TRUE(info->toPlainText().startsWith(QStringLiteral("copied file 0\n")));
  // focusWidget() gives the child that holds the focus within this window, so the check does not
  // depend on the window being the active one.
  EXPECT_EQ(window.focusWidget(), info);
}

TEST(QtWindows, WelcomeMatchesItsReference) {
  App();
  const Settings s = SettingsOf({"-WWelcome to the|colour system", "-HThis procedure installs|the colour data.",
                                 "-SPress Next to continue.", "-tSetup"});
  WelcomeWindow window(s);
  EXPECT_EQ(window.size(), QSize(561, 421));
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Setup"));
  ExpectPicture(&window, QStringLiteral("welcome.png"));
  // Closing it gives "closed"; a picture file that cannot be loaded leaves the built-in one.
  window.close();
  EXPECT_EQ(window.result(), kWelcomeClosed);
  const Settings withImage = SettingsOf({"-W", "-I/no/such/picture.bmp"});
  WelcomeWindow other(withImage);
  // The children come in the order of their creation, so the checks by index below rely on Next
  // being made before Cancel.
  auto buttons = other.findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_EQ(buttons[0]->text(), QStringLiteral("Next >"));
  EXPECT_EQ(buttons[1]->text(), QStringLiteral("Cancel"));
  buttons[0]->click();
  EXPECT_EQ(other.result(), kWelcomeNext);
}

TEST(QtWindows, WelcomePictureByARelativeNameComesFromTheProgramsFolder) {
  App();
  const std::string dir = sr_test::ScratchFolder();
  // One plain colour, so a single pixel is enough to tell this picture from the built-in one.
  QImage red(560, 375, QImage::Format_RGB32);
  red.fill(QColor(255, 0, 0));
  ASSERT_TRUE(red.save(QString::fromStdString(dir + "logo.png")));
  Environment env;
  Settings s;
  // The scratch folder is given as the program's folder but is not made the current one, so a
  // lookup of "logo.png" in the current folder would miss it.
  ASSERT_EQ(ReadSettings({dir + "Stagerun", "-xsetup.sh", "-W", "-Ilogo.png"}, dir, env, s).status, ReadStatus::kOk);
  WelcomeWindow window(s);
  window.show();
  Flush();
  const QImage shot = window.grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(20, 20)), QColor(255, 0, 0));
}

TEST(QtWindows, ControlsFollowTheModelAndCommandsReachTheRun) {
  App();
  const Settings s = SettingsOf({"-eDone", "-wHold", "-vaIn %d s", "-C"});
  int ends = 0, waits = 0, cancels = 0;
  // The callbacks stand in the order end, wait, cancel. Separate counters show that each command
  // reaches its own callback.
  ProgressWindow window(s, {[&] { ++ends; }, [&] { ++waits; }, [&] { ++cancels; }});
  window.show();
  ProgressModel m(s);
  window.Update(m);
  auto buttons = window.findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 2);
  QPushButton* end = buttons[0];
  QPushButton* wait = buttons[1];
  EXPECT_EQ(end->text(), QStringLiteral("Done"));
  EXPECT_FALSE(end->isEnabled());
  EXPECT_FALSE(wait->isVisible());
  EXPECT_TRUE(window.windowFlags() & Qt::WindowCloseButtonHint);
  m.Apply(Msg::kEnableEnd, 0, {});
  m.Apply(Msg::kStartCountdown, 3, {});
  window.Update(m);
  EXPECT_TRUE(end->isEnabled());
  EXPECT_TRUE(wait->isVisible());
  EXPECT_EQ(wait->text(), QStringLiteral("Hold"));
  QLabel* countdown = nullptr;
  // Searched by its text, so finding the label also proves that "%d" was replaced by 3.
  for (QLabel* l : window.findChildren<QLabel*>())
    if (l->text() == QStringLiteral("In 3 s")) countdown = l;
  ASSERT_NE(countdown, nullptr);
  EXPECT_TRUE(countdown->isVisible());
  // The model is changed directly here. The window hides the two controls only when Update gives
  // it the new state.
  m.PressWait();
  window.Update(m);
  EXPECT_FALSE(wait->isVisible());
  EXPECT_FALSE(countdown->isVisible());
  end->click();
  wait->setVisible(true);
  wait->click();
  window.close();  // the close button is the cancel command; the window stays until the run says
  // A second close request, sent straight to the window. Together with close() above it makes two
  // cancel commands, and the window has to refuse both to be still visible at the end.
  QCloseEvent close;
  QApplication::sendEvent(&window, &close);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(cancels, 2);
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
