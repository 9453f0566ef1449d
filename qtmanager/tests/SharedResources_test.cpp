/*
 * Checks where icons and pictures come from: the host's modules or the copies embedded in the
 * library, depending on id, theme, resolution and host version. ResourceHost answers the lookups
 * from a map and writes each one down, so the tests can compare the order of names tried as well
 * as the result. BuiltinResources attaches it and wraps the call that fetches a resource,
 * including the release of its memory. The last tests pass panel icons and pixmaps through a
 * change of theme, for which they also need an application.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "QXADMQtManager/QtManager.h"
#include "test_support.h"

using QXADMQtManager::QtManager;
using QXADMQtManager::SharedResources;

namespace {

// A host whose modules hold some PNG resources, recording every lookup.
struct ResourceHost {
  // Has to stay the first member: Self turns a pointer to it back into a pointer to the whole
  // object.
  qtm_test::HostDouble host;
  int version = 190;
  std::map<std::string, QByteArray> resources;  // "module/name/type"
  std::vector<std::string> asked;
  std::vector<std::vector<uint32_t>> panelIds;
  int pngCalls = 0;
  int pngCounts = 0;

  ResourceHost() {
    host.iface.GetHostVersionCode = [](void* c) { return Self(c).version; };
    host.iface.LoadModuleResource = [](void* c, const char* module, const char* name, const char* type, void** data,
                                       uint32_t* size) -> int32_t {
      ResourceHost& self = Self(c);
      const std::string key = std::string(module) + "/" + name + "/" + type;
      // Written down before the search, so names that the host does not have show up in the list
      // too.
      self.asked.push_back(key);
      const auto it = self.resources.find(key);
      if (it == self.resources.end()) return 1;
      *data = std::malloc(static_cast<size_t>(it->second.size()));
      // A fresh copy goes out, so the receiver can dispose of it without touching the bytes in the
      // map.
      std::memcpy(*data, it->second.constData(), static_cast<size_t>(it->second.size()));
      *size = static_cast<uint32_t>(it->second.size());
      return 0;
    };
    host.iface.panelVersion = 2;
    host.iface.SetPanelIconIds = [](void* c, void*, const uint32_t* normal, int32_t n, const uint32_t* dark,
                                    int32_t d) {
      // Each call adds two entries, the normal ids first and the dark ones second.
      Self(c).panelIds.push_back({normal, normal + n});
      Self(c).panelIds.push_back({dark, dark + d});
    };
    host.iface.SetPanelPNGIcons = [](void* c, void*, const void* const*, const uint32_t*, int32_t n, const void* const*,
                                     const uint32_t*, int32_t) {
      ++Self(c).pngCalls;
      Self(c).pngCounts = n;
    };
  }
  static ResourceHost& Self(void* c) {
    // The context is the HostDouble, the first member.
    return *reinterpret_cast<ResourceHost*>(static_cast<qtm_test::HostDouble*>(c));
  }
  static QByteArray Png(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }
};

class BuiltinResources : public ::testing::Test {
 protected:
  // The library asks the host's version once; a host of another version is another host.
  void Reattach() {
    // The old scope has to end before the new one begins. Assigning alone would build the new
    // scope first and destroy the old one afterwards.
    scope_.reset();
    scope_ = std::make_unique<qtm_test::HostScope>(r_.host);
  }
  void SetUp() override { scope_ = std::make_unique<qtm_test::HostScope>(r_.host); }
  void TearDown() override { scope_.reset(); }
  // Flags go in as a wish and come back as what was found, so a test resets them before an
  // unrelated request. The data belongs to the caller and is released here; a size of zero means
  // there is nothing to release.
  uint32_t Get(uint32_t id, uint32_t& flags, QImage* image = nullptr) {
    void* data = nullptr;
    const uint32_t size = SharedResources::GetBuiltinResource(id, &flags, &data);
    if (size != 0) {
      if (image != nullptr) image->loadFromData(static_cast<const uchar*>(data), static_cast<int>(size));
      std::free(data);
    }
    return size;
  }
  ResourceHost r_;
  std::unique_ptr<qtm_test::HostScope> scope_;
};

TEST_F(BuiltinResources, UnknownIdLeavesFlagsAlone) {
  uint32_t flags = SharedResources::ResourceFlagDark;
  EXPECT_EQ(Get(99, flags), 0u);
  EXPECT_EQ(flags, SharedResources::ResourceFlagDark);
}

TEST_F(BuiltinResources, EmbeddedOnlyRowsComeFromTheLibrary) {
  uint32_t flags = 0;
  QImage image;
  EXPECT_GT(Get(16085, flags, &image), 0u);
  EXPECT_EQ(flags, SharedResources::ResourceFlagEmbedded);
  EXPECT_EQ(image.size(), QSize(19, 5));
  // The host was not even asked, so these rows skip the lookup instead of falling back after a
  // miss.
  EXPECT_TRUE(r_.asked.empty());
}

TEST_F(BuiltinResources, HostResourceNamesFollowThemeAndResolution) {
  r_.resources["dvaui.dll/SP_Info_Sm_N_D_at_2x/PNG"] = ResourceHost::Png(32);
  uint32_t flags = SharedResources::ResourceFlagDark | SharedResources::ResourceFlagDouble;
  QImage image;
  EXPECT_GT(Get(16000, flags, &image), 0u);
  // The embedded flag is absent, which shows that the picture came from the host.
  EXPECT_EQ(flags, SharedResources::ResourceFlagDark | SharedResources::ResourceFlagDouble);
  EXPECT_EQ(image.size(), QSize(32, 32));
}

TEST_F(BuiltinResources, OlderHostsUseOlderNamesAndModules) {
  // Setting the version after attaching still works here, because it is first asked for by the
  // request below. Later changes in this test need Reattach.
  r_.version = 170;
  uint32_t flags = 0;
  Get(16070, flags);
  // Stops the test before the list is indexed. The host holds no resources here, so only the names
  // it was asked for matter.
  ASSERT_FALSE(r_.asked.empty());
  EXPECT_EQ(r_.asked[0], "AIRes.dll/ZoomInTool_N/PNG");
  EXPECT_EQ(r_.asked[1], "AIRes.dll/ZoomInTool_N/PNGI");
  r_.asked.clear();
  Get(16009, flags);
  EXPECT_EQ(r_.asked[0], "AIRes.dll/SP_Commit_Sm_N.png/PNG");
  r_.version = 165;
  Reattach();
  r_.asked.clear();
  flags = 0;
  EXPECT_GT(Get(16013, flags), 0u);  // no older name: the library's copy
  EXPECT_TRUE(r_.asked.empty());
  EXPECT_EQ(flags, SharedResources::ResourceFlagEmbedded);
  r_.version = 175;
  Reattach();
  r_.asked.clear();
  Get(16011, flags);
  EXPECT_EQ(r_.asked[0], "Paint Style Panel.aip/SP_WarningGrayscale_Sm_N/PNG");
}

TEST_F(BuiltinResources, HostVersionIsAskedOnce) {
  int asked = 0;
  // A lambda stored in a function pointer cannot capture the local counter but can use a static
  // pointer to it. The pointer is cleared at the end because the counter dies with the test.
  static int* counter = nullptr;
  counter = &asked;
  r_.host.iface.GetHostVersionCode = [](void* c) {
    ++*counter;
    return ResourceHost::Self(c).version;
  };
  r_.version = 170;
  uint32_t flags = 0;
  Get(16070, flags);
  EXPECT_EQ(r_.asked[0], "AIRes.dll/ZoomInTool_N/PNG");
  // A later change of the answer does not change the names: the code is fixed at its first use.
  r_.version = 190;
  r_.asked.clear();
  flags = 0;
  Get(16070, flags);
  EXPECT_EQ(r_.asked[0], "AIRes.dll/ZoomInTool_N/PNG");
  EXPECT_EQ(asked, 1);
  // Attached to another host, the library asks again.
  Reattach();
  r_.asked.clear();
  flags = 0;
  Get(16070, flags);
  EXPECT_EQ(r_.asked[0], "Illustrator.exe/SP_Magnification_Lg_N/PNG");
  EXPECT_EQ(asked, 2);
  counter = nullptr;
}

TEST_F(BuiltinResources, MissingDarkDoubleFallsBackToThePlainHostVariant) {
  r_.resources["Navigator.aip/SP_ZoomIn_Wi_N/PNG"] = ResourceHost::Png(8);
  uint32_t flags = SharedResources::ResourceFlagDark | SharedResources::ResourceFlagDouble;
  // The library's copy has every variant, so only the host's own order of tries is visible:
  // dark double from the host first.
  EXPECT_GT(Get(16028, flags), 0u);
  EXPECT_EQ(r_.asked[0], "Navigator.aip/SP_ZoomIn_Wi_N_D_at_2x/PNG");
}

TEST_F(BuiltinResources, PanelIconsReachTheHostOnAThemeFlip) {
  QtManager::IncreaseDialogCount();
  // Only the address matters; it identifies the panel and is never read as a number here.
  int panel = 0;
  SharedResources::UnregisterPanelIcon(&panel);  // not registered: nothing happens
  SharedResources::RegisterPanelIcon(&panel, 16020, 16021);
  EXPECT_TRUE(r_.panelIds.empty());  // handed over only by the next flip
  QtManager::SetupUIColorScheme(0.0);
  QtManager::SetupUIColorScheme(1.0);
  // Two calls to the host with two lists each: the setting to 0.0 and the one to 1.0 both hand the
  // icons over.
  ASSERT_EQ(r_.panelIds.size(), 4u);
  EXPECT_EQ(r_.panelIds[0], std::vector<uint32_t>{16020});
  EXPECT_EQ(r_.panelIds[1], std::vector<uint32_t>{16021});

  // One buffer serving both themes is freed once (the sanitizer would report a double free).
  void* shared = std::malloc(16);
  SharedResources::SetAndRegisterPanelPNGIcon(&panel, {shared}, {16}, {shared}, {16});
  // Unlike the registration by id, this one reaches the host at once, without waiting for a change
  // of theme.
  EXPECT_EQ(r_.pngCalls, 1);
  EXPECT_EQ(r_.pngCounts, 1);
  SharedResources::UnregisterPanelIcon(&panel);
  QtManager::DecreaseDialogCount();
}

TEST_F(BuiltinResources, IconsFollowTheWidgetsTheme) {
  QtManager::IncreaseDialogCount();
  QtManager::SetupUIColorScheme(0.0);
  // Without a widget the pixmap follows the scheme set last, so the same id gives two different
  // pictures here.
  const QPixmap dark = SharedResources::GetBuiltinPixmap(16082, nullptr);
  QtManager::SetupUIColorScheme(1.0);
  const QPixmap light = SharedResources::GetBuiltinPixmap(16082, nullptr);
  ASSERT_FALSE(dark.isNull());
  ASSERT_FALSE(light.isNull());
  EXPECT_NE(dark.toImage(), light.toImage());
  EXPECT_TRUE(SharedResources::GetBuiltinIcon(99, nullptr).isNull());
  QtManager::DecreaseDialogCount();
}

}  // namespace
