// Memory block pools: the renderer keeps the pixel data of its internal images in memory blocks
// handed out by a pool with a cap on the memory it holds. A memory block handle owns one piece
// of content of a fixed byte size; it obtains a block on its first lock, and the pool may take
// the block away again from the least recently used unlocked owner, which saves dirty content
// first (LWQ_TMemoryBlockHandle::Save) and restores it on its next lock. One thread, no locks.
//
// A handle whose pool answers no block (no size class fits, or nothing can be evicted) gets
// none from its locks and holds no block; nothing then reads or writes through a missing block.
#pragma once

#include <cstdint>

class LWQ_TMemoryBlockHandle;
class LWQ_TFixedSizePoolBlock;

// One block of a pool block, created and destroyed with it.
struct LWQ_TMemoryBlock {
  std::uint8_t* data = nullptr;  // fixed address inside the pool block's memory
  LWQ_TMemoryBlockHandle* owner = nullptr;
  std::int32_t readLocks = 0;
  std::uint8_t writeLocked = 0;
  std::uint8_t dirty = 0;  // set by every lock for writing, cleared after a restore
  LWQ_TFixedSizePoolBlock* poolBlock = nullptr;
  std::uint8_t free = 1;
  // While free: first = next on the pool block's free list. While in use: first and second are
  // the previous and next entries of the pool's recency list.
  LWQ_TMemoryBlock* first = nullptr;
  LWQ_TMemoryBlock* second = nullptr;

  bool IsLocked() const { return readLocks > 0 || writeLocked; }
};

class LWQ_TMemoryBlockPool {
 public:
  LWQ_TMemoryBlockPool() = default;
  LWQ_TMemoryBlockPool(const LWQ_TMemoryBlockPool&) = delete;
  LWQ_TMemoryBlockPool& operator=(const LWQ_TMemoryBlockPool&) = delete;
  // Unregisters the handles still registered, which then have no pool.
  virtual ~LWQ_TMemoryBlockPool() noexcept(false);

  virtual std::int32_t GetMaxBlockSize() const = 0;
  virtual std::uint32_t GetTotalSize() const = 0;
  virtual bool OwnsMemory(const void* address) const = 0;
  virtual LWQ_TMemoryBlock* AllocateBlock(std::int32_t size) = 0;
  virtual void FreeBlock(LWQ_TMemoryBlock* block) = 0;
  virtual void MarkRecentlyUsed(LWQ_TMemoryBlock*) {}
  virtual void MarkLeastRecentlyUsed(LWQ_TMemoryBlock*) {}

  // A block for the handle, filled by its Restore and marked recently used; null when the pool
  // answers none. A failing Restore propagates; the block then goes back to the pool.
  LWQ_TMemoryBlock* AllocateMemoryBlock(LWQ_TMemoryBlockHandle* handle, std::int32_t size);
  // Detaches the block from its owner without saving, frees it and clears the reference.
  void ReleaseMemoryBlock(LWQ_TMemoryBlock*& block);

  void RegisterHandle(LWQ_TMemoryBlockHandle* handle);
  void UnregisterHandle(LWQ_TMemoryBlockHandle* handle);
  // CleanupFile on every registered handle, most recently registered first.
  void CleanupAllFiles();

 protected:
  // Takes the block from its owner; with save, dirty content goes to the owner's Save first
  // (under a read lock released also when Save raises, which then propagates and leaves the
  // block attached).
  static void DetachFromOwner(LWQ_TMemoryBlock* block, bool save);

  LWQ_TMemoryBlockHandle* fHandles = nullptr;
};

class LWQ_TMemoryBlockHandle {
 public:
  LWQ_TMemoryBlockHandle(std::int32_t size, LWQ_TMemoryBlockPool* pool);
  // The other handle's pool and size; not resident; registered.
  LWQ_TMemoryBlockHandle(const LWQ_TMemoryBlockHandle& other);
  LWQ_TMemoryBlockHandle& operator=(const LWQ_TMemoryBlockHandle&) = delete;
  // The block is released unsaved; then the handle leaves the pool's list.
  virtual ~LWQ_TMemoryBlockHandle();

  // Null when no block can be had or the lock conflicts (a writer present; for writing also
  // readers present).
  virtual const std::uint8_t* LockForRead();
  virtual std::uint8_t* LockForWrite();
  // Releases the lock taken (the write lock when set, else one reader); nothing without a block.
  virtual void Unlock();
  virtual void Restore(std::uint8_t* buffer) = 0;
  virtual void Save(const std::uint8_t* buffer) = 0;
  virtual void CleanupFile() = 0;

  LWQ_TMemoryBlockPool* Pool() const { return fPool; }
  LWQ_TMemoryBlock* Block() const { return fBlock; }
  bool IsResident() const { return fBlock != nullptr; }
  std::int32_t Size() const { return fSize; }

 private:
  friend class LWQ_TMemoryBlockPool;
  LWQ_TMemoryBlockPool* fPool;
  LWQ_TMemoryBlock* fBlock = nullptr;
  std::int32_t fSize;
  LWQ_TMemoryBlockHandle* fNext = nullptr;
  LWQ_TMemoryBlockHandle* fPrevious = nullptr;
};
