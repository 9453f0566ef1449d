/*
 * Builds, copies, compares and prints a recursive tagged value, and converts it to and from host
 * entries. type_ decides which union member is in use and whether elements_ and names_ are. A
 * setter first lets Clear free what the old type owned, then sets the new tag. WriteTo compares
 * with the stored value before it converts with ToEntry; ReadFrom hands the host's entry to
 * FromEntryAt, which descends with a depth count. The value owns its texts, buffers, names and
 * child slots, and one count of an art reference.
 */
#include "tdict_params.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "zrw_aisuitemanager.h"

namespace {

// The copy includes the terminating zero, so "abc" takes four bytes. Its owner frees it with
// delete[], as Clear and RemoveAt do.
char* CopyText(const char* s) {
  size_t n = std::strlen(s);
  char* c = new char[n + 1];
  std::memcpy(c, s, n + 1);
  return c;
}

// Loads a suite when its pointer is still null. The pointer can be null afterwards too, so callers
// test it again before use.
void Need(const void* suite, const char* name) {
  if (!suite) ZRW_AISuiteManager::Instance().Require(name, -1);
}

// Conversion code calls through these four pointers without further tests, so ToEntry, FromEntryAt
// and the methods that read or change a dictionary must pass here first.
bool HaveDictionarySuites() {
  Need(sAIDictionarySuite, kAIDictionarySuite);
  Need(sAIEntrySuite, kAIEntrySuite);
  Need(sAIArraySuite, kAIArraySuite);
  Need(sAIDictionaryIteratorSuite, kAIDictionaryIteratorSuite);
  return sAIDictionarySuite && sAIEntrySuite && sAIArraySuite && sAIDictionaryIteratorSuite;
}

// An art reference is the host's counted reference to an art object's unique identity: a value
// holds one count of it while it stores it.
void RetainArtRef(void* ref) {
  Need(sAIUIDREFSuite, kAIUIDREFSuite);
  if (ref && sAIUIDREFSuite) sAIUIDREFSuite->AddRef(static_cast<AIUIDREFRef>(ref));
}
// Gives back the count RetainArtRef took. The suite is not loaded here, since taking the count
// already needed it.
void ReleaseArtRef(void* ref) {
  if (ref && sAIUIDREFSuite) sAIUIDREFSuite->Release(static_cast<AIUIDREFRef>(ref));
}

// An art's dictionary needs no document suite to be read or written; marking the document
// modified does.
void MarkDocumentModified() {
  Need(sAIDocumentSuite, kAIDocumentSuite);
  if (sAIDocumentSuite) sAIDocumentSuite->SetDocumentModified(true);
}

}  // namespace

TDict_Params::~TDict_Params() { Clear(); }

// Exchanges the whole state without allocating or touching a reference count; owned pointers just
// change owner. A new field of the value has to be swapped here too, or Grow and RemoveAt would
// leave it behind.
void TDict_Params::SwapWith(TDict_Params& o) {
  // The union's bytes move as they are, whichever member is in use.
  unsigned char mine[sizeof r_], theirs[sizeof r_];
  std::memcpy(mine, &r_, sizeof r_);
  std::memcpy(theirs, &o.r_, sizeof r_);
  std::memcpy(&r_, theirs, sizeof r_);
  std::memcpy(&o.r_, mine, sizeof r_);
  std::swap(type_, o.type_);
  std::swap(count_, o.count_);
  std::swap(length_, o.length_);
  std::swap(elements_, o.elements_);
  std::swap(names_, o.names_);
}

// Frees by type and leaves a nil value with null pointers, so a second call frees nothing twice.
// Deleting elements_ runs each slot's destructor, which clears nested trees in turn. type_ must
// still be the old one when the switch runs, which is why the setters change it afterwards.
void TDict_Params::Clear() {
  switch (type_) {
    case kText:
      delete[] text_;
      break;
    case kBuffer:
      delete[] buffer_;
      break;
    case kArtRef:
      ReleaseArtRef(art_);
      break;
    case kArray:
    case kDict:
      delete[] elements_;
      // Arrays have no names_. In a dictionary an unnamed slot holds null, which delete[] accepts.
      if (names_) {
        for (int i = 0; i < count_; ++i) delete[] names_[i];
        delete[] names_;
      }
      break;
    default:
      break;
  }
  type_ = kNil;
  r_ = 0;
  count_ = 0;
  length_ = 0;
  elements_ = nullptr;
  names_ = nullptr;
}

// The pointer stays owned by the value and is good until the value changes. An empty buffer
// answers a non-null pointer with length 0; another type answers null.
const void* TDict_Params::GetBuffer(uint64_t* length) const {
  if (type_ != kBuffer) {
    if (length) *length = 0;
    return nullptr;
  }
  if (length) *length = length_;
  return buffer_;
}

void TDict_Params::SetBool(bool v) {
  Clear();
  type_ = kBool;
  b_ = v;
}
void TDict_Params::SetInt(int32_t v) {
  Clear();
  type_ = kInt;
  i_ = v;
}
void TDict_Params::SetReal(double v) {
  Clear();
  type_ = kReal;
  r_ = v;
}
// Copies before Clear, because v may point into the text this value already holds. Null becomes an
// empty text, so text_ is never null under kText, and Equals and Dump can use it untested.
void TDict_Params::SetText(const char* v) {
  char* c = CopyText(v ? v : "");
  Clear();
  type_ = kText;
  text_ = c;
}
// Length 0 still allocates one byte, which keeps buffer_ non-null. As in SetText, the data is
// copied before the old content goes.
void TDict_Params::SetBuffer(const void* data, uint64_t length) {
  unsigned char* c = new unsigned char[length ? length : 1];
  if (length && data) std::memcpy(c, data, length);
  Clear();
  type_ = kBuffer;
  buffer_ = c;
  length_ = length;
}
void TDict_Params::SetArtRef(void* ref) {
  RetainArtRef(ref);  // before Clear: setting the reference already held keeps it alive
  Clear();
  type_ = kArtRef;
  art_ = ref;
}

// Makes at least one slot: MakeArray(0) gives Count() 1 with a nil slot. The slots are allocated
// before Clear, so a throwing new leaves the old value as it was.
void TDict_Params::MakeArray(int n) {
  if (n < 1) n = 1;
  auto* e = new TDict_Params[n];
  Clear();
  type_ = kArray;
  count_ = n;
  elements_ = e;
}

// The trailing () zeroes the name pointers, so all slots start unnamed. Such slots count in
// Count(): MakeDict(5) answers 5 before any name is set, and Entry then fills them.
void TDict_Params::MakeDict(int n) {
  if (n < 1) n = 1;
  auto* e = new TDict_Params[n];
  auto* names = new char*[n]();
  Clear();
  type_ = kDict;
  count_ = n;
  elements_ = e;
  names_ = names;
}

// Answers a pointer into elements_, which Grow or a change of type makes dangling, so it must not
// be kept across them. Growth on demand is for arrays, as a new dictionary slot would need a name.
// In an array of 3, At(7, true) grows to 8 slots, with 3 to 7 nil.
TDict_Params* TDict_Params::At(int index, bool grow) {
  if (index < 0 || (type_ != kArray && type_ != kDict)) return nullptr;
  if (index >= count_) {
    if (!(grow && type_ == kArray) || index >= kTDictMaxSlots) return nullptr;
    Grow(index + 1);
  }
  return &elements_[index];
}

const char* TDict_Params::NameAt(int index) const {
  if (type_ != kDict || index < 0 || index >= count_) return nullptr;
  return names_[index];
}

// A linear, case-sensitive search; the first match wins and unnamed slots are passed over.
int TDict_Params::FindIndex(const char* name) const {
  if (type_ != kDict || !name) return -1;
  for (int i = 0; i < count_; ++i)
    if (names_[i] && std::strcmp(names_[i], name) == 0) return i;
  return -1;
}

TDict_Params* TDict_Params::Find(const char* name) {
  int i = FindIndex(name);
  return i < 0 ? nullptr : &elements_[i];
}

// Finds the named slot or, with create, takes the first unnamed one, and grows only when none is
// left. The setters that take a name rest on this, so on a value that is not a dictionary they do
// nothing.
TDict_Params* TDict_Params::Entry(const char* name, bool create) {
  if (type_ != kDict || !name) return nullptr;
  if (TDict_Params* p = Find(name)) return p;
  if (!create) return nullptr;
  int free = -1;
  for (int i = 0; i < count_ && free < 0; ++i)
    if (!names_[i]) free = i;
  // The old count is the index of the first new slot. Growing to 2n + 3 keeps repeated insertion
  // cheap: a full dictionary of 4 gets 11 slots and the new name lands in slot 4.
  if (free < 0) {
    free = count_;
    if (Grow(2 * count_ + 3) < 0) return nullptr;
  }
  names_[free] = CopyText(name);
  return &elements_[free];
}

// Enlarges only. Answers the old count, -1 for a value that is no container, or -2 when count is
// not larger. Names move as pointers, so the old arrays are deleted but not the texts. Pointers
// from At, Find or Entry are invalid afterwards.
int TDict_Params::Grow(int count) {
  if (type_ != kArray && type_ != kDict) return -1;
  if (count <= count_) return -2;
  auto* e = new TDict_Params[count];
  char** names = type_ == kDict ? new char*[count]() : nullptr;
  for (int i = 0; i < count_; ++i) {
    // Move the values without copying: swap the raw state.
    e[i].SwapWith(elements_[i]);
    if (names) names[i] = names_[i];
  }
  delete[] elements_;
  delete[] names_;
  elements_ = e;
  names_ = names;
  int old = count_;
  count_ = count;
  return old;
}

// Later slots move down by one: removing index 1 from [a, b, c] leaves [a, c]. The swaps carry the
// cleared slot to the end. Remove passes -1 for an unknown name, which is rejected here.
void TDict_Params::RemoveAt(int index) {
  if ((type_ != kArray && type_ != kDict) || index < 0 || index >= count_) return;
  elements_[index].Clear();
  if (names_) delete[] names_[index];
  for (int i = index; i + 1 < count_; ++i) {
    elements_[i].SwapWith(elements_[i + 1]);
    if (names_) names_[i] = names_[i + 1];
  }
  // The last name was moved down or just freed; clearing its old place leaves each name with one
  // owner.
  if (names_) names_[count_ - 1] = nullptr;
  --count_;
  // The vacated slot past the new count stays allocated, nil and unnamed, until the array goes.
}

void TDict_Params::Remove(const char* name) { RemoveAt(FindIndex(name)); }

// A deep copy. The source may be a slot inside this value: a container is copied completely into a
// local first, and the text and buffer setters copy before they clear, so the source is still
// alive while it is read.
void TDict_Params::Assign(const TDict_Params& o) {
  if (&o == this) return;
  switch (o.type_) {
    case kNil:
      Clear();
      break;
    case kBool:
      SetBool(o.b_);
      break;
    case kInt:
      SetInt(o.i_);
      break;
    case kReal:
      SetReal(o.r_);
      break;
    case kText:
      SetText(o.text_);
      break;
    case kBuffer:
      SetBuffer(o.buffer_, o.length_);
      break;
    case kArtRef:
      SetArtRef(o.art_);
      break;
    case kArray:
    case kDict: {
      TDict_Params copy;
      if (o.type_ == kArray)
        copy.MakeArray(o.count_);
      else
        copy.MakeDict(o.count_);
      for (int i = 0; i < o.count_; ++i) {
        copy.elements_[i].Assign(o.elements_[i]);
        if (o.names_ && o.names_[i]) copy.names_[i] = CopyText(o.names_[i]);
      }
      // The new tree moves in by swapping, and copy is left nil with nothing to free. The union
      // needs no swap, since arrays and dictionaries do not use it.
      Clear();
      std::swap(type_, copy.type_);
      std::swap(count_, copy.count_);
      std::swap(elements_, copy.elements_);
      std::swap(names_, copy.names_);
      break;
    }
  }
}

// Types must match: integer 1 does not equal real 1.0. Reals are compared without tolerance, so
// NaN differs even from itself, and art references are compared by handle.
bool TDict_Params::Equals(const TDict_Params& o) const {
  if (type_ != o.type_) return false;
  switch (type_) {
    case kNil:
      return true;
    case kBool:
      return b_ == o.b_;
    case kInt:
      return i_ == o.i_;
    case kReal:
      return r_ == o.r_;
    case kText:
      return std::strcmp(text_, o.text_) == 0;
    case kBuffer:
      return length_ == o.length_ && (length_ == 0 || std::memcmp(buffer_, o.buffer_, length_) == 0);
    case kArtRef:
      return art_ == o.art_;
    case kArray:
      if (count_ != o.count_) return false;
      for (int i = 0; i < count_; ++i)
        if (!elements_[i].Equals(o.elements_[i])) return false;
      return true;
    case kDict:
      if (count_ != o.count_) return false;
      // Order does not matter: {a:1, b:2} equals {b:2, a:1}, because each name is looked up on the
      // other side. An unnamed slot on this side makes the result false.
      for (int i = 0; i < count_; ++i) {
        if (!names_[i]) return false;
        int j = o.FindIndex(names_[i]);
        if (j < 0 || !elements_[i].Equals(o.elements_[j])) return false;
      }
      return true;
  }
  return false;
}

// Builds the host entry from the leaves up. Each child entry is released once it is inserted, and
// the container once it is wrapped, so the caller has just the returned entry to release.
AIEntryRef TDict_Params::ToEntry() const {
  if (!HaveDictionarySuites()) return nullptr;
  switch (type_) {
    case kBool:
      return sAIEntrySuite->FromBoolean(b_);
    case kInt:
      return sAIEntrySuite->FromInteger(i_);
    case kReal:
      return sAIEntrySuite->FromReal(r_);
    case kText:
      return sAIEntrySuite->FromString(text_);
    case kBuffer:
      return sAIEntrySuite->FromBinary(buffer_, length_);
    case kArtRef:
      // The host's unique-identity reference entry, which holds its own count.
      return art_ && sAIEntrySuite->FromUIDREF ? sAIEntrySuite->FromUIDREF(static_cast<AIUIDREFRef>(art_)) : nullptr;
    case kArray: {
      AIArrayRef a = nullptr;
      if (sAIArraySuite->CreateArray(&a) || !a) return nullptr;
      for (int i = 0; i < count_; ++i) {
        AIEntryRef e = elements_[i].ToEntry();
        if (!e) e = sAIEntrySuite->FromInteger(0);  // a nil slot keeps its place
        sAIArraySuite->InsertEntry(a, i, e);
        sAIEntrySuite->Release(e);
      }
      AIEntryRef out = sAIEntrySuite->FromArray(a);
      sAIArraySuite->Release(a);
      return out;
    }
    case kDict: {
      AIDictionaryRef d = nullptr;
      if (sAIDictionarySuite->CreateDictionary(&d) || !d) return nullptr;
      for (int i = 0; i < count_; ++i) {
        // Unnamed slots and values without an entry are left out, where an array would need a
        // placeholder to keep its indices: {a: nil, b: 1} is stored with b alone.
        if (!names_[i]) continue;
        AIEntryRef e = elements_[i].ToEntry();
        if (!e) continue;
        sAIDictionarySuite->Set(d, sAIDictionarySuite->Key(names_[i]), e);
        sAIEntrySuite->Release(e);
      }
      AIEntryRef out = sAIEntrySuite->FromDict(d);
      sAIDictionarySuite->Release(d);
      return out;
    }
    default:
      return nullptr;
  }
}

bool TDict_Params::FromEntry(AIEntryRef entry) { return FromEntryAt(entry, 0); }

// A null entry makes the value nil and counts as success. A container is filled in a local and
// assigned at the end, so a failure in a nested slot leaves this value untouched. The outermost
// entry has depth 0; one at depth 65 makes the whole read fail.
bool TDict_Params::FromEntryAt(AIEntryRef entry, int depth) {
  if (!entry) {
    Clear();
    return true;
  }
  if (depth > kTDictMaxDepth || !HaveDictionarySuites()) return false;
  switch (sAIEntrySuite->GetType(entry)) {
    case IntegerType: {
      ASInt32 v = 0;
      if (sAIEntrySuite->ToInteger(entry, &v)) return false;
      SetInt(v);
      return true;
    }
    case BooleanType: {
      AIBoolean v = 0;
      if (sAIEntrySuite->ToBoolean(entry, &v)) return false;
      SetBool(v != 0);
      return true;
    }
    case RealType: {
      AIReal v = 0;
      if (sAIEntrySuite->ToReal(entry, &v)) return false;
      SetReal(v);
      return true;
    }
    case StringType: {
      const char* v = nullptr;
      if (sAIEntrySuite->ToString(entry, &v)) return false;
      SetText(v);
      return true;
    }
    case BinaryType: {
      size_t n = 0;
      // This first call passes no buffer and asks for the size, which is checked against the limit
      // before memory is allocated.
      if (sAIEntrySuite->ToBinary(entry, nullptr, &n) || n > kTDictMaxBuffer) return false;
      std::vector<unsigned char> bytes(n ? n : 1);
      size_t got = n;
      if (n && sAIEntrySuite->ToBinary(entry, bytes.data(), &got)) return false;
      // The second call may report another length; taking the smaller one keeps the copy inside
      // bytes.
      SetBuffer(bytes.data(), got < n ? got : n);
      return true;
    }
    case DictType: {
      AIDictionaryRef d = nullptr;
      if (sAIEntrySuite->ToDict(entry, &d) || !d) return false;
      ASInt32 size = sAIDictionarySuite->Size(d);
      bool ok = size >= 0 && size <= kTDictMaxSlots;
      TDict_Params value;
      AIDictionaryIterator it = nullptr;
      if (ok) {
        value.MakeDict(size);
        ok = sAIDictionarySuite->Begin(d, &it) == kNoErr && it;
      }
      int i = 0;
      // Bounded by size as well as by AtEnd, because value has no more slots than that even if the
      // iterator yields more.
      while (ok && !sAIDictionaryIteratorSuite->AtEnd(it) && i < size) {
        const char* key = sAIDictionarySuite->GetKeyString(sAIDictionaryIteratorSuite->GetKey(it));
        AIEntryRef e = sAIDictionaryIteratorSuite->GetEntry(it);
        value.names_[i] = CopyText(key ? key : "");
        ok = value.elements_[i].FromEntryAt(e, depth + 1);
        if (e) sAIEntrySuite->Release(e);
        ++i;
        sAIDictionaryIteratorSuite->Next(it);
      }
      // Errors in the loop clear ok instead of returning, so that the iterator and the dictionary
      // are released on a failing path too.
      if (it) sAIDictionaryIteratorSuite->Release(it);
      sAIDictionarySuite->Release(d);
      if (!ok) return false;
      Assign(value);
      return true;
    }
    case ArrayType: {
      AIArrayRef a = nullptr;
      if (sAIEntrySuite->ToArray(entry, &a) || !a) return false;
      ASInt32 size = sAIArraySuite->Size(a);
      bool ok = size >= 0 && size <= kTDictMaxSlots;
      TDict_Params value;
      if (ok) value.MakeArray(size);
      for (int i = 0; ok && i < size; ++i) {
        AIEntryRef e = sAIArraySuite->Get(a, i);
        ok = value.elements_[i].FromEntryAt(e, depth + 1);
        if (e) sAIEntrySuite->Release(e);
      }
      sAIArraySuite->Release(a);
      if (!ok) return false;
      if (size == 0) {
        value.count_ = 0;  // an empty host array stays empty (one spare slot allocated)
      }
      Assign(value);
      return true;
    }
    case UIDREFType: {
      AIUIDREFRef ref = nullptr;
      if (!sAIEntrySuite->ToUIDREF || sAIEntrySuite->ToUIDREF(entry, &ref) || !ref) return false;
      SetArtRef(ref);      // retained by the value
      ReleaseArtRef(ref);  // the reference the host handed over for the call
      return true;
    }
    default:
      return true;  // other entry types leave the value as it was
  }
}

AIDictionaryRef TDict_Params::GetDictionaryOf(AIArtHandle art) {
  AIDictionaryRef d = nullptr;
  if (art) {
    Need(sAIArtSuite, kAIArtSuite);
    if (!sAIArtSuite || sAIArtSuite->GetDictionary(art, &d)) return nullptr;
  } else {
    Need(sAIDocumentSuite, kAIDocumentSuite);
    if (!sAIDocumentSuite || sAIDocumentSuite->GetDictionary(&d)) return nullptr;
  }
  return d;
}

// Reads into a fresh value, so this one is not disturbed. A failed read counts as not stored.
bool TDict_Params::IsStored(AIArtHandle art, const char* key) {
  TDict_Params stored;
  return stored.ReadFrom(art, key) && stored.Equals(*this);
}

bool TDict_Params::WriteTo(AIArtHandle art, const char* key, bool markModified) {
  if (!key || !HaveDictionarySuites()) return false;
  if (IsStored(art, key)) return true;
  AIDictionaryRef d = GetDictionaryOf(art);
  if (!d) return false;
  AIEntryRef e = ToEntry();
  // Nil has no entry, for instance, and so is not written; the dictionary reference must still be
  // given back.
  if (!e) {
    sAIDictionarySuite->Release(d);
    return false;
  }
  // Both references are released before the error is looked at, so neither outcome keeps one. The
  // document is marked only after a successful write.
  ASErr err = sAIDictionarySuite->Set(d, sAIDictionarySuite->Key(key), e);
  sAIEntrySuite->Release(e);
  sAIDictionarySuite->Release(d);
  if (err) return false;
  if (markModified) MarkDocumentModified();
  return true;
}

// False covers a missing key as well as an entry that cannot be read; the value then keeps its
// former content.
bool TDict_Params::ReadFrom(AIArtHandle art, const char* key) {
  if (!key || !HaveDictionarySuites()) return false;
  AIDictionaryRef d = GetDictionaryOf(art);
  if (!d) return false;
  AIEntryRef e = nullptr;
  bool found = sAIDictionarySuite->Get(d, sAIDictionarySuite->Key(key), &e) == kNoErr && e;
  bool ok = found && FromEntry(e);
  if (e) sAIEntrySuite->Release(e);
  sAIDictionarySuite->Release(d);
  return ok;
}

// Looks the key up first, so a missing key neither changes the dictionary nor marks the document
// modified.
void TDict_Params::RemoveFrom(AIArtHandle art, const char* key, bool markModified) {
  if (!key || !HaveDictionarySuites()) return;
  AIDictionaryRef d = GetDictionaryOf(art);
  if (!d) return;
  AIEntryRef e = nullptr;
  if (sAIDictionarySuite->Get(d, sAIDictionarySuite->Key(key), &e) == kNoErr && e) {
    sAIEntrySuite->Release(e);
    sAIDictionarySuite->DeleteEntry(d, sAIDictionarySuite->Key(key));
    if (markModified) MarkDocumentModified();
  }
  sAIDictionarySuite->Release(d);
}

// Writes one line per value and recurses for children, indenting them by three more and passing
// their "[index] = " or "[name] = " down as the label.
std::string TDict_Params::Dump(int indent, const char* label, int itemLimit) const {
  char line[256];
  std::string value;
  switch (type_) {
    case kNil:
      value = "<nil>";
      break;
    case kBool:
      std::snprintf(line, sizeof line, "bool %d", b_ ? 1 : 0);
      value = line;
      break;
    case kInt:
      std::snprintf(line, sizeof line, "int %d", i_);
      value = line;
      break;
    case kReal:
      std::snprintf(line, sizeof line, "double %.15lg", r_);
      value = line;
      break;
    case kText:
      value = std::string("string ") + std::string(text_).substr(0, 100);
      break;
    case kBuffer:
      value = "buffer ";
      break;
    case kArtRef:
      std::snprintf(line, sizeof line, "art uid %p", art_);
      value = line;
      break;
    case kArray:
      std::snprintf(line, sizeof line, "array size=%d", count_);
      value = line;
      break;
    case kDict:
      std::snprintf(line, sizeof line, "dict size=%d", count_);
      value = line;
      break;
  }
  std::string out =
      std::string(static_cast<size_t>(indent < 0 ? 0 : indent), ' ') + (label ? label : "") + value + "\n";
  if (type_ == kArray || type_ == kDict) {
    int shown = 0;
    // shown counts printed children, so skipped unnamed slots do not use up the limit.
    for (int i = 0; i < count_ && shown < itemLimit; ++i) {
      if (type_ == kDict && !names_[i]) continue;
      if (type_ == kArray)
        std::snprintf(line, sizeof line, "[%d] = ", i);
      else
        std::snprintf(line, sizeof line, "[%.200s] = ", names_[i]);
      // The label points into this call's line buffer; the child formats into its own, so the
      // label stays intact.
      out += elements_[i].Dump(indent + 3, line, itemLimit);
      ++shown;
    }
    // Works from the slot count: 25 slots with a limit of 20 give "Next 5 items not printed."
    if (count_ > itemLimit) {
      std::snprintf(line, sizeof line, " Next %d items not printed.\n", count_ - itemLimit);
      out += std::string(static_cast<size_t>(indent < 0 ? 0 : indent), ' ') + line;
    }
  }
  return out;
}

void TDict_Params::ReportError(int line, const char* message) {
  std::printf("TDict_Params error line=%d msg=%s", line, message ? message : "");
  std::fflush(stdout);
}
