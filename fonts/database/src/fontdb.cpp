#include "fontdb/fontdb.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontMapping.h"
#include "fontdb/QxGlyphContext.h"
#include "fontdb/fontdb_internal.h"
#include "fontformats/GFLibrary.h"
#include "reuse/reuse_hooks.h"

void internal_destroySources();  // FontDataSources.cpp

namespace {

int32_t gUseCount = 0;
int32_t gFlag = 0;
int32_t gTraceLevel = 0;
int32_t gFontlstLevel = 0;
char gErrorArgument[FONTDB_ERROR_ARGUMENT_SIZE] = "";
FontDatabase* gDatabase = nullptr;

int32_t OneDigit(const char* name, bool* set)
{
    const char* v = std::getenv(name);
    *set = v && v[0] >= '0' && v[0] <= '9' && v[1] == 0;
    return *set ? v[0] - '0' : 0;
}

// Read once when the library is loaded.
struct LoadSettings {
    LoadSettings()
    {
        fontdb_readDebugSettings();
        if (gTraceLevel != 0)
            std::printf(fontdb_inKernelPlugin && fontdb_inKernelPlugin() ? "Starting radozor.dll FONTDB_DEBUG = %d\n"
                                                                         : "Starting serifox.dll FONTDB_DEBUG = %d\n",
                        static_cast<int>(gTraceLevel));
    }
} gLoadSettings;

// Copies at most size - 1 bytes, not splitting a UTF-8 character.
void CopyCut(char* out, size_t size, const char* text)
{
    size_t n = std::strlen(text);
    if (n >= size) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(out, text, n);
    out[n] = 0;
}

const char* ErrorFormat(int32_t code)
{
    switch (code) {
    case 0:
        return "";
    case -1:
        return "Error - Unknown PFID %s.";
    case -2:
        return "Error - Unknown font directory %s.";
    case -3:
        return "Error - QX font %s doesn't exist.";
    case -4:
        return "Error - Fontdatabase %s is corrupt.";
    case -5:
        return "Error - Font unknown %s.";
    case -6:
        return "Error - Font already exists %s.";
    case -7:
        return "Error - Font %s has unsupported format.";
    case -8:
        return "Error - Unable to save file %s";
    case -9:
        return "Error - Illegal specifier %s.";
    case -10:
        return "Error - Font directory %s is not local/parent to jobdirectory.";
    case -11:
        return "Error - Font %s has no database information.";
    case -19:
    case -23:
        return "Error - Unable to install system font: %s.";
    case -21:
        return "Error - Unable to lock FontDB: %s.";
    case -22:
        return "Error - CMap is unknown: %s.";
    case -24:
        return "Error - Not enough memory.";
    default:
        return "Error.";
    }
}

}  // namespace

void fontdb_readDebugSettings()
{
    bool set = false;
    gTraceLevel = OneDigit("FONTDB_DEBUG", &set);
    gFontlstLevel = OneDigit("FONTLST_DEBUG", &set);
}

int32_t fontdb_traceLevel() { return gTraceLevel; }
void fontdb_setTraceLevel(int32_t level) { gTraceLevel = level; }
int32_t fontdb_fontlstLevel() { return gFontlstLevel; }
bool fontdb_fontlstDebug() { return gFontlstLevel != 0; }

void fontdb_trace(int32_t level, const char* format, ...)
{
    if (gTraceLevel < level || gTraceLevel == 0)
        return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

int32_t internal_setError(int32_t code, const char* text)
{
    CopyCut(gErrorArgument, sizeof gErrorArgument, text ? text : "");
    fontdb_trace(7, "internal_setError(%d,%s)\n", static_cast<int>(code), gErrorArgument);
    return code;
}

const char* fontdb_getErrorArgument() { return gErrorArgument; }

void fontdb_getErrorString(int32_t code, char* out)
{
    fontdb_trace(1, "fontdb_getErrorString(%d)\n", static_cast<int>(code));
    if (!out)
        return;
    const char* format = ErrorFormat(code);
    std::string text;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            text += gErrorArgument;
            ++p;
        } else {
            text += *p;
        }
    }
    CopyCut(out, FONTDB_ERROR_TEXT_SIZE, text.c_str());
}

FontDatabase* fontdb_database() { return gDatabase; }

void fontdb_init()
{
    if (gUseCount++ > 0)
        return;
    GFInitialize();
    delete gDatabase;
    gDatabase = new FontDatabase;
}

void fontdb_exit()
{
    if (gUseCount < 1)
        fatal_error_type1(28696);
    if (--gUseCount > 0)
        return;
    fontdb_destroyGlyphContext();
    delete gDatabase;
    gDatabase = nullptr;
    internal_destroySources();
    GFTerminate();
}

int32_t fontdb_useCount() { return gUseCount; }

int32_t fontdb_setFlag(int32_t flag)
{
    const int32_t before = gFlag;
    gFlag = flag;
    return before;
}

int32_t fontdb_getFlag() { return gFlag; }

int32_t fontdb_flush(int32_t location, const char* jobDir)
{
    fontdb_trace(1, "fontdb_flush(%d,%s)\n", static_cast<int>(location), jobDir ? jobDir : "");
    FontDirDatabase* d = gDatabase ? gDatabase->GetDirectory(location, jobDir, nullptr, false) : nullptr;
    if (!d)
        return internal_setError(FONTDB_ERR_UNKNOWN_DIR, "");
    return d->Flush();
}

int64_t fontdb_updateFontLists(const char* jobDir, int32_t flags)
{
    fontdb_trace(1, "fontdb_updateFontLists(%s)\n", jobDir ? jobDir : "");
    if (!gDatabase)
        return 0;
    int64_t r = 0;
    if (flags & 2) {
        if (!jobDir || !*jobDir)
            return 0;
        FontDirDatabase* local = gDatabase->GetDirectory(1, jobDir, nullptr, false);
        FontDirDatabase* parent = gDatabase->GetDirectory(2, jobDir, nullptr, false);
        if (!local || !parent)
            return 0;
        const int64_t a = local->Refresh(), b = parent->Refresh();
        r = (a < 0 ? 0 : a) > b ? (a < 0 ? 0 : a) : b;
    }
    if (flags & 1) {
        FontDirDatabase* central = gDatabase->GetDirectory(0, nullptr, nullptr, false);
        if (!central)
            return 0;
        const int64_t c = central->Refresh();
        if (c > r)
            r = c;
    }
    // The directories keep their file times in nanoseconds (so that a change within one second
    // is seen); callers get the newest time in seconds.
    return r / 1000000000;
}

namespace {
// Cuts into a field of the given width.
template <size_t N>
void Field(char (&out)[N], const std::string& text)
{
    CopyCut(out, N, text.c_str());
}
}  // namespace

void FontEntry::GetFontInfo(FontInfo* info)
{
    std::memset(info, 0, sizeof *info);
    Field(info->name, name);
    Field(info->postScriptName, GetPostScriptName());
    Field(info->fileDigest, fileDigest);
    Field(info->metricsDigest, metricsDigest);
    info->fileSize = fileSize;
    info->metricsSize = metricsSize;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    info->fileTime = fileTime > 0 ? fileTime : now;
    info->metricsTime = metricsTime == 0 ? 0 : (metricsTime > 0 ? metricsTime : now);
    info->active = active;
    Field(info->extraCode, extraCode);
    Field(info->remark, remark);
}

int32_t fontdb_getFontInfo(int32_t fontnr, FontInfo* info)
{
    fontdb_trace(1, "fontdb_getFontInfo(%d)\n", static_cast<int>(fontnr));
    FontMapping* m = FontMappingTable::Find(fontnr);
    if (!m || !m->entry)
        return FONTDB_ERR_UNKNOWN_PFID;
    FontEntry* e = m->entry;
    e->GetFontInfo(info);
    info->withMetrics = m->withMetrics;
    std::string charset;
    const char* cmap = nullptr;
    m->GetEncodingSpec(&charset, &cmap);
    if (cmap) {
        const std::string ps = e->GetPostScriptName();
        const std::string withCMap = ps + "-" + cmap;
        // The name with its CMap must fit the field whole; else it stays without.
        if (withCMap.size() >= sizeof info->postScriptName)
            return internal_setError(FONTDB_ERR_MEMORY, withCMap);
        Field(info->postScriptName, withCMap);
    }
    return 0;
}

int32_t fontdb_getFileInfo(int32_t fontnr, FontFileInfo* info)
{
    fontdb_trace(1, "fontdb_getFileInfo(%d)\n", static_cast<int>(fontnr));
    FontMapping* m = FontMappingTable::Find(fontnr);
    if (!m || !m->entry)
        return FONTDB_ERR_UNKNOWN_PFID;
    FontEntry* e = m->entry;
    std::memset(info, 0, sizeof *info);
    info->typeCode = e->typeCode;
    info->metricsKind = e->metricsKind;
    // Paths longer than the record's fields are left empty rather than cut into a wrong path.
    const std::string font = e->FullFontPath();
    if (font.size() < sizeof info->fontPath)
        Field(info->fontPath, font);
    if (m->withMetrics && e->metricsKind != 0) {
        std::vector<char> metrics(4096);
        int32_t kind = 0;
        e->GetFileInfo(nullptr, nullptr, &kind, metrics.data());
        if (std::strlen(metrics.data()) < sizeof info->metricsPath)
            Field(info->metricsPath, metrics.data());
    } else {
        info->metricsKind = 0;
    }
    info->originClass = e->GetOriginClass();
    info->embeddingClass = e->GetEmbeddingClass();
    return 0;
}

int32_t fontdb_getQxFontnr(int32_t fontnr)
{
    fontdb_trace(2, "fontdb_getQxFontnr(%d)\n", static_cast<int>(fontnr));
    FontMapping* m = FontMappingTable::Find(fontnr);
    if (!m || !m->entry)
        return FONTDB_ERR_UNKNOWN_PFID;
    FontEntry* e = m->entry;
    if (gDatabase && e->directory && e->directory == gDatabase->central && e->typeCode == kFontTypeQx)
        return parseQxFileNumber(e->filePath);
    return 0;
}

int32_t fontdb_getExtraCode(int32_t fontnr, char* out)
{
    FontMapping* m = FontMappingTable::Find(fontnr);
    if (!m || !m->entry) {
        if (out)
            out[0] = 0;
        return 0;
    }
    if (out)
        CopyCut(out, 10, m->entry->extraCode.c_str());
    return 1;
}

int32_t fontdb_getGlyphFontnr(int32_t fontnr)
{
    if (!FontMappingTable::Find(fontnr))
        return -1;
    return (fontnr & ~2) | 1;
}

int32_t fontdb_getGlyphEncodingFontnr(int32_t fontnr)
{
    if (!FontMappingTable::Find(fontnr))
        return -1;
    return (fontnr & ~1) | 2;
}

void fontdb_resetFontNumbers() { FontMappingTable::Reset(); }
