// Minimal tag lists: making, writing and comparing lists, adding a process's tag and getting
// the process of a tag; the placeholder ink-map tag list of the tag-list block.
#include "qxcms_min_tag.h"

#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/cmsif_min_tag_list";
constexpr char kInkMapName[] = "QXCMSTagInkMapList";

// Stores the value least significant byte first whatever the host's byte order, so 5 becomes the
// bytes 5, 0, 0, 0.
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
} // namespace

CMSIF_MIN_TAG_LIST *CMSIF_min_tag_list_new()
{
    auto *list = new (std::nothrow) CMSIF_MIN_TAG_LIST;
    if (!list) {
        reuse_error("CMSIF_min_tag_list_new: no resources", kSource, __LINE__);
        return nullptr;
    }
    try {
        // The nothrow new covers only the struct itself; this allocation can still throw, so it is
        // caught here and the half-made list deleted.
        list->tags.reserve(5);
    } catch (const std::bad_alloc &) {
        reuse_error("CMSIF_min_tag_list_new: no resources (2)", kSource, __LINE__);
        delete list;
        return nullptr;
    }
    put32(list->header + 4, 1);
    return list;
}

void CMSIF_min_tag_list_free(CMSIF_MIN_TAG_LIST *list) { delete list; }

// Returns 1 once the header and then the bytes of each tag lie back to back in the buffer, or 0
// with the buffer untouched when it is null or smaller than the computed size.
int32_t CMSIF_min_tag_list_write(CMSIF_MIN_TAG_LIST *list, uint8_t *buffer, uint32_t capacity)
{
    const uint32_t size = CMSIF_min_tag_list_size(list);
    if (!list || !buffer || size == 0 || capacity < size)
        return 0;
    // Adding a tag leaves the header alone, so the count is brought up to date here, just before
    // the copy.
    put32(list->header, uint32_t(list->tags.size()));
    put32(list->header + 4, 1);
    std::memcpy(buffer, list->header, CMSIF_MIN_TAG_LIST_HEADER);
    uint8_t *p = buffer + CMSIF_MIN_TAG_LIST_HEADER;
    for (const CMSIF_MIN_TAG &t : list->tags) {
        std::memcpy(p, t.bytes.data(), t.bytes.size());
        p += t.bytes.size();
    }
    return 1;
}

// An index out of range gives 0, the same answer as two different names. Case is ignored.
int32_t CMSIF_min_tag_list_same_tag(const CMSIF_MIN_TAG_LIST *list, int32_t a, const CMSIF_MIN_TAG_LIST *other,
                                    int32_t b)
{
    if (!list || !other || a < 0 || b < 0 || size_t(a) >= list->tags.size() || size_t(b) >= other->tags.size())
        return 0;
    return reuse_strcmp_nocase(list->tags[size_t(a)].Name().c_str(), other->tags[size_t(b)].Name().c_str()) == 0 ? 1
                                                                                                                 : 0;
}

// Returns 0 on failure, 1 when a tag of that name is already listed, and otherwise the byte size
// of the tag just appended.
uint32_t CMSIF_min_tag_list_add_proc(CMSIF_MIN_TAG_LIST *list, TProc *process)
{
    if (!list || !process)
        return 0;
    if (CMSIF_min_tag_list_find(list, process->GetName()) >= 0)
        return 1;
    uint32_t size = 0;
    qxcms_min_tag_ptr tag(qxcms_min_tag_from_proc(process, &size));
    if (!tag)
        return 0;
    try {
        CMSIF_MIN_TAG t;
        t.bytes.assign(tag.get(), tag.get() + size);
        list->tags.push_back(std::move(t));
    } catch (const std::bad_alloc &) {
        reuse_error("CMSIF_min_tag_list_add_proc: no resources", kSource, __LINE__);
        return 0;
    }
    return size;
}

TProc *CMSIF_min_tag_list_get_proc(TLibrary *library, const CMSIF_MIN_TAG_LIST *list, int32_t index)
{
    if (!list || index < 0 || size_t(index) >= list->tags.size())
        return nullptr;
    const std::vector<uint8_t> &b = list->tags[size_t(index)].bytes;
    return qxcms_min_tag_to_proc(library, b.data(), uint32_t(b.size()));
}

CMSIF_INK_MAP_LIST *CMSIF_ink_map_list_new(double value)
{
    auto *list = new (std::nothrow) CMSIF_INK_MAP_LIST;
    if (!list) {
        reuse_error("CMSIF_ink_map_list_new: no resources", kSource, __LINE__);
        return nullptr;
    }
    put32(list->header + 4, 1);
    // sizeof counts the closing zero, so 19 bytes are copied, starting at offset 8.
    std::memcpy(list->header + 8, kInkMapName, sizeof kInkMapName);
    list->value = value;
    try {
        list->entries.reserve(5);
    } catch (const std::bad_alloc &) {
        reuse_error("CMSIF_ink_map_list_new: no resources (2)", kSource, __LINE__);
        delete list;
        return nullptr;
    }
    return list;
}

void CMSIF_ink_map_list_free(CMSIF_INK_MAP_LIST *list)
{
    if (!list)
        return;
    // Each process goes back to the factory of its own library before the list is deleted; an
    // entry lacking a process, library or factory is passed over.
    for (CMSIF_INK_MAP_ENTRY &e : list->entries) {
        TLibrary *library = e.process ? e.process->Library() : nullptr;
        if (library && library->GetProcFac())
            library->GetProcFac()->ReleaseProc(e.process);
    }
    delete list;
}

uint32_t CMSIF_ink_map_list_size(const CMSIF_INK_MAP_LIST *list)
{
    if (!list)
        return 0;
    // Summed in 64 bits so that large maps cannot wrap round before the limit test. Two entries
    // with maps of 4 and 6 give 128 + 160 + 176 = 464. A total over the limit returns 0, as a null
    // list does.
    uint64_t size = 128;
    for (const CMSIF_INK_MAP_ENTRY &e : list->entries)
        size += 128 + 8 * uint64_t(e.map.size());
    return size > CMSIF_TAG_LIST_MAX_BLOCK ? 0 : uint32_t(size);
}
