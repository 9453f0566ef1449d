// Every resource limit of the font library (its formats and its font database) in
// one place. Font files, CMaps and the database's cache files are outside data:
// each count, length, offset and depth read from them is held against one of
// these before it is used; units that keep a short name of their own for one
// define it from the one here.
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

// Bounds of charstring interpretation.
namespace GFCharStringLimits {
// Operands of a Type 2 charstring (the format's own limit) and of a Type 1
// charstring, whose multiple master blends need up to 16 masters x 6 values,
// and entries of the PostScript stack of Type 1 othersubrs.
constexpr int32_t kMaxType2Operands = 48;
constexpr int32_t kMaxType1Operands = 513;
// Nested subroutine calls (the Type 2 format allows 10) and accented
// characters (a component may not be accented itself).
constexpr int32_t kMaxSubrDepth = 10;
constexpr int32_t kMaxAccentDepth = 1;
// Bytes interpreted for one glyph with its subroutines and components: a
// subroutine tree that fans out cannot make one glyph run for ever.
constexpr int64_t kMaxGlyphSteps = 4 * 1024 * 1024;
}  // namespace GFCharStringLimits

// The font database's bounds.
namespace GFLimits {
// Composite records of a QX font naming composites in turn: deeper chains are refused.
constexpr int32_t kMaxQxCompositeDepth = 4;
// Keys of the QX glyph caches: at the limit a cache is emptied before the new key.
constexpr size_t kMaxQxDataKeys = 4000;
constexpr size_t kMaxQxGlyphKeys = 2048;
// Bytes of one QX font file read (QX fonts are small; a larger one is no font).
constexpr size_t kMaxQxFileBytes = size_t(64) << 20;
// Parsed CMaps remembered by name (names come from documents), and bytes of one CMap file.
constexpr size_t kMaxRememberedCMaps = 512;
constexpr uintmax_t kMaxCMapFileBytes = 16 << 20;  // the largest Adobe CMaps are below 1 MB
// The font-list cache file and folder walks: bytes, dictionaries, entries of one, folders.
constexpr size_t kMaxCacheBytes = 256u * 1024 * 1024;
constexpr size_t kMaxCacheDicts = 4000000;
constexpr size_t kMaxCacheDictEntries = 4096;
constexpr size_t kMaxWalkedFolders = 200000;
// Bytes of a font database file read (a larger one is no database this program wrote).
constexpr size_t kMaxDatabaseBytes = size_t(256) << 20;
}  // namespace GFLimits
