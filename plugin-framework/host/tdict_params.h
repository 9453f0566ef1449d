// A small typed value tree (nil, Boolean, integer, real, text, byte buffer, art reference,
// array, dictionary) stored as one entry of a host dictionary: an art object's or, for a null
// art, the document's. Keys are plain text. Writing is skipped when the stored value already
// equals the new one.
//
// Reading a stored entry is bounded: nesting deeper than kTDictMaxDepth, a container of more
// than kTDictMaxSlots entries or a byte block over kTDictMaxBuffer bytes is not read (ReadFrom
// answers false and the value is left as it was).
//
// Art references are opaque handles of the host's unique-identity references; this host offers
// no such references, so they live in memory only and are not written to entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qxhost/ai_types.h"

constexpr int kTDictMaxDepth = 64;
constexpr int kTDictMaxSlots = 1 << 20;
constexpr size_t kTDictMaxBuffer = 16u << 20;

class TDict_Params {
 public:
  enum Type { kNil = 0, kBool = 1, kInt = 2, kReal = 3, kText = 4, kBuffer = 5, kArtRef = 6, kArray = 7, kDict = 8 };

  TDict_Params() = default;
  TDict_Params(const TDict_Params& other) { Assign(other); }
  TDict_Params& operator=(const TDict_Params& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  virtual ~TDict_Params();

  int GetType() const { return type_; }
  bool IsNil() const { return type_ == kNil; }
  bool IsBool() const { return type_ == kBool; }
  bool IsInt() const { return type_ == kInt; }
  bool IsReal() const { return type_ == kReal; }
  bool IsNumber() const { return type_ == kInt || type_ == kReal; }
  bool IsText() const { return type_ == kText; }
  bool IsBuffer() const { return type_ == kBuffer; }
  bool IsArtRef() const { return type_ == kArtRef; }
  bool IsArray() const { return type_ == kArray; }
  bool IsDict() const { return type_ == kDict; }

  bool GetBool() const { return type_ == kBool && b_; }
  int32_t GetInt() const { return type_ == kInt ? i_ : 0; }
  double GetReal() const { return type_ == kReal ? r_ : 0.0; }
  const char* GetText() const { return type_ == kText ? text_ : nullptr; }
  const void* GetBuffer(uint64_t* length) const;
  void* GetArtRef() const { return type_ == kArtRef ? art_ : nullptr; }

  void SetBool(bool v);
  void SetInt(int32_t v);
  void SetReal(double v);
  void SetText(const char* v);
  void SetBuffer(const void* data, uint64_t length);
  void SetArtRef(void* ref);
  void MakeArray(int n);
  void MakeDict(int n);

  int Count() const { return (type_ == kArray || type_ == kDict) ? count_ : 0; }
  TDict_Params* At(int index, bool grow = false);
  const char* NameAt(int index) const;
  int FindIndex(const char* name) const;
  TDict_Params* Find(const char* name);
  TDict_Params* Entry(const char* name, bool create);
  int Grow(int count);
  void RemoveAt(int index);
  void Remove(const char* name);

  void SetBoolAt(int index, bool v) {
    if (auto* s = Slot(index)) s->SetBool(v);
  }
  void SetIntAt(int index, int32_t v) {
    if (auto* s = Slot(index)) s->SetInt(v);
  }
  void SetRealAt(int index, double v) {
    if (auto* s = Slot(index)) s->SetReal(v);
  }
  void SetTextAt(int index, const char* v) {
    if (auto* s = Slot(index)) s->SetText(v);
  }
  void SetBufferAt(int index, const void* d, uint64_t n) {
    if (auto* s = Slot(index)) s->SetBuffer(d, n);
  }
  void SetArtRefAt(int index, void* r) {
    if (auto* s = Slot(index)) s->SetArtRef(r);
  }
  void SetBool(const char* name, bool v) {
    if (auto* s = Entry(name, true)) s->SetBool(v);
  }
  void SetInt(const char* name, int32_t v) {
    if (auto* s = Entry(name, true)) s->SetInt(v);
  }
  void SetReal(const char* name, double v) {
    if (auto* s = Entry(name, true)) s->SetReal(v);
  }
  void SetText(const char* name, const char* v) {
    if (auto* s = Entry(name, true)) s->SetText(v);
  }
  void SetBuffer(const char* name, const void* d, uint64_t n) {
    if (auto* s = Entry(name, true)) s->SetBuffer(d, n);
  }
  void SetArtRef(const char* name, void* r) {
    if (auto* s = Entry(name, true)) s->SetArtRef(r);
  }

  void Assign(const TDict_Params& other);
  bool Equals(const TDict_Params& other) const;

  // Host entries (a new reference the caller releases; null for nil and art references).
  AIEntryRef ToEntry() const;
  // False when the entry is deeper, larger or longer than the limits (the value is unchanged).
  bool FromEntry(AIEntryRef entry);

  bool WriteTo(AIArtHandle art, const char* key, bool markModified);
  bool ReadFrom(AIArtHandle art, const char* key);
  void RemoveFrom(AIArtHandle art, const char* key, bool markModified);
  bool IsStored(AIArtHandle art, const char* key);
  // The names some plug-ins use for the same operations.
  bool ReadFromDictionary(AIArtHandle art, const char* key) { return ReadFrom(art, key); }
  bool WriteToDictionary(AIArtHandle art, const char* key, bool markModified) {
    return WriteTo(art, key, markModified);
  }
  void RemoveFromDictionary(AIArtHandle art, const char* key, bool markModified) { RemoveFrom(art, key, markModified); }
  std::string Dump(int indent = 0, const char* label = nullptr, int itemLimit = 20) const;
  // The diagnostic error reporter beside the dump: "TDict_Params error line=%d msg=%s" on
  // standard output.
  static void ReportError(int line, const char* message);

  // The dictionary of an art object, or of the document for null; a reference the caller
  // releases, or null when the host fails.
  static AIDictionaryRef GetDictionaryOf(AIArtHandle art);

 private:
  void Clear();
  void SwapWith(TDict_Params& other);
  TDict_Params* Slot(int index) { return type_ == kArray ? At(index) : nullptr; }
  bool FromEntryAt(AIEntryRef entry, int depth);

  int32_t type_ = kNil;
  union {
    double r_ = 0;
    bool b_;
    int32_t i_;
    char* text_;
    unsigned char* buffer_;
    void* art_;
  };
  int32_t count_ = 0;
  uint64_t length_ = 0;
  TDict_Params* elements_ = nullptr;
  char** names_ = nullptr;
};
