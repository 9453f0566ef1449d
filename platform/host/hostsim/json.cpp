// JSON reader and writer of scene files (RFC 8259), bounded.
#include "json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qxhost::json {

// Linear search that returns the first member with this key, or null when there is none. The
// pointer goes into members, so it is good only while this Value lives and its members are left
// alone.
const Value* Value::find(const std::string& key) const {
  for (auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

// The names are indexed by the enum value, so their order must follow that of Kind.
const char* Value::kindName(Kind k) {
  static const char* names[] = {"null", "boolean", "number", "string", "array", "object"};
  return names[k];
}

namespace {

// Recursive descent over the text with one cursor, p_, which never passes the end of the text.
// Each method starts at the first character of its item and, on success, leaves p_ just behind the
// last; on failure it sets error and returns false, and every caller passes that straight up. An
// object serves one run, since the cursor, line and item counts are never reset.
class Parser {
 public:
  Parser(const std::string& t, const std::string& f, const Limits& l) : t_(t), file_(f), lim_(l) {}

  // On false, out may hold the part read so far, so a caller should use it only after true.
  bool run(Value& out, std::string& error) {
    if (t_.size() > lim_.maxBytes)
      return fail(error, "the file is larger than " + std::to_string(lim_.maxBytes) + " bytes");
    skip();
    if (!value(out, 0, error)) return false;
    skip();
    if (p_ != t_.size()) return fail(error, "unexpected text after the end of the scene");
    return true;
  }

 private:
  // Gives "FILE:LINE: msg" with the line the cursor has reached. It returns false so that a caller
  // can report and leave in one statement.
  bool fail(std::string& error, const std::string& msg) {
    error = file_ + ":" + std::to_string(line_) + ": " + msg;
    return false;
  }
  // The one place where lines are counted. Only '\n' counts, so a "\r\n" ending is one line.
  void skip() {
    while (p_ < t_.size()) {
      char c = t_[p_];
      if (c == '\n')
        ++line_;
      else if (c != ' ' && c != '\t' && c != '\r')
        break;
      ++p_;
    }
  }
  // Moves the cursor only on a full match, so value can try one word after another from the same
  // place. What follows is not looked at: in "truex" the caller meets the 'x' and reports it.
  bool literal(const char* w) {
    std::size_t n = std::char_traits<char>::length(w);
    if (t_.compare(p_, n, w) != 0) return false;
    p_ += n;
    return true;
  }

  // Chooses the reader by the first character. Callers skip white space first, as a blank here
  // would be an unexpected character.
  bool value(Value& v, int depth, std::string& error) {
    // Counts containers as well as what they hold, over the whole text: [1, 2] is three values.
    if (++items_ > lim_.maxItems) return fail(error, "more than " + std::to_string(lim_.maxItems) + " values");
    if (p_ >= t_.size()) return fail(error, "unexpected end of the file");
    // Taken before a container is read, so an object or array carries the line of its opening
    // bracket.
    v.line = line_;
    char c = t_[p_];
    if (c == '{' || c == '[') {
      // Bounds the recursion, and with it the stack. The outermost value has depth 0, so with a
      // maxDepth of 2, [[1]] passes and [[[1]]] fails at the third bracket.
      if (depth >= lim_.maxDepth) return fail(error, "nested deeper than " + std::to_string(lim_.maxDepth) + " levels");
      return c == '{' ? object(v, depth, error) : array(v, depth, error);
    }
    if (c == '"') {
      v.kind = Value::String;
      return str(v.s, error);
    }
    if (literal("true")) {
      v.kind = Value::Bool;
      v.b = true;
      return true;
    }
    if (literal("false")) {
      v.kind = Value::Bool;
      v.b = false;
      return true;
    }
    if (literal("null")) {
      v.kind = Value::Null;
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return num(v, error);
    return fail(error, std::string("unexpected character '") + c + "'");
  }

  bool object(Value& v, int depth, std::string& error) {
    v.kind = Value::Object;
    ++p_;
    skip();
    if (p_ < t_.size() && t_[p_] == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skip();
      if (p_ >= t_.size() || t_[p_] != '"') return fail(error, "expected a key in quotes");
      std::string key;
      int keyLine = line_;
      if (!str(key, error)) return false;
      // A repeated key is an error, because find would only ever return the first one.
      if (v.find(key)) {
        line_ = keyLine;
        return fail(error, "key \"" + key + "\" given twice");
      }
      skip();
      if (p_ >= t_.size() || t_[p_] != ':') return fail(error, "expected ':' after \"" + key + "\"");
      ++p_;
      skip();
      Value child;
      if (!value(child, depth + 1, error)) return false;
      v.members.push_back(Member{std::move(key), std::move(child)});
      skip();
      // After a comma the loop demands another key, so a trailing comma as in {"a": 1,} fails at
      // the '}'.
      if (p_ < t_.size() && t_[p_] == ',') {
        ++p_;
        continue;
      }
      if (p_ < t_.size() && t_[p_] == '}') {
        ++p_;
        return true;
      }
      return fail(error, "expected ',' or '}' in an object");
    }
  }

  bool array(Value& v, int depth, std::string& error) {
    v.kind = Value::Array;
    ++p_;
    skip();
    if (p_ < t_.size() && t_[p_] == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      skip();
      // The element joins items only once it has been read whole. After a trailing comma, value
      // meets the ']' and reports it as unexpected.
      Value child;
      if (!value(child, depth + 1, error)) return false;
      v.items.push_back(std::move(child));
      skip();
      if (p_ < t_.size() && t_[p_] == ',') {
        ++p_;
        continue;
      }
      if (p_ < t_.size() && t_[p_] == ']') {
        ++p_;
        return true;
      }
      return fail(error, "expected ',' or ']' in an array");
    }
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Appends a code point as one to four bytes: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
  // Surrogates do not get here, since str joins or refuses them first.
  static void utf8(std::string& out, unsigned cp) {
    if (cp < 0x80)
      out += char(cp);
    else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  bool u4(unsigned& cp, std::string& error) {
    // The subtraction cannot wrap, because p_ is at most the size of the text.
    if (t_.size() - p_ < 4) return fail(error, "a \\u escape needs four hex digits");
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex(t_[p_ + std::size_t(i)]);
      if (h < 0) return fail(error, "a \\u escape needs four hex digits");
      cp = cp * 16 + unsigned(h);
    }
    p_ += 4;
    return true;
  }

  bool str(std::string& out, std::string& error) {
    ++p_;  // the opening quote
    for (;;) {
      if (p_ >= t_.size()) return fail(error, "a string is not closed");
      // Checked before each character, the closing quote included, so exactly maxStringBytes pass.
      // One escape adds at most four bytes, which bounds how far out can overshoot before this
      // stops it.
      if (out.size() > lim_.maxStringBytes)
        return fail(error, "a string longer than " + std::to_string(lim_.maxStringBytes) + " bytes");
      char c = t_[p_++];
      if (c == '"') return true;
      // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative and so as
      // control characters. Refusing a raw line break also means that line_ stays right without
      // counting inside strings.
      if (c == '\n' || (unsigned char)c < 0x20) return fail(error, "a control character inside a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p_ >= t_.size()) return fail(error, "a string is not closed");
      char e = t_[p_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp = 0;
          if (!u4(cp, error)) return false;
          // A high surrogate must be followed at once by an escaped low one. Whatever is wrong
          // with the second half, this message replaces the one u4 may have set.
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned lo = 0;
            if (!literal("\\u") || !u4(lo, error) || lo < 0xDC00 || lo > 0xDFFF)
              return fail(error, "a lone surrogate in a \\u escape");
            // Each half brings ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail(error, "a lone surrogate in a \\u escape");
          }
          utf8(out, cp);
          break;
        }
        default:
          return fail(error, std::string("unknown escape '\\") + e + "'");
      }
    }
  }

  // Checks the grammar by hand before strtod sees the text, because strtod also takes forms JSON
  // does not have, such as hexadecimal, "inf" or a leading '+'.
  bool num(Value& v, std::string& error) {
    std::size_t start = p_;
    if (t_[p_] == '-') ++p_;
    auto digits = [&] {
      std::size_t s = p_;
      while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
      return p_ - s;
    };
    std::size_t intDigits = digits();
    if (intDigits == 0) return fail(error, "a number without digits");
    // The index steps over a minus sign, so "-01" is refused like "01", while "0" and "-0.5" pass.
    if (intDigits > 1 && t_[start + (t_[start] == '-')] == '0') return fail(error, "a number with a leading zero");
    if (p_ < t_.size() && t_[p_] == '.') {
      ++p_;
      if (digits() == 0) return fail(error, "a number without digits after '.'");
    }
    if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
      ++p_;
      if (p_ < t_.size() && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
      if (digits() == 0) return fail(error, "a number without exponent digits");
    }
    if (p_ - start > lim_.maxNumberChars)
      return fail(error, "a number longer than " + std::to_string(lim_.maxNumberChars) + " characters");
    std::string lit = t_.substr(start, p_ - start);
    v.kind = Value::Number;
    v.n = std::strtod(lit.c_str(), nullptr);
    // strtod gives infinity for a number too large for a double, such as 1e999. One too small to
    // hold comes back as zero or nearly so and is accepted.
    if (!std::isfinite(v.n)) return fail(error, "the number " + lit + " is out of range");
    return true;
  }

  // References, not copies: the text, the file name and the limits must outlive the parser, as
  // they do within one call of parse.
  const std::string& t_;
  const std::string& file_;
  const Limits& lim_;
  std::size_t p_ = 0;
  int line_ = 1;
  std::size_t items_ = 0;
};

void writeString(std::string& o, const std::string& s) {
  o += '"';
  // Unsigned, so that bytes of UTF-8 text fall through to the default case and are copied
  // unchanged instead of looking smaller than 0x20.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        o += "\\\"";
        break;
      case '\\':
        o += "\\\\";
        break;
      case '\n':
        o += "\\n";
        break;
      case '\r':
        o += "\\r";
        break;
      case '\t':
        o += "\\t";
        break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          o += b;
        } else
          o += char(c);
    }
  }
  o += '"';
}

// The shortest text that reads back as the same number.
void writeNumber(std::string& o, double d) {
  if (!std::isfinite(d)) {  // JSON has no such numbers; a reader then names the place
    o += "null";
    return;
  }
  char b[40];
  // Whole numbers are written out in digits, as the loop below would turn 100 into "1e+02". Below
  // 1e15 a double holds every whole number exactly, so nothing is lost.
  if (d == std::floor(d) && std::fabs(d) < 1e15) {
    std::snprintf(b, sizeof b, "%.0f", d == 0 ? 0.0 : d);  // no "-0"
    o += b;
    return;
  }
  // Tries one digit more each time: 2.5 fails as "2" and stops at "2.5". Seventeen digits are
  // enough for any double, so the last try reads back even when the shorter ones did not.
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(b, sizeof b, "%.*g", prec, d);
    if (std::strtod(b, nullptr) == d) break;
  }
  o += b;
}

// Starts where the caller's text ends and indents only the lines it begins itself, two blanks a
// level; the caller adds the comma or line break after it.
void writeValue(std::string& o, const Value& v, int indent) {
  std::string pad(std::size_t(indent) * 2, ' ');
  switch (v.kind) {
    case Value::Null:
      o += "null";
      break;
    case Value::Bool:
      o += v.b ? "true" : "false";
      break;
    case Value::Number:
      writeNumber(o, v.n);
      break;
    case Value::String:
      writeString(o, v.s);
      break;
    case Value::Array: {
      bool flat = true;
      // An array of only numbers and booleans stays on one line, as [1, 2, true]; a single string,
      // null or container among them puts each element on its own line.
      for (auto& i : v.items) flat = flat && (i.kind == Value::Number || i.kind == Value::Bool);
      if (v.items.empty()) {
        o += "[]";
        break;
      }
      if (flat) {
        o += "[";
        for (std::size_t i = 0; i < v.items.size(); ++i) {
          if (i) o += ", ";
          writeValue(o, v.items[i], 0);
        }
        o += "]";
        break;
      }
      o += "[\n";
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        o += pad + "  ";
        writeValue(o, v.items[i], indent + 1);
        o += i + 1 < v.items.size() ? ",\n" : "\n";
      }
      o += pad + "]";
      break;
    }
    case Value::Object: {
      if (v.members.empty()) {
        o += "{}";
        break;
      }
      o += "{\n";
      for (std::size_t i = 0; i < v.members.size(); ++i) {
        o += pad + "  ";
        writeString(o, v.members[i].first);
        o += ": ";
        writeValue(o, v.members[i].second, indent + 1);
        o += i + 1 < v.members.size() ? ",\n" : "\n";
      }
      o += pad + "}";
      break;
    }
  }
}

}  // namespace

bool parse(const std::string& text, const std::string& file, Value& out, std::string& error, const Limits& limits) {
  Parser p(text, file, limits);
  // Clears what the caller's value held, since the parser appends to members and items and would
  // otherwise add to old content.
  out = Value();
  return p.run(out, error);
}

// Members come out in their stored order, so the same value gives the same text each time. A
// number that is not finite reads back as null.
std::string write(const Value& v) {
  std::string o;
  writeValue(o, v, 0);
  o += "\n";
  return o;
}

Value number(double d) {
  Value v;
  v.kind = Value::Number;
  v.n = d;
  return v;
}
Value string(std::string s) {
  Value v;
  v.kind = Value::String;
  v.s = std::move(s);
  return v;
}
Value boolean(bool b) {
  Value v;
  v.kind = Value::Bool;
  v.b = b;
  return v;
}
Value array() {
  Value v;
  v.kind = Value::Array;
  return v;
}
Value object() {
  Value v;
  v.kind = Value::Object;
  return v;
}
// Appends without looking for k, so each key should be set once per object: find would return the
// first of two, and parse refuses a text that holds both.
void set(Value& o, const std::string& k, Value v) { o.members.push_back(Member{k, std::move(v)}); }

}  // namespace qxhost::json
