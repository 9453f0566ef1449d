// Tag lists: the description of the colour processes that belong to an image or a document,
// travelling with the artwork as one data block. Two forms behind TTagList: the colour-
// management block (TQXCMSTagList, a block of the layout below holding a minimal tag list)
// and the ICC form (TICCTagList, one process whose block is its ICC profile).
//
// Colour-management block (integers 32-bit little-endian):
//   0 version 1 | 4 zero | 8 ink-map flag 0 | 12 size of the minimal tag list | 16 its offset
//   (128) | 20 "QXCMSTagList" and NUL | 33..127 zero | 128 minimal tag list | zero padding to
//   a multiple of 512 bytes.
// Minimal tag list: 64-byte header (count, version 1, zeros), then the tag records one after
// the other, each giving its total size at byte 232 (the record layout of the minimal tags).
#pragma once

#include "tobj.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TProc;

inline constexpr uint32_t CMSIF_TAG_LIST_HEADER = 128;
inline constexpr uint32_t CMSIF_MIN_TAG_LIST_HEADER = 64;
// A minimal tag record: fixed part of 300 bytes before its data.
inline constexpr uint32_t CMSIF_MIN_TAG_FIXED = 300;
// Largest block accepted from outside: process data of a few hundred processes at most.
inline constexpr uint32_t CMSIF_TAG_LIST_MAX_BLOCK = 64u << 20;

// One minimal tag record as stored (all its bytes, total size at byte 232).
struct CMSIF_MIN_TAG {
    std::vector<uint8_t> bytes;
    std::string Name() const;
};

struct CMSIF_MIN_TAG_LIST {
    uint8_t header[CMSIF_MIN_TAG_LIST_HEADER] = {};
    std::vector<CMSIF_MIN_TAG> tags;
};

struct CMSIF_INK_MAP_LIST;
// Frees an ink-map list (CMSIF_ink_map_list_free).
struct CMSIF_INK_MAP_LIST_FREE {
    void operator()(CMSIF_INK_MAP_LIST *list) const;
};

struct CMSIF_TAG_LIST {
    uint8_t header[CMSIF_TAG_LIST_HEADER] = {};
    // The placeholder ink-map list of a new record (never written into the block); none for a
    // record read from a block.
    std::unique_ptr<CMSIF_INK_MAP_LIST, CMSIF_INK_MAP_LIST_FREE> ink_map;
    std::unique_ptr<CMSIF_MIN_TAG_LIST> min_tags;
    std::vector<uint8_t> block; // the last block made
};

CMSIF_TAG_LIST *CMSIF_tag_list_new_intern();
CMSIF_TAG_LIST *CMSIF_tag_list_new(double value);
void CMSIF_tag_list_free(CMSIF_TAG_LIST *list);
uint32_t CMSIF_tag_list_get_data_block_size(const CMSIF_TAG_LIST *list);
// The block, owned by the list and replaced by the next call; null when it cannot be made.
const uint8_t *CMSIF_tag_list_get_data_block(CMSIF_TAG_LIST *list, uint32_t *size);
// A new record from a block of length bytes; null (reported) when the block is not a valid
// colour-management block or any size or count in it reaches past its end.
CMSIF_TAG_LIST *CMSIF_tag_list_set_data_block(const uint8_t *block, uint32_t length);
// Appends a minimal tag record made elsewhere (a record whose process name is already listed
// is not added twice); 0 or -1.
int32_t CMSIF_tag_list_add_tag(CMSIF_TAG_LIST *list, const uint8_t *record, uint32_t length);
// Adds the minimal tag of a process (one whose name is listed already is not added again);
// 0, or -1 when no tag can be made.
int32_t CMSIF_tag_list_add_proc(CMSIF_TAG_LIST *list, TProc *process);
// The process of tag index (see qxcms_min_tag_to_proc), referenced; null when none.
TProc *CMSIF_tag_list_get_proc(TLibrary *library, const CMSIF_TAG_LIST *list, int32_t index);
int32_t CMSIF_tag_list_same_tag(const CMSIF_TAG_LIST *list, int32_t i, const CMSIF_TAG_LIST *other, int32_t j);
int32_t CMSIF_tag_list_count(const CMSIF_TAG_LIST *list);

// Minimal tag list.
uint32_t CMSIF_min_tag_list_size(const CMSIF_MIN_TAG_LIST *list);
// Reads a serialised list of at most length bytes; null when a count or size reaches past it.
CMSIF_MIN_TAG_LIST *CMSIF_min_tag_list_read(const uint8_t *data, uint32_t length);
int32_t CMSIF_min_tag_list_find(const CMSIF_MIN_TAG_LIST *list, const char *name);

class TTagList : public TCMSObj {
public:
    explicit TTagList(TLibrary *library) : TCMSObj(library) {}
    ~TTagList() override = default;
    virtual int32_t SetFromProc(TProc *) { return -1; }
    virtual int32_t GetCount() { return -1; }
    virtual const uint8_t *GetData(uint32_t *size)
    {
        if (size)
            *size = 0;
        return nullptr;
    }
    // The process of tag index with a reference for the caller; null when none.
    virtual TProc *GetTag(int32_t) { return nullptr; }
    virtual int32_t IsSameTag(TTagList *, int32_t, int32_t) { return -1; }
    // Takes the tags of another list into this one (the other list stays as it is); 0, or -1
    // when the tags cannot be taken (this list is then unchanged). The base form takes none.
    virtual int32_t Merge(TTagList *) { return -1; }
    virtual int32_t IsOwnFormat() const { return 0; }
    virtual int32_t IsICCFormat() const { return 0; }
    int32_t GetStatus() const { return status_; }

protected:
    int32_t status_ = 0;
};

class TQXCMSTagList : public TTagList {
public:
    explicit TQXCMSTagList(TLibrary *library);
    TQXCMSTagList(TLibrary *library, const uint8_t *block, uint32_t length);
    ~TQXCMSTagList() override;
    int32_t SetFromProc(TProc *process) override;
    int32_t GetCount() override;
    const uint8_t *GetData(uint32_t *size) override;
    TProc *GetTag(int32_t index) override;
    int32_t IsSameTag(TTagList *other, int32_t i, int32_t j) override;
    // Appends the tags of another colour-management list whose processes are not listed yet
    // (names compared ignoring case), or adds the process of an ICC list as SetFromProc does.
    int32_t Merge(TTagList *other) override;
    int32_t IsOwnFormat() const override { return 1; }
    CMSIF_TAG_LIST *Record() const { return record_; }

private:
    CMSIF_TAG_LIST *record_ = nullptr;
};

class TICCTagList : public TTagList {
public:
    explicit TICCTagList(TLibrary *library);
    // The process of a text block embedded in a profile (length bytes).
    TICCTagList(TLibrary *library, const uint8_t *block, uint32_t length);
    ~TICCTagList() override;
    int32_t SetFromProc(TProc *process) override;
    int32_t GetCount() override { return process_ ? 1 : 0; }
    const uint8_t *GetData(uint32_t *size) override;
    TProc *GetTag(int32_t index) override;
    int32_t IsSameTag(TTagList *other, int32_t i, int32_t j) override;
    // The list holds one process at most: it takes the one process of another list when it
    // holds none yet or holds that very process; -1 when the lists together describe more.
    int32_t Merge(TTagList *other) override;
    int32_t IsICCFormat() const override { return 1; }

private:
    TProc *process_ = nullptr;
};
