// Tag lists: the colour-management block with its minimal tag list, and the ICC form.
#include "cmsif_tag_list.h"

#include "qxcms_min_tag.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cstring>
#include <new>
#include <sstream>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/cmsif_tag_list";
// The array counts its closing NUL, so sizeof gives 13: that many bytes are stamped at byte 20 of
// a header and compared there when a block is read back.
constexpr const char kMagic[] = "QXCMSTagList";

// Words in a block are stored least significant byte first, whatever the host's order or the
// pointer's alignment: bytes 01 02 00 00 read as 513.
uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Counterpart of get32; both must keep the same byte order or stored blocks become unreadable.
void put32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The process name of a record: a NUL-terminated text of at most 128 bytes at byte 32.
std::string record_name(const std::vector<uint8_t> &r)
{
    // The name field ends at 32 + 128 = 160, so a shorter record yields an empty name instead of a
    // read past its bytes.
    if (r.size() < 160)
        return {};
    const char *s = reinterpret_cast<const char *>(r.data() + 32);
    // strnlen stops at the field's width, so a name that fills all 128 bytes without a NUL is
    // still bounded.
    return std::string(s, strnlen(s, 128));
}
} // namespace

std::string CMSIF_MIN_TAG::Name() const { return record_name(bytes); }

// ---------------------------------------------------------------- minimal tag list

uint32_t CMSIF_min_tag_list_size(const CMSIF_MIN_TAG_LIST *list)
{
    if (!list)
        return 0;
    // The sum is kept in 64 bits so that it cannot wrap before it is compared with the block
    // limit; a list over the limit is reported as size 0.
    uint64_t size = CMSIF_MIN_TAG_LIST_HEADER;
    for (const CMSIF_MIN_TAG &t : list->tags)
        size += t.bytes.size();
    return size > CMSIF_TAG_LIST_MAX_BLOCK ? 0 : uint32_t(size);
}

// Walks the records by the length each one carries, because they vary in size and no table of
// offsets exists. The bytes are copied, so the caller may drop its buffer afterwards; the returned
// list is the caller's, and null means the data was refused or memory ran out.
CMSIF_MIN_TAG_LIST *CMSIF_min_tag_list_read(const uint8_t *data, uint32_t length)
{
    if (!data || length < CMSIF_MIN_TAG_LIST_HEADER) {
        reuse_error("Minimal tag list cut short", kSource, __LINE__);
        return nullptr;
    }
    auto list = std::unique_ptr<CMSIF_MIN_TAG_LIST>(new (std::nothrow) CMSIF_MIN_TAG_LIST);
    if (!list)
        return nullptr;
    // The stored header is kept as it came, count word included; from here on the tags vector is
    // what counts, and the word is refreshed when a block is written.
    std::memcpy(list->header, data, CMSIF_MIN_TAG_LIST_HEADER);
    const uint32_t count = get32(data);
    // Every record has at least its fixed part: a count that the bytes cannot hold is refused
    // before anything is allocated for it.
    if (count > (length - CMSIF_MIN_TAG_LIST_HEADER) / CMSIF_MIN_TAG_FIXED) {
        reuse_errorf(kSource, __LINE__, "Minimal tag list: %u tags do not fit in %u bytes", count, length);
        return nullptr;
    }
    uint32_t pos = CMSIF_MIN_TAG_LIST_HEADER;
    for (uint32_t i = 0; i < count; ++i) {
        // The subtraction cannot wrap: the loop runs only for a count of at least 1, and the check
        // above then guarantees room for one fixed part.
        if (pos > length - CMSIF_MIN_TAG_FIXED) {
            reuse_error("Minimal tag list cut short", kSource, __LINE__);
            return nullptr;
        }
        const uint32_t data_length = get32(data + pos + 228);
        const uint32_t total = get32(data + pos + 232);
        // The order matters. A total below the fixed part would make the last subtraction wrap,
        // and a total beyond the remaining bytes would carry pos past length. The data length at
        // byte 228 must fit in what the record holds behind its fixed part.
        if (total < CMSIF_MIN_TAG_FIXED || total > length - pos || data_length > total - CMSIF_MIN_TAG_FIXED) {
            reuse_errorf(kSource, __LINE__, "Minimal tag %u reaches past the end of its list", i);
            return nullptr;
        }
        CMSIF_MIN_TAG tag;
        tag.bytes.assign(data + pos, data + pos + total);
        list->tags.push_back(std::move(tag));
        pos += total;
    }
    return list.release();
}

// Linear search that ignores case and returns the first match. -1 stands for both "not found" and
// a null argument.
int32_t CMSIF_min_tag_list_find(const CMSIF_MIN_TAG_LIST *list, const char *name)
{
    if (!list || !name)
        return -1;
    for (size_t i = 0; i < list->tags.size(); ++i)
        if (reuse_strcmp_nocase(list->tags[i].Name().c_str(), name) == 0)
            return int32_t(i);
    return -1;
}

// ---------------------------------------------------------------- block

CMSIF_TAG_LIST *CMSIF_tag_list_new_intern()
{
    // Makes the bare shell that both CMSIF_tag_list_new and CMSIF_tag_list_set_data_block fill. It
    // has no minimal list yet, which is why the other functions test min_tags before using it.
    auto *list = new (std::nothrow) CMSIF_TAG_LIST;
    if (!list) {
        reuse_error("CMSIF_tag_list_new_intern: no resources", kSource, __LINE__);
        return nullptr;
    }
    put32(list->header, 1);
    std::memcpy(list->header + 20, kMagic, sizeof kMagic);
    return list;
}

// Lets a smart pointer give an ink map list back through its own free function instead of a plain
// delete.
void CMSIF_INK_MAP_LIST_FREE::operator()(CMSIF_INK_MAP_LIST *list) const { CMSIF_ink_map_list_free(list); }

// Builds the shell, then the ink map, then an empty minimal list. The unique_ptr holds the shell
// until the end, so an early return frees the parts made so far.
CMSIF_TAG_LIST *CMSIF_tag_list_new(double value)
{
    std::unique_ptr<CMSIF_TAG_LIST> list(CMSIF_tag_list_new_intern());
    if (!list)
        return nullptr;
    list->ink_map.reset(CMSIF_ink_map_list_new(value));
    if (!list->ink_map)
        return nullptr;
    list->min_tags.reset(new (std::nothrow) CMSIF_MIN_TAG_LIST);
    if (!list->min_tags)
        return nullptr;
    put32(list->min_tags->header + 4, 1);
    return list.release();
}

// C interface: the lists the new entries return are the caller's, freed here.
void CMSIF_tag_list_free(CMSIF_TAG_LIST *list) { delete list; }

uint32_t CMSIF_tag_list_get_data_block_size(const CMSIF_TAG_LIST *list)
{
    if (!list)
        return 0;
    const uint32_t min = CMSIF_min_tag_list_size(list->min_tags.get());
    // Rounds up to whole 512-byte units: a sum of 512 stays 512, a sum of 513 becomes 1024.
    // Without a minimal list the header alone is still rounded up.
    return (min + CMSIF_TAG_LIST_HEADER + 511) / 512 * 512;
}

// Writes the list as one block: header, minimal list header, then the records end to end in list
// order. The block is a buffer inside the list, so the pointer lasts only until the next call or
// until the list is freed, and the caller must not free it.
const uint8_t *CMSIF_tag_list_get_data_block(CMSIF_TAG_LIST *list, uint32_t *size)
{
    // Cleared first, so that the failing returns below leave a size of 0.
    if (size)
        *size = 0;
    if (!list || !list->min_tags)
        return nullptr;
    const uint32_t total = CMSIF_tag_list_get_data_block_size(list);
    const uint32_t min = CMSIF_min_tag_list_size(list->min_tags.get());
    try {
        // The zero fill also wipes the content of an earlier call and leaves the padding behind
        // the last record at 0.
        list->block.assign(total, 0);
    } catch (const std::bad_alloc &) {
        reuse_error("NoMemory", kSource, __LINE__);
        return nullptr;
    }
    put32(list->header, 1);
    put32(list->header + 4, 0);
    // The ink map is not part of the block. The word at byte 8 stays 0, and
    // CMSIF_tag_list_set_data_block refuses any other value there.
    put32(list->header + 8, 0);
    // Size and offset of the minimal list; the reader finds the list through these two words and
    // does not assume that it follows the header.
    put32(list->header + 12, min);
    put32(list->header + 16, CMSIF_TAG_LIST_HEADER);
    std::memcpy(list->header + 20, kMagic, sizeof kMagic);
    std::memcpy(list->block.data(), list->header, CMSIF_TAG_LIST_HEADER);
    uint8_t *p = list->block.data() + CMSIF_TAG_LIST_HEADER;
    // The count is brought up to date only here, since adding a tag touches just the vector. This
    // has to come before the header is copied into the block.
    put32(list->min_tags->header, uint32_t(list->min_tags->tags.size()));
    put32(list->min_tags->header + 4, 1);
    std::memcpy(p, list->min_tags->header, CMSIF_MIN_TAG_LIST_HEADER);
    p += CMSIF_MIN_TAG_LIST_HEADER;
    for (const CMSIF_MIN_TAG &t : list->min_tags->tags) {
        std::memcpy(p, t.bytes.data(), t.bytes.size());
        p += t.bytes.size();
    }
    if (size)
        *size = total;
    return list->block.data();
}

// Inverse of CMSIF_tag_list_get_data_block. Everything kept is copied out of the block, and the
// list returned is the caller's. It carries no ink map, unlike one from CMSIF_tag_list_new.
CMSIF_TAG_LIST *CMSIF_tag_list_set_data_block(const uint8_t *block, uint32_t length)
{
    // The length is tested before the mark is looked at, so a short block is not read at byte 20.
    // The mark is compared without regard to case.
    if (!block || length < CMSIF_TAG_LIST_HEADER || length > CMSIF_TAG_LIST_MAX_BLOCK ||
        reuse_strncmp_nocase(reinterpret_cast<const char *>(block + 20), kMagic, sizeof kMagic) != 0) {
        reuse_error("CMSIF_tag_list_set_data_block : Invalid Data block !", kSource, __LINE__);
        return nullptr;
    }
    std::unique_ptr<CMSIF_TAG_LIST> list(CMSIF_tag_list_new_intern());
    if (!list)
        return nullptr;
    std::memcpy(list->header, block, CMSIF_TAG_LIST_HEADER);
    if (get32(block + 8) != 0) {
        reuse_error("Not yet implemented method, ink map list from data block!", kSource, __LINE__);
        return nullptr;
    }
    const uint32_t size = get32(block + 12), offset = get32(block + 16);
    // Testing offset against length first keeps length - offset from wrapping. An offset equal to
    // length passes with size 0, and the list reader then refuses it as too short.
    if (offset < CMSIF_TAG_LIST_HEADER || offset > length || size > length - offset) {
        reuse_error("CMSIF_tag_list_set_data_block : Invalid Data block !", kSource, __LINE__);
        return nullptr;
    }
    list->min_tags.reset(CMSIF_min_tag_list_read(block + offset, size));
    if (!list->min_tags)
        return nullptr;
    return list.release();
}

// Takes a copy of one complete record. The record's own length word at byte 232 must equal the
// length passed in, because the block reader later steps from record to record by that word.
int32_t CMSIF_tag_list_add_tag(CMSIF_TAG_LIST *list, const uint8_t *record, uint32_t length)
{
    if (!list || !list->min_tags || !record || length < CMSIF_MIN_TAG_FIXED || get32(record + 232) != length)
        return -1;
    CMSIF_MIN_TAG tag;
    tag.bytes.assign(record, record + length);
    // A tag of the same name, ignoring case, counts as success: the record already in the list
    // stays and the new one is dropped. Merging relies on this.
    if (CMSIF_min_tag_list_find(list->min_tags.get(), tag.Name().c_str()) >= 0)
        return 0;
    list->min_tags->tags.push_back(std::move(tag));
    return 0;
}

// Maps the minimal list's result, where only a positive value is success, to this interface's 0 or
// -1.
int32_t CMSIF_tag_list_add_proc(CMSIF_TAG_LIST *list, TProc *process)
{
    if (!list || !list->min_tags)
        return -1;
    return CMSIF_min_tag_list_add_proc(list->min_tags.get(), process) > 0 ? 0 : -1;
}

TProc *CMSIF_tag_list_get_proc(TLibrary *library, const CMSIF_TAG_LIST *list, int32_t index)
{
    return list ? CMSIF_min_tag_list_get_proc(library, list->min_tags.get(), index) : nullptr;
}

// Compares names only, not the rest of the records. An index out of range or a missing list gives
// 0, the same as "different".
int32_t CMSIF_tag_list_same_tag(const CMSIF_TAG_LIST *list, int32_t i, const CMSIF_TAG_LIST *other, int32_t j)
{
    if (!list || !other || !list->min_tags || !other->min_tags || i < 0 || j < 0 ||
        size_t(i) >= list->min_tags->tags.size() || size_t(j) >= other->min_tags->tags.size())
        return 0;
    return reuse_strcmp_nocase(list->min_tags->tags[size_t(i)].Name().c_str(),
                               other->min_tags->tags[size_t(j)].Name().c_str()) == 0
               ? 1
               : 0;
}

int32_t CMSIF_tag_list_count(const CMSIF_TAG_LIST *list)
{
    return list && list->min_tags ? int32_t(list->min_tags->tags.size()) : 0;
}

// ---------------------------------------------------------------- colour-management form

TQXCMSTagList::TQXCMSTagList(TLibrary *library) : TTagList(library) {}

// A refused block leaves record_ null with status 2. The object stays usable: the count is then 0,
// the data null, and SetFromProc starts a new list.
TQXCMSTagList::TQXCMSTagList(TLibrary *library, const uint8_t *block, uint32_t length) : TTagList(library)
{
    record_ = CMSIF_tag_list_set_data_block(block, length);
    if (!record_)
        status_ = 2;
}

TQXCMSTagList::~TQXCMSTagList() { CMSIF_tag_list_free(record_); }

// Adds a process to the list and makes the list on first use. When a later step fails, the list
// made here stays, possibly empty, and is freed by the destructor.
int32_t TQXCMSTagList::SetFromProc(TProc *process)
{
    if (!process)
        return -1;
    if (!record_ && !(record_ = CMSIF_tag_list_new(10.0)))
        return -1;
    TProcFac *f = library_ ? library_->GetProcFac() : nullptr;
    if (!f)
        return -1;
    // An XYZ-device process under a correction group travels as the ink process of its inks;
    // that process stays loaded in the factory (its reference is the factory's to drop).
    if (process->IsXYZDevProcess() && process->GetCorrectionGroup()) {
        process = f->MakeInkProcOf(process);
        if (!process)
            return -1;
    }
    return CMSIF_tag_list_add_proc(record_, process);
}

int32_t TQXCMSTagList::GetCount() { return CMSIF_tag_list_count(record_); }

const uint8_t *TQXCMSTagList::GetData(uint32_t *size)
{
    if (!record_) {
        if (size)
            *size = 0;
        return nullptr;
    }
    return CMSIF_tag_list_get_data_block(record_, size);
}

TProc *TQXCMSTagList::GetTag(int32_t index)
{
    if (!library_ || !library_->GetProcFac())
        return nullptr;
    return CMSIF_tag_list_get_proc(library_, record_, index);
}

// dynamic_cast turns a null or foreign list into null, so both simply compare as different.
int32_t TQXCMSTagList::IsSameTag(TTagList *other, int32_t i, int32_t j)
{
    auto *o = dynamic_cast<TQXCMSTagList *>(other);
    return o && o->IsOwnFormat() ? CMSIF_tag_list_same_tag(record_, i, o->record_, j) : 0;
}

// Lists of the same form are merged record by record without loading a process; an ICC list hands
// over its single process instead. 0 means the tags are in this list or there was nothing to add,
// -1 that it was left without them.
int32_t TQXCMSTagList::Merge(TTagList *other)
{
    if (!other)
        return -1;
    const int32_t count = other->GetCount();
    if (count < 0)
        return -1; // a list of no known form
    if (other == this || count == 0)
        return 0;
    if (auto *o = dynamic_cast<TQXCMSTagList *>(other); o && o->IsOwnFormat()) {
        if (!o->record_ || !o->record_->min_tags)
            return 0;
        if (!record_ && !(record_ = CMSIF_tag_list_new(10.0)))
            return -1;
        if (!record_->min_tags)
            return -1;
        // All tags or none: the list's tags are put back when one cannot be taken.
        const std::vector<CMSIF_MIN_TAG> before = record_->min_tags->tags;
        // Names already present return 0 from the add, so a duplicate is skipped and does not undo
        // the merge.
        for (const CMSIF_MIN_TAG &t : o->record_->min_tags->tags)
            if (CMSIF_tag_list_add_tag(record_, t.bytes.data(), uint32_t(t.bytes.size())) != 0) {
                record_->min_tags->tags = before;
                return -1;
            }
        return 0;
    }
    if (other->IsICCFormat()) {
        TProc *p = other->GetTag(0);
        if (!p)
            return -1;
        const int32_t r = SetFromProc(p);
        // GetTag gave us a reference, which has to go back whether or not SetFromProc succeeded; r
        // is therefore kept until after the release.
        if (TProcFac *f = library_ ? library_->GetProcFac() : nullptr)
            f->ReleaseProc(p);
        return r;
    }
    return -1;
}

// ---------------------------------------------------------------- ICC form

TICCTagList::TICCTagList(TLibrary *library) : TTagList(library) {}

// Status 3 means there is no process factory, 2 that the block is unusable. In both cases process_
// stays null, and the list then counts as holding nothing.
TICCTagList::TICCTagList(TLibrary *library, const uint8_t *block, uint32_t length) : TTagList(library)
{
    TProcFac *f = library_ ? library_->GetProcFac() : nullptr;
    if (!f) {
        status_ = 3;
        return;
    }
    if (!block || length == 0 || length > CMSIF_TAG_LIST_MAX_BLOCK) {
        status_ = 2;
        return;
    }
    // The block is a process text block, read within its length.
    std::istringstream in(std::string(reinterpret_cast<const char *>(block), length));
    std::unique_ptr<TProcEmpty> p(new (std::nothrow) TProcEmpty(library_, "", "", "", "", "", nullptr, 0, 0, 0, nullptr,
                                                                nullptr, -1, 0, 1, "", "", "", "", nullptr, 0, "", 0, 0,
                                                                0, 0, 0, 0, "", 0, 0, 0, 0, nullptr));
    // The name must not be empty, because the lookup that follows decides by name whether to use a
    // loaded process or hand this one over.
    if (!p || p->Read(nullptr, nullptr, in) != 0 || !*p->GetName()) {
        status_ = 2;
        return;
    }
    // A process of that name in this database is the one the block describes.
    if (f->FindProc(p->GetName()))
        process_ = f->GetProc(p->GetName());
    else
        process_ = f->AdoptProc(std::move(p)); // the factory's
    if (!process_ || process_->GetStatus() != 0) {
        if (process_)
            f->ReleaseProc(process_);
        // Cleared after the release so that the destructor does not release the same process a
        // second time.
        process_ = nullptr;
        status_ = 2;
    }
}

// Gives back the one reference the list holds, however it was obtained: from the constructor,
// SetFromProc or Merge.
TICCTagList::~TICCTagList()
{
    if (process_ && library_ && library_->GetProcFac())
        library_->GetProcFac()->ReleaseProc(process_);
}

// The list holds at most one process, so a second call is refused even when it names the same
// process.
int32_t TICCTagList::SetFromProc(TProc *process)
{
    TProcFac *f = library_ ? library_->GetProcFac() : nullptr;
    if (process_ || !f || !process)
        return -1;
    // The caller's process stays the caller's: only a process the factory holds is kept.
    process_ = f->AddProcReference(process);
    return process_ ? 0 : -1;
}

// The bytes come straight from the process, so the list makes no copy. The size stays 0 when there
// is no process or no profile data.
const uint8_t *TICCTagList::GetData(uint32_t *size)
{
    if (size)
        *size = 0;
    if (!process_)
        return nullptr;
    int32_t n = 0;
    const uint8_t *d = process_->GetProfileData(&n);
    if (size && d)
        *size = uint32_t(n);
    return d;
}

// Index 0 is the only valid one. The caller gets a reference of its own and has to release it, as
// both Merge methods do.
TProc *TICCTagList::GetTag(int32_t index)
{
    if (index != 0 || !process_ || !library_ || !library_->GetProcFac())
        return nullptr;
    return library_->GetProcFac()->AddProcReference(process_);
}

// The indexes are ignored, as there is just one process to compare. Identity is by pointer, and
// two empty lists are not the same.
int32_t TICCTagList::IsSameTag(TTagList *other, int32_t, int32_t)
{
    auto *o = dynamic_cast<TICCTagList *>(other);
    return o && o->IsICCFormat() && o->process_ && o->process_ == process_ ? 1 : 0;
}

int32_t TICCTagList::Merge(TTagList *other)
{
    TProcFac *f = library_ ? library_->GetProcFac() : nullptr;
    if (!other || !f)
        return -1;
    const int32_t count = other->GetCount();
    // Tested before the count, so that an empty list or the list itself is a success even though
    // neither adds a process.
    if (other == this || count == 0)
        return 0;
    if (count != 1)
        return -1;               // more processes than the list can hold, or a list of no known form
    TProc *p = other->GetTag(0); // referenced for us
    if (!p)
        return -1;
    // The reference from GetTag moves into process_, so there is no release on this path.
    if (!process_) {
        process_ = p;
        return 0;
    }
    // Compared before the release, since p must not be used once its reference is gone. A
    // different process is an error here because there is no room for a second one.
    const bool same = p == process_;
    f->ReleaseProc(p);
    return same ? 0 : -1;
}
