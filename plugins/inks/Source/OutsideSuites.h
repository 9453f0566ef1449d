// The suites of outside plug-ins the ink manager uses when they are installed, as the ink
// manager sees them: the functions it calls at their positions, the others as untyped slots.
// None of them is part of this system; the ink manager works without each of them.
#pragma once

#include "qxhost/ai_types.h"
#include "zrw_messagecenter.h"

constexpr const char* kKTWListSuite = "KTW List Suite";
constexpr ASInt32 kKTWListSuiteVersion = 2;
constexpr const char* kKTWServerSuite = "KTW Server Suite";
constexpr ASInt32 kKTWServerSuiteVersion = 9;
constexpr const char* kKTWDictSuite = "KTW Dict Suite";
constexpr ASInt32 kKTWDictSuiteVersion = 4;
constexpr const char* kKTWArraySuite = "KTW Array Suite";
constexpr ASInt32 kKTWArraySuiteVersion = 4;
constexpr const char* kKTWEventBrokerNotifier = "KTW Event Broker Notifier";
constexpr ASErr kKTWNotConnected = QXFourCC("NOCO");

typedef struct KTW_List* KTWListRef;
typedef struct KTW_Dict* KTWDictRef;
typedef struct KTW_Array* KTWArrayRef;

struct KTWListSuite {
  ASErr (*OpenForWriting)(KTWListRef* list);
  ASErr (*Release)(KTWListRef list);
  ASErr (*Count)(KTWListRef list, ASInt32* count);
  void (*slot3)();
  ASErr (*GetEntry)(KTWListRef list, ASInt32 index, char* text);  // 256 bytes
  void (*slot5)();
  ASErr (*SetEntry)(KTWListRef list, ASInt32 index, const char* text);
  ASErr (*OpenForReading)(KTWListRef* list);
  ASErr (*Commit)(KTWListRef list);
};

struct KTWDictSuite {
  void (*slot0)();
  void (*slot1)();
  void (*slot2)();
  void (*slot3)();
  ASErr (*GetText)(KTWDictRef dict, const char* key, char* text, ASInt32 size);
  void (*slots5to12[8])();
  ASErr (*GetDouble)(KTWDictRef dict, const char* key, double* value);
  void (*slots14to18[5])();
  ASErr (*GetArray)(KTWDictRef dict, const char* key, KTWArrayRef* array);
};

struct KTWArraySuite {
  void (*slot0)();
  void (*slot1)();
  void (*slot2)();
  ASErr (*Count)(KTWArrayRef array, ASInt32* count);
  void (*slots4to17[14])();
  ASErr (*GetDict)(KTWArrayRef array, ASInt32 index, KTWDictRef* dict);
};

struct KTWServerSuite {
  void (*slot0)();  // only its presence counts
};

// The bindings: the message centre (registered once as "Ink Manager") and its client id; the
// list suite; the server suites, all three or none (decided once for the process).
const VornMessageCenterSuite* GetMessageCenter(ASInt32* client);
// The list suite is held from the first call that finds it to ReleaseListSuite (shut-down).
const KTWListSuite* AcquireListSuite();
void ReleaseListSuite();
bool GetServerSuites(const KTWDictSuite** dict, const KTWArraySuite** array);
// Posts a message of level 4 (texts translated); the art it is about when given. Nothing
// without the message centre.
// The text is cut to textLimit bytes (the title to 255).
void PostInkMessage(const char* title, const char* text, AIArtHandle art = nullptr, size_t textLimit = 1023);
// "QD InkBook Suite", acquired once for the process on the first call; none when that first
// attempt failed. Released at shut-down.
const struct VornInkBookSuite* GetInkBookSuite();
void ReleaseInkBookSuite();
// For tests: forget what was acquired, so that the next call asks the host again.
void ForgetOutsideSuites();
// Gives back every outside suite held (message centre, server suites, list, ink books) and
// forgets them: the plug-in is unloaded.
void ReleaseOutsideSuites();
