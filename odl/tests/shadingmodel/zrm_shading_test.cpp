/*
 * Builds function-based, axial and radial shadings (types 1, 2 and 3) from small generated
 * functions and checks their construction, equality, cloning, reference counts and visitor
 * dispatch. Ownership runs through all of it: a shading takes over the function pointers it is
 * given once its constructor succeeds, but leaves them with the caller when it throws. The helpers
 * that build shadings follow that rule, so that each function is deleted exactly once. Errors are
 * compared by their full message text.
 */
#include "odl/zrm_shading.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Catches only logic_error, so an exception of another kind escapes and fails the test. An empty
// result means that nothing was thrown, which is how the table below marks a valid combination.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "";
}

const double kUnit[] = {0, 1, 0, 1};

// A 1-in (or 2-in) exponential-like function of the outputs asked for.
ZRMFunction* Fn(int inputs, int outputs, double c1 = 1) {
  if (inputs == 1) {
    std::vector<double> c0(size_t(outputs), 0), c1s(size_t(outputs), c1);
    return new ZRMExponentialFunction(1, outputs, kUnit, c0.data(), c1s.data());
  }
  std::vector<double> range(size_t(2 * outputs), 0);
  for (int j = 0; j < outputs; ++j) range[size_t(2 * j + 1)] = 1;
  std::string body = "{";
  for (int j = 1; j < inputs; ++j) body += "pop ";
  for (int j = 1; j < outputs; ++j) body += "dup ";
  return new ZRMPSCalcFunction(inputs, outputs, kUnit, range.data(), body + "}");
}

// Deletes the functions a failed constructor left with the caller.
struct Owned {
  std::vector<ZRMFunction*> f;
  ~Owned() {
    for (ZRMFunction* p : f) delete p;
  }
  ZRMFunction* const* data() { return f.data(); }
  int size() const { return int(f.size()); }
  void Adopted() { f.clear(); }
};

TEST(ZRMShading, FunctionsSanityAndConstructorMessages) {
  struct Case {
    int type, n;
    std::vector<std::pair<int, int>> functions;  // inputs, outputs
    std::string message;
  };
  // A shading of n components accepts either one function with n outputs or n functions with one
  // output each; type 1 needs two inputs, types 2 and 3 one. The failing rows break one of these
  // conditions at a time.
  const std::vector<Case> table = {
      {1, 3, {{2, 3}}, ""},
      {1, 3, {{2, 1}, {2, 1}, {2, 1}}, ""},
      {1,
       3,
       {{2, 1}, {2, 1}},
       "ZRMShading::FunctionsSanityCheck: expected a single 2-in, n-out function or an array of n 2-in, 1-out "
       "functions"},
      {1, 3, {{1, 3}}, "ZRMShading::FunctionsSanityCheck: function must be 2-in, n-out"},
      {2, 3, {{1, 1}, {1, 3}, {1, 1}}, "ZRMShading::FunctionsSanityCheck: each of the functions must be 1-in, 1-out"},
      {2, 1, {{1, 1}}, ""},
      {2, 1, {{1, 2}}, "ZRMShading::FunctionsSanityCheck: function must be 1-in, n-out"},
      {3, 2, {{1, 1}, {1, 1}}, ""},
      {1, 1, {}, "ZRMFuncBasedShading::ZRMFuncBasedShading: functions are required here."},
      {2, 1, {}, "ZRMAxialShading::ZRMAxialShading: functions are required here."},
      {3, 1, {}, "ZRMRadialShading::ZRMRadialShading: functions are required here."},
      {2, 0, {{1, 1}}, "ZRMShading::ZRMShading: the number of color components in the shading must be > 0."},
  };
  // Serves two classes: the radial shading takes six numbers, two centres each followed by a
  // radius, and the axial one the first four as two points.
  const double coords[6] = {0, 0, 0, 1, 0, 1};
  for (const Case& c : table) {
    SCOPED_TRACE(c.message);
    Owned own;
    for (auto [m, n] : c.functions) own.f.push_back(Fn(m, n));
    ZRMShading* made = nullptr;
    const std::string error = ErrorOf([&] {
      // An empty list is passed as a null pointer with a count of 0, since data() of an empty
      // vector need not be null.
      ZRMFunction* const* fs = own.size() ? own.data() : nullptr;
      if (c.type == 1) made = new ZRMFuncBasedShading(c.n, fs, own.size());
      if (c.type == 2) made = new ZRMAxialShading(c.n, coords, fs, own.size());
      if (c.type == 3) made = new ZRMRadialShading(c.n, coords, fs, own.size());
    });
    EXPECT_EQ(error, c.message);
    // Set only when the constructor returned, so this is the one case in which the functions have
    // changed hands; deleting the shading deletes them too.
    if (made) {
      own.Adopted();
      EXPECT_EQ(made->GetShadingType(), c.type);
      EXPECT_EQ(made->GetNumberOfFunctions(), int(c.functions.size()));
      delete made;
    }
  }
  // A null function among the given ones.
  Owned own;
  // The constructor throws, so both entries stay with own, whose delete does nothing for the null
  // one.
  own.f = {Fn(1, 1), nullptr};
  EXPECT_EQ(ErrorOf([&] { ZRMAxialShading s(2, coords, own.data(), 2); }),
            "ZRMShading::ZRMShading: function must not be NULL");
}

// Makes an axial shading with a single function of n outputs. If the constructor throws, the
// function still belongs to this helper and is freed before the exception goes on.
std::unique_ptr<ZRMAxialShading> Axial(double x0, double y0, double x1, double y1, int n = 1, double c1 = 1) {
  const double coords[] = {x0, y0, x1, y1};
  ZRMFunction* f = Fn(1, n, c1);
  try {
    return std::make_unique<ZRMAxialShading>(n, coords, &f, 1);
  } catch (...) {
    delete f;
    throw;
  }
}

TEST(ZRMShading, AxialEqualityIsTheColourField) {
  auto a = Axial(0, 0, 1, 0);
  // Moving the axis sideways changes no colour: along (0,0)-(1,0) and (0,5)-(1,5) the colour
  // depends on x alone and in the same way. Shifting or stretching the axis along its own
  // direction, as in the next two checks, does change it.
  EXPECT_TRUE(a->IsEqual(*Axial(0, 5, 1, 5)));
  EXPECT_FALSE(a->IsEqual(*Axial(0.5, 0, 1.5, 0)));
  EXPECT_FALSE(a->IsEqual(*Axial(0, 0, 2, 0)));
  // Differences of 1e-11 are tolerated; 1e-9 is already too much.
  EXPECT_TRUE(a->IsEqual(*Axial(1e-11, 0, 1, 0)));
  EXPECT_FALSE(a->IsEqual(*Axial(1e-9, 0, 1 + 1e-9, 0)));
  EXPECT_FALSE(a->IsEqual(*Axial(0, 0, 1, 0, 1, 0.5)));  // another function
  auto b = Axial(0, 0, 1, 0);
  b->SetExtend(true, false);
  EXPECT_FALSE(a->IsEqual(*b));
  // Each property is put back before the next is changed, so every inequality has a single cause.
  b->SetExtend(false, false);
  const double bg[] = {0.25};
  b->SetBackground(bg);
  EXPECT_FALSE(a->IsEqual(*b));
  b->SetBackground(nullptr);
  b->SetAntiAlias(true);
  EXPECT_FALSE(a->IsEqual(*b));
  // An axis of no length can be constructed; only IsValid reports it.
  EXPECT_FALSE(Axial(1, 1, 1, 1)->IsValid());
  EXPECT_TRUE(a->IsValid());
  EXPECT_EQ(ErrorOf([&] { a->GetExtend(2); }), "ZRMAxialShading::GetExtend: index out of range.");
  EXPECT_EQ(ErrorOf([&] { a->GetFunction(1); }), "ZRMShading::GetFunction: invalid function index.");
  EXPECT_EQ(ErrorOf([&] { a->GetFunction(-1); }), "ZRMShading::GetFunction: invalid function index.");
}

TEST(ZRMShading, RadialValidityDomainAndExtend) {
  ZRMFunction* f = Fn(1, 1);
  // Two identical circles are accepted by the constructor but are not valid. Raising the second
  // radius from 3 to 4 is enough to make them so.
  const double same[] = {1, 2, 3, 1, 2, 3};
  ZRMRadialShading r(1, same, &f, 1);
  EXPECT_FALSE(r.IsValid());
  r.SetR1(4);
  EXPECT_TRUE(r.IsValid());
  EXPECT_EQ(r.GetDomain(1), 1);
  EXPECT_EQ(ErrorOf([&] { r.GetDomain(2); }), "ZRMRadialShading::GetDomain: index out of range.");
  EXPECT_EQ(ErrorOf([&] { r.GetExtend(-1); }), "ZRMRadialShading::GetExtend: index out of range.");
  std::unique_ptr<ZRMShading> copy(r.Clone());
  EXPECT_TRUE(copy->IsEqual(r));
  r.SetDomain(0, 2);
  EXPECT_FALSE(copy->IsEqual(r));
}

TEST(ZRMShading, CountsFunctionsEvaluationAndClones) {
  auto a = Axial(0, 0, 1, 0);
  // A new shading starts with no references, not with one. Release returns true when the last
  // reference goes but does not delete the object, which is why it can be used again below.
  EXPECT_EQ(a->GetRefCount(), 0);
  a->AddRef();
  EXPECT_TRUE(a->Release());
  a->AddRef();
  a->AddRef();
  EXPECT_FALSE(a->Release());

  // Two 1-output functions write their values in order.
  const double coords[] = {0, 0, 1, 0};
  ZRMFunction* two[] = {Fn(1, 1, 0.5), Fn(1, 1, 0.25)};
  ZRMAxialShading s(2, coords, two, 2);
  const double t = 1;
  double out[2] = {};
  s.EvalFunction(&t, out);
  EXPECT_DOUBLE_EQ(out[0], 0.5);
  EXPECT_DOUBLE_EQ(out[1], 0.25);

  const double bbox[] = {1, 2, 3, 4}, bg[] = {0.1, 0.2};
  s.SetBBox(bbox);
  s.SetBackground(bg);
  // Held as a raw pointer because the last ZRM_ShadingRelease below deletes it; a smart pointer
  // would delete it a second time.
  ZRMShading* copy = s.Clone();
  EXPECT_EQ(copy->GetRefCount(), 0);
  EXPECT_TRUE(copy->IsEqual(s));
  // A null pointer with a count of 0 is the accepted way to remove the functions. The mismatched
  // pairs below, a pointer with 0 or null with 1, are refused, and the function offered there
  // remains the caller's to delete.
  s.SetFunctions(nullptr, 0);
  s.SetBBox(nullptr);
  EXPECT_EQ(s.GetNumberOfFunctions(), 0);
  EXPECT_EQ(ErrorOf([&] { s.EvalFunction(&t, out); }),
            "ZRMShading::EvalFunction called but shading has no Functions\n");
  ZRMFunction* one = Fn(1, 2);
  EXPECT_EQ(ErrorOf([&] { s.SetFunctions(&one, 0); }), "ZRMShading::ZRMShading: functions inconsistent");
  EXPECT_EQ(ErrorOf([&] { s.SetFunctions(nullptr, 1); }), "ZRMShading::ZRMShading: functions inconsistent");
  delete one;
  // The copy keeps its own functions, background and box.
  copy->EvalFunction(&t, out);
  EXPECT_DOUBLE_EQ(out[1], 0.25);
  EXPECT_DOUBLE_EQ(copy->GetBBox()[3], 4);
  EXPECT_DOUBLE_EQ(copy->GetBackground()[1], 0.2);
  // The stream's helpers: the holder dropping the last reference destroys the shading.
  ZRM_ShadingAddRef(copy);
  ZRM_ShadingAddRef(copy);
  ZRM_ShadingRelease(copy);
  EXPECT_EQ(copy->GetRefCount(), 1);
  ZRM_ShadingRelease(copy);  // deleted: the sanitizer checks
}

// Notes the type number of each overload called, so one vector shows both which Visit was chosen
// and in what order.
struct Recorder : ZRMShadingVisitor {
  std::vector<int> seen;
  void Visit(ZRMFuncBasedShading&) override { seen.push_back(1); }
  void Visit(ZRMAxialShading&) override { seen.push_back(2); }
  void Visit(ZRMRadialShading&) override { seen.push_back(3); }
};

TEST(ZRMShading, AcceptCallsTheVisitOfItsClass) {
  ZRMFunction* f2 = Fn(2, 1);
  ZRMFuncBasedShading fb(1, &f2, 1);
  const double m[] = {2, 0, 0, 2, 1, 1};
  fb.SetMatrix(m);
  std::unique_ptr<ZRMShading> fb2(fb.Clone());
  EXPECT_TRUE(fb2->IsEqual(fb));
  const double d[] = {0, 2, 0, 1};
  // The clone comes back as the base class, so the cast is needed to reach SetDomain. Only the
  // clone's domain changes, which is enough to make the two unequal.
  static_cast<ZRMFuncBasedShading&>(*fb2).SetDomain(d);
  EXPECT_FALSE(fb2->IsEqual(fb));
  const double c[] = {0, 0, 0, 1, 1, 1};
  ZRMFunction* f1 = Fn(1, 1);
  ZRMRadialShading r(1, c, &f1, 1);
  auto a = Axial(0, 0, 1, 1);
  Recorder v;
  fb.Accept(v);
  a->Accept(v);
  r.Accept(v);
  EXPECT_EQ(v.seen, (std::vector<int>{1, 2, 3}));
  // Shadings of different classes can be compared and are simply unequal.
  EXPECT_FALSE(a->IsEqual(r));
}

}  // namespace
