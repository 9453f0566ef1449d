// The viewer with the real kernel plug-in (and the ink manager) loaded by the host: it takes the
// kernel's suites at start-up; with the kernel's document-load suite published it makes its
// panel, without it it tells the user and removes its menu items.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "QuorKernelSuites.h"
#include "qxhost/host.h"

#ifdef QX_KERNEL_MODULE

namespace {

TEST(ViewerWithTheKernel, TheViewerTakesTheKernelsSuites) {
  const std::string folder = std::string(QX_TEST_TMP_DIR) + "/viewer_kernel";
  std::filesystem::remove_all(folder);
  for (const char* plugin : {"Viewer", "QuorKernel", "Brindle"})
    std::filesystem::create_directories(folder + "/VelmoraLIVE/" + plugin + ".plugin");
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
  EXPECT_GT(host.suiteAcquisitions(kQDQuorSuite, kQDQuorSuiteVersion), 0);
  const auto items = host.menuItemNames();
  const bool generate = std::find(items.begin(), items.end(), "Generate_QD") != items.end();
  const auto panels = host.panels();
  const bool panel =
      std::any_of(panels.begin(), panels.end(), [](const auto& p) { return p.title == "VelmoraLIVE Viewer"; });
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
  host.shutdownApplication();
  host.unloadPlugins();
}

}  // namespace

#endif
