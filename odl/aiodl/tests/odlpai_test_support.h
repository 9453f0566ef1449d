// Shared helpers of the exporter's tests: the exporter's message interface as the host's
// message centre would see it.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "aiodl/aiodl_control.h"
#include "aiodl/bm_borders_margins.h"
#include "aiodl/odlp_aiclass.h"
#include "qxhost/host.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

// The host runtime of this process with settings, the framework's suite manager entered with
// the given suites, and a new open document of width by height points in CMYK.
inline qxhost::Document& StartHostDocument(const qxhost::HostSettings& settings,
                                           std::initializer_list<const char*> suites, AIReal width = 612,
                                           AIReal height = 792) {
  qxhost::Host& host = qxhost::Host::instance();
  host.configure(settings);
  ZRW_AISuiteManager& manager = ZRW_AISuiteManager::Instance();
  manager.Reset();
  manager.SetBasicSuite(host.basicSuite());
  for (const char* name : suites) manager.Require(name);
  manager.AcquireAll();
  qxhost::Document& doc = host.newDocument(width, height, kDocCMYKColor);
  host.openDocument(doc);
  return doc;
}

// The ink books' answer of the kernel plug-in, a stand-in: "Test Red 123" is in "QX Test Book".
inline ASInt32 OdlpaiTestFindBook(const char* colour, char* book, char* name) {
  if (std::strcmp(colour, "Test Red 123") != 0) return 1;
  std::strcpy(book, "QX Test Book");
  std::strcpy(name, "Test Red 123");
  return 0;
}

class RecordingMessages : public PDFExportMessagingInteface {
 public:
  void SetProgressLabel(const char* text) override { label = text; }
  void SetProgress(int32_t) override {}
  bool IsCancelled() override { return false; }
  void ReportInformation(AIArtHandle art, const char* title, const char* text) override {
    Note("info", art, title, text);
  }
  void ReportWarning(AIArtHandle art, const char* title, const char* text) override {
    Note("warning", art, title, text);
  }
  void ReportLevel7(AIArtHandle art, const char* title, const char* text) override { Note("error", art, title, text); }
  struct Entry {
    std::string kind;
    AIArtHandle art;
    std::string text;
    std::string title;  // the short text
  };
  std::vector<Entry> entries;
  std::string label;

 private:
  void Note(const char* kind, AIArtHandle art, const char* title, const char* text) {
    entries.push_back({kind, art, text ? text : "", title ? title : ""});
  }
};

// The exporter holds the outside suites that were published when it was made. A test that
// publishes one after its exporter was made keeps this while it needs the suite: a second
// exporter made now holds the process-wide slots.
class HeldOutsideSuites {
 public:
  HeldOutsideSuites() : holder_(new ODLP_TAI(nullptr)) { ODL_ObjectAddRef(holder_); }
  ~HeldOutsideSuites() { ODL_ObjectRelease(holder_); }
  HeldOutsideSuites(const HeldOutsideSuites&) = delete;
  HeldOutsideSuites& operator=(const HeldOutsideSuites&) = delete;

 private:
  ODLP_TAI* holder_;
};

// "BM Borders Margins Suite" as the tests publish it: one block for the process whose procedures
// give the answers of the current test's stand-in (failing without one), so that tests with
// different stand-ins do not depend on the order they run in one process.
class BordersAnswers {
 public:
  explicit BordersAnswers(const BMBordersMarginsSuite* answers) {
    Current() = answers;
    static BMBordersMarginsSuite forward{};
    static bool published = false;
    if (published) return;
    forward.GetBordersMargins = [](AIRealRect* box, AIRealRect* margins) -> AIErr {
      const BMBordersMarginsSuite* a = Current();
      return a && a->GetBordersMargins ? a->GetBordersMargins(box, margins) : kBadParameterErr;
    };
    forward.GetPageBox = [](ASInt32 kind, AIRealRect* box) -> AIErr {
      const BMBordersMarginsSuite* a = Current();
      return a && a->GetPageBox ? a->GetPageBox(kind, box) : kBadParameterErr;
    };
    forward.HasPageBox = [](ASInt32 kind, ASInt32 argument, ASUInt8* present) -> AIErr {
      const BMBordersMarginsSuite* a = Current();
      return a && a->HasPageBox ? a->HasPageBox(kind, argument, present) : kBadParameterErr;
    };
    published = sSPSuitesSuite->AddSuite(nullptr, nullptr, kBMBordersMarginsSuite, kBMBordersMarginsSuiteVersion, 1,
                                         &forward, nullptr) == kNoErr;
  }
  ~BordersAnswers() { Current() = nullptr; }
  BordersAnswers(const BordersAnswers&) = delete;
  BordersAnswers& operator=(const BordersAnswers&) = delete;

 private:
  static const BMBordersMarginsSuite*& Current() {
    static const BMBordersMarginsSuite* answers = nullptr;
    return answers;
  }
};
