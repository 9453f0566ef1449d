/*
 * Wraps the host's swatch and custom-colour suites in free functions and a small handle class, so
 * that callers work with byte strings, plain records and error codes. The calls go through
 * Swatches() or Colors(), which load the suite on demand, and a missing suite mostly becomes a
 * null, zero or error result. Names come back through ZRW_HostNameToText, and colours are
 * converted field by field in both directions. The handle class refers to a colour in the document
 * without owning it: only Delete removes the colour.
 */
#include "zrw_colors.h"

#include <cstring>

#include "zrw_aisuitemanager.h"

namespace {

// While the pointer is null each call asks for the suite again, so one that becomes available
// later is picked up. The result can still be null, which is why callers test it before use.
AISwatchListSuite* Swatches() {
  if (!sAISwatchListSuite) ZRW_AISuiteManager::Instance().Require(kAISwatchListSuite, -1);
  return sAISwatchListSuite;
}
AICustomColorSuite* Colors() {
  if (!sAICustomColorSuite) ZRW_AISuiteManager::Instance().Require(kAICustomColorSuite, -1);
  return sAICustomColorSuite;
}
AISwatchListRef Ref(const ZRW_AISwatchList* l) { return l ? l->ref : nullptr; }
AISwatchRef Ref(const ZRW_AISwatch* s) { return s ? s->ref : nullptr; }
// Null becomes an empty name, so the string constructor is not handed a null pointer.
ai::UnicodeString U(const char* s) { return ai::UnicodeString(s ? s : ""); }

}  // namespace

bool ZRW_HostNameToText(const ai::UnicodeString& name, char* text, int capacity) {
  if (!text || capacity < 2) return false;
  std::string s = name.as_UTF8();
  size_t room = static_cast<size_t>(capacity) - 2;
  if (s.size() > room) {
    // s[n] is the first byte to be dropped. If it is a continuation byte the cut would split a
    // character, so n moves back to that character's lead byte. With capacity 8 there is room for
    // 6 bytes: "abcde" followed by a two-byte letter has 7, s[6] is a continuation byte, and n
    // ends at 5, leaving "abcde".
    size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
  }
  std::memcpy(text, s.data(), s.size());
  text[s.size()] = 0;
  text[s.size() + 1] = 0;
  return true;
}

AICustomColor ZRW_ToHostCustomColor(const ZRW_CustomColorRecord& r) {
  AICustomColor c{};
  c.kind = static_cast<ASInt16>(r.kind);
  // The kind decides which member of the host's union is valid, so only that one is filled. The
  // two three-part kinds ignore values[3]; every other kind is carried over as four parts.
  switch (r.kind) {
    case kCustomThreeColor:
      c.c.rgb = {r.values[0], r.values[1], r.values[2]};
      break;
    case kCustomLabColor:
      c.c.lab = {r.values[0], r.values[1], r.values[2]};
      break;
    default:
      c.c.f = {r.values[0], r.values[1], r.values[2], r.values[3]};
      break;
  }
  c.flags = r.flags;
  return c;
}

namespace {
void FromHostCustomColor(const AICustomColor& c, ZRW_CustomColorRecord& r) {
  r.kind = c.kind;
  switch (c.kind) {
    case kCustomThreeColor:
      r.values[0] = c.c.rgb.red;
      r.values[1] = c.c.rgb.green;
      r.values[2] = c.c.rgb.blue;
      // A reused record may still hold the fourth value of an earlier four-part colour, so it is
      // cleared.
      r.values[3] = 0;
      break;
    case kCustomLabColor:
      r.values[0] = c.c.lab.l;
      r.values[1] = c.c.lab.a;
      r.values[2] = c.c.lab.b;
      r.values[3] = 0;
      break;
    default:
      r.values[0] = c.c.f.cyan;
      r.values[1] = c.c.f.magenta;
      r.values[2] = c.c.f.yellow;
      r.values[3] = c.c.f.black;
      break;
  }
  r.flags = static_cast<ASUInt16>(c.flags);
}
}  // namespace

ZRW_AISwatchList* ZRW_GetSwatchList(ZRW_AISwatchList* out, AIDocumentHandle document) {
  if (!out) return out;
  // Failure is shown only by a null ref in the list; no error code reaches the caller.
  if (!Swatches() || Swatches()->GetSwatchList(document, &out->ref) != kNoErr) out->ref = nullptr;
  return out;
}
ASInt32 ZRW_CountSwatches(const ZRW_AISwatchList* l) { return Swatches() ? Swatches()->CountSwatches(Ref(l)) : 0; }
AISwatchRef ZRW_GetFirstSwatch(const ZRW_AISwatchList* l) {
  return Swatches() ? Swatches()->GetFirstSwatch(Ref(l)) : nullptr;
}
// The previous swatch alone determines the next one, so the list argument plays no part.
AISwatchRef ZRW_GetNextSwatch(const ZRW_AISwatchList*, AISwatchRef prev) {
  return Swatches() ? Swatches()->GetNextSwatch(prev) : nullptr;
}
AISwatchRef ZRW_GetNthSwatch(const ZRW_AISwatchList* l, ASInt32 i) {
  return Swatches() ? Swatches()->GetNthSwatch(Ref(l), i) : nullptr;
}
AISwatchRef ZRW_FindSwatchByName(const ZRW_AISwatchList* l, const char* name) {
  return Swatches() ? Swatches()->GetSwatchByName(Ref(l), U(name)) : nullptr;
}
AISwatchRef ZRW_FindSwatchByPlatformName(const ZRW_AISwatchList* l, const char* name) {
  return ZRW_FindSwatchByName(l, name);
}
AISwatchRef ZRW_FindSwatchByNameAndType(const ZRW_AISwatchList* l, const char* name, ASInt16 type) {
  return Swatches() ? Swatches()->GetSwatchByNameAndType(Ref(l), U(name), type) : nullptr;
}
AISwatchRef ZRW_FindSwatchByPlatformNameAndType(const ZRW_AISwatchList* l, const char* name, ASInt16 type) {
  return ZRW_FindSwatchByNameAndType(l, name, type);
}
AISwatchRef ZRW_FindSwatchByColor(const ZRW_AISwatchList* l, const AIColor* color) {
  return Swatches() ? Swatches()->GetSwatchByColor(Ref(l), color) : nullptr;
}
AISwatchRef ZRW_InsertNthSwatch(const ZRW_AISwatchList* l, ASInt32 i) {
  return Swatches() ? Swatches()->InsertNthSwatch(Ref(l), i) : nullptr;
}
ASErr ZRW_RemoveNthSwatch(const ZRW_AISwatchList* l, ASInt32 i) {
  return Swatches() ? Swatches()->RemoveNthSwatch(Ref(l), i) : kSPSuiteNotFoundError;
}
ASErr ZRW_RemoveSwatch(const ZRW_AISwatchList* l, AISwatchRef s, bool deleteCustomColor) {
  return Swatches() ? Swatches()->RemoveSwatch(Ref(l), s, deleteCustomColor) : kSPSuiteNotFoundError;
}
ASErr ZRW_GetSwatchColor(const ZRW_AISwatch* s, AIColor* c) {
  return Swatches() ? Swatches()->GetAIColor(Ref(s), c) : kSPSuiteNotFoundError;
}
ASErr ZRW_SetSwatchColor(const ZRW_AISwatch* s, const AIColor* c) {
  return Swatches() ? Swatches()->SetAIColor(Ref(s), c) : kSPSuiteNotFoundError;
}
ASErr ZRW_GetSwatchName(const ZRW_AISwatch* s, char* utf8, int capacity) {
  if (!Swatches()) return kSPSuiteNotFoundError;
  ai::UnicodeString name;
  ASErr e = Swatches()->GetSwatchName(Ref(s), name);
  // A name that is too long is cut and still counts as success. Only a null buffer or a capacity
  // below 2 turns into kSPBadParameterError.
  if (e == kNoErr && !ZRW_HostNameToText(name, utf8, capacity)) e = kSPBadParameterError;
  return e;
}
ASErr ZRW_GetSwatchPlatformName(const ZRW_AISwatch* s, char* text, int capacity) {
  ASErr e = ZRW_GetSwatchName(s, text, capacity);
  // Unlike ZRW_GetSwatchName, this form leaves an empty string on failure, so a caller may show
  // the text without looking at the result.
  if (e && text && capacity > 0) text[0] = 0;
  return e;
}
ASErr ZRW_SetSwatchName(const ZRW_AISwatch* s, const char* name) {
  return Swatches() ? Swatches()->SetSwatchName(Ref(s), U(name)) : kSPSuiteNotFoundError;
}
ASErr ZRW_SetSwatchPlatformName(const ZRW_AISwatch* s, const char* name) { return ZRW_SetSwatchName(s, name); }

// ------------------------------------------------------------------ custom colours
ZRW_AICustomColorHandle::ZRW_AICustomColorHandle(const AICustomColor& color, const ai::UnicodeString& name) {
  err_ = Colors() ? Colors()->NewCustomColor(&color, name, &h_) : kSPSuiteNotFoundError;
  // After a failure the handle is null whatever the host wrote into it, so Get() and
  // GetLastError() agree. The lookup constructors below keep the same rule.
  if (err_) h_ = nullptr;
}
ZRW_AICustomColorHandle::ZRW_AICustomColorHandle(const AICustomColor& color, const char* utf8Name)
    : ZRW_AICustomColorHandle(color, U(utf8Name)) {}
// The record's name may fill all 256 bytes without a closing zero, so its length is measured with
// a bound.
ZRW_AICustomColorHandle::ZRW_AICustomColorHandle(ZRW_CustomColorRecord& record)
    : ZRW_AICustomColorHandle(ZRW_ToHostCustomColor(record),
                              ai::UnicodeString(std::string(record.name, strnlen(record.name, sizeof record.name)))) {
  // Written on failure too, so that the record ends up with null and not with the handle of an
  // earlier colour.
  record.handle = h_;
}
ASErr ZRW_AICustomColorHandle::CreateCustomColor(ZRW_CustomColorRecord& record) {
  // The temporary can go out of scope after its handle is taken, because the destructor does not
  // touch the document's colour.
  ZRW_AICustomColorHandle made(record);
  h_ = made.h_;
  err_ = made.err_;
  return err_;
}
AICustomColorHandle ZRW_AICustomColorHandle::FindByName(const char* utf8Name) {
  return ZRW_AICustomColorHandle(utf8Name).Get();
}
ZRW_AICustomColorHandle::ZRW_AICustomColorHandle(const ai::UnicodeString& name) {
  err_ = Colors() ? Colors()->GetCustomColorByName(name, &h_) : kSPSuiteNotFoundError;
  if (err_) h_ = nullptr;
}
ZRW_AICustomColorHandle::ZRW_AICustomColorHandle(const char* utf8Name) : ZRW_AICustomColorHandle(U(utf8Name)) {}
// Indices count from 0 to one less than the host's number of custom colours, as in the loop of
// ZRW_FindCustomColorByName.
ZRW_AICustomColorHandle::ZRW_AICustomColorHandle(ASInt32 index) {
  err_ = Colors() ? Colors()->GetNthCustomColor(index, &h_) : kSPSuiteNotFoundError;
  if (err_) h_ = nullptr;
}

// The outcome is only returned. err_, and with it GetLastError, keeps the result of construction
// or of CreateCustomColor, and this also holds for the methods that follow.
ASErr ZRW_AICustomColorHandle::GetName(char* utf8, int capacity) const {
  if (!Colors()) return kSPSuiteNotFoundError;
  ai::UnicodeString name;
  ASErr e = Colors()->GetCustomColorName(h_, name);
  if (e == kNoErr && !ZRW_HostNameToText(name, utf8, capacity)) e = kSPBadParameterError;
  return e;
}
ASErr ZRW_AICustomColorHandle::SetName(const char* utf8Name) {
  return Colors() ? Colors()->SetCustomColorName(h_, U(utf8Name)) : kSPSuiteNotFoundError;
}
ASErr ZRW_AICustomColorHandle::Delete() {
  ASErr e = Colors() ? Colors()->DeleteCustomColor(h_) : kSPSuiteNotFoundError;
  // The handle is dropped even when the host refuses, so a caller who wants to try again must have
  // kept the value of Get().
  h_ = nullptr;
  return e;
}
ASErr ZRW_AICustomColorHandle::GetColor(AICustomColor* color) const {
  return Colors() ? Colors()->GetCustomColor(h_, color) : kSPSuiteNotFoundError;
}
ASErr ZRW_AICustomColorHandle::SetColor(const AICustomColor& color) {
  return Colors() ? Colors()->SetCustomColor(h_, &color) : kSPSuiteNotFoundError;
}
ASErr ZRW_AICustomColorHandle::ReadRecord(ZRW_CustomColorRecord& record) const {
  // Trouble shows only in the record, as an empty name or colour fields that did not change, and
  // not in the return value.
  ZRW_ReadCustomColor(&record, h_);
  return kNoErr;
}
ASErr ZRW_AICustomColorHandle::GetRegistrationColor() {
  // Replaces whatever handle the object held. The colour it referred to before stays in the
  // document, and on failure the object ends up holding null.
  ASErr e = Colors() ? Colors()->GetCurrentRegistrationColor(&h_) : kSPSuiteNotFoundError;
  if (e) h_ = nullptr;
  return e;
}
ASErr ZRW_AICustomColorHandle::NewRegistrationColor(double c, double m, double y, double k, ASInt16 kind) {
  ASErr e = Colors() ? Colors()->NewRegistrationColor(&h_, c, m, y, k, kind) : kSPSuiteNotFoundError;
  if (e) h_ = nullptr;
  return e;
}
bool ZRW_AICustomColorHandle::IsRegistrationColor() const {
  // The null test comes before the host call, so an empty object simply answers false.
  return Colors() && h_ && Colors()->IsCurrentRegistrationColor(h_);
}

ASErr ZRW_NewCustomColorName(char* utf8, int capacity) {
  if (!Colors()) return kSPSuiteNotFoundError;
  ai::UnicodeString name;
  ASErr e = Colors()->NewCustomColorName(name);
  if (e == kNoErr && !ZRW_HostNameToText(name, utf8, capacity)) e = kSPBadParameterError;
  return e;
}

ZRW_CustomColorRecord* ZRW_ReadCustomColor(ZRW_CustomColorRecord* record, AICustomColorHandle handle) {
  if (!record) return record;
  record->handle = handle;
  ai::UnicodeString name;
  // Name and colour are read independently. A failed name gives an empty string, while a failed
  // colour leaves kind, values and flags as they were, so a reused record should be cleared first.
  if (!Colors() || Colors()->GetCustomColorName(handle, name) != kNoErr ||
      !ZRW_HostNameToText(name, record->name, sizeof record->name))
    record->name[0] = 0;
  AICustomColor c{};
  if (Colors() && Colors()->GetCustomColor(handle, &c) == kNoErr) FromHostCustomColor(c, *record);
  return record;
}

// Compares names byte by byte in index order, unlike FindByName, which leaves the search to the
// host.
AICustomColorHandle ZRW_FindCustomColorByName(const char* name) {
  if (!name || !Colors()) return nullptr;
  ASInt32 count = 0;
  if (Colors()->CountCustomColors(&count)) return nullptr;
  for (ASInt32 i = 0; i < count; ++i) {
    AICustomColorHandle h = nullptr;
    ai::UnicodeString n;
    // A colour that cannot be read is passed over so that it does not hide a match further on.
    if (Colors()->GetNthCustomColor(i, &h) || Colors()->GetCustomColorName(h, n)) continue;
    // Host names are compared after being cut to 62 bytes of whole characters, so a longer host
    // name is found by its cut form.
    char text[64];
    if (ZRW_HostNameToText(n, text, sizeof text) && std::strcmp(text, name) == 0) return h;
  }
  return nullptr;
}

// Puts the colour fields and the handle back to the values of a new record; the name is left as it
// stands.
void ZRW_ClearCustomColorRecord(ZRW_CustomColorRecord* r) {
  if (!r) return;
  r->kind = 0;
  for (double& v : r->values) v = 0;
  r->flags = 0;
  r->handle = nullptr;
}

bool ZRW_CopyCustomColorRecord(ZRW_CustomColorRecord* to, const ZRW_CustomColorRecord* from) {
  if (!to || !from) return false;
  to->kind = from->kind;
  for (int i = 0; i < 4; ++i) to->values[i] = from->values[i];
  to->flags = from->flags;
  // At most 255 bytes are taken, which leaves room for the closing zero even when the source name
  // has none.
  size_t n = strnlen(from->name, sizeof from->name - 1);
  std::memcpy(to->name, from->name, n);
  to->name[n] = 0;
  to->handle = from->handle;
  return true;
}

std::string ZRW_Utf8ToLocalCodePage(const char* s, size_t capacity) {
  std::string out;
  if (!s || capacity == 0) return out;
  // The size test keeps one byte of capacity free for the terminator a caller will add.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p && out.size() + 1 < capacity;) {
    if (*p < 0x80) {
      out += static_cast<char>(*p++);
    } else if ((*p & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
      // The bytes 0xC3 0xA9 give (3 << 6) | 0x29 = 0xE9, which fits into one byte. 0xC4 0x80 gives
      // 0x100 and becomes '?'. The test of p[1] also fails at the end of the string, since a zero
      // is no continuation byte.
      unsigned cp = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
      out += cp < 0x100 ? static_cast<char>(cp) : '?';
      p += 2;
    } else {
      // Characters of three or four bytes lie above 0xFF. Their continuation bytes are skipped, so
      // each character yields a single '?'.
      out += '?';
      ++p;
      while ((*p & 0xC0) == 0x80) ++p;
    }
  }
  return out;
}

std::string ZRW_LocalCodePageToUtf8(const char* s) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s ? s : ""); *p; ++p) {
    if (*p < 0x80) {
      out += static_cast<char>(*p);
    } else {
      // A Latin-1 byte equals its Unicode code point, so two UTF-8 bytes are enough: 0xE9 becomes
      // 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (*p >> 6));
      out += static_cast<char>(0x80 | (*p & 0x3F));
    }
  }
  return out;
}

AICustomColorHandle ZRW_FindCustomColorByLocalName(const char* name, size_t cutBytes) {
  if (!name || !Colors()) return nullptr;
  ASInt32 count = 0;
  if (Colors()->CountCustomColors(&count)) return nullptr;
  for (ASInt32 i = 0; i < count; ++i) {
    AICustomColorHandle h = nullptr;
    ai::UnicodeString n;
    if (Colors()->GetNthCustomColor(i, &h) || Colors()->GetCustomColorName(h, n)) continue;
    char text[1024];
    if (!ZRW_HostNameToText(n, text, sizeof text)) continue;
    // The converter keeps capacity - 1 bytes, hence the + 1. The cut is made after conversion and
    // so counts local bytes: an accented Latin-1 letter counts once, not twice. If several names
    // agree after the cut, the lowest index wins.
    if (ZRW_Utf8ToLocalCodePage(text, cutBytes + 1) == name) return h;
  }
  return nullptr;
}
