// A host document for the wrapper tests: the host runtime in this process, the framework's
// suite manager entered with the host's basic suite, and one open CMYK document.
#pragma once

#include <gtest/gtest.h>

#include "qxhost/host.h"
#include "zrw_aisuitemanager.h"

class HostDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    qxhost::Host& host = qxhost::Host::instance();
    host.configure(qxhost::HostSettings{});
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    m.Reset();
    m.SetBasicSuite(host.basicSuite());
    for (const char* name :
         {kAIDocumentSuite, kAIArtSuite, kAIDictionarySuite, kAIEntrySuite, kAIArraySuite, kAIDictionaryIteratorSuite,
          kAITagSuite, kAILayerSuite, kAICustomColorSuite, kAISwatchListSuite, kAIPlacedSuite, kAIRasterSuite})
      m.Require(name);
    m.AcquireAll();
    doc = &host.newDocument(612, 792, kDocCMYKColor);
    host.openDocument(*doc);
  }
  void TearDown() override { ZRW_AISuiteManager::Instance().ReleaseAll(); }
  static AIArtHandle Handle(qxhost::Art* a) { return reinterpret_cast<AIArtHandle>(a); }
  qxhost::Document* doc = nullptr;
};
