// The text font cache of the exporter.
#include "aiodl/aiodl_fontcache.h"

#include <algorithm>

#include "fontdb/GFParsedStreamManager.h"
#include "zrw_suites.h"

// Keeps the encodings and font numbers that text export looks up again and again, and turns
// character codes into the bytes written out. Every non-null encoding stored holds one reference
// of the cache's own, taken before a replaced entry's is dropped, so storing the same object twice
// under a key is harmless. Free gives those references back and empties both kinds of map.
void TextFontCache::StoreEncoding(bool vertical, bool substitute, uint64_t key, GFEncoding* encoding) {
  EncodingMap& map = Encodings(vertical, substitute);
  if (encoding) encoding->AddRef();
  auto [it, inserted] = map.emplace(key, encoding);
  if (!inserted) {
    GFEncoding* old = it->second;
    it->second = encoding;
    GRefCount::Release(old);
  }
}

void TextFontCache::Free() {
  for (EncodingMap& map : maps_) {
    for (auto& [key, encoding] : map) GRefCount::Release(encoding);
    map.clear();
  }
  numbers_.clear();
}

TextFontCache* CreateFontCache() { return new TextFontCache; }

void DestroyFontCache(TextFontCache* cache) { delete cache; }  // its destructor drops the references

void ApplyFontNumber(GFCodeArray& codes, AIFontKey key, TextFontCache& cache) {
  const auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
  int32_t number = 0;
  auto known = cache.Numbers().find(id);
  if (known != cache.Numbers().end()) {
    // -1 is remembered as well, so a font without a number is not asked about again.
    number = known->second;
  } else if (sAIFontSuite) {
    AIFontHandle font = nullptr;
    // A key the host does not know gives 0 for this call and is asked again next time.
    if (sAIFontSuite->FontFromFontKey(key, &font) == kNoErr && font) {
      AIBoolean has = false;
      ASInt32 value = -1;
      number = sAIFontSuite->GetFontNumber(font, &has, &value) == kNoErr && has ? value : -1;
      cache.Numbers()[id] = number;
      sAIFontSuite->ReleaseFont(font);
    }
  }
  if (number == -1) return;
  // Only the low 16 bits of the number are kept: 70000 becomes 4464. Just the codes equal to 0
  // take it.
  const GSmallByteString replacement(static_cast<unsigned>(number) & 0xFFFFu, 2);
  for (GSmallByteString& code : codes)
    if (code.ToUInt() == 0) code = replacement;
}

void EncodeCodeRange(GFEncoding* encoding, const GFCodeArray& codes, int32_t first, int32_t count, GBuffer& out) {
  out.SetLength(0);
  if (!encoding || first < 0 || count <= 0) return;
  const int32_t n = codes.GetCount();
  if (first == 0 && count >= n) {
    encoding->AppendCodesBytes(codes, out);
    return;
  }
  if (first >= n) return;
  // The sum is made in 64 bits because first + count may exceed int32. With 10 codes, first 8 and
  // count 5, end is 10 and two codes are encoded.
  const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t(first) + count, n));
  GFCodeArray part;
  part.Append(codes.begin() + first, end - first);
  encoding->AppendCodesBytes(part, out);
}

GFParsedStreamManagerHandle::~GFParsedStreamManagerHandle() { delete manager_; }

void GFParsedStreamManagerHandle::Release(GFParsedStreamManagerHandle* handle) {
  // The last holder to let go deletes the handle, and the manager with it.
  if (handle && --handle->holders_ == 0) delete handle;
}

GFParsedStreamManagerHandle* MakeStreamManagerHandle(GFParsedStreamManager* manager) {
  return manager ? new GFParsedStreamManagerHandle(manager) : nullptr;
}
