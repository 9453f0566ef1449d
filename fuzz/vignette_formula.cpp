// Calculator texts into the recogniser of the vignette formulas, and as the shape of a vignette
// segment (a composed calculator function with its parts) of an axial shading turned back into a
// vignette record. The recogniser answers one of the formula types or -1 and reads no byte
// beyond the text; a record, when one comes back, holds one segment with two colours.
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "fuzz_util.h"
#include "odl/zrm_vignette.h"

using qxfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  double fx = 0, fy = 0;
  const int32_t type = RecognizeVignetteFormula(text, fx, fy);
  Check(type == -1 || type == 3 || type == 4 || type == 5 || type == 515 || type == 516 || type == 517,
        "a formula type or -1");

  const double unit[] = {0, 1}, c0[] = {0.25}, c1[] = {1};
  std::unique_ptr<ZRMPSCalcFunction> shape;
  try {
    shape = std::make_unique<ZRMPSCalcFunction>(1, 1, unit, unit, text);
  } catch (const std::logic_error&) {
    return 0;  // no braces around it
  }
  auto outer = std::make_unique<ZRMPSCalcFunction>(1, 1, unit, unit, "{}");
  auto parts = std::make_unique<ZRMPSCalcComponents>();
  parts->formula = std::move(shape);
  parts->profile = std::make_unique<ZRMExponentialFunction>(1, 1, unit, c0, c1);
  outer->SetComponents(std::move(parts));
  ZRMFunction* functions[] = {outer.release()};
  const double coords[] = {0, 0, 10, 0};
  ZRMAxialShading axial(1, coords, functions, 1);
  axial.SetExtend(true, true);
  ZRMColorInfo colors;
  colors.SetColor(1, 3);
  const double identity[] = {1, 0, 0, 1, 0, 0};
  std::unique_ptr<ZRMGROVignetteParams> back = ZRMGROVignetteParamsFromShading(axial, colors, identity);
  if (back) {
    int32_t mode = 0, f = 0, g = 0;
    const void* profile = nullptr;
    back->GetProfile(mode, f, g, profile);
    Check(mode == ZRM_VIGPROFILE_SEGMENTS && f == 2 && g == 1 && profile, "one segment with two colours");
    const ZRMGROVignetteSegment& s = back->GetSegments()[0];
    Check(s.kind == ZRM_VIGSEG_BEZIER || s.kind == ZRM_VIGSEG_LOGARITHMIC, "a shape segment");
  }
  return 0;
}
