// Page content as a list of elements: paths, text, images, forms, containers, marked-content
// points, shading operations and unknown operators, each with its matrix (the CTM relative to
// the start of its content), graphic state and clip. The interpreter reads the content stream
// with qpdf's tokenizer and keeps forms and containers as elements with their own content.
//
// Sharing: the same Cos colour space gives the same PDEColorSpace within a document; a clip is
// an immutable list shared by the elements it applies to, and a new clip shares the elements
// of the one it extends. Was-set bits are scoped to one content (page, form) and saved and
// restored with q/Q. Objects are reference-counted: PDEAcquire adds a reference, PDERelease
// drops one; a content holds its elements.
#pragma once

#include <string>
#include <vector>

#include "pdflib/pdfl.h"
#include "pdflib/pdfl_limits.h"

// Object types as the library numbers them (the import names them by these numbers).
enum PDEType : ASInt32 {
  kPDEContent = 0,
  kPDEText = 1,
  kPDEPath = 2,
  kPDEImage = 3,
  kPDEForm = 4,
  kPDEPS = 5,
  kPDEClip = 7,
  kPDEFont = 8,
  kPDEColorSpace = 9,
  kPDEPlace = 11,      // marked-content point (MP, DP)
  kPDEContainer = 12,  // marked-content sequence (BMC/BDC ... EMC)
  kPDEPattern = 14,
  kPDEShading = 16,  // sh
  kPDEUnknown = 18,  // an operator the interpreter does not know, outside BX/EX
};

struct PDEObjectRec;
using PDEObject = PDEObjectRec*;
using PDEElement = PDEObjectRec*;
using PDEContent = PDEObjectRec*;
using PDEClip = PDEObjectRec*;
using PDEColorSpace = PDEObjectRec*;
using PDEPath = PDEObjectRec*;
using PDEForm = PDEObjectRec*;
using PDEContainer = PDEObjectRec*;
using PDEText = PDEObjectRec*;
using PDEImage = PDEObjectRec*;
using PDEFont = PDEObjectRec*;
using PDEPattern = PDEObjectRec*;

// Was-set bits of a graphic state.
enum PDEWasSet : ASUns32 {
  kPDEFillCSpaceWasSet = 1u << 0,
  kPDEFillCValueWasSet = 1u << 1,
  kPDEStrokeCSpaceWasSet = 1u << 2,
  kPDEStrokeCValueWasSet = 1u << 3,
  kPDEDashWasSet = 1u << 4,
  kPDELineWidthWasSet = 1u << 5,
  kPDEMiterLimitWasSet = 1u << 6,
  kPDEFlatnessWasSet = 1u << 7,
  kPDELineCapWasSet = 1u << 8,
  kPDELineJoinWasSet = 1u << 9,
  kPDEExtGStateWasSet = 1u << 11,
  kPDEIntentWasSet = 1u << 12,
};

inline constexpr int kPDEMaxColorComps = 32;
inline constexpr int kPDEMaxDash = 11;

struct PDEColorValue {
  ASFixed color[kPDEMaxColorComps] = {};
  ASInt32 count = 0;
  CosObj pattern;  // the pattern of a Pattern space (null otherwise)
};

struct PDEGraphicState {
  PDEColorSpace fillColorSpace = nullptr;  // not acquired: valid while the content lives
  PDEColorSpace strokeColorSpace = nullptr;
  PDEColorValue fillColorValue, strokeColorValue;
  CosObj extGState;  // the ExtGStates set in this content, merged (a later entry wins)
  ASFixed lineWidth = fixedOne;
  ASFixed miterLimit = 10 * fixedOne;
  ASFixed flatness = 0;
  ASInt32 lineCap = 0, lineJoin = 0;
  ASAtom renderingIntent = ASAtomNull;
  ASFixed dash[kPDEMaxDash] = {};
  ASInt32 dashCount = 0;  // values beyond kPDEMaxDash are dropped
  ASFixed dashPhase = 0;
  ASUns32 wasSet = 0;
  ASFixedMatrix softMaskMatrix{0, 0, 0, 0, 0, 0};  // the CTM when the soft mask was set
};

// Path data: segment kinds and the paint operators.
enum PDEPathOp : ASInt32 {
  kPDEMoveTo = 0,
  kPDELineTo = 1,
  kPDECurveTo = 2,
  kPDECurveToV = 3,
  kPDECurveToY = 4,
  kPDERect = 5,
  kPDEClosePath = 6
};
enum PDEPaintOp : ASInt32 {
  kPDEInvisible = 0,
  kPDEStroke = 1,
  kPDEFill = 2,
  kPDEEoFill = 4,
  kPDEClipNonZero = 8,
  kPDEClipEvenOdd = 16
};

// Limits of the interpreter (kPDEMaxFormDepth and the others): pdflib/pdfl_limits.h.

// The content of a stream (or array of streams) with its resources; release with PDERelease.
// Raises kErrTooDeep when the content would nest beyond the limits above (a pattern, glyph or
// soft mask that refers to itself, directly or through others).
PDEContent PDEContentCreateFromCosObj(CosObj contents, CosObj resources);
// The content of bytes already decoded (a glyph procedure, an appearance) in a document.
PDEContent PDEContentCreateFromBytes(CosDoc doc, const void* data, std::size_t size, CosObj resources);
PDEContent PDPageAcquirePDEContent(PDPage page, ASInt32 clientID);
void PDPageReleasePDEContent(PDPage page, ASInt32 clientID);
ASInt32 PDEContentGetNumElems(PDEContent content);
PDEElement PDEContentGetElem(PDEContent content, ASInt32 index);
// The errors met while reading the content (the content goes on after each).
std::vector<ASErrorCode> PDEContentGetErrors(PDEContent content);
// true for a Type 3 glyph procedure that begins with d0: the glyph paints in its own colours.
// One that begins with d1 (or sets no width) is a shape painted in the text's colour.
bool PDEContentIsColoredGlyph(PDEContent content);

ASInt32 PDEObjectGetType(PDEObject obj);
void PDEAcquire(PDEObject obj);
void PDERelease(PDEObject obj);

void PDEElementGetMatrix(PDEElement elem, ASFixedMatrix* matrix);  // all zeros: none
void PDEElementGetMatrixDouble(PDEElement elem, double m[6]);
// false when the element has no graphic state (containers, points, unknown operators).
bool PDEElementGetGState(PDEElement elem, PDEGraphicState* gs);
PDEClip PDEElementGetClip(PDEElement elem);  // never null
ASInt32 PDEClipGetNumElems(PDEClip clip);
PDEElement PDEClipGetElem(PDEClip clip, ASInt32 index);

// Path data as reals: each segment is its kind followed by its coordinates. With no buffer,
// the number of reals; else the number copied (at most count).
ASInt32 PDEPathGetData(PDEPath path, float* data, ASInt32 count);
ASInt32 PDEPathGetPaintOp(PDEPath path);

// Editing an element's clip, as a caller builds clips of its own: a new empty clip (release
// with PDERelease); an element added to a clip after index addAfterIndex (kPDEBeforeFirst,
// kPDEAfterLast or an index; the clip takes a reference); the clip an element is drawn under (the
// element takes a reference); the paint operation of a path (kPDEStroke, kPDEFill, kPDEEoFill and
// the clip flags). Any element may be added to a clip; a clip holds paths, text and marked-content
// containers whose content makes one clip path, and the reader refuses the rest.
inline constexpr ASInt32 kPDEBeforeFirst = -1;
inline constexpr ASInt32 kPDEAfterLast = -2;
PDEClip PDEClipCreate();
void PDEClipAddElems(PDEClip clip, ASInt32 addAfterIndex, PDEElement elem);
void PDEElementSetClip(PDEElement elem, PDEClip clip);
void PDEPathSetPaintOp(PDEPath path, ASInt32 op);

ASAtom PDEColorSpaceGetName(PDEColorSpace space);  // the family
ASInt32 PDEColorSpaceGetNumComps(PDEColorSpace space);
CosObj PDEColorSpaceGetCosObj(PDEColorSpace space);
// The space of a Cos colour space (a name or an array), the same object for the same space in a
// document; the caller releases its reference with PDERelease.
PDEColorSpace PDEColorSpaceCreateFromCosObj(CosObj space);
// Indexed: its base; Separation and DeviceN: the alternate; ICCBased: /Alternate or the device
// space of its component count; null for others. Not acquired.
PDEColorSpace PDEColorSpaceGetBase(PDEColorSpace space);
ASInt32 PDEColorSpaceGetHiVal(PDEColorSpace space);  // Indexed
// The lookup table of an Indexed space: (hival + 1) x base components bytes (no buffer: size).
ASInt32 PDEColorSpaceGetCTable(PDEColorSpace space, void* buffer, ASInt32 size);
ASAtom PDEColorSpaceGetColorantName(PDEColorSpace space, ASInt32 index);  // Separation, DeviceN

void PDEFormGetMatrix(PDEForm form, ASFixedMatrix* matrix);
PDEContent PDEFormGetContent(PDEForm form);  // null when the form could not be read
CosObj PDEFormGetCosObj(PDEForm form);

ASAtom PDEContainerGetMCTag(PDEContainer c);  // also the tag of a point
CosObj PDEContainerGetDict(PDEContainer c);   // resolved through /Properties; null when none
PDEContent PDEContainerGetContent(PDEContainer c);

CosObj PDEXObjectGetCosObj(PDEObject obj);  // images, PostScript XObjects, shadings
const char* PDEUnknownGetOpName(PDEObject obj);
// An inline image's dictionary and data as written in the content.
CosObj PDEImageGetInlineDict(PDEImage image);
ASInt32 PDEImageGetInlineData(PDEImage image, void* buffer, ASInt32 size);

// Image attributes (XObject or inline). Raises kErrTooLarge when width x height x components
// x bits does not fit 2^31 bytes, kErrBadObject when a size is missing or not positive.
enum PDEImageFlags : ASUns32 { kPDEImageIsMask = 1, kPDEImageIsIndexed = 2, kPDEImageHasDecode = 4 };
struct PDEImageAttrs {
  ASUns32 flags = 0;
  ASInt32 width = 0, height = 0, bitsPerComponent = 0, components = 0;
  ASFixed decode[8] = {};
  ASInt32 decodeCount = 0;
  ASAtom intent = ASAtomNull;
  std::size_t dataBytes = 0;  // rows of ceil(width x components x bits / 8) bytes
};
void PDEImageGetAttrs(PDEImage image, PDEImageAttrs* attrs);

// Text: runs with their bytes, font dictionary, size and text matrix at the run start; a run
// starts at every show operator and after every number of TJ, and the text matrix moves past
// each run by the font's widths (/Widths, /MissingWidth, else the advances of the embedded
// program or of the standard font; composite fonts: codes split by the CMap's code space, their
// CIDs' /W and /DW of the descendant, /W2 and /DW2 in vertical mode).
ASInt32 PDETextGetNumRuns(PDEText text);
ASInt32 PDETextGetRunText(PDEText text, ASInt32 run, void* buffer, ASInt32 size);
CosObj PDETextGetRunFont(PDEText text, ASInt32 run);
ASInt32 PDETextGetRunNumChars(PDEText text, ASInt32 run);  // codes in the run's bytes
// The resources a Type 3 font's glyph procedures use: the font's own /Resources, else those of
// the content (page or form) that showed the run.
CosObj PDETextGetRunResources(PDEText text, ASInt32 run);
ASFixed PDETextGetRunFontSize(PDEText text, ASInt32 run);
void PDETextGetRunTextMatrix(PDEText text, ASInt32 run, double m[6]);
bool PDETextGetRunGState(PDEText text, ASInt32 run, PDEGraphicState* gs);
// The text state of a run: Tc, Tw (text space units), Tr, Tf size, Tz (percent), Ts.
struct PDETextState {
  ASFixed charSpacing = 0, wordSpacing = 0;
  ASInt32 renderMode = 0;
  ASFixed fontSize = 0, hScale = 100 * fixedOne, textRise = 0;
};
void PDETextGetRunTextState(PDEText text, ASInt32 run, PDETextState* state);

// Fonts as objects: one per font dictionary and document (the same object for every run that
// uses the dictionary); the caller of a Create function releases its reference.
struct PDEFontAttrs {
  ASAtom name = ASAtomNull;  // /BaseFont
  ASAtom type = ASAtomNull;  // /Subtype: Type1, TrueType, Type3, Type0, MMType1
  ASInt32 firstChar = 0, lastChar = 255;
  ASInt32 missingWidth = 0;
  bool composite = false, vertical = false, embedded = false;
};
PDEFont PDETextGetRunPDEFont(PDEText text, ASInt32 run);  // not acquired; null without a font
PDEFont PDEFontCreateFromCosObj(CosObj font);
void PDEFontGetAttrs(PDEFont font, PDEFontAttrs* attrs);
CosObj PDEFontGetCosObj(PDEFont font);
// The widths of the 256 codes of a simple font in thousandths of text space (from /Widths, else
// the program's or the standard font's advances), rounded; false for composite fonts.
bool PDEFontGetWidths(PDEFont font, ASInt16 widths[256]);
// The width of a CID of a composite font (/W, /DW), or of a code of a simple font.
double PDEFontGetCharWidth(PDEFont font, ASInt32 codeOrCID);

// The codes of a run's bytes in its font: each code, its CID (composite fonts; the code for
// simple fonts), its width in thousandths of text space and whether word spacing applies (the
// one-byte code 32). Bytes that start no code of a composite font's code space are skipped.
struct PDEFontCode {
  ASUns32 code = 0, cid = 0;
  double width = 0;
  bool wordSpace = false;
  // Vertical writing (composite fonts with a vertical CMap): the advance w1y (/W2, /DW2) and the
  // position vector from the horizontal origin to the vertical one (vx vy of /W2, else half the
  // width and /DW2's first number), in thousandths of text space; 0 in horizontal writing.
  double advanceY = 0, originX = 0, originY = 0;
};
std::vector<PDEFontCode> PDEFontGetCodes(PDEFont font, const void* bytes, std::size_t size);
// The program that draws a font's glyphs (read once per font): the embedded program's bytes,
// else the file of the URW font standing for a font that is not embedded; for simple fonts the
// glyph of each code; for composite fonts the /CIDToGIDMap stream when there is one (else a
// CID is its glyph, or for CID-keyed CFF the glyph whose CID it is). valid is false for Type 3
// fonts and programs that cannot be opened.
struct PDEFontProgram {
  bool valid = false, composite = false, hasCidToGid = false;
  std::string data, file;
  ASUns32 gids[256] = {};
  std::vector<ASUns32> cidToGid;
};
const PDEFontProgram& PDEFontGetProgram(PDEFont font);

// Patterns as objects, one per pattern dictionary or stream and document.
PDEPattern PDEPatternCreateFromCosObj(CosObj pattern);  // release with PDERelease
CosObj PDEPatternGetCosObj(PDEPattern pattern);
ASInt32 PDEPatternGetType(PDEPattern pattern);  // 1 tiling, 2 shading, 0 when unknown
// The pattern of a Pattern colour value, not acquired; null when none.
PDEPattern PDEColorValueGetPattern(CosDoc doc, const PDEColorValue& value);

// Extended graphic state (the ExtGState of a graphic state, a Cos dictionary): overprint,
// opacity (16.16), blend mode, soft mask, text knockout, stroke adjustment; defaults when an
// entry is missing (OP false, op as OP, OPM 0, CA and ca 1, BM Normal, TK true, SA false).
bool PDEExtGStateGetOPFill(CosObj gs);    // op
bool PDEExtGStateGetOPStroke(CosObj gs);  // OP
ASInt32 PDEExtGStateGetOPM(CosObj gs);
ASFixed PDEExtGStateGetOpacityFill(CosObj gs);    // ca
ASFixed PDEExtGStateGetOpacityStroke(CosObj gs);  // CA
ASAtom PDEExtGStateGetBlendMode(CosObj gs);       // the first name of an array
bool PDEExtGStateHasSoftMask(CosObj gs);          // a dictionary, not /None
CosObj PDEExtGStateGetSoftMask(CosObj gs);        // null when none
bool PDEExtGStateGetTK(CosObj gs);
bool PDEExtGStateGetSA(CosObj gs);

// A soft mask dictionary: its group form (G), backdrop (BC), transfer function (TR), kind (S).
CosObj PDESoftMaskGetGroup(CosObj mask);
CosObj PDESoftMaskGetBackdrop(CosObj mask);
CosObj PDESoftMaskGetTransfer(CosObj mask);
ASAtom PDESoftMaskGetKind(CosObj mask);  // Alpha or Luminosity

// A form's transparency group (its /Group with /S /Transparency).
bool PDEFormHasXGroup(PDEForm form);
CosObj PDEFormGetXGroup(PDEForm form);  // null when none
bool PDEXGroupGetIsolated(CosObj group);
bool PDEXGroupGetKnockout(CosObj group);
CosObj PDEXGroupGetColorSpace(CosObj group);  // null when none

// ------------------------------------------------------------------ boxes, optional content
// The bounding box of an element in the space of its content (its element matrix applied):
// a path's points (curve control points included), a text's runs, an image's unit square, a
// form's /BBox, a shading's /BBox, a container's elements. false (and an empty box) for an
// element without one (points, unknown operators, a shading without /BBox, empty content).
bool PDEElementGetBBox(PDEElement elem, ASFixedRect* bbox);
// A run's box in the same space: its advance along the line by the font's widths, and across
// it the font's /FontBBox (else /Ascent and /Descent, else -200 to 800 thousandths), raised
// by the text rise.
bool PDETextGetRunBBox(PDEText text, ASInt32 run, ASFixedRect* bbox);
// The optional content an element belongs to by itself: the /OC of an image, form or
// PostScript XObject, or the properties of an /OC container; null when none.
CosObj PDEElementGetOC(PDEElement elem);
struct PDOCContextRec;
// Whether the element's optional content is visible in the context (true when it has none).
bool PDEElementIsVisible(PDEElement elem, PDOCContextRec* context);

// -------------------------------------------------------------------------- more images
// The image's colour space as an object (resolved through the content's resources for an
// inline image); null for an image mask. Not acquired: valid while the document is open.
PDEColorSpace PDEImageGetColorSpace(PDEImage image);
// true for an image XObject (a Cos stream stands behind it), false for an inline image.
bool PDEImageIsCosObj(PDEImage image);
// The number of filters of the image's data (/Filter, or /F of an inline image).
ASInt32 PDEImageGetNumFilters(PDEImage image);
// true when an inline image's data is still encoded (it has a filter): the data the library
// gives of it is then the bytes as written.
bool PDEImageDataIsEncoded(PDEImage image);
// The image's samples with every filter undone: an image XObject's stream as CosStreamOpenStm
// mode 2 gives it, an inline image's data through the filters its /F (or /Filter) names, full or
// abbreviated, with /DP (or /DecodeParms) as their parameters. Raises the filter's error when the
// data cannot be decoded, kErrTooLarge beyond the decode limit. Close with ASStmClose.
ASStm PDEImageOpenDataStm(PDEImage image);
// The soft mask (/SMask) of an image XObject as an image, and its stencil mask (/Mask as a
// stream) as an image with the image-mask flag; null when none. Not acquired: they live as
// long as the image.
PDEImage PDEImageGetSMask(PDEImage image);
PDEImage PDEImageGetMask(PDEImage image);
// A colour-key /Mask: its integers (minimum, maximum per component) copied into ranges (at
// most count); with no buffer, how many there are. 0 when the mask is no colour key.
ASInt32 PDEImageGetColorKeyMask(PDEImage image, ASInt32* ranges, ASInt32 count);
// An image element made of an image XObject, placed by matrix (identity when null); release
// with PDERelease.
PDEImage PDEImageCreateFromCosObj(CosObj image, const ASFixedMatrix* matrix);

// The JPEG 2000 view of a JPXDecode image: its attributes from the codestream's header, its
// decoded samples and its colour space. Release with PDERelease.
inline constexpr int kPDEMaxJPXComps = 48;
struct PDEJPXAttrs {
  ASInt32 width = 0, height = 0;  // of the image area
  ASInt32 components = 0;
  ASInt32 bitsPerComponent[kPDEMaxJPXComps] = {};  // precision of each component
  bool isSigned = false;                           // any component signed
};
using PDEJPXImage = PDEObjectRec*;
inline constexpr ASInt32 kPDEJPXImage = 25;  // the object type of a JPEG 2000 view
// null when the image is not JPXDecode data.
PDEJPXImage PDEImageAcquireJPXImage(PDEImage image);
void PDEJPXImageGetAttrs(PDEJPXImage jpx, PDEJPXAttrs* attrs);
// The samples interleaved, 8 bits up to 8 bits of precision, else 16 bits big-endian.
ASStm PDEJPXImageOpenDataStm(PDEJPXImage jpx);
// The image's /ColorSpace when it has one, else the space the JPEG 2000 data declares (grey,
// sRGB, CMYK), else the device space of its component count (1, 3, 4); null otherwise. Not
// acquired.
PDEColorSpace PDEJPXImageGetColorSpace(PDEJPXImage jpx);

// ------------------------------------------------------------------------ shadings, forms
// The matrix of a shading operation (sh): the CTM relative to the start of its content.
void PDEShadingGetMatrix(PDEElement shading, ASFixedMatrix* matrix);
// A form element made of a form XObject: its content read with the form's /Resources, else
// with resources; placed by matrix (identity when null). Counted as a nested content while it
// lives (kErrTooDeep beyond the limits). Release with PDERelease.
PDEForm PDEFormCreateFromCosObj(const CosObj* xobject, const CosObj* resources, const ASFixedMatrix* matrix);
// An image element made of attributes (flags, width, height, bits, Decode), a colour space (none
// for an image mask) and its samples, placed by matrix (identity when null); it has no Cos
// object behind it and gives its samples as inline data. Raises kErrBadObject when the data is
// shorter than the attributes' rows. Release with PDERelease.
PDEImage PDEImageCreate(CosDoc doc, const PDEImageAttrs* attrs, const ASFixedMatrix* matrix, PDEColorSpace space,
                        const void* data, std::size_t size);
