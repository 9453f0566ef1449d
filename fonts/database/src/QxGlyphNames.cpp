// Glyph names of the glyph engine: names split into base letter and accent by fixed tables,
// names resolved into plain or variant codes, codes named again, and the figure, small-capital
// and accent-spacing variants of a context's code map and widths.
#include <cctype>
#include <cstring>
#include <string>

#include "fontdb/FontMapping.h"
#include "fontdb/QxCharsets.h"
#include "fontdb/QxGlyphContext.h"

namespace {

// The longest base or accent that splitGlyphName returns, and the longest name that
// glyphNameOfCode builds, in characters without a terminator.
constexpr size_t kMaxName = 159;

// Null-terminated candidates for the base part of a name, chosen by its lower-case first letter;
// null for any other character. Only the first letter of an entry is normalized, because
// splitGlyphName lowers just that letter of the name: "aE" therefore matches "AE" but not "ae".
const char* const* baseNames(char letter)
{
    static const char* const a[] = {"az", "alpha", "aE", "a", nullptr};
    static const char* const b[] = {"buki", "beta", "b", nullptr};
    static const char* const c[] = {"chi", "c", nullptr};
    static const char* const d[] = {"dzhe",     "dobro", "dserbian", "dslash", "dotlessi",
                                    "dotlessj", "delta", "d",        nullptr};
    static const char* const e[] = {"eukrain", "est", "eoborotnoye", "epsilon", "eta", "eth", "e", nullptr};
    static const char* const f[] = {"fert", "fita", "f", nullptr};
    static const char* const g[] = {"glagol", "gamma", "germandbls", "g", nullptr};
    static const char* const h[] = {"hlahol", "hardsign", "h", nullptr};
    static const char* const i[] = {"icyr", "izhitsa", "izhe", "iota", "iJ", "i", nullptr};
    static const char* const j[] = {"jcyr", "j", nullptr};
    static const char* const k[] = {"kako", "kher", "kappa", "k", nullptr};
    static const char* const l[] = {"lserbian", "ljudi", "lslash", "lambda", "l", nullptr};
    static const char* const m[] = {"myslite", "mu", "m", nullptr};
    static const char* const n[] = {"nserbian", "nash", "nu", "n", nullptr};
    static const char* const o[] = {"on", "omicron", "omega", "oE", "oslash", "o", nullptr};
    static const char* const p[] = {"pokoj", "psi", "pi", "phi", "p", nullptr};
    static const char* const q[] = {"q", nullptr};
    static const char* const r[] = {"rci", "rho", "r", nullptr};
    static const char* const s[] = {"slovo", "sha", "shtsha", "sigma", "softsign", "s", nullptr};
    static const char* const t[] = {"tserbian", "tverdo", "tsi", "tsherv", "theta", "tau", "t", nullptr};
    static const char* const u[] = {"uk", "upsilon", "u", nullptr};
    static const char* const v[] = {"vedi", "v", nullptr};
    static const char* const w[] = {"w", nullptr};
    static const char* const x[] = {"xi", "x", nullptr};
    static const char* const y[] = {"yus", "yu", "yat", "ya", "yery", "y", nullptr};
    static const char* const z[] = {"zhivete", "zemlja", "zelo", "zeta", "z", nullptr};
    static const char* const* const all[26] = {a, b, c, d, e, f, g, h, i, j, k, l, m,
                                               n, o, p, q, r, s, t, u, v, w, x, y, z};
    return letter >= 'a' && letter <= 'z' ? all[letter - 'a'] : nullptr;
}

// Null-terminated accents by lower-case first letter, or null if no accent starts with it. A
// longer accent must stand before one that is its prefix. splitGlyphName stops at the first match,
// so with "caron" ahead of "caronunder" the letters "under" would be left over and the split would
// fail.
const char* const* accentNames(char letter)
{
    static const char* const a[] = {"acute", "asperacute", "aspergrave", "aspertilde", "asper", nullptr};
    static const char* const b[] = {"breveunder", "brevecyr", "breve", nullptr};
    static const char* const c[] = {"caronunder",
                                    "caron",
                                    "circumflexunder",
                                    "circumflex",
                                    "cedilla",
                                    "commaaccentascender",
                                    "commaaccentunder",
                                    "commaaccentmirrorunder",
                                    nullptr};
    static const char* const d[] = {"dieresisacute",  "dieresisgrave", "dieresistilde", "dieresis",
                                    "dotaccentunder", "dotaccent",     nullptr};
    static const char* const g[] = {"grave", nullptr};
    static const char* const h[] = {"hungarumlaut", nullptr};
    static const char* const i[] = {"iotasubscript", nullptr};
    static const char* const l[] = {"lenisacute", "lenisgrave", "lenistilde", "lenis", nullptr};
    static const char* const m[] = {"macronunder", "macron", "monoaccent", nullptr};
    static const char* const o[] = {"ogonek", nullptr};
    static const char* const r[] = {"ringunder", "ring", nullptr};
    static const char* const t[] = {"tilde", nullptr};
    switch (letter) {
    case 'a':
        return a;
    case 'b':
        return b;
    case 'c':
        return c;
    case 'd':
        return d;
    case 'g':
        return g;
    case 'h':
        return h;
    case 'i':
        return i;
    case 'l':
        return l;
    case 'm':
        return m;
    case 'o':
        return o;
    case 'r':
        return r;
    case 't':
        return t;
    default:
        return nullptr;
    }
}

// ASCII only and independent of the locale: the two cases lie 32 apart, and other bytes pass
// through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
// The position may equal the length of the string but not exceed it, or std::string::compare
// throws std::out_of_range.
bool startsWith(const std::string& s, size_t at, const char* prefix)
{
    return s.compare(at, std::strlen(prefix), prefix) == 0;
}
bool endsWith(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}
std::string lowerFirst(std::string s)
{
    if (!s.empty())
        s[0] = lower(s[0]);
    return s;
}

// The letter table of a character-set index for small capitals: ranges of codes.
struct Range {
    // Both ends are inclusive.
    int from, to;
};
// Null means that applyVariants skips small capitals for this set. The tables are function
// statics, so the returned pointer stays valid.
const std::vector<Range>* letterTable(int32_t index)
{
    static const std::vector<Range> L = {{65, 90},   {97, 122},  {152, 156}, {192, 207},
                                         {209, 221}, {223, 239}, {241, 253}};
    static const std::vector<Range> G = {{65, 90},   {96, 122},  {161, 161}, {203, 203},
                                         {215, 216}, {235, 235}, {241, 245}, {248, 248}};
    static const std::vector<Range> H = {{65, 90},   {97, 122},  {152, 156}, {192, 207},
                                         {209, 221}, {223, 239}, {241, 252}};
    static const std::vector<Range> C = {{65, 90}, {97, 122}, {161, 172}, {174, 239}, {241, 252}, {254, 255}};
    switch (index) {
    case 1:
    case 3:
    case 5:
    case 6:
    case 7:
    case 13:
        return &L;
    case 4:
        return &G;
    case 11:
        return &H;
    case 8:
        return &C;
    default:
        return nullptr;
    }
}

// Accepts exactly four hexadecimal digits in either case. This keeps std::stoul in lookupGlyphName
// from throwing and limits its result to 0xFFFF.
bool isHex4(const std::string& s)
{
    if (s.size() != 4)
        return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

}  // namespace

// Compares the whole accent, ignoring only the case of its first letter, so "Cedilla" and
// "cedilla" both count. An empty accent gives false, which callers then treat as "above".
bool isAccentBelow(const std::string& accent)
{
    static const char* const kBelow[] = {"cedilla",         "ogonek",     "commaaccentunder",
                                         "macronunder",     "breveunder", "dotaccentunder",
                                         "circumflexunder", "ringunder",  "caronunder"};
    if (accent.empty())
        return false;
    const std::string l = lowerFirst(accent);
    for (const char* b : kBelow)
        if (l == b)
            return true;
    return false;
}

// Neither output may be the same string as the name, since both are cleared before the name is
// read. A name that does not start with an ASCII letter leaves both empty; a name that cannot be
// split comes back whole as the base with no accent.
void splitGlyphName(const std::string& name, std::string* base, std::string* accent)
{
    base->clear();
    accent->clear();
    if (name.empty())
        return;
    const char first = lower(name[0]);
    if (first < 'a' || first > 'z')
        return;
    const char* const* bases = baseNames(first);
    const bool capital = name[0] != first;
    const std::string lowered = lowerFirst(name);
    // A matching base is only a candidate until the rest of the name is used up. For "yacute",
    // "ya" matches first but leaves "cute", which is no accent, so the loop goes on to "y" and
    // splits into "y" and "acute".
    for (; bases && *bases; ++bases) {
        if (!startsWith(lowered, 0, *bases))
            continue;
        std::string b = *bases;
        if (capital)
            b[0] = upper(b[0]);
        size_t at = b.size();
        const bool smallAfterFirst = startsWith(name, 1, "small");
        // A "small" between letter and accent belongs to the base: "Asmallacute" gives "Asmall"
        // and "acute".
        if (startsWith(name, at, "small")) {
            b += "small";
            at += 5;
        }
        std::string a;
        if (at < name.size()) {
            for (const char* const* acc = accentNames(lower(name[at])); acc && *acc; ++acc) {
                if (startsWith(lowered, at, *acc) ||
                    (lower(name[at]) == (*acc)[0] && name.compare(at + 1, std::strlen(*acc) - 1, *acc + 1) == 0)) {
                    a = *acc;
                    // A capital base gets a capital accent, so "Aacute" gives "A" and "Acute".
                    // composeGlyphName can then try the accent drawn for capitals before the
                    // lower-case one.
                    if (capital && !smallAfterFirst)
                        a[0] = upper(a[0]);
                    break;
                }
            }
        }
        // Both parts together must cover the full name; otherwise trailing letters would be
        // dropped silently and a different glyph found.
        if (b.size() + a.size() == name.size() && b.size() <= kMaxName && a.size() <= kMaxName) {
            *base = b;
            *accent = a;
            return;
        }
    }
    if (name.size() <= kMaxName)
        *base = name;
    else
        *base = name.substr(0, kMaxName);
}

// Finds only glyphs the font or its character set names directly, without building variants; -1
// means not found. A null context, an empty name or a zero font number also gives -1, so callers
// may pass the empty base of a failed split.
int32_t lookupGlyphName(QxGlyphContext* context, const std::string& name)
{
    if (!context || name.empty() || !context->fontNumber)
        return -1;
    const int32_t kind = context->HeaderKind();
    const int32_t charset = context->CharsetCode();
    if (kind == 2)
        return lookupCharsetName(qxCharsetIndex(charset), name);
    if (kind < 3 || kind > 5 || !context->mapping)
        return -1;
    const int32_t code = context->mapping->GetCodeForGlyphName(name);
    // Codes above 255 are returned without the width and name checks below.
    if (code > 255)
        return code;
    if (code >= 0) {
        // A name can be known to the mapping while the font has no such glyph; a width of -1 marks
        // that case.
        if (context->WidthOf(static_cast<uint32_t>(code) | kCodeDirect, false) == -1)
            return -1;
        // With this charset bit set, the code must also map back to the same name, which rejects a
        // second name for a code.
        if ((charset & 0x8000) && context->mapping->GetGlyphName(code) != name)
            return -1;
        return code;
    }
    // Last resort for kinds 4 and 5: the name may be the code itself in hexadecimal, so "00E9"
    // yields 233 where the charset accepts it.
    if (kind == 3 || !isHex4(name))
        return -1;
    const int32_t v = static_cast<int32_t>(std::stoul(name, nullptr, 16));
    // Each charset accepts only part of the 16-bit range. With 1792, for example, "00E9" (233) and
    // "A140" (41280) pass, while "2000" (8192) gives -1.
    switch (charset) {
    case 4096:
    case 4608:
    case 4864:
        return v;
    case 1280:
        return v >= 8480 ? v : -1;
    case 1792:
        return v < 256 || v >= 41280 ? v : -1;
    case 4352:
        return v < 256 || v >= 33088 ? v : -1;
    case 3584:
    case 3840:
        return v < 256 || v >= 41377 ? v : -1;
    default:
        return -1;
    }
}

// Builds an accented glyph from two glyphs that the font has separately. Returns -1 if the name
// has no accent part or if either half is missing or too large.
int32_t composeGlyphName(QxGlyphContext* context, const std::string& name)
{
    std::string base, accent;
    splitGlyphName(name, &base, &accent);
    if (accent.empty())
        return -1;
    const bool below = isAccentBelow(accent);
    // An accent above replaces the dot, so "iacute" is built on "dotlessi" when the font has it.
    // "iogonek" keeps the dotted letter because its accent sits below.
    if (!below && (base == "i" || base == "j")) {
        const int32_t dotless = lookupGlyphName(context, "dotless" + base);
        if (dotless >= 1)
            base = "dotless" + base;
    }
    const int32_t baseCode = lookupGlyphName(context, base);
    int32_t accentCode = lookupGlyphName(context, accent);
    // The lower-case accent also stands in for a capital form whose code is too wide for the
    // 11 accent bits of a composite code (fonts coded by Unicode keep those forms in high codes).
    if ((accentCode < 0 || accentCode > 0x7FF) && accent[0] >= 'A' && accent[0] <= 'Z') {
        const int32_t lower = lookupGlyphName(context, lowerFirst(accent));
        if (lower >= 0)
            accentCode = lower;
    }
    // The code holds 16 bits of base and 11 of accent: larger codes cannot be composed.
    if (baseCode < 1 || accentCode < 0 || baseCode > 0xFFFF || accentCode > 0x7FF)
        return -1;
    // Base in the low 16 bits, accent from bit 16: base 65 with accent 193 gives 0x00C10041, plus
    // the flag bits. glyphNameOfCode takes the same layout apart again, so both must change
    // together.
    uint32_t code = static_cast<uint32_t>(baseCode) | kCodeComposite | (static_cast<uint32_t>(accentCode) << 16);
    if (!below)
        code |= kCodeAccentAbove;
    return static_cast<int32_t>(code);
}

// Tries the font's own glyph first, then derived forms by suffix, and composition last. A returned
// code may carry variant bits, so test for failure with -1 and do not take the value as a plain
// character code.
int32_t resolveGlyphName(QxGlyphContext* context, const std::string& name)
{
    if (name.empty())
        return -1;
    const int32_t hit = lookupGlyphName(context, name);
    if (hit != -1)
        return hit;
    if (name.size() > 5 && endsWith(name, "small")) {
        // Small capitals are named after the capital letter, so "asmall" is refused while "Asmall"
        // is accepted. Every path in this block returns; such names never reach the "_tab" or
        // composition steps.
        if (name[0] >= 'a' && name[0] <= 'z')
            return -1;
        const std::string stem = name.substr(0, name.size() - 5);
        std::string base, accent;
        splitGlyphName(stem, &base, &accent);
        const int32_t plainBase = lookupGlyphName(context, base);
        const int32_t smallBase = lookupGlyphName(context, base + "small");
        // The accent is looked up in lower case: for "Aacutesmall" the split yields "Acute", but
        // the glyph wanted is "acute".
        const int32_t accentCode = accent.empty() ? -1 : lookupGlyphName(context, lowerFirst(accent));
        const bool found = accentCode >= 0 && accentCode <= 0x7FF;
        const bool below = isAccentBelow(accent);
        uint32_t code;
        // A real small-capital base is preferred and needs only an accent placed on it. Otherwise
        // the plain capital is used with the small-capital flag.
        if (smallBase >= 1 && smallBase <= 0xFFFF && (accent.empty() || found)) {
            code = static_cast<uint32_t>(smallBase) | kCodeComposite;
        } else if (plainBase < 1 || plainBase > 0xFFFF) {
            if (!accent.empty())
                return -1;
            // Dslash and Eth look alike, so one stands in for the other. The recursion ends after
            // one step because the new stem is "Eth".
            if (stem == "Dslash")
                return resolveGlyphName(context, "Ethsmall");
            // Covers letters without a capital glyph: for "Germandblssmall", a font lacking
            // "Germandbls" still gets a code from "germandbls".
            const int32_t again = lookupGlyphName(context, lowerFirst(stem));
            return again >= 0 && again <= 0xFFFF ? static_cast<int32_t>(static_cast<uint32_t>(again) | kCodeSmallCap)
                                                 : -1;
        } else if (!accent.empty() && !found) {
            // A missing accent does not fail here as it does in composeGlyphName: the bare
            // letter's small capital is returned.
            return static_cast<int32_t>(static_cast<uint32_t>(plainBase) | kCodeSmallCap);
        } else {
            code = static_cast<uint32_t>(plainBase) | kCodeSmallCap;
        }
        if (found)
            code |= static_cast<uint32_t>(accentCode) << 16;
        // An empty accent is not "below", so this flag is also set on small capitals without an
        // accent.
        if (!below)
            code |= kCodeAccentAbove;
        return static_cast<int32_t>(code);
    }
    // The tabular form is the plain glyph plus a flag, so "one_tab" needs only "one" in the font.
    if (name.size() > 4 && endsWith(name, "_tab")) {
        const int32_t stem = lookupGlyphName(context, name.substr(0, name.size() - 4));
        if (stem >= 1 && stem <= 0xFFFF)
            return static_cast<int32_t>(static_cast<uint32_t>(stem) | kCodeTabular);
    }
    return composeGlyphName(context, name);
}

// Inverse of resolveGlyphName for codes with variant bits: it names the parts and joins them with
// the suffixes that function recognizes. On failure the name is empty and the result is -1. The
// output pointer must not be null.
int32_t glyphNameOfCode(QxGlyphContext* context, int32_t code, std::string* name)
{
    name->clear();
    if (code == -1 || !context || !context->mapping)
        return -1;
    const uint32_t c = static_cast<uint32_t>(code);
    const uint32_t kindBits = c & kCodeKindMask;
    if (kindBits == 0) {
        std::string n = context->mapping->GetGlyphName(static_cast<int32_t>(c & 0xFFFF));
        if (n.empty())
            return -1;
        if (n.size() > kMaxName)
            n.resize(kMaxName);
        *name = n;
        // Plain codes come back without their top four bits, whereas variant codes are returned
        // unchanged.
        return static_cast<int32_t>(c & 0x0FFFFFFF);
    }
    std::string base;
    // The inner call must take the plain branch above, so kCodeDirect has to lie outside
    // kCodeKindMask; otherwise this recursion would not end.
    if (glyphNameOfCode(context, static_cast<int32_t>((c & 0xFFFF) | kCodeDirect), &base) < 0) {
        name->clear();
        return -1;
    }
    if (kindBits == kCodeTabular) {
        if (base.size() + 4 > kMaxName)
            return -1;
        *name = base + "_tab";
        return code;
    }
    if (kindBits != kCodeComposite && kindBits != kCodeSmallCap)
        return -1;
    const bool small = kindBits == kCodeSmallCap;
    const uint32_t a = (c >> 16) & 0x7FF;
    if (a != 0) {
        std::string accent;
        // The result is deliberately not needed: if the accent has no name, the string stays empty
        // and the base is named alone.
        glyphNameOfCode(context, static_cast<int32_t>(a | kCodeDirect), &accent);
        // Lowering turns "A" with "Acute" into "Aacute", the form splitGlyphName reads. A base of
        // "dotlessi" gives "dotlessiacute", which splits and composes again.
        accent = lowerFirst(accent);
        if (base.size() + accent.size() <= kMaxName)
            base += accent;
        else if (small)
            return -1;
    }
    if (small) {
        if (base.size() + 5 > kMaxName)
            return -1;
        base += "small";
    }
    *name = base;
    return code;
}

// Moves the context from its recorded variantState to the requested bits, working only on those
// that differ, so a repeated call with the same bits is cheap. The context must not be null. The
// result points into the context's own widths and changes with later calls.
const int16_t* applyVariants(QxGlyphContext* context, int32_t r)
{
    QxGlyphContext& c = *context;
    const int32_t set = (c.CharsetCode() >> 8) & 0x7F;
    // Sets 0, 2, 9 and 10 have no variants here: widths, map and recorded state all stay as they
    // are.
    if (!(set == 0x01 || (set >= 0x03 && set <= 0x08) || set >= 0x0B))
        return c.widths;
    const int32_t kind = c.HeaderKind();
    // Accent spacing.
    if ((r & kVariantSpacingAccents) && !(c.variantState & kVariantSpacingAccents) && kind > 2) {
        // Negative widths become positive, so -500 turns into 500, but -1 must stay because it
        // marks a missing glyph. Afterwards the changed entries cannot be told from the others,
        // which is why switching off measures again instead of negating.
        for (int16_t& w : c.widths)
            if (w < -1)
                w = static_cast<int16_t>(-w);
        c.variantState |= kVariantSpacingAccents;
    } else if (!(r & kVariantSpacingAccents) && (c.variantState & kVariantSpacingAccents)) {
        // The other variant bits are kept: the code map still holds their codes, and the
        // widths are measured again from it.
        c.variantState &= ~kVariantSpacingAccents;
        if (kind == 3 || kind == 4) {
            for (uint32_t i = 0; i < 256; ++i) {
                const uint32_t m = c.codeMap[i];
                const int32_t w = (m & kCodeKindMask) == 0 ? c.WidthOf(m, true) : c.WidthOf(m, false);
                c.widths[i] = static_cast<int16_t>(w);
            }
        }
    }
    // Figures.
    static const char* const kFigures[10] = {"zero", "one", "two",   "three", "four",
                                             "five", "six", "seven", "eight", "nine"};
    const bool o = (r & kVariantOldstyle) != 0, t = (r & kVariantTabular) != 0;
    // Rewrites map and widths for the codes 48 to 57. It does not touch variantState; the caller
    // must record the bits afterwards.
    auto setFigures = [&](bool oldstyle, bool tabular) {
        for (int i = 0; i < 10; ++i) {
            std::string n = kFigures[i];
            if (oldstyle)
                n += "oldstyle";
            if (tabular)
                n += "_tab";
            int32_t code = resolveGlyphName(context, n);
            // A font without oldstyle figures keeps its lining ones rather than losing its digits.
            if (code == -1 && oldstyle)
                code = resolveGlyphName(context, std::string(kFigures[i]) + (tabular ? "_tab" : ""));
            // Plain codes below 256 get the direct flag, the form lookupGlyphName also passes to
            // WidthOf. Codes with variant bits stay as resolved.
            if (code >= 0 && code < 256)
                code = static_cast<int32_t>(static_cast<uint32_t>(code) | kCodeDirect);
            const int32_t w = code == -1 ? -1 : c.WidthOf(static_cast<uint32_t>(code), false);
            // A figure that cannot be resolved stores -1 in both arrays, keeping map and width in
            // step.
            c.codeMap[48 + i] = static_cast<uint32_t>(code);
            c.widths[48 + i] = static_cast<int16_t>(w);
        }
    };
    auto bit = [&](int32_t b, bool on) { c.variantState = on ? (c.variantState | b) : (c.variantState & ~b); };
    // A change of tabular figures applies the requested oldstyle setting in the same pass. Both
    // bits are recorded at once, so the oldstyle step below finds nothing left to do. Asking for
    // both from a plain state looks up "oneoldstyle_tab" and falls back to "one_tab".
    if (t && !(c.variantState & kVariantTabular)) {
        setFigures(o, true);
        bit(kVariantTabular, true);
        bit(kVariantOldstyle, o);
    } else if (!t && (c.variantState & kVariantTabular)) {
        setFigures(o, false);
        bit(kVariantTabular, false);
        bit(kVariantOldstyle, o);
    }
    // Read from the updated state, so a change of oldstyle alone keeps the current figure spacing.
    const bool tabularNow = (c.variantState & kVariantTabular) != 0;
    if (o && !(c.variantState & kVariantOldstyle)) {
        setFigures(true, tabularNow);
        bit(kVariantOldstyle, true);
    } else if (!o && (c.variantState & kVariantOldstyle)) {
        setFigures(false, tabularNow);
        bit(kVariantOldstyle, false);
    }
    // Small capitals over the set's letters.
    if (const std::vector<Range>* letters = letterTable(qxCharsetIndex(c.CharsetCode()))) {
        const bool on = (r & kVariantSmallCaps) != 0, was = (c.variantState & kVariantSmallCaps) != 0;
        for (const Range& range : *letters) {
            for (int i = range.from; i <= range.to && on != was; ++i) {
                std::string n;
                // The name is taken from the code i itself and not from codeMap[i], which may
                // already hold a small-capital code. Success guarantees a non-empty name, so n[0]
                // exists.
                if (glyphNameOfCode(context, static_cast<int32_t>(static_cast<uint32_t>(i) | kCodeDirect), &n) < 0)
                    continue;
                if (on) {
                    // Only lower-case letters turn into small capitals; capitals in the same
                    // ranges keep their glyphs.
                    if (n[0] < 'a' || n[0] > 'z')
                        continue;
                    n[0] = upper(n[0]);
                    // Two-letter names are capitalized in full, because "ae" must become "AEsmall"
                    // and not "Aesmall".
                    if (n.size() == 2)
                        n[1] = upper(n[1]);
                    int32_t code = resolveGlyphName(context, n + "small");
                    if (code == -1)
                        continue;  // a letter without a small capital keeps its own glyph
                    if (code >= 0 && code < 256)
                        code = static_cast<int32_t>(static_cast<uint32_t>(code) | kCodeDirect);
                    c.codeMap[i] = static_cast<uint32_t>(code);
                    c.widths[i] = static_cast<int16_t>(code == -1 ? -1 : c.WidthOf(static_cast<uint32_t>(code), false));
                } else {
                    const int32_t code = resolveGlyphName(context, n);
                    // No earlier entry was saved, so switching off writes the code itself for each
                    // named code in the ranges, capitals included.
                    c.codeMap[i] = static_cast<uint32_t>(i);
                    c.widths[i] = static_cast<int16_t>(
                        code == -1 ? -1
                                   : c.WidthOf(static_cast<uint32_t>(code) | (code < 256 ? kCodeDirect : 0), false));
                }
            }
        }
        bit(kVariantSmallCaps, on);
    }
    // The vertical bit is only recorded; neither the map nor the widths depend on it here.
    bit(kVariantVertical, (r & kVariantVertical) != 0);
    return c.widths;
}
