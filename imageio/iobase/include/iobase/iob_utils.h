// Helpers of the image I/O base: exception text and message templates, the name tables of the
// image vocabulary, length conversion, "embed" URLs (a byte region inside another file) and
// file information for "file" and "embed" URLs.
#pragma once

#include <iobase/iob_exceptions.h>

#include <QXTypes/qx_tarray.h>
#include <QXTypes/qx_tfileinfo.h>
#include <QXTypes/qx_tstring.h>
#include <QXTypes/qx_turl.h>

class IOB_TTag;

// The trace mask of the image I/O base and its levels.
constexpr QX_TUInt32 IOB_kTraceMask = 0x100;
constexpr QX_TUInt32 IOB_kTraceLife = 4;
constexpr QX_TUInt32 IOB_kTraceOperation = 16;
constexpr QX_TUInt32 IOB_kTraceDetail = 64;

// ---- Exception text -------------------------------------------------------------------------

// The text of an exception: a nested exception held as data comes first (unless `noNesting`),
// then the message filled from the data, or "Exception of class ..." without data. Never
// raises: a failure while the text is made gives the exception's printed form.
QX_TString IOB_ExceptionToText(const QX_EException& exception, bool noNesting, QX_TUInt32 indentation);
// printf-style filling of a template from an array of values; "%n" and "%p" end the filling
// (the rest of the template is kept as it stands). Raises when an argument is missing or does
// not fit its conversion.
QX_TString IOB_FormatWithArguments(const QX_TString& pattern, const QX_TArray& arguments);
// The text of an argument: a URL's text, or the object as a QX_TString (else QX_EIllegalCast).
QX_TString IOB_ObjectText(const QX_IInterface& object);
QX_TString IOB_IndentLines(const QX_TString& text, QX_TUInt32 indentation);
QX_TString IOB_StripTrailingNewline(const QX_TString& text);
// The object's printed form (QX_IPrintable) as a string.
QX_TString IOB_PrintToString(const QX_IInterface& object);
// The same text under the name the log lines of the image modules use.
inline QX_TString IOB_ExceptionText(const QX_IInterface& object) { return IOB_PrintToString(object); }

// ---- Vocabulary -----------------------------------------------------------------------------

QX_TString IOB_FillLevelName(QX_TInt32 value);
QX_TString IOB_ImageTypeName(QX_TInt32 value);
QX_TString IOB_ImageSubtypeName(QX_TInt32 value);
QX_TString IOB_UnitsName(QX_TInt32 value);
inline QX_TString IOB_UnitName(QX_TInt32 unit) { return IOB_UnitsName(unit); }
QX_TString IOB_ChannelEncodingName(QX_TInt32 value);
QX_TString IOB_ColorModelName(QX_TInt32 value);  // the same table as IOB_ChannelEncodingName
QX_TString IOB_AlphaTypeName(QX_TInt32 value);
// The alpha kinds (a plane information's alpha field, a ticket's AlphaPlane); whenever the kind
// is not IOB_cAlphaNone, the alpha plane is the last plane.
enum : QX_TInt32 {
  IOB_cAlphaNone = 0,
  IOB_cAlphaNormal = 1,         // colour samples not premultiplied
  IOB_cAlphaPremultiplied = 2,  // colour samples premultiplied by the alpha
  IOB_cAlphaOne = 3,            // every alpha sample has the full value 255
  IOB_cAlphaUnknown = 4,
};
QX_TString IOB_RotationName(QX_TInt32 value);
QX_TString IOB_InkTypeName(QX_TInt32 value);
QX_TString IOB_InkColorName(QX_TInt32 value);
QX_TString IOB_KnotTypeName(QX_TInt32 value);
QX_TString IOB_AcquireLevelName(QX_TInt32 value);

QX_TInt32 IOB_FillLevelFromName(const QX_TString& name);
QX_TInt32 IOB_ImageTypeFromName(const QX_TString& name);
QX_TInt32 IOB_RotationFromName(const QX_TString& name);
QX_TInt32 IOB_ChannelEncodingFromName(const QX_TString& name);
QX_TInt32 IOB_AlphaTypeFromName(const QX_TString& name);
QX_TInt32 IOB_UnitsFromName(const QX_TString& name);
QX_TInt32 IOB_InkTypeFromName(const QX_TString& name);
inline QX_TInt32 IOB_InkTypeCode(const QX_TString& name) { return IOB_InkTypeFromName(name); }
QX_TInt32 IOB_InkColorFromName(const QX_TString& name);
// The same, under the name the image writers use for the standard colour index of an ink.
inline QX_TInt32 IOB_InkColorIndex(const QX_TString& name) { return IOB_InkColorFromName(name); }
QX_TInt32 IOB_KnotTypeFromName(const QX_TString& name);
QX_TInt32 IOB_AcquireLevelFromName(const QX_TString& name);

bool IOB_IsIndexedEncoding(QX_TInt32 encoding);
// The true-colour equivalent of an indexed encoding: IndexedRgb Rgb, IndexedCmyk Cmyk,
// NamedIndexed NamedMultichannel; any other encoding as it is.
QX_TInt32 IOB_TrueColorEncoding(QX_TInt32 encoding);
inline QX_TInt32 IOB_NormalizeChannelEncoding(QX_TInt32 encoding) { return IOB_TrueColorEncoding(encoding); }
inline QX_TInt32 IOB_DeindexedEncoding(QX_TInt32 encoding) { return IOB_TrueColorEncoding(encoding); }
QX_TInt32 IOB_PaletteEncoding(QX_TInt32 encoding);
QX_TInt32 IOB_ColorSpaceFromName(const QX_TString& name);
// The standard colour (1 cyan to 4 black) of a process-ink name in a known language, else 0.
QX_TInt32 IOB_InkColorFromInkName(const QX_TString& inkName);
// The standard ink an ink name denotes: 1 cyan, 2 magenta, 3 yellow, 4 black (the process inks,
// under their names in the known languages, with or without the word "Process"), 5 red, 6 green,
// 7 blue (the display inks, in English and German); 0 for any other name, the bare word
// "Process" included.
QX_TInt32 IOB_StandardInkOf(const QX_TString& inkName);
// For tests: the ink-name languages are made again on the next look-up.
void IOB_ResetInkNamesForTesting();
QX_TDouble IOB_ConvertLength(QX_TDouble value, QX_TInt32 fromUnit, QX_TInt32 toUnit, QX_TDouble resolution);
inline QX_TDouble IOB_ConvertUnits(QX_TDouble value, QX_TInt32 fromUnit, QX_TInt32 toUnit, QX_TDouble resolution) {
  return IOB_ConvertLength(value, fromUnit, toUnit, resolution);
}

// ---- Embedded-file URLs ---------------------------------------------------------------------

QX_TURL IOB_MakeEmbedURL(const QX_TURL& url, QX_TUInt32 length, QX_TUInt32 positionLow, QX_TUInt32 positionHigh,
                         QX_TDouble realSizeV = 0.0, QX_TDouble realSizeH = 0.0);
QX_TURL IOB_MakeEmbedURLFromTag(const QX_TURL& url, const IOB_TTag& tag);
inline QX_TURL IOB_MakeTaggedURL(const QX_TURL& url, const IOB_TTag& tag) { return IOB_MakeEmbedURLFromTag(url, tag); }
// The same URL under its longer name.
inline QX_TURL IOB_MakeEmbeddedURL(const QX_TURL& url, QX_TUInt32 length, QX_TUInt32 positionLow,
                                   QX_TUInt32 positionHigh, QX_TDouble realSizeV = 0.0, QX_TDouble realSizeH = 0.0) {
  return IOB_MakeEmbedURL(url, length, positionLow, positionHigh, realSizeV, realSizeH);
}
// The region of an "embed" URL as (position low, position high, length, 0); owned by the caller.
IOB_TTag* IOB_EmbeddedRegionOfURL(const QX_TURL& url);
QX_TURL IOB_MakeFileURL(const QX_TURL& url);
QX_TFileInfo IOB_GetFileInfo(const QX_TURL& url);
bool IOB_GetURLPassword(const QX_TURL& url, QX_TString& password);
// An embed parameter read as the leading decimal number of its text (a signed 32-bit value).
QX_TInt32 IOB_EmbedParameter(const QX_TURL& url, const char* key);
