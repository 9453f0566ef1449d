// The function visitors of the shading model: each builds a new function from a visited one, of
// the same type wherever the type allows: gray to CMYK (0, 0, 0, 1 - gray), composition with a
// colour transformer (analytic where possible, sampled otherwise) and slicing of outputs.
#pragma once

#include <memory>
#include <vector>

#include "odl/zrm_function.h"

// The colour converter of the transform visitors: input and output dimensions, their ranges
// (a low and a high bound per component) and the conversion itself.
class ZRMTransformer {
 public:
  ZRMTransformer(int inputs, int outputs) : inputDimension_(inputs), outputDimension_(outputs) {}
  virtual ~ZRMTransformer() = default;
  virtual const double* GetInputRanges() const = 0;
  virtual const double* GetOutputRanges() const = 0;
  virtual void Transform(const double* in, double* out) const = 0;
  int GetInputDimension() const { return inputDimension_; }
  int GetOutputDimension() const { return outputDimension_; }
  // The ranges under the names the PDF import's transfer code uses.
  const double* InputRanges() const { return GetInputRanges(); }
  const double* OutputRanges() const { return GetOutputRanges(); }

 protected:
  int inputDimension_;
  int outputDimension_;
};

// The base of the three visitors: the built function, held until taken.
class ZRMFunctionResultVisitor : public ZRMFunctionVisitor {
 public:
  // The built function (null when none); the caller owns it.
  ZRMFunction* TakeFunction() { return result_.release(); }

 protected:
  void Hold(ZRMFunction* f) { result_.reset(f); }
  std::unique_ptr<ZRMFunction> result_;
};

class ZRMFunctionGrayToCMYKVisitor : public ZRMFunctionResultVisitor {
 public:
  void Visit(ZRMSampledFunction& function) override;
  void Visit(ZRMPSCalcFunction& function) override;
  void Visit(ZRMStitchingFunction& function) override;
  void Visit(ZRMExponentialFunction& function) override;
};

class ZRMFunctionTransformVisitor : public ZRMFunctionResultVisitor {
 public:
  // The transformer must outlive the visitor; forceSampling samples every function.
  ZRMFunctionTransformVisitor(const ZRMTransformer& transformer, bool forceSampling)
      : transformer_(&transformer), force_(forceSampling) {}
  void Visit(ZRMSampledFunction& function) override;
  void Visit(ZRMPSCalcFunction& function) override;
  void Visit(ZRMStitchingFunction& function) override;
  void Visit(ZRMExponentialFunction& function) override;
  // The count functions (same inputs) evaluated on a grid over domain, their outputs
  // concatenated and transformed: one sampled function of 32-bit samples becomes the result.
  virtual void SampleFunctions(const ZRMFunction* const* functions, int count, const double* domain);

 private:
  const ZRMTransformer* transformer_;
  bool force_;
};

class ZRMFunctionSlicingVisitor : public ZRMFunctionResultVisitor {
 public:
  // One entry per output of the visited functions; taken over (the argument is left empty).
  explicit ZRMFunctionSlicingVisitor(std::vector<bool>& mask) : mask_(std::move(mask)) {}
  void Visit(ZRMSampledFunction& function) override;
  void Visit(ZRMPSCalcFunction& function) override;
  void Visit(ZRMStitchingFunction& function) override;
  void Visit(ZRMExponentialFunction& function) override;

 private:
  std::vector<bool> mask_;
};
