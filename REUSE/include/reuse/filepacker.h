// FilePacker archives: named entries behind a fixed header, closed by an end marker.
//
// Layout (all integers little-endian, unsigned 32-bit):
//   header  "FilePack" (8 bytes), version (4) = 1, description length D (4), D bytes
//           (D < FILEPACKER_TEXT_SIZE, no terminator)
//   entry   name bytes and a NUL (at most FILEPACKER_TEXT_SIZE - 1 bytes of name), data length L
//           (4), L bytes of data
//   end     the entry "@END" with length 0
// A reader of entries stops at a name beginning "@END" or "@end" and reads nothing after it, so
// a string of that form (FilePacker_WriteString) also ends a series of entries and the strings
// after it can still be read.
// Strings and raw bytes may also be written between entries (FilePacker_WriteString /
// FilePacker_WriteData) and read back in the same order. Entry names use '/' as separator
// (a '\' given when adding is stored as '/').
//
// Reading bounds every length and name by the bytes left in the file, so a damaged or
// truncated archive gives an error code, never a crash or an unbounded allocation.
// Creating writes to a temporary file beside the target, renamed over it by FilePacker_Close
// once the end marker is written; an archive that failed while being written is discarded
// and any older file at the path stays as it was.
//
// Extraction refuses entry names that are empty, absolute, carry a drive ("C:") or network
// ("\\host", "//host") prefix or have a ".." component (FILEPACKER_ERR_BAD_NAME; the entry is
// skipped, so the next one can still be read). Relative sub-paths ("a/b.txt") are allowed.
//
// Error codes, kept in the archive with their text ("FilePacker error %d: %s").
#pragma once

#include <cstddef>

enum {
  FILEPACKER_OK = 0,
  FILEPACKER_ERR_MODE = 1,          // "Invalid mode supplied"
  FILEPACKER_ERR_OPEN = 2,          // "Cannot open file"
  FILEPACKER_ERR_BAD_NAME = 3,      // "Invalid entry name"
  FILEPACKER_ERR_NOT_OPENED = 4,    // "Archive not opened"
  FILEPACKER_ERR_NOT_ARCHIVE = 5,   // "Not a FilePacker archive" (also end of file in reads)
  FILEPACKER_ERR_MEMORY = 6,        // "Not enough memory"
  FILEPACKER_ERR_WRITE = 7,         // "Cannot write output file"
  FILEPACKER_ERR_READ = 8,          // "Cannot read from file"
  FILEPACKER_ERR_END = 9,           // "End of archive"
  FILEPACKER_ERR_DAMAGED = 10       // "Damaged archive"
};

enum { FILEPACKER_CREATE = 0, FILEPACKER_READ = 1 };

// Size of description, name and error-text buffers the callers pass.
inline constexpr int FILEPACKER_TEXT_SIZE = 1024;

struct FilePacker;

// An archive object that is not open yet. Free it with FilePacker_Delete.
FilePacker* FilePacker_New();
void FilePacker_Delete(FilePacker* archive);

// Opens path for reading (FILEPACKER_READ: checks the magic and reads the description) or
// creates it (FILEPACKER_CREATE: writes the header with the description, null = ""). The result
// is the archive's error code.
int FilePacker_Open(FilePacker* archive, const char* path, int mode, const char* description);
// The same, with an archive object made here: null only when out of memory; otherwise check
// FilePacker_GetError. Such an object is freed by FilePacker_Close.
FilePacker* FilePacker_Open(const char* path, int mode, const char* description);
// Finishes (end marker and rename when creating) and closes. Objects made by the three-argument
// FilePacker_Open are freed as well. The result is the archive's error code.
int FilePacker_Close(FilePacker* archive);

// The error code; with text (FILEPACKER_TEXT_SIZE bytes) also "FilePacker error %d: %s".
int FilePacker_GetError(FilePacker* archive, char* text = nullptr);
const char* FilePacker_ErrorText(int code);
// Copies the description (out holds FILEPACKER_TEXT_SIZE bytes).
int FilePacker_GetDescription(FilePacker* archive, char* out);

// Adds the bytes of a file as an entry (name null: the file path). 0 on success, also when the
// name was added before (nothing written then); else the error code. Names that extraction
// refuses (see above; an absolute file path given without a name is one) give
// FILEPACKER_ERR_BAD_NAME and nothing is written.
int FilePacker_Add(FilePacker* archive, const char* file_path, const char* entry_name);
// Adds a block of bytes (length may be 0) as an entry.
int FilePacker_AddBuffer(FilePacker* archive, const void* data, size_t length, const char* entry_name);
int FilePacker_AddData(FilePacker* archive, const void* data, size_t length, const char* entry_name);

// Reads the next entry: *data (owned by the archive until its next call, followed by a NUL
// byte), *length and the name (FILEPACKER_TEXT_SIZE bytes, '/' separators). 0, or
// FILEPACKER_ERR_END at the end marker, or another code. After a damaged or truncated entry
// (FILEPACKER_ERR_READ, FILEPACKER_ERR_DAMAGED) later calls give FILEPACKER_ERR_END.
int FilePacker_Extract(FilePacker* archive, char** data, size_t* length, char* name);
// Reads the next entry and writes it to folder/name (creating sub-folders, replacing an
// existing file through a temporary file). name (or null) receives the entry name.
int FilePacker_ExtractToFolder(FilePacker* archive, const char* folder, char* name);

// Raw access between entries.
int FilePacker_WriteString(FilePacker* archive, const char* text);  // text and its NUL
int FilePacker_WriteData(FilePacker* archive, const void* data, size_t n);
// Reads up to and including the next NUL; keeps at most size - 1 characters. 0, or 5 at the end.
int FilePacker_ReadString(FilePacker* archive, char* buffer, size_t size = FILEPACKER_TEXT_SIZE);
// Reads n bytes; 0, or 5 when fewer are left.
int FilePacker_ReadData(FilePacker* archive, void* buffer, size_t n);
// Reads until the bytes read end with marker, then one more byte (the marker's NUL). With a
// buffer keeps at most size - 1 bytes (terminated). 0, or 5 at the end of the file.
int FilePacker_ReadUntil(FilePacker* archive, char* buffer, size_t size, const char* marker);

// True when an entry name may be joined to a folder (see above).
bool FilePacker_IsSafeEntryName(const char* name);
