#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontMapping.h"
#include "fontdb/fontdb.h"
#include "fontdb/fontdb_internal.h"
#include "reuse/pfs_path.h"

FontDirDatabase* internal_systemMirror(FontDatabase* db);  // FontDataSources.cpp

FontDatabase::~FontDatabase()
{
    aliases.clear();
    aliasSource.clear();
    for (FontDirDatabase* d : directories)
        d->Release();
    directories.clear();
    // The three slots hold no reference of their own beyond the list's.
    central = system = embedded = nullptr;
}

FontDirDatabase* FontDatabase::OpenDirectory(const char* path, bool noCreate)
{
    if (path) {
        for (FontDirDatabase* d : directories)
            if (d->IsPath(path))
                return d;
    }
    if (noCreate)
        return nullptr;
    auto* d = new FontDirDatabase(path);
    d->AddRef();
    directories.push_back(d);
    return d;
}

int32_t internal_centraldir(std::string* folderSpec, std::string* canonical)
{
    const char* value = std::getenv("QX_DATA_FONTS");
    if (!value || !*value)
        return FONTDB_ERR_UNKNOWN_DIR;
    char spec[PFS_NAME_MAX], out[PFS_NAME_MAX];
    if (PFS_make_dirspec(spec, value) != 0)
        return FONTDB_ERR_UNKNOWN_DIR;
    // A central folder that does not exist yet is still a folder.
    std::string s = spec;
    const std::string raw = value;
    if (raw.back() != '/' && s.size() < raw.size() + 1)
        s = raw + "/";
    if (FileNameToOut(out, s.c_str(), nullptr) != 0)
        return FONTDB_ERR_UNKNOWN_DIR;
    if (folderSpec)
        *folderSpec = s;
    if (canonical)
        *canonical = out;
    fontdb_trace(3, "fontdb : centralDir : %s\n", s.c_str());
    return 0;
}

std::string internal_localdir(int32_t location, const char* jobDir)
{
    if (!jobDir || !*jobDir || (location != 1 && location != 2))
        return "";
    char spec[PFS_NAME_MAX], out[PFS_NAME_MAX];
    if (PFS_make_dirspec(spec, jobDir) != 0)
        return "";
    if (PFSToLocalName(out, location == 1 ? "./localfonts/" : "../localfonts/", spec) != 0)
        return "";
    return out;
}

FontDirDatabase* FontDatabase::GetDirectory(int32_t location, const char* jobDir, const char* path, bool noCreate)
{
    switch (location) {
    case 0: {
        if (central || noCreate)
            return central;
        std::string spec, canonical;
        if (internal_centraldir(&spec, &canonical) != 0)
            return nullptr;
        central = OpenDirectory(canonical.c_str(), false);
        return central;
    }
    case 1:
    case 2: {
        const std::string folder = internal_localdir(location, jobDir);
        if (folder.empty())
            return nullptr;
        char out[PFS_NAME_MAX];
        if (FileNameToOut(out, folder.c_str(), nullptr) != 0)
            return nullptr;
        return OpenDirectory(out, noCreate);
    }
    case 3:
        if (!fontdb_getSystemFonts())
            return nullptr;
        if (system || noCreate)
            return system;
        return internal_systemMirror(this);
    case 4:
        if (!embedded && !noCreate)
            embedded = OpenDirectory(nullptr, false);
        return embedded;
    case 6:
        return OpenDirectory(path, false);
    default:
        internal_setError(FONTDB_ERR_UNKNOWN_DIR, "[location]");
        return nullptr;
    }
}

void internal_filespec(int32_t location, const char* jobDir, const char* fileName, std::string* out)
{
    fontdb_trace(1, "internal_filespec(%d,%s,%s,iStr)\n", static_cast<int>(location), jobDir ? jobDir : "",
                 fileName ? fileName : "");
    std::string folder;
    if (location == 0) {
        std::string spec;
        internal_centraldir(&spec, &folder);
    } else if (location == 1 || location == 2) {
        folder = internal_localdir(location, jobDir);
    } else if (location == 3 || location == 4) {
        fontdb_trace(3, "fontdb : tempDir : %s\n", "");
    } else {
        internal_setError(FONTDB_ERR_UNKNOWN_DIR, "[location]");
    }
    char buf[PFS_NAME_MAX];
    if (FileNameParse(buf, fileName, folder.empty() ? nullptr : folder.c_str(), 0) != 0)
        buf[0] = 0;
    *out = buf;
}

void fontdb_getFontDir(int32_t location, const char* jobDir, char* out)
{
    fontdb_trace(1, "fontdb_getFontDir(%d,%s)\n", static_cast<int>(location), jobDir ? jobDir : "");
    if (!out)
        return;
    if (location == 0) {
        std::string spec;
        if (internal_centraldir(&spec, nullptr) == 0)
            std::snprintf(out, PFS_NAME_MAX, "%s", spec.c_str());
    } else if (location == 1 || location == 2) {
        std::snprintf(out, PFS_NAME_MAX, "%s", internal_localdir(location, jobDir).c_str());
    } else if (location == 3 || location == 4) {
        out[0] = 0;
        fontdb_trace(3, "fontdb : tempDir : %s\n", "");
    } else {
        internal_setError(FONTDB_ERR_UNKNOWN_DIR, "[location]");
    }
}

int32_t FontDirDatabase::GetLocation(const char* jobDir)
{
    FontDatabase* db = fontdb_database();
    if (db) {
        if (db->GetDirectory(0, nullptr, nullptr, false) == this)
            return 0;
        if (fontdb_getSystemFonts() && db->GetDirectory(3, nullptr, nullptr, false) == this)
            return 3;
        if (db->GetDirectory(4, nullptr, nullptr, false) == this)
            return 4;
    }
    if (!jobDir || !*jobDir || path.empty())
        return 6;
    char spec[PFS_NAME_MAX], out[PFS_NAME_MAX];
    if (PFS_make_dirspec(spec, jobDir) != 0 || FileNameToOut(out, path.c_str(), spec) != 0)
        return 6;
    const std::string r = out;
    if (r.size() <= 5)
        return 6;
    const std::string rel = r.substr(5);
    auto slashes = [](const std::string& s) {
        int n = 0;
        for (char c : s)
            n += c == '/';
        return n;
    };
    if (rel.compare(0, 2, "./") == 0 && rel.size() > 3 && rel.back() == '/' && slashes(rel) == 2)
        return 1;
    if (rel.compare(0, 3, "../") == 0 && rel.size() > 4 && rel.back() == '/' && slashes(rel) == 2)
        return 2;
    return 6;
}

int32_t fontdb_getFontJobDir(int32_t fontnr, char* out)
{
    if (out)
        out[0] = 0;
    FontMapping* m = FontMappingTable::Find(fontnr);
    if (!m)
        return FONTDB_ERR_UNKNOWN_PFID;
    FontEntry* e = m->entry;
    if (!e || !e->directory)
        return FONTDB_ERR_FONT_UNKNOWN;
    std::string p = e->directory->path;
    auto cut = [&](const char* tail) {
        const size_t n = std::strlen(tail);
        if (p.size() >= n && p.compare(p.size() - n, n, tail) == 0)
            p.resize(p.size() - n);
    };
    cut("/localfonts");
    cut("/localfonts/");
    if (p.size() >= 256)
        return FONTDB_ERR_FONT_UNKNOWN;
    if (out)
        std::snprintf(out, 256, "%s", p.c_str());
    return 0;
}
