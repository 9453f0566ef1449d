// Paint objects: preparing a paint once before drawing, refreshing cached data up and down the
// component tree, naming, and the process-wide current paint with its current component that
// the object tools show and edit (messages 125, 126 and 127).
#pragma once

#include "model/paint.h"

void PAI_prepare(PAINT* paint);
inline void PAI_handle_prepare(PAINT_HANDLE* handle) {
  if (handle) PAI_prepare(handle->paint);
}
void PAI_refresh(PAINT* paint);
void PAI_refresh_tree(PAINT* paint);
void PAI_set_name(PAINT* paint, const char* text);
void PAI_reset_selection();
// Forgets a paint handle that is being deleted wherever the selection holds it (current,
// component, history, second list), directly or as the mother of a selected handle, so the
// selection never names or leads to a freed handle.
void PAI_forget_handle(PAINT_HANDLE* handle);
void PAI_select(PAINT_HANDLE* handle);
PAINT_HANDLE* PAI_current();
// 1 when the selection (the current paint, its component, the history) holds the handle's paint.
int PAI_selection_holds(PAINT_HANDLE* handle);
PAINT_HANDLE* PAI_current_component();
void PAI_clear_history();
int PAI_history_count();
// Keeps the history across selections (the object tools' selection-keeping flag).
int PAI_set_keep_selection(int on);
