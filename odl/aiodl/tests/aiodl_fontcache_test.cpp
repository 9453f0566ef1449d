// The exporter's text font cache: font numbers from the host's font suite, kept per key; code
// ranges through an encoding; the cache emptied by the exporter's reset; stream-manager handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aiodl/aiodl_fontcache.h"
#include "aiodl/odlp_aiclass.h"
#include "fontdb/GFParsedStreamManager.h"
#include "odlpai_test_support.h"
#include "qxhost/document.h"

namespace {

GFCodeArray Codes(std::initializer_list<unsigned> values) {
  GFCodeArray codes;
  for (unsigned v : values) codes.Append(GSmallByteString(v, v > 0xFF ? 2 : 1));
  return codes;
}
std::vector<unsigned> Values(const GFCodeArray& codes) {
  std::vector<unsigned> out;
  for (const GSmallByteString& c : codes) out.push_back(c.ToUInt() | unsigned(c.GetLength()) << 24);
  return out;
}
std::string Bytes(const GBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
}

class FontCache : public ::testing::Test {
 protected:
  void SetUp() override { doc = &StartHostDocument({}, {kAIFontSuite}); }
  void TearDown() override { ZRW_AISuiteManager::Instance().ReleaseAll(); }
  qxhost::Document* doc = nullptr;
};

}  // namespace

TEST_F(FontCache, FontNumbersAreAskedOnceAndPutIntoZeroCodes) {
  qxhost::Font& numbered = doc->addFont("Numbered", 0x1234);
  qxhost::Font& plain = doc->addFont("Plain", -1);
  const auto key = [](qxhost::Font& f) { return reinterpret_cast<AIFontKey>(&f); };
  TextFontCache cache;

  GFCodeArray codes = Codes({0x41, 0, 0x42});
  ApplyFontNumber(codes, key(numbered), cache);
  // Zero codes take the number as two bytes, high byte first; the others stay.
  EXPECT_EQ(Values(codes), (std::vector<unsigned>{0x01000041, 0x02001234, 0x01000042}));
  GFCodeArray again = Codes({0});
  ApplyFontNumber(again, key(numbered), cache);
  EXPECT_EQ(Values(again), std::vector<unsigned>{0x02001234});
  EXPECT_EQ(numbered.requests, 1);  // kept from the first call
  EXPECT_EQ(numbered.open, 0);      // the host's font object released

  // A font without a number leaves the codes as they are, also later, asking once.
  GFCodeArray untouched = Codes({0, 7});
  ApplyFontNumber(untouched, key(plain), cache);
  ApplyFontNumber(untouched, key(plain), cache);
  EXPECT_EQ(Values(untouched), (std::vector<unsigned>{0x01000000, 0x01000007}));
  EXPECT_EQ(plain.requests, 1);
  EXPECT_EQ(cache.Numbers().at(uint64_t(uintptr_t(&plain))), -1);

  // A key the host does not know gives 0 and is not kept.
  qxhost::Font stranger;
  GFCodeArray zero = Codes({0});
  ApplyFontNumber(zero, key(stranger), cache);
  EXPECT_EQ(Values(zero), std::vector<unsigned>{0x02000000});
  EXPECT_EQ(cache.Numbers().count(uint64_t(uintptr_t(&stranger))), 0u);

  // An empty list stays empty.
  GFCodeArray empty;
  ApplyFontNumber(empty, key(numbered), cache);
  EXPECT_EQ(empty.GetCount(), 0);
}

TEST_F(FontCache, CodeRangesThroughTheEncoding) {
  GFEncodingSimple encoding;
  const GFCodeArray codes = Codes({'a', 'b', 'c', 'd'});
  struct Case {
    int32_t first, count;
    const char* bytes;
  } cases[] = {
      {0, 4, "abcd"}, {0, 9, "abcd"},  // the whole list
      {1, 2, "bc"},   {2, 5, "cd"},    // cut at the end
      {4, 1, ""},     {7, 2, ""},      // at or past the end
      {0, 0, ""},
  };
  GBuffer out;
  for (const Case& c : cases) {
    out.Append("stale");
    EncodeCodeRange(&encoding, codes, c.first, c.count, out);
    EXPECT_EQ(Bytes(out), c.bytes) << c.first << "+" << c.count;
  }
}

TEST_F(FontCache, EncodingsHeldUntilTheExporterResets) {
  ODLP_TAI* exporter = new ODLP_TAI(nullptr);
  ODL_ObjectAddRef(exporter);
  TextFontCache& cache = exporter->FontCache();
  auto* encoding = new GFEncodingSimple;
  encoding->AddRef();  // the test's own hold
  cache.StoreEncoding(true, true, 7, encoding);
  cache.StoreEncoding(false, false, 7, encoding);
  EXPECT_EQ(cache.Encodings(true, true).at(7), encoding);
  EXPECT_TRUE(cache.Encodings(true, false).empty());
  cache.Numbers()[7] = 3;
  exporter->Reset();
  for (bool vertical : {false, true})
    for (bool substitute : {false, true}) EXPECT_TRUE(cache.Encodings(vertical, substitute).empty());
  EXPECT_TRUE(cache.Numbers().empty());
  // The cache's references are gone: the test's is the last one.
  GFEncoding* mine = encoding;
  GRefCount::Release(mine);
  EXPECT_EQ(mine, nullptr);
  ODL_ObjectRelease(exporter);
}

// The cache is made empty with the exporter and destroyed with it, dropping its references; the
// exporter's own cache is there before any text is exported.
TEST_F(FontCache, MadeEmptyAndDestroyedWithItsReferences) {
  TextFontCache* cache = CreateFontCache();
  ASSERT_NE(cache, nullptr);
  for (bool vertical : {false, true})
    for (bool substitute : {false, true}) EXPECT_TRUE(cache->Encodings(vertical, substitute).empty());
  EXPECT_TRUE(cache->Numbers().empty());
  auto* encoding = new GFEncodingSimple;
  encoding->AddRef();  // the test's own hold
  cache->StoreEncoding(false, true, 9, encoding);
  DestroyFontCache(cache);
  DestroyFontCache(nullptr);
  GFEncoding* mine = encoding;
  GRefCount::Release(mine);
  EXPECT_EQ(mine, nullptr);

  // An exporter destroyed without a reset drops the references its cache holds.
  ODLP_TAI* exporter = new ODLP_TAI(nullptr);
  ODL_ObjectAddRef(exporter);
  auto* held = new GFEncodingSimple;
  held->AddRef();
  exporter->FontCache().StoreEncoding(true, false, 3, held);
  ODL_ObjectRelease(exporter);
  GFEncoding* last = held;
  GRefCount::Release(last);
  EXPECT_EQ(last, nullptr);
}

TEST_F(FontCache, StreamManagerHandlesFreeTheManagerWithTheLastHolder) {
  EXPECT_EQ(MakeStreamManagerHandle(nullptr), nullptr);
  GFParsedStreamManagerHandle* handle = MakeStreamManagerHandle(new GFParsedStreamManager);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->Holders(), 1);
  handle->AddHolder();
  GFParsedStreamManagerHandle::Release(handle);
  EXPECT_EQ(handle->Holders(), 1);
  GFParsedStreamManagerHandle::Release(handle);  // frees the manager (the leak check sees it)
}
