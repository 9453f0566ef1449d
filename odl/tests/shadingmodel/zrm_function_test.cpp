/*
 * Checks exponential, stitching and sampled functions, first against values worked out by hand and
 * then against the levels Ghostscript renders for the same function written in PostScript. Small
 * builders make one-input functions over [0 1], and Eval runs them for a single output. A probe
 * class stands in for sub-functions where a test has to see which one was called and with what
 * input. The peer tests write a shading, run gs, read the pixel row back and compare it with Eval
 * at the pixel centres; they skip themselves when gs is not installed.
 */
#include "odl/zrm_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Catches logic_error and the standard types derived from it, such as invalid_argument and
// out_of_range. The empty string stands for success, which lets the case tables below mix accepted
// and refused arguments.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "";
}

const double kUnit[] = {0, 1};

// The source is made with 8 bits per item whatever the function's sample width is. Tests below
// pass such bytes to functions with 4, 12 and 32 bits per sample, so the function has to read them
// at its own width.
std::unique_ptr<ZRMStringDataSource> Bytes(const std::vector<uint8_t>& bytes) {
  return std::make_unique<ZRMStringDataSource>(bytes.data(), bytes.size(), 8);
}

// Spreads the samples evenly over [0 1], one byte each, and maps 0 to 255 onto 0 to 1. Three
// samples therefore sit at 0, 0.5 and 1.
std::unique_ptr<ZRMSampledFunction> Sampled1D(const std::vector<uint8_t>& samples) {
  const int size[] = {static_cast<int>(samples.size())};
  return std::make_unique<ZRMSampledFunction>(1, 1, size, 8, kUnit, kUnit, Bytes(samples));
}

// Yields c0 + x^n * (c1 - c0) for x in [0 1]; a c0 above c1 gives a falling ramp.
std::unique_ptr<ZRMFunction> Exponential(double n, double c0, double c1) {
  const double a[] = {c0}, b[] = {c1};
  return std::make_unique<ZRMExponentialFunction>(n, 1, kUnit, a, b);
}

// Takes one bound fewer than there are parts and two encode values per part. A single part has no
// bounds and gets a null pointer. The vectors die on return, so the function must keep copies of
// the arrays.
std::unique_ptr<ZRMStitchingFunction> Stitching(std::vector<std::unique_ptr<ZRMFunction>> parts,
                                                std::vector<double> domain, std::vector<double> bounds,
                                                std::vector<double> encode) {
  return std::make_unique<ZRMStitchingFunction>(std::move(parts), domain.data(),
                                                bounds.empty() ? nullptr : bounds.data(), encode.data());
}

// Has room for one input and one output. A function with more outputs would write past y, so such
// tests call Evaluate with their own arrays.
double Eval(const ZRMFunction& f, double x) {
  double y = 0;
  f.Evaluate(&x, &y);
  return y;
}

// Records which sub-function ran and with which input.
class Probe : public ZRMFunction {
 public:
  // The log is borrowed and must outlive the probe. It is shared by the probes of a test, so its
  // entries show the order of calls.
  Probe(int id, std::vector<std::pair<int, double>>* log) : ZRMFunction(2, 1, 1, kUnit), id_(id), log_(log) {}
  // A clone writes to the same log under the same id.
  ZRMFunction* Clone() const override { return new Probe(id_, log_); }
  void Evaluate(const double* in, double* out) const override {
    // Stores the input exactly as it arrives, without clipping, so that the test sees what the
    // stitching function's encoding produced.
    log_->push_back({id_, in[0]});
    out[0] = id_;
  }
  void Accept(ZRMFunctionVisitor&) override {}

 private:
  int id_;
  std::vector<std::pair<int, double>>* log_;
};

TEST(ZRMExponentialFunction, EvaluationTable) {
  const auto f = Exponential(2, 0, 1);
  struct Case {
    double input, expected;
  };
  // Inputs outside the domain are clipped to its nearer end, so 1.5 gives 1 and -1 gives 0; NaN is
  // taken as the low end.
  const Case cases[] = {{0.5, 0.25}, {1.5, 1}, {-1, 0}, {0, 0}, {1, 1}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Eval(*f, c.input), c.expected) << c.input;
  const double half[] = {0, 0.5};
  // The range clips the output: 0.9 squared is 0.81 and comes out as 0.5. A null range lifts the
  // limit again, after which asking for its ends is an error.
  f->SetRange(half);
  EXPECT_DOUBLE_EQ(Eval(*f, 0.9), 0.5);
  f->SetRange(nullptr);
  EXPECT_FALSE(f->HasRange());
  EXPECT_DOUBLE_EQ(Eval(*f, 0.9), 0.81);
  EXPECT_EQ(ErrorOf([&] { f->GetRangeLo(0); }), "ZRMFunction::GetRangeLo(): Range not defined.");
  EXPECT_EQ(ErrorOf([&] { f->GetRangeHi(0); }), "ZRMFunction::GetRangeHi(): Range not defined.");

  // A negative base with a fractional exponent: the power is 0, the output C0.
  const double wide[] = {-1, 1}, c0[] = {0.25, 2}, c1[] = {1, 4};
  const ZRMExponentialFunction g(0.5, 2, wide, c0, c1);
  double out[2];
  const double in = -0.5;
  g.Evaluate(&in, out);
  EXPECT_DOUBLE_EQ(out[0], 0.25);
  EXPECT_DOUBLE_EQ(out[1], 2);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  g.Evaluate(&nan, out);  // NaN is the domain's low bound: (-1)^0.5 -> 0
  EXPECT_DOUBLE_EQ(out[0], 0.25);
  // Here (-0.5)^3 is -0.125 and C1 - C0 is 0.75, so the first output is 0.25 - 0.09375 = 0.15625,
  // below C0.
  const ZRMExponentialFunction odd(3, 2, wide, c0, c1);
  odd.Evaluate(&in, out);  // an integer exponent keeps its sign
  EXPECT_DOUBLE_EQ(out[0], 0.25 - 0.125 * 0.75);
}

TEST(ZRMStitchingFunction, IntervalSelection) {
  std::vector<std::pair<int, double>> log;
  std::vector<std::unique_ptr<ZRMFunction>> two;
  two.push_back(std::make_unique<Probe>(0, &log));
  two.push_back(std::make_unique<Probe>(1, &log));
  const auto f = Stitching(std::move(two), {0, 1}, {0.5}, {0, 1, 0, 1});
  struct Case {
    double input;
    int part;
    double subInput;
  };
  // A bound belongs to the interval above it, so 0.5 reaches part 1 with input 0. Within an
  // interval the input is rescaled to the encode pair: 0.25 is halfway through [0 0.5] and arrives
  // as 0.5.
  const Case cases[] = {{0.5, 1, 0}, {0.25, 0, 0.5}, {2, 1, 1},
                        {-3, 0, 0},  {0.75, 1, 0.5}, {std::numeric_limits<double>::quiet_NaN(), 0, 0}};
  for (const Case& c : cases) {
    log.clear();
    Eval(*f, c.input);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].first, c.part) << c.input;
    EXPECT_NEAR(log[0].second, c.subInput, 1e-12) << c.input;
  }
  log.clear();
  // The largest double below the bound must still go to part 0, with an encoded input of almost 1.
  Eval(*f, std::nextafter(0.5, 0.0));
  EXPECT_EQ(log[0].first, 0);
  EXPECT_NEAR(log[0].second, 1, 1e-12);

  std::vector<std::unique_ptr<ZRMFunction>> three;
  for (int i = 0; i < 3; ++i) three.push_back(std::make_unique<Probe>(i, &log));
  // The first bound equals the low end of the domain, so part 0 has an empty interval and input 0
  // goes to part 1. The last pair runs backwards; 0.75 is the middle of [0.5 1] and gives 0.5
  // either way.
  const auto g = Stitching(std::move(three), {0, 1}, {0, 0.5}, {0, 1, 0, 1, 1, 0});
  log.clear();
  Eval(*g, 0);
  EXPECT_EQ(log[0].first, 1);
  log.clear();
  Eval(*g, 0.75);
  EXPECT_EQ(log[0].first, 2);
  EXPECT_NEAR(log[0].second, 0.5, 1e-12);
  EXPECT_EQ(g->GetBound(1), 0.5);
  // Three parts have two bounds, so index 2 is the first one out of range.
  EXPECT_EQ(ErrorOf([&] { g->GetBound(2); }), "ZRMStitchingFunction::GetBound(): no such bound exists");
}

TEST(ZRMStitchingFunction, ConstructionChecks) {
  const std::string bounds =
      "ZRMStitchingFunction::ZRMStitchingFunction: Bounds elements must be in order of increasing "
      "value, and each value must be within the domain defined by Domain.";
  auto parts = [](int k) {
    std::vector<std::unique_ptr<ZRMFunction>> v;
    for (int i = 0; i < k; ++i) v.push_back(Exponential(1, 0, 1));
    return v;
  };
  struct Case {
    int k;
    std::vector<double> domain, bounds;
    std::string message;
  };
  // A domain of zero width is accepted with two parts and refused with one. A bound may equal the
  // low end of the domain, as in the row with 0 and 0.5, but bounds that fall or lie outside the
  // domain are refused.
  const Case cases[] = {
      {2, {1, 1}, {1}, ""},
      {1,
       {1, 1},
       {},
       "ZRMStitchingFunction::ZRMStitchingFunction: only one subfunction, so "
       "Domain0 must be strictly less than Domain1."},
      {1, {0, 1}, {}, ""},
      {3, {0, 1}, {0, 0.5}, ""},
      {3, {0, 1}, {0.6, 0.5}, bounds},
      {2, {0, 1}, {-0.1}, bounds},
      {2, {0, 1}, {1.1}, bounds},
      {2, {1, 0}, {0.5}, "ZRMFunction::ZRMFunction(): domain values reversed."},
      {0,
       {0, 1},
       {},
       "ZRMStitchingFunction::ZRMStitchingFunction: a stitching function must "
       "have at least 1 sub-function"},
  };
  for (const Case& c : cases) {
    // Two spare values keep the array from being empty when k is 0, so that the null check on
    // encode cannot answer in place of the check on the number of parts.
    const std::vector<double> encode(static_cast<size_t>(2 * c.k + 2), 0.0);
    EXPECT_EQ(ErrorOf([&] { Stitching(parts(c.k), c.domain, c.bounds, encode); }), c.message)
        << c.k << " " << c.domain[0];
  }
  const double e[] = {0, 1};
  EXPECT_EQ(ErrorOf([&] { ZRMStitchingFunction(parts(1), kUnit, nullptr, nullptr); }),
            "ZRMStitchingFunction::ZRMStitchingFunction: encode array must not be NULL");
  // The null stands second, so checking the first sub-function alone would not find it.
  auto withNull = parts(1);
  withNull.emplace_back();
  EXPECT_EQ(ErrorOf([&] { ZRMStitchingFunction(std::move(withNull), kUnit, kUnit, e); }),
            "ZRMStitchingFunction::ZRMStitchingFunction: sub-function must not be NULL");
  auto mixed = parts(1);
  const double c2[] = {0, 0};
  mixed.push_back(std::make_unique<ZRMExponentialFunction>(1, 2, kUnit, c2, c2));
  EXPECT_EQ(ErrorOf([&] { ZRMStitchingFunction(std::move(mixed), kUnit, kUnit, e); }),
            "ZRMStitchingFunction::ZRMStitchingFunction: all sub-functions must have the same "
            "output dimension");
  // A grid of 1 by 1 needs a single sample, so the sampled function itself is valid and the
  // refusal comes from the stitching function.
  std::vector<std::unique_ptr<ZRMFunction>> twoInputs;
  const int size[] = {1, 1};
  const double d2[] = {0, 1, 0, 1};
  twoInputs.push_back(std::make_unique<ZRMSampledFunction>(2, 1, size, 8, d2, kUnit, Bytes({0})));
  EXPECT_EQ(ErrorOf([&] { ZRMStitchingFunction(std::move(twoInputs), kUnit, nullptr, e); }),
            "ZRMStitchingFunction::ZRMStitchingFunction: input dimension of each sub-function "
            "must be 1");
}

TEST(ZRMStitchingFunction, CloneEqualityAndNormalisation) {
  std::vector<std::unique_ptr<ZRMFunction>> inner;
  inner.push_back(Exponential(1, 0, 1));
  inner.push_back(Exponential(2, 1, 0));
  std::vector<std::unique_ptr<ZRMFunction>> outer;
  outer.push_back(Stitching(std::move(inner), {2, 4}, {3}, {0, 1, 0, 1}));
  outer.push_back(Exponential(1, 1, 1));
  // The outer pair 2 4 maps [2 4] onto the inner function's own domain, so the inner function sees
  // the outer input unchanged. This makes the effect of normalising both levels easy to follow.
  const auto f = Stitching(std::move(outer), {2, 6}, {4}, {2, 4, 0, 1});
  std::unique_ptr<ZRMFunction> copy(f->Clone());
  EXPECT_TRUE(copy->IsEqual(*f));
  // The clone must own its sub-functions: NormalizeDomain changes the nested one in place, and the
  // copy serves below as the reference for the old values.
  EXPECT_NE(static_cast<ZRMStitchingFunction*>(copy.get())->GetFunction(0), f->GetFunction(0));
  // 3.5 passes to the inner function, where it is halfway through [3 4]; the second part then
  // gives 1 - 0.5^2 = 0.75.
  const double before = Eval(*f, 3.5);
  f->NormalizeDomain();
  EXPECT_FALSE(copy->IsEqual(*f));
  EXPECT_DOUBLE_EQ(f->GetDomainLo(0), 0);
  // The bound moves with the domain: (4 - 2) / (6 - 2) = 0.5. For the nested function it is (3 -
  // 2) / (4 - 2) = 0.5.
  EXPECT_DOUBLE_EQ(f->GetBound(0), 0.5);
  auto* sub = static_cast<ZRMStitchingFunction*>(f->GetFunction(0));
  EXPECT_DOUBLE_EQ(sub->GetBound(0), 0.5);
  EXPECT_DOUBLE_EQ(sub->GetDomainHi(0), 1);
  // The pair of a sub-function that is no stitching function keeps its values.
  EXPECT_DOUBLE_EQ(f->GetEncode(2), 0);
  EXPECT_DOUBLE_EQ(f->GetEncode(3), 1);
  // The outer encode pair of the nested function follows its domain into [0 1]: the function
  // keeps its values.
  EXPECT_DOUBLE_EQ(f->GetEncode(0), 0);
  EXPECT_DOUBLE_EQ(f->GetEncode(1), 1);
  // The old input 3.5 is now (3.5 - 2) / 4 = 0.375.
  EXPECT_NEAR(Eval(*f, 0.375), before, 1e-12);
  // Steps through both domains together, 1/40 in the new one being 1/10 in the old one, and so
  // crosses the bounds at both levels.
  for (int i = 0; i <= 40; ++i) EXPECT_NEAR(Eval(*f, i / 40.0), Eval(*copy, 2 + i / 10.0), 1e-12) << i;
  std::vector<std::unique_ptr<ZRMFunction>> flat;
  flat.push_back(Exponential(1, 0, 1));
  flat.push_back(Exponential(2, 1, 0));
  const auto g = Stitching(std::move(flat), {2, 6}, {3}, {0, 1, 0, 1});
  const double flatBefore = Eval(*g, 4.5);
  g->NormalizeDomain();
  // (3 - 2) / (6 - 2) = 0.25, and by the same rule the old input 4.5 becomes 0.625.
  EXPECT_DOUBLE_EQ(g->GetBound(0), 0.25);
  EXPECT_NEAR(Eval(*g, 0.625), flatBefore, 1e-12);
}

TEST(ZRMSampledFunction, EvaluationTable) {
  struct Case {
    std::vector<uint8_t> samples;
    double input, expected;
  };
  // Values between samples are interpolated linearly: with three samples 0.25 falls halfway
  // between the first two and gives 0.5. A lone sample makes a constant, here 51 / 255 = 0.2, and
  // must not lead to a division by the zero distance between samples.
  const Case cases[] = {
      {{0, 255}, 0.5, 0.5},
      {{0, 255, 0}, 0.5, 1},
      {{0, 255, 0}, 0.25, 0.5},
      {{0, 255, 0}, 2, 0},
      {{0, 255, 0}, -1, 0},
      {{51}, 0.7, 0.2},
      {{0, 255}, std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(Eval(*Sampled1D(c.samples), c.input), c.expected, 1e-12) << c.input;

  // Encode and decode arrays and 32-bit samples.
  auto f = Sampled1D({0, 100, 200, 255});
  // Encode gives sample positions, so 3 0 reads the four samples from last to first, while decode
  // 1 0 turns the output values upside down.
  const double encode[] = {3, 0}, decode[] = {1, 0};
  f->SetEncode(encode);
  EXPECT_NEAR(Eval(*f, 0), 1, 1e-12);  // encode 3 -> 255 -> decoded 1
  f->SetDecode(decode);
  EXPECT_NEAR(Eval(*f, 1), 1, 1e-12);  // encode 0 -> 0 -> decoded 1
  f->SetEncode(nullptr);
  f->SetDecode(nullptr);
  // Null brings back the defaults. Decode is then the range itself, the same pointer, and encode
  // runs from 0 to the last sample, 3.
  EXPECT_EQ(f->GetDecode(), f->GetRange());
  EXPECT_DOUBLE_EQ(f->GetEncode()[1], 3);

  const int one[] = {2};
  // The two samples are 0 and the largest 32-bit value; read as a signed number the second would
  // be -1 and the ramp would be lost.
  const ZRMSampledFunction wide(1, 1, one, 32, kUnit, kUnit, Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_NEAR(Eval(wide, 0.25), 0.25, 1e-12);
  EXPECT_NEAR(Eval(wide, 1), 1, 1e-12);
}

TEST(ZRMSampledFunction, BilinearForBothOrders) {
  // 3 x 2 grid, two outputs, 12 bits per sample, first input fastest.
  const int size[] = {3, 2};
  const double domain[] = {0, 2, 0, 1}, range[] = {0, 4095, -1, 1};
  std::vector<uint32_t> raw = {0, 4095, 100, 2000, 200, 0, 300, 1000, 400, 3000, 500, 4095};
  // Starts empty and grows as items are set. The item width has to be set first, because it
  // decides where in the bytes item i lies.
  auto data = std::make_unique<ZRMStringDataSource>(0);
  data->SetBitsPerItem(12);
  for (size_t i = 0; i < raw.size(); ++i) data->SetItem(i, raw[i]);
  ZRMSampledFunction f(2, 2, size, 12, domain, range, std::move(data));
  // Maps a raw 12-bit value onto the second output's range of -1 to 1; the first output's range of
  // 0 to 4095 leaves raw values as they are.
  auto decode2 = [&](uint32_t v) { return -1 + 2.0 * v / 4095; };
  // Both orders must give the same result, the bilinear one, at the grid points and between them.
  for (int order : {1, 3}) {
    f.SetOrder(order);
    for (int gy = 0; gy < 2; ++gy)
      for (int gx = 0; gx < 3; ++gx) {
        const double in[] = {static_cast<double>(gx), static_cast<double>(gy)};
        double out[2];
        f.Evaluate(in, out);
        // The first input varies fastest and the two outputs of a point lie side by side. For gx 1
        // and gy 1 the index is (1 + 3) * 2 = 8, which holds 400, with 3000 after it.
        const size_t p = static_cast<size_t>(gx + 3 * gy) * 2;
        EXPECT_NEAR(out[0], raw[p], 1e-9);
        EXPECT_NEAR(out[1], decode2(raw[p + 1]), 1e-12);
      }
    const double in[] = {0.5, 0.25};
    double out[2];
    f.Evaluate(in, out);
    // Row 0 gives 50 and row 1 gives 350 at x = 0.5, so a quarter of the way up the result is 37.5
    // + 87.5 = 125.
    const double expected = 0.75 * (0.5 * 0 + 0.5 * 100) + 0.25 * (0.5 * 300 + 0.5 * 400);
    EXPECT_NEAR(out[0], expected, 1e-9) << order;
  }
  EXPECT_EQ(ErrorOf([&] { f.SetOrder(2); }), "ZRMSampledFunction::SetOrder(): invalid order of interpolation.");
  std::unique_ptr<ZRMFunction> copy(f.Clone());
  EXPECT_TRUE(copy->IsEqual(f));
  // Writes through the clone's data source; the original must still hold 0, so the samples are
  // copied and not shared.
  static_cast<ZRMSampledFunction*>(copy.get())->GetDataSource()->SetItem(0, 1);
  EXPECT_FALSE(copy->IsEqual(f));
  EXPECT_EQ(f.GetDataSource()->GetItem(0), 0u);
}

TEST(ZRMSampledFunction, ConstructionRefusals) {
  const std::string prefix = "ZRMSampledFunction::ZRMSampledFunction(): ";
  struct Case {
    std::vector<int> size;
    int outputs, bits;
    size_t bytes;
    bool hasRange, hasData;
    std::string message;
  };
  // Sizes are counted in bits and rounded up: three 12-bit samples take 36 bits, so 5 bytes do and
  // 4 do not. The huge grids test the count for overflow: 65536 cubed is 2^48, whose low 32 bits
  // are zero, and the next row needs about 2^72 bits, more than 64 bits can hold.
  const Case cases[] = {
      {{4}, 1, 8, 4, true, true, ""},
      {{4}, 1, 8, 3, true, true, prefix + "data source holds fewer samples than size and outputs require."},
      {{2, 2}, 2, 8, 7, true, true, prefix + "data source holds fewer samples than size and outputs require."},
      {{0}, 1, 8, 4, true, true, prefix + "size values must be at least 1."},
      {{-3}, 1, 8, 4, true, true, prefix + "size values must be at least 1."},
      {{65536, 65536, 65536},
       1,
       8,
       4,
       true,
       true,
       prefix + "data source holds fewer samples than size and outputs require."},
      {{2147483647, 2147483647},
       32,
       32,
       4,
       true,
       true,
       prefix + "data source holds fewer samples than size and outputs require."},
      {{4}, 1, 3, 4, true, true, prefix + "number of bits per sample must be 1, 2, 4, 8, 12, 16, 24 or 32."},
      {{4}, 1, 8, 4, false, true, prefix + "range is NULL."},
      {{4}, 1, 8, 4, true, false, prefix + "dataSource is NULL."},
      {std::vector<int>(17, 1), 1, 8, 4, true, true, prefix + "number of inputs must not exceed 16."},
      {std::vector<int>(16, 1), 1, 8, 1, true, true, ""},
      {{3}, 1, 12, 5, true, true, ""},
      {{3}, 1, 12, 4, true, true, prefix + "data source holds fewer samples than size and outputs require."},
  };
  for (const Case& c : cases) {
    const int m = static_cast<int>(c.size.size());
    // Each input gets the domain [0 0], so the accepted rows also show that a domain of zero width
    // can be evaluated.
    const std::vector<double> domain(static_cast<size_t>(2 * m), 0.0);
    std::vector<double> range;
    for (int j = 0; j < c.outputs; ++j) range.insert(range.end(), {0, 1});
    const std::vector<uint8_t> bytes(c.bytes, 0x80);
    // Construction and evaluation share one closure, so an accepted function that throws when
    // evaluated fails its row as well.
    EXPECT_EQ(ErrorOf([&] {
                ZRMSampledFunction f(m, c.outputs, c.size.data(), c.bits, domain.data(),
                                     c.hasRange ? range.data() : nullptr, c.hasData ? Bytes(bytes) : nullptr);
                std::vector<double> in(static_cast<size_t>(m), 0.5), out(static_cast<size_t>(c.outputs));
                f.Evaluate(in.data(), out.data());
              }),
              c.message)
        << m << " " << c.bytes;
  }
  EXPECT_EQ(ErrorOf([] {
              const int size[] = {2};
              ZRMSampledFunction(1, 1, nullptr, 8, kUnit, kUnit, Bytes({0, 1}));
              (void)size;
            }),
            prefix + "size is NULL.");
  // A sampled function cannot lose its range, unlike the exponential function above, for which
  // null removes it.
  EXPECT_EQ(ErrorOf([] { Sampled1D({0})->SetRange(nullptr); }),
            "ZRMFunction::SetRange(): range must not be NULL for sampled functions and PostScript "
            "calculator functions.");
}

TEST(ZRMFunction, DomainRangeAndEquality) {
  const double a[] = {0, 1}, b[] = {1e-11, 1}, c[] = {1e-9, 1};
  const double zero[] = {0}, one[] = {1};
  const ZRMExponentialFunction fa(1, 1, a, zero, one), fb(1, 1, b, zero, one), fc(1, 1, c, zero, one);
  EXPECT_TRUE(fa.IsEqual(fb));
  EXPECT_FALSE(fa.IsEqual(fc));
  // Both functions return their input over [0 1], yet they are unequal: the kind of function and
  // its data are compared, not its values.
  EXPECT_FALSE(fa.IsEqual(*Sampled1D({0, 255})));
  const double reversed[] = {1, 0};
  EXPECT_EQ(ErrorOf([&] { ZRMExponentialFunction(1, 1, reversed, zero, one); }),
            "ZRMFunction::ZRMFunction(): domain values reversed.");
  EXPECT_EQ(ErrorOf([&] { ZRMExponentialFunction(1, 1, nullptr, zero, one); }),
            "ZRMFunction::ZRMFunction(): domain must not be NULL.");
  ZRMExponentialFunction f(1, 1, a, zero, one);
  EXPECT_EQ(ErrorOf([&] { f.SetDomain(nullptr); }), "ZRMFunction::SetDomain(): domain must not be NULL");
  EXPECT_EQ(ErrorOf([&] { f.SetDomain(reversed); }), "ZRMFunction::SetDomain(): domain values reversed.");
  EXPECT_EQ(ErrorOf([&] { f.SetRange(reversed); }), "ZRMFunction::SetRange(): range values reversed.");
  // The input interval is only 1e-11 wide, so it counts as empty and the low output is returned;
  // dividing by the width would give a huge number.
  EXPECT_DOUBLE_EQ(f.Interpolate(5, 1, 1 + 1e-11, 7, 9), 7);
  EXPECT_DOUBLE_EQ(f.Clip(std::numeric_limits<double>::quiet_NaN(), -2, 3), -2);
  EXPECT_EQ(ZRMIntToString(-42), "-42");
  const uint8_t x[] = {1, 2}, y[] = {1, 3};
  // The arrays differ in the second byte, so they are equal when one byte is compared and unequal
  // when two are.
  EXPECT_FALSE(ZRMByteArraysEqual(x, y, 2));
  EXPECT_TRUE(ZRMByteArraysEqual(x, y, 1));
}

// ---------------------------------------------------------------------------------------------
// Against Ghostscript: an axial shading of the function across 1000 DeviceGray pixels; at the
// pixel centres the rendered levels lie within one level of the function's values.

std::string Scratch(const std::string& name) {
  // Gives each test a directory of its own, so equal file names in two tests do not collide. The
  // test info is null outside a running test, so this must be called from within one.
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path dir = std::filesystem::path(QX_TEST_TMP_DIR) / "shadingmodel" /
                                    (std::string(info->test_suite_name()) + "." + info->name());
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// The 1000 levels Ghostscript renders, or none when it is missing or fails.
std::vector<int> GhostscriptRow(const std::string& name, const std::string& function, const std::string& domain) {
  const std::string ps = Scratch(name + ".ps"), pgm = Scratch(name + ".pgm");
  // The stream is a temporary that closes at the end of this statement; the script is therefore
  // complete on disk before gs starts.
  std::ofstream(ps) << "0 setsmoothness\n<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1000 0]"
                       " /Extend [true true] /Domain ["
                    << domain << "] /Function "
                    << function << " >> shfill showpage\n";
  // At 72 dots per inch one unit is one pixel, so the axis from 0 to 1000 crosses the 1000 pixels
  // exactly and pixel i has its centre at i + 0.5.
  const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -g1000x1 -r72 -sOutputFile='" + pgm +
                              "' '" + ps + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(pgm, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  // The header's length is not fixed, so the pixels are taken from the end of the file, one byte
  // each. Without this check the start index below would wrap around for a short file.
  if (bytes.size() < 1000) return {};
  std::vector<int> row;
  for (size_t i = bytes.size() - 1000; i < bytes.size(); ++i) row.push_back(static_cast<unsigned char>(bytes[i]));
  return row;
}

// Ghostscript renders a curved ramp as linear pieces even at its smallest smoothness, some levels
// off the curve where it bends sharply: such cases name a wider tolerance.
// The shading's domain (the function's values at the pixel centres are taken over [0 1]).
void ExpectMatchesGhostscript(const std::string& name, const std::string& function, const ZRMFunction& f,
                              double tolerance = 1, const std::string& domain = "0 1") {
  // Skipping returns from this helper alone; a caller that loops over cases goes on, and each
  // further call skips in the same way.
  if (std::system("gs --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "Ghostscript is not installed";
  const std::vector<int> row = GhostscriptRow(name, function, domain);
  ASSERT_EQ(row.size(), 1000u) << "gs failed on " << name;
  int worst = 0;
  for (int i = 0; i < 1000; ++i) {
    // The input is always a fraction of [0 1], even if the shading has another domain. A value of
    // 0.5 gives 127.5 and so level 127.
    const double level = std::floor(Eval(f, (i + 0.5) / 1000) * 255);  // the device truncates
    worst = std::max(worst, static_cast<int>(std::fabs(row[static_cast<size_t>(i)] - level)));
    EXPECT_LE(std::fabs(row[static_cast<size_t>(i)] - level), tolerance) << name << " pixel " << i;
  }
  testing::Test::RecordProperty("worst_level_difference", worst);
}

TEST(ZRMFunctionPeer, ExponentialAgainstGhostscript) {
  struct Case {
    double n, c0, c1, tolerance;
  };
  // The two cases with tolerance 3 are the sharply bent ones: x^0.4 rises steeply near 0, and x^5
  // makes almost its whole change near 1.
  const Case cases[] = {{2.2, 0.1, 0.9, 1}, {1, 1, 0, 1}, {1.6, 0.2, 0.7, 1}, {0.4, 0, 1, 3}, {5, 0.8, 0.2, 3}};
  for (const Case& c : cases) {
    std::ostringstream fn;
    fn << "<< /FunctionType 2 /Domain [0 1] /C0 [" << c.c0 << "] /C1 [" << c.c1 << "] /N " << c.n << " >>";
    // The loop variable refers into the array, so the pointer difference is the row's index and
    // gives each case its own file name.
    ExpectMatchesGhostscript("exp" + std::to_string(&c - cases), fn.str(), *Exponential(c.n, c.c0, c.c1), c.tolerance);
  }
}

TEST(ZRMFunctionPeer, SampledAgainstGhostscript) {
  const std::vector<uint8_t> samples = {0, 200, 30, 255, 128, 10, 90};
  std::ostringstream hex;
  for (uint8_t v : samples) {
    char b[3];
    // Two digits with a leading zero keep the bytes aligned in the hex string, as in 0A for 10;
    // the third char holds the closing zero.
    std::snprintf(b, sizeof b, "%02X", v);
    hex << b;
  }
  ExpectMatchesGhostscript("sampled8",
                           "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [7] /BitsPerSample 8 "
                           "/DataSource <" +
                               hex.str() + "> >>",
                           *Sampled1D(samples));
  // 4-bit samples with encode and decode arrays.
  const int size[] = {5};
  const double range[] = {0, 1}, encode[] = {4, 0}, decode[] = {0.2, 0.8};
  // The samples are 0, 15, 3, 8 and 10, with the last half byte as padding. As encode runs
  // backwards, input 0 reads the 10 and gives 0.2 + 0.6 * 10 / 15 = 0.6.
  ZRMSampledFunction f(1, 1, size, 4, kUnit, range, Bytes({0x0F, 0x38, 0xA0}));
  f.SetEncode(encode);
  f.SetDecode(decode);
  ExpectMatchesGhostscript("sampled4",
                           "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [5] /BitsPerSample 4 "
                           "/Encode [4 0] /Decode [0.2 0.8] /DataSource <0F38A0> >>",
                           f);
}

TEST(ZRMFunctionPeer, StitchingAgainstGhostscript) {
  std::vector<std::unique_ptr<ZRMFunction>> parts;
  parts.push_back(Exponential(2, 0, 1));
  parts.push_back(Sampled1D({255, 0, 180}));
  parts.push_back(Exponential(1, 0.3, 0.6));
  // The last pair is reversed, so the third part falls from 0.6 to 0.3 over [0.7 1].
  const auto f = Stitching(std::move(parts), {0, 1}, {0.3, 0.7}, {0, 1, 0, 1, 1, 0});
  ExpectMatchesGhostscript(
      "stitching",
      "<< /FunctionType 3 /Domain [0 1] /Bounds [0.3 0.7] /Encode [0 1 0 1 1 0] /Functions ["
      "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>"
      "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 8 /DataSource <FF00B4> >>"
      "<< /FunctionType 2 /Domain [0 1] /C0 [0.3] /C1 [0.6] /N 1 >> ] >>",
      *f);
}

// A stitching function nested in another over domains other than [0 1], the outer encode pairs
// mapping into the inner function's domain: Ghostscript draws the shading over its domain as the
// function is written; the normalised function (over [0 1]) draws the same.
TEST(ZRMFunctionPeer, NormalisedNestedStitchingAgainstGhostscript) {
  std::vector<std::unique_ptr<ZRMFunction>> inner;
  inner.push_back(Exponential(1, 0, 1));
  inner.push_back(Exponential(1, 0.8, 0.2));
  std::vector<std::unique_ptr<ZRMFunction>> outer;
  outer.push_back(Stitching(std::move(inner), {10, 20}, {12}, {0, 1, 1, 0}));
  outer.push_back(Exponential(1, 0.5, 0.9));
  // The outer pair 20 10 runs backwards through the inner domain. For example 3.5 becomes 15,
  // which the inner pair 1 0 turns into 0.625, and the result is 0.8 - 0.6 * 0.625 = 0.425. After
  // normalising, the same point is 0.375 and must give the same value.
  const auto f = Stitching(std::move(outer), {2, 6}, {5}, {20, 10, 0, 1});
  f->NormalizeDomain();
  ExpectMatchesGhostscript(
      "nested",
      "<< /FunctionType 3 /Domain [2 6] /Bounds [5] /Encode [20 10 0 1] /Functions ["
      "<< /FunctionType 3 /Domain [10 20] /Bounds [12] /Encode [0 1 1 0] /Functions ["
      "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"
      "<< /FunctionType 2 /Domain [0 1] /C0 [0.8] /C1 [0.2] /N 1 >> ] >>"
      "<< /FunctionType 2 /Domain [0 1] /C0 [0.5] /C1 [0.9] /N 1 >> ] >>",
      *f, 1, "2 6");
}

}  // namespace
