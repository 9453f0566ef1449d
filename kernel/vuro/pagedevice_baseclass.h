// "PageDevice": a broadcaster owning a typed dictionary of page parameters (page size,
// imaging box, resolution, colour model...). Proposed dictionaries are checked against its
// types and merged in; listeners hear every check, change, lock and teardown.
// "PageDevicePipe" forwards everything to a downstream page device (its consumer).
#pragma once

#include "vuro/broadcaster.h"
#include "vuro/typed_baseclass.h"

extern "C" {

struct VURO_PageDevice {
  VURO_Broadcaster broadcaster;
  VURO_Object* controller;
  VURO_Object* dict;  // DictTyped, owned
  int32_t noDefaults;
};

struct VURO_PageDevicePipe {
  VURO_PageDevice device;
  VURO_Object* consumer;
};

enum : int {
  kVURO_PdGetDict = kVURO_BroadcasterSlots,
  kVURO_PdSetDict,
  kVURO_PdLock,
  kVURO_PdSetController,
  kVURO_PdCheckDict,
  kVURO_PdResetDict,
  kVURO_PdInitDict,
  kVURO_PdOption,
  kVURO_PageDeviceSlots
};

VURO_Class* VURO_PageDeviceClass(void);
VURO_Class* VURO_PageDevicePipeClass(void);

VURO_Object* VURO_PdGetDict(VURO_Object* p);
int32_t VURO_PdSetDict(VURO_Object* p, VURO_Object* dict);
int32_t VURO_PdLock(VURO_Object* p, int32_t lock);
void VURO_PdSetController(VURO_Object* p, VURO_Object* controller);
int32_t VURO_PdCheckDict(VURO_Object* p, VURO_Object* dict);
int32_t VURO_PdResetDict(VURO_Object* p);
int32_t VURO_PdInitDict(VURO_Object* p);
int32_t VURO_PdOption(VURO_Object* p, const char* name, const void* value, int32_t kind);
}
