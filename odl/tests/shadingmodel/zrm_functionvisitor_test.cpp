// The function visitors on every function type: gray to CMYK gives (0, 0, 0, 1 - gray), the
// transform visitor gives the transformer applied to the old function within 1/255 (sampled
// results within their grid's interpolation), slicing keeps the chosen outputs in order; the
// dimension errors as a table.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "odl/zrm_functionvisitor.h"
#include "odl/zrm_stringdatasource.h"
#include "zrm_test_transformer.h"

namespace {

// Builds small functions of one input, passes each to a visitor through Accept, collects the
// result with TakeFunction and compares it with the original by evaluating both at the same
// inputs. The helpers return raw pointers that the caller must own; the tables hold factories
// rather than functions, so each loop turn starts from a fresh object. A visitor keeps its result
// until it is taken, and a visit that throws must leave nothing to take.
const double kDomain[2] = {0, 1};

// The output count comes from c0 alone and the constructor gets bare pointers, so c1 must have at
// least as many entries.
ZRMFunction* Exponential(std::vector<double> c0, std::vector<double> c1, double n, bool range = false) {
  auto* f = new ZRMExponentialFunction(n, static_cast<int>(c0.size()), kDomain, c0.data(), c1.data());
  if (range) {
    std::vector<double> r;
    for (size_t i = 0; i < c0.size(); ++i) r.insert(r.end(), {0, 1});
    f->SetRange(r.data());
  }
  return f;
}

// The grid size is the sample count divided by the outputs, so the byte count must be a multiple
// of outputs. Nine bytes with three outputs make a grid of three points at inputs 0, 0.5 and 1,
// and the first three bytes are the outputs at 0.
ZRMFunction* Sampled(int outputs, std::vector<uint8_t> samples) {
  const int size[1] = {static_cast<int>(samples.size()) / outputs};
  std::vector<double> range;
  for (int i = 0; i < outputs; ++i) range.insert(range.end(), {0, 1});
  return new ZRMSampledFunction(1, outputs, size, 8, kDomain, range.data(),
                                std::make_unique<ZRMStringDataSource>(samples.data(), samples.size(), 8));
}

ZRMFunction* Stitching(std::vector<ZRMFunction*> parts) {
  std::vector<std::unique_ptr<ZRMFunction>> owned;
  for (ZRMFunction* p : parts) owned.emplace_back(p);
  const double bounds[1] = {0.4}, encode[4] = {0, 1, 0, 1};
  return new ZRMStitchingFunction(std::move(owned), kDomain, bounds, encode);
}

ZRMFunction* Calculator(int outputs, const std::string& code) {
  std::vector<double> range;
  for (int i = 0; i < outputs; ++i) range.insert(range.end(), {0, 1});
  return new ZRMPSCalcFunction(1, outputs, kDomain, range.data(), code);
}

// Every type with one output (gray) and with three (RGB).
std::vector<std::pair<std::string, std::function<ZRMFunction*()>>> Functions(int outputs) {
  if (outputs == 1)
    return {{"exponential", [] { return Exponential({0.1}, {0.9}, 2, true); }},
            {"sampled",
             [] {
               return Sampled(1, {0, 40, 200, 255, 90});
             }},
            {"stitching",
             [] {
               return Stitching({Exponential({0}, {1}, 1), Exponential({1}, {0.2}, 3)});
             }},
            {"calculator", [] { return Calculator(1, "{ dup mul }"); }}};
  // The calculator entry of this table turns t into (t * t, 1 - t, 0.25): at t = 0.5 that is
  // (0.25, 0.5, 0.25).
  return {{"exponential",
           [] {
             return Exponential({0.1, 0.5, 1}, {0.9, 0, 0.3}, 1);
           }},
          {"exponential with range",
           [] {
             return Exponential({0.1, 0.5, 1}, {0.9, 0, 0.3}, 2, true);
           }},
          {"sampled",
           [] {
             return Sampled(3, {0, 255, 30, 40, 200, 90, 255, 0, 128});
           }},
          {"stitching",
           [] {
             // The parts meet at (1, 0.5, 0). A jump at the bound could not be followed within
             // 1/255 by a sampled result that interpolates.
             return Stitching({Exponential({0, 0, 1}, {1, 0.5, 0}, 1), Exponential({1, 0.5, 0}, {0.2, 1, 1}, 2)});
           }},
          {"calculator", [] { return Calculator(3, "{ dup dup mul exch 1 exch sub 0.25 }"); }},
          {"exponential with a narrower range", [] {
             // The third output runs from 1 down to 0.3, so the limit 0.9 set below clips it for
             // inputs under 1/7, where 1 - 0.7 t is still above 0.9.
             ZRMFunction* f = Exponential({0.1, 0.5, 1}, {0.9, 0, 0.3}, 1);
             const double range[6] = {0, 1, 0, 1, 0, 0.9};
             f->SetRange(range);
             return f;
           }}};
}

// The fixed seed gives the same points on each call. The ends of the domain and the stitching
// bound 0.4 are listed by hand because random draws would hardly hit them.
std::vector<double> Points() {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> at(0, 1);
  std::vector<double> p = {0, 0.4, 1};
  for (int i = 0; i < 40; ++i) p.push_back(at(random));
  return p;
}

}  // namespace

TEST(ZRMFunctionVisitor, GrayToCMYK) {
  for (const auto& [name, make] : Functions(1)) {
    std::unique_ptr<ZRMFunction> gray(make());
    ZRMFunctionGrayToCMYKVisitor v;
    gray->Accept(v);
    std::unique_ptr<ZRMFunction> cmyk(v.TakeFunction());
    ASSERT_TRUE(cmyk) << name;
    // The first call handed over ownership, so a second one must return null rather than the same
    // pointer.
    EXPECT_EQ(v.TakeFunction(), nullptr);
    EXPECT_EQ(cmyk->GetFunctionType(), gray->GetFunctionType()) << name;
    EXPECT_EQ(cmyk->GetOutputDimension(), 4);
    for (double t : Points()) {
      double g = 0, c[4];
      gray->Evaluate(&t, &g);
      cmyk->Evaluate(&t, c);
      EXPECT_NEAR(c[0], 0, 1e-9) << name;
      EXPECT_NEAR(c[1], 0, 1e-9) << name;
      EXPECT_NEAR(c[2], 0, 1e-9) << name;
      // For the exponential entry gray is 0.1 + 0.8 t^2, so at t = 0.5 gray is 0.3 and the last
      // output must be 0.7.
      EXPECT_NEAR(c[3], 1 - g, 1e-6) << name << " at " << t;
    }
  }
}

TEST(ZRMFunctionVisitor, TransformThroughATransformer) {
  const TestTransformer transformer;
  for (bool force : {false, true})
    for (const auto& [name, make] : Functions(3)) {
      std::unique_ptr<ZRMFunction> rgb(make());
      ZRMFunctionTransformVisitor v(transformer, force);
      rgb->Accept(v);
      std::unique_ptr<ZRMFunction> out(v.TakeFunction());
      ASSERT_TRUE(out) << name;
      EXPECT_EQ(out->GetOutputDimension(), 4);
      // Sampled when forced or when the type cannot be converted analytically.
      // Sampled when forced, for calculator functions without a component pair and for a range
      // other than the transformer's input ranges.
      const bool sampled = force || rgb->GetFunctionType() == 4 || name == "exponential with a narrower range";
      // Type 0 is sampled, 2 exponential, 3 stitching, 4 calculator. The narrow-range entry is
      // recognised by its name above, so renaming it in the table changes what is expected here.
      EXPECT_EQ(out->GetFunctionType(), sampled ? 0 : rgb->GetFunctionType()) << name;
      for (double t : Points()) {
        double a[3], want[4], got[4];
        rgb->Evaluate(&t, a);
        transformer.Transform(a, want);
        out->Evaluate(&t, got);
        for (int k = 0; k < 4; ++k)
          EXPECT_NEAR(got[k], want[k], 1.0 / 255) << name << (force ? " forced" : "") << " at " << t << " output " << k;
      }
    }
}

TEST(ZRMFunctionVisitor, SlicingKeepsTheChosenOutputsInOrder) {
  for (const std::vector<bool>& chosen : {std::vector<bool>{true, false, true}, std::vector<bool>{false, true, false},
                                          std::vector<bool>{true, true, true}})
    for (const auto& [name, make] : Functions(3)) {
      std::unique_ptr<ZRMFunction> f(make());
      // The visitor's constructor empties the vector it is given, so it gets a copy; chosen is
      // still needed below to work out the expected outputs.
      std::vector<bool> mask = chosen;
      ZRMFunctionSlicingVisitor v(mask);
      EXPECT_TRUE(mask.empty());
      f->Accept(v);
      std::unique_ptr<ZRMFunction> out(v.TakeFunction());
      ASSERT_TRUE(out) << name;
      EXPECT_EQ(out->GetFunctionType(), f->GetFunctionType()) << name;
      // Maps each output of the result to its source index. The mask true, false, true gives 0 and
      // 2, so output 1 of the result is compared with output 2 of the original.
      std::vector<int> kept;
      for (int k = 0; k < 3; ++k)
        if (chosen[static_cast<size_t>(k)]) kept.push_back(k);
      ASSERT_EQ(out->GetOutputDimension(), static_cast<int>(kept.size()));
      for (double t : Points()) {
        double all[3], some[3];
        f->Evaluate(&t, all);
        out->Evaluate(&t, some);
        for (size_t j = 0; j < kept.size(); ++j)
          EXPECT_NEAR(some[j], all[kept[j]], 1e-9) << name << " at " << t << " output " << j;
      }
    }
}

TEST(ZRMFunctionVisitor, DimensionErrors) {
  const TestTransformer transformer;
  struct Case {
    std::function<ZRMFunction*()> make;
    int visitor;  // 0 gray to CMYK, 1 transform, 2 slicing (mask of two)
    std::string message;
  } cases[] = {
      {[] {
         return Exponential({0, 0}, {1, 1}, 1);
       },
       0,
       "ZRMFunctionGrayToCMYKVisitor::Visit(): the visited exponential interpolation function should have output "
       "dimension 1."},
      {[] { return Exponential({0}, {1}, 1); }, 1,
       "ZRMFunctionTransformVisitor::Visit(): the visited exponential interpolation function should have an output "
       "dimension that corresponds to the input space of the color conversion."},
      {[] {
         return Stitching({Exponential({0}, {1}, 1), Exponential({1}, {0}, 1)});
       },
       1,
       "ZRMFunctionTransformVisitor::Visit(): the visited stitching function should have an output dimension that "
       "corresponds to the input space of the color conversion."},
      {[] {
         return Sampled(1, {0, 255});
       },
       1,
       "ZRMFunctionTransformVisitor::Visit(): the visited sampled function should have an output dimension that "
       "corresponds to the input space of the color conversion."},
      {[] { return Exponential({0}, {1}, 1); }, 2,
       "ZRMFunctionSlicingVisitor::Visit(): the dimensions of the function visitor and the visited exponential "
       "interpolation function are not compatible."},
      {[] { return Calculator(1, "{ }"); }, 2,
       "ZRMFunctionSlicingVisitor::Visit(): the dimensions of the function visitor and the visited PostScript "
       "calculator function are not compatible."},
      {[] {
         return Sampled(1, {0, 255});
       },
       2,
       "ZRMFunctionSlicingVisitor::Visit(): the dimensions of the function visitor and the visited sampled function "
       "are not compatible."},
      {[] {
         return Stitching({Exponential({0}, {1}, 1), Exponential({1}, {0}, 1)});
       },
       2,
       "ZRMFunctionSlicingVisitor::Visit(): the dimensions of the function visitor and the visited stitching function "
       "are not compatible."},
  };
  for (const Case& k : cases) {
    std::unique_ptr<ZRMFunction> f(k.make());
    // The visitor number must be 0, 1 or 2; any other value leaves this null and the Accept call
    // below dereferences it.
    std::unique_ptr<ZRMFunctionResultVisitor> v;
    // Made anew for each row because the slicing constructor empties it. Two entries against the
    // one output of the slicing rows' functions is the mismatch under test.
    std::vector<bool> mask = {true, false};
    if (k.visitor == 0) v = std::make_unique<ZRMFunctionGrayToCMYKVisitor>();
    if (k.visitor == 1) v = std::make_unique<ZRMFunctionTransformVisitor>(transformer, false);
    if (k.visitor == 2) v = std::make_unique<ZRMFunctionSlicingVisitor>(mask);
    try {
      f->Accept(*v);
      ADD_FAILURE() << "no error: " << k.message;
    } catch (const std::logic_error& e) {
      EXPECT_EQ(std::string(e.what()), k.message);
    }
    EXPECT_EQ(v->TakeFunction(), nullptr);
  }
}
