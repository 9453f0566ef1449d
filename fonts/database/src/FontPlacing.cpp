// Copies of fonts in a job's font directories, under new unique names, registered there with
// a font number of the same encoding.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontEntryCreate.h"
#include "fontdb/FontMapping.h"
#include "fontdb/GFToUnicodeCMap.h"
#include "fontdb/fontdb.h"
#include "fontdb/fontdb_internal.h"
#include "foundation/GFile.h"
#include "reuse/pfs_path.h"
#include "reuse/qx_file_utf8.h"

namespace {

const char* FontExtension(int32_t type, bool collection)
{
    switch (type) {
    case 0:
        return ".fnt";
    case 1:
        return ".pfa";
    case 2:
        return ".cid";
    case 3:
    case 12:
        return collection ? ".ttc" : ".ttf";
    case 7:
        return ".lcid";
    case 8:
        return ".hcid";
    case 9:
        return ".otf";
    case 10:
    case 11:
        return ".cff";
    default:
        return "";
    }
}

const char* MetricsExtension(int32_t kind) { return kind == 2 ? ".afm" : kind == 3 ? ".pfm" : ""; }

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}

std::string SideFile(const std::string& font)
{
    const size_t slash = font.rfind('/'), dot = font.rfind('.');
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasDot ? font.substr(0, dot) : font) + ".cmap";
}

int64_t gLastSeconds = -1, gLastMillis = -1;

uint32_t Seed()
{
    using namespace std::chrono;
    int64_t s = 0, ms = 0;
    for (;;) {
        const auto now = system_clock::now().time_since_epoch();
        s = duration_cast<seconds>(now).count();
        ms = duration_cast<milliseconds>(now).count() % 1000;
        if (s != gLastSeconds || ms != gLastMillis)
            break;
        std::this_thread::sleep_for(milliseconds(10));
    }
    gLastSeconds = s;
    gLastMillis = ms;
    return static_cast<uint32_t>(ms) +
           ((static_cast<uint32_t>(::getpid()) & 0xFFFF) | static_cast<uint32_t>(s)) * 1000u;
}

// Writes what a stream delivers to a file, in pieces of 102400 bytes.
bool WriteStream(GInStream& in, const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    GBuffer block;
    try {
        for (;;) {
            const int32_t n = in.Read(block, 102400);
            if (n <= 0)
                break;
            out.write(reinterpret_cast<const char*>(block.GetData()), n);
        }
    } catch (const GException&) {
        return false;
    }
    out.close();
    return static_cast<bool>(out);
}

bool WriteBytes(const GBuffer& bytes, const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int32_t at = 0; at < bytes.GetLength(); at += 102400) {
        const int32_t n = std::min<int32_t>(102400, bytes.GetLength() - at);
        out.write(reinterpret_cast<const char*>(bytes.GetData()) + at, n);
    }
    out.close();
    return static_cast<bool>(out);
}

bool CopyFile(const std::string& from, const std::string& to)
{
    char why[256];
    return PFS_copy(why, from.c_str(), to.c_str()) != 0;
}

}  // namespace

int32_t internal_findnewfilename(int32_t type, int32_t metricsKind, bool collection, const std::string& source,
                                 int32_t location, const char* jobDir, std::string* fontFile, std::string* metricsFile)
{
    fontFile->clear();
    metricsFile->clear();
    char part[PFS_NAME_MAX];
    if (FileNameParse(part, source.c_str(), nullptr, 24) != 0)
        return internal_setError(FONTDB_ERR_SAVE, source);
    std::string base = part;
    bool numbered = false;
    if (type != 0) {
        if (Lower(base).compare(0, 7, "extract") == 0) {
            base = "extract";
            numbered = true;
        } else if (base.size() > 4 && base[base.size() - 4] == '.') {
            base.resize(base.size() - 4);
        }
    }
    FontDatabase* db = fontdb_database();
    FontDirDatabase* target = db ? db->GetDirectory(location, jobDir, nullptr, false) : nullptr;
    if (!target)
        return internal_setError(FONTDB_ERR_UNKNOWN_DIR, "");
    if (const int32_t rc = target->EnsureDirectory(); rc < 0)
        return rc;
    if (!target->CanWrite())
        return internal_setError(FONTDB_ERR_LOCK, "");
    if (type == 0) {
        internal_filespec(location, jobDir, base.c_str(), fontFile);
        return 0;
    }
    uint32_t i = numbered ? Seed() : 0;
    std::string fontName, metricsName;
    bool reserved = false;
    for (int attempt = 0; attempt < 100000; ++attempt, ++i) {
        char number[16] = "";
        if (i != 0)
            std::snprintf(number, sizeof number, "%x", i);
        fontName = Lower(base + number + FontExtension(type, collection));
        metricsName = base + number + MetricsExtension(metricsKind);
        if (target->CheckFileName(fontName) != FONTDB_ERR_FONT_UNKNOWN)
            continue;
        internal_filespec(location, jobDir, fontName.c_str(), fontFile);
        internal_filespec(location, jobDir, metricsName.c_str(), metricsFile);
        // Exclusive creation reserves the name against other processes too.
        const QX_FILE_HANDLE h = QX_CreateFileUtf8(fontFile->c_str(), QX_GENERIC_WRITE, 0, nullptr, QX_CREATE_NEW,
                                                   QX_FILE_FLAG_NO_BUFFERING, -1);
        if (h != QX_INVALID_HANDLE) {
            QX_CloseFileHandle(h);
            reserved = true;
            break;
        }
    }
    if (!reserved) {
        fontFile->clear();
        metricsFile->clear();
        return internal_setError(FONTDB_ERR_LOCK, "");
    }
    if (metricsKind == 0)
        metricsFile->clear();
    if (fontdb_traceLevel() != 0)
        std::printf("internal_findnewfilename -> %s,%s,%s,%s\n", fontName.c_str(), fontFile->c_str(),
                    metricsName.c_str(), metricsFile->c_str());
    return 0;
}

int32_t internal_installfile(int32_t type, int32_t metricsKind, bool collection, bool toUnicode,
                             const std::string& sourceFont, const std::string& sourceMetrics, int32_t location,
                             const char* jobDir, std::string* fontFile, std::string* metricsFile)
{
    if (const int32_t rc = internal_findnewfilename(type, metricsKind, collection, sourceFont, location, jobDir,
                                                    fontFile, metricsFile);
        rc < 0)
        return rc;
    if (!CopyFile(sourceFont, *fontFile))
        return FONTDB_ERR_SAVE;
    if (metricsKind != 0 && !CopyFile(sourceMetrics, *metricsFile)) {
        ::unlink(fontFile->c_str());
        return FONTDB_ERR_SAVE;
    }
    if (toUnicode) {
        const std::string side = SideFile(sourceFont);
        if (::access(side.c_str(), R_OK) == 0 && !CopyFile(side, SideFile(*fontFile)))
            return FONTDB_ERR_SAVE;
    }
    return 0;
}

int32_t fontdb_copyFontToDir(int32_t location, const char* jobDir, int32_t fontnr)
{
    if (location == 3 || location == 4)
        return FONTDB_ERR_NO_COPY;
    FontMapping* m = FontMappingTable::Find(fontnr);
    if (!m || !m->entry)
        return FONTDB_ERR_UNKNOWN_PFID;
    FontEntry* e = m->entry;
    FontDirDatabase* source = e->directory;
    FontDatabase* db = fontdb_database();
    if (!db)
        return internal_setError(FONTDB_ERR_UNKNOWN_DIR, "");
    if (source && source == db->central)
        return fontnr;
    FontDirDatabase* target = db->GetDirectory(location, jobDir, nullptr, false);
    if (!target)
        return internal_setError(FONTDB_ERR_UNKNOWN_DIR, "");
    if (target == source)
        return fontnr;
    const bool collection = e->hasIndex != 0;
    const int32_t index = collection ? e->collectionIndex : -1;
    FontEntry* x = target->FindByKey(e->fileDigest, index);
    bool held = false;  // whether x carries a reference of ours
    std::string fontFile, metricsFile, sideFile;
    const bool toUnicode = e->GetToUnicodeCMap(false) != nullptr;
    GFEncoding* const base = m->GetBaseEncoding();
    const bool encodingToUnicode = base && base->HasToUnicodeCMap();
    auto fail = [&]() {
        for (const std::string* f : {&fontFile, &metricsFile, &sideFile})
            if (!f->empty())
                ::unlink(f->c_str());
        return internal_setError(FONTDB_ERR_NO_NUMBER, "");
    };
    std::vector<char> path(PFS_NAME_MAX), metrics(PFS_NAME_MAX);
    int32_t type = 0, kind = 0;
    e->GetFileInfo(&type, path.data(), &kind, metrics.data());
    if (x && (toUnicode || encodingToUnicode) && !x->GetToUnicodeCMap(false)) {
        // The target holds the font without the ToUnicode side file the mapping would give: the
        // side file is put beside the file there (which is left as it is).
        // It is written beside under a passing name and renamed when complete, so a failed write
        // leaves no partial side file (nor harms one already there).
        const std::string side = SideFile(x->FullFontPath());
        const std::string part = side + ".part";
        GBuffer text;
        bool tried = true, written = false;
        if (path[0] && toUnicode)
            written = CopyFile(SideFile(path.data()), part);
        else if (base && GFToUnicodeCMapTextOf(*base, text))
            written = WriteBytes(text, part);
        else
            tried = false;  // no text to give: the copy goes on without a side file
        if (tried && (!written || ::rename(part.c_str(), side.c_str()) != 0)) {
            ::unlink(part.c_str());
            return internal_setError(FONTDB_ERR_SAVE, side);
        }
        x->GetToUnicodeCMap(true);
    } else if (!x && path[0]) {
        const int32_t rc = internal_installfile(type, kind, collection, toUnicode, path.data(), metrics.data(),
                                                location, jobDir, &fontFile, &metricsFile);
        if (rc < 0)
            return rc;
        if (toUnicode)
            sideFile = SideFile(fontFile);
        x = parseQxFileNumber(fontFile.substr(fontFile.rfind('/') + 1)) != 0
                ? addQxFontFromPath(target, fontFile)
                : addFontFromPaths(target, fontFile, m->withMetrics && !metricsFile.empty() ? metricsFile : "",
                                   e->keepFlag != 0, index);
        held = x != nullptr;
    } else if (!x) {
        // A font without a file of its own (its data held in memory, so no metrics file either):
        // its data is written out as "extract<digest>" and the encoding's ToUnicode CMap as its
        // side file.
        const GFFont& font = e->GetFont();
        if (internal_findnewfilename(e->typeCode, 0, collection, "extract" + e->fileDigest, location, jobDir, &fontFile,
                                     &metricsFile) < 0)
            return fail();
        GInStream* data = nullptr;
        GFKindTag tag = nullptr;
        try {
            if (!font.IsEmpty())
                font.GetFontStream(data, tag);
        } catch (const GException&) {
            data = nullptr;
        }
        std::unique_ptr<GInStream> owned(data);
        if (!owned || !WriteStream(*owned, fontFile))
            return fail();
        metricsFile.clear();
        GBuffer cmapText;
        if (base && GFToUnicodeCMapTextOf(*base, cmapText)) {
            sideFile = SideFile(fontFile);
            if (!WriteBytes(cmapText, sideFile))
                return fail();
        }
        x = addFontFromPaths(target, fontFile, "", true, -1);
        held = x != nullptr;
    }
    if (!x)
        return fail();
    // The copy's number keeps the encoding of the given one: an equal mapping of the copy is
    // used again, else the mapping's encodings are cloned onto the copy's font.
    FontMapping* copy = FontMappingTable::FindEqual(x, m);
    if (!copy)
        copy = FontMapping::CloneForEntry(x, m);
    if (held)
        x->Release();
    if (!copy) {
        if (held)
            target->RemoveEntry(x);
        return fail();
    }
    return copy->baseNumber | (fontnr & 3);
}
