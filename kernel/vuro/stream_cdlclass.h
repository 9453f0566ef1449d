// "StreamCDL": a buffered stream over the kernel's file layer (FDB), with temporary-file modes.
#pragma once

#include "vuro/stream_baseclass.h"

struct FDB_FILE;

extern "C" {

struct VURO_StreamCDL {
  VURO_Stream stream;
  FDB_FILE* file;
  uint8_t* fileMark;
  // 0 none; 1 the named file is deleted when the name changes or the stream is destroyed;
  // 2 the file is deleted when closed and stays open between a write and a later read.
  int32_t temporary;
};

enum : int {
  kVURO_StSetTemporary = kVURO_StreamSlots,  // StreamCDL only, not in the method table
  kVURO_StreamCDLSlots
};

enum : int32_t {
  kVURO_StFileLayer = -33,  // the file layer reported a failure
  kVURO_StBadOpenMode = -9,
};

VURO_Class* VURO_StreamCDLClass(void);

// Sets the temporary mode of a StreamCDL (see above); -2 while open.
int32_t VURO_StSetTemporary(VURO_Object* s, int32_t mode);
}
