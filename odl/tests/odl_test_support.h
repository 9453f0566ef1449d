// Shared helpers of the graphics-stream tests: a Controller whose messages are collected.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "odl/odl_baseclass.h"
#include "odl/odl_keys.h"
#include "vuro/control_baseclass.h"

// Collects the messages the environment's Controller receives (they still count per level).
class MessageLog {
 public:
  explicit MessageLog(ODL_TEnvironment* env) : env_(env) { testing::internal::CaptureStdout(); }
  ~MessageLog() { testing::internal::GetCapturedStdout(); }
  // Everything printed so far; the capture goes on.
  std::string Text() {
    text_ += testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return text_;
  }
  bool Has(const std::string& part) { return Text().find(part) != std::string::npos; }
  int32_t Count(int32_t level) {
    auto* control = static_cast<VURO_Object*>(env_->Get(ODL_ENTRY_CONTROLLER));
    return control ? VURO_CtlGetCount(control, level) : 0;
  }

 private:
  ODL_TEnvironment* env_;
  std::string text_;
};

inline void ExpectMatrix(const double* got, std::initializer_list<double> want, double tolerance = 0) {
  int i = 0;
  for (double w : want) {
    if (tolerance == 0)
      EXPECT_EQ(got[i], w) << "element " << i;
    else
      EXPECT_NEAR(got[i], w, tolerance) << "element " << i;
    ++i;
  }
}

// The trace with its halftone ids numbered in the order they first appear: a component starts
// its search for a free halftone record at a pseudo-random record, so two chains answer the
// same definitions with other ids.
inline std::string NumberHalftoneIds(const std::string& trace) {
  std::map<std::string, std::string> ids;
  auto number = [&](const std::string& id) {
    auto it = ids.find(id);
    if (it == ids.end()) it = ids.emplace(id, "H" + std::to_string(ids.size() + 1)).first;
    return it->second;
  };
  std::istringstream in(trace);
  std::string out, line;
  bool definition = false;
  while (std::getline(in, line)) {
    if (definition && line.rfind(" ! Returns: ", 0) == 0) {
      line = " ! Returns: " + number(line.substr(12));
    } else if (line.rfind("DefHalftone: ", 0) == 0) {
      const size_t blank = line.rfind(' ');
      line = line.substr(0, blank + 1) + number(line.substr(blank + 1));
    } else if (line.rfind("FlushHalftone: ", 0) == 0) {
      line = "FlushHalftone: " + number(line.substr(15));
    }
    definition = line.rfind("GblDefScreen:", 0) == 0 || line.rfind("GblDefSampledScreen:", 0) == 0 ||
                 line.rfind("GblDefThresholds:", 0) == 0;
    out += line + "\n";
  }
  return out;
}

// A number of a recorded operation line ("%g").
inline std::string OpNumber(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}
// A colour of a recorded operation line: "colorant:value" pairs, ended by colorant 0.
inline std::string OpColour(const int32_t* colorants, const double* values) {
  std::string s;
  for (int i = 0; colorants && colorants[i] != 0; ++i)
    s += (i ? " " : "") + std::to_string(colorants[i]) + ":" + OpNumber(values ? values[i] : 0);
  return s;
}

// A Controller that keeps the text, level and source line of every report. Hand it to an
// environment (as its "Controller") before the components join it; ReportedLineOf gives the
// line of the last report whose text starts with a prefix, or -1.
struct ReportedLine {
  std::string text;
  int32_t level, line;
};
inline std::vector<ReportedLine>& ReportedLines() {
  static std::vector<ReportedLine> reports;
  return reports;
}
inline int32_t RecordReportedLine(VURO_Object*, const char*, const char*, int32_t line, int32_t level, const char*,
                                  const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  ReportedLines().push_back({text, level, line});
  return 0;
}
inline VURO_Object* NewLineRecordingControl() {
  static VURO_Class* cls = [] {
    VURO_Class* c = VURO_NewClass(VURO_ControlClass(), sizeof(VURO_Control), kVURO_ControlSlots * sizeof(VURO_Op));
    if (c) VURO_SetSlot(c, kVURO_CtlvErrorHand, RecordReportedLine);
    return c;
  }();
  ReportedLines().clear();
  return cls ? VURO_New(cls) : nullptr;
}
inline int32_t ReportedLineOf(const std::string& prefix) {
  const auto& reports = ReportedLines();
  for (auto r = reports.rbegin(); r != reports.rend(); ++r)
    if (r->text.rfind(prefix, 0) == 0) return r->line;
  return -1;
}
