// The transformer of the shading and function visitor tests: RGB to four CMYK-like values,
// affine, so that interpolated colours convert exactly. In an unnamed namespace like the odl
// tests' other shared helpers.
#pragma once

#include "odl/zrm_functionvisitor.h"

namespace {

class TestTransformer : public ZRMTransformer {
 public:
  TestTransformer() : ZRMTransformer(3, 4) {}
  const double* GetInputRanges() const override { return in_; }
  const double* GetOutputRanges() const override { return out_; }
  void Transform(const double* i, double* o) const override {
    o[0] = 1 - i[0];
    o[1] = 1 - i[1];
    o[2] = 1 - i[2];
    o[3] = (i[0] + i[1] + i[2]) / 3;
  }

 private:
  double in_[6] = {0, 1, 0, 1, 0, 1};
  double out_[8] = {0, 1, 0, 1, 0, 1, 0, 1};
};

}  // namespace
