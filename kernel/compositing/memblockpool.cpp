// The pool base and the memory block handle.
#include "compositing/memblockpool.h"

#include "ADT/Exception.h"

// Ties handles to the blocks a pool gives them: a block's owner and its handle's fBlock are set
// and cleared as a pair, and the handles of one pool form a doubly linked list. A first lock goes
// through AllocateMemoryBlock, which takes a block from the derived pool and has the handle's
// Restore fill it. The destructor unlinks the handles that are left and clears their pool pointer,
// so that a handle outliving its pool does not call into it.
LWQ_TMemoryBlockPool::~LWQ_TMemoryBlockPool() noexcept(false) {
  while (fHandles) {
    LWQ_TMemoryBlockHandle* h = fHandles;
    UnregisterHandle(h);
    h->fPool = nullptr;
  }
}

LWQ_TMemoryBlock* LWQ_TMemoryBlockPool::AllocateMemoryBlock(LWQ_TMemoryBlockHandle* handle, std::int32_t size) {
  LWQ_TMemoryBlock* block = AllocateBlock(size);
  if (!block) return nullptr;
  block->owner = handle;
  block->readLocks = 0;
  // Counts as locked while Restore fills it; the handle receives the block only afterwards, so a
  // failed Restore leaves it without one.
  block->writeLocked = 1;
  block->dirty = 0;
  try {
    handle->Restore(block->data);
  } catch (...) {
    block->writeLocked = 0;
    block->owner = nullptr;
    FreeBlock(block);
    throw;
  }
  block->writeLocked = 0;
  block->dirty = 0;
  handle->fBlock = block;
  MarkRecentlyUsed(block);
  return block;
}

void LWQ_TMemoryBlockPool::ReleaseMemoryBlock(LWQ_TMemoryBlock*& block) {
  if (!block) return;
  if (!block->owner)
    throw ADT::TGenericException("LWQ_TMemoryBlockPool::ReleaseMemoryBlock ()", ADT::kGenericFailure, "memblockpool",
                                 89);
  // The reference may be the owner's own, which the detaching clears.
  LWQ_TMemoryBlock* b = block;
  DetachFromOwner(b, false);
  block = nullptr;
  FreeBlock(b);
}

void LWQ_TMemoryBlockPool::DetachFromOwner(LWQ_TMemoryBlock* block, bool save) {
  LWQ_TMemoryBlockHandle* owner = block->owner;
  if (!owner) return;
  if (save && block->dirty) {
    // Marks the block as in use while Save runs. The dirty flag survives a failed Save, so the
    // content can be saved at a later attempt.
    ++block->readLocks;
    try {
      owner->Save(block->data);
    } catch (...) {
      --block->readLocks;
      throw;
    }
    --block->readLocks;
  }
  owner->fBlock = nullptr;
  block->owner = nullptr;
  block->readLocks = 0;
  block->writeLocked = 0;
  block->dirty = 0;
}

void LWQ_TMemoryBlockPool::RegisterHandle(LWQ_TMemoryBlockHandle* h) {
  h->fPrevious = nullptr;
  h->fNext = fHandles;
  if (fHandles) fHandles->fPrevious = h;
  fHandles = h;
}

// A handle that is in no list has null links and is not the head, so nothing changes for it.
void LWQ_TMemoryBlockPool::UnregisterHandle(LWQ_TMemoryBlockHandle* h) {
  if (h->fPrevious)
    h->fPrevious->fNext = h->fNext;
  else if (fHandles == h)
    fHandles = h->fNext;
  if (h->fNext) h->fNext->fPrevious = h->fPrevious;
  h->fNext = h->fPrevious = nullptr;
}

void LWQ_TMemoryBlockPool::CleanupAllFiles() {
  for (LWQ_TMemoryBlockHandle* h = fHandles; h;) {
    // Read before the call, so the walk does not depend on h afterwards.
    LWQ_TMemoryBlockHandle* next = h->fNext;
    h->CleanupFile();
    h = next;
  }
}

// ---------------------------------------------------------------- handles

LWQ_TMemoryBlockHandle::LWQ_TMemoryBlockHandle(std::int32_t size, LWQ_TMemoryBlockPool* pool)
    : fPool(pool), fSize(size) {
  if (fPool) fPool->RegisterHandle(this);
}

LWQ_TMemoryBlockHandle::LWQ_TMemoryBlockHandle(const LWQ_TMemoryBlockHandle& other)
    : fPool(other.fPool), fSize(other.fSize) {
  if (fPool) fPool->RegisterHandle(this);
}

LWQ_TMemoryBlockHandle::~LWQ_TMemoryBlockHandle() {
  if (fPool) {
    if (fBlock) {
      // Releasing a block this handle owns cannot raise.
      try {
        fPool->ReleaseMemoryBlock(fBlock);
      } catch (...) {
      }
    }
    fPool->UnregisterHandle(this);
  }
}

const std::uint8_t* LWQ_TMemoryBlockHandle::LockForRead() {
  if (!fBlock) {
    if (!fPool || !fPool->AllocateMemoryBlock(this, fSize)) return nullptr;
  }
  // Read locks add up: three calls need three calls of Unlock.
  if (!fBlock || fBlock->writeLocked) return nullptr;
  ++fBlock->readLocks;
  return fBlock->data;
}

std::uint8_t* LWQ_TMemoryBlockHandle::LockForWrite() {
  if (!fBlock) {
    if (!fPool || !fPool->AllocateMemoryBlock(this, fSize)) return nullptr;
  }
  // A handle cannot turn its own read lock into a write lock; it must unlock first.
  if (!fBlock || fBlock->readLocks > 0 || fBlock->writeLocked) return nullptr;
  fBlock->writeLocked = 1;
  fBlock->dirty = 1;
  return fBlock->data;
}

void LWQ_TMemoryBlockHandle::Unlock() {
  if (!fBlock) return;
  if (fBlock->writeLocked)
    fBlock->writeLocked = 0;
  else if (fBlock->readLocks > 0)
    --fBlock->readLocks;
}
