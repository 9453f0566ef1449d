// The evaluator of PostScript calculator programs (the PDF functions of type 4): a small stack
// machine over the calculator's operators, with a 100-entry operand stack, and the checks and
// messages of a calculator function's construction and evaluation.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "odl/odl_limits.h"

// Result codes of pscalc_evaluate.
enum : int {
  PSCALC_STACKOVERFLOW = 0,   // a push onto a full stack
  PSCALC_STACKUNDERFLOW = 1,  // an operator found fewer operands than it takes
  PSCALC_TYPECHECK = 2,       // an operand of the wrong kind, or a zero divisor
  PSCALC_SYNTAXERROR = 3,     // braces that do not balance
  PSCALC_SUCCESS = 4,
  PSCALC_NOMEMORY = 6,   // no memory for the stack, or more results than the caller's capacity
  PSCALC_LIMITCHECK = 7  // a text longer than PSCALC_MAX_TEXT or braces nested too deeply
};

inline constexpr int PSCALC_STACK_SIZE = 100;
// Longest program text (between the outer braces) the evaluator runs: room for the composed
// texts of sampled profiles (256 samples of several colorants write some 20 KB per colorant).
inline constexpr std::size_t PSCALC_MAX_TEXT = std::size_t{1} << 20;
// Deepest nesting of procedure braces inside a program.
inline constexpr int PSCALC_MAX_NESTING = kODL_MaxCalculatorNesting;

// A program (text without its outer braces) cut into tokens and classified once, to be run any
// number of times with the results of pscalc_evaluate on the same text.
class ZRM_PSCalcProgram {
 public:
  explicit ZRM_PSCalcProgram(std::string_view text);
  ~ZRM_PSCalcProgram();
  ZRM_PSCalcProgram(const ZRM_PSCalcProgram&) = delete;
  ZRM_PSCalcProgram& operator=(const ZRM_PSCalcProgram&) = delete;
  // As pscalc_evaluate (below) of the program's text.
  int Run(double* values, int& count, int capacity) const;

 private:
  struct Code;
  std::unique_ptr<Code> code_;  // the classified tokens; none when the text failed
  int status_ = PSCALC_SUCCESS;
};

// Runs text (a program without its outer braces) on an operand stack that starts with the
// count values as reals, first value at the bottom. On return count holds the number of entries
// left and values[0 .. count) holds them bottom first (numbers only; a boolean or procedure
// leaves its slot unchanged). values must have room for capacity values. Returns a result code;
// the values left are copied out also when it is not success.
int pscalc_evaluate(double* values, std::string_view text, int& count, int capacity);

// The expression test of a calculator function: spaces and NUL characters at both ends are
// skipped, then the first character must be "{" and the last "}". On success body holds the
// text between those braces.
bool ZRM_PSCalcExpressionBody(std::string_view expression, std::string_view& body);

// Evaluates a calculator function's expression on m inputs into n outputs. Throws
// std::logic_error when the expression fails the expression test and std::runtime_error when
// the evaluation fails or leaves fewer than n results (the outputs are then all 0). A program
// that leaves more than n results gives its first n (the bottom of the stack), as PDF readers
// take them; the answer is the number of results left over (0 when there were exactly n).
int ZRM_PSCalcEvaluate(std::string_view expression, const double* inputs, int m, double* outputs, int n);
// The same with the expression's program made already.
int ZRM_PSCalcEvaluate(const ZRM_PSCalcProgram& program, const double* inputs, int m, double* outputs, int n);
