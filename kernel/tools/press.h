// Press settings of the separation viewer's print simulation (`PRESS_*`): the record and its
// ".press" files in one press-settings folder, over the shared reader and writer of
// reuse/press_file.h. Saving and deleting raise the integer exception 1 on failure; loading
// answers null. Names with a path separator or ".." name no file: loads answer null, saves
// and deletes raise.
#pragma once

#include <cstdio>

#include "reuse/press_file.h"

// Defaults and the name; a name of 256 bytes or more raises the integer exception 1.
void PRESS_init(PRESS_SETTINGS* record, const char* name);
// The press-settings folder (at most 511 bytes, not empty), made a folder specification; 1 when
// it was taken, 0 (the previous folder kept) otherwise.
int PRESS_set_folder(const char* folder);
const char* PRESS_folder();
// The file of a name in the folder (name + ".press"), in a process-wide buffer; null without a
// folder, for a refused name or a path beyond 511 bytes.
const char* PRESS_path(const char* name);
// The record of the name's file, or null (no file, or not a press file). The caller frees it
// with PRESS_free.
PRESS_SETTINGS* PRESS_load(const char* name);
PRESS_SETTINGS* PRESS_load_default();
// The record read from an open file, or null.
PRESS_SETTINGS* PRESS_parse(const char* name, std::FILE* file);
void PRESS_free(PRESS_SETTINGS** record);
// Writes the record's 27 lines into the name's file. Raises the integer exception 1 for a name
// of 256 bytes or more or one naming no file, for an existing file without overwrite and
// when the file cannot be written (the previous file is then kept whole).
void PRESS_write(const PRESS_SETTINGS* record, const char* name, int overwrite);
// PRESS_write, then the record takes the name (kept when the write raised).
void PRESS_save_as(PRESS_SETTINGS* record, const char* name, int overwrite);
// Removes the name's file; non-zero when it was removed. The default name raises the integer
// exception 1.
int PRESS_delete(const char* name);
// Whether the name's file opens for reading.
int PRESS_exists(const char* name);
// The number of press files in the folder (0 without a folder), and the index-th one's name
// in folder order (case-insensitive) into out (kPRESS_NameField bytes); an index past the last
// raises the integer exception 1.
int PRESS_count();
void PRESS_name_at(int index, char* out);
int PRESS_is_press_file(const char* file_name);
// The localised "Default" (the message catalogue's entry, else the text itself).
const char* PRESS_default_name();
int PRESS_is_default(const char* name);
// A name without a file: the localised "Untitled", else "Untitled 1" to "Untitled 8", the first
// without a file, else "Untitled 9" untested. In a process-wide buffer.
const char* PRESS_new_name();
void PRESS_set_dot_gains(PRESS_SETTINGS* record, double minimum, double d25, double d50, double d75, double maximum);
void PRESS_get_dot_gains(const PRESS_SETTINGS* record, double* minimum, double* d25, double* d50, double* d75,
                         double* maximum);
