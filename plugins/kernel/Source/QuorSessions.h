// Controlled sessions: per open host document, how the document has moved since the kernel's
// copy was loaded. Each session follows the host's undo and redo stack through the document
// notifiers; a load stamps the newest undo state with the kernel's load count, so the state of
// "QD QuorODL Suite" tells whether the copy is still current. A client that changes the host
// document itself and mirrors the change in the kernel announces it first (OpenSession).
#pragma once

#include <cstdint>

#include "QuorKernelSuites.h"

class ZRW_AIPlugin;

// Document dictionary key of a document's session id.
constexpr const char* kQuorSessionKey = "VB_QuorDocumentTrackDataRecorder";
constexpr const char* kQuorSessionEarlyKey = "VB_QuorDocumentTrackDataEarlyRecorder";
// Undo tags: the kernel's own silent states, and other plug-ins' changes that leave the
// kernel's copy valid.
constexpr const char* kQuorTagUndoSilent = "ZRQuorTagUndoSilent";
constexpr const char* kQuorTagTransparent = "VB_TransactionIsQUORTransparent";

// The notifier handlers (also called by the plug-in's notifiers and timer).
void QuorSessions_OnDocumentOpened();
void QuorSessions_OnDocumentChanged();
void QuorSessions_OnLinkedFileChanged();
// type: the host notifier type ("AI Command Notifier: After Undo" and its kin, "AI Layer Options
// Notifier").
void QuorSessions_OnUndoRedo(const char* type);
void QuorSessions_PurgeClosedDocuments();

// Stamps the current document's newest state with mark and clears the marks of every other
// session.
void QuorSessions_SetNewestMark(uint32_t mark);
// The mark of the current document's newest state (0 without a session).
uint32_t QuorSessions_NewestMark();
// 0, 1, 2 or 3 (see QuorODLSuite::GetSessionState) for the load count and load-complete flag.
int32_t QuorSessions_State(uint32_t loadCount, bool loadComplete);

// The suite's session calls.
void* QuorSessions_Open(QuorSessionChangeProc change, void* data, int32_t options);
void QuorSessions_Cancel();
// Looks the current document's session up; a session ends with its document, not here.
void QuorSessions_Close();

// Registers the document notifiers and the change timer with the plug-in.
void QuorPlugin_RegisterDocumentNotifiers(ZRW_AIPlugin* plugin);

// Every session forgotten (tests).
void QuorSessions_ResetForTests();
