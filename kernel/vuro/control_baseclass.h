// "Control": the controller through which library code reports. Messages with a level (1 Info
// to 5 Severe) and a code, free text, nested progress and working levels and numbered
// sections, written as lines on the standard output; each message is counted per level, and
// messages at or above the stop and quit levels make the controller broadcast "STOP" and
// "QUIT" to its listeners.
#pragma once

#include <cstdarg>

#include "vuro/broadcaster.h"

extern "C" {

constexpr int kVURO_ControlDepth = 20;

struct VURO_ProgressLevel {
  double current;
  double printed;
  double start;
  double width;
};

struct VURO_Control {
  VURO_Broadcaster broadcaster;
  int32_t debug;
  char prompt[20 + 2];
  int32_t msgPrefix;
  int32_t progressMode;
  int32_t stopLevel;
  int32_t quitLevel;
  int32_t silent;
  int32_t progressDepth;
  int32_t lineComplete;
  VURO_ProgressLevel levels[kVURO_ControlDepth + 1];  // 1 to 20 used
  int32_t sectionDepth;
  int32_t sections[kVURO_ControlDepth];
  int32_t counters[5];
};

enum : int {
  kVURO_CtlName = kVURO_BroadcasterSlots,
  kVURO_CtlVersion,
  kVURO_CtlErrorHand,
  kVURO_CtlvErrorHand,
  kVURO_CtlGetCount,
  kVURO_CtlSetCount,
  kVURO_CtlProgressInit,
  kVURO_CtlProgressUpdate,
  kVURO_CtlProgressEnd,
  kVURO_CtlMessage,
  kVURO_CtlOption,
  kVURO_CtlFlush,
  kVURO_CtlProgressNextUpdate,
  kVURO_CtlWorkingInit,
  kVURO_CtlWorkingUpdate,
  kVURO_CtlWorkingEnd,
  kVURO_CtlSectionBegin,
  kVURO_CtlSectionEnd,
  kVURO_ControlSlots
};

VURO_Class* VURO_ControlClass(void);
// The process-wide controller: the module named by DOVUDI_GBL_CONTROLLER when it answers
// "Control" revision 0x030502 at level 1 or above, else a plain "Control".
VURO_Object* VURO_GlobalControl(void);

const char* VURO_CtlName(VURO_Object* control);
int32_t VURO_CtlErrorHand(VURO_Object* control, const char* module, const char* file, int32_t line, int32_t level,
                          const char* code, const char* format, ...);
int32_t VURO_CtlvErrorHand(VURO_Object* control, const char* module, const char* file, int32_t line, int32_t level,
                           const char* code, const char* format, va_list args);
int32_t VURO_CtlGetCount(VURO_Object* control, int32_t level);
int32_t VURO_CtlProgressInit(VURO_Object* control, const char* text);
void VURO_CtlProgressUpdate(VURO_Object* control, int32_t level, double percent);
int32_t VURO_CtlProgressEnd(VURO_Object* control, int32_t level);
int32_t VURO_CtlProgressNextUpdate(VURO_Object* control, int32_t level, double percent);
void VURO_CtlMessage(VURO_Object* control, const char* text);
int32_t VURO_CtlOption(VURO_Object* control, const char* name, const void* value, int32_t kind);
void VURO_CtlFlush(VURO_Object* control);
int32_t VURO_CtlWorkingInit(VURO_Object* control, const char* text);
void VURO_CtlWorkingUpdate(VURO_Object* control, int32_t level);
int32_t VURO_CtlWorkingEnd(VURO_Object* control, int32_t level);
int32_t VURO_CtlSectionBegin(VURO_Object* control, const char* text);
void VURO_CtlSectionEnd(VURO_Object* control, int32_t level);

// The Control operations, for derived controllers that call the base.
int32_t VURO_ControlvErrorHand(VURO_Object* control, const char* module, const char* file, int32_t line, int32_t level,
                               const char* code, const char* format, va_list args);
}

// Other names of the controller's operations, as the graphics-stream producers call them.
inline int32_t Control_Message(VURO_Object* control, const char* module, const char* file, int32_t line, int32_t level,
                               const char* code, const char* format, ...) __attribute__((format(printf, 7, 8)));
inline int32_t Control_Message(VURO_Object* control, const char* module, const char* file, int32_t line, int32_t level,
                               const char* code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t result = VURO_CtlvErrorHand(control, module, file, line, level, code, format, args);
  va_end(args);
  return result;
}
inline int32_t Control_ProgressInit(VURO_Object* control, const char* text) {
  return VURO_CtlProgressInit(control, text);
}
inline void Control_ProgressSet(VURO_Object* control, int32_t level, double percent) {
  VURO_CtlProgressUpdate(control, level, percent);
}
inline int32_t Control_ProgressMap(VURO_Object* control, int32_t level, double percent) {
  return VURO_CtlProgressNextUpdate(control, level, percent);
}
inline int32_t Control_ProgressEnd(VURO_Object* control, int32_t level) { return VURO_CtlProgressEnd(control, level); }
inline int32_t Control_SectionBegin(VURO_Object* control, const char* text) {
  return VURO_CtlSectionBegin(control, text);
}
inline void Control_SectionEnd(VURO_Object* control, int32_t level) { VURO_CtlSectionEnd(control, level); }
