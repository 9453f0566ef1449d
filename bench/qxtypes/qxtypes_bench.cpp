// Base types against plain standard-library equivalents, side by side:
//  - UTF-8 to UTF-16 conversion: QX_TString's constructor vs a plain decoding loop into
//    std::u16string;
//  - dictionary insert and look-up of 100 000 string keys: QX_TDict vs std::unordered_map.
#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tstring.h>

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// About 64 KB of mixed text: ASCII words, Latin-1 letters and CJK characters.
std::string MixedText() {
  // Whole pieces are appended, so no UTF-8 sequence is cut at the end. One round of six pieces is
  // 40 bytes; 1,638 rounds give 65,520, and three more pieces pass the limit at 65,541 bytes.
  std::string text;
  // The fourth literal is split because a hex escape takes every hex digit that follows, and would
  // swallow the "e".
  const char* pieces[] = {"colour ", "profile ", "\xC3\xA9tat ", "gr\xC3\xBC\xC3\x9F" "e ", "\xE8\x89\xB2 ", "\xE5\x8D\xB0\xE5\x88\xB7 "};
  for (int i = 0; text.size() < 64 * 1024; ++i) text += pieces[i % 6];
  return text;
}

// A straightforward decoder of one- to three-byte UTF-8 into std::u16string, checking
// continuation bytes as the string class does.
std::u16string PlainDecode(const std::string& in) {
  std::u16string out;
  // Each sequence of one to three bytes yields one UTF-16 unit, so the input size is an upper
  // bound and the string never regrows.
  out.reserve(in.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
  const unsigned char* end = p + in.size();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      out.push_back(b);
      ++p;
    } else if ((b & 0xE0) == 0xC0 && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
      // Five bits come from the lead byte and six from the next: C3 A9 gives (0x03 << 6) | 0x29 =
      // 0xE9. The length test comes first in the condition, so p[1] is read only inside the input.
      out.push_back(static_cast<char16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F)));
      p += 2;
    } else if ((b & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      // Four bits and twice six: E8 89 B2 gives 0x8000 | 0x0240 | 0x32 = 0x8272.
      out.push_back(static_cast<char16_t>(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)));
      p += 3;
    } else {
      // Truncated sequences, stray continuation bytes and four-byte sequences all end here.
      throw std::runtime_error("bad UTF-8");
    }
  }
  return out;
}

void BM_Utf8ToUtf16_QX_TString(benchmark::State& state) {
  const std::string text = MixedText();
  for (auto _ : state) {
    QX_TString s(text.c_str(), static_cast<int>(text.size()));
    benchmark::DoNotOptimize(s.GetUnits());
  }
  // Both conversions count UTF-8 input bytes, so their rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8ToUtf16_QX_TString);

void BM_Utf8ToUtf16_PlainLoop(benchmark::State& state) {
  const std::string text = MixedText();
  for (auto _ : state) {
    std::u16string s = PlainDecode(text);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8ToUtf16_PlainLoop);

constexpr int kKeys = 100000;

// The multiplier scatters the numbers so that keys are not inserted in ascending order: i = 127
// gives 1,005,713 % 1,000,003 = 5,710, hence "key-0005710-colour". 1,000,003 is prime and larger
// than kKeys, so no key repeats, and the largest product, 791,892,081, fits in an int.
std::vector<QX_TString> QxKeys() {
  std::vector<QX_TString> keys;
  keys.reserve(kKeys);
  for (int i = 0; i < kKeys; ++i) keys.push_back(QX_TString::Format("key-%07d-colour", i * 7919 % 1000003));
  return keys;
}

// Copies the UTF-16 units of the same keys, so both containers work on identical text.
std::vector<std::u16string> StdKeys(const std::vector<QX_TString>& qx) {
  std::vector<std::u16string> keys;
  keys.reserve(qx.size());
  for (const QX_TString& k : qx) keys.emplace_back(k.GetUnits(), k.GetLength());
  return keys;
}

void BM_DictInsert_QX_TDict(benchmark::State& state) {
  const std::vector<QX_TString> keys = QxKeys();
  for (auto _ : state) {
    // A new dictionary each time means that growth from empty, and destruction, are part of the
    // measured time.
    QX_TDict dict;
    for (int i = 0; i < kKeys; ++i) dict.Set(keys[i], QX_TAny(QX_TInt32(i)));
    benchmark::DoNotOptimize(dict.GetCount());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kKeys);
}
BENCHMARK(BM_DictInsert_QX_TDict)->Unit(benchmark::kMillisecond);

void BM_DictInsert_StdUnorderedMap(benchmark::State& state) {
  const std::vector<std::u16string> keys = StdKeys(QxKeys());
  for (auto _ : state) {
    // Nothing is reserved, so rehashing while the map grows is measured, as is freeing it.
    std::unordered_map<std::u16string, int> map;
    for (int i = 0; i < kKeys; ++i) map[keys[i]] = i;
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kKeys);
}
BENCHMARK(BM_DictInsert_StdUnorderedMap)->Unit(benchmark::kMillisecond);

void BM_DictLookup_QX_TDict(benchmark::State& state) {
  const std::vector<QX_TString> keys = QxKeys();
  QX_TDict dict;
  // Filled before the loop, so only look-ups are timed.
  for (int i = 0; i < kKeys; ++i) dict.Set(keys[i], QX_TAny(QX_TInt32(i)));
  for (auto _ : state) {
    long sum = 0;
    // The result is used unchecked, which holds because every key was inserted above. Summing the
    // values keeps the look-ups from being optimised away; the total, 4,999,950,000, needs a
    // 64-bit long.
    for (int i = 0; i < kKeys; ++i) sum += dict.Find(keys[i])->GetInt32();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kKeys);
}
BENCHMARK(BM_DictLookup_QX_TDict)->Unit(benchmark::kMillisecond);

void BM_DictLookup_StdUnorderedMap(benchmark::State& state) {
  const std::vector<std::u16string> keys = StdKeys(QxKeys());
  std::unordered_map<std::u16string, int> map;
  for (int i = 0; i < kKeys; ++i) map[keys[i]] = i;
  for (auto _ : state) {
    long sum = 0;
    // As above, find cannot return end() here, since the map holds all the keys.
    for (int i = 0; i < kKeys; ++i) sum += map.find(keys[i])->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kKeys);
}
BENCHMARK(BM_DictLookup_StdUnorderedMap)->Unit(benchmark::kMillisecond);

}  // namespace
