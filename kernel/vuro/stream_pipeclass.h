// "StreamPipe": a stream that forwards every operation to the stream connected to it and
// mirrors its buffer window, so that callers keep the inline fast path on the pipe; and
// "StreamControlPipe", a pipe that reports every failed operation to a controller.
#pragma once

#include "vuro/stream_baseclass.h"

extern "C" {

struct VURO_StreamPipe {
  VURO_Stream stream;
  VURO_Object* connected;
  uint8_t* synced;
  int32_t owns;
};

struct VURO_StreamControlPipe {
  VURO_StreamPipe pipe;
  VURO_Object* controller;
  int32_t errorLevel;
  const char* description;
};

enum : int {
  kVURO_PiConnect = kVURO_StreamSlots,
  kVURO_PiDisconnect,
  kVURO_PiConnection,
  kVURO_PiTransferOwnership,
  kVURO_PiHasOwnership,
  kVURO_StreamPipeSlots,
  kVURO_CpOption = kVURO_StreamPipeSlots,
  kVURO_CpName,
  kVURO_StreamControlPipeSlots
};

VURO_Class* VURO_StreamPipeClass(void);
VURO_Class* VURO_StreamControlPipeClass(void);

int32_t VURO_PiConnect(VURO_Object* pipe, VURO_Object* stream);
void VURO_PiDisconnect(VURO_Object* pipe);
VURO_Object* VURO_PiConnection(VURO_Object* pipe);
void VURO_PiTransferOwnership(VURO_Object* pipe, int32_t owns);
int32_t VURO_CpOption(VURO_Object* pipe, const char* name, const void* value, int32_t kind);
}
