// Minimal tags: the smallest self-contained description of a process that lets another
// installation rebuild it, as carried in the tag lists of images and documents.
//
// Tag record (integers 32-bit little-endian, texts NUL-terminated and zero-filled):
//   0 magic "QXCMS" | 32 process name (128) | 160 kind name (64) | 224 version 1 | 228 data
//   length | 232 total size (data length + 303 rounded up to a multiple of 8) | 236 tag label
//   (32, at most 31 characters) | 268 zero (32) | 300 kind data | zero padding.
// Kinds: 0 "mon" (monitor record of 596 bytes), 1 "print" (the process model file), 2
// "print_inkdef", 3 "print_icc", 4 "print_part", 5 "print_nandk", 6 "print_mc" (the process's
// text block).
#pragma once

#include <cstdint>
#include <vector>

class TLibrary;
class TProc;

inline constexpr uint32_t QXCMS_MIN_TAG_DATA = 300;
inline constexpr uint32_t QXCMS_MIN_TAG_MON_RECORD = 596;
// Largest kind data a tag is made of or read from (a process model file of four inks is well
// below it).
inline constexpr uint32_t QXCMS_MIN_TAG_MAX_DATA = 16u << 20;

// The kind of tag a process gets (0 to 6), -1 (reported) when it cannot be tagged.
int32_t qxcms_min_tag_kind(TProc *process);
// The kind's name, null for other numbers; the kind of a name (without case), -1 when unknown.
const char *qxcms_min_tag_kind_name(int32_t kind);
int32_t qxcms_min_tag_kind_from_name(const char *name);
// A new tag record of the process (its total size is its length); empty when none can be made.
std::vector<uint8_t> qxcms_min_tag_from_proc(TProc *process);
// The process a tag record of length bytes describes, with a reference for the caller:
// monitor and printer processes the database lacks are stored in it first; processes of the
// text-block kinds are read from their block (or, for the kinds whose model lives beside
// the block, found by name). Null when none.
TProc *qxcms_min_tag_to_proc(TLibrary *library, const uint8_t *tag, uint32_t length);
// Stores the monitor or printer process of a tag in the database unless a process of its name
// is known already: 1 done or present, 0 failed or another kind.
int32_t qxcms_min_tag_store_in_CMS(TLibrary *library, const uint8_t *tag, uint32_t length);
int32_t qxcms_mon_min_tag_store_in_CMS(TLibrary *library, const char *name, const uint8_t *data, uint32_t length);
int32_t qxcms_print_min_tag_store_in_CMS(TLibrary *library, const char *name, const uint8_t *data, uint32_t length);
