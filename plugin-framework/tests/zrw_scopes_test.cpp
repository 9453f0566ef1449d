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

}  // namespace
