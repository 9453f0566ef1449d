// The viewer's document tracking and view link through the command-line host: hostsim loads the
// preferences, kernel, ink manager and viewer plug-ins, opens a CMYK document of 100 x 100 mm
// with a rectangle of CMYK 0, 100, 100, 0 from 10 to 40 mm, and runs a script as the user and
// the other plug-ins would: the viewer's "Generate" (its menu item, the panel's button), an
// edit, its undo, a change another plug-in marks as transparent to the kernel, the host's view
// zoomed and scrolled, and an RGB document, whose refusal the scripted user reads and closes.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "viewer_test_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPt = 72.0 / 25.4;
constexpr double kPage = 100 * kPt;

std::string RunHost(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int rc = ::pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// A document of 100 x 100 mm with the rectangle from 10 to 40 mm (y down from the top edge).
std::string Scene(const char* model, const char* fill) {
  const double l = 10 * kPt, r = 40 * kPt, t = kPage - 10 * kPt, b = kPage - 40 * kPt;
  std::ostringstream s;
  s << "{\"document\": {\"width\": " << kPage << ", \"height\": " << kPage << ", \"colorModel\": \"" << model
    << "\"},\n \"layers\": [{\"title\": \"Layer 1\", \"art\": [\n  {\"kind\": \"path\", \"closed\": true, \"points\": "
       "[["
    << l << "," << t << "],[" << r << "," << t << "],[" << r << "," << b << "],[" << l << "," << b
    << "]], \"fill\": " << fill << ", \"stroke\": \"none\"}]}]}\n";
  return s.str();
}

// The lines of the output that answer the script's "menu-item Generate_QD", in order.
std::vector<std::string> GenerateItems(const std::string& out) {
  std::vector<std::string> items;
  std::istringstream in(out);
  const std::string prefix = "menu-item \"Generate_QD\" -> ";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) items.push_back(line.substr(prefix.size()));
  return items;
}

// The bounds of the red pixels of the job view (which fills the panel above its bottom strip
// of 28 pixels and a gap of 9); empty when none.
QRect RedBounds(const QImage& panel) {
  QRect r;
  for (int y = 0; y < panel.height() - 28 - 9; ++y)
    for (int x = 0; x < panel.width(); ++x) {
      const QRgb c = panel.pixel(x, y);
      if (qRed(c) > 180 && qGreen(c) < 100 && qBlue(c) < 100) r |= QRect(x, y, 1, 1);
    }
  return r;
}

TEST(ViewerScript, TheButtonFollowsEditsUndosAndTheViewFollowsTheHost) {
  const std::string folder = std::string(QX_TEST_TMP_DIR) + "/viewer_script";
  MakeViewerTestFolder(folder);
  std::ofstream(folder + "/cmyk.json") << Scene("cmyk", "{\"cmyk\": [0, 1, 1, 0]}");
  std::ofstream(folder + "/rgb.json") << Scene("rgb", "{\"rgb\": [1, 0, 0]}");
  // The rectangle's centre, 25 mm across and 25 mm down, in artwork points (y up).
  std::ostringstream centre;
  centre << 25 * kPt << " " << kPage - 25 * kPt;
  std::ofstream(folder + "/script.txt") << "panel-show \"VelmoraLIVE Viewer\"\n"
                                           "timer 135\n"
                                           "menu-item Generate_QD\n"  // 0: a document never generated
                                           "menu Generate_QD\n"
                                           "timer 135\n"
                                           "menu-item Generate_QD\n"  // 1: loaded, up to date
                                           "panel-grab \"VelmoraLIVE Viewer\" "
                                        << folder << "/fitted.png\n"
                                        << "changed\n"
                                           "timer 135\n"
                                           "menu-item Generate_QD\n"  // 2: an edit
                                           "undo\n"
                                           "timer 135\n"
                                           "menu-item Generate_QD\n"  // 3: its undo
                                           "changed\n"
                                           "tag VB_TransactionIsQUORTransparent 1\n"
                                           "timer 135\n"
                                           "menu-item Generate_QD\n"  // 4: a transparent change
                                           "changed\n"
                                           "timer 135\n"
                                           "menu-item Generate_QD\n"  // 5: an edit again
                                           "menu Generate_QD\n"
                                           "timer 135\n"
                                           "menu-item Generate_QD\n"  // 6: updated
                                           "view-zoom 4\n"
                                           "view-centre "
                                        << centre.str()
                                        << "\n"
                                           "notify \"AI Document View Changed Notifier\"\n"
                                           "timer 2\n"
                                           "panel-grab \"VelmoraLIVE Viewer\" "
                                        << folder << "/linked.png\n"
                                        << "open " << folder << "/rgb.json\n"
                                        << "timer 135\n"
                                           "menu-item Generate_QD\n"  // 7: the RGB document
                                           "menu Generate_QD\n"
                                           "timer 135\n"
                                           "menu-item Generate_QD\n"  // 8: refused, still to generate
                                           "close\n"
                                           "notify \"AI Document Changed Notifier\"\n"
                                           "timer 135\n"
                                           "menu-item Generate_QD\n"  // 9: back on the CMYK document, its job kept
                                           "panel-grab \"VelmoraLIVE Viewer\" "
                                        << folder << "/kept.png\n";
  std::ofstream(folder + "/user.txt") << "shows \"RGB documents not supported\"\n"
                                         "shows \"RGB documents cannot be viewed in Viewer.\"\n"
                                         "press OK\n";
  std::string command =
      "QX_COMMON_DOCUMENTS=" + Quoted(folder + "/common") + " ASAN_OPTIONS=detect_leaks=0 " + Quoted(QX_HOSTSIM);
  for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_TINTDESK_MODULE, QX_PEERLIN_MODULE})
    command += " --plugin " + Quoted(module);
  command += " --folder 4=" + Quoted(folder) + " --folder 24=" + Quoted(folder) + " --scene " +
             Quoted(folder + "/cmyk.json") + " --script " + Quoted(folder + "/script.txt") + " --interact " +
             Quoted(folder + "/user.txt");
  int status = -1;
  const std::string out = RunHost(command + " 2>&1", &status);
  ASSERT_EQ(status, 0) << out;

  // "on" offers a generation; "off" is a preview up to date (the text is the last one shown).
  const std::vector<std::string> expected = {
      "\"Generate\" on",   // a document never generated
      "\"Generate\" off",  // loaded: session state 1
      "\"Update\" on",     // an edit: state 2
      "\"Update\" off",    // its undo: state 1 again
      "\"Update\" off",    // a transparent change keeps state 1
      "\"Update\" on",     // an edit again
      "\"Update\" off",    // "Update" loaded it
      "\"Generate\" on",   // the RGB document
      "\"Generate\" on",   // refused: nothing loaded, nothing up to date
      "\"Generate\" off",  // the CMYK document again: its job is still the kernel's
  };
  EXPECT_EQ(GenerateItems(out), expected) << out;
  EXPECT_NE(out.find("dialog: shows \"RGB documents cannot be viewed in Viewer.\""), std::string::npos) << out;
  EXPECT_NE(out.find("dialog: press \"OK\""), std::string::npos) << out;

  // The job view after the load shows the whole page; linked, it then follows the host's view
  // to 400 % on the rectangle's centre.
  const QImage fitted(QString::fromStdString(folder + "/fitted.png"));
  const QImage linked(QString::fromStdString(folder + "/linked.png"));
  ASSERT_FALSE(fitted.isNull()) << out;
  ASSERT_FALSE(linked.isNull()) << out;
  const QRect viewArea(0, 0, linked.width(), linked.height() - 28 - 9);
  const QRect atFit = RedBounds(fitted), atHost = RedBounds(linked);
  ASSERT_FALSE(atFit.isEmpty()) << out;
  EXPECT_NEAR(atFit.width(), atFit.height(), 2) << "a square";
  EXPECT_LT(atFit.center().x(), viewArea.center().x()) << "left of the page's middle";
  EXPECT_LT(atFit.center().y(), viewArea.center().y()) << "above the page's middle";
  // 30 mm at 400 %: 30 * 4 * 72 / 25.4 = 340 pixels, centred in the view.
  ASSERT_FALSE(atHost.isEmpty()) << out;
  EXPECT_NEAR(atHost.width(), 340, 3);
  EXPECT_NEAR(atHost.height(), 340, 3);
  EXPECT_NEAR(atHost.center().x(), viewArea.center().x(), 2);
  EXPECT_NEAR(atHost.center().y(), viewArea.center().y(), 2);
  // After the refusal the job view shows the CMYK document's job as before.
  const QImage kept(QString::fromStdString(folder + "/kept.png"));
  ASSERT_FALSE(kept.isNull()) << out;
  EXPECT_EQ(RedBounds(kept), atHost) << "the job and the linked view stay";
}

}  // namespace
