// The channel mapping's link to the user: "Vorn Message Center Suite" 2 (messages, message
// groups and the art a message concerns) and "KTWDIAG Suite" 1 (diagnostics), both suites of
// other host plug-ins, used only when present. Without the message centre the user messages of
// channel mapping are silent; without the diagnostics suite only the diagnostics are.
#pragma once

#include <cstdint>

#include "qxhost/ai_types.h"

// This client's identifier with the message centre.
extern const char* const kTrelvoMessageCenterClient;

// Message levels of the message centre.
enum TrelvoMessageLevel : int32_t { kTrelvoInfo = 1, kTrelvoWarning = 4, kTrelvoError = 7, kTrelvoFatal = 8 };

// Acquires the message centre and registers this client (identifier, "Channel Mapping",
// "Illustrator Channel Mapping Plugin", both localised), then the diagnostics suite when it is not
// held yet. Both stay acquired for the process.
void TrelvoSuite_InitMessageCenter();
// Drops what the link holds (the end of the process, and the tests between runs).
void TrelvoSuite_ResetMessageCenter();

bool TrelvoHasMessageCenter();
int32_t TrelvoMessageClient();
// A message group of this client (0 without the message centre), and its end.
int32_t TrelvoOpenMessageGroup(const char* title);
void TrelvoCloseMessageGroup(int32_t group);
// Posts message and detail at a level and hands over the art (when not null).
void TrelvoPostMessage(int32_t level, const char* message, const char* detail, AIArtHandle art);
// The localised format with the argument, at most 1023 characters, posted at level 7 as message
// and detail, with the art handed over.
void TrelvoReportError(AIArtHandle art, const char* format, const char* argument);
// One line to the diagnostics suite: module, level word and text.
void TrelvoDiagnostic(const char* module, const char* level, const char* text);
