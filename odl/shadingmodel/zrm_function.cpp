/*
 * Evaluates the four kinds of PDF function: sampled (type 0), exponential (2), stitching (3) and
 * PostScript calculator (4). The base class keeps the dimensions, the domain and the optional
 * range, and lends its subclasses Clip, Interpolate and ClipToRange. Sampled, exponential and
 * stitching functions clip their inputs to the domain, compute, then clip to the range; a
 * stitching function passes its input on to just one sub-function. The calculator instead runs
 * tokens prepared in its constructor. Constructors reject bad arguments with std::logic_error,
 * because the evaluators index their arrays without further checks.
 */
#include "odl/zrm_function.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "zrm_pscalc.h"

// The tolerance is absolute, not relative: 0 and 5e-11 are equal, 0 and 2e-10 are not. NaN equals
// nothing, itself included.
bool ZRMDoubleEqual(double a, double b) { return std::fabs(a - b) < 1e-10; }

// A count of 0 or less compares nothing and gives true, so the IsEqual methods match the lengths
// first.
bool ZRMDoubleArraysEqual(const double* a, const double* b, int count) {
  for (int i = 0; i < count; ++i)
    if (!ZRMDoubleEqual(a[i], b[i])) return false;
  return true;
}

bool ZRMIntArraysEqual(const int* a, const int* b, int count) {
  for (int i = 0; i < count; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

bool ZRMByteArraysEqual(const uint8_t* a, const uint8_t* b, int count) {
  // A negative count would turn into a huge size_t, so it is handled before memcmp and counts as
  // equal.
  return count <= 0 || std::memcmp(a, b, static_cast<size_t>(count)) == 0;
}

std::string ZRMIntToString(int value) { return std::to_string(value); }

namespace {

// Accepts lo == hi, so a domain or range may have zero width; Interpolate has a guard for that
// case.
bool PairsReversed(const std::vector<double>& values) {
  for (size_t i = 0; i + 1 < values.size(); i += 2)
    if (values[i] > values[i + 1]) return true;
  return false;
}

// An absent range is an empty vector: two functions without a range match, and one without never
// matches one with.
bool RangesEqual(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.empty() != b.empty()) return false;
  return a.size() == b.size() && ZRMDoubleArraysEqual(a.data(), b.data(), static_cast<int>(a.size()));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ZRMFunction

ZRMFunction::ZRMFunction(int type, int inputs, int outputs, const double* domain)
    : type_(type), m_(inputs), n_(outputs) {
  // Only a calculator (type 4) may take 0 inputs. The counts are checked before domain_ is filled,
  // because that copy reads 2 * inputs values.
  if (inputs < (type == 4 ? 0 : 1) || inputs > kMaxDimension || outputs < 1 || outputs > kMaxDimension)
    throw std::logic_error("ZRMFunction::ZRMFunction(): the numbers of inputs and outputs must be 1 to 32.");
  if (!domain) throw std::logic_error("ZRMFunction::ZRMFunction(): domain must not be NULL.");
  domain_.assign(domain, domain + 2 * inputs);
  if (PairsReversed(domain_)) throw std::logic_error("ZRMFunction::ZRMFunction(): domain values reversed.");
}

ZRMFunction::ZRMFunction(const ZRMFunction& other) = default;
ZRMFunction::~ZRMFunction() = default;

int ZRMFunction::GetFunctionType() const { return type_; }
int ZRMFunction::GetInputDimension() const { return m_; }
int ZRMFunction::GetOutputDimension() const { return n_; }
// A bad index ends in std::out_of_range, negative ones included: the cast turns -2 into a huge
// position that at() refuses.
double ZRMFunction::GetDomainLo(int i) const { return domain_.at(static_cast<size_t>(2 * i)); }
double ZRMFunction::GetDomainHi(int i) const { return domain_.at(static_cast<size_t>(2 * i + 1)); }
const double* ZRMFunction::GetDomain() const { return domain_.data(); }
const double* ZRMFunction::GetRange() const { return range_.empty() ? nullptr : range_.data(); }
bool ZRMFunction::HasRange() const { return !range_.empty(); }

double ZRMFunction::GetRangeLo(int i) const {
  if (range_.empty()) throw std::logic_error("ZRMFunction::GetRangeLo(): Range not defined.");
  return range_.at(static_cast<size_t>(2 * i));
}

double ZRMFunction::GetRangeHi(int i) const {
  if (range_.empty()) throw std::logic_error("ZRMFunction::GetRangeHi(): Range not defined.");
  return range_.at(static_cast<size_t>(2 * i + 1));
}

// Types 0 and 4 must keep a range, so null is refused for them. For the other types null removes
// the range, and ClipToRange then leaves results as they are. The array passed in needs 2 * n_
// values.
void ZRMFunction::SetRange(const double* values) {
  if (!values) {
    if (type_ == 0 || type_ == 4)
      throw std::logic_error(
          "ZRMFunction::SetRange(): range must not be NULL for sampled functions and PostScript "
          "calculator functions.");
    range_.clear();
    return;
  }
  range_.assign(values, values + 2 * n_);
  if (PairsReversed(range_)) throw std::logic_error("ZRMFunction::SetRange(): range values reversed.");
}

void ZRMFunction::SetDomain(const double* values) {
  if (!values) throw std::logic_error("ZRMFunction::SetDomain(): domain must not be NULL");
  domain_.assign(values, values + 2 * m_);
  if (PairsReversed(domain_)) throw std::logic_error("ZRMFunction::SetDomain(): domain values reversed.");
}

// The type and both dimensions come first: they fix the array lengths used after them, and the
// matching type is what lets each subclass cast other to its own class.
bool ZRMFunction::IsEqual(const ZRMFunction& other) const {
  return type_ == other.type_ && m_ == other.m_ && n_ == other.n_ &&
         ZRMDoubleArraysEqual(domain_.data(), other.domain_.data(), 2 * m_) && RangesEqual(range_, other.range_);
}

// NaN becomes lo, so the result lies in [lo, hi] whenever lo <= hi. The sampled function relies on
// this before it turns a position into a grid index.
double ZRMFunction::Clip(double x, double lo, double hi) const {
  if (!(x >= lo)) return lo;  // below lo, or NaN
  if (x > hi) return hi;
  return x;
}

// Maps [xmin, xmax] linearly onto ymin to ymax, which may run downwards, and does not clip. For
// example, x = 3 in [2, 6] mapped to 1 and 0 gives 1 + 1 * -1 / 4 = 0.75.
double ZRMFunction::Interpolate(double x, double xmin, double xmax, double ymin, double ymax) const {
  // An interval of no width gives ymin instead of a division by zero.
  if (std::fabs(xmax - xmin) < 1e-10) return ymin;
  return ymin + (x - xmin) * (ymax - ymin) / (xmax - xmin);
}

void ZRMFunction::ClipToRange(double* values) const {
  if (range_.empty()) return;
  for (int j = 0; j < n_; ++j)
    values[j] = Clip(values[j], range_[static_cast<size_t>(2 * j)], range_[static_cast<size_t>(2 * j + 1)]);
}

// ---------------------------------------------------------------------------------------------
// ZRMSampledFunction

ZRMSampledFunction::ZRMSampledFunction(int inputs, int outputs, const int* size, int bitsPerSample,
                                       const double* domain, const double* range,
                                       std::unique_ptr<ZRMStringDataSource> data)
    : ZRMFunction(0, inputs, outputs, domain), bitsPerSample_(bitsPerSample) {
  if (!data) throw std::logic_error("ZRMSampledFunction::ZRMSampledFunction(): dataSource is NULL.");
  if (!range) throw std::logic_error("ZRMSampledFunction::ZRMSampledFunction(): range is NULL.");
  SetRange(range);
  // Has to come before the sample count below, which divides by bitsPerSample.
  switch (bitsPerSample) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 12:
    case 16:
    case 24:
    case 32:
      break;
    default:
      throw std::logic_error(
          "ZRMSampledFunction::ZRMSampledFunction(): number of bits per sample must be 1, 2, 4, 8, "
          "12, 16, 24 or 32.");
  }
  if (!size) throw std::logic_error("ZRMSampledFunction::ZRMSampledFunction(): size is NULL.");
  // Evaluation keeps positions in fixed arrays of kMaxInputs entries and reads 2^inputs corners,
  // so a larger count must not get past this point.
  if (inputs > kMaxInputs)
    throw std::logic_error("ZRMSampledFunction::ZRMSampledFunction(): number of inputs must not exceed 16.");
  // Every grid point read by an evaluation must exist: sizes of at least 1 and enough samples.
  uint64_t samples = static_cast<uint64_t>(outputs);
  // The capacity in whole samples; leftover bits do not count. For example, 100 bits at 8 bits per
  // sample hold 12.
  const uint64_t limit = data->GetBitLength() / static_cast<uint64_t>(bitsPerSample);
  for (int i = 0; i < inputs; ++i) {
    if (size[i] < 1)
      throw std::logic_error("ZRMSampledFunction::ZRMSampledFunction(): size values must be at least 1.");
    // Comparing by division keeps the product from overflowing. With a limit of 100, 4 outputs and
    // sizes 10 and 5: 4 passes against 11 and becomes 40, then 40 exceeds 100 / 5 + 1 = 21, so
    // samples becomes 101 and the check after the loop rejects it.
    if (samples > limit / static_cast<uint64_t>(size[i]) + 1)
      samples = limit + 1;  // saturate
    else
      samples *= static_cast<uint64_t>(size[i]);
  }
  if (samples > limit)
    throw std::logic_error(
        "ZRMSampledFunction::ZRMSampledFunction(): data source holds fewer samples than size "
        "and outputs require.");
  size_.assign(size, size + inputs);
  // Used while no encode array is set: the domain then spans the whole grid, so a size of 256
  // gives the pair 0, 255.
  defaultEncode_.resize(static_cast<size_t>(2 * inputs));
  for (int i = 0; i < inputs; ++i) {
    defaultEncode_[static_cast<size_t>(2 * i)] = 0;
    defaultEncode_[static_cast<size_t>(2 * i + 1)] = size[i] - 1;
  }
  // Must precede the move, which leaves data null.
  data->SetBitsPerItem(static_cast<uint32_t>(bitsPerSample));
  samples_ = std::move(data);
}

// The copy owns a data source object of its own, since samples_ is the sole owner of the one it
// points to.
ZRMSampledFunction::ZRMSampledFunction(const ZRMSampledFunction& other)
    : ZRMFunction(other),
      size_(other.size_),
      bitsPerSample_(other.bitsPerSample_),
      order_(other.order_),
      samples_(std::make_unique<ZRMStringDataSource>(*other.samples_)),
      encode_(other.encode_),
      decode_(other.decode_),
      defaultEncode_(other.defaultEncode_) {}

ZRMSampledFunction::~ZRMSampledFunction() = default;

// The caller owns the new object; the stitching and calculator copy constructors put such clones
// straight into smart pointers.
ZRMFunction* ZRMSampledFunction::Clone() const { return new ZRMSampledFunction(*this); }
void ZRMSampledFunction::Accept(ZRMFunctionVisitor& visitor) { visitor.Visit(*this); }

const int* ZRMSampledFunction::GetSize() const { return size_.data(); }
int ZRMSampledFunction::GetSize(int i) const { return size_.at(static_cast<size_t>(i)); }
int ZRMSampledFunction::GetBitsPerSample() const { return bitsPerSample_; }
int ZRMSampledFunction::GetOrder() const { return order_; }
const double* ZRMSampledFunction::GetEncode() const { return encode_.empty() ? defaultEncode_.data() : encode_.data(); }
// Without a decode array the raw samples are spread over the range itself, so the range doubles as
// the default decode.
const double* ZRMSampledFunction::GetDecode() const {
  if (!decode_.empty()) return decode_.data();
  if (range_.empty())
    throw std::logic_error(
        "ZRMSampledFunction::GetDecode(): a valid decode array or range is required for sampled "
        "functions");
  return range_.data();
}
ZRMStringDataSource* ZRMSampledFunction::GetDataSource() const { return samples_.get(); }

void ZRMSampledFunction::SetOrder(int order) {
  if (order != 1 && order != 3)
    throw std::logic_error("ZRMSampledFunction::SetOrder(): invalid order of interpolation.");
  order_ = order;
}

// Null goes back to the default encode that the constructor built; SetDecode likewise goes back to
// the range.
void ZRMSampledFunction::SetEncode(const double* values) {
  if (!values)
    encode_.clear();
  else
    encode_.assign(values, values + 2 * m_);
}

void ZRMSampledFunction::SetDecode(const double* values) {
  if (!values)
    decode_.clear();
  else
    decode_.assign(values, values + 2 * n_);
}

// The base comparison proves that both objects have the same class and dimensions, on which the
// cast and the lengths below depend. The encode and decode arrays in effect are compared, so an
// explicit array equal to the default matches a function that has none.
bool ZRMSampledFunction::IsEqual(const ZRMFunction& other) const {
  if (!ZRMFunction::IsEqual(other)) return false;
  const auto& o = static_cast<const ZRMSampledFunction&>(other);
  if (order_ != o.order_ || bitsPerSample_ != o.bitsPerSample_) return false;
  if (!samples_->IsEqual(*o.samples_)) return false;
  if (!ZRMIntArraysEqual(size_.data(), o.size_.data(), m_)) return false;
  if (!ZRMDoubleArraysEqual(GetEncode(), o.GetEncode(), 2 * m_)) return false;
  return ZRMDoubleArraysEqual(GetDecode(), o.GetDecode(), 2 * n_);
}

// Each input is mapped to a grid position, the samples around it are blended, and the raw result
// is decoded. With domain [0 1], size 256 and the default encode, 0.5 gives position 127.5,
// halfway between samples 127 and 128.
void ZRMSampledFunction::Evaluate(const double* inputs, double* outputs) const {
  // The highest raw value, 255 for 8 bits, which decodes to the second value of the decode pair.
  const double largest = bitsPerSample_ == 32 ? 4294967295.0 : static_cast<double>((uint64_t{1} << bitsPerSample_) - 1);
  const double* encode = GetEncode();
  double e[kMaxInputs];
  for (int i = 0; i < m_; ++i) {
    const double lo = domain_[static_cast<size_t>(2 * i)];
    const double hi = domain_[static_cast<size_t>(2 * i + 1)];
    const double x = Clip(inputs[i], lo, hi);
    const double ei = Interpolate(x, lo, hi, encode[2 * i], encode[2 * i + 1]);
    // An encode array may point outside the grid. Clipping to 0 .. size - 1 keeps the corners read
    // next on existing samples.
    e[i] = Clip(ei, 0, size_[static_cast<size_t>(i)] - 1);
  }
  InterpolateSamples(e, outputs);
  const double* decode = GetDecode();
  for (int j = 0; j < n_; ++j) {
    const double y = Interpolate(outputs[j], 0, largest, decode[2 * j], decode[2 * j + 1]);
    outputs[j] = Clip(y, range_[static_cast<size_t>(2 * j)], range_[static_cast<size_t>(2 * j + 1)]);
  }
}

// Collects the 2^m_ grid points around the position. Bit j of the corner number c picks the upper
// (1) or lower (0) neighbour in input j: for the position (1.25, 3), corner 0 is (1, 3) and corner
// 1 is (2, 3).
void ZRMSampledFunction::InterpolateSamples(const double* point, double* outputs) const {
  const size_t corners = size_t{1} << m_;
  std::vector<double> table(corners * static_cast<size_t>(n_));
  int grid[kMaxInputs];
  for (size_t c = 0; c < corners; ++c) {
    // On a whole position ceil and trunc agree, so the last grid point has no neighbour beyond the
    // grid.
    for (int j = 0; j < m_; ++j) grid[j] = static_cast<int>((c >> j) & 1u ? std::ceil(point[j]) : std::trunc(point[j]));
    GetSample(grid, &table[c * static_cast<size_t>(n_)]);
  }
  InterpolateCorners(point, table.data(), m_);
  for (int j = 0; j < n_; ++j) outputs[j] = table[static_cast<size_t>(j)];
}

// Folds the table in place, from the last input to the first. Rows r and r + h differ only in
// input d - 1, so each pass halves the rows in use, and row 0 holds the result at the end.
void ZRMSampledFunction::InterpolateCorners(const double* point, double* corners, int dimension) const {
  for (int d = dimension; d > 0; --d) {
    const double v = point[d - 1];
    const double t = v - std::trunc(v);
    const size_t h = size_t{1} << (d - 1);
    for (size_t r = 0; r < h; ++r)
      for (int j = 0; j < n_; ++j) {
        double& low = corners[r * static_cast<size_t>(n_) + static_cast<size_t>(j)];
        const double high = corners[(r + h) * static_cast<size_t>(n_) + static_cast<size_t>(j)];
        // With low 100, high 200 and t = 0.25 the row becomes 125.
        low += (high - low) * t;
      }
  }
}

// The first input varies fastest, and the outputs of one point are adjacent. With sizes {4, 3} and
// grid (2, 1), point is 2 + 1 * 4 = 6; with 3 outputs the items read are 18 to 20.
void ZRMSampledFunction::GetSample(const int* grid, double* outputs) const {
  uint64_t point = 0;
  uint64_t stride = 1;
  for (int i = 0; i < m_; ++i) {
    point += static_cast<uint64_t>(grid[i]) * stride;
    stride *= static_cast<uint64_t>(size_[static_cast<size_t>(i)]);
  }
  // Set again for each point, since GetDataSource hands out this same object and its item width
  // may have been changed there.
  samples_->SetBitsPerItem(static_cast<uint32_t>(bitsPerSample_));
  for (int k = 0; k < n_; ++k)
    outputs[k] = samples_->GetItem(point * static_cast<uint64_t>(n_) + static_cast<uint64_t>(k));
}

// ---------------------------------------------------------------------------------------------
// ZRMExponentialFunction

ZRMExponentialFunction::ZRMExponentialFunction(double exponent, int outputs, const double* domain, const double* c0,
                                               const double* c1)
    : ZRMFunction(2, 1, outputs, domain), exponent_(exponent) {
  if (!c0 || !c1)
    throw std::logic_error("ZRMExponentialFunction::ZRMExponentialFunction(): C0 and C1 must not be NULL.");
  c0_.assign(c0, c0 + outputs);
  c1_.assign(c1, c1 + outputs);
}

ZRMExponentialFunction::ZRMExponentialFunction(const ZRMExponentialFunction& other) = default;
ZRMExponentialFunction::~ZRMExponentialFunction() = default;

ZRMFunction* ZRMExponentialFunction::Clone() const { return new ZRMExponentialFunction(*this); }
void ZRMExponentialFunction::Accept(ZRMFunctionVisitor& visitor) { visitor.Visit(*this); }

double ZRMExponentialFunction::GetN() const { return exponent_; }
const double* ZRMExponentialFunction::GetC0() const { return c0_.data(); }
double ZRMExponentialFunction::GetC0(int i) const { return c0_.at(static_cast<size_t>(i)); }
const double* ZRMExponentialFunction::GetC1() const { return c1_.data(); }
double ZRMExponentialFunction::GetC1(int i) const { return c1_.at(static_cast<size_t>(i)); }
// Null is ignored and keeps the present values, unlike SetEncode, where null clears. SetC1 does
// the same.
void ZRMExponentialFunction::SetC0(const double* values) {
  if (values) c0_.assign(values, values + n_);
}
void ZRMExponentialFunction::SetC1(const double* values) {
  if (values) c1_.assign(values, values + n_);
}

bool ZRMExponentialFunction::IsEqual(const ZRMFunction& other) const {
  if (!ZRMFunction::IsEqual(other)) return false;
  const auto& o = static_cast<const ZRMExponentialFunction&>(other);
  return ZRMDoubleEqual(exponent_, o.exponent_) && ZRMDoubleArraysEqual(c0_.data(), o.c0_.data(), n_) &&
         ZRMDoubleArraysEqual(c1_.data(), o.c1_.data(), n_);
}

// Computes C0 + x^N * (C1 - C0), with one power shared by the outputs. For N = 2, x = 0.5, C0 =
// 0.2 and C1 = 1 this is 0.2 + 0.25 * 0.8 = 0.4.
void ZRMExponentialFunction::Evaluate(const double* inputs, double* outputs) const {
  const double x = Clip(inputs[0], domain_[0], domain_[1]);
  double power = std::pow(x, exponent_);
  // A power of 0 makes each output its C0 value instead of spreading NaN.
  if (std::isnan(power)) power = 0;  // negative base with a fractional exponent
  for (int j = 0; j < n_; ++j) {
    const size_t s = static_cast<size_t>(j);
    outputs[j] = c0_[s] + power * (c1_[s] - c0_[s]);
  }
  ClipToRange(outputs);
}

// ---------------------------------------------------------------------------------------------
// ZRMStitchingFunction

namespace {

// The checks that come before the output count of the first sub-function can be read.
int StitchingOutputs(const std::vector<std::unique_ptr<ZRMFunction>>& functions, const double* encode) {
  // The upper limit keeps 2 * k_ within int when the constructor copies the encode array.
  if (functions.empty() || functions.size() > static_cast<size_t>(std::numeric_limits<int>::max() / 2))
    throw std::logic_error(
        "ZRMStitchingFunction::ZRMStitchingFunction: a stitching function must have at least 1 "
        "sub-function");
  if (!encode) throw std::logic_error("ZRMStitchingFunction::ZRMStitchingFunction: encode array must not be NULL");
  // Null entries are ruled out throughout before the output counts are read below.
  for (const auto& f : functions) {
    if (!f) throw std::logic_error("ZRMStitchingFunction::ZRMStitchingFunction: sub-function must not be NULL");
    if (f->GetInputDimension() != 1)
      throw std::logic_error(
          "ZRMStitchingFunction::ZRMStitchingFunction: input dimension of each sub-function must "
          "be 1");
  }
  const int n = functions[0]->GetOutputDimension();
  for (const auto& f : functions)
    if (f->GetOutputDimension() != n)
      throw std::logic_error(
          "ZRMStitchingFunction::ZRMStitchingFunction: all sub-functions must have the same "
          "output dimension");
  return n;
}

}  // namespace

// The base class arguments are evaluated first, so StitchingOutputs checks the sub-functions
// before any member is set. It only reads the vector, which is moved in the last step, after the
// remaining checks.
ZRMStitchingFunction::ZRMStitchingFunction(std::vector<std::unique_ptr<ZRMFunction>> functions, const double* domain,
                                           const double* bounds, const double* encode)
    : ZRMFunction(3, 1, StitchingOutputs(functions, encode), domain), k_(static_cast<int>(functions.size())) {
  const char* const boundsMessage =
      "ZRMStitchingFunction::ZRMStitchingFunction: Bounds elements must be in order of increasing "
      "value, and each value must be within the domain defined by Domain.";
  // A single sub-function has no bounds, so the pointer is not read and may be null, which is also
  // what GetBounds returns in that case.
  if (k_ == 1) {
    if (!(domain_[0] < domain_[1]))
      throw std::logic_error(
          "ZRMStitchingFunction::ZRMStitchingFunction: only one subfunction, so Domain0 must be "
          "strictly less than Domain1.");
  } else {
    if (!bounds) throw std::logic_error(boundsMessage);
    bounds_.assign(bounds, bounds + (k_ - 1));
    if (domain_[0] > bounds_[0] || bounds_.back() > domain_[1]) throw std::logic_error(boundsMessage);
    // Equal neighbours pass; the empty interval between them is one that Evaluate never selects.
    for (size_t i = 0; i + 1 < bounds_.size(); ++i)
      if (bounds_[i] > bounds_[i + 1]) throw std::logic_error(boundsMessage);
  }
  encode_.assign(encode, encode + 2 * k_);
  functions_ = std::move(functions);
}

ZRMStitchingFunction::ZRMStitchingFunction(const ZRMStitchingFunction& other)
    : ZRMFunction(other), bounds_(other.bounds_), encode_(other.encode_), k_(other.k_) {
  // With the room reserved, emplace_back does not allocate, so a fresh clone cannot be lost before
  // its unique_ptr holds it.
  functions_.reserve(other.functions_.size());
  for (const auto& f : other.functions_) functions_.emplace_back(f->Clone());
}

ZRMStitchingFunction::~ZRMStitchingFunction() = default;

ZRMFunction* ZRMStitchingFunction::Clone() const { return new ZRMStitchingFunction(*this); }
void ZRMStitchingFunction::Accept(ZRMFunctionVisitor& visitor) { visitor.Visit(*this); }

double ZRMStitchingFunction::GetBound(int i) const {
  if (k_ < 2 || i < 0 || i >= k_ - 1) throw std::logic_error("ZRMStitchingFunction::GetBound(): no such bound exists");
  return bounds_[static_cast<size_t>(i)];
}
const double* ZRMStitchingFunction::GetBounds() const { return bounds_.empty() ? nullptr : bounds_.data(); }
double ZRMStitchingFunction::GetEncode(int i) const { return encode_.at(static_cast<size_t>(i)); }
const double* ZRMStitchingFunction::GetEncode() const { return encode_.data(); }
int ZRMStitchingFunction::GetNumberOfFunctions() const { return k_; }
ZRMFunction* ZRMStitchingFunction::GetFunction(int i) const { return functions_.at(static_cast<size_t>(i)).get(); }
const std::vector<std::unique_ptr<ZRMFunction>>& ZRMStitchingFunction::GetFunctions() const { return functions_; }

// Each sub-function is compared through its own IsEqual, so nested functions are followed all the
// way down. The base comparison does not cover k_, which must match before the elements are
// indexed.
bool ZRMStitchingFunction::IsEqual(const ZRMFunction& other) const {
  if (!ZRMFunction::IsEqual(other)) return false;
  const auto& o = static_cast<const ZRMStitchingFunction&>(other);
  if (k_ != o.k_) return false;
  for (int i = 0; i < k_; ++i) {
    const auto s = static_cast<size_t>(i);
    if (!functions_[s]->IsEqual(*o.functions_[s])) return false;
  }
  if (!ZRMDoubleArraysEqual(encode_.data(), o.encode_.data(), 2 * k_)) return false;
  return k_ < 2 || ZRMDoubleArraysEqual(bounds_.data(), o.bounds_.data(), k_ - 1);
}

// With domain [0 1], one bound at 0.5 and encode {0 1 1 0}, the input 0.75 falls in the second
// interval and reaches its sub-function as 1 + 0.25 * -1 / 0.5 = 0.5.
void ZRMStitchingFunction::Evaluate(const double* inputs, double* outputs) const {
  const double x = Clip(inputs[0], domain_[0], domain_[1]);
  // Passes over the bounds at or below x, so a value equal to a bound belongs to the interval
  // above it.
  int i = 0;
  while (i < k_ - 1 && !(x < bounds_[static_cast<size_t>(i)])) ++i;
  // The outermost intervals end at the domain limits. If the last bound equals the upper limit and
  // x lies there, lo equals hi and Interpolate gives the first encode value of the pair.
  const double lo = i == 0 ? domain_[0] : bounds_[static_cast<size_t>(i - 1)];
  const double hi = i == k_ - 1 ? domain_[1] : bounds_[static_cast<size_t>(i)];
  const double xe =
      Interpolate(x, lo, hi, encode_[static_cast<size_t>(2 * i)], encode_[static_cast<size_t>(2 * i + 1)]);
  functions_[static_cast<size_t>(i)]->Evaluate(&xe, outputs);
  ClipToRange(outputs);
}

// Rescales the domain to [0 1] together with the bounds: domain [2 6] with a bound at 3 becomes [0
// 1] with a bound at 0.25. An input scaled the same way keeps its relative place in its interval.
void ZRMStitchingFunction::NormalizeDomain() {
  const double lo = domain_[0];
  const double hi = domain_[1];
  // A domain of no width cannot be scaled; the function and its sub-functions are left as they
  // are.
  if (hi - lo == 0) return;
  if (k_ > 1)
    for (double& b : bounds_) b = (b - lo) * (1 / (hi - lo));
  // A nested stitching function is normalised too; its encode pair here mapped into its old
  // domain and is mapped the same way into [0 1], so the function keeps its values (as a PDF
  // renderer evaluates it). Pairs of other sub-functions keep their values.
  for (size_t i = 0; i < functions_.size(); ++i) {
    if (functions_[i]->GetFunctionType() != 3) continue;
    auto& sub = static_cast<ZRMStitchingFunction&>(*functions_[i]);
    // Read before the recursive call, which overwrites the nested domain.
    const double slo = sub.domain_[0], shi = sub.domain_[1];
    sub.NormalizeDomain();
    if (shi - slo == 0) continue;
    // For a nested domain of [0 2], the encode pair 0, 1 becomes 0, 0.5.
    for (size_t j = 2 * i; j <= 2 * i + 1; ++j) encode_[j] = (encode_[j] - slo) * (1 / (shi - slo));
  }
  domain_[0] = 0;
  domain_[1] = 1;
}

// ---------------------------------------------------------------------------------------------
// ZRMPSCalcFunction

namespace {

// Passed on when there are no inputs: the base class refuses a null domain, yet copies 2 * 0
// values from it.
const double kNoDomain[2] = {0, 1};

}  // namespace

ZRMPSCalcFunction::ZRMPSCalcFunction(int inputs, int outputs, const double* domain, const double* range,
                                     std::string expression)
    : ZRMFunction(4, inputs, outputs, domain ? domain : (inputs == 0 ? kNoDomain : nullptr)),
      expression_(std::move(expression)) {
  std::string_view body;
  // Reads expression_, because the parameter has already been moved from.
  if (!ZRM_PSCalcExpressionBody(expression_, body))
    throw std::logic_error(
        "ZRMPSCalcFunction::ZRMPSCalcFunction: PS calculator function expression must start and end with a "
        "curly brace.");
  if (!range) throw std::logic_error("ZRMPSCalcFunction::ZRMPSCalcFunction(): range is NULL.");
  SetRange(range);
  // The text is cut into tokens once; every evaluation runs the same tokens.
  program_ = std::make_shared<const ZRM_PSCalcProgram>(body);
}

// Copies share the token program, which is const, while the components are cloned so that each
// function owns its pair. The count in spare_ belongs to an evaluation and is not carried over.
ZRMPSCalcFunction::ZRMPSCalcFunction(const ZRMPSCalcFunction& other)
    : ZRMFunction(other), expression_(other.expression_), program_(other.program_), takeFirst_(other.takeFirst_) {
  if (other.components_) {
    components_ = std::make_unique<ZRMPSCalcComponents>();
    if (other.components_->formula) components_->formula.reset(other.components_->formula->Clone());
    if (other.components_->profile) components_->profile.reset(other.components_->profile->Clone());
  }
}

ZRMPSCalcFunction::~ZRMPSCalcFunction() = default;

ZRMFunction* ZRMPSCalcFunction::Clone() const { return new ZRMPSCalcFunction(*this); }
void ZRMPSCalcFunction::Accept(ZRMFunctionVisitor& visitor) { visitor.Visit(*this); }
const std::string& ZRMPSCalcFunction::GetExpression() const { return expression_; }
ZRMPSCalcComponents* ZRMPSCalcFunction::GetComponents() const { return components_.get(); }
// Takes ownership and replaces the earlier pair; null removes it.
void ZRMPSCalcFunction::SetComponents(std::unique_ptr<ZRMPSCalcComponents> components) {
  components_ = std::move(components);
}

namespace {

bool MembersEqual(const std::unique_ptr<ZRMFunction>& a, const std::unique_ptr<ZRMFunction>& b) {
  if (!a || !b) return !a && !b;
  return a->IsEqual(*b);
}

}  // namespace

// The expression is compared as text, so a difference in white space alone makes two functions
// unequal. The components must be absent on both sides or match member by member.
bool ZRMPSCalcFunction::IsEqual(const ZRMFunction& other) const {
  if (!ZRMFunction::IsEqual(other)) return false;
  const auto& o = static_cast<const ZRMPSCalcFunction&>(other);
  if (expression_ != o.expression_) return false;
  if (!components_ || !o.components_) return !components_ && !o.components_;
  return MembersEqual(components_->formula, o.components_->formula) &&
         MembersEqual(components_->profile, o.components_->profile);
}

void ZRMPSCalcFunction::Evaluate(const double* inputs, double* outputs) const {
  // Reset first, so a run that throws does not leave the count of an earlier one behind.
  spare_ = 0;
  const int spare = ZRM_PSCalcEvaluate(*program_, inputs, m_, outputs, n_);
  // Spare results are an error unless takeFirst_ is set, in which case the outputs stand and the
  // count is kept in spare_. The outputs are zeroed before the throw, so a caller that catches it
  // finds defined values.
  if (spare > 0 && !takeFirst_) {
    for (int k = 0; k < n_; ++k) outputs[k] = 0;
    throw std::runtime_error("PostScript calculator function returned too many or too few values.\n");
  }
  spare_ = spare;
}
