// Every limit of the native document reader and writer on what a file or a document may make
// them do, in one place: codes, counts and lengths a file gives, the nesting of its sections, and
// the depth of the walks over definitions that place definitions (forms placing forms, library
// definitions inside library definitions). A record that breaks a bound of the file ends the
// read with kernel error 4297; a walk that meets its depth stops as its unit says. Units keep
// their own short names for some of these, defined from the ones here.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- what a file gives
constexpr int kGRS_MaxCode = 1024;              // class and field codes: 0 to 1023
constexpr int kGRS_MaxExtensions = 16;          // extension indices: 0 to 15
constexpr int kGRS_MaxDepth = 512;              // open sections inside one another
constexpr int32_t kGRS_MaxArguments = 1 << 22;  // integers of one record
constexpr int32_t kGRS_MaxString = 1 << 20;     // bytes of one string record
// The largest number a file may give an ink, paint, colour, object or image, and the largest
// name number of its string table.
constexpr int kGRS_MaxNumber = 1 << 20;
constexpr int kGRS_MaxNames = 1 << 16;
// The largest output buffer GROBUFSIZE may ask for, in KiB.
constexpr long kGRS_MaxBufferKiB = 1L << 20;
// Font numbers a save makes local.
constexpr int kGRS_MaxLocalFonts = 1024;

// ---------------------------------------------------------------- walks over definitions
// Forms place forms: an expansion goes no deeper (a form that places itself would otherwise
// never end).
constexpr int kGRS_MaxExpansionDepth = 32;
// Definitions hold references to definitions: the writer's tests of whether an object is plain
// go no deeper (deeper is taken as not plain).
constexpr int kGRS_MaxDefinitionDepth = 32;
// Objects of a copy paired with their originals, level by level, to keep the palette slots.
constexpr int kGRS_MaxSlotCopyDepth = 64;
// Dynamic objects inside the contents of dynamic objects that the writer's collection of the
// paints to write goes into, and groups inside groups that the drawing of a document's objects
// goes down (deeper ones are left out).
constexpr int kGRS_MaxPaintWalkDepth = 64;
constexpr int kGRS_MaxDrawDepth = 64;
// Parents followed up from an object to find whether it lies in the document.
constexpr int kGRS_MaxParentWalk = 4096;
