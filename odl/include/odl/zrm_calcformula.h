// Functions of the shading model written as PostScript calculator text, and the composition of
// several functions into one calculator function. A function's text expects its input on top of
// the operand stack and leaves its outputs there, first output lowest; it has no enclosing
// braces, treats the input as running over 0 .. 1 (a stitching function: over its own domain)
// and applies no domain, range, encode or decode. Numbers are written with five decimals.
#pragma once

#include <memory>
#include <string>

#include "odl/zrm_function.h"

// 1 when a - b >= 1e-7, -1 when a - b < -1e-7, else 0.
int CompareWithTolerance(double a, double b);

// Longest text the writers produce, the evaluator's limit (1 MiB); a function whose text would be
// longer, or whose stitching functions nest deeper than kZRMFormulaMaxDepth, is refused with
// std::logic_error.
inline constexpr std::size_t kZRMFormulaMaxText = std::size_t{1} << 20;
inline constexpr int kZRMFormulaMaxDepth = 32;

// Appends the function's text.
void CreateFormula(const ZRMFunction& function, std::string& text);
// Appends the text of the n outputs A_j + t (B_j - A_j).
void CreateLinearFormula(int n, const double* a, const double* b, std::string& text);
// Appends the text of sub-functions a .. b - 1 of a stitching function; cursor walks the
// sub-functions (the leaves are written in order).
void CreateStitchingFormula(const ZRMStitchingFunction& function, int& cursor, int a, int b, std::string& text);
// Appends the text of the sample intervals a .. b - 1 of a one-input sampled function with n
// outputs; cursor walks the decoded sample values.
void CreateSampledFormula(int n, const double*& cursor, int a, int b, std::string& text);
// One calculator function running the functions one after the other ("{" texts "}"): the inputs
// of the first, the outputs of the last, domain and range [0 1] each, no component pair.
std::unique_ptr<ZRMPSCalcFunction> ComposeFunctions(const ZRMFunction* const* functions, int count);
