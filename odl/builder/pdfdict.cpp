// Typed access to the framework's dictionaries and arrays, and the parser of their text form.
#include "pdfdict.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "ZADaduBase/LWQRaise.h"
#include "vuro/array_baseclass.h"

namespace {

// Callers pass their own __LINE__, so the raised error tells which accessor refused the value.
// Code after a call relies on it not returning.
[[noreturn]] void Fail(int32_t line) { LWQ_Raise("pdfdict", line, kPDFDICT_Error); }

// For these kinds the value pointer is the object itself; for text kinds it is the characters, and
// for numbers the address of the number. The casts below depend on testing the kind first.
bool IsContainer(int32_t kind) { return kind == kVURO_Object || kind == kVURO_ObjectCopy; }
bool IsText(int32_t kind) { return kind == kVURO_String || kind == kVURO_StringCopy; }
bool IsDict(VURO_Object* o) { return o && VURO_IsA(o, "Dict"); }
// An "Array" that is not a "Dict" (a dictionary is an array of values with keys).
bool IsArray(VURO_Object* o) { return o && !IsDict(o) && VURO_IsA(o, "Array"); }

}  // namespace

DictAccess::~DictAccess() {
  // A lent object is left alone, since the container it was found in still holds it.
  if (owned_ && object_) VURO_Destruct(object_);
}

DictAccess::DictAccess(DictAccess&& other) noexcept
    : object_(other.object_), owned_(other.owned_), missing_(other.missing_), count_(other.count_) {
  // The source must let go of the object, or both destructors would destroy it.
  other.object_ = nullptr;
  other.owned_ = false;
}

DictAccess& DictAccess::operator=(DictAccess&& other) noexcept {
  // Without this test a self-assignment would destroy the object and then keep a pointer to it.
  if (this != &other) {
    if (owned_ && object_) VURO_Destruct(object_);
    object_ = other.object_;
    owned_ = other.owned_;
    missing_ = other.missing_;
    count_ = other.count_;
    other.object_ = nullptr;
    other.owned_ = false;
  }
  return *this;
}

// A lent object is returned too, but the caller then gains no ownership: whatever held it before
// still does.
VURO_Object* DictAccess::Release() {
  VURO_Object* o = object_;
  object_ = nullptr;
  owned_ = false;
  return o;
}

int32_t DictAccess::Entries(VURO_Object* object) {
  // The class test must come before the cast, because size is read straight from the array
  // structure. Dictionaries pass as well, so their entries can be counted and walked by index.
  if (!object || !VURO_IsA(object, "Array")) return 0;
  return reinterpret_cast<VURO_Array*>(object)->size;
}

DictAccess DictAccess::MissingValue() {
  DictAccess a;
  a.missing_ = true;
  return a;
}

bool DictAccess::Lookup(const char* key, void** value, int32_t* kind) const {
  *value = nullptr;
  *kind = kVURO_Null;
  // Arrays are refused here, so keyed getters on an array, or on an accessor without object, end
  // in the fallback or the error.
  if (!IsDict(object_) || !key) return false;
  return VURO_DiGetStringKey(object_, value, kind, key) == 0;
}

bool DictAccess::At(int32_t index, void** value, int32_t* kind) const {
  *value = nullptr;
  *kind = kVURO_Null;
  if (!object_ || index < 0 || index >= Entries(object_)) return false;
  return VURO_ArGetAt(object_, value, kind, index) == 0;
}

DictAccess DictAccess::SubDict(const char* key, bool must) const {
  void* value;
  int32_t kind;
  if (Lookup(key, &value, &kind) && IsContainer(kind) && value) {
    // Lent, not owned: the sub-accessor must not be used after the enclosing container is gone.
    // The kind test admits an array as well as a dictionary.
    DictAccess a(static_cast<VURO_Object*>(value), false);
    a.count_ = Entries(a.object_);
    return a;
  }
  if (must) Fail(__LINE__);
  return MissingValue();
}

double DictAccess::GetReal(const char* key, double fallback, bool must) const {
  void* value;
  int32_t kind;
  if (Lookup(key, &value, &kind)) {
    // Integers are widened, so "/R 2" reads as 2.0. A boolean is not taken as a real and gives the
    // fallback, or the error with must.
    if (kind == kVURO_Double) return *static_cast<const double*>(value);
    if (kind == kVURO_Integer) return *static_cast<const int32_t*>(value);
  }
  if (must) Fail(__LINE__);
  return fallback;
}

int32_t DictAccess::GetInt(const char* key, int32_t fallback, bool must) const {
  void* value;
  int32_t kind;
  if (Lookup(key, &value, &kind)) {
    // Booleans are read through the same 32-bit cell as integers. ElementInt and AsInt do not
    // accept them.
    if (kind == kVURO_Integer || kind == kVURO_Boolean) return *static_cast<const int32_t*>(value);
    if (kind == kVURO_Double) return AsInt(value, kind);
  }
  if (must) Fail(__LINE__);
  return fallback;
}

const char* DictAccess::GetString(const char* key, const char* fallback, bool must) const {
  void* value;
  int32_t kind;
  // No copy is made here; the text belongs to the container's entry.
  if (Lookup(key, &value, &kind) && IsText(kind) && value) return static_cast<const char*>(value);
  if (must) Fail(__LINE__);
  return fallback;
}

// Tests for the key alone, whatever the kind of its value, so a getter can still give its fallback
// for a key that is present.
bool DictAccess::Has(const char* key) const {
  if (!IsDict(object_) || !key) return false;
  return VURO_DiStringSymbolIndex(object_, key) >= 0;
}

DictAccess DictAccess::Element(int32_t index) const {
  void* value;
  int32_t kind;
  if (At(index, &value, &kind) && IsContainer(kind) && value) {
    DictAccess a(static_cast<VURO_Object*>(value), false);
    a.count_ = Entries(a.object_);
    return a;
  }
  return MissingValue();
}

double DictAccess::ElementReal(int32_t index, double fallback) const {
  void* value;
  int32_t kind;
  if (At(index, &value, &kind) && (kind == kVURO_Double || kind == kVURO_Integer)) return AsReal(value, kind);
  return fallback;
}

int32_t DictAccess::ElementInt(int32_t index, int32_t fallback) const {
  void* value;
  int32_t kind;
  if (At(index, &value, &kind) && (kind == kVURO_Double || kind == kVURO_Integer)) return AsInt(value, kind);
  return fallback;
}

const char* DictAccess::ElementString(int32_t index, const char* fallback) const {
  void* value;
  int32_t kind;
  if (At(index, &value, &kind) && IsText(kind) && value) return static_cast<const char*>(value);
  return fallback;
}

int32_t DictAccess::Count() const {
  // MissingValue leaves the stored count at 0, which makes IsEmpty true for a failed lookup.
  if (missing_) return count_;
  return object_ ? Entries(object_) : 0;
}

VURO_Object* DictAccess::AsArray(const void* value, int32_t kind, bool must) {
  auto* o = static_cast<VURO_Object*>(const_cast<void*>(value));
  // A dictionary is refused here although the framework classes it as an array; AsDict is the call
  // for it.
  if (IsContainer(kind) && IsArray(o)) return o;
  if (must) Fail(__LINE__);
  return nullptr;
}

VURO_Object* DictAccess::AsDict(const void* value, int32_t kind, bool must) {
  auto* o = static_cast<VURO_Object*>(const_cast<void*>(value));
  if (IsContainer(kind) && IsDict(o)) return o;
  if (must) Fail(__LINE__);
  return nullptr;
}

double DictAccess::AsReal(const void* value, int32_t kind, bool must) {
  if (value && kind == kVURO_Double) return *static_cast<const double*>(value);
  if (value && kind == kVURO_Integer) return *static_cast<const int32_t*>(value);
  if (must) Fail(__LINE__);
  return 0;
}

int32_t DictAccess::AsInt(const void* value, int32_t kind, bool must) {
  if (value && kind == kVURO_Integer) return *static_cast<const int32_t*>(value);
  if (value && kind == kVURO_Double) {
    // Truncated towards zero; reals beyond the 32-bit range (and NaN) are held at its ends.
    const double d = *static_cast<const double*>(value);
    // NaN is the one value unequal to itself; it gives 0.
    if (!(d == d)) return 0;
    // The range is tested before the cast because converting an out-of-range double to int32_t is
    // undefined. 3e9 gives INT32_MAX, while -2.9 passes both tests and becomes -2.
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
  }
  if (must) Fail(__LINE__);
  return 0;
}

const char* DictAccess::AsString(const void* value, int32_t kind, bool must) {
  if (value && IsText(kind)) return static_cast<const char*>(value);
  if (must) Fail(__LINE__);
  return nullptr;
}

// ------------------------------------------------------------------------------ f# reals

namespace {

void ConvertLevel(VURO_Object* container, int depth) {
  if (depth > kPDFDICT_DepthMax) LWQ_Raise("pdfdict", __LINE__, 4297);
  // Taken once, since values are replaced in place and none are added.
  const int32_t n = DictAccess::Entries(container);
  for (int32_t i = 0; i < n; ++i) {
    void* value = nullptr;
    int32_t kind = kVURO_Null;
    if (VURO_ArGetAt(container, &value, &kind, i) != 0) continue;
    if (IsText(kind) && value) {
      const char* text = static_cast<const char*>(value);
      // An empty text stops at the first comparison, so the second character is not read past its
      // end.
      if (text[0] != 'f' || text[1] != '#') continue;
      // "f#0.25" gives 0.25; "f#" with no number after it gives 0.
      const double d = std::strtod(text + 2, nullptr);
      VURO_ArPutDoubleAt(container, d, i);
    } else if (IsContainer(kind) && value) {
      auto* nested = static_cast<VURO_Object*>(value);
      // A nested object of another class cannot hold reals: the stream is damaged.
      if (!VURO_IsA(nested, "Array")) LWQ_Raise("pdfdict", __LINE__, 4297);
      ConvertLevel(nested, depth + 1);
    }
  }
}

}  // namespace

void ConvertRealStrings(VURO_Object* container) {
  // An outermost object that is no container is ignored, whereas a nested one raises the error.
  // Values converted before such an error stay converted.
  if (!container || !VURO_IsA(container, "Array")) return;
  ConvertLevel(container, 0);
}

// ------------------------------------------------------------------------------ text form

namespace {

enum class Token { End, DictBegin, DictEnd, ArrayBegin, ArrayEnd, String, Integer, Real, Name, Error };

bool EndsName(char c) {
  // A name runs to the next blank; the delimiters of the form end it too, so that "/y]" is the
  // name y before the end of its array.
  return c == '\0' || c == ' ' || c == '[' || c == ']' || c == '<' || c == '>' || c == '(' || c == ')';
}

// One parse: the cursor over the parser's own copy of the text (line feeds as blanks).
class TextParser {
 public:
  explicit TextParser(const char* text) : text_(text ? text : "") {
    // This applies inside strings too: a line feed between parentheses is stored as a blank.
    for (char& c : text_)
      if (c == '\n') c = ' ';
    // Set last, as the cursor points into text_; a copied or moved parser would need its cursor
    // set again.
    at_ = text_.c_str();
  }

  VURO_Object* Outer(bool dict) {
    // Null or empty text yields End here and so a null result. Text after the outermost closing
    // bracket is not looked at.
    if (Next() != (dict ? Token::DictBegin : Token::ArrayBegin)) return nullptr;
    return dict ? Dict(1) : Array(1);
  }

 private:
  Token Next() {
    while (*at_ == ' ') ++at_;
    const char c = *at_;
    if (c == '\0') return Token::End;
    // Reading one character ahead is within bounds, because c is not the terminator. A single "<"
    // falls through to Error.
    if (c == '<' && at_[1] == '<') {
      at_ += 2;
      return Token::DictBegin;
    }
    if (c == '>' && at_[1] == '>') {
      at_ += 2;
      return Token::DictEnd;
    }
    if (c == '[') {
      ++at_;
      return Token::ArrayBegin;
    }
    if (c == ']') {
      ++at_;
      return Token::ArrayEnd;
    }
    if (c == '(') {
      // To the matching ")", nested parentheses counted; no escapes.
      const char* start = ++at_;
      // For "(a(b)c)" the count runs 1, 2, 1, 0 and the value is "a(b)c".
      int open = 1;
      while (*at_) {
        if (*at_ == '(') ++open;
        if (*at_ == ')' && --open == 0) break;
        ++at_;
      }
      if (!*at_) return Token::Error;  // no closing parenthesis
      value_.assign(start, static_cast<size_t>(at_ - start));
      // Cut after the whole string has been scanned, so the cursor still lands behind its closing
      // parenthesis.
      if (value_.size() > static_cast<size_t>(kPDFDICT_StringMax)) value_.resize(kPDFDICT_StringMax);
      ++at_;
      return Token::String;
    }
    if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
      // A minus counts at the start only: "1-2" is the integers 1 and -2. Exponents are not read:
      // "1e5" gives the integer 1 and then fails at the "e".
      const char* start = at_++;
      bool point = c == '.';
      while ((*at_ >= '0' && *at_ <= '9') || *at_ == '.') point |= *at_++ == '.';
      value_.assign(start, static_cast<size_t>(at_ - start));
      return point ? Token::Real : Token::Integer;
    }
    if (c == '/') {
      // A slash does not end a name, so "/A/B" is the single name "A/B".
      const char* start = ++at_;
      while (!EndsName(*at_)) ++at_;
      value_.assign(start, static_cast<size_t>(at_ - start));
      return Token::Name;
    }
    // Tabs and carriage returns between tokens end up here, as blanks alone are skipped.
    return Token::Error;
  }

  // The key of a name: every "%" followed by two characters c1 c2 is the byte 16 c1 + c2 - 48
  // (the hexadecimal byte of two decimal digits); a "%" without two characters after it stays.
  static bool DecodeKey(const std::string& name, std::string* key) {
    key->clear();
    for (size_t i = 0; i < name.size(); ++i) {
      if (name[i] == '%' && i + 2 < name.size()) {
        const int c1 = static_cast<unsigned char>(name[i + 1]), c2 = static_cast<unsigned char>(name[i + 2]);
        // For "%20", 16 * 50 + 48 - 48 = 800, whose low byte is 32, a blank.
        key->push_back(static_cast<char>(static_cast<unsigned>(16 * c1 + c2 - 48) & 0xFF));
        i += 2;
      } else {
        key->push_back(name[i]);
      }
    }
    // The limit applies to the decoded key, where each "%" triple counts as one byte.
    return key->size() <= static_cast<size_t>(kPDFDICT_KeyMax);
  }

  // Stores the current token's value at the index (-2 appends) or key; false on failure.
  bool Store(VURO_Object* into, Token t, const char* key, int depth) {
    int32_t r = 0;
    switch (t) {
      case Token::String:
      case Token::Name:
        // Stored with the copying kind because value_ is overwritten by the next token and dies
        // with the parser.
        r = key ? VURO_DiPutStringKey(into, value_.c_str(), kVURO_StringCopy, key)
                : VURO_ArPutAt(into, value_.c_str(), kVURO_StringCopy, -2);
        break;
      case Token::Integer: {
        const int32_t v = static_cast<int32_t>(std::strtol(value_.c_str(), nullptr, 10));
        r = key ? VURO_DiPutStringKey(into, &v, kVURO_Integer, key) : VURO_ArPutAt(into, &v, kVURO_Integer, -2);
        break;
      }
      case Token::Real: {
        const double v = std::strtod(value_.c_str(), nullptr);
        r = key ? VURO_DiPutStringKey(into, &v, kVURO_Double, key) : VURO_ArPutAt(into, &v, kVURO_Double, -2);
        break;
      }
      case Token::DictBegin:
      case Token::ArrayBegin: {
        // The outermost container has depth 1, so 64 levels are accepted and a 65th fails the
        // parse.
        if (depth >= kPDFDICT_DepthMax) return false;
        VURO_Object* nested = t == Token::DictBegin ? Dict(depth + 1) : Array(depth + 1);
        // The nested call has already destroyed its partial container; the null makes each
        // enclosing level do the same.
        if (!nested) return false;
        r = key ? VURO_DiPutStringKey(into, nested, kVURO_ObjectCopy, key)
                : VURO_ArPutAt(into, nested, kVURO_ObjectCopy, -2);
        // A container that was not taken in still belongs to this call.
        if (r != 0) VURO_Destruct(nested);
        break;
      }
      // End of text, a closing bracket of the wrong sort and Error all fail here, as in "[1 >>".
      default:
        return false;
    }
    return r == 0;
  }

  VURO_Object* Dict(int depth) {
    VURO_Object* d = VURO_New(VURO_DictClass());
    if (!d) return nullptr;
    // Local to each level, so a nested dictionary decoding its own keys leaves the key waiting
    // here intact.
    std::string key;
    bool pending = false;
    for (;;) {
      const Token t = Next();
      if (t == Token::DictEnd) return d;
      // A name is read as a key here, never as a value: in "/A /B 3" the 3 is stored under B and A
      // is dropped. Names as values occur in arrays.
      if (t == Token::Name) {
        if (!DecodeKey(value_, &key)) break;  // a key longer than the parser takes
        pending = true;
        continue;
      }
      // A value without a key before it, as in "<< 3 >>", fails the parse. Each key serves one
      // value.
      if (!pending || !Store(d, t, key.c_str(), depth)) break;
      pending = false;
    }
    VURO_Destruct(d);
    return nullptr;
  }

  VURO_Object* Array(int depth) {
    VURO_Object* a = VURO_New(VURO_ArrayClass());
    if (!a) return nullptr;
    for (;;) {
      const Token t = Next();
      if (t == Token::ArrayEnd) return a;
      if (!Store(a, t, nullptr, depth)) break;
    }
    VURO_Destruct(a);
    return nullptr;
  }

  std::string text_;
  const char* at_ = nullptr;
  // Text of the latest string, number or name token; brackets leave it unchanged, so it must be
  // used before the next call of Next.
  std::string value_;
};

}  // namespace

bool IsDictObject(VURO_Object* object) { return object && VURO_IsA(object, "Dict"); }

VURO_Object* CopyContainer(VURO_Object* source) {
  if (!source) return nullptr;
  // The copy gets the matching class first, so that a dictionary does not turn into a plain array.
  VURO_Object* copy = VURO_New(IsDictObject(source) ? VURO_DictClass() : VURO_ArrayClass());
  if (copy && VURO_ArCopyInto(source, copy) != 0) {
    VURO_Destruct(copy);
    return nullptr;
  }
  return copy;
}

VURO_Object* ParseDictText(const char* text) { return TextParser(text).Outer(true); }
VURO_Object* ParseArrayText(const char* text) { return TextParser(text).Outer(false); }
