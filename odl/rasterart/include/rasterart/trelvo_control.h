// "ControlTrelvo", the controller of a channel-mapped image stream (derived from "Control"): it
// counts messages by level, passes each to the diagnostics suite ("TRELVO") and the message
// centre (with the art attached to it), and keeps the last error, showing an earlier one that
// differs from its successor in an alert. Progress and section output are silent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qxhost/ai_types.h"
#include "vuro/control_baseclass.h"

// The class (once per process), or null when the base "Control" does not fit.
VURO_Class* ControlTrelvo_GetClass();

namespace ControlTrelvo {
// Messages of a level (1 to 5) so far; 0 for other levels or another controller.
int32_t MessageCount(VURO_Object* control, int32_t level);
// The art the messages concern (null: none).
void AttachArt(VURO_Object* control, AIArtHandle art);
// The stored error text (empty when there is none); false when empty.
bool StoredError(VURO_Object* control, char* buffer, size_t size);
}  // namespace ControlTrelvo
