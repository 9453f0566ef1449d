// The small-block allocator against malloc, and UTF-8 to UTF-16 conversion
// against iconv, side by side.
#include "foundation/GAllocator.h"
#include "foundation/GEncoding.h"
#include "foundation/GLibrary.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

namespace {
struct LibraryStart {
    LibraryStart() { GLibraryStart(); }
} gStart;

constexpr int64_t kBlocks = 10000000;  // 10 million blocks per run
constexpr int kBatch = 100000;         // live at once, then released

const std::vector<uint32_t>& Sizes()
{
    static std::vector<uint32_t> s = [] {
        std::mt19937 rng(7);
        std::vector<uint32_t> v(kBatch);
        for (auto& x : v)
            x = 8 + rng() % 249;  // 8 to 256 bytes
        return v;
    }();
    return s;
}

// Batches of 100,000 blocks of 8 to 256 bytes, allocated, touched and released.
void BM_SmallBlocks_GFastAllocator(benchmark::State& state)
{
    GFastAllocator* a = GFastAllocator::GetInstance();
    const auto& sizes = Sizes();
    std::vector<void*> live(kBatch);
    for (auto _ : state) {
        for (int64_t done = 0; done < kBlocks; done += kBatch) {
            for (int i = 0; i < kBatch; ++i) {
                live[size_t(i)] = a->Allocate(sizes[size_t(i)]);
                *static_cast<char*>(live[size_t(i)]) = char(i);
            }
            for (int i = 0; i < kBatch; ++i)
                a->Free(live[size_t(i)], sizes[size_t(i)]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_SmallBlocks_Malloc(benchmark::State& state)
{
    const auto& sizes = Sizes();
    std::vector<void*> live(kBatch);
    for (auto _ : state) {
        for (int64_t done = 0; done < kBlocks; done += kBatch) {
            for (int i = 0; i < kBatch; ++i) {
                live[size_t(i)] = std::malloc(sizes[size_t(i)]);
                *static_cast<char*>(live[size_t(i)]) = char(i);
            }
            for (int i = 0; i < kBatch; ++i)
                std::free(live[size_t(i)]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// Interleaved: each new block releases one of 1,024 live blocks (a churning heap).
void BM_SmallBlocksChurn_GFastAllocator(benchmark::State& state)
{
    GFastAllocator* a = GFastAllocator::GetInstance();
    const auto& sizes = Sizes();
    std::vector<void*> ring(1024, nullptr);
    std::vector<uint32_t> ringSize(1024, 0);
    for (auto _ : state) {
        for (int64_t i = 0; i < kBlocks; ++i) {
            size_t k = size_t(i) & 1023;
            a->Free(ring[k], ringSize[k]);
            ringSize[k] = sizes[size_t(i % kBatch)];
            ring[k] = a->Allocate(ringSize[k]);
        }
        for (size_t k = 0; k < 1024; ++k) {
            a->Free(ring[k], ringSize[k]);
            ring[k] = nullptr;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_SmallBlocksChurn_Malloc(benchmark::State& state)
{
    const auto& sizes = Sizes();
    std::vector<void*> ring(1024, nullptr);
    for (auto _ : state) {
        for (int64_t i = 0; i < kBlocks; ++i) {
            size_t k = size_t(i) & 1023;
            std::free(ring[k]);
            ring[k] = std::malloc(sizes[size_t(i % kBatch)]);
        }
        for (size_t k = 0; k < 1024; ++k) {
            std::free(ring[k]);
            ring[k] = nullptr;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// About 1 MB of mixed text: ASCII, Latin accents, Greek, CJK (1, 2 and 3-byte forms).
const GBuffer& Utf8Text()
{
    static GBuffer b = [] {
        std::string unit = "The quick brown fox \xC3\xA9t\xC3\xA9 \xCE\xB1\xCE\xB2\xCE\xB3 "
                           "\xE4\xB8\xAD\xE6\x96\x87 \xE2\x82\xAC 42; ";
        std::string s;
        while (s.size() < 1000000)
            s += unit;
        return GBuffer(s.data(), int32_t(s.size()));
    }();
    return b;
}

void BM_UTF8ToUTF16_Foundation(benchmark::State& state)
{
    const GBuffer& text = Utf8Text();
    GUTF8Encoding* e = GUTF8Encoding::GetInstance();
    GBuffer out;
    for (auto _ : state) {
        e->ConvertToUnicode(text, GUnicodeEncoding::GetInstance(), out);
        benchmark::DoNotOptimize(out.GetData());
    }
    state.SetBytesProcessed(state.iterations() * text.GetLength());
}

void BM_UTF8ToUTF16_Iconv(benchmark::State& state)
{
    const GBuffer& text = Utf8Text();
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    std::string out(size_t(text.GetLength()) * 2 + 16, '\0');
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(text.GetData()));
        size_t il = size_t(text.GetLength());
        char* o = out.data();
        size_t ol = out.size();
        iconv(cd, &in, &il, &o, &ol);
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * text.GetLength());
}
}  // namespace

BENCHMARK(BM_SmallBlocks_GFastAllocator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallBlocks_Malloc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallBlocksChurn_GFastAllocator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallBlocksChurn_Malloc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UTF8ToUTF16_Foundation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UTF8ToUTF16_Iconv)->Unit(benchmark::kMicrosecond);
