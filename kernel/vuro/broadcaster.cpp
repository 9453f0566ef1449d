#include "vuro/broadcaster.h"

#include <reuse/reuse_hooks.h>

namespace {

VURO_Class* gBase = nullptr;
VURO_Class* gClass = nullptr;

const VURO_Method kMethods[] = {
    {"AddListener", kVURO_AddListener, 1},
    {"RemoveListener", kVURO_RemoveListener, 1},
    {"AddCListener", kVURO_AddCListener, 0},
    {"RemoveCListener", kVURO_RemoveCListener, 0},
    {"Talk", kVURO_Talk, 1},
    {"SpecialTalk", kVURO_SpecialTalk, 0},
    {nullptr, 0, 0},
};
const VURO_ClassInfo kInfo = {"Broadcaster", &gBase, 0x02030102, 0x000002, 3, kMethods};
VURO_DEFINE_ANSWERS(B, kInfo)

VURO_Broadcaster* Self(VURO_Object* object) { return reinterpret_cast<VURO_Broadcaster*>(object); }

VURO_ListenerNode* NewNode() {
  return static_cast<VURO_ListenerNode*>(VURO_Alloc(sizeof(VURO_ListenerNode)));
}

void Unlink(VURO_Broadcaster* self, VURO_ListenerNode* target) {
  for (VURO_ListenerNode** link = &self->listeners; *link; link = &(*link)->next) {
    if (*link == target) {
      *link = target->next;
      VURO_Free(target, sizeof(VURO_ListenerNode));
      return;
    }
  }
}

int32_t AddListener(VURO_Object* object, VURO_Object* listener) {
  VURO_Broadcaster* self = Self(object);
  if (!listener) fatal_error_type1(0);
  for (VURO_ListenerNode* n = self->listeners; n; n = n->next)
    if (n->object == listener) return 0;
  if (!VURO_VersionFits(VURO_CompileVersion(listener, "DOVUDI"), 0x000002, 3))
    return kVURO_BadVersion;
  if (!VURO_HasMethod(listener, "Listen")) return kVURO_NoListen;
  VURO_ListenerNode* node = NewNode();
  if (!node) return kVURO_NoMemory;
  node->object = listener;
  node->next = self->listeners;
  self->listeners = node;
  return 0;
}

void RemoveListener(VURO_Object* object, VURO_Object* listener) {
  VURO_Broadcaster* self = Self(object);
  if (listener)
    for (VURO_ListenerNode* n = self->listeners; n; n = n->next)
      if (n->object == listener) return Unlink(self, n);
  fatal_error_type1(0);
}

int32_t AddCListener(VURO_Object* object, void* context, VURO_ListenProc function) {
  VURO_Broadcaster* self = Self(object);
  for (VURO_ListenerNode* n = self->listeners; n; n = n->next)
    if (!n->object && n->context == context) return 0;
  VURO_ListenerNode* node = NewNode();
  if (!node) return kVURO_NoMemory;
  node->context = context;
  node->function = function;
  node->next = self->listeners;
  self->listeners = node;
  return 0;
}

void RemoveCListener(VURO_Object* object, void* context) {
  VURO_Broadcaster* self = Self(object);
  if (context)
    for (VURO_ListenerNode* n = self->listeners; n; n = n->next)
      if (!n->object && n->context == context) return Unlink(self, n);
  fatal_error_type1(0);
}

int32_t SpecialTalk(VURO_Object* object, VURO_Object* sender, int32_t message, void* data) {
  int32_t result = 0;
  // The next node is taken before the delivery, so a listener may remove itself.
  for (VURO_ListenerNode* n = Self(object)->listeners; n;) {
    VURO_ListenerNode* next = n->next;
    int32_t answer = 0;
    if (n->object) {
      if (VURO_Op listen = VURO_HasMethod(n->object, "Listen"))
        answer = reinterpret_cast<VURO_ListenProc>(listen)(n->object, sender, message, data);
    } else if (n->function) {
      answer = n->function(n->context, sender, message, data);
    }
    if (result == 0) result = answer;
    n = next;
  }
  return result;
}

int32_t Talk(VURO_Object* object, int32_t message, void* data) {
  return VURO_SpecialTalk(object, object, message, data);
}

}  // namespace

extern "C" {

void VURO_BroadcasterClear(VURO_Object* object) {
  VURO_Broadcaster* self = Self(object);
  while (VURO_ListenerNode* n = self->listeners) {
    self->listeners = n->next;
    VURO_Free(n, sizeof(VURO_ListenerNode));
  }
  VURO_RootClear(object);
}

VURO_Class* VURO_BroadcasterClass(void) {
  if (gClass) return gClass;
  gBase = VURO_RootClass();
  if (!gBase) return nullptr;
  VURO_Class* cls = VURO_NewClass(gBase, sizeof(VURO_Broadcaster),
                                  kVURO_BroadcasterSlots * sizeof(VURO_Op));
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Clear, VURO_BroadcasterClear);
  VURO_SET_ANSWERS(cls, B);
  VURO_SetSlot(cls, kVURO_AddListener, AddListener);
  VURO_SetSlot(cls, kVURO_RemoveListener, RemoveListener);
  VURO_SetSlot(cls, kVURO_AddCListener, AddCListener);
  VURO_SetSlot(cls, kVURO_RemoveCListener, RemoveCListener);
  VURO_SetSlot(cls, kVURO_Talk, Talk);
  VURO_SetSlot(cls, kVURO_SpecialTalk, SpecialTalk);
  gClass = cls;
  return gClass;
}

int32_t VURO_AddListener(VURO_Object* b, VURO_Object* l) {
  return VURO_Slot<int32_t (*)(VURO_Object*, VURO_Object*)>(b, kVURO_AddListener)(b, l);
}
void VURO_RemoveListener(VURO_Object* b, VURO_Object* l) {
  VURO_Slot<void (*)(VURO_Object*, VURO_Object*)>(b, kVURO_RemoveListener)(b, l);
}
int32_t VURO_AddCListener(VURO_Object* b, void* c, VURO_ListenProc f) {
  return VURO_Slot<int32_t (*)(VURO_Object*, void*, VURO_ListenProc)>(b, kVURO_AddCListener)(b, c,
                                                                                             f);
}
void VURO_RemoveCListener(VURO_Object* b, void* c) {
  VURO_Slot<void (*)(VURO_Object*, void*)>(b, kVURO_RemoveCListener)(b, c);
}
int32_t VURO_Talk(VURO_Object* b, int32_t m, void* d) {
  return VURO_Slot<int32_t (*)(VURO_Object*, int32_t, void*)>(b, kVURO_Talk)(b, m, d);
}
int32_t VURO_SpecialTalk(VURO_Object* b, VURO_Object* s, int32_t m, void* d) {
  return VURO_Slot<int32_t (*)(VURO_Object*, VURO_Object*, int32_t, void*)>(b, kVURO_SpecialTalk)(
      b, s, m, d);
}
}
