// One-dimensional polynomials on [0,1] in the Bernstein basis, carried with an absolute error
// bound, and the isolation of their roots on [0,1] (Descartes' rule of signs on the
// coefficients with subdivision, safeguarded Newton once one sign change remains).
#pragma once

#include <cstdint>
#include <vector>

class TBernsteinPoly {
 public:
  static constexpr int kMaxDegree = 12;

  TBernsteinPoly() = default;
  // Degree n with coefficients c[0..n] (missing ones 0) and an error bound.
  TBernsteinPoly(int degree, const double* coefficients, double error = 0.0);
  TBernsteinPoly(std::initializer_list<double> coefficients, double error = 0.0);

  int Degree() const { return fDegree; }
  double Error() const { return fError; }
  void SetError(double e) { fError = e; }
  double& operator[](int i) { return fC[i]; }
  double operator[](int i) const { return fC[i]; }
  const double* Coefficients() const { return fC; }

  double Evaluate(double t) const;
  void Derivative(TBernsteinPoly& result) const;

  void AddConstant(double k);
  void SubtractConstant(double k);
  void Scale(double k);
  void Divide(double k);
  void ScaleUncertain(double k, double d);
  static void ScaledCopy(TBernsteinPoly& destination, TBernsteinPoly source, double k, double d);

  void Add(const TBernsteinPoly& other);
  void Subtract(const TBernsteinPoly& other);
  static void Multiply(TBernsteinPoly& result, const TBernsteinPoly& a, const TBernsteinPoly& b);
  void MultiplyInPlace(const TBernsteinPoly& other);
  void ElevateDegree(int r);
  void ElevatedCopy(TBernsteinPoly& destination, int r) const;

  void SubdivideLeft(double x);
  void SubdivideRight(double x);
  void Restrict(double a, double b);
  void LeftCopy(TBernsteinPoly& destination, double x) const;
  void RightCopy(TBernsteinPoly& destination, double x) const;
  void RestrictedCopy(TBernsteinPoly& destination, double a, double b) const;
  void Reverse();

  double MaxAbs() const;
  bool IsZeroWithinError() const;
  bool ReduceIfNegligible(const TBernsteinPoly& reference);
  bool Equals(const TBernsteinPoly& other) const;
  bool EqualsWithinError(const TBernsteinPoly& other) const;
  static void ConstantMinus(TBernsteinPoly& destination, double k, TBernsteinPoly source);
  static void Negated(TBernsteinPoly& destination, TBernsteinPoly source);

  // Splits at 1/2; returns the multiplicity of a root at the split point (0 when none).
  int SplitAtHalf(TBernsteinPoly& left, TBernsteinPoly& right) const;
  // Appends the roots in [0,1] in increasing order; returns how many, or -1 when every
  // coefficient is exactly 0.
  int Roots(bool includeEnds, std::vector<double>& list) const;
  // Roots of this polynomial, the part [a,b] of a larger one, mapped into [a,b].
  int IsolateRoots(double a, double b, std::vector<double>& list) const;
  // -1 when all coefficients are 0; the number of sign changes when it is not 1; 1 with the
  // root in root otherwise.
  int SolveSingleRoot(double& root) const;

  // Binomial coefficient C(n, k) as a double (n up to 2 * kMaxDegree).
  static double Binomial(int n, int k);

 private:
  void CheckDegree(int degree) const;

  std::int32_t fDegree = 0;
  double fC[kMaxDegree + 1] = {};
  double fError = 0.0;
};
