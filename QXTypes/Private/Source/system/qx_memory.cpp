// Heap blocks with an emergency reserve, and the ring of 2048 temporaries.
#include <QXTypes/qx_eexception.h>
#include <QXTypes/qx_memory.h>
#include <QXTypes/qx_tmutex.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace {

const char kSourceFile[] = "QXTypes/Private/Source/qx_memory";

// The emergency reserve: set aside on first use, released when an allocation fails so that the
// exception and its handlers still find memory.
std::atomic<void*> g_reserve{nullptr};
std::once_flag g_reserveOnce;

void EnsureReserve() {
  std::call_once(g_reserveOnce, [] { g_reserve.store(std::malloc(QX_kMemReserveSize)); });
}

[[noreturn]] void OutOfMemory() {
  std::free(g_reserve.exchange(nullptr));
  QX_RAISE_AT(QX_EOutOfMemory(), kSourceFile);
}

// Sizes beyond the largest object the platform can address fail at once, without asking the heap.
bool Plausible(std::size_t size) { return size <= static_cast<std::size_t>(PTRDIFF_MAX); }

struct Place {
  void* buffer = nullptr;
  std::size_t capacity = 0;
  QX_IInterface* object = nullptr;
};

struct Ring {
  Place places[QX_kTempRingSize];
  std::size_t next = 0;
};

// The ring lives as long as the process (never destroyed, so temporaries stay valid in the
// destructors of static objects).
Ring& TheRing() {
  static Ring* ring = new Ring;
  return *ring;
}

Place& TakePlace() {
  Ring& ring = TheRing();
  Place& place = ring.places[ring.next];
  ring.next = (ring.next + 1) % QX_kTempRingSize;
  if (place.object) {
    QX_IInterface* old = place.object;
    place.object = nullptr;
    delete old;
  }
  return place;
}

}  // namespace

void* QX_MemAlloc(std::size_t size) {
  EnsureReserve();
  if (size == 0) return nullptr;
  void* p = Plausible(size) ? std::malloc(size) : nullptr;
  if (!p) OutOfMemory();
  return p;
}

void* QX_MemRealloc(void* block, std::size_t size) {
  EnsureReserve();
  if (!block) return QX_MemAlloc(size);
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  void* p = Plausible(size) ? std::realloc(block, size) : nullptr;
  if (!p) OutOfMemory();  // the old block stays valid
  return p;
}

void QX_MemFree(void* block) { std::free(block); }

void* QX_TempAlloc(std::size_t size) {
  if (size == 0) size = 1;
  if (!Plausible(size)) OutOfMemory();
  QX_TMutexLock lock(QX_TMutex::TempRingMutex());
  Place& place = TakePlace();
  // The contents need not be kept: a buffer much larger than asked for is given back, so that
  // one large temporary does not pin its memory for the ring's whole turn.
  if (place.capacity < size || place.capacity > 4 * size + 4096) {
    std::free(place.buffer);
    place.buffer = std::malloc(size);
    place.capacity = place.buffer ? size : 0;
    if (!place.buffer) OutOfMemory();
  }
  return place.buffer;
}

QX_IInterface* QX_TempObject(QX_IInterface* object) {
  QX_TMutexLock lock(QX_TMutex::TempRingMutex());
  Place& place = TakePlace();
  std::free(place.buffer);
  place.buffer = nullptr;
  place.capacity = 0;
  place.object = object;
  return object;
}
