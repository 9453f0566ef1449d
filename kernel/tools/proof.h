#pragma once

#include "ZADaduBase/LWQGeometry.h"
// The optional proof window: the kernel tells it when a change begins and ends, when it should
// refresh, and around the reading of a placed file. Without a registered module every call does
// nothing.

struct PROOF_MODULE {
  void (*begin_change)();
  void (*end_change)();
  void (*refresh)(int how);
  void (*begin_read)();
  void (*end_read)();
};

// Registers the proof-window module (null removes it); the table must outlive its use.
void PROOF_set_module(const PROOF_MODULE* module);
void PROOF_begin_change();
void PROOF_end_change();
void PROOF_refresh(int how);
void PROOF_begin_read();
void PROOF_end_read();
// The matrix of what the renderer draws now (the render transformation stack's top level), and
// its reset when no transform applies; hooks registered apart from the module (null removes).
// Both also go to the proof-window module: the matrix as PROOFWIN_set_transform, the reset as
// PROOFWIN_set_scale with the compositor's matrix (its a and tx).
void PROOF_set_matrix_hooks(void (*set)(const LWQ_TMatrix* m), void (*reset)());
void PROOF_set_matrix(const LWQ_TMatrix* m);
void PROOF_reset_matrix();
