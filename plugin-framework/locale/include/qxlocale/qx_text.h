// Text conversion, file, environment and module helpers of the plug-in framework.
//
// The conversions and file calls on UTF-8 names live in the base library (<reuse/reuse_utf8.h>,
// <reuse/reuse_env.h>); the names below are the framework's names for them, plus the helpers
// only the framework has: environment setting, shared-object loading, file-name merging, small
// text utilities, fatal reports and message channels.
// Not thread-safe: the text mode, environment buffer, error number and remembered folder are
// process-wide.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "reuse/qx_file_utf8.h"
#include "reuse/reuse_env.h"
#include "reuse/reuse_utf8.h"

// ---------------------------------------------------------------- text conversion
int QX_SetTextMode(int mode);
int QX_Utf8ToWide(const char* text, char16_t* out, int capacity);
int QX_WideToUtf8(const char16_t* text, char* out, int size);
int QX_Utf8LengthOfWide(const char16_t* text);
int QX_AnsiToUtf8(const char* text, int length, char* out, int size);
int QX_Utf8ToAnsi(const char* text, int length, char* out, int size);
int QX_Utf8ToAnsiStrict(const char* text, int length, char* out, int size);
int QX_IsUtf8(const char* text);
int QX_IsValidUtf8(const char* text);
int QX_TruncateInvalidUtf8(char* text);
int QX_CountUtf8Characters(const char* text);
char* QX_CopyText(char* dst, const char* src, size_t size);
// Copies text to out, putting replacement in place of every byte below 32 other than tab, LF
// and CR; a replacement outside tab, LF, CR and 32..127 becomes '_'. Returns out.
char* QX_ReplaceControlChars(const char* text, char* out, int replacement);

// ---------------------------------------------------------------- files on UTF-8 names
// QX_OpenFileUtf8 is the base library's (<reuse/qx_file_utf8.h>).
std::FILE* QX_ReopenFileUtf8(const char* path, const char* mode, std::FILE* stream);
int QX_StatUtf8(const char* path, struct stat* st);
int QX_OpenUtf8(const char* path, int flags, int perm = 0600);
int QX_AccessUtf8(const char* path, int mode);
int QX_MkdirUtf8(const char* path);
int QX_RmdirUtf8(const char* path);
int QX_ChdirUtf8(const char* path);
int QX_GetCwdUtf8(char* out, int size);  // up to 255 characters
int QX_RemoveUtf8(const char* path);
int QX_RenameUtf8(const char* from, const char* to);
int QX_DeleteFileUtf8(const char* path);  // non-zero on success
// Moves a file or folder; fails when the destination exists. Non-zero on success.
int QX_MoveFileUtf8(const char* from, const char* to);
// Flags of QX_MoveFileExUtf8.
enum {
  QX_MOVEFILE_REPLACE_EXISTING = 0x1,  // an existing destination file is replaced
  QX_MOVEFILE_COPY_ALLOWED = 0x2,      // across file systems: copy, then delete the source
  QX_MOVEFILE_WRITE_THROUGH = 0x8      // the moved data is on disk before the call returns
};
int QX_MoveFileExUtf8(const char* from, const char* to, int flags);  // non-zero on success
int QX_CopyFileUtf8(const char* from, const char* to, int fail_if_exists);
// Copy with progress: progress(total bytes, bytes copied, user) after each block (and once at
// the start); a non-zero answer cancels the copy and removes the partial destination. Non-zero
// on success, 0 on failure or cancel.
using QX_CopyProgress = int (*)(std::uint64_t total, std::uint64_t copied, void* user);
int QX_CopyFileProgressUtf8(const char* from, const char* to, QX_CopyProgress progress, void* user, int fail_if_exists);
std::uint32_t QX_GetFileAttributesUtf8(const char* path);
// Sets the read-only attribute (UTF8_ATTR_READONLY: write permission removed for everyone;
// without it: write permission for the owner); the other bits are ignored. Non-zero on success.
int QX_SetFileAttributesUtf8(const char* path, std::uint32_t attributes);
int QX_FullPathNameUtf8(const char* path, char* out, int size, char** file_part);
// The long form of an existing path (this system has no short names: the path itself) into out;
// its length, or 0 when the path does not exist or does not fit.
int QX_LongPathNameUtf8(const char* path, char* out, int size);
UTF8_FIND* QX_FindFirstFileUtf8(const char* pattern, UTF8_FIND_DATA* data);
int QX_FindNextFileUtf8(UTF8_FIND* handle, UTF8_FIND_DATA* data);
// Host name, at most 16 characters; its length, or 0.
int QX_ComputerName(char* out, int size);

// ---------------------------------------------------------------- environment
// QX_GetEnv (shared buffer, null when unset) and env_get_copy are declared in <reuse/reuse_env.h>.
const char* QX_GetEnvUtf8(const char* name);
size_t QX_GetEnvInto(const char* name, char* buf, size_t size = REUSE_ENV_BUFFER);
size_t QX_GetEnvCopy(const char* name, char* buf, size_t size = REUSE_ENV_BUFFER);
// "name=value"; 0 on success, -1 otherwise.
int QX_PutEnv(const char* assignment);
int QX_SetEnv(const char* name, const char* value);

// ---------------------------------------------------------------- shared objects
// Remembers a folder (a trailing '/' is added) or forgets it (null).
void QX_SetSharedObjectFolder(const char* folder);
// Address of symbol in a shared object. The object's name is the value of the environment
// variable var, or var itself when the variable is not set; a null var means the program's own
// module. The object is loaded only by full path: an absolute name as it is, any other name
// from the remembered folder, or else from the folder of the module holding this code; the
// default type ".so" is added to a name without a type. The system's library search path is
// never used. Null with "Could not load shared object %s\n" on standard error when it cannot be
// loaded, null when the symbol is missing (the object is then released).
void* QX_LoadSharedObject(const char* var, const char* symbol);
// The same load for a module named directly (no environment variable): the name (".so" added
// when it has no type) from the remembered folder, else from the folder of this code; null: the
// program. The kernel's C libraries call it by this name.
void* dl_symbol(const char* module, const char* symbol);
// The folder of the module holding this code, with a trailing '/'.
const char* QX_ModuleFolder();

// ---------------------------------------------------------------- file names
// Merge of name and default by the part list (NOD, DEV, DIR, NAM, TYP, VER, CAN), into out
// (4096 bytes); the length, or 0 (error number 22 for a malformed canonical name).
int QX_MergeFileName(char* out, const char* name, const char* def, const char* parts);
// Bits of the parts present: 2 DEV, 4 DIR, 8 NAM, 16 TYP.
int QX_FileNameParts(const char* name);
// The process-wide error number (also the one QX_ReportFatal reports).
int QX_FileNameError();

// ---------------------------------------------------------------- text utilities
int QX_IndexOfChar(int c, const char* text);
int QX_IndexOfText(const char* pattern, const char* text);
// Splits text in place into at most size fields at sep, or with sep ' ' at blanks and commas
// (blanks before a field skipped, a comma after blanks makes no empty field); remaining entries
// point at the end of the text. The field count.
int QX_SplitFields(char* text, char sep, char** fields, int size);
// Tabs to blanks, runs of blanks folded, leading/trailing blank dropped, backspaces applied,
// line feeds dropped, a-z upper-cased; the new length.
int QX_CleanLine(char* text);
// The run-time text of a positive error number, "No error" for 0, "End of file" for -1, else
// "UNDEFINED ERROR %d ". Valid until the next call.
const char* QX_ErrorText(int number);

// ---------------------------------------------------------------- fatal reports and exit
using QX_ErrorPrinter = void (*)(const char* text);
using QX_ExitFunction = void (*)(int status);
void QX_SetProgramName(const char* name);
QX_ErrorPrinter QX_SetErrorPrinter(QX_ErrorPrinter printer);
// Replaces the exit function (the run-time's exit at start; tests install their own).
QX_ExitFunction QX_SetExitFunction(QX_ExitFunction fn);
// Process-wide error number printed by QX_ReportFatal (the file-name functions set it too).
void QX_SetErrorNumber(int number);
void QX_ReportFatal(const char* text);
// The names the kernel's C libraries use for QX_ReportFatal.
void FW_FatalError(const char* text);
void msg_fatal(const char* text);
void QX_Exit(int status);
void QX_Exit0();
void QX_Exit1();
void QX_Exit2();
void QX_Exit4();

// ---------------------------------------------------------------- message channels
// Three replaceable output functions (text, line-break flag) -> non-zero on success; all start
// as the writer to standard error.
using QX_Channel = int (*)(const char* text, int newline);
int QX_ChannelStderr(const char* text, int newline);
int QX_ChannelStdout(const char* text, int newline);
QX_Channel QX_SetChannel(int index, QX_Channel fn);  // index 0..2; returns the previous one
// Formats (at most 1023 characters) to a channel; the length, or -1 when the channel failed.
int QX_ChannelPrintf(int index, const char* format, ...) __attribute__((format(printf, 2, 3)));
int QX_ChannelPrintLine(int index, const char* format, ...) __attribute__((format(printf, 2, 3)));
