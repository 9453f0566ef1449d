/*
 * Puts a fake host behind the library and checks how the global colour scheme follows it. A test
 * prepares the host double, calls Open to install it and raise the dialog count, and then compares
 * Scheme() with what the double offered. Later changes to the double reach the scheme through a
 * notification, sent either by the double's Notify or by a direct call of ListenerPluginEntry. The
 * parameterised suites reuse the same fixture for malformed messages and for out-of-range colour
 * values.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QWidget>

#include <cmath>
#include <cstring>
#include <limits>

#include "HostColorScheme.h"
#include "QDVAStyle.h"
#include "QXADMQtManager/QtManager.h"
#include "test_support.h"

using QXADMQtManager::QtManager;
using QXADMQtManager::Scheme;

namespace {

// The answer expected when the message itself is unusable: a null pointer, or a check word other
// than 0x5350436B. The other bad inputs below expect 0.
constexpr int32_t kParm = 0x5061726D;

class ThemeListener : public ::testing::Test {
 protected:
  // Called by the tests rather than from SetUp, so that host_ can be prepared first: the scheme
  // takes the host's colours during this call, as the first test shows by expecting #d5d5d5 right
  // after it.
  void Open() {
    scope_ = std::make_unique<qtm_test::HostScope>(host_);
    QtManager::IncreaseDialogCount();
  }
  void TearDown() override {
    // A test that never called Open has not raised the dialog count, so it must not lower it
    // either.
    if (scope_) {
      QtManager::DecreaseDialogCount();
      scope_.reset();
    }
  }
  // Declared before scope_ and so destroyed after it; the scope is built on this object.
  qtm_test::HostDouble host_;
  std::unique_ptr<qtm_test::HostScope> scope_;
};

TEST_F(ThemeListener, RegistersOnceAndFollowsTheHostTheme) {
  host_.SetThemeGrey(0xd5);
  Open();
  EXPECT_EQ(host_.addPluginCalls, 1);
  EXPECT_EQ(host_.addNotifierCalls, 1);
  ASSERT_EQ(host_.notifierTypes.size(), 1u);
  EXPECT_EQ(host_.notifierTypes[0], "AI UI Brightness Changed Notifier");
  EXPECT_FALSE(Scheme().DarkFlag);
  EXPECT_EQ(Scheme().Background.name(), "#d5d5d5");

  QWidget window;
  QtManager::MakeDVAStyleAware(&window, true);
  window.show();
  host_.SetThemeGrey(0x53);
  // Changing the double's grey does nothing by itself; the scheme picks up 0x53 during this call.
  EXPECT_EQ(host_.Notify(), 0);
  EXPECT_TRUE(Scheme().DarkFlag);
  EXPECT_EQ(Scheme().Background.name(), "#535353");
  EXPECT_EQ(window.palette().color(QPalette::Window).name(), "#535353");

  // A notifier the library did not register changes nothing.
  host_.SetThemeGrey(0xd5);
  // The grey is light again, so DarkFlag would turn false if this foreign notifier caused a
  // refresh.
  EXPECT_EQ(host_.Notify(reinterpret_cast<void*>(0x1234)), 0);
  EXPECT_TRUE(Scheme().DarkFlag);
}

TEST_F(ThemeListener, PropertyListNamesTheEntry) {
  Open();
  const std::vector<unsigned char>& p = host_.properties;
  // An 8 byte header and three entries of 16 bytes plus data. The data take 4, 4 and 20 bytes, so
  // the entries start at 8, 28 and 48 and their data at 24, 44 and 64. The last 20 bytes are the
  // 19 letters of the entry name and its ending zero.
  ASSERT_EQ(p.size(), 8u + 20u + 20u + 16u + 20u);
  // Puts a word together from its highest byte down, so the least significant byte comes first in
  // the list: bytes 3, 0, 0, 0 give 3. Reading byte by byte needs no alignment.
  auto word = [&p](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[at + static_cast<size_t>(i)];
    return v;
  };
  EXPECT_EQ(word(0), 0u);
  EXPECT_EQ(word(4), 3u);
  EXPECT_EQ(word(8), 0x41444245u);   // 'ADBE'
  EXPECT_EQ(word(12), 0x6b696e64u);  // 'kind'
  EXPECT_EQ(word(24), 0x53504541u);  // 'SPEA'
  EXPECT_EQ(word(44), 2u);
  EXPECT_EQ(word(60), 20u);
  EXPECT_STREQ(reinterpret_cast<const char*>(p.data() + 64), "ListenerPluginEntry");
}

TEST_F(ThemeListener, SecondApplicationReacquiresAccessOnly) {
  Open();
  // Lowering the count gives up host access and raising it acquires access again, while the
  // registration counts stay at 1. The pair is balanced, so TearDown still matches the increase
  // made by Open.
  QtManager::DecreaseDialogCount();
  EXPECT_EQ(host_.releaseCalls, 1);
  QtManager::IncreaseDialogCount();
  EXPECT_EQ(host_.addPluginCalls, 1);
  EXPECT_EQ(host_.addNotifierCalls, 1);
  EXPECT_EQ(host_.acquireCalls, 2);
}

TEST_F(ThemeListener, WithoutThemeInterfaceTheBrightnessPreferenceDecides) {
  // Has to happen before Open: with no theme function at that point nothing is registered and the
  // brightness value is used, where 0.5 gives the grey #535353.
  host_.iface.GetThemeColor = nullptr;
  host_.hasBrightness = true;
  host_.brightness = 0.5;
  Open();
  EXPECT_EQ(host_.addPluginCalls, 0);
  EXPECT_EQ(Scheme().Background.name(), "#535353");
}

TEST_F(ThemeListener, ScrollButtonPreferenceReachesTheStyleHint) {
  host_.hasScrollPreference = true;
  host_.scrollTogether = true;
  Open();
  auto* style = QXADMQtManager::QDVAStyle::ExistingSharedInstance();
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->styleHint(QStyle::SH_CustomBase), 1);
}

// One message that differs from a valid one in a single respect, with the answer it must get.
struct BadMessage {
  const char* name;
  int32_t check;
  bool nullMessage;
  bool nullBasic;
  const char* caller;
  const char* selector;
  int32_t expected;
};

class ListenerInput : public ThemeListener, public ::testing::WithParamInterface<BadMessage> {};

TEST_P(ListenerInput, BadMessagesGetTheirAnswerAndChangeNothing) {
  const BadMessage& c = GetParam();
  host_.SetThemeGrey(0xd5);
  Open();
  // The scheme was read as light; the host is now dark. A message that was wrongly accepted would
  // therefore set DarkFlag, which the last check would notice.
  host_.SetThemeGrey(0x40);
  QXADM_ListenerMessage message{};
  message.check = c.check;
  message.basic = c.nullBasic ? nullptr : &host_.basic;
  message.notifier = host_.notifier;
  EXPECT_EQ(ListenerPluginEntry(c.caller, c.selector, c.nullMessage ? nullptr : &message), c.expected);
  EXPECT_FALSE(Scheme().DarkFlag);
}

// The name of each row becomes part of the test name, so names must be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Messages, ListenerInput,
    ::testing::Values(BadMessage{"WrongCheckWord", 0x12345678, false, false, "AI Notifier", "AI Notify", kParm},
                      BadMessage{"NullMessage", 0x5350436B, true, false, "AI Notifier", "AI Notify", kParm},
                      BadMessage{"NullBasicSuite", 0x5350436B, false, true, "AI Notifier", "AI Notify", 0},
                      BadMessage{"NullCaller", 0x5350436B, false, false, nullptr, "AI Notify", 0},
                      BadMessage{"OtherSelector", 0x5350436B, false, false, "AI Notifier", "AI Go", 0},
                      BadMessage{"OtherCaller", 0x5350436B, false, false, "AI Timer", "AI Notify", 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ThemeValues {
  const char* name;
  double value;  // every channel of the background
  const char* background;
};

class ThemeChannels : public ThemeListener, public ::testing::WithParamInterface<ThemeValues> {};

// Whatever the host puts into its colour records, the scheme gets valid colours.
TEST_P(ThemeChannels, OutOfRangeValuesAreClamped) {
  const ThemeValues& c = GetParam();
  Open();
  // The interface takes a plain function pointer, which cannot carry captured variables. The value
  // travels through a static inside a function because a local class may not have static data
  // members.
  struct Theme {
    static int32_t Get(void*, int32_t, int32_t, void* record) {
      const double v = Value();
      *static_cast<QXADM_ThemeColorV2*>(record) = {1.0, v, v, v};
      return 0;
    }
    static double& Value() {
      static double v = 0;
      return v;
    }
  };
  Theme::Value() = c.value;
  host_.iface.GetThemeColor = &Theme::Get;
  EXPECT_EQ(host_.Notify(), 0);
  EXPECT_EQ(Scheme().Background.name(), c.background);
  EXPECT_TRUE(Scheme().Text.isValid());
}

// NaN and values below 0 end as black, values above 1 as white. In the last row 128 / 255 scales
// back to 128, or 0x80; the tiny addition keeps rounding from leaving it just under 128, where
// truncation would give 0x7f.
INSTANTIATE_TEST_SUITE_P(Values, ThemeChannels,
                         ::testing::Values(ThemeValues{"NaN", std::numeric_limits<double>::quiet_NaN(), "#000000"},
                                           ThemeValues{"Negative", -3.0, "#000000"},
                                           ThemeValues{"AboveOne", 7.5, "#ffffff"},
                                           ThemeValues{"Infinite", std::numeric_limits<double>::infinity(), "#ffffff"},
                                           ThemeValues{"Grey128", 128.0 / 255.0 + 1e-9, "#808080"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ThemeListener, FailingKindKeepsItsPreviousColour) {
  Open();
  // Kind 1 is the text colour. Its failure must not stop the background from being updated in the
  // same notification.
  host_.failKind[1] = true;
  host_.SetThemeGrey(0x53);
  host_.Notify();
  EXPECT_EQ(Scheme().Background.name(), "#535353");
  EXPECT_EQ(Scheme().Text.name(), "#000000");  // the light theme's text stays
}

TEST_F(ThemeListener, GreyLevelDecidesDarkness) {
  Open();
  // The border lies between 127 and 128: a background of 0x80 still counts as light, 0x7f as dark.
  host_.theme[0] = QColor(0x80, 0x80, 0x80);
  host_.Notify();
  EXPECT_FALSE(Scheme().DarkFlag);
  host_.theme[0] = QColor(0x7f, 0x7f, 0x7f);
  host_.Notify();
  EXPECT_TRUE(Scheme().DarkFlag);
}

TEST_F(ThemeListener, VersionOneRecordsHoldFloats) {
  host_.themeVersion = 1;
  host_.SetThemeGrey(0x53);
  Open();
  EXPECT_EQ(Scheme().Background.name(), "#535353");
}

}  // namespace
