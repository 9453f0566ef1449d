// Keys typed into the ink manager's panel in the command-line host: the Qt widget manager hands
// the ones the host should see as well to the host's main window, through the services the host
// gave it at start-up. The panel holds no text field, so every key-down, character and key-up
// goes to the host, Ctrl's own messages included; the panel itself still gets them. The same
// services let the panel follow the host's interface brightness.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(QX_HOSTSIM) && defined(QX_KERNEL_MODULE)

namespace fs = std::filesystem;

namespace {

struct HostRun {
  int status = -1;
  std::string out;
};

class PanelKeysInHost : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(QX_TEST_TMP_DIR);
    std::string t = std::string(QX_TEST_TMP_DIR) + "/panelkeysXXXXXX";
    folder = ::mkdtemp(t.data());
    fs::create_directories(folder + "/plug-ins");
    fs::create_directories(folder + "/common");
    std::ofstream(folder + "/scene.json") << R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"}})";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  HostRun Host(const std::string& script) {
    std::ofstream(folder + "/script.txt") << script;
    // The ink manager's widgets leave Qt's offscreen screen behind (suppressed).
    const std::string command =
        ::qx_test::Join("LSAN_OPTIONS=suppressions=", INKS_LSAN_SUPPRESSIONS, " QX_COMMON_DOCUMENTS='") + folder +
        "/common' '" + std::string(QX_HOSTSIM) + "' run --plugin '" + QX_SETWELL_MODULE + "' --plugin '" +
        QX_KERNEL_MODULE + "' --plugin '" + QX_TINTDESK_MODULE + "' --folder 24=" + folder + "/plug-ins --scene '" +
        folder + "/scene.json' --script '" + folder + "/script.txt' 2>&1";
    HostRun r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  std::string folder;
};

constexpr const char* kPanel = "\"VelmoraLIVE Color Manager\"";

TEST_F(PanelKeysInHost, KeysTypedIntoThePanelReachTheHostsMainWindow) {
  const std::string panel = kPanel;
  const HostRun r =
      Host("main-window\npanel-show " + panel + "\npanel-keys " + panel + " - s\nmain-window\n" + "panel-keys " +
           panel + " - ctrl+s\nmain-window\n" + "panel-keys " + panel + " - 7 ctrl+z\n" + "main-window\nmain-window\n");
  ASSERT_EQ(r.status, 0) << r.out;
  // Nothing is posted before the user types.
  EXPECT_NE(r.out.find("main-window -> nothing\npanel-show " + panel + " -> done\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("panel-keys " + panel + " -> typed\nmain-window -> key-down 83, char 83 \"s\", key-up 83\n"),
            std::string::npos)
      << r.out;
  // Ctrl (Qt's key code 16777249) with S: the shortcut is the host's as well.
  EXPECT_NE(
      r.out.find("main-window -> key-down 16777249, key-down 83, char 83 \"\\x13\", key-up 83, key-up 16777249\n"),
      std::string::npos)
      << r.out;
  // Outside a text field Ctrl+Z is not the field's own: it goes to the host too.
  EXPECT_NE(r.out.find("main-window -> key-down 55, char 55 \"7\", key-up 55, key-down 16777249, key-down 90, char 90 "
                       "\"\\x1a\", key-up 90, key-up 16777249\nmain-window -> nothing\n"),
            std::string::npos)
      << r.out;
}

TEST_F(PanelKeysInHost, AHiddenPanelAnUnknownWidgetAndAWrongKeyAreRefused) {
  const std::string panel = kPanel;
  HostRun r = Host("panel-keys " + panel + " - s\nmain-window\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("panel-keys " + panel + " -> no such panel shown\nmain-window -> nothing\n"), std::string::npos)
      << r.out;
  r = Host("panel-show " + panel + "\npanel-keys " + panel + " \"No such widget\" s\nmain-window\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("panel-keys " + panel + " -> no such widget\nmain-window -> nothing\n"), std::string::npos)
      << r.out;
  r = Host("panel-show " + panel + "\npanel-keys " + panel + " - s shift+s\n");
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\"shift+s\" is not a letter or digit"), std::string::npos) << r.out;
}

// The Qt widget manager in the command-line host registers its theme listener with the host and
// takes its colours from the host's theme: the light interface by default, the one the panel's
// reference pictures show. The user changing the host's brightness repaints the shown panel with
// the palette of the new theme, and back.
TEST_F(PanelKeysInHost, ThePanelFollowsTheHostsInterfaceBrightness) {
  const std::string panel = kPanel;
  const HostRun r =
      Host("panel-show " + panel + "\nplugins\npanel-colour " + panel + "\nui-brightness 0.5\npanel-colour " + panel +
           "\nui-brightness 0\npanel-colour " + panel + "\nui-brightness 1\npanel-colour " + panel + "\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\"Vorn UI Theme Listener\" started\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("panel-colour " + panel + " -> window #d5d5d5 text #000000\nui-brightness 0.5\npanel-colour " +
                       panel + " -> window #535353 text #e2e2e2\nui-brightness 0\npanel-colour " + panel +
                       " -> window #333333 text #dddddd\nui-brightness 1\npanel-colour " + panel +
                       " -> window #d5d5d5 text #000000\n"),
            std::string::npos)
      << r.out;
  // A brightness outside 0 to 1 is refused.
  const HostRun wrong = Host("ui-brightness 2\n");
  EXPECT_NE(wrong.status, 0) << wrong.out;
  EXPECT_NE(wrong.out.find("ui-brightness takes a brightness from 0 to 1"), std::string::npos) << wrong.out;
}

}  // namespace

#endif
