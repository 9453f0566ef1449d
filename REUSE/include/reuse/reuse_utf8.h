// UTF-8 text conversion and file functions on UTF-8 names.
//
// Texts inside the system are narrow: UTF-8, or the ANSI code page (Windows-1252) when the
// process-wide text mode says so. Every file call converts its name to UTF-16 into a buffer of
// UTF8_NAME_UNITS units (so names longer than 511 units fail, as on the original platform) and
// hands the UTF-8 form of that name to the system. Conversions fit whole into the caller's
// buffer or fail with an empty result; no function throws.
//
// Not thread-safe with respect to the text mode (one process-wide setting).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr int UTF8_NAME_UNITS = 512;

// Text modes: 0 UTF-8, 1 ANSI code page, 2 UTF-8 when valid, else ANSI.
enum { UTF8_MODE_UTF8 = 0, UTF8_MODE_ANSI = 1, UTF8_MODE_AUTO = 2 };
// Sets the text mode and returns the previous one (an invalid mode is ignored).
int utf8_mode_swap(int mode);
int utf8_text_mode();

// Narrow text (per the text mode) to UTF-16 with a terminator; the unit count, or 0 and an
// empty result when it does not fit capacity - 1 units, is empty or does not convert.
int utf8_to_wide(const char* text, char16_t* out, int capacity);
// UTF-16 to UTF-8 with a terminator; the byte count, or 0 and an empty result.
int wide_to_utf8(const char16_t* text, char* out, int size);
int utf8_from_wide(const char16_t* text, char* out, int size);
// UTF-8 bytes a UTF-16 text needs, counted as 1 per unit below 127, 2 per unit up to 2046
// and 3 per other unit.
int utf8_length_of_wide(const char16_t* text);
// The lenient decoding of the measurement-file texts: a leading byte-order mark skipped, one
// unit per one-, two- and three-byte form (bits beyond 16 dropped), "?" for a four-byte form,
// stray continuation bytes and five- or six-byte leads skipped. A two-byte lead at the end of
// the text keeps its unit; a three-byte form cut by the end ends the text. Null gives empty.
std::u16string utf8_to_utf16(const char* text);
// Characters up to the first invalid sequence.
int utf8_length(const char* text);
// 1 when the text is valid UTF-8 in forms of one to six bytes without over-long forms.
int text_is_utf8(const char* text);
// The names the kernel's C libraries use for text_is_utf8.
bool utf8_is_valid(const char* text);
int QX_IsValidUTF8(const char* text);
int IsValidUTF8(const char* text);
// Cuts the text at the first invalid sequence (forms of one to four bytes); 1 when nothing was cut.
int utf8_truncate_invalid(char* text);
// Copies at most size - 1 bytes, terminates, and cuts at the first byte that does not begin a
// complete UTF-8 sequence; returns dst.
char* utf8_copy_text(char* dst, const char* src, size_t size);

// ANSI code page (Windows-1252) and UTF-8. len < 0: up to the terminator. The byte count, or
// 0 and an empty result when the output does not fit.
int text_acp_to_utf8(const char* text, int len, char* out, int size);
// The names the kernel's C libraries use for text_acp_to_utf8.
int utf8_from_ansi(const char* text, int len, char* out, int size);
int QX_AnsiToUTF8(const char* text, int len, char* out, int size);
int AnsiToUTF8(const char* text, int len, char* out, int size);
// Characters without an ANSI form become '?'.
int utf8_to_acp(const char* text, int len, char* out, int size);
int utf8_to_ansi(const char* text, int len, char* out, int size);
// As utf8_to_acp, but 0 and an empty result when any character has no ANSI form.
int utf8_to_acp_strict(const char* text, int len, char* out, int size);

// File calls on narrow names. Each fails like the call it wraps (null / -1) when a name does
// not convert.
std::FILE* utf8_fopen(const char* path, const char* mode);
std::FILE* utf8_freopen(const char* path, const char* mode, std::FILE* stream);
// perm is read only when flags include O_CREAT (default: read and write for the owner).
int utf8_open(const char* path, int flags, int perm = 0600);
int utf8_stat(const char* path, struct stat* st);
int utf8_access(const char* path, int mode);
int utf8_mkdir(const char* path);
int utf8_rmdir(const char* path);
int utf8_remove(const char* path);
int utf8_rename(const char* from, const char* to);
int utf8_chdir(const char* path);
// Current folder (UTF-8) into out (size bytes); the length, or 0.
int utf8_getcwd(char* out, int size);
// Absolute form of path into out; the length, 0 on failure; *file_part (or null) points at the
// file name in out.
int utf8_full_path(const char* path, char* out, int size, char** file_part);
// Copies one file; non-zero on success. With fail_if_exists an existing destination fails.
int utf8_copy_file(const char* from, const char* to, int fail_if_exists);

// Attribute bits of a file (read-only 0x1, directory 0x10, normal 0x80);
// UTF8_INVALID_ATTRIBUTES when missing.
inline constexpr std::uint32_t UTF8_ATTR_READONLY = 0x1, UTF8_ATTR_DIRECTORY = 0x10, UTF8_ATTR_NORMAL = 0x80;
inline constexpr std::uint32_t UTF8_INVALID_ATTRIBUTES = 0xFFFFFFFFu;
std::uint32_t utf8_file_attributes(const char* path);

// Directory listing by pattern ("folder/*.res"; '*' and '?' in the last component).
struct UTF8_FIND_DATA {
  std::uint32_t attributes;
  std::int64_t creation_time, access_time, write_time;  // seconds since 1970
  std::uint64_t size;
  char name[260];       // UTF-8
  char short_name[14];  // ANSI code page, cut
};
struct UTF8_FIND;
// The listing and its first entry, or null when nothing matches.
UTF8_FIND* utf8_find_first(const char* pattern, UTF8_FIND_DATA* data);
// Non-zero for the next entry, 0 at the end.
int utf8_find_next(UTF8_FIND* handle, UTF8_FIND_DATA* data);
void utf8_find_close(UTF8_FIND* handle);

// The system name of a narrow name (per the text mode), or false when it does not convert or
// is longer than UTF8_NAME_UNITS - 1 units.
bool utf8_system_name(const char* name, char* out, size_t size);
