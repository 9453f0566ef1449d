/*
 * Translates function objects into PostScript calculator text that finds its input on the stack
 * and leaves the outputs in its place. CreateFormula dispatches on the function type: exponential
 * functions end in CreateLinearFormula, while stitching and larger sampled functions become nested
 * ifelse trees whose leaves hold a sub-function or a linear piece. Everything is appended to one
 * string, and an exception ends the work once that string would pass kZRMFormulaMaxText.
 * ComposeFunctions writes several functions one behind the other within one pair of braces, so
 * each takes from the stack what the one before it left.
 */
#include "odl/zrm_calcformula.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "zrm_pscalc.h"

static_assert(kZRMFormulaMaxText == PSCALC_MAX_TEXT, "the writers write what the evaluator runs");

namespace {

const char kTooLong[] = "CreateFormula: the PS calculator text would exceed 1048576 characters.";

// The limit is tested after the append, so a text of exactly kZRMFormulaMaxText characters still
// passes. Besides the number, the buffer has to hold the words of the format, at most 12
// characters in the calls here.
void Append(std::string& text, const char* format, double value) {
  char buffer[400];  // "%.5lf" of the largest double takes 316 characters
  std::snprintf(buffer, sizeof buffer, format, value);
  text += buffer;
  if (text.size() > kZRMFormulaMaxText) throw std::logic_error(kTooLong);
}

void AppendInt(std::string& text, const char* format, int value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  text += buffer;
  if (text.size() > kZRMFormulaMaxText) throw std::logic_error(kTooLong);
}

void AppendText(std::string& text, const char* part) {
  text += part;
  if (text.size() > kZRMFormulaMaxText) throw std::logic_error(kTooLong);
}

bool Zero(double v) { return CompareWithTolerance(v, 0) == 0; }
bool One(double v) { return CompareWithTolerance(v, 1) == 0; }

void Formula(const ZRMFunction& function, std::string& text, int depth);

// Writes the choice among sub-functions a to b - 1 as a binary tree, so an input meets about
// log2(k) comparisons. Leaves are written from left to right. The cursor, advanced once per leaf,
// picks the sub-function while a picks bounds and encoding, so the two agree only if the cursor
// starts out equal to a.
void Stitching(const ZRMStitchingFunction& f, int& cursor, int a, int b, std::string& text, int depth) {
  const int k = f.GetNumberOfFunctions();
  const double lo = f.GetDomainLo(0), hi = f.GetDomainHi(0);
  // Only the outermost call spans all sub-functions, so the clamp to the domain is written once,
  // ahead of the tree. With a domain of 0 to 1, an input of 1.2 is popped and replaced by 1.
  if (a == 0 && b == k) {
    Append(text, "dup %.5lf gt{pop ", hi);
    Append(text, "%.5lf}if ", hi);
    Append(text, "dup %.5lf lt{pop ", lo);
    Append(text, "%.5lf}if ", lo);
  }
  if (b != a + 1) {
    // With k = 3 the first split is c = 1: inputs below bound 0 go to sub-function 0, the rest to
    // a split at c = 2 on bound 1. An input equal to a bound goes to the right.
    const int c = (a + b) / 2;
    Append(text, "dup %.5lf lt {", f.GetBound(c - 1));
    Stitching(f, cursor, a, c, text, depth);
    AppendText(text, "}{");
    Stitching(f, cursor, c, b, text, depth);
    AppendText(text, "} ifelse");
    return;
  }
  const int i = a;
  const double lower = i == 0 ? lo : f.GetBound(i - 1);
  const double upper = i == k - 1 ? hi : f.GetBound(i);
  const double e0 = f.GetEncode(2 * i), e1 = f.GetEncode(2 * i + 1);
  // Maps lower..upper to e0..e1, leaving out steps that change nothing. For 0.5..1 encoded as 0..1
  // the text is "0.50000 sub 2.00000 mul ", which takes 0.75 to 0.5. An interval without width
  // would divide by zero, so there the input is dropped in favour of e0.
  if (CompareWithTolerance(lower, upper) != 0) {
    if (!Zero(lower)) Append(text, "%.5lf sub ", lower);
    const double scale = (e1 - e0) / (upper - lower);
    if (!One(scale)) Append(text, "%.5lf mul ", scale);
    if (!Zero(e0)) Append(text, "%.5lf add ", e0);
  } else {
    Append(text, "pop %.5lf ", e0);
  }
  if (cursor < 0 || cursor >= k) throw std::logic_error("CreateStitchingFormula: sub-function cursor out of range.");
  Formula(*f.GetFunction(cursor), text, depth + 1);
  ++cursor;
}

void Formula(const ZRMFunction& function, std::string& text, int depth) {
  // Depth counts stitching functions inside one another, not the halving within one of them.
  if (depth > kZRMFormulaMaxDepth)
    throw std::logic_error("CreateFormula: stitching functions nested too deeply for a PS calculator text.");
  switch (function.GetFunctionType()) {
    case 2: {
      const auto& e = static_cast<const ZRMExponentialFunction&>(function);
      // The interpolation from C0 to C1 is linear in the power of the input, so the power is taken
      // first; an exponent of 1 needs no step.
      if (CompareWithTolerance(e.GetN(), 1) != 0) Append(text, "%.5lf exp ", e.GetN());
      CreateLinearFormula(e.GetOutputDimension(), e.GetC0(), e.GetC1(), text);
      return;
    }
    case 3: {
      const auto& s = static_cast<const ZRMStitchingFunction&>(function);
      int cursor = 0;
      Stitching(s, cursor, 0, s.GetNumberOfFunctions(), text, depth);
      return;
    }
    case 4: {
      const auto& c = static_cast<const ZRMPSCalcFunction&>(function);
      std::string_view body;
      if (ZRM_PSCalcExpressionBody(c.GetExpression(), body)) {
        // Tested before the copy, so an oversized body never reaches the string.
        if (text.size() + body.size() > kZRMFormulaMaxText) throw std::logic_error(kTooLong);
        text.append(body);
      }
      return;
    }
    case 0: {
      const auto& s = static_cast<const ZRMSampledFunction&>(function);
      if (s.GetInputDimension() != 1) return;
      const int n = s.GetOutputDimension(), size = s.GetSize(0), bits = s.GetBitsPerSample();
      // The largest raw sample, which stands for 1.0: with 8 bits it is 255, and a raw 51 becomes
      // 0.2.
      const double max = bits >= 32 ? 4294967295.0 : static_cast<double>((uint64_t{1} << bits) - 1);
      // Every interval writes well over 16 characters: a table whose text cannot fit is refused
      // before its values are decoded.
      if (static_cast<uint64_t>(size) > kZRMFormulaMaxText / 16 + 2) throw std::logic_error(kTooLong);
      const uint64_t count = static_cast<uint64_t>(n) * static_cast<uint64_t>(size);
      const ZRMStringDataSource& data = *s.GetDataSource();
      // Output j of sample i lies at i * n + j, and the samples are read as one run of bits
      // without padding.
      std::vector<double> values(static_cast<size_t>(count));
      for (uint64_t v = 0; v < count; ++v)
        values[static_cast<size_t>(v)] =
            data.GetBits(v * static_cast<uint64_t>(bits), static_cast<uint32_t>(bits)) / max;
      if (size == 1) {
        // One sample: the output is that sample whatever the input.
        AppendText(text, "pop");
        for (int j = 0; j < n; ++j) Append(text, " %.5lf", values[static_cast<size_t>(j)]);
        return;
      }
      // Between two samples the input already is the interpolation weight, so neither scaling nor
      // a tree is needed.
      if (size == 2) {
        CreateLinearFormula(n, values.data(), values.data() + n, text);
        return;
      }
      // Stretches an input of 0 to 1 over the sample positions 0 to size - 1, the unit in which
      // the tree compares.
      AppendInt(text, "%d mul ", size - 1);
      const double* cursor = values.data();
      CreateSampledFormula(n, cursor, 0, size - 1, text);
      return;
    }
    default:
      return;
  }
}

}  // namespace

int CompareWithTolerance(double a, double b) {
  // The tolerance is absolute, so it does not grow with the values compared.
  const double d = a - b;
  if (d >= 1e-7) return 1;
  if (d < -1e-7) return -1;
  return 0;
}

void CreateFormula(const ZRMFunction& function, std::string& text) { Formula(function, text, 0); }

// Replaces x on the stack by n values (1 - x) * a[j] + x * b[j]. Each output but the last works on
// a copy and leaves x on top for the next one; the last uses x up. For a = {0, 1} and b = {1, 0}
// the text is "dup 1 exch sub", which turns 0.25 into 0.25 and 0.75.
void CreateLinearFormula(int n, const double* a, const double* b, std::string& text) {
  for (int j = 0; j < n; ++j) {
    const bool middle = j < n - 1;
    const double A = a[j], B = b[j];
    if (!Zero(A)) {
      if (middle) AppendText(text, "dup ");
      if (Zero(B)) {
        AppendText(text, "1 exch sub");
        if (!One(A)) Append(text, " %.5lf mul", A);
      } else {
        AppendText(text, "dup 1 exch sub");
        if (!One(A)) Append(text, " %.5lf mul", A);
        if (!One(B)) Append(text, " exch %.5lf mul", B);
        AppendText(text, " add");
      }
      if (middle) AppendText(text, " exch ");
    } else if (Zero(B)) {
      AppendText(text, middle ? "0 exch " : "pop 0");
    } else if (One(B)) {
      // The output is x itself: a middle one leaves a copy below, and the last simply keeps the x
      // that is there.
      if (middle) AppendText(text, "dup ");
    } else {
      if (middle) AppendText(text, "dup ");
      Append(text, "%.5lf mul", B);
      if (middle) AppendText(text, " exch ");
    }
  }
}

void CreateStitchingFormula(const ZRMStitchingFunction& function, int& cursor, int a, int b, std::string& text) {
  Stitching(function, cursor, a, b, text, 0);
}

// The cursor must point at the values of sample a on entry; this holds because leaves are written
// from left to right and each moves it by n. With 5 samples an input of 0.6 arrives as 2.4: the
// tests on 2 and 3 choose interval 2, "2 sub" leaves 0.4, and the result is 0.6 of sample 2 plus
// 0.4 of sample 3.
void CreateSampledFormula(int n, const double*& cursor, int a, int b, std::string& text) {
  if (b == a + 1) {
    if (a != 0) AppendInt(text, "%d sub ", a);
    CreateLinearFormula(n, cursor, cursor + n, text);
    cursor += n;
    return;
  }
  const int c = (a + b) / 2;
  AppendInt(text, "dup %d lt {", c);
  CreateSampledFormula(n, cursor, a, c, text);
  AppendText(text, "}{");
  CreateSampledFormula(n, cursor, c, b, text);
  AppendText(text, "} ifelse");
}

std::unique_ptr<ZRMPSCalcFunction> ComposeFunctions(const ZRMFunction* const* functions, int count) {
  if (!functions || count < 1) throw std::logic_error("ComposeFunctions: no functions to compose.");
  std::string text = "{";
  for (int i = 0; i < count; ++i) {
    if (!functions[i]) throw std::logic_error("ComposeFunctions: function must not be NULL.");
    // Keeps the last word of one function from running into the first of the next.
    if (i > 0) AppendText(text, " ");
    CreateFormula(*functions[i], text);
  }
  AppendText(text, "}");
  const int m = functions[0]->GetInputDimension(), n = functions[count - 1]->GetOutputDimension();
  std::vector<double> domain(static_cast<size_t>(2 * m)), range(static_cast<size_t>(2 * n));
  // Every input and output of the composition gets the interval 0 to 1, whatever the functions
  // themselves declare.
  for (size_t i = 1; i < domain.size(); i += 2) domain[i] = 1;
  for (size_t i = 1; i < range.size(); i += 2) range[i] = 1;
  auto composed = std::make_unique<ZRMPSCalcFunction>(m, n, domain.data(), range.data(), std::move(text));
  // A calculator function that takes its first results passes the setting on to the composition.
  for (int i = 0; i < count; ++i)
    if (const auto* calc = dynamic_cast<const ZRMPSCalcFunction*>(functions[i]); calc && calc->TakesFirstResults())
      composed->TakeFirstResults(true);
  return composed;
}
