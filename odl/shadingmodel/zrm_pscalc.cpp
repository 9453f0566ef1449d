/*
 * Parses PostScript calculator text into instructions and executes them on an operand stack of
 * fixed size. The constructor of ZRM_PSCalcProgram splits the text, checks the braces and
 * classifies the tokens, keeping its outcome in status_. Run loads the inputs into a Machine as
 * reals, executes the instructions and copies the stack back into the caller's array. Errors
 * travel up as PSCALC codes until ZRM_PSCalcEvaluate turns them into exceptions. Running does not
 * change a program, so one can be built once and run with many inputs.
 */
#include "zrm_pscalc.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Degrees in one radian, about 57.3. Sin and cos divide by it, and atan multiplies by it.
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

enum class Kind : std::uint8_t { Integer = 0, Real = 1, Boolean = 2, Procedure = 3 };

// A tagged value whose kind decides which fields count. Procedures are not copied onto the stack:
// they are a start and a length within the instruction vector, so an entry means nothing without
// the code it came from.
struct Entry {
  Kind kind = Kind::Integer;
  std::int32_t i = 0;  // integer value, boolean value, or first token of a procedure body
  std::int32_t n = 0;  // number of tokens of a procedure body
  double r = 0;
  // Gives r for kinds other than Integer, which is not the value of a boolean or procedure, so
  // callers test IsNumber first.
  double Number() const { return kind == Kind::Integer ? double(i) : r; }
  bool IsNumber() const { return kind == Kind::Integer || kind == Kind::Real; }
};

// 32-bit arithmetic that wraps instead of overflowing.
std::int32_t Wrap(std::int64_t v) { return std::int32_t(std::uint32_t(std::uint64_t(v))); }

// A real made integer: out-of-range values saturate and NaN becomes 0.
std::int32_t ToInt(double v) {
  // NaN needs its own test, because it fails both comparisons below and would reach the cast,
  // whose result is undefined for values outside the target range.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return std::int32_t(v);
}

// A new operator needs a value here, a row in kNames and a case in Machine::Apply; without the row
// its name would be read as a number.
enum class Op {
  None,
  Abs,
  Add,
  Atan,
  Ceiling,
  Cos,
  Cvi,
  Cvr,
  Div,
  Exp,
  Floor,
  Idiv,
  Ln,
  Log,
  Mod,
  Mul,
  Neg,
  Round,
  Sin,
  Sqrt,
  Sub,
  Truncate,
  And,
  Bitshift,
  Eq,
  False,
  Ge,
  Gt,
  Le,
  Lt,
  Ne,
  Not,
  Or,
  True,
  Xor,
  If,
  Ifelse,
  Copy,
  Dup,
  Exch,
  Index,
  Pop,
  Roll
};

struct Name {
  std::string_view text;
  Op op;
};

constexpr Name kNames[] = {
    {"abs", Op::Abs},
    {"add", Op::Add},
    {"atan", Op::Atan},
    {"ceiling", Op::Ceiling},
    {"cos", Op::Cos},
    {"cvi", Op::Cvi},
    {"cvr", Op::Cvr},
    {"div", Op::Div},
    {"exp", Op::Exp},
    {"floor", Op::Floor},
    {"idiv", Op::Idiv},
    {"ln", Op::Ln},
    {"log", Op::Log},
    {"mod", Op::Mod},
    {"mul", Op::Mul},
    {"neg", Op::Neg},
    {"round", Op::Round},
    {"sin", Op::Sin},
    {"sqrt", Op::Sqrt},
    {"sub", Op::Sub},
    {"truncate", Op::Truncate},
    {"and", Op::And},
    {"bitshift", Op::Bitshift},
    {"eq", Op::Eq},
    {"false", Op::False},
    {"ge", Op::Ge},
    {"gt", Op::Gt},
    {"le", Op::Le},
    {"lt", Op::Lt},
    {"ne", Op::Ne},
    {"not", Op::Not},
    {"or", Op::Or},
    {"true", Op::True},
    {"xor", Op::Xor},
    {"if", Op::If},
    {"ifelse", Op::Ifelse},
    {"copy", Op::Copy},
    {"dup", Op::Dup},
    {"exch", Op::Exch},
    {"index", Op::Index},
    {"pop", Op::Pop},
    {"roll", Op::Roll},
};

// A linear, case-sensitive search. It runs while a program is built, not while it is executed, so
// its cost falls once on each token.
Op Lookup(std::string_view token) {
  for (const Name& name : kNames) {
    if (name.text == token) return name.op;
  }
  return Op::None;
}

// A token made only of an optional sign and decimal digits is an integer when it fits 32 bits;
// any other token (a longer integer included) is a real, read from its leading numeric part.
Entry ReadNumber(std::string_view token) {
  Entry e;
  std::size_t at = (!token.empty() && (token[0] == '+' || token[0] == '-')) ? 1 : 0;
  // A lone sign leaves no digits to examine, so it is not taken as an integer.
  bool digits = at < token.size();
  for (std::size_t k = at; k < token.size() && digits; ++k) digits = token[k] >= '0' && token[k] <= '9';
  if (digits) {
    std::int64_t v = 0;
    bool fits = true;
    for (std::size_t k = at; k < token.size() && fits; ++k) {
      v = v * 10 + (token[k] - '0');
      // Stops as soon as the magnitude passes 2147483648, long before the 64-bit value could
      // overflow. That one extra step above INT32_MAX is allowed because -2147483648 is a valid
      // integer; without the minus sign the test below sends it on to the real path.
      fits = v <= std::int64_t(INT32_MAX) + 1;
    }
    if (token[0] == '-') v = -v;
    if (fits && v >= INT32_MIN && v <= INT32_MAX) {
      e.kind = Kind::Integer;
      e.i = std::int32_t(v);
      return e;
    }
  }
  e.kind = Kind::Real;
  // A string_view need not end in a null character, which strtod requires. A token with no leading
  // number gives 0.
  const std::string copy(token);
  e.r = std::strtod(copy.c_str(), nullptr);
  return e;
}

// The operand stack: PSCALC_STACK_SIZE entries in place, so an evaluation allocates nothing.
class EntryStack {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Entry& back() { return entries_[size_ - 1]; }
  // Neither this nor the other accessors check bounds. Machine::Push guards the upper end, and Pop
  // or explicit size tests guard the lower.
  void push_back(const Entry& e) { entries_[size_++] = e; }
  void pop_back() { --size_; }
  void clear() { size_ = 0; }
  void reserve(std::size_t) {}
  Entry& operator[](std::size_t k) { return entries_[k]; }
  const Entry& operator[](std::size_t k) const { return entries_[k]; }
  const Entry* end() const { return entries_ + size_; }

 private:
  Entry entries_[PSCALC_STACK_SIZE];
  std::size_t size_ = 0;
};

// One token, classified once: an operator, the opening brace of a procedure (with the position of
// its closing brace) or a number.
struct Instruction {
  // A closing brace keeps the default values and would push an integer 0 if it were executed. Run
  // never reaches one: it jumps over it at the top level, and procedure ranges end just before it.
  Op op = Op::None;
  bool open = false;
  std::uint32_t close = 0;
  Entry literal;
};

class Machine {
 public:
  // Only a reference is kept, so the instruction vector must outlive the machine.
  explicit Machine(const std::vector<Instruction>& code) : code_(code) {}

  bool Push(const Entry& e) {
    if (stack_.size() >= std::size_t(PSCALC_STACK_SIZE)) return false;
    stack_.push_back(e);
    return true;
  }
  int PushReal(double v) {
    Entry e;
    e.kind = Kind::Real;
    e.r = v;
    return Push(e) ? PSCALC_SUCCESS : PSCALC_STACKOVERFLOW;
  }
  int PushInt(std::int32_t v) {
    Entry e;
    e.kind = Kind::Integer;
    e.i = v;
    return Push(e) ? PSCALC_SUCCESS : PSCALC_STACKOVERFLOW;
  }
  int PushBool(bool v) {
    Entry e;
    e.kind = Kind::Boolean;
    e.i = v ? 1 : 0;
    return Push(e) ? PSCALC_SUCCESS : PSCALC_STACKOVERFLOW;
  }

  // Executes tokens [begin, end); braces there are known to balance.
  int Run(std::size_t begin, std::size_t end) {
    for (std::size_t t = begin; t < end; ++t) {
      const Instruction& in = code_[t];
      if (in.op != Op::None) {
        const int code = Apply(in.op);
        if (code != PSCALC_SUCCESS) return code;
        continue;
      }
      if (in.open) {
        Entry e;
        e.kind = Kind::Procedure;
        // For the tokens { 2 mul } at positions 0 to 3 this stores start 1 and length 2. The loop
        // then goes on at position 4, so the body runs only if an operator such as if or ifelse
        // asks for it.
        e.i = std::int32_t(t + 1);
        e.n = std::int32_t(in.close - t - 1);
        if (!Push(e)) return PSCALC_STACKOVERFLOW;
        t = in.close;
        continue;
      }
      if (!Push(in.literal)) return PSCALC_STACKOVERFLOW;
    }
    return PSCALC_SUCCESS;
  }

  EntryStack stack_;

 private:
  // Takes k operands or none: on a shortage the stack is emptied, so nothing is left over as a
  // result. out must have room for k entries.
  bool Pop(Entry* out, int k) {
    if (stack_.size() < std::size_t(k)) {
      stack_.clear();
      return false;
    }
    // Filling from the back puts the operands in written order: for 7 2 sub, a[0] is 7 and a[1] is
    // 2, which gives 5.
    for (int j = k - 1; j >= 0; --j) {
      out[j] = stack_.back();
      stack_.pop_back();
    }
    return true;
  }

  int RunProcedure(const Entry& e) {
    if (e.kind != Kind::Procedure) return PSCALC_TYPECHECK;
    return Run(std::size_t(e.i), std::size_t(e.i) + std::size_t(e.n));
  }

  int Apply(Op op);

  const std::vector<Instruction>& code_;
};

int Machine::Apply(Op op) {
  // Three slots cover the largest demand, that of ifelse. Operands are already off the stack when
  // a type error is returned, and they are not put back.
  Entry a[3];
  switch (op) {
    case Op::True:
    case Op::False:
      return PushBool(op == Op::True);
    case Op::Abs:
    case Op::Neg:
    case Op::Ceiling:
    case Op::Floor:
    case Op::Round:
    case Op::Truncate:
    case Op::Cvi:
    case Op::Cvr:
    case Op::Sqrt:
    case Op::Ln:
    case Op::Log:
    case Op::Sin:
    case Op::Cos: {
      if (!Pop(a, 1)) return PSCALC_STACKUNDERFLOW;
      if (!a[0].IsNumber()) return PSCALC_TYPECHECK;
      const bool integer = a[0].kind == Kind::Integer;
      const double x = a[0].Number();
      switch (op) {
        case Op::Abs:
          // The 64-bit detour matters for -2147483648, whose magnitude does not fit 32 bits: it is
          // computed as 2147483648 and wraps back to -2147483648. Neg behaves the same way.
          return integer ? PushInt(Wrap(std::llabs(std::int64_t(a[0].i)))) : PushReal(std::fabs(x));
        case Op::Neg:
          return integer ? PushInt(Wrap(-std::int64_t(a[0].i))) : PushReal(-x);
        case Op::Ceiling:
          return PushReal(std::ceil(x));
        case Op::Floor:
          return PushReal(std::floor(x));
        case Op::Round:
          // Halves go upward: 2.5 becomes 3 and -2.5 becomes -2.
          return integer ? PushInt(a[0].i) : PushInt(ToInt(std::floor(x + 0.5)));
        case Op::Truncate:
        case Op::Cvi:
          return integer ? PushInt(a[0].i) : PushInt(ToInt(std::trunc(x)));
        case Op::Cvr:
          return PushReal(x);
        case Op::Sqrt:
          return PushReal(std::sqrt(x));
        case Op::Ln:
          return PushReal(std::log(x));
        case Op::Log:
          return PushReal(std::log10(x));
        case Op::Sin:
          return PushReal(std::sin(x / kDegrees));
        default:
          return PushReal(std::cos(x / kDegrees));
      }
    }
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::Exp:
    case Op::Atan:
    case Op::Ge:
    case Op::Gt:
    case Op::Le:
    case Op::Lt: {
      if (!Pop(a, 2)) return PSCALC_STACKUNDERFLOW;
      if (!a[0].IsNumber() || !a[1].IsNumber()) return PSCALC_TYPECHECK;
      // Two integers keep add, sub and mul in wrapping integer arithmetic; one real operand makes
      // the result real. Comparisons use the doubles in both cases, which represent each 32-bit
      // integer exactly.
      const bool integers = a[0].kind == Kind::Integer && a[1].kind == Kind::Integer;
      const double x = a[0].Number(), y = a[1].Number();
      // The product of two 32-bit values fits 64 bits, so only Wrap shortens it: 65536 65536 mul
      // gives 0. For a real operand these hold 0 and are not used.
      const std::int64_t p = a[0].i, q = a[1].i;
      switch (op) {
        case Op::Add:
          return integers ? PushInt(Wrap(p + q)) : PushReal(x + y);
        case Op::Sub:
          return integers ? PushInt(Wrap(p - q)) : PushReal(x - y);
        case Op::Mul:
          return integers ? PushInt(Wrap(p * q)) : PushReal(x * y);
        case Op::Div:
          // Division yields a real even for integers, so 7 2 div is 3.5. A zero divisor is
          // reported with the type error code.
          return y == 0 ? PSCALC_TYPECHECK : PushReal(x / y);
        case Op::Exp:
          return PushReal(std::pow(x, y));
        case Op::Atan: {
          // The first operand is the numerator, so atan2 finds the right quadrant from both signs.
          // Its negative half is moved up by a full turn: -1 0 atan gives -90 and then 270.
          double angle = std::atan2(x, y) * kDegrees;
          if (angle < 0) angle += 360;
          return PushReal(angle);
        }
        case Op::Ge:
          return PushBool(x >= y);
        case Op::Gt:
          return PushBool(x > y);
        case Op::Le:
          return PushBool(x <= y);
        default:
          return PushBool(x < y);
      }
    }
    case Op::Idiv:
    case Op::Mod:
    case Op::Bitshift: {
      if (!Pop(a, 2)) return PSCALC_STACKUNDERFLOW;
      if (a[0].kind != Kind::Integer || a[1].kind != Kind::Integer) return PSCALC_TYPECHECK;
      const std::int64_t p = a[0].i, q = a[1].i;
      if (op == Op::Bitshift) {
        const std::uint32_t bits = std::uint32_t(a[0].i);
        // Shifting a 32-bit value by 32 or more is undefined in C++, so those counts yield 0
        // directly. The unsigned copy makes right shifts bring in zeros: -8 -1 bitshift gives
        // 2147483644, not -4.
        if (q >= 32 || q <= -32) return PushInt(0);
        return PushInt(std::int32_t(q >= 0 ? bits << q : bits >> -q));
      }
      if (q == 0) return PSCALC_TYPECHECK;
      // Both round toward zero, so -7 2 idiv is -3 and -7 2 mod is -1. Dividing -2147483648 by -1
      // would overflow in 32 bits; here it is computed in 64 and wraps.
      return PushInt(Wrap(op == Op::Idiv ? p / q : p % q));
    }
    case Op::And:
    case Op::Or:
    case Op::Xor: {
      if (!Pop(a, 2)) return PSCALC_STACKUNDERFLOW;
      const bool booleans = a[0].kind == Kind::Boolean && a[1].kind == Kind::Boolean;
      const bool integers = a[0].kind == Kind::Integer && a[1].kind == Kind::Integer;
      if (!booleans && !integers) return PSCALC_TYPECHECK;
      // One expression serves both kinds because booleans are stored as 0 or 1. Mixing a boolean
      // with an integer has been refused above.
      const std::int32_t v = op == Op::And ? (a[0].i & a[1].i) : op == Op::Or ? (a[0].i | a[1].i) : (a[0].i ^ a[1].i);
      return booleans ? PushBool(v != 0) : PushInt(v);
    }
    case Op::Not:
      if (!Pop(a, 1)) return PSCALC_STACKUNDERFLOW;
      if (a[0].kind == Kind::Boolean) return PushBool(a[0].i == 0);
      // Flips all bits, so 5 not gives -6.
      if (a[0].kind == Kind::Integer) return PushInt(~a[0].i);
      return PSCALC_TYPECHECK;
    case Op::Eq:
    case Op::Ne: {
      if (!Pop(a, 2)) return PSCALC_STACKUNDERFLOW;
      // Stays false for operands of different sorts and for procedures, which are thus unequal
      // rather than a type error. Integer and real compare by value, so 2 2.0 eq is true.
      bool equal = false;
      if (a[0].IsNumber() && a[1].IsNumber()) {
        equal = a[0].Number() == a[1].Number();
      } else if (a[0].kind == Kind::Boolean && a[1].kind == Kind::Boolean) {
        equal = a[0].i == a[1].i;
      }
      return PushBool(op == Op::Eq ? equal : !equal);
    }
    case Op::If:
      if (!Pop(a, 2)) return PSCALC_STACKUNDERFLOW;
      if (a[0].kind != Kind::Boolean) return PSCALC_TYPECHECK;
      // When the condition is false, the second operand is dropped without checking that it is a
      // procedure.
      return a[0].i ? RunProcedure(a[1]) : PSCALC_SUCCESS;
    case Op::Ifelse:
      if (!Pop(a, 3)) return PSCALC_STACKUNDERFLOW;
      if (a[0].kind != Kind::Boolean) return PSCALC_TYPECHECK;
      return RunProcedure(a[0].i ? a[1] : a[2]);
    case Op::Dup:
      if (stack_.empty()) return PSCALC_STACKUNDERFLOW;
      return Push(Entry(stack_.back())) ? PSCALC_SUCCESS : PSCALC_STACKOVERFLOW;
    case Op::Pop:
      if (!Pop(a, 1)) return PSCALC_STACKUNDERFLOW;
      return PSCALC_SUCCESS;
    case Op::Exch:
      if (!Pop(a, 2)) return PSCALC_STACKUNDERFLOW;
      // The results need no check, as the two pops have just made room.
      Push(a[1]);
      Push(a[0]);
      return PSCALC_SUCCESS;
    case Op::Copy: {
      if (!Pop(a, 1)) return PSCALC_STACKUNDERFLOW;
      if (a[0].kind != Kind::Integer) return PSCALC_TYPECHECK;
      if (a[0].i <= 0) return PSCALC_SUCCESS;
      const std::size_t k = std::size_t(a[0].i);
      if (k > stack_.size()) return PSCALC_STACKUNDERFLOW;
      // Fixed before the loop, because the stack grows while copying. For 5 6 2 copy it is 0, and
      // the stack ends as 5 6 5 6.
      const std::size_t first = stack_.size() - k;
      for (std::size_t j = 0; j < k; ++j) {
        if (!Push(Entry(stack_[first + j]))) return PSCALC_STACKOVERFLOW;
      }
      return PSCALC_SUCCESS;
    }
    case Op::Index: {
      if (!Pop(a, 1)) return PSCALC_STACKUNDERFLOW;
      if (a[0].kind != Kind::Integer) return PSCALC_TYPECHECK;
      // Index 0 is the top entry, so 5 6 7 1 index pushes 6. The count itself has been popped and
      // is not part of the numbering.
      if (a[0].i < 0 || std::size_t(a[0].i) >= stack_.size()) return PSCALC_STACKUNDERFLOW;
      return Push(Entry(stack_[stack_.size() - 1 - std::size_t(a[0].i)])) ? PSCALC_SUCCESS : PSCALC_STACKOVERFLOW;
    }
    case Op::Roll: {
      if (!Pop(a, 2)) return PSCALC_STACKUNDERFLOW;
      if (a[0].kind != Kind::Integer || a[1].kind != Kind::Integer) return PSCALC_TYPECHECK;
      const std::int64_t n = a[0].i;
      if (n < 0) return PSCALC_TYPECHECK;
      if (n == 0) return PSCALC_SUCCESS;
      if (std::size_t(n) > stack_.size()) return PSCALC_STACKUNDERFLOW;
      // Reduces the amount to 0 .. n - 1 and turns a downward roll into the matching upward one.
      // With n = 3, an amount of -1 becomes 2 and a b c ends as b c a; an amount of 1 gives c a b.
      std::int64_t j = std::int64_t(a[1].i) % n;
      if (j < 0) j += n;
      if (j == 0) return PSCALC_SUCCESS;
      // Upward by j: the top j entries move below the other n - j.
      Entry top[PSCALC_STACK_SIZE];
      // The group is copied first, since writing entries to their new places directly would
      // overwrite some not yet moved.
      for (std::int64_t k = 0; k < n; ++k) top[k] = stack_[stack_.size() - std::size_t(n) + std::size_t(k)];
      for (std::int64_t k = 0; k < n; ++k)
        stack_[stack_.size() - std::size_t(n) + std::size_t((k + j) % n)] = top[std::size_t(k)];
      return PSCALC_SUCCESS;
    }
    case Op::None:
      break;
  }
  return PSCALC_TYPECHECK;
}

}  // namespace

struct ZRM_PSCalcProgram::Code {
  std::vector<Instruction> instructions;
};

ZRM_PSCalcProgram::ZRM_PSCalcProgram(std::string_view text) {
  try {
    // Also bounds the number of tokens, whose positions are kept in 32-bit fields.
    if (text.size() > PSCALC_MAX_TEXT) {
      status_ = PSCALC_LIMITCHECK;
      return;
    }
    // Space, line feed and carriage return separate tokens; braces are tokens of their own.
    std::vector<std::string_view> tokens;
    int depth = 0;
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
      // Skips the empty stretches between neighbouring separators or braces. The tokens are views
      // into text, which therefore must last through this constructor but no longer, as
      // instructions keep no view.
      if (end > start) tokens.push_back(text.substr(start, end - start));
    };
    for (std::size_t k = 0; k < text.size() && status_ == PSCALC_SUCCESS; ++k) {
      const char c = text[k];
      if (c == ' ' || c == '\n' || c == '\r') {
        flush(k);
        start = k + 1;
      } else if (c == '{' || c == '}') {
        flush(k);
        tokens.push_back(text.substr(k, 1));
        start = k + 1;
        depth += c == '{' ? 1 : -1;
        // Catches a closing brace that comes too early, such as in } {, which a check of the final
        // depth alone would miss.
        if (depth < 0) status_ = PSCALC_SYNTAXERROR;
        if (depth > PSCALC_MAX_NESTING) status_ = PSCALC_LIMITCHECK;
      }
    }
    flush(text.size());
    if (status_ == PSCALC_SUCCESS && depth != 0) status_ = PSCALC_SYNTAXERROR;
    if (status_ != PSCALC_SUCCESS) return;
    // Each token classified once; each opening brace knows its closing one.
    code_ = std::make_unique<Code>();
    std::vector<Instruction>* code = &code_->instructions;
    code->resize(tokens.size());
    std::vector<std::uint32_t> open;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
      Instruction& in = (*code)[t];
      const std::string_view token = tokens[t];
      in.op = Lookup(token);
      if (in.op != Op::None) continue;
      if (token == "{") {
        in.open = true;
        // Remembers the innermost unclosed brace last. The depth checks above have shown that the
        // braces balance, so a closing brace always finds an entry here.
        open.push_back(std::uint32_t(t));
      } else if (token == "}") {
        (*code)[open.back()].close = std::uint32_t(t);
        open.pop_back();
      } else {
        in.literal = ReadNumber(token);
      }
    }
  } catch (const std::bad_alloc&) {
    // The instructions may be half built at this point; Run tests for this status before it looks
    // at them.
    status_ = PSCALC_NOMEMORY;
  }
}

// Destroying the program destroys its Code, which needs the full definition given above.
ZRM_PSCalcProgram::~ZRM_PSCalcProgram() = default;

// count is the number of inputs on entry and of stack entries on return, while capacity is the
// length of values. The same array serves both directions, so inputs are overwritten.
int ZRM_PSCalcProgram::Run(double* values, int& count, int capacity) const {
  if (count < 0) count = 0;
  // The inputs are read from values, which holds capacity of them at most.
  if (count > capacity || count > PSCALC_STACK_SIZE) {
    const int code = count > PSCALC_STACK_SIZE ? PSCALC_STACKOVERFLOW : PSCALC_NOMEMORY;
    count = 0;
    return code;
  }
  if (status_ == PSCALC_NOMEMORY) return PSCALC_NOMEMORY;
  static const std::vector<Instruction> kNone;
  const std::vector<Instruction>* code = code_ ? &code_->instructions : &kNone;
  Machine machine(*code);
  // A program that failed to parse starts with its error code, so its instructions are skipped
  // below.
  int result = status_;
  const int inputs = count;
  for (int k = 0; k < inputs; ++k) {
    // Inputs arrive as reals even when they are whole numbers, so operators that demand integers,
    // such as idiv or index, reject them until cvi has been applied.
    if (machine.PushReal(values[k]) != PSCALC_SUCCESS) {
      result = PSCALC_STACKOVERFLOW;
      break;
    }
  }
  if (result == PSCALC_SUCCESS) result = machine.Run(0, code->size());
  // This also happens after an error, with whatever the stack then holds: nothing after a failed
  // Pop, the inputs after a failed parse. The return code has to be checked before the values are
  // used.
  count = int(machine.stack_.size());
  // values is left as it was, and count tells how many places would have been needed.
  if (count > capacity) return PSCALC_NOMEMORY;
  for (int k = 0; k < count; ++k) {
    const Entry& e = machine.stack_[std::size_t(k)];
    if (e.IsNumber()) values[k] = e.Number();
  }
  return result;
}

// Expects text without its outer braces; with them, the whole text would be one procedure that is
// pushed but never run.
int pscalc_evaluate(double* values, std::string_view text, int& count, int capacity) {
  const ZRM_PSCalcProgram program(text);
  return program.Run(values, count, capacity);
}

bool ZRM_PSCalcExpressionBody(std::string_view expression, std::string_view& body) {
  std::size_t begin = 0, end = expression.size();
  while (begin < end && (expression[begin] == ' ' || expression[begin] == '\0')) ++begin;
  while (end > begin && (expression[end - 1] == ' ' || expression[end - 1] == '\0')) --end;
  // Needs two characters so that a single brace cannot serve as both ends; {} gives an empty body.
  // Only the ends are examined: {a} {b} passes with body a} {b, which the parser then rejects as
  // unbalanced. body is a view into expression and is untouched on failure.
  if (end - begin < 2 || expression[begin] != '{' || expression[end - 1] != '}') return false;
  body = expression.substr(begin + 1, end - begin - 2);
  return true;
}

namespace {

[[noreturn]] void NotAnExpression() {
  throw std::logic_error(
      "ZRMPSCalcFunction::ZRMPSCalcFunction: PS calculator function expression must start and "
      "end with a curly brace.");
}

}  // namespace

int ZRM_PSCalcEvaluate(const ZRM_PSCalcProgram& program, const double* inputs, int m, double* outputs, int n) {
  double values[PSCALC_STACK_SIZE] = {};
  int count = m;
  int code = PSCALC_STACKOVERFLOW;
  // Too many inputs are refused before the copy, which would otherwise run past the end of values.
  if (m <= PSCALC_STACK_SIZE) {
    for (int k = 0; k < m; ++k) values[k] = inputs[k];
    code = program.Run(values, count, PSCALC_STACK_SIZE);
  }
  if (code != PSCALC_SUCCESS || count < n) {
    // The outputs are set to 0 before throwing, so a caller that catches the exception finds
    // defined values.
    for (int k = 0; k < n; ++k) outputs[k] = 0;
    throw std::runtime_error(code != PSCALC_SUCCESS ? "Error while evaluating PostScript calculator function.\n"
                                                    : "PostScript calculator function returned too many or too few "
                                                      "values.\n");
  }
  for (int k = 0; k < n; ++k) outputs[k] = values[k];
  // Surplus entries are not an error here: the outputs come from the bottom of the stack, and the
  // caller learns how many entries were left above them, 0 for an exact match.
  return count - n;
}

int ZRM_PSCalcEvaluate(std::string_view expression, const double* inputs, int m, double* outputs, int n) {
  std::string_view body;
  if (!ZRM_PSCalcExpressionBody(expression, body)) NotAnExpression();
  // Parses the expression on each call, so for repeated evaluation it is cheaper to keep a
  // ZRM_PSCalcProgram and call the other overload.
  return ZRM_PSCalcEvaluate(ZRM_PSCalcProgram(body), inputs, m, outputs, n);
}
