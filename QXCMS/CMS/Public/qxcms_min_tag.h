// Minimal tags: the smallest self-contained description of a process that lets another
// installation rebuild it, carried in the colour-management tag-list block of images and
// documents. A tag holds the process's name and kind and the data from which the colour
// database re-creates it: the text lines of a monitor model, the whole process model file of
// a printer model, or the process's text block.
//
// Tag record (one memory block; integers 32-bit little-endian; texts NUL-terminated, zero-filled):
//   0 magic "QXCMS" | 32 process name (128) | 160 kind name (64) | 224 version 1 |
//   228 data length | 232 total size (data length + 303 rounded up to a multiple of 8) |
//   236 tag label (32, at most 31 characters) | 268 zero (32) | 300 kind data | zero padding.
//
// Results follow the colour library: null or 0 on failure, reported through the central
// reporter. Every tag read from outside is checked against the length it comes with.
#pragma once

#include "cmsif_tag_list.h"

#include <cstdint>
#include <memory>
#include <vector>

class TLibrary;
class TProc;

enum QXCMS_MIN_TAG_KIND : int32_t {
    QXCMS_MIN_TAG_MON = 0,
    QXCMS_MIN_TAG_PRINT = 1,
    QXCMS_MIN_TAG_PRINT_INKDEF = 2,
    QXCMS_MIN_TAG_PRINT_ICC = 3,
    QXCMS_MIN_TAG_PRINT_PART = 4,
    QXCMS_MIN_TAG_PRINT_NANDK = 5,
    QXCMS_MIN_TAG_PRINT_MC = 6,
};

inline constexpr uint32_t QXCMS_MIN_TAG_MON_RECORD = 596;
// Total size of a tag record of data_length bytes of kind data.
inline constexpr uint32_t qxcms_min_tag_total_size(uint32_t data_length) { return (data_length + 303 + 7) / 8 * 8; }
// Largest kind data a tag may carry (a process model file of a large grid at most).
inline constexpr uint32_t QXCMS_MIN_TAG_MAX_DATA = 32u << 20;

// Owned kind data or tag records, freed with std::free.
struct qxcms_free_deleter {
    void operator()(void *p) const;
};
using qxcms_min_tag_ptr = std::unique_ptr<uint8_t, qxcms_free_deleter>;

// ---- tags and processes
int32_t qxcms_min_tag_kind(TProc *process);
const char *qxcms_min_tag_kind_name(int32_t kind);
int32_t qxcms_min_tag_kind_from_name(const char *name);
// A new tag record (calloc'd, freed with std::free) with its total size, or null.
uint8_t *qxcms_min_tag_from_proc(TProc *process, uint32_t *size);
// The process of a tag of length bytes, with a reference for the caller, or null.
TProc *qxcms_min_tag_to_proc(TLibrary *library, const uint8_t *tag, uint32_t length);
// 1 when the kind's store operation succeeded, else 0.
int32_t qxcms_min_tag_store_in_CMS(TLibrary *library, const uint8_t *tag, uint32_t length);
// Checks a tag record of length bytes: magic, sizes within the record. 1 valid, 0 not.
int32_t qxcms_min_tag_valid(const uint8_t *tag, uint32_t length);

// Kind data makers: new data (freed with std::free by the tag builder) and its length.
uint8_t *qxcms_mon_min_tag_data(TProc *process, uint32_t *length);
uint8_t *qxcms_print_min_tag_data(TProc *process, uint32_t *length);
uint8_t *qxcms_text_min_tag_data(TProc *process, uint32_t *length);

// Store operations: 1 done or present already, 0 failed.
int32_t qxcms_mon_min_tag_store_in_CMS(TLibrary *library, const char *name, const uint8_t *data, uint32_t length);
int32_t qxcms_print_min_tag_store_in_CMS(TLibrary *library, const char *name, const uint8_t *data, uint32_t length);

// ---- minimal tag list (the serialised form is read by CMSIF_min_tag_list_read)
CMSIF_MIN_TAG_LIST *CMSIF_min_tag_list_new();
void CMSIF_min_tag_list_free(CMSIF_MIN_TAG_LIST *list);
// Writes the list (CMSIF_min_tag_list_size bytes) into buffer; 1, or 0 when the buffer is
// smaller than capacity bytes.
int32_t CMSIF_min_tag_list_write(CMSIF_MIN_TAG_LIST *list, uint8_t *buffer, uint32_t capacity);
int32_t CMSIF_min_tag_list_same_tag(const CMSIF_MIN_TAG_LIST *list, int32_t a, const CMSIF_MIN_TAG_LIST *other,
                                    int32_t b);
// 1 when a tag of the process's name is listed already; else the new tag's total size (0 when
// no tag could be made).
uint32_t CMSIF_min_tag_list_add_proc(CMSIF_MIN_TAG_LIST *list, TProc *process);
TProc *CMSIF_min_tag_list_get_proc(TLibrary *library, const CMSIF_MIN_TAG_LIST *list, int32_t index);

// ---- ink-map tag list (placeholder of the tag-list block; nothing adds entries)
struct CMSIF_INK_MAP_ENTRY {
    TProc *process = nullptr; // one reference, given back with the list
    std::vector<double> map;  // used slots of the entry's map tag
};

struct CMSIF_INK_MAP_LIST {
    uint8_t header[128] = {};
    double value = 0;
    std::vector<CMSIF_INK_MAP_ENTRY> entries;
};

CMSIF_INK_MAP_LIST *CMSIF_ink_map_list_new(double value);
void CMSIF_ink_map_list_free(CMSIF_INK_MAP_LIST *list);
uint32_t CMSIF_ink_map_list_size(const CMSIF_INK_MAP_LIST *list);
