// Every resource limit of the font library in one place. Font files and CMaps are
// outside data: each count, length, offset and depth read from them is held
// against one of these before it is used.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GFLimits {
// Glyph objects one font keeps in its cache before the cache is emptied (the
// handles handed out keep their glyphs).
constexpr int32_t kMaxCachedGlyphs = 8192;
// Bytes of a glyph name asked of FreeType (names grow in steps of 100 up to this).
constexpr int32_t kMaxGlyphNameLength = 1000;
// Length of a usecmap chain and of the files a CMap parser follows.
constexpr int32_t kMaxUseCMapDepth = 16;
// Codes that one code range expands to when its codes are listed.
constexpr uint32_t kMaxRangeCodes = 65536;
// Entries of one begin...end section of a CMap and of a whole CMap.
constexpr int32_t kMaxCMapSectionEntries = 100000;
constexpr int32_t kMaxCMapEntries = 2000000;
// Longest code of a CMap in bytes.
constexpr int32_t kMaxCodeLength = 4;
// Bytes of a CMap's text that the parser reads.
constexpr int32_t kMaxCMapBytes = 64 * 1024 * 1024;
// Bytes of one font file read into memory.
constexpr int64_t kMaxFontBytes = 1024LL * 1024 * 1024;
// Operands on a CFF DICT's stack (the format allows 48; more is damage).
constexpr int32_t kMaxDictOperands = 513;
// Bytes of a PFB segment and of a whole Type 1 program.
constexpr int64_t kMaxType1Bytes = 256LL * 1024 * 1024;
// Bytes of a CID-keyed Type 1 font's clear text searched for its font dictionaries.
constexpr size_t kMaxCIDHeaderBytes = 4 * 1024 * 1024;
// Members of a font collection.
constexpr uint32_t kMaxCollectionFaces = 4096;
// Lookups and subtables of a GSUB table walked.
constexpr int32_t kMaxGsubLookups = 4096;
}  // namespace GFLimits
