/*
 * Stores and reads texts on art objects and in document dictionaries through the host's tag and
 * dictionary suites, converting between plain text and the stored form on the way. Each entry
 * point checks its arguments, builds the scrambled key in a stack buffer, makes sure the suite is
 * loaded and only then calls the host. Whether a value is scrambled depends on its plain key, so
 * writing and reading must use the same key. Tag reads hand out one shared buffer, while
 * dictionary reads copy into the caller's memory.
 */
#include "zrw_arttags.h"

#include <array>
#include <cstring>

#include "zrw_aisuitemanager.h"

namespace {

// The substitution table: every byte except 0 and 0xA5 is paired with itself XOR 0xA5. It is its
// own inverse and maps no non-zero byte to zero.
constexpr std::array<unsigned char, 256> MakeTable() {
  std::array<unsigned char, 256> t{};
  // 0xA5 must map to itself because the XOR would turn it into 0, which would end the stored
  // string early. 'X' (0x58) becomes 0xFD, and 0xFD becomes 0x58 again.
  for (int b = 0; b < 256; ++b)
    t[b] = (b == 0 || b == 0xA5) ? static_cast<unsigned char>(b) : static_cast<unsigned char>(b ^ 0xA5);
  return t;
}
constexpr std::array<unsigned char, 256> kTable = MakeTable();
static_assert(kTable[kTable['X']] == 'X');

constexpr ASErr kTooLong = QXFourCC("SMAL");
char gTagBuffer[kZRW_ScrambleBufferBytes];

// The match is case-sensitive and may lie anywhere in the key: "MyInkName2" is stored plain,
// "inkname" scrambled.
bool IsInkNameKey(const char* key) { return std::strstr(key, "InkName") != nullptr; }

// The first `count` plain bytes of a scrambled body of n bytes (the body's last bytes, mapped).
void UnscrambleBody(const char* body, size_t n, size_t count, char* out) {
  // The plain text starts at the end of the body, so a small count keeps its beginning: with n = 5
  // and count = 2 the bytes read are body[4] and body[3].
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<char>(kTable[static_cast<unsigned char>(body[n - 1 - i])]);
  out[count] = 0;
}

// Scrambled key and stored value in buffers of 1024 bytes; false when either does not fit.
bool BuildKey(const char* key, char* out) {
  // The longest key fills the buffer exactly: marker, 1022 bytes and the zero make 1024.
  if (!key || std::strlen(key) > static_cast<size_t>(kZRW_MaxScrambledText)) return false;
  ZRW_ScrambleString(key, out);
  return true;
}
bool BuildValue(const char* key, const char* value, char* out) {
  if (!value) return false;
  size_t n = std::strlen(value);
  if (IsInkNameKey(key)) {
    // A plain value has no marker, so one byte more fits: 1023 and the zero.
    if (n > static_cast<size_t>(kZRW_ScrambleBufferBytes - 1)) return false;
    std::memcpy(out, value, n + 1);
    return true;
  }
  if (n > static_cast<size_t>(kZRW_MaxScrambledText)) return false;
  ZRW_ScrambleString(value, out);
  return true;
}

// A stored text into out (1024 bytes): plain for "InkName" keys, else unscrambled; cut to 1023
// bytes. False when the text is absent or not in scrambled form.
bool ReadStored(const char* key, const char* stored, char* out) {
  if (!stored) return false;
  size_t limit = static_cast<size_t>(kZRW_ScrambleBufferBytes - 1);
  if (IsInkNameKey(key)) {
    size_t n = strnlen(stored, limit);
    std::memcpy(out, stored, n);
    out[n] = 0;
    return true;
  }
  if (stored[0] != 'X') return false;
  size_t n = std::strlen(stored + 1);
  // The full length n is needed even when the result is cut, because decoding starts from the last
  // byte.
  UnscrambleBody(stored + 1, n, n < limit ? n : limit, out);
  return true;
}

// The result says nothing about success, so callers test the suite's global pointer again
// afterwards.
bool HaveSuite(const void* s, const char* name) {
  if (!s) ZRW_AISuiteManager::Instance().Require(name, -1);
  return true;
}

}  // namespace

int ZRW_ScrambleString(const char* text, char* out) {
  if (!text || !out) return -1;
  size_t n = std::strlen(text);
  out[0] = 'X';
  // "AB" is stored as 'X', 0xE7, 0xE4, 0. Writing starts while the end of text is still to be
  // read, so the two buffers must not overlap.
  for (size_t i = 0; i < n; ++i) out[1 + i] = static_cast<char>(kTable[static_cast<unsigned char>(text[n - 1 - i])]);
  out[n + 1] = 0;
  return static_cast<int>(n + 1);
}

int ZRW_UnscrambleString(const char* scrambled, char* out) {
  if (!scrambled || !out || scrambled[0] != 'X') return -1;
  size_t n = std::strlen(scrambled + 1);
  UnscrambleBody(scrambled + 1, n, n, out);
  return static_cast<int>(n);
}

int ZRW_ReverseMapString(const char* text, char* out) {
  if (!text || !out) return -1;
  size_t n = std::strlen(text);
  // Reversing and mapping each undo themselves, so calling this twice gives the text back.
  UnscrambleBody(text, n, n, out);
  return static_cast<int>(n);
}

ASErr ZRW_SetArtTag(AIArtHandle art, const char* key, const char* type, const char* value) {
  char k[kZRW_ScrambleBufferBytes], v[kZRW_ScrambleBufferBytes];
  // Null is ruled out first because the builders below answer false for null as well as for
  // length, and false is reported as kTooLong.
  if (!key || !value) return kSPBadParameterError;
  if (!BuildKey(key, k) || !BuildValue(key, value, v)) return kTooLong;
  HaveSuite(sAITagSuite, kAITagSuite);
  if (!sAITagSuite) return kSPSuiteNotFoundError;
  return sAITagSuite->SetTag(art, k, type, v);
}

ASErr ZRW_GetArtTag(AIArtHandle art, const char* key, const char* type, const char** value) {
  char k[kZRW_ScrambleBufferBytes];
  if (!key || !value) return kSPBadParameterError;
  if (!BuildKey(key, k)) return kTooLong;
  HaveSuite(sAITagSuite, kAITagSuite);
  if (!sAITagSuite) return kSPSuiteNotFoundError;
  const void* stored = nullptr;
  if (ASErr e = sAITagSuite->GetTag(art, k, type, &stored)) return e;
  // The text in the buffer belongs to this key only when the result is 0.
  ASErr result = ReadStored(key, static_cast<const char*>(stored), gTagBuffer) ? kNoErr : 1;
  *value = gTagBuffer;
  return result;
}

ASErr ZRW_RemoveArtTag(AIArtHandle art, const char* key) {
  char k[kZRW_ScrambleBufferBytes];
  if (!key) return kSPBadParameterError;
  if (!BuildKey(key, k)) return kTooLong;
  HaveSuite(sAITagSuite, kAITagSuite);
  if (!sAITagSuite) return kSPSuiteNotFoundError;
  return sAITagSuite->RemoveTag(art, k);
}

ASErr ZRW_SetDictString(AIDictionaryRef dictionary, const char* key, const char* value) {
  char k[kZRW_ScrambleBufferBytes], v[kZRW_ScrambleBufferBytes];
  if (!key || !value) return kSPBadParameterError;
  if (!BuildKey(key, k) || !BuildValue(key, value, v)) return kTooLong;
  HaveSuite(sAIDictionarySuite, kAIDictionarySuite);
  if (!sAIDictionarySuite) return kSPSuiteNotFoundError;
  return sAIDictionarySuite->SetStringEntry(dictionary, sAIDictionarySuite->Key(k), v);
}

ASErr ZRW_GetDictString(AIDictionaryRef dictionary, const char* key, char* destination, ASInt32 capacity) {
  char k[kZRW_ScrambleBufferBytes], v[kZRW_ScrambleBufferBytes];
  if (!key || !destination || capacity < 1) return kSPBadParameterError;
  if (!BuildKey(key, k)) return kTooLong;
  HaveSuite(sAIDictionarySuite, kAIDictionarySuite);
  if (!sAIDictionarySuite) return kSPSuiteNotFoundError;
  const char* stored = nullptr;
  if (ASErr e = sAIDictionarySuite->GetStringEntry(dictionary, sAIDictionarySuite->Key(k), &stored)) return e;
  // Decoding into v first keeps destination untouched when there is nothing to deliver.
  if (!ReadStored(key, stored, v)) return 1;
  size_t n = std::strlen(v);
  size_t room = static_cast<size_t>(capacity) - 1;
  std::memcpy(destination, v, n < room ? n : room);
  destination[n < room ? n : room] = 0;
  return kNoErr;
}

void ZRW_RemoveDictEntry(AIDictionaryRef dictionary, const char* key) {
  char k[kZRW_ScrambleBufferBytes];
  // A key too long to build cannot have been stored through ZRW_SetDictString either, so there is
  // nothing to delete.
  if (!key || !BuildKey(key, k)) return;
  HaveSuite(sAIDictionarySuite, kAIDictionarySuite);
  if (!sAIDictionarySuite) return;
  sAIDictionarySuite->DeleteEntry(dictionary, sAIDictionarySuite->Key(k));
}
