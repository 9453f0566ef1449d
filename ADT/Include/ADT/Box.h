// Axis-aligned boxes of the geometry library: xmin, xmax, ymin, ymax. The integer box belongs
// to the box tree and is defined there; the real box is the measure engines'.
#pragma once

#include "ADT/BoxTree.h"

namespace ADT {

struct TDoubleBox {
  double xmin = 0.0;
  double xmax = -1.0;
  double ymin = 0.0;
  double ymax = -1.0;
  friend bool operator==(const TDoubleBox&, const TDoubleBox&) = default;
};

}  // namespace ADT
