// The blend and foreign-art annotation modules over the exporter's notifier registry, in the
// art walk of the in-process host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aiodl/aiodl_annotations.h"
#include "aiodl_walk_support.h"

using walktest::WalkFixture;

namespace {

class Annotations : public WalkFixture {
 protected:
  void SetUp() override {
    WalkFixture::SetUp();
    registry = ODLPAI_NewNotifierRegistry(nullptr);
    ODLPAI_SetArtExporter(kPluginArt, PluginArt);
    ODLPAI_SetArtExporter(kForeignArt, PluginArt);
  }
  void TearDown() override {
    BlendStop();
    ForeignArtStop();
    ODLPAI_SetArtExporter(kPluginArt, nullptr);
    ODLPAI_SetArtExporter(kForeignArt, nullptr);
    ODLPAI_DeleteNotifierRegistry();
    WalkFixture::TearDown();
  }
  static int32_t PluginArt(ODLP_TAI*, AIArtHandle, VURO_Object* privateDictionary) {
    if (privateDictionary) VURO_Destruct(privateDictionary);
    return 0;
  }
  std::vector<std::string> Groups() const {
    std::vector<std::string> out;
    for (const std::string& l : log->lines)
      if (l.rfind("BEGINGROUP", 0) == 0) out.push_back(l);
    return out;
  }
  ODLPAI_NotifierRegistry* registry = nullptr;
};

const char* const kBlendGroup =
    "BEGINGROUP {VornPNQuor={class=cmba,param={atomic=1},annot={AIBlendObject={name=ai blend object}}}}";

}  // namespace

TEST_F(Annotations, BlendsAreMarkedAndTheJobToldOfThem) {
  ASSERT_NE(registry, nullptr);
  BlendStart(nullptr);
  qxhost::Layer& layer = doc->addLayer("L");
  doc->addPluginArt(*layer.group, "Adobe Path Blends");
  doc->addPluginArt(*layer.group, "adobe PATH blends");  // the group name's case does not count
  doc->addPluginArt(*layer.group, "Adobe Envelope");
  BlendExportStarted();
  EXPECT_EQ(Walk(), 0);
  // Each blend its own annotation; the other plug-in group none.
  EXPECT_EQ(Groups(), (std::vector<std::string>{kBlendGroup, kBlendGroup}));
  EXPECT_TRUE(BlendJobFlag());

  // The XMP phase of the job learns of the blend through the registry.
  ODLPAI_HandlerMessage message = ODLPAI_NewHandlerMessage();
  registry->CallXMPBlockHandlers(&message);
  EXPECT_EQ(message.jobFlags, 4);
  // A new export without blends: the flag stays clear although the last one had blends.
  BlendExportStarted();
  doc->deleteLayer(&layer);
  doc->addLayer("Plain");
  log->lines.clear();
  EXPECT_EQ(Walk(), 0);
  EXPECT_FALSE(BlendJobFlag());
  message = ODLPAI_NewHandlerMessage();
  registry->CallXMPBlockHandlers(&message);
  EXPECT_EQ(message.jobFlags, 0);

  // Stopped: nothing is marked any more.
  BlendStop();
  qxhost::Layer& again = doc->addLayer("Again");
  doc->addPluginArt(*again.group, "Adobe Path Blends");
  log->lines.clear();
  EXPECT_EQ(Walk(), 0);
  EXPECT_TRUE(Groups().empty());
}

TEST_F(Annotations, ForeignArtIsFlaggedInItsObjectAnnotation) {
  ForeignArtStart(nullptr);
  ODLPAI_DictHolder holder;
  ODLPAI_HandlerMessage message = ODLPAI_NewHandlerMessage();
  message.dictSuite = ODLPAI_GetDictSuite();
  message.objectDict = &holder;
  ForeignArtHandler(nullptr, &message);
  EXPECT_EQ(message.objectFlags, 8);
  VURO_Object* d = holder.TakeContainer();
  EXPECT_EQ(walktest::Dump(d), "{AnnotatedSet={aiodl={foreign art=1}}}");
  if (d) VURO_Destruct(d);
  // Already flagged, or without a holder or a dictionary interface: nothing.
  ODLPAI_HandlerMessage bare = ODLPAI_NewHandlerMessage();
  bare.dictSuite = ODLPAI_GetDictSuite();
  ForeignArtHandler(nullptr, &bare);
  EXPECT_EQ(bare.objectFlags, 0);

  // In the walk a foreign object has no object annotation holder: it is not flagged, and the
  // handler is reached through its art type only.
  qxhost::Layer& layer = doc->addLayer("L");
  doc->addForeign(*layer.group, {});
  EXPECT_EQ(Walk(), 0);
  EXPECT_TRUE(Groups().empty());
  EXPECT_EQ(registry->ArtTypeUnion() & (1u << kForeignArt), 1u << kForeignArt);
}
