// Font specification texts: writing one for a font number, reading one back into a font
// number, and the texts and records that describe a font for users.
#include "fontdb/FontSpec.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontMapping.h"
#include "fontdb/fontdb.h"
#include "fontdb/fontdb_internal.h"
#include "reuse/pfs_path.h"
#include "reuse/qx_messages.h"
#include "reuse/reuse_misc.h"

int32_t fontdb_copyFontToDir(int32_t location, const char* jobDir, int32_t fontnr);  // FontPlacing.cpp

namespace {

constexpr size_t kCharsetMax = 9, kCMapMax = 49, kPathMax = 1535, kNameMax = 127;

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool StartsExtract(const std::string& path) { return path.size() >= 7 && Lower(path.substr(0, 7)) == "extract"; }

// The relative name of a directory seen from a job when it is "./x/" or "../x/" (after the
// scheme prefix), else empty; *r gets the relative name in any case.
bool LocalRelative(const std::string& dirPath, const char* jobDir, std::string* r)
{
    r->clear();
    if (!jobDir || !*jobDir)
        return false;
    char spec[PFS_NAME_MAX], out[PFS_NAME_MAX];
    if (PFS_make_dirspec(spec, jobDir) != 0 || FileNameToOut(out, dirPath.c_str(), spec) != 0)
        return false;
    *r = out;
    if (r->size() <= 5)
        return false;
    const std::string rel = r->substr(5);
    int slashes = 0;
    for (char c : rel)
        slashes += c == '/';
    if (slashes != 2 || rel.back() != '/')
        return false;
    return (rel.compare(0, 2, "./") == 0 && rel.size() > 3) || (rel.compare(0, 3, "../") == 0 && rel.size() > 4);
}

int32_t LocationOfPath(const std::string& path)
{
    // As a directory's location from a job: the relative part after the scheme prefix.
    if (path.size() <= 5)
        return 6;
    const std::string rel = path.substr(5);
    int slashes = 0;
    for (char c : rel)
        slashes += c == '/';
    if (slashes == 2 && rel.back() == '/') {
        if (rel.compare(0, 2, "./") == 0 && rel.size() > 3)
            return 1;
        if (rel.compare(0, 3, "../") == 0 && rel.size() > 4)
            return 2;
    }
    return 6;
}

const char* LocationName(int32_t location)
{
    switch (location) {
    case 0:
        return "Central";
    case 1:
        return "Local";
    case 2:
        return "Parent";
    case 3:
        return "System";
    case 4:
        return "Embedded";
    default:
        return nullptr;
    }
}

void CopyCut(char* out, size_t size, const std::string& s)
{
    const size_t n = s.size() < size ? s.size() : size - 1;
    std::memcpy(out, s.data(), n);
    out[n] = 0;
}

// Reads up to the next ';' from p into out (at most max characters); false when there is no
// ';' or the field is longer.
bool Field(const char*& p, std::string* out, size_t max)
{
    const char* semi = std::strchr(p, ';');
    if (!semi || static_cast<size_t>(semi - p) > max)
        return false;
    out->assign(p, static_cast<size_t>(semi - p));
    p = semi + 1;
    return true;
}

// "QX" and decimal digits.
bool ValidCharset(const std::string& s)
{
    if (s.size() < 3 || s[0] != 'Q' || s[1] != 'X')
        return false;
    for (size_t i = 2; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

bool AlnumRun(const char* p, int n)
{
    for (int i = 0; i < n; ++i)
        if (!p[i] || !std::isalnum(static_cast<unsigned char>(p[i])))
            return false;
    return true;
}

}  // namespace

int32_t internal_parsespec(const char* text, FontSpecParts* parts)
{
    *parts = FontSpecParts();
    if (!text || (text[0] != 'M' && text[0] != 'N') || text[1] != ';')
        return FONTDB_ERR_SPECIFIER;
    parts->mode = text[0];
    const char* p = text + 2;
    std::string charset;
    if (!Field(p, &charset, kCharsetMax + 1 + kCMapMax))
        return FONTDB_ERR_SPECIFIER;
    const size_t comma = charset.find(',');
    parts->charsetName = charset.substr(0, comma);
    if (comma != std::string::npos)
        parts->cmapName = charset.substr(comma + 1);
    if (parts->charsetName.size() > kCharsetMax || parts->cmapName.size() > kCMapMax)
        return FONTDB_ERR_SPECIFIER;
    if (*p == ';' || !*p)
        return FONTDB_ERR_SPECIFIER;
    parts->locationLetter = *p++;
    if (!Field(p, &parts->locationPath, kPathMax))
        return FONTDB_ERR_SPECIFIER;
    if (!*p)
        return FONTDB_ERR_SPECIFIER;
    parts->kind = *p++;
    if (parts->kind == '0' && !AlnumRun(p, 32)) {
        // An old specification without digest: the file name names a QX file of the central folder.
        if (parts->locationLetter != 'C' && parts->locationLetter != 'c')
            return FONTDB_ERR_SPECIFIER;
        const char* q = p;
        for (;; ++q) {
            q = std::strchr(q, ';');
            if (!q)
                return FONTDB_ERR_SPECIFIER;
            const char c = q[1];
            if ((c >= 'b' && c <= 'y') || (c >= '1' && c <= '8') || (c >= 'B' && c <= 'Y'))
                break;
        }
        p = q + 1;
        if (!Field(p, &parts->fileName, kPathMax))
            return FONTDB_ERR_SPECIFIER;
        std::string spec, canonical;
        if (internal_centraldir(&spec, &canonical) != 0)
            return FONTDB_ERR_FONT_UNKNOWN;
        char hex[33];
        if (md5FileHex((spec + parts->fileName).c_str(), hex) != 0)
            return FONTDB_ERR_FONT_UNKNOWN;
        for (char* h = hex; *h; ++h)
            *h = static_cast<char>(std::toupper(static_cast<unsigned char>(*h)));
        parts->name = hex;
    } else {
        if (!Field(p, &parts->name, kNameMax))
            return FONTDB_ERR_SPECIFIER;
        if (parts->kind == '3' || parts->kind == '4') {
            if (!*p)
                return FONTDB_ERR_SPECIFIER;
            parts->hasIndex = *p++ != '0' ? 1 : 0;
            if (*p++ != ';' || !*p)
                return FONTDB_ERR_SPECIFIER;
            parts->collectionIndex = *p++ - '0';
            if (*p++ != ';')
                return FONTDB_ERR_SPECIFIER;
            if (parts->collectionIndex < 0)
                return FONTDB_ERR_SPECIFIER;
        }
        if (!Field(p, &parts->fileName, kPathMax))
            return FONTDB_ERR_SPECIFIER;
    }
    const char* end = std::strchr(p, ';');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n > kPathMax)
        return FONTDB_ERR_SPECIFIER;
    parts->postScriptName.assign(p, n);
    return 0;
}

int32_t getFontSpecIntern(int32_t fontnr, const char* jobDir, std::string* out)
{
    fontdb_trace(1, "getFontSpecIntern(%d, %s)\n", static_cast<int>(fontnr), jobDir ? jobDir : "");
    out->clear();
    FontMapping* m = FontMappingTable::Find(fontnr);
    if (!m || !m->entry)
        return FONTDB_ERR_UNKNOWN_PFID;
    FontEntry* e = m->entry;
    const bool cmap = !m->cmapName.empty();
    *out += m->withMetrics || e->typeCode == kFontTypeQx ? "M;" : "N;";
    *out += m->charsetName;
    if (cmap)
        *out += "," + m->cmapName;
    *out += ";";
    FontDatabase* db = fontdb_database();
    FontDirDatabase* dir = e->directory;
    if (db && dir && dir == db->central) {
        *out += "C";
    } else if (db && dir && dir == db->system) {
        *out += "S";
    } else if (db && dir && dir == db->embedded) {
        *out += "E";
    } else {
        std::string r;
        if (!dir || !LocalRelative(dir->path, jobDir, &r))
            return internal_setError(FONTDB_ERR_NOT_LOCAL, r);
        *out += "L" + r;
    }
    *out += ";";
    const std::string& ps = e->GetPostScriptName();
    switch (e->typeCode) {
    case 0:
        *out += "0" + e->fileDigest;
        break;
    case 1:
        *out += "1" + e->fileDigest;
        break;
    case 2:
        *out += "2" + (StartsExtract(e->filePath) ? e->fileDigest : ps);
        break;
    case 3:
        *out += (cmap ? "7" : "3") + e->fileDigest;
        break;
    case 7:
    case 8:
        *out += "2" + ps;
        break;
    case 9:
        *out += "4" + e->fileDigest;
        break;
    case 10:
        *out += "5" + e->fileDigest;
        break;
    case 11:
        *out += "6" + e->fileDigest;
        break;
    case 12:
        *out += "7" + e->fileDigest;
        break;
    default:
        break;
    }
    *out += ";";
    // Kind 4 carries its index fields with a CMap too: the reader expects them for every kind 4,
    // and a CID-keyed member of a collection needs its index.
    if ((!cmap && e->typeCode == 3) || e->typeCode == 9) {
        *out += e->hasIndex ? "1;" : "0;";
        *out += static_cast<char>('0' + (e->hasIndex ? e->collectionIndex : 0));
        *out += ";";
    }
    *out += e->filePath + ";";
    if (!ps.empty())
        *out += ps + (cmap ? "-" + m->cmapName : "");
    else
        *out += e->name;
    fontdb_trace(1, "getFontSpecIntern -> %s\n", out->c_str());
    return 0;
}

int32_t fontdb_getFontSpec(int32_t fontnr, const char* jobDir, int32_t location, char* out)
{
    fontdb_trace(1, "fontdb_getFontSpec(%d, %s, %d)\n", static_cast<int>(fontnr), jobDir ? jobDir : "",
                 static_cast<int>(location));
    if (out)
        out[0] = 0;
    const bool job = jobDir && *jobDir;
    if (job && location == 1) {
        fontnr = fontdb_copyFontToDir(1, jobDir, fontnr);
        if (fontnr < 0)
            return fontnr;
    }
    std::string spec;
    int32_t rc = getFontSpecIntern(fontnr, jobDir, &spec);
    if (rc >= 0 && spec.size() >= static_cast<size_t>(FONTDB_SPEC_SIZE))
        rc = internal_setError(FONTDB_ERR_MEMORY, "");
    if (rc >= 0) {
        if (out)
            std::memcpy(out, spec.c_str(), spec.size() + 1);
        return fontnr;
    }
    FontInfo info;
    if (fontdb_getFontInfo(fontnr, &info) < 0) {
        if (job)
            QX_MessageWarning("Cannot determine fontspec for font %d in jobdir %s.", static_cast<int>(fontnr), jobDir);
        else
            QX_MessageWarning("Cannot determine fontspec for font %d in central jobdir.", static_cast<int>(fontnr));
    } else if (job) {
        QX_MessageWarning("Cannot determine fontspec for font %s in jobdir %s.", info.postScriptName, jobDir);
    } else {
        QX_MessageWarning("Cannot determine fontspec for font %s in central jobdir.", info.postScriptName);
    }
    return rc;
}

namespace {
using ReplaceFn = int32_t (*)(int32_t, const char*, const char*, int32_t*);
int32_t ReplaceOff(int32_t n, const char*, const char*, int32_t*) { return n; }
ReplaceFn gReplace = ReplaceOff;

// The font number for an entry found by a specification.
int32_t NumberFor(FontEntry* e, const FontSpecParts& parts)
{
    FontMapping* m = nullptr;
    if (!parts.cmapName.empty()) {
        m = FontMappingTable::GetByCMap(e, parts.cmapName);
    } else {
        const std::string charset = parts.charsetName.empty() ? e->charsetName : parts.charsetName;
        // The CID character set needs a CMap to be used.
        if (parseQxCharsetName(charset) == kCIDCharsetCode)
            return internal_setError(FONTDB_ERR_NO_NUMBER, "");
        m = FontMappingTable::Get(e, parts.mode == 'M' ? 1 : 0, charset);
    }
    if (!m)
        return internal_setError(FONTDB_ERR_NO_NUMBER, "");
    return m->baseNumber + 1;
}
}  // namespace

void fontdb_setreplacemode(int32_t on)
{
    fontdb_trace(1, "fontdb_setreplacemode(%d)\n", static_cast<int>(on));
    gReplace = on ? fontdb_findFontStdClose : ReplaceOff;
}

int32_t fontdb_findFontStd(const char* text, const char* jobDir, int32_t* replaced)
{
    fontdb_trace(1, "fontdb_findFontStd(%s,%s)\n", text ? text : "", jobDir ? jobDir : "");
    int32_t dummy = 0;
    if (!replaced)
        replaced = &dummy;
    *replaced = 0;
    FontSpecParts parts;
    if (internal_parsespec(text, &parts) != 0)
        return internal_setError(FONTDB_ERR_SPECIFIER, text ? text : "");
    if (!parts.charsetName.empty() && !ValidCharset(parts.charsetName))
        return internal_setError(FONTDB_ERR_SPECIFIER, text);
    FontDatabase* db = fontdb_database();
    if (!db)
        return internal_setError(FONTDB_ERR_UNKNOWN_DIR, "");
    std::string canonical;
    const bool job = jobDir && *jobDir;
    auto localDir = [&](const std::string& path) -> int32_t {
        if (!job)
            return internal_setError(FONTDB_ERR_UNKNOWN_DIR, "");
        char spec[PFS_NAME_MAX], folder[PFS_NAME_MAX], out[PFS_NAME_MAX];
        if (PFS_make_dirspec(spec, jobDir) != 0 || PFSToLocalName(folder, path.c_str(), spec) != 0 ||
            FileNameToOut(out, folder, nullptr) != 0)
            return internal_setError(FONTDB_ERR_UNKNOWN_DIR, path);
        canonical = out;
        return 0;
    };
    switch (parts.locationLetter) {
    case 'C': {
        std::string spec;
        if (internal_centraldir(&spec, &canonical) != 0)
            return internal_setError(FONTDB_ERR_UNKNOWN_DIR, "");
        break;
    }
    case 'E':
        if (int32_t rc = localDir("./localfonts/"))
            return rc;
        break;
    case 'L':
        if (int32_t rc = localDir(parts.locationPath))
            return rc;
        break;
    case 'P':
        canonical = parts.locationPath;
        break;
    default:
        return internal_setError(FONTDB_ERR_SPECIFIER, text);
    }
    FontDirDatabase* dir = db->OpenDirectory(canonical.c_str(), false);
    if (!dir)
        return internal_setError(FONTDB_ERR_UNKNOWN_DIR, canonical);
    FontEntry* e = nullptr;
    if (parts.kind == '2' && !StartsExtract(parts.fileName))
        e = dir->FindCIDFont(parts.name);
    else if (parts.kind == '3' || parts.kind == '4')
        e = dir->FindByKey(parts.name, parts.hasIndex ? parts.collectionIndex : -1);
    else if (parts.kind >= '0' && parts.kind <= '7')
        e = dir->FindByKey(parts.name, -1);
    if (e) {
        const int32_t r = NumberFor(e, parts);
        fontdb_trace(1, "  ... fontdb_findFontStd returns %d\n", static_cast<int>(r));
        return r;
    }
    fontdb_trace(1, "  ... fontdb_findFontStd could not find the font.\n");
    *replaced = 0;
    return gReplace(0, text, jobDir, replaced);
}

int32_t fontdb_findFontStdClose(int32_t n, const char* text, const char* jobDir, int32_t* replaced)
{
    fontdb_trace(1, "fontdb_findFontStdClose(%d,%s,%s)\n", static_cast<int>(n), text ? text : "", jobDir ? jobDir : "");
    int32_t dummy = 0;
    if (!replaced)
        replaced = &dummy;
    *replaced = 1;
    FontSpecParts parts;
    if (internal_parsespec(text, &parts) != 0)
        return fontdb_getdefaultfont(2, nullptr);
    FontDatabase* db = fontdb_database();
    if (!db)
        return fontdb_getdefaultfont(2, nullptr);
    std::vector<FontDirDatabase*> dirs;
    for (int32_t location : {1, 2, 0, 3})
        if (FontDirDatabase* d = db->GetDirectory(location, jobDir, nullptr, false))
            dirs.push_back(d);
    const size_t firstThree =
        dirs.size() - (fontdb_getSystemFonts() && db->system && dirs.back() == db->system ? 1 : 0);
    FontEntry* e = nullptr;
    auto each = [&](size_t count, auto find) {
        for (size_t i = 0; i < count && !e; ++i)
            e = find(dirs[i]);
    };
    switch (parts.kind) {
    case '0':
        each(firstThree, [&](FontDirDatabase* d) { return d->FindByKey(parts.name, -1); });
        each(firstThree, [&](FontDirDatabase* d) { return d->FindQxFont(parseQxFileNumber(parts.fileName)); });
        each(firstThree, [&](FontDirDatabase* d) { return d->FindByPostScriptName(parts.postScriptName, -1); });
        break;
    case '2':
        each(dirs.size(), [&](FontDirDatabase* d) { return d->FindByPostScriptName(parts.postScriptName, -1); });
        break;
    case '1':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
        each(dirs.size(),
             [&](FontDirDatabase* d) { return d->FindByKey(parts.name, parts.hasIndex ? parts.collectionIndex : -1); });
        each(dirs.size(), [&](FontDirDatabase* d) { return d->FindByPostScriptName(parts.postScriptName, -1); });
        break;
    default:
        break;
    }
    if (!e)
        return fontdb_getdefaultfont(2, nullptr);
    const int32_t r = NumberFor(e, parts);
    fontdb_trace(1, "  ... fontdb_findFontStdClose returns %d\n", static_cast<int>(r));
    return r;
}

int32_t fontdb_specInfo(const char* text, char* out)
{
    fontdb_trace(1, "fontdb_specInfo(%s)\n", text ? text : "");
    FontSpecParts parts;
    if (internal_parsespec(text, &parts) != 0)
        return internal_setError(FONTDB_ERR_SPECIFIER, text ? text : "");
    int32_t location = 6;
    switch (parts.locationLetter) {
    case 'C':
        location = 0;
        break;
    case 'E':
        location = 4;
        break;
    case 'S':
        location = 3;
        break;
    case 'L':
        location = LocationOfPath(parts.locationPath);
        break;
    default:
        break;
    }
    const char* name = LocationName(location);
    const std::string where = name ? name : parts.locationPath;
    char buf[300];
    if (parts.fileName.empty())
        std::snprintf(buf, sizeof buf, "%s (%s)", parts.postScriptName.c_str(), where.c_str());
    else
        std::snprintf(buf, sizeof buf, "%s (%s,%s)", parts.postScriptName.c_str(), where.c_str(),
                      parts.fileName.c_str());
    if (out)
        CopyCut(out, 300, buf);
    return 0;
}

int32_t fontdb_specParseInfo(const char* text, FontSpecSummary* out)
{
    fontdb_trace(1, "fontdb_specParseInfo(%s)\n", text ? text : "");
    FontSpecParts parts;
    if (internal_parsespec(text, &parts) != 0)
        return internal_setError(FONTDB_ERR_SPECIFIER, text ? text : "");
    out->withMetrics = parts.mode == 'M' ? 1 : 0;
    CopyCut(out->charsetName, sizeof out->charsetName, parts.charsetName);
    CopyCut(out->fileName, sizeof out->fileName, parts.fileName);
    return 0;
}

void internal_locationname(char* out, const std::string& postScriptName, int32_t location, const std::string& fileName)
{
    const char* name = LocationName(location);
    char buf[300];
    if (fileName.empty())
        std::snprintf(buf, sizeof buf, "%s (%s)", postScriptName.c_str(), name ? name : "");
    else
        std::snprintf(buf, sizeof buf, "%s (%s,%s)", postScriptName.c_str(), name ? name : "", fileName.c_str());
    if (out)
        CopyCut(out, 300, buf);
}

int32_t fontdb_getLocationInfo(int32_t fontnr, const char* jobDir, char* out)
{
    FontMapping* m = FontMappingTable::Find(fontnr);
    if (!m || !m->entry)
        return FONTDB_ERR_UNKNOWN_PFID;
    FontEntry* e = m->entry;
    const int32_t location = e->directory ? e->directory->GetLocation(jobDir) : 6;
    internal_locationname(out, e->GetPostScriptName(), location, e->filePath);
    return 0;
}

std::string internal_guiname(int32_t typeCode, const std::string& vendor, const std::string& family, int32_t nameIndex)
{
    char buf[512];
    if (typeCode == 0 || (!vendor.empty() && vendor != "ADB")) {
        if (nameIndex == 1)
            std::snprintf(buf, sizeof buf, "%.200s (%.100s)", family.c_str(), vendor.c_str());
        else
            std::snprintf(buf, sizeof buf, "%.200s (%d) (%.100s)", family.c_str(), static_cast<int>(nameIndex),
                          vendor.c_str());
    } else if (nameIndex == 1) {
        std::snprintf(buf, sizeof buf, "%.200s", family.c_str());
    } else {
        std::snprintf(buf, sizeof buf, "%.200s (%d)", family.c_str(), static_cast<int>(nameIndex));
    }
    std::string s = buf;
    if (s.size() > 99)
        s.resize(99);
    return s;
}

std::string internal_featureflags(FontEntry* e)
{
    std::string f(36, ' ');
    for (size_t i = 0; i < 7; ++i)
        if (i < e->features.size() && e->features[i] != ' ')
            f[i] = '+';
    const int32_t cs = parseQxCharsetName(e->charsetName);
    auto in = [&](std::initializer_list<int32_t> values) {
        for (int32_t v : values)
            if (cs == v)
                return true;
        return false;
    };
    f[7] = in({256, 768, 1536, 3328}) ? '+' : ' ';
    f[8] = in({1024, 2816, 3072}) ? '+' : ' ';
    f[9] = in({2048}) ? '+' : ' ';
    f[10] = in({1280, 4352}) ? '+' : ' ';
    f[11] = in({1792, 3840}) ? '+' : ' ';
    f[12] = in({0, 512, 2304, 2560}) ? '+' : ' ';
    const std::string& n = e->name;
    auto has = [&](const char* w) { return n.find(w) != std::string::npos; };
    f[13] = has("Expanded") ? '+' : ' ';
    f[14] = has("Condensed") && !has("Extra Condensed") ? '+' : ' ';
    f[15] = has("Compressed") ? '+' : ' ';
    f[16] = has("Narrow") ? '+' : ' ';
    f[17] = has("Extra Condensed") ? '+' : ' ';
    f[18] = has("Rounded") ? '+' : ' ';
    f[19] = has("ITC") ? '+' : ' ';
    f[20] = has("BT-") || e->vendor == "QS" ? '+' : ' ';
    f[21] = e->vendor == "ADB" ? '+' : ' ';
    f[22] = e->vendor == "URW" ? '+' : ' ';
    f[23] = e->vendor == "MSW" ? '+' : ' ';
    f[24] = e->vendor == "DSC" ? '+' : ' ';
    f[25] = e->typeCode == 0 && parseQxFileNumber(e->filePath) < 0 ? '+' : ' ';
    const int32_t types[] = {0, 1, 2, 7, 8, 3, 9, 10, 11, 12};
    for (int i = 0; i < 10; ++i)
        f[26 + i] = e->typeCode == types[i] ? '+' : ' ';
    return f;
}

void FontEntry::GetGUIInfo(int32_t location, int32_t withMetrics, FontGUIInfo* out)
{
    std::memset(out, 0, sizeof *out);
    FontDatabase* db = fontdb_database();
    out->location = location;
    std::string display;
    if (!(db && directory && directory == db->central &&
          db->GetAliasName(vendor, family, nameIndex, typeCode, withMetrics, &display)))
        display = internal_guiname(typeCode, vendor, family, nameIndex);
    CopyCut(out->displayName, sizeof out->displayName, display);
    CopyCut(out->familyName, sizeof out->familyName,
            nameIndex == 1 ? family : family + "(" + std::to_string(nameIndex) + ")");
    CopyCut(out->styleText, sizeof out->styleText, styleText);
    CopyCut(out->variantText, sizeof out->variantText, variantText);
    CopyCut(out->vendor, sizeof out->vendor, vendor);
    CopyCut(out->directory, sizeof out->directory, directory ? directory->path : "");
    out->withMetrics = withMetrics;
    out->typeCode = typeCode;
    out->keepFlag = keepFlag;
    // The entry's own character set and CMap; a font number's description replaces them with
    // its mapping's.
    CopyCut(out->charsetName, sizeof out->charsetName, charsetName);
    const char* cmap = GetCMapName();
    CopyCut(out->cmapName, sizeof out->cmapName, cmap ? cmap : "");
    CopyCut(out->featureFlags, sizeof out->featureFlags, internal_featureflags(this));
}

int32_t fontdb_getGUIInfo(int32_t fontnr, const char* jobDir, FontGUIInfo* out)
{
    fontdb_trace(1, "fontdb_getGUIInfo(%d,%s)\n", static_cast<int>(fontnr), jobDir ? jobDir : "");
    FontMapping* m = FontMappingTable::Find(fontnr);
    if (!m || !m->entry)
        return FONTDB_ERR_UNKNOWN_PFID;
    FontEntry* e = m->entry;
    e->GetGUIInfo(e->directory ? e->directory->GetLocation(jobDir) : 6, m->withMetrics, out);
    std::string charset;
    const char* cmap = nullptr;
    m->GetEncodingSpec(&charset, &cmap);
    CopyCut(out->charsetName, sizeof out->charsetName, charset);
    CopyCut(out->cmapName, sizeof out->cmapName, cmap ? cmap : "");
    return 0;
}
