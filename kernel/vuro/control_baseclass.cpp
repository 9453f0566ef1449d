#include "vuro/control_baseclass.h"

#include <reuse/reuse_hooks.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

VURO_Class* gBase = nullptr;
VURO_Class* gClass = nullptr;
VURO_Object* gGlobal = nullptr;

constexpr const char* kSource = "control_baseclass";
const char* const kLevelNames[] = {"Info", "Warn", "Error", "Cancel", "Severe"};

const VURO_Method kMethods[] = {
    {"Name", kVURO_CtlName, 1},
    {"Version", kVURO_CtlVersion, 1},
    {"ErrorHand", kVURO_CtlErrorHand, 1},
    {"vErrorHand", kVURO_CtlvErrorHand, 1},
    {"Progress_Init", kVURO_CtlProgressInit, 1},
    {"Progress_Update", kVURO_CtlProgressUpdate, 1},
    {"Progress_End", kVURO_CtlProgressEnd, 1},
    {"Message", kVURO_CtlMessage, 1},
    {"Option", kVURO_CtlOption, 1},
    {"Flush", kVURO_CtlFlush, 1},
    {"Progress_NextUpdate", kVURO_CtlProgressNextUpdate, 1},
    {"Working_Init", kVURO_CtlWorkingInit, 1},
    {"Working_Update", kVURO_CtlWorkingUpdate, 1},
    {"Working_End", kVURO_CtlWorkingEnd, 1},
    {"Section_Begin", kVURO_CtlSectionBegin, 1},
    {"Section_End", kVURO_CtlSectionEnd, 1},
    {nullptr, 0, 0},
};
const VURO_ClassInfo kInfo = {"Control", &gBase, 0x03050201, 0x020301, 2, kMethods};
VURO_DEFINE_ANSWERS(C, kInfo)

#define CTL_FIELD(f) static_cast<uint16_t>(offsetof(VURO_Control, f))
const VURO_Option kOptions[] = {
    {"BASEDEBUG", kVURO_Integer, 0, CTL_FIELD(debug), 4, 0, 0, 256},
    {"PROMPT", kVURO_StringCopy, 0, CTL_FIELD(prompt), 21, 0, 0, 20},
    {"MSGPREFIX", kVURO_Integer, 0, CTL_FIELD(msgPrefix), 4, 0, 0, 1},
    {"PROGRESSMODE", kVURO_Integer, 0, CTL_FIELD(progressMode), 4, 0, 0, 2},
    {"STOPLEVEL", kVURO_Integer, 0, CTL_FIELD(stopLevel), 4, 0, -1, 256},
    {"QUITLEVEL", kVURO_Integer, 0, CTL_FIELD(quitLevel), 4, 0, -1, 256},
    {"SILENT", kVURO_Integer, 0, CTL_FIELD(silent), 4, 0, 0, 1},
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};
#undef CTL_FIELD

VURO_Control* Self(VURO_Object* object) { return reinterpret_cast<VURO_Control*>(object); }

void Stamp(char* out) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(out, 16, "%H:%M:%S", &local);
}

const char* Indent(int level) {
  static const char kBlanks[] = "                                              ";
  const int n = level < 1 ? 0 : (level - 1) * 2;
  return kBlanks + (static_cast<int>(sizeof(kBlanks)) - 1 - (n > 44 ? 44 : n));
}

// Writes the format with the arguments; false when a specifier is not supported (the rest of
// the format is then skipped).
bool Format(const char* format, va_list args) {
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      std::fputc(*p, stdout);
      continue;
    }
    ++p;
    switch (*p) {
      case '%':
        std::fputc('%', stdout);
        break;
      case 'd':
        std::printf("%d", va_arg(args, int));
        break;
      case 'u':
        std::printf("%u", va_arg(args, unsigned));
        break;
      case 'x':
        std::printf("%x", va_arg(args, unsigned));
        break;
      case 'f':
        std::printf("%f", va_arg(args, double));
        break;
      case 'g':
        std::printf("%g", va_arg(args, double));
        break;
      case 'p':
        std::printf("%p", va_arg(args, void*));
        break;
      case 's': {
        // The system's output is UTF-8: texts are written as they are.
        const char* text = va_arg(args, const char*);
        std::fputs(text ? text : "(null)", stdout);
        break;
      }
      case 'I':
        if (std::strncmp(p, "I64u", 4) == 0) {
          std::printf("%llu", static_cast<unsigned long long>(va_arg(args, uint64_t)));
          p += 3;
          break;
        }
        [[fallthrough]];
      default:
        std::fputs("*** UNSUPPORTED FORMAT SPECIFIER ***", stdout);
        return false;
    }
  }
  return true;
}

int32_t ErrorHandOp(VURO_Object* self, const char* module, const char* file, int32_t line, int32_t level,
                    const char* code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t result = VURO_CtlvErrorHand(self, module, file, line, level, code, format, args);
  va_end(args);
  return result;
}

int32_t Report(VURO_Object* self, int32_t line, int32_t level, const char* code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t result = VURO_CtlvErrorHand(self, VURO_CtlName(self), kSource, line, level, code, format, args);
  va_end(args);
  return result;
}

const char* NameOp(VURO_Object*) { return "Base control"; }
const char* VersionOp(VURO_Object*) { return "2.1"; }

int32_t GetCountOp(VURO_Object* self, int32_t level) {
  if (level < 1 || level > 5) {
    VURO_CtlErrorHand(self, VURO_CtlName(self), kSource, 462, 2, "ILLLEVEL", "Illegal controller level (%d)", level);
    return 0;
  }
  return Self(self)->counters[level - 1];
}

void SetCountOp(VURO_Object* self, int32_t level, int32_t count) {
  if (level < 1 || level > 5) {
    VURO_CtlErrorHand(self, VURO_CtlName(self), kSource, 477, 2, "ILLLEVEL", "Illegal controller level (%d)", level);
    return;
  }
  Self(self)->counters[level - 1] = count;
}

void Dots(VURO_Control* c, VURO_ProgressLevel& lv, double x) {
  double last = lv.printed;
  if (c->lineComplete) {
    std::fputc('\n', stdout);
    last = 0;
  }
  int i = static_cast<int>(last) & ~1;
  const int whole = static_cast<int>(x);
  bool wrote = false;
  while (whole >= i + 2) {
    i += 2;
    if (i % 10 == 0)
      std::printf("%d%%", i);
    else
      std::fputc('.', stdout);
    wrote = true;
  }
  if (wrote) lv.printed = i;
  c->lineComplete = 0;
}

int32_t ProgressInitOp(VURO_Object* self, const char* text) {
  VURO_Control* c = Self(self);
  if (c->progressDepth >= kVURO_ControlDepth) {
    Report(self, 492, 3, "NORESOURCE", "Max. progress nesting reached");
    return 0;
  }
  VURO_ProgressLevel& lv = c->levels[c->progressDepth + 1];
  lv.printed = lv.current = lv.width = 0;
  const int d = ++c->progressDepth;
  if (!c->silent) {
    char t[16];
    Stamp(t);
    if (c->progressMode == 0) {
      if (text)
        std::printf("%s %s%sPROGRESS INIT: %d (%s)\n", t, Indent(d), c->prompt, d, text);
      else
        std::printf("%s %s%sPROGRESS INIT: %d\n", t, Indent(d), c->prompt, d);
    } else if (c->progressMode == 1 && d == 1) {
      if (c->prompt[0])
        std::printf("\n------ %s --- Start ------\n", c->prompt);
      else
        std::printf("\n------ Start ------\n");
      c->lineComplete = 0;
    }
  }
  return d;
}

void ProgressUpdateOp(VURO_Object* self, int32_t n, double x) {
  VURO_Control* c = Self(self);
  if (n < c->progressDepth || n < 1 || n > 19) return;
  x = x < 0 ? 0 : (x > 100 ? 100 : x);
  VURO_ProgressLevel& lv = c->levels[n];
  if (!(x > lv.current)) return;
  if (!c->silent) {
    if (c->progressMode == 0 && x >= lv.printed + 0.5) {
      char t[16];
      Stamp(t);
      std::printf("%s %s%sPROGRESS: %d %7.2f%%\n", t, Indent(n), c->prompt, n, x);
      lv.printed = x;
      c->lineComplete = 1;
    } else if (c->progressMode == 1 && n == 1) {
      Dots(c, lv, x);
    }
  }
  lv.current = x;
  if (x > lv.start + lv.width) lv.width = 0;
  if (n > 1) {
    VURO_ProgressLevel& outer = c->levels[n - 1];
    if (outer.width != 0 && outer.current >= 0)
      VURO_CtlProgressUpdate(self, n - 1, outer.width * x / 100 + outer.start);
  }
}

int32_t ProgressNextUpdateOp(VURO_Object* self, int32_t n, double x) {
  VURO_Control* c = Self(self);
  if (n < 1 || n > 19) return n - 1;
  VURO_ProgressLevel& lv = c->levels[n];
  if (x > lv.current) {
    lv.start = lv.current;
    lv.width = x - lv.current;
  }
  return n;
}

int32_t ProgressEndOp(VURO_Object* self, int32_t n) {
  VURO_Control* c = Self(self);
  if (n < 1 || n > 19) return n - 1;
  if (n != c->progressDepth) Report(self, 617, 3, "INVREQ", "Cannot end nested progress");
  if (c->levels[n].current != 100) VURO_CtlProgressUpdate(self, n, 100);
  if (!c->silent) {
    char t[16];
    Stamp(t);
    if (c->progressMode == 0) {
      std::printf("%s %s%sPROGRESS END: %d\n", t, Indent(n), c->prompt, n);
      c->lineComplete = 1;
    } else if (c->progressMode == 1 && n == 1) {
      std::printf("\n------ Finish ------\n");
      c->lineComplete = 1;
    }
  }
  c->progressDepth = n - 1;
  return n - 1;
}

int32_t WorkingInitOp(VURO_Object* self, const char* text) {
  VURO_Control* c = Self(self);
  if (c->progressDepth >= kVURO_ControlDepth) {
    Report(self, 641, 3, "NORESOURCE", "Max. progress nesting reached");
    return 0;
  }
  VURO_ProgressLevel& lv = c->levels[c->progressDepth + 1];
  lv.current = -1;
  lv.width = 0;
  const int d = ++c->progressDepth;
  if (!c->silent && c->progressMode == 0) {
    char t[16];
    Stamp(t);
    if (text)
      std::printf("%s %s%sWORKING INIT: %d (%s)\n", t, Indent(d), c->prompt, d, text);
    else
      std::printf("%s %s%sWORKING INIT: %d\n", t, Indent(d), c->prompt, d);
    c->lineComplete = 1;
  }
  return d;
}

void WorkingUpdateOp(VURO_Object* self, int32_t n) {
  VURO_Control* c = Self(self);
  if (n < 1 || n > 19 || c->silent || c->progressMode != 0) return;
  char t[16];
  Stamp(t);
  std::printf("%s %s%sWORKING BUSY: %d\n", t, Indent(n), c->prompt, n);
  c->lineComplete = 1;
}

int32_t WorkingEndOp(VURO_Object* self, int32_t n) {
  VURO_Control* c = Self(self);
  if (n < 1 || n > 19) return n - 1;
  if (n != c->progressDepth) Report(self, 682, 3, "INVREQ", "Cannot end nested progress");
  if (!c->silent && c->progressMode == 0) {
    char t[16];
    Stamp(t);
    std::printf("%s %s%sWORKING END: %d\n", t, Indent(n), c->prompt, n);
    c->lineComplete = 1;
  }
  c->progressDepth = n - 1;
  return n - 1;
}

int32_t SectionBeginOp(VURO_Object* self, const char* text) {
  VURO_Control* c = Self(self);
  if (c->sectionDepth >= kVURO_ControlDepth) {
    Report(self, 732, 3, "NORESOURCE", "Max. section nesting reached");
    return 0;
  }
  c->sections[c->sectionDepth]++;
  const int s = ++c->sectionDepth;
  if (s < kVURO_ControlDepth) c->sections[s] = 0;
  if (!c->silent) {
    char t[16];
    Stamp(t);
    if (text)
      std::printf("%s %sSECTION BEGIN: %d - %d (%s)\n", t, c->prompt, s, c->sections[s - 1], text);
    else
      std::printf("%s %sSECTION BEGIN: %d - %d\n", t, c->prompt, s, c->sections[s - 1]);
    c->lineComplete = 1;
  }
  return s;
}

void SectionEndOp(VURO_Object* self, int32_t n) {
  VURO_Control* c = Self(self);
  if (n < 1) return;
  c->sectionDepth = n - 1 < kVURO_ControlDepth ? n - 1 : kVURO_ControlDepth;
  if (!c->silent) {
    char t[16];
    Stamp(t);
    std::printf("%s %sSECTION END: %d\n", t, c->prompt, n);
    c->lineComplete = 1;
  }
}

void MessageOp(VURO_Object* self, const char* text) {
  VURO_Control* c = Self(self);
  if (c->silent) return;
  if (c->msgPrefix)
    std::printf("%sMESSAGE: %s\n", c->prompt, text ? text : "(null)");
  else
    std::printf("%s\n", text ? text : "(null)");
  c->lineComplete = 1;
}

void FlushOp(VURO_Object* self) {
  VURO_Control* c = Self(self);
  if (c->silent) return;
  if (c->msgPrefix)
    std::printf("%sFLUSH\n", c->prompt);
  else
    std::printf("\n");
  std::fflush(stdout);
  c->lineComplete = 1;
}

int32_t OptionOp(VURO_Object* self, const char* name, const void* value, int32_t kind) {
  VURO_Control* c = Self(self);
  const int result = VURO_SetTypedField(VURO_CtlName(self), kOptions, c, name, value, kind);
  switch (result) {
    case 0:
      if (name && std::strcmp(name, "PROMPT") == 0 && c->prompt[0]) {
        size_t n = std::strlen(c->prompt);
        while (n > 0 && c->prompt[n - 1] == ' ') --n;
        c->prompt[n] = '\0';
        if (n > 0) {
          c->prompt[n] = ' ';
          c->prompt[n + 1] = '\0';
        }
      }
      return 0;
    case 1:
      return 0;
    case 2:
      return Report(self, 802, 3, "BADOPTTRUNC", "Option '%s' (type %d) got its value truncated.", name, kind);
    case 3:
      return Report(self, 805, 3, "BADOPTOOB", "Option '%s' (type %d) got a value out of bounds.", name, kind);
    case 4:
      return Report(self, 808, 3, "BADOPTMSM", "Option '%s' (type %d) got a value type mismatch.", name, kind);
    default:
      fatal_error_type2(0);
  }
}

int32_t InitOp(VURO_Object* self) {
  if (const int32_t base = VURO_Slot<int32_t (*)(VURO_Object*)>(gBase, kVURO_Init)(self)) return base;
  VURO_Control* c = Self(self);
  c->progressDepth = 0;
  c->sectionDepth = 0;
  std::memset(c->counters, 0, sizeof(c->counters));
  c->lineComplete = 1;
  const int32_t one = 1, zero = 0, four = 4, five = 5;
  VURO_CtlOption(self, "PROMPT", "CONTROL", kVURO_StringCopy);
  VURO_CtlOption(self, "MSGPREFIX", &one, kVURO_Integer);
  VURO_CtlOption(self, "PROGRESSMODE", &zero, kVURO_Integer);
  VURO_CtlOption(self, "STOPLEVEL", &four, kVURO_Integer);
  VURO_CtlOption(self, "QUITLEVEL", &five, kVURO_Integer);
  VURO_CtlOption(self, "SILENT", &zero, kVURO_Integer);
  return 0;
}

}  // namespace

extern "C" {

int32_t VURO_ControlvErrorHand(VURO_Object* self, const char*, const char*, int32_t, int32_t level, const char* code,
                               const char* format, va_list args) {
  VURO_Control* c = Self(self);
  int32_t counted = level;
  if (!c->silent) {
    if (!c->lineComplete) std::fputc('\n', stdout);
    if (level >= 1 && level <= 5)
      std::printf("%s%s -%s- ", c->prompt, kLevelNames[level - 1], code ? code : "");
    else
      std::printf("%s%d -%s- ", c->prompt, level, code ? code : "");
    va_list copy;
    va_copy(copy, args);
    if (!Format(format ? format : "", copy)) counted = 5;
    va_end(copy);
    std::fputc('\n', stdout);
    c->lineComplete = 1;
  } else if (format) {
    // Silent: nothing is written, but an unsupported specifier still counts at level 5.
    for (const char* p = format; *p; ++p) {
      if (*p != '%') continue;
      ++p;
      if (*p == 'I' && std::strncmp(p, "I64u", 4) == 0) {
        p += 3;
        continue;
      }
      if (!*p || !std::strchr("%duxfgps", *p)) {
        counted = 5;
        break;
      }
    }
  }
  const int32_t count = VURO_Slot<int32_t (*)(VURO_Object*, int32_t)>(self, kVURO_CtlGetCount)(self, counted);
  VURO_Slot<void (*)(VURO_Object*, int32_t, int32_t)>(self, kVURO_CtlSetCount)(self, counted, count + 1);
  int32_t stop = c->stopLevel > 4 ? 4 : c->stopLevel;
  const int32_t quit = c->quitLevel > 5 ? 5 : c->quitLevel;
  if (quit != -1 && quit < stop) stop = quit;
  int32_t result = 0;
  if (stop != -1 && counted >= stop) {
    VURO_Talk(self, kVURO_MsgStop, const_cast<char*>(code));
    result = -1;
  }
  if (quit != -1 && counted >= quit) {
    VURO_Talk(self, kVURO_MsgQuit, const_cast<char*>(code));
    result = -1;
  }
  return result;
}

VURO_Class* VURO_ControlClass(void) {
  if (gClass) return gClass;
  gBase = VURO_CheckBase(VURO_BroadcasterClass(), "Broadcaster", 0x020301, 2);
  if (!gBase) return nullptr;
  VURO_Class* cls = VURO_NewClass(gBase, sizeof(VURO_Control), kVURO_ControlSlots * sizeof(VURO_Op));
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Init, InitOp);
  VURO_SET_ANSWERS(cls, C);
  VURO_SetSlot(cls, kVURO_CtlName, NameOp);
  VURO_SetSlot(cls, kVURO_CtlVersion, VersionOp);
  VURO_SetSlot(cls, kVURO_CtlErrorHand, ErrorHandOp);
  VURO_SetSlot(cls, kVURO_CtlvErrorHand, VURO_ControlvErrorHand);
  VURO_SetSlot(cls, kVURO_CtlGetCount, GetCountOp);
  VURO_SetSlot(cls, kVURO_CtlSetCount, SetCountOp);
  VURO_SetSlot(cls, kVURO_CtlProgressInit, ProgressInitOp);
  VURO_SetSlot(cls, kVURO_CtlProgressUpdate, ProgressUpdateOp);
  VURO_SetSlot(cls, kVURO_CtlProgressEnd, ProgressEndOp);
  VURO_SetSlot(cls, kVURO_CtlMessage, MessageOp);
  VURO_SetSlot(cls, kVURO_CtlOption, OptionOp);
  VURO_SetSlot(cls, kVURO_CtlFlush, FlushOp);
  VURO_SetSlot(cls, kVURO_CtlProgressNextUpdate, ProgressNextUpdateOp);
  VURO_SetSlot(cls, kVURO_CtlWorkingInit, WorkingInitOp);
  VURO_SetSlot(cls, kVURO_CtlWorkingUpdate, WorkingUpdateOp);
  VURO_SetSlot(cls, kVURO_CtlWorkingEnd, WorkingEndOp);
  VURO_SetSlot(cls, kVURO_CtlSectionBegin, SectionBeginOp);
  VURO_SetSlot(cls, kVURO_CtlSectionEnd, SectionEndOp);
  gClass = cls;
  return gClass;
}

VURO_Object* VURO_GlobalControl(void) {
  if (gGlobal) return gGlobal;
  gGlobal = VURO_GetGlobalObject("DOVUDI_GBL_CONTROLLER", "Control", 0x030502, 1);
  if (!gGlobal) {
    // A plain controller, installed so that every later asker shares it.
    gGlobal = VURO_New(VURO_ControlClass());
    if (gGlobal) VURO_SetGlobalObject("DOVUDI_GBL_CONTROLLER", gGlobal);
  }
  return gGlobal;
}

const char* VURO_CtlName(VURO_Object* c) { return VURO_Slot<const char* (*)(VURO_Object*)>(c, kVURO_CtlName)(c); }
int32_t VURO_CtlErrorHand(VURO_Object* c, const char* module, const char* file, int32_t line, int32_t level,
                          const char* code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t result = VURO_CtlvErrorHand(c, module, file, line, level, code, format, args);
  va_end(args);
  return result;
}
int32_t VURO_CtlvErrorHand(VURO_Object* c, const char* module, const char* file, int32_t line, int32_t level,
                           const char* code, const char* format, va_list args) {
  return VURO_Slot<int32_t (*)(VURO_Object*, const char*, const char*, int32_t, int32_t, const char*, const char*,
                               va_list)>(c, kVURO_CtlvErrorHand)(c, module, file, line, level, code, format, args);
}
int32_t VURO_CtlGetCount(VURO_Object* c, int32_t level) {
  return VURO_Slot<int32_t (*)(VURO_Object*, int32_t)>(c, kVURO_CtlGetCount)(c, level);
}
int32_t VURO_CtlProgressInit(VURO_Object* c, const char* text) {
  return VURO_Slot<int32_t (*)(VURO_Object*, const char*)>(c, kVURO_CtlProgressInit)(c, text);
}
void VURO_CtlProgressUpdate(VURO_Object* c, int32_t level, double x) {
  VURO_Slot<void (*)(VURO_Object*, int32_t, double)>(c, kVURO_CtlProgressUpdate)(c, level, x);
}
int32_t VURO_CtlProgressEnd(VURO_Object* c, int32_t level) {
  return VURO_Slot<int32_t (*)(VURO_Object*, int32_t)>(c, kVURO_CtlProgressEnd)(c, level);
}
int32_t VURO_CtlProgressNextUpdate(VURO_Object* c, int32_t level, double x) {
  return VURO_Slot<int32_t (*)(VURO_Object*, int32_t, double)>(c, kVURO_CtlProgressNextUpdate)(c, level, x);
}
void VURO_CtlMessage(VURO_Object* c, const char* text) {
  VURO_Slot<void (*)(VURO_Object*, const char*)>(c, kVURO_CtlMessage)(c, text);
}
int32_t VURO_CtlOption(VURO_Object* c, const char* name, const void* value, int32_t kind) {
  return VURO_Slot<int32_t (*)(VURO_Object*, const char*, const void*, int32_t)>(c, kVURO_CtlOption)(c, name, value,
                                                                                                     kind);
}
void VURO_CtlFlush(VURO_Object* c) { VURO_Slot<void (*)(VURO_Object*)>(c, kVURO_CtlFlush)(c); }
int32_t VURO_CtlWorkingInit(VURO_Object* c, const char* text) {
  return VURO_Slot<int32_t (*)(VURO_Object*, const char*)>(c, kVURO_CtlWorkingInit)(c, text);
}
void VURO_CtlWorkingUpdate(VURO_Object* c, int32_t level) {
  VURO_Slot<void (*)(VURO_Object*, int32_t)>(c, kVURO_CtlWorkingUpdate)(c, level);
}
int32_t VURO_CtlWorkingEnd(VURO_Object* c, int32_t level) {
  return VURO_Slot<int32_t (*)(VURO_Object*, int32_t)>(c, kVURO_CtlWorkingEnd)(c, level);
}
int32_t VURO_CtlSectionBegin(VURO_Object* c, const char* text) {
  return VURO_Slot<int32_t (*)(VURO_Object*, const char*)>(c, kVURO_CtlSectionBegin)(c, text);
}
void VURO_CtlSectionEnd(VURO_Object* c, int32_t level) {
  VURO_Slot<void (*)(VURO_Object*, int32_t)>(c, kVURO_CtlSectionEnd)(c, level);
}
}
