#include "vuro/stream_memclass.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

VURO_Class* gBase = nullptr;
VURO_Class* gMem = nullptr;

const VURO_ClassInfo kInfo = {"StreamMem", &gBase, 0x03050101, 0x020301, 2, nullptr};
VURO_DEFINE_ANSWERS(M, kInfo)

constexpr int32_t kGrownLimit = 0x3FFFFFFF;

VURO_StreamMem* Me(VURO_Object* o) { return reinterpret_cast<VURO_StreamMem*>(o); }
VURO_Stream* St(VURO_Object* o) { return reinterpret_cast<VURO_Stream*>(o); }

template <typename F>
F Base(int slot) {
  return reinterpret_cast<F>(VURO_StreamClass()->ops[slot]);
}
int32_t BaseOp(VURO_Object* o, int slot) { return Base<int32_t (*)(VURO_Object*)>(slot)(o); }

VURO_MemBlock* LastBlock(VURO_StreamMem* m) { return m->sentinel.previous; }
int32_t BlockCount(const VURO_StreamMem* m) { return m->sentinel.index; }
bool HasBlocks(const VURO_StreamMem* m) { return m->sentinel.index > 0; }

int64_t DataLength(const VURO_StreamMem* m) {
  if (!HasBlocks(m)) return 0;
  return static_cast<int64_t>(BlockCount(m) - 1) * m->stream.bufferSize + m->lastFill;
}

int64_t AbsolutePosition(const VURO_StreamMem* m) {
  if (!HasBlocks(m) || m->current == &m->sentinel || !m->stream.position) return 0;
  return static_cast<int64_t>(m->current->index) * m->stream.bufferSize + (m->stream.position - m->current->data);
}

void EmptyWindow(VURO_StreamMem* m) {
  VURO_Stream* s = &m->stream;
  s->buffer = s->position = s->windowStart = s->windowEnd = s->writeLimit = nullptr;
}

// Makes a block the one that holds the buffer window.
void Select(VURO_StreamMem* m, VURO_MemBlock* b) {
  VURO_Stream* s = &m->stream;
  m->current = b;
  s->buffer = s->position = s->windowStart = b->data;
  const bool reads = s->mode == 1 || s->mode == 3;
  const bool writes = s->mode == 2 || s->mode == 3;
  s->windowEnd = !reads ? b->data : b->data + (b == LastBlock(m) ? m->lastFill : s->bufferSize);
  s->writeLimit = writes ? b->data + s->bufferSize : b->data;
}

int32_t AddBlock(VURO_StreamMem* m) {
  void* raw = std::malloc(sizeof(VURO_MemBlock) + static_cast<size_t>(m->stream.bufferSize));
  if (!raw) return kVURO_NoMemory;
  auto* b = new (raw) VURO_MemBlock{};
  b->data = reinterpret_cast<uint8_t*>(b + 1);
  b->index = m->sentinel.index;
  b->previous = LastBlock(m);
  b->next = nullptr;
  if (b->previous)
    b->previous->next = b;
  else
    m->first = m->sentinel.next = b;
  m->sentinel.previous = b;
  ++m->sentinel.index;
  m->lastFill = 0;
  Select(m, b);
  return 0;
}

void FreeBlocks(VURO_StreamMem* m) {
  for (VURO_MemBlock* b = m->sentinel.next; b;) {
    VURO_MemBlock* next = b->next;
    std::free(b);
    b = next;
  }
  m->first = m->current = &m->sentinel;
  m->sentinel.next = m->sentinel.previous = nullptr;
  m->sentinel.index = 0;
  m->lastFill = 0;
  if (m->fileStream) VURO_Destruct(m->fileStream);
  m->fileStream = nullptr;
  m->spilled = 0;
}

// After a spill the memory stream is a façade over its file stream: before a forwarded call
// the bytes moved inline are handed on, after it the file stream's window is mirrored.
VURO_Object* Before(VURO_StreamMem* m) {
  if (m->stream.position != m->synced) St(m->fileStream)->position = m->stream.position;
  return m->fileStream;
}

void After(VURO_StreamMem* m) {
  VURO_Stream* f = St(m->fileStream);
  VURO_Stream* s = &m->stream;
  s->buffer = f->buffer;
  s->position = m->synced = f->position;
  s->windowStart = f->windowStart;
  s->windowEnd = f->windowEnd;
  s->writeLimit = f->writeLimit;
  s->mode = f->mode;
  s->state = f->state;
}

template <typename Call>
int32_t Forward(VURO_StreamMem* m, Call call) {
  VURO_Object* f = Before(m);
  const int32_t r = call(f);
  After(m);
  return r;
}

// Moves the data into a delete-on-close temporary StreamCDL file; 0, -5 when the file stream
// cannot be made, or the failure of naming, opening or writing it.
int32_t Spill(VURO_StreamMem* m) {
  VURO_Stream* s = &m->stream;
  if (s->mode != 2 && s->mode != 3) return kVURO_StBadOpenMode;
  VURO_Class* cdl = VURO_StreamCDLClass();
  VURO_Object* f = cdl ? VURO_New(cdl) : nullptr;
  if (!f) return kVURO_NoMemory;
  if (St(f)->state != 0) {
    VURO_Destruct(f);
    return kVURO_NoMemory;
  }
  VURO_StSetByteSwapping(f, s->byteSwapping);
  // The file gets a fresh name in the temporary folder, never the stream's own name: that
  // name is the caller's label (often relative, or that of a real output file), and a
  // delete-on-close file under it would land in the current folder and truncate, then
  // delete, a file that is there.
  int32_t r = VURO_StSetTemporary(f, 2);
  // The temporary file does not exist yet, so it is created for writing in either mode; it is
  // open for reading as well, and an update stream goes on in update mode over it.
  if (r == 0) r = VURO_StOpenWrite(f);
  if (r != 0) {
    VURO_Destruct(f);
    return r;
  }
  for (VURO_MemBlock* b = m->sentinel.next; b; b = b->next) {
    const int32_t n = b == LastBlock(m) ? m->lastFill : s->bufferSize;
    if (n > 0 && VURO_StWrite(f, b->data, n) != n) {
      VURO_Destruct(f);
      return kVURO_StWriteFailed;
    }
  }
  const int32_t mode = s->mode;
  if (const int32_t w = VURO_Slot<int32_t (*)(VURO_Object*)>(f, kVURO_StPutBuffer)(f)) {
    VURO_Destruct(f);
    return w;
  }
  St(f)->mode = mode;
  FreeBlocks(m);
  m->fileStream = f;
  m->spilled = 1;
  After(m);
  return 0;
}

int32_t Init(VURO_Object* o) {
  const int32_t r = BaseOp(o, kVURO_Init);
  if (r != 0 && r != kVURO_NotAvailable) return r;
  VURO_StreamMem* m = Me(o);
  m->memoryLimit = kVURO_MemLimit;
  m->sentinel = VURO_MemBlock{};
  m->first = m->current = &m->sentinel;
  m->lastFill = 0;
  m->spilled = 0;
  m->fileStream = nullptr;
  m->synced = nullptr;
  m->grow = 1;
  m->stream.state = 0;
  EmptyWindow(m);
  return 0;
}

// After a spill a new name stays with the memory stream (the base's SetName): renaming the file
// stream would close, and so delete, the temporary file that holds the data. A named stream
// keeps answering its own name; an unnamed one answers its temporary file's.
const char* GetName(VURO_Object* o) {
  VURO_StreamMem* m = Me(o);
  return m->spilled && !m->stream.name ? VURO_StGetName(m->fileStream) : m->stream.name;
}

void SetByteSwapping(VURO_Object* o, int32_t on) {
  VURO_StreamMem* m = Me(o);
  m->stream.byteSwapping = on;
  if (m->spilled) VURO_StSetByteSwapping(m->fileStream, on);
}

int32_t OpenWrite(VURO_Object* o) {
  VURO_StreamMem* m = Me(o);
  VURO_Stream* s = &m->stream;
  if (s->mode != 0) return kVURO_StOpenRefused;
  s->state = 0;
  FreeBlocks(m);
  s->mode = 2;
  m->grow = 1;
  EmptyWindow(m);  // the first write adds a block
  return 0;
}

int32_t OpenRead(VURO_Object* o) {
  VURO_StreamMem* m = Me(o);
  if (m->spilled) return Forward(m, VURO_StOpenRead);
  VURO_Stream* s = &m->stream;
  if (s->mode != 0 || DataLength(m) == 0) return kVURO_StOpenRefused;
  s->mode = 1;
  s->state = 0;
  Select(m, m->sentinel.next);
  return 0;
}

int32_t OpenUpdate(VURO_Object* o) {
  VURO_StreamMem* m = Me(o);
  if (m->spilled) return Forward(m, VURO_StOpenUpdate);
  VURO_Stream* s = &m->stream;
  if (s->mode != 0) return kVURO_StOpenRefused;
  s->mode = 3;
  s->state = 0;
  m->grow = 1;
  if (HasBlocks(m))
    Select(m, m->sentinel.next);
  else
    EmptyWindow(m);
  return 0;
}

// Runs an operation of the base with growing off: closing, flushing and seeking write what is
// pending but never add blocks.
template <typename Call>
int32_t WithoutGrowing(VURO_StreamMem* m, Call call) {
  m->grow = 0;
  const int32_t r = call();
  m->grow = 1;
  return r;
}

int32_t Close(VURO_Object* o) {
  VURO_StreamMem* m = Me(o);
  if (m->spilled) return Forward(m, VURO_StClose);
  const int32_t r = WithoutGrowing(m, [&] { return BaseOp(o, kVURO_StClose); });
  EmptyWindow(m);
  m->current = HasBlocks(m) ? m->sentinel.next : &m->sentinel;
  return r;
}

int32_t GetBuffer(VURO_Object* o) {
  VURO_StreamMem* m = Me(o);
  if (m->spilled)
    return Forward(m, [](VURO_Object* f) { return VURO_Slot<int32_t (*)(VURO_Object*)>(f, kVURO_StGetBuffer)(f); });
  VURO_Stream* s = &m->stream;
  uint8_t* p = s->position;
  const int32_t r = WithoutGrowing(m, [&] { return BaseOp(o, kVURO_StGetBuffer); });
  s->position = p;
  if (r != 0) return r;
  if (!HasBlocks(m) || m->current == &m->sentinel) return 0;
  if (s->position && s->position < s->windowEnd) return 0;
  if (m->current->next) {
    Select(m, m->current->next);
  } else {
    s->windowStart = s->position = s->windowEnd;  // after the last byte: nothing more to read
  }
  return 0;
}

int32_t PutBuffer(VURO_Object* o) {
  VURO_StreamMem* m = Me(o);
  if (m->spilled)
    return Forward(m, [](VURO_Object* f) { return VURO_Slot<int32_t (*)(VURO_Object*)>(f, kVURO_StPutBuffer)(f); });
  VURO_Stream* s = &m->stream;
  uint8_t* p = s->position;
  if (const int32_t r = BaseOp(o, kVURO_StPutBuffer)) return r;
  s->position = p;
  if (HasBlocks(m) && m->current == LastBlock(m) && p) {
    const auto at = static_cast<int32_t>(p - m->current->data);
    if (at > m->lastFill) m->lastFill = at;
  }
  if (!m->grow || s->position < s->writeLimit) return 0;
  if (HasBlocks(m) && m->current != &m->sentinel && m->current->next) {
    Select(m, m->current->next);
    return 0;
  }
  const bool withinLimit = m->memoryLimit >= DataLength(m) + s->bufferSize;
  if (withinLimit && AddBlock(m) == 0) return 0;
  // At the limit, or when a block could not be allocated, the data move into a file.
  const int32_t spill = Spill(m);
  if (spill == 0) return 0;
  if (!withinLimit && spill != kVURO_NoMemory) {
    // The file could not take the data: they go on growing in memory.
    m->memoryLimit = kGrownLimit;
    if (DataLength(m) + s->bufferSize <= m->memoryLimit && AddBlock(m) == 0) return 0;
  }
  s->state = kVURO_StNoStream;
  return kVURO_StNoStream;
}

int32_t Flush(VURO_Object* o) {
  VURO_StreamMem* m = Me(o);
  if (m->spilled) return Forward(m, VURO_StFlush);
  return WithoutGrowing(m, [&] { return BaseOp(o, kVURO_StFlush); });
}

int32_t Seek(VURO_Object* o, int32_t offset, int32_t origin) {
  VURO_StreamMem* m = Me(o);
  if (m->spilled) return Forward(m, [&](VURO_Object* f) { return VURO_StSeek(f, offset, origin); });
  VURO_Stream* s = &m->stream;
  const int32_t r = WithoutGrowing(
      m, [&] { return Base<int32_t (*)(VURO_Object*, int32_t, int32_t)>(kVURO_StSeek)(o, offset, origin); });
  if (r != 0 && r != kVURO_NotAvailable) return r;
  const int64_t length = DataLength(m);
  const int64_t here = AbsolutePosition(m);
  int64_t target;
  if (origin == 0)
    target = offset;
  else if (origin == 1)
    target = here + offset;
  else if (origin == 2)
    target = length - offset;
  else
    return kVURO_StBadSeek;
  if (target < 0 || target > length) return kVURO_StBadSeek;
  if (target == here && s->position) return 0;
  if (!HasBlocks(m)) return 0;
  if (target == length) {
    Select(m, LastBlock(m));
    s->position = m->current->data + m->lastFill;
    return 0;
  }
  const auto index = static_cast<int32_t>(target / s->bufferSize);
  VURO_MemBlock* b = m->current == &m->sentinel ? m->sentinel.next : m->current;
  while (b->index > index) b = b->previous;
  while (b->index < index) b = b->next;
  Select(m, b);
  s->position = b->data + target % s->bufferSize;
  return 0;
}

int32_t Tell(VURO_Object* o) {
  VURO_StreamMem* m = Me(o);
  if (m->spilled) return Forward(m, VURO_StTell);
  return static_cast<int32_t>(AbsolutePosition(m));
}

int32_t BytesAvailable(VURO_Object* o) {
  VURO_StreamMem* m = Me(o);
  if (m->spilled) return Forward(m, VURO_StBytesAvailable);
  if (m->stream.mode == 2) return -1;
  const int64_t n = DataLength(m) - AbsolutePosition(m);
  return n > 0 ? static_cast<int32_t>(n) : -1;
}

void Clear(VURO_Object* o) {
  VURO_StreamMem* m = Me(o);
  if (m->stream.mode != 0) VURO_StClose(o);
  FreeBlocks(m);
  EmptyWindow(m);
  Base<void (*)(VURO_Object*)>(kVURO_Clear)(o);
}

}  // namespace

extern "C" {

VURO_Class* VURO_StreamMemClass(void) {
  if (gMem) return gMem;
  gBase = VURO_CheckBase(VURO_StreamClass(), "Stream", 0x020301, 2);
  if (!gBase) return nullptr;
  VURO_Class* cls = VURO_NewClass(gBase, sizeof(VURO_StreamMem), kVURO_StreamSlots * sizeof(VURO_Op));
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Init, Init);
  VURO_SetSlot(cls, kVURO_Clear, Clear);
  VURO_SET_ANSWERS(cls, M);
  VURO_SetSlot(cls, kVURO_StGetName, GetName);
  VURO_SetSlot(cls, kVURO_StSetByteSwapping, SetByteSwapping);
  VURO_SetSlot(cls, kVURO_StOpenRead, OpenRead);
  VURO_SetSlot(cls, kVURO_StOpenWrite, OpenWrite);
  VURO_SetSlot(cls, kVURO_StOpenUpdate, OpenUpdate);
  VURO_SetSlot(cls, kVURO_StClose, Close);
  VURO_SetSlot(cls, kVURO_StGetBuffer, GetBuffer);
  VURO_SetSlot(cls, kVURO_StPutBuffer, PutBuffer);
  VURO_SetSlot(cls, kVURO_StFlush, Flush);
  VURO_SetSlot(cls, kVURO_StSeek, Seek);
  VURO_SetSlot(cls, kVURO_StTell, Tell);
  VURO_SetSlot(cls, kVURO_StBytesAvailable, BytesAvailable);
  gMem = cls;
  return gMem;
}
}
