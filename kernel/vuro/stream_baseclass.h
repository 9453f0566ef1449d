// "Stream": the buffered byte-stream protocol of the framework, with a public buffer window
// (a caller may read directly while the position is below the window end and write while it
// is below the write limit), and "StreamCLib", a stream over a run-time-library FILE. 16- and
// 32-bit values are big-endian unless byte swapping is on.
#pragma once

#include <cstdio>

#include "vuro/vuro.h"

extern "C" {

struct VURO_Stream {
  VURO_Object root;
  char* name;
  uint8_t* buffer;
  int32_t bufferSize;
  uint8_t* position;
  uint8_t* windowStart;
  uint8_t* windowEnd;
  uint8_t* writeLimit;
  int32_t byteSwapping;
  int32_t mode;   // 0 closed, 1 read, 2 write, 3 update
  int32_t state;  // 0 usable, -1 end of data, other negative values a failure
};

struct VURO_StreamCLib {
  VURO_Stream stream;
  FILE* file;
  uint8_t* fileMark;
};

enum : int {
  kVURO_StSetName = kVURO_RootSlots,
  kVURO_StGetName,
  kVURO_StOpenRead,
  kVURO_StOpenWrite,
  kVURO_StOpenUpdate,
  kVURO_StClose,
  kVURO_StRead,
  kVURO_StReadByte,
  kVURO_StReadWord,
  kVURO_StReadLong,
  kVURO_StWrite,
  kVURO_StWriteByte,
  kVURO_StWriteWord,
  kVURO_StWriteLong,
  kVURO_StSeek,
  kVURO_StBytesAvailable,
  kVURO_StSetByteSwapping,
  kVURO_StGetBuffer,
  kVURO_StPutBuffer,
  kVURO_StFlush,
  kVURO_StTell,
  kVURO_StreamSlots,
  kVURO_StAttach = kVURO_StreamSlots,
  kVURO_StreamCLibSlots
};

enum : int32_t {
  kVURO_StEnd = -1,
  kVURO_StInvalid = -2,
  kVURO_StAttached = -4,
  kVURO_StOpenRefused = -32,
  kVURO_StNoStream = -34,
  kVURO_StBadSeek = -35,
  kVURO_StBadMode = -36,
  kVURO_StWriteFailed = -37,
  kVURO_StReadFailed = -38,
  kVURO_StCloseFailed = -39,
};

VURO_Class* VURO_StreamClass(void);
VURO_Class* VURO_StreamCLibClass(void);

int32_t VURO_StSetName(VURO_Object* s, const char* name);
const char* VURO_StGetName(VURO_Object* s);
int32_t VURO_StOpenRead(VURO_Object* s);
int32_t VURO_StOpenWrite(VURO_Object* s);
int32_t VURO_StOpenUpdate(VURO_Object* s);
int32_t VURO_StClose(VURO_Object* s);
int32_t VURO_StRead(VURO_Object* s, void* destination, int32_t n);
int32_t VURO_StReadByte(VURO_Object* s);
int32_t VURO_StReadWord(VURO_Object* s);
int32_t VURO_StReadLong(VURO_Object* s);
int32_t VURO_StWrite(VURO_Object* s, const void* source, int32_t n);
int32_t VURO_StWriteByte(VURO_Object* s, int32_t byte);
int32_t VURO_StWriteWord(VURO_Object* s, int32_t word);
int32_t VURO_StWriteLong(VURO_Object* s, int32_t value);
int32_t VURO_StSeek(VURO_Object* s, int32_t offset, int32_t origin);
int32_t VURO_StBytesAvailable(VURO_Object* s);
void VURO_StSetByteSwapping(VURO_Object* s, int32_t on);
int32_t VURO_StFlush(VURO_Object* s);
int32_t VURO_StTell(VURO_Object* s);
int32_t VURO_StAttach(VURO_Object* s, FILE* file, int32_t mode);
int32_t VURO_StState(VURO_Object* s);

// Writes the object's class name as a length byte and, unless empty, the name and its NUL;
// 0, or 1 when the object gives no name or one longer than the 127 characters of a class name.
int32_t VURO_WriteClassName(VURO_Object* object, VURO_Object* stream);
// Reads a class-name record and gives the class registered under it, or null.
VURO_Class* VURO_ReadClass(VURO_Object* stream);
}
