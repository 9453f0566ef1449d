// "QD Ink Suite" version 13: the document's inks, published by the ink manager plug-in and
// acquired by the kernel, the colour library and the viewer. The block is 113 plain functions;
// their order is the binary interface between the plug-ins and never changes, also where two
// slots share one implementation. Names are zero-terminated UTF-8; name buffers hold 256 bytes;
// a null ink list stands for the document ink list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qxhost/ai_types.h"

// Declares the function table through which plug-ins read and change a document's inks, their
// exceptional screenings and colour mixes, with the plain structs that cross the boundary; nothing
// is implemented here. A client steps through a list (NextInk, NextUsedInk) or an iterator
// (NextIteratedInk) to obtain a ZR_InkRef, then hands that to the getters and setters. The inks of
// an art come back as usage entries by name, and FindInkOfUsageEntry leads from an entry to its
// ZR_InkRef. Objects obtained from a New... slot go back through the matching Dispose... slot.
constexpr const char* kQDInkSuite = "QD Ink Suite";
// Suites are acquired by name and version together, so this number stands for the exact slot
// layout below. A client built against another layout under the same number would call the wrong
// functions.
constexpr ASInt32 kQDInkSuiteVersion = 13;
// The terminator is included, so a name has at most 255 bytes of text, fewer characters if some
// need several UTF-8 bytes. Slots such as GetInkName take a bare char* without a size, so the
// caller must provide the full 256 bytes. InkUsageEntry embeds this size too: 128 here would
// shrink it to 136 bytes and stop the build.
constexpr int kZRInkNameBytes = 256;

// Opaque handles of the suite: an ink list, an ink, an ink iterator, a variant (exceptional)
// screening. Variant handles themselves are 32-bit integers from 1 upward.
typedef struct ZR_InkList* ZR_InkListRef;
// Each handle points to its own incomplete struct, so the compiler rejects an iterator passed
// where an ink is expected, which void* would let through.
typedef struct ZR_Ink* ZR_InkRef;
// Slots 39 to 42 make an iterator and slot 43 disposes of it. The walk over a list (slots 1, 2 and
// 66) takes the list itself and has no such handle.
typedef struct ZR_InkIterator* ZR_InkIteratorRef;
typedef struct ZR_ExceptionalInk* ZR_ExceptionalInkRef;
// The short names are aliases of the same types, so both spellings mix without a cast.
typedef ZR_InkListRef InkListRef;
typedef ZR_InkRef InkRef;
typedef ZR_InkIteratorRef InkIteratorRef;

// Ink types of GetInkType and AddInk.
enum : ASInt32 { kZRInkNormal = 0, kZRInkOpaque = 1, kZRInkVarnish = 2, kZRInkTechnical = 3 };
// Ink kinds: process ("Process Cyan" ...) or spot.
enum : ASInt32 { kZRInkProcess = 0, kZRInkSpot = 1 };
// Kinds of a usage entry.
enum : ASInt32 { kZRUsageMainScreening = 0, kZRUsageExceptionalScreening = 1 };

// One ink an art uses: 264 bytes; clients step through arrays of them by 264 bytes.
struct InkUsageEntry {
  // Read this first: it decides whether variantHandle has a meaning.
  ASInt32 kind;                // kZRUsageMainScreening or kZRUsageExceptionalScreening
  // The text lies inside the entry at bytes 4 to 259, not behind a pointer, so a copied entry
  // keeps its name by itself.
  char inkName[kZRInkNameBytes];
  // Starts at byte 260, after 4 bytes of kind and 256 of name.
  ASInt32 variantHandle;       // kind 1 only
};
// 4 + 256 + 4 = 264, with no padding because nothing here needs more than 4-byte alignment. The
// third entry of an array thus starts at byte 528. A client compiled with another size would read
// from the middle of an entry after the first one.
static_assert(sizeof(InkUsageEntry) == 264, "InkUsageEntry crosses the plug-ins as 264 bytes");

// A growable array (begin, end and capacity pointers), allocated and freed by the suite.
struct ZR_InkUsageList {
  // Equal to end when the list is empty, so compare the two before reading the first entry.
  InkUsageEntry* begin;
  // One past the last entry, not to be read. The count is end - begin: 792 bytes between them are
  // 3 entries.
  InkUsageEntry* end;
  // End of the allocated room. Growing beyond it means a new block, so pointers to entries must
  // not be kept across a call that may add some. Only the suite may replace the block, since it
  // also frees it.
  InkUsageEntry* capacity;
};
// The alias is itself a pointer: const InkUsageListRef fixes the pointer, not the entries it leads
// to.
typedef ZR_InkUsageList* InkUsageListRef;
// The same three-pointer layout for variant handles, used by slots 18 and 50. Slots 82 and 88
// carry handles as a plain array with a 64-bit count instead.
struct ZR_HandleVector {
  ASInt32* begin;
  // One past the last handle; 12 bytes after begin means 3 handles of 4 bytes.
  ASInt32* end;
  ASInt32* capacity;
};
typedef ZR_HandleVector* ZR_HandleVectorRef;

// Colour mixes (slots 70 to 72): amounts of named inks made into one host colour.
struct ColorMixEntry {
  // Much shorter than kZRInkNameBytes: 39 bytes of text and the terminator. A name from GetInkName
  // can be longer, so its length matters before it is copied here.
  char inkName[40];
  double amount;
};
// The caller provides the record and passes it by pointer: InitColorMix first, then
// AddInkToColorMix for an ink, then MakeColorFromMix, which takes it as const. Its layout is
// therefore shared between plug-ins like that of the usage entry.
struct ColorMixRecord {
  // Fixed room inside the record, so valid indices are 0 to 15.
  ColorMixEntry entries[16];
  // Since -1 marks absence, 0 means present with no amount. A record merely filled with zero bytes
  // would claim all four inks, so it is no substitute for an initialised one.
  double cyanAmount, magentaAmount, yellowAmount, blackAmount;  // -1: not in the mix
  double cyanTotal, magentaTotal, yellowTotal, blackTotal;
  ASInt32 count;
  ASUInt8 nonProcess;
};
// Which fields of the colour MakeColorFromMix wrote are valid.
struct ZR_ColorMap {
  // Test the flag before using the matching field of the AIColor. Its colour variants share
  // storage in a union, so a field not marked valid may hold bytes of another variant.
  ASBoolean kind, gray, cyan, magenta, yellow, black, customColor, tint;
};

// Argument orders differ between slots, and the compiler accepts a swap. UpdateInkList takes
// skipNonPrinting before skipHidden, NewInkIterator the reverse; SetInkProperties and
// AddExceptionalInk take ruling before angle, AddInk and GetInkDefaults angle before ruling.
// Results differ as well: an AIErr of 0 is success, while an ASBoolean of 0 is false. A changed
// signature breaks built clients just as a moved slot does, yet neither assertion below notices
// it.
struct ZR_InkSuite {
  /*   0 */ AIErr (*UpdateInkList)(ZR_InkListRef list, ASBoolean skipNonPrinting, ASBoolean skipHidden);
  /*   1 */ ASInt32 (*ResetInkIterator)(ZR_InkListRef list);
  /*   2 */ ASBoolean (*NextUsedInk)(ZR_InkListRef list, ZR_InkRef* ink);
  /*   3 */ ASBoolean (*LoadInkList)(ZR_InkListRef list, ASInt32* upToDate);
  /*   4 */ ASInt32 (*CountUsedInks)(ZR_InkListRef list);
  /*   5 */ AIErr (*NewInkList)(ZR_InkListRef* list);
  /*   6 */ AIErr (*DisposeInkList)(ZR_InkListRef list);
  /*   7 */ void (*SaveInkList)(ASInt32 toTagArt);
  /*   8 */ AIErr (*SetInkProperties)(ZR_InkRef ink, ASInt32 type, float ruling, float angle, const char* dotShape);
  /*   9 */ AIErr (*MoveInkBefore)(ZR_InkRef reference, ZR_InkRef ink);
  /*  10 */ AIErr (*MoveInkAfter)(ZR_InkRef reference, ZR_InkRef ink);
  /*  11 */ void (*SetInkDoPrint)(ZR_InkRef ink, ASInt32 print);
  /*  12 */ void (*SelectArtUsingInkRefs)(ZR_InkRef* inks, ASInt32 count);
  /*  13 */ void (*SelectArtUsingInks)(InkUsageListRef entries);
  /*  14 */ void (*ConvertInksToCMYK)(ZR_InkRef* inks, ASInt32 count);
  /*  15 */ void (*ConvertInks)(ZR_InkRef* inks, ASInt32 count, ZR_InkRef target);
  /*  16 */ void (*SetInkDatabaseUpToDate)(ASInt32 value);
  /*  17 */ AIErr (*SetExceptionalInkProperties)(ZR_InkRef ink, ASInt32 handle, float ruling, float angle,
                                                const char* dotShape);
  /*  18 */ AIErr (*DeleteExceptionalInks)(ZR_HandleVectorRef handles);
  /*  19 */ void (*RefreshExceptionalInksInArt)();
  /*  20 */ AIErr (*GetInkName)(ZR_InkRef ink, char* name);
  /*  21 */ ASInt32 (*GetInkType)(ZR_InkRef ink);
  /*  22 */ AIErr (*GetInkTypeName)(ZR_InkRef ink, char* name);
  /*  23 */ AIErr (*GetInkDotShapeDisplayName)(ZR_InkRef ink, char* name);
  /*  24 */ const char* (*GetInkDotShape)(ZR_InkRef ink);
  /*  25 */ float (*GetInkLPI)(ZR_InkRef ink);
  /*  26 */ float (*GetInkAngle)(ZR_InkRef ink);
  /*  27 */ double (*GetInkTint)(ZR_InkRef ink);
  /*  28 */ double (*GetInkOpacity)(ZR_InkRef ink);
  /*  29 */ AIErr (*GetInkColor)(ZR_InkRef ink, AIColor* colour);
  /*  30 */ AIErr (*GetInkKindName)(ZR_InkRef ink, char* name);
  /*  31 */ AIErr (*ReservedSlot)();
  /*  32 */ ASInt32 (*GetInkDoPrint)(ZR_InkRef ink);
  /*  33 */ ASInt32 (*GetMaxInkNameLength)();
  /*  34 */ ASBoolean (*GetDotShapeDisplayNameByIndex)(ASInt32 index, char* name);
  /*  35 */ ASBoolean (*ParseDotShapeDisplayName)(const char* text, char* code);
  /*  36 */ ASBoolean (*FindDotShapeIndex)(const char* code, ASInt32* index);
  /*  37 */ ASBoolean (*IsMetallicInk)(ZR_InkRef ink);
  /*  38 */ AIArtHandle (*GetInkDatabaseArt)(ASInt32 create);
  /*  39 */ AIErr (*NewInkIterator)(ASInt32 skipHidden, ASInt32 skipNonPrinting, ASInt32 expandRegistration,
                                   ZR_InkIteratorRef* iterator);
  /*  40 */ AIErr (*NewArtInkIterator)(AIArtHandle art, ZR_InkIteratorRef* iterator);
  /*  41 */ AIErr (*NewLayerInkIterator)(AILayerHandle layer, ZR_InkIteratorRef* iterator);
  /*  42 */ AIErr (*NewColorInkIterator)(const AIColor* colour, ZR_InkIteratorRef* iterator);
  /*  43 */ AIErr (*DisposeInkIterator)(ZR_InkIteratorRef iterator);
  /*  44 */ ASBoolean (*NextIteratedInk)(ZR_InkIteratorRef iterator, ZR_InkRef* ink, ASUInt8* registrationMet);
  /*  45 */ ASBoolean (*GetDotShapeCodeByIndex)(ASUInt32 index, char* code);
  /*  46 */ AIErr (*AddExceptionalInk)(ZR_InkRef ink, float ruling, float angle, const char* dotShape,
                                      ASInt32* handle);
  /*  47 */ AIErr (*SetArtExceptionalInk)(AIArtHandle art, ZR_InkRef ink, ASInt32 handle);
  /*  48 */ AIErr (*GetInksOfArt)(AIArtHandle art, InkUsageListRef usage);
  /*  49 */ AIErr (*GetInksOfSelection)(InkUsageListRef usage);
  /*  50 */ AIErr (*GetExceptionalInkHandles)(ZR_InkRef ink, ZR_HandleVectorRef handles);
  /*  51 */ float (*GetExceptionalInkAngle)(ZR_InkRef ink, ASInt32 handle);
  /*  52 */ float (*GetExceptionalInkLPI)(ZR_InkRef ink, ASInt32 handle);
  /*  53 */ void (*GetExceptionalInkDotShapeName)(ZR_InkRef ink, ASInt32 handle, char* name);
  /*  54 */ ASBoolean (*GetDotShapeDisplayName)(const char* code, char* name);
  /*  55 */ AIErr (*FindInkByName)(const char* name, ZR_InkRef* ink);
  /*  56 */ ASInt32 (*CountExceptionalInks)();
  /*  57 */ void (*RefreshInkPanel)();
  /*  58 */ ASBoolean (*GetInkNameOfExceptionalHandle)(ASInt32 handle, char* name);
  /*  59 */ ASInt32 (*GetFreeExceptionalHandle)();
  /*  60 */ AIErr (*FindInkOfUsageEntry)(const InkUsageEntry* entry, ZR_InkRef* ink);
  /*  61 */ AIErr (*GetInkDefaults)(const char* name, float* angle, float* ruling, ASInt32* rulingUnits, ASInt32* type,
                                   char* dotShape);
  /*  62 */ InkUsageListRef (*NewInkListVector)();
  /*  63 */ void (*DisposeInkListVector)(InkUsageListRef vector);
  /*  64 */ InkUsageListRef (*NewInkUsageList)();
  /*  65 */ void (*DisposeInkUsageList)(InkUsageListRef usage);
  /*  66 */ ASBoolean (*NextInk)(ZR_InkListRef list, ZR_InkRef* ink);
  /*  67 */ AIErr (*LoadBaseInks)();
  /*  68 */ AIErr (*CountBaseInks)(ASInt32* count);
  /*  69 */ AIErr (*GetBaseInkName)(ASInt32 index, char* name, ASInt32 size);
  /*  70 */ void (*InitColorMix)(ColorMixRecord* mix);
  /*  71 */ AIErr (*AddInkToColorMix)(ColorMixRecord* mix, const char* name, ASInt32 baseInk, double amount);
  /*  72 */ AIErr (*MakeColorFromMix)(ASInt32* empty, const ColorMixRecord* mix, AIColor* colour, ZR_ColorMap* map);
  /*  73 */ ASBoolean (*ArtHasExceptionalInks)(AIArtHandle art);
  /*  74 */ AIErr (*GetNoProcessInkInImagesFlags)(ASUInt8* cyan, ASUInt8* magenta, ASUInt8* yellow, ASUInt8* black);
  /*  75 */ AIErr (*ConvertInkInArt)(AIArtSet art, const char* from, const char* to);
  /*  76 */ AIErr (*GetDarkestInk)(ZR_InkListRef list, char* name);
  /*  77 */ AIErr (*AddSwatchSpotInks)(ZR_InkListRef list);
  /*  78 */ AIErr (*SetDefaultCMYKPositions)(ASInt32 useDefault, ASInt32 cyan, ASInt32 magenta, ASInt32 yellow,
                                            ASInt32 black);
  /*  79 */ AIErr (*GetDefaultCMYKPositions)(ASInt32* useDefault, ASInt32* cyan, ASInt32* magenta, ASInt32* yellow,
                                            ASInt32* black);
  /*  80 */ AIErr (*AddInk)(const char* name, float angle, float ruling, ASInt32 type, const char* dotShape);
  /*  81 */ AIErr (*SetInkColor)(ZR_InkRef ink, const AIColor* colour);
  /*  82 */ AIErr (*GetExceptionalInkHandleArray)(ZR_InkRef ink, ASInt32* handles, int64_t* count);
  /*  83 */ ASBoolean (*IsDefaultTechnicalInkName)(const char* name);
  /*  84 */ AIErr (*SetInkIteratorOption)(ZR_InkIteratorRef iterator, ASInt32 value);
  /*  85 */ ASBoolean (*SetInkNotificationsSuspended)(ASBoolean suspended);
  /*  86 */ double (*GetInkLightness)(ZR_InkRef ink);
  /*  87 */ InkUsageEntry* (*GetInkUsageEntry)(InkUsageListRef usage, int64_t index);
  /*  88 */ AIErr (*ApplyExceptionalInks)(const ASInt32* handles, int64_t count);
  /*  89 */ const char* (*GetUnknownPrintingMethod)(ASBoolean keyForm);
  /*  90 */ const char* (*GetInkPrintingMethod)(ZR_InkRef ink, ASBoolean keyForm);
  /*  91 */ AIErr (*SetInkPrintingMethod)(ZR_InkRef ink, const char* method);
  /*  92 */ ASInt32 (*CountPrintingMethods)();
  /*  93 */ const char* (*GetPrintingMethodName)(ASInt32 index, ASBoolean keyForm);
  /*  94 */ void (*AddPrintingMethod)(const char* method);
  /*  95 */ const char* (*GetPrintingMethodDisplayName)(const char* key);
  /*  96 */ const char* (*FindPrintingMethodKey)(const char* displayName);
  /*  97 */ const char* (*GetExceptionalInkDotShape)(ZR_InkRef ink, ASInt32 handle);
  /*  98 */ AIErr (*SetInkPropertiesEx)(ZR_InkRef ink, ASInt32 type, float ruling, float angle, const char* dotShape,
                                       ASInt32 keepTechnicalLast);
  /*  99 */ ASBoolean (*IsProcessInk)(ZR_InkRef ink);
  /* 100 */ AIErr (*GetPrintingMethodNames)(char*** names, ASInt32* count, ASBoolean keyForm);
  /* 101 */ AIErr (*DisposePrintingMethodNames)(char** names, ASInt32 count);
  /* 102 */ AIErr (*GetInksOfArtDepth)(AIArtHandle art, InkUsageListRef usage, ASInt32 depth);
  /* 103 */ AIErr (*ConvertInkInArtDepth)(AIArtSet art, const char* from, const char* to, ASInt32 depth);
  /* 104 */ AIErr (*ValidateExceptionalInkTags)(AIArtSet art);
  /* 105 */ AIErr (*WriteExceptionalInkDescriptions)(AIArtSet art);
  /* 106 */ AIErr (*RestoreExceptionalInkTags)(AIArtSet art);
  /* 107 */ AIErr (*ConvertInkInArtEx)(AIArtSet art, const char* from, const char* to, ASInt32 depth, ASInt32 option);
  /* 108 */ void (*ConvertInksToCMYKDepth)(ZR_InkRef* inks, ASInt32 count, ASInt32 depth);
  /* 109 */ AIErr (*GetInkLibraryMatch)(ZR_InkRef ink, ASInt32* state, ASInt32* detail);
  /* 110 */ AIErr (*UpdateInkLibraryMatch)(ZR_InkRef ink);
  /* 111 */ AIErr (*GetExceptionalInkLibraryMatch)(ZR_InkRef ink, ASInt32 handle, ASInt32* state, ASInt32* detail);
  /* 112 */ AIErr (*UpdateExceptionalInkLibraryMatch)(ZR_InkRef ink, ASInt32 handle);
};
// With 8-byte pointers the table is 904 bytes. This catches a slot added or removed, but not two
// slots exchanged.
static_assert(sizeof(ZR_InkSuite) == 113 * sizeof(void (*)()), "QD Ink Suite has 113 slots");
// Pins the last slot at byte 896 with 8-byte pointers. A slot appended after it fails only the
// size check, one inserted before it fails both. Exchanges among the earlier slots pass both, so
// their order rests on the numbers beside them.
static_assert(offsetof(ZR_InkSuite, UpdateExceptionalInkLibraryMatch) == 112 * sizeof(void (*)()),
              "the last slot is slot 112");
