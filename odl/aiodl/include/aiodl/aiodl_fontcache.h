// The exporter's text font cache: the font encodings and host font numbers the text export has
// made, kept from one reset of the exporter to the next, and the small operations on code lists
// the text export does with them.
#pragma once

#include <cstdint>
#include <map>

#include "fontformats/GFCodeArray.h"
#include "fontformats/GFEncoding.h"
#include "qxhost/ai_types.h"

class GFParsedStreamManager;

class TextFontCache {
 public:
  // Host font key (as an unsigned 64-bit number) -> encoding; each entry holds one reference.
  using EncodingMap = std::map<uint64_t, GFEncoding*>;

  TextFontCache() = default;
  TextFontCache(const TextFontCache&) = delete;
  TextFontCache& operator=(const TextFontCache&) = delete;
  ~TextFontCache() { Free(); }

  // The map of a glyph run: horizontal or vertical writing, the font itself or a substitute for
  // a missing font.
  EncodingMap& Encodings(bool vertical, bool substitute) { return maps_[(substitute ? 2 : 0) + (vertical ? 1 : 0)]; }
  // Stores an encoding under the key (the cache takes a reference; an earlier entry's is dropped).
  void StoreEncoding(bool vertical, bool substitute, uint64_t key, GFEncoding* encoding);
  // Host font key -> the font's number, -1 for a font that has none.
  std::map<uint64_t, int32_t>& Numbers() { return numbers_; }
  // Drops every encoding reference and empties all five maps.
  void Free();

 private:
  EncodingMap maps_[4];
  std::map<uint64_t, int32_t> numbers_;
};

// The exporter's cache: made empty with the exporter, destroyed with it (every encoding
// reference it holds dropped); none is destroyed as nothing.
TextFontCache* CreateFontCache();
void DestroyFontCache(TextFontCache* cache);

// The host font number of the key (asked of "AI Font Suite" once per key and kept; 0 without
// keeping it when the host does not know the key) put into every code of value 0 as a 2-byte
// code, high byte first. A font without a number (-1) leaves the codes as they are.
void ApplyFontNumber(GFCodeArray& codes, AIFontKey key, TextFontCache& cache);
// The bytes of codes[first, first + count) (cut at the end of the list) through the encoding;
// the output is cleared first.
void EncodeCodeRange(GFEncoding* encoding, const GFCodeArray& codes, int32_t first, int32_t count, GBuffer& out);

// A shared handle on a parsed-stream manager of the font database: the last holder frees it.
class GFParsedStreamManagerHandle {
 public:
  explicit GFParsedStreamManagerHandle(GFParsedStreamManager* manager) : manager_(manager) {}
  GFParsedStreamManagerHandle(const GFParsedStreamManagerHandle&) = delete;
  GFParsedStreamManagerHandle& operator=(const GFParsedStreamManagerHandle&) = delete;
  GFParsedStreamManager* Manager() const { return manager_; }
  int32_t Holders() const { return holders_; }
  void AddHolder() { ++holders_; }
  // Lets go of one hold; the last one frees the manager and the handle (the pointer is then dead).
  static void Release(GFParsedStreamManagerHandle* handle);

 private:
  ~GFParsedStreamManagerHandle();
  GFParsedStreamManager* manager_;
  int32_t holders_ = 1;
};
// A handle holding the manager with one holder; none for none.
GFParsedStreamManagerHandle* MakeStreamManagerHandle(GFParsedStreamManager* manager);
