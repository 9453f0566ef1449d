// The controller of a host document export ("ControlAi", derived from "Control"): it counts
// messages by level, keeps the last error pending for the caller and shows each earlier one
// that differs from its successor in an alert, writes every message to the outside diagnostics
// log when one is held, and attaches warnings and errors to the art object being exported
// through the exporter's message interface.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "qxhost/ai_types.h"
#include "vuro/control_baseclass.h"

// The interface through which every part of the export reports progress and messages (spelled
// so). It has no virtual destructor: its owner destroys the implementation.
class PDFExportMessagingInteface {
 public:
  virtual void SetProgressLabel(const char* text) = 0;
  virtual void SetProgress(int32_t current) = 0;
  virtual bool IsCancelled() = 0;
  virtual void ReportInformation(AIArtHandle art, const char* title, const char* text) = 0;
  virtual void ReportWarning(AIArtHandle art, const char* title, const char* text) = 0;
  virtual void ReportLevel7(AIArtHandle art, const char* title, const char* text) = 0;

 protected:
  ~PDFExportMessagingInteface() = default;
};

// The places a controller writes to outside the export: the diagnostics log of another host
// plug-in (source, level word or null, text) and the kernel plug-in's debug output (plain
// text). The kernel plug-in fills them from its slots; either may be null.
struct ODLPAI_ControlOutputs {
  void (*diagnostics)(const char* source, const char* level, const char* text);
  void (*debugOutput)(const char* text);
};
void ODLPAI_SetControlOutputs(const ODLPAI_ControlOutputs& outputs);

// What every controller class derived from "Control" revision 3.5.2 here shares: the interface
// version by class name (0x05060100 when the base answers exactly 3.5.2.1, else 0), the class
// name, and progress and sections that print nothing. Name is the class's name; Derive makes
// the class with these slots set and answers null when the base does not fit; the caller sets
// the others (calling the base through Base).
template <const char* Name>
struct ODLPAI_DerivedControl {
  static inline VURO_Class* base = nullptr;
  template <typename F>
  static F Base(int slot) {
    return reinterpret_cast<F>(base->ops[slot]);
  }
  static uint32_t CompileVersion(VURO_Object* control, const char* name) {
    auto op = Base<uint32_t (*)(VURO_Object*, const char*)>(kVURO_CompileVersion);
    if (!name || std::strcmp(name, Name) == 0) return op(control, nullptr) == 0x03050201u ? 0x05060100u : 0;
    return op(control, name);
  }
  static int32_t IsOfType(VURO_Object* control, char* buffer) {
    if (buffer && buffer[0] == '\0') {
      std::snprintf(buffer, kVURO_TypeBuffer, "%s", Name);
      return 1;
    }
    if (buffer && std::strcmp(buffer, Name) == 0) return 1;
    return Base<int32_t (*)(VURO_Object*, char*)>(kVURO_IsOfType)(control, buffer);
  }
  static int32_t ProgressInit(VURO_Object*, const char*) { return 2; }
  static void ProgressUpdate(VURO_Object*, int32_t, double) {}
  static int32_t ProgressEnd(VURO_Object*, int32_t) { return 0; }
  static void SectionEnd(VURO_Object*, int32_t) {}
  static int32_t SectionBegin(VURO_Object*, const char*) { return 0; }
  static VURO_Class* Derive(int32_t instanceSize) {
    VURO_Class* control = VURO_ControlClass();
    VURO_Class* checked = control ? VURO_CheckBase(control, "Control", 0x030502, 1) : nullptr;
    if (!checked) return nullptr;
    base = checked;
    VURO_Class* cls = VURO_NewClass(base, instanceSize, base->tableSize);
    if (!cls) return nullptr;
    VURO_SetSlot(cls, kVURO_CompileVersion, CompileVersion);
    VURO_SetSlot(cls, kVURO_IsOfType, IsOfType);
    VURO_SetSlot(cls, kVURO_CtlProgressInit, ProgressInit);
    VURO_SetSlot(cls, kVURO_CtlProgressUpdate, ProgressUpdate);
    VURO_SetSlot(cls, kVURO_CtlProgressEnd, ProgressEnd);
    VURO_SetSlot(cls, kVURO_CtlSectionEnd, SectionEnd);
    VURO_SetSlot(cls, kVURO_CtlSectionBegin, SectionBegin);
    return cls;
  }
};

// The code of the warning an export gives for each placed file it leaves out of the job: the
// file could not be read or drawn, and the page is made without it.
inline constexpr const char kODLPAI_MissingImageCode[] = "MiIM";

// The class "ControlAi" (once per process), or null when the base does not fit.
VURO_Class* VURO_ControlAiClass();

// The operations the exporter's parts call on the controller; each does nothing (or answers
// none) when control is not a ControlAi.
namespace ControlAi {
void PushArt(VURO_Object* control, AIArtHandle art);
void PopArt(VURO_Object* control);
void MapCopy(VURO_Object* control, AIArtHandle documentArt, AIArtHandle copy);
void UnmapCopy(VURO_Object* control, AIArtHandle copy);
AIArtHandle CurrentArt(VURO_Object* control);
bool GetPendingError(VURO_Object* control, char* buffer, size_t size);
void SetMessagingInterface(VURO_Object* control, PDFExportMessagingInteface* messages);
int32_t MessageCount(VURO_Object* control, int32_t level);
// How many placed files the export left out of the job (messages of code
// kODLPAI_MissingImageCode), and the text of the last one into last (cut to size).
int32_t MissingImageCount(VURO_Object* control, char* last, size_t size);
}  // namespace ControlAi

// The exporter's debug line: written to the diagnostics log (source "ODLPAI", no level word)
// when bit 0 of flags is set and the log is held; cut to 511 bytes.
void ODLPAI_DiagLog(uint32_t flags, const char* format, ...) __attribute__((format(printf, 2, 3)));
