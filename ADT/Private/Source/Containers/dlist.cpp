// Doubly linked list of pointers on an allocator.
#include <ADT/Array.h>

#include <new>

namespace ADT {

namespace {
constexpr const char* kSource = ".\\ADT/dlist";
}

TDList::TDList(TAllocator* alloc) {
  if (alloc != nullptr) {
    allocator = alloc;
    return;
  }
  allocator = new (std::nothrow) TFixedSizeAllocator(kItemSize, 256);
  if (allocator == nullptr) ThrowOutOfMemory(kSource, 84);
  ownsAllocator = true;
}

TDList::~TDList() {
  if (ownsAllocator) {
    delete allocator;  // releases every item at once
  } else {
    Clear();
  }
}

TDListItem* TDList::NewItem() {
  void* p = allocator->Allocate(kItemSize);
  if (p == nullptr) ThrowOutOfMemory(kSource, 329);
  ++count;
  return static_cast<TDListItem*>(p);
}

TDListItem* TDList::Append(void* data) {
  TDListItem* item = NewItem();
  item->data = data;
  item->next = nullptr;
  item->previous = last;
  if (last != nullptr) {
    last->next = item;
  } else {
    first = item;
  }
  last = item;
  return item;
}

TDListItem* TDList::Next(TDListItem* item) const {
  if (item == nullptr) ThrowAccessViolation(kSource, 112);
  return item->next;
}

TDListItem* TDList::Prev(TDListItem* item) const {
  if (item == nullptr) ThrowAccessViolation(kSource, 122);
  return item->previous;
}

void TDList::Clear() {
  TDListItem* item = first;
  while (item != nullptr) {
    TDListItem* next = item->next;
    allocator->Free(item, kItemSize);
    --count;
    item = next;
  }
  first = last = nullptr;
}

}  // namespace ADT
