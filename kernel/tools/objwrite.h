// The object tools' and the paint table's part in a write of a native document: the old-format
// switch (on while a version below 500 is written), the preparation of the paint table's written
// marks (flag 0x1, set on every paint the document references) and the clean-up after a write;
// the kernel's change level and the host import that a write during a host import finishes.
#pragma once

struct OBJ;

// The old-format switch; the previous value.
int OBJ_set_old_format(int on);
int OBJ_get_old_format();
// The object tools' clean-up after a write: the expanded forms made for it go, and the
// paints' written marks are cleared.
void OBJ_write_cleanup();
// Clears the written marks (flag 0x1) of the ink paints, the other paints and the nil paint of
// the current paint table, then marks every paint the current document references.
void PTB_prepare_for_writing();
// Clears the written marks of both paint lists.
void PTB_clear_written_marks();

// The kernel's change level: raised to at least the level (message 143 when this opens a level,
// that is when it was 0); a level of 2 or more stands for a pending host-document import.
void KRN_enter_level(int level);
int KRN_change_level();
// Finishes a pending host-document import (messages 102, 143 and 236; the level back to 0): 1,
// or 0 when none was pending.
int KRN_finish_host_import();
