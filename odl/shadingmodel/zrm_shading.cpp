/*
 * Stores the colour functions, background, bounding box and anti-alias flag common to PDF
 * shadings, and adds the geometry of the function-based, axial and radial kinds (types 1, 2 and
 * 3). Each derived constructor passes its type number and component count to the base and then
 * hands its functions to AdoptRequiredFunctions, which checks them against that count before the
 * shading takes ownership. EvalFunction hides whether the colour comes from one function with n
 * outputs or from n functions with one output each. Clone relies on the base copy constructor for
 * a deep copy of the functions. Each derived IsEqual runs the base comparison first, because that
 * is what proves the other object has the same type.
 */
#include "odl/zrm_shading.h"

#include <cmath>
#include <stdexcept>
#include <string>

// ---------------------------------------------------------------------------------------------
// ZRMShading

ZRMShading::ZRMShading(int type, int n) : type_(type), n_(n) {
  // n_ later fixes how many background values are read and which function dimensions are accepted,
  // so a count of zero or less is refused here.
  if (n <= 0)
    throw std::logic_error("ZRMShading::ZRMShading: the number of color components in the shading must be > 0.");
}

// Written out because functions_ owns its elements: each function is cloned, so the copy and the
// source can be changed or destroyed independently. The defaulted copy constructors of the derived
// classes depend on this.
ZRMShading::ZRMShading(const ZRMShading& other)
    : type_(other.type_),
      n_(other.n_),
      background_(other.background_),
      bbox_(other.bbox_),
      antiAlias_(other.antiAlias_) {
  functions_.reserve(other.functions_.size());
  for (const auto& f : other.functions_) functions_.emplace_back(f->Clone());
}

ZRMShading::~ZRMShading() = default;

bool ZRMShading::IsValid() const { return true; }

// values must point to n_ numbers, one per colour component. Null removes the background, and an
// empty vector is how its absence is recorded.
void ZRMShading::SetBackground(const double* values) {
  if (values)
    background_.assign(values, values + n_);
  else
    background_.clear();
}

// Reads exactly four numbers; null removes the box.
void ZRMShading::SetBBox(const double* values) {
  if (values)
    bbox_.assign(values, values + 4);
  else
    bbox_.clear();
}

// The shading keeps ownership of the returned function, so the pointer dangles once SetFunctions
// runs or the shading is destroyed.
ZRMFunction* ZRMShading::GetFunction(int index) const {
  if (index < 0 || index >= GetNumberOfFunctions())
    throw std::logic_error("ZRMShading::GetFunction: invalid function index.");
  return functions_[static_cast<size_t>(index)].get();
}

// Takes ownership of the pointers but not of the array holding them. Null with a number below 1
// just leaves the shading without functions. Dimensions are not checked here;
// AdoptRequiredFunctions does that first.
void ZRMShading::SetFunctions(ZRMFunction* const* functions, int number) {
  // The old functions are destroyed even if a check below throws, so the new ones must not be
  // functions this shading already holds.
  functions_.clear();
  if (number < 1) {
    if (functions) throw std::logic_error("ZRMShading::ZRMShading: functions inconsistent");
    return;
  }
  if (!functions) throw std::logic_error("ZRMShading::ZRMShading: functions inconsistent");
  // The whole array is checked before any pointer is taken, so a throw here leaves every function
  // with the caller.
  for (int i = 0; i < number; ++i)
    if (!functions[i]) throw std::logic_error("ZRMShading::ZRMShading: function must not be NULL");
  // With the room reserved, the loop below cannot fail on a reallocation after only some of the
  // pointers have changed owner.
  functions_.reserve(static_cast<size_t>(number));
  for (int i = 0; i < number; ++i) functions_.emplace_back(functions[i]);
}

// With n_ = 3 and m = 1 this accepts one 1-in, 3-out function or three 1-in, 1-out functions; two
// functions throw. When n_ is 1 both forms are the same and the first branch handles it. The
// pointers are dereferenced untested, so the caller must have ruled out null.
void ZRMShading::FunctionsSanityCheck(ZRMFunction* const* functions, int number, int m) const {
  const std::string mm = std::to_string(m);
  if (number == 1) {
    if (functions[0]->GetInputDimension() != m || functions[0]->GetOutputDimension() != n_)
      throw std::logic_error("ZRMShading::FunctionsSanityCheck: function must be " + mm + "-in, n-out");
    return;
  }
  if (number == n_) {
    for (int i = 0; i < number; ++i)
      if (functions[i]->GetInputDimension() != m || functions[i]->GetOutputDimension() != 1)
        throw std::logic_error("ZRMShading::FunctionsSanityCheck: each of the functions must be " + mm + "-in, 1-out");
    return;
  }
  throw std::logic_error("ZRMShading::FunctionsSanityCheck: expected a single " + mm +
                         "-in, n-out function or an array of n " + mm + "-in, 1-out functions");
}

// The order matters: null pointers are ruled out before FunctionsSanityCheck dereferences them,
// and ownership passes only in the last step, so a failed check leaves the functions with the
// caller.
void ZRMShading::AdoptRequiredFunctions(const char* missingMessage, ZRMFunction* const* functions, int number, int m) {
  if (number <= 0 || !functions) throw std::logic_error(missingMessage);
  for (int i = 0; i < number; ++i)
    if (!functions[i]) throw std::logic_error("ZRMShading::ZRMShading: function must not be NULL");
  FunctionsSanityCheck(functions, number, m);
  SetFunctions(functions, number);
}

// output needs room for n_ values. In the array form function i writes only output[i], which holds
// because the constructors accept only 1-out functions there.
void ZRMShading::EvalFunction(const double* input, double* output) const {
  if (functions_.empty()) throw std::logic_error("ZRMShading::EvalFunction called but shading has no Functions\n");
  if (functions_.size() == 1) {
    functions_[0]->Evaluate(input, output);
    return;
  }
  for (size_t i = 0; i < functions_.size(); ++i) functions_[i]->Evaluate(input, output + i);
}

// Functions are compared pairwise in order, so a single n-out function and an array of n functions
// are unequal even if they give the same colours.
bool ZRMShading::IsEqual(const ZRMShading& other) const {
  if (type_ != other.type_ || n_ != other.n_) return false;
  // Presence is compared before the values, so the array comparison runs only when both sides have
  // a background; the box is treated the same way.
  if (background_.empty() != other.background_.empty()) return false;
  if (!background_.empty() && !ZRMDoubleArraysEqual(background_.data(), other.background_.data(), n_)) return false;
  if (bbox_.empty() != other.bbox_.empty()) return false;
  if (!bbox_.empty() && !ZRMDoubleArraysEqual(bbox_.data(), other.bbox_.data(), 4)) return false;
  if (antiAlias_ != other.antiAlias_) return false;
  if (functions_.size() != other.functions_.size()) return false;
  for (size_t i = 0; i < functions_.size(); ++i)
    if (!functions_[i]->IsEqual(*other.functions_[i])) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// ZRMFuncBasedShading

ZRMFuncBasedShading::ZRMFuncBasedShading(int n, ZRMFunction* const* functions, int number) : ZRMShading(1, n) {
  // Two inputs, because the colour depends directly on a point (x, y).
  AdoptRequiredFunctions("ZRMFuncBasedShading::ZRMFuncBasedShading: functions are required here.", functions, number,
                         2);
}

ZRMFuncBasedShading::ZRMFuncBasedShading(const ZRMFuncBasedShading& other) = default;
ZRMShading* ZRMFuncBasedShading::Clone() const { return new ZRMFuncBasedShading(*this); }
void ZRMFuncBasedShading::Accept(ZRMShadingVisitor& visitor) { visitor.Visit(*this); }

void ZRMFuncBasedShading::SetDomain(const double* values) {
  for (int i = 0; i < 4; ++i) domain_[i] = values[i];
}
void ZRMFuncBasedShading::SetMatrix(const double* values) {
  for (int i = 0; i < 6; ++i) matrix_[i] = values[i];
}

bool ZRMFuncBasedShading::IsEqual(const ZRMShading& other) const {
  if (!ZRMShading::IsEqual(other)) return false;
  // Valid only after the base comparison, which returns false for a different type_.
  const auto& o = static_cast<const ZRMFuncBasedShading&>(other);
  return ZRMDoubleArraysEqual(matrix_, o.matrix_, 6) && ZRMDoubleArraysEqual(domain_, o.domain_, 4);
}

// ---------------------------------------------------------------------------------------------
// ZRMAxialShading

ZRMAxialShading::ZRMAxialShading(int n, const double* coords, ZRMFunction* const* functions, int number)
    : ZRMShading(2, n) {
  for (int i = 0; i < 4; ++i) coords_[i] = coords[i];
  // One input: the parameter that runs along the axis.
  AdoptRequiredFunctions("ZRMAxialShading::ZRMAxialShading: functions are required here.", functions, number, 1);
}

ZRMAxialShading::ZRMAxialShading(const ZRMAxialShading& other) = default;
ZRMShading* ZRMAxialShading::Clone() const { return new ZRMAxialShading(*this); }
void ZRMAxialShading::Accept(ZRMShadingVisitor& visitor) { visitor.Visit(*this); }

void ZRMAxialShading::SetCoords(const double* values) {
  for (int i = 0; i < 4; ++i) coords_[i] = values[i];
}
void ZRMAxialShading::SetDomain(const double* values) {
  domain_[0] = values[0];
  domain_[1] = values[1];
}
bool ZRMAxialShading::GetExtend(int index) const {
  if (index < 0 || index > 1) throw std::logic_error("ZRMAxialShading::GetExtend: index out of range.");
  return extend_[index];
}
void ZRMAxialShading::SetExtend(const bool* values) { SetExtend(values[0], values[1]); }
// Index 0 is the extension before the start of the axis, index 1 the one past its end.
void ZRMAxialShading::SetExtend(bool before, bool after) {
  extend_[0] = before;
  extend_[1] = after;
}

// Coinciding end points give the axis no direction. The comparison is exact, and neither the
// constructor nor SetCoords refuses such points.
bool ZRMAxialShading::IsValid() const { return !(coords_[0] == coords_[2] && coords_[1] == coords_[3]); }

// Equal axes need not have equal coordinates: an axial shading does not vary across its axis, so
// shifting it sideways paints the same. The axes (0,0)-(10,0) and (0,5)-(10,5) have equal vectors
// and s = 0*10 + 5*0 = 0, so they match.
bool ZRMAxialShading::IsEqual(const ZRMShading& other) const {
  if (!ZRMShading::IsEqual(other)) return false;
  const auto& o = static_cast<const ZRMAxialShading&>(other);
  const double dx = coords_[2] - coords_[0], dy = coords_[3] - coords_[1];
  const double ox = o.coords_[2] - o.coords_[0], oy = o.coords_[3] - o.coords_[1];
  // The offset between the two start points projected on the axis; zero means the shift is purely
  // perpendicular.
  const double s = (o.coords_[0] - coords_[0]) * dx + (o.coords_[1] - coords_[1]) * dy;
  return ZRMDoubleEqual(dx, ox) && ZRMDoubleEqual(dy, oy) && ZRMDoubleEqual(s, 0) &&
         ZRMDoubleArraysEqual(domain_, o.domain_, 2) && extend_[0] == o.extend_[0] && extend_[1] == o.extend_[1];
}

// ---------------------------------------------------------------------------------------------
// ZRMRadialShading

ZRMRadialShading::ZRMRadialShading(int n, const double* coords, ZRMFunction* const* functions, int number)
    : ZRMShading(3, n) {
  for (int i = 0; i < 6; ++i) coords_[i] = coords[i];
  AdoptRequiredFunctions("ZRMRadialShading::ZRMRadialShading: functions are required here.", functions, number, 1);
}

ZRMRadialShading::ZRMRadialShading(const ZRMRadialShading& other) = default;
ZRMShading* ZRMRadialShading::Clone() const { return new ZRMRadialShading(*this); }
void ZRMRadialShading::Accept(ZRMShadingVisitor& visitor) { visitor.Visit(*this); }

double ZRMRadialShading::GetDomain(int index) const {
  if (index < 0 || index > 1) throw std::logic_error("ZRMRadialShading::GetDomain: index out of range.");
  return domain_[index];
}
void ZRMRadialShading::SetDomain(const double* values) { SetDomain(values[0], values[1]); }
void ZRMRadialShading::SetDomain(double t0, double t1) {
  domain_[0] = t0;
  domain_[1] = t1;
}
bool ZRMRadialShading::GetExtend(int index) const {
  if (index < 0 || index > 1) throw std::logic_error("ZRMRadialShading::GetExtend: index out of range.");
  return extend_[index];
}
void ZRMRadialShading::SetExtend(const bool* values) { SetExtend(values[0], values[1]); }
void ZRMRadialShading::SetExtend(bool before, bool after) {
  extend_[0] = before;
  extend_[1] = after;
}

// Only two identical circles are invalid; equal centres with different radii, or equal radii with
// different centres, still pass.
bool ZRMRadialShading::IsValid() const {
  return !(coords_[0] == coords_[3] && coords_[1] == coords_[4] && coords_[2] == coords_[5]);
}

// Unlike the axial case, the coordinates are compared one by one, since moving a circle changes
// what is painted.
bool ZRMRadialShading::IsEqual(const ZRMShading& other) const {
  if (!ZRMShading::IsEqual(other)) return false;
  const auto& o = static_cast<const ZRMRadialShading&>(other);
  return ZRMDoubleArraysEqual(coords_, o.coords_, 6) && ZRMDoubleArraysEqual(domain_, o.domain_, 2) &&
         extend_[0] == o.extend_[0] && extend_[1] == o.extend_[1];
}
