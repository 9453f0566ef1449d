// The inks of a page from its resources, and PDF functions (for the spot colours' equivalents).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "pdfl_internal.h"
#include "pdflib/pdfl_limits.h"
#include "pdflib/pdinks.h"

using namespace pdfl;

namespace {

// Shared exit for malformed functions: it raises and never returns, so callers need no code after
// it. Spot catches the error and keeps the ink without an equivalent, while a direct call through
// PDFunctionEval ends with the error.
[[noreturn]] void Bad() { Raise(ErrorCode(kSysCos, kErrBadObject)); }

// A missing key or a value that is no array gives an empty vector, which callers read as "use the
// default". A non-numeric entry becomes 0 instead of being dropped, so that pairs such as Domain's
// minimum and maximum keep their positions. Reading stops at 64 entries.
std::vector<double> Numbers(QPDFObjectHandle a) {
  std::vector<double> v;
  if (a.isArray())
    for (int i = 0; i < a.getArrayNItems() && i < 64; ++i)
      v.push_back(a.getArrayItem(i).isNumber() ? a.getArrayItem(i).getNumericValue() : 0);
  return v;
}

// Maps x linearly from [x0, x1] to [y0, y1] without clamping. A zero-width source interval gives
// y0 and so avoids a division by zero.
double Interpolate(double x, double x0, double x1, double y0, double y1) {
  return x1 == x0 ? y0 : y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

// ------------------------------------------------------- PostScript calculator functions
struct PsOp {
  enum Kind { kNumber, kOperator, kIf, kIfElse } kind = kNumber;
  double number = 0;
  // Filled for kOperator alone. Names are not checked while parsing; an unknown one raises when
  // the machine reaches it.
  std::string name;
  // For ifelse, a runs on a nonzero condition and b on zero; a plain if leaves b empty.
  std::vector<PsOp> a, b;  // the procedures of if / ifelse
};

// These limits stop recursion and work driven by the document, whose functions, colour spaces and
// resources may nest deeply or refer back to themselves.
constexpr int kMaxPsDepth = kPDFL_MaxPsDepth;
constexpr std::size_t kMaxPsStack = kPDFL_MaxPsStack;
constexpr long kMaxPsSteps = kPDFL_MaxPsSteps;
constexpr int kMaxFunctionDepth = kPDFL_MaxInkFunctionDepth;
constexpr int kMaxSpaceDepth = kPDFL_MaxInkSpaceDepth;
constexpr int kMaxResourceDepth = kPDFL_MaxInkResourceDepth;
constexpr long kMaxResourceVisits = kPDFL_MaxInkResourceVisits;

// Reads the procedure starting after '{' up to its '}'.
std::vector<PsOp> ParsePs(const std::string& s, std::size_t& pos, int depth) {
  if (depth > kMaxPsDepth) Bad();
  std::vector<PsOp> ops;
  // Procedures come before their operator, as in "{1} {0} ifelse", so they are held here until the
  // next word says whether one or two are needed.
  std::vector<std::vector<PsOp>> procs;  // procedures waiting for if / ifelse
  while (pos < s.size()) {
    const char c = s[pos];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++pos;
      continue;
    }
    if (c == '{') {
      ++pos;
      // pos is shared by reference: the nested call leaves it just after its own '}', and this
      // level continues from there.
      procs.push_back(ParsePs(s, pos, depth + 1));
      continue;
    }
    if (c == '}') {
      ++pos;
      // A procedure still waiting at the closing brace has no if or ifelse to use it.
      if (!procs.empty()) Bad();
      return ops;
    }
    const std::size_t start = pos;
    while (pos < s.size() && !std::isspace(static_cast<unsigned char>(s[pos])) && s[pos] != '{' && s[pos] != '}') ++pos;
    const std::string word = s.substr(start, pos - start);
    PsOp op;
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    // A word is a number when strtod consumes it to the end, so "2.5" becomes a constant and "2x"
    // falls through to the operator names.
    if (end && *end == '\0' && !word.empty()) {
      op.number = v;
    } else if (word == "if") {
      if (procs.size() != 1) Bad();
      op.kind = PsOp::kIf;
      op.a = std::move(procs[0]);
      procs.clear();
    } else if (word == "ifelse") {
      if (procs.size() != 2) Bad();
      op.kind = PsOp::kIfElse;
      op.a = std::move(procs[0]);
      op.b = std::move(procs[1]);
      procs.clear();
    } else {
      op.kind = PsOp::kOperator;
      op.name = word;
    }
    // if and ifelse have emptied procs by now. Anything left means that a number or another
    // operator followed a procedure, which is malformed.
    if (!procs.empty()) Bad();
    ops.push_back(std::move(op));
  }
  Bad();  // no closing brace
}

class PsMachine {
 public:
  // Public because Eval puts the inputs in before Run and takes the whole remaining stack as the
  // function's outputs, bottom first.
  std::vector<double> stack;
  void Run(const std::vector<PsOp>& ops, int depth = 0) {
    if (depth > kMaxPsDepth) Bad();
    for (const PsOp& op : ops) {
      // The count is kept in the object and not per call, so nested procedures draw on the same
      // budget as the main program.
      if (++steps_ > kMaxPsSteps) Bad();
      switch (op.kind) {
        case PsOp::kNumber:
          Push(op.number);
          break;
        case PsOp::kIf:
          // The condition is popped before the procedure runs, so the procedure sees the stack
          // without it.
          if (Pop() != 0) Run(op.a, depth + 1);
          break;
        case PsOp::kIfElse:
          Run(Pop() != 0 ? op.a : op.b, depth + 1);
          break;
        case PsOp::kOperator:
          Operator(op.name);
          break;
      }
    }
  }

 private:
  void Push(double v) {
    if (stack.size() >= kMaxPsStack) Bad();
    // An overflow or an undefined result, such as exp of a negative base with a fractional power,
    // is stored as 0, so later operators do not work on infinities or NaN.
    stack.push_back(std::isfinite(v) ? v : 0);
  }
  double Pop() {
    if (stack.empty()) Bad();
    const double v = stack.back();
    stack.pop_back();
    return v;
  }
  // Truncates toward zero. The clamp keeps the cast within long long, and integers up to 9e15 are
  // still exact in a double, so converting back loses nothing.
  static long long I(double v) { return static_cast<long long>(std::clamp(v, -9.0e15, 9.0e15)); }
  // The order of the tests matters: the operators before the first shared Pop manage their own
  // operands, the next group takes one and the last group two. A new operator must go into the
  // group that matches its operand count. Booleans are plain 1 and 0 on the stack.
  void Operator(const std::string& n) {
    if (n == "true") return Push(1);
    if (n == "false") return Push(0);
    if (n == "dup") {
      const double a = Pop();
      Push(a);
      return Push(a);
    }
    if (n == "pop") {
      Pop();
      return;
    }
    if (n == "exch") {
      const double b = Pop(), a = Pop();
      Push(b);
      return Push(a);
    }
    if (n == "copy") {
      const long long k = I(Pop());
      if (k < 0 || static_cast<std::size_t>(k) > stack.size()) Bad();
      // The start is fixed before the pushes, since the stack grows during the loop. It is an
      // index and not an iterator because a push may reallocate the vector.
      const std::size_t from = stack.size() - static_cast<std::size_t>(k);
      for (std::size_t i = 0; i < static_cast<std::size_t>(k); ++i) Push(stack[from + i]);
      return;
    }
    if (n == "index") {
      const long long k = I(Pop());
      if (k < 0 || static_cast<std::size_t>(k) >= stack.size()) Bad();
      // Counts down from the top, after the operand itself is gone: with 10 20 30 on the stack, "1
      // index" pushes 20 and "0 index" repeats 30.
      return Push(stack[stack.size() - 1 - static_cast<std::size_t>(k)]);
    }
    if (n == "roll") {
      const long long j = I(Pop()), k = I(Pop());
      if (k < 0 || static_cast<std::size_t>(k) > stack.size()) Bad();
      if (k == 0) return;
      const auto first = stack.end() - k;
      // Brings any j, negative too, into 0..k-1. For a b c, "3 1 roll" has shift 1 and gives c a
      // b; "3 -1 roll" has shift 2 and gives b c a.
      const long long shift = ((j % k) + k) % k;
      std::rotate(first, stack.end() - shift, stack.end());
      return;
    }
    // From here b is the top operand. The two-operand group later pops a from beneath it, so "5 3
    // sub" has a = 5, b = 3 and pushes 2.
    const double b = Pop();
    // One operand.
    if (n == "neg") return Push(-b);
    if (n == "abs") return Push(std::fabs(b));
    if (n == "ceiling") return Push(std::ceil(b));
    if (n == "floor") return Push(std::floor(b));
    // Halves go up, not away from zero as std::round would take them: 6.5 gives 7 and -6.5 gives
    // -6.
    if (n == "round") return Push(std::floor(b + 0.5));
    if (n == "truncate") return Push(std::trunc(b));
    if (n == "sqrt") return Push(std::sqrt(std::max(b, 0.0)));
    if (n == "sin") return Push(std::sin(b * M_PI / 180));
    if (n == "cos") return Push(std::cos(b * M_PI / 180));
    if (n == "ln") return Push(b > 0 ? std::log(b) : 0);
    if (n == "log") return Push(b > 0 ? std::log10(b) : 0);
    if (n == "cvi") return Push(static_cast<double>(I(b)));
    if (n == "cvr") return Push(b);
    // With booleans held as numbers, 0 and 1 are negated logically; other values get a bitwise
    // complement, so 5 gives -6.
    if (n == "not") return Push(b == 0 || b == 1 ? 1 - b : static_cast<double>(~I(b)));
    const double a = Pop();
    if (n == "add") return Push(a + b);
    if (n == "sub") return Push(a - b);
    if (n == "mul") return Push(a * b);
    if (n == "div") return Push(b == 0 ? 0 : a / b);
    if (n == "idiv") return Push(I(b) == 0 ? 0 : static_cast<double>(I(a) / I(b)));
    // The result takes the sign of the dividend: -5 mod 3 is -2. A zero divisor yields 0 here, as
    // in div and idiv.
    if (n == "mod") return Push(I(b) == 0 ? 0 : static_cast<double>(I(a) % I(b)));
    if (n == "exp") return Push(std::pow(a, b));
    if (n == "atan") {
      double d = std::atan2(a, b) * 180 / M_PI;
      // atan2 returns -180..180 degrees, while the operator's range starts at 0: "-1 0 atan" is
      // -90 here and becomes 270.
      return Push(d < 0 ? d + 360 : d);
    }
    if (n == "eq") return Push(a == b);
    if (n == "ne") return Push(a != b);
    if (n == "gt") return Push(a > b);
    if (n == "ge") return Push(a >= b);
    if (n == "lt") return Push(a < b);
    if (n == "le") return Push(a <= b);
    if (n == "and") return Push(static_cast<double>(I(a) & I(b)));
    if (n == "or") return Push(static_cast<double>(I(a) | I(b)));
    if (n == "xor") return Push(static_cast<double>(I(a) ^ I(b)));
    if (n == "bitshift")
      return Push(static_cast<double>(b >= 0 ? I(a) << std::min(I(b), 62LL) : I(a) >> std::min(-I(b), 62LL)));
    Bad();
  }
  long steps_ = 0;
};

// ------------------------------------------------------------------------ functions
std::vector<double> Eval(QPDFObjectHandle f, std::vector<double> in, int depth) {
  if (depth > kMaxFunctionDepth) Bad();
  if (f.isArray()) {  // an array of one-output functions
    std::vector<double> out;
    for (int i = 0; i < f.getArrayNItems() && i < 32; ++i) {
      // Each element gets the same unclamped inputs and applies its own Domain; its first output
      // is the one kept.
      std::vector<double> one = Eval(f.getArrayItem(i), in, depth + 1);
      if (one.empty()) Bad();
      out.push_back(one[0]);
    }
    return out;
  }
  QPDFObjectHandle d = f.isStream() ? f.getDict() : f;
  if (!d.isDictionary() || !d.getKey("/FunctionType").isInteger()) Bad();
  const long long type = d.getKey("/FunctionType").getIntValue();
  const std::vector<double> domain = Numbers(d.getKey("/Domain")), range = Numbers(d.getKey("/Range"));
  for (std::size_t i = 0; i < in.size() && 2 * i + 1 < domain.size(); ++i)
    in[i] = std::clamp(in[i], domain[2 * i], domain[2 * i + 1]);
  std::vector<double> out;
  if (type == 2) {
    std::vector<double> c0 = Numbers(d.getKey("/C0")), c1 = Numbers(d.getKey("/C1"));
    if (c0.empty()) c0 = {0};
    if (c1.empty()) c1 = {1};
    const double n = d.getKey("/N").isNumber() ? d.getKey("/N").getNumericValue() : 1;
    const double x = in.empty() ? 0 : in[0];
    const double p = std::pow(x, n);
    // Exponential interpolation from C0 to C1. With C0 = 0, C1 = 0.8, N = 1 and x = 0.5 the output
    // is 0.4; at x = 1, a full tint, it is C1 itself. The shorter of the two arrays sets the
    // number of outputs.
    for (std::size_t i = 0; i < std::min(c0.size(), c1.size()); ++i) out.push_back(c0[i] + p * (c1[i] - c0[i]));
  } else if (type == 3) {
    QPDFObjectHandle fns = d.getKey("/Functions");
    const std::vector<double> bounds = Numbers(d.getKey("/Bounds")), encode = Numbers(d.getKey("/Encode"));
    if (!fns.isArray() || fns.getArrayNItems() == 0 || domain.size() < 2) Bad();
    const int k = fns.getArrayNItems();
    const double x = in.empty() ? 0 : in[0];
    // Finds the subdomain of x. A value equal to a bound belongs to the function after it: with
    // Bounds [0.5], x = 0.5 selects function 1.
    int i = 0;
    while (i < k - 1 && static_cast<std::size_t>(i) < bounds.size() && x >= bounds[static_cast<std::size_t>(i)]) ++i;
    const double lo = i == 0 ? domain[0] : bounds[static_cast<std::size_t>(i - 1)];
    const double hi =
        i == k - 1 || static_cast<std::size_t>(i) >= bounds.size() ? domain[1] : bounds[static_cast<std::size_t>(i)];
    const std::size_t e = 2 * static_cast<std::size_t>(i);
    const double e0 = e < encode.size() ? encode[e] : 0, e1 = e + 1 < encode.size() ? encode[e + 1] : 1;
    // The subdomain is mapped to the chosen function's Encode pair. With Domain [0 1], Bounds
    // [0.5] and Encode [0 1 1 0], x = 0.75 picks function 1, lies halfway in 0.5..1 and is passed
    // on as 0.5.
    out = Eval(fns.getArrayItem(i), {Interpolate(x, lo, hi, e0, e1)}, depth + 1);
  } else if (type == 0) {
    if (!f.isStream()) Bad();
    const std::vector<double> size = Numbers(d.getKey("/Size"));
    const long long bps = d.getKey("/BitsPerSample").isInteger() ? d.getKey("/BitsPerSample").getIntValue() : 0;
    // There must be one Size entry per input and at least one output in Range, because the loops
    // below index by these counts.
    if (size.size() != in.size() || size.empty() || range.size() < 2 ||
        (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 12 && bps != 16 && bps != 24 && bps != 32))
      Bad();
    const std::size_t outputs = range.size() / 2;
    std::vector<double> encode = Numbers(d.getKey("/Encode")), decode = Numbers(d.getKey("/Decode"));
    // Without a complete Decode the samples span Range directly.
    if (decode.size() < range.size()) decode = range;
    const std::string data = StreamBytes(Wrap(f, nullptr), cosOpenFiltered);
    // The nearest sample (exact at the grid points, where inks are taken).
    unsigned long long index = 0, stride = 1;
    for (std::size_t i = 0; i < in.size(); ++i) {
      const double s = size[i];
      if (s < 1 || s > 1e6) Bad();
      const double e0 = 2 * i < encode.size() ? encode[2 * i] : 0,
                   e1 = 2 * i + 1 < encode.size() ? encode[2 * i + 1] : s - 1;
      const double e = std::clamp(Interpolate(in[i], domain[2 * i], domain[2 * i + 1], e0, e1), 0.0, s - 1);
      // The first input varies fastest. With Size [2 3], grid point (1, 2) is sample 1 + 2 * 2 =
      // 5.
      index += static_cast<unsigned long long>(std::lround(e)) * stride;
      stride *= static_cast<unsigned long long>(s);
      // Checked after every dimension: with each size at most 1e6, the product cannot overflow 64
      // bits before this test sees it.
      if (stride > (1ull << 40)) Bad();
    }
    const double maxv = std::ldexp(1.0, static_cast<int>(bps)) - 1;
    for (std::size_t j = 0; j < outputs; ++j) {
      // Samples are packed without padding, all outputs of a grid point together. For index 5,
      // four outputs, j = 2 and 8 bits, the position is bit 176, which is byte 22.
      const unsigned long long bit = (index * outputs + j) * static_cast<unsigned long long>(bps);
      // Rounds the end of the sample up to whole bytes, so that a truncated stream raises before
      // the loop reads past the data.
      if ((bit + static_cast<unsigned long long>(bps) + 7) / 8 > data.size()) Bad();
      unsigned long long v = 0;
      for (long long b = 0; b < bps; ++b) {
        const unsigned long long at = bit + static_cast<unsigned long long>(b);
        // Bits are gathered from the high end of each byte, which handles samples of 12 bits that
        // straddle bytes as well as several samples in one byte.
        v = (v << 1) | ((static_cast<unsigned char>(data[at / 8]) >> (7 - at % 8)) & 1u);
      }
      out.push_back(Interpolate(static_cast<double>(v), 0, maxv, decode[2 * j], decode[2 * j + 1]));
    }
  } else if (type == 4) {
    if (!f.isStream()) Bad();
    const std::string code = StreamBytes(Wrap(f, nullptr), cosOpenFiltered);
    std::size_t pos = code.find('{');
    if (pos == std::string::npos) Bad();
    ++pos;
    const std::vector<PsOp> program = ParsePs(code, pos, 0);
    PsMachine m;
    // Pushed in order, so the last input is on top when the program starts.
    for (double v : in) m.stack.push_back(v);
    m.Run(program);
    out = m.stack;
  } else {
    Bad();
  }
  for (std::size_t i = 0; i < out.size() && 2 * i + 1 < range.size(); ++i)
    out[i] = std::clamp(out[i], range[2 * i], range[2 * i + 1]);
  return out;
}

// --------------------------------------------------------------------------- inks
struct Colorant {
  std::string name;
  bool process = false;
  double cmyk[4] = {0, 0, 0, 0};
};

// CMYK of a colour of a device or alternate space (simple conversions).
bool ToCmyk(QPDFObjectHandle space, const std::vector<double>& v, double cmyk[4], int depth) {
  if (depth > kMaxSpaceDepth) return false;
  QPDFObjectHandle fam = space.isArray() && space.getArrayNItems() > 0 ? space.getArrayItem(0) : space;
  const std::string f = fam.isName() ? fam.getName() : "";
  auto at = [&](std::size_t i) { return i < v.size() ? std::clamp(v[i], 0.0, 1.0) : 0.0; };
  if (f == "/DeviceCMYK" || (f == "/ICCBased" && v.size() == 4)) {
    for (int i = 0; i < 4; ++i) cmyk[i] = at(static_cast<std::size_t>(i));
    return true;
  }
  if (f == "/DeviceGray" || f == "/CalGray" || (f == "/ICCBased" && v.size() == 1)) {
    cmyk[0] = cmyk[1] = cmyk[2] = 0;
    cmyk[3] = 1 - at(0);
    return true;
  }
  if (f == "/DeviceRGB" || f == "/CalRGB" || (f == "/ICCBased" && v.size() == 3)) {
    // The part common to c, m and y moves to black. RGB 0.5, 0.25, 0 gives c 0.5, m 0.75, y 1 and
    // k 0.5, hence CMYK 0, 0.5, 1, 0.5. Pure black has k = 1 and is kept apart, since 1 - k would
    // be a zero divisor.
    const double c = 1 - at(0), m = 1 - at(1), y = 1 - at(2), k = std::min({c, m, y});
    cmyk[3] = k;
    cmyk[0] = k < 1 ? (c - k) / (1 - k) : 0;
    cmyk[1] = k < 1 ? (m - k) / (1 - k) : 0;
    cmyk[2] = k < 1 ? (y - k) / (1 - k) : 0;
    return true;
  }
  if (f == "/Lab" && !v.empty()) {  // lightness only: a neutral of that darkness
    cmyk[0] = cmyk[1] = cmyk[2] = 0;
    cmyk[3] = 1 - std::clamp(v[0] / 100, 0.0, 1.0);
    return true;
  }
  (void)depth;
  return false;
}

class InkScan {
 public:
  // In order of discovery, without duplicate names; PDPageEnumInks reports the inks in this order.
  std::vector<Colorant> found;
  bool spots = true;

  // Walks one resource dictionary and, through forms, patterns and Type 3 fonts, those nested in
  // it. Colour spaces count because they are listed, whether or not the content selects them.
  void Resources(QPDFObjectHandle res, int depth) {
    if (!res.isDictionary() || depth > kMaxResourceDepth || ++visits_ > kMaxResourceVisits) return;
    // An indirect dictionary is scanned once, which ends cycles and saves work on shared
    // resources. Direct ones have no identity to remember, so the depth and visit limits bound
    // them.
    if (res.isIndirect() && !seenRes_.insert(res.getObjGen()).second) return;
    for (const char* cat : {"/ColorSpace", "/Shading"}) {
      QPDFObjectHandle d = res.getKey(cat);
      if (!d.isDictionary()) continue;
      for (const std::string& key : d.getKeys()) {
        QPDFObjectHandle v = d.getKey(key);
        if (std::string(cat) == "/Shading") {
          QPDFObjectHandle sd = v.isStream() ? v.getDict() : v;
          if (sd.isDictionary()) Space(sd.getKey("/ColorSpace"), 0);
        } else {
          Space(v, 0);
        }
      }
    }
    for (const char* cat : {"/XObject", "/Pattern"}) {
      QPDFObjectHandle d = res.getKey(cat);
      if (!d.isDictionary()) continue;
      for (const std::string& key : d.getKeys()) {
        QPDFObjectHandle x = d.getKey(key);
        // seenObj_ is shared with the fonts and glyph procedures below, so an indirect object
        // reached by several paths is handled at its first appearance.
        if (x.isIndirect() && !seenObj_.insert(x.getObjGen()).second) continue;
        QPDFObjectHandle xd = x.isStream() ? x.getDict() : x;
        if (!xd.isDictionary()) continue;
        QPDFObjectHandle sub = xd.getKey("/Subtype");
        if (sub.isName() && sub.getName() == "/Image") {
          // An image mask is painted in the current colour and brings no colour space of its own.
          if (!(xd.getKey("/ImageMask").isBool() && xd.getKey("/ImageMask").getBoolValue()))
            Space(xd.getKey("/ColorSpace"), 0);
          continue;
        }
        if (sub.isName() && sub.getName() == "/Form") Operators(x);
        // Pattern type 1 is a tiling pattern, whose stream holds content operators like a form's.
        if (xd.getKey("/PatternType").isInteger() && xd.getKey("/PatternType").getIntValue() == 1) Operators(x);
        QPDFObjectHandle sh = xd.getKey("/Shading");  // shading patterns
        QPDFObjectHandle shd = sh.isStream() ? sh.getDict() : sh;
        if (shd.isDictionary()) Space(shd.getKey("/ColorSpace"), 0);
        Resources(xd.getKey("/Resources"), depth + 1);  // forms and tiling patterns
      }
    }
    // Type 3 fonts: the colours their glyphs of d0 set (a glyph of d1 is painted in the
    // text's colour) and the spaces of their own resources.
    QPDFObjectHandle fonts = res.getKey("/Font");
    if (fonts.isDictionary())
      for (const std::string& key : fonts.getKeys()) {
        QPDFObjectHandle f = fonts.getKey(key);
        if (!f.isDictionary() || (f.isIndirect() && !seenObj_.insert(f.getObjGen()).second)) continue;
        QPDFObjectHandle sub = f.getKey("/Subtype");
        if (!sub.isName() || sub.getName() != "/Type3") continue;
        QPDFObjectHandle procs = f.getKey("/CharProcs");
        if (procs.isDictionary())
          for (const std::string& glyph : procs.getKeys()) {
            QPDFObjectHandle proc = procs.getKey(glyph);
            if (proc.isStream() && (!proc.isIndirect() || seenObj_.insert(proc.getObjGen()).second))
              Operators(proc, true);
          }
        Resources(f.getKey("/Resources"), depth + 1);
      }
    QPDFObjectHandle gs = res.getKey("/ExtGState");
    if (gs.isDictionary())
      for (const std::string& key : gs.getKeys()) {
        QPDFObjectHandle g = gs.getKey(key);
        QPDFObjectHandle ht = g.isDictionary() ? g.getKey("/HT") : QPDFObjectHandle::newNull();
        QPDFObjectHandle htd = ht.isStream() ? ht.getDict() : ht;
        // The first usable type 1 halftone wins, and its frequency and angle later serve for every
        // ink.
        if (!haveScreen && htd.isDictionary() && htd.getKey("/HalftoneType").isInteger() &&
            htd.getKey("/HalftoneType").getIntValue() == 1 && htd.getKey("/Frequency").isNumber()) {
          haveScreen = true;
          frequency = htd.getKey("/Frequency").getNumericValue();
          angle = htd.getKey("/Angle").isNumber() ? htd.getKey("/Angle").getNumericValue() : 0;
        }
      }
  }

  // The device colours a content sets by operator (g G: gray, rg RG k K: the process inks).
  // A Type 3 glyph (glyph) that begins with d1 sets none: its colour operators are ignored.
  void Operators(QPDFObjectHandle content, bool glyph = false) {
    std::string data;
    try {
      if (content.isArray()) {
        for (int i = 0; i < content.getArrayNItems() && i < 10000; ++i)
          if (content.getArrayItem(i).isStream())
            data += StreamBytes(Wrap(content.getArrayItem(i), nullptr), cosOpenFiltered) + "\n";
      } else if (content.isStream()) {
        data = StreamBytes(Wrap(content, nullptr), cosOpenFiltered);
      }
    } catch (...) {
      return;  // content that cannot be read sets no colours
    }
    std::shared_ptr<InputSource> input = std::make_shared<BufferInputSource>("content", data);
    QPDFTokenizer tok;
    tok.allowEOF();
    for (;;) {
      // The last argument lets bad tokens come back as tokens instead of raising, so damaged
      // content is scanned to its end.
      QPDFTokenizer::Token t = tok.readToken(input, "content", true);
      if (t.getType() == QPDFTokenizer::tt_eof) break;
      if (t.getType() != QPDFTokenizer::tt_word) continue;
      const std::string& w = t.getValue();
      if (glyph && (w == "d0" || w == "d1")) {
        if (w == "d1") break;
        // Once d0 is seen, the glyph sets its own colours and the rest is read like ordinary
        // content.
        glyph = false;
      }
      // The operands are not looked at: "1 g", which paints white, still reports Black.
      if (w == "g" || w == "G")
        Process("Black");
      else if (w == "rg" || w == "RG" || w == "k" || w == "K")
        Process(nullptr);
      else if (w == "ID") {  // inline image data up to EI
        char c;
        // Skips the single whitespace byte after ID, then takes the image data as one token. Read
        // as ordinary content, its bytes could pass for colour operators such as g or k.
        input->read(&c, 1);
        tok.expectInlineImage(input);
        tok.readToken(input, "content", true);
      }
    }
  }

  bool haveScreen = false;
  double frequency = 0, angle = 0;

 private:
  // The first entry under a name stays, so a later space with the same colorant does not change
  // its process flag or equivalents.
  void Add(const std::string& name, bool process, const double cmyk[4]) {
    for (const Colorant& c : found)
      if (c.name == name) return;
    Colorant c;
    c.name = name;
    c.process = process;
    std::memcpy(c.cmyk, cmyk, sizeof c.cmyk);
    found.push_back(c);
  }
  // Null stands for all four process inks; otherwise which names the one to add.
  void Process(const char* which) {
    static const double kC[4] = {1, 0, 0, 0}, kM[4] = {0, 1, 0, 0}, kY[4] = {0, 0, 1, 0}, kK[4] = {0, 0, 0, 1};
    for (const char* n : {"Cyan", "Magenta", "Yellow", "Black"}) {
      if (which && std::strcmp(which, n) != 0) continue;
      const double* v = n[0] == 'C' ? kC : n[0] == 'M' ? kM : n[0] == 'Y' ? kY : kK;
      Add(n, true, v);
    }
  }
  void Spot(const std::string& name, QPDFObjectHandle space, std::size_t index, std::size_t count) {
    if (name == "All" || name == "None") return;
    // Process names used as colorants count as process inks, and are reported even when spots are
    // left out.
    if (name == "Cyan" || name == "Magenta" || name == "Yellow" || name == "Black") return Process(name.c_str());
    if (!spots) return;
    double cmyk[4] = {0, 0, 0, 0};
    try {
      std::vector<double> tints(count, 0.0);
      // The equivalent is that of the solid ink: this colorant at full tint, the others at 0. In a
      // DeviceN space of three names, index 1 evaluates [0, 1, 0].
      tints[index] = 1;
      const std::vector<double> alt = Eval(space.getArrayItem(3), tints, 0);
      ToCmyk(space.getArrayItem(2), alt, cmyk, 0);
    } catch (...) {
      // An unreadable tint transform: the colorant without equivalents.
    }
    Add(name, false, cmyk);
  }
  // Reduces a colour space to its inks. A space given by a bare name and one given by an array
  // with the family first are handled alike. Families it does not know add nothing.
  void Space(QPDFObjectHandle cs, int depth) {
    if (depth > kMaxSpaceDepth || cs.isNull()) return;
    QPDFObjectHandle fam = cs.isArray() && cs.getArrayNItems() > 0 ? cs.getArrayItem(0) : cs;
    if (!fam.isName()) return;
    const std::string f = fam.getName();
    if (f == "/DeviceCMYK" || f == "/CMYK" || f == "/DeviceRGB" || f == "/RGB" || f == "/CalRGB" || f == "/Lab")
      return Process(nullptr);
    if (f == "/DeviceGray" || f == "/G" || f == "/CalGray") return Process("Black");
    if (f == "/ICCBased" && cs.isArray() && cs.getArrayNItems() > 1 && cs.getArrayItem(1).isStream()) {
      QPDFObjectHandle n = cs.getArrayItem(1).getDict().getKey("/N");
      // A one-component profile needs black alone; any other or missing N counts as all four
      // process inks.
      return n.isInteger() && n.getIntValue() == 1 ? Process("Black") : Process(nullptr);
    }
    if ((f == "/Indexed" || f == "/I" || f == "/Pattern") && cs.isArray() && cs.getArrayNItems() > 1)
      return Space(cs.getArrayItem(1), depth + 1);
    if (f == "/Separation" && cs.isArray() && cs.getArrayNItems() == 4 && cs.getArrayItem(1).isName())
      return Spot(cs.getArrayItem(1).getName().substr(1), cs, 0, 1);
    if (f == "/DeviceN" && cs.isArray() && cs.getArrayNItems() >= 4 && cs.getArrayItem(1).isArray()) {
      QPDFObjectHandle names = cs.getArrayItem(1);
      const std::size_t n = static_cast<std::size_t>(std::min(names.getArrayNItems(), 32));
      for (std::size_t i = 0; i < n; ++i)
        if (names.getArrayItem(static_cast<int>(i)).isName())
          Spot(names.getArrayItem(static_cast<int>(i)).getName().substr(1), cs, i, n);
    }
  }
  std::set<QPDFObjGen> seenRes_, seenObj_;
  long visits_ = 0;
};

std::uint8_t Byte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

}  // namespace

std::vector<double> PDFunctionEval(CosObj function, const std::vector<double>& inputs) {
  PDFL_TRY
  return Eval(H(function), inputs, 0);
  PDFL_CATCH
}

bool PDPageEnumInks(PDPage page, PDPageInkCallback proc, void* context, bool includeSpots) {
  PDFL_TRY
  if (!page || !proc) Raise(ErrorCode(kSysDoc, kErrBadArgument));
  InkScan scan;
  scan.spots = includeSpots;
  // The content is scanned before the resources, so inks set by plain operators come first in the
  // list.
  scan.Operators(page->obj.getKey("/Contents"));
  scan.Resources(H(PDPageGetResources(page)), 0);
  for (const Colorant& c : scan.found) {
    PDPageInkRec ink;
    ink.colorantName = ASAtomFromString(c.name.c_str());
    ink.isProcess = c.process ? 1 : 0;
    ink.cyan = static_cast<float>(c.cmyk[0]);
    ink.magenta = static_cast<float>(c.cmyk[1]);
    ink.yellow = static_cast<float>(c.cmyk[2]);
    ink.black = static_cast<float>(c.cmyk[3]);
    // The screen colour is derived from the CMYK equivalent. CMYK 0, 0.5, 1, 0.5 gives 0.5, 0.25
    // and 0, stored as 128, 64 and 0. A spot without an equivalent has all zeros and shows as
    // white.
    ink.r = Byte((1 - c.cmyk[0]) * (1 - c.cmyk[3]));
    ink.g = Byte((1 - c.cmyk[1]) * (1 - c.cmyk[3]));
    ink.b = Byte((1 - c.cmyk[2]) * (1 - c.cmyk[3]));
    ink.frequency = scan.frequency;
    ink.angle = scan.angle;
    // The callback ends the enumeration by returning false, which is also the result here. The
    // record is a local of this loop, so the pointer is valid during the call alone.
    if (!proc(&ink, context)) return false;
  }
  return true;
  PDFL_CATCH
}
