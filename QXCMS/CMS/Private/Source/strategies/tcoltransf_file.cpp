// The strategy file: a resource file "<name>.ctr" of the folder "coltrfrm". Reading takes the
// settings key by key (absent keys keep the current values); writing builds the whole file in
// a temporary file beside the target and renames it over the target, so a failed write never
// leaves a half-written strategy in place of a good one.
#include "tcoltransf.h"

#include "tidb.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tproc_records.h"
#include "tproclink.h"
#include "tproclinkfac.h"
#include "tproclinkgcrpar.h"

#include "reuse/rdb.h"
#include "reuse/reuse_error.h"
#include "reuse/reuse_text.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unistd.h>

namespace {

// Passed with __LINE__ to the error reports, so that a report names its source.
const char kFile[] = "QXCMS/CMS/Private/Source/tcoltransf";
// These topic names are part of the file format and are shared by reading and writing. Changing
// one makes the keys of existing files look absent, which the reader takes for "keep the current
// value" or a default, not for an error.
const char kCS[] = "Color Strategy";
const char kDC[] = "Default Conversions";
const char kLinkDef[] = "ICC Process Link Definition for CMYK";
const char kBG[] = "Black Generation";
const char kAO[] = "Advanced Options for Print Input";
// Written as the very last topic by WriteColTransf. CheckText takes its absence beside a "Color
// Strategy" topic as the sign of a file cut short, so a new topic has to be written before this
// one.
const char kLast[] = "Convert Special Inks";
const char kStab[] = "Stabilize Color Builds Settings";

// Both pointers must be non-null. The loop ends at the first difference or at the end of the
// shorter text, and the final comparison is true only if both ended together: "abc" against "abcd"
// compares 0 with 'd' and gives false.
bool nocase_equal(const char *a, const char *b)
{
    // The casts matter because tolower is undefined for negative values, which a plain char holds
    // for bytes above 127 where char is signed.
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

std::string unescape(const std::string &s)
{
    // The copy is decoded in its own buffer. Its size is still that of the escaped text
    // afterwards, so it is cut at the first null; otherwise comparisons and empty() would see the
    // leftover bytes.
    std::string out(s);
    percent_unescape_name(out.c_str(), out.data());
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string escape(const std::string &s, const char *set) { return percent_escape(s, set); }

// Keys of a strategy file held in memory.
class Reader {
public:
    // The reader owns the database handle and closes it in the destructor, so it is handed on by
    // reference, as stabilize_keys_stored takes it.
    explicit Reader(const char *text) : h_(rdb_new())
    {
        // A null text or one that cannot be parsed leaves ok_ false. Every lookup then answers as
        // for an absent key, so callers need no test of their own before asking.
        ok_ = h_ && text && rdb_add_file(h_, text, RDB_FILE_TEXT) != 0;
    }
    ~Reader() { rdb_close(h_); }
    bool ok() const { return ok_; }
    bool Has(const char *topic) const { return ok_ && rdb_topic_exists(h_, topic) != 0; }
    // Null means that the key is absent; a key stored with an empty value gives an empty string.
    // Several steps of LoadColTransf rely on this difference and test only whether a key is
    // present.
    const char *Get(const char *topic, const char *item) const
    {
        return ok_ ? rdb_get_value(h_, topic, item) : nullptr;
    }
    // The target is untouched when the key is absent. That is why members can be passed in
    // directly and keep their current value, with the result telling whether a default has to be
    // set.
    bool Str(const char *topic, const char *item, std::string *out) const
    {
        const char *v = Get(topic, item);
        if (v)
            *out = v;
        return v != nullptr;
    }
    std::string StrOr(const char *topic, const char *item, const char *fallback = "") const
    {
        const char *v = Get(topic, item);
        return v ? v : fallback;
    }
    // The result says that the key exists, not that it holds a number: strtol turns "12 x" into 12
    // and a text without leading digits into 0, and both count as found.
    bool Int(const char *topic, const char *item, int32_t *out) const
    {
        const char *v = Get(topic, item);
        if (v)
            *out = int32_t(std::strtol(v, nullptr, 10));
        return v != nullptr;
    }
    // The by-value fallback doubles as the output of Int, so it comes back unchanged when the key
    // is absent.
    int32_t IntOr(const char *topic, const char *item, int32_t fallback) const
    {
        Int(topic, item, &fallback);
        return fallback;
    }
    bool Real(const char *topic, const char *item, double *out) const
    {
        const char *v = Get(topic, item);
        if (v)
            *out = std::strtod(v, nullptr);
        return v != nullptr;
    }
    // n reals of a key; missing ones are 0.
    void Reals(const char *topic, const char *item, int n, double *out) const
    {
        // Callers pass uninitialised arrays, so all n places are set even when the key is absent.
        for (int i = 0; i < n; ++i)
            out[i] = 0;
        if (const char *v = Get(topic, item))
            rdb_parse_doubles(v, n, out);
    }

private:
    RDB *h_;
    bool ok_ = false;
};

// Whether the stabilisation topic holds any key of the parameters (beside the on/off switch).
bool stabilize_keys_stored(const Reader &r)
{
    // One stored key out of this list is enough for LoadColTransf to read the parameters from the
    // file. A parameter stored under a new key needs an entry here, or a file holding only that
    // key would count as having none.
    static const char *const keys[] = {"Difference Function",
                                       "Total DeltaE",
                                       "Use Maximum Number of Inks",
                                       "Maximum Number of Inks",
                                       "Maximum Number of Inks DeltaE",
                                       "Force Solid",
                                       "Force Solid Option",
                                       "Force Solid DeltaE",
                                       "Force Solid Percentage",
                                       "Drop Black",
                                       "Drop Black Option",
                                       "Drop Black DeltaE",
                                       "Drop Black Percentage",
                                       "Drop Min",
                                       "Drop Min Option",
                                       "Drop Min DeltaE",
                                       "Drop Min Percentage",
                                       "Allow Blue Black Combinations",
                                       "Allow Blue Black Min Percentage",
                                       "Allow Blue Black Max Percentage",
                                       "StabilizeRulesMode",
                                       "NumDropForceRules",
                                       "NumAvoidCombinationRules"};
    for (const char *k : keys)
        if (r.Get(kStab, k))
            return true;
    return false;
}

// The format must hold exactly one %d, as in "INKMAP %d", which with 3 gives the topic "INKMAP 3".
// Reader and writer build their topic names through it, so the two sides stay in step. Longer
// results are cut to 63 characters.
std::string numbered(const char *format, int32_t i)
{
    char b[64];
    std::snprintf(b, sizeof b, format, i);
    return b;
}

// Counts come from the file and drive loops, so they are forced into 0 to kColTransfMaxListCount:
// -5 becomes 0 and a huge number becomes the limit.
int32_t bounded_count(int32_t n) { return n < 0 ? 0 : n > kColTransfMaxListCount ? kColTransfMaxListCount : n; }

} // namespace

// Both lists are emptied first, so an absent key gives an empty list here and not the current one.
// The primary list is a row of integers such as "1 4 7", the secondary one a row of pairs such as
// "1-2 3-4", the forms that WriteColTransf stores.
void CleanColorsSettings::Read(const char *text)
{
    Reader r(text);
    primary.clear();
    secondary.clear();
    std::istringstream p(r.StrOr("Clean Colors settings", "primary clean colors"));
    int32_t v;
    // The size is tested before extraction, which bounds the list. The first token that is not an
    // integer ends the primary list.
    while (primary.size() < size_t(kColTransfMaxListCount) && (p >> v))
        primary.push_back(v);
    std::istringstream s(r.StrOr("Clean Colors settings", "Secondary clean colors"));
    std::string pair;
    // Pairs are split at blanks and checked one at a time, so a bad token is skipped without
    // ending the list: "1-2 x 3-4" gives (1,2) and (3,4). A lone "12" fills only one of the two
    // numbers and is dropped as well.
    while (secondary.size() < size_t(kColTransfMaxListCount) && (s >> pair)) {
        int32_t a = 0, b = 0;
        if (std::sscanf(pair.c_str(), "%d-%d", &a, &b) == 2)
            secondary.emplace_back(a, b);
    }
}

// ---------------------------------------------------------------- reading

int32_t ColTransf::CheckText(const std::string &text, std::string *why)
{
    if (text.empty() || text[0] == 0) {
        *why = "empty file";
        return -1;
    }
    Reader r(text.c_str());
    // The reader gets a C string and sees nothing behind a null byte, so the whole buffer is
    // searched for one. Without this a file with nulls in its middle would be judged by its first
    // part alone.
    if (!r.ok() || std::memchr(text.data(), 0, text.size())) {
        *why = "damaged file";
        return -1;
    }
    int32_t required = 0;
    // The number is the one GetRequiredVersion gave when the file was written. A file without the
    // key passes this test.
    if (r.Int(kCS, "QXCMS", &required) && required > kColTransfKernelVersion) {
        *why = "it needs version " + std::to_string(required) + " of the colour management";
        return -1;
    }
    // A text without the "Color Strategy" topic is not held to the end marker.
    if (r.Has(kCS) && !r.Has(kLast)) {
        *why = "damaged file";
        return -1;
    }
    return 0;
}

// Finds the file, checks it, loads it and records its time stamp, in that order. It returns -1
// with a message when the file is not found, empty or refused.
int32_t ColTransf::LoadFromFile()
{
    // A strategy without a name has no file behind it: only the special-book tables are built and
    // the settings stay as they are.
    if (name.empty()) {
        BuildSpecialBookTables(true);
        return 0;
    }
    // The path for writing is tried first and the one for reading only if nothing opens there, so
    // a strategy present in both places is taken from the writable one. Opening is just a probe;
    // ReadTextFile reads the content afterwards.
    std::string path = FilePath(library_, name.c_str(), "w");
    FILE *f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f) {
        path = FilePath(library_, name.c_str(), "r");
        f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    }
    if (!f) {
        SetMessage(false, "Color Transformation %s not found", name.c_str());
        return -1;
    }
    std::fclose(f);
    bool ok = false;
    const std::string text = ReadTextFile(path.c_str(), &ok);
    if (!ok || text.empty() || text[0] == 0) {
        SetMessage(false, "Color Strategy %s could not be loaded: empty file", name.c_str());
        return -1;
    }
    // Files of a newer kernel and files cut short are refused before any setting changes.
    std::string why;
    if (CheckText(text, &why) != 0) {
        SetMessage(false, "Color Strategy %s could not be loaded: %s", name.c_str(), why.c_str());
        return -1;
    }
    LoadColTransf(text.c_str());
    // The stamp is taken of the path that was really opened. The settings are already in place at
    // this point, yet a stamp that cannot be updated still makes the method return -1.
    fileTimeStamp = std::make_unique<TTimeStamp>(path.c_str(), 0);
    return fileTimeStamp->Update() == 0 ? 0 : -1;
}

// The numbered steps depend on their order: the link name decides the process defaults, the
// black-mapping keys feed the black generation, the general policy and tolerance are defaults for
// the special inks, and the special-book tables and the destination's ink count are needed by the
// advanced items. The method returns 0 throughout; trouble on the way is reported through
// SetMessage.
int32_t ColTransf::LoadColTransf(const char *text)
{
    message.clear();
    messageIsWarning = 0;
    Reader r(text);
    const int32_t kind = GetKind();

    // 1-4: link definition and illuminant.
    int32_t t = 0;
    // The older key "CMYK" holds the policy plus one and is consulted only when the newer key is
    // absent: 3 gives policy 2. Its 0 says nothing about the policy, so the kind decides: 2 for
    // kind 3, otherwise 1.
    if (!r.Int(kDC, "CMYK Device Link Policy", &cmykLinkPolicy) && r.Int(kDC, "CMYK", &t))
        cmykLinkPolicy = t != 0 ? t - 1 : (kind == 3 ? 2 : 1);
    std::string s;
    if (r.Str(kDC, "CMYK Process Link", &s))
        cmykLinkName = unescape(s);
    // The legacy key names the proofer by its display name: the product is the one the
    // process-link factory's table gives for it (none for a name it does not know).
    if (!r.Str(kDC, "CMYK Product Name", &s)) {
        r.Str(kDC, "CMYK Product", &cmykProductName);
    } else {
        const char *product = ProofDeviceProduct(s.c_str());
        cmykProductName = product ? product : "";
    }
    // Unlike most keys, an absent illuminant does not keep the current one but resets it to D50.
    if (!r.Str(kDC, "Illuminant", &illuminant))
        illuminant = "CIE Illuminant D50";

    // 5: ink mappings.
    if (!r.Get("InkMapping", "UseInkMapping")) {
        inkMappings.clear();
    } else {
        const int32_t n = bounded_count(r.IntOr("InkMapping", "NumberOfInkMapping", 0));
        if (n > 0) {
            inkMappings.clear();
            for (int32_t i = 0; i < n; ++i) {
                const std::string tp = numbered("INKMAP %d", i);
                InkMapping m;
                m.src =
                    InkId(unescape(r.StrOr(tp.c_str(), "SrcInkName")), unescape(r.StrOr(tp.c_str(), "SrcInkBookName")));
                m.dst =
                    InkId(unescape(r.StrOr(tp.c_str(), "DstInkName")), unescape(r.StrOr(tp.c_str(), "DstInkBookName")));
                inkMappings.push_back(std::move(m));
            }
        }
    }

    // 6: ink-book mappings.
    const char *nb = r.Get("InkBookMapping", "NumberOfInkBookMapping");
    // The writer leaves the count out when there are no mappings, so an absent or blank count
    // means an empty list.
    if (!nb || !*nb) {
        inkBookMappings.clear();
    } else {
        const int32_t n = bounded_count(int32_t(std::strtol(nb, nullptr, 10)));
        if (n >= 1) {
            inkBookMappings.clear();
            for (int32_t i = 0; i < n; ++i) {
                const std::string tp = numbered("INKBOOKMAP %d", i);
                const char *c = tp.c_str();
                // These texts are taken as they stand, without unescaping, because the writer
                // stores them unescaped too. Changing one side alone would alter names that hold a
                // percent sign.
                inkBookMappings.push_back({r.StrOr(c, "SrcInkBookName"), r.StrOr(c, "DstInkBookName"),
                                           r.StrOr(c, "PrefixFrom"), r.StrOr(c, "PrefixTo"), r.StrOr(c, "SuffixFrom"),
                                           r.StrOr(c, "SuffixTo")});
            }
        }
    }

    // 7: ink modifications (rows of at most 50 values).
    if (r.Get("InkModification", "UseInkModification")) {
        const int32_t n = bounded_count(r.IntOr("InkModification", "NumberOfInkModification", 0));
        for (int32_t i = 0; i < n; ++i) {
            const std::string tp = numbered("INKMOD %d", i);
            const char *c = tp.c_str();
            int32_t v = r.IntOr(c, "NumberOfPercentages", 0);
            // The limit of 50 is the size of the arrays below, so it has to hold before Reals
            // fills them.
            v = v < 0 ? 0 : v > 50 ? 50 : v;
            double pct[50], rows[3][50];
            r.Reals(c, "Percentages", v, pct);
            for (int k = 0; k < 3; ++k)
                r.Reals(c, numbered("Modification %d", k).c_str(), v, rows[k]);
            // A negative opacity stands for "not stored"; the writer puts the key only for values
            // of 0 and above, so the state survives a round trip.
            double opacity = -1;
            r.Real(c, "Opacity", &opacity);
            const double *const rp[3] = {rows[0], rows[1], rows[2]};
            const std::string book = unescape(r.StrOr(c, "InkBookName")), ink = unescape(r.StrOr(c, "InkName"));
            inkModifications.push_back(
                std::make_unique<TInkModification>(book.c_str(), ink.c_str(), v, pct, rp, opacity));
        }
    }

    // 8-11: processes, intent, black mapping.
    if (r.Str(kLinkDef, "src Process", &s) && !s.empty())
        srcProcName = unescape(s);
    else if (cmykLinkName.empty())
        srcProcName = "crom_offs";
    if (r.Str(kLinkDef, "dst Process", &s) && !s.empty())
        dstProcName = unescape(s);
    else if (cmykLinkName.empty())
        dstProcName = srcProcName;
    // The names may have changed, so processes loaded under the old ones are given up. Otherwise
    // the test of dstProc in the black generation step could find the earlier destination.
    ReleaseProcs();
    if (r.Int(kLinkDef, "Rendering Intent", &t))
        renderingIntent = t == 0 ? 3 : t == 1 ? 5 : t;
    // Three keys together make up one setting, so they are collected first. "No Black Mapping"
    // defaults to 1 when a process link is named, so a file with none of the three gives 2 with a
    // link and 0 without.
    const int32_t bm = r.IntOr(kLinkDef, "Black Mapping", 0);
    const int32_t nbm = r.IntOr(kLinkDef, "No Black Mapping", cmykLinkName.empty() ? 0 : 1);
    const int32_t scb = r.IntOr(kLinkDef, "Single Color Black", 0);
    r.Int(kLinkDef, "Gamut Mapping", &gamutMapping);
    if (r.Int(kLinkDef, "Black Point Compensation", &t))
        blackPointCompensation = t != 0 ? 1 : 0;
    r.Int(kLinkDef, "CMYK Policy", &cmykPolicy);
    r.Real(kLinkDef, "Tolerance", &tolerance);
    // A non-zero "Black Mapping" wins. Otherwise "No Black Mapping" of 1 gives 3 together with
    // "Single Color Black" of 1, else 2. The writer's flags 0, 1, 1 therefore come back as 3, and
    // 0, 1, 0 as 2.
    blackMapping = bm != 0 ? bm : nbm == 1 ? (scb == 1 ? 3 : 2) : 0;
    if (renderingIntent == -1)
        renderingIntent = 5;

    // 12-13: black generation. A group of which no key is stored stays without black
    // generation, so that a strategy without it keeps its form through a write and a read.
    auto read_gcr = [&](const char *prefix, bool smooth_allowed, uint8_t *use_b2a) -> TProcLinkGCRPar * {
        // The process and special settings share one topic and differ only in the prefix, as in
        // "process_gcr_str" and "special_gcr_str".
        auto key = [prefix](const char *k) { return std::string(prefix) + k; };
        static const char *const keys[] = {"_gcr_name", "_gcr_str",  "_gcr_start", "_gcr_max_k",
                                           "_ucr_sel",  "_gcr_keep", "_gcr_break", "_gcr_end_cmy"};
        bool any = false;
        for (const char *k : keys)
            any = any || r.Get(kBG, key(k).c_str());
        // Read before the early return below, because the writer stores this switch also for a
        // strategy without a preset. It is not in the key list, so on its own it does not bring
        // black generation into being.
        if (r.Int(kBG, key("_useB2A").c_str(), &t))
            *use_b2a = t != 0 ? 1 : 0;
        if (!any)
            return TProcLinkGCRPar::NewEmpty();
        std::string preset;
        // A missing name is passed on as null and a stored empty one as an empty text, so the two
        // stay distinct.
        const bool named = r.Str(kBG, key("_gcr_name").c_str(), &preset);
        preset = unescape(preset);
        double str = 0, start = 0, maxk = 0, ucr = 0, keep[4], brk[4], end[3];
        r.Real(kBG, key("_gcr_str").c_str(), &str);
        r.Real(kBG, key("_gcr_start").c_str(), &start);
        r.Real(kBG, key("_gcr_max_k").c_str(), &maxk);
        r.Real(kBG, key("_ucr_sel").c_str(), &ucr);
        r.Reals(kBG, key("_gcr_keep").c_str(), 4, keep);
        r.Reals(kBG, key("_gcr_break").c_str(), 4, brk);
        r.Reals(kBG, key("_gcr_end_cmy").c_str(), 3, end);
        // Smooth black and the single-colour setting apply to the process inks only; the call for
        // the special inks switches both off.
        const bool smooth = smooth_allowed && r.IntOr(kBG, key("_usesmoothblack").c_str(), 0) != 0;
        const bool single = smooth_allowed && scb != 0;
        // The allocation does not throw, so the result can be null. The caller's unique_ptr takes
        // ownership either way, and write_gcr accepts a null pointer.
        auto *g = new (std::nothrow) TProcLinkGCRParClassic("gcr", named ? preset.c_str() : nullptr, str, start, maxk,
                                                            ucr, keep, brk, end, smooth, single);
        if (g)
            g->Validate();
        return g;
    };
    processGcr.reset(read_gcr("process", true, &processUseB2A));
    specialGcr.reset(read_gcr("special", false, &specialUseB2A));
    // A stored value always wins. Only without one, and only for kind 2, is the destination loaded
    // to ask whether it is a multichannel process, in which case the value becomes 4.
    if (!r.Int(kBG, "special_blackgen", &specialBlackGen) && kind == 2) {
        if (!dstProc)
            LoadProcs();
        if (dstProc && dstProc->IsMCProcess())
            specialBlackGen = 4;
    }

    // 14: stabilisation and clean colours.
    r.Int(kStab, "Use Stabilize Color Builds", &useStabilizeColorBuilds);
    // Files written before the parameters were stored hold none of their keys: the strategy
    // keeps the parameters of its kind, as a new strategy of that kind has them.
    if (stabilize_keys_stored(r)) {
        // Parameters already present are read over and not replaced, so keys missing from the file
        // can leave their values alone. New ones start from the defaults of the kind.
        if (!stabilizePar)
            stabilizePar = std::make_unique<TStabilizePar>(kind);
        stabilizePar->Read(text, kStab);
    } else if (!stabilizePar) {
        stabilizePar = std::make_unique<TStabilizePar>(kind);
    }
    if (!cleanColors)
        cleanColors = std::make_unique<CleanColorsSettings>();
    // Parses the same text again with a reader of its own, so it does not depend on the state of
    // this one.
    cleanColors->Read(text);

    // 15: inks switched off for multichannel output.
    multiChannelInks.clear();
    {
        const int32_t n = bounded_count(r.IntOr("Inks for MultiChannel", "number of inks for MultiChannel", 0));
        for (int32_t i = 0; i < n; ++i) {
            const std::string tp = numbered("EOIMC %d", i);
            const char *c = tp.c_str();
            // A gap in the numbering is skipped and does not end the loop, because the writer
            // leaves out entries with an empty name yet keeps their number and counts them.
            if (!r.Has(c))
                continue;
            // The list holds the inks that are switched off, so an entry with a non-zero value is
            // passed over. An entry without the key reads as 0 and is taken in.
            if (r.IntOr(c, "valueMC", 0) != 0)
                continue;
            const std::string b = unescape(r.StrOr(c, "inkbooknameMC")), k = unescape(r.StrOr(c, "inknameMC"));
            if (b.empty() || k.empty()) {
                reuse_errorf(kFile, __LINE__, "%s :Unable to load the ink for MultiChannel",
                             "ColTransf::LoadColTransf");
                continue;
            }
            // The ink name comes first and the book second, as in the ink mappings above; both are
            // strings, so swapping them would go unnoticed by the compiler.
            multiChannelInks.emplace_back(k, b);
        }
    }

    // 16: special-book conversion tables.
    BuildSpecialBookTables(false);
    // Three outcomes for each book: a known table gives its index, an unknown name gives the index
    // one past the last table, and an absent key gives the last choice, or -1 when there are no
    // choices. With three tables, valid indexes are 0 to 2 and 3 marks the unknown one.
    for (int i = 0; i < 2; ++i) {
        const std::string key = std::string(SpecialBookDisplayName(i)) + " Convertion Table";
        if (r.Str(kDC, key.c_str(), &s)) {
            int32_t found = -1;
            for (int32_t k = 0; k < specialBookTableCount[i]; ++k)
                if (specialBookTables[i][size_t(k)] == s) {
                    found = k;
                    break;
                }
            if (found >= 0) {
                specialBookTableIndex[i] = found;
                specialBookTableName[i] = s.substr(0, 99);
            } else {
                // The index past the end is what the writer later recognises with its >= test. The
                // cleared name keeps the unknown table from being written back.
                specialBookTableIndex[i] = specialBookTableCount[i];
                specialBookTableName[i].clear();
                // The book as the ink database shows it: its stored title, else its usual name.
                std::string shown;
                TIdb *idb = library_ ? dynamic_cast<TIdb *>(library_->GetIdb()) : nullptr;
                if (!idb || idb->GetBookGUIName(SpecialBookCode(i), &shown) != 0 || shown.empty())
                    shown = SpecialBookDisplayName(i);
                SetMessage(true,
                           "The Color Strategy refers to an unknown conversion table for ink book %s.\nThe "
                           "conversion table will be reset to default.",
                           shown.c_str());
            }
        } else {
            specialBookTableIndex[i] = specialBookChoices[i].empty() ? -1 : specialBookChoiceCount[i] - 1;
        }
    }

    // 17: advanced options.
    r.Int(kAO, "Gamut Mapping For Special Inks", &gamutMappingSpecialInks);
    // Without keys of their own the special inks take over the general policy and tolerance, which
    // therefore must have been read before.
    if (!r.Int(kAO, "CMYK Policy For Special Inks", &cmykPolicySpecialInks))
        cmykPolicySpecialInks = cmykPolicy;
    if (!r.Real(kAO, "Tolerance For Special Inks", &toleranceSpecialInks))
        toleranceSpecialInks = tolerance;
    r.Int(kAO, "Match Inks or Solids", &matchInksOrSolids);
    if (r.Str(kAO, "Overprint Model", &s)) {
        // A model name other than these two leaves the current model in place.
        if (nocase_equal(s.c_str(), "Classic"))
            overprintModel = 0;
        else if (nocase_equal(s.c_str(), "Generic"))
            overprintModel = 1;
    }
    // An absent key switches this off, whereas the settings around it keep their current value.
    useOptimizedDgcs = r.IntOr(kAO, "Use Optimized DGCs", 0) != 0 ? 1 : 0;
    r.Int(kAO, "Convert Opaque Inks", &convertOpaqueInks);
    r.Int(kAO, "Convert Unregistered Inks", &convertUnregisteredInks);

    // 18: advanced items, "Row0", "Row1", ... up to the first missing one.
    LoadProcs();
    const int32_t d = dstProc ? dstInkCount : 0;
    const std::string mask = GetInkSwitchMask();
    for (int32_t i = 0; i < kColTransfMaxListCount; ++i) {
        const std::string tp = numbered("Row%d", i);
        const char *c = tp.c_str();
        if (!r.Has(c))
            break;
        const std::string ink = unescape(r.StrOr(c, "Ink")), book = unescape(r.StrOr(c, "Book"));
        const int32_t option = r.IntOr(c, "Option", 0);
        const std::string table = r.StrOr(c, "Convertion Table");
        std::vector<double> values;
        int32_t count = 0;
        // Both keys have the same form and are read alike; the custom one has precedence. Which of
        // them is written follows from the item's method.
        const char *vt = r.Get(c, "Custom Values");
        if (!vt)
            vt = r.Get(c, "Refined Values");
        if (vt) {
            // The row begins with its own count: "3 10.0 20.0 30.0" gives count 3, four numbers
            // are parsed, and erasing the first leaves 10, 20, 30. Limiting the count bounds the
            // allocation, and values missing at the end are 0.
            count = int32_t(std::strtol(vt, nullptr, 10));
            count = count < 0 ? 0 : count > kColTransfMaxValues ? kColTransfMaxValues : count;
            values.assign(size_t(count) + 1, 0.0);
            rdb_parse_doubles(vt, count + 1, values.data());
            values.erase(values.begin());
        }
        double lab[3];
        const bool has_lab = r.Get(c, "Measured Lab Values") != nullptr;
        if (has_lab)
            r.Reals(c, "Measured Lab Values", 3, lab);
        // Starts at 0 so that the table references passed below are valid for ordinary books too.
        int32_t book_index = 0;
        const bool special = IsSpecialInkBook(book.c_str(), &book_index);
        // A special book with a table gets one value per destination ink, whatever the file says.
        // The row is filled up with zeros so that the item finds as many values as the count
        // promises.
        if (special && !table.empty())
            count = d;
        if (int32_t(values.size()) < count)
            values.resize(size_t(count), 0.0);
        auto item =
            std::make_unique<AdvOptItem>(library_, ink.c_str(), book.c_str(), option, nullptr, special, table.c_str(),
                                         specialBookTableCount[book_index], &specialBookTables[book_index], true,
                                         values.empty() ? nullptr : values.data(), count, kind, mask.c_str(),
                                         has_lab ? lab : nullptr, &specialBookTableData[book_index]);
        // A bad item ends the reading of rows but not the load: items taken in before it stay and
        // the later steps still run.
        if (*item->GetErrorText()) {
            SetMessage(false, "%s", item->GetErrorText());
            break;
        }
        advItems.push_back(std::move(item));
    }

    // 19: opaque inks.
    if (r.Int("put opaque inks last", "value", &putOpaqueInksLast))
        r.Int("put opaque inks last", "Give Error On Profile Ignored", &giveErrorOnProfileIgnored);
    else if (nocase_equal(name.c_str(), "linear"))
        putOpaqueInksLast = 1;

    // 20-21: dot-gain simulation and tuning curves.
    auto read_curves = [&](const char *topic, const char *use, const char *count_key, const char *each, bool tuning) {
        if (!r.Get(topic, use))
            return;
        const int32_t n = bounded_count(r.IntOr(topic, count_key, 0));
        for (int32_t i = 0; i < n; ++i) {
            const std::string tp = numbered(each, i);
            const char *c = tp.c_str();
            const std::string ink = unescape(r.StrOr(c, "inkname")), book = unescape(r.StrOr(c, "inkbookname"));
            const std::string curve = r.StrOr(c, "dgcname");
            if (tuning)
                AddTuningCurve(book.c_str(), ink.c_str(), curve.c_str());
            else
                AddInkBasedDGC(book.c_str(), ink.c_str(), curve.c_str());
        }
    };
    if (r.Get("DGS", "use DGS"))
        if (r.Str("DGS", "general dgc", &s))
            generalDgc = s.substr(0, 255);
    read_curves("DGS", "use DGS", "number of dgcs", "DGS %d", false);
    read_curves("TC", "use TC", "number of tcs", "TC %d", true);

    // 22: device-link refinement and maximum coverage.
    if (r.Str("DeviceLinkRefinementFile", "value for DeviceLinkRefinementFile", &s) && !s.empty())
        devLinkRefinementFile = unescape(s).substr(0, 199);
    if (r.Str("DeviceLinkRefinementSpotColors", "value for DeviceLinkRefinementSpotColors", &s) && !s.empty())
        devLinkRefinementSpotColors = std::strtol(s.c_str(), nullptr, 10) != 0 ? 1 : 0;
    r.Int("Maximum Coverage", "value for Maximum Coverage", &maximumCoverage);

    // 23-24: extra output inks with their "Keep in output" items.
    if (r.Get("Extra output inks", "use extra output inks")) {
        const int32_t n = bounded_count(r.IntOr("Extra output inks", "number of extra output inks", 0));
        for (int32_t i = 0; i < n; ++i) {
            const std::string tp = numbered("EOI %d", i);
            const char *c = tp.c_str();
            const std::string ink = unescape(r.StrOr(c, "inkname")), book = unescape(r.StrOr(c, "inkbookname"));
            const int32_t index = r.IntOr(c, "CustomValuesIndex", -1);
            AddExtraOutputInk(book.c_str(), ink.c_str(), index);
            int32_t book_index = 0;
            const bool special = IsSpecialInkBook(book.c_str(), &book_index);
            auto item = std::make_unique<AdvOptItem>(library_, ink.c_str(), book.c_str(), 6, nullptr, special, "",
                                                     specialBookTableCount[book_index], &specialBookTables[book_index],
                                                     true, nullptr, d, kind, mask.c_str(), nullptr,
                                                     &specialBookTableData[book_index]);
            if (*item->GetErrorText()) {
                SetMessage(false, "%s", item->GetErrorText());
                break;
            }
            advItems.push_back(std::move(item));
        }
    }
    // Extra inks with an index of 0 or more have a value column of their own behind those of the
    // destination. With 4 destination inks and 2 such extras each item is set to 6 values,
    // including the rows read before the extras were known.
    int32_t columns = 0;
    for (const auto &e : extraOutputInks)
        if (e->customValuesIndex >= 0)
            ++columns;
    if (columns > 0)
        for (const auto &item : advItems)
            item->SetValueCount(d + columns);

    // 25: overruling substrate.
    if (r.Get("Overrule Substrate Color", "use overrule substrate color")) {
        const std::string ink = unescape(r.StrOr("Overrule Substrate Color", "inkname"));
        const std::string book = unescape(r.StrOr("Overrule Substrate Color", "inkbookname"));
        // An entry counts only with both names filled; the writer stores two empty texts when
        // there is no overruling substrate.
        if (!ink.empty() && !book.empty())
            overruleSubstrateInk = std::make_unique<ColTransfInkInfo>(library_, book.c_str(), ink.c_str());
    }
    // The processes were needed only for the ink counts; the conversion loads them again.
    ReleaseProcs();
    return 0;
}

// ---------------------------------------------------------------- writing

namespace {

// Writes items into the topic chosen last and gathers failures in one flag, so that the long
// sequence of calls needs only one check at its end. The handle stays with the caller, who flushes
// and closes it.
class Writer {
public:
    explicit Writer(RDB *h, int fileno) : h_(h), fileno_(fileno) {}
    void Topic(const std::string &t)
    {
        topic_ = t;
        // The library call stands before ok_ on purpose: it is made even after an earlier failure,
        // and a later success cannot turn the flag back to true.
        ok_ = rdb_add_topic(h_, fileno_, t.c_str(), "") != 0 && ok_;
    }
    void Put(const char *item, const std::string &value)
    {
        ok_ = rdb_add_item(h_, topic_.c_str(), item, value.c_str(), "") != 0 && ok_;
    }
    void Int(const char *item, int64_t v) { Put(item, std::to_string(v)); }
    void Fmt(const char *item, const char *format, double v)
    {
        char b[64];
        std::snprintf(b, sizeof b, format, v);
        Put(item, b);
    }
    // The stabilisation parameters as items of the current topic.
    void Stabilize(const TStabilizePar *par)
    {
        // Without parameters nothing is written, so the file holds none of their keys and reading
        // falls back to those the strategy has or to the defaults of its kind.
        if (par)
            ok_ = par->Write(h_, topic_.c_str()) == 0 && ok_;
    }
    bool ok() const { return ok_; }

private:
    RDB *h_;
    int fileno_;
    std::string topic_;
    bool ok_ = true;
};

// Joins n values with single blanks; 0.1 and 0.25 under "%5.3lf" give "0.100 0.250". Despite its
// name it is used for four values as well as three.
std::string fmt3(const char *format, const double *v, int n)
{
    std::string out;
    char b[64];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, format, v[i]);
        if (i)
            out += ' ';
        out += b;
    }
    return out;
}

void write_gcr(Writer &w, const char *prefix, const TProcLinkGCRPar *g, bool smooth_key, const uint8_t *use_b2a)
{
    auto key = [prefix](const char *k) { return std::string(prefix) + k; };
    // The name is stored for any kind of parameters, the numbers below only for the classic kind.
    if (g && g->GetName())
        w.Put(key("_gcr_name").c_str(), percent_escape(g->GetName(), kEscapeStandard));
    const auto *c = g && g->GetKind() == 0 ? dynamic_cast<const TProcLinkGCRParClassic *>(g) : nullptr;
    if (!c) {
        // The use of the B2A table is a setting of its own: one switched off is kept without a
        // preset too (the default, on, is what a file without the key reads as).
        if (smooth_key && use_b2a && *use_b2a == 0)
            w.Int(key("_useB2A").c_str(), *use_b2a);
        return;
    }
    w.Fmt(key("_gcr_str").c_str(), "%5.3lf", c->GetStrength());
    w.Fmt(key("_gcr_start").c_str(), "%5.3lf", c->GetStart());
    w.Fmt(key("_gcr_max_k").c_str(), "%5.3lf", c->GetMaxK());
    w.Fmt(key("_ucr_sel").c_str(), "%5.1lf", c->GetUCRSelection());
    w.Put(key("_gcr_keep").c_str(), fmt3("%5.3lf", c->GetKeepPoint(), 4));
    w.Put(key("_gcr_break").c_str(), fmt3("%5.3lf", c->GetBreakPoint(), 4));
    w.Put(key("_gcr_end_cmy").c_str(), fmt3("%5.3lf", c->GetEndValues(), 3));
    // With smooth_key set, use_b2a must not be null. The special call passes false and null, and
    // the caller writes that switch itself.
    if (smooth_key) {
        w.Int(key("_usesmoothblack").c_str(), c->GetSmoothBlack());
        w.Int(key("_useB2A").c_str(), *use_b2a);
    }
}

std::string values_text(int32_t v, const std::vector<double> &values)
{
    std::string out = std::to_string(v) + "  ";
    char b[64];
    for (int32_t i = 0; i < v; ++i) {
        std::snprintf(b, sizeof b, "%4.1f  ", values[size_t(i)]);
        out += b;
    }
    return out;
}

} // namespace

// Works in three stages: it settles the process link, builds the file under a temporary name, then
// renames it. A given store_name replaces the strategy's name for the link; the file goes wherever
// path says. It returns -1 on failure, and a warning about a missing ink still counts as success.
int32_t ColTransf::WriteColTransf(const char *path, const char *store_name, int32_t progress)
{
    const std::string as = store_name && *store_name ? store_name : name;
    // Asked once, before the steps below change the link's name; the answer is used again for the
    // "CMYK" key.
    const bool link_needed = NeedsCMYKProcLink();
    // A policy-2 strategy keeps the link it built: it is made ready here (for the overruling
    // substrate, when there is one) and stored under the strategy's name below. A link that
    // cannot be made, also for want of its processes, leaves the file as it was.
    const bool store_link = cmykLinkPolicy == 2 && link_needed && !writingTextOnly;
    if (store_link) {
        LoadSubstrate();
        if (LoadCMYKProcLink(true, nullptr, progress) != 0)
            return -1;
    }
    TProcLinkFac *links = library_ ? library_->GetProcLinkFac() : nullptr;
    // A temporary link stored under another name than the strategy's is no longer needed and is
    // removed. One that already bears the strategy's name is kept, and only the note that it was
    // temporary is dropped.
    if (!tempLinkName.empty() && !writingTextOnly) {
        if (!nocase_equal(tempLinkName.c_str(), as.c_str())) {
            if (links)
                links->RemoveLink(tempLinkProduct.c_str(), tempLinkName.c_str());
            tempLinkProduct.clear();
        }
        tempLinkName.clear();
    }
    if (store_link) {
        // A link stored under another name is copied, so the link it came from stays for whoever
        // else uses it. If the names already agree, apart from case, neither branch has anything
        // to do.
        if (!cmykLinkName.empty() && !nocase_equal(cmykLinkName.c_str(), as.c_str())) {
            if (!links || links->CopyLink(cmykProductName.c_str(), cmykLinkName.c_str(), as.c_str(), nullptr) != 0) {
                SetMessage(false, "%s : Copying of cmykproclink goes wrong\n", "ColTransf::WriteColTransf");
                reuse_error(message.c_str(), kFile, __LINE__);
                return -1;
            }
            // The name changes only after the copy succeeded, so a failure leaves the strategy
            // pointing at its old link.
            cmykLinkName = as;
        } else if (cmykLinkName.empty()) {
            // A stale link left under the strategy's name gives way to the new one.
            if (links && links->GetLinkProcNames(cmykProductName.c_str(), as.c_str(), nullptr, nullptr) == 0)
                links->RemoveLink(cmykProductName.c_str(), as.c_str());
            // The link is named before it is stored, so that it goes into the store under the
            // strategy's name.
            if (!cmykLink || cmykLink->SetName(as.c_str()) != 0) {
                SetMessage(false, "%s : Naming of cmykproclink goes wrong\n", "ColTransf::WriteColTransf");
                reuse_error(message.c_str(), kFile, __LINE__);
                return -1;
            }
            if (!links || links->StoreLink(cmykLink, 1) != 0) {
                SetMessage(false, "%s : Saving of cmykproclink goes wrong\n", "ColTransf::WriteColTransf");
                reuse_error(message.c_str(), kFile, __LINE__);
                return -1;
            }
            cmykLinkName = as;
        }
    }
    if (!path || !*path) {
        SetMessage(false, "Cannot create file %s - rdb", path ? path : "");
        return -1;
    }
    // The file is built beside the target and renamed over it once complete.
    const std::string temp = std::string(path) + ".tmp" + std::to_string(long(getpid()));
    int fileno = 0;
    RDB *h = rdb_create(temp.c_str(), &fileno);
    if (!h) {
        SetMessage(false, "Cannot create file %s - rdb", path);
        return -1;
    }
    Writer w(h, fileno);
    const int32_t kind = GetKind();

    w.Topic(kCS);
    w.Put("Version", "1.3");
    w.Put("Type", kind == 2 ? "Solvane" : kind == 3 ? "Digital" : "Proof");
    // CheckText compares this number with the kernel's own version and refuses the file if it is
    // larger.
    w.Int("QXCMS", GetRequiredVersion());

    w.Topic(kDC);
    w.Put("GRS", "0");
    // Keeps the older key in step with the policy: policy 0 gives 1, policies 1 and 2 give 2 and 3
    // if a link is needed and 0 if not. As the 0 loses the policy, the plain value follows in a
    // key of its own, which the reader prefers.
    int32_t cmyk = cmykLinkPolicy + 1;
    if (cmykLinkPolicy == 0)
        cmyk = 1;
    else if (cmykLinkPolicy == 1 || cmykLinkPolicy == 2)
        cmyk = link_needed ? cmykLinkPolicy + 1 : 0;
    w.Int("CMYK", cmyk);
    w.Int("CMYK Device Link Policy", cmykLinkPolicy);
    w.Put("CMYK Process Link", escape(cmykLinkName, kEscapeStandard));
    w.Put("CMYK Product", cmykProductName);
    w.Put("CMYK Proofer", "");
    w.Put("CMYK Calibration Use", "0");
    for (int i = 0; i < 2; ++i) {
        // Stores 1 when the index lies past the last table, the state that an unknown table name
        // leaves behind.
        w.Int(SpecialBookDisplayName(i), specialBookTableIndex[i] >= specialBookTableCount[i] ? 1 : 0);
        if (!specialBookTableName[i].empty())
            w.Put((std::string(SpecialBookDisplayName(i)) + " Convertion Table").c_str(), specialBookTableName[i]);
    }
    w.Put("Designer", "0");
    w.Put("Designer Convert CMYK", "0");
    w.Put("RGB", "0");
    w.Put("RGB Convert CMYK", "0");
    w.Put("RGB Process Link", "");
    w.Put("Illuminant", illuminant);

    w.Topic("InkMapping");
    w.Int("UseInkMapping", inkMappings.empty() ? 0 : 1);
    if (!inkMappings.empty()) {
        w.Int("NumberOfInkMapping", int64_t(inkMappings.size()));
        for (size_t i = 0; i < inkMappings.size(); ++i) {
            const InkMapping &m = inkMappings[i];
            w.Topic(numbered("INKMAP %d", int32_t(i)));
            w.Put("SrcInkBookName", escape(m.src.book, kEscapeStandard));
            w.Put("SrcInkName", escape(m.src.ink, kEscapeNoBlank));
            w.Put("DstInkBookName", escape(m.dst.book, kEscapeStandard));
            w.Put("DstInkName", escape(m.dst.ink, kEscapeNoBlank));
        }
    }

    w.Topic("InkBookMapping");
    if (!inkBookMappings.empty()) {
        w.Int("NumberOfInkBookMapping", int64_t(inkBookMappings.size()));
        for (size_t i = 0; i < inkBookMappings.size(); ++i) {
            const InkBookMapping &m = inkBookMappings[i];
            w.Topic(numbered("INKBOOKMAP %d", int32_t(i)));
            w.Put("SrcInkBookName", m.srcBook);
            w.Put("DstInkBookName", m.dstBook);
            w.Put("PrefixFrom", m.prefixFrom);
            w.Put("PrefixTo", m.prefixTo);
            w.Put("SuffixFrom", m.suffixFrom);
            w.Put("SuffixTo", m.suffixTo);
        }
    }

    w.Topic("InkModification");
    w.Int("UseInkModification", inkModifications.empty() ? 0 : 1);
    // Counts the modifications really stored. One skipped below takes no number, so the topics
    // stay without gaps and match the count.
    int32_t written = 0;
    for (const auto &m : inkModifications) {
        const int32_t n = std::min<int32_t>(m->GetNrOfPercentages(), 50);
        double pct[50], row[50];
        for (int32_t k = 0; k < n; ++k)
            pct[k] = m->GetPercentage(k);
        char text[50 * RDB_DOUBLE_FIELD + 1];
        // Percentages that cannot be formatted, or whose text reaches 256 characters, make the
        // whole modification drop out before its topic is begun, so no half entry remains.
        if (rdb_format_doubles(pct, n, text, sizeof text) != 0 || std::strlen(text) >= 256)
            continue;
        w.Topic(numbered("INKMOD %d", written));
        w.Put("InkBookName", escape(m->GetBookName() ? m->GetBookName() : "", kEscapeStandard));
        w.Put("InkName", escape(m->GetInkName() ? m->GetInkName() : "", kEscapeNoBlank));
        w.Int("NumberOfPercentages", n);
        w.Put("Percentages", text);
        for (int r = 0; r < 3; ++r) {
            for (int32_t k = 0; k < n; ++k)
                row[k] = m->GetValue(k, r);
            char rt[50 * RDB_DOUBLE_FIELD + 1];
            rdb_format_doubles(row, n, rt, sizeof rt);
            w.Put(numbered("Modification %d", r).c_str(), rt);
        }
        if (m->GetOpacity() >= 0)
            w.Fmt("Opacity", "%5.3f", m->GetOpacity());
        ++written;
    }
    // Goes back to the main topic, because the count is known only after the loop and the current
    // topic is by now that of the last modification.
    w.Topic("InkModification");
    w.Int("NumberOfInkModification", written);

    w.Topic(kLinkDef);
    w.Put("src Process", proc_stored_name(srcProcName.c_str()));
    w.Put("dst Process", proc_stored_name(dstProcName.c_str()));
    w.Int("Rendering Intent", renderingIntent);
    // Splits one value into three flags, and the reader puts them together again: 0 gives 0, 0, 0
    // and 3 gives 0, 1, 1. All three are written even when 0, which keeps the reader's
    // link-dependent default out of play.
    w.Int("Black Mapping", blackMapping == 1 ? 1 : 0);
    w.Int("No Black Mapping", blackMapping == 2 || blackMapping == 3 ? 1 : 0);
    w.Int("Single Color Black", blackMapping == 3 ? 1 : 0);
    w.Int("Gamut Mapping", gamutMapping);
    w.Int("CMYK Policy", cmykPolicy);
    w.Fmt("Tolerance", "%7.2lf", tolerance);
    w.Int("Black Point Compensation", blackPointCompensation);

    w.Topic(kBG);
    write_gcr(w, "process", processGcr.get(), true, &processUseB2A);
    write_gcr(w, "special", specialGcr.get(), false, nullptr);
    w.Int("special_useB2A", specialUseB2A);
    w.Int("special_blackgen", specialBlackGen);

    w.Topic(kStab);
    w.Int("Use Stabilize Color Builds", useStabilizeColorBuilds);
    w.Stabilize(stabilizePar.get());

    w.Topic("Clean Colors settings");
    {
        std::string p, s;
        if (cleanColors) {
            // The blank after the last entry does no harm, since the reader splits the text at
            // white space.
            for (int32_t v : cleanColors->primary)
                p += std::to_string(v) + " ";
            for (const auto &pr : cleanColors->secondary)
                s += std::to_string(pr.first) + "-" + std::to_string(pr.second) + " ";
        }
        w.Put("primary clean colors", p);
        w.Put("Secondary clean colors", s);
    }

    // LoadColTransf does not read this topic; only the intent in it carries a value of the
    // strategy.
    w.Topic("ICC Process Link Definition for RGB");
    w.Put("src Process", "");
    w.Put("dst Process", "");
    w.Int("Rendering Intent", renderingIntent);

    w.Topic(kAO);
    w.Int("Gamut Mapping For Special Inks", gamutMappingSpecialInks);
    w.Int("CMYK Policy For Special Inks", cmykPolicySpecialInks);
    w.Fmt("Tolerance For Special Inks", "%7.2lf", toleranceSpecialInks);
    w.Int("Match Inks or Solids", matchInksOrSolids);
    w.Put("Overprint Model", overprintModel == 1 ? "Generic" : "Classic");
    w.Int("Use Optimized DGCs", useOptimizedDgcs);
    w.Int("Convert Opaque Inks", convertOpaqueInks);
    w.Int("Convert Unregistered Inks", convertUnregisteredInks);

    // The value columns follow the destination's inks; the destination is loaded for its count.
    if (!dstProc)
        LoadProcs();
    const bool dst_known = dstProc != nullptr;
    // The same sum as on reading: the destination's inks plus one column for each extra ink that
    // has an index.
    int32_t v = dstInkCount;
    for (const auto &e : extraOutputInks)
        if (e->customValuesIndex >= 0)
            ++v;
    int32_t row = 0;
    for (const auto &item : advItems) {
        // Items of method 6 belong to the extra output inks and come back from the "EOI" topics.
        // The row number advances only for stored items, because reading stops at the first
        // missing "Row" topic.
        if (item->GetGlobalMethod() == 6)
            continue;
        w.Topic(numbered("Row%d", row++));
        w.Put("Ink", escape(item->GetInkName(), kEscapeNoBlank));
        w.Put("Book", escape(item->GetBookName(), kEscapeStandard));
        w.Int("Option", item->GetGlobalMethod());
        w.Put("Convertion Table", item->GetConversionTable());
        if (item->HasOwnValues()) {
            // Sized for the larger of the two counts, since GetValues fills in the item's own
            // number of values while values_text may read v of them. Places the item does not fill
            // are written as 0.
            std::vector<double> values(size_t(std::max(v, item->GetValueCount())) + 1, 0.0);
            item->GetValues(values.data());
            const bool custom = item->IsOutputProfile() || item->IsCustomValues() || item->IsBestMatchOrStabilized();
            // Without a destination to count, the item's own values are kept rather than dropped.
            const int32_t n = dst_known ? v : std::max(v, item->GetValueCount());
            w.Put(custom ? "Custom Values" : "Refined Values", values_text(n, values));
        }
        double lab[3];
        // The result is 0 only for an item that has a measurement, so the key is left out for the
        // others and reads back as "none".
        if (item->GetMeasuredLab(lab) == 0) {
            char b[96];
            std::snprintf(b, sizeof b, "%4.1f  %4.1f  %4.1f  ", lab[0], lab[1], lab[2]);
            w.Put("Measured Lab Values", b);
        }
    }

    w.Topic("put opaque inks last");
    w.Int("value", putOpaqueInksLast);
    w.Int("Give Error On Profile Ignored", giveErrorOnProfileIgnored);

    // Counterpart of read_curves. The general curve exists only for "DGS", where it alone is
    // enough to set the "use" flag to 1, even with an empty list.
    auto write_curves = [&](const char *topic, const char *use, bool general, const char *count_key, const char *each,
                            const std::vector<DgcEntry> &list) {
        w.Topic(topic);
        w.Int(use, (general && !generalDgc.empty()) || !list.empty() ? 1 : 0);
        if (general)
            w.Put("general dgc", generalDgc);
        w.Int(count_key, int64_t(list.size()));
        for (size_t i = 0; i < list.size(); ++i) {
            w.Topic(numbered(each, int32_t(i)));
            w.Put("inkbookname", escape(list[i].ink.book, kEscapeNoBlank));
            w.Put("inkname", escape(list[i].ink.ink, kEscapeStandard));
            w.Put("dgcname", list[i].curve);
        }
    };
    write_curves("DGS", "use DGS", true, "number of dgcs", "DGS %d", dgcs);
    write_curves("TC", "use TC", false, "number of tcs", "TC %d", tuningCurves);

    w.Topic("Inks for MultiChannel");
    // The count is that of the whole list, also when entries with an empty name are skipped below,
    // so that the reader's loop reaches the last number.
    w.Int("number of inks for MultiChannel", int64_t(multiChannelInks.size()));
    for (size_t i = 0; i < multiChannelInks.size(); ++i) {
        const InkId &id = multiChannelInks[i];
        if (id.ink.empty() || id.book.empty())
            continue;
        w.Topic(numbered("EOIMC %d", int32_t(i)));
        w.Put("inkbooknameMC", escape(id.book, kEscapeStandard));
        w.Put("inknameMC", escape(id.ink, kEscapeNoBlank));
        w.Put("valueMC", "0");
    }

    if (!devLinkRefinementFile.empty()) {
        w.Topic("DeviceLinkRefinementFile");
        w.Put("value for DeviceLinkRefinementFile", escape(devLinkRefinementFile, kEscapeStandard));
    }
    // The refinement of spot colours is a setting of its own, kept without a refinement file.
    if (!devLinkRefinementFile.empty() || devLinkRefinementSpotColors != 0) {
        w.Topic("DeviceLinkRefinementSpotColors");
        w.Int("value for DeviceLinkRefinementSpotColors", devLinkRefinementSpotColors);
    }

    w.Topic("Maximum Coverage");
    w.Int("value for Maximum Coverage", maximumCoverage);

    // Remembers the first extra ink that cannot be found. The ink is still written under its names
    // and the warning waits until the file is in place, so a missing ink does not stop the
    // strategy from being saved.
    std::string missing_book, missing_ink;
    w.Topic("Extra output inks");
    w.Int("use extra output inks", extraOutputInks.empty() ? 0 : 1);
    w.Int("number of extra output inks", int64_t(extraOutputInks.size()));
    for (size_t i = 0; i < extraOutputInks.size(); ++i) {
        ExtraOutputInkInfo &e = *extraOutputInks[i];
        if (!e.GetInk() && missing_ink.empty()) {
            missing_book = e.ink.book;
            missing_ink = e.ink.ink;
        }
        w.Topic(numbered("EOI %d", int32_t(i)));
        w.Put("inkbookname", escape(e.GetBookName(true), kEscapeStandard));
        w.Put("inkname", escape(e.GetInkName(true), kEscapeNoBlank));
        w.Int("CustomValuesIndex", e.customValuesIndex);
    }

    w.Topic("Overrule Substrate Color");
    w.Int("use overrule substrate color", overruleSubstrateInk ? 1 : 0);
    w.Put("inkbookname", overruleSubstrateInk ? escape(overruleSubstrateInk->GetBookName(true), kEscapeStandard) : "");
    w.Put("inkname", overruleSubstrateInk ? escape(overruleSubstrateInk->GetInkName(true), kEscapeNoBlank) : "");

    // Has to remain the last topic: its presence tells CheckText that the file is complete.
    w.Topic(kLast);
    w.Put("use convert special inks", "1");

    // Nothing is flushed if any write before it failed, and the database is closed before the file
    // is moved.
    const bool flushed = w.ok() && rdb_flush(h) != 0;
    rdb_close(h);
    // The process id in the temporary name keeps two processes saving the same strategy apart, and
    // the shared folder lets rename replace the target in one step. On failure the temporary file
    // is removed and the earlier strategy file stays as it was.
    if (!flushed || std::rename(temp.c_str(), path) != 0) {
        std::remove(temp.c_str());
        SetMessage(false, "Cannot create file %s - rdb", path);
        return -1;
    }
    if (!missing_ink.empty())
        SetMessage(true, "Missing extra output ink %s %s", missing_book.c_str(), missing_ink.c_str());
    return 0;
}
