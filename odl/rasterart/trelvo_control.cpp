// The channel-mapped stream's controller "ControlTrelvo".
#include "rasterart/trelvo_control.h"

#include "aiodl/aiodl_control.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qxlocale/qx_text.h"
#include "rasterart/trelvo_messages.h"
#include "zrw_ailanguage.h"

namespace {

constexpr char kControlTrelvoName[] = "ControlTrelvo";
using Derived = ODLPAI_DerivedControl<kControlTrelvoName>;
constexpr size_t kTextSize = 1024;

// The control object, with its own fields laid out after the base control, which must stay first
// because the same pointer is cast between the two types. MessageOp fills counts and stored, while
// GetCountOp and StoredError read them back.
struct ControlTrelvoObject {
  VURO_Control base;
  int32_t counts[5];
  char stored[kTextSize];
  AIArtHandle* art;  // owned, null when none is attached
};

VURO_Class* gClass = nullptr;

// Yields null for a null control, a control of another class, or any control before
// ControlTrelvo_GetClass has run.
ControlTrelvoObject* Self(VURO_Object* control) {
  return control && gClass && VURO_IsA(control, "ControlTrelvo") ? reinterpret_cast<ControlTrelvoObject*>(control)
                                                                 : nullptr;
}

void ClearBlock(ControlTrelvoObject* self) {
  delete self->art;
  std::memset(self->counts, 0, sizeof self->counts);
  self->stored[0] = '\0';
  self->art = nullptr;
}

int32_t InitOp(VURO_Object* control) {
  auto* self = reinterpret_cast<ControlTrelvoObject*>(control);
  // ClearBlock deletes whatever art points to, so the pointer has to be null before its first
  // call.
  self->art = nullptr;
  ClearBlock(self);
  return Derived::Base<int32_t (*)(VURO_Object*)>(kVURO_Init)(control);
}

void ClearOp(VURO_Object* control) {
  // Own state goes first, then the base class clears its part.
  ClearBlock(reinterpret_cast<ControlTrelvoObject*>(control));
  Derived::Base<void (*)(VURO_Object*)>(kVURO_Clear)(control);
}

const char* NameOp(VURO_Object*) { return "TRELVOCONTROL"; }
const char* VersionOp(VURO_Object*) { return "1.0"; }
int32_t GetCountOp(VURO_Object* control, int32_t level) {
  const auto* self = reinterpret_cast<ControlTrelvoObject*>(control);
  // Levels 1 to 5 map to counts[0] to counts[4]; any other level reads as 0.
  return level >= 1 && level <= 5 ? self->counts[level - 1] : 0;
}
void PrintOp(VURO_Object*, const char*) {}

int32_t MessageOp(VURO_Object* control, const char*, const char*, int32_t, int32_t level, const char*,
                  const char* format, va_list args) {
  auto* self = reinterpret_cast<ControlTrelvoObject*>(control);
  if (level == 0) return 0;
  char text[kTextSize];
  va_list copy;
  // Formatting consumes a va_list, so it works on a copy and the caller's args stay usable.
  va_copy(copy, args);
  QX_FormatMessage(text, sizeof text, QX_TranslateText(format ? format : ""), copy);
  va_end(copy);
  // Level names and the message centre's severities.
  const char* name = level == 1 ? "INFO" : level == 2 ? "WARNING" : level >= 3 && level <= 5 ? "ERROR" : "";
  // Level 3 is an error, while 4 and 5 are fatal though their name is still "ERROR". Levels
  // outside 1 to 5 get an empty name, the error severity and no count.
  const int32_t severity = level == 1                 ? kTrelvoInfo
                           : level == 2               ? kTrelvoWarning
                           : level == 4 || level == 5 ? kTrelvoFatal
                                                      : kTrelvoError;
  if (level >= 1 && level <= 5) self->counts[level - 1]++;
  TrelvoDiagnostic("TRELVO", name, text);
  TrelvoPostMessage(severity, text, text, self->art ? *self->art : nullptr);
  if (level < 3) return 0;
  // An error is alerted only when a different one replaces it. For errors A, A, B the first two
  // show nothing; B alerts A and then takes its place.
  if (self->stored[0] && std::strcmp(self->stored, text) != 0) ZRW_MessageAlert("%s", self->stored);
  std::snprintf(self->stored, sizeof self->stored, "%s", text);
  QX_TruncateInvalidUtf8(self->stored);
  return 0;
}

}  // namespace

VURO_Class* ControlTrelvo_GetClass() {
  if (gClass) return gClass;
  VURO_Class* cls = Derived::Derive(sizeof(ControlTrelvoObject));
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Init, InitOp);
  VURO_SetSlot(cls, kVURO_Clear, ClearOp);
  VURO_SetSlot(cls, kVURO_CtlName, NameOp);
  VURO_SetSlot(cls, kVURO_CtlVersion, VersionOp);
  VURO_SetSlot(cls, kVURO_CtlvErrorHand, MessageOp);
  VURO_SetSlot(cls, kVURO_CtlGetCount, GetCountOp);
  VURO_SetSlot(cls, kVURO_CtlMessage, PrintOp);
  // Published only once every slot is set; a failed Derive leaves it null, so the next call tries
  // again.
  gClass = cls;
  return gClass;
}

namespace ControlTrelvo {

int32_t MessageCount(VURO_Object* control, int32_t level) { return Self(control) ? GetCountOp(control, level) : 0; }

void AttachArt(VURO_Object* control, AIArtHandle art) {
  ControlTrelvoObject* self = Self(control);
  if (!self) return;
  // The old holder is freed before the new one is made; a null art simply detaches.
  delete self->art;
  self->art = art ? new AIArtHandle(art) : nullptr;
}

bool StoredError(VURO_Object* control, char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  ControlTrelvoObject* self = Self(control);
  // Reading does not clear the stored text, and a small buffer cuts it short.
  std::snprintf(buffer, size, "%s", self ? self->stored : "");
  QX_TruncateInvalidUtf8(buffer);
  return buffer[0] != '\0';
}

}  // namespace ControlTrelvo
