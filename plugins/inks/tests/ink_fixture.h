// The host runtime in this process with the framework's suite manager entered and one open CMYK
// document, for the ink manager's own code (no module loaded).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ZRInkRecordList.h"
#include "qxhost/document.h"
#include "qxhost/host.h"
#include "qx_locale.h"
#include "zrw_ailanguage.h"
#include "zrw_aisuitemanager.h"

class InkDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    qxhost::Host& host = qxhost::Host::instance();
    host.configure(qxhost::HostSettings{});
    ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
    m.Reset();
    // A suite an earlier test's widgets asked for that no loaded plug-in publishes here (the
    // preferences plug-in's) would stop the acquisition at its entry: it is not asked for again.
    for (int i = 0; i < kZRW_SuiteTableSize; ++i)
      if (ZRW_AISuiteManager::EntryRequired(i) &&
          !host.findSuite(ZRW_AISuiteManager::EntryName(i), ZRW_AISuiteManager::EntryVersion(i)))
        m.Unrequire(ZRW_AISuiteManager::EntryName(i), ZRW_AISuiteManager::EntryVersion(i));
    m.SetBasicSuite(host.basicSuite());
    for (const char* name : {kAIDocumentSuite,    kAIArtSuite,
                             kAIDictionarySuite,  kAIEntrySuite,
                             kAIArraySuite,       kAIDictionaryIteratorSuite,
                             kAITagSuite,         kAILayerSuite,
                             kAICustomColorSuite, kAISwatchListSuite,
                             kAIPlacedSuite,      kAIRasterSuite,
                             kAIPathSuite,        kAIPathStyleSuite,
                             kAIArtStyleSuite,    kAIArtStyleParserSuite,
                             kAIGradientSuite,    kAIColorConversionSuite,
                             kAIColorSpaceSuite,  kAIUserSuite,
                             kAITextFrameSuite,   kAINotifierSuite,
                             kAIUndoSuite})
      m.Require(name);
    m.AcquireAll();
    doc = &host.newDocument(612, 792, kDocCMYKColor);
    host.openDocument(*doc);
    layer = &doc->addLayer("Layer 1");
    DocumentInkList().Clear();
  }
  void TearDown() override {
    DocumentInkList().Clear();
    qxhost::Host::instance().closeDocument(*doc);
    ZRW_AISuiteManager::Instance().ReleaseAll();
  }
  static AIArtHandle H(qxhost::Art* a) { return reinterpret_cast<AIArtHandle>(a); }
  static AIColor Cmyk(double c, double m, double y, double k) {
    AIColor col{};
    col.kind = kFourColor;
    col.c.f = {c, m, y, k};
    return col;
  }
  AIColor Spot(const char* name, double tint = 0, bool spot = true) {
    AICustomColor cc{};
    cc.kind = kCustomFourColor;
    cc.c.f = {0.1, 0.9, 0.2, 0.0};
    cc.flags = spot ? kCustomSpotColor : 0;
    qxhost::CustomColor& made = doc->addCustomColor(name, cc);
    AIColor col{};
    col.kind = kCustomColor;
    col.c.c.color = reinterpret_cast<AICustomColorHandle>(&made);
    col.c.c.tint = tint;
    return col;
  }
  qxhost::Art& Path(qxhost::Art* parent, const AIColor* fill, const AIColor* stroke) {
    qxhost::Art& a = doc->addRect(parent ? *parent : *layer->group, 0, 10, 10, 0);
    a.style.fillPaint = fill != nullptr;
    if (fill) a.style.fill.color = *fill;
    a.style.strokePaint = stroke != nullptr;
    if (stroke) a.style.stroke.color = *stroke;
    return a;
  }
  AIDictionaryRef NonRecorded() { return reinterpret_cast<AIDictionaryRef>(&doc->nonRecordedDictionary()); }
  qxhost::Document* doc = nullptr;
  qxhost::Layer* layer = nullptr;
};

// A string table of the plug-in's own for one test: the lines ("key" : "text") in the English
// table of a folder made for it, loaded as the domain "genAI"; the folder goes at the end.
class InkTranslations {
 public:
  explicit InkTranslations(const std::string& lines) {
    folder_ = std::string(QX_TEST_TMP_DIR) + "/ink_translations";
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ + "/english.lproj");
    std::ofstream(folder_ + "/english.lproj/genAI.asc") << lines;
    ZRW_SetLocale(folder_.c_str());
    ZRW_LoadStringDomain("genAI");
  }
  ~InkTranslations() {
    QX_LocaleTerminate();
    std::filesystem::remove_all(folder_);
  }
  InkTranslations(const InkTranslations&) = delete;
  InkTranslations& operator=(const InkTranslations&) = delete;

 private:
  std::string folder_;
};
