/*
 * Reads a classic Mac resource fork on demand from a stream. The header locates the data and the
 * map, the map leads to the types, a type to its references, and a reference to a name and a
 * length-prefixed data block. Only the header and the map info are cached; each lookup reads its
 * lists from the stream again, and input that ends too soon throws. Entries also convert to and
 * from a string dictionary, and a separate function finds the resource fork inside an AppleDouble
 * container.
 */
#include "foundation/GMacResourceFork.h"

#include "foundation/GException.h"
#include "foundation/GString.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {
// Assembles the big-endian value byte by byte, so neither host byte order nor alignment matters.
// The casts keep the shift by 24 out of signed int.
uint32_t Be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t Be16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }
[[noreturn]] void Truncated() { throw GSimpleException(kGErrUnexpectedEnd); }
}  // namespace

// Takes ownership of the pointer, which the destructor deletes; the constructor taking a reference
// works on a clone.
GMacResourceFork::GMacResourceFork(GInStream* stream) : stream_(stream) {}
GMacResourceFork::GMacResourceFork(const GInStream& stream) : stream_(stream.Clone()) {}
GMacResourceFork::GMacResourceFork(const GMacResourceFork& o)
    : stream_(o.stream_->Clone()), header_(o.header_), map_(o.map_)
{
}
GMacResourceFork::~GMacResourceFork() { delete stream_; }

// Starts from the beginning each time. ReadExact compares the result with the requested position
// to notice a stream that is too short.
int64_t GMacResourceFork::SeekTo(int64_t position)
{
    stream_->Reset();
    return stream_->Skip(position);
}

// Exactly count bytes at position, or 2453.
void GMacResourceFork::ReadExact(int64_t position, int32_t count, GBuffer& out)
{
    if (position < 0 || SeekTo(position) != position)
        Truncated();
    // Emptied first, so a zero count, as for an empty name, gives an empty buffer.
    out.SetLength(0);
    if (count == 0)
        return;
    if (stream_->Read(out, count) != count)
        Truncated();
}

const GMacResourceHeader& GMacResourceFork::GetHeader()
{
    if (header_.state == 1) {
        // State 1 means not read yet and 2 means valid. It is 0 during the read, so if that
        // throws, later calls throw too instead of trying again. The map info works the same way.
        header_.state = 0;
        GBuffer b;
        ReadExact(0, 16, b);
        const unsigned char* p = b.GetData();
        header_.dataOffset = Be32(p);
        header_.mapOffset = Be32(p + 4);
        header_.dataLength = Be32(p + 8);
        header_.mapLength = Be32(p + 12);
        header_.state = 2;
    }
    if (header_.state != 2)
        Truncated();
    return header_;
}

const GMacResourceMapInfo& GMacResourceFork::GetMapInfo()
{
    const GMacResourceHeader& h = GetHeader();
    if (map_.state == 1) {
        map_.state = 0;
        GBuffer b;
        ReadExact(int64_t(h.mapOffset) + 24, 6, b);
        const unsigned char* p = b.GetData();
        map_.typeListStart = uint32_t(Be16(p)) + h.mapOffset;
        map_.nameListStart = uint32_t(Be16(p + 2)) + h.mapOffset;
        // The file stores the count minus one. The 16-bit cast turns a stored 0xFFFF into 0, an
        // empty map.
        map_.typeCount = uint16_t(Be16(p + 4) + 1);
        map_.state = 2;
    }
    if (map_.state != 2)
        Truncated();
    return map_;
}

int32_t GMacResourceFork::GetTypeCount() { return GetMapInfo().typeCount; }

GMacResourceType GMacResourceFork::GetType(int32_t index)
{
    const GMacResourceMapInfo& m = GetMapInfo();
    if (index < 0 || index >= m.typeCount)
        Truncated();
    GBuffer b;
    // Skips the 2-byte count at the head of the type list, then 8 bytes per type: index 3 is at
    // offset 26.
    ReadExact(int64_t(m.typeListStart) + 2 + int64_t(index) * 8, 8, b);
    const unsigned char* p = b.GetData();
    GMacResourceType t;
    // Copied in file byte order, which is why FindType swaps its argument before comparing.
    std::memcpy(&t.typeCode, p, 4);
    // Also stored minus one but widened first, so 0xFFFF means 65536 resources here.
    t.resourceCount = int32_t(Be16(p + 4)) + 1;
    t.referenceListStart = uint32_t(Be16(p + 6)) + m.typeListStart;
    return t;
}

GMacResourceType GMacResourceFork::FindType(uint32_t typeCode)
{
    const uint32_t stored = GSwap32(typeCode);
    int32_t n = GetTypeCount();
    for (int32_t i = 0; i < n; ++i) {
        GMacResourceType t = GetType(i);
        if (t.typeCode == stored)
            return t;
    }
    // A missing type is reported as a default-constructed value, not by an exception.
    return GMacResourceType();
}

GMacResourceEntry GMacResourceFork::GetEntry(const GMacResourceType& type, int32_t index)
{
    const GMacResourceHeader& h = GetHeader();
    const GMacResourceMapInfo& m = GetMapInfo();
    if (index < 0 || index >= type.resourceCount)
        Truncated();
    GBuffer b;
    ReadExact(int64_t(type.referenceListStart) + int64_t(index) * 12, 12, b);
    const unsigned char* p = b.GetData();
    GMacResourceEntry e;
    e.id = int16_t(Be16(p));
    const int16_t nameOffset = int16_t(Be16(p + 2));
    // Three bytes only; p[4] in front of them is not part of the offset.
    const uint32_t dataOffset = (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | p[7];
    // 0xFFFF marks a resource without a name. Otherwise a length byte is followed by that many
    // name bytes.
    if (uint16_t(nameOffset) != 0xFFFF) {
        GBuffer len;
        const int64_t at = int64_t(m.nameListStart) + nameOffset;
        ReadExact(at, 1, len);
        ReadExact(at + 1, len.GetData()[0], e.name);
    }
    // The data block starts with its own 4-byte length. With data at 256 and an entry offset of
    // 32, the length is at 288 and dataOffset becomes 292.
    const int64_t lengthAt = int64_t(h.dataOffset) + dataOffset;
    GBuffer len;
    ReadExact(lengthAt, 4, len);
    e.dataLength = Be32(len.GetData());
    // Summed in 64 bits, so a position that does not fit the 32-bit field is caught instead of
    // wrapping.
    if (lengthAt + 4 > int64_t(UINT32_MAX))
        Truncated();
    e.dataOffset = uint32_t(lengthAt + 4);
    return e;
}

GMacResourceEntry GMacResourceFork::FindEntry(const GMacResourceType& type, int32_t id)
{
    for (int32_t i = 0; i < type.resourceCount; ++i) {
        GMacResourceEntry e = GetEntry(type, i);
        // Compares the low 16 bits, so -1 and 65535 find the same resource.
        if (uint16_t(e.id) == uint16_t(id))
            return e;
    }
    return GMacResourceEntry();
}

GMacResourceEntry GMacResourceFork::GetEntry(uint32_t typeCode, int32_t index)
{
    return GetEntry(FindType(typeCode), index);
}

GMacResourceEntry GMacResourceFork::FindEntry(uint32_t typeCode, int32_t id)
{
    return FindEntry(FindType(typeCode), id);
}

// Compares the layout only: offsets, lengths and the type count. Forks with equal layout but
// different resource bytes are equal here. Neither side is const because the headers may still
// have to be read.
bool GMacResourceFork::operator==(GMacResourceFork& o)
{
    const GMacResourceMapInfo& a = GetMapInfo();
    const GMacResourceMapInfo& b = o.GetMapInfo();
    const GMacResourceHeader& ha = GetHeader();
    const GMacResourceHeader& hb = o.GetHeader();
    return ha.dataOffset == hb.dataOffset && ha.dataLength == hb.dataLength && ha.mapOffset == hb.mapOffset &&
           ha.mapLength == hb.mapLength && a.typeListStart == b.typeListStart && a.nameListStart == b.nameListStart &&
           a.typeCount == b.typeCount;
}

// ---------------------------------------------------------------- dictionary form

namespace {
// The order is the order of preference. Entries may be null, and both loops over the list skip
// those.
std::vector<GEncoding*> NameEncodings()
{
    return {GMacRomanEncoding::GetInstance(), GGetJapanesePlatformEncoding(),  GUnicodeEncoding::GetInstance(),
            GASCIIEncoding::GetInstance(),    GWinAnsiEncoding::GetInstance(), GGetPlatformEncoding(),
            GPDFDocEncoding::GetInstance()};
}
GString Key(const char* k) { return GString(k); }
}  // namespace

void GMacResourceEntryToDict(const GMacResourceEntry& entry, GStringStringDict& dict)
{
    dict.Set(Key("MacResourceID"), GString(int32_t(entry.id)));
    dict.Set(Key("MacResourceOffset"), GString(entry.dataOffset));
    dict.Set(Key("MacResourceLength"), GString(entry.dataLength));
    GString name;
    // Takes the first encoding that converts every byte without failure or replacement. If none
    // does, the name is stored empty.
    for (GEncoding* e : NameEncodings()) {
        if (!e)
            continue;
        GBuffer units;
        if (entry.name.IsEmpty() || (e->ConvertToUnicode(entry.name, GUnicodeEncoding::GetInstance(), units) &
                                     (kGConvertFailed | kGConvertReplaced)) == 0) {
            name.Assign(entry.name, e);
            break;
        }
    }
    dict.Set(Key("MacResourceName"), name);
}

// Keys missing from the dictionary leave their fields unchanged.
void GMacResourceEntryFromDict(GMacResourceEntry& entry, const GStringStringDict& dict)
{
    if (const GString* v = dict.Lookup(Key("MacResourceID")))
        entry.id = int16_t(v->ToInt());
    // Read as 64 bits, since offsets above 2147483647 are valid in the unsigned field.
    if (const GString* v = dict.Lookup(Key("MacResourceOffset")))
        entry.dataOffset = uint32_t(v->ToInt64());
    if (const GString* v = dict.Lookup(Key("MacResourceLength")))
        entry.dataLength = uint32_t(v->ToInt64());
    if (const GString* v = dict.Lookup(Key("MacResourceName"))) {
        for (GEncoding* e : NameEncodings()) {
            if (!e)
                continue;
            GBuffer bytes;
            // Only an exact conversion is accepted; if no encoding manages it, the entry keeps its
            // previous name.
            if (e->ConvertFrom(v->GetBuffer(), v->GetEncoding(), bytes) == kGConvertOK) {
                entry.name = bytes;
                break;
            }
        }
    }
}

// ---------------------------------------------------------------- AppleDouble

GInStream* GOpenAppleDoubleResourceFork(GInStream* source)
{
    // Takes over source whatever the outcome: it is deleted on a null return or an exception, and
    // on success passes to the returned stream.
    std::unique_ptr<GInStream> owned(source);
    // Header: magic, version, 16 filler bytes, entry count; then 12-byte entries
    // {id, offset, length}. Id 2 is the resource fork.
    GBuffer head;
    source->Reset();
    // Too short for a header means another kind of file and gives null, whereas a cut-off entry
    // table further down throws.
    if (source->Read(head, 26) != 26)
        return nullptr;
    const unsigned char* p = head.GetData();
    const uint32_t magic = Be32(p);
    if (magic != 0x00051607u && magic != 0x00051600u)
        return nullptr;
    const uint16_t count = Be16(p + 24);
    GBuffer table;
    if (count > 0 && source->Read(table, int32_t(count) * 12) != int32_t(count) * 12)
        throw GSimpleException(kGErrUnexpectedEnd);
    source->Reset();
    const int64_t total = source->GetLength();
    for (uint16_t i = 0; i < count; ++i) {
        const unsigned char* e = table.GetData() + i * 12;
        if (Be32(e) != 2)
            continue;
        const int64_t offset = Be32(e + 4), length = Be32(e + 8);
        // Subtracts instead of adding: with 100 bytes in total, offset 90 and length 20 fail
        // because only 10 remain.
        if (offset > total || length > total - offset)
            throw GSimpleException(kGErrUnexpectedEnd);
        return new GPartialInStream(owned.release(), offset, length);
    }
    // The container is well-formed but has no entry with id 2; callers get the same null as for a
    // foreign file.
    return nullptr;
}
