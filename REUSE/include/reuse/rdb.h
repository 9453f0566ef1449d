// Resource database: `.res` text files of topics holding named items.
//
// File form (UTF-8 or any ASCII-compatible text):
//   # a comment line (also ';'); comment lines belong to the topic or item that follows
//   [topic name]
//   item name=value
// A topic line is a line whose first non-blank character is '['; the name runs to ']' with
// blanks around it removed; text after ']' is ignored. An item line is "name=value": the name
// is the text before the first '=' with blanks around it removed, the value the rest of the
// line after '=' and leading blanks, trailing blanks, CR and LF removed. Comments are whole
// lines only, so a value may hold '#' and ';'. A file without topics is valid; topics and items
// keep their file order. Values are text; integers are written as decimal text, lists of reals
// with rdb_format_doubles(). New files begin with the file's own topic "_internal_".
//
// A handle holds a stack of at most RDB_MAX_FILES files, numbered from 1 in the order added.
// Lookups search the files from the last added to the first. Names are matched without ASCII
// case unless rdb_set_case_mode(h, 1) asks for exact matching.
//
// Every call sets the resource database's error number (rdb_last_error(), kept per thread);
// damaged files and misuse are also reported through reuse_error(). Texts returned by the
// handle (names, values) belong to the handle and stay valid until that topic or item is
// changed or removed, or the handle is closed.
//
// Flushing writes each modified file to a temporary file beside it and renames it over the old
// one, so a failed flush never leaves a half-written file in place of a good one.
//
// A handle is not safe to use from several threads at once; separate handles are independent.
#pragma once

#include <cstddef>

struct RDB;
using RDB_HANDLE = RDB*;

inline constexpr int RDB_MAX_FILES = 10;
inline constexpr int RDB_NAME_MAX = 255;   // topic and item names
inline constexpr int RDB_VALUE_MAX = 256;  // values read by the in-memory text readers
// Files larger than this are refused as damaged.
inline constexpr size_t RDB_MAX_FILE_SIZE = size_t(1) << 30;

// File types of rdb_add_file.
enum { RDB_FILE_DISK = 0, RDB_FILE_TEXT = 2 };

// Error numbers (texts: rdb_error_text()).
enum {
  RDB_OK = 0,
  RDB_ERR_NO_FILE_SPECIFIED = 1,
  RDB_ERR_OPEN = 2,
  RDB_ERR_NO_ENTRIES = 3,
  RDB_ERR_NULL_HANDLE = 4,
  RDB_ERR_NO_FILES = 5,
  RDB_ERR_NO_FILE_HANDLE = 6,
  RDB_ERR_ADD_TOPIC = 7,
  RDB_ERR_ADD_ITEM = 8,
  RDB_ERR_CREATE_TOPIC = 9,
  RDB_ERR_CREATE_ITEM = 10,
  RDB_ERR_APPEND_ITEM = 11,
  RDB_ERR_FLUSH = 12,
  RDB_ERR_END_OF_TOPICS = 13,
  RDB_ERR_END_OF_ITEMS = 14,
  RDB_ERR_TOPIC_NOT_FOUND = 15,
  RDB_ERR_TOO_MANY = 16,
  RDB_ERR_ITEM_NOT_FOUND = 17,
  RDB_ERR_STRING_TOO_SHORT = 18,
  RDB_ERR_TOPIC_NOT_FOUND2 = 19,
  RDB_ERR_REMOVE_ITEM = 20,
  RDB_ERR_BAD_NEW_NAME = 24
};

// Topic iteration modes of rdb_list_topics.
enum { RDB_LIST_FIRST = 0, RDB_LIST_NEXT = 1, RDB_LIST_CURRENT = 2, RDB_LIST_LAST = 3, RDB_LIST_PREVIOUS = 4 };

int rdb_last_error();
void rdb_clear_error();
// Text of an error number 0..20 ("No errors encountered" ...), else null.
const char* rdb_error_text(int number);

// --- handles and files ---
// New empty handle; both arguments are optional and only the name is kept.
RDB* rdb_new(const void* unused = nullptr, const char* name = nullptr);
// Handle holding one existing file (its number written to *fileno), or null.
RDB* rdb_open(const char* path, int* fileno);
// Handle holding one new, empty file written at once at path (replacing a file there), or null.
RDB* rdb_create(const char* path, int* fileno);
// Adds a new, empty file at path to the handle; its number, or 0.
int rdb_create(RDB* h, const char* path);
int rdb_create_resfile(RDB* h, const char* path);
// Pushes an existing file; its number (from 1), or 0 when it cannot be read.
int rdb_add_resfile(RDB* h, const char* path);
// type RDB_FILE_TEXT: the text of a resource file held in memory (never written back);
// type RDB_FILE_DISK: the path of a file, as rdb_add_resfile. The file number, or 0.
int rdb_add_file(RDB* h, const char* text_or_path, int type);
// Removes the most recently added file (unwritten changes are lost); the number of files
// left, or 0 with RDB_ERR_NO_FILES when the stack was empty.
int rdb_pop_resfile(RDB* h);
int rdb_file_count(RDB* h);
// Frees the handle and its files without writing. 1, or 0 for a null handle.
int rdb_close(RDB* h);
// Rewrites every modified disk file of the handle; 1 when all were written, else 0.
int rdb_flush(RDB* h);
int rdb_set_debug(RDB* h, int on);       // returns the previous flag
int rdb_set_case_mode(RDB* h, int exact);  // returns the previous mode

// --- topics ---
// Number of files holding the topic (the topic becomes current), 0 when none.
int rdb_find_topic(RDB* h, const char* topic);
int rdb_topic_exists(RDB* h, const char* topic);
// Name of the topic at a 0-based position of file fileno (0: the last added file); moves that
// file's cursor there; null past the end.
const char* rdb_topic_at(RDB* h, int fileno, int index);
int rdb_topic_count(RDB* h, int fileno);
// Topic iteration with *mode: 0 first (then 1), 1 next, 2 current, 3 last (then 4), 4 previous.
// Null and RDB_ERR_END_OF_TOPICS at either end.
const char* rdb_list_topics(RDB* h, int fileno, int* mode);
// Appends a topic to file fileno (1 also when it is already there); 1 / 0.
int rdb_add_topic(RDB* h, int fileno, const char* topic, const char* comment);
int rdb_remove_topic(RDB* h, int fileno, const char* topic);
// Renames the topic in the first file (from the last added) holding it; RDB_ERR_BAD_NEW_NAME
// for an empty or malformed new name or one the file already has.
int rdb_rename_topic(RDB* h, const char* topic, const char* new_name);

// --- items --- (a null topic means the current topic)
const char* rdb_item_at(RDB* h, const char* topic, int index);
// Next item name of the topic with *state (0 to start), null at the end.
const char* rdb_list_items(RDB* h, const char* topic, int* state);
int rdb_item_count(RDB* h, const char* topic);
// Non-zero and *value set when the item exists (the topic becomes current); else 0 with
// RDB_ERR_TOPIC_NOT_FOUND or RDB_ERR_ITEM_NOT_FOUND and *value null.
int rdb_get_value(RDB* h, const char* topic, const char* item, const char** value);
int rdb_get_value(RDB* h, const char* topic, const char* item, char** value);
// The value text, or null.
const char* rdb_get_value(RDB* h, const char* topic, const char* item);
// Copies the value into buf (size bytes). 0 when missing, or when it does not fit
// (RDB_ERR_STRING_TOO_SHORT; buf then holds the cut text).
int rdb_get_string(RDB* h, const char* topic, const char* item, char* buf, int size);
// Non-zero and *out set when the item exists and holds an integer / a real; *out unchanged
// otherwise.
int rdb_get_int(RDB* h, const char* topic, const char* item, int* out);
int rdb_get_double(RDB* h, const char* topic, const char* item, double* out);
// Change an existing item; 1 / 0.
int rdb_set_value(RDB* h, const char* topic, const char* item, const char* value);
int rdb_change_value(RDB* h, const char* topic, const char* item, const char* value);
int rdb_set_int(RDB* h, const char* topic, const char* item, int value);
int rdb_set_double(RDB* h, const char* topic, const char* item, double value);  // "%.17g"
// Adds the item under the topic (the first file from the last added holding the topic);
// an existing item is replaced in place, a new one appended to the topic. 1 / 0.
// Values hold no line breaks.
int rdb_add_item(RDB* h, const char* topic, const char* item, const char* value, const char* comment);
int rdb_remove_item(RDB* h, const char* topic, const char* item);

// --- value texts ---
// n blank-separated integers / reals; 0, or -1 at the first missing or unreadable value
// (values read before stay stored).
int rdb_parse_ints(const char* text, int n, int* out);
int rdb_parse_doubles(const char* text, int n, double* out);
// n values as " %*.*lf " fields of v + 1e-14: width 1 and precision 3 when |v| <= 1, else
// width = integer digits and precision 4 - width (0 from width 4 on). out holds size bytes;
// the three-argument form expects n * RDB_DOUBLE_FIELD + 1 bytes. 0, or -1 when it does not fit.
inline constexpr int RDB_DOUBLE_FIELD = 32;
int rdb_format_doubles(const double* values, int n, char* out, size_t size);
int rdb_format_doubles(const double* values, int n, char* out);

// --- readers over the text of a resource file held in memory ---
// Moves *cursor to the line after the next topic line and copies the topic name (at most
// RDB_NAME_MAX characters) into name; 0, or -1 with an empty name at the end of the text.
int rdb_next_token(const char** cursor, char* name);
int rdb_next_token(char** cursor, char* name);
// Reads the item line at the cursor: its name must equal item exactly, else -1 and the cursor
// stays. Copies the value (at most RDB_VALUE_MAX characters; value holds RDB_VALUE_MAX + 1)
// and moves the cursor to the next line; 0.
int rdb_text_get_item(const char** cursor, const char* item, char* value);
int rdb_text_get_item(char** cursor, const char* item, char* value);
// Looks through the item lines from the cursor up to the next topic line for item; 0 and the
// value, or -1. The cursor is left where it was.
int rdb_text_find_item(const char** cursor, const char* item, char* value);
int rdb_text_find_item(char** cursor, const char* item, char* value);
// Finds item under topic (names without ASCII case) in a text; non-zero and the value, else 0
// with value unchanged. Remembers the last text and topic position (per thread), so reading
// several items of one topic does not rescan; rdb_text_reset() forgets it.
int rdb_text_get_value(const char* text, const char* topic, const char* item, char* value);
int rdb_parse_values(const char* text, const char* topic, const char* item, char* value);
int rdb_text_has_topic(const char* text, const char* topic);
void rdb_text_reset();

// --- configuration database ---
// The process's configuration is one resource handle, installed by cfg_open() (file read, or
// created when missing) or cfg_set_database() (handle owned by the caller).
int cfg_open(const char* path);
void cfg_set_database(RDB* h);
RDB* cfg_database();
void cfg_close();
int cfg_set_trace(int on);  // "CFG %s %s %s\n" traces on standard error; previous flag
// Non-zero and *value when the configuration has the item.
int cfg_get(const char* topic, const char* item, const char** value);
// Starts listing the item names of a topic; cfg_list_next gives them one by one, null at the end.
int cfg_list_begin(const char* topic);
const char* cfg_list_next();
// Stores an item, adding topic and item when missing; 1 / 0.
int cfg_set(const char* topic, const char* item, const char* value);
int cfg_flush();
