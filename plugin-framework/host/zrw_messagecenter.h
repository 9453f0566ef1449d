// "Vorn Message Center Suite" version 2, the message centre of another host plug-in (not part of
// this system), as this system's plug-ins call it: the functions at their positions, the others
// as untyped slots. Each caller works without it.
#pragma once

#include "qxhost/ai_types.h"

constexpr const char* kVornMessageCenterSuite = "Vorn Message Center Suite";
constexpr ASInt32 kVornMessageCenterSuiteVersion = 2;

struct VornMessageCenterSuite {
  ASInt32 (*Register)(const char* bundleId, const char* name, const char* description);  // 0: none
  void (*slot1)();
  // A task (a group of messages) of a client: its number.
  ASInt32 (*OpenGroup)(ASInt32 client, const char* title, const char* shortTitle);
  ASErr (*CloseGroup)(ASInt32 group);
  ASInt32 (*PostMessage)(ASInt32 client, ASInt32 level, const char* title, const char* text);
  // The art the message posted last refers to.
  ASErr (*HandOverArt)(AIArtHandle art);
  void (*slot6)();
  ASErr (*AttachArt)(ASInt32 message, AIArtHandle art);
};
