// Basic types, handles, records and result codes of the host interface.
//
// Every record here is laid out by this host; plug-ins compile against these headers only.
// Records whose bytes plug-ins read directly (the message records) have their offsets checked
// with static_assert in ai_messages.h.
#pragma once

#include <cstddef>
#include <cstdint>

// ------------------------------------------------------------------ scalar types
typedef int32_t ASInt32;
typedef uint32_t ASUInt32;
typedef int16_t ASInt16;
typedef uint16_t ASUInt16;
typedef uint8_t ASUInt8;
typedef int32_t ASErr;
typedef ASErr AIErr;
typedef ASErr SPErr;
typedef int32_t ASBoolean;  // 0 false, anything else true
typedef ASBoolean AIBoolean;
typedef ASBoolean SPBoolean;
typedef double AIReal;
typedef double AIFloat;
typedef uint16_t ASUnicode;  // one UTF-16 code unit

struct AIRealPoint {
  AIReal h, v;
};
struct AIRealRect {
  AIReal left, top, right, bottom;
};
// A colour of the user interface: 16-bit red, green and blue.
struct AIRGBColor {
  ASUInt16 red, green, blue;
};
// The drawer of an annotation pass (opaque).
typedef struct _qx_AIAnnotatorDrawer AIAnnotatorDrawer;
struct AIRealMatrix {
  AIReal a, b, c, d, tx, ty;
};
struct AIRect {
  ASInt32 left, top, right, bottom;
};  // integer rectangle (raster bounds)
struct AIPoint {
  ASInt32 h, v;
};

// Four characters packed big-endian into a 32-bit value: result codes, property keys.
constexpr ASInt32 QXFourCC(const char (&s)[5]) {
  return ASInt32((uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
                 uint32_t(uint8_t(s[3])));
}

// ------------------------------------------------------------------ result codes
enum : ASErr {
  kNoErr = 0,
  kSPNoError = 0,
  kSPSuiteNotFoundError = QXFourCC("S!Fd"),  // no suite of that name and version
  kSPBadParameterError = QXFourCC("Parm"),
  kSPOutOfMemoryError = QXFourCC("!MEM"),
  kSPUnimplementedError = QXFourCC("!IMP"),
  kSPPluginNotFound = QXFourCC("P!Fd"),
  kSPBadSelector = QXFourCC("!Sel"),
  kNotImplementedErr = QXFourCC("NIMP"),  // every slot that this host does not provide
  kNoDocumentErr = QXFourCC("DOC?"),
  kBadParameterErr = QXFourCC("PARM"),
  kCanceledErr = QXFourCC("STOP"),
  kAIReorderRefusedErr = QXFourCC("NESS"),  // reorder refused by a locked layer
  kAIBadArtErr = QXFourCC("ART?"),          // stale or foreign art handle
  kAINotFoundErr = QXFourCC("NFND"),
  kAIOutOfRangeErr = QXFourCC("RNG!"),
  kAIWrongTypeErr = QXFourCC("TYP!"),
  kAITooManyErr = QXFourCC("MANY"),
  kAIStoreFullErr = QXFourCC("FULL"),  // the host refused to store (a full or locked store)
};

// ------------------------------------------------------------------ opaque handles
#define QX_HANDLE(name) typedef struct _qx_##name* name
QX_HANDLE(SPPluginRef);
QX_HANDLE(SPAccessRef);
QX_HANDLE(SPSuiteListRef);
QX_HANDLE(SPSuiteRef);
QX_HANDLE(SPPluginListRef);
QX_HANDLE(SPPropertyListRef);
QX_HANDLE(SPAdapterRef);
QX_HANDLE(AINotifierHandle);
QX_HANDLE(AITimerHandle);
QX_HANDLE(AIMenuItemHandle);
QX_HANDLE(AIMenuGroup);
QX_HANDLE(AIToolHandle);
QX_HANDLE(AIAnnotatorHandle);
QX_HANDLE(AIFileFormatHandle);
QX_HANDLE(AIFilterHandle);
QX_HANDLE(AIPluginGroupHandle);
QX_HANDLE(AIToolboxHandle);
QX_HANDLE(AIDocumentHandle);
QX_HANDLE(AILayerHandle);
QX_HANDLE(AIArtHandle);
QX_HANDLE(AIArtStyleHandle);
QX_HANDLE(AIArtStyleParser);
QX_HANDLE(AIDictionaryRef);
QX_HANDLE(AIDictionaryIterator);
QX_HANDLE(AIEntryRef);
QX_HANDLE(AIArrayRef);
QX_HANDLE(AICustomColorHandle);
QX_HANDLE(AISwatchListRef);
QX_HANDLE(AISwatchRef);
QX_HANDLE(AISwatchGroupRef);
QX_HANDLE(AIGradientHandle);
QX_HANDLE(AIPatternHandle);
// A host data filter: a stream of bytes the host writes (read with "AI Data Filter Suite").
struct AIDataFilter;
QX_HANDLE(AIFontKey);
QX_HANDLE(AIFontHandle);
QX_HANDLE(AIArtSet);
QX_HANDLE(AIArtboardListRef);
QX_HANDLE(AIArtboardProperties);
QX_HANDLE(AIPanelRef);
QX_HANDLE(AIPanelFlyoutMenuRef);
QX_HANDLE(AIAppContextHandle);
QX_HANDLE(AIMdMemoryHandle);
QX_HANDLE(AIColorSpaceHandle);
QX_HANDLE(AIDocumentViewHandle);
QX_HANDLE(AIMaskRef);
QX_HANDLE(AIUIDRef);
QX_HANDLE(AIUIDREFRef);
QX_HANDLE(AIActionParamValueRef);
#undef QX_HANDLE

typedef const char* AIDictKey;  // interned: equal keys are equal pointers
typedef void* AIWindowRef;      // a platform window of the host (null when headless)
typedef const char* AINotifierType;
typedef ASInt32 AIFolderType;
typedef ASUInt32 ActionParamKeyID;  // a key of an action parameter block

// One stand-in for the block of a suite nobody needs: every slot has this type and answers
// kNotImplementedErr.
typedef ASErr (*SPReservedProc)(void);
// Handlers a plug-in installs on a host panel; each answers a result code to the host.
typedef ASErr (*AIPanelFlyoutMenuPreVisibilityProc)(AIPanelRef panel);
typedef ASErr (*AIPanelFlyoutMenuProc)(AIPanelRef panel, ASUInt32 itemId);
typedef ASErr (*AIPanelVisibilityChangedNotifyProc)(AIPanelRef panel, ASBoolean isVisible);
typedef ASErr (*AIPanelSizeChangedNotifyProc)(AIPanelRef panel);
typedef ASErr (*AIPanelStateChangedNotifyProc)(AIPanelRef panel, ASInt32 newState);

// ------------------------------------------------------------------ art
enum AIArtType : ASInt16 {
  kUnknownArt = 0,
  kGroupArt = 1,
  kPathArt = 2,
  kCompoundPathArt = 3,
  kTextArtUnsupported = 4,
  kTextPathArtUnsupported = 5,
  kTextRunArtUnsupported = 6,
  kPlacedArt = 7,
  kMysteryPathArt = 8,
  kRasterArt = 9,
  kPluginArt = 10,
  kMeshArt = 11,
  kTextFrameArt = 12,
  kSymbolArt = 13,
  kForeignArt = 14,
  kLegacyTextArt = 15,
  kChartArt = 16,
};
enum : ASInt32 {  // user attributes of art (Get/SetArtUserAttr)
  kArtSelected = 0x1,
  kArtLocked = 0x2,
  kArtHidden = 0x4,
  kArtFullySelected = 0x8,
  kArtExpanded = 0x10,
  kArtTargeted = 0x20,
  kArtIsDefaultStyle = 0x40,
  kArtHasSimpleStyle = 0x200,
  kArtIsClipMask = 0x1000,
  kArtPartOfCompound = 0x800,
  kArtStyleIsDirty = 0x10000,
};
enum : ASInt16 {  // paint order for NewArt / ReorderArt / DuplicateArt
  kPlaceAbove = 1,
  kPlaceBelow = 2,
  kPlaceInsideOnTop = 3,
  kPlaceInsideOnBottom = 4,
  kPlaceAboveAll = 5,
  kPlaceBelowAll = 6,
};

// ------------------------------------------------------------------ colour
enum AIColorTag : ASInt16 {
  kGrayColor = 0,
  kFourColor = 1,
  kPattern = 2,
  kCustomColor = 3,
  kGradient = 4,
  kThreeColor = 5,
  kNoneColor = 6,
};
struct AIGrayColorStyle {
  AIReal gray;
};
struct AIFourColorStyle {
  AIReal cyan, magenta, yellow, black;
};
struct AIThreeColorStyle {
  AIReal red, green, blue;
};
struct AICustomColorStyle {
  AICustomColorHandle color;
  AIReal tint;
};  // tint 0 = full
struct AIPatternStyle {
  AIPatternHandle pattern;
  AIReal shiftDist, shiftAngle;
  AIRealPoint scale;
  AIReal rotate;
  AIBoolean reflect;
  AIReal reflectAngle, shearAngle, shearAxis;
  AIRealMatrix transform;
};
struct AIGradientStyle {
  AIGradientHandle gradient;
  AIRealPoint gradientOrigin;
  AIReal gradientAngle, gradientLength;
  AIRealMatrix matrix;
  AIReal hiliteAngle, hiliteLength;
};
union AIColorUnion {
  AIGrayColorStyle g;
  AIFourColorStyle f;
  AIThreeColorStyle rgb;
  AICustomColorStyle c;
  AIPatternStyle p;
  AIGradientStyle b;
};
struct AIColor {
  ASInt16 kind;
  AIColorUnion c;
};

struct AIFillStyle {
  AIColor color;
  AIBoolean overprint;
};

// A stop of a gradient: its place on the ramp and the midpoint to the next stop in percent
// (0..100, midpoint 13..87), its colour (not a gradient or pattern) and its opacity (0..1).
struct AIGradientStop {
  AIReal midPoint;
  AIReal rampPoint;
  AIColor color;
  AIReal opacity;
};
enum : ASInt16 { kLinearGradient = 0, kRadialGradient = 1 };
enum { kDashMax = 6 };
struct AIDashStyle {
  ASInt16 length;
  AIFloat offset;
  AIFloat array[kDashMax];
};
struct AIStrokeStyle {
  AIColor color;
  AIBoolean overprint;
  AIReal width;
  AIDashStyle dash;
  ASInt16 cap;   // 0 butt, 1 round, 2 projecting
  ASInt16 join;  // 0 miter, 1 round, 2 bevel
  AIReal miterLimit;
};
struct AIPathStyle {
  AIBoolean fillPaint;
  AIFillStyle fill;
  AIBoolean strokePaint;
  AIStrokeStyle stroke;
  AIBoolean clip, lockClip;
  AIBoolean evenodd;
  AIReal resolution;
};

// Which fields of a path style are the same over all the characters a text paint describes.
struct AIPathStyleMap {
  AIBoolean fillPaint;
  AIBoolean fill;
  AIBoolean strokePaint;
  AIBoolean stroke;
};

// A font of the host ("AI Font Suite"): its outline technology (0 PostScript outlines,
// 1 TrueType), whether the document uses it without the font being installed, the index (in the
// host's font list) of the font the host shows in its place, and whether it cannot be written
// as text at all (a bitmap font).
struct AIFontInfo {
  ASInt32 technology;
  AIBoolean missing;
  ASInt32 substituteIndex;
  AIBoolean notOutline;
};
// The Unicode text a glyph stands for (length 0: none).
struct AIGlyphInfo {
  ASInt32 length;
  ASUnicode text[8];
};
// Vertical metrics of a font in em, in the text engine's convention (heights above the baseline
// negative).
struct AIFontMetrics {
  AIReal leading;
  AIReal ascent;
  AIReal descent;
};

struct AIPathSegment {
  AIRealPoint p, in, out;
  AIBoolean corner;
};

enum AICustomColorTag : ASInt16 { kCustomFourColor = 0, kCustomThreeColor = 1, kCustomLabColor = 2 };
enum : ASInt32 { kCustomSpotColor = 0x1, kCustomRegistrationColor = 0x2 };
struct AICustomColor {
  ASInt16 kind;
  union {
    AIFourColorStyle f;
    AIThreeColorStyle rgb;
    struct {
      AIReal l, a, b;
    } lab;
  } c;
  ASInt32 flags;
};

// Colour spaces of ConvertSampleColor.
enum AIColorConversionSpaceValue : ASInt32 {
  kAIMonoColorSpace = 0,
  kAIGrayColorSpace = 1,
  kAIRGBColorSpace = 2,
  kAIARGBColorSpace = 3,
  kAICMYKColorSpace = 4,
  kAIACMYKColorSpace = 5,
  kAIAGrayColorSpace = 6,
  kAILabColorSpace = 7,
};

enum AIDocumentColorModel : ASInt16 { kDocGrayColor = 0, kDocRGBColor = 1, kDocCMYKColor = 2 };

// Live effects that the art style parser reports as style entries (GetEffectEntryValues).
enum : ASInt32 { kAIStyleEffectOther = 0, kAIStyleEffectTransform = 4, kAIStyleEffectValueCount = 8 };

// ------------------------------------------------------------------ raster and placed art
enum : ASInt16 {  // raster colour spaces; kColorSpaceHasAlpha is added when alpha comes first
  kGrayColorSpace = 0,
  kRGBColorSpace = 1,
  kCMYKColorSpace = 2,
  kLabColorSpace = 3,
  kSeparationColorSpace = 4,
  kNChannelColorSpace = 5,
  kIndexedColorSpace = 6,
  kColorSpaceHasAlpha = 0x10,
};
enum : ASInt32 {
  kRasterMaskImageType = 0x2,
  kRasterInvertBits = 0x4,
  kRasterGraySourceType = 0x8,
  kRasterTransparent = 0x10
};
struct AIRasterRecord {
  ASInt16 flags;
  AIRect bounds;      // pixel rectangle (left, top, right, bottom)
  ASInt32 byteWidth;  // bytes of one row
  ASInt16 colorSpace;
  ASInt16 bitsPerPixel;
  ASInt16 originalColorSpace;
};
struct AISlice {
  ASInt32 top, left, bottom, right, front, back;
};
struct AITile {
  void* data;
  AIRect bounds;
  ASInt32 rowBytes, colBytes, planeBytes;
  AISlice channelInterleave[8];
};

// Rasterisation of art ("AI Rasterize Suite"): the colour model of the raster made, its
// resolution in pixels per inch, the anti-aliasing level, the options (kRasterizeSpotColors and
// kRasterizeNChannel let spot inks keep channels of their own, kRasterizeSeparateLayers
// rasterises each layer by itself), the colour-conversion choice and whether spot colours are
// kept as channels.
enum : ASInt32 { kRasterizeRGB = 0, kRasterizeCMYK = 1, kRasterizeGrayscale = 2, kRasterizeACMYK = 5 };
enum : ASInt32 {
  kRasterizeSeparateLayers = 0x1,
  kRasterizeSpotColors = 0x100,
  kRasterizeNChannel = 0x200,
};
struct AIRasterizeSettings {
  ASInt32 type;
  AIReal resolution;
  ASInt32 antialiasing;
  ASInt32 options;
  ASInt32 colorConvert;
  AIBoolean preserveSpotColors;
};

struct AIArtboardRecord {
  AIRealRect bounds;
  char name[64];
};

// What "AI FO Conversion Suite" reports of a foreign object's contents, one item per call of
// the caller's procedure (EnumerateContents). A procedure that answers an error ends the report
// and EnumerateContents gives that error.
enum : ASInt32 {
  kAIFOContentsProcessInks = 1,  // processInks: bit 1 cyan, bit 2 magenta, bit 3 yellow, bit 0 black
  kAIFOContentsCustomColor = 2,  // customColor: a custom colour the object paints with
  kAIFOContentsValue = 3,        // value: the host's own further value (0 for plain content)
  kAIFOContentsImage = 10,       // image: the raster record of an image inside the object
};
struct AIFOContentsItem {
  ASInt32 kind;
  ASInt32 processInks;
  AICustomColorHandle customColor;
  AIRasterRecord image;
  ASInt32 value;
};
typedef AIErr (*AIFOContentsProc)(const AIFOContentsItem* item, void* userData);
// One patch of a gradient mesh as "AI Mesh AGM Suite" gives it: size reals, the flag, 16 control
// points (x then y) and the values of the patch's four corners.
typedef AIErr (*AIMeshPatchProc)(const AIReal* record, ASInt32 size, void* userData);
// Every vertex of a mesh in vertex order, with its colour ("AI Mesh Suite"); a transformation
// may change the colour it is given, which becomes the vertex's.
typedef AIErr (*AIMeshVertexColorProc)(ASInt32 vertex, const AIColor* color, void* userData);
typedef AIErr (*AIMeshColorTransformProc)(ASInt32 vertex, AIColor* color, void* userData);
// A cubic Bezier segment: its start, two control points and its end.
struct AIRealBezier {
  AIRealPoint p0, p1, p2, p3;
};
// How "AI Mask Flattener Suite" flattens transparency: option flags, the balance of vectors
// against rasters (0 all rasters to 100 all vectors), and the resolutions of the rasters it
// makes and of gradient meshes.
struct AIFlatteningOptions {
  ASUInt32 flags;
  ASInt16 balance;
  AIReal rasterResolution;
  AIReal meshResolution;
};

// ------------------------------------------------------------------ menus, timers, folders
enum : ASInt32 { kMenuItemWantsUpdateOption = 1, kMenuItemAlwaysEnabled = 2 };
struct AIPlatformAddMenuItemData {
  const char* groupName;
  const char* itemText;
};
// What a file format, a filter and a plug-in group tell the host when they are added.
struct PlatformAddFileFormatData {
  ASInt32 type;
  const char* title;
  ASInt32 titleOrder;
  const char* extension;
};
struct PlatformAddFilterData {
  const char* category;
  const char* title;
};
struct AIAddPluginGroupData {
  ASInt32 major, minor;
  const char* desc;
};
// What a tool shows in the toolbox: its title, its tip and its two icons (light and dark
// interface).
struct AIAddToolData {
  const char* title;
  const char* tooltip;
  ASInt32 normalIconResID;
  ASInt32 darkIconResID;
};
enum : AIFolderType {
  kAIPluginsFolderType = 1,
  kAIPreferencesFolderType = 4,
  kAITemporaryFolderType = 10,
  kAIColorSettingsFolderType = 17,
  kAIPluginDataFolderType = 24
};
constexpr int kAITicksPerSecond = 60;

// A platform file specification of a plug-in: the full path, UTF-8, zero-terminated.
struct SPPlatformFileSpecification {
  char path[600];
};
static_assert(sizeof(SPPlatformFileSpecification) == 600);

// Where a plug-in's module lies: its dlopen handle and the folder beside it where the
// resources (PNG icons, the "IDToFile" table) are kept as files.
struct SPPlatformAccessInfo {
  void* moduleHandle;
  char resourceFolder[512];
};

struct AIDocumentSetup {
  AIReal width, height;
  ASInt16 rulerUnits;
};
struct AINewDocumentPreset {
  const char* title;
  AIReal width, height;
  ASInt32 numArtboards;
  AIDocumentColorModel colorModel;
  ASInt16 rulerUnits;
  ASInt32 dialogStatus;
};

// Expression-evaluation options of the User suite.
struct AIExpressionOptions {
  ASInt32 unit;
  AIReal minValue, maxValue, defaultValue;
  ASInt32 flags;
};

// Dictionary entry types.
enum AIEntryType : ASInt32 {
  UnknownType = 0,
  IntegerType = 1,
  BooleanType = 2,
  RealType = 3,
  StringType = 4,
  DictType = 5,
  ArrayType = 6,
  BinaryType = 7,
  PointType = 8,
  MatrixType = 9,
  PatternRefType = 10,
  BrushPatternRefType = 11,
  CustomColorRefType = 12,
  GradientRefType = 13,
  PluginObjectRefType = 14,
  FillStyleType = 15,
  StrokeStyleType = 16,
  UIDType = 17,
  UIDREFType = 18,
  XMLNodeRefType = 19,
  SVGFilterRefType = 20,
  ArtStyleRefType = 21,
  SymbolPatternRefType = 22,
  GraphDesignRefType = 23,
  BlendStyleType = 24,
  GraphicObjectType = 25,
  UnicodeStringType = 26,
  ArtType = 27,
};
