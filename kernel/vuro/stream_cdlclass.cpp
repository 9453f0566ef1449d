#include "vuro/stream_cdlclass.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "reuse/fdb.h"
#include "reuse/pfs.h"

namespace {

VURO_Class* gBase = nullptr;
VURO_Class* gCDL = nullptr;

const VURO_ClassInfo kInfo = {"StreamCDL", &gBase, 0x03050101, 0x020301, 2, nullptr};
VURO_DEFINE_ANSWERS(D, kInfo)

VURO_StreamCDL* Cd(VURO_Object* o) { return reinterpret_cast<VURO_StreamCDL*>(o); }

template <typename F>
F Base(int slot) {
  return reinterpret_cast<F>(VURO_StreamClass()->ops[slot]);
}
int32_t BaseOp(VURO_Object* o, int slot) { return Base<int32_t (*)(VURO_Object*)>(slot)(o); }

void EmptyWindow(VURO_StreamCDL* c) {
  VURO_Stream* s = &c->stream;
  s->windowStart = s->windowEnd = s->position = c->fileMark = s->buffer;
}

// Closes a file the stream still holds open (temporary mode 2 keeps it open after Close).
int32_t CloseHeldFile(VURO_StreamCDL* c) {
  if (!c->file) return 0;
  FDB_FILE* f = c->file;
  c->file = nullptr;
  return fdb_close(f) == 0 ? 0 : kVURO_StFileLayer;
}

int32_t DeleteNamedFile(VURO_StreamCDL* c) {
  if (c->temporary != 1 || !c->stream.name) return 0;
  const int r = fdb_delete(c->stream.name);
  return r == 0 || r == ENOENT ? 0 : kVURO_StFileLayer;
}

int32_t Init(VURO_Object* o) {
  const int32_t r = BaseOp(o, kVURO_Init);
  if (r != 0 && r != kVURO_NotAvailable) return r;
  VURO_StreamCDL* c = Cd(o);
  VURO_Stream* s = &c->stream;
  c->temporary = 0;
  c->file = nullptr;
  s->buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(s->bufferSize)));
  if (!s->buffer) {
    s->bufferSize = 0;
    s->state = kVURO_NoMemory;
  } else {
    s->state = 0;
  }
  EmptyWindow(c);
  s->writeLimit = s->buffer;
  return 0;
}

int32_t SetName(VURO_Object* o, const char* name) {
  VURO_StreamCDL* c = Cd(o);
  if (c->stream.mode != 0 && c->stream.name) return kVURO_StInvalid;
  if (CloseHeldFile(c) != 0) return kVURO_StFileLayer;
  if (DeleteNamedFile(c) != 0) return kVURO_StFileLayer;
  return Base<int32_t (*)(VURO_Object*, const char*)>(kVURO_StSetName)(o, name);
}

int32_t SetTemporary(VURO_Object* o, int32_t mode) {
  VURO_StreamCDL* c = Cd(o);
  if (c->stream.mode != 0) return kVURO_StInvalid;
  if (CloseHeldFile(c) != 0) return kVURO_StFileLayer;
  if (mode != 0 && !c->stream.name) {
    char name[kPFS_PathMax];
    if (!PFS_make_temp(name, "stream_cdlclass")) return kVURO_StInvalid;
    if (const int32_t r = VURO_StSetName(o, name)) return r;
  }
  c->temporary = mode;
  return 0;
}

int32_t OpenForReading(VURO_Object* o, int32_t mode) {
  VURO_StreamCDL* c = Cd(o);
  VURO_Stream* s = &c->stream;
  if (!s->name || s->mode != 0 || !s->buffer) return kVURO_StOpenRefused;
  if (c->file) {
    // A temporary file kept open since it was written is read again from its start.
    if (FPUTP(c->file, 0) != 0) return kVURO_StFileLayer;
  } else {
    c->file = mode == 1 ? fdb_open_read(nullptr, s->name, nullptr, nullptr)
                        : fdb_open_update(nullptr, s->name, nullptr, 0);
    if (!c->file) return kVURO_StFileLayer;
  }
  s->mode = mode;
  s->state = 0;
  EmptyWindow(c);
  s->writeLimit = s->buffer;
  return 0;
}
int32_t OpenRead(VURO_Object* o) { return OpenForReading(o, 1); }
int32_t OpenUpdate(VURO_Object* o) { return OpenForReading(o, 3); }

int32_t OpenWrite(VURO_Object* o) {
  VURO_StreamCDL* c = Cd(o);
  VURO_Stream* s = &c->stream;
  if (!s->name || s->mode != 0 || !s->buffer) return kVURO_StOpenRefused;
  if (CloseHeldFile(c) != 0) return kVURO_StFileLayer;
  c->file = c->temporary == 2 ? fdb_open_write_temporary(nullptr, s->name, nullptr, nullptr)
                              : fdb_open_write(nullptr, s->name, nullptr, nullptr);
  if (!c->file) return kVURO_StFileLayer;
  s->mode = 2;
  s->state = 0;
  EmptyWindow(c);
  s->writeLimit = s->buffer + s->bufferSize;
  return 0;
}

int32_t Close(VURO_Object* o) {
  VURO_StreamCDL* c = Cd(o);
  int32_t r = BaseOp(o, kVURO_StClose);
  if (!c->file) return r;
  if (!c->stream.name && r == 0) r = kVURO_StInvalid;
  int failed;
  if (c->temporary == 2) {
    failed = fdb_flush(c->file);
  } else {
    failed = fdb_close(c->file);
    c->file = nullptr;
  }
  EmptyWindow(c);
  c->stream.writeLimit = c->stream.buffer;
  return failed != 0 && r == 0 ? kVURO_StFileLayer : r;
}

void Clear(VURO_Object* o) {
  VURO_StreamCDL* c = Cd(o);
  if (c->stream.mode != 0) VURO_StClose(o);
  CloseHeldFile(c);
  DeleteNamedFile(c);
  std::free(c->stream.buffer);
  c->stream.buffer = nullptr;
  Base<void (*)(VURO_Object*)>(kVURO_Clear)(o);
}

int32_t GetBuffer(VURO_Object* o) {
  VURO_StreamCDL* c = Cd(o);
  VURO_Stream* s = &c->stream;
  uint8_t* p = s->position;
  if (const int32_t r = BaseOp(o, kVURO_StGetBuffer)) return r;
  // In update mode the base has written the window up to the position, which leaves the file
  // standing there.
  if (s->mode == 3) p = c->fileMark;
  if (p == c->fileMark) {
    c->fileMark = s->windowStart;
  } else if (p < c->fileMark) {
    const size_t keep = static_cast<size_t>(c->fileMark - p);
    std::memmove(s->windowStart, p, keep);
    c->fileMark = s->windowStart + keep;
  } else {
    const long long at = FGETP(c->file);
    if (at < 0 || FPUTP(c->file, at + (p - c->fileMark)) < 0) {
      s->state = kVURO_StNoStream;
      return kVURO_StFileLayer;
    }
    c->fileMark = s->windowStart;
  }
  s->windowEnd = c->fileMark;
  const size_t room = static_cast<size_t>(s->buffer + s->bufferSize - c->fileMark);
  const size_t got = fdb_read(c->file, c->fileMark, room);
  if (fdb_last_error() != 0) {
    s->state = kVURO_StNoStream;
    return kVURO_StFileLayer;
  }
  c->fileMark += got;
  s->windowEnd = c->fileMark;
  return 0;
}

int32_t PutBuffer(VURO_Object* o) {
  VURO_StreamCDL* c = Cd(o);
  VURO_Stream* s = &c->stream;
  uint8_t* p = s->position;
  if (const int32_t r = BaseOp(o, kVURO_StPutBuffer)) return r;
  if (c->fileMark != s->windowStart) {
    const long long at = FGETP(c->file);
    if (at < 0 || FPUTP(c->file, at - (c->fileMark - s->windowStart)) < 0) {
      s->state = kVURO_StNoStream;
      return kVURO_StFileLayer;
    }
  }
  const size_t n = static_cast<size_t>(p - s->windowStart);
  if (n > 0 && fdb_write(c->file, s->windowStart, n) != 0) {
    s->state = kVURO_StNoStream;
    return kVURO_StFileLayer;
  }
  // A file open for update must be positioned between a write and a following read.
  if (n > 0 && s->mode == 3 && FPUTP(c->file, FGETP(c->file)) < 0) {
    s->state = kVURO_StNoStream;
    return kVURO_StFileLayer;
  }
  c->fileMark = s->windowEnd = s->windowStart;
  s->writeLimit = s->buffer + s->bufferSize;
  return 0;
}

int32_t Flush(VURO_Object* o) {
  VURO_StreamCDL* c = Cd(o);
  VURO_Stream* s = &c->stream;
  if (const int32_t r = BaseOp(o, kVURO_StFlush)) return r;
  if (!c->file || s->mode == 0) return 0;
  if (s->mode == 1) {
    const int32_t r = Base<int32_t (*)(VURO_Object*, int32_t, int32_t)>(kVURO_StSeek)(o, 0, 0);
    if (r != 0 && r != kVURO_NotAvailable) return r;
    EmptyWindow(c);
    const long long size = fdb_size(c->file);
    return size >= 0 && FPUTP(c->file, size) >= 0 ? 0 : kVURO_StFileLayer;
  }
  return fdb_flush(c->file) == 0 ? 0 : kVURO_StFileLayer;
}

int32_t Seek(VURO_Object* o, int32_t offset, int32_t origin) {
  VURO_StreamCDL* c = Cd(o);
  VURO_Stream* s = &c->stream;
  const int32_t r = Base<int32_t (*)(VURO_Object*, int32_t, int32_t)>(kVURO_StSeek)(o, offset, origin);
  if (r != 0 && r != kVURO_NotAvailable) return r;
  if (!c->file) return kVURO_StNoStream;
  long long target;
  if (origin == 0) {
    target = offset;
  } else if (origin == 1) {
    target = FGETP(c->file) + (s->position - c->fileMark) + offset;
  } else if (origin == 2) {
    target = fdb_size(c->file) - offset;  // Seek (n, 2) stands n bytes before the end
  } else {
    EmptyWindow(c);
    return kVURO_StBadSeek;
  }
  EmptyWindow(c);
  if (s->mode == 3) s->writeLimit = s->buffer;
  // A position before the start is refused; the file layer would take -1 as its end.
  if (target < 0) return kVURO_StBadSeek;
  return FPUTP(c->file, target) == target ? 0 : kVURO_StFileLayer;
}

int32_t Tell(VURO_Object* o) {
  VURO_StreamCDL* c = Cd(o);
  if (!c->file) return -1;
  const long long at = FGETP(c->file);
  if (at < 0) return -1;
  return static_cast<int32_t>(at + (c->stream.position - c->fileMark));
}

int32_t BytesAvailable(VURO_Object* o) {
  VURO_StreamCDL* c = Cd(o);
  VURO_Stream* s = &c->stream;
  if ((s->mode != 1 && s->mode != 3) || !c->file) return -1;
  const long long at = FGETP(c->file);
  const long long size = fdb_size(c->file);
  if (at < 0 || size < 0) return -1;
  const long long n = (size - at) + (c->fileMark - s->position);
  return n > 0 ? static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n) : -1;
}

}  // namespace

extern "C" {

VURO_Class* VURO_StreamCDLClass(void) {
  if (gCDL) return gCDL;
  gBase = VURO_CheckBase(VURO_StreamClass(), "Stream", 0x020301, 2);
  if (!gBase) return nullptr;
  VURO_Class* cls =
      VURO_NewClass(gBase, sizeof(VURO_StreamCDL), kVURO_StreamCDLSlots * sizeof(VURO_Op));
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Init, Init);
  VURO_SetSlot(cls, kVURO_Clear, Clear);
  VURO_SET_ANSWERS(cls, D);
  VURO_SetSlot(cls, kVURO_StSetName, SetName);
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
  VURO_SetSlot(cls, kVURO_StSetTemporary, SetTemporary);
  gCDL = cls;
  return gCDL;
}

int32_t VURO_StSetTemporary(VURO_Object* s, int32_t mode) {
  // Slot 33 of a StreamCLib is Attach: ask the class, not the table size.
  char name[] = "StreamCDL";
  if (!s || VURO_IsOfType(s, name) != 1) return kVURO_NotAvailable;
  return VURO_Slot<int32_t (*)(VURO_Object*, int32_t)>(s, kVURO_StSetTemporary)(s, mode);
}
}
