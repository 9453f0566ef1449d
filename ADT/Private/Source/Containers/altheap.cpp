// Addressable binary min-heap with tie marks; insertion finds its place by a binary search on
// the ancestor path.
#include <ADT/ALTHeap.h>

#include <ADT/Exception.h>

#include <new>
#include <ostream>

namespace ADT {

namespace {
// Keeps items in a 1-based array where slot i has its children at 2i and 2i + 1, and stores each
// item's slot in the item, so a caller can hold an item and later remove it or lower its key.
// Insertion, sifting and removal treat one slot as a hole, shift other items through Place and
// write the moving item last. Equal keys met in a comparison set a tie mark on both items. Keys
// and values are held as bare pointers and are not freed here.
constexpr const char* kSource = "ADT/Private/Source/altheap";
constexpr int kMaxDepth = 32;

// The mark shares a word with the slot number and Place carries it along. It tells that a
// comparison once met an equal key, not that the tie still stands.
void Mark(TALTHeapItem* item) { item->position |= TALTHeapItem::kTieMark; }

std::uint64_t ItemsPerBlock(std::int32_t n) {
  if (n < 32) return 32;
  if (n > 16192) return 16192;
  return static_cast<std::uint64_t>(n);
}
}  // namespace

TALTHeap::TALTHeap(std::int32_t n, TFixedSizeAllocator* allocator)
    : fArray((n <= 0 ? 1 : n) + 2) {
  if (allocator != nullptr) {
    fAllocator = allocator;
    fOwnsAllocator = false;
  } else {
    fAllocator = new (std::nothrow) TFixedSizeAllocator(kItemSize, ItemsPerBlock(n <= 0 ? 1 : n));
    if (fAllocator == nullptr) ThrowOutOfMemory(kSource, 326);
    fOwnsAllocator = true;
  }
}

TALTHeap::~TALTHeap() {
  if (fOwnsAllocator) {
    delete fAllocator;
  } else {
    for (std::int32_t i = 1; i <= fCount; ++i) fAllocator->Free(fArray[i], kItemSize);
  }
}

std::int32_t TALTHeap::Compare(void* /*key1*/, void* /*key2*/) const { return 0; }
void TALTHeap::PrintKey(std::ostream& os, void* key) const { os << key << '\n'; }
void TALTHeap::PrintValue(std::ostream& os, void* value) const { os << value << '\n'; }

void TALTHeap::Place(TALTHeapItem* item, std::uint32_t slot) {
  fArray[static_cast<std::int32_t>(slot)] = item;
  item->position = (item->position & TALTHeapItem::kTieMark) | slot;
}

TALTHeapItem* TALTHeap::Insert(void* key, void* value) {
  if (fCount + 2 >= fArray.Size()) fArray.Resize(2 * fCount + 2);
  void* p = fAllocator->Allocate(kItemSize);
  if (p == nullptr) ThrowOutOfMemory(kSource, 326);
  ++fCount;
  auto* item = static_cast<TALTHeapItem*>(p);
  *item = TALTHeapItem{key, value, static_cast<std::uint32_t>(fCount)};
  // Ancestor path of the new slot: path[0] = count, path[k + 1] = path[k] / 2, ..., 1.
  std::uint32_t path[kMaxDepth];
  int m = 0;
  for (std::uint32_t s = static_cast<std::uint32_t>(fCount); s >= 1; s /= 2) path[m++] = s;
  // Keys on path[1..lo] are greater than the new key, those from path[hi] on are smaller. With
  // fCount 10 the path is 10, 5, 2, 1; a key between those in slots 1 and 2 ends with lo = 2, so
  // the items in slots 5 and 2 drop to 10 and 5 and the new one takes slot 2. mid is at least 1,
  // so the unfilled path[0] is not read.
  int lo = 0;
  int hi = m;
  while (lo < hi - 1) {
    const int mid = (lo + hi) / 2;
    TALTHeapItem* other = fArray[static_cast<std::int32_t>(path[mid])];
    const std::int32_t c = Compare(key, other->key);
    if (c < 0) {
      lo = mid;
    } else if (c > 0) {
      hi = mid;
    } else {
      Mark(item);
      Mark(other);
      lo = mid - 1;
      break;
    }
  }
  // The items on path[1..lo] move one step down; an equal key stays above the new item.
  for (int k = 1; k <= lo; ++k) Place(fArray[static_cast<std::int32_t>(path[k])], path[k - 1]);
  Place(item, path[lo]);
  return item;
}

// Takes slot as a hole whose old content is already saved or moved.
void TALTHeap::SiftUp(TALTHeapItem* item, std::uint32_t slot) {
  while (slot > 1) {
    const std::uint32_t parentSlot = slot / 2;
    TALTHeapItem* parent = fArray[static_cast<std::int32_t>(parentSlot)];
    const std::int32_t c = Compare(parent->key, item->key);
    if (c <= 0) {
      if (c == 0) {
        Mark(parent);
        Mark(item);
      }
      break;
    }
    Place(parent, slot);
    slot = parentSlot;
  }
  Place(item, slot);
}

// Moves the hole at slot down to a leaf along the smaller children, then sifts item up from it.
void TALTHeap::FillHole(std::uint32_t slot, TALTHeapItem* item) {
  // Callers lower fCount first, because the vacated last slot holds null and must not be read as a
  // child. SiftUp may lift item above the starting slot, which Remove needs: the last item can
  // come from another subtree and be smaller than the hole's parent.
  const auto count = static_cast<std::uint32_t>(fCount);
  while (2 * slot <= count) {
    std::uint32_t child = 2 * slot;
    TALTHeapItem* left = fArray[static_cast<std::int32_t>(child)];
    if (child + 1 <= count) {
      TALTHeapItem* right = fArray[static_cast<std::int32_t>(child + 1)];
      const std::int32_t c = Compare(right->key, left->key);
      if (c < 0) {
        child = child + 1;
      } else if (c == 0) {
        Mark(left);
        Mark(right);
      }
    }
    Place(fArray[static_cast<std::int32_t>(child)], slot);
    slot = child;
  }
  SiftUp(item, slot);
}

bool TALTHeap::PopMin() {
  if (fCount == 0) return false;
  TALTHeapItem* min = fArray[1];
  TALTHeapItem* last = fArray[fCount];
  fArray[fCount] = nullptr;
  --fCount;
  if (fCount > 0 && last != min) FillHole(1, last);
  fAllocator->Free(min, kItemSize);
  return true;
}

bool TALTHeap::Remove(TALTHeapItem* item) {
  // An item that is not in this heap is refused instead of corrupting the slots.
  if (item == nullptr || fCount == 0 || item->Slot() < 1 ||
      item->Slot() > static_cast<std::uint32_t>(fCount) ||
      fArray[static_cast<std::int32_t>(item->Slot())] != item) {
    return false;
  }
  TALTHeapItem* last = fArray[fCount];
  fArray[fCount] = nullptr;
  --fCount;
  if (last != item) FillHole(item->Slot(), last);
  fAllocator->Free(item, kItemSize);
  return true;
}

// Moves item only toward the root, so the new key must not compare greater than the old one.
bool TALTHeap::DecreaseKey(TALTHeapItem* item, void* key) {
  item->key = key;
  SiftUp(item, item->Slot());
  return true;
}

void TALTHeap::Print(std::ostream& os, std::int32_t level) const {
  os << "items = " << fCount << ", array size = " << fArray.Size() << '\n';
  if (level <= 0) return;
  for (std::int32_t i = 1; i <= fCount; ++i) {
    os << "key(" << i << ") = ";
    PrintKey(os, fArray[i]->key);
    if (level > 1) {
      os << "val = ";
      if (fArray[i]->value == nullptr) {
        os << "<0>\n";
      } else {
        PrintValue(os, fArray[i]->value);
      }
    }
  }
}

}  // namespace ADT
