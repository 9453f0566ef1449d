// The exporter's host suites: every one has an entry of the framework's table at the version
// the art-level export relies on, and registering marks them all required.
#include "aiodl/aiodl_suites.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "aiodl/odlp_aiclass.h"
#include "odlpai_test_support.h"

#include "zrw_aisuitemanager.h"

TEST(OdlpaiHostSuites, RegisteredAtTheirVersions) {
  ZRW_AISuiteManager& manager = ZRW_AISuiteManager::Instance();
  manager.Leave();
  EXPECT_EQ(ODLPAI_RegisterHostSuites(), 0);
  for (size_t i = 0; i < kODLPAI_HostSuiteCount; ++i) {
    const int entry = ZRW_AISuiteManager::FindEntry(kODLPAI_HostSuites[i], -1);
    ASSERT_GE(entry, 0) << kODLPAI_HostSuites[i];
    EXPECT_TRUE(ZRW_AISuiteManager::EntryRequired(entry)) << kODLPAI_HostSuites[i];
  }
  const std::map<std::string, int> versions = {{"AI Art Suite", 17},         {"AI Art Set Suite", 9},
                                               {"AI Art Style Suite", 7},    {"AI Art Style Parser Suite", 8},
                                               {"AI Blend Style Suite", 5},  {"AI Color Conversion Suite", 10},
                                               {"AI Custom Color Suite", 8}, {"AI Data Filter Suite", 8},
                                               {"AI Dictionary Suite", 8},   {"AI Document Suite", 16},
                                               {"AI Expand Suite", 4},       {"AI FO Conversion Suite", 3},
                                               {"AI Font Suite", 6},         {"AI Gradient Suite", 9},
                                               {"AI Hard Soft Suite", 5},    {"AI Layer Suite", 13},
                                               {"AI Mask Suite", 5},         {"AI Mask Flattener Suite", 5},
                                               {"AI Mesh Suite", 6},         {"AI Mesh Patch Suite", 3},
                                               {"AI Mesh Segment Suite", 3}, {"AI Mesh Vertex Suite", 4},
                                               {"AI Notifier Suite", 4},     {"AI Path Suite", 11},
                                               {"AI Path Style Suite", 13},  {"AI Pattern Suite", 10},
                                               {"AI Placed Suite", 8},       {"AI Plugin Group Suite", 6},
                                               {"AI Raster Suite", 10},      {"AI Rasterize Suite", 10},
                                               {"AI Real Bezier Suite", 4},  {"AI Real Math Suite", 3},
                                               {"AI Symbol Suite", 7},       {"AI Tag Suite", 4},
                                               {"AI Text Frame Suite", 4},   {"AI User Suite", 12},
                                               {"AIATE Paint Suite", 3}};
  for (const auto& [name, version] : versions) {
    const int entry = ZRW_AISuiteManager::FindEntry(name.c_str(), -1);
    ASSERT_GE(entry, 0) << name;
    EXPECT_EQ(ZRW_AISuiteManager::EntryVersion(entry), version) << name;
  }
  manager.Leave();
}

// The suites used only when the host offers them: none is required, an exporter holds those
// published while it lives and works without the others.
TEST(OdlpaiHostSuites, OptionalSuitesAreHeldWhenPresent) {
  ZRW_AISuiteManager& manager = ZRW_AISuiteManager::Instance();
  manager.Leave();
  EXPECT_EQ(ODLPAI_RegisterHostSuites(), 0);
  std::vector<std::string> names;
  for (size_t i = 0; i < kODLPAI_OptionalHostSuiteCount; ++i) {
    names.push_back(kODLPAI_OptionalHostSuites[i].name);
    EXPECT_GE(kODLPAI_OptionalHostSuites[i].version, 1);
    const int entry = ZRW_AISuiteManager::FindEntry(kODLPAI_OptionalHostSuites[i].name, -1);
    if (entry >= 0) {
      EXPECT_FALSE(ZRW_AISuiteManager::EntryRequired(entry)) << names.back();
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"AI PDF Filter Suite", "AI Dynamic Symbol Suite", "AI Mesh AGM Suite"}));
  // At the versions the foreign art, the symbols and the meshes acquire.
  std::vector<int32_t> versions;
  for (size_t i = 0; i < kODLPAI_OptionalHostSuiteCount; ++i) versions.push_back(kODLPAI_OptionalHostSuites[i].version);
  EXPECT_EQ(versions, (std::vector<int32_t>{2, 1, 2}));
  manager.Leave();

  StartHostDocument({}, {kSPBasicSuite, kSPSuitesSuite});
  // Those the host stand-in does not offer (it has the PDF filter) are not held.
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const int32_t version = kODLPAI_OptionalHostSuites[i].version;
    const void* block = nullptr;
    if (sSPBasicSuite->AcquireSuite(name.c_str(), version, &block) == kNoErr) {
      sSPBasicSuite->ReleaseSuite(name.c_str(), version);
      ODLP_TAI* holder = new ODLP_TAI(nullptr);
      ODL_ObjectAddRef(holder);
      EXPECT_EQ(ODLPAI_HeldOptionalHostSuite(name.c_str()), block) << name;
      ODL_ObjectRelease(holder);
      continue;  // published by the host or by another test of this process
    }
    ODLP_TAI* exporter = new ODLP_TAI(nullptr);
    ODL_ObjectAddRef(exporter);
    EXPECT_EQ(ODLPAI_HeldOptionalHostSuite(name.c_str()), nullptr) << name;
    ODL_ObjectRelease(exporter);
  }
  // The host stand-in publishes the mesh conversion at the version the mesh export acquires:
  // the exporter holds it while it lives.
  const void* meshBlock = nullptr;
  ASSERT_EQ(sSPBasicSuite->AcquireSuite("AI Mesh AGM Suite", 2, &meshBlock), kNoErr);
  sSPBasicSuite->ReleaseSuite("AI Mesh AGM Suite", 2);
  ASSERT_NE(meshBlock, nullptr);
  ODLP_TAI* exporter = new ODLP_TAI(nullptr);
  ODL_ObjectAddRef(exporter);
  EXPECT_EQ(ODLPAI_HeldOptionalHostSuite("AI Mesh AGM Suite"), meshBlock);
  EXPECT_EQ(ODLPAI_HeldOptionalHostSuite("AI Other Suite"), nullptr);
  EXPECT_EQ(ODLPAI_HeldOptionalHostSuite(nullptr), nullptr);
  ODL_ObjectRelease(exporter);
  EXPECT_EQ(ODLPAI_HeldOptionalHostSuite("AI Mesh AGM Suite"), nullptr);
  manager.ReleaseAll();
}
