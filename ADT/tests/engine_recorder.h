// Test helper: a contour engine that records every call as text, in its own coordinate kind.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "ADT/ContourEngine.h"

namespace adt_test {

class TRecorder : public ADT::TDoubleContourEngine {
 public:
  explicit TRecorder(double scale = 1.0) : ADT::TDoubleContourEngine(scale) {}
  using ADT::TDoubleContourEngine::CurveTo;
  using ADT::TDoubleContourEngine::LineTo;
  using ADT::TDoubleContourEngine::MoveTo;
  using ADT::TDoubleContourEngine::TangentTo;

  void Start(bool open) override {
    TDoubleContourEngine::Start(open);
    Add(open ? "S1" : "S0");
  }
  void EndOpen() override { Add("EO"); }
  void EndClose() override { Add("EC"); }
  void SegmentId(std::uint32_t id, bool fwd) override {
    Add("ID" + std::to_string(id) + (fwd ? "^" : "v"));
  }
  void MoveTo(double x, double y) override { Add("M" + P(x, y)); }
  void LineTo(double x, double y) override { Add("L" + P(x, y)); }
  void TangentTo(double x, double y) override { Add("T" + P(x, y)); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    Add("C" + P(x1, y1) + P(x2, y2) + P(x3, y3));
  }

  std::string Text() const {
    std::string s;
    for (const auto& e : events) s += (s.empty() ? "" : " ") + e;
    return s;
  }
  void Clear() { events.clear(); }

  std::vector<std::string> events;

 private:
  void Add(const std::string& s) { events.push_back(s); }
  static std::string P(double x, double y) {
    std::ostringstream os;
    os << "(" << x << "," << y << ")";
    return os.str();
  }
};

}  // namespace adt_test
