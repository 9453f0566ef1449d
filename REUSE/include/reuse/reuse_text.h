// Text helpers of the colour-management code. Case folding is ASCII only (a-z / A-Z);
// every other byte compares as itself. A null text is taken as the empty text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// 0 when equal with a-z folded to upper case, else 1 or -1 by the first differing byte.
int reuse_strcmp_nocase(const char* a, const char* b);
// 0 when the first n characters are equal with a-z folded to upper case, else 1.
int reuse_strncmp_nocase(const char* a, const char* b, size_t n);
// First occurrence of part in text ignoring ASCII case, or null. An empty part matches at text.
char* reuse_strstr_nocase(const char* text, const char* part);

// Copies src up to its terminator but at most n characters, then terminates (dst holds n + 1).
char* reuse_strncpy0(char* dst, const char* src, size_t n);
// The same bounded by the target's size: at most size - 1 characters, always terminated (a
// null text copies as the empty text; size 0 writes nothing).
inline char* CopyText128(char* target, const char* text, size_t size) {
  if (!target || size == 0) return target;
  return reuse_strncpy0(target, text ? text : "", size - 1);
}

// Removes leading and trailing blanks, tabs, CR and LF in place; returns text.
char* reuse_trim(char* text);
// reuse_trim, then a-z for A-Z.
char* reuse_trim_lower(char* text);
// Copying variant: the trimmed text of src into dst (size bytes, always terminated).
char* reuse_trim_copy(const char* src, char* dst, size_t size);

// Advances *cursor past the current token (up to blank, tab, LF, CR or NUL) and then past
// blanks, tabs and NUL bytes that lie before end (a NUL is only skipped while inside
// [*cursor, end)). With end null the walk stops at the first NUL. Returns the new position.
char* reuse_skip_token(char** cursor, const char* end = nullptr);
const char* reuse_skip_token(const char** cursor, const char* end = nullptr);

// Cuts text in place at sep into at most n items and returns the count. With sep ' ' runs of
// blanks and tabs separate and items are trimmed; otherwise no trimming. Entries of items past
// the count point to an empty text.
int reuse_split(char* text, char sep, char** items, int n);

// Current local time as "%A %d-%b-%y at %H-%M-%S" (fallback "%d-%b-%y %H-%M-%S").
// The form without argument returns a static buffer overwritten by the next call; the form
// with out writes into out (at least REUSE_DATE_SIZE bytes) and returns it.
inline constexpr int REUSE_DATE_SIZE = 256;
const char* reuse_date_string();
char* reuse_date_string(char* out);

// Big-endian 32-bit words (f32 values of colour text blocks and recipe streams).
// Two-argument forms: 4 bytes in (native), 4 bytes out (big-endian) and back; in == out allowed.
void reuse_put_be32(const void* in, void* out);
void reuse_get_be32(const void* in, void* out);
// One-argument forms convert the word in place.
void reuse_put_be32(void* word);
void reuse_get_be32(void* word);

// ---------------------------------------------------------------- percent escaping of names
// Names of colours, inks and curves become file and topic names by writing the characters of
// an escape set as %xx (lower-case hexadecimal). Letters, digits and bytes from 128 up are
// never escaped; the three "Trans._White_100_*" names are kept as they are.

// Escape sets: the standard set (18 characters), the set without the blank (17), and the
// standard set with '_' in place of the blank.
extern const char kEscapeStandard[];
extern const char kEscapeNoBlank[];
extern const char kEscapeUnderscore[];

// destination holds 3 * strlen(source) + 1 bytes. True when anything was escaped.
bool percent_escape_name(const char* source, char* destination, const char* set);
// destination may be source (decoding never makes the text longer). True when anything was decoded.
bool percent_unescape_name(const char* source, char* destination);
// As percent_escape_name, but a trailing suffix of the list (letter case ignored) is kept.
bool percent_escape_name_keep_suffix(const char* source, char* destination, const char* set, int32_t count,
                                     const char* const* suffixes);
// Convenience form: the escaped text.
std::string percent_escape(const std::string& source, const char* set = kEscapeStandard);
