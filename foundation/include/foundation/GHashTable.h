// Open-addressing hash table with linear probing and no deletion markers: each
// slot counts the stored entries whose home slot it is, so a search knows when
// to stop. Storage comes from the small-block allocator.
#pragma once

#include "foundation/GAllocator.h"
#include "foundation/GBuffer.h"

#include <cstdint>
#include <new>
#include <utility>

// The table sizes of the library: the smallest listed prime not below n
// (7 the smallest); beyond the largest, doubled until not below n.
int32_t GNextTableSize(int32_t n);
// The same over the first 33 primes of the list (bucket counts).
int32_t GNextBucketCount(int32_t n);

inline uint32_t GHashKey(int32_t k) { return uint32_t(k); }
inline uint32_t GHashKey(uint32_t k) { return k; }
inline uint32_t GHashKey(uint16_t k) { return k; }
inline uint32_t GHashKey(const GBuffer& k) { return k.Hash(); }

template <class K, class V>
class GHashTable {
public:
    static constexpr uint32_t kOccupied = 0x80000000u;

    explicit GHashTable(int32_t requested = 7) { Create(requested); }
    ~GHashTable() { Destroy(); }
    GHashTable(const GHashTable&) = delete;
    GHashTable& operator=(const GHashTable&) = delete;

    int32_t GetSize() const { return size_; }
    int32_t GetCount() const { return count_; }
    bool IsOccupied(int32_t i) const { return (slots_[i].info & kOccupied) != 0; }
    uint32_t GetHomeCount(int32_t i) const { return slots_[i].info & ~kOccupied; }
    const K& KeyAt(int32_t i) const { return *slots_[i].Key(); }
    V& ValueAt(int32_t i) { return *slots_[i].Value(); }
    const V& ValueAt(int32_t i) const { return *slots_[i].Value(); }

    int32_t Home(const K& key) const { return int32_t(GHashKey(key) % uint32_t(size_)); }

    // The home slot when found (position = the slot holding the key), else -1.
    int32_t Find(const K& key, int32_t& position) const
    {
        int32_t h = Home(key);
        const Slot& hs = slots_[h];
        uint32_t seen = 0;
        if (hs.info & kOccupied) {
            if (*hs.Key() == key) {
                position = h;
                return h;
            }
            if (Home(*hs.Key()) == h)
                seen = 1;
        }
        uint32_t want = hs.info & ~kOccupied;
        int32_t i = h;
        for (int32_t steps = 0; seen < want && steps < size_; ++steps) {
            i = (i + 1) % size_;
            const Slot& s = slots_[i];
            if ((s.info & kOccupied) && Home(*s.Key()) == h) {
                if (*s.Key() == key) {
                    position = i;
                    return h;
                }
                ++seen;
            }
        }
        return -1;
    }

    // Found: the home slot (position = its slot); else ~home with position = the
    // slot where the key is to be stored.
    int32_t FindOrSlot(const K& key, int32_t& position) const { return FindForInsert(key, position); }
    int32_t FindForInsert(const K& key, int32_t& position) const
    {
        int32_t h = Home(key);
        const Slot& hs = slots_[h];
        int32_t firstFree = -1;
        uint32_t seen = 0;
        if (hs.info & kOccupied) {
            if (*hs.Key() == key) {
                position = h;
                return h;
            }
            if (Home(*hs.Key()) == h)
                seen = 1;
        } else {
            firstFree = h;
        }
        uint32_t want = hs.info & ~kOccupied;
        int32_t i = h;
        for (int32_t steps = 0; seen < want && steps < size_; ++steps) {
            i = (i + 1) % size_;
            const Slot& s = slots_[i];
            if (s.info & kOccupied) {
                if (Home(*s.Key()) == h) {
                    if (*s.Key() == key) {
                        position = i;
                        return h;
                    }
                    ++seen;
                }
            } else if (firstFree < 0) {
                firstFree = i;
            }
        }
        if (firstFree < 0) {
            int32_t k = i;
            for (int32_t steps = 0; steps < size_; ++steps) {
                k = (k + 1) % size_;
                if (!(slots_[k].info & kOccupied)) {
                    firstFree = k;
                    break;
                }
            }
        }
        position = firstFree;
        return ~h;
    }

    // Stores or replaces; returns the stored value.
    V& Insert(const K& key, V value)
    {
        int32_t pos = -1;
        int32_t h = FindForInsert(key, pos);
        if (h >= 0) {
            *slots_[pos].Value() = std::move(value);
            return *slots_[pos].Value();
        }
        h = ~h;
        slots_[h].info += 1;
        Slot& s = slots_[pos];
        s.info |= kOccupied;
        ::new (s.Key()) K(key);
        ::new (s.Value()) V(std::move(value));
        ++count_;
        if (count_ >= size_ * 3 / 4) {
            Grow();
            int32_t p2 = -1;
            Find(key, p2);
            return *slots_[p2].Value();
        }
        return *s.Value();
    }

    V* Lookup(const K& key)
    {
        int32_t pos = -1;
        return Find(key, pos) >= 0 ? slots_[pos].Value() : nullptr;
    }
    const V* Lookup(const K& key) const
    {
        int32_t pos = -1;
        return Find(key, pos) >= 0 ? slots_[pos].Value() : nullptr;
    }

    bool Remove(const K& key)
    {
        int32_t pos = -1;
        int32_t h = Find(key, pos);
        if (h < 0)
            return false;
        Slot& s = slots_[pos];
        s.Value()->~V();
        s.Key()->~K();
        s.info &= ~kOccupied;
        slots_[h].info -= 1;
        --count_;
        return true;
    }

    // Destroys the entry of an occupied slot whose home is home (as Find answers them); a
    // slot that is not occupied, or a home out of range, is left alone.
    void RemoveAt(int32_t slot, int32_t home)
    {
        if (slot < 0 || slot >= size_ || home < 0 || home >= size_ || !IsOccupied(slot) || GetHomeCount(home) == 0)
            return;
        Slot& s = slots_[slot];
        s.Value()->~V();
        s.Key()->~K();
        s.info &= ~kOccupied;
        slots_[home].info -= 1;
        --count_;
    }

    // Returns the storage without destroying the entries (they have been moved away); the
    // table then starts again empty with the smallest size.
    void FreeStorage()
    {
        if (slots_)
            GFastAllocator::GetInstance()->Free(slots_, uint64_t(size_) * sizeof(Slot));
        slots_ = nullptr;
        Create(7);
    }

    void Clear()
    {
        for (int32_t i = 0; i < size_; ++i) {
            Slot& s = slots_[i];
            if (s.info & kOccupied) {
                s.Value()->~V();
                s.Key()->~K();
                --count_;
            }
            s.info = 0;
        }
    }

protected:
    // Becomes a copy of o slot for slot: the same size, the same info words, each entry copied
    // into the slot it holds there (nothing is hashed again, so the order of the slots is kept).
    void CopySlots(const GHashTable& o)
    {
        if (this == &o)
            return;
        if (size_ != o.size_) {
            Destroy();
            Create(o.size_);
        } else {
            Clear();
        }
        for (int32_t i = 0; i < size_; ++i)
            slots_[i].info = o.slots_[i].info & ~kOccupied;
        for (int32_t i = 0; i < size_; ++i) {
            if (!o.IsOccupied(i))
                continue;
            Slot& s = slots_[i];
            ::new (s.Key()) K(*o.slots_[i].Key());
            try {
                ::new (s.Value()) V(*o.slots_[i].Value());
            } catch (...) {
                s.Key()->~K();
                throw;
            }
            s.info |= kOccupied;
            ++count_;
        }
    }

private:
    struct Slot {
        alignas(K) unsigned char key[sizeof(K)];
        alignas(V) unsigned char value[sizeof(V)];
        uint32_t info;
        K* Key() { return reinterpret_cast<K*>(key); }
        const K* Key() const { return reinterpret_cast<const K*>(key); }
        V* Value() { return reinterpret_cast<V*>(value); }
        const V* Value() const { return reinterpret_cast<const V*>(value); }
    };

    void Create(int32_t requested)
    {
        size_ = GNextTableSize(requested);
        count_ = 0;
        slots_ = static_cast<Slot*>(GFastAllocator::GetInstance()->Allocate(uint64_t(size_) * sizeof(Slot)));
        for (int32_t i = 0; i < size_; ++i)
            slots_[i].info = 0;
    }
    void Destroy()
    {
        if (!slots_)
            return;
        Clear();
        GFastAllocator::GetInstance()->Free(slots_, uint64_t(size_) * sizeof(Slot));
        slots_ = nullptr;
    }
    void Grow()
    {
        Slot* old = slots_;
        int32_t oldSize = size_;
        Create(oldSize * 2);
        for (int32_t i = 0; i < oldSize; ++i) {
            Slot& s = old[i];
            if (s.info & kOccupied) {
                int32_t pos = -1;
                int32_t h = ~FindForInsert(*s.Key(), pos);
                slots_[h].info += 1;
                slots_[pos].info |= kOccupied;
                ::new (slots_[pos].Key()) K(std::move(*s.Key()));
                ::new (slots_[pos].Value()) V(std::move(*s.Value()));
                ++count_;
                s.Value()->~V();
                s.Key()->~K();
            }
        }
        GFastAllocator::GetInstance()->Free(old, uint64_t(oldSize) * sizeof(Slot));
    }

    Slot* slots_ = nullptr;
    int32_t size_ = 0;
    int32_t count_ = 0;
};
