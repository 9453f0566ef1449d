// Bernstein polynomials with error bounds and root isolation on [0,1].
#include "ADT/BernsteinPoly.h"

#include <algorithm>
#include <boost/math/special_functions/binomial.hpp>
#include <cmath>

#include "ADT/Exception.h"

namespace {
// Polynomials are held as Bernstein coefficients fC[0..fDegree] plus one error bound fError, and
// arithmetic, degree changes and subdivision all work directly on those coefficients. Results are
// mostly built in a local object and assigned last, so an output may be the same object as an
// input. Roots rejects the all-zero polynomial and then starts the recursion in IsolateRoots.
// There SolveSingleRoot counts sign changes and refines a lone root, while SplitAtHalf cuts any
// interval with several changes in two. Products and degree elevation share one read-only binomial
// table.
constexpr double kParamEpsilon = 1.0 / 17592186044416.0;  // 2^-44

// Binomial table C(n, k) for n up to 24, filled once from Boost.Math.
struct TBinomialTable {
  double v[25][25] = {};
  TBinomialTable() {
    for (unsigned n = 0; n <= 24; ++n)
      for (unsigned k = 0; k <= n; ++k) v[n][k] = boost::math::binomial_coefficient<double>(n, k);
  }
};
const TBinomialTable& Binomials() {
  // The function-local static is built on the first call, and C++ makes that initialization happen
  // once even when threads race to it.
  static const TBinomialTable table;
  return table;
}

int Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// One de Casteljau combination; skipped when the inputs are equal so that equal neighbours
// stay bit-identical.
inline double Lerp(double a, double b, double x) {
  if (a == b) return a;
  return (1.0 - x) * a + x * b;
}
}  // namespace

double TBernsteinPoly::Binomial(int n, int k) {
  // Out-of-range arguments yield 0, the usual convention for binomials, and this also keeps the
  // table index within 0..24.
  if (n < 0 || k < 0 || k > n || n > 24) return 0.0;
  return Binomials().v[n][k];
}

void TBernsteinPoly::CheckDegree(int degree) const {
  // Callers keep degrees within 12; a larger one would overrun the coefficient record.
  if (degree < 0 || degree > kMaxDegree)
    ADT::ThrowAccessViolation("ADT/Private/Source/bernstein", __LINE__);
}

TBernsteinPoly::TBernsteinPoly(int degree, const double* coefficients, double error) : fError(error) {
  // The check has to come before the loop, which writes degree + 1 entries into the fixed-size fC.
  CheckDegree(degree);
  fDegree = degree;
  // A null coefficient pointer is allowed and gives the zero polynomial of the requested degree.
  for (int i = 0; i <= degree; ++i) fC[i] = coefficients ? coefficients[i] : 0.0;
}

TBernsteinPoly::TBernsteinPoly(std::initializer_list<double> coefficients, double error)
    : fError(error) {
  // An empty list gives degree -1, which CheckDegree rejects before anything is stored.
  CheckDegree(static_cast<int>(coefficients.size()) - 1);
  fDegree = static_cast<int>(coefficients.size()) - 1;
  int i = 0;
  for (double c : coefficients) fC[i++] = c;
}

double TBernsteinPoly::Evaluate(double t) const {
  const int n = fDegree;
  // Parameters within 2^-44 of an end return the end coefficient itself, so the value there
  // carries no rounding from the sum below.
  if (std::fabs(t) < kParamEpsilon) return fC[0];
  if (std::fabs(1.0 - t) < kParamEpsilon) return fC[n];
  if (n == 0) return fC[0];
  double s = 1.0 - t;
  double powS[kMaxDegree + 1];
  powS[0] = 1.0;
  // Powers of 1 - t are tabulated because the sum needs them in falling order, while powT can
  // simply grow by one factor per term.
  for (int i = 1; i <= n; ++i) powS[i] = powS[i - 1] * s;
  double powT = 1.0;
  double sum = 0.0;
  const auto& b = Binomials();
  for (int j = 0; j <= n; ++j) {
    sum += b.v[n][j] * powS[n - j] * powT * fC[j];
    powT *= t;
  }
  return sum;
}

void TBernsteinPoly::Derivative(TBernsteinPoly& result) const {
  if (fDegree == 0) {
    result = TBernsteinPoly();
    return;
  }
  TBernsteinPoly d;
  d.fDegree = fDegree - 1;
  // The derivative's coefficients are the degree times neighbouring differences: {0, 1, 4} of
  // degree 2 becomes {2, 6} of degree 1.
  for (int i = 0; i < fDegree; ++i) d.fC[i] = fDegree * (fC[i + 1] - fC[i]);
  d.fError = fError * 0.001;
  result = d;
}

void TBernsteinPoly::AddConstant(double k) {
  // The Bernstein basis sums to 1, so adding k to every coefficient adds exactly k to the
  // polynomial; the error bound is left as it was.
  for (int i = 0; i <= fDegree; ++i) fC[i] += k;
}
void TBernsteinPoly::SubtractConstant(double k) {
  for (int i = 0; i <= fDegree; ++i) fC[i] -= k;
}
void TBernsteinPoly::Scale(double k) {
  for (int i = 0; i <= fDegree; ++i) fC[i] *= k;
  fError *= std::fabs(k);
}
// k must be nonzero, because both the coefficients and the bound are divided by it.
void TBernsteinPoly::Divide(double k) {
  for (int i = 0; i <= fDegree; ++i) fC[i] /= k;
  fError /= std::fabs(k);
}
void TBernsteinPoly::ScaleUncertain(double k, double d) {
  // The largest coefficient must be read before the loop scales fC. The new bound covers a factor
  // k that is itself uncertain by d: m * d from the factor, |k| * fError from the coefficients,
  // and the product of both errors.
  double m = MaxAbs();
  fError = m * d + std::fabs(k) * fError + fError * d;
  for (int i = 0; i <= fDegree; ++i) fC[i] *= k;
}
void TBernsteinPoly::ScaledCopy(TBernsteinPoly& destination, TBernsteinPoly source, double k,
                                double d) {
  source.ScaleUncertain(k, d);
  destination = source;
}

void TBernsteinPoly::Add(const TBernsteinPoly& other) {
  // Coefficients can only be combined at equal degree. Either this object is raised here, or a
  // raised copy of the other operand is passed to a second call, which then finds equal degrees
  // and recurses no further.
  if (other.fDegree > fDegree) ElevateDegree(other.fDegree - fDegree);
  if (other.fDegree < fDegree) {
    TBernsteinPoly raised;
    other.ElevatedCopy(raised, fDegree - other.fDegree);
    Add(raised);
    return;
  }
  for (int i = 0; i <= fDegree; ++i) fC[i] += other.fC[i];
  fError += other.fError;
}

void TBernsteinPoly::Subtract(const TBernsteinPoly& other) {
  if (other.fDegree > fDegree) ElevateDegree(other.fDegree - fDegree);
  if (other.fDegree < fDegree) {
    TBernsteinPoly raised;
    other.ElevatedCopy(raised, fDegree - other.fDegree);
    Subtract(raised);
    return;
  }
  for (int i = 0; i <= fDegree; ++i) fC[i] -= other.fC[i];
  // Errors add in a subtraction too, since the two deviations may point in opposite directions.
  fError += other.fError;
}

void TBernsteinPoly::Multiply(TBernsteinPoly& result, const TBernsteinPoly& a,
                              const TBernsteinPoly& b) {
  const int m = a.fDegree, n = b.fDegree;
  TBernsteinPoly r;
  // The sum of the degrees must be checked before the loop writes r.fC[m + n].
  r.CheckDegree(m + n);
  r.fDegree = m + n;
  const auto& bin = Binomials();
  for (int k = 0; k <= m + n; ++k) {
    double sum = 0.0;
    // The limits keep both i within 0..m and j = k - i within 0..n. For {0, 1} times {0, 1} this
    // yields {0, 0, 1}, which is t squared.
    for (int i = std::max(0, k - n); i <= std::min(k, m); ++i) {
      int j = k - i;
      sum += bin.v[m][i] * bin.v[n][j] / bin.v[m + n][k] * a.fC[i] * b.fC[j];
    }
    r.fC[k] = sum;
  }
  // On [0,1] a polynomial never exceeds its largest coefficient in magnitude, so these maxima
  // bound how far each factor can magnify the other's error.
  double ma = a.MaxAbs(), mb = b.MaxAbs();
  r.fError = ma * b.fError + mb * a.fError + a.fError * b.fError;
  result = r;
}

void TBernsteinPoly::MultiplyInPlace(const TBernsteinPoly& other) { Multiply(*this, *this, other); }

// Rewrites the same polynomial with r more coefficients; the curve and the error bound do not
// change. For example {0, 2} raised by 1 becomes {0, 1, 2}. Zero or negative r does nothing.
void TBernsteinPoly::ElevateDegree(int r) {
  if (r <= 0) return;
  const int n = fDegree;
  CheckDegree(n + r);
  const auto& bin = Binomials();
  double c[kMaxDegree + 1] = {};
  c[0] = fC[0];
  c[n + r] = fC[n];
  for (int i = n + r - 1; i >= 1; --i) {
    double sum = 0.0;
    for (int j = std::max(0, i - r); j <= std::min(i, n); ++j)
      sum += bin.v[n][j] * bin.v[r][i - j] / bin.v[n + r][i] * fC[j];
    c[i] = sum;
  }
  fDegree = n + r;
  std::copy(c, c + kMaxDegree + 1, fC);
}

void TBernsteinPoly::ElevatedCopy(TBernsteinPoly& destination, int r) const {
  TBernsteinPoly copy = *this;
  copy.ElevateDegree(r);
  destination = copy;
}

void TBernsteinPoly::SubdivideLeft(double x) {
  if (x == 1.0) return;
  const int n = fDegree;
  // Works in place, so k must run downwards: each step needs fC[k - 1] from the previous round.
  // With x = 0.5, {0, 1, 4} turns into {0, 0.5, 2.5} and then {0, 0.5, 1.5}, whose last entry is
  // the value at x.
  for (int i = 1; i <= n; ++i)
    for (int k = n; k >= i; --k) fC[k] = Lerp(fC[k - 1], fC[k], x);
}

void TBernsteinPoly::SubdivideRight(double x) {
  const int n = fDegree;
  // The mirror image of SubdivideLeft: k runs upwards because each step needs the old fC[k + 1],
  // and fC[0] ends as the value at x.
  for (int level = n - 1; level >= 0; --level)
    for (int k = 0; k <= level; ++k) fC[k] = Lerp(fC[k], fC[k + 1], x);
}

void TBernsteinPoly::Restrict(double a, double b) {
  if (a <= b) {
    // Cuts first at whichever side leaves the larger divisor for rescaling the other bound. For a
    // = 0.25, b = 0.5 the right part from 0.25 is taken, then its left third, since 0.25 / 0.75 =
    // 1/3.
    if (std::fabs(b) > std::fabs(1.0 - a)) {
      SubdivideLeft(b);
      if (b != 0.0) SubdivideRight(a / b);
    } else {
      SubdivideRight(a);
      if (a != 1.0) SubdivideLeft((b - a) / (1.0 - a));
    }
  } else {
    // A descending range is handled by mirroring the polynomial, which makes the bounds ascending,
    // so the recursion goes one level deep.
    Reverse();
    Restrict(1.0 - a, 1.0 - b);
  }
}

void TBernsteinPoly::LeftCopy(TBernsteinPoly& destination, double x) const {
  TBernsteinPoly c = *this;
  c.SubdivideLeft(x);
  destination = c;
}
void TBernsteinPoly::RightCopy(TBernsteinPoly& destination, double x) const {
  TBernsteinPoly c = *this;
  c.SubdivideRight(x);
  destination = c;
}
void TBernsteinPoly::RestrictedCopy(TBernsteinPoly& destination, double a, double b) const {
  TBernsteinPoly c = *this;
  c.Restrict(a, b);
  destination = c;
}

void TBernsteinPoly::Reverse() { std::reverse(fC, fC + fDegree + 1); }

double TBernsteinPoly::MaxAbs() const {
  double m = 0.0;
  for (int i = 0; i <= fDegree; ++i) m = std::max(m, std::fabs(fC[i]));
  return m;
}

bool TBernsteinPoly::IsZeroWithinError() const {
  // The negated comparison makes a NaN coefficient count as nonzero.
  for (int i = 0; i <= fDegree; ++i)
    if (!(std::fabs(fC[i]) <= fError)) return false;
  return true;
}

// Compares coefficient by coefficient with the reference. Entries below a millionth of their
// counterpart are zeroed even when the result is false; the whole polynomial is replaced by the
// default one only if no entry exceeds a thousandth.
bool TBernsteinPoly::ReduceIfNegligible(const TBernsteinPoly& reference) {
  for (int i = 0; i <= fDegree; ++i)
    if (std::fabs(fC[i]) < 1e-6 * std::fabs(reference.fC[i])) fC[i] = 0.0;
  for (int i = 0; i <= fDegree; ++i)
    if (std::fabs(fC[i]) > 0.001 * std::fabs(reference.fC[i])) return false;
  *this = TBernsteinPoly();
  return true;
}

bool TBernsteinPoly::Equals(const TBernsteinPoly& other) const {
  if (fDegree != other.fDegree || fError != other.fError) return false;
  for (int i = 0; i <= fDegree; ++i)
    if (fC[i] != other.fC[i]) return false;
  return true;
}

bool TBernsteinPoly::EqualsWithinError(const TBernsteinPoly& other) const {
  if (fDegree != other.fDegree) return false;
  // The smaller of the two bounds applies, so the test is as strict as the more precise operand.
  double e = std::min(fError, other.fError);
  for (int i = 0; i <= fDegree; ++i)
    if (!(std::fabs(fC[i] - other.fC[i]) <= e)) return false;
  return true;
}

void TBernsteinPoly::ConstantMinus(TBernsteinPoly& destination, double k, TBernsteinPoly source) {
  for (int i = 0; i <= source.fDegree; ++i) source.fC[i] = k - source.fC[i];
  destination = source;
}

void TBernsteinPoly::Negated(TBernsteinPoly& destination, TBernsteinPoly source) {
  for (int i = 0; i <= source.fDegree; ++i) source.fC[i] = -source.fC[i];
  destination = source;
}

// Returns the multiplicity to record for a root exactly at 0.5, or 0 if the middle value is
// nonzero.
int TBernsteinPoly::SplitAtHalf(TBernsteinPoly& left, TBernsteinPoly& right) const {
  TBernsteinPoly l, r;
  LeftCopy(l, 0.5);
  RightCopy(r, 0.5);
  const int n = fDegree;
  double v = l.fC[n];
  // Both halves must agree on the shared middle value, otherwise rounding could let a root show up
  // in both or in neither.
  if (l.fC[n] != r.fC[0]) {
    v = 0.5 * (l.fC[n] + r.fC[0]);
    l.fC[n] = v;
    r.fC[0] = v;
  }
  left = l;
  right = r;
  if (v != 0.0) return 0;
  // Zeros are counted outwards from the middle on both sides, the shared one included. For {1, -1,
  // 1} the halves are {1, 0, 0} and {0, 0, 1}, so both counts are 2 and 0.5 is a double root.
  int zl = 1, zr = 1, sl = 0, sr = 0;
  int il = n - 1, ir = 1;
  bool leftDone = false, rightDone = false;
  while (!leftDone || !rightDone) {
    if (!leftDone) {
      if (il < 0) {
        leftDone = true;
      } else if (l.fC[il] != 0.0) {
        sl = Sign(l.fC[il]);
        leftDone = true;
      } else {
        ++zl;
        --il;
      }
    }
    if (!rightDone) {
      if (ir > n) {
        rightDone = true;
      } else if (r.fC[ir] != 0.0) {
        sr = Sign(r.fC[ir]);
        rightDone = true;
      } else {
        ++zr;
        ++ir;
      }
    }
  }
  int e = std::min(zl, zr);
  bool oppositeSigns = sl * sr < 0;
  bool odd = (e % 2) == 1;
  // A root of odd multiplicity changes the sign and one of even multiplicity does not, so a count
  // whose parity disagrees with the signs is raised by one.
  if (oppositeSigns != odd) ++e;
  return e;
}

// Returns -1 for all-zero coefficients, 1 with root set, or else the number of sign changes with
// root untouched. That number exceeds the count of roots in the open interval by an even amount,
// so 0 means none and 1 means exactly one.
int TBernsteinPoly::SolveSingleRoot(double& root) const {
  const int n = fDegree;
  // Step 1: sign changes of the coefficient sequence, zeros skipped.
  int s0 = 0, i1 = -1, i2 = -1, k = 0, last = 0;
  bool inFirstRun = true;
  for (int i = 0; i <= n; ++i) {
    int s = Sign(fC[i]);
    if (s == 0) continue;
    if (s0 == 0) {
      s0 = s;
      last = s;
      i1 = i;
      continue;
    }
    if (s == last) {
      // i1 ends as the last nonzero index before the first sign change and i2 as the index where
      // the sign flips, which brackets the crossing of the control polygon.
      if (inFirstRun) i1 = i;
    } else {
      inFirstRun = false;
      ++k;
      i2 = i;
      last = s;
    }
  }
  if (s0 == 0) return -1;
  if (k != 1) return k;

  // Step 3: start where the control polygon crosses zero.
  double d = fC[i2] - fC[i1];
  double h;
  if (std::fabs(d) < 1e-30)
    h = (i1 + (i2 - i1) / 2.0) / n;
  else
    h = static_cast<double>(i1) / n - (static_cast<double>(i2 - i1) / n) * fC[i1] / d;

  TBernsteinPoly D;
  Derivative(D);
  double v = Evaluate(h);
  if (v == 0.0) {
    root = h;
    return 1;
  }
  // Newton is tried only if the slope outweighs the value; the strict comparison also rules out a
  // zero slope in the division below.
  bool newton = std::fabs(D.Evaluate(h)) > std::fabs(v);
  double lo = 0.0, hi = 1.0;
  // Each iteration at least halves the bracket or ends; the cap guards against NaN input.
  for (int iteration = 0; iteration < 400; ++iteration) {
    double trial = 0.5 * (lo + hi);
    double step = 0.0;
    if (newton) {
      double dv = D.Evaluate(h);
      step = -v / dv;
      double next = h + step;
      // A Newton step that leaves the open bracket is dropped and the midpoint is used instead.
      if (next > lo && next < hi)
        trial = next;
      else
        newton = false;
    }
    v = Evaluate(trial);
    if (v == 0.0) {
      root = trial;
      return 1;
    }
    int sv = Sign(v);
    double probe = trial + step;
    bool bracketed = false;
    // s0 is the sign just right of 0, so a trial with that sign still lies before the root.
    if (sv == s0) {
      // The root lies to the right.
      if (newton && step > 0) {
        // Probing one more step ahead can pin the root from both sides at once; otherwise Newton
        // may creep up from one side and leave the far bound in place.
        if (probe < hi && Sign(Evaluate(probe)) == -sv) {
          lo = trial;
          hi = probe;
          bracketed = true;
        } else if (step < kParamEpsilon && trial + kParamEpsilon < hi &&
                   Sign(Evaluate(trial + kParamEpsilon)) == -sv) {
          hi = trial + kParamEpsilon;
        }
      }
      if (!bracketed) lo = trial;
    } else {
      // The root lies to the left.
      if (newton && step < 0) {
        if (probe > lo && Sign(Evaluate(probe)) == -sv) {
          lo = probe;
          hi = trial;
          bracketed = true;
        } else {
          hi = trial;
          if (-step < kParamEpsilon && trial - kParamEpsilon > lo &&
              Sign(Evaluate(trial - kParamEpsilon)) == -sv)
            lo = trial - kParamEpsilon;
        }
      } else {
        hi = trial;
      }
    }
    double dt = D.Evaluate(trial);
    if (hi - lo <= kParamEpsilon) {
      double r = 0.5 * (lo + hi);
      // One last Newton correction sharpens the midpoint, accepted only if it stays inside the
      // final bracket.
      if (std::fabs(dt) * (hi - lo) > std::fabs(v)) {
        double nr = trial - v / dt;
        if (nr >= lo && nr <= hi) r = nr;
      }
      root = r;
      return 1;
    }
    newton = std::fabs(dt) * (hi - lo) > std::fabs(v);
    // v already holds the value at trial, so h must move there too for the next step -v / dv to be
    // consistent.
    h = trial;
  }
  root = 0.5 * (lo + hi);
  return 1;
}

int TBernsteinPoly::IsolateRoots(double a, double b, std::vector<double>& list) const {
  double r = 0.0;
  int k = SolveSingleRoot(r);
  if (k == 1) {
    // Maps the root from this piece's own [0,1] back to the interval [a,b] of the original
    // polynomial.
    list.push_back((1.0 - r) * a + r * b);
    return 1;
  }
  if (k <= 0) return k;
  double m = 0.5 * (a + b);
  // An interval narrower than 2^-44 is not split further; its sign changes are recorded as k roots
  // at the midpoint, which ends the recursion for clustered roots.
  if (!(b - a >= kParamEpsilon)) {
    for (int i = 0; i < k; ++i) list.push_back(m);
    return k;
  }
  TBernsteinPoly left, right;
  int e = SplitAtHalf(left, right);
  // Left half, middle, right half: this order keeps the list ascending. A half that is all zero
  // reports -1, which must not reduce the total.
  int result = std::max(0, left.IsolateRoots(a, m, list));
  for (int i = 0; i < e; ++i) list.push_back(m);
  result += e;
  result += std::max(0, right.IsolateRoots(m, b, list));
  return result;
}

// Appends to list without clearing it and returns how many entries were added, or -1 for the zero
// polynomial, where every parameter is a root. Multiple roots can appear repeatedly, and exact
// zeros at 0 and 1 are listed only on request.
int TBernsteinPoly::Roots(bool includeEnds, std::vector<double>& list) const {
  bool allZero = true;
  for (int i = 0; i <= fDegree; ++i)
    if (fC[i] != 0.0) allZero = false;
  if (allZero) return -1;
  std::size_t before = list.size();
  if (includeEnds && fC[0] == 0.0) list.push_back(0.0);
  IsolateRoots(0.0, 1.0, list);
  if (includeEnds && fC[fDegree] == 0.0) list.push_back(1.0);
  return static_cast<int>(list.size() - before);
}
