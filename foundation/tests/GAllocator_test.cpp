#include "foundation/GEncoding.h"
#include "foundation/GAllocator.h"
#include "foundation/GException.h"
#include "foundation/GSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {
GFastAllocator& A() { return *GFastAllocator::GetInstance(); }

int ChunkCount(const GFastAllocator& a, uint64_t cls)
{
    int n = 0;
    for (auto* c = a.GetPool(cls)->first; c; c = c->next)
        ++n;
    return n;
}

// The shared allocator holds the library's own blocks; pool tests use a private instance.
class AllocatorTest : public ::testing::Test {
protected:
    GFastAllocator local;
    GFastAllocator& L() { return local; }
    int ChunkCount(uint64_t cls) { return ::ChunkCount(local, cls); }
};
}  // namespace

TEST_F(AllocatorTest, SizeClasses)
{
    L().Trim(-1);
    // 1 and 8 bytes come from the 8-byte pool: two consecutive blocks of one chunk.
    void* a = L().Allocate(1);
    void* b = L().Allocate(8);
    auto* c8 = L().GetPool(8)->first;
    ASSERT_NE(c8, nullptr);
    auto inChunk = [](const GFastAllocator::Chunk* c, void* p) {
        auto* q = static_cast<unsigned char*>(p);
        return q >= c->storage && q < c->storage + GFastAllocator::kChunkBytes;
    };
    EXPECT_TRUE(inChunk(c8, a));
    EXPECT_TRUE(inChunk(c8, b));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    L().Free(a, 1);
    L().Free(b, 8);

    // A medium block released and asked for again in the same class is the same block.
    void* m = L().Allocate(129);
    L().Free(m, 129);
    EXPECT_EQ(L().CountCachedMedium(136), 1);
    void* m2 = L().Allocate(136);
    EXPECT_EQ(m, m2);
    L().Free(m2, 136);

    // Large blocks are not cached.
    void* big = L().Allocate(1025);
    L().Free(big, 1025);
    EXPECT_EQ(L().CountCachedMedium(1024), 0);
    L().Trim(-1);
}

TEST(Allocator, NullFreeDoesNotCount)
{
    int32_t before = A().GetReleaseCounter();
    A().Free(nullptr, 16);
    EXPECT_EQ(A().GetReleaseCounter(), before);
}

TEST_F(AllocatorTest, NewChunkGoesFirst)
{
    L().Trim(-1);
    std::vector<void*> blocks;
    for (int i = 0; i < 4096; ++i)
        blocks.push_back(L().Allocate(8));
    EXPECT_EQ(ChunkCount(8), 1);
    auto* first = L().GetPool(8)->first;
    blocks.push_back(L().Allocate(8));
    EXPECT_EQ(ChunkCount(8), 2);
    EXPECT_NE(L().GetPool(8)->first, first);
    EXPECT_EQ(L().GetPool(8)->first->next, first);
    for (void* p : blocks)
        L().Free(p, 8);
    L().Trim(-1);
    EXPECT_EQ(ChunkCount(8), 0);
}

TEST_F(AllocatorTest, TrimLimitAndChunks)
{
    L().Trim(-1);
    std::vector<void*> medium;
    for (int i = 0; i < 1500; ++i)
        medium.push_back(L().Allocate(200));
    void* small = L().Allocate(24);
    L().Free(small, 24);  // the 24-byte chunk is now wholly free
    for (void* p : medium)
        L().Free(p, 200);
    EXPECT_EQ(L().CountCachedMedium(200), 1500);
    EXPECT_EQ(L().TrimIdle(), 1000u * 200u);
    EXPECT_EQ(L().CountCachedMedium(200), 500);
    EXPECT_EQ(ChunkCount(24), 1);  // pools untouched by a limited trim that reached its limit
    uint64_t released = L().Trim(-1);
    EXPECT_EQ(released, 500u * 200u + GFastAllocator::kChunkBytes);
    EXPECT_EQ(ChunkCount(24), 0);
}

TEST_F(AllocatorTest, ChunkInUseSurvivesTrim)
{
    L().Trim(-1);
    void* p = L().Allocate(40);
    L().Trim(-1);
    EXPECT_EQ(ChunkCount(40), 1);
    L().Free(p, 40);
    L().Trim(-1);
    EXPECT_EQ(ChunkCount(40), 0);
    EXPECT_EQ(L().GetPool(40)->allocCursor, nullptr);
    EXPECT_EQ(L().GetPool(40)->releaseCursor, nullptr);
}

TEST(Allocator, FullTrimAfterTenMillionReleases)
{
    A().SetReleaseCounter(GFastAllocator::kFullTrimInterval);
    void* m = A().Allocate(300);
    A().Free(m, 300);  // the 10,000,001st release: full trim, counter reset
    EXPECT_EQ(A().GetReleaseCounter(), 0);
    EXPECT_EQ(A().CountCachedMedium(304), 0);
}

// Random sizes from 1 to 1100 bytes, each block filled with its own pattern and
// checked before release: blocks never overlap and reuse never corrupts them.
TEST(Allocator, HeavyReuseKeepsBlocksApart)
{
    std::mt19937 rng(12345);
    struct Block {
        unsigned char* p;
        uint32_t size;
        unsigned char tag;
    };
    std::vector<Block> live;
    auto check = [](const Block& b) {
        for (uint32_t i = 0; i < b.size; ++i)
            if (b.p[i] != b.tag)
                return false;
        return true;
    };
    for (int round = 0; round < 200000; ++round) {
        if (live.size() < 2000 && (live.empty() || rng() % 3 != 0)) {
            uint32_t size = 1 + rng() % 1100;
            auto* p = static_cast<unsigned char*>(A().Allocate(size));
            unsigned char tag = uint8_t(rng());
            std::fill(p, p + size, tag);
            live.push_back({p, size, tag});
        } else {
            size_t k = rng() % live.size();
            ASSERT_TRUE(check(live[k])) << "block of " << live[k].size << " bytes corrupted";
            A().Free(live[k].p, live[k].size);
            live[k] = live.back();
            live.pop_back();
        }
        if (round % 50000 == 0)
            A().TrimIdle();
    }
    for (const Block& b : live) {
        ASSERT_TRUE(check(b));
        A().Free(b.p, b.size);
    }
    A().Trim(-1);
}

namespace {
class Releaser : public GReceiver<GEmptyMessage> {
public:
    int calls = 0;
    void Receive(int32_t, const GEmptyMessage&) override
    {
        ++calls;
        GFastAllocator::GetInstance()->SetMemoryReleased(true);
    }
};
}  // namespace

TEST(Allocator, OutOfMemoryHandler)
{
    // No receiver frees memory and no previous handler: GMemoryException, which is a std::bad_alloc.
    EXPECT_THROW(GFastAllocator::NewHandler(), GMemoryException);
    try {
        GFastAllocator::NewHandler();
        FAIL();
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "bad allocation");
    }
    EXPECT_FALSE(GFastAllocator::HasEmergencyReserve());
    // A low-memory receiver that gives memory back lets the request be retried;
    // the emergency reserve is taken again.
    Releaser r;
    r.Connect(kGSignalLowMemory);
    EXPECT_NO_THROW(GFastAllocator::NewHandler());
    EXPECT_EQ(r.calls, 1);
    EXPECT_TRUE(GFastAllocator::HasEmergencyReserve());
    r.Disconnect(kGSignalLowMemory);
}

namespace {
struct Small : GFastAllocatable {
    double v[3];
};
}  // namespace

TEST(Allocator, FastAllocatableObjects)
{
    auto* s = new Small();
    s->v[2] = 4;
    EXPECT_EQ(s->v[2], 4);
    delete s;
}

#include "foundation/GLibrary.h"

TEST(Library, UseCount)
{
    int32_t before = GLibraryUseCount();
    EXPECT_TRUE(GLibraryStart());
    EXPECT_EQ(GLibraryUseCount(), before + 1);
    GLibraryEnd();
    EXPECT_EQ(GLibraryUseCount(), before);
    EXPECT_NE(GASCIIEncoding::GetInstance(), nullptr);
}
