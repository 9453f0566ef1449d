#include "foundation/GAllocator.h"

#include "foundation/GException.h"
#include "foundation/GSignal.h"

#include <cstring>

namespace {
GFastAllocator* gInstance = nullptr;
void* gEmergency = nullptr;
std::new_handler gPreviousHandler = nullptr;
int32_t gHandlerGuard = 1;

inline uint64_t RoundUp8(uint64_t n) { return (n + 7) & ~uint64_t(7); }

// Increments the handler guard on every way out of the handler.
struct GuardRestore {
    ~GuardRestore() { ++gHandlerGuard; }
};
}  // namespace

GFastAllocator* GFastAllocator::GetInstance()
{
    if (!gInstance)
        gInstance = new GFastAllocator();
    return gInstance;
}

bool GFastAllocator::HasEmergencyReserve() { return gEmergency != nullptr; }

GFastAllocator::GFastAllocator() : memoryReleased_(false), releaseCounter_(0)
{
    std::memset(pools_, 0, sizeof pools_);
    std::memset(freeLists_, 0, sizeof freeLists_);
    for (uint64_t s = 8; s <= kSmallLimit; s += 8)
        pools_[s] = new Pool{s, nullptr, nullptr, nullptr};
    if (!gEmergency)
        gEmergency = ::operator new[](kEmergencyReserve);
    std::new_handler previous = std::set_new_handler(&GFastAllocator::NewHandler);
    if (previous != &GFastAllocator::NewHandler)  // a second instance keeps the first one's chain
        gPreviousHandler = previous;
}

GFastAllocator::~GFastAllocator()
{
    Trim(-1);
    std::set_new_handler(gPreviousHandler);
    if (gEmergency) {
        ::operator delete[](gEmergency);
        gEmergency = nullptr;
    }
    for (uint64_t s = 8; s <= kSmallLimit; s += 8)
        delete pools_[s];
    if (gInstance == this)
        gInstance = nullptr;
}

GFastAllocator::Chunk* GFastAllocator::NewChunk(uint64_t blockSize)
{
    auto* storage = static_cast<unsigned char*>(::operator new[](kChunkBytes));
    Chunk* c;
    try {
        c = new Chunk;
    } catch (...) {
        ::operator delete[](storage);
        throw;
    }
    c->storage = storage;
    c->freeHead = storage;
    c->blockSize = blockSize;
    c->blockCount = c->freeCount = int32_t(kChunkBytes / blockSize);
    c->next = nullptr;
    // Each block but the last holds the address of the following one; the free
    // count, not a null link, ends the chain.
    for (int32_t i = 0; i + 1 < c->blockCount; ++i) {
        void* nextBlock = storage + (i + 1) * blockSize;
        std::memcpy(storage + i * blockSize, &nextBlock, sizeof nextBlock);
    }
    return c;
}

void* GFastAllocator::PoolAllocate(Pool* pool)
{
    Chunk* c = pool->allocCursor;
    if (!c || c->freeCount == 0) {
        c = pool->first;
        while (c && c->freeCount == 0)
            c = c->next;
        if (!c) {
            c = NewChunk(pool->blockSize);
            c->next = pool->first;
            pool->first = c;
        }
        pool->allocCursor = c;
    }
    void* block = c->freeHead;
    if (--c->freeCount > 0)
        std::memcpy(&c->freeHead, block, sizeof(void*));
    else
        c->freeHead = nullptr;
    return block;
}

void GFastAllocator::PoolRelease(Pool* pool, void* p)
{
    auto inside = [p](const Chunk* c) {
        auto* b = static_cast<unsigned char*>(p);
        return c->storage <= b && b < c->storage + kChunkBytes;
    };
    Chunk* c = pool->releaseCursor;
    if (!c || !inside(c)) {
        c = pool->first;
        while (c && !inside(c))
            c = c->next;
        pool->releaseCursor = c;
    }
    if (!c)
        return;  // not one of ours: a caller error; ignoring it is the least harmful answer
    std::memcpy(p, &c->freeHead, sizeof(void*));
    c->freeHead = p;
    ++c->freeCount;
}

void* GFastAllocator::Allocate(uint64_t size)
{
    if (size == 0)
        size = 1;
    if (size <= kSmallLimit)
        return PoolAllocate(pools_[RoundUp8(size)]);
    if (size <= kMediumLimit) {
        uint64_t cls = RoundUp8(size);
        if (void* b = freeLists_[cls]) {
            std::memcpy(&freeLists_[cls], b, sizeof(void*));
            return b;
        }
        return ::operator new[](cls);
    }
    return ::operator new[](size);
}

void GFastAllocator::Free(void* p, uint64_t size)
{
    if (!p)
        return;
    if (size == 0)
        size = 1;
    if (size <= kSmallLimit) {
        PoolRelease(pools_[RoundUp8(size)], p);
    } else if (size > kMediumLimit) {
        ::operator delete[](p);
    } else {
        uint64_t cls = RoundUp8(size);
        std::memcpy(p, &freeLists_[cls], sizeof(void*));
        freeLists_[cls] = p;
    }
    if (++releaseCounter_ > kFullTrimInterval) {
        releaseCounter_ = 0;
        Trim(-1);
    }
}

int GFastAllocator::CountCachedMedium(uint64_t roundedSize) const
{
    int n = 0;
    for (void* b = freeLists_[roundedSize]; b; std::memcpy(&b, b, sizeof(void*)))
        ++n;
    return n;
}

uint64_t GFastAllocator::Trim(int64_t limit)
{
    uint64_t total = 0;
    int64_t count = 0;
    for (int cls = 1024; cls >= 0; --cls) {
        while (void* b = freeLists_[cls]) {
            std::memcpy(&freeLists_[cls], b, sizeof(void*));
            ::operator delete[](b);
            total += uint64_t(cls);
            if (limit != -1 && ++count >= limit)
                return total;
        }
    }
    for (uint64_t s = 8; s <= kSmallLimit; s += 8) {
        Pool* pool = pools_[s];
        Chunk** link = &pool->first;
        bool released = false;
        while (Chunk* c = *link) {
            if (c->freeCount == c->blockCount) {
                *link = c->next;
                ::operator delete[](c->storage);
                delete c;
                total += kChunkBytes;
                released = true;
            } else {
                link = &c->next;
            }
        }
        if (released) {
            pool->allocCursor = nullptr;
            pool->releaseCursor = nullptr;
        }
    }
    return total;
}

void GFastAllocator::NewHandler()
{
    if (--gHandlerGuard < 0) {
        ++gHandlerGuard;
        throw GMemoryException();
    }
    GuardRestore restore;
    GFastAllocator* a = GetInstance();
    if (gEmergency) {
        ::operator delete[](gEmergency);
        gEmergency = nullptr;
    }
    a->SetMemoryReleased(false);
    GSignal<GEmptyMessage>::Get(102)->Emit(GEmptyMessage());
    a->Trim(-1);
    bool previousOk = false;
    if (gPreviousHandler) {
        try {
            gPreviousHandler();
            previousOk = true;
        } catch (const std::bad_alloc&) {
            previousOk = false;
        }
    }
    if (!a->MemoryReleased() && !previousOk)
        throw GMemoryException();
    gEmergency = ::operator new[](kEmergencyReserve);
}
