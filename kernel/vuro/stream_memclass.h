// "StreamMem": a stream that keeps its data in memory in a chain of fixed-size blocks and, once
// they outgrow its memory limit, moves them into a temporary StreamCDL file (deleted on close)
// and forwards every operation to it from then on.
#pragma once

#include "vuro/stream_cdlclass.h"

extern "C" {

struct VURO_MemBlock {
  uint8_t* data;
  int32_t index;  // in the sentinel: the block count
  VURO_MemBlock* next;
  VURO_MemBlock* previous;
};

struct VURO_StreamMem {
  VURO_Stream stream;
  int32_t lastFill;
  int32_t memoryLimit;
  VURO_MemBlock* first;
  VURO_MemBlock* current;
  VURO_MemBlock sentinel;  // next: the first block; previous: the last block (null when none)
  int32_t spilled;
  VURO_Object* fileStream;
  uint8_t* synced;
  int32_t grow;
};

inline constexpr int32_t kVURO_MemLimit = 32768;

VURO_Class* VURO_StreamMemClass(void);
}
