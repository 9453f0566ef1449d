// A small JSON reader and writer for scene files. The reader keeps the line of every value so
// that errors about a scene name the place, and it bounds everything it reads (size, depth,
// string and number length, element counts), so that no input makes it run away.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qxhost::json {

struct Limits {
  std::size_t maxBytes = 64u << 20;        // the whole text
  int maxDepth = 128;                      // nested arrays and objects (art nests two per level)
  std::size_t maxStringBytes = 64u << 20;  // one string (raster pixels come as hex text)
  std::size_t maxNumberChars = 40;         // one number literal
  std::size_t maxItems = 4u << 20;         // values in the whole document
};

struct Member;

struct Value {
  enum Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Null;
  int line = 0;
  bool b = false;
  double n = 0;
  std::string s;
  std::vector<Value> items;     // Array
  std::vector<Member> members;  // Object, in the order written

  const Value* find(const std::string& key) const;
  static const char* kindName(Kind k);
};

// Parses text; false with "FILE:LINE: message" in error. Duplicate keys are an error.
bool parse(const std::string& text, const std::string& file, Value& out, std::string& error,
           const Limits& limits = Limits());

// Writes v with two-space indentation; arrays of numbers stay on one line.
std::string write(const Value& v);

Value number(double d);
Value string(std::string s);
Value boolean(bool b);
Value array();
Value object();
void set(Value& object, const std::string& key, Value v);

struct Member {
  std::string first;  // the key
  Value second;       // the value
};

}  // namespace qxhost::json
