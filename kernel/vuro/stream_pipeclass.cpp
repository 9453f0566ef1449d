#include "vuro/stream_pipeclass.h"

#include <cstddef>

#include "vuro/control_baseclass.h"

namespace {

VURO_Class* gBase = nullptr;
VURO_Class* gPipe = nullptr;
VURO_Class* gControlBase = nullptr;
VURO_Class* gControl = nullptr;

const VURO_Method kPipeMethods[] = {
    {"Connect", kVURO_PiConnect, 1},           {"Disconnect", kVURO_PiDisconnect, 1},
    {"Connection", kVURO_PiConnection, 1},     {"TransferOwnership", kVURO_PiTransferOwnership, 1},
    {"HasOwnership", kVURO_PiHasOwnership, 1}, {nullptr, 0, 0},
};
const VURO_Method kControlMethods[] = {
    {"Option", kVURO_CpOption, 1}, {"Name", kVURO_CpName, 1}, {nullptr, 0, 0}};
const VURO_ClassInfo kPipeInfo = {"StreamPipe", &gBase, 0x03050100, 0x020301, 2, kPipeMethods};
const VURO_ClassInfo kControlInfo = {"StreamControlPipe", &gControlBase, 0x04050000, 0x030501, 0,
                                     kControlMethods};
VURO_DEFINE_ANSWERS(P, kPipeInfo)
VURO_DEFINE_ANSWERS(C, kControlInfo)

#define CP_FIELD(f) static_cast<uint16_t>(offsetof(VURO_StreamControlPipe, f))
const VURO_Option kOptions[] = {
    {"CONTROLLER", kVURO_Object, 0, CP_FIELD(controller), 8, 0, 0, 0},
    {"ERRORLEVEL", kVURO_Integer, 0, CP_FIELD(errorLevel), 4, 0, 1, 5},
    {"DESCRIPTION", kVURO_String, 0, CP_FIELD(description), 8, 0, 0, 0},
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};
#undef CP_FIELD

VURO_StreamPipe* Pi(VURO_Object* o) { return reinterpret_cast<VURO_StreamPipe*>(o); }
VURO_Stream* St(VURO_Object* o) { return reinterpret_cast<VURO_Stream*>(o); }

// Before a forwarded call: the bytes the caller moved inline are handed to the connected
// stream.
VURO_Object* Before(VURO_Object* o) {
  VURO_StreamPipe* p = Pi(o);
  if (p->connected && p->stream.position != p->synced) St(p->connected)->position = p->stream.position;
  return p->connected;
}

// After a forwarded call: the pipe mirrors the connected stream's whole window. (Taking only
// the position after reads, writes and seeks would leave the pipe a window end the connected
// stream has moved on from, and an inline reader would read stale bytes.)
void After(VURO_Object* o) {
  VURO_StreamPipe* p = Pi(o);
  VURO_Stream* c = St(p->connected);
  p->stream.position = p->synced = c->position;
  p->stream.buffer = c->buffer;
  p->stream.windowStart = c->windowStart;
  p->stream.windowEnd = c->windowEnd;
  p->stream.writeLimit = c->writeLimit;
  p->stream.mode = c->mode;
  p->stream.state = c->state;
}

int32_t Init(VURO_Object* o) {
  VURO_Class* stream = VURO_StreamClass();
  const int32_t r = VURO_Slot<int32_t (*)(VURO_Object*)>(stream, kVURO_Init)(o);
  if (r != 0 && r != kVURO_NotAvailable) return r;
  Pi(o)->connected = nullptr;
  Pi(o)->owns = 1;
  return 0;
}

void Disconnect(VURO_Object* o) {
  VURO_StreamPipe* p = Pi(o);
  if (!p->connected) return;
  VURO_Stream* s = &p->stream;
  s->state = kVURO_StNoStream;
  s->name = nullptr;
  s->bufferSize = 0;
  s->byteSwapping = 0;
  s->mode = 0;
  s->buffer = s->position = s->windowStart = s->windowEnd = s->writeLimit = nullptr;
  p->synced = nullptr;
  p->connected = nullptr;
}

int32_t Connect(VURO_Object* o, VURO_Object* stream) {
  Disconnect(o);
  if (!stream) return kVURO_StInvalid;
  VURO_StreamPipe* p = Pi(o);
  VURO_Stream* c = St(stream);
  p->connected = stream;
  p->stream.name = c->name;
  p->stream.bufferSize = c->bufferSize;
  p->stream.byteSwapping = c->byteSwapping;
  After(o);
  return 0;
}

void Clear(VURO_Object* o) {
  VURO_StreamPipe* p = Pi(o);
  VURO_Object* c = p->connected;
  if (c) {
    Disconnect(o);
    if (p->owns) VURO_Destruct(c);
  }
  p->stream.mode = 0;  // the pipe's own fields hold nothing to close or free
  VURO_Slot<void (*)(VURO_Object*)>(VURO_StreamClass(), kVURO_Clear)(o);
}

VURO_Object* Connection(VURO_Object* o) { return Pi(o)->connected; }
void TransferOwnership(VURO_Object* o, int32_t owns) { Pi(o)->owns = owns; }
int32_t HasOwnership(VURO_Object* o) { return Pi(o)->owns; }

int32_t SetName(VURO_Object* o, const char* name) {
  VURO_Object* c = Before(o);
  if (!c) return 0;
  const int32_t r = VURO_StSetName(c, name);
  Pi(o)->stream.name = St(c)->name;
  After(o);
  return r;
}
const char* GetName(VURO_Object* o) { return Pi(o)->connected ? VURO_StGetName(Pi(o)->connected) : nullptr; }
void SetByteSwapping(VURO_Object* o, int32_t on) {
  Pi(o)->stream.byteSwapping = on;
  if (Pi(o)->connected) VURO_StSetByteSwapping(Pi(o)->connected, on);
}

// Forwarded operations.
#define PIPE_OP0(name, call)                           \
  int32_t name(VURO_Object* o) {                       \
    VURO_Object* c = Before(o);                        \
    if (!c) return kVURO_StNoStream;                   \
    const int32_t r = call(c);                         \
    After(o);                                  \
    return r;                                          \
  }
PIPE_OP0(OpenRead, VURO_StOpenRead)
PIPE_OP0(OpenWrite, VURO_StOpenWrite)
PIPE_OP0(OpenUpdate, VURO_StOpenUpdate)
PIPE_OP0(Close, VURO_StClose)
PIPE_OP0(ReadByte, VURO_StReadByte)
PIPE_OP0(ReadWord, VURO_StReadWord)
PIPE_OP0(ReadLong, VURO_StReadLong)
PIPE_OP0(BytesAvailable, VURO_StBytesAvailable)
PIPE_OP0(Flush, VURO_StFlush)
PIPE_OP0(Tell, VURO_StTell)
#undef PIPE_OP0

int32_t CallSlot(VURO_Object* c, int slot) { return VURO_Slot<int32_t (*)(VURO_Object*)>(c, slot)(c); }
int32_t GetBuffer(VURO_Object* o) {
  VURO_Object* c = Before(o);
  if (!c) return kVURO_StNoStream;
  const int32_t r = CallSlot(c, kVURO_StGetBuffer);
  After(o);
  return r;
}
int32_t PutBuffer(VURO_Object* o) {
  VURO_Object* c = Before(o);
  if (!c) return kVURO_StNoStream;
  const int32_t r = CallSlot(c, kVURO_StPutBuffer);
  After(o);  // the room for writing changes with the flush
  return r;
}
int32_t Read(VURO_Object* o, void* d, int32_t n) {
  VURO_Object* c = Before(o);
  if (!c) return kVURO_StNoStream;
  const int32_t r = VURO_StRead(c, d, n);
  After(o);
  return r;
}
int32_t Write(VURO_Object* o, const void* d, int32_t n) {
  VURO_Object* c = Before(o);
  if (!c) return 0;
  const int32_t r = VURO_StWrite(c, d, n);
  After(o);
  return r;
}
#define PIPE_WRITE(name, call)                         \
  int32_t name(VURO_Object* o, int32_t v) {            \
    VURO_Object* c = Before(o);                        \
    if (!c) return kVURO_StNoStream;                   \
    const int32_t r = call(c, v);                      \
    After(o);                                    \
    return r;                                          \
  }
PIPE_WRITE(WriteByte, VURO_StWriteByte)
PIPE_WRITE(WriteWord, VURO_StWriteWord)
PIPE_WRITE(WriteLong, VURO_StWriteLong)
#undef PIPE_WRITE
int32_t Seek(VURO_Object* o, int32_t offset, int32_t origin) {
  VURO_Object* c = Before(o);
  if (!c) return kVURO_StNoStream;
  const int32_t r = VURO_StSeek(c, offset, origin);
  After(o);
  return r;
}

// Control pipe.
VURO_StreamControlPipe* Cp(VURO_Object* o) { return reinterpret_cast<VURO_StreamControlPipe*>(o); }
const char* CpName(VURO_Object*) { return "StreamControlPipe"; }

void ReportFailure(VURO_Object* o, int line, const char* code, const char* format) {
  VURO_StreamControlPipe* p = Cp(o);
  if (!p->controller) return;
  const char* name = GetName(o);
  VURO_CtlErrorHand(p->controller, CpName(o), "stream_controlpipeclass", line, p->errorLevel, code,
                    format, p->description ? p->description : "", name ? name : "");
}

int32_t CpInit(VURO_Object* o) {
  if (const int32_t r = Init(o)) return r;
  VURO_CpOption(o, "CONTROLLER", nullptr, kVURO_Object);
  const int32_t five = 5;
  VURO_CpOption(o, "ERRORLEVEL", &five, kVURO_Integer);
  VURO_CpOption(o, "DESCRIPTION", "stream", kVURO_String);
  return 0;
}

int32_t CpOption(VURO_Object* o, const char* name, const void* value, int32_t kind) {
  return VURO_SetTypedField("StreamControlPipe", kOptions, o, name, value, kind);
}

#define CP_OP0(name, base, code, format, failed)        \
  int32_t Cp##name(VURO_Object* o) {                    \
    const int32_t r = base(o);                          \
    if (failed) ReportFailure(o, __LINE__, code, format); \
    return r;                                           \
  }
CP_OP0(OpenRead, OpenRead, "STRMOPENR", "Unable to open for read %s %s", r != 0)
CP_OP0(OpenWrite, OpenWrite, "STRMOPENW", "Unable to open for write %s %s", r != 0)
CP_OP0(OpenUpdate, OpenUpdate, "STRMOPENU", "Unable to open for update %s %s", r != 0)
CP_OP0(Close, Close, "STRMCLOSE", "Unable to close %s %s", r != 0)
CP_OP0(Flush, Flush, "STRMFLUSH", "Unable to flush %s %s", r != 0 && r != -1)
CP_OP0(Tell, Tell, "STRMTELL", "Unable to tell the current position of %s %s", r < 0)
#undef CP_OP0
int32_t CpSetName(VURO_Object* o, const char* n) {
  const int32_t r = SetName(o, n);
  if (r != 0) ReportFailure(o, __LINE__, "STRMNAME", "Unable to set the name of %s %s");
  return r;
}
int32_t CpRead(VURO_Object* o, void* d, int32_t n) {
  const int32_t r = Read(o, d, n);
  if (r < -1) ReportFailure(o, __LINE__, "STRMREAD", "Unable to read from %s %s");
  return r;
}
int32_t CpWrite(VURO_Object* o, const void* d, int32_t n) {
  const int32_t r = Write(o, d, n);
  if (r != n) ReportFailure(o, __LINE__, "STRMWRITE", "Unable to write in %s %s");
  return r;
}
#define CP_WRITE(name)                                                           \
  int32_t Cp##name(VURO_Object* o, int32_t v) {                                  \
    const int32_t r = name(o, v);                                                \
    if (r != 0) ReportFailure(o, __LINE__, "STRMWRITE", "Unable to write to %s %s"); \
    return r;                                                                    \
  }
CP_WRITE(WriteByte)
CP_WRITE(WriteWord)
CP_WRITE(WriteLong)
#undef CP_WRITE
int32_t CpSeek(VURO_Object* o, int32_t off, int32_t origin) {
  const int32_t r = Seek(o, off, origin);
  if (r != 0) ReportFailure(o, __LINE__, "STRMSEEK", "Unable to seek in %s %s");
  return r;
}

}  // namespace

extern "C" {

VURO_Class* VURO_StreamPipeClass(void) {
  if (gPipe) return gPipe;
  gBase = VURO_CheckBase(VURO_StreamClass(), "Stream", 0x020301, 2);
  if (!gBase) return nullptr;
  VURO_Class* cls = VURO_NewClass(gBase, sizeof(VURO_StreamPipe), kVURO_StreamPipeSlots * sizeof(VURO_Op));
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Init, Init);
  VURO_SetSlot(cls, kVURO_Clear, Clear);
  VURO_SET_ANSWERS(cls, P);
  VURO_SetSlot(cls, kVURO_StSetName, SetName);
  VURO_SetSlot(cls, kVURO_StGetName, GetName);
  VURO_SetSlot(cls, kVURO_StOpenRead, OpenRead);
  VURO_SetSlot(cls, kVURO_StOpenWrite, OpenWrite);
  VURO_SetSlot(cls, kVURO_StOpenUpdate, OpenUpdate);
  VURO_SetSlot(cls, kVURO_StClose, Close);
  VURO_SetSlot(cls, kVURO_StRead, Read);
  VURO_SetSlot(cls, kVURO_StReadByte, ReadByte);
  VURO_SetSlot(cls, kVURO_StReadWord, ReadWord);
  VURO_SetSlot(cls, kVURO_StReadLong, ReadLong);
  VURO_SetSlot(cls, kVURO_StWrite, Write);
  VURO_SetSlot(cls, kVURO_StWriteByte, WriteByte);
  VURO_SetSlot(cls, kVURO_StWriteWord, WriteWord);
  VURO_SetSlot(cls, kVURO_StWriteLong, WriteLong);
  VURO_SetSlot(cls, kVURO_StSeek, Seek);
  VURO_SetSlot(cls, kVURO_StBytesAvailable, BytesAvailable);
  VURO_SetSlot(cls, kVURO_StSetByteSwapping, SetByteSwapping);
  VURO_SetSlot(cls, kVURO_StGetBuffer, GetBuffer);
  VURO_SetSlot(cls, kVURO_StPutBuffer, PutBuffer);
  VURO_SetSlot(cls, kVURO_StFlush, Flush);
  VURO_SetSlot(cls, kVURO_StTell, Tell);
  VURO_SetSlot(cls, kVURO_PiConnect, Connect);
  VURO_SetSlot(cls, kVURO_PiDisconnect, Disconnect);
  VURO_SetSlot(cls, kVURO_PiConnection, Connection);
  VURO_SetSlot(cls, kVURO_PiTransferOwnership, TransferOwnership);
  VURO_SetSlot(cls, kVURO_PiHasOwnership, HasOwnership);
  gPipe = cls;
  return gPipe;
}

VURO_Class* VURO_StreamControlPipeClass(void) {
  if (gControl) return gControl;
  gControlBase = VURO_CheckBase(VURO_StreamPipeClass(), "StreamPipe", 0x030501, 0);
  if (!gControlBase) return nullptr;
  VURO_Class* cls = VURO_NewClass(gControlBase, sizeof(VURO_StreamControlPipe),
                                  kVURO_StreamControlPipeSlots * sizeof(VURO_Op));
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Init, CpInit);
  VURO_SET_ANSWERS(cls, C);
  VURO_SetSlot(cls, kVURO_StSetName, CpSetName);
  VURO_SetSlot(cls, kVURO_StOpenRead, CpOpenRead);
  VURO_SetSlot(cls, kVURO_StOpenWrite, CpOpenWrite);
  VURO_SetSlot(cls, kVURO_StOpenUpdate, CpOpenUpdate);
  VURO_SetSlot(cls, kVURO_StClose, CpClose);
  VURO_SetSlot(cls, kVURO_StRead, CpRead);
  VURO_SetSlot(cls, kVURO_StWrite, CpWrite);
  VURO_SetSlot(cls, kVURO_StWriteByte, CpWriteByte);
  VURO_SetSlot(cls, kVURO_StWriteWord, CpWriteWord);
  VURO_SetSlot(cls, kVURO_StWriteLong, CpWriteLong);
  VURO_SetSlot(cls, kVURO_StSeek, CpSeek);
  VURO_SetSlot(cls, kVURO_StFlush, CpFlush);
  VURO_SetSlot(cls, kVURO_StTell, CpTell);
  VURO_SetSlot(cls, kVURO_CpOption, CpOption);
  VURO_SetSlot(cls, kVURO_CpName, CpName);
  gControl = cls;
  return gControl;
}

int32_t VURO_PiConnect(VURO_Object* p, VURO_Object* s) {
  return VURO_Slot<int32_t (*)(VURO_Object*, VURO_Object*)>(p, kVURO_PiConnect)(p, s);
}
void VURO_PiDisconnect(VURO_Object* p) { VURO_Slot<void (*)(VURO_Object*)>(p, kVURO_PiDisconnect)(p); }
VURO_Object* VURO_PiConnection(VURO_Object* p) {
  return VURO_Slot<VURO_Object* (*)(VURO_Object*)>(p, kVURO_PiConnection)(p);
}
void VURO_PiTransferOwnership(VURO_Object* p, int32_t owns) {
  VURO_Slot<void (*)(VURO_Object*, int32_t)>(p, kVURO_PiTransferOwnership)(p, owns);
}
int32_t VURO_CpOption(VURO_Object* p, const char* name, const void* value, int32_t kind) {
  return VURO_Slot<int32_t (*)(VURO_Object*, const char*, const void*, int32_t)>(p, kVURO_CpOption)(
      p, name, value, kind);
}
}
