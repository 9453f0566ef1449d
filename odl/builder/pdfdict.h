// Typed access to the dictionaries and arrays of the object framework that reach the document
// builder (job information, structure markers, proc parameters, private data), and the parser of
// their text form ("<< /Key (text) /N 3 /R .5 /A [1 (x) /y] >>").
//
// Lookups with must = true raise the kernel error 4397 (module "pdfdict") when a value is
// missing or of another kind; without must they give the caller's default.
#pragma once

#include <cstdint>

#include "vuro/vuro.h"

// Kernel error of a value missing or of the wrong kind.
constexpr int32_t kPDFDICT_Error = 4397;
// Longest key of the text form; a longer key fails the parse.
constexpr int kPDFDICT_KeyMax = 255;
// Longest string value of the text form; longer strings are cut.
constexpr int kPDFDICT_StringMax = 1023;
// Deepest nesting of dictionaries and arrays the text form and ConvertRealStrings accept.
constexpr int kPDFDICT_DepthMax = 64;

// An accessor of a dictionary or array (or of none). An owned accessor destroys its object when
// it goes; sub-accessors from lookups lend theirs and carry whether the value was missing.
class DictAccess {
 public:
  DictAccess() = default;
  DictAccess(VURO_Object* object, bool owned) : object_(object), owned_(owned) {}
  ~DictAccess();
  DictAccess(DictAccess&& other) noexcept;
  DictAccess& operator=(DictAccess&& other) noexcept;
  DictAccess(const DictAccess&) = delete;
  DictAccess& operator=(const DictAccess&) = delete;

  VURO_Object* Object() const { return object_; }
  bool Missing() const { return missing_; }
  // Gives the object up (the accessor no longer destroys it).
  VURO_Object* Release();

  // By key, on a dictionary.
  DictAccess SubDict(const char* key, bool must = false) const;
  double GetReal(const char* key, double fallback, bool must = false) const;
  int32_t GetInt(const char* key, int32_t fallback, bool must = false) const;
  const char* GetString(const char* key, const char* fallback, bool must = false) const;
  bool Has(const char* key) const;
  // By index, on an array: the default instead of an error.
  DictAccess Element(int32_t index) const;
  double ElementReal(int32_t index, double fallback) const;
  int32_t ElementInt(int32_t index, int32_t fallback) const;
  const char* ElementString(int32_t index, const char* fallback) const;

  // No object, a missing one, or an object without entries.
  bool IsEmpty() const { return Count() == 0; }
  // 0 without object, the stored count when missing, else the object's entries.
  int32_t Count() const;
  bool IsEmptyArray() const { return !object_ || Entries(object_) == 0; }

  // A single typed value (value as the framework's cells give it, its kind): the container,
  // number or text it holds; otherwise the error with must, else null or 0.
  static VURO_Object* AsArray(const void* value, int32_t kind, bool must = false);
  static VURO_Object* AsDict(const void* value, int32_t kind, bool must = false);
  static double AsReal(const void* value, int32_t kind, bool must = false);
  static int32_t AsInt(const void* value, int32_t kind, bool must = false);
  static const char* AsString(const void* value, int32_t kind, bool must = false);

  // The number of elements (entries) of a dictionary or array.
  static int32_t Entries(VURO_Object* object);

 private:
  static DictAccess MissingValue();
  bool Lookup(const char* key, void** value, int32_t* kind) const;
  bool At(int32_t index, void** value, int32_t* kind) const;

  VURO_Object* object_ = nullptr;
  bool owned_ = false;
  bool missing_ = false;
  int32_t count_ = 0;
};

// Whether the object is a dictionary (of class "Dict").
bool IsDictObject(VURO_Object* object);
// A new copy of a dictionary or array (its nested containers copied), the caller's; null when
// the copy fails or there is no source.
VURO_Object* CopyContainer(VURO_Object* source);

// Replaces every name or string value beginning "f#" of the container, and of the dictionaries
// and arrays nested in it, by the real number the rest of the text gives. A nested object that is
// neither a dictionary nor an array, or nesting deeper than kPDFDICT_DepthMax, raises the kernel
// error 4297.
void ConvertRealStrings(VURO_Object* container);

// The dictionary (array) a text form gives, new and owned by the caller; null for malformed
// text, nothing of a failed parse kept. The text itself is not changed.
VURO_Object* ParseDictText(const char* text);
VURO_Object* ParseArrayText(const char* text);
