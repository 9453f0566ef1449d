// Scoped helpers over the host: the host's modal parent follows the widget layer's active modal
// window for the scope's life.
#include <gtest/gtest.h>

#include <vector>

#include "host_fixture.h"
#include "zrw_aihandlers.h"
#include "zrw_suites.h"

namespace {

std::vector<AIWindowRef> gParents;  // null stands for a restore

class ModalParent : public HostDocument {
 protected:
  void SetUp() override {
    HostDocument::SetUp();
    ZRW_AISuiteManager::Instance().Require(kAIModalParentSuite, -1);
    ASSERT_NE(sAIModalParentSuite, nullptr);
    // The block is the host's shared, writable one: the test listens on its two slots.
    block = const_cast<AIModalParentSuite*>(sAIModalParentSuite);
    kept = *block;
    block->SetModalParent = [](AIWindowRef w) -> AIErr {
      gParents.push_back(w);
      return kNoErr;
    };
    block->RestoreModalParent = []() -> AIErr {
      gParents.push_back(nullptr);
      return kNoErr;
    };
    gParents.clear();
  }
  void TearDown() override {
    *block = kept;
    ZRW_SetModalWindowFinder(nullptr);
    HostDocument::TearDown();
  }
  AIModalParentSuite* block = nullptr;
  AIModalParentSuite kept{};
};

AIWindowRef Window() { return reinterpret_cast<AIWindowRef>(0x1234); }
AIWindowRef NoWindow() { return nullptr; }

TEST_F(ModalParent, SetForTheScopeWhenAModalWindowExists) {
  EXPECT_EQ(ZRW_SetModalWindowFinder(&Window), nullptr);
  {
    ZRW_ModalParentScope scope;
    EXPECT_TRUE(scope.IsSet());
    ASSERT_EQ(gParents.size(), 1u);
    EXPECT_EQ(gParents[0], Window());
  }
  ASSERT_EQ(gParents.size(), 2u);
  EXPECT_EQ(gParents[1], nullptr);
}

TEST_F(ModalParent, NothingChangesWithoutAModalWindow) {
  for (ZRW_ModalWindowFinder finder : {static_cast<ZRW_ModalWindowFinder>(nullptr), &NoWindow}) {
    ZRW_SetModalWindowFinder(finder);
    {
      ZRW_ModalParentScope scope;
      EXPECT_FALSE(scope.IsSet());
    }
    EXPECT_TRUE(gParents.empty());
  }
}

class UIDRefs : public HostDocument {};

TEST_F(UIDRefs, ReferencesCompareByTheArtsIds) {
  qxhost::Art& first = doc->addRect(*doc->layers[0]->group, 0, 10, 10, 0);
  qxhost::Art& second = doc->addRect(*doc->layers[0]->group, 0, 10, 10, 0);
  ZRW_UIDRef a(Handle(&first)), again(Handle(&first)), b(Handle(&second));
  ASSERT_NE(a.Get(), nullptr);
  EXPECT_TRUE(a == again);
  EXPECT_FALSE(a == b);
  EXPECT_NE(a < b, b < a);
  EXPECT_FALSE(a < again);
  EXPECT_EQ(a.GetArt(), Handle(&first));
  EXPECT_FALSE(a.GetName().empty());
  EXPECT_EQ(a.GetName(), again.GetName());
  ZRW_UIDRef copy(a);
  ZRW_UIDRef assigned;
  assigned = b;
  const ZRW_UIDRef& alias = assigned;
  assigned = alias;  // assigning a reference to itself keeps it
  EXPECT_TRUE(copy == a);
  EXPECT_EQ(assigned.GetArt(), Handle(&second));
  ZRW_UIDRef none, none2;
  EXPECT_TRUE(none == none2);
  EXPECT_TRUE(none < a);
  EXPECT_EQ(none.GetArt(), nullptr);
  EXPECT_EQ(none.GetName(), "");
  ZRW_UIDRef bad(static_cast<AIArtHandle>(nullptr));
  EXPECT_EQ(bad.Get(), nullptr);
  EXPECT_NE(bad.GetError(), kNoErr);
}

}  // namespace

TEST_F(HostDocument, DrawerStateHighlightsForItsScopeAndPutsEverythingBack) {
  qxhost::Host& host = qxhost::Host::instance();
  AIAnnotatorDrawer* drawer = host.newAnnotatorDrawer();
  qxhost::Host::DrawerState* state = host.drawerState(drawer);
  ASSERT_NE(state, nullptr);
  state->colour = AIRGBColor{100, 200, 300};
  state->lineWidth = 0.5;
  state->opacity = 0.25;
  state->highlight = false;
  {
    ZRW_DrawerState keep(drawer);
    EXPECT_TRUE(state->highlight);
    // The annotator draws with its own settings meanwhile.
    AIRGBColor red{65535, 0, 0};
    sAIAnnotatorDrawerSuite->SetColor(drawer, &red);
    sAIAnnotatorDrawerSuite->SetLineWidth(drawer, 3);
    sAIAnnotatorDrawerSuite->SetOpacity(drawer, 1);
    EXPECT_EQ(state->colour.red, 65535);
  }
  EXPECT_FALSE(state->highlight);
  EXPECT_EQ(state->colour.red, 100);
  EXPECT_EQ(state->colour.green, 200);
  EXPECT_EQ(state->colour.blue, 300);
  EXPECT_EQ(state->lineWidth, 0.5);
  EXPECT_EQ(state->opacity, 0.25);
  // Without a drawer nothing happens; a pointer that is no drawer of the host's is ignored.
  { ZRW_DrawerState none(nullptr); }
  EXPECT_EQ(host.drawerState(reinterpret_cast<AIAnnotatorDrawer*>(state + 1)), nullptr);
}
