// Test helper: a contour engine that records every call as text, in its own coordinate kind.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "ADT/ContourEngine.h"

namespace adt_test {

// Engine is TDoubleContourEngine or TIntContourEngine, Coord its coordinate type; integer
// coordinates are printed exactly.
template <class Engine, class Coord>
class TBasicRecorder : public Engine {
 public:
  explicit TBasicRecorder(double scale = 1.0) : Engine(scale) {}
  using Engine::CurveTo;
  using Engine::LineTo;
  using Engine::MoveTo;
  using Engine::TangentTo;

  // The base class handles the start before it is recorded; the other overrides only record.
  void Start(bool open) override {
    Engine::Start(open);
    Add(open ? "S1" : "S0");
  }
  void EndOpen() override { Add("EO"); }
  void EndClose() override { Add("EC"); }
  // The mark after the number gives the direction: id 7 is "ID7^" forward and "ID7v" backward.
  void SegmentId(std::uint32_t id, bool fwd) override {
    Add("ID" + std::to_string(id) + (fwd ? "^" : "v"));
  }
  // The using declarations above keep the base's other overloads visible, which these overrides
  // would otherwise hide.
  void MoveTo(Coord x, Coord y) override { Add("M" + P(x, y)); }
  void LineTo(Coord x, Coord y) override { Add("L" + P(x, y)); }
  void TangentTo(Coord x, Coord y) override { Add("T" + P(x, y)); }
  void CurveTo(Coord x1, Coord y1, Coord x2, Coord y2, Coord x3, Coord y3) override {
    Add("C" + P(x1, y1) + P(x2, y2) + P(x3, y3));
  }

  std::string Text() const {
    std::string s;
    // The space goes only between events, so expected strings have none at either end.
    for (const auto& e : events) s += (s.empty() ? "" : " ") + e;
    return s;
  }
  // Drops the recorded events only; the base engine's state stays as it was.
  void Clear() { events.clear(); }

  std::vector<std::string> events;

 private:
  void Add(const std::string& s) { events.push_back(s); }
  // Doubles print with the stream's default six significant digits, so smaller differences don't
  // show in the text, and expected values must be formatted the same way.
  static std::string P(Coord x, Coord y) {
    std::ostringstream os;
    os << "(" << x << "," << y << ")";
    return os.str();
  }
};

using TRecorder = TBasicRecorder<ADT::TDoubleContourEngine, double>;
using TIntRecorder = TBasicRecorder<ADT::TIntContourEngine, std::int32_t>;

}  // namespace adt_test
