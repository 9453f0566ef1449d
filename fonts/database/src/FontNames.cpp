// Splitting a font's name into family, weight and slant: a table for the oldest QX font
// numbers, else keyword rules. Every text is cut to kFontNameMax characters first, so every
// step works inside the 256-byte buffers the results go to.
#include "fontdb/FontNames.h"

#include <cstdio>
#include <cstring>

namespace {

char Up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char Down(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Upper(std::string s)
{
    for (char& c : s)
        c = Up(c);
    return s;
}

void Cut(std::string& s)
{
    if (s.size() > kFontNameMax)
        s.resize(kFontNameMax);
}

bool Has(const std::string& u, const char* k) { return u.find(k) != std::string::npos; }

// The built-in rows: the font numbers of the oldest QX fonts with their name parts. Only the
// rows whose texts are known are filled; a number without row goes through the rules.
struct NameRow {
    int32_t number;
    const char* family;
    const char* weight;
    const char* slant;
};
const NameRow kNameTable[] = {
    {657, "SWISS 721 (Headline)", "Black", ""},
    {178, "TIMES", "Semi Bold", "Italic"},
    {851, "Greek Swiss 721 (Old map)", "", ""},
    {927, "Greek Dutch 801 (Old map)", "", "Inclined"},
    {1918, "Support supplement 1 - 5200 Monospace", "", ""},
};

void Copy(char* out, const std::string& s)
{
    const size_t n = s.size() < kFontNameMax ? s.size() : kFontNameMax;
    std::memcpy(out, s.data(), n);
    out[n] = 0;
}

}  // namespace

void replaceAllNoCase(const std::string& pattern, const std::string& replacement, std::string& text)
{
    if (pattern.empty())
        return;
    const std::string p = Upper(pattern);
    // Each round removes one occurrence; the bound keeps a replacement that re-creates the
    // pattern from looping.
    for (int round = 0; round < 4 * static_cast<int>(kFontNameMax); ++round) {
        const size_t at = Upper(text).find(p);
        if (at == std::string::npos)
            return;
        text.replace(at, pattern.size(), replacement);
        Cut(text);
    }
}

void replaceAll(const std::string& pattern, const std::string& replacement, std::string& text)
{
    if (pattern.empty())
        return;
    for (int round = 0; round < 4 * static_cast<int>(kFontNameMax); ++round) {
        const size_t at = text.find(pattern);
        if (at == std::string::npos)
            return;
        text.replace(at, pattern.size(), replacement);
        Cut(text);
    }
}

void trimSpaces(std::string& t)
{
    const size_t a = t.find_first_not_of(' ');
    if (a == std::string::npos) {
        t.clear();
        return;
    }
    t = t.substr(a, t.find_last_not_of(' ') - a + 1);
}

void collapseSpaces(std::string& t)
{
    std::string o;
    for (char c : t)
        if (c != ' ' || o.empty() || o.back() != ' ')
            o += c;
    t = o;
    trimSpaces(t);
}

bool isUniformCase(const std::string& t)
{
    if (t.empty())
        return true;
    const char first = t[0];
    const bool lower = first >= 'a' && first <= 'z', upper = first >= 'A' && first <= 'Z';
    if (!lower && !upper)
        return true;
    for (size_t i = 1; i < t.size(); ++i) {
        const char c = t[i];
        if (c == ' ' || IsDigit(c))
            continue;
        if (lower && !(c >= 'a' && c <= 'z'))
            return false;
        if (upper && !(c >= 'A' && c <= 'Z'))
            return false;
    }
    return true;
}

namespace {
void Capitalise(std::string& t)
{
    for (char& c : t)
        c = Down(c);
    for (size_t i = 0; i < t.size(); ++i)
        if (i == 0 || t[i - 1] == ' ')
            t[i] = Up(t[i]);
}
}  // namespace

void normalizeNameCase(std::string& t)
{
    if (!isUniformCase(t))
        return;
    collapseSpaces(t);
    trimSpaces(t);
    Capitalise(t);
    replaceAll("Itc", "ITC", t);
    replaceAll("Ocr", "OCR", t);
    replaceAll("Swa", "SWA", t);
    replaceAll("Bbb", "BBB", t);
}

bool detectWeightAndSlant(const std::string& t, std::string& w, std::string& s, int32_t flag)
{
    w.clear();
    s.clear();
    const std::string u = Upper(t);
    auto weight = [&](const char* key, const char* value, const char* unless = nullptr) {
        if (Has(u, key) && !(unless && Has(w, unless)))
            w = value;
    };
    auto slant = [&](const char* key, const char* value, const char* unless = nullptr) {
        if (Has(u, key) && !(unless && Has(s, unless)))
            s = value;
    };
    weight("ULTRA LIGHT", "Ultra Light");
    weight("ULTRALIGHT", "Ultra Light");
    weight("EXTRA LIGHT", "Extra Light");
    weight("EXTRALIGHT", "Extra Light");
    weight("LIGHT", "Light", "Light");
    weight("THIN", "Thin");
    if (!Has(u, "BOOKM") && !Has(u, "LBOOK"))
        weight("BOOK", "Book");
    weight("REGULAR", "Regular");
    weight("PLAIN", "Plain");
    weight("ROMAN", "Roman");
    weight("MEDIUM", "Medium");
    weight("DEMI BOLD", "Demi Bold");
    weight("DEMIBOLD", "Demi Bold");
    weight("SEMI BOLD", "Semi Bold");
    weight("SEMIBOLD", "Semi Bold");
    weight("EXTRA BOLD", "Extra Bold");
    weight("EXTRABOLD", "Extra Bold");
    weight("DEMI", "Demi", "Demi");
    weight("BOLD", "Bold", "Bold");
    weight("HEAVYFACE", "Heavyface");
    weight("HEAVY", "Heavy", "Heavy");
    weight("ULTRA BLACK", "Ultra Black");
    weight("ULTRABLACK", "Ultra Black");
    weight("EXTRA BLACK", "Extra Black");
    weight("EXTRABLACK", "Extra Black");
    if (!Has(u, "BLACKL"))
        weight("BLACK", "Black", "Black");
    weight("OBESE", "Obese");
    weight("FAT", "Fat");
    weight("ULTRA", "Ultra", "Ultra");
    slant("ITALIC", "Italic");
    if (!Has(u, "ITALIA"))
        slant("ITAL", "Italic", "Italic");
    if (!Has(u, "ITALIA"))
        slant(" IT", "Italic");
    slant("OBLIQUE", "Oblique");
    slant("OBL", "Oblique", "Oblique");
    slant("INCLINED", "Inclined");
    slant("INCL", "Inclined", "Inclined");
    slant("SLANTED", "Slanted");
    slant("KURSIV", "Kursiv");
    slant("CURSIVE", "Cursive");

    const size_t space = u.rfind(' ');
    const std::string last = space == std::string::npos ? "" : u.substr(space + 1);
    if (space != std::string::npos) {
        static const struct {
            const char* word;
            const char* weight;
        } kLast[] = {{"L", "Light"},       {"M", "Medium"},      {"B", "Bold"},           {"DB", "Demi Bold"},
                     {"EB", "Extra Bold"}, {"UB", "Ultra Bold"}, {"DEBOLD", "Demi Bold"}, {"ULT", "Ultra"},
                     {"HEA", "Heavy"},     {"DEB", "Demi Bold"}};
        for (const auto& r : kLast)
            if (last == r.word)
                w = r.weight;
    }
    if (flag != 0)
        return false;
    bool result = false;
    if (space != std::string::npos) {
        static const struct {
            const char* word;
            const char* weight;
        } kAbbrev[] = {{"EXBOLD", "Extra Bold"}, {"EXHEAVY", "Extra Heavy"}, {"LIG", "Light"},
                       {"MED", "Medium"},        {"REG", "Regular"},         {"EXLIGHT", "Extra Light"}};
        for (const auto& r : kAbbrev)
            if (last == r.word) {
                w = r.weight;
                result = true;
            }
    }
    if (Has(u, "EXTRA") && !Has(u, "EXTRA LIGHT") && !Has(u, "EXTRALIGHT") && !Has(u, "EXTRA BOLD") &&
        !Has(u, "EXTRABOLD") && !Has(u, "EXTRA BLACK") && !Has(u, "EXTRABLACK")) {
        w = "Extra";
        return true;
    }
    return result;
}

void removeStyleWords(std::string& t, bool r)
{
    const std::string u = Upper(t);
    auto rm = [&](const char* word) { replaceAllNoCase(word, " ", t); };
    for (const char* w : {"ULTRA LIGHT", "ULTRALIGHT", "EXTRA LIGHT", "EXTRALIGHT"})
        rm(w);
    if (r)
        rm("EXLIGHT");
    rm("LIGHT");
    rm("THIN");
    if (Has(u, "BOOK") && !Has(u, "BOOKM") && !Has(u, "LBOOK"))
        rm("BOOK");
    rm("REGULAR");
    rm("PLAIN");
    if (!Has(u, "ROMANA"))
        rm("ROMAN");
    for (const char* w :
         {"MEDIUM", "DEMI BOLD", "DEMIBOLD", "SEMI BOLD", "SEMIBOLD", "EXTRA BOLD", "EXTRABOLD", "DEMI", "DEBOLD"})
        rm(w);
    if (r)
        for (const char* w : {"EXBOLD", "EXHEAVY", "LIG", "MED", "REG"})
            rm(w);
    for (const char* w : {"BOLD", "HEAVYFACE", "HEAVY", "ULTRA BLACK", "ULTRABLACK", "EXTRA BLACK", "EXTRABLACK"})
        rm(w);
    if (Has(u, "BLACK") && !Has(u, "BLACKL"))
        rm("BLACK");
    if (r)
        rm("EXTRA");
    for (const char* w : {"OBESE", "FAT", "ULTRA", "ITALIC", "OBLIQUE", "INCLINED", "SLANTED", "KURSIV", "CURSIVE"})
        rm(w);
    collapseSpaces(t);
}

void removeTrailingAbbreviation(const std::string& word, std::string& t)
{
    const std::string x = Upper(word), u = Upper(t);
    for (size_t j = x.size(); j >= 2; --j) {
        const std::string tail = " " + x.substr(0, j);
        if (u.size() >= tail.size() && u.compare(u.size() - tail.size(), tail.size(), tail) == 0) {
            t.resize(u.size() - tail.size());
            break;
        }
    }
    collapseSpaces(t);
}

void removeTrailingNumber(std::string& t)
{
    for (;;) {
        size_t d = 0;
        while (d < t.size() && IsDigit(t[t.size() - 1 - d]))
            ++d;
        if (d == 0 || d == t.size() || t[t.size() - 1 - d] != ' ' || !(d == 2 || d >= 4))
            return;
        t.resize(t.size() - 1 - d);
        collapseSpaces(t);
    }
}

void splitFontName(const std::string& name, std::string& f, std::string& w, std::string& s, int32_t flag)
{
    f = name;
    Cut(f);
    collapseSpaces(f);
    for (const char* p : {"(TM)", "(TM", "(T", "(", "pt.", " PT ", ".", ",", "*", "/", "-"})
        replaceAllNoCase(p, " ", f);
    collapseSpaces(f);
    const bool r = detectWeightAndSlant(f, w, s, flag);
    removeStyleWords(f, r);
    for (const char* a : {"PT", "HEAD", "ITALIC", "OBLIQUE", "DB", "EB", "UB", "Ult", "hea", "DeB"})
        removeTrailingAbbreviation(a, f);
    if (f.size() > 2 && IsLetter(f.back()) && f[f.size() - 2] == ' ')
        f.resize(f.size() - 2);
    collapseSpaces(f);
    removeTrailingNumber(f);
}

void parseFontName(const std::string& name, int32_t number, std::string& family, std::string& weight,
                   std::string& slant)
{
    if (number < 2000) {
        for (const NameRow& row : kNameTable) {
            if (row.number != number)
                continue;
            family = row.family;
            normalizeNameCase(family);
            weight = row.weight;
            slant = row.slant;
            return;
        }
    }
    splitFontName(name, family, weight, slant, number);
    if (number >= 0) {
        normalizeNameCase(family);
    } else {
        collapseSpaces(family);
        Capitalise(family);
    }
}

void parseFontName(const char* name, int32_t number, char* family, char* weight, char* slant)
{
    std::string f, w, s;
    parseFontName(std::string(name ? name : ""), number, f, w, s);
    Copy(family, f);
    Copy(weight, w);
    Copy(slant, s);
}
