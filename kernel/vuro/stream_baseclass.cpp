#include "vuro/stream_baseclass.h"

#include <cstdlib>
#include <cstring>

namespace {

VURO_Class* gRootBase = nullptr;
VURO_Class* gStream = nullptr;
VURO_Class* gStreamBase = nullptr;  // base of StreamCLib
VURO_Class* gCLib = nullptr;

constexpr int32_t kBufferSize = 16384;

const VURO_Method kMethods[] = {
    {"SetName", kVURO_StSetName, 1},
    {"GetName", kVURO_StGetName, 1},
    {"OpenRead", kVURO_StOpenRead, 1},
    {"OpenWrite", kVURO_StOpenWrite, 1},
    {"OpenUpdate", kVURO_StOpenUpdate, 1},
    {"Close", kVURO_StClose, 1},
    {"Read", kVURO_StRead, 1},
    {"ReadByte", kVURO_StReadByte, 1},
    {"ReadWord", kVURO_StReadWord, 1},
    {"ReadLong", kVURO_StReadLong, 1},
    {"Write", kVURO_StWrite, 1},
    {"WriteByte", kVURO_StWriteByte, 1},
    {"WriteWord", kVURO_StWriteWord, 1},
    {"WriteLong", kVURO_StWriteLong, 1},
    {"Seek", kVURO_StSeek, 1},
    {"BytesAvailable", kVURO_StBytesAvailable, 1},
    {"SetByteSwapping", kVURO_StSetByteSwapping, 1},
    {"GetBuffer", kVURO_StGetBuffer, 0},
    {"PutBuffer", kVURO_StPutBuffer, 0},
    {"Flush", kVURO_StFlush, 1},
    {"Tell", kVURO_StTell, 1},
    {nullptr, 0, 0},
};
const VURO_ClassInfo kStreamInfo = {"Stream", &gRootBase, 0x02030102, 0x000002, 3, kMethods};
const VURO_ClassInfo kCLibInfo = {"StreamCLib", &gStreamBase, 0x03050100, 0x020301, 2, nullptr};
VURO_DEFINE_ANSWERS(S, kStreamInfo)
VURO_DEFINE_ANSWERS(F, kCLibInfo)

VURO_Stream* St(VURO_Object* o) { return reinterpret_cast<VURO_Stream*>(o); }
VURO_StreamCLib* Cl(VURO_Object* o) { return reinterpret_cast<VURO_StreamCLib*>(o); }

int32_t GetBuffer(VURO_Object* s) { return VURO_Slot<int32_t (*)(VURO_Object*)>(s, kVURO_StGetBuffer)(s); }
int32_t PutBuffer(VURO_Object* s) { return VURO_Slot<int32_t (*)(VURO_Object*)>(s, kVURO_StPutBuffer)(s); }

// Stream (abstract).
int32_t SInit(VURO_Object* o) {
  if (const int32_t r = VURO_RootInit(o)) return r;
  VURO_Stream* s = St(o);
  s->bufferSize = kBufferSize;
  s->state = kVURO_StNoStream;
  s->position = s->windowStart = s->windowEnd = s->writeLimit = nullptr;
  return kVURO_NotAvailable;
}

int32_t SSetName(VURO_Object* o, const char* name) {
  VURO_Stream* s = St(o);
  if (s->mode != 0 && s->name) return kVURO_StInvalid;
  std::free(s->name);
  s->name = nullptr;
  if (!name) return 0;
  s->name = strdup(name);
  return s->name ? 0 : kVURO_NoMemory;
}

void SClear(VURO_Object* o) {
  VURO_Stream* s = St(o);
  if (s->mode != 0) VURO_StClose(o);
  std::free(s->name);
  s->name = nullptr;
  s->state = kVURO_StNoStream;
  s->position = s->windowStart = s->windowEnd = s->writeLimit = nullptr;
  VURO_RootClear(o);
}

const char* SGetName(VURO_Object* o) { return St(o)->name; }
int32_t SOpenRead(VURO_Object* o) {
  St(o)->mode = 1;
  return 0;
}
int32_t SOpenWrite(VURO_Object* o) {
  St(o)->mode = 2;
  return 0;
}
int32_t SOpenUpdate(VURO_Object* o) {
  St(o)->mode = 3;
  return 0;
}

int32_t SClose(VURO_Object* o) {
  VURO_Stream* s = St(o);
  if (s->mode == 0) return 0;
  if (s->state != 0 || s->mode == 1) {
    s->mode = 0;
    return 0;
  }
  const int32_t r = PutBuffer(o);
  s->mode = 0;
  return r;
}

int32_t SRead(VURO_Object* o, void* destination, int32_t n) {
  VURO_Stream* s = St(o);
  if (s->state != 0) return s->state;
  if (n <= 0) return 0;
  auto* out = static_cast<uint8_t*>(destination);
  int32_t copied = 0;
  while (copied < n) {
    if (s->position >= s->windowEnd) {
      if (GetBuffer(o) != 0 || s->state != 0 || s->position >= s->windowEnd) break;
    }
    const auto have = static_cast<int32_t>(s->windowEnd - s->position);
    const int32_t take = have < n - copied ? have : n - copied;
    std::memcpy(out + copied, s->position, static_cast<size_t>(take));
    s->position += take;
    copied += take;
  }
  return copied > 0 ? copied : (s->state != 0 ? s->state : 0);
}

int32_t SReadByte(VURO_Object* o) {
  VURO_Stream* s = St(o);
  if (s->state != 0) return 0;
  if (s->position >= s->windowEnd) {
    if (GetBuffer(o) != 0 || s->position >= s->windowEnd) return 0;
  }
  return *s->position++;
}

int32_t SReadWord(VURO_Object* o) {
  VURO_Stream* s = St(o);
  const int32_t a = VURO_StReadByte(o);
  if (s->state != 0) return 0;
  const int32_t b = VURO_StReadByte(o);
  if (s->state != 0) return 0;
  return s->byteSwapping ? (b << 8) | a : (a << 8) | b;
}

int32_t SReadLong(VURO_Object* o) {
  VURO_Stream* s = St(o);
  const auto a = static_cast<uint32_t>(VURO_StReadWord(o));
  if (s->state != 0) return 0;
  const auto b = static_cast<uint32_t>(VURO_StReadWord(o));
  if (s->state != 0) return 0;
  return static_cast<int32_t>(s->byteSwapping ? (b << 16) | a : (a << 16) | b);
}

int32_t SWrite(VURO_Object* o, const void* source, int32_t n) {
  VURO_Stream* s = St(o);
  if (s->state != 0 || n < 1) return 0;
  const auto* in = static_cast<const uint8_t*>(source);
  int32_t copied = 0;
  while (copied < n) {
    if (s->position >= s->writeLimit) {
      if (PutBuffer(o) != 0 || s->position >= s->writeLimit) break;
    }
    const auto room = static_cast<int32_t>(s->writeLimit - s->position);
    const int32_t put = room < n - copied ? room : n - copied;
    std::memcpy(s->position, in + copied, static_cast<size_t>(put));
    s->position += put;
    copied += put;
  }
  return copied;
}

int32_t SWriteByte(VURO_Object* o, int32_t byte) {
  VURO_Stream* s = St(o);
  if (s->state != 0) return s->state;
  if (s->position >= s->writeLimit) {
    if (const int32_t r = PutBuffer(o)) return r;
    if (s->position >= s->writeLimit) return kVURO_StWriteFailed;
  }
  *s->position++ = static_cast<uint8_t>(byte);
  return 0;
}

int32_t SWriteWord(VURO_Object* o, int32_t word) {
  const int32_t hi = (word >> 8) & 0xFF, lo = word & 0xFF;
  const bool swap = St(o)->byteSwapping != 0;
  if (const int32_t r = VURO_StWriteByte(o, swap ? lo : hi)) return r;
  return VURO_StWriteByte(o, swap ? hi : lo);
}

int32_t SWriteLong(VURO_Object* o, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  const auto hi = static_cast<int32_t>(v >> 16), lo = static_cast<int32_t>(v & 0xFFFF);
  const bool swap = St(o)->byteSwapping != 0;
  if (const int32_t r = VURO_StWriteWord(o, swap ? lo : hi)) return r;
  return VURO_StWriteWord(o, swap ? hi : lo);
}

int32_t SSeek(VURO_Object* o, int32_t, int32_t) {
  VURO_Stream* s = St(o);
  if (s->state == kVURO_StEnd) s->state = 0;
  if (s->state != 0) return s->state;
  if (s->mode == 2 || s->mode == 3) {
    if (const int32_t r = PutBuffer(o)) return r;
  }
  return kVURO_NotAvailable;
}

int32_t SBytesAvailable(VURO_Object*) { return -1; }
int32_t STell(VURO_Object*) { return kVURO_NotAvailable; }
void SSetByteSwapping(VURO_Object* o, int32_t on) { St(o)->byteSwapping = on; }

int32_t SGetBuffer(VURO_Object* o) {
  VURO_Stream* s = St(o);
  if (s->state != 0) return s->state;
  if (s->mode != 1 && s->mode != 3) return kVURO_StBadMode;
  if (s->mode == 3) {
    if (const int32_t r = PutBuffer(o)) return r;
  }
  s->position = s->windowStart;
  return 0;
}

int32_t SPutBuffer(VURO_Object* o) {
  VURO_Stream* s = St(o);
  if (s->state != 0) return s->state;
  if (s->mode != 2 && s->mode != 3) return kVURO_StBadMode;
  s->position = s->windowStart;
  return 0;
}

int32_t SFlush(VURO_Object* o) {
  VURO_Stream* s = St(o);
  if (s->state != 0) return s->state;
  return s->mode == 2 || s->mode == 3 ? PutBuffer(o) : 0;
}

// StreamCLib.
template <typename F>
F StreamOp(int slot) {
  return reinterpret_cast<F>(gStream->ops[slot]);
}

void EmptyWindow(VURO_StreamCLib* c) {
  VURO_Stream* s = &c->stream;
  s->windowStart = s->windowEnd = s->position = c->fileMark = s->buffer;
}

int32_t FInit(VURO_Object* o) {
  const int32_t r = SInit(o);
  if (r != 0 && r != kVURO_NotAvailable) return r;
  VURO_StreamCLib* c = Cl(o);
  VURO_Stream* s = &c->stream;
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

int32_t FOpen(VURO_Object* o, int32_t mode) {
  VURO_StreamCLib* c = Cl(o);
  VURO_Stream* s = &c->stream;
  if (!s->name || s->mode != 0 || !s->buffer) return kVURO_StOpenRefused;
  const char* how = mode == 1 ? "rb" : (mode == 2 ? "wb" : "r+b");
  FILE* file = std::fopen(s->name, how);
  if (!file && mode == 3) file = std::fopen(s->name, "w+b");
  if (!file) return kVURO_StOpenRefused;
  c->file = file;
  s->mode = mode;
  s->state = 0;
  EmptyWindow(c);
  s->writeLimit = mode == 2 ? s->buffer + s->bufferSize : s->buffer;
  return 0;
}
int32_t FOpenRead(VURO_Object* o) { return FOpen(o, 1); }
int32_t FOpenWrite(VURO_Object* o) { return FOpen(o, 2); }
int32_t FOpenUpdate(VURO_Object* o) { return FOpen(o, 3); }

int32_t FClose(VURO_Object* o) {
  VURO_StreamCLib* c = Cl(o);
  const int32_t r = StreamOp<int32_t (*)(VURO_Object*)>(kVURO_StClose)(o);
  if (!c->file) return r;
  if (!c->stream.name) return r != 0 ? r : kVURO_StAttached;
  // A failed fclose still releases the FILE: it is forgotten either way, so that it is never
  // closed twice.
  const int closed = std::fclose(c->file);
  c->file = nullptr;
  if (closed != 0) return r != 0 ? r : kVURO_StCloseFailed;
  return r;
}

void FClear(VURO_Object* o) {
  VURO_StreamCLib* c = Cl(o);
  if (c->stream.mode != 0) VURO_StClose(o);
  if (c->file && c->stream.name) std::fclose(c->file);
  c->file = nullptr;
  std::free(c->stream.buffer);
  c->stream.buffer = nullptr;
  SClear(o);
}

int32_t FGetBuffer(VURO_Object* o) {
  VURO_StreamCLib* c = Cl(o);
  VURO_Stream* s = &c->stream;
  uint8_t* p = s->position;
  if (const int32_t r = SGetBuffer(o)) return r;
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
    std::fseek(c->file, static_cast<long>(p - c->fileMark), SEEK_CUR);
    c->fileMark = s->windowStart;
  }
  s->windowEnd = c->fileMark;
  const size_t room = static_cast<size_t>(s->buffer + s->bufferSize - c->fileMark);
  const size_t got = std::fread(c->fileMark, 1, room, c->file);
  if (got == 0) {
    if (std::ferror(c->file)) return s->state = kVURO_StReadFailed;
    if (c->fileMark == s->windowStart) return s->state = kVURO_StEnd;
  }
  c->fileMark += got;
  s->windowEnd = c->fileMark;
  return 0;
}

int32_t FPutBuffer(VURO_Object* o) {
  VURO_StreamCLib* c = Cl(o);
  VURO_Stream* s = &c->stream;
  uint8_t* p = s->position;
  if (const int32_t r = SPutBuffer(o)) return r;
  if (c->fileMark != s->windowStart) std::fseek(c->file, -static_cast<long>(c->fileMark - s->windowStart), SEEK_CUR);
  const size_t n = static_cast<size_t>(p - s->windowStart);
  if (n > 0 && std::fwrite(s->windowStart, 1, n, c->file) != n) {
    s->state = kVURO_StNoStream;
    return kVURO_StWriteFailed;
  }
  // A file open for update must be positioned between a write and a following read.
  if (n > 0 && s->mode == 3) std::fseek(c->file, 0, SEEK_CUR);
  c->fileMark = s->windowEnd = s->windowStart;
  s->writeLimit = s->buffer + s->bufferSize;
  return 0;
}

int32_t FFlush(VURO_Object* o) {
  VURO_StreamCLib* c = Cl(o);
  VURO_Stream* s = &c->stream;
  if (const int32_t r = SFlush(o)) return r;
  if (s->mode == 1) {
    const int32_t r = SSeek(o, 0, 0);
    if (r != 0 && r != kVURO_NotAvailable) return r;
    EmptyWindow(c);
    return std::fseek(c->file, 0, SEEK_END) == 0 ? 0 : kVURO_StInvalid;
  }
  return std::fflush(c->file) == 0 ? 0 : kVURO_StWriteFailed;
}

int32_t FSeek(VURO_Object* o, int32_t offset, int32_t origin) {
  VURO_StreamCLib* c = Cl(o);
  VURO_Stream* s = &c->stream;
  const int32_t r = SSeek(o, offset, origin);
  if (r != 0 && r != kVURO_NotAvailable) return r;
  long off = offset;
  if (origin == 1) off -= static_cast<long>(c->fileMark - s->position);
  EmptyWindow(c);
  if (s->mode == 3) s->writeLimit = s->buffer;
  // Like the file-layer stream, an unknown origin leaves the window empty: the stream then
  // stands where its FILE stands.
  if (origin < 0 || origin > 2) return kVURO_StBadSeek;
  const int whence = origin == 0 ? SEEK_SET : (origin == 1 ? SEEK_CUR : SEEK_END);
  return std::fseek(c->file, off, whence) == 0 ? 0 : kVURO_StInvalid;
}

int32_t FTell(VURO_Object* o) {
  VURO_StreamCLib* c = Cl(o);
  if (!c->file) return -1;
  const long at = std::ftell(c->file);
  if (at < 0) return -1;
  return static_cast<int32_t>(at + (c->stream.position - c->fileMark));
}

int32_t FBytesAvailable(VURO_Object* o) {
  VURO_StreamCLib* c = Cl(o);
  VURO_Stream* s = &c->stream;
  if ((s->mode != 1 && s->mode != 3) || s->state != 0 || !c->file) return -1;
  const long at = std::ftell(c->file);
  if (at < 0) return -1;
  if (std::fseek(c->file, 0, SEEK_END) != 0) return kVURO_StInvalid;
  const long end = std::ftell(c->file);
  if (std::fseek(c->file, at, SEEK_SET) != 0) return kVURO_StInvalid;
  const long n = end - at + (c->fileMark - s->position);
  return n > 0 ? static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n) : -1;
}

int32_t FAttach(VURO_Object* o, FILE* file, int32_t mode) {
  VURO_StreamCLib* c = Cl(o);
  VURO_Stream* s = &c->stream;
  if (!file || mode < 1 || mode > 3 || !s->buffer) return kVURO_StInvalid;
  if (s->mode != 0) VURO_StClose(o);
  if (c->file && s->name) std::fclose(c->file);
  std::free(s->name);
  s->name = nullptr;
  c->file = file;
  s->mode = mode;
  s->state = 0;
  EmptyWindow(c);
  s->writeLimit = mode == 2 ? s->buffer + s->bufferSize : s->buffer;
  return 0;
}

}  // namespace

extern "C" {

VURO_Class* VURO_StreamClass(void) {
  if (gStream) return gStream;
  gRootBase = VURO_CheckBase(VURO_RootClass(), "DOVUDI", 0x000002, 3);
  if (!gRootBase) return nullptr;
  VURO_Class* cls = VURO_NewClass(gRootBase, sizeof(VURO_Stream), kVURO_StreamSlots * sizeof(VURO_Op));
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Init, SInit);
  VURO_SetSlot(cls, kVURO_Clear, SClear);
  VURO_SET_ANSWERS(cls, S);
  VURO_SetSlot(cls, kVURO_StSetName, SSetName);
  VURO_SetSlot(cls, kVURO_StGetName, SGetName);
  VURO_SetSlot(cls, kVURO_StOpenRead, SOpenRead);
  VURO_SetSlot(cls, kVURO_StOpenWrite, SOpenWrite);
  VURO_SetSlot(cls, kVURO_StOpenUpdate, SOpenUpdate);
  VURO_SetSlot(cls, kVURO_StClose, SClose);
  VURO_SetSlot(cls, kVURO_StRead, SRead);
  VURO_SetSlot(cls, kVURO_StReadByte, SReadByte);
  VURO_SetSlot(cls, kVURO_StReadWord, SReadWord);
  VURO_SetSlot(cls, kVURO_StReadLong, SReadLong);
  VURO_SetSlot(cls, kVURO_StWrite, SWrite);
  VURO_SetSlot(cls, kVURO_StWriteByte, SWriteByte);
  VURO_SetSlot(cls, kVURO_StWriteWord, SWriteWord);
  VURO_SetSlot(cls, kVURO_StWriteLong, SWriteLong);
  VURO_SetSlot(cls, kVURO_StSeek, SSeek);
  VURO_SetSlot(cls, kVURO_StBytesAvailable, SBytesAvailable);
  VURO_SetSlot(cls, kVURO_StSetByteSwapping, SSetByteSwapping);
  VURO_SetSlot(cls, kVURO_StGetBuffer, SGetBuffer);
  VURO_SetSlot(cls, kVURO_StPutBuffer, SPutBuffer);
  VURO_SetSlot(cls, kVURO_StFlush, SFlush);
  VURO_SetSlot(cls, kVURO_StTell, STell);
  gStream = cls;
  return gStream;
}

VURO_Class* VURO_StreamCLibClass(void) {
  if (gCLib) return gCLib;
  gStreamBase = VURO_CheckBase(VURO_StreamClass(), "Stream", 0x020301, 2);
  if (!gStreamBase) return nullptr;
  VURO_Class* cls = VURO_NewClass(gStreamBase, sizeof(VURO_StreamCLib), kVURO_StreamCLibSlots * sizeof(VURO_Op));
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Init, FInit);
  VURO_SetSlot(cls, kVURO_Clear, FClear);
  VURO_SET_ANSWERS(cls, F);
  VURO_SetSlot(cls, kVURO_StOpenRead, FOpenRead);
  VURO_SetSlot(cls, kVURO_StOpenWrite, FOpenWrite);
  VURO_SetSlot(cls, kVURO_StOpenUpdate, FOpenUpdate);
  VURO_SetSlot(cls, kVURO_StClose, FClose);
  VURO_SetSlot(cls, kVURO_StGetBuffer, FGetBuffer);
  VURO_SetSlot(cls, kVURO_StPutBuffer, FPutBuffer);
  VURO_SetSlot(cls, kVURO_StFlush, FFlush);
  VURO_SetSlot(cls, kVURO_StSeek, FSeek);
  VURO_SetSlot(cls, kVURO_StTell, FTell);
  VURO_SetSlot(cls, kVURO_StBytesAvailable, FBytesAvailable);
  VURO_SetSlot(cls, kVURO_StAttach, FAttach);
  gCLib = cls;
  return gCLib;
}

#define ST_CALL(slot, type, ...) VURO_Slot<type>(s, slot)(s, ##__VA_ARGS__)
int32_t VURO_StSetName(VURO_Object* s, const char* n) {
  return ST_CALL(kVURO_StSetName, int32_t(*)(VURO_Object*, const char*), n);
}
const char* VURO_StGetName(VURO_Object* s) { return ST_CALL(kVURO_StGetName, const char* (*)(VURO_Object*)); }
int32_t VURO_StOpenRead(VURO_Object* s) { return ST_CALL(kVURO_StOpenRead, int32_t(*)(VURO_Object*)); }
int32_t VURO_StOpenWrite(VURO_Object* s) { return ST_CALL(kVURO_StOpenWrite, int32_t(*)(VURO_Object*)); }
int32_t VURO_StOpenUpdate(VURO_Object* s) { return ST_CALL(kVURO_StOpenUpdate, int32_t(*)(VURO_Object*)); }
int32_t VURO_StClose(VURO_Object* s) { return ST_CALL(kVURO_StClose, int32_t(*)(VURO_Object*)); }
int32_t VURO_StRead(VURO_Object* s, void* d, int32_t n) {
  return ST_CALL(kVURO_StRead, int32_t(*)(VURO_Object*, void*, int32_t), d, n);
}
int32_t VURO_StReadByte(VURO_Object* s) { return ST_CALL(kVURO_StReadByte, int32_t(*)(VURO_Object*)); }
int32_t VURO_StReadWord(VURO_Object* s) { return ST_CALL(kVURO_StReadWord, int32_t(*)(VURO_Object*)); }
int32_t VURO_StReadLong(VURO_Object* s) { return ST_CALL(kVURO_StReadLong, int32_t(*)(VURO_Object*)); }
int32_t VURO_StWrite(VURO_Object* s, const void* d, int32_t n) {
  return ST_CALL(kVURO_StWrite, int32_t(*)(VURO_Object*, const void*, int32_t), d, n);
}
int32_t VURO_StWriteByte(VURO_Object* s, int32_t v) {
  return ST_CALL(kVURO_StWriteByte, int32_t(*)(VURO_Object*, int32_t), v);
}
int32_t VURO_StWriteWord(VURO_Object* s, int32_t v) {
  return ST_CALL(kVURO_StWriteWord, int32_t(*)(VURO_Object*, int32_t), v);
}
int32_t VURO_StWriteLong(VURO_Object* s, int32_t v) {
  return ST_CALL(kVURO_StWriteLong, int32_t(*)(VURO_Object*, int32_t), v);
}
int32_t VURO_StSeek(VURO_Object* s, int32_t off, int32_t origin) {
  return ST_CALL(kVURO_StSeek, int32_t(*)(VURO_Object*, int32_t, int32_t), off, origin);
}
int32_t VURO_StBytesAvailable(VURO_Object* s) { return ST_CALL(kVURO_StBytesAvailable, int32_t(*)(VURO_Object*)); }
void VURO_StSetByteSwapping(VURO_Object* s, int32_t on) {
  ST_CALL(kVURO_StSetByteSwapping, void (*)(VURO_Object*, int32_t), on);
}
int32_t VURO_StFlush(VURO_Object* s) { return ST_CALL(kVURO_StFlush, int32_t(*)(VURO_Object*)); }
int32_t VURO_StTell(VURO_Object* s) { return ST_CALL(kVURO_StTell, int32_t(*)(VURO_Object*)); }
int32_t VURO_StAttach(VURO_Object* s, FILE* f, int32_t mode) {
  // Slot 33 of a StreamCDL is SetTemporary: ask the class, not the table size.
  char name[] = "StreamCLib";
  if (!s || VURO_IsOfType(s, name) != 1) return kVURO_NotAvailable;
  return ST_CALL(kVURO_StAttach, int32_t(*)(VURO_Object*, FILE*, int32_t), f, mode);
}
#undef ST_CALL
int32_t VURO_StState(VURO_Object* s) { return St(s)->state; }

int32_t VURO_WriteClassName(VURO_Object* object, VURO_Object* stream) {
  char name[kVURO_TypeBuffer] = {};
  if (!VURO_IsOfType(object, name)) return 1;
  const size_t length = std::strlen(name);
  // The length travels in one byte and class names are at most 127 characters: a longer
  // name would be written with a wrapped length and could not be read back.
  if (length > kVURO_NameMax) return 1;
  VURO_StWriteByte(stream, static_cast<int32_t>(length));
  if (length > 0) VURO_StWrite(stream, name, static_cast<int32_t>(length + 1));
  return 0;
}

VURO_Class* VURO_ReadClass(VURO_Object* stream) {
  const int32_t n = VURO_StReadByte(stream);
  if (VURO_StState(stream) != 0 || n > kVURO_NameMax) return nullptr;
  char name[kVURO_TypeBuffer] = {};
  if (VURO_StRead(stream, name, n + 1) != n + 1 || name[n] != '\0') return nullptr;
  return VURO_FindClass(name);
}
}
