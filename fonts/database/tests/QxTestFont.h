// A small writer of QX font files for the font database's tests: one name-table entry ("A"),
// glyph records of a square (or composites of codes 65 and 66), widths, pairs and the info text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fontdb/QxFontFile.h"

namespace qxtest {

// Stores the low 16 bits of v, low byte first, and drops the rest. The vector is not grown, so at
// + 1 must already lie inside it.
inline void Put16(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A glyph: a square drawn with a move, two lines and a curve.
inline std::vector<uint8_t> Outline()
{
    std::vector<uint8_t> s;
    encodeOutlineCommand('7', {0, 50}, &s);
    encodeOutlineCommand('9', {0, 400, 400, 0}, &s);
    encodeOutlineCommand('=', {100, -100, 200, -200, 100, -100}, &s);
    encodeOutlineCommand('8', {}, &s);
    s.push_back(16);
    s.push_back(0);  // the end
    // The glyph record gives its stream length in 16-bit words, so an odd stream would lose its
    // last byte when the size is halved.
    if (s.size() % 2)
        s.push_back(0);
    return s;
}

// The defaults describe one consistent font. MakeQx copies the fields without checking them
// against each other, so a test can change a single one to get a file whose parts disagree.
struct QxSpec {
    int32_t number = 1235;
    std::string name = "Sample Sans Bold";
    std::string info = "Notice x\nFontName Sample-Bold   \n";
    // Layout 0 gives a flat 256-entry index and any other value a two-level one, where split 1
    // takes the low 8 bits of a code for the second level and other values the low 7.
    int layout = 0, split = 0;
    int widthsLength = 512;
    int pairCount = 1, pairLength = 8;
    // Added only to the length in the index; the record itself does not grow.
    int extraRecordByte = 0;
    std::vector<uint32_t> codes = {65, 66};
    int nameCode = 65;
    int charset = 256;
    int outlineUnits = 1000;
    bool composite = false;  // every glyph a composite record of codes 65 and 66
};

inline std::vector<uint8_t> MakeQx(const QxSpec& q)
{
    std::vector<uint8_t> f(256, 0);
    f[0] = 'Y';
    f[1] = 'S';
    Put16(f, 2, 3);
    f[6] = static_cast<uint8_t>(q.layout);
    f[7] = static_cast<uint8_t>(q.split);
    Put32(f, 8, static_cast<uint32_t>(q.number));
    std::memcpy(&f[12], "URW ", 4);
    // The cut at 50 bytes ends the name at offset 65, before the fields from 68 on.
    std::memcpy(&f[16], q.name.data(), std::min<size_t>(q.name.size(), 50));
    Put16(f, 68, 0x0105);
    Put16(f, 70, static_cast<uint32_t>(q.charset));
    Put16(f, 72, 1000);
    Put16(f, 74, static_cast<uint32_t>(q.outlineUnits));
    Put16(f, 90, 250);  // default width
    // Appends a block and notes its offset and length in the header pair for its slot. The offset
    // is the file size before the insert, so both header writes must come first.
    auto section = [&](int slot, const std::vector<uint8_t>& bytes) {
        Put32(f, 176 + 8 * slot, static_cast<uint32_t>(f.size()));
        Put32(f, 180 + 8 * slot, static_cast<uint32_t>(bytes.size()));
        f.insert(f.end(), bytes.begin(), bytes.end());
    };
    // Names: one slot holding offset 0 of the key area, where "A" -> 65 stands.
    const std::vector<uint8_t> names{
        0, 0, 0, 0, 'A', 0, static_cast<uint8_t>(q.nameCode), static_cast<uint8_t>(q.nameCode >> 8)};
    Put16(f, 130, 1);
    section(0, names);
    // Glyph records, then the index.
    const std::vector<uint8_t> outline = q.composite ? std::vector<uint8_t>{18, '0', 65, 66, 16, 0} : Outline();
    std::vector<uint8_t> record(24, 0);
    Put16(record, 0, 0x1234);
    Put16(record, 2, static_cast<uint32_t>(outline.size() / 2));
    Put16(record, 4, 600);
    record.insert(record.end(), outline.begin(), outline.end());
    // Only the stream after the 24-byte header is scrambled, with the same 0x1234 that the header
    // holds at offset 0.
    qxScrambleStream(record.data() + 24, outline.size() / 2, 0x1234);
    const uint32_t recordAt = static_cast<uint32_t>(f.size());
    f.insert(f.end(), record.begin(), record.end());
    auto entry = [&](std::vector<uint8_t>& idx, uint32_t offset, uint32_t length) {
        const size_t at = idx.size();
        idx.resize(at + 8, 0);
        Put32(idx, at, offset);
        Put16(idx, at + 4, length);
    };
    // Each listed code points at this one shared record.
    const uint32_t recordLength = static_cast<uint32_t>(record.size()) + static_cast<uint32_t>(q.extraRecordByte);
    std::vector<uint8_t> index;
    if (q.layout == 0) {
        for (uint32_t c = 0; c < 256; ++c) {
            const bool has = std::find(q.codes.begin(), q.codes.end(), c) != q.codes.end();
            entry(index, has ? recordAt : 0, has ? recordLength : 0);
        }
    } else {
        // Second-level tables first, for first-level entries 0 .. max.
        const uint32_t shift = q.split == 1 ? 8 : 7, mask = (1u << shift) - 1;
        uint32_t highest = 0;
        for (uint32_t c : q.codes)
            highest = std::max(highest, c >> shift);
        std::vector<std::pair<uint32_t, uint32_t>> tables;
        for (uint32_t hi = 0; hi <= highest; ++hi) {
            std::vector<uint8_t> table;
            for (uint32_t lo = 0; lo <= mask; ++lo) {
                const bool has = std::find(q.codes.begin(), q.codes.end(), (hi << shift) | lo) != q.codes.end();
                entry(table, has ? recordAt : 0, has ? recordLength : 0);
            }
            tables.emplace_back(static_cast<uint32_t>(f.size()), static_cast<uint32_t>(table.size()));
            f.insert(f.end(), table.begin(), table.end());
        }
        for (const auto& [offset, length] : tables)
            entry(index, offset, length);
    }
    // Second-level tables are already in the file by now, so the index lands after them as one
    // unbroken block.
    section(1, index);
    std::vector<uint8_t> widths(static_cast<size_t>(q.widthsLength), 0);
    // Offset 130 is 2 * 65, the two-byte width of code 65, and needs at least 132 bytes; shorter
    // tables stay all zero.
    if (q.widthsLength >= 132)
        Put16(widths, 130, 600);
    section(3, widths);
    // Count and byte length come from separate fields, so they can be made to differ.
    Put16(f, 138, static_cast<uint32_t>(q.pairCount));
    section(5, std::vector<uint8_t>(static_cast<size_t>(q.pairLength), 1));
    section(7, std::vector<uint8_t>(q.info.begin(), q.info.end()));
    return f;
}

// Writes the QX font file made from q at path.
inline void WriteQx(const std::string& path, const QxSpec& q)
{
    const std::vector<uint8_t> image = MakeQx(q);
    // The temporary stream is flushed and closed at the end of this statement, so a reader can
    // open the file once the call returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
}

}  // namespace qxtest
