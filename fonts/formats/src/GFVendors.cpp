// The vendor table (ids of the OpenType registry of vendor ids).
#include "fontformats/GFVendors.h"

#include FT_TRUETYPE_TABLES_H

#include <cctype>
#include <string>
#include <unordered_map>

namespace {
struct Vendor {
    const char* id;
    const char* name;
};
// Registered vendor ids, padded with spaces to four bytes.
const Vendor kVendors[] = {
    {"!ETF", "!Exclamachine Type Foundry"},
    {"1ASC", "Ascender Corporation"},
    {"ABC ", "Altek Instruments"},
    {"ADBE", "Adobe"},
    {"AGFA", "Monotype Imaging (replaced by MONO)"},
    {"ALTS", "Altsys / Macromedia"},
    {"APPL", "Apple"},
    {"ARPH", "Arphic Technology Co."},
    {"ATEC", "Alltype Co., Ltd."},
    {"B&H ", "Bigelow & Holmes"},
    {"BITS", "Bitstream Inc."},
    {"CANO", "Cannon"},
    {"DYNA", "DynaLab Inc."},
    {"EPSN", "Epson"},
    {"FJTY", "Fujitsu"},
    {"GNU ", "Free Software Foundation, Inc."},
    {"GOOG", "Google"},
    {"H&FJ", "Hoefler & Frere-Jones"},
    {"HP  ", "Hewlett-Packard"},
    {"HY  ", "HanYang System"},
    {"IBM ", "IBM"},
    {"ITC ", "ITC (International Typeface Corporation)"},
    {"LINO", "Linotype GmbH"},
    {"LP  ", "LetterPerfect Fonts"},
    {"LT  ", "Monotype Imaging (replaced by MONO)"},
    {"MACR", "Macromedia"},
    {"MONO", "Monotype Imaging"},
    {"MS  ", "Microsoft Corp."},
    {"MT  ", "Monotype Imaging (replaced by MONO)"},
    {"NEC ", "NEC Corporation"},
    {"PARA", "ParaType Inc."},
    {"PRFS", "Production First Software"},
    {"QMSI", "QMS/Imagen"},
    {"RICO", "Ricoh"},
    {"RYOB", "Ryobi Limited"},
    {"SIL ", "SIL International"},
    {"SUNW", "Sun Microsystems"},
    {"TYPE", "Typekit"},
    {"URW ", "URW++"},
    {"Y&Y ", "Y&Y, Inc."},
    {"YOUR", "Your Fonts"},
    {"ZSFT", "Zsoft"},
};

// The key is exactly four lower-case characters, with NUL bytes turned into spaces: "ABC" padded
// with NUL and "abc " both become "abc ". Four bytes are read without looking for a terminator, so
// the caller must supply that many.
std::string Key(const char* id)
{
    std::string k(4, ' ');
    for (int i = 0; i < 4; ++i) {
        // std::tolower accepts an unsigned char value or EOF; a byte above 127 in a signed char
        // would be negative and outside that range.
        unsigned char c = static_cast<unsigned char>(id[i]);
        k[size_t(i)] = char(c == 0 ? ' ' : std::tolower(c));
    }
    return k;
}

// Built on the first call and shared by later ones. The names point to string literals, so they
// stay valid for the whole run.
const std::unordered_map<std::string, const char*>& Table()
{
    static const std::unordered_map<std::string, const char*> table = [] {
        std::unordered_map<std::string, const char*> t;
        // emplace keeps the entry already there, so if two ids gave the same key, the earlier row
        // would win.
        for (const Vendor& v : kVendors)
            t.emplace(Key(v.id), v.name);
        return t;
    }();
    return table;
}
}  // namespace

// Matches without regard to case or NUL padding. An unknown id gives nullptr; a name that is found
// must not be freed.
const char* GFLookupVendor(const char id[4])
{
    auto it = Table().find(Key(id));
    return it == Table().end() ? nullptr : it->second;
}

// out is written only on success: a face without an OS/2 table, or with a vendor id the table
// lacks, leaves it as it was.
bool GFSfntGetVendorName(FT_Face face, GString& out)
{
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (!os2)
        return false;
    char id[4];
    for (int i = 0; i < 4; ++i)
        id[i] = char(os2->achVendID[i]);
    const char* name = GFLookupVendor(id);
    if (!name)
        return false;
    out = GString(name, GWinAnsiEncoding::GetInstance());
    return true;
}
