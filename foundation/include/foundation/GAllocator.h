// Small-block allocator of the foundation library.
//
// Blocks carry no header: the caller gives the size back on release and the size
// selects the class. Requests up to 128 bytes come from fixed-size pools of
// 32 KiB chunks, requests up to 1024 bytes are cached on per-size free lists, and
// larger ones go straight to the global heap. The allocator is used from one
// thread at a time (no locks), like the rest of the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

class GFastAllocator {
public:
    struct Chunk {
        unsigned char* storage;
        void* freeHead;
        uint64_t blockSize;
        int32_t freeCount;
        int32_t blockCount;
        Chunk* next;
    };
    struct Pool {
        uint64_t blockSize;
        Chunk* first;
        Chunk* allocCursor;
        Chunk* releaseCursor;
    };

    static constexpr uint64_t kChunkBytes = 32768;
    static constexpr uint64_t kSmallLimit = 128;
    static constexpr uint64_t kMediumLimit = 1024;
    static constexpr int32_t kFullTrimInterval = 10000000;
    static constexpr uint64_t kEmergencyReserve = 10485760;

    // The process-wide instance, created on first use.
    static GFastAllocator* GetInstance();

    // Never returns null: heap exhaustion goes through the new-handler, which
    // either makes room or throws GMemoryException.
    void* Allocate(uint64_t size);
    // Releases a block with the size it was requested with; null is ignored.
    void Free(void* p, uint64_t size);
    // Gives cached memory back to the heap; limit -1 means no limit. Returns bytes released.
    uint64_t Trim(int64_t limit);
    uint64_t TrimIdle() { return Trim(1000); }

    void SetMemoryReleased(bool f) { memoryReleased_ = f; }
    bool MemoryReleased() const { return memoryReleased_; }

    // Introspection used by tests and benchmarks.
    int32_t GetReleaseCounter() const { return releaseCounter_; }
    void SetReleaseCounter(int32_t n) { releaseCounter_ = n; }
    const Pool* GetPool(uint64_t roundedSize) const { return pools_[roundedSize]; }
    int CountCachedMedium(uint64_t roundedSize) const;
    static bool HasEmergencyReserve();

    // The out-of-memory handler installed with std::set_new_handler.
    static void NewHandler();

    GFastAllocator();
    ~GFastAllocator();
    GFastAllocator(const GFastAllocator&) = delete;
    GFastAllocator& operator=(const GFastAllocator&) = delete;

private:
    void* PoolAllocate(Pool* pool);
    void PoolRelease(Pool* pool, void* p);
    Chunk* NewChunk(uint64_t blockSize);

    Pool* pools_[129];
    void* freeLists_[1025];
    bool memoryReleased_;
    int32_t releaseCounter_;
};

// Base of small objects whose storage comes from the shared allocator.
class GFastAllocatable {
public:
    static void* operator new(std::size_t size) { return GFastAllocator::GetInstance()->Allocate(size); }
    static void operator delete(void* p, std::size_t size) { GFastAllocator::GetInstance()->Free(p, size); }
};

// Base of classes that must not be copied.
class GNonCopyable {
protected:
    GNonCopyable() = default;
    ~GNonCopyable() = default;
public:
    GNonCopyable(const GNonCopyable&) = delete;
    GNonCopyable& operator=(const GNonCopyable&) = delete;
};
