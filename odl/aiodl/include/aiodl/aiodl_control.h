// The controller of a host document export ("ControlAi", derived from "Control"): it counts
// messages by level, keeps the last error pending for the caller and shows each earlier one
// that differs from its successor in an alert, writes every message to the outside diagnostics
// log when one is held, and attaches warnings and errors to the art object being exported
// through the exporter's message interface.
#pragma once

#include <cstdint>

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
}  // namespace ControlAi

// The exporter's debug line: written to the diagnostics log (source "ODLPAI", no level word)
// when bit 0 of flags is set and the log is held; cut to 511 bytes.
void ODLPAI_DiagLog(uint32_t flags, const char* format, ...) __attribute__((format(printf, 2, 3)));
