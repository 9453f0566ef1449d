// The functions of the shading model: the PDF functions of types 0 (sampled), 2 (exponential
// interpolation) and 3 (stitching) over a common base; the calculator function (type 4) derives
// from the same base. Each function owns its arrays, a sampled function its data source and a
// stitching function its sub-functions; Clone copies deeply. Misuse and bad parameters throw
// std::logic_error with a message that begins with the class and operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "odl/zrm_stringdatasource.h"

class ZRMSampledFunction;
class ZRM_PSCalcProgram;
class ZRMPSCalcFunction;
class ZRMStitchingFunction;
class ZRMExponentialFunction;

// Doubles of the shading model are equal when they differ by less than 1e-10.
bool ZRMDoubleEqual(double a, double b);
bool ZRMDoubleArraysEqual(const double* a, const double* b, int count);
bool ZRMIntArraysEqual(const int* a, const int* b, int count);
bool ZRMByteArraysEqual(const uint8_t* a, const uint8_t* b, int count);
std::string ZRMIntToString(int value);

// The visitor protocol of functions: one Visit per function type.
class ZRMFunctionVisitor {
 public:
  virtual ~ZRMFunctionVisitor() = default;
  virtual void Visit(ZRMSampledFunction& function) = 0;
  virtual void Visit(ZRMPSCalcFunction& function) = 0;
  virtual void Visit(ZRMStitchingFunction& function) = 0;
  virtual void Visit(ZRMExponentialFunction& function) = 0;
};

class ZRMFunction {
 public:
  // Bound on the number of inputs and outputs of any function.
  static constexpr int kMaxDimension = 32;

  virtual ~ZRMFunction();
  ZRMFunction& operator=(const ZRMFunction&) = delete;

  virtual ZRMFunction* Clone() const = 0;
  virtual int GetFunctionType() const;
  virtual int GetInputDimension() const;
  virtual int GetOutputDimension() const;
  virtual double GetDomainLo(int i) const;
  virtual double GetDomainHi(int i) const;
  virtual const double* GetDomain() const;
  virtual const double* GetRange() const;
  virtual double GetRangeLo(int i) const;
  virtual double GetRangeHi(int i) const;
  virtual bool HasRange() const;
  virtual void SetRange(const double* values);
  virtual void SetDomain(const double* values);
  virtual bool IsEqual(const ZRMFunction& other) const;
  virtual void Evaluate(const double* inputs, double* outputs) const = 0;
  virtual void Accept(ZRMFunctionVisitor& visitor) = 0;
  // lo below lo, hi above hi, else x; a NaN is taken as lo.
  virtual double Clip(double x, double lo, double hi) const;
  virtual double Interpolate(double x, double xmin, double xmax, double ymin, double ymax) const;
  virtual void ClipToRange(double* values) const;

 protected:
  ZRMFunction(int type, int inputs, int outputs, const double* domain);
  ZRMFunction(const ZRMFunction& other);

  int type_;
  int m_;
  int n_;
  std::vector<double> domain_;
  std::vector<double> range_;  // empty: no range
};

class ZRMSampledFunction : public ZRMFunction {
 public:
  // The corner table of one evaluation has 2^inputs rows: the number of inputs is bounded.
  static constexpr int kMaxInputs = 16;

  // size: inputs ints, each at least 1; data: at least size_0 * ... * outputs samples of
  // bitsPerSample bits, first input fastest.
  ZRMSampledFunction(int inputs, int outputs, const int* size, int bitsPerSample, const double* domain,
                     const double* range, std::unique_ptr<ZRMStringDataSource> data);
  ZRMSampledFunction(const ZRMSampledFunction& other);
  ~ZRMSampledFunction() override;

  ZRMFunction* Clone() const override;
  bool IsEqual(const ZRMFunction& other) const override;
  void Evaluate(const double* inputs, double* outputs) const override;
  void Accept(ZRMFunctionVisitor& visitor) override;

  virtual const int* GetSize() const;
  virtual int GetSize(int i) const;
  virtual int GetBitsPerSample() const;
  virtual int GetOrder() const;
  virtual const double* GetEncode() const;
  virtual const double* GetDecode() const;
  virtual ZRMStringDataSource* GetDataSource() const;
  virtual void SetOrder(int order);
  virtual void SetEncode(const double* values);
  virtual void SetDecode(const double* values);
  virtual void InterpolateSamples(const double* point, double* outputs) const;
  virtual void InterpolateCorners(const double* point, double* corners, int dimension) const;
  virtual void GetSample(const int* grid, double* outputs) const;

 private:
  std::vector<int> size_;
  int bitsPerSample_;
  int order_ = 1;
  std::unique_ptr<ZRMStringDataSource> samples_;
  std::vector<double> encode_;  // empty: none
  std::vector<double> decode_;  // empty: none
  std::vector<double> defaultEncode_;
};

class ZRMExponentialFunction : public ZRMFunction {
 public:
  ZRMExponentialFunction(double exponent, int outputs, const double* domain, const double* c0, const double* c1);
  ZRMExponentialFunction(const ZRMExponentialFunction& other);
  ~ZRMExponentialFunction() override;

  ZRMFunction* Clone() const override;
  bool IsEqual(const ZRMFunction& other) const override;
  // A power that is not a real number (negative base, fractional exponent) is taken as 0.
  void Evaluate(const double* inputs, double* outputs) const override;
  void Accept(ZRMFunctionVisitor& visitor) override;

  virtual double GetN() const;
  virtual const double* GetC0() const;
  virtual double GetC0(int i) const;
  virtual const double* GetC1() const;
  virtual double GetC1(int i) const;
  virtual void SetC0(const double* values);
  virtual void SetC1(const double* values);

 private:
  double exponent_;
  std::vector<double> c0_;
  std::vector<double> c1_;
};

class ZRMStitchingFunction : public ZRMFunction {
 public:
  // Takes the sub-functions over; k = functions.size(). bounds: k - 1 values (may be null for
  // k = 1); encode: 2k values.
  ZRMStitchingFunction(std::vector<std::unique_ptr<ZRMFunction>> functions, const double* domain, const double* bounds,
                       const double* encode);
  ZRMStitchingFunction(const ZRMStitchingFunction& other);
  ~ZRMStitchingFunction() override;

  ZRMFunction* Clone() const override;
  bool IsEqual(const ZRMFunction& other) const override;
  void Evaluate(const double* inputs, double* outputs) const override;
  void Accept(ZRMFunctionVisitor& visitor) override;

  virtual double GetBound(int i) const;
  virtual const double* GetBounds() const;
  virtual double GetEncode(int i) const;
  virtual const double* GetEncode() const;
  virtual int GetNumberOfFunctions() const;
  virtual ZRMFunction* GetFunction(int i) const;
  virtual const std::vector<std::unique_ptr<ZRMFunction>>& GetFunctions() const;

  // Maps the domain to [0 1]: the bounds follow, sub-functions of type 3 are normalised in turn.
  void NormalizeDomain();

 private:
  std::vector<double> bounds_;
  std::vector<double> encode_;
  std::vector<std::unique_ptr<ZRMFunction>> functions_;
  int k_;
};

// The parts a composed calculator function was made of: the formula function applied first and
// the profile function applied to its result. Owned by the calculator function that carries it.
struct ZRMPSCalcComponents {
  std::unique_ptr<ZRMFunction> formula;
  std::unique_ptr<ZRMFunction> profile;
};

// The PDF function of type 4: a program of the PostScript calculator language, held as text
// (braces included), cut into tokens once and run by the model's own evaluator. Inputs are not
// clipped to the domain nor outputs to the range (ClipToRange does that for callers who want it).
class ZRMPSCalcFunction : public ZRMFunction {
 public:
  // A calculator function may have no inputs (a program that only pushes constants).
  ZRMPSCalcFunction(int inputs, int outputs, const double* domain, const double* range, std::string expression);
  ZRMPSCalcFunction(const ZRMPSCalcFunction& other);
  ~ZRMPSCalcFunction() override;

  ZRMFunction* Clone() const override;
  bool IsEqual(const ZRMFunction& other) const override;
  // Throws std::runtime_error when the program fails or leaves other than n results (the
  // outputs are then all 0). A function that takes its first results (below) accepts more than
  // n results, gives the first n and tells in SpareValues how many were left over.
  void Evaluate(const double* inputs, double* outputs) const override;
  // The results the last evaluation left beyond the function's outputs (0 when none).
  int SpareValues() const { return spare_; }
  // Functions read from PDF files take the first n of more results, as PDF readers do; copies
  // and functions converted from this one keep the setting.
  void TakeFirstResults(bool on) { takeFirst_ = on; }
  bool TakesFirstResults() const { return takeFirst_; }
  void Accept(ZRMFunctionVisitor& visitor) override;

  virtual const std::string& GetExpression() const;
  virtual ZRMPSCalcComponents* GetComponents() const;
  // Deletes the held pair and takes the new one (none allowed).
  virtual void SetComponents(std::unique_ptr<ZRMPSCalcComponents> components);

 private:
  std::string expression_;
  std::shared_ptr<const ZRM_PSCalcProgram> program_;  // the expression's tokens, shared by copies
  std::unique_ptr<ZRMPSCalcComponents> components_;
  mutable int spare_ = 0;
  bool takeFirst_ = false;
};
