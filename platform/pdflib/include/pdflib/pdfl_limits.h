// Every limit of the PDF library on what a file may make it do, in one place: the nesting of its
// walks over objects that hold or name each other (forms, containers, page trees, colour spaces,
// functions, CMaps, optional-content expressions), the sizes and counts it takes, and the work a
// page may ask of it. A walk that meets a limit stops with an error or a warning, as its reader
// says; the units keep their own short names for these, defined from the ones here.
#pragma once

#include <cstddef>

// ------------------------------------------------------------------- the content interpreter

inline constexpr int kPDEMaxFormDepth = 64;        // forms within forms
inline constexpr int kPDEMaxContainerDepth = 256;  // BDC ... EMC within each other
inline constexpr int kPDEMaxSaveDepth = 1024;      // q without Q
inline constexpr int kPDEMaxOperands = 4096;
// Contents callers make of streams (pattern cells, Type 3 glyph procedures, soft-mask groups,
// forms) nest while they live: the same stream at most kPDEMaxSameContentNesting times, and
// at most kPDEMaxContentNesting such contents of a document at once.
inline constexpr int kPDEMaxSameContentNesting = 8;
inline constexpr int kPDEMaxContentNesting = 256;
// Elements of one acquisition of a content, its forms' included; objects (colour spaces,
// functions, patterns) nested inside each other; errors kept of one content.
inline constexpr std::size_t kPDFL_MaxElementsPerAcquisition = 20'000'000;
inline constexpr int kPDFL_MaxObjectDepth = 32;
inline constexpr std::size_t kPDFL_MaxContentErrors = 100;

// ------------------------------------------------------------------- documents

inline constexpr int kPDFL_MaxInheritDepth = 64;                     // page tree levels searched for inherited entries
inline constexpr std::size_t kPDFL_MaxResolvedObjects = 10'000'000;  // cross-reference entries read at opening
inline constexpr std::size_t kPDFL_MaxObjectStart = 64;              // bytes of "N G obj" looked at
inline constexpr std::size_t kPDFL_MaxRepairNotes = 1000;            // repair notes kept between two takes
inline constexpr long long kPDFL_MaxPages = 10'000'000;              // pages of a tree walked lazily
inline constexpr std::size_t kPDFL_MaxTreeDepth = 64;                // page tree levels walked lazily
// Decoded bytes a stream gives at most, however it is read (a Flate bomb ends there).
inline constexpr std::size_t kPDFL_MaxStreamedBytes = std::size_t{16} << 30;
inline constexpr int kPDFL_MaxExpressionDepth = 32;  // optional-content visibility expressions
inline constexpr int kPDFL_MaxImageSpaceDepth = 8;   // an image's colour space named through resources and bases

// ------------------------------------------------------------------- fonts and CMaps

inline constexpr std::size_t kPDFL_MaxCMapEntries = 1u << 20;  // ranges and mappings of one CMap
inline constexpr int kPDFL_MaxCMapDepth = 8;                   // usecmap chains
inline constexpr std::size_t kPDFL_MaxCachedCMaps = 512;
inline constexpr std::size_t kPDFL_MaxCidWidths = 1u << 20;  // entries of a CID font's widths

// ------------------------------------------------------------------- calculator functions of inks

inline constexpr int kPDFL_MaxPsDepth = 32;  // procedures of if / ifelse within each other
inline constexpr std::size_t kPDFL_MaxPsStack = 100;
inline constexpr long kPDFL_MaxPsSteps = 100000;
// The scan of a document's inks: tint transforms (arrays of functions, stitching functions)
// within each other, colour spaces within each other (Indexed and Pattern bases, alternates),
// resources of forms and patterns within each other, and resource dictionaries visited in all.
inline constexpr int kPDFL_MaxInkFunctionDepth = 8;
inline constexpr int kPDFL_MaxInkSpaceDepth = 8;
inline constexpr int kPDFL_MaxInkResourceDepth = 16;
inline constexpr long kPDFL_MaxInkResourceVisits = 100000;

// ------------------------------------------------------------------- the page drawer

inline constexpr int kPDFL_MaxDrawSide = 16384;  // pixels of a side of a drawn page
inline constexpr int kPDFL_MaxDrawDepth = 32;    // forms, patterns, glyph procedures and masks within each other
// Elements drawn for one page in all, its forms, patterns, glyph procedures and masks counted at
// each use: forms or patterns that each draw the next several times end here.
inline constexpr std::size_t kPDFL_MaxDrawnElements = std::size_t{1} << 20;
inline constexpr std::size_t kPDFL_MaxDrawnImage = 1u << 26;  // samples of one image drawn
inline constexpr int kPDFL_MaxMeshPatches = 1 << 16;
