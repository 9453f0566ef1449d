// Functions written as calculator text: the texts of the documented cases, and composed texts
// run back through the evaluator against the functions they were written from.
#include "odl/zrm_calcformula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The single 0 .. 1 domain, a low and high pair, that the one-input helpers below pass on.
const double kUnit[] = {0, 1};

// Value c0 + t^n (c1 - c0) for each output. The output count comes from c0 alone, so c1 must be at
// least as long.
std::unique_ptr<ZRMFunction> Exponential(double n, std::vector<double> c0, std::vector<double> c1) {
  return std::make_unique<ZRMExponentialFunction>(n, int(c0.size()), kUnit, c0.data(), c1.data());
}

// Each output gets the range 0 .. 1, so a sample s stands for s / (2^bits - 1): with 8 bits, 51
// gives 0.2. The table needs size * outputs samples, those of one position side by side.
std::unique_ptr<ZRMSampledFunction> Sampled(std::vector<uint8_t> bytes, int size, int bits, int outputs,
                                            uint32_t lastBits = 8) {
  std::vector<double> range(size_t(2 * outputs), 0);
  for (int j = 0; j < outputs; ++j) range[size_t(2 * j + 1)] = 1;
  const int sizes[] = {size};
  return std::make_unique<ZRMSampledFunction>(
      1, outputs, sizes, bits, kUnit, range.data(),
      std::make_unique<ZRMStringDataSource>(bytes.data(), bytes.size(), lastBits));
}

// k parts take k - 1 bounds and 2k encode values. Ownership of the parts passes to the result; a
// single part has no bounds and passes null.
std::unique_ptr<ZRMStitchingFunction> Stitch(std::vector<std::unique_ptr<ZRMFunction>> parts,
                                             std::vector<double> domain, std::vector<double> bounds,
                                             std::vector<double> encode) {
  return std::make_unique<ZRMStitchingFunction>(std::move(parts), domain.data(),
                                                bounds.empty() ? nullptr : bounds.data(), encode.data());
}

std::string Text(const ZRMFunction& f) {
  std::string t;
  CreateFormula(f, t);
  return t;
}

TEST(ZRMCalcFormula, DocumentedTexts) {
  // Linear from 0 to 1 is the identity: the input already on the stack is the result, so nothing
  // is written.
  EXPECT_EQ(Text(*Exponential(1, {0}, {1})), "");
  // The stack ends with the first output lowest: t^2 is copied, the copy becomes 1 - t^2, and the
  // last exch puts it below t^2.
  EXPECT_EQ(Text(*Exponential(2, {1, 0}, {0, 1})), "2.00000 exp dup 1 exch sub exch ");
  // The exponent is within 1e-7 of 1 and counts as linear, so no exp is written.
  EXPECT_EQ(Text(*Exponential(1.00000005, {0}, {1})), "");
  EXPECT_EQ(Text(*Exponential(1, {0.25}, {0.75})), "dup 1 exch sub 0.25000 mul exch 0.75000 mul add");
  // A constant output is pushed and swapped below t, which the later outputs still need: 0, then
  // t, then 0.5 (1 - t).
  EXPECT_EQ(Text(*Exponential(1, {0, 0, 0.5}, {0, 1, 0})), "0 exch dup 1 exch sub 0.50000 mul");
  // Three samples make two intervals, so t is scaled by 2. For t = 0.75 that is 1.5, and the
  // second branch gives 1 - (1.5 - 1) = 0.5.
  EXPECT_EQ(Text(*Sampled({0, 255, 0}, 3, 8, 1)), "2 mul dup 1 lt {}{1 sub 1 exch sub} ifelse");
  EXPECT_EQ(Text(*Sampled({51, 204}, 2, 8, 1)), "dup 1 exch sub 0.20000 mul exch 0.80000 mul add");
  std::vector<std::unique_ptr<ZRMFunction>> parts;
  parts.push_back(Exponential(1, {0}, {1}));
  parts.push_back(Exponential(1, {1}, {0}));
  // The input is clamped to the domain before the branches. For t = 0.75 the second part gets
  // (0.75 - 0.5) * 2 = 0.5 and returns 1 - 0.5.
  EXPECT_EQ(Text(*Stitch(std::move(parts), {0, 1}, {0.5}, {0, 1, 0, 1})),
            "dup 1.00000 gt{pop 1.00000}if dup 0.00000 lt{pop 0.00000}if dup 0.50000 lt {2.00000 mul }{0.50000 sub "
            "2.00000 mul 1 exch sub} ifelse");
  std::vector<std::unique_ptr<ZRMFunction>> flat;
  flat.push_back(Exponential(1, {0}, {1}));
  flat.push_back(Exponential(1, {0}, {1}));
  flat.push_back(Exponential(1, {0}, {1}));
  // The middle piece runs from 0.5 to 0.5, where a scale would divide by zero; its text replaces
  // the input by the lower encode value 0.25.
  EXPECT_EQ(Text(*Stitch(std::move(flat), {0, 1}, {0.5, 0.5}, {0, 1, 0.25, 1, 0, 1})),
            "dup 1.00000 gt{pop 1.00000}if dup 0.00000 lt{pop 0.00000}if dup 0.50000 lt {2.00000 mul }{dup 0.50000 lt "
            "{pop 0.25000 }{0.50000 sub 2.00000 mul } ifelse} ifelse");
  const double unit2[] = {0, 1};
  // Outer braces and the blanks around the text are dropped, so that it can be joined to others.
  EXPECT_EQ(Text(ZRMPSCalcFunction(1, 1, unit2, unit2, " {1 add} ")), "1 add");
  // More than one input: no text.
  const int sizes[] = {2, 2};
  const double unit4[] = {0, 1, 0, 1};
  const std::vector<uint8_t> four = {0, 1, 2, 3};
  EXPECT_EQ(
      Text(ZRMSampledFunction(2, 1, sizes, 8, unit4, unit2, std::make_unique<ZRMStringDataSource>(four.data(), 4, 8))),
      "");
  EXPECT_EQ(CompareWithTolerance(1, 1 - 0.99e-7), 0);
  EXPECT_EQ(CompareWithTolerance(1, 1 - 1.01e-7), 1);
  EXPECT_EQ(CompareWithTolerance(1 - 1.01e-7, 1), -1);
}

// Evaluates the composed text against the function at n points.
void ExpectRoundTrip(const ZRMFunction& f, double tolerance, int points = 101) {
  const ZRMFunction* list[] = {&f};
  std::unique_ptr<ZRMPSCalcFunction> calc = ComposeFunctions(list, 1);
  SCOPED_TRACE(calc->GetExpression());
  // Must stop here on a mismatch: b is sized from f, and more outputs from calc would write past
  // its end.
  ASSERT_EQ(calc->GetOutputDimension(), f.GetOutputDimension());
  std::vector<double> a(size_t(f.GetOutputDimension())), b(a.size());
  for (int k = 0; k < points; ++k) {
    // Dividing by points - 1 puts t on both 0 and 1; points must be at least 2.
    const double t = double(k) / (points - 1);
    f.Evaluate(&t, a.data());
    calc->Evaluate(&t, b.data());
    for (size_t j = 0; j < a.size(); ++j) EXPECT_NEAR(b[j], a[j], tolerance) << "t " << t << " output " << j;
  }
}

TEST(ZRMCalcFormula, ComposedTextsEvaluateLikeTheirFunctions) {
  // Numbers are written with five decimals, hence the tolerance of 1e-5 rather than an exact
  // match.
  ExpectRoundTrip(*Exponential(2, {1, 0, 0.5}, {0, 1, 0.25}), 1e-5);
  ExpectRoundTrip(*Exponential(0.5, {0.2}, {0.9}), 1e-5);
  ExpectRoundTrip(*Exponential(1, {0, 0}, {0, 0.3}), 1e-5);
  // 12-bit samples 0xABC 0x123 in AB C1 23, 16-bit samples, six 2-bit samples in 1B 80.
  std::string t;
  CreateFormula(*Sampled({0xAB, 0xC1, 0x23}, 2, 12, 1), t);
  EXPECT_EQ(t, "dup 1 exch sub 0.67106 mul exch 0.07106 mul add");  // 2748/4095, 291/4095
  ExpectRoundTrip(*Sampled({0xAB, 0xC1, 0x23}, 2, 12, 1), 1e-5);
  ExpectRoundTrip(*Sampled({0x12, 0x34, 0xFF, 0x00, 0x80, 0x01}, 3, 16, 1), 1e-5);
  // The bits read 0 1 2 3 2 0: here three positions of two outputs, in the next line six positions
  // of one.
  ExpectRoundTrip(*Sampled({0x1B, 0x80}, 3, 2, 2), 1e-5);
  ExpectRoundTrip(*Sampled({0x1B, 0x80}, 6, 2, 1), 1e-5);
  std::mt19937 rng(7);
  std::vector<uint8_t> random(3 * 37);
  for (uint8_t& v : random) v = uint8_t(rng());
  ExpectRoundTrip(*Sampled(random, 37, 8, 3), 1e-5, 997);
  // One sample leaves no interval to interpolate over; the function is constant at 200/255.
  ExpectRoundTrip(*Sampled({200}, 1, 8, 1), 1e-5);

  // A stitching function of every kind with reversed encodes, a zero-width piece and a nested one.
  std::vector<std::unique_ptr<ZRMFunction>> inner;
  inner.push_back(Exponential(3, {0.1, 0.9}, {0.7, 0.2}));
  inner.push_back(Sampled({10, 20, 250, 40, 0, 255}, 3, 8, 2));
  std::vector<std::unique_ptr<ZRMFunction>> parts;
  parts.push_back(Exponential(1, {0, 1}, {1, 0}));
  parts.push_back(Stitch(std::move(inner), {0, 1}, {0.3}, {1, 0, 0, 1}));
  parts.push_back(Exponential(2, {0.5, 0.5}, {1, 0}));
  parts.push_back(Exponential(1, {0.2, 0.4}, {0.6, 0.8}));
  // The third part has zero width, between the equal bounds 0.6 and 0.6. With 1001 points t also
  // falls exactly on 0.2 and 0.6.
  auto s = Stitch(std::move(parts), {0, 1}, {0.2, 0.6, 0.6}, {0, 1, 0, 1, 1, 0, 0.5, 1});
  ExpectRoundTrip(*s, 1e-5, 1001);
  std::vector<std::unique_ptr<ZRMFunction>> wide;
  wide.push_back(Exponential(1, {0}, {1}));
  wide.push_back(Exponential(1, {1}, {0}));
  auto shifted = Stitch(std::move(wide), {-1, 1}, {0.25}, {0, 1, 0, 1});
  ExpectRoundTrip(*shifted, 1e-5);  // the text clamps to the domain, evaluated over 0 .. 1 here

  // Composition: a calculator text then a profile.
  const double unit2[] = {0, 1};
  ZRMPSCalcFunction square(1, 1, unit2, unit2, "{dup mul}");
  auto profile = Exponential(1, {0.2, 1}, {0.8, 0});
  // Functions apply in list order. For x = 0.5 the square gives 0.25, and the profile turns that
  // into 0.35 and 0.75.
  const ZRMFunction* chain[] = {&square, profile.get()};
  auto composed = ComposeFunctions(chain, 2);
  EXPECT_EQ(composed->GetExpression(), "{dup mul dup dup 1 exch sub 0.20000 mul exch 0.80000 mul add exch 1 exch sub}");
  EXPECT_EQ(composed->GetComponents(), nullptr);
  const double x = 0.5;
  double out[2];
  composed->Evaluate(&x, out);
  EXPECT_NEAR(out[0], 0.2 + 0.25 * 0.6, 1e-9);
  EXPECT_NEAR(out[1], 0.75, 1e-9);
  const ZRMFunction* alone[] = {Exponential(1, {0}, {1}).release()};
  auto identity = ComposeFunctions(alone, 1);
  // Deleted before the evaluation below: the composed function works from its own text and not
  // from the source function.
  delete alone[0];
  EXPECT_EQ(identity->GetExpression(), "{}");
  identity->Evaluate(&x, out);
  EXPECT_EQ(out[0], 0.5);
}

TEST(ZRMCalcFormula, BoundedTexts) {
  // 40000 samples of 4 outputs write far more than the evaluator runs.
  std::vector<uint8_t> many(4 * 40000, 7);
  auto big = Sampled(many, 40000, 8, 4);
  std::string t;
  // Caught by hand rather than with EXPECT_THROW, so that the message can be compared too.
  try {
    CreateFormula(*big, t);
    ADD_FAILURE() << "no refusal";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "CreateFormula: the PS calculator text would exceed 1048576 characters.");
  }
  // A table of a million 1-bit samples is refused before its values are decoded.
  std::vector<uint8_t> bits(1000000 / 8, 0x5A);
  auto huge = Sampled(bits, 1000000, 1, 1);
  // Emptied so that the check after the refusal shows whether this call wrote anything.
  t.clear();
  try {
    CreateFormula(*huge, t);
    ADD_FAILURE() << "no refusal";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "CreateFormula: the PS calculator text would exceed 1048576 characters.");
  }
  EXPECT_TRUE(t.empty());
  // Stitching functions nested 40 deep.
  std::unique_ptr<ZRMFunction> f = Exponential(1, {0}, {1});
  for (int k = 0; k < 40; ++k) {
    std::vector<std::unique_ptr<ZRMFunction>> one;
    one.push_back(std::move(f));
    // Each pass wraps the previous function as the only part of a new one, so the depth grows by
    // one.
    f = Stitch(std::move(one), {0, 1}, {}, {0, 1});
  }
  const ZRMFunction* list[] = {f.get()};
  try {
    ComposeFunctions(list, 1);
    ADD_FAILURE() << "no refusal";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "CreateFormula: stitching functions nested too deeply for a PS calculator text.");
  }
  // An empty list has nothing to compose and is refused as well.
  EXPECT_THROW(ComposeFunctions(nullptr, 0), std::logic_error);
}

}  // namespace
