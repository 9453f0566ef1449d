// The viewer with the real kernel plug-in (and the ink manager) loaded by the host: it takes the
// kernel's suites at start-up; with the kernel's document-load suite published it makes its
// panel, without it it tells the user and removes its menu items.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "QuorKernelSuites.h"
#include "qxhost/host.h"
#include "viewer_test_folder.h"

#ifdef QX_KERNEL_MODULE

namespace {

// Loads the four modules, starts the host and gives it one timer pass before looking at anything.
// What is then expected of the menu and the panel depends on whether the kernel published its
// document-load suite, so the test holds for both kinds of kernel build.
TEST(ViewerWithTheKernel, TheViewerTakesTheKernelsSuites) {
  const std::string folder = std::string(QX_TEST_TMP_DIR) + "/viewer_kernel";
  // Leftovers of an earlier run would otherwise be found by the plug-ins as their own files.
  std::filesystem::remove_all(folder);
  for (const char* plugin : {"Viewer", "QuorKernel", "Brindle"})
    std::filesystem::create_directories(folder + "/VelmoraLIVE/" + plugin + ".plugin");
  // Set before the modules are loaded, so that they see it from their first line on.
  setenv("QX_COMMON_DOCUMENTS", (folder + "/common").c_str(), 1);
  qxhost::Host& host = qxhost::Host::instance();
  qxhost::HostSettings s;
  s.folders[kAIPreferencesFolderType] = folder;
  s.folders[24] = folder;
  host.configure(s);
  std::string err;
  for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_TINTDESK_MODULE, QX_PEERLIN_MODULE})
    ASSERT_TRUE(host.loadPlugin(module, err)) << err;
  host.startApplication();
  host.timerPass(1);
  ASSERT_NE(host.findSuite(kQDQuorSuite, kQDQuorSuiteVersion), nullptr);
  // Finding the suite shows only that the kernel published it; the count shows that it was also
  // acquired.
  EXPECT_GT(host.suiteAcquisitions(kQDQuorSuite, kQDQuorSuiteVersion), 0);
  const auto items = host.menuItemNames();
  const bool generate = std::find(items.begin(), items.end(), "Generate_QD") != items.end();
  const auto panels = host.panels();
  const bool panel =
      std::any_of(panels.begin(), panels.end(), [](const auto& p) { return p.title == "VelmoraLIVE Viewer"; });
  // The menu item and the panel go together: both are there with the suite, both are missing
  // without it, and then the user must have been told.
  if (host.findSuite(kQDQuorODLSuite, kQDQuorODLSuiteVersion)) {
    EXPECT_TRUE(generate);
    EXPECT_TRUE(panel);
  } else {
    EXPECT_FALSE(generate);
    EXPECT_FALSE(panel);
    const auto& alerts = host.alerts();
    EXPECT_TRUE(std::any_of(alerts.begin(), alerts.end(), [](const std::string& a) {
      return a.find("Viewer is unable to find the QuorKernel plug-in") != std::string::npos;
    }));
  }
  // The plug-ins are shut down while their code is still loaded; unloading comes last.
  host.shutdownApplication();
  host.unloadPlugins();
}

// Generate with the real kernel plug-in: the host's CMYK document of 100 x 100 mm with a
// rectangle of CMYK 0, 100, 100, 0 and one of the spot colour "Test Red 123" is loaded through
// the kernel's suites, and each separation renders as the viewer asks for it.
constexpr double kPt = 72.0 / 25.4;

// Takes millimetres from the page's top left corner, y downwards, and turns them into points with
// y upwards. For y = 10 and h = 30 the top is 283.46 - 28.35 = 255.12 and the bottom 255.12 -
// 85.04 = 170.08. The page height of 100 mm is fixed here, so another page size needs another
// value.
qxhost::Art& AddRect(qxhost::Document& doc, double x, double y, double w, double h, const AIColor& colour) {
  if (doc.layers.empty()) doc.addLayer("Layer 1");
  const double top = 100 * kPt - y * kPt;
  qxhost::Art& a = doc.addRect(*doc.layers[0]->group, x * kPt, top, (x + w) * kPt, top - h * kPt);
  a.style.fillPaint = true;
  a.style.fill.color = colour;
  a.style.strokePaint = false;
  return a;
}

// Renders one ink alone by switching off each ink of another name, and leaves the kernel in that
// state; the next call sets every ink's visibility anew. The list has room for 32 inks and is cut
// to the count the kernel returns.
std::vector<uint32_t> Separation(const QuorSuite& q, const char* name) {
  std::vector<QuorInkRecord> inks(32);
  inks.resize(size_t(q.GetInks(32, inks.data())));
  bool found = false;
  for (auto& r : inks) {
    r.visible = std::string(r.name) == name;
    found = found || r.visible;
  }
  EXPECT_TRUE(found) << name;
  q.SetInkVisibility(int(inks.size()), inks.data());
  std::vector<uint32_t> pixels(500 * 500, 0);
  EXPECT_EQ(q.SetPreviewMode(1), 1);
  const QuorDocRect view{0, 100, 0, 100};
  // 500 pixels over 100 mm are 5 pixels per millimetre, the scale behind the pixel positions the
  // test reads.
  EXPECT_EQ(q.RenderArea(0, 500, 0, 500, &view, reinterpret_cast<ASUInt32*>(pixels.data())), 1);
  return pixels;
}

TEST(ViewerWithTheKernel, GenerateLoadsTheHostDocumentsSeparations) {
  const std::string folder = std::string(QX_TEST_TMP_DIR) + "/viewer_kernel_generate";
  MakeViewerTestFolder(folder);
  setenv("QX_COMMON_DOCUMENTS", (folder + "/common").c_str(), 1);
  qxhost::Host& host = qxhost::Host::instance();
  qxhost::HostSettings s;
  s.folders[kAIPreferencesFolderType] = folder;
  s.folders[24] = folder;
  host.configure(s);
  std::string err;
  for (const char* module : {QX_SETWELL_MODULE, QX_KERNEL_MODULE, QX_TINTDESK_MODULE, QX_PEERLIN_MODULE})
    ASSERT_TRUE(host.loadPlugin(module, err)) << err;
  host.startApplication();
  host.timerPass(1);
  const auto* q = static_cast<const QuorSuite*>(host.findSuite(kQDQuorSuite, kQDQuorSuiteVersion));
  const auto* odl = static_cast<const QuorODLSuite*>(host.findSuite(kQDQuorODLSuite, kQDQuorODLSuiteVersion));
  // Here the document-load suite is required, unlike in the test above: without it there is
  // nothing to generate with.
  ASSERT_NE(q, nullptr);
  ASSERT_NE(odl, nullptr);
  qxhost::Document& doc = host.newDocument(100 * kPt, 100 * kPt, kDocCMYKColor);
  AIColor process{};
  process.kind = kFourColor;
  process.c.f = {0, 1, 1, 0};
  AddRect(doc, 10, 10, 30, 30, process);
  AICustomColor red{};
  red.kind = kCustomFourColor;
  // The spot colour's own CMYK values hold 90 % magenta, which lets the Magenta plate below show
  // whether the spot was wrongly converted to process inks.
  red.c.f = {0, 0.9f, 0.8f, 0.1f};
  red.flags = kCustomSpotColor;
  AIColor spot{};
  spot.kind = kCustomColor;
  spot.c.c.color = reinterpret_cast<AICustomColorHandle>(&doc.addCustomColor("Test Red 123", red));
  AddRect(doc, 60, 60, 30, 30, spot);
  // The document is opened with its art complete, before the panel is shown and Generate is
  // chosen.
  host.openDocument(doc);
  host.showPanel("VelmoraLIVE Viewer", true);
  ASSERT_TRUE(host.chooseMenuItem("Generate_QD"));
  EXPECT_EQ(odl->GetSessionState(), 1);
  double h = 0, w = 0;
  ASSERT_EQ(q->GetJobSize(&h, &w), 1);
  // The page was made in points (283.46) and the job's size comes back in millimetres.
  EXPECT_NEAR(h, 100, 0.01);
  EXPECT_NEAR(w, 100, 0.01);
  const std::vector<uint32_t> spotPlate = Separation(*q, "Test Red 123");
  // The spot square spans 60 to 90 mm, so its centre at 75 mm is pixel 75 * 5 = 375; the process
  // square's centre at 25 mm is pixel 125. Full ink is opaque black, paper opaque white. A picture
  // upside down would fail, as the squares would leave this diagonal.
  EXPECT_EQ(spotPlate[size_t(375) * 500 + 375], 0xFF000000u);
  EXPECT_EQ(spotPlate[size_t(125) * 500 + 125], 0xFFFFFFFFu);
  const std::vector<uint32_t> magenta = Separation(*q, "Magenta");
  EXPECT_EQ(magenta[size_t(125) * 500 + 125], 0xFF000000u);
  // Paper at the spot square's centre: its ink is on its own plate and not on Magenta as well.
  EXPECT_EQ(magenta[size_t(375) * 500 + 375], 0xFFFFFFFFu);
  host.shutdownApplication();
  host.unloadPlugins();
}

}  // namespace

#endif
