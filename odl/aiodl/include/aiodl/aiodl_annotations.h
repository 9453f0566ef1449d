// The exporter's built-in annotation modules: host blends marked as atomic "ai blend object"
// groups (and the job told it held one), host foreign art flagged as "foreign art". Both hang
// on "QD ODLPAI Notifier Suite"; the kernel plug-in starts them at its construction and stops
// them at its shut-down.
#pragma once

#include "aiodl/aiodl_exportsuites.h"

class ZRW_AIPlugin;

// One art handler of a built-in module: the notifier suite it holds and its registration.
// Register acquires the suite and registers (nothing without the suite); Remove removes the
// registration and releases the suite.
struct ODLPAI_ArtHandlerRegistration {
  const ODLPAINotifierSuite* suite = nullptr;
  int32_t number = 0;
  void Register(ODLPAI_ArtHandler handler, int32_t priority, uint32_t artTypeMask);
  void Remove();
};
// "QD ODLPAI Notifier Suite" through "SP Basic Suite"; none when it is not published.
const ODLPAINotifierSuite* ODLPAI_AcquireNotifierSuite();
void ODLPAI_ReleaseNotifierSuite();

// The blend module: an art handler for plug-in art, an XMP block handler, and a notifier on
// "QD ODLPAI Started Notifier" that clears the job's blend flag when an export starts.
void BlendStart(ZRW_AIPlugin* plugin);
void BlendStop();
void BlendArtHandler(void* userData, ODLPAI_HandlerMessage* message);
void BlendXMPHandler(void* userData, ODLPAI_HandlerMessage* message);
// Writes the blend annotation into the group annotation holder and sets the job's blend flag.
void BlendAnnotate(ODLPAI_DictHolder* groupDict, ODLPAI_DICT_Suite* dictSuite);
// The job's blend flag (set by the first annotated blend of an export, cleared at its start).
bool BlendJobFlag();
// What the start notifier does when an export starts (the plug-in's notifier dispatch calls it).
void BlendExportStarted();

// The foreign-art module: an art handler for the host's foreign art.
void ForeignArtStart(ZRW_AIPlugin* plugin);
void ForeignArtStop();
void ForeignArtHandler(void* userData, ODLPAI_HandlerMessage* message);
