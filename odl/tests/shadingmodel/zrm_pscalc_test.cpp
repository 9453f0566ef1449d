// The calculator evaluator: the documented cases, a table of bad texts, and random programs run
// by the evaluator and by Ghostscript's PostScript interpreter on the same inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "odl/zrm_function.h"
#include "zrm_pscalc.h"

namespace {

// The result of one direct evaluator call. The values run from the bottom of the stack to the top,
// so the last result pushed is at the back.
struct CalcRun {
  int code = -1;
  std::vector<double> values;
};

// Runs a body without its outer braces and returns the raw status code instead of an exception.
// The one array is both input and output: the inputs are laid from the bottom up, the program runs
// on top of them, and count comes back as the depth that is left.
CalcRun Eval(const std::string& body, const std::vector<double>& inputs) {
  CalcRun r;
  double values[PSCALC_STACK_SIZE] = {};
  for (std::size_t k = 0; k < inputs.size() && k < PSCALC_STACK_SIZE; ++k) values[k] = inputs[k];
  // The count keeps the full number of inputs even where the copy above stopped at the array's
  // end. With 101 inputs the evaluator must see 101 to answer with a stack overflow.
  int count = int(inputs.size());
  r.code = pscalc_evaluate(values, body, count, PSCALC_STACK_SIZE);
  // The count may still exceed the array after a refused call, so the copy is capped to stay
  // inside it.
  r.values.assign(values, values + std::min(count, PSCALC_STACK_SIZE));
  return r;
}

struct Case {
  const char* expression;
  std::vector<double> inputs;
  std::vector<double> outputs;  // empty: the evaluation fails
  bool peer;                    // Ghostscript gives the same answer
};

// Shared by two tests: DocumentedCases checks every row against the written outputs, and
// AgreesWithGhostscript runs the rows marked peer again and compares them with the interpreter
// instead.
const std::vector<Case>& DocumentedCases() {
  static const std::vector<Case> cases = {
      {"{exch 2 mul 1 sub}", {0.25, 0.75}, {0.75, -0.5}, true},
      {"{1 2 div}", {}, {0.5}, true},
      {"{7 2 idiv}", {}, {3}, true},
      {"{-7 2 mod}", {}, {-1}, true},
      {"{2.7 round}", {}, {3}, true},
      {"{-2.7 round}", {}, {-3}, true},
      {"{-2.5 round}", {}, {-2}, true},
      {"{90 sin}", {}, {1}, true},
      {"{0 cos}", {}, {1}, true},
      {"{0 -1 atan}", {}, {180}, true},
      {"{-1 0 atan}", {}, {270}, true},
      {"{100 log}", {}, {2}, true},
      {"{1 ln}", {}, {0}, true},
      {"{1 -1 bitshift}", {}, {0}, true},
      {"{1 3 bitshift}", {}, {8}, true},
      {"{foo}", {}, {0}, false},  // a word that is no operator is the real 0
      {"{1 2 3 3 1 roll}", {}, {3, 1, 2}, true},
      {"{1 2 3 3 -1 roll}", {}, {2, 3, 1}, true},
      {"{1 2 3 3 -4 roll}", {}, {2, 3, 1}, true},
      {" {1 add} ", {2}, {3}, true},
      {"{true {1} {2} ifelse}", {}, {1}, true},
      {"{false {1} if}", {}, {}, true},
      {"{7 0 idiv}", {}, {}, true},
      {"{5 index}", {1, 2, 3}, {}, true},
      // The spot function of the standard's calculator example, and its other operators.
      {"{360 mul sin 2 div exch 360 mul sin 2 div add}", {0.1, 0.3}, {0.2938926261 + 0.4755282581}, true},
      {"{dup 0.5 gt {1 exch sub} if 2 mul}", {0.8}, {0.4}, true},
      {"{2 copy add 3 1 roll mul}", {2, 3}, {5, 6}, true},
      {"{2 3 exp 9 sqrt 2.5 floor 2.5 ceiling -3 abs 4 neg}", {}, {8, 3, 2, 3, 3, -4}, true},
      {"{12 10 and 12 10 or 12 10 xor 5 not 3.7 cvi 2 cvr 2.9 truncate}", {}, {8, 14, 6, -6, 3, 2, 2}, true},
      {"{1 2 lt {1} {0} ifelse 2 2 le {1} {0} ifelse 1 1.0 ne {1} {0} ifelse}", {}, {1, 1, 0}, true},
      {"{1 2 3 pop exch dup}", {}, {2, 1, 1}, true},
      {"{2147483647 1 add}", {}, {-2147483648.0}, false},  // integers wrap in 32 bits
  };
  return cases;
}

TEST(ZrmPSCalc, DocumentedCases) {
  for (const Case& c : DocumentedCases()) {
    SCOPED_TRACE(c.expression);
    // A failing row still asks for one output, so that there is a slot to inspect. This is also
    // what makes {false {1} if} fail here: it runs without an error but leaves no result where one
    // is wanted.
    const int n = int(c.outputs.size() ? c.outputs.size() : 1);
    // The outputs start at 7 so that the zero expected after a failure must have been written by
    // the call.
    std::vector<double> out(std::size_t(n), 7.0);
    if (c.outputs.empty()) {
      EXPECT_THROW(ZRM_PSCalcEvaluate(c.expression, c.inputs.data(), int(c.inputs.size()), out.data(), n),
                   std::runtime_error);
      EXPECT_EQ(out[0], 0.0);
      continue;
    }
    ZRM_PSCalcEvaluate(c.expression, c.inputs.data(), int(c.inputs.size()), out.data(), n);
    for (int k = 0; k < n; ++k) EXPECT_NEAR(out[std::size_t(k)], c.outputs[std::size_t(k)], 1e-9) << k;
  }
}

TEST(ZrmPSCalc, BooleansAndProceduresKeepTheirSlots) {
  // The count starts at 0, so the nines are not inputs but markers. The program leaves true, false
  // and 4: slot 0 still holds 9 because a boolean takes up a place without writing a number there,
  // while the 4 lands in slot 2 and not in slot 0.
  double values[PSCALC_STACK_SIZE] = {9, 9, 9};
  int count = 0;
  EXPECT_EQ(pscalc_evaluate(values, "1 1.0 eq 1 true eq 4", count, PSCALC_STACK_SIZE), PSCALC_SUCCESS);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(values[0], 9);
  EXPECT_EQ(values[2], 4);
  // More results than the caller's room.
  count = 0;
  // Three results do not fit a room of two. The code differs from the stack overflow that a
  // program gets for going too deep while it runs.
  EXPECT_EQ(pscalc_evaluate(values, "1 2 3", count, 2), PSCALC_NOMEMORY);
}

TEST(ZrmPSCalc, ExpressionTest) {
  std::string_view body;
  // The length is given because the literal holds NUL bytes, at which a plain C string would end:
  // 11 counts the space, the NUL, the seven characters of {1 add}, the NUL and the space. NULs and
  // spaces around the braces are skipped.
  EXPECT_TRUE(ZRM_PSCalcExpressionBody(std::string_view(" \0{1 add}\0 ", 11), body));
  EXPECT_EQ(body, "1 add");
  // The last text shows that a tab before the brace is not skipped, unlike a space or a NUL.
  for (const char* bad : {"", "   ", "1 add", "{1 add", "1 add}", "}", "\t{1}"}) {
    EXPECT_FALSE(ZRM_PSCalcExpressionBody(bad, body)) << bad;
    double out = 1;
    // Missing braces are a logic_error, while a failing evaluation is a runtime_error. Only the
    // first is caught, so an exception of the other kind escapes and fails the test.
    try {
      ZRM_PSCalcEvaluate(bad, nullptr, 0, &out, 1);
      ADD_FAILURE() << bad;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(),
                   "ZRMPSCalcFunction::ZRMPSCalcFunction: PS calculator function expression must "
                   "start and end with a curly brace.");
    }
  }
}

std::string Repeat(const std::string& s, int k) {
  std::string r;
  for (int i = 0; i < k; ++i) r += s;
  return r;
}

TEST(ZrmPSCalc, BadTexts) {
  // One body, the number of inputs to put under it (each 0.5) and the code expected. Rows
  // expecting success sit beside failing ones to pin a limit from both sides.
  struct Bad {
    std::string body;
    int inputs;
    int code;
  };
  // The stack limit is met from several directions: 100 pushed ones pass and 101 do not; one input
  // and 99 dups make 100 and pass, one dup more fails; 60 values and a copy of 60 would make 120.
  // A negative count is an underflow for index but a type error for roll.
  const std::vector<Bad> table = {
      {"1 {2", 0, PSCALC_SYNTAXERROR},
      {"1 } 2", 0, PSCALC_SYNTAXERROR},
      {"{1} } {", 0, PSCALC_SYNTAXERROR},
      {"add", 1, PSCALC_STACKUNDERFLOW},
      {"pop pop", 1, PSCALC_STACKUNDERFLOW},
      {"exch", 0, PSCALC_STACKUNDERFLOW},
      {"1 2 5 copy", 0, PSCALC_STACKUNDERFLOW},
      {"1 -1 index", 0, PSCALC_STACKUNDERFLOW},
      {"1 2 3 roll", 0, PSCALC_STACKUNDERFLOW},
      {"1 2 -1 1 roll", 0, PSCALC_TYPECHECK},
      {"true 1 add", 0, PSCALC_TYPECHECK},
      {"1.5 2 idiv", 0, PSCALC_TYPECHECK},
      {"1 0 div", 0, PSCALC_TYPECHECK},
      {"5 0 mod", 0, PSCALC_TYPECHECK},
      {"1 {2} if", 0, PSCALC_TYPECHECK},
      {"true 1 if", 0, PSCALC_TYPECHECK},
      {"true 1 and", 0, PSCALC_TYPECHECK},
      {Repeat("1 ", 101), 0, PSCALC_STACKOVERFLOW},
      {Repeat("1 ", 100), 0, PSCALC_SUCCESS},
      {"1", 100, PSCALC_STACKOVERFLOW},
      {"", 101, PSCALC_STACKOVERFLOW},
      {Repeat("dup ", 99), 1, PSCALC_SUCCESS},
      {Repeat("dup ", 100), 1, PSCALC_STACKOVERFLOW},
      {Repeat("1 ", 60) + "60 copy", 0, PSCALC_STACKOVERFLOW},
      {Repeat("true {", PSCALC_MAX_NESTING) + "1" + Repeat("} if", PSCALC_MAX_NESTING), 0, PSCALC_SUCCESS},
      {Repeat("true {", PSCALC_MAX_NESTING + 1) + "1" + Repeat("} if", PSCALC_MAX_NESTING + 1), 0, PSCALC_LIMITCHECK},
      {Repeat("{", 100000) + Repeat("}", 100000), 0, PSCALC_LIMITCHECK},
      {Repeat(" ", int(PSCALC_MAX_TEXT) + 1), 0, PSCALC_LIMITCHECK},
  };
  // Each failing body runs twice, once directly for its exact code and once through the wrapper,
  // which turns all these codes into a runtime_error. The braces added for the wrapper satisfy its
  // test of the first and last character, so even a body with stray braces gets as far as the
  // evaluation.
  for (const Bad& b : table) {
    SCOPED_TRACE(b.body.substr(0, 60));
    EXPECT_EQ(Eval(b.body, std::vector<double>(std::size_t(b.inputs), 0.5)).code, b.code);
    if (b.code != PSCALC_SUCCESS) {
      double out[PSCALC_STACK_SIZE + 1] = {};
      std::vector<double> in(std::size_t(b.inputs), 0.5);
      EXPECT_THROW(ZRM_PSCalcEvaluate("{" + b.body + "}", in.data(), b.inputs, out, 1), std::runtime_error);
    }
  }
  // The run a failing operator ends leaves what was on the stack, its operands removed.
  const CalcRun r = Eval("1 2 3 true add", {});
  EXPECT_EQ(r.code, PSCALC_TYPECHECK);
  EXPECT_EQ(r.values, (std::vector<double>{1, 2}));
}

TEST(ZrmPSCalc, LongIntegersAreReals) {
  // The literals step over both ends of the 32-bit range by one. The last two numbers are joined
  // by add, so seven literals leave six values.
  const CalcRun r = Eval(
      "1234567890123456789012345678901234567890 2147483647 2147483648 -2147483648 "
      "-2147483649 99999999999999999999 1 add",
      {});
  ASSERT_EQ(r.code, PSCALC_SUCCESS);
  ASSERT_EQ(r.values.size(), 6u);
  EXPECT_DOUBLE_EQ(r.values[0], 1.234567890123456789e39);
  EXPECT_EQ(r.values[1], 2147483647.0);
  EXPECT_EQ(r.values[2], 2147483648.0);
  EXPECT_EQ(r.values[3], -2147483648.0);
  EXPECT_EQ(r.values[4], -2147483649.0);
  EXPECT_DOUBLE_EQ(r.values[5], 1e20 + 1);
  // A forty-digit integer is a real, so idiv refuses it and bitshift sees no wrapped bits.
  EXPECT_EQ(Eval("1234567890123456789012345678901234567890 2 idiv", {}).code, PSCALC_TYPECHECK);
  EXPECT_EQ(Eval("2147483648 1 bitshift", {}).code, PSCALC_TYPECHECK);
  // -2147483648 still reads as an integer, which the wrap to 2147483647 proves: as a real, the
  // difference would be -2147483649.
  EXPECT_EQ(Eval("-2147483648 1 sub", {}).values, (std::vector<double>{2147483647.0}));
}

// Random programs over real operations whose results stay finite, built with their stack depth
// known so that most succeed; a few are left to fail.
std::string RandomProgram(std::mt19937& rng, int inputs) {
  auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
  std::ostringstream text;
  int depth = inputs;
  const int length = 3 + pick(14);
  for (int t = 0; t < length; ++t) {
    // The bound limits the choice to what the depth allows: 0 pushes a number, 1 to 8 need one
    // operand, 9 to 14 two and 15 to 17 three. At depth 2 the bound is 15, so no three-operand
    // fragment can be drawn. A new fragment must be added to its array and to these bounds
    // together.
    const int choice = pick(depth >= 3 ? 18 : depth >= 2 ? 15 : depth >= 1 ? 9 : 1);
    // About one step in 60 pops four values whatever the depth. With fewer than four on the stack
    // the whole program fails, which supplies the failures the Ghostscript test counts.
    if (pick(60) == 0) {
      text << "pop pop pop pop ";  // may underflow
      depth = std::max(0, depth - 4);
      continue;
    }
    if (choice == 0 || depth == 0) {
      // At depth 6 the step is used up without adding anything, so a program may be shorter than
      // the length drawn.
      if (depth >= 6) continue;
      char number[32];
      std::snprintf(number, sizeof number, "%.3f ", std::uniform_real_distribution<double>(-2, 2)(rng));
      text << number;
      ++depth;
      continue;
    }
    // Each of these leaves the depth as it was. The abs before sqrt keeps a negative number away
    // from it.
    static const char* const unary[] = {
        "neg ", "abs ", "sin ", "cos ", "abs sqrt ", "0.5 mul ", "dup 0 lt {neg} if ", "1.5 add "};
    // The divisor is made at least 1 before div: -0.5 becomes 1.5, so no division by zero can
    // arise. The last entry keeps the larger of two values: 3 5 is copied, 3 lt 5 holds, exch
    // gives 5 3 and pop leaves 5.
    static const char* const binary[] = {"add ", "sub ", "mul ", "abs 1 add div ", "exch ", "2 copy lt {exch} if pop "};
    static const char* const ternary[] = {"3 1 roll ", "3 -1 roll ", "2 index "};
    if (choice < 9) {
      const char* op = unary[choice - 1 < 8 ? choice - 1 : 0];
      text << op;
      continue;
    }
    if (choice < 15) {
      const int k = choice - 9;
      if (k == 4 && depth >= 6) continue;
      text << binary[k];
      // Entry 4 is exch, which keeps both operands; the others turn two values into one.
      if (k != 4) --depth;
      continue;
    }
    const int k = choice - 15;
    if (k == 2 && depth >= 6) continue;
    text << ternary[k];
    // Entry 2 copies the third value to the top and so adds one; the two rolls only reorder.
    if (k == 2) ++depth;
  }
  return text.str();
}

struct PeerCase {
  std::string body;
  std::vector<double> inputs;
};

// All programs go into one file for a single Ghostscript run, and its output is matched to the
// cases purely by order. The loop that writes and the loop that reads must therefore walk the same
// vector, with one END line for each case.
TEST(ZrmPSCalc, AgreesWithGhostscript) {
  if (std::system("gs --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "Ghostscript is not installed";
  std::vector<PeerCase> cases;
  for (const Case& c : DocumentedCases()) {
    std::string_view body;
    if (c.peer && ZRM_PSCalcExpressionBody(c.expression, body)) cases.push_back({std::string(body), c.inputs});
  }
  // A fixed seed gives the same number sequence on each run, so a disagreement can be reproduced.
  std::mt19937 rng(4);
  for (int k = 0; k < 400; ++k) {
    const int m = 1 + k % 3;
    // Inputs are rounded to multiples of 1/1024, which single and double precision both hold
    // exactly, so a difference can only come from the operations.
    std::vector<double> in;
    for (int j = 0; j < m; ++j)
      in.push_back(std::round(std::uniform_real_distribution<double>(0, 1)(rng) * 1024) / 1024);
    cases.push_back({RandomProgram(rng, m), in});
  }
  const std::filesystem::path dir = std::filesystem::path(QX_TEST_TMP_DIR) / "pscalc";
  std::filesystem::create_directories(dir);
  const std::string ps = (dir / "programs.ps").string();
  {
    // The stream has a block of its own so that it is flushed and closed before Ghostscript opens
    // the file.
    std::ofstream out(ps);
    // Each result: a small number as its value times 10^6 rounded, else its printed value.
    out << "/P { dup type /booleantype eq { pop (B) = } { dup abs 8 lt { 1000000 mul round cvi (I ) print = }"
           " { (R ) print = } ifelse } ifelse } def\n";
    // Each program runs under stopped: a failure prints ERR, a success gathers the stack into an
    // array and prints it from the bottom up. END and clear follow in both cases, so leftovers
    // never reach the next program. P prints 0.5 as I 500000 and 9.5 as R 9.5.
    for (const PeerCase& c : cases) {
      out << "{ ";
      // Seventeen significant digits are enough to carry a double through text unchanged.
      out.precision(17);
      for (double v : c.inputs) out << v << ' ';
      out << "{ " << c.body << " } exec } stopped { (ERR) = clear } { count array astore { P } forall } ifelse"
          << " (END) = clear\n";
    }
  }
  FILE* p = ::popen(("gs -dNODISPLAY -dNOSAFER -q -dBATCH -dNOPAUSE '" + ps + "' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string all;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, p)) all.append(buffer, got);
  ::pclose(p);
  std::istringstream lines(all);
  int failures = 0, agreed = 0;
  for (const PeerCase& c : cases) {
    SCOPED_TRACE(c.body);
    std::vector<std::string> peer;
    std::string line;
    while (std::getline(lines, line) && line != "END") peer.push_back(line);
    const CalcRun ours = Eval(c.body, c.inputs);
    // Entered when either side fails; the two expectations inside then demand that both did. Only
    // the fact of failing is compared, not the kind of error.
    if (ours.code != PSCALC_SUCCESS || (peer.size() == 1 && peer[0] == "ERR")) {
      EXPECT_NE(ours.code, PSCALC_SUCCESS);
      EXPECT_TRUE(peer.size() == 1 && peer[0] == "ERR");
      ++failures;
      continue;
    }
    // This must stop the test and not just record a failure, because the loop below indexes our
    // values by the peer's count.
    ASSERT_EQ(peer.size(), ours.values.size());
    for (std::size_t k = 0; k < peer.size(); ++k) {
      const double v = ours.values[k];
      // The scaled form is divided back: I 500000 stands for 0.5.
      if (peer[k].rfind("I ", 0) == 0) {
        // Ghostscript computes in single precision: 1e-6 plus its own rounding of the value.
        EXPECT_NEAR(v, std::stod(peer[k].substr(2)) / 1e6, 1e-6 + 3e-7 * std::fabs(v) + 5e-7) << k;
      } else if (peer[k].rfind("R ", 0) == 0) {
        EXPECT_NEAR(v, std::stod(peer[k].substr(2)), 1e-5 * std::fabs(v)) << k;
      } else {
        ADD_FAILURE() << peer[k];
      }
    }
    ++agreed;
  }
  // These floors keep the test from passing emptily, for instance if the generator came to produce
  // almost only failing programs or none at all.
  EXPECT_GT(agreed, 300);
  EXPECT_GT(failures, 3);
}

}  // namespace

namespace {

// Returns the message of any standard exception, logic or runtime, and an empty string if nothing
// was thrown, so a comparison with a message also fails when the call succeeds.
std::string CalcError(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(ZRMPSCalcFunction, ConstructionEvaluationCloneAndEquality) {
  const double unit2[] = {0, 1, 0, 1};
  ZRMPSCalcFunction f(2, 2, unit2, unit2, " {exch 2 mul 1 sub} ");
  EXPECT_EQ(f.GetFunctionType(), 4);
  const double in[] = {0.25, 0.75};
  double out[2] = {};
  // exch gives 0.75 0.25, then 2 mul 1 sub turns the 0.25 into -0.5.
  f.Evaluate(in, out);
  EXPECT_DOUBLE_EQ(out[0], 0.75);
  EXPECT_DOUBLE_EQ(out[1], -0.5);  // not clipped to the range
  f.ClipToRange(out);
  EXPECT_DOUBLE_EQ(out[1], 0);

  // No inputs: a program of constants.
  ZRMPSCalcFunction constant(0, 1, nullptr, unit2, "{1 2 div}");
  constant.Evaluate(nullptr, out);
  EXPECT_DOUBLE_EQ(out[0], 0.5);
  ZRMPSCalcFunction none(0, 1, nullptr, unit2, "{false {1} if}");
  out[0] = 7;
  EXPECT_EQ(CalcError([&] { none.Evaluate(nullptr, out); }),
            "PostScript calculator function returned too many or too few values.\n");
  EXPECT_EQ(out[0], 0);
  // More results than outputs fail as fewer do, with the outputs 0.
  ZRMPSCalcFunction spare(1, 2, unit2, unit2, "{dup 2 mul exch 3 mul 7}");
  const double half[1] = {0.5};
  double two[2] = {9, 9};
  EXPECT_FALSE(spare.TakesFirstResults());
  EXPECT_EQ(CalcError([&] { spare.Evaluate(half, two); }),
            "PostScript calculator function returned too many or too few values.\n");
  EXPECT_EQ(two[0], 0);
  EXPECT_EQ(two[1], 0);
  // A function that takes its first results (as those read from PDF files do) gives the first
  // ones (the bottom of the stack) and the count of the others; its copies keep the setting.
  spare.TakeFirstResults(true);
  EXPECT_NO_THROW(spare.Evaluate(half, two));
  EXPECT_DOUBLE_EQ(two[0], 1.0);
  EXPECT_DOUBLE_EQ(two[1], 1.5);
  EXPECT_EQ(spare.SpareValues(), 1);
  std::unique_ptr<ZRMFunction> spareCopy(spare.Clone());
  EXPECT_TRUE(static_cast<ZRMPSCalcFunction&>(*spareCopy).TakesFirstResults());
  ZRMPSCalcFunction exact(1, 1, unit2, unit2, "{2 mul}");
  EXPECT_NO_THROW(exact.Evaluate(half, two));
  EXPECT_EQ(exact.SpareValues(), 0);
  // One input lies under the 5, so index fails inside the evaluator; that has its own message,
  // apart from the one for a wrong number of results.
  ZRMPSCalcFunction bad(1, 1, unit2, unit2, "{5 index}");
  EXPECT_EQ(CalcError([&] { bad.Evaluate(in, out); }), "Error while evaluating PostScript calculator function.\n");

  EXPECT_EQ(CalcError([&] { ZRMPSCalcFunction g(1, 1, unit2, unit2, "1 add}"); }),
            "ZRMPSCalcFunction::ZRMPSCalcFunction: PS calculator function expression must start and end with a "
            "curly brace.");
  EXPECT_EQ(CalcError([&] { ZRMPSCalcFunction g(1, 1, unit2, nullptr, "{1 add}"); }),
            "ZRMPSCalcFunction::ZRMPSCalcFunction(): range is NULL.");
  const double reversed[] = {1, 0};
  EXPECT_EQ(CalcError([&] { ZRMPSCalcFunction g(1, 1, unit2, reversed, "{1 add}"); }),
            "ZRMFunction::SetRange(): range values reversed.");

  // Components: cloned deeply and compared member by member.
  auto withParts = std::make_unique<ZRMPSCalcFunction>(1, 1, unit2, unit2, "{1 add}");
  auto parts = std::make_unique<ZRMPSCalcComponents>();
  parts->formula = std::make_unique<ZRMPSCalcFunction>(1, 1, unit2, unit2, "{1 add}");
  withParts->SetComponents(std::move(parts));
  std::unique_ptr<ZRMFunction> copy(withParts->Clone());
  ZRMPSCalcFunction plain(1, 1, unit2, unit2, "{1 add}");
  EXPECT_TRUE(copy->IsEqual(*withParts));
  EXPECT_FALSE(copy->IsEqual(plain));
  // Equality is asked from both sides because only one of the two has components, and each side
  // must cope with the other lacking them.
  EXPECT_FALSE(plain.IsEqual(*copy));
  auto* c = static_cast<ZRMPSCalcFunction*>(copy.get());
  ASSERT_NE(c->GetComponents(), nullptr);
  EXPECT_NE(c->GetComponents()->formula.get(), withParts->GetComponents()->formula.get());
  EXPECT_EQ(c->GetComponents()->profile, nullptr);
  // The original goes first, so the evaluation below would touch freed memory if the clone shared
  // its formula instead of owning a copy.
  withParts.reset();
  c->GetComponents()->formula->Evaluate(in, out);
  EXPECT_DOUBLE_EQ(out[0], 1.25);
  // Expressions are compared as text: a second space makes two functions unequal although they
  // compute the same.
  EXPECT_FALSE(plain.IsEqual(ZRMPSCalcFunction(1, 1, unit2, unit2, "{1  add}")));
  EXPECT_TRUE(plain.IsEqual(ZRMPSCalcFunction(1, 1, unit2, unit2, "{1 add}")));
}

}  // namespace
