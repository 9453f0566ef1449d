// The font database: a C interface over the font directories, their database files and the
// font numbers handed out for fonts.
//
// Results: font numbers are positive (base numbers from 600000 in steps of 4; the two low bits
// select base encoding 0, glyph access 1, glyph encoding 2, Unicode encoding 3), 0 is no font,
// negative values are error codes whose texts fontdb_getErrorString gives, with the process-wide
// error argument (the thing the failure names) in place of "%s".
//
// Locations: 0 central (QX_DATA_FONTS), 1 "./localfonts/" and 2 "../localfonts/" of the job
// directory, 3 the system font mirror, 4 the in-memory directory of embedded fonts, 6 a
// directory named by its path. A null or empty job directory means there is no job.
//
// One thread at a time: all state is process-wide and unguarded. Records are caller-allocated;
// every text in them is cut to its field.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class GFParsedStreamManager;
class GFParsedStream;

enum {
    FONTDB_ERR_UNKNOWN_PFID = -1,
    FONTDB_ERR_UNKNOWN_DIR = -2,
    FONTDB_ERR_NO_QX_FONT = -3,
    FONTDB_ERR_CORRUPT = -4,
    FONTDB_ERR_FONT_UNKNOWN = -5,
    FONTDB_ERR_FONT_EXISTS = -6,
    FONTDB_ERR_FORMAT = -7,
    FONTDB_ERR_SAVE = -8,
    FONTDB_ERR_SPECIFIER = -9,
    FONTDB_ERR_NOT_LOCAL = -10,
    FONTDB_ERR_NO_INFO = -11,
    FONTDB_ERR_LOCK = -21,
    FONTDB_ERR_CMAP = -22,
    FONTDB_ERR_MEMORY = -24,
    FONTDB_ERR_NO_COPY = -26,
    FONTDB_ERR_NO_NUMBER = -29
};

inline constexpr int32_t FONTDB_ERROR_ARGUMENT_SIZE = 400;
inline constexpr int32_t FONTDB_ERROR_TEXT_SIZE = 512;  // buffer of fontdb_getErrorString

struct FontInfo {
    char name[120];
    char postScriptName[80];
    char fileDigest[33];
    char metricsDigest[33];
    int64_t fileSize;
    int64_t metricsSize;
    int64_t fileTime;
    int64_t metricsTime;
    int32_t active;
    char extraCode[10];
    int32_t withMetrics;
    char remark[100];
};

struct FontFileInfo {
    int32_t typeCode;
    int32_t metricsKind;
    char fontPath[256];
    char metricsPath[256];
    int32_t originClass;
    int32_t embeddingClass;
};

// Defined (answering true) by the kernel plug-in, which carries the font database: the message
// the database prints at load under FONTDB_DEBUG then names the kernel plug-in instead of the
// database's own library.
extern "C" bool fontdb_inKernelPlugin() __attribute__((weak));

// Lifecycle (use-counted; fontdb_exit without fontdb_init is a fatal program fault).
void fontdb_init();
void fontdb_exit();
int32_t fontdb_useCount();
// The database's flag word, kept for the process (across fontdb_init and fontdb_exit): the
// kernel clears it when it starts its fonts (fontdb_setFlag (0)). fontdb_setFlag stores a
// value and answers the one it replaced; fontdb_getFlag reads it. Nothing in the database
// reads it.
int32_t fontdb_setFlag(int32_t flag);
int32_t fontdb_getFlag();

// The text of an error code into out (FONTDB_ERROR_TEXT_SIZE bytes).
void fontdb_getErrorString(int32_t code, char* out);
// The error argument of the last failure.
const char* fontdb_getErrorArgument();

// Directories.
void fontdb_getFontDir(int32_t location, const char* jobDir, char* out);  // out: 4096 bytes
int32_t fontdb_flush(int32_t location, const char* jobDir);
// Refreshes the job's local directories (flag 2) and the central one (flag 1) from their
// database files; the newest modification time of those files in seconds since 1970, 0 when
// there is none.
int64_t fontdb_updateFontLists(const char* jobDir, int32_t flags);
int32_t fontdb_getFontJobDir(int32_t fontnr, char* out);  // out: 256 bytes

// Search (PostScript names of the fonts of the directories a job sees: local, parent, central,
// system; a central QX font first when preferred).
int32_t fontdb_findFontPS(const char* postScriptName, const char* jobDir, int32_t preferCentralQx);

// Information by font number.
int32_t fontdb_getFontInfo(int32_t fontnr, FontInfo* info);
int32_t fontdb_getFileInfo(int32_t fontnr, FontFileInfo* info);
int32_t fontdb_getQxFontnr(int32_t fontnr);
int32_t fontdb_getExtraCode(int32_t fontnr, char* out);  // out: 10 bytes
int32_t fontdb_getGlyphFontnr(int32_t fontnr);
int32_t fontdb_getGlyphEncodingFontnr(int32_t fontnr);
void fontdb_resetFontNumbers();
// The kernel's name of the reset of its font database: the font numbers not marked as kept are
// dropped (fontdb_resetFontNumbers); numbers are never handed out again.
inline void FONTDB_reset() { fontdb_resetFontNumbers(); }

// Data sources.
void fontdb_setSystemFonts(int32_t on);
int32_t fontdb_getSystemFonts();
// The chain of parsed-stream managers the database finds fonts and CMaps through: without fonts
// (withFonts 0) the resource CMaps only (level 0); with fonts the central fonts as well (level
// 1) and, while the system-fonts switch is on, the system fonts (level 2). Made on first
// request and kept until fontdb_exit.
GFParsedStreamManager* fontdb_getStreamManager(int32_t withFonts);
// A new chain of a level (0, 1 or 2), regenerating the registries' cache files when missing.
std::shared_ptr<GFParsedStreamManager> fontdb_createStreamManager(int32_t level);
// The shared manager by kind: 0 the CMap resources, 1 the fonts (the chain of the system-fonts
// switch).
inline GFParsedStreamManager* fontdb_getParsedStreamManager(int32_t kind) { return fontdb_getStreamManager(kind); }
// A font of that name among the installed ones: the fonts of every source with the system's
// fonts (the source of level 2, made when missing whatever the system-fonts switch says), and
// for a name of the product's own substitute fonts the system font that stands for it. For
// readers of documents that name fonts they do not hold.
bool fontdb_findInstalledFont(const std::string& name, int32_t allowCID, GFParsedStream& out);

// ---------------------------------------------------------------- specifications and search
inline constexpr int32_t FONTDB_SPEC_SIZE = 5120;  // buffer of fontdb_getFontSpec

struct FontGUIInfo {
    char vendor[10];
    int32_t withMetrics;
    int32_t location;
    int32_t typeCode;
    char displayName[100];
    char familyName[100];
    char styleText[50];
    char variantText[40];
    int32_t keepFlag;
    char charsetName[10];
    char cmapName[50];
    char featureFlags[37];
    char directory[256];
};

struct FontSpecSummary {
    int32_t withMetrics;
    char charsetName[10];
    char fileName[1536];
};

// The font specification of a font number, as seen from a job directory (out: FONTDB_SPEC_SIZE
// bytes). The number, or a negative error.
int32_t fontdb_getFontSpec(int32_t fontnr, const char* jobDir, int32_t location, char* out);
// The font number of a specification; 0 when the font is missing and replacement is off.
int32_t fontdb_findFontStd(const char* spec, const char* jobDir, int32_t* replaced);
int32_t fontdb_findFontStdClose(int32_t n, const char* spec, const char* jobDir, int32_t* replaced);
void fontdb_setreplacemode(int32_t on);
int32_t fontdb_specInfo(const char* spec, char* out);  // out: 300 bytes
int32_t fontdb_specParseInfo(const char* spec, FontSpecSummary* out);
int32_t fontdb_getLocationInfo(int32_t fontnr, const char* jobDir, char* out);  // out: 300 bytes
// The display text of a kernel font number (its PostScript name and location): -1 when the
// number is unknown. out: 300 bytes.
inline int32_t fontdb_font_text(int32_t fontnr, const char* jobDir, char* out)
{
    return fontdb_getLocationInfo(fontnr, jobDir, out);
}
int32_t fontdb_getGUIInfo(int32_t fontnr, const char* jobDir, FontGUIInfo* out);
// Copies a font into the directory of a location (1 or 2) of a job; the number of the copy with
// the same kind bits, the number itself when nothing had to be copied, or negative.
int32_t fontdb_copyFontToDir(int32_t location, const char* jobDir, int32_t fontnr);
// The same font's number in the job's font database of a location (1 or 2): the copy's number,
// the number itself when the font already is the job's (or central), -1 when it is unknown, -26
// for locations 3 and 4.
inline int32_t fontdb_map_to_job(int32_t location, const char* jobDir, int32_t fontnr)
{
    return fontdb_copyFontToDir(location, jobDir, fontnr);
}
inline int32_t fontdb_copyFont(int32_t location, const char* jobDir, int32_t fontnr)
{
    return fontdb_copyFontToDir(location, jobDir, fontnr);
}
inline int32_t fontdb_getFontFolder(int32_t fontnr, char* out) { return fontdb_getFontJobDir(fontnr, out); }
int32_t fontdb_findFontOT(const char* postScriptName, const char* cmapName, const char* jobDir, int32_t typeCode);
int32_t fontdb_findFontComposed(const char* name, const char* jobDir);
int32_t fontdb_findFontQX(int32_t qxNumber, const char* jobDir);
int32_t fontdb_getdefaultfont(int32_t index, const char* ordering);
