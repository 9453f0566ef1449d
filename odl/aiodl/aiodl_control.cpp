// The export's controller "ControlAi" and the exporter's debug line.
#include "aiodl/aiodl_control.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "qxlocale/qx_text.h"
#include "zrw_ailanguage.h"
#include "zrw_ktwdiag.h"
#include "zrw_suites.h"

namespace {

// Derives the controller class that takes the export's messages: they are translated, formatted,
// counted by level and passed to the diagnostics log and the messaging interface. The newest error
// is held back until GetPendingError reads it or a different error forces it into an alert. The
// ControlAi functions work on the same object and tell it which art is being exported, so that a
// message can be tied to art in the document. Init and Clear wipe this state, so art and the
// messaging interface have to be set after Init in each conversion.
constexpr char kControlAiName[] = "ControlAi";
using Derived = ODLPAI_DerivedControl<kControlAiName>;
constexpr size_t kTextSize = 1024;

// The art being exported (top of the stack) and the copies exported in place of document art.
struct ArtContext {
  // Pushes and pops have to pair up, since messages are attributed to the top entry.
  std::vector<AIArtHandle> stack;
  std::map<AIArtHandle, AIArtHandle> copies;  // copy (or art inside it) -> document art
};

// base has to stay the first member, because pointers are cast between VURO_Object and this type.
// The art context is owned by the object; messages is borrowed and merely forgotten on a clear.
struct ControlAiObject {
  VURO_Control base;
  int32_t counts[5];
  char pending[kTextSize];
  ArtContext* art;
  PDFExportMessagingInteface* messages;
  // Placed files the export left out of the job (messages of code kODLPAI_MissingImageCode):
  // how many, and the text of the last.
  int32_t missingImages;
  char lastMissingImage[kTextSize];
};

VURO_Class* gClass = nullptr;
ODLPAI_ControlOutputs gOutputs = {nullptr, nullptr};

// Gives null for a null control, for an object of another class and as long as the class has not
// been made. The ControlAi functions then do nothing or return empty results.
ControlAiObject* Self(VURO_Object* control) {
  return control && gClass && VURO_IsA(control, "ControlAi") ? reinterpret_cast<ControlAiObject*>(control) : nullptr;
}

void ClearFields(ControlAiObject* self) {
  // art must be null or a live context here, so the object's memory has to be zeroed before its
  // first Init.
  delete self->art;
  std::memset(self->counts, 0, sizeof(self->counts));
  self->pending[0] = '\0';
  self->art = nullptr;
  self->messages = nullptr;
  self->missingImages = 0;
  self->lastMissingImage[0] = '\0';
}

// The copy and every art object inside it, at any depth.
template <typename Visit>
void ForEachArtIn(AIArtHandle art, Visit visit) {
  // A stack of handles instead of recursion, so deep nesting does not use up the call stack. The
  // last sibling is visited first.
  std::vector<AIArtHandle> open{art};
  while (!open.empty()) {
    AIArtHandle next = open.back();
    open.pop_back();
    if (!next) continue;
    // The children are read after this call, so visit must leave the art in place.
    visit(next);
    if (!sAIArtSuite) continue;
    AIArtHandle child = nullptr;
    if (sAIArtSuite->GetArtFirstChild(next, &child) != kNoErr) continue;
    while (child) {
      open.push_back(child);
      AIArtHandle sibling = nullptr;
      // A failure ends this row of siblings, but the children found so far are still visited.
      if (sAIArtSuite->GetArtSibling(child, &sibling) != kNoErr) break;
      child = sibling;
    }
  }
}

// Copies text into buffer (size bytes) and ends the copy before an incomplete or invalid
// UTF-8 sequence.
void CopyWholeCharacters(char* buffer, size_t size, const char* text) {
  if (!buffer || size == 0) return;
  std::snprintf(buffer, size, "%s", text ? text : "");
  QX_TruncateInvalidUtf8(buffer);
}

const char* LevelWord(int32_t level) {
  switch (level) {
    case 1:
      return "INFO";
    case 2:
      return "WARNING";
    case 3:
    case 4:
    case 5:
      return "ERROR";
    default:
      return "";
  }
}

// The diagnostics suite of another plug-in, held for the process once a conversion found it.
const KTWDiagSuite* gDiagSuite = nullptr;
void DiagSuiteLog(const char* source, const char* level, const char* text) {
  if (gDiagSuite && gDiagSuite->Log) gDiagSuite->Log(source, level, text);
}
void HoldDiagSuite() {
  // An output set by ODLPAI_SetControlOutputs has precedence over the suite. When the suite is not
  // found, nothing is reported and the next Init asks again.
  if (gOutputs.diagnostics || !sSPBasicSuite) return;
  const void* block = nullptr;
  if (sSPBasicSuite->AcquireSuite(kKTWDiagSuite, kKTWDiagSuiteVersion, &block) != kNoErr || !block) return;
  gDiagSuite = static_cast<const KTWDiagSuite*>(block);
  gOutputs.diagnostics = DiagSuiteLog;
}

int32_t InitOp(VURO_Object* control) {
  auto* self = reinterpret_cast<ControlAiObject*>(control);
  HoldDiagSuite();
  // An art context left from an earlier conversion is freed (a new object starts zeroed).
  ClearFields(self);
  return Derived::Base<int32_t (*)(VURO_Object*)>(kVURO_Init)(control);
}

void ClearOp(VURO_Object* control) {
  ClearFields(reinterpret_cast<ControlAiObject*>(control));
  Derived::Base<void (*)(VURO_Object*)>(kVURO_Clear)(control);
}

const char* NameOp(VURO_Object*) { return "CONTROLAI"; }
const char* VersionOp(VURO_Object*) { return "1.0"; }

int32_t GetCountOp(VURO_Object* control, int32_t level) {
  const auto* self = reinterpret_cast<ControlAiObject*>(control);
  return level >= 1 && level <= 5 ? self->counts[level - 1] : 0;
}

void MessageOp(VURO_Object*, const char* text) {
  if (gOutputs.debugOutput) gOutputs.debugOutput(text ? text : "");
}

// Level 0 is dropped. Levels 1 to 5 are counted, 2 goes to the messaging interface as a warning, 3
// to 5 go there through ReportLevel7, and 3 to 5 also become the pending error.
int32_t ErrorHandOp(VURO_Object* control, const char*, const char*, int32_t, int32_t level, const char* code,
                    const char* format, va_list args) {
  auto* self = reinterpret_cast<ControlAiObject*>(control);
  if (level == 0) return 0;
  char text[kTextSize];
  va_list copy;
  // Formatting uses up a va_list, so it works on a copy and the caller's args stay usable.
  va_copy(copy, args);
  QX_FormatMessage(text, sizeof(text), QX_TranslateText(format ? format : ""), copy);
  va_end(copy);
  if (level >= 1 && level <= 5) self->counts[level - 1]++;
  // Recognized by code and not by level, so a missing file is noted at any level except 0.
  if (code && std::strcmp(code, kODLPAI_MissingImageCode) == 0) {
    ++self->missingImages;
    CopyWholeCharacters(self->lastMissingImage, sizeof(self->lastMissingImage), text);
  }
  if (gOutputs.diagnostics) gOutputs.diagnostics("ODLPAI", LevelWord(level), text);
  if (self->messages && level >= 2 && level <= 5) {
    AIArtHandle art = ControlAi::CurrentArt(control);
    if (level == 2)
      self->messages->ReportWarning(art, text, text);
    else
      self->messages->ReportLevel7(art, text, text);
  }
  if (level < 3 || level > 5) return 0;
  // The previous error is shown when a different one arrives. For the errors A, A, B the second A
  // shows nothing, B brings up A, and B stays for GetPendingError.
  if (self->pending[0] && std::strcmp(self->pending, text) != 0) ZRW_MessageAlert("%s", self->pending);
  CopyWholeCharacters(self->pending, sizeof(self->pending), text);
  return 0;
}

}  // namespace

// Replaces both outputs together. With diagnostics null, the next Init looks for the diagnostics
// suite.
void ODLPAI_SetControlOutputs(const ODLPAI_ControlOutputs& outputs) { gOutputs = outputs; }

VURO_Class* VURO_ControlAiClass() {
  if (gClass) return gClass;
  VURO_Class* cls = Derived::Derive(sizeof(ControlAiObject));
  if (!cls) return nullptr;
  VURO_SetSlot(cls, kVURO_Init, InitOp);
  VURO_SetSlot(cls, kVURO_Clear, ClearOp);
  VURO_SetSlot(cls, kVURO_CtlName, NameOp);
  VURO_SetSlot(cls, kVURO_CtlVersion, VersionOp);
  VURO_SetSlot(cls, kVURO_CtlvErrorHand, ErrorHandOp);
  VURO_SetSlot(cls, kVURO_CtlGetCount, GetCountOp);
  VURO_SetSlot(cls, kVURO_CtlMessage, MessageOp);
  // Set after the slots are filled; a failed derivation leaves it null, so the next call tries
  // again.
  gClass = cls;
  return gClass;
}

namespace ControlAi {

void PushArt(VURO_Object* control, AIArtHandle art) {
  ControlAiObject* self = Self(control);
  if (!self) return;
  if (!self->art) self->art = new ArtContext();
  self->art->stack.push_back(art);
}

void PopArt(VURO_Object* control) {
  ControlAiObject* self = Self(control);
  if (self && self->art && !self->art->stack.empty()) self->art->stack.pop_back();
}

void MapCopy(VURO_Object* control, AIArtHandle documentArt, AIArtHandle copy) {
  ControlAiObject* self = Self(control);
  if (!self) return;
  if (!self->art) self->art = new ArtContext();
  // The whole tree is entered under one document art: a copied group with two paths gives three
  // entries with the same value.
  ForEachArtIn(copy, [&](AIArtHandle art) { self->art->copies[art] = documentArt; });
}

// Walks the copy again to find its keys, so it has to run while the copy and its children still
// exist and before any of them is moved out.
void UnmapCopy(VURO_Object* control, AIArtHandle copy) {
  ControlAiObject* self = Self(control);
  if (!self || !self->art) return;
  ForEachArtIn(copy, [&](AIArtHandle art) { self->art->copies.erase(art); });
}

AIArtHandle CurrentArt(VURO_Object* control) {
  ControlAiObject* self = Self(control);
  if (!self || !self->art || self->art->stack.empty()) return nullptr;
  AIArtHandle top = self->art->stack.back();
  auto it = self->art->copies.find(top);
  return it != self->art->copies.end() ? it->second : top;
}

// Reading does not clear the error, so a second call gives the same text. True means that buffer
// holds some text.
bool GetPendingError(VURO_Object* control, char* buffer, size_t size) {
  ControlAiObject* self = Self(control);
  if (!buffer || size == 0) return false;
  CopyWholeCharacters(buffer, size, self ? self->pending : "");
  return buffer[0] != '\0';
}

void SetMessagingInterface(VURO_Object* control, PDFExportMessagingInteface* messages) {
  if (ControlAiObject* self = Self(control)) self->messages = messages;
}

int32_t MessageCount(VURO_Object* control, int32_t level) { return Self(control) ? GetCountOp(control, level) : 0; }

int32_t MissingImageCount(VURO_Object* control, char* last, size_t size) {
  ControlAiObject* self = Self(control);
  if (last && size) CopyWholeCharacters(last, size, self ? self->lastMissingImage : "");
  return self ? self->missingImages : 0;
}

}  // namespace ControlAi

// Bit 0 of flags switches the line on. The format is used untranslated, and the line goes out with
// a null level.
void ODLPAI_DiagLog(uint32_t flags, const char* format, ...) {
  if (!(flags & 1u) || !gOutputs.diagnostics || !format) return;
  char text[512];
  va_list args;
  va_start(args, format);
  QX_FormatMessage(text, sizeof(text), format, args);
  va_end(args);
  gOutputs.diagnostics("ODLPAI", nullptr, text);
}
