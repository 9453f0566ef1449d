// Record store: a small hierarchical key-value store. Values are typed byte blocks stored
// under dotted paths; stored paths may contain wildcard components ("*" for one component,
// ".." for any number of them) that match many looked-up paths.
//
// Paths: components separated by '.'; a backslash makes the next character part of the
// component; a first '.' is dropped unless the path begins with exactly two; a component "*"
// is the single-component wildcard; an empty component (two dots at the start or end, three
// between components) is the any-depth wildcard.
//
// Binary record file (big-endian 32-bit integers): "QXRDB", version 1, reserved 0, the type
// count and the type names (length + bytes), then the node records depth first (kind, type
// index, name length, value length, child count, name, value). Text record file (.asc): entries
// "key : value" or "key = value" with quotes, escapes, '#'/';' and /* */ comments and '+' joins.
//
// Texts and copies returned by the store are allocated with malloc; free them with free().
// Files are written to a temporary file beside the target and renamed over it.
// Not thread-safe: the type-name pool and the error code are process-wide.
#pragma once

#include <cstddef>

struct QX_Rdb;

enum {
  QX_RDB_OK = 0,
  QX_RDB_ERR_MEMORY = 1,
  QX_RDB_ERR_INVALID = 2,
  QX_RDB_ERR_FILE = 4,
  QX_RDB_ERR_NOT_RECORD_FILE = 5,
  QX_RDB_ERR_VERSION = 6,
  QX_RDB_ERR_TYPE = 7
};

// Type index of string values.
inline constexpr int QX_RDB_STRING_TYPE = 1;
// Nesting limit of paths (QX_RdbPut refuses deeper ones) and of the binary reader (deeper
// files are refused as damaged).
inline constexpr int QX_RDB_MAX_DEPTH = 1000;

int QX_RdbError();
void QX_RdbSetError(int code);

QX_Rdb* QX_RdbNew();
void QX_RdbFree(QX_Rdb* store);
QX_Rdb* QX_RdbCopy(QX_Rdb* store);
// Adds the source's nodes to the target; source values replace target values. 0 / -1.
int QX_RdbMerge(QX_Rdb* target, QX_Rdb* source);
// Adds the source's nodes the target lacks; target values stay. 0 / -1.
int QX_RdbMergeKeep(QX_Rdb* target, QX_Rdb* source);
// New store with every node the pattern reaches, under its full path, with its value.
QX_Rdb* QX_RdbQuery(QX_Rdb* store, const char* pattern);

// Sets the value at path, creating the nodes; length 0 or no bytes removes the value. 0 / -1.
int QX_RdbPut(QX_Rdb* store, const char* path, int type, size_t length, const void* bytes);
// Finds the value by matching; the copy (malloc) is returned and stored in *copy; null when none.
void* QX_RdbGet(QX_Rdb* store, const char* path, int* type, size_t* length, void** copy);
int QX_RdbPutString(QX_Rdb* store, const char* path, const char* text);
char* QX_RdbGetString(QX_Rdb* store, const char* path);

// Reads an .asc text file into the store (later entries replace earlier ones). 0 / -1.
int QX_RdbReadText(QX_Rdb* store, const char* path);
int QX_RdbWriteText(QX_Rdb* store, const char* path);
QX_Rdb* QX_RdbReadFile(const char* path);
int QX_RdbWriteFile(QX_Rdb* store, const char* path);

// fn(escaped path, name, type, length, bytes, user) for each node with a value, depth first;
// fn returns 0 to stop. 1 when all were visited, 0 when stopped, -1 on error.
using QX_RdbEnumFn = int (*)(const char* path, const char* name, int type, size_t length, const void* bytes,
                             void* user);
int QX_RdbEnumerate(QX_Rdb* store, void* user, QX_RdbEnumFn fn);
using QX_RdbEnumStringFn = int (*)(const char* path, const char* name, const char* text, void* user);
int QX_RdbEnumerateStrings(QX_Rdb* store, QX_RdbEnumStringFn fn, void* user);
// New store holding, for every string value, parent path + value text -> the node's name.
QX_Rdb* QX_RdbReverse(QX_Rdb* store);
// Prints the tree to standard error.
void QX_RdbDump(QX_Rdb* store);

char* QX_RdbEscape(const char* text);
char* QX_RdbUnescape(const char* text);
// Index of the name in the process-wide type-name pool, added when new (0 is "", 1 "string").
int QX_RdbInternType(const char* name);
const char* QX_RdbTypeName(int index);

// Parsed paths: (bucket, name) pairs ending with an empty name and bucket -1.
struct QX_RdbPathComponent {
  int bucket;  // 0..255 named (hash of the name), 256 "*", 257 any depth, -1 end
  char* name;
};
QX_RdbPathComponent* QX_RdbParsePath(const char* path);
void QX_RdbFreePath(QX_RdbPathComponent* path);
