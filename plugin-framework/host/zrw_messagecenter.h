// "Vorn Message Center Suite" version 2, the message centre of another host plug-in (not part of
// this system), as this system's plug-ins call it: the functions at their positions, the others
// as untyped slots. Each caller works without it.
#pragma once

#include "qxhost/ai_types.h"

constexpr const char* kVornMessageCenterSuite = "Vorn Message Center Suite";
constexpr ASInt32 kVornMessageCenterSuiteVersion = 2;

// The first, third and fourth functions carry two names each: the application and task names
// the viewer uses, and the client and group names of the raster-art messages (one slot each).
struct VornMessageCenterSuite {
  union {
    // An application (a client) registered: its handle, 0 for none.
    ASInt32 (*RegisterApplication)(const char* bundleId, const char* name, const char* description);
    ASInt32 (*Register)(const char* bundleId, const char* name, const char* description);
  };
  void (*slot1)();
  // A task (a group of messages) of an application: its number.
  union {
    ASInt32 (*BeginTask)(ASInt32 application, const char* name, const char* description);
    ASInt32 (*OpenGroup)(ASInt32 client, const char* title, const char* shortTitle);
  };
  union {
    ASErr (*EndTask)(ASInt32 task);
    ASErr (*CloseGroup)(ASInt32 group);
  };
  ASInt32 (*PostMessage)(ASInt32 client, ASInt32 level, const char* title, const char* text);
  // The art the message posted last refers to.
  ASErr (*HandOverArt)(AIArtHandle art);
  void (*slot6)();
  ASErr (*AttachArt)(ASInt32 message, AIArtHandle art);
};
