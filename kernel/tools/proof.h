#pragma once

#include "ZADaduBase/LWQGeometry.h"
#include "tools/proofwin.h"
// The optional proof window under the names the object model calls it by: the begin and end of
// a change are the module's update bracket, the refresh its operation 8, the begin and end of a
// read its load_begin and load_end (tools/proofwin.h). Without the module each does nothing.
inline void PROOF_begin_change() { PROOFWIN_update_begin(); }
inline void PROOF_end_change() { PROOFWIN_update_end(); }
// The names the document load uses for the optional proof-window module's change bracket.
inline void vitrane_begin_change() { PROOF_begin_change(); }
inline void vitrane_end_change() { PROOF_end_change(); }
inline void PROOF_refresh(int how) { PROOFWIN_op8(how); }
inline void PROOF_begin_read() { PROOFWIN_load_begin(); }
inline void PROOF_end_read() { PROOFWIN_load_end(); }
// The matrix of what the renderer draws now (the render transformation stack's top level), and
// its reset when no transform applies; hooks registered apart from the module (null removes).
// Both also go to the proof-window module: the matrix as PROOFWIN_set_transform, the reset as
// PROOFWIN_set_scale with the compositor's matrix (its a and tx).
void PROOF_set_matrix_hooks(void (*set)(const LWQ_TMatrix* m), void (*reset)());
void PROOF_set_matrix(const LWQ_TMatrix* m);
void PROOF_reset_matrix();
