/*
 * Checks how a brightness value becomes the shared colour scheme and how widgets and icon owners
 * follow a change of it. SetupUIColorScheme() fills the state that Scheme() returns, and the dark
 * mode, colour and palette queries answer from it. That state outlives a single test, so the tests
 * that read it set a brightness of their own first. Tests with live widgets also need a host scope
 * and a raised dialog count, which their fixture provides.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>

#include <cmath>
#include <limits>

#include "HostColorScheme.h"
#include "QXADMQtManager/QtManager.h"
#include "test_support.h"

using QXADMQtManager::QtManager;
using QXADMQtManager::Scheme;

namespace {

// One brightness with the results expected from it. Colours are written the way QColor::name()
// returns them, as lower-case #rrggbb without alpha.
struct BrightnessCase {
  double brightness;
  const char* background;
  const char* text;
  const char* focus;
  const char* popupBackground;
  const char* frameEnabled;
  bool dark;
};

class SchemeFromBrightness : public ::testing::TestWithParam<BrightnessCase> {};

TEST_P(SchemeFromBrightness, DerivesTheTabulatedColours) {
  const BrightnessCase& c = GetParam();
  QtManager::SetupUIColorScheme(c.brightness);
  const auto& s = Scheme();
  EXPECT_EQ(s.Background.name(), c.background);
  EXPECT_EQ(s.Text.name(), c.text);
  EXPECT_EQ(s.Focus.name(), c.focus);
  EXPECT_EQ(s.PopupBackground.name(), c.popupBackground);
  EXPECT_EQ(s.FrameEnabled.name(), c.frameEnabled);
  EXPECT_EQ(s.DarkFlag, c.dark);
  EXPECT_TRUE(s.Initialised);
  // With no widget to ask about, the answer is the dark flag of the scheme itself.
  EXPECT_EQ(QtManager::IsInDarkMode(nullptr), c.dark);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, SchemeFromBrightness,
    ::testing::Values(BrightnessCase{1.0, "#d5d5d5", "#000000", "#0046d1", "#dddddd", "#636363", false},
                      BrightnessCase{0.5, "#535353", "#e2e2e2", "#e68d2d", "#606060", "#2d2d2d", true},
                      BrightnessCase{0.0, "#333333", "#dddddd", "#f08c30", "#363636", "#1a1a1a", true},
                      BrightnessCase{0.51, "#afafaf", "#000000", "#0046d1", "#bcbcbc", "#535353", false},
                      // Out of range and not-a-number brightness is clamped.
                      BrightnessCase{2.0, "#d5d5d5", "#000000", "#0046d1", "#dddddd", "#636363", false},
                      BrightnessCase{-1.0, "#333333", "#dddddd", "#f08c30", "#363636", "#1a1a1a", true},
                      BrightnessCase{std::numeric_limits<double>::quiet_NaN(), "#333333", "#dddddd", "#f08c30",
                                     "#363636", "#1a1a1a", true}));

TEST(HostColorScheme, GradientsAndPalettesFollowTheTable) {
  QtManager::SetupUIColorScheme(0.5);
  const auto& s = Scheme();
  ASSERT_EQ(s.ButtonFill[0].stops().size(), 2);
  EXPECT_EQ(s.ButtonFill[0].stops()[0].second.name(), "#717171");
  EXPECT_EQ(s.ButtonFill[0].stops()[1].second.name(), "#616161");
  EXPECT_EQ(s.ButtonFill[2].stops().size(), 1);  // the pressed fill is uniform
  EXPECT_EQ(s.ButtonBorder[3].stops()[1].second.name(), "#303030");
  // In this mode the gradient's coordinates are relative to the shape being filled, so one stored
  // gradient fits buttons of different sizes.
  EXPECT_EQ(s.ButtonFill[0].coordinateMode(), QGradient::ObjectBoundingMode);
  // Compared as a whole colour because name() would drop the alpha of 128.
  EXPECT_EQ(s.Emboss, QColor(0, 0, 0, 128));
  EXPECT_EQ(s.MainPalette.color(QPalette::Active, QPalette::Window).name(), "#535353");
  // Base is the role that tells the three palettes apart at this brightness: #9a9a9a in the main
  // one, #535353 for item views and #606060 for popups. Later tests use it to recognise which
  // palette they were given.
  EXPECT_EQ(s.MainPalette.color(QPalette::Active, QPalette::Base).name(), "#9a9a9a");
  EXPECT_EQ(s.ItemViewPalette.color(QPalette::Active, QPalette::Base).name(), "#535353");
  EXPECT_EQ(s.ItemViewPalette.color(QPalette::Active, QPalette::Highlight).name(), "#616c7c");
  EXPECT_EQ(s.PopupPalette.color(QPalette::Active, QPalette::Base).name(), "#606060");
  EXPECT_EQ(s.PopupPalette.color(QPalette::Active, QPalette::Highlight).name(), "#727272");
}

TEST(HostColorScheme, EntryArithmeticTruncatesAndClamps) {
  using QXADMQtManager::ApplyEntry;
  using QXADMQtManager::SchemeEntry;
  // Background's dark entry at level 0: 0x53 - (-32 * 127) / -127 = 0x33.
  EXPECT_EQ(ApplyEntry(SchemeEntry{0x7f, -127, 0x53, -32}, 0), 0x33);
  // By the arithmetic above this is 255 - (127 * 255) / -127 = 510, which is cut to 255.
  EXPECT_EQ(ApplyEntry(SchemeEntry{0xff, -127, 0xff, 0x7f}, 0), 255);  // clamped high
  // Here 127 * 255 = 32385 is far above the range; the next case gives -32385 and ends at 0.
  EXPECT_EQ(ApplyEntry(SchemeEntry{0x00, 1, 0x00, 0x7f}, 255), 255);
  EXPECT_EQ(ApplyEntry(SchemeEntry{0xff, 1, 0x00, 0x7f}, 0), 0);     // clamped low
  // With a divisor of 0 the third field comes back unchanged.
  EXPECT_EQ(ApplyEntry(SchemeEntry{0xff, 0, 0x42, 0x7f}, 0), 0x42);  // no division by zero
}

// Gives the tests a host double and a raised dialog count. The scope is set up before the count
// goes up and released after it has gone down; host_ is declared before scope_, so it also
// outlives it.
class SchemeWithApplication : public ::testing::Test {
 protected:
  void SetUp() override {
    scope_ = std::make_unique<qtm_test::HostScope>(host_);
    QtManager::IncreaseDialogCount();
  }
  void TearDown() override {
    QtManager::DecreaseDialogCount();
    scope_.reset();
  }
  qtm_test::HostDouble host_;
  std::unique_ptr<qtm_test::HostScope> scope_;
};

TEST_F(SchemeWithApplication, QueriesAnswerForHostLookAndPlainWidgets) {
  QtManager::SetupUIColorScheme(0.5);
  QWidget marked;
  QtManager::MakeDVAStyleAware(&marked, true);
  QWidget plain;
  QtManager::MakeDVAStyleAware(&plain, false);
  EXPECT_TRUE(QtManager::IsInDarkMode(&marked));
  // The scheme is dark here, yet a widget marked with false reports light: the answer depends on
  // the widget as well as on the scheme.
  EXPECT_FALSE(QtManager::IsInDarkMode(&plain));
  // The last argument selects the enabled look; the border is #2d2d2d with it and #393939 without.
  EXPECT_EQ(QtManager::GetControlColor(&marked, QXADMQtManager::ColorBorder, true).name(), "#2d2d2d");
  EXPECT_EQ(QtManager::GetControlColor(&marked, QXADMQtManager::ColorBorder, false).name(), "#393939");
  // Colour id 1 gives black even for a marked widget under a dark scheme, and the same for the
  // plain one.
  EXPECT_EQ(QtManager::GetControlColor(&marked, static_cast<QXADMQtManager::EControlColor>(1), true),
            QColor(Qt::black));
  EXPECT_EQ(QtManager::GetControlColor(&plain, static_cast<QXADMQtManager::EControlColor>(1), true), QColor(Qt::black));
  EXPECT_EQ(QtManager::GetPalette(&marked, QXADMQtManager::PalettePopup).color(QPalette::Base).name(), "#606060");
  EXPECT_EQ(QtManager::GetPalette(&marked, QXADMQtManager::PaletteItemView).color(QPalette::Base).name(), "#535353");
  // Asking by class name must lead to the same palettes as asking by the enum values above.
  EXPECT_EQ(QtManager::GetPalette(&marked, "QMenu").color(QPalette::Base).name(), "#606060");
  EXPECT_EQ(QtManager::GetPalette(&marked, "QAbstractItemView").color(QPalette::Base).name(), "#535353");
  // Class names compare exactly: a subclass name gets the main palette.
  EXPECT_EQ(QtManager::GetPalette(&marked, "QListView").color(QPalette::Base).name(), "#9a9a9a");
}

TEST_F(SchemeWithApplication, ReadOnlyFieldsGetTheItemViewPalette) {
  QWidget window;
  auto* readOnly = new QLineEdit(&window);
  readOnly->setReadOnly(true);
  auto* editable = new QLineEdit(&window);
  auto* own = new QLineEdit(&window);
  QPalette mine = own->palette();
  mine.setColor(QPalette::Base, Qt::red);
  // Setting a palette explicitly makes it the widget's own; the red base must survive the scheme
  // changes below.
  own->setPalette(mine);
  QtManager::MakeDVAStyleAware(&window, true);
  window.show();
  QtManager::SetupUIColorScheme(0.5);
  EXPECT_EQ(readOnly->palette().color(QPalette::Base).name(), "#535353");
  EXPECT_EQ(editable->palette().color(QPalette::Base).name(), "#9a9a9a");
  EXPECT_EQ(own->palette().color(QPalette::Base), QColor(Qt::red));
  // A second change with the window already open shows that live widgets are updated again, not
  // just coloured once.
  QtManager::SetupUIColorScheme(1.0);
  EXPECT_EQ(readOnly->palette().color(QPalette::Base).name(), "#d5d5d5");
  EXPECT_EQ(editable->palette().color(QPalette::Base).name(), "#ffffff");
  EXPECT_EQ(window.palette().color(QPalette::Window).name(), "#d5d5d5");
}

TEST_F(SchemeWithApplication, ThemeFlipCallsIconOwnersAndSendsTheEventOnce) {
  // Static so that the lambda can count without a capture, and therefore set back to 0 by hand in
  // case the test is repeated in one process.
  static int calls = 0;
  calls = 0;
  int owner = 0;
  // The address of owner is the key of the registration; the same address is needed to remove it.
  QXADMQtManager::SharedResources::RegisterDynamicIcon(&owner, [](void*) { ++calls; });

  // Counts theme events in two ways, by type number and by class, and passes the event on so that
  // normal widget handling still takes place.
  struct Receiver : QWidget {
    int flips = 0;
    int themeChangeEvents = 0;
    bool event(QEvent* e) override {
      if (e->type() == QXADMQtManager::ThemeFlipEventType) ++flips;
      // The event is the library's own class, so a widget can tell it by its type as well.
      if (dynamic_cast<QXADMQtManager::ThemeChangeEvent*>(e) != nullptr) ++themeChangeEvents;
      return QWidget::event(e);
    }
  } receiver;

  // Starts from a known light scheme. Depending on what an earlier test left behind, this call may
  // itself be a flip, so the counters are cleared after it.
  QtManager::SetupUIColorScheme(1.0);
  calls = 0;
  receiver.flips = 0;
  QtManager::SetupUIColorScheme(0.2);  // light to dark
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(receiver.flips, 1);
  EXPECT_EQ(receiver.themeChangeEvents, 1);
  // Pins the number itself, so a changed event type fails here even if the library stays
  // consistent with itself.
  EXPECT_EQ(QXADMQtManager::ThemeChangeEvent::kType, QEvent::Type(1456));
  QtManager::SetupUIColorScheme(0.3);  // stays dark
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(receiver.flips, 1);
  // owner is a local variable, so its registration must not outlast the test. The next call flips
  // from dark to light, and an unchanged count proves the removal.
  QXADMQtManager::SharedResources::UnregisterDynamicIcon(&owner);
  QtManager::SetupUIColorScheme(0.9);
  EXPECT_EQ(calls, 1);
  // The application property follows the scheme and is false again after the return to light.
  EXPECT_EQ(qApp->property("_qxadm_dvagui_darkmode").toBool(), false);
}

}  // namespace
