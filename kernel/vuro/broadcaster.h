// "Broadcaster": delivers numbered messages (four letters packed high byte first, and one data
// pointer) to its listeners, newest first. A listener is a VURO object with the public
// operation "Listen" or a plain function with a context pointer.
#pragma once

#include "vuro/vuro.h"

extern "C" {

constexpr int32_t kVURO_MsgStop = 0x53544F50;  // "STOP"
constexpr int32_t kVURO_MsgQuit = 0x51554954;  // "QUIT"
constexpr int32_t kVURO_MsgKill = 0x4B696C6C;  // "Kill"
constexpr int32_t kVURO_MsgPini = 0x50696E69;  // "Pini"
constexpr int32_t kVURO_MsgPchk = 0x5063686B;  // "Pchk"
constexpr int32_t kVURO_MsgPset = 0x50736574;  // "Pset"
constexpr int32_t kVURO_MsgLock = 0x4C6F636B;  // "Lock"

// Listener and "Listen": (listener object or context, sender, message, data) → 0 or a report.
typedef int32_t (*VURO_ListenProc)(void* listener, VURO_Object* sender, int32_t message,
                                   void* data);

struct VURO_ListenerNode {
  VURO_Object* object;
  void* context;
  VURO_ListenProc function;
  VURO_ListenerNode* next;
};

struct VURO_Broadcaster {
  VURO_Object root;
  VURO_ListenerNode* listeners;
};

enum : int {
  kVURO_AddListener = kVURO_RootSlots,
  kVURO_RemoveListener,
  kVURO_AddCListener,
  kVURO_RemoveCListener,
  kVURO_Talk,
  kVURO_SpecialTalk,
  kVURO_BroadcasterSlots
};

VURO_Class* VURO_BroadcasterClass(void);

int32_t VURO_AddListener(VURO_Object* broadcaster, VURO_Object* listener);
void VURO_RemoveListener(VURO_Object* broadcaster, VURO_Object* listener);
int32_t VURO_AddCListener(VURO_Object* broadcaster, void* context, VURO_ListenProc function);
void VURO_RemoveCListener(VURO_Object* broadcaster, void* context);
int32_t VURO_Talk(VURO_Object* broadcaster, int32_t message, void* data);
int32_t VURO_SpecialTalk(VURO_Object* broadcaster, VURO_Object* sender, int32_t message,
                         void* data);
// The Broadcaster's Clear, for derived classes.
void VURO_BroadcasterClear(VURO_Object* self);
}
