// "QD Ink Suite" as the exporter's tests publish it: one block for the process whose functions
// are those of the current test's stand-in, so that tests with different stand-ins of the ink
// manager do not depend on the order they run in one process.
#pragma once

#include "ZRInkSuite.h"
#include "zrw_suites.h"

class InkSuiteAnswers {
 public:
  // The stand-in's functions while this lives; the earlier ones again after.
  explicit InkSuiteAnswers(const ZR_InkSuite& answers) : before_(Block()) { Use(answers); }
  ~InkSuiteAnswers() { Block() = before_; }
  InkSuiteAnswers(const InkSuiteAnswers&) = delete;
  InkSuiteAnswers& operator=(const InkSuiteAnswers&) = delete;

  // The stand-in's functions from now on; false when the block could not be published.
  static bool Use(const ZR_InkSuite& answers) {
    Block() = answers;
    static bool published = false;
    if (!published && sSPSuitesSuite)
      published =
          sSPSuitesSuite->AddSuite(nullptr, nullptr, kQDInkSuite, kQDInkSuiteVersion, 1, &Block(), nullptr) == kNoErr;
    return published;
  }

 private:
  static ZR_InkSuite& Block() {
    static ZR_InkSuite block{};
    return block;
  }
  ZR_InkSuite before_;
};
