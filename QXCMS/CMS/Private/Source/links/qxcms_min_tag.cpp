// Minimal tags of processes: the kind of a process, the tag record made from it, and the
// process obtained back from a tag (reading text blocks, storing monitor and printer models).
#include "qxcms_min_tag.h"

#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"

#include <reuse/reuse_error.h>
#include <reuse/reuse_text.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {
constexpr const char *kSource = "QXCMS/CMS/Private/Source/qxcms_min_tag";
// The index of a name is its kind number, so the order here has to match the QXCMS_MIN_TAG_
// constants. A tag stores the name, not the number.
constexpr const char *kKindNames[] = {"mon",        "print",       "print_inkdef", "print_icc",
                                      "print_part", "print_nandk", "print_mc"};
constexpr uint32_t kFixed = CMSIF_MIN_TAG_FIXED;

// Reads byte by byte, low byte first, so neither the alignment of the pointer nor the byte order
// of the machine matters: 2C 01 00 00 gives 300.
uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A NUL-terminated text of at most width bytes at offset of the record.
std::string field(const uint8_t *tag, uint32_t offset, uint32_t width)
{
    const char *s = reinterpret_cast<const char *>(tag + offset);
    return std::string(s, strnlen(s, width));
}

// Writes no terminator itself: it copies at most width - 1 bytes and relies on the record being
// zeroed. A 40-byte label in a 32-byte slot keeps 31 bytes and the NUL behind them; a null text
// leaves the slot empty.
void put_text(uint8_t *tag, uint32_t offset, uint32_t width, const char *text)
{
    if (!text)
        return;
    const size_t n = std::min(std::strlen(text), size_t(width) - 1);
    std::memcpy(tag + offset, text, n);
}
} // namespace

void qxcms_free_deleter::operator()(void *p) const { std::free(p); }

int32_t qxcms_min_tag_kind(TProc *process)
{
    if (!process || !process->GetType() || !*process->GetType())
        return -1;
    const char *type = process->GetType();
    // A monitor that is an ICC device gets the print_icc kind, so it travels as a text block and
    // not as a monitor record.
    if (reuse_strcmp_nocase(type, "mon") == 0)
        return process->IsICCDevice() ? QXCMS_MIN_TAG_PRINT_ICC : QXCMS_MIN_TAG_MON;
    if (reuse_strcmp_nocase(type, "print") != 0) {
        reuse_error("Not supported type for the moment", kSource, __LINE__);
        return -1;
    }
    // The first test that answers yes decides, so the order matters for a process that satisfies
    // more than one of them.
    if (process->IsXYZDevProcess())
        return QXCMS_MIN_TAG_PRINT;
    if (process->IsInkProcess())
        return QXCMS_MIN_TAG_PRINT_INKDEF;
    if (process->IsICCDevice())
        return QXCMS_MIN_TAG_PRINT_ICC;
    if (process->IsPartProcess())
        return QXCMS_MIN_TAG_PRINT_PART;
    if (process->IsNAndK())
        return QXCMS_MIN_TAG_PRINT_NANDK;
    if (process->IsMultiColour())
        return QXCMS_MIN_TAG_PRINT_MC;
    reuse_error("The tagging procedure for this process is not yet supported.", kSource, __LINE__);
    return -1;
}

const char *qxcms_min_tag_kind_name(int32_t kind)
{
    return kind >= 0 && kind < int32_t(std::size(kKindNames)) ? kKindNames[kind] : nullptr;
}

int32_t qxcms_min_tag_kind_from_name(const char *name)
{
    if (!name)
        return -1;
    for (size_t i = 0; i < std::size(kKindNames); ++i)
        if (reuse_strcmp_nocase(name, kKindNames[i]) == 0)
            return int32_t(i);
    return -1;
}

int32_t qxcms_min_tag_valid(const uint8_t *tag, uint32_t length)
{
    if (!tag || length < kFixed || std::memcmp(tag, "QXCMS", 6) != 0)
        return 0;
    // The test of total against kFixed has to stand before the subtraction: with a smaller total,
    // total - kFixed would wrap to a huge unsigned value and let almost any data length pass. A
    // buffer longer than total is accepted.
    const uint32_t data = get32(tag + 228), total = get32(tag + 232);
    return total <= length && total >= kFixed && data <= total - kFixed ? 1 : 0;
}

// The caller owns the returned block and releases it with free. The fixed part holds the mark at
// 0, the name at 32, the kind name at 160, the number 1 at 224, the data length at 228, the total
// size at 232 and the label at 236; the data follows at kFixed. The readers below use the same
// offsets, so both sides must change together.
uint8_t *qxcms_min_tag_from_proc(TProc *process, uint32_t *size)
{
    if (size)
        *size = 0;
    const int32_t kind = qxcms_min_tag_kind(process);
    if (kind < 0)
        return nullptr;
    uint32_t length = 0;
    qxcms_min_tag_ptr data;
    switch (kind) {
    case QXCMS_MIN_TAG_MON:
        data.reset(qxcms_mon_min_tag_data(process, &length));
        break;
    case QXCMS_MIN_TAG_PRINT:
        data.reset(qxcms_print_min_tag_data(process, &length));
        break;
    default:
        data.reset(qxcms_text_min_tag_data(process, &length));
        break;
    }
    if (!data || length == 0 || length > QXCMS_MIN_TAG_MAX_DATA)
        return nullptr;
    const uint32_t total = qxcms_min_tag_total_size(length);
    // The zeroed memory is what terminates the text slots filled by put_text.
    auto *tag = static_cast<uint8_t *>(std::calloc(total, 1));
    if (!tag) {
        reuse_error("qxcms_min_tag_from_proc: no resources", kSource, __LINE__);
        return nullptr;
    }
    std::memcpy(tag, "QXCMS", 6);
    put32(tag + 224, 1);
    put32(tag + 228, length);
    put32(tag + 232, total);
    std::memcpy(tag + kFixed, data.get(), length);
    put_text(tag, 160, 64, qxcms_min_tag_kind_name(kind));
    put_text(tag, 32, 128, process->GetName());
    put_text(tag, 236, 32, process->GetTagLabel());
    if (size)
        *size = total;
    return tag;
}

// The block is the output of WriteFields closed by an @ENDPROC line. It has no terminating NUL, so
// its length must travel with it, and the caller frees it.
uint8_t *qxcms_text_min_tag_data(TProc *process, uint32_t *length)
{
    if (length)
        *length = 0;
    if (!process)
        return nullptr;
    std::ostringstream text;
    if (process->WriteFields(text) != 0)
        return nullptr;
    text << "@ENDPROC\n";
    const std::string s = text.str();
    if (s.empty() || s.size() > QXCMS_MIN_TAG_MAX_DATA)
        return nullptr;
    auto *data = static_cast<uint8_t *>(std::malloc(s.size()));
    if (!data)
        return nullptr;
    std::memcpy(data, s.data(), s.size());
    if (length)
        *length = uint32_t(s.size());
    return data;
}

int32_t qxcms_min_tag_store_in_CMS(TLibrary *library, const uint8_t *tag, uint32_t length)
{
    if (!qxcms_min_tag_valid(tag, length))
        return 0;
    const std::string name = field(tag, 32, 128);
    const uint8_t *data = tag + kFixed;
    const uint32_t data_length = get32(tag + 228);
    // Only the monitor and print kinds have a model to store; a text kind or an unknown kind name
    // gives 0.
    switch (qxcms_min_tag_kind_from_name(field(tag, 160, 64).c_str())) {
    case QXCMS_MIN_TAG_MON:
        return qxcms_mon_min_tag_store_in_CMS(library, name.c_str(), data, data_length);
    case QXCMS_MIN_TAG_PRINT:
        return qxcms_print_min_tag_store_in_CMS(library, name.c_str(), data, data_length);
    default:
        return 0;
    }
}

TProc *qxcms_min_tag_to_proc(TLibrary *library, const uint8_t *tag, uint32_t length)
{
    if (!library || !library->GetProcFac())
        return nullptr;
    if (!qxcms_min_tag_valid(tag, length)) {
        reuse_error("qxcms_min_tag_to_proc: invalid minimal tag", kSource, __LINE__);
        return nullptr;
    }
    TProcFac *f = library->GetProcFac();
    const int32_t kind = qxcms_min_tag_kind_from_name(field(tag, 160, 64).c_str());
    if (kind < 0)
        return nullptr;
    const std::string name = field(tag, 32, 128);
    const uint32_t data_length = get32(tag + 228);
    TProc *p = nullptr;
    // Every kind from print_inkdef upwards carries a text block, which relies on mon and print
    // having the two lowest numbers.
    if (kind >= QXCMS_MIN_TAG_PRINT_INKDEF) {
        p = f->ReadProcFromBlock(static_cast<TIdb *>(library->GetIdb()), library->GetCorPitDb(),
                                 reinterpret_cast<const char *>(tag + kFixed), int32_t(data_length));
        // Kinds whose model lies beside the text block (ICC, part, N-and-K, multi-colour) cannot
        // be rebuilt from the block alone: the process of that name in this database answers.
        if (!p && f->FindProc(name.c_str()))
            p = f->GetProc(name.c_str());
    } else {
        // Storing leaves a process that already has this name untouched, so GetProc may return one
        // whose model differs from the tag.
        qxcms_min_tag_store_in_CMS(library, tag, length);
        p = f->GetProc(name.c_str());
    }
    if (!p)
        return nullptr;
    // The label of the tag replaces the one on the process, even when the slot is empty or the
    // process was in the database before.
    p->SetTagLabel(field(tag, 236, 32).c_str());
    return p;
}
