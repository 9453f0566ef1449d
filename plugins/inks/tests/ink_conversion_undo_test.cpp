// Conversions through "QD Ink Suite" of the module started by the host, each one undo step: a
// spot to a process ink, a spot to CMYK (a shared gradient's stop), a base ink inside an ink
// mix to CMYK (new mix and base-ink colours and swatches), and the channel of an image mapped
// to another spot. Undo gives back the scene exactly, art, colours, swatches and the stored ink
// list included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ZRInkSuite.h"
#include "qxhost/document.h"
#include "qxhost/host.h"
#include "scene.h"
#if defined(QX_KERNEL_MODULE)
#include "kernel_plugin_test_folder.h"
#endif

namespace {

class ConversionUndo : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::string(QX_TEST_TMP_DIR) + "/ink_undo_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ + "/VelmoraLIVE/Brindle.plugin");
#if defined(QX_KERNEL_MODULE)
    // The kernel plug-in maps image channels; it starts over the colour data of this folder.
    kernelData_.Make("ink_undo_cms");
    std::filesystem::create_directories(folder_ + "/plug-ins");
#endif
    qxhost::HostSettings s;
    s.folders[kAIPreferencesFolderType] = folder_;
    s.folders[24] = folder_;
    s.folders[kAIPluginDataFolderType] = folder_ + "/plug-ins";
    s.folders[kAIPluginsFolderType] = folder_ + "/plug-ins";
    host().unloadPlugins();  // what an earlier test of this process left
    while (qxhost::Document* open = host().currentDocument()) host().closeDocument(*open);
    host().configure(s);
    std::string err;
    ASSERT_TRUE(host().loadPlugin(QX_SETWELL_MODULE, err)) << err;
#if defined(QX_KERNEL_MODULE)
    ASSERT_TRUE(host().loadPlugin(QX_KERNEL_MODULE, err)) << err;
#endif
    ASSERT_TRUE(host().loadPlugin(QX_TINTDESK_MODULE, err)) << err;
    ASSERT_TRUE(host().startApplication().empty());
    suite = static_cast<const ZR_InkSuite*>(host().findSuite(kQDInkSuite, kQDInkSuiteVersion));
    ASSERT_NE(suite, nullptr);
  }
  void TearDown() override { host().unloadPlugins(); }
  static qxhost::Host& host() { return qxhost::Host::instance(); }
  std::string Dump(const char* name) {
    std::string path = folder_ + "/" + name + ".json", err;
    EXPECT_TRUE(qxhost::scene::writeScene(*host().currentDocument(), path, err)) << err;
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> UsedInks() {
    std::vector<std::string> names;
    suite->ResetInkIterator(nullptr);
    ZR_InkRef ink = nullptr;
    while (suite->NextUsedInk(nullptr, &ink)) {
      char name[kZRInkNameBytes];
      suite->GetInkName(ink, name);
      names.emplace_back(name);
    }
    return names;
  }
  ZR_InkRef Ink(const char* name) {
    ZR_InkRef ref = nullptr;
    EXPECT_EQ(suite->FindInkByName(name, &ref), kNoErr) << name;
    return ref;
  }
  // Opens the scene, converts, checks the result and undoes the conversion.
  void ConvertAndUndo(const char* source, const std::function<void(ZR_InkRef)>& convert,
                      const std::function<void(const std::string&)>& check,
                      const char* scene = ::qx_test::Join(QX_INKS_TESTDATA, "/scene-inks.json")) {
    std::string err;
    qxhost::Document* d = qxhost::scene::loadScene(host(), scene, err);
    ASSERT_NE(d, nullptr) << err;
    host().openDocument(*d);
    ASSERT_EQ(suite->UpdateInkList(nullptr, false, false), kNoErr);
    const std::string before = Dump("before");
    ZR_InkRef ref = Ink(source);
    ASSERT_NE(ref, nullptr);
    convert(ref);
    host().documentChanged();  // the host ends the command's undo step
    const std::string after = Dump("after");
    EXPECT_TRUE(after != before) << source;
    check(after);
    ASSERT_TRUE(host().undo()) << source;
    EXPECT_TRUE(Dump("undone") == before) << source << ": the undone scene differs from the scene before";
    ASSERT_FALSE(suite->LoadInkList(nullptr, nullptr));
    std::vector<std::string> inks = UsedInks();
    EXPECT_NE(std::find(inks.begin(), inks.end(), source), inks.end()) << source;
  }
  std::string folder_;
#if defined(QX_KERNEL_MODULE)
  KernelPluginTestFolder kernelData_;  // the colour database the kernel starts over
#endif
  const ZR_InkSuite* suite = nullptr;
};

TEST_F(ConversionUndo, SpotToProcess) {
  ConvertAndUndo(
      "Gold 871", [&](ZR_InkRef gold) { suite->ConvertInks(&gold, 1, Ink("Process Cyan")); },
      [](const std::string& after) {
        EXPECT_EQ(after.find("\"spot\": \"Gold 871\""), std::string::npos);
        EXPECT_NE(after.find("\"cmyk\": [1, 0, 0, 0]"), std::string::npos);  // the stroke, at full strength
      });
}

TEST_F(ConversionUndo, SpotToCMYKInASharedGradient) {
  ConvertAndUndo(
      "Velmora 185 C", [&](ZR_InkRef ink) { suite->ConvertInksToCMYK(&ink, 1); },
      [](const std::string& after) { EXPECT_EQ(after.find("\"spot\": \"Velmora 185 C\""), std::string::npos); });
}

TEST_F(ConversionUndo, ABaseInkInAMixToCMYK) {
  ConvertAndUndo(
      "Mint", [&](ZR_InkRef ink) { suite->ConvertInksToCMYK(&ink, 1); },
      [](const std::string& after) {
        // 60 % of Mint (0.4/0/0.3/0) leaves the mix as 24 % cyan and 18 % yellow; Coral stays.
        EXPECT_NE(after.find("@QX:M:40b24c18d"), std::string::npos);
        EXPECT_NE(after.find("@QX:Bc:Process Cyan"), std::string::npos);
      });
}

#if defined(QX_KERNEL_MODULE)
// The kernel re-renders the image with the Varnish plane on Gold 871.
TEST_F(ConversionUndo, AnImageChannelMappedToAnotherSpot) {
  ConvertAndUndo(
      "Varnish", [&](ZR_InkRef ink) { suite->ConvertInks(&ink, 1, Ink("Gold 871")); },
      [](const std::string& after) {
        const size_t at = after.find("\"colorants\"");
        ASSERT_NE(at, std::string::npos);
        const std::string colorants = after.substr(at, after.find(']', at) - at);
        EXPECT_NE(colorants.find("\"Gold 871\""), std::string::npos);
        EXPECT_EQ(colorants.find("\"Varnish\""), std::string::npos);
      });
}
#endif

// Process to spot in text runs, a mesh, a path blend and a path whose colour is split: the
// scene written after the conversion holds the new appearances, and undo gives the scene back.
TEST_F(ConversionUndo, ProcessToSpotInTextAMeshAndABlend) {
  ConvertAndUndo(
      "Process Cyan", [&](ZR_InkRef cyan) { suite->ConvertInks(&cyan, 1, Ink("Gold 871")); },
      [&](const std::string& after) {
        std::string err;
        qxhost::Document* d = qxhost::scene::loadScene(host(), folder_ + "/after.json", err);
        ASSERT_NE(d, nullptr) << err;  // what was written reads back
        const qxhost::Art& group = *d->layers.front()->group;
        ASSERT_EQ(group.children.size(), 5u);
        const qxhost::Art& text = *group.children[0];
        for (const qxhost::TextRun& r : text.textRuns) EXPECT_FALSE(r.fillOn);
        ASSERT_EQ(text.paintFields.size(), 2u);  // the spot, then magenta
        EXPECT_NEAR(text.paintFields[0].fillStyle.color.c.c.tint, 0.6, 1e-6);
        EXPECT_EQ(text.paintFields[1].fillStyle.color.c.f.magenta, 0.3);
        const qxhost::Art& mesh = *group.children[1];
        ASSERT_EQ(mesh.meshColors[0].kind, kCustomColor);
        EXPECT_NEAR(mesh.meshColors[0].c.c.tint, 0.6, 1e-6);
        ASSERT_EQ(group.children[3]->paintFields.size(), 2u);
        host().closeDocument(*d);
        EXPECT_NE(after.find("Adobe Path Blends"), std::string::npos);
      },
      ::qx_test::Join(QX_INKS_TESTDATA, "/scene-conversion.json"));
}

}  // namespace
