// Contour input text to the exact planar map: the text is parsed with small limits, its paths
// become operands of one boolean graph per operation, and every region is written out. Input
// the parser refuses raises its own error; anything else is a fault.
#include <cstdint>
#include <string_view>

#include "build/Graph.h"
#include "input/ContourText.h"

namespace {

class TSink : public GeoMapper::TContourOutputInterface {
 public:
  void MoveTo(std::int32_t, std::int32_t) override {}
  void LineTo(std::int32_t, std::int32_t) override {}
  void MoveToPoint(const GeoMapper::TExactPoint&) override {}
  void LineToPoint(const GeoMapper::TExactPoint&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  GeoMapper::Input::TContourTextLimits limits;
  limits.maxBytes = 1u << 16;
  limits.maxPaths = 8;
  limits.maxPoints = 2000;
  GeoMapper::Input::TContourText text;
  try {
    text = GeoMapper::Input::ParseContourText(
        std::string_view(reinterpret_cast<const char*>(data), size), limits);
  } catch (const GeoMapper::Input::TContourTextError&) {
    return 0;
  }
  if (text.paths.empty()) return 0;
  for (std::int32_t op = GeoMapper::TExpression::kAnd; op <= GeoMapper::TExpression::kAndNot; ++op) {
    GeoMapper::TExpressionFactory f;
    const GeoMapper::TExpression* e = nullptr;
    for (const auto& p : text.paths) {
      GeoMapper::Input::TPath* path = f.NewPath();
      GeoMapper::Input::FeedPath(p, *path);
      e = e == nullptr ? f.Leaf(path) : f.Make(op, e, f.Leaf(path));
    }
    GeoMapper::TGraph g(e);
    TSink sink;
    g.Output(sink);
  }
  GeoMapper::Input::TStack stack;
  GeoMapper::TOpaqueElementAttribute opaque;
  for (const auto& p : text.paths) GeoMapper::Input::FeedPath(p, *stack.GetRoot()->NewPathElement(&opaque, true));
  GeoMapper::TGraph g(stack);
  TSink sink;
  g.Output(sink);
  return 0;
}
