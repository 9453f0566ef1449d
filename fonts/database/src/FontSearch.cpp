// Look-ups of fonts by name over the directories a job sees.
#include <vector>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontMapping.h"
#include "fontdb/fontdb.h"
#include "fontdb/fontdb_internal.h"

namespace {
// Local, parent, central and system, skipping those that do not exist.
std::vector<FontDirDatabase*> SearchDirectories(const char* jobDir)
{
    std::vector<FontDirDatabase*> out;
    FontDatabase* db = fontdb_database();
    if (!db)
        return out;
    for (int32_t location : {1, 2, 0, 3})
        if (FontDirDatabase* d = db->GetDirectory(location, jobDir, nullptr, false))
            out.push_back(d);
    return out;
}
}  // namespace

int32_t fontdb_findFontPS(const char* name, const char* jobDir, int32_t prefer)
{
    const std::string ps = name ? name : "";
    fontdb_trace(1, "fontdb_findFontPS(%s,%s,%d)\n", ps.c_str(), jobDir ? jobDir : "", static_cast<int>(prefer));
    FontEntry* found = nullptr;
    FontDatabase* db = fontdb_database();
    if (prefer && db)
        if (FontDirDatabase* central = db->GetDirectory(0, nullptr, nullptr, false))
            found = central->FindByPostScriptName(ps, 0);
    if (!found)
        for (FontDirDatabase* d : SearchDirectories(jobDir))
            if ((found = d->FindByPostScriptName(ps, 1)))
                break;
    if (!found) {
        fontdb_trace(1, "  ... fontdb_findFontPS returns error\n");
        return internal_setError(FONTDB_ERR_FONT_UNKNOWN, ps);
    }
    FontMapping* m = FontMappingTable::Get(found, 1, "");
    if (!m)
        return internal_setError(FONTDB_ERR_NO_NUMBER, "");
    const int32_t r = m->baseNumber + 1;
    fontdb_trace(1, "  ... fontdb_findFontPS returns %d\n", static_cast<int>(r));
    return r;
}

namespace {
int32_t Number(FontMapping* m) { return m ? m->baseNumber + 1 : internal_setError(FONTDB_ERR_NO_NUMBER, ""); }

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}
}  // namespace

int32_t fontdb_findFontOT(const char* name, const char* cmap, const char* jobDir, int32_t t)
{
    const std::string ps = name ? name : "";
    fontdb_trace(1, "fontdb_findFontOT(%s,%s,%d)\n", ps.c_str(), jobDir ? jobDir : "", static_cast<int>(t));
    FontEntry* found = nullptr;
    for (FontDirDatabase* d : SearchDirectories(jobDir))
        if ((found = d->FindByPostScriptName(ps, t)))
            break;
    if (!found) {
        fontdb_trace(1, "  ... fontdb_findFontOT returns error\n");
        return internal_setError(FONTDB_ERR_FONT_UNKNOWN, ps);
    }
    const bool cid = parseQxCharsetName(found->charsetName) == kCIDCharsetCode;
    const bool withCMap = cmap && *cmap;
    if (cid != withCMap)
        return internal_setError(FONTDB_ERR_NO_NUMBER, "");
    const int32_t r = Number(withCMap ? FontMappingTable::GetByCMap(found, cmap) : FontMappingTable::Get(found, 1, ""));
    fontdb_trace(1, "  ... fontdb_findFontOT returns %d\n", static_cast<int>(r));
    return r;
}

int32_t fontdb_findFontQX(int32_t n, const char* jobDir)
{
    fontdb_trace(1, "fontdb_findFontQX(%d,%s)\n", static_cast<int>(n), jobDir ? jobDir : "");
    FontDatabase* db = fontdb_database();
    FontEntry* found = nullptr;
    if (db && n != 0) {
        if (jobDir && *jobDir)
            if (FontDirDatabase* local = db->GetDirectory(1, jobDir, nullptr, false))
                found = local->FindQxFont(n);
        if (!found)
            if (FontDirDatabase* central = db->GetDirectory(0, nullptr, nullptr, false))
                found = central->FindQxFont(n);
    }
    if (!found)
        return internal_setError(FONTDB_ERR_FONT_UNKNOWN, "");
    const int32_t r = Number(FontMappingTable::Get(found, 1, ""));
    fontdb_trace(1, "  ... fontdb_findFontQX returns %d\n", static_cast<int>(r));
    return r;
}

int32_t internal_findFontCMap(const std::string& font, const std::string& cmap, const char* jobDir)
{
    for (FontDirDatabase* d : SearchDirectories(jobDir))
        if (FontEntry* e = d->FindCIDFont(font)) {
            FontMapping* m = FontMappingTable::GetByCMap(e, cmap);
            return m ? m->baseNumber + 1 : 0;
        }
    return 0;
}

int32_t fontdb_findFontComposed(const char* name, const char* jobDir)
{
    const std::string n = name ? name : "";
    fontdb_trace(1, "fontdb_findFontComposed(%s,%s)\n", n.c_str(), jobDir ? jobDir : "");
    const size_t dd = n.find("--");
    if (dd != std::string::npos) {
        const int32_t r = internal_findFontCMap(n.substr(0, dd), n.substr(dd + 2), jobDir);
        if (r) {
            fontdb_trace(1, "  ... fontdb_findFontComposed returns %d\n", static_cast<int>(r));
            return r;
        }
        return internal_setError(FONTDB_ERR_FONT_UNKNOWN, n);
    }
    for (size_t i = n.size(); i-- > 0;) {
        if (n[i] != '-' && n[i] != '.')
            continue;
        const int32_t r = internal_findFontCMap(n.substr(0, i), n.substr(i + 1), jobDir);
        if (r) {
            fontdb_trace(1, "  ... fontdb_findFontComposed returns %d\n", static_cast<int>(r));
            return r;
        }
    }
    return internal_setError(FONTDB_ERR_FONT_UNKNOWN, n);
}

namespace {
struct DefaultRow {
    int32_t qx;
    const char* name;
};
const DefaultRow kDefaults[8] = {{1204, "Helvetica"},
                                 {1200, "Times-Roman"},
                                 {1, nullptr},
                                 {2, nullptr},
                                 {100000, "Ryumin-Light-83pv-RKSJ-H"},
                                 {0, "ArialMT"},
                                 {0, "KozGoPro-Medium"},
                                 {0, "KozGoPro-Medium"}};
}  // namespace

int32_t fontdb_getdefaultfont(int32_t index, const char* ordering)
{
    fontdb_trace(2, "fontdb_getdefaultfont(%d,%s)\n", static_cast<int>(index), ordering ? ordering : "(null)");
    int32_t r = 0;
    auto qx = [&](int32_t n) { return n != 0 ? fontdb_findFontQX(n, nullptr) : FONTDB_ERR_FONT_UNKNOWN; };
    bool done = false;
    if (index >= 0 && index <= 7) {
        const DefaultRow& row = kDefaults[index];
        r = qx(row.qx);
        if (r > 0)
            done = true;
        if (!done && row.name) {
            if (index <= 3) {
                r = fontdb_findFontPS(row.name, nullptr, 0);
            } else if (index == 4) {
                r = fontdb_findFontComposed(row.name, nullptr);
            } else if (index == 5) {
                r = fontdb_findFontOT(row.name, nullptr, nullptr, 9);
            } else {
                const std::string o = Lower(ordering ? ordering : "");
                if (o == "identity") {
                    r = fontdb_findFontOT("KozGoPro-Medium", index == 6 ? "Identity-H" : "Identity-V", nullptr, 9);
                } else {
                    const char* n = o == "gb1"      ? "AdobeSongStd-Light"
                                    : o == "cns1"   ? "AdobeMingStd-Light"
                                    : o == "korea1" ? "AdobeMyungjoStd-Medium"
                                                    : "KozGoPro-Medium";
                    r = fontdb_findFontOT(n, nullptr, nullptr, 9);
                    if (r < 0 && (o == "gb1" || o == "cns1"))
                        r = fontdb_findFontOT("KozGoPro-Medium", nullptr, nullptr, 9);
                }
            }
            if (r > 0)
                done = true;
        }
    }
    for (int32_t i = 0; i < 8 && !done; ++i) {
        r = qx(kDefaults[i].qx);
        if (r > 0)
            break;
        if (!kDefaults[i].name)
            continue;
        if (index == 5)
            r = fontdb_findFontOT("ArialMT", nullptr, nullptr, 9);
        else if (index == 6)
            r = fontdb_findFontOT("KozGoPro-Medium", "Identity-H", nullptr, 9);
        else if (index == 7)
            r = fontdb_findFontOT("KozGoPro-Medium", "Identity-V", nullptr, 9);
        else
            r = fontdb_findFontPS(kDefaults[i].name, nullptr, 0);
        if (r > 0)
            break;
    }
    fontdb_trace(2, " ... returns %d\n\n", static_cast<int>(r));
    if (r > 0)
        FontMappingTable::Keep(r);
    return r;
}
